// Calls of the ten-key into the snapshot memories' region states and
// reporters, filled by their owners; an empty slot gives the neutral
// answer written beside it.  Tests put fakes here.
#pragma once
#include <cstdint>

#include "pnlmain_v/pnlmain_v_log.h"  // REGION_SELECT
#include "snapshot/ss_region.h"       // NU_GlblMode

struct TkyLinks {
  // The writable regions (active, not protected, offered).  Empty: none.
  void (*SS_RgnGrp_getWritableRgns)(REGION_SELECT* out) = nullptr;
  // Whether a region may be the reference region.  Empty: false.
  int (*SS_Region_isReferable)(int id) = nullptr;
  // Recomputes the assigned and writable region sets.  Empty: nothing.
  void (*SS_RgnGrp_updateAsgnRgns)() = nullptr;
  // Empties the valid-register block cache.  Empty: nothing.
  void (*SS_Region_clearValidRegBlock)() = nullptr;
  // Post the changed selection / reference region to the timeline.
  // Empty: nothing posted.
  void (*SS_EffectRegion_rgnSelChanged)(const REGION_SELECT* sel) = nullptr;
  void (*SS_EffectRegion_refRgnChanged)(const REGION_SELECT* sel) = nullptr;
  // Current register of a region in a global mode.  Empty: -1 (none).
  int (*SS_Region_getCurRegNo)(int id, const NU_GlblMode* mode) = nullptr;
  // First physical region of a region in a global mode.  Empty: null.
  const void* (*SS_Region_getPhsRgn)(int id, const NU_GlblMode* mode) = nullptr;

  // The snapshot and effect ten-key objects: leave master mode (empty:
  // MASTER only leaves the common selection), the master-on hook and the
  // transition-rate target's re-choice (empty: nothing).
  void (*NU_SsTenKey_exitMasterMode)() = nullptr;
  void (*NU_EffTenKey_exitMasterMode)() = nullptr;
  void (*devAct_nu_ToOnMasterRgn)() = nullptr;
  // Switcher status image: the auto transition rate element of ME line
  // 0..5, set 0/1, key code (0 the ME, 32..39 keys 1..8), the key's own
  // (alternative) rate or not, as three BCD digits of frames; the ME line's
  // key-rate flag byte and key 0..7's rate flag byte.  Empty: 0.
  int (*ZvkBuf_AutoTransRate)(int line, int set, int key_code, int alternative) = nullptr;
  int (*ZvkBuf_MeKeyRateFlag)(int line) = nullptr;
  int (*ZvkBuf_KeyRateFlag)(int line, int key) = nullptr;
  // The ten-key's global mode: 0 snapshot, 1 effect, else other.  Empty: 3.
  int (*NU_TenKey_getGlblMode)() = nullptr;
  // The snapshot ten-key's global mode object.  Empty: null (no mode cared).
  NU_GlblMode* (*NU_SsTenKey_getGlblMode)() = nullptr;
};
TkyLinks& Tky_Links();
// Back to the empty slots (tests).
void Tky_ResetLinks();
