// What the trackball module's DME, resizer and DEV handlers call in other
// subsystems (and in the parts of this one not built yet), as named
// slots.  An empty slot gives the answer written beside it.
#pragma once
#include <cstdint>

#include "pmp_if/pmp_records.h"

struct TbLinks {
  // ---- ten-key ----
  // The ten-key's selected regions go to the timeline and the keyframe
  // link value is refreshed after LOCAL / GLOBAL.  Empty: nothing.
  void (*NU_EffTenKey_LocalGlb)() = nullptr;
  // ---- ten-key entry of the trackball parameters ----
  // Ends the ten-key link to the trackball parameters.  Empty: nothing.
  void (*UnLinkTo10Key_PNU_X_tb_js)() = nullptr;
  // ---- effect module tallies (switcher resizer status) ----
  // Level of the resizer ON lamp, its colour in *colour.  Empty: 0, dark.
  int (*Pnlstatus_GetStatus_RszrOnBtn)(int* colour) = nullptr;
  // The resizer of key 0..7 of ME 0..5 is on.  Empty: false.
  bool (*devTly_ZvkXBufzvkCmdResizerSelectCheck)(int me, int key) = nullptr;
  // The target rotation select of (ME, key): 'A', 'B' or -1 when the
  // switcher reported none.  Empty: -1.
  int (*effTly_ResizerRotSelect)(int me, int key) = nullptr;
  // Sends a trackball lamp record with mode word 9 when it changed.
  // Empty: nothing is sent.
  void (*lgDev_pnu_x_tb_led)(LgDevLedStatus_t* record, int brightness, int colour) = nullptr;
  // ---- timeline ----
  // Standby off of the device triple.  Empty: nothing is posted.
  void (*TLMC_SendStbOff)(uint16_t dev, uint32_t fm, uint32_t pair) = nullptr;
};
TbLinks& Tb_Links();
void Tb_LinksResetForTest();
