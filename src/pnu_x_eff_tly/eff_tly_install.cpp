#include "pnu_x_eff_tly/eff_tly_install.h"
#include "pnu_x_eff_tly/tb_status.h"

#include "lgblock/lgblock_slots.h"
#include "node/node_handlers.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/key_fader.h"
#include "pnu_x_eff/tb_work.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/key_fader_tly.h"
#include "pnu_x_eff_tly/key_trans_tly.h"
#include "pnu_x_eff_tly/keyer_tly.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlstatus/pnlstatus_slots.h"
#include "pnu_x_eff_tly/tra_disp.h"
#include "pnu_x_eff_tly/tra_fader.h"
#include "pnu_x_eff_tly/tra_lamp.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "setup/setup_links.h"

void PnuXEffTly_InstallHooks() {
  // The transition's previous direction and last two-stroke direction,
  // kept here for the transition lamps.
  PnlmainV_Links().Pnlstatus_SetTr_BeforeDir = Pnlstatus_SetTr_BeforeDir;
  PnlmainV_MacroLinks().Pnlstatus_GetTr_BeforeTally = [](int me) {
    return me >= 0 && me < 6 ? Pnlstatus_GetTr_BeforeTally(me) : 0;
  };
  // Fader indicators of the transition blocks, every pass.
  PnlStatus_Links().pnu_x_pnl_fader_tally_v = pnu_x_pnl_fader_tally_v;
  PnlStatus_Links().pnu_x_dsk_pnl_fader_tally_v = pnu_x_dsk_pnl_fader_tally_v;
  // The key displays of a transition group, blanked when a key button's
  // function is taken off.
  SetupLinks_Get().devTly_pnu_x_ME_TRANS_key_lcd_all_clear = devTly_pnu_x_ME_TRANS_key_lcd_all_clear;
  // Transition module lamps, and the clear and refresh of its blocks.
  node_bindTally(NH_devTly_pnu_x_tra_CreateTally, devTly_pnu_x_tra_CreateTally);
  node_bindTally(NH_devTly_pnu_x_pri_off_CreateTally, devTly_pnu_x_pri_off_CreateTally);
  node_bindTally(NH_devTly_pnu_x_pri_crn_CreateTally, devTly_pnu_x_pri_crn_CreateTally);
  node_bindTally(NH_devTly_pnu_x_pri_next_CreateTally, devTly_pnu_x_pri_next_CreateTally);
  LgBlock_Neighbours().status_clear[LGHK_TRANS] = devTly_pnu_x_ME_TRANS_LgBlock_Status_Clear;
  LgBlock_Neighbours().status_refresh[LGHK_TRANS] = devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh;
  SetupLinks_Get().devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh = devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh;
  // Key fader module lamps and slot displays, with the module flags of
  // the key fader control.
  EffTly_Links().PNU_X_G_dk_ss_store_sw = Pnlmain_GetPNU_X_G_dk_ss_store_sw;
  // The trackball's resizer ME and key lamps, from its work state.
  EffTly_Links().TbResizerLamp = [](int kind, int index, int* level, int* colour) {
    const PnlBufDev& d = PnlBuf_Dev();
    if (kind == kTbResizerMe && index >= 0 && index < 6)
      *level = d.ResizerME[index], *colour = d.rsz.ResizerMEcol[index];
    else if (kind == kTbResizerKey && index >= 0 && index < 8)
      *level = PnlBuf_Tb().ResizerKEY[index], *colour = d.rsz.ResizerKEYcol[index];
  };
  EffTly_Links().PNU_X_G_dsk_kss_undo_take = [](int module) {
    if (Pnlmain_GetPNU_X_G_dsk_kss_undo(module) != 1) return 0;
    Pnlmain_SetPNU_X_G_dsk_kss_undo(module, 0);
    return 1;
  };
  node_bindTally(NH_devTly_PNU_X_KEY_FADER, devTly_PNU_X_KEY_FADER);
  node_bindTally(NH_devTly_PNU_X_KEY_FADER_type, devTly_PNU_X_KEY_FADER_type);
  node_bindTally(NH_devTly_PNU_X_KEY_FADER_ss_on, devTly_PNU_X_KEY_FADER_ss_on);
  node_bindTally(NH_devTly_PNU_X_KEY_FADER_ss_off, devTly_PNU_X_KEY_FADER_ss_off);
  // Key transition module lamps and displays, and the clear and refresh
  // of its areas (also after the main/sub assign item).
  node_bindTally(NH_devTly_pnu_x_me_k_trans, devTly_pnu_x_me_k_trans);
  LgBlock_Neighbours().status_clear[LGHK_K_TRANS] = devTly_pnu_x_me_k_trans_LgBlock_Status_Clear;
  LgBlock_Neighbours().status_refresh[LGHK_K_TRANS] = devTly_pnu_x_me_k_trans_LgBlock_Status_Refresh;
  SetupLinks_Get().devTly_pnu_x_me_k_trans_LgBlock_Status_Refresh = devTly_pnu_x_me_k_trans_LgBlock_Status_Refresh;
  // Keyer module delegation and extra button lamps.
  node_bindTally(NH_devTly_PNU_X_keyer_dele, devTly_PNU_X_keyer_dele);
  // The keyer's colour mix, soft edge and mask states, read by the keyer
  // function buttons.
  Eff_Links().dmeConnectCheck = dmeConnectCheck;
  Eff_Links().Pnlstatus_GetColorMix = Pnlstatus_GetColorMix;
  Eff_Links().Pnlstatus_GetS_Edge = Pnlstatus_GetS_Edge;
  Eff_Links().Pnlstatus_GetM_Mask = Pnlstatus_GetM_Mask;
}
