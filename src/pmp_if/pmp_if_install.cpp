#include "pmp_if/pmp_if_install.h"

#include "common/syshooks.h"
#include "pmp_if/input/ky_scan.h"
#include "pmp_if/ky_config.h"
#include "pmp_if/output/output.h"
#include "pmp_if/pmp_slots.h"
#include "setup/setup_access.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "setup/setup_panel.h"
#include "setup/setup_system.h"

namespace {

int HookScanStartup(int) { return scanTask_startup(); }
int HookOutputStartup(int) { return outputTask_startup(); }
int HookOutputDelete(int) { return outputTask_deletemsg(); }
int HookScanRun(int) {
  Scan_ThreadRun();
  return 0;
}
int HookScanHalt(int) {
  Scan_ThreadHalt();
  return 0;
}
int HookScanTrig(int) { return scan_trig(); }
int HookOutputVd(int) { return Output_SendVdTrig(); }

uint8_t* EngBuf() { return SetupMasterEngBuf; }
uint8_t* PanelImage() { return SetupMasterPanel; }

// A compact key unit (module ky116) with unit number 1..4 (its place
// among the line's ky116 modules) on panel line 0..6, from the module
// configuration the controllers reported.
int CompactKeyUnitPresent(int line, int unit_number) {
  PmpModelGuard model;  // a setup item read off the configuration lock (a setup file's load)
  const KyContents_t* c = Scan_GetKyContentsLg();
  if (!c || line < 0 || line >= KY_LINE_MAX) return 0;
  const int count = c->unit_count[line] < KY_UNIT_MAX ? c->unit_count[line] : KY_UNIT_MAX;
  for (int u = 0; u < count; ++u)
    if (c->unit[line][u].code == KY_HW_KY116 && c->unit[line][u].ordinal == unit_number) return 1;
  return 0;
}

}  // namespace

void PmpIf_InstallHooks() {
  SysHook_Set(HK_INIT_SCAN, HookScanStartup);
  SysHook_Set(HK_INIT_OUTPUT, HookOutputStartup);
  SysHook_Set(HK_FIN_OUTPUT, HookOutputDelete);
  SysHook_Set(HK_RUN_SCAN, HookScanRun);
  SysHook_Set(HK_HALT_SCAN, HookScanHalt);
  SysHook_Set(HK_TICK_SCAN, HookScanTrig);
  SysHook_Set(HK_TICK_OUTPUT, HookOutputVd);

  PmpSetupProvider& setup = PmpSetup_Provider();
  setup.eng_buf = EngBuf;
  setup.panel_image = PanelImage;
  setup.keep_red_led = Setup_IsKeepBrightnessOfRedLED;
  setup.set_soft_reset_flag = Set_SUP_SoftReset_Flag;
  setup.send_touch_beep = pnlStup_msgSendTouchBeep;
  SetupLinks_Get().setDoubleClickInterval = setDoubleClickInterval;
  SetupLinks_Get().OutputMsgq_Send = OutputMsgq_Send;  // the user colour notice
  SetupLinks_Get().Scan_CompactKeyUnitPresent = CompactKeyUnitPresent;
}
