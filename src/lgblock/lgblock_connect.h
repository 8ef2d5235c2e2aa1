// Block connection to modules and status record binding.
//
// The connection pass decides which block each detected module serves:
// it finds the modules of each kind on the controller lines, orders the
// crosspoint rows, gives each row an ME, composes crosspoint rows from
// the crosspoint modules of a line and fills the conversion slots from
// the module default tables.  The ME assignment pass redoes the ME part
// whenever the engineering setup's ME line assignment changes.  The
// binding pass writes the physical address of each device into its
// status record.
#pragma once
#include <cstdint>

#include "lgblock/lgdev.h"

// Board types (hardware codes of the module controllers).
enum LgBoard : int {
  LGBD_MENU = 19,       // ky101
  LGBD_XPT8 = 21,       // ky102
  LGBD_XPT16 = 23,      // ky103
  LGBD_XPT12 = 25,      // ky104
  LGBD_FLEX = 27,       // ky105
  LGBD_TRANS = 29,      // ky106
  LGBD_UTIL = 31,       // ky107
  LGBD_TB = 33,         // ky108
  LGBD_KEYER = 35,      // ky109
  LGBD_TENKEY = 37,     // ky110
  LGBD_S_TRANS = 39,    // ky111
  LGBD_K_TRANS = 41,    // ky112
  LGBD_KEY_FADER = 43,  // ky113
  LGBD_XPT12_TR = 45,   // ky114
  LGBD_XPT8_B = 47,     // ky115
  LGBD_MF_TENKEY = 49,  // ky116
  LGBD_FLEX_B = 51,     // ky117
};

// ---- connection ----------------------------------------------------------------
void lgBlock_connectPhsDev();
void lgBlockStup_MeAssign();
void lgBlock_Re_connectPhsDev();
void lgBlock_MeBlockinit();
void LgBlockMeXptSetPNU_X(int row, int line);
void lgBlock_detect_AUX_XPT();
void update_xpt_func_info();
void lgBlock_MeEnable();
bool lgBlock_pnu_x_TB_boardchk();

// ---- rebuilds asked for by other threads -------------------------------------------
// The block model (conversion slots, conversion records, per-line state,
// status record addresses) is rewritten only by a thread that holds the
// module configuration lock: "Panel Main" in its pass and "PMP Rx" when
// the modules change.  "Panel Status" reads it under that lock and
// "Panel Main V" under the block model lock.  A thread without it (the
// switcher's answer decoders on "Cmd Handler", a setup file put back on
// "File IF") leaves a request instead, which "Panel Main" takes at the
// start of its next pass.  Each of these runs the step at once when the
// caller holds the configuration lock and otherwise leaves the request.
void LgBlock_ReconnectFromAnyThread();      // lgBlock_Re_connectPhsDev
void LgBlock_MeAssignFromAnyThread();       // lgBlockStup_MeAssign
void LgBlock_ConvDataReSetFromAnyThread();  // LgBlockConvDataReSet
void LgBlock_FpModeSelectInitFromAnyThread();  // lgBlock_pnu_x_fp_modeSelecBlockInit
// The macro menu's crosspoint pages (the pnlbuf_init2 step), which read
// the rows a rebuild leaves: asked for after a rebuild, they run after it.
void LgBlock_MacroXptDevSetFromAnyThread();
// Runs each step asked for since the last call, once, in the order the
// setup items call them, the macro menu's pages last.  "Panel Main" calls
// it with the configuration lock held; without the lock it leaves the
// requests for that pass.
void LgBlock_TakeRebuildRequests();
// Forgets the requests (tests only; LgBlock_ResetForTest calls it).
void LgBlock_DropRebuildRequests();

// Unit number (0..7) of the n-th module (1-based) of a board type on a
// line, or -1.
int lgBlock_detectKY(int line, int board, int n);
// Line of an ME's main (ext false) or Ext row (ext true) by the setup's
// ME line assignment, or 255.
int MeToLineGet_PNU_X(int me, bool ext);
// First line set up as AUX row n (0 or 1), or 255.
int LgBlockGetAUXLine(int n);
bool IsDetectKY_FromMe(int board, int effMe, int n);

// Default functions: fill the slots of one module.
void lgBlock_menu_setDefault(int line, int unit);
void lgBlock_Pnu_X_tb_setDefault(int line, int unit);
void lgBlock_joystick_setDefault(int line, int unit);
void lgBlock_nu_r5k_setDefault(int line, int unit);
void lgBlock_pnu_x_util_setDefault(int index, int line, int unit);
void lgBlock_PNU_X_keyer_setDefault(int index, int line, int unit);
void lgBlock_PNU_X_KEY_FADER_setDefault(int index, int line, int unit);
void lgBlock_pnu_x_fp_setDefault(int row, int line, int unit);
void lgBlock_pnu_x_trans_setDefault(int row, int line, int unit);
void lgBlock_pnu_x_s_trans_setDefault(int row, int line, int unit);
void lgBlock_pnu_x_me_k_trans_setDefault(int row, int line, int unit, int set);
void lgBlock_pnu_x_me_xpt8_setDefault(int row, int line, int unit, int offset);
void lgBlock_pnu_x_me_xpt16_setDefault(int row, int line, int unit, int offset);
void lgBlock_pnu_x_me_xpt12_setDefault(int row, int line, int unit, int offset);
void lgBlock_pnu_x_me_xptTrans_setDefault(int row, int line, int unit, int offset);
void lgBlock_pnu_x_me_xpt12_shift_setDefault(int row, int line, int unit);
void lgBlock_pnu_x_me_xptTrans_func_setDefault(int line, int unit);

// Trace hooks the panel logic calls around its handlers; they do nothing.
int debug_pnu_x_func_start();
int debug_pnu_x_func_end();
int debug_print_LgBlockStatusOledButton();
int debug_x_panel_tb();

// ---- binding -----------------------------------------------------------------------
void lgBlock_Lg2Phs();
void lgBlock_pnu_x_fp_modeSelecBlockInit();

// The physical address written into the first bytes of a status record.
struct LgPhsAddr {
  uint8_t line, unit, kind, number;
};
// Binders: each takes a conversion entry and its device's address and
// ignores entries of other blocks or types.
void lgBlock_pnu_x_me_xpt_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a);
void lgBlock_pnu_x_trans_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a);
void lgBlock_pnu_x_fp_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a);
void lgBlock_pnu_x_me_k_trans_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a);
void lgBlock_PNU_X_keyer_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a);
void lgBlock_Pnu_X_tb_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a);
void lgBlock_Joystick_Lg2Phs_IncTB(const LgDevEntry_t* e, LgPhsAddr a);
void lgBlock_pnu_x_util_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a);
void lgBlock_PNU_X_KEY_FADER_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a);
void lgBlock_menu_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a);
void lgBlock_nu_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a);
void lgBlock_joystick_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a);
