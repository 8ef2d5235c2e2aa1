// Macro commands: request lengths and directions, answers one pass later
// in row order, notifications and the macro engine's slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../setup/setup_fixture.h"
#include "slots/pnlcmd_slots.h"
#include "menu_if/pnlmacrocmd.h"
#include "pnlmain/pnlmain.h"
#include "slots/pnlmain_slots.h"
#include "setup/setup_initsts.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes>& out() {
  static std::vector<Bytes> v;
  return v;
}
int capture(const void* body, int size) {
  const uint8_t* b = static_cast<const uint8_t*>(body);
  if (size < 14 || (b[8] | b[9] << 8) != 17) return 0;
  out().push_back(Bytes(b + 14, b + size));
  return 1;
}
std::vector<std::string>& engine() {
  static std::vector<std::string> v;
  return v;
}
void rec(const std::string& s) { engine().push_back(s); }

class MacroCmd : public setup_test::SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    PnlMain_LinksResetForTest();
    PnlCmd_LinksResetForTest();
    PnlMacroCmd_ResetForTest();
    PnlMain_Links().MenuIf_SendMsgFromPnl = capture;
    out().clear();
    engine().clear();
    PnlCmdLinks& k = PnlCmd_Links();
    k.MacroRecallToEdit = [](int r, int h) { return rec("edit " + std::to_string(r) + "," + std::to_string(h)), 1; };
    k.MacroAttachRegDelete = [](int i) { rec("delete " + std::to_string(i)); };
    k.MacroEventMod = [] { return rec("mod"), 1; };
    k.MacroEventCmdSetMenuMacroRun = [](int n) { return rec("run " + std::to_string(n)), 1; };
    k.MacroEventCmdSetMenuFmClipRecall = [](const uint8_t* d) {
      return rec("clip " + std::to_string(d[0]) + " " + reinterpret_cast<const char*>(d + 2)), 1;
    };
    k.Macro_Register_Recall = [](int r, int) { return rec("recall " + std::to_string(r)), 1; };
    k.MacroOnLine_Crnt_WK_Event_Data = [](int e) { rec("event " + std::to_string(e)); };
  }
  void TearDown() override {
    PnlMain_LinksResetForTest();
    PnlCmd_LinksResetForTest();
    SetupFixture::TearDown();
  }
  void Req(const Bytes& b) { pnlMacroCmd_decode(static_cast<int>(b.size()), b.data()); }
  // One encode pass: the messages it sent.
  std::vector<Bytes> Pass() {
    out().clear();
    pnlMacroCmd_encode();
    return out();
  }
};

TEST_F(MacroCmd, LengthsAndDirections) {
  MarkLog();
  const Bytes none[] = {
      {0x00, 0x05, 0x00},        // read of 0x0005 with length 3: logged
      {0x80, 0x05},              // write to a read-only row
      {0x00, 0x07},              // read of a write-only row
      {0x80, 0x08, 0, 1, 0},     // below the write length: logged
      {0x00, 0x19},              // unknown code
      {0x80, 0x30, 1, 2, 3},     // unknown code
      {0x00, 0x02},              // attach data read without its block
      {0x00, 0x02, 173},         // block outside 0..172
      {0x80, 0x03, 0x00, 0xFB},  // register 251
      {0x00},
  };
  for (const Bytes& b : none) Req(b);
  EXPECT_EQ(0u, PnlMacroCmd_GetFlag());
  EXPECT_TRUE(Pass().empty());
  const std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("pnlMacroCmd illegal ID:5"));
  EXPECT_NE(std::string::npos, log.find("pnlMacroCmd illegal ID:8"));
  EXPECT_EQ(std::string::npos, log.find("illegal ID:25"));
  EXPECT_TRUE(engine().empty());
}

TEST_F(MacroCmd, AnswersNextPassInRowOrder) {
  PnlMacroCmd_SetEdit(0, 4, 9);
  Req({0x00, 0x16});  // row 22
  Req({0x00, 0x06});  // row 6
  Req({0x00, 0x05});  // row 5: free cells 0 without an engine
  EXPECT_TRUE(out().empty());  // nothing at once
  std::vector<Bytes> a = Pass();
  ASSERT_EQ(3u, a.size());
  EXPECT_EQ((Bytes{0x80, 0x05, 0, 0}), a[0]);
  EXPECT_EQ((Bytes{0x80, 0x06, 0, 4, 0, 9}), a[1]);
  EXPECT_EQ((Bytes{0x80, 0x16, 0}), a[2]);
  EXPECT_TRUE(Pass().empty());
  // Free cells from the keyframe engine and the cell write buffer.
  PnlCmd_Links().kflGetTotalBlankDtbReg = [](int, int) { return 500; };
  PnlCmd_Links().kfpGetRegDtbCount = [](int, int) { return 10; };
  PnlCmd_Links().MacroGetCellCount = [](int, int) { return 5; };
  Req({0x00, 0x05});
  EXPECT_EQ((Bytes{0x80, 0x05, 0x01, 0xE4}), Pass().at(0));  // 500 - 10 - 6
}

TEST_F(MacroCmd, InsertEnableOnlyOnChange) {
  Req({0x00, 0x0D});
  EXPECT_EQ((Bytes{0x80, 0x0D, 1}), Pass().at(0));  // forced, no free cells: 1
  PnlMacroCmd_SetFlag(13);
  EXPECT_TRUE(Pass().empty());  // unchanged
  PnlCmd_Links().kflGetTotalBlankDtbReg = [](int, int) { return 50; };
  PnlMacroCmd_SetFlag(13);
  EXPECT_EQ((Bytes{0x80, 0x0D, 0}), Pass().at(0));
}

// The factory defaults leave the insert-mode answer pending: the next
// pass tells the menu the engine's auto-insert state.
TEST_F(MacroCmd, FactoryDefaultsAnswerInsertMode) {
  PnlMacroCmd_InstallHooks();
  PnlCmd_Links().MacroActionStsAutoInsert = [] { return 1; };
  std::vector<uint8_t> global(initsts::kGlobalSize);
  InitStatus_SetDefaultGlobal(global.data());
  EXPECT_EQ(uint64_t{0x1000}, PnlMacroCmd_GetFlag());
  EXPECT_EQ((std::vector<Bytes>{{0x80, 0x0C, 1}}), Pass());
  EXPECT_EQ(1, PnlMacroCmd_View().auto_insert);
  PnlCmd_Links().MacroActionStsAutoInsert = [] { return 0; };
  InitStatus_SetDefaultGlobal(global.data());
  EXPECT_EQ(0, PnlMacroCmd_View().auto_insert) << "the defaults clear auto insert";
  EXPECT_EQ((std::vector<Bytes>{{0x80, 0x0C, 0}}), Pass());
  EXPECT_TRUE(Pass().empty());
}

TEST_F(MacroCmd, EventDataRequests) {
  Req({0x00, 0x0E, 0, 3});
  Req({0x00, 0x0E, 0, 1});
  Req({0x00, 0x0E, 0, 100});  // refused
  Req({0x00, 0x0E, 0, 99});
  Pass();
  EXPECT_EQ((std::vector<std::string>{"event 1", "event 3", "event 99"}), engine());
}

TEST_F(MacroCmd, WorkModifyBitmap) {
  PnlCmdLinks& k = PnlCmd_Links();
  k.PnlBuf_TenKeyRange = nullptr;
  // Range 5..7 through the range write, copied into the state by 0x800A.
  Req({0x80, 0x0A, 0, 5, 0, 7});
  Pass();
  Set_PnlMacroCmd_Crnt_WK_Modify_Status(2);
  PnlMacroCmd_SetFlag(15);
  Bytes want(15, 0);
  want[0] = 0x80;
  want[1] = 0x0F;
  want[2] = 0xE1;  // events 0, 5, 6, 7
  EXPECT_EQ(want, Pass().at(0));
  EXPECT_EQ(0, Get_PnlMacroCmd_Crnt_WK_Modify_Status());
  // All events, bounded by the 13-byte bitmap.
  PnlMacroCmd_SetEdit(0, 0, 150);
  Or_PnlMacroCmd_Crnt_WK_Modify_Status(4);
  PnlMacroCmd_SetFlag(15);
  Bytes all = Pass().at(0);
  ASSERT_EQ(15u, all.size());
  for (int i = 2; i < 15; ++i) EXPECT_EQ(0xFF, all[i]) << i;
  PnlMacroCmd_SetFlag(15);  // no status bits: nothing
  EXPECT_TRUE(Pass().empty());
}

// The range write: a range sets the macro range state 1 and ends a
// keyframe range; clearing it (0, 0) leaves a keyframe range as it is.
TEST_F(MacroCmd, RangeWriteStates) {
  static PnlTkyRange_t r;
  PnlCmd_Links().PnlBuf_TenKeyRange = [](PnlTkyRange_t* o) { *o = r; };
  PnlCmd_Links().PnlBuf_SetTenKeyRange = [](const PnlTkyRange_t* i) { r = *i; };
  struct Case {
    const char* name;
    Bytes req;
    int mcr, kf, from, to;
  } cases[] = {
      {"range 3..8", {0x80, 0x0A, 0, 3, 0, 8}, 1, 0, 3, 8},
      {"only the end", {0x80, 0x0A, 0, 0, 0, 9}, 1, 0, 0, 9},
      {"cleared", {0x80, 0x0A, 0, 0, 0, 0}, 0, 2, 0, 0},
      {"from 100: refused", {0x80, 0x0A, 0, 100, 0, 1}, 3, 2, 7, 7},
  };
  for (const Case& c : cases) {
    r = PnlTkyRange_t{};
    r.mcr_range_state = 3;
    r.kf_range_state = 2;  // a keyframe range is set
    r.from = r.to = 7;
    Req(c.req);
    EXPECT_EQ(c.mcr, r.mcr_range_state) << c.name;
    EXPECT_EQ(c.kf, r.kf_range_state) << c.name;
    EXPECT_EQ(c.from, r.from) << c.name;
    EXPECT_EQ(c.to, r.to) << c.name;
  }
}

TEST_F(MacroCmd, RangeAnswerModes) {
  PnlMacroCmd_SetEdit(0, 4, 9);
  Req({0x80, 0x0A, 0, 0, 0, 0});  // range state 0, mode 0: the current event twice
  EXPECT_EQ((Bytes{0x80, 0x0A, 0, 4, 0, 4}), Pass().at(0));
  static int mode;
  PnlCmd_Links().devAct_kfDelRange = [](int, int* m, int* f, int* t, int, int) {
    *m = mode;
    *f = 120;
    *t = 3;
  };
  mode = 1;
  PnlMacroCmd_SetFlag(10);
  EXPECT_EQ((Bytes{0x80, 0x0A, 0, 1, 0, 9}), Pass().at(0));
  mode = 2;
  PnlMacroCmd_SetFlag(10);
  EXPECT_EQ((Bytes{0x80, 0x0A, 0, 4, 0, 3}), Pass().at(0));  // from above 99: current event
  mode = 5;
  PnlMacroCmd_SetFlag(10);
  EXPECT_TRUE(Pass().empty());
}

TEST_F(MacroCmd, EngineCallsAndRefusals) {
  Req({0x80, 0x03, 0x00, 0x07});  // edit register 7 from the menu
  Req({0x80, 0x08, 0, 0, 0, 5});  // from 0: refused
  Req({0x80, 0x08, 0, 2, 0, 5});
  Req({0x80, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0, 0, 0});  // index 0: refused
  Req({0x80, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0});
  Req({0x80, 0x10, 0});
  Req({0x80, 0x10, 99});
  Req({0x80, 0x11, 3, 1, 'a', '.', 'S', 0});
  Req({0x80, 0x11, 3, 1, 'a', '.', 'S', 'F'});  // no terminator
  Req({0x80, 0x11, 20, 1, 'a', 0, 0, 0});       // frame memory 20
  Req({0x80, 0x14, 0xFF, 0xFF});                // register -1
  Req({0x80, 0x14, 0x00, 0x0C});
  EXPECT_EQ((std::vector<std::string>{"edit 7,2", "mod", "delete 257", "run 99", "clip 3 a.S", "recall 12"}),
            engine());
  EXPECT_EQ(-1, PnlMacroCmd_View().edit_register);
  // While editing from the menu a new recall is refused.
  PnlMacroCmd_SetEdit(2, 0, 0);
  engine().clear();
  Req({0x80, 0x03, 0x00, 0x08});
  EXPECT_TRUE(engine().empty());
}

TEST_F(MacroCmd, NotificationsScheduleAnswers) {
  PnlCmd_Links().Macro_Region_GetCurRegNum = [] { return 12; };
  EXPECT_EQ(0, pnlMacroCmd_Crnt_Edit_Recall(5));
  EXPECT_EQ(1, pnlMacroCmd_Crnt_Edit_Recall(12));
  const uint64_t bits = (1u << 3) | (1u << 5) | (1u << 13) | (1u << 15) | (1u << 6);  // count == event (0)
  EXPECT_EQ(bits, PnlMacroCmd_GetFlag());
  EXPECT_EQ(4, Get_PnlMacroCmd_Crnt_WK_Modify_Status());
  EXPECT_EQ(1, pnlMacroCmd_Crnt_Edit_Recall(12));  // unchanged
  std::vector<Bytes> a = Pass();
  ASSERT_GE(a.size(), 2u);
  EXPECT_EQ((Bytes{0x80, 0x03, 0, 12}), a[0]);
  // KFSUM: a new count and a new region.
  pnlMacroCmd_Crnt_Reg_Info_KFSUM(2, 9);
  EXPECT_EQ((1u << 13) | (1u << 15) | (1u << 6) | (1u << 5), PnlMacroCmd_GetFlag());
  EXPECT_EQ(9, PnlMacroCmd_View().event_count);
  Pass();
  // CURKF: a new event sets the range and bits 10 and 6.
  pnlMacroCmd_Crnt_Reg_Info_CURKF(3);
  EXPECT_EQ((1u << 10) | (1u << 6), PnlMacroCmd_GetFlag());
  Pass();
  PnlCmd_Links().MacroGetEventCount = [](int* c, int* n) {
    *c = 2;
    *n = 8;
  };
  MacroOnLine_KfNumSend();
  EXPECT_EQ((1u << 6) | (1u << 15), PnlMacroCmd_GetFlag());
  EXPECT_EQ(1, Get_PnlMacroCmd_Crnt_WK_Modify_Status());
  EXPECT_EQ((Bytes{0x80, 0x06, 0, 2, 0, 8}), Pass().at(0));
  // With the numbers given, the engine is not asked again.
  PnlCmd_Links().MacroGetEventCount = [](int* c, int* n) {
    *c = *n = 0;
    ADD_FAILURE() << "the event count was asked again";
  };
  MacroOnLine_KfNumSendCount(4, 9);
  EXPECT_EQ((Bytes{0x80, 0x06, 0, 4, 0, 9}), Pass().at(0));
}

TEST_F(MacroCmd, DirectSendersAndTable) {
  pnlMacroCmd_sendAttachAllClear();
  pnlMacroCmd_encMenuMacroRun(7);
  pnlMacroCmd_sndXptAttachMode(2);
  ASSERT_EQ(3u, out().size());
  EXPECT_EQ((Bytes{0x80, 0x00, 0}), out()[0]);
  EXPECT_EQ((Bytes{0x80, 0x10, 7}), out()[1]);
  EXPECT_EQ((Bytes{0x80, 0x13, 2}), out()[2]);
  EXPECT_EQ(0x8018u, Get_PnlMacroCmdTbl_cmd(24));
  EXPECT_EQ(4294967295u, Get_PnlMacroCmdTbl_cmd(25));
  PnlMacroCmd_InstallHooks();
  PnlMain_Links().MenuIf_SendMsgFromPnl = capture;
  out().clear();
  pnlMain_decode_genMsg(17, 2, Bytes{0x00, 0x16}.data());
  EXPECT_EQ((Bytes{0x80, 0x16, 0}), Pass().at(0));
}

}  // namespace
