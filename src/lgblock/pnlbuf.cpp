// The panel work buffer: its two initialisation stages, the reset of the
// ME crosspoint rows and the default ME line assignment.
#include "lgblock/pnlbuf.h"

#include <cstring>

#include "common/utl.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_connect.h"
#include "lgblock/lgblock_setup.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgblock_status.h"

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
// A factory or all-clear start sets the factory defaults in the second
// stage.  Some follow the modules (the crosspoint tables' column follows
// the row's button count) and the panel may start before its controllers
// report, so a rebuild sets them again until a model with a crosspoint row
// has had them; from then on a module change keeps what the menu changed.
bool g_factory_set = false;

bool has_xpt_row() {
  for (int line = 0; line < LG_LINE_MAX; ++line)
    if (LgBlock_LineState().meLineDefault[line] != 255) return true;
  return false;
}

// The items that a bad stored setup resets; a factory or all-clear start
// counts as bad.  The ME line assignment and the ten-key regions follow
// the modules and the controllers report line by line, so after such a
// start a rebuild resets an item again only while it still holds what the
// last reset wrote: once the menu has changed it, a module change keeps it.
enum ExceptItem : int { EXC_TBJS_REF, EXC_ME_ASSIGN, EXC_TENKEY_RGN, EXC_COUNT };
struct StoredBytes {
  size_t at, size;
};
struct ExceptItemDef {
  int flag;
  StoredBytes stored[2];
};
constexpr ExceptItemDef kExceptItems[EXC_COUNT] = {
    {kExceptTbJsRefModuleMode, {{lgstup::EXCEPT_41_BYTE, 1}, {0, 0}}},
    {kExceptMeAssign, {{lgstup::ME_ASSIGN, 16}, {lgstup::EXT_PORT_ASSIGN, 3}}},
    {kExceptTenKeyRgnAssign, {{lgstup::TENKEY_RGN_ASSIGN, lgstup::TENKEY_RGN_ASSIGN_SIZE}, {0, 0}}},
};
constexpr size_t kExceptBytesMax = lgstup::TENKEY_RGN_ASSIGN_SIZE;

enum class Written : uint8_t { NOT_YET, KEPT, CHANGED };
struct WrittenDefaults {
  Written state;
  uint8_t bytes[kExceptBytesMax];
};
WrittenDefaults g_written[EXC_COUNT];

// Walks the stored bytes of an item: f(byte index in the item, offset).
template <typename F>
void each_stored_byte(const ExceptItemDef& d, F f) {
  size_t k = 0;
  for (const StoredBytes& r : d.stored)
    for (size_t i = 0; i < r.size && k < kExceptBytesMax; ++i) f(k++, r.at + i);
}

bool still_as_written(int item) {
  const WrittenDefaults& w = g_written[item];
  if (w.state != Written::KEPT) return w.state == Written::NOT_YET;
  bool same = true;
  each_stored_byte(kExceptItems[item], [&](size_t k, size_t at) { same = same && lgStup_engByte(at) == w.bytes[k]; });
  return same;
}

bool except_due(int item, bool start_up) {
  if (!lgStup_exceptInitCheck(kExceptItems[item].flag)) return false;
  return start_up || !lgStup_factoryDefaultsDue() || still_as_written(item);
}

// After the pass: what a reset wrote is kept for the next rebuild's check.
void note_written(int item, bool reset) {
  WrittenDefaults& w = g_written[item];
  if (!reset) {
    if (lgStup_factoryDefaultsDue()) w.state = Written::CHANGED;
    return;
  }
  w.state = Written::KEPT;
  each_stored_byte(kExceptItems[item], [&](size_t k, size_t at) { w.bytes[k] = lgStup_engByte(at); });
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
  const bool factory = lgStup_factoryDefaultsDue() && (start_up || !g_factory_set);
  if (factory) lgStup_defaultsStep4();
  lgBlockStup_MeAssign();
  lgStup_compactKeyBitAssignSet();
  if (factory) lgStup_defaultsStep6();
  if (factory) g_factory_set = has_xpt_row();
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
  g_factory_set = false;
  for (WrittenDefaults& w : g_written) w.state = Written::NOT_YET;
}

void PnlBuf_init2() { second_stage(true); }
void PnlBuf_Reinit2() { second_stage(false); }

void pnlStup_defaultTenKeyRgnAssign() {
  lgStup_tenKeyRgnAssignInit();
  lgStup_exceptInitClear(kExceptTenKeyRgnAssign);
}

void pnlStup_dfltTenKeyMdlAssign() { lgStup_tenKeyMdlAssign(); }
