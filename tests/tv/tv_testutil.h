// Helpers of the stream transport tests: a loop per test, waiting on
// conditions, running code on the loop thread, listeners on free ports.
#pragma once
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tv/tv.h"

namespace tvtest {

// Generous: the suite also runs on loaded and instrumented builds.
constexpr auto kWait = std::chrono::seconds(60);

// A condition that threads signal and tests wait on.
class Signal {
 public:
  void Notify(const std::function<void()>& change = {}) {
    std::lock_guard<std::mutex> lk(m_);
    if (change) change();
    ++events_;
    cv_.notify_all();
  }
  // True when pred held before the time ran out.
  bool WaitFor(const std::function<bool()>& pred) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, kWait, pred);
  }
  std::mutex& mu() { return m_; }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int events_ = 0;
};

inline bool OnThread(const tv_loop_t* loop) {
  uv_thread_t self = uv_thread_self();
  return uv_thread_equal(&self, &loop->thread) != 0;
}

// Runs fn on the loop thread (from a timer callback) and waits for it.
inline void RunOnLoop(tv_loop_t* loop, std::function<void()> fn) {
  struct Job {
    std::function<void()> fn;
    tv_timer_t timer;
    Signal done;
    bool ran = false;
  };
  Job* job = new Job;
  job->fn = std::move(fn);
  job->timer.data = job;
  ASSERT_EQ(0, tv_timer_init(loop, &job->timer));
  ASSERT_EQ(0, tv_timer_start(&job->timer, [](tv_timer_t* t) {
    Job* j = static_cast<Job*>(t->data);
    j->fn();
    tv_close(t, [](tv_handle_t* h) {
      Job* j2 = static_cast<Job*>(h->data);
      j2->done.Notify([j2] { j2->ran = true; });
    });
  }, 0, 0));
  bool ok = job->done.WaitFor([job] { return job->ran; });
  ASSERT_TRUE(ok) << "loop did not run the job";
  delete job;
}

// The port the first listener of a listening stream is bound to.
inline int ListenPort(const tv_stream_t* s) {
  if (tv_list_s* l = s->tcp.listeners.next; l != &s->tcp.listeners) {
    uv_tcp_t* h = *reinterpret_cast<uv_tcp_t**>(l + 1);
    sockaddr_storage ss{};
    int len = sizeof ss;
    if (uv_tcp_getsockname(h, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return -1;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  }
  return -1;
}

// A plain listening socket on 127.0.0.1 (port 0: a free one).
inline int PlainListener(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// A port on 127.0.0.1 where nothing listens (bound, then released).
inline int RefusingPort() {
  int port = 0;
  int fd = PlainListener(&port);
  close(fd);
  return port;
}

// A listener on 127.0.0.1, a client connected to it and the accepted
// stream, all on one loop; reads of the accepted stream are collected.
struct Conn {
  tv_loop_t* loop = nullptr;
  tv_stream_t server{};
  tv_stream_t client{};
  tv_stream_t* accepted = nullptr;   // the first accepted stream
  std::vector<tv_stream_t*> others;  // accepted after it
  Signal sig;
  int connect_status = 1;
  int connects = 0;
  int closes = 0;
  std::string received;
  int read_error = 0;
  bool wrong_thread = false;

  static Conn* Of(tv_handle_t* h) { return static_cast<Conn*>(h->data); }
  void Check() {
    if (!OnThread(loop)) wrong_thread = true;
  }

  // Listens and connects from the test thread; false when it failed.
  bool Open(tv_loop_t* l) {
    loop = l;
    server.data = client.data = this;
    if (tv_tcp_init(loop, &server) != 0 || tv_tcp_init(loop, &client) != 0) return false;
    if (tv_listen(&server, "127.0.0.1", "0", 16, [](tv_stream_t* s, tv_stream_t* c, int st) {
          Conn* k = Of(s);
          k->Check();
          if (st != 0) return;
          c->data = k;
          tv_read_start(c, [](tv_stream_t* a, ssize_t n, const tv_buf_t* buf) {
            Conn* k2 = Of(a);
            k2->sig.Notify([&] {
              if (n > 0) k2->received.append(buf->base, static_cast<size_t>(n));
              else k2->read_error = static_cast<int>(n);
            });
            if (n > 0) free(buf->base);
          });
          k->sig.Notify([&] {
            if (k->accepted)
              k->others.push_back(c);
            else
              k->accepted = c;
          });
        }) != 0)
      return false;
    std::string port = std::to_string(ListenPort(&server));
    if (tv_connect(&client, "127.0.0.1", port.c_str(), [](tv_stream_t* s, int st) {
          Conn* k = Of(s);
          k->Check();
          k->sig.Notify([&] {
            k->connect_status = st;
            ++k->connects;
          });
        }) != 0)
      return false;
    return sig.WaitFor([this] { return connect_status == 0 && accepted != nullptr; });
  }

  static void OnClose(tv_handle_t* h) {
    Conn* k = Of(h);
    k->Check();
    k->sig.Notify([k] { ++k->closes; });
  }

  // Closes whatever is still open and waits for the close callbacks.
  // Closes the server, the client (unless closed before) and every
  // accepted stream, and waits for the close callbacks.
  void CloseAll(bool client_closed = false) {
    std::vector<tv_stream_t*> all = {&server, accepted};
    if (!client_closed) all.push_back(&client);
    {
      std::lock_guard<std::mutex> lk(sig.mu());
      all.insert(all.end(), others.begin(), others.end());
    }
    // Every stream of the connection closes once, whoever closed it.
    const int want = static_cast<int>(all.size()) + (client_closed ? 1 : 0);
    for (tv_stream_t* s : all)
      if (s) tv_close(s, OnClose);
    EXPECT_TRUE(sig.WaitFor([&] { return closes >= want; }));
    free(accepted);
    for (tv_stream_t* s : others) free(s);
    accepted = nullptr;
    others.clear();
    EXPECT_FALSE(wrong_thread);
  }
};

// Makes a stream send back whatever it reads (on the loop thread).
inline void Echo(tv_stream_t* s) {
  tv_read_stop(s);
  tv_read_start(s, [](tv_stream_t* st, ssize_t n, const tv_buf_t* b) {
    if (n <= 0) return;
    tv_write_t* w = static_cast<tv_write_t*>(calloc(1, sizeof(tv_write_t)));
    w->data = b->base;
    tv_write(w, st, b->base, static_cast<size_t>(n), [](tv_write_t* r, int) {
      free(r->data);
      free(r);
    });
  });
}

// One loop per test.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = tv_loop_new();
    ASSERT_NE(nullptr, loop_);
  }
  void TearDown() override {
    if (loop_) {
      EXPECT_EQ(0, tv_loop_delete(loop_));
    }
  }
  tv_loop_t* loop_ = nullptr;
};

}  // namespace tvtest
