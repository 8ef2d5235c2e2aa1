// What "Panel Status" calls in other subsystems, as named slots their
// owners fill from their installers.  An empty slot does nothing or
// gives the neutral answer written beside it.  The crosspoint and effect
// tally refresh and clear functions are the block model's slots
// (LgBlock_Neighbours), shared with it.
#pragma once

struct PnlStatusLinks {
  // effect module control
  int (*PNU_X_P_dele_inhibit_ck)(int me) = nullptr;  // empty: 0 (not inhibited)
  // effect module tallies: fader indicators of a transition, simple
  // transition or key fader block
  void (*pnu_x_pnl_fader_tally_v)(int block) = nullptr;
  void (*pnu_x_dsk_pnl_fader_tally_v)(int block) = nullptr;
  // thread start
  void (*tlDspInit)() = nullptr;              // timeline
  void (*MacroOnLineInit)() = nullptr;        // macro engine
  void (*pnlStup_MaintenanceInit)() = nullptr;  // setup store
  // per-pass tail, in this order
  void (*tlDspCheck)() = nullptr;             // timeline
  void (*pnlMacroCmd_encode)() = nullptr;     // menu link
  void (*MacroFcb_KfNumReSend)() = nullptr;   // macro engine
  void (*TLMC_FileStatusCheck)() = nullptr;   // timeline device control
};

PnlStatusLinks& PnlStatus_Links();
void PnlStatus_LinksResetForTest();
