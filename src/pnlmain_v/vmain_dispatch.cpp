/*
 * Turns one raw queue message into a logical event and hands it to at most one branch of handlers.
 * Vmain_DecodeMessage checks size and category, converts the record and applies the ME filter to
 * the event's own block; dispatch then chooses by the mapped block of the conversion record and
 * the device tag. Handlers of other subsystems are reached through PnlmainV_Links(), and an empty
 * slot there is skipped. Scaling edits the event in place, so the handler sees the scaled
 * movement.
 */
#include "pnlmain_v/vmain_dispatch.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "common/flog.h"
#include "common/msgq.h"
#include "pnlmain/pnlmain.h"
#include "slots/pnlmain_slots.h"
#include "pnlmain_v/vmain_dsk.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlmain_v/vmain_trans.h"
#include "setup/setup_keybus.h"
#include "setup/setup_system.h"

namespace {

// is_vol compares whole tags as a range, so volumes 257 to 259 must have tags between these two.
constexpr uint32_t kTagVolFirst = lgDev_getTag(LG_DEV_VOLUME, 256);
constexpr uint32_t kTagVolLast = lgDev_getTag(LG_DEV_VOLUME, 260);
constexpr uint32_t kTagFader = lgDev_getTag(LG_DEV_FADER, 0);
constexpr uint32_t kTagJoystick = lgDev_getTag(LG_DEV_JOYSTICK, 0);
constexpr uint32_t kTagTrackball = lgDev_getTag(LG_DEV_TRACKBALL, 0);
constexpr int kShortLogMax = 10;

std::atomic<int> g_short_count{0};

// Matches in steps of three: 100, 103 and so on to 115, but not 101.
bool is_trans(int b) { return b >= 100 && b <= 115 && (b - 100) % 3 == 0; }
bool is_ext_trans(int b) { return b >= 125 && b <= 140 && (b - 125) % 3 == 0; }
bool is_s_trans(int b) { return b >= 144 && b <= 149; }
bool is_ext_s_trans(int b) { return b >= 150 && b <= 155; }
bool is_vol(uint32_t tag) { return tag >= kTagVolFirst && tag <= kTagVolLast; }

int16_t get16(const uint8_t* p) {
  int16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
void put16(uint8_t* p, int16_t v) { memcpy(p, &v, sizeof v); }

// A scaled movement as a 16-bit count: truncated toward zero, saturated.
int16_t sat16(double v) {
  // The limits are tested before the cast, since converting an out-of-range double to int16_t is
  // undefined: 45000.0 gives 32767, and -4.5 gives -4.
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<int16_t>(std::trunc(v));
}

// With the delegation slot empty the ME is -1, which still goes through PnlL_inh2dis; a nonzero
// answer drops the event.
void keyer_knob(int block, LG_EV_MESSAGE* ev) {
  PnlmainVLinks& k = PnlmainV_Links();
  const int module = Lgblock_ConvKeyControlToModuleNo(block);
  if (pnlStup_KeyControlModuleInhibit_GetStatus(module) == 1) return;
  const int me = k.Pnlmain_GetKeyerControlMe ? k.Pnlmain_GetKeyerControlMe(module) : -1;
  if (PnlL_inh2dis(me) != 0) return;
  if (k.v_main_PNU_X_keyerVol) k.v_main_PNU_X_keyerVol(ev);
}

void trackball(LG_EV_MESSAGE* ev, uint32_t tag) {
  if (tag == kTagTrackball)
    Vmain_ScaleTrackball(ev);
  else
    Vmain_ScaleJoystick(ev);
  if (auto f = PnlmainV_Links().v_main_tb_decod) f(ev);
}

// The handler of (mapped block, device tag); other combinations are ignored.
void dispatch(LG_EV_MESSAGE* ev, const LgDevEntry_t* entry, const LgBlockConvData* conv) {
  const int mapped = static_cast<int>(conv->block);
  const uint32_t tag = lgDev_getTag(ev);
  PnlmainVLinks& k = PnlmainV_Links();
  if (mapped == LGBLK_MENU && is_vol(tag)) {
    if (k.v_main_vol) k.v_main_vol(ev);
  } else if ((is_trans(mapped) || is_s_trans(mapped)) && tag == kTagFader && conv->assignedMe != LG_ME_NONE) {
    // The position send comes first; the keyframe link then gets the same event with the mapped
    // block, which may differ from ev->block.
    zvkcom_pnl_sfader_send(ev, entry, conv);
    if (k.kf_fader_send) k.kf_fader_send(mapped, ev);
  } else if (mapped >= LGBLK_KEYER1 && mapped <= LGBLK_KEYER1 + 3 && is_vol(tag)) {
    keyer_knob(mapped, ev);
  } else if (mapped == LGBLK_TB && (tag == kTagTrackball || tag == kTagJoystick)) {
    trackball(ev, tag);
  } else if (mapped >= LGBLK_KEY_FADER1 && mapped <= LGBLK_KEY_FADER1 + 3 && tag == kTagFader) {
    dsk_pnl_fader_send(mapped, ev, entry);
  }
}

}  // namespace

// The order of the tests matters: an unassigned block passes even when protected is 1. With dual
// ME on, block 128 is refused whatever the shift flag, while block 103 is refused only when the
// flag is 1.
bool Vmain_MeFilterPass(int block, uint8_t assigned_me, int protected_me, uint8_t dual_me, int shift_flag) {
  if (assigned_me == LG_ME_NONE) return true;
  if (protected_me == 1) return false;
  if (dual_me == 0) return true;
  if (is_ext_trans(block) || is_ext_s_trans(block)) return false;
  if (shift_flag == 1 && (is_trans(block) || is_s_trans(block))) return false;
  return true;
}

void Vmain_ScaleTrackball(LG_EV_MESSAGE* ev) {
  put16(ev->value, sat16(get16(ev->value) * 1.5));
  put16(ev->value + 2, sat16(get16(ev->value + 2) * 1.5));
  put16(ev->value + 4, sat16(get16(ev->value + 4) * 2.0));
}

// X and Y movements under 50 counts become 0, and -120 becomes -2. Only Z can saturate here: 20000
// doubled is held at 32767.
void Vmain_ScaleJoystick(LG_EV_MESSAGE* ev) {
  put16(ev->value, sat16(get16(ev->value) * 0.02f));
  put16(ev->value + 2, sat16(get16(ev->value + 2) * 0.02f));
  put16(ev->value + 4, sat16(get16(ev->value + 4) * 2.0f));
}

void Vmain_DecodeMessage(const uint8_t* body, int size) {
  if (!body || size <= 0) return;
  if (size < kVmainMsgMin) {
    // Shorter than category, sub-category and record: the record would be
    // read from bytes the message does not hold.
    if (g_short_count.fetch_add(1) < kShortLogMax)
      flog2("pnlv", WARN_PFX "analogue message of %d bytes dropped\n", size);
    return;
  }
  // Copied with memcpy because the body need not be aligned for int32_t.
  int32_t category, sub;
  memcpy(&category, body, 4);
  memcpy(&sub, body + 4, 4);
  if (category != STDMSG_CAT_PHS_DEV || sub != STDMSG_PHS_EV) return;
  LgPhsRecord_t rec;
  memcpy(&rec, body + 8, sizeof rec);
  LG_EV_MESSAGE ev;
  if (!lgDev_convEvent(&rec, &ev)) return;
  // Counted and logged ahead of the block and ME checks, so a converted event dropped below still
  // shows in both.
  Pnlmain_CountUpPhsDevMsgCounter();
  if (auto f = PnlmainV_Links().lglogInputData) f(&ev);
  const int block = ev.block;
  if (block >= LG_BLOCK_MAX) return;
  const LgBlockConvData* conv = Lgblock_GetLgblockConvData(block);
  if (!conv) return;
  if (conv->assignedMe != LG_ME_NONE) {
    const int prot = PnlL_inh2dis(conv->assignedMe);
    const int shift = conv->dualMe != 0 ? Lgblock_GetDualMeShiftFlag(conv->line) : 0;
    if (!Vmain_MeFilterPass(block, conv->assignedMe, prot, conv->dualMe, shift)) return;
  }
  LgDevEntry_t entry;
  // Takes the leading bytes of the event as its device entry, so LG_EV_MESSAGE must begin with the
  // layout of LgDevEntry_t.
  memcpy(&entry, &ev, sizeof entry);
  dispatch(&ev, &entry, conv);
}

void Vmain_DispatchResetForTest() { g_short_count.store(0); }
