/*
 * Runs the socket classes against real TCP connections on the loopback address. Listeners ask for
 * port 0 and read back the port the system chose, so tests do not depend on a fixed free port. The
 * plain clients are raw descriptors made by client_to, which can connect before the tested side
 * accepts because the kernel queues them. Log lines go into one shared list that SetUp empties,
 * and several tests check the exact wording as well as the return value.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/socket.h"

namespace {

// Guards g_lines, which capture_log appends to, lines copies and SetUp clears.
std::mutex g_log_mutex;
std::vector<std::string> g_lines;

// Printf-style log function handed to the classes under test. Text beyond 511 characters is cut,
// and line ends are kept, so expected texts must include them. Formatting happens before the lock
// is taken, which is then held just for the append.
int capture_log(const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  std::lock_guard<std::mutex> lk(g_log_mutex);
  g_lines.emplace_back(text);
  return 0;
}

// Returns a copy, so checks run without the lock and later log lines do not change what is being
// checked.
std::vector<std::string> lines() {
  std::lock_guard<std::mutex> lk(g_log_mutex);
  return g_lines;
}

// Searching backwards from position 0 can match at the start alone, so this is a starts-with test;
// each match adds 1.
int count_prefix(const std::vector<std::string>& v, const char* prefix) {
  int n = 0;
  for (const auto& s : v) n += s.rfind(prefix, 0) == 0;
  return n;
}

class SocketTest : public testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lk(g_log_mutex);
    g_lines.clear();
  }
};

// Returns a connected descriptor that the caller must close, or -1. The connect finishes once the
// kernel has queued the connection, so one thread can call this first and accept afterwards.
int client_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000. Tests set the value
// again before a new wait, because select on Linux may reduce it to the time left.
timeval ms(long m) { return timeval{m / 1000, (m % 1000) * 1000}; }

// True when the peer has closed: a read returns 0 within a second.
bool peer_closed(int fd) {
  // The time limit keeps recv from blocking forever on a peer that stays open. A time-out gives -1
  // and waiting data gives 1, and both count as not closed.
  timeval tv = ms(1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char c;
  return recv(fd, &c, 1, 0) == 0;
}

TEST_F(SocketTest, MultiSocketAcceptsFourOfFive) {
  // The listener takes one of the five places, which leaves four for clients.
  MultiSocket ms5(5, capture_log);
  int lfd = ms5.Listen(0);
  ASSERT_GE(lfd, 0);
  int port = SocketLib::LocalPort(lfd);
  ASSERT_GT(port, 0);
  // The listener is stored under id -2.
  EXPECT_EQ(ms5.Mng().Get_Fd(-2), lfd);
  std::vector<int> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(client_to(port));
  std::vector<int> accepted;
  for (int i = 0; i < 4; ++i) {
    int fd = ms5.Accept();
    EXPECT_GE(fd, 0);
    accepted.push_back(fd);
  }
  EXPECT_EQ(ms5.Accept(), -1);  // table full: closed at once
  // Connections are accepted in the order they were made, so the refused one is the last client.
  EXPECT_TRUE(peer_closed(clients[4]));
  // The accepted ones stay open and are listed before the listener.
  int fds[5];
  ASSERT_EQ(ms5.Mng().Get_Fds(fds), 5);
  EXPECT_EQ(fds[4], lfd);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(fds[i], accepted[i]);
  int p = -1;
  const char* ip = ms5.Mng().Get_IPAddress(accepted[0], &p);
  ASSERT_NE(ip, nullptr);
  EXPECT_STREQ(ip, "127.0.0.1");
  EXPECT_GT(p, 0);
  for (int c : clients) close(c);
}

TEST_F(SocketTest, SelectAllReportsClientBeforeListenerAndKeepsOutOnTimeout) {
  MultiSocket m(3, capture_log);
  int lfd = m.Listen(0);
  ASSERT_GE(lfd, 0);
  int port = SocketLib::LocalPort(lfd);
  int c1 = client_to(port);
  int a1 = m.Accept();
  ASSERT_GE(a1, 0);
  timeval tv = ms(50);
  // SelectAll returns 0 for a time-out as well as for a ready descriptor; whether out has changed
  // is the one way to tell them apart, hence the marker value.
  int out = 12345;
  EXPECT_EQ(m.SelectAll(&out, &tv), 0);
  EXPECT_EQ(out, 12345);  // time-out leaves it
  // Listener and client both ready: the client is reported.
  ASSERT_EQ(write(c1, "hi", 2), 2);
  int c2 = client_to(port);
  // Gives the second connection time to reach the listener, so that both descriptors are ready
  // when SelectAll looks.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  tv = ms(500);
  EXPECT_EQ(m.SelectAll(&out, &tv), 0);
  EXPECT_EQ(out, a1);
  char buf[8];
  // Reading the two bytes makes the client idle again. The second connection is still waiting, so
  // the next call reports the listener.
  EXPECT_EQ(m.Receive(a1, buf, sizeof buf), 2);
  tv = ms(500);
  EXPECT_EQ(m.SelectAll(&out, &tv), 0);
  EXPECT_EQ(out, lfd);
  // Peer closed: readable, and Receive gives -1.
  close(c1);
  tv = ms(500);
  ASSERT_EQ(m.SelectAll(&out, &tv), 0);
  EXPECT_EQ(out, a1);
  // A closed peer makes its descriptor readable with nothing to read. Receive turns that into -1,
  // and the caller then has to disconnect; this also takes the entry out of the table.
  EXPECT_EQ(m.Receive(a1, buf, sizeof buf), -1);
  EXPECT_EQ(m.Disconnect(a1), 0);
  EXPECT_EQ(m.Mng().Get_Id(a1), -1);
  close(c2);
  // A table larger than the usual ones works the same.
  MultiSocket wide(70, capture_log);
  ASSERT_GE(wide.Listen(0), 0);
  tv = ms(10);
  out = 777;
  EXPECT_EQ(wide.SelectAll(&out, &tv), 0);
  EXPECT_EQ(out, 777);
  MultiSocket empty(2, capture_log);
  EXPECT_EQ(empty.SelectAll(&out, &tv), -1);  // nothing stored
}

TEST_F(SocketTest, SingleSocketReceiveTimeoutAndPeerClose) {
  SingleSocket s(capture_log);
  timeval tv = ms(50);
  EXPECT_EQ(s.Accept(nullptr, &tv), -1);  // not listening
  ASSERT_EQ(s.Listen(0), 0);
  EXPECT_EQ(s.Listen(0), 0);  // already listening
  int port = SocketLib::LocalPort(s.GetListenFd());
  tv = ms(50);
  EXPECT_EQ(s.Accept(nullptr, &tv), -1);  // time-out
  int c = client_to(port);
  sockaddr_in peer{};
  tv = ms(1000);
  ASSERT_EQ(s.Accept(&peer, &tv), 0);
  EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  char buf[16];
  tv = ms(50);
  // Here 0 means a time-out and -1 a closed peer, unlike plain recv, where 0 is the closed peer.
  EXPECT_EQ(s.Receive(buf, sizeof buf, &tv), 0);
  ASSERT_EQ(write(c, "abc", 3), 3);
  tv = ms(1000);
  EXPECT_EQ(s.Receive(buf, sizeof buf, &tv), 3);
  EXPECT_EQ(s.Send("xy", 2, 0), 2);
  close(c);
  tv = ms(1000);
  EXPECT_EQ(s.Receive(buf, sizeof buf, &tv), -1);
  EXPECT_EQ(s.Disconnect(), 0);
  // The first call dropped the peer, so there is nothing left to disconnect, and the Send and
  // Receive that follow fail at once.
  EXPECT_EQ(s.Disconnect(), -1);
  EXPECT_EQ(s.Send("xy", 2, 0), -1);
  EXPECT_EQ(s.Receive(buf, sizeof buf, &tv), -1);
}

TEST_F(SocketTest, SingleSocketReacceptClosesOldPeer) {
  SingleSocket s(capture_log);
  ASSERT_EQ(s.Listen(0), 0);
  int port = SocketLib::LocalPort(s.GetListenFd());
  int c1 = client_to(port);
  timeval tv = ms(1000);
  ASSERT_EQ(s.Accept(nullptr, &tv), 0);
  int c2 = client_to(port);
  tv = ms(1000);
  // There is room for one peer: accepting the second replaces the first.
  ASSERT_EQ(s.Accept(nullptr, &tv), 0);
  EXPECT_TRUE(peer_closed(c1));  // the first peer's descriptor was closed
  close(c1);
  close(c2);
}

TEST_F(SocketTest, SingleSocketConnectAndBadAddress) {
  SingleSocket server(capture_log);
  ASSERT_EQ(server.Listen(0), 0);
  int port = SocketLib::LocalPort(server.GetListenFd());
  SingleSocket client(capture_log);
  // Succeeds although the server never accepts, because the listening socket queues the
  // connection.
  ASSERT_EQ(client.Connect("127.0.0.1", port), 0);
  EXPECT_EQ(client.Connect("127.0.0.1", port), 0);  // already connected
  SingleSocket bad(capture_log);
  // 300 does not fit in an address byte, so the text is no valid address; the log gives errno 22,
  // EINVAL. That line comes first in the list, so the good connects before it logged nothing.
  EXPECT_EQ(bad.Connect("127.0.0.300", port), -1);
  EXPECT_EQ(bad.Connect(nullptr, port), -1);
  auto v = lines();
  ASSERT_GE(v.size(), 2u);
  EXPECT_EQ(v[0].rfind("connect err, ip=127.0.0.300:", 0), 0u) << v[0];
  EXPECT_NE(v[0].find("errno=22, "), std::string::npos);
}

TEST_F(SocketTest, ListenOnBusyPortLogsBindError) {
  SocketLib lib(capture_log);
  int fd = lib.Listen(0, 1);
  ASSERT_GE(fd, 0);
  int port = SocketLib::LocalPort(fd);
  // SO_REUSEADDR does not let a second listener share a listening port.
  EXPECT_EQ(lib.Listen(port, 1), -1);
  auto v = lines();
  ASSERT_EQ(v.size(), 1u);
  // Errno 98 is EADDRINUSE on Linux. The single line also shows that the first, successful Listen
  // logs nothing.
  EXPECT_EQ(v[0].rfind("bind err, ret=-1, port=" + std::to_string(port) + ", errno=98, ", 0), 0u) << v[0];
  lib.Disconnect(fd, SHUT_RDWR);
}

// Both ends of one connection. The test that asks for the pair owns the descriptors and closes
// them.
struct Pair {
  int server = -1;  // accepted side, reads
  int client = -1;  // sends
};

// Small send buffer; a small receive buffer too when the peer will not read.
Pair small_buffer_pair(SocketLib& lib, bool small_receive) {
  int lfd = lib.Listen(0, 1);
  int port = SocketLib::LocalPort(lfd);
  Pair p;
  p.client = client_to(port);
  // Small buffers make a large send fill up and wait quickly. Linux doubles the requested size for
  // its own bookkeeping, so the real limit is above 4096.
  int small = 4096;
  setsockopt(p.client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  p.server = lib.Accept(lfd, nullptr);
  if (small_receive) setsockopt(p.server, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  // The accepted connection lives on without its listener.
  close(lfd);
  return p;
}

TEST_F(SocketTest, RetryingSendRunsOutOfRetries) {
  SocketLib lib(capture_log);
  Pair p = small_buffer_pair(lib, false);
  // A reader that keeps draining: every wait succeeds, but three retries
  // are far too few for 4 MB through a 4 KB window.
  std::atomic<bool> stop{false};
  std::atomic<long> received{0};
  std::thread reader([&] {
    char buf[4096];
    while (!stop.load()) {
      ssize_t n = recv(p.server, buf, sizeof buf, 0);
      if (n <= 0) break;
      received += n;
    }
  });
  std::vector<uint8_t> big(4 << 20, 0x5a);
  timeval tv = ms(2000);
  // Returns the number of bytes sent, even when it gives up early.
  int sent = lib.Send(p.client, big.data(), big.size(), 3, &tv);
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, static_cast<int>(big.size()));
  auto v = lines();
  EXPECT_EQ(count_prefix(v, "send waiting, len="), 3);
  ASSERT_FALSE(v.empty());
  char want[128];
  snprintf(want, sizeof want, "send err, retry count over, len=%d/%d, count=3, fd=%d\n", sent,
           static_cast<int>(big.size()), p.client);
  // Giving up is the last thing logged, with the same count that was returned.
  EXPECT_EQ(v.back(), want);
  // Ends the stream so that the reader gets everything still queued and then 0. Without this its
  // recv would block and the join would never return.
  shutdown(p.client, SHUT_WR);
  reader.join();
  EXPECT_EQ(received.load(), sent);  // the count returned is what went out
  close(p.client);
  close(p.server);
}

TEST_F(SocketTest, RetryingSendToPeerThatStopsReading) {
  SocketLib lib(capture_log);
  Pair p = small_buffer_pair(lib, true);
  std::vector<uint8_t> big(4 << 20, 0x33);
  timeval tv = ms(100);
  // With 1000 retries allowed and nobody reading, the 100 ms wait is what ends the call. The bytes
  // counted as sent are those the kernel buffers took.
  int sent = lib.Send(p.client, big.data(), big.size(), 1000, &tv);
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, static_cast<int>(big.size()));
  auto v = lines();
  EXPECT_GE(count_prefix(v, "send waiting, len="), 1);
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(v.back().rfind("send err, select timeout, len=" + std::to_string(sent) + "/", 0), 0u) << v.back();
  close(p.client);
  close(p.server);
}

TEST_F(SocketTest, RetryingSendCompletesAndSaysSo) {
  SocketLib lib(capture_log);
  Pair p = small_buffer_pair(lib, false);
  std::thread reader([&] {
    char buf[1024];
    long total = 0;
    // The reader stops by itself after 256 << 10 = 262144 bytes, exactly what is sent, so the join
    // needs no shutdown first.
    while (total < (256 << 10)) {
      ssize_t n = recv(p.server, buf, sizeof buf, 0);
      if (n <= 0) break;
      total += n;
    }
  });
  std::vector<uint8_t> data(256 << 10, 1);
  timeval tv = ms(2000);
  EXPECT_EQ(lib.Send(p.client, data.data(), data.size(), 100000, &tv), static_cast<int>(data.size()));
  reader.join();
  auto v = lines();
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(v.back().rfind("send done, retry count=", 0), 0u);
  // Nothing to send is a success with 0 bytes.
  EXPECT_EQ(lib.Send(p.client, data.data(), 0, 3, &tv), 0);
  close(p.client);
  close(p.server);
}

TEST_F(SocketTest, SendToClosedPeerDoesNotRaiseSigpipe) {
  SocketLib lib(capture_log);
  Pair p = small_buffer_pair(lib, true);
  close(p.server);
  // Lets the close reach the sending side before the first send.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  char buf[256] = {};
  int rc = 0;
  // The first send after the close can still succeed, because the error appears once the peer has
  // answered with a reset. Hence up to 20 tries, stopping at the first failure.
  for (int i = 0; i < 20 && rc >= 0; ++i) rc = lib.Send(p.client, buf, sizeof buf, 0);
  EXPECT_EQ(rc, -1);  // the process is still alive: EPIPE, not SIGPIPE
  close(p.client);
}

// Does nothing, but has to be installed: the default action of SIGUSR1 would end the process
// instead of interrupting the wait.
void on_usr1(int) {}

TEST_F(SocketTest, SelectInterruptedBySignal) {
  struct sigaction sa{};
  sa.sa_handler = on_usr1;
  sigaction(SIGUSR1, &sa, nullptr);
  SocketLib lib(capture_log);
  int lfd = lib.Listen(0, 1);
  // The signal must hit the thread that waits in Select, so the helper thread is given this
  // thread's handle.
  pthread_t self = pthread_self();
  std::thread kicker([self] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(self, SIGUSR1);
  });
  timeval tv = ms(5000);
  // A signal gives -1, whereas a time-out gives -2, as the all-negative array below shows. The
  // five seconds limit the wait if the signal never comes.
  EXPECT_EQ(lib.Select(&lfd, 1, &tv), -1);
  kicker.join();
  auto v = lines();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], "select end recv signal\n");
  // Negative entries are skipped; an all-negative array only times out.
  int none[2] = {-1, -1};
  tv = ms(10);
  EXPECT_EQ(lib.Select(none, 2, &tv), -2);
  lib.Disconnect(lfd, SHUT_RDWR);
  EXPECT_EQ(lib.Disconnect(-1, SHUT_RDWR), -1);
}

TEST_F(SocketTest, SocketMngSlots) {
  // Works on the table alone: 100 to 105 are just numbers, not open descriptors.
  SocketMng m(4);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(4321);
  inet_pton(AF_INET, "10.1.2.3", &a.sin_addr);
  EXPECT_EQ(m.Add(100, -2, nullptr), 0);
  EXPECT_EQ(m.Add(101, 7, &a), 0);
  // Add_Fd stores an entry without an id, so Get_Id gives -1 until Set_Id names it.
  EXPECT_EQ(m.Add_Fd(102, nullptr), 0);
  EXPECT_EQ(m.Add(103, 7, nullptr), 0);
  EXPECT_EQ(m.Add(104, 1, nullptr), -1);  // full
  EXPECT_EQ(m.Add(-1, 1, nullptr), -1);
  EXPECT_EQ(m.Get_Fd(-2), 100);
  EXPECT_EQ(m.Get_Fd(7), 103);  // later slot wins
  EXPECT_EQ(m.Get_Fd(99), -1);
  EXPECT_EQ(m.Get_Id(102), -1);
  EXPECT_EQ(m.Set_Id(102, 3), 0);
  EXPECT_EQ(m.Get_Id(102), 3);
  EXPECT_EQ(m.Set_Id(555, 3), -1);
  int fds[4];
  ASSERT_EQ(m.Get_Fds(fds), 4);
  EXPECT_EQ(fds[0], 101);
  EXPECT_EQ(fds[3], 100);  // listener last
  EXPECT_EQ(m.Clear(555), -1);  // unknown: no change
  EXPECT_EQ(m.Get_Fds(fds), 4);
  int port = -1;
  EXPECT_STREQ(m.Get_IPAddress(101, &port), "10.1.2.3");
  EXPECT_EQ(port, 4321);
  // For an unknown descriptor the port is set to 0, not left at its earlier value.
  EXPECT_EQ(m.Get_IPAddress(555, &port), nullptr);
  EXPECT_EQ(port, 0);
  // Each thread has its own text.
  std::string other;
  // Copies the text inside the thread, since it belongs to that thread and must not be used after
  // it ends. An entry stored without an address reads as 0.0.0.0.
  std::thread t([&] { other = m.Get_IPAddress(102, nullptr); });
  const char* mine = m.Get_IPAddress(101, nullptr);
  t.join();
  EXPECT_STREQ(mine, "10.1.2.3");
  EXPECT_EQ(other, "0.0.0.0");
  EXPECT_EQ(m.Clear(101), 0);
  EXPECT_EQ(m.Get_Fds(fds), 3);
  EXPECT_EQ(m.Add(105, 2, nullptr), 0);  // takes the freed slot
  EXPECT_TRUE(m.lock_mutex(0));
  EXPECT_TRUE(m.unlock_mutex(0));
  // There is one mutex per slot, so in a table of four the valid indexes are 0 to 3.
  EXPECT_FALSE(m.lock_mutex(4));
}

}  // namespace
