#include "keyframe/kf_bkgd.h"

#include <errno.h>
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "common/flog.h"
#include "common/ringlog.h"
#include "common/xsys.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_run.h"
#include "keyframe/kf_semb.h"
#include "keyframe/kf_store.h"
#include "macro/macro_buf.h"
#include "macro/macro_cmdgen.h"
#include "macro/macro_record.h"
#include "menu_if/pnlmacrocmd.h"
#include "system/sthread.h"

using namespace kfstore;

std::atomic<uint8_t> gototc[16], on_kf[16], insrt_flag[16], kf_delay_flag[16], inbetween_flag[16], flag_path_out[16];
std::atomic<uint8_t> driver_onplay{0};

namespace {
constexpr int kBkgdPriority = 20;

KfPassSteps g_steps;
KfBkgdLinks g_links;

int g_fgCounter = 0;
// The macro channel's position the background pass moved on, applied by the
// next foreground pass (NaN: none pending).
std::atomic<double> g_macroEditPos{std::numeric_limits<double>::quiet_NaN()};
// The last progress report's id, used again until a report is delivered.
bool g_progressDelivered = true;
int g_progressId = 0;

// Background thread state.
sem_t g_fieldSem;
std::atomic<bool> g_semMade{false};
std::atomic<int> g_ready{0};
std::atomic<bool> g_halting{false};
time_t time_prev = 0;
int time_10Sec = 0, time_30Sec = 0, time_hours = 0;

time_t real_now() { return time(nullptr); }
void real_pause(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }
time_t (*g_now)() = real_now;
void (*g_pause)(int) = real_pause;

semb_t* g_semBkgd = nullptr;
semb_t* g_semOutput = nullptr;
semb_t* g_semInput = nullptr;
semb_t* g_semPlay[16] = {};

void bk_init(void*) { Bkgd_InitializeLocal(); }
void bk_dispatch(void*) { Bkgd_Dispatch(); }
void bk_finalize(void*) { Bkgd_FinalizeLocal(); }
Sthread thread_bkgd("Bkgd", bk_init, bk_dispatch, bk_finalize, nullptr, false);

bool ch_ok(int ch) { return ch >= 0 && ch < kChannels; }
bool get(const std::atomic<uint8_t>* f, int ch) { return ch_ok(ch) && f[ch].load(std::memory_order_acquire) == 1; }
void put(std::atomic<uint8_t>* f, int ch, uint8_t v) {
  if (ch_ok(ch)) f[ch].store(v, std::memory_order_release);
}

template <typename F, typename... A>
void call(F* fn, A... a) {
  if (fn) fn(a...);
}

// The health requests of the device control units, 10 ms apart.
void ask_all(int (*ask)(int, int), const int* values, int n) {
  for (int unit = 1; unit <= 4; ++unit) {
    for (int i = 0; i < n; ++i) {
      call(ask, unit, values[i]);
      g_pause(10);
    }
  }
}

void housekeeping() {
  const time_t now = g_now();
  if (now == time_prev) return;
  if (++time_10Sec >= 10) {
    time_10Sec = 0;
    if (++time_30Sec >= 3) {
      time_30Sec = 0;
      for (int unit = 1; unit <= 4; ++unit) {
        for (int sensor = 0; sensor < 3; ++sensor) {
          call(g_links.askFanSpeedStat, unit, sensor);
          g_pause(10);
        }
        call(g_links.askBoardTempStat, unit, 0);
        g_pause(10);
      }
      if (++time_hours >= 120) {
        time_hours = 0;
        const int counters[5] = {4, 2, 3, 0, 1};
        ask_all(g_links.askDcuAddHour, counters, 5);
      }
    }
  }
  time_prev = now;
}

bool tally_back_on(int id) { return g_links.DEV_is_devTallyBack && g_links.DEV_is_devTallyBack(id); }

// The menu's tallies of a work buffer just brought in, when its tally-back is on.
void work_buf_tally_back(int ch) {
  if (ch < kDevChannels) {
    if (tally_back_on(ch)) call(g_links.DEV_vtrWorkBufTallyBackAllElement, ch);
  } else if (ch == 12) {
    if (tally_back_on(16))
      for (int point = 1; point <= 24; ++point) call(g_links.DEV_pbusBufTallyRequest, 0, point);
  } else if (ch == 13) {
    if (tally_back_on(32))
      for (int output = 1; output <= 8; ++output) call(g_links.DEV_gpiBufTallyRequest, output);
  } else if (ch == 14) {
    if (tally_back_on(17)) {
      call(g_links.TLMacro_workBufTallyRequest);
      call(g_links.TLMacro_wkBufExtendedTallyRequest);
    }
  }
}

// The macro channel's keyframe is an event: while a macro is edited, its
// main track does not run and no register is being recalled, the event
// becomes the macro engine's current event (the cell write buffer's read
// slot, which the menu shows as event 0) and runs once.  It is copied
// under the store lock into a buffer of its own and handed over by
// kflInbetweenMacroEventRun once the lock is let go: the macro engine's
// command generation takes its own lock and reaches the timeline's
// devices, which take the store lock, so it never runs under the store
// lock.  The read slot is not run from: the panel thread records into it
// while the ring is idle, so the event goes into it through the recording's
// hand-over (MacroRecord_PutCurrentEvent).
uint8_t g_macroEvent[kMacroBufCells * kMacroCellBytes];  // under the store lock
bool g_macroEventPending = false;                        // under the store lock
void macro_inbetween(int head) {
  const bool editing = g_links.Macro_IsEditMode && g_links.Macro_IsEditMode() != 0;
  const bool running = g_links.macroFcbGetStatus && g_links.macroFcbGetStatus() == 0;  // 0: running
  if (!editing || running || kfRegRecallCheck(15)) return;
  if (head < 0 || head >= kMacroDtbs) return;
  MacroCopyEventFromDtbToWork(Getp_dtbMacroMain(0, 0), kMacroDtbs, head, g_macroEvent);
  g_macroEventPending = true;
}
}  // namespace

void kflInbetweenMacroEventRun() {
  {
    KfStoreLock lock(KfStore_Mutex());
    if (!std::exchange(g_macroEventPending, false)) return;
  }
  // Filled on this thread only ("Timeline": the foreground pass), so it
  // stays as it is while it runs.
  MacroRecord_PutCurrentEvent(g_macroEvent, kMacroBufCells, 0);
  MacroCmdGen(g_macroEvent, kMacroBufCells, 0);
  Or_PnlMacroCmd_Crnt_WK_Modify_Status(1);
  PnlMacroCmd_SetFlag(15);  // reply 0x800F
}

namespace {

int sem_create(semb_t** s, unsigned value, const char* who, const char* what) {
  if (*s) return 0;
  if (semb_init(s, 0, value) == 0) return 0;
  syslogprintf(6, who, "%s", what);
  return -1;
}
}  // namespace

// ---- step flags -------------------------------------------------------------------------------
void kfcCrntStatInit(int ch) {
  put(gototc, ch, 0);
  put(on_kf, ch, 0);
  put(insrt_flag, ch, 0);
  put(kf_delay_flag, ch, 0);
  driver_onplay.store(0);
}
bool kfcGotoTcGet(int ch) { return get(gototc, ch); }
void kfcGotoTcOn(int ch) { put(gototc, ch, 1); }
void kfcGotoTcOff(int ch) { put(gototc, ch, 0); }
bool kfOnKfGet(int ch) { return get(on_kf, ch); }
void kfOnKfOn(int ch) { put(on_kf, ch, 1); }
void kfOnKfOff(int ch) { put(on_kf, ch, 0); }
bool kfcInsertGet(int ch) { return get(insrt_flag, ch); }
void kfcInsertOn(int ch) { put(insrt_flag, ch, 1); }
void kfcInsertOff(int ch) { put(insrt_flag, ch, 0); }
bool kfcDelayGet(int ch) { return get(kf_delay_flag, ch); }
void kfcDelayOn(int ch) { put(kf_delay_flag, ch, 1); }
void kfcDelayOff(int ch) { put(kf_delay_flag, ch, 0); }
bool kfDriverOnplayGet() { return driver_onplay.load() == 1; }
void kfDriverOnplayOn() { driver_onplay.store(1); }
void kfDriverOnplayOff() { driver_onplay.store(0); }
void kfcInbetweenFlagInit(int ch) { put(inbetween_flag, ch, 0); }
void kfcInbetweenFlagClear(int ch) { put(inbetween_flag, ch, 0); }
bool kfcInbetweenFlagCheck(int ch) { return get(inbetween_flag, ch); }

static void kfForeGroundSteps();

// ---- foreground -------------------------------------------------------------------------------
void kfInitVd() {
  KfStoreLock lock(KfStore_Mutex());
  kfRunFieldTick();
  for (KF_INFO& k : Kfinfo) {
    k.hasMoved = k.runState.load(std::memory_order_acquire);
    k.motionStatus = k.runMode;
  }
}

void kfForeGround() {
  if (g_fgCounter > 10) {
    kfcSemInputGive();
    g_fgCounter = 0;
  } else {
    ++g_fgCounter;
  }
  {
    KfStoreLock lock(KfStore_Mutex());
    kfForeGroundSteps();
  }
  kflInbetweenMacroEventRun();
}

static void kfForeGroundSteps() {
  kfpApplyEditMacroPos();
  for (int ch = 0; ch < kChannels; ++ch) call(g_steps.kfcRegMain, ch);
  for (int ch = 0; ch < kChannels; ++ch) call(g_steps.kfcEditMain, ch);
  for (int ch = 0; ch < kChannels; ++ch) call(g_steps.kfcStatMain, ch);
  for (int ch = 0; ch < kChannels; ++ch) {
    KF_INFO& k = Kfinfo[ch];
    if (k.runState.load(std::memory_order_acquire) == 1) {
      if (k.ctrlTbl >= kKfCtrlTables) {
        flog2("kfg", "kfForeGround:Error 1\r\n");
        syslogprintf(6, "kfForeGround", "kfForeGround:Error 1\r");
      } else {
        call(g_steps.kfcRunMain, ch, static_cast<int>(k.ctrlTbl));
      }
    } else {
      k.writing.store(0);
      call(g_steps.kfcRunSub, ch);
    }
  }
}

// ---- background -------------------------------------------------------------------------------
void Bkgd_ThreadRun() {
  g_halting.store(false);
  thread_bkgd.Create(kBkgdPriority);
}
void Bkgd_ThreadHalt() {
  g_halting.store(true);
  thread_bkgd.Halt();
}

void pnlBkgd_trig() {
  if (g_ready.load(std::memory_order_acquire) == 1) sem_post(&g_fieldSem);
}

void Bkgd_InitializeLocal() {
  time_prev = g_now();
  if (!g_semMade.exchange(true)) sem_init(&g_fieldSem, 0, 0);
  g_ready.store(1, std::memory_order_release);
}

void Bkgd_Dispatch() {
  if (sem_wait(&g_fieldSem) != 0) return;  // a halt or a signal: the thread looks at its stop flag
  pnlBkgd_Pass();
  SystemLog_Put("../../src/keyframe/pnlbkgd", 28, 0, 0, 0);
}

void pnlBkgd_Pass() {
  // Nothing of the background overlaps a run of the macro channel; the
  // wait sleeps a millisecond at a time and gives way to a halt.
  while (Kfinfo[15].runState.load(std::memory_order_acquire) == 1 && !g_halting.load()) g_pause(1);
  if (g_halting.load()) return;
  kfBackGround();
  kflIoSendProgress();
  call(g_links.MacroRAPUnsetKfBkgdBusy);
  MacroCWBCheckInsertRequestAndProcess();
  call(g_links.MacroKfIfPasteAdjustProcess);
  call(g_links.MacroKfPasteCheckBkgd);
  housekeeping();
  for (int id = 0; id < 3; ++id) call(g_steps.kfAttrCommit, id);
  call(g_steps.kfAttrSwap);
}

void Bkgd_FinalizeLocal() {
  g_ready.store(0, std::memory_order_release);
  call(g_steps.kfAttrFree);
}

// Each store step holds the store lock by itself; the macro engine's
// steps in between take their own locks (and the store's, inside, for
// what they read of it).
void kfBackGround() {
  {
    KfStoreLock lock(KfStore_Mutex());
    kfcEditBkGdQue();
  }
  call(g_links.MacroRAPSetKfBkgdBusy);
  call(g_links.MacroRAPBkgd);
  {
    KfStoreLock lock(KfStore_Mutex());
    kfpPreProcEditMacro();
  }
  for (int ch = kChannels - 1; ch >= 0; --ch) {
    KfStoreLock lock(KfStore_Mutex());
    call(g_steps.kfcEditBkGd, ch);
  }
  {
    KfStoreLock lock(KfStore_Mutex());
    call(g_steps.kfcRegBkGdQue);
  }
  for (int ch = 0; ch < kChannels; ++ch) {
    KfStoreLock lock(KfStore_Mutex());
    call(g_steps.kfcRegBkGd, ch);
  }
  {
    KfStoreLock lock(KfStore_Mutex());
    kfcIoSendErrorTxbufBkgd();
  }
}

void kfpPreProcEditMacro() {
  KF_INFO& k = Kfinfo[15];
  const KF_EFCB* e = k.curEfcb;
  if (!e) return;
  // The timeline pass rewrites the position every field; only a position
  // still at 4 is moved on, by the next foreground pass.
  uint8_t at_end = 4;
  if (k.editPos.compare_exchange_strong(at_end, 2)) {
    double pos = e->delay;
    int n = e->track[0].head;
    for (int i = 0; i < kMaxKf && i < e->count && n >= 0 && n < kNodes; ++i) {
      const KF_DTBLST* node = kfStore_Node(n);
      if (const KF_SUBDTB_DUR* d = kfStore_SubDur(node->dtb)) pos += d->dur;
      n = node->next;
    }
    g_macroEditPos.store(pos, std::memory_order_release);
  }
  // A queued paste before or after the edit point takes the macro engine's
  // paste check to the background with it (the stage hands the command over
  // first, so it is read before the command).
  if (k.cmdStage.load(std::memory_order_acquire) == 1 && (k.editCmd == 6 || k.editCmd == 7) && k.editMode == 1 &&
      g_links.MacroKfIsPasteCheckRequested && g_links.MacroKfIsPasteCheckRequested() != 0)
    call(g_links.MacroKfPasteCheckRequestBkgd);
}

void kfpApplyEditMacroPos() {
  const double pos = g_macroEditPos.exchange(std::numeric_limits<double>::quiet_NaN(), std::memory_order_acquire);
  if (!std::isnan(pos)) Kfinfo[15].curPos[0] = pos;
}

void kflIoSendProgress() {
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!(kflIoDeleteRequests() >> ch & 1)) continue;
    if (g_progressDelivered) g_progressId = g_links.fileProgressGetFreeId ? g_links.fileProgressGetFreeId() : 0;
    g_progressDelivered = g_links.fileProgressSend && g_links.fileProgressSend(g_progressId, 0, 0);
    if (!g_progressDelivered) return;  // the bit stays for the next pass
    kflIoDeleteRequestClear(ch);
  }
}

// ---- in-between -------------------------------------------------------------------------------
void kfcInbetweenRun(int ch, int table) {
  if (!ch_ok(ch) || table < 0 || table >= kKfCtrlTables) return;
  KF_INFO& k = Kfinfo[ch];
  const bool track0 = (kfCtrlTbl[table].run.track[ch] & 1) != 0;
  bool bring = false;
  if (k.inbetweenRefresh == 1 || get(inbetween_flag, ch)) {
    k.inbetweenRefresh = 0;
    put(inbetween_flag, ch, 0);
    bring = track0;
  } else {
    bring = track0 && k.kfChanged;
  }
  if (!bring) return;
  put(flag_path_out, ch, 1);
  if (k.kfChanged) call(g_steps.kfcRunStopByForceOn, ch);
  kflInbetweenDataInMain(ch);
}

void kflInbetweenDataInMain(int ch) {
  if (!ch_ok(ch)) return;
  const KF_DTBLST* node = kfStore_Node(Kfinfo[ch].nbr[1][1]);
  if (!node) return;
  if (ch == 15) {
    macro_inbetween(node->dtb);
    return;
  }
  const uint8_t* src = kfStore_DtbBytes(ch, node->dtb, g_ch_to_kind[ch]);
  if (!src) return;
  memcpy(kfl_getDtbAdr(ch, kDtbs), src, static_cast<size_t>(kfl_getDTBSize(ch)));
  work_buf_tally_back(ch);
}
void kflInbetweenMain() {}
void kflInbetweenSetBuffer() {}
void kflInbetweenPathOut() {}
void kflInbetweenSetSubTlNum() {}

// ---- semaphores -------------------------------------------------------------------------------
void kfcSemCreateAll() {
  kfcSemBkGdInit();
  kfcSemOutputInit();
  kfcSemPlayInit();
  kfcSemInputInit();
}
// The run engine's channel semaphores start empty; the engine itself
// never waits on them.
int kfcSemPlayInit() {
  int r = 0;
  for (semb_t*& s : g_semPlay) r |= sem_create(&s, 0, "kfcSemPlayInit", "syncPlaySem create error.");
  return r;
}
void kfcSemPlayDestroy(int ch) {
  if (ch >= 0 && ch < kChannels) semb_destroy(&g_semPlay[ch]);
}
int kfcSemPlayTake(int ch) { return ch >= 0 && ch < kChannels && g_semPlay[ch] ? semb_wait(g_semPlay[ch]) : -1; }
// A post to a semaphore that holds one already changes nothing (limit 1).
int kfcSemPlayGive(int ch) {
  if (ch < 0 || ch >= kChannels || !g_semPlay[ch]) return -1;
  int v = 0;
  if (semb_getvalue(g_semPlay[ch], &v) == 0 && v >= 1) return 0;
  return semb_post(g_semPlay[ch]);
}
int kfcSemPlayValue(int ch) {
  int v = -1;
  return ch >= 0 && ch < kChannels && g_semPlay[ch] && semb_getvalue(g_semPlay[ch], &v) == 0 ? v : -1;
}
int kfcSemBkGdInit() { return sem_create(&g_semBkgd, 1, "kfcSemBkGdInit", "syncBkgdSem create error."); }
void kfcSemBkGdDestroy() { semb_destroy(&g_semBkgd); }
int kfcSemBkGdTake() { return semb_wait(g_semBkgd); }
int kfcSemBkGdGive() { return semb_post(g_semBkgd); }
int kfcSemBkGdValue() {
  int v = -1;
  return semb_getvalue(g_semBkgd, &v) == 0 ? v : -1;
}
int kfcSemInputInit() { return sem_create(&g_semInput, 0, "kfcSemInputInit", "syncInSem create error."); }
int kfcSemOutputInit() { return sem_create(&g_semOutput, 1, "kfcSemOutputInit", "syncOutSem create error."); }
void kfcSemInputDestroy() { semb_destroy(&g_semInput); }
void kfcSemOutputDestroy() { semb_destroy(&g_semOutput); }
int kfSemInputTake() { return semb_wait(g_semInput); }
int kfcSemInputGive() { return semb_post(g_semInput); }
int kfSemOutputTake() { return semb_wait(g_semOutput); }
int kfSemOutputGive() { return semb_post(g_semOutput); }
int kfcSemInputValue() {
  int v = -1;
  return semb_getvalue(g_semInput, &v) == 0 ? v : -1;
}

KfPassSteps& KfPass_Steps() { return g_steps; }
KfBkgdLinks& KfBkgd_Links() { return g_links; }

void KfBkgd_SetClockForTest(time_t (*now)(), void (*pause)(int ms)) {
  g_now = now ? now : real_now;
  g_pause = pause ? pause : real_pause;
}
int KfBkgd_PendingForTest() {
  int v = -1;
  if (g_semMade.load()) sem_getvalue(&g_fieldSem, &v);
  return v;
}
bool KfBkgd_Ready() { return g_ready.load() == 1; }

void KfBkgd_ResetForTest() {
  g_steps = KfPassSteps{};
  g_links = KfBkgdLinks{};
  g_fgCounter = 0;
  g_macroEditPos.store(std::numeric_limits<double>::quiet_NaN());
  g_progressDelivered = true;
  g_progressId = 0;
  time_prev = 0;
  time_10Sec = time_30Sec = time_hours = 0;
  g_halting.store(false);
  g_ready.store(0);
  KfBkgd_SetClockForTest(nullptr, nullptr);
  for (int ch = 0; ch < kChannels; ++ch) {
    kfcCrntStatInit(ch);
    put(inbetween_flag, ch, 0);
    put(flag_path_out, ch, 0);
  }
}
