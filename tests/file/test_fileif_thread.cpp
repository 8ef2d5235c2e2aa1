// The "File IF" passes against a file service played by the test (a
// listening socket on the port the thread connects to) and the test
// cluster's database.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "file/file_fmt.h"
#include "file/file_links.h"
#include "file/file_sql.h"
#include "file/fileif_thread.h"
#include "pg_fixture.h"
#include "testutil.h"

namespace {

using Clock = std::chrono::steady_clock;

// The service side of the socket: one connection at a time.
class Service {
 public:
  Service() {
    lfd_ = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(lfd_, 4);
    socklen_t len = sizeof a;
    getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Service() {
    if (fd_ >= 0) close(fd_);
    close(lfd_);
  }
  int port() const { return port_; }
  // Takes the next connection and reads its first line.
  std::string Accept() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    pollfd p{lfd_, POLLIN, 0};
    if (poll(&p, 1, 20000) != 1) return "(no connection)";
    fd_ = accept(lfd_, nullptr, nullptr);
    buf_.clear();
    return Line();
  }
  void Send(const std::string& s) { ASSERT_EQ(static_cast<ssize_t>(s.size()), write(fd_, s.data(), s.size())); }
  // The next line, "(closed)" when the panel closed, "(none)" after ms.
  std::string Line(int ms = 20000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buf_.substr(0, nl + 1);
        buf_.erase(0, nl + 1);
        return l;
      }
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) return "(none)";
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) != 1) continue;
      char tmp[512];
      const ssize_t n = read(fd_, tmp, sizeof tmp);
      if (n <= 0) return "(closed)";
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }

 private:
  int lfd_ = -1, fd_ = -1, port_ = 0;
  std::string buf_;
};

// Recorders in the slots of the idle work and a shot box codec that
// writes register 1 and finds every other register empty.
std::atomic<int> g_next{0}, g_current{0}, g_idle{0};
std::atomic<int> g_changed_from{-1}, g_changed_to{-1}, g_set{-1};
std::atomic<bool> g_refuse{false};
int next_group() {
  ++g_idle;
  return g_next.load();
}
int current_group() { return g_current.load(); }
bool change_group(int from, int to) {
  g_changed_from = from;
  g_changed_to = to;
  return !g_refuse.load();
}
void set_group(int g) {
  g_set = g;
  g_current = g;
}
int sb_writer(int, int reg, uint8_t* file, int) {
  if (reg != 1) return 46;
  pnlFile_getDataBlock(file)[0] = 0x11;
  pnlFile_setDataSize(file, 1);
  return 0;
}

// The macro categories' entries record which of them ran and the
// directory they were given.
std::atomic<int> g_macro{0};
std::mutex g_macro_lock;
std::string g_macro_dir;
int macro_fn(int bit, const char* dir) {
  std::lock_guard<std::mutex> lk(g_macro_lock);
  g_macro_dir = dir;
  g_macro |= bit;
  return 1;
}
std::string MacroDir() {
  std::lock_guard<std::mutex> lk(g_macro_lock);
  return g_macro_dir;
}
int mreg_save(const char* dir) { return macro_fn(1, dir); }
int mreg_load(const char* dir) { return macro_fn(2, dir); }
int matc_save(const char* dir) { return macro_fn(4, dir); }
int matc_load(const char* dir) { return macro_fn(8, dir); }

class FileIfThread : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ("", pgtest::UseOwnDatabase(&db_)) << "the test cluster is started by the ctest fixture file_pg";
    Start();
  }
  void Start() {
    setenv("KESMUND_ROOT", root_.path().c_str(), 1);
    setenv("KESMUND_PORT_OFFSET", std::to_string(svc_.port() - 9500).c_str(), 1);
    SysEnv_Load(true);
    System::SetUid(1);
    File_LinksResetForTest();
    File_Links().reg_group_get_next = next_group;
    File_Links().reg_group_get_current = current_group;
    File_Links().reg_group_change = change_group;
    File_Links().reg_group_set_current = set_group;
    File_Links().writer[PFC_SHOTBOX] = sb_writer;
    File_Links().pnlFile_MacroReg_Save = mreg_save;
    File_Links().pnlFile_MacroReg_Load = mreg_load;
    File_Links().pnlFile_MacroAttach_Save = matc_save;
    File_Links().pnlFile_MacroAttach_Load = matc_load;
    g_macro = 0;
    g_next = g_current = 0;
    g_set = g_changed_from = g_changed_to = -1;
    g_refuse = false;
    FileIf_InitializeLocal();
    stop_ = false;
    thread_ = std::thread([this] {
      while (!stop_) FileIf_Dispatch();
      FileIf_FinalizeLocal();
    });
    ASSERT_EQ("Connect#PNL1.File\n", svc_.Accept());
  }
  void TearDown() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    File_LinksResetForTest();
    pgtest::DropOwnDatabase();
  }
  std::string Row(const char* cat, const char* row) {
    char v[kDbValueSize] = "(missing)";
    SqlDataBase_Get(1, cat, row, v);
    return v;
  }
  std::string Dir(const char* cat) const { return root_.path() + "/quen/tmp/file/" + cat + "/PNL1"; }
  // Waits until at least two idle passes began after the call: whatever
  // was sent before has been received.
  void WaitIdle() {
    const int start = g_idle.load();
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (g_idle.load() < start + 2 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(g_idle.load(), start + 2);
  }

  testutil::TempDir root_;
  Service svc_;
  std::string db_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A claim of a free category takes it; a second user gets the holder.
TEST_F(FileIfThread, ClaimTakesAFreeCategoryOnly) {
  svc_.Send("Request#PNL1.File:SETUP.USER_ID:op1\n");
  EXPECT_EQ("Notify#PNL1.File:SETUP.USER_ID:op1\n", svc_.Line());
  EXPECT_EQ("op1", Row("SETUP", "USER_ID"));
  EXPECT_EQ("Standby", Row("SETUP", "STATUS"));
  svc_.Send("Request#PNL1.File:SETUP.USER_ID:op2\n");
  EXPECT_EQ("Notify#PNL1.File:SETUP.USER_ID:op1\n", svc_.Line());
  EXPECT_EQ("op1", Row("SETUP", "USER_ID"));
  // a holder whose id begins with "Non" holds the category all the same
  svc_.Send("Request#PNL1.File:KSNAP.USER_ID:Nonaka\nRequest#PNL1.File:KSNAP.USER_ID:op2\n");
  EXPECT_EQ("Notify#PNL1.File:KSNAP.USER_ID:Nonaka\n", svc_.Line());
  EXPECT_EQ("Notify#PNL1.File:KSNAP.USER_ID:Nonaka\n", svc_.Line());
}

// Get writes the category's files and lists them; Put of a category
// without files answers with an empty list; Standby clears the directory
// of a category that has files, not of one without, and answers twice.
TEST_F(FileIfThread, GetPutStandby) {
  svc_.Send("Request#PNL1.File:SHOTBOX.USER_ID:op1\r\nRequest#PNL1.File:SHOTBOX.STATUS:Get\r\n");
  EXPECT_EQ("Notify#PNL1.File:SHOTBOX.USER_ID:op1\n", svc_.Line());
  EXPECT_EQ("Notify#PNL1.File:SHOTBOX.STATUS:Get\n", svc_.Line());
  EXPECT_EQ("PNL_0001.PSB,OK\n", testutil::ReadFile(Dir("SHOTBOX") + "/result.lst"));
  EXPECT_TRUE(testutil::FileExists(Dir("SHOTBOX") + "/PNL_0001.PSB"));
  EXPECT_EQ("Get", Row("SHOTBOX", "STATUS"));

  svc_.Send("Request#PNL1.File:KEYMEM.STATUS:Put\n");
  EXPECT_EQ("Notify#PNL1.File:KEYMEM.STATUS:Put\n", svc_.Line());
  EXPECT_EQ("", testutil::ReadFile(Dir("KEYMEM") + "/result.lst"));
  EXPECT_EQ("Put", Row("KEYMEM", "STATUS"));

  svc_.Send("Request#PNL1.File:WSNAP.STATUS:Standby\nRequest#PNL1.File:SHOTBOX.STATUS:Standby\n");
  EXPECT_EQ("Notify#PNL1.File:WSNAP.STATUS:Standby\n", svc_.Line());
  EXPECT_EQ("Notify#PNL1.File:WSNAP.USER_ID:Non\n", svc_.Line());
  EXPECT_EQ("Notify#PNL1.File:SHOTBOX.STATUS:Standby\n", svc_.Line());
  EXPECT_EQ("Notify#PNL1.File:SHOTBOX.USER_ID:Non\n", svc_.Line());
  EXPECT_TRUE(testutil::FileExists(Dir("KEYMEM") + "/result.lst"));
  EXPECT_FALSE(testutil::FileExists(Dir("SHOTBOX") + "/PNL_0001.PSB"));
  EXPECT_FALSE(testutil::FileExists(Dir("SHOTBOX") + "/result.lst"));
  EXPECT_EQ("Non", Row("SHOTBOX", "USER_ID"));
  EXPECT_EQ("Standby", Row("SHOTBOX", "STATUS"));
}

// The macro categories run the macro engine's entries: Get of MACRO its
// register save, Put of MACROATC its attachment load, on the category's
// own directory.
TEST_F(FileIfThread, MacroCategoriesRunTheirEntries) {
  svc_.Send("Request#PNL1.File:MACRO.STATUS:Get\n");
  EXPECT_EQ("Notify#PNL1.File:MACRO.STATUS:Get\n", svc_.Line());
  EXPECT_EQ(1, g_macro.load());
  EXPECT_EQ("/quen/tmp/file/MACRO/PNL1", MacroDir());
  svc_.Send("Request#PNL1.File:MACROATC.STATUS:Put\n");
  EXPECT_EQ("Notify#PNL1.File:MACROATC.STATUS:Put\n", svc_.Line());
  EXPECT_EQ(1 | 8, g_macro.load());
  EXPECT_EQ("/quen/tmp/file/MACROATC/PNL1", MacroDir());
}

// A line split over two receives is carried out once, when its end has
// come; a lower-case value and an unknown field are ignored.
TEST_F(FileIfThread, SplitLineWaitsForItsEnd) {
  svc_.Send("Request#PNL1.File:EFFECT.USER_ID:o");
  WaitIdle();
  EXPECT_EQ("(none)", svc_.Line(0));
  svc_.Send("p7\nRequest#PNL1.File:EFFECT.STATUS:get\nRequest#PNL1.File:EFFECT.OWNER:x\n"
            "Request#PNL1.File:SETUP.USER_ID:op8\n");
  EXPECT_EQ("Notify#PNL1.File:EFFECT.USER_ID:op7\n", svc_.Line());
  EXPECT_EQ("Notify#PNL1.File:SETUP.USER_ID:op8\n", svc_.Line());
  EXPECT_EQ("Standby", Row("EFFECT", "STATUS"));
}

struct BadCase {
  const char* what;
  const char* line;
};
const BadCase kBad[] = {
    {"garbage", "garbage\n"},
    {"another panel's table", "Request#PNL3.File:SETUP.USER_ID:op1\n"},
    {"25-character field", "Request#PNL1.File:SETUP.USER_IDUSER_IDUSER_IDxx:x\n"},
};

// Two good lines and a bad one in one send: both are carried out in
// order, then the panel closes and announces itself again.
TEST_F(FileIfThread, BadLineClosesAfterTheGoodOnes) {
  for (const BadCase& c : kBad) {
    SCOPED_TRACE(c.what);
    svc_.Send(std::string("Request#PNL1.File:MACRO.USER_ID:a1\nRequest#PNL1.File:MACRO.USER_ID:a2\n") + c.line);
    EXPECT_EQ("Notify#PNL1.File:MACRO.USER_ID:a1\n", svc_.Line());
    EXPECT_EQ("Notify#PNL1.File:MACRO.USER_ID:a1\n", svc_.Line());
    EXPECT_EQ("(closed)", svc_.Line());
    EXPECT_EQ("Connect#PNL1.File\n", svc_.Accept());
  }
}

// Idle passes change the register group when another one is requested.
TEST_F(FileIfThread, IdlePassChangesTheRegisterGroup) {
  g_next = 3;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (g_set.load() != 3 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(0, g_changed_from.load());
  EXPECT_EQ(3, g_changed_to.load());
  EXPECT_EQ(3, g_set.load());
}

// A change that the register groups refuse leaves the current group.
TEST_F(FileIfThread, RefusedChangeKeepsTheCurrentGroup) {
  g_refuse = true;
  g_next = 5;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (g_changed_to.load() != 5 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(5, g_changed_to.load());
  const int idle = g_idle.load();
  while (g_idle.load() < idle + 2 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(-1, g_set.load());
  EXPECT_EQ(0, g_current.load());
  g_refuse = false;
}

// Without the database the thread still answers: a claim gets the last
// holder read (none), STATUS requests run.
TEST(FileIfNoDatabase, StillAnswers) {
  testutil::TempDir root, empty;
  setenv("KESMUND_PG_CONNINFO", ("host=" + empty.path() + " port=5432 dbname=zvk").c_str(), 1);
  Service svc;
  setenv("KESMUND_ROOT", root.path().c_str(), 1);
  setenv("KESMUND_PORT_OFFSET", std::to_string(svc.port() - 9500).c_str(), 1);
  SysEnv_Load(true);
  System::SetUid(2);
  File_LinksResetForTest();
  FileIf_InitializeLocal();
  std::atomic<bool> stop{false};
  std::thread t([&] {
    while (!stop) FileIf_Dispatch();
    FileIf_FinalizeLocal();
  });
  EXPECT_EQ("Connect#PNL2.File\n", svc.Accept());
  svc.Send("Request#PNL2.File:DSNAP.USER_ID:op1\nRequest#PNL2.File:DSNAP.STATUS:Get\n");
  EXPECT_EQ("Notify#PNL2.File:DSNAP.USER_ID:\n", svc.Line());
  EXPECT_EQ("Notify#PNL2.File:DSNAP.STATUS:Get\n", svc.Line());
  stop = true;
  t.join();
}

}  // namespace
