// WebSocket streams on loopback: the 101 path and echo, refused
// handshakes, frames in one read, pings, closes, the payload cap, the
// handshake limit, and peers that leave early.
#include <string>
#include <thread>
#include <vector>

#include "tv/ws_testutil.h"

namespace {

using tvtest::LoopTest;
using wstest::Client;
using wstest::Raw;
using wstest::RawFrame;
using wstest::Server;

class WsTest : public LoopTest {
 protected:
  void TearDown() override {
    if (!listener_closed_) tv_close(&srv_.listener, Server::OnClose);
    EXPECT_TRUE(srv_.sig.WaitFor([&] { return srv_.closes >= want_server_closes_ + 1; }));
    LoopTest::TearDown();
    for (tv_ws_t* w : freed_by_owner_) free(w);
  }
  // Accepted streams the owner closed (their records are the owner's to free).
  void OwnerFrees(size_t n) {
    std::lock_guard<std::mutex> lk(srv_.sig.mu());
    for (size_t i = 0; i < n && i < srv_.accepted.size(); ++i) freed_by_owner_.push_back(srv_.accepted[i]);
  }
  Server srv_;
  bool listener_closed_ = false;
  int want_server_closes_ = 0;
  std::vector<tv_ws_t*> freed_by_owner_;
};

TEST_F(WsTest, UpgradeEchoAndCloseFromEachSide) {
  ASSERT_EQ(0, srv_.Listen(loop_));
  Client c;
  c.Init(loop_);
  ASSERT_EQ(0, c.Connect(srv_.Port(), "/echo?x=1"));
  EXPECT_TRUE(c.ws.connected);
  ASSERT_TRUE(srv_.sig.WaitFor([&] { return srv_.done == 1; }));
  EXPECT_EQ(0, srv_.statuses[0]);
  EXPECT_EQ("/echo", std::string(srv_.accepted[0]->handshake.request.url.fields[WS_URL_PATH].data));
  // The Host and Origin lines the client adds.
  const buffer_t* host = buffer_kvs_find(&srv_.accepted[0]->handshake.request.headers, "Host", 4);
  ASSERT_NE(nullptr, host);
  EXPECT_EQ("127.0.0.1:" + std::to_string(srv_.Port()), std::string(host->data));
  for (size_t n : {1u, 125u, 126u, 65535u, 65536u}) {
    std::string msg(n, static_cast<char>('a' + n % 26));
    ASSERT_EQ(0, c.Send(msg));
    ASSERT_TRUE(c.sig.WaitFor([&] { return !c.seen.msgs.empty() && c.seen.msgs.back().size() == n; })) << n;
    EXPECT_EQ(msg, c.seen.msgs.back());
  }
  // A 0-byte write sends an empty frame and brings no read callback.
  ASSERT_EQ(0, c.Send(""));
  ASSERT_EQ(0, c.Send("marker"));
  ASSERT_TRUE(c.sig.WaitFor([&] { return c.seen.msgs.back() == "marker"; }));
  EXPECT_EQ(6u, c.seen.msgs.size());
  // The client closes: the server's stream reads -104 (the close frame).
  c.Close();
  ASSERT_TRUE(srv_.sig.WaitFor([&] { return !srv_.seen[0].errors.empty() && srv_.closes == 1; }));
  EXPECT_EQ(UV_ECONNRESET, srv_.seen[0].errors[0]);
  OwnerFrees(1);
  want_server_closes_ = 1;
}

TEST_F(WsTest, RefusedHandshakeReachesTheClientAsItsStatus) {
  srv_.status_for = [](const std::string& path) { return path == "/deny" ? 401 : 101; };
  ASSERT_EQ(0, srv_.Listen(loop_));
  Client c;
  c.Init(loop_);
  EXPECT_EQ(TV_EWS, c.Connect(srv_.Port(), "/deny"));
  EXPECT_EQ("401 Unauthorized", c.seen.connect_text);
  EXPECT_FALSE(c.ws.connected);
  // The server's owner saw the stream, read -5002, and closed it.
  ASSERT_TRUE(srv_.sig.WaitFor([&] { return srv_.closes == 1; }));
  EXPECT_EQ(0, srv_.statuses[0]);
  ASSERT_EQ(1u, srv_.seen[0].errors.size());
  EXPECT_EQ(TV_EWS, srv_.seen[0].errors[0]);
  // A second client is accepted: the handshake-done callback came for it only.
  Client ok;
  ok.Init(loop_);
  ASSERT_EQ(0, ok.Connect(srv_.Port()));
  ASSERT_TRUE(srv_.sig.WaitFor([&] { return srv_.done == 1 && srv_.accepted.size() == 2; }));
  c.Close();
  ok.Close();
  ASSERT_TRUE(srv_.sig.WaitFor([&] { return srv_.closes == 2; }));
  OwnerFrees(2);
  want_server_closes_ = 2;
}

TEST_F(WsTest, FramesBehindTheHandshakeInOneRead) {
  ASSERT_EQ(0, srv_.Listen(loop_));
  Raw r;
  ASSERT_TRUE(r.Connect(srv_.Port()));
  // Handshake and two frames in one send: two read callbacks, in order.
  ASSERT_TRUE(r.Handshake(RawFrame(2, "first") + RawFrame(2, "second")));
  ASSERT_TRUE(srv_.sig.WaitFor([&] { return !srv_.seen.empty() && srv_.seen[0].msgs.size() == 2; }));
  EXPECT_EQ("first", srv_.seen[0].msgs[0]);
  EXPECT_EQ("second", srv_.seen[0].msgs[1]);
  std::string p;
  EXPECT_EQ(2, r.RecvFrame(&p));
  EXPECT_EQ("first", p);
  EXPECT_EQ(2, r.RecvFrame(&p));
  // A ping is answered with its payload.
  ASSERT_TRUE(r.Send(RawFrame(9, "are you there")));
  EXPECT_EQ(10, r.RecvFrame(&p));
  EXPECT_EQ("are you there", p);
  // The peer's close: the owner closes, which sends 1000 and ends TCP.
  ASSERT_TRUE(r.Send(RawFrame(8, std::string("\x03\xe8", 2))));
  EXPECT_EQ(8, r.RecvFrame(&p));
  EXPECT_EQ(std::string("\x03\xe8", 2), p);
  EXPECT_TRUE(r.WaitEof());
  ASSERT_TRUE(srv_.sig.WaitFor([&] { return srv_.closes == 1; }));
  OwnerFrees(1);
  want_server_closes_ = 1;
}

// A ping and a pong between the fragments of one message (RFC 6455 5.4):
// every fragment reaches the owner in order and only the ping is answered.
TEST_F(WsTest, FragmentsAroundControlFramesReachTheOwner) {
  srv_.echo = false;
  ASSERT_EQ(0, srv_.Listen(loop_));
  Raw r;
  ASSERT_TRUE(r.Connect(srv_.Port()));
  ASSERT_TRUE(r.Handshake());
  auto more = [](std::string f) {  // FIN clear: more fragments follow
    f[0] = static_cast<char>(f[0] & 0x7F);
    return f;
  };
  // text "ab", ping "p", continuation "cd", pong "q", last continuation
  // "ef", then a ping "z" that marks the end.
  ASSERT_TRUE(r.Send(more(RawFrame(1, "ab")) + RawFrame(9, "p") + more(RawFrame(0, "cd")) + RawFrame(10, "q") +
                     RawFrame(0, "ef") + RawFrame(9, "z")));
  std::string p;
  EXPECT_EQ(10, r.RecvFrame(&p));
  EXPECT_EQ("p", p);
  EXPECT_EQ(10, r.RecvFrame(&p));
  EXPECT_EQ("z", p);
  {
    // The marker's answer went out after everything before it was read.
    std::lock_guard<std::mutex> lk(srv_.sig.mu());
    ASSERT_EQ(1u, srv_.seen.size());
    EXPECT_EQ((std::vector<std::string>{"ab", "cd", "ef"}), srv_.seen[0].msgs);
  }
  ASSERT_TRUE(r.Send(RawFrame(8, std::string("\x03\xe8", 2))));
  EXPECT_EQ(8, r.RecvFrame(&p));
  EXPECT_TRUE(r.WaitEof());
  ASSERT_TRUE(srv_.sig.WaitFor([&] { return srv_.closes == 1; }));
  OwnerFrees(1);
  want_server_closes_ = 1;
}

// A write of the loop thread joins the queue while another thread's write
// waits there; a close right after it still lets both go out first, then
// the close frame.
TEST_F(WsTest, WritesQueuedBeforeACloseGoOutFirst) {
  srv_.echo = false;
  ASSERT_EQ(0, srv_.Listen(loop_));
  Raw r;
  ASSERT_TRUE(r.Connect(srv_.Port()));
  ASSERT_TRUE(r.Handshake());
  ASSERT_TRUE(srv_.sig.WaitFor([&] { return srv_.accepted.size() == 1; }));
  tv_ws_t* w = srv_.accepted[0];
  struct Probe {
    tvtest::Signal sig;
    std::vector<int> statuses;
  } probe;
  tv_write_t first{}, last{};
  first.data = last.data = &probe;
  char a[] = "queued", b[] = "last";
  auto done = [](tv_write_t* req, int st) {
    Probe* q = static_cast<Probe*>(req->data);
    q->sig.Notify([&] { q->statuses.push_back(st); });
  };
  tvtest::RunOnLoop(loop_, [&] {
    std::thread([&] { EXPECT_EQ(0, tv_write(&first, w, a, 6, done)); }).join();
    EXPECT_EQ(0, tv_write(&last, w, b, 4, done));
    tv_close(w, Server::OnClose);
  });
  std::string p;
  EXPECT_EQ(2, r.RecvFrame(&p));
  EXPECT_EQ("queued", p);
  EXPECT_EQ(2, r.RecvFrame(&p));
  EXPECT_EQ("last", p);
  EXPECT_EQ(8, r.RecvFrame(&p));
  EXPECT_EQ(std::string("\x03\xe8", 2), p);
  EXPECT_TRUE(r.WaitEof());
  ASSERT_TRUE(probe.sig.WaitFor([&] { return probe.statuses.size() == 2; }));
  EXPECT_EQ((std::vector<int>{0, 0}), probe.statuses);
  ASSERT_TRUE(srv_.sig.WaitFor([&] { return srv_.closes == 1; }));
  OwnerFrees(1);
  want_server_closes_ = 1;
}

// The frame cap follows the receive limit set on the listener (from the
// test thread), inherited by every stream it accepts: a frame of the
// limit is taken, one byte more closes with 1009, and a limit above the
// default takes a frame the default would refuse.
TEST_F(WsTest, FrameCapFollowsTheReceiveLimit) {
  srv_.echo = false;
  ASSERT_EQ(0, srv_.Listen(loop_));
  constexpr size_t kBig = 9u * 1024 * 1024;
  struct Case {
    size_t limit, size;
    bool taken;
  } const cases[] = {{100, 100, true}, {100, 101, false}, {kBig, kBig, true}};
  size_t i = 0;
  for (const Case& c : cases) {
    tv_set_max_recvbuf(&srv_.listener, c.limit);
    Raw r;
    ASSERT_TRUE(r.Connect(srv_.Port()));
    ASSERT_TRUE(r.Handshake());
    ASSERT_TRUE(r.Send(RawFrame(2, std::string(c.size, 'm')) + RawFrame(9, "z")));
    std::string p;
    if (c.taken) {
      ASSERT_EQ(10, r.RecvFrame(&p)) << c.size;
      {
        std::lock_guard<std::mutex> lk(srv_.sig.mu());
        ASSERT_EQ(i + 1, srv_.seen.size());
        ASSERT_EQ(1u, srv_.seen[i].msgs.size()) << c.size;
        EXPECT_EQ(c.size, srv_.seen[i].msgs[0].size());
      }
      ASSERT_TRUE(r.Send(RawFrame(8, std::string("\x03\xe8", 2))));
      EXPECT_EQ(8, r.RecvFrame(&p));
    } else {
      ASSERT_EQ(8, r.RecvFrame(&p)) << c.size;
      EXPECT_EQ(std::string("\x03\xf1", 2), p) << c.size;
    }
    EXPECT_TRUE(r.WaitEof());
    ASSERT_TRUE(srv_.sig.WaitFor([&] { return srv_.closes == static_cast<int>(i + 1); })) << c.size;
    ++i;
  }
  OwnerFrees(i);
  want_server_closes_ = static_cast<int>(i);
}

TEST_F(WsTest, ProtocolFailuresCloseWithTheirCode) {
  srv_.on_accept = [](tv_ws_t* w) { w->frame.max_payload = 1000; };
  ASSERT_EQ(0, srv_.Listen(loop_));
  struct Case {
    const char* name;
    std::string frame;
    std::string code;
    const char* text;
  } const cases[] = {
      {"over the cap", RawFrame(2, std::string(1001, 'b')), "\x03\xf1", "1009:Payload Size Too Big"},
      {"1 GiB header", std::string("\x82\xff\x00\x00\x00\x00\x40\x00\x00\x00", 10), "\x03\xf1",
       "1009:Payload Size Too Big"},
      {"unmasked", RawFrame(2, "x", false), "\x03\xea", "1002:Invalid Protocol"},
      {"opcode 3", std::string("\x83\x80\x00\x00\x00\x00", 6), "\x03\xea", "1002:Invalid Protocol"},
  };
  size_t i = 0;
  for (const Case& c : cases) {
    Raw r;
    ASSERT_TRUE(r.Connect(srv_.Port()));
    ASSERT_TRUE(r.Handshake());
    ASSERT_TRUE(r.Send(c.frame));
    std::string p;
    EXPECT_EQ(8, r.RecvFrame(&p)) << c.name;
    EXPECT_EQ(c.code, p) << c.name;
    EXPECT_TRUE(r.WaitEof()) << c.name;
    ASSERT_TRUE(srv_.sig.WaitFor([&] { return srv_.closes == static_cast<int>(i + 1); })) << c.name;
    EXPECT_EQ(TV_EWS, srv_.seen[i].errors.at(0)) << c.name;
    EXPECT_EQ(c.text, srv_.seen[i].error_texts.at(0)) << c.name;
    ++i;
  }
  OwnerFrees(i);
  want_server_closes_ = static_cast<int>(i);
}

TEST_F(WsTest, PeersThatLeaveOrStallMidHandshakeAreDropped) {
  srv_.handshake_limit_ms = 300;
  ASSERT_EQ(0, srv_.Listen(loop_));
  {
    Raw gone;
    ASSERT_TRUE(gone.Connect(srv_.Port()));
    ASSERT_TRUE(gone.Send("GET / HTTP/1.1\r\nHost: x\r\n"));
  }
  Raw idle;
  ASSERT_TRUE(idle.Connect(srv_.Port()));
  // The silent peer is dropped when the limit runs out.
  EXPECT_TRUE(idle.WaitEof());
  // A full client still comes through; it is the only one the owner saw.
  Raw r;
  ASSERT_TRUE(r.Connect(srv_.Port()));
  ASSERT_TRUE(r.Handshake());
  ASSERT_TRUE(srv_.sig.WaitFor([&] { return srv_.accepted.size() == 1 && srv_.done == 1; }));
  // A close frame on a stream without read callback: the library frees it.
  srv_.read = false;
  Raw quiet;
  ASSERT_TRUE(quiet.Connect(srv_.Port()));
  ASSERT_TRUE(quiet.Handshake());
  ASSERT_TRUE(srv_.sig.WaitFor([&] { return srv_.accepted.size() == 2; }));
  ASSERT_TRUE(quiet.Send(RawFrame(8, "")));
  std::string p;
  EXPECT_EQ(8, quiet.RecvFrame(&p));
  EXPECT_TRUE(quiet.WaitEof());
  EXPECT_EQ(0, srv_.closes);
  std::lock_guard<std::mutex> lk(srv_.sig.mu());
  EXPECT_EQ(2u, srv_.statuses.size());
  tv_close(srv_.accepted[0], Server::OnClose);
  freed_by_owner_.push_back(srv_.accepted[0]);
  want_server_closes_ = 1;
}

TEST_F(WsTest, HandshakeEndingAfterItsListenerClosedGets503) {
  ASSERT_EQ(0, srv_.Listen(loop_));
  Raw r;
  ASSERT_TRUE(r.Connect(srv_.Port()));
  std::string req = Raw::kRequest;
  ASSERT_TRUE(r.Send(req.substr(0, 20)));
  // The connection is accepted before its listener goes (looked at on the loop thread).
  bool accepted = false;
  for (auto until = std::chrono::steady_clock::now() + tvtest::kWait; !accepted && std::chrono::steady_clock::now() < until;)
    tvtest::RunOnLoop(loop_, [&] { accepted = srv_.listener.conns.link.next != &srv_.listener.conns.link; });
  ASSERT_TRUE(accepted);
  tv_close(&srv_.listener, Server::OnClose);
  listener_closed_ = true;
  ASSERT_TRUE(srv_.sig.WaitFor([&] { return srv_.closes == 1; }));
  ASSERT_TRUE(r.Send(req.substr(20)));
  EXPECT_EQ(0u, r.RecvUntil("\r\n\r\n").find("HTTP/1.1 503 Service UnAvailable\r\n"));
  // The orphan goes by itself (the leak check would see it otherwise).
  EXPECT_TRUE(r.WaitEof());
  std::lock_guard<std::mutex> lk(srv_.sig.mu());
  EXPECT_TRUE(srv_.accepted.empty());
}

TEST_F(WsTest, KeepaliveReportsASilentPeer) {
  ASSERT_EQ(0, srv_.Listen(loop_));
  Client c;
  c.Init(loop_);
  EXPECT_EQ(UV_ENOTCONN, tv_ws_keepalive(&c.ws, 1, 1, 2));
  // A raw server that never answers pings, then one that answers the first.
  for (int answer_first : {0, 1}) {
    int port = 0;
    int lfd = tvtest::PlainListener(&port);
    ASSERT_GE(lfd, 0);
    Client k;
    k.Init(loop_);
    std::thread peer([&] {
      Raw r;
      r.fd = accept(lfd, nullptr, nullptr);
      std::string req = r.RecvUntil("\r\n\r\n");
      size_t at = req.find("Sec-WebSocket-Key: ") + 19;
      std::string key = req.substr(at, 24);
      ws_handshake_t h;
      ws_handshake_init(&h, 1);
      ws_handshake_add_header(&h.request.headers, "Sec-WebSocket-Key", key.c_str());
      h.response.status = 101;
      buffer_t out;
      buffer_init(&out);
      ws_handshake_create_response(&h, &out);
      r.Send(std::string(out.data, out.length));
      buffer_fin(&out);
      ws_handshake_fin(&h);
      int pings = 0;
      for (;;) {
        std::string hdr = r.RecvN(2);
        if (hdr.size() < 2) break;
        size_t len = static_cast<unsigned char>(hdr[1]) & 0x7F;
        r.RecvN(4 + len);
        if ((hdr[0] & 0x0F) == 9 && ++pings == 1 && answer_first) r.Send(RawFrame(10, "ping", false));
        if ((hdr[0] & 0x0F) == 8) break;
      }
      r.WaitEof();
      k.sig.Notify([&] { k.seen.msgs.push_back(std::to_string(pings)); });
    });
    ASSERT_EQ(0, k.Connect(port));
    ASSERT_EQ(0, tv_ws_keepalive(&k.ws, 1, 1, 2));
    EXPECT_EQ(UV_EALREADY, tv_ws_keepalive(&k.ws, 1, 1, 2));
    ASSERT_TRUE(k.sig.WaitFor([&] { return !k.seen.errors.empty(); }));
    EXPECT_EQ(UV_ETIMEDOUT, k.seen.errors[0]);
    k.Close();
    ASSERT_TRUE(k.sig.WaitFor([&] { return !k.seen.msgs.empty(); }));
    peer.join();
    close(lfd);
    // Limit 2: two pings, then -110; a pong in between buys more.
    if (answer_first)
      EXPECT_LE(3, std::stoi(k.seen.msgs[0]));
    else
      EXPECT_EQ(2, std::stoi(k.seen.msgs[0]));
  }
  c.Close();
}

// Pings asked for or stopped once the close began: the ping timer is
// already closing, so nothing starts and nothing is touched.
TEST_F(WsTest, KeepaliveAfterTheCloseBegan) {
  ASSERT_EQ(0, srv_.Listen(loop_));
  Client c;
  c.Init(loop_);
  ASSERT_EQ(0, c.Connect(srv_.Port()));
  ASSERT_EQ(0, tv_ws_keepalive(&c.ws, 1, 30, 2));
  int on = 1, off = 1;
  tvtest::RunOnLoop(loop_, [&] {
    tv_close(&c.ws, [](tv_handle_t* h) {
      Client* k = static_cast<Client*>(h->data);
      k->sig.Notify([k] { ++k->seen.closes; });
    });
    off = tv_ws_keepalive(&c.ws, 0, 0, 0);
    on = tv_ws_keepalive(&c.ws, 1, 1, 2);
  });
  EXPECT_EQ(0, off);
  EXPECT_EQ(UV_ENOTCONN, on);
  ASSERT_TRUE(c.sig.WaitFor([&] { return c.seen.closes == 1; }));
  // The server's owner closes on the client's close frame.
  ASSERT_TRUE(srv_.sig.WaitFor([&] { return srv_.closes == 1; }));
  OwnerFrees(1);
  want_server_closes_ = 1;
}

TEST_F(WsTest, Ipv6HostIsBracketedInTheHostLine) {
  ASSERT_EQ(0, srv_.Listen(loop_));
  Server six;
  tv_ws_init(loop_, &six.listener);
  six.listener.data = &six;
  if (tv_listen(&six.listener, "::1", "0", 4, [](tv_stream_t* l, tv_stream_t* c, int st) {
        Server* k = static_cast<Server*>(l->data);
        if (!c) return;
        c->data = k;
        std::string host = buffer_kvs_find(&static_cast<tv_ws_t*>(c)->handshake.request.headers, "Host", 4)->data;
        std::string target = static_cast<tv_ws_t*>(c)->handshake.request.url.url.data;
        k->sig.Notify([&] {
          k->accepted.push_back(static_cast<tv_ws_t*>(c));
          k->seen.emplace_back();
          k->seen.back().msgs = {host, target};
        });
      }) != 0) {
    tv_close(&six.listener, nullptr);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  int port = tvtest::ListenPort(six.listener.inner);
  tv_ws_t c{};
  ASSERT_EQ(0, tv_ws_init(loop_, &c));
  std::string p = std::to_string(port);
  tv_connect(&c, "::1", p.c_str(), [](tv_stream_t*, int) {});
  ASSERT_TRUE(six.sig.WaitFor([&] { return six.accepted.size() == 1; }));
  EXPECT_EQ("[::1]:" + p, six.seen[0].msgs[0]);
  EXPECT_EQ("/", six.seen[0].msgs[1]);
  struct Done {
    tvtest::Signal sig;
    int n = 0;
  } done;
  auto on_close = [](tv_handle_t* h) {
    Done* d = static_cast<Done*>(h->data);
    d->sig.Notify([d] { ++d->n; });
  };
  c.data = six.accepted[0]->data = six.listener.data = &done;
  tv_close(&c, on_close);
  tv_close(six.accepted[0], on_close);
  tv_close(&six.listener, on_close);
  ASSERT_TRUE(done.sig.WaitFor([&] { return done.n == 3; }));
  free(six.accepted[0]);
}

TEST_F(WsTest, CloseWithoutConnectionComesLater) {
  ASSERT_EQ(0, srv_.Listen(loop_));
  struct P {
    tvtest::Signal sig;
    bool returned = false, inside = false;
    int closes = 0;
  } p;
  tv_ws_t w{};
  ASSERT_EQ(0, tv_ws_init(loop_, &w));
  w.data = &p;
  tvtest::RunOnLoop(loop_, [&] {
    tv_close(&w, [](tv_handle_t* h) {
      P* q = static_cast<P*>(h->data);
      q->sig.Notify([q] {
        q->inside = !q->returned;
        ++q->closes;
      });
    });
    p.sig.Notify([&] { p.returned = true; });
  });
  ASSERT_TRUE(p.sig.WaitFor([&] { return p.closes == 1; }));
  EXPECT_FALSE(p.inside);
}

}  // namespace
