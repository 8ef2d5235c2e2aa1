#include "cmd_ctrl/cmd_ctrl.h"

#include <errno.h>
#include <semaphore.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/cmd_dcu.h"
#include "cmd_ctrl/cmd_recv.h"
#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "cmd_ctrl/zvkxcmd_ss_slots.h"
#include "common/flog.h"
#include "common/msgq.h"
#include "duv_apl/duv_apl.h"
#include "duv_apl/duv_apl_slots.h"
#include "duv_apl/special_init.h"
#include "duv_cmd/cmdlog.h"
#include "duv_cmd/zvkbuf.h"
#include "duv_cmd/zvkcmd.h"
#include "system/sthread.h"

uint8_t swap_status = 0xFF;

ZvkXSsSlots& ZvkXSsSlots_Get() {
  static ZvkXSsSlots slots;
  return slots;
}

namespace {

constexpr int kBudgetRov3 = 20, kBudgetRov3Simul = 5, kBudgetVur2 = 5, kBudgetDme = 10;
constexpr int kSimulDual = 2;
constexpr uint8_t kNoSwap = 0xFF;

sem_t sem_cmdctrl;
std::atomic<int> sem_cmdctrl_initFlag{0};
int cmd_ctrl_msgq_id = -1;
int cmd_ctrl_msgq_id_menu = -1;

Sthread thread_cmd("Cmd Handler", CmdCtrl_InitializeLocal, CmdCtrl_Dispatch, CmdCtrl_FinalizeLocal, nullptr, false);

// Dropped queue messages: the first ten are said one by one, then one
// line per thousand.
uint32_t g_dropped;
void drop(const char* queue, const CmdCtrlMsg& m, int received, const char* why) {
  ++g_dropped;
  if (g_dropped <= 10 || g_dropped % 1000 == 0)
    flog2("cmd", WARN_PFX "%s: message dropped (%s): category %d, sub-category %d, length %d of %d received"
          " [%u so far]\n",
          queue, why, m.category, m.sub_category, m.length, received, g_dropped);
}

// Posts the queue refused (full, as a rule): the first of each run is
// said with the first bytes of its packet (so that a lost command can be
// named), and the run's length once the queue takes posts again.
std::atomic<uint32_t> g_refused_run{0};
void refused(const CmdCtrlMsg& m, int error) {
  if (g_refused_run.fetch_add(1) != 0) return;
  const int shown = m.length < 0 ? 0 : m.length < 4 ? m.length : 4;
  char head[16] = "";
  for (int i = 0; i < shown; ++i) snprintf(head + 3 * i, sizeof head - 3 * i, "%02X ", m.data[i]);
  // A log line holds some 50 characters after the warning mark.
  flog2("cmd", WARN_PFX "cmdq %s, lost %sto %d (%d B)\n", error == EAGAIN ? "full" : strerror(error), head, m.target,
        m.length);
}
void accepted() {
  if (g_refused_run.load(std::memory_order_relaxed) == 0) return;
  if (const uint32_t n = g_refused_run.exchange(0)) flog2("cmd", "cmdq takes posts again, %u lost\n", n);
}

// The payload length fits the message received and the data field.
bool length_ok(const CmdCtrlMsg& m, int received) {
  return m.length >= 0 && m.length <= kCmdCtrlDataMax && m.length <= received - kCmdCtrlHeaderBytes;
}

void drain_command_queue() {
  CmdCtrlMsg m;
  for (;;) {
    const int n = Msgq_Receive(cmd_ctrl_msgq_id, &m, kStdMsgBodySize, false);
    if (n < 0) return;
    if (n < kCmdCtrlHeaderBytes) {
      m.category = m.sub_category = m.length = 0;
      drop("cmd queue", m, n, "short");
      continue;
    }
    switch (m.category) {
      case STDMSG_CAT_DUV:
      case STDMSG_CAT_DUV2:
        if (m.sub_category != 0) {
          drop("cmd queue", m, n, "sub-category");
        } else if (!length_ok(m, n)) {
          drop("cmd queue", m, n, "length");
        } else if (m.category == STDMSG_CAT_DUV) {
          duvApl_send(m.target, m.data, m.length, 2, 0);
        } else if (auto f = CmdCtrlSlots_Get().Dcu_SndDuvMsg) {
          f(&m.sub_category);
        }
        break;
      case STDMSG_CAT_VPPSWAP:
        if (n > kCmdCtrlHeaderBytes && m.length >= 1)
          swap_status = m.data[0];
        else
          drop("cmd queue", m, n, "no status");
        break;
      default:
        drop("cmd queue", m, n, "category");
        break;
    }
  }
}

void drain_menu_queue() {
  CmdCtrlMsg m;
  for (;;) {
    const int n = Msgq_Receive(cmd_ctrl_msgq_id_menu, &m, kStdMsgBodySize, false);
    if (n <= 0) return;
    if (n < kCmdCtrlHeaderBytes || (m.category != STDMSG_CAT_DUV && m.category != STDMSG_CAT_DUV2)) {
      // A foreign message ends this pass's drain; the ones behind it wait.
      if (n < kCmdCtrlHeaderBytes) m.category = m.sub_category = m.length = 0;
      drop("menu cmd queue", m, n, "category");
      return;
    }
    if (!length_ok(m, n)) {
      drop("menu cmd queue", m, n, "length");
      continue;
    }
    m.sub_category = 0;
    CmdCtrlLog_Recv_FromMenu_Put(m.data, m.length);
    duvApl_send(m.target, m.data, m.length, 2, 1);
  }
}

int simul_mode() {
  auto f = DuvAplSlots_Get().pnlStup_getSimulMode;
  return f ? f() : 0;
}

// The ROV3 then the VUR2 request walk of a switcher unit.
void unit_requests(int unit, uint8_t* buffer, int rov3_budget) {
  int budget = rov3_budget;
  zvkCmd_encode(unit, buffer, 3, ZvkXcTbl, 0, &budget, ZvkXFlag_RUnit(unit), ZvkXBuf_RUnit(unit));
  budget = kBudgetVur2;
  zvkCmd_encode(unit, buffer, 2, ZvkcTbl, 0, &budget, ZvkFlag_RUnit(unit), ZvkBuf_RUnit(unit));
}

}  // namespace

// ---- module start and end -----------------------------------------------------------
void CmdCtrl_Initialize() {
  if (!sem_cmdctrl_initFlag.load()) {
    sem_init(&sem_cmdctrl, 0, 0);
    sem_cmdctrl_initFlag.store(1);
  }
  // Creation and limit failures are logged by the queue helper.
  cmd_ctrl_msgq_id = Msgq_Startup(MSGQ_CMD_HANDLER);
  cmd_ctrl_msgq_id_menu = Msgq_Startup(MSGQ_CMD_MENU);
  zvkCmd_initTable(ZvkcTbl);
  qdeCmd_initTable(QdecTbl);
  zvkCmd_initTable(ZvkXcTbl);
  zvkXCmd_RegisterWidePaths();
}

void CmdCtrl_Finalize() {
  Msgq_Remove(cmd_ctrl_msgq_id);
  Msgq_Remove(cmd_ctrl_msgq_id_menu);
  cmd_ctrl_msgq_id = cmd_ctrl_msgq_id_menu = -1;
  zvkCmd_FreeTable(ZvkcTbl);
  zvkCmd_FreeTable(ZvkXcTbl);
  qdeCmd_FreeTable(QdecTbl);
  peerAllClearBuf();
}

void CmdHandler_ThreadRun() { thread_cmd.Create(kCmdCtrlPriority); }
void CmdHandler_ThreadHalt() { thread_cmd.Halt(); }

void CmdCtrl_InitializeLocal(void*) {
  zvkXCmd_initBuf();
  if (auto f = CmdCtrlSlots_Get().MenuIf_SetMsgQueueIdForProc) f(cmd_ctrl_msgq_id_menu);
  CmdCtrl_PacketFilterSetup();
}

void CmdCtrl_FinalizeLocal(void*) {
  CmdCtrl_Dcu_Init();
  CmdCtrl_PacketFilterFree();
}

int CmdCtrl_Trig() {
  if (!sem_cmdctrl_initFlag.load()) return -1;
  sem_post(&sem_cmdctrl);
  return 0;
}

// ---- the pass --------------------------------------------------------------------------
void CmdCtrl_Dispatch(void*) {
  if (sem_wait(&sem_cmdctrl) != 0) return;  // interrupted: the thread is halting
  CmdCtrl_Pass();
}

void CmdCtrl_Pass() {
  for (int slot = 1; slot < kDuvHostSlots; ++slot) duvApl_connectHost(slot);
  CmdCtrl_RetryDuv();
  drain_command_queue();
  drain_menu_queue();
  CmdCtrl_DispatchTally();
  if (swap_status != kNoSwap) {
    if (auto f = CmdCtrlSlots_Get().Gpi_PanelStatus) f(swap_status);
    swap_status = kNoSwap;
  }
}

void CmdCtrl_RetryDuv() {
  uint8_t buffer[1024] = {};
  if (duvApl_checkHostRaw(1)) {
    if (!specialInitReadExecZVK(1) && !specialInitWriteExecZVK(1)) unit_requests(1, buffer, kBudgetRov3);
  }
  if (duvApl_checkHostRaw(2)) {
    if (!specialInitWriteExecZVK(2))
      unit_requests(2, buffer, simul_mode() == kSimulDual ? kBudgetRov3Simul : kBudgetRov3);
  }
  for (int slot = 3; slot <= 6; ++slot) {
    if (!duvApl_checkHostRaw(slot)) continue;
    int budget = kBudgetDme;
    qdeCmd_encode(slot, buffer, 3, QdecTbl, &budget, QdeFlag_RSlot(slot));
  }
}

// ---- queue ---------------------------------------------------------------------------
int CmdCtrlMsgq_GetId() { return cmd_ctrl_msgq_id; }
int CmdCtrlMsgq_GetMenuId() { return cmd_ctrl_msgq_id_menu; }

int CmdCtrlMsgq_Send(const CmdCtrlMsg* message, size_t size, int flags) {
  if (!message) return -1;
  if (auto f = CmdCtrlSlots_Get().TallyLog_Send_Put) f(message);
  // Senders never wait, whatever flags they pass: a full queue loses the
  // message (an operator's store or recall among them), and says so.
  if (Msgq_Send(cmd_ctrl_msgq_id, message, size) == 0) {
    accepted();
    return 0;
  }
  if (cmd_ctrl_msgq_id >= 0) refused(*message, errno);
  return -1;
}
