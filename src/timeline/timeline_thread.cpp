#include <errno.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <time.h>

#include <atomic>
#include <cstring>

#include "common/dbgfunc.h"
#include "common/flog.h"
#include "common/msgq.h"
#include "common/ringlog.h"
#include "common/utl.h"
#include "pnlmain/pnlmain_log.h"
#include "system/sthread.h"
#include "system/system_vd.h"
#include "timeline/timeline.h"
#include "timeline/timeline_cmd.h"
#include "timeline/timeline_slots.h"

std::atomic<int> timeline_msgq_id{-1};
std::atomic<int> timeline_msgq_id_stally_gpi{-1};
int32_t tlFldTyp = 0;

TimelineSlots& Timeline_Slots() {
  static TimelineSlots slots;
  return slots;
}

namespace {

constexpr int kTimelinePriority = 59;

void tl_initialize(void*) { Timeline_InitializeLocal(); }
void tl_dispatcher(void*) {
  Timeline_Dispatch();
  SystemLog_Put("../../src/timeline/timeline_thread", 35, 0, 0, 0);
}
// Set once the thread's own finalize has halted "Bkgd".
std::atomic<bool> g_finalized{false};
void tl_finalize(void*) {
  Timeline_FinalizeLocal();
  g_finalized.store(true);
}

Sthread thread_timeline("Timeline", tl_initialize, tl_dispatcher, tl_finalize, nullptr, false);

// Commands that no module sends and no handler takes.
constexpr bool no_handler(int cmd) {
  return cmd == 14 || cmd == 30 || cmd == 33 || cmd == 34 || cmd == 43 || (cmd >= 79 && cmd <= 86);
}

// A log line that may repeat every field says itself at most once a
// second (the second it was last said, per line).
std::atomic<int64_t> g_send_fail_said{-1};
std::atomic<int64_t> g_recv_fail_said{-1};
// True at most once a second: a full second after the last time it was
// true (not at each turn of the clock's second, which can come twice
// within a few passes).
bool once_a_second(std::atomic<int64_t>& said) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const int64_t now_ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  int64_t last = said.load();
  return (last < 0 || now_ms - last >= 1000) && said.compare_exchange_strong(last, now_ms);
}

template <typename F>
void call(F* fn) {
  if (fn) fn();
}
template <typename F>
void call(F* fn, int arg) {
  if (fn) fn(arg);
}

// The full field cycle of a field of parity p.
void field_cycle(int p) {
  const TimelineSlots& s = Timeline_Slots();
  tlFldTyp = p;
  call(s.TL_ExecRetry);
  call(s.fcbExec, p);
  call(s.kfInitVd);
  call(s.kfForeGround);
  call(s.Gpi_Trigger, p);
  call(s.TLKF_CheckRegion);
  call(s.TLKF_TimeSense);
  call(s.TLKF_StatusSense, p);
  call(s.TLKF_AutoExecEnd);
  call(s.TLKF_AutoExecute, p);
  call(s.TLKF_FldSendCommand);
  if (s.TL_CmdSynchronizer_interval) s.TL_CmdSynchronizer_interval();
  call(s.TLKF_QtrSendCommand);
}

int32_t word(const StdMsg_StandardMessage& b, int i) {
  int32_t v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(&b) + 4 * i, 4);
  return v;
}

}  // namespace

int Get_tlFldTyp() { return tlFldTyp; }

int Timeline_Initialize() {
  timeline_msgq_id = Msgq_Startup(MSGQ_TIMELINE);
  timeline_msgq_id_stally_gpi = Msgq_Startup(MSGQ_GPI_TRIGGER);
  return (timeline_msgq_id < 0 || timeline_msgq_id_stally_gpi < 0) ? -1 : 0;
}

int Timeline_Finalize() {
  // The ids are taken away before the queues go, so a reader sees either
  // -1 or a queue that fails its receive.
  Msgq_Remove(timeline_msgq_id.exchange(-1));
  Msgq_Remove(timeline_msgq_id_stally_gpi.exchange(-1));
  return 0;
}

void Timeline_ThreadRun() {
  g_finalized.store(false);
  thread_timeline.Create(kTimelinePriority);
}
void Timeline_ThreadHalt() {
  thread_timeline.Halt();
  // A thread cancelled after the join's second (in its finalize, while it
  // waited for "Bkgd") has not stopped "Bkgd": stop it here, once the
  // timeline thread is gone.  One that is still running is left alone.
  if (thread_timeline.Started() && !thread_timeline.Running() && !g_finalized.load()) Timeline_FinalizeLocal();
}

void Timeline_InitializeLocal() {
  const TimelineSlots& s = Timeline_Slots();
  call(s.TLKF_LocalInit);
  call(s.fcbInit);
  call(s.TL_MacroInitData);
  call(s.TL_InitRetryData);
}

void Timeline_FinalizeLocal() { call(Timeline_Slots().Bkgd_ThreadHalt); }

void Timeline_Dispatch() {
  StdMsg_QueueMessage msg;
  const int q = timeline_msgq_id.load();
  const int n = Msgq_Receive(q, &msg, kStdMsgBodySize, true);
  if (n < 0) {
    const int err = q < 0 ? EINVAL : errno;
    if (err == EINTR) return;  // a halt or a signal: the thread looks at its stop flag
    if (once_a_second(g_recv_fail_said)) flog("tTimeLine : ERROR at msgrcv\n");
    // A removed queue fails at once on every pass: wait a field rather
    // than spin at real-time priority.
    System_Delay(16000);
    return;
  }
  // Bytes past the message read as zero, never as an earlier message's.
  memset(reinterpret_cast<uint8_t*>(&msg.body) + n, 0, static_cast<size_t>(kStdMsgBodySize - n));
  if (n < 8 || (msg.body.category == STDMSG_CAT_VD && n < 12)) {
    flog2("tl", WARN_PFX "timeline queue: message of %d bytes too short, dropped\n", n);
    return;
  }
  const uint32_t vd = VdCounter.load();
  call(Timeline_Slots().TL_PassBegin);
  switch (msg.body.category) {
    case STDMSG_CAT_VD: {
      const int32_t kind = word(msg.body, 2);
      if (kind == TL_TICK_FIELD)
        field_cycle(msg.body.sub_category & 1);
      else if (kind == TL_TICK_MID)
        call(Timeline_Slots().TLKF_QtrSendCommand);
      break;
    }
    case STDMSG_CAT_TIMELINE: {
      const int cmd = msg.body.sub_category;
      if (cmd < 0 || cmd >= TL_CMD_COUNT || no_handler(cmd)) return;
      TlCmdHandler h = Timeline_Slots().cmd[cmd];
      if (!h) return;
      h(msg.body.payload);
      break;
    }
    default:
      flog("tTimeLine : Recived unrecognized message\n");
      break;
  }
  const uint32_t later = VdCounter.load();
  if (later != vd) flog("*** tTimeLine : %d ***\n", static_cast<int>(later - vd));
}

int Timeline_SendVdTrig(int kind) {
  StdMsg_QueueMessage msg;
  msg.mtype = 1;
  const int32_t text[3] = {STDMSG_CAT_VD, static_cast<int32_t>(VdCounter.load() & 1), kind};
  memcpy(&msg.body, text, sizeof text);
  return TimelineMsgq_Send(&msg, sizeof text, IPC_NOWAIT);
}

int TimelineMsgq_Send(const void* msg, size_t size, int flags) {
  if (!msg) return -1;
  PnlmainLog_SendTimeline_Put(&static_cast<const StdMsg_QueueMessage*>(msg)->body, static_cast<int>(size));
  const int q = timeline_msgq_id.load();
  const int r = q < 0 ? -1 : msgsnd(q, msg, size, flags);
  const int err = r < 0 ? errno : 0;
  if (r < 0 && once_a_second(g_send_fail_said))
    flog2("tl", WARN_PFX "timeline queue: message of %zu bytes lost (errno %d)\n", size, err);
  return r;
}

int TimelineMsgq_SendSTallyGpi(const void* msg, size_t size, int flags) {
  const int q = timeline_msgq_id_stally_gpi.load();
  if (!msg || q < 0) return -1;
  return msgsnd(q, msg, size, flags);
}

int TimelineMsgq_RecvSTallyGpi(void* buf, size_t size, long type, int flags) {
  // A removed queue (the module's end) fails the receive: nothing to take.
  const int q = timeline_msgq_id_stally_gpi.load();
  if (!buf || q < 0) return -1;
  return static_cast<int>(msgrcv(q, buf, size, type, flags));
}

void Timeline_PrintUnbound(DbgPrintf_t pf) {
  if (!pf) return;
  const TimelineSlots& s = Timeline_Slots();
  int n = 0;
  for (int cmd = 0; cmd < TL_CMD_COUNT; ++cmd) {
    if (s.cmd[cmd]) continue;
    const char* name = TL_CmdName(cmd);
    pf("%2d %-18s %s\n", cmd, name ? name : "-", no_handler(cmd) ? "no sender, none taken" : "not bound, dropped");
    ++n;
  }
  pf("%d commands without a handler\n", n);
}

namespace {
int32_t cmd_unbound(int, int32_t*) {
  Timeline_PrintUnbound(DebuggerGetPrintf());
  return 0;
}
const DBG_FUNC kTimelineCmds[] = {
    {cmd_unbound, "unbound", "timeline command numbers whose handler is not bound"},
    {nullptr, nullptr, nullptr},
};
}  // namespace

void Timeline_DebugCommandInstall() { DbgFuncRegister("timeline", kTimelineCmds); }

void Timeline_ResetForTest() {
  g_finalized = false;
  timeline_msgq_id = timeline_msgq_id_stally_gpi = -1;
  g_send_fail_said = -1;
  g_recv_fail_said = -1;
  tlFldTyp = 0;
}
