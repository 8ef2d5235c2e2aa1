// The trackball module's DME, resizer and DEV handlers bound to their
// tree rows, and the slots they fill.
#include "lgblock/lgblock_slots.h"
#include "node/node_handlers.h"
#include "pnu_x_eff/eff_install.h"
#include "pnu_x_eff/tb_control.h"
#include "pnlmain_v/vmain_tb.h"
#include "pnu_x_eff/tb_links.h"
#include "pnu_x_eff/tb_tenkey.h"
#include "pnu_x_eff/tb_work.h"
#include "pnu_x_xpt/xpt_links.h"
#include "setup/setup_links.h"
#include "slots/pnlmain_slots.h"

namespace {
// These wrappers give every handler the one signature the node table needs and drop the arguments
// it does not use. The lock object lives until the wrapper returns, so it spans the whole handler,
// including the messages sent from it. The DME handlers take no lock themselves, so a new binding
// must take it here.
void dme_key(NODE_BODY* n, LG_EV_MESSAGE* e, LgEvConvKey_t* k, int) { TbWorkLock lk; devAct_Pnu_X_Tb_DME_Key_Sel(n, e, k); }
// The ten-key unlink slot is called from inside this handler, so that function runs with the lock
// already held.
void dme_local_glb(NODE_BODY* n, LG_EV_MESSAGE* e, LgEvConvKey_t* k, int) { TbWorkLock lk; devAct_Pnu_X_Tb_DME_LOCAL_GLB(n, e, k); }
// The event is not passed on, so the handler cannot tell a push from a release and acts on
// whatever event reaches its row.
void dme_src_trgt(NODE_BODY* n, LG_EV_MESSAGE*, LgEvConvKey_t* k, int) { TbWorkLock lk; devAct_Pnu_X_Tb_DME_SRC_TRGT(n, k); }
void dme_dele(NODE_BODY* n, LG_EV_MESSAGE* e, LgEvConvKey_t* k, int) { TbWorkLock lk; devAct_Pnu_X_Tb_DME_DELE(n, e, k); }
void dme_xyz(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t* k, int) { TbWorkLock lk; devAct_Pnu_X_Tb_DME_XYZ(e, k); }
// The last argument comes from the tree row and tells the shifted key from the plain one. ASP,
// ROT, CLEAR WORK and CENTER use it, so one wrapper serves both rows; the other wrappers ignore
// it.
void dme_asp(NODE_BODY* n, LG_EV_MESSAGE* e, LgEvConvKey_t*, int shift) { TbWorkLock lk; devAct_Pnu_X_Tb_DME_ASP(n, e, shift); }
void dme_rot(NODE_BODY* n, LG_EV_MESSAGE* e, LgEvConvKey_t*, int shift) { TbWorkLock lk; devAct_Pnu_X_Tb_DME_ROT(n, e, shift); }
// Takes no node, because clearing sends packets without moving the tree.
void dme_clr(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int shift) { TbWorkLock lk; devAct_Pnu_X_Tb_DME_CLR_WORK(e, shift); }
void dme_ctr(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int shift) { TbWorkLock lk; devAct_Pnu_X_Tb_DME_CTR(e, shift); }
void dme_shift_on(NODE_BODY* n, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { TbWorkLock lk; devAct_Pnu_X_Tb_DME_SHIFT_ON(n, e); }
void dme_shift_off(NODE_BODY* n, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { TbWorkLock lk; devAct_Pnu_X_Tb_DME_SHIFT_OFF(n, e); }
// RESIZER mode.
void rsz_me(NODE_BODY* n, LG_EV_MESSAGE* e, LgEvConvKey_t* k, int) { TbWorkLock lk; devAct_Pnu_X_Tb_Resizer_ME_Sel(n, e, k); }
void rsz_key(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t* k, int) { TbWorkLock lk; devAct_Pnu_X_Tb_Resizer_Key_Sel(e, k); }
void rsz_loc_asp(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t* k, int) { TbWorkLock lk; devAct_Pnu_X_Tb_Resizer_LocAsp(e, k); }
void rsz_sw(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { TbWorkLock lk; devAct_Pnu_X_Tb_Resizer_SW(e); }
void rsz_xyz(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t* k, int) { TbWorkLock lk; devAct_Pnu_X_Tb_Resizer_XYZ(e, k); }
void rsz_dft(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { TbWorkLock lk; devAct_Pnu_X_Tb_Resizer_ME_DFT_RCL(e); }
void rsz_clr(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { TbWorkLock lk; devAct_Pnu_X_Tb_Resizer_CLR_WORK(e); }
// Unlike DME, the resizer has separate handlers for the shifted CLEAR WORK and CENTER keys, so the
// choice is made by the bound row id and not by the shift argument.
void rsz_clr_shift(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { TbWorkLock lk; devAct_Pnu_X_Tb_Resizer_CLR_WORK_SHIFT(e); }
void rsz_border(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { TbWorkLock lk; devAct_Pnu_X_Tb_Resizer_BORDER(e); }
void rsz_crop(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { TbWorkLock lk; devAct_Pnu_X_Tb_Resizer_CROP(e); }
void rsz_ctr(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { TbWorkLock lk; devAct_Pnu_X_Tb_Resizer_CTR(e); }
void rsz_ctr_shift(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { TbWorkLock lk; devAct_Pnu_X_Tb_Resizer_CTR_SHIFT(e); }
// SHIFT needs the node as well as the event, as in DME mode, while most resizer keys get by with
// the event and key.
void rsz_shift_on(NODE_BODY* n, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { TbWorkLock lk; devAct_Pnu_X_Tb_Resizer_SHIFT_ON(n, e); }
void rsz_shift_off(NODE_BODY* n, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { TbWorkLock lk; devAct_Pnu_X_Tb_Resizer_SHIFT_OFF(n, e); }
// DEV mode.
void dev_select(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t* k, int) { TbWorkLock lk; devAct_Pnu_X_Tb_DEV_select(e, k); }
void dev_tc(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t* k, int) { TbWorkLock lk; devAct_Pnu_X_Tb_DEV_TC(e, k); }
void dev_stb_off(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) { TbWorkLock lk; devAct_Pnu_X_Tb_DEV_StbOff(e); }
void dev_exe(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t* k, int) { TbWorkLock lk; devAct_Pnu_X_Tb_DEV_Exe(e, k); }
void dev_var(NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t* k, int) { TbWorkLock lk; devAct_Pnu_X_Tb_DEV_VarJogShtl(e, k); }
}  // namespace

// The table is built on the first call, so it can be used whatever the start-up order of the
// source files. Callers get a reference to the one shared object, and a slot filled here is seen
// by the key handlers at once.
TbLinks& Tb_Links() {
  static TbLinks links;
  return links;
}
// Puts every slot back to its initial value, which also drops the ten-key unlink set during
// installation. A test that needs it must run the installation again.
void Tb_LinksResetForTest() { Tb_Links() = TbLinks{}; }

// Binds the key handlers to their row ids and fills the slots through which other modules reach
// the trackball code. Until it has run, those rows and slots do not lead here.
void PnuXEff_InstallTrackball() {
  struct Row {
    uint16_t id;
    NodeActionFn fn;
  };
  // Each row pairs a handler id with its locking wrapper. Bind the wrapper, not the devAct
  // function: the latter has another signature and, for DME, runs without the lock.
  static constexpr Row kRows[] = {
      {NH_devAct_Pnu_X_Tb_DME_Key_Sel, dme_key},     {NH_devAct_Pnu_X_Tb_DME_LOCAL_GLB, dme_local_glb},
      {NH_devAct_Pnu_X_Tb_DME_SRC_TRGT, dme_src_trgt}, {NH_devAct_Pnu_X_Tb_DME_DELE, dme_dele},
      {NH_devAct_Pnu_X_Tb_DME_XYZ, dme_xyz},         {NH_devAct_Pnu_X_Tb_DME_ASP, dme_asp},
      {NH_devAct_Pnu_X_Tb_DME_ROT, dme_rot},         {NH_devAct_Pnu_X_Tb_DME_CLR_WORK, dme_clr},
      {NH_devAct_Pnu_X_Tb_DME_CTR, dme_ctr},         {NH_devAct_Pnu_X_Tb_DME_SHIFT_ON, dme_shift_on},
      {NH_devAct_Pnu_X_Tb_DME_SHIFT_OFF, dme_shift_off},
      {NH_devAct_Pnu_X_Tb_Resizer_ME_Sel, rsz_me},   {NH_devAct_Pnu_X_Tb_Resizer_Key_Sel, rsz_key},
      {NH_devAct_Pnu_X_Tb_Resizer_LocAsp, rsz_loc_asp}, {NH_devAct_Pnu_X_Tb_Resizer_SW, rsz_sw},
      {NH_devAct_Pnu_X_Tb_Resizer_XYZ, rsz_xyz},     {NH_devAct_Pnu_X_Tb_Resizer_ME_DFT_RCL, rsz_dft},
      {NH_devAct_Pnu_X_Tb_Resizer_CLR_WORK, rsz_clr}, {NH_devAct_Pnu_X_Tb_Resizer_CLR_WORK_SHIFT, rsz_clr_shift},
      {NH_devAct_Pnu_X_Tb_Resizer_BORDER, rsz_border}, {NH_devAct_Pnu_X_Tb_Resizer_CROP, rsz_crop},
      {NH_devAct_Pnu_X_Tb_Resizer_CTR, rsz_ctr},     {NH_devAct_Pnu_X_Tb_Resizer_CTR_SHIFT, rsz_ctr_shift},
      {NH_devAct_Pnu_X_Tb_Resizer_SHIFT_ON, rsz_shift_on}, {NH_devAct_Pnu_X_Tb_Resizer_SHIFT_OFF, rsz_shift_off},
      {NH_devAct_Pnu_X_Tb_DEV_select, dev_select},   {NH_devAct_Pnu_X_Tb_DEV_TC, dev_tc},
      {NH_devAct_Pnu_X_Tb_DEV_StbOff, dev_stb_off},  {NH_devAct_Pnu_X_Tb_DEV_Exe, dev_exe},
      {NH_devAct_Pnu_X_Tb_DEV_VarJogShtl, dev_var},
  };
  // The rows are copied out one by one during the call; the wrappers are plain functions, so
  // nothing bound here depends on an object's lifetime.
  for (const Row& r : kRows) node_bindAction(r.id, r.fn);
  // The DME channel selection after the setup's channel inhibits and the
  // menu's channel settings, and at the panel buffer's start-up.
  PnlMain_Links().devAct_Pnu_X_TB_DMEInfoReAssign = [] {
    // Taken here because the function may rewrite several channel lamps and dme_ref, and a key
    // handler must not see them half changed.
    TbWorkLock lk;
    devAct_Pnu_X_TB_DMEInfoReAssign();
  };
  // The menu's DME channel exchange reads and sets the same channel lamps.
  PnlMain_Links().devAct_Pnu_X_TB_SetDmeCh = [](int kind, uint16_t global, uint16_t local) {
    // Held across both the new lamp settings and the inhibit pass that follows them, so the two
    // appear as one change.
    TbWorkLock lk;
    devAct_Pnu_X_TB_SetDmeCh(kind, global, local);
  };
  // Both output masks are written on every call, 0 where nothing applies, so the caller need not
  // clear them but must pass two valid pointers.
  PnlMain_Links().devAct_Pnu_X_TB_GetDmeCh = [](int kind, uint16_t* global, uint16_t* local) {
    TbWorkLock lk;
    TbDme_ChMasks(kind, global, local);
  };
  // Applies the inhibits first and then sends the channel messages, under one lock, so the masks
  // match the lamps just corrected.
  SetupLinks_Get().devAct_Pnu_X_TB_SendDMEInfo = [] {
    TbWorkLock lk;
    devAct_Pnu_X_TB_SendDMEInfo();
  };
  // Start-up uses the same sequence through its own slot, so the first messages already leave out
  // inhibited channels.
  LgBlock_Neighbours().pnlbuf_init2[PBI2_devAct_Pnu_X_TB_SendDMEInfo] = [] {
    TbWorkLock lk;
    devAct_Pnu_X_TB_SendDMEInfo();
  };
  // The ten-key link of the trackball parameters, ended by the DME keys;
  // the rotation masks of the resizer movements.
  Tb_Links().UnLinkTo10Key_PNU_X_tb_js = UnLinkTo10Key_PNU_X_tb_js;
  // The array parameter is really a pointer: the caller owns the buffer and must provide six
  // bytes.
  PnlmainV_TbLinks().devAct_PNU_X_ResizerRot_EnableStatus = [](uint8_t out[6]) {
    TbWorkLock lk;
    devAct_PNU_X_ResizerRot_EnableStatus(out);
  };
  // The crosspoint rows' frame memory double click asks for the same page.
  Xpt_Links().devAct_PNU_X_Tb_FrameMem_Sel_pageSwMsg = devAct_PNU_X_Tb_FrameMem_Sel_pageSwMsg;
}
