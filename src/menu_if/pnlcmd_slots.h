// What the menu command codecs (operation and DCU error status) call in
// subsystems that fill these slots from their own installers.  An empty
// slot gives the neutral answer written beside it: nothing done, or what
// a panel without that subsystem reports.
#pragma once
#include <cstdint>

struct PnlCmdLinks {
  // ---- macro engine ---------------------------------------------------------------
  // Records and runs a GPI test fire event: 1 when recorded.  Empty: 0.
  int (*MacroEventCmdSetGPITestFire)(int box, int port) = nullptr;

  // ---- tally and GPI -------------------------------------------------------------------
  // GPI enable control by DCU input on (1) or off (0).  Empty: nothing.
  void (*setGpiEnableControl_DcuInput)(int on) = nullptr;
  // Model byte of DCU 0..3.  Empty: 0.
  int (*getDcuModel)(int dcu) = nullptr;

  // ---- DCU link --------------------------------------------------------------------------
  // The 4-byte system status record of DCU index 0..3.  Empty: null (no
  // DCU present).
  uint8_t* (*sysStat_DCUGetStatus)(int index) = nullptr;

  // ---- processor link ----------------------------------------------------------------------
  // Ethernet status of link 1 or 2.  Empty: 0.
  int (*Duv2Apl_GetEtherStatus)(int link) = nullptr;

  // ---- effect module control ----------------------------------------------------------------
  // Trackball DME transform status byte of kind 0..2.  Empty: 0.
  int (*Pnlmain_GetDMETrans_TB_Status)(int kind) = nullptr;
  // Play mode of device 0..11: 1 done, 0 bad arguments.  Empty: 0.
  int (*pnlMain_setPlaymode)(int device, int mode) = nullptr;
  // Play mode of device 0..12 (bit 7: recue or loop supported), -1 for a
  // bad device.  Empty: 0 (normal, not supported).
  int (*pnlMain_getPlaymode)(int device) = nullptr;

  // ---- snapshot memories ----------------------------------------------------------------------
  // Recall of register 0..99 for a 12-byte logical region set.  Empty: false.
  bool (*SS_SnapShot_recall)(const uint16_t* regions, int reg, int a, int b) = nullptr;

  // ---- ten-key and register recall --------------------------------------------------------------
  void (*NU_RgnSelector_pnlOpCmdRefSelect)(int region) = nullptr;             // empty: nothing
  void (*NU_RgnSelector_pnlOpCmdRegionSelect)(int region, int on) = nullptr;  // empty: nothing

  // ---- crosspoint control (Vuroz Ode bank selector) ----------------------------------------------
  void (*devAct_FLEX_BankSelector_BankFromMenu)(const uint8_t* request) = nullptr;  // empty: nothing
  // Fills the 3 answer bytes; 1 when they hold a bank.  Empty: the
  // request copied, 0.
  int (*devAct_FLEX_BankSelector_BankToMenu)(const uint8_t* request, uint8_t* answer) = nullptr;
};

PnlCmdLinks& PnlCmd_Links();
// Empties every slot (tests only).
void PnlCmd_LinksResetForTest();
