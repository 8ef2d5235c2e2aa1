/*
 * Turns switcher status and panel setup into the selected pair, tally and key bit of a bus and
 * into the level and colour of a button lamp. For an AUX-type bus, bus_ref finds the status entry
 * and tally query of a bus id, pnu_x_xpt_DecodeEntry splits the entry, and pair_id_to_aux_xpt maps
 * the pair back to a button. For a lamp, the caller brings the button's pair and the selected
 * pair, and devTlyMacrolightingLed_pnu_x weighs bus state, macro state, selection and source
 * colour. Calls into other panel parts go through link tables, partly filled by XptModel_Link, and
 * an unset link gives a default result.
 */
#include "pnu_x_xpt_tly/xpt_model.h"

#include <cstring>

#include "cmd_ctrl/zvkxcmd.h"
#include "common/utl.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_merow.h"
#include "setup/setup_access.h"
#include "setup/setup_me.h"
#include "setup/setup_xptasgn.h"

// Indexed by key number minus one. The numbers do not rise with the key (key 2 is on 13, key 3 on
// 9), so they are looked up and not calculated; each key's source bus is its fill bus plus one.
const uint8_t kMeKeyFillBus[8] = {7, 13, 9, 11, 16, 22, 18, 20};
const uint8_t kMeKeySourceBus[8] = {8, 14, 10, 12, 17, 23, 19, 21};

namespace {

const XptTlyLinks& L() { return XptTly_Links(); }

constexpr uint8_t kSetBlocks[kXptTlySets] = {99, 102, 105, 108, 111, 114, 124, 127, 130, 133, 136, 139, 142, 143};
constexpr uint16_t kNoPair = 0xFFFF;
constexpr uint16_t kInhibitBit = 0x8000;

// Besides 0, this rejects kNoPair and any pair that still carries the inhibit bit, since both lie
// far above 300.
bool valid_pair(int pair) { return pair >= 1 && pair <= 300; }

// ---- bus entries of the AUX-type buses --------------------------------------------------------
// Which entry a bus id reads, and the system tally query of its bus.
struct BusRef {
  // Stays null when the image has no such element. pnu_x_xpt_DecodeEntry reads that as pair 0, off
  // air.
  const uint8_t* entry = nullptr;  // the two data bytes, or null
  SysTallyQuery_t query{};
  bool dme = false;
};

// The data bytes of a VUR2 bus entry: the last two bytes of its element.
const uint8_t* vur2_bus(std::initializer_list<uint8_t> path, int index) {
  // Room for four path bytes; a longer path would write past the array.
  uint8_t p[4] = {};
  int n = 0;
  for (uint8_t b : path) p[n++] = b;
  size_t size = 0;
  const uint8_t* e = tlyImg_Vur2Element(p, n, index, &size);
  // Counting back from the end finds the data bytes whatever the length of the path in front of
  // them.
  return e && size >= 4 ? e + size - 2 : nullptr;
}

// DME channel 0..7 of a DME bus id, its SDP slot and channel there.
bool dme_bus(int bus_id, bool* key, int* channel, int* slot, int* slot_channel) {
  // The unit picks the slot, 3 for unit 0 and 4 for unit 1. The slot and its channel are written
  // only when the id is a DME bus.
  int unit = 0, in_unit = 0;
  if (Utility_GetTargetCh_DmeVideo(bus_id, &unit, channel, &in_unit)) {
    *key = false;
  } else if (Utility_GetTargetCh_DmeKey(bus_id, &unit, channel, &in_unit)) {
    *key = true;
  } else {
    return false;
  }
  *slot = 3 + unit;
  *slot_channel = in_unit;
  return true;
}

// Finds the bus kind in this order: ME, preview, monitor, frame
// memory, DME video, DME key, DME utility, colour corrector, AUX.
bool bus_ref(int bus_id, int back, BusRef* r) {
  // True means that the id is known, not that its data is there: r->entry can still be null, so a
  // caller has to test it or decode it as null.
  int bank = 0, bus = 0;
  if (Utility_GetBankBusRov3_MeXpt(bus_id, &bank, &bus)) {
    r->entry = tlyImg_MeBusEntry(bank, bus);
    G_systally_bus_info(0, bank, bus, &r->query);
    return true;
  }
  if (bus_id == 0) {
    r->entry = vur2_bus({0x3F, 0x80}, 0);
    G_systally_bus_info(0, 129, 0, &r->query);
    return true;
  }
  if (Utility_GetBankBusRov3_Monitor(bus_id, &bank, &bus)) {
    r->entry = vur2_bus({0x31}, bus);
    G_systally_bus_info(0, bank, bus, &r->query);
    return true;
  }
  if (Utility_GetBankBusRov3_Fm(bus_id, &bank, &bus)) {
    r->entry = vur2_bus({static_cast<uint8_t>(0x14 + bus), 0x80, 0x11}, 0);
    G_systally_bus_info(0, bank, bus, &r->query);
    return true;
  }
  bool key = false;
  int channel = 0, slot = 0, slot_channel = 0;
  if (dme_bus(bus_id, &key, &channel, &slot, &slot_channel)) {
    // Sub-commands: 0 front video, 1 back video, 2 front key, 3 back key;
    // the system tally kinds: 3 front video, 1 back video, 2 front key, 0 back key.
    const int sub = (key ? 2 : 0) + (back ? 1 : 0);
    static constexpr int kTallyKind[4] = {3, 1, 2, 0};
    // The status entry is addressed by slot and channel within the unit, the tally query by the
    // overall channel, so the two numbers must not be swapped.
    r->entry = tlyImg_QdeXptEntry(slot, slot_channel, sub);
    G_systally_dmeid_info(channel, kTallyKind[sub], &r->query);
    r->dme = true;
    return true;
  }
  if (Utility_GetBankBusRov3_DmeUtil(bus_id, &bank, &bus)) {
    r->entry = vur2_bus({0x28, static_cast<uint8_t>(0x90 + bus)}, 0);
    G_systally_bus_info(0, bank, bus, &r->query);
    return true;
  }
  if (Utility_GetBankBusRov3_Ccr(bus_id, false, &bank, &bus)) {
    // The entry is chosen by bus id: 122 and 195 read path byte 0x81, other accepted ids 0x80. The
    // bank and bus found above serve only the tally query.
    r->entry = vur2_bus({0x29, static_cast<uint8_t>(0x80 + (bus_id == 122 || bus_id == 195 ? 1 : 0))}, 0);
    G_systally_bus_info(0, bank, bus, &r->query);
    return true;
  }
  if (Utility_GetBankBusRov3_Aux(bus_id, &bank, &bus)) {
    r->entry = vur2_bus({0x30}, bus);  // the image holds AUX 1..48
    G_systally_bus_info(0, bank, bus, &r->query);
    return true;
  }
  return false;
}

int aux_enable(int bus_id) {
  // The link decides alone when it is set; the plain range 0 to 215 applies only without it.
  if (L().AuxXptEnableCheck) return L().AuxXptEnableCheck(bus_id);
  return bus_id >= 0 && bus_id <= 215 ? 1 : 0;
}

// The row of a key-source bus id, null for any other bus.
const BusIdMeAsgn* key_source_row(int id) {
  for (const BusIdMeAsgn& r : bus_id_me_asgn_tbl)
    if (r.bus_id == id) return &r;
  return nullptr;
}

void write_led(LgDevLedStatus_t* led, int level, int colour) { lgDev_pnu_x_tra_led(led, level, colour); }

}  // namespace

// ---- sets and blocks ------------------------------------------------------------------------------
int pnu_x_xpt_SetToBlock(int set) { return set >= 0 && set < kXptTlySets ? kSetBlocks[set] : 255; }

int pnu_x_xpt_SetupMe(const LgBlockConvData* conv) {
  if (!conv) return 255;
  return pnlStup_GetMp2Assign(conv) ? conv->effMe : conv->me;
}

bool pnu_x_xpt_MeEnabled(int me) { return tlyStup_Byte(0x9011, static_cast<size_t>(me), 0) != 2; }

XptBusEntry pnu_x_xpt_DecodeEntry(const uint8_t* b) {
  // A missing entry gives pair 0 and not kNoPair; valid_pair rejects both.
  if (!b) return {false, false, 0};
  // The low six bits of the pair sit above the two flags, the high eight in the second byte. Bytes
  // 0x13 and 0x01 give both flags set and pair 4 + 64 = 68.
  return {(b[0] & 1) != 0, (b[0] & 2) != 0, static_cast<uint16_t>((b[0] >> 2) | (b[1] << 6))};
}

int pnu_x_xpt_RowShiftMode(int table, int command_me, bool ab_row, bool utility_row) {
  const int mode = SetupMasterEngBuf_GetXptShiftMode(table, command_me);
  // Only mode 2 depends on the panel's state; the other modes pass through unchanged.
  if (mode != 2) return mode;
  if (ab_row && L().IsShiftLock && L().IsShiftLock()) return 1;
  if (utility_row && tlyStup_Byte(0x902A, 0) == 0) return 1;
  return mode;
}

// ---- button lamp ----------------------------------------------------------------------------------
bool conv_pair_no_to_primary(int pair, int half, int* prim, uint16_t* code) {
  int kind = 0;
  uint16_t c = 0;
  // The pair is checked before the image is asked. On failure neither output is written, so
  // callers must not read them.
  if (!valid_pair(pair) || !tlyImg_PairInfo(pair, half, &kind, &c) || kind > 2) return false;
  // Each kind has its own run of 294 numbers: primitive 10 of kind 1 becomes 304, and the highest,
  // 293 of kind 2, becomes 881. A primitive above 293 would run into the next kind.
  const int p = SspPrimToPnlPrimNo(c);
  if (p > 293) return false;
  *prim = p + kind * kPrimNoCount;
  *code = c;
  return true;
}

void pnu_x_GetXptSourceColor(int setup_me, uint16_t pair, int half, int show_colour, int* level, int* colour) {
  *level = tlyStup_GlowLevel();
  *colour = PMP_COL_WHITE;
  // This test must come before the inhibit test, because 0xFFFF has bit 15 set too and an empty
  // button would otherwise go dark. Glow and white are already stored, so each early return keeps
  // that lamp.
  if (pair == kNoPair) return;
  if (pair & kInhibitBit) {
    if (!Setup_IsXptInhibitGlowOff()) *level = 0;
    return;
  }
  int prim = 0;
  uint16_t code = 0;
  if (!conv_pair_no_to_primary(pair, half, &prim, &code)) return;
  if (tlyStup_Byte(0x908F, static_cast<size_t>(setup_me), 0) == 0) return;
  // With the key bus colour setup off, only a caller that sets show_colour gets source colours;
  // the button lamp sets it for A and B rows.
  if (!Setup_IsXptKeyBusColor() && !show_colour) return;
  // A switcher colour beyond the eight user colours would be no LED colour.
  const int c = tlyImg_PrimColor(prim);
  *colour = c <= 7 ? PMP_COL_USER1 + c : PMP_COL_WHITE;
}

void devTlyMacrolightingLed_pnu_x(const XptLampArgs& a, LgDevLedStatus_t* led) {
  if (!led) return;
  const int glow = tlyStup_GlowLevel();
  if (a.me >= 0 && a.me < 6) {
    // An unset link gives 255, which matches no bus below, so the lamp then goes on to macro state
    // and selection.
    const int bus = L().MeXptMacroBusToSspBus ? L().MeXptMacroBusToSspBus(a.macro_bus) : 255;
    // Bus 15 lies inside the key bus range but is a utility bus, so it is tested together with bus
    // 2 instead. A bus caught by the test below shows glow white whatever is selected on it.
    const bool key_bus = bus >= 7 && bus <= 23 && bus != 15;
    if (((bus == 2 || bus == 15) && !get_mp2inhbt(a.me, bus)) ||
        (key_bus && !Inhibit_MeXptKeyBus(0, a.main_sub == 1 ? a.me + kMp2MeOffset : a.me, bus)))
      return write_led(led, glow, PMP_COL_WHITE);
  }
  // Macro run status: 0 none.
  int status = 0;
  if (a.me == 6) {
    const int s = devTlyAuxXptLedBtnStatus(a.btn_pair, &led->addr, a.attach_mode, a.dme_row, a.list_head, a.key_half, 0);
    // A negative result means no attached register and leaves status 0, so selection and source
    // colour decide the lamp.
    if (s >= 0) status = s;
  } else if (const LgDevEntry_t* dev = devTly_LgDevOf(&led->addr)) {
    // In attach mode 0 no macro is looked up and the status stays 0.
    if (a.attach_mode == 128) {
      uint32_t word = 0;
      // The first four bytes of the device record serve as the lookup word; memcpy reads them
      // without any demand on alignment.
      memcpy(&word, dev, sizeof word);
      const int fast = L().MacroAttach_GetFastIndex ? L().MacroAttach_GetFastIndex(word, 0xFFFF) : 0xFFFF;
      // 0xFFFF here and 255 below both mean that nothing is attached, and either one keeps the run
      // status from being asked.
      if (fast != 0xFFFF) {
        const int mode = L().MacroAttachMeXptButtonMacroModeGet
                             ? L().MacroAttachMeXptButtonMacroModeGet(a.btn_pair, a.partner_pair, word, a.me,
                                                                     a.main_sub, a.key_half, a.attach_mode,
                                                                     a.macro_bus, fast, a.list_head)
                             : 255;
        if (mode != 255 && L().MacroEventRunSts) status = L().MacroEventRunSts(mode, a.attach_mode);
      }
    }
  }
  // The whole pair: a module-inhibited button (bit 15) never equals the selected pair.
  const bool selected = a.btn_pair != kNoPair && a.btn_pair == a.sel_pair;
  switch (status) {
    case 0:
    case 255:
      if (selected) return write_led(led, PMP_LAMP_ON_HIGH, a.sel_colour);
      {
        int level = 0, colour = 0;
        pnu_x_GetXptSourceColor(a.setup_me, a.btn_pair, a.key_half, a.bkgd_row, &level, &colour);
        return write_led(led, level, colour);
      }
    // Statuses 1 and 2 cover the selection: even the selected button blinks green or amber.
    case 1: return write_led(led, PMP_LAMP_BLINK, PMP_COL_GREEN);
    case 2: return write_led(led, PMP_LAMP_BLINK, PMP_COL_AMBER);
    // Red shows only on the selected button of a bus whose selection colour is red; otherwise
    // status 3 looks like status 2.
    case 3:
      return write_led(led, PMP_LAMP_BLINK, selected && a.sel_colour == PMP_COL_RED ? PMP_COL_RED : PMP_COL_AMBER);
    case 4: return write_led(led, PMP_LAMP_ON_HIGH, selected ? a.sel_colour : PMP_COL_GREEN);
    case 254: return write_led(led, glow, PMP_COL_WHITE);
    default: return;  // the lamp keeps its state
  }
}

// Searches only the page it is given, so a caller that wants to know which page holds a pair has
// to ask for each page. The result is that same page number or 255.
int pnu_x_devTly_ME_XPT_ShiftCheck(int me, int command_me, int pair, int page) {
  const int count = Xpt_RowButtonCount(me);
  for (int i = 0; i < count; ++i) {
    const int p = L().xpt_to_pair_id ? L().xpt_to_pair_id(i, me, command_me, page) : kNoPair;
    if (p == pair) return page;
  }
  return 255;
}

namespace {
// The utility bus of a slot as the crosspoint control's shift lock asks.
int util_slot_bus(int slot, int me, int set, int main_sub, int* kind, int* bus, int* pair) {
  // Adapts UtilMode_Get_MeXpt_bus to the form of the link. Kind 2 marks a bus with a DME code and
  // 0 an ME bus; the outputs are written only when 1 is returned.
  UtilBus u{};
  UtilMode_Get_MeXpt_bus(slot, me, set, main_sub, &u);
  if (u.pair < 1) return 0;  // no bus, or no known source on it
  *kind = u.dme_code == 255 ? 0 : 2;
  *bus = u.bus;
  *pair = u.pair;
  return 1;
}
}  // namespace

// Only stores function pointers, so a second run changes nothing. While xpt_to_pair_id is unset,
// the shift check above reads each button as kNoPair.
void XptModel_Link() {
  Xpt_Links().pnu_x_devTly_ME_XPT_ShiftCheck = pnu_x_devTly_ME_XPT_ShiftCheck;
  Xpt_Links().UtilMode_Get_MeXpt_bus = util_slot_bus;
  XptTly_Links().xpt_to_pair_id = xpt_to_pair_id;
}

bool pnu_x_me_xpt_PushShiftCheck(NODE_BODY* node, int row) {
  // Indexed by row, so the order must stay key 1, key 2, A, B. The names in kRows only tell
  // whether the node is a row node.
  static constexpr const char* kPaths[4] = {"@KEY1@SHIFT_ON", "@KEY2@SHIFT_ON", "@ABUS@SHIFT_ON", "@BBUS@SHIFT_ON"};
  static constexpr const char* kRows[4] = {"KEY1", "KEY2", "ABUS", "BBUS"};
  if (!node || row < 0 || row > 3) return false;
  const NODE_STATUS* status = lgBlock_getNodeStatusBak(node_getLgBlockNum(node));
  if (!status) return false;
  // The row tallies run on their own row node: the paths start at the ME
  // node above it.
  const char* name = node_getName(node);
  // Any of the four names moves up to the parent, whichever row is asked for, so the KEY1 node can
  // also ask about the B row. A node with another name is used as it stands.
  for (const char* r : kRows)
    if (name && strcmp(name, r) == 0 && node->branch) {
      NODE_BODY* me = node_convRelPath2Ptr(nullptr, node, "..");
      if (me) node = me;
      break;
    }
  return node_querryActiveByRelPath(status, node, kPaths[row]) == 1;
}

// ---- AUX-type bus lookups ---------------------------------------------------------------------------
bool dme_group_linked(int bus_id) {
  // Group 0 takes ids up to 82 and group 1 the rest. The id is not checked here, so it must
  // already be known as a DME bus.
  const int group = bus_id <= 82 ? 0 : 1;
  size_t size = 0;
  static constexpr uint8_t kPath[2] = {0x20, 0xD0};
  const uint8_t* e = tlyImg_Vur2Element(kPath, 2, group, &size);
  // The setting is the last byte of the element; a missing or short element reads as not linked.
  return e && size >= 5 && e[size - 1] == 0;
}

int pnu_x_checkBusIsKey(int bus_id) {
  if (bus_id < 75 || bus_id > 212) return 0;
  // Ids 75 to 90 alternate between video and key: 75 gives 2 and 76 gives 1.
  if (bus_id <= 90) return bus_id % 2 == 0 ? 1 : 2;
  // From 91 on, an id that belongs to no key gives 0. Of the others, those listed in the key
  // source table are key halves and the rest video halves.
  if (Utility_ConvBusIdToMe_Key(bus_id) < 0) return 0;
  return key_source_row(bus_id) ? 1 : 2;
}

AuxXptInfo aux_xpt_info_get(int bus_id, int default_key_flag, int back) {
  // A disabled or unknown bus returns this as it stands: no button, no pair, no tally.
  AuxXptInfo r{255, kNoPair, 0, 0};
  if (!aux_enable(bus_id)) return r;
  BusRef ref;
  if (!bus_ref(bus_id, back, &ref)) return r;
  // A known bus without data decodes as pair 0, which then finds no button and gives 255.
  const XptBusEntry e = pnu_x_xpt_DecodeEntry(ref.entry);
  r.pair = e.pair;
  r.tally = static_cast<uint8_t>(ref.dme ? devTly_getQdeSystemTally(e.on_air, &ref.query)
                                         : devTly_getZvkSystemTally(e.on_air, &ref.query));
  r.key_flag = e.key_source ? 1 : 0;
  if (ref.dme) {
    // DME buses do not use the bit from the entry. In a linked group the id decides, so 84 gives 1
    // and 83 gives 0; otherwise the caller's default applies.
    r.key_flag = static_cast<uint8_t>(dme_group_linked(bus_id) ? (bus_id % 2 == 0 ? 1 : 0) : default_key_flag);
  } else if (int me = 0, code = 0; Utility_GetBankBusRov3_MeXpt(bus_id, &me, &code)) {
    // ME buses: only a key half keeps its use-key-source bit, and a key
    // source bus only while its key's type takes the key half.
    if (bus_id > 212 || pnu_x_checkBusIsKey(bus_id) != 1) {
      r.key_flag = 0;
    } else if (const BusIdMeAsgn* k = key_source_row(bus_id); k && tlyImg_KeyType(k->me, k->key) == 2) {
      r.key_flag = 0;
    }
  }
  r.button = static_cast<uint16_t>(pair_id_to_aux_xpt(r.pair, bus_id));
  return r;
}

int pair_id_to_aux_xpt(int pair, int bus_id) {
  const int block = pnu_x_xpt_BusId_to_BlockId(bus_id);
  if (block < 0 || block == 255 || !valid_pair(pair)) return 255;
  const int table = pnlStup_GetXptTableAssign(block);
  if (table < 0 || table >= kXptTables) return 255;
  // Setup entries count from 1 and the result from 0, so entry 1 returns 0. If a pair is assigned
  // to several buttons, the lowest one wins.
  for (int i = 0; i < kXptEntries; ++i)
    if (pnlStup_GetXptAssign(table, i + 1) == pair) return i;
  return 255;
}

int getUseKsrc(int bus_id, int* flag) {
  bool key = false;
  int channel = 0, slot = 0, slot_channel = 0;
  // A DME video bus counts as having no key bit: the result is 0 and *flag keeps its old value.
  if (dme_bus(bus_id, &key, &channel, &slot, &slot_channel) && !key) return 0;  // DME video buses
  const int back = L().pnu_x_get_dmexpt_near_far ? L().pnu_x_get_dmexpt_near_far(bus_id) : 0;
  BusRef ref;
  // A missing entry is a failure here, whereas aux_xpt_info_get decodes it as pair 0; the caller
  // can thus tell an unknown bit from a cleared one.
  if (!bus_ref(bus_id, back == 1, &ref) || !ref.entry) return 0;
  *flag = pnu_x_xpt_DecodeEntry(ref.entry).key_source ? 1 : 0;
  return 1;
}

// ---- macro-attach status of AUX buttons ----------------------------------------------------------
namespace {
int aux_register(uint16_t pair, const LgDevPhsAddr_t* led, int set_mode, int me, int bus_id, int list_head,
                 int key_flag, int near_far) {
  // Masking drops the inhibit bit, so an inhibited button still finds its macro: 0x8005 becomes 5.
  // kNoPair becomes 16383 and fails the limit of 300 below.
  const int p = pair & 0x3FFF;
  const LgDevEntry_t* dev = devTly_LgDevOf(led);
  if (p > 300 || !dev) return -1;
  uint32_t word = 0;
  memcpy(&word, dev, sizeof word);
  return L().AuxXptAttachRegister
             ? L().AuxXptAttachRegister(word, me, bus_id, p, key_flag, near_far, list_head, set_mode)
             : -1;
}
}  // namespace

int devTlyAuxXptBtnStatus(uint16_t pair, const LgDevPhsAddr_t* led, int set_mode, int bus_id, int list_head,
                          int key_flag, int near_far) {
  // ME -1 marks a bus that is not shown on an ME row.
  return aux_register(pair, led, set_mode, -1, bus_id, list_head, key_flag, near_far);
}

int devTlyAuxXptLedBtnStatus(uint16_t pair, const LgDevPhsAddr_t* led, int set_mode, int bus_id, int list_head,
                             int key_flag, int near_far) {
  const int reg = devTlyAuxXptBtnStatus(pair, led, set_mode, bus_id, list_head, key_flag, near_far);
  if (reg < 0) return -1;
  // The register found above is only a number; its run state is asked separately and reads as 0
  // when that link is unset.
  return L().MacroEventRunSts ? L().MacroEventRunSts(reg, set_mode) : 0;
}

int devTlyMeAuxXptLedBtnStatus(uint16_t pair, const LgDevPhsAddr_t* led, int set_mode, int me, int bus_id,
                               int list_head, int key_flag, int near_far) {
  const int reg = aux_register(pair, led, set_mode, me, bus_id, list_head, key_flag, near_far);
  if (reg < 0) return -1;
  // Unlike in devTlyAuxXptLedBtnStatus, 255 goes back to the caller as it is, without a query for
  // its run state.
  if (reg == 255) return 255;
  return L().MacroEventRunSts ? L().MacroEventRunSts(reg, set_mode) : 0;
}
