#include "node/panel_model.h"

#include <cstddef>
#include <cstring>

#include "common/syshooks.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_connect.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgblock_status.h"
#include "lgblock/pnlbuf.h"
#include "node/node.h"
#include "node/node_route.h"
#include "node/node_trees.h"
#include "pmp_if/pmp_slots.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_access.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_links.h"
#include "setup/setup_macro.h"
#include "setup/setup_me.h"
#include "setup/setup_system.h"
#include "setup/setup_tenkey.h"
#include "setup/setup_trans.h"
#include "setup/setup_xptasgn.h"

namespace {
// The first step of the module initialisation, after every installer
// has bound its handlers: check the defaults and say what is not bound.
int hk_node_check(int) {
  node_reportUnbound();
  return node_checkNodeStatusDefault();
}
int hk_node_print(int) {
  node_printNodeStatus();
  return 0;
}
int hk_lgblock_init(int) {
  LgBlock_Initialize();
  NodeDebugCommandInstall();
  return 0;
}
int hk_lgblock_fin(int) {
  lgBlock_memfree();
  return 0;
}
}  // namespace

void PanelModel_Rebuild() {
  lgBlock_init();
  PnlBuf_init2();
}

void PanelModel_InstallHooks() {
  node_installTrees();
  SysHook_Set(HK_INIT_NODE_CHECK, hk_node_check);
  SysHook_Set(HK_INIT_NODE_PRINT, hk_node_print);
  SysHook_Set(HK_INIT_LGBLOCK, hk_lgblock_init);
  SysHook_Set(HK_FIN_LGBLOCK, hk_lgblock_fin);
  PmpNeighbours& pmp = PmpIf_Neighbours();
  pmp.lgBlock_init = lgBlock_init;
  pmp.PnlBuf_init2 = PnlBuf_Reinit2;
  SetupLinks& s = SetupLinks_Get();
  s.LgBlock_GetNodeCount = lgBlock_getNodeCount;
  s.PnlBuf_GetXptShiftFlag = PnlBuf_GetXptShiftFlag;
  // The version of the stored node states of a block's tree (its tree's
  // own version function; 101 for a block without a tree, the empty
  // answer).
  s.Nodetool_GetInitStsVer = [](int block) -> uint64_t {
    const NodeTreeDef* t = node_treeOfBlock(block);
    return t && t->version ? uint64_t(t->version()) : 101;
  };
  // The initial status keeps the node states of the ME blocks and blocks
  // 27 and 172, and the setup items need the block model's answers.
  LgNeighbours& lg = LgBlock_Neighbours();
  lg.inists_lgblock_chk = inists_lgblock_chk;
  lg.inists_node_selct_sram = inists_node_selct_sram;
  lg.inists_node_optimum = inists_node_optimum;
  lg.setup_default[LGSD_defaultAuxDelegAssign] = pnlStup_defaultAuxDelegAssign;
  lg.setup_default[LGSD_compactKey_BitAssignSet] = compactKey_BitAssignSet;
  lg.setup_default[LGSD_defaultCompactKeyAssign] = pnlStup_defaultCompactKeyAssign;
  lg.setup_default[LGSD_defaultRegionSelectAll] = pnlStup_defaultRegionSelectAll;
  lg.setup_default[LGSD_defaultMcroButtonAssign] = pnlStup_defaultMcroButtonAssign;
  lg.setup_default[LGSD_defaultAuxShiftMode] = pnlStup_defaultAuxShiftMode;
  lg.setup_default[LGSD_defaultXptAssign] = pnlStup_defaultXptAssign;
  s.Lgblock_IsMeBlock = [](int b) { return Lgblock_IsMeBlock(b) ? 1 : 0; };
  s.LgBlock_GetInfo = [](int b) -> const LG_BLOCK_INFO* { return b >= 0 && b < LG_BLOCK_MAX ? &LgBlock_Info[b] : nullptr; };
  s.XptLineBtnCountGet = XptLineBtnCountGet;
  s.MeAssignLineGet = MeAssignLineGet;
  s.lgBlock_getNodeStatus = [](int b) -> void* { return lgBlock_getNodeStatus(b); };
  s.node_querrySelectByAbsPath = [](const void* st, int b, const char* path) {
    return node_querrySelectByAbsPath(static_cast<const NODE_STATUS*>(st), b, path);
  };
  s.node_setAllByAbsPath = node_setAllByAbsPath;
  // The setup decoders run on "Panel Main" (at once, within its pass)
  // and on "File IF" (a setup file put back: left for Panel Main's pass).
  s.lgBlock_Re_connectPhsDev = LgBlock_ReconnectFromAnyThread;
  s.lgBlock_pnu_x_fp_modeSelecBlockInit = LgBlock_FpModeSelectInitFromAnyThread;
  s.lgBlock_MeEnable = lgBlock_MeEnable;
  s.lgBlockStup_MeAssign = LgBlock_MeAssignFromAnyThread;
  // The macro menu's crosspoint pages follow an ME assignment: they read
  // the rows the rebuild leaves, so they wait for it.
  s.MacroAttachMenuIf_XptDevSet = LgBlock_MacroXptDevSetFromAnyThread;
  lg.pnlStup_getSimulMode = pnlStup_getSimulMode;
  lg.pnlStup_getMeProtectMode = [] { return static_cast<uint32_t>(pnlStup_getMeProtectMode()); };
  lg.pnlStup_MeAssingSetMe = pnlStup_MeAssingSetMe;
  lg.pnlStup_GetMeAssignMainSub = pnlStup_GetMeAssignMainSub;
  lg.pnlStup_GetSidFlgBtnAsn = pnlStup_GetSidFlgBtnAsn;
  // The work buffer's fields the setup store reads and writes.
  s.PnlBuf_SetKeyBusUtilAssignMode = PnlBuf_SetKeyBusUtilAssignMode;
  s.PnlBuf_GetKeyBusUtilAssignMode = PnlBuf_GetKeyBusUtilAssignMode;
  s.PnlBuf_AuxRowLastButton = PnlBuf_AuxRowLastButton;
  s.Lgblock_GetMeXptAct = Lgblock_GetMeXptAct;
  s.Lgblock_GetMeXptSetLine = Lgblock_GetMeXptSetLine;
  s.Lgblock_SetMeLineDefault = Lgblock_SetMeLineDefault;
  s.LgBlockConvDataReSet = LgBlock_ConvDataReSetFromAnyThread;
  s.KeyBusUtil_MeXptCountGet = [](int me) { return static_cast<int>(KeyBusUtil_MeXptCountGet(me)); };
  // Key delegation, ten-key and trackball items.
  s.IsDetectKY_FromMe = IsDetectKY_FromMe;
  s.Lgblock_IsPnuXTenkeyExist = [] { return Lgblock_IsPnuXTenkeyExist() ? 1 : 0; };
  s.pnlStup_defaultTenKeyRgnAssign = pnlStup_defaultTenKeyRgnAssign;
  s.LgBlock_LedStatusClear = [](int block, int count) {
    uint8_t* area = lgBlock_getBlockStatus(block);
    for (int i = 0; area && i < count; ++i)
      memset(area + i * LG_REC_LED + offsetof(LgDevLedStatus_t, status), 0, sizeof(uint32_t));
  };
  lg.SetForce_KeyDelegMode = SetForce_KeyDelegMode;
  lg.setup_default[LGSD_defaultKeyDeleg_AUX_Assign] = pnlStup_defaultKeyDeleg_AUX_Assign;
  lg.setup_default[LGSD_dfltKeyDelegAUX] = pnlStup_dfltKeyDelegAUX;
  lg.setup_default[LGSD_TenKeyRgnAssigninit] = pnlStup_TenKeyRgnAssigninit;
  lg.setup_default[LGSD_TenKeyMdlAssignModinit] = pnlStup_TenKeyMdlAssignModinit;
  lg.setup_default[LGSD_TenKeyMdlAssignRgninit] = pnlStup_TenKeyMdlAssignRgninit;
  lg.setup_default[LGSD_TenKeyMdlAssignFncinit] = pnlStup_TenKeyMdlAssignFncinit;
}
