/*
 * Plugs the processor link into the rest of the program through function slots. Captureless
 * lambdas drop the hooks' argument and return 0; the command and setup layers receive the link's
 * functions directly. The last group runs the other way, giving the host slots their setup
 * queries.
 */
#include "duv_apl/duv_apl_install.h"

#include "common/syshooks.h"
#include "duv_apl/duv_apl.h"
#include "duv_apl/duv_apl_slots.h"
#include "duv_apl/dpdl.h"
#include "duv_cmd/cmd_slots.h"
#include "setup/setup_links.h"
#include "setup/setup_system.h"

void DuvApl_InstallHooks() {
  SysHook_Set(HK_INIT_DUV_APL, [](int) {
    duvApl_init();
    return 0;
  });
  SysHook_Set(HK_TICK_DUV_RECV, [](int) {
    duvApl_getRecvData();
    return 0;
  });
  Dpdl_InstallSlots(DuvAplSlots_Get());
  DuvCmdSlots& c = DuvCmdSlots_Get();
  c.duvApl_send = duvApl_send;
  c.duvApl_getHostName = duvApl_getHostName;
  SetupLinks_Get().duvApl_SysConfigExec = duvApl_SysConfigExec;
  SetupLinks_Get().duvApl_getIpAddr = duvApl_getIpAddr;
  DuvAplSlots& d = DuvAplSlots_Get();
  d.pnlStup_checkHostBySysConfig = pnlStup_checkHostBySysConfig;
  d.pnlStup_getSimulMode = pnlStup_getSimulMode;
  d.pnlStup_getDmeDpdlMode = pnlStup_getDmeDpdlMode;
  d.pnlStup_getSwrDpdlMode = pnlStup_getSwrDpdlMode;
}
