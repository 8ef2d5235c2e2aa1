/*
 * Keeps the shot box and the macro ten-key as two static objects, each built on first use under
 * one lock and handed out by its getStrct. Digits go into the object's entry; recall, store and
 * vacant search take the number from there, call the engines through the link table and then put
 * the entry on the register to show next. A link may be unset, so each call through the table
 * tests it first. Each object's own selector stands for one region, 53 or 55, while region presses
 * are passed on to the common selector. A store that goes through brings both the mode tree and
 * the motion mode back to RECALL.
 */
#include "pnu_x_tky/tky_sbmacro.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "node/node.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_sstenkey.h"
#include "pnu_x_tky/tky_trrate.h"
#include "setup/setup_initsts.h"
#include "setup/setup_macro.h"

namespace {
constexpr int kRgnShotbox = 53, kRgnMaster = 54, kRgnMacro = 55;
// Counted from the same origin as initsts::kGlobal, so the record's place inside the global record
// is the difference of the two.
constexpr size_t kSbMotionAt = 76;  // in the initial status's global record

const TkyLinks& L() { return Tky_Links(); }
void Beep() {
  if (auto f = L().Beeper_beep) f(0);
}
NU_RgnSelector* Common() { return NU_SsTenKey_getCommonRgnSelector(); }

// ---- shot box ------------------------------------------------------------------------------
NU_SbTenKey g_sb;
std::atomic<bool> g_sbMade{false};
// Guards the building of both objects. It is not recursive: nothing called while it is held may
// ask for either object again.
std::mutex g_makeLock;
// Used until the setup files are mapped.
uint8_t g_sbMotionLocal[8];
bool g_sbMotionLocalSet = false;
int32_t g_sbSubModeLocal = 0;

// Run on every NU_SbTenKey_getStrct, so that the object moves from the local records to the
// setup's as soon as those are mapped. The local motion record is initialised once only, or a mode
// set before the mapping would be lost at the next access.
void RefreshSbPointers(NU_SbTenKey* sb) {
  uint8_t* global = InitStatus_Global();
  if (!global && !g_sbMotionLocalSet) {
    NU_MtnMode_initRecord(g_sbMotionLocal);
    g_sbMotionLocalSet = true;
  }
  sb->motion = global ? global + (kSbMotionAt - initsts::kGlobal) : g_sbMotionLocal;
  InitStsLd_t* ld = InitStatus_GetLd();
  sb->subMode = ld ? &ld->sb_tenkey_sub_mode : &g_sbSubModeLocal;
}
bool SelectorHas(NU_RgnSelector* sel, int id) {
  REGION_SELECT s;
  NU_RgnSelector_getRgnSelBmp(sel, &s);
  return SS_RgnGrp_includes(&s, id);
}
// With the pressed STORE node at hand the path goes up to its parent and down to RECALL, which
// suits whichever branch the node is in; without one the fixed path is used.
void SetStoreParentRecall(_NODE_BODY* node, const char* absolute) {
  if (node)
    node_setByRelPath(node, "..@RECALL");
  else
    node_setAllByAbsPath(NU_TENKEY_BLOCK, absolute);
}

// ---- macro ---------------------------------------------------------------------------------
NU_MacroTenKey g_macro;
std::atomic<bool> g_macroMade{false};
SS_StoreStatus MacroStoreStat = {1, 0};

// An unlinked engine gives -1, which recall, store and search treat as no register.
int CurMacro() { return L().Macro_Region_GetCurRegNum ? L().Macro_Region_GetCurRegNum() : -1; }
// A register outside 1..250 never reaches the macro engine.
bool MacroExists(int r) {
  return r >= 1 && r <= NU_MACRO_REGS && L().Macro_Register_Exist && L().Macro_Register_Exist(r);
}
bool Editing() { return L().Macro_IsEditMode && L().Macro_IsEditMode(); }
bool EventRecallOn() { return L().MacroEventNu_GetRecallMode && L().MacroEventNu_GetRecallMode(); }
// While the entry follows the current register its own number is not used; the engine is asked
// each time instead.
int MacroNumber(const NU_MacroTenKey* m) {
  return NU_RegInputBuf_getStat(&m->entry) == NU_REGIN_CURRENT ? CurMacro() : m->entry.number;
}
void Call(void (*f)()) {
  if (f) f();
}
void Call(void (*f)(int), int v) {
  if (f) f(v);
}
}  // namespace

NU_SbTenKey* NU_SbTenKey_getStrct() {
  bool first = false;
  {
    std::lock_guard<std::mutex> g(g_makeLock);
    if (!g_sbMade) {
      NU_SbTenKey* sb = &g_sb;
      NU_RgnSelector_init(&sb->selector, 0);
      NU_RgnSelector_toggleRgnSel(&sb->selector, kRgnShotbox);  // added when writable
      NU_GlblMode_toShotboxMode(&sb->glblMode);
      NU_RegInputBuf_init(&sb->entry, &sb->selector, &sb->glblMode, 99);
      // The records the displays read are pointed at by each update.
      NU_MtnModeDisplay_init(&sb->mtnDisp, nullptr);
      NU_RgnSbRegDisplay_init(&sb->rgnDisp, Common(), nullptr, &sb->entry, false);
      NU_RegDisplay_init(&sb->regDisp, &sb->entry, nullptr, &sb->selector, &sb->glblMode);
      g_sbMade = true;
      first = true;
    }
    // Done on every access, not only the first, because the setup records may have been mapped
    // since.
    g_sb.commonSelector = Common();
    RefreshSbPointers(&g_sb);
  }
  // Only the creating call takes MASTER out of the common selection. It waits until g_makeLock is
  // released, since the toggle runs the snapshot ten-key's code and a way back into this function
  // would hang on the held lock.
  if (first && SelectorHas(Common(), kRgnMaster)) NU_SsTenKey_toggleRgnSel(NU_SsTenKey_getStrct(0), kRgnMaster);
  return &g_sb;
}

void NU_SbTenKey_enterSBMode(NU_SbTenKey* sb) {
  // Region 53 is missing if it was not writable at creation, so it is tried again here. The test
  // comes first because toggling a selected region would remove it.
  if (!SelectorHas(&sb->selector, kRgnShotbox)) NU_RgnSelector_toggleRgnSel(&sb->selector, kRgnShotbox);
  NU_RegInputBuf_initCurReg(&sb->entry);
  NU_RgnSbRegDisplay_setMode(&sb->rgnDisp, 0);
}
NU_MtnMode NU_SbTenKey_getMotion(const NU_SbTenKey* sb) {
  NU_MtnMode m;
  std::memcpy(&m, sb->motion, sizeof m);
  return m;
}
void NU_SbTenKey_setMode(NU_SbTenKey* sb, int mode) { NU_MtnMode_setRecord(sb->motion, mode); }
int NU_SbTenKey_getMode(NU_SbTenKey* sb) {
  const NU_MtnMode m = NU_SbTenKey_getMotion(sb);
  return NU_MtnMode_get(&m);
}
void NU_SbTenKey_setRgnDispMode(NU_SbTenKey* sb, int mode) { NU_RgnSbRegDisplay_setMode(&sb->rgnDisp, mode); }
void NU_SbTenKey_changeReg(NU_SbTenKey* sb, int digit) { NU_RegInputBuf_input(&sb->entry, digit); }

// With no number nothing happens, not even a beep. Otherwise the entry returns to the current
// register whether the recall worked or not.
void NU_SbTenKey_recall(NU_SbTenKey* sb) {
  const int n = NU_RegInputBuf_getNumber(&sb->entry);
  if (n == -1) return;
  if (!(L().SB_ShotBox_recall && L().SB_ShotBox_recall(n) == 1)) Beep();
  NU_RegInputBuf_initCurReg(&sb->entry);
}

void NU_SbTenKey_store(_NODE_BODY* node, NU_SbTenKey* sb) {
  const int n = NU_RegInputBuf_getNumber(&sb->entry);
  if (n == -1) return;
  const int sub = *sb->subMode;
  // Sub mode 0 stores as target 1, sub mode 1 as target 2, and any other value as target 0.
  const int target = sub == 0 ? 1 : sub == 1 ? 2 : 0;
  const int result = L().SB_ShotBox_store ? L().SB_ShotBox_store(n, target) : 0;
  NU_RegInputBuf_initCurReg(&sb->entry);
  // A refused store leaves the tree and the motion in STORE, so the operator can type another
  // number at once.
  if (result != 1) {
    Beep();
    return;
  }
  SetStoreParentRecall(node, "@TENKEY@NORMAL@SHOTBOX@NORMAL@RECALL");
  NU_SbTenKey_setMode(sb, NU_MTN_RECALL);
}

void NU_SbTenKey_recallUndo(NU_SbTenKey*) {}  // the shot box keeps no undo

void NU_SbTenKey_toggleRgnSel(NU_SbTenKey*, int region) { NU_RgnSelector_toggleRgnSel(Common(), region); }
void NU_SbTenKey_selectAllRgn(NU_SbTenKey*) { NU_RgnSelector_selectAllRgn(Common()); }
// The region only serves to turn MASTER away; the new reference comes from the last pressed
// button, which the common selector reads itself.
void NU_SbTenKey_changeRefRgn(NU_SbTenKey* sb, int region) {
  if (region == kRgnMaster) return;
  NU_RgnSelector_changeRefRgn(Common());
  NU_RegInputBuf_notifyChgCurReg(&sb->entry);
}
// The shot box's own set is both candidate and selection. If 53 is not writable the set is empty
// and the search gives -1 without a beep.
int NU_SbTenKey_searchVcntReg(NU_SbTenKey* sb) {
  REGION_SELECT s;
  NU_RgnSelector_getRgnSel(&sb->selector, &s);
  return NU_SsTenKey_searchAndInput(&sb->entry, &s, &s, &sb->glblMode);
}

// ---- macro ---------------------------------------------------------------------------------

NU_MacroTenKey* NU_MacroTenKey_getStrct() {
  std::lock_guard<std::mutex> g(g_makeLock);
  if (!g_macroMade) {
    NU_MacroTenKey* m = &g_macro;
    NU_RgnSelector_init(&m->selector, 0);
    // Put straight into the selection, so unlike the shot box's region it does not depend on the
    // writable set.
    SS_RgnGrp_addRgn(&m->selector.selection, kRgnMacro);
    NU_RgnSelector_setRefRgn(&m->selector, kRgnMacro);
    NU_GlblMode_toMacroMode(&m->glblMode);
    NU_RegInputBuf_init(&m->entry, &m->selector, &m->glblMode, 999);
    NU_MtnMode_init(&m->motion);
    m->normalNode = nullptr;
    NU_SubMode_init(&m->subMode, nullptr);
    NU_MtnModeDisplay_init(&m->mtnDisp, &m->motion);
    NU_StoreDisplay_init(&m->storeDisp, &m->selector);
    NU_UndoDisplay_init(&m->undoDisp);
    NU_RegDisplay_init(&m->regDisp, &m->entry, &m->motion, &m->selector, &m->glblMode);
    g_macroMade = true;
  }
  g_macro.commonSelector = Common();
  return &g_macro;
}
NU_GlblMode* NU_MacroTenKey_getTkyGlblMode() { return &NU_MacroTenKey_getStrct()->glblMode; }
NU_GlblMode* NU_MacroTenKey_getGlblMode(NU_MacroTenKey* m) { return &m->glblMode; }

void NU_MacroTenKey_changeReg(NU_MacroTenKey* m, int digit) { NU_RegInputBuf_input(&m->entry, digit); }
void NU_MacroTenKey_setMode(NU_MacroTenKey* m, int mode) {
  const int before = NU_MtnMode_get(&m->motion);
  NU_MtnMode_set(&m->motion, mode);
  // The mode is read back after the set, so only a real change from STORE to RECALL resets the
  // entry.
  if (before == NU_MTN_STORE && NU_MtnMode_get(&m->motion) == NU_MTN_RECALL) NU_RegInputBuf_initCurReg(&m->entry);
}
void NU_MacroTenKey_setNormalNode(NU_MacroTenKey* m, _NODE_BODY* node) { m->normalNode = node; }
void NU_MacroTenKey_initBufForRcl(NU_MacroTenKey* m) { NU_RegInputBuf_initCurReg(&m->entry); }
void NU_MacroTenKey_initBuf(NU_MacroTenKey* m) { NU_RegInputBuf_initCurReg(&m->entry); }

// r is the number the entry ends up with. A typed 0 or a number outside 1..250 means the current
// macro, but only while event recall is on. A vacant register in range opens the event mode unless
// a macro is being edited.
void NU_MacroTenKey_recall(NU_MacroTenKey* m) {
  const TkyLinks& k = L();
  int r = MacroNumber(m);
  if (r == 0) {
    if (!EventRecallOn()) {
      nu_PnlBuf_init();
      return;
    }
    r = CurMacro();
    MacroTenKeyEventMode(r);
  } else if (r >= 1 && r <= NU_MACRO_REGS) {
    Call(k.Macro_Region_setAttachMode, 1);
    if (MacroExists(r)) {
      if (Editing()) {
        Call(k.MacroRecallOnEdit, r);
        if (k.Macro_IsEditMode_Tenkey && k.Macro_IsEditMode_Tenkey()) {
          r = CurMacro();
          MacroTenKeyEventMode(r);
        }
      } else {
        const int running = k.Macro_Register_getRunRegister ? k.Macro_Register_getRunRegister() : 0;
        const bool override = pnlStup_GetMacroRecallOverride() != 0;
        const bool second = pnlStup_GetMacro2ndRecallMode() != 0;
        // The main track has finished (2): the next recall starts afresh.
        const bool track = k.macroFcbGetStatus && k.macroFcbGetStatus() == 2;
        // The work buffer is also cleared by the two setup switches. With register 12 running and
        // override on, recalling 13 clears it, and recalling 12 clears it only if the
        // second-recall mode is on. With override off, only a repeat of 12 in second-recall mode
        // clears it.
        if (track || (!override && second && r == running) || (override && (r != running || second)))
          Call(k.MacroClearRunWkBuf);
        Call(k.Macro_Region_setCurRegNo, r);
        Call(k.Macro_SetAttachRegister_WithNoticeMenu, r);
        if (k.Macro_Recall_OffEdit) k.Macro_Recall_OffEdit(r, 0);
      }
    } else if (!Editing()) {
      MacroTenKeyEventMode(r);
    }
  } else if (EventRecallOn()) {
    r = CurMacro();
    MacroTenKeyEventMode(r);
  }
  NU_RegInputBuf_initBuf(&m->entry, r);
}

void NU_MacroTenKey_store(NU_MacroTenKey* m) {
  const int n = MacroNumber(m);
  if (n == 0) {
    nu_PnlBuf_init();
    return;
  }
  // The entry takes up to 999, so 251..999 can be typed; such a store is ignored and the ten-key
  // stays in store mode.
  if (n < 1 || n > NU_MACRO_REGS) return;
  Call(L().Macro_Store, n);
  NU_RegInputBuf_initCurReg(&m->entry);
  NU_MacroTenKey_toRecallMode(m);
}

// Sets the motion directly, not through NU_MacroTenKey_setMode, so the entry is not reset here;
// the store does that itself beforehand.
void NU_MacroTenKey_toRecallMode(NU_MacroTenKey* m) {
  SetStoreParentRecall(m->normalNode, "@TENKEY@NORMAL@MACRO@NORMAL@RECALL");
  NU_MtnMode_set(&m->motion, NU_MTN_RECALL);
  Call(L().MacroEditSendModeOff);
}

void NU_MacroTenKey_storeUndo(NU_MacroTenKey* m) {
  Call(L().Macro_UndoStore);
  NU_UndoDisplay_flash(&m->undoDisp);
  NU_RegInputBuf_initCurReg(&m->entry);
}
void NU_MacroTenKey_undoDispInit(NU_MacroTenKey* m) { NU_UndoDisplay_turnOff(&m->undoDisp); }

int NU_MacroTenKey_searchVcntReg(NU_MacroTenKey* m) {
  const int n = MacroNumber(m);
  // A typed register that is already vacant gives a beep and -1, and the entry is left alone.
  if (n != -1 && n != 0 && !MacroExists(n)) {
    Beep();
    return -1;
  }
  // The search goes upwards and then wraps: from 5 it tries 6..250, then 1..4. From 250 the first
  // loop is empty and 1..249 follow. With no number it starts at 1 and the second loop does not
  // run.
  const int from = n == -1 || n == 0 ? 1 : n + 1;
  int found = -1;
  for (int r = from; r <= NU_MACRO_REGS && found < 0; ++r)
    if (!MacroExists(r)) found = r;
  for (int r = 1; r < n && found < 0; ++r)
    if (!MacroExists(r)) found = r;
  if (found < 0) {
    Beep();
    return -1;
  }
  NU_RegInputBuf_initBuf(&m->entry, found);
  return found;
}

void NU_MacroTenKey_toggleRgnSel(NU_MacroTenKey*, int region) { NU_RgnSelector_toggleRgnSel(Common(), region); }

void MacroTenKeyEventMode(int reg) {
  const TkyLinks& k = L();
  if (reg < 1 || reg > NU_MACRO_REGS) return;
  int busy = -1;
  // While the command buffer is in state 2 for another register, the whole change is refused
  // before the tree or the motion is touched.
  if (k.PnlMacroCmdBuf_EditState && k.PnlMacroCmdBuf_EditState(&busy) == 2 && busy != reg) return;
  node_setByAbsPath(NU_TENKEY_BLOCK, "@TENKEY@NORMAL@MACRO@NORMAL");
  node_setByAbsPath(NU_TENKEY_BLOCK, "@TENKEY@NORMAL@MACRO@NORMAL@EVENT");
  NU_MtnMode_set(&NU_MacroTenKey_getStrct()->motion, NU_MTN_MACRO_EVENT);
  Call(k.kf_setMacroRangeMode, 0);
  // The recall mode must be read before it is cleared at the end. When it is on, the register is
  // not opened for editing.
  if (!EventRecallOn()) {
    Call(k.MacroActionSetAutoInsert);
    if (k.MacroRecallToEdit) k.MacroRecallToEdit(reg, 1);
  }
  Call(k.MacroEventNu_SetRecallMode, 0);
}

SS_StoreStatus* NU_MacroStoreStat() { return &MacroStoreStat; }
void NU_StoreMacroStatusInit() { MacroStoreStat = {1, 0}; }
int NU_StoreMacroStatus() {
  // Each call flips the count between 0 and 1.
  MacroStoreStat.count = MacroStoreStat.count ? 0 : 1;
  return 1;
}

// Only the flags are cleared; the next access rebuilds each object in the same place, so addresses
// already handed out stay valid.
void NU_SbMacroTenKey_resetForTest() {
  std::lock_guard<std::mutex> g(g_makeLock);
  g_sbMade = false;
  g_macroMade = false;
  g_sbMotionLocalSet = false;
  g_sbSubModeLocal = 0;
  NU_StoreMacroStatusInit();
}
