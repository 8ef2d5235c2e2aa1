// The trackball work state: its key codes as the key conversion hands
// them to the handlers, the joystick page, the start-up values, the DME
// host slots and the channel map of the DME commands.
#include <gtest/gtest.h>

#include "common/xsys.h"
#include "node/node_keyconv.h"
#include "pnlstate/pnlstate.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/eff_install.h"
#include "pnu_x_eff/tb_work.h"
#include "setup/setup_master.h"
#include "testutil.h"

namespace {
// The trackball and device panel buffers are shared state that outlives a test, so both are reset
// before each test, and the syslog sink is diverted to a capture that starts empty.
class TbWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PnlBufTb_ResetForTest();
    PnlBufDev_ResetForTest();
    xsys_set_sink(testutil::SyslogCapture::sink);
    testutil::SyslogCapture::Clear();
  }
  void TearDown() override {
    xsys_set_sink(nullptr);
    // StartUpValues points this global at an array on its own stack; without the restore it would
    // dangle once that test returns.
    SetupMasterEngBuf = saved_eng;
  }
  // The initialiser runs when the fixture is constructed, before SetUp and the test body, so it
  // holds the pointer from before any test changed it.
  uint8_t* saved_eng = SetupMasterEngBuf;
};

// The conversion rewrites the key in place. The code starts at 0xFFFF, which no test expects, so a
// conversion that leaves it untouched shows up as a mismatch.
int code_of(int kind, int function, int dev_active) {
  LgEvConvKey_t key{uint16_t(kind), 0xFFFF, uint16_t(function)};
  convert_cmd_pnl2lbt_TB(&key, dev_active);
  return key.code;
}

TEST_F(TbWorkTest, GroupAFunctionsBecomeTheTrackballKeyCodes) {
  struct Case {
    int function, code;
  };
  // Some functions keep their number (4, 17, 41) while others are moved: function 13 gives code
  // 10, which TbKey_Channel takes as channel index 3.
  static constexpr Case kCases[] = {
      {0, TB_KEY_RSZ_ME1}, {4, 4},          {5, TB_KEY_RSZ_ME0}, {6, TB_KEY_DME},   {7, TB_KEY_MENU},
      {8, TB_KEY_RUN},     {9, TB_KEY_DEV}, {10, TB_KEY_CH1},    {13, 10},          {14, TB_KEY_CH5},
      {17, 17},            {18, 18},        {21, 21},            {22, TB_KEY_CLIP1}, {41, 41},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.code, code_of(0, c.function, 0)) << "function " << c.function;
  // Function 42, one past the last one in the table, gives 255 instead of a key code.
  EXPECT_EQ(255, code_of(0, 42, 0));
}

TEST_F(TbWorkTest, GroupBFunctionsBecomeTheTrackballKeyCodesAndDevPassesItsOwn) {
  struct Case {
    int function, code;
  };
  // Functions 0 to 10 are offset by 48, but 18 takes code 59, so 11 to 17 are offset by 49: 10
  // gives 58 and 11 gives 60.
  static constexpr Case kCases[] = {
      {0, 48},  {1, 49},  {2, 50},  {3, 51},  {4, 52},  {5, 53},  {6, 54},  {7, 55},  {8, 56},  {9, 57},
      {10, 58}, {18, 59}, {11, 60}, {12, 61}, {13, 62}, {14, 63}, {15, 64}, {16, 65}, {17, 66},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.code, code_of(1, c.function, 0)) << "function " << c.function;
  EXPECT_EQ(TB_KEY_JS_SHIFT, code_of(1, 0x43, 0));
  // DEV: the group-B buttons carry their fixed codes.
  for (int dev_code : {80, 83, 56, 61, 95}) EXPECT_EQ(dev_code, code_of(1, dev_code, 1));
  // The table above uses plain numbers; these checks tie the named constants to them.
  EXPECT_EQ(TB_KEY_CENTER, 66);
  EXPECT_EQ(TB_KEY_BORDER, 59);
  EXPECT_EQ(TB_KEY_STOP, 87);
  EXPECT_EQ(TB_KEY_CUE, 88);
  EXPECT_EQ(TB_KEY_ALLSTOP, 95);
}

TEST_F(TbWorkTest, ChannelAndResizerKeysAndTheJoystickPage) {
  struct Case {
    int code, channel, me, page1, page2;
  };
  // The columns are key code, channel index, resizer ME, then joystick page without and with
  // shift; -1 means the key is not of that kind. Shift adds 7 to codes 7 and 10, giving 14 and 17,
  // while the other codes keep their own number as page.
  static constexpr Case kCases[] = {
      {0, -1, 1, 0, 0},     {4, -1, 5, 4, 4},     {5, -1, 0, 5, 5},     {6, -1, -1, 6, 6},
      {7, 0, -1, 7, 14},    {10, 3, -1, 10, 17},  {11, -1, -1, 11, 11}, {14, 4, -1, 14, 14},
      {17, 7, -1, 17, 17},  {18, -1, -1, 18, 18}, {61, -1, -1, 61, 61},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.channel, TbKey_Channel(c.code)) << c.code;
    EXPECT_EQ(c.me, TbKey_ResizerMe(c.code)) << c.code;
    // TbKey_JsPage takes the shift state from the shared buffer, not from an argument, so it is
    // set before each call.
    PnlBuf_Tb().Js_ShiftSw = 0;
    EXPECT_EQ(c.page1, TbKey_JsPage(c.code)) << c.code;
    PnlBuf_Tb().Js_ShiftSw = 1;
    EXPECT_EQ(c.page2, TbKey_JsPage(c.code)) << c.code;
  }
}

TEST_F(TbWorkTest, ModeAndGroupNamesAreTheDebuggers) {
  EXPECT_STREQ("DME", TbWork_SelectModeName(TB_MODE_DME));
  EXPECT_STREQ("VTR", TbWork_SelectModeName(3));
  EXPECT_STREQ("DME_MENU_LOCK", TbWork_SelectModeName(6));
  EXPECT_STREQ("RESIZER", TbWork_SelectModeName(9));
  EXPECT_STREQ("MAX", TbWork_SelectModeName(13));
  // 13 is the last named mode; numbers past the end or below zero give "?" rather than reading
  // outside the table.
  EXPECT_STREQ("?", TbWork_SelectModeName(14));
  EXPECT_STREQ("SRC_SIZE", TbWork_SelectIdName(2));
  EXPECT_STREQ("TGT_PERS", TbWork_SelectIdName(9));
  EXPECT_STREQ("TGT_AXIS_LOC", TbWork_SelectIdName(14));
  EXPECT_STREQ("?", TbWork_SelectIdName(-1));
}

TEST_F(TbWorkTest, StartUpValues) {
  uint8_t eng[65536] = {};
  eng[55668] = 1;  // panel glow on: dark lamps glow
  SetupMasterEngBuf = eng;
  PnlBufDev& d = PnlBuf_Dev();
  PnlBufTb& t = PnlBuf_Tb();
  // These values differ from the expected start-up ones, so the checks below prove that the init
  // writes the fields, or deliberately leaves them, rather than finding them already reset.
  t.select_mode = TB_MODE_RESIZER, t.dme_ref = 5, t.FineSw = 1, t.Js_ShiftSw = 1, t.RecSw = 1;
  d.dev_select = 3, d.dev_ref = 1, d.fm_select = 0x1000, d.dev_status = 11;
  devAct_PNU_X_TB_PnlBufInit();
  EXPECT_EQ(TB_MODE_DME, t.select_mode);
  EXPECT_EQ(0, t.dme_ref);
  EXPECT_EQ(TB_ID_SRC_SIZE, t.select_id);
  EXPECT_EQ(2, d.dmeRegion[0]);
  EXPECT_EQ(4, d.dmeRegionCol[0]);
  for (int ch = 1; ch < 8; ++ch) {
    EXPECT_EQ(1, d.dmeRegion[ch]) << ch;
    EXPECT_EQ(1, d.dmeRegionCol[ch]) << ch;
  }
  EXPECT_EQ(2, d.ResizerME[1]);
  EXPECT_EQ(4, d.rsz.ResizerMEcol[1]);
  EXPECT_EQ(1, d.rsz.ResizerMEcol[0]);
  EXPECT_EQ(4, d.rsz.ResizerKEYcol[0]);
  EXPECT_EQ(1, d.rsz.ResizerKEYcol[7]);
  EXPECT_EQ(1, t.ResizerKEY[7]);
  EXPECT_EQ(1, d.SwerRegion[3]);
  EXPECT_EQ(4, t.localCol);
  EXPECT_EQ(1, t.glbCol);
  EXPECT_EQ(2, t.srcCol);
  EXPECT_EQ(1, t.trgtCol);
  EXPECT_EQ(1, t.fine);
  EXPECT_EQ(0, t.FineSw);
  // The OR is zero only when all three fields are zero.
  EXPECT_EQ(0u, d.dev_select | d.dev_ref | d.dev_status);
  // Left as they were.
  EXPECT_EQ(1, t.Js_ShiftSw);
  EXPECT_EQ(1, t.RecSw);
  EXPECT_EQ(0x1000u, d.fm_select);
}

TEST_F(TbWorkTest, HostSlotsAndTheirRangeError) {
  EXPECT_EQ(3, Pnlmain_GetDuvAplHostQdeTbl(0));
  EXPECT_EQ(4, Pnlmain_GetDuvAplHostQdeTbl(1));
  // With the -1 call below this makes twelve bad calls. Each returns -1, but only ten lines are
  // logged, so the error message is limited while the return value is not.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(-1, Pnlmain_GetDuvAplHostQdeTbl(2));
  EXPECT_EQ(-1, Pnlmain_GetDuvAplHostQdeTbl(-1));
  EXPECT_EQ(10, testutil::SyslogCapture::Count("Pnlmain_GetDuvAplHostQdeTbl : host="));
  EXPECT_TRUE(testutil::SyslogCapture::Has("Pnlmain_GetDuvAplHostQdeTbl : host=2 Over", 3));
}

TEST_F(TbWorkTest, ChannelMapOfEachHost) {
  // Channel 1 green (reference), 3 and 6 amber, the others dark (glowing).
  PnlBufDev& d = PnlBuf_Dev();
  PnlBufTb& t = PnlBuf_Tb();
  for (int ch = 0; ch < 8; ++ch) d.dmeRegion[ch] = 1, d.dmeRegionCol[ch] = 1;
  d.dmeRegion[0] = 2, d.dmeRegionCol[0] = 4;
  d.dmeRegion[2] = 2, d.dmeRegionCol[2] = 2;
  d.dmeRegion[5] = 2, d.dmeRegionCol[5] = 2;
  struct Case {
    int local_col, glb_col, host;
    uint8_t map;
  };
  // Channel indexes 0, 2 and 5 are selected. Host 3 covers indexes 0 to 3 and host 4 covers 4 to
  // 7, each as bits 0 to 3: host 3 gets 0x01 + 0x04 = 0x05, host 4 gets 0x02 for index 5. A lit
  // local key puts the bits in the low nibble, a lit global key in the high one, and both together
  // give 0x55. Other hosts get 0 even with both keys lit.
  static constexpr Case kCases[] = {
      {4, 1, 3, 0x05}, {4, 1, 4, 0x02}, {1, 2, 3, 0x50}, {1, 2, 4, 0x20}, {2, 4, 3, 0x55},
      {2, 4, 4, 0x22}, {1, 1, 3, 0x00}, {4, 4, 5, 0x00}, {4, 4, 1, 0x00}, {4, 4, -1, 0x00},
  };
  for (const Case& c : kCases) {
    // Both keys stay at 2 in every case, so the lamp colour alone decides: 2 and 4 count as lit, 1
    // does not.
    t.local = t.glb = 2;
    t.localCol = c.local_col, t.glbCol = c.glb_col;
    EXPECT_EQ(c.map, devAct_Pnu_X_TBGetChannelMap(c.host)) << c.local_col << "/" << c.glb_col << " host " << c.host;
  }
  // A channel that has not been given a lamp state yet (colour 0) is not selected.
  t.localCol = 4, t.glbCol = 1;
  // If colour 0 counted as selected, index 1 would add bit 1 and the map would be 0x07.
  d.dmeRegionCol[1] = 0;
  EXPECT_EQ(0x05, devAct_Pnu_X_TBGetChannelMap(3));
}

TEST_F(TbWorkTest, TheDumpShowsTheWholeRecord) {
  // The record is read through the Pnlstate_Links table below, so the hooks are installed first.
  PnuXEff_InstallHooks();
  devAct_PNU_X_TB_PnlBufInit();
  PnlBuf_Tb().Js_ShiftSw = 1;
  PnlBuf_Tb().devKey[TB_DEV_PLAY] = 2, PnlBuf_Tb().devKeyCol[TB_DEV_PLAY] = 4;
  PnlstateTb_t tb{};
  // The copy gathers fields from both buffers: the channel and resizer key colours come from the
  // device buffer, the rest from the trackball buffer, with the devKey entries spread into named
  // fields such as play.
  Pnlstate_Links().PnlBuf_GetTb(&tb);
  EXPECT_EQ(4, tb.localCol);
  EXPECT_EQ(2, tb.srcCol);
  EXPECT_EQ(TB_ID_SRC_SIZE, tb.select_id);
  EXPECT_EQ(4, tb.dmeRegionCol[0]);
  EXPECT_EQ(4, tb.ResizerKEYcol[0]);
  EXPECT_EQ(2, tb.play);
  EXPECT_EQ(4, tb.playCol);
  EXPECT_EQ(0, tb.ff);
  EXPECT_EQ(1, tb.Js_ShiftSw);
  // Cleared so that text printed earlier cannot satisfy the search below.
  testutil::PrintCapture::buf().clear();
  pnlbuf_tb_disp(tb, testutil::PrintCapture::pf);
  EXPECT_NE(std::string::npos, testutil::PrintCapture::buf().find("SRC_SIZE")) << testutil::PrintCapture::buf();
}
}  // namespace
