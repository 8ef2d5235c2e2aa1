// Start-up: start modes, section rebuilds, trailer words, resumable
// regions, all-clear, clear requests, crash leftovers.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/utl.h"
#include "setup_fixture.h"

using namespace setup_test;

namespace {

// Stand-ins for the owners of the resumable regions: each rebuild leaves
// a valid header, as the real ones do.
void valid_region(uint8_t* h, uint32_t version, uint32_t data_size) {
  memset(h, 0, 128);
  put32(h, version);
  put32(h + 12, data_size);
  // The valid word goes in last, so a rebuild that stops earlier does not leave a header that
  // looks complete.
  put32(h + 4, 0x506D6763);
}
int g_rebuilds = 0;
uint32_t g_status_during_rebuild = 0;
// 191112 bytes of data plus the 128-byte header make 191240, the size word the tests expect at
// 0x3FFFC8.
void fake_sb(uint8_t* region) {
  ++g_rebuilds;
  valid_region(region, 1, 191112);
}
void fake_rtr(uint8_t* region) {
  ++g_rebuilds;
  valid_region(region, 2, 191112);
}
// Also samples the status word in the middle of a start, which lets a test prove that an all-clear
// request is still pending while regions are being rebuilt.
void fake_kf() {
  ++g_rebuilds;
  g_status_during_rebuild = le32(SetupMasterPanel + 0x3FFFFC);
  valid_region(SetupMasterPanel + kTimelineOff, 1, 1938048 - 128);
}
void fake_macro(int) {
  ++g_rebuilds;
  valid_region(SetupMasterPanel + kMacroAttachOff, 1, 80008);
}
int g_group = 3;
int fake_get_group() { return g_group; }
// -1 means the hook has not been called yet; afterwards it holds the last reset argument, 0 or 1.
int g_startup_reset = -1;
void fake_startup(int reset) { g_startup_reset = reset; }

// Replaces the links to the region owners before a test calls Start(), so rebuilds can be counted
// and observed without the real owners. The base fixture is set up first.
class SetupStartupTest : public SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    SetupLinks& L = SetupLinks_Get();
    L.SB_SbRegion_regBlockToFactory = fake_sb;
    L.SS_RTRRegion_regBlockToFactory = fake_rtr;
    L.kfInitRegister = fake_kf;
    L.MacroAttachmentRegAllClear = fake_macro;
    L.reg_group_get_current = fake_get_group;
    L.reg_group_startup = fake_startup;
    // Only this counter is reset per test. The other globals keep their values from an earlier
    // test, so read them only after a start has set them.
    g_rebuilds = 0;
  }
  uint8_t* Hdr(size_t off) { return Master() + off; }
  uint32_t Status() { return le32(Master() + kStatusOff); }
  const char* kRegionNames[6] = {"ShotBox", "Timeline", "MacroAttach", "MasterSnapshot", "MasterEffect",
                                 "RouterSnapshot"};
  // Checks the logged outcome of all six resumable regions; a failure names the region.
  void ExpectRegions(const std::string& word) {
    for (const char* n : kRegionNames) EXPECT_EQ(word, Outcome(n)) << n;
  }
};

}  // namespace

TEST_F(SetupStartupTest, FirstStartThenRestartKeepsTheImage) {
  MarkLog();
  Start();
  const auto lines = StupLines();
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "[ Start Up Mode ]"));
  // SetupState holds how a section came up: 0 from factory, 1 from its backup, 2 resumed. The
  // SECT_NONE entry is 1 even on a first start.
  for (int s = 0; s <= 10; ++s) EXPECT_EQ(s == SECT_NONE ? 1 : 0, SetupState[s]) << "entry " << s;
  for (const char* n : {"Sys", "Engine", "Tally", "QWTally", "Router", "QWRouter", "Xlink", "QWXlink", "MenuOpe"})
    EXPECT_EQ("Factory", Outcome(n)) << n;
  EXPECT_EQ("User", Outcome("Menu")) << "the menu system part comes from its backup, even an empty one";
  ExpectRegions("Init (err)");
  EXPECT_EQ("Resumed", Outcome("RegisterGroup"));
  EXPECT_EQ(kMarker, le32(Master() + kMarkerOff));
  // Five size words from 0x3FFFC0 on describe the layout. ClearRequestsAndForeignLayouts shows
  // that a wrong one makes the next start clear the resumable regions.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(kSizeWords[i], le32(Master() + 0x3FFFC0 + 4 * i));
  // Factory headers and contents.
  for (size_t off : {kSysOff, kEngOff, kTallyOff, kRouterOff, kXlinkOff, kQWTallyOff, kQWRouterOff, kQWXlinkOff}) {
    EXPECT_EQ(120u, le32(Hdr(off))) << off;
    EXPECT_EQ(0x506D6763u, le32(Hdr(off) + 4)) << off;
  }
  EXPECT_EQ(93424u, le32(Hdr(kEngOff) + 12));
  EXPECT_EQ(2, Sys()[4]);
  EXPECT_EQ(0x00, Master()[kMenuSysOff]) << "the empty backup's bytes";
  EXPECT_EQ(0x00, Master()[kMenuSysOff + 3967]);
  EXPECT_EQ(0xFF, Master()[kMenuOpeOff]);
  EXPECT_EQ(0xFF, Master()[kMenu2Off + 8191]);
  EXPECT_EQ(3, Eng()[93401]) << "the current register group is stored back";
  for (int r : {16, 41, 48}) EXPECT_EQ(1, Setup_ExceptInitFlag[r]);
  EXPECT_TRUE(Setup_ExceptInitFlag_Check(7)) << "engineering started from factory";

  // The second start finds its own layout: nothing is cleared.
  Master()[kShotBoxOff + 500] = 0x42;
  Master()[kTimelineOff + 4000] = 0x43;
  Restart();
  ExpectRegions("Resumed");
  EXPECT_EQ(0x42, Master()[kShotBoxOff + 500]);
  EXPECT_EQ(0x43, Master()[kTimelineOff + 4000]);
  // Still the 6 of the first start: the restart called no rebuild hook.
  EXPECT_EQ(6, g_rebuilds);
}

TEST_F(SetupStartupTest, AllClearStartRunsUntilItIsThrough) {
  Start();
  Master()[kShotBoxOff + 500] = 0x42;
  // 0x101 is read back as 1, so bit 8 does not reach the status word.
  Setup_SetStatus(0x101);
  EXPECT_EQ(1u, Status());
  // The first start already counted six rebuilds; without the reset the check below would see 12.
  g_rebuilds = 0;
  Restart();
  EXPECT_TRUE(SetupStateCondition_IsAllClear());
  ExpectRegions("Init");
  EXPECT_EQ("Init", Outcome("RegisterGroup"));
  EXPECT_EQ(1, g_startup_reset);
  EXPECT_EQ(1u, g_status_during_rebuild) << "the request stays until the start is through";
  // The status goes from 1 to 2 when the all-clear start is through, and from 2 to 0 at the
  // following start, which is an ordinary one again.
  EXPECT_EQ(2u, Status());
  EXPECT_EQ(6, g_rebuilds);
  EXPECT_EQ("Factory", Outcome("Engine"));
  Restart();
  EXPECT_FALSE(SetupStateCondition_IsAllClear());
  EXPECT_EQ(0u, Status());
  ExpectRegions("Resumed");
  EXPECT_EQ(0, g_startup_reset);
}

TEST_F(SetupStartupTest, InterruptedAllClearStartRunsAgain) {
  Start();
  Setup_SetStatus(1);
  // The sector is closed before the fork, so the child opens it by itself, as a new process would.
  Setup_CloseSector();
  // A start killed in the middle: the status word is still 1 on disk.
  pid_t pid = fork();
  if (pid == 0) {
    // Changes only the child's copy of the link table; the parent keeps fake_kf for the start that
    // follows. The kill lands inside the region rebuilds, before the status can move on to 2.
    SetupLinks_Get().kfInitRegister = [] { raise(SIGKILL); };
    Setup_AllocateSector();
    Setup_Initialize();
    // Reached only if the hook was not called; the WIFSIGNALED check then fails.
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFSIGNALED(st));
  MarkLog();
  // Start() rather than Restart(), because the parent has already closed its sector.
  Start();
  EXPECT_TRUE(SetupStateCondition_IsAllClear());
  ExpectRegions("Init");
  EXPECT_EQ(2u, Status());
}

TEST_F(SetupStartupTest, ClearRequestsAndForeignLayouts) {
  Start();
  struct Case {
    const char* what;
    uint32_t request;
    bool bad_size_word;
    bool cleared;
  } const cases[] = {
      {"full clear request", 0x41434C52, false, true},
      {"request consumed without effect", 0x434C5246, false, false},
      {"any other word", 0x12345678, false, false},
      {"another layout of the resumable regions", 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set again for each case, since a clear wipes it; 0x42 surviving the restart means the region
    // was kept.
    Master()[kShotBoxOff + 500] = 0x42;
    put32(Master() + kClearRequestOff, c.request);
    // A status left at 1 would turn the restart into an all-clear start and hide what the request
    // word does.
    put32(Master() + kStatusOff, 0);
    if (c.bad_size_word) put32(Master() + 0x3FFFC8, 191000);
    Restart();
    EXPECT_EQ(c.cleared ? 0 : 0x42, Master()[kShotBoxOff + 500]);
    // The word ends as 0 after a clear and also for 0x434C5246, which is consumed without
    // clearing. An unknown word such as 0x12345678 stays in place.
    EXPECT_EQ(c.request == 0x434C5246 ? 0u : (c.cleared ? 0u : c.request), le32(Master() + kClearRequestOff));
    EXPECT_EQ(kMarker, le32(Master() + kMarkerOff));
    EXPECT_EQ(191240u, le32(Master() + 0x3FFFC8));
    // A cleared region has lost its header, so its rebuild is logged as "Init (err)"; the plain
    // "Init" belongs to an all-clear start.
    ExpectRegions(c.cleared ? "Init (err)" : "Resumed");
  }
  // A foreign layout keeps the status word through the clear.
  put32(Master() + kStatusOff, 1);
  put32(Master() + 0x3FFFD0, 1);
  Restart();
  EXPECT_TRUE(SetupStateCondition_IsAllClear());
}

TEST_F(SetupStartupTest, UserStartRestoresStoredSectionsAndDropsLaterChanges) {
  Start();
  ASSERT_EQ(1, Decode({0x90, 0x07, 0x01}));  // AtCutSwap 1 through the codec
  Master()[kTallyOff + 128 + 10] = 0x11;
  Master()[kMenuOpeOff + 5] = 0x12;
  Master()[kMenu2Off + 7] = 0x13;
  // Takes the values above into the backups. Everything changed after this point exists only in
  // the master and must be gone after a user start.
  Backup_SetupData_Store();
  StoreSys(0, 1, 1);
  ASSERT_EQ(1, Decode({0x90, 0x07, 0x00}));  // changes after the store
  Master()[kTallyOff + 128 + 10] = 0x21;
  Master()[kMenu2Off + 7] = 0x23;
  Restart();
  for (int s : {SECT_ENG, SECT_TALLY, SECT_ROUTER, SECT_XLINK, SECT_MENU, SECT_QWTALLY}) EXPECT_EQ(1, SetupState[s]);
  EXPECT_EQ("User", Outcome("Sys"));
  EXPECT_EQ("User", Outcome("Engine"));
  EXPECT_EQ("User", Outcome("Tally"));
  EXPECT_EQ("User", Outcome("MenuOpe"));
  EXPECT_EQ(1, Eng()[9698]);
  EXPECT_EQ(0x11, Master()[kTallyOff + 128 + 10]);
  EXPECT_EQ(0x12, Master()[kMenuOpeOff + 5]);
  EXPECT_EQ(0x13, Master()[kMenu2Off + 7]);
  // Ties a master section to its backup file row and payload length.
  struct Pair {
    size_t master;
    int row;
    size_t payload;
  } const pairs[] = {{kEngOff, FILE_ENG, kEngPayload},         {kTallyOff, FILE_TALLY, kTallyPayload},
                     {kRouterOff, FILE_ROUTER, kRouterPayload}, {kXlinkOff, FILE_XLINK, kXlinkPayload},
                     {kQWTallyOff, FILE_QWTALLY, kQWTallyPayload}, {kSysOff, FILE_SYS, kSysPayload}};
  // The comparison starts behind the 128-byte headers on both sides, so it covers the payload
  // alone.
  for (const Pair& p : pairs)
    EXPECT_EQ(0, memcmp(Master() + p.master + 128, Setup_FileAddress(p.row) + 128, p.payload)) << Setup_FileStem(p.row);
  // The same entries are 1 after a factory start; restoring the full engineering backup leaves
  // them 0.
  for (int r : {16, 41, 48}) EXPECT_EQ(0, Setup_ExceptInitFlag[r]);
}

TEST_F(SetupStartupTest, ResumeStartKeepsUnstoredChanges) {
  Start();
  Backup_SetupData_Store();
  StoreSys(1, 0, 0);
  ASSERT_EQ(1, Decode({0x90, 0x07, 0x01}));
  Master()[kRouterOff + 128 + 77] = 0x31;
  Master()[kMenuOpeOff + 1] = 0x32;
  Sys()[74] = 3;  // not stored: the system section comes from its backup
  Restart();
  // The system section reads 1 even in resume mode, because it is restored from its backup; that
  // is why the unstored 3 in Sys()[74] is back to 0 below.
  EXPECT_EQ(1, SetupState[SECT_SYS]);
  for (int s : {SECT_ENG, SECT_TALLY, SECT_ROUTER, SECT_XLINK, SECT_MENU, SECT_INIT, SECT_QWXLINK}) EXPECT_EQ(2, SetupState[s]);
  EXPECT_EQ("Resumed", Outcome("Engine"));
  EXPECT_EQ("Resumed", Outcome("MenuOpe"));
  EXPECT_EQ("User", Outcome("Menu"));
  EXPECT_EQ(1, Eng()[9698]);
  EXPECT_EQ(0x31, Master()[kRouterOff + 128 + 77]);
  EXPECT_EQ(0x32, Master()[kMenuOpeOff + 1]);
  EXPECT_EQ(0, Sys()[74]);
}

TEST_F(SetupStartupTest, SectionRecoveryMatrix) {
  Start();
  Backup_SetupData_Store();
  StoreSys(1, 0, 0);  // resume
  struct Case {
    const char* what;
    void (*prepare)(uint8_t* master);
    // For each section, the words in the order they are logged: a failed attempt comes before the
    // fallback that worked.
    std::vector<std::pair<const char*, std::vector<std::string>>> outcomes;
    // Checked in every case, also those that damage only the router. An invalid tally header gives
    // 1, but a tally of the wrong size keeps 2 although its data comes from the backup as well.
    int tally_entry;
  };
  const Case cases[] = {
      {"valid master, same size",
       [](uint8_t*) {},
       {{"Tally", {"Resumed"}}, {"Router", {"Resumed"}}},
       2},
      {"master left mid-rebuild",
       [](uint8_t* m) { put32(m + kTallyOff + 4, 0x506D0000); },
       {{"Tally", {"Resumed Fail...", "User"}}},
       1},
      {"master size of another build, backup of ours",
       [](uint8_t* m) {
         // Only the size words are changed and the valid words stay, so this is the size check and
         // not the validity check; the tally's own size is 65408.
         put32(m + kTallyOff + 12, 65000);
         put32(m + kXlinkOff + 12, 5000);
       },
       {{"Tally", {"Resumed Fail...", "User"}}, {"Xlink", {"Resumed Fail...", "User(user size)"}}},
       2},
      {"both of another size",
       [](uint8_t* m) {
         // Neither size fits, so the section is built from factory first and the backup is then
         // applied over it. The expected word ends at "siz" because it is cut to 16 characters.
         put32(m + kRouterOff + 12, 100);
         put32(SetupBackupRouter + 12, 200000);
       },
       {{"Router", {"Resumed Fail...", "Factory", "User(factory siz"}}},
       2},
      {"invalid master and invalid backup",
       [](uint8_t* m) {
         put32(m + kRouterOff + 4, 0);
         put32(SetupBackupRouter + 4, 0);
       },
       {{"Router", {"Resumed Fail...", "Factory"}}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare(Master());
    Restart();
    for (const auto& [name, words] : c.outcomes) EXPECT_EQ(words, Outcomes(name)) << name;
    EXPECT_EQ(c.tally_entry, SetupState[SECT_TALLY]);
    // Takes new backups from the repaired master, so the damage of one case does not carry over
    // into the next.
    Backup_SetupData_Store();
  }
  // A size change is repaired once: the header takes the backup's size.
  put32(Master() + kTallyOff + 12, 65000);
  Restart();
  EXPECT_EQ(65408u, le32(Master() + kTallyOff + 12));
  Restart();
  EXPECT_EQ("Resumed", Outcome("Tally"));
}

TEST_F(SetupStartupTest, EngineeringOfAnOlderSize) {
  Start();
  Backup_SetupData_Store();
  StoreSys(1, 0, 0);
  // An engineering section and backup written by a build with 9,800 bytes.
  memset(SetupBackupEngine + 128, 0x5A, 9800);
  put32(SetupBackupEngine + 12, 9800);
  put32(Master() + kEngOff + 12, 9800);
  Restart();
  // The whole section is laid out from factory first, then the shorter backup is copied over its
  // beginning. Unlike the tally, engineering logs no "Resumed Fail..." here.
  EXPECT_EQ((std::vector<std::string>{"Factory", "User(user size)"}), Outcomes("Engine"));
  EXPECT_EQ(0x5A, Eng()[9799]);
  EXPECT_EQ(0x00, Eng()[9800]);
  // A partial restore leaves the flags mixed: entry 16 is 0 as after a user start, while 41 and 48
  // are 1 as after a factory start.
  EXPECT_EQ(0, Setup_ExceptInitFlag[16]);
  EXPECT_EQ(1, Setup_ExceptInitFlag[41]);
  EXPECT_EQ(1, Setup_ExceptInitFlag[48]);
}

TEST_F(SetupStartupTest, UserModeWithoutBackupFallsToFactory) {
  Start();
  StoreSys(0, 1, 1);  // user mode, but nothing stored
  Restart();
  // The tally logs the failed attempt, whereas engineering goes to factory without such a line;
  // both end with entry 0.
  EXPECT_EQ((std::vector<std::string>{"User Fail...", "Factory"}), Outcomes("Tally"));
  EXPECT_EQ((std::vector<std::string>{"Factory"}), Outcomes("Engine"));
  EXPECT_EQ(0, SetupState[SECT_TALLY]);
  EXPECT_EQ(0, SetupState[SECT_ENG]);
  // The menu system part is restored first, then rebuilt: no valid menu backup.
  EXPECT_EQ((std::vector<std::string>{"User", "Factory"}), Outcomes("Menu"));
  // 0xFF is the rebuilt content. The empty backup alone would have left 0x00, as on a first start.
  EXPECT_EQ(0xFF, Master()[kMenuSysOff]);
  EXPECT_EQ(0, SetupState[SECT_MENU]);
}

TEST_F(SetupStartupTest, SystemSectionItemsAndPanelType) {
  Start();
  EXPECT_EQ(0, Sys()[337]) << "series 0 gives type 6, which is not stored";
  Sys()[5] = 1;
  Sys()[337] = 9;
  // The system section is reloaded from its backup at each start, so the two changes above must be
  // copied there or the restart would drop them.
  Setup_Sys_Backup(Sys());
  System_SetSeries();
  testutil::SyslogCapture::Clear();
  // The sink is in place only around the restart and is taken out again before the checks, so just
  // the messages of this start are captured.
  xsys_set_sink(testutil::SyslogCapture::sink);
  Restart();
  xsys_set_sink(nullptr);
  EXPECT_EQ("User", Outcome("Sys"));
  EXPECT_EQ(2, Sys()[5]) << "StoreInitStatus 1 -> 2";
  // The invalid 9 is replaced by 5, and the rejection is reported both to syslog and to the log
  // file.
  EXPECT_EQ(5, Sys()[337]);
  EXPECT_TRUE(testutil::SyslogCapture::Has("PnuType (SRAM) is Invalid(9)", 3));
  EXPECT_NE(std::string::npos, LogText().find("PnuType (SRAM) is Invalid(9)"));
  // A system backup of another size: factory, then what it holds.
  put32(SetupBackupSys + 12, 100);
  // With a recorded size of 100, payload byte 2 lies inside what is recovered and byte 200 outside
  // it, so the restart must yield 2 for the first and 0 for the second.
  SetupBackupSys[128 + 2] = 2;
  SetupBackupSys[128 + 200] = 0x44;
  Restart();
  EXPECT_EQ((std::vector<std::string>{"Factory", "User (recover)"}), Outcomes("Sys"));
  EXPECT_EQ(2, Sys()[2]);
  EXPECT_EQ(0, Sys()[200]);
}

TEST_F(SetupStartupTest, QwNetPostInitAndTallyPartialFactory) {
  // Static storage lets the lambdas use these variables without a capture, which is what makes
  // them convertible to plain function pointers.
  static bool enabled = false;
  SysProviders_Get().SysConfQWNet_Enable = [] { return enabled; };
  static uint8_t names[8][32768];
  SetupLinks_Get().Get_p_aliasNameData = [](int g) -> uint8_t* { return names[g]; };
  // 0x66 marks bytes from the factory payload and the 0x01 fill below marks user bytes, so each
  // tally byte shows its origin after the partial factory.
  std::vector<uint8_t> factory(65408, 0x66);
  SetupFactory_SetPayload(2, factory.data(), factory.size());
  Start();
  uint8_t* tally = Master() + kTallyOff + 128;
  // The stored QW tally flag says 1 while the provider reports disabled. This mismatch is what
  // triggers the partial factory on restart.
  Master()[kQWTallyOff + 128] = 1;
  memset(tally, 0x01, 65408);
  Master()[kRouterOff + 128] = 0x71;
  // Expected to pick the group for the second name table: the byte at payload offset 65408 has to
  // arrive in names[5], while the one at offset 0 goes to names[0].
  Master()[kRouterOff + 128 + 32769] = 5;
  Master()[kRouterOff + 128 + 65408] = 0x72;
  Backup_SetupData_Store();
  StoreSys(1, 0, 0);
  Restart();
  EXPECT_NE(std::string::npos, LogText().find("QW NET: Tally Setup Data is 1 and System is 0."));
  EXPECT_EQ("Partial Factory", Outcome("Tally").substr(0, 15));
  // The probes sit on both sides of the range edges: 41487 and 62475 are replaced, their
  // neighbours 41488 and 62476 are kept. In between, 47194 is replaced and 48754 kept.
  EXPECT_EQ(0x66, tally[41487]);
  EXPECT_EQ(0x01, tally[41488]);
  EXPECT_EQ(0x66, tally[47194]);
  EXPECT_EQ(0x01, tally[48754]);
  EXPECT_EQ(0x66, tally[62475]);
  EXPECT_EQ(0x01, tally[62476]);
  EXPECT_EQ(0, Master()[kQWTallyOff + 128]);
  EXPECT_EQ(0x71, names[0][0]);
  EXPECT_EQ(0x72, names[5][0]);
  // The opposite mismatch: the stored router flag is 0 while the provider now reports enabled, so
  // the first payload byte of the QW router and QW xlink sections has to become 1.
  enabled = true;
  Restart();
  EXPECT_NE(std::string::npos, LogText().find("QW NET: Router Setup Data is 0 and System is 1."));
  EXPECT_EQ(1, Master()[kQWRouterOff + 128]);
  EXPECT_EQ(1, Master()[kQWXlinkOff + 128]);
}
