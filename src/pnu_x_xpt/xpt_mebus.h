// ME bus crosspoint selection: the four source rows of an ME crosspoint
// module (key 1, key 2, A, B), the crosspoint command generator the macro
// engine runs, side flags, the double-click menu pages and the re-entry
// keys of the crosspoint pad.
#pragma once
#include "macro_fmt/macro_cell.h"
#include <cstdint>

#include "node/node.h"

struct InitStsXpt_t;
typedef struct _LgBlockConvData LgBlockConvData;

// Device actions of the rows (bound to the crosspoint tree).
void devAct_pnu_x_me_xpt_abus(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void devAct_pnu_x_me_xpt_bbus(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void devAct_pnu_x_me_xpt_key1(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void devAct_pnu_x_me_xpt_key2(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
// Row 0 key 1, 1 key 2, 2 A, 3 B.
void devAct_pnu_x_me_xpt_bus_common(int row, NODE_BODY* node, LG_EV_MESSAGE* event);
// Kind 2 A, 3 B, 4 A from the key-1 row and 5 B from the key-2 row in
// dual-bus mode.
void devAct_pnu_x_me_xpt_bus(int kind, NODE_BODY* node, LG_EV_MESSAGE* event);
// Row 0 or 1.
void devAct_pnu_x_me_xpt_key(int row, NODE_BODY* node, LG_EV_MESSAGE* event);

// Shared with the other row modes of the same rows: the held buttons of
// held-button row 0..3 (0 A, 1 B, 2 key 1, 3 key 2) of command ME 0..11 -
// 0 when the press ends there (a hold, or the release of the last held
// button: then *released is 1), else 1 with the button and press kind to
// select (a release falls back to the lowest button still held unless
// locked); the SHIFT button of a row (mode 1 toggles, 2 follows the
// button); whether the row's SHIFT_ON node is active; the attach mode of a
// crosspoint button (0 without the macro engine).
int Xpt_HeldPress(int command_me, int held_row, int locked, int* button, int* press, int* released);
void Xpt_ShiftButton(int block, int row, int mode, int press_kind, int on_now);
int Xpt_RowShiftOn(NODE_BODY* node, int block);
int Xpt_AttachMode(int pair, int sub_pair, const LgDevEntry_t* event, int me, int main_sub, int bus);

// 1 for the key buses 7..23 except 15.
int Pnlmain_IsRov3MeBusKey(int bus);
// Source pair of a button (bit 15 set for an inhibited button), -1 when
// the button has none.
int xpt_to_pair_id(int button, int me, int command_me, int shifted);
// 1 when the source may be taken (simul mode checks), else 0.
int devAct_XptSimulCheck(int pair, int flag);
// Opens the menu page of a double-clicked source.
void devAct_XptDoubleClick(int pair, int flag);
// Side-flag toggle of row 0 (A) or 1 (B) for main/sub m.
void devAct_ME_XPT_SideFlagsCmdSend(int me, int main_sub, int row);

// Runs the ME crosspoint event whose head cell is `index` of `cells`
// (kMacroCellCount cells).
void MacroCmdGenMeXpt(const uint8_t* cells, int index);

// Delegation code (0..32) of a key row to its bus and flag: the bus, 255
// for none, -1 above 32.
int Xpt_FlexPad_Deleg2MeBus(int code, int* flag);
int Xpt_FlexPad_Deleg2DmeUtilBus(int code, int* flag);
// The bus and flag of a key row's delegation code: the ME bus, else the
// DME utility bus (15 or 2, *dme_util set); false when it has none.
bool Xpt_KeyRowBus(int code, int* bus, int* flag, bool* dme_util);
int Xpt_FlexPad_MeBus_VK(int bus);
int Xpt_FlexPad_Deleg2Util(int code);

// Re-entry keys: row 0..3, source 0..11 (PP, ME1..ME5 on program 1, then
// on program 2).
struct XptReentry_t {
  uint8_t source;
  uint8_t pad_byte;
  uint16_t crosspoint;
};
const XptReentry_t* Pnlmain_GetXpt_FlxPad_Reentry_Tbl(int index);
void devAct_Xpt_FlxPad_Me_Row_Xpt_Reentry(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int row,
                                          int source);
#define XPT_REENTRY_DECL(row)                                                                                  \
  void devAct_Xpt_FlxPad_Me_##row##_Xpt_PP_PGM1(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int);  \
  void devAct_Xpt_FlxPad_Me_##row##_Xpt_ME1_PGM1(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int); \
  void devAct_Xpt_FlxPad_Me_##row##_Xpt_ME2_PGM1(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int); \
  void devAct_Xpt_FlxPad_Me_##row##_Xpt_ME3_PGM1(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int); \
  void devAct_Xpt_FlxPad_Me_##row##_Xpt_ME4_PGM1(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int); \
  void devAct_Xpt_FlxPad_Me_##row##_Xpt_ME5_PGM1(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int); \
  void devAct_Xpt_FlxPad_Me_##row##_Xpt_PP_PGM2(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int);  \
  void devAct_Xpt_FlxPad_Me_##row##_Xpt_ME1_PGM2(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int); \
  void devAct_Xpt_FlxPad_Me_##row##_Xpt_ME2_PGM2(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int); \
  void devAct_Xpt_FlxPad_Me_##row##_Xpt_ME3_PGM2(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int); \
  void devAct_Xpt_FlxPad_Me_##row##_Xpt_ME4_PGM2(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int); \
  void devAct_Xpt_FlxPad_Me_##row##_Xpt_ME5_PGM2(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int);
XPT_REENTRY_DECL(Row1)
XPT_REENTRY_DECL(Row2)
XPT_REENTRY_DECL(Row3)
XPT_REENTRY_DECL(Row4)
#undef XPT_REENTRY_DECL

// Requests "SHIFT_ON" or "SHIFT_OFF" of row 0..3 (KEY1, KEY2, ABUS,
// BBUS) of a block.
void XptMe_SendShift(int block, int row, bool on);

// The selection after the held buttons: inhibit setting, source pair(s),
// double click, simul check, then an ME bus (event bus 0/1 or a utility
// bus, with the panel bus override taken on `hold_bus`) or a key bus
// (with its key flag; a DME utility bus as an AUX crosspoint).
void XptMe_SelectBus(const LG_EV_MESSAGE* event, int button, int press, int shifted, int event_bus, int hold_bus);
void XptMe_SelectKeyBus(const LG_EV_MESSAGE* event, int button, int press, int shifted, int bus, int flag,
                        bool dme_util);

// Binds this module's handlers to the crosspoint tree and the pad table.
void XptMeBus_Bind();
