// The packet link: peer records, their threads and connections, and the
// per-field frame assembly and transmission.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/flog.h"
#include "common/pi_mutex.h"
#include "common/ringbuf.h"
#include "common/sysenv.h"
#include "common/utl.h"
#include "common/xsys.h"
#include "duv/duv.h"
#include "duv/duv_frame.h"

#define DUVLOG(level, tag, ...) xsys_tagsyslog(level, "DUV", tag, __VA_ARGS__)

namespace {

constexpr int kPriority = 80;
constexpr int kBaseId = 100;
constexpr int kSlots = 40;         // send slots, by peer id - 101
constexpr int kLastServedId = 139; // ids 101 .. 139 get frames
constexpr int kMaxPeers = 200;     // records beyond this are refused
constexpr size_t kReadBuf = 8192;
constexpr int kMaxIfs = 16;
const char kVersion[] = "V2.2.1";

struct RecvArg {
  clist_t* rec;
  bool client;
};

}  // namespace

// One TCP connection of a peer.
struct peer_t {
  int fd = -1;
  int req = 0;   // on c: 1 connect, -1 close, 0 none
  int stat = 0;  // not used
  int go = 0;    // lets the receive thread start reading
  sockaddr_in sin{};
  pthread_t th{};
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;  // guards go
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  // The socket its receive thread reads, and the one a frame is being
  // written to with the record's mutex let go (-1: none).  A close of
  // such a socket elsewhere only shuts it down and takes it off the
  // record; the reader or the writer, whichever is last, closes it.  So
  // its number cannot be reused for another socket under a read or a
  // write, and while one holds it, fd == that number means the same
  // connection.
  int reading_fd = -1;
  int writing_fd = -1;
  // A send on this socket failed or was short: nothing more goes out on it
  // (the stream would lose its frame boundaries) until it is closed.
  bool broken = false;
};

// A peer record (and this node's own record, the list head).
struct clist_t {
  int id = 0;
  peer_t s;  // the connection the peer opened (accepted here)
  peer_t c;  // the connection this node opened
  int status = 0;
  int rcvd = 0;
  std::atomic<int> v_dead{0};
  int requested = 0;
  pthread_t th{};
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  clist_t* prev = nullptr;
  std::atomic<clist_t*> next{nullptr};
  ringbuf ring_r, ring_p, ring_v, ring_i;
  std::atomic<bool> rings{false};
  int send_on_s = 0;
  char name[16] = {};
  // not in the wire or the interface
  uint32_t addr = 0;
  RecvArg arg_s{}, arg_c{};
  bool no_server_said = false;
  bool retry_said = false;
  bool no_frames_said = false;
  // The record's mutex serialises sends from the panel threads and is met
  // by the link's own threads and the field clock's frame assembly: it
  // inherits the priority of whoever waits on it.
  clist_t() { PiMutexInit(&mutex); }
};

namespace {

struct SendSlot {
  uint8_t* buf;
  int len;
  clist_t* peer;
  bool on_s;
};

std::atomic<clist_t*> g_base{nullptr};
clist_t* g_tail = nullptr;  // under the base mutex
int g_peers = 0;
std::atomic<bool> g_init{false};
std::atomic<bool> g_accept_stop{false};
int g_listen = -1;
pthread_t g_accept_th;
int g_mode = 1;
int duv_gid = 0;
uint32_t g_ifs[kMaxIfs];
int g_nifs = 0;
std::atomic<void (*)(int)> g_write_hook{nullptr};

SendSlot* sb[kSlots];  // "Systimer" only
int nsb = 0;

long tid() { return static_cast<long>(syscall(SYS_gettid)); }
bool is_loopback(uint32_t a) { return (a >> 24) == 127; }

void dotted(uint32_t a, char* out, size_t size) {
  struct in_addr in;
  in.s_addr = htonl(a);
  inet_ntop(AF_INET, &in, out, static_cast<socklen_t>(size));
}

sockaddr_in sockaddr_of(uint32_t a, int port) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_addr.s_addr = htonl(a);
  s.sin_port = htons(static_cast<uint16_t>(port));
  return s;
}

int port_of(const peer_t& p) { return ntohs(p.sin.sin_port); }

void linger0(int fd) {
  struct linger l = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// A peer record's mutex.  Sends of the panel threads (some under the
// processor link's own send lock) meet it, so nothing written to a log
// under it waits on a disk or syslog write there: the lines are kept,
// formatted, for the thread's log hold and written after the mutex is
// let go.  A wait on the record's condition opens no line of its own.
void rec_lock(clist_t* r) {
  pthread_mutex_lock(&r->mutex);
  LogHold_Begin();
}
void rec_unlock(clist_t* r) {
  pthread_mutex_unlock(&r->mutex);
  LogHold_End();
}

// Under the record's mutex.
void conn_close_locked(peer_t& p) {
  if (p.fd < 0) return;
  shutdown(p.fd, SHUT_RDWR);
  linger0(p.fd);
  if (p.fd != p.reading_fd && p.fd != p.writing_fd) close(p.fd);
  p.fd = -1;
  p.broken = false;
}

void set_go(peer_t& p) {
  pthread_mutex_lock(&p.mutex);
  p.go = 1;
  pthread_cond_signal(&p.cond);
  pthread_mutex_unlock(&p.mutex);
}

// Sends one frame on connection p of r.  Called with the record's mutex
// held and p open, not broken and not being written; lets the mutex go for
// the write itself (no lock is held across a socket write) and returns
// with it held again.  Meanwhile p.writing_fd keeps the socket's number
// for this writer: a close of p on another thread only shuts the socket
// down (the write fails) and takes it off the record, and the writer
// closes it here, so the frame can never go to another socket opened
// under the same number.  Returns 0 when the frame went, -1 when the send
// failed or was short (errno and *sent as duv_send_frame) on the
// connection still in p, for the caller to mark; 1 when it failed on a
// connection closed meanwhile, which that close has dealt with.
int conn_send(clist_t* r, peer_t& p, const uint8_t* frame, size_t length, ssize_t* sent) {
  const int fd = p.fd;
  p.writing_fd = fd;
  rec_unlock(r);
  if (void (*hook)(int) = g_write_hook.load(std::memory_order_acquire)) hook(r->id);
  const int res = duv_send_frame(fd, frame, length, sent);
  const int e = errno;
  rec_lock(r);
  p.writing_fd = -1;
  if (p.fd != fd) {
    if (fd != p.reading_fd) close(fd);  // else the reader closes it
    return res == 0 ? 0 : 1;
  }
  errno = e;
  return res;
}

// Asks the connection thread to close both connections (under the mutex).
void request_close_locked(clist_t* r) {
  r->status = 0;
  r->c.req = -1;
  pthread_cond_signal(&r->cond);
}

clist_t* first_peer() {
  clist_t* b = g_base.load(std::memory_order_acquire);
  return b ? b->next.load(std::memory_order_acquire) : nullptr;
}

clist_t* find_id(int id) {
  for (clist_t* p = first_peer(); p; p = p->next.load(std::memory_order_acquire))
    if (p->id == id) return p;
  return nullptr;
}

clist_t* find_addr(uint32_t a) {
  for (clist_t* p = first_peer(); p; p = p->next.load(std::memory_order_acquire))
    if (p->addr == a) return p;
  return nullptr;
}

int ring_sink(void* ctx, const uint8_t* payload, size_t n) {
  auto* r = static_cast<clist_t*>(ctx);
  if (!r->rings.load(std::memory_order_acquire)) return 0;
  return ringbuf_write(&r->ring_r, payload, n) < 0 ? -1 : 0;
}

// "DUV Connect 3", "DUV Recv 3 S": the peer's id in the thread's name.
void name_thread(const char* what, int id, const char* side) {
  char name[32];
  snprintf(name, sizeof name, "%s %d%s", what, id, side);
  Sys_NameThisThread(name);
}

bool start_thread(pthread_t* th, void* (*fn)(void*), void* arg, bool detached) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int e = pthread_create(th, &attr, fn, arg);
  pthread_attr_destroy(&attr);
  if (e) errno = e;
  return e == 0;
}

// ---- receive threads ------------------------------------------------------------
void* peer_receive_thread(void* arg) {
  auto* ra = static_cast<RecvArg*>(arg);
  clist_t* r = ra->rec;
  peer_t& p = ra->client ? r->c : r->s;
  name_thread("DUV Recv", r->id, ra->client ? " C" : " S");
  Sys_SetFifo(pthread_self(), kPriority);
  DUVLOG(6, "thread", "  -----< peer_receive_thread : Start (tid=%ld) >-----\n", tid());
  rec_lock(r);
  DUVLOG(6, "recv", "%d:%s:%d(%d): Starting receive thread (%s)", r->id, r->name, port_of(p), p.fd,
         ra->client ? "client" : "server");
  rec_unlock(r);
  uint8_t buf[kReadBuf];
  for (;;) {
    pthread_mutex_lock(&p.mutex);
    while (!p.go) pthread_cond_wait(&p.cond, &p.mutex);
    p.go = 0;
    pthread_mutex_unlock(&p.mutex);

    rec_lock(r);
    const int fd = p.fd;
    const int port = port_of(p);
    if (fd >= 0) p.reading_fd = fd;
    rec_unlock(r);
    if (fd < 0) continue;

    DUVLOG(6, "recv", "%d:%s:%d(%d): start receiving", r->id, r->name, port, fd);
    size_t kept = 0;
    for (;;) {
      ssize_t n = recv(fd, buf + kept, sizeof buf - kept, 0);
      if (n > 0) {
        int st = packet_store(buf, kept + static_cast<size_t>(n), &kept, ring_sink, r, r->id, r->name);
        if (st == kDuvStatusIllegal)
          DUVLOG(4, "recv", "%d:%s:%d(%d): illegal header", r->id, r->name, port, fd);
        else if (st == kDuvStatusOverflow)
          DUVLOG(4, "recv", "%d:%s:%d(%d): read buffer overflow", r->id, r->name, port, fd);
        rec_lock(r);
        r->status = st;
        r->rcvd = 1;
        r->v_dead.store(0);
        rec_unlock(r);
        continue;
      }
      if (n == 0) {
        DUVLOG(6, "recv", "%d:%s:%d(%d): read EOF", r->id, r->name, port, fd);
        break;
      }
      if (errno == EINTR) continue;
      DUVLOG(4, "recv", "%d:%s:%d(%d): %m", r->id, r->name, port, fd);
      break;
    }
    rec_lock(r);
    p.reading_fd = -1;
    if (p.fd == fd) {
      shutdown(fd, SHUT_RDWR);
      linger0(fd);
      p.fd = -1;
      p.broken = false;
    }
    if (fd != p.writing_fd) close(fd);  // else the writer closes it
    rec_unlock(r);
    DUVLOG(6, "recv", "%d:%s:%d(%d): stop receiving", r->id, r->name, port, fd);
  }
  return nullptr;
}

// ---- connection thread -------------------------------------------------------------
void do_close(clist_t* r) {
  rec_lock(r);
  DUVLOG(6, "conn", "%d:%s:%d(%d)/%d(%d) close", r->id, r->name, port_of(r->c), r->c.fd, port_of(r->s), r->s.fd);
  conn_close_locked(r->c);
  conn_close_locked(r->s);
  r->status = 0;
  r->v_dead.store(0);
  r->rcvd = 0;
  rec_unlock(r);
}

// Opens this node's connection to the peer; the socket, or -1.
int open_client(clist_t* r) {
  char label[48];
  snprintf(label, sizeof label, "%d:%s:%hu", r->id, r->name, static_cast<unsigned short>(port_of(r->c)));
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    DUVLOG(3, "conn", "%s: socket: %m", label);
    return -1;
  }
  int one = 1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) < 0)
    DUVLOG(3, "conn", "%s: setsockopt(TCP_NODELAY): %m", label);
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0)
    DUVLOG(3, "conn", "%s: setsockopt(SO_REUSEADDR): %m", label);
  clist_t* base = g_base.load();
  if (is_loopback(r->addr)) {
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) < 0)
      DUVLOG(3, "conn", "%s: setsockopt(SO_REUSEPORT): %m", label);
    sockaddr_in src = sockaddr_of(0x7F000001u, duvSourcePort(base->addr));
    if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) < 0) {
      DUVLOG(3, "conn", "%s: bind before connect: %m", label);
      close(fd);
      return -1;
    }
  }
  int fl = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  sockaddr_in dst = r->c.sin;
  if (connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) < 0) {
    if (errno != EINPROGRESS) {
      close(fd);
      return -1;
    }
    struct pollfd pf = {fd, POLLIN | POLLOUT, 0};
    int n = poll(&pf, 1, 1000);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    if (!(pf.revents & (POLLIN | POLLOUT | POLLERR | POLLHUP))) {
      DUVLOG(3, "conn", "%s: select: socket not set\n", label);
      close(fd);
      return -1;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) {
      DUVLOG(3, "conn", "%s: getsockopt(SO_ERROR): %m", label);
      close(fd);
      return -1;
    }
    if (err) {
      close(fd);
      return -1;
    }
  }
  fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  DUVLOG(6, "conn", "%s(%d): client connection established", label, fd);
  return fd;
}

void* duv_connect_thread(void* arg) {
  auto* r = static_cast<clist_t*>(arg);
  name_thread("DUV Connect", r->id, "");
  Sys_SetFifo(pthread_self(), kPriority);
  DUVLOG(6, "thread", "  -----< duv_connect_thread : Start (tid=%ld) >-----\n", tid());
  for (;;) {
    rec_lock(r);
    while (r->c.req == 0) pthread_cond_wait(&r->cond, &r->mutex);
    const int req = r->c.req;
    r->c.req = 0;
    const bool c_open = r->c.fd >= 0;
    rec_unlock(r);

    if (req < 0) {
      do_close(r);
      continue;
    }
    if (!c_open) {
      int fd = open_client(r);
      if (fd < 0) {
        System_Delay(1000000);
        rec_lock(r);
        if (r->c.req == 0) r->c.req = 1;
        if (r->s.fd < 0) {
          if (!r->no_server_said) DUVLOG(6, "conn", "%d:%s:%hu: no server connection", r->id, r->name,
                                         static_cast<unsigned short>(port_of(r->c)));
          r->no_server_said = true;
        } else if (!r->retry_said) {
          DUVLOG(6, "conn", "%d:%s:%hu: retrying to connect", r->id, r->name,
                 static_cast<unsigned short>(port_of(r->c)));
          r->retry_said = true;
        }
        rec_unlock(r);
        continue;
      }
      rec_lock(r);
      r->c.fd = fd;
      r->retry_said = false;
      rec_unlock(r);
      set_go(r->c);
    }
    rec_lock(r);
    while (r->s.fd < 0 && r->c.req != -1) pthread_cond_wait(&r->cond, &r->mutex);
    if (r->c.req == -1) {
      DUVLOG(6, "conn", "%d:%s: close request: %d(%d), %d(%d)", r->id, r->name, port_of(r->c), r->c.fd,
             port_of(r->s), r->s.fd);
      rec_unlock(r);
      continue;
    }
    set_go(r->s);
    DUVLOG(6, "conn", "%d:%s: connection established: %d(%d), %d(%d)", r->id, r->name, port_of(r->c), r->c.fd,
           port_of(r->s), r->s.fd);
    rec_unlock(r);
  }
  return nullptr;
}

// ---- peer records ------------------------------------------------------------------
clist_t* clist_new(uint32_t a) {
  clist_t* base = g_base.load();
  if (!base) return nullptr;
  rec_lock(base);
  clist_t* r = find_addr(a);
  if (r || g_peers >= kMaxPeers) {
    if (!r) DUVLOG(3, "conn", "clist_new: %d peer records in use, no more", g_peers);
    rec_unlock(base);
    return r;
  }
  r = new (std::nothrow) clist_t;
  if (!r) {
    DUVLOG(3, "conn", "clist_new: %m");
    rec_unlock(base);
    return nullptr;
  }
  r->id = ++base->id;
  r->addr = a;
  dotted(a, r->name, sizeof r->name);
  r->s.sin = sockaddr_of(a, is_loopback(a) ? duvSourcePort(a) : 0);
  r->c.sin = sockaddr_of(a, duvListenPort(a));
  r->send_on_s = (a & 0xFFFF) > (base->addr & 0xFFFF);
  r->arg_s = RecvArg{r, false};
  r->arg_c = RecvArg{r, true};
  if (!start_thread(&r->th, duv_connect_thread, r, true)) {
    const int e = errno;
    delete r;
    rec_unlock(base);
    fprintf(stderr, "clist_new: pthread_create: %s\n", strerror(e));
    errno = e;
    DUVLOG(3, "conn", "clist_new: pthread_create: %m");
    return nullptr;
  }
  if (!start_thread(&r->s.th, peer_receive_thread, &r->arg_s, true) ||
      !start_thread(&r->c.th, peer_receive_thread, &r->arg_c, true))
    DUVLOG(3, "conn", "%d:%s: receive thread: %m", r->id, r->name);
  r->prev = g_tail;
  g_tail->next.store(r, std::memory_order_release);
  g_tail = r;
  ++g_peers;
  DUVLOG(6, "conn", "%d:%s:%d: new connection", r->id, r->name, port_of(r->c));
  rec_unlock(base);
  return r;
}

// ---- accept thread -------------------------------------------------------------------
void* duv_accept_thread(void*) {
  Sys_NameThisThread("DUV Accept");
  Sys_SetFifo(pthread_self(), kPriority);
  DUVLOG(6, "thread", "  -----< duv_accept_thread : Start (tid=%ld) >-----\n", tid());
  for (;;) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int fd = accept4(g_listen, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (g_accept_stop.load()) {
      if (fd >= 0) close(fd);
      break;
    }
    if (fd < 0) {
      if (errno == EINTR) continue;
      DUVLOG(3, "acpt", "%s: %m", "accept");
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) System_Delay(100000);
      continue;
    }
    uint32_t a = ntohl(sa.sin_addr.s_addr);
    if (a == 0x7F000001u) a = duvAddrFromSourcePort(ntohs(sa.sin_port), duv_gid);
    clist_t* r = find_addr(a);
    if (!r) r = clist_new(a);
    if (!r) {
      close(fd);
      continue;
    }
    rec_lock(r);
    if (r->s.fd >= 0) {
      DUVLOG(6, "acpt", "%d:%s:%d(%d): closing old connection", r->id, r->name, port_of(r->s), r->s.fd);
      conn_close_locked(r->s);
    }
    r->s.sin = sockaddr_of(a, ntohs(sa.sin_port));
    DUVLOG(6, "acpt", "%d:%s:%d(%d): accepted", r->id, r->name, port_of(r->s), fd);
    int one = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) < 0)
      DUVLOG(3, "acpt", "%s: %m", "setsockopt(TCP_NODELAY)");
    r->s.fd = fd;
    if (r->requested) r->c.req = 1;
    pthread_cond_signal(&r->cond);
    rec_unlock(r);
  }
  return nullptr;
}

// ---- init ------------------------------------------------------------------------------
// Probing mode: the IPv4 interfaces whose names have network letter '0',
// 'C' or 'P'.
int probe_interfaces() {
  g_nifs = 0;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  int listed = 0;
  for (struct ifaddrs* i = list; i && listed < kMaxIfs; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    ++listed;
    uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    char name[16];
    if (duvGetName(name, a) == 0 && (name[6] == '0' || name[6] == 'C' || name[6] == 'P')) g_ifs[g_nifs++] = a;
  }
  freeifaddrs(list);
  return g_nifs;
}

int open_server(uint32_t own) {
  char service[16], host[16];
  const int port = duvListenPort(own);
  snprintf(service, sizeof service, "%d", port);
  dotted(own, host, sizeof host);
  struct addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV | AI_NUMERICHOST;
  struct addrinfo* ai = nullptr;
  // A loopback node listens on its own loopback address, the one its
  // peers connect to.
  int e = getaddrinfo(is_loopback(own) ? host : nullptr, service, &hints, &ai);
  if (e != 0) {
    DUVLOG(3, "serv", "getaddrinfo: %s", gai_strerror(e));
    return -1;
  }
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) {
    DUVLOG(3, "serv", "%s: %m", "socket");
    freeaddrinfo(ai);
    return -1;
  }
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) DUVLOG(3, "serv", "%s: %m", "setsockopt");
  if (bind(fd, ai->ai_addr, ai->ai_addrlen) < 0) {
    DUVLOG(3, "serv", "%s: %m", "bind");
    close(fd);
    freeaddrinfo(ai);
    return -1;
  }
  freeaddrinfo(ai);
  if (listen(fd, 32) < 0) {
    DUVLOG(3, "serv", "%s: %m", "listen");
    close(fd);
    return -1;
  }
  DUVLOG(6, "init", "Listen on *:%d(%d)", port, fd);
  return fd;
}

// The record of a requested peer with its rings, or null.
clist_t* usable(int id) {
  clist_t* r = find_id(id);
  return r && r->rings.load(std::memory_order_acquire) ? r : nullptr;
}

}  // namespace

// ---- interface ---------------------------------------------------------------------------
int duvInit(int mode, const void* address) {
  // Every mode but probing reads the address.
  if (mode < 0 || (mode != 0 && !address)) return DUV_E_ARG;
  if (g_init.load()) return DUV_OK;
  uint32_t own;
  if (mode == 0) {
    if (probe_interfaces() == 0) return DUV_E_NETIF;
    own = g_ifs[0];
  } else {
    int v;
    memcpy(&v, address, sizeof v);
    own = static_cast<uint32_t>(v);
  }
  clist_t* base = g_base.load();
  if (base && base->addr != own) return DUV_E_ARG;  // one node per process
  g_mode = mode;
  duv_gid = static_cast<int>((own >> 16) & 63);
  if (!base) {
    base = new (std::nothrow) clist_t;
    if (!base) return DUV_E_CREATE;
    base->id = kBaseId;
    base->addr = own;
    base->status = 1;
    base->th = pthread_self();
    dotted(own, base->name, sizeof base->name);
    base->s.sin = sockaddr_of(own, duvListenPort(own));
    base->c.sin = sockaddr_of(own, duvSourcePort(own));
    g_tail = base;
    g_base.store(base, std::memory_order_release);
  }
  DUVLOG(6, "init", "DUV version %s on %s", kVersion, base->name);
  DUVLOG(6, "init", "defined option: %s", "USE_READ_THREAD ");
  g_listen = open_server(own);
  if (g_listen < 0) return DUV_E_COM;
  for (auto& slot : sb)
    if (slot) slot->len = 0;
  nsb = 0;
  g_accept_stop.store(false);
  if (!start_thread(&g_accept_th, duv_accept_thread, nullptr, false)) {
    close(g_listen);
    g_listen = -1;
    return DUV_E_CREATE;
  }
  g_init.store(true);
  return DUV_OK;
}

int duvShutdown() {
  if (!g_init.load()) return DUV_OK;
  g_accept_stop.store(true);
  shutdown(g_listen, SHUT_RDWR);
  pthread_join(g_accept_th, nullptr);
  close(g_listen);
  g_listen = -1;
  g_init.store(false);
  return DUV_OK;
}

int duvConnect(const char* name, void* recvBuf, size_t recvLen, void* sendBuf, size_t sendLen, void* indexBuf,
               size_t indexLen) {
  if (!g_init.load()) return DUV_E_NOT_INIT;
  if (!name || !recvBuf || !sendBuf || !indexBuf || recvLen < 2048 || sendLen < 3072 || indexLen < 1024)
    return DUV_E_ARG;
  uint32_t a = duvGetAddr(name);
  if (!a) return DUV_E_ARG;
  if (g_mode == 0) {
    bool near = false;
    for (int i = 0; i < g_nifs; ++i) near |= (g_ifs[i] >> 16) == (a >> 16);
    if (!near) return DUV_E_ARG;
  }
  clist_t* r = find_addr(a);
  if (!r) r = clist_new(a);
  if (!r) return DUV_E_CREATE;
  rec_lock(r);
  if (!r->rings.load()) {
    auto* s = static_cast<uint8_t*>(sendBuf);
    ringbuf_init(&r->ring_r, recvBuf, recvLen);
    ringbuf_init(&r->ring_p, s, 1024);
    ringbuf_init(&r->ring_i, s + 1024, 1024);
    ringbuf_init_i(&r->ring_v, indexBuf, indexLen, s + 2048, sendLen - 2048);
    // The field clock reads these rings while panel threads of lower
    // priority write them.
    for (ringbuf* ring : {&r->ring_r, &r->ring_p, &r->ring_i, &r->ring_v}) {
      pthread_mutex_destroy(&ring->mutex);
      PiMutexInit(&ring->mutex);
    }
    r->rings.store(true, std::memory_order_release);
    DUVLOG(6, "api", "%d:%s: %s: buffer size (R:%zd, S:%zd, I:%zd)", r->id, r->name, "duvConnect",
           static_cast<ssize_t>(recvLen), static_cast<ssize_t>(sendLen - 2048), static_cast<ssize_t>(indexLen));
  }
  r->c.req = 1;
  r->requested = 1;
  pthread_cond_signal(&r->cond);
  rec_unlock(r);
  return r->id;
}

int duvIsConnected(int id) {
  clist_t* r = find_id(id);
  if (!r) return 0;
  rec_lock(r);
  int up = r->s.fd >= 0 && r->c.fd >= 0;
  rec_unlock(r);
  return up;
}

int duvClose(int id) {
  if (!g_init.load()) return DUV_E_NOT_INIT;
  clist_t* r = find_id(id);
  if (!r) return DUV_E_ID;
  rec_lock(r);
  if (r->s.fd >= 0 && r->c.fd >= 0) DUVLOG(6, "api", "%d:%s: %s", r->id, r->name, "duvClose");
  r->c.req = -1;
  if (r->rings.load()) {
    ringbuf_clear(&r->ring_r);
    ringbuf_clear(&r->ring_p);
    ringbuf_clear(&r->ring_i);
    ringbuf_clear_i(&r->ring_v);
  }
  pthread_cond_signal(&r->cond);
  rec_unlock(r);
  return DUV_OK;
}

int duvSend(int id, const void* data, size_t length, int type) {
  if (length == 0) return 0;
  if (!data) return DUV_E_ARG;
  if (!g_init.load()) return DUV_E_NOT_INIT;
  if (length > kDuvPayloadMax) return DUV_E_ARG;
  clist_t* r = usable(id);
  if (!r) return DUV_E_ID;
  int res;
  rec_lock(r);
  switch (type) {
    case kDuvNormal:
      res = ringbuf_write_i(&r->ring_v, data, length);
      if (res < 0)
        DUVLOG(3, "api", "%d:%s: %s: NORMAL buffer full: %zd bytes used, %zd bytes requested", r->id, r->name,
               "duvSend", static_cast<ssize_t>(ringbuf_used_i(&r->ring_v)), static_cast<ssize_t>(length));
      break;
    case kDuvUrgent: res = ringbuf_write(&r->ring_p, data, length); break;
    case kDuvIndependent: res = ringbuf_write(&r->ring_i, data, length); break;
    default: rec_unlock(r); return 0;
  }
  rec_unlock(r);
  if (res != static_cast<int>(length)) {
    flog("%s type=%d r=%d\n", "duvSend", type, res);
    return DUV_E_SEND_FULL;
  }
  return static_cast<int>(length);
}

int duvRecv(int id, void* buffer, size_t size) {
  if (size == 0) return 0;
  if (!buffer) return DUV_E_ARG;
  if (!g_init.load()) return DUV_E_NOT_INIT;
  if (!find_id(id)) return DUV_E_ID;
  clist_t* r = usable(id);
  return r ? ringbuf_read(&r->ring_r, buffer, size) : 0;
}

int duvGetPeerStatus(int id) {
  clist_t* r = find_id(id);
  if (!r) return DUV_E_ID;
  rec_lock(r);
  int st = r->status | ((r->s.fd < 0 || r->c.fd < 0) ? 0x80 : 0);
  rec_unlock(r);
  return st;
}

int duvGetAvailableUrgentBufferSize(int id) {
  if (!g_init.load()) return DUV_E_NOT_INIT;
  if (!find_id(id)) return DUV_E_ID;
  clist_t* r = usable(id);
  return r ? static_cast<int>(ringbuf_avail(&r->ring_p)) : 0;
}

int duvGetAvailableBufferSize(int id) {
  if (!g_init.load()) return DUV_E_NOT_INIT;
  if (!find_id(id)) return DUV_E_ID;
  clist_t* r = usable(id);
  return r ? static_cast<int>(ringbuf_avail_i(&r->ring_v)) : 0;
}

int duvTrigS() {
  if (!g_init.load()) return DUV_E_NOT_INIT;
  for (SendSlot* s : sb)
    if (s) s->len = 0;  // a frame serves the field it was built for
  nsb = 0;
  for (clist_t* r = first_peer(); r; r = r->next.load(std::memory_order_acquire)) {
    rec_lock(r);
    const bool up = r->s.fd >= 0 && r->c.fd >= 0 && r->rings.load();
    rec_unlock(r);
    if (!up) continue;
    if (r->id > kLastServedId) {
      if (!r->no_frames_said)
        DUVLOG(4, "send", "%d:%s: peer id above %d, no frames are sent to it", r->id, r->name, kLastServedId);
      r->no_frames_said = true;
      continue;
    }
    SendSlot*& slot = sb[r->id - 101];
    if (!slot) {
      DUVLOG(6, "send", "%d:%s: prepare send buffer", r->id, r->name);
      slot = static_cast<SendSlot*>(calloc(1, sizeof(SendSlot)));
      if (!slot) {
        DUVLOG(3, "send", "%d:%s: malloc sb: %m", r->id, r->name);
        return DUV_E_PSEND;
      }
      slot->buf = static_cast<uint8_t*>(malloc(kDuvFrameMax));
      if (!slot->buf) {
        DUVLOG(3, "send", "%d:%s: malloc sb->buf: %m", r->id, r->name);
        free(slot);
        slot = nullptr;
        return DUV_E_PSEND;
      }
    }
    slot->peer = r;
    slot->on_s = r->send_on_s != 0;
    rec_lock(r);
    const uint8_t status = static_cast<uint8_t>(r->status);
    r->status = 0;
    rec_unlock(r);
    slot->len = duv_assemble(slot->buf, status, &r->ring_p, &r->ring_v, r->id, r->name);
    if (r->id - 100 > nsb) nsb = r->id - 100;
  }
  return DUV_OK;
}

int duvTrigV() {
  if (!g_init.load()) return DUV_E_NOT_INIT;
  for (int i = 0; i < nsb && i < kSlots; ++i) {
    SendSlot* slot = sb[i];
    if (!slot || slot->len <= 0 || !slot->peer) continue;
    clist_t* r = slot->peer;
    const int len = slot->len;
    slot->len = 0;  // never sent twice
    peer_t& p = slot->on_s ? r->s : r->c;
    const int before = r->v_dead.fetch_add(1);
    rec_lock(r);
    if (before > 60) {
      DUVLOG(4, "send", "%d:%s:%d(%d): v_dead > 60 ... closing", r->id, r->name, port_of(p), p.fd);
      request_close_locked(r);
      r->v_dead.store(0);
    } else if (p.fd >= 0 && !p.broken && p.writing_fd >= 0) {
      // Another thread is writing a frame to this peer: one write at a time
      // keeps the frames whole on the stream; this one is dropped.
      DUVLOG(4, "send", "%d:%s:%d(%d): another frame being written, frame dropped", r->id, r->name, port_of(p),
             p.fd);
    } else if (p.fd >= 0 && !p.broken) {
      ssize_t sent = 0;
      if (conn_send(r, p, slot->buf, static_cast<size_t>(len), &sent) < 0) {
        p.broken = true;
        if (sent >= 0)
          DUVLOG(4, "send", "%d:%s:%d(%d): send: short, %zd of %d bytes", r->id, r->name, port_of(p), p.fd, sent,
                 len);
        else
          DUVLOG(4, "send", "%d:%s:%d(%d): send: %m", r->id, r->name, port_of(p), p.fd);
        request_close_locked(r);
      }
    }
    rec_unlock(r);
  }
  return DUV_OK;
}

int duvTrigI(int id) {
  if (!g_init.load()) return DUV_E_NOT_INIT;
  if (id != 0 && !find_id(id)) return DUV_E_ID;
  int result = DUV_OK;
  for (clist_t* r = first_peer(); r; r = r->next.load(std::memory_order_acquire)) {
    if (id != 0 && r->id != id) continue;
    rec_lock(r);
    peer_t& p = r->send_on_s ? r->s : r->c;
    const bool up = r->s.fd >= 0 && r->c.fd >= 0;
    // A frame being written to this peer by another thread: the
    // independent bytes wait in their ring for the next call.
    if (r->rings.load() && (id != 0 || up) && p.writing_fd < 0) {
      uint8_t frame[kDuvHeaderBytes + kDuvPayloadMax];
      int n = ringbuf_read(&r->ring_i, frame + kDuvHeaderBytes, kDuvPayloadMax);
      if (n < 0) {
        DUVLOG(3, "pkti", "%s: ringbuf_read_i: %zd\n", "duvTrigI", static_cast<ssize_t>(n));
      } else if (n > 0 && p.fd >= 0 && !p.broken) {
        const size_t len = kDuvHeaderBytes + static_cast<size_t>(n);
        frame[0] = kDuvFrameI;
        frame[1] = static_cast<uint8_t>(r->status);
        frame[2] = static_cast<uint8_t>(len >> 8);
        frame[3] = static_cast<uint8_t>(len);
        r->status = 0;
        ssize_t sent = 0;
        const int res = conn_send(r, p, frame, len, &sent);
        if (res < 0) {
          p.broken = true;
          DUVLOG(4, "send", "%d:%s:%d(%d): send: %m", r->id, r->name, port_of(p), p.fd);
          request_close_locked(r);
        }
        if (res != 0) result = DUV_E_SEND;
      }
    }
    rec_unlock(r);
  }
  return result;
}

int duvGetMyGroup() { return duv_gid; }

uint32_t duvGetMyAddr() {
  clist_t* b = g_base.load();
  return b ? b->addr : 0;
}

int duvGetStatus() {
  clist_t* b = g_base.load();
  return b ? b->status : 0;
}

int duvVersion(const char** out) {
  if (out) *out = kVersion;
  return DUV_OK;
}

int duvGetNumRequest() {
  int n = 0;
  for (clist_t* r = first_peer(); r; r = r->next.load(std::memory_order_acquire)) {
    rec_lock(r);
    n += r->s.fd >= 0 && r->c.fd < 0;
    rec_unlock(r);
  }
  return n;
}

int duvGetRequest(char* names, int max) {
  if (!names || max <= 0) return 0;
  int n = 0;
  for (clist_t* r = first_peer(); r && n < max; r = r->next.load(std::memory_order_acquire)) {
    rec_lock(r);
    bool waiting = r->s.fd >= 0 && r->c.fd < 0;
    rec_unlock(r);
    if (waiting) duvGetName(names + 11 * n++, r->addr);
  }
  return n;
}

void clist_dump(const clist_t* r) {
  if (!r) return;
  printf("dump clist\n  id:     %d\n  status: %d\n  v_dead: %d\n  th:     %lu\n  prev:   %p\n  next:   %p\n", r->id,
         r->status, r->v_dead.load(), static_cast<unsigned long>(r->th), static_cast<const void*>(r->prev),
         static_cast<const void*>(r->next.load()));
  for (const peer_t* p : {&r->s, &r->c}) {
    char a[16];
    inet_ntop(AF_INET, &p->sin.sin_addr, a, sizeof a);
    printf("\tfd: %d, req: %d, stat: %d, sin: %s:%d\n", p->fd, p->req, p->stat, a, ntohs(p->sin.sin_port));
  }
}

void duvSetWriteHookForTest(void (*fn)(int id)) { g_write_hook.store(fn, std::memory_order_release); }

int duvRecordLocksHeldForTest() {
  clist_t* b = g_base.load(std::memory_order_acquire);
  int n = b && PiMutexHeldHere(&b->mutex) ? 1 : 0;
  for (clist_t* r = first_peer(); r; r = r->next.load(std::memory_order_acquire)) n += PiMutexHeldHere(&r->mutex);
  return n;
}
