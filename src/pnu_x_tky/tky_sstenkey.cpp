/*
 * Runs the snapshot and effect halves of the ten-key on one static object; they share the region
 * selection, the attribute buffer, the mode and the undo lamp. A press edits a half's entry, and
 * recall, store, undo and search take the number and the selection from there, call the linked
 * engines and leave the entry, attributes and mode tree ready for the next press. Snapshot events
 * raised on other threads do not touch the object: they wait in a ring, register changes in a bit
 * map, until NU_SsTenKey_applyEvents applies them. That function also records its caller as Panel
 * Main, so it must be called from that thread only.
 */
#include "pnu_x_tky/tky_sstenkey.h"

#include <bit>
#include <mutex>
#include <thread>

#include "common/flog.h"
#include "lgblock/lgblock.h"
#include "node/node.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "setup/setup_initsts.h"
#include "setup/setup_master.h"
#include "snapshot/ss_effrgn.h"
#include "snapshot/ss_zvk.h"

namespace {

// Engineering setup items read by the effect recall.
constexpr size_t kEngRecallMode = 9865;
constexpr size_t kEngKfAutoInsert = 9867;
constexpr int kRgnMaster = 54;
constexpr int kEvSnapshot = 9, kEvMasterSnapshot = 21;

// The object of slot 0 lives in static storage: the shot box and macro
// objects and the receiver in the dispatcher keep its address for the
// life of the process, so finalisation forgets it (the slot and its
// receiver go null) rather than freeing it, and the next use builds it
// again in the same place.  Both tables are written under g_makeLock; a
// slot is read without it by the event path.
NU_SsTenKey g_tk;
std::mutex g_makeLock;
std::atomic<NU_SsTenKey*> NU_SsTenKey_p_singletons[NU_SSTENKEY_SLOTS];
SS_EventReceiver* NU_SsTenKey_p_eventrcvrs[NU_SSTENKEY_SLOTS];
// Written and read through the Pnlmain functions; -1 stands for no register noted.
std::atomic<int> effect_reg_no{-1};

// ---- events from other threads -----------------------------------------------------------
// An event as Panel Main applies it: the register, the stored regions and
// a copy of the physical regions named (the poster's group lives on its
// stack only for the delivery).
constexpr int kEventRgns = 100;
// Fields an event does not use stay neutral: reg -1, sel empty, count 0. The regions are kept as
// pointers, so what they point at must outlive the wait in the ring.
struct PendingEvent {
  int kind;
  int16_t reg;
  REGION_SELECT sel;
  int count;
  const SS_PhsRgn* rgns[kEventRgns];
};
// "Cmd Handler" raises one event at most per answer it decodes, and one
// field's read requests are at most 25 to each of the two switcher units
// and 10 to each of the four DME slots.  The ring holds four such fields,
// so that a pass of Panel Main that comes a few fields late on a loaded
// machine still finds them all.
constexpr int kFieldAnswers = 2 * 25 + 4 * 10;
// 90 answers a field times four gives 360 places.
constexpr int kRing = 4 * kFieldAnswers;
std::mutex g_ringLock;
PendingEvent g_ring[kRing];
// The oldest event is at g_ringHead and the next free place is g_ringCount further on, modulo
// kRing. Both are touched only under g_ringLock.
int g_ringHead = 0, g_ringCount = 0;
uint32_t g_ringDropped = 0;  // under g_ringLock
// Register-changed events take no ring place: the switcher's start-up
// reads raise one per register, which would crowd out the store,
// attribute and region events.  A bit per register, set by any thread,
// taken whole by Panel Main; a register changed twice is redrawn once.
constexpr int kRegWordBits = 64;
// Rounded up, so that a last, partly used word is counted too: 100 registers would need 2 words.
constexpr int kRegWords = (SS_ZVK_REGNUM + kRegWordBits - 1) / kRegWordBits;
std::atomic<uint64_t> g_regChanged[kRegWords];
std::atomic<uint32_t> g_regRefused{0};
// Set by NU_SsTenKey_applyEvents. The initial value matches no running thread, so before its first
// pass every event is kept for later rather than applied.
std::atomic<std::thread::id> g_panelMain{};

const TkyLinks& L() { return Tky_Links(); }
void Beep() {
  if (auto f = L().Beeper_beep) f(0);
}
NU_RgnSelector* Common() { return NU_SsTenKey_getCommonRgnSelector(); }
// A copy, limited to the writable regions. An operation takes it once and works on it throughout,
// so a change of the selector meanwhile cannot split the operation between two selections.
REGION_SELECT Selection() {
  REGION_SELECT s;
  NU_RgnSelector_getRgnSel(Common(), &s);
  return s;
}
int Reference() { return NU_RgnSelector_getRefRgn(Common()); }
// An unlinked engine counts as not filled, so that after a recall the entry falls back to the
// current register.
bool RegionFilled(int id, int n, const NU_GlblMode* mode) {
  return L().SS_Region_isFilled && L().SS_Region_isFilled(id, n, mode);
}
// An unlinked engine counts as not locked.
bool RegionLocked(int id, int n, const NU_GlblMode* mode) {
  return L().SS_Region_isLocked && L().SS_Region_isLocked(id, n, mode);
}
SS_Attr NoAttr() {
  SS_Attr a;
  SS_Attr_init(&a);
  return a;
}
void ClearAttr(NU_SsTenKey* tk) {
  const SS_Attr a = NoAttr();
  NU_AttrInputBuf_initByVal(&tk->attr, &a);
}
int Number(const NU_RegInputBuf* e) { return NU_RegInputBuf_getNumber(e); }

// ---- the mode tree -----------------------------------------------------------------------
const NODE_STATUS* TreeStatus() { return lgBlock_getNodeStatus(NU_TENKEY_BLOCK); }
bool Active(const char* path) { return node_querryActiveByAbsPath(TreeStatus(), NU_TENKEY_BLOCK, path) == 1; }
bool Selected(const char* path) { return node_querrySelectByAbsPath(TreeStatus(), NU_TENKEY_BLOCK, path) == 1; }

struct ModePaths {
  const char* master;      // the mode's master node
  const char* normal;      // the mode's NORMAL node
  const char* masterNorm;  // its master twin
};
constexpr ModePaths kSsPaths = {"@TENKEY@NORMAL@SNAPSHOT@MASTER", "@TENKEY@NORMAL@SNAPSHOT@NORMAL",
                                "@TENKEY@NORMAL@SNAPSHOT@MASTER@NORMAL"};
constexpr ModePaths kEffPaths = {"@TENKEY@NORMAL@EFFECT@MASTER", "@TENKEY@NORMAL@EFFECT@NORMAL",
                                 "@TENKEY@NORMAL@EFFECT@MASTER@NORMAL"};

// The NORMAL node the operation acts on: the one the last press handed in,
// else (none recorded since a restart or a reconfiguration) the mode's
// NORMAL node, or its master twin while master mode is chosen.
const char* NormalPath(const ModePaths& p) { return Selected(p.master) ? p.masterNorm : p.normal; }
void SetNormalChild(_NODE_BODY* node, const ModePaths& p, const char* child) {
  // The node is the NORMAL node itself, so its child is one step down: ".@RECALL". The buffer
  // leaves room for a child name of 13 characters.
  if (node) {
    char rel[16];
    snprintf(rel, sizeof rel, ".@%s", child);
    node_setByRelPath(node, rel);
    return;
  }
  // Without a node, snapshot RECALL becomes "@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL", or the same
  // below MASTER while the master node is selected.
  char path[80];
  snprintf(path, sizeof path, "%s@%s", NormalPath(p), child);
  node_setAllByAbsPath(NU_TENKEY_BLOCK, path);
}
// Chooses the node just as SetNormalChild does, so the question and the change always concern the
// same branch.
bool NormalChildIs(_NODE_BODY* node, const ModePaths& p, const char* child) {
  char path[80];
  if (node) {
    snprintf(path, sizeof path, ".@%s", child);
    return node_querrySelectByRelPath(TreeStatus(), node, path) == 1;
  }
  snprintf(path, sizeof path, "%s@%s", NormalPath(p), child);
  return Selected(path);
}
void SetTree(const char* path) { node_setAllByAbsPath(NU_TENKEY_BLOCK, path); }

// ---- events ------------------------------------------------------------------------------
bool OnPanelMain() { return g_panelMain.load() == std::this_thread::get_id(); }

// Whether the event's physical regions hold one of a logical set's.
bool EventMeets(const PendingEvent& e, const REGION_SELECT* sel) {
  // Without this link no event meets any set, and region and attribute events change nothing.
  if (!L().SS_PhsRgnGrp_meets) return false;
  const SS_PhsRgn* arr[kEventRgns];
  SS_PhsRgnGrp g;
  // The group is built again over local storage, so arr has to live as long as g. The meeting is
  // judged by the mode in force now, not by the one at the time of the event.
  SS_PhsRgnGrp_init(&g, arr, kEventRgns);
  for (int i = 0; i < e.count; ++i) SS_PhsRgnGrp_addRgn(&g, e.rgns[i]);
  return L().SS_PhsRgnGrp_meets(&g, sel, &g_tk.glblMode);
}

void ApplyEvent(const PendingEvent& e) {
  NU_SsTenKey* tk = NU_SsTenKey_p_singletons[0].load();
  // After a finalisation the slot is null and events are dropped until the object is made again.
  if (!tk) return;
  // The selection at the time of applying counts, which may differ from the one when the event was
  // raised.
  const REGION_SELECT sel = Selection();
  switch (e.kind) {
    case SS_EV_RGN_CHG: {
      // Only the reference region matters here, since the entry shows that region's current
      // register.
      const REGION_SELECT ref = NU_TenKey_oneRgn(Reference());
      NU_SsTenKey_notifyRgnChange(tk, EventMeets(e, &ref));
      break;
    }
    case SS_EV_REG_CHG:
      if (NU_GlblMode_get(&tk->glblMode) == NU_GLBL_SNAPSHOT) NU_RegDisplay_notifyRegChange(&tk->ssRegDisp, e.reg);
      break;
    case SS_EV_STORE: {
      // A store on any selected region, from this panel or another, puts the attribute buffer into
      // its storing state; the attribute event below ends it.
      if (SS_RgnGrp_meets(&e.sel, &sel)) NU_AttrInputBuf_toStoring(&tk->attr);
      break;
    }
    case SS_EV_ATTR_RECV:
      if (!EventMeets(e, &sel)) break;
      if (NU_AttrInputBuf_getStat(&tk->attr) == NU_ATTR_STORING) NU_AttrInputBuf_toNormal(&tk->attr);
      // The attributes are loaded afresh only in store mode, for the register shown, and only
      // while the operator has changed none, so that choices already made are not overwritten.
      if (NU_MtnMode_get(&tk->ssMtn) == NU_MTN_STORE && Number(&tk->ssEntry) == e.reg &&
          !NU_AttrInputBuf_isChangedAny(&tk->attr))
        NU_SsTenKey_initAttrForStr(tk);
      break;
    default:
      break;
  }
}

// Said in the log: the first ten, then every thousandth.
bool Tell(uint32_t n) { return n <= 10 || n % 1000 == 0; }

void Deliver(const PendingEvent& e) {
  // On Panel Main the event is applied at once, ahead of those still waiting in the ring.
  if (OnPanelMain()) {
    ApplyEvent(e);
    return;
  }
  std::lock_guard<std::mutex> g(g_ringLock);
  // A full ring refuses the new event and keeps the older ones.
  if (g_ringCount == kRing) {
    const uint32_t n = ++g_ringDropped;
    if (Tell(n)) flog_err("TKY", "ten-key: event queue full, event %d dropped (%u so far)\n", e.kind, n);
    return;
  }
  g_ring[(g_ringHead + g_ringCount) % kRing] = e;
  ++g_ringCount;
}

// The event as a pending record.  More physical regions than it holds
// cannot come from one logical set; if they did, the rest is left out
// with a line.
PendingEvent Pending(int kind, int16_t reg, const REGION_SELECT* sel, const SS_PhsRgnGrp* grp) {
  // Both sets are optional: a null sel leaves the set empty and a null grp leaves the count at 0.
  PendingEvent p;
  p.kind = kind;
  p.reg = reg;
  SS_RgnGrp_init(&p.sel);
  if (sel) p.sel = *sel;
  p.count = 0;
  if (!grp) return p;
  SS_PhsRgnPtr it;
  for (SS_PhsRgnGrp_top(grp, &it); const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it)) {
    if (p.count == kEventRgns) {
      flog_err("TKY", "ten-key: event %d names more than %d regions, the rest left out", kind, kEventRgns);
      break;
    }
    p.rgns[p.count++] = r;
  }
  return p;
}

void NU_SsTenKey_recvSsRegChgEvent(SS_EventReceiver*, const SS_Event* ev) {
  const int reg = SS_SsRegChgEvent_getRegNo(ev);
  // The number indexes the bit map below, so anything outside it is refused before use.
  if (reg < 0 || reg >= SS_ZVK_REGNUM) {
    const uint32_t n = g_regRefused.fetch_add(1) + 1;
    if (Tell(n)) flog_err("TKY", "ten-key: register %d changed is outside 0..%d, dropped (%u so far)\n", reg,
                          SS_ZVK_REGNUM - 1, n);
    return;
  }
  if (OnPanelMain()) {
    ApplyEvent(Pending(SS_EV_REG_CHG, static_cast<int16_t>(reg), nullptr, nullptr));
    return;
  }
  // Register 130 is bit 2 of word 2. The release order pairs with the acquiring exchange in
  // NU_SsTenKey_applyEvents.
  g_regChanged[reg / kRegWordBits].fetch_or(uint64_t{1} << (reg % kRegWordBits), std::memory_order_release);
}
void NU_SsTenKey_recvSsRgnChgEvent(SS_EventReceiver*, const SS_Event* ev) {
  Deliver(Pending(SS_EV_RGN_CHG, -1, nullptr, SS_SsRgnChgEvent_getChgRgns(ev)));
}
void NU_SsTenKey_recvStoreEvent(SS_EventReceiver*, const SS_Event* ev) {
  Deliver(Pending(SS_EV_STORE, -1, SS_SsStoreEvent_getRgns(ev), nullptr));
}
void NU_SsTenKey_recvAttrEvent(SS_EventReceiver*, const SS_Event* ev) {
  Deliver(Pending(SS_EV_ATTR_RECV, SS_SsAttrRecvEvent_getRegNo(ev), nullptr, SS_SsAttrRecvEvent_getRgns(ev)));
}
const SS_EventReceiverTbl NU_SsTenKey_funcTbl = {NU_SsTenKey_recvSsRegChgEvent, NU_SsTenKey_recvSsRgnChgEvent,
                                                  NU_SsTenKey_recvStoreEvent, NU_SsTenKey_recvAttrEvent};

// Registers the receiver unless the dispatcher holds it already (a
// re-creation after finalisation must not add a second one).
void RegisterReceiver(NU_SsTenKey* tk) {
  SS_EventDispatcher* d = SS_SnapShot_getEventDispatcher(tk->facade);
  // The address is enough to recognise the receiver, because the object is always rebuilt in the
  // same static storage.
  for (auto& s : d->slot)
    if (s.load() == &tk->receiver) return;
  if (!SS_EventDispatcher_registerReceiver(d, &tk->receiver).ok)
    flog_err("TKY", "ten-key: no free snapshot event slot, the ten-key will not follow other panels");
}

// Resets entries, motions, attributes and displays, but not the mode, the sub mode or the
// receiver. The common selector must already be set, since the entries and displays are given its
// address.
void InitEntries(NU_SsTenKey* tk) {
  NU_RgnSelector* common = tk->commonSelector;
  NU_AttrInputBuf_init(&tk->attr);
  // Null until a press hands a node in; until then the tree is changed by absolute paths.
  tk->ssNormalNode = nullptr;
  NU_MtnMode_init(&tk->ssMtn);
  NU_RegInputBuf_init(&tk->ssEntry, common, &tk->glblMode, 99);
  tk->effNormalNode = nullptr;
  NU_MtnMode_init(&tk->effMtn);
  NU_RegInputBuf_init(&tk->effEntry, common, &tk->glblMode, 999);
  // Unbound until the next tally pass: a new configuration may move the
  // block's status area.
  NU_RgnSbRegDisplay_init(&tk->rgnDisp, common, &tk->subMode.mode, &tk->ssEntry, true);
  NU_StoreDisplay_init(&tk->storeDisp, common);
  NU_AttrDisplay_init(&tk->ssAttrDisp, &tk->attr, &tk->ssMtn, common, &tk->ssEntry);
  NU_AttrDisplay_init(&tk->effAttrDisp, &tk->attr, &tk->effMtn, common, &tk->effEntry);
  NU_MtnModeDisplay_init(&tk->ssMtnDisp, &tk->ssMtn);
  NU_RegDisplay_init(&tk->ssRegDisp, &tk->ssEntry, &tk->ssMtn, common, &tk->glblMode);
  NU_MtnModeDisplay_init(&tk->effMtnDisp, &tk->effMtn);
  NU_RegDisplay_init(&tk->effRegDisp, &tk->effEntry, &tk->effMtn, common, &tk->glblMode);
}

// Called with g_makeLock held. The slot is filled only after this returns, so an event that comes
// through the still registered receiver finds no object and is dropped instead of meeting a
// half-built one.
void Make() {
  NU_SsTenKey* tk = &g_tk;
  tk->commonSelector = Common();
  tk->facade = SS_SnapShot_getStrct();
  NU_GlblMode_init(&tk->glblMode);
  InitStsLd_t* ld = InitStatus_GetLd();
  NU_SubMode_init(&tk->subMode, ld ? &ld->tenkey_sub_mode : nullptr);
  // Every creation starts in the snapshot sub mode.
  NU_SubMode_toSnapshotMode(&tk->subMode);
  InitEntries(tk);
  SS_EventReceiver_init(&tk->receiver, tk, &NU_SsTenKey_funcTbl);
  RegisterReceiver(tk);
  NU_SsTenKey_p_eventrcvrs[0] = &tk->receiver;
  NU_UndoDisplay_init(&tk->undoDisp);
}

// ---- shared steps of the operations --------------------------------------------------------
// After a recall: the entry keeps n when the reference region's register
// is filled, else shows the current register.
void AfterRecall(NU_RegInputBuf* e, int ref, int n, const NU_GlblMode* mode) {
  if (RegionFilled(ref, n, mode))
    NU_RegInputBuf_initBuf(e, n);
  else
    NU_RegInputBuf_initCurReg(e);
}
// Reads as 0 while the engineering setup is not there.
int EngByte(size_t offset) { return SetupMasterEngBuf ? SetupMasterEngBuf[offset] : 0; }

void SnapshotUndo(NU_SsTenKey* tk, void (*op)(REGION_SELECT*)) {
  // The operation takes a writable pointer, so it gets a local copy and cannot alter the common
  // selection. The lamp flashes and the entry is reset even when the operation is not linked.
  REGION_SELECT sel = Selection();
  if (op) op(&sel);
  NU_UndoDisplay_flash(&tk->undoDisp);
  NU_SsTenKey_initBuf(tk);
}
// The flag tells the two undos apart: 1 for recall, 0 for store.
void EffectUndo(NU_SsTenKey* tk, uint8_t flag) {
  const REGION_SELECT sel = Selection();
  if (auto f = L().TLKF_SendRegUndo) f(&sel, flag);
  NU_UndoDisplay_flash(&tk->undoDisp);
  NU_EffTenKey_initBuf(tk);
}

// The master forms of a mode: leave the normal node's RECALL / STORE for
// the master twin's and back.
struct MasterPaths {
  const char* recall;
  const char* store;
};
constexpr MasterPaths kSsMaster = {"@TENKEY@NORMAL@SNAPSHOT@MASTER@NORMAL@RECALL",
                                   "@TENKEY@NORMAL@SNAPSHOT@MASTER@NORMAL@STORE"};
constexpr MasterPaths kSsNormal = {"@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL", "@TENKEY@NORMAL@SNAPSHOT@NORMAL@STORE"};
constexpr MasterPaths kEffMaster = {"@TENKEY@NORMAL@EFFECT@MASTER@NORMAL@RECALL",
                                    "@TENKEY@NORMAL@EFFECT@MASTER@NORMAL@STORE"};
constexpr MasterPaths kEffNormal = {"@TENKEY@NORMAL@EFFECT@NORMAL@RECALL", "@TENKEY@NORMAL@EFFECT@NORMAL@STORE"};

void ExitMaster(NU_MtnMode* mtn, const MasterPaths& p) {
  NU_SsTenKey_unselectMasterMode();
  // The motion is carried over: leaving from STORE ends in the normal node's STORE, leaving from
  // anything else in RECALL.
  const bool store = NU_MtnMode_getNormalMode(mtn) == NU_MTN_STORE;
  SetTree(store ? p.store : p.recall);
  NU_MtnMode_set(mtn, store ? NU_MTN_STORE : NU_MTN_RECALL);
}
void AddMaster(NU_SsTenKey* tk) {
  REGION_SELECT s;
  NU_RgnSelector_getRgnSelBmp(Common(), &s);
  // Tested first, because toggling a selected MASTER would remove it. The attributes are cleared
  // since master recalls and stores pass none.
  if (!SS_RgnGrp_includes(&s, kRgnMaster)) NU_RgnSelector_toggleRgnSel(Common(), kRgnMaster);
  ClearAttr(tk);
}
int MasterSearch(NU_RegInputBuf* e, const NU_GlblMode* mode) {
  // Region 54 alone is both candidate and selection, so the other selected regions have no say in
  // what is vacant.
  const REGION_SELECT m = NU_TenKey_oneRgn(kRgnMaster);
  return NU_SsTenKey_searchAndInput(e, &m, &m, mode);
}
// Makes the number now shown the entry's own; with no number the entry is left alone.
void FreezeShown(NU_RegInputBuf* e) {
  const int n = Number(e);
  if (n != -1) NU_RegInputBuf_initBuf(e, n);
}
void SetModeMaster(NU_SsTenKey* tk, NU_MtnMode* mtn, NU_RegInputBuf* e, int mode) {
  const int before = NU_MtnMode_get(mtn);
  NU_MtnMode_set(mtn, mode);
  const int after = NU_MtnMode_get(mtn);
  // Unlike SetMode, a change in either direction keeps the shown number, and going to STORE loads
  // no attributes.
  if (before != after && (after == NU_MTN_RECALL || after == NU_MTN_STORE)) {
    FreezeShown(e);
    ClearAttr(tk);
  }
}

}  // namespace

// ---- creation and access --------------------------------------------------------------------

NU_SsTenKey* NU_SsTenKey_getStrct(int slot) {
  // Only slot 0 has an object: the queued events apply to it alone.
  if (slot != 0) return nullptr;  // negative slots too
  // Held while the object is built, so two first callers cannot both build it. It is not
  // recursive, so nothing called from Make may come back here.
  std::lock_guard<std::mutex> g(g_makeLock);
  if (!NU_SsTenKey_p_singletons[slot].load()) {
    Make();
    NU_SsTenKey_p_singletons[slot].store(&g_tk);
  }
  return NU_SsTenKey_p_singletons[slot].load();
}
NU_GlblMode* NU_SsTenKey_getTkyGlblMode() { return &NU_SsTenKey_getStrct(0)->glblMode; }
NU_GlblMode* NU_SsTenKey_getGlblMode(NU_SsTenKey* tk) { return &tk->glblMode; }

// The slot goes null first, so events that arrive during the rest find no object. The two locks
// are taken in this order, and no code here takes them the other way round.
void NU_SsTenKey_initStrct() {
  std::lock_guard<std::mutex> g(g_makeLock);
  for (auto& t : NU_SsTenKey_p_singletons) t.store(nullptr);
  for (auto& r : NU_SsTenKey_p_eventrcvrs) r = nullptr;
  NU_RgnSelector_resetCommon();
  std::lock_guard<std::mutex> r(g_ringLock);
  g_ringHead = g_ringCount = 0;
  for (auto& w : g_regChanged) w.store(0);
}

void NU_SsTenKey_init(NU_SsTenKey* tk) {
  // A null object is accepted and nothing is done.
  if (tk) InitEntries(tk);
}
void NU_SsTenKey_setNormalNode(NU_SsTenKey* tk, _NODE_BODY* node) { tk->ssNormalNode = node; }
void NU_EffTenKey_setNormalNode(NU_SsTenKey* tk, _NODE_BODY* node) { tk->effNormalNode = node; }
void NU_SsTenKey_setRgnDispMode(NU_SsTenKey* tk, int mode) { NU_RgnSbRegDisplay_setMode(&tk->rgnDisp, mode); }
bool NU_SsTenKey_isOnSsMode() { return Active("@TENKEY@NORMAL@SNAPSHOT"); }
bool NU_SsTenKey_isRegionActive(int region) {
  const REGION_SELECT s = Selection();
  return SS_RgnGrp_includes(&s, region);
}

int Pnlmain_GetEffectRegNo() { return effect_reg_no.load(); }
// The number is cut to 16 bits, so -1 survives but larger values than that would wrap.
void Pnlmain_SetEffectRegNo(int n) { effect_reg_no.store(static_cast<int16_t>(n)); }

void NU_SsTenKey_applyEvents() {
  g_panelMain.store(std::this_thread::get_id());
  // Static because of its size: the region pointers alone take 360 times 100 places, about 288 KB
  // with 8-byte pointers. For the same reason two threads must not run this function at once.
  static PendingEvent batch[kRing];  // Panel Main only
  int n = 0;
  {
    // The lock covers only the copy. Applying an event may load attributes and draw, and the
    // posting threads must not wait for that.
    std::lock_guard<std::mutex> g(g_ringLock);
    for (; n < g_ringCount; ++n) batch[n] = g_ring[(g_ringHead + n) % kRing];
    g_ringHead = g_ringCount = 0;
  }
  for (int i = 0; i < n; ++i) ApplyEvent(batch[i]);
  // Register changes after the queued events: a redraw reads the registers
  // as they are now and must find the entry where the region changes left it.
  for (int w = 0; w < kRegWords; ++w) {
    // The exchange takes and clears a word in one step, so a bit set afterwards waits for the next
    // pass. Each turn handles the lowest bit and then removes it: bits 3 and 5 in word 1 give
    // registers 67 and 69.
    for (uint64_t bits = g_regChanged[w].exchange(0, std::memory_order_acquire); bits; bits &= bits - 1) {
      const int reg = w * kRegWordBits + std::countr_zero(bits);
      ApplyEvent(Pending(SS_EV_REG_CHG, static_cast<int16_t>(reg), nullptr, nullptr));
    }
  }
}

// ---- snapshot operations ---------------------------------------------------------------------

namespace {
// The snapshot and effect halves of the ten-key: their register entry,
// motion mode and the attribute loader of a store.
struct ModeHalf {
  NU_RegInputBuf NU_SsTenKey::*entry;
  NU_MtnMode NU_SsTenKey::*mtn;
  void (*loadStoreAttr)(NU_SsTenKey* tk);
  NU_RegDisplay NU_SsTenKey::*regDisp;
};
// The steps below reach a half through member pointers, so one body serves both: tk->*h.entry is
// ssEntry with this table and effEntry with the other.
constexpr ModeHalf kSsHalf = {&NU_SsTenKey::ssEntry, &NU_SsTenKey::ssMtn, NU_SsTenKey_initAttrForStr,
                              &NU_SsTenKey::ssRegDisp};
constexpr ModeHalf kEffHalf = {&NU_SsTenKey::effEntry, &NU_SsTenKey::effMtn, NU_EffTenKey_initAttrForStr,
                               &NU_SsTenKey::effRegDisp};

// Redrawn at once by the actions below, so that the operator sees the
// change in this field; an unbound display draws nothing.
void ShowRegLine(NU_SsTenKey* tk, const ModeHalf& h) { NU_RegDisplay_display(&(tk->*h.regDisp)); }
void ShowRegions(NU_SsTenKey* tk) { NU_RgnSbRegDisplay_display(&tk->rgnDisp); }

// The store's attributes in store mode, none in recall mode.
void InitAttr(NU_SsTenKey* tk, const ModeHalf& h) {
  if (NU_MtnMode_getNormalMode(&(tk->*h.mtn)) == NU_MTN_STORE)
    h.loadStoreAttr(tk);
  else
    ClearAttr(tk);
}
// The digit must go in first, because the line drawn and the attributes loaded both depend on the
// resulting number.
void ChangeReg(NU_SsTenKey* tk, const ModeHalf& h, int digit) {
  NU_RegInputBuf_input(&(tk->*h.entry), digit);
  ShowRegLine(tk, h);
  InitAttr(tk, h);
}
// Clears the attributes whatever the motion, where InitBuf lets the motion decide.
void InitBufForRcl(NU_SsTenKey* tk, const ModeHalf& h) {
  NU_RegInputBuf_initCurReg(&(tk->*h.entry));
  ClearAttr(tk);
}
void InitBuf(NU_SsTenKey* tk, const ModeHalf& h) {
  // Before the attributes, since the store loader reads its number from the entry.
  NU_RegInputBuf_initCurReg(&(tk->*h.entry));
  InitAttr(tk, h);
}
// Between recall and store: back to recall resets the entry, on to store
// loads the attributes of the shown register.
void SetMode(NU_SsTenKey* tk, const ModeHalf& h, int mode) {
  NU_MtnMode* m = &(tk->*h.mtn);
  const int before = NU_MtnMode_get(m);
  NU_MtnMode_set(m, mode);
  // Comparing the two readings means that STORE pressed again in store mode changes nothing and
  // the attributes chosen so far are kept.
  const int after = NU_MtnMode_get(m);
  if (before == NU_MTN_STORE && after == NU_MTN_RECALL) InitBufForRcl(tk, h);
  if (before == NU_MTN_RECALL && after == NU_MTN_STORE) h.loadStoreAttr(tk);
}
}  // namespace

void NU_SsTenKey_changeReg(NU_SsTenKey* tk, int digit) { ChangeReg(tk, kSsHalf, digit); }
void NU_SsTenKey_initBufForRcl(NU_SsTenKey* tk) { InitBufForRcl(tk, kSsHalf); }
// With no number or no link the buffer is filled with no attributes, so none of the previous
// register's remain.
void NU_SsTenKey_initAttrForStr(NU_SsTenKey* tk) {
  const int n = Number(&tk->ssEntry);
  SS_Attr a = NoAttr();
  if (n != -1 && L().SS_RgnGrp_getAttr) {
    const REGION_SELECT sel = Selection();
    L().SS_RgnGrp_getAttr(&sel, n, &a);
  }
  NU_AttrInputBuf_initByVal(&tk->attr, &a);
}
void NU_SsTenKey_initBuf(NU_SsTenKey* tk) { InitBuf(tk, kSsHalf); }
void NU_SsTenKey_initAttr(NU_SsTenKey* tk) { InitAttr(tk, kSsHalf); }
void NU_SsTenKey_setMode(NU_SsTenKey* tk, int mode) { SetMode(tk, kSsHalf, mode); }

void NU_SsTenKey_recall(NU_SsTenKey* tk) {
  const int n = Number(&tk->ssEntry);
  if (n == -1) return;
  REGION_SELECT sel = Selection();
  // The attributes go along with their changed marks, so the engine can tell which of them the
  // operator touched.
  const bool ok = L().SS_SnapShot_recall &&
                  L().SS_SnapShot_recall(&sel, n, NU_AttrInputBuf_get(&tk->attr), NU_AttrInputBuf_isChanged(&tk->attr));
  if (ok) {
    AfterRecall(&tk->ssEntry, Reference(), n, &tk->glblMode);
    ClearAttr(tk);
  } else {
    // On a refusal the attributes stay as chosen; only the number is given up.
    Beep();
    NU_RegInputBuf_initCurReg(&tk->ssEntry);
  }
}

namespace {
// 1 stored into an unlocked reference register (or nothing to store),
// 0 refused, 2 stored but the reference's register is locked.
int SnapshotStore(NU_SsTenKey* tk) {
  const int n = Number(&tk->ssEntry);
  // Counted as done, so that NU_SsTenKey_storeWithoutBeep does not report an empty entry as a
  // failure.
  if (n == -1) return 1;
  REGION_SELECT sel = Selection();
  const bool ok = L().SS_SnapShot_store &&
                  L().SS_SnapShot_store(&sel, n, NU_AttrInputBuf_get(&tk->attr), NU_AttrInputBuf_isChanged(&tk->attr));
  if (!ok) {
    NU_RegInputBuf_initCurReg(&tk->ssEntry);
    return 0;
  }
  // Asked after the store has been accepted: with several regions selected the others may be
  // stored although the reference is locked. The number cannot then be shown as the reference's,
  // so the entry goes to the current register.
  const bool locked = RegionLocked(Reference(), n, &tk->glblMode);
  if (locked)
    NU_RegInputBuf_initCurReg(&tk->ssEntry);
  else
    NU_RegInputBuf_initBuf(&tk->ssEntry, n);
  // Reached by results 1 and 2; a refused store returns earlier and stays in STORE.
  SetNormalChild(tk->ssNormalNode, kSsPaths, "RECALL");
  return locked ? 2 : 1;
}
}  // namespace

int NU_SsTenKey_storeWithoutBeep(NU_SsTenKey* tk) { return SnapshotStore(tk) == 1 ? 1 : 0; }
void NU_SsTenKey_store(NU_SsTenKey* tk) {
  if (Number(&tk->ssEntry) == -1) return;
  // Result 2 beeps too, although the store as such was accepted.
  if (SnapshotStore(tk) != 1) Beep();
}
void NU_SsTenKey_recallUndo(NU_SsTenKey* tk) { SnapshotUndo(tk, L().SS_SnapShot_recallUndo); }
void NU_SsTenKey_storeUndo(NU_SsTenKey* tk) { SnapshotUndo(tk, L().SS_SnapShot_storeUndo); }

void NU_SsTenKey_deleteRgn(NU_SsTenKey* tk, int region) {
  // Deleting works only while STORE is chosen, on the pressed region alone and not on the whole
  // selection. Register 0 is refused along with an empty entry.
  if (!NormalChildIs(tk->ssNormalNode, kSsPaths, "STORE")) return;
  const int n = Number(&tk->ssEntry);
  if (n <= 0) return;
  REGION_SELECT one = NU_TenKey_oneRgn(region);
  if (auto f = L().SS_SnapShot_delete) f(&one, n);
}

int NU_SsTenKey_searchVcnt(int a, bool forced, int first, int last, const REGION_SELECT* cand,
                           const REGION_SELECT* sel, const NU_GlblMode* mode) {
  const TkyLinks& k = L();
  const int start = a == -1 ? 0 : a;
  auto valid = [&](const REGION_SELECT* s, int n) { return k.SS_RgnGrp_isValidAny && k.SS_RgnGrp_isValidAny(s, n, mode); };
  auto filled = [&](const REGION_SELECT* s, int n) { return k.SS_RgnGrp_isFilled && k.SS_RgnGrp_isFilled(s, n, mode); };
  // The start itself is the answer when it is valid and vacant for the candidates.
  if (valid(cand, start) && !filled(cand, start)) return start;
  // A typed number that is vacant in the selected regions but filled in another candidate region
  // is searched on over the candidates, so the result is vacant there as well. In the other cases,
  // and always when forced, only the selected regions are searched.
  const REGION_SELECT* set = !forced && valid(sel, start) && !filled(sel, start) ? cand : sel;
  return k.SS_RgnGrp_searchVcntReg ? k.SS_RgnGrp_searchVcntReg(set, start, mode, first, last) : -1;
}

// Finds the register block to search and the number to start from, then enters the result. forced
// marks a start that was moved on from the entry's number. An empty selection gives -1 without a
// beep.
int NU_SsTenKey_searchAndInput(NU_RegInputBuf* entry, const REGION_SELECT* cand, const REGION_SELECT* sel,
                               const NU_GlblMode* mode) {
  const TkyLinks& k = L();
  if (SS_RgnGrp_isEmpty(sel)) return -1;
  auto run = [&](int n, int* first, int* last) {
    return k.SS_RgnGrp_getValidRegBlock && k.SS_RgnGrp_getValidRegBlock(sel, n, first, last);
  };
  int a = Number(entry), first = 0, last = 0;
  bool forced = false;
  auto curReg = [&] {
    const int ref = NU_RegInputBuf_getReferencingRgn(entry);
    return k.SS_Region_getCurRegNo ? k.SS_Region_getCurRegNo(ref, mode) : -1;
  };
  if (a == -1) {
    // With no number the block is asked for with -1 and a stays -1, which NU_SsTenKey_searchVcnt
    // reads as a start at 0. Only if there is no such block is 1 tried.
    if (!run(-1, &first, &last)) {
      a = 1;
      if (!run(a, &first, &last)) return -1;
      forced = true;
    }
  } else if (a == curReg()) {
    if (run(a, &first, &last)) {
      // From the current register the search moves on by one and wraps inside the block: in a
      // block 1..20, 5 goes to 6 and 20 goes to 1.
      a = a + 1 > last ? first : a + 1;
    } else {
      a = a + 1;
      if (!run(a, &first, &last)) return -1;
    }
    forced = true;
  } else if (!run(a, &first, &last)) {
    // A typed number outside every block gets one more try with the number after it.
    a = a + 1;
    if (!run(a, &first, &last)) return -1;
    forced = true;
  }
  const int r = NU_SsTenKey_searchVcnt(a, forced, first, last, cand, sel, mode);
  if (r == -1) {
    Beep();
  } else if (k.SS_RgnGrp_isValidAny && k.SS_RgnGrp_isValidAny(sel, r, mode)) {
    // Finding the number already in the entry is answered with a beep, since nothing would visibly
    // change. The number is returned all the same.
    if (r == Number(entry))
      Beep();
    else
      NU_RegInputBuf_initBuf(entry, r);
  }
  return r;
}

int NU_SsTenKey_searchVcntReg(NU_SsTenKey* tk) {
  REGION_SELECT cand;
  NU_TenKey_candidateRgns(&cand);
  const REGION_SELECT sel = Selection();
  const int r = NU_SsTenKey_searchAndInput(&tk->ssEntry, &cand, &sel, &tk->glblMode);
  // The entry may now name another register, so the attributes of a store are loaded again for it.
  if (r != -1) NU_SsTenKey_initAttr(tk);
  return r;
}

void NU_TenKey_recordRegEvent(int id, const REGION_SELECT* sel, int n, _LG_EV_MESSAGE* event) {
  auto f = L().MacroAttachRegEventEntry;
  if (!f) return;
  // Region ids run below SS_RGN_NONE and each comes once, so one place per id is enough. A null
  // set records no regions.
  int ids[SS_RGN_NONE];
  int count = 0;
  for (int r = sel ? SS_RgnGrp_top(sel) : SS_RGN_NONE; r < SS_RGN_NONE; r = SS_RgnGrp_next(sel, r)) ids[count++] = r;
  f(id, event, ids, count, n);
}

void NU_SsTenKey_recallAndRaiseMacroEvent(NU_SsTenKey* tk, _LG_EV_MESSAGE* event) {
  // Number, selection and reference are taken before the recall, because a recall that fails puts
  // the entry back to the current register.
  const int n = Number(&tk->ssEntry);
  const REGION_SELECT sel = Selection();
  const int ref = Reference();
  NU_SsTenKey_recall(tk);
  // What decides is whether the reference's register is filled, not whether the recall reported
  // success.
  if (n != -1 && RegionFilled(ref, n, &tk->glblMode)) NU_TenKey_recordRegEvent(kEvSnapshot, &sel, n, event);
}

void NU_SsTenKey_selectAllRgn(NU_SsTenKey* tk) {
  NU_RgnSelector_selectAllRgn(Common());
  // Ahead of the two redraws, so the line is drawn with the number that belongs to the new
  // selection.
  NU_SsTenKey_initBuf(tk);
  ShowRegions(tk);
  ShowRegLine(tk, kSsHalf);
}
void NU_SsTenKey_toggleRgnSel(NU_SsTenKey* tk, int region) {
  // The entry is refreshed only when the reference may have changed. The attributes are loaded in
  // either case, because they are read for the whole selection.
  if (NU_RgnSelector_toggleRgnSel(Common(), region)) NU_SsTenKey_notifyRgnChange(tk, true);
  ShowRegions(tk);
  NU_SsTenKey_initAttr(tk);
}
void NU_SsTenKey_changeRefRgn(NU_SsTenKey* tk, int region) {
  // MASTER cannot become the reference. Otherwise the region is not used: the selector takes the
  // last pressed button.
  if (region == kRgnMaster) return;
  if (NU_RgnSelector_changeRefRgn(Common())) NU_SsTenKey_notifyRgnChange(tk, true);
  ShowRegions(tk);
}
void NU_SsTenKey_toggleAttr(NU_SsTenKey* tk, uint64_t tag) { NU_AttrInputBuf_toggleLDT(&tk->attr, tag); }
void NU_SsTenKey_undoDispInit(NU_SsTenKey* tk) { NU_UndoDisplay_turnOff(&tk->undoDisp); }

void NU_SsTenKey_notifyRgnChange(NU_SsTenKey* tk, bool hit) {
  if (!hit) return;
  NU_RegInputBuf_notifyChgCurReg(&tk->ssEntry);
  // While a number is being typed, the line and the attributes are left to the operator.
  if (NU_RegInputBuf_getStat(&tk->ssEntry) == NU_REGIN_TYPING) return;
  const bool shown = NU_GlblMode_get(&tk->glblMode) == NU_GLBL_SNAPSHOT;
  if (shown) ShowRegLine(tk, kSsHalf);
  // Loaded even when the snapshot side is not on show, so that it is right when it comes back;
  // only the drawing depends on the mode.
  NU_SsTenKey_initAttr(tk);
  if (shown) NU_AttrDisplay_display(&tk->ssAttrDisp);
}

// ---- snapshot master -------------------------------------------------------------------------

void NU_SsTenKey_selectMasterMode(NU_SsTenKey* tk) { AddMaster(tk); }
void NU_SsTenKey_unselectMasterMode(NU_SsTenKey*) { NU_SsTenKey_unselectMasterMode(); }

void NU_SsTenKey_initMasterMode(NU_SsTenKey* tk) {
  // A second press inside master mode changes nothing.
  if (Active(kSsPaths.master)) return;
  const bool store = NU_MtnMode_getNormalMode(&tk->ssMtn) == NU_MTN_STORE;
  NU_MtnMode_set(&tk->ssMtn, store ? NU_MTN_STORE : NU_MTN_RECALL);
  SetTree(store ? kSsMaster.store : kSsMaster.recall);
  NU_SsTenKey_selectMasterMode(tk);
}
void NU_SsTenKey_exitMasterMode(NU_SsTenKey* tk) { ExitMaster(&tk->ssMtn, kSsNormal); }

void NU_SsTenKey_recall_master(NU_SsTenKey* tk) {
  const int n = Number(&tk->ssEntry);
  if (n == -1) return;
  // Only the number is passed. The selection plays no part, though the entry afterwards still goes
  // by the reference region.
  if (L().MSS_MssRegion_recall && L().MSS_MssRegion_recall(n)) {
    AfterRecall(&tk->ssEntry, Reference(), n, &tk->glblMode);
    ClearAttr(tk);
  } else {
    Beep();
    NU_RegInputBuf_initCurReg(&tk->ssEntry);
  }
}
void NU_SsTenKey_store_master(NU_SsTenKey* tk) {
  const int n = Number(&tk->ssEntry);
  if (n == -1) return;
  if (!(L().MSS_MssRegion_store && L().MSS_MssRegion_store(n))) {
    Beep();
    NU_RegInputBuf_initCurReg(&tk->ssEntry);
    return;
  }
  // A locked reference sends the entry to the current register as in the normal store, but without
  // a beep.
  if (RegionLocked(Reference(), n, &tk->glblMode))
    NU_RegInputBuf_initCurReg(&tk->ssEntry);
  else
    NU_RegInputBuf_initBuf(&tk->ssEntry, n);
  SetNormalChild(tk->ssNormalNode, kSsPaths, "RECALL");
}
void NU_SsTenKey_changeReg_master(NU_SsTenKey* tk, int digit) {
  NU_RegInputBuf_input(&tk->ssEntry, digit);
  ClearAttr(tk);
}
int NU_SsTenKey_master_searchVcntReg(NU_SsTenKey* tk) { return MasterSearch(&tk->ssEntry, &tk->glblMode); }
void NU_SsTenKey_master_setCurRgn(NU_SsTenKey* tk) { FreezeShown(&tk->ssEntry); }
void NU_SsTenKey_setMode_master(NU_SsTenKey* tk, int mode) { SetModeMaster(tk, &tk->ssMtn, &tk->ssEntry, mode); }

void NU_SsTenKey_recallAndRaiseMacroEvent_master(NU_SsTenKey* tk, _LG_EV_MESSAGE* event) {
  const int n = Number(&tk->ssEntry);
  NU_SsTenKey_recall_master(tk);
  // The number is the one from before the recall. The event is recorded only if that master
  // register exists, and it carries no region list.
  if (n == -1 || !L().MacroCheckExistSbReg || !L().MacroCheckExistSbReg(kRgnMaster, n)) return;
  if (auto f = L().MacroAttachRegEventEntry) f(kEvMasterSnapshot, event, nullptr, 0, n);
}

// ---- effect operations -----------------------------------------------------------------------

void NU_EffTenKey_changeReg(NU_SsTenKey* tk, int digit) { ChangeReg(tk, kEffHalf, digit); }
void NU_EffTenKey_initBufForRcl(NU_SsTenKey* tk) { InitBufForRcl(tk, kEffHalf); }
void NU_EffTenKey_initAttrForStr(NU_SsTenKey* tk) {
  SS_Attr a = NoAttr();
  const int n = Number(&tk->effEntry);
  uint16_t duration = 0;
  // Only the reference region is asked, where the snapshot loader asks the whole selection. Status
  // 1 switches attribute 0 on; the duration is not used here.
  if (n != -1 && L().TLKF_GetEffDissStatus && L().TLKF_GetEffDissStatus(Reference(), n, &duration) == 1)
    SS_Attr_set(&a, 0);
  NU_AttrInputBuf_initByVal(&tk->attr, &a);
}
// Loads the store attributes whatever the motion is, unlike NU_EffTenKey_initBuf.
void NU_EffTenKey_initBufForStr(NU_SsTenKey* tk) {
  NU_RegInputBuf_initCurReg(&tk->effEntry);
  NU_EffTenKey_initAttrForStr(tk);
}
void NU_EffTenKey_initBuf(NU_SsTenKey* tk) { InitBuf(tk, kEffHalf); }
void NU_EffTenKey_initAttr(NU_SsTenKey* tk) { InitAttr(tk, kEffHalf); }
void NU_EffTenKey_setMode(NU_SsTenKey* tk, int mode) { SetMode(tk, kEffHalf, mode); }
void NU_EffTenKey_toggleRgnSel(NU_SsTenKey* tk, int region) {
  NU_RgnSelector_toggleRgnSel(Common(), region);
  ShowRegions(tk);
  NU_EffTenKey_initAttr(tk);
}
void NU_EffTenKey_selectAllRgn(NU_SsTenKey* tk) {
  NU_RgnSelector_selectAllRgn(Common());
  NU_SsTenKey_initBuf(tk);
  ShowRegions(tk);
  ShowRegLine(tk, kEffHalf);
  // Both halves share the attribute buffer and NU_SsTenKey_initBuf has just filled it by the
  // snapshot's motion, so the effect's own loading has to come after it.
  NU_EffTenKey_initAttr(tk);
}
void NU_EffTenKey_changeRefRgn(NU_SsTenKey* tk, int region) {
  if (region == kRgnMaster) return;
  NU_RgnSelector_changeRefRgn(Common());
  // Told on every press, without asking the selector whether the reference really changed.
  NU_RegInputBuf_notifyChgCurReg(&tk->effEntry);
  ShowRegions(tk);
  ShowRegLine(tk, kEffHalf);
}
void NU_EffTenKey_toggleAttr(NU_SsTenKey* tk, uint64_t tag) { NU_AttrInputBuf_toggleLDT(&tk->attr, tag); }
void NU_EffTenKey_undoDispInit(NU_SsTenKey* tk) { NU_UndoDisplay_turnOff(&tk->undoDisp); }


void NU_EffTenKey_recall(NU_SsTenKey* tk) {
  const int n = Number(&tk->effEntry);
  if (n != -1) {
    const REGION_SELECT sel = Selection();
    // With attribute 0 on, the duration held for register 0 is read and sent to the selected
    // regions ahead of the recall itself. It stays 0 if it cannot be read.
    if (SS_Attr_isOn(NU_AttrInputBuf_get(&tk->attr), 0)) {
      uint16_t duration = 0;
      if (auto g = L().TLKF_GetEffDissStatus) g(Reference(), 0, &duration);
      if (auto f = L().TLKF_SendEffDiss) f(&sel, 0, 0, duration, 1);
    }
    // Read before the recall is sent, so it is the register the regions are on at this moment, not
    // n.
    Pnlmain_SetEffectRegNo(SS_EffTimeline_curRegNoOf(&sel));
    const int m = EngByte(kEngRecallMode);
    // Only 1 and 2 pass through; any other setup value, 7 for example, is sent as 0.
    const uint8_t mode = static_cast<uint8_t>(m == 1 || m == 2 ? m : 0);
    if (auto f = L().TLKF_SendRecall)
      f(&sel, static_cast<uint16_t>(n), mode, static_cast<uint8_t>(EngByte(kEngKfAutoInsert)));
    NU_RegInputBuf_initBuf(&tk->effEntry, n);
    ClearAttr(tk);
  }
  // Called even when there was no number to recall.
  if (auto f = L().devAct_kf_editModeSel) f();
}

void NU_EffTenKey_store(NU_SsTenKey* tk) {
  const int n = Number(&tk->effEntry);
  if (n == -1) return;
  const REGION_SELECT sel = Selection();
  // The lock is tested before anything is sent. A refusal keeps the tree in STORE and leaves the
  // noted effect register as it was.
  if (L().SS_RgnGrp_isLocked && L().SS_RgnGrp_isLocked(&sel, n, &tk->glblMode)) {
    Beep();
    NU_RegInputBuf_initCurReg(&tk->effEntry);
    return;
  }
  Pnlmain_SetEffectRegNo(SS_EffTimeline_curRegNoOf(&sel));
  if (auto f = L().TLKF_SendStore) f(&sel, static_cast<uint16_t>(n));
  if (RegionLocked(Reference(), n, &tk->glblMode)) {
    NU_RegInputBuf_initCurReg(&tk->effEntry);
    // With the reference locked, the number noted just above is withdrawn again.
    Pnlmain_SetEffectRegNo(-1);
  } else {
    NU_RegInputBuf_initBuf(&tk->effEntry, n);
  }
  SetNormalChild(tk->effNormalNode, kEffPaths, "RECALL");
}
void NU_EffTenKey_recallUndo(NU_SsTenKey* tk) { EffectUndo(tk, 1); }
void NU_EffTenKey_storeUndo(NU_SsTenKey* tk) { EffectUndo(tk, 0); }

int NU_EffTenKey_searchVcntReg(NU_SsTenKey* tk) {
  REGION_SELECT cand;
  NU_TenKey_candidateRgns(&cand);
  const REGION_SELECT sel = Selection();
  const int r = NU_SsTenKey_searchAndInput(&tk->effEntry, &cand, &sel, &tk->glblMode);
  // A search that found something drops the noted register; a failed one keeps it.
  if (r != -1) Pnlmain_SetEffectRegNo(-1);
  return r;
}

void NU_EffTenKey_LocalGlb() {
  const REGION_SELECT sel = Selection();
  if (auto f = L().SS_EffectRegion_rgnSelChanged) f(&sel);
  if (auto f = L().kf_linkRefresh) f();
}

// ---- effect master ---------------------------------------------------------------------------

// Region 54 is added before the tree is set: adding it runs the master-on
// hook, which follows the field's active path, and when EFFECT was chosen
// in this same field (a flex pad's master effect recall presses EFFECT
// and MASTER at once) that path is still the snapshot's, so the hook's
// choice must not be the last one.
void NU_EffTenKey_initMasterMode(NU_SsTenKey* tk) {
  AddMaster(tk);
  // In recall motion the master RECALL is always set. In any other motion STORE is set, except
  // while the master's RGN_DISP node is active, when tree and motion are left as they are.
  if (NU_MtnMode_getNormalMode(&tk->effMtn) == NU_MTN_RECALL) {
    NU_MtnMode_set(&tk->effMtn, NU_MTN_RECALL);
    SetTree(kEffMaster.recall);
  } else if (!Active("@TENKEY@NORMAL@EFFECT@MASTER@RGN_DISP")) {
    NU_MtnMode_set(&tk->effMtn, NU_MTN_STORE);
    SetTree(kEffMaster.store);
  }
}
void NU_EffTenKey_exitMasterMode(NU_SsTenKey* tk) { ExitMaster(&tk->effMtn, kEffNormal); }
void NU_EffTenKey_unselectMasterMode(NU_SsTenKey*) { NU_SsTenKey_unselectMasterMode(); }

void NU_EffTenKey_master_recall(NU_SsTenKey* tk) {
  const int n = Number(&tk->effEntry);
  if (n == -1) return;
  if (!(L().MSS_MeffRegion_recall && L().MSS_MeffRegion_recall(n))) Beep();
  // Back to the current register after success and failure alike; the snapshot master keeps a
  // filled number instead.
  NU_RegInputBuf_initCurReg(&tk->effEntry);
}
void NU_EffTenKey_master_store(NU_SsTenKey* tk) {
  const int n = Number(&tk->effEntry);
  if (n == -1) return;
  // Only an accepted store leaves STORE and clears the attributes. The entry is reset in both
  // cases.
  if (L().MSS_MeffRegion_store && L().MSS_MeffRegion_store(n)) {
    SetNormalChild(tk->effNormalNode, kEffPaths, "RECALL");
    ClearAttr(tk);
  } else {
    Beep();
  }
  NU_RegInputBuf_initCurReg(&tk->effEntry);
}
int NU_EffTenKey_master_searchVcntReg(NU_SsTenKey* tk) { return MasterSearch(&tk->effEntry, &tk->glblMode); }
void NU_EffTenKey_master_setCurRgn(NU_SsTenKey* tk) { FreezeShown(&tk->effEntry); }
void NU_EffTenKey_setMode_master(NU_SsTenKey* tk, int mode) { SetModeMaster(tk, &tk->effMtn, &tk->effEntry, mode); }
void NU_EffTenKey_changeReg_master(NU_SsTenKey* tk, int digit) {
  NU_RegInputBuf_input(&tk->effEntry, digit);
  // No attributes are loaded even in store motion, since the master store takes only a number.
  ClearAttr(tk);
}
void NU_EffTenKey_selectAllRgn_master(NU_SsTenKey* tk) {
  NU_RgnSelector_selectAllRgn(Common());
  ClearAttr(tk);
}

void NU_SsTenKey_resetForTest() {
  NU_SsTenKey_initStrct();
  effect_reg_no.store(-1);
  // With no thread recorded, events wait again until the next NU_SsTenKey_applyEvents.
  g_panelMain.store(std::thread::id{});
}
