// Accessors over the system setup, the start status word and the
// "setup" debugger group.
#include <cstring>

#include "slots/pnlmain_slots.h"
#include "setup_fixture.h"

using namespace setup_test;

namespace {

// Fixture for tests on a running store: it starts the store and sends debugger output to the
// capture buffer, so a test can run a command and read its text through Out().
class SetupAccessTest : public SetupFixture {
 protected:
  // The base SetUp must come first, since it sets the root directory and installs the hooks that
  // Start() works with. The capture buffer outlives a single test, so it is emptied before output
  // is directed to it.
  void SetUp() override {
    SetupFixture::SetUp();
    Start();
    testutil::PrintCapture::buf().clear();
    DebuggerSetPrintf(testutil::PrintCapture::pf);
  }
  void TearDown() override {
    // Detached before the base class closes the store, so nothing printed during the close reaches
    // the capture buffer.
    DebuggerSetPrintf(nullptr);
    SetupFixture::TearDown();
  }
  std::string& Out() { return testutil::PrintCapture::buf(); }
};

}  // namespace

TEST_F(SetupAccessTest, SystemSetupAccessors) {
  struct Flag {
    bool (*get)();
    int byte;
    // True when the getter takes any nonzero byte as set, false when only the value 1 counts.
    bool any_nonzero;
  } const flags[] = {
      {Setup_IsEnable_MacroAttach_MultiExec, 83, true}, {Setup_IsDmeWipeBeep, 97, false},
      {Setup_IsXptHold, 98, false},                     {Setup_IsKeepBrightnessOfRedLED, 99, false},
      {Setup_IsXptInhibitGlowOff, 105, false},          {Setup_IsXptKeyBusColor, 106, false},
      {Setup_IsAutoTransDoubleClick, 107, false},       {Setup_IsKeyTransitionModuleOfKeyOFF, 161, false},
  };
  for (const Flag& f : flags) {
    SCOPED_TRACE(f.byte);
    // The value 2 tells the two kinds apart: byte 83 must then read true, byte 97 false.
    for (uint8_t v : {1, 0, 2}) {
      Sys()[f.byte] = v;
      EXPECT_EQ(f.any_nonzero ? v != 0 : v == 1, f.get()) << int(v);
    }
    Sys()[f.byte] = 0;
  }
  // The system payload starts 128 bytes into the image, so 225 is 128 + 97. The loop left byte 97
  // at 0, so a true result can only come from this write.
  EXPECT_EQ(Master()[225] = 1, 1);
  EXPECT_TRUE(Setup_IsDmeWipeBeep()) << "system byte 97 is image byte 225";
  struct Colour {
    void (*get)(uint8_t*);
    int byte;
  } const colours[] = {{Setup_GetColor_Xptpad_Me_Bkgd, 100},
                       {Setup_GetColor_Xptpad_Me_Frgd, 101},
                       {Setup_GetColor_Vurozode_Take_Bkgd, 102},
                       {Setup_GetColor_Vurozode_Take_Frgd, 103}};
  for (const Colour& c : colours) {
    // Each colour byte gets its own value, 107 for byte 100 up to 110 for byte 103, so a getter
    // that reads its neighbour's byte fails.
    Sys()[c.byte] = static_cast<uint8_t>(c.byte + 7);
    uint8_t out = 0;
    c.get(&out);
    EXPECT_EQ(c.byte + 7, out);
    c.get(nullptr);  // tolerated
  }
  EXPECT_EQ(Master() + 996762, SetupInitStatus_GetAuxXpt());
  EXPECT_EQ(Master() + 3147920, SetupMacroAttach_Get());
  EXPECT_EQ(0, Setup_GetQwnetSource());
  EXPECT_EQ(0, Setup_GetQwnetDestination());
  // The fake count is node + 1, which makes the upper limit visible: 172 passes through and gives
  // 173, while 173 gives 0 instead of 174.
  SetupLinks_Get().LgBlock_GetNodeCount = [](int b) { return b + 1; };
  EXPECT_EQ(0, INISTS_Node_dt_max_get(173));
  EXPECT_EQ(0, INISTS_Node_dt_max_get(-1));
  EXPECT_EQ(173, INISTS_Node_dt_max_get(172));
}

// The beeper's alarm slot is filled by the setup store's installer and
// reads the stored Alarm item (engineering byte 9,860).
TEST_F(SetupAccessTest, AlarmSlotReadsTheStoredAlarmItem) {
  int (*slot)() = PnlMain_Links().pnlStup_isAlarmOn;
  ASSERT_NE(nullptr, slot);
  // 128 is the section header in front of the engineering payload.
  EXPECT_EQ(Master() + kEngOff + 128 + 9860, SetupMasterEngBuf + 9860);
  for (uint8_t v : {1, 0, 1}) {
    Eng()[9860] = v;
    EXPECT_EQ(v, slot());
  }
  Setup_CloseSector();
  EXPECT_EQ(1, slot()) << "no image: the item's default";
}

TEST_F(SetupAccessTest, StatusWordIsWrittenAndOnDisk) {
  // Bit 8 of the argument is dropped: 0x101 is stored as 1.
  Setup_SetStatus(0x101);
  EXPECT_EQ(1u, le32(Master() + kStatusOff));
  // Read back while the store is still open, so the word must reach the file without waiting for a
  // close.
  std::string f = testutil::ReadFile(FilePath(FILE_MASTER));
  EXPECT_EQ(1u, le32(reinterpret_cast<const uint8_t*>(f.data()) + kStatusOff));
  Setup_SetStatus(0);
  EXPECT_EQ(0u, le32(Master() + kStatusOff));
}

TEST_F(SetupAccessTest, PanelSysShowGoldenText) {
  memset(Sys(), 0, 352);
  // Bytes 0 to 5 become 1 to 6, and further down bytes 74 to 80 become 14 to 20, so a line that
  // shows a neighbouring field's byte breaks the expected text.
  for (int i = 0; i <= 5; ++i) Sys()[i] = static_cast<uint8_t>(i + 1);
  Sys()[8] = 7;
  Sys()[9] = 8;
  for (int i = 74; i <= 80; ++i) Sys()[i] = static_cast<uint8_t>(i - 60);
  Sys()[337] = 5;
  Sys()[338] = 1;
  memset(Eng(), 0, 9200);
  // The 166 assignments cycle through tables 0 to 14. The last printed row starts at entry 160,
  // and 160 % 15 = 10, hence "10 11 12 13 14 0".
  for (int i = 0; i < 166; ++i) Eng()[9015 + i] = static_cast<uint8_t>(i % 15);
  // A table takes 600 bytes of two-byte entries, low byte first, so this is offset 1242 and 0x012C
  // = 300. Entry 21 prints in the second column of the row labelled 20.
  Eng()[600 * 2 + 2 * 21] = 0x2C;  // table 2, entry 21 = 300
  Eng()[600 * 2 + 2 * 21 + 1] = 0x01;
  ASSERT_EQ(0, DbgCmdExec("setup.pnlsys.show", 0, nullptr));
  const std::string& o = Out();
  const char* head =
      "--- (setup.show.pnlsys)---\n[ PanelSys ]\n"
      "Reset             : 1\nResume            : 2\nStartupSetup      : 3\nStartupInitStatus : 4\n"
      "StoreSetup        : 5\nStoreInitStatus   : 6\nVideoFormat       : 7\nSimul             : 8\n"
      "NetworkMaster     : 14\nTallyMaster       : 15\nGpiMaster         : 16\nSysConfigExec     : 17\n"
      "MenuSysSetupDef   : 18\nSystemReset       : 19\nSystemTallyType   : 20\nPnuType           : 5\n"
      "RefInputFormat    : 1\n\n"
      "[ Xpt Table Assign ]\nNo |  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20\n"
      "  0|  0  1  2  3  4  5  6  7  8  9 10 11 12 13 14  0  1  2  3  4 \n";
  ASSERT_EQ(head, o.substr(0, strlen(head)));
  EXPECT_NE(std::string::npos, o.find("160| 10 11 12 13 14  0 \n[ Xpt Pair Assign ]\n[ Xpt Table  0 ]\n"
                                      "No |   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16  17  18  19  20\n"
                                      "  0|   0   0"));
  EXPECT_NE(std::string::npos, o.find("[ Xpt Table  2 ]\n"));
  EXPECT_NE(std::string::npos, o.find(" 20|   0 300   0"));
  EXPECT_NE(std::string::npos, o.find("[ Xpt Table 14 ]\n"));
  EXPECT_EQ("  0   0 \n\n\n", o.substr(o.size() - 11));
}

TEST_F(SetupAccessTest, InitStatusShowAndCommands) {
  // Payload of the initial status, past its 128-byte header; the put32 calls below write into the
  // header itself.
  uint8_t* p = Master() + kInitOff + 128;
  put32(Master() + kInitOff, 123);
  put32(Master() + kInitOff + 4, 0x506D6763);
  put32(Master() + kInitOff + 12, 13584);
  p[16] = 1;
  p[188] = 0;
  p[61] = 0x0A;
  ASSERT_EQ(0, DbgCmdExec("setup.initsts.show", 0, nullptr));
  // Only the master image was edited, so the backup header still shows version 0.
  EXPECT_NE(std::string::npos, Out().find("--- (setup.show.initsts)---\n[ Master ]\nversion  : 123\ndatasize : 13584\n"
                                          "magic0   : 506d6763\nmagic1   : 44554d59\n\n[ Backup ]\nversion  : 0\n"));
  EXPECT_NE(std::string::npos, Out().find("[ Global ]\nME0 Macro Attach   : Enable\nME1 Macro Attach   : Disable\n"));
  EXPECT_NE(std::string::npos, Out().find("Mac_Attach_Enable   : 00\nMac_ATwithTransRate : 0a\nMac_ATwithA_BXpt    : 00\n\n"));
  // The toggle flips the byte in the image itself: 0 to 1 here, back to 0 on the second call.
  ASSERT_EQ(0, DbgCmdExec("setup.initsts.macatt.toggle", 0, nullptr));
  EXPECT_EQ(1, p[188]);
  ASSERT_EQ(0, DbgCmdExec("setup.initsts.macatt.toggle", 0, nullptr));
  EXPECT_EQ(0, p[188]);
  // Without the initial status's node snapshot the commands say so.
  SetupLinks_Get().InitStatus_LoadNodeDataBaseForDebg = nullptr;
  Out().clear();
  EXPECT_EQ(0, DbgCmdExec("setup.initsts.load", 0, nullptr));
  EXPECT_EQ("initsts.load: initial status not available\n", Out());
  // Static because the links are plain function pointers: the lambdas cannot capture, yet both
  // must share this flag.
  static int saved = 0;
  SetupLinks_Get().InitStatus_SaveNodeDataBaseForDebg = [] { saved = 1; };
  SetupLinks_Get().InitStatus_LoadNodeDataBaseForDebg = [] { return saved ? 0 : -1; };
  Out().clear();
  // The command itself still returns 0 when the load link reports -1; only the printed text tells
  // of the failure.
  EXPECT_EQ(0, DbgCmdExec("setup.initsts.load", 0, nullptr));
  EXPECT_EQ("initsts.load: nothing saved\n", Out());
  EXPECT_EQ(0, DbgCmdExec("setup.initsts.save", 0, nullptr));
  Out().clear();
  EXPECT_EQ(0, DbgCmdExec("setup.initsts.load", 0, nullptr));
  EXPECT_EQ("", Out());
  // The two log displays.
  LogIfEntry_t e;
  ASSERT_EQ(1, LogIfEntryGet_byName("setup.show.pnlsys", &e));
  // This lookup overwrites the entry of the first, so the display call below prints the
  // initial-status page.
  ASSERT_EQ(1, LogIfEntryGet_byName("setup.show.initsts", &e));
  Out().clear();
  e.display(testutil::PrintCapture::pf);
  EXPECT_EQ(0u, Out().find("--- (setup.show.initsts)---\n"));
}
