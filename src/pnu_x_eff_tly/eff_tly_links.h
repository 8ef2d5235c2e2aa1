// What the effect module tallies call in subsystems above them, as named
// slots their owners fill.  An empty slot gives the neutral answer
// written beside it.
#pragma once
#include "model_fmt/node_fmt.h"
#include "pmp_if/pmp_records.h"

struct EffTlyLinks {
  // ---- macro engine ----
  // Macro fader-attach mode of command ME 0..11 (0 not attaching, 2 and 4
  // the set modes).  Empty: 0 (no fader attach).
  int (*MacroAttachFaderEnableMode)(int command_me) = nullptr;
  // ---- ten-key and register recall ----
  // The lamp of a transition-module button that carries a macro
  // attachment: (3, 4) attached, (3, 2) in attach states 2 and 3.
  // Empty: the lamp stays as given.
  void (*pnu_x_mac_attach_auto_set)(int block, const LgDevLedStatus_t* record, int* level, int* colour,
                                    const LgEvConvKey_t* key) = nullptr;
};

inline EffTlyLinks& EffTly_Links() {
  static EffTlyLinks links;
  return links;
}
inline void EffTly_LinksResetForTest() { EffTly_Links() = EffTlyLinks{}; }
