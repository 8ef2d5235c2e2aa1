/*
 * Lets the ten-key type values for the DME or resizer parameter whose axis lamp is green.
 * TenKeyInput_Pnu_X_TB finds that axis, builds knob set entries, installs them for the ten-key,
 * composes the display and links a callback. The callback collects keys in g_entry and, on ENTER
 * or the relative key, sends writes followed by reads. g_entry and the knob set are shared, so
 * relinking and both callbacks hold TbWorkLock; other code can post a relink request that is
 * applied later.
 */
#include "pnu_x_eff/tb_tenkey.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/pnlbuf.h"
#include "model_fmt/lgdev_fmt.h"
#include "node/node.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain_v/vmain_tb.h"
#include "pnlmain_v/vmain_trans.h"
#include "pnlmain_v/vol_asgn.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/tb_links.h"
#include "pnu_x_eff/tb_work.h"
#include "setup/setup_system.h"

namespace {

// The one entry being typed. State 0 means nothing typed and the current value is shown, 1 means
// an entry is under way and may be sent, 2 means just cleared, with the name alone on display.
TbTkyEntry g_entry;
constexpr const char* kNodeDme = "@PNU_X_TB@DME";
constexpr const char* kNodeMenu = "@PNU_X_TB@MENU";
constexpr const char* kNodeResizer = "@PNU_X_TB@RESIZER";
constexpr uint8_t kPidSdp = 8;
constexpr uint8_t kDmeWrite = 0xC0, kDmeWriteRel = 0xC1, kDmeRead = 0x40;
constexpr uint16_t kLedBase = 270, kLedCrop = 274;
// The switcher's resizers: parameters (`ResizerLocAsp`), value types and
// commands of the setup packets.
constexpr int kRszRot = 2, kRszBdr = 3, kRszCrop = 4, kMes = 6, kKeys = 8;
constexpr uint8_t kPidSetup = 10;
constexpr uint8_t kRszFloat = 'H', kRszShort = 'h', kRszRelative = 0x08;  // bit 3 clear: relative
constexpr uint8_t kRszAssign = 0xE3, kRszReadOne = 0x63, kRszWrite = 0xE4, kRszReadMulti = 0x64;
constexpr uint8_t kBdrAll = 160, kBdrSecond = 162;
constexpr uint16_t kScaleLoc = 66;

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
  // Two terminators follow the 18 places, so the buffer needs at least 20 bytes. With "ASP X" 13
  // places are left for the value; a longer one loses its leading characters, since the copy is
  // taken from its end.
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

void link(uint16_t led, int (*callback)(uint64_t)) {
  // The LED number identifies the link: UnLinkTo10Key_PNU_X_tb_js looks for the same numbers
  // later. The display is handed over as the address of the shared buffer.
  LgDevEntry_t dev{static_cast<uint8_t>(kTbBlock), LG_DEV_LED_BTN, led};
  if (auto f = Eff_Links().tb_linkTo10Key) f(&dev, g_entry.display, callback);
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
  // With false returned, the two conversions that call this hand the value back unscaled.
  return false;
}

// One DME entry sent as a write of the typed value, then read.
void send_dme(const VolKnobRecord& r, float value, bool relative) {
  uint8_t p[16] = {};
  const int size = cmdHead_getSize(r.header, sizeof r.header);
  // Six bytes are the least that include p[5], and 11 plus the 4 value bytes is 15, within the
  // 16-byte packet.
  if (size < 6 || size > 11) return;
  memcpy(p, r.header, static_cast<size_t>(size));
  const float v = TenKeyInput_cnvAspDmeTenKeyData(p[5] & 0xFC, value);
  memcpy(p + size, &v, sizeof v);  // least significant byte first
  // p[1] is the byte count: a header with count 4 goes out as 8 with the float behind it. It is
  // put back for the read, which carries no value.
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

void entry_key(uint64_t key);

// ---- the switcher's resizers ----

PnlBufDev& Dv() { return PnlBuf_Dev(); }
int axes_of(int parameter) { return parameter == kRszCrop ? 4 : 3; }
// The axis lamp colours of the parameter: the rotation keys for ROT, the
// crop edges for CROP, X/Y/Z otherwise.
const int32_t* axis_colours(int parameter) {
  if (parameter == kRszRot) return Dv().rsz.ResizerRotXYZcol;
  if (parameter == kRszCrop) return PnlBuf_Tb().ResizerXYZCTRcol;
  return PnlBuf_Tb().ResizerXYZcol;
}
uint8_t value_type(int parameter) { return parameter <= kRszRot ? kRszFloat : kRszShort; }
bool resizer_on(int me, int key) {
  auto f = Tb_Links().devTly_ZvkXBufzvkCmdResizerSelectCheck;
  return f && f(me, key);
}
// The target rotation select byte of (ME, key) as the switcher reports it
// ('A' 0x41, 'B' 0x42); 0 when none.
int rotation_mode(int me, int key) {
  auto f = Tb_Links().effTly_ResizerRotSelect;
  const int v = f ? f(me, key) : -1;
  return v < 0 ? 0 : v & 0xFF;
}

void rotation_masks(uint8_t out[6], bool by_colour) {
  if (PnlBuf_Tb().ResizerLocAsp != kRszRot) {
    memset(out, 0xFF, kMes);
    return;
  }
  memset(out, 0, kMes);
  const PnlBufDev& d = Dv();
  const PnlBufTb& t = PnlBuf_Tb();
  int me = -1, key = -1;
  // The reference is the first ME and key that are lit, or with by_colour lit green. Without both,
  // the masks stay 0.
  for (int m = 0; m < kMes && me < 0; ++m)
    if (d.ResizerME[m] == kTbLvHigh && (!by_colour || d.rsz.ResizerMEcol[m] == kTbColGreen)) me = m;
  for (int k = 0; k < kKeys && key < 0; ++k)
    if (t.ResizerKEY[k] == kTbLvHigh && (!by_colour || d.rsz.ResizerKEYcol[k] == kTbColGreen)) key = k;
  if (me < 0 || key < 0) return;
  const int ref = rotation_mode(me, key);
  // 0x41 and 0x42 pass; 0, meaning no report, fails on bit 6 and leaves the masks empty.
  if (!(ref & 0x40) || ((ref & 0x0F) != 1 && (ref & 0x0F) != 2)) return;
  // With reference 'A', ME 0 keys 1 and 3 on 'A' and the others on 'B', out[0] is 0x0A and the
  // rest 0. Lamps and ON state are not looked at here; the callers filter by them.
  for (int m = 0; m < kMes; ++m)
    for (int k = 0; k < kKeys; ++k)
      if (rotation_mode(m, k) == ref) out[m] = static_cast<uint8_t>(out[m] | 1u << k);
}

// The reference ME and, within its mask, the reference key (both green).
struct RszTarget {
  int me = -1, key = -1;
};
RszTarget reference(const uint8_t masks[6]) {
  RszTarget r;
  const PnlBufDev& d = Dv();
  for (int m = 0; m < kMes && r.me < 0; ++m)
    if (d.rsz.ResizerMEcol[m] == kTbColGreen) r.me = m;
  if (r.me < 0) return r;
  for (int k = 0; k < kKeys && r.key < 0; ++k)
    if (((masks[r.me] >> k) & 1u) && d.rsz.ResizerKEYcol[k] == kTbColGreen) r.key = k;
  if (r.key < 0) r.me = -1;
  return r;
}

// The knob set entry {target, 10, count 7, ME, E3, 0, 1, key, type, code}
// of (parameter, axis) at the reference, with its read; the entry's
// length, 0 when there is no reference or no code on the axis, -1 when the
// reference key's resizer is off.
int resizer_entry(int parameter, int axis, uint8_t out[11]) {
  // The masks use the green reference, then the ON state is checked. The -1 is kept apart from 0
  // because the relink leaves the existing link alone for it, while 0 moves on to the next axis.
  const int code = PnlBuf_ResizerGetCmdID(parameter, axis);
  if (code == 0) return 0;
  uint8_t masks[kMes];
  devAct_PNU_X_ResizerRot_EnableStatus(masks);
  const RszTarget r = reference(masks);
  if (r.me < 0) return 0;
  if (!resizer_on(r.me, r.key)) return -1;
  const uint8_t type = value_type(parameter);
  const uint8_t target = static_cast<uint8_t>(G_Send_Simul_Mode_ck());
  // The count of 7 covers the bytes from the ME to the code; with target, packet ID and two count
  // bytes the entry has 11.
  const uint8_t entry[11] = {target, kPidSetup, 0, 7, static_cast<uint8_t>(r.me), kRszAssign, 0, 1,
                             static_cast<uint8_t>(r.key), type, static_cast<uint8_t>(code)};
  memcpy(out, entry, sizeof entry);
  // The read of the single key form.
  uint8_t read[9];
  // Building an entry also asks the switcher for the current value, so a successful call sends a
  // packet.
  const int length = VmainTb_ResizerKeyFrame(read, r.me, kRszReadOne, r.key, type, code);
  VmainTb_Send().me(target, kPidSetup, read, length, r.me);
  return static_cast<int>(sizeof entry);
}

}  // namespace

TbTkyEntry& PnlBuf_TbTky() { return g_entry; }

void PnlBuf_TkyBuf_Clear() {
  reset_value();
  memset(g_entry.display, 0, sizeof g_entry.display);
}

float TbTky_Value() {
  float v = g_entry.integer;
  // digits keeps leading zeros: 12.05 is integer 12, fraction 5, digits 2, so 12 + 5 / 100.
  if (g_entry.digits) v += static_cast<float>(g_entry.fraction) / std::pow(10.0f, g_entry.digits);
  return v * g_entry.sign;
}

// ---- entry and display ----

void menu_link_callbak_push_number(int digit) {
  g_entry.state = 1;
  if (g_entry.point) {
    // A fifth decimal is ignored, which keeps fraction at 9999 or less and within int16_t.
    if (g_entry.digits < 4) {
      g_entry.fraction = static_cast<int16_t>(g_entry.fraction * 10 + digit);
      ++g_entry.digits;
    }
  } else {
    // The integer part keeps its last three digits: 123 followed by 4 gives 1230 % 1000 + 4 = 234.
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
  // A refresh must not overwrite a number being typed, so callers reset the state to 0 first when
  // they want the value shown.
  if (g_entry.state != 0) return;
  char name[9];
  current_name(name);
  char value[32] = "";
  const VolAsgnSet* set = PnlmainV_GetVolAsgn_tky();
  if (active(kNodeDme)) {
    volAsgn_3Dpara2asc(set, value, sizeof value);
  } else if (active(kNodeMenu)) {
    volAsgn_para2asc(set, value, sizeof value);
  } else if (active(kNodeResizer)) {
    VolAsgnSet s;
    VolAsgn_Read(set, &s);
    if (s.count > 0 && s.rec[0].header[8] == kRszShort) volAsgn_para2asc(set, value, sizeof value);
    else PNU_X_volAsgn_para2asc_Resizer(set, value, sizeof value);
  }
  compose(name, value);
}

void set_disp_buf_tenkey_link_edit_mode() {
  char number[32];
  // The number is shown as typed: 12, then 12. after the point, then 12.50 with digits 2, trailing
  // zeros included. A blank takes the place of the minus sign when the entry is positive.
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
  // Runs after the knob set is installed and before the display is composed, which reads the name
  // back. Shortening "ASPECT X" to "ASP X" raises the room for the value from 10 to 13 places.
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
  // In aspect mode 3 or 4 a typed 1.5 would go out as 6 with the flag set, else as 4.5; the tally
  // conversion below divides by the same factor. Listed kinds are returned before the aspect is
  // looked up.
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
    // A host with an empty channel map adds nothing, so the result is 0, 7 or 14 and out needs 14
    // bytes.
    if (map == 0) continue;
    const uint8_t target = simul2 ? static_cast<uint8_t>(host == 3 ? 129 : 130) : static_cast<uint8_t>(host);
    // Both entries in the parameter address form, as the trackball's own
    // writes: ENTER writes one parameter to both hosts.
    const uint8_t entry[7] = {target, kPidSdp, 4, map, kDmeWrite, static_cast<uint8_t>(group & 0xF0),
                              static_cast<uint8_t>((group & 0x0F) << 4 | axis << 2)};
    memcpy(out + n, entry, sizeof entry);
    n += 7;
    // The entry and the read pack the same address differently: group 10, axis 1 is 0x00 0xA4 in
    // the entry and 0x0A 0x10 in the read. The read goes to the host itself, not to the simulation
    // target.
    const uint8_t read[5] = {4, map, kDmeRead, group, static_cast<uint8_t>(axis << 4)};
    pnlMain_sendMessPID_Dual(host, kPidSdp, read, sizeof read);
  }
  return n;
}

void UnLinkTo10Key_PNU_X_tb_js() {
  const EffLinks& k = Eff_Links();
  for (uint16_t led : {uint16_t(kLedBase), uint16_t(kLedBase + 1), uint16_t(kLedBase + 2), kLedCrop}) {
    LgDevEntry_t dev{static_cast<uint8_t>(kTbBlock), LG_DEV_LED_BTN, led};
    // A link is ended only if it sits on one of the four LEDs listed here, so a link on another
    // LED survives.
    if (k.tb_checkLinkTo10Key && k.tb_checkLinkTo10Key(&dev)) {
      if (k.tb_linkTo10Key) k.tb_linkTo10Key(nullptr, nullptr, nullptr);
      PnlBuf.tb.tenkeyLinkBlock = 0;
      return;
    }
  }
}

namespace {
std::atomic<bool> g_relink_requested{false};
}  // namespace

// Posting takes no lock, and requests made before the next apply merge into one relink. The flag
// is cleared before relinking, so a request that arrives meanwhile is kept for the next apply.
void TenKeyInput_Pnu_X_TB_Request(int) { g_relink_requested.store(true, std::memory_order_release); }

void TenKeyInput_Pnu_X_TB_ApplyRequest() {
  if (g_relink_requested.exchange(false, std::memory_order_acq_rel)) TenKeyInput_Pnu_X_TB(0);
}

void TenKeyInput_Pnu_X_TB(int) {
  TbWorkLock lk;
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
    // Linking comes last, when name and display are ready. Without a DME connection the set and
    // display are still prepared.
    if (dme_connected()) link(static_cast<uint16_t>(kLedBase + axis), MenuLinkCallBack_3d);
    return;
  }
  if (active(kNodeResizer) && t.select_mode == TB_MODE_RESIZER) {
    const int parameter = t.ResizerLocAsp;
    if (parameter < 0 || parameter > kRszCrop) return;
    const int32_t* colours = axis_colours(parameter);
    for (int axis = 0; axis < axes_of(parameter); ++axis) {
      // The first green axis that has a command code wins; one without a code is passed over, and
      // if none is left the link ends.
      if (colours[axis] != kTbColGreen) continue;
      uint8_t entry[11];
      const int n = resizer_entry(parameter, axis, entry);
      if (n < 0) return;  // the reference key's resizer is off: the link stays as it was
      if (n == 0) continue;
      PnlmainV_RapVolAsgnInit_Tky(axis, static_cast<uint32_t>(n), entry);
      change_volasgn_param_name(axis);
      TenKeyInput_tb_js_DispBufSet();
      link(PnlBuf_ResizerGetCmdID(parameter, axis) == 29 ? kLedCrop : static_cast<uint16_t>(kLedBase + axis),
           MenuLinkCallBack_Pnu_X_Resizer);
      return;
    }
  }
  UnLinkTo10Key_PNU_X_tb_js();
}

// Here the reference has to be green; the variant below takes the first lit ME and key.
void devAct_PNU_X_ResizerRot_EnableStatus(uint8_t out[6]) { rotation_masks(out, true); }
void devAct_ResizerRot_EnableStatus(uint8_t out[6]) { rotation_masks(out, false); }

int pnlmain_resizer_confirm(uint64_t key, const uint8_t masks[6]) {
  VolAsgnSet s;
  VolAsgn_Read(PnlmainV_GetVolAsgn_tky(), &s);
  const PnlBufTb& t = PnlBuf_Tb();
  const PnlBufDev& d = Dv();
  const int parameter = t.ResizerLocAsp;
  // Returning 0 means nothing was sent and the entry is kept: the parameter is out of range or no
  // axis is green. 1 does not prove a write, as the filters may have left no key.
  if (parameter < 0 || parameter > kRszCrop) return 0;
  const bool relative = key == kTbTkyRelative;
  const int32_t* colours = axis_colours(parameter);
  const PnlmainVTbLinks& k = PnlmainV_TbLinks();
  const float typed = TbTky_Value();
  for (int i = 0; i < s.count && i < kVolAsgnRecords; ++i) {
    const VolKnobRecord& r = s.rec[i];
    int axis = -1;
    for (int a = 0; a < axes_of(parameter) && axis < 0; ++a)
      if (colours[a] == kTbColGreen) axis = a;
    if (axis < 0) return 0;
    const uint8_t type = r.header[8];
    if (type != kRszFloat && type != kRszShort) continue;
    // Clearing bit 3 turns 'H' 0x48 into 0x40 and 'h' 0x68 into 0x60 for the write; the read keeps
    // the absolute type.
    const uint8_t write_type = relative ? static_cast<uint8_t>(type & ~kRszRelative) : type;
    const int code = PnlBuf_ResizerGetCmdID(parameter, axis);
    for (int me = 0; me < kMes; ++me) {
      if (d.ResizerME[me] != kTbLvHigh || code == 0) continue;
      int keys = 0;
      for (int key_no = 0; key_no < kKeys; ++key_no) {
        // A key is written when it is in the mask, lit and its resizer is on. Crop codes 26..29
        // also need crop on, codes 160 and 162 the beveled edge; an empty status slot excludes the
        // key.
        if (!((masks[me] >> key_no) & 1u) || t.ResizerKEY[key_no] != kTbLvHigh || !resizer_on(me, key_no)) continue;
        if (code >= 26 && code <= 29 &&
            !(k.Pnlstatus_IsCropOn_ZvkXBufTallyResizer && k.Pnlstatus_IsCropOn_ZvkXBufTallyResizer(me, key_no)))
          continue;
        if ((code == kBdrAll || code == kBdrSecond) && !(k.Pnlstatus_IsBeveledEdgeOn_ZvkXBufTallyResizer &&
                                                         k.Pnlstatus_IsBeveledEdgeOn_ZvkXBufTallyResizer(me, key_no)))
          continue;
        keys |= 1 << key_no;
      }
      if (keys == 0) continue;
      uint8_t value[4];
      int n = 0;
      if (type == kRszFloat) {
        // v starts from the typed value for each ME, so the factor is not applied twice: 1.5
        // becomes 6 on an ME with VolAsgn_MeAspect set and 4.5 on the others.
        float v = typed;
        const int format = VolAsgn_VideoFormat();
        if (r.scv == kScaleLoc && (format == 3 || format == 4)) v *= VolAsgn_MeAspect(me) ? 4.0f : 3.0f;
        memcpy(value, &v, sizeof v);  // least significant byte first
        n = 4;
      } else {
        uint8_t raw[8] = {};
        if (!PnlmainV_ConvPara_FloatToShort(PnlmainV_GetVolAsgn_tky(), raw, typed)) continue;
        // Raw bytes 0x01 0x2C become 300, stored in the panel's byte order. A failed conversion
        // skips the ME.
        const int16_t v = static_cast<int16_t>(raw[0] << 8 | raw[1]);  // raw form: high byte first
        memcpy(value, &v, sizeof v);
        n = 2;
      }
      // The third border axis writes 160 and then 162 with the same value; elsewhere second is 0
      // and skipped.
      const int second = parameter == kRszBdr && axis == 2 && code == kBdrAll ? kBdrSecond : 0;
      for (int c : {code, second}) {
        if (c == 0) continue;
        uint8_t frame[16];
        int len = VmainTb_ResizerMaskFrame(frame, me, kRszWrite, keys, write_type, c, value, n);
        VmainTb_Send().me(r.target, kPidSetup, frame, len, me);
        len = VmainTb_ResizerMaskFrame(frame, me, kRszReadMulti, keys, type, c, nullptr, 0);
        VmainTb_Send().me(r.target, kPidSetup, frame, len, me);
      }
    }
  }
  // A relative entry stays, so pressing the key again sends the same step once more. An absolute
  // one is cleared, which lets the display return to the current value.
  if (relative) g_entry.state = 1;
  else reset_value();
  return 1;
}

int MenuLinkCallBack_Pnu_X_Resizer(uint64_t key) {
  TbWorkLock lk;
  if (key == kTbTkyEnter) {
    if (g_entry.state == 1) {
      uint8_t masks[kMes];
      devAct_ResizerRot_EnableStatus(masks);
      if (pnlmain_resizer_confirm(key, masks) == 0) return 0;
    } else {
      reset_value();
    }
    TenKeyInput_tb_js_DispBufSet();
  } else if (key == kTbTkyRelative) {
    if (g_entry.state != 1) return 0;
    uint8_t masks[kMes];
    devAct_ResizerRot_EnableStatus(masks);
    if (pnlmain_resizer_confirm(key, masks) != 0) set_disp_buf_tenkey_link_edit_mode();
  } else {
    entry_key(key);
  }
  return 0;
}

namespace {
// The keys both callbacks take alike: point, digits, minus and CLEAR.
void entry_key(uint64_t key) {
  if (key == kTbTkyPoint) {
    // Point or minus alone already starts an entry whose value is zero; minus pressed twice
    // restores the sign.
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
  }
}
}  // namespace

int MenuLinkCallBack_3d(uint64_t key) {
  TbWorkLock lk;
  VolAsgnSet s;
  VolAsgn_Read(PnlmainV_GetVolAsgn_tky(), &s);
  if (key == kTbTkyEnter) {
    // ENTER sends in state 1 only. The entry is reset in any case, and before the refresh, which
    // returns early while state is not 0.
    if (g_entry.state == 1 && s.count > 0) send_all(false);
    reset_value();
    TenKeyInput_tb_js_DispBufSet();
  } else if (key == kTbTkyRelative) {
    if (g_entry.state == 1 && s.count > 0) {
      send_all(true);
      set_disp_buf_tenkey_link_edit_mode();
    }
  } else {
    entry_key(key);
  }
  return 0;
}

void Dme_xyz_colinfo(int axis) {
  const PnlBufTb& t = PnlBuf_Tb();
  if (t.select_mode == TB_MODE_RESIZER) {
    // Same entries as the ten-key link, but installed in the trackball's knob set for this axis.
    // An entry that cannot be built leaves that set unchanged.
    const int parameter = t.ResizerLocAsp;
    if (parameter < 0 || parameter > kRszCrop || axis < 0 || axis >= axes_of(parameter)) return;
    uint8_t entry[11];
    const int n = resizer_entry(parameter, axis, entry);
    if (n > 0) PnlmainV_RapVolAsgnInit_Tbrw(axis, static_cast<uint32_t>(n), entry, axis);
    return;
  }
  if (axis < 0 || axis > 2) return;
  if (t.select_mode != TB_MODE_DME) return;
  uint8_t list[14];
  const int n = make_vol_asgn_data(axis, list);
  PnlmainV_RapVolAsgnInit_Tbw(axis, static_cast<uint32_t>(n), list, axis);
  if (n == 0) UnLinkTo10Key_PNU_X_tb_js();
}
