// Streams: refusals delivered through callbacks after the call returned,
// close while a connect is under way, error texts, read buffers.
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

#include "tv/tv_int.h"
#include "tv/ws.h"
#include "tv_testutil.h"

using namespace tvtest;

namespace {

// One write request together with what its callback reported. The request's data pointer leads
// back to the probe, so a probe must stay at its address until the callback has come. A status of
// 1 means no callback yet, since the statuses expected here are zero or negative.
struct WriteProbe {
  tv_write_t req{};
  Signal sig;
  int calls = 0;
  int status = 1;
  bool returned = false;  // the call that caused the callback had returned
  bool early = false;     // the callback came inside the call
  bool wrong_thread = false;
  tv_loop_t* loop = nullptr;
  char data[10] = "123456789";

  // Runs on whatever thread delivers the result and compares that thread with the loop's.
  // Everything is stored inside Notify, so a waiter that sees calls above zero also sees the final
  // status and flags.
  static void Cb(tv_write_t* r, int st) {
    WriteProbe* p = static_cast<WriteProbe*>(r->data);
    bool on = OnThread(p->loop);
    p->sig.Notify([&] {
      if (!p->returned) p->early = true;
      if (!on) p->wrong_thread = true;
      p->status = st;
      ++p->calls;
    });
  }
  explicit WriteProbe(tv_loop_t* l) : loop(l) { req.data = this; }
  bool Wait() { return sig.WaitFor([this] { return calls > 0; }); }
  // Must be called right after tv_write in the same loop task for the early flag to mean anything;
  // called before the write, it switches that check off.
  void Returned() { sig.Notify([this] { returned = true; }); }
};

class StreamTest : public LoopTest {
 protected:
  // Outlives the loop (deleted in TearDown), which may still hold its timer.
  tv_stream_t other_{};
};

// A kind number that has no stream operations.
constexpr int kKindWithoutOps = 7;

struct RefusalCase {
  const char* name;
  int kind;      // stream kind of an unconnected stream, or -1: the connected client
  size_t limit;  // send limit of the connected client
  size_t pending;
  int want;
};

// The limit is compared with the bytes already pending, without the new write. With limit 100 and
// 100 pending, a 9 byte write is admitted although the sum is 109; with 150 pending it gets
// UV_EBUSY.
const RefusalCase kRefusals[] = {
    {"write before connect", TV_TCP, 0, 0, UV_ENOTCONN},
    {"pending above the limit", -1, 100, 150, UV_EBUSY},
    {"pending at the limit is admitted", -1, 100, 100, 0},
    {"kind without writes", kKindWithoutOps, 0, 0, UV_EINVAL},
};

// Runs each case from both threads. tv_write returns 0 even for a refused write, so the refusal
// can be seen only in the callback's status.
TEST_F(StreamTest, WriteRefusalsComeThroughTheCallbackLaterOnTheLoopThread) {
  Conn conn;
  ASSERT_TRUE(conn.Open(loop_));
  for (const RefusalCase& c : kRefusals) {
    for (bool foreign : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (foreign ? " (other thread)" : " (loop thread)"));
      tv_stream_t fresh{};
      tv_stream_t* s = &conn.client;
      if (c.kind >= 0) {
        ASSERT_EQ(0, tv_stream_init(c.kind, loop_, &fresh));
        s = &fresh;
      }
      // The pending count is faked rather than built up with real unsent data, so the comparison
      // with the limit is exact and does not depend on how fast the peer reads.
      RunOnLoop(loop_, [&] {
        tv_set_max_sendbuf(s, c.limit);
        __atomic_store_n(&s->pending, c.pending, __ATOMIC_RELAXED);
      });
      WriteProbe p(loop_);
      if (foreign) {
        // From this thread the loop may deliver the callback before tv_write has returned, which
        // is allowed. Marking the call as returned beforehand leaves only the thread check in
        // force.
        p.Returned();
        ASSERT_EQ(0, tv_write(&p.req, s, p.data, 9, WriteProbe::Cb));
      } else {
        // On the loop thread a deferred callback cannot run until this task ends, so one that
        // finds returned still false was made inside tv_write.
        RunOnLoop(loop_, [&] {
          EXPECT_EQ(0, tv_write(&p.req, s, p.data, 9, WriteProbe::Cb));
          p.Returned();
        });
      }
      ASSERT_TRUE(p.Wait());
      // The probe's lock is held to the end of the round, so the loop task below must not take it,
      // or both threads would wait for each other.
      std::lock_guard<std::mutex> lk(p.sig.mu());
      EXPECT_EQ(c.want, p.status);
      EXPECT_EQ(1, p.calls);
      EXPECT_FALSE(p.early);
      EXPECT_FALSE(p.wrong_thread);
      RunOnLoop(loop_, [&] {
        // A refused write must leave the count alone, and an admitted one must have taken off
        // whatever it added: the case that starts at 100 is at 100 again after its callback.
        EXPECT_EQ(c.pending, __atomic_load_n(&s->pending, __ATOMIC_RELAXED));
        tv_set_max_sendbuf(s, 0);
        __atomic_store_n(&s->pending, 0, __ATOMIC_RELAXED);
      });
      if (s == &fresh) tv_stream_destroy(&fresh);
    }
  }
  conn.CloseAll();
}

// Both refusals are made in one loop task, so the second is issued before the first is delivered.
// A status kept in one shared place would give both requests the same value.
TEST_F(StreamTest, EachRefusedWriteKeepsItsOwnStatus) {
  ASSERT_EQ(0, tv_stream_init(kKindWithoutOps, loop_, &other_));
  tv_stream_t unconnected{};
  ASSERT_EQ(0, tv_tcp_init(loop_, &unconnected));
  WriteProbe a(loop_), b(loop_);
  RunOnLoop(loop_, [&] {
    tv_write(&a.req, &unconnected, a.data, 9, WriteProbe::Cb);
    tv_write(&b.req, &other_, b.data, 9, WriteProbe::Cb);
  });
  ASSERT_TRUE(a.Wait());
  ASSERT_TRUE(b.Wait());
  std::lock_guard<std::mutex> la(a.sig.mu());
  std::lock_guard<std::mutex> lb(b.sig.mu());
  EXPECT_EQ(UV_ENOTCONN, a.status);
  EXPECT_EQ(UV_EINVAL, b.status);
  tv_stream_destroy(&unconnected);
}

// The kind is refused before the address matters, so nothing needs to listen on the port. The
// early flag works as in WriteProbe: the callback must find that the task has already passed
// tv_connect.
TEST_F(StreamTest, ConnectOnAKindWithoutConnectFailsThroughTheCallback) {
  ASSERT_EQ(0, tv_stream_init(kKindWithoutOps, loop_, &other_));
  struct Probe {
    Signal sig;
    int status = 1;
    bool returned = false, early = false;
  } p;
  // The connect callback receives only the stream, so the probe has to be attached before the
  // call.
  other_.data = &p;
  RunOnLoop(loop_, [&] {
    tv_connect(&other_, "127.0.0.1", "9", [](tv_stream_t* s, int st) {
      Probe* q = static_cast<Probe*>(s->data);
      q->sig.Notify([&] {
        q->early = !q->returned;
        q->status = st;
      });
    });
    p.sig.Notify([&] { p.returned = true; });
  });
  ASSERT_TRUE(p.sig.WaitFor([&] { return p.status != 1; }));
  EXPECT_EQ(UV_EINVAL, p.status);
  EXPECT_FALSE(p.early);
}

// Separates two refusals: a kind that lacks the operation gives UV_EINVAL, while a TCP stream that
// merely has no socket yet gives UV_ENOTCONN.
TEST_F(StreamTest, OptionRefusals) {
  tv_stream_t pipe{};
  ASSERT_EQ(0, tv_stream_init(TV_PIPE, loop_, &pipe));
  tv_timer_t timer{};
  ASSERT_EQ(0, tv_timer_init(loop_, &timer));
  tv_stream_t tcp{};
  ASSERT_EQ(0, tv_tcp_init(loop_, &tcp));
  EXPECT_EQ(UV_EINVAL, tv_keepalive(&pipe, 1, 10, 10, 3));
  // A timer passed as a stream shows that the handle's kind is checked at run time, since the cast
  // gets past the compiler.
  EXPECT_EQ(UV_EINVAL, tv_keepalive(reinterpret_cast<tv_stream_t*>(&timer), 1, 10, 10, 3));
  sockaddr_storage ss;
  int len = sizeof ss;
  EXPECT_EQ(UV_ENOTCONN, tv_getpeername(&tcp, reinterpret_cast<sockaddr*>(&ss), &len));
  EXPECT_EQ(UV_ENOTCONN, tv_getsockname(&tcp, reinterpret_cast<sockaddr*>(&ss), &len));
  EXPECT_EQ(UV_EINVAL, tv_getpeername(&pipe, reinterpret_cast<sockaddr*>(&ss), &len));
  tv_stream_destroy(&pipe);
  tv_stream_destroy(&tcp);
}

TEST_F(StreamTest, OptionsActOnTheConnectedSocket) {
  Conn conn;
  ASSERT_TRUE(conn.Open(loop_));
  EXPECT_EQ(0, tv_keepalive(&conn.client, 1, 30, 5, 4));
  int fd = -1;
  ASSERT_EQ(0, tv_fileno(&conn.client, &fd));
  int v = 0;
  socklen_t vl = sizeof v;
  // Reads the idle time back from the kernel, so a return of 0 without the option being set would
  // be noticed.
  ASSERT_EQ(0, getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &v, &vl));
  EXPECT_EQ(30, v);
  sockaddr_in peer{};
  int len = sizeof peer;
  ASSERT_EQ(0, tv_getpeername(&conn.client, reinterpret_cast<sockaddr*>(&peer), &len));
  EXPECT_EQ(ListenPort(&conn.server), ntohs(peer.sin_port));
  conn.CloseAll();
}

// Close while the connect is under way: the connect callback gets -125,
// then the close callback comes.
TEST_F(StreamTest, CloseDuringConnect) {
  Conn conn;
  ASSERT_TRUE(conn.Open(loop_));
  std::string port = std::to_string(ListenPort(&conn.server));
  struct Probe {
    Signal sig;
    std::vector<std::string> events;
  } p;
  tv_stream_t s{};
  s.data = &p;
  // Init, connect and close share one task, so the loop cannot finish the connect in between. The
  // "returned" entry is added last, and its place at the front of the list proves that neither
  // callback ran inside its call.
  RunOnLoop(loop_, [&] {
    ASSERT_EQ(0, tv_tcp_init(loop_, &s));
    tv_connect(&s, "127.0.0.1", port.c_str(), [](tv_stream_t* st, int status) {
      Probe* q = static_cast<Probe*>(st->data);
      q->sig.Notify([&] { q->events.push_back("connect " + std::to_string(status)); });
    });
    tv_close(&s, [](tv_handle_t* h) {
      Probe* q = static_cast<Probe*>(h->data);
      q->sig.Notify([&] { q->events.push_back("close"); });
    });
    p.sig.Notify([&] { p.events.push_back("returned"); });
  });
  // Waiting for all three events also keeps the stack stream alive until its close callback has
  // run.
  ASSERT_TRUE(p.sig.WaitFor([&] { return p.events.size() == 3; }));
  EXPECT_EQ((std::vector<std::string>{"returned", "connect -125", "close"}), p.events);
  conn.CloseAll();
}

// A close issued before a deferred connect callback ran: only the close
// callback comes; a second connect on a connected stream leaves the
// connection as it was.
TEST_F(StreamTest, ConnectOnConnectedStream) {
  Conn conn;
  ASSERT_TRUE(conn.Open(loop_));
  std::string port = std::to_string(ListenPort(&conn.server));
  RunOnLoop(loop_, [&] {
    // Passing the client's own connect callback lets the refusal be counted by conn, as its second
    // connect.
    tv_connect(&conn.client, "127.0.0.1", port.c_str(), conn.client.connect_cb);
  });
  ASSERT_TRUE(conn.sig.WaitFor([&] { return conn.connects == 2; }));
  EXPECT_EQ(UV_EISCONN, conn.connect_status);
  // The refused connect must not have disturbed the open connection, so nine bytes are sent
  // through it.
  WriteProbe w(loop_);
  ASSERT_EQ(0, tv_write(&w.req, &conn.client, w.data, 9, WriteProbe::Cb));
  ASSERT_TRUE(conn.sig.WaitFor([&] { return conn.received == "123456789"; }));
  ASSERT_TRUE(w.Wait());

  // The refusal of this third connect is still waiting when the close is issued in the same task,
  // so the close must cancel it and the count stays at 2.
  RunOnLoop(loop_, [&] {
    tv_connect(&conn.client, "127.0.0.1", port.c_str(), conn.client.connect_cb);
    tv_close(&conn.client, Conn::OnClose);
  });
  ASSERT_TRUE(conn.sig.WaitFor([&] { return conn.closes == 1; }));
  // A control event after the close: the dropped callback stays dropped.
  RunOnLoop(loop_, [] {});
  {
    std::lock_guard<std::mutex> lk(conn.sig.mu());
    EXPECT_EQ(2, conn.connects);
  }
  // The client is closed already, so the other two streams are closed one by one, which brings the
  // count from 1 to 3. The accepted stream is freed only after that.
  tv_close(&conn.server, Conn::OnClose);
  tv_close(conn.accepted, Conn::OnClose);
  ASSERT_TRUE(conn.sig.WaitFor([&] { return conn.closes == 3; }));
  free(conn.accepted);
}

TEST_F(StreamTest, EndOfStreamLeavesNoBufferToTheCallback) {
  Conn conn;
  ASSERT_TRUE(conn.Open(loop_));
  tv_close(&conn.client, Conn::OnClose);
  ASSERT_TRUE(conn.sig.WaitFor([&] { return conn.read_error != 0; }));
  EXPECT_EQ(UV_EOF, conn.read_error);
  tv_close(&conn.server, Conn::OnClose);
  tv_close(conn.accepted, Conn::OnClose);
  ASSERT_TRUE(conn.sig.WaitFor([&] { return conn.closes == 3; }));
  free(conn.accepted);
}

// Needs no loop: the streams are zeroed structs with just the type set, which is enough for
// choosing the text.
TEST(StreamText, ErrorTexts) {
  struct Case {
    int code;
    const char* text;
  };
  const Case ws[] = {{1000, "1000:Normal Close"}, {1009, "1009:Payload Size Too Big"},
                     {1011, "1011:Internal Server Error"}};
  for (const Case& c : ws) EXPECT_STREQ(c.text, tv__ws_close_text(c.code)) << c.code;
  // Codes without a text give a null pointer, which callers must expect; 302 below does the same
  // for HTTP.
  EXPECT_EQ(nullptr, tv__ws_close_text(1005));
  const Case http[] = {{404, "404 Not Found"}, {503, "503 Service UnAvailable"}, {401, "401 Unauthorized"}};
  for (const Case& c : http) EXPECT_STREQ(c.text, tv__http_status_text(c.code)) << c.code;
  EXPECT_EQ(nullptr, tv__http_status_text(302));

  tv_ws_t ws_stream{};
  ws_stream.type = TV_WS;
  // No handshake answer known: any status other than the listed ones.
  EXPECT_STREQ("500 Internal Server Error", tv_strerror(&ws_stream, TV_EWS));
  tv_stream_t tcp{};
  tcp.type = TV_TCP;
  // TV_EWS has a meaning only on WebSocket kinds; on a TCP stream it falls back to the text for an
  // unknown error.
  EXPECT_STREQ(uv_strerror(UV_UNKNOWN), tv_strerror(&tcp, TV_EWS));
  EXPECT_STREQ(uv_strerror(UV_ECONNREFUSED), tv_strerror(&tcp, UV_ECONNREFUSED));

  // The same field is read according to the status passed: as a certificate verification result
  // for TV_EX509, and as a packed OpenSSL error for TV_ESSL.
  tcp.err_detail = 10;
  EXPECT_STREQ(X509_verify_cert_error_string(10), tv_strerror(&tcp, TV_EX509));
  unsigned long e = ERR_PACK(ERR_LIB_SSL, 0, ERR_R_MALLOC_FAILURE);
  tcp.err_detail = e;
  char want[256];
  // The expected text comes from OpenSSL itself, so the check does not depend on the wording of
  // the installed library.
  ERR_error_string_n(e, want, sizeof want);
  EXPECT_STREQ(want, tv_strerror(&tcp, TV_ESSL));
}

}  // namespace
