/*
 * Turns crosspoint state into what panel buttons show: short texts, display records and item
 * codes. The name lookups start from a pair, a key-bus code or a utility button and end in
 * name_form, which fills the caller's buffer; the writers pack finished texts into records and
 * hand them to the status senders. Router names come from walking the QW-NET or R-LNK wiring,
 * starting at a switcher input. Optional services are reached through the function table behind
 * L(), and an absent entry leaves the default text or value in place.
 */
#include "pnu_x_xpt_tly/xpt_names.h"

#include <cstring>

#include "lgblock/lgblock.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "setup/setup_keybus.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_xptasgn.h"

// Read by page_jump while an LCD image is built, so it must hold the right value before LCD_DISP
// or LCD_DISP2 is called. Nothing here resets it.
bool is_display_lcd_btn_jump_page = false;

namespace {

// Entries of this table may be null, so each use tests the pointer before calling through it.
const XptTlyLinks& L() { return XptTly_Links(); }

constexpr size_t kLineText = sizeof(PhsOledCharDispLine_t::text);  // 201

// Writes at most `limit` characters of `src` (read within `room` bytes)
// plainly or as (attribute, character) pairs, then a NUL.
void name_form(int attr, const char* src, size_t room, size_t limit, char* out) {
  // The limit counts source bytes, not output bytes. With an attribute, n characters take 2n + 1
  // bytes of `out`: "AB" with 0x81 becomes 81 'A' 81 'B' 00.
  const size_t n = strnlen(src, room) < limit ? strnlen(src, room) : limit;
  char* o = out;
  for (size_t i = 0; i < n; ++i) {
    if (attr != kAttrPlain) *o++ = static_cast<char>(attr);
    *o++ = src[i];
  }
  *o = '\0';
}

// Cuts at 200 characters and takes a null source as an empty text. Bytes behind the NUL keep their
// old content, so callers clear the record first.
void copy_line(char* dst, const char* src) {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"  // strnlen stops at the zero every shorter source ends with
#endif
  const size_t n = src ? strnlen(src, kLineText - 1) : 0;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  memcpy(dst, src ? src : "", n);
  dst[n] = '\0';
}

void set_line_attrs(PhsOledCharDispLine_t& l, int a, int b, int c, int d) {
  l.attr_a = static_cast<uint8_t>(a);
  l.flag1 = static_cast<uint8_t>(b);
  l.flag2 = static_cast<uint8_t>(c);
  l.attr_b = static_cast<uint8_t>(d);
}

// Part of the image handed to the sender, so both LCD writers must call it before sending.
void page_jump(_PHS_OLED_CHARDISP_PARAMETER& d) {
  const uint8_t on[3] = {1, 2, 2}, off[3] = {0, 0, 0};
  memcpy(d.marks, is_display_lcd_btn_jump_page ? on : off, 3);
}

// ---- character display ----
struct DispText {
  char text[65];   // upper-cased, at most 64 bytes
  size_t bytes;    // bytes of text
  int chars;       // characters (attribute bytes not counted)
  bool attributed;
};

// Gives each text a private upper-cased copy that cut_and_size may shorten. For 81 'a' 81 'b' the
// result has 4 bytes, 2 characters and `attributed` set.
DispText disp_text(const char* src) {
  DispText t{};
  // Upper-case a copy of at most 64 bytes read within the source's own length.
  const size_t n = src ? strnlen(src, 64) : 0;
  char raw[65];
  memcpy(raw, src ? src : "", n);
  raw[n] = '\0';
  StrToUpper(raw, t.text, sizeof t.text);
  // The terminator is set again at the source length, so `bytes` and the text agree whatever the
  // conversion left behind.
  t.text[n] = '\0';
  t.bytes = n;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(t.text[i]);
    if (c == kAttrHighlight || c == kAttrGray) {
      t.attributed = true;
    } else {
      ++t.chars;
    }
  }
  return t;
}

// Cut and size of a text in a mode: mode 1 two characters size 3, mode 2
// four characters size 2, mode 0 the whole text, size 2 for 3 or 4
// characters, else 0.
int cut_and_size(DispText& t, int mode) {
  if (mode == 1 || mode == 2) {
    // An attributed character takes two bytes, so the cut is doubled to avoid splitting a pair:
    // mode 1 keeps 2 bytes of plain text but 4 of attributed text.
    const size_t keep = static_cast<size_t>(mode == 1 ? 2 : 4) * (t.attributed ? 2 : 1);
    if (t.bytes > keep) {
      t.bytes = keep;
      t.text[keep] = '\0';
    }
    return mode == 1 ? 3 : 2;
  }
  // Counts characters, not bytes, so "CAM1" gets size 2 with or without attributes, while "CAM12"
  // gets 0.
  return t.chars == 3 || t.chars == 4 ? 2 : 0;
}

bool same_text(const PhsOledCharDispLine_t& l, const char* text) { return strncmp(l.text, text, kLineText) == 0; }

void fill_block(PhsOledCharDispLine_t& l, int size, const char* text) {
  set_line_attrs(l, size, 0, 0, 2);
  copy_line(l.text, text);
}

// Clears the stored display before filling it, so `a` and `b` must not point into r->disp. The
// marker, 0 for one text and 1 for two, is what pnu_x_me_xpt_CharDisp later compares to detect a
// change of layout.
void send_disp(LgDevCharDispStatus_t* r, int marker, int size_a, const char* a, int size_b, const char* b) {
  memset(&r->disp, 0, sizeof r->disp);
  r->disp.line_count = 2;
  r->disp.mode = static_cast<int8_t>(marker);
  r->disp.value = static_cast<uint16_t>(marker);
  fill_block(r->disp.line[0], size_a, a);
  fill_block(r->disp.line[1], size_b, b);
  pnlStatus_sendMess(r);
}

// ---- names ----
uint8_t name_mode() { return static_cast<uint8_t>(pnlStup_GetXptNameMode()); }

// Mode 1 prefers the description text; an empty one, or one starting with 0xFF, falls through to
// the numbered name that the other modes use. `out` needs 17 bytes.
void router_source_name(int mode, int source, char* out) {
  if (mode == 1) {
    const char* d = L().Get_p_descript_sname ? L().Get_p_descript_sname(source) : nullptr;
    if (d && d[0] != '\0' && static_cast<uint8_t>(d[0]) != 0xFF) {
      // The room of 16 lets a description that fills all its 16 bytes without a NUL be read
      // without running past it.
      name_form(kAttrPlain, d, 16, 16, out);
      return;
    }
  }
  char t[kSwerNameSize] = {};
  // The description lookup takes the zero-based source, this one counts from 1. The text is then
  // cut to 8 characters.
  if (L().rtrCtrlGetTypeNumSrcName) L().rtrCtrlGetTypeNumSrcName(source + 1, t, 9);
  t[8] = '\0';
  name_form(kAttrPlain, t, sizeof t, 16, out);
}

// The QW-NET wiring walk from (level, port): the last port reached, 0 when none.
int qwnet_walk(int level, int port) {
  constexpr int kPorts = 10000, kLevels = 8, kSteps = 79992;
  // One bit per level and port, 10000 bytes in all, kept per thread instead of on the stack. It
  // holds marks of the previous walk, hence the clearing at each call.
  thread_local uint8_t seen[kLevels * kPorts / 8];
  memset(seen, 0, sizeof seen);
  int last = 0;
  for (int step = 0; step < kSteps; ++step) {
    // A level or port outside the bitmap ends the walk.
    if (level < 1 || level > kLevels || port < 1 || port >= kPorts) break;
    // Level 2, port 5 gives bit 10005, which is bit 5 of byte 1250. The highest pair, level 8 and
    // port 9999, gives 79999 and still fits.
    const int bit = (level - 1) * kPorts + port;
    // A port met before means the wiring forms a loop; the walk stops and returns the last new
    // port.
    if (seen[bit / 8] & (1u << (bit % 8))) break;
    seen[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    last = port;
    // These values mean "no wiring", so an absent or silent lookup ends the walk at the current
    // port.
    int dest = 0xFFFF, dest_level = 255;
    if (L().QwnetUtil_GetWiringSetup) L().QwnetUtil_GetWiringSetup(port, level, &dest, &dest_level);
    if (dest == 0xFFFF) break;
    const int src = L().QwnetUtil_GetXptNumber ? L().QwnetUtil_GetXptNumber(dest, dest_level) : -1;
    if (src < 1 || src > 9999) break;
    port = src;
    level = dest_level;
  }
  return last;
}

// The R-LNK tally wiring walk from table index `index`: the last source
// reached (0..1023), -1 when none.
int rlnk_walk(int index) {
  constexpr int kIndexes = 8 * 1024, kSteps = 8192;
  uint8_t seen[kIndexes / 8] = {};
  int source = -1;
  for (int step = 0; step < kSteps; ++step) {
    // Tests the range before the bitmap is touched. A level of 0 or above 8 from the previous step
    // gives an index outside the table, so the walk ends here and keeps the source already found.
    if (index < 0 || index >= kIndexes || (seen[index / 8] & (1u << (index % 8)))) break;
    seen[index / 8] |= static_cast<uint8_t>(1u << (index % 8));
    const int entry = L().fldata_wiring ? L().fldata_wiring(index) : 0xFFFF;
    if (entry == 0xFFFF) break;
    // The entry packs the level in bits 10 to 15 and the destination in bits 0 to 9: 0x0C05 is
    // level 3, destination 5.
    const int level = (entry >> 10) & 0x3F, dest = entry & 0x3FF;
    const int s = L().RlnkStationSource ? L().RlnkStationSource(level, dest) : 0xFFFF;
    if (s > 0xFFFD) break;
    source = s & 0x3FF;
    // The next index uses the entry's level and the source just found: level 3 and source 7 give 2
    // * 1024 + 7 = 2055.
    index = (level - 1) * 1024 + source;
  }
  return source;
}

// Key-bus destination labels.
struct DestRange {
  int first, last;
  const char* fmt;  // printf form of the number
  int base;         // number = code - base
};
// A negative base makes the numbers start at 1: code 0 gives 0 + 1, "KEY1", and code 14 gives 14 -
// 13, "AUX|1".
constexpr DestRange kDestRanges[] = {
    {0, 7, "KEY%d", -1},       {14, 61, "AUX|%d", 13}, {768, 776, "UTL/|SB %d", 767},
};
struct DestFixed {
  int code;
  const char* text;
};
// No code here also lies in kDestRanges or in 64 to 79, so the order of the lookups does not
// matter. Code 777 follows the last UTL range but has its own text, without the space before the
// number.
constexpr DestFixed kDestFixed[] = {
    {8, "UTL1"},      {9, "UTL2"},      {10, "DME|EXT"}, {11, "DME|UTL1"}, {12, "DME|UTL2"},
    {13, "EDIT|PVW"}, {62, "FMS1"},     {63, "FMS2"},    {80, "CCR1"},     {81, "CCR2"},
    {777, "UTL/|SB10"},
};

// Display item of each row delegation code.
struct ItemRange {
  int first, last, item;  // item of `first`; consecutive codes count up
};
// The ranges are disjoint and the highest item is 39, below kDispItemShift (0x40), so flag bits
// can be ORed in without touching the item.
constexpr ItemRange kItems[] = {{0, 7, 3}, {8, 9, 11}, {10, 10, 13}, {11, 12, 14}, {13, 22, 20},
                                {23, 24, 1}, {25, 32, 30}, {108, 108, 38}, {109, 109, 39}};

// Utility mode 0..13 -> delegation code (11: the DME utility bus, by the ME's mode).
constexpr int kUtilDeleg[14] = {0, 1, 2, 3, 4, 5, 6, 7, 23, 24, 10, -1, 8, 9};

}  // namespace

// ---- writers -----------------------------------------------------------------------------------
int LCD_DISP(LgDevLcdStatus_t* record, const char* text, int colour_a, int colour_b, int level, int attr1,
             int attr2) {
  if (!record) return 0;
  // Starting from zeros makes unused bytes the same in every image, which matters because the
  // sender compares it with the stored one.
  LgDevLcdStatus_t next{};
  next.form = 0;
  next.lamp = static_cast<uint8_t>(level);
  next.color1 = static_cast<uint8_t>(colour_a);
  next.color2 = static_cast<uint8_t>(colour_b);
  next.disp.line_count = 1;
  set_line_attrs(next.disp.line[0], attr1, 0, 0, attr2);
  copy_line(next.disp.line[0].text, text);
  page_jump(next.disp);
  pnlSts_sendMsgLcd(record, &next);
  return 0;
}

int LCD_DISP2(LgDevLcdStatus_t* record, const char* line1, const char* line2, int colour_a, int colour_b,
              int line2_attr) {
  if (!record) return 0;
  LgDevLcdStatus_t next{};
  next.form = 0;
  next.lamp = PMP_LAMP_ON_HIGH;
  next.color1 = static_cast<uint8_t>(colour_a);
  next.color2 = static_cast<uint8_t>(colour_b);
  next.disp.line_count = 2;
  set_line_attrs(next.disp.line[0], 2, 2, 2, 2);
  copy_line(next.disp.line[0].text, line1);
  set_line_attrs(next.disp.line[1], line2_attr, 0, 0, 2);
  copy_line(next.disp.line[1].text, line2);
  page_jump(next.disp);
  pnlSts_sendMsgLcd(record, &next);
  return 0;
}

void pnu_x_me_xpt_CharDisp(LgDevCharDispStatus_t* record, int two_line, uint8_t modes[2], const char* first,
                           const char* second) {
  if (!record || !modes) return;
  DispText t1 = disp_text(first), t2 = disp_text(second);
  _PHS_OLED_CHARDISP_PARAMETER& d = record->disp;
  if (!two_line) {
    // `modes` is also an output: with one text the second mode follows the first, even when the
    // call then returns without sending.
    modes[1] = modes[0];
    if (modes[0] > 2) return;
    const int size = cut_and_size(t1, modes[0]);
    if (d.line[0].attr_a == size && d.mode == 0 && same_text(d.line[0], t1.text)) return;
    send_disp(record, 0, size, t1.text, size, t1.text);
    return;
  }
  int size_a = 0, size_b = 0;
  const char* a = "";
  const char* b = "";
  if (modes[0] == modes[1]) {
    size_a = cut_and_size(t2, modes[1]);
    size_b = cut_and_size(t1, modes[0]);
    a = t2.text;
    b = t1.text;
  } else {
    const bool cut1 = modes[0] == 1 || modes[0] == 2, cut2 = modes[1] == 1 || modes[1] == 2;
    const int s1 = cut1 ? cut_and_size(t1, modes[0]) : 0;
    const int s2 = cut2 ? cut_and_size(t2, modes[1]) : 0;
    if (cut1 || cut2) {
      a = t2.text;
      b = t1.text;
      if (cut2) {
        size_a = s2;
        size_b = 0;
      } else {
        size_a = 0;
        size_b = s1;
      }
    }
  }
  if (d.line[0].attr_a == size_a && d.line[1].attr_a == size_b && d.mode == 1 && same_text(d.line[0], a) &&
      same_text(d.line[1], b))
    return;
  send_disp(record, 1, size_a, a, size_b, b);
}

// ---- names --------------------------------------------------------------------------------------
bool pnu_x_PairNoToLcdNameDspForm(int macro_flag, int attr, int macro_reg, int pair, int half, char* out) {
  if (!out) return false;
  if (macro_flag == 1) {
    char label[kLabelLimit + 1] = {};
    if (L().Macro_Region_getLabel) L().Macro_Region_getLabel(macro_reg, label);
    label[kLabelLimit] = '\0';
    name_form(attr, label, sizeof label, kLabelLimit, out);
    return true;
  }
  // Everything that can fail comes before the first write to `out`, so false leaves the caller's
  // text as it was.
  int prim = 0;
  uint16_t code = 0;
  if (!conv_pair_no_to_primary(pair, half, &prim, &code)) return false;
  const int mode = name_mode();
  if (mode == 0) {
    size_t room = 0;
    const char* name = tlyImg_PrimName(prim, &room);
    name_form(attr, name ? name : "", name ? room : 1, kPairNameLimit, out);
    return true;
  }
  if (mode == 1 || mode == 2) {
    char name[kSwerNameSize];
    // Fetched plain into a local buffer and given its attributes afterwards, so they are applied
    // just once.
    get_swer_src_name(code, name);
    name_form(attr, name, sizeof name, kPairNameLimit, out);
    return true;
  }
  return false;
}

// `out` is cleared first and each early return leaves it empty, so the caller gets a terminated
// string in any case.
char* get_swer_src_name(uint16_t code, char* out) {
  memset(out, 0, kSwerNameSize);
  uint8_t ids[2] = {0, 0};
  if (L().tallyZvkIDforName) L().tallyZvkIDforName(ids);
  if (ids[1] && ids[0]) return out;
  // When neither id is set, switcher 1 is used; switcher 0 is used when only ids[1] is set. Both
  // set has already returned empty.
  const int sw = ids[1] ? 0 : 1;
  int n = 0, level = 0, offset = 0, count = 0;
  if (!L().getTallyTablePrimNum || !L().getTallyTablePrimNum(sw, code, &n)) return out;
  if (!L().fldataSW_inputs || !L().fldataSW_inputs(sw, &level, &offset, &count)) return out;
  if (n < 1 || n > count) return out;
  const int mode = name_mode();
  char name[kSwerNameSize] = {};
  if (L().SysConfQWNet_isEnable && L().SysConfQWNet_isEnable()) {
    // Ports count from 1 and R-LNK indexes from 0. For level 2, offset 16 and input 3 this walk
    // starts at port 19, the other at index 1024 + 16 + 3 - 1 = 1042.
    const int port = qwnet_walk(level, offset + n);
    if (port > 0 && (mode == 1 || mode == 2) && L().QwnetUtil_GetDiscriptionSrcName)
      L().QwnetUtil_GetDiscriptionSrcName(port, name, 16);
  } else {
    // The walk's start must lie inside the wiring table.
    if (level < 1 || level > 8) return out;
    const int source = rlnk_walk((level - 1) * 1024 + offset + n - 1);
    if (source >= 0 && (mode == 1 || mode == 2)) router_source_name(mode, source, name);
  }
  name[16] = '\0';
  name_form(kAttrPlain, name, sizeof name, 16, out);
  return out;
}

// Nothing is cut here: the whole text is copied, so `text` must be terminated and not null.
void set_key_bus_name_disp_split_lower(int attr, const char* text, char* out) {
  name_form(attr, text, strlen(text), strlen(text), out);
}

bool pnu_x_KeyBusDestNameDspForm(int code, int attr, char* out) {
  char text[16] = {};
  bool found = false;
  for (const DestFixed& f : kDestFixed)
    if (f.code == code) {
      snprintf(text, sizeof text, "%s", f.text);
      found = true;
    }
  for (const DestRange& r : kDestRanges)
    if (code >= r.first && code <= r.last) {
      snprintf(text, sizeof text, r.fmt, static_cast<uint16_t>(code - r.base));  // 1 to 48
      found = true;
    }
  if (code >= 64 && code <= 79) {
    // Two codes share a number, the even one V and the odd one K: code 67 gives 3 / 2 + 1 = 2,
    // "DME2|K".
    snprintf(text, sizeof text, "DME%d|%c", (code - 64) / 2 + 1, code % 2 == 0 ? 'V' : 'K');
    found = true;
  }
  if (!found || !out) return false;
  set_key_bus_name_disp_split_lower(attr, text, out);
  return true;
}

int pnu_x_devTly_ME_XPT_GetKeyBusUtilName(int show_label, int button, int attr, char* out) {
  // The stars survive when labels are off, the button is outside 0 to 359 or its mode is 0. The
  // other modes clear them first, so a failed lookup shows an empty label.
  char label[kLabelLimit + 1] = "****";
  if (show_label && button >= 0 && button < 360) {
    const int mode = pnlStupKeyBusUtil2_ActModeGet(button);
    const int function = static_cast<int>(pnlStupKeyBusUtil2_FuncIDGet(button));
    if (mode == 3) {
      memset(label, 0, sizeof label);
      if (L().Macro_Region_getLabel) L().Macro_Region_getLabel(function, label);
    } else if (mode == 4) {
      memset(label, 0, sizeof label);
      if (L().ShotBoxLabel) L().ShotBoxLabel(function, label);
    } else if (mode != 0) {
      memset(label, 0, sizeof label);
      // Labels lie 8 bytes apart, so button 5 uses bytes 40 to 47. The first byte is read with -1
      // as a probe, and a negative result leaves the label empty.
      const int r = tlyStup_Byte(0x9099, static_cast<size_t>(button) * kLabelLimit, -1);
      if (r >= 0)
        for (int i = 0; i < kLabelLimit; ++i)
          label[i] = static_cast<char>(tlyStup_Byte(0x9099, static_cast<size_t>(button) * kLabelLimit + i));
    }
    label[kLabelLimit] = '\0';
  }
  name_form(attr, label, sizeof label, kLabelLimit, out);
  return 1;
}

// ---- indicators --------------------------------------------------------------------------------
bool pnu_x_XPT_Indicator(int pair, int half, int* level, int* colour) {
  *level = 0;
  *colour = 0;
  int prim = 0;
  uint16_t code = 0;
  // Both outputs are already 0 here, so an early return means a dark LED.
  if (pair <= 0 || pair >= 301 || !conv_pair_no_to_primary(pair, half, &prim, &code)) return false;
  const int c = tlyImg_PrimColor(prim);
  *level = PMP_LAMP_ON_LOW;
  // A switcher colour beyond the eight user colours would be no LED colour.
  *colour = c <= 7 ? PMP_COL_USER1 + c : PMP_COL_WHITE;
  return true;
}

bool pnu_x_me_xpt_indicator(int setup_me_row, LgDevLedStatus_t* led, const LgDevLedStatus_t* values) {
  if (!led || !values) return false;
  PnlStsLedData d{values->status, values->lamp, values->color};
  // Blanking clears the lamp and colour but keeps the status, and the record is still sent so that
  // an LED already lit goes dark.
  if (tlyStup_Byte(0x908E, static_cast<size_t>(setup_me_row), 0) == 0) d.lamp = d.color = 0;
  return pnlSts_sendMsgLed(led, &d) == 1;
}

// ---- display items -------------------------------------------------------------------------------
int get_xpd_item(int deleg, int flags) {
  for (const ItemRange& r : kItems)
    if (deleg >= r.first && deleg <= r.last) return (r.item + deleg - r.first) | flags;
  return flags;
}

// Returns 1 even when it finds nothing and then leaves both outputs untouched, so callers preset
// `deleg` to -1 and test that, not the result.
int getDispItem_UtilMode(int slot, int setup_me, int* deleg, int* item) {
  if (slot < 0 || slot > 3 || setup_me < 0) return 1;
  const int mode = tlyStup_Word(0x90A5, static_cast<size_t>(setup_me) * 4 + static_cast<size_t>(slot), 255);
  if (mode < 0 || mode > 13) return 1;
  int d = kUtilDeleg[mode];
  // Only mode 11 has no fixed code; the ME's DME utility mode chooses between 11 and 12.
  if (d < 0) d = Pnlmain_GetDMEUtilMode(setup_me) == 1 ? 11 : 12;
  *deleg = d;
  *item = get_xpd_item(d, 0);
  return 1;
}

int getDispItem(NODE_BODY* node, int row, int key1_deleg, int key2_deleg) {
  if (!node || row < 0 || row > 3) return 0;
  const int block = node_getLgBlockNum(node);
  const int setup_me = pnu_x_xpt_SetupMe(Lgblock_GetLgblockConvData(block));
  const bool util = Pnlmain_GetUtilMode(setup_me) == 1;
  const int shift = pnu_x_me_xpt_PushShiftCheck(node, row) ? kDispItemShift : 0;
  int deleg = -1, item = 0;
  if (row >= 2) {
    // The item is worked out again from the code because the one from getDispItem_UtilMode carries
    // no shift flag.
    if (util && getDispItem_UtilMode(row, setup_me, &deleg, &item) && deleg >= 0) return get_xpd_item(deleg, shift);
    return (row == 2 ? 1 : 2) | shift;
  }
  // The order of these tests is the priority: dual bus first, then the AUX row mode, then the
  // utility mode, and last the key delegations passed in. The first two ignore the shift state.
  if (L().IsDualBus && L().IsDualBus(block)) return (row == 0 ? 18 : 19) | kDispItemShift;
  if (pnlStup_KeyRowMode_AUX_CHK(setup_me)) {
    if (row == 0) return get_xpd_item(108, 0);
    const int d = Pnlmain_GetKeyAUXDeleg(setup_me);
    return get_xpd_item(d < 0 || d == 255 ? 109 : d, 0);
  }
  if (util) getDispItem_UtilMode(row, setup_me, &deleg, &item);
  // Still -1 when utility mode is off or its slot has no valid mode; the row then shows its
  // ordinary key delegation.
  if (deleg < 0) deleg = row == 0 ? key1_deleg : key2_deleg;
  return get_xpd_item(deleg, shift);
}

int getDispItem_FreeMode(NODE_BODY* node, int row, const uint8_t* pad) {
  if (!node || !pad || row < 0 || row > 3) return 0;
  const int block = node_getLgBlockNum(node);
  const LgBlockConvData* conv = Lgblock_GetLgblockConvData(block);
  int shift = 0;
  if (conv && conv->dualMe && L().pnu_x_DualMeAssignMeCheckLine &&
      L().pnu_x_DualMeAssignMeCheckLine(conv->line) == 1) {
    shift = kDispItemShift;
  } else if (pnu_x_me_xpt_PushShiftCheck(node, row)) {
    shift = kDispItemShift;
  }
  // Rows 0 to 3 use bytes 17 to 20 of the record. The codes tested next are free-bus ones that
  // kItems lacks; the others go through the table.
  const int code = pad[17 + row];
  if (code == 33 || code == 35) return 1 | shift;
  if (code == 34 || code == 36) return 2 | shift;
  if (code >= 37 && code <= 107) return 39 | shift;
  return get_xpd_item(code, shift);
}

// Only sets marks and never clears them, so the caller must pass `vk` and `attrs` with their
// starting values. Both lines may match and be marked.
void DispVKSet(int row, int row16, uint8_t item_rows[2], uint8_t vk[2], uint8_t attrs[2], int* two_line,
               int highlight) {
  bool shown = false;
  for (int i = 0; i < 2; ++i) {
    if (item_rows[i] != row && item_rows[i] != row16) continue;
    shown = true;
    vk[i] = 1;
    if (highlight) attrs[i] = kAttrHighlight;
  }
  if (shown) return;
  *two_line = 0;
  item_rows[0] = static_cast<uint8_t>(row);
  vk[0] = 1;
  attrs[0] = highlight ? kAttrHighlight : kAttrPlain;
}
