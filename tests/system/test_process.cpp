// The whole panel process as a child: start, field clock, signals, stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kesmund_process.h"
#include "testutil.h"

using testutil::FileExists;
using testutil::ReadFile;

namespace {
using Child = testutil::KesmundProcess;

size_t count(const std::string& s, const std::string& needle) {
  size_t n = 0;
  for (size_t p = 0; (p = s.find(needle, p)) != std::string::npos; ++p) ++n;
  return n;
}
}  // namespace

TEST(Process, HelpPrintsUsageAndCreatesNothing) {
  testutil::TempDir root;
  Child c(root.path(), {"-h"});
  EXPECT_EQ(255, c.Wait(20000));
  std::string out = c.Stdout();
  EXPECT_EQ(9u, testutil::Lines(out).size());
  EXPECT_EQ(0u, out.find("-u [uid] : UID\n"));
  EXPECT_FALSE(FileExists(root.path() + "/var"));
}

TEST(Process, FakeClockLifecycleAndTraceDump) {
  testutil::TempDir root;
  Child c(root.path(), {"-d", "fakevd", "3"});
  ASSERT_TRUE(c.WaitLog(3, "<Thread START: [")) << c.Stdout();
  ASSERT_TRUE(c.WaitLog(3, "] Systimer>"));
  usleep(100 * 1000);
  std::string trace = root.path() + "/var/log/zvk/kesmund_trace3.log";
  // A whole dump ends with the last system log.
  auto wait_dump = [&](const std::string& unlike) {
    std::string t;
    for (int i = 0; i < 2000; ++i) {
      t = ReadFile(trace);
      if (t != unlike && t.find("--- (system.fatal)---") != std::string::npos) break;
      usleep(10000);
    }
    return t;
  };
  c.Signal(SIGXCPU);
  ASSERT_TRUE(c.WaitLog(3, "recv signal [Get Log]"));
  std::string first = wait_dump("");
  EXPECT_NE(std::string::npos, first.find("--- (system)---"));
  EXPECT_NE(std::string::npos, first.find("systimer"));
  usleep(50 * 1000);
  c.Signal(SIGXCPU);
  std::string second = wait_dump(first);
  EXPECT_NE(first, second);
  EXPECT_EQ(1u, count(second, "--- (system)---"));  // replaced, not appended
  EXPECT_TRUE(c.Alive());
  c.Signal(SIGTERM);
  EXPECT_EQ(3, c.Wait(20000));

  std::string log = c.Log(3);
  EXPECT_NE(std::string::npos, log.find("  [ Kes Mund Application] \n"));
  EXPECT_NE(std::string::npos, log.find("  UID          : 3\n"));
  EXPECT_NE(std::string::npos, log.find("routing rows"));  // the mode trees' binding count
  EXPECT_NE(std::string::npos, log.find("  GID          : 0\n"));
  EXPECT_NE(std::string::npos, log.find("  ZVK MAC      : "));
  EXPECT_NE(std::string::npos, log.find("recv signal [Termination signal]"));
  EXPECT_NE(std::string::npos, log.find("] System Vd>"));
  size_t fin = log.find("[sys ] application finalize\n");
  ASSERT_NE(std::string::npos, fin);
  EXPECT_NE(std::string::npos, log.find("[    ] ============ [ EOF ] ============\n\n", fin));
  EXPECT_EQ("Kes-Mund : Version 2.60#12 (Mar.16.2018 19:36)\n", ReadFile(root.path() + "/var/tmp/version2/KMD3"));
  EXPECT_TRUE(FileExists(root.path() + "/var/run/DAZ/version_updated"));
  EXPECT_FALSE(FileExists(root.path() + "/var/run/vd/vd4"));  // no socket with the internal clock
}

TEST(Process, VdDatagramsClockTheProcess) {
  testutil::TempDir root;
  Child c(root.path(), {"-u", "2"}, {"KESMUND_SYSLOG_STDOUT=1"});
  ASSERT_TRUE(c.WaitLog(2, "] Systimer>")) << c.Stdout();
  std::string path = root.path() + "/var/run/vd/vd3";
  int s = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  auto send_vd = [&](uint16_t vd, uint16_t stx) {
    uint8_t p[16] = {static_cast<uint8_t>(stx >> 8), static_cast<uint8_t>(stx), 0, 1, 0, 8,
                     static_cast<uint8_t>(vd >> 8), static_cast<uint8_t>(vd), 0, static_cast<uint8_t>(vd & 1),
                     0, 0, 2, 0, 0x03, 0xFC};
    ASSERT_EQ(16, sendto(s, p, sizeof p, 0, reinterpret_cast<sockaddr*>(&a), sizeof a));
    usleep(20 * 1000);
  };
  for (uint16_t vd = 1; vd <= 4; ++vd) send_vd(vd, 0x02FD);
  send_vd(5, 0x1111);  // rejected, still counted
  close(s);
  c.Signal(SIGXCPU);  // its log line carries the field counter: five fields so far
  ASSERT_TRUE(c.WaitLog(2, "recv signal [Get Log]"));
  EXPECT_NE(std::string::npos, c.Log(2).find(" 05 [sys ] \033[41m#ERR#\033[49m recv signal [Get Log]"));
  c.Signal(SIGTERM);
  EXPECT_EQ(2, c.Wait(20000));
  std::string out = c.Stdout();
  EXPECT_NE(std::string::npos, out.find("VDP recv [vdp_recv] Receive packet: Wrong STX"));
  // The group id comes from the database, absent here: it is 0 with an
  // error line that says which step failed (no MAC, or no database).
  bool no_mac = c.Log(2).find("  ZVK MAC      : ??:??:??:??:??:??\n") != std::string::npos;
  if (no_mac)
    EXPECT_NE(std::string::npos, out.find("ZAZ2 [error] SetGid: get_zvk_lan_macstr(): -1.d"));
  else
    EXPECT_NE(std::string::npos, out.find("ZAZ2 [error] SetGid: SystemSql_GetGid(): -1."));
  EXPECT_NE(std::string::npos, c.Log(2).find("  GID          : 0\n"));
  EXPECT_NE(std::string::npos, out.find("ZAZ2 [tag_info] UID: 2"));
}

TEST(Process, UnboundVdSocketEndsWithStatusOne) {
  testutil::TempDir root;
  // A file where the socket directory should be: the bind fails.
  ASSERT_EQ(0, system(("mkdir -p " + root.path() + "/var/run && touch " + root.path() + "/var/run/vd").c_str()));
  Child c(root.path(), {"2"});
  EXPECT_EQ(1, c.Wait(20000));
  EXPECT_NE(std::string::npos, c.Log(2).find("[    ] ============ [ EOF ] ============"));
}

TEST(Process, StopDuringDebuggerServerRetry) {
  testutil::TempDir root;
  int uid = 1;
  // Hold the debugger's port so the server cannot open: take the first
  // offset whose port this test can hold.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  int offset = 0;
  for (int i = 0; i < 200; ++i) {
    offset = 21000 + (getpid() * 7 + i * 37) % 20000;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(9990 + uid + offset));
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
    offset = -1;
  }
  ASSERT_GE(offset, 0);
  ASSERT_EQ(0, listen(s, 1));
  Child c(root.path(), {"-d", "fakevd", "-d", "vindle"}, {"KESMUND_PORT_OFFSET=" + std::to_string(offset)});
  ASSERT_TRUE(c.WaitLog(uid, "socket may be TIME_WAIT state...\n")) << c.Stdout();
  c.Signal(SIGTERM);
  EXPECT_EQ(uid, c.Wait(20000));
  close(s);
  std::string log = c.Log(uid);
  EXPECT_EQ(std::string::npos, log.find("DebuggerNet_Start"));
  EXPECT_NE(std::string::npos, log.find("application finalize"));
}

TEST(Process, NoNamedSlotOfABuiltOwnerIsEmpty) {
  // Every named slot whose owner is linked into this process is filled by
  // that owner's installer, unless its owner is not built yet or the
  // composition names it as left empty on purpose.  The start-up log
  // counts the empty slots by owner and names each missing one.
  testutil::TempDir root;
  Child c(root.path(), {"-d", "fakevd"});
  ASSERT_TRUE(c.WaitLog(1, "named slots: ")) << c.Stdout();
  // The per-owner lines follow the count line, by owner: the timeline's
  // (its deliberately empty command numbers) comes after the effect
  // module tallies', which are all built and bound.
  EXPECT_TRUE(c.WaitLog(1, "  15 timeline")) << "the owners with deliberate empty slots are counted";
  std::string log = c.Log(1);
  std::string missing, unbuilt;
  for (const std::string& l : testutil::Lines(log)) {
    if (l.find("  missing ") != std::string::npos) missing += l + "\n";
    if (l.find("  10 effect module tallies") != std::string::npos || l.find("(not built)") != std::string::npos)
      unbuilt += l + "\n";
  }
  EXPECT_EQ("", unbuilt) << "an owner counted as not built, or an empty slot of the effect module tallies";
  EXPECT_NE(std::string::npos, log.find(" empty, 0 missing\n")) << missing;
  EXPECT_EQ("", missing);
  c.Signal(SIGTERM);
  EXPECT_EQ(1, c.Wait(20000));
}
