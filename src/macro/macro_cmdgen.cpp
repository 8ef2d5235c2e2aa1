// Macro command generation.  The event is first copied in compact form
// (head in cell 0, data cells 1..n) into one scratch buffer, so every walk
// below stays inside it whatever buffer the event came from.
#include "macro/macro_cmdgen.h"

#include <atomic>
#include <initializer_list>
#include <cstring>
#include <mutex>

#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/zvkcmd_set.h"
#include "cmd_ctrl/zvkxcmd_leaf.h"
#include "common/pi_mutex.h"
#include "common/timecode.h"
#include "duv_cmd/zvkbuf.h"
#include "macro/macro_buf.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_menuev.h"
#include "macro/macro_replay.h"
#include "slots/pnlcmd_slots.h"
#include "menu_if/pnlmacrocmd.h"
#include "pnlmain/pnlmain.h"
#include "pnlmain/pnlmain_send.h"
#include "pnu_x_xpt/xpt_auxcmd.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_rtrkey.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt/xpt_wipess.h"
#include "pnu_x_xpt_tly/rtr_tly.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "setup/setup_access.h"
#include "setup/setup_keyer.h"
#include "setup/setup_master.h"
#include "snapshot/ss_region.h"

namespace {

// Entry points into other parts of the panel, filled in through MacroCmd_Links. They may be null,
// so the code here tests a hook before calling it and drops that part of the action when it is
// absent.
MacroCmdLinks g_links;
// 255 means that no utility button is being replayed. Atomic because the getter reads it without
// taking g_gen.
std::atomic<int> g_cmd_info{255};

// The event being executed, compact: head in cell 0, data cells from 1.
// Sized as the register area so that the crosspoint generator, which
// addresses the whole area, never reads past it.
PiRecursiveMutex g_gen;
// Guarded by g_gen. Event keeps no copy of the cells: its d() reads straight from here, so an
// Event is good only until the next event is copied in.
uint8_t g_event[kMacroCellCount * kMacroCellBytes];

constexpr int kPid = 10;        // panel setup command
constexpr int kPidClip = 3;     // clip store command
// Key k is target 32 + k, so key 7 is 39. In the status items the sub half adds a further 64: key
// 3 of the sub half is 99.
constexpr int kTargetBkgd = 0, kTargetFtb = 2, kTargetKey = 32;
constexpr int kOriginBlock = 173;  // device calls select the devices on the panel too

// ---- engineering setup items --------------------------------------------------------------
constexpr int kEngLinkWords = 9700;    // 16-bit link word of key k on ME m at + 2 (8m + k)
constexpr int kEngNextDefault = 10029; // next-transition default word
constexpr int kEngLinkedCut = 10031;   // linked-key cut option

// 0 while the setup image is not mapped.
int eng_byte(int at) { return SetupMasterEngBuf ? SetupMasterEngBuf[at] : 0; }
// Low byte first: bytes 34 12 (hex) read as 0x1234.
int eng_word(int at) { return eng_byte(at) | eng_byte(at + 1) << 8; }
// Link code (2 bits) of key j in the link word of key k on ME m.
int link_code(int me, int k, int j) { return (eng_word(kEngLinkWords + 2 * (8 * me + k)) >> (2 * j)) & 3; }

// ---- switcher status (unit 1) ---------------------------------------------------------------
// The last `n` bytes of an ME item element, false when it is not there.
bool me_item(int me, uint8_t code, int sub, int element, int n, uint8_t* out) {
  size_t size = 0;
  // On failure out is left untouched, so callers clear their buffer first and a missing element
  // reads as zeros.
  const uint8_t* e = tlyImg_Rov3Element(uint8_t(me), code, sub, element, &size);
  if (!e || size < size_t(n)) return false;
  memcpy(out, e + size - n, size_t(n));
  return true;
}
// Current rate (two BCD bytes) of transition target T of the half (0 main,
// 1 sub), kind 0 (1 for a key's second direction).
void status_rate(int me, int sub, int target, int kind, uint8_t* rate) {
  // Cleared first, so a rate the status does not hold reads as 0 frames. Three entries are kept
  // per target: key 2 of the sub half, second direction, is element 1 + 3 * (34 + 64) = 295.
  rate[0] = rate[1] = 0;
  me_item(me, 0x98, -1, kind + 3 * (target + 64 * sub), 2, rate);
}
// A missing element gives 0, the same as a stored 0: callers then see a key off air, a limit off
// or transition type 0.
int status_byte(int me, uint8_t code, int sub, int element) {
  uint8_t b = 0;
  return me_item(me, code, sub, element, 1, &b) ? b : 0;
}
// 1 while key 0..7 of the ME is on air.
int key_on_air(int me, int key) { return status_byte(me, 0x9E, 4, key) != 0 ? 1 : 0; }
// 1 when the keys of the ME keep separate rates and types per direction.
int key_rate_mode(int me) {
  // Without the element the ME counts as having one common rate per key, and the rate kind sent is
  // 0.
  const uint8_t* e = zvkXCmd_SysTransElement(ZvkXBuf_TallyUnit(1), 0x04, uint64_t(me));
  return e && e[7] == 1 ? 1 : 0;
}
// Pattern limit of the half: 1 on.
int pattern_limit(int me, int sub) { return status_byte(me, 0x95, -1, sub) == 1 ? 1 : 0; }
// A key can take an auto transition unless its fader is moving.
bool key_can_auto(int me, int key) { return status_byte(me, 0x94, -1, 32 + key) != 3; }
// Next-transition flags and key bits of the half.
void next_trans(int me, int sub, uint8_t* flags, uint8_t* keys) {
  // Starts at zero so that a missing item means nothing is selected for the next transition.
  uint8_t b[2] = {0, 0};
  me_item(me, 0x90, -1, sub, 2, b);
  *flags = b[0];
  *keys = b[1];
}
// Transition type of the background (key -1) or key 0..7 of the half.
int trans_type(int me, int sub, int key) { return status_byte(me, 0x91, -1, 2 * ((key < 0 ? 0 : 32 + key) + 64 * sub)); }

// ---- sends ------------------------------------------------------------------------------------
int target_zvk() {
  // Unit 1 is the fallback while the hook is not installed.
  auto f = Xpt_Links().fp_getTargetZVK;
  return f ? f() : 1;
}
// A panel setup command: byte count (native order) then the bytes.
struct Cmd {
  // Two count bytes plus at most 137 command bytes. The longest command is the one clip_recall
  // builds: 9 leading bytes and a 128-byte path field. A longer command needs a larger array,
  // since neither the constructor nor add() checks the limit.
  uint8_t b[2 + 137];
  int n = 0;
  Cmd(std::initializer_list<int> bytes) {
    for (int v : bytes) b[2 + n++] = uint8_t(v);
    count();
  }
  // The caller must keep n + len within 137.
  void add(const uint8_t* p, int len) {
    memcpy(b + 2 + n, p, size_t(len));
    n += len;
    count();
  }
  // Run after each change of n, so the prefix agrees with the bytes that follow. The count
  // excludes its own two bytes, which is why the sends pass n + 2.
  void count() {
    const uint16_t c = uint16_t(n);
    memcpy(b, &c, 2);
  }
  void to_me(int me) const { Xpt_Send().sendME_U(1, kPid, b, n + 2, me); }
  void to_pair() const { Xpt_Send().sendDual(1, kPid, b, n + 2); }
  void to_target() const { Xpt_Send().send(target_zvk(), kPid, b, n + 2); }
};

// Frames 0..9999 as four BCD digits, hundreds first.
void bcd_rate(uint32_t frames, uint8_t* out) {
  // Clamped because a fifth digit has no place in the two bytes. 1234 frames become 0x12 0x34.
  if (frames > 9999) frames = 9999;
  out[0] = uint8_t((frames / 1000) << 4 | (frames / 100) % 10);
  out[1] = uint8_t(((frames / 10) % 10) << 4 | frames % 10);
}

// Command 152 (the switcher's transition rate item) to the ME: target,
// rate kind (the key's direction on MEs with per-direction key rates, else
// 0), then the rate as hundreds and tens-and-units.  The switcher takes the
// rate from the two bytes after the kind, so they must come last: a rate of
// 30 frames reads T 00 00 30.
void send_rate(int me, int half, int target, int kind, const uint8_t* rate) {
  Cmd({me, 152, 0, half, target, kind, rate[0], rate[1]}).to_me(me);
}

// Reports a transition to the GPI outputs. Callers pass key 0 for the background and k + 1 for key
// k, action 1 for an auto transition and 2 for a cut; fade to black uses ME -1. A negative region
// means there is nothing to notify.
void gpi(int me, int key, int action) {
  if (!g_links.Get_GpiRegionId || !g_links.notifyGpiOutAction) return;
  const int region = g_links.Get_GpiRegionId(me, key);
  if (region >= 0) g_links.notifyGpiOutAction(region, action);
}

// ---- the event ------------------------------------------------------------------------------
struct Event {
  int id = 0;
  bool recorded = false;  // a kind 16 head
  int cells = 0;          // data cells, at 1..cells
  const uint8_t* d(int i) const { return g_event + size_t(i) * kMacroCellBytes + 4; }
};

// Converted ME code: effect address and half selector.
struct MeCode {
  // half is a bit mask: 1 main, 2 sub, 3 both. sub() holds for 2 alone, so when both halves are
  // addressed the status is read from the main half while the command goes to both.
  uint8_t me = 255, half = 0;
  bool sub() const { return half == 2; }
};
// False when the code does not convert or gives an address above 5; callers then skip the cell.
// The last two outputs of the conversion are not needed here.
bool me_code(int code, MeCode* out) {
  uint8_t s = 0, me2 = 0;
  return MP2Cvt_MacEfftoROV3_TransEACVT(code, &out->me, &out->half, &s, &me2) && out->me <= 5;
}

// Device 1 is bit 0 and device 32 is bit 31. Numbers outside that range are ignored, which also
// keeps the shift valid, and a repeated device just sets its bit again.
uint32_t device_bits(const Event& ev) {
  uint32_t bits = 0;
  for (int i = 1; i <= ev.cells; ++i) {
    const int dev = ev.d(i)[1];
    if (dev >= 1 && dev <= 32) bits |= 1u << (dev - 1);
  }
  return bits;
}

// Region of a cell's Region parameter (255: the ten-key's common selection).
void add_region(MacroRegionSet* set, int code) {
  // The common selection is merged into the set, so regions added by earlier cells stay. Without
  // the hook it adds nothing.
  if (code == kMacroRegionCurrent) {
    MacroRegionSet cur{};
    if (g_links.NU_RgnSelector_getRgnGrp) g_links.NU_RgnSelector_getRgnGrp(&cur);
    for (int w = 0; w < 6; ++w) set->word[w] |= cur.word[w];
    return;
  }
  SS_RgnGrp_addRgn(set, MacroEventParaToSsRegionId(code));
}

}  // namespace

// Returns -1 when the code or key does not name a key on ME 0..5, to keep that apart from 0, off
// air.
int MacroCmdGen_KeyState(int code, int key) {
  const int me = MP2Cvt_MacEfftoStd(code);
  if (me < 0 || me > 5 || key < 0 || key > 7) return -1;
  return key_on_air(me, key);
}

// Returns the raw status byte, not reduced to 0 or 1 as pattern_limit does; -1 when the code does
// not convert.
int MacroCmdGen_LimitState(int code) {
  MeCode m;
  if (!me_code(code, &m)) return -1;
  return status_byte(m.me, 0x95, -1, m.sub());
}

namespace {
// ---- kinds ------------------------------------------------------------------------------------
void me_auto_transition(const Event& ev) {
  for (int i = 1; i <= ev.cells; ++i) {
    const uint8_t* d = ev.d(i);
    MeCode m;
    if (!me_code(d[1], &m)) continue;
    // An FF in any of the four bytes means the cell carries no complete source pair, and the buses
    // keep their present sources.
    const bool given = d[6] != 0xFF && d[7] != 0xFF && d[8] != 0xFF && d[9] != 0xFF;
    const int a = MacroParam_Get16(d + 6), b = MacroParam_Get16(d + 8);
    // The pair goes out before the transition command below, so the new sources are selected when
    // the transition starts.
    if (given && a < 1000 && b < 1000) mac_MeAutoTrans_Set_XptPairNo(d[1], a, b);
    uint8_t rate[2];
    // The current-time marker takes the rate from the switcher status; a stored time is converted
    // to BCD. Either way the same two bytes go into both the rate command and the transition
    // command.
    const uint32_t time = MacroParam_Get32(d + 2);
    if (time == kMacroCurrentTime)
      status_rate(m.me, m.sub(), kTargetBkgd, 0, rate);
    else
      bcd_rate(time, rate);
    // The rate item is set first, then command 150 starts the transition with the same rate.
    send_rate(m.me, m.half, kTargetBkgd, 0, rate);
    Cmd({m.me, 150, 0, m.half, kTargetBkgd, rate[0], rate[1]}).to_me(m.me);
    gpi(m.me, 0, 1);
  }
}

void me_cut(const Event& ev) {
  for (int i = 1; i <= ev.cells; ++i) {
    MeCode m;
    if (!me_code(ev.d(i)[1], &m)) continue;
    // A cut is the auto transition command with a rate of zero.
    Cmd({m.me, 150, 0, m.half, kTargetBkgd, 0, 0}).to_me(m.me);
    gpi(m.me, 0, 2);
  }
}

// The keys linked to key k of ME me (link code 1), in key order.
template <typename F>
void linked_keys(int me, int k, F&& f) {
  // Follows direct links only: keys linked to a linked key are not visited. The callback returns
  // false to end the walk early.
  for (int j = 0; j < 8; ++j)
    if (j != k && link_code(me, k, j) == 1)
      if (!f(j)) return;
}

// Direction gate of key cells: false ends the whole event.
bool key_gate(int direction, int state) { return direction == 255 || direction == state; }

// Each cell runs one key, then for recorded events the keys linked to it. Linked keys use their
// own current rate, not the time in the cell.
void key_auto_transition(const Event& ev) {
  for (int i = 1; i <= ev.cells; ++i) {
    const uint8_t* d = ev.d(i);
    const int me = MP2Cvt_MacEfftoStd(d[1]), k = d[2];
    if (me < 0 || me > 5 || k > 7) continue;
    const int state = key_on_air(me, k);
    // Returning instead of continuing drops the cells after this one as well; commands of earlier
    // cells have already been sent.
    if (!key_gate(d[7], state)) return;
    // With separate rates per direction the on-air state picks the rate: a key on air uses kind 1,
    // a key off air kind 0. Without them kind stays 0 in both the status read and the send.
    const int per_dir = key_rate_mode(me);
    uint8_t rate[2];
    const uint32_t time = MacroParam_Get32(d + 3);
    if (time == kMacroCurrentTime)
      status_rate(me, 0, kTargetKey + k, per_dir ? state : 0, rate);
    else
      bcd_rate(time, rate);
    send_rate(me, 1, kTargetKey + k, per_dir ? state : 0, rate);
    Cmd({me, 150, 0, 1, kTargetKey + k, rate[0], rate[1]}).to_me(me);
    gpi(me, k + 1, 1);
    // Linked keys follow only for a recorded head and while bit 0 of the panel option is set.
    // key_cut uses bit 1 and next_transition bit 2 of the same option.
    if (!ev.recorded || !(Pnlcmd_GetTrans_Next2Local() & 1)) continue;
    linked_keys(me, k, [&](int j) {
      // A linked key whose fader is moving cannot take the auto transition. It is then sent
      // command 153 if the setup option allows it; otherwise the walk ends and the remaining
      // linked keys are left alone.
      if (key_can_auto(me, j)) {
        uint8_t r[2];
        status_rate(me, 0, kTargetKey + j, per_dir ? key_on_air(me, j) : 0, r);
        Cmd({me, 150, 0, 1, kTargetKey + j, r[0], r[1]}).to_me(me);
      } else if (eng_byte(kEngLinkedCut) == 1) {
        Cmd({me, 153, 0, 1, kTargetKey + j}).to_me(me);
      } else {
        return false;
      }
      gpi(me, j + 1, 1);
      return true;
    });
  }
}

void key_cut(const Event& ev) {
  for (int i = 1; i <= ev.cells; ++i) {
    const uint8_t* d = ev.d(i);
    const int me = MP2Cvt_MacEfftoStd(d[1]), k = d[2];
    if (me < 0 || me > 5 || k > 7) continue;
    if (!key_gate(d[3], key_on_air(me, k))) return;
    // Returns true so that the same lambda can serve as the linked_keys callback and the walk
    // reaches every linked key.
    auto cut = [me](int key) {
      Cmd({me, 150, 0, 1, kTargetKey + key, 0, 0}).to_me(me);
      gpi(me, key + 1, 2);
      return true;
    };
    cut(k);
    // The named key is cut first, then its linked keys in key order.
    if (ev.recorded && (Pnlcmd_GetTrans_Next2Local() & 2)) linked_keys(me, k, cut);
  }
}

// DME wipe beep of the targets a DME wipe type was just set for.
void dme_wipe_beep(const MeCode& m, int key, int type) {
  // Only type 32 can beep, and only with the setup option on.
  if (type != 32 || !Setup_IsDmeWipeBeep()) return;
  // Here k is -1 for the background. A target whose status already shows type 32 is skipped, so
  // the beep is for a change of type.
  auto beep = [&](int sub, int k) {
    if (trans_type(m.me, sub, k) != 32) pnlMain_SetDmeWipeBeepCount(m.me, sub, k < 0 ? 0 : 32 + k, 10);
  };
  auto mode_of = CmdCtrlSlots_Get().xptTally_getPgmOutMode;
  const int mode = mode_of ? mode_of(m.me) : 0;
  // In these two modes the targets come from the main half's next transition, bit 0x80 of the
  // flags being the background, and the key and half named by the event are not used. In other
  // modes the event's own key is checked on each half it addresses.
  if (mode == 1 || mode == 4) {
    uint8_t flags = 0, keys = 0;
    next_trans(m.me, 0, &flags, &keys);
    if (flags & 0x80) beep(0, -1);
    for (int k = 0; k < 8; ++k)
      if (keys & (0x80 >> k)) beep(0, k);
    return;
  }
  for (int sub = 0; sub < 2; ++sub)
    if (m.half & (1 << sub)) beep(sub, key);
}

void pattern_limit_kind(const Event& ev) {
  for (int i = 1; i <= ev.cells; ++i) {
    const uint8_t* d = ev.d(i);
    MeCode m;
    if (!me_code(d[1], &m)) continue;
    const int current = pattern_limit(m.me, m.sub());
    // d[2] is the state the limit must be in for the cell to act, 255 for either. A mismatch skips
    // this cell alone, unlike the key gate, which ends the event.
    if (d[2] != 255 && d[2] != current) continue;
    // Sends the opposite of the current state. With both halves addressed, the main half's state
    // decides for the two.
    Cmd({m.me, 149, 0, m.half, current ? 0 : 1}).to_me(m.me);
  }
}

void transition_type(const Event& ev) {
  for (int i = 1; i <= ev.cells; ++i) {
    const uint8_t* d = ev.d(i);
    MeCode m;
    const int type = d[2];
    if (!me_code(d[1], &m) || type == 255) continue;
    // Sent for each type accepted above, since for a type that is not a clip type it carries 0.
    ClipTransTypeSend(m.me, m.half, type);
    // Odd types 49 to 67 are fully expressed by the clip command just sent, so command 145 is left
    // out for them. Type 53 stops here; type 54 goes on.
    if (type >= 49 && type <= 67 && (type & 1)) continue;
    Cmd({m.me, 145, 0, m.half, kTargetBkgd, 0, type}).to_me(m.me);
    dme_wipe_beep(m, -1, type);
  }
}

void key_transition_type(const Event& ev) {
  for (int i = 1; i <= ev.cells; ++i) {
    const uint8_t* d = ev.d(i);
    MeCode m;
    if (!me_code(d[1], &m) || d[2] > 7) continue;
    const int me = MP2Cvt_MacEfftoStd(d[1]);
    // The direction in d[3] is passed on only when the ME keeps separate types per direction;
    // otherwise the kind is 0.
    Cmd({me, 145, 0, 1, kTargetKey + d[2], key_rate_mode(me) ? d[3] : 0, d[4]}).to_me(me);
    dme_wipe_beep(m, d[2], d[4]);
  }
}

// Needed because the setup word counts from bit 0 while the switcher's masks count from bit 7:
// 0x03 becomes 0xC0.
uint8_t bit_reverse(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (v & (1 << i)) r |= uint8_t(0x80 >> i);
  return r;
}

void next_transition(const Event& ev) {
  for (int i = 1; i <= ev.cells; ++i) {
    const uint8_t* d = ev.d(i);
    MeCode m;
    if (!me_code(d[1], &m)) continue;
    const int me = MP2Cvt_MacEfftoStd(d[1]);
    uint8_t flags = 0, keys = 0;
    // d[2] of 1 starts from the setup default; otherwise the flags come from the cell and the key
    // mask starts empty. In both cases the keys marked in the cell are added below.
    if (d[2] == 1) {
      // The default word, bit-reversed: background, key priority, keys 1..8.
      const int w = eng_word(kEngNextDefault);
      // Worked example: a default word of 0x000D has bits 0, 2 and 3 set, giving flags 0x80
      // (background) and keys 0xC0 (the first two keys).
      flags = bit_reverse(uint8_t(w & 3));
      keys = bit_reverse(uint8_t(w >> 2));
    } else {
      // Same layout as the default: d[3] is key priority at 0x40, d[4] the background at 0x80.
      flags = uint8_t((d[3] & 1) << 6 | (d[4] & 1) << 7);
    }
    for (int j = 0; j < 8; ++j) {
      if (d[5 + j] != 1) continue;
      keys |= uint8_t(0x80 >> j);
      // Linked keys join the mask whether or not the head is a recorded one; only bit 2 of the
      // panel option decides.
      if (Pnlcmd_GetTrans_Next2Local() & 4) linked_keys(me, j, [&](int l) {
          keys |= uint8_t(0x80 >> l);
          return true;
        });
    }
    Cmd({me, 144, 0, m.half, flags, keys, 0}).to_me(me);
  }
}

void fade_to_black(const Event& ev) {
  for (int i = 1; i <= ev.cells; ++i) {
    // The time starts at byte 1 because this cell carries no ME code. The rate is read from and
    // sent to ME address 0.
    const uint32_t time = MacroParam_Get32(ev.d(i) + 1);
    uint8_t rate[2];
    if (time == kMacroCurrentTime)
      status_rate(0, 0, kTargetFtb, 0, rate);
    else
      bcd_rate(time, rate);
    send_rate(0, 1, kTargetFtb, 0, rate);
    // Goes out through sendDual, unlike the rate command above, which is addressed to one ME.
    Cmd({0, 150, 0, 1, kTargetFtb, rate[0], rate[1]}).to_pair();
    gpi(-1, 0, 1);
  }
}

void snapshot(const Event& ev) {
  int groups = 0;
  for (int i = 1; i <= ev.cells;) {
    // Each pass of this loop handles one run of cells and sends one message; past 99 messages the
    // rest of the event is dropped.
    if (++groups > 99) return;
    const int reg = MacroParam_Get16(ev.d(i) + 2), attr = ev.d(i)[4];
    MacroRegionSet set{};
    // Collects neighbouring cells with the same register and attribute into one region set.
    // Registers 5, 5, 7 give two messages; 5, 7, 5 give three, as runs are not joined across a
    // gap. The first cell always matches itself, so i moves on in each pass.
    for (; i <= ev.cells && MacroParam_Get16(ev.d(i) + 2) == reg && ev.d(i)[4] == attr; ++i)
      add_region(&set, ev.d(i)[1]);
    const uint8_t data = uint8_t(attr);
    MacroEventEntrySendMess(&set, ev.id, reg, &data);
  }
}

// The disposable register records: one per recall, taken by value.
void timeline_recall(const Event& ev) {
  MacroTLRecallReg rec{};
  // Stops at 99 entries; further cells are ignored.
  for (int i = 1; i <= ev.cells && rec.count < 99; ++i) {
    const int code = ev.d(i)[1];
    MacroTLRecallAssign& a = rec.e[rec.count++];
    // 255 is passed on as the mark for the common selection instead of being expanded into
    // regions, as add_region does.
    a.region = uint8_t(code == kMacroRegionCurrent ? 255 : MacroEventParaToSsRegionId(code));
    a.kind = 2;
    a.reg = uint16_t(MacroParam_Get16(ev.d(i) + 2));
    a.flags = 8;
  }
  if (g_links.SB_ShotBox_recallDisposable) g_links.SB_ShotBox_recallDisposable(rec, 2);
}

void timeline_run(const Event& ev) {
  MacroRegionSet set{};
  for (int i = 1; i <= ev.cells; ++i) add_region(&set, ev.d(i)[1]);
  // The filter may remove regions, so the check for an empty set has to come after it.
  if (g_links.FilterTenKeyRgnAssign) g_links.FilterTenKeyRgnAssign(&set);
  // Word 4 holds only the shot box, master and macro regions.
  if (!(set.word[0] | set.word[1] | set.word[2] | set.word[3] | set.word[5])) return;
  constexpr int kMasterRegion = 54;
  MacroRegionSet common{};
  if (g_links.NU_RgnSelector_getRgnGrp) g_links.NU_RgnSelector_getRgnGrp(&common);
  // Keeps the master region selected if it was before, since the set is about to become the common
  // selection. It is added after the empty check, so it cannot make an otherwise empty event run.
  if (SS_RgnGrp_includes(&common, kMasterRegion)) SS_RgnGrp_addRgn(&set, kMasterRegion);
  // The selection is handed over before the run message goes out with the same set.
  if (g_links.NU_RgnSelector_setRgnGrp) g_links.NU_RgnSelector_setRgnGrp(&set);
  MacroEventEntrySendMess(&set, ev.id, 0, nullptr);
}

void play(const Event& ev) {
  // Indexed by device number minus 1, matching the bits of device_bits. If a device appears twice,
  // the last cell's mode counts.
  uint8_t modes[32] = {};
  for (int i = 1; i <= ev.cells; ++i) {
    const int dev = ev.d(i)[1];
    if (dev >= 1 && dev <= 32) modes[dev - 1] = ev.d(i)[2];
  }
  if (g_links.MacroEventExec_VtrPlay) g_links.MacroEventExec_VtrPlay(device_bits(ev), modes, kOriginBlock);
}

void cue(const Event& ev) {
  const MacroCmdLinks& l = g_links;
  // Devices split into two masks: those cued without a timecode and those whose timecode was sent.
  // A device whose timecode cannot be converted enters neither from that cell.
  uint32_t without = 0, with = 0;
  for (int i = 1; i <= ev.cells; ++i) {
    const uint8_t* d = ev.d(i);
    const int n = d[1] - 1;
    if (n < 0 || n > 31) continue;
    if (MacroParam_CueTcIsCurrent(d + 2)) {
      without |= 1u << n;
      continue;
    }
    // Packs the four timecode bytes with d[2] in the top byte, the form the conversion to fields
    // takes.
    const uint32_t hmsf = uint32_t(d[2]) << 24 | uint32_t(d[3]) << 16 | uint32_t(d[4]) << 8 | d[5];
    int32_t fields = 0;
    if (TcCnvHMSFField(&fields, hmsf, uint8_t(sysGetSystemTCRef())) < 0) continue;
    // Devices 1 to 12 take the timecode in fields. Devices 13 to 32 are clip devices, numbered
    // from 0 in their own mask: device 15 has n = 14 and clip bit 2.
    if (n <= 11) {
      if (l.TLMC_SendCueupTC) l.TLMC_SendCueupTC(1u << n, 0, 0, fields);
    } else {
      const uint32_t clip = 1u << (n - 12);
      const uint32_t map = ZvkGetFMClipPairModeMap(clip);
      const uint32_t status = l.ZvkSetAddPairModeStatus ? l.ZvkSetAddPairModeStatus(clip) : clip;
      const int32_t hour = TcGetInfField(TC_INF_MIN, sysGetSystemTCRef()) * 60;
      // One hour's worth of fields is taken off, once, when the timecode reaches that far; an
      // earlier timecode is used as it is.
      if (hour > 0 && fields >= hour) fields -= hour;
      // Two fields make a frame. The result is capped at 65535 so that it fits 16 bits.
      int frames = fields / 2;
      if (frames > 65535) frames = 65535;
      if (l.TLMC_SendSetFmClipCueupTC) l.TLMC_SendSetFmClipCueupTC(status, map, frames);
    }
    with |= 1u << n;
  }
  // Called once after the loop, when the timecodes have already been sent to their devices.
  if (l.MacroEventExec_VtrCue) l.MacroEventExec_VtrCue(without, 0, with, kOriginBlock);
}

void wipe_snapshot(const Event& ev) {
  // Two event ids share this function and differ only in the kind number of the recall.
  const int kind = ev.id == MCR_EV_WipeSnapshot ? 36 : 37;
  for (int i = 1; i <= ev.cells && i <= 99; ++i) {
    const uint8_t* d = ev.d(i);
    const int me = MP2Cvt_MacEfftoStd(d[1]);
    if (me < 0 || me > 5) continue;
    wipeSs_SendRecall(target_zvk(), me, kind, MacroParam_Get16(d + 2));
  }
}

void register_recall(const Event& ev) {
  const MacroRegionSet none{};
  for (int i = 1; i <= ev.cells; ++i) {
    const int reg = MacroParam_Get16(ev.d(i) + 1);
    // An out-of-range register ends the event; recalls sent for earlier cells stand.
    if (reg < 1 || reg > 99) return;
    MacroEventEntrySendMess(&none, ev.id, reg, nullptr);
  }
}

void router_xpt(const Event& ev) {
  for (int i = 1; i <= ev.cells; ++i) {
    const uint8_t* d = ev.d(i);
    const int position = d[1] - 1, source = MacroParam_Get16(d + 2), level = MacroParam_Get16(d + 4);
    if (position < 0 || position > 127) continue;  // DestinationButton 1..128
    const int dest = RouterGetSetupDelegToDest(0, position);
    // Skipped when the position has no destination, when the destination is inhibited, or when bit
    // 15 of the source is set.
    if (dest < 0 || RouterGetSetupDelegToDest_Inhibit(0, position) || (source & 0x8000)) continue;
    // A source the position's source table lists only as inhibited is not
    // routed there; one it does not list at all is.
    if (RouterGetSetupSrcToXpt_Inhibit(0, position, source) == 1) continue;
    RouterSetRtXpt(level, dest, source);
  }
}

// 128 is the answer for a button with nothing to run, so a missing hook is treated the same way
// and the push is skipped.
int info_or_128(int (*f)(int, int), int a, int b) { return f ? f(a, b) : 128; }

void utility_button(const Event& ev) {
  const MacroCmdLinks& l = g_links;
  for (int i = 1; i <= ev.cells; ++i) {
    const uint8_t* d = ev.d(i);
    const int button = MacroParam_Get16(d + 2);
    if (button < 1 || button > 480) continue;
    const int b = button - 1;
    // Set before the button is looked up and pushed, so code called from there can read the cell's
    // value through Pnlmain_GetMacroCmdInfo.
    Pnlmain_SetMacroCmdInfo(d[4]);
    if (d[1] == 0) {
      if ((l.mac_top_menu_cmd_infomation ? l.mac_top_menu_cmd_infomation(b) : 128) != 128 &&
          l.SBU_SbUtil_User_prefsButtonPushed2)
        l.SBU_SbUtil_User_prefsButtonPushed2(b);
    } else if (d[1] == 1) {
      constexpr int kUtilBlock = 122;
      // The button is passed as a group of 24 and a place within it: button 30 has b = 29, which
      // gives group 1 and code 0x60105.
      if (info_or_128(l.mac_utility_menu_cmd_infomation, b, kUtilBlock) != 128 && l.SBU_SbUtil_memRclButtonPushed)
        l.SBU_SbUtil_memRclButtonPushed(kUtilBlock, b / 24, 0x60100u + uint32_t(b % 24));
    }
  }
  // Back to the idle value, so that a later push by hand is not taken for a macro replay.
  Pnlmain_SetMacroCmdInfo(255);
}

void keybus_utility(const Event& ev) {
  const MacroCmdLinks& l = g_links;
  for (int i = 1; i <= ev.cells; ++i) {
    const uint8_t* d = ev.d(i);
    if (d[2] > 9 || d[3] < 1 || d[3] > 36) continue;
    // Ten banks of 36 buttons, giving 0..359: bank 2, button 5 is 2 * 36 + 4 = 76.
    const int b = d[2] * 36 + d[3] - 1;
    Pnlmain_SetMacroCmdInfo(d[4]);
    // Ends the remaining cells, but by break and not return, so the info value is still set back
    // to 255 below.
    if (info_or_128(l.mac_utility_KeyBus_cmd_infomation, MP2Cvt_MacEfftoStd(d[1]), b) == 128) break;
    if (l.SBU_SbUtil_memRcl_KeyBus_ButtonPushed) l.SBU_SbUtil_memRcl_KeyBus_ButtonPushed(b);
  }
  Pnlmain_SetMacroCmdInfo(255);
}

// Callers subtract 13 after this check, giving clip numbers 0..19.
bool clip_device(int device) { return device >= 13 && device <= 32; }

void fm_loop(const Event& ev) {
  // clips marks the devices named and loops those to be switched on, so a bit in clips alone means
  // loop off. If a device is named twice, one cell with loop on is enough.
  uint32_t clips = 0, loops = 0;
  for (int i = 1; i <= ev.cells; ++i) {
    const uint8_t* d = ev.d(i);
    if (!clip_device(d[1])) continue;
    const uint32_t bit = 1u << (d[1] - 13);
    clips |= bit;
    if (d[2]) loops |= bit;
  }
  if (g_links.MacroEventExec_VtrFMLOOP) g_links.MacroEventExec_VtrFMLOOP(clips, loops, kOriginBlock);
}

void gpi_test_fire(const Event& ev) {
  if (!g_links.notifyGpiTestFire) return;
  for (int i = 1; i <= ev.cells; ++i) {
    const int box = ev.d(i)[1], port = ev.d(i)[2];
    // The box number is turned round for the call: box 0 (8 ports) is passed as 1, box 1 (50
    // ports) as 0.
    if (box == 0 && port >= 1 && port <= 8) g_links.notifyGpiTestFire(1, port);
    if (box == 1 && port >= 1 && port <= 50) g_links.notifyGpiTestFire(0, port);
  }
}

void aux_mix(const Event& ev) {
  for (int i = 1; i <= ev.cells; ++i) Cmd({128, 158, 13, ev.d(i)[1], ev.d(i)[2]}).to_target();
}

void audio(const Event& ev) {
  for (int i = 1; i <= ev.cells; ++i) {
    const uint8_t* d = ev.d(i);
    if (!clip_device(d[1])) continue;
    const int clip = d[1] - 13;
    Cmd({64, 131, 3, clip, ZvkGetFMClipPairMode(clip) ? 1 : 0, d[2]}).to_target();
  }
}

const MacroCmdPadRow* pad_row(const MacroCmdPadRow* table, int rows, int code) {
  // The row with code 255 ends the table, so 255 itself cannot be looked up and gives null.
  for (int i = 0; i < rows && table[i].code != 255; ++i)
    if (table[i].code == code) return &table[i];
  return nullptr;
}

void xpt_pad_page(const Event& ev) {
  // Reads cell 1 without a count check: MacroCmdGen has already turned away an event with no data
  // cells, as needs_data lists this kind.
  const uint8_t* d = ev.d(1);
  const MacroCmdPadRow* r = pad_row(MacroCmd_XptPadData, 15, d[1]);
  if (r && d[2] >= 1 && d[2] <= 15) MacroCmdGen_XptPadPage(r->pad, d[2]);
}

void xpt_row_assign(const Event& ev) {
  const uint8_t* d = ev.d(1);
  const MacroCmdPadRow* r = pad_row(MacroCmd_MeXptPadData, 13, d[1]);
  if (r && d[2] <= 3) MacroCmdGen_XptRowAsgn(r->pad, d[2], d[3]);
}

// ClipRecall: the first data cell and its name cells.
void clip_recall(const Event& ev) {
  const uint8_t* d = ev.d(1);
  if (!clip_device(d[1])) return;
  const int clip = d[1] - 13;
  const int pair = d[2] == 1 ? 1 : 0;
  // A pair is addressed by its even member: clips 4 and 5 both give 36 here. This goes out before
  // the recall command below.
  const uint8_t store[5] = {4, 20, 128, uint8_t(32 + (clip & ~1)), uint8_t(pair)};
  Xpt_Send().send(target_zvk(), kPidClip, store, 5);
  // "/" + path (at most 7 name cells, cut at the stored length) + ".SFH" + NUL, in 128 bytes.
  char path[128] = {};
  int n = 0;
  // Byte 0 of the first cell holds the stored name length. It is cut to what the copied name cells
  // can hold, so the loop cannot read leftovers of an earlier event. With no name cells it becomes
  // 0 and the path is a bare "/" plus the extension.
  int len = d[0];
  const int name_cells = ev.cells - 1 < 7 ? ev.cells - 1 : 7;
  if (len > name_cells * kMacroCellData) len = name_cells * kMacroCellData;
  const char* name = reinterpret_cast<const char*>(ev.d(2));
  if (len < 1 || name[0] != '/') path[n++] = '/';
  // Stops at 123 characters, leaving room for the 4 of the extension and the closing zero.
  for (int i = 0; i < len && n < 128 - 5; ++i) {
    // The name is not contiguous in the buffer: the start of each cell lies between the pieces, so
    // the cell is looked up again for each character.
    const char c = reinterpret_cast<const char*>(ev.d(2 + i / kMacroCellData))[i % kMacroCellData];
    if (c == 0) break;
    path[n++] = c;
  }
  MacroClipFileNameAddExt(path);  // path[n] is still the zero of the cleared field
  // In pair mode the even clip of the pair is recalled. The path field is then sent at its full
  // 128 bytes, zero-filled, whatever the length of the name.
  Cmd cmd({64, 129, 0, pair ? (clip & ~1) : clip, pair, 0, 1, 0, 0});
  cmd.add(reinterpret_cast<const uint8_t*>(path), 128);
  cmd.to_target();
}

void me_xpt(const Event&) { MacroCmdGenMeXpt(g_event, 0); }
// The count passed on includes the head cell, hence cells + 1; the handlers further down do the
// same.
void aux_xpt(const Event& ev) { MacroCmdGenAuxXpt(g_event, size_t(ev.cells + 1), 0); }
void start_tc(const Event& ev) {
  if (g_links.MacroEventExec_StartTc) g_links.MacroEventExec_StartTc(device_bits(ev), kOriginBlock);
}
// Shared by the transport kinds that need only the device mask; which action runs is decided by
// the hook passed in.
void transport(void (*f)(uint32_t, int), const Event& ev) {
  if (f) f(device_bits(ev), kOriginBlock);
}
void stop(const Event& ev) { transport(g_links.MacroEventExec_VtrStop, ev); }
void rewind(const Event& ev) { transport(g_links.MacroEventExec_VtrRewind, ev); }
void ff(const Event& ev) { transport(g_links.MacroEventExec_VtrFF, ev); }
void record(const Event& ev) { transport(g_links.MacroEventExec_VtrRec, ev); }
void key_snapshot(const Event& ev) {
  if (g_links.MacroCmdGenKeySnapshot) g_links.MacroCmdGenKeySnapshot(g_event, ev.cells + 1);
}
void disk_file_load(const Event& ev) {
  if (g_links.MacroCmdGen_Timeline_DiskFileLoad) g_links.MacroCmdGen_Timeline_DiskFileLoad(g_event, ev.cells + 1);
}
void disk_folder_set(const Event& ev) {
  if (g_links.MacroCmdGen_Timeline_DiskFolderSet) g_links.MacroCmdGen_Timeline_DiskFolderSet(g_event, ev.cells + 1);
}
void menu_macro_run(const Event& ev) {
  const int reg = ev.d(1)[1];
  if (reg >= 1 && reg <= 99) pnlMacroCmd_encMenuMacroRun(reg);
}
// Holds the place of ids that generate no command, so that the rows after them keep their
// position.
void nothing(const Event&) {}

// The action of each event id (row id - 1).
using Action = void (*)(const Event&);
// The order is the id order, so a new kind must go in at its own place. A list shorter than
// kMacroEventKinds would still compile and leave null entries to be called. Where ids share a
// function, it tells them apart by ev.id or passes the id on.
constexpr Action kActions[kMacroEventKinds] = {
    me_xpt, aux_xpt, me_auto_transition, me_cut, key_auto_transition, key_cut, nothing, start_tc, snapshot,
    timeline_recall, timeline_run, timeline_run, timeline_run, play, cue, stop, key_snapshot, wipe_snapshot,
    wipe_snapshot, register_recall, register_recall, register_recall, pattern_limit_kind, transition_type,
    key_transition_type, next_transition, fade_to_black, router_xpt, utility_button, timeline_run, timeline_run,
    timeline_run, timeline_run, disk_file_load, nothing, nothing, rewind, ff, menu_macro_run, fm_loop,
    keybus_utility, record, clip_recall, gpi_test_fire, aux_mix, xpt_pad_page, audio, xpt_row_assign,
    disk_folder_set,
};

// Kinds that read their first data cell only and need one.
bool needs_data(int id) {
  // For these, cell 1 of the scratch buffer would otherwise still hold data of an earlier event.
  return id == MCR_EV_XptPadPage || id == MCR_EV_XptRowAssign || id == MCR_EV_ClipRecall ||
         id == MCR_EV_MenuMacroRun;
}

}  // namespace

void MacroCmdGen(const uint8_t* buf, int buf_cells, int head) {
  if (!buf || head < 0 || head >= buf_cells) return;
  int id = 0, first = 0;
  // The range check on id is what makes the index into kActions valid.
  if (!MacroCell_HeadFields(buf + size_t(head) * kMacroCellBytes, &id, &first) || id < 1 || id > kMacroEventKinds)
    return;
  // Taken before the copy and held until the action returns, because the actions read g_event
  // throughout.
  std::lock_guard<PiRecursiveMutex> lock(g_gen);
  Event ev;
  ev.id = id;
  // Read from the caller's buffer, where the head still has its kind byte. It decides whether
  // linked keys follow a key transition.
  ev.recorded = buf[size_t(head) * kMacroCellBytes] == kMacroCellRecordedHead;
  ev.cells = MacroCopyEventFromDtbToWork(buf, buf_cells, head, g_event);
  if (ev.cells == 0 && needs_data(id)) return;
  kActions[id - 1](ev);
}

bool mac_MeAutoTrans_Get_XptPairNo(int code, int* a, int* b) {
  MeCode m;
  if (!me_code(code, &m)) return false;
  // When both halves are addressed this reads the sub half, unlike MeCode::sub(). Main uses buses
  // 0 and 1, sub buses 2 and 6.
  const int sub = m.half >= 2 ? 1 : 0;
  auto pair = [&](int bus) {
    const uint8_t* e = tlyImg_MeBusEntry(m.me, bus);
    // The source number sits two bits up across two bytes: B0 04 (hex) gives 44 + 256 = 300. An
    // absent entry reads as source 0.
    return e ? ((e[0] >> 2) | e[1] << 6) & kMacroXptMask : 0;
  };
  *a = pair(sub ? 2 : 0);
  *b = pair(sub ? 6 : 1);
  return true;
}

void mac_MeAutoTrans_Set_XptPairNo(int code, int a, int b) {
  // These codes are turned away before conversion and nothing is sent.
  if ((code >= 12 && code <= 111) || code > 117) return;
  MeCode m;
  if (!me_code(code, &m)) return;
  auto send = [&](int bus, int x) {
    // The reverse of the packing read in mac_MeAutoTrans_Get_XptPairNo: source 300 goes out as B0
    // 04 (hex).
    Cmd({m.me, 128, 0, 1, bus, (x << 2) & 0xFF, (x >> 6) & 0xFF}).to_me(m.me);
  };
  // Both halves addressed: the same pair is put on the main and the sub buses.
  if (m.half == 3) {
    send(0, a);
    send(2, a);
    send(1, b);
    send(6, b);
  } else if (m.half == 2) {
    send(2, a);
    send(6, b);
  } else {
    send(0, a);
    send(1, b);
  }
}

void ClipTransTypeSend(int effect, int half, int type) {
  // Odd types 49 to 67 give 1 to 19, so type 53 sends 5; any other type sends 0.
  const int first = type >= 49 && type <= 67 && (type & 1) ? type - 48 : 0;
  Cmd({effect, 154, 0, half, first}).to_me(effect);
}

const MacroCmdPadRow MacroCmd_XptPadData[15] = {
    {0, 1, {}, 102, {}},  {1, 2, {}, 105, {}},  {2, 3, {}, 108, {}},  {3, 4, {}, 111, {}},
    {4, 5, {}, 114, {}},  {5, 0, {}, 99, {}},   {6, 7, {}, 102, {}},  {7, 8, {}, 105, {}},
    {8, 9, {}, 108, {}},  {9, 10, {}, 111, {}}, {10, 11, {}, 114, {}}, {11, 6, {}, 99, {}},
    {12, 12, {}, 142, {}}, {13, 13, {}, 143, {}}, {255, 0, {}, 0, {}},
};
// The rows are not in code order, so a row must be found by its code and not by using the code as
// an index.
const MacroCmdPadRow MacroCmd_MeXptPadData[13] = {
    {1, 1, {}, 102, {}}, {2, 2, {}, 105, {}}, {3, 3, {}, 108, {}},  {8, 4, {}, 111, {}},  {10, 5, {}, 114, {}},
    {0, 0, {}, 99, {}},  {5, 7, {}, 102, {}}, {6, 8, {}, 105, {}},  {7, 9, {}, 108, {}},  {9, 10, {}, 111, {}},
    {11, 11, {}, 114, {}}, {4, 6, {}, 99, {}}, {255, 0, {}, 0, {}},
};
// Takes a row index, not a code. Index 14 is accepted and gives the closing row with code 255.
const MacroCmdPadRow* MacroCmd_GetXptPadTbl(int i) { return i >= 0 && i <= 14 ? &MacroCmd_XptPadData[i] : nullptr; }
const MacroCmdPadRow* MacroCmd_GetMeXptPadTbl(int i) {
  return i >= 0 && i <= 12 ? &MacroCmd_MeXptPadData[i] : nullptr;
}

// Keeps the low 16 bits, so a negative value would read back as a positive one.
void Pnlmain_SetMacroCmdInfo(int value) { g_cmd_info.store(value & 0xFFFF); }
int Pnlmain_GetMacroCmdInfo() { return g_cmd_info.load(); }

MacroCmdLinks& MacroCmd_Links() { return g_links; }

// Clears the hooks as well as the info value, so a test has to install its links again afterwards.
void MacroCmd_ResetForTest() {
  g_links = MacroCmdLinks{};
  g_cmd_info = 255;
}
