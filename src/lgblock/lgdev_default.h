// Per-module default tables of the conversion: for each module type and
// device kind the device count and the logical entries in physical order
// (device number 1 first).  The block byte is 0 where the connection
// pass writes the block of the module's position, and preset where the
// module always serves the same block.
#pragma once
#include <cstdint>

#include "lgblock/lgdev.h"

enum LgDevModule : int {
  LGDEV_KY101,    // menu panel (if410 tables), block 34
  LGDEV_KY102,    // crosspoint row of 8 (also board type 47)
  LGDEV_KY103,    // crosspoint row of 16
  LGDEV_KY104,    // crosspoint row of 12 with shift buttons
  LGDEV_KY105,    // vuroz ode (board types 27 and 51)
  LGDEV_KY106,    // transition
  LGDEV_KY107,    // utility
  LGDEV_KY108,    // trackball, block 121
  LGDEV_KY109,    // keyer
  LGDEV_KY110,    // ten-key, block 27
  LGDEV_KY111,    // simple transition (counts of ky106)
  LGDEV_KY112_1,  // key transition, first module on a line
  LGDEV_KY112_2,  // key transition, second module on a line
  LGDEV_KY113,    // key fader
  LGDEV_KY114,    // crosspoint row of 12 with transition
  LGDEV_KY116,    // multi-function ten-key with joystick (blocks per entry)
  LGDEV_MODULE_COUNT
};

struct LgDevModuleTbl_t {
  const char* name;
  uint16_t devMax[LG_DEV_KIND_MAX];             // devices per kind
  const LgDevEntry_t* def[LG_DEV_KIND_MAX];     // default entries per kind, null when none
};

// The table of a module type (null for a bad index).
const LgDevModuleTbl_t* LgDevDefault_Get(int module);
// The table used for a board type's hardware code, null for codes
// without one (board type 41 gives the first key transition set).
const LgDevModuleTbl_t* LgDevDefault_ForBoard(int code);
