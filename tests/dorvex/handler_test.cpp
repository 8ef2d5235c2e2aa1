// Handlers and socket pools: where responses and request failures go,
// handler exceptions, a handler that is gone, and the pool's limits.
#include <gtest/gtest.h>

#include <algorithm>

#include "net_testutil.h"

using dorvex::Error;
using dorvex::EventLoop;
using dorvex::Request;
using dorvex::Response;
using dorvex::Socket;
using dorvex::TCPClient;
using dorvex::TCPServer;
using dorvex::TCPSocket;
using dorvex::type::any;
using nettest::Event;
using nettest::Monitor;
using nettest::Recorder;

namespace {

// What the request callbacks saw.
struct Callbacks {
  // Callbacks add to seen while the test waits for them, so both sides reach it only through the
  // monitor.
  Monitor mon;
  std::vector<std::string> seen;
  void Add(const std::string& s) {
    mon.Change([&] { seen.push_back(s); });
  }
  // True once there are at least n entries. A callback too many does not show here; compare the
  // whole of Seen() for that.
  bool WaitCount(size_t n) {
    return mon.WaitFor([&] { return seen.size() >= n; });
  }
  // Returns a copy made under the monitor, which the caller can sort or index while further
  // callbacks arrive.
  std::vector<std::string> Seen() {
    return mon.Read([&] { return seen; });
  }
};

// Records the method and the result, for example "response with 1". The Callbacks object is not
// owned, so a test has to wait for the response before its Callbacks goes out of scope.
struct OnResponse : Request::IResponseCallbackHolder {
  Callbacks* cb;
  bool throws;
  OnResponse(Callbacks* c, bool t = false) : cb(c), throws(t) {}
  void operator()(const Socket&, const Response& r) override {
    // Recorded before the throw, so that a throwing callback still leaves its entry.
    cb->Add("response " + r.request.method + " " + r.result.stringify(0));
    if (throws) throw std::runtime_error("callback");
  }
};

// Records the method and the code, for example "error silent 62" for a request that timed out. As
// above, the Callbacks object must outlive the request.
struct OnRequestError : Request::IErrorCallbackHolder {
  Callbacks* cb;
  explicit OnRequestError(Callbacks* c) : cb(c) {}
  void operator()(const Socket&, const Request& r, const Error& e) override {
    cb->Add("error " + r.method + " " + std::to_string(e.Code()));
  }
};

// Answers every request with its params (after hooks), except "silent".
class Echo : public Recorder {
 public:
  using Recorder::Recorder;
  void OnMessage(const Socket& s, const dorvex::Message& m) override {
    Recorder::OnMessage(s, m);
    // Only requests carry an id to answer, and this check is what makes the static_cast below
    // valid.
    if (m.type != dorvex::Message::kRequest) return;
    const auto& r = static_cast<const Request&>(m);
    if (r.method != "silent") Response(r.msgid, r.params, any()).Send(s);
  }
};

// Gives each test a listening server and one connected client on a shared loop. The server's
// handler echoes requests, and the client's handler only records what reaches it.
class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_handler_ = std::make_shared<Echo>(loop_.GetImpl());
    server_ = std::make_unique<TCPServer>(server_handler_, loop_);
    port_ = nettest::StartServer(*server_);
    ASSERT_GT(port_, 0);
    handler_ = std::make_shared<Recorder>(loop_.GetImpl());
    client_ = std::make_unique<TCPClient>(handler_, loop_);
    socket_ = client_->CreateSocket("127.0.0.1", port_);
    // Code 0 is not yet a connection. The two waits that follow make sure that both ends have seen
    // it, so tests can send at once.
    ASSERT_EQ(0, socket_.Connect(0).Code());
    ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 1));
    ASSERT_TRUE(server_handler_->WaitCount(Event::kConnect, 1));
    nettest::Sync(loop_);  // the connect callbacks have returned
  }
  void TearDown() override {
    // Client and server go first, while the loop and the handlers still exist. The syncs then give
    // the loop time for the work left over from closing before the members are destroyed.
    client_.reset();
    server_.reset();
    nettest::Sync(loop_);
    nettest::Sync(loop_);
  }
  // Declared first and so destroyed last, after the handlers, server, client and socket that use
  // it.
  EventLoop loop_;
  std::shared_ptr<Echo> server_handler_;
  std::unique_ptr<TCPServer> server_;
  std::shared_ptr<Recorder> handler_;
  std::unique_ptr<TCPClient> client_;
  TCPSocket socket_;
  int port_ = 0;
};

// Four requests cover the cases: answered or timed out, each with and without a callback of its
// own. "with" and the first "silent" must end up in cb, "without" and the second "silent" in the
// handler.
TEST_F(HandlerTest, ResponsesAndFailuresGoToTheRequestsCallbacksElseToTheHandler) {
  Callbacks cb;
  Request with_cb("with", any(1));
  with_cb.SetResponseCallback(std::make_shared<OnResponse>(&cb));
  Request without("without", any(2));
  Request late_cb("silent", any());
  late_cb.SetErrorCallback(std::make_shared<OnRequestError>(&cb));
  Request late("silent", any());
  ASSERT_EQ(0, with_cb.Send(socket_).Code());
  ASSERT_EQ(0, without.Send(socket_).Code());
  // Echo does not answer "silent", so these two requests can end only by their 200 ms timeout.
  ASSERT_EQ(0, late_cb.Send(socket_, 200).Code());
  ASSERT_EQ(0, late.Send(socket_, 200).Code());
  // All four outcomes are awaited before the first comparison, so the counts below are not taken
  // too early.
  ASSERT_TRUE(cb.WaitCount(2));
  ASSERT_TRUE(handler_->WaitCount(Event::kError, 1));
  ASSERT_TRUE(handler_->WaitCount(Event::kMessage, 1));
  // Each went to its own callback.  Their order is the machine's: on a
  // loaded one the silent request's 200 ms can run out before the echo.
  std::vector<std::string> seen = cb.Seen();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ((std::vector<std::string>{"error silent 62", "response with 1"}), seen);
  std::vector<Event> msgs = handler_->Of(Event::kMessage);
  ASSERT_EQ(1u, msgs.size());
  // The id ties the message to the request without a callback; the value "2" is that request's
  // parameter, echoed.
  EXPECT_EQ(without.msgid, msgs[0].msgid);
  EXPECT_EQ("2", msgs[0].value);
  std::vector<Event> errs = handler_->Of(Event::kError);
  ASSERT_EQ(1u, errs.size());
  EXPECT_EQ(late.msgid, errs[0].msgid);
  EXPECT_EQ(62, errs[0].error);
}

TEST_F(HandlerTest, ThrowingHandlerIsLoggedAndTheNextMessageOfTheReadStillArrives) {
  nettest::LogCapture logs;
  server_handler_->on_message = [](const Socket&, const dorvex::Message& m) {
    // The cast gives null for messages that are no notification, so requests pass through this
    // hook and only "boom" throws.
    const auto* n = dynamic_cast<const dorvex::Notify*>(&m);
    if (n && n->method == "boom") throw std::runtime_error("boom");
  };
  // Two notifications in one write (one read on the server).
  int fd = nettest::RawConnect(port_);
  // The fixture's client was the first connection, so this raw one is the second.
  ASSERT_TRUE(server_handler_->WaitCount(Event::kConnect, 2));
  dorvex::Notify a, b;
  a.method = "boom";
  b.method = "next";
  // Messages follow one another on the wire with no separator, so two packed texts joined are a
  // valid stream.
  ASSERT_TRUE(nettest::WriteAll(fd, nettest::Pack(a) + nettest::Pack(b)));
  ASSERT_TRUE(server_handler_->WaitMethod("next"));
  EXPECT_TRUE(logs.Has("something wrong at Handler::OnMessage"));
  // Level 1 is the error level.
  EXPECT_EQ(1, logs.Level("something wrong at Handler::OnMessage"));
  // A throwing response callback: logged, the handler is not called.
  Callbacks cb;
  Request r("cb", any(3));
  r.SetResponseCallback(std::make_shared<OnResponse>(&cb, true));
  ASSERT_EQ(0, r.Send(socket_).Code());
  ASSERT_TRUE(logs.WaitFor("something wrong at OnMessage closure"));
  EXPECT_EQ(0, handler_->Count(Event::kMessage));
  close(fd);
}

TEST_F(HandlerTest, HandlerGoneDropsNotificationsWhileCallbacksStillRun) {
  nettest::LogCapture logs;
  std::weak_ptr<Recorder> weak = handler_;
  Recorder* raw = handler_.get();
  (void)raw;
  // The client was built with this handler, yet dropping the test's share destroys it. The client
  // side thus keeps no share, and a handler lives only as long as its user holds it.
  handler_.reset();
  ASSERT_TRUE(weak.expired());
  Callbacks cb;
  Request r("after", any(4));
  r.SetResponseCallback(std::make_shared<OnResponse>(&cb));
  // The server notifies every client; nobody receives it.
  dorvex::Notify n;
  n.method = "to-nobody";
  // Sent ahead of the request, so that the notification is on its way before the awaited response
  // and the log check at the end has something to catch.
  n.Send(dorvex::kBroadcastGroup);
  ASSERT_EQ(0, r.Send(socket_).Code());
  // The callback belongs to the request and not to the handler, so it runs although the handler is
  // gone.
  ASSERT_TRUE(cb.WaitCount(1));
  EXPECT_EQ("response after 4", cb.Seen()[0]);
  // A missing handler is an ordinary state and not an error, so nothing is logged for the dropped
  // notification.
  EXPECT_FALSE(logs.Has("something wrong"));
}

TEST_F(HandlerTest, PoolLimitsDuplicatesAndRemovals) {
  nettest::LogCapture logs;
  dorvex::SocketPool pool;
  std::vector<TCPSocket> s;
  for (int i = 0; i < 4; ++i) s.push_back(client_->CreateSocket("127.0.0.1", port_));
  // Adding a socket twice succeeds but takes one place. With a limit of 2, s[0] and s[1] therefore
  // fit, and s[2] is refused with 46, "no space left on device".
  pool.SetMaxLimit(2);
  EXPECT_EQ(0, pool.Add(s[0].GetImpl()).Code());
  EXPECT_EQ(0, pool.Add(s[0].GetImpl()).Code());  // held already: one entry
  EXPECT_TRUE(logs.Has("Socket(type = 1, id = " + std::to_string(s[0].GetId()) + ") already exists"));
  EXPECT_EQ(1u, pool.Size());
  EXPECT_EQ(0, pool.Add(s[1].GetImpl()).Code());
  EXPECT_EQ(46, pool.Add(s[2].GetImpl()).Code());
  EXPECT_TRUE(logs.Has("Socket(type = 1, id = " + std::to_string(s[2].GetId()) + ") excess MaxLimits(2)"));
  EXPECT_EQ(1, logs.Level("excess MaxLimits"));
  // The limit can change while sockets are held; the two already there stay, and two more bring
  // the size to 4.
  pool.SetMaxLimit(0);  // no limit
  EXPECT_EQ(0, pool.Add(s[2].GetImpl()).Code());
  EXPECT_EQ(0, pool.Add(s[3].GetImpl()).Code());
  EXPECT_EQ(4u, pool.Size());
  pool.Remove(s[3].GetImpl());
  // The first removal is silent. Only the second, which finds nothing, is logged, and it does no
  // other harm to the pool's user.
  EXPECT_FALSE(logs.Has("is already removed"));
  pool.Remove(s[3].GetImpl());
  EXPECT_TRUE(logs.Has("Socket(id = " + std::to_string(s[3].GetId()) + ") is already removed"));
  // The pool's share keeps a socket alive.
  std::weak_ptr<dorvex::SocketImpl> held = s[0].GetImpl();
  // Drops the test's own shares, so that s[0] is held by the pool alone. Clear then releases it,
  // which also shows that the double Add left no second share.
  s.clear();
  EXPECT_FALSE(held.expired());
  pool.Clear();
  EXPECT_TRUE(held.expired());
}

TEST_F(HandlerTest, VersionLineAndTheSinksTurnedOffWithTheClient) {
  nettest::LogCapture logs;
  auto h = std::make_shared<Recorder>();
  {
    TCPClient c(h, loop_);
    // Creating a client logs the version line, so the capture has to be in place before it.
    EXPECT_TRUE(logs.Has("version: dorvex-3.4.23, sign: "));
  }
  // Destroying a client ends the library's logging until re-enabled.
  TCPSocket s = client_->CreateSocket("", 1);
  EXPECT_FALSE(logs.Has("address not available"));
  logs.Enable();
  // The same call again with logging back on shows that the message does exist, so its absence
  // above was due to the switch.
  TCPSocket s2 = client_->CreateSocket("", 1);
  EXPECT_TRUE(logs.Has("address not available"));
}

}  // namespace
