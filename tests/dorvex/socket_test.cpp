// Sockets: the handle on an empty socket, the state and error table of
// connecting and disconnecting, connect time-outs and refusals, messages
// sent from OnConnect, keepalive and socket options.
#include <fcntl.h>
#include <netinet/tcp.h>
#include <gtest/gtest.h>

#include <thread>

#include "net_testutil.h"

using dorvex::Error;
using dorvex::EventLoop;
using dorvex::Socket;
using dorvex::TCPClient;
using dorvex::TCPSocket;
using nettest::Event;
using nettest::Recorder;

namespace {

// The transport stream of a socket, for option checks.
struct StreamOf : dorvex::SocketImpl {
  static tv_stream_t* Get(const Socket& s) {
    constexpr auto member = &StreamOf::stream_;
    return s.GetImpl().get()->*member;
  }
};

// A listener whose accept queue is full and is never served: connects to
// it stay under way.
struct FullListener {
  int fd = -1;
  int port = 0;
  std::vector<int> fillers;
  FullListener() {
    fd = nettest::RawListener(&port, 0);
    // Fill the queue; later attempts wait for SYN retransmissions.
    for (int i = 0; i < 3; ++i) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers.push_back(c);
    }
  }
  ~FullListener() {
    for (int c : fillers) close(c);
    close(fd);
  }
};

// Holds the loop thread in a timer callback until released.
struct LoopGate {
  nettest::Monitor mon;
  bool held = false;
  bool released = false;
  bool left = false;
  dorvex::Timer timer;
  explicit LoopGate(const EventLoop& loop) : timer(loop) {
    EXPECT_EQ(0, timer.Start([](void* arg) {
      auto* g = static_cast<LoopGate*>(arg);
      g->mon.Change([&] { g->held = true; });
      g->mon.WaitFor([&] { return g->released; });
      g->mon.Change([&] { g->left = true; });
    }, 0, this).Code());
    EXPECT_TRUE(mon.WaitFor([&] { return held; }));
  }
  void Release() {
    mon.Change([&] { released = true; });
  }
  // Released, and the loop thread has left the gate.
  ~LoopGate() {
    Release();
    EXPECT_TRUE(mon.WaitFor([&] { return left || !held; }));
  }
};

class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_ = std::make_shared<Recorder>(loop_.GetImpl());
    client_ = std::make_unique<TCPClient>(handler_, loop_);
  }
  EventLoop loop_;
  std::shared_ptr<Recorder> handler_;
  std::unique_ptr<TCPClient> client_;
};

TEST(SocketHandleTest, EmptyHandleAnswersBadDescriptorAndDefaults) {
  Socket s;
  EXPECT_EQ(-1, s.GetId());
  EXPECT_EQ(Socket::NIL, s.GetType());
  EXPECT_EQ(Socket::DISCONNECTED, s.GetState());
  EXPECT_EQ("undefined", s.GetPeerInfo().addr);
  EXPECT_EQ(-1, s.GetPeerInfo().port);
  EXPECT_EQ("undefined", s.GetSelfInfo().addr);
  int one = 1;
  struct Row {
    const char* what;
    Error e;
  } rows[] = {
      {"Connect", s.Connect(100)},
      {"Disconnect", s.Disconnect()},
      {"KeepAlive", s.KeepAlive(1, 3, Socket::KEEPALIVE_TCP)},
      {"BindToDevice", s.BindToDevice("lo")},
      {"SetSockOpt", s.SetSockOpt(SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one)},
      {"SetMaxBufferSize", s.SetMaxBufferSize(10)},
      {"SetMaxSendBufferSize", s.SetMaxSendBufferSize(10)},
      {"SetMaxRecvBufferSize", s.SetMaxRecvBufferSize(10)},
      {"Send", s.Send(dorvex::Notify(), 0)},
  };
  for (const Row& r : rows) EXPECT_EQ(18, r.e.Code()) << r.what;
  EXPECT_TRUE(Socket() == Socket());
}

TEST_F(SocketTest, IdsCountUpAndOrderSockets) {
  TCPSocket a = client_->CreateSocket("127.0.0.1", 1);
  TCPSocket b = client_->CreateSocket("127.0.0.1", 1);
  EXPECT_GE(a.GetId(), 0);
  EXPECT_EQ(a.GetId() + 1, b.GetId());
  EXPECT_EQ(Socket::TCP, a.GetType());
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(a >= b);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(a == Socket(a.GetImpl()));
}

TEST_F(SocketTest, StateAndErrorTable) {
  nettest::LogCapture logs;
  // Unresolvable host: the socket exists but refuses to connect.
  TCPSocket bad = client_->CreateSocket("", 80);
  EXPECT_TRUE(logs.Has("address not available"));
  EXPECT_EQ(30, bad.Connect(100).Code());
  EXPECT_EQ(Socket::DISCONNECTED, bad.GetState());
  EXPECT_TRUE(logs.Has("is not connectable"));

  // A connect that stays under way.
  FullListener full;
  TCPSocket s = client_->CreateSocket("127.0.0.1", full.port);
  EXPECT_EQ(48, s.KeepAlive(1, 3, Socket::KEEPALIVE_TCP).Code());
  int one = 1;
  EXPECT_EQ(48, s.SetSockOpt(SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one).Code());
  EXPECT_EQ(17, s.Disconnect().Code());
  ASSERT_EQ(0, s.Connect(0).Code());
  EXPECT_EQ(Socket::CONNECTING, s.GetState());
  EXPECT_EQ(17, s.Connect(0).Code());
  EXPECT_TRUE(logs.Has("is connecting now"));
  nettest::Sync(loop_);  // the connect is under way on the loop
  {
    // The loop thread waits here, so the close cannot end before the
    // transient state has been checked.
    LoopGate gate(loop_);
    EXPECT_EQ(0, s.Disconnect().Code());
    EXPECT_EQ(Socket::DISCONNECTING, s.GetState());
    EXPECT_EQ(17, s.Disconnect().Code());
    EXPECT_EQ(19, s.Connect(0).Code());
    EXPECT_EQ(0, handler_->Count(Event::kDisconnect));
  }
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, 1));
  EXPECT_EQ(Socket::DISCONNECTED, s.GetState());
  std::vector<Event> ev = handler_->Events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0, ev[0].error);
  EXPECT_EQ(s.GetId(), ev[0].socket_id);
  EXPECT_TRUE(ev[0].on_loop_thread);
}

TEST_F(SocketTest, ConnectTimeOutEndsWithTimedOutAndRefusalWithConnectionRefused) {
  FullListener full;
  TCPSocket slow = client_->CreateSocket("127.0.0.1", full.port);
  ASSERT_EQ(0, slow.Connect(300).Code());
  int closed_port = nettest::FreePort();
  TCPSocket refused = client_->CreateSocket("127.0.0.1", closed_port);
  ASSERT_EQ(0, refused.Connect(0).Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, 2));
  for (const Event& e : handler_->Of(Event::kDisconnect)) {
    if (e.socket_id == slow.GetId()) {
      EXPECT_EQ(62, e.error);
    } else {
      EXPECT_EQ(refused.GetId(), e.socket_id);
      EXPECT_EQ(23, e.error);
    }
  }
  EXPECT_EQ(0, handler_->Count(Event::kConnect));
  // A connectable socket connects again after it has ended.
  EXPECT_EQ(Socket::DISCONNECTED, refused.GetState());
  EXPECT_EQ(0, refused.Connect(0).Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, 3));
}

TEST_F(SocketTest, RequestSentInOnConnectLeavesFirstAndKeepAliveSetsTheOptions) {
  int port = 0;
  int lfd = nettest::RawListener(&port);
  ASSERT_GE(lfd, 0);
  handler_->on_connect = [](const Socket& s) {
    // Still connecting: the request waits and leaves right after.
    EXPECT_EQ(Socket::CONNECTING, s.GetState());
    EXPECT_EQ(0, dorvex::Request("first", dorvex::type::any(1)).Send(s).Code());
  };
  TCPSocket s = client_->CreateSocket("127.0.0.1", port);
  ASSERT_EQ(0, s.Connect(1000).Code());
  int peer = nettest::RawAccept(lfd);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 1));
  nettest::Sync(loop_);
  ASSERT_EQ(0, dorvex::Request("later", dorvex::type::any(2)).Send(s).Code());
  std::vector<dorvex::Received> got = nettest::ReadMessages(peer, 2);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("first", static_cast<const dorvex::Request&>(*got[0].message).method);
  EXPECT_EQ("later", static_cast<const dorvex::Request&>(*got[1].message).method);
  EXPECT_EQ(Socket::CONNECTED, s.GetState());
  EXPECT_EQ("127.0.0.1", s.GetSelfInfo().addr);

  ASSERT_EQ(0, s.KeepAlive(1, 3, Socket::KEEPALIVE_TCP).Code());
  int fd = -1;
  ASSERT_EQ(0, tv_fileno(StreamOf::Get(s), &fd));
  struct Opt {
    int level, name, want;
  } opts[] = {
      {SOL_SOCKET, SO_KEEPALIVE, 1}, {IPPROTO_TCP, TCP_KEEPIDLE, 1}, {IPPROTO_TCP, TCP_KEEPINTVL, 1},
      {IPPROTO_TCP, TCP_KEEPCNT, 3}, {IPPROTO_TCP, TCP_USER_TIMEOUT, 3000},
  };
  for (const Opt& o : opts) {
    int v = -1;
    socklen_t len = sizeof v;
    ASSERT_EQ(0, getsockopt(fd, o.level, o.name, &v, &len));
    EXPECT_EQ(o.want, v) << "option " << o.name;
  }
  int on = 1;
  EXPECT_EQ(0, s.SetSockOpt(IPPROTO_TCP, TCP_NODELAY, &on, sizeof on).Code());
  EXPECT_EQ(30, s.SetSockOpt(IPPROTO_TCP, 9999, &on, sizeof on).Code());
  close(peer);
  close(lfd);
  // The peer's close ends the connection with "end of file".
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, 1));
  EXPECT_EQ(65, handler_->Of(Event::kDisconnect)[0].error);
}

TEST_F(SocketTest, ReleasedWhileConnectingReportsNothing) {
  FullListener full;
  {
    TCPSocket s = client_->CreateSocket("127.0.0.1", full.port);
    ASSERT_EQ(0, s.Connect(200).Code());
    // The pool of the client still holds it while it connects.
  }
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, 1));
  EXPECT_EQ(62, handler_->Of(Event::kDisconnect)[0].error);
  // A socket that was never connected goes with its last handle.
  {
    TCPSocket idle = client_->CreateSocket("127.0.0.1", full.port);
  }
  // A client gone with its handler: the connect's end is not reported.
  auto h2 = std::make_shared<Recorder>();
  {
    TCPClient c2(h2, loop_);
    TCPSocket s2 = c2.CreateSocket("127.0.0.1", full.port);
    ASSERT_EQ(0, s2.Connect(0).Code());
    EXPECT_EQ(0, s2.Disconnect().Code());
  }
  h2.reset();
  // Control: a connect refused after it is reported to the live client.
  TCPSocket control = client_->CreateSocket("127.0.0.1", nettest::FreePort());
  ASSERT_EQ(0, control.Connect(0).Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, 2));
}

TEST_F(SocketTest, WritesAndRequestTimersOutlivingTheirSocketReportNothingAndLeakNothing) {
  int port = 0;
  int lfd = nettest::RawListener(&port);
  auto h2 = std::make_shared<Recorder>(loop_.GetImpl());
  int peer = -1;
  {
    TCPClient c2(h2, loop_);
    TCPSocket s = c2.CreateSocket("127.0.0.1", port);
    ASSERT_EQ(0, s.Connect(0).Code());
    peer = nettest::RawAccept(lfd);
    ASSERT_TRUE(h2->WaitCount(Event::kConnect, 1));
    nettest::Sync(loop_);
    // A request nobody answers (its timer still runs) and a large write
    // still under way when the socket goes.
    dorvex::Notify big;
    big.method = "big";
    big.params = std::string(4 << 20, 'b');
    ASSERT_EQ(0, big.Send(s).Code());
    ASSERT_EQ(0, dorvex::Request("unanswered", dorvex::type::any()).Send(s, 1000).Code());
  }
  // Control: a timer of the same loop expiring after the request's would.
  struct Fired {
    nettest::Monitor mon;
    bool fired = false;
  } control;
  dorvex::Timer t(loop_);
  ASSERT_EQ(0, t.Start([](void* arg) {
    auto* f = static_cast<Fired*>(arg);
    f->mon.Change([&] { f->fired = true; });
  }, 1500, &control).Code());
  ASSERT_TRUE(control.mon.WaitFor([&] { return control.fired; }));
  for (const Event& e : h2->Of(Event::kError)) ADD_FAILURE() << "error " << e.error << " on " << e.method;
  EXPECT_EQ(0, h2->Count(Event::kDisconnect));
  close(peer);
  close(lfd);
}

// The loop clears the local address once a connection has ended; the
// handle's debug line reads it on the application thread.
TEST_F(SocketTest, DebugLinesReadTheAddressesUnderTheLock) {
  nettest::LogCapture logs;
  int port = 0;
  int lfd = nettest::RawListener(&port);
  TCPSocket s = client_->CreateSocket("127.0.0.1", port);
  ASSERT_EQ(0, s.Connect(0).Code());
  int peer = nettest::RawAccept(lfd);
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 1));
  close(peer);
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, 1));
  EXPECT_EQ(dorvex::kAlreadyInProgress, s.Disconnect().Code());
  EXPECT_TRUE(logs.Has("try to disconnect(id = " + std::to_string(s.GetId()) + "): ")) << logs.All();
  EXPECT_TRUE(logs.Has(" x-- TCP --- 127.0.0.1:" + std::to_string(port))) << logs.All();
  close(lfd);
}

// The lock of a socket, so that a test can stop its destructor at its
// first step.
struct LockOf : dorvex::SocketImpl {
  static dorvex::mutex& Get(const Socket& s) {
    constexpr auto member = &LockOf::mutex_;
    return s.GetImpl().get()->*member;
  }
};

TEST_F(SocketTest, RequestTimerExpiringWhileItsSocketIsDestroyedOnAnotherThreadIsFreedOnce) {
  int port = 0;
  int lfd = nettest::RawListener(&port);
  auto h2 = std::make_shared<Recorder>(loop_.GetImpl());
  auto c2 = std::make_unique<TCPClient>(h2, loop_);
  TCPSocket s = c2->CreateSocket("127.0.0.1", port);
  ASSERT_EQ(0, s.Connect(0).Code());
  int peer = nettest::RawAccept(lfd);
  ASSERT_TRUE(h2->WaitCount(Event::kConnect, 1));
  nettest::Sync(loop_);
  std::weak_ptr<dorvex::SocketImpl> weak = s.GetImpl();
  dorvex::mutex& lock = LockOf::Get(s);
  bool destroying = false;
  {
    LoopGate gate(loop_);
    // A request of 0 ms: its timer expires as soon as the loop runs again.
    ASSERT_EQ(0, dorvex::Request("zero", dorvex::type::any()).Send(s, 0).Code());
    // The destructor, on this thread, waits at its first step for the
    // socket's lock, which a second thread holds until the expiry has run
    // on the loop thread (a timer of 0 ms started after it has fired).
    nettest::Monitor mon;
    bool locked = false;
    std::thread holder([&] {
      lock.lock();
      mon.Change([&] { locked = true; });
      auto deadline = std::chrono::steady_clock::now() + nettest::kWait;
      while (!weak.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      destroying = weak.expired();
      gate.Release();
      nettest::Sync(loop_);
      lock.unlock();
    });
    ASSERT_TRUE(mon.WaitFor([&] { return locked; }));
    s = TCPSocket();
    h2->KeepLast(Socket());
    c2.reset();  // the last share of the socket goes here
    holder.join();
  }
  EXPECT_TRUE(destroying) << "the socket was not being destroyed while its request expired";
  nettest::Sync(loop_);
  for (const Event& e : h2->Of(Event::kError)) ADD_FAILURE() << "error " << e.error << " on " << e.method;
  close(peer);
  close(lfd);
}

}  // namespace
