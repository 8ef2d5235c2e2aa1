#include "pnu_x_eff/tb_tenkey.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/pnlbuf.h"
#include "model_fmt/lgdev_fmt.h"
#include "node/node.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain_v/vol_asgn.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/tb_work.h"
#include "setup/setup_system.h"

namespace {

TbTkyEntry g_entry;
constexpr const char* kNodeDme = "@PNU_X_TB@DME";
constexpr const char* kNodeMenu = "@PNU_X_TB@MENU";
constexpr const char* kNodeResizer = "@PNU_X_TB@RESIZER";
constexpr uint8_t kPidSdp = 8;
constexpr uint8_t kDmeWrite = 0xC0, kDmeWriteRel = 0xC1, kDmeRead = 0x40;
constexpr uint16_t kLedBase = 270, kLedCrop = 274;

bool active(const char* path) {
  return node_querryActiveByAbsPath(lgBlock_getNodeStatus(kTbBlock), kTbBlock, path) == 1;
}

void reset_value() {
  g_entry.integer = 0;
  g_entry.fraction = 0;
  g_entry.point = 0;
  g_entry.sign = 1;
  g_entry.digits = 0;
  g_entry.state = 0;
}

// The display: `name` (a knob name) left-aligned, `value` right-aligned to the last
// place, blanks between; both are cut to the 18 places.
void compose(const char* name, const char* value) {
  char* d = g_entry.display;
  memset(d, ' ', kTbTkyPlaces);
  d[kTbTkyPlaces] = d[kTbTkyPlaces + 1] = '\0';
  size_t n = name ? strnlen(name, 8) : 0;  // a knob name holds at most 8 characters
  memcpy(d, name, n);
  if (!value) return;
  size_t v = strnlen(value, kTbTkyPlaces);
  if (v > kTbTkyPlaces - n) v = kTbTkyPlaces - n;  // the value never runs over the name
  memcpy(d + kTbTkyPlaces - v, value + strlen(value) - v, v);
}

void current_name(char name[9]) {
  volAsgn_getName(PnlmainV_GetVolAsgn_tky(), name);
}

void link(uint16_t led) {
  LgDevEntry_t dev{static_cast<uint8_t>(kTbBlock), LG_DEV_LED_BTN, led};
  if (auto f = Eff_Links().tb_linkTo10Key) f(&dev, g_entry.display, MenuLinkCallBack_3d);
  PnlBuf.tb.tenkeyLinkBlock = kTbBlock;
}

bool dme_connected() {
  auto f = Eff_Links().dmeConnectCheck;
  return f && f();
}

// The reference DME channel's aspect mode and flag.  The place of these
// items in the DME image is not laid out by the DME command set: no
// channel is taken as aspect-converted.
bool ref_aspect(int* mode, int* flag) {
  *mode = 0;
  *flag = 0;
  return false;
}

// One DME entry sent as a write of the typed value, then read.
void send_dme(const VolKnobRecord& r, float value, bool relative) {
  uint8_t p[16] = {};
  const int size = cmdHead_getSize(r.header, sizeof r.header);
  if (size < 6 || size > 11) return;
  memcpy(p, r.header, static_cast<size_t>(size));
  const float v = TenKeyInput_cnvAspDmeTenKeyData(p[5] & 0xFC, value);
  memcpy(p + size, &v, sizeof v);  // least significant byte first
  p[1] = static_cast<uint8_t>(p[1] + 4);
  p[3] = relative ? kDmeWriteRel : kDmeWrite;
  pnlMain_sendMess(r.target, p, size + 4);
  p[1] = static_cast<uint8_t>(p[1] - 4);
  p[3] = kDmeRead;
  pnlMain_sendMess(r.target, p, size);
}

void send_all(bool relative) {
  VolAsgnSet s;
  VolAsgn_Read(PnlmainV_GetVolAsgn_tky(), &s);
  const float value = TbTky_Value();
  for (int i = 0; i < s.count && i < kVolAsgnRecords; ++i)
    if (VolAsgn_IsDme(s.rec[i].target)) send_dme(s.rec[i], value, relative);
}

}  // namespace

TbTkyEntry& PnlBuf_TbTky() { return g_entry; }

void PnlBuf_TkyBuf_Clear() {
  reset_value();
  memset(g_entry.display, 0, sizeof g_entry.display);
}

float TbTky_Value() {
  float v = g_entry.integer;
  if (g_entry.digits) v += static_cast<float>(g_entry.fraction) / std::pow(10.0f, g_entry.digits);
  return v * g_entry.sign;
}

// ---- entry and display ----

void menu_link_callbak_push_number(int digit) {
  g_entry.state = 1;
  if (g_entry.point) {
    if (g_entry.digits < 4) {
      g_entry.fraction = static_cast<int16_t>(g_entry.fraction * 10 + digit);
      ++g_entry.digits;
    }
  } else {
    g_entry.integer = static_cast<int16_t>((g_entry.integer * 10) % 1000 + digit);
  }
}

void menu_link_callbak_push_clr() {
  char name[9];
  current_name(name);
  compose(name, nullptr);
  reset_value();
  g_entry.state = 2;
}

int set_disp_buf_param_name() {
  char name[9];
  if (!volAsgn_getName(PnlmainV_GetVolAsgn_tky(), name)) {
    compose("", nullptr);
    reset_value();
    UnLinkTo10Key_PNU_X_tb_js();
    return 0;
  }
  compose(name, nullptr);
  return static_cast<int>(strlen(name));
}

void TenKeyInput_tb_js_DispBufSet() {
  if (g_entry.state != 0) return;
  char name[9];
  current_name(name);
  char value[32] = "";
  const VolAsgnSet* set = PnlmainV_GetVolAsgn_tky();
  if (active(kNodeDme)) volAsgn_3Dpara2asc(set, value, sizeof value);
  else if (active(kNodeMenu) || active(kNodeResizer)) volAsgn_para2asc(set, value, sizeof value);
  compose(name, value);
}

void set_disp_buf_tenkey_link_edit_mode() {
  char number[32];
  if (!g_entry.point) {
    snprintf(number, sizeof number, "%s%d", g_entry.sign < 0 ? "-" : " ", g_entry.integer);
  } else if (g_entry.digits == 0) {
    snprintf(number, sizeof number, "%s%d.", g_entry.sign < 0 ? "-" : " ", g_entry.integer);
  } else {
    const double v = g_entry.integer + g_entry.fraction / std::pow(10.0, g_entry.digits);
    snprintf(number, sizeof number, "%s%.*f", g_entry.sign < 0 ? "-" : " ", g_entry.digits, v);
  }
  char name[9];
  current_name(name);
  compose(name, number);
}

void change_volasgn_param_name(int axis) {
  char name[9];
  if (!volAsgn_getName(PnlmainV_GetVolAsgn_tky(), name)) return;
  const char* renamed = nullptr;
  if (!strcmp(name, "ASPECT X")) renamed = "ASP X";
  else if (!strcmp(name, "ASPECT Y")) renamed = "ASP Y";
  else if (!strcmp(name, "ASPECT R")) renamed = "ASP R";
  else if (!strcmp(name, "BDR H") && axis == 2) renamed = "BDR ALL";
  if (renamed) VolAsgn_SetName(PnlmainV_GetVolAsgn_tky(), 0, renamed);
}

// ---- aspect conversions ----

bool TenKeyInput_cnvAsp_isNotConvParameter(int kind) {
  static constexpr int kKinds[] = {40,  56,  96,  100, 104, 112, 116, 120, 128, 132,
                                   136, 152, 160, 164, 168, 176, 180, 184, 192, 196};
  for (int k : kKinds)
    if (k == kind) return true;
  return false;
}

float TenKeyInput_cnvAspDmeTenKeyData(int kind, float value) {
  int mode, flag;
  if (TenKeyInput_cnvAsp_isNotConvParameter(kind) || !ref_aspect(&mode, &flag) || (mode != 3 && mode != 4))
    return value;
  return flag ? value * 4 : value * 3;
}

float TenKeyInput_cnvAspDmeTallyData(int kind, float value) {
  int mode, flag;
  if (TenKeyInput_cnvAsp_isNotConvParameter(kind) || !ref_aspect(&mode, &flag) || (mode != 3 && mode != 4))
    return value;
  return flag ? value * 0.25f : value / 3;
}

float TenKeyInput_cnvAspDmeRxData(int mode, int flag, float value) {
  if (mode != 3 && mode != 4) return value;
  return flag ? value * 0.25f : value / 3;
}

// ---- the link ----

int make_vol_asgn_data(int axis, uint8_t* out) {
  const PnlBufTb& t = PnlBuf_Tb();
  const bool simul2 = pnlStup_getSimulMode() == 2;
  const uint8_t group = (t.select_id == TB_ID_SRC_ASP && axis == 2) ? uint8_t{TB_ID_SRC_SKEW} : t.select_id;
  int n = 0;
  for (int i = 0; i < 2; ++i) {
    const int host = Pnlmain_GetDuvAplHostQdeTbl(i);
    const uint8_t map = devAct_Pnu_X_TBGetChannelMap(host);
    if (map == 0) continue;
    const uint8_t target = simul2 ? static_cast<uint8_t>(host == 3 ? 129 : 130) : static_cast<uint8_t>(host);
    // Both entries in the parameter address form, as the trackball's own
    // writes: ENTER writes one parameter to both hosts.
    const uint8_t entry[7] = {target, kPidSdp, 4, map, kDmeWrite, static_cast<uint8_t>(group & 0xF0),
                              static_cast<uint8_t>((group & 0x0F) << 4 | axis << 2)};
    memcpy(out + n, entry, sizeof entry);
    n += 7;
    const uint8_t read[5] = {4, map, kDmeRead, group, static_cast<uint8_t>(axis << 4)};
    pnlMain_sendMessPID_Dual(host, kPidSdp, read, sizeof read);
  }
  return n;
}

void UnLinkTo10Key_PNU_X_tb_js() {
  const EffLinks& k = Eff_Links();
  for (uint16_t led : {uint16_t(kLedBase), uint16_t(kLedBase + 1), uint16_t(kLedBase + 2), kLedCrop}) {
    LgDevEntry_t dev{static_cast<uint8_t>(kTbBlock), LG_DEV_LED_BTN, led};
    if (k.tb_checkLinkTo10Key && k.tb_checkLinkTo10Key(&dev)) {
      if (k.tb_linkTo10Key) k.tb_linkTo10Key(nullptr, nullptr, nullptr);
      PnlBuf.tb.tenkeyLinkBlock = 0;
      return;
    }
  }
}

void TenKeyInput_Pnu_X_TB(int) {
  reset_value();
  const PnlBufTb& t = PnlBuf_Tb();
  if (active(kNodeDme) && t.select_mode == TB_MODE_DME) {
    int axis = -1;
    for (int a = 0; a < 3 && axis < 0; ++a)
      if (t.xyzCol[a] == kTbColGreen) axis = a;
    if (axis < 0) {
      UnLinkTo10Key_PNU_X_tb_js();
      return;
    }
    uint8_t list[14];
    const int n = make_vol_asgn_data(axis, list);
    PnlmainV_RapVolAsgnInit_Tky(axis, static_cast<uint32_t>(n), list);
    if (n == 0) {
      UnLinkTo10Key_PNU_X_tb_js();
      return;
    }
    change_volasgn_param_name(axis);
    TenKeyInput_tb_js_DispBufSet();
    if (dme_connected()) link(static_cast<uint16_t>(kLedBase + axis));
    return;
  }
  // The resizer's numeric entry is not offered yet: the ten-key is left
  // to its other users.
  UnLinkTo10Key_PNU_X_tb_js();
}

int MenuLinkCallBack_3d(uint64_t key) {
  VolAsgnSet s;
  VolAsgn_Read(PnlmainV_GetVolAsgn_tky(), &s);
  if (key == kTbTkyEnter) {
    if (g_entry.state == 1 && s.count > 0) send_all(false);
    reset_value();
    TenKeyInput_tb_js_DispBufSet();
  } else if (key == kTbTkyPoint) {
    g_entry.point = 1;
    g_entry.state = 1;
    set_disp_buf_tenkey_link_edit_mode();
  } else if (key >= kTbTkyDigit0 && key <= kTbTkyDigit0 + 9) {
    menu_link_callbak_push_number(static_cast<int>(key - kTbTkyDigit0));
    set_disp_buf_tenkey_link_edit_mode();
  } else if (key == kTbTkyMinus) {
    g_entry.state = 1;
    g_entry.sign = static_cast<int16_t>(-g_entry.sign);
    set_disp_buf_tenkey_link_edit_mode();
  } else if (key == kTbTkyClear) {
    menu_link_callbak_push_clr();
  } else if (key == kTbTkyRelative) {
    if (g_entry.state == 1 && s.count > 0) {
      send_all(true);
      set_disp_buf_tenkey_link_edit_mode();
    }
  }
  return 0;
}

void Dme_xyz_colinfo(int axis) {
  if (axis < 0 || axis > 2) return;
  if (PnlBuf_Tb().select_mode != TB_MODE_DME) return;
  uint8_t list[14];
  const int n = make_vol_asgn_data(axis, list);
  PnlmainV_RapVolAsgnInit_Tbw(axis, static_cast<uint32_t>(n), list, axis);
  if (n == 0) UnLinkTo10Key_PNU_X_tb_js();
}
