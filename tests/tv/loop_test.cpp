// Loops and the cross-thread request queue.
#include <atomic>
#include <cstring>

#include "tv/tv_int.h"
#include "tv_testutil.h"

using namespace tvtest;

namespace {

class LoopQueueTest : public LoopTest {};

// A listen from another thread returns the listen's own result; repeated
// often enough to meet the loop running the request before the caller
// waits.
TEST_F(LoopQueueTest, ForeignListenReturnsTheListenResult) {
  int port = 0;
  int busy = PlainListener(&port);
  ASSERT_GE(busy, 0);
  std::string service = std::to_string(port);
  struct Probe {
    Signal sig;
    int closes = 0;
  } p;
  for (int i = 0; i < 1000; ++i) {
    tv_stream_t s{};
    s.data = &p;
    ASSERT_EQ(0, tv_tcp_init(loop_, &s));
    ASSERT_EQ(UV_EADDRINUSE, tv_listen(&s, "127.0.0.1", service.c_str(), 8, nullptr)) << "iteration " << i;
    EXPECT_EQ(0, s.listening);
    ASSERT_EQ(0, tv_close(&s, [](tv_handle_t* h) {
      Probe* q = static_cast<Probe*>(h->data);
      q->sig.Notify([q] { ++q->closes; });
    }));
    ASSERT_TRUE(p.sig.WaitFor([&] { return p.closes == i + 1; }));
  }
  close(busy);

  tv_stream_t s{};
  s.data = &p;
  ASSERT_EQ(0, tv_tcp_init(loop_, &s));
  EXPECT_EQ(0, tv_listen(&s, "127.0.0.1", "0", 8, nullptr));
  EXPECT_EQ(UV_EISCONN, tv_listen(&s, "127.0.0.1", "0", 8, nullptr));
  EXPECT_EQ(UV_EINVAL, tv_listen(&s, nullptr, nullptr, 8, nullptr));
  tv_close(&s, [](tv_handle_t* h) {
    Probe* q = static_cast<Probe*>(h->data);
    q->sig.Notify([q] { ++q->closes; });
  });
  ASSERT_TRUE(p.sig.WaitFor([&] { return p.closes == 1001; }));
}

// Requests another thread queues after a stream's close began: the write
// is called back with -125 exactly once, the read start and the connect
// are dropped without a callback.
TEST_F(LoopQueueTest, RequestsQueuedDuringCloseAreErased) {
  Conn conn;
  ASSERT_TRUE(conn.Open(loop_));
  struct Probe {
    Signal sig;
    int write_calls = 0, write_status = 1, read_calls = 0, connect_calls = 0;
    bool go = false, pushed = false;
    tv_write_t req{};
    char data[4] = "abc";
    uv_check_t check;
    tv_stream_t* client = nullptr;
  } p;
  p.client = &conn.client;
  p.req.data = &p;
  // The other thread queues its requests when told and says when done.
  std::thread other([&] {
    ASSERT_TRUE(p.sig.WaitFor([&] { return p.go; }));
    tv_write(&p.req, p.client, p.data, 3, [](tv_write_t* r, int st) {
      Probe* q = static_cast<Probe*>(r->data);
      q->sig.Notify([&] {
        ++q->write_calls;
        q->write_status = st;
      });
    });
    tv_read_start(p.client, [](tv_stream_t* s, ssize_t n, const tv_buf_t* b) {
      Conn* k = Conn::Of(s);
      k->sig.Notify([&] { k->read_error = -999; });
      if (n > 0) free(b->base);
    });
    tv_connect(p.client, "127.0.0.1", "9", [](tv_stream_t* s, int) {
      Conn::Of(s)->sig.Notify([s] { ++Conn::Of(s)->connects; });
    });
    p.sig.Notify([&] { p.pushed = true; });
  });
  RunOnLoop(loop_, [&] {
    tv_close(&conn.client, Conn::OnClose);
    // The check phase comes after this iteration's poll and before its
    // close callbacks: the requests land in the queue while the close is
    // under way.
    p.check.data = &p;
    uv_check_init(&loop_->loop, &p.check);
    uv_check_start(&p.check, [](uv_check_t* c) {
      Probe* q = static_cast<Probe*>(c->data);
      uv_check_stop(c);
      q->sig.Notify([q] { q->go = true; });
      q->sig.WaitFor([q] { return q->pushed; });
      uv_close(reinterpret_cast<uv_handle_t*>(c), nullptr);
    });
  });
  other.join();
  ASSERT_TRUE(conn.sig.WaitFor([&] { return conn.closes == 1; }));
  ASSERT_TRUE(p.sig.WaitFor([&] { return p.write_calls > 0; }));
  RunOnLoop(loop_, [] {});  // a control event after the close
  {
    std::lock_guard<std::mutex> lk(p.sig.mu());
    EXPECT_EQ(1, p.write_calls);
    EXPECT_EQ(UV_ECANCELED, p.write_status);
  }
  {
    std::lock_guard<std::mutex> lk(conn.sig.mu());
    EXPECT_EQ(1, conn.connects);
    EXPECT_NE(-999, conn.read_error);
  }
  tv_close(&conn.server, Conn::OnClose);
  tv_close(conn.accepted, Conn::OnClose);
  ASSERT_TRUE(conn.sig.WaitFor([&] { return conn.closes == 3; }));
  free(conn.accepted);
}

// Deleting a loop with streams and timers still open returns once the
// thread has ended; their close callbacks never come.
TEST(LoopLife, DeleteWithOpenHandles) {
  tv_loop_t* loop = tv_loop_new();
  ASSERT_NE(nullptr, loop);
  Conn conn;
  ASSERT_TRUE(conn.Open(loop));
  tv_timer_t timer{};
  ASSERT_EQ(0, tv_timer_init(loop, &timer));
  ASSERT_EQ(0, tv_timer_start(&timer, [](tv_timer_t*) {}, 100000, 0));
  // A connect still under way and a listener too.
  tv_stream_t pending{};
  pending.data = &conn;
  ASSERT_EQ(0, tv_tcp_init(loop, &pending));
  ASSERT_EQ(0, tv_connect(&pending, "127.0.0.1", std::to_string(RefusingPort()).c_str(),
                          [](tv_stream_t*, int) {}));
  EXPECT_EQ(0, tv_loop_delete(loop));
  EXPECT_EQ(0, conn.closes);
  free(conn.accepted);
}

TEST(LoopLife, CloseOnTheLoopThreadIsRefused) {
  tv_loop_t* loop = tv_loop_new();
  ASSERT_NE(nullptr, loop);
  int r = 1;
  RunOnLoop(loop, [&] { r = tv_loop_close(loop); });
  EXPECT_EQ(-EDEADLK, r);
  EXPECT_EQ(0, tv_loop_delete(loop));
}

// An end asked for inside a loop callback takes effect once the callback
// has returned; another thread then frees the loop.  A free that must not
// wait refuses a loop not asked to end, and one whose thread still runs.
TEST(LoopLife, EndAskedOnTheLoopThreadIsFreedFromAnother) {
  tv_loop_t* loop = tv_loop_new();
  ASSERT_NE(nullptr, loop);
  EXPECT_EQ(UV_EINVAL, tv_loop_try_delete(loop));
  struct Gate {
    tv_loop_t* loop;
    Signal sig;
    int ended = 1;
    bool asked = false;
    bool go = false;
  } g{loop};
  tv_timer_t timer{};
  timer.data = &g;
  ASSERT_EQ(0, tv_timer_init(loop, &timer));
  ASSERT_EQ(0, tv_timer_start(&timer, [](tv_timer_t* t) {
    Gate* gg = static_cast<Gate*>(t->data);
    int r = tv_loop_end(gg->loop);
    r = r != 0 ? r : tv_loop_end(gg->loop);  // a second ask is harmless
    gg->sig.Notify([&] {
      gg->ended = r;
      gg->asked = true;
    });
    gg->sig.WaitFor([gg] { return gg->go; });
  }, 0, 0));
  ASSERT_TRUE(g.sig.WaitFor([&] { return g.asked; }));
  EXPECT_EQ(0, g.ended);
  EXPECT_EQ(UV_EAGAIN, tv_loop_try_delete(loop));
  g.sig.Notify([&] { g.go = true; });
  EXPECT_EQ(0, tv_loop_delete(loop));
}

// Requests run in push order: a read start queued before a write is in
// place when the echo comes back.
TEST_F(LoopQueueTest, QueueOrderFromOneThread) {
  Conn conn;
  ASSERT_TRUE(conn.Open(loop_));
  struct Probe {
    Signal sig;
    std::string got;
  } p;
  conn.client.data = &p;
  // The accepted stream echoes.
  RunOnLoop(loop_, [&] { Echo(conn.accepted); });
  tv_write_t w{};
  char msg[] = "ping";
  ASSERT_EQ(0, tv_read_start(&conn.client, [](tv_stream_t* s, ssize_t n, const tv_buf_t* b) {
    Probe* q = static_cast<Probe*>(s->data);
    if (n > 0) {
      q->sig.Notify([&] { q->got.append(b->base, static_cast<size_t>(n)); });
      free(b->base);
    }
  }));
  ASSERT_EQ(0, tv_write(&w, &conn.client, msg, 4, nullptr));
  ASSERT_TRUE(p.sig.WaitFor([&] { return p.got == "ping"; }));
  conn.client.data = &conn;
  conn.CloseAll();
}

}  // namespace
