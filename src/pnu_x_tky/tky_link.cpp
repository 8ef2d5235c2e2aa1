/*
 * Lends the ten-key's keypad to another owner and hands it back. Linking parks the node tree in a
 * resting mode, notes that mode as the gain, selects the link node and stores the owner's device,
 * callback and display; key presses then go to the callback while the tally draws the owner's
 * display. An unlink, a mode key or an effect STORE/RECALL key ends the loan, and the gain decides
 * where the tree goes next. A link made by the ten-key block itself is also saved, so that an
 * unlink by a later owner hands the keypad back to it. The gain must be read before the link state
 * is reset, because the reset sets it to NU_GAIN_NONE.
 */
#include "pnu_x_tky/tky_link.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "lgblock/lgblock.h"
#include "menu_if/pnlmacrocmd.h"
#include "node/node.h"
#include "node/node_handlers.h"
#include "pnu_x_tky/tky_disp.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "pnu_x_tky/tky_sbmacro.h"
#include "pnu_x_tky/tky_sstenkey.h"
#include "pnu_x_xpt/xpt_flxpad.h"

namespace {
constexpr int kPress = 0;
constexpr uint64_t kTagSnapshot = 0x50102, kTagEffect = 0x50103, kTagShotbox = 0x50104, kTagMacro = 0x50105;
constexpr const char* kLinkPath = "@TENKEY@LINK";
// Pending macro reply of the event range (row 10, 0x800A).
constexpr int kMacroRangeReplyRow = 10;

KfLinkRecord g_record{};
std::mutex g_rangeLock;

// ---- link state --------------------------------------------------------------------------------
struct LinkState {
  // Block 173 (NU_LINK_BLOCK_NONE) stands for no owner; checkLinkTo10Key compares all three fields
  // with a caller's device.
  LgDevEntry_t device{NU_LINK_BLOCK_NONE, 0, 0};
  NU_LinkCallback callback = nullptr;
  // Read by the link tally on "Panel Status".
  std::atomic<char*> display{nullptr};
  // The mode the link took the ten-key from, 1..6, or NU_GAIN_NONE (7) while not linked. It is
  // atomic because the tally reads it from another thread.
  std::atomic<int> gain{NU_GAIN_NONE};
  // The link owned by the ten-key block itself, kept for the return.
  NU_LinkCallback savedCallback = nullptr;
  // The saved fields count only while savedCallback is set; Unlink tests nothing else before it
  // restores them.
  LgDevEntry_t savedDevice{NU_LINK_BLOCK_NONE, 0, 0};
  char* savedDisplay = nullptr;
  KfLinkRecord savedRecord{};
  void reset() {
    device = LgDevEntry_t{NU_LINK_BLOCK_NONE, 0, 0};
    callback = nullptr;
    display = nullptr;
    gain = NU_GAIN_NONE;
    savedCallback = nullptr;
    savedDevice = LgDevEntry_t{NU_LINK_BLOCK_NONE, 0, 0};
    savedDisplay = nullptr;
    savedRecord = KfLinkRecord{};
  }
};
LinkState g_link;

// The saved part of the record: linkKind .. kfLoopCount, and kfRangeConfirmed.
constexpr size_t kSavedFrom = offsetof(KfLinkRecord, linkKind);
// One past the kfLoopCount byte, so the copy takes the declared fields from linkKind up to it as
// one block. Moving a field of KfLinkRecord across either end changes what a restored link gets
// back.
constexpr size_t kSavedTo = offsetof(KfLinkRecord, kfLoopCount) + sizeof(uint8_t);
// Takes the range lock itself, and std::mutex is not recursive, so a caller must not hold it.
// kfRangeConfirmed lies beyond the copied block, which is why both callers set it separately.
void CopySavedPart(KfLinkRecord* to, const KfLinkRecord& from) {
  const std::lock_guard<std::mutex> hold(g_rangeLock);
  std::memcpy(reinterpret_cast<char*>(to) + kSavedFrom, reinterpret_cast<const char*>(&from) + kSavedFrom,
              kSavedTo - kSavedFrom);
}

const TkyLinks& L() { return Tky_Links(); }
// One object serves both the snapshot and the effect functions, so their modes share its state.
NU_SsTenKey* Tk() { return NU_SsTenKey_getStrct(0); }
NU_SbTenKey* Sb() { return NU_SbTenKey_getStrct(); }
NU_MacroTenKey* Mc() { return NU_MacroTenKey_getStrct(); }

// A node counts as active when it lies on the active path, so a parent path also matches while one
// of its children is chosen.
bool Active(const char* path) {
  return node_querryActiveByAbsPath(lgBlock_getNodeStatus(NU_TENKEY_BLOCK), NU_TENKEY_BLOCK, path) == 1;
}
void Select(const char* path) { node_setByAbsPath(NU_TENKEY_BLOCK, path); }
void SelectAll(const char* path) { node_setAllByAbsPath(NU_TENKEY_BLOCK, path); }
// An empty slot reads as not editing.
bool MacroEditTenkey() { return L().Macro_IsEditMode_Tenkey && L().Macro_IsEditMode_Tenkey(); }
bool MacroEditPanel() { return L().Macro_IsEditMode_Panel && L().Macro_IsEditMode_Panel(); }

// Drops the current owner but keeps the saved ten-key link, unlike LinkState::reset, so a later
// unlink can still restore that link.
void ResetLink() {
  g_link.device = LgDevEntry_t{NU_LINK_BLOCK_NONE, 0, 0};
  g_link.callback = nullptr;
  g_link.display = nullptr;
  g_link.gain = NU_GAIN_NONE;
}

// ---- return functions ----------------------------------------------------------------------------
void RegionDisplayOff() { NU_SsTenKey_setRgnDispMode(Tk(), 0); }

void devAct_nu_link_rtrn_ss() {
  NU_SsTenKey_initBuf(Tk());
  SelectAll("@TENKEY@NORMAL@SNAPSHOT");
  RegionDisplayOff();
}
void devAct_nu_link_rtrn_ss_self() {
  NU_SsTenKey_initBuf(Tk());
  SelectAll("@TENKEY@NORMAL@SNAPSHOT@SELECT");
  RegionDisplayOff();
}
void devAct_nu_link_rtrn_ss_master() {
  NU_SsTenKey_initBuf(Tk());
  SelectAll("@TENKEY@NORMAL@SNAPSHOT@MASTER@NORMAL");
  RegionDisplayOff();
}
void devAct_nu_link_rtrn_eff() {
  NU_EffTenKey_initBuf(Tk());
  SelectAll("@TENKEY@NORMAL@EFFECT@NORMAL");
  RegionDisplayOff();
}
void devAct_nu_link_rtrn_eff_self() {
  NU_EffTenKey_initBuf(Tk());
  SelectAll("@TENKEY@NORMAL@EFFECT@SELECT");
  RegionDisplayOff();
}
void devAct_nu_link_rtrn_eff_master() {
  NU_EffTenKey_initBuf(Tk());
  NU_EffTenKey_initMasterMode(Tk());
  RegionDisplayOff();
}
// kind picks the shot box's sub mode: 1 snapshot, 3 leaves it as it was, anything else effect. The
// value is written both through the shot box's own pointer and into the shared ten-key object, so
// the two must change together.
void devAct_nu_link_rtrn_sb(int kind) {
  NU_GlblMode_toEffectMode(&Tk()->glblMode);
  NU_SbTenKey_enterSBMode(Sb());
  if (kind == 1) {
    *Sb()->subMode = 0;
    NU_SubMode_toSnapshotMode(&Tk()->subMode);
  } else if (kind != 3) {
    *Sb()->subMode = 1;
    NU_SubMode_toEffectMode(&Tk()->subMode);
  }
  SelectAll("@TENKEY@NORMAL@SHOTBOX@NORMAL");
}
void devAct_nu_link_rtrn_sb_normal_self() { devAct_nu_link_rtrn_sb(3); }
// The return after an unlink: macro mode resumes ready for a recall, whereas the mode key's
// version below goes to SELECT and also sets the global mode.
void retFrmLinkToMacro() {
  NU_MacroTenKey* m = Mc();
  NU_MtnMode_set(&m->motion, NU_MTN_RECALL);
  NU_RegInputBuf_initCurReg(&m->entry);
  SelectAll("@TENKEY@NORMAL@MACRO@NORMAL");
}
void devAct_nu_link_rtrn_Macro_self() {
  NU_MacroTenKey* m = Mc();
  NU_GlblMode_toMacroMode(&m->glblMode);
  NU_MacroTenKey_initBuf(m);
  NU_MtnMode_set(&m->motion, NU_MTN_SELECT);
  SelectAll("@TENKEY@NORMAL@MACRO");
  SelectAll("@TENKEY@NORMAL@MACRO@SELECT");
}
void devAct_nu_outside_rtrn_link_self() { SelectAll(kLinkPath); }

// Return by gain mode (unlink).
void ReturnByGain(int gain) {
  switch (gain) {
    case NU_GAIN_SS: devAct_nu_link_rtrn_ss(); break;
    case NU_GAIN_EFF: devAct_nu_link_rtrn_eff(); break;
    case NU_GAIN_SB: devAct_nu_link_rtrn_sb(3); break;
    case NU_GAIN_MACRO: retFrmLinkToMacro(); break;
    case NU_GAIN_SS_MASTER: devAct_nu_link_rtrn_ss_master(); break;
    case NU_GAIN_EFF_MASTER: devAct_nu_link_rtrn_eff_master(); break;
    default: break;
  }
}

// ---- the entrance table ----------------------------------------------------------------------------
// The entry function takes the caller's argument (the shot box's kind).
struct Entrance {
  int mode;
  uint64_t key;
  // Runs on a mode key press; for the non-master snapshot, effect and macro rows it opens SELECT,
  // while startup settles in the normal node.
  void (*entry)(int argument);
  void (*startup)();
  const char* root;
};
void devAct_nu_enterBySnapshotButton(int) { devAct_nu_link_rtrn_ss_self(); }
void devAct_nu_enterBySnapshotButtonToMaster(int) { devAct_nu_link_rtrn_ss_master(); }
void devAct_nu_enterByEffButton(int) { devAct_nu_link_rtrn_eff_self(); }
void devAct_nu_enterByEffButtonToMaster(int) { devAct_nu_link_rtrn_eff_master(); }
void devAct_nu_enterByMacroButton(int) { devAct_nu_link_rtrn_Macro_self(); }
void devAct_nu_enterLink(int) { devAct_nu_outside_rtrn_link_self(); }
// The mode numbers skip 6, so rows are found by searching and not by index: mode 7 is the seventh
// row, at index 6. Start-up takes the first row with an active root.
constexpr Entrance devAct_NU_entranceFuncs[] = {
    {0, kTagSnapshot, devAct_nu_enterBySnapshotButton, devAct_nu_link_rtrn_ss, "@TENKEY@NORMAL@SNAPSHOT@NORMAL"},
    {1, kTagSnapshot, devAct_nu_enterBySnapshotButtonToMaster, devAct_nu_link_rtrn_ss_master,
     "@TENKEY@NORMAL@SNAPSHOT@MASTER"},
    {2, kTagEffect, devAct_nu_enterByEffButton, devAct_nu_link_rtrn_eff, "@TENKEY@NORMAL@EFFECT@NORMAL"},
    {3, kTagEffect, devAct_nu_enterByEffButtonToMaster, devAct_nu_link_rtrn_eff_master, "@TENKEY@NORMAL@EFFECT@MASTER"},
    {4, kTagShotbox, devAct_nu_link_rtrn_sb, devAct_nu_link_rtrn_sb_normal_self, "@TENKEY@NORMAL@SHOTBOX"},
    {5, kTagMacro, devAct_nu_enterByMacroButton, retFrmLinkToMacro, "@TENKEY@NORMAL@MACRO"},
    {7, kTagSnapshot, devAct_nu_enterLink, devAct_nu_outside_rtrn_link_self, "@TENKEY@LINK"},
};
const Entrance* EntranceOf(int mode) {
  for (const Entrance& e : devAct_NU_entranceFuncs)
    if (e.mode == mode) return &e;
  return nullptr;
}
// Master survives a change of mode key: pressing the snapshot key with gain NU_GAIN_EFF_MASTER
// leads to snapshot master, not to plain snapshot.
bool MasterGain(int gain) { return gain == NU_GAIN_SS_MASTER || gain == NU_GAIN_EFF_MASTER; }

// ---- connect -------------------------------------------------------------------------------------------
void ParkEffect() {
  if (Active("@TENKEY@NORMAL@EFFECT@SELECT")) Select("@TENKEY@NORMAL@EFFECT@NORMAL");
}
// Closes an open selection or region display and returns the gain for the mode found. MASTER is
// tested before its parent because the parent is active too; the other way round, effect master
// would be noted as NU_GAIN_EFF and the return would lose master mode.
int ParkTree() {
  NU_SsTenKey* tk = Tk();
  if (Active("@TENKEY@NORMAL@EFFECT@MASTER")) {
    if (Active("@TENKEY@NORMAL@EFFECT@MASTER@SELECT") || Active("@TENKEY@NORMAL@EFFECT@MASTER@RGN_DISP")) {
      SelectAll("@TENKEY@NORMAL@EFFECT@MASTER@NORMAL");
      NU_EffTenKey_setMode_master(tk, NU_MTN_NORMAL);
      RegionDisplayOff();
    }
    return NU_GAIN_EFF_MASTER;
  }
  if (Active("@TENKEY@NORMAL@EFFECT")) {
    ParkEffect();
    return NU_GAIN_EFF;
  }
  if (Active("@TENKEY@NORMAL@SNAPSHOT@MASTER")) {
    if (Active("@TENKEY@NORMAL@SNAPSHOT@MASTER@SELECT") || Active("@TENKEY@NORMAL@SNAPSHOT@MASTER@RGN_DISP")) {
      RegionDisplayOff();
      SelectAll("@TENKEY@NORMAL@SNAPSHOT@MASTER@NORMAL");
      NU_SsTenKey_setMode_master(tk, NU_MTN_NORMAL);
    }
    return NU_GAIN_SS_MASTER;
  }
  if (Active("@TENKEY@NORMAL@SNAPSHOT")) {
    if (Active("@TENKEY@NORMAL@SNAPSHOT@SELECT")) Select("@TENKEY@NORMAL@SNAPSHOT@NORMAL");
    return NU_GAIN_SS;
  }
  if (Active("@TENKEY@NORMAL@SHOTBOX")) {
    if (Active("@TENKEY@NORMAL@SHOTBOX@RGN_DISP")) {
      Select("@TENKEY@NORMAL@SHOTBOX@NORMAL");
      NU_SbTenKey_setMode(Sb(), NU_MTN_NORMAL);
    }
    return NU_GAIN_SB;
  }
  if (Active("@TENKEY@NORMAL@MACRO")) return NU_GAIN_MACRO;
  // No known mode is active, so the link will return to effect mode.
  ParkEffect();
  return NU_GAIN_EFF;
}
void NU_ConnectTenkeyLink(const LgDevEntry_t* device, char* display, NU_LinkCallback callback) {
  // With the tree already on the link node there is no mode left to read, so a second owner
  // inherits the first gain. Parking again would fall through to NU_GAIN_EFF and lose the real
  // origin.
  if (!Active(kLinkPath)) {
    g_link.gain = ParkTree();
    Select(kLinkPath);
  }
  g_link.device = *device;
  g_link.callback = callback;
  g_link.display = display;
}

// Starts a link with no confirmed range. When the owner is the ten-key block, it is also saved
// together with its part of the record, for Unlink to bring back after another owner has borrowed
// the keypad.
void Link(const LgDevEntry_t* device, char* display, NU_LinkCallback callback) {
  g_record.kfRangeConfirmed = 0;
  g_record.macroRangeConfirmed = 0;
  g_record.linkNegative = 0;
  if (device->block == NU_LINK_BLOCK_TENKEY) {
    g_link.savedCallback = callback;
    g_link.savedDevice = *device;
    g_link.savedDisplay = display;
    if (g_record.linkKind != KF_LINK_OFF) {
      CopySavedPart(&g_link.savedRecord, g_record);
      g_link.savedRecord.kfRangeConfirmed = 0;
    }
  }
  // The trackball's entry must not be taken for a keyframe value. If the ten-key had linked with
  // kind 1 (KF_LINK_KF_DUR), the kind is 0 during the trackball's link and Unlink copies 1 back.
  if (device->block == NU_LINK_BLOCK_TRACKBALL) g_record.linkKind = KF_LINK_OFF;
  NU_ConnectTenkeyLink(device, display, callback);
}

void Unlink() {
  // With a saved ten-key link, an unlink changes owner and leaves the tree on the link node.
  // NU_LinkTenKey_callBack_WK_Clear has to drop the saved callback before an unlink can return to
  // a mode.
  if (g_link.savedCallback) {
    CopySavedPart(&g_record, g_link.savedRecord);
    g_record.kfRangeConfirmed = g_link.savedRecord.kfRangeConfirmed;
    NU_ConnectTenkeyLink(&g_link.savedDevice, g_link.savedDisplay, g_link.savedCallback);
    return;
  }
  if (Active(kLinkPath)) {
    if (g_link.gain >= NU_GAIN_SS && g_link.gain <= NU_GAIN_EFF_MASTER) {
      // The return comes before ResetLink, while the gain still names the mode.
      ReturnByGain(g_link.gain);
      ResetLink();
    }
  }
  // Link cleared both flags, so a range survives only if it was confirmed since then; otherwise
  // from and to go back to 0 under the lock.
  if (g_record.kfRangeConfirmed == 0 && g_record.macroRangeConfirmed == 0) {
    const std::lock_guard<std::mutex> hold(g_rangeLock);
    g_record.kfRangeFrom = g_record.kfRangeTo = 0;
  }
}

// ---- the link node's handlers -----------------------------------------------------------------------------
bool Press(const LG_EV_MESSAGE* e) { return XptEv_PressKind(e) == kPress; }
uint64_t Tag(const LG_EV_MESSAGE* e) { return lgDev_getTag(e->type, e->number); }

// Acts on the press alone, so one keystroke reaches the owner once; the callback's result is
// dropped.
void devAct_nu_link(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_LinkTenKey_link(Tag(e));
}
void devAct_nu_link_store(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_LinkTenKey_store(node);
}
void devAct_nu_link_recall(NODE_BODY* node, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_LinkTenKey_recall(node);
}
void devAct_nu_link_off(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (Press(e)) NU_LinkTenKey_link_off(Tag(e));
}
void devAct_nu_link_region(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  // The rate entry and the trackball's link keep the region buttons out.
  if (!Press(e) || g_record.linkKind == KF_LINK_TRANSRATE || g_link.device.block == NU_LINK_BLOCK_TRACKBALL) return;
  const uint64_t tag = Tag(e);
  NU_SelectInRgnLDT = tag;
  // MASTER has no place in the conversion and is given region 54 directly; a result of 56 means no
  // region to toggle.
  const int region = tag == NU_TAG_MASTER ? 54 : devAct_nu_convertToRgnID(tag);
  if (region != 56) NU_LinkTenKey_toggleRgnSel(region);
}

// STORE and RECALL leave the link only when it was taken from plain effect mode; effect master and
// the other gains ignore them. Both start as a recall entry, and STORE then switches the buffer,
// node and motion over, so that the normal node is recorded while RECALL is set.
void EffectEntry(NODE_BODY*, bool store) {
  if (g_link.gain != NU_GAIN_EFF) return;
  ResetLink();
  Select("@TENKEY@NORMAL");
  NU_SsTenKey* tk = Tk();
  NU_GlblMode_toEffectMode(&tk->glblMode);
  NU_EffTenKey_initBufForRcl(tk);
  NU_UndoDisplay_turnOff(&tk->undoDisp);
  NU_MtnMode_set(&tk->effMtn, NU_MTN_RECALL);
  // The effect mode's own NORMAL node, as its own STORE and RECALL keys
  // record it, so that a later successful store returns to RECALL.
  NU_EffTenKey_setNormalNode(tk, nullptr);
  if (store) {
    NU_EffTenKey_initBufForStr(tk);
    SelectAll("@TENKEY@NORMAL@EFFECT@NORMAL@STORE");
    NU_MtnMode_set(&tk->effMtn, NU_MTN_STORE);
  } else {
    SelectAll("@TENKEY@NORMAL@EFFECT@NORMAL@RECALL");
  }
}

// ---- the link node's tally ----------------------------------------------------------------------------------
void Lamp(uint8_t* status, int led, NU_Lamp lamp) { NU_Lamp_send(NU_TkyLed(status, led), lamp); }

void devTly_nu_link(NODE_BODY*, uint8_t* status, int) {
  // Read once, so that the null test and the copies below use the same pointer even if the link
  // ends on the other thread meanwhile.
  const char* display = g_link.display;
  if (display) {
    // The reload runs before the copy, so the line shows the refreshed value in this same pass.
    if (g_record.linkInit == KF_LINK_INIT_ON)
      if (auto f = L().kf_linkReload) f();
    char text[20];
    // Byte 19 of the owner's record is the link lamp's flag and not a terminator, so 19 bytes are
    // copied and the end is added here. Trimming then works on the copy and leaves the owner's
    // text alone.
    std::memcpy(text, display, 19);
    text[19] = 0;
    devTly_nu_num_disp_sp_cut(text);
    devTly_nu_num_disp_set(NU_TkyCharDisp(status, 0), text);
    Lamp(status, NU_LED_LINK, display[19] == 1 ? NU_LAMP_LIT : NU_LAMP_OFF);
  } else {
    Lamp(status, NU_LED_LINK, NU_LAMP_OFF);
  }
  // One read keeps the four mode lamps consistent with each other. The origin mode's lamp stays
  // lit during the link, and a master gain lights the same lamp as its plain mode.
  const int g = g_link.gain;
  Lamp(status, NU_LED_SNAPSHOT, g == NU_GAIN_SS || g == NU_GAIN_SS_MASTER ? NU_LAMP_LIT : NU_LAMP_OFF);
  Lamp(status, NU_LED_EFFECT, g == NU_GAIN_EFF || g == NU_GAIN_EFF_MASTER ? NU_LAMP_LIT : NU_LAMP_OFF);
  Lamp(status, NU_LED_SHOTBOX, g == NU_GAIN_SB ? NU_LAMP_LIT : NU_LAMP_OFF);
  // Macro editing on the ten-key shows red whatever the gain is.
  Lamp(status, NU_LED_MACRO, MacroEditTenkey() ? NU_LAMP_RED : g == NU_GAIN_MACRO ? NU_LAMP_LIT : NU_LAMP_OFF);
  for (int led : {NU_LED_UNDO, NU_LED_STORE_STATUS, NU_LED_STORE, NU_LED_RECALL, NU_LED_ALL})
    Lamp(status, led, NU_LAMP_OFF);
  for (int led : {NU_LED_ATTR0, NU_LED_ATTR1, NU_LED_ATTR2}) Lamp(status, led, NU_LAMP_DARK);
  if (g_record.linkKind == KF_LINK_TRANSRATE) {
    for (int i = 0; i < 31; ++i) Lamp(status, NU_LED_REGION0 + i, NU_LAMP_OFF);
    Lamp(status, NU_LED_MASTER, NU_LAMP_OFF);
    // No region takes part in a rate entry: both region map texts blank.
    const char* const blank[2] = {"", ""};
    devTly_nu_rgn_disp_set(NU_TkyCharDisp(status, 1), NU_TkyCharDisp(status, 0), blank, "");
  } else {
    NU_SsTenKey_update_region(Tk(), status);
  }
}

// Indexed by KfLinkKind, so the order must follow the enum. The assertion below catches a wrong
// count, not two swapped names.
const char* const kKindNames[] = {"OFF",     "KF_DUR",     "EFF_DUR",     "DELAY",      "KF_LOOP",
                                  "GOTO_TC", "GOTO_KF",    "FROM_TO",     "ALL",        "DEV_DELAY",
                                  "KF_LOOP_CNT", "MACRO_PAUSE", "GOTO_MACRO", "TRANSRATE", "LINK_MAX"};
static_assert(sizeof kKindNames / sizeof kKindNames[0] == KF_LINK_MAX + 1);
}  // namespace

// ---- the record and its log ------------------------------------------------------------------------------
KfLinkRecord* PnlBuf_KfLink() { return &g_record; }
std::mutex& KfLink_RangeLock() { return g_rangeLock; }

const char* Kf_LinkKindName(int kind) {
  // KF_LINK_MAX itself has a name, so 14 gives "LINK_MAX" and 15 gives "Invalid Status".
  return kind >= 0 && kind <= KF_LINK_MAX ? kKindNames[kind] : "Invalid Status";
}

void Pnlmain_LogPut_LinkStatus(const char* caller) {
  if (!DbgEcho_On(ECHO_PBUF)) return;
  const KfLinkRecord& r = g_record;
  static const char* const kInit[] = {"OFF", "ON", "ON_UNCUR"};
  const char* init = r.linkInit >= 0 && r.linkInit <= 2 ? kInit[r.linkInit] : "Invalid Flag";
  char text[20];
  std::memcpy(text, r.linkText, sizeof r.linkText);
  text[19] = 0;
  flog2("pbuf", DBG_PFX "%s :Link(%s) \n", caller, Kf_LinkKindName(r.linkKind));
  flog2("pbuf", DBG_PFX "%s :Init(%s) \n", caller, init);
  // The cast to uint8_t stops sign extension: where char is signed, a byte 0x80 would otherwise
  // print as ffffff80.
  const auto d = [&](int i) { return static_cast<unsigned>(static_cast<uint8_t>(r.linkDigits[i])); };
  flog2("pbuf", DBG_PFX "%s :Read(%x %x %x %x %x %x) \n", caller, d(0), d(1), d(2), d(3), d(4), d(5));
  const auto in = [&](int i) { return static_cast<unsigned>(r.linkInput[i]); };
  flog2("pbuf", DBG_PFX "%s :Input(%x %x %x %x %x %x %x %x) \n", caller, in(0), in(1), in(2), in(3), in(4), in(5),
        in(6), in(7));
  flog2("pbuf", DBG_PFX "%s :Disp(%s) \n", caller, text);
}

// ---- the link -----------------------------------------------------------------------------------------------
void linkTo10Key(const LgDevEntry_t* device, char* display, NU_LinkCallback callback) {
  // All three are needed: the tally reads through the display, and the callback is where the keys
  // go. The log is written after either branch and so shows the resulting state.
  if (device && display && callback)
    Link(device, display, callback);
  else
    Unlink();
  Pnlmain_LogPut_LinkStatus("linkTo10Key");
}

void linkTo10Key_UnLink() {
  if (!MacroEditTenkey()) return;
  // Cleared before the unlink, so the kind ends as OFF unless a saved ten-key link puts its own
  // back.
  g_record.linkKind = KF_LINK_OFF;
  linkTo10Key(nullptr, nullptr, nullptr);
}

// True only for the present owner: once another device has taken over, the former one gets false
// although the link node is still active.
bool checkLinkTo10Key(const LgDevEntry_t* device) {
  return device && Active(kLinkPath) && g_link.device.block == device->block && g_link.device.type == device->type &&
         g_link.device.number == device->number;
}

int NU_getLinkGainMode() { return g_link.gain; }
const char* NU_getLink12SegBuf() { return g_link.display; }
LgDevEntry_t NU_getLgDevBuf() { return g_link.device; }

int NU_LinkTenKey_link(uint64_t tag) {
  // The node can be active without an owner, for instance when start-up finds the tree there, so
  // the callback is tested as well.
  if (!Active(kLinkPath) || !g_link.callback) return -1;
  return g_link.callback(tag);
}

void NU_LinkTenKey_toggleRgnSel(int region) {
  // Without a gain of 1..6 no link is in force, and the common selection stays as it is.
  if (g_link.gain < NU_GAIN_SS || g_link.gain > NU_GAIN_EFF_MASTER) return;
  NU_RgnSelector_toggleRgnSel(NU_SsTenKey_getCommonRgnSelector(), region);
  NU_SsTenKey* tk = Tk();
  NU_SsTenKey_setRgnDispMode(tk, 0);
  NU_RgnSbRegDisplay_display(&tk->rgnDisp);
}

void NU_LinkTenKey_link_off(uint64_t tag) {
  // Kept in a local because the return functions and the shot box's kind need it, and ResetLink
  // overwrites it.
  const int gain = g_link.gain;
  const bool master = MasterGain(gain);
  switch (tag) {
    case kTagSnapshot: master ? devAct_nu_link_rtrn_ss_master() : devAct_nu_link_rtrn_ss_self(); break;
    case kTagEffect: master ? devAct_nu_link_rtrn_eff_master() : devAct_nu_link_rtrn_eff_self(); break;
    // The gain doubles as the kind: NU_GAIN_SS (1) gives the snapshot sub mode, NU_GAIN_SB (3)
    // keeps the present one, and the others, such as NU_GAIN_SS_MASTER (5), give effect.
    case kTagShotbox: devAct_nu_link_rtrn_sb(gain); break;
    case kTagMacro: devAct_nu_link_rtrn_Macro_self(); break;
    // An unknown tag leaves the link and the record untouched.
    default: return;
  }
  ResetLink();
  KfLinkRecord& r = g_record;
  {
    // The range fields change together under the lock, so a reader holding it never sees half a
    // reset. The block ends before the macro flag and the hook below, which must not run with the
    // lock held.
    const std::lock_guard<std::mutex> hold(g_rangeLock);
    r.kfRangeMode = 0;
    r.kfRangeFrom = r.kfRangeTo = 0;
    // Clears the low byte only: 0x0103 becomes 0x0100.
    r.linkEntered &= ~0xFF;
    r.kfRangeConfirmed = 0;
    r.macroRangeMode = 0;
    r.macroRangeConfirmed = 0;
  }
  // linkKind has not been changed here, so it still tells whether a from-to range was being
  // entered and its macro reply is due.
  if (MacroEditPanel() && r.linkKind == KF_LINK_FROM_TO) PnlMacroCmd_SetFlag(kMacroRangeReplyRow);
  if (auto f = L().kf_TenkeyLinkOff) f();
}

void NU_LinkTenKey_store(_NODE_BODY* node) { EffectEntry(node, true); }
void NU_LinkTenKey_recall(_NODE_BODY* node) { EffectEntry(node, false); }

// The saved record may stay, since Unlink ignores it once the callback is null.
void NU_LinkTenKey_callBack_WK_Clear() {
  g_link.savedCallback = nullptr;
  g_link.savedDisplay = nullptr;
  g_link.savedDevice = LgDevEntry_t{NU_LINK_BLOCK_NONE, 0, 0};
}

// The gain comes from the caller and not from the link state. It picks the master or plain row, so
// the effect key gives row 3 or 2; argument matters only to the shot box row, as its kind.
void devAct_nu_modeButton_pushed_outside_normal(const LG_EV_MESSAGE* event, int gain, int argument) {
  if (!event || !Press(event)) return;
  const uint64_t tag = Tag(event);
  const bool master = MasterGain(gain);
  int mode;
  switch (tag) {
    case kTagSnapshot: mode = master ? 1 : 0; break;
    case kTagEffect: mode = master ? 3 : 2; break;
    case kTagShotbox: mode = 4; break;
    case kTagMacro: mode = 5; break;
    default: return;
  }
  if (const Entrance* e = EntranceOf(mode)) e->entry(argument);
}

// Brings the modes and buffers in line with the node already active. One row at most runs, and
// with no root active nothing changes.
void devAct_nu_initsts_startup() {
  for (const Entrance& e : devAct_NU_entranceFuncs)
    if (Active(e.root)) {
      e.startup();
      return;
    }
}

void NU_TenKey_bindLink() {
  // The handlers are local to this file, so the node tree reaches them through these bindings.
  node_bindAction(NH_devAct_nu_link, devAct_nu_link);
  node_bindAction(NH_devAct_nu_link_store, devAct_nu_link_store);
  node_bindAction(NH_devAct_nu_link_recall, devAct_nu_link_recall);
  node_bindAction(NH_devAct_nu_link_off, devAct_nu_link_off);
  node_bindAction(NH_devAct_nu_link_region, devAct_nu_link_region);
  node_bindTally(NH_devTly_nu_link, devTly_nu_link);
}

void NU_Link_resetForTest() {
  // The saved link goes too; the node tree is not moved, so a test has to place it itself.
  g_link.reset();
  g_record = KfLinkRecord{};
}
