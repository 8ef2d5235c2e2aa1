/*
 * Converts transition lever positions into switcher commands and keeps track of which way each
 * lever is travelling. A lever record is split into main and sub positions; a changed one is
 * translated by the current direction, sent and read back, and only then are the direction and the
 * old position updated. A per-field step delays a final read and turns the direction when an
 * automatic two-stroke transition starts. State is shared through atomic arrays indexed by effect,
 * ME or panel line, and the accessors at the end expose parts of it.
 */
#include "pnlmain_v/vmain_trans.h"

#include <atomic>
#include <cstring>

#include "cmd_ctrl/zvkxcmd_leaf.h"
#include "duv_cmd/zvkbuf.h"
#include "pnlmain_v/vmain_atomic.h"
#include "pnlmain_v/vmain_dsk.h"
#include "pnlmain_v/vmain_over.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlmain_v/vmain_thread.h"
#include "setup/setup_items.h"
#include "setup/setup_master.h"
#include "setup/setup_system.h"

namespace {

// Twelve effects are six ME main halves followed by their six sub halves, so the sub half of ME m
// is index m + 6.
constexpr int kEff = 12, kMes = 6, kFuncs = 64, kLines = 16;
// Lever travel runs from 0 to 65535. The other value fills the old positions at reset; it is
// neither end, so it does not count as a former end of travel.
constexpr uint16_t kNone = 0x8000, kEnd = 65535;
constexpr uint16_t kItemMainSplitFader = 0x900F;

using vmain::A8;
using vmain::A16;
using vmain::ld;
using vmain::st;

// By effect index 0..11 (ME 0..5 main, 6..11 sub halves).
A8 tr_direction_pl[kEff], TR_direction_sub_pl[kEff], TR_dir_hade_fader_flag[kEff];
// The first array holds the position after direction handling, the second the raw lever position;
// the old arrays hold the last position handled, for change detection.
A16 tr_now_tally[kEff], tr_now_h_fader_tally[kEff], fader_m_old[kEff], fader_s_old[kEff];
A8 non_sync_sw[kEff], hard_non_sync_sw[kEff], init_non_sync_sw[kEff], fader_attach_sync_status[kEff];
A8 fader_dsp_kata[kEff][kFuncs];
// Progress state of the previous field and of this one, compared to find the start and end of an
// automatic transition.
A8 pt_log_old[kEff], pt_log_new[kEff];
// By ME number 0..5.
A8 before_f_type_set[kMes], TR_limit_flg[kMes];
// By panel line.
A8 sp_fader_sw_on[kLines];

// Directions return to 0, meaning unknown until a lever reaches an end. The split switch becomes
// 255, which makes both halves follow one lever.
void reset_state() {
  for (int i = 0; i < kEff; ++i) {
    st(tr_direction_pl[i], 0), st(TR_direction_sub_pl[i], 0), st(TR_dir_hade_fader_flag[i], 0);
    st(tr_now_tally[i], 0), st(tr_now_h_fader_tally[i], 0);
    st(fader_m_old[i], kNone), st(fader_s_old[i], kNone);
    st(non_sync_sw[i], 1), st(hard_non_sync_sw[i], 1), st(init_non_sync_sw[i], 1);
    st(fader_attach_sync_status[i], 0), st(pt_log_old[i], 0), st(pt_log_new[i], 0);
    for (A8& k : fader_dsp_kata[i]) st(k, 0);
  }
  for (int m = 0; m < kMes; ++m) st(before_f_type_set[m], 0), st(TR_limit_flg[m], 0);
  for (A8& s : sp_fader_sw_on) st(s, 255);
}
// Runs the reset during static initialisation. It must stay below the arrays, because objects in
// one source file are initialised in order of definition.
[[maybe_unused]] const bool g_started = (reset_state(), true);

// ---- index checks of the accessors --------------------------------------------------------


// ---- switcher image (first unit) ----------------------------------------------------------
const ZVK_CMD_TBL* me_entry(uint8_t code) {
  // A code that is not in the table gives null, which elem_byte answers with 0.
  for (const ZVK_CMD_TBL& e : ZvkXcTbl_ME)
    if (e.code == code) return &e;
  return nullptr;
}
// Byte `at` of element `element` of item `t` (below `base` bytes of the ME).
int elem_byte(const ZVK_CMD_TBL* t, uint64_t base, int me, uint64_t element, int at) {
  // A bad ME, element or offset reads as 0, which callers cannot tell from a stored zero.
  if (!t || me < 0 || me >= kMes || t->count == 0 || element >= t->count) return 0;
  // The table gives the size of the whole item, so one element is size / count. For an item of 64
  // bytes with 2 elements, byte 6 of element 1 lies 32 + 6 = 38 bytes into the item.
  const uint64_t size = t->size / t->count;
  if (static_cast<uint64_t>(at) >= size) return 0;
  const uint8_t* img = ZvkXBuf_TallyUnit(1);
  return img[kZvkXMeBase + static_cast<uint64_t>(me) * kZvkXMeBytes + base + t->image_offset + element * size + at];
}
int me_byte(int me, uint8_t code, uint64_t element, int at) { return elem_byte(me_entry(code), 0, me, element, at); }

// Transition progress state of (ME, half): ME 95, byte 6.
int progress(int me, int half) { return me_byte(me, 0x95, static_cast<uint64_t>(half), 6); }
// Transition type code of the half: ME 91, element 0 or 128, byte 8.
int type_code(int me, int half) { return me_byte(me, 0x91, half ? 128u : 0u, 8); }
// Next-transition direction request: bit 7 of byte 6 of ME 90.
int next_trans_bit(int me, int half) { return (me_byte(me, 0x90, static_cast<uint64_t>(half), 6) >> 7) & 1; }
// Two-stroke direction flag: ME 9E 06, element 2 x half, byte 7.
int two_stroke(int me, int half) {
  // This item is nested, so its parent's offset is passed as the base and added to its own. A
  // missing parent or child reads as 0, that is, not two-stroke.
  const ZVK_CMD_TBL* node = me_entry(0x9E);
  if (!node || !node->sub) return 0;
  for (uint64_t i = 0; i < node->children; ++i)
    if (node->sub[i].code == 0x06) return elem_byte(&node->sub[i], node->image_offset, me, 2u * half, 7);
  return 0;
}
// System transition setup A1 92 02 (sub lever) / 06: element half + 2 x ME, byte 7.
int sys_flag(uint8_t code, int me, int half) {
  if (me < 0 || me >= kMes) return 0;
  // Main and sub halves alternate by ME, so the sub half of ME 2 is element 1 + 2 x 2 = 5.
  const uint8_t* e = zvkXCmd_SysTransElement(ZvkXBuf_TallyUnit(1), code, static_cast<uint64_t>(half + 2 * me));
  return e ? e[7] : 0;
}

bool is_lever_block(int b) {
  // The first two ranges have one lever block in every three, so 103 passes and 104 does not; in
  // the last range each number is a lever.
  return (b >= 100 && b <= 115 && (b - 100) % 3 == 0) || (b >= 125 && b <= 140 && (b - 125) % 3 == 0) ||
         (b >= 144 && b <= 155);
}

void put16(uint8_t* p, uint16_t v) { memcpy(p, &v, sizeof v); }

// Main and sub positions of a lever record by the split switch and the
// Main Split Fader setup item.
void split(int line, uint16_t a, uint16_t b, uint16_t* main, uint16_t* sub) {
  // With a = 100, b = 200 and the setup item at 0, switch 1 gives main 200 and sub 100, 255 gives
  // both 200, and any other value gives both 100. Setup 1 swaps the roles of a and b in the first
  // two cases. A missing item counts as 0.
  const int sw = Pnlmain_Getsp_fader_sw_on(line);
  const uint8_t* msf = Vmain_EngItem(kItemMainSplitFader);
  const int setup = msf ? msf[0] : 0;
  if (sw == 1) {
    *main = setup == 1 ? a : b;
    *sub = setup == 1 ? b : a;
  } else if (sw == 255) {
    *main = *sub = setup == 1 ? a : b;
  } else {
    *main = *sub = a;
  }
}

void set_before_dir(int me, int direction) {
  if (auto f = PnlmainV_Links().Pnlstatus_SetTr_BeforeDir) f(me, direction);
}
int kf_lever_linked(int block, int me) {
  // Without the slot the lever counts as not linked, so its position is written to the switcher.
  auto f = PnlmainV_Links().devAct_ME_TRANS_KF_FaderLever_Act;
  return f ? f(block, me) : 0;
}

// Main lever entry `e`: raw and derived position, display type at a
// former end of travel.  The derived value.
uint16_t main_entry(int e, int direction, int eff, uint16_t position) {
  // The raw position is kept as well, because the per-field step later judges from it whether the
  // lever rests at an end.
  st(tr_now_h_fader_tally[e], position);
  const uint16_t v = trans_fader_dataset2dir(eff, direction, 0, position);
  st(tr_now_tally[e], v);
  // Still the position before this record, since vmain_fader_dir_send stores the new one only
  // after the send. Display type 1 is therefore set when the lever leaves an end.
  const uint16_t old = ld(fader_m_old[e]);
  if (old == 0 || old == kEnd) st(fader_dsp_kata[e][0], 1);
  return v;
}

}  // namespace

// ---- shared ---------------------------------------------------------------------------------------

int G_Send_Simul_Mode_ck() { return pnlStup_getSimulMode() == 2 || pnlStup_getSwrDpdlMode() == 1 ? 128 : 1; }

int Pnlmain_Getsp_fader_sw_on(int line) {
  VMAIN_CHECK("line", line, kLines);
  // A bad line gives -1, which split treats like an unsplit lever that follows its first value.
  return ok_ ? ld(sp_fader_sw_on[line]) : -1;
}
void Pnlmain_Setsp_fader_sw_on(int line, int value) {
  VMAIN_CHECK("line", line, kLines);
  if (ok_) st(sp_fader_sw_on[line], static_cast<unsigned>(value));
}

// Null means the item is unknown, lies outside table 1 or the setup buffer does not exist yet, so
// callers need a fallback value.
const uint8_t* Vmain_EngItem(uint16_t code) {
  int table = -1;
  const int row = PnlStup_FindRow(code, &table);
  const PnlStupItem_t* tbl = Get_p_PnlStupEngTbl();
  if (row < 0 || table != 1 || !tbl || !SetupMasterEngBuf) return nullptr;
  return SetupMasterEngBuf + tbl[row].buf_offset;
}

uint16_t trans_fader_dataset2dir(int eff, int direction, int flag, uint16_t position) {
  // Direction 2 measures from the far end: a lever at 60000 has travelled 65535 - 60000 = 5535.
  if (direction == 2) return static_cast<uint16_t>(kEnd - position);
  if (direction == 1) return position;
  // With no known direction, a main lever (flag 0) is marked out of step, which later makes
  // vmain_fader_dircation send a direction. The far end is reported as 0, because it is a possible
  // start of travel.
  if (flag == 0 && eff >= 0 && eff < kEff) st(non_sync_sw[eff], 1);
  return position == kEnd ? 0 : position;
}

void vmain_fader_write(int me, int kind, int lever, uint16_t position, const LgDevEntry_t* entry) {
  uint8_t p[10] = {0x0A, 0, 0, static_cast<uint8_t>(me), 0xA8, 0x00, static_cast<uint8_t>(kind),
                   static_cast<uint8_t>(lever), 0, 0};
  // Seven bytes follow the count: ME, command, zero, kind, lever and the 16-bit position.
  put16(p + 1, 7);
  put16(p + 8, position);
  v_main_sendMess(G_Send_Simul_Mode_ck(), p, sizeof p);
  // Told after the send, with the block number or the no-block mark when there is no device entry.
  if (auto f = PnlmainV_Links().fader_written) f(me, kind, lever, position, entry ? entry->block : LG_BLOCK_NONE);
}

// Uses the write's command with its top bit clear, 0x28 for 0xA8, and carries no position.
void vmain_fader_read(int me, int kind, int lever) {
  const uint8_t p[8] = {0x0A, 0x00, 0x05, static_cast<uint8_t>(me), 0x28, 0x00, static_cast<uint8_t>(kind),
                        static_cast<uint8_t>(lever)};
  v_main_sendMess(G_Send_Simul_Mode_ck(), p, sizeof p);
}

// ---- the lever ---------------------------------------------------------------------------------------

void zvkcom_pnl_sfader_send(const LG_EV_MESSAGE* ev, const LgDevEntry_t* entry, const LgBlockConvData* conv) {
  if (!ev || !conv || !is_lever_block(static_cast<int>(conv->block))) return;
  const int eff = conv->effMe, me = conv->assignedMe;
  if (eff >= kEff || me >= kMes) return;
  uint16_t a, b, main, sub;
  memcpy(&a, ev->value, 2);
  memcpy(&b, ev->value + 2, 2);
  split(conv->line, a, b, &main, &sub);
  // Cleared as soon as a record for this effect arrives, even if the position did not change.
  st(hard_non_sync_sw[eff], 0);
  const bool both = conv->halfKind == 3;
  // A lever that drives both halves is compared with both old positions; one differing half is
  // enough to send, which brings the two back together.
  if (both ? (main != ld(fader_m_old[me]) || main != ld(fader_m_old[me + 6])) : main != ld(fader_m_old[eff])) {
    // The send must come first, because it needs the direction of the stroke just made. Arriving
    // at 65535 in direction 1 sends 65535; only then does the direction become 2, so the next
    // position, 65000, is sent as 535.
    vmain_fader_send(conv, 0, main, entry);
    vmain_fader_dir_send(conv, 0, main);
  }
  if (both ? (sub != ld(fader_s_old[me]) || sub != ld(fader_s_old[me + 6])) : sub != ld(fader_s_old[eff])) {
    vmain_fader_send(conv, 1, sub, entry);
    vmain_fader_dir_send(conv, 1, sub);
  }
}

void vmain_fader_send(const LgBlockConvData* conv, int lever, uint16_t position, const LgDevEntry_t* entry) {
  const int eff = conv->effMe, me = conv->assignedMe, kind = conv->halfKind;
  if (eff >= kEff || me >= kMes) return;
  uint16_t value;
  if (lever == 0) {
    const int dir = ld(tr_direction_pl[eff]);
    // Both halves get the same position and the direction of `eff`, so their stored values stay
    // equal.
    if (kind == 3) {
      value = main_entry(me, dir, eff, position);
      main_entry(me + 6, dir, eff, position);
    } else {
      value = main_entry(eff, dir, eff, position);
    }
    // Undoes a turn made while the lever was mid-travel. At 20000, a turn from direction 1 to 2
    // derives 45535, and this inverts it to 20000 again, so the value sent does not jump.
    if (ld(TR_dir_hade_fader_flag[eff]) == 1) value = static_cast<uint16_t>(kEnd - value);
  } else {
    st(tr_now_h_fader_tally[eff], position);
    value = trans_fader_dataset2dir(eff, ld(TR_direction_sub_pl[eff]), 1, position);
    if (sys_flag(0x02, me, conv->subFlag) != 1) return;  // the switcher has the sub lever disabled
  }
  const int block = entry ? entry->block : static_cast<int>(conv->block);
  // A linked keyframe lever suppresses only the write; the read below still goes out.
  if (kf_lever_linked(block, me) != 1) vmain_fader_write(me, kind, lever, value, entry);
  vmain_fader_read(me, kind, lever);
}

void vmain_fader_dir_send(const LgBlockConvData* conv, int lever, uint16_t position) {
  const int eff = conv->effMe, me = conv->assignedMe;
  if (eff >= kEff || me >= kMes) return;
  // Only the ends decide the direction: 0 starts direction 1 and 65535 starts direction 2. Between
  // them the last direction holds.
  if (position == 0 || position == kEnd) {
    st(lever == 0 ? tr_direction_pl[eff] : TR_direction_sub_pl[eff], position == 0 ? 1u : 2u);
    vmain_fader_dircation(conv->me, me, eff, conv->halfKind, conv->subFlag, lever);
  }
  // Stored for every position, not just at the ends, since zvkcom_pnl_sfader_send compares the
  // next record with it.
  A16* old = lever == 0 ? fader_m_old : fader_s_old;
  if (conv->halfKind == 3) {
    st(old[me], position);
    st(old[me + 6], position);
  } else {
    st(old[eff], position);
  }
}

void vmain_fader_dircation(int me_no, int me, int eff, int kind, int sub, int lever) {
  if (me_no < 0 || me_no >= kMes || me < 0 || me >= kMes || eff < 0 || eff >= kEff) return;
  // Starts the countdown of zvkcom_limit_auto_sp_fader_send: its calls take it to 2, then 1, and
  // the third sends the read.
  st(TR_limit_flg[me_no], 3);
  const int t = type_code(me, sub);
  const int flag06 = sys_flag(0x06, me, sub);
  const bool listed = t == 2 || t == 8 || t == 16 || t == 18 || t == 20;
  // Decides whether the switcher must be told the direction. Types 2, 8, 16 and 20 need it at
  // every end, type 18 only with flag 06 set, and unlisted types unless progress is 1; the
  // non-sync mark forces it for all. An unlisted type with progress 1 and no mark sends nothing.
  const bool out_of_step = ld(non_sync_sw[eff]) == 1 || t == 2 || t == 8 || t == 16 || t == 20 ||
                           (t == 18 && flag06 == 1) || (!listed && progress(me, sub) != 1);
  if (lever == 0) {
    if (out_of_step) zvkcom_pnl_sfader_dir_send(me, kind, 0);
    // A two-stroke type 18 that has just reached the full derived value is remembered for the ME.
    // The value was stored by vmain_fader_send, which runs before this.
    if (t == 18 && flag06 == 0 && two_stroke(me, sub) == 1 && ld(tr_now_tally[me]) == kEnd)
      st(before_f_type_set[me_no], 1);
  } else if (lever == 1) {
    // The sub lever reports only when the switcher has it enabled and the next-transition bit is
    // set. The main direction is recorded first, then the sub direction is sent.
    if (out_of_step && sys_flag(0x02, me, sub) == 1 && next_trans_bit(me, sub) == 1) {
      set_before_dir(me_no, ld(tr_direction_pl[eff]));
      zvkcom_pnl_sfader_dir_send(me, kind, 1);
    }
  }
}

void zvkcom_pnl_sfader_dir_send(int me, int kind, int lever) {
  // The switcher decoder passes an ME taken from a received packet.
  if (me < 0 || me >= kMes || (lever != 0 && lever != 1)) return;
  // Kind 2 takes its direction from the sub half; every other kind, including 3 for both halves,
  // uses the main half.
  const int e = kind == 2 ? me + 6 : me;
  const int dir = ld(lever == 0 ? tr_direction_pl[e] : TR_direction_sub_pl[e]);
  uint8_t p[9] = {0x0A, 0, 0, static_cast<uint8_t>(me), 0x94, 0x00, static_cast<uint8_t>(kind),
                  static_cast<uint8_t>(lever), static_cast<uint8_t>(dir & 3)};
  put16(p + 1, 6);
  v_main_sendMess(G_Send_Simul_Mode_ck(), p, sizeof p);
  // The direction has now been sent, so lever values no longer need the inversion that followed a
  // turn.
  st(TR_dir_hade_fader_flag[e], 0);
}

// Runs once per pass, after the queue is drained. It first counts down the delayed reads, then
// follows the progress of each effect.
void zvkcom_limit_auto_sp_fader_send() {
  for (int me = 0; me < kMes; ++me) {
    const int n = ld(TR_limit_flg[me]);
    if (n == 1) {
      // The delayed read covers both halves (kind 3) of the main lever. It waits a few calls after
      // an end was reached, and a new end restarts the wait.
      vmain_fader_read(me, 3, 0);
      st(TR_limit_flg[me], 0);
    } else if (n != 0) {
      st(TR_limit_flg[me], static_cast<unsigned>(n - 1));
    }
  }
  for (int i = 0; i < kEff; ++i) {
    const int me = i % kMes, half = i / kMes;
    // An effect is skipped unless one of its ME's four lever blocks is present; for ME 1 these are
    // 103, 128, 145 and 151.
    if (!Lgblock_IsDetectedBlock(100 + 3 * me) && !Lgblock_IsDetectedBlock(125 + 3 * me) &&
        !Lgblock_IsDetectedBlock(144 + me) && !Lgblock_IsDetectedBlock(150 + me))
      continue;
    const int prev = ld(pt_log_new[i]), cur = progress(me, half);
    st(pt_log_old[i], static_cast<unsigned>(prev));
    st(pt_log_new[i], static_cast<unsigned>(cur));
    // True only on the field where the state becomes 2, so the direction is turned once per
    // automatic transition and not on each field it runs.
    if (prev != 2 && cur == 2) {
      if (two_stroke(me, half) != 1) continue;
      const int d = ld(tr_direction_pl[i]);
      // The stroke will end on the other side, so 1 and 2 change places; an unknown direction
      // becomes 3.
      const int turned = d == 1 ? 2 : d == 2 ? 1 : 3;
      st(tr_direction_pl[i], static_cast<unsigned>(turned));
      set_before_dir(i, turned);
      // From here on vmain_fader_send inverts the main lever's values, to make up for the
      // direction turned under a lever that did not move.
      st(TR_dir_hade_fader_flag[i], 1);
    } else if (cur == 2) {
      // an automatic transition is still running: the flag stays
    } else if (cur == 0 && prev != 0) {
      // Once the transition has ended, the raw position decides: a lever resting at 0 gets
      // direction 1, at 65535 direction 2. In between, the turned direction stays.
      const uint16_t h = ld(tr_now_h_fader_tally[i]);
      if (h == 0) st(tr_direction_pl[i], 1);
      if (h == kEnd) st(tr_direction_pl[i], 2);
      st(TR_dir_hade_fader_flag[i], 0);
    } else {
      st(TR_dir_hade_fader_flag[i], 0);
    }
  }
}

void fader_hard_non_sync_sw_init() {
  // Marks every effect as not yet in step with its hardware lever. The hard mark falls with the
  // next lever record; the init mark is changed only through its setter.
  for (int i = 0; i < kEff; ++i) st(hard_non_sync_sw[i], 1), st(init_non_sync_sw[i], 1);
  Vmain_DskHardNonSyncInit();
}

// ---- accessors ----------------------------------------------------------------------------------------

void PnlmainV_SetTr_DirectionPl(int eff, int value) {
  VMAIN_CHECK("tly", eff, kEff);
  if (ok_) st(tr_direction_pl[eff], static_cast<unsigned>(value));
}
int PnlmainV_GetTr_DirectionPl(int eff) {
  // Getters in this group answer -1 for a bad index, a value callers must test for, while setters
  // ignore the call.
  VMAIN_CHECK("tly", eff, kEff);
  return ok_ ? ld(tr_direction_pl[eff]) : -1;
}
int PnlmainV_GetTr_NowTally(int eff) {
  // The position after direction handling; the next getter gives the raw one.
  VMAIN_CHECK("tly", eff, kEff);
  return ok_ ? ld(tr_now_tally[eff]) : -1;
}
int PnlmainV_GetTr_Now_H_FaderTally(int eff) {
  VMAIN_CHECK("tly", eff, kEff);
  return ok_ ? ld(tr_now_h_fader_tally[eff]) : -1;
}
void PnlmainV_SetNonSyncSw(int eff, int value) {
  VMAIN_CHECK("tly", eff, kEff);
  if (ok_) st(non_sync_sw[eff], static_cast<unsigned>(value));
}
int PnlmainV_GetHardNonSyncSw(int eff) {
  VMAIN_CHECK("tly", eff, kEff);
  return ok_ ? ld(hard_non_sync_sw[eff]) : -1;
}
void PnlmainV_SetInitNonSyncSw(int eff, int value) {
  VMAIN_CHECK("tly", eff, kEff);
  if (ok_) st(init_non_sync_sw[eff], static_cast<unsigned>(value));
}
int PnlmainV_GetInitNonSyncSw(int eff) {
  VMAIN_CHECK("tly", eff, kEff);
  return ok_ ? ld(init_non_sync_sw[eff]) : -1;
}
void PnlmainV_SetBefore_F_TypeSet(int me, int value) {
  VMAIN_CHECK("block", me, kMes);
  if (ok_) st(before_f_type_set[me], static_cast<unsigned>(value));
}
int PnlmainV_GetBefore_F_TypeSet(int me) {
  VMAIN_CHECK("block", me, kMes);
  return ok_ ? ld(before_f_type_set[me]) : -1;
}
void PnlmainV_SetFaderAttachSyncStatus(int eff, int value) {
  VMAIN_CHECK("tly", eff, kEff);
  if (ok_) st(fader_attach_sync_status[eff], static_cast<unsigned>(value));
}
int PnlmainV_GetFaderAttachSyncStatus(int eff) {
  VMAIN_CHECK("tly", eff, kEff);
  return ok_ ? ld(fader_attach_sync_status[eff]) : -1;
}
void PnlmainV_SetFaderDspKata(int eff, int function, int value) {
  static VmainOver over_me, over_f;
  // The effect is checked first, so a bad effect ends the call before the function index is looked
  // at.
  if (!Vmain_IndexOk(over_me, __func__, "me", eff, kEff) || !Vmain_IndexOk(over_f, __func__, "tarans_func", function, kFuncs))
    return;
  st(fader_dsp_kata[eff][function], static_cast<unsigned>(value));
}
int PnlmainV_GetFaderDspKata(int eff, int function) {
  static VmainOver over_me, over_f;
  if (!Vmain_IndexOk(over_me, __func__, "me", eff, kEff) || !Vmain_IndexOk(over_f, __func__, "trans_func", function, kFuncs))
    return -1;
  return ld(fader_dsp_kata[eff][function]);
}

// Entries are loaded one by one without a common lock, so a pass running at the same time can
// leave values from different moments side by side.
VmainTransView Vmain_TransView() {
  VmainTransView v{};
  for (int i = 0; i < kEff; ++i) {
    v.direction_sub[i] = ld(TR_direction_sub_pl[i]);
    v.hade_flag[i] = ld(TR_dir_hade_fader_flag[i]);
    v.non_sync[i] = ld(non_sync_sw[i]);
    v.fader_m_old[i] = ld(fader_m_old[i]);
    v.fader_s_old[i] = ld(fader_s_old[i]);
  }
  for (int m = 0; m < kMes; ++m) v.limit_flg[m] = ld(TR_limit_flg[m]);
  return v;
}

void Vmain_TransResetForTest() { reset_state(); }
