// Pipe streams: connect errors, listen on a bound name, echo, closes,
// the send limit against a stalled reader.
#include "tv/pipe.h"

#include <sys/un.h>

#include <cstdio>
#include <string>

#include "tv/tv_testutil.h"

namespace {

using tvtest::LoopTest;
using tvtest::RunOnLoop;
using tvtest::Signal;

struct State {
  Signal sig;
  int connect_status = 1;
  int closes = 0;
  std::vector<tv_pipe_t*> accepted;
  std::string received;
  int write_status = 1;
  int busy = 0, ok_writes = 0;
};

State* St(tv_handle_t* h) { return static_cast<State*>(h->data); }

class PipeTest : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    char tmpl[] = "/tmp/tv_pipe_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const char* n : {"/srv", "/plain"}) unlink((dir_ + n).c_str());
    rmdir(dir_.c_str());
    LoopTest::TearDown();
  }
  std::string Name(const char* n) { return dir_ + n; }
  static void OnClose(tv_handle_t* h) {
    State* s = St(h);
    s->sig.Notify([s] { ++s->closes; });
  }
  void Close(tv_pipe_t* p) { ASSERT_EQ(0, tv_close(p, OnClose)); }
  int Connect(tv_pipe_t* p, const std::string& name) {
    EXPECT_EQ(0, tv_pipe_connect(p, name.c_str(), [](tv_stream_t* s, int st) {
      State* k = St(s);
      k->sig.Notify([&] { k->connect_status = st; });
    }));
    EXPECT_TRUE(st_.sig.WaitFor([&] { return st_.connect_status != 1; }));
    return st_.connect_status;
  }
  std::string dir_;
  State st_;
};

TEST_F(PipeTest, ConnectErrors) {
  tv_pipe_t c{};
  ASSERT_EQ(0, tv_pipe_init(loop_, &c, 0));
  c.data = &st_;
  EXPECT_EQ(UV_ENOENT, Connect(&c, Name("/missing")));
  // A socket file that nobody listens on.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", Name("/plain").c_str());
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
  tv_pipe_t d{};
  ASSERT_EQ(0, tv_pipe_init(loop_, &d, 0));
  d.data = &st_;
  st_.connect_status = 1;
  EXPECT_EQ(UV_ECONNREFUSED, Connect(&d, Name("/plain")));
  close(fd);
  // From a foreign thread without a name: refused at once.
  EXPECT_EQ(UV_EINVAL, tv_pipe_connect(&d, nullptr, nullptr));
  EXPECT_EQ(UV_EINVAL, tv_pipe_init(nullptr, &d, 0));
  // The TCP entries and the socket options refuse pipes.
  int f = 0;
  EXPECT_EQ(UV_EINVAL, tv_fileno(&d, &f));
  Close(&c);
  Close(&d);
  EXPECT_TRUE(st_.sig.WaitFor([&] { return st_.closes == 2; }));
}

TEST_F(PipeTest, ListenEchoAndNameInUse) {
  tv_pipe_t srv{}, cli{}, dup{};
  for (tv_pipe_t* p : {&srv, &cli, &dup}) {
    ASSERT_EQ(0, tv_pipe_init(loop_, p, 0));
    p->data = &st_;
  }
  ASSERT_EQ(0, tv_pipe_listen(&srv, Name("/srv").c_str(), 8, [](tv_stream_t* l, tv_stream_t* c, int st) {
    State* k = St(l);
    if (st != 0) return;
    c->data = k;
    tvtest::Echo(c);
    k->sig.Notify([&] { k->accepted.push_back(static_cast<tv_pipe_t*>(c)); });
  }));
  EXPECT_EQ(UV_EADDRINUSE, tv_pipe_listen(&dup, Name("/srv").c_str(), 8, nullptr));
  ASSERT_EQ(0, Connect(&cli, Name("/srv")));
  ASSERT_EQ(0, tv_read_start(&cli, [](tv_stream_t* s, ssize_t n, const tv_buf_t* b) {
    State* k = St(s);
    if (n > 0) k->sig.Notify([&] { k->received.append(b->base, static_cast<size_t>(n)); });
    if (n > 0) free(b->base);
  }));
  static char msg[] = "over the pipe";
  tv_write_t w{};
  w.data = &st_;
  ASSERT_EQ(0, tv_write(&w, &cli, msg, sizeof msg - 1, [](tv_write_t* r, int st) {
    State* k = static_cast<State*>(r->data);
    k->sig.Notify([&] { k->write_status = st; });
  }));
  EXPECT_TRUE(st_.sig.WaitFor([&] { return st_.received == "over the pipe"; }));
  EXPECT_EQ(0, st_.write_status);
  // The refused listener still closes with its callback.
  Close(&dup);
  Close(&cli);
  Close(&srv);
  std::vector<tv_pipe_t*> acc;
  {
    std::lock_guard<std::mutex> lk(st_.sig.mu());
    acc = st_.accepted;
  }
  ASSERT_EQ(1u, acc.size());
  Close(acc[0]);
  EXPECT_TRUE(st_.sig.WaitFor([&] { return st_.closes == 4; }));
  free(acc[0]);
}

TEST_F(PipeTest, StalledReaderHitsTheSendLimit) {
  tv_pipe_t srv{}, cli{};
  for (tv_pipe_t* p : {&srv, &cli}) {
    ASSERT_EQ(0, tv_pipe_init(loop_, p, 0));
    p->data = &st_;
  }
  // The accepted end never reads.
  ASSERT_EQ(0, tv_pipe_listen(&srv, Name("/srv").c_str(), 8, [](tv_stream_t* l, tv_stream_t* c, int st) {
    State* k = St(l);
    if (st != 0) return;
    c->data = k;
    k->sig.Notify([&] { k->accepted.push_back(static_cast<tv_pipe_t*>(c)); });
  }));
  ASSERT_EQ(0, Connect(&cli, Name("/srv")));
  tv_set_max_sendbuf(&cli, 64 * 1024);
  std::string chunk(1 << 20, 'x');
  std::vector<tv_write_t> writes(16);
  for (tv_write_t& w : writes) {
    w.data = &st_;
    ASSERT_EQ(0, tv_write(&w, &cli, chunk.data(), chunk.size(), [](tv_write_t* r, int st) {
      State* k = static_cast<State*>(r->data);
      k->sig.Notify([&] {
        if (st == UV_EBUSY) ++k->busy;
        else ++k->ok_writes;
      });
    }));
  }
  EXPECT_TRUE(st_.sig.WaitFor([&] { return st_.busy > 0; }));
  Close(&cli);
  Close(&srv);
  EXPECT_TRUE(st_.sig.WaitFor([&] { return st_.busy + st_.ok_writes == 16 && st_.closes == 2 && st_.accepted.size() == 1; }));
  Close(st_.accepted[0]);
  EXPECT_TRUE(st_.sig.WaitFor([&] { return st_.closes == 3; }));
  free(st_.accepted[0]);
}

}  // namespace
