// Host slots: table and names, connection state machine, start-up reads,
// send routing and conversion, receive moves, assignment changes and the
// exchange of the switcher units.
#include "duv_apl/duv_apl.h"

#include <atomic>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "common/flog.h"
#include "common/pi_mutex.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "duv/duv.h"
#include "duv/endian.h"
#include "duv/pktview.h"
#include "duv_apl/duv_apl_slots.h"
#include "duv_apl/special_init.h"
#include "duv_cmd/cmdlog.h"
#include "duv_cmd/zvkbuf.h"
#include "setup/setup_master.h"

DuvAplHost DuvApl_host[kDuvHostSlots];
const DuvAplHost DuvApl_host_def[kDuvHostSlots] = {
    {0, DUV_HOST_IDLE, "PNL001L001", -1}, {1, DUV_HOST_IDLE, "SWR001L001", -1}, {1, DUV_HOST_IDLE, "SWR001L002", -1},
    {1, DUV_HOST_IDLE, "SWR001L001", -1}, {0, DUV_HOST_IDLE, "SWR001L001", -1}, {1, DUV_HOST_IDLE, "SWR001L002", -1},
    {0, DUV_HOST_IDLE, "SWR001L002", -1}, {0, DUV_HOST_IDLE, "PNL001L001", -1}, {0, DUV_HOST_IDLE, "PNL001L002", -1},
    {0, DUV_HOST_IDLE, "PNL001L003", -1}, {0, DUV_HOST_IDLE, "PNL001L004", -1},
};
uint8_t DuvApl_RecvBuf[kDuvHostSlots][kDuvRecvBufBytes];
std::atomic<int> DuvApl_RecvLen[kDuvHostSlots];

DuvAplSlots& DuvAplSlots_Get() {
  static DuvAplSlots slots;
  return slots;
}

namespace {

constexpr int kSetupDualFlag = 997712;  // SetupMasterPanel: 1 lets Simul mode 2 address unit 2 directly
constexpr int kSimulDual = 2;

// One lock over the host table and the link records (recursive: a
// connection step sends the start-up packet through the same calls that
// other threads use).  A connection step, the unit exchange and an
// assignment change hold it while they read and change the table, send
// what must go out with the change (the editor interface packet of a link
// start) and report the processor up or down to the menu application (a
// queue put that never waits), so that those reports follow the states in
// the order they were set; what needs neither the table nor that order
// (log lines, the start-up read flags, the tally's marks, the region
// activity) runs after it is let go (`AfterHold`).  The panel threads that
// send through it meet it with priority inheritance.  The field clock
// never takes it: it reads the receive snapshot below.  Every hold opens
// a log hold (`LogHoldScope`): a line written under it, by this module or
// by the packet link and the conversion it calls, is formatted at once
// and written after the lock is let go, so that no waiter waits on a
// disk or syslog write.
PiRecursiveMutex g_mu;
class Lock {
 public:
  explicit Lock(PiRecursiveMutex& m) : lk_(m) {}

 private:
  LogHoldScope logs_;  // closed after the lock is let go
  std::lock_guard<PiRecursiveMutex> lk_;
};

// What the receive moves need of the host table, published under g_mu
// after every change and read by the field clock under a lock that is only
// ever held for the copy.
struct RecvSnap {
  bool reads;     // active, and the lowest enabled slot of its link
  int handle;
  char name[16];  // the link's name, for the error line
};
PiMutex g_snap_mu;
RecvSnap g_snap[kDuvHostSlots];

DuvAplPeer peer[kDuvHostSlots];
int duv_ip_pnl[1];

// Link buffers: static, one set per slot.  The packet link keeps using
// them after its peer record was set up, so they are never given back.
uint8_t g_rbuf[kDuvHostSlots][kDuvRecvBufBytes];
uint8_t g_sbuf[kDuvHostSlots][kDuvSendBufBytes];
uint8_t g_ibuf[kDuvHostSlots][kDuvIndexBufBytes];

// Bytes of a packet cut at the end of the last batch, kept at the start
// of the slot's receive buffer until the rest arrives.
std::atomic<int> g_carry[kDuvHostSlots];

bool slot_ok(int slot) { return slot >= 0 && slot < kDuvHostSlots; }
bool active(int slot) {
  return slot_ok(slot) && DuvApl_host[slot].enabled && DuvApl_host[slot].status == DUV_HOST_ACTIVE;
}
// Another enabled slot uses the same link (a DME slot and its switcher
// unit): closing it would cut that slot off too.
bool link_shared(int slot) {
  const int id = peer[slot].id;
  if (id <= 0) return false;
  for (int other = 1; other < kDuvHostSlots; ++other)
    if (other != slot && DuvApl_host[other].enabled && DuvApl_host[other].status != DUV_HOST_IDLE &&
        peer[other].id == id)
      return true;
  return false;
}

// Closes the slot's link unless another slot still uses it; the close's result.
int close_link(int slot) { return link_shared(slot) ? 0 : duvClose(peer[slot].id); }

// Publishes the receive snapshot (under g_mu).
void publish_recv() {
  RecvSnap snap[kDuvHostSlots] = {};
  for (int slot = 1; slot < kDuvHostSlots; ++slot) {
    const int id = peer[slot].id;
    bool lower_reads = false;
    for (int lower = 1; lower < slot && !lower_reads; ++lower)
      lower_reads = DuvApl_host[lower].enabled && peer[lower].id == id;
    snap[slot].reads = active(slot) && !lower_reads;
    snap[slot].handle = DuvApl_host[slot].handle;
    memcpy(snap[slot].name, peer[slot].name, sizeof snap[slot].name);
  }
  std::lock_guard<PiMutex> lk(g_snap_mu);
  memcpy(g_snap, snap, sizeof g_snap);
}

// A lock on the host table that publishes the receive snapshot when the
// outermost holder lets go.
class Change {
 public:
  Change() : lk_(g_mu) { ++depth_; }
  ~Change() {
    if (--depth_ == 0) publish_recv();
  }
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;

 private:
  Lock lk_;
  static thread_local int depth_;
};
thread_local int Change::depth_ = 0;

bool ends_000(const char* name) { return strlen(name) >= 10 && memcmp(name + 7, "000", 3) == 0; }

template <class F, class... A>
void call(F f, A... a) {
  if (f) f(a...);
}
template <class F>
int ask(F f, int absent) {
  return f ? f() : absent;
}

int check_host_by_sysconfig(int target) {
  if (auto f = DuvAplSlots_Get().pnlStup_checkHostBySysConfig) return f(target);
  return (target >= 0 && target < kDuvHostSlots) || (target >= kDuvTargetSwr && target <= kDuvTargetDpdl56) ? target
                                                                                                         : -1;
}

void tally_recheck();
void region_refresh(int slot);
void startup_reads(int slot, int first);

// What a connection step, the unit exchange or an assignment change
// decides under the host table and does after letting it go, in the order
// it was decided: log lines (formatted under the lock, written after it),
// the start-up reads of a slot whose link came up (`startup_reads`), the
// tally's re-identification after an exchange and the region activity.
// None of it reads or writes the host table or the link records.  On the
// stack of the thread that holds the lock: no heap.
class AfterHold {
 public:
  AfterHold() = default;
  AfterHold(const AfterHold&) = delete;
  AfterHold& operator=(const AfterHold&) = delete;

  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    Item* i = Add(kLog, 0, 0);
    if (!i) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(i->text, sizeof i->text, fmt, ap);
    va_end(ap);
  }
  void Startup(int slot, int first) { Add(kStartup, slot, first); }
  void TallyRecheck() { Add(kTally, 0, 0); }
  void Regions(int slot) { Add(kRegions, slot, 0); }
  void ZvkRegions() { Add(kZvkRegions, 0, 0); }
  void QdeRegions() { Add(kQdeRegions, 0, 0); }

  // After the lock is let go, on the thread that held it.
  void Run() {
    const DuvAplSlots& s = DuvAplSlots_Get();
    for (int n = 0; n < n_; ++n) {
      const Item& i = items_[n];
      switch (i.kind) {
        case kLog: flog2("cmd", "%s", i.text); break;
        case kStartup: startup_reads(i.slot, i.first); break;
        case kTally: tally_recheck(); break;
        case kRegions: region_refresh(i.slot); break;
        case kZvkRegions: call(s.SS_RgnGrp_updateZVKActiveInfo); break;
        case kQdeRegions: call(s.SS_RgnGrp_updateQDEActiveInfo); break;
      }
    }
    n_ = 0;
  }

 private:
  enum Kind : uint8_t { kLog, kStartup, kTally, kRegions, kZvkRegions, kQdeRegions };
  struct Item {
    Kind kind;
    int slot, first;
    char text[96];  // more than a line of the file log keeps
  };
  // An assignment change notes the most: a line per slot closed and one
  // per slot name, and the exchange line.
  static constexpr int kMax = 2 * kDuvHostSlots + 8;
  Item* Add(Kind kind, int slot, int first) {
    if (n_ == kMax) return nullptr;
    Item& i = items_[n_++];
    i.kind = kind;
    i.slot = slot;
    i.first = first;
    return &i;
  }
  Item items_[kMax];
  int n_ = 0;
};

// ---- names ---------------------------------------------------------------------------
// The digit naming the processor of a slot kind, or 0 when n's last digit
// is outside the kind's range.
char mapped_digit(int slot, int n) {
  const int k = n % 10;
  if (slot <= 2) return k == 1 || k == 2 ? static_cast<char>('0' + k) : 0;
  if (slot <= 6) return k == 1 || k == 2 ? '1' : (k == 3 || k == 4 ? '2' : 0);
  return k >= 1 && k <= 4 ? static_cast<char>('0' + k) : 0;
}

// The processor number of a slot from the system setup: -1 when there is
// no setup to read.
int processor_number(int slot, int uid) {
  if (slot >= 7) return slot - 6;
  const uint8_t* sys = SetupMasterSysBuf;
  if (!sys) return -1;
  return sys[16 * (uid - 1) + 10 + (slot - 1)];
}

// Characters 7 to 9 from processor number n; `fresh` puts '0' where the
// kind has no digit for n, otherwise the previous digit stays.
void apply_number(int slot, int n, char* name, bool fresh) {
  name[7] = static_cast<char>('0' + (n / 100) % 10);
  name[8] = static_cast<char>('0' + (n % 100) / 10);
  if (fresh) name[9] = '0';
  if (char d = mapped_digit(slot, n)) name[9] = d;
  name[10] = 0;
}

// ---- link records ----------------------------------------------------------------------
void take_name(int slot) {
  snprintf(peer[slot].name, sizeof peer[slot].name, "%.10s", DuvApl_host[slot].name);
}

int request_link(int slot) {
  DuvAplPeer& p = peer[slot];
  p.id = duvConnect(p.name, p.rbuf, kDuvRecvBufBytes, p.sbuf, kDuvSendBufBytes, p.ibuf, kDuvIndexBufBytes);
  if (p.id > 0) p.countdown = kDuvConnectCountdown;
  return p.id;
}

void swap_slots(int a, int b) {
  std::swap(DuvApl_host[a], DuvApl_host[b]);
  std::swap(peer[a], peer[b]);
}
void swap_units() {
  swap_slots(1, 2);
  swap_slots(3, 5);
  swap_slots(4, 6);
}

void region_refresh(int slot) {
  const DuvAplSlots& s = DuvAplSlots_Get();
  if (slot == 1 || slot == 2)
    call(s.SS_RgnGrp_updateZVKActiveInfo);
  else if (slot >= 3 && slot <= 6)
    call(s.SS_RgnGrp_updateQDEActiveInfo);
}

void tally_recheck() {
  const DuvAplSlots& s = DuvAplSlots_Get();
  call(s.tally_ZvkKind_DuvSwap_check);
  if (s.tallyproc_check_buff)
    if (uint8_t* b = s.tallyproc_check_buff())
      for (int i = 0; i < 2; ++i) std::atomic_ref<uint8_t>(b[i]).store(1, std::memory_order_release);
}

void proc_status(int slot, int status) { call(DuvAplSlots_Get().pnlOpCmd_sendProcStatus, slot, status); }

// ---- send helpers ------------------------------------------------------------------------
// Length of the packet at p (rest bytes left), or 0 when its length bytes
// are not all there.
int packet_length(const uint8_t* p, int rest) {
  if (rest < 2) return 0;
  switch (p[0]) {
    case 1:  // KFP: one or two length bytes
      if (p[1] & 0x80) return rest < 3 ? 0 : (p[1] & 0x7F) + 128 * p[2] + 3;
      return p[1] + 2;
    case 10:  // ROV3: 16-bit length in either order
      if (p[1] != 0) return p[1] + 3;
      return rest < 3 ? 0 : p[2] + 3;
    default:
      return p[1] + 2;
  }
}

// VUR2 packet with byte 2 at most 7, to a switcher unit: not sent.
bool duvSendRap(int slot, const uint8_t* data, int length) {
  return (slot == 1 || slot == 2) && length >= 3 && data[0] == 3 && data[2] <= 7;
}

// Raw bytes straight to the slot's rings; 1 when the link took them.
int put_raw(int slot, const uint8_t* data, int length, int type) {
  return duv_send_rap(DuvApl_host[slot].handle, data, length, type, slot) > 0 ? 1 : 0;
}

// One active slot of a pair or a plain target; 1 when handed over or
// dropped by the rule.
int put(int slot, const uint8_t* data, int length, int type, int raw, bool drop_rule) {
  if (raw) return put_raw(slot, data, length, type);
  if (drop_rule && duvSendRap(slot, data, length)) return 0;
  return duvApl_sendRaw(slot, data, length, type);
}

// DME dual link: remap records of the SDP packets of one buffer.
struct Remap {
  int at;           // packet start
  uint8_t byte2;    // byte 2 for the channel pair's second slot
  int pos;          // second remapped position in the packet, -1 none
  uint8_t value;    // its value for the second slot
};

// This panel's address on the processor link.
void duvApl_cmlInit() {
  duv_ip_pnl[0] = static_cast<int>(duvCreateAddr("PNL", 'L', Boot2_dipSw1Get(), Boot2_dipSw2Get()));
}

// Starts the packet link; a failure leaves every link request failing.
void duvApl_netInit() {
  const int r = duvInit(1, duv_ip_pnl);
  if (r != 0) {
    flog_err("cmd", "duvInit Error: %0x\n", r);
    flog_err("cmd", "%s\n", "duvApl_comInitTask");
  }
}

// ---- logs -----------------------------------------------------------------------------------
std::atomic<int> g_over_count[3];
void array_over(int which, const char* fn, int slot) {
  if (g_over_count[which].fetch_add(1) < 10) flog_err("cmd", "%s: array over (%d)\n", fn, slot);
  if (DbgEcho_On(ECHO_OVER)) flog2("over", DBG_PFX "%s: array over (%d)\n", fn, slot);
}

}  // namespace

// ---- start-up ----------------------------------------------------------------------------
void duvApl_initHost() {
  Change ch;
  memcpy(DuvApl_host, DuvApl_host_def, sizeof DuvApl_host);
  const int group = Boot2_dipSw1Get();
  const int uid = Boot2_dipSw2Get();
  if (uid >= 1 && uid <= 4 && !SetupMasterSysBuf)
    flog2("cmd", WARN_PFX "duvApl_initHost: no system setup, default processor names\n");
  for (int slot = 1; slot < kDuvHostSlots; ++slot) {
    char* n = DuvApl_host[slot].name;
    n[4] = static_cast<char>('0' + (group / 10) % 10);
    n[5] = static_cast<char>('0' + group % 10);
    if (uid < 1 || uid > 4) {
      flog_err("cmd", "Panel ID is out of range\n");
      continue;
    }
    const int num = processor_number(slot, uid);
    if (num >= 0) apply_number(slot, num, n, true);
  }
}

void duvApl_init() {
  duvApl_initHost();
  Change ch;
  for (int slot = 0; slot < kDuvHostSlots; ++slot) {
    peer[slot] = DuvAplPeer{};
    peer[slot].last = 128;
    DuvApl_RecvLen[slot] = 0;
    g_carry[slot] = 0;
  }
  duvApl_cmlInit();
  duvApl_netInit();
  for (int slot = 1; slot < kDuvHostSlots; ++slot) DuvApl_host[slot].status = DUV_HOST_IDLE;
}

uint32_t duvApl_getIpAddr() { return static_cast<uint32_t>(duv_ip_pnl[0]); }

void peerSetBuf(int slot) {
  if (!slot_ok(slot)) return;
  Lock lk(g_mu);
  DuvAplPeer& p = peer[slot];
  if (!p.rbuf) p.rbuf = g_rbuf[slot];
  if (!p.sbuf) p.sbuf = g_sbuf[slot];
  if (!p.ibuf) p.ibuf = g_ibuf[slot];
}

void peerAllClearBuf() {
  Lock lk(g_mu);
  for (auto& p : peer) p.rbuf = p.sbuf = p.ibuf = nullptr;
}

// ---- connection control ---------------------------------------------------------------
namespace {
// The part of a link start that goes with the slot's change to active,
// under the host table: the editor interface packet (the first packet the
// unit gets on the new link, ahead of any other thread's), the tally's
// mark and the report to the menu application; the start-up reads are
// noted for after the lock.
void startup_on_link(int slot, int first, AfterHold& after) {
  const DuvAplSlots& s = DuvAplSlots_Get();
  if (!(dbgDipSwGet() & 0x04) && (slot == 1 || slot == 2)) specialInitEditorIfZVK(slot);
  call(s.stally_active_req, slot);
  proc_status(slot, 129);
  after.Startup(slot, first);
}

// The start-up reads of a slot whose link came up, off the host table:
// the read flags of the command tables and the special steps (all of
// them "Cmd Handler"'s own: its retry pass sends the requests, after this
// in the same pass or a later one) and the unit's GPI status marked
// unknown in the tally image (an element the status image's readers take
// as it stands).
void startup_reads(int slot, int first) {
  const DuvAplSlots& s = DuvAplSlots_Get();
  if (dbgDipSwGet() & 0x04) return;
  if (slot == 1 || slot == 2) {
    const int u = slot;
    specialInitReadSetZVK(u);
    specialInitWriteArmZVK(u);
    zvkCmd_initRead(s.ZvkcTbl, ZvkFlag_RUnit(u), ZvkBuf_RUnit(u));
    zvkXCmd_initRead(s.ZvkXcTbl, ZvkXFlag_RUnit(u), ZvkXBuf_RUnit(u));
    call(s.Gpi_Trigger_initTally, u - 1);
    flog2("cmd", "ZVK%d initRead\n", slot);
    if (first != 1) tally_recheck();
  } else if (slot >= 3 && slot <= 6) {
    if (s.QdecTbl) qdeCmd_initRead(s.QdecTbl, QdeFlag_RSlot(slot));
    call(s.Gpi_Trigger_initTally_qde, slot - 3);
    flog2("cmd", "QDE%d initRead\n", slot - 2);
  } else if (slot >= 7) {
    flog2("cmd", "VPNL%d ...\n", slot - 6);
  }
}

// One step of the slot's state machine under the host table; 1 when the
// slot is active after it.
int connect_step(int slot, AfterHold& after) {
  Change ch;
  DuvAplHost& h = DuvApl_host[slot];
  DuvAplPeer& p = peer[slot];
  if (!h.enabled) return 0;
  const int64_t old = h.status;
  switch (h.status) {
    case DUV_HOST_IDLE:
      if (ends_000(h.name)) break;
      peerSetBuf(slot);
      take_name(slot);
      h.status = DUV_HOST_CONNECT;
      break;
    case DUV_HOST_CONNECT:
      if (request_link(slot) > 0) h.status = DUV_HOST_WAITING;
      break;
    case DUV_HOST_WAITING:
      if (duvIsConnected(p.id)) {
        DuvApl_RecvLen[slot] = 0;
        g_carry[slot] = 0;
        h.handle = p.id;
        h.status = DUV_HOST_ACTIVE;
        // The link was just seen up.  `last` still holds 128 from the start
        // or the down status of the previous loss: a link that goes away
        // before the next check would match it and never be reported.
        p.last = 0;
        after.Log("  %s> DUV status : Connect\n", p.name);
        startup_on_link(slot, 1, after);
      } else if (p.countdown == 0) {
        duvClose(p.id);
        h.status = DUV_HOST_CONNECT;
      } else {
        --p.countdown;
      }
      break;
    case DUV_HOST_CLOSE:
      close_link(slot);
      h.status = DUV_HOST_IDLE;
      after.Log("  %s> DUV status : Close (System Config Exec)\n", p.name);
      break;
    case DUV_HOST_ERROR:
      h.status = DUV_HOST_CONNECT;
      after.Log("DUV ERROR %s\n", p.name);
      break;
    case DUV_HOST_ACTIVE:
      if (p.id == 0) {
        h.status = DUV_HOST_ERROR;
        break;
      } else {
        const int st = duvGetPeerStatus(p.id);
        if (st != p.last && (st & 0xFF) != 0) {
          duvClose(p.id);
          h.status = DUV_HOST_CONNECT;
          proc_status(slot, 128);
          after.Log("  %s> DUV status : Close (err:0x%x)\n", p.name, st);
        }
        p.last = st;
      }
      break;
    default:
      break;
  }
  if (h.status != old) {
    if (slot >= 7)
      after.Log("VPNL%d Change Status[%d]->[%d]\n", slot - 6, static_cast<int>(old), static_cast<int>(h.status));
    else
      after.Regions(slot);
  }
  return h.status == DUV_HOST_ACTIVE ? 1 : 0;
}
}  // namespace

int duvApl_connectHost(int slot) {
  if (!slot_ok(slot)) return 0;
  AfterHold after;
  const int result = connect_step(slot, after);
  after.Run();
  return result;
}

int duvApl_checkHostRaw(int slot) {
  Lock lk(g_mu);
  return active(slot) ? 1 : 0;
}
int duvApl_checkHost(int slot) { return duvApl_checkHostRaw(slot); }

void duvApl_StartupConnecting(int slot, int first) {
  if (!slot_ok(slot)) return;
  AfterHold after;
  {
    Lock lk(g_mu);
    startup_on_link(slot, first, after);
  }
  after.Run();
}

int64_t duvApl_getHostStatus(int slot) {
  if (!slot_ok(slot)) return -1;
  Lock lk(g_mu);
  return DuvApl_host[slot].status;
}

void duvApl_setHostStatus(int slot, int64_t state) {
  if (!slot_ok(slot)) return;
  Change ch;
  DuvApl_host[slot].status = state;
}

namespace {
// Copies the slot's name from character `from` on into out (cut to its
// size), under the host table: "Cmd Handler" and "Panel Main" rewrite it.
const char* copy_name(int slot, int from, char* out, size_t size) {
  if (!out || size == 0) return "";
  out[0] = 0;
  if (!slot_ok(slot)) return out;
  Lock lk(g_mu);
  snprintf(out, size, "%.*s", static_cast<int>(sizeof DuvApl_host[slot].name) - from, DuvApl_host[slot].name + from);
  return out;
}
}  // namespace

const char* duvApl_getHostName(int slot, char* out, size_t size) { return copy_name(slot, 0, out, size); }
const char* duvApl_getUnit(int slot, char* out, size_t size) { return copy_name(slot, 6, out, size); }

bool duvApl_SendLockHeldForTest() { return g_mu.HeldHere(); }

int duvApl_getAvailableUrgentBufferSize(int slot) {
  Lock lk(g_mu);
  if (!active(slot)) return 0;
  const int n = duvGetAvailableUrgentBufferSize(DuvApl_host[slot].handle);
  return n > 0 ? n : 0;
}

DuvAplPeer duvApl_getPeer(int slot) {
  Lock lk(g_mu);
  return slot_ok(slot) ? peer[slot] : DuvAplPeer{};
}

int Duv2Apl_GetEtherStatus(int unit) { return 0; }

// ---- assignment changes -------------------------------------------------------------------
namespace {
void sys_config_exec(int uid, AfterHold& after) {
  if (!SetupMasterSysBuf) {
    after.Log(WARN_PFX "duvApl_SysConfigExec: no system setup\n");
    return;
  }
  char saved[kDuvHostSlots][12] = {};
  int num[kDuvHostSlots] = {};
  for (int slot = 1; slot < kDuvHostSlots; ++slot) {
    memcpy(saved[slot], DuvApl_host[slot].name, sizeof saved[slot]);
    num[slot] = processor_number(slot, uid);
  }
  const char expect = num[1] == 2 || num[2] == 1 ? '2' : '1';
  if (DuvApl_host[1].name[9] != expect) {
    after.Log("DUV statas Swap\n");
    // The saved names stay with their slot numbers: a slot that now holds
    // the other unit's entry differs from its saved name and is closed,
    // requested again, reported down and read again from the start, so
    // its status image is rebuilt from the unit it now names.
    swap_units();
  }
  call(DuvAplSlots_Get().SS_RgnTbl_reconstruct);
  for (int slot = 1; slot < kDuvHostSlots; ++slot) {
    DuvAplHost& h = DuvApl_host[slot];
    DuvAplPeer& p = peer[slot];
    if (!h.enabled) continue;
    char* n = h.name;
    if (num[slot] == 0 || (apply_number(slot, num[slot], n, false), ends_000(n))) {
      n[9] = '0';
      if (h.status != DUV_HOST_IDLE && close_link(slot) == 0) {
        h.status = DUV_HOST_IDLE;
        after.Log("  %s> DUV status : Close (%s : UNDEF)\n", p.name, "duvApl_SysConfigExec");
      }
      continue;
    }
    // Unchanged: the slot names what it named before and its link was
    // requested for that name.  (After an exchange a slot holds the other
    // unit's entry: it differs from its saved name and is read again.)
    if (memcmp(n, saved[slot], 11) == 0 && (!p.name[0] || strncmp(p.name, n, 10) == 0)) continue;
    if (h.status == DUV_HOST_ACTIVE) {
      h.status = DUV_HOST_CONNECT;
      close_link(slot);
      take_name(slot);
      if (request_link(slot) > 0) h.status = DUV_HOST_WAITING;
      proc_status(slot, 128);
      after.Log("  %s> DUV status : Close (%s)\n", p.name, "duvApl_SysConfigExec");
    } else {
      peerSetBuf(slot);
      take_name(slot);
      h.status = DUV_HOST_CONNECT;
      if (request_link(slot) > 0) h.status = DUV_HOST_WAITING;
      proc_status(slot, 128);
    }
  }
  for (int slot = 1; slot < kDuvHostSlots; ++slot)
    after.Log(" %s (%s)\n", DuvApl_host[slot].name, "duvApl_SysConfigExec");
}

void sys_config_swap(AfterHold& after) {
  int64_t before[7];
  bool was_active[7];
  for (int slot = 1; slot <= 6; ++slot) {
    before[slot] = DuvApl_host[slot].status;
    was_active[slot] = active(slot);
  }
  swap_units();
  call(DuvAplSlots_Get().SS_RgnTbl_reconstruct);
  bool zvk = false, qde = false;
  auto restart = [&](int slot, bool& changed) {
    if (was_active[slot]) proc_status(slot, 128);
    if (active(slot)) {
      DuvApl_RecvLen[slot] = 0;
      g_carry[slot] = 0;
      startup_on_link(slot, 0, after);
      changed = true;
    }
    if (DuvApl_host[slot].status != before[slot]) changed = true;
  };
  restart(1, zvk);
  restart(2, zvk);
  after.TallyRecheck();
  for (int slot = 3; slot <= 6; ++slot) restart(slot, qde);
  if (zvk) after.ZvkRegions();
  if (qde) after.QdeRegions();
}
}  // namespace

void duvApl_SysConfigExec() {
  const int uid = Boot2_dipSw2Get();
  if (uid < 1 || uid > 4) return;
  AfterHold after;
  {
    Change ch;
    sys_config_exec(uid, after);
  }
  after.Run();
}

// The tally's re-identification (`tally_recheck`) runs after the lock:
// the "Tally" pass takes its identification lock and then asks the host
// table for the units' states, so it is never taken under the table.
void duvApl_SysConfigSwap() {
  const int uid = Boot2_dipSw2Get();
  if (uid < 1 || uid > 4) return;
  AfterHold after;
  {
    Change ch;
    sys_config_swap(after);
  }
  after.Run();
}

// ---- sends ---------------------------------------------------------------------------------
namespace {
std::atomic<DuvAplSendObserver> g_send_observer{nullptr};
}  // namespace

int duv_send_rap(int handle, const uint8_t* data, int length, int type, int slot) {
  CmdCtrlLog_Send_Put(slot, data, length, type);
  const int r = duvSend(handle, data, static_cast<size_t>(length), type);
  if (r > 0)
    if (DuvAplSendObserver f = g_send_observer.load(std::memory_order_acquire)) f(slot, data, length, type);
  return r;
}

void duvApl_SetSendObserverForTest(DuvAplSendObserver observer) {
  g_send_observer.store(observer, std::memory_order_release);
}

int duvApl_sendRaw(int slot, const uint8_t* data, int length, int type) {
  Lock lk(g_mu);
  if (!active(slot) || !data || length <= 0) return 0;
  if (static_cast<size_t>(length) > kDuvPacketMax) {
    flog_err("cmd", "duvApl_sendRaw: %d bytes for %s, more than a field carries: dropped\n", length,
             DuvApl_host[slot].name);
    return 1;
  }
  uint8_t buffer[kDuvPacketMax + kDuvConvSlack];
  for (int off = 0; off < length;) {
    const int n = packet_length(data + off, length - off);
    if (n <= 0 || n > length - off) {
      flog_err("cmd", "duvApl_sendRaw: packet at %d of %d bytes for %s runs past the buffer: dropped\n", off,
               length, DuvApl_host[slot].name);
      return 1;
    }
    if (EndianConvert(slot, data + off, buffer + off, static_cast<uint16_t>(n)) == 0) return 1;
    off += n;
  }
  if (duv_send_rap(DuvApl_host[slot].handle, buffer, length, type, slot) <= 0) return 0;  // the link logged it
  duvApl_print(slot, buffer, length, type);
  return 1;
}

int duvApl_send(int target, const uint8_t* data, int length, int type, int raw) {
  if (!data || length <= 0) return 0;
  const DuvAplSlots& s = DuvAplSlots_Get();
  Lock lk(g_mu);
  int t = check_host_by_sysconfig(target);
  if (t == -1) return 0;

  // DME dual link: SDP packets are remapped to their channel pair,
  // keyframe buffers adjusted, in a copy of the caller's bytes.
  uint8_t work[kDuvPacketMax + kDuvConvSlack];
  Remap remap[100];
  int nremap = 0;
  bool kfp = false;
  DpdlKfSplit split{};  // this send's own split state
  const bool dual = ask(s.pnlStup_getDmeDpdlMode, 0) || ask(s.zvkCmd_decSetupSys_Ope_Qde_3GMode, 0);
  if (dual && (t == 3 || t == 4)) {
    if (static_cast<size_t>(length) > kDuvPacketMax) {
      flog_err("cmd", "duvApl_send: %d bytes for DME dual link, more than a field carries: dropped\n", length);
      return 1;
    }
    memcpy(work, data, static_cast<size_t>(length));
    data = work;
    if (work[0] == 8) {
      if (length < 6) {
        t = 0;  // no slot takes it
      } else {
        for (int off = 0; nremap < 100 && length - off >= 6;) {
          const int n = work[off + 1] + 2;
          if (n > length - off) break;
          Remap& r = remap[nremap++];
          r = Remap{off, work[off + 2], -1, 0};
          if (s.DPDL_DME_SendCmdChange) t = s.DPDL_DME_SendCmdChange(t, work + off, n, &r.byte2);
          if (s.DPDL_DMESend_Change_SS_CM) r.pos = s.DPDL_DMESend_Change_SS_CM(work + off, n, &r.value);
          off += n;
        }
      }
    } else if (work[0] == 1 && s.DPDL_KFfunc) {
      kfp = true;
      if (s.DPDL_KFfunc(&t, work, &length, &split) == 0) return 1;
      if (length <= 0 || static_cast<size_t>(length) > kDuvPacketMax) return 1;
    }
  }

  if (t == kDuvTargetDpdl34 || t == kDuvTargetDpdl56) {
    const int first = t == kDuvTargetDpdl34 ? 3 : 5;
    if (active(first)) put(first, data, length, type, raw, false);
    if (data == work) {
      for (int i = 0; i < nremap; ++i) {
        work[remap[i].at + 2] = remap[i].byte2;
        if (remap[i].pos >= 0 && remap[i].at + remap[i].pos < length) work[remap[i].at + remap[i].pos] = remap[i].value;
      }
      if (kfp && s.DPDL_KFfuncCH34) s.DPDL_KFfuncCH34(work, &length, &split);
    }
    if (active(first + 1)) put(first + 1, data, length, type, raw, false);
    return 1;
  }

  if (t >= 0 && t < kDuvTargetSwr) {
    const bool simul_drop = ask(s.pnlStup_getSimulMode, 0) == kSimulDual &&
                            !(SetupMasterPanel && SetupMasterPanel[kSetupDualFlag] == 1) && (t == 2 || t == 5 || t == 6);
    if (simul_drop || (t == 2 && ask(s.pnlStup_getSwrDpdlMode, 0) == 1)) return 1;
    if (!active(t)) return 0;
    return put(t, data, length, type, raw, true);
  }

  static const int kPairs[3][2] = {{1, 2}, {3, 5}, {4, 6}};
  if (t >= kDuvTargetSwr && t <= kDuvTargetDme24) {
    int taken = 0;
    for (int slot : kPairs[t - kDuvTargetSwr])
      if (active(slot)) {
        taken = 1;
        put(slot, data, length, type, raw, true);
      }
    return taken;
  }
  return 0;
}

// ---- receive ---------------------------------------------------------------------------------
void duvApl_getRecvData() {
  // The snapshot, not the host table: a connection step or an assignment
  // change on another thread never holds the field clock up.
  RecvSnap snap[kDuvHostSlots];
  {
    std::lock_guard<PiMutex> lk(g_snap_mu);
    memcpy(snap, g_snap, sizeof snap);
  }
  for (int slot = 1; slot < kDuvHostSlots; ++slot) {
    if (!snap[slot].reads || DuvApl_RecvLen[slot].load(std::memory_order_acquire) != 0) continue;
    const int carry = g_carry[slot].load(std::memory_order_relaxed);
    const int n = duvRecv(snap[slot].handle, DuvApl_RecvBuf[slot] + carry, kDuvRecvBufBytes - carry);
    if (n < 0) {
      flog_err("cmd", "  %s> DUV status : duvRecv Error\n", snap[slot].name);
      continue;
    }
    if (n == 0) continue;
    CmdCtrlLog_Recv_Put(slot, DuvApl_RecvBuf[slot] + carry, n);
    g_carry[slot].store(0, std::memory_order_relaxed);
    DuvApl_RecvLen[slot].store(carry + n, std::memory_order_release);
  }
}

int duvApl_CarryRecvTail(int slot, int offset, int length) {
  if (slot < 1 || slot >= kDuvHostSlots || offset < 0 || length <= 0 ||
      static_cast<size_t>(offset) + static_cast<size_t>(length) > kDuvRecvBufBytes)
    return 0;
  if (static_cast<size_t>(length) >= kDuvRecvBufBytes) return 0;  // no room left to complete it
  memmove(DuvApl_RecvBuf[slot], DuvApl_RecvBuf[slot] + offset, static_cast<size_t>(length));
  g_carry[slot].store(length, std::memory_order_relaxed);
  DuvApl_RecvLen[slot].store(0, std::memory_order_release);
  return 1;
}

int duvApl_GetRecvCarry(int slot) { return slot_ok(slot) ? g_carry[slot].load(std::memory_order_relaxed) : 0; }

uint8_t* duvApl_GetRecvBuf(int slot, int offset) {
  if (slot < 0 || slot > 4) {
    array_over(0, "duvApl_GetRecvBuf", slot);
    return DuvApl_RecvBuf[4];  // slot 4's buffer start
  }
  if (offset < 0 || static_cast<size_t>(offset) >= kDuvRecvBufBytes) return nullptr;
  return DuvApl_RecvBuf[slot] + offset;
}

int duvApl_GetRecvLen(int slot) {
  if (slot < 0 || slot > 4) {
    array_over(1, "duvApl_GetRecvLen", slot);
    slot = 4;
  }
  return DuvApl_RecvLen[slot].load(std::memory_order_acquire);
}

void duvApl_SetRecvLen(int slot, int length) {
  if (slot < 0 || slot > 4) array_over(2, "duvApl_SetRecvLen", slot);
  if (slot < 0 || slot >= kDuvHostSlots) return;
  DuvApl_RecvLen[slot].store(length, std::memory_order_release);
}

void duvApl_ResetForTest() {
  Change ch;
  memcpy(DuvApl_host, DuvApl_host_def, sizeof DuvApl_host);
  for (int slot = 0; slot < kDuvHostSlots; ++slot) {
    peer[slot] = DuvAplPeer{};
    peer[slot].last = 128;
    DuvApl_RecvLen[slot] = 0;
    g_carry[slot] = 0;
  }
  for (auto& c : g_over_count) c = 0;
  special_init_read_flag[0] = special_init_read_flag[1] = 0;
  special_init_write_flag[0] = special_init_write_flag[1] = 0;
}
