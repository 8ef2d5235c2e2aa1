// WebSocket interop with an independent strict implementation (Debian's
// python3-websockets, run with the system Python): echo of the sizes
// around the length forms and 1 MiB, pings both ways, close 1000 from
// each side, refused handshakes, and our 1009 close on an over-cap frame.
#include <cstdio>
#include <string>
#include <vector>

#include "tv/ws_testutil.h"

namespace {

using tvtest::LoopTest;
using wstest::Client;
using wstest::Server;

// The peer's output lines, read to its end.
struct Peer {
  FILE* f = nullptr;
  explicit Peer(const std::string& args) {
    std::string cmd = std::string(KES_SYSTEM_PYTHON) + " " + KES_WS_PEER + " " + args + " 2>&1";
    f = popen(cmd.c_str(), "r");
  }
  ~Peer() {
    if (f) pclose(f);
  }
  bool Line(std::string* out) {
    char buf[512];
    if (!f || !fgets(buf, sizeof buf, f)) return false;
    *out = buf;
    if (!out->empty() && out->back() == '\n') out->pop_back();
    return true;
  }
  std::vector<std::string> Rest() {
    std::vector<std::string> lines;
    std::string l;
    while (Line(&l)) lines.push_back(l);
    return lines;
  }
};

using WsInteropTest = LoopTest;

TEST_F(WsInteropTest, IndependentClientAgainstOurServer) {
  Server srv;
  srv.status_for = [](const std::string& path) {
    return path.size() == 5 && path.compare(0, 2, "/s") == 0 ? std::stoi(path.substr(2)) : 101;
  };
  srv.on_accept = [](tv_ws_t* w) {
    std::string path = w->handshake.request.url.fields[WS_URL_PATH].data;
    if (path == "/small") w->frame.max_payload = 1000;
    if (path == "/echo") {
      EXPECT_EQ(0, tv_ws_keepalive(w, 1, 1, 3));
    }
  };
  ASSERT_EQ(0, srv.Listen(loop_));
  std::vector<std::string> lines = Peer("client " + std::to_string(srv.Port())).Rest();
  const std::vector<std::string> want = {
      "echo 125 ok", "echo 126 ok", "echo 65535 ok", "echo 65536 ok", "echo 1048576 ok", "pong ok",
      "after pings ok", "closed 1000", "status 401", "status 403", "status 404", "status 503",
      "big closed 1009",
  };
  EXPECT_EQ(want, lines);
  // Every stream the owner saw ended with its close.
  size_t n;
  {
    std::lock_guard<std::mutex> lk(srv.sig.mu());
    n = srv.accepted.size();
  }
  EXPECT_EQ(6u, n);
  ASSERT_TRUE(srv.sig.WaitFor([&] { return srv.closes == static_cast<int>(n); }));
  // The echo stream read the peer's close frame; the small one failed with 1009.
  EXPECT_EQ(UV_ECONNRESET, srv.seen[0].errors.at(0));
  EXPECT_EQ("1009:Payload Size Too Big", srv.seen[5].error_texts.at(0));
  tv_close(&srv.listener, Server::OnClose);
  ASSERT_TRUE(srv.sig.WaitFor([&] { return srv.closes == static_cast<int>(n) + 1; }));
  for (tv_ws_t* w : srv.accepted) free(w);
}

TEST_F(WsInteropTest, OurClientAgainstIndependentServer) {
  Peer peer("server");
  std::string first;
  ASSERT_TRUE(peer.Line(&first));
  ASSERT_EQ(0u, first.find("port ")) << first;
  int port = std::stoi(first.substr(5));

  // A refused handshake: the answer's status (the server ends after
  // the two connections below).
  Client e;
  e.Init(loop_);
  EXPECT_EQ(TV_EWS, e.Connect(port, "/nf"));
  EXPECT_EQ("404 Not Found", e.seen.connect_text);
  e.Close();
  Client c;
  c.Init(loop_);
  ASSERT_EQ(0, c.Connect(port, "/"));
  ASSERT_EQ(0, tv_ws_keepalive(&c.ws, 1, 1, 3));
  size_t got = 0;
  for (size_t n : {125u, 126u, 65535u, 65536u, 1u << 20}) {
    std::string msg(n, static_cast<char>('A' + n % 26));
    ASSERT_EQ(0, c.Send(msg));
    ASSERT_TRUE(c.sig.WaitFor([&] { return c.seen.msgs.size() > got || !c.seen.errors.empty(); })) << n;
    ASSERT_TRUE(c.seen.errors.empty()) << n;
    EXPECT_EQ(msg, c.seen.msgs[got++]) << n;
  }
  // The server pings us and hears our pong; our pings get its pongs.
  ASSERT_EQ(0, c.Send("ping-me"));
  ASSERT_EQ(0, c.Send("wait-pings"));
  ASSERT_TRUE(c.sig.WaitFor([&] { return c.seen.msgs.size() >= got + 2 || !c.seen.errors.empty(); }));
  ASSERT_TRUE(c.seen.errors.empty());
  EXPECT_EQ("pinged", c.seen.msgs[got]);
  EXPECT_EQ("waited", c.seen.msgs[got + 1]);
  // The server closes with 1000: our read callback gets -104.
  ASSERT_EQ(0, c.Send("close-me"));
  ASSERT_TRUE(c.sig.WaitFor([&] { return !c.seen.errors.empty(); }));
  EXPECT_EQ(UV_ECONNRESET, c.seen.errors[0]);
  c.Close();
  // We close: the server reads our 1000.
  Client d;
  d.Init(loop_);
  ASSERT_EQ(0, d.Connect(port, "/"));
  d.Close();
  EXPECT_EQ((std::vector<std::string>{"server-closed 1000", "server-closed 1000"}), peer.Rest());
}

}  // namespace
