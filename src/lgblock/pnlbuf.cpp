// The panel work buffer: its two initialisation stages, the reset of the
// ME crosspoint rows and the default ME line assignment.
#include "lgblock/pnlbuf.h"

#include <atomic>
#include <cstring>

#include "common/utl.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_connect.h"
#include "lgblock/lgblock_setup.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgblock_status.h"
#include "setup/setup_lock.h"

PnlBuf_t PnlBuf;

namespace {
// Except-init flag rows of the series-dependent setup items.
constexpr int kExceptMeAssign = 16;
constexpr int kExceptTbJsRefModuleMode = 41;
constexpr int kExceptTenKeyRgnAssign = 48;
constexpr int kBusOverrides = 24;
constexpr uint8_t kPP = 0, kAux1 = 129, kAux2 = 130, kNone = 255;
constexpr uint32_t kMenuLedStatusCode = 9;

void run_hooks(void (*const* hooks)(), int first, int last) {
  for (int i = first; i <= last; ++i) LgN_call(hooks[i]);
}

// Series 1: rows without a transition module become AUX rows; the others
// get ME1.. ME(n-1) or ME3, then P/P, then ME4 (n = 5) or ME4 and ME5
// (n = 6); leftover rows become AUX rows while fewer than two are given.
void series1_rule(const bool hasRow[16], const bool hasTrans[16], PnlBufMeLineAssign& out) {
  int aux = 0, n = 0;
  for (int line = 0; line < 16; ++line) {
    if (!hasRow[line]) continue;
    ++n;
    if (hasTrans[line]) continue;
    // Beyond two AUX rows such lines are set aside unassigned.
    if (aux < 2) out.line[line] = aux++ == 0 ? kAux1 : kAux2;
  }
  if (n > 6) n = 6;
  if (n == 0) return;
  uint8_t seq[6];
  int len = 0;
  if (n == 1) {
    seq[len++] = 1;
  } else {
    int upper = n - 1 < 3 ? n - 1 : 3;
    for (int me = 1; me <= upper; ++me) seq[len++] = uint8_t(me);
    seq[len++] = kPP;
    if (n >= 5) seq[len++] = 4;
    if (n == 6) seq[len++] = 5;
  }
  int given = 0;
  for (int line = 0; line < 16; ++line) {
    if (!hasRow[line] || !hasTrans[line]) continue;
    if (given < len) {
      out.line[line] = seq[given++];
    } else if (n != 5 && aux < 2) {
      out.line[line] = aux++ == 0 ? kAux1 : kAux2;
    }
  }
}

// Other series: lines 0..3 with a row get ME1..ME4; with four of them
// line 3 is P/P, with two or three the last of them; ME4 and ME5 then go
// to the first free lines with a row from line 4 up to line 6.
void other_series_rule(const bool hasRow[16], PnlBufMeLineAssign& out) {
  int rows[4], r = 0;
  for (int line = 0; line < 4; ++line)
    if (hasRow[line]) {
      out.line[line] = uint8_t(1 + r);
      rows[r++] = line;
    }
  if (r == 0) return;
  if (r >= 2) out.line[rows[r - 1]] = kPP;
  uint8_t next = 4;
  for (int line = 4; line <= 6 && next <= 5; ++line) {
    if (!hasRow[line]) continue;
    out.line[line] = next;
    out.ext[line - 4] = next;
    ++next;
  }
}
}  // namespace

PnlBufMeLineAssign PnlBuf_DefaultMeLineAssign(const bool hasRow[16], const bool hasTrans[16], bool series1) {
  PnlBufMeLineAssign out;
  memset(out.line, kNone, sizeof out.line);
  memset(out.ext, kNone, sizeof out.ext);
  if (series1) series1_rule(hasRow, hasTrans, out);
  else other_series_rule(hasRow, out);
  return out;
}

void PnlBuf_ApplyDefaultMeLineAssign() {
  bool hasRow[16], hasTrans[16];
  for (int line = 0; line < 16; ++line) {
    hasRow[line] = Lgblock_GetMeLineDefault(line) != 255;
    hasTrans[line] = Lgblock_GetMeTransAct(line) != 0;
    lgStup_setEngByte(lgstup::ME_ASSIGN + size_t(line), kNone);
  }
  for (int line = 4; line <= 6; ++line) lgStup_setExtPortAssign(line, kNone);
  PnlBufMeLineAssign a = PnlBuf_DefaultMeLineAssign(hasRow, hasTrans, System_IsSameSeries(1));
  for (int line = 0; line < 16; ++line)
    if (a.line[line] != kNone) lgStup_setMeAssign(line, a.line[line]);
  for (int line = 4; line <= 6; ++line)
    if (a.ext[line - 4] != kNone) lgStup_setExtPortAssign(line, a.ext[line - 4]);
}

void PnlBuf_MeXptDataInit() {
  LgNeighbours& n = LgBlock_Neighbours();
  for (int me = 0; me < LG_ME_MAX; ++me) {
    PnlBufRow_t& r = PnlBuf.row[me];
    r.flag[0] = r.flag[1] = 1;
    r.flag3 = 0;
    memset(r.hold, 0, sizeof r.hold);
    if (n.Pnlmain_SetPnl_BusOverRide)
      for (int bus = 0; bus < kBusOverrides; ++bus) n.Pnlmain_SetPnl_BusOverRide(me, bus, 0);
    LgN_call(n.Pnl_KeyXptHold_Clear, me);
  }
}

int PnlBuf_GetEffRgnChannel() { return std::atomic_ref(PnlBuf.effRgnChannel).load(std::memory_order_relaxed); }
void PnlBuf_SetEffRgnChannel(int bits) {
  std::atomic_ref(PnlBuf.effRgnChannel).store(static_cast<uint8_t>(bits), std::memory_order_relaxed);
}

int PnlBuf_GetXptShiftFlag(int command_me) {
  if (command_me < 0 || command_me > 11) return 0;
  return PnlBuf.row[command_me % 6].transFlag == 1 ? 1 : 0;
}

void PnlBuf_SetMeAuxShiftFlags(int set) {
  if (set < 0 || set > 11) return;
  PnlBuf.row[set].flag[0] = 1;
  PnlBuf.row[set].flag[1] = 0;
}

void PnlBuf_init() {
  memset(&PnlBuf, 0, sizeof PnlBuf);
  PnlBuf_MeXptDataInit();
  for (int row = 12; row < PNLBUF_ROWS; ++row) PnlBuf.row[row].lastPos = PnlBuf.row[row].transFlag = 255;
  PnlBufTb_t& tb = PnlBuf.tb;
  tb.mode = 0;
  tb.dmeChSel = 0;
  tb.btn[PNLBUF_TB_DME_TARGET_A].avail = PNLBUF_TB_AVAILABLE;
  tb.btn[PNLBUF_TB_DME_CH0].avail = PNLBUF_TB_AVAILABLE;
  tb.btn[PNLBUF_TB_RSZ_ME0].avail = PNLBUF_TB_AVAILABLE;
  tb.btn[PNLBUF_TB_RSZ_KEY0].avail = PNLBUF_TB_AVAILABLE;
  tb.axis = 3;
  tb.tenkeyParamGroup = 4;
  memset(PnlBuf.tkyState, 1, sizeof PnlBuf.tkyState);
  memset(PnlBuf.tkyWords, 0, sizeof PnlBuf.tkyWords);
  run_hooks(LgBlock_Neighbours().pnlbuf_init, 0, PBI_COUNT - 1);
}

namespace {
// What a reset of the stored setup wrote is kept, so that a later rebuild
// can tell whether the menu has changed it since.  A part is one or two
// stretches of engineering bytes.
struct StoredBytes {
  size_t at, size;
};
struct StoredPart {
  StoredBytes stored[2];
};
constexpr size_t kPartBytesMax = lgstup::KEYDELEG_AUX_SIZE;

enum class Written : uint8_t { NOT_YET, KEPT, CHANGED };
struct WrittenPart {
  Written state;
  uint8_t bytes[kPartBytesMax];
};

// Walks the stored bytes of a part: f(byte index in the part, offset).
template <typename F>
void each_stored_byte(const StoredPart& p, F f) {
  size_t k = 0;
  for (const StoredBytes& r : p.stored)
    for (size_t i = 0; i < r.size && k < kPartBytesMax; ++i) f(k++, r.at + i);
}

bool still_as_written(const StoredPart& p, const WrittenPart& w) {
  if (w.state != Written::KEPT) return w.state == Written::NOT_YET;
  bool same = true;
  each_stored_byte(p, [&](size_t k, size_t at) { same = same && lgStup_engByte(at) == w.bytes[k]; });
  return same;
}

void copy_from_store(const StoredPart& p, WrittenPart& w, Written state) {
  w.state = state;
  each_stored_byte(p, [&](size_t k, size_t at) { w.bytes[k] = lgStup_engByte(at); });
}

// The items that a bad stored setup resets; a factory or all-clear start
// counts as bad.  The ME line assignment and the ten-key regions follow
// the modules and the controllers report line by line, so after such a
// start a rebuild resets an item again only while it still holds what the
// last reset wrote: once the menu has changed it, a module change keeps it.
enum ExceptItem : int { EXC_TBJS_REF, EXC_ME_ASSIGN, EXC_TENKEY_RGN, EXC_COUNT };
struct ExceptItemDef {
  int flag;
  StoredPart part;
};
constexpr ExceptItemDef kExceptItems[EXC_COUNT] = {
    {kExceptTbJsRefModuleMode, {{{lgstup::EXCEPT_41_BYTE, 1}, {0, 0}}}},
    {kExceptMeAssign, {{{lgstup::ME_ASSIGN, 16}, {lgstup::EXT_PORT_ASSIGN, 3}}}},
    {kExceptTenKeyRgnAssign, {{{lgstup::TENKEY_RGN_ASSIGN, lgstup::TENKEY_RGN_ASSIGN_SIZE}, {0, 0}}}},
};
WrittenPart g_written[EXC_COUNT];

bool except_due(int item, bool start_up) {
  if (!lgStup_exceptInitCheck(kExceptItems[item].flag)) return false;
  return start_up || !lgStup_factoryDefaultsDue() || still_as_written(kExceptItems[item].part, g_written[item]);
}

// After the pass: what a reset wrote is kept for the next rebuild's check.
void note_written(int item, bool reset) {
  if (reset) copy_from_store(kExceptItems[item].part, g_written[item], Written::KEPT);
  else if (lgStup_factoryDefaultsDue()) g_written[item].state = Written::CHANGED;
}

// The factory defaults of a factory or all-clear start, item by item in
// their order of call, by the parts they write: the crosspoint tables one
// by one, the compact keys line by line, the other items whole.  The
// tables' column and the compact keys follow the lines' modules and the
// controllers report line by line, so a rebuild sets an item again while
// some part of it still holds what the last setting wrote; a part the menu
// has changed keeps what the menu set, and an item the menu has changed
// throughout is left alone.
struct FactoryItem {
  int step;
  LgSetupDefault set;
  size_t at, size;
  int parts;
};
constexpr FactoryItem kFactoryItems[] = {
    {4, LGSD_defaultKeyDeleg_AUX_Assign, lgstup::KEYDELEG_AUX_ASSIGN, lgstup::KEYDELEG_AUX_ASSIGN_SIZE, 1},
    {4, LGSD_dfltKeyDelegAUX, lgstup::KEYDELEG_AUX, lgstup::KEYDELEG_AUX_SIZE, 1},
    {4, LGSD_defaultAuxDelegAssign, lgstup::AUX_DELEG_ASSIGN, 512, 1},
    {4, LGSD_defaultXptAssign, lgstup::XPT_ASSIGN, lgstup::XPT_TABLE_SIZE, lgstup::XPT_TABLES},
    {6, LGSD_defaultCompactKeyAssign, lgstup::COMPACT_KEY_ASSIGN, lgstup::COMPACT_KEY_LINE_SIZE,
     lgstup::COMPACT_KEY_LINES},
    {6, LGSD_defaultRegionSelectAll, lgstup::REGION_SELECT_ALL, lgstup::REGION_SELECT_ALL_SIZE, 1},
    {6, LGSD_defaultMcroButtonAssign, lgstup::MACRO_BUTTON_ASSIGN, lgstup::MACRO_BUTTON_ASSIGN_SIZE, 1},
    {6, LGSD_defaultAuxShiftMode, lgstup::AUX_SHIFT_MODE, 2, 1},
};
constexpr int factory_part_count() {
  int n = 0;
  for (const FactoryItem& f : kFactoryItems) n += f.parts;
  return n;
}
WrittenPart g_factory_written[factory_part_count()];

// The factory defaults of one step, each item on its own.
void factory_defaults(int step, bool start_up) {
  SetupStoreLock lock;  // a menu write never falls between the save and the restore
  int k = 0;
  for (const FactoryItem& item : kFactoryItems) {
    const int first = k;
    k += item.parts;
    if (item.step != step) continue;
    // f(part, what was written) for each part of the item.
    auto each_part = [&](auto f) {
      for (int i = 0; i < item.parts; ++i)
        f(StoredPart{{{item.at + item.size * size_t(i), item.size}, {0, 0}}}, g_factory_written[first + i]);
    };
    bool due = false;
    each_part([&](const StoredPart& p, WrittenPart& w) {
      if (start_up) w.state = Written::NOT_YET;
      if (still_as_written(p, w)) due = true;
      else copy_from_store(p, w, Written::CHANGED);
    });
    if (!due) continue;
    lgStup_runDefault(item.set);
    each_part([&](const StoredPart& p, WrittenPart& w) {
      if (w.state != Written::CHANGED) copy_from_store(p, w, Written::KEPT);
      else each_stored_byte(p, [&](size_t b, size_t at) { lgStup_setEngByte(at, w.bytes[b]); });
    });
  }
}

void second_stage(bool start_up) {
  void (*const* hooks)() = LgBlock_Neighbours().pnlbuf_init2;
  bool reset[EXC_COUNT] = {};
  run_hooks(hooks, PBI2_MacroFileData_TransRegisterSet, PBI2_MacroFileData_TransRegisterSet);
  reset[EXC_TBJS_REF] = except_due(EXC_TBJS_REF, start_up);
  if (reset[EXC_TBJS_REF]) {
    lgStup_exceptInitClear(kExceptTbJsRefModuleMode);
    lgStup_setEngByte(lgstup::EXCEPT_41_BYTE, 1);
  }
  reset[EXC_ME_ASSIGN] = except_due(EXC_ME_ASSIGN, start_up);
  if (reset[EXC_ME_ASSIGN]) {
    PnlBuf_ApplyDefaultMeLineAssign();
    run_hooks(hooks, PBI2_SS_RgnGrp_updateZVKActiveInfo, PBI2_SS_RgnGrp_updateZVKActiveInfo);
    lgStup_exceptInitClear(kExceptMeAssign);
  }
  const bool factory = lgStup_factoryDefaultsDue();
  if (factory) factory_defaults(4, start_up);
  lgBlockStup_MeAssign();
  lgStup_compactKeyBitAssignSet();
  if (factory) factory_defaults(6, start_up);
  reset[EXC_TENKEY_RGN] = except_due(EXC_TENKEY_RGN, start_up);
  if (reset[EXC_TENKEY_RGN]) {
    lgStup_tenKeyRgnAssignInit();
    lgStup_exceptInitClear(kExceptTenKeyRgnAssign);
  } else {
    run_hooks(hooks, PBI2_devAct_nu_modify_rgn_assign, PBI2_devAct_nu_modify_rgn_assign);
  }
  run_hooks(hooks, PBI2_MacroAttachMenuIf_XptDevSet, PBI2_devAct_Pnu_X_TB_SendDMEInfo);
  auto* menu = reinterpret_cast<LgDevLedStatus_t*>(LgBlock_Info[LGBLK_MENU].blockStatus);
  for (int i = 0; menu && i < lgarea::MENU_LED_N; ++i) menu[i].status = kMenuLedStatusCode;
  for (int item = 0; item < EXC_COUNT; ++item) note_written(item, reset[item]);
}
}  // namespace

void PnlBuf_ResetForTest() {
  for (WrittenPart& w : g_written) w.state = Written::NOT_YET;
  for (WrittenPart& w : g_factory_written) w.state = Written::NOT_YET;
}

void PnlBuf_init2() { second_stage(true); }
void PnlBuf_Reinit2() { second_stage(false); }

void pnlStup_defaultTenKeyRgnAssign() {
  lgStup_tenKeyRgnAssignInit();
  lgStup_exceptInitClear(kExceptTenKeyRgnAssign);
}

void pnlStup_dfltTenKeyMdlAssign() { lgStup_tenKeyMdlAssign(); }

// ---- accessors for the setup store ----------------------------------------------------------------
namespace {
bool keybus_ok(int me, int slot) { return me >= 0 && me < 6 && slot >= 0 && slot < 4; }
}  // namespace

void PnlBuf_SetKeyBusUtilAssignMode(int me, int slot, int mode) {
  if (keybus_ok(me, slot)) PnlBuf.keyBusUtilMode[me][slot] = uint8_t(mode);
}
int PnlBuf_GetKeyBusUtilAssignMode(int me, int slot) { return keybus_ok(me, slot) ? PnlBuf.keyBusUtilMode[me][slot] : 0; }

int PnlBuf_AuxRowLastButton(int row) {
  // The AUX row record's transition flag holds the row's button count - 1.
  return row >= 0 && row < 2 ? PnlBuf.row[PNLBUF_AUX_ROW0 + row].transFlag : 255;
}

