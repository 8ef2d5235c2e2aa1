/*
 * Gathers state for the lamps from the node status and from link tables whose entries may be
 * unset; an unset link or absent status gives a fallback value instead of a call.
 */
#include "pnu_x_eff_tly/eff_tly_common.h"

#include "lgblock/lgblock.h"
#include "node/node.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt_tly/tly_image.h"

int effTly_OffLevel() { return tlyStup_GlowLevel(); }

uint16_t effTly_AttachList(int block) {
  const PnlmainVMacroLinks& k = PnlmainV_MacroLinks();
  return k.MacroAttach_GetLgDevList ? k.MacroAttach_GetLgDevList(block) : 0xFFFF;
}

bool effTly_Selected(int block, const char* path) {
  const NODE_STATUS* status = lgBlock_getNodeStatusBak(block);
  return status && node_querrySelectByAbsPath(status, block, path) == 1;
}

bool effTly_KfLever(int block, int me) {
  const PnlmainVLinks& k = PnlmainV_Links();
  return k.devAct_ME_TRANS_KF_FaderLever_Act && k.devAct_ME_TRANS_KF_FaderLever_Act(block, me) == 1;
}

bool effTly_KeyEnabled(int me, int key) {
  if (me < 0 || me > 5 || key < 0 || key > 7) return false;
  // Either half is enough: ME 2 tests 2, then 8. The range check above keeps the second index at
  // 11 or less.
  return Inhibit_MeOpe_Key(0, me, key) == 1 || Inhibit_MeOpe_Key(0, me + 6, key) == 1;
}

void effTly_FaderRequest(int me, int kind, int code) {
  // The casts keep just the low byte of each argument, and no range is checked here.
  const uint8_t p[7] = {0, 5, static_cast<uint8_t>(me), 0x28, 0, static_cast<uint8_t>(kind),
                        static_cast<uint8_t>(code)};
  Xpt_Send().send(1, 10, p, sizeof p);
}
