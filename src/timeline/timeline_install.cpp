#include "timeline/timeline_install.h"

#include "common/syshooks.h"
#include "pnlmain/pnlmain_slots.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "timeline/timeline.h"
#include "timeline/timeline_cmd.h"
#include "timeline/timeline_slots.h"

namespace {
int HookInit(int) { return Timeline_Initialize(); }
int HookFin(int) { return Timeline_Finalize(); }
int HookRun(int) {
  Timeline_ThreadRun();
  return 0;
}
int HookHalt(int) {
  Timeline_ThreadHalt();
  return 0;
}
int HookTick(int kind) { return Timeline_SendVdTrig(kind); }
}  // namespace

void Timeline_InstallHooks() {
  SysHook_Set(HK_INIT_TIMELINE, HookInit);
  SysHook_Set(HK_FIN_TIMELINE, HookFin);
  SysHook_Set(HK_RUN_TIMELINE, HookRun);
  SysHook_Set(HK_HALT_TIMELINE, HookHalt);
  SysHook_Set(HK_TICK_TIMELINE, HookTick);

  PnlMain_Links().TimelineCmdName = TL_CmdName;
  PnlmainV_MacroLinks().TLKF_SendFader = TLKF_SendFader;
}
