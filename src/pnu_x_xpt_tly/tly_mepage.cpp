/*
 * Draws the pad's LCD buttons for an ME crosspoint block: row labels, delegation choices and
 * re-entry buttons that show which source a bus carries. XptTlyMePage_Bind registers two page
 * handlers, one for the ME codes and one for the free buses. Each handler turns a button code into
 * a row, bus or key and calls a drawing function. Re-entry drawing first collects a bus's state in
 * a RowSource, then compares it with the source assigned to the button. Drawing functions return 0
 * when they decline; the free-bus handler then passes the button to the ME table's tally, while
 * the ME handler ignores the result.
 */
#include "pnu_x_xpt_tly/tly_mepage.h"

#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgblock_status.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_meaux.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "pnu_x_xpt_tly/lcd_page.h"
#include "pnu_x_xpt_tly/tly_merow.h"
#include "pnu_x_xpt_tly/tly_pad.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_xptasgn.h"

namespace {

const XptTlyLinks& L() { return XptTly_Links(); }

// LCD level and attributes of the pad's legends.
enum : int { LCD_LEVEL = 2, ATTR1 = 0, ATTR2 = 2 };

constexpr int kLastBlock = 172;
// Pad bytes: current delegation of rows 1 and 2, of free buses 1..4.
constexpr int kPadDelegRow1 = 21, kPadFreeBus1 = 17;
// Row delegation numbers of the key source delegations.
constexpr int kKeySourceFirst = 25, kKeySourceLast = 32;

// ---- delegation names ----------------------------------------------------------------------------
// Numbers first..last are `fmt` with number - first + 1, or `fixed`.
struct NameRange {
  int first, last;
  const char* fmt;
};
// The ranges run from 0 to 107 without a gap, so each number in that span gets a name. Number 15
// falls in 13..22 and becomes "UTL/|SB3", since 15 - 13 + 1 is 3.
constexpr NameRange kNameRanges[] = {
    {0, 7, "KEY%d"},       {8, 9, "UTL%d"},      {10, 10, "DME|EXT"},   {11, 12, "DME|UTL%d"},
    {13, 22, "UTL/|SB%d"}, {23, 23, "A"},        {24, 24, "B"},         {25, 32, "KEY%d"},
    {33, 33, "A|MAIN"},    {34, 34, "B|MAIN"},   {35, 35, "A|SUB"},     {36, 36, "B|SUB"},
    {37, 37, "EDIT|PVW"},  {38, 85, "AUX%d"},    {86, 87, "FMS%d"},     {88, 95, "DME|%dV"},
    {96, 103, "DME|%dK"},  {104, 107, "CCR%d"},
};
// The longest name, "UTL/|SB10", takes 9 characters plus the terminator. A longer format would be
// cut off by snprintf.
constexpr int kNameRoom = 12;
struct NameTable {
  char name[kFlxPadDelegNames][kNameRoom];
  NameTable() {
    // Fixed names go through the same call, as snprintf ignores an argument its format does not
    // use. The rows are indexed without a check, so kFlxPadDelegNames must stay above the highest
    // `last` in the ranges.
    for (const NameRange& r : kNameRanges)
      for (int n = r.first; n <= r.last; ++n) snprintf(name[n], kNameRoom, r.fmt, n - r.first + 1);
  }
};
// The table is built once, on the first call, and the pointers handed out from it stay valid from
// then on.
const NameTable& names() {
  static const NameTable t;
  return t;
}

// ---- block and source state ----------------------------------------------------------------------
struct PageCtx {
  int block;
  const LgBlockConvData* conv;
  int ea;  // the setup ME
  const InitStsXpt_t* pad;
  bool aux_mode;  // key rows in AUX mode
  bool dual_bus;
};
// Gathers what the drawing functions need to know about the node's block. It gives false for a
// null node, a block outside 0..172, missing conversion data or an ME number above 5; the context
// is then only partly filled and must not be used.
bool page_ctx(NODE_BODY* node, PageCtx* p) {
  if (!node) return false;
  p->block = node_getLgBlockNum(node);
  if (p->block < 0 || p->block > kLastBlock) return false;
  p->conv = Lgblock_GetLgblockConvData(p->block);
  if (!p->conv || p->conv->me > 5) return false;
  p->ea = pnu_x_xpt_SetupMe(p->conv);
  p->pad = getXptFlexPadData(p->conv);
  p->aux_mode = pnlStup_KeyRowMode_AUX_CHK(p->ea);
  // The link is optional; while it is not set, the block counts as single bus.
  p->dual_bus = L().IsDualBus && L().IsDualBus(p->block);
  return true;
}
// Without pad data the byte reads as 0, which as a delegation number means "KEY1".
int pad_byte(const PageCtx& p, int index) { return p.pad ? p.pad->b[index] : 0; }

// The bus a re-entry row shows and its current state.
struct RowSource {
  bool found = false;
  // It can differ from the bus that was read; -1 means no bus is named for the checks.
  int check_bus = -1;  // the bus the availability checks use
  // DME utility entries reuse the ME utility bus numbers in check_bus, so this flag keeps them out
  // of the ME utility inhibit check.
  bool dme = false;    // state from a DME utility entry
  // -1 stands for no source and matches no button, because a button's masked pair is never
  // negative.
  int pair = -1;
  int on_air = 0;
  int key_flag = 0;
};
// Reads the state from `bus` but leaves the availability checks to `check_bus`, so a row can show
// a substitute bus and still be checked under its own number.
void from_me_bus(const LgBlockConvData* c, int bus, int check_bus, RowSource* s) {
  pnu_x_me_xpt_ReadBus(c->me, bus, &s->pair, &s->on_air, &s->key_flag);
  s->found = true;
  s->check_bus = check_bus;
}
void from_dme_util(int bus, RowSource* s) {
  const AuxXptInfo info = aux_xpt_info_get(bus == MEBUS_UTL1 ? kDmeUtilRow1 : kDmeUtilRow2, 0, 0);
  s->found = true;
  s->dme = true;
  s->check_bus = bus;
  // 0xFFFF from the AUX information means no source and is turned into -1.
  s->pair = info.pair == 0xFFFF ? -1 : info.pair;
  s->on_air = info.tally;
  s->key_flag = 0;
}
// A key row's delegation: an ME bus, else a DME utility bus.
void from_delegation(const LgBlockConvData* c, int deleg, RowSource* s) {
  int flag = 0;
  const int bus = Xpt_FlexPad_Deleg2MeBus(deleg, &flag);
  // The ME bus lookup goes first, and the DME utility lookup is tried only when it gives nothing
  // in 0..23. If both fail, `s` stays not found and the button is drawn grey.
  if (bus >= 0 && bus < 24) return from_me_bus(c, bus, bus, s);
  const int util = Xpt_FlexPad_Deleg2DmeUtilBus(deleg, &flag);
  if (util == MEBUS_UTL1 || util == MEBUS_UTL2) from_dme_util(util, s);
}

// The sub half of an ME that runs the second program reads buses 2 and 6.
bool prg2_sub(const LgBlockConvData* c) {
  const auto fn = LgBlock_Neighbours().prg2modeCheck;
  return c->mainSub == 1 && fn && fn(c->me) == 1;
}

// Whether the row's bus may not be taken now.
bool unavailable(const PageCtx& p, const RowSource& s) {
  const LgBlockConvData* c = p.conv;
  // Both inhibit helpers return nonzero when the bus may be taken, hence the negation. Key buses
  // are asked by effective ME and main/sub half, utility buses by the plain ME number.
  if (Pnlmain_IsRov3MeBusKey(s.check_bus)) return !Inhibit_MeXptKeyBus(c->mainSub, c->effMe, s.check_bus);
  if ((s.check_bus == MEBUS_UTL2 || s.check_bus == MEBUS_UTL1) && !s.dme) return !get_mp2inhbt(c->me, s.check_bus);
  return false;
}

// Button index of a re-entry key, -1 when the table has none.
int reentry_button(int key) {
  // The table is read up to 13 entries, or to the first one whose source is 255. The result is a
  // zero-based button index.
  for (int i = 0; i < 13; ++i) {
    const XptReentry_t* r = Pnlmain_GetXpt_FlxPad_Reentry_Tbl(i);
    if (r->source == 255) break;
    if (r->source == key) return r->crosspoint;
  }
  return -1;
}

// The source name of a button; "" when the pair has none.
void source_text(uint16_t pair, int key_flag, char* text) {
  text[0] = '\0';
  // The low 14 bits of the pair are the number looked up. The text is cleared again on failure, so
  // nothing the lookup may have written is shown.
  if (!pnu_x_PairNoToLcdNameDspForm(0, kAttrPlain, 0, pair & 0x3FFF, key_flag, text)) text[0] = '\0';
}

// Shared last step of both re-entry paths. The button's assigned source gives the legend, and the
// bus state decides how it is drawn. A bus that was not found still shows the source name, but in
// grey.
int draw_reentry(const PageCtx& p, LgDevLcdStatus_t* record, const RowSource& s, int table, int button,
                 bool forced_unavailable) {
  // The assignment table counts buttons from 1, while `button` counts from 0.
  const uint16_t pair = pnlStup_GetXptAssign(table, button + 1);
  char text[kNameOutSize];
  source_text(pair, s.key_flag, text);
  const bool unav = !s.found || forced_unavailable || unavailable(p, s);
  // An empty assignment is never the bus's source.
  const bool selected = s.found && (pair & 0x3FFF) != 0 && (pair & 0x3FFF) == s.pair;
  return devTly_Xpt_FlxPad_Select_HighTally(record, unav ? 1 : 0, selected ? 1 : 0, s.on_air, text);
}

// Draws one delegation choice, lit when it is the row's current delegation. In AUX mode the
// choices do not apply and are all grey.
int row_deleg(int deleg, int button, NODE_BODY* node, LgDevLcdStatus_t* record) {
  // Numbers 25..32 carry the same KEY1..KEY8 names as 0..7, so they light the same buttons:
  // delegation 27 becomes 2 and lights "KEY3".
  if (deleg >= kKeySourceFirst && deleg <= kKeySourceLast) deleg -= kKeySourceFirst;
  PageCtx p{};
  if (!page_ctx(node, &p)) return 0;
  const char* name = FlxPad_Row_DelegName(button);
  if (p.aux_mode) return devTly_Xpt_FlxPad_Status_Gray(record, name);
  return devTly_Xpt_FlxPad_Select(record, button == deleg ? 1 : 0, name);
}

// The ME-AUX delegation of a setup ME: its row table id (255 none), the
// bus id and the delegation index.
int meaux_of(int ea, int* bus_id, int* deleg) {
  *bus_id = 255;
  *deleg = 255;
  // A negative block is reported as 255, so callers have one value to test for no delegation.
  const int block = pnu_x_MeAuxMetoBlockGet(ea, bus_id, deleg);
  return block < 0 ? 255 : block;
}

// ---- pad table codes -------------------------------------------------------------------------------
enum class PadKind : uint8_t { AssignStatus, Row1Deleg, Row2Deleg, Reentry, Clear };
struct CodeRange {
  uint16_t first, last;
  PadKind kind;
};
// Codes 16..38 and 39..61 give 23 choices for each row, numbered 0..22. Codes 78..125 are 48
// re-entry buttons, four rows of 12 keys. The ranges must not overlap, as the page handler stops
// at the first match.
constexpr CodeRange kMeCodes[] = {
    {1, 4, PadKind::AssignStatus}, {16, 38, PadKind::Row1Deleg}, {39, 61, PadKind::Row2Deleg},
    {78, 125, PadKind::Reentry},   {0xFFFF, 0xFFFF, PadKind::Clear},
};
constexpr int kReentryFirst = 78, kReentryKeys = 12;

}  // namespace

// ---- drawing forms ---------------------------------------------------------------------------------
int devTly_Xpt_FlxPad_Status(LgDevLcdStatus_t* record, const char* text) {
  padLcd_Draw(record, text, 2, 1);
  return 1;
}
int devTly_Xpt_FlxPad_Status_Gray(LgDevLcdStatus_t* record, const char* text) {
  padLcd_Draw(record, text, 3, 1);
  return 1;
}
int devTly_Xpt_FlxPad_Off(LgDevLcdStatus_t* record) {
  LCD_DISP(record, "", 1, 1, LCD_LEVEL, 2, 2);
  return 1;
}
// The lit and unlit looks used for every on/off choice on these pages.
int devTly_Xpt_FlxPad_Toggle(LgDevLcdStatus_t* record, int flag, const char* text) {
  padLcd_Draw(record, text, flag ? 1 : 2, flag ? 6 : 9);
  return 1;
}
int devTly_Xpt_FlxPad_Select(LgDevLcdStatus_t* record, int flag, const char* text) {
  return devTly_Xpt_FlxPad_Toggle(record, flag, text);
}
// Unavailable wins over selected, so an inhibited bus shows grey even on its current source. On
// air matters only for the selected button; selected but off air looks the same as a lit toggle.
int devTly_Xpt_FlxPad_Select_HighTally(LgDevLcdStatus_t* record, int unavailable, int selected, int on_air,
                                       const char* text) {
  if (unavailable) return devTly_Xpt_FlxPad_Status_Gray(record, text);
  if (!selected) return devTly_Xpt_FlxPad_Toggle(record, 0, text);
  padLcd_Draw(record, text, 1, on_air ? 13 : 6);
  return 1;
}
int devTly_Xpt_FlxPad_Clear(LgDevLcdStatus_t* record) {
  // Blanks the button with a space; the level drops to 0 unless is_display_lcd_btn_jump_page is
  // set.
  LCD_DISP(record, " ", 2, 1, is_display_lcd_btn_jump_page ? LCD_LEVEL : 0, ATTR1, ATTR2);
  return 1;
}

// Numbers outside the table give an empty string, so callers may pass a raw pad byte.
const char* FlxPad_Row_DelegName(int number) {
  if (number < 0 || number >= kFlxPadDelegNames) return "";
  return names().name[number];
}

// ---- re-entry ---------------------------------------------------------------------------------------
int devTly_Xpt_FlxPad_Me_Row_Xpt(NODE_BODY* node, LgDevLcdStatus_t* record, int row, int key) {
  PageCtx p{};
  if (!page_ctx(node, &p)) return 0;
  const int button = reentry_button(key);
  // A key without a crosspoint counts as handled, and the record is left as it was.
  if (button < 0) return 1;
  // The assignment table normally follows the effective ME; 255 or a negative value means there is
  // none, and nothing is drawn.
  int row_code = Pnlmain_ConvMeToBlockId(p.conv->effMe);
  if (row_code == 255 || row_code < 0) return 0;
  RowSource s;
  bool forced = false;
  switch (row) {
    case 0:
      if (p.aux_mode) {
        forced = true;  // the key-AUX delegation row has no source
        break;
      }
      from_delegation(p.conv, pad_byte(p, kPadDelegRow1), &s);
      break;
    case 1:
      if (p.aux_mode) {
        int bus_id = -1, deleg = 255;
        const int table_row = meaux_of(p.ea, &bus_id, &deleg);
        if (table_row == 255) return 0;
        // Table rows 167..176 all share row 5, so 170 becomes 5, while a row outside that span is
        // used unchanged.
        row_code = table_row >= 167 && table_row <= 176 ? 5 : table_row;
        const int back = L().pnu_x_get_dmexpt_near_far ? L().pnu_x_get_dmexpt_near_far(bus_id) : 0;
        const AuxXptInfo info = aux_xpt_info_get(bus_id, 0, back);
        s.found = true;
        s.check_bus = bus_id;
        s.pair = info.pair == 0xFFFF ? -1 : info.pair;
        s.on_air = info.tally;
        // On a single-bus block a key-bus utility destination is greyed, though its state has been
        // read.
        forced = !p.dual_bus && bus_id >= kKeyBusUtilFirst && bus_id <= kKeyBusUtilLast;
        break;
      }
      from_delegation(p.conv, pad_byte(p, kPadDelegRow1 + 1), &s);
      break;
    case 2:
      // The second program's sub half reads another bus here, but the availability check still
      // goes by A, and by B in the next case.
      from_me_bus(p.conv, prg2_sub(p.conv) ? MEBUS_UTL2 : MEBUS_A, MEBUS_A, &s);
      break;
    case 3:
      from_me_bus(p.conv, prg2_sub(p.conv) ? MEBUS_SUB_B : MEBUS_B, MEBUS_B, &s);
      break;
    default:
      break;
  }
  return draw_reentry(p, record, s, pnlStup_GetXptTableAssign(row_code), button, forced);
}

// Re-entry for free bus 0..3. The pad byte of that bus selects a free-bus entry, whose kind tells
// where the state comes from. Without pad data or an entry it returns 1, so the button stays as it
// was and the ME table is not asked.
int devTly_Xpt_FlxPad_FreeBus_Xpt_Reentry(const InitStsXpt_t* pad, NODE_BODY* node, LgDevLcdStatus_t* record,
                                          int free_bus, int key) {
  PageCtx p{};
  if (!page_ctx(node, &p)) return 0;
  const BusFreeData_t* d = pad && free_bus >= 0 && free_bus < 4 ? GetBusFreeData(pad->b[kPadFreeBus1 + free_bus]) : nullptr;
  if (!d) return 1;
  RowSource s;
  bool forced = false;
  switch (d->b[FBB_KIND]) {
    case FBK_ME:
    case FBK_ME_KEY: {
      const int bus = d->b[FBB_BUS];
      // ME bus numbers end at 23; a higher one has no state to read, so the button is greyed.
      if (bus >= 24) {
        // Only entries marked to follow the line move to the second program's buses, and only for
        // A and B; a fixed entry keeps its own bus.
        forced = true;
      } else if (d->b[FBB_FOLLOW_LINE] == 1 && prg2_sub(p.conv) && (bus == MEBUS_A || bus == MEBUS_B)) {
        from_me_bus(p.conv, bus == MEBUS_A ? MEBUS_UTL2 : MEBUS_SUB_B, -1, &s);
      } else {
        // Only the utility buses are checked here.
        from_me_bus(p.conv, bus, bus == MEBUS_UTL1 || bus == MEBUS_UTL2 ? bus : -1, &s);
      }
      break;
    }
    case FBK_DME_UTIL:
      from_dme_util(d->b[FBB_BUS] == 0 ? MEBUS_UTL1 : MEBUS_UTL2, &s);
      break;
    case FBK_AUX:
    case FBK_DME: {
      // check_bus stays -1 for these kinds, so no ME utility inhibit applies. Unlike the AUX-mode
      // row, the entry's key flag is kept and affects the name lookup.
      const int bus_id = d->b[FBB_BUS_ID];
      const int back = L().pnu_x_get_dmexpt_near_far ? L().pnu_x_get_dmexpt_near_far(bus_id) : 0;
      const AuxXptInfo info = aux_xpt_info_get(bus_id, 0, back);
      s.found = true;
      s.pair = info.pair == 0xFFFF ? -1 : info.pair;
      s.on_air = info.tally;
      s.key_flag = info.key_flag;
      break;
    }
    default:
      forced = true;  // no source to show
      break;
  }
  const int button = reentry_button(key);
  if (button < 0) return 1;
  return draw_reentry(p, record, s, FreeBusRow_XptTable(d, p.ea), button, forced);
}

// ---- delegations ------------------------------------------------------------------------------------
int devTly_Xpt_FlxPad_Me_Row1_Deleg(int deleg, int button, NODE_BODY* node, LgDevLcdStatus_t* record) {
  return row_deleg(deleg, button, node, record);
}
int devTly_Xpt_FlxPad_Me_Row2_Deleg(int deleg, int button, NODE_BODY* node, LgDevLcdStatus_t* record) {
  return row_deleg(deleg, button, node, record);
}

// Mode 2 lights the free bus's current choice, and mode 1 greys them all. Mode 0 greys too, but
// returns 0 for a shared button so that the ME table draws it. Other modes leave the record alone.
int devTly_Xpt_FlxPad_FreeBus_Deleg(const InitStsXpt_t* pad, int code, LgDevLcdStatus_t* record, int key_row_mode,
                                    int free_bus) {
  int shared = 0;
  const int key = BusFree_Bton2DispNo(code, &shared);
  const char* text = FlxPad_Row_DelegName(key);
  switch (key_row_mode) {
    case 2: {
      const int current = pad && free_bus >= 0 && free_bus < 4 ? pad->b[kPadFreeBus1 + free_bus] : kFreeBusNone;
      // The bound on `key` keeps a button at or past kFreeBusKeys unlit even when its number
      // equals the current byte.
      return devTly_Xpt_FlxPad_Toggle(record, current == key && key < kFreeBusKeys ? 1 : 0, text);
    }
    case 1: return devTly_Xpt_FlxPad_Status_Gray(record, text);
    case 0: return shared ? 0 : devTly_Xpt_FlxPad_Status_Gray(record, text);
    default: return 1;
  }
}

// ---- labels -----------------------------------------------------------------------------------------
int devTly_Xpt_FlxPad_Me_Row_Assign_Status(NODE_BODY* node, LgDevLcdStatus_t* record, int row) {
  static const char* const kFixed[4] = {"A", "B", "A", "B"};
  // Rows 2 and 3 have fixed labels and are drawn before the node is looked at, so they appear even
  // when no context can be built.
  if (row == 2 || row == 3) return devTly_Xpt_FlxPad_Status(record, kFixed[row]);
  PageCtx p{};
  if (row < 0 || row > 3 || !page_ctx(node, &p)) return 0;
  // On a dual-bus block the first two rows are labelled A and B as well, whatever their delegation
  // or AUX mode.
  if (p.dual_bus) return devTly_Xpt_FlxPad_Status(record, kFixed[row]);
  if (p.aux_mode) {
    if (row == 0) return devTly_Xpt_FlxPad_Status(record, "KEY|DELG");
    char text[24] = "";
    int bus_id = -1, deleg = 255;
    if (meaux_of(p.ea, &bus_id, &deleg) != 255 && deleg >= 0 && deleg < 36) {
      // Each setup ME has 36 consecutive words, so ME 1 with delegation 3 reads word 39. The bound
      // on `deleg` above keeps the index from running into the next ME's words.
      const int word = tlyStup_Word(0x9090, static_cast<size_t>(p.ea) * 36 + static_cast<size_t>(deleg), 0xFFFF);
      if (!pnu_x_KeyBusDestNameDspForm(word, kAttrPlain, text)) text[0] = '\0';
    }
    return devTly_Xpt_FlxPad_Status(record, text);
  }
  const int deleg = pad_byte(p, kPadDelegRow1 + row);
  // Only numbers below 33 are named here: 26 shows "KEY2", while 33 and above leave the label
  // blank.
  return devTly_Xpt_FlxPad_Status(record, deleg < 33 ? FlxPad_Row_DelegName(deleg) : "");
}

int devTly_Xpt_FlxPad_FreeBus_Assign_Status(const InitStsXpt_t* pad, int code, LgDevLcdStatus_t* record,
                                            int key_row_mode) {
  if (key_row_mode != 2) return 0;
  // Codes 1..4 read pad bytes 17..20. Missing pad data or another code gives 255, which is above
  // the last name, 107, and so draws a blank label.
  const int value = pad && code >= 1 && code <= 4 ? pad->b[kPadFreeBus1 + code - 1] : 255;
  return devTly_Xpt_FlxPad_Status(record, value <= 107 ? FlxPad_Row_DelegName(value) : "");
}

int devTly_Xpt_FlxPad_Me_Clear(LgDevLcdStatus_t* record) { return devTly_Xpt_FlxPad_Clear(record); }

// ---- pad tables -------------------------------------------------------------------------------------
void devTly_Xpt_FlxPad_MePage(NODE_BODY* node, uint8_t* area, InitStsXpt_t* pad, int b, int code, int) {
  LgDevLcdStatus_t* record = devTly_Xpt_FlxPad_Lcd(area, b);
  if (!record) return;
  for (const CodeRange& r : kMeCodes) {
    if (code < r.first || code > r.last) continue;
    // The offset within the range is the row, choice or key number the drawing functions expect.
    const int n = code - r.first;
    switch (r.kind) {
      case PadKind::AssignStatus: devTly_Xpt_FlxPad_Me_Row_Assign_Status(node, record, n); return;
      case PadKind::Row1Deleg:
        devTly_Xpt_FlxPad_Me_Row1_Deleg(pad ? pad->b[kPadDelegRow1] : 0, n, node, record);
        return;
      case PadKind::Row2Deleg:
        devTly_Xpt_FlxPad_Me_Row2_Deleg(pad ? pad->b[kPadDelegRow1 + 1] : 0, n, node, record);
        return;
      case PadKind::Reentry:
        // Code 103 gives offset 25, which is row 2, key 1.
        devTly_Xpt_FlxPad_Me_Row_Xpt(node, record, n / kReentryKeys, n % kReentryKeys);
        return;
      case PadKind::Clear: devTly_Xpt_FlxPad_Me_Clear(record); return;
    }
  }
}

// Handles the free-bus buttons. The code's table row names the group and the bus, 1..4, and the
// drawing functions take the bus counted from 0. `set` selects the key row mode, and re-entry is
// drawn here only in mode 2.
void devTly_Xpt_FlxPad_FreePage(NODE_BODY* node, uint8_t* area, InitStsXpt_t* pad, int b, int code, int set) {
  LgDevLcdStatus_t* record = devTly_Xpt_FlxPad_Lcd(area, b);
  const XptFlxPadFreeFunc_t* row = padTly_FreeRow(code);
  const int bus = row ? row->bus : 0;
  if (!record || bus < 1 || bus > 4) return;
  const int mode = pnlStup_KeyRowMode_GetStatus(set);
  int handled = 1;
  switch (static_cast<XptFreeGroup>(row->group)) {
    case XFG_ASSIGN_STATUS: handled = devTly_Xpt_FlxPad_FreeBus_Assign_Status(pad, code, record, mode); break;
    case XFG_REENTRY:
      // Each bus owns 12 codes from 78 on, so code 103 on bus 3 is 103 - 78 - 24 = key 1. The bus
      // in the table row must agree with the code, or the key number falls outside 0..11.
      handled = mode == 2 ? devTly_Xpt_FlxPad_FreeBus_Xpt_Reentry(pad, node, record, bus - 1,
                                                                  code - kReentryFirst - kReentryKeys * (bus - 1))
                          : 0;
      break;
    case XFG_DELEG:
    case XFG_UTIL_DELEG: handled = devTly_Xpt_FlxPad_FreeBus_Deleg(pad, code, record, mode, bus - 1); break;
    default: return;
  }
  // Declined: the ME table's tally of the same code draws the button.
  if (!handled) padTly_MeTableTally(node, area, pad, b, code, set);
}

// Registers the page handlers, ME codes one by one and free-bus buttons by group and bus. The
// buttons of these pages reach the drawing code through these bindings.
void XptTlyMePage_Bind() {
  // `code` has to be an int: the last range ends at 0xFFFF, and a 16-bit counter would wrap to 0
  // and never leave the loop.
  for (const CodeRange& r : kMeCodes)
    for (int code = r.first; code <= r.last; ++code) XptFlxPad_BindMe(static_cast<uint16_t>(code), nullptr, devTly_Xpt_FlxPad_MePage);
  for (int bus = 1; bus <= 4; ++bus)
    for (XptFreeGroup g : {XFG_ASSIGN_STATUS, XFG_REENTRY, XFG_DELEG, XFG_UTIL_DELEG})
      XptFlxPad_BindFree(g, bus, nullptr, devTly_Xpt_FlxPad_FreePage);
}
