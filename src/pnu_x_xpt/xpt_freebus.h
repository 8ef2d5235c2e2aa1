// Free bus mode of the ME crosspoint rows: while a ME's key rows are in
// free mode each of its four rows (key 1, key 2, A, B) is delegated from
// the crosspoint pad to one of 108 buses (a free-bus key 0..107 kept in
// pad state byte 17 + row).  The bus catalogue, the delegation codes of
// the pad, the selection of a source on a free row and the free-row hold,
// key, AUX-mix and re-entry functions.
#pragma once
#include <cstdint>

#include "node/node.h"

struct InitStsXpt_t;
typedef struct _LgBlockConvData LgBlockConvData;

constexpr int kFreeBusKeys = 108;       // free-bus keys 0..107
constexpr int kFreeBusNone = 108;       // "no key"
constexpr int kFreeBusConvRows = 400;   // 100 delegation codes per free bus
constexpr int kFreeBusRowAsgnCodes = 96;  // row-assignment event codes 0..95

// Kinds of a free bus (byte 1 of its data row).
enum FreeBusKind : uint8_t {
  FBK_ME = 0,       // an ME bus (byte 3 the switcher bus code)
  FBK_ME_KEY = 1,   // a key fill or source bus of the ME
  FBK_DME_UTIL = 2, // DME utility 1 or 2
  FBK_AUX = 3,      // AUX-type bus of a switcher bank
  FBK_DME = 4,      // DME channel bus
  FBK_KEY_UTIL = 5  // key-bus utility
};
// Bytes of a data row.
enum FreeBusByte : int {
  FBB_KEY = 0,
  FBB_KIND = 1,
  FBB_BANK = 2,
  FBB_BUS = 3,
  FBB_SIDE_FLAG = 4,
  FBB_SHIFT = 5,
  FBB_FOLLOW_LINE = 8,
  FBB_KEEP_HELD = 9,
  FBB_OVERRIDE = 10,
  FBB_SETUP_ROW = 11,
  FBB_BUS_ID = 12,
  FBB_VK = 14
};
struct BusFreeData_t {
  uint8_t b[16];
};

// The data row of a free-bus key; null for a key outside 0..107 (a key
// read from the pad state is never used as an index without this).
const BusFreeData_t* GetBusFreeData(int key);

// One row of the delegation-code table: pad code, key, 1 for the codes
// free buses 1 and 2 share with the ME table's key-row delegation (16..61).
struct BusFreeConv_t {
  uint16_t code;
  uint8_t key;
  uint8_t shared;
};
// Row 0..399 (100 per free bus 1..4 in catalogue order); null beyond.
const BusFreeConv_t* BusFree_ConvRow(int index);
// Key of a delegation code, kFreeBusNone (flag 0) for a code without one.
int BusFree_Bton2DispNo(int code, int* flag);

// Row-assignment event code of a key (-1 for a key without one) and the
// key of an event code (-1 for a code without one).
int BusFree_RowAsgnEventOfKey(int key);
int BusFree_KeyOfRowAsgnEvent(int code);

// The key-source bus of every ME key: {bus id, ME 0..5 (0 P/P), key 0..7}.
struct BusIdMeAsgn {
  uint8_t bus_id, me, key;
};
constexpr int kKeySourceBuses = 48;
extern const BusIdMeAsgn bus_id_me_asgn_tbl[kKeySourceBuses];

// Bus id of key-source delegation code 25..32 on ME 0..5 (second-program
// MEs 6..11 fold to 0..5): 1 with *bus_id, 0 (unchanged) otherwise.
int FlxPad_Deleg2BusID(int me, int code, int* bus_id);

// The row's VK state from a delegation code: the key flag of the current
// source of the key-source bus for codes 25..32, else 0.
void FreeBus_DelegVideoKeySet(int set, int code, int row);

// Replays a row-assignment event: free row 0..3 of set 0..11 takes the
// key of event code `code`; unknown codes do nothing.
void MacroCmdGen_XptRowAsgn(int set, int row, int code);

// Re-decides the shift of free row 0..3 of a block from the current
// source of its bus; kind_filter 255 any kind, bus_filter -1 any bus
// (else the ME bus for kinds 0 and 1, the bus id for kinds 3 and 4).
void Xpt_FlxPad_FreeMode_Row_Refresh(int block, int row, int kind_filter, int bus_filter);

// Crosspoint table (0..14) of a free bus on command ME 0..11; -1 none.
int FreeBusRow_XptTable(const BusFreeData_t* data, int command_me);

// Hold record (7 bytes, value at byte 6) of a free bus in the switcher
// status image (null when not usable); clear_override resets the panel
// override byte of an ME bus.  The DME form gives the DME channel's hold
// record (6 bytes, value at byte 5; null when its bus admits no
// crosspoint).
const uint8_t* me_xpt_BusFreeMode_XptHold_status(const LgBlockConvData* conv, const BusFreeData_t* data,
                                                 int clear_override);
const uint8_t* me_xpt_BusFreeMode_DmeXptHold_status(const BusFreeData_t* data);

// A press on free row 0..3 (the common row handler in free mode).
void devAct_pnu_x_me_xpt_bus_free_mode(int row, NODE_BODY* node, LG_EV_MESSAGE* event);
// Records a free-row selection by the kind of the row's bus.
void me_xpt_bus_free_mode_exec(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int row, int crosspoint,
                               int pair, int vk, int hold_bus);

// Pad functions of the free-assign table.
void devAct_Xpt_FlxPad_FreeBus_Deleg(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int row, int f);
void devAct_Xpt_FlxPad_FreeBusUtil_Deleg(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int row, int f);
void devAct_Xpt_FlxPad_FreeBus_Xpt_Reentry(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int row, int f);
void devAct_Xpt_FlxPad_FreeBus_Xpt_Hold(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int f);
void devAct_Xpt_FlxPad_FreeBus_Key(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int f);
void devAct_Xpt_FlxPad_FreeBus_Aux_Mix(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int f);

// Binds the free-bus handlers to the free-assign table (installer).
void XptFreeBus_Bind();
