#include "pnlmain_v/pnlmain_v_install.h"

#include "slots/cmd_ctrl_slots.h"
#include "common/syshooks.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/pnlbuf.h"
#include "pmp_if/pmp_slots.h"
#include "slots/pnlmain_slots.h"
#include "pnlmain_v/pnlmain_v_log.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_dispatch.h"
#include "pnlmain_v/vmain_dsk.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlmain_v/vmain_tb.h"
#include "pnlmain_v/vmain_thread.h"
#include "pnlmain_v/vmain_trans.h"
#include "pnlmain_v/vol_asgn.h"
#include "pnlstate/pnlstate.h"
#include "setup/setup_links.h"

namespace {
int HookStartup(int) { return v_main_startup(); }
int HookDelete(int) { return v_main_deletemsg(); }
int HookTrig(int) { return v_main_trig(); }
int HookLog(int) {
  PnlmainVLog_Initialize();
  return 0;
}
}  // namespace

void PnlmainV_InstallHooks() {
  SysHook_Set(HK_INIT_V_MAIN, HookStartup);
  SysHook_Set(HK_FIN_V_MAIN, HookDelete);
  SysHook_Set(HK_TICK_V_MAIN, HookTrig);
  SysHook_Set(HK_LOG_PNLMAIN_V, HookLog);

  PnlMainLinks& pnl = PnlMain_Links();
  pnl.Vmain_ThreadRun = Vmain_ThreadRun;
  pnl.Vmain_ThreadHalt = Vmain_ThreadHalt;

  CmdCtrlSlots& cmd = CmdCtrlSlots_Get();
  cmd.zvkcom_pnl_sfader_dir_send = zvkcom_pnl_sfader_dir_send;
  cmd.PnlmainV_SetFaderDspKata = PnlmainV_SetFaderDspKata;
  // Knob assignment sets: the discrete tallies of every answer, the menu's
  // assignments, the knob turns and the current values.
  cmd.volAsgn_zvkDscrTallyProcAll = volAsgn_zvkDscrTallyProcAll;
  cmd.volAsgn_qdeDscrTallyProcAll = volAsgn_qdeDscrTallyProcAll;
  pnl.PnlmainV_RapVolAsgnInit_Menu = PnlmainV_RapVolAsgnInit_Menu;
  pnl.PnlmainV_VolAsgn_CopyMenu2Tb = PnlmainV_VolAsgn_CopyMenu2Tb;
  // The key lists' second-channel copies follow the work buffer's byte.
  VolAsgn_Links().PnlBuf_GetEffRgnChannel = PnlBuf_GetEffRgnChannel;
  PnlmainV_Links().v_main_vol = v_main_vol;
  PnlmainV_Links().v_main_PNU_X_keyerVol = v_main_PNU_X_keyerVol;
  PnlmainV_ConvLinks().volInfo_getCrntPara = volInfo_getCrntPara;

  PmpIf_Neighbours().fader_hard_non_sync_sw_init = fader_hard_non_sync_sw_init;

  LgNeighbours& lg = LgBlock_Neighbours();
  lg.Pnlmain_Getsp_fader_sw_on = Pnlmain_Getsp_fader_sw_on;
  lg.Pnlmain_Setsp_fader_sw_on = Pnlmain_Setsp_fader_sw_on;

  SetupLinks& setup = SetupLinks_Get();
  setup.Pnlmain_Setdsk_fader_setup_dt_ea = Pnlmain_Setdsk_fader_setup_dt_ea;
  setup.Pnlmain_Setdsk_fader_setup_dt_key = Pnlmain_Setdsk_fader_setup_dt_key;

  PnlmainV_Links().lglogInputData = lglogInputData;
  // Trackball and joystick movements of the trackball module.
  PnlmainV_Links().v_main_tb_decod = v_main_tb_decod;
  // ... and, in the menu modes, their counts on the trackball's knob sets.
  PnlmainV_TbLinks().volAsgn_encode_tb = [](int axis, int count, int block) {
    volAsgn_encode(kVolModeTrackball, axis, PnlmainV_GetVolAsgn_tb(axis), count, block);
  };
  // Fader macro attach: the percentage after each position write, the
  // keyframe lever link, the panel buffer's reset of the percentages.
  PnlmainV_MacroInstall();
}
