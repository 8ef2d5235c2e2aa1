/*
 * Runs the analogue-control thread and owns its message queue. A trigger posts the semaphore, the
 * thread wakes, drains the queue into the decoder, runs the fader follow-up steps and then calls
 * the operation summary. Startup must come before the trigger, and sending needs a queue id.
 * Atomics hold the id, the startup flag and the test sink, because callers on other threads may
 * use them.
 */
#include "pnlmain_v/vmain_thread.h"

#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <cerrno>

#include "common/msgq.h"
#include "common/ringlog.h"
#include "duv_apl/duv_apl.h"
#include "pmp_if/ky_config.h"
#include "pnlmain_v/vmain_dispatch.h"
#include "pnlmain_v/vmain_dsk.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlmain_v/vmain_trans.h"
#include "system/sthread.h"

namespace {

constexpr int kPriority = 60;

sem_t sem_v_main;
// Guards the semaphore: a second startup must not initialise it again under a waiting thread, and
// a trigger before startup is refused.
std::atomic<int> sem_v_main_initFlag{0};
std::atomic<int> pnlmain_v_msgq_id{-1};
std::atomic<VmainSendSink> g_sink{nullptr};

void vmain_dispatcher(void*) {
  Vmain_Dispatch();
  SystemLog_Put("src/pnlmain_v/vmain_thread", 27, 0, 0, 0);
}
Sthread thread_vmain("Panel Main V", nullptr, vmain_dispatcher, nullptr, nullptr, false);

// Drains the queue: a failed or empty receive ends the drain of this field.
void drain() {
  // The id is read once per drain. If the queue is removed meanwhile, the next receive fails and
  // ends the loop.
  const int id = pnlmain_v_msgq_id.load();
  if (id < 0) return;
  StdMsg_QueueMessage msg;
  for (;;) {
    const int size = Msgq_Receive(id, &msg, kStdMsgBodySize, false);
    if (size <= 0) break;
    Vmain_DecodeMessage(reinterpret_cast<const uint8_t*>(&msg.body), size);
  }
}

}  // namespace

// ---- start, stop ------------------------------------------------------------------------------

int v_main_startup() {
  // The semaphore starts at 0, so the first pass waits for a trigger. The flag is set only after
  // sem_init, so v_main_trig cannot post an unready semaphore.
  if (sem_v_main_initFlag.load() != 1) {
    sem_init(&sem_v_main, 0, 0);
    sem_v_main_initFlag.store(1);
  }
  pnlmain_v_msgq_id.store(Msgq_Startup(MSGQ_PANEL_MAIN_V));
  return pnlmain_v_msgq_id.load() < 0 ? -1 : 0;
}

int v_main_trig() {
  if (sem_v_main_initFlag.load() != 1) return -1;
  sem_post(&sem_v_main);
  return 0;
}

int v_main_deletemsg() {
  // The id is swapped for -1 before the removal, so later sends fail with EINVAL and a second call
  // removes nothing and returns 0.
  const int id = pnlmain_v_msgq_id.exchange(-1);
  return id >= 0 ? Msgq_Remove(id) : 0;
}

void Vmain_ThreadRun() { thread_vmain.Create(kPriority); }
void Vmain_ThreadHalt() { thread_vmain.Halt(); }

int PnlmainVMsgq_GetId() { return pnlmain_v_msgq_id.load(); }

int PnlmainVMsgq_Send(const void* message, size_t size, int flags) {
  const int id = pnlmain_v_msgq_id.load();
  if (id < 0) {
    errno = EINVAL;
    return -1;
  }
  return msgsnd(id, message, size, flags);
}

// ---- the pass -----------------------------------------------------------------------------------

void Vmain_Dispatch() {
  // Each post allows one pass, so triggers that arrive during a long pass are worked off
  // afterwards.
  if (sem_wait(&sem_v_main) != 0) return;  // interrupted: the halt's signal
  Vmain_Pass();
}

void Vmain_Pass() {
  {
    // No rebuild of the block model under the conversion.  Not the
    // configuration lock: levers never wait behind a Panel Main pass.
    PmpModelGuard model;
    // Drained first, so the two steps below work on the lever state of this pass.
    drain();
    zvkcom_limit_auto_sp_fader_send();
    dsk_limit_auto_fader_send();
  }
  // Called after the guard's scope has closed, so the summary does not hold the block model.
  if (auto f = PnlmainV_Links().pnlOpCmd_sendVd) f();
}

// ---- urgent send ----------------------------------------------------------------------------------

int v_main_sendMess(int target, const uint8_t* packet, int length) {
  // The sink is loaded once, so clearing it from another thread cannot turn it null between test
  // and call. Only the low byte survives: a result of -1 is returned as 255.
  if (VmainSendSink sink = g_sink.load()) return sink(target, packet, length) & 0xFF;
  return duvApl_send(target, packet, length, 1, 0) & 0xFF;
}

void Vmain_SetSendSinkForTest(VmainSendSink sink) { g_sink.store(sink); }
