// The utility function table, its execution functions and the utility
// lamps, against rows worked by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/flog.h"
#include "common/xsys.h"
#include "cmd_ctrl/qdecmd_set.h"
#include "cmd_ctrl/zvkcmd_set.h"
#include "duv_cmd/zvkbuf.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/utl_sel.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "setup/setup_initsts.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "snapshot/sb_util.h"
#include "snapshot/ss_install.h"
#include "snapshot/sbu_asgn.h"
#include "snapshot/ss_links.h"
#include "testutil.h"

namespace {

// One recorded message. General messages have no host or port: they carry host -1 and put their
// sub-type in pid, so one list keeps the order of all sends.
struct Sent {
  int host, pid;
  std::vector<uint8_t> bytes;
  bool operator==(const Sent& o) const { return host == o.host && pid == o.pid && bytes == o.bytes; }
};
// googletest finds this by its name and argument type and uses it when a comparison of sent
// packets fails, which shows the bytes in hexadecimal.
void PrintTo(const Sent& s, std::ostream* os) {
  *os << "{host " << s.host << ", id " << s.pid << ",";
  for (uint8_t b : s.bytes) *os << " " << std::hex << int(b) << std::dec;
  *os << "}";
}
// The links are lambdas without captures, so what they record and what they answer is held in
// globals. SetUp clears them before each test.
std::vector<Sent> g_sent;
std::vector<std::string> g_calls;
// Answers for Sb_GetUtilStatus, keyed by status item. An item that is not entered reads 0, so a
// case lists just what differs from 0.
std::map<int, int> g_status;
int g_statusReads;
// 255 means no macro replay, and a switching row then toggles. 1 and 0 ask for on and off, as the
// safe title cases show.
int g_cmdInfo = 255;
int g_attachMode;
int g_protect;

// The fixture gives the utility code a zeroed setup image and records what leaves through the
// links. Tests set state with g_status and the other globals, run a function id, then compare
// g_sent, g_calls or the lamp.
class SbUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_.assign(setup_layout::kMasterSize, 0);
    saved_panel_ = SetupMasterPanel;
    saved_eng_ = SetupMasterEngBuf;
    SetupMasterPanel = master_.data();
    // The engine buffer lies inside the same allocation, behind the engine block's header. Panel
    // offsets count from master_, while assignment table offsets count from this pointer.
    SetupMasterEngBuf = master_.data() + setup_layout::kEngOff + setup_layout::kHeaderSize;
    g_sent.clear();
    g_calls.clear();
    g_status.clear();
    g_statusReads = 0;
    g_cmdInfo = 255;
    g_attachMode = 0;
    g_protect = 0;
    // These modules keep static state such as pending fires, banks and the selected button.
    // Without the three calls a test would start from what the one before it left.
    SB_Utilty_initStrct();
    SBU_SbUtil_initStrct();
    UtlSel_Init();
    *InitStatus_GetLd() = InitStsLd_t{};
    SnapshotLinks& l = Snapshot_Links();
    // Always reports success, so a row sees its packet as delivered, but the status does not
    // follow. Tests that need the new state must put it into g_status themselves.
    l.pnlMain_sendMessPID_Dual = [](int host, int pid, const uint8_t* d, int n) {
      g_sent.push_back({host, pid, std::vector<uint8_t>(d, d + n)});
      return true;
    };
    l.pnlMain_sendMessPID_Dual_U = [](int host, int pid, const uint8_t* d, int n) {
      g_sent.push_back({host, pid, std::vector<uint8_t>(d, d + n)});
      return 1;
    };
    l.pnlMain_send_genMsg = [](int sub, int n, const uint8_t* d) {
      g_sent.push_back({-1, sub, std::vector<uint8_t>(d, d + n)});
      return 1;
    };
    l.pnlMain_send_pageSwMsg = [](const char* text) {
      g_calls.push_back(std::string("page ") + text);
      return 1;
    };
    l.Pnlmain_GetMacroCmdInfo = [] { return g_cmdInfo; };
    l.Sb_GetUtilStatus = [](int item) {
      // Counted so that a test can prove that a lamp was decided without any status being read.
      ++g_statusReads;
      auto it = g_status.find(item);
      return it == g_status.end() ? 0 : it->second;
    };
    l.MacroAttachSetModeGet = [] { return g_attachMode; };
    l.pnlStup_getMeProtectMode = [] { return g_protect; };
    l.notifyGpiOutAction = [](int a, int t) { g_calls.push_back("gpi out " + std::to_string(a) + " " + std::to_string(t)); };
    l.notifyGpiTestFire = [](int box, int n) {
      g_calls.push_back("test fire " + std::to_string(box) + " " + std::to_string(n));
    };
  }
  void TearDown() override {
    Snapshot_ResetLinks();
    SB_Utilty_initStrct();
    SBU_SbUtil_initStrct();
    UtlSel_Init();
    // Put back before master_ is destroyed with the fixture, so that the global pointers do not
    // outlive the memory.
    SetupMasterPanel = saved_panel_;
    SetupMasterEngBuf = saved_eng_;
  }
  std::vector<uint8_t> master_;
  uint8_t* saved_panel_ = nullptr;
  uint8_t* saved_eng_ = nullptr;
};

// ---- function id to row -----------------------------------------------------------------------------

TEST(SbUtilTable, FunctionIdsMapToTheirRows) {
  struct Case {
    uint64_t id;
    int row;
  } cases[] = {
      {0x0000, 0},   {0x0001, 1},   {0x000B, 11},  {0x000C, 0},   {0x0100, 12},  {0x0105, 17},  {0x012F, 59},
      {0x0130, 0},   {0x0200, 60},  {0x0206, 66},  {0x0207, 0},   {0x0300, 67},  {0x0305, 72},  {0x0400, 73},
      {0x044C, 149}, {0x044D, 0},   {0x0500, 150}, {0x050F, 165}, {0x0600, 166}, {0x0609, 175}, {0x0700, 176},
      {0x0702, 178}, {0x0800, 179}, {0x0809, 188}, {0x080A, 0},   {0x080B, 190}, {0x080C, 0},   {0x0810, 193},
      {0x081B, 204}, {0x081C, 0},   {0x0900, 205}, {0x0905, 210}, {0x0A02, 213}, {0x0B00, 214}, {0x0B01, 0},
      {0x0C00, 215}, {0x0C07, 222}, {0x0D00, 223}, {0x0D07, 230}, {0x0D08, 0},   {0x0D09, 0},   {0x0D0A, 231},
      {0x0D0D, 234}, {0x0D0E, 0},   {0x0D0F, 0},   {0x0D10, 235}, {0x0D18, 0},   {0x0D1A, 243}, {0x0D5D, 294},
      {0x0D5E, 0},   {0x0D60, 0},   {0x0E00, 295}, {0x0E01, 296}, {0x0E02, 0},   {0x0F00, 0},   {0x10001, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.row, SB_Utilty_FuncID2EnumID(c.id)) << std::hex << c.id;
}

TEST(SbUtilTable, RowsCarryTheirCommandTypeAndMacroClass) {
  struct Case {
    uint64_t id;
    int cmd_type, macro_class;
  } cases[] = {
      {0x0000, 0, 0}, {0x0001, 2, 0}, {0x0006, 2, 0}, {0x0105, 2, 0}, {0x0200, 3, 2}, {0x0206, 1, 2},
      {0x0300, 2, 0}, {0x0303, 2, 0}, {0x0400, 1, 2}, {0x0408, 1, 2}, {0x0410, 1, 2}, {0x0442, 1, 2},
      {0x0445, 1, 2}, {0x0500, 1, 0}, {0x0600, 2, 1}, {0x0601, 6, 1}, {0x0602, 2, 1}, {0x0605, 5, 1},
      {0x0607, 1, 1}, {0x0609, 1, 1}, {0x0700, 1, 0}, {0x0701, 2, 0}, {0x0800, 1, 0}, {0x0808, 3, 0},
      {0x080B, 1, 0}, {0x0810, 4, 0}, {0x0900, 2, 0}, {0x0901, 2, 2}, {0x0903, 5, 1}, {0x0905, 1, 0},
      {0x0A00, 3, 0}, {0x0B00, 2, 1}, {0x0C00, 2, 0}, {0x0D00, 2, 0}, {0x0E01, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.cmd_type, SB_Utility_FuncID_CmdType(c.id)) << std::hex << c.id;
    EXPECT_EQ(c.macro_class, SB_Utility_FuncID_exceptional(c.id)) << std::hex << c.id;
  }
}

TEST(SbUtilTable, RowOutOfRangeActsAsRowZero) {
  // The table has rows 0 to 296, so 297 and -1 are the nearest indexes outside it. Row 296 must
  // differ from row 0, or the fallback could not be told from a normal lookup.
  EXPECT_EQ(Sb_GetUtilTbl(0), Sb_GetUtilTbl(297));
  EXPECT_EQ(Sb_GetUtilTbl(0), Sb_GetUtilTbl(-1));
  EXPECT_NE(Sb_GetUtilTbl(0), Sb_GetUtilTbl(296));
  const SbUtilReport r = SB_Utilty_report(297);
  EXPECT_EQ(SBU_DISP_NONE, r.kind);
}

// The over-range row and an empty target slot are logged to the file log
// with the error colours and to syslog at level 3.
class SbUtilLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is opened in a directory of its own, under number 1 and name "kesmund", which gives
    // the file kesmund1.log that Log() reads back.
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
    xsys_set_sink(testutil::SyslogCapture::sink);
    testutil::SyslogCapture::Clear();
  }
  void TearDown() override {
    // Checked because TearDown also runs when the assertion in SetUp failed and no log is open.
    if (fp_flog >= 0) flog_close();
    xsys_set_sink(nullptr);
  }
  std::string Log() { return testutil::ReadFile(dir.path() + "/kesmund1.log"); }
  testutil::TempDir dir;
};

TEST_F(SbUtilLogTest, OverRangeRowAndEmptySlotsAreLogged) {
  EXPECT_EQ(Sb_GetUtilTbl(0), Sb_GetUtilTbl(298));
  EXPECT_NE(std::string::npos, Log().find("\033[41m#ERR#\033[49m Sb_GetUtilTbl : index=298 Over")) << Log();
  EXPECT_TRUE(testutil::SyslogCapture::Has("Sb_GetUtilTbl : index=298 Over", 3));
  const SBU_AsgnTarget t = SBU_AsgnTargetFactory_getTarget(SBU_KIND_MENU, 0x61170000);
  // A menu target has no display function for this call. The empty slot is logged and skipped, not
  // called.
  SBU_AsgnTarget_displayMemRcl(&t, nullptr, 0);  // no display bound
  EXPECT_NE(std::string::npos, Log().find("\033[41m#ERR#\033[49m SBU_AsgnTarget_displayMemRcl: not define")) << Log();
  // A target with no functions at all: exec must report it and return without a jump through null.
  const SBU_AsgnTarget broken{0, nullptr, nullptr};
  SBU_AsgnTarget_exec(&broken);
  EXPECT_TRUE(testutil::SyslogCapture::Has("SBU_AsgnTarget_exec: not define", 3));
}

// ---- execution ------------------------------------------------------------------------------------------

TEST_F(SbUtilTest, SafeTitleSwitchesByTheOnOffRule) {
  struct Case {
    int status, info;
    std::vector<Sent> sent;
  } cases[] = {
      {0, 255, {{1, 3, {0x05, 0x20, 0x82, 0x06, 0x05, 0x01}}}},
      {1, 255, {{1, 3, {0x05, 0x20, 0x82, 0x06, 0x05, 0x00}}}},
      {0, 1, {{1, 3, {0x05, 0x20, 0x82, 0x06, 0x05, 0x01}}}},
      {1, 1, {}},
      {1, 0, {{1, 3, {0x05, 0x20, 0x82, 0x06, 0x05, 0x00}}}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    g_sent.clear();
    // Safe title 6 is row 17, and its status item has the same number. The packet starts with the
    // count of bytes after it, and ends with index 5 and the new value.
    g_status[17] = c.status;
    // With 255 the row sends the opposite of the status. With 1 or 0 it sends that value, and
    // nothing when the status already has it, so a macro replay does not switch twice.
    g_cmdInfo = c.info;
    SB_Utilty_exec_id(0x0105);
    EXPECT_EQ(c.sent, g_sent) << c.status << " " << c.info;
  }
}

TEST_F(SbUtilTest, RemoteSwitchesItsBitOfTheBitmap) {
  g_status[SUS_REMOTE] = 0x04;
  SB_Utilty_exec_id(0x0001);
  SB_Utilty_exec_id(0x0003);
  // The switcher takes the whole bitmap, so one bit is flipped in the value read. Remote 1 turns
  // 0x04 into 0x05; remote 3 turns it into 0x00. The second starts from 0x04 again, because the
  // recorded send does not change g_status.
  const std::vector<Sent> want = {{1, 3, {0x03, 0x20, 0x80, 0x05}}, {1, 3, {0x03, 0x20, 0x80, 0x00}}};
  EXPECT_EQ(want, g_sent);
  // A macro replay that switches an enabled remote on changes nothing.
  g_sent.clear();
  g_cmdInfo = 1;
  // Remote 3 is bit 2, which is already set in 0x04, so a request for on has nothing to send.
  SB_Utilty_exec_id(0x0003);
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(SbUtilTest, ProcessorPacketsOfTheSwitchingRows) {
  struct Case {
    uint64_t id;
    std::map<int, int> status;
    std::vector<Sent> sent;
  } cases[] = {
      // DME 2 snapshot edit enable, item 0; DME 3 GPI enable, item 2.
      {0x0006, {}, {{4, 8, {0x05, 0x01, 0x82, 0x00, 0x00, 0x01}}}},
      {0x0305, {{72, 1}}, {{6, 8, {0x05, 0x01, 0x82, 0x00, 0x02, 0x00}}}},
      {0x0300, {}, {{1, 3, {0x03, 0x20, 0x89, 0xFF}}}},
      {0x0300, {{67, 0xFF}}, {{1, 3, {0x03, 0x20, 0x89, 0x00}}}},
      // Frame memory 2 mode 1 (code 2); linked: memory 1's byte and bit 7.
      {0x0204, {}, {{1, 3, {0x04, 0x15, 0x81, 0x00, 0x02}}}},
      {0x0204, {{SUS_FM_LINK, 1}}, {{1, 3, {0x04, 0x14, 0x81, 0x00, 0x82}}}},
      {0x0400, {}, {{1, 3, {0x03, 0x23, 0x80, 0x01}}}},
      {0x0445, {}, {{1, 3, {0x03, 0x23, 0x80, 0x09}}}},  // row 142: test fire 9
      {0x0700, {}, {{1, 3, {0x04, 0x20, 0xD2, 0x00, 0x01}}}},
      {0x0702, {{178, 1}}, {{1, 3, {0x03, 0x28, 0xA5, 0x00}}}},
      {0x0900, {}, {{1, 3, {0x03, 0x3F, 0xB0, 0x01}}}},
      {0x0901, {}, {{1, 10, {0x04, 0x00, 0x82, 0xA0, 0x01, 0x01}}}},
      {0x0902, {}, {{1, 10, {0x04, 0x00, 0x82, 0xA0, 0x01, 0x00}}}},
      // Fixed key preview rows of ME 1: 0x0101, 0x0301, 0x0201, 0x0401.
      {0x0D1A, {}, {{1, 10, {0x04, 0x00, 0x82, 0xA0, 0x01, 0x01}}}},
      {0x0D1B, {}, {{1, 10, {0x04, 0x00, 0x82, 0xA0, 0x01, 0x03}}}},
      {0x0D1D, {}, {{1, 10, {0x04, 0x00, 0x82, 0xA0, 0x01, 0x04}}}},
      // General messages: system manager, PIE.
      {0x0008, {}, {{-1, 11, {16, 0, 0x80, 1}}}},
      {0x0009, {}, {{-1, 11, {14, 0, 0x80, 1}}}},
      // Nothing: no-select, unreached and lamp-only rows.
      {0x0442, {}, {}},
      {0x0500, {}, {}},
      {0x0A00, {}, {}},
      {0x0D18, {}, {}},
  };
  for (const Case& c : cases) {
    g_sent.clear();
    // Replaced as a whole, so no item of the previous case remains. A switching row with an empty
    // map therefore starts from off and sends its on value: 0xFF for the switcher GPI enable, 1
    // for most others.
    g_status = c.status;
    *InitStatus_GetLd() = InitStsLd_t{};
    SB_Utilty_exec_id(c.id);
    EXPECT_EQ(c.sent, g_sent) << std::hex << c.id;
  }
}

TEST_F(SbUtilTest, FadeToBlack) {
  struct Case {
    int protect, state, cancel_mode;
    std::vector<Sent> sent;
    bool gpi;
  } cases[] = {
      {0x8000, 1, 1, {}, false},
      {0, 1, 0, {{1, 10, {0x00, 0x07, 0x00, 0x96, 0x00, 0x01, 0x02, 0x12, 0x34}}}, true},
      {0, 0, 1, {{1, 10, {0x00, 0x05, 0x00, 0x99, 0x00, 0x01, 0x02}}}, true},
      {0, 0, 0, {}, false},
  };
  for (const Case& c : cases) {
    g_sent.clear();
    g_calls.clear();
    g_protect = c.protect;
    // The two rate items are filled in each case, but only the packet sent with state 1 carries
    // them, as its last bytes 0x12 and 0x34.
    g_status = {{SUS_FTB, c.state}, {SUS_FTB_X, 0x12}, {SUS_FTB_Y, 0x34}};
    Sb_SetFtbTrCanceMode(c.cancel_mode);
    SB_Utilty_exec_id(0x0905);
    EXPECT_EQ(c.sent, g_sent) << c.protect << c.state << c.cancel_mode;
    // The GPI output is reported exactly when a packet went out. In the protected case both the
    // state and the cancel mode would otherwise lead to a packet, so the empty result comes from
    // the protection alone.
    EXPECT_EQ(c.gpi ? std::vector<std::string>{"gpi out 3 0"} : std::vector<std::string>{}, g_calls);
  }
}

TEST_F(SbUtilTest, PanelBytesSwitchAndShow) {
  constexpr uint64_t kPnlGpi = 0x0303, kAttachRate = 0x0602, kMacroOnly = 0x0601, kKssStore = 0x0B00;
  std::vector<std::string> told;
  // Added on top of the fixture's links; Snapshot_ResetLinks() in TearDown removes it again.
  Snapshot_Links().setGpiEnableControl_DcuInput = [](int v) { g_calls.push_back("dcu input " + std::to_string(v)); };
  SB_Utilty_exec_id(kPnlGpi);
  // This row switches a byte in the panel image instead of asking a processor. The lamp is
  // computed from the same byte, so it is right without any status answer.
  EXPECT_EQ(1, master_[996792]);
  EXPECT_EQ((std::vector<Sent>{{-1, 11, {13, 0, 0x80, 1}}}), g_sent);
  EXPECT_EQ((std::vector<std::string>{"dcu input 0"}), g_calls);
  EXPECT_EQ(SBU_LAMP_ON, SB_UTIL_LCD_Set_dt(kPnlGpi, nullptr, 0, 122));
  SB_Utilty_exec_id(kAttachRate);
  EXPECT_EQ(1, master_[996789]);
  EXPECT_EQ(SBU_LAMP_ON, SB_UTIL_LCD_Set_dt(kAttachRate, nullptr, 0, 122));
  // The second press turns the byte back to 0, and the lamp goes off with it.
  SB_Utilty_exec_id(kAttachRate);
  EXPECT_EQ(0, master_[996789]);
  EXPECT_EQ(SBU_LAMP_OFF, SB_UTIL_LCD_Set_dt(kAttachRate, nullptr, 0, 122));
  SB_Utilty_exec_id(kMacroOnly);
  EXPECT_EQ(1, InitStatus_GetLd()->macro_only);
  Pnlmain_SetPrePost_Sel_Check(3);  // PRE and POST held: left alone
  // The flag is 1 from the press before. With both PRE and POST held the press is ignored, so it
  // stays 1 where a toggle would have made it 0.
  SB_Utilty_exec_id(kMacroOnly);
  Pnlmain_SetPrePost_Sel_Check(0);
  EXPECT_EQ(1, InitStatus_GetLd()->macro_only);
  SB_Utilty_exec_id(kKssStore);
  EXPECT_EQ(SBU_LAMP_ON, SB_UTIL_LCD_Set_dt(kKssStore, nullptr, 0, 34));
}

TEST_F(SbUtilTest, TestFiresArePendingOnlyWithASelectedButton) {
  SB_Utilty_exec_id(0x0400);  // switcher test fire 1, nothing selected
  // 255 means no fire is pending. A fire without a selected button still goes out, but there is no
  // button whose lamp could show it.
  EXPECT_EQ(255, Sb_GetSwGpiTestFire());
  Pnlmain_SetUTL_SEL_BUTTON_NO(3);
  SB_Utilty_exec_id(0x0401);
  EXPECT_EQ(2, Sb_GetSwGpiTestFire());
  SB_Utilty_exec_id(0x040B);  // panel test fire 4 (row 84)
  EXPECT_EQ(4, Sb_GetPnlGpiTestFire());
  SB_Utilty_exec_id(0x0410);  // DCU test fire 1 (row 89)
  EXPECT_EQ(1, Sb_GetDcuGpiTestFire());
  // Panel and DCU fires go through the notify link, with box 1 for the panel and 0 for the DCU.
  // The switcher's fires go out as packets and so do not appear in this list.
  EXPECT_EQ((std::vector<std::string>{"test fire 1 4", "test fire 0 1"}), g_calls);
  Sb_ClearAllGpiTestFire();
  EXPECT_EQ(255, Sb_GetSwGpiTestFire());
  EXPECT_EQ(255, Sb_GetPnlGpiTestFire());
  EXPECT_EQ(255, Sb_GetDcuGpiTestFire());
}

// A utility button's release clears the engine's panel state through
// the slot the installer fills: a pending frame-memory store goes out;
// the test fires and the macro-cancel flag are left to their own calls.
TEST_F(SbUtilTest, ReleaseClearsThePendingFrameMemoryStore) {
  Snapshot_InstallHooks();
  // The installer must have filled this slot, as it is called through the pointer below.
  ASSERT_NE(nullptr, Eff_Links().SB_Util_PnlBuf_Clear);
  // Needed for the test fire, which is remembered only while a button is selected.
  Pnlmain_SetUTL_SEL_BUTTON_NO(3);
  SB_Utilty_exec_id(0x0206);  // FM store (row 66)
  SB_Utilty_exec_id(0x0401);  // switcher test fire 2
  Sb_SetTrgMacroCancel(1);
  int kind = -1;
  // The lamp is checked before the release too, so that the off state afterwards is shown to come
  // from the clear.
  EXPECT_EQ(SBU_LAMP_ON, SB_UTIL_LCD_Set_dt(0x0206, &kind, 0, 122));
  EXPECT_EQ(SBU_DISP_PENDING, kind);
  Eff_Links().SB_Util_PnlBuf_Clear();
  EXPECT_EQ(0, Sb_GetFmStorePending());
  EXPECT_EQ(SBU_LAMP_OFF, SB_UTIL_LCD_Set_dt(0x0206, nullptr, 0, 122));
  EXPECT_EQ(2, Sb_GetSwGpiTestFire());
  EXPECT_EQ(1, Sb_IsTrgMacroCancel());
  Eff_Links().SB_Util_PnlBuf_Clear();  // nothing pending: stays clear
  EXPECT_EQ(SBU_LAMP_OFF, SB_UTIL_LCD_Set_dt(0x0206, nullptr, 0, 122));
  // The engine's links are not part of the fixture's TearDown, so the installed function is taken
  // out here.
  Eff_Links() = EffLinks{};
}

TEST_F(SbUtilTest, DeviceRecordAndPreMacroRememberTheSelectedButtons) {
  Snapshot_Links().devAct_getTopMenuSelButton = [] { return 5; };
  Pnlmain_SetUTL_SEL_BUTTON_NO(30);
  SB_Utilty_exec_id(0x080B);
  // The row records the selected button of both places, the utility pad (30) and the top menu (5).
  // After the clear, -1 means none.
  EXPECT_EQ(30, Sb_GetDevUtilRecNo());
  EXPECT_EQ(5, Sb_GetDevUtilRecNoTop());
  Sb_ClearDevUtilRecNo();
  EXPECT_EQ(-1, Sb_GetDevUtilRecNo());
  SB_Utilty_exec_id(0x0810);  // device 1: the selected buttons' bits leave the bitmaps
  // Button 30 is bit 14 of its 16-bit bitmap, which leaves 0xBFFF; the top menu's button 5 leaves
  // 0xFFDF. A cleared bit marks the button that took part.
  EXPECT_EQ(0xFFFF & ~(1 << 14), Sb_GetDevDispBmp());
  EXPECT_EQ(0xFFFF & ~(1 << 5), Sb_GetDevDispBmpTop());
}

// ---- lamps -----------------------------------------------------------------------------------------------

TEST_F(SbUtilTest, LampStates) {
  // Each case sets the status and looks at one lamp; items that are not listed read 0. `kind` is
  // checked as well, since the same lamp value can come from different display kinds.
  struct Case {
    const char* what;
    uint64_t id;
    int block;
    std::map<int, int> status;
    int selected;  // utility pad button, -1 none
    int attach_mode;
    int lamp, kind;
  } cases[] = {
      {"remote 3 on", 0x0003, 122, {{SUS_REMOTE, 0x04}}, -1, 0, SBU_LAMP_ON, SBU_DISP_ONOFF},
      {"remote 1 off", 0x0001, 122, {{SUS_REMOTE, 0x04}}, -1, 0, SBU_LAMP_OFF, SBU_DISP_ONOFF},
      {"remote 2 off", 0x0002, 122, {{SUS_REMOTE, 0x04}}, -1, 0, SBU_LAMP_OFF, SBU_DISP_ONOFF},
      {"remote 4 off", 0x0004, 122, {{SUS_REMOTE, 0x04}}, -1, 0, SBU_LAMP_OFF, SBU_DISP_ONOFF},
      {"safe title on", 0x0105, 34, {{17, 1}}, -1, 0, SBU_LAMP_ON, SBU_DISP_ONOFF},
      {"switcher GPI enable 0xFF", 0x0300, 34, {{67, 0xFF}}, -1, 0, SBU_LAMP_ON, SBU_DISP_ONOFF},
      {"switcher GPI enable 1", 0x0300, 34, {{67, 1}}, -1, 0, SBU_LAMP_OFF, SBU_DISP_ONOFF},
      {"freeze code 2 on memory 2", 0x0204, 34, {{SUS_FM2, 0x32}}, -1, 0, SBU_LAMP_ON, SBU_DISP_ONOFF},
      {"linked: memory 1 shown", 0x0204, 34, {{SUS_FM2, 0x02}, {SUS_FM_LINK, 1}}, -1, 0, SBU_LAMP_OFF,
       SBU_DISP_ONOFF},
      {"freeze code 0", 0x0202, 34, {}, -1, 0, SBU_LAMP_ON, SBU_DISP_ONOFF},
      {"pvw ME", 0x0901, 34, {{SUS_PVW_SEL, 4}}, -1, 0, SBU_LAMP_ON, SBU_DISP_ONOFF},
      {"pvw PST", 0x0902, 34, {{SUS_PVW_SEL, 4}}, -1, 0, SBU_LAMP_OFF, SBU_DISP_ONOFF},
      {"fixed key preview", 0x0D1B, 34, {{SUS_PVW_SEL, 0x0301}}, -1, 0, SBU_LAMP_ON, SBU_DISP_ONOFF},
      {"LAN 2 down", 0x0E01, 34, {{SUS_LAN_DOWN + 2, 1}}, -1, 0, SBU_LAMP_ON, SBU_DISP_ONOFF},
      {"pre, set mode 1", 0x0605, 122, {}, -1, 1, SBU_LAMP_ON, SBU_DISP_PREPOST},
      {"pre, set mode 4", 0x0605, 122, {}, -1, 4, SBU_LAMP_ALT, SBU_DISP_PREPOST},
      {"pre, set mode 2", 0x0605, 122, {}, -1, 2, SBU_LAMP_NONE, SBU_DISP_PREPOST},
      {"post, set mode 2", 0x0606, 122, {}, -1, 2, SBU_LAMP_ALT, SBU_DISP_PREPOST},
      {"pre of row 208", 0x0903, 122, {}, -1, 1, SBU_LAMP_NONE, SBU_DISP_PREPOST},
      {"no select", 0x0500, 122, {}, -1, 0, SBU_LAMP_NONE, SBU_DISP_NONE},
      {"fade to black", 0x0905, 122, {}, -1, 0, 0, SBU_DISP_FTB},
  };
  for (const Case& c : cases) {
    g_status = c.status;
    g_attachMode = c.attach_mode;
    // 0xFFFF is the stored form of no selected button, written as -1 in the cases.
    Pnlmain_SetUTL_SEL_BUTTON_NO(c.selected < 0 ? 0xFFFF : c.selected);
    int kind = -1;
    // The freeze cases compare a code: status 0x32 lights the row for code 2, so the upper four
    // bits are ignored. With the link set, memory 1 is read instead, and its code 0 puts the same
    // row out. The switcher GPI enable needs exactly 0xFF; 1 counts as off.
    EXPECT_EQ(c.lamp, SB_UTIL_LCD_Set_dt(c.id, &kind, 0, c.block)) << c.what;
    EXPECT_EQ(c.kind, kind) << c.what;
  }
}

TEST_F(SbUtilTest, PendingTestFireLightsOnlyWhileItsBlockHasASelection) {
  // No button selected in the top menu, which is what keeps the lamp off for block 34.
  Snapshot_Links().devAct_getTopMenuSelButton = [] { return -1; };
  Pnlmain_SetUTL_SEL_BUTTON_NO(2);
  // Made pending once, while button 2 is selected. The loop changes only the selection, so the
  // cases test the display rule and not the recording.
  SB_Utilty_exec_id(0x040B);  // panel test fire 4 (row 84)
  struct Case {
    int block, util_sel;
    int lamp;
  } cases[] = {
      {122, 2, SBU_LAMP_ON}, {123, 2, SBU_LAMP_ON}, {122, 0xFFFF, SBU_LAMP_OFF},
      {34, 2, SBU_LAMP_OFF},  // the top menu has no selected preference
      {99, 2, SBU_LAMP_OFF},  // nor a key bus utility
      {50, 0xFFFF, SBU_LAMP_ON},
  };
  for (const Case& c : cases) {
    // Blocks 122 and 123 ask the utility pad's selection, 34 asks the top menu and 99 the key bus
    // utility. Block 50 belongs to none of them and shows the pending fire without a selection.
    Pnlmain_SetUTL_SEL_BUTTON_NO(c.util_sel);
    EXPECT_EQ(c.lamp, SB_UTIL_LCD_Set_dt(0x040B, nullptr, 0, c.block)) << c.block;
  }
  // 0x040A is fire 3, and the pending one is 4, so the lamp stays off.
  EXPECT_EQ(SBU_LAMP_OFF, SB_UTIL_LCD_Set_dt(0x040A, nullptr, 0, 50));  // another fire number
}

TEST_F(SbUtilTest, BlockAboveTheLastGivesNoneWithoutReadingState) {
  g_status[SUS_REMOTE] = 1;
  int kind = -1;
  // 172 is the highest block that gets a lamp. For 173 the result comes before any status is read,
  // which the counter proves; the call with 172 shows that the same id and status would light it.
  EXPECT_EQ(SBU_LAMP_NONE, SB_UTIL_LCD_Set_dt(0x0001, &kind, 0, 173));
  EXPECT_EQ(0, g_statusReads);
  EXPECT_EQ(SBU_LAMP_ON, SB_UTIL_LCD_Set_dt(0x0001, &kind, 0, 172));
  EXPECT_GT(g_statusReads, 0);
}

TEST_F(SbUtilTest, MacroRegisterLamps) {
  // Static because the link's lambda captures nothing and has to read the loop variable.
  static int status;
  Snapshot_Links().Macro_Register_Status = [](int) { return status; };
  const int want[] = {0, 3, 6, 1, 0, 0};
  for (status = 0; status < 6; ++status) EXPECT_EQ(want[status], SB_UTIL_LCD_Set_Macro_dt(7)) << status;
  Snapshot_Links().Macro_Register_Status = nullptr;
  // Without a link there is no status to ask, and the lamp is 0 and not a call through null.
  EXPECT_EQ(0, SB_UTIL_LCD_Set_Macro_dt(7));
}

// ---- assignment --------------------------------------------------------------------------------------------

TEST_F(SbUtilTest, BankButtons) {
  static int edit;
  // Decides what button 20 means: bank 21 normally, bank 20 while a macro is edited from the
  // ten-key pad.
  Snapshot_Links().Macro_IsEditMode_Tenkey = [] { return edit; };
  struct Case {
    int press, device, edit;
    int answer, bank;
  } cases[] = {
      {0, 0, 0, 1, 0},  {0, 19, 0, 1, 19}, {0, 20, 0, 1, 21}, {0, 20, 1, 1, 20}, {0, 28, 0, 1, 22},
      {0, 30, 0, 1, 24}, {0, 21, 0, 0, 7},  {0, 31, 0, 0, 7},  {1, 3, 0, 0, 7},   {3, 5, 0, 0, 7},
      {3, 29, 0, 1, 7},
  };
  for (const Case& c : cases) {
    // Starts at bank 7, a bank that no accepted press in the list selects, so an untouched
    // selector can be recognised.
    SBU_BankSelector s{7};
    edit = c.edit;
    g_calls.clear();
    // Buttons 0 to 19 select the bank of the same number, and 28 to 30 select 22 to 24. Buttons 21
    // and 31 are refused. Press code 3 on button 29 opens a menu page and leaves the bank as it
    // was.
    EXPECT_EQ(c.answer, SBU_BankSelector_bankButtonEvent(&s, c.press, c.device)) << c.press << " " << c.device;
    EXPECT_EQ(c.bank, s.bank) << c.press << " " << c.device;
    const bool page = c.press == 3 && c.answer;
    EXPECT_EQ(page ? std::vector<std::string>{"page Page#3231.0"} : std::vector<std::string>{}, g_calls);
  }
}

TEST_F(SbUtilTest, ModuleBankIsKeptInThePanelImage) {
  // The two lookups divide the blocks: 122 and 123 are found by the first, 34 by the second, and
  // each gives null for the other's block.
  SBU_SbUtil* m0 = SBU_SbUtil_getSBUTIL(122);
  SBU_SbUtil* m1 = SBU_SbUtil_getSBUTIL(123);
  ASSERT_NE(nullptr, m0);
  ASSERT_NE(nullptr, m1);
  EXPECT_EQ(nullptr, SBU_SbUtil_getSBUTIL(34));
  EXPECT_NE(nullptr, SBU_SbUtil_getSBUTIL2(34));
  EXPECT_EQ(nullptr, SBU_SbUtil_getSBUTIL2(122));
  EXPECT_EQ(0, SBU_SbUtil_getSelectedBankID(m0));
  SBU_SbUtil_bankButtonEvent(m0, 0, 4);
  // Button 29 stands for bank 23, so the stored word holds the bank and not the button number.
  SBU_SbUtil_bankButtonEvent(m1, 0, 29);
  EXPECT_EQ(4, SBU_SbUtil_getSelectedBankID(m0));
  EXPECT_EQ(23, SBU_SbUtil_getSelectedBankID(m1));
  int32_t w0, w1;
  // Each module has a 32-bit word of its own in the panel image, four bytes apart, so the bank of
  // one does not disturb the other's.
  memcpy(&w0, &master_[996780], 4);
  memcpy(&w1, &master_[996784], 4);
  EXPECT_EQ(4, w0);
  EXPECT_EQ(23, w1);
}

TEST(SbuButtons, ButtonNumbersOfDeviceTags) {
  struct Case {
    uint32_t tag;
    int button;
  } cases[] = {{0x60100, 0}, {0x60105, 5}, {0x60117, 23}, {0x60118, -1}, {0x600FF, -1}, {0x50100, -1}};
  for (const Case& c : cases) EXPECT_EQ(c.button, SBU_SbUtil_getButtonNoFromLDT(c.tag)) << std::hex << c.tag;
}

TEST(SbuButtons, MenuPageTexts) {
  struct Case {
    uint64_t value;
    const char* text;
  } cases[] = {
      {0x61170000, "Page#6117.0"}, {0x33110123, "Page#3311.123"}, {0x07430001, "Page#0743.1"},
      {0x12A50000, "Page#12af.0"}, {0xFFFFFFFF61170000ull, "Page#6117.0"},
  };
  for (const Case& c : cases) {
    char text[16];
    // Bits 16 to 31 give the four digits before the point, with leading zeros; the low 16 bits
    // follow in hexadecimal without them, so 0x0123 prints as 123. Bits above 32 are dropped.
    SB_Utilty_FuncID2MenuPage(c.value, text);
    EXPECT_STREQ(c.text, text) << std::hex << c.value;
  }
}

// Writes an entry of the memory-recall or top-menu table.
void Assign(uint8_t* eng, int kinds, int values, int entry, int kind, uint64_t value) {
  // The tables keep the kinds as one byte per entry and the values separately as eight bytes per
  // entry. `kinds` and `values` are the offsets of the two arrays in the engine buffer.
  eng[kinds + entry] = static_cast<uint8_t>(kind);
  memcpy(eng + values + 8 * entry, &value, 8);
}

TEST_F(SbUtilTest, MemoryRecallButtonUsesEntryOfItsBank) {
  // Each bank has 24 buttons, so button 5 of bank 2 is entry 2 * 24 + 5 = 53. The kinds start at
  // 66952, 480 bytes before the values, which is room for 20 banks of 24.
  Assign(SetupMasterEngBuf, 66952, 67432, 53, SBU_KIND_UTILITY, 0x0105);
  Pnlmain_SetBankButton(2);
  SBU_MemRclButton_pushed(5);
  EXPECT_EQ((std::vector<Sent>{{1, 3, {0x05, 0x20, 0x82, 0x06, 0x05, 0x01}}}), g_sent);
  g_sent.clear();
  Pnlmain_SetBankButton(1);
  SBU_MemRclButton_pushed(5);  // entry 29: unassigned
  // Buttons are 0 to 23. Taken as an index, 24 in bank 1 would reach button 0 of bank 2, so it is
  // refused before the table is read.
  SBU_MemRclButton_pushed(24);  // no such button
  EXPECT_TRUE(g_sent.empty());
  // The display reads the module's own bank.
  SBU_SbUtil* m = SBU_SbUtil_getSBUTIL(122);
  // The press above used the bank set by Pnlmain_SetBankButton(), which is 1 by now. The module
  // has to be moved to bank 2 by its own button before its display finds entry 53.
  SBU_SbUtil_bankButtonEvent(m, 0, 2);
  const SBU_AsgnTarget t = SBU_MemRclButton_getAsgnTarget(m, 5);
  EXPECT_EQ(SBU_KIND_UTILITY, SBU_AsgnTarget_kind(&t));
  EXPECT_EQ(0x0105u, t.value);
}

TEST_F(SbUtilTest, KindsRunTheirActions) {
  // Static, since the lambdas below have no captures. The vectors are therefore cleared here, as
  // they would keep their contents if the test ran again.
  static std::vector<int> recalled, macros, events;
  static bool recall_ok;
  recalled.clear();
  macros.clear();
  events.clear();
  SnapshotLinks& l = Snapshot_Links();
  l.SB_ShotBox_recall = [](int reg) {
    recalled.push_back(reg);
    return recall_ok;
  };
  l.Macro_Register_Recall = [](int reg, int type) {
    // Register and type are packed into one number: 120 is register 12 with type 0.
    macros.push_back(reg * 10 + type);
    return 1;
  };
  l.MacroAttachRegEventEntry = [](int id, const LG_EV_MESSAGE*, const int*, int, int reg) {
    events.push_back(id * 1000 + reg);
    return 1;
  };
  uint8_t* eng = SetupMasterEngBuf;
  Assign(eng, 10600, 10616, 0, SBU_KIND_MENU, 0x61170000);
  Assign(eng, 10600, 10616, 1, SBU_KIND_MACRO, 12);
  Assign(eng, 10600, 10616, 2, SBU_KIND_SHOTBOX, 0);
  Assign(eng, 10600, 10616, 3, SBU_KIND_SHOTBOX, 7);
  // Kind 9 is none of the known kinds. Its value 7 would show up in one of the lists if it were
  // run.
  Assign(eng, 10600, 10616, 4, 9, 7);
  Assign(eng, 10600, 10616, 15, SBU_KIND_MACRO, 15);
  recall_ok = true;
  // One step past the table: its kinds lie at 10600 to 10615 and the values follow at 10616, so
  // entry 16 would read a value byte as a kind.
  for (int b = 0; b <= 16; ++b) SBU_SbUtil_User_prefsButtonPushed2(b);
  EXPECT_EQ((std::vector<std::string>{"page Page#6117.0"}), g_calls);
  EXPECT_EQ((std::vector<int>{120, 150}), macros);  // button 16 does nothing
  // Register 0 is refused before the recall; 7 recalls, but the shot box
  // region holds no filled register 7, so no macro event is recorded.
  EXPECT_EQ((std::vector<int>{7}), recalled);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(g_sent.empty());
}


// ---- the processors' status, as the images hold the answers ----------------------------------

// Each item where the answers land: the switcher's older-set answer stored
// from its length byte on (the value its last byte), the DME answer
// likewise per channel (length, map, group, code, value), the extended
// set's elements (16-bit length, path, values).  An image that holds
// nothing reads 0.
class SbUtilStatusTest : public ::testing::Test {
 protected:
  // The tally images are global and shared with other tests, so they are zeroed on both sides of
  // each test here.
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    memset(ZvkBuf_Tally, 0, sizeof ZvkBuf_Tally);
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    memset(QdeBuf_Tally, 0, sizeof QdeBuf_Tally);
  }
  // An older-set answer (packet without its protocol byte) at its item.
  static void Vur2(std::initializer_list<uint8_t> path, int index, std::vector<uint8_t> answer) {
    // Finds the item through the command table. The leaf's size covers all its elements, so
    // dividing by the count gives the room for one; a count of 0 is taken as a single element. An
    // answer that is longer would run into its neighbour and is refused.
    const ZVK_CMD_TBL* leaf = nullptr;
    const size_t off = zvkCmd_itemOffset(path, &leaf);
    ASSERT_NE(nullptr, leaf);
    const size_t each = leaf->size / (leaf->count ? leaf->count : 1);
    ASSERT_LE(answer.size(), each);
    memcpy(ZvkBuf_TallyUnit(1) + off + each * size_t(index), answer.data(), answer.size());
  }
  // A DME answer (without the protocol byte) at channel `ch` of `slot`.
  static void Qde(int slot, int ch, uint8_t group, uint16_t code, std::vector<uint8_t> answer) {
    const QDE_CMD_TBL* leaf = nullptr;
    const size_t off = qdeCmd_itemOffset(group, code, &leaf);
    // An assertion in a helper leaves just the helper. An unknown code then marks the test as
    // failed without writing to a wrong offset.
    ASSERT_NE(nullptr, leaf);
    // A slot holds several channels at a fixed distance, and each channel repeats the same item
    // layout.
    memcpy(QdeBuf_TallySlot(slot) + size_t(ch) * kQdeChannelBytes + off, answer.data(), answer.size());
  }
  static uint8_t* Rov3(uint8_t group, uint8_t code, int sub, int index, size_t* size) {
    // The image's lookup gives a pointer for reading. The test has to write the answer there,
    // hence the cast; `size` returns the room at that place.
    return const_cast<uint8_t*>(tlyImg_Rov3Element(group, code, sub, index, size));
  }
};

TEST_F(SbUtilStatusTest, ItemsReadTheAnswersWhereTheyLand) {
  // Checks the empty images first, so that each value found later is known to come from an answer
  // written here.
  for (int item : std::initializer_list<int>{SUS_REMOTE, 17, 67, 5, 72, 176, 178, 205, SUS_FM1, SUS_FTB,
                                            SUS_PVW_SEL, SUS_DME_GRAPHIC + 5, SUS_KEY_ON + 8 + 3})
    EXPECT_EQ(0, SB_Util_ProcessorStatus(item)) << item;
  Vur2({0x20, 0x80}, 0, {0x03, 0x20, 0x80, 0x05});
  Vur2({0x20, 0x89}, 0, {0x03, 0x20, 0x89, 0xFF});
  // The fifth argument byte repeats the index: element 5 is safe title 6, item 17. Item 16, its
  // neighbour, must still read 0.
  Vur2({0x20, 0x82, 0x06}, 5, {0x05, 0x20, 0x82, 0x06, 0x05, 0x01});
  Vur2({0x20, 0xD2, 0x00}, 0, {0x04, 0x20, 0xD2, 0x00, 0x01});
  Vur2({0x28, 0xA5}, 0, {0x03, 0x28, 0xA5, 0x01});
  Vur2({0x3F, 0xB0}, 0, {0x03, 0x3F, 0xB0, 0x01});
  Vur2({0x15, 0x81, 0x00}, 0, {0x04, 0x15, 0x81, 0x00, 0x02});
  // DME 2 (slot 4) edit enable and DME 3 (slot 5) GPI enable, channel 0;
  // the graphic state of DME channel 5 (slot 4, its channel 1).
  Qde(4, 0, 0x82, 0x0000, {0x05, 0x01, 0x82, 0x00, 0x00, 0x01});
  Qde(5, 0, 0x82, 0x0002, {0x05, 0x01, 0x82, 0x02, 0x00, 0x01});
  Qde(4, 1, 0x92, 0x0080, {0x05, 0x02, 0x92, 0x80, 0x00, 0x01});
  struct Case {
    int item, want;
  } cases[] = {
      {SUS_REMOTE, 0x05}, {17, 1}, {16, 0}, {67, 0xFF}, {176, 1}, {178, 1}, {205, 1}, {SUS_FM2, 2}, {SUS_FM1, 0},
      {6, 1},  {5, 0},  {71, 1}, {10, 0}, {SUS_DME_GRAPHIC + 5, 1}, {SUS_DME_GRAPHIC + 1, 0},
  };
  // Zero entries sit next to the set ones, such as item 5 beside 6 and graphic channel 1 beside 5.
  // They show that the slot and channel are told apart.
  for (const Case& c : cases) EXPECT_EQ(c.want, SB_Util_ProcessorStatus(c.item)) << c.item;

  // Extended set: ME 0's fade-to-black state and rate (target 2), the
  // preview selection, key 3 of ME 1 on air.
  size_t size = 0;
  uint8_t* e = Rov3(0x82, 0xA0, -1, 0, &size);
  ASSERT_TRUE(e && size >= 6);
  const uint8_t pvw[6] = {0x04, 0x00, 0x82, 0xA0, 0x01, 0x01};
  // The extended answer starts with a 16-bit length, low byte first: 4 bytes follow, two of path
  // and two of value. The value is read as one 16-bit number, here 0x0101.
  memcpy(e, pvw, sizeof pvw);
  EXPECT_EQ(0x0101, SB_Util_ProcessorStatus(SUS_PVW_SEL));
  e = Rov3(1, 0x9E, 4, 3, &size);
  ASSERT_TRUE(e && size);
  // The state is the last byte of the element, whatever its length. Key items are numbered eight
  // per ME, so key 3 of ME 1 is SUS_KEY_ON + 8 + 3, and the same key of ME 0 must stay 0.
  e[size - 1] = 1;
  EXPECT_EQ(1, SB_Util_ProcessorStatus(SUS_KEY_ON + 8 + 3));
  EXPECT_EQ(0, SB_Util_ProcessorStatus(SUS_KEY_ON + 3));
  // Not placed in either image: the frame-memory link, the LANs.
  EXPECT_EQ(0, SB_Util_ProcessorStatus(SUS_FM_LINK));
  EXPECT_EQ(0, SB_Util_ProcessorStatus(SUS_LAN_DOWN + 1));
}

// The utility rows switch from the state the images hold: with the real
// reader, safe title 5 on at the switcher is switched off, and its lamp
// shows it on.
TEST_F(SbUtilTest, SwitchingRowsReadTheSwitchersStatusImage) {
  memset(ZvkBuf_Tally, 0, sizeof ZvkBuf_Tally);
  // The links as the process has them: the real status reader; the
  // sends still recorded.
  const auto send = Snapshot_Links().pnlMain_sendMessPID_Dual;
  // Drops all of the fixture's links, the status reader with g_status among them. The recording
  // sender was saved just before and goes back in, so the packets can still be compared.
  Snapshot_ResetLinks();
  Snapshot_Links().pnlMain_sendMessPID_Dual = send;
  const uint8_t on[] = {0x05, 0x20, 0x82, 0x06, 0x05, 0x01};
  // Each safe title answer takes six bytes, so index 5 starts 30 bytes into the item.
  memcpy(ZvkBuf_TallyUnit(1) + zvkCmd_itemOffset({0x20, 0x82, 0x06}) + 6 * 5, on, sizeof on);
  int kind = 0;
  EXPECT_EQ(SBU_LAMP_ON, SB_UTIL_LCD_Set_dt(0x0105, &kind, 0, 122));
  EXPECT_EQ(SBU_LAMP_OFF, SB_UTIL_LCD_Set_dt(0x0104, &kind, 0, 122));
  // Title 6 is on in the image and is sent 0; title 5 has no answer there, counts as off and is
  // sent 1. The image stays as it is, since a send does not change it.
  SB_Utilty_exec_id(0x0105);
  SB_Utilty_exec_id(0x0104);
  const std::vector<Sent> want = {{1, 3, {0x05, 0x20, 0x82, 0x06, 0x05, 0x00}},
                                  {1, 3, {0x05, 0x20, 0x82, 0x06, 0x04, 0x01}}};
  EXPECT_EQ(want, g_sent);
  // The fixture does not clear the tally image, so the answer is removed here before another test
  // reads it.
  memset(ZvkBuf_Tally, 0, sizeof ZvkBuf_Tally);
}

}  // namespace
