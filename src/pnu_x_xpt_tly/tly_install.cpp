#include "pnu_x_xpt_tly/tly_install.h"

#include "node/node_handlers.h"
#include "pnu_x_xpt_tly/aux_tly.h"
#include "pnu_x_xpt_tly/rtr_tly.h"

namespace {

// The crosspoint block rows: the AUX row blocks draw their AUX or router
// rows; the ME crosspoint blocks are drawn by the ME row tallies.
template <void (*Aux)(NODE_BODY*, uint8_t*)>
void xpt_row(NODE_BODY* node, uint8_t* status, int) {
  if (auxRow_OfBlock(node_getLgBlockNum(node)) >= 0) Aux(node, status);
}

}  // namespace

void PnuXXptTly_InstallHooks() {
  node_bindTally(NH_devTly_pnu_x_me_xpt_abus, xpt_row<devTly_pnu_x_me_xpt_aux_abus>);
  node_bindTally(NH_devTly_pnu_x_me_xpt_bbus, xpt_row<devTly_pnu_x_me_xpt_aux_bbus>);
  node_bindTally(NH_devTly_pnu_x_me_xpt_key1, xpt_row<devTly_pnu_x_me_xpt_aux_key1>);
  node_bindTally(NH_devTly_pnu_x_me_xpt_key2, xpt_row<devTly_pnu_x_me_xpt_aux_key2>);
}
