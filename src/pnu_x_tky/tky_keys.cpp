/*
 * Turns key events of the ten-key block into mode changes, number entry, recall and store. A
 * handler tests the press kind, moves the block's node tree, then calls the entry object behind
 * it; snapshot and effect share one NU_SsTenKey, while the shot box and the macro have their own.
 * The tree is state as well as display: handlers ask it which mode is active, so it and the
 * objects' motion modes have to move together. Region 54 in the common selection is the second
 * source for master mode. NU_TenKey_bindKeys must run before the bound actions can reach these
 * handlers.
 */
#include "pnu_x_tky/tky_keys.h"

#include <atomic>

#include "lgblock/lgblock.h"
#include "node/node.h"
#include "node/node_handlers.h"
#include "pnlmain/pnlmain_send.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "pnu_x_tky/tky_sbmacro.h"
#include "pnu_x_tky/tky_sstenkey.h"
#include "pnu_x_xpt/xpt_flxpad.h"

namespace {
// Press kinds as returned by XptEv_PressKind. An event of another kind, such as 2, passes none of
// the three tests below.
constexpr int kPress = 0, kRelease = 1, kDouble = 3;
// Region handlers must stop 56 before they pass a region on. 54 is handed on like an ordinary
// region, except in the shot box toggle, which refuses it.
constexpr int kRgnMaster = 54, kRgnNone = 56;
// Event codes for NU_TenKey_recordRegEvent. Code 10 is sent with the selected regions; 20 and 22
// are sent with a null selection.
constexpr int kEvTimelineRecall = 10, kEvShotBox = 20, kEvMasterTimelineRecall = 22;
// Compared with the raw event number in SbSubModeKey, not with the result of Tag(). Digit() maps
// the same number to 0, so what 0x102 means depends on the node the handler is bound to.
constexpr uint16_t kTagSnapshot = 0x102;

// 1 from the press of the key until its release; a double click leaves it as it is. It is atomic
// so that devAct_nu_isStoreHeld can read it from another thread without a data race.
std::atomic<int> g_storeHeld{0};

// ---- the event and the tree ------------------------------------------------------------------
int Kind(const LG_EV_MESSAGE* e) { return XptEv_PressKind(e); }
bool Press(const LG_EV_MESSAGE* e) { return Kind(e) == kPress; }
bool Release(const LG_EV_MESSAGE* e) { return Kind(e) == kRelease; }
bool Double(const LG_EV_MESSAGE* e) { return Kind(e) == kDouble; }
uint64_t Tag(const LG_EV_MESSAGE* e) { return lgDev_getTag(e->type, e->number); }
// Digit keys are numbered upwards from 0x102: 0x102 gives 0 and 0x105 gives 3. There is no range
// check, so handlers that use this may only be bound to digit keys.
int Digit(const LG_EV_MESSAGE* e) { return e->number - 0x102; }

bool Active(const char* path) {
  // Only an answer of 1 counts as active; any other value reads as inactive.
  return node_querryActiveByAbsPath(lgBlock_getNodeStatus(NU_TENKEY_BLOCK), NU_TENKEY_BLOCK, path) == 1;
}
void Select(const char* path) { node_setByAbsPath(NU_TENKEY_BLOCK, path); }
void SelectAll(const char* path) { node_setAllByAbsPath(NU_TENKEY_BLOCK, path); }
// The path starts at the handler's own node: ".@X" is a child, "..@X" a sibling, and "..@..@X"
// lies one level higher. The same handler bound to a node at another depth would therefore land
// elsewhere.
void Rel(NODE_BODY* node, const char* path) { node_setByRelPath(node, path); }
void Page(const char* text) { pnlMain_send_pageSwMsg(text); }

bool SsMasterActive() { return Active("@TENKEY@NORMAL@SNAPSHOT@MASTER"); }
bool EffMasterActive() { return Active("@TENKEY@NORMAL@EFFECT@MASTER"); }
// Storing spans two branches of the shot box: NORMAL@STORE and, while the STORE key is held,
// RGN_DISP beside NORMAL. Testing the first alone would let a mode key break into a store while
// the regions are shown.
bool SbStoring() { return Active("@TENKEY@NORMAL@SHOTBOX@NORMAL@STORE") || Active("@TENKEY@NORMAL@SHOTBOX@RGN_DISP"); }
// Asks the region selection, not the tree. The two can disagree after the tree is restored, which
// devAct_NU_inists_node_Master puts right.
bool MasterSelected() { return NU_SsTenKey_isRegionActive(kRgnMaster); }

NU_SsTenKey* Tk() { return NU_SsTenKey_getStrct(0); }
NU_SbTenKey* Sb() { return NU_SbTenKey_getStrct(); }
NU_MacroTenKey* Mc() { return NU_MacroTenKey_getStrct(); }
const TkyLinks& L() { return Tky_Links(); }

// A region button: the pressed tag is remembered first; 56 for a button
// without a region.
int PressedRegion(const LG_EV_MESSAGE* e) {
  const uint64_t tag = Tag(e);
  // Written even when the button turns out to have no region, so callers change this global on
  // each call, whatever they do with the result. The master tag is answered as 54 without going
  // through the conversion.
  NU_SelectInRgnLDT = tag;
  return tag == NU_TAG_MASTER ? kRgnMaster : devAct_nu_convertToRgnID(tag);
}

// A double click on STORE or RECALL switches the menu page and nothing else.
bool PagedStoreRecall(const LG_EV_MESSAGE* e) {
  // True means the event is used up. Callers then return at once, before they register their node
  // or look for a press.
  if (!Double(e)) return false;
  Page("Page#6117.0");
  return true;
}

bool MasterRegFilled(int region, int n) {
  // -1 is an empty entry and never counts as filled. With the slot empty the answer is false too,
  // so the recall still takes place but no event is recorded for it.
  return n != -1 && L().MacroCheckExistSbReg && L().MacroCheckExistSbReg(region, n);
}
// The macro slots are optional: an empty query slot reads as off, and an empty action slot drops
// the request. The other ten-key modes keep working without them.
bool EventRecallOn() { return L().MacroEventNu_GetRecallMode && L().MacroEventNu_GetRecallMode(); }
void SetEventRecall(int on) {
  if (auto f = L().MacroEventNu_SetRecallMode) f(on);
}
// Two different questions: this one decides whether macro mode rests in its EVENT state and takes
// digits, while MacroEditing blocks the store status key and the switch to event mode.
bool MacroEditTenkey() { return L().Macro_IsEditMode_Tenkey && L().Macro_IsEditMode_Tenkey(); }
bool MacroEditing() { return L().Macro_IsEditMode && L().Macro_IsEditMode(); }
void MacroEditOff() {
  if (auto f = L().MacroEditSendModeOff) f();
}
// The shot box works on snapshot (sub mode 0) or effect (1) registers;
// the ten-key's own sub mode follows.
void SetSbSubMode(bool snapshot) {
  *Sb()->subMode = snapshot ? 0 : 1;
  if (snapshot)
    NU_SubMode_toSnapshotMode(&Tk()->subMode);
  else
    NU_SubMode_toEffectMode(&Tk()->subMode);
}

// ---- mode keys on NORMAL --------------------------------------------------------------------------
void devAct_nu_snapshot(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  // Ignored while the shot box is storing, so that an open store is not abandoned, and in snapshot
  // master, where the key has its own handler.
  if (SbStoring() || SsMasterActive() || !Press(e)) return;
  NU_SsTenKey* tk = Tk();
  // Only entry from another mode runs this sequence; a repeated press in snapshot mode keeps the
  // number typed so far. The mode's node is selected before its RECALL child, and the motion mode
  // is set after the tree has reached that child.
  if (!Active("@TENKEY@NORMAL@SNAPSHOT")) {
    Select("@TENKEY@NORMAL@SNAPSHOT");
    NU_GlblMode_toSnapshotMode(&tk->glblMode);
    NU_SsTenKey_initBufForRcl(tk);
    NU_SsTenKey_undoDispInit(tk);
    Select("@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL");
    NU_SsTenKey_setMode(tk, NU_MTN_RECALL);
    // The key is still down at this point, so entry ends in SELECT with RECALL set up under
    // NORMAL. devAct_nu_snapshot_at_select goes to NORMAL when the key is released.
    Select("@TENKEY@NORMAL@SNAPSHOT@SELECT");
    NU_SsTenKey_setRgnDispMode(tk, 0);
  }
  // Stands outside the entry block, so it also applies when snapshot mode was on already. A region
  // 54 left selected by effect mode thus opens snapshot directly in master mode.
  if (MasterSelected() || EffMasterActive()) {
    NU_SsTenKey_initMasterMode(tk);
    SelectAll("@TENKEY@NORMAL@SNAPSHOT@MASTER@SELECT");
  }
}

}  // namespace

// Sets effect mode up for a recall. The EFFECT node and the global mode must be in place first, as
// in devAct_nu_effect, because this function sets neither. It ends in SELECT for the same reason
// as the snapshot entry: the mode key is still held.
void devAct_nu_effect_init() {
  NU_SsTenKey* tk = Tk();
  NU_EffTenKey_initBufForRcl(tk);
  NU_EffTenKey_undoDispInit(tk);
  Select("@TENKEY@NORMAL@EFFECT@NORMAL@RECALL");
  NU_EffTenKey_setMode(tk, NU_MTN_RECALL);
  Select("@TENKEY@NORMAL@EFFECT@SELECT");
}

namespace {

void devAct_nu_effect(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (SbStoring()) return;
  // In effect master this handler only opens the menu page on a double click. A single press is
  // left to devAct_nu_master_eff_effect.
  if (EffMasterActive()) {
    if (Double(e)) Page("Page#6211.0");
    return;
  }
  if (Double(e)) {
    // The page follows the region selection: 6211.0 with region 54 selected, 622f.0 without it.
    Page(MasterSelected() ? "Page#6211.0" : "Page#622f.0");
    return;
  }
  if (!Press(e)) return;
  NU_SsTenKey* tk = Tk();
  if (!Active("@TENKEY@NORMAL@EFFECT")) {
    Select("@TENKEY@NORMAL@EFFECT");
    NU_GlblMode_toEffectMode(&tk->glblMode);
    devAct_nu_effect_init();
  }
  if (MasterSelected() || SsMasterActive()) NU_EffTenKey_initMasterMode(tk);
}

void devAct_nu_shotbox(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (SbStoring()) return;
  // The shot box does not work with region 54, so master is dropped before anything else. This
  // happens on releases and double clicks as well, not just on the press that enters the mode.
  NU_SsTenKey_unselectMasterMode();
  if (Double(e)) {
    Page("Page#6411.0");
    return;
  }
  if (!Press(e) || Active("@TENKEY@NORMAL@SHOTBOX")) return;
  // Has to be read before SelectAll moves the tree; afterwards SNAPSHOT is no longer the active
  // mode. Coming from snapshot gives sub mode 0, coming from effect or macro gives 1.
  const bool fromSnapshot = Active("@TENKEY@NORMAL@SNAPSHOT");
  NU_SsTenKey* tk = Tk();
  NU_SbTenKey* sb = Sb();
  SelectAll("@TENKEY@NORMAL@SHOTBOX@NORMAL@RECALL");
  NU_SbTenKey_setMode(sb, NU_MTN_RECALL);
  NU_GlblMode_toEffectMode(&tk->glblMode);
  NU_SbTenKey_enterSBMode(sb);
  SetSbSubMode(fromSnapshot);
}

void devAct_nu_macro(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Double(e)) {
    Page("Page#541f.0");
    return;
  }
  if (!Press(e) || SbStoring() || Active("@TENKEY@NORMAL@MACRO")) return;
  NU_MacroTenKey* m = Mc();
  Select("@TENKEY@NORMAL@MACRO");
  NU_GlblMode_toMacroMode(&m->glblMode);
  NU_MacroTenKey_initBufForRcl(m);
  // While a macro is being edited from the ten-key, RECALL and SELECT are not entered. The release
  // then reaches devAct_nu_macro_at_macro, which goes on to EVENT.
  if (MacroEditTenkey()) return;
  Select("@TENKEY@NORMAL@MACRO@NORMAL@RECALL");
  NU_MacroTenKey_setMode(m, NU_MTN_RECALL);
  Select("@TENKEY@NORMAL@MACRO@SELECT");
}

void devAct_nu_store_super(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) g_storeHeld = 1;
  if (Release(e)) g_storeHeld = 0;
}

// ---- shared forms ---------------------------------------------------------------------------------
// Hold-a-mode-key: press -> SELECT, release -> NORMAL.
void HoldSelect(NODE_BODY* node, const LG_EV_MESSAGE* e) {
  if (Press(e)) Rel(node, ".@SELECT");
  if (Release(e)) Rel(node, ".@NORMAL");
}
// Counterpart of HoldSelect for the store status key. Both paths are relative to the mode's node,
// so this form does not fit a handler bound to the STORE_UNDO state itself.
void HoldStoreUndo(NODE_BODY* node, const LG_EV_MESSAGE* e) {
  if (Press(e)) Rel(node, ".@STORE_UNDO");
  if (Release(e)) Rel(node, ".@NORMAL");
}
// The release half for handlers bound to the held state. The node is now SELECT or STORE_UNDO, so
// NORMAL is a sibling and is reached one level up.
void BackToNormalOnRelease(NODE_BODY* node, const LG_EV_MESSAGE* e) {
  if (Release(e)) Rel(node, "..@NORMAL");
}

// Releasing the mode key in a master SELECT state: back to the master's
// normal mode.
struct MasterForm {
  // Picks ssMtn or effMtn out of the shared NU_SsTenKey, so one set of functions serves both
  // modes. The pointer refers into that object and is not owned here.
  NU_MtnMode* (*motion)(NU_SsTenKey*);
  void (*setModeMaster)(NU_SsTenKey*, int);
  // Absolute paths, because MasterSelectRelease selects the whole branch down to RECALL or STORE
  // and gets no node to start from.
  const char* recall;
  const char* store;
};
NU_MtnMode* SsMtn(NU_SsTenKey* tk) { return &tk->ssMtn; }
NU_MtnMode* EffMtn(NU_SsTenKey* tk) { return &tk->effMtn; }
constexpr MasterForm kSsForm = {SsMtn, NU_SsTenKey_setMode_master, "@TENKEY@NORMAL@SNAPSHOT@MASTER@NORMAL@RECALL",
                                "@TENKEY@NORMAL@SNAPSHOT@MASTER@NORMAL@STORE"};
constexpr MasterForm kEffForm = {EffMtn, NU_EffTenKey_setMode_master, "@TENKEY@NORMAL@EFFECT@MASTER@NORMAL@RECALL",
                                 "@TENKEY@NORMAL@EFFECT@MASTER@NORMAL@STORE"};
void MasterSelectRelease(const MasterForm& f, const LG_EV_MESSAGE* e) {
  if (!Release(e)) return;
  NU_SsTenKey* tk = Tk();
  NU_MtnMode* mtn = f.motion(tk);
  // SELECT is left in two steps: the motion goes to NORMAL, then getNormalMode is asked whether
  // store or recall applies. The tree path and the final motion both follow from that one answer,
  // so they cannot drift apart. Anything other than STORE is taken as recall.
  NU_MtnMode_set(mtn, NU_MTN_NORMAL);
  const bool store = NU_MtnMode_getNormalMode(mtn) == NU_MTN_STORE;
  SelectAll(store ? f.store : f.recall);
  NU_MtnMode_set(mtn, store ? NU_MTN_STORE : NU_MTN_RECALL);
}
void MasterStorePress(const MasterForm& f, NODE_BODY* node, const LG_EV_MESSAGE* e, void (*freeze)(NU_SsTenKey*),
                      void (*setNode)(NU_SsTenKey*, NODE_BODY*)) {
  if (PagedStoreRecall(e)) return;
  NU_SsTenKey* tk = Tk();
  // Registered before the press test, so a release also renews the node the object holds. Only a
  // double click skips it.
  setNode(tk, node);
  if (!Press(e)) return;
  // The master_setCurRgn of the matching side runs first, while neither the display mode nor the
  // motion has been changed by this press.
  freeze(tk);
  NU_SsTenKey_setRgnDispMode(tk, 1);
  // STORE is made the state under NORMAL first, then the tree and the motion both step aside to
  // RGN_DISP for as long as the key is held. The rgn_disp_store handlers undo this on release:
  // they switch the region display off and bring back NORMAL.
  Rel(node, ".@STORE");
  f.setModeMaster(tk, NU_MTN_STORE);
  Rel(node, "..@RGN_DISP");
  NU_MtnMode_set(f.motion(tk), NU_MTN_RGN_DISP);
}

// ---- snapshot mode ----------------------------------------------------------------------------------
void devAct_nu_snapshot_at_snapshot(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  // In master the SELECT state belongs to the MASTER branch and is opened by
  // devAct_nu_master_ss_snapshot, so HoldSelect must not run here as well.
  if (SsMasterActive()) {
    if (Double(e)) Page("Page#6311.0");
    return;
  }
  // The event still goes on to HoldSelect, which does nothing with a double click.
  if (Double(e)) Page(MasterSelected() ? "Page#6311.0" : "Page#632f.0");
  HoldSelect(node, e);
}
void devAct_nu_ss_storestatus_at_snapshot(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!SsMasterActive()) HoldStoreUndo(node, e);
}
void devAct_nu_ss_number(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SsTenKey_changeReg(Tk(), Digit(e));
}
void devAct_nu_ss_undo(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SsTenKey_recallUndo(Tk());
}
void SsNormalKey(NODE_BODY* node, const LG_EV_MESSAGE* e, const char* child, int mode) {
  if (PagedStoreRecall(e)) return;
  NU_SsTenKey* tk = Tk();
  // The object learns the node on releases too. After a press the child node and the motion mode
  // change as a pair, which keeps the tree and the entry object in step.
  NU_SsTenKey_setNormalNode(tk, node);
  if (!Press(e)) return;
  Rel(node, child);
  NU_SsTenKey_setMode(tk, mode);
}
void devAct_nu_ss_store(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  SsNormalKey(node, e, ".@STORE", NU_MTN_STORE);
}
void devAct_nu_ss_recall(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  SsNormalKey(node, e, ".@RECALL", NU_MTN_RECALL);
}
void devAct_nu_ss_master(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  NU_SsTenKey_setNormalNode(Tk(), node);
  if (Press(e)) NU_SsTenKey_initMasterMode(Tk());
}
void devAct_nu_ss_all(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SsTenKey_selectAllRgn(Tk());
}
void devAct_nu_ss_attr(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  // The tag is passed on, so one handler can serve several attribute keys.
  if (Press(e)) NU_SsTenKey_toggleAttr(Tk(), Tag(e));
}
void devAct_nu_ss_region(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Press(e)) return;
  const int r = PressedRegion(e);
  if (r != kRgnNone) NU_SsTenKey_toggleRgnSel(Tk(), r);
}
void devAct_nu_ss_recall_enter(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  // The event goes along because the snapshot object raises the macro event itself. On the effect
  // side the enter handlers record the event instead.
  if (Press(e)) NU_SsTenKey_recallAndRaiseMacroEvent(Tk(), e);
}
void devAct_nu_ss_store_enter(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SsTenKey_store(Tk());
}
void devAct_nu_ss_store_dot(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SsTenKey_searchVcntReg(Tk());
}
void devAct_nu_ss_select_region(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Press(e)) return;
  const int r = PressedRegion(e);
  if (r != kRgnNone) NU_SsTenKey_changeRefRgn(Tk(), r);
}
void devAct_nu_snapshot_at_select(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  BackToNormalOnRelease(node, e);
}
void devAct_nu_ss_undo_at_storeundo(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SsTenKey_storeUndo(Tk());
}
void devAct_nu_ss_storestatus_at_storeundo(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  BackToNormalOnRelease(node, e);
}
void devAct_nu_ss_storestatus_region(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Press(e)) return;
  const int r = PressedRegion(e);
  // With the store status key held, a region button deletes instead of toggling. It acts on the
  // press itself, with no further confirmation here.
  if (r != kRgnNone) NU_SsTenKey_deleteRgn(Tk(), r);
}
// snapshot master
void devAct_nu_master_ss_number(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SsTenKey_changeReg_master(Tk(), Digit(e));
}
void devAct_nu_master_ss_store(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  MasterStorePress(kSsForm, node, e, NU_SsTenKey_master_setCurRgn, NU_SsTenKey_setNormalNode);
}
void devAct_nu_master_ss_recall(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (PagedStoreRecall(e)) return;
  NU_SsTenKey_setNormalNode(Tk(), node);
  if (!Press(e)) return;
  Rel(node, ".@RECALL");
  NU_SsTenKey_master_setCurRgn(Tk());
}
void devAct_nu_master_ss_master(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  NU_SsTenKey_setNormalNode(Tk(), node);
  if (Press(e)) NU_SsTenKey_exitMasterMode(Tk());
}
void devAct_nu_master_ss_all(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SsTenKey_selectAllRgn(Tk());
}
void devAct_nu_master_ss_snapshot(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Press(e)) return;
  // Motion and tree enter SELECT together; MasterSelectRelease takes both out again when the key
  // comes up. The path goes one level up because the node sits at NORMAL, inside MASTER.
  NU_MtnMode_set(&Tk()->ssMtn, NU_MTN_SELECT);
  Rel(node, "..@SELECT");
}
void devAct_nu_master_ss_recall_enter(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SsTenKey_recallAndRaiseMacroEvent_master(Tk(), e);
}
void devAct_nu_master_ss_store_enter(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SsTenKey_store_master(Tk());
}
void devAct_nu_master_ss_dot(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SsTenKey_master_searchVcntReg(Tk());
}
void devAct_nu_master_ss_rgn_disp_store(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  // Ends the region display that MasterStorePress opened. Only the release counts, since the press
  // took place before the tree came to this state.
  if (!Release(e)) return;
  NU_SsTenKey* tk = Tk();
  NU_SsTenKey_setRgnDispMode(tk, 0);
  SelectAll("@TENKEY@NORMAL@SNAPSHOT@MASTER@NORMAL@STORE");
  NU_MtnMode_set(&tk->ssMtn, NU_MTN_NORMAL);
}
void devAct_nu_master_ss_select_snapshot(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  MasterSelectRelease(kSsForm, e);
}

// ---- effect mode ------------------------------------------------------------------------------------
void devAct_nu_effect_at_effect(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  // Only the press is handled here. The release arrives in the SELECT state and is taken by
  // devAct_nu_effect_at_select; the store status key below works the same way with STORE_UNDO.
  if (!EffMasterActive() && Press(e)) Rel(node, ".@SELECT");
}
void devAct_nu_eff_storestatus_at_effect(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!EffMasterActive() && Press(e)) Rel(node, ".@STORE_UNDO");
}
void devAct_nu_eff_number(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_EffTenKey_changeReg(Tk(), Digit(e));
}
void devAct_nu_eff_undo(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_EffTenKey_recallUndo(Tk());
}
// Effect version of SsNormalKey. It writes the motion mode directly instead of calling a setMode
// function, so the matching buffer set-up has to be passed in as entry; it runs last, when the
// motion already shows the new mode.
void EffNormalKey(NODE_BODY* node, const LG_EV_MESSAGE* e, const char* child, void (*entry)(NU_SsTenKey*), int mode) {
  if (PagedStoreRecall(e)) return;
  NU_SsTenKey* tk = Tk();
  NU_EffTenKey_setNormalNode(tk, node);
  if (!Press(e)) return;
  Rel(node, child);
  NU_MtnMode_set(&tk->effMtn, mode);
  entry(tk);
}
void devAct_nu_eff_store(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  EffNormalKey(node, e, ".@STORE", NU_EffTenKey_initBufForStr, NU_MTN_STORE);
}
void devAct_nu_eff_recall(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  EffNormalKey(node, e, ".@RECALL", NU_EffTenKey_initBufForRcl, NU_MTN_RECALL);
}
void devAct_nu_eff_master(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  NU_EffTenKey_setNormalNode(Tk(), node);
  if (Press(e)) NU_EffTenKey_initMasterMode(Tk());
}
void devAct_nu_eff_all(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_EffTenKey_selectAllRgn(Tk());
}
void devAct_nu_eff_clear(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  // -1 empties the entry; the enter handler reads the same value as "no number" and records
  // nothing.
  if (Press(e)) NU_RegInputBuf_initBuf(&Tk()->effEntry, -1);
}
void devAct_nu_eff_region(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Press(e)) return;
  const int r = PressedRegion(e);
  if (r != kRgnNone) NU_EffTenKey_toggleRgnSel(Tk(), r);
}
void devAct_nu_eff_recall_enter(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Press(e)) return;
  NU_SsTenKey* tk = Tk();
  // Number and selection are taken before the recall, so the event tells what was entered when the
  // key was pressed, even if the recall alters the buffer or the selection.
  const int n = NU_RegInputBuf_getNumber(&tk->effEntry);
  REGION_SELECT sel;
  NU_RgnSelector_getRgnSel(NU_SsTenKey_getCommonRgnSelector(), &sel);
  NU_EffTenKey_recall(tk);
  // Regions 53, 54 and 55 are removed from a copy only, to see whether another region remains. A
  // selection of 3 and 54 leaves 3, so the event is recorded and still carries both; 54 alone
  // leaves nothing and records no event.
  REGION_SELECT others = sel;
  for (int r : {53, 54, 55}) SS_RgnGrp_rmvRgn(&others, r);
  if (n != -1 && !SS_RgnGrp_isEmpty(&others)) NU_TenKey_recordRegEvent(kEvTimelineRecall, &sel, n, e);
}
void devAct_nu_eff_recall_dot(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_EffTenKey_searchVcntReg(Tk());
}
void devAct_nu_eff_recall_effdiss(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_EffTenKey_toggleAttr(Tk(), Tag(e));
}
void devAct_nu_eff_store_enter(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_EffTenKey_store(Tk());
}
void devAct_nu_eff_store_dot(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_EffTenKey_searchVcntReg(Tk());
}
void devAct_nu_eff_select_region(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Press(e)) return;
  const int r = PressedRegion(e);
  if (r != kRgnNone) NU_EffTenKey_changeRefRgn(Tk(), r);
}
void devAct_nu_effect_at_select(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  BackToNormalOnRelease(node, e);
}
void devAct_nu_eff_undo_at_storeundo(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_EffTenKey_storeUndo(Tk());
}
void devAct_nu_eff_storestatus_at_storeundo(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  BackToNormalOnRelease(node, e);
}
// effect master
void devAct_nu_master_eff_number(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_EffTenKey_changeReg_master(Tk(), Digit(e));
}
void devAct_nu_master_eff_store(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  MasterStorePress(kEffForm, node, e, NU_EffTenKey_master_setCurRgn, NU_EffTenKey_setNormalNode);
}
void devAct_nu_master_eff_recall(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (PagedStoreRecall(e)) return;
  NU_EffTenKey_setNormalNode(Tk(), node);
  if (!Press(e)) return;
  Rel(node, ".@RECALL");
  NU_EffTenKey_initBufForRcl(Tk());
}
void devAct_nu_master_eff_master(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  NU_EffTenKey_setNormalNode(Tk(), node);
  if (Press(e)) NU_EffTenKey_exitMasterMode(Tk());
}
void devAct_nu_master_eff_all(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  // Effect has a separate select-all for master, whereas snapshot calls the same function in both
  // modes.
  if (Press(e)) NU_EffTenKey_selectAllRgn_master(Tk());
}
void devAct_nu_master_eff_effect(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Press(e)) return;
  NU_MtnMode_set(&Tk()->effMtn, NU_MTN_SELECT);
  Rel(node, "..@SELECT");
}
void devAct_nu_master_eff_recall_enter(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Press(e)) return;
  NU_SsTenKey* tk = Tk();
  // Read before the recall, for the same reason as in the normal recall. With 12 entered and
  // register 12 reported as existing for region 54, event 22 is recorded with 12; with an empty
  // entry (-1) the recall is still called but no event follows.
  const int n = NU_RegInputBuf_getNumber(&tk->effEntry);
  NU_EffTenKey_master_recall(tk);
  if (MasterRegFilled(kRgnMaster, n)) NU_TenKey_recordRegEvent(kEvMasterTimelineRecall, nullptr, n, e);
}
void devAct_nu_master_eff_store_enter(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_EffTenKey_master_store(Tk());
}
void devAct_nu_master_eff_dot(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_EffTenKey_master_searchVcntReg(Tk());
}
void devAct_nu_master_eff_rgn_disp_store(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Release(e)) return;
  NU_SsTenKey* tk = Tk();
  NU_MtnMode_set(&tk->effMtn, NU_MTN_NORMAL);
  SelectAll("@TENKEY@NORMAL@EFFECT@MASTER@NORMAL");
  NU_SsTenKey_setRgnDispMode(tk, 0);
}
void devAct_nu_master_eff_select_effect(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  MasterSelectRelease(kEffForm, e);
}

// ---- shot box mode ------------------------------------------------------------------------------------
void devAct_nu_shotbox_at_shotbox(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Double(e)) Page("Page#6411.0");
  HoldSelect(node, e);
}
void devAct_nu_sb_dot(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SbTenKey_searchVcntReg(Sb());
}
void devAct_nu_sb_number(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SbTenKey_changeReg(Sb(), Digit(e));
}
void devAct_nu_sb_all(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SbTenKey_selectAllRgn(Sb());
}
void devAct_nu_sb_region(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Press(e)) return;
  const int r = PressedRegion(e);
  // Besides 56, master is refused here: 54 must not get into the shot box's region selection.
  if (r != kRgnNone && r != kRgnMaster) NU_SbTenKey_toggleRgnSel(Sb(), r);
}
void devAct_nu_sb_recall_enter(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Press(e)) return;
  NU_SbTenKey* sb = Sb();
  // Shot box registers are looked up under region 53. The number is saved first because the recall
  // runs before the check.
  const int n = NU_RegInputBuf_getNumber(&sb->entry);
  NU_SbTenKey_recall(sb);
  if (MasterRegFilled(53, n)) NU_TenKey_recordRegEvent(kEvShotBox, nullptr, n, e);
}
void devAct_nu_sb_recall_undo(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SbTenKey_recallUndo(Sb());
}
// Called from a child of NORMAL: one level up is NORMAL, two levels up the shot box itself, where
// RGN_DISP lies. The display mode set here stays on until devAct_nu_sb_rgn_disp_store clears it on
// release.
void SbToRgnDisp(NODE_BODY* node, int mode) {
  NU_SbTenKey* sb = Sb();
  Rel(node, "..@..@RGN_DISP");
  NU_SbTenKey_setMode(sb, mode);
  NU_SbTenKey_setRgnDispMode(sb, 1);
}
void devAct_nu_sb_recall_store(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (PagedStoreRecall(e) || !Press(e)) return;
  // STORE is selected under NORMAL before the tree leaves for RGN_DISP, so the release, which only
  // names NORMAL, does not have to choose between store and recall.
  Rel(node, "..@STORE");
  SbToRgnDisp(node, NU_MTN_STORE);
}
void devAct_nu_sb_store_enter(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_SbTenKey_store(node, Sb());
}
void devAct_nu_sb_store_store(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (PagedStoreRecall(e) || !Press(e)) return;
  SbToRgnDisp(node, NU_MTN_RGN_DISP);
}
void devAct_nu_sb_store_recall(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (PagedStoreRecall(e) || !Press(e)) return;
  Rel(node, "..@RECALL");
  NU_SbTenKey_setMode(Sb(), NU_MTN_RECALL);
}
void SbSubModeKey(const LG_EV_MESSAGE* e) {
  // 0x102 selects snapshot and any other number selects effect, so this may only be bound to those
  // two mode keys.
  if (Press(e)) SetSbSubMode(e->number == kTagSnapshot);
}
void devAct_nu_sb_store_select_sub_mode(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { SbSubModeKey(e); }
void devAct_nu_sb_rgn_disp_select_sub_mode(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { SbSubModeKey(e); }
void devAct_nu_sb_rgn_disp_store(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Release(e)) return;
  NU_SbTenKey* sb = Sb();
  Rel(node, "..@NORMAL");
  NU_SbTenKey_setMode(sb, NU_MTN_NORMAL);
  NU_SbTenKey_setRgnDispMode(sb, 0);
}
void devAct_nu_sb_select_region(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Press(e)) return;
  const int r = PressedRegion(e);
  if (r != kRgnNone) NU_SbTenKey_changeRefRgn(Sb(), r);
}
void devAct_nu_shotbox_at_select(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  BackToNormalOnRelease(node, e);
}

// ---- macro mode ---------------------------------------------------------------------------------------
void devAct_nu_macro_at_macro(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  NU_MacroTenKey* m = Mc();
  // Done for every event, releases and double clicks included, before the press kind is looked at.
  NU_GlblMode_toMacroMode(&m->glblMode);
  if (Press(e)) {
    Rel(node, ".@SELECT");
    NU_MtnMode_set(&m->motion, NU_MTN_SELECT);
  } else if (Release(e)) {
    Rel(node, ".@NORMAL");
    // During ten-key editing NORMAL is not the resting state: the tree goes one step further to
    // EVENT. The motion is RECALL if event recall is on, MACRO_EVENT otherwise.
    if (MacroEditTenkey()) {
      Rel(node, ".@NORMAL@EVENT");
      NU_MtnMode_set(&m->motion, EventRecallOn() ? NU_MTN_RECALL : NU_MTN_MACRO_EVENT);
    }
  }
}
void devAct_nu_macro_recall(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  NU_MacroTenKey* m = Mc();
  NU_MacroTenKey_setNormalNode(m, node);
  if (!Press(e)) return;
  // With event recall on, the press just hands over the entered number (-1 if there is none) and
  // returns; the tree and the motion are not changed here.
  if (EventRecallOn()) {
    MacroTenKeyEventMode(NU_RegInputBuf_getNumber(&m->entry));
    return;
  }
  // Reads the status from lgBlock_getNodeStatusBak, not the current one that Active() uses, and
  // asks for "selected" instead of "active". Event recall is switched on only if EVENT was the
  // selected state there.
  if (node_querrySelectByAbsPath(lgBlock_getNodeStatusBak(NU_TENKEY_BLOCK), NU_TENKEY_BLOCK,
                                 "@TENKEY@NORMAL@MACRO@NORMAL@EVENT") == 1)
    SetEventRecall(1);
  Rel(node, ".@NORMAL");
  Rel(node, ".@NORMAL@RECALL");
  NU_MtnMode_set(&m->motion, NU_MTN_RECALL);
  // Edit sending is switched off after the tree and the motion have reached RECALL.
  MacroEditOff();
}
void devAct_nu_macro_storestatus_at_macro(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!MacroEditing()) HoldStoreUndo(node, e);
}
void devAct_nu_macro_number(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  // During ten-key editing digits count only when event recall is on. Editing with event recall
  // off ignores them; without editing they are always taken.
  if (!Press(e) || (MacroEditTenkey() && !EventRecallOn())) return;
  NU_MacroTenKey_changeReg(Mc(), Digit(e));
}
void devAct_nu_macro_region(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!Press(e)) return;
  const int r = PressedRegion(e);
  // Macro mode has no region selection of its own. The common selector is changed directly, so a
  // region toggled here is also toggled for the other users of that selector.
  if (r != kRgnNone) NU_RgnSelector_toggleRgnSel(NU_SsTenKey_getCommonRgnSelector(), r);
}
void devAct_nu_macro_all(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_RgnSelector_selectAllRgn(NU_SsTenKey_getCommonRgnSelector());
}
void devAct_nu_macro_recall_enter(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_MacroTenKey_recall(Mc());
}
void devAct_nu_macro_recall_dot(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  // During event recall the dot key does nothing, while digits and the enter key still work.
  if (Press(e) && !EventRecallOn()) NU_MacroTenKey_searchVcntReg(Mc());
}
void MacroStoreKey(NODE_BODY* node, const LG_EV_MESSAGE* e, bool remakeTrack) {
  NU_MacroTenKey* m = Mc();
  NU_MacroTenKey_setNormalNode(m, node);
  if (!Press(e)) return;
  Rel(node, "..@STORE");
  NU_MtnMode_set(&m->motion, NU_MTN_STORE);
  // Edit sending stops before the track is remade, and event recall is cleared last. Only the
  // store key of the event state asks for the remake, and an empty slot skips it.
  MacroEditOff();
  if (remakeTrack && L().MacroEditOffRemakeTrack) L().MacroEditOffRemakeTrack();
  SetEventRecall(0);
}
void devAct_nu_macro_store(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { MacroStoreKey(node, e, false); }
void devAct_nu_macro_event_store(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  MacroStoreKey(node, e, true);
}
void devAct_nu_macro_clear(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_RegInputBuf_initBuf(&Mc()->entry, -1);
}
void devAct_nu_macro_store_enter(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_MacroTenKey_store(Mc());
}
void devAct_nu_macro_store_dot(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_MacroTenKey_searchVcntReg(Mc());
}
void devAct_nu_macro_store_at_select(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  // Enters event mode with the number typed so far, or -1 if there is none. It is blocked while a
  // macro is being edited.
  if (Press(e) && !MacroEditing()) MacroTenKeyEventMode(NU_RegInputBuf_getNumber(&Mc()->entry));
}
void devAct_nu_macro_at_select(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  // During ten-key editing the motion must not be forced to RECALL here; devAct_nu_macro_at_macro
  // chooses it on release.
  if (!Release(e) || MacroEditTenkey()) return;
  NU_MtnMode_set(&Mc()->motion, NU_MTN_RECALL);
  MacroEditOff();
}
void devAct_nu_macro_undo_at_storeundo(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_MacroTenKey_storeUndo(Mc());
}
void devAct_nu_macro_storestatus_at_storeundo(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  BackToNormalOnRelease(node, e);
}

struct Binding {
  uint16_t id;
  NodeActionFn fn;
};
// Handler and id are built from one name, so an entry cannot pair a handler with another handler's
// id. A new handler needs an NH_ id of the same name and a row below; without the row it is never
// bound.
#define TKY_KEY(name) {NH_##name, name}
constexpr Binding kBindings[] = {
    TKY_KEY(devAct_nu_store_super),
    TKY_KEY(devAct_nu_snapshot),
    TKY_KEY(devAct_nu_effect),
    TKY_KEY(devAct_nu_shotbox),
    TKY_KEY(devAct_nu_macro),
    TKY_KEY(devAct_nu_ss_storestatus_at_snapshot),
    TKY_KEY(devAct_nu_snapshot_at_snapshot),
    TKY_KEY(devAct_nu_ss_number),
    TKY_KEY(devAct_nu_ss_undo),
    TKY_KEY(devAct_nu_ss_store),
    TKY_KEY(devAct_nu_ss_recall),
    TKY_KEY(devAct_nu_ss_master),
    TKY_KEY(devAct_nu_ss_all),
    TKY_KEY(devAct_nu_ss_attr),
    TKY_KEY(devAct_nu_ss_region),
    TKY_KEY(devAct_nu_ss_recall_enter),
    TKY_KEY(devAct_nu_ss_store_enter),
    TKY_KEY(devAct_nu_ss_store_dot),
    TKY_KEY(devAct_nu_master_ss_number),
    TKY_KEY(devAct_nu_master_ss_store),
    TKY_KEY(devAct_nu_master_ss_recall),
    TKY_KEY(devAct_nu_master_ss_master),
    TKY_KEY(devAct_nu_master_ss_all),
    TKY_KEY(devAct_nu_master_ss_snapshot),
    TKY_KEY(devAct_nu_master_ss_recall_enter),
    TKY_KEY(devAct_nu_master_ss_store_enter),
    TKY_KEY(devAct_nu_master_ss_dot),
    TKY_KEY(devAct_nu_master_ss_rgn_disp_store),
    TKY_KEY(devAct_nu_ss_select_region),
    TKY_KEY(devAct_nu_master_ss_select_snapshot),
    TKY_KEY(devAct_nu_snapshot_at_select),
    TKY_KEY(devAct_nu_ss_undo_at_storeundo),
    TKY_KEY(devAct_nu_ss_storestatus_at_storeundo),
    TKY_KEY(devAct_nu_ss_storestatus_region),
    TKY_KEY(devAct_nu_eff_storestatus_at_effect),
    TKY_KEY(devAct_nu_effect_at_effect),
    TKY_KEY(devAct_nu_eff_number),
    TKY_KEY(devAct_nu_eff_undo),
    TKY_KEY(devAct_nu_eff_store),
    TKY_KEY(devAct_nu_eff_recall),
    TKY_KEY(devAct_nu_eff_master),
    TKY_KEY(devAct_nu_eff_all),
    TKY_KEY(devAct_nu_eff_clear),
    TKY_KEY(devAct_nu_eff_region),
    TKY_KEY(devAct_nu_eff_recall_enter),
    TKY_KEY(devAct_nu_eff_recall_dot),
    TKY_KEY(devAct_nu_eff_recall_effdiss),
    TKY_KEY(devAct_nu_eff_store_enter),
    TKY_KEY(devAct_nu_eff_store_dot),
    TKY_KEY(devAct_nu_master_eff_number),
    TKY_KEY(devAct_nu_master_eff_store),
    TKY_KEY(devAct_nu_master_eff_recall),
    TKY_KEY(devAct_nu_master_eff_master),
    TKY_KEY(devAct_nu_master_eff_all),
    TKY_KEY(devAct_nu_master_eff_effect),
    TKY_KEY(devAct_nu_master_eff_recall_enter),
    TKY_KEY(devAct_nu_master_eff_store_enter),
    TKY_KEY(devAct_nu_master_eff_dot),
    TKY_KEY(devAct_nu_master_eff_rgn_disp_store),
    TKY_KEY(devAct_nu_master_eff_select_effect),
    TKY_KEY(devAct_nu_eff_select_region),
    TKY_KEY(devAct_nu_effect_at_select),
    TKY_KEY(devAct_nu_eff_undo_at_storeundo),
    TKY_KEY(devAct_nu_eff_storestatus_at_storeundo),
    TKY_KEY(devAct_nu_shotbox_at_shotbox),
    TKY_KEY(devAct_nu_sb_dot),
    TKY_KEY(devAct_nu_sb_number),
    TKY_KEY(devAct_nu_sb_all),
    TKY_KEY(devAct_nu_sb_region),
    TKY_KEY(devAct_nu_sb_recall_enter),
    TKY_KEY(devAct_nu_sb_recall_undo),
    TKY_KEY(devAct_nu_sb_recall_store),
    TKY_KEY(devAct_nu_sb_store_enter),
    TKY_KEY(devAct_nu_sb_store_store),
    TKY_KEY(devAct_nu_sb_store_recall),
    TKY_KEY(devAct_nu_sb_store_select_sub_mode),
    TKY_KEY(devAct_nu_sb_rgn_disp_store),
    TKY_KEY(devAct_nu_sb_rgn_disp_select_sub_mode),
    TKY_KEY(devAct_nu_sb_select_region),
    TKY_KEY(devAct_nu_shotbox_at_select),
    TKY_KEY(devAct_nu_macro_storestatus_at_macro),
    TKY_KEY(devAct_nu_macro_recall),
    TKY_KEY(devAct_nu_macro_at_macro),
    TKY_KEY(devAct_nu_macro_number),
    TKY_KEY(devAct_nu_macro_region),
    TKY_KEY(devAct_nu_macro_all),
    TKY_KEY(devAct_nu_macro_recall_enter),
    TKY_KEY(devAct_nu_macro_recall_dot),
    TKY_KEY(devAct_nu_macro_store),
    TKY_KEY(devAct_nu_macro_clear),
    TKY_KEY(devAct_nu_macro_store_enter),
    TKY_KEY(devAct_nu_macro_store_dot),
    TKY_KEY(devAct_nu_macro_event_store),
    TKY_KEY(devAct_nu_macro_store_at_select),
    TKY_KEY(devAct_nu_macro_at_select),
    TKY_KEY(devAct_nu_macro_undo_at_storeundo),
    TKY_KEY(devAct_nu_macro_storestatus_at_storeundo),
};
#undef TKY_KEY
}  // namespace

// The answers are reversed: 0 while the state is active and 1 while it is not, so 1 means the key
// is available. The shot box query further down follows the same rule.
int devAct_nu_master_ss_is_master_enable() { return SsMasterActive() ? 0 : 1; }
int devAct_nu_master_eff_is_master_enable() { return EffMasterActive() ? 0 : 1; }
// Asks the region selection instead of the tree, as the macro branch has no MASTER state in the
// paths used here.
int devAct_nu_master_macro_is_master_enable() { return MasterSelected() ? 0 : 1; }
int devAct_nu_sb_is_store_enable() { return SbStoring() ? 0 : 1; }
int devAct_nu_isStoreHeld() { return g_storeHeld.load(); }

// Moves the tree from a normal state to the same state under MASTER, so effect stays effect and
// store stays store: EFFECT@NORMAL@STORE becomes EFFECT@MASTER@NORMAL@STORE. In shot box, macro or
// an existing master state no row matches and nothing happens. Region 54 is not selected here.
void devAct_nu_ToOnMasterRgn() {
  struct Move {
    const char* from;
    const char* to;
  };
  static constexpr Move kMoves[] = {
      {"@TENKEY@NORMAL@EFFECT@NORMAL@RECALL", "@TENKEY@NORMAL@EFFECT@MASTER@NORMAL@RECALL"},
      {"@TENKEY@NORMAL@EFFECT@NORMAL@STORE", "@TENKEY@NORMAL@EFFECT@MASTER@NORMAL@STORE"},
      {"@TENKEY@NORMAL@SNAPSHOT@NORMAL@RECALL", "@TENKEY@NORMAL@SNAPSHOT@MASTER@NORMAL@RECALL"},
      {"@TENKEY@NORMAL@SNAPSHOT@NORMAL@STORE", "@TENKEY@NORMAL@SNAPSHOT@MASTER@NORMAL@STORE"},
  };
  for (const Move& m : kMoves)
    if (Active(m.from)) {
      // The first match ends the search, so the tree moves at most once per call.
      SelectAll(m.to);
      return;
    }
}

void devAct_NU_inists_node_Master() {
  // Runs after every restore of the tree, also on a reconfiguration that
  // keeps the common selection: 54 is added when absent, never toggled off.
  if (!SsMasterActive() && !EffMasterActive()) return;
  // The tree leads and the selection follows. A restored MASTER state without region 54 would make
  // MasterSelected() false and, for example, open the wrong menu page on a double click.
  if (!MasterSelected()) NU_SsTenKey_selectMasterMode(Tk());
}

// These two entries let other code trigger the keys. Passing null and 0 works because the handlers
// leave their last two parameters unused.
void NU_TenKey_effectKey(_NODE_BODY* node, LG_EV_MESSAGE* event) { devAct_nu_effect(node, event, nullptr, 0); }
void NU_TenKey_effMasterKey(_NODE_BODY* node, LG_EV_MESSAGE* event) { devAct_nu_eff_master(node, event, nullptr, 0); }

void devAct_Macro_MenuJump() { Page("Page#541f.0"); }

void NU_TenKey_bindKeys() {
  for (const Binding& b : kBindings) node_bindAction(b.id, b.fn);
}

// The held flag is the only variable defined here. The tree, the entry objects and the region
// selection keep their state and have to be reset separately.
void NU_TenKey_resetKeysForTest() { g_storeHeld = 0; }
