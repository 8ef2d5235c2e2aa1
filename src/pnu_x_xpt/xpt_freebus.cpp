// Free bus mode of the ME crosspoint rows.
#include "pnu_x_xpt/xpt_freebus.h"

#include <array>

#include "lgblock/lgblock.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_image.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_shift.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"

namespace {

constexpr uint8_t kNone = 255;
constexpr int kPadFreeKey0 = 17;  // pad state byte of free row 0

// ---- the bus catalogue -------------------------------------------------------------------
// {kind, bank, bus, side-flag selector, shift, follow line, keep held,
// override, setup row, bus id, VK}.
struct FreeBusSpec {
  uint8_t kind, bank, bus, side, shift, follow, held, over, setup, bus_id, vk;
};

constexpr FreeBusSpec me_bus(int bus, int side, int held_over, int follow) {
  return {FBK_ME, 0, uint8_t(bus), uint8_t(side), 1, uint8_t(follow), uint8_t(held_over), uint8_t(held_over),
          kNone, kNone, 0};
}
constexpr FreeBusSpec key_bus(int bus, int vk) {
  return {FBK_ME_KEY, 0, uint8_t(bus), kNone, 1, 0, 0, 0, kNone, kNone, uint8_t(vk)};
}
constexpr FreeBusSpec aux_bus(int bank, int bus, int setup, int bus_id, int vk) {
  return {FBK_AUX, uint8_t(bank), uint8_t(bus), kNone, 1, 0, 0, 0, uint8_t(setup), uint8_t(bus_id), uint8_t(vk)};
}

// Key fill and key source buses of keys 1..8 (switcher bus codes).
constexpr uint8_t kKeyFill[8] = {7, 13, 9, 11, 16, 22, 18, 20};
constexpr uint8_t kKeySource[8] = {8, 14, 10, 12, 17, 23, 19, 21};
// Colour correctors: setup rows and bus ids.
constexpr uint8_t kCcrSetup[4] = {108, 109, 148, 149};
constexpr uint8_t kCcrBusId[4] = {121, 122, 194, 195};

constexpr FreeBusSpec spec_of(int key) {
  if (key < 8) return key_bus(kKeyFill[key], 0);
  if (key == 8) return me_bus(15, kNone, 1, 0);  // utility 1
  if (key == 9) return me_bus(2, kNone, 1, 0);   // utility 2
  if (key == 10) return me_bus(5, kNone, 0, 0);  // DME external
  if (key <= 12)
    return {FBK_DME_UTIL, 128, uint8_t(key - 11), kNone, 1, 0, 0, 0, uint8_t(95 + key), uint8_t(108 + key), 0};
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
    const int n = video ? key - 88 : key - 96;
    const int slot = n < 4 ? 3 : 4;
    return {FBK_DME, uint8_t(slot), uint8_t(n % 4), kNone, 1, 0, 0, 0, uint8_t(78 + n),
            uint8_t(75 + 2 * n + (video ? 0 : 1)), uint8_t(video ? 0 : 1)};
  }
  return aux_bus(96, key - 104, kCcrSetup[key - 104], kCcrBusId[key - 104], 0);
}

constexpr std::array<BusFreeData_t, kFreeBusKeys> make_data() {
  std::array<BusFreeData_t, kFreeBusKeys> t{};
  for (int key = 0; key < kFreeBusKeys; ++key) {
    const FreeBusSpec s = spec_of(key);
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
      int i = 0;
      for (XptFreeGroup g : {XFG_DELEG, XFG_UTIL_DELEG}) {
        for (int r = 0; r < kXptFreeFuncRows; ++r) {
          const XptFlxPadFreeFunc_t* f = Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(r);
          if (f->code == kPadEnd) break;
          if (f->group != g || f->bus != bus || i >= 100 || n >= kFreeBusConvRows) continue;
          rows[n++] = {f->code, kConvKeyOrder[size_t(i++)], uint8_t(f->code >= 16 && f->code <= 61 ? 1 : 0)};
        }
      }
    }
    for (; n < kFreeBusConvRows; ++n) rows[n] = {kPadEmpty, kFreeBusNone, 0};
  }
};
const ConvTable& BusFree_ConvTbl() {
  static const ConvTable t;
  return t;
}

// Row-assignment events {key, event code}: key 23 is 0, 24 is 1, keys
// 0..12 are 2..14, 37..107 are 15..85, 13..22 are 86..95.
constexpr std::array<int8_t, kFreeBusKeys> make_event_of_key() {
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

// Bus ids of the key-source buses, by delegation code 25..32 and ME 0..5.
constexpr uint8_t FlxPad_Deleg2BusID_Tbl[8][6] = {
    {100, 129, 137, 108, 177, 198}, {102, 131, 139, 110, 179, 200}, {104, 133, 141, 112, 181, 202},
    {106, 135, 143, 114, 183, 204}, {145, 153, 161, 169, 185, 206}, {147, 155, 163, 171, 187, 208},
    {149, 157, 165, 173, 189, 210}, {151, 159, 167, 175, 191, 212},
};

}  // namespace

// ---- catalogue lookups ----------------------------------------------------------------------
const BusFreeData_t* GetBusFreeData(int key) {
  if (key < 0 || key >= kFreeBusKeys) return nullptr;
  return &BusFree_DataTbl[size_t(key)];
}

const BusFreeConv_t* BusFree_ConvRow(int index) {
  if (index < 0 || index >= kFreeBusConvRows) return nullptr;
  return &BusFree_ConvTbl().rows[index];
}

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

int BusFree_KeyOfRowAsgnEvent(int code) {
  if (code < 0 || code >= kFreeBusRowAsgnCodes) return -1;
  for (int key = 0; key < kFreeBusKeys; ++key)
    if (Macro_XptRowAsgnEnevtTbl[size_t(key)] == code) return key;
  return -1;
}

int FlxPad_Deleg2BusID(int me, int code, int* bus_id) {
  if (me >= 6 && me <= 11) me -= 6;
  if (me < 0 || me > 5 || code < 25 || code > 32 || !bus_id) return 0;
  *bus_id = FlxPad_Deleg2BusID_Tbl[code - 25][me];
  return 1;
}

namespace {
// Current source pair and key flag of a bus id (tallies' lookup).
int bus_id_source(int bus_id, int* key_flag) {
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

void FreeBus_DelegVideoKeySet(int set, int code, int row) {
  int key = 0;
  int bus_id = -1;
  if (FlxPad_Deleg2BusID(set, code, &bus_id)) bus_id_source(bus_id, &key);
  FreeBus_MeAux_VK_StatusSet(set, row, key);
}

void MacroCmdGen_XptRowAsgn(int set, int row, int code) {
  // Replayed from macro data: check every index.
  if (set < 0 || set >= kXptCmdMes || row < 0 || row > 3) return;
  const int key = BusFree_KeyOfRowAsgnEvent(code);
  if (key < 0) return;
  InitStsXpt_t* pad = InitStatus_GetXpt2(set, "MacroCmdGen_XptRowAsgn");
  if (pad) pad->b[kPadFreeKey0 + row] = uint8_t(key);
}

void Xpt_FlxPad_FreeMode_Row_Refresh(int block, int row, int kind_filter, int bus_filter) {
  if (block < 0 || block >= LG_BLOCK_MAX || row < 0 || row > 3) return;
  const LgBlockConvData& c = LgBlockConvDataTbl[block];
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
      if (bus_filter != -1 && bus_filter != bus) return;
      pair = Xpt_BusSource(me, bus);
      break;
    }
    default:
      bus_id = d->b[FBB_BUS_ID];
      if (kind != FBK_DME_UTIL && bus_filter != -1 && bus_filter != bus_id) return;
      pair = bus_id_source(bus_id, nullptr);
      break;
  }
  xpt_shift_lock_check_node(row, block, me, set, pair, bus_id);
}
