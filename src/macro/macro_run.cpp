// Macro recall, take and register state.
#include "macro/macro_run.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/syshooks.h"
#include "lgblock/lgblock.h"
#include "macro/macro_buf.h"
#include "macro/macro_cmdgen.h"
#include "macro/macro_edit.h"
#include "macro/macro_event.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_log.h"
#include "macro/macro_mme.h"
#include "macro/macro_record.h"
#include "macro/macro_text.h"
#include "macro/macro_track.h"
#include "menu_if/pnlmacrocmd.h"
#include "pmp_if/ky_config.h"
#include "node/node.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlstatus/pnlstatus_slots.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "setup/setup_links.h"
#include "slots/pnlcmd_slots.h"
#include "setup/setup_access.h"
#include "setup/setup_macro.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_model.h"
#include "snapshot/ss_region.h"

namespace {
MacroRunLinks g_links;

// Recalls come from "Panel Main", "Panel Main V" (fader attachments) and
// the menu path, takes also from GPI on "Timeline": one lock orders them.
// It is never taken by a track callback, so "Timeline" waits on it only
// for the length of another thread's build.
std::recursive_mutex g_run_lock;

// The registers below are atomics because the getters and setters touch them without g_run_lock;
// the lock covers the longer decisions that start and stop a macro. Register number 0 stands for
// none.
std::atomic<int> Macro_CurRegNo{0};
std::atomic<int> attach_register{0};
// Keeps its number after the macro has finished, so it tells what runs only together with
// macroFcbGetStatus() == 0.
std::atomic<int> Macro_RunRegister{0};
std::atomic<int> Macro_RegionSt_Mode{1};
std::atomic<int> Macro_RegionSt_DataPtr{-1};
// Mode 1 leaves a recalled macro waiting for a take and has its events copied to the track
// unmerged; the other modes start it at once.
std::atomic<int> MacroRunModeStatus{0};
std::atomic<int> MacroNuEventRecallMode{0};
// Set while the current event lies beyond the count, so that the condition is handled once per
// occurrence and not on every poll.
std::atomic<bool> g_count_over{false};

constexpr int kMacroRegion = 55;
constexpr int kTenkeyBlock = 27;
constexpr int kFlexBlocks[12] = {101, 104, 107, 110, 113, 116, 126, 129, 132, 135, 138, 141};
// The row is the bit number of the reply flag: 1 << 24 is 0x1000000, and row 4 below gives 0x10.
constexpr int kRowAttachNotice = 24;  // reply 0x1000000
constexpr int kRowEditMode = 4;       // reply 0x10

// Guards every table indexed by register. It refuses 0, which the attach and current registers may
// hold, so those must be checked before use.
bool valid_reg(int n) { return n >= 1 && n <= 250; }

REGION_SELECT macro_selection() {
  REGION_SELECT s{};
  SS_RgnGrp_addRgn(&s, kMacroRegion);
  return s;
}

// Keeps the current and the attach register in step and has the menu told. A refused recall calls
// it with the running register to put both back.
void make_current(int n) {
  Macro_CurRegNo = n;
  Macro_SetAttachRegister_WithNoticeMenu(n);
}

void stop_and_end() {
  macro_stop();
  macro_fcb_end();
}

// A block of a module the panel does not have has no tree: not editing.
// The caller holds the block model lock (see model_answer).
bool node_active(int block, const char* path) {
  // The status pointer is tested before LgBlock_Info is indexed and the path searched, so a block
  // without a tree answers false.
  const NODE_STATUS* st = lgBlock_getNodeStatus(block);
  return st && LgBlock_Info[block].nodeList && node_querryActiveByAbsPath(st, block, path) == 1;
}

// An answer read from the node statuses, as last read whole.  The trees
// and status arrays are read under the block model lock, as a
// configuration rebuild on the module link frees and replaces them; the
// lock is only tried, since "Timeline" and "Bkgd" ask under the keyframe
// store's lock while "Panel Main V" records macros (which take that lock
// inside the recording lock) under the block model lock: while another
// thread holds it, the answer the last read gave.
template <typename Read>
int model_answer(std::atomic<int>& last, Read read) {
  // `last` belongs to one question about one block; sharing it between questions would return
  // another question's answer under contention. Before the first successful read it gives its
  // initial value. Relaxed order is enough, as no other data is published through it.
  if (!PmpModel_TryLock()) return last.load(std::memory_order_relaxed);
  const int v = read();
  PmpModel_Unlock();
  last.store(v, std::memory_order_relaxed);
  return v;
}
}  // namespace

MacroRunLinks& MacroRun_Links() { return g_links; }

// ---- register state ------------------------------------------------------------------------------

void Macro_Region_setCurRegNo(int n) { Macro_CurRegNo = n; }
int Macro_Region_GetCurRegNum() { return Macro_CurRegNo; }
void Macro_Register_setRunRegister(int n) { Macro_RunRegister = n; }
int Macro_Register_getRunRegister() { return Macro_RunRegister; }
void Macro_Region_setAttachMode(int mode) { Macro_RegionSt_Mode = mode; }
int Macro_Region_getAttachMode() { return Macro_RegionSt_Mode; }
void Macro_Region_setAttachDataPtr(int head) { Macro_RegionSt_DataPtr = head; }
int Macro_Region_getAttachDataPtr() { return Macro_RegionSt_DataPtr; }
int Macro_GetAttachRegister() { return attach_register; }

// 0 is accepted and clears the attachment; a number outside 0..250 leaves the old value in place.
int Macro_SetAttachRegister(int n) {
  if (n < 0 || n > 250) return 0;
  attach_register = n;
  return 1;
}

void Macro_SetAttachRegister_WithNoticeMenu(int n) {
  if (Macro_SetAttachRegister(n)) PnlMacroCmd_SetFlag(kRowAttachNotice);
}

// The pointer stays valid for the calling thread, but its next call here overwrites the text. Copy
// the label before asking for another one.
const char* Macro_Region_getLabel(int n) {
  // Several panel threads ask for labels: each gets its own buffer.
  thread_local char label[10];
  memset(label, 0, sizeof label);
  const REGION_SELECT sel = macro_selection();
  char out[16] = {};
  // Eight bytes go into a zeroed ten-byte buffer, so the text is terminated even when all eight
  // characters are used. A bad number, an unset link or a failed query leaves it empty.
  if (valid_reg(n) && g_links.TLKF_GetRegLabel && g_links.TLKF_GetRegLabel(&sel, n, out)) memcpy(label, out, 8);
  return label;
}

bool Macro_Region_isFilled(int n) { return valid_reg(n) && !MacroKfisEmpty(n); }

// A register exists when it both counts at least one event and is not empty in the keyframe store;
// recall and lamp state rest on this answer.
int Macro_Register_Exist(int n) { return valid_reg(n) && MacroKfEventCounter(n) > 0 && Macro_Region_isFilled(n); }

int Macro_Register_isLocked(int n) {
  if (!valid_reg(n) || !g_links.TLKF_GetRegLockInfo) return 0;
  const REGION_SELECT sel = macro_selection();
  uint8_t bitmap[32] = {};
  if (g_links.TLKF_GetRegLockInfo(&sel, bitmap) != 1) return 0;
  // Bit 0 of byte 0 is register 1. Register 10 gives 9 / 8 = byte 1 and 9 % 8 = bit 1; register
  // 250 ends in byte 31, bit 1.
  return (bitmap[(n - 1) / 8] >> ((n - 1) % 8)) & 1;
}

int Macro_Register_Status(int n) {
  // Range first: no register table is read for a number outside 1..250.
  if (!Macro_Register_Exist(n)) return 0;
  // Status 0 means the main track is playing, 1 that it is paused and 2 that it has finished. A
  // paused macro therefore shows as not running.
  const bool running = macroFcbGetStatus() == 0 && n == Macro_RunRegister;
  if (n == Macro_CurRegNo) return running ? 2 : 1;
  return running ? 4 : 3;
}

int MacroGetRunMode() { return MacroRunModeStatus; }
void MacroSetRunMode(int mode) { MacroRunModeStatus = mode; }
int MacroEventNu_GetRecallMode() { return MacroNuEventRecallMode; }
void MacroEventNu_SetRecallMode(int on) { MacroNuEventRecallMode = on; }

// The set mode picks the rule. 0x80 gives 3 while status is 0x80 and the track has not finished,
// else 4; mode 0 gives 3 until the track finishes. For other modes status 1 wins, then a match
// lights 2: status 4 with set mode 4 gives 2, status 2 with set mode 4 gives 0. Set mode 6 matches
// any status.
int MacroEventRunSts(int status, int set_mode) {
  const bool finished = macroFcbGetStatus() == 2;
  if (set_mode == 0x80) return finished || status != 0x80 ? 4 : 3;
  if (set_mode == 0) return finished ? 0 : 3;
  if (status == 1) return 1;
  return status == set_mode || set_mode == 6 ? 2 : 0;
}

// ---- the macro region ------------------------------------------------------------------------------

namespace {
void region_name(const SS_PhsRgn*, char* buf, int size) {
  if (buf && size > 0) snprintf(buf, size_t(size), "%s", "MACRO");
}
void region_register(const SS_PhsRgn*, int16_t, SS_Register*) {}
int region_cur(const SS_PhsRgn*) { return Macro_CurRegNo; }
int region_count(const SS_PhsRgn*) { return 4000; }
SS_StoreStatus* region_store_stat(const SS_PhsRgn*) {
  // Built from an all-zero word on every call; callers only read it.
  thread_local SS_StoreStatus st;
  st = SS_StoreStatus{};
  return &st;
}
// Adds the macro bit to the selection and leaves bits that other regions have set.
void region_ovwt(const SS_PhsRgn*, PHS_REGION_SELECT* psel) {
  if (psel) psel->macro |= 1;
}
bool region_active(const SS_PhsRgn*) { return true; }

// Entries are matched by position, so the null ones must stay to keep the later functions in their
// slots.
constexpr SS_PhsRgnTbl Macro_Region_funcTbl = {
    nullptr, nullptr, region_name, region_register, region_cur, region_count, region_store_stat, region_ovwt,
    nullptr, nullptr, region_active, nullptr,
};
}  // namespace

void Macro_Region_init(SS_PhsRgn* region) { SS_PhsRgn_init(region, nullptr, &Macro_Region_funcTbl); }

const SS_PhsRgn* Macro_Region_getStrct() {
  static SS_PhsRgn region;
  // The static initializer runs Macro_Region_init once, even when several threads make the first
  // call together; later calls just return the finished region.
  static const bool made = (Macro_Region_init(&region), true);
  (void)made;
  return &region;
}

// ---- edit mode -----------------------------------------------------------------------------------

int Macro_IsEditMode_Tenkey() {
  // -1: the ten-key has no tree (not editing), else whether its macro
  // event node is active.
  static std::atomic<int> last{-1};
  const int tree = model_answer(last, [] {
    if (!lgBlock_getNodeStatus(kTenkeyBlock)) return -1;
    return node_active(kTenkeyBlock, "@TENKEY@NORMAL@MACRO@NORMAL@EVENT") ? 1 : 0;
  });
  // Event recall mode counts as editing only when the ten-key has a tree. It is read outside the
  // model lock, so a change shows at once even while the tree answer is an older one.
  return tree >= 0 && (tree == 1 || MacroNuEventRecallMode != 0);
}

int Macro_IsEditMode_VurozOde(int block) {
  static std::atomic<int> last[LG_BLOCK_MAX];
  static std::atomic<int> outside{0};
  // Each block remembers its own last answer; numbers outside the array share one slot so that
  // `last` is not indexed past its ends.
  return model_answer(block >= 0 && block < LG_BLOCK_MAX ? last[block] : outside, [block] {
    return node_active(block, "@PNU_X_ME_FLEX@MACRO@EXPANSE") || node_active(block, "@PNU_X_ME_FLEX@MACRO@PAUSE") ? 1 : 0;
  });
}

int Macro_IsEditMode_Panel() {
  for (int block : kFlexBlocks)
    if (Macro_IsEditMode_VurozOde(block)) return 1;
  return Macro_IsEditMode_Tenkey();
}

// Adds the menu's edit mode 2 to the panel's answer. Recall, take and cancel all branch on this,
// so a change here alters what those buttons do.
int Macro_IsEditMode() { return Macro_IsEditMode_Panel() || PnlMacroCmd_View().edit_mode == 2; }

void MacroGetEventCount(int* current, int* count) {
  *current = *count = 0;
  // Without a current register both results stay 0.
  if (Macro_CurRegNo == 0) return;
  const int pos = macroFcbGetKfNumber();
  // While editing, the position comes from the keyframe store. Otherwise the track position, which
  // counts from 1, is turned into an index from 0: position 3 gives 2, and both 1 and 0 give 0.
  int cur = Macro_IsEditMode() ? MacroKfCurkfnum() : (pos > 0 ? pos - 1 : 0);
  const int n = MacroKfEventCounter(0);
  if (n == 0) cur = 0;
  // An index beyond the count is still handed out; it is just logged, and the latch is released
  // once the index is back in range.
  if (cur > n) {
    if (!g_count_over.exchange(true) && DbgEcho_On(ECHO_MCRO)) flog2("mcro", "%s : over...\n", __func__);
  } else {
    g_count_over = false;
  }
  *current = cur;
  *count = n;
}

// ---- starting and stopping -------------------------------------------------------------------------

int Macro_Register_Recall(int n, int type) {
  std::lock_guard<std::recursive_mutex> lk(g_run_lock);
  if (DbgEcho_On(ECHO_MCRO)) flog2("mcro", "%s : reg_no=%d\n", __func__, n);
  if (!Macro_Register_Exist(n)) return 0;
  // Resets the attach mode to plain, so a Post or Pre mode left by an earlier attachment does not
  // leak in. A caller that needs such a mode has to set it and enter through Macro_Recall_OffEdit.
  Macro_RegionSt_Mode = 1;
  if (Macro_IsEditMode()) {
    MacroRecallOnEdit(n);  // the macro being edited takes the recall
    return 1;
  }
  // Both values are read before anything is started, because the recall below changes them.
  const int s = macroFcbGetStatus(), r = Macro_RunRegister;
  const int override_ = pnlStup_GetMacroRecallOverride(), second = pnlStup_GetMacro2ndRecallMode();
  // With register 5 playing, a recall of 7 clears the work buffer when override is 1 and keeps it
  // when override is 0; a recall of 5 clears it when the second recall mode is 1. After a finished
  // macro it is cleared regardless.
  if (s == 2 || (override_ == 1 && (n != r || second == 1)) || (override_ == 0 && second == 1 && n == r))
    MacroClearRunWkBuf();
  // Made current ahead of the start; if recall_offline_edit then refuses in favour of the running
  // macro, it sets the running register current again.
  if (!Setup_IsEnable_MacroAttach_MultiExec() && type == 1) make_current(n);
  Macro_Recall_OffEdit(n, type);
  // Says that the register existed and the recall was handled, not that playing began: the result
  // of the start is not passed on.
  return 1;
}

int Macro_Recall_OffEdit(int n, int type) {
  std::lock_guard<std::recursive_mutex> lk(g_run_lock);
  switch (type) {
    case 0:
      return recall_offline_edit(n);
    case 1:
      // An attachment gets a track of its own when setup allows multi-execution; otherwise it
      // competes for the main track like a plain recall.
      return Setup_IsEnable_MacroAttach_MultiExec() ? recall_offline_edit_mme(n, type) : recall_offline_edit(n);
    case 2:
      return recall_offline_edit_mme(n, type);
    default:
      flog2("mcro", "%s: Invallid recall type(%d)\n", __func__, type);
      return 0;
  }
}

// First settles what happens to a macro that is playing or paused, then builds the new one, copies
// it to the main track, takes it if the run mode says so and records it as the running one.
// Returning 1 also covers a recall that cancelled, continued or was refused; 0 means a build or
// take failed.
int recall_offline_edit(int n) {
  std::lock_guard<std::recursive_mutex> lk(g_run_lock);
  const int s = macroFcbGetStatus(), r = Macro_RunRegister;
  const int override_ = pnlStup_GetMacroRecallOverride(), second = pnlStup_GetMacro2ndRecallMode();
  if (s == 0) {
    if (n == r) {
      stop_and_end();
      if (second == 0) return 1;  // a second recall of the running macro cancels it
    } else {
      if (override_ == 0) {
        // Override is off, so the running macro keeps the track and register r becomes current
        // again in place of the refused n.
        make_current(r);
        return 1;
      }
      stop_and_end();
    }
  } else if (s == 1) {
    if (n == r && second == 0) {
      stop_and_end();
      return 1;
    }
    const uint8_t* run = Macro_GetRunBuffTop();
    // Continuing needs the run buffer to begin with a recorded head and to equal the work copy
    // saved at the last start. If the contents differ, the macro is stopped and rebuilt below.
    if (n == r && run[0] == kMacroCellRecordedHead && Macro_GetCurDataType() == kMacroCellRecordedHead &&
        MacroComp(run, kMacroBufCells, nullptr, Macro_GetCurWkBuf(), kMacroBufCells, nullptr) == 0) {
      Macro_Take();  // the same attached button again continues from the pause
      return 1;
    }
    if (n != r && override_ == 0) {
      make_current(r);
      return 1;
    }
    stop_and_end();
  }
  // A finished track (status 2) comes straight here. Any earlier macro has been stopped by now, so
  // a failed build does not bring it back.
  if (macroFcbMakeTrack(n) < 0) return 0;
  Mme_dbgPut(2, kMacroMainTrack, n, 0);
  int start = 0, total = 0, count = 0;
  MacroTrack_LastBuild(&start, &total, &count);
  const int mode = Macro_RegionSt_Mode;
  // Play starts at position 1, except in Post mode with the button's original function added,
  // where it starts at 0.
  int pos = 1;
  if (!MacroNonUseCurrentBuf()) {
    if (macroFcbAddOrgFunction(mode, start, total, count, Macro_GetOriginalFunction(kMacroMainTrack)) < 0) return 0;
    if (mode == 2) pos = 0;
  }
  const int run_mode = MacroRunModeStatus;
  // Resets the main track and copies the staged events onto it, so it has to come before the take.
  MacroSerializeEffFuction(kMacroMainTrack, run_mode);
  macroFcbSetKfNumber(pos);
  // In run mode 1 the macro waits at its position for Macro_Take. The exception is Post mode with
  // the original function, which is taken from position 0 even then.
  if (run_mode != 1 || (mode == 2 && !MacroNonUseCurrentBuf())) {
    if (macroFcbTake(pos, run_mode) < 0) return 0;
  }
  // Reached after the steps that can fail, so a failed start leaves the previous run register
  // number.
  Macro_RunRegister = n;
  // Saves what was started, its type and its original function; the pause check above compares
  // this copy when the same button is pressed again.
  memcpy(Macro_GetCurWkBuf(), Macro_GetRunBuffTop(), size_t(kMacroBufCells) * kMacroCellBytes);
  Macro_SetCurDataType(Macro_GetRunBuffTop()[0]);
  memcpy(Macro_GetOriginalFunction(kMacroMainTrack), Macro_GetOriginalFunction_Crnt(),
         size_t(kMacroBufCells) * kMacroCellBytes);
  MacroLog_Put(Macro_GetRunBuffTop(), n);
  MacroKfRegRecallForce();
  macro_recall(n);
  Mme_dbgPut(1, kMacroMainTrack, n, pos);
  return 1;
}

void macro_recall(int n) {
  const REGION_SELECT sel = macro_selection();
  // Without a link nothing is sent, yet the register still becomes current.
  if (g_links.TLKF_SendRecall) g_links.TLKF_SendRecall(&sel, uint16_t(n), 0, 0);
  make_current(n);
}

void macro_stop() {
  if (DbgEcho_On(ECHO_MCRO)) flog2("mcro", "%s \n", __func__);
  macroFcbStop();
}

int Macro_Take() {
  std::lock_guard<std::recursive_mutex> lk(g_run_lock);
  if (Macro_IsEditMode()) return 0;
  // Takes from the position the track stands at, which a recall in run mode 1 has left at the
  // start.
  return macroFcbTake(macroFcbGetKfNumber(), MacroRunModeStatus);
}

// Reports 1 to the GPI side whatever the take returned, including when edit mode blocked it.
int Macro_TakeFromGpi() {
  Macro_Take();
  return 1;
}

void Macro_CancelFromUtil() {
  std::lock_guard<std::recursive_mutex> lk(g_run_lock);
  if (Macro_IsEditMode()) return;
  stop_and_end();
}

// Rebuilds the main track at `pos` without taking it or changing the run register. The position is
// set before the build.
int MacroRemakeTrack(int pos) {
  std::lock_guard<std::recursive_mutex> lk(g_run_lock);
  macroFcbSetKfNumber(pos);
  if (macroFcbMakeTrack(0) < 0) return -1;
  return MacroSerializeEffFuction(kMacroMainTrack, MacroRunModeStatus);
}

void MacroEditOffRemakeTrack() {
  int cur = 0, count = 0;
  // Read before the edit mode is cleared below, because MacroGetEventCount picks its source by
  // that mode. Adding 1 turns the index back into a track position: event 2 gives position 3.
  MacroGetEventCount(&cur, &count);
  MacroRemakeTrack(cur + 1);
  // The event and count are passed back as they stand, so that just the edit mode changes in the
  // menu's view.
  const PnlMacroCmdView v = PnlMacroCmd_View();
  PnlMacroCmd_SetEdit(0, v.current_event, v.event_count);
  PnlMacroCmd_SetFlag(kRowEditMode);
}

int MacroEventDirectRecall(const uint8_t* text, int length) {
  // Held from the decode to the free: no other start can take the
  // temporary register number in between.
  std::lock_guard<std::recursive_mutex> lk(g_run_lock);
  size_t size = 0;
  uint8_t* cells = MCR_decodeMacroEvent(reinterpret_cast<const char*>(text), length, &size);
  if (!cells) {
    flog2("mcro", "%s : MCR_decodeMacroEvent() Error\n", __func__);
    return 0;
  }
  // The cells are freed here only if no temporary register could be had; after that, cleanup goes
  // through the register number.
  const int reg = Mme_getTmpRegNum(cells, int(size));
  if (reg == 0) {
    flog2("mcro", "%s : Mme_getTmpRegNum() Error\n", __func__);
    free(cells);
    return 0;
  }
  // Type 2 sends it to a multi-execution track, so the main track's macro is not replaced.
  if (Macro_Recall_OffEdit(reg, 2) != 1) {
    // A start that failed after taking a track has freed the register
    // with the track; free it here only while it is still ours.
    if (Mme_chkTmpRegNum(reg)) Mme_clrTmpRegNum(reg);
    return 0;
  }
  return 1;
}

// The values must match the initial ones above: plain attach mode is 1 and no attachment is -1,
// not 0.
void MacroRun_ResetForTest() {
  Macro_CurRegNo = 0;
  attach_register = 0;
  Macro_RunRegister = 0;
  Macro_RegionSt_Mode = 1;
  Macro_RegionSt_DataPtr = -1;
  MacroRunModeStatus = 0;
  MacroNuEventRecallMode = 0;
  g_count_over = false;
  g_links = MacroRunLinks{};
}

// ---- installer ---------------------------------------------------------------------------------------

void MacroRun_InstallHooks() {
  // Fills the link tables through which other modules reach the macro functions. Lambdas without
  // captures stand in where a link's signature differs, mostly to drop a result.
  XptLinks& x = Xpt_Links();
  x.Macro_Register_Recall = [](int n, int type) { Macro_Register_Recall(n, type); };
  x.Macro_Take = [] { Macro_Take(); };
  x.Macro_IsEditMode = Macro_IsEditMode;
  x.Macro_IsEditMode_Panel = Macro_IsEditMode_Panel;
  x.Macro_IsEditMode_VurozOde = Macro_IsEditMode_VurozOde;
  x.MacroEditOffRemakeTrack = MacroEditOffRemakeTrack;
  x.Macro_Register_Exist = Macro_Register_Exist;
  x.Macro_Region_setAttachMode = Macro_Region_setAttachMode;
  x.Macro_Register_getRunRegister = Macro_Register_getRunRegister;
  x.macroFcbGetStatus = macroFcbGetStatus;
  x.Macro_Region_setCurRegNo = Macro_Region_setCurRegNo;
  x.Macro_SetAttachRegister_WithNoticeMenu = Macro_SetAttachRegister_WithNoticeMenu;
  x.Macro_Recall_OffEdit = Macro_Recall_OffEdit;
  x.Macro_Register_isLocked = Macro_Register_isLocked;
  x.Macro_Region_GetCurRegNum = Macro_Region_GetCurRegNum;
  x.Macro_Register_Status = Macro_Register_Status;
  XptTlyLinks& t = XptTly_Links();
  t.MacroEventRunSts = MacroEventRunSts;
  t.Macro_Region_getLabel = [](int n, char out[9]) {
    // Copies the label out of the thread's shared buffer, so the caller's text survives the next
    // label query; the ninth byte ends it.
    memcpy(out, Macro_Region_getLabel(n), 8);
    out[8] = 0;
  };
  t.MacroGetRunMode = MacroGetRunMode;
  t.macroFcbGetStatus = macroFcbGetStatus;
  t.Macro_Region_GetCurRegNum = Macro_Region_GetCurRegNum;
  t.MacroGetEventCount = MacroGetEventCount;
  t.Macro_GetAttachRegister = Macro_GetAttachRegister;
  t.Macro_Register_getRunRegister = Macro_Register_getRunRegister;
  t.Macro_Register_Exist = Macro_Register_Exist;
  t.Macro_Register_Status = Macro_Register_Status;
  SnapshotLinks& ss = Snapshot_Links();
  ss.Macro_Region_GetCurRegNum = Macro_Region_GetCurRegNum;
  ss.Macro_Region_getLabel = Macro_Region_getLabel;
  ss.Macro_Register_Exist = Macro_Register_Exist;
  ss.Macro_Region_getStrct = Macro_Region_getStrct;
  ss.Pnlmain_GetMacroCmdInfo = Pnlmain_GetMacroCmdInfo;
  ss.Macro_Register_Status = Macro_Register_Status;
  ss.Macro_Register_Recall = Macro_Register_Recall;
  ss.MacroAttachRegEventEntry = MacroAttachRegEventEntry;
  ss.Macro_IsEditMode_Tenkey = Macro_IsEditMode_Tenkey;
  ss.Macro_IsEditMode = Macro_IsEditMode;
  ss.MacroGetRunMode = MacroGetRunMode;
  ss.MacroAttachSetModeGet = MacroAttachSetModeGet;
  ss.MacroCmdGen = MacroCmdGen;
  ss.MacroRecord_CellCount = MacroRecord_CellCount;
  ss.MacroRov3SsMeRegionIDToEventPara = MacroRov3SsMeRegionIDToEventPara;
  ss.MacroEventParaToMeRegionID = MacroEventParaToMeRegionID;
  ss.Macro_TakeFromGpi = Macro_TakeFromGpi;
  ss.PnlMacroCmdBuf_SetAutoInsert = MacroActionAutoInsertSet;
  ss.Macro_CancelFromUtil = Macro_CancelFromUtil;
  MacroRecord_Links().Macro_Region_setAttachDataPtr = Macro_Region_setAttachDataPtr;
  PnlCmdLinks& k = PnlCmd_Links();
  k.Macro_Register_Recall = Macro_Register_Recall;
  k.Macro_Take = Macro_Take;
  k.Macro_SetAttachRegister = [](int n) { Macro_SetAttachRegister(n); };
  k.Macro_GetAttachRegister = Macro_GetAttachRegister;
  k.Macro_Region_GetCurRegNum = Macro_Region_GetCurRegNum;
  k.MacroGetEventCount = MacroGetEventCount;
  k.MacroEventDirectRecall = MacroEventDirectRecall;
  PnlmainV_MacroLinks().Macro_Register_Recall = [](int n, int type) { Macro_Register_Recall(n, type); };
  PnlStatusLinks& s = PnlStatus_Links();
  s.MacroOnLineInit = [] {
    PnlMacroCmd_OnLineInit();
    MacroLog_Initialize();
    MacroDebugCommandInstall();
  };
  s.MacroFcb_KfNumReSend = MacroFcb_KfNumReSend;
  SetupLinks_Get().MacroSetRunMode = MacroSetRunMode;
  SysHook_Set(HK_INIT_MME, [](int) {
    Mme_init();
    return 0;
  });
}
