/*
 * Carries a key fader record from lever position to switcher write. dsk_pnl_fader_send finds the
 * module's operating slot, applies the dead zone, converts by the slot's stored direction, then
 * writes the position and requests a read. A record at either end of travel also stores and sends
 * a new direction and starts a countdown, which dsk_limit_auto_fader_send runs down to one more
 * read request. State is kept per module in relaxed atomics, so each element is consistent alone
 * but not as a group.
 */
#include "pnlmain_v/vmain_dsk.h"

#include <atomic>
#include <cstring>

#include "slots/pnlmain_slots.h"
#include "pnlmain_v/vmain_atomic.h"
#include "pnlmain_v/vmain_dispatch.h"
#include "pnlmain_v/vmain_over.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlmain_v/vmain_thread.h"
#include "pnlmain_v/vmain_trans.h"
#include "setup/setup_item_access.h"

namespace {

constexpr int kModules = 4, kSlots = 4;
constexpr uint16_t kEnd = 65535;
constexpr uint16_t kItemTimingMode = 0x90A3, kItemTimingLimit = 0x90A4;
// In hundredths of a per cent, so 30 per cent of travel at each end.
constexpr int kLimitMax = 3000;

using vmain::A8;
using vmain::A16;
using vmain::ld;
using vmain::st;

// Direction per slot: 0 at start, 1 once the lever has been at the bottom end, 2 once at the top.
A8 tr_dsk_dir_pl[kModules][kSlots];
A16 tr_dsk_now_tally[kModules], fader_dt_old[kModules];
// The hard flag stays 1 until a lever record of the module gets past the inhibit check. The limit
// flag is the countdown, 0 when idle.
A8 hard_non_sync_sw_dsk[kModules], init_non_sync_sw_dsk[kModules], tr_dsk_limit_flg[kModules];
// Slot table per module: ME numbers 0..3, key codes 4..7.
A8 dsk_fader_setup_dt[kModules][2 * kSlots];

void reset_state() {
  for (int m = 0; m < kModules; ++m) {
    for (A8& d : tr_dsk_dir_pl[m]) st(d, 0);
    // 0x8000 is mid travel, so the first record is not taken as following one at an end.
    st(tr_dsk_now_tally[m], 0), st(fader_dt_old[m], 0x8000);
    st(hard_non_sync_sw_dsk[m], 1), st(init_non_sync_sw_dsk[m], 1), st(tr_dsk_limit_flg[m], 0);
    // ME 255 fails the range check in pick_slot, so a slot stays unusable until setup gives it an
    // ME.
    for (int s = 0; s < kSlots; ++s) st(dsk_fader_setup_dt[m][s], 255), st(dsk_fader_setup_dt[m][kSlots + s], 32);
  }
}
// Runs reset_state during static initialisation; zeroed atomics would otherwise read as ME 0 and
// as a lever resting at the bottom end.
[[maybe_unused]] const bool g_started = (reset_state(), true);



// Slot selection of a module.
enum class Pick { kSlot, kNone, kBadSetup };
struct Slot {
  int slot, me, key;
};
// Operating value 0 to 3 names the slot directly, 255 means none, and 254 follows the delegation
// word. Both callers go on only with kSlot, and *out is written only then.
Pick pick_slot(int module, Slot* out) {
  const int op = Get_dsk_fader_setup_op_used(module);
  int slot;
  if (op == 255) return Pick::kNone;
  if (op == 254) {
    auto f = PnlmainV_Links().Pnlmain_GetDskFaderDelegation;
    const int word = f ? f(module) : 0;
    slot = 0;
    // The lowest slot with both of its bits set wins: word 0x30 gives slot 2. With no such pair,
    // slot 0 stays selected.
    for (int s = 0; s < kSlots; ++s)
      if (((word >> (2 * s)) & 3) == 3) {
        slot = s;
        break;
      }
  } else if (op >= 0 && op < kSlots) {
    slot = op;
  } else {
    return Pick::kBadSetup;
  }
  const int me = ld(dsk_fader_setup_dt[module][slot]), key = ld(dsk_fader_setup_dt[module][kSlots + slot]);
  if (me > 5 || key < 32 || key > 39) return Pick::kNone;
  *out = Slot{slot, me, key};
  return Pick::kSlot;
}

// The module's Fader Trans Timing Mode and Limit (0 without a setup image).
void timing(int module, int* mode, int* limit) {
  // The mode item holds one byte per module, the limit item two bytes, low byte first: F4 01 is
  // 500, or 5 per cent.
  const uint8_t* m = Vmain_EngItem(kItemTimingMode);
  const uint8_t* l = Vmain_EngItem(kItemTimingLimit);
  *mode = m ? m[module] : 0;
  *limit = l ? (l[2 * module] | l[2 * module + 1] << 8) : 0;
}

}  // namespace

uint16_t Vmain_DskDeadZone(uint16_t v, int mode, int limit) {
  if (mode == 0) return v;
  // A limit outside the item's range (an image not written through its
  // decoder) would divide by zero or turn the stretch negative.
  const int L = limit < 0 ? 0 : limit > kLimitMax ? kLimitMax : limit;
  // With limit 500, g is 3276: positions below 3276 give 0 and those above 62260 give 65535.
  // Between them the rest is stretched by 100/90, so 32768 stays 32768. The clamp above keeps the
  // divisor at 40 or more.
  const int g = L * 65536 / 10000;
  if (v < g) return 0;
  if (v > 65536 - g) return kEnd;
  const float stretched = static_cast<float>(v - g) * (100.0f / static_cast<float>(100 - (2 * L) / 100));
  return stretched >= 65535.0f ? kEnd : static_cast<uint16_t>(stretched);
}

void dsk_pnl_fader_send(int block, const LG_EV_MESSAGE* ev, const LgDevEntry_t* entry) {
  const int module = block - LGBLK_KEY_FADER1;
  if (!ev || module < 0 || module >= kModules) return;
  if (pnlStup_DskFaderModuleInhibit_GetStatus(module) == 1) return;
  // Cleared before the slot and ME checks, so moving the lever counts even when nothing is sent.
  st(hard_non_sync_sw_dsk[module], 0);
  Slot s;
  if (pick_slot(module, &s) != Pick::kSlot) return;
  if (PnlL_inh2dis(s.me) == 1) return;
  uint16_t v;
  memcpy(&v, ev->value, 2);
  int mode, limit;
  timing(module, &mode, &limit);
  const uint16_t zoned = Vmain_DskDeadZone(v, mode, limit);
  // Uses the direction from before this record; the update at the ends of travel must stay below.
  const uint16_t value = trans_fader_dataset2dir(-1, ld(tr_dsk_dir_pl[module][s.slot]), 1, zoned);
  st(tr_dsk_now_tally[module], value);
  const uint16_t old = ld(fader_dt_old[module]);
  // Tests the previously sent value, so this runs on the record after one that was sent as 0 or
  // 65535.
  if (old == 0 || old == kEnd) PnlmainV_SetFaderDspKata(s.me, s.key, 1);
  st(fader_dt_old[module], value);
  vmain_fader_write(s.me, 1, s.key, value, entry);
  vmain_fader_read(s.me, 1, s.key);
  // Tests the lever position after the dead zone, not the sent value, which has already been
  // converted for direction.
  if (zoned == 0 || zoned == kEnd) {
    // All four slots take the new direction because they share one lever, but only the operating
    // slot's is sent. It must be stored first, as dsk_pnl_fader_dir_send reads it back.
    for (A8& d : tr_dsk_dir_pl[module]) st(d, zoned == 0 ? 1u : 2u);
    dsk_pnl_fader_dir_send(module, s.slot);
    st(tr_dsk_limit_flg[module], 3);
  }
}

// Checks the slot entry itself, since callers other than the lever path may pass a slot that was
// never set up.
void dsk_pnl_fader_dir_send(int module, int slot) {
  if (module < 0 || module >= kModules || slot < 0 || slot >= kSlots) return;
  const int me = ld(dsk_fader_setup_dt[module][slot]), key = ld(dsk_fader_setup_dt[module][kSlots + slot]);
  if (me > 5 || key < 32 || key > 39) return;
  // The ME, key code and direction come from the tables: ME 2, key code 33 and direction 1 fill
  // the fourth, eighth and ninth bytes.
  const uint8_t p[9] = {0x0A, 0x00, 0x06, static_cast<uint8_t>(me), 0x94, 0x00, 0x01, static_cast<uint8_t>(key),
                        static_cast<uint8_t>(ld(tr_dsk_dir_pl[module][slot]) & 3)};
  v_main_sendMess(G_Send_Simul_Mode_ck(), p, sizeof p);
}

void dsk_limit_auto_fader_send() {
  for (int module = 0; module < kModules; ++module) {
    // A module skipped here keeps its count and resumes when it is usable again.
    if (Get_dsk_fader_setup_op_used(module) == 255 || !Lgblock_IsDetectedBlock(LGBLK_KEY_FADER1 + module)) continue;
    Slot s;
    // A bad operating slot skips this module only: the others keep their countdown.
    if (pick_slot(module, &s) != Pick::kSlot) continue;
    // From 3, two calls count down to 1 and the third requests the read and stores 0. Another
    // record at an end restarts it at 3.
    const int n = ld(tr_dsk_limit_flg[module]);
    if (n == 1) {
      vmain_fader_read(s.me, 1, s.key);
      st(tr_dsk_limit_flg[module], 0);
    } else if (n != 0) {
      st(tr_dsk_limit_flg[module], static_cast<unsigned>(n - 1));
    }
  }
}

bool Pnlmain_Getdsk_fader_setup_dt(int module, uint8_t out[8]) {
  VMAIN_CHECK("dfd_no", module, kModules);
  if (!ok_ || !out) return false;
  // Entries are loaded one at a time, so a setter running meanwhile may show up in part of the
  // copy.
  for (int i = 0; i < 2 * kSlots; ++i) out[i] = ld(dsk_fader_setup_dt[module][i]);
  return true;
}
// Bad indexes are ignored without a log. The value is cut to a byte, so -1 is stored as 255, which
// pick_slot refuses.
void Pnlmain_Setdsk_fader_setup_dt_ea(int module, int slot, int me) {
  if (module >= 0 && module < kModules && slot >= 0 && slot < kSlots)
    st(dsk_fader_setup_dt[module][slot], static_cast<unsigned>(me));
}
void Pnlmain_Setdsk_fader_setup_dt_key(int module, int slot, int key_code) {
  if (module >= 0 && module < kModules && slot >= 0 && slot < kSlots)
    st(dsk_fader_setup_dt[module][kSlots + slot], static_cast<unsigned>(key_code));
}

void PnlmainV_SetInitNonSyncSwDsk(int module, int value) {
  VMAIN_CHECK("dfd_no", module, kModules);
  if (ok_) st(init_non_sync_sw_dsk[module], static_cast<unsigned>(value));
}
int PnlmainV_GetInitNonSyncSwDsk(int module) {
  VMAIN_CHECK("dfd_no", module, kModules);
  return ok_ ? ld(init_non_sync_sw_dsk[module]) : -1;
}
void PnlmainV_SetHardNonSyncSwDsk(int module, int value) {
  VMAIN_CHECK("dfd_no", module, kModules);
  if (ok_) st(hard_non_sync_sw_dsk[module], static_cast<unsigned>(value));
}
int PnlmainV_GetHardNonSyncSwDsk(int module) {
  VMAIN_CHECK("dfd_no", module, kModules);
  return ok_ ? ld(hard_non_sync_sw_dsk[module]) : -1;
}
int PnlmainV_GetTr_DskNowTally(int module) {
  VMAIN_CHECK("dfd_no", module, kModules);
  return ok_ ? ld(tr_dsk_now_tally[module]) : 255;
}
int PnlmainV_GetTr_DskDirPl(int module, int slot) {
  // VMAIN_CHECK declares fixed names and fits once per scope, so two indexes need separate
  // counters. A bad module ends the test before the slot is checked.
  static VmainOver over_m, over_s;
  if (!Vmain_IndexOk(over_m, __func__, "dfd_no", module, kModules) || !Vmain_IndexOk(over_s, __func__, "dfd_b_no", slot, kSlots))
    return -1;
  return ld(tr_dsk_dir_pl[module][slot]);
}
int PnlmainV_GetDskLimitFlg(int module) {
  return module >= 0 && module < kModules ? ld(tr_dsk_limit_flg[module]) : -1;
}

// Directions, last positions and countdowns are left as they are.
void Vmain_DskHardNonSyncInit() {
  for (int m = 0; m < kModules; ++m) st(hard_non_sync_sw_dsk[m], 1), st(init_non_sync_sw_dsk[m], 1);
}

void Vmain_DskResetForTest() { reset_state(); }
