#include "pnu_x_xpt_tly/tly_install.h"

#include "lgblock/lgblock_slots.h"
#include "node/node_handlers.h"
#include "pnu_x_xpt_tly/tly_merow.h"
#include "pnu_x_xpt_tly/tly_mepage.h"

void PnuXXptTly_InstallHooks() {
  node_bindTally(NH_devTly_pnu_x_me_xpt_abus, devTly_pnu_x_me_xpt_abus);
  node_bindTally(NH_devTly_pnu_x_me_xpt_bbus, devTly_pnu_x_me_xpt_bbus);
  node_bindTally(NH_devTly_pnu_x_me_xpt_key1, devTly_pnu_x_me_xpt_key1);
  node_bindTally(NH_devTly_pnu_x_me_xpt_key2, devTly_pnu_x_me_xpt_key2);

  XptTlyMePage_Bind();

  LgNeighbours& lg = LgBlock_Neighbours();
  lg.status_clear[LGHK_XPT] = devTly_PNU_X_ME_XPT_LgBlock_Status_Clear;
  lg.status_refresh[LGHK_XPT] = devTly_PNU_X_ME_XPT_LgBlock_Status_Refresh;
}
