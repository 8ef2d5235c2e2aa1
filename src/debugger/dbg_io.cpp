// Debugger input and output: the console (stdin/stdout) or the network
// debugger's client socket, behind one I/O object; the exit flag with a
// wake-up pipe so that a raised flag ends a blocked read or accept at
// once, whichever thread the signal landed on.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "debugger/vindle.h"
#include "system/system_signal.h"

namespace {
constexpr int kMsgMax = 256;       // one xprintf: at most 255 characters
constexpr int kSendTimeoutSec = 5;  // a client that stops reading is dropped

std::atomic<int> exit_flag{0};
int wake_pipe[2] = {-1, -1};

std::atomic<int> dbg_sock{-1};
std::atomic<int> dbg_fd{-1};
std::atomic<int> is_net_mode{0};
std::atomic<bool> peer_gone{false};
std::atomic<pthread_t> session_thread{};
std::atomic<bool> have_session_thread{false};
std::mutex fd_mutex;  // other threads' writes against the close

// Waits until fd is readable or the exit flag is raised.  1 readable,
// 0 exit flag (or termination), -1 error.
int wait_readable(int fd) {
  for (;;) {
    if (isVindleExitFlag() || IsSignalTerm()) return 0;
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int n = poll(p, wake_pipe[0] >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno != EINTR) return -1;
      Signal_ProcessPending();
      continue;
    }
    if (p[0].revents) return 1;
    if (p[1].revents && !isVindleExitFlag()) {
      char b[64];
      while (read(wake_pipe[0], b, sizeof b) > 0) {
      }
    }
  }
}

// Reads one byte from fd; -1 at the end, on failure or when the exit
// flag is raised.  A signal that leaves the flag alone is taken care of
// and the read goes on.
int read_byte(int fd, bool sock) {
  for (;;) {
    int w = wait_readable(fd);
    if (w <= 0) return -1;
    unsigned char c;
    ssize_t n = sock ? recv(fd, &c, 1, 0) : read(fd, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) {
      Signal_ProcessPending();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return -1;
  }
}

bool on_session_thread() {
  return !have_session_thread.load() || pthread_equal(pthread_self(), session_thread.load());
}

class ConsoleIo : public DebuggerIo {
 public:
  int GetChar() override { return read_byte(STDIN_FILENO, false); }
  void Write(const char* data, size_t n) override {
    while (n > 0) {
      ssize_t w = write(STDOUT_FILENO, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      data += w;
      n -= static_cast<size_t>(w);
    }
  }
};

class NetIo : public DebuggerIo {
 public:
  int GetChar() override {
    int fd = dbg_fd.load();
    if (fd < 0 || peer_gone.load()) return -1;
    int c = read_byte(fd, true);
    if (c < 0 && !isVindleExitFlag()) peer_gone.store(true);
    return c;
  }
  void Write(const char* data, size_t n) override {
    if (!on_session_thread()) {
      // Other threads never wait on a slow client: what does not fit now is dropped.
      std::lock_guard<std::mutex> lock(fd_mutex);
      int fd = dbg_fd.load();
      if (fd >= 0 && !peer_gone.load()) {
        ssize_t w = send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)w;
      }
      return;
    }
    int fd = dbg_fd.load();
    if (fd < 0 || peer_gone.load()) return;
    while (n > 0) {
      ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR && !IsSignalTerm()) continue;
      if (w <= 0) {
        // The client has gone or stopped reading: the session ends.
        peer_gone.store(true);
        setVindleExitFlag();
        return;
      }
      data += w;
      n -= static_cast<size_t>(w);
    }
  }
};

ConsoleIo console_io;
NetIo net_io;
std::atomic<DebuggerIo*> test_io{nullptr};

DebuggerIo* current_io() {
  DebuggerIo* t = test_io.load();
  if (t) return t;
  if (is_net_mode.load()) return &net_io;
  return &console_io;
}

void wake() {
  if (wake_pipe[1] >= 0) {
    char b = 1;
    ssize_t w = write(wake_pipe[1], &b, 1);
    (void)w;
  }
}

void say_errno(const char* what) { perror(what); }

in_addr_t listen_address() {
  const char* s = getenv("KESMUND_DEBUGGER_ADDR");
  in_addr a{};
  if (s && *s) {
    if (inet_pton(AF_INET, s, &a) == 1) return a.s_addr;
    fprintf(stderr, "[Debugger Net] KESMUND_DEBUGGER_ADDR \"%s\" is no IPv4 address: 127.0.0.1\n", s);
  }
  return htonl(INADDR_LOOPBACK);
}
}  // namespace

// ---- flags -------------------------------------------------------------------------------
void DebuggerIo_Initialize() {
  if (wake_pipe[0] >= 0) return;
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
}

void setVindleExitFlag() {
  exit_flag.store(1);
  setVindleBreakFlag();
  wake();
}

void clearVindleExitFlag() {
  if (wake_pipe[0] >= 0) {
    char b[64];
    while (read(wake_pipe[0], b, sizeof b) > 0) {
    }
  }
  exit_flag.store(0);
}

int isVindleExitFlag() { return exit_flag.load(std::memory_order_relaxed); }

// Sleeps until the time has passed or the exit flag is raised.
void DebuggerIo_Sleep(int64_t ms) {
  if (ms <= 0) return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t end = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + ms;
  for (;;) {
    if (isVindleExitFlag()) return;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t left = end - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
    if (left <= 0) return;
    pollfd p{wake_pipe[0], POLLIN, 0};
    int n = poll(&p, wake_pipe[0] >= 0 ? 1 : 0, static_cast<int>(left > 1000 ? 1000 : left));
    if (n < 0 && errno == EINTR) Signal_ProcessPending();
    if (n > 0 && !isVindleExitFlag()) {
      char b[64];
      while (read(wake_pipe[0], b, sizeof b) > 0) {
      }
    }
  }
}

// ---- console -----------------------------------------------------------------------------
void Debugger_SetIo(DebuggerIo* io) { test_io.store(io); }

void DebuggerIo_Write(const char* data, size_t n) { current_io()->Write(data, n); }

int xprintf(const char* fmt, ...) {
  char msg[kMsgMax];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  if (n < 0) return n;
  size_t len = static_cast<size_t>(n) < sizeof msg ? static_cast<size_t>(n) : sizeof msg - 1;
  current_io()->Write(msg, len);
  return static_cast<int>(len);
}

int xputc(int c) {
  char b = static_cast<char>(c);
  current_io()->Write(&b, 1);
  return 0;
}

int xgetc() { return current_io()->GetChar(); }

// ---- network debugger ---------------------------------------------------------------------
int DebuggerNet_Initialize(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    say_errno("[Debugger Net] sock failed");
    return -1;
  }
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = listen_address();
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    say_errno("[Debugger Net] bind failed");
    close(s);
    return -1;
  }
  if (listen(s, 5) != 0) {
    say_errno("[Debugger Net] listen failed");
    close(s);
    return -1;
  }
  dbg_sock.store(s);
  is_net_mode.store(1);
  return 0;
}

int DebuggerNet_Accept() {
  int s = dbg_sock.load();
  if (s < 0) return -1;
  for (;;) {
    int w = wait_readable(s);
    if (w == 0) {
      // The flag ends a session; with none running only termination counts.
      if (IsSignalTerm()) return -1;
      clearVindleExitFlag();
      continue;
    }
    int c = w > 0 ? accept4(s, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (c >= 0) {
      timeval tv{kSendTimeoutSec, 0};
      setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      int one = 1;
      setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      session_thread.store(pthread_self());
      have_session_thread.store(true);
      peer_gone.store(false);
      dbg_fd.store(c);
      return 0;
    }
    if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) {
      Signal_ProcessPending();
      if (IsSignalTerm()) return -1;
      continue;
    }
    say_errno("[Debugger Net] accept failed");
    // A lasting failure (no descriptors left) must not spin the main thread.
    DebuggerIo_Sleep(100);
    return -1;
  }
}

int DebuggerNet_Close() {
  std::lock_guard<std::mutex> lock(fd_mutex);
  int fd = dbg_fd.exchange(-1);
  if (fd < 0) return 0;
  // Keys the session did not read (the LF after "exit()" CR) would make
  // the close a reset, which can cost the client the last output.
  shutdown(fd, SHUT_WR);
  char b[256];
  while (recv(fd, b, sizeof b, MSG_DONTWAIT) > 0) {
  }
  close(fd);
  return 0;
}

void DebuggerNet_Finalize() {
  int s = dbg_sock.exchange(-1);
  if (s >= 0) close(s);
}

int DebuggerNet_IsOn() { return is_net_mode.load(); }
int DebuggerNet_GetFd() { return dbg_fd.load(); }

int DebuggerNet_GetPort() {
  int s = dbg_sock.load();
  if (s < 0) return -1;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
  return ntohs(a.sin_port);
}
