// Round trips on 127.0.0.1 through the network libraries against raw
// libuv, all in one run:
//   a  raw libuv ping-pong (uv_tcp both ends): the baseline
//   b  tv_ TCP ping-pong, writes on the loop thread
//   c  tv_ TCP ping-pong, writes from a foreign thread (queue + wake-up)
//   e  raw libuv echo of the bytes of one packed RPC request, 1 or 64 in flight
//   d  dorvex RPC round trip (TCPServer answers each Request, the client's
//      response callback counts), sequential and with a window of 64
// Every case has a server loop thread and a client loop thread.  The
// repetitions interleave in a random order; the ratios b/a, c/a and d/e of
// the means over every repetition are printed at the end.
#include <benchmark/benchmark.h>
#include <uv.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dorvex/tcp.h"
#include "dorvex/timer.h"
#include "tv/tv.h"

namespace {

// ---- shared pieces ----

class Done {
 public:
  // Must run before the work that ends in Set is started. The flag stays up once set, so a Wait
  // that comes late returns at once, but a Reset after the work began could wipe out its signal.
  void Reset() {
    std::lock_guard<std::mutex> lk(m_);
    done_ = false;
  }
  void Set() {
    std::lock_guard<std::mutex> lk(m_);
    done_ = true;
    cv_.notify_all();
  }
  // The predicate covers spurious wake-ups and a Set that came first. After 60 seconds without one
  // the result is false, which fails the batch instead of hanging the run.
  bool Wait() {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, std::chrono::seconds(60), [&] { return done_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
};

// Seconds per round trip of every case and size, one per run.
struct Mean {
  std::vector<double> runs;
  double Get() const {
    double sum = 0;
    for (double r : runs) sum += r;
    return runs.empty() ? 0 : sum / static_cast<double>(runs.size());
  }
  // The middle run: one run that a burst of load slowed leaves it alone.
  double Median() const {
    if (runs.empty()) return 0;
    // Sorts a copy, so runs keeps its order. With an even count the two middle values are
    // averaged: 1, 2, 3 and 10 give h = 2 and (2 + 3) / 2 = 2.5, where the mean is 4.
    std::vector<double> v = runs;
    std::sort(v.begin(), v.end());
    size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
  }
};
// Shared by the benchmarks and the closing tables. operator[] would insert an empty Mean for a
// missing key, which is why readers ask count first.
std::map<std::string, Mean>& Results() {
  static std::map<std::string, Mean> r;
  return r;
}

std::string Key(const char* c, size_t size) { return std::string(c) + "/" + std::to_string(size); }

// With the five iterations set in main, a run makes 1000 round trips at 65536 bytes and 10000 at
// 16 or 1024.
size_t RttsPerBatch(size_t size) { return size >= 65536 ? 200 : 2000; }

// Runs batches in the benchmark loop; records seconds per round trip and
// the ratio to a baseline case (when it ran before).
template <typename Batch>
void Measure(benchmark::State& state, const std::string& key, const std::string& base, size_t rtts, Batch&& batch) {
  double seconds = 0;
  size_t total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // Returning here skips the push into Results, so a partial run cannot distort a mean.
    if (!batch(rtts)) {
      state.SkipWithError("round trips did not complete");
      return;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    total += rtts;
  }
  double per = total ? seconds / static_cast<double>(total) : 0;
  Results()[key].runs.push_back(per);
  state.counters["rtt_per_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  state.counters["us_per_rtt"] = per * 1e6;
  // Compares this run with the mean of the base runs so far. Under random interleaving these may
  // be few or none, so the counter can differ from the ratio in the closing tables.
  if (!base.empty() && Results().count(base) && Results()[base].Get() > 0)
    state.counters["ratio"] = per / Results()[base].Get();
}

// ---- raw libuv ----

class UvThread {
 public:
  UvThread() {
    uv_loop_init(&loop_);
    // Runs on the loop thread once stop_ is signalled. It closes the handles still open, stop_
    // included; when none is left, uv_run returns and the thread ends.
    uv_async_init(&loop_, &stop_, [](uv_async_t* a) {
      uv_walk(a->loop, [](uv_handle_t* h, void*) {
        if (!uv_is_closing(h)) uv_close(h, nullptr);
      }, nullptr);
    });
  }
  // The order is fixed: signal, join, close the loop, free. uv_async_send may be called from
  // another thread, uv_loop_close needs the handles closed, and libuv uses the memory in owned_
  // until the loop has ended.
  virtual ~UvThread() {
    uv_async_send(&stop_);
    if (thread_.joinable()) thread_.join();
    uv_loop_close(&loop_);
    for (void* p : owned_) free(p);
  }
  // The derived constructors call this after setting up their handles, because a libuv loop must
  // not be used from two threads at once.
  void Run() {
    thread_ = std::thread([this] { uv_run(&loop_, UV_RUN_DEFAULT); });
  }

 protected:
  uv_loop_t loop_;
  uv_async_t stop_;
  std::thread thread_;
  std::vector<void*> owned_;  // handles freed after the loop ended
};

struct WriteReq {
  // Has to stay the first member: FreeWrite casts the uv_write_t pointer from libuv back to a
  // WriteReq pointer.
  uv_write_t req;
  char* copy;  // or none
};

void FreeWrite(uv_write_t* w, int) {
  WriteReq* r = reinterpret_cast<WriteReq*>(w);
  // The client's writes have a null copy, which free ignores.
  free(r->copy);
  free(r);
}

void Alloc(uv_handle_t*, size_t suggested, uv_buf_t* buf) {
  // One buffer per loop thread, overwritten by the next read on that thread. A read callback must
  // copy what it wants to keep, as the server does; the client just counts bytes.
  static thread_local char space[262144];
  *buf = uv_buf_init(space, sizeof space);
  (void)suggested;
}

// Echoes every byte back.
class RawServer : public UvThread {
 public:
  RawServer() {
    uv_tcp_init(&loop_, &listener_);
    listener_.data = this;
    sockaddr_in a;
    // Port 0 lets the kernel pick a free port, which uv_tcp_getsockname reads back below in
    // network byte order.
    uv_ip4_addr("127.0.0.1", 0, &a);
    uv_tcp_bind(&listener_, reinterpret_cast<sockaddr*>(&a), 0);
    uv_listen(reinterpret_cast<uv_stream_t*>(&listener_), 16, [](uv_stream_t* l, int st) {
      if (st != 0) return;
      auto* self = static_cast<RawServer*>(l->data);
      auto* c = static_cast<uv_tcp_t*>(malloc(sizeof(uv_tcp_t)));
      self->owned_.push_back(c);
      uv_tcp_init(l->loop, c);
      uv_accept(l, reinterpret_cast<uv_stream_t*>(c));
      uv_tcp_nodelay(c, 1);
      uv_read_start(reinterpret_cast<uv_stream_t*>(c), Alloc, [](uv_stream_t* s, ssize_t n, const uv_buf_t* b) {
        // Zero means nothing to read for now, a negative value the end of the stream or an error.
        // The connection then stays open until the stop callback closes it.
        if (n <= 0) return;
        // Each read is answered by one write, whatever part of a message it held. uv_write does
        // not copy the bytes, so they live on the heap until FreeWrite.
        auto* w = static_cast<WriteReq*>(malloc(sizeof(WriteReq)));
        w->copy = static_cast<char*>(malloc(static_cast<size_t>(n)));
        memcpy(w->copy, b->base, static_cast<size_t>(n));
        uv_buf_t out = uv_buf_init(w->copy, static_cast<unsigned>(n));
        uv_write(&w->req, s, &out, 1, FreeWrite);
      });
    });
    sockaddr_in bound;
    int len = sizeof bound;
    uv_tcp_getsockname(&listener_, reinterpret_cast<sockaddr*>(&bound), &len);
    port = ntohs(bound.sin_port);
    Run();
  }
  int port = 0;

 private:
  uv_tcp_t listener_;
};

// Sends `payload` with `window` in flight until `rtts` came back whole.
class RawClient : public UvThread {
 public:
  RawClient(int port, std::string payload, size_t window) : payload_(std::move(payload)), window_(window) {
    uv_tcp_init(&loop_, &tcp_);
    tcp_.data = this;
    uv_async_init(&loop_, &kick_, [](uv_async_t* a) { static_cast<RawClient*>(a->data)->Start(); });
    kick_.data = this;
    sockaddr_in a;
    uv_ip4_addr("127.0.0.1", port, &a);
    connect_.data = this;
    uv_tcp_connect(&connect_, &tcp_, reinterpret_cast<sockaddr*>(&a), [](uv_connect_t* c, int st) {
      auto* self = static_cast<RawClient*>(c->data);
      uv_tcp_nodelay(&self->tcp_, 1);
      uv_read_start(reinterpret_cast<uv_stream_t*>(&self->tcp_), Alloc,
                    [](uv_stream_t* s, ssize_t n, const uv_buf_t*) {
                      if (n > 0) static_cast<RawClient*>(s->data)->Got(static_cast<size_t>(n));
                    });
      // The result is signalled on failure too, so the constructor returns early and Batch then
      // reports false.
      self->connected_ = st == 0;
      self->done_.Set();
    });
    Run();
    done_.Wait();
  }
  // Stores rtts_ and resets done_ first, then wakes the loop, which runs Start. A direct uv_write
  // from this thread would break the rule that a stream belongs to its loop thread. rtts must be
  // at least 1, since the signal comes from a completed round trip.
  bool Batch(size_t rtts) {
    if (!connected_) return false;
    rtts_ = rtts;
    done_.Reset();
    uv_async_send(&kick_);
    return done_.Wait();
  }

 private:
  void Start() {
    received_ = completed_ = sent_ = 0;
    // Opens the window. With a window of 64 and 2000 round trips, 64 payloads go out here and Got
    // sends one more for each that comes back, until sent_ is 2000.
    for (size_t i = 0; i < window_ && sent_ < rtts_; ++i) SendOne();
  }
  void SendOne() {
    auto* w = static_cast<WriteReq*>(malloc(sizeof(WriteReq)));
    w->copy = nullptr;
    // The bytes are not copied, so payload_ must not change while writes are in flight.
    uv_buf_t b = uv_buf_init(const_cast<char*>(payload_.data()), static_cast<unsigned>(payload_.size()));
    uv_write(&w->req, reinterpret_cast<uv_stream_t*>(&tcp_), &b, 1, FreeWrite);
    ++sent_;
  }
  void Got(size_t n) {
    // TCP keeps no message bounds, so progress is counted in bytes. With a payload of 1024, a read
    // of 1500 completes one round trip and leaves 476 towards the next.
    received_ += n;
    while (received_ >= payload_.size()) {
      received_ -= payload_.size();
      if (++completed_ == rtts_) done_.Set();
      if (sent_ < rtts_) SendOne();
    }
  }
  std::string payload_;
  size_t window_;
  uv_tcp_t tcp_;
  uv_async_t kick_;
  uv_connect_t connect_;
  bool connected_ = false;
  size_t rtts_ = 0, received_ = 0, completed_ = 0, sent_ = 0;
  Done done_;
};

// ---- tv_ ----

int TvListenPort(const tv_stream_t* s) {
  // Finds the port the kernel chose for the first listener. This relies on the internal layout of
  // tv_, where the uv_tcp_t pointer lies directly behind the list node, hence l + 1. An empty
  // list, whose head points to itself, or a failed lookup gives -1.
  if (tv_list_s* l = s->tcp.listeners.next; l != &s->tcp.listeners) {
    uv_tcp_t* h = *reinterpret_cast<uv_tcp_t**>(l + 1);
    sockaddr_in a;
    int len = sizeof a;
    if (uv_tcp_getsockname(h, reinterpret_cast<sockaddr*>(&a), &len) == 0) return ntohs(a.sin_port);
  }
  return -1;
}

void TvFreeWrite(tv_write_t* w, int) {
  free(w->data);
  free(w);
}

class TvServer {
 public:
  TvServer() : loop_(tv_loop_new()) {
    tv_tcp_init(loop_, &srv_);
    tv_listen(&srv_, "127.0.0.1", "0", 16, [](tv_stream_t*, tv_stream_t* c, int st) {
      if (st != 0) return;
      tv_read_start(c, [](tv_stream_t* s, ssize_t n, const tv_buf_t* b) {
        if (n <= 0) return;
        auto* w = static_cast<tv_write_t*>(calloc(1, sizeof(tv_write_t)));
        w->data = b->base;  // the read buffer goes back out, freed after the write
        tv_write(w, s, b->base, static_cast<size_t>(n), TvFreeWrite);
      });
    });
    port = TvListenPort(&srv_);
  }
  ~TvServer() { tv_loop_delete(loop_); }
  int port = 0;

 private:
  tv_loop_t* loop_;
  tv_stream_t srv_{};
};

class TvClient {
 public:
  TvClient(int port, size_t size, bool foreign) : loop_(tv_loop_new()), payload_(size, 'x'), foreign_(foreign) {
    tv_tcp_init(loop_, &cli_);
    cli_.data = this;
    std::string service = std::to_string(port);
    tv_connect(&cli_, "127.0.0.1", service.c_str(), [](tv_stream_t* s, int st) {
      auto* self = static_cast<TvClient*>(s->data);
      self->connected_ = st == 0;
      tv_read_start(s, [](tv_stream_t* st2, ssize_t n, const tv_buf_t* b) {
        if (n <= 0) return;
        free(b->base);
        static_cast<TvClient*>(st2->data)->Got(static_cast<size_t>(n));
      });
      self->done_.Set();
    });
    done_.Wait();
    tv_timer_init(loop_, &kick_);
    kick_.data = this;
  }
  ~TvClient() { tv_loop_delete(loop_); }

  bool Batch(size_t rtts) {
    if (!connected_) return false;
    rtts_ = rtts;
    // A zero-delay timer makes the first write from its callback and Got makes the later ones,
    // while this thread sleeps until the last answer.
    if (!foreign_) {
      done_.Reset();
      tv_timer_start(&kick_, [](tv_timer_t* t) {
        auto* self = static_cast<TvClient*>(t->data);
        self->received_ = self->completed_ = 0;
        self->SendOne();
      }, 0, 0);
      return done_.Wait();
    }
    // Every write from this thread: queued to the loop and woken.
    received_ = completed_ = 0;
    // Resetting before the write and waiting after it keeps one payload in flight, so each round
    // trip includes the hand-over between the two threads.
    for (size_t i = 0; i < rtts; ++i) {
      done_.Reset();
      SendOne();
      if (!done_.Wait()) return false;
    }
    return true;
  }

 private:
  void SendOne() {
    auto* w = static_cast<tv_write_t*>(calloc(1, sizeof(tv_write_t)));
    tv_write(w, &cli_, const_cast<char*>(payload_.data()), payload_.size(), TvFreeWrite);
  }
  void Got(size_t n) {
    received_ += n;
    while (received_ >= payload_.size()) {
      received_ -= payload_.size();
      ++completed_;
      // In foreign mode an answer releases the waiting thread, which makes the next write itself.
      // Otherwise the chain goes on here until rtts_ answers are counted.
      if (foreign_) {
        done_.Set();
      } else if (completed_ == rtts_) {
        done_.Set();
      } else {
        SendOne();
      }
    }
  }
  tv_loop_t* loop_;
  std::string payload_;
  bool foreign_;
  tv_stream_t cli_{};
  tv_timer_t kick_{};
  bool connected_ = false;
  size_t rtts_ = 0, received_ = 0, completed_ = 0;
  Done done_;
};

// ---- dorvex ----

class EchoHandler : public dorvex::Handler {
 public:
  void OnMessage(const dorvex::Socket& s, const dorvex::Message& m) override {
    if (m.type != dorvex::Message::kRequest) return;
    const auto& r = static_cast<const dorvex::Request&>(m);
    // Sends the params back under the msgid of the request, so the payload travels both ways as in
    // the raw echo.
    dorvex::Response(r.msgid, r.params, dorvex::type::any()).Send(s);
  }
};

class ConnectWaiter : public dorvex::Handler {
 public:
  void OnConnect(const dorvex::Socket&) override { done.Set(); }
  Done done;
};

dorvex::type::any Payload(size_t size) { return dorvex::type::any(std::vector<char>(size, 'x')); }

class RpcClient : public dorvex::Request::IResponseCallbackHolder {
 public:
  RpcClient(size_t size, size_t window)
      : server_handler_(std::make_shared<EchoHandler>()),
        server_(server_handler_, server_loop_),
        handler_(std::make_shared<ConnectWaiter>()),
        client_(handler_, client_loop_),
        window_(window),
        kick_(client_loop_),
        payload_(Payload(size)) {
    // Tries up to 50 ports within 20000..59999 until the server starts on one. The process id
    // spreads parallel runs: id 1000 tries 27000, then 27131, then 27262.
    for (int i = 0; i < 50 && port_ <= 0; ++i) {
      int p = 20000 + static_cast<int>((getpid() * 7 + i * 131) % 40000);
      if (server_.Start("127.0.0.1", p).Code() == dorvex::kSuccess) port_ = p;
    }
    socket_ = client_.CreateSocket("127.0.0.1", port_);
    socket_.Connect(5000);
    connected_ = handler_->done.Wait();
  }
  bool Batch(size_t rtts) {
    if (!connected_) return false;
    rtts_ = rtts;
    done_.Reset();
    // The timer is bound to client_loop_, so the window is opened from its callback instead of
    // from the benchmark thread.
    kick_.Start([](void* arg) {
      auto* self = static_cast<RpcClient*>(arg);
      self->completed_ = self->sent_ = 0;
      for (size_t i = 0; i < self->window_ && self->sent_ < self->rtts_; ++i) self->SendOne();
    }, 0, this);
    return done_.Wait();
  }
  void operator()(const dorvex::Socket&, const dorvex::Response&) override {
    // Responses are counted, not matched to their requests. Each one makes room in the window for
    // another send until sent_ reaches rtts_.
    if (++completed_ == rtts_) done_.Set();
    if (sent_ < rtts_) SendOne();
  }

 private:
  void SendOne() {
    dorvex::Request r("echo", payload_);
    r.SetResponseCallback(self_);
    r.Send(socket_);
    ++sent_;
  }

 public:
  // Points to this object itself. The owner sets it after make_shared, since the constructor has
  // no shared_ptr to give, and SendOne passes it to each request. It forms a cycle, so the owner
  // must reset it at the end.
  std::shared_ptr<dorvex::Request::IResponseCallbackHolder> self_;

 private:
  // Members are built in this order and destroyed in reverse, so the loops exist before the
  // server, client and timer that are given them, and outlast them.
  dorvex::EventLoop server_loop_, client_loop_;
  std::shared_ptr<EchoHandler> server_handler_;
  dorvex::TCPServer server_;
  std::shared_ptr<ConnectWaiter> handler_;
  dorvex::TCPClient client_;
  size_t window_;
  dorvex::Timer kick_;
  dorvex::type::any payload_;
  dorvex::TCPSocket socket_;
  int port_ = -1;
  bool connected_ = false;
  size_t rtts_ = 0, completed_ = 0, sent_ = 0;
  Done done_;
};

// The packed size of the RPC request of a payload size.
size_t PackedRequestSize(size_t size) {
  // Packs a real request, so that case e sends the same payload plus framing as case d and d/e is
  // not skewed by a difference in request size.
  msgpack::sbuffer buf;
  msgpack::packer<msgpack::sbuffer> pk(buf);
  dorvex::Request("echo", Payload(size)).msgpack_pack(pk);
  return buf.size();
}

// ---- the cases ----

void BM_RawUv(benchmark::State& state, size_t size) {
  RawServer server;
  RawClient client(server.port, std::string(size, 'x'), 1);
  Measure(state, Key("a", size), "", RttsPerBatch(size), [&](size_t n) { return client.Batch(n); });
}

void BM_Tv(benchmark::State& state, size_t size, bool foreign) {
  TvServer server;
  TvClient client(server.port, size, foreign);
  Measure(state, Key(foreign ? "c" : "b", size), Key("a", size), RttsPerBatch(size),
          [&](size_t n) { return client.Batch(n); });
}

void BM_RawUvPacked(benchmark::State& state, size_t size, size_t window) {
  RawServer server;
  RawClient client(server.port, std::string(PackedRequestSize(size), 'x'), window);
  // A window above 1 is filed under the 64 key, so another window size would need a key of its
  // own.
  Measure(state, Key(window > 1 ? "e64" : "e1", size), "", RttsPerBatch(size),
          [&](size_t n) { return client.Batch(n); });
}

void BM_Rpc(benchmark::State& state, size_t size, size_t window) {
  auto client = std::make_shared<RpcClient>(size, window);
  client->self_ = client;
  Measure(state, Key(window > 1 ? "d64" : "d1", size), Key(window > 1 ? "e64" : "e1", size), RttsPerBatch(size),
          [&](size_t n) { return client->Batch(n); });
  // Breaks the cycle made by self_. Without this the client, its server and both loops would
  // outlive the benchmark.
  client->self_.reset();
}

void PrintTable(const char* title, double (Mean::*of)() const, const std::vector<size_t>& sizes) {
  // A case without runs, such as one left out by a filter flag, reads as 0 and prints as 0.00.
  auto get = [&](const std::string& k) { return Results().count(k) ? (Results()[k].*of)() : 0.0; };
  // Divides the two summary values, not run by run: 30 us for b and 20 us for a print as 1.50.
  auto ratio = [&](const std::string& a, const std::string& b) { return get(b) > 0 ? get(a) / get(b) : 0.0; };
  printf("\n%s\n%-8s %10s %8s %8s %10s %10s %10s %10s\n", title, "size", "a us/rtt", "b/a", "c/a", "e1 us/rtt",
         "d1/e1", "e64 us/rtt", "d64/e64");
  for (size_t s : sizes)
    printf("%-8zu %10.2f %8.2f %8.2f %10.2f %10.2f %10.2f %10.2f\n", s, get(Key("a", s)) * 1e6,
           ratio(Key("b", s), Key("a", s)), ratio(Key("c", s), Key("a", s)), get(Key("e1", s)) * 1e6,
           ratio(Key("d1", s), Key("e1", s)), get(Key("e64", s)) * 1e6, ratio(Key("d64", s), Key("e64", s)));
}

void PrintRatios(const std::vector<size_t>& sizes) {
  PrintTable("means over the runs", &Mean::Get, sizes);
  PrintTable("medians of the runs", &Mean::Median, sizes);
}

}  // namespace

// --count=CASE:N runs N round trips of 16 bytes of case a, b or d1 once,
// without timing: the instruction counts of callgrind_gate.sh.
int CountOnly(const std::string& arg) {
  // For --count=d1:500 the prefix takes 8 characters and the colon is at 10, so c is d1 and n is
  // 500.
  size_t colon = arg.find(':');
  std::string c = arg.substr(8, colon - 8);
  size_t n = std::stoul(arg.substr(colon + 1));
  bool ok = false;
  if (c == "a") {
    RawServer server;
    RawClient client(server.port, std::string(16, 'x'), 1);
    ok = client.Batch(n);
  } else if (c == "b") {
    TvServer server;
    TvClient client(server.port, 16, false);
    ok = client.Batch(n);
  } else if (c == "d1") {
    auto client = std::make_shared<RpcClient>(16, 1);
    client->self_ = client;
    ok = client->Batch(n);
    client->self_.reset();
  }
  // An unknown case name leaves ok false and so prints FAILED and exits with 1.
  printf("%s %zu %s\n", c.c_str(), n, ok ? "done" : "FAILED");
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  // Handled before the benchmark library sees the arguments, as its check for unrecognized ones
  // would refuse this flag.
  if (argc > 1 && std::string(argv[1]).rfind("--count=", 0) == 0) return CountOnly(argv[1]);
  const std::vector<size_t> sizes = {16, 1024, 65536};
  for (size_t s : sizes) {
    std::string n = std::to_string(s);
    auto reg = [](benchmark::internal::Benchmark* b) {
      // Wall-clock time is used because the work happens on the loop threads while the benchmark
      // thread mostly sleeps.
      b->Iterations(5)->Unit(benchmark::kMicrosecond)->UseRealTime();
    };
    reg(benchmark::RegisterBenchmark(("a_raw_uv/" + n).c_str(), BM_RawUv, s));
    reg(benchmark::RegisterBenchmark(("b_tv_loop_writes/" + n).c_str(), BM_Tv, s, false));
    reg(benchmark::RegisterBenchmark(("c_tv_foreign_writes/" + n).c_str(), BM_Tv, s, true));
    reg(benchmark::RegisterBenchmark(("e1_raw_uv_packed/" + n).c_str(), BM_RawUvPacked, s, size_t{1}));
    reg(benchmark::RegisterBenchmark(("d1_rpc_sequential/" + n).c_str(), BM_Rpc, s, size_t{1}));
    reg(benchmark::RegisterBenchmark(("e64_raw_uv_packed/" + n).c_str(), BM_RawUvPacked, s, size_t{64}));
    reg(benchmark::RegisterBenchmark(("d64_rpc_window64/" + n).c_str(), BM_Rpc, s, size_t{64}));
  }
  // Repetitions interleave by default, in a random order, so that a change
  // of the machine's load is spread over every case instead of entering a
  // ratio; flags given on the command line come later and win.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char repetitions[] = "--benchmark_repetitions=5";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, {interleave, repetitions});
  int n_args = static_cast<int>(args.size());
  benchmark::Initialize(&n_args, args.data());
  if (benchmark::ReportUnrecognizedArguments(n_args, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatios(sizes);
  return 0;
}
