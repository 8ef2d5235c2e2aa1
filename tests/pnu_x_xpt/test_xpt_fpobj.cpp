// Vuroz Ode pad objects: register numbers of the digit keys, the pads of
// the main and external blocks, the snapshot pad's engine calls and
// events (through recorders in the snapshot engine's slots), the macro
// recall rule and the number-entry record.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lgblock/lgblock.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "setup/setup_initsts.h"
#include "xpt_fixture.h"

namespace {

struct Call {
  std::string fn;
  std::vector<int> regions;
  int reg;
  int a;
};
std::vector<Call>& calls() {
  static std::vector<Call> v;
  return v;
}
int& cur_reg() {
  static int r = 0;
  return r;
}
std::vector<int> regs(const int* r, int n) { return std::vector<int>(r, r + n); }

// Engineering setup: register-assign mode and number, macro recall override
// and second-recall mode.
constexpr int kVoMode = 93418, kVoNo = 93420, kOverride = 22754, k2ndRecall = 22755;

class FpObjTest : public XptFixture {
 protected:
  void SetUp() override {
    XptFixture::SetUp();
    XptFpObj_ResetForTest();
    calls().clear();
    cur_reg() = 0;
    XptLinks& x = Xpt_Links();
    x.SS_Region_isActive = [](int) { return 1; };
    x.SS_SnapShot_recall = [](const int* r, int n, int reg, int attr) {
      calls().push_back({"recall", regs(r, n), reg, attr});
      return 1;
    };
    x.SS_SnapShot_store = [](const int* r, int n, int reg, int attr, int mask) {
      calls().push_back({"store", regs(r, n), reg, attr | mask << 8});
      return 1;
    };
    x.SS_Region_getCurRegNo = [](int, int) { return cur_reg(); };
    x.SS_Region_getAttr = [](int, int) { return int(kFpAttrAutoTrans); };
    x.SS_PhsRgnGrp_includes = [](int region, int, const int* r, int n) {
      for (int i = 0; i < n; ++i)
        if (r[i] == region) return 1;
      return 0;
    };
    x.SS_EventDispatcher_registerReceiver = [](FpSsReceiver_t* rcv) {
      calls().push_back({"register", {}, 0, rcv->owner != nullptr});
    };
    x.SS_EventDispatcher_unregisterReceiver = [](FpSsReceiver_t*) { calls().push_back({"unregister", {}, 0, 0}); };
    x.MacroAttachRegEventEntry = [](int kind, const LG_EV_MESSAGE*, const int* r, int n, int reg) {
      calls().push_back({"macro", regs(r, n), reg, kind});
      return 0;
    };
    for (int b : {101, 104, 107, 110, 113, 116, 126, 129, 132, 135, 138, 141}) Conv(b, b > 120 ? b - 25 : b, 0);
  }
  void TearDown() override {
    XptFpObj_ResetForTest();
    XptFixture::TearDown();
  }
  // Block `block` shows the ME of main block `mapped` with half `main_sub`.
  static void Conv(int block, int mapped, int main_sub) {
    LgBlockConvDataTbl[block].block = uint32_t(mapped);
    LgBlockConvDataTbl[block].mainSub = uint8_t(main_sub);
    LgBlockConvDataTbl[block].me = uint8_t((mapped - 101) / 3);
  }
  int Count(const std::string& fn) const {
    int n = 0;
    for (const Call& c : calls()) n += c.fn == fn;
    return n;
  }
};

TEST_F(FpObjTest, PadIndexOfEveryVurozOdeBlock) {
  const int blocks[] = {101, 104, 107, 110, 113, 116, 126, 129, 132, 135, 138, 141, 100, 102, 125, 142, 27};
  const int index[] = {5, 0, 1, 2, 3, 4, 11, 6, 7, 8, 9, 10, 56, 56, 56, 56, 56};
  for (size_t i = 0; i < std::size(blocks); ++i)
    EXPECT_EQ(index[i], pnu_x_FP_LG_BLOCK_to_Index(blocks[i])) << blocks[i];
}

TEST_F(FpObjTest, RegisterOfDigitKey) {
  struct Row {
    int bank, code, assign_mode, assign_no, reg;
  } rows[] = {
      {2, 0x4007, 0, 0, 25},   {25, 0x4002, 0, 0, 250}, {25, 0x4003, 0, 0, -1}, {0, 0x4002, 0, 7, -1},
      {0, 0x4002, 1, 7, 7},    {0, 0x4002, 1, 0, -1},   {0, 0x400C, 1, 7, -1},  {3, 0x4001, 0, 0, -1},
      {9, 0x400B, 0, 0, 99},   {0, 0x4003, 1, 7, 1},
  };
  for (const Row& r : rows) {
    Eng()[kVoMode] = uint8_t(r.assign_mode);
    Eng()[kVoNo] = uint8_t(r.assign_no);
    Eng()[kVoNo + 1] = 0;
    FP_BankSelector s;
    FP_BankSelector_setBank(&s, r.bank);
    EXPECT_EQ(r.reg, pnu_x_FP_BankSelector_getRegNoFromLBT(&s, r.code)) << r.bank << " " << r.code;
  }
  FP_BankSelector s;
  FP_BankSelector_setBank(&s, 25);
  EXPECT_EQ(250, pnu_x_FP_BankSelector_getRegNo(&s, 0));
  EXPECT_EQ(-1, pnu_x_FP_BankSelector_getRegNo(&s, 1));
}

TEST_F(FpObjTest, MainAndExternalPadOfOneMeHalfShareTheSnapshotPad) {
  FP_SsVurozOde* main = pnu_x_FP_SsVurozOde_getFP(104, 0);
  ASSERT_NE(nullptr, main);
  EXPECT_EQ(main, pnu_x_FP_SsVurozOde_getFP(129, 0));
  EXPECT_EQ(0, main->region);
  EXPECT_EQ(56, main->region2);
  EXPECT_EQ(1, Count("register"));
  // The second-program half of ME1 is another pad.
  Conv(107, 104, 1);
  FP_SsVurozOde* sub = pnu_x_FP_SsVurozOde_getFP(107, 0);
  ASSERT_NE(nullptr, sub);
  EXPECT_NE(main, sub);
  EXPECT_EQ(6, sub->region);
  // Not a pad: another block, another slot, a block mapped elsewhere.
  EXPECT_EQ(nullptr, pnu_x_FP_SsVurozOde_getFP(105, 0));
  EXPECT_EQ(nullptr, pnu_x_FP_SsVurozOde_getFP(104, 5));
  Conv(110, 100, 0);
  EXPECT_EQ(nullptr, pnu_x_FP_SsVurozOde_getFP(110, 0));
}

TEST_F(FpObjTest, BothProgramsLineRecallsBothRegionsAndRecordsTheMacroEvent) {
  Conv(104, 104, 2);
  FP_SsVurozOde* pad = pnu_x_FP_SsVurozOde_getFP(104, 0);
  ASSERT_NE(nullptr, pad);
  pnu_x_FP_SsVurozOde_bankSelect(pad, 3);
  pnu_x_FP_SsVurozOde_toggleAttr(pad, 0x4000);
  LG_EV_MESSAGE ev{};
  pnu_x_FP_SsVurozOde_recall(pad, 0x4004, &ev);
  ASSERT_EQ(2, Count("recall") + Count("macro"));
  EXPECT_EQ((std::vector<int>{0, 6}), calls()[1].regions);
  EXPECT_EQ(32, calls()[1].reg);
  EXPECT_EQ(kFpAttrAutoTrans, calls()[1].a);
  EXPECT_EQ(9, calls()[2].a);
  EXPECT_EQ(32, calls()[2].reg);
  EXPECT_EQ(0, pad->attr.attr);  // the attributes apply to one recall
  // A store sends the attributes with the effect-dissolve and auto-trans mask.
  pnu_x_FP_SsVurozOde_toggleAttr(pad, 0x4001);
  pnu_x_FP_SsVurozOde_store(pad, 0x4002);
  EXPECT_EQ((kFpAttrEffDiss | (kFpAttrEffDiss | kFpAttrAutoTrans) << 8), calls().back().a);
  EXPECT_EQ(30, calls().back().reg);
  // A region that is not active, or a key without a register, does nothing.
  const size_t before = calls().size();
  pnu_x_FP_SsVurozOde_recall(pad, 0x400C, &ev);
  Xpt_Links().SS_Region_isActive = [](int) { return 0; };
  pnu_x_FP_SsVurozOde_recall(pad, 0x4004, &ev);
  pnu_x_FP_SsVurozOde_store(pad, 0x4004);
  EXPECT_EQ(before, calls().size());
}

TEST_F(FpObjTest, SnapshotEventsRefillOrHoldTheAttributes) {
  FP_SsVurozOde* pad = pnu_x_FP_SsVurozOde_getFP(104, 0);
  ASSERT_NE(nullptr, pad);
  FP_MtnMode_set(&pad->mtn, 1);
  cur_reg() = 12;
  FpSsEvent_t ev{2, {3, 0}, 12};
  // A store on the pad's region puts the buffer into storing state, which
  // the next refill leaves alone.
  FP_SsVurozOde_recvStoreEvent(pad, &ev);
  EXPECT_EQ(1, pad->attr.storing);
  FP_SsVurozOde_recvSsRgnChgEvent(pad, &ev);
  EXPECT_EQ(0, pad->attr.attr);
  // The attribute answer ends storing; same register, nothing toggled: refilled.
  FP_SsVurozOde_recvAttrEvent(pad, &ev);
  EXPECT_EQ(0, pad->attr.storing);
  EXPECT_EQ(kFpAttrAutoTrans, pad->attr.attr);
  // A toggled attribute survives the next answer; another register too.
  pnu_x_FP_SsVurozOde_toggleAttr(pad, 0x4001);
  FP_SsVurozOde_recvAttrEvent(pad, &ev);
  EXPECT_EQ(kFpAttrAutoTrans | kFpAttrEffDiss, pad->attr.attr);
  FP_SsVurozOde_toRecallMode(pad);
  FpSsEvent_t other_reg{1, {0}, 13};
  FP_SsVurozOde_recvAttrEvent(pad, &other_reg);
  EXPECT_EQ(0, pad->attr.attr);
  // Events of other regions leave the pad alone; region change in recall mode clears.
  pnu_x_FP_SsVurozOde_toggleAttr(pad, 0x4001);
  FpSsEvent_t elsewhere{1, {4}, 12};
  FP_MtnMode_set(&pad->mtn, 0);
  FP_SsVurozOde_recvSsRgnChgEvent(pad, &elsewhere);
  EXPECT_EQ(kFpAttrEffDiss, pad->attr.attr);
  FP_SsVurozOde_recvSsRgnChgEvent(pad, &ev);
  EXPECT_EQ(0, pad->attr.attr);
}

TEST_F(FpObjTest, FinalisationUnregistersEveryReceiverBeforeFreeing) {
  ASSERT_NE(nullptr, pnu_x_FP_SsVurozOde_getFP(104, 0));
  ASSERT_NE(nullptr, pnu_x_FP_SsVurozOde_getFP(113, 2));
  pnu_x_FP_SsVurozOde_memfree();
  EXPECT_EQ(2, Count("unregister"));
  // A new look-up creates a new pad and registers it again.
  ASSERT_NE(nullptr, pnu_x_FP_SsVurozOde_getFP(104, 0));
  EXPECT_EQ(3, Count("register"));
}

TEST_F(FpObjTest, BanksReadBackFromTheInitialStatusAreRangeChecked) {
  inists_setBank(3, 7, 104);   // snapshot, main ME1
  inists_setBank(3, 12, 129);  // snapshot, external ME1: out of range
  inists_setBank(0, 4, 126);   // shot box, external P/P
  inists_setBank(2, 25, 141);  // macro, external ME5
  inists_setBank(2, 26, 116);  // macro, main ME5: out of range
  inists_setBank(1, 9, 107);   // master effect
  EXPECT_EQ(7, pnu_x_FP_SsVurozOde_getFP(104, 0)->bank.bank);
  pnu_x_FP_SsVurozOde_memfree();
  EXPECT_EQ(0, pnu_x_FP_SsVurozOde_getFP(129, 0)->bank.bank);
  EXPECT_EQ(4, pnu_x_FP_SbVurozOde_getFP(126)->bank.bank);
  EXPECT_EQ(25, pnu_x_FP_MacroVurozOde_getFP(141)->bank.bank);
  EXPECT_EQ(0, pnu_x_FP_MacroVurozOde_getFP(116)->bank.bank);
  EXPECT_EQ(9, pnu_x_FP_EffVurozOde_getFP(107)->bank.bank);
  EXPECT_EQ(54u, pnu_x_FP_EffVurozOde_getFP(107)->region);
  EXPECT_EQ(53u, pnu_x_FP_SbVurozOde_getFP(107)->region);
  // Every one of the 12 pads has its own macro pad; other blocks none.
  EXPECT_NE(pnu_x_FP_MacroVurozOde_getFP(126), pnu_x_FP_MacroVurozOde_getFP(101));
  EXPECT_NE(pnu_x_FP_MacroVurozOde_getFP(141), pnu_x_FP_MacroVurozOde_getFP(116));
  EXPECT_EQ(nullptr, pnu_x_FP_MacroVurozOde_getFP(120));
  EXPECT_EQ(nullptr, pnu_x_FP_SbVurozOde_init(pnu_x_FP_SbVurozOde_getFP(101), 2));
}

// When a pad recall restarts the macro run buffer: main track finished,
// the recall override and the second-recall mode.
TEST_F(FpObjTest, MacroRecallClearsTheRunBufferByTheRule) {
  struct Row {
    int fcb, override_, second, same, clears;
  } rows[] = {
      // main track: 0 running, 1 stopped with events left, 2 finished
      {2, 0, 0, 0, 1}, {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 1}, {1, 1, 0, 1, 0}, {1, 1, 1, 1, 1},
      {1, 0, 1, 1, 1}, {1, 0, 1, 0, 0}, {1, 0, 0, 1, 0}, {1, 0, 0, 0, 0},
  };
  static int fcb, run;
  XptLinks& x = Xpt_Links();
  x.Macro_Register_Exist = [](int) { return 1; };
  x.macroFcbGetStatus = [] { return fcb; };
  x.Macro_Register_getRunRegister = [] { return run; };
  x.MacroClearRunWkBuf = [] { calls().push_back({"clear", {}, 0, 0}); };
  x.Macro_Recall_OffEdit = [](int reg, int track) {
    calls().push_back({"offedit", {}, reg, track});
    return 0;
  };
  x.MacroRecallOnEdit = [](int reg) { calls().push_back({"onedit", {}, reg, 0}); };
  FP_MacroVurozOde* pad = pnu_x_FP_MacroVurozOde_getFP(104);
  ASSERT_NE(nullptr, pad);
  pnu_x_FP_MacroVurozOde_bankSelect(pad, 1);
  for (const Row& r : rows) {
    calls().clear();
    fcb = r.fcb;
    run = r.same ? 15 : 3;
    Eng()[kOverride] = uint8_t(r.override_);
    Eng()[k2ndRecall] = uint8_t(r.second);
    pnu_x_FP_MacroVurozOde_recall(pad, 0x4007, 0);
    EXPECT_EQ(r.clears, Count("clear")) << r.fcb << r.override_ << r.second << r.same;
    ASSERT_EQ(1, Count("offedit"));
    EXPECT_EQ(15, calls().back().reg);
  }
  // Editing recalls into the editor only; a register that does not exist nothing.
  calls().clear();
  pnu_x_FP_MacroVurozOde_recall(pad, 0x4007, 1);
  EXPECT_EQ(1, Count("onedit"));
  EXPECT_EQ(0, Count("offedit"));
  x.Macro_Register_Exist = [](int) { return 0; };
  pnu_x_FP_MacroVurozOde_recall(pad, 0x4007, 0);
  EXPECT_EQ(1u, calls().size());
}

// Opening a macro register for editing from the pad: refused while the
// menu edits another register; a locked register is remembered but not
// opened.  Delete and store go to the engine for filled registers only.
TEST_F(FpObjTest, MacroEditDeleteAndStore) {
  static int menu_state, menu_reg, locked;
  XptLinks& x = Xpt_Links();
  x.PnlMacroCmdBuf_EditState = [](int* reg) { return *reg = menu_reg, menu_state; };
  x.Macro_Register_isLocked = [](int reg) { return reg == locked ? 1 : 0; };
  x.MacroRecallToEdit = [](int reg, int how) { return calls().push_back({"edit", {}, reg, how}), 1; };
  x.MacroKfisEmpty = [](int reg) { return reg == 12 ? 1 : 0; };
  x.Macro_Delete = [](int reg) { calls().push_back({"delete", {}, reg, 0}); };
  x.Macro_Store = [](int reg) { calls().push_back({"store", {}, reg, 0}); };
  FP_MacroVurozOde* pad = pnu_x_FP_MacroVurozOde_getFP(110);
  ASSERT_NE(nullptr, pad);
  pnu_x_FP_MacroVurozOde_bankSelect(pad, 1);
  struct Case {
    int state, menu, lock, code, result, edit_reg, opened;
  } cases[] = {
      {0, 0, 0, 0x4005, 1, 13, 1},   // register 13 opened
      {2, 14, 0, 0x4005, 0, -1, 0},  // the menu edits register 14
      {2, 13, 0, 0x4005, 1, 13, 1},  // the menu edits this one
      {0, 0, 13, 0x4005, 0, 13, 0},  // locked
      {0, 0, 0, 0x400C, 0, -1, 0},   // no digit
  };
  for (const Case& c : cases) {
    calls().clear();
    pad->editReg = -1;
    menu_state = c.state;
    menu_reg = c.menu;
    locked = c.lock;
    EXPECT_EQ(c.result, pnu_x_FP_MacroVurozOde_edit_num(pad, c.code)) << c.state << c.menu << c.lock;
    EXPECT_EQ(c.edit_reg, pad->editReg);
    EXPECT_EQ(c.opened, Count("edit"));
  }
  calls().clear();
  pnu_x_FP_MacroVurozOde_del_num(pad, 0x4004);  // 12: empty
  pnu_x_FP_MacroVurozOde_del_num(pad, 0x4005);
  pad->editReg = 17;
  FP_MacroVurozOde_store_num(pad);
  ASSERT_EQ(2u, calls().size());
  EXPECT_EQ("delete", calls()[0].fn);
  EXPECT_EQ(13, calls()[0].reg);
  EXPECT_EQ("store", calls()[1].fn);
  EXPECT_EQ(17, calls()[1].reg);
}

// Display refresh: the displays each pad kind draws and its LCD legends
// in number entry and in the normal states.
TEST_F(FpObjTest, LegendsOfEveryPadKind) {
  static std::vector<std::string> drawn;
  XptLinks& x = Xpt_Links();
  for (int k = 0; k < FPD_COUNT; ++k)
    x.FP_Display[k] = [](uint8_t*, const FpDisplayArgs* a) { drawn.push_back("D" + std::to_string(a->mtnMode)); };
  x.FP_LcdText = [](uint8_t*, int pos, const char* text, int lit) {
    drawn.push_back(std::to_string(pos) + ":" + text + (lit ? "*" : ""));
  };
  x.pnu_x_fp_LCD_DISP_BC_VALUE = [](uint8_t*, int block, int digits) {
    drawn.push_back("value " + std::to_string(block) + "/" + std::to_string(digits));
  };
  x.pnu_x_fp_LCD_DISP_BC_BKREG = [](uint8_t*, int bank, int reg) {
    drawn.push_back("bkreg " + std::to_string(bank) + "-" + std::to_string(reg));
  };
  x.Macro_Region_GetCurRegNum = [] { return 42; };
  static int status;
  x.Macro_Register_Status = [](int) { return status; };
  cur_reg() = 17;
  uint8_t area[64] = {};
  FP_SsVurozOde* ss = pnu_x_FP_SsVurozOde_getFP(104, 0);
  FP_SbVurozOde* sb = pnu_x_FP_SbVurozOde_getFP(104);
  FP_MacroVurozOde* mc = pnu_x_FP_MacroVurozOde_getFP(104);
  pnu_x_FP_SsVurozOde_bankSelect(ss, 3);
  pnu_x_FP_MacroVurozOde_bankSelect(mc, 21);
  pnu_x_FP_SsVurozOde_toggleAttr(ss, 0x4000);
  struct Case {
    const char* what;
    std::function<void()> draw;
    std::vector<std::string> want;
  } cases[] = {
      {"snapshot recall", [&] { FP_MtnMode_set(&ss->mtn, 0), pnu_x_FP_SsVurozOde_update(104, ss, area); },
       {"D0", "D0", "D0", "D0", "0:EFF|DISS", "1:AUTO|TRANS*", "2:PREV|BANK", "3:NEXT|BANK", "bkreg 3-17"}},
      {"snapshot number entry", [&] { FP_MtnMode_set(&ss->mtn, 5), pnu_x_FP_SsVurozOde_update(104, ss, area); },
       {"D5", "D5", "D5", "D5", "0:", "1:ENTER", "2:EXIT", "3:CLEAR", "value 104/1"}},
      {"shot box recall", [&] { FP_MtnMode_set(&sb->mtn, 0), pnu_x_FP_SbVurozOde_update(104, sb, area); },
       {"D0", "D0", "D0", "D0", "D0", "D0", "2:PREV|BANK", "3:NEXT|BANK", "bkreg 0-17"}},
      {"shot box store", [&] { FP_MtnMode_set(&sb->mtn, 1), pnu_x_FP_SbVurozOde_update(104, sb, area); },
       {"D1", "D1", "D1", "D1", "D1", "D1", "2:EXIT", "3:CLEAR", "value 104/1"}},
      {"macro recall, register filled", [&] { status = 1, pnu_x_FP_MacroVurozOde_update(104, mc, area); },
       {"D1", "D1", "D1", "D1", "D1", "2:PREV|BANK", "3:NEXT|BANK", "bkreg 21-42"}},
      {"macro recall, register empty", [&] { status = 0, pnu_x_FP_MacroVurozOde_update(104, mc, area); },
       {"D1", "D1", "D1", "D1", "D1", "2:PREV|BANK", "3:NEXT|BANK", "bkreg 21-0"}},
      {"macro bank entry", [&] { FP_MtnMode_set(&mc->mtn, 5), pnu_x_FP_MacroVurozOde_update(104, mc, area); },
       {"D5", "D5", "D5", "D5", "D5", "2:EXIT", "3:CLEAR", "value 104/3"}},
  };
  for (const Case& c : cases) {
    drawn.clear();
    c.draw();
    EXPECT_EQ(c.want, drawn) << c.what;
  }
}

TEST_F(FpObjTest, TypedDigitsShiftThroughTheWindow) {
  for (char c : {'1', '2', '3', '4', '5'}) pushNumToBuf(2, c, 4, 4);
  EXPECT_EQ(0, memcmp("2345", Pnlmain_GetFpPnlBuf(2)->digits, 4));
  // A 3-digit window leaves position 0 alone; a 1-digit window replaces position 3.
  Pnlmain_SetFpPnlBuf_rateInputBuf(3, 0, 0);
  for (char c : {'7', '1', '2', '5'}) pushNumToBuf(3, c, 4, 3);
  EXPECT_EQ(0, memcmp("\000125", Pnlmain_GetFpPnlBuf(3)->digits, 4));
  pushNumToBuf(3, '9', 4, 1);
  EXPECT_EQ(0, memcmp("\000129", Pnlmain_GetFpPnlBuf(3)->digits, 4));
  // Bad indexes are logged and write nothing.
  const FpPnlBuf_t before = *Pnlmain_GetFpPnlBuf(3);
  pushNumToBuf(12, '1', 4, 1);
  pushNumToBuf(3, '1', 5, 1);
  pushNumToBuf(3, '1', 2, 3);
  Pnlmain_SetFpPnlBuf_rateInputBuf(3, 4, '1');
  EXPECT_EQ(0, memcmp(&before, Pnlmain_GetFpPnlBuf(3), sizeof before));
  EXPECT_EQ(1, LogCount("pushNumToBuf : me=12 Over"));
  EXPECT_EQ(1, LogCount("pushNumToBuf : bf=5 Over"));
  EXPECT_EQ(1, LogCount("bf=2 dn=3 Over"));
  EXPECT_EQ(1, LogCount("Pnlmain_SetFpPnlBuf_rateInputBuf : digit=4 Over"));
  EXPECT_EQ(Pnlmain_GetFpPnlBuf(0), Pnlmain_GetFpPnlBuf(12));
  // Flags, target and the rate kind word.
  Pnlmain_SetFpPnlBuf_rateInputSts(3, 1);
  Pnlmain_SetFpPnlBuf_rateInputTC(3, 1);
  Pnlmain_SetFpPnlBuf_rateInputSts(3, 0);
  Pnlmain_SetFpPnlBuf_rateInputTarget(3, 33);
  EXPECT_EQ(kFpInputTC, Pnlmain_GetFpPnlBuf(3)->flags);
  EXPECT_EQ(33, Pnlmain_GetFpPnlBuf(3)->target);
  FpPnlBuf_t k{};
  k.rateKind[0] = 1;
  EXPECT_EQ(0, FpPnlBuf_rateKind(&k));
  k.rateKind[1] = 1;
  EXPECT_EQ(1, FpPnlBuf_rateKind(&k));
}

}  // namespace
