// TCP clients and servers, and groups: the client limit, start and stop,
// addresses in log lines, accepted connections after a stop, socket type
// casts, and group membership and broadcast.
#include <gtest/gtest.h>

#include <typeinfo>

#include "net_testutil.h"

using dorvex::EventLoop;
using dorvex::Group;
using dorvex::Socket;
using dorvex::TCPClient;
using dorvex::TCPServer;
using dorvex::TCPSocket;
using dorvex::type::any;
using nettest::Event;
using nettest::Recorder;

namespace {

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_ = std::make_shared<Recorder>(loop_.GetImpl());
    server_ = std::make_unique<TCPServer>(handler_, loop_);
    client_handler_ = std::make_shared<Recorder>(loop_.GetImpl());
    client_ = std::make_unique<TCPClient>(client_handler_, loop_);
  }
  // Clients and servers end before the next test's log capture starts
  // (destroying one turns the log sinks off).
  void TearDown() override {
    client_.reset();
    server_.reset();
    nettest::Sync(loop_);
    nettest::Sync(loop_);
  }
  TCPSocket Connect(int port) {
    TCPSocket s = client_->CreateSocket("127.0.0.1", port);
    EXPECT_EQ(0, s.Connect(0).Code());
    return s;
  }
  EventLoop loop_;
  std::shared_ptr<Recorder> handler_;
  std::unique_ptr<TCPServer> server_;
  std::shared_ptr<Recorder> client_handler_;
  std::unique_ptr<TCPClient> client_;
};

TEST_F(ServerTest, MaxClientsRefusesTheThirdConnectionAndZeroRemovesTheLimit) {
  nettest::LogCapture logs;
  ASSERT_EQ(0, server_->SetMaxClients(2).Code());
  int port = nettest::StartServer(*server_);
  ASSERT_GT(port, 0);
  TCPSocket a = Connect(port), b = Connect(port);
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 2));
  TCPSocket c = Connect(port);
  // The third is closed at once: the client sees its connection end, the
  // server's handler only a disconnect.
  ASSERT_TRUE(client_handler_->WaitCount(Event::kDisconnect, 1));
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, 1));
  EXPECT_EQ(2, handler_->Count(Event::kConnect));
  EXPECT_EQ(0, handler_->Of(Event::kDisconnect)[0].error);
  EXPECT_TRUE(logs.Has("excess MaxLimits(2)"));
  EXPECT_EQ(2u, Group::Get(dorvex::kBroadcastGroup).size());
  ASSERT_EQ(0, server_->SetMaxClients(0).Code());
  TCPSocket d = Connect(port);
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 3));
  EXPECT_EQ(30, dorvex::Server().SetMaxClients(1).Code());
}

TEST_F(ServerTest, StartAndStopTwiceAddressesAndHosts) {
  nettest::LogCapture logs;
  EXPECT_EQ(17, server_->Stop().Code());
  int port = nettest::StartServer(*server_);
  ASSERT_GT(port, 0);
  EXPECT_TRUE(logs.Has("start server: 127.0.0.1:" + std::to_string(port) + ",TCP"));
  EXPECT_EQ(17, server_->Start("127.0.0.1", port).Code());
  EXPECT_EQ(0, server_->Stop().Code());
  EXPECT_TRUE(logs.Has("stop server: 127.0.0.1:" + std::to_string(port) + ",TCP"));
  EXPECT_EQ(17, server_->Stop().Code());
  // Listens again after the stop.
  port = nettest::StartServer(*server_);
  ASSERT_GT(port, 0);
  TCPSocket s = Connect(port);
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 1));
  EXPECT_EQ(0, server_->Stop().Code());
  // A host that resolves as neither IPv4 nor IPv6: 3, with the host as given.
  EXPECT_EQ(3, server_->Start("", 1234).Code());
  EXPECT_TRUE(logs.Has("fail to start server(:1234,TCP): address not available"));
  // IPv6 loopback: bracketed in the lines (skipped where there is none).
  auto v6 = std::make_unique<TCPServer>(handler_, loop_);
  int p6 = nettest::StartServer(*v6, "::1");
  if (p6 > 0) {
    EXPECT_TRUE(logs.Has("start server: [::1]:" + std::to_string(p6) + ",TCP"));
  }
  // Without a handler there is no server and no client.
  EXPECT_EQ(30, TCPServer(nullptr, loop_).Start("127.0.0.1", 1).Code());
  EXPECT_EQ(17, TCPServer(nullptr, loop_).Stop().Code());
  logs.Enable();  // the destroyed servers turned the sinks off
  TCPClient none(nullptr, loop_);
  EXPECT_THROW(none.CreateSocket("127.0.0.1", 1), std::invalid_argument);
  EXPECT_TRUE(logs.Has("handler is not set"));
}

TEST_F(ServerTest, StopLeavesConnectionsOpenAndEmptiesTheBroadcastGroup) {
  int port = nettest::StartServer(*server_);
  ASSERT_GT(port, 0);
  TCPSocket s = Connect(port);
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 1));
  Socket accepted = handler_->Last();
  EXPECT_EQ(1u, Group::Get(dorvex::kBroadcastGroup).count(accepted));
  EXPECT_EQ(Socket::CONNECTED, accepted.GetState());
  EXPECT_EQ(0, server_->Stop().Code());
  EXPECT_EQ(0u, Group::Get(dorvex::kBroadcastGroup).count(accepted));
  // Still open both ways.
  dorvex::Notify n;
  n.method = "still";
  ASSERT_EQ(0, n.Send(s).Code());
  ASSERT_TRUE(handler_->WaitMethod("still"));
  ASSERT_EQ(0, n.Send(accepted).Code());
  ASSERT_TRUE(client_handler_->WaitMethod("still"));
}

TEST(TcpSocketCastTest, SocketOfAnotherTypeThrowsBadCast) {
  nettest::LogCapture logs;
  EventLoop loop;
  // A WebSocket socket of a transport this test stands in for.
  struct WsImpl : dorvex::SocketImpl {
    WsImpl(const std::shared_ptr<dorvex::EventLoopImpl>& l)
        : SocketImpl("127.0.0.1", 1, l, std::weak_ptr<dorvex::HandlerDelegate>(), Socket::WS) {}
    dorvex::Error Connect() override { return dorvex::Error(dorvex::kNotSupported); }
  };
  auto ws = std::make_shared<WsImpl>(loop.GetImpl());
  EXPECT_THROW(TCPSocket{std::shared_ptr<dorvex::SocketImpl>(ws)}, std::bad_cast);
  EXPECT_TRUE(logs.Has("invalid type_cast: type = 3, id = " + std::to_string(ws->GetId())));
  auto tcp = std::make_shared<dorvex::TCPSocketImpl>("127.0.0.1", 1, loop.GetImpl(),
                                                     std::weak_ptr<dorvex::HandlerDelegate>());
  EXPECT_NO_THROW(TCPSocket{std::shared_ptr<dorvex::SocketImpl>(tcp)});
}

class GroupTest : public ServerTest {};

TEST_F(GroupTest, MembershipByIdLeaveAllKeepsNamesAndGetCreatesNothing) {
  nettest::LogCapture logs;
  TCPSocket s = client_->CreateSocket("127.0.0.1", 1);
  Socket other_handle(s.GetImpl());
  const std::string app = "app-" + std::to_string(s.GetId());
  Group::Join(app, s);
  Group::Join(app, other_handle);
  EXPECT_EQ(1u, Group::Get(app).size());
  EXPECT_TRUE(logs.Has("join socket(id = " + std::to_string(s.GetId()) + ") into group_name = \"" + app + "\""));
  const std::string bc = std::string(dorvex::kBroadcastGroup);
  Group::Join(bc, s);
  Group::LeaveAll(s);
  EXPECT_EQ(0u, Group::Get(app).count(s));
  EXPECT_EQ(0u, Group::Get(bc).count(s));
  std::vector<std::string> names = Group::Names();
  EXPECT_EQ(1, std::count(names.begin(), names.end(), app));
  EXPECT_EQ(1, std::count(names.begin(), names.end(), bc));
  EXPECT_TRUE(logs.Has("leave socket(id = " + std::to_string(s.GetId()) + ") from group_name = \"" + app + "\""));
  // Leave of an unknown name creates it; Get does not.
  const std::string unknown = "unknown-" + std::to_string(s.GetId());
  EXPECT_TRUE(Group::Get(unknown + "-get").empty());
  names = Group::Names();
  EXPECT_EQ(0, std::count(names.begin(), names.end(), unknown + "-get"));
  Group::Leave(unknown, s);
  names = Group::Names();
  EXPECT_EQ(1, std::count(names.begin(), names.end(), unknown));
}

TEST_F(GroupTest, MembershipKeepsASocketAliveAndLeavingEndsIt) {
  std::weak_ptr<dorvex::SocketImpl> weak;
  const std::string name = "keep";
  {
    TCPSocket s = client_->CreateSocket("127.0.0.1", 1);
    weak = s.GetImpl();
    Group::Join(name, s);
  }
  ASSERT_FALSE(weak.expired());
  Group::Leave(name, Socket(weak.lock()));
  EXPECT_TRUE(weak.expired());
}

TEST_F(GroupTest, BroadcastReachesEveryMemberButTheExceptedOne) {
  nettest::LogCapture logs;
  int port = nettest::StartServer(*server_);
  ASSERT_GT(port, 0);
  TCPSocket a = Connect(port), b = Connect(port), c = Connect(port);
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 3));
  ASSERT_TRUE(client_handler_->WaitCount(Event::kConnect, 3));
  // The server side of b: the accepted socket whose peer port is b's.
  std::set<Socket> members = Group::Get(dorvex::kBroadcastGroup);
  ASSERT_EQ(3u, members.size());
  nettest::Sync(loop_);
  Socket except;
  for (const Socket& m : members)
    if (m.GetPeerInfo().port == b.GetSelfInfo().port) except = m;
  ASSERT_NE(-1, except.GetId());
  dorvex::Notify n;
  n.method = "all-but-b";
  n.Send(dorvex::kBroadcastGroup, except);
  EXPECT_TRUE(logs.Has("Send to broadcast group except for socket(id = " + std::to_string(except.GetId()) + ")"));
  n.method = "all";
  n.Send(dorvex::kBroadcastGroup);
  ASSERT_TRUE(client_handler_->WaitCount(Event::kMessage, 5));
  std::map<int, std::vector<std::string>> got;
  for (const Event& e : client_handler_->Of(Event::kMessage)) got[e.socket_id].push_back(e.method);
  EXPECT_EQ((std::vector<std::string>{"all-but-b", "all"}), got[a.GetId()]);
  EXPECT_EQ((std::vector<std::string>{"all"}), got[b.GetId()]);
  EXPECT_EQ((std::vector<std::string>{"all-but-b", "all"}), got[c.GetId()]);
  // A group without members: nothing sent, nothing logged.
  n.Send("empty-group");
  EXPECT_FALSE(logs.Has("empty-group"));
}

}  // namespace
