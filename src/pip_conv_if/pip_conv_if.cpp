#include "pip_conv_if/pip_conv_if.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/stdmsgqueue.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/syshooks.h"
#include "duv/pktview.h"
#include "menu_fmt/menu_genmsg.h"
#include "menu_if/menu_if.h"
#include "menu_if/menu_log.h"
#include "menu_if/menu_msg.h"
#include "menu_if/menu_socket.h"
#include "system/sthread.h"

namespace {

constexpr size_t kRing = 2048;
constexpr size_t kMsgBuf = 1024;

std::atomic<int> pip_conv_if_msg_id{-1};
std::atomic<int> g_listen{-1};
// The Rx thread accepts and closes the peer; the Tx thread sends on it.
// Both take the lock, so a send never meets a closed or reused number.
std::mutex g_peer_mu;
std::atomic<int> g_peer{-1};
uint8_t pip_ring_b[kRing];
size_t g_held = 0;
std::atomic<bool> g_halting{false};

void pause_us(int us) {
  while (us > 0 && !g_halting.load()) {
    int step = us < 50000 ? us : 50000;
    usleep(static_cast<useconds_t>(step));
    us -= step;
  }
}

// A peer that has sent no frame for this long after its accept gives
// way to a connection waiting behind it.
constexpr long long kIdlePeerMs = 3000;
// Rx thread only: when the peer was accepted, whether it has sent a
// frame since, whether a connection waiting behind a kept peer was noted.
long long g_accepted_ms = 0;
bool g_peer_framed = false;
bool g_wait_noted = false;

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void close_peer() {
  std::lock_guard<std::mutex> lk(g_peer_mu);
  if (g_peer >= 0) {
    ::shutdown(g_peer, SHUT_RDWR);
    ::close(g_peer);
    g_peer = -1;
  }
  g_held = 0;
}

// Closes both sockets and empties the ring; only when no thread reads them.
void close_sockets() {
  close_peer();
  const int l = g_listen.exchange(-1);
  if (l >= 0) ::close(l);
}

// Accepts the connection waiting on the listener as the peer.
void accept_peer() {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  int fd = accept(g_listen, reinterpret_cast<sockaddr*>(&a), &n);
  if (fd < 0) return;
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  flog2("conv", "connected, ip=%s:%d\n", text, ntohs(a.sin_port));
  std::lock_guard<std::mutex> lk(g_peer_mu);
  g_peer = fd;
  g_held = 0;
  g_accepted_ms = now_ms();
  g_peer_framed = false;
  g_wait_noted = false;
}

bool listen_port() {
  if (g_listen >= 0) return true;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(Pip_Port()));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
    ::close(fd);
    flog_err("conv", "listen ng\n");
    return false;
  }
  g_listen = fd;
  flog2("conv", "listen ok\n");
  return true;
}

// A general or timeline message for Panel Main from one record.
void post_record(const uint8_t* r, int bc, StdMsgQueue* q) {
  StdMsg_StandardMessage m;
  memset(&m, 0, sizeof m);
  uint8_t* b = reinterpret_cast<uint8_t*>(&m);
  const uint16_t cmd = MenuNet_GetU16(r);
  MenuMsg_SetI32(b, STDMSG_CAT_MENU);
  if (cmd == MENU_ACT_TIMELINE) {
    MenuMsg_SetI32(b + 4, STDMSG_MENU_TIMELINE);
    MenuMsg_SetI32(b + 8, bc - 2);
    memcpy(b + 12, r + 2, static_cast<size_t>(bc - 2));
  } else {
    MenuMsg_SetI32(b + 4, STDMSG_MENU_GENERIC);
    MenuMsg_SetU16(b + 8, cmd);
    MenuMsg_SetI32(b + 10, bc - 2);
    memcpy(b + 14, r + 2, static_cast<size_t>(bc - 2));
  }
  PipConvIfLog_SendPnlmain_Put(b + 4, sizeof m - 4);
  if (q) q->send(&m);
}

// Records are walked contiguously, as on the panel stream.
void walk(PktView f, StdMsgQueue* q) {
  size_t pos = 4;
  while (f.has(pos, 4)) {
    const int bc = f.be16(pos);
    if (bc < 2 || !f.has(pos + 2, static_cast<size_t>(bc))) return;
    post_record(f.data() + pos + 2, bc, q);
    pos += 2 + static_cast<size_t>(bc);
  }
}

void RxInit(void*);
void RxDispatch(void*) { Pip_Dispatch(); }
void TxInit(void*) { Pip_InitializeLocal(); }
void TxDispatch(void*) { PipTx_Dispatch(); }
void TxFinal(void*) { Pip_FinalizeLocal(); }

Sthread thread_pip_conv_tx("PIP Conv IF Tx", TxInit, TxDispatch, TxFinal, nullptr, false);
Sthread thread_pip_conv_rx("PIP Conv IF Rx", RxInit, RxDispatch, nullptr, nullptr, false);
void RxInit(void*) { thread_pip_conv_tx.Create(30); }

}  // namespace

int Pip_Port() { return Sys_Port(9600 + System_GetUid()); }

void Pip_ThreadRun() {
  g_halting.store(false);
  thread_pip_conv_rx.Create(30);
}

void Pip_ThreadHalt() {
  g_halting.store(true);
  thread_pip_conv_tx.Halt();
  thread_pip_conv_rx.Halt();
  // The receive thread has stopped: now no reader is left on the sockets.
  close_sockets();
}

void pip_sendMsg(const StdMsg_StandardMessage* message, int size) {
  const int id = pip_conv_if_msg_id.load();
  if (id < 0 || !message) return;
  if (size < 0) size = 0;
  if (size > kStdMsgBodySize) size = kStdMsgBodySize;
  StdMsg_QueueMessage m;
  m.mtype = 1;
  m.body = *message;
  Msgq_Send(id, &m, static_cast<size_t>(size));
}

int pipMain_deletemsg() {
  const int id = pip_conv_if_msg_id.exchange(-1);
  return id >= 0 ? Msgq_Remove(id) : 0;
}

void Pip_InitializeLocal() {
  // Taken over as it is: messages left in it stay.
  if (pip_conv_if_msg_id.load() < 0) pip_conv_if_msg_id.store(Msgq_OpenOnly(Sys_QueueKey(System_GetUid(), MSGQ_PIP_TX)));
  listen_port();
  g_held = 0;
}

void Pip_FinalizeLocal() {
  flog2("conv", "socket finalize\n");
  // The transmit thread stops before the receive thread, which may still
  // wait on these sockets: they are shut down here, which wakes it, and
  // closed once it has stopped (a descriptor closed under a reader could
  // be reused by another socket while it still reads).
  const int l = g_listen.load();
  if (l >= 0) ::shutdown(l, SHUT_RDWR);
  std::lock_guard<std::mutex> lk(g_peer_mu);
  const int p = g_peer.load();
  if (p >= 0) ::shutdown(p, SHUT_RDWR);
}

bool Pip_TakeFrames(uint8_t* buf, size_t* len, StdMsgQueue* q, int* walked) {
  size_t pos = 0;
  // Every whole frame is taken in this pass: a second frame never waits
  // for the peer's next bytes.
  while (*len - pos >= 3) {
    const int count = MenuNet_GetU16(buf + pos);
    if (count + 2 > static_cast<int>(kMsgBuf)) {
      flog_err("conv", "%s(): L%d: buffer not enough. %d > %d.\n", "Pip_Dispatch", __LINE__, count + 2,
               static_cast<int>(kMsgBuf));
      return false;
    }
    if (*len - pos < static_cast<size_t>(count) + 2) break;
    const PktView f(buf + pos, static_cast<size_t>(count) + 2);
    // A count below 2 holds no protocol byte: the frame is skipped.
    if (count >= 2 && f[3] == 4) {
      walk(f, q);
      if (walked) ++*walked;
    }
    pos += static_cast<size_t>(count) + 2;
  }
  if (pos > 0) {
    memmove(buf, buf + pos, *len - pos);
    *len -= pos;
  }
  if (*len > 0) flog2("conv", "%s(): L%d: info, Re-Put %d bytes\n", "Pip_Dispatch", __LINE__, static_cast<int>(*len));
  return true;
}

void Pip_Dispatch() {
  if (g_peer < 0) {
    if (!listen_port()) {
      pause_us(1000000);  // a failed listen is tried again, never spun on
      return;
    }
    pollfd p = {g_listen, POLLIN, 0};
    if (poll(&p, 1, 1000) < 1) return;
    accept_peer();
    return;
  }
  // One peer at a time; but a peer that has sent no frame since it was
  // accepted must not lock the converter out: once it has been idle for
  // the idle limit, a connection waiting behind it takes its place.  A
  // peer that has sent a frame is kept.
  const long long idle_ms = now_ms() - g_accepted_ms;
  const bool watch = idle_ms >= kIdlePeerMs && !g_wait_noted;
  int timeout = 1000;
  if (idle_ms < kIdlePeerMs) timeout = static_cast<int>(std::min<long long>(timeout, kIdlePeerMs - idle_ms));
  pollfd p[2] = {{g_peer, POLLIN, 0}, {g_listen, POLLIN, 0}};
  if (poll(p, watch ? 2 : 1, timeout) < 1) return;
  if (watch && (p[1].revents & POLLIN) && p[0].revents == 0) {
    if (g_peer_framed) {
      // Noted once; the waiting connection is served after this peer.
      flog2("conv", "a further connection waits, the peer is kept\n");
      g_wait_noted = true;
      return;
    }
    flog2("conv", "idle peer closed after %lld ms without a frame, a further connection waits\n", idle_ms);
    close_peer();
    accept_peer();
    return;
  }
  if (p[0].revents == 0) return;
  uint8_t msg_buf[kMsgBuf];
  const ssize_t r = recv(g_peer, msg_buf, sizeof msg_buf, 0);
  if (r <= 0) {
    flog_err("conv", "read : NG\n");
    close_peer();
    return;
  }
  PipConvIfLog_RecvMenu_Put(static_cast<int>(r), msg_buf);
  if (g_held + static_cast<size_t>(r) > kRing) {
    flog_err("conv", "%s(): L%d: err.\n", "pip_main_put_rng", __LINE__);
    close_peer();
    return;
  }
  memcpy(pip_ring_b + g_held, msg_buf, static_cast<size_t>(r));
  g_held += static_cast<size_t>(r);
  int walked = 0;
  if (!Pip_TakeFrames(pip_ring_b, &g_held, MenuIf_GetMsgQueuel(true, true), &walked)) close_peer();
  if (walked > 0) g_peer_framed = true;
}

int Pip_BuildTxFrame(const uint8_t* msg, size_t size, uint8_t* out, size_t cap, int* flag) {
  const PktView v(msg, size);
  if (!v.has(0, 8) || MenuMsg_GetI32(msg) != STDMSG_CAT_MENU || !out || cap < kMenuFrameBuf) return -1;
  const int sub = MenuMsg_GetI32(msg + 4);
  uint16_t cmd;
  size_t n_at, data_at;
  if (sub == STDMSG_MENU_TIMELINE && v.has(8, 4)) {
    cmd = MENU_ACT_TIMELINE;
    n_at = 8;
    data_at = 12;
    *flag = 0;
  } else if (sub == STDMSG_MENU_GENERIC && v.has(8, 6)) {
    cmd = MenuMsg_GetU16(msg + 8);
    n_at = 10;
    data_at = 14;
    *flag = 1;
  } else {
    return -1;
  }
  const int n = MenuMsg_GetI32(msg + n_at);
  // The count never reaches past the message or beyond one batch.
  if (n < 0 || n > kMenuBatchDataMax || !v.has(data_at, static_cast<size_t>(n))) {
    flog_err("conv", "%s: length %d out of range\n", "PipTx_Dispatch", n);
    return -1;
  }
  if (cmd == MENU_ACT_BATCH && sub == STDMSG_MENU_GENERIC) {
    memcpy(out, msg + data_at, static_cast<size_t>(n));
    return n;
  }
  MenuNet_SetU16(out, static_cast<uint16_t>(n + 6));
  out[2] = 0;
  out[3] = 4;
  MenuNet_SetU16(out + 4, static_cast<uint16_t>(n + 2));
  MenuNet_SetU16(out + 6, cmd);
  memcpy(out + 8, msg + data_at, static_cast<size_t>(n));
  return n + 8;
}

void PipTx_Dispatch() {
  const int id = pip_conv_if_msg_id.load();
  StdMsg_QueueMessage m;
  memset(&m, 0, sizeof m);
  const int got = id < 0 ? -1 : Msgq_Receive(id, &m, kStdMsgBodySize, true);
  if (got < 0) {
    if (!g_halting.load())
      flog_err("conv", "%s:%d: msgrsv() : NG : errno(%d): %m\n", "PipTx_Dispatch", __LINE__, errno);
    if (id < 0) pause_us(1000000);
    return;
  }
  uint8_t frame[kMenuFrameBuf];
  int flag = 0;
  // Only the bytes received: a length reaching past them drops the message.
  const int n = Pip_BuildTxFrame(reinterpret_cast<const uint8_t*>(&m.body), static_cast<size_t>(got), frame,
                                 sizeof frame, &flag);
  if (n <= 0) return;
  std::lock_guard<std::mutex> lk(g_peer_mu);
  if (g_peer < 0) return;
  PipConvIfLog_SendMenu_Put(flag, n, frame);
  const ssize_t s = send(g_peer, frame, static_cast<size_t>(n), MSG_NOSIGNAL);
  if (s != n) flog_err("conv", "%s send error, len=%d\n", "PipTx_Dispatch", n);
}

// ---- installer ---------------------------------------------------------------

namespace {
int HookLog(int) {
  PipConvIfLog_Initialize();
  return 0;
}
int HookRun(int) {
  Pip_ThreadRun();
  return 0;
}
int HookHalt(int) {
  Pip_ThreadHalt();
  return 0;
}
int HookFin(int) { return pipMain_deletemsg(); }
}  // namespace

void PipConvIf_InstallHooks() {
  SysHook_Set(HK_LOG_PIP_CONV_IF, HookLog);
  SysHook_Set(HK_RUN_PIP, HookRun);
  SysHook_Set(HK_HALT_PIP, HookHalt);
  SysHook_Set(HK_FIN_PIP, HookFin);
  MenuIf_SetPipCopy(pip_sendMsg);
}
