// The network debugger as a library: bind address, one session on an
// ephemeral port, and the exit flag waking a blocked accept.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "debugger/debugger.h"
#include "debugger/vindle.h"
#include "system/system_signal.h"

namespace {
std::string bound_address() {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  int fd = -1;
  // The listening socket is the only one the test process has open for TCP.
  for (int i = 3; i < 64 && fd < 0; ++i)
    if (getsockname(i, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET &&
        ntohs(a.sin_port) == DebuggerNet_GetPort())
      fd = i;
  char text[32] = "";
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return fd < 0 ? "" : text;
}

struct NetDebugger : ::testing::Test {
  void SetUp() override { DebuggerInitialize(); }
  void TearDown() override {
    DebuggerNet_Close();
    DebuggerNet_Finalize();
    unsetenv("KESMUND_DEBUGGER_ADDR");
  }
};

TEST_F(NetDebugger, BindsLoopbackUnlessTheSettingNamesAnAddress) {
  ASSERT_EQ(DebuggerNet_Initialize(0), 0);
  EXPECT_GT(DebuggerNet_GetPort(), 0);
  EXPECT_EQ(DebuggerNet_IsOn(), 1);
  EXPECT_EQ(bound_address(), "127.0.0.1");
  DebuggerNet_Finalize();
  setenv("KESMUND_DEBUGGER_ADDR", "0.0.0.0", 1);
  ASSERT_EQ(DebuggerNet_Initialize(0), 0);
  EXPECT_EQ(bound_address(), "0.0.0.0");
  DebuggerNet_Finalize();
  setenv("KESMUND_DEBUGGER_ADDR", "not-an-address", 1);
  ASSERT_EQ(DebuggerNet_Initialize(0), 0);
  EXPECT_EQ(bound_address(), "127.0.0.1");
}

TEST_F(NetDebugger, OneSessionOverLoopback) {
  ASSERT_EQ(DebuggerNet_Initialize(0), 0);
  int port = DebuggerNet_GetPort();
  std::string got;
  std::thread client([&] {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const char keys[] = "x=2\r\nx*21?\r\nexit()\r\n";
    send(s, keys, sizeof keys - 1, MSG_NOSIGNAL);
    char b[1024];
    ssize_t n;
    while ((n = recv(s, b, sizeof b, 0)) > 0) got.append(b, static_cast<size_t>(n));
    close(s);
  });
  ASSERT_EQ(DebuggerNet_Accept(), 0);
  EXPECT_GE(DebuggerNet_GetFd(), 0);
  DebuggerOnLinux();
  DebuggerNet_Close();
  client.join();
  const std::string p = "~>'')__-__/> ";
  // CR ends a line ("\r\n" echoed); the LF after it is an empty line.
  EXPECT_EQ(got, "Vindlewyrm start.   ~>'')__-__/\n" + p + "x=2\r\n" + p + "\n" + p + "x*21?\r\n42\n" + p + "\n" + p +
                     "exit()\r\nset Vindle Exit Flag!\nExit!\n");
}

TEST_F(NetDebugger, TerminationWakesABlockedAccept) {
  ASSERT_EQ(DebuggerNet_Initialize(0), 0);
  // Whether the accept ended before the termination flag was set: the
  // order of the two, not the time the accept took (a busy machine can
  // start the accept late).
  std::atomic<bool> term_set{false};
  std::thread t([&term_set] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    setVindleExitFlag();  // a SIGUSR2 alone ends no session: accept goes on
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    term_set = true;
    SignalTermFlgSet();
    setVindleExitFlag();  // what the signal handler does, on any thread
  });
  EXPECT_EQ(DebuggerNet_Accept(), -1);
  EXPECT_TRUE(term_set) << "the accept ended on the exit flag alone";
  t.join();
  Signal_ResetForTest();
  clearVindleExitFlag();
}
}  // namespace
