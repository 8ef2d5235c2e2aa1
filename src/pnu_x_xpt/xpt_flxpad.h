// Crosspoint pad: the function tables of the 15-button pads of the ME
// crosspoint rows, the dispatch of a pad press (pages, page list, utility
// mode, free mode, macro register codes, page jump) and the pad functions
// that only change pad or panel state.
#pragma once
#include <cstdint>

#include "node/node.h"

struct InitStsXpt_t;

// Action of a ME or AUX table row: (node, event, pad state, button,
// function code, assignment set).
typedef void (*XptFlxPadAct_t)(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int b, int f, int set);
// Action of a free-assign row: (node, event, pad state, function code).
typedef void (*XptFlxPadFreeAct_t)(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int f);
// Tally of a pad function (drawn by the crosspoint tallies).
typedef void (*XptFlxPadTly_t)(NODE_BODY* node, uint8_t* block_status, InitStsXpt_t* pad, int b, int f, int set);

// Press-kind masks: bit n for press kind n.
constexpr uint16_t kPadP = 0x1, kPadR = 0x2, kPadH = 0x4, kPadD = 0x8;
constexpr uint16_t kPadEnd = 255;  // the code that ends a table
constexpr uint16_t kPadEmpty = 0xFFFF;

struct XptFlxPadFunc_t {
  uint16_t code;
  XptFlxPadAct_t action;
  XptFlxPadTly_t tally;
  uint16_t mask;
};
struct XptFlxPadFreeFunc_t {
  uint16_t code;
  XptFlxPadFreeAct_t action;
  XptFlxPadTly_t tally;
  uint16_t mask;
  uint8_t group;  // XptFreeGroup
  uint8_t bus;    // free bus 1..4
};

constexpr int kXptMeFuncRows = 155;
constexpr int kXptFreeFuncRows = 469;

// Row `index` of a table; another index is logged (at most 10 times) and
// gives row 0.
const XptFlxPadFunc_t* Pnlmain_GetXpt_FlxPad_MeFuncTbl(int index);
const XptFlxPadFreeFunc_t* Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(int index);

// Handlers bind themselves to the rows of their codes (installers; 1
// done, 0 for a code without a row).
int XptFlxPad_BindMe(uint16_t code, XptFlxPadAct_t action, XptFlxPadTly_t tally);
enum XptFreeGroup : uint8_t {
  XFG_AUX_MIX,
  XFG_IMG_BTN,
  XFG_ASSIGN_STATUS,
  XFG_XPT_HOLD,
  XFG_REENTRY,
  XFG_DELEG,
  XFG_UTIL_DELEG,
  XFG_KEY,
  XFG_COUNT
};
// Binds every row of a group and free bus 1..4.
int XptFlxPad_BindFree(XptFreeGroup group, int bus, XptFlxPadFreeAct_t action, XptFlxPadTly_t tally);
// The AUX rows' table (58 rows ending with code 255); null while none.
void XptFlxPad_SetAuxTable(const XptFlxPadFunc_t* table, int rows);
// Binds this module's own handlers to the ME table.
void XptFlxPad_BindOwn();

// Device action of a pad key.
void devAct_pnu_x_me_xpt_flxpad(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);

// The page PREV or NEXT would show.
int getXpt_FlxPad_Me_PrevPage(NODE_BODY* node, const InitStsXpt_t* pad);
int getXpt_FlxPad_Me_NextPage(NODE_BODY* node, const InitStsXpt_t* pad);

// PRE MACRO / POST MACRO keys of every module.
void devAct_MacroPreSet(int press_kind);
void devAct_MacroPostSet(int press_kind);

// Copies the pad setup of one set to another (sets 0..13).
void FlxPad_Me_Setup_Copy_Exec(int from, int to);

// Pad handlers of this module.
void devAct_Xpt_FlxPad_Me_Home(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Me_TopList(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Me_PrevPage(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Me_NextPage(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Me_Clear(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_FreeBus_Assign_Status(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int f);

// Press kind of a logical event (0 push, 1 release, 2 hold, 3 double click).
int XptEv_PressKind(const LG_EV_MESSAGE* event);
