// Macro event matching: the rules per kind, table-driven over small chains.
#include <initializer_list>
#include <vector>

#include "macro_fmt/macro_cell.h"
#include "macro/macro_match.h"
#include "testutil.h"

namespace {

// A chain of data cells from cell 1 on (cell 0 stands for the head), each
// given by its data bytes.
struct Chain {
  // All cells lie back to back in one buffer, so cell i starts at byte i * kMacroCellBytes and
  // links are cell indexes, not pointers.
  std::vector<uint8_t> b;
  // One cell more than the list is allocated and zero-filled, so cell 0 stays empty and data bytes
  // that a row leaves out read as 0. The list {{1, 1}, {1, 5}} gives three cells: cell 1 links to
  // cell 2, and cell 2 ends the chain.
  Chain(std::initializer_list<std::vector<int>> cells) : b((cells.size() + 1) * kMacroCellBytes, 0) {
    int i = 1;
    for (const auto& data : cells) {
      uint8_t* c = b.data() + size_t(i) * kMacroCellBytes;
      c[0] = kMacroCellDataKind;
      // Since i counts from 1, the last cell has i equal to cells.size() and gets the end mark
      // 0xFFFF instead of a link.
      MacroCell_Put16(c + 2, i < int(cells.size()) ? i + 1 : 0xFFFF);
      // Data follows the kind byte and the link, from byte 4 on. A row must fit in the rest of its
      // cell, as the length is not checked here.
      for (size_t k = 0; k < data.size(); ++k) c[4 + k] = uint8_t(data[k]);
      ++i;
    }
  }
  // Cell 0 is counted too, so a chain of one data cell answers 2 and its highest valid index is 1.
  int cells() const { return int(b.size() / kMacroCellBytes); }
};

// Both walks start at cell 1, the first data cell. The order of a and b is kept, so a rule that
// must hold both ways needs a row for each direction.
int Match(const Chain& a, const Chain& b, MacroMatchCmp cmp) {
  return macro_event_common_compare(a.b.data(), a.cells(), b.b.data(), b.cells(), 1, 1, cmp);
}

struct Case {
  const char* what;
  Chain a, b;
  MacroMatchCmp cmp;
  int result;
};

// ME crosspoint cell {5, ME, bus, xpt high, xpt low, video/key}.
std::vector<int> Xpt(int me, int bus, int xpt, bool marker = false, int vk = 0) {
  // The marker is bit 6 of the high byte, so xpt must stay below 0x4000 to keep clear of it.
  // Xpt(113, 0, 12, true) gives {5, 113, 0, 0x40, 12, 0}.
  return {5, me, bus, (xpt >> 8) | (marker ? 0x40 : 0), xpt & 0xFF, vk};
}

// Code 113 is met by cells 1 and 5 together, in either order, but not by 1 with 6 or by 1 twice.
// For crosspoints both halves must also carry the same source, unless a marker lifts this: sources
// 12 and 20 against 12 fail, yet match once the cell of ME 5 is marked.
TEST(MacroMatch, RulesPerKind) {
  const Case cases[] = {
      // Transitions: single cells compare codes; halves accumulate.
      {"MECut 1 vs 113", {{1, 1}}, {{1, 113}}, macro_event_me_cut_trans_compare, 0},
      {"MECut 1 vs 1", {{1, 1}}, {{1, 1}}, macro_event_me_cut_trans_compare, 1},
      {"MECut [1,5] vs 113", {{1, 1}, {1, 5}}, {{1, 113}}, macro_event_me_cut_trans_compare, 1},
      {"MECut [1,6] vs 113", {{1, 1}, {1, 6}}, {{1, 113}}, macro_event_me_cut_trans_compare, 0},
      {"MECut [1,1] vs 113", {{1, 1}, {1, 1}}, {{1, 113}}, macro_event_me_cut_trans_compare, 0},
      {"MECut 113 vs [5,1]", {{1, 113}}, {{1, 5}, {1, 1}}, macro_event_me_cut_trans_compare, 1},
      // Key transitions: only the last cells count; lengths must agree.
      {"KeyCut last equal", {{3, 2, 0, 0}, {3, 1, 2, 1}}, {{3, 3, 5, 255}, {3, 1, 2, 0}},
       macro_event_key_trans_compare, 1},
      {"KeyCut last key differs", {{3, 2, 0, 0}, {3, 1, 2, 1}}, {{3, 2, 0, 0}, {3, 1, 3, 1}},
       macro_event_key_trans_compare, 0},
      {"KeyCut 2 vs 3 cells", {{3, 2, 0}, {3, 1, 2}}, {{3, 2, 0}, {3, 1, 2}, {3, 1, 2}},
       macro_event_key_trans_compare, 0},
      {"KeyCut 3 vs 2 cells", {{3, 2, 0}, {3, 1, 2}, {3, 1, 2}}, {{3, 2, 0}, {3, 1, 2}},
       macro_event_key_trans_compare, 0},
      // ME rule: [ME1, ME2] matches [ME3, ME2].
      {"PatternLimit last ME", {{2, 1, 0}, {2, 2, 0}}, {{2, 3, 1}, {2, 2, 1}}, macro_event_me_compare, 1},
      {"TransitionType ME differs", {{2, 1, 4}}, {{2, 2, 4}}, macro_event_me_compare, 0},
      {"Utility equal", {{4, 1, 0, 7, 1}}, {{4, 1, 0, 7, 0}}, macro_event_utility_compare, 1},
      {"Utility button differs", {{4, 1, 0, 7, 1}}, {{4, 1, 0, 8, 1}}, macro_event_utility_compare, 0},
      // Aux crosspoints: bits 14/15 ignored, any field difference ends.
      {"AuxXpt bit 14/15", {{4, 3, 0x40, 12, 0}}, {{4, 3, 0x80, 12, 0}}, macro_event_aux_xpt_compare, 1},
      {"AuxXpt VideoKey", {{4, 3, 0, 12, 0}}, {{4, 3, 0, 12, 1}}, macro_event_aux_xpt_compare, 0},
      {"AuxXpt first pair differs", {{4, 2, 0, 12, 0}, {4, 3, 0, 12, 0}}, {{4, 3, 0, 12, 0}, {4, 3, 0, 12, 0}},
       macro_event_aux_xpt_compare, 0},
      // ME crosspoints.
      {"MEXpt 113 vs 1, no marker", {Xpt(113, 0, 12)}, {Xpt(1, 0, 12)}, macro_event_me_xpt_compare, 0},
      {"MEXpt 113 marked vs 1", {Xpt(113, 0, 12, true)}, {Xpt(1, 0, 12)}, macro_event_me_xpt_compare, 1},
      {"MEXpt 113 vs 1 marked", {Xpt(113, 0, 12)}, {Xpt(1, 0, 12, true)}, macro_event_me_xpt_compare, 1},
      {"MEXpt [1,5 marked] vs 113", {Xpt(1, 0, 12), Xpt(5, 0, 20, true)}, {Xpt(113, 0, 12)},
       macro_event_me_xpt_compare, 1},
      {"MEXpt [1,5] vs 113", {Xpt(1, 0, 12), Xpt(5, 0, 20)}, {Xpt(113, 0, 12)}, macro_event_me_xpt_compare, 0},
      {"MEXpt [1,5] vs [113 both 12]", {Xpt(1, 0, 12), Xpt(5, 0, 12)}, {Xpt(113, 0, 12)},
       macro_event_me_xpt_compare, 1},
      {"MEXpt marked subs only", {Xpt(5, 1, 30, true)}, {Xpt(113, 1, 30)}, macro_event_me_xpt_compare, 1},
      {"MEXpt other ME", {Xpt(1, 0, 12)}, {Xpt(2, 0, 12)}, macro_event_me_xpt_compare, 0},
      {"MEXpt bus differs", {Xpt(1, 0, 12)}, {Xpt(1, 1, 12)}, macro_event_me_xpt_compare, 0},
  };
  // A failed expectation does not stop the loop, so the row's text is needed to tell which case
  // broke.
  for (const Case& c : cases) EXPECT_EQ(c.result, Match(c.a, c.b, c.cmp)) << c.what;
}

TEST(MacroMatch, WalkEnds) {
  Chain a{{1, 1}};
  // Index 0, above 8999 and (a compact buffer) outside the buffer: no match.
  EXPECT_EQ(0, macro_event_common_compare(a.b.data(), a.cells(), a.b.data(), a.cells(), 0, 1,
                                          macro_event_me_compare));
  EXPECT_EQ(0, macro_event_common_compare(a.b.data(), a.cells(), a.b.data(), a.cells(), 9000, 1,
                                          macro_event_me_compare));
  // The first start index is good here and only the second is bad: the buffer has cells 0 and 1,
  // so 2 is the first index outside it.
  EXPECT_EQ(0, macro_event_common_compare(a.b.data(), a.cells(), a.b.data(), a.cells(), 1, 2,
                                          macro_event_me_compare));
  // The same chain matches itself from cell 1, which shows that the zeros above come from the
  // start indexes and not from the data.
  EXPECT_EQ(1, Match(a, a, macro_event_me_compare));
  // A cycle on both sides: cut after 4,000 pairs.
  Chain cyc{{2, 1}, {2, 1}};
  // Cell 2's end mark is replaced by a link to cell 1. Every pair then agrees and neither side
  // ends, so only the pair limit stops the walk.
  MacroCell_Put16(cyc.b.data() + 2 * kMacroCellBytes + 2, 1);
  EXPECT_EQ(0, Match(cyc, cyc, macro_event_me_compare));
}

TEST(MacroMatch, HalfMasksAndTransitionButtons) {
  const int masks[][2] = {{0, 1}, {3, 1}, {8, 1}, {10, 1}, {4, 0x10}, {9, 0x10}, {11, 0x10},
                          {112, 0x11}, {117, 0x11}, {12, 0}, {111, 0}, {118, 0}};
  // Codes of one half give 1 or 0x10, and codes of both halves give 0x11. The rows 111, 112, 117
  // and 118 test both edges of that last range.
  for (const auto& m : masks) EXPECT_EQ(m[1], mp2_me_region_map(m[0])) << m[0];
  int code = -1, block = -1;
  // The third argument picks the half: 0 gives code 0 and 1 gives code 11, which have masks 1 and
  // 0x10 above, while 2 gives a code in the range for both, here 112 + 4 = 116.
  EXPECT_EQ(1, get_macro_attach_event_trans_me_cmd(4, 0, 2, &code, &block));
  EXPECT_EQ(116, code);
  EXPECT_EQ(112, block);
  EXPECT_EQ(1, get_macro_attach_event_trans_me_cmd(5, 1, 1, &code, &block));
  EXPECT_EQ(11, code);
  EXPECT_EQ(144, block);
  EXPECT_EQ(1, get_macro_attach_event_trans_me_cmd(0, 0, 0, &code, &block));
  EXPECT_EQ(0, code);
  EXPECT_EQ(100, block);
  // Each of these calls changes one argument of the accepted call (0, 0, 0) to one past the
  // largest value accepted above, so the refusal can only come from that argument.
  EXPECT_EQ(0, get_macro_attach_event_trans_me_cmd(6, 0, 0, &code, &block));
  EXPECT_EQ(0, get_macro_attach_event_trans_me_cmd(0, 2, 0, &code, &block));
  EXPECT_EQ(0, get_macro_attach_event_trans_me_cmd(0, 0, 3, &code, &block));
}

}  // namespace
