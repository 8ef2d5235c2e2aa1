#include "node/panel_model.h"

#include "common/syshooks.h"
#include "lgblock/lgblock.h"
#include "lgblock/pnlbuf.h"
#include "node/node.h"
#include "node/node_route.h"
#include "node/node_trees.h"
#include "pmp_if/pmp_slots.h"
#include "setup/setup_links.h"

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
  pmp.PnlBuf_init2 = PnlBuf_init2;
  SetupLinks_Get().LgBlock_GetNodeCount = lgBlock_getNodeCount;
}
