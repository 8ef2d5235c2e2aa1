/*
 * Exercises the vertical-field timing code at three levels: field packets received over a UNIX
 * datagram socket, the order of the hooks run within one field, and the deadlines of the fake
 * field clock. Packet tests send hand-built bytes to a real receiver and check its return code,
 * counters and captured log lines. Schedule tests put a recorder on each sub-tick hook and compare
 * the recorded names with a list built in the test. Clock tests replace time with a simulated
 * nanosecond counter. Recorder and simulated clock live in file-level globals, so each fixture's
 * SetUp must reset them before a pass runs.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/ringlog.h"
#include "common/syshooks.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "system/system_vd.h"
#include "testutil.h"

using testutil::SyslogCapture;

namespace {
// Builds a 16-byte packet, high byte first: the default stx 0x02FD goes out as 02 FD. The default
// bc of 8 equals the bytes between the bc field and etx: vd (2), field (2), ref, 5, 2 and 0. The
// constants 5 and 2 are what GetGID and GetUID must return.
std::vector<uint8_t> vd_packet(uint16_t vd, uint16_t field, uint8_t ref = 0, uint16_t stx = 0x02FD,
                               uint16_t etx = 0x03FC, uint16_t bc = 8) {
  return {static_cast<uint8_t>(stx >> 8), static_cast<uint8_t>(stx), 0, 1, static_cast<uint8_t>(bc >> 8),
          static_cast<uint8_t>(bc), static_cast<uint8_t>(vd >> 8), static_cast<uint8_t>(vd),
          static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field), ref, 5, 2, 0,
          static_cast<uint8_t>(etx >> 8), static_cast<uint8_t>(etx)};
}

// The receiver must be initialised before anything is sent, because a datagram to a path with no
// bound socket fails. If InitInterface fails, SetUp returns early and TearDown still runs, with tx
// at -1.
class VdSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.path() + "/vd";
    rx = new Vgen_RecvVd_UNIX(path.c_str());
    ASSERT_EQ(0, rx->InitInterface());
    tx = socket(AF_UNIX, SOCK_DGRAM, 0);
    SyslogCapture::Clear();
    xsys_set_sink(SyslogCapture::sink);
  }
  void TearDown() override {
    xsys_set_sink(nullptr);
    close(tx);
    delete rx;
  }
  // Sends and receives on one thread: a UNIX datagram is already queued when sendto returns, so
  // RecvVdPacket has it to read. Returns the receiver's own result, 16 for an accepted packet and
  // -1 for a rejected one.
  int send(const std::vector<uint8_t>& p) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    EXPECT_EQ(static_cast<ssize_t>(p.size()),
              sendto(tx, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a));
    return rx->RecvVdPacket();
  }
  // Outlives the receiver, since TearDown deletes rx before the fixture's members are destroyed.
  testutil::TempDir dir;
  std::string path;
  Vgen_RecvVd_UNIX* rx = nullptr;
  int tx = -1;
};
}  // namespace

TEST_F(VdSocket, PacketChecks) {
  // The first packet is expected to carry VD counter 1 and field counter 1.
  EXPECT_EQ(16, send(vd_packet(1, 1)));
  EXPECT_TRUE(SyslogCapture::lines().empty());
  EXPECT_EQ(1, rx->GetVdCounter());
  EXPECT_EQ(5, rx->GetGID());
  EXPECT_EQ(2, rx->GetUID());

  struct Case {
    std::vector<uint8_t> pkt;
    int rc;
    const char* message;  // null: none
    int vd_after;
  };
  // Order matters, as each case starts from the state left by the one before. The four rejected
  // packets leave the counter at 1, so VD 2 is then clean. A jump to 4 is logged but accepted, and
  // 5 becomes the next expected value. Eight zero bytes must be reported as short, not as a wrong
  // STX, so length is judged first.
  const Case cases[] = {
      {vd_packet(2, 0, 0, 0x1234), -1, "Receive packet: Wrong STX", 1},
      {vd_packet(2, 0, 0, 0x02FD, 0x0000), -1, "Receive packet: Wrong ETX", 1},
      {vd_packet(2, 0, 0, 0x02FD, 0x03FC, 9), -1, "Receive packet: Wrong BC", 1},
      {std::vector<uint8_t>(8, 0), -1, "Receive packet: short packet", 1},
      {vd_packet(2, 0), 16, nullptr, 2},
      {vd_packet(4, 1), 16, "Receive packet: Wrong VD counter 4 (expected 3)", 4},
      {vd_packet(5, 1), 16, "Receive packet: Same as the last Field counter 1", 5},
      {vd_packet(6, 3), 16, "Receive packet: Wrong Field counter 3", 6},
      {vd_packet(7, 0), 16, nullptr, 7},
  };
  for (const Case& c : cases) {
    // Without this, a message from the previous case could satisfy this one or spoil a clean case.
    SyslogCapture::Clear();
    EXPECT_EQ(c.rc, send(c.pkt)) << (c.message ? c.message : "clean");
    EXPECT_EQ(c.vd_after, rx->GetVdCounter());
    if (c.message) {
      EXPECT_TRUE(SyslogCapture::Has(std::string("VDP recv [vdp_recv] ") + c.message, 4)) << c.message;
    } else {
      EXPECT_TRUE(SyslogCapture::lines().empty());
    }
  }
  // A rejected packet leaves the previous one readable.
  EXPECT_EQ(-1, send(vd_packet(8, 1, 0, 0x1111)));
  // The last accepted packet was VD 7 with field 0, while the rejected one carried field 1, so 0
  // proves nothing was overwritten.
  EXPECT_EQ(0, rx->GetFieldCounter());
}

TEST_F(VdSocket, CounterWrapsInOrder) {
  // Moves the counter next to the 16-bit limit; whatever this jump logs is cleared before the wrap
  // from 65535 to 0 is checked.
  send(vd_packet(65534, 1));
  SyslogCapture::Clear();
  EXPECT_EQ(16, send(vd_packet(65535, 0)));
  EXPECT_EQ(16, send(vd_packet(0, 1)));
  EXPECT_EQ(0, SyslogCapture::Count("Wrong VD counter"));
}

TEST(VdPath, UnitSocketNames) {
  char buf[256];
  ASSERT_NE(nullptr, SystemVd_SocketPath(3, buf, sizeof buf));
  // Compares only the last 15 characters, so a prefix before /var/run is allowed. Index 3 gives
  // vd4, while index 0 gives plain vd with no digit.
  EXPECT_EQ(std::string("/var/run/vd/vd4"), std::string(buf).substr(std::string(buf).size() - 15));
  ASSERT_NE(nullptr, SystemVd_SocketPath(0, buf, sizeof buf));
  EXPECT_EQ(std::string("/var/run/vd/vd"), std::string(buf).substr(std::string(buf).size() - 14));
  // 200 characters do not fit in sun_path, so initialisation must fail instead of using a
  // truncated name.
  Vgen_RecvVd_UNIX too_long(std::string(200, 'a').c_str());
  xsys_set_sink(SyslogCapture::sink);
  EXPECT_EQ(-1, too_long.InitInterface());
  xsys_set_sink(nullptr);
}

// ---- sub-tick schedule ------------------------------------------------------
namespace {
std::vector<std::string> g_calls;
int g_tick_reset_at = -1;
int g_pass_tick = 0;
// One instantiation per hook, because a hook receives only an int and could not otherwise tell
// which one it is. The argument is recorded just for the two hooks where its value is checked.
template <SysHookId Id>
int rec(int arg) {
  std::string s = SysHook_Info(Id).name;
  if (Id == HK_TICK_TIMELINE) s += "(" + std::to_string(arg) + ")";
  if (Id == HK_TICK_QWNET) s += "(" + std::to_string(arg) + ")";
  g_calls.push_back(s);
  // Simulates a new field arriving in the middle of a sub-tick. The short-circuit means
  // g_pass_tick counts receive hooks only, from 0, and -1 never matches.
  if (Id == HK_TICK_DUV_RECV && g_pass_tick++ == g_tick_reset_at) Systimer_ResetCounter();
  return 0;
}
void no_sleep() {}

class SubTicks : public ::testing::Test {
 protected:
  void SetUp() override {
    SysHook_ResetForTest();
    SystemVd_ResetForTest();
    SystemVd_SetFakeVd(0);
    g_calls.clear();
    g_tick_reset_at = -1;
    g_pass_tick = 0;
    SysHook_Set(HK_TICK_DUV_TRIG_V, rec<HK_TICK_DUV_TRIG_V>);
    SysHook_Set(HK_TICK_PNLMAIN, rec<HK_TICK_PNLMAIN>);
    SysHook_Set(HK_TICK_V_MAIN, rec<HK_TICK_V_MAIN>);
    SysHook_Set(HK_TICK_CMD_CTRL, rec<HK_TICK_CMD_CTRL>);
    SysHook_Set(HK_TICK_PNLSTATUS, rec<HK_TICK_PNLSTATUS>);
    SysHook_Set(HK_TICK_PNLBKGD, rec<HK_TICK_PNLBKGD>);
    SysHook_Set(HK_TICK_OUTPUT, rec<HK_TICK_OUTPUT>);
    SysHook_Set(HK_TICK_TIMELINE, rec<HK_TICK_TIMELINE>);
    SysHook_Set(HK_TICK_QWNET, rec<HK_TICK_QWNET>);
    SysHook_Set(HK_TICK_DUV_RECV, rec<HK_TICK_DUV_RECV>);
    SysHook_Set(HK_TICK_RLNK, rec<HK_TICK_RLNK>);
    SysHook_Set(HK_TICK_TALLY, rec<HK_TICK_TALLY>);
    SysHook_Set(HK_TICK_SCAN, rec<HK_TICK_SCAN>);
    SysHook_Set(HK_TICK_DUV_TRIG_S, rec<HK_TICK_DUV_TRIG_S>);
  }
  void TearDown() override { SysHook_ResetForTest(); }
};

std::vector<std::string> field_zero(int vd) {
  return {"duvTrigV", "pnlMain_trig", "v_main_trig", "CmdCtrl_Trig", "pnlStatus_trig", "pnlBkgd_trig",
          "Output_SendVdTrig", "Timeline_SendVdTrig(0)", "Qwnet_Trigger(" + std::to_string(vd) + ")"};
}
// Expected calls from sub-tick `first` to 13: the receive hook opens each one, and the extra hooks
// follow on their own sub-ticks.
std::vector<std::string> ticks_from(int first) {
  // The names made in place (GCC 12 at -O2 warns a false bound on moving
  // a temporary string of 16 characters or more).
  std::vector<std::string> v;
  for (int n = first; n <= 13; ++n) {
    v.emplace_back("duvApl_getRecvData");
    if (n == 2 || n == 3 || n == 5 || n == 9) v.emplace_back("rlnkTask_trig");
    if (n == 4) {
      v.emplace_back("tallyTask_trig");
      v.emplace_back("scan_trig");
      v.emplace_back("Timeline_SendVdTrig(2)");
    }
    if (n == 7) v.emplace_back("duvTrigS");
  }
  return v;
}
}  // namespace

TEST_F(SubTicks, OnlySubTickZeroBeforeTheFirstField) {
  // With no Systimer_ResetCounter beforehand, the pass makes the sub-tick 0 calls and leaves the
  // counter at 14, past the last sub-tick.
  Systimer_RunPass(no_sleep);
  EXPECT_EQ(field_zero(1), g_calls);
  EXPECT_EQ(14, Aux2Timer_cnt.load());
}

TEST_F(SubTicks, FullScheduleInOrder) {
  Systimer_ResetCounter();
  Systimer_RunPass(no_sleep);
  std::vector<std::string> expect = field_zero(1);
  for (auto& s : ticks_from(1)) expect.push_back(s);
  EXPECT_EQ(expect, g_calls);
}

TEST_F(SubTicks, NewFieldAfterSubTickFiveRestarts) {
  Systimer_ResetCounter();
  g_tick_reset_at = 4;  // the fifth duvApl_getRecvData is sub-tick 5
  Systimer_RunPass(no_sleep);
  std::vector<std::string> expect = field_zero(1);
  for (auto& s : ticks_from(1)) {
    expect.push_back(s);
    // Sub-tick 5 still finishes after the reset, so the first part of the list ends with its
    // rlnkTask_trig. That hook runs on sub-ticks 2, 3 and 5, which makes it the third occurrence.
    if (expect.size() > 1 && s == "rlnkTask_trig" && std::count(expect.begin(), expect.end(), "rlnkTask_trig") == 3)
      break;
  }
  for (auto& s : field_zero(2)) expect.push_back(s);
  // The restarted field runs to the end, because g_pass_tick has already passed 4 and no second
  // reset fires.
  for (auto& s : ticks_from(1)) expect.push_back(s);
  EXPECT_EQ(expect, g_calls);
}

TEST_F(SubTicks, FieldAlignment) {
  // Fake clock: reference always set, parity from the System field counter.
  SystemVd_SetFakeVd(1);
  uint32_t start = System::GetVcounter();
  System::UpdateVcounter();
  vdProcess();
  uint32_t a = VdCounter.load();
  System::UpdateVcounter();
  vdProcess();
  uint32_t b = VdCounter.load();
  // The System counter's starting parity is not fixed here, so both are covered. If the first
  // field is even, VdCounter is held even and then steps by one; if odd, it goes to 1 and is even
  // a field later.
  if (((start + 1) & 1) == 0) {
    EXPECT_EQ(0u, a & 1);
    EXPECT_EQ(a + 1, b);
  } else {
    EXPECT_EQ(1u, a);
    EXPECT_EQ(0u, b & 1);
  }
  EXPECT_EQ(1, get_vd_refstat());

  // A receiver with the reference bit and field counter 0 holds VdCounter even.
  SystemVd_SetFakeVd(0);
  struct FakeRx : Vgen_RecvVd {
    int RecvVdPacket() override { return 16; }
    int InitInterface() override { return 0; }
    uint16_t GetFieldCounter() override { return field; }
    uint8_t GetSwrRefStat() override { return ref; }
    uint16_t field = 0;
    uint8_t ref = 1;
  } rx;
  SystemVd_SetReceiverForTest(&rx);
  VdCounter.store(4);
  vdProcess();
  EXPECT_EQ(4u, VdCounter.load());  // stays even: the same value two fields
  rx.field = 1;
  vdProcess();
  EXPECT_EQ(5u, VdCounter.load());
  rx.ref = 0;
  rx.field = 0;
  vdProcess();
  EXPECT_EQ(6u, VdCounter.load());
  vdProcess();
  EXPECT_EQ(7u, VdCounter.load());  // reference clear: always +1
  // rx is a local object, so the pointer must be dropped before the test returns.
  SystemVd_SetReceiverForTest(nullptr);
}

// ---- the fake field clock -------------------------------------------------------
namespace {
// A clock of the test's own: each pass's work takes `g_work_ns`, a sleep
// to a deadline in the future ends at that deadline.
int64_t g_now_ns = 0;
int64_t g_work_ns = 0;
std::vector<int64_t> g_sleeps;
// Work is charged on each clock read, so a wait that read the clock twice would move the first
// deadline by twice g_work_ns.
int fake_now(timespec* t) {
  g_now_ns += g_work_ns;
  t->tv_sec = static_cast<time_t>(g_now_ns / 1000000000);
  t->tv_nsec = static_cast<long>(g_now_ns % 1000000000);
  return 0;
}
int fake_sleep_until(const timespec* t) {
  int64_t at = static_cast<int64_t>(t->tv_sec) * 1000000000 + t->tv_nsec;
  g_sleeps.push_back(at);
  // A deadline already past returns at once and must not turn the clock back.
  g_now_ns = std::max(g_now_ns, at);
  return 0;
}
constexpr int64_t kField = 16666000;

class FakeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now_ns = 5000000000;
    g_work_ns = 0;
    g_sleeps.clear();
    SystemVd_SetFakeClockForTest({fake_now, fake_sleep_until});
  }
  void TearDown() override { SystemVd_SetFakeClockForTest({nullptr, nullptr}); }
};
}  // namespace

// However long each pass's work takes (below a field), the deadlines lie
// one period apart: 3,600 fields take 3,600 x 16,666 us.
TEST_F(FakeClock, DeadlinesKeepThePeriodWhateverTheWork) {
  for (int64_t work : {int64_t{0}, int64_t{90000}, kField - 1}) {
    // Restarts the clock, the sleep list and the deadline sequence for each work time; otherwise
    // `first` would continue from the previous round.
    SetUp();
    g_work_ns = work;
    const int64_t first = SystemVd_FakeFieldWait();
    EXPECT_EQ(5000000000 + work + kField, first) << work;
    for (int i = 0; i < 3600; ++i) SystemVd_FakeFieldWait();
    EXPECT_EQ(first + 3600 * kField, g_sleeps.back()) << work;
    for (size_t i = 1; i < g_sleeps.size(); ++i) ASSERT_EQ(kField, g_sleeps[i] - g_sleeps[i - 1]) << work;
  }
}

// A pass late by less than a field catches up (one short field); a stall
// of more than a field starts a new sequence at once, with no burst of
// missed fields.
TEST_F(FakeClock, StallResynchronisesWithoutABurst) {
  const int64_t first = SystemVd_FakeFieldWait();
  g_now_ns += kField / 2;  // half a field late
  // The clock stands at first + 8,333,000 ns and the next deadline at first + 16,666,000 ns, so
  // the wait shrinks to half a field and the sequence keeps its phase.
  EXPECT_EQ(first + kField, SystemVd_FakeFieldWait());
  g_now_ns += 5 * kField;  // a five-field stall
  const int64_t stalled_at = g_now_ns;
  // The deadline due was first + 2 fields, but the clock is at first + 6 fields, four behind, so
  // the old sequence is abandoned.
  EXPECT_EQ(stalled_at, SystemVd_FakeFieldWait()) << "the new sequence starts now";
  EXPECT_EQ(stalled_at + kField, SystemVd_FakeFieldWait());
  EXPECT_EQ(stalled_at + 2 * kField, SystemVd_FakeFieldWait());
}
