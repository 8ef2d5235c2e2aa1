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

void second_stage(bool start_up) {
  void (*const* hooks)() = LgBlock_Neighbours().pnlbuf_init2;
  run_hooks(hooks, PBI2_MacroFileData_TransRegisterSet, PBI2_MacroFileData_TransRegisterSet);
  if (lgStup_exceptInitCheck(kExceptTbJsRefModuleMode)) {
    lgStup_exceptInitClear(kExceptTbJsRefModuleMode);
    lgStup_setEngByte(lgstup::EXCEPT_41_BYTE, 1);
  }
  if (lgStup_exceptInitCheck(kExceptMeAssign)) {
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
  if (lgStup_exceptInitCheck(kExceptTenKeyRgnAssign)) {
    lgStup_tenKeyRgnAssignInit();
    lgStup_exceptInitClear(kExceptTenKeyRgnAssign);
  } else {
    run_hooks(hooks, PBI2_devAct_nu_modify_rgn_assign, PBI2_devAct_nu_modify_rgn_assign);
  }
  run_hooks(hooks, PBI2_MacroAttachMenuIf_XptDevSet, PBI2_devAct_Pnu_X_TB_SendDMEInfo);
  auto* menu = reinterpret_cast<LgDevLedStatus_t*>(LgBlock_Info[LGBLK_MENU].blockStatus);
  for (int i = 0; menu && i < lgarea::MENU_LED_N; ++i) menu[i].status = kMenuLedStatusCode;
}
}  // namespace

void PnlBuf_init2() { second_stage(true); }
void PnlBuf_Reinit2() { second_stage(false); }

void pnlStup_defaultTenKeyRgnAssign() {
  lgStup_tenKeyRgnAssignInit();
  lgStup_exceptInitClear(kExceptTenKeyRgnAssign);
}

void pnlStup_dfltTenKeyMdlAssign() { lgStup_tenKeyMdlAssign(); }
