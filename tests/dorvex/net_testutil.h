// Helpers of the message library's network tests: a recording handler,
// captured log lines, waiting on conditions, free ports and raw peers.
#pragma once
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dorvex/group.h"
#include "dorvex/handler.h"
#include "dorvex/log.h"
#include "dorvex/tcp.h"
#include "dorvex/timer.h"

namespace nettest {

// Generous: the suite also runs on loaded and instrumented builds.
constexpr auto kWait = std::chrono::seconds(30);

// A mutex, a condition and a change counter that tests wait on.
class Monitor {
 public:
  template <typename Fn>
  void Change(Fn&& fn) {
    std::lock_guard<std::mutex> lk(m_);
    fn();
    cv_.notify_all();
  }
  bool WaitFor(const std::function<bool()>& pred) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, kWait, pred);
  }
  template <typename Fn>
  auto Read(Fn&& fn) {
    std::lock_guard<std::mutex> lk(m_);
    return fn();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
};

// One handler call as recorded.
struct Event {
  enum Kind { kConnect, kDisconnect, kMessage, kError } kind;
  int socket_id = -1;
  int error = 0;       // OnDisconnect, OnError
  std::string text;    // OnDisconnect: the error's message
  int msg_type = -1;   // OnMessage, OnError
  uint32_t msgid = 0;  // request or response
  std::string method;  // request or notification
  std::string value;   // params or result, as text
  bool on_loop_thread = true;
};

// Records every call; optional hooks run first (on the loop thread).
class Recorder : public dorvex::Handler {
 public:
  explicit Recorder(std::shared_ptr<dorvex::EventLoopImpl> loop = nullptr) : loop_(std::move(loop)) {}

  void OnConnect(const dorvex::Socket& s) override {
    KeepLast(s);
    if (on_connect) on_connect(s);
    Add({Event::kConnect, s.GetId()});
  }
  void OnDisconnect(const dorvex::Socket& s, const dorvex::Error& e) override {
    Event ev{Event::kDisconnect, s.GetId()};
    ev.error = e.Code();
    ev.text = e.Message();
    Add(ev);
  }
  void OnMessage(const dorvex::Socket& s, const dorvex::Message& m) override {
    if (on_message) on_message(s, m);
    Event ev = Describe(Event::kMessage, s, m);
    Add(ev);
  }
  void OnError(const dorvex::Socket& s, const dorvex::Message& m, const dorvex::Error& e) override {
    Event ev = Describe(Event::kError, s, m);
    ev.error = e.Code();
    Add(ev);
  }

  static Event Describe(Event::Kind kind, const dorvex::Socket& s, const dorvex::Message& m) {
    Event ev{kind, s.GetId()};
    ev.msg_type = m.type;
    if (auto* r = dynamic_cast<const dorvex::Request*>(&m)) {
      ev.msgid = r->msgid;
      ev.method = r->method;
      ev.value = r->params.stringify(0);
    } else if (auto* p = dynamic_cast<const dorvex::Response*>(&m)) {
      ev.msgid = p->msgid;
      ev.value = p->result.stringify(0);
    } else if (auto* n = dynamic_cast<const dorvex::Notify*>(&m)) {
      ev.method = n->method;
      ev.value = n->params.stringify(0);
    }
    return ev;
  }

  int Count(Event::Kind kind) {
    return mon.Read([&] {
      int n = 0;
      for (const Event& e : events_) n += e.kind == kind;
      return n;
    });
  }
  bool WaitCount(Event::Kind kind, int n) {
    return mon.WaitFor([&] {
      int c = 0;
      for (const Event& e : events_) c += e.kind == kind;
      return c >= n;
    });
  }
  // Waits for a message (request or notification) of this method.
  bool WaitMethod(const std::string& method) {
    return mon.WaitFor([&] {
      for (const Event& e : events_)
        if (e.kind == Event::kMessage && e.method == method) return true;
      return false;
    });
  }
  std::vector<Event> Events() {
    return mon.Read([&] { return events_; });
  }
  std::vector<Event> Of(Event::Kind kind) {
    std::vector<Event> out;
    for (const Event& e : Events())
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  // The last socket seen connecting.
  dorvex::Socket Last() {
    return mon.Read([&] { return last_; });
  }

  Monitor mon;
  std::function<void(const dorvex::Socket&)> on_connect;
  std::function<void(const dorvex::Socket&, const dorvex::Message&)> on_message;

 private:
  void Add(Event ev) {
    if (loop_) ev.on_loop_thread = loop_->OnLoopThread();
    mon.Change([&] { events_.push_back(ev); });
  }
  std::shared_ptr<dorvex::EventLoopImpl> loop_;
  std::vector<Event> events_;
  dorvex::Socket last_;

 public:
  // Keeps the socket of OnConnect (servers hand it only there).
  void KeepLast(const dorvex::Socket& s) {
    mon.Change([&] { last_ = s; });
  }
};

// Captured lines of the library's log (callback sink, debug level).
class LogCapture {
 public:
  LogCapture() { Enable(); }
  ~LogCapture() {
    dorvex::log::DisableCallback();
    dorvex::log::SetLevel(dorvex::log::kNone);
    std::lock_guard<std::mutex> lk(Mu());
    Current() = nullptr;
  }
  // Again after a client or server was destroyed (that turns the sinks off).
  void Enable() {
    {
      std::lock_guard<std::mutex> lk(Mu());
      Current() = this;
    }
    dorvex::log::SetLevel(dorvex::log::kDebug);
    dorvex::log::EnableCallback(&LogCapture::Sink);
  }
  bool Has(const std::string& part) {
    return mon.Read([&] {
      for (const auto& l : lines_)
        if (l.second.find(part) != std::string::npos) return true;
      return false;
    });
  }
  int Level(const std::string& part) {
    return mon.Read([&] {
      for (const auto& l : lines_)
        if (l.second.find(part) != std::string::npos) return static_cast<int>(l.first);
      return -2;
    });
  }
  int CountOf(const std::string& part) {
    return mon.Read([&] {
      int n = 0;
      for (const auto& l : lines_) n += l.second.find(part) != std::string::npos;
      return n;
    });
  }
  bool WaitFor(const std::string& part) {
    return mon.WaitFor([&] {
      for (const auto& l : lines_)
        if (l.second.find(part) != std::string::npos) return true;
      return false;
    });
  }
  std::string All() {
    return mon.Read([&] {
      std::string s;
      for (const auto& l : lines_) s += l.second + "\n";
      return s;
    });
  }

 private:
  static std::mutex& Mu() {
    static auto* m = new std::mutex;
    return *m;
  }
  static LogCapture*& Current() {
    static LogCapture* c = nullptr;
    return c;
  }
  static void Sink(dorvex::log::Level level, const char*, int, const char*, const char* message) {
    std::lock_guard<std::mutex> lk(Mu());
    if (LogCapture* c = Current()) c->mon.Change([&] { c->lines_.emplace_back(level, message); });
  }
  Monitor mon;
  std::vector<std::pair<dorvex::log::Level, std::string>> lines_;
};

// Runs `fn` on the loop thread and returns once it has run (after the
// callback the loop runs now, and all before it: a timer of 0 ms fires
// only after them).
inline void OnLoop(const dorvex::EventLoop& loop, const std::function<void()>& fn) {
  struct Done {
    const std::function<void()>& fn;
    Monitor mon;
    bool fired = false;
  } done{fn};
  dorvex::Timer t(loop);
  ASSERT_EQ(0, t.Start([](void* arg) {
    auto* d = static_cast<Done*>(arg);
    d->fn();
    d->mon.Change([&] { d->fired = true; });
  }, 0, &done).Code());
  ASSERT_TRUE(done.mon.WaitFor([&] { return done.fired; }));
}

// Returns once the loop has finished the callback it runs now (and all
// before it).
inline void Sync(const dorvex::EventLoop& loop) {
  OnLoop(loop, [] {});
}

// A port on 127.0.0.1 that was free a moment ago.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = -1;
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Starts the server on a free port of host; the port, or -1.
inline int StartServer(const dorvex::Server& server, const std::string& host = "127.0.0.1") {
  for (int i = 0; i < 50; ++i) {
    int port = FreePort();
    dorvex::Error e = server.Start(host, port);
    if (e.Code() == dorvex::kSuccess) return port;
    if (e.Code() != dorvex::kAddressInUse) return -1;
  }
  return -1;
}

// A plain listening socket on 127.0.0.1 (backlog as given).
inline int RawListener(int* port, int backlog = 16) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// Accepts one connection (bounded wait); -1 when none came.
inline int RawAccept(int lfd) {
  pollfd p{lfd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())) != 1) return -1;
  return accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
}

// A plain client connected to 127.0.0.1:port.
inline int RawConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool WriteAll(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Reads until `want` bytes arrived, the peer closed, or the wait ran out.
inline std::string ReadSome(int fd, size_t want) {
  std::string out;
  auto until = std::chrono::steady_clock::now() + kWait;
  while (out.size() < want && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) != 1) continue;
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// True when the peer closed the connection within the wait.
inline bool WaitClosed(int fd) {
  auto until = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) != 1) continue;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

template <typename M>
std::string Pack(const M& m) {
  msgpack::sbuffer buf;
  msgpack::packer<msgpack::sbuffer> pk(buf);
  m.msgpack_pack(pk);
  return std::string(buf.data(), buf.size());
}

// Parses the messages in bytes (complete ones only).
inline std::vector<dorvex::Received> Unpack(const std::string& bytes) {
  std::vector<dorvex::Received> out;
  dorvex::StreamDecoder d;
  d.Feed(bytes.data(), bytes.size());
  for (;;) {
    dorvex::Received r{dorvex::Received::kMalformed, nullptr};
    if (d.Next(SIZE_MAX, &r) != dorvex::StreamDecoder::kMessage) break;
    out.push_back(std::move(r));
  }
  return out;
}

// Reads until n whole messages arrived (fewer when the peer closed or the
// wait ran out).
inline std::vector<dorvex::Received> ReadMessages(int fd, size_t n) {
  std::string bytes;
  std::vector<dorvex::Received> got;
  while (got.size() < n) {
    std::string more = ReadSome(fd, 1);
    if (more.empty()) break;
    bytes += more;
    got = Unpack(bytes);
  }
  return got;
}

}  // namespace nettest
