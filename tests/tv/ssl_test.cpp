// TLS and secure WebSocket streams against our own peers and an
// independent one (Python's ssl module, run with the system Python), with
// certificates made at test time: verification outcomes, host checks,
// records per write, 1 MiB echo in TLS 1.2 and 1.3, close notification
// order, a dropped peer, plain text at a TLS listener, and the secure
// WebSocket handshake, refusal and close order.
#include <openssl/err.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testutil.h"
#include "tv/ssl.h"
#include "tv/ws_testutil.h"

namespace {

using tvtest::LoopTest;
using tvtest::Signal;

// Certificates of one test process: a CA and a server certificate it
// signed for the name "localhost" only.
struct Certs {
  testutil::TempDir dir;
  bool ok = false;
  std::string ca, cert, key;
  Certs() {
    ca = dir.sub("/ca.pem");
    cert = dir.sub("/srv.pem");
    key = dir.sub("/srv.key");
    const std::string d = dir.path();
    FILE* ext = fopen((d + "/ext.cnf").c_str(), "w");
    if (!ext) return;
    fputs("subjectAltName=DNS:localhost\n", ext);
    fclose(ext);
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string cmds[] = {
        "openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + ca + " -days 2 -subj /CN=TestCA",
        "openssl req" + ec + " -keyout " + key + " -out " + d + "/srv.csr -subj /CN=localhost",
        "openssl x509 -req -in " + d + "/srv.csr -CA " + ca + " -CAkey " + d + "/ca.key -CAcreateserial -out " +
            cert + " -days 2 -extfile " + d + "/ext.cnf",
    };
    for (const std::string& c : cmds)
      if (system((c + " >/dev/null 2>&1").c_str()) != 0) return;
    ok = true;
  }
};

Certs& TheCerts() {
  static Certs c;
  return c;
}

using CtxPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

CtxPtr ServerCtx() {
  tv_ssl_library_init();
  CtxPtr c(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  SSL_CTX_use_certificate_file(c.get(), TheCerts().cert.c_str(), SSL_FILETYPE_PEM);
  SSL_CTX_use_PrivateKey_file(c.get(), TheCerts().key.c_str(), SSL_FILETYPE_PEM);
  return c;
}

// verify: check the peer against the CA (none: no verification).
CtxPtr ClientCtx(bool verify, bool with_ca = true) {
  tv_ssl_library_init();
  CtxPtr c(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (verify) {
    SSL_CTX_set_verify(c.get(), SSL_VERIFY_PEER, nullptr);
    if (with_ca) SSL_CTX_load_verify_locations(c.get(), TheCerts().ca.c_str(), nullptr);
  }
  return c;
}

// The independent peer's output lines.
struct Peer {
  FILE* f = nullptr;
  explicit Peer(const std::string& args) {
    std::string cmd = std::string(KES_SYSTEM_PYTHON) + " " + KES_TLS_PEER + " " + args + " 2>&1";
    f = popen(cmd.c_str(), "r");
  }
  ~Peer() {
    if (f) pclose(f);
  }
  std::string Line() {
    char buf[512];
    if (!f || !fgets(buf, sizeof buf, f)) return "";
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  int Port() {
    std::string l = Line();
    return l.rfind("port ", 0) == 0 ? std::stoi(l.substr(5)) : -1;
  }
  std::vector<std::string> Rest() {
    std::vector<std::string> out;
    for (std::string l = Line(); !l.empty(); l = Line()) out.push_back(l);
    return out;
  }
};

// A TLS stream (client or accepted) that records what it sees.
struct Tls {
  tv_ssl_t s{};
  Signal sig;
  int connect_status = 1;
  std::string connect_text;
  std::string received;
  std::vector<int> errors;
  int writes = 0;
  int write_status = 1;
  int closes = 0;
  int verify = 1;
  std::string verify_text;
  bool had_cert = false;
  bool had_cipher = false;

  static Tls* Of(tv_handle_t* h) { return static_cast<Tls*>(h->data); }

  void Init(tv_loop_t* loop, SSL_CTX* ctx) {
    ASSERT_EQ(0, tv_ssl_init(loop, &s, ctx));
    s.data = this;
  }
  static void ReadCb(tv_stream_t* st, ssize_t n, const tv_buf_t* b) {
    Tls* t = Of(st);
    t->sig.Notify([&] {
      if (n > 0)
        t->received.append(b->base, static_cast<size_t>(n));
      else
        t->errors.push_back(static_cast<int>(n));
    });
    if (n > 0) free(b->base);
  }
  // The queries run on the loop thread, inside the callback.
  void Query() {
    int v = tv_ssl_get_verify_result(&s);
    std::string text = v ? tv_strerror(&s, v) : "";
    X509* cert = tv_ssl_get_peer_certificate(&s);
    bool cipher = tv_ssl_get_current_cipher(&s) != nullptr;
    if (cert) X509_free(cert);
    sig.Notify([&] {
      verify = v;
      verify_text = text;
      had_cert = cert != nullptr;
      had_cipher = cipher;
    });
  }
  int Connect(const char* host, int port) {
    std::string p = std::to_string(port);
    tv_connect(&s, host, p.c_str(), [](tv_stream_t* st, int status) {
      Tls* t = Of(st);
      std::string text = status ? tv_strerror(st, status) : "";
      if (status == 0) {
        tv_read_start(st, ReadCb);
        t->Query();
      }
      t->sig.Notify([&] {
        t->connect_status = status;
        t->connect_text = text;
      });
    });
    sig.WaitFor([this] { return connect_status != 1; });
    std::lock_guard<std::mutex> lk(sig.mu());
    return connect_status;
  }
  // One write from the test thread; waits for its callback.
  int Write(std::string* data) {
    tv_write_t w{};
    w.data = this;
    tv_write(&w, &s, data->data(), data->size(), [](tv_write_t* r, int st) {
      Tls* t = static_cast<Tls*>(r->data);
      t->sig.Notify([&] {
        ++t->writes;
        t->write_status = st;
      });
    });
    sig.WaitFor([this] { return write_status != 1; });
    std::lock_guard<std::mutex> lk(sig.mu());
    return write_status;
  }
  bool WaitReceived(size_t n) {
    return sig.WaitFor([&] { return received.size() >= n; });
  }
  bool WaitError() {
    return sig.WaitFor([&] { return !errors.empty(); });
  }
  void Close() {
    tv_close(&s, [](tv_handle_t* h) { Of(h)->sig.Notify([h] { ++Of(h)->closes; }); });
    EXPECT_TRUE(sig.WaitFor([this] { return closes == 1; }));
  }
};

// Our TLS listener: echoes on every accepted stream, records the
// connection callback statuses and the detail text of failures.
struct Listener {
  tv_ssl_t l{};
  Signal sig;
  std::vector<tv_stream_t*> accepted;
  std::vector<int> statuses;
  std::vector<std::string> texts;
  int closes = 0;

  int Listen(tv_loop_t* loop, SSL_CTX* ctx) {
    tv_ssl_init(loop, &l, ctx);
    l.data = this;
    return tv_listen(&l, "127.0.0.1", "0", 16, [](tv_stream_t* ls, tv_stream_t* c, int st) {
      Listener* k = static_cast<Listener*>(ls->data);
      std::string text = st ? tv_strerror(ls, st) : "";
      if (c) {
        c->data = k;
        tvtest::Echo(c);
      }
      k->sig.Notify([&] {
        if (c) k->accepted.push_back(c);
        k->statuses.push_back(st);
        k->texts.push_back(text);
      });
    });
  }
  int Port() { return tvtest::ListenPort(l.inner); }
  void Close() {
    std::vector<tv_stream_t*> all = {&l};
    {
      std::lock_guard<std::mutex> lk(sig.mu());
      all.insert(all.end(), accepted.begin(), accepted.end());
    }
    for (tv_stream_t* s : all) {
      s->data = this;
      tv_close(s, [](tv_handle_t* h) {
        Listener* k = static_cast<Listener*>(h->data);
        k->sig.Notify([k] { ++k->closes; });
      });
    }
    EXPECT_TRUE(sig.WaitFor([&] { return closes == static_cast<int>(all.size()); }));
    for (tv_stream_t* s : accepted) free(s);
  }
};

class TlsStreamTest : public LoopTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TheCerts().ok) << "certificates could not be made";
    LoopTest::SetUp();
  }
};

TEST_F(TlsStreamTest, VerificationOutcomesAndHostCheck) {
  CtxPtr sctx = ServerCtx();
  Listener srv;
  ASSERT_EQ(0, srv.Listen(loop_, sctx.get()));
  const int port = srv.Port();

  // A context that does not enforce verification connects; the outcome
  // is there to read afterwards.
  CtxPtr loose = ClientCtx(false);
  Tls a;
  a.Init(loop_, loose.get());
  EXPECT_EQ(nullptr, tv_ssl_get_peer_certificate(&a.s));  // not connected yet
  EXPECT_EQ(UV_ENOTCONN, tv_ssl_get_verify_result(&a.s));
  ASSERT_EQ(0, a.Connect("127.0.0.1", port));
  {
    std::lock_guard<std::mutex> lk(a.sig.mu());
    EXPECT_EQ(TV_EX509, a.verify);
    EXPECT_EQ("unable to get local issuer certificate", a.verify_text);
    EXPECT_TRUE(a.had_cert);
    EXPECT_TRUE(a.had_cipher);
  }
  std::string hello = "hello";
  EXPECT_EQ(0, a.Write(&hello));
  EXPECT_TRUE(a.WaitReceived(5));

  // Verifying with the CA by the certificate's name: verified.
  CtxPtr strict = ClientCtx(true);
  Tls b;
  b.Init(loop_, strict.get());
  ASSERT_EQ(0, b.Connect("localhost", port));
  {
    std::lock_guard<std::mutex> lk(b.sig.mu());
    EXPECT_EQ(0, b.verify);
  }

  // The same context by an address the certificate does not name: the
  // host check fails the handshake at both ends.
  Tls c;
  c.Init(loop_, strict.get());
  EXPECT_EQ(TV_ESSL, c.Connect("127.0.0.1", port));
  {
    std::lock_guard<std::mutex> lk(c.sig.mu());
    EXPECT_NE(std::string::npos, c.connect_text.find("certificate verify failed")) << c.connect_text;
  }
  EXPECT_TRUE(srv.sig.WaitFor([&] { return srv.statuses.size() == 3; }));
  {
    std::lock_guard<std::mutex> lk(srv.sig.mu());
    EXPECT_EQ(2u, srv.accepted.size());
    EXPECT_EQ(TV_ESSL, srv.statuses.back());
    EXPECT_NE(std::string::npos, srv.texts.back().find("alert")) << srv.texts.back();
  }
  a.Close();
  b.Close();
  c.Close();
  srv.Close();
}

struct EchoCase {
  const char* version;
  size_t size;
  int records;  // application data records the peer received
};

// One write: one write callback; each record carries at most 16,384
// bytes (TLS 1.3 adds the client's encrypted Finished record).  Then
// our close sends the close notification before the TCP end.
TEST_F(TlsStreamTest, EchoWithIndependentPeerAndCloseOrder) {
  const EchoCase cases[] = {{"1.2", 40000, 3}, {"1.2", 1 << 20, 64}, {"1.3", 1 << 20, 65}};
  CtxPtr ctx = ClientCtx(false);
  for (const EchoCase& k : cases) {
    SCOPED_TRACE(std::string(k.version) + " " + std::to_string(k.size));
    Peer peer("server " + TheCerts().cert + " " + TheCerts().key + " " + k.version + " " + std::to_string(k.size));
    int port = peer.Port();
    ASSERT_GT(port, 0);
    Tls t;
    t.Init(loop_, ctx.get());
    ASSERT_EQ(0, t.Connect("127.0.0.1", port));
    std::string data(k.size, 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    EXPECT_EQ(0, t.Write(&data));
    ASSERT_TRUE(t.WaitReceived(k.size));
    {
      std::lock_guard<std::mutex> lk(t.sig.mu());
      EXPECT_EQ(1, t.writes);
      EXPECT_TRUE(t.received == data);
    }
    t.Close();
    std::vector<std::string> want = {"records " + std::to_string(k.records), "close_notify", "fin"};
    EXPECT_EQ(want, peer.Rest());
  }
}

// The peer ends first: with its close notification our read callback
// gets -4095 and our close answers with ours; without one, the same
// -4095 and a close without a shutdown attempt.
TEST_F(TlsStreamTest, PeerEndsWithAndWithoutNotification) {
  CtxPtr ctx = ClientCtx(false);
  struct Case {
    const char* mode;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"notify", {"records 1", "close_notify", "fin"}},
      {"drop", {"records 1", "dropped"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    Peer peer("server " + TheCerts().cert + " " + TheCerts().key + " 1.2 4 " + k.mode);
    int port = peer.Port();
    ASSERT_GT(port, 0);
    Tls t;
    t.Init(loop_, ctx.get());
    ASSERT_EQ(0, t.Connect("127.0.0.1", port));
    std::string data = "ping";
    EXPECT_EQ(0, t.Write(&data));
    ASSERT_TRUE(t.WaitError());
    {
      std::lock_guard<std::mutex> lk(t.sig.mu());
      EXPECT_EQ("ping", t.received);
      EXPECT_EQ(std::vector<int>{UV_EOF}, t.errors);
      EXPECT_EQ(std::string(k.mode) == "drop", t.s.peer_gone != 0);
    }
    t.Close();
    EXPECT_EQ(k.lines, peer.Rest());
  }
}

// Plain text at a TLS listener: no stream, the listener hears -5001 with
// OpenSSL's reason, and the connection is closed.
TEST_F(TlsStreamTest, PlainTextAtListenerIsRefused) {
  CtxPtr sctx = ServerCtx();
  Listener srv;
  ASSERT_EQ(0, srv.Listen(loop_, sctx.get()));
  Peer peer("garbage " + std::to_string(srv.Port()));
  EXPECT_EQ(std::vector<std::string>{"closed"}, peer.Rest());
  ASSERT_TRUE(srv.sig.WaitFor([&] { return !srv.statuses.empty(); }));
  {
    std::lock_guard<std::mutex> lk(srv.sig.mu());
    EXPECT_TRUE(srv.accepted.empty());
    EXPECT_EQ(std::vector<int>{TV_ESSL}, srv.statuses);
    EXPECT_NE(std::string::npos, srv.texts[0].find("http request")) << srv.texts[0];
  }
  srv.Close();
}

// A close on the loop thread right after its write, while that write and
// another thread's wait in the queue: both reach the peer, then the end.
TEST_F(TlsStreamTest, WritesQueuedBeforeACloseGoOutFirst) {
  CtxPtr sctx = ServerCtx();
  Listener srv;
  ASSERT_EQ(0, srv.Listen(loop_, sctx.get()));
  CtxPtr cctx = ClientCtx(false);
  Tls c;
  c.Init(loop_, cctx.get());
  ASSERT_EQ(0, c.Connect("127.0.0.1", srv.Port()));
  ASSERT_TRUE(srv.sig.WaitFor([&] { return srv.accepted.size() == 1; }));
  tv_stream_t* a = nullptr;
  {
    std::lock_guard<std::mutex> lk(srv.sig.mu());
    a = srv.accepted[0];
    srv.accepted.clear();  // closed and freed here
  }
  struct Probe {
    Signal sig;
    std::vector<int> statuses;
    int closes = 0;
  } p;
  a->data = &p;
  tv_write_t first{}, last{};
  first.data = last.data = &p;
  char x[] = "queued", y[] = "last";
  auto done = [](tv_write_t* req, int st) {
    Probe* q = static_cast<Probe*>(req->data);
    q->sig.Notify([&] { q->statuses.push_back(st); });
  };
  tvtest::RunOnLoop(loop_, [&] {
    std::thread([&] { EXPECT_EQ(0, tv_write(&first, a, x, 6, done)); }).join();
    EXPECT_EQ(0, tv_write(&last, a, y, 4, done));
    tv_close(a, [](tv_handle_t* h) {
      Probe* q = static_cast<Probe*>(h->data);
      q->sig.Notify([q] { ++q->closes; });
    });
  });
  ASSERT_TRUE(p.sig.WaitFor([&] { return p.statuses.size() == 2 && p.closes == 1; }));
  EXPECT_EQ((std::vector<int>{0, 0}), p.statuses);
  ASSERT_TRUE(c.WaitError());
  {
    // The loop thread may still add an error of the close: read under the lock.
    std::lock_guard<std::mutex> lk(c.sig.mu());
    EXPECT_EQ("queuedlast", c.received);
    EXPECT_EQ(UV_EOF, c.errors[0]);
  }
  free(a);
  c.Close();
  srv.Close();
}

// Close while a layered stream's connect is under way, in its TCP connect
// and in its TLS or upgrade handshake (the peer accepts and never
// answers): the connect callback hears -125, then the close callback
// comes, as for a TCP stream.
TEST_F(TlsStreamTest, CloseDuringALayeredConnect) {
  CtxPtr ctx = ClientCtx(false);
  struct Kind {
    const char* name;
    int type;
  } const kinds[] = {{"tls", TV_SSL}, {"ws", TV_WS}, {"wss", TV_WSS}};
  struct Probe {
    Signal sig;
    std::vector<std::string> events;
  };
  auto on_connect = [](tv_stream_t* st, int status) {
    Probe* q = static_cast<Probe*>(st->data);
    q->sig.Notify([&] { q->events.push_back("connect " + std::to_string(status)); });
  };
  auto on_close = [](tv_handle_t* h) {
    Probe* q = static_cast<Probe*>(h->data);
    q->sig.Notify([&] { q->events.push_back("close"); });
  };
  for (const Kind& k : kinds) {
    for (bool in_handshake : {false, true}) {
      const std::string name = std::string(k.name) + (in_handshake ? " handshake" : " tcp connect");
      int port = 0;
      int lfd = tvtest::PlainListener(&port);
      ASSERT_GE(lfd, 0);
      const std::string service = std::to_string(port);
      Probe p;
      tv_stream_t* s = static_cast<tv_stream_t*>(calloc(1, std::max(sizeof(tv_ssl_t), sizeof(tv_ws_t))));
      if (k.type == TV_SSL)
        ASSERT_EQ(0, tv_ssl_init(loop_, s, ctx.get()));
      else if (k.type == TV_WSS)
        ASSERT_EQ(0, tv_wss_init(loop_, static_cast<tv_ws_t*>(s), ctx.get()));
      else
        ASSERT_EQ(0, tv_ws_init(loop_, static_cast<tv_ws_t*>(s)));
      s->data = &p;
      int fd = -1;
      if (in_handshake) {
        ASSERT_EQ(0, tv_connect(s, "127.0.0.1", service.c_str(), on_connect));
        // The first bytes of the handshake (ClientHello or the upgrade
        // request) show that the TCP connect is over.
        fd = accept(lfd, nullptr, nullptr);
        ASSERT_GE(fd, 0) << name;
        timeval tv{60, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char b;
        ASSERT_EQ(1, recv(fd, &b, 1, 0)) << name;
        ASSERT_EQ(0, tv_close(s, on_close));
      } else {
        tvtest::RunOnLoop(loop_, [&] {
          tv_connect(s, "127.0.0.1", service.c_str(), on_connect);
          tv_close(s, on_close);
        });
      }
      ASSERT_TRUE(p.sig.WaitFor([&] { return !p.events.empty() && p.events.back() == "close"; })) << name;
      EXPECT_EQ((std::vector<std::string>{"connect -125", "close"}), p.events) << name;
      free(s);
      if (fd >= 0) close(fd);
      close(lfd);
    }
  }
}

TEST_F(TlsStreamTest, InitRefusesMissingContext) {
  tv_ssl_t s{};
  EXPECT_EQ(UV_EINVAL, tv_ssl_init(loop_, &s, nullptr));
  EXPECT_EQ(nullptr, tv_ssl_get_current_cipher(&s));
}

// ---- secure WebSocket streams ----

using SecureWsTest = TlsStreamTest;

TEST_F(SecureWsTest, RefusedUpgradeAndFailedTlsHandshake) {
  CtxPtr sctx = ServerCtx();
  wstest::Server srv;
  srv.tls = sctx.get();
  srv.status_for = [](const std::string&) { return 403; };
  ASSERT_EQ(0, srv.Listen(loop_));

  // TLS stands, the upgrade is answered 403.
  CtxPtr loose = ClientCtx(false);
  wstest::Client a;
  a.Init(loop_, loose.get());
  EXPECT_EQ(TV_EWS, a.Connect(srv.Port()));
  {
    std::lock_guard<std::mutex> lk(a.sig.mu());
    EXPECT_EQ("403 Forbidden", a.seen.connect_text);
  }

  // The TLS handshake fails (no CA to verify with): -5001, and the
  // listener's owner never sees a request.
  CtxPtr strict = ClientCtx(true, false);
  wstest::Client b;
  b.Init(loop_, strict.get());
  EXPECT_EQ(TV_ESSL, b.Connect(srv.Port()));
  {
    std::lock_guard<std::mutex> lk(b.sig.mu());
    EXPECT_NE(std::string::npos, b.seen.connect_text.find("certificate verify failed")) << b.seen.connect_text;
  }
  {
    std::lock_guard<std::mutex> lk(srv.sig.mu());
    EXPECT_EQ(1u, srv.accepted.size());
  }
  a.Close();
  b.Close();
  // The refused stream's owner closed it on its -5002.
  tv_close(&srv.listener, wstest::Server::OnClose);
  ASSERT_TRUE(srv.sig.WaitFor([&] { return srv.closes == 2; }));
  for (tv_ws_t* w : srv.accepted) free(w);
}

// The secure client's Origin is https; its close sends the 1000 close
// frame inside TLS, then the close notification, then the TCP end.
TEST_F(SecureWsTest, OriginAndCloseOrderAtIndependentPeer) {
  Peer peer("wsserver " + TheCerts().cert + " " + TheCerts().key);
  int port = peer.Port();
  ASSERT_GT(port, 0);
  CtxPtr ctx = ClientCtx(false);
  wstest::Client c;
  c.Init(loop_, ctx.get());
  EXPECT_EQ(0, c.Connect(port)) << c.seen.connect_text;
  c.Close();
  const std::vector<std::string> want = {"origin https://127.0.0.1:" + std::to_string(port), "close frame 1000",
                                         "close_notify", "fin"};
  EXPECT_EQ(want, peer.Rest());
}

// Messages both ways; the socket queries reach the TCP stream inside
// the TLS stream.
TEST_F(SecureWsTest, EchoAndAddressesBetweenOurStreams) {
  CtxPtr sctx = ServerCtx();
  wstest::Server srv;
  srv.tls = sctx.get();
  ASSERT_EQ(0, srv.Listen(loop_));
  CtxPtr ctx = ClientCtx(false);
  wstest::Client c;
  c.Init(loop_, ctx.get());
  ASSERT_EQ(0, c.Connect(srv.Port()));
  std::string msg(70000, 'x');
  msg[69999] = 'y';
  EXPECT_EQ(0, c.Send(msg));
  ASSERT_TRUE(c.sig.WaitFor([&] { return !c.seen.msgs.empty(); }));
  {
    std::lock_guard<std::mutex> lk(c.sig.mu());
    EXPECT_TRUE(c.seen.msgs[0] == msg);
  }
  sockaddr_storage ss{};
  int len = sizeof ss;
  ASSERT_EQ(0, tv_getpeername(&c.ws, reinterpret_cast<sockaddr*>(&ss), &len));
  EXPECT_EQ(srv.Port(), ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port));
  int fd = -1;
  EXPECT_EQ(0, tv_fileno(&c.ws, &fd));
  EXPECT_GE(fd, 0);
  c.Close();
  // The accepted stream reads our close frame and its owner closes it.
  ASSERT_TRUE(srv.sig.WaitFor([&] { return srv.closes == 1; }));
  tv_close(&srv.listener, wstest::Server::OnClose);
  ASSERT_TRUE(srv.sig.WaitFor([&] { return srv.closes == 2; }));
  for (tv_ws_t* w : srv.accepted) free(w);
}

}  // namespace
