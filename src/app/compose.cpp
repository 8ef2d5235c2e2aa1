// The composition of the panel process: every subsystem linked into this
// executable installs its hooks here, before the spine runs.
#include "app/compose.h"

#include "app/slot_tables.h"

#include "cmd_ctrl/cmd_ctrl_install.h"
#include "dcu_if/dcu_link.h"
#include "debugger/debugger.h"
#include "duv_apl/duv_apl_install.h"
#include "duv_cmd/duv_install.h"
#include "file/file_install.h"
#include "gui_if/gui_if.h"
#include "keyframe/kf_install.h"
#include "macro/macro_event.h"
#include "menu_if/menu_install.h"
#include "node/panel_model.h"
#include "pmp_if/pmp_if_install.h"
#include "pip_conv_if/pip_conv_if.h"
#include "pnlmain/pnlmain_install.h"
#include "pnlmain_v/pnlmain_v_install.h"
#include "pnlstate/pnlstate.h"
#include "pnu_x_eff/eff_install.h"
#include "pnu_x_eff_tly/eff_tly_install.h"
#include "pnu_x_tky/tky_install.h"
#include "pnu_x_xpt/xpt_install.h"
#include "rlnk_if/rlnk_install.h"
#include "pnu_x_xpt_tly/tly_install.h"
#include "setup/setup_install.h"
#include "snapshot/ss_install.h"
#include "tally/tally_install.h"
#include "timeline/timeline_install.h"
#include "timeline_dev/timeline_dev_install.h"

void Kesmund_InstallSubsystems() {
  // One line per linked subsystem, in any order: slots are keyed by step.
  CmdCtrl_InstallHooks();
  DcuIf_InstallHooks();
  Debugger_InstallHooks();
  DuvApl_InstallHooks();
  Duv_InstallHooks();
  File_InstallHooks();
  GuiIf_InstallHooks();
  Keyframe_InstallHooks();
  Macro_InstallHooks();
  MenuIf_InstallHooks();
  PanelModel_InstallHooks();
  PipConvIf_InstallHooks();
  PmpIf_InstallHooks();
  Pnl_InstallHooks();
  PnlmainV_InstallHooks();
  Pnlstate_InstallHooks();
  PnuXXpt_InstallHooks();
  Setup_InstallHooks();
  Snapshot_InstallHooks();
  Rlnk_InstallHooks();
  PnuXXptTly_InstallHooks();
  PnuXEff_InstallHooks();
  PnuXEffTly_InstallHooks();
  PnuXTky_InstallHooks();
  Timeline_InstallHooks();
  TimelineDev_InstallHooks();
  Tally_InstallHooks();
  // The slots of every table above, by owner, for the start-up count.
  Kesmund_DescribeSlots();
}
