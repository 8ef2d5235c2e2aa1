// Delegation of the keyer modules: the ME, key and key transition
// buttons, the auto link that other modules drag the keyers along with,
// the delegation-inhibit checks and the menu pages of a double click.
#include <cstdio>
#include <cstring>

#include "pnlmain/pnl_copy.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff/keyer_int.h"
#include "pnu_x_xpt/xpt_keydeleg.h"
#include "setup/setup_initsts.h"
#include "setup/setup_system.h"

using namespace keyer;

namespace {

uint8_t PNU_X_keyer_trns_set[kKeyerModules];

uint8_t hold(int module) { return __atomic_load_n(&PNU_X_keyer_trns_set[module], __ATOMIC_RELAXED); }
void set_hold(int module, uint8_t v) { __atomic_store_n(&PNU_X_keyer_trns_set[module], v, __ATOMIC_RELAXED); }

void set_key(int module, int me, int key) { GinitSts_keyDeleSet(me, module, InitStatus_Global(), uint8_t(key)); }
void set_tran(int module, int me, int value) {
  GinitSts_tranDeleSet(me, module, InitStatus_Global(), uint8_t(value));
}

// Menu pages: "Page#" P K suffix, P by ME and key group, K the key's
// place 1..4 in its group.
constexpr int kGroup[6][2] = {{14, 18}, {11, 15}, {12, 16}, {13, 17}, {81, 85}, {82, 86}};
enum MenuTable { P_PNU_X_TR_MENU_K_TOP, P_PNU_X_TR_MENU_K_TOP_TYPE, P_PNU_X_TR_MENU_K_TypeChromaAdjust };
constexpr const char* kSuffix[3] = {"f.0", "1.0", "1.1"};
void menu_page(MenuTable t, int me, int key, char (&out)[16]) {
  snprintf(out, sizeof out, "Page#%d%d%s", kGroup[me][key / 4], key % 4 + 1, kSuffix[t]);
}

}  // namespace

int PNU_X_P_dele_inhibit_ck(int me) {
  if (me < 0 || me > 5) return 0;
  return (static_cast<uint32_t>(pnlStup_getMeProtectMode()) >> (me + 8)) & 1u ? 1 : 0;
}
int PNU_X_P_dele_inh2dis_ck(int me) {
  if (me < 0 || me > 5) return 0;
  return static_cast<uint32_t>(pnlStup_getMeProtectMode()) & ((1u << me) | (0x100u << me)) ? 1 : 0;
}

int Keyer_TransHold(int module) { return module >= 0 && module < kKeyerModules ? hold(module) : 0; }

void devAct_PNU_X_keyer_deleg_set(NODE_BODY* node, LG_EV_MESSAGE* event, int code) {
  const int module = ModuleOf(node);
  if (module < 0) return;
  const int me = Pnlmain_GetKeyerControlMe(module);
  const int press = Press(event);
  if (press == kPush) {
    pnu_x_devAct_MeXpt_SplitCheck(me, Keyer_DelegKey(module), 1);
    if (code >= 0 && code <= 5) {
      if (PNU_X_P_dele_inhibit_ck(code) == 1) return;
      Pnlmain_SetKeyerControlMe(module, code);
      const int t = GinitSts_tranDeleGet(module, code);
      node_setByRelPath(node, t == 0 ? "KEY@KEY_M" : t == 3 ? "KEY@TRA_S_M" : "KEY@TRA_M");
    } else if (code >= 16 && code <= 23) {
      if (me < 0 || PNU_X_P_dele_inhibit_ck(me) == 1) return;
      set_key(module, me, code - 16);
      if (hold(module) != 0) {
        set_tran(module, me, 2);
      } else {
        set_tran(module, me, 0);
        node_setByRelPath(node, "KEY@KEY_M");
      }
      pnu_x_pnl_key_copy_ctl(node, event, me, code - 16);
    } else if ((code == 176 || code == 177) && me >= 0) {
      set_tran(module, me, code == 176 ? 1 : 3);
      set_hold(module, code == 176 ? 1 : 2);
      node_setByRelPath(node, code == 176 ? "KEY@TRA_M" : "KEY@TRA_S_M");
    }
    return;
  }
  if (press == kRelease && (code == 176 || code == 177) && Keyer_TranDele(module) > 0) set_hold(module, 0);
  if (press == kDoubleClick) devAct_PNU_X_keyer_gui_menu_disp(node, code);
  if (code >= 16 && code <= 23) pnu_x_pnl_key_copy_ctl(node, event, me, code - 16);
  PNU_X_pnl_Modify_Clear_ctl(node, event, code);
}

void PNU_X_keyer_auto_link(int me, int key) {
  // Callers are other modules: an ME or key out of range moves no keyer.
  if (me < 0 || me > 5 || key < 0 || key > 7 || PNU_X_P_dele_inhibit_ck(me) == 1) return;
  for (int module = 0; module < kKeyerModules; ++module) {
    if (Pnlmain_GetKeyerAutoLink(module) != 1) continue;
    Pnlmain_SetKeyerControlMe(module, me);
    set_key(module, me, key);
    if (hold(module) != 0) {
      set_tran(module, me, 2);
    } else {
      set_tran(module, me, 0);
      Operate(117 + module, "PNU_X_KEYER@KEY@KEY_M");
    }
    devAct_PNU_X_keyer_shift_toggle(module, me, key);
  }
}

int devAct_PNU_X_keyer_gui_menu_disp(NODE_BODY* node, int code) {
  const int module = ModuleOf(node);
  if (module < 0) return 0;
  const int me = Pnlmain_GetKeyerControlMe(module);
  const int key = Keyer_DelegKey(module);
  if (me < 0) return 0;
  char page[16];
  if (code >= 16 && code <= 23)
    menu_page(P_PNU_X_TR_MENU_K_TOP, me, code - 16, page);
  else if (key >= 0 && (code == 32 || code == 33 || code == 35 || code == 36 || code == 37))
    menu_page(P_PNU_X_TR_MENU_K_TOP_TYPE, me, key, page);
  else if (key >= 0 && code == 34)
    menu_page(P_PNU_X_TR_MENU_K_TypeChromaAdjust, me, key, page);
  else
    return 0;
  if (PNU_X_P_dele_inh2dis_ck(me) == 1) return 0;
  return PageSw(page);
}

namespace keyer {
void Keyer_DelegReset() { memset(PNU_X_keyer_trns_set, 0, sizeof PNU_X_keyer_trns_set); }
}  // namespace keyer
