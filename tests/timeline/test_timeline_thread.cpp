#include <errno.h>
#include <stdarg.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/syshooks.h"
#include "timeline/timeline_cmd.h"
#include "timeline/timeline_install.h"
#include "tl_fixture.h"

namespace {

std::vector<std::string>& calls() {
  static std::vector<std::string> v;
  return v;
}
void rec(const std::string& s) { calls().push_back(s); }

// Every step of the cycle records its name (and the parity it got).
void BindRecorders() {
  TimelineSlots& s = Timeline_Slots();
  s.TL_ExecRetry = [] { rec("TL_ExecRetry"); };
  s.fcbExec = [](int p) { rec("fcbExec " + std::to_string(p)); };
  s.kfInitVd = [] { rec("kfInitVd"); };
  s.kfForeGround = [] { rec("kfForeGround"); };
  s.Gpi_Trigger = [](int p) { rec("Gpi_Trigger " + std::to_string(p)); };
  s.TLKF_CheckRegion = [] { rec("TLKF_CheckRegion"); };
  s.TLKF_TimeSense = [] { rec("TLKF_TimeSense"); };
  s.TLKF_StatusSense = [](int p) { rec("TLKF_StatusSense " + std::to_string(p)); };
  s.TLKF_AutoExecEnd = [] { rec("TLKF_AutoExecEnd"); };
  s.TLKF_AutoExecute = [](int p) { rec("TLKF_AutoExecute " + std::to_string(p)); };
  s.TLKF_FldSendCommand = [] { rec("TLKF_FldSendCommand"); };
  s.TL_CmdSynchronizer_interval = [] {
    rec("TL_CmdSynchronizer_interval");
    return 1;
  };
  s.TLKF_QtrSendCommand = [] { rec("TLKF_QtrSendCommand"); };
  for (int c = 0; c < TL_CMD_COUNT; ++c)
    s.cmd[c] = [](const uint8_t* p) {
      rec("cmd " + std::to_string(p[0]) + "," + std::to_string(p[1]));
    };
}

std::vector<std::string> FullCycle(int p) {
  const std::string ps = std::to_string(p);
  return {"TL_ExecRetry",       "fcbExec " + ps,       "kfInitVd",
          "kfForeGround",       "Gpi_Trigger " + ps,   "TLKF_CheckRegion",
          "TLKF_TimeSense",     "TLKF_StatusSense " + ps, "TLKF_AutoExecEnd",
          "TLKF_AutoExecute " + ps, "TLKF_FldSendCommand", "TL_CmdSynchronizer_interval",
          "TLKF_QtrSendCommand"};
}

class TimelineThread : public TlFixture {
 protected:
  void SetUp() override {
    TlFixture::SetUp();
    calls().clear();
    BindRecorders();
  }
};

// One message per row: what the pass calls and whether it logs.
TEST_F(TimelineThread, OnePassByMessage) {
  struct Case {
    int category, sub, kind;
    std::vector<std::string> calls;
    const char* log;  // a line the pass writes, or null
  };
  const Case cases[] = {
      {5, 1, 0, FullCycle(1), nullptr},
      {5, 0, 0, FullCycle(0), nullptr},
      {5, 0, 2, {"TLKF_QtrSendCommand"}, nullptr},
      {5, 1, 1, {}, nullptr},
      {5, 0, 3, {}, nullptr},
      {9, 14, -1, {}, nullptr},
      {9, 30, -1, {}, nullptr},
      {9, 82, -1, {}, nullptr},
      {9, 90, -1, {}, nullptr},
      {9, -1, -1, {}, nullptr},
      {9, 20, -1, {"cmd 7,9"}, nullptr},
      {9, 89, -1, {"cmd 7,9"}, nullptr},
      {4, 0, -1, {}, "tTimeLine : Recived unrecognized message\n"},
  };
  for (const Case& c : cases) {
    calls().clear();
    const std::string before = Log();
    if (c.kind >= 0)
      PostTick(c.sub, c.kind);
    else
      Post(c.category, c.sub, {7, 9});
    Timeline_Dispatch();
    EXPECT_EQ(0, Waiting());  // the message was taken
    const std::string row = std::to_string(c.category) + "/" + std::to_string(c.sub) + "/" + std::to_string(c.kind);
    EXPECT_EQ(c.calls, calls()) << row;
    const std::string added = Log().substr(before.size());
    if (c.log) {
      EXPECT_NE(std::string::npos, added.find(c.log)) << row << ": " << added;
    } else {
      EXPECT_EQ("", added) << row;
    }
    if (c.category == 5 && c.kind == 0) {
      EXPECT_EQ(c.sub, Get_tlFldTyp()) << row;
    }
  }
}

// Ticks that wait are taken in order, each cycle with its own message's
// parity whatever the field counter says now.
TEST_F(TimelineThread, BacklogKeepsEachTicksParity) {
  PostTick(0, 0);
  PostTick(0, 2);
  PostTick(1, 0);
  VdCounter = 10;  // even now
  for (int i = 0; i < 3; ++i) Timeline_Dispatch();
  std::vector<std::string> want = FullCycle(0);
  want.push_back("TLKF_QtrSendCommand");
  for (const std::string& s : FullCycle(1)) want.push_back(s);
  EXPECT_EQ(want, calls());
  EXPECT_EQ(1, Get_tlFldTyp());
}

// The field clock's pass posts the field tick at sub-tick 0 and the
// mid-field tick at sub-tick 4 through the installed hook; the thread then
// runs one full cycle with the field's parity and one device send.
TEST_F(TimelineThread, FieldClockDrivesTheCycle) {
  SysHook_ResetForTest();
  Timeline_InstallHooks();
  BindRecorders();
  VdCounter = 4;
  Aux2Timer_cnt = 0;
  systimer_process_enable = 1;
  Systimer_RunPass(nullptr);
  systimer_process_enable = 0;
  SysHook_ResetForTest();
  ASSERT_EQ(2, Waiting());
  Timeline_Dispatch();
  Timeline_Dispatch();
  std::vector<std::string> want = FullCycle(1);  // VdCounter 5
  want.push_back("TLKF_QtrSendCommand");
  EXPECT_EQ(want, calls());
}

// The field tick carries the parity of the field counter when sent.
TEST_F(TimelineThread, SendVdTrigBuildsTheTick) {
  VdCounter = 7;
  ASSERT_EQ(0, Timeline_SendVdTrig(2));
  const TlMsg m = Take();
  EXPECT_EQ(5, m.category);
  EXPECT_EQ(1, m.command);
  ASSERT_EQ(4u, m.payload.size());
  EXPECT_EQ((Bytes{2, 0, 0, 0}), m.payload);
}

// A queue left with messages by an earlier run is made anew, empty, with
// the timeline's byte limit.
TEST_F(TimelineThread, RestartDropsLeftMessages) {
  for (int i = 0; i < 3; ++i) PostTick(0, 0);
  ASSERT_EQ(3, Waiting());
  ASSERT_EQ(0, Timeline_Initialize());
  EXPECT_EQ(0, Waiting());
  msqid_ds ds{};
  ASSERT_EQ(0, msgctl(timeline_msgq_id, IPC_STAT, &ds));
  EXPECT_EQ(15280u, ds.msg_qbytes);
  ASSERT_EQ(0, msgctl(timeline_msgq_id_stally_gpi, IPC_STAT, &ds));
  EXPECT_EQ(15280u, ds.msg_qbytes);
}

// A handler that takes two fields is said afterwards.
TEST_F(TimelineThread, OverrunIsLogged) {
  Timeline_Slots().cmd[20] = [](const uint8_t*) { VdCounter += 2; };
  Post(9, 20, {});
  Timeline_Dispatch();
  EXPECT_NE(std::string::npos, Log().find("*** tTimeLine : 2 ***\n")) << Log();
  // A dropped command is not followed by the check.
  Timeline_Slots().cmd[14] = [](const uint8_t*) { VdCounter += 3; };
  Post(9, 14, {});
  Timeline_Dispatch();
  EXPECT_EQ(std::string::npos, Log().find("*** tTimeLine : 3 ***")) << Log();
}

// A full queue loses the message at once, and says so once a second at
// most; the serial editor's queue is another queue.
TEST_F(TimelineThread, FullQueueLosesWithoutBlocking) {
  StdMsg_QueueMessage m{};
  m.mtype = 1;
  m.body.category = 9;
  m.body.sub_category = 0;
  int sent = 0;
  while (TimelineMsgq_Send(&m, 1516, IPC_NOWAIT) == 0) ASSERT_LT(++sent, 20);
  EXPECT_EQ(10, sent);  // 15,280 bytes hold ten of the longest
  for (int i = 0; i < 50; ++i) EXPECT_EQ(-1, TimelineMsgq_Send(&m, 1516, IPC_NOWAIT));
  const std::string log = Log();
  size_t lines = 0;
  for (size_t at = log.find("message of 1516 bytes lost"); at != std::string::npos;
       at = log.find("message of 1516 bytes lost", at + 1))
    ++lines;
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 2u);  // the second may have turned during the loop
  // The GPI queue round trip.
  uint8_t gpi[8 + 59] = {1};
  EXPECT_EQ(0, TimelineMsgq_SendSTallyGpi(gpi, 59, IPC_NOWAIT));
  uint8_t back[8 + 1516];
  EXPECT_EQ(59, TimelineMsgq_RecvSTallyGpi(back, 1516, 0, IPC_NOWAIT));
  EXPECT_EQ(-1, TimelineMsgq_RecvSTallyGpi(back, 1516, 0, IPC_NOWAIT));
}

// A removed queue makes the pass fail at once: it logs, then waits about
// a field instead of spinning.
TEST_F(TimelineThread, ReceiveFailureWaitsAField) {
  msgctl(timeline_msgq_id, IPC_RMID, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) Timeline_Dispatch();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(45));
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("tTimeLine : ERROR at msgrcv\n"));
  EXPECT_EQ(log.find("ERROR at msgrcv"), log.rfind("ERROR at msgrcv")) << log;
  EXPECT_TRUE(calls().empty());
}

// A message shorter than its header is dropped with a line, and a short
// command gives its handler zeros past its end, not stale bytes.
TEST_F(TimelineThread, ShortMessages) {
  Post(9, 20, {1, 2, 3, 4});
  Timeline_Dispatch();
  Post(9, 20, {5});
  Timeline_Dispatch();
  EXPECT_EQ((std::vector<std::string>{"cmd 1,2", "cmd 5,0"}), calls());
  StdMsg_QueueMessage m{};
  m.mtype = 1;
  m.body.category = 5;
  ASSERT_EQ(0, msgsnd(timeline_msgq_id, &m, 8, IPC_NOWAIT));  // tick without its kind
  Timeline_Dispatch();
  EXPECT_EQ(2u, calls().size());
  EXPECT_NE(std::string::npos, Log().find("message of 8 bytes too short")) << Log();
}

// The thread: local start in the caller in order, commands and ticks
// carried out on "Timeline", the "Bkgd" halt on the way out.
std::atomic<pthread_t> g_handler_thread;
std::atomic<int> g_handled{0};
TEST_F(TimelineThread, ThreadRunsCommandsOnItsOwnThread) {
  TimelineSlots& s = Timeline_Slots();
  s.TLKF_LocalInit = [] { rec("TLKF_LocalInit"); };
  s.fcbInit = [] { rec("fcbInit"); };
  s.TL_MacroInitData = [] { rec("TL_MacroInitData"); };
  s.TL_InitRetryData = [] { rec("TL_InitRetryData"); };
  s.Bkgd_ThreadHalt = [] { rec("Bkgd_ThreadHalt"); };
  s.cmd[20] = [](const uint8_t* p) {
    if (p[12] == 1) g_handler_thread = pthread_self();
    g_handled++;
  };
  signal_init();
  Timeline_ThreadRun();
  EXPECT_EQ((std::vector<std::string>{"TLKF_LocalInit", "fcbInit", "TL_MacroInitData", "TL_InitRetryData"}), calls());
  calls().clear();
  Post(9, 20, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  for (int i = 0; i < 500 && g_handled.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(1, g_handled.load());
  EXPECT_FALSE(pthread_equal(pthread_self(), g_handler_thread.load()));
  Timeline_ThreadHalt();
  EXPECT_EQ((std::vector<std::string>{"Bkgd_ThreadHalt"}), calls());
}

// Polls a condition for up to `seconds` (true once it holds).
template <typename P>
bool Until(P pred, int seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The module's end removes the queues while the thread, whose halt had
// to give up on it, still runs field cycles that drain the serial
// editor's GPI queue: each side reads the queue ids as they stand, and
// a removed queue has nothing to drain.
std::atomic<int> g_gpi_taken{0};
std::atomic<int> g_gpi_cycles{0};
TEST_F(TimelineThread, QueuesRemovedUnderARunningThreadHaveNothingToDrain) {
  TimelineSlots& s = Timeline_Slots();
  g_gpi_taken = 0;
  g_gpi_cycles = 0;
  s.Gpi_Trigger = [](int) {
    struct {
      long mtype;
      uint8_t body[1516];
    } m;
    while (TimelineMsgq_RecvSTallyGpi(&m, sizeof m.body, 0, IPC_NOWAIT) >= 0) g_gpi_taken++;
    g_gpi_cycles++;
  };
  signal_init();
  Timeline_ThreadRun();
  struct {
    long mtype;
    uint8_t body[64];
  } gpi{};
  gpi.mtype = 1;
  gpi.body[0] = 59;
  ASSERT_EQ(0, TimelineMsgq_SendSTallyGpi(&gpi, 63, IPC_NOWAIT));
  ASSERT_TRUE(Until([&] {
    PostTick(0, TL_TICK_FIELD);
    return g_gpi_taken.load() == 1;
  }));
  // More cycles under way while the queues go (nothing orders them).
  for (int i = 0; i < 8; ++i) PostTick(i & 1, TL_TICK_FIELD);
  Timeline_Finalize();
  EXPECT_EQ(-1, timeline_msgq_id.load());
  EXPECT_EQ(-1, timeline_msgq_id_stally_gpi.load());
  char buf[64];
  EXPECT_EQ(-1, TimelineMsgq_RecvSTallyGpi(buf, sizeof buf, 0, IPC_NOWAIT));
  EXPECT_EQ(-1, TimelineMsgq_SendSTallyGpi(&gpi, 63, IPC_NOWAIT));
  // The thread meets the removed queue and goes on to its halt.
  ASSERT_TRUE(Until([&] { return Log().find("tTimeLine : ERROR at msgrcv") != std::string::npos; }));
  Timeline_ThreadHalt();
  EXPECT_EQ(1, g_gpi_taken.load());
  EXPECT_GE(g_gpi_cycles.load(), 1);
}

// A timeline thread cancelled in its finalize, while it still waited for
// "Bkgd" to stop (the halt's join ran out of time), has not stopped
// "Bkgd": the halt stops it then, on the halting thread.
std::atomic<int> g_bkgd_halts{0};
std::atomic<bool> g_bkgd_halt_on_caller{false};
pthread_t g_halting_thread;
TEST_F(TimelineThread, HaltStopsBkgdWhenTheThreadWasCancelledInItsFinalize) {
  TimelineSlots& s = Timeline_Slots();
  g_bkgd_halts = 0;
  g_bkgd_halt_on_caller = false;
  g_halting_thread = pthread_self();
  s.Bkgd_ThreadHalt = [] {
    if (pthread_equal(pthread_self(), g_halting_thread)) {
      g_bkgd_halt_on_caller = true;
      g_bkgd_halts++;
      return;
    }
    g_bkgd_halts++;
    // A stop of "Bkgd" that outlasts the halt's join: waits in a
    // cancellation point until the thread is cancelled.
    for (;;) usleep(1000);
  };
  signal_init();
  Timeline_ThreadRun();
  PostTick(0, TL_TICK_FIELD);
  Timeline_ThreadHalt();
  EXPECT_TRUE(g_bkgd_halt_on_caller.load());
  EXPECT_EQ(2, g_bkgd_halts.load());
  EXPECT_NE(std::string::npos, Log().find("Cancel Thread [Timeline]"));
}

}  // namespace

namespace {
std::string g_out;
int capture(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  g_out += buf;
  return n;
}
}  // namespace

// "timeline.unbound" names every command number whose handler slot is
// empty: those that no module sends, and those whose owner left it empty.
TEST_F(TimelineThread, DebuggerListsCommandsWithoutHandler) {
  DbgFunc_ResetForTest();
  Timeline_DebugCommandInstall();
  DebuggerSetPrintf(capture);
  g_out.clear();
  Timeline_Slots().cmd[14] = nullptr;
  Timeline_Slots().cmd[20] = nullptr;
  EXPECT_EQ(0, DbgCmdExec("timeline.unbound", 0, nullptr));
  EXPECT_EQ("14 -                  no sender, none taken\n"
            "20 KFRUN              not bound, dropped\n"
            "2 commands without a handler\n",
            g_out);
  DebuggerSetPrintf(nullptr);
  DbgFunc_ResetForTest();
}

// With the timeline's own installer, what is left is the numbers no
// module sends and those of the device control, not built yet.
TEST_F(TimelineThread, InstallerLeavesOnlyOtherOwnersCommands) {
  Timeline_Slots() = TimelineSlots{};
  Timeline_InstallHooks();
  DbgFunc_ResetForTest();
  Timeline_DebugCommandInstall();
  DebuggerSetPrintf(capture);
  g_out.clear();
  DbgCmdExec("timeline.unbound", 0, nullptr);
  std::string want;
  char line[64];
  for (int c = 0; c < TL_CMD_COUNT; ++c) {
    const bool ours = (c <= 32 && c != 14 && c != 30) || c == 35 || c == 36 || c == 53 || (c >= 67 && c <= 78);
    if (ours) continue;
    const bool none = c == 14 || c == 30 || c == 33 || c == 34 || c == 43 || (c >= 79 && c <= 86);
    snprintf(line, sizeof line, "%2d %-18s %s\n", c, TL_CmdName(c) ? TL_CmdName(c) : "-",
             none ? "no sender, none taken" : "not bound, dropped");
    want += line;
  }
  want += "44 commands without a handler\n";
  EXPECT_EQ(want, g_out);
  DebuggerSetPrintf(nullptr);
  DbgFunc_ResetForTest();
}
