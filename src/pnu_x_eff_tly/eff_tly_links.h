// What the effect module tallies call in subsystems above them, as named
// slots their owners fill.  An empty slot gives the neutral answer
// written beside it.
#pragma once

struct EffTlyLinks {
  // ---- macro engine ----
  // Macro fader-attach mode of command ME 0..11 (0 not attaching, 2 and 4
  // the set modes).  Empty: 0 (no fader attach).
  int (*MacroAttachFaderEnableMode)(int command_me) = nullptr;
};

inline EffTlyLinks& EffTly_Links() {
  static EffTlyLinks links;
  return links;
}
inline void EffTly_LinksResetForTest() { EffTly_Links() = EffTlyLinks{}; }
