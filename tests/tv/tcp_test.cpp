// TCP streams: the address walk, connect and listen failures, the bound
// interface, writes refused by the socket, and many threads writing to
// one stream.
#include <dirent.h>
#include <netdb.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "tv/tv_int.h"
#include "tv_testutil.h"

using namespace tvtest;

namespace {

class TcpTest : public LoopTest {};

int SocketFds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = d ? readdir(d) : nullptr) {
    char path[300], target[64];
    snprintf(path, sizeof path, "/proc/self/fd/%s", e->d_name);
    ssize_t k = readlink(path, target, sizeof target - 1);
    if (k > 0 && strncmp(target, "socket:", 7) == 0) ++n;
  }
  if (d) closedir(d);
  return n;
}

// Connects a fresh stream and returns the status its callback got.
struct Connector {
  Signal sig;
  int status = 1;
  bool wrong_thread = false;
  tv_stream_t s{};
  bool inited = false;

  void Init(tv_loop_t* loop) {
    s.data = this;
    EXPECT_EQ(0, tv_tcp_init(loop, &s));
    inited = true;
  }
  int Run(tv_loop_t* loop, const char* host, const std::string& service) {
    if (!inited) Init(loop);
    EXPECT_EQ(0, tv_connect(&s, host, service.c_str(), [](tv_stream_t* st, int r) {
      Connector* c = static_cast<Connector*>(st->data);
      bool on = OnThread(st->loop);
      c->sig.Notify([&] {
        c->wrong_thread = !on;
        c->status = r;
      });
    }));
    EXPECT_TRUE(sig.WaitFor([this] { return status != 1; }));
    EXPECT_FALSE(wrong_thread);
    return status;
  }
  void Close() {
    tv_close(&s, [](tv_handle_t* h) {
      Connector* c = static_cast<Connector*>(h->data);
      c->sig.Notify([c] { c->status = 2; });
    });
    EXPECT_TRUE(sig.WaitFor([this] { return status == 2; }));
  }
};

// With no host the connect walks the loopback addresses: ::1 (nothing
// listens there) and 127.0.0.1.  The failed attempt leaves no socket.
TEST_F(TcpTest, ConnectTriesTheNextAddress) {
  Conn conn;
  ASSERT_TRUE(conn.Open(loop_));
  std::string port = std::to_string(ListenPort(&conn.server));
  addrinfo hints{}, *list = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  ASSERT_EQ(0, getaddrinfo(nullptr, port.c_str(), &hints, &list));
  bool v6_first = list->ai_family == AF_INET6 && list->ai_next;
  freeaddrinfo(list);
  if (!v6_first) GTEST_SKIP() << "the loopback list does not start with ::1";

  int before = SocketFds();
  Connector c;
  EXPECT_EQ(0, c.Run(loop_, nullptr, port));
  ASSERT_TRUE(conn.sig.WaitFor([&] { return conn.others.size() == 1; }));
  EXPECT_EQ(before + 2, SocketFds());  // the client and the accepted stream
  c.Close();
  conn.CloseAll();
}

TEST_F(TcpTest, ConnectFailures) {
  Connector refused;
  EXPECT_EQ(UV_ECONNREFUSED, refused.Run(loop_, "127.0.0.1", std::to_string(RefusingPort())));
  refused.Close();

  Connector no_args;
  no_args.Init(loop_);
  EXPECT_EQ(UV_EINVAL, tv_connect(&no_args.s, nullptr, nullptr, nullptr));
  tv_stream_destroy(&no_args.s);

  Connector bad;
  int r = bad.Run(loop_, "nosuchhost.invalid", "80");
  bad.Close();
  if (r == UV_EAI_AGAIN) GTEST_SKIP() << "no resolver here";
  EXPECT_EQ(UV_EAI_NONAME, r);
}

TEST(TcpText, ResolverErrors) {
  struct Case {
    int eai, want;
  };
  const Case cases[] = {
      {0, 0},
      {EAI_BADFLAGS, -3002},
      {EAI_NONAME, -3008},
      {EAI_AGAIN, -3001},
      {EAI_FAIL, -3004},
      {EAI_FAMILY, -3005},
      {EAI_SOCKTYPE, -3011},
      {EAI_SERVICE, -3010},
      {EAI_MEMORY, -3006},
      {EAI_OVERFLOW, -3009},
      {-100, -4094},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, tv_getaddrinfo_translate_error(c.eai)) << c.eai;
  errno = ENOENT;
  EXPECT_EQ(-ENOENT, tv_getaddrinfo_translate_error(EAI_SYSTEM));
}

// A port in use: the listen fails with -98, the stream does not listen,
// and its close callback still comes, after tv_close returned.
TEST_F(TcpTest, ListenOnBusyPort) {
  int port = 0;
  int busy = PlainListener(&port);
  ASSERT_GE(busy, 0);
  struct Probe {
    Signal sig;
    bool returned = false, early = false, closed = false;
  } p;
  tv_stream_t s{};
  s.data = &p;
  ASSERT_EQ(0, tv_tcp_init(loop_, &s));
  RunOnLoop(loop_, [&] {
    EXPECT_EQ(UV_EADDRINUSE, tv_listen(&s, "", std::to_string(port).c_str(), 8, nullptr));
    EXPECT_EQ(0, s.listening);
    tv_close(&s, [](tv_handle_t* h) {
      Probe* q = static_cast<Probe*>(h->data);
      q->sig.Notify([q] {
        q->early = !q->returned;
        q->closed = true;
      });
    });
    p.sig.Notify([&] { p.returned = true; });
  });
  ASSERT_TRUE(p.sig.WaitFor([&] { return p.closed; }));
  EXPECT_FALSE(p.early);
  close(busy);
}

TEST_F(TcpTest, ListenWithEmptyHostTakesEveryAddress) {
  tv_stream_t s{};
  ASSERT_EQ(0, tv_tcp_init(loop_, &s));
  ASSERT_EQ(0, tv_listen(&s, "", "0", 8, [](tv_stream_t*, tv_stream_t* c, int st) {
    if (st == 0) tv_close(c, tv__handle_free_handle);
  }));
  EXPECT_EQ(1, s.listening);
  Connector c;
  EXPECT_EQ(0, c.Run(loop_, "127.0.0.1", std::to_string(ListenPort(&s))));
  c.Close();
  struct Probe {
    Signal sig;
    bool closed = false, emptied = false;
  } p;
  s.data = &p;
  tv_close(&s, [](tv_handle_t* h) {
    Probe* q = static_cast<Probe*>(h->data);
    tv_stream_t* st = static_cast<tv_stream_t*>(h);
    bool emptied = st->listening == 0 && tv__list_empty(&st->tcp.listeners);
    q->sig.Notify([&] {
      q->closed = true;
      q->emptied = emptied;
    });
  });
  ASSERT_TRUE(p.sig.WaitFor([&] { return p.closed; }));
  EXPECT_TRUE(p.emptied);
}

// A bound interface that does not exist: the attempt fails with -19.
TEST_F(TcpTest, BoundInterfaceApplies) {
  Conn conn;
  ASSERT_TRUE(conn.Open(loop_));
  Connector c;
  c.Init(loop_);
  ASSERT_EQ(0, tv_bindtodevice(&c.s, "nosuchif0"));
  int r = c.Run(loop_, "127.0.0.1", std::to_string(ListenPort(&conn.server)));
  c.Close();
  conn.CloseAll();
  if (r == UV_EPERM) GTEST_SKIP() << "no right to bind to a device here";
  EXPECT_EQ(UV_ENODEV, r);
}

// A write the socket refuses (the stream's close began) is called back
// with the error and never counted as pending.
TEST_F(TcpTest, RefusedWriteIsNotPending) {
  Conn conn;
  ASSERT_TRUE(conn.Open(loop_));
  struct Probe {
    Signal sig;
    int status = 1;
    size_t pending_at_cb = 99;
  } p;
  tv_write_t w{};
  w.data = &p;
  char data[] = "xyz";
  RunOnLoop(loop_, [&] {
    tv_close(&conn.client, Conn::OnClose);
    tv_write(&w, &conn.client, data, 3, [](tv_write_t* r, int st) {
      Probe* q = static_cast<Probe*>(r->data);
      size_t pend = __atomic_load_n(&r->handle->pending, __ATOMIC_RELAXED);
      q->sig.Notify([&] {
        q->status = st;
        q->pending_at_cb = pend;
      });
    });
    EXPECT_EQ(0u, __atomic_load_n(&conn.client.pending, __ATOMIC_RELAXED));
  });
  ASSERT_TRUE(p.sig.WaitFor([&] { return p.status != 1; }));
  EXPECT_EQ(UV_EBADF, p.status);
  EXPECT_EQ(0u, p.pending_at_cb);
  conn.CloseAll(true);
}

TEST_F(TcpTest, ReadStartWithoutSocketIsRefused) {
  tv_stream_t s{};
  ASSERT_EQ(0, tv_tcp_init(loop_, &s));
  RunOnLoop(loop_, [&] {
    tv_read_start(&s, [](tv_stream_t*, ssize_t, const tv_buf_t*) {});
    EXPECT_EQ(UV_ENOTCONN, s.last_error);
    tv_read_stop(&s);
  });
  tv_stream_destroy(&s);
}

// Eight threads write 1,000 records each to one stream whose peer echoes
// them: every callback runs on the loop thread and each thread's records
// come back in the order it wrote them.
TEST_F(TcpTest, ManyThreadsWriteToOneStream) {
  constexpr int kThreads = 8, kWrites = 1000;
  Conn conn;
  ASSERT_TRUE(conn.Open(loop_));
  RunOnLoop(loop_, [&] { Echo(conn.accepted); });

  struct Record {
    uint32_t thread, seq;
  };
  struct Probe {
    Signal sig;
    std::string got;
    std::atomic<int> callbacks{0}, failures{0}, off_thread{0};
    tv_loop_t* loop;
  } p;
  p.loop = loop_;
  conn.client.data = &p;
  ASSERT_EQ(0, tv_read_start(&conn.client, [](tv_stream_t* s, ssize_t n, const tv_buf_t* b) {
    Probe* q = static_cast<Probe*>(s->data);
    if (n <= 0) return;
    q->sig.Notify([&] { q->got.append(b->base, static_cast<size_t>(n)); });
    free(b->base);
  }));
  struct Write {
    tv_write_t req;
    Record rec;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        Write* w = new Write{};
        w->req.data = &p;
        w->rec = {static_cast<uint32_t>(t), static_cast<uint32_t>(i)};
        int r = tv_write(&w->req, &conn.client, reinterpret_cast<char*>(&w->rec), sizeof w->rec,
                         [](tv_write_t* req, int st) {
                           Probe* q = static_cast<Probe*>(req->data);
                           if (!OnThread(q->loop)) ++q->off_thread;
                           if (st != 0) ++q->failures;
                           delete reinterpret_cast<Write*>(req);
                           ++q->callbacks;
                           q->sig.Notify();
                         });
        if (r != 0) ++p.failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  const size_t total = kThreads * kWrites * sizeof(Record);
  ASSERT_TRUE(p.sig.WaitFor([&] { return p.got.size() >= total && p.callbacks == kThreads * kWrites; }));
  EXPECT_EQ(total, p.got.size());
  EXPECT_EQ(kThreads * kWrites, p.callbacks.load());
  EXPECT_EQ(0, p.failures.load());
  EXPECT_EQ(0, p.off_thread.load());
  std::vector<uint32_t> next(kThreads, 0);
  for (size_t off = 0; off + sizeof(Record) <= p.got.size(); off += sizeof(Record)) {
    Record r;
    memcpy(&r, p.got.data() + off, sizeof r);
    ASSERT_LT(r.thread, static_cast<uint32_t>(kThreads));
    ASSERT_EQ(next[r.thread], r.seq) << "thread " << r.thread;
    ++next[r.thread];
  }
  conn.client.data = &conn;
  conn.CloseAll();
}

// A write of the loop thread goes after the writes other threads queued
// before it: the peer gets the bytes in the order of the calls.
TEST_F(TcpTest, LoopThreadWriteKeepsItsPlaceAfterQueuedWrites) {
  Conn conn;
  ASSERT_TRUE(conn.Open(loop_));
  RunOnLoop(loop_, [&] { Echo(conn.accepted); });
  struct Probe {
    Signal sig;
    std::string got;
    int done = 0;
  } p;
  conn.client.data = &p;
  ASSERT_EQ(0, tv_read_start(&conn.client, [](tv_stream_t* s, ssize_t n, const tv_buf_t* b) {
    Probe* q = static_cast<Probe*>(s->data);
    if (n <= 0) return;
    q->sig.Notify([&] { q->got.append(b->base, static_cast<size_t>(n)); });
    free(b->base);
  }));
  tv_write_t first{}, second{};
  first.data = second.data = &p;
  char a = 'A', b = 'B';
  auto done = [](tv_write_t* req, int) {
    Probe* q = static_cast<Probe*>(req->data);
    q->sig.Notify([q] { ++q->done; });
  };
  RunOnLoop(loop_, [&] {
    // The loop is busy here: the other thread's write waits in the queue.
    std::thread([&] { EXPECT_EQ(0, tv_write(&first, &conn.client, &a, 1, done)); }).join();
    EXPECT_EQ(0, tv_write(&second, &conn.client, &b, 1, done));
  });
  ASSERT_TRUE(p.sig.WaitFor([&] { return p.got.size() >= 2 && p.done == 2; }));
  EXPECT_EQ("AB", p.got);
  conn.client.data = &conn;
  conn.CloseAll();
}

// A close on the loop thread right after its write, while that write
// and another thread's wait in the queue: both go out before the close.
TEST_F(TcpTest, WritesQueuedBeforeACloseGoOutFirst) {
  Conn conn;
  ASSERT_TRUE(conn.Open(loop_));
  struct Probe {
    Signal sig;
    std::vector<int> statuses;
  } p;
  tv_write_t first{}, last{};
  first.data = last.data = &p;
  char a = 'A', b = 'B';
  auto done = [](tv_write_t* req, int st) {
    Probe* q = static_cast<Probe*>(req->data);
    q->sig.Notify([&] { q->statuses.push_back(st); });
  };
  RunOnLoop(loop_, [&] {
    std::thread([&] { EXPECT_EQ(0, tv_write(&first, &conn.client, &a, 1, done)); }).join();
    EXPECT_EQ(0, tv_write(&last, &conn.client, &b, 1, done));
    tv_close(&conn.client, Conn::OnClose);
  });
  ASSERT_TRUE(p.sig.WaitFor([&] { return p.statuses.size() == 2; }));
  EXPECT_EQ((std::vector<int>{0, 0}), p.statuses);
  // The peer reads both bytes, then the end of the stream.
  ASSERT_TRUE(conn.sig.WaitFor([&] { return conn.read_error != 0; }));
  EXPECT_EQ("AB", conn.received);
  EXPECT_EQ(UV_EOF, conn.read_error);
  conn.CloseAll(true);
}

}  // namespace
