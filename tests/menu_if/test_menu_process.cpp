// The whole panel process against the menu application stand-in: the
// panel stream first, then the processor stream, the address notice,
// reconnection, replacement of a client by a newer one, and a client
// that connects only its processor stream.
#include <gtest/gtest.h>
#include <signal.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <memory>

#include "duv/duv.h"
#include "kesmund_process.h"
#include "menu_sim.h"
#include "testutil.h"

namespace {

bool PortFree(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  int one = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// A port window no other whole-process test holds (the same lock files
// as the end-to-end tests), with the ports of this test free.
int ClaimPortOffset() {
  static int offset = -1;
  if (offset >= 0) return offset;
  unsigned seed = static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr));
  for (int tries = 0; tries < 600 && offset < 0; ++tries) {
    if (tries > 0 && tries % 20 == 0) usleep(50000);
    const int k = static_cast<int>(rand_r(&seed) % 11);
    char path[64];
    snprintf(path, sizeof path, "/tmp/kesmund_e2e_ports_%d.lock", k);
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    const int o = 1000 + k * 2000;
    bool free_ports = true;
    for (int p : {8011, 8021, 8111, 8121, 9601, 9701, 9802, 9803, 9911, 9941, 9991}) free_ports &= PortFree(o + p);
    if (free_ports) {
      offset = o;  // the lock stays with the process
    } else {
      close(fd);
    }
  }
  return offset;
}

class MenuProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    offset_ = ClaimPortOffset();
    ASSERT_GE(offset_, 0) << "no free port window";
    proc_ = std::make_unique<testutil::KesmundProcess>(
        dir_.path(), std::vector<std::string>{"-d", "fakevd"},
        std::vector<std::string>{"KESMUND_MENU_REPLACE_MS=300", "KESMUND_PORT_OFFSET=" + std::to_string(offset_)});
  }
  void TearDown() override {
    if (!proc_) return;
    proc_->Signal(SIGTERM);
    EXPECT_NE(-1, proc_->Wait());
  }
  menusim::MenuAppConfig Config() const {
    menusim::MenuAppConfig c;
    c.unit = 1;
    c.port_offset = offset_;
    c.expect_address = duvCreateAddr("PNL", 'D', 1, 1);
    return c;
  }
  // The menu link's lines of the panel's log.
  std::string Log() const {
    std::string out;
    for (const std::string& l : testutil::Lines(proc_->Log(1)))
      if (l.find("[mif") != std::string::npos) out += l + "\n";
    return out;
  }

  testutil::TempDir dir_;
  std::unique_ptr<testutil::KesmundProcess> proc_;
  int offset_ = 0;
};

TEST_F(MenuProcess, NoticeReconnectAndReplacement) {
  menusim::MenuApp a(Config());
  ASSERT_TRUE(a.Connect(20000)) << Log();
  EXPECT_EQ(duvCreateAddr("PNL", 'D', 1, 1), a.LastNotice());
  EXPECT_TRUE(a.rx().anomalies.empty());

  // Closing and coming back gives a second notice.
  a.Close();
  menusim::MenuApp b(Config());
  ASSERT_TRUE(b.Connect(20000)) << Log();
  EXPECT_EQ(1u, b.rx().notices.size());

  // A newer client replaces b after the replacement wait; it is served on
  // the next pass.
  menusim::MenuApp c(Config());
  ASSERT_TRUE(c.ConnectPanel(20000));
  ASSERT_TRUE(b.WaitFor([&](const menusim::MenuReceived&) { return b.ClosedByPeer(menusim::MenuApp::PANEL); }, 20000))
      << Log();
  ASSERT_TRUE(c.ConnectProc(20000));
  ASSERT_TRUE(c.WaitNotice(20000)) << Log();
  EXPECT_TRUE(proc_->WaitLog(1, "(Connect) Detected new connection request"));
  EXPECT_TRUE(proc_->WaitLog(1, "accepted peer 127.0.0.1:"));
}

TEST_F(MenuProcess, ProcessorStreamAloneIsNotServed) {
  menusim::MenuApp a(Config());
  // The connect completes in the listener's backlog, but no notice comes
  // until the panel stream is there too.
  ASSERT_TRUE(a.ConnectProc(20000));
  a.Pump(500);
  EXPECT_TRUE(a.rx().notices.empty());
  menusim::MenuApp b(Config());
  ASSERT_TRUE(b.ConnectPanel(20000));
  // The panel stream is accepted, then the waiting processor stream: the
  // notice goes out on b's panel stream.
  ASSERT_TRUE(b.WaitNotice(20000)) << Log();
}

TEST_F(MenuProcess, BadCountDropsTheConnectionAndTheNextOneIsServed) {
  menusim::MenuApp a(Config());
  ASSERT_TRUE(a.Connect(20000)) << Log();
  ASSERT_TRUE(a.SendBadCount(menusim::MenuApp::PANEL, 1025));
  ASSERT_TRUE(a.WaitFor([&](const menusim::MenuReceived&) { return a.ClosedByPeer(menusim::MenuApp::PANEL); }, 20000))
      << Log();
  EXPECT_TRUE(proc_->WaitLog(1, "data size error(1025 byte) -> socket close"));
  a.Close();
  menusim::MenuApp b(Config());
  ASSERT_TRUE(b.Connect(20000)) << Log();
}

}  // namespace
