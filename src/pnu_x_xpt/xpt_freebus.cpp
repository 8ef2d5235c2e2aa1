// Free bus mode of the ME crosspoint rows.
#include "pnu_x_xpt/xpt_freebus.h"

#include <array>

#include "lgblock/lgblock.h"
#include "menu_if/pnlopcmd.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_dual.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_hold.h"
#include "pnu_x_xpt/xpt_image.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_keydeleg.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt/xpt_shift.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_trans.h"
#include "setup/setup_xptasgn.h"

namespace {

// Stands for "no such thing" in several catalogue fields: no side flag, no setup row, no bus id.
// As a bus id it is also above kFreeBusIdMax, so the range test in delegate() skips it without a
// test of its own.
constexpr uint8_t kNone = 255;
constexpr int kFreeBusIdMax = 215;  // bus ids with a delegation byte
// Free rows 0..3 keep their catalogue key in four consecutive pad bytes, 17..20. That byte is the
// whole assignment of a row; the bus, table and hold target are looked up from it on each use.
constexpr int kPadFreeKey0 = 17;  // pad state byte of free row 0

// ---- the bus catalogue -------------------------------------------------------------------
// {kind, bank, bus, side-flag selector, shift, follow line, keep held,
// override, setup row, bus id, VK}.
struct FreeBusDef {
  // Both sides of the table depend on this order: the helpers below fill it by position, and
  // make_data copies it by name into the byte layout that the FBB_ indices address.
  uint8_t kind, bank, bus, side, shift, follow, held, over, setup, bus_id, vk;
};

// held_over fills two fields at once, so an ME bus that tracks held buttons is also one whose bus
// override is raised while a button is down. With no bus id and no setup row, table_row() falls
// back to the ME's own crosspoint table.
constexpr FreeBusDef me_bus(int bus, int side, int held_over, int follow) {
  return {FBK_ME, 0, uint8_t(bus), uint8_t(side), 1, uint8_t(follow), uint8_t(held_over), uint8_t(held_over),
          kNone, kNone, 0};
}
constexpr FreeBusDef key_bus(int bus, int vk) {
  return {FBK_ME_KEY, 0, uint8_t(bus), kNone, 1, 0, 0, 0, kNone, kNone, uint8_t(vk)};
}
constexpr FreeBusDef aux_bus(int bank, int bus, int setup, int bus_id, int vk) {
  return {FBK_AUX, uint8_t(bank), uint8_t(bus), kNone, 1, 0, 0, 0, uint8_t(setup), uint8_t(bus_id), uint8_t(vk)};
}

// Key fill and key source buses of keys 1..8 (switcher bus codes).
constexpr uint8_t kKeyFill[8] = {7, 13, 9, 11, 16, 22, 18, 20};
constexpr uint8_t kKeySource[8] = {8, 14, 10, 12, 17, 23, 19, 21};
// Colour correctors: setup rows and bus ids.
constexpr uint8_t kCcrSetup[4] = {108, 109, 148, 149};
constexpr uint8_t kCcrBusId[4] = {121, 122, 194, 195};

// The tests run in ascending key order and each range relies on the ones before it having
// returned, so a new range has to go in at its numeric place. Example: key 40 passes the tests up
// to 37 and becomes bank 131, bus 2, setup row 7, bus id 3.
constexpr FreeBusDef def_of(int key) {
  if (key < 8) return key_bus(kKeyFill[key], 0);
  if (key == 8) return me_bus(15, kNone, 1, 0);  // utility 1
  if (key == 9) return me_bus(2, kNone, 1, 0);   // utility 2
  if (key == 10) return me_bus(5, kNone, 0, 0);  // DME external
  if (key <= 12)
    return {FBK_DME_UTIL, 128, uint8_t(key - 11), kNone, 1, 0, 0, 0, uint8_t(95 + key), uint8_t(108 + key), 0};
  // These ten buses have shift 0, so a shifted press on them is dropped. Their bus ids 217..226
  // lie above kFreeBusIdMax, so they get no delegation button status, and their setup rows
  // 167..176 are turned into utility banks by delegate_util().
  if (key <= 22)
    return {FBK_KEY_UTIL, 0, uint8_t(key - 13), kNone, 0, 0, 0, 0, uint8_t(154 + key), uint8_t(204 + key), 0};
  if (key <= 24) return me_bus(key - 23, key - 23, 1, 1);  // A and B of the line's program
  if (key <= 32) return key_bus(kKeySource[key - 25], 1);
  if (key <= 34) return me_bus(key - 33, key - 33, 1, 0);  // A, B
  if (key == 35) return me_bus(2, kNone, 1, 0);
  if (key == 36) return me_bus(6, kNone, 1, 0);
  if (key == 37) return aux_bus(129, 0, 4, 0, 1);         // the bus of id 0
  if (key <= 85) return aux_bus(131, key - 38, key - 33, key - 37, 1);  // AUX 1..48
  if (key <= 87) return aux_bus(64, key - 86, 77, key - 13, 0);         // frame memories
  if (key <= 103) {
    // DME channels: video keys 88..95, key-signal keys 96..103; slot 3
    // (first DME unit) for channels 0..3 of each half, slot 4 after.
    const int video = key <= 95;
    // Video and key-signal keys of one channel share the setup row and have neighbouring bus ids.
    // Example: key 101 gives n = 5, so slot 4, bus 1, setup row 83, bus id 75 + 10 + 1 = 86 and VK
    // 1; its video partner, key 93, has bus id 85 and VK 0.
    const int n = video ? key - 88 : key - 96;
    const int slot = n < 4 ? 3 : 4;
    return {FBK_DME, uint8_t(slot), uint8_t(n % 4), kNone, 1, 0, 0, 0, uint8_t(78 + n),
            uint8_t(75 + 2 * n + (video ? 0 : 1)), uint8_t(video ? 0 : 1)};
  }
  return aux_bus(96, key - 104, kCcrSetup[key - 104], kCcrBusId[key - 104], 0);
}

// Evaluated at compile time. The entry index equals the key, which lets GetBusFreeData index
// directly instead of searching.
constexpr std::array<BusFreeData_t, kFreeBusKeys> make_data() {
  std::array<BusFreeData_t, kFreeBusKeys> t{};
  for (int key = 0; key < kFreeBusKeys; ++key) {
    const FreeBusDef s = def_of(key);
    uint8_t* b = t[size_t(key)].b;
    b[FBB_KEY] = uint8_t(key);
    b[FBB_KIND] = s.kind;
    b[FBB_BANK] = s.bank;
    b[FBB_BUS] = s.bus;
    b[FBB_SIDE_FLAG] = s.side;
    b[FBB_SHIFT] = s.shift;
    b[FBB_FOLLOW_LINE] = s.follow;
    b[FBB_KEEP_HELD] = s.held;
    b[FBB_OVERRIDE] = s.over;
    b[FBB_SETUP_ROW] = s.setup;
    b[FBB_BUS_ID] = s.bus_id;
    b[FBB_VK] = s.vk;
  }
  return t;
}
constexpr std::array<BusFreeData_t, kFreeBusKeys> BusFree_DataTbl = make_data();

// Keys of the 100 delegation codes of each free bus, in the order the
// free-assign table lists its delegation rows: six ME buses, key 1..8
// fill, utilities and DME buses, 49 AUX-type buses, two frame memories,
// 20 DME and colour-corrector buses, then the ten key-bus utilities.
constexpr std::array<uint8_t, 100> make_key_order() {
  // The four runs give 6 + 13 + 71 + 10 = 100 entries, exactly filling the array. Keys 25..32 are
  // absent, so no delegation code leads to a key source bus.
  std::array<uint8_t, 100> k{};
  int n = 0;
  for (int key : {33, 34, 35, 36, 23, 24}) k[size_t(n++)] = uint8_t(key);
  for (int key = 0; key <= 12; ++key) k[size_t(n++)] = uint8_t(key);
  for (int key = 37; key <= 107; ++key) k[size_t(n++)] = uint8_t(key);
  for (int key = 13; key <= 22; ++key) k[size_t(n++)] = uint8_t(key);
  return k;
}
constexpr std::array<uint8_t, 100> kConvKeyOrder = make_key_order();

// The delegation codes come from the free-assign table of the pad (one
// place for the codes): its delegation rows of free bus k in table order,
// then its key-bus utility rows.
struct ConvTable {
  BusFreeConv_t rows[kFreeBusConvRows];
  ConvTable() {
    int n = 0;
    for (int bus = 1; bus <= 4; ++bus) {
      // The position restarts for each free bus but runs on from the delegation rows into the
      // utility rows, so both groups share one walk through kConvKeyOrder. Keys are paired with
      // codes purely by position: inserting or moving a row in the free-assign table shifts the
      // key of the rows after it.
      int i = 0;
      for (XptFreeGroup g : {XFG_DELEG, XFG_UTIL_DELEG}) {
        for (int r = 0; r < kXptFreeFuncRows; ++r) {
          const XptFlxPadFreeFunc_t* f = Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(r);
          if (f->code == kPadEnd) break;
          if (f->group != g || f->bus != bus || i >= 100 || n >= kFreeBusConvRows) continue;
          // The third field marks codes 16..61 as shared; BusFree_Bton2DispNo hands it back
          // through its flag argument.
          rows[n++] = {f->code, kConvKeyOrder[size_t(i++)], uint8_t(f->code >= 16 && f->code <= 61 ? 1 : 0)};
        }
      }
    }
    // Unused rows get the empty code, which BusFree_Bton2DispNo refuses before it searches, so the
    // padding cannot match a lookup.
    for (; n < kFreeBusConvRows; ++n) rows[n] = {kPadEmpty, kFreeBusNone, 0};
  }
};
const ConvTable& BusFree_ConvTbl() {
  // Built on the first call, because the constructor reads the free-assign table through a
  // function instead of from compile-time data. Later calls return the same table.
  static const ConvTable t;
  return t;
}

// Row-assignment events {key, event code}: key 23 is 0, 24 is 1, keys
// 0..12 are 2..14, 37..107 are 15..85, 13..22 are 86..95.
constexpr std::array<int8_t, kFreeBusKeys> make_event_of_key() {
  // Keys 25..36 keep -1: the key source buses and the ME's own A, B and utility buses have no
  // row-assignment event. The largest code is 95, which fits the signed byte.
  std::array<int8_t, kFreeBusKeys> e{};
  for (auto& v : e) v = -1;
  e[23] = 0;
  e[24] = 1;
  for (int k = 0; k <= 12; ++k) e[size_t(k)] = int8_t(2 + k);
  for (int k = 37; k <= 107; ++k) e[size_t(k)] = int8_t(k - 22);
  for (int k = 13; k <= 22; ++k) e[size_t(k)] = int8_t(73 + k);
  return e;
}
constexpr std::array<int8_t, kFreeBusKeys> Macro_XptRowAsgnEnevtTbl = make_event_of_key();

}  // namespace

// Columns are bus id, ME 0..5 and keyer 0..7. FlxPad_Deleg2BusID searches by the last two, so the
// order of the rows does not matter, but each ME and keyer pair must appear once.
const BusIdMeAsgn bus_id_me_asgn_tbl[kKeySourceBuses] = {
    {100, 0, 0}, {102, 0, 1}, {104, 0, 2}, {106, 0, 3}, {145, 0, 4}, {147, 0, 5}, {149, 0, 6}, {151, 0, 7},
    {129, 1, 0}, {131, 1, 1}, {133, 1, 2}, {135, 1, 3}, {153, 1, 4}, {155, 1, 5}, {157, 1, 6}, {159, 1, 7},
    {137, 2, 0}, {139, 2, 1}, {141, 2, 2}, {143, 2, 3}, {161, 2, 4}, {163, 2, 5}, {165, 2, 6}, {167, 2, 7},
    {108, 3, 0}, {110, 3, 1}, {112, 3, 2}, {114, 3, 3}, {169, 3, 4}, {171, 3, 5}, {173, 3, 6}, {175, 3, 7},
    {177, 4, 0}, {179, 4, 1}, {181, 4, 2}, {183, 4, 3}, {185, 4, 4}, {187, 4, 5}, {189, 4, 6}, {191, 4, 7},
    {198, 5, 0}, {200, 5, 1}, {202, 5, 2}, {204, 5, 3}, {206, 5, 4}, {208, 5, 5}, {210, 5, 6}, {212, 5, 7},
};

// ---- catalogue lookups ----------------------------------------------------------------------
const BusFreeData_t* GetBusFreeData(int key) {
  if (key < 0 || key >= kFreeBusKeys) return nullptr;
  return &BusFree_DataTbl[size_t(key)];
}

const BusFreeConv_t* BusFree_ConvRow(int index) {
  if (index < 0 || index >= kFreeBusConvRows) return nullptr;
  return &BusFree_ConvTbl().rows[index];
}

// Returns the key of the first row with this code. The flag is cleared before anything else, so it
// is valid even when the code is unknown and kFreeBusNone comes back.
int BusFree_Bton2DispNo(int code, int* flag) {
  if (flag) *flag = 0;
  if (code < 0 || code == kPadEmpty) return kFreeBusNone;
  for (const BusFreeConv_t& r : BusFree_ConvTbl().rows) {
    if (r.code != code) continue;
    if (flag) *flag = r.shared;
    return r.key;
  }
  return kFreeBusNone;
}

int BusFree_RowAsgnEventOfKey(int key) {
  if (key < 0 || key >= kFreeBusKeys) return -1;
  return Macro_XptRowAsgnEnevtTbl[size_t(key)];
}

// Inverse of BusFree_RowAsgnEventOfKey, by linear search. The range test also keeps -1 out: it
// would otherwise match key 25, the first key without an event.
int BusFree_KeyOfRowAsgnEvent(int code) {
  if (code < 0 || code >= kFreeBusRowAsgnCodes) return -1;
  for (int key = 0; key < kFreeBusKeys; ++key)
    if (Macro_XptRowAsgnEnevtTbl[size_t(key)] == code) return key;
  return -1;
}

// Sets 6..11 fold onto MEs 0..5, so both sets of an ME share the same key source buses. Example:
// set 7, code 27 becomes ME 1, keyer 2, bus id 133. On failure it returns 0 and leaves *bus_id
// untouched.
int FlxPad_Deleg2BusID(int me, int code, int* bus_id) {
  if (me >= 6 && me <= 11) me -= 6;
  if (me < 0 || me > 5 || code < 25 || code > 32 || !bus_id) return 0;
  for (const BusIdMeAsgn& r : bus_id_me_asgn_tbl)
    if (r.me == me && r.key == code - 25) {
      *bus_id = r.bus_id;
      return 1;
    }
  return 0;
}

namespace {
// Current source pair and key flag of a bus id (tallies' lookup).
int bus_id_source(int bus_id, int* key_flag) {
  // The flag is cleared first, so without a linked lookup the caller reads source 0 and key flag
  // 0.
  if (key_flag) *key_flag = 0;
  auto f = Xpt_Links().aux_xpt_info_get;
  return f ? f(bus_id, key_flag) : 0;
}

// The data row of a free row's key: null for a key of no bus (a stored
// byte, so anything may be there).
const BusFreeData_t* row_data(const InitStsXpt_t* pad, int row) {
  if (!pad || row < 0 || row > 3) return nullptr;
  return GetBusFreeData(pad->b[kPadFreeKey0 + row]);
}

// The switcher bus of a kind-0 bus on a sub line: A and B move to the
// second program's 2 and 6.
int line_bus(int bus, int main_sub) {
  if (main_sub != 1) return bus;
  return bus == 0 ? 2 : bus == 1 ? 6 : bus;
}
}  // namespace

// Makes the row's VK state follow the source now on the key source bus. A code outside 25..32 has
// no such bus, so key stays 0 and the row goes back to video; calling this with a fill key is
// therefore a reset.
void FreeBus_DelegVideoKeySet(int set, int code, int row) {
  int key = 0;
  int bus_id = -1;
  if (FlxPad_Deleg2BusID(set, code, &bus_id)) bus_id_source(bus_id, &key);
  FreeBus_MeAux_VK_StatusSet(set, row, key);
}

void MacroCmdGen_XptRowAsgn(int set, int row, int code) {
  // Replayed from macro data: check every index.
  if (set < 0 || set >= kXptCmdMes || row < 0 || row > 3) return;
  // A code without a key leaves the row's assignment as it was. Unlike delegate(), this path
  // writes the key byte alone: it sends no event, which would feed the macro back into itself, and
  // does not touch the VK state or the row display.
  const int key = BusFree_KeyOfRowAsgnEvent(code);
  if (key < 0) return;
  InitStsXpt_t* pad = InitStatus_GetXpt2(set, "MacroCmdGen_XptRowAsgn");
  if (pad) pad->b[kPadFreeKey0 + row] = uint8_t(key);
}

// Finds the source now on the row's bus and passes it to the shift and lock display of the row. A
// kind filter of 255 and a bus filter of -1 let everything through. The bus filter is compared
// with a switcher bus code for ME, key and DME utility buses, but with a bus id for AUX and DME
// buses.
void Xpt_FlxPad_FreeMode_Row_Refresh(int block, int row, int kind_filter, int bus_filter) {
  if (block < 0 || block >= LG_BLOCK_MAX || row < 0 || row > 3) return;
  const LgBlockConvData c = LgBlock_ConvEntry(block);
  const InitStsXpt_t* pad = getXptFlexPadData(&c);
  const BusFreeData_t* d = row_data(pad, row);
  const int me = c.me, set = c.effMe;
  if (!d || me > 5 || set > 11) return;
  const int kind = d->b[FBB_KIND];
  if (kind > FBK_DME || (kind_filter != 255 && kind != kind_filter)) return;
  int pair = 0, bus_id = -1;
  switch (kind) {
    case FBK_ME:
    case FBK_ME_KEY: {
      if (d->b[FBB_BUS] == kNone) return;
      const int bus = kind == FBK_ME ? line_bus(d->b[FBB_BUS], c.mainSub) : d->b[FBB_BUS];
      // The filter is compared after the move to the second program: on a main_sub 1 line, a row
      // delegated to A reacts to a change of bus 2, not of bus 0.
      if (bus_filter != -1 && bus_filter != bus) return;
      pair = Xpt_BusSource(me, bus);
      break;
    }
    case FBK_DME_UTIL: {
      // DME utility 1 and 2 are reported as the ME bus codes 15 and 2,
      // their sources kept in the older status image.
      const int bus = d->b[FBB_BUS] == 0 ? 15 : 2;
      if (bus_filter != -1 && bus_filter != bus) return;
      bus_id = d->b[FBB_BUS_ID];
      pair = Xpt_DmeUtilSource(bus);
      break;
    }
    default:
      bus_id = d->b[FBB_BUS_ID];
      if (bus_filter != -1 && bus_filter != bus_id) return;
      pair = bus_id_source(bus_id, nullptr);
      break;
  }
  xpt_shift_lock_check_node(row, block, me, set, pair, bus_id);
}

// ---- a press on a free row ------------------------------------------------------------------
namespace {

constexpr int kShiftButton = 119;
constexpr uint16_t kNoPair = 0xFFFF;
// Protect byte and held-button row of free rows 0..3 (key 1, key 2, A, B).
constexpr int kProtect[4] = {15, 16, 13, 14};
// The two tables number the rows differently: free rows start with the key rows, held-button rows
// with A and B. Free row 2 (A) therefore uses protect byte 13 and held row 0.
constexpr int kHeldRow[4] = {2, 3, 0, 1};

// What a press needs to know about its row, filled by free_row(). The pointers refer to tables and
// pad state owned elsewhere, and the contents may be used only after free_row() has returned true.
struct FreeRow {
  const LgBlockConvData* conv;
  InitStsXpt_t* pad;
  const BusFreeData_t* data;
  int me, set, main_sub;
};

// The free row of a press: false for a block without an ME, a set beyond
// 11 or a row whose key names no bus.
bool free_row(const LG_EV_MESSAGE* event, int row, FreeRow* r) {
  if (!event || event->block >= LG_BLOCK_MAX || row < 0 || row > 3) return false;
  r->conv = &LgBlockConvDataTbl[event->block];
  r->pad = getXptFlexPadData(r->conv);
  // row_data gives null for a null pad, so the final test on data also covers the pad: after a
  // true result both pointers can be used without another check.
  r->data = row_data(r->pad, row);
  r->me = r->conv->me;
  r->set = r->conv->effMe;
  r->main_sub = r->conv->mainSub;
  return r->data && r->me <= 5 && r->set <= 11;
}

int kind_of(const FreeRow& r) { return r.data->b[FBB_KIND]; }

// A kind-0 bus must be usable on this ME (utility buses of a second
// program); other kinds always are.
bool bus_usable(const FreeRow& r) {
  return kind_of(r) != FBK_ME || r.data->b[FBB_BUS] == kNone || get_mp2inhbt(r.me, r.data->b[FBB_BUS]);
}

int vk_state(int set, int row) {
  // The state getter may answer below zero; that counts as video, the same as 0.
  const int v = FreeBus_MeAux_VK_StatusGet(set, row);
  return v > 0 ? 1 : 0;
}
// The key flag a crosspoint on the row carries: the row's VK state (row
// 1's for a key bus) when the bus has a key/video choice.
int row_vk(const FreeRow& r, int row) {
  if (r.data->b[FBB_VK] != 1) return 0;
  return vk_state(r.set, kind_of(r) == FBK_ME_KEY ? 1 : row);
}

// Setup row of the bus's crosspoint table: the ME's own (command ME) for
// buses without a bus id and DME utility buses, else the bus's.
int table_row(const BusFreeData_t* d, int command_me) {
  // Example: for key 33 (A) the row is that of the command ME, for key 40 it is setup row 7. DME
  // utility buses do have a setup row and a bus id, but their buttons still follow the ME's own
  // table.
  if (d->b[FBB_BUS_ID] == kNone || d->b[FBB_KIND] == FBK_DME_UTIL) return Pnlmain_ConvMeToBlockId(command_me);
  return d->b[FBB_SETUP_ROW] == kNone ? 0 : d->b[FBB_SETUP_ROW];
}

// Source pair of crosspoint 0..299 on a table, with the inhibit bit of
// the command ME's button.
int pair_of(int table, int crosspoint) {
  if (table < 0 || table >= kXptTables || crosspoint < 0 || crosspoint >= kXptEntries) return -1;
  // Crosspoints count from 0 here and from 1 in the setup call. A refused index gives -1, which
  // callers must test before they OR in the inhibit bits, since -1 with bits added stays negative.
  return pnlStup_GetXptAssign(table, crosspoint + 1);
}

LgDevEntry_t event_data(const LG_EV_MESSAGE* event) { return {event->block, event->type, event->number}; }

void aux_event(const LgDevEntry_t* ev, int pair, int flag, int bus_id, int near_far, int effect) {
  if (auto f = Xpt_Links().MacroEventCmdSetAuxXpt_AddMe) f(ev, pair, flag, bus_id, near_far, effect);
}

}  // namespace

// Gives the table that the buttons of a row select from, or -1 where there is none, which
// pair_of() in turn refuses. Block id 255 means that the ME has no row in the setup.
int FreeBusRow_XptTable(const BusFreeData_t* data, int command_me) {
  if (!data || command_me < 0 || command_me > 11) return -1;
  const int row = table_row(data, command_me);
  if (row < 0 || row == 255) return -1;
  const int table = pnlStup_GetXptTableAssign(row);
  // A stored table number beyond the 15 tables is refused.
  return table >= 0 && table < kXptTables ? table : -1;
}

// Handles a button on a free row in a fixed order: side flag, shift, held-button tracking, module
// inhibit, then crosspoint, source pair and execution. Earlier stages consume the press by
// returning, and later ones use the button and press kind as the held-button stage may have
// rewritten them. The final selection is left to me_xpt_bus_free_mode_exec, which re-entry keys
// use as well.
void devAct_pnu_x_me_xpt_bus_free_mode(int row, NODE_BODY* node, LG_EV_MESSAGE* event) {
  FreeRow r;
  int press = XptEv_PressKind(event);
  if (press == LG_PRESS_HOLD || !free_row(event, row, &r) || r.pad->b[kProtect[row]]) return;
  if (PnlL_inh2dis(r.me) == 1 || !bus_usable(r)) return;
  const BusFreeData_t& d = *r.data;
  const int kind = d.b[FBB_KIND];
  const int own_row = Pnlmain_ConvMeToBlockId(r.set);
  if (own_row < 0 || own_row == 255) return;
  // The shift mode comes from the ME's own table even when the bus selects from another one, so
  // the shift button behaves alike across the buses of a row.
  const int mode = SetupMasterEngBuf_GetXptShiftMode(pnlStup_GetXptTableAssign(own_row), r.set);
  int button = event->number & 0xFF;
  const int n = Xpt_MeRowButtonCount(r.set);
  const int block = event->block;

  // The side-flag button.
  if (kind != FBK_KEY_UTIL && button == n + 1) {
    // A push sends the command, but every press kind on this button ends here; otherwise its
    // release would go on as a crosspoint button.
    if (press == LG_PRESS_PUSH && d.b[FBB_SIDE_FLAG] != kNone && pnlStup_GetSidFlgBtnAsn(r.me))
      devAct_ME_XPT_SideFlagsCmdSend(r.me, r.main_sub, d.b[FBB_SIDE_FLAG]);
    return;
  }

  const int on = Xpt_RowShiftOn(node, block);
  // On a dual ME the line of the pair decides which half of the crosspoints is meant, and the
  // row's shift state is passed over.
  const int shifted = r.conv->dualMe ? DualMeAssignMeCheckLine(r.conv->line) : on;
  int lock = mode;
  if (mode != 0) {
    // Looks at both key rows whichever of the two was pressed: a key source bus (25..32) on either
    // one puts both into lock 1. Rows 2 and 3 are not affected by it.
    const bool key_source =
        row < 2 && ((r.pad->b[kPadFreeKey0] >= 25 && r.pad->b[kPadFreeKey0] <= 32) ||
                    (r.pad->b[kPadFreeKey0 + 1] >= 25 && r.pad->b[kPadFreeKey0 + 1] <= 32));
    if (vk_state(r.set, row) == 1 || IsShiftLock() || key_source) lock = 1;
  }
  if (d.b[FBB_SHIFT] == 1) {
    // With lock 1 or 2 button 119 is the shift key and goes no further; on a dual ME with lock 1
    // it is swallowed without effect. With lock 0 it falls through and selects a crosspoint like
    // the other buttons.
    if (button == kShiftButton && (lock == 1 || lock == 2)) {
      if (lock == 2 || !r.conv->dualMe) Xpt_ShiftButton(block, row, lock, press, on);
      return;
    }
  } else if (shifted) {
    return;
  }

  // The bus whose override lasts as long as the button is held, or kNone. Following the line to
  // the second program applies to keys 23 and 24 alone: their A and B become buses 2 and 6 when
  // main_sub is 1.
  int hold_bus = d.b[FBB_OVERRIDE] == 1 ? d.b[FBB_BUS] : kNone;
  const int vk = row_vk(r, row);
  if (r.main_sub == 1 && d.b[FBB_FOLLOW_LINE] == 1 && (hold_bus == 0 || hold_bus == 1)) hold_bus = hold_bus ? 6 : 2;

  if (d.b[FBB_KEEP_HELD] == 1) {
    int released = 0;
    // Gets the button and press kind by address and can replace them, so it has to run before the
    // crosspoint is worked out. A false result means nothing new is selected; if that is because
    // the button was let go, the override raised in me_xpt_bus_free_mode_exec is taken down here.
    if (!Xpt_HeldPress(r.set, kHeldRow[row], IsShiftLock(), &button, &press, &released)) {
      if (released && hold_bus != kNone && Pnlmain_GetPnl_BusOverRide(r.me, hold_bus) == 1)
        PnlBusOverRideOFF(r.main_sub, r.me, hold_bus);
      return;
    }
  } else if (press == LG_PRESS_RELEASE) {
    // Without held-button bookkeeping a release selects nothing again.
    return;
  }
  if (kind != FBK_KEY_UTIL && Inhibit_SetXptModuleStatus(r.conv->effMeBoth, r.set, button, shifted, press)) return;

  // Button 119 is crosspoint n when it is not a shift key, so the first page then holds n + 1
  // crosspoints and the second starts at n + 1; with a shift key the second page starts at n.
  // Example with n = 24: shifted button 5 gives 30 for lock 0 and 29 otherwise, and shifted 119
  // gives 49.
  int crosspoint;
  if (button == kShiftButton)
    crosspoint = shifted ? 2 * n + 1 : n;
  else
    crosspoint = shifted ? button + n + (lock == 0 ? 1 : 0) : button;
  // A key-bus utility row runs the utility of the button: it has no
  // crosspoint table.
  int pair = kind == FBK_KEY_UTIL ? 0 : pair_of(FreeBusRow_XptTable(r.data, r.set), crosspoint);
  // A crosspoint without a table or out of range ends here. The simultaneous check gets the bare
  // pair, so the inhibit bits must be added after it.
  if (pair < 0 || !devAct_XptSimulCheck(pair, vk)) return;
  pair |= Inhibit_GetXptModuleStatus(r.set, crosspoint);
  if (press == LG_PRESS_DOUBLECLICK) {
    devAct_XptDoubleClick(pair, vk);
    return;
  }
  me_xpt_bus_free_mode_exec(node, event, r.pad, row, crosspoint, pair, vk, hold_bus);
}

// Sends the selection according to the kind of the row's bus. The row is looked up again from the
// event, so the unnamed pad argument is not used. hold_bus is kNone when no override may be
// raised, as for a re-entry key.
void me_xpt_bus_free_mode_exec(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t*, int row, int crosspoint,
                               int pair, int vk, int hold_bus) {
  FreeRow r;
  if (!free_row(event, row, &r)) return;
  const BusFreeData_t& d = *r.data;
  const LgDevEntry_t ev = event_data(event);
  const int bus = d.b[FBB_BUS], bus_id = d.b[FBB_BUS_ID], m = r.main_sub;
  const XptLinks& l = Xpt_Links();
  switch (d.b[FBB_KIND]) {
    case FBK_ME: {
      if (bus == kNone) return;
      int sub_pair = kNoPair;
      // With main_sub 2 the line drives both programs, so the same crosspoint is also looked up in
      // the table of command ME me + 6. The two tables can hold different sources; where the
      // second has none, kNoPair goes out in its place.
      if (m == 2) {
        const int sub_row = Pnlmain_ConvMeToBlockId(r.me + 6);
        const int sub_table = sub_row < 0 || sub_row == 255 ? -1 : pnlStup_GetXptTableAssign(sub_row);
        const int p = pair_of(sub_table, crosspoint);
        if (p >= 0) sub_pair = p | Inhibit_GetXptModuleStatus(r.me + 6, crosspoint);
      }
      // The override is raised only if attach mode did not take the press and the bus is not
      // already on hold. It is both noted locally and sent out, with the ME, the bus and 1 for on
      // as the last three bytes; letting go of the button clears it again in the press handler.
      if (Xpt_AttachMode(pair, sub_pair, &ev, r.me, m, bus) != 1 && hold_bus != kNone &&
          Xpt_HoldValue(r.me, hold_bus) == 0) {
        Pnlmain_SetPnl_BusOverRide(r.me, hold_bus, 1);
        const uint8_t h[7] = {5, 0, 0xA1, 0xB7, uint8_t(r.me), uint8_t(hold_bus), 1};
        pnlMain_sendMessPID_ME_XptHold(m, hold_bus, h, 7, r.me);
      }
      if (l.MacroEventCmdSetMeXpt_MP2) l.MacroEventCmdSetMeXpt_MP2(&ev, r.me, bus, pair, sub_pair, vk, m);
      return;
    }
    case FBK_ME_KEY:
      Xpt_AttachMode(pair, kNoPair, &ev, r.me, m, bus);
      if (l.MacroEventCmdSetMeXpt) l.MacroEventCmdSetMeXpt(&ev, r.me, bus, pair, vk, m);
      return;
    case FBK_DME_UTIL:
      if (devAct_AuxDuallink_chk() && l.MacroEventCmdSetAuxXpt) l.MacroEventCmdSetAuxXpt(&ev, pair, vk, bus_id, 0);
      return;
    case FBK_AUX:
    case FBK_DME: {
      // The selection notice goes out before the enable check, so it is sent even for a bus that
      // then refuses the crosspoint.
      if (Get_pnlOp_AuxXptSelEnable(0)) pnlOpCmd_sendAuxModuleXptSel(0, crosspoint);
      if (!AuxXptEnableCheck(bus_id)) return;
      if (d.b[FBB_KIND] == FBK_AUX) {
        aux_event(&ev, pair, vk, bus_id, 0, r.set);
        return;
      }
      // Starts as the row's VK and may be changed by the link check, so the event must carry flag
      // and not vk.
      int flag = vk;
      DMELinkCheck_UserKey(bus_id, vk, &flag);
      aux_event(&ev, pair, flag, bus_id, pnu_x_get_dmexpt_near_far(bus_id), r.set);
      return;
    }
    case FBK_KEY_UTIL:
      // The utility takes its button from the event itself; crosspoint, pair and vk have no
      // meaning for this kind.
      if (l.pnu_x_KeyBusUtil_Push) l.pnu_x_KeyBusUtil_Push(node, event, r.set, r.me, row);
      return;
    default:
      return;
  }
}

// ---- delegation -------------------------------------------------------------------------------
namespace {

// Free row `row` takes the key of delegation code f.
void delegate(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int row, int f) {
  const int key = BusFree_Bton2DispNo(f, nullptr);
  const BusFreeData_t* d = GetBusFreeData(key);
  if (!d || !pad || !event || event->block >= LG_BLOCK_MAX) return;
  const LgBlockConvData& c = LgBlockConvDataTbl[event->block];
  const int set = c.effMe;
  if (c.me > 5 || set > 11) return;
  const int press = XptEv_PressKind(event);
  if (press == LG_PRESS_PUSH) {
    // Keys without a row-assignment event (the ME's own A, B and utility
    // buses) are delegated without one.
    const int code = BusFree_RowAsgnEventOfKey(key);
    if (code >= 0)
      if (auto f_ = Xpt_Links().MacroEventCmdSetXptRowAsgn) f_(set, row, code);
    FreeBus_MeAux_VK_StatusSet(set, row, 0);
  }
  pad->b[kPadFreeKey0 + row] = uint8_t(key);
  // Gets releases too, so the delegation button status can follow the key going down and up. Bus
  // ids 217..226 and 255 are beyond the range and are left out.
  if (d->b[FBB_BUS_ID] <= kFreeBusIdMax) Pnlmain_SetDelegBtnStatus(d->b[FBB_BUS_ID], press);
  Xpt_FlxPad_FreeMode_Row_Refresh(event->block, row, 255, -1);
  if (d->b[FBB_KIND] != FBK_ME_KEY) return;
  if (key <= 7) {
    pnu_x_devAct_MeXpt_SplitCheck(c.me, key, press);
    // The pad bytes are read after the split check, so the VK states of both key rows are set from
    // the keys the rows hold at that point.
    FreeBus_DelegVideoKeySet(set, pad->b[kPadFreeKey0], 0);
    FreeBus_DelegVideoKeySet(set, pad->b[kPadFreeKey0 + 1], 1);
  }
  devAct_keyer_auto_link(node, key);
  FreeBus_DelegVideoKeySet(set, key, row);
}

// Key-bus utility delegation: the row's key-bus utility bank follows its
// current selection first.
void delegate_util(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int row, int f) {
  if (!pad || !event || event->block >= LG_BLOCK_MAX) return;
  const int set = LgBlockConvDataTbl[event->block].effMe;
  const BusFreeData_t* now = row_data(pad, row);
  if (now && set <= 11) {
    // Must come before delegate(), which overwrites the key byte that the current bank is read
    // from. Setup rows 167..176 wrap to banks 0..9: 167 + 89 = 256 gives 0 and 176 + 89 = 265
    // gives 9.
    devAct_MeXptCmd_KeyBusUtil_SetBank(set, (now->b[FBB_SETUP_ROW] + 89) % 256, row);
    devAct_MeXptCmd_KeyBusUtil_SetModeOn(set, row);
  }
  delegate(node, event, pad, row, f);
}

// Re-entry code f of free row `row` (source f - 78 - 12 x row).
void reentry(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int row, int f) {
  FreeRow r;
  if (!free_row(event, row, &r) || r.pad != pad || r.pad->b[kProtect[row]] || !bus_usable(r)) return;
  // Each row has twelve re-entry codes, 78..89 for row 0 up to 114..125 for row 3. Example: code
  // 95 on row 1 gives source 5. A code of another row falls outside 0..11 and is dropped.
  const int source = f - 78 - 12 * row;
  const XptReentry_t* t = Pnlmain_GetXpt_FlxPad_Reentry_Tbl(source);
  if (source < 0 || source > 11 || t->source != source) return;
  const int own_row = Pnlmain_ConvMeToBlockId(r.set);
  // Re-entry selects from the ME's own table, not from the table of the delegated bus as a button
  // press does.
  const int table = own_row < 0 || own_row == 255 ? -1 : pnlStup_GetXptTableAssign(own_row);
  int pair = pair_of(table, t->crosspoint);
  const int vk = row_vk(r, row);
  if (pair < 0 || !devAct_XptSimulCheck(pair, vk)) return;
  pair |= Inhibit_GetXptModuleStatus(r.set, t->crosspoint);
  me_xpt_bus_free_mode_exec(node, event, pad, row, t->crosspoint, pair, vk, kNone);
}

// Free row of a hold (143, 127, 144, 145), key (159..162) or AUX mix
// (155..158) code.
int code_row(int f) {
  switch (f) {
    case 143: case 159: case 155: return 0;
    case 127: case 160: case 156: return 1;
    case 144: case 161: case 157: return 2;
    case 145: case 162: case 158: return 3;
    default: return -1;
  }
}

// The ME-bus hold key of a free bus of kind 0..2 (the hold keys of the
// crosspoint pad, with their code).
struct MeHold {
  uint8_t key;
  XptFlxPadAct_t hold;
  uint16_t code;
};
const MeHold kMeHold[] = {
    {33, devAct_Xpt_FlxPad_Me_Xpt_Hold_A, 63},           {34, devAct_Xpt_FlxPad_Me_Xpt_Hold_B, 64},
    {35, devAct_Xpt_FlxPad_Me_Xpt_Hold_Utility2, 74},    {36, devAct_Xpt_FlxPad_Me_Xpt_Hold_Utility3, 138},
    {23, devAct_Xpt_FlxPad_Me_Xpt_Hold, 144},            {24, devAct_Xpt_FlxPad_Me_Xpt_Hold, 145},
    {8, devAct_Xpt_FlxPad_Me_Xpt_Hold_Utility1, 73},     {9, devAct_Xpt_FlxPad_Me_Xpt_Hold_Utility2, 74},
    {10, devAct_Xpt_FlxPad_Me_Xpt_Hold_DME_External, 75}, {11, devAct_Xpt_FlxPad_Me_Xpt_Hold_DME_Utility1, 76},
    {12, devAct_Xpt_FlxPad_Me_Xpt_Hold_DME_Utility2, 77},
};
constexpr XptFlxPadAct_t kKeyHold[8] = {
    devAct_Xpt_FlxPad_Me_Xpt_Hold_Key1, devAct_Xpt_FlxPad_Me_Xpt_Hold_Key2, devAct_Xpt_FlxPad_Me_Xpt_Hold_Key3,
    devAct_Xpt_FlxPad_Me_Xpt_Hold_Key4, devAct_Xpt_FlxPad_Me_Xpt_Hold_Key5, devAct_Xpt_FlxPad_Me_Xpt_Hold_Key6,
    devAct_Xpt_FlxPad_Me_Xpt_Hold_Key7, devAct_Xpt_FlxPad_Me_Xpt_Hold_Key8};

}  // namespace

void devAct_Xpt_FlxPad_FreeBus_Deleg(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int row, int f) {
  if (row >= 0 && row <= 3) delegate(node, event, pad, row, f);
}
void devAct_Xpt_FlxPad_FreeBusUtil_Deleg(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int row, int f) {
  if (row >= 0 && row <= 3) delegate_util(node, event, pad, row, f);
}
void devAct_Xpt_FlxPad_FreeBus_Xpt_Reentry(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int row,
                                           int f) {
  if (row >= 0 && row <= 3) reentry(node, event, pad, row, f);
}

// Gives the hold record to show for a row's bus, or null when the bus is inhibited or of a kind
// without such a record. AUX buses are filed under their catalogue bank, the others under the ME
// number.
const uint8_t* me_xpt_BusFreeMode_XptHold_status(const LgBlockConvData* conv, const BusFreeData_t* data,
                                                 int clear_override) {
  if (!conv || !data || conv->me > 5) return nullptr;
  const int me = conv->me;
  int bank = me, bus = data->b[FBB_BUS];
  switch (data->b[FBB_KIND]) {
    case FBK_AUX:
      bank = data->b[FBB_BANK];
      break;
    case FBK_ME:
      if (bus != kNone && !get_mp2inhbt(me, bus)) return nullptr;
      [[fallthrough]];
    case FBK_ME_KEY:
    case FBK_DME_UTIL:
      if (PnlL_inh2dis(me) == 1) return nullptr;
      // A line driving the second program holds that program's A/B bus.
      if (conv->mainSub == 1 && data->b[FBB_FOLLOW_LINE] == 1 && (bus == 0 || bus == 1)) bus = bus ? 6 : 2;
      // A lookup with clear_override set also changes state: it drops the bus override of the ME.
      // The bound keeps bus codes above 23 away from the override store.
      if (clear_override && bus <= 23) Pnlmain_SetPnl_BusOverRide(me, bus, 0);
      break;
    default:
      return nullptr;
  }
  return Xpt_HoldRecord(bank, bus);
}

const uint8_t* me_xpt_BusFreeMode_DmeXptHold_status(const BusFreeData_t* data) {
  if (!data || data->b[FBB_KIND] != FBK_DME || !AuxXptEnableCheck(data->b[FBB_BUS_ID])) return nullptr;
  const int bank = data->b[FBB_BANK];
  if (bank != 3 && bank != 4) return nullptr;
  // Host slots 3 and 4 are DME units 0 and 1 in the hold records, with four channels each.
  return Xpt_DmeHoldRecord(bank - 3, data->b[FBB_BUS] & 3);
}

void devAct_Xpt_FlxPad_FreeBus_Xpt_Hold(NODE_BODY* node, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int f) {
  FreeRow r;
  const int row = code_row(f);
  if (row < 0 || !free_row(event, row, &r) || r.pad != pad || PnlL_inh2dis(r.me) == 1) return;
  const BusFreeData_t& d = *r.data;
  const int key = d.b[FBB_KEY];
  const int bank = d.b[FBB_BANK], bus = d.b[FBB_BUS];
  switch (d.b[FBB_KIND]) {
    case FBK_AUX: {
      // A toggle: the last byte is the opposite of the hold value now known, so pressing twice
      // returns to the start once the first change has been reported back.
      const uint8_t h[7] = {5, 0, 0xA1, 0xB7, uint8_t(bank), uint8_t(bus), uint8_t(Xpt_HoldValue(bank, bus) ? 0 : 1)};
      Xpt_Send().sendDual(1, 10, h, 7);
      return;
    }
    case FBK_DME: {
      // The DME unit of host slot 3 or 4, channel 0..3 of that unit.
      if (!AuxXptEnableCheck(d.b[FBB_BUS_ID]) || (bank != 3 && bank != 4)) return;
      // The channel is sent as a single bit: channel 2 gives 1 << 2 = 4. The last byte toggles the
      // hold as for an AUX bus.
      const uint8_t h[6] = {5, uint8_t(1 << (bus & 3)), 0x92, 0x90, 0x00,
                            uint8_t(Xpt_DmeHoldValue(bank - 3, bus & 3) ? 0 : 1)};
      Xpt_Send().sendDual(bank, 8, h, 6);
      return;
    }
    case FBK_ME_KEY:
      // Fill keys 0..7 and source keys 25..32 of one keyer share a hold action: key 2 and key 27
      // both use entry 2.
      kKeyHold[key <= 7 ? key : key - 25](node, event, pad, 0, 0, r.set);
      return;
    case FBK_ME:
      if (!bus_usable(r)) return;
      [[fallthrough]];
    case FBK_DME_UTIL:
      for (const MeHold& h : kMeHold)
        if (h.key == key) h.hold(node, event, pad, 0, h.code, r.set);
      return;
    default:
      return;
  }
}

// Switches a row between video and key signal, for buses that offer the choice and while the key
// rows are in free mode. A key bus toggles on each push; DME and AUX buses give the key signal
// while the button is down.
void devAct_Xpt_FlxPad_FreeBus_Key(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int f) {
  FreeRow r;
  const int row = code_row(f);
  if (row < 0 || !free_row(event, row, &r) || r.pad != pad || r.data->b[FBB_VK] != 1) return;
  if (!pnlStup_KeyRowMode_FreeMode_CHK(r.set)) return;
  const int press = XptEv_PressKind(event);
  switch (r.data->b[FBB_KIND]) {
    case FBK_ME_KEY:
      if (press == LG_PRESS_PUSH) FreeBus_MeAux_VK_StatusSet(r.set, row, vk_state(r.set, row) ? 0 : 1);
      return;
    case FBK_DME:
      if (press == LG_PRESS_PUSH || press == LG_PRESS_RELEASE)
        FreeBus_MeAux_VK_StatusSet(r.set, row, press == LG_PRESS_PUSH ? 1 : 0);
      return;
    default:
      if (press == LG_PRESS_PUSH) {
        FreeBus_MeAux_VK_StatusSet(r.set, row, 1);
      } else if (press == LG_PRESS_RELEASE) {
        FreeBus_MeAux_VK_StatusSet(r.set, row, 0);
        // Letting go also ends the shift of the row, which the DME case leaves alone.
        devAct_Xpt_Me_Shifh_off(event->block, row);
      }
      return;
  }
}

void devAct_Xpt_FlxPad_FreeBus_Aux_Mix(NODE_BODY*, LG_EV_MESSAGE* event, InitStsXpt_t* pad, int f) {
  FreeRow r;
  const int row = code_row(f);
  if (row < 0 || !free_row(event, row, &r) || r.pad != pad || r.data->b[FBB_KIND] != FBK_AUX) return;
  const int bus_id = r.data->b[FBB_BUS_ID];
  if (!AuxMixBusCheck(bus_id)) return;
  const XptLinks& l = Xpt_Links();
  // Without a linked status getter the bus counts as not mixed, so the request sent is to switch
  // the mix on.
  const int mixed = l.AuxMixStatusGet ? l.AuxMixStatusGet(bus_id) : 0;
  if (l.MacroEventCmdSetAuxMix) l.MacroEventCmdSetAuxMix(event, bus_id, mixed ? 0 : 1);
}

// ---- binding --------------------------------------------------------------------------------------
namespace {
// A bound action gets the code but no row number, so the row is fixed here as a template argument.
template <int Row>
void deleg_row(NODE_BODY* n, LG_EV_MESSAGE* e, InitStsXpt_t* p, int f) {
  devAct_Xpt_FlxPad_FreeBus_Deleg(n, e, p, Row, f);
}
template <int Row>
void util_deleg_row(NODE_BODY* n, LG_EV_MESSAGE* e, InitStsXpt_t* p, int f) {
  devAct_Xpt_FlxPad_FreeBusUtil_Deleg(n, e, p, Row, f);
}
template <int Row>
void reentry_row(NODE_BODY* n, LG_EV_MESSAGE* e, InitStsXpt_t* p, int f) {
  devAct_Xpt_FlxPad_FreeBus_Xpt_Reentry(n, e, p, Row, f);
}
}  // namespace

void XptFreeBus_Bind() {
  static constexpr XptFlxPadFreeAct_t kDeleg[4] = {deleg_row<0>, deleg_row<1>, deleg_row<2>, deleg_row<3>};
  static constexpr XptFlxPadFreeAct_t kUtil[4] = {util_deleg_row<0>, util_deleg_row<1>, util_deleg_row<2>,
                                                  util_deleg_row<3>};
  static constexpr XptFlxPadFreeAct_t kReentry[4] = {reentry_row<0>, reentry_row<1>, reentry_row<2>,
                                                     reentry_row<3>};
  // Free buses count from 1 and rows from 0, so bus k gets the action of row k - 1. Hold, key and
  // AUX mix use one function for the four buses, because code_row() finds their row from the code.
  for (int k = 1; k <= 4; ++k) {
    XptFlxPad_BindFree(XFG_DELEG, k, kDeleg[k - 1], nullptr);
    XptFlxPad_BindFree(XFG_UTIL_DELEG, k, kUtil[k - 1], nullptr);
    XptFlxPad_BindFree(XFG_REENTRY, k, kReentry[k - 1], nullptr);
    XptFlxPad_BindFree(XFG_XPT_HOLD, k, devAct_Xpt_FlxPad_FreeBus_Xpt_Hold, nullptr);
    XptFlxPad_BindFree(XFG_KEY, k, devAct_Xpt_FlxPad_FreeBus_Key, nullptr);
    XptFlxPad_BindFree(XFG_AUX_MIX, k, devAct_Xpt_FlxPad_FreeBus_Aux_Mix, nullptr);
  }
}
