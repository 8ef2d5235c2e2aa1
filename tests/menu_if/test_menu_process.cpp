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
#include "menu_fixture.h"
#include "kesmund_process.h"
#include "menu_sim.h"
#include "testutil.h"

namespace {

class MenuProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    offset_ = menu_test::ClaimPortOffset();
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
