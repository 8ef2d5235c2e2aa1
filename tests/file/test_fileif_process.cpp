// The "File IF" thread in the real panel process: started through its
// hook, it connects to the file service port moved by the port offset,
// announces its table, answers a claim with the file-state table of the
// test cluster, and ends with the process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "../duv/port_window.h"
#include "common/msgq.h"
#include "common/sysenv.h"
#include "common/utl.h"
#include "../kesmund_process.h"
#include "../shotbox_file.h"
#include "../testutil.h"
#include "pg_fixture.h"

namespace {

int listen_on(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 2) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads up to the first line end (at most ms).
std::string read_line(int fd, int ms) {
  std::string s;
  while (s.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) break;
    char c[256];
    const ssize_t n = read(fd, c, sizeof c);
    if (n <= 0) break;
    s.append(c, static_cast<size_t>(n));
  }
  return s;
}

TEST(FileIfProcess, ConnectsAnnouncesAndAnswers) {
  std::string db;
  ASSERT_EQ("", pgtest::UseOwnDatabase(&db)) << "the test cluster is started by the ctest fixture file_pg";
  const int offset = testutil::ClaimProcessPortWindow();
  ASSERT_GE(offset, 0);
  const int lfd = listen_on(9500 + offset);
  ASSERT_GE(lfd, 0);
  testutil::TempDir root;
  testutil::KesmundProcess panel(root.path(), {"-d", "fakevd"},
                                 {"KESMUND_PORT_OFFSET=" + std::to_string(offset),
                                  std::string("KESMUND_PG_CONNINFO=") + getenv("KESMUND_PG_CONNINFO")});
  pollfd p{lfd, POLLIN, 0};
  ASSERT_EQ(1, poll(&p, 1, 60000)) << panel.Stdout() << panel.Log();
  const int fd = accept(lfd, nullptr, nullptr);
  ASSERT_GE(fd, 0);
  EXPECT_EQ("Connect#PNL1.File\n", read_line(fd, 20000));
  const std::string claim = "Request#PNL1.File:SNAPSHOT.USER_ID:op9\n";
  ASSERT_EQ(static_cast<ssize_t>(claim.size()), write(fd, claim.data(), claim.size()));
  EXPECT_EQ("Notify#PNL1.File:SNAPSHOT.USER_ID:op9\n", read_line(fd, 20000)) << panel.Log();
  std::vector<std::vector<std::string>> rows;
  EXPECT_EQ("", pgtest::Exec(db, "SELECT value FROM \"PNL1.File \" WHERE category = 'SNAPSHOT' ORDER BY string_name DESC",
                             &rows));
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"op9"}, {"Standby"}}), rows);
  EXPECT_TRUE(testutil::FileExists(root.path() + "/quen/tmp/file/SNAPSHOT/PNL1"));

  panel.Signal(SIGINT);
  EXPECT_EQ(1, panel.Wait(30000));
  EXPECT_NE(std::string::npos, panel.Log().find("socket finalize")) << panel.Log();
  close(fd);
  close(lfd);
  pgtest::DropOwnDatabase();
}

}  // namespace

// The register group directories of the real process: made at start,
// kept with their files by the next start.
TEST(FileIfProcess, RegisterGroupDirectoriesSurviveARestart) {
  std::string db;
  ASSERT_EQ("", pgtest::UseOwnDatabase(&db)) << "the test cluster is started by the ctest fixture file_pg";
  testutil::TempDir root;
  const std::vector<std::string> env = {std::string("KESMUND_PG_CONNINFO=") + getenv("KESMUND_PG_CONNINFO")};
  const std::string groups = root.path() + "/quen/system_setup/kes_mund1/";
  size_t mark = 0;
  // Runs the panel until its register groups were started up.
  auto run = [&] {
    testutil::KesmundProcess panel(root.path(), {"-d", "fakevd"}, env);
    bool started = false;
    for (int i = 0; i < 6000 && !started; ++i) {
      started = panel.Log().find("reg_group_startup(", mark) != std::string::npos;
      if (!started) usleep(10000);
    }
    EXPECT_TRUE(started) << panel.Stdout() << panel.Log();
    panel.Signal(SIGINT);
    EXPECT_EQ(1, panel.Wait(30000));
    mark = panel.Log().size();
  };
  run();
  for (char g = 'A'; g <= 'P'; ++g)
    for (const char* s : {"EFFECT", "SNAPSHOT", "SHOTBOX", "MACRO", "MACROATC"})
      EXPECT_TRUE(testutil::FileExists(groups + g + "/" + s)) << g << "/" << s;
  FILE* f = fopen((groups + "B/SHOTBOX/PNL_0007.PSB").c_str(), "w");
  ASSERT_NE(nullptr, f);
  fputs("kept", f);
  fclose(f);
  run();
  EXPECT_EQ("kept", testutil::ReadFile(groups + "B/SHOTBOX/PNL_0007.PSB"));
  pgtest::DropOwnDatabase();
}

// A register group change that cannot save the group in memory (here the
// old group's SHOTBOX directory is a plain file, as a broken or full disk
// would leave it, while a shot box register is filled) is cancelled:
// nothing is deleted, the same request is not tried again, and the next
// request is.
TEST(FileIfProcess, GroupChangeThatCannotSaveIsCancelled) {
  std::string db;
  ASSERT_EQ("", pgtest::UseOwnDatabase(&db)) << "the test cluster is started by the ctest fixture file_pg";
  const int offset = testutil::ClaimProcessPortWindow();
  ASSERT_GE(offset, 0);
  const int lfd = listen_on(9500 + offset);
  ASSERT_GE(lfd, 0);
  const std::string key_base = std::to_string(testutil::UniqueKeyBase());
  setenv("KESMUND_KEY_BASE", key_base.c_str(), 1);
  SysEnv_Load(true);
  testutil::TempDir root;
  testutil::KesmundProcess panel(root.path(), {"-d", "fakevd"},
                                 {"KESMUND_PORT_OFFSET=" + std::to_string(offset), "KESMUND_KEY_BASE=" + key_base,
                                  std::string("KESMUND_PG_CONNINFO=") + getenv("KESMUND_PG_CONNINFO")});
  pollfd p{lfd, POLLIN, 0};
  ASSERT_EQ(1, poll(&p, 1, 60000)) << panel.Stdout() << panel.Log();
  const int fd = accept(lfd, nullptr, nullptr);
  ASSERT_GE(fd, 0);
  EXPECT_EQ("Connect#PNL1.File\n", read_line(fd, 20000));
  ASSERT_TRUE(panel.WaitLog(1, "reg_group_startup(", 60000)) << panel.Log();
  const std::string groups = root.path() + "/quen/system_setup/kes_mund1/";
  // Group B holds shot box register 7; changing to it fills the register.
  {
    FILE* f = fopen((groups + "B/SHOTBOX/PNL_0007.PSB").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    const std::string bytes = testutil::ShotBoxFile(7);
    ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), f));
    fclose(f);
  }
  const int menu = Msgq_OpenOnly(Msgq_Key(1, MSGQ_PANEL_MENU));
  ASSERT_GE(menu, 0);
  // The menu's register group setting: panel setup item 0x90A7 {0, group}.
  auto request = [&](uint8_t group) {
    struct {
      long type;
      uint8_t body[18];
    } m{1, {1, 0, 0, 0, 9, 0, 0, 0, 10, 0, 4, 0, 0, 0, 0x90, 0xA7, 0, group}};
    return msgsnd(menu, &m, sizeof m.body, IPC_NOWAIT) == 0;
  };
  ASSERT_TRUE(request(1));
  ASSERT_TRUE(panel.WaitLog(1, "END: from=0, to=1.", 120000)) << panel.Log();
  const size_t mark = panel.Log().size();
  const std::string shotbox = groups + "B/SHOTBOX";
  ASSERT_EQ(0, unlink((shotbox + "/PNL_0007.PSB").c_str()));
  ASSERT_EQ(0, rmdir(shotbox.c_str()));
  FILE* blocker = fopen(shotbox.c_str(), "w");
  ASSERT_NE(nullptr, blocker);
  fclose(blocker);
  ASSERT_TRUE(request(2));
  ASSERT_TRUE(panel.WaitLog(1, "Save NG, cancelled.", 120000)) << panel.Log();
  ASSERT_TRUE(request(3));
  ASSERT_TRUE(panel.WaitLog(1, "BEGIN: from=1, to=3.", 120000)) << panel.Log();
  const std::string log = panel.Log().substr(mark);
  size_t n = 0;
  for (size_t at = log.find("BEGIN: from=1, to=2."); at != std::string::npos; at = log.find("BEGIN: from=1, to=2.", at + 1)) ++n;
  EXPECT_EQ(1u, n) << log;
  EXPECT_EQ(std::string::npos, log.find("Saved. Start to delete")) << log;
  panel.Signal(SIGINT);
  EXPECT_EQ(1, panel.Wait(30000));
  close(fd);
  close(lfd);
  unsetenv("KESMUND_KEY_BASE");
  pgtest::DropOwnDatabase();
}
