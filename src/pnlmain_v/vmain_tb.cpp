/*
 * Turns trackball and joystick movements into commands. The handler takes one snapshot of the
 * trackball state, reads three signed counts from the event and picks a route by mode: DME, device
 * speed, keyframe jog, menu knobs or resizers. Each route drops zero counts and, where axis lamps
 * apply, unlit axes, and scales by sensitivity where the target needs it. DME and resizer writes
 * are followed by a read of the same parameter, so the panel learns the resulting value. Calls to
 * other modules go through two replaceable tables, and an empty slot makes its step do nothing or
 * take a default.
 */
#include "pnlmain_v/vmain_tb.h"

#include <cmath>
#include <cstring>

#include "cmd_ctrl/zvkcmd_set.h"
#include "common/flog.h"
#include "common/sysinfo.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain_v/pnlmain_v_conv.h"
#include "pnlstate/pnlstate.h"
#include "slots/pnlmain_slots.h"

namespace {
// Menu and resizer movements are accepted from this block alone; the DME, device and keyframe
// modes do not look at the block.
constexpr int kTbBlock = 121;
// Modes of the trackball module (`select_mode`).
constexpr int kModeDme = 0, kModeVtr = 3, kModeKfJog = 4, kModeMenuOn = 5, kModeMenuLock = 6, kModeResizer = 9;
// Parameter groups (`select_id`) the movements treat apart.
constexpr int kIdSrcSkew = 8, kIdSrcAsp = 12, kIdLast = 13;
// Resizer parameters (`ResizerLocAsp`).
constexpr int kRszLoc = 0, kRszRot = 2, kRszBdr = 3, kRszCrop = 4;
constexpr int kLampOn = 2;  // level of a lit lamp
constexpr int kGreen = 4, kWhite = 1;
constexpr int kPacketDme = 8, kPacketSetup = 10, kSwitcher = 1;
constexpr uint8_t kDmeWrite = 0xC1, kDmeRead = 0x40;
constexpr uint8_t kRszWrite = 0xE4, kRszReadOne = 0x63, kRszReadMulti = 0x64;
// Value type byte of a write frame: the first goes with a 2-byte integer, the second with a 4-byte
// float, so it must match the length of the value.
constexpr uint8_t kRszValue16 = 0x60, kRszValueFloat = 0x40;

}  // namespace

// Command ids of the resizer parameters by axis.
const uint8_t rov3_cmd_resizer[5][4] = {
    {80, 84, 40, 0}, {192, 196, 136, 0}, {112, 116, 152, 0}, {160, 162, 160, 0}, {28, 26, 27, 29},
};

namespace {

// Last scaled DME value per axis. An axis that did not move keeps its earlier value, and index 3
// is not written by the movements.
float g_wk[4];

// Copies bytes instead of casting the pointer, because the fields lie in byte buffers with no
// promise of alignment.
int16_t get16(const uint8_t* p) {
  int16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
// Keeps the low 16 bits only; a reader of a key bitmap has to cast back to unsigned, as
// send_cmd_resizer_as does.
void put16(uint8_t* p, int v) {
  const int16_t s = static_cast<int16_t>(v);
  memcpy(p, &s, sizeof s);
}
// Clamps instead of wrapping: 40000 becomes 32767, where a plain cast would turn it into a
// negative movement.
int16_t sat16(long v) { return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v); }

void tb_state(PnlstateTb_t* t) {
  *t = PnlstateTb_t{};
  if (auto f = Pnlstate_Links().PnlBuf_GetTb) f(t);
}

// GLOBAL dark (SKEW and ASP move only then).
bool global_dark(const PnlstateTb_t& t) { return t.glb == 1 || t.glbCol == kWhite; }

// The DME parameter group of an axis: ASP moves Z with the SKEW group.
int dme_group(int id, int axis) { return id == kIdSrcAsp && axis == 2 ? kIdSrcSkew : id; }

// A count scaled by the sensitivity setup: x 2^normal, or / 2^(fine + 1).
float sens_scale(float v) {
  // An empty slot counts as normal sensitivity. With an exponent of 2, a value of 10 becomes 40 in
  // normal mode and 10 / 8 = 1.25 in fine mode.
  const int fine = PnlmainV_ConvLinks().PnlBuf_GetTbFineSw ? PnlmainV_ConvLinks().PnlBuf_GetTbFineSw() : 0;
  return fine ? v / static_cast<float>(1 << (PnlmainV_TbSensExp(true) + 1))
              : v * static_cast<float>(1 << PnlmainV_TbSensExp(false));
}

// Each DME host entry with a channel map: fn(host, map).
template <typename Fn>
void each_dme_host(Fn fn) {
  // Both slots are needed, since a host without its channel map cannot be addressed. A negative
  // host or a zero map skips that entry only; the other is still served.
  const PnlmainVTbLinks& k = PnlmainV_TbLinks();
  if (!k.Pnlmain_GetDuvAplHostQdeTbl || !k.devAct_Pnu_X_TBGetChannelMap) return;
  for (int i = 0; i < 2; ++i) {
    const int host = k.Pnlmain_GetDuvAplHostQdeTbl(i);
    if (host < 0) continue;
    const uint8_t map = k.devAct_Pnu_X_TBGetChannelMap(host);
    if (map != 0) fn(host, map);
  }
}

// The first byte counts the four that follow. The axis sits in the high half of the last byte,
// unlike the write frame, which packs group and axis together: group 8, axis 2 reads as 08 20 but
// writes as 88.
void dme_read(int host, uint8_t map, int group, int axis) {
  const uint8_t frame[5] = {0x04, map, kDmeRead, static_cast<uint8_t>(group), static_cast<uint8_t>(axis << 4)};
  VmainTb_Send().dual(host, kPacketDme, frame, sizeof frame);
}

// Axes moved: those whose lamp state is above 1, all three when none is.
void active_axes(const int32_t* state, int n, bool out[4]) {
  // States {2, 0, 0} move X alone, while {1, 0, 0} has nothing above 1 and moves all three.
  // Entries of `out` from n on are left unset.
  bool any = false;
  for (int a = 0; a < n; ++a) any |= state[a] > 1;
  for (int a = 0; a < n; ++a) out[a] = !any || state[a] > 1;
}

// For each active axis with a count: scale it, remember it, then write it to each mapped host and
// ask for it back.
void move_dme(const PnlstateTb_t& t, const int16_t count[3]) {
  const int id = t.select_id;
  // The id indexes the scale table and is packed into four bits of the frame, so it has to stay
  // within 1..13.
  if (id < 1 || id > kIdLast) return;
  if ((id == kIdSrcSkew || id == kIdSrcAsp) && !global_dark(t)) return;
  bool active[4];
  active_axes(t.xyz, 3, active);
  for (int a = 0; a < 3; ++a) {
    if (!active[a] || count[a] == 0) continue;
    // The substituted group serves the scale row, the write and the read alike, so ASP Z is
    // handled as SKEW Z throughout.
    const int c = dme_group(id, a);
    const float v = sens_scale(static_cast<float>(count[a]) * tb_scale_tbl[c][a]);
    // Stored before any send, so the working value changes even when no host has a channel map.
    g_wk[a] = v;
    uint8_t le[4];
    uint32_t bits;
    // The float is taken apart by shifts, which puts the lowest byte first in the frame whatever
    // the byte order of the host.
    memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) le[i] = static_cast<uint8_t>(bits >> (8 * i));
    // The write uses the urgent sender and the read the ordinary one, both with the same host,
    // map, group and axis, so the answer belongs to the parameter just changed.
    each_dme_host([&](int host, uint8_t map) {
      const uint8_t frame[9] = {0x08, map, kDmeWrite, 0x00, static_cast<uint8_t>(c << 4 | a << 2),
                                le[0], le[1], le[2], le[3]};
      VmainTb_Send().dual_u(host, kPacketDme, frame, sizeof frame);
      dme_read(host, map, c, a);
    });
  }
}

void move_vtr(const PnlstateTb_t& t, int z) {
  if (z == 0) return;
  const PnlmainVTbLinks& k = PnlmainV_TbLinks();
  // Devices occupy the low 12 bits and clips the bits above. A combined value of 0x3005 gives
  // devices 0x005 and clips 0x3.
  const uint32_t devices = static_cast<uint32_t>(t.dev_select | t.dev_ref | t.fm_select);
  const uint32_t clips = devices >> 12;
  const uint32_t status = k.ZvkSetAddPairModeStatus ? k.ZvkSetAddPairModeStatus(clips) : clips;
  const uint32_t map = ZvkGetFMClipPairModeMap(clips);
  const int mode = t.dev_status & 0xFF;
  // Logged before the sender is chosen, so a movement in a mode without a sender still leaves a
  // trace.
  PnlmainVLog_SendDevCtrl_Put(mode, 16, static_cast<int>(devices & 0xFFF), status, map, z);
  using Send = void (*)(int, uint16_t, uint32_t, uint32_t, int);
  // Only the low byte of the device status decides: 3 jog, 4 shuttle, 2 variable. Other values, or
  // an empty slot, give a null sender and nothing is posted.
  const Send send = mode == 3 ? k.TLMC_SendJog : mode == 4 ? k.TLMC_SendShuttle : mode == 2 ? k.TLMC_SendVariable : nullptr;
  if (send) send(16, static_cast<uint16_t>(devices & 0xFFF), status, map, z);
}

void move_kf(int z) {
  if (z == 0) return;
  const PnlmainVTbLinks& k = PnlmainV_TbLinks();
  // Cleared first, so that without the selector slot the jog is logged and passed on with no
  // region set.
  REGION_SELECT regions{};
  if (k.NU_RgnSelector_getRgnSelBmp) k.NU_RgnSelector_getRgnSelBmp(&regions);
  PnlmainVLog_SendTlmsg_Put(1, &regions, nullptr, z);
  if (k.TLKF_SendJogCtl) k.TLKF_SendJogCtl(&regions, z);
}

void move_menu(const PnlstateTb_t& t, const int16_t count[3]) {
  const PnlmainVTbLinks& k = PnlmainV_TbLinks();
  const int fine = PnlmainV_ConvLinks().PnlBuf_GetTbFineSw ? PnlmainV_ConvLinks().PnlBuf_GetTbFineSw() : 0;
  bool active[4];
  active_axes(t.xyz, 3, active);
  for (int a = 0; a < 3; ++a) {
    if (!active[a] || count[a] == 0) continue;
    // Integer form of sens_scale, because the knob sets take whole counts. With an exponent of 1,
    // a count of 20 becomes 5 in fine mode and 40 in normal mode. The wider type lets sat16 clamp
    // a large shift result instead of losing its high bits.
    const long c = fine ? (count[a] >> (PnlmainV_TbSensExp(true) + 1)) : long(count[a]) << PnlmainV_TbSensExp(false);
    if (k.volAsgn_encode_tb) k.volAsgn_encode_tb(a, sat16(c), kTbBlock);
  }
}

// The resizers moved on ME `me`: lamp state `need` (2 exactly, or above 1
// with `above`), selected in the switcher and passing `extra`.
template <typename Extra>
int resizer_keys(const PnlstateTb_t& t, int me, bool above, uint8_t mask, Extra extra) {
  // Builds a bitmap with bit `key` set for each resizer that passes every test; keys 0 and 3 give
  // 0x09. Without the select check slot no key passes, so callers must treat 0 as nothing to send.
  const PnlmainVTbLinks& k = PnlmainV_TbLinks();
  int keys = 0;
  for (int key = 0; key < 8; ++key) {
    // Border and crop need the exact lit level, while location, aspect and rotation accept
    // anything above 1.
    const bool lit = above ? t.ResizerKEY[key] > 1 : t.ResizerKEY[key] == kLampOn;
    if (!lit || !((mask >> key) & 1u)) continue;
    if (!k.devTly_ZvkXBufzvkCmdResizerSelectCheck || !k.devTly_ZvkXBufzvkCmdResizerSelectCheck(me, key)) continue;
    if (extra(me, key)) keys |= 1 << key;
  }
  return keys;
}

// The frame is 10 header bytes plus the 2-byte value. Sending it through send_cmd_resizer_as also
// requests the value back.
void send16(int me, int keys, int id, int v) {
  uint8_t value[2], frame[12];
  put16(value, v);
  VmainTb_ResizerMaskFrame(frame, me, kRszWrite, keys, kRszValue16, id, value, sizeof value);
  send_cmd_resizer_as(frame);
}

// The 4 value bytes keep the host's order, unlike the DME frame, whose order is fixed by shifts.
// The buffer is exactly 10 + 4 bytes.
void send_float(int me, int keys, int id, float v) {
  uint8_t value[4], frame[14];
  memcpy(value, &v, sizeof v);
  VmainTb_ResizerMaskFrame(frame, me, kRszWrite, keys, kRszValueFloat, id, value, sizeof value);
  send_cmd_resizer_as(frame);
}

// Each ME whose lamp is on and that is neither protected nor inhibited.
template <typename Fn>
void each_resizer_me(const PnlstateTb_t& t, Fn fn) {
  for (int me = 0; me < 6; ++me)
    if (t.ResizerME[me] == kLampOn && PnlL_inh2dis(me) == 0) fn(me);
}

// Moves the lit axes, or all three when none is lit. Only the exact lit level counts here, so
// active_axes, which accepts anything above 1, cannot stand in for this loop.
void move_resizer_bdr(const PnlstateTb_t& t, const int16_t count[3]) {
  const PnlmainVTbLinks& k = PnlmainV_TbLinks();
  bool any = false;
  for (int a = 0; a < 3; ++a) any |= t.ResizerXYZ[a] == kLampOn;
  for (int a = 0; a < 3; ++a) {
    if ((any && t.ResizerXYZ[a] != kLampOn) || count[a] == 0) continue;
    const int v = sat16(calculate_param_fine_mode(count[a]));
    const int id = PnlBuf_ResizerGetCmdID(kRszBdr, a);
    each_resizer_me(t, [&](int me) {
      // Keys without a beveled edge are left out; an empty slot excludes them all.
      const int keys = resizer_keys(t, me, false, 0xFF, [&](int m, int key) {
        return k.Pnlstatus_IsBeveledEdgeOn_ZvkXBufTallyResizer && k.Pnlstatus_IsBeveledEdgeOn_ZvkXBufTallyResizer(m, key);
      });
      if (keys == 0) return;
      send16(me, keys, id, v);
      // Z shares command 160 with X in the table, so a second write with 162, the Y command, makes
      // Z move both values by the same amount.
      if (a == 2 && id == 160) send16(me, keys, 162, v);
    });
  }
}

void move_resizer_float(const PnlstateTb_t& t, const int16_t count[3]) {
  const PnlmainVTbLinks& k = PnlmainV_TbLinks();
  // Parameter 0, 1 or 2 reaches this point; border and crop have their own paths with 16-bit
  // values.
  const int param = t.ResizerLocAsp & 0xFF;
  if (param == kRszRot) {
    int colour = 0;
    const int level = k.Pnlstatus_GetStatus_RszrOnBtn ? k.Pnlstatus_GetStatus_RszrOnBtn(&colour) : 0;
    // Rotation moves only while the resizer ON lamp is at level 2 or more. An empty slot reads as
    // 0 and so blocks it.
    if (level < 2) {
      if (DbgEcho_On(ECHO_PNLV)) flog2("pnlv", "    - %s[%d] : ROT wkWipePosSw OFF...\n", "v_main_tb_decod", __LINE__);
      return;
    }
  }
  // One key mask per ME, with all keys allowed by default. For rotation the masks are cleared
  // before the slot fills them, so an empty slot permits no key.
  uint8_t masks[6];
  memset(masks, 0xFF, sizeof masks);
  if (param == kRszRot) {
    memset(masks, 0, sizeof masks);
    if (k.devAct_PNU_X_ResizerRot_EnableStatus) k.devAct_PNU_X_ResizerRot_EnableStatus(masks);
  }
  // Rotation has axis lamps of its own; location and aspect share the general ones.
  const int32_t* state = param == kRszRot ? t.ResizerRotXYZ : t.ResizerXYZ;
  bool active[4];
  active_axes(state, 3, active);
  for (int a = 0; a < 3; ++a) {
    if (static_cast<int16_t>(count[a]) == 0 || !active[a]) continue;
    const int id = PnlBuf_ResizerGetCmdID(param, a);
    if (id == 0) continue;
    // Picks the scale row by command id, not by parameter, because the axes of one parameter
    // differ: rotation X and Y (112, 116) use row 13, but rotation Z (152) uses row 12 with the
    // aspect ids. Location falls through to row 2.
    const int row = id == 112 || id == 116 ? 13 : (id == 136 || id == 152 || id == 192 || id == 196) ? 12 : 2;
    const float v = sens_scale(static_cast<float>(count[a]) * tb_scale_tbl[row][a]);
    each_resizer_me(t, [&](int me) {
      const int keys = resizer_keys(t, me, true, masks[me], [](int, int) { return true; });
      if (keys != 0) send_float(me, keys, id, v);
    });
  }
}

void move_resizer_crop(const PnlstateTb_t& t, int z) {
  const PnlmainVTbLinks& k = PnlmainV_TbLinks();
  if (z == 0) return;
  // The Z count alone drives all four crop edges. Lit edges are moved, or every edge when none is
  // lit.
  bool any = false;
  for (int e = 0; e < 4; ++e) any |= t.ResizerXYZCTR[e] == kLampOn;
  for (int e = 0; e < 4; ++e) {
    if (any && t.ResizerXYZCTR[e] != kLampOn) continue;
    const int id = PnlBuf_ResizerGetCmdID(kRszCrop, e);
    int v = sat16(calculate_param_fine_mode(z));
    // Edges 0 and 2 (ids 28 and 27) run against the other two: a value of 10 is sent as -10 to
    // them and as +10 to ids 26 and 29. Clamping again matters for -32768, whose negation does not
    // fit 16 bits and becomes 32767.
    if (id == 27 || id == 28) v = sat16(-long(v));
    each_resizer_me(t, [&](int me) {
      const int keys = resizer_keys(t, me, false, 0xFF, [&](int m, int key) {
        return k.Pnlstatus_IsCropOn_ZvkXBufTallyResizer && k.Pnlstatus_IsCropOn_ZvkXBufTallyResizer(m, key);
      });
      if (keys != 0) send16(me, keys, id, v);
    });
  }
}

// Channel letter of the resizer reads: 'H' float parameters, 'h' 16-bit
// ones, 0 none.
char read_letter() {
  // The letter follows the parameter selected now, not the command id being read, so a read issued
  // after the selection changes carries the new letter.
  PnlstateTb_t t;
  tb_state(&t);
  const int p = t.ResizerLocAsp & 0xFF;
  return p <= kRszRot ? 'H' : p <= kRszCrop ? 'h' : 0;
}

// One read, or one per non-zero command id for 0xFF ('H' only).
template <typename Send>
void resizer_reads(int command_id, Send send) {
  if (command_id == 0) return;
  const char letter = read_letter();
  if (letter == 0) return;
  if (command_id != 0xFF) {
    send(letter, command_id);
    return;
  }
  // The sweep sends one read per non-zero table entry, 16 in all. Id 160 stands in the table twice
  // and is therefore requested twice.
  if (letter != 'H') return;
  for (const auto& row : rov3_cmd_resizer)
    for (uint8_t id : row)
      if (id != 0) send(letter, id);
}
}  // namespace

int PnlBuf_ResizerGetCmdID(int parameter, int axis) {
  if (parameter < 0 || parameter > 4 || axis < 0 || axis > 3) return 0;
  return rov3_cmd_resizer[parameter][axis];
}

// Copies all four floats, so the caller must provide room for four even if it wants only X, Y and
// Z.
void PnlmainV_GetTbWorkXYZ(float out[4]) { memcpy(out, g_wk, sizeof g_wk); }

void v_main_tb_decod(LG_EV_MESSAGE* ev) {
  if (!ev) return;
  PnlstateTb_t t;
  // One snapshot serves the whole event, so mode, lamps and selection agree with each other while
  // it is handled.
  tb_state(&t);
  // X, Y and Z lie at byte offsets 0, 2 and 4 of the event value.
  const int16_t count[3] = {get16(ev->value), get16(ev->value + 2), get16(ev->value + 4)};
  switch (t.select_mode) {
    case kModeDme:
      move_dme(t, count);
      break;
    case kModeVtr:
      move_vtr(t, count[2]);
      break;
    case kModeKfJog:
      move_kf(count[2]);
      break;
    case kModeMenuOn:
    case kModeMenuLock:
      if (ev->block == kTbBlock) move_menu(t, count);
      break;
    case kModeResizer:
      if (ev->block != kTbBlock) break;
      switch (t.ResizerLocAsp & 0xFF) {
        case kRszBdr:
          move_resizer_bdr(t, count);
          break;
        case kRszCrop:
          move_resizer_crop(t, count[2]);
          break;
        default:
          // Selections of 5 and above match no resizer parameter and are ignored.
          if ((t.ResizerLocAsp & 0xFF) >= kRszLoc && (t.ResizerLocAsp & 0xFF) <= kRszRot) move_resizer_float(t, count);
          break;
      }
      break;
    default:
      break;
  }
}

// Asks for values without moving anything. Unlike a movement, it does not fall back to all axes:
// if no axis is green, nothing is requested.
void qdecom_pnl_PNU_X_Tb_Read_send() {
  // Bit 1 of the debug switches suppresses these reads altogether.
  if (dbgDipSwGet() & (1 << 1)) return;
  PnlstateTb_t t;
  tb_state(&t);
  const int id = t.select_id;
  if (id == 0 || id >= 14) return;
  if ((id == kIdSrcSkew || id == kIdSrcAsp) && !global_dark(t)) return;
  for (int a = 0; a < 3; ++a) {
    if (t.xyzCol[a] != kGreen) continue;
    const int c = dme_group(id, a);
    each_dme_host([&](int host, uint8_t map) { dme_read(host, map, c, a); });
  }
}

void v_main_pnl_Resizer_Read(int me, int keys, int command_id) {
  resizer_reads(command_id, [&](char letter, int id) {
    uint8_t frame[9];
    // This form carries a single key in one byte, so only the low 8 bits of `keys` are sent.
    const int length = VmainTb_ResizerKeyFrame(frame, me, kRszReadOne, keys, static_cast<uint8_t>(letter), id);
    VmainTb_Send().me(kSwitcher, kPacketSetup, frame, length, me);
  });
}

void v_main_pnl_Resizer_Read_Multi(int me, int keys, int command_id) {
  // An empty bitmap addresses no resizer, so no request is built for it.
  if (keys == 0) return;
  resizer_reads(command_id, [&](char letter, int id) {
    uint8_t frame[10];
    const int length =
        VmainTb_ResizerMaskFrame(frame, me, kRszReadMulti, keys, static_cast<uint8_t>(letter), id, nullptr, 0);
    VmainTb_Send().me(kSwitcher, kPacketSetup, frame, length, me);
  });
}

int VmainTb_ResizerMaskFrame(uint8_t* out, int me, uint8_t command, int keys, uint8_t type, int code,
                             const uint8_t* value, int n) {
  // A null value or negative length yields a frame without value bytes, which is the read form.
  // The limit of 4 keeps the longest frame at 14 bytes, the size send_float reserves.
  if (!value || n < 0) n = 0;
  if (n > 4) n = 4;
  // The count leaves out its own two bytes: a 2-byte value gives a count of 10 and a returned
  // length of 12. The caller must supply 10 + n bytes.
  put16(out, 8 + n);
  out[2] = static_cast<uint8_t>(me), out[3] = command, out[4] = 0, out[5] = 1;
  put16(out + 6, keys);
  out[8] = type, out[9] = static_cast<uint8_t>(code);
  if (n > 0) memcpy(out + 10, value, static_cast<size_t>(n));
  return 10 + n;
}

int VmainTb_ResizerKeyFrame(uint8_t* out, int me, uint8_t command, int key, uint8_t type, int code) {
  // Seven bytes follow the two count bytes, hence the returned 9. The key takes one byte here, so
  // type and command id sit one place earlier than in the bitmap form.
  put16(out, 7);
  out[2] = static_cast<uint8_t>(me), out[3] = command, out[4] = 0, out[5] = 1;
  out[6] = static_cast<uint8_t>(key), out[7] = type, out[8] = static_cast<uint8_t>(code);
  return 9;
}

void send_cmd_resizer_as(const uint8_t* frame) {
  if (!frame) return;
  const int count = static_cast<uint16_t>(get16(frame));
  // Counts 8 to 12 stand for 0 to 4 value bytes. The lower limit also guarantees that byte 9, the
  // command id used below, is part of the frame.
  if (count < 8 || count > 12) return;
  const int me = frame[2];
  VmainTb_Send().me_u(kSwitcher, kPacketSetup, frame, count + 2, me);
  // Queued after the write, so the answer reflects it. Keys and id come from the frame itself,
  // which keeps the two requests matched.
  v_main_pnl_Resizer_Read_Multi(me, static_cast<uint16_t>(get16(frame + 6)), frame[9]);
}

// Returned by reference, so assigning to the result changes the senders for every later call.
VmainTbSendFns& VmainTb_Send() {
  static VmainTbSendFns fns{pnlMain_sendMessPID_Dual_U, pnlMain_sendMessPID_Dual, pnlMain_sendMessPID_ME_U,
                            pnlMain_sendMessPID_ME};
  return fns;
}
void VmainTb_SendResetForTest() {
  VmainTb_Send() = {pnlMain_sendMessPID_Dual_U, pnlMain_sendMessPID_Dual, pnlMain_sendMessPID_ME_U,
                    pnlMain_sendMessPID_ME};
}

PnlmainVTbLinks& PnlmainV_TbLinks() {
  // Starts with all slots empty; they have to be filled through the returned reference before
  // movements have full effect.
  static PnlmainVTbLinks links;
  return links;
}
void PnlmainV_TbLinksResetForTest() { PnlmainV_TbLinks() = PnlmainVTbLinks{}; }
