#include "menu_if/menu_if.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "common/dbgfunc.h"
#include "common/flog.h"
#include "common/ringlog.h"
#include "common/stdmsgqueue.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "duv/duv.h"
#include "duv/lanif.h"
#include "duv/pktview.h"
#include "menu_fmt/menu_genmsg.h"
#include "menu_if/menu_log.h"
#include "menu_if/menu_msg.h"
#include "menu_if/menu_socket.h"
#include "system/sthread.h"

namespace {

constexpr int kPacketMax = 1500;
constexpr int kOwnQueueCount = 1000;

std::atomic<bool> g_halting{false};
std::atomic<int> g_replace_us{15000000};
std::atomic<int> g_watch_us{1000000};
// A stream that has sent nothing this long after its connection was made
// gives way to a connection waiting on its port.
constexpr long long kIdleStreamMs = 3000;
// Room in each listener's backlog: connections that never speak wait there
// to be accepted and let go one after the other, rather than having the
// kernel refuse every later connection (a menu application included) for
// seconds at a time.
constexpr int kListenBacklog = 32;
bool is_local_connect = true;
char NetConfig_ipaddr[18];

// ---- connection task ---------------------------------------------------------

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// When the connection on `fd` was made (monotonic ms): for a connection
// that has sent nothing the kernel's time since the last data received is
// the time since its handshake, so time spent in the backlog counts; the
// present when that cannot be read.
long long made_ms(int fd) {
  const long long now = now_ms();
  tcp_info ti{};
  socklen_t n = sizeof ti;
  if (fd >= 0 && getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &n) == 0) return now - ti.tcpi_last_data_recv;
  return now;
}

// Bytes the peer has sent that wait unread on `fd`.
bool has_unread(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 && n > 0;
}
// A held connection, made at `made`, that has sent nothing for a few seconds.
bool idle_for_long(int fd, long long made) { return now_ms() - made >= kIdleStreamMs && !has_unread(fd); }
// The peer has closed the connection (or it failed).
bool peer_closed(int fd) {
  pollfd p = {fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}
// A connection waits on the listener.
bool waits(int listen_fd) {
  pollfd p = {listen_fd, POLLIN, 0};
  return listen_fd >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

class ServerSocketFactory {
 public:
  explicit ServerSocketFactory(int port) : port_(port) {}
  ~ServerSocketFactory() {
    if (fd_ >= 0) {
      ::shutdown(fd_, SHUT_RDWR);
      ::close(fd_);
    }
  }
  bool listenToPort();
  int acceptConnection();
  int createSocket() { return listenToPort() ? acceptConnection() : -1; }
  // 1 when a connection waits on the listener, 0 when none came within
  // the watch step (a failed wait is logged and counts as none).
  int checkConnectRequest();
  int port() const { return port_; }
  int listenFd() const { return fd_; }

 private:
  int port_;
  int fd_ = -1;
};

bool ServerSocketFactory::listenToPort() {
  if (fd_ >= 0) return true;
  sockaddr_in a;
  NetConfig_CreateSocket(&a, NetConfig_GetMyIpAddr(), port_);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    ::close(fd);
    return false;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    flog_err("mif", "%s: can't bind %s\n", "listenToPort", strerror(errno));
    ::close(fd);
    return false;
  }
  if (listen(fd, kListenBacklog) != 0) {
    flog_err("mif", "%s: can't listen %s\n", "listenToPort", strerror(errno));
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

int ServerSocketFactory::acceptConnection() {
  if (fd_ < 0) return -1;
  // The wait for a connection is a poll, which a halt ends (the halt's
  // signal would restart a waiting accept).
  while (!g_halting.load()) {
    pollfd p = {fd_, POLLIN, 0};
    const int r = poll(&p, 1, 1000);
    if (r > 0 || (r < 0 && errno != EINTR)) break;
  }
  if (g_halting.load()) {
    flog_err("mif", "connection waiting aborted\n");
    return -1;
  }
  sockaddr_in peer;
  socklen_t len = sizeof peer;
  int fd = accept(fd_, reinterpret_cast<sockaddr*>(&peer), &len);
  flog2("mif", "Socket Factory(Server) [ %s:%d (%d) ]\n", NetConfig_GetMyIpAddr(), port_, fd);
  if (fd < 0) {
    flog_err("mif", "connection waiting aborted\n");
    return -1;
  }
  // Every peer is accepted unauthenticated, as the menu application
  // expects; its address is kept in the log.
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  flog2("mif", "accepted peer %s:%d on port %d\n", text, ntohs(peer.sin_port), port_);
  return fd;
}

int ServerSocketFactory::checkConnectRequest() {
  if (fd_ < 0) return 0;
  pollfd p = {fd_, POLLIN, 0};
  int r = poll(&p, 1, g_watch_us.load() / 1000);
  if (r < 0) {
    if (errno != EINTR) flog2("mif", "(Connect) request wait failed: %s\n", strerror(errno));
    return 0;
  }
  return r > 0 ? 1 : 0;
}

class MenuInterfaceFwd;

struct ConnectState {
  int state = 0;  // 0 initial, 1 succeeded, 2 failed
  int count = 0;
  MenuInterface* sender = nullptr;
  void notify();
};

class Menu_CrossConnector {
 public:
  Menu_CrossConnector(ServerSocketFactory* pnl, ServerSocketFactory* proc) : pnl_(pnl), proc_(proc) {}
  ~Menu_CrossConnector() { release(); }
  bool connect();
  // Hands the two descriptors over (the connector keeps none).
  int takePnl() { return take(pnl_fd_); }
  int takeProc() { return take(proc_fd_); }
  // When the later of the two connections was made (monotonic ms).
  long long madeMs() const { return pnl_made_ > proc_made_ ? pnl_made_ : proc_made_; }

 private:
  static int take(int& fd) {
    int f = fd;
    fd = -1;
    return f;
  }
  void release() {
    if (pnl_fd_ >= 0) ::close(pnl_fd_);
    if (proc_fd_ >= 0) ::close(proc_fd_);
    pnl_fd_ = proc_fd_ = -1;
  }
  bool accept_pnl();
  bool await_proc();

  ServerSocketFactory* pnl_;
  ServerSocketFactory* proc_;
  int pnl_fd_ = -1;
  int proc_fd_ = -1;
  long long pnl_made_ = 0, proc_made_ = 0;
};

bool Menu_CrossConnector::accept_pnl() {
  if (pnl_fd_ >= 0) ::close(pnl_fd_);
  pnl_fd_ = pnl_->acceptConnection();
  pnl_made_ = made_ms(pnl_fd_);
  return pnl_fd_ >= 0;
}

// Waits until a processor stream waits to be accepted, watching the panel
// stream held meanwhile: one that has closed (a port probe, a menu
// application that died between its two connects) is dropped before it is
// paired, and one that has sent nothing for a few seconds gives way to a
// panel connection waiting behind it.  False when an accept fails or the
// link halts.
bool Menu_CrossConnector::await_proc() {
  while (!g_halting.load()) {
    const long long idle = now_ms() - pnl_made_;
    const bool may_go = idle >= kIdleStreamMs && !has_unread(pnl_fd_);
    pollfd p[3] = {{pnl_fd_, POLLRDHUP, 0}, {pnl_->listenFd(), POLLIN, 0}, {proc_->listenFd(), POLLIN, 0}};
    const int timeout = may_go || idle < 0 ? 1000 : static_cast<int>(std::min<long long>(1000, kIdleStreamMs - idle));
    if (poll(p, 3, timeout) < 0) {
      if (errno != EINTR) flog2("mif", "(CrossConnector) wait failed: %s\n", strerror(errno));
      continue;
    }
    if (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
      flog2("mif", "(CrossConnector) closed panel stream dropped\n");
      if (!accept_pnl()) return false;
      continue;
    }
    if (may_go && (p[1].revents & POLLIN)) {
      flog2("mif", "(CrossConnector) idle panel stream let go after %lld ms\n", idle);
      if (!accept_pnl()) return false;
      continue;
    }
    if (p[2].revents & POLLIN) return true;
  }
  return false;
}

bool Menu_CrossConnector::connect() {
  release();
  if (!pnl_->listenToPort()) {
    flog2("mif", "ERROR: (CrossConnector) pip socket listen error \n");
    return false;
  }
  if (!proc_->listenToPort()) {
    flog2("mif", "ERROR: (CrossConnector) proc socket listen error \n");
    return false;
  }
  if (!accept_pnl() || !await_proc()) {
    flog2("mif", "ERROR: (CrossConnector) pip socket acception error\n");
    return false;
  }
  proc_fd_ = proc_->acceptConnection();
  proc_made_ = made_ms(proc_fd_);
  // A processor stream that has sent nothing for a few seconds gives way
  // to one waiting behind it, and the panel stream is paired only open.
  for (;;) {
    if (proc_fd_ < 0) {
      flog2("mif", "ERROR: (CrossConnector) proc socket acception error\n");
      return false;
    }
    if (idle_for_long(proc_fd_, proc_made_) && waits(proc_->listenFd())) {
      flog2("mif", "(CrossConnector) idle proc stream let go after %lld ms\n",
            now_ms() - proc_made_);
      ::close(proc_fd_);
      proc_fd_ = proc_->acceptConnection();
      proc_made_ = made_ms(proc_fd_);
      continue;
    }
    if (!peer_closed(pnl_fd_)) return true;
    flog2("mif", "(CrossConnector) closed panel stream dropped\n");
    if (!accept_pnl()) {
      flog2("mif", "ERROR: (CrossConnector) pip socket acception error\n");
      return false;
    }
  }
}

void ConnectState::notify() {
  if (state != 1) return;
  if (!sender) {
    flog_err("mif", "%s:%d : Sender is NULL\n", "notify", __LINE__);
    return;
  }
  Menu_IpAddrParameter p = {duvCreateAddr("PNL", 'D', 1, System_GetUid())};
  MenuIfLib_PipPacket_Send(sender, &p, NetConfig_IpAddrParam_Setup);
  flog2("mif", "Negotiation: Send IP Address to MENU \n");
}

// Sleeps in short steps so that a halt is seen at once.
void wait_us(int us) {
  while (us > 0 && !g_halting.load()) {
    int step = us < 50000 ? us : 50000;
    usleep(static_cast<useconds_t>(step));
    us -= step;
  }
}

class Menu_ConnectionTask {
 public:
  void init() {
    pnl_factory_ = std::make_unique<ServerSocketFactory>(MenuIf_PnlPort());
    proc_factory_ = std::make_unique<ServerSocketFactory>(MenuIf_ProcPort());
    connector_ = std::make_unique<Menu_CrossConnector>(pnl_factory_.get(), proc_factory_.get());
  }
  void start(MenuInterface* sender) { cs_.sender = sender; }
  void exec();
  void show();
  template <typename Ended>
  void replace_wait(long long made, Ended ended);
  MenuTcpSocket* getPipSocket() { return &pnl_sock_; }
  MenuTcpSocket* getProcSocket() { return &proc_sock_; }
  int count() const { return cs_.count; }

 private:
  std::unique_ptr<ServerSocketFactory> pnl_factory_;
  std::unique_ptr<ServerSocketFactory> proc_factory_;
  std::unique_ptr<Menu_CrossConnector> connector_;
  MenuTcpSocket pnl_sock_;
  MenuTcpSocket proc_sock_;
  ConnectState cs_;
};

void Menu_ConnectionTask::exec() {
  if (!connector_) return;
  if (!connector_->connect()) {
    cs_.state = 2;
    // A failed listen or accept pauses before the next pass.
    wait_us(MenuIf_RetryWaitUs());
    return;
  }
  pnl_sock_.import(connector_->takePnl());
  proc_sock_.import(connector_->takeProc());
  const long long made = connector_->madeMs();
  cs_.state = 1;
  cs_.count++;
  cs_.notify();
  flog2("mif", "xxxxx Cross Connection Succeeded xxxxx\n");
  // Both waits end at once when a served stream closes (its receive
  // thread saw the peer shut down) or the link halts.
  auto ended = [this] { return g_halting.load() || !pnl_sock_.isRecvActive() || !proc_sock_.isRecvActive(); };
  while (!ended()) {
    if (pnl_factory_->checkConnectRequest() || proc_factory_->checkConnectRequest()) {
      flog2("mif", "(Connect) Detected new connection request\n");
      replace_wait(made, ended);
      break;
    }
    MenuSocket_WaitUntil(g_watch_us.load(), ended);
  }
  flog2("mif", "(Connect) Detected Peer SHUT DOWN!!\n");
  pnl_sock_.shutdown(SHUTDOWN_BOTH);
  proc_sock_.shutdown(SHUTDOWN_BOTH);
}

// The wait before served streams are let go for a connection waiting
// behind them: the replacement wait lets a live menu application go; a
// client whose predecessor has already closed is served at once; streams
// of which neither has sent anything give way once their connections are
// a few seconds old, so that idle connections cannot hold the ports.
template <typename Ended>
void Menu_ConnectionTask::replace_wait(long long made, Ended ended) {
  const long long end = now_ms() + g_replace_us.load() / 1000;
  for (;;) {
    const long long now = now_ms();
    if (now >= end) return;
    const bool idle = !pnl_sock_.heard() && !proc_sock_.heard();
    if (idle && now - made >= kIdleStreamMs) {
      flog2("mif", "(Connect) idle served streams let go after %lld ms\n", now - made);
      return;
    }
    long long wait = end - now;
    if (idle) wait = std::min(wait, made + kIdleStreamMs - now);
    if (MenuSocket_WaitUntil(static_cast<int>(wait * 1000), ended)) {
      if (!g_halting.load()) flog2("mif", "(Connect) served streams closed, new client served at once\n");
      return;
    }
  }
}

void Menu_ConnectionTask::show() {
  DbgPrintf_t pf = DebuggerGetPrintf();
  if (!pf) pf = printf;
  pf("Proc Send: %s\n", proc_sock_.isSendActive() ? "Active" : "None");
  pf("Proc Recv: %s\n", proc_sock_.isRecvActive() ? "Active" : "None");
  pf("Pnl  Send: %s\n", pnl_sock_.isSendActive() ? "Active" : "None");
  pf("Pnl  Recv: %s\n", pnl_sock_.isRecvActive() ? "Active" : "None");
}

// ---- contexts ----------------------------------------------------------------

struct context_t {
  std::unique_ptr<StdMsgQueue> own;
  std::unique_ptr<StdMsgQueue> dest;
  std::mutex dest_mu;
  std::condition_variable dest_cv;
  MenuReasm reasm;
  MenuInterface itf;
  uint8_t rx[10000];
};

Menu_ConnectionTask connect_inst;
context_t inst_for_proc;
context_t inst_for_pnl;
bool g_initialized = false;

StdMsgQueue* dest_of(context_t& c) {
  std::lock_guard<std::mutex> lk(c.dest_mu);
  return c.dest.get();
}

void set_dest(context_t& c, int id) {
  // The wrapper names a queue its owner keeps: replacing it never
  // removes the queue.
  {
    std::lock_guard<std::mutex> lk(c.dest_mu);
    c.dest = std::make_unique<StdMsgQueue>(id);
  }
  c.dest_cv.notify_all();
}

// The menu may connect and send while the queue's owner is still starting
// (Panel Main names its menu queue at the end of its start-up): the
// receive waits for the destination, leaving what the menu sent in the
// socket, rather than read it and have nowhere to put it.  False once the
// threads halt.
bool wait_dest(context_t& c) {
  std::unique_lock<std::mutex> lk(c.dest_mu);
  while (!c.dest) {
    if (g_halting.load()) return false;
    c.dest_cv.wait_for(lk, std::chrono::milliseconds(50));
  }
  return true;
}

// ---- threads -----------------------------------------------------------------

void ProcBody(const uint8_t* body, size_t size, StdMsgQueue* q) { MenuIfLib_DuvBody_Send(body, size, q); }
void PnlBody(const uint8_t* body, size_t size, StdMsgQueue* q) { menu_if_dispatch_pipmsg(body, size, q); }

void recv_pass(context_t& c, const char* name, bool panel) {
  if (!wait_dest(c)) return;
  const int n = MenuIfLib_PipPacket_Receive(c.itf.socket(), c.rx, sizeof c.rx);
  if (n < 1) {
    if (!g_halting.load()) {
      printf("!!!!!!! ERROR dynamic_cast : %s %d\n", name, __LINE__);
      flog_err("mif", "*** dynamic_cast : %s %d *** \n", name, __LINE__);
    }
    return;
  }
  if (panel) {
    MenuIfLog_PnlRecv_Put(n, c.rx);
    MenuReasm_Feed(&c.reasm, "MenuIfLib_PipMsg_Send", c.rx, static_cast<size_t>(n), PnlBody, dest_of(c));
  } else {
    MenuIfLog_ProcRecv_Put(n, c.rx);
    MenuReasm_Feed(&c.reasm, "MenuIfLib_DuvMsg_Send", c.rx, static_cast<size_t>(n), ProcBody, dest_of(c));
  }
}

void ConnectInit(void*) { connect_inst.start(&inst_for_pnl.itf); }
void ConnectDispatch(void*) {
  connect_inst.exec();
  SystemLog_Put(__FILE__, __LINE__, 0, 0, 0);
}
void RecvProcDispatch(void*) {
  recv_pass(inst_for_proc, "MenuIfRecvProc_Dispatch", false);
  SystemLog_Put(__FILE__, __LINE__, 0, 0, 0);
}
void RecvPnlDispatch(void*) {
  recv_pass(inst_for_pnl, "MenuIfRecvPnl_Dispatch", true);
  SystemLog_Put(__FILE__, __LINE__, 0, 0, 0);
}

void SendProcDispatch(void*) {
  StdMsg_StandardMessage m;
  if (!inst_for_proc.own || inst_for_proc.own->recv(&m) < 0) {
    if (!g_halting.load()) flog_err("mif", "%s %d\n", "MenuIfSendProc_Dispatch", __LINE__);
    SystemLog_Put(__FILE__, __LINE__, 0, 0, 0);
    return;
  }
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&m);
  const int len = MenuMsg_GetI32(b + 12);
  if (m.category == STDMSG_CAT_DUV && len >= 0 && len <= kPacketMax) MenuIfLog_ProcSend_Put(len + 3, b + 16);
  uint8_t frame[kMenuFrameBuf];
  const int n = MenuIfLib_DuvFrame_Build(b, sizeof m, frame, sizeof frame);
  if (n > 0) MenuIfLib_SendFrame(&inst_for_proc.itf, frame, static_cast<size_t>(n));
  SystemLog_Put(__FILE__, __LINE__, 0, 0, 0);
}

void SendPnlDispatch(void*) {
  StdMsg_StandardMessage m;
  if (!inst_for_pnl.own || inst_for_pnl.own->recv(&m) < 0) {
    if (!g_halting.load()) flog_err("mif", "%s %d\n", "MenuIfSendPnl_Dispatch", __LINE__);
    SystemLog_Put(__FILE__, __LINE__, 0, 0, 0);
    return;
  }
  if (m.category == STDMSG_CAT_MENU) {
    MenuIfLog_PnlSend_Put(m.sub_category, m.payload, 16);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&m);
    MenuIfLib_Dispatch_PipPacket(&inst_for_pnl.itf, b + 4, sizeof m - 4);
  }
  SystemLog_Put(__FILE__, __LINE__, 0, 0, 0);
}

Sthread thread_mifc("MENU IF Connect", ConnectInit, ConnectDispatch, nullptr, nullptr, false);
Sthread thread_mifrp("MENU IF RecvProc", nullptr, RecvProcDispatch, nullptr, nullptr, false);
Sthread thread_mifrpn("MENU IF RecvPnl", nullptr, RecvPnlDispatch, nullptr, nullptr, false);
Sthread thread_mifsp("MENU IF SendProc", nullptr, SendProcDispatch, nullptr, nullptr, false);
Sthread thread_mifspn("MENU IF SendPnl", nullptr, SendPnlDispatch, nullptr, nullptr, false);

// Messages the send queues refused (full), counted for the log.
std::atomic<uint32_t> g_refused{0};

// The send threads read their queues through recv, so a message goes
// packed: a burst of short messages fits the queue's default byte limit.
// A refused message is lost to the menu: said in the log (the first ten,
// then every thousandth).
bool put_own(context_t& c, const StdMsg_StandardMessage* m, int length) {
  if (!m || !c.own || length < 0) return false;
  if (c.own->send_packed(m)) return true;
  const uint32_t n = g_refused.fetch_add(1) + 1;
  if (n <= 10 || n % 1000 == 0)
    flog_err("mif", "%s send queue full: message category %d sub-category %d dropped (%u so far)\n",
             &c == &inst_for_pnl ? "Pnl" : "Proc", static_cast<int>(m->category), static_cast<int>(m->sub_category),
             n);
  return false;
}

int env_ms(const char* name) {
  const char* v = getenv(name);
  if (!v || !*v) return -1;
  return atoi(v);
}

}  // namespace

// ---- public -------------------------------------------------------------------

int MenuIf_ProcPort() { return Sys_Port((System_GetUid() + 4900) * 2); }
int MenuIf_PnlPort() { return Sys_Port((System_GetUid() + 4900) * 2 + 1); }

void MenuIf_SetConnectWaits(int replace_us, int watch_us) {
  if (replace_us >= 0) g_replace_us.store(replace_us);
  if (watch_us > 0) g_watch_us.store(watch_us);
}

int MenuIf_Initialize() {
  if (g_initialized) return 0;
  // Off the panel computer the waits may be shortened.
  const int replace_ms = env_ms("KESMUND_MENU_REPLACE_MS");
  if (replace_ms >= 0) g_replace_us.store(replace_ms * 1000);
  connect_inst.init();
  for (context_t* c : {&inst_for_proc, &inst_for_pnl}) {
    c->own = std::make_unique<StdMsgQueue>(c == &inst_for_proc ? MSGQ_MENU_SEND_PROC : MSGQ_MENU_SEND_PNL,
                                           kOwnQueueCount);
    MenuReasm_Init(&c->reasm);
  }
  inst_for_proc.itf.set(connect_inst.getProcSocket());
  inst_for_pnl.itf.set(connect_inst.getPipSocket());
  MenuIfDebugCommandInstall();
  MenuIfLog_Initialize();
  g_initialized = true;
  return 0;
}

void MenuIf_Thread_Start() { MenuIf_ThreadRun(); }

void MenuIf_ThreadRun() {
  g_halting.store(false);
  for (Sthread* t : {&thread_mifc, &thread_mifrp, &thread_mifrpn, &thread_mifsp, &thread_mifspn}) t->Create(69);
}

void MenuIf_ThreadHalt() {
  g_halting.store(true);
  MenuSocket_NotifyChange();
  // Readers are woken by shutting their streams; a blocked accept by the
  // halt's signal.
  connect_inst.getProcSocket()->shutdown(SHUTDOWN_BOTH);
  connect_inst.getPipSocket()->shutdown(SHUTDOWN_BOTH);
  for (Sthread* t : {&thread_mifrp, &thread_mifrpn, &thread_mifspn, &thread_mifsp, &thread_mifc}) t->Halt();
}

void MenuIf_Finalize() {
  MenuIf_ThreadHalt();
  inst_for_proc.itf.shutdown();
  inst_for_pnl.itf.shutdown();
}

void MenuIf_SetMsgQueueIdForProc(int id) { set_dest(inst_for_proc, id); }
void MenuIf_SetMsgQueueIdForPnl(int id) { set_dest(inst_for_pnl, id); }

bool MenuIf_SendMsgFromProc(const StdMsg_StandardMessage* m, int length) {
  return put_own(inst_for_proc, m, length);
}

namespace {
std::atomic<MenuIfPipCopyFn> g_pip_copy{nullptr};
}
void MenuIf_SetPipCopy(MenuIfPipCopyFn fn) { g_pip_copy.store(fn); }

bool MenuIf_SendMsgFromPnl(const StdMsg_StandardMessage* m, int length) {
  if (!m) return false;
  if (MenuIfPipCopyFn f = g_pip_copy.load()) f(m, length);
  return put_own(inst_for_pnl, m, length);
}

bool MenuIf_ReportError(int code) {
  StdMsg_StandardMessage m;
  memset(&m, 0, sizeof m);
  m.category = STDMSG_CAT_MENU;
  m.sub_category = STDMSG_MENU_ERROR;
  MenuMsg_SetI32(m.payload, code);
  return MenuIf_SendMsgFromPnl(&m, 10);
}

bool MenuIf_SendSspMsg(const void* packet, unsigned length) {
  if (length > kPacketMax || (length > 0 && !packet)) {
    flog_err("mif", "%s: too long message(%ld).\n", "MenuIf_SendSspMsg", static_cast<long>(length));
    return false;
  }
  StdMsgQueue* q = dest_of(inst_for_proc);
  if (!q) return false;
  StdMsg_StandardMessage m;
  memset(&m, 0, sizeof m);
  m.category = STDMSG_CAT_DUV;
  m.sub_category = 0;
  MenuMsg_SetI32(m.payload, 1);
  MenuMsg_SetI32(m.payload + 4, static_cast<int32_t>(length));
  if (length) memcpy(m.payload + 8, packet, length);
  return q->send(&m);
}

StdMsgQueue* MenuIf_GetMsgQueuel(bool panel, bool destination) {
  context_t& c = panel ? inst_for_pnl : inst_for_proc;
  return destination ? dest_of(c) : c.own.get();
}

void MenuIf_ShowStatus() { connect_inst.show(); }

void NetConfig_RequestLocalConnect(bool local) { is_local_connect = local; }

const char* NetConfig_GetMyIpAddr() {
  if (NetConfig_ipaddr[0] == 0) {
    char text[sizeof NetConfig_ipaddr] = "";
    if (get_zvk_lan_ipstr(text, sizeof text) == 0 && text[0]) {
      snprintf(NetConfig_ipaddr, sizeof NetConfig_ipaddr, "%s", text);
      flog2("mif", "IP ADDR [Self] : %s\n", NetConfig_ipaddr);
    }
  }
  return NetConfig_ipaddr;
}

void NetConfig_CreateSocket(void* out, const char* address, int port) {
  auto a = static_cast<sockaddr_in*>(out);
  memset(a, 0, sizeof *a);
  a->sin_family = AF_INET;
  a->sin_port = htons(static_cast<uint16_t>(port));
  a->sin_addr.s_addr = htonl(INADDR_ANY);
  if (!is_local_connect && address) {
    in_addr in;
    if (inet_pton(AF_INET, address, &in) == 1) a->sin_addr = in;
  }
}

uint16_t NetConfig_GetHostWord(const uint8_t* b) { return b ? MenuNet_GetU16(b) : 0; }
void NetConfig_SetNetWord(uint8_t* b, unsigned v) {
  if (b) MenuNet_SetU16(b, static_cast<uint16_t>(v));
}

// ---- frames -------------------------------------------------------------------

namespace {
// Reads exactly n bytes (short reads repeated) of connection `gen`:
// false on end of stream, error, halt or once the socket holds another
// connection.
bool read_exact(Socket* s, unsigned gen, uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    if (g_halting.load() || s->generation() != gen) return false;
    int r = s->recv(p + got, n - got, true);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && s->isRecvActive()) continue;
    if (r < 1) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}
}  // namespace

int MenuIfLib_PipPacket_Receive(Socket* s, uint8_t* buffer, size_t capacity) {
  if (!s) return -1;
  // Idle: woken when the stream becomes active or the link halts, and
  // otherwise once per watch step.
  while (!s->isRecvActive()) {
    if (g_halting.load()) return -1;
    MenuSocket_WaitUntil(g_watch_us.load(), [s] { return g_halting.load() || s->isRecvActive(); });
  }
  // The connection read from: a stream that ended is shut down only while
  // it is still the one held, never a newer one imported meanwhile.
  const unsigned gen = s->generation();
  uint8_t head[2];
  if (!read_exact(s, gen, head, 2)) {
    if (!g_halting.load()) s->shutdownIf(gen, SHUTDOWN_BOTH);
    return -1;
  }
  const unsigned count = MenuNet_GetU16(head);
  if (count == 0 || count > kMenuFrameMax) {
    flog_err("mif", "data size error(%d byte) -> socket close\n", static_cast<int>(count));
    s->shutdownIf(gen, SHUTDOWN_BOTH);
    return -1;
  }
  uint8_t body[kMenuFrameMax];
  if (!read_exact(s, gen, body, count)) {
    if (!g_halting.load()) s->shutdownIf(gen, SHUTDOWN_BOTH);
    return -1;
  }
  if (count + 2 > capacity || !buffer) return -1;
  memcpy(buffer, head, 2);
  memcpy(buffer + 2, body, count);
  return static_cast<int>(count + 2);
}

int MenuIfLib_DuvFrame_Build(const uint8_t* message, size_t length, uint8_t* out, size_t cap) {
  const PktView v(message, length);
  if (!v.has(0, 16) || MenuMsg_GetI32(message) != STDMSG_CAT_DUV || !out || cap < 2 + 1 + kPacketMax) return -1;
  const int host = MenuMsg_GetI32(message + 8);
  const int plen = MenuMsg_GetI32(message + 12);
  if (host == 0 || host == -1) {
    MenuNet_SetU16(out, 0);
    return 2;
  }
  out[2] = static_cast<uint8_t>(host);
  int n = 1;
  if (plen > kPacketMax || plen < 0 || !v.has(16, static_cast<size_t>(plen))) {
    flog_err("mif", "%s: too long message(%ld).\n", "menu_if_lib_get_pkt_body", static_cast<long>(plen));
  } else {
    memcpy(out + 3, message + 16, static_cast<size_t>(plen));
    n += plen;
  }
  MenuNet_SetU16(out, static_cast<uint16_t>(n));
  return n + 2;
}

bool MenuIfLib_DuvBody_Send(const uint8_t* body, size_t size, StdMsgQueue* q) {
  const PktView v(body, size);
  if (!v.has(0) || v[0] == 0 || !q) return false;
  StdMsg_StandardMessage m;
  memset(&m, 0, sizeof m);
  m.category = STDMSG_CAT_DUV;
  m.sub_category = 1;
  MenuMsg_SetI32(m.payload, v[0]);
  long len = static_cast<long>(size) - 1;
  if (len > kPacketMax) {
    flog_err("mif", "%s: too long message(%ld).\n", "menu_if_lib_get_pkt_body", len);
    len = 0;
  }
  MenuMsg_SetI32(m.payload + 4, static_cast<int32_t>(len));
  if (len > 0) memcpy(m.payload + 8, body + 1, static_cast<size_t>(len));
  return q->send(&m);
}

// ---- re-assembly ---------------------------------------------------------------------

void MenuReasm_Init(MenuReasm* r) {
  if (!r->ring) r->ring = Menu_Ringbuf_Create(static_cast<int>(sizeof r->work));
  r->pending = -1;
}

void MenuReasm_Feed(MenuReasm* r, const char* who, const uint8_t* frame, size_t length, MenuBodyFn handle,
                    StdMsgQueue* q) {
  if (!r->ring) MenuReasm_Init(r);
  if (!Menu_Ringbuf_Add(r->ring, frame, static_cast<int>(length))) {
    flog_err("mif", "%s: buffer overflow\n", who);
    flog2("mif", "ring buf vacant space=%d, packet length=%d, waiting bc=%d\n", Menu_Ringbuf_GetRemain(r->ring),
          static_cast<int>(length), r->pending);
    return;
  }
  bool first = true;
  for (;;) {
    if (r->pending < 0) {
      uint8_t head[2];
      if (Menu_Ringbuf_GetLength(r->ring) < 2 || !Menu_Ringbuf_Take(r->ring, head, 2)) break;
      r->pending = MenuNet_GetU16(head);
    }
    if (Menu_Ringbuf_IsEmpty(r->ring) && r->pending > 0) break;
    if (Menu_Ringbuf_GetLength(r->ring) < r->pending) break;
    if (!first) usleep(1000);
    first = false;
    Menu_Ringbuf_Take(r->ring, r->work, r->pending);
    handle(r->work, static_cast<size_t>(r->pending), q);
    memset(r->work, 0, static_cast<size_t>(r->pending));
    r->pending = -1;
  }
}
