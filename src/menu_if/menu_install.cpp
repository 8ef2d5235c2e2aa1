#include "menu_if/menu_install.h"

#include <algorithm>
#include <cstring>

#include "slots/cmd_ctrl_slots.h"
#include "common/syshooks.h"
#include "menu_if/menu_if.h"
#include "menu_if/menu_msg.h"
#include "menu_if/pnlcfgcmd.h"
#include "menu_if/pnlcopyswap.h"
#include "menu_if/pnlmacrocmd.h"
#include "menu_if/pnlopcmd.h"
#include "slots/pnlmain_slots.h"
#include "duv_apl/duv_apl.h"
#include "slots/pnlcmd_slots.h"

namespace {

int HookInit(int) { return MenuIf_Initialize(); }
int HookRun(int) {
  MenuIf_Thread_Start();
  return 0;
}
int HookFin(int) {
  MenuIf_Finalize();
  return 0;
}
void RequestLocal(int any_lan) { NetConfig_RequestLocalConnect(any_lan != 0); }
// The panel's senders build records of their own size in buffers of that
// size; the queues carry whole bodies, so the record is copied into one
// (the rest zero) before it is queued.
template <typename Send>
int send_whole(const void* m, int size, Send send) {
  if (!m || size < 0) return 0;
  StdMsg_StandardMessage whole;
  memset(&whole, 0, sizeof whole);
  memcpy(&whole, m, static_cast<size_t>(std::min(size, kStdMsgBodySize)));
  return send(&whole, size) ? 1 : 0;
}
int SendFromProc(const void* m, int size) { return send_whole(m, size, MenuIf_SendMsgFromProc); }
int SendFromPnl(const void* m, int size) { return send_whole(m, size, MenuIf_SendMsgFromPnl); }

}  // namespace

void MenuIf_InstallHooks() {
  SysHook_Set(HK_INIT_MENU_IF, HookInit);
  SysHook_Set(HK_RUN_MENU_IF, HookRun);
  SysHook_Set(HK_FIN_MENU_IF, HookFin);
  SysProviders_Get().NetConfig_RequestLocalConnect = RequestLocal;
  CmdCtrlSlots& c = CmdCtrlSlots_Get();
  c.MenuIf_SetMsgQueueIdForProc = MenuIf_SetMsgQueueIdForProc;
  c.MenuIf_SendMsgFromProc = SendFromProc;
  PnlMainLinks& k = PnlMain_Links();
  k.MenuIf_SendMsgFromPnl = SendFromPnl;
  k.MenuIf_SetMsgQueueIdForPnl = MenuIf_SetMsgQueueIdForPnl;
  k.mpgMsgInit = mpgMsgInit;
  PnlOpCmd_InstallHooks();
  PnlMacroCmd_InstallHooks();
  PnlCfgCmd_InstallHooks();
  PnlCopySwap_InstallHooks();
  PnlCmd_Links().Duv2Apl_GetEtherStatus = Duv2Apl_GetEtherStatus;  // the processor link's
}
