// The keyer control modules (blocks 117 to 120, keyer modules 0 to 3):
// the button and function tables and their dispatch, the delegation of a
// module to one key of one ME, the knob state the keyer tallies share,
// the key functions, the extra buttons and the DME channel buttons.
// Everything but the accessors runs on "Panel Main"; the tables and the
// knob state are read by "Panel Status" a byte (or aligned word) at a
// time, without locks.
#pragma once
#include <cstdint>

#include "node/node.h"

constexpr int kKeyerModules = 4;
constexpr int kKeyerButtons = 40;
constexpr int kKeyerCodes = 231;  // function codes 0 to 230

typedef void (*KeyerFn)(NODE_BODY* node, LG_EV_MESSAGE* event, int code);

// ---- module delegation state (initial status) ------------------------------------------------
// ME of module 0..3: 0..5, or -1 for another module or a stored value
// above 5.
int Pnlmain_GetKeyerControlMe(int module);
void Pnlmain_SetKeyerControlMe(int module, int me);
// Auto link flag of module 0..3 (0 for another module).
int Pnlmain_GetKeyerAutoLink(int module);
void Pnlmain_SetKeyerAutoLink(int module, int on);
// Key 0..7 and transition delegation 0..3 of (module, its ME); -1 when the
// module, its ME or the stored value is out of range.
int Keyer_DelegKey(int module);
int Keyer_TranDele(int module);
// Target of a module's key in the DME allocation: key + 64 (transition
// delegation 0), 1 (1), key + 32 (2), 2 (3); -1 when out of range.
int Keyer_Target(int module);

// ---- button and function tables, dispatch ------------------------------------------------------
struct KeyerButton {
  uint64_t tag;   // device tag (type 5, LED button)
  uint32_t code;  // function code; rewritten for the assignable buttons
  int16_t led;    // the button's LED record in the keyer's block status area
};
struct KeyerFunc {
  uint8_t mask;  // keyer modes the handler runs in (255 every mode)
  KeyerFn fn;
};
struct KeyerFuncDef {
  uint32_t code;
  uint8_t mask;
  KeyerFn fn;
};
extern KeyerButton DevButton_PNU_X_Sel_Tbl[kKeyerModules][kKeyerButtons];
extern KeyerFunc Keyer_PNU_X_Free_Assigne_Tbl[kKeyerCodes];
extern const KeyerFuncDef Keyer_PNU_X_Free_Assigne_Def_Tbl[60];
// Keyer mode per module: 1 key, 2 wipe, 4 DME wipe.
extern uint8_t KeyerModeFnc[kKeyerModules];

void devAct_PNU_X_KEYER_DevButton_Tbl_Init();
// Function code of row 0..39 of module 0..3 (255 out of range).
uint32_t devAct_PNU_X_KEYER_DevButton_Tbl_Func(int module, int button);
// The row's LED record index in the block status area (-1 out of range).
int devAct_PNU_X_KEYER_DevButton_Tbl_LedMsg(int module, int button);
// Keyer button assignment record of item 0x9087; false (logged, nothing
// stored) for module > 3, page > 3 or button > 39.
bool devAct_PNU_X_KEYER_DevButton_Sel_Tbl_SetTbl(int module, int page, int button, int group, uint64_t value);
// 0, 36 (wipe) or 37 (DME wipe) for the half (0 main, 1 sub) of ME 0..5.
int devAct_PNU_X_KEYER_getWipeDME_Mode(int me, int half);
void devAct_PNU_X_keyer_shift_toggle(int module, int me, int key);
void devAct_PNU_X_keyer_shift(NODE_BODY* node, LG_EV_MESSAGE* event, int code);
// Root action of the keyer tree.
void devAct_PNU_X_keyer_select(NODE_BODY* node, LG_EV_MESSAGE* event);

// ---- delegation --------------------------------------------------------------------------------------
int PNU_X_P_dele_inhibit_ck(int me);
int PNU_X_P_dele_inh2dis_ck(int me);
void devAct_PNU_X_keyer_deleg_set(NODE_BODY* node, LG_EV_MESSAGE* event, int code);
void PNU_X_keyer_auto_link(int me, int key);
int devAct_PNU_X_keyer_gui_menu_disp(NODE_BODY* node, int code);
// Key transition hold state of module 0..3: 0, 1 main held, 2 sub held.
int Keyer_TransHold(int module);

// ---- knob state ----------------------------------------------------------------------------------------
uint8_t Pnlmain_GetPNU_X_knob_dele(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key);
void Pnlmain_SetPNU_X_knob_dele(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key, uint8_t value);
// Replaces the knob delegation only while it still holds `expected` (a
// page a handler stored in between survives); true when replaced.
bool Pnlmain_CasPNU_X_knob_dele(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key, uint8_t expected, uint8_t value);
uint8_t Pnlmain_GetPNU_X_knob_info(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key, uint8_t deleg_knob);
void Pnlmain_SetPNU_X_knob_info(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key, uint8_t deleg_knob,
                                uint8_t value);
uint8_t Pnlmain_GetPNU_X_knob_dsp_sel(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key, uint8_t deleg_knob);
void Pnlmain_SetPNU_X_knob_dsp_sel(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key, uint8_t deleg_knob,
                                   uint8_t value);
uint8_t Pnlmain_GetPNU_X_KEYER_ANLOG_KNOB(uint8_t knob_no);
uint8_t Pnlmain_GetPNU_X_keyer_over_ride(uint8_t key_no);
uint8_t Pnlmain_GetPNU_X_keyer_high_tally_set(uint8_t key_no);
void Pnlmain_SetPNU_X_keyer_high_tally_set(uint8_t key_no, uint8_t value);
uint8_t Pnlmain_Getkeyer_assign_shift(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key);
void Pnlmain_Setkeyer_assign_shift(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key, uint8_t value);
uint8_t Pnlmain_GetPNU_X_fm_feed_req();
// The handlers' own writes (module 0..3; nothing otherwise).
void Keyer_SetOverRide(int module, int value);
void Keyer_SetFmFeedReq(int value);
// Knob page p for the module's delegated key: knob delegation p, high
// tally flag 1.
void Keyer_KnobPage(int module, int me, int key, int page);

// ---- key functions --------------------------------------------------------------------------------------
void devAct_PNU_X_keyer_type(NODE_BODY* node, LG_EV_MESSAGE* event, int code);
void devAct_PNU_X_keyer_self(NODE_BODY* node, LG_EV_MESSAGE* event, int code);
void devAct_PNU_X_keyer_kind(NODE_BODY* node, LG_EV_MESSAGE* event, int code);
void devAct_PNU_X_keyer_edge(NODE_BODY* node, LG_EV_MESSAGE* event, int code);
void devAct_PNU_X_keyer_adjust(NODE_BODY* node, LG_EV_MESSAGE* event, int code);
void devAct_PNU_X_keyer_resizer(NODE_BODY* node, LG_EV_MESSAGE* event, int code);
void devAct_PNU_X_keyer_resizerRot(NODE_BODY* node, LG_EV_MESSAGE* event, int code);
void devAct_PNU_X_keyer_more(NODE_BODY* node, LG_EV_MESSAGE* event, int code);

// ---- extra keys and DME channel keys ---------------------------------------------------------------
void devAct_PNU_X_keyer_etc(NODE_BODY* node, LG_EV_MESSAGE* event, int code);
void devAct_PNU_X_keyer_dme(NODE_BODY* node, LG_EV_MESSAGE* event, int code);
void devAct_PNU_X_keyer_dme_trace(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_PNU_X_keyer_dme_mon(NODE_BODY* node, LG_EV_MESSAGE* event);
// True for a Push on a usable DME channel button, with the module and
// channel 0..7.
bool key_control_get_select_dme(NODE_BODY* node, LG_EV_MESSAGE* event, int* module, int* channel);

// Every state of the keyer modules back to its start (tests).
void Keyer_ResetForTest();
