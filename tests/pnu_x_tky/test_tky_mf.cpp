// The multi-function ten-key (block 172) and the top menu buttons (block
// 34) on their real trees: page switching with its guards, the kept page,
// the direct snapshot recall, store and delete with their lamps, the
// preference buttons' PRE/POST keys and the top-menu lamp colours.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgblock_status.h"
#include "macro/macro_record.h"
#include "node/node.h"
#include "node/node_trees.h"
#include "pmp_if/ky_config.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_tky/tky_mf.h"
#include "pnu_x_tky/tky_topmenu.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "setup/setup_initsts.h"
#include "slots/pnlmain_slots.h"
#include "tky_fixture.h"

namespace {
using namespace tkytest;

constexpr int kPressed = 0, kReleased = 1;
// Byte offsets: the first three index eng_, the last indexes panel_. The function of a button is
// at kFuncBase + button, the mode of a preference at kPrefMode + preference, and its parameter
// takes eight bytes at kPrefParam + 8 * preference.
constexpr size_t kFuncBase = 17418, kPrefMode = 10600, kPrefParam = 10616, kPageAt = 997568;

// Holds both directions of the faked calls: the lists record what the code under test asked for,
// while ok, protect and filled are the answers a test prepares. The hooks capture nothing, so they
// reach it through the static in S().
struct Seen {
  std::vector<std::string> pages;
  std::vector<int> beeps;
  std::vector<int> recalls, stores, deletes;
  bool ok = true;
  uint32_t protect = 0;
  std::vector<int> filled;
};
Seen& S() {
  static Seen s;
  return s;
}

// Level and colour are compared as one value, so a lamp with the right level but the wrong colour
// still fails, and the stream operator shows both in the failure text.
struct Lamp {
  int level, colour;
  bool operator==(const Lamp&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Lamp& l) { return o << "(" << l.level << "," << l.colour << ")"; }

class TkyMf : public TkyFixture {
 protected:
  // Stands in for the master panel setup and reaches 64 bytes past kPageAt, which leaves room for
  // the 32-byte page slot and the guard byte after it. TearDown takes the global pointer away
  // before this vector is destroyed.
  std::vector<uint8_t> panel_ = std::vector<uint8_t>(kPageAt + 64, 0);

  // S() is cleared and SetupMasterPanel is set before the blocks are initialised and bound. The
  // hooks go in after PnlMain_LinksResetForTest, which would otherwise come after them, and the
  // closing control pass settles the first active path.
  void SetUp() override {
    TkyFixture::SetUp();
    S() = Seen{};
    eng_[55668] = 0;
    SetupMasterPanel = panel_.data();
    PnlMain_LinksResetForTest();
    LgBlock_ResetForTest();
    node_ResetForTest();
    node_installTrees();
    lgBlock_init();
    NU_MfTenkey_resetForTest();
    NU_TopMenu_resetForTest();
    NU_MfTenkey_bind();
    NU_TopMenu_bind();
    // The page name starts at byte 12 of the message and runs to its end. The tests compare whole
    // strings, so a size that also counted a terminating zero would show up as a mismatch.
    PnlMain_Links().MenuIf_SendMsgFromPnl = [](const void* body, int size) {
      S().pages.emplace_back(static_cast<const char*>(body) + 12, size_t(size - 12));
      return 1;
    };
    LgBlock_Neighbours().pnlStup_getMeProtectMode = [] { return S().protect; };
    TkyLinks& k = Tky_Links();
    k.Beeper_beep = [](int n) { S().beeps.push_back(n); };
    // The register is recorded before the answer is given, so a refused recall still appears in
    // the list.
    k.SS_SnapShot_recall = [](REGION_SELECT*, int n, const SS_Attr*, const SS_Attr*) {
      S().recalls.push_back(n);
      return S().ok;
    };
    k.SS_SnapShot_store = [](REGION_SELECT*, int n, const SS_Attr*, const SS_Attr*) {
      S().stores.push_back(n);
      return S().ok;
    };
    k.SS_SnapShot_delete = [](REGION_SELECT*, int n) {
      S().deletes.push_back(n);
      return S().ok;
    };
    k.SS_RgnGrp_isFilled = [](const REGION_SELECT*, int n, const NU_GlblMode*) {
      for (int f : S().filled)
        if (f == n) return true;
      return false;
    };
    node_controlPassAll();
  }
  void TearDown() override {
    LgBlock_Neighbours().pnlStup_getMeProtectMode = nullptr;
    NU_MfTenkey_resetForTest();
    NU_TopMenu_resetForTest();
    LgBlock_ResetForTest();
    node_ResetForTest();
    PnlMain_LinksResetForTest();
    KyConfig_ResetForTest();
    PnlStatus_ResetForTest();
    SetupMasterPanel = nullptr;
    TkyFixture::TearDown();
  }
  // Runs the control pass itself, so a test can check the active path straight after a press, also
  // while the key is still held.
  static void Key(int block, uint16_t number, int kind, uint8_t type = 5) {
    LG_EV_MESSAGE e{};
    e.block = static_cast<uint8_t>(block);
    e.type = type;
    e.number = number;
    const int32_t v = kind;
    std::memcpy(e.value, &v, sizeof v);
    node_traceActivePath(block, NODE_TRACE_ACTION, &e);
    node_controlPassAll();
  }
  static void Tap(int block, uint16_t number) {
    Key(block, number, kPressed);
    Key(block, number, kReleased);
  }
  static bool On(const char* path) {
    return node_querryActiveByAbsPath(lgBlock_getNodeStatus(MF_TENKEY_BLOCK), MF_TENKEY_BLOCK, path) == 1;
  }
  // Tallies of the block's active path into a status area of mapped records.
  static void Draw(int block) {
    lgBlock_backupNodeStatus();
    node_traceActivePath(block, NODE_TRACE_TALLY, nullptr);
  }
  // Line 0: the row module, a transition module and the menu module (unit 2).
  static void MenuModule() {
    // The place in this array is the unit number: code 19 stands at index 2, so the LEDs of block
    // 34 are given unit 2 in the tests below.
    const uint8_t codes[8] = {23, 29, 19, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    PnuR5kSetTempKyHwId(0, codes);
    PnuR5kSetSetupKyHwId();
    KyConfigContents_create();
  }
  static uint8_t* Area(int block) { return LgBlockStatus + lgarea_offset(block); }
  // The area is an array of records LG_REC_LED bytes apart, so the index is scaled by that stride
  // and not by the size of the struct.
  static LgDevLedStatus_t* Led(int block, int i) {
    return reinterpret_cast<LgDevLedStatus_t*>(Area(block) + size_t(i) * LG_REC_LED);
  }
  // LED numbers in the address count from 1 while the records count from 0: record 0 gets number
  // 1, record 19 gets number 20.
  static void MapLeds(int block, int count, uint8_t unit) {
    for (int i = 0; i < count; ++i) Led(block, i)->addr = {0, unit, 5, uint8_t(i + 1)};
  }
  static Lamp LampOf(int block, int i) { return {Led(block, i)->lamp, Led(block, i)->color}; }
  std::string Kept() { return std::string(reinterpret_cast<const char*>(panel_.data() + kPageAt)); }
};

// ---- conversions -----------------------------------------------------------------------------

TEST_F(TkyMf, NumberButtonsAndPageButtonsConvert) {
  // A register is bank * 10 + button, with button 0 counting as ten: bank 1 button 3 gives 13,
  // bank 1 button 0 gives 20.
  EXPECT_EQ(13, MfTenkey_Ss_ConvBankToReg(1, 3));
  EXPECT_EQ(20, MfTenkey_Ss_ConvBankToReg(1, 0));
  EXPECT_EQ(10, MfTenkey_Ss_ConvBankToReg(0, 0));
  EXPECT_EQ(100, MfTenkey_Ss_ConvBankToReg(9, 0));  // outside 1..99: the operations refuse it
  EXPECT_EQ(-1, conv_btn_to_register(0x5000A));
  // Indexed by the low part of the tag: 0x50007 gives 1 and 0x50001 gives 10. The tag after the
  // twelfth, 0x5000C, gives -1, as does a tag of another event type.
  const int pages[12] = {22, 10, 20, 21, 6, 7, 9, 1, 4, 5, 23, 24};
  for (uint32_t t = 0; t < 12; ++t) EXPECT_EQ(pages[t], MfTenkey_ConvTagToCmd(0x50000 + t)) << t;
  EXPECT_EQ(-1, MfTenkey_ConvTagToCmd(0x5000C));
  EXPECT_EQ(-1, MfTenkey_ConvTagToCmd(0x60000));
}

// ---- the snapshot page -----------------------------------------------------------------------

TEST_F(TkyMf, BankOneButtonThreeRecallsRegisterThirteenWithOneBeep) {
  Tap(MF_TENKEY_BLOCK, 0x101);  // SNAPSHOT
  ASSERT_TRUE(On("@MF_TENKEY@SNAPSHOT@DIRECT@RECALL"));
  Tap(MF_TENKEY_BLOCK, 0x301);  // bank 1
  EXPECT_EQ(1, MfTenkey_Ss_GetBankId());
  Tap(MF_TENKEY_BLOCK, 0x003);
  Tap(MF_TENKEY_BLOCK, 0x000);
  // Bank 1 is still chosen for both taps, so buttons 3 and 0 reach registers 13 and 20. One entry
  // per tap means that press and release do not both recall.
  EXPECT_EQ((std::vector<int>{13, 20}), S().recalls);
  EXPECT_EQ((std::vector<int>{1, 1}), S().beeps);
  EXPECT_EQ(20, MfTenkey_Ss_GetLastRecallReg());
  // A bank tag outside 0x50300/0x50301 is not routed here.
  Tap(MF_TENKEY_BLOCK, 0x302);
  EXPECT_EQ(1, MfTenkey_Ss_GetBankId());
}

TEST_F(TkyMf, AFailedRecallGivesNoBeepAndKeepsThePage) {
  Tap(MF_TENKEY_BLOCK, 0x101);
  S().ok = false;
  Tap(MF_TENKEY_BLOCK, 0x004);
  EXPECT_EQ((std::vector<int>{4}), S().recalls);
  EXPECT_TRUE(S().beeps.empty());
  EXPECT_EQ(0xFF, MfTenkey_Ss_GetLastRecallReg());  // still none (-1)
  EXPECT_TRUE(On("@MF_TENKEY@SNAPSHOT@DIRECT@RECALL"));
}

TEST_F(TkyMf, StoreReturnsToDirectRecallAndDeleteOfTheLastRecalledDimsItsLamp) {
  Tap(MF_TENKEY_BLOCK, 0x101);
  Tap(MF_TENKEY_BLOCK, 0x202);  // STORE
  ASSERT_TRUE(On("@MF_TENKEY@SNAPSHOT@STORE"));
  Tap(MF_TENKEY_BLOCK, 0x005);
  EXPECT_EQ((std::vector<int>{5}), S().stores);
  EXPECT_TRUE(On("@MF_TENKEY@SNAPSHOT@DIRECT@RECALL"));
  // The faked store fills nothing, so the filled registers are set by hand: 5 as just stored, and
  // 7 to be recalled next.
  S().filled = {5, 7};
  Tap(MF_TENKEY_BLOCK, 0x007);
  MapLeds(MF_TENKEY_BLOCK, 20, 4);
  Draw(MF_TENKEY_BLOCK);
  // Number button n has LED 3 + n. Register 7 is both filled and last recalled, and the
  // last-recalled colour wins over the filled one.
  EXPECT_EQ((Lamp{2, 9}), LampOf(MF_TENKEY_BLOCK, 3 + 7)) << "last recalled";
  EXPECT_EQ((Lamp{2, 2}), LampOf(MF_TENKEY_BLOCK, 3 + 5)) << "filled";
  EXPECT_EQ((Lamp{0, 1}), LampOf(MF_TENKEY_BLOCK, 3 + 6)) << "empty";
  EXPECT_EQ((Lamp{2, 2}), LampOf(MF_TENKEY_BLOCK, 15)) << "DIRECT";
  EXPECT_EQ((Lamp{2, 2}), LampOf(MF_TENKEY_BLOCK, 18)) << "bank 0";
  EXPECT_EQ((Lamp{2, 2}), LampOf(MF_TENKEY_BLOCK, 1)) << "SNAPSHOT";
  // DELETE held and the last recalled button: deleted, its lamp no longer (2, 9).
  Key(MF_TENKEY_BLOCK, 0x201, kPressed);
  // The release has not been sent yet, so DELETE is still the active node and the number button
  // pressed next deletes instead of recalling.
  ASSERT_TRUE(On("@MF_TENKEY@SNAPSHOT@DIRECT@DELETE"));
  Draw(MF_TENKEY_BLOCK);
  EXPECT_EQ((Lamp{2, 2}), LampOf(MF_TENKEY_BLOCK, 16)) << "DELETE lit while held";
  // Register 7 is taken out before the delete, since the faked delete changes nothing. With 7 no
  // longer filled, a remembered last recall would be the one reason left for its lamp to stay lit.
  S().filled = {5};
  Tap(MF_TENKEY_BLOCK, 0x007);
  Key(MF_TENKEY_BLOCK, 0x201, kReleased);
  EXPECT_EQ((std::vector<int>{7}), S().deletes);
  EXPECT_TRUE(On("@MF_TENKEY@SNAPSHOT@DIRECT@RECALL"));
  Draw(MF_TENKEY_BLOCK);
  EXPECT_EQ((Lamp{0, 1}), LampOf(MF_TENKEY_BLOCK, 3 + 7));
  EXPECT_EQ((Lamp{0, 1}), LampOf(MF_TENKEY_BLOCK, 16));
}

// The tree may stand on the snapshot page (restored from the initial
// status) before the page was ever entered: the first press works, and
// this selector never posts a selection to the timeline.
TEST_F(TkyMf, FirstPressOnARestoredPageInitialisesAndReportsNoSelection) {
  node_setAllByAbsPath(MF_TENKEY_BLOCK, "@MF_TENKEY@SNAPSHOT@DIRECT@RECALL");
  node_controlPassAll();
  Tap(MF_TENKEY_BLOCK, 0x002);
  EXPECT_EQ((std::vector<int>{2}), S().recalls);
  EXPECT_EQ((std::vector<int>{1}), S().beeps);
  EXPECT_TRUE(Rec().selReports.empty());
}

// ---- pages -----------------------------------------------------------------------------------

TEST_F(TkyMf, PageButtonsSwitchTheMenuUnlessTheirMeIsProtected) {
  Tap(MF_TENKEY_BLOCK, 0x100);  // TOP MENU
  ASSERT_TRUE(On("@MF_TENKEY@TOP_MENU"));
  // Button 7 has tag 0x50007, which converts to command 1 and sends M/E-1; button 1 converts to
  // command 10 and sends Misc.
  Tap(MF_TENKEY_BLOCK, 0x007);
  Tap(MF_TENKEY_BLOCK, 0x001);
  EXPECT_EQ((std::vector<std::string>{"TopMenu#M/E-1", "TopMenu#Misc"}), S().pages);
  S().pages.clear();
  // Protection is one bit for each M/E: 0x200 stops M/E-1 here, and in the next test 0x400 stops
  // M/E-2 and 0x2000 stops M/E-5 but lets M/E-4 through.
  S().protect = 0x200;  // M/E-1 protected
  Tap(MF_TENKEY_BLOCK, 0x007);
  EXPECT_TRUE(S().pages.empty());
  // The current page's button lit, the others dim.
  devAct_TopMenuByRecvMess("TopMenu#Misc");
  MapLeds(MF_TENKEY_BLOCK, 20, 4);
  Draw(MF_TENKEY_BLOCK);
  EXPECT_EQ((Lamp{2, 2}), LampOf(MF_TENKEY_BLOCK, 3 + 1));
  EXPECT_EQ((Lamp{0, 1}), LampOf(MF_TENKEY_BLOCK, 3 + 7));
  EXPECT_EQ((Lamp{2, 2}), LampOf(MF_TENKEY_BLOCK, 0)) << "TOP MENU";
}

TEST_F(TkyMf, TopMenuFunctionsByTable) {
  struct Case {
    uint8_t function;
    uint32_t protect;
    int block;
    const char* sent;  // "" nothing
  } cases[] = {
      {2, 0x400, 34, ""},
      {2, 0, 34, "TopMenu#M/E-2"},
      {17, 0, 34, "TopMenu#Router"},
      {31, 0x2000, 34, ""},
      {30, 0x2000, 34, "TopMenu#M/E-4"},
      {29, 0, 34, "TopMenu#SubMenuSite"},
      {29, 0, 172, ""},
      {17, 0, 100, ""},  // another block
      {32, 0, 34, ""},   // no function of this value
  };
  for (const Case& c : cases) {
    // Clearing S() also resets the protect mask, so the mask of the row has to be set after it.
    S() = Seen{};
    S().protect = c.protect;
    eng_[kFuncBase + 7] = c.function;  // button 7: tag 0x50105
    LG_EV_MESSAGE e{};
    e.block = static_cast<uint8_t>(c.block);
    e.type = 5;
    e.number = 0x105;
    // Called directly with a hand-made event, so the block check inside the function is tested
    // without a tree choosing the path.
    devAct_TopMenu_Select(nullptr, &e, nullptr, 0);
    EXPECT_EQ(std::string(c.sent), S().pages.empty() ? "" : S().pages[0]) << int(c.function) << " " << c.block;
  }
  // Numbers outside the table, above or below, fall back to the Top page instead of a null string.
  EXPECT_STREQ("TopMenu#Top", Pnlmain_Getp_DevAct_TopMenu_str(40));
  EXPECT_STREQ("TopMenu#Top", Pnlmain_Getp_DevAct_TopMenu_str(-1));
  EXPECT_STREQ("TopMenu#M/E-5", Pnlmain_Getp_DevAct_TopMenu_str(31));
  eng_[kFuncBase + 30] = 0x80;
  EXPECT_EQ(30, devAct_getTopMenuFuncToBtnId(0x80));
  EXPECT_EQ(TOPMENU_NONE, devAct_getTopMenuFuncToBtnId(0x8F));
  // The 38 buttons are numbered 0 to 37, so 38 is the first that has no tag.
  EXPECT_EQ(0x50120u, devAct_getTopMenuBtnTag(30));
  EXPECT_EQ(uint32_t(TOPMENU_NONE), devAct_getTopMenuBtnTag(38));
  // Button and LED numbers need not agree: button 5 lights LED 1, while buttons 18 and 6 light
  // LEDs 18 and 6 in a later test.
  EXPECT_EQ(1, devAct_getTopMenuLedIdx(5));
}

TEST_F(TkyMf, TheMenusPageIsKeptTerminatedAndSentAgainAtStart) {
  panel_[kPageAt + 32] = 0x5A;  // the byte after the slot
  devAct_TopMenuByRecvMess("TopMenu#Router");
  EXPECT_EQ("TopMenu#Router", Kept());
  devAct_TopMenuByRecvMess("Page#6117.0");  // not a top-menu page: ignored
  EXPECT_EQ("TopMenu#Router", Kept());
  devAct_TopMenuByRecvMess("TopMenu#A page name far longer than its slot");
  // The slot is 32 bytes: 31 characters are kept, byte 31 is the terminating zero, and the guard
  // byte behind it stays 0x5A.
  EXPECT_EQ(31u, Kept().size());
  EXPECT_EQ(0, panel_[kPageAt + 31]);
  EXPECT_EQ(0x5A, panel_[kPageAt + 32]);
  devAct_TopMenuByRecvMess("TopMenu#Router");
  devAct_TopMenu_init();
  // A single entry also proves that receiving a page from the menu keeps it without sending it
  // back; the one message comes from the init call.
  EXPECT_EQ((std::vector<std::string>{"TopMenu#Router"}), S().pages);
}

TEST_F(TkyMf, TheCurrentPagesButtonIsLitOnTheMenuModule) {
  MenuModule();
  eng_[kFuncBase + 18] = 17;  // button 18 Router (LED 18)
  eng_[kFuncBase + 6] = 5;    // button 6 Frame Memory (LED 6)
  for (int i = 0; i < 38; ++i) Led(34, i)->addr = {0, 2, 5, uint8_t(i + 1)};
  devAct_TopMenuByRecvMess("TopMenu#Router");
  devTly_TopMenu(nullptr, Area(34), 0);
  EXPECT_EQ((Lamp{2, 2}), LampOf(34, 18));
  // The status holds the colour index: 3 stands for the lamp (2, 2), the fourth entry of the table
  // in the next test.
  EXPECT_EQ(3u, Led(34, 18)->status);
  EXPECT_EQ((Lamp{0, 1}), LampOf(34, 6));
  devAct_TopMenuByRecvMess("TopMenu#Frame Memory");
  devTly_TopMenu(nullptr, Area(34), 0);
  EXPECT_EQ((Lamp{0, 1}), LampOf(34, 18));
  EXPECT_EQ((Lamp{2, 2}), LampOf(34, 6));
}

TEST_F(TkyMf, TopLedColourIndexTable) {
  MenuModule();
  LgDevLedStatus_t* led = Led(34, 30);
  led->addr = {0, 2, 5, 31};
  const Lamp expect[11] = {{0, 1}, {2, 9}, {2, 4}, {2, 2}, {3, 9}, {3, 4}, {3, 2}, {4, 9}, {4, 4}, {4, 2}, {2, 9}};
  // Indices 1 and 10 give the same lamp (2, 9), so the status is what tells them apart. Counting
  // down ends at index 0, which the repeated call after the loop relies on.
  for (int index = 10; index >= 0; --index) {
    lgDev_top_led(led, index);
    EXPECT_EQ(expect[index], (Lamp{led->lamp, led->color})) << index;
    EXPECT_EQ(uint32_t(index), led->status);
  }
  // The same index again changes and sends nothing.
  const int unsent = pnlStatus_UnsentCount();
  lgDev_top_led(led, 0);
  EXPECT_EQ(unsent, pnlStatus_UnsentCount());
}

TEST_F(TkyMf, UtilityStatesForMacroEventsByActionMode) {
  struct Case {
    uint8_t mode;
    int state;
  } cases[] = {{1, 255}, {3, 255}, {0, 128}, {4, 128}};
  for (const Case& c : cases) {
    // Preference 2 has its mode byte at kPrefMode + 2, and the argument 2 below picks the same
    // preference.
    eng_[kPrefMode + 2] = c.mode;
    EXPECT_EQ(c.state, mac_top_menu_cmd_infomation(2)) << int(c.mode);
  }
}

TEST_F(TkyMf, PreAndPostMacroPreferencesHeldTogetherAttachOnlyMode) {
  eng_[kFuncBase + 30] = 0x80;  // button 30 (0x50120): preference 0 = PRE MACRO
  eng_[kFuncBase + 31] = 0x81;  // button 31 (0x50121): preference 1 = POST MACRO
  eng_[kPrefMode + 0] = 2;
  eng_[kPrefMode + 1] = 2;
  const uint64_t pre = 1541, post = 1542;
  // Copied as whole 8-byte values, one after the other: 1541 belongs to preference 0 and 1542 to
  // preference 1.
  std::memcpy(&eng_[kPrefParam], &pre, 8);
  std::memcpy(&eng_[kPrefParam + 8], &post, 8);
  auto key = [](uint16_t number, int kind) {
    LG_EV_MESSAGE e{};
    e.block = 34;
    e.type = 5;
    e.number = number;
    const int32_t v = kind;
    std::memcpy(e.value, &v, sizeof v);
    devAct_TopMenu_Select(nullptr, &e, nullptr, 0);
  };
  key(0x120, kPressed);
  key(0x121, kPressed);
  // The value is a sum of held keys: PRE alone gives 4, POST adds 2, and both together give 6.
  // macro_only is set while both are held and drops as soon as one is released.
  EXPECT_EQ(6, MacroAttachSetModeGet_PrePost());
  EXPECT_EQ(1, InitStatus_GetLd()->macro_only);
  key(0x121, kReleased);
  EXPECT_EQ(4, MacroAttachSetModeGet_PrePost());
  EXPECT_EQ(0, InitStatus_GetLd()->macro_only);
  EXPECT_EQ(1, Pnlmain_GetPrePost_Sel_Check());
  key(0x120, kReleased);
  EXPECT_EQ(0, MacroAttachSetModeGet_PrePost());
  EXPECT_EQ(0, Pnlmain_GetPrePost_Sel_Check());
}
}  // namespace
