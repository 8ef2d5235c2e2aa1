/*
 * Lights the crosspoint rows of an ME block: A, B and two key rows, with their SHIFT, side-flag
 * and function lamps. The dispatcher sends AUX blocks to their own drawers, free-mode rows to the
 * free-bus path and the rest to the A/B or key path. Those paths find the bus, its selected pair,
 * tally and key-source flag, and pass them to pnu_x_me_xptTally or aux_type_row, which pick a page
 * and light buttons by comparing pairs. Row selectors and LED rows are ordered differently and
 * must be converted between. Further functions draw key-bus utility rows and clear or mark a whole
 * set's records.
 */
#include "pnu_x_xpt_tly/tly_merow.h"

#include <cstring>
#include <utility>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgblock_status.h"
#include "lgblock/pnlbuf.h"
#include "menu_if/pnlopcmd.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff/utl_sel.h"
#include "pnu_x_xpt_tly/aux_tly.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_meaux.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_shift.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_mepage.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keybus.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_system.h"
#include "setup/setup_trans.h"
#include "setup/setup_xptasgn.h"

// Fills all three outputs from the bus's image entry. The on-air bit is not used directly but
// combined with the system tally query, and the key-source flag is reduced to 0 or 1 so that
// callers can compare it with the half they want.
void pnu_x_me_xpt_ReadBus(int me, int bus, int* pair, int* tally, int* key_source) {
  const XptBusEntry e = pnu_x_xpt_DecodeEntry(tlyImg_MeBusEntry(me, bus));
  SysTallyQuery_t q{};
  G_systally_bus_info(0, me, bus, &q);
  *pair = e.pair;
  *tally = devTly_getZvkSystemTally(e.on_air ? 1 : 0, &q);
  *key_source = e.key_source ? 1 : 0;
}

namespace {

const XptTlyLinks& L() { return XptTly_Links(); }

// Pair numbers use the low 14 bits and bit 15 marks an inhibit. Masking this value gives 0x3FFF,
// an ordinary-looking pair, so it has to be tested before the mask is applied.
constexpr uint16_t kNoPair = 0xFFFF;
constexpr int kAuxBlock1 = 142, kAuxBlock2 = 143;
// LED row (A, B, key 1, key 2) -> row selector (key 1 0, key 2 1, A 2, B 3),
// and back.
constexpr int kSelOfLedRow[4] = {2, 3, 0, 1};
// The two tables hold the same numbers because the mapping is its own inverse: LED row 2 is
// selector 0, and selector 2 is LED row 0.
constexpr int kLedRowOfSel[4] = {2, 3, 0, 1};
// Pad byte of free bus 1 (the key row 1 free bus; the rows follow in
// selector order).
constexpr int kPadFreeBus1 = 17;
// Key-AUX delegations of key 1..8's source.
constexpr int kKeySourceDelegFirst = 25, kKeySourceDelegLast = 32;
// Function lamps after the LCD records: XPT HOLD, SHIFT ALL, delegation shift.
enum FuncLamp : int { FUNC_XPT_HOLD = 0, FUNC_SHIFT_ALL = 1, FUNC_DELEG_SHIFT = 2 };
// Utility-mode slot of the A and B rows.
constexpr int kUtilSlotA = 2;
// Key-bus utility buttons: 10 banks of 36.
constexpr int kKeyBusUtilBanks = 10, kKeyBusUtilPerBank = 36;

// The macro engine's bus table: {switcher bus, macro bus}.
constexpr uint8_t kMacroBusMap[][2] = {{0, 0},   {1, 1},   {7, 2},   {13, 3},  {9, 4},   {11, 5},
                                       {8, 6},   {14, 7},  {10, 8},  {12, 9},  {15, 10}, {2, 11},
                                       {5, 12},  {6, 15},  {16, 16}, {22, 17}, {18, 18}, {20, 19},
                                       {17, 20}, {23, 21}, {19, 22}, {21, 23}};

// Records 0..3 are the SHIFT lamps of the rows and the buttons follow from 4, with 80 per row.
// Button 5 of LED row 2 is therefore record 4 + 160 + 5 = 169.
LgDevLedStatus_t* led_rec(uint8_t* area, int record) {
  return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::XPT_SHIFT + static_cast<size_t>(record) * LG_REC_LED);
}
LgDevLedStatus_t* func_rec(uint8_t* area, int k) {
  return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::XPT_FUNC + static_cast<size_t>(k) * LG_REC_LED);
}
void lamp(LgDevLedStatus_t* r, int level, int colour) { lgDev_pnu_x_tra_led(r, level, colour); }
// Unlit means white at the setup's glow level, not level 0.
void unlit(LgDevLedStatus_t* r) { lamp(r, tlyStup_GlowLevel(), PMP_COL_WHITE); }

// Bus 15 lies inside the key range but is a utility bus with a different inhibit, so it is left
// out.
bool key_bus(int bus) { return bus >= 7 && bus <= 23 && bus != 15; }

// The row's bus is enabled (a key bus by the key bus inhibit, the
// utility buses 2 and 15 by the second-program inhibit).
bool bus_enabled(const LgBlockConvData* c, int bus) {
  // mainSub may also be 2, so it is reduced to 1 for the sub half and 0 for the rest. The key
  // inhibit is asked for the effective ME, the utility inhibit below for the ME itself.
  if (key_bus(bus)) return Inhibit_MeXptKeyBus(c->mainSub == 1 ? 1 : 0, c->effMe, bus) != 0;
  if (bus == MEBUS_UTL2 || bus == MEBUS_UTL1) return get_mp2inhbt(c->me, bus) != 0;
  // Remaining buses, A and B among them, have no inhibit here and count as enabled.
  return true;
}

bool prg2_sub(const LgBlockConvData* c) {
  // A missing link counts as no second program, and the block then keeps its normal buses.
  const auto fn = LgBlock_Neighbours().prg2modeCheck;
  return c->subFlag == 1 && fn && fn(c->me) == 1;
}

// Pair of row button `button` on `page` of the row of command ME
// `command_me` (bit 15 inhibited), 0xFFFF none.
uint16_t button_pair(int me, int command_me, int button, int page) {
  // When the link is set, it replaces the table lookup altogether. Otherwise button and page are
  // turned into a table and a crosspoint number counted from 0, while the setup counts from 1.
  if (L().xpt_to_pair_id) return static_cast<uint16_t>(L().xpt_to_pair_id(button, me, command_me, page));
  int xpt = 0, table = 0;
  if (!DevNum_to_XptNum(button, me, Pnlmain_ConvMeToBlockId(command_me), page, &xpt, &table)) return kNoPair;
  return pnlStup_GetXptAssign(table, xpt + 1);
}

// Page 0 is searched completely first, so a pair present on both pages shows page 0. The mask
// drops the inhibit bit of the button, so an inhibited button still leads to its page. No match,
// or a pair of 0 or less, also gives page 0.
int page_of_pair(int me, int command_me, int count, int pair) {
  for (int page = 0; page < 2; ++page)
    for (int i = 0; i < count; ++i)
      if (pair > 0 && (button_pair(me, command_me, i, page) & 0x3FFF) == pair) return page;
  return 0;
}

// The device word behind an LED record; false without a device.
bool device_word(LgDevLedStatus_t* r, uint32_t* word) {
  const LgDevEntry_t* dev = devTly_LgDevOf(&r->addr);
  if (!dev) return false;
  // Copying the first four bytes avoids reading the entry through a pointer of another type.
  memcpy(word, dev, sizeof *word);
  return true;
}

// Builds the macro engine's attachment fast index of a row from its first
// button; by pair, every button's bucket is preset with the attachment of
// its pair (and of its partner half's pair, 0xFFFF none), which
// `pairs(i)` gives.
template <typename Pairs>
void build_fast_index(uint8_t* area, int led_row, int count, int list_head, int macro_bus, Pairs pairs) {
  uint32_t first = 0;
  // Nothing is built without the init link or when the row's first button has no device.
  if (!L().MacroAttach_InitFastIndex || !device_word(led_rec(area, 4 + 80 * led_row), &first)) return;
  L().MacroAttach_InitFastIndex(list_head, first);
  // Per-button presets are needed only when attachments go by pair; in the other mode the first
  // button's word is enough to start the index.
  if (L().MacroXptAttachModeIsPair && L().MacroXptAttachModeIsPair()) {
    for (int i = 0; i < count && i < lgarea::XPT_ROW_N; ++i) {
      uint32_t word = 0;
      if (!device_word(led_rec(area, 4 + 80 * led_row + i), &word)) continue;
      const std::pair<uint16_t, uint16_t> p = pairs(i);
      // A missing pair must become 0xFFFF before masking, or it would be searched as pair 0x3FFF.
      // The same is done for the first pair in the call below.
      const int second = p.second == kNoPair ? 0xFFFF : p.second & 0x3FFF;
      const int cell = L().MacroAttach_SearchFastIndex
                           ? L().MacroAttach_SearchFastIndex(macro_bus, p.first == kNoPair ? 0xFFFF : p.first & 0x3FFF,
                                                             second == 0xFFFF ? 0xFFFF : macro_bus, second)
                           : 0xFFFF;
      if (L().MacroAttach_PresetFastIndex) L().MacroAttach_PresetFastIndex(word, cell);
    }
  }
  // The update comes last, after the presets, and also runs when there were none.
  if (L().MacroAttach_UpdateFastIndex) L().MacroAttach_UpdateFastIndex();
}

bool function_buttons(int command_me) {
  // The range test protects the 12-row buffer; 255 in the first position means the ME has no
  // function buttons.
  return command_me >= 0 && command_me < 12 && PnlBuf.row[command_me].funcPos[0] != 255;
}

// Declared ahead because block_lamps uses it before its definition.
int row_shift_mode(int row_code, int command_me);

// Key transition side flag 0..3 of an ME (transition command 0x9E,
// sub-command 9): its flag byte is 1 while on.
bool side_flag_on(int me, int entry) {
  size_t size = 0;
  const uint8_t* e = tlyImg_Rov3Element(static_cast<uint8_t>(me), 0x9E, 0x09, entry, &size);
  // The flag is the last byte of the element; a missing element or one shorter than 8 bytes reads
  // as off.
  return e && size >= 8 && e[size - 1] == 1;
}

// Lamps of the whole block, the same from every row's pass: XPT HOLD in
// red while the ME's program buses are on air, else amber; SHIFT ALL by
// the row table's own shift mode.
void block_lamps(const LgBlockConvData* c, NODE_BODY* node, uint8_t* area, int row_code) {
  int pa = 0, ta = 0, ka = 0, pb = 0, tb = 0, kb = 0;
  pnu_x_me_xpt_ReadBus(c->me, MEBUS_A, &pa, &ta, &ka);
  pnu_x_me_xpt_ReadBus(c->me, MEBUS_B, &pb, &tb, &kb);
  // On-air state of either background bus turns the hold lamp red; their pairs and key flags are
  // not used.
  const int colour = ta || tb ? PMP_COL_RED : PMP_COL_AMBER;
  if (Get_XptHold(c->effMe))
    lamp(func_rec(area, FUNC_XPT_HOLD), PMP_LAMP_ON_HIGH, colour);
  else
    unlit(func_rec(area, FUNC_XPT_HOLD));
  // Without function buttons, the two lamps below are not written.
  if (!function_buttons(c->effMe)) return;
  // Shift mode 2 lets a row follow its selected pair, so SHIFT ALL stays unlit in that mode even
  // while the setting is on.
  const bool all = Pnlmain_GetShiftAllBusInfo(c->effMe) == 1 && row_shift_mode(row_code, c->effMe) != 2;
  if (all)
    lamp(func_rec(area, FUNC_SHIFT_ALL), PMP_LAMP_ON_HIGH, PMP_COL_AMBER);
  else
    unlit(func_rec(area, FUNC_SHIFT_ALL));
  // The delegation shows its shifted page, or the ME-AUX delegation is one
  // of the destinations beyond the row's buttons.
  int bus_id = 255, deleg = 255;
  // The last three buttons of the row are taken by functions. With 20 buttons, delegations from 17
  // upwards therefore light the delegation shift lamp.
  pnu_x_MeAuxMetoBlockGet(c->effMe, &bus_id, &deleg);
  if (pnu_x_me_xpt_PushShiftCheck(node, 0) || (deleg != 255 && deleg >= Xpt_MeRowButtonCount(c->effMe) - 3))
    lamp(func_rec(area, FUNC_DELEG_SHIFT), PMP_LAMP_ON_HIGH, PMP_COL_AMBER);
  else
    unlit(func_rec(area, FUNC_DELEG_SHIFT));
}

// Shift mode of the crosspoint table assigned to a row.
int row_shift_mode(int row_code, int command_me) {
  return SetupMasterEngBuf_GetXptShiftMode(pnlStup_GetXptTableAssign(row_code), command_me);
}

int block_of(NODE_BODY* node) { return node_getLgBlockNum(node); }

// The checks every row makes first; the conversion record or null.
const LgBlockConvData* row_conv(int block) {
  // Conversion records exist for blocks 0..172. The value 255 means "none" both for the ME and for
  // the block id derived from it, and a row with either is not drawn.
  if (block < 0 || block > 172) return nullptr;
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(block);
  if (!c || c->me == 255 || !pnu_x_xpt_MeEnabled(c->me)) return nullptr;
  if (Pnlmain_ConvMeToBlockId(c->effMe) == 255) return nullptr;
  return c;
}

int led_row_count(int command_me) { return Xpt_MeRowButtonCount(command_me); }

// The attachment list of a block (4000 for a block beyond the panel's).
int attach_list_head(int block) {
  if (block >= 173) return 4000;
  return L().MacroAttach_GetLgDevList ? L().MacroAttach_GetLgDevList(block) : 0xFFFF;
}

// The attach mode a row is drawn in (128 while macro-attached buttons are
// shown, else 0) and the attachment list of the block.
int macro_attach_mode(const LgBlockConvData* c, int* list_head) {
  *list_head = attach_list_head(static_cast<int>(c->block));
  // Mode 128 needs all three conditions: attachment enabled for the ME, no pre/post set mode
  // active, and setup byte 0x9073 equal to 1. A missing link counts as no set mode. The list head
  // is returned either way.
  const int prepost = L().MacroAttachSetModeGet_PrePost ? L().MacroAttachSetModeGet_PrePost() : 0;
  return GinitSts_Me_AttachEnableGet(c->me, static_cast<uint8_t>(tlyStup_Byte(0x90AC, 0))) && prepost == 0 &&
                 tlyStup_Byte(0x9073, 0) == 1
             ? 128
             : 0;
}

bool panel_inhibit_on() { return (Inhibit_GetStatus() & 1) != 0; }


// The page a dual-ME block shows: its line check.
int dual_me_page(const LgBlockConvData* c) {
  // A missing link or any answer other than 1 gives page 0.
  return L().pnu_x_DualMeAssignMeCheckLine && L().pnu_x_DualMeAssignMeCheckLine(c->line) == 1 ? 1 : 0;
}

// A row that shows the sources of an AUX-type bus (a free-bus row of
// kind 3 or 4): the bus's crosspoint table, its selected pair and
// colour, drawn through the ME-AUX lamp.
struct AuxRow {
  const LgBlockConvData* conv;
  int block;
  int led_row;
  int table;
  int bus_id;
  int near_far;
  int key_flag;
  uint16_t sel_pair;  // 0xFFFF none
  int colour;
  int shift_mode;
  bool meaux_delegated;  // the ME has an ME-AUX delegation
  bool meaux_row;        // an ME-AUX row: pages also hold entries 120..127,
  int meaux_inhibit_bus; // and its bus's own inhibit (-1: the module's)
};
// Picks the page, prepares the macro index for that page, then draws the buttons and the SHIFT
// lamp. The caller has already set sel_pair to 0xFFFF where the bus's key state does not fit the
// row, so no button can match it.
void aux_type_row(NODE_BODY* node, uint8_t* area, AuxRow r) {
  const LgBlockConvData* c = r.conv;
  const int count = led_row_count(c->effMe);
  if (count <= 0 || r.table < 0) return;
  // Entries count from 0 here and from 1 in the setup.
  auto entry_pair = [&](int entry) { return pnlStup_GetXptAssign(r.table, entry + 1); };
  // Page.
  int page = 0;
  // A pressed SHIFT wins over the page of the selected pair. That page is looked for only in shift
  // mode 2.
  if (pnu_x_me_xpt_PushShiftCheck(node, kSelOfLedRow[r.led_row])) {
    page = 1;
  } else if (r.shift_mode == 2 && r.sel_pair != kNoPair) {
    // Compares without the inhibit bit, so an inhibited source still brings up its page, and stops
    // at the end of the table.
    auto holds = [&](int first, int n) {
      for (int i = first; i < first + n && i < kXptEntries; ++i)
        if ((entry_pair(i) & 0x3FFF) == (r.sel_pair & 0x3FFF)) return true;
      return false;
    };
    // Page 0 wins when the pair is on both. On an ME-AUX row, entries 120..123 count as page 0 and
    // 124..127 as page 1.
    if (holds(0, count) || (r.meaux_row && holds(120, 4)))
      page = 0;
    else if (holds(count, count) || (r.meaux_row && holds(124, 4)))
      page = 1;
  }
  // The line of a dual-ME block decides last and overrides both choices above.
  if (c->dualMe == 1) page = dual_me_page(c);
  // In shift mode 0 the SHIFT button is one more source, so a page has one extra entry. With 20
  // buttons, SHIFT shows entry 20 on page 0 and page 1 begins at entry 21.
  const int stride = r.shift_mode == 0 ? count + 1 : count;
  int list_head = 0;
  const int attach = macro_attach_mode(c, &list_head);
  // The index has to use the same page and stride as the drawing below, or attachments would show
  // on the wrong buttons.
  if (attach == 128)
    build_fast_index(area, r.led_row, count, list_head, r.bus_id,
                     [&](int i) { return std::make_pair(entry_pair(page * stride + i), kNoPair); });
  const bool panel_inhibit = panel_inhibit_on();
  const int setup_me = pnu_x_xpt_SetupMe(c);
  auto draw = [&](LgDevLedStatus_t* led, int entry) {
    // Positions past the end of the table have no source and stay unlit.
    if (entry >= kXptEntries) return unlit(led);
    // An inhibited entry blinks amber whatever its pair is. An ME-AUX bus is asked through its own
    // inhibit with the ME, other rows through the module inhibit with the effective ME.
    if (panel_inhibit && (r.meaux_inhibit_bus >= 0 ? Inhibit_GetMeAuxStatus(c->me, r.meaux_inhibit_bus, entry)
                                                   : Inhibit_GetXptModuleStatus(c->effMe, entry)) != 0)
      return lamp(led, PMP_LAMP_BLINK, PMP_COL_AMBER);
    MeAuxLampArgs a{};
    a.sel_pair = r.sel_pair;
    a.btn_pair = entry_pair(entry);
    a.sel_colour = r.colour;
    a.attach_mode = attach;
    a.list_head = list_head;
    a.me = c->me;
    a.bkgd_row = r.led_row < 2 ? 1 : 0;
    a.setup_me = setup_me;
    a.bus_id = r.bus_id;
    a.key_flag = r.key_flag;
    a.near_far = r.near_far;
    a.meaux_delegated = r.meaux_delegated;
    devTlyMeAuxMacrolightingLed2(a, led);
  };
  for (int i = 0; i < count && i < lgarea::XPT_ROW_N; ++i) draw(led_rec(area, 4 + 80 * r.led_row + i), page * stride + i);
  LgDevLedStatus_t* shift = led_rec(area, r.led_row);
  // The SHIFT lamp is a source button in mode 0; in the other modes it shows that page 1 is up, in
  // the colour of the selection.
  if (r.shift_mode == 0)
    draw(shift, page * stride + count);
  else if (page == 1)
    lamp(shift, PMP_LAMP_ON_HIGH, r.colour);
  else
    unlit(shift);
  // These rows have no side flag, so the lamp at position count + 1 is put out in case another row
  // type had lit it.
  if (pnlStup_GetSidFlgBtnAsn(c->effMe) && count + 1 < lgarea::XPT_ROW_N) unlit(led_rec(area, 4 + 80 * r.led_row + count + 1));
}

// A free-bus row: row selector 0..3 (key 1, key 2, A, B) with the bus of
// its free-bus key.
int free_bus_row(NODE_BODY* node, uint8_t* area, const LgBlockConvData* c, int block, int row) {
  // Reads the row code from the pad, then draws by the kind of the row it names. It returns 1 on
  // all paths, also when there is no pad or no row data and nothing has been drawn.
  const InitStsXpt_t* pad = getXptFlexPadData(c);
  const int code = pad ? pad->b[kPadFreeBus1 + row] : -1;
  const BusFreeData_t* d = pad ? GetBusFreeData(code) : nullptr;
  if (!d) return 1;
  const int led_row = kLedRowOfSel[row];
  const int row_code = Pnlmain_ConvMeToBlockId(c->effMe);
  const int vk = FreeBus_MeAux_VK_StatusGet(c->effMe, row);
  int shift = row_shift_mode(row_code, c->effMe);
  // A key split or a key-source code locks the row as the panel's shift lock does.
  if (shift == 2 && (IsKeyShiftLock(c, code) || vk == 1)) shift = 1;
  int pair = -1, tally = 0, ks = 0;
  switch (d->b[FBB_KIND]) {
    case FBK_ME:
    case FBK_ME_KEY: {
      int bus = d->b[FBB_BUS];
      // On the second line of a block, a row that follows the line swaps A for utility bus 2 and B
      // for the sub B bus.
      if (d->b[FBB_FOLLOW_LINE] && c->subFlag == 1) bus = bus == MEBUS_A ? MEBUS_UTL2 : bus == MEBUS_B ? MEBUS_SUB_B : bus;
      if (bus >= kXptOverBuses) return 1;
      pnu_x_me_xpt_ReadBus(c->me, bus, &pair, &tally, &ks);
      const bool enabled = d->b[FBB_KIND] == FBK_ME ? get_mp2inhbt(c->me, bus) != 0
                                                    : Inhibit_MeXptKeyBus(c->mainSub, c->effMe, bus) != 0;
      // A pair of -1 still draws the row, but with no button selected. Row 1, the key 2 row, also
      // needs the bus's key flag to agree with its VK status.
      if (!enabled || (row == 1 && ks != vk)) pair = -1;
      pnu_x_me_xptTally(node, bus, 255, led_row, pair, tally, ks, area, shift, led_row < 2 ? 1 : 0, block);
      return 1;
    }
    case FBK_DME_UTIL: {
      const bool second = d->b[FBB_BUS] == 1;
      const AuxXptInfo info = aux_xpt_info_get(second ? kDmeUtilRow2 : kDmeUtilRow1, 0, 0);
      // With VK on and no key source on the bus, the selection is dropped so that no button claims
      // to be the key.
      pair = info.pair == kNoPair || (info.key_flag == 0 && vk == 1) ? -1 : info.pair;
      // Bus 255 tells the row drawer to identify the bus by the DME utility code.
      pnu_x_me_xptTally(node, 255, second ? kDmeUtilCode2 : kDmeUtilCode1, led_row, pair, info.tally, info.key_flag,
                        area, shift, led_row < 2 ? 1 : 0, block);
      return 1;
    }
    case FBK_AUX:
    case FBK_DME: {
      const int bus_id = d->b[FBB_BUS_ID];
      const int near_far = L().pnu_x_get_dmexpt_near_far ? L().pnu_x_get_dmexpt_near_far(bus_id) : 0;
      const AuxXptInfo info = aux_xpt_info_get(bus_id, 0, near_far);
      // The last three values mark the ME as delegated so that the lamp function does not skip the
      // row, leave out entries 120..127 and choose the module inhibit. The list is positional, so
      // it has to follow the field order of AuxRow.
      AuxRow r{c,     block, led_row, FreeBusRow_XptTable(d, c->effMe), bus_id, near_far, info.key_flag, info.pair,
               info.tally ? PMP_COL_RED : PMP_COL_AMBER, shift, true, false, -1};
      if (info.key_flag == 0 && vk == 1) r.sel_pair = kNoPair;
      aux_type_row(node, area, r);
      return 1;
    }
    case FBK_KEY_UTIL:
      devTly_PNU_X_MeXpt_KeyBusUtil(block, area, led_row);
      return 1;
    default:
      return 1;
  }
}

// The bus id (255 none) of a set's key-AUX delegation (key 1..8 source,
// delegations 25..32), else of its ME-AUX delegation; the bus's block, -1
// none.  *key_aux: a key-AUX delegation is set.
int meaux_bus(int set, int* bus_id, int* deleg, bool* key_aux) {
  *bus_id = 255;
  *deleg = 255;
  // 255 means that no key-AUX delegation is set. One that is set but lies outside 25..32 gives -1
  // with bus 255 and does not fall back to the ME-AUX delegation.
  const int k = Pnlmain_GetKeyAUXDeleg(set);
  *key_aux = k != 255 && k >= 0;
  if (*key_aux) return k >= kKeySourceDelegFirst && k <= kKeySourceDelegLast ? pnu_x_keyAuxPushSel(set, bus_id) : -1;
  return pnu_x_MeAuxMetoBlockGet(set, bus_id, deleg);
}

bool dual_me_line1(const LgBlockConvData* c) { return c->dualMe == 1 && dual_me_page(c) == 1; }

// The key-1 row in key-row AUX mode: the AUX destinations that can be
// delegated to the ME, the delegated one lit.
void key_aux_deleg_row(NODE_BODY* node, uint8_t* area, const LgBlockConvData* c) {
  const int set = pnu_x_xpt_SetupMe(c);
  const int count = led_row_count(c->effMe);
  if (count <= 0) return;
  int bus_id = 255, deleg = 255, index = -1;
  bool key_aux = false;
  meaux_bus(set, &bus_id, &deleg, &key_aux);
  // For a key delegation the destination is found through the setup: 27 searches for the value 27
  // - 25 = 2. If no destination names the key, the index stays -1 and no lamp is lit.
  const int k = Pnlmain_GetKeyAUXDeleg(set);
  if (!key_aux) {
    index = deleg == 255 ? -1 : deleg;
  } else if (k >= kKeySourceDelegFirst && k <= kKeySourceDelegLast) {
    // The first destination of the setup that names this key.
    for (int i = 0; i < kMeAuxDelegations; ++i)
      if (tlyStup_Word(0x9090, static_cast<size_t>(set) * kMeAuxDelegations + static_cast<size_t>(i), 0xFFFF) ==
          k - kKeySourceDelegFirst) {
        index = i;
        break;
      }
  } else {
    return;  // another delegation draws nothing
  }
  const bool funcs = function_buttons(c->effMe);
  // Function buttons take the last three places of the row.
  const int n = funcs ? count - 3 : count;
  // The button that shows the delegated destination.
  int shown = index;
  // With 20 buttons and functions, n is 17. Destination 5 lights button 5 until the shifted page
  // is up, and destination 19 maps to button 19 - 17 = 2.
  if (funcs && index >= 0) shown = index < n ? (pnu_x_me_xpt_PushShiftCheck(node, 0) ? -1 : index) : index - n;
  // A dual-ME block on its second line, or a set without a bus, keeps the row unlit.
  const bool dark = bus_id == 255 || dual_me_line1(c);
  const int colour = !dark && aux_xpt_info_get(bus_id, 0, 0).tally ? PMP_COL_RED : PMP_COL_AMBER;
  for (int i = 0; i < n && i < lgarea::XPT_ROW_N; ++i) {
    LgDevLedStatus_t* r = led_rec(area, 4 + 80 * 2 + i);
    // A button without a destination in the setup (255) stays unlit even when its index matches.
    if (!dark && i == shown && pnlStup_KeyDelegAUX_Get(c->effMe, i) != 255)
      lamp(r, PMP_LAMP_ON_HIGH, colour);
    else
      unlit(r);
  }
  LgDevLedStatus_t* shift = led_rec(area, 2);
  // The destinations right after the row's buttons use other lamps: number n the SHIFT lamp, n + 1
  // the side-flag position.
  if (!dark && index == n)
    lamp(shift, PMP_LAMP_ON_HIGH, colour);
  else
    unlit(shift);
  if (pnlStup_GetSidFlgBtnAsn(c->effMe) && n + 1 < lgarea::XPT_ROW_N) {
    LgDevLedStatus_t* side = led_rec(area, 4 + 80 * 2 + n + 1);
    if (!dark && index == n + 1)
      lamp(side, PMP_LAMP_ON_HIGH, colour);
    else
      unlit(side);
  }
}

// The key-2 row in key-row AUX mode: the sources of the AUX-type bus
// delegated to the ME.
void meaux_row(NODE_BODY* node, uint8_t* area, const LgBlockConvData* c, int block) {
  const int set = pnu_x_xpt_SetupMe(c);
  int bus_id = 255, deleg = 255;
  bool key_aux = false;
  const int bus_block = meaux_bus(set, &bus_id, &deleg, &key_aux);
  const int count = led_row_count(c->effMe);
  if (bus_block < 0 || bus_id == 255) {  // no bus: the row is dark
    for (int i = 0; i < count && i < lgarea::XPT_ROW_N; ++i) unlit(led_rec(area, 4 + 80 * 3 + i));
    unlit(led_rec(area, 3));
    return;
  }
  // An id in the key-bus utility range has no sources, so the row shows utility buttons instead.
  if (bus_id >= kKeyBusUtilFirst && bus_id <= kKeyBusUtilLast) return devTly_PNU_X_MeXpt_KeyBusUtil(block, area, 3);
  // A key-AUX delegation stands for the key half, so VK counts as on without asking for its
  // status.
  const int vk = key_aux ? 1 : MeAux_VK_StatusGet(set);
  const int near_far = L().pnu_x_get_dmexpt_near_far ? L().pnu_x_get_dmexpt_near_far(bus_id) : 0;
  const AuxXptInfo info = aux_xpt_info_get(bus_id, vk, near_far);
  const int row_code = Pnlmain_ConvMeToBlockId(c->effMe);
  int shift = row_shift_mode(row_code, c->effMe);
  // Changing mode 2 to 1 stops the page from following the selected pair; it then depends on the
  // SHIFT button.
  if (shift == 2 && (MeAux_VK_StatusGet(set) == 1 || MeAux_DelegBtn_StatusGet(set) == 0)) shift = 1;
  const int kind = pnu_x_MeAux_BlockKind(bus_block);
  uint16_t sel = info.pair;
  // Kinds 0 and 1 need the VK status and the key flag to agree in both directions; other kinds
  // drop the selection only when VK is on without a key source. With VK off and a key source on
  // the bus, kind 1 shows no selection while kind 2 does.
  if ((kind == 0 || kind == 1) ? vk != info.key_flag : (info.key_flag == 0 && vk == 1)) sel = kNoPair;
  int meaux_deleg_bus = 255, meaux_deleg = 255;
  // This tells the lamp function whether it may draw the row outside free key-row mode.
  const bool delegated = pnu_x_MeAuxMetoBlockGet(set, &meaux_deleg_bus, &meaux_deleg) >= 0;
  // The crosspoint table comes from the ME's own block when the bus's block has a known kind. A
  // block of unknown kind passes -1 and so uses the module inhibit.
  AuxRow r{c,    block, 3, pnlStup_GetXptTableAssign(pnu_x_MeAux_AuxtoMeBlock(bus_block, c->effMe)), bus_id, near_far,
           info.key_flag, sel, info.tally ? PMP_COL_RED : PMP_COL_AMBER, shift, delegated, true,
           kind >= 0 ? bus_id : -1};
  aux_type_row(node, area, r);
}

}  // namespace

uint16_t pnu_x_me_xpt_ButtonPair(int me, int command_me, int button, int page) {
  return button_pair(me, command_me, button, page);
}

// Gives the macro engine's number of a bus, for example 3 for bus 13, and -1 for one the table
// lacks, such as 3 or 4.
int MeXptSspBusToMacroBus_Default(int bus) {
  for (const auto& m : kMacroBusMap)
    if (m[0] == bus) return m[1];
  return -1;
}

// ---- row dispatch ---------------------------------------------------------------------------------
void devTly_pnu_x_me_xpt_abus(NODE_BODY* node, uint8_t* area, int) { devTly_PNU_X_ME_XPT_bus_common(2, node, area); }
void devTly_pnu_x_me_xpt_bbus(NODE_BODY* node, uint8_t* area, int) { devTly_PNU_X_ME_XPT_bus_common(3, node, area); }
void devTly_pnu_x_me_xpt_key1(NODE_BODY* node, uint8_t* area, int) { devTly_PNU_X_ME_XPT_bus_common(0, node, area); }
void devTly_pnu_x_me_xpt_key2(NODE_BODY* node, uint8_t* area, int) { devTly_PNU_X_ME_XPT_bus_common(1, node, area); }

// Takes a row selector: 0 and 1 for the key rows, 2 and 3 for A and B. The result does not mean
// "drawn": bad input and the normal ME path both return 0, while AUX blocks, disabled MEs and
// free-bus rows return 1.
int devTly_PNU_X_ME_XPT_bus_common(int row, NODE_BODY* node, uint8_t* area) {
  const int block = block_of(node);
  if (block > 172 || row < 0 || row > 3 || !area) return 0;
  // Tested before the conversion record is fetched, because the AUX blocks do not go through the
  // ME checks below. The function table is indexed by row selector.
  if (block == kAuxBlock1 || block == kAuxBlock2) {  // the AUX rows draw themselves
    static void (*const kAuxRow[4])(NODE_BODY*, uint8_t*) = {
        devTly_pnu_x_me_xpt_aux_key1, devTly_pnu_x_me_xpt_aux_key2, devTly_pnu_x_me_xpt_aux_abus,
        devTly_pnu_x_me_xpt_aux_bbus};
    kAuxRow[row](node, area);
    return 1;
  }
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(block);
  if (!c || c->me == 255 || !pnu_x_xpt_MeEnabled(c->me)) return 1;
  const int setup_me = pnu_x_xpt_SetupMe(c);
  const bool dual_bus = L().IsDualBus && L().IsDualBus(block);
  // Utility mode and a dual-bus block override free key-row mode; the free-bus path is taken only
  // when neither applies.
  if (Pnlmain_GetUtilMode(c->effMe) == 1 || dual_bus || !pnlStup_KeyRowMode_FreeMode_CHK(setup_me)) {
    if (row < 2)
      devTly_pnu_x_me_xpt_MeXpt_key(row, node, area);
    else
      devTly_PNU_X_ME_XPT_MeXpt_bus(row - 2, node, area);
    return 0;
  }
  return free_bus_row(node, area, c, block, row);
}

void devTly_PNU_X_ME_XPT_MeXpt_bus(int ab, NODE_BODY* node, uint8_t* area) {
  const int block = block_of(node);
  const LgBlockConvData* c = row_conv(block);
  if (!c || ab < 0 || ab > 1) return;
  const int setup_me = pnu_x_xpt_SetupMe(c);
  const int row_code = Pnlmain_ConvMeToBlockId(c->effMe);
  int shift = row_shift_mode(row_code, c->effMe);
  int bus = 0, code = 255, pair = -1, tally = 0, ks = 0;
  if (Pnlmain_GetUtilMode(c->effMe) == 1) {
    UtilBus u{};
    UtilMode_Get_MeXpt_bus(kUtilSlotA + ab, c->me, setup_me, c->mainSub, &u);
    // Bus and DME code exclude each other: when the slot holds a DME utility bus, the bus is set
    // to 255 and the code identifies it.
    bus = u.dme_code != 255 ? 255 : u.bus;
    code = u.dme_code;
    pair = u.pair;
    tally = u.tally;
    ks = u.key_source;
    // With setup byte 0x902A at 0, a utility row does not follow the page of its selected pair.
    if (shift == 2 && tlyStup_Byte(0x902A, 0) == 0) shift = 1;
  } else {
    // On the sub half of a second-program pair, the A and B rows show the pair's own buses.
    bus = ab == 0 ? (prg2_sub(c) ? MEBUS_UTL2 : MEBUS_A) : (prg2_sub(c) ? MEBUS_SUB_B : MEBUS_B);
    pnu_x_me_xpt_ReadBus(c->me, bus, &pair, &tally, &ks);
    // These rows select fill sources, so a key source on the bus leaves no button selected.
    if (ks) pair = -1;
    if (shift == 2 && L().IsShiftLock && L().IsShiftLock()) shift = 1;
  }
  // The key-source argument is 0 whatever was read, because the rows A and B show the fill half.
  pnu_x_me_xptTally(node, bus, code, ab, pair, tally, 0, area, shift, 1, block);
}

// ---- utility slots --------------------------------------------------------------------------------
int UtilMode_Get_MeXpt_bus(int slot, int me, int setup_me, int main_sub, UtilBus* out) {
  *out = {-1, 0, 0, 0, 255};
  // The return value is 1 on all paths, so callers have to look at the output; a bad slot or ME
  // leaves it at the empty value set above.
  if (slot < 0 || slot > 3 || me < 0 || me > 5) return 1;
  // Four slot words per setup ME: ME 2, slot 3 reads word 11. A missing word reads as 0xFFFF and
  // matches no mode.
  const int mode = tlyStup_Word(0x90A5, static_cast<size_t>(setup_me) * 4 + slot, 0xFFFF);
  const bool sub = main_sub == 1;
  int bus = -1;
  if (mode >= 0 && mode <= 7) bus = kMeKeyFillBus[mode];
  else if (mode == 8) bus = sub ? MEBUS_UTL2 : MEBUS_A;
  else if (mode == 9) bus = sub ? MEBUS_SUB_B : MEBUS_B;
  else if (mode == 10) bus = MEBUS_DME_EXT;
  else if (mode == 12) bus = MEBUS_UTL1;
  else if (mode == 13) bus = MEBUS_UTL2;
  if (mode == 11) {
    // The DME utility bus of the ME's DME utility mode, from its own entry.
    const bool second = Pnlmain_GetDMEUtilMode(me) == 1;
    const AuxXptInfo info = aux_xpt_info_get(second ? kDmeUtilRow2 : kDmeUtilRow1, 0, 0);
    out->bus = second ? MEBUS_UTL2 : MEBUS_UTL1;
    out->dme_code = second ? kDmeUtilCode2 : kDmeUtilCode1;
    out->pair = info.pair == kNoPair ? -1 : info.pair;
    out->tally = info.tally;
    out->key_source = info.key_flag;
    return 1;
  }
  // Reached also by modes outside the list above; the output stays at its empty value.
  if (bus < 0) return 1;  // unassigned: an empty bus
  out->bus = bus;
  pnu_x_me_xpt_ReadBus(me, bus, &out->pair, &out->tally, &out->key_source);
  return 1;
}

// ---- key rows -------------------------------------------------------------------------------------
void devTly_pnu_x_me_xpt_MeXpt_key(int key_row, NODE_BODY* node, uint8_t* area) {
  // Finds what the key row shows from AUX mode, utility mode or the pad delegation, in that order,
  // and passes bus, pair and colour state to the row drawer. AUX mode and key-bus utility
  // delegations are drawn by other functions and return early.
  const int block = block_of(node);
  const LgBlockConvData* c = row_conv(block);
  if (!c || key_row < 0 || key_row > 1) return;
  const int setup_me = pnu_x_xpt_SetupMe(c);
  const bool dual_bus = L().IsDualBus && L().IsDualBus(block);
  // A dual-bus block is kept out of AUX mode because its key rows serve as background rows.
  if (pnlStup_KeyRowMode_AUX_CHK(setup_me) && !dual_bus)
    return key_row == 0 ? key_aux_deleg_row(node, area, c) : meaux_row(node, area, c, block);
  const int row_code = Pnlmain_ConvMeToBlockId(c->effMe);
  int shift = row_shift_mode(row_code, c->effMe);
  int bus = 0, code = 255, pair = -1, tally = 0, ks = 0;
  if (Pnlmain_GetUtilMode(c->effMe) == 1) {
    UtilBus u{};
    UtilMode_Get_MeXpt_bus(key_row, c->me, setup_me, c->mainSub, &u);
    bus = u.dme_code != 255 ? 255 : u.bus;
    code = u.dme_code;
    pair = u.pair;
    tally = u.tally;
    ks = u.key_source;
    // A key source on the utility bus locks the page just as the setup byte does.
    if (shift == 2 && (ks || tlyStup_Byte(0x902A, 0) == 0)) shift = 1;
  } else {
    // The row's Varo Ver delegation: an ME bus, a DME utility bus or a
    // bank of key-bus utility buttons.
    const InitStsXpt_t* pad = getXptFlexPadData(c);
    // Pad bytes 21 and 22 hold the delegations. On a dual-bus block the row number stands in for
    // them: it still enters the shift-lock test, but the row drawer replaces bus, pair and tally.
    const int deleg = dual_bus ? key_row : (pad ? pad->b[21 + key_row] : 0);
    int want_key = 0, dme_flag = 0;
    const int me_bus = Xpt_FlexPad_Deleg2MeBus(deleg, &want_key);
    const int dme_bus = Xpt_FlexPad_Deleg2DmeUtilBus(deleg, &dme_flag);
    // The delegation is tried as an ME bus, then as a DME utility bus, then as a utility bank; one
    // that is none of these draws nothing.
    if (me_bus >= 0 && me_bus < kXptOverBuses) {
      bus = me_bus;
      pnu_x_me_xpt_ReadBus(c->me, bus, &pair, &tally, &ks);
    } else if (dme_bus == MEBUS_UTL1 || dme_bus == MEBUS_UTL2) {
      const AuxXptInfo info = aux_xpt_info_get(dme_bus == MEBUS_UTL1 ? kDmeUtilRow1 : kDmeUtilRow2, 0, 0);
      bus = 255;
      code = dme_bus == MEBUS_UTL1 ? kDmeUtilCode1 : kDmeUtilCode2;
      pair = info.pair == kNoPair ? -1 : info.pair;
      tally = info.tally;
      ks = info.key_flag;
      want_key = dme_flag;
    } else if (Xpt_FlexPad_Deleg2Util(deleg) >= 0) {
      return devTly_PNU_X_MeXpt_KeyBusUtil(block, area, 2 + key_row);
    } else {
      return;
    }
    // The delegation asks for the key or the fill half. If the bus carries the other one, its pair
    // must not light a button here.
    if (ks != want_key) pair = -1;
    if (shift == 2 && (IsKeyShiftLock(c, deleg) || want_key)) shift = 1;
  }
  // An inhibited bus is still drawn, without a selection.
  if (bus != 255 && !bus_enabled(c, bus)) pair = -1;
  pnu_x_me_xptTally(node, bus, code, 2 + key_row, pair, tally, ks, area, shift, 0, block);
}

// ---- one row --------------------------------------------------------------------------------------
void pnu_x_me_xptTally(NODE_BODY* node, int bus, int dme_code, int led_row, int sel_pair, int high_tally,
                       int use_key_source, uint8_t* area, int shift_mode, int bkgd_row, int block) {
  // A negative sel_pair means no selection, and bus 255 means that dme_code names the bus. The row
  // is dropped without drawing if the block has no conversion record or its ME no block id.
  const LgBlockConvData* c = block >= 0 && block <= 172 ? Lgblock_GetLgblockConvData(block) : nullptr;
  if (!c || !area || led_row < 0 || led_row > 3) return;
  int row_code = Pnlmain_ConvMeToBlockId(c->effMe);
  if (row_code == 255 || row_code < 0) return;
  // A dual-bus block's key rows show the background buses of the ME on
  // page 1; its A and B rows always show page 0.
  const bool dual_bus = L().IsDualBus && L().IsDualBus(block);
  // The caller's bus, pair and tally are replaced here, since they describe a key delegation that
  // a dual-bus block does not show.
  if (dual_bus && led_row >= 2) {
    bus = led_row == 2 ? (prg2_sub(c) ? MEBUS_UTL2 : MEBUS_A) : (prg2_sub(c) ? MEBUS_SUB_B : MEBUS_B);
    dme_code = 255;
    pnu_x_me_xpt_ReadBus(c->me, bus, &sel_pair, &high_tally, &use_key_source);
    if (use_key_source) sel_pair = -1;
  }
  const int colour = high_tally ? PMP_COL_RED : PMP_COL_AMBER;
  int macro_bus = -1, dme_row = 255;
  if (bus != 255) {
    macro_bus = L().MeXptSspBusToMacroBus ? L().MeXptSspBusToMacroBus(bus) : MeXptSspBusToMacroBus_Default(bus);
    // A bus without a macro number ends the drawing, so lamps keep their state. With the default
    // map this happens for buses 3 and 4.
    if (macro_bus < 0 || macro_bus == 255) return;
  } else if (dme_code == kDmeUtilCode1 || dme_code == kDmeUtilCode2) {
    dme_row = dme_code == kDmeUtilCode1 ? kDmeUtilRow1 : kDmeUtilRow2;
  } else {
    return;
  }
  const int count = led_row_count(c->effMe);
  const int me = c->me;
  // Page.
  int page = 0;
  // The page is settled in steps, and a later one overrides: a pressed SHIFT or the selected
  // pair's page, then the line of a dual-ME block, then the fixed page of a dual-bus row.
  if (pnu_x_me_xpt_PushShiftCheck(node, kSelOfLedRow[led_row]))
    page = 1;
  else if (shift_mode == 2)
    page = page_of_pair(me, c->effMe, count, sel_pair);
  if (c->dualMe == 1) {
    page = L().pnu_x_DualMeAssignMeCheckLine && L().pnu_x_DualMeAssignMeCheckLine(c->line) == 1 ? 1 : 0;
    if (shift_mode == 2) shift_mode = 1;
  }
  if (dual_bus) page = led_row >= 2 ? 1 : 0;
  // Macro indication.
  int list_head = 0;
  const int attach = macro_attach_mode(c, &list_head);
  if (attach == 128) {
    // DME utility rows have no macro bus and so get no attachment index.
    if (bus != 255) {
      // A mainSub of 2 on a background row joins two MEs. The button's pair on the partner ME,
      // kMp2MeOffset further on, then takes part in the attachment search, provided that the
      // partner has a block.
      const bool partner = c->mainSub == 2 && bkgd_row && Pnlmain_ConvMeToBlockId(c->effMe + kMp2MeOffset) != 255;
      build_fast_index(area, led_row, count, list_head, macro_bus, [&](int i) {
        return std::make_pair(button_pair(me, c->effMe, i, page),
                              partner ? button_pair(me, c->effMe + kMp2MeOffset, i, page) : kNoPair);
      });
    }
  }
  const bool enabled = bus == 255 || bus_enabled(c, bus);
  const bool panel_inhibit = (Inhibit_GetStatus() & 1) != 0;
  const int setup_me = pnu_x_xpt_SetupMe(c);
  // Turns the -1 of "no selection" into the 16-bit marker the lamp arguments use.
  const uint16_t sel = sel_pair < 0 ? kNoPair : static_cast<uint16_t>(sel_pair);
  const int partner_code = Pnlmain_ConvMeToBlockId(c->effMe + kMp2MeOffset);
  auto draw = [&](LgDevLedStatus_t* r, int button, int pg) {
    int xpt = 0, table = 0;
    // Looked up only while the panel inhibit is on. An inhibited crosspoint then blinks amber,
    // whatever is selected or attached.
    if (panel_inhibit && DevNum_to_XptNum(button, me, row_code, pg, &xpt, &table) &&
        Inhibit_GetXptModuleStatus(c->effMe, xpt) != 0)
      return lamp(r, PMP_LAMP_BLINK, PMP_COL_AMBER);
    XptLampArgs a{};
    a.sel_pair = sel;
    // On a disabled bus the buttons are given no pair, so none can match the selection.
    a.btn_pair = enabled ? button_pair(me, c->effMe, button, pg) : kNoPair;
    a.partner_pair = c->mainSub == 2 && bkgd_row && partner_code != 255
                         ? button_pair(me, c->effMe + kMp2MeOffset, button, pg)
                         : kNoPair;
    a.sel_colour = colour;
    a.me = me;
    a.main_sub = c->mainSub;
    a.attach_mode = attach;
    a.list_head = list_head;
    a.dme_row = dme_row;
    a.macro_bus = macro_bus;
    a.key_half = use_key_source;
    a.bkgd_row = bkgd_row;
    a.setup_me = setup_me;
    devTlyMacrolightingLed_pnu_x(a, r);
  };
  for (int i = 0; i < count && i < lgarea::XPT_ROW_N; ++i)
    draw(led_rec(area, 4 + 80 * led_row + i), i, page);
  // Repeated by each row drawn here; the result depends on the block and not on the row.
  block_lamps(c, node, area, row_code);
  // Side-flag lamp of the A and B buses.
  if (pnlStup_GetSidFlgBtnAsn(c->effMe) && count + 1 < lgarea::XPT_ROW_N) {
    LgDevLedStatus_t* r = led_rec(area, 4 + 80 * led_row + count + 1);
    // Entries 0 and 1 belong to A and B of the first line, 2 and 3 to those of the second, so B
    // with subFlag 1 reads entry 3. Other buses have no side flag and their lamp is put out.
    const int entry = bus == MEBUS_A || bus == MEBUS_B ? bus + (c->subFlag == 1 ? 2 : 0) : -1;
    if (entry >= 0 && side_flag_on(me, entry))
      lamp(r, PMP_LAMP_ON_HIGH, PMP_COL_AMBER);
    else
      unlit(r);
  }
  // Row SHIFT lamp.
  LgDevLedStatus_t* shift = led_rec(area, led_row);
  // A disabled bus darkens SHIFT. In modes 1 and 2 the lamp shows that page 1 is up; otherwise
  // SHIFT is a source button numbered right after the row, 20 in a row of 20.
  if (!enabled)
    unlit(shift);
  else if (shift_mode == 1 || shift_mode == 2)
    page == 1 ? lamp(shift, PMP_LAMP_ON_HIGH, colour) : unlit(shift);
  else
    draw(shift, count, page);
}

// ---- Clear and Refresh ------------------------------------------------------------------------------
bool is_me_detect_lgblock_xpt(int set) {
  // 255 means that the set has no block, and it must not reach the detection check.
  const int block = pnu_x_xpt_SetToBlock(set);
  return block != 255 && Lgblock_IsDetectedBlock(block);
}

namespace {
uint8_t* set_area(int set) {
  // A set whose block is not detected gives null, which makes Clear and Refresh do nothing.
  if (!is_me_detect_lgblock_xpt(set)) return nullptr;
  return lgBlock_getBlockStatus(pnu_x_xpt_SetToBlock(set));
}
void send_led(uint8_t* p, int level, int colour) {
  auto* r = reinterpret_cast<LgDevLedStatus_t*>(p);
  // Fills the record and sends it at once, with the status field reset.
  r->status = 0;
  r->lamp = static_cast<uint8_t>(level);
  r->color = static_cast<uint8_t>(colour);
  pnlStatus_sendMess(r);
}
}  // namespace

void devTly_PNU_X_ME_XPT_LgBlock_Status_Clear(int set) {
  using namespace lgarea;
  uint8_t* area = set_area(set);
  if (!area) return;
  const int glow = tlyStup_GlowLevel();
  // The SHIFT records and the four button rows lie one after another from XPT_SHIFT, so one loop
  // covers both.
  for (int i = 0; i < XPT_SHIFT_N + XPT_ROWS * XPT_ROW_N; ++i) send_led(area + XPT_SHIFT + i * LG_REC_LED, glow, PMP_COL_WHITE);
  for (int i = 0; i < XPT_FUNC_N; ++i) send_led(area + XPT_FUNC + i * LG_REC_LED, glow, PMP_COL_WHITE);
  // This group goes to level 0, not to the glow level used for the rows and function lamps.
  for (int i = 0; i < XPT_LED_N; ++i) send_led(area + XPT_LED + i * LG_REC_LED, 0, PMP_COL_WHITE);
  for (int i = 0; i < XPT_CHR_N; ++i) {
    uint8_t modes[2] = {0, 0};
    pnu_x_me_xpt_CharDisp(reinterpret_cast<LgDevCharDispStatus_t*>(area + XPT_CHR + i * LG_REC_CHR), 0, modes,
                          "        ", "");
  }
  for (int i = 0; i < XPT_LCD_N; ++i) devTly_Xpt_FlxPad_Clear(reinterpret_cast<LgDevLcdStatus_t*>(area + XPT_LCD + i * LG_REC_LCD));
}

void devTly_PNU_X_ME_XPT_LgBlock_Status_Refresh(int set) {
  using namespace lgarea;
  uint8_t* area = set_area(set);
  if (!area) return;
  // Unlike Clear, Refresh sends nothing. It only overwrites the stored lamp or mode fields with
  // marker values, 4 for LEDs, 3 for character displays and 9 for LCDs, and leaves the other
  // fields alone.
  auto mark_led = [](uint8_t* p) { reinterpret_cast<LgDevLedStatus_t*>(p)->lamp = 4; };
  for (int i = 0; i < XPT_SHIFT_N + XPT_ROWS * XPT_ROW_N; ++i) mark_led(area + XPT_SHIFT + i * LG_REC_LED);
  for (int i = 0; i < XPT_LED_N; ++i) mark_led(area + XPT_LED + i * LG_REC_LED);
  for (int i = 0; i < XPT_FUNC_N; ++i) mark_led(area + XPT_FUNC + i * LG_REC_LED);
  for (int i = 0; i < XPT_CHR_N; ++i)
    reinterpret_cast<LgDevCharDispStatus_t*>(area + XPT_CHR + i * LG_REC_CHR)->disp.mode = 3;  // the two-line marker
  for (int i = 0; i < XPT_LCD_N; ++i) reinterpret_cast<LgDevLcdStatus_t*>(area + XPT_LCD + i * LG_REC_LCD)->lamp = 9;
}

// ---- key-bus utility row -------------------------------------------------------------------------
namespace {
struct KbuLamp {
  int level, colour;
};

KbuLamp kbu_unlit() { return {tlyStup_GlowLevel(), PMP_COL_WHITE}; }

// A function id as a register number (-1 beyond any register).
int register_of(uint64_t function) { return function <= 0x7FFFFFFF ? static_cast<int>(function) : -1; }

// A utility function's lamp by the utility engine's lamp result and the
// function's display kind: a pending selection shows on the selected
// button only; pre/post macro functions light green.
KbuLamp util_function_lamp(int result, int kind, bool selected) {
  // Tested ahead of the switch, which would light a pending selection amber on unselected buttons
  // as well.
  if (result == 2 && kind == 2 && !selected) return kbu_unlit();
  switch (result) {
    case 2: return {PMP_LAMP_ON_HIGH, kind == 7 ? PMP_COL_GREEN : PMP_COL_AMBER};
    case 3: return {PMP_LAMP_ON_HIGH, PMP_COL_AMBER};
    case 8: return {PMP_LAMP_FLASH, PMP_COL_AMBER};
    default: return kbu_unlit();
  }
}

// Fade to black follows the first ME's transition state: ready (0) amber,
// faded (3) red.  While the ME protect blocks fade to black, or in any
// other state, the lamp keeps its level in white.
constexpr int kProtectFadeToBlack = 0x8000;
KbuLamp fade_to_black_lamp(KbuLamp lamp) {
  if (!(pnlStup_getMeProtectMode() & kProtectFadeToBlack)) {
    size_t size = 0;
    const uint8_t* e = tlyImg_Rov3Element(0, 0x95, -1, 0, &size);
    // A missing or short element reads as -1, which matches neither state and ends in white at the
    // level passed in.
    const int state = e && size >= 7 ? e[6] : -1;
    if (state == 0) return {PMP_LAMP_ON_HIGH, PMP_COL_AMBER};
    if (state == 3) return {PMP_LAMP_ON_HIGH, PMP_COL_RED};
  }
  return {lamp.level, PMP_COL_WHITE};
}

// The lamp of key-bus utility button 0..359 by its action mode.
KbuLamp key_bus_util_lamp(int block, const LgDevLedStatus_t* led, int button, bool selected) {
  const uint64_t function = pnlStupKeyBusUtil2_FuncIDGet(button);
  KbuLamp lamp = kbu_unlit();
  // Paths that return from this switch skip the macro attachment at the end; those that break let
  // it override the lamp. These are mode 1, a filled shot-box register that is not the current
  // one, and the utility functions.
  switch (pnlStupKeyBusUtil2_ActModeGet(button)) {
    case 0: return lamp;
    case 1:
      if (selected) lamp = {PMP_LAMP_ON_HIGH, PMP_COL_AMBER};
      break;
    case 3: {  // macro register
      const int state = L().SB_UTIL_LCD_Set_Macro_dt ? L().SB_UTIL_LCD_Set_Macro_dt(register_of(function)) : 0;
      // Selection is tested first, so a selected macro register in state 6 is steady and an
      // unselected one blinks.
      if (state != 0 && selected) return {PMP_LAMP_ON_HIGH, PMP_COL_AMBER};
      if (state == 6) return {PMP_LAMP_BLINK, PMP_COL_AMBER};
      return lamp;
    }
    case 4: {  // shot-box register
      const int reg = register_of(function);
      // A missing link counts as an empty register, which stays unlit.
      if (!L().ShotBoxRegisterFilled || !L().ShotBoxRegisterFilled(reg)) return lamp;
      if (L().SS_PhsRgn_getCurRegNo && L().SS_PhsRgn_getCurRegNo() == reg) return {PMP_LAMP_ON_HIGH, PMP_COL_AMBER};
      break;
    }
    default: {  // a utility function
      int kind = 0;
      const int result = L().SB_UTIL_LCD_Set_dt ? L().SB_UTIL_LCD_Set_dt(function, &kind, block) : 0;
      lamp = util_function_lamp(result, kind, selected);
      if (kind == 8) lamp = fade_to_black_lamp(lamp);
      break;
    }
  }
  // The call returns the colour and changes the level through the pointer; both stay as they were
  // when no attachment applies.
  lamp.colour = MacroAttachi_GetLedColor_KeyBusUtil2(block, led, lamp.colour, button, &lamp.level);
  return lamp;
}
}  // namespace

int MacroAttachi_GetLedColor_KeyBusUtil2(int block, const LgDevLedStatus_t* led, int colour, int button, int* level) {
  // Each failed check hands the caller's colour back and leaves the level untouched, so the button
  // keeps its ordinary lamp.
  if (!led || !level || button < 0 || button >= kKeyBusUtilBanks * kKeyBusUtilPerBank) return colour;
  const LgDevEntry_t* device = devTly_LgDevOf(&led->addr);
  if (!device) return colour;
  // The event {key-bus utility, the block's macro effect, bank, button 1..36}.
  const LgBlockConvData* c = block >= 0 && block <= 172 ? Lgblock_GetLgblockConvData(block) : nullptr;
  uint8_t effect = 0;
  if (!c || !MP2Cvt_EfftoMacEff(c->effMe, &effect)) return colour;
  // Button 75 becomes bank 2, button 4: 75 / 36 is 2 and the remainder 3 is counted from 1.
  const uint8_t data[4] = {4, effect, uint8_t(button / kKeyBusUtilPerBank), uint8_t(button % kKeyBusUtilPerBank + 1)};
  switch (devTlyCommonMacroStatus(kMacroEventKeyBusUtil, device, attach_list_head(block), data, sizeof data)) {
    case 1: *level = PMP_LAMP_BLINK; return PMP_COL_GREEN;
    case 2:
    case 3: *level = PMP_LAMP_BLINK; return PMP_COL_AMBER;
    default: return colour;
  }
}

void devTly_PNU_X_MeXpt_KeyBusUtil(int block, uint8_t* area, int led_row) {
  const LgBlockConvData* c = block >= 0 && block <= 172 ? Lgblock_GetLgblockConvData(block) : nullptr;
  if (!c || !area || led_row < 0 || led_row > 3 || c->me > 5) return;
  const int setup_me = pnu_x_xpt_SetupMe(c);
  int n = KeyBusUtil_MeXptCountGet(c->me);
  if (n > lgarea::XPT_ROW_N) n = lgarea::XPT_ROW_N;
  // The side-flag button takes one place off the row: with 20 buttons the last index is 18 instead
  // of 19. That last button is shown on the SHIFT record.
  const int last = pnlStup_GetSidFlgBtnAsn(setup_me) ? n - 2 : n - 1;
  // The record of utility button i: the row's buttons, the last on SHIFT.
  auto rec = [&](int i) { return i == last ? led_rec(area, led_row) : led_rec(area, 4 + 80 * led_row + i); };
  // The assignment is stored by row selector, so the LED row is converted first. The low seven
  // bits are the bank.
  const int bank = GinitSts_KeyBusUtilAssign_ModeGet(c->me, kSelOfLedRow[led_row]) & 0x7F;
  // A dual-ME block on its second line, or a bank beyond the ten of the
  // setup, shows the row dark.
  const bool dark = dual_me_line1(c) || bank >= kKeyBusUtilBanks;
  const int selected = Pnlmain_GetKEY_BUS_UITL_SEL_NO();
  const bool shortcut = Get_UTL_MenuShotCut_dt_mode() == 3;
  // The limit of 36 keeps a long row from running on into the next bank's buttons.
  for (int i = 0; i <= last && i < kKeyBusUtilPerBank; ++i) {
    LgDevLedStatus_t* r = rec(i);
    if (!devTly_LgDevOf(&r->addr)) continue;  // no button there
    if (dark) {
      unlit(r);
      continue;
    }
    // Place 4 of bank 3 is utility button 3 * 36 + 4 = 112.
    const int button = bank * kKeyBusUtilPerBank + i;
    // In this menu mode the whole row blinks and the functions' own states are not shown; green
    // marks the selected button.
    if (shortcut) {
      lamp(r, PMP_LAMP_BLINK, button == selected ? PMP_COL_GREEN : PMP_COL_AMBER);
      continue;
    }
    const KbuLamp l = key_bus_util_lamp(block, r, button, button == selected);
    lamp(r, l.level, l.colour);
  }
}

// ---- ME-AUX lamp -------------------------------------------------------------------------------
void devTlyMeAuxMacrolightingLed2(const MeAuxLampArgs& a, LgDevLedStatus_t* led) {
  if (!led) return;
  // The macro status is taken first. States 1 to 4 and 254 settle the lamp by themselves, while
  // -1, 0 and 255 mean no attachment and fall through to selection, AUX mix and source colour in
  // that order.
  const int status = devTlyMeAuxXptLedBtnStatus(a.btn_pair, &led->addr, a.attach_mode, a.me, a.bus_id, a.list_head,
                                                a.key_flag, a.near_far);
  // Outside free key-row mode, an ME without an ME-AUX delegation keeps the lamp it has.
  if (!pnlStup_KeyRowMode_FreeMode_CHK(a.setup_me) && !a.meaux_delegated) return;
  // The whole pair: an inhibited entry (bit 15) never equals the selected pair.
  const bool selected = a.btn_pair != kNoPair && a.sel_pair != kNoPair && a.btn_pair == a.sel_pair;
  int mix_level = 0, mix_colour = 0;
  const bool mix = devTly_AuxMix_Xpt_ligntingLed2(a.bus_id, a.btn_pair, &mix_colour, &mix_level);
  switch (status) {
    case 1: return lamp(led, PMP_LAMP_BLINK, PMP_COL_GREEN);
    case 2: return lamp(led, PMP_LAMP_BLINK, PMP_COL_AMBER);
    // The blink is red only on the selected button of an on-air bus.
    case 3: return lamp(led, PMP_LAMP_BLINK, selected && a.sel_colour == PMP_COL_RED ? PMP_COL_RED : PMP_COL_AMBER);
    case 4:
      // A steady attachment gives way to the selection and to the AUX mix; green is left for
      // buttons that are neither.
      if (selected) return lamp(led, PMP_LAMP_ON_HIGH, a.sel_colour);
      if (mix) return lamp(led, mix_level, mix_colour);
      return lamp(led, PMP_LAMP_ON_HIGH, PMP_COL_GREEN);
    case 254: return unlit(led);
    case -1:
    case 0:
    case 255: break;  // none
    default: return;  // the lamp keeps its state
  }
  if (selected) return lamp(led, PMP_LAMP_ON_HIGH, a.sel_colour);
  if (mix) return lamp(led, mix_level, mix_colour);
  int level = 0, colour = 0;
  // With nothing else to show, level and colour come from the source's colour lookup for this
  // pair.
  pnu_x_GetXptSourceColor(a.setup_me, a.btn_pair, a.key_flag, a.bkgd_row, &level, &colour);
  lamp(led, level, colour);
}

// ---- kinds of bus-status blocks -----------------------------------------------------------------
namespace {
struct KindRange {
  uint8_t first, last, kind;
};
// The ranges include both ends and do not overlap, so their order does not affect the result.
// Blocks in the gaps, such as 108 and 109, have no kind.
constexpr KindRange kBlockKinds[] = {
    {86, 93, 2},   {94, 97, 0},   {98, 101, 1},  {102, 105, 3}, {106, 107, 4}, {110, 117, 1}, {124, 127, 0},
    {128, 147, 1}, {150, 151, 2}, {152, 152, 3}, {155, 162, 1}, {163, 164, 2}, {165, 165, 3}, {167, 176, 5},
};
}  // namespace

int pnu_x_MeAux_BlockKind(int block) {
  // Block 130 falls in 128..147 and gives kind 1.
  for (const KindRange& r : kBlockKinds)
    if (block >= r.first && block <= r.last) return r.kind;
  return -1;
}

int pnu_x_MeAux_AuxtoMeBlock(int block, int command_me) {
  // A block with a kind is replaced by the ME's own block, so that the row uses the ME's
  // crosspoint table. A block without a kind, or an ME without a block id, leaves the number
  // unchanged.
  if (pnu_x_MeAux_BlockKind(block) < 0) return block;
  const int own = Pnlmain_ConvMeToBlockId(command_me);
  return own == 255 || own < 0 ? block : own;
}
