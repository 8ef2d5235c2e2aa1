// WebSocket and secure WebSocket clients, servers and sockets, both kinds
// through one table: the handshake answers a server gives (101, a
// handler's 403, 503 at the limit), the request target and context, the
// Digest exchange with its one automatic retry, Basic credentials after a
// Basic challenge, a raw request at a Digest server, type casts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

#include "dorvex/ws.h"
#include "tls_testutil.h"

using dorvex::AuthContext;
using dorvex::AuthenticateContext;
using dorvex::AuthorizationContext;
using dorvex::EventLoop;
using dorvex::Request;
using dorvex::Socket;
using dorvex::WSRequestContext;
using dorvex::WSResponseContext;
using dorvex::type::any;
using nettest::Event;
using nettest::Recorder;
using tlstest::TheCerts;

namespace {

struct Kind {
  const char* name;
  bool secure;
};

// What a server's handler saw of one connection.
struct Seen {
  int code = 0;  // the preset response code
  std::string path, query, authorization_header;
  AuthContext::Type auth_type = AuthContext::NONE;
  std::string user;
};

// The server's handler: answers requests, records the request context
// and decides the answer.
class ServerHandler : public tlstest::Echo {
 public:
  using Echo::Echo;
  std::function<void(const Socket&, const WSRequestContext&, WSResponseContext*)> decide;
  std::vector<Seen> seen;  // under mon

  void OnConnect(const Socket& s) override {
    dorvex::WSSocket ws_socket;
    const dorvex::WSSocketBase* ws;
    dorvex::WSSSocket wss_socket;
    if (s.GetType() == Socket::WSS) {
      wss_socket = dorvex::WSSSocket(s.GetImpl());
      ws = &wss_socket;
    } else {
      ws_socket = dorvex::WSSocket(s.GetImpl());
      ws = &ws_socket;
    }
    const WSRequestContext& req = ws->GetWSRequestContext();
    WSResponseContext resp = ws->GetWSResponseContext();
    Seen k;
    k.code = resp.code;
    k.path = req.path;
    k.query = req.query;
    auto it = req.headers.find("Authorization");
    if (it != req.headers.end()) k.authorization_header = it->second;
    k.auth_type = req.authorization.type;
    k.user = req.authorization.username;
    if (decide) decide(s, req, &resp);
    ws->SetWSResponseContext(resp);
    mon.Change([&] { seen.push_back(k); });
    Echo::OnConnect(s);
  }
  std::vector<Seen> Seens() {
    return mon.Read([&] { return seen; });
  }
};

class WsTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TheCerts().ok);
    server_handler_ = std::make_shared<ServerHandler>(loop_.GetImpl());
    handler_ = std::make_shared<Recorder>(loop_.GetImpl());
  }
  // Every socket closes while the loop still runs: a close that came
  // later could run beside the process's exit (and OpenSSL's cleanup).
  void TearDown() override {
    sockets_.clear();
    clients_.clear();
    server_.reset();
    server_handler_->KeepLast(Socket());
    handler_->KeepLast(Socket());
    nettest::Sync(loop_);
    nettest::Sync(loop_);
  }
  bool Secure() const { return GetParam().secure; }

  int Start(AuthContext::Type type = AuthContext::NONE, const std::string& realm = "") {
    if (Secure())
      server_ = std::make_unique<dorvex::WSSServer>(server_handler_, tlstest::ServerContext(), type, realm, loop_);
    else
      server_ = std::make_unique<dorvex::WSServer>(server_handler_, type, realm, loop_);
    return tlstest::StartServer(*server_);
  }
  void UseAuthentication(AuthContext::Type type, const std::string& realm) {
    if (Secure())
      static_cast<dorvex::WSSServer*>(server_.get())->UseAuthentication(type, realm);
    else
      static_cast<dorvex::WSServer*>(server_.get())->UseAuthentication(type, realm);
  }
  // A connected (or refused) client socket.
  Socket Connect(int port, const WSRequestContext& req = WSRequestContext()) {
    Socket s;
    // The client lives as long as its sockets: they report to it.
    if (Secure()) {
      auto c = std::make_shared<dorvex::WSSClient>(handler_, req, tlstest::TrustingContext(), loop_);
      s = c->CreateSocket("localhost", port);
      clients_.push_back(c);
    } else {
      auto c = std::make_shared<dorvex::WSClient>(handler_, req, loop_);
      s = c->CreateSocket("localhost", port);
      clients_.push_back(c);
    }
    sockets_.push_back(s);
    EXPECT_EQ(0, s.Connect(0).Code());
    return s;
  }
  static WSResponseContext Response(const Socket& s) {
    if (s.GetType() == Socket::WSS) return dorvex::WSSSocket(s.GetImpl()).GetWSResponseContext();
    return dorvex::WSSocket(s.GetImpl()).GetWSResponseContext();
  }
  // Waits for the n-th client disconnect; its error.
  int Refused(int n) {
    if (!handler_->WaitCount(Event::kDisconnect, n)) return -1;
    return handler_->Of(Event::kDisconnect)[n - 1].error;
  }

  EventLoop loop_;
  std::shared_ptr<ServerHandler> server_handler_;
  std::shared_ptr<Recorder> handler_;
  std::unique_ptr<dorvex::Server> server_;
  std::vector<Socket> sockets_;
  std::vector<std::shared_ptr<dorvex::Client>> clients_;
};

TEST_P(WsTest, AcceptedWithTargetAndRpcThenRefusedByHandlerAndAtTheLimit) {
  nettest::LogCapture logs;
  int port = Start();
  ASSERT_GT(port, 0);
  logs.Enable();
  const std::string kind = Secure() ? "WSS" : "WS";
  EXPECT_TRUE(logs.Has("start server: 127.0.0.1:" + std::to_string(port) + "," + kind));
  server_handler_->decide = [](const Socket&, const WSRequestContext& req, WSResponseContext* resp) {
    if (req.path == "/deny") resp->code = 403;
    resp->headers["X-Answer"] = "yes";
  };
  // Both spellings of a target reach the server as one.
  struct Target {
    const char* path;
    const char* query;
  } targets[] = {{"chat", "a=1"}, {"/chat", "?a=1"}};
  for (const Target& t : targets) {
    WSRequestContext req;
    req.path = t.path;
    req.query = t.query;
    Connect(port, req);
  }
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 2));
  for (const Seen& k : server_handler_->Seens()) {
    EXPECT_EQ(101, k.code);
    EXPECT_EQ("/chat", k.path);
    EXPECT_EQ("a=1", k.query);
  }
  Socket ok = sockets_[0];
  EXPECT_EQ("yes", Response(ok).headers.at("X-Answer"));
  // WebSocket pings (the server answers them) on a connected socket only.
  EXPECT_EQ(dorvex::kNotConnected, Socket(std::make_shared<dorvex::WSSocketImpl>(
                                              "127.0.0.1", port, loop_.GetImpl(), std::weak_ptr<dorvex::HandlerDelegate>(),
                                              WSRequestContext()))
                                       .KeepAlive(1, 1, Socket::KEEPALIVE_WS)
                                       .Code());
  EXPECT_EQ(0, ok.KeepAlive(1, 3, Socket::KEEPALIVE_WS).Code());
  Request r("echo", any(std::string("over ws")));
  ASSERT_EQ(0, r.Send(ok).Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kMessage, 1));
  EXPECT_EQ(std::vector<std::string>{std::to_string(r.msgid) + " \"over ws\""}, tlstest::Responses(*handler_));

  // The handler's 403: the client hears the refusal, the server's handler
  // never hears of the connection again.
  WSRequestContext deny;
  deny.path = "/deny";
  Socket refused = Connect(port, deny);
  EXPECT_EQ(dorvex::kWebSocketError, Refused(1));
  EXPECT_EQ(403, Response(refused).code);

  // At the limit: 503 and no handler call.
  ASSERT_EQ(0, server_->SetMaxClients(2).Code());
  Socket full = Connect(port);
  EXPECT_EQ(dorvex::kWebSocketError, Refused(2));
  EXPECT_EQ(503, Response(full).code);
  EXPECT_EQ(3u, server_handler_->Seens().size());
  // A fourth connection after one left: accepted (so the refused ones
  // were handled before it), and no disconnect reached the server's handler.
  ASSERT_EQ(0, sockets_[1].Disconnect().Code());
  ASSERT_TRUE(server_handler_->WaitCount(Event::kDisconnect, 1));
  Connect(port);
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 3));
  EXPECT_EQ(1, server_handler_->Count(Event::kDisconnect));
  EXPECT_EQ(4, server_handler_->Count(Event::kConnect));  // the 403 one was heard, the 503 one not
}

TEST_P(WsTest, DigestIsAnsweredOnceByItselfAndAWrongPasswordEndsWithTheChallenge) {
  nettest::LogCapture logs;
  int port = Start(AuthContext::DIGEST, "kes");
  ASSERT_GT(port, 0);
  logs.Enable();
  server_handler_->decide = [](const Socket&, const WSRequestContext& req, WSResponseContext* resp) {
    if (req.authorization.Validate("pw") == AuthorizationContext::VALID) resp->code = 101;
  };
  WSRequestContext req;
  req.path = "/rpc";
  req.authenticate = AuthenticateContext(AuthContext::DIGEST, "user", "pw");
  Socket s = Connect(port, req);
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 1));
  EXPECT_EQ(0, handler_->Count(Event::kDisconnect));
  const std::string kind = Secure() ? "WSS" : "WS";
  EXPECT_TRUE(logs.Has("need digest authentication at 127.0.0.1:" + std::to_string(port) + "," + kind));
  // The bare first request never reached the handler; the answer did,
  // with the 401 preset and the first nonce count.
  std::vector<Seen> seen = server_handler_->Seens();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(401, seen[0].code);
  EXPECT_EQ(AuthContext::DIGEST, seen[0].auth_type);
  EXPECT_EQ("user", seen[0].user);
  EXPECT_NE(std::string::npos, seen[0].authorization_header.find("nc=00000001"));
  EXPECT_NE(std::string::npos, seen[0].authorization_header.find("uri=\"/rpc\""));
  EXPECT_FALSE(logs.Has("pw"));  // the log shows no credentials

  req.authenticate.password = "wrong";
  Socket bad = Connect(port, req);
  EXPECT_EQ(dorvex::kWebSocketError, Refused(1));
  WSResponseContext resp = Response(bad);
  EXPECT_EQ(401, resp.code);
  ASSERT_EQ(1u, resp.headers.count("WWW-Authenticate"));
  EXPECT_EQ(0u, resp.headers.at("WWW-Authenticate").rfind("Digest realm=\"kes\"", 0));
  EXPECT_EQ(2u, server_handler_->Seens().size());  // the one automatic answer only
}

TEST_P(WsTest, BasicChallengeIsNotRetriedAndTheNextConnectSendsCredentials) {
  int port = Start();  // no authentication until asked for
  ASSERT_GT(port, 0);
  WSRequestContext req;
  req.authenticate = AuthenticateContext(AuthContext::BASIC, "user", "pw");
  Connect(port);
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 1));
  UseAuthentication(AuthContext::BASIC, "kes");
  server_handler_->decide = [](const Socket&, const WSRequestContext& r, WSResponseContext* resp) {
    if (r.authorization.Validate("pw") == AuthorizationContext::VALID) resp->code = 101;
  };
  Socket s = Connect(port, req);
  EXPECT_EQ(dorvex::kWebSocketError, Refused(1));
  EXPECT_EQ(401, Response(s).code);
  EXPECT_EQ("Basic realm=\"kes\"", Response(s).headers.at("WWW-Authenticate"));
  EXPECT_EQ(1u, server_handler_->Seens().size());
  ASSERT_EQ(0, s.Connect(0).Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 2));
  std::vector<Seen> seen = server_handler_->Seens();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(AuthContext::BASIC, seen[1].auth_type);
  EXPECT_EQ("Basic dXNlcjpwdw==", seen[1].authorization_header);
}

// The socket's receive limit caps the frames its stream takes: a message
// in one frame over the limit ends the connection (without the cap it
// would be taken whole, as a complete message is), one under it is
// answered.
TEST_P(WsTest, FrameCapFollowsTheSocketsReceiveLimit) {
  int port = Start();
  ASSERT_GT(port, 0);
  server_handler_->decide = [](const Socket& s, const WSRequestContext&, WSResponseContext*) {
    s.SetMaxRecvBufferSize(200);
  };
  Socket s = Connect(port);
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 1));
  Request small("echo", any(std::string(50, 'a')));
  ASSERT_EQ(0, small.Send(s).Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kMessage, 1));
  Request big("echo", any(std::string(400, 'b')));
  ASSERT_EQ(0, big.Send(s).Code());
  ASSERT_TRUE(server_handler_->WaitCount(Event::kDisconnect, 1));
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, 1));
  EXPECT_EQ(1, handler_->Count(Event::kMessage));
}

INSTANTIATE_TEST_SUITE_P(Kinds, WsTest, ::testing::Values(Kind{"WS", false}, Kind{"WSS", true}),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

// A raw request at a Digest server: the exact challenge, and a fresh one
// for a Basic header; the handler hears of neither.
TEST(WsRawTest, DigestServerChallengesBareAndForeignRequests) {
  EventLoop loop;
  auto handler = std::make_shared<Recorder>(loop.GetImpl());
  int port;
  {
    dorvex::WSServer server(handler, AuthContext::DIGEST, "kes", loop);
    port = tlstest::StartServer(server);
    ASSERT_GT(port, 0);
    for (const std::string& extra : {std::string(), std::string("Authorization: Basic dXNlcjpwdw==\r\n")}) {
      int fd = nettest::RawConnect(port);
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(nettest::WriteAll(fd, "GET /x HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                                            extra + "\r\n"));
      std::string answer;
      while (answer.find("\r\n\r\n") == std::string::npos) {
        std::string more = nettest::ReadSome(fd, 1);
        if (more.empty()) break;
        answer += more;
      }
      close(fd);
      EXPECT_EQ(0u, answer.rfind("HTTP/1.1 401", 0)) << answer;
      const std::string kChallenge = "WWW-Authenticate: Digest realm=\"kes\", algorithm=MD5, qop=\"auth\", nonce=\"";
      size_t at = answer.find(kChallenge);
      ASSERT_NE(std::string::npos, at) << answer;
      std::string rest = answer.substr(at + kChallenge.size());
      EXPECT_EQ(32u, rest.find('"')) << rest;
    }
    nettest::Sync(loop);
  }
  nettest::Sync(loop);
  EXPECT_EQ(0, handler->Count(Event::kConnect));
  EXPECT_EQ(0, handler->Count(Event::kDisconnect));
}

TEST(WsRawTest, SecureClientReportsTheTlsFailureWithOpenSslsReason) {
  ASSERT_TRUE(TheCerts().ok);
  EventLoop loop;
  auto server_handler = std::make_shared<tlstest::Echo>(loop.GetImpl());
  auto h = std::make_shared<Recorder>(loop.GetImpl());
  {
    dorvex::WSSServer server(server_handler, tlstest::ServerContext(), AuthContext::NONE, "", loop);
    int port = tlstest::StartServer(server);
    ASSERT_GT(port, 0);
    // The system's CAs only: the test certificate is not trusted.
    dorvex::WSSClient client(h, loop);
    Socket s = client.CreateSocket("localhost", port);
    ASSERT_EQ(0, s.Connect(0).Code());
    ASSERT_TRUE(h->WaitCount(Event::kDisconnect, 1));
    Event e = h->Of(Event::kDisconnect)[0];
    EXPECT_EQ(dorvex::kSslError, e.error);
    EXPECT_NE(std::string::npos, e.text.find("certificate verify failed")) << e.text;
    h->KeepLast(Socket());
    server_handler->KeepLast(Socket());
    nettest::Sync(loop);
  }
  nettest::Sync(loop);
}

TEST(WsRawTest, TypeCastsDefaultsAndMissingHandler) {
  nettest::LogCapture logs;
  EventLoop loop;
  auto h = std::make_shared<Recorder>();
  dorvex::WSClient ws(h, loop);
  dorvex::WSSocket w = ws.CreateSocket("127.0.0.1", 1);
  EXPECT_THROW(dorvex::WSSSocket{w.GetImpl()}, std::bad_cast);
  EXPECT_TRUE(logs.Has("invalid type_cast: type = 3, id = " + std::to_string(w.GetId())));
  dorvex::TCPClient tcp(h, loop);
  EXPECT_THROW(dorvex::WSSocket{tcp.CreateSocket("127.0.0.1", 1).GetImpl()}, std::bad_cast);
  EXPECT_EQ(101, dorvex::WSSocket().GetWSResponseContext().code);
  EXPECT_TRUE(dorvex::WSSocket().GetWSResponseContext().headers.empty());
  EXPECT_EQ("/", dorvex::WSSSocket().GetWSRequestContext().path);
  EXPECT_EQ(dorvex::kBadFileDescriptor, dorvex::WSSSocket().GetVerifyResult().Code());
  EXPECT_THROW(dorvex::WSClient(nullptr, loop).CreateSocket("127.0.0.1", 1), std::invalid_argument);
  EXPECT_THROW(dorvex::WSSClient(nullptr, loop).CreateSocket("127.0.0.1", 1, dorvex::SSLContext()),
               std::invalid_argument);
}

}  // namespace
