// What the effect module control calls in the effect module tallies, as
// named slots their installer fills.  An empty slot answers 0.
#pragma once

struct EffLinks {
  // Colour mix, soft edge and mask select state of (keyer module 0..3,
  // ME 0..5, key 0..7); -1 on a range error.
  int (*Pnlstatus_GetColorMix)(int module, int me, int key) = nullptr;
  int (*Pnlstatus_GetS_Edge)(int module, int me, int key) = nullptr;
  int (*Pnlstatus_GetM_Mask)(int module, int me, int key) = nullptr;
};

inline EffLinks& Eff_Links() {
  static EffLinks links;
  return links;
}
