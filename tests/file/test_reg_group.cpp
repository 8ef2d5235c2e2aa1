// Register groups on a setup store in a temp root: the group directories
// at start-up, the change with its saves, the deletion requests on the
// panel's own menu queue, the memory check passes and the loads.
#include <dirent.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/msgq.h"
#include "file/file_fmt.h"
#include "file/file_links.h"
#include "file/reg_group.h"
#include "macro/macro_attach.h"
#include "pnlmain/pnlmain.h"
#include "setup/setup_fixture.h"
#include "setup/setup_items.h"
#include "setup/setup_master.h"

namespace {

typedef std::vector<uint8_t> Bytes;
const char* const kSubs[] = {"EFFECT", "SNAPSHOT", "SHOTBOX", "MACRO", "MACROATC"};

std::vector<std::string>& Calls() {
  static std::vector<std::string> v;
  return v;
}
int g_waits = 0;
int g_stuck_reg = 0;
bool g_macro_save_ok = true;
bool g_halt_in_macro_save = false;

// A shot box writer that writes register 1 and finds every other empty,
// and a reader that records what it loaded.
int sb_writer(int, int reg, uint8_t* file, int) {
  if (reg != 1) return 46;
  pnlFile_getDataBlock(file)[0] = 0x11;
  pnlFile_setDataSize(file, 1);
  return 0;
}
// Every other register kind: empty.
int empty_writer(int, int, uint8_t*, int) { return 46; }
int sb_reader(int, int reg, const uint8_t*) {
  Calls().push_back("sb load " + std::to_string(reg));
  return 0;
}
int macro_save(const char* dir) {
  Calls().push_back(std::string("macro save ") + dir);
  if (g_halt_in_macro_save) reg_group_request_halt();
  return g_macro_save_ok ? 1 : 0;
}
int macro_load(const char* dir) {
  Calls().push_back(std::string("macro load ") + dir);
  return 1;
}
int attach_save(const char* dir) {
  Calls().push_back(std::string("attach save ") + dir);
  return 1;
}
int attach_load(const char* dir) {
  Calls().push_back(std::string("attach load ") + dir);
  return 1;
}
int timeline_state(const _PHS_REGION_SELECT*, const _PHS_REGION_SELECT*, int reg, int*) {
  return reg == g_stuck_reg ? 1 : 0;
}

class RegGroup : public setup_test::SetupFixture {
 protected:
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    SetupFixture::SetUp();
    Start();
    RegGroup_ResetForTest();
    RegGroup_SetWaitForTest([] { ++g_waits; });
    g_waits = 0;
    g_stuck_reg = 0;
    g_macro_save_ok = true;
    g_halt_in_macro_save = false;
    Calls().clear();
    File_LinksResetForTest();
    FileLinks& f = File_Links();
    for (int k = PFC_SHOTBOX; k < PFC_COUNT; ++k) f.writer[k] = empty_writer;
    f.writer[PFC_SHOTBOX] = sb_writer;
    f.reader[PFC_SHOTBOX] = sb_reader;
    f.pnlFile_MacroReg_Save = macro_save;
    f.pnlFile_MacroReg_Load = macro_load;
    f.pnlFile_MacroAttach_Save = attach_save;
    f.pnlFile_MacroAttach_Load = attach_load;
    f.TLKF_PnlGetLEe = timeline_state;
    reg_group_startup(0);
    MacroAttachmentLgDevListmake();  // no attachment anywhere
    ASSERT_EQ(0, pnlMain_startup());
    menu_ = Msgq_OpenOnly(Msgq_Key(1, MSGQ_PANEL_MENU));
    ASSERT_GE(menu_, 0);
  }
  void TearDown() override {
    pnlMain_deletemsg();
    File_LinksResetForTest();
    RegGroup_ResetForTest();
    SetupFixture::TearDown();
    unsetenv("KESMUND_KEY_BASE");
  }
  std::string Group(char letter) const { return SetupDir() + "/" + letter; }
  // Every message waiting on the panel's menu queue, from the category on.
  std::vector<Bytes> Drain() {
    std::vector<Bytes> out;
    struct {
      long type;
      uint8_t body[2048];
    } m;
    for (;;) {
      const ssize_t n = msgrcv(menu_, &m, sizeof m.body, 0, IPC_NOWAIT);
      if (n < 0) return out;
      EXPECT_EQ(1, m.type);
      out.emplace_back(m.body, m.body + n);
    }
  }
  // Entries of a directory but "." and "..".
  static int Entries(const std::string& d) {
    DIR* dp = opendir(d.c_str());
    if (!dp) return -1;
    int n = 0;
    while (const dirent* e = readdir(dp))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) ++n;
    closedir(dp);
    return n;
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
  static void Touch(const std::string& path) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("x", f);
    fclose(f);
  }
  int menu_ = -1;
};

// The deletion requests of a change, as Panel Main reads them.
Bytes timeline_msg(int region, int last) {
  return {1, 0, 0, 0, 8, 0, 0, 0, 6, 0, 0, 0, 0xB2, static_cast<uint8_t>(region), 0, 1, 0, static_cast<uint8_t>(last)};
}
Bytes generic_msg(int sub_type, Bytes data) {
  // One sized copy (GCC 12 at -O2 warns a false bound on an insert after
  // the head's list).
  return testutil::Cat({1, 0, 0, 0, 9, 0, 0, 0, static_cast<uint8_t>(sub_type), 0, static_cast<uint8_t>(data.size()), 0, 0, 0},
                       data);
}
std::vector<Bytes> expected_deletions() {
  std::vector<Bytes> v = {timeline_msg(65, 99), timeline_msg(69, 99)};
  for (int r = 48; r <= 59; ++r) v.push_back(timeline_msg(r, 250));
  v.push_back(timeline_msg(64, 250));
  v.push_back(generic_msg(15, {0x81, 0x12, 1, 0, 1, 0, 99}));
  v.push_back(generic_msg(13, {0x81, 0x12, 0, 1, 0, 99}));
  v.push_back(timeline_msg(68, 250));
  v.push_back(generic_msg(17, {0x80, 0, 0}));
  v.push_back(generic_msg(19, {0x81, 0x12, 0, 1, 0, 99}));
  v.push_back(generic_msg(15, {0x81, 0x12, 0, 0, 1, 0, 99}));
  return v;
}

TEST_F(RegGroup, StartupCreatesGroupsAndTheClearingStartEmptiesThem) {
  // The start-up made every directory and kept group 0.
  for (char g = 'A'; g <= 'P'; ++g)
    for (const char* s : kSubs) EXPECT_TRUE(testutil::FileExists(Group(g) + "/" + s)) << g << s;
  ASSERT_EQ(0, system(("mkdir -p " + Group('B') + "/SHOTBOX/old/deeper").c_str()));
  Touch(Group('B') + "/SHOTBOX/PNL_0003.PSB");
  Touch(Group('B') + "/SHOTBOX/old/deeper/x");
  Touch(Group('P') + "/MACROATC/PNL_0000.PMA");
  reg_group_set_current(5);

  reg_group_startup(0);  // a resumed start keeps every file and the group
  EXPECT_TRUE(testutil::FileExists(Group('B') + "/SHOTBOX/PNL_0003.PSB"));
  EXPECT_EQ(5, reg_group_get_current());

  reg_group_startup(1);
  EXPECT_EQ(0, reg_group_get_current());
  for (char g = 'A'; g <= 'P'; ++g)
    for (const char* s : kSubs) {
      const std::string d = Group(g) + "/" + s;
      EXPECT_TRUE(testutil::FileExists(d)) << d;
      EXPECT_EQ(0, Entries(d)) << d;
    }
  EXPECT_NE(std::string::npos, LogText().find("reg_group_startup(")) << LogText();
  EXPECT_NE(std::string::npos, LogText().find("flag = 1.")) << LogText();
}

// A symbolic link inside a group is removed, the directory it names is
// left alone.
TEST_F(RegGroup, ClearingRemovesLinksWithoutFollowingThem) {
  testutil::TempDir outside;
  Touch(outside.path() + "/keep.PSB");
  ASSERT_EQ(0, symlink(outside.path().c_str(), (Group('A') + "/SHOTBOX/elsewhere").c_str()));
  ASSERT_EQ(0, symlink((outside.path() + "/keep.PSB").c_str(), (Group('A') + "/EFFECT/file_link").c_str()));
  reg_group_startup(1);
  EXPECT_TRUE(testutil::FileExists(outside.path() + "/keep.PSB"));
  struct stat st;
  EXPECT_NE(0, lstat((Group('A') + "/SHOTBOX/elsewhere").c_str(), &st));
  EXPECT_NE(0, lstat((Group('A') + "/EFFECT/file_link").c_str(), &st));
}

TEST_F(RegGroup, RequestedGroupIsTheEngineeringByte) {
  Eng()[93401] = 4;
  EXPECT_EQ(4, reg_group_get_next());
  reg_group_set_current(4);
  EXPECT_EQ(4, reg_group_get_current());
  EXPECT_NE(std::string::npos, LogText().find("reg_group_set_current(")) << LogText();
  EXPECT_NE(std::string::npos, LogText().find("0 -> 4.")) << LogText();
}

TEST_F(RegGroup, ChangeSavesDeletesChecksAndLoads) {
  Touch(Group('A') + "/SHOTBOX/PNL_0042.PSB");  // a stale file of the old group
  ASSERT_EQ(1, pnlFile_Common_Save(1, 0x2000, "/quen/system_setup/kes_mund1/C/SHOTBOX"));
  Drain();
  MarkLog();

  EXPECT_TRUE(reg_group_change(0, 2));
  EXPECT_TRUE(testutil::FileExists(Group('A') + "/SHOTBOX/PNL_0001.PSB"));
  EXPECT_FALSE(testutil::FileExists(Group('A') + "/SHOTBOX/PNL_0042.PSB"));
  EXPECT_EQ(expected_deletions(), Drain());
  EXPECT_EQ(1, g_waits);  // the memories were empty at the first pass
  const std::vector<std::string> calls = {
      "macro save /quen/system_setup/kes_mund1/A/MACRO", "attach save /quen/system_setup/kes_mund1/A/MACROATC",
      "sb load 1", "macro load /quen/system_setup/kes_mund1/C/MACRO",
      "attach load /quen/system_setup/kes_mund1/C/MACROATC"};
  EXPECT_EQ(calls, Calls());
  const std::string log = LogText();
  const char* const order[] = {"BEGIN: from=0, to=2.", "Save : /quen/system_setup/kes_mund1/A \n",
                               "Saved. Start to delete", "Deleted. Start to check",
                               "Load : /quen/system_setup/kes_mund1/C\n", "END: from=0, to=2."};
  size_t at = 0;
  for (const char* o : order) {
    const size_t p = log.find(o, at);
    ASSERT_NE(std::string::npos, p) << o << "\n" << log;
    at = p;
  }
}

TEST_F(RegGroup, RegisterThatStaysFilledIsLoggedTenTimesThenTheLoadRuns) {
  g_stuck_reg = 7;
  MarkLog();
  EXPECT_TRUE(reg_group_change(3, 1));
  const std::string log = LogText();
  EXPECT_EQ(10, Count(log, "EFFECT 1 NOT EMPTY (7) ")) << log;
  EXPECT_EQ(9, Count(log, "is_deleted(")) << log;
  EXPECT_NE(std::string::npos, log.find("is_deleted(09): 00000001.")) << log;
  EXPECT_EQ(10, g_waits);
  ASSERT_FALSE(Calls().empty());
  EXPECT_EQ("attach load /quen/system_setup/kes_mund1/B/MACROATC", Calls().back());
}

// A group that cannot be saved stays in memory: nothing is deleted or
// loaded, the current group is written back as the requested one (no
// change pending, the menu told of the item again), and a request the
// menu makes again is tried again.
TEST_F(RegGroup, FailedSaveCancelsTheChange) {
  g_macro_save_ok = false;
  Drain();
  MarkLog();
  int table = -1;
  const int row = PnlStup_FindRow(0x90A7, &table);
  ASSERT_GE(row, 0);
  SetupMasterEngBuf[93401] = 2;  // the menu's request
  const bool flagged_before = PnlStup_IsFlagged(table, row);
  EXPECT_EQ(2, reg_group_get_next());
  EXPECT_FALSE(reg_group_change(0, 2));
  EXPECT_EQ(0, SetupMasterEngBuf[93401]);
  EXPECT_EQ(reg_group_get_current(), reg_group_get_next());
  EXPECT_FALSE(flagged_before);
  EXPECT_TRUE(PnlStup_IsFlagged(table, row));
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(0, g_waits);
  EXPECT_NE(std::string::npos, LogText().find("Save(/quen/system_setup/kes_mund1/A/MACRO): NG")) << LogText();
  EXPECT_NE(std::string::npos, LogText().find("Save NG, cancelled.")) << LogText();
  for (const std::string& c : Calls()) EXPECT_EQ(std::string::npos, c.find("load")) << c;

  Calls().clear();
  g_macro_save_ok = true;
  SetupMasterEngBuf[93401] = 2;
  EXPECT_TRUE(reg_group_change(0, 2));
  EXPECT_EQ(21u, Drain().size());
}

// The halt of "File IF" stops a change that is still saving: nothing is
// deleted or loaded, the old group stays current, and the change is not
// running any more when the halt goes on.
TEST_F(RegGroup, HaltStopsAChangeWhileItSaves) {
  Drain();
  MarkLog();
  reg_group_request_halt();
  EXPECT_TRUE(reg_group_halt_requested());
  EXPECT_FALSE(reg_group_change(0, 2));
  EXPECT_FALSE(reg_group_changing());
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(0, g_waits);
  EXPECT_TRUE(Calls().empty());
  EXPECT_NE(std::string::npos, LogText().find("Save : stopped by the halt")) << LogText();
  EXPECT_NE(std::string::npos, LogText().find("Save NG, cancelled.")) << LogText();
  EXPECT_EQ(0, reg_group_get_current());
}

// A halt that comes once the old group's files are removed: the change
// runs to its end (the halt waits for it), so every kind is written back
// into the old group before anything is deleted from memory.
TEST_F(RegGroup, HaltAfterTheOldFilesAreRemovedLetsTheSaveEnd) {
  g_halt_in_macro_save = true;
  MarkLog();
  EXPECT_TRUE(reg_group_change(0, 2));
  const std::string log = LogText();
  EXPECT_EQ(std::string::npos, log.find("stopped by the halt")) << log;
  EXPECT_EQ(std::string::npos, log.find("Save NG")) << log;
  bool macro = false, attach = false;
  for (const std::string& c : Calls()) {
    macro = macro || c.rfind("macro save", 0) == 0;
    attach = attach || c.rfind("attach save", 0) == 0;
  }
  EXPECT_TRUE(macro && attach) << log;
  EXPECT_FALSE(reg_group_changing());
}

// A halt that comes while the change waits for "Panel Main"'s deletions
// (which halts first, so they never end): the new group is not loaded
// over the old one's registers, and the change reports that it did not
// happen (so the old group stays the current one).
TEST_F(RegGroup, HaltWhileTheDeletionsAreAwaitedLoadsNothing) {
  g_stuck_reg = 7;
  RegGroup_SetWaitForTest([] {
    if (++g_waits == 2) reg_group_request_halt();
  });
  MarkLog();
  EXPECT_FALSE(reg_group_change(3, 1));
  EXPECT_EQ(2, g_waits);
  const std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("Halt: not loaded.")) << log;
  EXPECT_EQ(std::string::npos, log.find("Start to load")) << log;
  for (const std::string& c : Calls()) EXPECT_EQ(std::string::npos, c.find(" load ")) << c;
  EXPECT_FALSE(reg_group_changing());
}

}  // namespace
