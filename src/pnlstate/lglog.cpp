// The input event log: one file-log line per logical input event, naming
// the block, the device type, the device and the press kind or values.
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgdev.h"
#include "pnlstate/pnlstate.h"

namespace {

// Builds one line of text for an input event and hands it to the file log. lglogInputData calls
// lglog_FormatLine, which joins four pieces in a fixed order: block name, device type, device name
// and value. The device name comes from the block number, which selects a name table, and from the
// event's type and number, which select a row in it; crosspoint blocks compute their names
// instead. Values, types and numbers without a name are printed in hex as "Unknown", so an odd
// event still leaves a trace. The tables are constant and no state is kept between events.
constexpr int kLineMax = 81;
constexpr int kPieceMax = 160;
// Three negative axes would need 32 characters, since each prints as eight hex digits, so the
// piece ends as "X=ffffffff,Y=ffffffff,Z=". Three non-negative axes take 20 and fit.
constexpr int kValueMax = 24;  // the value piece of types 0 to 6

// These values are compared directly with the event's type byte, so they must keep their numbers.
enum : uint8_t { BTN = 0, VOL = 1, FDR = 2, JS = 3, TB = 4, LED = 5, LCD = 6 };

// A device name or a run of them: numbers lo..hi of one device type; a
// run's format takes first + (number - lo).
struct NameRow {
  // Part of the key: the same number may name different devices under different types, as 0x102 in
  // kTenkey is button B0 but LED SNAPSHOT.
  uint8_t type;
  // Both ends are inclusive; a single device has lo equal to hi.
  uint16_t lo, hi;
  const char* fmt;
  // Only matters for formats with a number: "USER%d" over 0x116..0x11D with first 1 turns 0x118
  // into USER3. Plain names ignore the extra argument.
  int first;
};
struct NameTable {
  const NameRow* rows;
  int count;
};
template <size_t N>
constexpr NameTable table(const NameRow (&r)[N]) {
  // The count is deduced from the array, so adding a row needs no other change.
  return NameTable{r, static_cast<int>(N)};
}

const NameRow kTenkey[] = {
    {BTN, 0x100, 0x100, "ENTER", 0},     {BTN, 0x101, 0x101, "DOT", 0},       {BTN, 0x102, 0x10B, "B%d", 0},
    {LED, 0x000, 0x000, "UNDO", 0},      {LED, 0x001, 0x001, "STORE_STATUS", 0}, {LED, 0x002, 0x002, "TC", 0},
    {LED, 0x003, 0x003, "STORE", 0},     {LED, 0x004, 0x004, "RECALL", 0},    {LED, 0x005, 0x005, "MASTER", 0},
    {LED, 0x006, 0x006, "ALL", 0},       {LED, 0x010, 0x010, "SIGN", 0},      {LED, 0x011, 0x011, "CLR", 0},
    {LED, 0x012, 0x012, "TRIM", 0},      {LED, 0x102, 0x102, "SNAPSHOT", 0},  {LED, 0x103, 0x103, "EFF", 0},
    {LED, 0x104, 0x104, "SHOTBOX", 0},   {LED, 0x105, 0x105, "MACRO", 0},     {LED, 0x110, 0x110, "PP", 0},
    {LED, 0x111, 0x115, "ME%d", 1},      {LED, 0x116, 0x11D, "USER%d", 1},    {LED, 0x120, 0x127, "DME%d", 1},
    {LED, 0x130, 0x130, "GPI", 0},       {LED, 0x131, 0x131, "P2", 0},        {LED, 0x132, 0x132, "RTR", 0},
    {LED, 0x133, 0x135, "DEV%d", 1},     {LED, 0x136, 0x136, "SP", 0},        {LED, 0x137, 0x137, "SP1", 0},
    {LED, 0x138, 0x138, "SP2", 0},
};
// Names need not be unique within a table: COPY stands for both LED 0x001 and LED 0x108, so the
// log text alone does not identify the number.
const NameRow kMenu[] = {
    {VOL, 0x100, 0x104, "Knob%d", 1},   {LED, 0x000, 0x000, "EXT_DISP", 0},   {LED, 0x001, 0x001, "COPY", 0},
    {LED, 0x100, 0x102, "ME%d", 1},     {LED, 0x103, 0x103, "PP", 0},         {LED, 0x104, 0x104, "FRAME_MEM", 0},
    {LED, 0x105, 0x105, "COLOR_BKGD", 0}, {LED, 0x106, 0x106, "AUX", 0},      {LED, 0x107, 0x107, "CCR", 0},
    {LED, 0x108, 0x108, "COPY", 0},     {LED, 0x109, 0x109, "MISC", 0},       {LED, 0x10A, 0x10A, "STATUS", 0},
    {LED, 0x10B, 0x10B, "SPACE2", 0},   {LED, 0x10C, 0x10C, "DME", 0},        {LED, 0x10D, 0x10D, "GLB_EFF", 0},
    {LED, 0x10E, 0x10E, "SPACE3", 0},   {LED, 0x10F, 0x10F, "SPACE4", 0},     {LED, 0x110, 0x110, "RTR", 0},
    {LED, 0x111, 0x111, "SPACE5", 0},   {LED, 0x112, 0x112, "DEV", 0},        {LED, 0x113, 0x113, "MACRO", 0},
    {LED, 0x114, 0x114, "KEYFRAME", 0}, {LED, 0x115, 0x115, "EFF", 0},        {LED, 0x116, 0x116, "SNAPSHOT", 0},
    {LED, 0x117, 0x117, "SHOTBOX", 0},  {LED, 0x118, 0x118, "FILE", 0},       {LED, 0x119, 0x119, "USER_SETUP", 0},
    {LED, 0x11A, 0x11A, "ENG_SETUP", 0}, {LED, 0x11B, 0x11B, "DIAG", 0},      {LED, 0x120, 0x127, "PREFS%d", 1},
};
// Keys 5 to 8 do not follow keys 1 to 4 directly, so each run is split and its second half starts
// at 5: LED 0x007 is 5 + 1, NEXT_KEY6, and LED 0x049 is KEY6_CUT.
const NameRow kTrans[] = {
    {BTN, 0x000, 0x000, "FADER_SW", 0},   {FDR, 0x000, 0x000, "Fader", 0},       {LED, 0x000, 0x000, "NEXT_BKGD", 0},
    {LED, 0x001, 0x004, "NEXT_KEY%d", 1}, {LED, 0x005, 0x005, "NEXT_PRIOR", 0},  {LED, 0x006, 0x009, "NEXT_KEY%d", 5},
    {LED, 0x00A, 0x00A, "ALL", 0},        {LED, 0x00B, 0x00B, "PRIOR_SET", 0},   {LED, 0x00C, 0x00C, "NA", 0},
    {LED, 0x00D, 0x00D, "FM12_CLIP", 0},  {LED, 0x00E, 0x00E, "DME_WIPE", 0},    {LED, 0x00F, 0x00F, "MIX", 0},
    {LED, 0x010, 0x010, "NAM", 0},        {LED, 0x011, 0x011, "SUPER_MIX", 0},   {LED, 0x012, 0x012, "PST_COL_MIX", 0},
    {LED, 0x013, 0x013, "WIPE", 0},       {LED, 0x020, 0x020, "AUTO", 0},        {LED, 0x021, 0x021, "CUT", 0},
    {LED, 0x030, 0x030, "NORM", 0},       {LED, 0x031, 0x031, "NORM_REV", 0},    {LED, 0x032, 0x032, "REV", 0},
    {LED, 0x035, 0x035, "PTN_LIMIT", 0},  {LED, 0x036, 0x036, "LIMIT_SET", 0},   {LED, 0x040, 0x043, "KEY%d_CUT", 1},
    {LED, 0x044, 0x047, "KEY%d_AUTO", 1}, {LED, 0x048, 0x04B, "KEY%d_CUT", 5},   {LED, 0x04C, 0x04F, "KEY%d_AUTO", 5},
};
// BANK counts from 00 here, so LED 0x012 is BANK01, while the runs in kUtil start at BANK1.
const NameRow kVaro[] = {
    {LED, 0x000, 0x000, "UNDO", 0},     {LED, 0x001, 0x001, "DEL", 0},         {LED, 0x010, 0x010, "BANK_SEL", 0},
    {LED, 0x011, 0x013, "BANK%02d", 0}, {LED, 0x100, 0x100, "KEY", 0},         {LED, 0x101, 0x101, "WIPE", 0},
    {LED, 0x102, 0x102, "DME", 0},      {LED, 0x103, 0x103, "SNAPSHOT", 0},    {LED, 0x104, 0x104, "MASTER_EFF", 0},
    {LED, 0x105, 0x105, "SHOTBOX", 0},  {LED, 0x106, 0x106, "MACRO", 0},       {LED, 0x107, 0x107, "TRANS_RATE", 0},
    {LCD, 0x100, 0x100, "ENTER", 0},    {LCD, 0x101, 0x101, "DOT", 0},         {LCD, 0x102, 0x10B, "B%d", 0},
    {LCD, 0x10C, 0x10C, "BA", 0},       {LCD, 0x10D, 0x10D, "BB", 0},          {LCD, 0x10E, 0x10E, "BC", 0},
};
const NameRow kKeyer[] = {
    {VOL, 0x100, 0x104, "Knob%d", 1},  {LED, 0x100, 0x100, "PP", 0},          {LED, 0x101, 0x105, "ME%d", 1},
    {LED, 0x106, 0x106, "TRANS", 0},   {LED, 0x107, 0x107, "SUB_TRANS", 0},   {LED, 0x110, 0x117, "KEY%d", 1},
    {LED, 0x120, 0x127, "DME%d", 1},   {LED, 0x130, 0x137, "Assign%d", 1},    {LED, 0x180, 0x180, "OVER_RIDE", 0},
    {LED, 0x181, 0x181, "TRACE", 0},   {LED, 0x182, 0x182, "MON", 0},         {LED, 0x183, 0x183, "PROC_KEY", 0},
    {LED, 0x184, 0x184, "FM_FEED", 0}, {LED, 0x185, 0x185, "SHOW_KEY", 0},    {LED, 0x186, 0x186, "AUTO_DELEG", 0},
    {LED, 0x187, 0x187, "MORE", 0},
};
// The CH run is split as well: 0x007..0x00A are CH1 to CH4 and 0x00E..0x015 are CH5 to CH12.
const NameRow kTrackball[] = {
    {JS, 0x000, 0x000, "Joystick", 0},   {TB, 0x000, 0x000, "Trackball", 0},    {LED, 0x000, 0x004, "ME%d", 1},
    {LED, 0x005, 0x005, "PP", 0},        {LED, 0x006, 0x006, "DME", 0},         {LED, 0x007, 0x00A, "CH%d", 1},
    {LED, 0x00B, 0x00B, "MENU", 0},      {LED, 0x00C, 0x00C, "RUN_CTRL", 0},    {LED, 0x00D, 0x00D, "DEV", 0},
    {LED, 0x00E, 0x015, "CH%d", 5},      {LED, 0x100, 0x100, "LOCAL", 0},       {LED, 0x101, 0x101, "GLB", 0},
    {LED, 0x102, 0x102, "SRC", 0},       {LED, 0x103, 0x103, "TRGT", 0},        {LED, 0x104, 0x104, "ASP_PERS", 0},
    {LED, 0x105, 0x105, "LOC_SIZE", 0},  {LED, 0x106, 0x106, "LOC_XYZ", 0},     {LED, 0x107, 0x107, "ROT", 0},
    {LED, 0x108, 0x108, "SHIFT", 0},     {LED, 0x109, 0x109, "CLR_WORK_BUF", 0}, {LED, 0x10A, 0x10A, "AXIS_LOC", 0},
    {LED, 0x10B, 0x10B, "SPACE", 0},     {LED, 0x10C, 0x10C, "RSZR", 0},        {LED, 0x10D, 0x10D, "FINE", 0},
    {LED, 0x10E, 0x10E, "X", 0},         {LED, 0x10F, 0x10F, "Y", 0},           {LED, 0x110, 0x110, "Z", 0},
    {LED, 0x111, 0x111, "ME_DEF_RCALL", 0}, {LED, 0x112, 0x112, "CTR", 0},      {LED, 0x200, 0x200, "JS_SHIFT", 0},
};
const NameRow kUtil[] = {
    {LED, 0x100, 0x100, "EFF_LOOP", 0},       {LED, 0x101, 0x106, "BANK%d", 1},   {LED, 0x107, 0x109, "TRANS_RATE%d", 1},
    {LED, 0x10A, 0x10A, "KF_EDIT", 0},        {LED, 0x10B, 0x10B, "STOP_NEXT_KF", 0}, {LED, 0x10C, 0x10C, "NORM", 0},
    {LED, 0x10D, 0x10D, "NORM_REV", 0},       {LED, 0x10E, 0x10E, "REV", 0},      {LED, 0x10F, 0x10F, "REWIND", 0},
    {LED, 0x110, 0x110, "RUN", 0},            {LCD, 0x100, 0x117, "B%d", 1},
};
// The last digit belongs to the literal name; only the key number is computed, so 0x00A is
// KEY3_AUTO1.
const NameRow kKeyTrans[] = {
    {LED, 0x000, 0x007, "KEY%d_CUT1", 1},
    {LED, 0x008, 0x00F, "KEY%d_AUTO1", 1},
    {LED, 0x010, 0x017, "KEY%d_CUT2", 1},
    {LED, 0x018, 0x01F, "KEY%d_AUTO2", 1},
};
const NameRow kKeyFader[] = {
    {FDR, 0x000, 0x000, "Fader", 0},       {LED, 0x010, 0x010, "K_SS", 0},         {LED, 0x011, 0x011, "K_SS_STORE", 0},
    {LED, 0x012, 0x012, "SHIFT", 0},       {LED, 0x013, 0x013, "UNDO", 0},         {LED, 0x030, 0x030, "KEY1_CUT", 0},
    {LED, 0x031, 0x031, "KEY1_AUTO", 0},   {LED, 0x040, 0x040, "KEY2_CUT", 0},     {LED, 0x041, 0x041, "KEY2_AUTO", 0},
    {LED, 0x050, 0x050, "KEY3_CUT", 0},    {LED, 0x051, 0x051, "KEY3_AUTO", 0},    {LED, 0x060, 0x060, "KEY4_CUT", 0},
    {LED, 0x061, 0x061, "KEY4_AUTO", 0},   {LED, 0x100, 0x103, "K_SS_DISP%d", 1},  {LED, 0x130, 0x133, "KEY%d_DELEG", 1},
    {LED, 0x140, 0x140, "MIX", 0},         {LED, 0x141, 0x141, "WIPE", 0},         {LED, 0x142, 0x142, "NAM", 0},
    {LED, 0x143, 0x143, "SUPER_MIX", 0},   {LED, 0x144, 0x144, "PST_COL_MIX", 0},  {LED, 0x145, 0x145, "CUT", 0},
    {LED, 0x146, 0x146, "DME_WIPE", 0},
};
// The digits are LED events numbered from 0 here, not BTN events from 0x102 as in kTenkey.
const NameRow kMfTenkey[] = {
    {LED, 0x000, 0x009, "B%d", 0},      {LED, 0x00A, 0x00A, "DOT", 0},    {LED, 0x00B, 0x00B, "ENTER", 0},
    {LED, 0x100, 0x100, "TOP_MENU", 0}, {LED, 0x101, 0x101, "SS", 0},     {LED, 0x102, 0x102, "CAM", 0},
    {LED, 0x200, 0x200, "DRCT RCALL", 0}, {LED, 0x201, 0x201, "DEL", 0},  {LED, 0x202, 0x202, "STORE", 0},
    {LED, 0x300, 0x300, "BANK0", 0},    {LED, 0x301, 0x301, "BANK1", 0},
};

// The name kind of each block; crosspoint blocks build names from the
// number and have no table.
enum BlockKind : uint8_t { K_NONE, K_TENKEY, K_MENU, K_TRANS, K_VARO, K_KEYER, K_TB, K_UTIL, K_KTRANS, K_KFADER, K_MFTKY, K_XPT };
// Indexed by BlockKind, so the order must follow that enum exactly. The empty entry for K_NONE
// makes the lookup loop run zero times, and the name then falls through to "Unknown".
const NameTable kKindTables[] = {{nullptr, 0},     table(kTenkey),    table(kMenu),      table(kTrans),
                                 table(kVaro),     table(kKeyer),     table(kTrackball), table(kUtil),
                                 table(kKeyTrans), table(kKeyFader),  table(kMfTenkey),  {nullptr, 0}};

// Maps a block number to its name kind. Blocks 27 and 34 lie outside 99..172 and are therefore
// tested before the range check. Within that range the tests cover every number without overlap.
BlockKind block_kind(int block) {
  if (block == 27) return K_TENKEY;
  if (block == 34) return K_MENU;
  if (block < 99 || block > 172) return K_NONE;
  if (block >= 144 && block <= 155) return K_TRANS;
  if (block >= 117 && block <= 120) return K_KEYER;
  if (block == 121) return K_TB;
  if (block == 122 || block == 123) return K_UTIL;
  if (block >= 156 && block <= 167) return K_KTRANS;
  if (block >= 168 && block <= 171) return K_KFADER;
  if (block == 172) return K_MFTKY;
  if (block == 142 || block == 143) return K_XPT;
  // The lower bound of 99 was established above, so the subtraction cannot go negative. Block 106
  // gives 7 % 3 = 1, a transition block.
  if (block <= 116) {  // three blocks per ME: crosspoint, transition, Varo ver
    static constexpr BlockKind kMe[] = {K_XPT, K_TRANS, K_VARO};
    return kMe[(block - 99) % 3];
  }
  if (block >= 124 && block <= 141) {  // crosspoint and Varo ver of each further ME
    const int r = (block - 124) % 3;
    // The middle block of each group of three has no kind: 124 is crosspoint, 125 is none and 126
    // is Varo ver.
    return r == 0 ? K_XPT : r == 2 ? K_VARO : K_NONE;
  }
  return K_NONE;
}

// The device name into `name` (at least 16 bytes).
void device_name(const LG_EV_MESSAGE* ev, char* name, size_t size) {
  const unsigned n = ev->number;
  const BlockKind kind = block_kind(ev->block);
  if (kind == K_XPT) {
    // Indexed by the high byte of the number, in which rows 3 and 4 come before 1 and 2: 0x215
    // prints as "Row-1(15)".
    static const char* const kRows[] = {"Row-3(%02x)", "Row-4(%02x)", "Row-1(%02x)", "Row-2(%02x)"};
    // The 0x400 limit keeps the index within the four formats. Low bytes of 0x80 and above are
    // reported as unknown rather than folded onto another button.
    if (ev->type == LED && n < 0x400 && (n & 0xFFu) < 0x80) {
      snprintf(name, size, kRows[n >> 8], n & 0x7Fu);
      return;
    }
    if (ev->type == LCD && n < 0x80) {
      // Pads print in decimal from 1, unlike the row buttons, which print their raw index in hex:
      // pad number 0 is "XptPad(1)".
      snprintf(name, size, "XptPad(%d)", int(n & 0x7Fu) + 1);
      return;
    }
  } else {
    const NameTable& t = kKindTables[kind];
    for (int i = 0; i < t.count; ++i) {
      const NameRow& r = t.rows[i];
      // The first matching row wins, so an overlapping row added later in a table would never be
      // reached.
      if (r.type == ev->type && n >= r.lo && n <= r.hi) {
        snprintf(name, size, r.fmt, r.first + int(n - r.lo));
        return;
      }
    }
  }
  snprintf(name, size, "Unknown:%04x", n);
}

// The value bytes are in host order.
uint32_t rd32(const uint8_t* v) {
  // Copied rather than cast, because a byte pointer need not be aligned for a wider read.
  uint32_t x;
  memcpy(&x, v, sizeof x);
  return x;
}
uint16_t rd16(const uint8_t* v) {
  uint16_t x;
  memcpy(&x, v, sizeof x);
  return x;
}
// Sign-extends a 16-bit value to 32 bits. As %04x sets only a minimum width, 5 prints as 0005 but
// -2 prints as fffffffe.
uint32_t wide16(const uint8_t* v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(rd16(v)))); }

// Formats the value bytes according to the event type. Types 0 to 6 are built in a larger buffer
// and then cut to kValueMax; other types are written straight to the output as one 32-bit hex
// number and skip that cut.
void value_piece(const LG_EV_MESSAGE* ev, char* piece, size_t size) {
  const uint8_t* v = ev->value;
  char full[kPieceMax];
  switch (ev->type) {
    case BTN:
    case LED:
    case LCD: {
      const uint32_t kind = rd32(v);
      // Keeps the index inside the names used here, 0 to 3; larger kinds print their number.
      if (kind < 4)
        snprintf(full, sizeof full, "%s", LgButtonParamName[kind]);
      else
        snprintf(full, sizeof full, "Unknown(%02x)", kind);
      break;
    }
    case VOL:
      snprintf(full, sizeof full, "VOL=%04x", wide16(v));
      break;
    case FDR:
      // Fader values are read unsigned, so each side prints exactly four digits, at most
      // "M=ffff,S=ffff".
      snprintf(full, sizeof full, "M=%04x,S=%04x", rd16(v), rd16(v + 2));
      break;
    case JS:
    case TB:
      snprintf(full, sizeof full, "X=%04x,Y=%04x,Z=%04x", wide16(v), wide16(v + 2), wide16(v + 4));
      break;
    default:
      snprintf(piece, size, "Unknown(%02x)", rd32(v));
      return;
  }
  snprintf(piece, size, "%.*s", kValueMax, full);
}

}  // namespace

// Pads or cuts the device name to 12 characters and adds a comma and a space, so the piece is 14
// characters whatever the name and the next column lines up. A null argument or a size of zero or
// less leaves the text untouched.
void lglogConvlgdevNum(const LG_EV_MESSAGE* event, char* text, int size) {
  if (!event || !text || size <= 0) return;
  char name[32];
  device_name(event, name, sizeof name);
  snprintf(text, static_cast<size_t>(size), "%-12.12s, ", name);
}

// Assembles the line piece by piece, keeping it terminated after each one. A null event gives an
// empty line.
void lglog_FormatLine(const LG_EV_MESSAGE* ev, char* line, int size) {
  if (!line || size <= 0) return;
  line[0] = '\0';
  if (!ev) return;
  // One byte is held back for the terminator, and a larger caller buffer still yields at most 81
  // characters.
  const int room = size - 1 < kLineMax ? size - 1 : kLineMax;
  char piece[kPieceMax];
  int len = 0;
  for (int step = 0; step < 4; ++step) {
    piece[0] = '\0';
    switch (step) {
      case 0:
        PRINT_LgBlockName(piece, sizeof piece, ev->block);
        break;
      case 1:
        // Guards the type name lookup; larger types print their number instead.
        if (ev->type < 32)
          snprintf(piece, sizeof piece, "%-9.9s,", LgDevType[ev->type]);
        else
          snprintf(piece, sizeof piece, "Unknown(%02x),", ev->type);
        break;
      case 2:
        lglogConvlgdevNum(ev, piece, sizeof piece);
        break;
      default:
        value_piece(ev, piece, sizeof piece);
        break;
    }
    const int n = static_cast<int>(strlen(piece));
    // Pieces are never cut here, only left out whole. For types 0 to 6 the type, device and value
    // take at most 10 + 14 + 24 = 48 characters, so the value is certain to fit while the block
    // name stays within 33.
    if (len + n > room) break;  // this piece and the rest are dropped
    // The extra byte copies the terminator, which the next piece overwrites.
    memcpy(line + len, piece, static_cast<size_t>(n) + 1);
    len += n;
  }
}

void lglogInputData(const LG_EV_MESSAGE* event) {
  // Sized so that the formatter's 81-character limit applies, not the buffer's.
  char line[kLineMax + 1];
  lglog_FormatLine(event, line, sizeof line);
  flog2("lg", "%s\n", line);
}
