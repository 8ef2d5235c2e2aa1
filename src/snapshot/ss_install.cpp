// The snapshot memories fill the slots they own.
#include "snapshot/ss_install.h"

#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/syshooks.h"
#include "slots/cmdset_slots.h"
#include "cmd_ctrl/zvkxcmd_ss_slots.h"
#include "duv_apl/duv_apl_slots.h"
#include "duv_cmd/cmd_slots.h"
#include "lgblock/lgblock_slots.h"
#include "setup/setup_links.h"
#include "pmp_if/pmp_slots.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "snapshot/eff_region.h"
#include "snapshot/sb_util.h"
#include "snapshot/sbu_asgn.h"
#include "snapshot/ss_effrgn.h"
#include "snapshot/ss_kss.h"
#include "snapshot/ss_snapshot.h"
#include "snapshot/ss_state.h"
#include "slots/pnlcmd_slots.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "snapshot/ss_kss.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_qde.h"
#include "snapshot/ss_rtr.h"
#include "snapshot/ss_zvk_engn.h"
#include "snapshot/ss_zvkx.h"
#include "snapshot/ss_zvkx_sub.h"
#include "snapshot/sb_debug.h"
#include "snapshot/sb_region.h"
#include "snapshot/ss_links.h"
#include "pnu_x_xpt_tly/tly_links.h"

namespace {

// The DME answer decoders hold a DME region as an opaque handle.
const SS_PhsRgn* R(void* handle) { return static_cast<const SS_PhsRgn*>(handle); }
SS_Register View(void* handle, int reg) {
  SS_Register v;
  SS_PhsRgn_getRegister(R(handle), static_cast<int16_t>(reg), &v);
  return v;
}
template <void (*Set)(SS_Register*, int)>
void SetOnRegister(void* handle, int reg, int on) {
  SS_Register v = View(handle, reg);
  Set(&v, on);
}
void SetLabel(void* handle, int reg, const char* label, int length) {
  char text[9] = {};
  for (int i = 0; i < length && i < 8; ++i) text[i] = label[i];
  SS_Register v = View(handle, reg);
  SS_QDERegister_setLabel(&v, text);
}
void SetDissDur(void* handle, int reg, int bcd) {
  SS_Register v = View(handle, reg);
  SS_QDERegister_setDissDur(&v, static_cast<uint16_t>(bcd));
}
SS_StoreStatus* Stat(void* handle) { return SS_PhsRgn_getStoreStat(R(handle)); }
// A DME region's change or received attribute, with the region as its group.
void DmeEvent(void* handle, int kind, int reg) {
  const SS_PhsRgn* one[1];
  SS_PhsRgnGrp g;
  SS_PhsRgnGrp_init(&g, one, 1);
  SS_PhsRgnGrp_addRgn(&g, R(handle));
  SS_Event ev;
  if (kind == kSsEvAttrRecv)
    SS_SsAttrRecvEvent_init(&ev, &g, static_cast<int16_t>(reg));
  else
    SS_SsRgnChgEvent_init(&ev, &g);
  SS_Event_post(&ev);
}

// Crosspoint control's pads name regions by logical id and attributes by
// bit (bit i = attribute id i).
REGION_SELECT SelOf(const int* regions, int count) {
  REGION_SELECT sel;
  SS_RgnGrp_init(&sel);
  for (int i = 0; regions && i < count; ++i) SS_RgnGrp_addRgn(&sel, regions[i]);
  return sel;
}
constexpr int kPadAttrs = 3;
SS_Attr AttrOf(int bits) {
  SS_Attr a;
  SS_Attr_init(&a);
  for (int id = 0; id < kPadAttrs; ++id)
    if (bits & (1 << id)) SS_Attr_set(&a, id);
  return a;
}
int BitsOf(const SS_Attr& a) {
  int bits = 0;
  for (int id = 0; id < kPadAttrs; ++id)
    if (SS_Attr_isOn(&a, id)) bits |= 1 << id;
  return bits;
}
// Recall with attribute bits as values and mask; no attributes when 0.
bool RecallWith(REGION_SELECT* sel, int reg, int values, int mask) {
  const SS_Attr v = AttrOf(values), m = AttrOf(mask);
  return SS_SnapShot_recall(sel, reg, values ? &v : nullptr, mask ? &m : nullptr);
}
bool ValidRegion(int id) { return id >= 0 && id < SS_RGN_COUNT; }

// Global modes a logical region can be walked in.
constexpr int kModes[] = {NU_GLBL_SNAPSHOT, NU_GLBL_EFFECT, NU_GLBL_SHOTBOX, NU_GLBL_OTHERS, NU_GLBL_MACRO};
// Some physical region of id, in any global mode, is among g's members.
bool MeetsGroup(int id, const SS_PhsRgnGrp* g) {
  for (int mode : kModes) {
    const NU_GlblMode m = NU_GlblMode_make(mode);
    const SS_PhsRgnGrp* own = SS_Region_getPhsRgnGrp(id, &m);
    SS_PhsRgnPtr it;
    if (!own) continue;
    for (SS_PhsRgnGrp_top(own, &it); const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it))
      if (SS_PhsRgnGrp_includes(g, r)) return true;
  }
  return false;
}
// The pads' includes query: a physical region of `region` in the pad's
// mode is among the physical regions (any mode) of the event's ids.
// The region's group is copied: a one-region group is the table's
// per-thread record, which the next lookup overwrites.
int PadIncludes(int region, int glbl_mode, const int* regions, int count) {
  if (!ValidRegion(region) || !regions) return 0;
  const NU_GlblMode m = NU_GlblMode_make(glbl_mode);
  const SS_PhsRgnGrp* found = SS_Region_getPhsRgnGrp(region, &m);
  if (!found) return 0;
  const SS_PhsRgn* arr[100];
  SS_PhsRgnGrp own;
  SS_PhsRgnGrp_init(&own, arr, 100);
  SS_PhsRgnGrp_addRgnGrp(&own, found);
  for (int i = 0; i < count; ++i)
    if (ValidRegion(regions[i]) && MeetsGroup(regions[i], &own)) return 1;
  return 0;
}

// The pads' receivers behind dispatcher receivers: a fixed pool, one per
// dispatcher slot.  A pad keeps its adapter; registered again (after the
// dispatcher was cleared) it takes a slot only when it holds none, as the
// dispatcher has no unregistering.
struct PadAdapter {
  SS_EventReceiver rcv;
  FpSsReceiver_t* pad;
};
PadAdapter g_padAdapters[SS_DISPATCHER_SLOTS];
int g_padAdapterCount;
std::mutex g_padAdapterLock;

// The event's logical regions: a store names them; a region change or
// received attributes give every id with a physical region in the group.
void PadEventOf(const SS_Event* ev, FpSsEvent_t* out) {
  *out = FpSsEvent_t{};
  out->reg = ev->reg;
  const auto add = [out](int id) {
    if (out->count < kFpSsEventRegions) out->regions[out->count++] = id;
  };
  if (ev->sel)
    for (int id = SS_RgnGrp_top(ev->sel); id < SS_RGN_COUNT; id = SS_RgnGrp_next(ev->sel, id)) add(id);
  if (ev->grp)
    for (int id = 0; id < SS_RGN_COUNT; ++id)
      if (MeetsGroup(id, ev->grp)) add(id);
}
template <int Kind>
void PadDeliver(SS_EventReceiver* r, const SS_Event* ev) {
  const FpSsReceiver_t* pad = static_cast<PadAdapter*>(r->owner)->pad;
  if (!pad || !pad->table || !pad->table[Kind]) return;
  FpSsEvent_t e;
  PadEventOf(ev, &e);
  pad->table[Kind](pad->owner, &e);
}
constexpr SS_EventReceiverTbl kPadAdapterTbl = {PadDeliver<SS_EV_REG_CHG>, PadDeliver<SS_EV_RGN_CHG>,
                                                PadDeliver<SS_EV_STORE>, PadDeliver<SS_EV_ATTR_RECV>};

bool Holds(SS_EventDispatcher* d, const SS_EventReceiver* r) {
  for (auto& slot : d->slot)
    if (slot.load() == r) return true;
  return false;
}
void RegisterPad(FpSsReceiver_t* pad) {
  if (!pad) return;
  std::lock_guard<std::mutex> lock(g_padAdapterLock);
  PadAdapter* a = nullptr;
  for (int i = 0; i < g_padAdapterCount && !a; ++i)
    if (g_padAdapters[i].pad == pad) a = &g_padAdapters[i];
  if (!a && g_padAdapterCount < SS_DISPATCHER_SLOTS) {
    a = &g_padAdapters[g_padAdapterCount++];
    a->pad = pad;
    SS_EventReceiver_init(&a->rcv, a, &kPadAdapterTbl);
  }
  SS_EventDispatcher* d = SS_SnapShot_getEventDispatcher(SS_SnapShot_getStrct());
  if (a && Holds(d, &a->rcv)) return;
  if (!a || !SS_EventDispatcher_registerReceiver(d, &a->rcv).ok)
    flog_err("ss", "%s: every receiver slot is taken, a pad gets no snapshot events\n",
             "SS_EventDispatcher_registerReceiver");
}

void InstallPadSlots() {
  XptLinks& x = Xpt_Links();
  x.SS_SnapShot_recall = [](const int* regions, int count, int reg, int attr) {
    REGION_SELECT sel = SelOf(regions, count);
    return RecallWith(&sel, reg, attr, attr) ? 1 : 0;
  };
  x.SS_SnapShot_store = [](const int* regions, int count, int reg, int attr, int mask) {
    REGION_SELECT sel = SelOf(regions, count);
    const SS_Attr v = AttrOf(attr), m = AttrOf(mask);
    return SS_SnapShot_store(SS_SnapShot_getStrct(), &sel, reg, &v, &m) ? 1 : 0;
  };
  x.SS_SnapShot_delete = [](const int* regions, int count, int reg) {
    REGION_SELECT sel = SelOf(regions, count);
    return SS_SnapShot_delete(&sel, reg) ? 1 : 0;
  };
  x.SS_SnapShot_recallUndo = [](const int* regions, int count) {
    REGION_SELECT sel = SelOf(regions, count);
    SS_SnapShot_recallUndo(&sel);
  };
  x.SS_Region_getAttr = [](int region, int reg) {
    if (!ValidRegion(region)) return 0;
    SS_Attr a;
    SS_Attr_init(&a);
    SS_Region_getAttr(region, reg, &a);
    return BitsOf(a);
  };
  x.SS_PhsRgnGrp_includes = PadIncludes;
  // Key snapshots of the keyer pads.
  x.K_SS_Region_SSisFilled = K_SS_Region_SSisFilled;
  x.K_SS_SnapShot_storeMultRgn = [](const int32_t (*records)[4], int count) {
    K_SS_SnapShot_storeMultRgn(records, count);
  };
  x.K_SS_SnapShot_recallUndoMultRgn = K_SS_SnapShot_recallUndoMultRgn;
  x.K_SS_SnapShot_recallMultRgn_Mac = [](LG_EV_MESSAGE* event, const int32_t (*records)[4], int count) {
    K_SS_SnapShot_recallMultRgn_Mac(event, records, count);
  };
  x.SS_EventDispatcher_registerReceiver = RegisterPad;
  PnlCmd_Links().SS_SnapShot_recall = [](const uint16_t* regions, int reg, int values, int mask) {
    REGION_SELECT sel;
    SS_RgnGrp_init(&sel);
    for (int i = 0; regions && i < 6; ++i) sel.word[i] = regions[i];
    return RecallWith(&sel, reg, values, mask);
  };
}

void InstallDmeSlots() {
  CmdSetSlots& c = CmdSetSlots_Get();
  c.SS_QDERegion_getStrct = [](int slot, int channel) -> void* {
    return const_cast<SS_PhsRgn*>(SS_QDERegion_getStrct(slot, channel));
  };
  c.SS_QDERegion_getRgnID = [](void* h) { return SS_QDERegion_getRgnID(R(h)); };
  c.SS_QDERegion_setCurRegNo = [](void* h, int reg) { SS_QDERegion_setCurRegNo(R(h), reg); };
  c.SS_QDERegion_getChBmp = [](void* h) { return SS_QDERegion_getChBmp(SS_QDERegion_getData(R(h))); };
  c.SS_QDERegister_setExist = SetOnRegister<SS_QDERegister_setExist>;
  c.SS_QDERegister_setLock = SetOnRegister<SS_QDERegister_setLock>;
  c.SS_QDERegister_setLabel = SetLabel;
  c.SS_QDERegister_setEffDiss = SetOnRegister<SS_QDERegister_setEffDiss>;
  c.SS_QDERegister_setDissDur = SetDissDur;
  c.SS_StoreStatus_init = [](void* h, int used, int count) { SS_StoreStatus_init(Stat(h), used, count); };
  c.SS_StoreStatus_setCount = [](void* h, int count) { SS_StoreStatus_setCount(Stat(h), count); };
  c.SS_StoreStatus_setUsed = [](void* h, int used) { SS_StoreStatus_setUsed(Stat(h), used); };
  c.SS_EventDispatcher_recvEvent = DmeEvent;
}

}  // namespace

void Snapshot_InstallHooks() {
  InstallDmeSlots();
  InstallPadSlots();
  // The key fader's key snapshot registers.
  EffTly_Links().K_SS_Region_getSSCurRegNo_Disp = K_SS_Region_getSSCurRegNo_Disp;
  EffTly_Links().K_SS_Region_SSisFilled = K_SS_Region_SSisFilled;
  EffTly_Links().K_SS_Region_getSSLabel = K_SS_Region_getSSLabel;
  Eff_Links().K_SS_storeUtilModeGet = K_SS_storeUtilModeGet;
  // The utility buttons.
  XptTly_Links().SB_UTIL_LCD_Set_dt = [](uint64_t id, int* kind, int block) { return SB_UTIL_LCD_Set_dt(id, kind, 0, block); };
  XptTly_Links().SB_UTIL_LCD_Set_Macro_dt = SB_UTIL_LCD_Set_Macro_dt;
  Eff_Links().Sb_GetDevUtilRecNo = Sb_GetDevUtilRecNo;
  Eff_Links().Sb_GetDevUtilRecNoTop = Sb_GetDevUtilRecNoTop;
  // The utility module's calls into the utility engine (by module index 0
  // or 1; a bank key names its bank device in the key's code).
  EffLinks& eff = Eff_Links();
  eff.SBU_SbUtil_getSBUTIL = [](int block) { return SBU_SbUtil_moduleIndex(SBU_SbUtil_getSBUTIL(block)); };
  eff.SBU_SbUtil_getSelectedBankID = [](int module) {
    return SBU_SbUtil_getSelectedBankID(SBU_SbUtil_getByIndex(module));
  };
  eff.SBU_SbUtil_getButtonNoFromLDT = SBU_SbUtil_getButtonNoFromLDT;
  eff.SBU_SbUtil_bankButtonEvent = [](int module, int press, const LgEvConvKey_t* key) {
    if (key) SBU_SbUtil_bankButtonEvent(SBU_SbUtil_getByIndex(module), press, key->code);
  };
  eff.Sb_SetMessage = Sb_SetMessage;
  eff.SBU_MemRclButton_pushed = SBU_MemRclButton_pushed;
  eff.SBU_SbUtil_memRcl_KeyBus_ButtonPushed = SBU_SbUtil_memRcl_KeyBus_ButtonPushed;
  eff.Sb_GetPreMacroDisp = Sb_GetPreMacroDisp;
  eff.Sb_GetPostMacroDisp = Sb_GetPostMacroDisp;
  eff.Sb_GetPreMacroDispKeyBus = Sb_GetPreMacroDispKeyBus;
  eff.Sb_GetPostMacroDispKeyBus = Sb_GetPostMacroDispKeyBus;
  eff.Sb_ClearPreMacroDisp = Sb_ClearPreMacroDisp;
  eff.Sb_ClearPostMacroDisp = Sb_ClearPostMacroDisp;
  eff.Sb_ClearPreMacroDispKeyBus = Sb_ClearPreMacroDispKeyBus;
  eff.Sb_ClearPostMacroDispKeyBus = Sb_ClearPostMacroDispKeyBus;
  eff.Sb_ClearDevUtilRecNo = Sb_ClearDevUtilRecNo;
  eff.Sb_ClearAllGpiTestFire = Sb_ClearAllGpiTestFire;
  eff.SB_Util_PnlBuf_Clear = SB_Util_PnlBuf_Clear;
  eff.Sb_SetTrgMacroCancel = Sb_SetTrgMacroCancel;
  // The utility buttons' shot box recall.
  Snapshot_Links().SB_ShotBox_recall = [](int reg) { return SB_ShotBox_recall(reg) != 0; };
  SetupLinks_Get().Sb_SetFtbTrCanceMode = Sb_SetFtbTrCanceMode;
  PmpIf_Neighbours().SBU_SbUtil_initStrct = SBU_SbUtil_initStrct;
  auto& free_step = PnlMain_Links().free_step;
  free_step[PFS_SBU_SbUtil_initStrct] = SBU_SbUtil_initStrct;
  free_step[PFS_SBU_AsgnTable_initStrct] = SBU_AsgnTable_initStrct;
  free_step[PFS_SB_ShotBox_initStrct] = SB_ShotBox_initStrct;
  free_step[PFS_SB_Utilty_initStrct] = SB_Utilty_initStrct;
  free_step[PFS_SS_QDERegion_initStrct] = SS_QDERegion_initStrct;
  free_step[PFS_SS_ZVKRegion_initStrct] = SS_ZVKRegion_initStrct;
  free_step[PFS_SS_QDESSEngn_initStrct] = SS_QDESSEngn_initStrct;
  free_step[PFS_SS_ZVKSSEngn_initStrct] = SS_ZVKSSEngn_initStrct;
  free_step[PFS_SS_ZVKSSEngn_memfreeXptHoldBuf] = SS_ZVKSSEngn_memfreeXptHoldBuf;
  free_step[PFS_SS_RgnTbl_initDevRgns] = SS_RgnTbl_initDevRgns;
  free_step[PFS_SS_SnapShot_initStrct] = SS_SnapShot_initStrct;
  free_step[PFS_SS_RTRRegion_initStrct] = SS_RTRRegion_initStrct;
  free_step[PFS_SB_SbRegion_initStrct] = SB_SbRegion_initStrct;
  free_step[PFS_MSS_MssRegion_initStrct] = MSS_MssRegion_initStrct;
  free_step[PFS_MSS_MeffRegion_initStrct] = MSS_MeffRegion_initStrct;
  // The shot box facade keeps nothing of its own: its step is empty on
  // purpose and stays named in the finalisation.
  free_step[PFS_SB_ShotBox_initStrct] = [] {};
  // The shot box pads: the shot box (53) and the master effect (54).
  Xpt_Links().SB_SbRegion_recall = [](int region, int reg) {
    return SB_SbRegion_recall(region == 53 ? SB_SbRegion_getStrct() : MSS_MeffRegion_getStrct(), reg);
  };
  // Through the register view, which reads under the lock a file load
  // on "File IF" writes the register under.
  XptTly_Links().ShotBoxLabel = [](int reg, char out[9]) {
    std::memset(out, 0, 9);
    if (!SB_SbRegion_getSbReg(SB_SbRegion_getStrct(), reg)) return;
    SS_Register v;
    SB_SbRegion_getRegister(SB_SbRegion_getStrct(), reg, &v);
    std::memcpy(out, SS_Register_getLabel(&v), 8);
  };
  XptTly_Links().ShotBoxRegisterFilled = [](int reg) {
    if (!SB_SbRegion_getSbReg(SB_SbRegion_getStrct(), reg)) return 0;
    SS_Register v;
    SB_SbRegion_getRegister(SB_SbRegion_getStrct(), reg, &v);
    return SS_Register_isFilled(&v) ? 1 : 0;
  };
  XptTly_Links().SS_PhsRgn_getCurRegNo = [] { return SB_SbRegion_getCurRegNo(SB_SbRegion_getStrct()); };
  // The wrappers and adapters of the timeline's memories keep no state to
  // clear at finalisation (the region table may still hold them): these
  // five steps are empty on purpose and stay named in the finalisation.
  free_step[PFS_SS_GPIRegion_initStrct] = SS_GPIRegion_initStrct;
  free_step[PFS_SS_P2Region_initStrct] = SS_P2Region_initStrct;
  free_step[PFS_SS_DEVRegion_initStrct] = SS_DEVRegion_initStrct;
  free_step[PFS_EFF_DEVRegion_initStrct] = EFF_DEVRegion_initStrct;
  free_step[PFS_EFF_TLMacroRegion_initStrct] = EFF_TLMacroRegion_initStrct;
  DuvAplSlots_Get().SS_RgnTbl_reconstruct = SS_RgnTbl_reconstruct;
  DuvAplSlots_Get().SS_RgnGrp_updateZVKActiveInfo = SS_RgnGrp_updateZVKActiveInfo;
  DuvAplSlots_Get().SS_RgnGrp_updateQDEActiveInfo = SS_RgnGrp_updateQDEActiveInfo;
  SetupLinks& setup = SetupLinks_Get();
  setup.SS_RTRRegion_regBlockToFactory = SS_RTRRegion_regBlockToFactory;
  // The "shotbox" debugger group is registered by the start-up, in its
  // place after the panel state groups.
  SysHook_Set(HK_DBG_SHOTBOX, [](int) {
    ShotboxDebugCommandInstall();
    return 0;
  });
  setup.SB_SbRegion_regBlockToFactory = SB_SbRegion_regBlockToFactory;
  setup.MSS_Register_CreateAll = [] {
    MSS_MssRegion_getStrct();
    MSS_MeffRegion_getStrct();
  };
  setup.SS_RgnGrp_updateAsgnRgns = SS_RgnGrp_updateAsgnRgns;
  setup.SS_RgnGrp_updateNonProtectedRgns = SS_RgnGrp_updateNonProtectedRgns;
  setup.SS_RgnGrp_updateDCUActiveInfo = SS_RgnGrp_updateDCUActiveInfo;
  setup.SS_RgnGrp_updateZVKActiveInfo = SS_RgnGrp_updateZVKActiveInfo;
  setup.SS_RgnGrp_updateQDEActiveInfo = SS_RgnGrp_updateQDEActiveInfo;
  LgBlock_Neighbours().pnlbuf_init2[PBI2_SS_RgnGrp_updateZVKActiveInfo] = SS_RgnGrp_updateZVKActiveInfo;
  CmdSetSlots_Get().SS_RgnGrp_updateNonProtectedRgns = SS_RgnGrp_updateNonProtectedRgns;
  Xpt_Links().SS_Region_isActive = [](int id) { return SS_Region_isActive(id) ? 1 : 0; };
  Xpt_Links().SS_Region_getCurRegNo = [](int id, int glbl_mode) {
    const NU_GlblMode m = NU_GlblMode_make(glbl_mode);
    return SS_Region_getCurRegNo(id, &m);
  };
  ZvkXSsSlots& s = ZvkXSsSlots_Get();
  s.zvkXCmd_dec_ss_undo = zvkXCmd_dec_ss_undo;
  s.zvkXCmd_dec_ss_empty = zvkXCmd_dec_ss_empty;
  s.zvkXCmd_dec_ss_lock = zvkXCmd_dec_ss_lock;
  s.zvkXCmd_dec_ss_label = zvkXCmd_dec_ss_label;
  s.zvkXCmd_dec_ss_curreg = zvkXCmd_dec_ss_curreg;
  s.zvkXCmd_dec_ss_empty_map = zvkXCmd_dec_ss_empty_map;
  s.zvkXCmd_dec_ss_lock_map = zvkXCmd_dec_ss_lock_map;
  s.zvkXCmd_dec_ss_dissolve = zvkXCmd_dec_ss_dissolve;
  s.zvkXCmd_dec_ss_gpi = zvkXCmd_dec_ss_gpi;
  s.zvkXCmd_dec_ss_autotrans = zvkXCmd_dec_ss_autotrans;
  s.zvkXCmd_dec_ss_xpt_hold = zvkXCmd_dec_ss_xpt_hold;
  s.zvkXCmd_dec_ss_diss_dur = zvkXCmd_dec_ss_diss_dur;
  s.zvkXCmd_enc_ss_undo = zvkXCmd_enc_ss_undo;
  s.zvkXCmd_enc_ss_empty = zvkXCmd_enc_ss_empty;
  s.zvkXCmd_enc_ss_lock = zvkXCmd_enc_ss_lock;
  s.zvkXCmd_enc_ss_label = zvkXCmd_enc_ss_label;
  s.zvkXCmd_enc_ss_cur_reg = zvkXCmd_enc_ss_cur_reg;
  s.zvkXCmd_enc_ss_empty_map = zvkXCmd_enc_ss_empty_map;
  s.zvkXCmd_enc_ss_lock_map = zvkXCmd_enc_ss_lock_map;
  s.zvkXCmd_enc_ss_dissolve = zvkXCmd_enc_ss_dissolve;
  s.zvkXCmd_enc_ss_gpi = zvkXCmd_enc_ss_gpi;
  s.zvkXCmd_enc_ss_autotrans = zvkXCmd_enc_ss_autotrans;
  s.zvkXCmd_enc_ss_xpt_hold = zvkXCmd_enc_ss_xpt_hold;
  s.zvkXCmd_enc_ss_diss_dur = zvkXCmd_enc_ss_diss_dur;
  s.zvkXCmd_dec_sub_ss = zvkXCmd_dec_sub_ss;
  s.zvkXCmd_enc_sub_ss = zvkXCmd_enc_sub_ss;
  DuvCmdSlots_Get().SubSnapshotXInitDt = SubSnapshotXInitDt;
  EffTly_Links().Zvkxcmd_GetFpWipessBuf = Zvkxcmd_GetFpWipessBuf;
  EffTly_Links().Zvkxcmd_GetFpDmeWssBuf = Zvkxcmd_GetFpDmeWssBuf;
}
