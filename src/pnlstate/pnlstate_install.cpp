#include "common/syshooks.h"
#include "pnlmain/pnlmain_slots.h"
#include "pnlstate/pnlstate.h"

namespace {
int HookInstall(int) {
  PnlstateDebugCommandInstall();
  return 0;
}
}  // namespace

void Pnlstate_InstallHooks() {
  SysHook_Set(HK_DBG_PNLSTATE, HookInstall);
  // "Panel Main" logs its switch events; "Panel Main V" (analogue events)
  // is not part of this build and has no slot to fill yet.
  PnlMain_Links().lglogInputData = lglogInputData;
}
