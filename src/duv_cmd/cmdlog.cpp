/*
 * Records processor and menu traffic for the debugger. A put function stamps the bytes with the
 * time and the V counter, and proc_put also picks a ring by direction and protocol byte. Under the
 * mutex of that group of logs the new entry is compared with the last one, which decides between
 * updating and adding. The order of LogId ties the g_logs rows, the macro-made functions and the
 * registration table together. Cmd_Ctrl_Log_Initialize creates the rings and registers their
 * functions.
 */
#include "duv_cmd/cmdlog.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/flog.h"
#include "common/pi_mutex.h"
#include "common/ringlog.h"
#include "common/sysinfo.h"
#include "duv/pktview.h"
#include "duv_cmd/cmd_slots.h"
#include "system/system_vd.h"

namespace {

struct ProcEntry {
  time_t time;
  uint8_t vd;
  int64_t slot;
  uint8_t data[32];
  // Bytes of data that are filled, at most 32, while length keeps the full size: a 100-byte packet
  // has copied 32 and length 100.
  int64_t copied;
  int64_t length;
  int64_t type;  // send logs only
  // Part of the repeat test, so equal bytes put by two threads stay two entries.
  uint64_t thread;
};
// The sum is 8 for time, 8 for vd with its padding, 8 for slot, 32 for data and four 8-byte
// fields.
static_assert(sizeof(ProcEntry) == 88, "processor log entry is 88 bytes");

struct MenuEntry {
  time_t time;
  uint8_t vd;
  uint16_t length;
  uint8_t data[16];
};
static_assert(sizeof(MenuEntry) == 32, "menu log entry is 32 bytes");

// The receive logs repeat the order of the six send logs, so adding kRecvOffset (6) to a send id
// gives the receive log of the same protocol: kSendDcp is 3 and its receive log 9. A new protocol
// needs a place in both halves, and kMenu must move with them.
enum LogId { kSendOther, kSendKfp, kSendVur2, kSendDcp, kSendSdp, kSendRov3, kRecv0, kMenu = 12, kLogCount };
constexpr int kRecvOffset = kRecv0 - kSendOther;

const char kSendTitle[] = "TIME           VD [ TARGET ]( TYPE     )  LEN | PARAM";
const char kRecvTitle[] = "TIME           VD [ TARGET ] LEN  | PARAM";
const char kMenuTitle[] = "TIME           VD LEN  | PARAM";

struct CmdLog {
  const char* name;
  const char* title;
  uint32_t entry_size;
  LogInfo_t info;
  ProcEntry prev;  // the last entry put
  MenuEntry prev_menu;
  // False until the first put after an initialise or a clear, which keeps a blank or outdated prev
  // from being taken for a repeat.
  bool has_prev;
};

// Indexed by LogId, so the rows must keep the order of that enum.
CmdLog g_logs[kLogCount] = {
    {"cmd_ctrl.send.proc.other", kSendTitle, sizeof(ProcEntry), {}, {}, {}, false},
    {"cmd_ctrl.send.proc.kfp", kSendTitle, sizeof(ProcEntry), {}, {}, {}, false},
    {"cmd_ctrl.send.proc.vur2", kSendTitle, sizeof(ProcEntry), {}, {}, {}, false},
    {"cmd_ctrl.send.proc.dcp", kSendTitle, sizeof(ProcEntry), {}, {}, {}, false},
    {"cmd_ctrl.send.proc.sdp", kSendTitle, sizeof(ProcEntry), {}, {}, {}, false},
    {"cmd_ctrl.send.proc.rov3", kSendTitle, sizeof(ProcEntry), {}, {}, {}, false},
    {"cmd_ctrl.recv.proc.other", kRecvTitle, sizeof(ProcEntry), {}, {}, {}, false},
    {"cmd_ctrl.recv.proc.kfp", kRecvTitle, sizeof(ProcEntry), {}, {}, {}, false},
    {"cmd_ctrl.recv.proc.vur2", kRecvTitle, sizeof(ProcEntry), {}, {}, {}, false},
    {"cmd_ctrl.recv.proc.dcp", kRecvTitle, sizeof(ProcEntry), {}, {}, {}, false},
    {"cmd_ctrl.recv.proc.sdp", kRecvTitle, sizeof(ProcEntry), {}, {}, {}, false},
    {"cmd_ctrl.recv.proc.rov3", kRecvTitle, sizeof(ProcEntry), {}, {}, {}, false},
    {"cmd_ctrl.recv.menu", kMenuTitle, sizeof(MenuEntry), {}, {}, {}, false},
};

// The receive log is written on the field clock and the send log on every
// panel thread: priority inheritance bounds what a lower-priority holder
// costs them.
PiMutex log_mutex_send;
PiMutex log_mutex_recv;
PiMutex log_mutex_menu;  // the menu log: "Cmd Handler" and the debugger

// One mutex covers a whole direction, not a single log: two send logs of different protocols share
// a lock, but sending and receiving do not block each other.
PiMutex& mutex_of(int id) {
  if (id == kMenu) return log_mutex_menu;
  return id < kRecv0 ? log_mutex_send : log_mutex_recv;
}

// The send log of a packet by its protocol id, or -1 when it is not kept
// (KFP 40/60 commands, and VUR2, SDP and ROV3 read requests).
int route(const PktView& p) {
  // Only the leading bytes decide, so a received batch that holds several packets is filed by its
  // first one. The result is a send id; proc_put adds the offset for the receive side.
  switch (p[0]) {
    // Masking out bit 5 lets one comparison cover both 0x40 and 0x60.
    case 1: return (p[3] & ~0x20) == 0x40 ? -1 : kSendKfp;
    case 3: return (p[3] & 0x80) ? kSendVur2 : -1;
    case 5: return kSendDcp;
    case 8: return (p[3] & 0x80) ? kSendSdp : -1;
    case 10: return (p[4] & 0x80) ? kSendRov3 : -1;
    default: return kSendOther;
  }
}

// Keeps the low 8 bits of the counter: 300 is logged as 44.
uint8_t vd_now() { return static_cast<uint8_t>(System::GetVcounter()); }

// Time and vd are left out, since they differ between repeats. Only the copied bytes are compared,
// so two 40-byte packets that differ after byte 32 count as equal.
bool same_proc(const ProcEntry& a, const ProcEntry& b, bool with_type) {
  return a.slot == b.slot && (!with_type || a.type == b.type) && a.thread == b.thread && a.length == b.length &&
         a.copied == b.copied && memcmp(a.data, b.data, static_cast<size_t>(a.copied)) == 0;
}

// The base is 0 for sending and kRecvOffset for receiving. The entry is built before the lock is
// taken, which keeps the time other threads wait short.
void proc_put(int base, int slot, const uint8_t* data, int length, int64_t type) {
  if (!data || length <= 0) return;
  PktView p(data, static_cast<size_t>(length));
  ProcEntry e{};
  e.time = time(nullptr);
  e.vd = vd_now();
  e.slot = slot;
  e.copied = length < 32 ? length : 32;
  p.copy(0, e.data, static_cast<size_t>(e.copied));
  e.length = length;
  e.type = type;
  e.thread = static_cast<uint64_t>(pthread_self());
  int id = route(p);
  if (id < 0) return;
  id += base;
  std::lock_guard<PiMutex> lk(mutex_of(id));
  CmdLog& l = g_logs[id];
  // The type is compared for send logs alone; received entries carry 0 there.
  if (l.has_prev && same_proc(e, l.prev, base == 0))
    LogPutWithUpdateFlag(&l.info, &e, sizeof e, false);
  else
    LogPut(&l.info, &e, sizeof e);
  l.prev = e;
  l.has_prev = true;
}

const char* type_text(int64_t type) {
  switch (type) {
    case 1: return "URGENT  ";
    case 2: return "NORMAL  ";
    case 3: return "INDEPEND";
    // Longer than the column on purpose of no caller: the %-8.8s in proc_entry cuts it to eight
    // dashes.
    default: return "-----------";
  }
}

void proc_entry(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf, bool send) {
  ProcEntry e{};
  LogGet(info, slot, &e, sizeof e);
  LogShowTimeVd(e.time, e.vd, pf);
  if (send)
    pf("[ %5.5s  ]( %-8.8s ) ", get_host_string(static_cast<int>(e.slot)), type_text(e.type));
  else
    pf("[ %5.5s  ] ", get_host_string(static_cast<int>(e.slot)));
  pf("%4d |", static_cast<int>(e.length));
  // The count read back from the ring bounds an index into e.data, so it is held within 0 to 32.
  int64_t n = e.copied < 0 ? 0 : e.copied > 32 ? 32 : e.copied;
  for (int64_t i = 0; i < n; ++i) pf(" %2.2x", e.data[i]);
  pf("\n");
}
void send_entry(const LogInfo_t* info, uint32_t slot, uint32_t ord, DbgPrintf_t pf) {
  proc_entry(info, slot, ord, pf, true);
}
void recv_entry(const LogInfo_t* info, uint32_t slot, uint32_t ord, DbgPrintf_t pf) {
  proc_entry(info, slot, ord, pf, false);
}
void menu_entry(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf) {
  MenuEntry e{};
  LogGet(info, slot, &e, sizeof e);
  LogShowTimeVd(e.time, e.vd, pf);
  pf("%4d ", e.length);
  pf("| ");
  // The length is that of the whole packet, while 16 bytes at most are stored: a 40-byte packet
  // shows 40 and 16 bytes.
  for (int i = 0; i < e.length && i < 16; ++i) pf("%02x ", e.data[i]);
  pf("\n");
}

void log_display(int id, DbgPrintf_t pf) {
  if (!pf) pf = DebuggerGetPrintf();
  CmdLog& l = g_logs[id];
  LogShowTitle(l.name, l.title, pf);
  LogEachIndexDo(&l.info, id == kMenu ? menu_entry : id < kRecv0 ? send_entry : recv_entry, pf);
}
void log_clear(int id) {
  std::lock_guard<PiMutex> lk(mutex_of(id));
  LogClear(&g_logs[id].info);
  // Without this, a packet equal to the last one before the clear would take the update path
  // although its entry is gone.
  g_logs[id].has_prev = false;
}
void log_disable(int id) {
  std::lock_guard<PiMutex> lk(mutex_of(id));
  LogDisable(&g_logs[id].info);
}
void log_enable(int id) {
  std::lock_guard<PiMutex> lk(mutex_of(id));
  LogEnable(&g_logs[id].info);
}

}  // namespace

// The debugger registration takes plain function pointers that carry no log id, so each log gets
// four small functions with its id built in.
#define CMDLOG_DEFINE(stem, id)                                          \
  void stem##_log_display(DbgPrintf_t pf) { log_display(id, pf); }     \
  void stem##_log_clear() { log_clear(id); }                           \
  void stem##_log_disable() { log_disable(id); }                       \
  void stem##_log_enable() { log_enable(id); }
CMDLOG_DEFINE(SendProc, kSendOther)
CMDLOG_DEFINE(SendProcKfp, kSendKfp)
CMDLOG_DEFINE(SendProcVur2, kSendVur2)
CMDLOG_DEFINE(SendProcDcp, kSendDcp)
CMDLOG_DEFINE(SendProcSdp, kSendSdp)
CMDLOG_DEFINE(SendProcRov3, kSendRov3)
CMDLOG_DEFINE(RecvProc, kSendOther + kRecvOffset)
CMDLOG_DEFINE(RecvProcKfp, kSendKfp + kRecvOffset)
CMDLOG_DEFINE(RecvProcVur2, kSendVur2 + kRecvOffset)
CMDLOG_DEFINE(RecvProcDcp, kSendDcp + kRecvOffset)
CMDLOG_DEFINE(RecvProcSdp, kSendSdp + kRecvOffset)
CMDLOG_DEFINE(RecvProcRov3, kSendRov3 + kRecvOffset)
CMDLOG_DEFINE(RecvMenu, kMenu)
#undef CMDLOG_DEFINE

void Cmd_Ctrl_Log_Initialize() {
  struct Funcs {
    LogDisplayFunc display;
    LogVoidFunc clear, disable, enable;
  };
#define CMDLOG_ROW(stem) {stem##_log_display, stem##_log_clear, stem##_log_disable, stem##_log_enable}
  // Read as funcs[id] below, so the rows must follow LogId as g_logs does.
  static const Funcs funcs[kLogCount] = {
      CMDLOG_ROW(SendProc),    CMDLOG_ROW(SendProcKfp), CMDLOG_ROW(SendProcVur2), CMDLOG_ROW(SendProcDcp),
      CMDLOG_ROW(SendProcSdp), CMDLOG_ROW(SendProcRov3), CMDLOG_ROW(RecvProc),    CMDLOG_ROW(RecvProcKfp),
      CMDLOG_ROW(RecvProcVur2), CMDLOG_ROW(RecvProcDcp), CMDLOG_ROW(RecvProcSdp), CMDLOG_ROW(RecvProcRov3),
      CMDLOG_ROW(RecvMenu),
  };
#undef CMDLOG_ROW
  for (int id = 0; id < kLogCount; ++id) {
    CmdLog& l = g_logs[id];
    // Held across free, create and enable, so a put on another thread cannot use the buffer while
    // it is being replaced.
    std::lock_guard<PiMutex> lk(mutex_of(id));
    free(l.info.buffer);  // a second initialisation starts afresh
    LogCreate(&l.info, l.name, l.entry_size, 200, l.title);
    LogClear(&l.info);
    LogEnable(&l.info);
    l.has_prev = false;
    LogFuncRegister(l.name, funcs[id].display, funcs[id].clear, funcs[id].disable, funcs[id].enable);
  }
}

// Base 0 selects the send half of the logs and also makes the type count in the repeat test.
void CmdCtrlLog_Send_Put(int slot, const uint8_t* data, int length, int type) {
  proc_put(0, slot, data, length, type);
}

void CmdCtrlLog_Recv_Put(int slot, const uint8_t* data, int length) { proc_put(kRecvOffset, slot, data, length, 0); }

void CmdCtrlLog_Recv_FromMenu_Put(const uint8_t* data, int length) {
  if (!data || length <= 0) return;
  MenuEntry e{};
  e.time = time(nullptr);
  e.vd = vd_now();
  e.length = static_cast<uint16_t>(length);
  PktView(data, static_cast<size_t>(length)).copy(0, e.data, length < 16 ? static_cast<size_t>(length) : 16);
  std::lock_guard<PiMutex> lk(log_mutex_menu);
  CmdLog& l = g_logs[kMenu];
  const size_t n = length < 16 ? static_cast<size_t>(length) : 16;
  // Compares the stored bytes, at most 16, and the length, so packets that differ only after byte
  // 16 count as repeats when equally long.
  if (l.has_prev && l.prev_menu.length == e.length && memcmp(l.prev_menu.data, e.data, n) == 0)
    LogPutWithUpdateFlag(&l.info, &e, sizeof e, false);
  else
    LogPut(&l.info, &e, sizeof e);
  l.prev_menu = e;
  l.has_prev = true;
}

const char* get_host_string(int slot) {
  static const char* const kNames[11] = {"PNL  ",  "SWR1 ",  "SWR2 ",  "DME1 ",  "DME2 ", "DME3 ",
                                         "DME4 ",  "VPNL1", "VPNL2", "VPNL3", "VPNL4"};
  // The names are five characters wide to fill the log column; the longer fallback is cut to five
  // dashes by %5.5s in proc_entry.
  return slot >= 0 && slot <= 10 ? kNames[slot] : "-----------";
}

void duvApl_print(int slot, const uint8_t* data, int length, int kind) {
  if (!(dbgDipSwGet() & 1) || !data || length <= 0) return;
  // Send types 1, 2 and 3 print as U, N and I; any other kind, such as the -1 of received bytes,
  // prints as R.
  const char k = kind == 1 ? 'U' : kind == 2 ? 'N' : kind == 3 ? 'I' : 'R';
  const uint32_t vd = VdCounter.load(std::memory_order_relaxed);
  char name[16];
  char header[80];
  // The lowest bit of the counter names the field: 41 is printed as 2nd and 42 as 1st.
  snprintf(header, sizeof header, "%c %s>[%u(%s):%lu] ", k, DuvCmd_HostName(slot, name, sizeof name), vd, (vd & 1) ? "2nd" : "1st", 0UL);
  flog_puts("cmd", "------------------------------ new --------------------------------\n");
  flog_hexdump(header, data, length);
}
