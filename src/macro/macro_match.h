// Macro event matching: whether the data cells of two events of the same
// kind describe "the same" operation, by the rule of their kind, and the
// ME codes of the transition-module buttons.
#pragma once
#include <cstdint>

// ME-half mask of a macro ME code: 1 main, 0x10 sub, 0x11 both, 0 none.
int mp2_me_region_map(int code);

enum MacroMatchAnswer { kMacroMatchNo = 0, kMacroMatchYes = 1, kMacroMatchContinue = 2 };

// State of one comparison, cleared at its start.
struct MacroMatchHalf {
  int bus, xpt, video_key;
};
struct MacroMatchState {
  int mask[2];                  // accumulated half masks of side A, B
  MacroMatchHalf half[2][2];    // [side][0 main, 1 sub]
  bool first;                   // the first pair
};

// One comparison step on data cells `a` and `b` (20-byte cells); `*step_a`
// / `*step_b` come in as 1 and are set to 0 to keep a side on its cell.
typedef MacroMatchAnswer (*MacroMatchCmp)(MacroMatchState& st, const uint8_t* a, bool a_last, const uint8_t* b,
                                         bool b_last, int* step_a, int* step_b);

// Walks the data chains of two events from their first data cells in
// buffers of `cells_a` / `cells_b` cells: 1 match, 0 no match.
int macro_event_common_compare(const uint8_t* buf_a, int cells_a, const uint8_t* buf_b, int cells_b, int first_a,
                               int first_b, MacroMatchCmp cmp);

MacroMatchAnswer macro_event_me_compare(MacroMatchState&, const uint8_t*, bool, const uint8_t*, bool, int*, int*);
MacroMatchAnswer macro_event_key_trans_compare(MacroMatchState&, const uint8_t*, bool, const uint8_t*, bool, int*,
                                               int*);
MacroMatchAnswer macro_event_utility_compare(MacroMatchState&, const uint8_t*, bool, const uint8_t*, bool, int*, int*);
MacroMatchAnswer macro_event_aux_xpt_compare(MacroMatchState&, const uint8_t*, bool, const uint8_t*, bool, int*, int*);
MacroMatchAnswer macro_event_me_cut_trans_compare(MacroMatchState&, const uint8_t*, bool, const uint8_t*, bool, int*,
                                                  int*);
MacroMatchAnswer macro_event_me_xpt_compare(MacroMatchState&, const uint8_t*, bool, const uint8_t*, bool, int*, int*);

// Macro ME code and block of standard ME 0..5, block index 0..1 and half
// 0 main, 1 sub, 2 both; 0 for a value outside.
int get_macro_attach_event_trans_me_cmd(int me, int index, int half, int* code, int* block);
