// Extra buttons of the keyer modules (override, DME trace and monitor
// modes, external DME select, frame memory feed, show key, auto link) and
// the DME channel buttons in their three modes.
#include <cstring>

#include "lgblock/lgblock.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff/keyer_int.h"
#include "setup/setup_initsts.h"
#include "setup/setup_system.h"

using namespace keyer;

namespace {

constexpr uint32_t kTagBase = 5u << 16;
constexpr uint32_t kOverride = kTagBase | 0x180, kTrace = kTagBase | 0x181, kMon = kTagBase | 0x182,
                   kExtDme = kTagBase | 0x183, kFmFeed = kTagBase | 0x184, kShowKey = kTagBase | 0x185,
                   kAutoLink = kTagBase | 0x186;
constexpr uint32_t kChannel0 = kTagBase | 0x120;

// The last show key request per module.
struct ShowKey {
  uint8_t flag, me, key;
};
ShowKey show_key[kKeyerModules];

bool active(NODE_BODY* node, const char* path) {
  const int b = node_getLgBlockNum(node);
  return b < LG_BLOCK_MAX && node_querryActiveByRelPath(LgBlock_Info[b].nodeStatus, node, path) == 1;
}

// {6, ME, 146, 0, 1, key, value}; protected by the ME it addresses.
void send_show(int me, int key, int value) {
  const uint8_t c[] = {uint8_t(me), 146, 0, 1, uint8_t(key), uint8_t(value)};
  SendMe(me, c, sizeof c);
}

void push(NODE_BODY* node, int module, uint32_t tag) {
  const int me = Pnlmain_GetKeyerControlMe(module);
  const int key = Keyer_DelegKey(module);
  const bool deleg = me >= 0 && key >= 0;
  ShowKey& s = show_key[module];
  switch (tag) {
    case kOverride: Keyer_SetOverRide(module, 1); break;
    case kTrace:
    case kMon:
      if (active(node, "DME_KEY@DME_DEF")) node_setByRelPath(node, tag == kTrace ? "DME_KEY@DME_TRACE" : "DME_KEY@DME_MON");
      break;
    case kExtDme:
      if (deleg && Keyer_TranDele(module) == 0) {
        const uint8_t c[] = {kDmeLink, 168, 0, uint8_t(me), uint8_t(key)};
        SendDual(c, sizeof c);
      }
      break;
    case kFmFeed:
      if (deleg) {
        const uint8_t c[] = {kDmeLink, 169, 0, uint8_t(me), uint8_t(key + 64)};
        SendDual(c, sizeof c);
      }
      Keyer_SetFmFeedReq(1);
      break;
    case kShowKey:
      if (ShowKeyState(s.me, s.key) == 2) {
        send_show(s.me, s.key, 0);
        s.flag = 0;
      } else if (deleg) {
        send_show(me, key, 1);
        s = {1, uint8_t(me), uint8_t(key)};
      }
      break;
    case kAutoLink: Pnlmain_SetKeyerAutoLink(module, !Pnlmain_GetKeyerAutoLink(module)); break;
    default: break;
  }
}

void release(NODE_BODY* node, int module, uint32_t tag) {
  ShowKey& s = show_key[module];
  if (tag == kOverride) Keyer_SetOverRide(module, 0);
  if (tag == kTrace && active(node, "DME_KEY@DME_TRACE")) node_setByRelPath(node, "DME_KEY@DME_DEF");
  if (tag == kMon && active(node, "DME_KEY@DME_MON")) node_setByRelPath(node, "DME_KEY@DME_DEF");
  Keyer_SetFmFeedReq(0);
  if (tag == kShowKey && s.flag) {
    send_show(s.me, s.key, 2);
    s.flag = 0;
  }
}

}  // namespace

void devAct_PNU_X_keyer_etc(NODE_BODY* node, LG_EV_MESSAGE* event, int) {
  const int module = UsableModule(node);
  const uint32_t tag = Tag(event);
  if (module < 0 || tag < kOverride || tag > kAutoLink) return;
  if ((tag == kExtDme || tag == kFmFeed) && TransitionMode(node)) return;
  const int press = Press(event);
  if (press == kPush)
    push(node, module, tag);
  else if (press == kRelease)
    release(node, module, tag);
}

bool key_control_get_select_dme(NODE_BODY* node, LG_EV_MESSAGE* event, int* module, int* channel) {
  const int m = UsableModule(node);
  const uint32_t tag = Tag(event);
  if (m < 0 || Press(event) != kPush || tag < kChannel0 || tag > kChannel0 + 7) return false;
  const int c = int(tag - kChannel0);
  if (pnlStup_getSimulMode() == 1 && c > 1) return false;
  *module = m;
  *channel = c;
  return true;
}

void devAct_PNU_X_keyer_dme(NODE_BODY* node, LG_EV_MESSAGE* event, int) {
  int module = 0, c = 0;
  if (!key_control_get_select_dme(node, event, &module, &c)) return;
  const int me = Pnlmain_GetKeyerControlMe(module);
  const int target = Keyer_Target(module);
  if (me < 0 || target < 0 || PNU_X_P_dele_inh2dis_ck(me) == 1) return;
  int list[5];
  int n = 0;
  for (int ch = 0; ch < 8; ++ch) {
    int cme = 0, ct = 0;
    if (!DmeAllocation(ch, &cme, &ct) || cme != me || ct != target) continue;
    if (n == 4) return;  // a fifth channel on one target: refused
    list[n++] = ch;
  }
  int at = 0;
  while (at < n && list[at] < c) ++at;
  if (at < n && list[at] == c) {
    memmove(list + at, list + at + 1, sizeof(int) * size_t(n - at - 1));
    --n;
  } else {
    // Four channels already and c not among them: the pair bytes carry
    // no fifth, so nothing is sent.
    if (n == 4) return;
    memmove(list + at + 1, list + at, sizeof(int) * size_t(n - at));
    list[at] = c;
    ++n;
  }
  uint8_t pairs[4] = {15, 15, 15, 15};
  for (int i = 0; i < n; ++i) pairs[i] = uint8_t(list[i]);
  const int flags = 8 * (Pnlmain_GetPNU_X_keyer_over_ride(uint8_t(module)) == 1) + 16 * n;
  const uint8_t cmd[] = {kDmeLink, 162, 0, uint8_t(me), uint8_t(target), uint8_t(flags),
                         uint8_t(pairs[0] | pairs[1] << 4), uint8_t(pairs[2] | pairs[3] << 4)};
  SendDual(cmd, sizeof cmd);
}

void devAct_PNU_X_keyer_dme_mon(NODE_BODY* node, LG_EV_MESSAGE* event) {
  int module = 0, c = 0, me = 0, target = 0;
  if (!key_control_get_select_dme(node, event, &module, &c) || !DmeAllocation(c, &me, &target) || target == 0) return;
  const uint8_t cmd[] = {kDmeLink, 163, 0, 10, uint8_t(c * 16), 10, uint8_t(c * 16 + 1)};
  SendDual(cmd, sizeof cmd);
}

void devAct_PNU_X_keyer_dme_trace(NODE_BODY* node, LG_EV_MESSAGE* event) {
  int module = 0, c = 0, me = 0, t = 0;
  // An ME above 5 in the status names no ME of the panel.
  if (!key_control_get_select_dme(node, event, &module, &c) || !DmeAllocation(c, &me, &t) || me > 5) return;
  int tran = 0, key = 0;
  const char* path = nullptr;
  if (t == 1 || t == 2) {
    tran = t == 1 ? 1 : 3;
    path = t == 1 ? "..@..@KEY@TRA_M" : "..@..@KEY@TRA_S_M";
  } else if (t >= 32 && t <= 39) {
    tran = 2;
    key = t - 32;
    path = "..@..@KEY@TRA_M";
  } else if (t >= 64 && t <= 71) {
    key = t - 64;
    path = "..@..@KEY@KEY_M";
  } else {
    return;
  }
  Pnlmain_SetKeyerControlMe(module, me);
  GinitSts_tranDeleSet(me, module, InitStatus_Global(), uint8_t(tran));
  GinitSts_keyDeleSet(me, module, InitStatus_Global(), uint8_t(key));
  node_setByRelPath(node, path);
}

namespace keyer {
void Keyer_EtcReset() { memset(show_key, 0, sizeof show_key); }
}  // namespace keyer
