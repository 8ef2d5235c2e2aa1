#include "tally/tally_thread.h"

#include <semaphore.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/msgq.h"
#include "common/ringlog.h"
#include "common/sysinfo.h"
#include "system/sthread.h"
#include "system/system_vd.h"
#include "tally/tally_ident.h"
#include "tally/tally_links.h"
#include "tally/tally_master.h"
#include "tally/tally_menu.h"
#include "tally/tally_compute.h"
#include "tally/tally_output.h"
#include "tally/tally_owners.h"
#include "tally/tally_setup.h"
#include "tally/tally_sio.h"
#include "tally/tally_decode.h"

TargetHjn TargetHjn_Xpt[8] = {{1, 0x30}, {1, 0x31}, {2, 0x30}, {2, 0x31}, {3, 0x30}, {3, 0x31}, {3, 0x30}, {3, 0x31}};
uint8_t SrcNameSendFlag[311];
uint16_t ttally_vd_count = 0;
uint8_t setup_init = 0;
uint8_t tally_init_flg = 0, tally_init_flg2 = 0;
uint16_t slow_dest_counter = 0;
uint8_t tallyOutAssign_running = 0, tallyOutAssign_done = 0;
uint16_t tallyOutAssign_timer = 0;

namespace {

constexpr int kTallyPriority = 35;
sem_t sem_tallyTask;
std::atomic<int> sem_tally_initFlag{0};
std::atomic<int> g_msgq{-1};
int g_master_wait_ms = 2000;
// The field count at the last pass ("Tally" thread only).
bool g_passed = false;
uint32_t g_last_field = 0;

void tally_initialize(void*) { Tally_InitializeLocal(); }
void tally_dispatcher(void*) {
  Tally_Dispatch();
  SystemLog_Put("src/tally/tally_thread", __LINE__, 0, 0, 0);
}
void tally_finalize(void*) {}

Sthread thread_tally("Tally", tally_initialize, tally_dispatcher, tally_finalize, nullptr, false);

// The tally setup timer: a pending setup is applied when it runs out.
void setup_timer() {
  if (tallysetup_flg != 1) return;
  setup_init = 0;
  if (tallysetup_timer > 0) --tallysetup_timer;
  if (tallysetup_timer == 0) {
    tallysetup_flg = 0;
    tallySetup_configure();
    setup_init = 1;
  }
}

}  // namespace

int tallyTask_startup() {
  initPioOutput();
  const uint8_t uid = static_cast<uint8_t>(System::GetUid());
  for (int i = 4; i < 8; ++i) TargetHjn_Xpt[i].unit = uid;
  if (sem_tally_initFlag.load() == 0) {
    sem_init(&sem_tallyTask, 0, 0);
    sem_tally_initFlag = 1;
  }
  g_msgq = Msgq_Startup(MSGQ_TALLY);
  std::memset(SrcNameSendFlag, 0, sizeof SrcNameSendFlag);
  return g_msgq < 0 ? -1 : 0;
}

int tallyTask_deletemsg() {
  Msgq_Remove(g_msgq.exchange(-1));
  return 0;
}

int tallyTask_trig() {
  if (sem_tally_initFlag.load() != 1) return -1;
  return sem_post(&sem_tallyTask);
}

int TallyMsgq_SendSTally(const void* message, size_t size, int flags) {
  const int id = g_msgq.load();
  if (!message || id < 0) return -1;
  return msgsnd(id, message, size, flags);
}
int TallyMsgq_GetId() { return g_msgq.load(); }

void Tally_ThreadRun() { thread_tally.Create(kTallyPriority); }
void Tally_ThreadHalt() { thread_tally.Halt(); }

void Tally_InitializeLocal() {
  tallyZvkID[0] = tallyZvkID[1] = 255;
  ttally_vd_count = 0;
  g_passed = false;
  tallyApl_init();
}

void tallyApl_init() {
  initXlnSetupTallyBack();
  initNextFlag_DcuPioCtrl();
  if (auto f = Tally_Links().rlnkTallyInit) f();
  // The masters are derived by the system setup start; a setup that
  // never derives them must not hold the starting thread: after a while
  // they are derived here.
  int waited = 0;
  auto gpi_master = [] { return std::atomic_ref<uint8_t>(GpiMaster).load(std::memory_order_relaxed); };
  while ((TallyMaster == 255 || gpi_master() == 255) && waited < g_master_wait_ms) {
    usleep(1000);
    ++waited;
  }
  if (TallyMaster == 255 || gpi_master() == 255)
    flog_err("tally", "tally masters not derived after %d ms: derived now\n", waited);
  setTally_GpiMaster();
  setup_check = 0;
  decode_init();
  proc_tally_init();
  setup_data_init();
  extBusLinkInit();
  sysTallyXptTableInit();
  customXptAssignInit();
  tallyInit_ClearActiveFlags();
  tallyInit_InitialReads();
  tallysetup_timer = 250;
  tallyOutAssign_StartTimer(250);
  setup_init = 0;
}

void tallyOutAssign_StartTimer(int fields) { tallyOutAssign_timer = static_cast<uint16_t>(fields); }

// Steps 6 and 7 of the checks: a fixed-output or AUX-name answer starts
// the output-assignment timer; its run-out is a recomputation trigger.
void tallyOutAssign_Step() {
  if (stally_fixed_flag.exchange(0, std::memory_order_acq_rel) != 0) {
    swA_setup_fixedinfo();
    tallyOutAssign_timer = 250;
    tallyOutAssign_running = 1;
  }
  if (stally_auxname_flag.exchange(0, std::memory_order_acq_rel) != 0) {
    sw_setup_auxnameinfo();
    swA_setup_fixedinfo();
    tallyOutAssign_running = 1;
    tallyOutAssign_done = 0;
    tallyOutAssign_timer = 249;
  } else if (tallyOutAssign_running) {
    if (tallyOutAssign_timer > 0) {
      --tallyOutAssign_timer;
      tallyOutAssign_done = 0;
    }
    if (tallyOutAssign_timer == 0) {
      tallyOutAssign_running = 0;
      tallyOutAssign_done = 1;
    }
  }
}

int tallyTriggers_Collect() {
  int fired = 0;
  auto take = [&](uint8_t& flag) {
    if (flag == 0) return;
    flag = 0;
    fired = 1;
  };
  for (auto& b : tallyproc_check_buff) {
    if (std::atomic_ref<uint8_t>(b).exchange(0, std::memory_order_acq_rel) != 0) fired = 1;
  }
  if (tallysetup_timer == 0) take(setup_check);
  if (auto f = Tally_Links().rlnk_TakeXptFlag; f && f() != 0) fired = 1;
  for (int d = 0; d < 4; ++d) {
    if (en_data_chg[d] == 0) continue;
    // DCU 3 and 4 changes are only cleared.
    if (init_enable_flg[d] == 2) {
      en_data_chg[d] = 0;
      if (d < 2) fired = 1;
    }
  }
  take(tallyOutAssign_done);
  return fired;
}

void tallyRecompute_Start() {
  tally_init_flg = 2;
  tally_init_flg2 = 1;
  slow_dest_counter = slow_set_counter;
  swcherA_dest_counter = swcherA_set_counter;
  swcherB_dest_counter = swcherB_set_counter;
  org_dat_init();
  tally_next();
}

namespace {
void call(void (*f)()) {
  if (f) f();
}

// The router name and menu steps, in their order.
void router_steps() {
  const TallyLinks& l = Tally_Links();
  void (*const steps[])() = {l.procTypeNameSendCheck,     l.sendPairAssignChang_toRlnk_id, l.sendTypeName_toRlnk,
                             l.sendLocalName_toRlnk,      l.sendLocalName_toRlnk_byReq,    l.sendRlnkName_toSwer,
                             l.rtrCtrlMenu_ChkXptSelFlag, l.rtrCtrlMenu_ChkSrcNameFlag,    l.rtrCtrlMenu_ChkDstNameFlag,
                             l.rtrCtrlMenu_ChkProtectFlag, l.rtrCtrlMenu_SendStatus};
  for (auto f : steps) call(f);
}

void write_out() {
  for (int i = 0; i < 4; ++i)
    if (setup_init == 1 && tallysetupWrite_flag != 0) tallySetup_WritetoMenu();
  RtrSetup_WritetoMenu();
  sendTallyBack_TallySetup_Gpi();
  XlnSetup_WriteToMenu();
  SerialTallySetup_WriteToMenu();
  call(Tally_Links().SerialPortSetup_WriteToMenu);
  revisePioAccessCtrl();
  checkPioAccessCtrl();
  checkSendData_DcuPioCtrl();
}

// Step 5 of the pass: the switchers' serial tally state is checked every
// 800 fields until both are complete.  The count is of fields, not of
// passes: a busy machine can skip the sub-tick that wakes this thread,
// and the fields it skipped still count, up to the check.
void reread_counter(int fields) {
  if (tallyZvkID[0].load(std::memory_order_relaxed) == 255 && tallyZvkID[1].load(std::memory_order_relaxed) == 255)
    return;
  if (ttally_vd_count < 800) ttally_vd_count = static_cast<uint16_t>(std::min(800, ttally_vd_count + std::max(fields, 0)));
  if (ttally_vd_count != 800) return;
  const int missing = stally_act_check();
  if (missing != 0) {
    if (missing & 1) init_readA_serial();
    if (missing & 2) init_readB_serial();
    ttally_vd_count = 1;
    return;
  }
  for (int sw = 0; sw < 2; ++sw) init_read_aux_name_req(tallyZvkID[sw].load(std::memory_order_relaxed));
  constructTallySetup_SerialTallySource();
  ttally_vd_count = 900;
}
}  // namespace

void tally_check() {
  tallyXpt_TakeRlnkClear();
  sw_pairNo_table_assign();
  xpt_chgreq_check();
  call(Tally_Links().rlnkTallyMessageSend);
  xpt_chgresult_check();
  xpt_swA_resultcheck();
  xpt_swB_resultcheck();
  customXptAssignChange();
  sysTallyMake();
  extBusLinkMessageSend();
  rtrXptControlMessageSend();
  customXptAssignMessageSend();
  swA_decode();
  swB_decode();
  tallyOutAssign_Step();
  setup_timer();
  dcuA_decode();
  dcuB_decode();
  if (tallyTriggers_Collect() != 0)
    tallyRecompute_Start();
  else
    tallysytemtally_proc_check();
  router_steps();
  write_out();
}

void Tally_Pass(int fields) {
  // The menu's tally setup messages "Panel Main" handed over, decoded and
  // answered here in their order, before the pass takes the image lock:
  // each takes it for its own item, as a load does, so that a write's
  // setup sections are opened before the lock and flushed after it.
  tallyStupCmd_TakePosted();
  {
    // A tally setup load on another thread waits for the end of the pass.
    std::lock_guard<PiRecursiveMutex> img(tallySetup_ImageLock());
    dcu_ActiveCheck();
    tally_ZvkKind_check();
    stally_active_take();
    tally_check();
    reread_counter(fields);
    dcuOptionInfoCheck();
    tallySio_DrainQueue();
    tallySio_SourceNames();
    tallySio_XptReturn();
  }
  // An applied setup goes into the master after the lock: its flushes
  // never hold up the menu's items or a load.
  tallySetup_WriteDue();
}

int tally_FieldsSince(uint32_t now) {
  const uint32_t since = g_passed ? now - g_last_field : 1u;
  g_passed = true;
  g_last_field = now;
  return since > 0xFFFFu ? 0xFFFF : static_cast<int>(since);
}

void Tally_Dispatch() {
  if (sem_wait(&sem_tallyTask) != 0) return;  // interrupted: the thread is halting
  Tally_Pass(tally_FieldsSince(VdCounter.load(std::memory_order_relaxed)));
}

void tallyApl_SetMasterWaitForTest(int ms) { g_master_wait_ms = ms; }
