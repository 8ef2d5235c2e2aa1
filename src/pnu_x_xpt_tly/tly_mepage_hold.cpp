/*
 * Draws the crosspoint pad's hold, protect, inhibit, dual-bus, AUX mix, key and image buttons into
 * LCD records. A tally that needs the ME or the block resolves the node into a PadCtx first, then
 * grays the button or hands an on/off state to a toggle helper. ME bus holds come from one table
 * read through padTly_HoldOn, at ME times 48 plus bus. The free-bus forms also take the key-row
 * mode and return 0 to pass the button on to the ME table's tally. The installer at the end ties
 * the functions to button codes, and shared functions work out their row, bus or image from that
 * code.
 */
#include "pnu_x_xpt_tly/tly_mepage_hold.h"

#include <cstring>
#include <iterator>

#include "lgblock/lgblock.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/aux_tly.h"
#include "pnu_x_xpt_tly/lcd_page.h"
#include "pnu_x_xpt_tly/tly_auxpage.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "pnu_x_xpt_tly/tly_mepage.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_initsts.h"
#include "setup/setup_paddisp.h"

namespace {

const XptTlyLinks& L() { return XptTly_Links(); }

constexpr const char* kHold = "XPT|HOLD";
constexpr int kKeyRowAux = 1, kKeyRowFree = 2;
// Stands for a missing block, bank or bus id in the lookups of this file.
constexpr int kNone = 255;

// Pad state bytes.
enum : int { PAD_VK = 4, PAD_FREE_BUS1 = 17, PAD_ROW1_DELEG = 21, PAD_ROW2_DELEG = 22 };

// ---- hold status line ----
struct HoldMark {
  int position;
  char text;
  int flag;  // 4 utility, 1 keys 1..4, 2 keys 5..8
  int bus;
};
// Columns 10, 14 and 21 are kept free of marks because the group letters go there. With key 5 held
// (bus 16), '5' lands in column 22 and bit 2 puts a 'K' in column 21, which reads "K5".
constexpr HoldMark kHoldLine[] = {
    {7, 'A', 0, 0},   {8, 'B', 0, 1},   {11, '1', 4, 15}, {12, '2', 4, 2},  {13, '3', 4, 6},
    {15, '1', 1, 7},  {16, '2', 1, 13}, {17, '3', 1, 9},  {18, '4', 1, 11}, {22, '5', 2, 16},
    {23, '6', 2, 22}, {24, '7', 2, 18}, {25, '8', 2, 20},
};
// Eight characters long, so its trailing space lies in column 7, which is also the column of the A
// mark. The marks therefore have to be written after the heading.
constexpr char kHoldLineHead[] = "XPTHLD: ";
constexpr int kHoldLineLength = 28;

// ---- hold keys: one per bus ----
enum HoldGate : uint8_t { GATE_NONE, GATE_KEY, GATE_MP2, GATE_PRG2, GATE_DME_UTIL };
struct HoldKey {
  uint16_t code;
  int bus;  // ME bus, or the hold entry of a DME utility bus
  const char* text;
  HoldGate gate;
  int key;  // key 0..7 of GATE_KEY
};
// The tally stops at the first matching code, so codes must stay unique. The installer binds from
// this same table, so a row added here is both bound and drawn. Key numbers do not follow bus
// numbers: KEY3 is key 2 but bus 9.
constexpr HoldKey kHoldKeys[] = {
    {63, 0, "A", GATE_NONE, 0},
    {64, 1, "B", GATE_NONE, 0},
    {65, 7, "KEY1", GATE_KEY, 0},
    {66, 13, "KEY2", GATE_KEY, 1},
    {67, 9, "KEY3", GATE_KEY, 2},
    {68, 11, "KEY4", GATE_KEY, 3},
    {69, 16, "KEY5", GATE_KEY, 4},
    {70, 22, "KEY6", GATE_KEY, 5},
    {71, 18, "KEY7", GATE_KEY, 6},
    {72, 20, "KEY8", GATE_KEY, 7},
    {73, 15, "UTL1", GATE_MP2, 0},
    {74, 2, "UTL2", GATE_MP2, 0},
    {75, 5, "DME|EXT", GATE_NONE, 0},
    {76, kHoldDmeUtil1, "DME|UTL1", GATE_DME_UTIL, 0},
    {77, kHoldDmeUtil2, "DME|UTL2", GATE_DME_UTIL, 0},
    {138, 6, "UTL3", GATE_PRG2, 0},
};

// ---- free-bus rows: {code, kind, bank, bus, .., MP2 flag @8, .., bus id @12, key flag @14} ----
enum : int { ROW_KIND = 1, ROW_BUS = 3, ROW_BUS_ID = 12, ROW_KEY = 14 };
// Pad bytes 17 to 20 hold one row code per free bus, so index 2 reads byte 19. Callers pass the
// result of a code subtraction or a failed search, which is why a negative index has to end in
// null here; they must test for null.
const uint8_t* free_row(const InitStsXpt_t* pad, int free_bus) {
  if (!pad || free_bus < 0 || free_bus > 3 || !L().GetBusFreeData) return nullptr;
  return L().GetBusFreeData(pad->b[PAD_FREE_BUS1 + free_bus]);
}
// The id is stored low byte first: bytes 0x2C and 0x01 give 300.
int row_bus_id(const uint8_t* row) { return row[ROW_BUS_ID] | (row[ROW_BUS_ID + 1] << 8); }

// Key-source bus ids of the free-bus KEY by the row's ME bus, per ME 0..5.
struct KeySourceBuses {
  int bus;
  int id[6];
};
// Read as row by bus and column by ME: bus 15 on ME 3 gives 97.
constexpr KeySourceBuses kKeySourceBuses[] = {
    {5, {115, 116, 117, 118, 196, 215}},
    {15, {91, 93, 95, 97, 192, 213}},
    {2, {92, 94, 96, 98, 193, 214}},
};
// An ME outside 0..5 or a bus without a row in the table yields kNone.
int key_source_bus_id(int bus, int me) {
  if (me < 0 || me > 5) return kNone;
  for (const KeySourceBuses& k : kKeySourceBuses)
    if (k.bus == bus) return k.id[me];
  return kNone;
}

// DME hold channel of the DME bus pairs 75/76 .. 89/90.
constexpr int kDmeHoldChannel[8] = {0, 1, 2, 3, 8, 9, 10, 11};

bool delegation_inhibited(int me) { return PnlL_inh2dis(me) == 1; }

// The bus of the ME-AUX row of an EA; false when the row has none.
bool meaux_bus(int ea, int* bus_id) {
  int deleg = 0;
  *bus_id = 0;
  return L().pnu_x_MeAuxMetoBlockGet && L().pnu_x_MeAuxMetoBlockGet(ea, bus_id, &deleg) != kNone;
}

// A key-source state: known, and whether a key source is in use.
bool use_key_source(int bus_id, bool* in_use) {
  // When the state is unknown, in_use keeps its old value, so callers initialise it and can tell
  // "unknown" from "off" by the return value.
  int flag = 0;
  if (!getUseKsrc(bus_id, &flag)) return false;
  *in_use = flag != 0;
  return true;
}

// XPT HOLD of a row delegation (0..12, 25..32).
void delegated_hold(const PadCtx& c, int deleg, LgDevLcdStatus_t* lcd) {
  // Delegations 0..7 and 25..32 lead to the same eight keys: 28 becomes key 3, just as 3 does, and
  // both show the hold of kMeKeyFillBus[3].
  if (deleg <= 7 || (deleg >= 25 && deleg <= 32)) {
    const int key = deleg >= 25 ? deleg - 25 : deleg;
    if (Inhibit_MeOpe_Key(0, c.ea, key) == 0) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, kHold);
    // c.me indexes the hold table. Code 0 is passed so that the A/B swap for codes 144 and 145
    // cannot touch the bus chosen here.
    devTly_Xpt_FlxPad_Me_XptHoldBus(c.me, 0, c.main_sub, kMeKeyFillBus[key], lcd);
    return;
  }
  switch (deleg) {
    case 8:
    case 9: {
      // The inhibit is asked for the effective ME while the hold is read for c.me; the two must
      // not be exchanged.
      const int bus = deleg == 8 ? MEBUS_UTL1 : MEBUS_UTL2;
      if (get_mp2inhbt(c.eff_me, bus) == 0) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, kHold);
      devTly_Xpt_FlxPad_Me_XptHoldBus(c.me, 0, c.main_sub, bus, lcd);
      return;
    }
    case 10: devTly_Xpt_FlxPad_Me_XptHoldBus(c.me, 0, c.main_sub, MEBUS_DME_EXT, lcd); return;
    case 11:
    // DME utility buses have hold entries of their own, so no ME offset is added.
    case 12: devTly_Xpt_FlxPad_Toggle(lcd, padTly_HoldOn(deleg == 11 ? kHoldDmeUtil1 : kHoldDmeUtil2), kHold); return;
    default: devTly_Xpt_FlxPad_Status_Gray(lcd, kHold); return;
  }
}

// XPT HOLD of the ME-AUX row's bus (AUX key-row mode).
void meaux_hold(const PadCtx& c, LgDevLcdStatus_t* lcd) {
  // The tests go from general to specific: no bus turns the button off, a disabled AUX bus grays
  // it, DME ids 75..90 read a DME channel, and what remains is converted to a bank and bus for the
  // common hold table.
  int bus_id = 0;
  if (!meaux_bus(c.ea, &bus_id)) return (void)devTly_Xpt_FlxPad_Off(lcd);
  if (!AuxXptEnableCheck(bus_id)) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, kHold);
  if (bus_id >= 75 && bus_id <= 90) return (void)devTly_Xpt_FlxPad_Toggle(lcd, padTly_DmeHoldOn(kDmeHoldChannel[(bus_id - 75) / 2]), kHold);
  int bank = kNone, bus = kNone;
  Pnlstatus_GetKeyDelegAuxBus_SspBankBus(bus_id, &bank, &bus);
  // The hold table stops before the monitor buses (bank 164): a bus
  // outside it has no hold and is shown unavailable.
  const int index = bank * 48 + bus;
  // Bank and bus are tested as well as the index, because a bus above 47 would land in the next
  // bank's entries and still look valid. Bank 2, bus 5 gives index 101.
  if (bank == kNone || bus < 0 || bus > 47 || index < 0 || index >= kHoldEntries) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, kHold);
  devTly_Xpt_FlxPad_Toggle(lcd, padTly_HoldOn(index), kHold);
}

}  // namespace

// ---- crosspoint hold -------------------------------------------------------------------------------
void devTly_Xpt_FlxPad_Me_Xpt_Hold_Status(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  PadCtx c;
  if (!padTly_Ctx(node, nullptr, &c) || !c.conv || c.me > 5) return;
  // The buffer starts as 28 blanks with room for the terminator, so columns that no mark or letter
  // owns stay blank.
  char text[kHoldLineLength + 1];
  memset(text, ' ', kHoldLineLength);
  memcpy(text, kHoldLineHead, sizeof kHoldLineHead - 1);
  text[kHoldLineLength] = '\0';
  int flags = 0;
  for (const HoldMark& m : kHoldLine) {
    // Bus 13 of ME 2 is entry 2 * 48 + 13 = 109.
    const bool on = padTly_HoldOn(c.me * 48 + m.bus);
    text[m.position] = on ? m.text : ' ';
    if (on) flags |= m.flag;
  }
  // A group letter shows as soon as one member of its group is held, so the letters can be set
  // only after the loop has gathered the flags.
  if (flags & 4) text[10] = 'U';
  if (flags & 1) text[14] = 'K';
  if (flags & 2) text[21] = 'K';
  LCD_DISP(lcd, text, 2, 1, PMP_LAMP_ON_HIGH, 1, 2);
}

// Finds the key by its code, evaluates its gate and draws the key's own text. A code that is not
// in the table leaves the record as it is.
void devTly_Xpt_FlxPad_Me_Xpt_Hold_Bus(InitStsXpt_t*, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  PadCtx c;
  if (!padTly_Ctx(node, nullptr, &c) || !c.conv || c.me > 5) return;
  for (const HoldKey& k : kHoldKeys) {
    if (k.code != code) continue;
    bool inhibited = false;
    switch (k.gate) {
      case GATE_NONE: break;
      // The inhibit lookups answer 0 for a blocked bus, hence the comparison with 0 here and in
      // the next case.
      case GATE_KEY: inhibited = Inhibit_MeOpe_Key(0, c.ea, k.key) == 0; break;
      case GATE_MP2: inhibited = get_mp2inhbt(c.eff_me, k.bus) == 0; break;
      case GATE_PRG2: inhibited = !padTly_Prg2(c.me); break;
      // The bus field is already a full table index here, so this case draws and returns before
      // the call below would add the ME offset.
      case GATE_DME_UTIL: devTly_Xpt_FlxPad_Toggle2(lcd, padTly_HoldOn(k.bus), k.text); return;
    }
    devTly_Xpt_FlxPad_Me_XptHoldBus2(c.me, k.bus, lcd, k.text, inhibited);
    return;
  }
}

int devTly_Xpt_FlxPad_Me_XptHoldBus(int me, int code, int assignment, int bus, LgDevLcdStatus_t* lcd) {
  if (me < 0 || me > 5) return 0;
  // On the sub half of a program-2 pair the A and B keys hold its own buses.
  if ((code == 144 || code == 145) && assignment == 1) bus = bus == 0 ? MEBUS_UTL2 : bus == 1 ? MEBUS_SUB_B : bus;
  // A bus outside 0..47 shows as not held instead of reading the neighbouring ME's entries. Code
  // 145 on the sub half of ME 2 reads 2 * 48 + 6 = 102.
  devTly_Xpt_FlxPad_Toggle(lcd, bus >= 0 && bus < 48 && padTly_HoldOn(me * 48 + bus), kHold);
  return 1;
}

void devTly_Xpt_FlxPad_Me_Xpt_Hold(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  PadCtx c;
  if (!pad || !padTly_Ctx(node, pad, &c) || !c.conv) return;
  // Tested ahead of the code, so an inhibited delegation grays the button in whatever mode the
  // rows are.
  if (delegation_inhibited(c.me)) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, kHold);
  const bool dual = padTly_DualBus(c.block);
  const int mode = padTly_KeyRowMode(c.ea);
  switch (code) {
    case 144:
    // The code minus 144 gives bus 0 or 1. The code is passed along too, since the callee needs it
    // to swap in the sub half's buses.
    case 145: devTly_Xpt_FlxPad_Me_XptHoldBus(c.me, code, c.main_sub, code - 144, lcd); return;
    case 143:
    case 127: {
      // Row 1 (143) and row 2 (127); on a dual-bus block the A and B buses.
      const bool row1 = code == 143;
      // A dual-bus block overrides the key-row mode, so it is tested first. Otherwise the row's
      // delegation byte decides, except in AUX mode: there row 1 is used to pick AUX destinations
      // and is grayed, while row 2 holds the ME-AUX bus.
      if (dual)
        devTly_Xpt_FlxPad_Me_XptHoldBus(c.me, code, c.main_sub, row1 ? MEBUS_A : MEBUS_B, lcd);
      else if (mode != kKeyRowAux)
        delegated_hold(c, pad->b[row1 ? PAD_ROW1_DELEG : PAD_ROW2_DELEG], lcd);
      else if (row1)
        devTly_Xpt_FlxPad_Status_Gray(lcd, kHold);
      else
        meaux_hold(c, lcd);
      return;
    }
    default: return;
  }
}

int devTly_Xpt_FlxPad_FreeBus_Xpt_Hold(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd,
                                       int key_row_mode) {
  // This is the single path that returns 0. In free mode the button counts as handled even when
  // its row or context is missing, so the ME table's tally does not draw instead.
  if (key_row_mode != kKeyRowFree) return 0;
  // Free buses 1..4 hold on codes 143, 127, 144, 145.
  static constexpr uint16_t kCodes[4] = {143, 127, 144, 145};
  // An unmatched code stays at -1, which free_row turns into null.
  int free_bus = -1;
  for (int k = 0; k < 4; ++k)
    if (kCodes[k] == code) free_bus = k;
  const uint8_t* row = free_row(pad, free_bus);
  PadCtx c;
  if (!row || !padTly_Ctx(node, pad, &c) || !c.conv) return 1;
  const int kind = row[ROW_KIND];
  const uint8_t* hold = nullptr;
  // Position of the hold flag in the record: byte 6 for kinds up to 3, byte 5 for kind 4.
  int at = 0;
  if (kind <= 3) {
    hold = L().me_xpt_BusFreeMode_XptHold_status ? L().me_xpt_BusFreeMode_XptHold_status(c.conv, row, 0) : nullptr;
    at = 6;
  } else if (kind == 4) {
    // A channel whose bus admits no crosspoint has no record: the button keeps its image.
    hold = L().me_xpt_BusFreeMode_DmeXptHold_status ? L().me_xpt_BusFreeMode_DmeXptHold_status(row) : nullptr;
    at = 5;
  } else if (kind == 5) {
    devTly_Xpt_FlxPad_Status_Gray(lcd, kHold);
    return 1;
  }
  // With no record, the button keeps its earlier image; this also covers an unset link and kinds
  // above 5.
  if (hold) devTly_Xpt_FlxPad_Toggle(lcd, hold[at] == 1, kHold);
  return 1;
}

// ---- protect, inhibit, dual background bus ------------------------------------------------------------
void devTly_Xpt_FlxPad_Me_Row_Protect(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  // The protect flags are not stored in row order: code 134 is row 3 and reads byte 13, while row
  // 1 reads byte 15.
  static constexpr int kByte[4] = {15, 16, 13, 14};
  const int row = code - 131;
  static constexpr const char* kText[4] = {"ROW-1|PROT", "ROW-2|PROT", "ROW-3|PROT", "ROW-4|PROT"};
  if (!pad || row < 1 || row > 4) return;
  // Only row 1 depends on the key-row mode, so the other rows are drawn without resolving the
  // node.
  if (row == 1) {
    PadCtx c;
    if (!padTly_Ctx(node, pad, &c) || !c.conv) return;
    if (padTly_KeyRowMode(c.ea) == kKeyRowAux && !padTly_DualBus(c.block)) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, kText[0]);
  }
  devTly_Xpt_FlxPad_Toggle(lcd, pad->b[kByte[row - 1]] == 1, kText[row - 1]);
}

void devTly_Xpt_FlxPad_Me_Xpt_Inhibit_Set(InitStsXpt_t*, int, NODE_BODY*, LgDevLcdStatus_t* lcd) {
  devTly_Xpt_FlxPad_Toggle(lcd, (Inhibit_GetStatus() & kInhibitSetting) != 0, "XPT|INHBT|SET");
}
void devTly_Xpt_FlxPad_Me_Xpt_Inhibit_AllClear(InitStsXpt_t*, int, NODE_BODY*, LgDevLcdStatus_t* lcd) {
  devTly_Xpt_FlxPad_Toggle(lcd, (Inhibit_GetStatus() & kInhibitAllClear) != 0, "XPT|INHBT|ALLCLR");
}

void devTly_Xpt_FlxPad_Me_Dual_BKGD_Bus(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  PadCtx c;
  if (!padTly_Ctx(node, nullptr, &c) || !c.conv) return;
  // Free key-row mode grays the button whatever the block's dual-bus state is.
  if (padTly_KeyRowMode(c.ea) == kKeyRowFree) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, "DUAL|BKGD|BUS");
  devTly_Xpt_FlxPad_Toggle(lcd, padTly_DualBus(c.block), "DUAL|BKGD|BUS");
}

// ---- AUX mix and key -------------------------------------------------------------------------------------
void devTly_Xpt_FlxPad_Me_Aux_Mix(InitStsXpt_t* pad, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  PadCtx c;
  if (!padTly_Ctx(node, pad, &c) || !c.conv) return;
  int bus_id = 0;
  // The order matters: meaux_bus fills bus_id, and the range test and mix check after it read that
  // value. Ids 217..226 are refused before the mix check is asked.
  const bool mix = padTly_KeyRowMode(c.ea) == kKeyRowAux && meaux_bus(c.ea, &bus_id) &&
                   !(bus_id >= 217 && bus_id <= 226) && AuxMixBusCheck(bus_id);
  if (!mix) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, "AUX|MIX");
  devTly_Xpt_FlxPad_Toggle(lcd, AuxCutMixModeSelect(bus_id) > 0, "AUX|MIX");
}

int devTly_Xpt_FlxPad_FreeBus_Aux_Mix(InitStsXpt_t* pad, int code, NODE_BODY*, LgDevLcdStatus_t* lcd,
                                      int key_row_mode) {
  // Codes 155..158 become free bus 0..3. Outside free mode the null row grays the button, and
  // since 1 is returned on both paths, the ME table's tally is not used for these codes.
  const uint8_t* row = key_row_mode == kKeyRowFree ? free_row(pad, code - 155) : nullptr;
  if (!row || row[ROW_KIND] != 3 || !AuxMixBusCheck(row_bus_id(row))) {
    devTly_Xpt_FlxPad_Status_Gray(lcd, "AUX|MIX");
    return 1;
  }
  devTly_Xpt_FlxPad_Toggle(lcd, AuxCutMixModeSelect(row_bus_id(row)) > 0, "AUX|MIX");
  return 1;
}

void devTly_Xpt_FlxPad_Me_Key(InitStsXpt_t* pad, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  PadCtx c;
  if (!pad || !padTly_Ctx(node, pad, &c) || !c.conv) return;
  int bus_id = 0;
  // Outside AUX key-row mode, or with no ME-AUX bus, the key has nothing to act on.
  if (padTly_KeyRowMode(c.ea) != kKeyRowAux || !meaux_bus(c.ea, &bus_id)) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, "KEY");
  // The link gets bus_id by address and may replace it, so it has to run before the bus is
  // classified.
  if (L().pnu_x_keyAuxPushSel) L().pnu_x_keyAuxPushSel(c.ea, &bus_id);
  const bool vk = pad->b[PAD_VK] == 1;
  bool in_use = false;
  switch (pnu_x_checkBusIsKey(bus_id)) {
    case 2: devTly_Xpt_FlxPad_Toggle(lcd, false, "KEY"); return;
    case 1:
      // Even ids are the second bus of a DME pair. A group link, the pad's VK byte or a key source
      // in use is enough to light the button.
      if (bus_id >= 76 && bus_id <= 90 && bus_id % 2 == 0) {
        const bool on = dme_group_linked(bus_id) || vk || (use_key_source(bus_id, &in_use) && in_use);
        devTly_Xpt_FlxPad_Toggle(lcd, on, "KEY");
      } else {
        devTly_Xpt_FlxPad_Toggle(lcd, MeAux_VK_StatusGet(c.ea) == 1, "KEY");
      }
      return;
    default:
      // Here an unknown key-source state grays the button; in the DME case above it merely fails
      // to light it.
      if (!use_key_source(bus_id, &in_use)) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, "KEY");
      devTly_Xpt_FlxPad_Toggle(lcd, in_use || vk, "KEY");
      return;
  }
}

int devTly_Xpt_FlxPad_FreeBus_Key(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd,
                                  int key_row_mode) {
  const int free_bus = code - 159;
  const uint8_t* row = key_row_mode == kKeyRowFree ? free_row(pad, free_bus) : nullptr;
  PadCtx c;
  // Byte 14 of the row must be 1 for the button to be usable; a missing row or context is grayed
  // in the same way.
  if (!row || !padTly_Ctx(node, pad, &c) || !c.conv || row[ROW_KEY] != 1) {
    devTly_Xpt_FlxPad_Status_Gray(lcd, "KEY");
    return 1;
  }
  // An active VK status lights the button without consulting the key source.
  if (FreeBus_MeAux_VK_StatusGet(c.ea, free_bus) == 1) {
    devTly_Xpt_FlxPad_Toggle(lcd, true, "KEY");
    return 1;
  }
  const int kind = row[ROW_KIND];
  bool in_use = false;
  // Kind 0 looks the id up by bus and ME, so bus 15 on ME 0 asks for 91. Kind 1 has no lookup and
  // stays off. Other kinds use the id stored in the row, and an unknown state counts as off.
  if (kind != 1) {
    const int id = kind == 0 ? key_source_bus_id(row[ROW_BUS], c.me) : row_bus_id(row);
    if (!use_key_source(id, &in_use)) in_use = false;
  }
  devTly_Xpt_FlxPad_Toggle(lcd, in_use, "KEY");
  return 1;
}

// ---- DME image buttons --------------------------------------------------------------------------------------
void devTly_Xpt_FlxPad_ImgBtn_Disp(int me, int image, int code, const char* text, bool enabled,
                                   LgDevLcdStatus_t* lcd) {
  // A missing enable link makes the button unusable, whereas a missing state link still draws it,
  // unlit.
  const bool usable = enabled && L().DmelImgBtnEnable && L().DmelImgBtnEnable(me, code) == 1;
  if (!usable) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, text);
  devTly_Xpt_FlxPad_Toggle(lcd, L().GetDmelImgBtn && L().GetDmelImgBtn(me, image) != 0, text);
}

namespace {
void image_button(NODE_BODY* node, LgDevLcdStatus_t* lcd, int b) {
  PadCtx c;
  if (!padTly_Ctx(node, nullptr, &c) || !c.conv || !Lgblock_IsMeXptBlock(c.block)) return;
  // The sub half uses images 2 and 3, so button B there is image 3 with key code 99.
  const int image = b + (c.main_sub == 1 ? 2 : 0);
  devTly_Xpt_FlxPad_ImgBtn_Disp(c.me, image, 96 + image, "IMAGE", true, lcd);
}
}  // namespace

void devTly_Xpt_FlxPad_ImgBtnA(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) { image_button(node, lcd, 0); }
void devTly_Xpt_FlxPad_ImgBtnB(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) { image_button(node, lcd, 1); }

int devTly_Xpt_FlxPad_FreeBus_ImgBtn(InitStsXpt_t* pad, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd,
                                     int key_row_mode) {
  if (key_row_mode != kKeyRowFree) {
    // 153 and 154 are the ME table's image buttons A and B.
    if (code >= 153) return 0;
    devTly_Xpt_FlxPad_Status_Gray(lcd, "IMAGE");
    return 1;
  }
  // Codes 151..154 become free bus 0..3. A missing row or context leaves the image alone but still
  // counts as handled.
  const uint8_t* row = free_row(pad, code - 151);
  PadCtx c;
  if (!row || !padTly_Ctx(node, pad, &c) || !c.conv) return 1;
  const int sub = c.main_sub == 1 ? 2 : 0;
  // Rows of another kind have no image button; passing enabled as false grays it.
  if (row[ROW_KIND] != 0) {
    devTly_Xpt_FlxPad_ImgBtn_Disp(c.me, sub, 96 + sub, "IMAGE", false, lcd);
    return 1;
  }
  const int bus = row[ROW_BUS];
  // Bus 1 picks the odd image of the half: on the sub half it gives image 3 and code 99. Buses
  // above 1 share the even number but are grayed through the enabled argument.
  const int image = (bus == 1 ? 1 : 0) + sub;
  devTly_Xpt_FlxPad_ImgBtn_Disp(c.me, image, 96 + image, "IMAGE", bus <= 1, lcd);
  return 1;
}

// ---- registration ---------------------------------------------------------------------------------------------
void XptTly_MePageHold_Install() {
  static const PadTallyRow kMe[] = {
      {62, padTly_Bound<devTly_Xpt_FlxPad_Me_Xpt_Hold_Status>},
      {126, padTly_Bound<devTly_Xpt_FlxPad_Me_Aux_Mix>},
      {127, padTly_Bound<devTly_Xpt_FlxPad_Me_Xpt_Hold>},
      {128, padTly_Bound<devTly_Xpt_FlxPad_Me_Key>},
      {129, padTly_Bound<devTly_Xpt_FlxPad_Me_Xpt_Inhibit_Set>},
      {130, padTly_Bound<devTly_Xpt_FlxPad_Me_Xpt_Inhibit_AllClear>},
      {131, padTly_Bound<devTly_Xpt_FlxPad_Me_Dual_BKGD_Bus>},
      {143, padTly_Bound<devTly_Xpt_FlxPad_Me_Xpt_Hold>},
      {144, padTly_Bound<devTly_Xpt_FlxPad_Me_Xpt_Hold>},
      {145, padTly_Bound<devTly_Xpt_FlxPad_Me_Xpt_Hold>},
      {153, padTly_Bound<devTly_Xpt_FlxPad_ImgBtnA>},
      {154, padTly_Bound<devTly_Xpt_FlxPad_ImgBtnB>},
  };
  // The codes registered here are the ones the shared functions compute with, for example 132..135
  // minus 131 for the protect row. Changing a code therefore means changing that arithmetic too.
  for (const PadTallyRow& r : kMe) XptFlxPad_BindMe(r.code, nullptr, r.tally);
  for (const HoldKey& k : kHoldKeys) XptFlxPad_BindMe(k.code, nullptr, padTly_Bound<devTly_Xpt_FlxPad_Me_Xpt_Hold_Bus>);
  for (uint16_t code = 132; code <= 135; ++code)
    XptFlxPad_BindMe(code, nullptr, padTly_Bound<devTly_Xpt_FlxPad_Me_Row_Protect>);
  // Binding counts free buses from 1, while the tallies derive an index from 0 out of the button
  // code.
  for (int k = 1; k <= 4; ++k) {
    XptFlxPad_BindFree(XFG_XPT_HOLD, k, nullptr, padTly_BoundFree<devTly_Xpt_FlxPad_FreeBus_Xpt_Hold>);
    XptFlxPad_BindFree(XFG_IMG_BTN, k, nullptr, padTly_BoundFree<devTly_Xpt_FlxPad_FreeBus_ImgBtn>);
    XptFlxPad_BindFree(XFG_AUX_MIX, k, nullptr, padTly_BoundFree<devTly_Xpt_FlxPad_FreeBus_Aux_Mix>);
    XptFlxPad_BindFree(XFG_KEY, k, nullptr, padTly_BoundFree<devTly_Xpt_FlxPad_FreeBus_Key>);
  }
}
