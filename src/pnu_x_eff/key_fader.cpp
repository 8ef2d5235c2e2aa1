#include "pnu_x_eff/key_fader.h"

#include <atomic>
#include <cstdio>

#include "common/flog.h"
#include "common/overrep.h"
#include "lgblock/lgblock.h"
#include "node/node.h"
#include "pnlmain/pnl_copy.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain_v/vmain_dsk.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff/keyer_int.h"
#include "pnu_x_eff/trn_int.h"
#include "pnu_x_xpt/xpt_links.h"
#include "setup/setup_access.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_access.h"

using namespace keyer;
using namespace trn;

namespace {
constexpr int kModules = 4, kSlots = 4, kMes = 6, kKeys = 8;
constexpr uint8_t kCmdType = 145, kCmdFunc = 150, kCmdAllStop = 151, kCmdTake = 153, kCmdKeyDeleg = 158;

// Bit s: delegation key of slot s held (set on an accepted push, cleared
// on any release); the held count is the number of set bits.
std::atomic<uint8_t> held_keys[kModules];
std::atomic<uint8_t> PNU_X_G_dk_ss_store_sw[kModules];
std::atomic<uint8_t> PNU_X_G_dsk_kss_undo[kModules];
OverCounter g_over_store, g_over_undo_get, g_over_undo_set, g_over_held, g_over_wipe, g_over_dme;

bool module_ok(int m) { return m >= 0 && m < kModules; }
int module_of(const NODE_BODY* node) { return Lgblock_ConvKeyFaderToModuleNo(node_getLgBlockNum(node)); }
int number(const LG_EV_MESSAGE* event) { return event ? event->number : -1; }

// A slot's key: ME 0..5 and key code 32..39, else unassigned (`ok`
// false): the setup's bytes are checked before they index anything.
struct Slot {
  int me = 255, code = 0, key = 0;
  bool ok = false;
};
Slot slot_of(int module, int s) {
  Slot out;
  uint8_t dt[8];
  if (s < 0 || s >= kSlots || !Pnlmain_Getdsk_fader_setup_dt(module, dt)) return out;
  out.me = dt[s], out.code = dt[4 + s], out.key = out.code - 32;
  out.ok = out.me < kMes && out.code >= 32 && out.code < 32 + kKeys;
  return out;
}
bool usable(const Slot& s) { return s.ok && key_enabled(s.me, s.key); }
bool protected_me(const Slot& s) { return PNU_X_P_dele_inh2dis_ck(s.me) == 1; }

int word(int module) { return GinitSts_DskFaderDelegGet(module); }
bool delegated(int w, int s) { return ((w >> (2 * s)) & 3) == 3; }
int primary(int module) { return GinitSts_DskFaderPrimarySlot(word(module)); }
int held_count(int module) { return __builtin_popcount(held_keys[module].load()); }

// The key fader's common start: a module 0..3 whose inhibit is off.
int live_module(const NODE_BODY* node) {
  const int m = module_of(node);
  return module_ok(m) && !devAct_check_inhibit(node) ? m : -1;
}

// How a walk over the delegated slots treats a slot that is unassigned
// (ME above 5 or no key code), a disabled key and a protected ME.
enum class Walk {
  kAll,               // any of the three stops the walk
  kAllIgnoreProtect,  // unassigned or disabled stops it; protection is not looked at
  kSkipUnusable,      // unassigned and disabled slots are skipped; protected stops
  kSkipUnassigned,    // unassigned slots are skipped; protected stops; enabling is not looked at
};
// Calls `fn(slot number, slot)` for each delegated slot in order that
// passes the walk's checks; false when a check or `fn` (returning false)
// stopped the walk.
template <class Fn>
bool each_delegated(int module, Walk walk, Fn&& fn) {
  const bool skip = walk == Walk::kSkipUnusable || walk == Walk::kSkipUnassigned;
  const bool check_protect = walk != Walk::kAllIgnoreProtect, check_enabled = walk != Walk::kSkipUnassigned;
  const int w = word(module);
  for (int s = 0; s < kSlots; ++s) {
    if (!delegated(w, s)) continue;
    const Slot slot = slot_of(module, s);
    if (!slot.ok) {
      if (skip) continue;
      return false;
    }
    if (check_protect && protected_me(slot)) return false;
    if (check_enabled && !key_enabled(slot.me, slot.key)) {
      if (skip) continue;
      return false;
    }
    if (!fn(s, slot)) return false;
  }
  return true;
}
// The walk's checks alone.
bool delegated_pass(int module, Walk walk) {
  return each_delegated(module, walk, [](int, const Slot&) { return true; });
}

// Menu page text "Page#" + ME prefix + key digit + suffix.
constexpr const char* kPrefix[kMes][2] = {{"14", "18"}, {"11", "15"}, {"12", "16"},
                                          {"13", "17"}, {"81", "85"}, {"82", "86"}};
struct PageTable {
  char text[kMes][kKeys][16];
  explicit PageTable(const char* suffix) {
    for (int e = 0; e < kMes; ++e)
      for (int k = 0; k < kKeys; ++k) snprintf(text[e][k], 16, "Page#%s%d%s", kPrefix[e][k / 4], k % 4 + 1, suffix);
  }
};
const PageTable P_TR_MENU_L_Top("f.0"), P_TR_MENU_L_Transition("7.2"), P_TR_MENU_L_Transition_Dme("7.4");

// Key snapshot entries {register, ME, key, attribute} of the four slots.
using Entries = int32_t[kSlots][4];
}  // namespace

bool devAct_check_inhibit(const NODE_BODY* node) {
  const int m = module_of(node);
  return module_ok(m) && pnlStup_DskFaderModuleInhibit_GetStatus(m) == 1;
}

void devAct_PNU_X_KEY_FADER_shift(NODE_BODY* node, LG_EV_MESSAGE* event) {
  if (devAct_check_inhibit(node)) return;
  const int press = Press(event);
  if (press == kPush) node_setByRelPath(node, "SHIFT@SHIFT_ON");
  if (press == kRelease) node_setByRelPath(node, "SHIFT@SHIFT_OFF");
}

void devAct_PNU_X_KEY_FADER_trans(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int m = live_module(node), press = Press(event), n = number(event);
  if (m < 0 || (press != kPush && press != kDoubleClick) || n < 0x30 || n > 0x61 || (n & 0xF) > 1) return;
  const bool autotrans = (n & 0xF) == 1;
  const Slot s = slot_of(m, (n >> 4) - 3);
  if (!usable(s) || protected_me(s)) return;
  if (press == kDoubleClick) {
    if (autotrans && Setup_IsAutoTransDoubleClick()) Pnlmain_SendMsg_KeyPage(s.me, s.key);
    return;
  }
  const uint8_t me = uint8_t(s.me), code = uint8_t(s.code);
  if (!autotrans && Setup_IsKeyTransitionModuleOfKeyOFF()) {
    flog2("pnl", "%s : send all stop ea[%d] key[%d]\n", __func__, s.me, s.key + 1);
    const uint8_t stop[7] = {me, kCmdAllStop, 0, 1, 0, 0, uint8_t(1u << s.key)};
    SendMeNow(s.me, stop, 7);
    return;
  }
  const int key_id = KeyState(s.me, 0x9E, 0, s.key);
  if (!autotrans) {
    run_macro(s.me, event, nullptr, key_id, Command{me, kCmdFunc, 0, 1, code, 0, 0});
    return;
  }
  const uint8_t take[5] = {me, kCmdTake, 0, 1, code};
  key_auto(s.me, me, code, key_id, event, nullptr, take, 5);
}

void devAct_PNU_X_KEY_FADER_dele(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int m = live_module(node), press = Press(event), n = number(event);
  if (m < 0 || n < 0x130 || n > 0x133) return;
  const int slot = n - 0x130;
  // Any release lets go of the key, whatever the checks below say.
  if (press == kRelease) held_keys[m].fetch_and(uint8_t(~(1u << slot)));
  const Slot prev = slot_of(m, primary(m));
  const Slot s = slot_of(m, slot);
  if (!usable(s)) return;
  if (press == kDoubleClick) devAct_PNU_X_KEY_FADER_tr_gui_menu_disp(node, event);
  if (PNU_X_P_dele_inhibit_ck(s.me) == 1) return;
  bool newly = false;
  if (press == kPush) {
    if (held_count(m) == 0) {
      GinitSts_DskFaderDelegSet(m, uint16_t(3u << (2 * slot)));
      dsk_pnl_fader_dir_send(m, slot);
      newly = true;
    } else if (((word(m) >> (2 * slot)) & 3) == 0) {
      GinitSts_DskFaderDelegSet(m, uint16_t(word(m) | (1u << (2 * slot))));
    }
    held_keys[m].fetch_or(uint8_t(1u << slot));
  }
  pnu_x_pnl_key_copy_ctl(node, event, s.me, s.key);
  if (!newly) return;
  if (const auto local = Eff_Links().devAct_nu_local_key_dsk) local(s.me, s.key);
  if (const auto link = Xpt_Links().PNU_X_keyer_auto_link) link(s.me, s.key);
  const uint8_t cmd[7] = {uint8_t(s.me), kCmdKeyDeleg, 5, 1, uint8_t(s.code), uint8_t(prev.ok ? prev.me : 255),
                          uint8_t(prev.ok ? prev.code : 0)};
  SendMe(s.me, cmd, 7);
}

void devAct_PNU_X_KEY_FADER_type(NODE_BODY* node, LG_EV_MESSAGE* event, int shift) {
  const int m = live_module(node), press = Press(event), n = number(event);
  if (m < 0) return;
  if (press == kDoubleClick) return devAct_PNU_X_KEY_FADER_tr_gui_menu_disp(node, event);
  if (press != kPush) return;
  int type = 0;
  if (n == 0x140) type = 2;
  if (n == 0x141) type = 4;
  if (n == 0x145) type = 20;
  if (n == 0x146) type = 32;
  if (!type) return;
  each_delegated(m, Walk::kSkipUnusable, [&](int, const Slot& s) {
    const int key_id = KeyState(s.me, 0x9E, 0, s.key);
    const int side = shift ? (key_id == 0 ? 1 : 0) : key_id;
    run_generated(s.me, node_getLgBlockNum(node), event,
                  Command{uint8_t(s.me), kCmdType, 0, 1, uint8_t(s.code), uint8_t(side), uint8_t(type)});
    return true;
  });
}

void devAct_PNU_X_KEY_FADER_dsp(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int m = live_module(node);
  if (m < 0 || Press(event) != kPush) return;
  delegated_pass(m, Walk::kAll);  // the keys have no function outside SS mode
}

void devAct_PNU_X_KEY_FADER_ss(NODE_BODY* node, LG_EV_MESSAGE* event, int mode) {
  const int m = live_module(node);
  if (m < 0 || Press(event) != kPush || !delegated_pass(m, Walk::kAll)) return;
  node_setByRelPath(node, mode ? "..@SS_OFF" : "..@SS_ON");
}

void devAct_PNU_X_KEY_FADER_ss_store(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int m = live_module(node);
  if (m < 0 || !delegated_pass(m, Walk::kAllIgnoreProtect)) return;
  const int press = Press(event);
  if (press == kPush) PNU_X_G_dk_ss_store_sw[m].store(1);
  if (press == kDoubleClick) devAct_PNU_X_KEY_FADER_tr_gui_menu_disp(node, event);
  if (press == kRelease) PNU_X_G_dk_ss_store_sw[m].store(0);
}

void devAct_PNU_X_KEY_FADER_dsp_rev(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int m = live_module(node), n = number(event);
  if (m < 0 || Press(event) != kPush || n < 0x100 || n > 0x103) return;
  const int reg = n - 0x100 + 1;
  const XptLinks& x = Xpt_Links();
  const auto mode = Eff_Links().K_SS_storeUtilModeGet;
  const bool store = (mode && mode() == 1) || PNU_X_G_dk_ss_store_sw[m].load() == 1;
  Entries entries = {};
  const bool all = each_delegated(m, Walk::kAll, [&](int s, const Slot& slot) {
    if (!store && !(x.K_SS_Region_SSisFilled && x.K_SS_Region_SSisFilled(slot.me, slot.key, reg))) return false;
    entries[s][0] = reg, entries[s][1] = slot.me, entries[s][2] = slot.key;
    entries[s][3] = GinitSts_KeySS_attrGet(slot.me, slot.key);
    return true;
  });
  if (!all) return;
  if (store) {
    if (x.K_SS_SnapShot_storeMultRgn) x.K_SS_SnapShot_storeMultRgn(entries, kSlots);
  } else if (x.K_SS_SnapShot_recallMultRgn_Mac) {
    x.K_SS_SnapShot_recallMultRgn_Mac(event, entries, kSlots);
  }
}

void devAct_PNU_X_KEY_FADER_yobi(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int m = live_module(node);
  if (m < 0 || Press(event) != kPush) return;
  Entries entries = {};
  const bool all = each_delegated(m, Walk::kSkipUnassigned, [&](int s, const Slot& slot) {
    entries[s][0] = 1, entries[s][1] = slot.me, entries[s][2] = slot.key;
    entries[s][3] = GinitSts_KeySS_attrGet(slot.me, slot.key);
    return true;
  });
  if (!all) return;
  if (Xpt_Links().K_SS_SnapShot_recallUndoMultRgn) Xpt_Links().K_SS_SnapShot_recallUndoMultRgn(entries, kSlots);
  PNU_X_G_dsk_kss_undo[m].store(1);
}

void devAct_PNU_X_KEY_FADER_tr_gui_menu_disp(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int m = module_of(node), n = number(event);
  if (!module_ok(m)) return;
  if (n == 0x11) {
    PageSw("Page#635f.0");
    return;
  }
  const PageTable* table = nullptr;
  Slot s;
  if (n >= 0x130 && n <= 0x133) table = &P_TR_MENU_L_Top, s = slot_of(m, n - 0x130);
  if (n == 0x141) table = &P_TR_MENU_L_Transition, s = slot_of(m, primary(m));
  if (n == 0x146) table = &P_TR_MENU_L_Transition_Dme, s = slot_of(m, primary(m));
  if (!table || !s.ok || PNU_X_P_dele_inhibit_ck(s.me) == 1) return;
  PageSw(table->text[s.me][s.key]);
}

int Pnlmain_GetPNU_X_G_dk_ss_store_sw(int module) {
  if (!module_ok(module)) {
    Over_Report(g_over_store, "pnl", "%s : dfd_no=%d Over", __func__, module);
    return -1;
  }
  return PNU_X_G_dk_ss_store_sw[module].load();
}
int Pnlmain_GetPNU_X_G_dsk_kss_undo(int module) {
  if (!module_ok(module)) {
    Over_Report(g_over_undo_get, "pnl", "%s : dfd_no=%d Over", __func__, module);
    return -1;
  }
  return PNU_X_G_dsk_kss_undo[module].load();
}
void Pnlmain_SetPNU_X_G_dsk_kss_undo(int module, int value) {
  if (!module_ok(module)) {
    Over_Report(g_over_undo_set, "pnl", "%s : dfd_no=%d Over", __func__, module);
    return;
  }
  PNU_X_G_dsk_kss_undo[module].store(uint8_t(value));
}
int Pnlmain_GetDskFaderDelegation(int module) { return module_ok(module) ? word(module) : 0; }
int Pnlmain_GetPNU_X_Tr_dsk_key_del_push_flg(int module) {
  if (!module_ok(module)) {
    Over_Report(g_over_held, "pnl", "%s : dfd_no=%d Over", __func__, module);
    return -1;
  }
  return held_count(module);
}

namespace {
const char* page_text(const PageTable& t, OverCounter& over, const char* name, int me, int key) {
  if (me < 0 || me >= kMes) {
    Over_Report(over, "pnl", "%s : me=%d Over", name, me);
    return "";
  }
  if (key < 0 || key >= kKeys) {
    Over_Report(over, "pnl", "%s : key=%d Over", name, key);
    return "";
  }
  return t.text[me][key];
}
}  // namespace
const char* trn::key_top_page(int me, int key) {
  return me >= 0 && me < kMes && key >= 0 && key < kKeys ? P_TR_MENU_L_Top.text[me][key] : nullptr;
}
const char* Pnlmain_GetPageLocalTransWipe(int me, int key) {
  return page_text(P_TR_MENU_L_Transition, g_over_wipe, __func__, me, key);
}
const char* Pnlmain_GetPageLocalTransDMEWipe(int me, int key) {
  return page_text(P_TR_MENU_L_Transition_Dme, g_over_dme, __func__, me, key);
}

void KeyFader_ResetForTest() {
  for (int m = 0; m < kModules; ++m) held_keys[m].store(0), PNU_X_G_dk_ss_store_sw[m].store(0), PNU_X_G_dsk_kss_undo[m].store(0);
}
