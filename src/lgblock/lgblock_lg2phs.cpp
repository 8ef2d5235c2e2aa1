// Status record binding: each record of a block's status area gets the
// physical address of the device it shows.  Fixed tables decide most
// records; for the vuroz ode, transition, trackball and utility blocks
// the engineering setup's button assignment chooses the record.  Every
// record index, whether from a table or from the setup, is checked
// against its area; an entry without a record binds nothing.
#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_connect.h"
#include "lgblock/lgblock_setup.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgblock_status.h"

namespace {
using namespace lgarea;

// A run of device numbers mapped onto consecutive records.
struct Run {
  // Both ends are inclusive and base is the record of the first number: with {0x110, 0x117, 8},
  // number 0x112 gives 8 + 2 = 10.
  uint16_t first, last;
  int base;
};

template <size_t N>
int run_index(const Run (&runs)[N], uint16_t number) {
  for (const Run& r : runs)
    if (number >= r.first && number <= r.last) return r.base + (number - r.first);
  // Callers pass this -1 straight on as a record index, and bind_at drops it, so an unlisted
  // number needs no test of its own.
  return -1;
}

// Writes the address into record `index` of a record array (count
// records of `size` bytes from `base` in the block's area); `type` >= 0
// also goes into the record's kind byte.
void bind_at(int block, size_t base, size_t size, int count, int index, LgPhsAddr a, int type) {
  uint8_t* area = LgBlock_Info[block].blockStatus;
  // The one range check for table and setup indexes alike. Callers rely on it to drop -1 and
  // indexes past the count, so it must stay ahead of the pointer arithmetic below.
  if (!area || index < 0 || index >= count) return;
  uint8_t* rec = area + base + size_t(index) * size;
  rec[0] = a.line;
  rec[1] = a.unit;
  // Byte 2 holds either the logical type or the physical kind. The crosspoint binder passes -1 to
  // keep the kind; the LED, character and LCD helpers below pass the entry's type.
  rec[2] = type >= 0 ? uint8_t(type) : a.kind;
  rec[3] = a.number;
}

void bind_led(const LgDevEntry_t* e, size_t base, int count, int index, LgPhsAddr a) {
  bind_at(e->block, base, LG_REC_LED, count, index, a, e->type);
}
void bind_chr(const LgDevEntry_t* e, size_t base, int count, int index, LgPhsAddr a) {
  bind_at(e->block, base, LG_REC_CHR, count, index, a, e->type);
}
void bind_lcd(const LgDevEntry_t* e, size_t base, int count, int index, LgPhsAddr a) {
  bind_at(e->block, base, LG_REC_LCD, count, index, a, e->type);
}

// 64-bit function code of the setup, or `none` past the buffer.
int64_t setup_code(size_t offset, int64_t none) {
  int64_t v = none;
  return lgStup_engI64(offset, &v) ? v : none;
}

// Differs from -1, which the setup uses for an unassigned button. An unreadable code therefore
// binds nothing, while -1 selects the spare or dark record in the transition, trackball and
// utility binders.
constexpr int64_t kNoCode = INT64_MIN;

// ---- transition -----------------------------------------------------------------------
// Buttons below 0x40 whose function comes from table A, by position k.
const uint16_t kTransButtons[27] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                                    0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x30, 0x31, 0x32, 0x35, 0x36};
// Table B slot j of buttons 0x40..0x4F.
const uint8_t kTransJ[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};
// LED record of a table A function code 0..50 (-1 none).
const int8_t kTransCodeLed[51] = {35, 36, 37, 38, 39, 40, 41, 42, 43, 44,  // 0..9
                                  5,  25, 26, 27, 28, 29, 30, 31, 32, 33,  // 10..19
                                  34, 0,  54, 55, 56, 57, 59, 58, 52, 51,  // 20..29
                                  53, 60, 61, 62, 63, 64, 3,  4,  1,  2,   // 30..39
                                  -1, -1, 7,  6,  24, 45, 46, 47, 48, 49,  // 40..49
                                  50};
// Record shared by the transition buttons whose table A code is -1. It lies just past 64, the
// highest record in kTransCodeLed.
constexpr int kTransNoAssign = 65;

int trans_led_of_code(int64_t code) {
  if (code == -1) return kTransNoAssign;
  // The bounds test must come before the lookup, since the code is raw setup data. The table
  // leaves out records 8 to 23, which table B fills through 8 + code.
  return (code >= 0 && code <= 50) ? kTransCodeLed[code] : -1;
}

// ---- vuroz ode ------------------------------------------------------------------------
const uint16_t LgBlkFlex_ArryCnvLdt2BtnNo[14] = {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106,
                                                 0x000, 0x001, 0x107, 0x011, 0x012, 0x013, 0x010};

// Maps codes 0 to 36 one to one onto records 0 to 36: 0..6 go to 29..35, 10..35 go to 3..28, and
// 7, 8, 36 and 9 go to 0, 1, 2 and 36. Any other code, -1 included, binds nothing.
int flex_led_of_code(int64_t c) {
  if (c >= 0 && c <= 6) return int(29 + c);
  if (c == 7) return 0;
  if (c == 8) return 1;
  if (c == 9) return 36;
  if (c == 36) return 2;
  if (c >= 10 && c <= 35) return int(c - 7);
  return -1;
}

template <size_t N>
int index_of(const uint16_t (&list)[N], uint16_t v) {
  for (size_t i = 0; i < N; ++i)
    if (list[i] == v) return int(i);
  return -1;
}

// ---- fixed tables ---------------------------------------------------------------------
const Run kKeyerLed24[] = {{0x100, 0x107, 0}, {0x110, 0x117, 8}, {0x120, 0x127, 16}};
const Run kKeyerLed16[] = {{0x130, 0x137, 0}, {0x180, 0x187, 8}};
const Run kKeyerChr8[] = {{0x110, 0x117, 0}};
const Run kKeyerChr5[] = {{0x100, 0x104, 0}};
// The position in this list is the record number. The three 0xFFFF entries hold places 18 to 20,
// so that 0x145 stays at record 21 and 0x100 at record 23; removing them would shift the records
// behind them.
const uint16_t kKeyFaderLed[KF_LED_N] = {0x010, 0x011, 0x012, 0x013, 0x030, 0x040, 0x050, 0x060, 0x031,
                                         0x041, 0x051, 0x061, 0x130, 0x131, 0x132, 0x133, 0x140, 0x141,
                                         0xFFFF, 0xFFFF, 0xFFFF, 0x145, 0x146, 0x100, 0x101, 0x102, 0x103};
const Run kMenuLed[] = {{0x000, 0x001, 0}, {0x100, 0x11B, 2}, {0x120, 0x127, 30}};
// The runs fill records 0 to 49 without a gap, each base being the previous base plus the previous
// run's length: 0x110..0x11D is 14 numbers, so the next run starts at 19 + 14 = 33.
const Run kTenKeyLed[] = {{0x000, 0x006, 0},   {0x010, 0x012, 7},   {0x100, 0x108, 10},
                          {0x110, 0x11D, 19},  {0x120, 0x127, 33},  {0x130, 0x138, 41}};
const Run kMfLed[] = {{0x100, 0x102, 0}, {0x000, 0x00B, 3}, {0x200, 0x202, 15}, {0x300, 0x301, 18}};
// Trackball button assignment slots: 0x000..0x015 in this order, then
// 0x100..0x112.
const Run kTbSlot[] = {{0x000, 0x006, 0},  {0x00B, 0x00D, 7}, {0x007, 0x00A, 10},
                       {0x00E, 0x015, 14}, {0x100, 0x112, 22}};
// Buttons from 0x100 up get two records: a fixed one counted from 61 and an assigned one, the
// setup value plus 42. Button 0x102 with value 3 binds records 63 and 45.
constexpr int kTbFixed1xx = 61;
constexpr int kTbRecordBias1xx = 42;
// Utility button assignment order.
const Run kUtilOrder[] = {{0x101, 0x10A, 0}, {0x100, 0x100, 10}, {0x10B, 0x110, 11}};

bool aux_line_marked(uint8_t mark) {
  for (int line = 0; line < LG_LINE_MAX; ++line)
    if (Lgblock_GetMeLineDefault(line) == mark) return true;
  return false;
}

void send_record(const uint8_t* rec, int size) {
  LgNeighbours& n = LgBlock_Neighbours();
  // The hook is optional. Without it the record keeps its new contents and nothing is sent from
  // here.
  if (n.pnlStatus_sendMess) n.pnlStatus_sendMess(rec, size);
}
}  // namespace

// ---- binders -------------------------------------------------------------------------------
void lgBlock_pnu_x_me_xpt_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a) {
  if (!e || (!Lgblock_IsMeXptBlock(e->block) && e->block != LGBLK_AUX1_XPT && e->block != LGBLK_AUX2_XPT)) return;
  // The high byte of the number is the row and the low byte the position in it.
  uint16_t n = e->number;
  int lo = n & 0xFF;
  // The crosspoint records keep the physical kind.
  auto bind = [&](size_t base, size_t size, int count, int index) { bind_at(e->block, base, size, count, index, a, -1); };
  switch (e->type) {
    case LG_DEV_LED_BTN:
      // Admits rows 0 to 3 and positions below 128. Positions under 64 go to the row grid, so
      // 0x203 is entry 3 of row 2; 0x77 is the shift record of its row; and 0x278 to 0x27A are
      // function records 0 to 2. Other positions bind nothing.
      if (n >= 0x400 || lo >= 128) break;
      if (lo < 64) bind(XPT_ROW, LG_REC_LED, XPT_ROWS * XPT_ROW_N, (n >> 8) * XPT_ROW_N + lo);
      else if (lo == 0x77) bind(XPT_SHIFT, LG_REC_LED, XPT_SHIFT_N, n >> 8);
      else if (n >= 0x278 && n <= 0x27A) bind(XPT_FUNC, LG_REC_LED, XPT_FUNC_N, n - 0x278);
      break;
    // From here on only the low byte picks the record, so the row is ignored: 0x105 and 0x205 both
    // mean record 5.
    case LG_DEV_LCD_BTN: bind(XPT_LCD, LG_REC_LCD, XPT_LCD_N, lo); break;
    case LG_DEV_LED: bind(XPT_LED, LG_REC_LED, XPT_LED_N, lo); break;
    case LG_DEV_CHARDISP: bind(XPT_CHR, LG_REC_CHR, XPT_CHR_N, lo); break;
    default: break;
  }
}

void lgBlock_pnu_x_trans_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a) {
  if (!e) return;
  LgMeKind kind = Lgblock_MeKindOf(e->block, nullptr, nullptr);
  if (kind != LGME_TRANS && kind != LGME_S_TRANS) return;
  const LgBlockConvData* d = Lgblock_GetLgblockConvData(e->block);
  if (d->effMe > 11) return;
  // Values 6 to 11 fold onto the same six MEs as 0 to 5. The choice between the two setup tables
  // of an ME comes from lgStup_mainSub for the line, not from this value.
  int m = d->effMe % 6;
  int s = lgStup_mainSub(m, d->line) == 1 ? 1 : 0;
  uint16_t n = e->number;
  // Table B has 16 slots of 16 bytes, hence 256 bytes per table and two tables per ME: m = 2 with
  // s = 1 is table 5, at offset 1280.
  size_t tableB = lgstup::TRANS_FUNC_B + 256 * size_t(2 * m + s);
  switch (e->type) {
    case LG_DEV_LED_BTN:
      if (n < 64) {
        int k = index_of(kTransButtons, n);
        if (k < 0) break;
        // Table A holds 27 slots of 16 bytes, so 432 bytes per table and 864 per ME. The slot is
        // the position in kTransButtons, not the button number: button 0x20 is slot 20.
        int64_t code = setup_code(lgstup::TRANS_FUNC_A + 864 * size_t(m) + 432 * size_t(s) + 16 * size_t(k), kNoCode);
        bind_led(e, TRANS_LED, TRANS_LED_N, trans_led_of_code(code), a);
      } else if (n >= 0x40 && n <= 0x4F) {
        int64_t code = setup_code(tableB + 16 * size_t(kTransJ[n - 0x40]), kNoCode);
        // Table B codes 0 to 15 take records 8 to 23. Unlike table A, a code of -1 binds nothing
        // here.
        if (code >= 0 && code <= 15) bind_led(e, TRANS_LED, TRANS_LED_N, int(8 + code), a);
      }
      break;
    case LG_DEV_CHARDISP:
      if (n == 0x00) bind_chr(e, TRANS_CHR00, 1, 0, a);
      else if (n == 0x10) bind_chr(e, TRANS_CHR10, 1, 0, a);
      else if (n >= 0x20 && n <= 0x27) {
        // The eight displays read the first eight slots of table B, which buttons 0x40..0x43 and
        // 0x48..0x4B read as well. Display 0x24 thus follows the same assignment as button 0x48.
        int64_t code = setup_code(tableB + 16 * size_t(n - 0x20), kNoCode);
        if (code >= 0 && code <= 7) bind_chr(e, TRANS_CHR8, TRANS_CHR8_N, int(code), a);
      }
      break;
    case LG_DEV_KEYPRIODISP:
      if (n <= 1) bind_at(e->block, n == 0 ? TRANS_KP0 : TRANS_KP1, LG_REC_KEYPRIO, 1, 0, a, e->type);
      break;
    case LG_DEV_FADERDISP:
      if (n == 0) bind_at(e->block, TRANS_FADER, LG_REC_FADER, 1, 0, a, e->type);
      break;
    default: break;
  }
}

void lgBlock_pnu_x_fp_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a) {
  if (!e || Lgblock_MeKindOf(e->block, nullptr, nullptr) != LGME_FLEX) return;
  if (e->type == LG_DEV_LCD_BTN) {
    bind_lcd(e, FLEX_LCD, FLEX_LCD_N, e->number & 0xFF, a);
    return;
  }
  if (e->type != LG_DEV_LED_BTN) return;
  int i = index_of(LgBlkFlex_ArryCnvLdt2BtnNo, e->number);
  if (i < 0) return;
  const LgBlockConvData* d = Lgblock_GetLgblockConvData(e->block);
  int ms = lgStup_mainSub(d->assignedMe, d->line);
  // Rows 0 to 5 and 6 to 11 are the two assignment sets of the six MEs. With assignedMe 1 and ms 1
  // the row is 7.
  int r = d->assignedMe + ((ms == 1 || ms > 2) ? 6 : 0);
  // Must stay ahead of the setup read, because r is only a valid row when assignedMe is 0 to 5.
  if (d->assignedMe > 5) return;  // no line carries the ME: no row of assignments
  // The slot is the button's position in the list, so button 0x107 is slot 9; in row 7 it is read
  // at 7 * 448 + 9 * 16 = 3280.
  int64_t code = setup_code(lgstup::FLEX_ASSIGN + 448 * size_t(r) + 16 * size_t(i), kNoCode);
  bind_led(e, FLEX_LED, FLEX_LED_N, flex_led_of_code(code), a);
}

void lgBlock_pnu_x_me_k_trans_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a) {
  if (!e || Lgblock_MeKindOf(e->block, nullptr, nullptr) != LGME_K_TRANS) return;
  if (e->type == LG_DEV_LED_BTN) bind_led(e, KTRANS_LED, KTRANS_LED_N, e->number < 32 ? e->number : -1, a);
  else if (e->type == LG_DEV_CHARDISP) bind_chr(e, KTRANS_CHR, KTRANS_CHR_N, e->number < 16 ? e->number : -1, a);
}

void lgBlock_PNU_X_keyer_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a) {
  if (!e || e->block < 117 || e->block > 120) return;
  uint16_t n = e->number;
  switch (e->type) {
    case LG_DEV_LED_BTN:
      // The two run tables share no number, so at most one of these calls writes a record and the
      // other gets -1. The character displays below work the same way.
      bind_led(e, KEYER_LED24, 24, run_index(kKeyerLed24, n), a);
      bind_led(e, KEYER_LED16, 16, run_index(kKeyerLed16, n), a);
      break;
    case LG_DEV_LED:
      if (n >= 0x100 && n <= 0x107) bind_led(e, KEYER_LED8, 8, n & 7, a);
      break;
    case LG_DEV_CHARDISP:
      bind_chr(e, KEYER_CHR8, 8, run_index(kKeyerChr8, n), a);
      bind_chr(e, KEYER_CHR5, 5, run_index(kKeyerChr5, n), a);
      break;
    default: break;
  }
}

void lgBlock_Pnu_X_tb_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a) {
  if (!e || e->block != LGBLK_TB) return;
  if (e->type == LG_DEV_CHARDISP) {
    if (e->number == 0) bind_chr(e, TB_CHR, 1, 0, a);
    return;
  }
  if (e->type != LG_DEV_LED_BTN) return;
  uint16_t n = e->number;
  int slot = run_index(kTbSlot, n);
  if (slot < 0) return;
  int64_t v = setup_code(lgstup::TB_ASSIGN + 16 * size_t(slot), kNoCode);
  int record = -1;
  if (v == -1) record = TB_SPARE;
  else if (v >= 0 && v <= TB_LED_N) record = int(n >= 0x100 ? v + kTbRecordBias1xx : v);
  bind_led(e, TB_LED, TB_LED_N, record, a);
  // Runs whatever the assignment gave, so the fixed record is bound even when the setup code could
  // not be read.
  if (n >= 0x100) bind_led(e, TB_LED, TB_LED_N, kTbFixed1xx + (n - 0x100), a);
}

void lgBlock_Joystick_Lg2Phs_IncTB(const LgDevEntry_t* e, LgPhsAddr a) {
  // Number 0x200 has no slot in kTbSlot, so the trackball binder above ignores it. The binding
  // pass calls both binders for each trackball entry.
  if (e && e->block == LGBLK_TB && e->type == LG_DEV_LED_BTN && e->number == 0x200) bind_led(e, TB_LED200, 1, 0, a);
}

void lgBlock_pnu_x_util_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a) {
  if (!e || (e->block != LGBLK_UTIL1 && e->block != LGBLK_UTIL2)) return;
  uint16_t n = e->number;
  if (e->type == LG_DEV_LCD_BTN) {
    if (n >= 0x100) bind_lcd(e, UTIL_LCD, UTIL_LCD_N, n - 0x100, a);
    return;
  }
  if (e->type != LG_DEV_LED_BTN) return;
  int k = run_index(kUtilOrder, n);
  // Starts as the dark record, which is kept for a button outside kUtilOrder and for one whose
  // code is -1.
  int record = UTIL_DARK;
  if (k >= 0) {
    // The slot follows kUtilOrder: button 0x101 is slot 0 and 0x100 is slot 10, so on the second
    // utility block 0x100 is read at 272 + 80 = 352.
    int64_t v = setup_code(lgstup::UTIL_ASSIGN + 272 * size_t(e->block - LGBLK_UTIL1) + 8 * size_t(k), kNoCode);
    if (v >= 0 && v < UTIL_LED_N) record = int(v);
    else if (v != -1) return;  // no such record
  }
  bind_led(e, UTIL_LED, UTIL_LED_N, record, a);
  if (record != UTIL_DARK) return;
  // An unassigned button goes dark at once.
  auto* rec = reinterpret_cast<LgDevLedStatus_t*>(LgBlock_Info[e->block].blockStatus + UTIL_LED + UTIL_DARK * LG_REC_LED);
  rec->status = 0;
  rec->lamp = lgStup_engByte(lgstup::UTIL_DARK_STATE) != 0 ? PMP_LAMP_ON_LOW : PMP_LAMP_OFF;
  rec->color = PMP_COL_WHITE;
  // Unassigned buttons of a block share this one record, and binding the next one overwrites the
  // address. It has to be sent now, while it still carries this button's address.
  send_record(reinterpret_cast<const uint8_t*>(rec), int(LG_REC_LED));
}

void lgBlock_PNU_X_KEY_FADER_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a) {
  if (!e || e->block < 168 || e->block > 171) return;
  uint16_t n = e->number;
  if (e->type == LG_DEV_LED_BTN) bind_led(e, KF_LED, KF_LED_N, index_of(kKeyFaderLed, n), a);
  else if (e->type == LG_DEV_CHARDISP && n >= 0x20 && n <= 0x23) bind_chr(e, KF_CHR, 4, n - 0x20, a);
  else if (e->type == LG_DEV_FADERDISP && n == 0) bind_at(e->block, KF_FADER, LG_REC_FADER, 1, 0, a, e->type);
}

void lgBlock_menu_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a) {
  if (e && e->block == LGBLK_MENU && e->type == LG_DEV_LED_BTN)
    bind_led(e, 0, MENU_LED_N, run_index(kMenuLed, e->number), a);
}

void lgBlock_nu_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a) {
  if (!e || e->block != LGBLK_TENKEY) return;
  if (e->type == LG_DEV_LED_BTN) bind_led(e, 0, TENKEY_LED_N, run_index(kTenKeyLed, e->number), a);
  else if (e->type == LG_DEV_CHARDISP && e->number <= 1) bind_chr(e, TENKEY_CHR, 2, e->number, a);
}

void lgBlock_joystick_Lg2Phs(const LgDevEntry_t* e, LgPhsAddr a) {
  if (e && e->block == LGBLK_MF_TENKEY && e->type == LG_DEV_LED_BTN)
    bind_led(e, 0, MF_LED_N, run_index(kMfLed, e->number), a);
}

// ---- the binding pass --------------------------------------------------------------------
void lgBlock_Lg2Phs() {
  // The ME groups and the two AUX rows lie at the start of the buffer.
  memset(LgBlockStatus, 0, TENKEY_AREA);
  // Looked up once before the loops: mark 0x81 stands for the first AUX block and 0x82 for the
  // second.
  bool aux[2] = {aux_line_marked(0x81), aux_line_marked(0x82)};
  // When two devices map to the same record, the later one in line, unit, kind and index order
  // overwrites the address of the earlier.
  for (int line = 0; line < LG_DEV_LINE_MAX; ++line)
    for (int unit = 0; unit < LG_DEV_UNIT_MAX; ++unit)
      for (int kind = 0; kind < LG_DEV_KIND_MAX; ++kind) {
        for (int i = 0;; ++i) {
          const LgDevEntry_t* e = Lgblock_GetPhs2LgDevConv(line, unit, kind, i);
          if (!e) break;
          // Skips a device without a block but goes on counting, because the device number is its
          // index plus one. Ending or compacting the list here would shift the numbers of the
          // devices after it.
          if (e->block >= LG_BLOCK_NONE) continue;
          // Set before any binder runs, so a block counts as detected even when its entry ends up
          // without a record, as on an AUX block whose mark no line carries.
          Lgblock_SetDetectedBlock(e->block, true);
          LgPhsAddr a{uint8_t(line), uint8_t(unit), uint8_t(kind), uint8_t(i + 1)};
          int b = e->block;
          // Each continue goes on with the next device of the inner loop. The default break leaves
          // only the switch, so blocks outside the ME groups reach the range tests below.
          switch (Lgblock_MeKindOf(b, nullptr, nullptr)) {
            case LGME_XPT: lgBlock_pnu_x_me_xpt_Lg2Phs(e, a); continue;
            case LGME_TRANS:
            case LGME_S_TRANS: lgBlock_pnu_x_trans_Lg2Phs(e, a); continue;
            case LGME_FLEX: lgBlock_pnu_x_fp_Lg2Phs(e, a); continue;
            case LGME_K_TRANS: lgBlock_pnu_x_me_k_trans_Lg2Phs(e, a); continue;
            default: break;
          }
          if (b == LGBLK_AUX1_XPT || b == LGBLK_AUX2_XPT) {
            if (aux[b - LGBLK_AUX1_XPT]) lgBlock_pnu_x_me_xpt_Lg2Phs(e, a);
          } else if (b >= 117 && b <= 120) {
            lgBlock_PNU_X_keyer_Lg2Phs(e, a);
          } else if (b == LGBLK_TB) {
            lgBlock_Pnu_X_tb_Lg2Phs(e, a);
            lgBlock_Joystick_Lg2Phs_IncTB(e, a);
          } else if (b == LGBLK_UTIL1 || b == LGBLK_UTIL2) {
            lgBlock_pnu_x_util_Lg2Phs(e, a);
          } else if (b >= 168 && b <= 171) {
            lgBlock_PNU_X_KEY_FADER_Lg2Phs(e, a);
          } else if (b == LGBLK_MENU) {
            lgBlock_menu_Lg2Phs(e, a);
          } else if (b == LGBLK_TENKEY) {
            lgBlock_nu_Lg2Phs(e, a);
          } else if (b == LGBLK_MF_TENKEY) {
            lgBlock_joystick_Lg2Phs(e, a);
          }
        }
      }
}

void lgBlock_pnu_x_fp_modeSelecBlockInit() {
  for (int n = 0; n < 12; ++n) {
    uint8_t* area = LgBlock_Info[Lgblock_ConvMeToLgBlockNum_Flex(n)].blockStatus;
    if (!area) continue;
    // Only the four address bytes of each record are zeroed; the state behind them is kept. The
    // loop covers the flex blocks of all 12 rows and passes over one without a status area.
    for (int i = 0; i < FLEX_LED_N; ++i) memset(area + FLEX_LED + i * LG_REC_LED, 0, 4);
    for (int i = 0; i < FLEX_LCD_N; ++i) memset(area + FLEX_LCD + i * LG_REC_LCD, 0, 4);
  }
}
