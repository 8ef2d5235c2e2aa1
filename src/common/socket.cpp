#include "common/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
constexpr int kPollOnStack = 64;

// select-style time-out as a ppoll time-out; null waits without limit.
const timespec* to_timespec(const timeval* tv, timespec* ts) {
  if (!tv) return nullptr;
  long sec = tv->tv_sec < 0 ? 0 : tv->tv_sec;
  long usec = tv->tv_usec < 0 ? 0 : tv->tv_usec;
  sec += usec / 1000000;
  usec %= 1000000;
  ts->tv_sec = sec;
  ts->tv_nsec = usec * 1000;
  return ts;
}

// A descriptor select would report readable: data, end of stream or error.
bool readable(short revents) { return (revents & (POLLIN | POLLHUP | POLLERR)) != 0; }

class SlotLock {
 public:
  explicit SlotLock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
  ~SlotLock() { pthread_mutex_unlock(m_); }
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;

 private:
  pthread_mutex_t* m_;
};

// Room for n descriptors: on the stack for the usual small tables.
class FdList {
 public:
  explicit FdList(int n) : p_(stack_) {
    if (n > kPollOnStack) {
      heap_.reset(new int[n]);
      p_ = heap_.get();
    }
  }
  int* get() { return p_; }

 private:
  int stack_[kPollOnStack];
  std::unique_ptr<int[]> heap_;
  int* p_;
};

void close_quiet(int fd) {
  if (fd < 0) return;
  shutdown(fd, SHUT_RDWR);
  close(fd);
}
}  // namespace

// ---------------------------------------------------------------------------
// SocketLib

int SocketLib::log(const char* fmt, ...) const {
  if (!log_) return 0;
  char text[256];
  int e = errno;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  errno = e;
  return log_("%s", text);
}

int SocketLib::Listen(int port, int backlog) const {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    int e = errno;
    log("socket server err, ret=%d, port=%d, errno=%d, %m\n", fd, port, e);
    return -1;
  }
  int on = 1;
  int rc = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (rc < 0) {
    int e = errno;
    log("setsockopt reuse addr err, ret=%d, fd=%d, errno=%d, %m\n", rc, fd, e);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (port < 0 || port > 65535) {
    rc = -1;
    errno = EINVAL;
  } else {
    addr.sin_port = htons(static_cast<uint16_t>(port));
    rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (rc < 0) {
    int e = errno;
    log("bind err, ret=%d, port=%d, errno=%d, %m\n", rc, port, e);
    close(fd);
    sleep(1);
    return -1;
  }
  rc = listen(fd, backlog);
  if (rc < 0) {
    int e = errno;
    log("listen err, ret=%d, max=%d, errno=%d, %m\n", rc, backlog, e);
    close(fd);
    return -1;
  }
  return fd;
}

int SocketLib::Connect(int port, const char* address) const {
  const char* text = address ? address : "";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (!address || port < 0 || port > 65535 || inet_pton(AF_INET, address, &addr.sin_addr) != 1) {
    errno = EINVAL;
    log("connect err, ip=%s:%d, errno=%d, %m\n", text, port, EINVAL);
    return -1;
  }
  addr.sin_port = htons(static_cast<uint16_t>(port));
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    int e = errno;
    log("socket client err, ret=%d, ip=%s:%d, errno=%d, %m\n", fd, text, port, e);
    return -1;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    int e = errno;
    log("connect err, ip=%s:%d, errno=%d, %m\n", text, port, e);
    close(fd);
    return -1;
  }
  return fd;
}

int SocketLib::Accept(int fd, sockaddr_in* address) const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int nfd = accept4(fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
  if (nfd < 0) {
    int e = errno;
    log("accept err, ret=%d, errno=%d, %m\n", nfd, e);
    return -1;
  }
  if (address) *address = addr;
  return nfd;
}

int SocketLib::Receive(int fd, void* buffer, size_t size, int flags) const {
  ssize_t n = recv(fd, buffer, size, flags);
  if (n < 0) {
    int e = errno;
    log("recv err, ret=%d, fd=%d, errno=%d, %m\n", static_cast<int>(n), fd, e);
  }
  return static_cast<int>(n);
}

int SocketLib::Send(int fd, const void* bytes, size_t length, int flags) const {
  ssize_t n = send(fd, bytes, length, flags | MSG_NOSIGNAL);
  if (n < 0) {
    int e = errno;
    log("send err, ret=%d, errno=%d, %m\n", static_cast<int>(n), e);
  }
  return static_cast<int>(n);
}

int SocketLib::Send(int fd, const void* bytes, size_t length, int retries, const timeval* timeout) const {
  if (length == 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  size_t sent = 0;
  int count = 0;
  int total = static_cast<int>(length);
  for (;;) {
    ssize_t n = send(fd, p + sent, length - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<size_t>(n);
    if (sent >= length) {
      if (count > 0) log("send done, retry count=%d, fd=%d\n", count, fd);
      break;
    }
    if (count >= retries) {
      log("send err, retry count over, len=%d/%d, count=%d, fd=%d\n", static_cast<int>(sent), total, count, fd);
      break;
    }
    ++count;
    log("send waiting, len=%d/%d, count=%d, fd=%d\n", static_cast<int>(sent), total, count, fd);
    pollfd pfd{fd, POLLOUT, 0};
    timespec ts;
    int rc = ppoll(&pfd, 1, to_timespec(timeout, &ts), nullptr);
    if (rc < 0) {
      int e = errno;
      log("send err, select ret=%d, errno=%d, %m\n", rc, e);
      break;
    }
    if (rc == 0) {
      log("send err, select timeout, len=%d/%d, count=%d,fd=%d\n", static_cast<int>(sent), total, count, fd);
      break;
    }
    if (pfd.revents & POLLNVAL) {
      errno = EBADF;
      log("send err, select ret=%d, errno=%d, %m\n", -1, EBADF);
      break;
    }
  }
  return static_cast<int>(sent);
}

int SocketLib::Select(const int* fds, int count, const timeval* timeout) const {
  pollfd on_stack[kPollOnStack];
  std::unique_ptr<pollfd[]> on_heap;
  pollfd* pfds = on_stack;
  if (count > kPollOnStack) {
    on_heap.reset(new pollfd[count]);
    pfds = on_heap.get();
  }
  int used = 0;
  for (int i = 0; i < count; ++i) {
    if (fds[i] < 0) continue;
    pfds[used++] = pollfd{fds[i], POLLIN, 0};
  }
  timespec ts;
  int rc = ppoll(used ? pfds : nullptr, static_cast<nfds_t>(used), to_timespec(timeout, &ts), nullptr);
  if (rc < 0) {
    int e = errno;
    if (e == EINTR)
      log("select end recv signal\n");
    else
      log("select err, ret=%d, errno=%d, %m\n", rc, e);
    return -1;
  }
  if (rc == 0) return -2;
  for (int i = 0; i < used; ++i) {
    if (pfds[i].revents & POLLNVAL) {
      errno = EBADF;
      log("select err, ret=%d, errno=%d, %m\n", -1, EBADF);
      return -1;
    }
  }
  // First ready member in array order.
  for (int i = 0; i < used; ++i)
    if (readable(pfds[i].revents)) return pfds[i].fd;
  return -2;
}

int SocketLib::Disconnect(int fd, int how) const {
  if (fd < 0) return -1;
  shutdown(fd, how);
  return close(fd);
}

int SocketLib::LocalPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  return ntohs(addr.sin_port);
}

// ---------------------------------------------------------------------------
// SocketMng

SocketMng::SocketMng(int n) : n_(n > 0 ? n : 0), slots_(new SockMng_t[n_ > 0 ? n_ : 1]) {
  for (int i = 0; i < n_; ++i) pthread_mutex_init(&slots_[i].mutex, nullptr);
}

SocketMng::~SocketMng() {
  for (int i = 0; i < n_; ++i) pthread_mutex_destroy(&slots_[i].mutex);
}

int SocketMng::Add(int fd, int id, const sockaddr_in* address) {
  if (fd < 0) return -1;
  for (int i = 0; i < n_; ++i) {
    SlotLock lk(&slots_[i].mutex);
    SockMng_t& s = slots_[i];
    if (s.fd != -1) continue;
    s.fd = fd;
    s.id = id;
    s.addr = sockaddr_in{};
    if (address) {
      s.addr.sin_family = AF_INET;
      s.addr.sin_port = address->sin_port;
      s.addr.sin_addr = address->sin_addr;
    }
    return 0;
  }
  return -1;
}

int SocketMng::Add_Fd(int fd, const sockaddr_in* address) { return Add(fd, -1, address); }

int SocketMng::Set_Id(int fd, int id) {
  if (fd < 0) return -1;
  for (int i = 0; i < n_; ++i) {
    SlotLock lk(&slots_[i].mutex);
    if (slots_[i].fd == fd) {
      slots_[i].id = id;
      return 0;
    }
  }
  return -1;
}

int SocketMng::Clear(int fd) {
  if (fd < 0) return -1;
  int rc = -1;
  for (int i = 0; i < n_; ++i) {
    SlotLock lk(&slots_[i].mutex);
    SockMng_t& s = slots_[i];
    if (s.fd != fd) continue;
    s.fd = -1;
    s.id = -1;
    s.addr = sockaddr_in{};
    rc = 0;
  }
  return rc;
}

int SocketMng::Get_Fd(int id) {
  int fd = -1;
  for (int i = 0; i < n_; ++i) {
    SlotLock lk(&slots_[i].mutex);
    if (slots_[i].fd != -1 && slots_[i].id == id) fd = slots_[i].fd;
  }
  return fd;
}

int SocketMng::Get_Id(int fd) {
  if (fd < 0) return -1;
  int id = -1;
  for (int i = 0; i < n_; ++i) {
    SlotLock lk(&slots_[i].mutex);
    if (slots_[i].fd == fd) id = slots_[i].id;
  }
  return id;
}

int SocketMng::Get_Fds(int* fds) {
  int count = 0;
  // Clients first, then the listeners.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < n_; ++i) {
      SlotLock lk(&slots_[i].mutex);
      const SockMng_t& s = slots_[i];
      if (s.fd == -1 || (s.id == -2) != (pass == 1)) continue;
      if (count < n_) fds[count++] = s.fd;
    }
  }
  return count;
}

const char* SocketMng::Get_IPAddress(int fd, int* port) {
  static thread_local char text[INET_ADDRSTRLEN];
  if (port) *port = 0;
  if (fd < 0) return nullptr;
  for (int i = n_ - 1; i >= 0; --i) {
    SlotLock lk(&slots_[i].mutex);
    if (slots_[i].fd != fd) continue;
    if (!inet_ntop(AF_INET, &slots_[i].addr.sin_addr, text, sizeof text)) text[0] = 0;
    if (port) *port = ntohs(slots_[i].addr.sin_port);
    return text;
  }
  return nullptr;
}

bool SocketMng::lock_mutex(int slot) {
  if (slot < 0 || slot >= n_) return false;
  return pthread_mutex_lock(&slots_[slot].mutex) == 0;
}

bool SocketMng::unlock_mutex(int slot) {
  if (slot < 0 || slot >= n_) return false;
  return pthread_mutex_unlock(&slots_[slot].mutex) == 0;
}

// ---------------------------------------------------------------------------
// SingleSocket

SingleSocket::~SingleSocket() {
  close_quiet(peer_fd_);
  close_quiet(listen_fd_);
}

int SingleSocket::Listen(int port) {
  if (listen_fd_ >= 0) return 0;
  listen_fd_ = lib_.Listen(port, 1);
  return listen_fd_ >= 0 ? 0 : -1;
}

int SingleSocket::Connect(const char* address, int port) {
  if (peer_fd_ >= 0) return 0;
  peer_fd_ = lib_.Connect(port, address);
  return peer_fd_ >= 0 ? 0 : -1;
}

int SingleSocket::Accept(sockaddr_in* address, const timeval* timeout) {
  if (listen_fd_ < 0) return -1;
  if (lib_.Select(&listen_fd_, 1, timeout) != listen_fd_) return -1;
  int fd = lib_.Accept(listen_fd_, address);
  if (fd < 0) return -1;
  // A reconnecting peer replaces the old one; the old descriptor is closed.
  close_quiet(peer_fd_);
  peer_fd_ = fd;
  return 0;
}

int SingleSocket::Receive(void* buffer, size_t size, const timeval* timeout) {
  if (peer_fd_ < 0) return -1;
  int r = lib_.Select(&peer_fd_, 1, timeout);
  if (r == -2) return 0;
  if (r != peer_fd_) return -1;
  int n = lib_.Receive(peer_fd_, buffer, size, 0);
  return n > 0 ? n : -1;
}

int SingleSocket::Send(const void* bytes, size_t length, int flags) {
  if (peer_fd_ < 0) return -1;
  return lib_.Send(peer_fd_, bytes, length, flags);
}

int SingleSocket::Send(const void* bytes, size_t length, int retries, const timeval* timeout) {
  if (peer_fd_ < 0) return -1;
  return lib_.Send(peer_fd_, bytes, length, retries, timeout);
}

int SingleSocket::Disconnect() {
  if (peer_fd_ < 0) return -1;
  close_quiet(peer_fd_);
  peer_fd_ = -1;
  return 0;
}

// ---------------------------------------------------------------------------
// MultiSocket

MultiSocket::~MultiSocket() {
  FdList fds(n_);
  int count = mng_.Get_Fds(fds.get());
  for (int i = 0; i < count; ++i) Disconnect(fds.get()[i]);
}

int MultiSocket::Listen(int port) {
  int fd = lib_.Listen(port, n_);
  if (fd < 0) return -1;
  if (mng_.Add(fd, -2, nullptr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int MultiSocket::Connect(const char* address, int port) {
  int fd = lib_.Connect(port, address);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &addr.sin_addr);
  if (mng_.Add_Fd(fd, &addr) != 0) {
    close_quiet(fd);
    return -1;
  }
  return fd;
}

int MultiSocket::Accept() {
  int lfd = mng_.Get_Fd(-2);
  if (lfd < 0) return -1;
  sockaddr_in addr{};
  int fd = lib_.Accept(lfd, &addr);
  if (fd < 0) return -1;
  if (mng_.Add_Fd(fd, &addr) != 0) {
    close_quiet(fd);
    return -1;
  }
  return fd;
}

int MultiSocket::SelectAll(int* fd, const timeval* timeout) {
  FdList fds(n_);
  int count = mng_.Get_Fds(fds.get());
  if (count == 0) return -1;
  int r = lib_.Select(fds.get(), count, timeout);
  if (r == -2) return 0;
  if (r < 0) return -1;
  if (fd) *fd = r;
  return 0;
}

int MultiSocket::Receive(int fd, void* buffer, size_t size) {
  int n = lib_.Receive(fd, buffer, size, 0);
  return n > 0 ? n : -1;
}

int MultiSocket::Send(int fd, const void* bytes, size_t length, int flags) {
  return lib_.Send(fd, bytes, length, flags);
}

int MultiSocket::Send(int fd, const void* bytes, size_t length, int retries, const timeval* timeout) {
  return lib_.Send(fd, bytes, length, retries, timeout);
}

int MultiSocket::Disconnect(int fd) {
  // The slot is freed before the descriptor number can be reused.
  mng_.Clear(fd);
  lib_.Disconnect(fd, SHUT_RDWR);
  return 0;
}
