/*
 * Provides the field timing of the process with two threads. "System Vd" waits for a packet on a
 * socket, or for a deadline of the fake clock, then advances the field counter and posts a
 * semaphore. "Systimer" wakes on it and runs a pass of 14 sub-ticks, about 1 ms apart, that call
 * the tick hooks. The threads share Aux2Timer_cnt, which a new field sets back to 0 to restart the
 * pass, and the receiver object, so Systimer must be halted before System Vd deletes it.
 */
#include "system/system_vd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "common/ringlog.h"
#include "common/sysenv.h"
#include "common/syshooks.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "system/sthread.h"

std::atomic<uint32_t> VdCounter{0};
// Number of the next sub-tick, 0 to 13; 14 means the pass is done.
std::atomic<int> Aux2Timer_cnt{0};
// Stays 0 until the first field arrives; while it is 0, sub-tick 0 alone does work.
std::atomic<int> systimer_process_enable{0};

namespace {
constexpr uint16_t kStx = 0x02FD;
constexpr uint16_t kEtx = 0x03FC;
const timespec timespec_req = {0, 1000000};

// Set once the socket is bound, and null with the fake clock. The halt of System Vd deletes it.
Vgen_RecvVd* recv_vd = nullptr;
std::atomic<bool> is_fake_vd{false};
sem_t sem_systimer;
// The semaphore is valid from load time on, so a datagram that comes
// before "Systimer" starts posts a real semaphore.
struct SemInit {
  SemInit() { sem_init(&sem_systimer, 0, 0); }
} g_sem_init;

// Reads two bytes, high byte first: 02 FD gives 0x02FD, which is kStx.
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

#define VDLOG(level, ...) xsys_tagsyslog(level, "VDP recv", "vdp_recv", __VA_ARGS__)

void vd_initialize(void*);
void vd_dispatcher(void*);
void systimer_initialize(void*);
void systimer_dispatcher(void*);

Sthread thread_vd("System Vd", vd_initialize, vd_dispatcher, nullptr, nullptr, false);
Sthread thread_systimer("Systimer", systimer_initialize, systimer_dispatcher, nullptr, nullptr, false);

// Runs on the caller of Create, so a socket that cannot be set up ends the process before the
// thread exists.
void vd_initialize(void*) {
  if (is_fake_vd.load()) return;
  char path[512];
  if (!SystemVd_SocketPath(System::GetUid(), path, sizeof path)) {
    // The %m in the log line prints errno, which has to be set by hand here.
    errno = ENAMETOOLONG;
    VDLOG(2, "Receive socket bind: %m");
    System_FatalExit(1);
  }
  auto* r = new Vgen_RecvVd_UNIX(path);
  if (r->InitInterface() == -1) {
    delete r;
    System_FatalExit(1);
  }
  recv_vd = r;
}

// ---- the fake field clock ----------------------------------------------------
// Fields follow an absolute deadline sequence on the monotonic clock, so
// the work of a pass never stretches the period.  A clock that fell more
// than a field behind (a stalled machine) starts a new sequence at once
// instead of running the missed fields back to back.
constexpr int64_t kFakeFieldNs = 16666 * 1000LL;

int monotonic_now(timespec* t) { return clock_gettime(CLOCK_MONOTONIC, t); }
int sleep_until(const timespec* t) { return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, t, nullptr); }

FakeVdClock g_fake_clock{monotonic_now, sleep_until};
int64_t g_fake_deadline = -1;  // "System Vd" only; -1 before the first field

int64_t to_ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec; }
timespec from_ns(int64_t ns) { return timespec{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)}; }

// Each return from the wait counts as a field, a failed receive included. That is why RecvVdPacket
// sleeps for a field time on an error: without it this loop would race.
void vd_dispatcher(void*) {
  if (is_fake_vd.load()) {
    SystemVd_FakeFieldWait();
  } else if (recv_vd) {
    recv_vd->RecvVdPacket();
  }
  // Comes before the wake-up below, because with the fake clock get_vd_frameoe takes the field
  // parity from this counter.
  System::UpdateVcounter();
  Systimer_ResetCounter();
  SystemLog_Put("../../src/system/system_vd", 76, 0, 0, 0);
}

void systimer_initialize(void*) {
  sem_init(&sem_systimer, 0, 0);
  systimer_process_enable.store(0);
}

void sleep_subtick() { nanosleep(&timespec_req, nullptr); }

void systimer_dispatcher(void*) {
  // Fields that came during a running pass leave extra posts. A wake-up from such a post finds the
  // count at 14 and the pass ends at once.
  if (sem_wait(&sem_systimer) != 0) return;  // interrupted: let the loop look at the stop request
  Systimer_RunPass(sleep_subtick);
}

// Spreads the hooks over the field: the main work is in sub-tick 0, and the others each poll
// HK_TICK_DUV_RECV before their own hooks. With 1 ms sleeps, 14 sub-ticks take at least 14 ms,
// which leaves under 3 ms of a 16.666 ms field for the work itself.
void subtick_work(int n) {
  if (n == 0) {
    vdProcess();
    return;
  }
  SysHook_Call(HK_TICK_DUV_RECV);
  switch (n) {
    case 2:
    case 3:
    case 5:
    case 9:
      SysHook_Call(HK_TICK_RLNK);
      break;
    case 4:
      SysHook_Call(HK_TICK_TALLY);
      SysHook_Call(HK_TICK_SCAN);
      vdSendTimeLineMsg();
      break;
    case 7:
      SysHook_Call(HK_TICK_DUV_TRIG_S);
      break;
    default:
      break;
  }
}
}  // namespace

// ---- receiver ----------------------------------------------------------------
Vgen_RecvVd_Socket::Vgen_RecvVd_Socket() {
  last_[0].store(0);
  last_[1].store(0);
}

Vgen_RecvVd_Socket::~Vgen_RecvVd_Socket() {
  if (sock_ > 0) close(sock_);
}

// Picks a big-endian field out of the stored packet. Offset 6 is in word 0 with shift 0, its
// lowest 16 bits; offset 8 is in word 1 with shift 48, its highest. The field must not cross a
// word, so off % 8 may be 6 at most. One load gives a whole field, but two getters may see
// different packets.
uint16_t Vgen_RecvVd_Socket::be16(int off) const {
  uint64_t w = last_[off / 8].load(std::memory_order_relaxed);
  int sh = (6 - off % 8) * 8;
  return static_cast<uint16_t>((w >> sh) & 0xffff);
}

uint16_t Vgen_RecvVd_Socket::GetVdpVer() { return be16(2); }
uint16_t Vgen_RecvVd_Socket::GetVdCounter() { return be16(6); }
uint16_t Vgen_RecvVd_Socket::GetFieldCounter() { return be16(8); }
uint8_t Vgen_RecvVd_Socket::GetSwrRefStat() { return static_cast<uint8_t>(be16(10) >> 8); }
uint8_t Vgen_RecvVd_Socket::GetGID() { return static_cast<uint8_t>(be16(10) & 0xff); }
uint8_t Vgen_RecvVd_Socket::GetUID() { return static_cast<uint8_t>(be16(12) >> 8); }
uint8_t Vgen_RecvVd_Socket::GetVgenStat() { return static_cast<uint8_t>(be16(12) & 0xff); }
void Vgen_RecvVd_Socket::GetRecievedTime(timespec* t) {
  if (!t) return;
  t->tv_sec = static_cast<time_t>(recv_sec_.load());
  t->tv_nsec = recv_nsec_.load();
}

// Length, start mark, end mark and BC decide whether a packet is refused. The counters are only
// logged, so after a lost packet the next one is accepted and becomes the new reference.
int Vgen_RecvVd_Socket::packet_check(const uint8_t* p, size_t length) {
  if (length < kVdPacketSize) {
    VDLOG(4, "Receive packet: short packet (%d bytes)", static_cast<int>(length));
    return -1;
  }
  if (rd16(p) != kStx) {
    VDLOG(4, "Receive packet: Wrong STX");
    return -1;
  }
  if (rd16(p + 14) != kEtx) {
    VDLOG(4, "Receive packet: Wrong ETX");
    return -1;
  }
  if (rd16(p + 4) != 8) {
    VDLOG(4, "Receive packet: Wrong BC");
    return -1;
  }
  uint16_t vd = rd16(p + 6);
  // The cast wraps the sum to 16 bits: after 65535 the expected value is 0.
  uint16_t expected = static_cast<uint16_t>(GetVdCounter() + 1);
  uint16_t field = rd16(p + 8);
  if (vd != expected)
    VDLOG(4, "Receive packet: Wrong VD counter %d (expected %d)", vd, expected);
  else if (field > 1)
    VDLOG(4, "Receive packet: Wrong Field counter %d", field);
  else if (field == GetFieldCounter())
    VDLOG(4, "Receive packet: Same as the last Field counter %d", field);
  return 0;
}

int Vgen_RecvVd_Socket::RecvVdPacket() {
  if (sock_ < 0) {
    VDLOG(2, "Receive socket descriptor error");
    return -1;
  }
  uint8_t buf[kVdPacketSize + 1] = {};
  ssize_t n = recv(sock_, buf, sizeof buf, 0);
  // The time is taken right after recv, ahead of the checks, so it does not include their work.
  // Failed and refused receives update it too.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  recv_sec_.store(now.tv_sec);
  recv_nsec_.store(now.tv_nsec);
  if (n < 0) {
    // Kept because the log line and the EINTR test both need the value that recv left.
    int e = errno;
    // Say it once per run of errors; a broken socket must not spin.
    if (error_said_++ % 600 == 0) {
      errno = e;
      VDLOG(3, "Receive VD packet error: %m");
    }
    // An interrupted receive returns at once so that a halt is not held up. With other errors the
    // sleep paces the retries: one message per 600 errors is then about one in ten seconds.
    if (e != EINTR) {
      timespec field{0, 16666 * 1000};
      nanosleep(&field, nullptr);
    }
    return -1;
  }
  error_said_ = 0;
  if (packet_check(buf, static_cast<size_t>(n) > kVdPacketSize ? kVdPacketSize + 1 : static_cast<size_t>(n)) != 0)
    return -1;
  // Reached by accepted packets alone, so the getters keep the last good one. Bytes 0 to 7 go into
  // w0 and 8 to 15 into w1, first byte highest, as be16 expects.
  uint64_t w0 = 0, w1 = 0;
  for (int i = 0; i < 8; ++i) {
    w0 = w0 << 8 | buf[i];
    w1 = w1 << 8 | buf[8 + i];
  }
  last_[0].store(w0);
  last_[1].store(w1);
  return static_cast<int>(n);
}

void Vgen_RecvVd_Socket::DbgPrintPacket() {
  printf("%04x, %04x, %04x, %5d, %02x, %02x, %02x, %02x, %02x, %04x\n", be16(0), GetVdpVer(), be16(4), GetVdCounter(),
         GetFieldCounter(), GetSwrRefStat(), GetGID(), GetUID(), GetVgenStat(), be16(14));
}

Vgen_RecvVd_UNIX::Vgen_RecvVd_UNIX(const char* path) { snprintf(path_, sizeof path_, "%s", path ? path : ""); }

int Vgen_RecvVd_UNIX::InitInterface() {
  sockaddr_un addr{};
  // The path needs room for its terminator too; with the 108 bytes of sun_path on Linux, 107
  // characters fit.
  if (strlen(path_) >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    VDLOG(2, "Receive socket bind: %m");
    return -1;
  }
  sock_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock_ < 0) {
    VDLOG(2, "Receive socket: %m");
    return -1;
  }
  // A socket file left by an earlier run would make bind fail with EADDRINUSE.
  unlink(path_);
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path_, strlen(path_) + 1);
  if (bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    VDLOG(2, "Receive socket bind: %m");
    close(sock_);
    // Marks the socket as closed, so the destructor does not close the same number again.
    sock_ = -1;
    return -1;
  }
  return 0;
}

Vgen_RecvVd_UDP::Vgen_RecvVd_UDP(const char* address, int port) : port_(port) {
  snprintf(address_, sizeof address_, "%s", address ? address : "");
}

int Vgen_RecvVd_UDP::InitInterface() {
  sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock_ < 0) {
    VDLOG(2, "Receive socket: %m");
    return -1;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  // inet_pton takes a numeric IPv4 address, not a host name; an address it refuses ends in the
  // same clean-up as a failed bind.
  if (inet_pton(AF_INET, address_, &addr.sin_addr) != 1 ||
      bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    VDLOG(2, "Receive socket bind: %m");
    close(sock_);
    sock_ = -1;
    return -1;
  }
  return 0;
}

// ---- field clock --------------------------------------------------------------
char* SystemVd_SocketPath(int uid, char* out, size_t size) {
  char rel[64];
  if (uid != 0)
    snprintf(rel, sizeof rel, "/var/run/vd/vd%d", uid + 1);
  else
    snprintf(rel, sizeof rel, "/var/run/vd/vd");
  return Sys_Path(rel, out, size);
}

void SystemVd_SetFakeVd(int on) { is_fake_vd.store(on != 0); }
bool SystemVd_IsFakeVd() { return is_fake_vd.load(); }
Vgen_RecvVd* SystemVd_Receiver() { return recv_vd; }

void SystemVd_ThreadRun() { thread_vd.Create(91); }
// The thread is halted first because its dispatcher uses the receiver. With the pointer null
// again, the getters below fall back to 0.
void SystemVd_ThreadHalt() {
  thread_vd.Halt();
  delete recv_vd;
  recv_vd = nullptr;
}
void Systimer_ThreadRun() { thread_systimer.Create(85); }
void Systimer_ThreadHalt() { thread_systimer.Halt(); }

// The gate and the count are set before the post; otherwise the woken thread could still find 14
// and skip the field.
int Systimer_ResetCounter() {
  systimer_process_enable.store(1);
  Aux2Timer_cnt.store(0);
  return sem_post(&sem_systimer);
}

int get_vd_frameoe() {
  if (is_fake_vd.load()) return static_cast<int>(System::GetVcounter() & 1u);
  return recv_vd ? recv_vd->GetFieldCounter() : 0;
}

// The fake clock reports bit 0 as set, so vdProcess aligns its counter to the fake field parity as
// well.
int get_vd_refstat() {
  if (is_fake_vd.load()) return 1;
  return recv_vd ? recv_vd->GetSwrRefStat() : 0;
}

void vdSendTimeLineMsg() { SysHook_Call(HK_TICK_TIMELINE, 2); }

void vdProcess() {
  uint32_t v = VdCounter.load() + 1;
  // Keeps VdCounter even on fields with parity 0 while the reference bit is set. If the counter is
  // 6 and such a field comes, 7 is cut back to 6; the next field gives 7 and the two stay in step.
  if ((get_vd_refstat() & 1) && get_vd_frameoe() == 0) v &= ~1u;
  // Stored before the hooks run, so they see the number of the new field.
  VdCounter.store(v);
  SysHook_Call(HK_TICK_DUV_TRIG_V);
  SysHook_Call(HK_TICK_PNLMAIN);
  SysHook_Call(HK_TICK_V_MAIN);
  SysHook_Call(HK_TICK_CMD_CTRL);
  SysHook_Call(HK_TICK_PNLSTATUS);
  SysHook_Call(HK_TICK_PNLBKGD);
  SysHook_Call(HK_TICK_OUTPUT);
  SysHook_Call(HK_TICK_TIMELINE, 0);
  SysHook_Call(HK_TICK_QWNET, static_cast<int>(v));
}

// Runs sub-ticks until the count reaches 14. If a field resets the count during sub-tick 5, the
// exchange from 5 to 6 fails, the next turn reads 0 and a new pass begins without another wake-up.
// A null sleep_fn runs the pass without waiting.
void Systimer_RunPass(void (*sleep_fn)()) {
  for (;;) {
    int n = Aux2Timer_cnt.load();
    if (n >= 14) break;
    if (n == 0 || systimer_process_enable.load()) subtick_work(n);
    // A new field that reset the count meanwhile wins over this advance.
    Aux2Timer_cnt.compare_exchange_strong(n, n + 1);
    if (sleep_fn) sleep_fn();
    SystemLog_Put("../../src/system/systimer", 112, 0, 0, 0);
  }
}

// The object must come from new, since the halt and the test reset delete it.
void SystemVd_SetReceiverForTest(Vgen_RecvVd* r) { recv_vd = r; }

int64_t SystemVd_FakeFieldWait() {
  timespec now_ts{};
  g_fake_clock.now(&now_ts);
  const int64_t now = to_ns(now_ts);
  // The first field ends one period from now and later ones one period after the previous
  // deadline. From 1000000000 ns the deadlines are 1016666000 and 1033332000, however long the
  // work takes. A deadline less than a period in the past is kept: the wait returns at once and
  // the sequence catches up.
  int64_t next = g_fake_deadline < 0 ? now + kFakeFieldNs : g_fake_deadline + kFakeFieldNs;
  if (now - next > kFakeFieldNs) next = now;  // more than a field behind: start again from now
  g_fake_deadline = next;
  const timespec at = from_ns(next);
  g_fake_clock.sleep_until(&at);  // a halt's SIGINT ends the wait early; the pass still counts
  return next;
}

void SystemVd_SetFakeClockForTest(FakeVdClock clock) {
  // Both functions are needed; if either is null, the real clock comes back. The deadline is
  // dropped because it belongs to the time scale of the former clock.
  g_fake_clock = clock.now && clock.sleep_until ? clock : FakeVdClock{monotonic_now, sleep_until};
  g_fake_deadline = -1;
}

void SystemVd_ResetForTest() {
  VdCounter.store(0);
  Aux2Timer_cnt.store(0);
  systimer_process_enable.store(0);
  is_fake_vd.store(false);
  g_fake_deadline = -1;
  delete recv_vd;
  recv_vd = nullptr;
}
