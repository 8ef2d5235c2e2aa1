// The module link server ("PMP Rx") and the frame send path.
#include "pmp_if/pmp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "common/dbgfunc.h"
#include "common/flog.h"
#include "common/ringbuf.h"
#include "common/ringlog.h"
#include "common/socket.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "pmp_if/input/ky_scan.h"
#include "pmp_if/ky_config.h"
#include "pmp_if/output/output.h"
#include "pmp_if/output/pmp_frames.h"
#include "pmp_if/pmp_ptcl.h"
#include "pmp_if/pmp_slots.h"
#include "setup/setup_lock.h"
#include "system/sthread.h"

namespace {

MultiSocket g_ms(PMP_SOCKET_SLOTS, flog);
uint8_t recvbuf[PMP_LINE_MAX * PMP_RING_SIZE];
RingbufMap g_rings(PMP_LINE_MAX, recvbuf, PMP_RING_SIZE);

// The send lock: socket ids, closing, send_seq and the dead list.
std::mutex g_send_mutex;
uint16_t send_seq[PMP_LINE_MAX];
// Written by "PMP Rx" only; atomic for the debugger's reads.
std::atomic<uint16_t> recv_seq[PMP_LINE_MAX];
// Connections whose send failed: skipped until "PMP Rx" drops them.
int g_dead[PMP_SOCKET_SLOTS];
int g_port_override = -1;
int g_dropped_fd = -1;  // the last connection dropped ("PMP Rx")
std::atomic<PmpSendObserver> g_send_observer{nullptr};

// A connection that has not named its line this long after its accept
// is closed, so that idle connections cannot hold every slot.
constexpr int kUnboundLimitMs = 5000;
std::atomic<int> g_unbound_limit_ms{kUnboundLimitMs};
using Clock = std::chrono::steady_clock;
// Accept time of every client connection ("PMP Rx" only).
struct Accepted {
  int fd = -1;
  Clock::time_point at;
};
Accepted g_accepted[PMP_LINE_MAX];

bool LineOk(int line) { return line >= 0 && line < PMP_LINE_MAX; }

struct DeadInit {
  DeadInit() {
    for (int& d : g_dead) d = -1;
  }
} g_dead_init;

bool IsDead(int fd) {
  for (int d : g_dead)
    if (d == fd) return true;
  return false;
}
void SetDead(int fd, bool dead) {
  for (int& d : g_dead) {
    if (dead && d == -1) {
      d = fd;
      return;
    }
    if (!dead && d == fd) d = -1;
  }
}

int ListenFd() { return g_ms.Mng().Get_Fd(-2); }

// Line of a connection, PMP_LINE_NONE when unbound.
int LineOf(int fd) {
  int id = g_ms.Mng().Get_Id(fd);
  return LineOk(id) ? id : PMP_LINE_NONE;
}

void LogConn(int fd, int line, const char* what) {
  int port = 0;
  const char* ip = g_ms.Mng().Get_IPAddress(fd, &port);
  char ip_text[32] = "";
  if (ip) snprintf(ip_text, sizeof ip_text, "%s", ip);
  if (LineOk(line)) {
    if (ip)
      flog2("pmp", "[line=%02d] %s, fd=%d, ip=%s:%d\n", line, what, fd, ip_text, port);
    else
      flog2("pmp", "[line=%02d] %s, fd=%d\n", line, what, fd);
  } else {
    if (ip)
      flog2("pmp", "%s, fd=%d, ip=%s:%d\n", what, fd, ip_text, port);
    else
      flog2("pmp", "%s, fd=%d\n", what, fd);
  }
}

void NoteAccepted(int fd) {
  for (Accepted& a : g_accepted)
    if (a.fd < 0) {
      a.fd = fd;
      a.at = Clock::now();
      return;
    }
}

void ForgetAccepted(int fd) {
  for (Accepted& a : g_accepted)
    if (a.fd == fd) a.fd = -1;
}

int ClientCount() {
  int n = 0;
  for (const Accepted& a : g_accepted) n += a.fd >= 0;
  return n;
}

// The connection accepted first among those that have not named a line,
// or -1.  With `older_than_ms` >= 0 only one that waited at least that long.
int OldestUnbound(int older_than_ms) {
  const Clock::time_point now = Clock::now();
  const Accepted* oldest = nullptr;
  for (const Accepted& a : g_accepted) {
    if (a.fd < 0 || LineOk(g_ms.Mng().Get_Id(a.fd))) continue;
    if (older_than_ms >= 0 && now - a.at < std::chrono::milliseconds(older_than_ms)) continue;
    if (oldest == nullptr || a.at < oldest->at) oldest = &a;
  }
  return oldest ? oldest->fd : -1;
}

void DropClient(int fd);

// Closes the connections that have not named a line within the limit.
void DropUnnamedConnections() {
  for (int fd; (fd = OldestUnbound(g_unbound_limit_ms.load())) >= 0;) {
    LogConn(fd, PMP_LINE_NONE, "no line named");
    DropClient(fd);
  }
}

void DropClient(int fd) {
  ForgetAccepted(fd);
  int line = LineOf(fd);
  LogConn(fd, line, "disconnected");
  {
    PmpConfigGuard guard;
    Pmp_Disconnect(line);
  }
  {
    // The line's send sequence is zeroed again together with the
    // unbinding: a frame sent to the closing connection after the zero
    // above would otherwise leave the line's counter above 0.
    std::lock_guard<std::mutex> lk(g_send_mutex);
    g_ms.Disconnect(fd);
    if (LineOk(line)) send_seq[line] = 0;
    SetDead(fd, false);
  }
  g_rings.Clear(fd);
  g_dropped_fd = fd;
}

void AcceptClient() {
  // Every slot taken: the new connection replaces the oldest one that has
  // not named a line (controllers that have keep theirs).
  if (ClientCount() >= PMP_LINE_MAX) {
    int idle = OldestUnbound(-1);
    if (idle >= 0) {
      LogConn(idle, PMP_LINE_NONE, "replaced by a new connection");
      DropClient(idle);
    }
  }
  int fd = g_ms.Accept();
  if (fd < 0) {
    flog2("pmp", "accept err\n");
    return;
  }
  if (g_rings.Regist(fd) != 0) {
    flog2("pmp", "ringbuf count over, fd=%d\n", fd);
    std::lock_guard<std::mutex> lk(g_send_mutex);
    g_ms.Disconnect(fd);
    return;
  }
  // Field ticks and records are small frames: send them at once.
  int one = 1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) < 0)
    flog2("pmp", "setsockopt(TCP_NODELAY) err, fd=%d\n", fd);
  NoteAccepted(fd);
  LogConn(fd, PMP_LINE_NONE, "connected");
}

// The rebuild after a changed configuration, in its fixed order.  It
// takes no input snapshot: that would consume the edges and the knob and
// trackball deltas that arrived in this field before the scan sees them.
void RebuildConfiguration() {
  PnuR5kSetSetupKyHwId();
  {
    PmpTablesRewrite tables;
    KyConfigContents_create();
    KyDataInit();
  }
  const PmpNeighbours& nb = PmpIf_Neighbours();
  {
    // The block model steps write setup items (the ME line assignment,
    // the key delegation rows' modes, the ten-key and factory defaults,
    // their changed flags) and the block model's per-line counts, which
    // "Panel Main"'s answers of the setup items read under the setup-store
    // lock alone: held across the steps, inside the configuration lock and
    // outside the block model lock the steps take.  What it leaves due is
    // written by the store's next holder, not here.
    SetupStoreLockLeavingDue store;
    for (void (*step)() : {nb.lgBlock_init, nb.PnlBuf_init2, nb.NU_SsTenKey_init, nb.SBU_SbUtil_initStrct})
      if (step) step();
  }
  if (nb.pnlCnfgCmd_sendKyUnitConfig)
    for (int line = 0; line < PMP_LINE_MAX; ++line) nb.pnlCnfgCmd_sendKyUnitConfig(line);
}

// Marks records of the output store for a resend ("PMP Rx" is the
// thread that rewrites the configuration tables it reads).
void DataRequest(const uint8_t* p, int plen) {
  std::lock_guard<PiMutex> store(PmpOutput_Mutex());
  PmpSetKyDataReqTouchBeepDevice();
  switch (plen) {
    case 0:
      PmpSetKyDataReqAll();
      break;
    case 1:
      PmpSetKyDataReqLine(p[0]);
      break;
    case 2:
      PmpSetKyDataReqUnit(p[0], p[1]);
      break;
    case 3:
      PmpSetKyDataReqDevice(p[0], p[1], p[2]);
      break;
    default:
      PmpSetKyDataRequest(p[0], p[1], p[2], p[3]);
      break;
  }
}

// ---- debugger ----------------------------------------------------------------------

void KyConfigDisplay(DbgPrintf_t pf) {
  PmpConfigGuard guard;
  KyConfig_Disp(pf);
}

int32_t CmdShow(int, int32_t*) {
  KyConfigDisplay(DebuggerGetPrintf());
  return 0;
}

const DBG_FUNC kPmpIfCommands[] = {
    {CmdShow, "show", "show config"},
    {nullptr, nullptr, nullptr},
};

// ---- thread --------------------------------------------------------------------------

void RxInit(void*) { Pmp_InitializeLocal(); }
void RxDispatch(void*) {
  Pmp_Dispatch();
  SystemLog_Put(__FILE__, __LINE__, 0, 0, 0);
}
void RxFinalize(void*) { Pmp_FinalizeLocal(); }

Sthread g_rx_thread("PMP Rx", RxInit, RxDispatch, RxFinalize, nullptr, false);
constexpr int kRxPriority = 65;

}  // namespace

void Pmp_ThreadRun() { g_rx_thread.Create(kRxPriority); }
void Pmp_ThreadHalt() { g_rx_thread.Halt(); }

void Pmp_InitializeLocal() {
  {
    std::lock_guard<std::mutex> lk(g_send_mutex);
    memset(send_seq, 0, sizeof send_seq);
  }
  for (auto& r : recv_seq) r.store(0, std::memory_order_relaxed);
  PmpIfDebugCommandInstall();
  PmpSocket_Initialize();
}

void Pmp_Dispatch() { PmpSocket_Dispatch(); }
void Pmp_FinalizeLocal() { PmpSocket_Finalize(); }

int PmpSocket_Initialize() {
  if (ListenFd() >= 0) return 0;
  int port = g_port_override >= 0 ? g_port_override : Sys_Port(PMP_PORT_BASE + static_cast<uint8_t>(System_GetUid()));
  if (g_ms.Listen(port) < 0) {
    flog2("pmp", "listen ng\n");
    return -1;
  }
  flog2("pmp", "listen ok\n");
  return 0;
}

void PmpSocket_Dispatch() {
  if (ListenFd() < 0) {  // the port was busy at start: try again (a failed bind waits 1 s)
    PmpSocket_Initialize();
    return;
  }
  DropUnnamedConnections();
  int fd = -1;
  timeval tv{1, 0};
  if (g_ms.SelectAll(&fd, &tv) < 0) {
    flog2("pmp", "select err\n");
    return;
  }
  if (fd < 0) return;  // time-out
  if (fd == ListenFd()) {
    AcceptClient();
    return;
  }

  uint8_t buf[PMP_RING_SIZE];
  int n = g_ms.Receive(fd, buf, PMP_RECV_MAX);
  if (n <= 0) {
    DropClient(fd);
    return;
  }
  int ret = g_rings.Write(fd, buf, n);
  if (ret != n) {
    flog2("pmp", "write ringbuf err, ret=%d, len=%d, fd=%d\n", ret, n, fd);
    DropClient(fd);
    return;
  }
  int held = g_rings.Read(fd, sizeof buf, buf);
  if (held <= 0) {
    flog2("pmp", "read ringbuf err, ret=%d, fd=%d\n", held, fd);
    DropClient(fd);
    return;
  }
  g_dropped_fd = -1;
  int pos = 0;
  while (pos < held) {
    int size = PmpPtcl_GetLength(buf + pos, held - pos);
    if (size < 0) {
      DropClient(fd);
      return;
    }
    if (size == 0) {
      int rest = held - pos;
      int w = g_rings.Write(fd, buf + pos, rest);
      if (w != rest) {
        DropClient(fd);
        return;
      }
      flog2("pmp", "rewrite ringbuf, len=%d/%d, fd=%d\n", w, rest, fd);
      return;
    }
    Pmp_DecodeCommand(LineOf(fd), size, buf + pos, fd);
    if (g_dropped_fd == fd) return;  // the connection went with its frame
    pos += size;
  }
}

void PmpSocket_Finalize() {
  flog2("pmp", "socket finalize\n");
  int fds[PMP_SOCKET_SLOTS];
  int count = g_ms.Mng().Get_Fds(fds);
  std::lock_guard<std::mutex> lk(g_send_mutex);
  for (int i = 0; i < count; ++i) {
    g_rings.Clear(fds[i]);
    g_ms.Disconnect(fds[i]);
    SetDead(fds[i], false);
    ForgetAccepted(fds[i]);
  }
}

bool pmpSockSend(uint8_t* frame, int size) {
  if (frame == nullptr || size < PMP_FRAME_OVERHEAD) return false;
  PmpPtcl_Put16(frame, PMP_STX);
  PmpPtcl_Put16(frame + size - 2, PMP_ETX);
  uint16_t cmd = PmpPtcl_Get16(frame + PMP_OFS_CMD);
  int first = 0, last = PMP_LINE_MAX - 1;
  if (cmd == PMP_CID_DEVICE_DATA || cmd == PMP_CID_LINE_ADDRESSED) {
    if (size <= PMP_FRAME_OVERHEAD) return false;
    int target = frame[PMP_OFS_PAYLOAD];
    if (target != PMP_LINE_ALL) {
      if (!LineOk(target)) return true;  // no such line: nothing to send
      first = last = target;
    }
  }
  bool ok = true;
  uint32_t took = 0;
  std::lock_guard<std::mutex> lk(g_send_mutex);
  for (int line = first; line <= last; ++line) {
    PmpPtcl_Put16(frame + PMP_OFS_SEQ, send_seq[line]);
    int sent = PmpSocket_Send(line, frame, size);
    if (sent == size) {
      ++send_seq[line];
      took |= 1u << line;
    } else if (sent < 0) {
      ok = false;
    }
  }
  if (PmpSendObserver f = g_send_observer.load(std::memory_order_acquire)) f(frame, size, took);
  return ok;
}

void PmpSocket_SetSendObserverForTest(PmpSendObserver observer) {
  g_send_observer.store(observer, std::memory_order_release);
}

int PmpSocket_Send(int line, const uint8_t* frame, int size) {
  int fd = LineOk(line) ? g_ms.Mng().Get_Fd(line) : -1;
  if (fd < 0 || IsDead(fd)) return 0;
  timeval tv{0, 50};
  int sent = g_ms.Send(fd, frame, size, 10, &tv);
  if (sent == size) return sent;
  flog2("pmp", "[line=%02d] send error, len=%d/%d\n", line, sent, size);
  // "PMP Rx" sees the shut-down socket as closed and drops it.
  shutdown(fd, SHUT_RDWR);
  SetDead(fd, true);
  return -1;
}

int PmpSocket_SetId(int fd, int line) {
  int other = g_ms.Mng().Get_Fd(line);
  if (other >= 0 && other != fd) {
    LogConn(other, line, "found conflict line");
    DropClient(other);
  }
  int r;
  {
    // The line's send sequence starts again together with the binding: a
    // frame sent in between would otherwise go out with a sequence that is
    // then used a second time.
    std::lock_guard<std::mutex> lk(g_send_mutex);
    r = g_ms.Mng().Set_Id(fd, line);
    if (r == 0) send_seq[line] = 0;
  }
  if (r == 0) {
    LogConn(fd, line, "connected");
    return 0;
  }
  flog2("pmp", "not found sockmng, fd=%d, id=%d\n", fd, line);
  DropClient(fd);
  return -1;
}

int Pmp_DecodeCommand(int line, int size, const uint8_t* frame, int fd) {
  if (frame == nullptr || size < PMP_FRAME_MIN) return 0;
  if (LineOk(line)) {
    uint16_t s = PmpPtcl_GetSequence(frame, size);
    const uint16_t expected = recv_seq[line].load(std::memory_order_relaxed);
    if (expected != 0 && expected != s) flog2("pmp", "warning recv seq different, %04x:%04x\n", s, expected);
    recv_seq[line].store(static_cast<uint16_t>(s + 1), std::memory_order_relaxed);
  }
  if (size < PMP_FRAME_OVERHEAD) return 0;
  const uint8_t* p = frame + PMP_OFS_PAYLOAD;
  int plen = size - PMP_FRAME_OVERHEAD;
  uint16_t cls = PmpPtcl_Get16(frame + PMP_OFS_CLASS);
  if (cls != PMP_CLASS_REQ && cls != PMP_CLASS_RES) return 0;
  uint16_t cmd = PmpPtcl_Get16(frame + PMP_OFS_CMD);

  bool names_line = (cmd == PMP_CID_INPUT_DATA && plen > 4) || (cmd == PMP_CID_DATA_REQ && plen >= 1 && plen <= 4) ||
                    (cmd == PMP_CID_CONFIG_WR && plen > 8);
  if (names_line && fd >= 0 && LineOk(p[0]) && p[0] != line) {
    int named = p[0];
    {
      PmpConfigGuard guard;
      PnuR5kDelTempKyHwId(named);
    }
    if (PmpSocket_SetId(fd, named) != 0) return 0;
    recv_seq[named].store(0, std::memory_order_relaxed);
    if (PmpIf_Neighbours().fader_hard_non_sync_sw_init) PmpIf_Neighbours().fader_hard_non_sync_sw_init();
  }

  if (cmd == PMP_CID_CONFIG_WR && plen > 8 && LineOk(p[0])) {
    PmpConfigGuard guard;
    PnuR5kSetTempKyHwId(p[0], p + 1);
    if (PnuR5kCmpSetupKyHwId(p[0], p + 1) != 0) RebuildConfiguration();
  }

  switch (cmd) {
    case PMP_CID_INPUT_DATA:
      if (plen <= 4) break;
      KyKsConfig_setUnitBuf(p, plen - 4);
      {
        std::lock_guard<PiMutex> store(PmpOutput_Mutex());
        pmpRecovSleepMode();
      }
      break;
    case PMP_CID_DATA_REQ:
      if (plen <= 4) DataRequest(p, plen);
      break;
    case PMP_CID_CONFIG_WR:
      flog2("pmp", "pmpDecode:PMP_CID_CONFIG_WR\n");
      break;
    case PMP_CID_SELFDIAG:
      if (plen >= 1 && PmpIf_Neighbours().pnlMainSelfdiag_DecodePmp)
        PmpIf_Neighbours().pnlMainSelfdiag_DecodePmp(p[0], p + 1, plen - 1);
      break;
    default:
      break;
  }
  return 0;
}

void Pmp_Disconnect(int line) {
  if (!LineOk(line)) return;
  PnuR5kDelTempKyHwId(line);
  {
    std::lock_guard<std::mutex> lk(g_send_mutex);
    send_seq[line] = 0;
  }
  recv_seq[line].store(0, std::memory_order_relaxed);
  if (PmpIf_Neighbours().pnlMainSelfdiag_ModuleDisconnected)
    PmpIf_Neighbours().pnlMainSelfdiag_ModuleDisconnected(line);
}

bool pmpOutputVD() {
  uint8_t frame[16];
  memset(frame, 0, sizeof frame);
  return PmpFrame_Send(frame, PmpPtcl_SetHeader(frame, PMP_CID_VD, 4));
}

int Pmp_CheckLine(int line) { return LineOk(line) ? 0 : -1; }

void PmpIfDebugCommandInstall() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  LogFuncRegister("pmp_if.show.ky_config", KyConfigDisplay, nullptr, nullptr, nullptr);
  DbgFuncRegister("pmp_if", kPmpIfCommands);
}

uint16_t Pmp_GetSendSeq(int line) {
  if (!LineOk(line)) return 0;
  std::lock_guard<std::mutex> lk(g_send_mutex);
  return send_seq[line];
}
uint16_t Pmp_GetRecvSeq(int line) { return LineOk(line) ? recv_seq[line].load(std::memory_order_relaxed) : 0; }
int PmpSocket_GetLineFd(int line) { return LineOk(line) ? g_ms.Mng().Get_Fd(line) : -1; }

int PmpSocket_GetPort() {
  int fd = ListenFd();
  return fd < 0 ? -1 : SocketLib::LocalPort(fd);
}

void PmpSocket_SetPortForTest(int port) { g_port_override = port; }
void PmpSocket_SetUnboundLimitForTest(int ms) { g_unbound_limit_ms = ms < 0 ? kUnboundLimitMs : ms; }
