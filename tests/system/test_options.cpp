/*
 * Tests command-line parsing, the exact usage and version texts, the counted allocator, and how
 * the MAC address and group id are obtained. The parsing cases sit in one table: a helper turns a
 * row's arguments into argc and argv, and the loop compares the resulting options with the row.
 * The identity test works on process-wide state instead, swapping provider functions and the log
 * sink, so it resets the hooks before and after and detaches its sink at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/system_main.h"

namespace {
struct Row {
  std::vector<const char*> args;
  int rc;
  // From here on the fields are compared when rc is 0; in the rejected rows they are fillers.
  int uid;
  bool debug, vindle, gui, fakevd;
  // 1 after "-d local", 0 after "-d zvklan", -1 when neither was given.
  int local;
};

// argc leaves out the closing null: {"-u", "4"} makes a vector of four entries and argc 3. The
// casts drop const from string literals, so the parser must not write into its arguments.
int parse(const std::vector<const char*>& a, SysOptions* o) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("kesmund"));
  for (const char* s : a) argv.push_back(const_cast<char*>(s));
  argv.push_back(nullptr);
  return System_ParseOptions(static_cast<int>(argv.size() - 1), argv.data(), o);
}
}  // namespace

TEST(Options, CommandLineTable) {
  // 257 equals 1 modulo 256, so its row fails if the number is narrowed to a byte before the range
  // check; "1x" catches a parser that ignores trailing characters.
  const Row rows[] = {
      {{}, 0, 1, false, false, false, false, -1},
      {{"3"}, 0, 3, false, false, false, false, -1},
      {{"7"}, -1, 0, false, false, false, false, -1},
      {{"x"}, -1, 0, false, false, false, false, -1},
      {{"-u", "0"}, 0, 0, false, false, false, false, -1},
      {{"-u", "4"}, 0, 4, false, false, false, false, -1},
      {{"-u", "257"}, -1, 0, false, false, false, false, -1},
      {{"-u", "1x"}, -1, 0, false, false, false, false, -1},
      {{"-d", "debugger"}, 0, 1, true, false, false, false, -1},
      {{"-d", "deb"}, 0, 1, false, false, false, false, -1},
      {{"-d", "fakevd", "-d", "gui"}, 0, 1, false, false, true, true, -1},
      {{"-d", "vindle", "2"}, 0, 2, false, true, false, false, -1},
      {{"-d", "local"}, 0, 1, false, false, false, false, 1},
      {{"-d", "zvklan"}, 0, 1, false, false, false, false, 0},
      {{"-h"}, -1, 0, false, false, false, false, -1},
      {{"-q"}, -1, 0, false, false, false, false, -1},
  };
  for (const Row& r : rows) {
    SysOptions o;
    // The capture has to end before the ASSERT below, which leaves the test at once on failure and
    // would otherwise leave stdout redirected.
    testing::internal::CaptureStdout();
    int rc = parse(r.args, &o);
    std::string out = testing::internal::GetCapturedStdout();
    std::string name = r.args.empty() ? "(none)" : r.args[0];
    ASSERT_EQ(r.rc, rc) << name;
    if (rc != 0) {
      EXPECT_NE(std::string::npos, out.find("-h       : print usage \n")) << name;
      continue;
    }
    EXPECT_EQ(r.uid, o.uid) << name;
    EXPECT_EQ(r.debug, o.debug) << name;
    EXPECT_EQ(r.vindle, o.debugger_net) << name;
    EXPECT_EQ(r.gui, o.gui) << name;
    EXPECT_EQ(r.fakevd, o.fakevd) << name;
    EXPECT_EQ(r.local, o.local_connect) << name;
  }
}

TEST(Options, UsageTextIsExact) {
  testing::internal::CaptureStdout();
  System_PrintUsage();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      "-u [uid] : UID\n"
      "-d [str] : debug string\n"
      "           debug      --- start with debugger\n"
      "           vindle     --- accept debugger via network\n"
      "           local      --- accept pip from anylan(local)\n"
      "           zvklan     --- accept pip from zvklan\n"
      "           fakevd     --- fake vd intr\n"
      "           gui        --- gui if enable\n"
      "-h       : print usage \n",
      out);
}

TEST(Version, TextAndBuffer) {
  EXPECT_STREQ("2.60#12", System_GetVersion());
  char buf[128];
  EXPECT_EQ(0, System_SetupVersionString(buf, sizeof buf));
  EXPECT_STREQ("Kes-Mund : Version 2.60#12 (Mar.16.2018 19:36)\n", buf);
  char tiny[10];
  EXPECT_EQ(-1, System_SetupVersionString(tiny, sizeof tiny));
}

TEST(CountedMemory, CountsOutstandingBlocks) {
  int before = SystemGetMallocCount();
  void* a = SystemMalloc(10, false);
  void* b = SystemMalloc(10, true);
  // Of the two blocks just a is counted, as freeing it brings the count back. b is released with
  // plain free() after the last check.
  EXPECT_EQ(before + 1, SystemGetMallocCount());
  SystemFree(a);
  SystemFree(nullptr);
  EXPECT_EQ(before, SystemGetMallocCount());
  free(b);
}

#include "common/syshooks.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "testutil.h"

namespace {
int mac_ok(uint8_t* m, int) {
  for (int i = 0; i < 6; ++i) m[i] = static_cast<uint8_t>(0x10 + i);
  return 0;
}
int macstr_ok(char* t, int size) {
  snprintf(t, static_cast<size_t>(size), "10:11:12:13:14:15");
  return 0;
}
int gid_7(const char*) { return 7; }
}  // namespace

TEST(Identity, GroupIdBranches) {
  using testutil::SyslogCapture;
  xsys_set_sink(SyslogCapture::sink);
  SysHook_ResetForTest();
  SyslogCapture::Clear();
  System::SetZvkMac();
  System::SetZvkMacStr();
  System::SetGid();
  EXPECT_EQ(nullptr, System_GetZvkMac());
  EXPECT_EQ(nullptr, System_GetZvkMacStr());
  EXPECT_EQ(0, System_GetGid());
  EXPECT_TRUE(SyslogCapture::Has("SetGid: get_zvk_lan_macstr(): -1.d\n", 3));

  SysProviders_Get().get_zvk_lan_mac = mac_ok;
  SysProviders_Get().get_zvk_lan_macstr = macstr_ok;
  // Drops the first stage's lines, so the check below can match only what this stage logged.
  SyslogCapture::Clear();
  System::SetZvkMac();
  System::SetZvkMacStr();
  System::SetGid();
  ASSERT_NE(nullptr, System_GetZvkMac());
  EXPECT_EQ(0x15, System_GetZvkMac()[5]);
  EXPECT_STREQ("10:11:12:13:14:15", System_GetZvkMacStr());
  EXPECT_EQ(0, System_GetGid());
  EXPECT_TRUE(SyslogCapture::Has("SetGid: SystemSql_GetGid(): -1.\n", 3));

  // The MAC providers of the previous stage stay installed, so SetGid now gets past both failures
  // seen above.
  SysProviders_Get().SystemSql_GetGid = gid_7;
  System::SetGid();
  EXPECT_EQ(7, System_GetGid());
  SysHook_ResetForTest();
  xsys_set_sink(nullptr);
}
