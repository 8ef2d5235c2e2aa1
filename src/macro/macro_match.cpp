// Macro event matching rules.
#include "macro/macro_match.h"

#include <cstring>

#include "macro_fmt/macro_cell.h"
#include "pnlmain/pnlmain_send.h"

namespace {

// Decides whether two recorded events describe the same operation by walking their chains of data
// cells side by side. macro_event_common_compare owns the walk and a state cleared at its start;
// at each pair it calls the comparison for the event kind, which answers yes, no or continue and
// may hold one side on its cell. Simple kinds compare a few data bytes per pair, while the ME cut
// and crosspoint kinds gather main and sub halves in the state and judge them once both chains are
// at their last cells.
constexpr int kMain = 0x01;
constexpr int kSub = 0x10;

// Data byte k of a data cell.
int d(const uint8_t* c, int k) { return c[4 + k]; }

// The last-cell rule once the compared fields of a pair are known.
MacroMatchAnswer last_cell(bool agree, bool a_last, bool b_last) {
  // A match needs both chains to end at the same pair. If only one ends, or the last pair
  // disagrees, the walk finishes with 0: either here or when the walker steps past the end.
  if (a_last && agree) return b_last ? kMacroMatchYes : kMacroMatchNo;
  return kMacroMatchContinue;
}

// Both sides at their last cells ends the walk; otherwise a side at its
// last cell stays there.
bool hold_last(bool a_last, bool b_last, int* step_a, int* step_b) {
  if (a_last && b_last) return true;
  // Holding the shorter side lets one cell be compared with several: with one cell in A and two in
  // B, the pairs are A1-B1 and A1-B2.
  if (a_last) *step_a = 0;
  if (b_last) *step_b = 0;
  return false;
}

}  // namespace

// The result is a bit mask so that cells can be added up: code 0 (0x01) followed by code 4 (0x10)
// gives 0x11, the same as the single code 112.
int mp2_me_region_map(int code) {
  if ((code >= 0 && code <= 3) || code == 8 || code == 10) return kMain;
  if ((code >= 4 && code <= 7) || code == 9 || code == 11) return kSub;
  if (code >= 112 && code <= 117) return kMain | kSub;
  return 0;
}

int macro_event_common_compare(const uint8_t* buf_a, int cells_a, const uint8_t* buf_b, int cells_b, int first_a,
                               int first_b, MacroMatchCmp cmp) {
  if (!buf_a || !buf_b || !cmp) return 0;
  MacroMatchState st;
  memset(&st, 0, sizeof st);
  st.first = true;
  int ia = first_a, ib = first_b;
  // The bound ends the walk on chains whose links loop; running out of pairs counts as no match.
  for (int pair = 0; pair < kMacroChainMax; ++pair) {
    // Index 0 is a head, never a data cell.
    if (ia == 0 || ib == 0 || MacroChain_Valid(ia, cells_a) < 0 || MacroChain_Valid(ib, cells_b) < 0) return 0;
    const uint8_t* a = buf_a + size_t(ia) * kMacroCellBytes;
    const uint8_t* b = buf_b + size_t(ib) * kMacroCellBytes;
    const int na = MacroCell_Get16(a + 2), nb = MacroCell_Get16(b + 2);
    // A cell is the last of its chain when its link is not a valid index in its own buffer.
    const bool a_last = MacroChain_Valid(na, cells_a) < 0, b_last = MacroChain_Valid(nb, cells_b) < 0;
    int step_a = 1, step_b = 1;
    const MacroMatchAnswer r = cmp(st, a, a_last, b, b_last, &step_a, &step_b);
    st.first = false;
    if (r != kMacroMatchContinue) return r == kMacroMatchYes ? 1 : 0;
    // The comparisons here never hold both sides and still answer continue, so each round moves at
    // least one chain on.
    if (step_a) ia = na;
    if (step_b) ib = nb;
  }
  return 0;
}

// Compares data byte 1, the ME code, exactly: 0 and 112 differ even though 112 includes the main
// half.
MacroMatchAnswer macro_event_me_compare(MacroMatchState&, const uint8_t* a, bool a_last, const uint8_t* b,
                                        bool b_last, int*, int*) {
  return last_cell(d(a, 1) == d(b, 1), a_last, b_last);
}

// The ME code and data byte 2, the key, must both agree.
MacroMatchAnswer macro_event_key_trans_compare(MacroMatchState&, const uint8_t* a, bool a_last, const uint8_t* b,
                                               bool b_last, int*, int*) {
  return last_cell(d(a, 1) == d(b, 1) && d(a, 2) == d(b, 2), a_last, b_last);
}

MacroMatchAnswer macro_event_utility_compare(MacroMatchState&, const uint8_t* a, bool a_last, const uint8_t* b,
                                             bool b_last, int*, int*) {
  return last_cell(d(a, 1) == d(b, 1) && d(a, 2) == d(b, 2) && d(a, 3) == d(b, 3), a_last, b_last);
}

MacroMatchAnswer macro_event_aux_xpt_compare(MacroMatchState&, const uint8_t* a, bool a_last, const uint8_t* b,
                                             bool b_last, int*, int*) {
  // The crosspoint starts at data byte 2, which is cell byte 6; data byte 1 is the bus.
  const bool agree = d(a, 1) == d(b, 1) && MacroParam_XptNumber(a + 6) == MacroParam_XptNumber(b + 6) &&
                     d(a, 4) == d(b, 4);
  // Unlike the comparisons above, a difference in any pair ends the walk at once.
  if (!agree) return kMacroMatchNo;
  return last_cell(true, a_last, b_last);
}

MacroMatchAnswer macro_event_me_cut_trans_compare(MacroMatchState& st, const uint8_t* a, bool a_last,
                                                  const uint8_t* b, bool b_last, int* step_a, int* step_b) {
  // Two single-cell events are compared by exact code, without the conversion below.
  if (st.first && a_last && b_last) return d(a, 1) == d(b, 1) ? kMacroMatchYes : kMacroMatchNo;
  // From here on the cells may split the halves differently but must stay on one ME. If codes 0, 4
  // and 112 convert to the same ME, cells {0, 4} match the single cell {112}: both masks reach
  // 0x11 at the second pair.
  if (MP2Cvt_MacEfftoStd(d(a, 1)) != MP2Cvt_MacEfftoStd(d(b, 1))) return kMacroMatchNo;
  st.mask[0] |= mp2_me_region_map(d(a, 1));
  st.mask[1] |= mp2_me_region_map(d(b, 1));
  if (!hold_last(a_last, b_last, step_a, step_b)) return kMacroMatchContinue;
  return st.mask[0] == st.mask[1] ? kMacroMatchYes : kMacroMatchNo;
}

namespace {

// Records the halves of an ME crosspoint cell for one side.
void record_halves(MacroMatchState& st, int side, const uint8_t* c) {
  const int mask = mp2_me_region_map(d(c, 1));
  const MacroMatchHalf h{d(c, 2), MacroParam_XptNumber(c + 7), d(c, 5)};
  // A code for both halves fills both entries, and a later cell for the same half replaces the
  // earlier one. A side held on its last cell just records the same values again.
  if (mask & kMain) st.half[side][0] = h;
  if (mask & kSub) st.half[side][1] = h;
  st.mask[side] |= mask;
}

bool same_half(const MacroMatchState& st, int h) {
  const MacroMatchHalf &a = st.half[0][h], &b = st.half[1][h];
  return a.bus == b.bus && a.xpt == b.xpt && a.video_key == b.video_key;
}

}  // namespace

MacroMatchAnswer macro_event_me_xpt_compare(MacroMatchState& st, const uint8_t* a, bool a_last, const uint8_t* b,
                                            bool b_last, int* step_a, int* step_b) {
  if (MP2Cvt_MacEfftoStd(d(a, 1)) != MP2Cvt_MacEfftoStd(d(b, 1))) return kMacroMatchNo;
  record_halves(st, 0, a);
  record_halves(st, 1, b);
  if (!hold_last(a_last, b_last, step_a, step_b)) return kMacroMatchContinue;
  // Both sides are on their last cells by now, so the mark is read from those two cells.
  const bool marker = MacroParam_XptMarked(a + 7) || MacroParam_XptMarked(b + 7);
  if (!marker) {
    // Without a mark both events must cover the same halves, and each covered half must agree in
    // bus, crosspoint and video_key.
    if (st.mask[0] != st.mask[1]) return kMacroMatchNo;
    if ((st.mask[0] & kMain) && !same_half(st, 0)) return kMacroMatchNo;
    if ((st.mask[0] & kSub) && !same_half(st, 1)) return kMacroMatchNo;
    return kMacroMatchYes;
  }
  // With a mark, one half present on both sides and equal is enough. A with main only (0x01) and B
  // with both (0x11) can match here through the main half, but not under the unmarked rule; with
  // no common half the answer is no.
  const int both = st.mask[0] & st.mask[1];
  if ((both & kMain) && same_half(st, 0)) return kMacroMatchYes;
  if ((both & kSub) && same_half(st, 1)) return kMacroMatchYes;
  return kMacroMatchNo;
}

int get_macro_attach_event_trans_me_cmd(int me, int index, int half, int* code, int* block) {
  // Rows are the ME, columns main, sub and both. ME 4 with half 1 gives code 9, and index 0 puts
  // it on block 100 + 3 * 4 = 112.
  static constexpr uint8_t kCodes[6][3] = {{0, 4, 112}, {1, 5, 113}, {2, 6, 114},
                                           {3, 7, 115}, {8, 9, 116}, {10, 11, 117}};
  // On refusal the outputs are left unwritten, so the caller must test the result before using
  // them.
  if (me < 0 || me > 5 || index < 0 || index > 1 || half < 0 || half > 2) return 0;
  *code = kCodes[me][half];
  *block = index == 0 ? 100 + 3 * me : 144;
  return 1;
}
