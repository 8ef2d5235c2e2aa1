#include "menu_if/menu_socket.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/flog.h"

namespace {
std::atomic<int> g_retry_us{1000000};

// Descriptors shut down while a reader or sender was still inside a
// call on them: closed by the last one to leave.
constexpr int kPendingMax = 8;
}  // namespace

std::mutex& MenuSocket_ChangeMutex() {
  static std::mutex mu;
  return mu;
}
std::condition_variable& MenuSocket_ChangeCv() {
  static std::condition_variable cv;
  return cv;
}
void MenuSocket_NotifyChange() {
  // Taken so that a waiter between its test and its wait is not missed.
  { std::lock_guard<std::mutex> lk(MenuSocket_ChangeMutex()); }
  MenuSocket_ChangeCv().notify_all();
}

void MenuIf_SetRetryWaitUs(int us) { g_retry_us.store(us < 0 ? 0 : us); }
int MenuIf_RetryWaitUs() { return g_retry_us.load(); }

MenuTcpSocket::~MenuTcpSocket() {
  int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

void MenuTcpSocket::import(int fd) {
  if (getid() >= 0) shutdown(SHUTDOWN_BOTH);
  {
    std::lock_guard<std::mutex> lk(close_mu_);
    fd_.store(fd);
    gen_.fetch_add(1);
    heard_.store(false);
    int on = 1;
    if (fd >= 0) ioctl(fd, FIONBIO, &on);
    send_active_.store(fd >= 0);
    recv_active_.store(fd >= 0);
  }
  MenuSocket_NotifyChange();
}

// One pending-close slot list per process is enough: the link has two
// sockets and at most one shut-down generation each in flight.
namespace {
std::mutex g_pending_mu;
struct Pending {
  const MenuTcpSocket* owner;
  int fd;
};
Pending g_pending[kPendingMax];
int g_npending = 0;
}  // namespace

void MenuTcpSocket::enter() { users_.fetch_add(1); }

void MenuTcpSocket::leave() {
  std::lock_guard<std::mutex> lk(close_mu_);
  if (users_.fetch_sub(1) == 1) close_when_idle();
}

// Closes this socket's shut-down descriptors (called with close_mu_ held
// and no user inside).
void MenuTcpSocket::close_when_idle() {
  std::lock_guard<std::mutex> lk(g_pending_mu);
  for (int i = 0; i < g_npending;) {
    if (g_pending[i].owner == this) {
      ::close(g_pending[i].fd);
      g_pending[i] = g_pending[--g_npending];
    } else {
      ++i;
    }
  }
}

int MenuTcpSocket::send(const void* data, size_t length, bool wait) {
  int fd;
  {
    std::lock_guard<std::mutex> lk(close_mu_);
    if (!send_active_.load() || fd_.load() < 0) {
      errno = 0;
      return -1;
    }
    enter();
    fd = fd_.load();
  }
  int result = -1;
  bool go = true;
  if (wait) {
    pollfd p = {fd, POLLOUT, 0};
    go = poll(&p, 1, -1) >= 1;
  }
  if (go) {
    auto b = static_cast<const uint8_t*>(data);
    // A frame whose first record is a raw batch goes out without its
    // own frame header and record head: the batch holds whole frames.
    if (length >= 8 && b[2] == 0x00 && b[3] == 0x04 && b[6] == 0xF1 && b[7] == 0x00) {
      ssize_t r = ::send(fd, b + 8, length - 8, MSG_NOSIGNAL);
      result = r < 0 ? -1 : static_cast<int>(r) + 8;
    } else {
      ssize_t r = ::send(fd, b, length, MSG_NOSIGNAL);
      result = r < 0 ? -1 : static_cast<int>(r);
    }
  }
  const int saved = errno;
  leave();
  errno = saved;
  return result;
}

int MenuTcpSocket::recv(void* buffer, size_t size, bool wait) {
  int fd;
  {
    std::lock_guard<std::mutex> lk(close_mu_);
    if (!recv_active_.load() || fd_.load() < 0) return -1;
    enter();
    fd = fd_.load();
  }
  int result = -1;
  bool go = true;
  while (wait) {
    pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, 30000);
    if (r > 0) break;
    if (r < 0) {
      go = false;
      break;
    }
  }
  if (go) {
    ssize_t r = ::recv(fd, buffer, size, 0);
    result = static_cast<int>(r);
    if (r > 0) heard_.store(true);
  }
  const int saved = errno;
  leave();
  errno = saved;
  return result;
}

void MenuTcpSocket::blockMode() {
  int off = 0;
  int fd = fd_.load();
  if (fd >= 0) ioctl(fd, FIONBIO, &off);
}

void MenuTcpSocket::unblockMode() {
  int on = 1;
  int fd = fd_.load();
  if (fd >= 0) ioctl(fd, FIONBIO, &on);
}

void MenuTcpSocket::shutdownIf(unsigned gen, SHUTDOWN_TYPE how) {
  {
    std::lock_guard<std::mutex> lk(close_mu_);
    if (gen_.load() != gen) return;
    shutdown_locked(how);
  }
  MenuSocket_NotifyChange();
}

void MenuTcpSocket::shutdown(SHUTDOWN_TYPE how) {
  {
    std::lock_guard<std::mutex> lk(close_mu_);
    shutdown_locked(how);
  }
  MenuSocket_NotifyChange();
}

// Called with close_mu_ held.
void MenuTcpSocket::shutdown_locked(SHUTDOWN_TYPE how) {
  const int fd = fd_.load();
  flog2("mif", "%s: shutdown %d\n", "shutdown", fd);
  if (fd < 0) return;
  if (how == SHUTDOWN_RECV || how == SHUTDOWN_BOTH) recv_active_.store(false);
  if (how == SHUTDOWN_SEND || how == SHUTDOWN_BOTH) send_active_.store(false);
  // shutdown(2) wakes a reader waiting on the descriptor; the number is
  // released only when no call is inside, so it is never reused under one.
  ::shutdown(fd, how == SHUTDOWN_RECV ? SHUT_RD : how == SHUTDOWN_SEND ? SHUT_WR : SHUT_RDWR);
  if (how != SHUTDOWN_BOTH) return;
  fd_.store(-1);
  if (users_.load() == 0) {
    ::close(fd);
    return;
  }
  std::lock_guard<std::mutex> lp(g_pending_mu);
  if (g_npending < kPendingMax) {
    g_pending[g_npending++] = {this, fd};
  } else {
    flog_err("mif", "%s: descriptor %d left open\n", "shutdown", fd);
  }
}

bool MenuTcpSocket::isSendActive() const { return send_active_.load() && fd_.load() >= 0; }
bool MenuTcpSocket::isRecvActive() const { return recv_active_.load() && fd_.load() >= 0; }

int MenuInterface::send(const void* data, size_t length) {
  if (!sock_) {
    errno = 0;
    return -1;
  }
  return sock_->send(data, length, false);
}

void MenuInterface::shutdown() {
  usleep(6000);
  if (sock_) sock_->shutdown(SHUTDOWN_BOTH);
}

void MenuInterface::shutdownIf(unsigned gen) {
  usleep(6000);
  if (sock_) sock_->shutdownIf(gen, SHUTDOWN_BOTH);
}

bool MenuIfLib_SendFrame(MenuInterface* itf, const uint8_t* frame, size_t length) {
  if (!itf || !frame) return false;
  std::lock_guard<std::mutex> lk(itf->lock());
  // The connection the frame goes to: a stream found closed is shut down
  // only while it is still the one held, and a started frame is never
  // finished on a newer client's stream.
  const unsigned gen = itf->socket() ? itf->socket()->generation() : 0;
  size_t sent = 0;
  for (;;) {
    errno = 0;
    const int r = itf->send(frame + sent, length - sent);
    if (r >= 0) {
      sent += static_cast<size_t>(r);
      if (sent >= length) return true;
      usleep(static_cast<useconds_t>(MenuIf_RetryWaitUs()));
      if (!itf->socket() || itf->socket()->generation() != gen) return false;
      continue;
    }
    if (errno == EPIPE) {
      flog2("mif",
            "Boot2 : Oops! Sending packet through CLOSED socket!\n        Well, Peer seems to have shut down the "
            "connection.\n        I also shut down the I/F ...\n");
      itf->shutdownIf(gen);
      errno = 0;
      return false;
    }
    if (errno != 0 && errno != EAGAIN)
      flog2("mif", "Boot2 : No!! Some trouble happened on sending!!\n        Sending : %d\n        Error   : %d\n",
            static_cast<int>(length - sent), errno);
    if (sent == 0) return false;
    // A started frame is finished in retries, but never on a socket that
    // has been shut down meanwhile (that would retry for ever).
    if (!itf->socket() || !itf->socket()->isSendActive() || itf->socket()->generation() != gen) return false;
    usleep(static_cast<useconds_t>(MenuIf_RetryWaitUs()));
  }
}
