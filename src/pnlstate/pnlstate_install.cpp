#include "common/syshooks.h"
#include "slots/pnlmain_slots.h"
#include "pnlstate/pnlstate.h"

namespace {
int HookInstall(int) {
  PnlstateDebugCommandInstall();
  return 0;
}
}  // namespace

void Pnlstate_InstallHooks() {
  SysHook_Set(HK_DBG_PNLSTATE, HookInstall);
  // "Panel Main" logs its switch events through this slot.
  PnlMain_Links().lglogInputData = lglogInputData;
}
