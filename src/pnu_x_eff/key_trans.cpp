#include "pnu_x_eff/key_trans.h"

#include "lgblock/lgblock.h"
#include "node/node.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff/keyer_int.h"
#include "pnu_x_eff/trn_int.h"
#include "pnu_x_eff/trn_module.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "setup/setup_access.h"
#include "setup/setup_item_access.h"
#include "setup/setup_me.h"

using namespace keyer;
using namespace trn;

namespace {
constexpr uint32_t kUnassigned = 0xFFFFFFFF;
constexpr uint8_t kCmdFunc = 150, kCmdTake = 153;
}  // namespace

void devAct_pnu_x_me_k_trans(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int block = node_getLgBlockNum(node);
  if (!event || block < 156 || block > 167) return;
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(block);
  if (!c || c->me > 5 || c->subFlag > 1 || c->line > 15 || event->number > 0x1F) return;
  const int assign = pnlStup_GetMeAssignMainSub(c->me, c->line);
  const int set = assign == 2 ? 0 : c->subFlag;
  const uint32_t code = pnlStup_pnu_x_getKeyTransCode(c->me, set, event->number);
  int me = c->me, k = 0;
  if (code == kUnassigned || !pnlStup_pnu_x_getMeKey(int(code), &me, &k) || me < 0 || me > 5 || k < 0 || k > 7) return;
  const bool autotrans = (code & 8) != 0;
  const int press = Press(event);
  if (press != kPush && !(autotrans && press == kDoubleClick)) return;
  if (PNU_X_P_dele_inh2dis_ck(me) == 1) return;
  const int cme = command_me(c);
  if (code < 16 ? Inhibit_MeOpe_Key(0, cme, k) == 0 : !key_enabled(me, k)) return;
  const uint16_t kc = uint16_t(code);
  const LgEvConvKey_t record{1, kc, kc};
  if (press == kDoubleClick) {
    if (Setup_IsAutoTransDoubleClick()) Pnlmain_Gui_Menu_Disp(node, &record);
    return;
  }
  const uint8_t ea = uint8_t(me + (assign == 1 ? 6 : assign == 2 ? 112 : 0)), key_code = uint8_t(32 + k);
  const int key_id = KeyState(me, 0x9E, 0, k);
  if (!autotrans) {
    run_macro(me, event, &record, key_id, Command{ea, kCmdFunc, 0, 1, key_code, 0, 0}, Runner::kSendCommon);
    return;
  }
  const uint8_t take[5] = {uint8_t(me), kCmdTake, 0, 1, key_code};
  key_auto(me, ea, key_code, key_id, event, &record, take, 5);
}
