// Host slots: names from the system setup, the connection state machine
// against the switcher stand-in, send routing and drop rules, the unit
// exchange and assignment changes, and the special initial reads.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "common/syshooks.h"
#include "duv/pktview.h"
#include "duv_apl/lockstep.h"
#include "duv_apl/special_init.h"
#include "system/system_vd.h"

using lockstep::Bytes;
using lockstep::Reports;
using testutil::SyslogCapture;

namespace {

std::string HostName(int slot) {
  char n[kDuvHostNameBytes];
  return duvApl_getHostName(slot, n, sizeof n);
}
std::string Unit(int slot) {
  char n[kDuvHostNameBytes];
  return duvApl_getUnit(slot, n, sizeof n);
}

const Bytes kEditorIf = {0x03, 0x04, 0x20, 0x92, 0x1B, 0x01};

class SlotsTest : public lockstep::Lockstep {
 protected:
  // The connection steps only.
  void Steps() { Field(ConnectSteps); }
  bool UntilActive(std::initializer_list<int> slots, int max = 400) {
    return FieldsUntil(ConnectSteps, [&] {
      for (int s : slots)
        if (!duvApl_checkHostRaw(s)) return false;
      return true;
    }, max);
  }
  // Free bytes of a slot's normal ring.
  int NormalFree(int slot) { return duvGetAvailableBufferSize(DuvApl_host[slot].handle); }
  int Count(int slot, int status) {
    int n = 0;
    for (auto& r : Reports()) n += r.first == slot && r.second == status;
    return n;
  }
};

// ---- names -------------------------------------------------------------------------------
TEST_F(SlotsTest, NamesComeFromThePanelsRowOfTheSystemSetup) {
  SetRow({1, 2, 1, 0, 3, 0});
  duvApl_init();
  const char* expect[] = {"PNL001L001", "SWR001L001", "SWR001L002", "SWR001L001", "SWR001L000", "SWR001L002",
                          "SWR001L000", "PNL001L001", "PNL001L002", "PNL001L003", "PNL001L004"};
  for (int s = 0; s < kDuvHostSlots; ++s) EXPECT_EQ(HostName(s), expect[s]) << s;
  EXPECT_EQ(Unit(5), "L002");
  for (int i = 0; i < 3; ++i) ConnectSteps();
  // Slots ending in 000 stay idle; the DME slots share their unit's link.
  EXPECT_EQ(duvApl_getHostStatus(4), DUV_HOST_IDLE);
  EXPECT_EQ(duvApl_getHostStatus(6), DUV_HOST_IDLE);
  EXPECT_GT(duvApl_getPeer(1).id, 100);
  EXPECT_EQ(duvApl_getPeer(3).id, duvApl_getPeer(1).id);
  EXPECT_EQ(duvApl_getPeer(5).id, duvApl_getPeer(2).id);
  EXPECT_NE(duvApl_getPeer(1).id, duvApl_getPeer(2).id);
  // Disabled slots never move.
  EXPECT_EQ(duvApl_getHostStatus(7), DUV_HOST_IDLE);
  EXPECT_EQ(duvApl_getPeer(7).id, 0);
}

TEST_F(SlotsTest, OutOfRangeUnitKeepsTheDefaultNames) {
  SetRow({2, 1, 3, 0, 1, 0});
  System::SetUid(7);
  duvApl_initHost();
  EXPECT_EQ(HostName(1), "SWR001L001");
  EXPECT_EQ(HostName(3), "SWR001L001");
  EXPECT_EQ(SyslogCapture::Count("Panel ID is out of range"), 10) << "once per slot 1 to 10";
}

// ---- connection state machine ------------------------------------------------------------
TEST_F(SlotsTest, LinkThatNeverComesUpWaits31StepsThenIsRequestedAgain) {
  duvApl_init();  // nobody listens for the switcher
  std::vector<int64_t> seen;
  for (int i = 0; i < 34; ++i) {
    duvApl_connectHost(1);
    seen.push_back(duvApl_getHostStatus(1));
  }
  ASSERT_EQ(seen[0], DUV_HOST_CONNECT);
  for (int i = 1; i <= 31; ++i) ASSERT_EQ(seen[i], DUV_HOST_WAITING) << "step " << i;
  EXPECT_EQ(seen[32], DUV_HOST_CONNECT);
  EXPECT_EQ(seen[33], DUV_HOST_WAITING);
  EXPECT_EQ(duvApl_connectHost(99), 0);
}

TEST_F(SlotsTest, LinkStartLossAndRestart) {
  StartSim({1});
  duvApl_init();
  ASSERT_TRUE(UntilActive({1, 3})) << SwrSim_Describe(*sim->Get(1, 1));
  EXPECT_EQ(Count(1, 129), 1);
  EXPECT_EQ(Count(3, 129), 1);
  EXPECT_EQ(special_init_read_flag[0], 0x7Fu);
  // Unit 2 is not there: its slot waits or, when the start above took
  // more than 31 connection steps, asks again.
  const int64_t unit2 = duvApl_getHostStatus(2);
  EXPECT_TRUE(unit2 == DUV_HOST_WAITING || unit2 == DUV_HOST_CONNECT) << "unit 2 is not there: " << unit2;
  // The editor interface packet went out at the link start.
  ASSERT_TRUE(FieldsUntil(ConnectSteps, [&] { return !pk->Writes(1).empty(); }, 5));
  EXPECT_EQ(pk->Writes(1)[0].bytes, kEditorIf);

  // The link is lost: reported down, requested again, up again with the
  // start-up reads armed anew.
  special_init_read_flag[0] = 0;
  sim->CloseOwn(1, 1);
  sim->CloseAccepted(1, 1);
  ASSERT_TRUE(FieldsUntil(ConnectSteps, [&] { return Count(1, 128) == 1; }, 100));
  EXPECT_NE(duvApl_getHostStatus(1), DUV_HOST_ACTIVE);
  ASSERT_TRUE(UntilActive({1, 3}));
  EXPECT_EQ(Count(1, 129), 2);
  EXPECT_EQ(special_init_read_flag[0], 0x7Fu);
  ASSERT_TRUE(FieldsUntil(ConnectSteps, [&] { return pk->Writes(1).size() >= 2; }, 5)) << "editor packet again";

  // The initial-read trigger: state 1 on an active slot redoes the reads.
  special_init_read_flag[0] = 0;
  duvApl_setHostStatus(1, DUV_HOST_WAITING);
  Steps();
  EXPECT_EQ(duvApl_getHostStatus(1), DUV_HOST_ACTIVE);
  EXPECT_EQ(special_init_read_flag[0], 0x7Fu);
  EXPECT_EQ(Count(1, 129), 3);
}

// A link that goes away before the first check after it came up is
// reported down all the same: after the first connection (the check has
// seen nothing yet) and after a reconnection (the check last saw the link
// down).
TEST_F(SlotsTest, LinkLostBeforeItsFirstCheckIsReportedDown) {
  StartSim({1});
  duvApl_init();
  auto lose_unseen = [&] {
    sim->CloseOwn(1, 1);
    sim->CloseAccepted(1, 1);
    // The link sees both ends go; no connection step has run since the
    // slot became active.
    ASSERT_TRUE(WaitFor([&] { return (duvGetPeerStatus(duvApl_getPeer(1).id) & 0x80) != 0; }));
    ASSERT_EQ(duvApl_getHostStatus(1), DUV_HOST_ACTIVE);
  };
  for (int loss = 1; loss <= 2; ++loss) {
    ASSERT_TRUE(UntilActive({1})) << "loss " << loss << ": " << SwrSim_Describe(*sim->Get(1, 1));
    ASSERT_EQ(Count(1, 129), loss);
    ASSERT_NO_FATAL_FAILURE(lose_unseen());
    ASSERT_TRUE(FieldsUntil(ConnectSteps, [&] { return Count(1, 128) == loss; }, 100)) << "loss " << loss;
    EXPECT_NE(duvApl_getHostStatus(1), DUV_HOST_ACTIVE);
  }
}

// ---- sends -------------------------------------------------------------------------------
TEST_F(SlotsTest, SendRoutingAndDropRules) {
  StartSim({1});
  duvApl_init();
  EXPECT_EQ(duvApl_send(128, kEditorIf.data(), 6, 2, 0), 0) << "no slot of the pair is active";
  ASSERT_TRUE(UntilActive({1}));
  int simul = 0;
  static int* g_simul;
  g_simul = &simul;
  DuvAplSlots_Get().pnlStup_getSimulMode = [] { return *g_simul; };
  // The send observer sees each send a slot's link took, and only those.
  static int g_observed;
  g_observed = 0;
  duvApl_SetSendObserverForTest([](int slot, const uint8_t*, int, int type) {
    EXPECT_EQ(1, slot);
    EXPECT_EQ(2, type);
    ++g_observed;
  });

  Bytes vur2_low = {0x03, 0x04, 0x20, 0x05, 0x1B, 0x01};  // byte 2 = 05
  vur2_low[2] = 0x05;
  Bytes bad_second = kEditorIf;
  bad_second.insert(bad_second.end(), {0x05, 0x01, 0x00});  // no conversion for protocol 5
  Bytes huge(1100, 0);
  for (size_t i = 0; i + 6 <= huge.size(); i += 6) std::copy(kEditorIf.begin(), kEditorIf.end(), huge.begin() + i);

  struct Case {
    const char* what;
    int target;
    Bytes data;
    int raw, simul;
    int result;
    bool queued;
  };
  const Case cases[] = {
      {"pair with one slot active", 128, kEditorIf, 0, 0, 1, true},
      {"slot 1 direct", 1, kEditorIf, 0, 0, 1, true},
      {"VUR2 with byte 2 <= 7 is not sent", 1, vur2_low, 0, 0, 0, false},
      {"... unless raw", 1, vur2_low, 1, 0, 1, true},
      {"... through the pair: result 1, nothing sent", 128, vur2_low, 0, 0, 1, false},
      {"Simul mode 2 drops unit 2's data", 2, kEditorIf, 0, 2, 1, false},
      {"slot 2 not active", 2, kEditorIf, 0, 0, 0, false},
      {"second packet fails conversion", 1, bad_second, 0, 0, 1, false},
      {"more than a field carries", 1, huge, 0, 0, 1, false},
      {"unknown target", 140, kEditorIf, 0, 0, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    simul = k.simul;
    const int before = NormalFree(1), observed = g_observed;
    EXPECT_EQ(duvApl_send(k.target, k.data.data(), static_cast<int>(k.data.size()), 2, k.raw), k.result);
    EXPECT_EQ(NormalFree(1) < before, k.queued);
    EXPECT_EQ(g_observed > observed, k.queued);
    Steps();  // empty the ring
  }
  simul = 0;
  // A full ring: the failure reaches the caller, and the observer never
  // sees the send it refused.
  int r = 1, sent = 0;
  const int observed = g_observed;
  while (r == 1 && sent < 100000) {
    r = duvApl_send(1, kEditorIf.data(), 6, 2, 0);
    ++sent;
  }
  EXPECT_EQ(r, 0);
  EXPECT_GT(sent, 100);
  EXPECT_EQ(sent - 1, g_observed - observed);
  EXPECT_TRUE(SyslogCapture::Has("NORMAL buffer full"));
  duvApl_SetSendObserverForTest(nullptr);
}

// ---- exchange and reassignment ----------------------------------------------------------
TEST_F(SlotsTest, UnitExchangeSwapsEntriesAndRestartsTheReads) {
  SetRow({1, 2, 1, 0, 3, 0});
  StartSim();
  duvApl_init();
  ASSERT_TRUE(UntilActive({1, 2, 3, 5}));
  const DuvAplPeer p1 = duvApl_getPeer(1), p2 = duvApl_getPeer(2);
  const int h1 = DuvApl_host[1].handle, h2 = DuvApl_host[2].handle;
  Reports().clear();
  special_init_read_flag[0] = 0;
  duvApl_SysConfigSwap();
  EXPECT_EQ(HostName(1), "SWR001L002");
  EXPECT_EQ(HostName(2), "SWR001L001");
  EXPECT_EQ(HostName(3), "SWR001L002");
  EXPECT_EQ(DuvApl_host[1].handle, h2);
  EXPECT_EQ(DuvApl_host[2].handle, h1);
  EXPECT_EQ(duvApl_getPeer(1).rbuf, p2.rbuf);
  EXPECT_EQ(duvApl_getPeer(2).id, p1.id);
  EXPECT_EQ(special_init_read_flag[0], 0x7Fu) << "the new unit 1 is read again";
  // Down, then up, for every slot that was active.
  const std::vector<std::pair<int, int>> expect = {{1, 128}, {1, 129}, {2, 128}, {2, 129},
                                                   {3, 128}, {3, 129}, {5, 128}, {5, 129}};
  EXPECT_EQ(Reports(), expect);
}

TEST_F(SlotsTest, AssignmentChangeReopensOnlyChangedSlots) {
  SetRow({1, 2, 1, 0, 3, 0});
  StartSim();
  duvApl_init();
  ASSERT_TRUE(UntilActive({1, 2, 3, 5}));
  const int id1 = duvApl_getPeer(1).id, id2 = duvApl_getPeer(2).id;
  Reports().clear();
  // DME slot 3 moves to the DME behind unit 2.
  SetRow({1, 2, 3, 0, 3, 0});
  duvApl_SysConfigExec();
  EXPECT_EQ(HostName(3), "SWR001L002");
  EXPECT_EQ(Reports(), (std::vector<std::pair<int, int>>{{3, 128}}));
  EXPECT_EQ(duvApl_getHostStatus(1), DUV_HOST_ACTIVE);
  EXPECT_EQ(duvApl_getHostStatus(2), DUV_HOST_ACTIVE);
  EXPECT_EQ(duvApl_getPeer(3).id, id2);
  ASSERT_TRUE(UntilActive({3}));

  EXPECT_EQ(duvApl_getPeer(1).id, id1);

  // A slot whose processor is removed is closed.
  SetRow({1, 2, 3, 0, 0, 0});
  duvApl_SysConfigExec();
  EXPECT_EQ(duvApl_getHostStatus(5), DUV_HOST_IDLE);
  EXPECT_EQ(HostName(5), "SWR001L000");
}

// ---- the host table's getters ------------------------------------------------------------
// A reader on another thread (the tally's identification, the command
// logs) asks for slot 1's name and unit while assignment changes on the
// test thread exchange the units again and again: every answer is one
// whole name (a getter that read the table without its lock is a race the
// thread sanitizer reports).
TEST_F(SlotsTest, NameGettersCopyWholeNamesWhileAssignmentChangesRewriteThem) {
  SetRow({1, 2, 1, 0, 2, 0});
  duvApl_initHost();
  std::atomic<bool> stop{false};
  std::atomic<int> seen1{0}, seen2{0}, bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      char n[kDuvHostNameBytes], u[kDuvHostNameBytes];
      const std::string name = duvApl_getHostName(1, n, sizeof n), unit = duvApl_getUnit(1, u, sizeof u);
      if (name == "SWR001L001")
        ++seen1;
      else if (name == "SWR001L002")
        ++seen2;
      else
        ++bad;
      if (unit != "L001" && unit != "L002") ++bad;
    }
  });
  // Changes go on until the reader has met both names between them.
  int changes = 0;
  for (; changes < 200 || seen1.load() < 20 || seen2.load() < 20; ++changes) {
    if (changes % 2)
      SetRow({2, 1, 2, 0, 1, 0});
    else
      SetRow({1, 2, 1, 0, 2, 0});
    duvApl_SysConfigExec();
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(HostName(1), changes % 2 ? "SWR001L001" : "SWR001L002") << "the last change stands";
  char small[5];
  EXPECT_STREQ(duvApl_getHostName(1, small, sizeof small), "SWR0") << "cut to the caller's buffer";
  EXPECT_EQ(HostName(11), "");
  EXPECT_EQ(Unit(-1), "");
}

// ---- log lines and the locks --------------------------------------------------------------
// Every syslog line, as it is written, notes whether its writer held a
// peer record's mutex of the packet link or the send lock.
std::mutex g_log_mu;
std::vector<std::string> g_written_locked;

void LockCheckingSink(int level, const char* msg) {
  const int records = duvRecordLocksHeldForTest();
  const bool send_lock = duvApl_SendLockHeldForTest();
  if (records || send_lock) {
    std::lock_guard<std::mutex> lk(g_log_mu);
    g_written_locked.push_back(std::string(records ? "[peer mutex] " : "[send lock] ") + msg);
  }
  SyslogCapture::sink(level, msg);
}

// The link's own threads (accept, connect, close), the link's calls under
// the send lock (a connection step's requests, an assignment change's
// close) and the send lock's own error lines all write their lines after
// letting the locks go: a thread waiting on the send lock never waits
// behind a disk or syslog write.  The same lines, in the same words.
TEST_F(SlotsTest, LogLinesAreWrittenWithThePeerMutexAndTheSendLockFree) {
  {
    std::lock_guard<std::mutex> lk(g_log_mu);
    g_written_locked.clear();
  }
  xsys_set_sink(LockCheckingSink);
  SetRow({1, 2, 1, 0, 0, 0});
  StartSim();
  duvApl_init();
  ASSERT_TRUE(UntilActive({1, 2, 3}));
  // A packet longer than a field carries is dropped with a line.
  const Bytes big(kDuvPacketMax + 8, 0);
  EXPECT_EQ(duvApl_sendRaw(1, big.data(), static_cast<int>(big.size()), 2), 1);
  // Unit 2 is taken out of the setup: its link is closed.
  const int id2 = duvApl_getPeer(2).id;
  SetRow({1, 0, 1, 0, 0, 0});
  duvApl_SysConfigExec();
  EXPECT_EQ(duvApl_getHostStatus(2), DUV_HOST_IDLE);
  EXPECT_TRUE(WaitFor([&] { return !duvIsConnected(id2); }));
  EXPECT_TRUE(WaitFor([&] { return SyslogCapture::Has(") close"); }));
  // The lines were written (the control), each with the locks free.  The
  // link's threads write theirs after letting the record go: they may
  // follow what they did under it.
  EXPECT_TRUE(WaitFor([&] { return SyslogCapture::Has("accepted"); }));
  EXPECT_TRUE(WaitFor([&] { return SyslogCapture::Has("connection established"); }));
  EXPECT_TRUE(SyslogCapture::Has("more than a field carries: dropped"));
  EXPECT_TRUE(SyslogCapture::Has(": duvClose"));
  std::lock_guard<std::mutex> lk(g_log_mu);
  EXPECT_TRUE(g_written_locked.empty()) << g_written_locked.size() << " lines, the first: " << g_written_locked[0];
}

// ---- receive buffers ---------------------------------------------------------------------
TEST_F(SlotsTest, ReceiveBufferAccessorsAndSharedLinks) {
  StartSim({1});
  duvApl_init();
  ASSERT_TRUE(UntilActive({1, 3}));
  // Only slot 1 reads the unit's ring: an unconsumed buffer is not refilled.
  sim->QueuePacket(1, 1, kEditorIf);
  ASSERT_TRUE(FieldsUntil(ConnectSteps, [] { return DuvApl_RecvLen[1].load() > 0; }, 10));
  EXPECT_EQ(DuvApl_RecvLen[3].load(), 0) << "the DME slot leaves the shared ring to its unit";
  const int len = DuvApl_RecvLen[1].load();
  sim->QueuePacket(1, 1, kEditorIf);
  Steps();
  Steps();
  EXPECT_EQ(DuvApl_RecvLen[1].load(), len) << "not refilled while unconsumed";
  duvApl_SetRecvLen(1, 0);
  EXPECT_TRUE(FieldsUntil(ConnectSteps, [] { return DuvApl_RecvLen[1].load() > 0; }, 10))
      << "the waiting bytes stayed in the link's ring";

  // Out-of-range accessors: slot 4's values, "array over" at most 10 times.
  DuvApl_RecvLen[4] = 77;
  for (int i = 0; i < 12; ++i) EXPECT_EQ(duvApl_GetRecvLen(7), 77);
  EXPECT_EQ(duvApl_GetRecvBuf(9, 5), DuvApl_RecvBuf[4]);
  EXPECT_EQ(duvApl_GetRecvBuf(2, 5), DuvApl_RecvBuf[2] + 5);
  EXPECT_EQ(SyslogCapture::Count("duvApl_GetRecvLen: array over (7)"), 10);
  duvApl_SetRecvLen(8, 3);
  EXPECT_EQ(DuvApl_RecvLen[8].load(), 3);
  duvApl_SetRecvLen(20, 3);  // beyond the table: ignored
}

// ---- the field clock and the host table -------------------------------------------------
std::atomic<int> g_step_in{0};
std::atomic<bool> g_step_go{false};
std::atomic<int> g_passes{0};

// "Systimer" runs whole fields of sub-ticks (the receive moves at 1 to 13)
// while "Cmd Handler" is inside a connection step that holds the host
// table: the fields go on.  Progress is counted, never timed.
TEST_F(SlotsTest, FieldClockGoesOnWhileAConnectionStepHoldsTheHostTable) {
  StartSim({1});
  duvApl_init();
  ASSERT_TRUE(UntilActive({1, 3}));
  sim->GoSilent(1, 1, 1000);  // the switcher says nothing from here on
  // The step's report to the menu link stands for a long step: it waits
  // until the test lets it go.
  g_step_in = 0;
  g_step_go = false;
  DuvAplSlots_Get().pnlOpCmd_sendProcStatus = [](int, int) {
    g_step_in = 1;
    while (!g_step_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  SysHook_Set(HK_TICK_DUV_RECV, [](int) {
    duvApl_getRecvData();
    return 0;
  });
  systimer_process_enable = 1;

  duvApl_setHostStatus(1, DUV_HOST_WAITING);  // the initial-read trigger: a link start
  std::thread handler([] { duvApl_connectHost(1); });
  ASSERT_TRUE(WaitFor([] { return g_step_in.load() == 1; }, 10000)) << "the step reached its report";

  g_passes = 0;
  std::atomic<bool> stop{false};
  std::thread clock([&] {
    while (!stop) {
      Aux2Timer_cnt = 0;
      Systimer_RunPass(nullptr);
      ++g_passes;
    }
  });
  const bool went_on = WaitFor([] { return g_passes.load() >= 20; }, 20000);
  const bool still_in = g_step_go.load() == false;
  g_step_go = true;
  handler.join();
  stop = true;
  clock.join();
  SysHook_Set(HK_TICK_DUV_RECV, nullptr);
  systimer_process_enable = 0;
  EXPECT_TRUE(still_in);
  EXPECT_TRUE(went_on) << g_passes.load() << " fields of sub-ticks while the step held the host table";
  EXPECT_EQ(duvApl_getHostStatus(1), DUV_HOST_ACTIVE) << "the step finished once let go";
}

// ---- a link start and the other threads ---------------------------------------------------
std::atomic<bool> g_reported_up{false}, g_other_trying{false}, g_sent_while_arming{false};
std::atomic<int> g_other_sent{0};
std::atomic<long> g_other_tid{0};
std::vector<Bytes> g_unit1_sends;  // under the send lock (the observer runs under it)

// Until `cond` or a bound of 10 s (a hook must not hold its thread for good).
template <class F>
bool HookWait(F cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cond() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  return cond();
}

// The scheduler's state of a thread of this process ('S' asleep, as on a
// lock it waits for), or '?'.
char ThreadState(long tid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
  FILE* f = fopen(path, "r");
  if (!f) return '?';
  char buf[512];
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  const char* p = strrchr(buf, ')');
  return p && p[1] == ' ' ? p[2] : '?';
}

// A link start sends the editor interface packet with the slot's change to
// active and arms the start-up reads after letting the host table go.  A
// thread that sends to the unit as soon as it is reported up (as
// "Timeline" and "Panel Main V" may) gets its packet in while the reads
// are being armed, and behind the editor packet.
TEST_F(SlotsTest, AnotherThreadSendsWhileALinkStartArmsItsReadsBehindTheEditorPacket) {
  StartSim({1});
  duvApl_init();
  g_reported_up = g_other_trying = g_sent_while_arming = false;
  g_other_sent = 0;
  g_unit1_sends.clear();
  duvApl_SetSendObserverForTest([](int slot, const uint8_t* data, int length, int) {
    if (slot == 1) g_unit1_sends.emplace_back(data, data + length);
  });
  // Unit 1 reported up: the other thread goes to send, and the step goes
  // on once that thread waits for the lock.
  DuvAplSlots_Get().pnlOpCmd_sendProcStatus = [](int slot, int status) {
    lockstep::report(slot, status);
    if (slot != 1 || status != 129 || g_reported_up.exchange(true)) return;
    HookWait([] { return g_other_trying && ThreadState(g_other_tid) == 'S'; });
  };
  // The unit's GPI status marked unknown, one step of the arming: it waits
  // for the other thread's packet.
  DuvAplSlots_Get().Gpi_Trigger_initTally = [](int) {
    g_sent_while_arming = HookWait([] { return g_other_sent.load() != 0; });
  };
  static const Bytes kOther = {0x03, 0x04, 0x20, 0x92, 0x1B, 0x02};
  std::thread other([] {
    g_other_tid = syscall(SYS_gettid);
    if (!HookWait([] { return g_reported_up.load(); })) return;
    g_other_trying = true;
    if (duvApl_send(1, kOther.data(), static_cast<int>(kOther.size()), 2, 1) == 1) g_other_sent = 1;
  });
  const bool up = UntilActive({1});
  other.join();
  duvApl_SetSendObserverForTest(nullptr);
  ASSERT_TRUE(up);
  EXPECT_EQ(g_other_sent, 1) << "the other thread's send went out";
  EXPECT_TRUE(g_sent_while_arming) << "the other thread could not send while the reads were armed";
  EXPECT_EQ(special_init_read_flag[0], 0x7Fu) << "armed all the same";
  ASSERT_GE(g_unit1_sends.size(), 2u);
  EXPECT_EQ(g_unit1_sends[0], kEditorIf) << "the first packet on the new link";
  EXPECT_EQ(g_unit1_sends[1], kOther);
}

std::mutex g_ident_mu;  // the tally's identification lock, in small
std::atomic<int> g_ident_stage{0};

// The "Tally" pass takes its identification lock and then asks the host
// table for the units' states; the unit exchange has the tally identify
// the units again (which takes that lock) only after letting the host
// table go, so neither waits for the other for good.
TEST_F(SlotsTest, UnitExchangeHasTheTallyIdentifyAgainOffTheHostTable) {
  SetRow({1, 2, 1, 0, 3, 0});
  StartSim();
  duvApl_init();
  ASSERT_TRUE(UntilActive({1, 2}));
  g_ident_stage = 0;
  DuvAplSlots_Get().tally_ZvkKind_DuvSwap_check = [] {
    std::lock_guard<std::mutex> lk(g_ident_mu);
    g_ident_stage = 3;
  };
  // The region tables are dropped under the host table: there the
  // exchange waits (bounded) until the tally holds its lock.
  DuvAplSlots_Get().SS_RgnTbl_reconstruct = [] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_ident_stage == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  };
  std::atomic<bool> tally_done{false}, exchange_done{false};
  std::thread tally([&] {
    std::lock_guard<std::mutex> lk(g_ident_mu);
    g_ident_stage = 1;
    duvApl_getHostStatus(1);  // waits for the exchange's hold of the host table
    tally_done = true;
  });
  std::thread exchange([&] {
    duvApl_SysConfigSwap();
    exchange_done = true;
  });
  if (!WaitFor([&] { return tally_done && exchange_done; }, 20000)) {
    ADD_FAILURE() << "the exchange and the tally wait for each other";
    fflush(stdout);
    std::_Exit(1);  // both threads are stuck holding the locks
  }
  tally.join();
  exchange.join();
  EXPECT_EQ(g_ident_stage, 3) << "identified again after the exchange";
  EXPECT_EQ(HostName(1), "SWR001L002");
}

// ---- special initial reads -----------------------------------------------------------------
class SpecialReadsTest : public SlotsTest {
 protected:
  // Connection steps, then one special step per unit as the retry pass runs them.
  static void Pass() {
    ConnectSteps();
    if (duvApl_checkHostRaw(1) && !specialInitReadExecZVK(1)) specialInitWriteExecZVK(1);
    if (duvApl_checkHostRaw(2)) specialInitWriteExecZVK(2);
  }
};

TEST_F(SpecialReadsTest, OneStepPerFieldReadsBeforeWrites) {
  SetRow({1, 2, 1, 0, 3, 0}, /*xpt_hold=*/true);
  StartSim();
  duvApl_init();
  // Both links up (a link comes up in its own time: one whose last try
  // failed waits a second) and their steps done.
  ASSERT_TRUE(FieldsUntil(Pass, [&] { return special_init_read_flag[0] == 0 && special_init_write_flag[0] == 0 &&
                                             special_init_write_flag[1] == 0 && duvApl_checkHostRaw(1) &&
                                             duvApl_checkHostRaw(2); }));
  for (int i = 0; i < 3; ++i) Field(Pass);
  // Unit 1: key status (48 reads) in one field, then 16 reads per bus and
  // field, then the crosspoint-hold writes, two per field.
  std::map<uint32_t, std::vector<Bytes>> by_field;
  for (const auto& p : pk->Packets())
    if (p.unit == 1 && p.bytes[0] == 0x0A) by_field[p.frame].push_back(p.bytes);
  std::vector<std::vector<Bytes>> fields;
  for (auto& [f, v] : by_field) fields.push_back(v);
  ASSERT_EQ(fields.size(), 13u);
  ASSERT_EQ(fields[0].size(), 48u);
  EXPECT_EQ(fields[0][0], Bytes({0x0A, 0x00, 0x05, 0x00, 0x1E, 0x04, 0x01, 0x00}));
  EXPECT_EQ(fields[0][47], Bytes({0x0A, 0x00, 0x05, 0x05, 0x1E, 0x04, 0x01, 0x07}));
  for (int g = 0; g < 6; ++g) {
    ASSERT_EQ(fields[1 + g].size(), 16u) << g;
    EXPECT_EQ(fields[1 + g][15], Bytes({0x0A, 0x00, 0x05, static_cast<uint8_t>(g), 0x00, 0x00, 0x01, 0x0F}));
  }
  for (int g = 0; g < 6; ++g) {
    ASSERT_EQ(fields[7 + g].size(), 2u) << g;
    EXPECT_EQ(fields[7 + g][1][3], 0xA1);
    EXPECT_EQ(fields[7 + g][1][4], 0xB7);
    EXPECT_EQ(fields[7 + g][1][5], g);
    EXPECT_EQ(fields[7 + g][1][6], 1);
    EXPECT_EQ(Bytes(fields[7 + g][1].begin(), fields[7 + g][1].begin() + 3), Bytes({0x0A, 0x00, 0x05}))
        << "length in wire order";
  }
  // Unit 2: no reads, the six writes, and the editor packet.
  EXPECT_TRUE(pk->Reads(2).empty());
  int holds = 0, editor = 0;
  for (const auto& p : pk->Writes(2)) {
    holds += p.bytes[0] == 0x0A;
    editor += p.bytes == kEditorIf;
  }
  EXPECT_EQ(holds, 12);
  EXPECT_EQ(editor, 1);
}

// The units exchanged in the system setup: the entries follow their units,
// and every exchanged slot, now naming the other unit, is closed, reported
// down, requested again and read from the start (the new unit 1 gets the
// special reads).
TEST_F(SpecialReadsTest, UnitsExchangedInTheSetupAreReopenedAndReadAgain) {
  SetRow({1, 2, 1, 0, 3, 0});
  StartSim();
  duvApl_init();
  ASSERT_TRUE(FieldsUntil(Pass, [&] { return duvApl_checkHostRaw(1) && duvApl_checkHostRaw(2) &&
                                             special_init_read_flag[0] == 0; }));
  const int id1 = duvApl_getPeer(1).id, id2 = duvApl_getPeer(2).id;
  const Bytes key_status = {0x0A, 0x00, 0x05, 0x00, 0x1E, 0x04, 0x01, 0x00};
  auto reads_of = [&](int unit) {
    int n = 0;
    for (const auto& p : pk->Reads(unit)) n += p.bytes == key_status;
    return n;
  };
  ASSERT_EQ(reads_of(1), 1);
  ASSERT_EQ(reads_of(2), 0);
  Reports().clear();

  SetRow({2, 1, 3, 0, 1, 0});
  duvApl_SysConfigExec();
  EXPECT_EQ(HostName(1), "SWR001L002");
  EXPECT_EQ(HostName(2), "SWR001L001");
  EXPECT_EQ(HostName(3), "SWR001L002");
  EXPECT_EQ(HostName(5), "SWR001L001");
  EXPECT_EQ(duvApl_getPeer(1).id, id2);
  EXPECT_EQ(duvApl_getPeer(2).id, id1);
  EXPECT_NE(duvApl_getHostStatus(1), DUV_HOST_ACTIVE);
  EXPECT_NE(duvApl_getHostStatus(2), DUV_HOST_ACTIVE);
  EXPECT_EQ(Reports(), (std::vector<std::pair<int, int>>{{1, 128}, {2, 128}, {3, 128}, {5, 128}}));

  ASSERT_TRUE(FieldsUntil(Pass, [&] { return Count(1, 129) == 1 && Count(2, 129) == 1 && reads_of(2) == 1; }))
      << "both slots up again, the new unit 1 read from the start";
  EXPECT_EQ(reads_of(1), 1) << "unit 2 of the setup gets no special reads";
  EXPECT_EQ(duvApl_getHostStatus(1), DUV_HOST_ACTIVE);
  EXPECT_EQ(duvApl_getHostStatus(2), DUV_HOST_ACTIVE);
}

TEST_F(SpecialReadsTest, WithoutCrosspointHoldNoWritesAndAStepThatCannotSendStaysPending) {
  SetRow({1, 2, 1, 0, 3, 0}, /*xpt_hold=*/false);
  StartSim({1});
  duvApl_init();
  ASSERT_TRUE(UntilActive({1}));
  EXPECT_EQ(special_init_write_flag[0], 0u);
  EXPECT_EQ(special_init_read_flag[0], 0x7Fu);
  // Fill the ring so that the key-status step cannot send all 48 reads.
  while (NormalFree(1) > 200) duvApl_sendRaw(1, kEditorIf.data(), 6, 2);
  EXPECT_EQ(specialInitReadExecZVK(1), 1);
  EXPECT_EQ(special_init_read_flag[0], 0x7Fu) << "the step stays pending";
  Steps();  // the ring empties
  Steps();
  EXPECT_EQ(specialInitReadExecZVK(1), 1);
  EXPECT_EQ(special_init_read_flag[0], 0x7Eu);
  // A link start arms all seven again.
  duvApl_setHostStatus(1, DUV_HOST_WAITING);
  Steps();
  EXPECT_EQ(special_init_read_flag[0], 0x7Fu);
  EXPECT_EQ(specialInitReadExecZVK(2), 0) << "unit 2 has no special reads";
  EXPECT_EQ(specialInitReadExecZVK(3), 0);
}

}  // namespace
