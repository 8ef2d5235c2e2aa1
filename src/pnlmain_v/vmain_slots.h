// What "Panel Main V" calls in other subsystems, as named slots their
// owners fill from their installers.  An empty slot gives the neutral
// answer written beside it: nothing done, or the state of a panel
// without that subsystem.
#pragma once
#include <cstdint>

struct _LG_EV_MESSAGE;  // the logical input event (block model)

struct PnlmainVLinks {
  // ---- knob and trackball handlers of this thread (knob encoding, trackball modes) ----
  void (*v_main_vol)(struct _LG_EV_MESSAGE* event) = nullptr;             // empty: the knob is ignored
  void (*v_main_PNU_X_keyerVol)(struct _LG_EV_MESSAGE* event) = nullptr;  // empty: the knob is ignored
  void (*v_main_tb_decod)(struct _LG_EV_MESSAGE* event) = nullptr;        // empty: the movement is ignored

  // ---- debug console ---------------------------------------------------------------------
  void (*lglogInputData)(const struct _LG_EV_MESSAGE* event) = nullptr;  // empty: not logged

  // ---- menu application link ----------------------------------------------------------
  void (*pnlOpCmd_sendVd)() = nullptr;  // per-field operation summary; empty: nothing sent

  // ---- effect module control --------------------------------------------------------------
  // 1 while the transition lever of (logical block, ME) drives the keyframe
  // timeline.  Empty: 0 (the lever drives the switcher).
  int (*devAct_ME_TRANS_KF_FaderLever_Act)(int block, int me) = nullptr;
  // ME to which keyer control module 0..3 is delegated.  Empty: -1 (none,
  // so no ME protection applies).
  int (*Pnlmain_GetKeyerControlMe)(int module) = nullptr;
  // Delegation word of key fader module 0..3 (two bits per slot).  Empty:
  // 0 (no slot delegated, the delegated slot is slot 0).
  int (*Pnlmain_GetDskFaderDelegation)(int module) = nullptr;

  // ---- effect module tallies ------------------------------------------------------------
  // The transition's previous direction of ME number 0..11.  Empty: not kept.
  void (*Pnlstatus_SetTr_BeforeDir)(int me, int direction) = nullptr;

  // ---- fader macro attach ---------------------------------------------------------------
  // After every position write: (ME, kind, lever, position sent, logical
  // block of the lever).  Empty: no percentage kept.
  void (*fader_written)(int me, int kind, int lever, uint16_t position, int block) = nullptr;
  // After every transition lever record: (mapped block, event).  Empty:
  // the lever has no keyframe link.
  void (*kf_fader_send)(int block, const struct _LG_EV_MESSAGE* event) = nullptr;
};

PnlmainVLinks& PnlmainV_Links();
// Empties every slot (tests only).
void PnlmainV_LinksResetForTest();
