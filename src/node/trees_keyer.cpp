// The keyer and key fader trees.  Inputs are device tags.
#include <iterator>

#include "node/node_tree_rows.h"
#include "node/node_trees.h"

using namespace node_rows;

// ---- PNU_X_KEYER --------------------------------------------------------------------------------
namespace {
// 0 (root)
constexpr uint16_t branch_PNU_X_KEYER[] = {0, 0, 1, 4, 5, END};
// Both bounds of a row are inclusive, so a single tag is written twice, as in 0x187, 0x187. The
// five ranges do not overlap: 0x186 still belongs to keyer_etc and 0x187 already to keyer_select,
// although the two rows stand in the opposite order. Keep added ranges disjoint, or one tag would
// match two rows of this node.
constexpr NodeRow rows_PNU_X_KEYER[] = {
    tag(5, 0x100, 0x107, NH_devAct_PNU_X_keyer_select, A_NE), tag(5, 0x110, 0x117, NH_devAct_PNU_X_keyer_select, A_NE),
    tag(5, 0x130, 0x137, NH_devAct_PNU_X_keyer_select, A_NE), tag(5, 0x187, 0x187, NH_devAct_PNU_X_keyer_select, A_NE),
    tag(5, 0x180, 0x186, NH_devAct_PNU_X_keyer_etc, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_KEYER[] = {tally(NH_devTly_PNU_X_keyer_dele, T_N)};
constexpr NodeRoute route_PNU_X_KEYER = route("PNU_X_KEYER", rows_PNU_X_KEYER, tally_PNU_X_KEYER);
// 1 KEY
constexpr uint16_t branch_PNU_X_KEYER__KEY[] = {1, 0, 2, 3, 9, 10, END};
// KEY has no rows or tally of its own. It groups the four mode nodes 2, 3, 9 and 10, and its entry
// in the status table names one of them.
constexpr NodeRoute route_PNU_X_KEYER__KEY = route("PNU_X_KEYER__KEY");
// 2 KEY@KEY_M
constexpr uint16_t branch_PNU_X_KEYER__KEY__KEY_M[] = {2, 1, END};
constexpr NodeTallyCall tally_PNU_X_KEYER__KEY__KEY_M[] = {tally(NH_devTly_PNU_X_keyer_type, T_NB)};
// The tally list is the third argument, so a node that has a tally but takes no input passes
// kNoRows to fill the second.
constexpr NodeRoute route_PNU_X_KEYER__KEY__KEY_M =
    route("PNU_X_KEYER__KEY__KEY_M", kNoRows, tally_PNU_X_KEYER__KEY__KEY_M);
// 3 KEY@TRA_M
constexpr uint16_t branch_PNU_X_KEYER__KEY__TRA_M[] = {3, 1, END};
constexpr NodeTallyCall tally_PNU_X_KEYER__KEY__TRA_M[] = {tally(NH_devTly_PNU_X_keyer_tra_mode, T_NB)};
constexpr NodeRoute route_PNU_X_KEYER__KEY__TRA_M =
    route("PNU_X_KEYER__KEY__TRA_M", kNoRows, tally_PNU_X_KEYER__KEY__TRA_M);
// 4 EXT_KEY
constexpr uint16_t branch_PNU_X_KEYER__EXT_KEY[] = {4, 0, END};
// A leaf without rows, tally or control function. It still occupies index 4: taking it out would
// move nodes 5 to 10 down and break the numbers in the branch lists and in the status table.
constexpr NodeRoute route_PNU_X_KEYER__EXT_KEY = route("PNU_X_KEYER__EXT_KEY");
// 5 DME_KEY
constexpr uint16_t branch_PNU_X_KEYER__DME_KEY[] = {5, 0, 6, 7, 8, END};
constexpr NodeRoute route_PNU_X_KEYER__DME_KEY = route("PNU_X_KEYER__DME_KEY");
// 6 DME_KEY@DME_DEF
constexpr uint16_t branch_PNU_X_KEYER__DME_KEY__DME_DEF[] = {6, 5, END};
// The three children of DME_KEY claim the same tags, 0x120 to 0x127, with different handlers, so
// the child in force decides the effect. Tag 0x123 goes to keyer_dme here, to keyer_dme_trace
// under node 7 and to keyer_dme_mon under node 8. This depends on DME_KEY selecting one child, not
// ALL.
constexpr NodeRow rows_PNU_X_KEYER__DME_KEY__DME_DEF[] = {
    tag(5, 0x120, 0x127, NH_devAct_PNU_X_keyer_dme, A_NE),
};
constexpr NodeRoute route_PNU_X_KEYER__DME_KEY__DME_DEF =
    route("PNU_X_KEYER__DME_KEY__DME_DEF", rows_PNU_X_KEYER__DME_KEY__DME_DEF);
// 7 DME_KEY@DME_TRACE
constexpr uint16_t branch_PNU_X_KEYER__DME_KEY__DME_TRACE[] = {7, 5, END};
constexpr NodeRow rows_PNU_X_KEYER__DME_KEY__DME_TRACE[] = {
    tag(5, 0x120, 0x127, NH_devAct_PNU_X_keyer_dme_trace, A_NE),
};
constexpr NodeRoute route_PNU_X_KEYER__DME_KEY__DME_TRACE =
    route("PNU_X_KEYER__DME_KEY__DME_TRACE", rows_PNU_X_KEYER__DME_KEY__DME_TRACE);
// 8 DME_KEY@DME_MON
constexpr uint16_t branch_PNU_X_KEYER__DME_KEY__DME_MON[] = {8, 5, END};
// A tag range changed here has to be changed in nodes 6 and 7 too, unless it is meant to work in
// just one of the three DME modes.
constexpr NodeRow rows_PNU_X_KEYER__DME_KEY__DME_MON[] = {
    tag(5, 0x120, 0x127, NH_devAct_PNU_X_keyer_dme_mon, A_NE),
};
constexpr NodeRoute route_PNU_X_KEYER__DME_KEY__DME_MON =
    route("PNU_X_KEYER__DME_KEY__DME_MON", rows_PNU_X_KEYER__DME_KEY__DME_MON);
// 9 KEY@KEY_S_M
constexpr uint16_t branch_PNU_X_KEYER__KEY__KEY_S_M[] = {9, 1, END};
// Shares its tally handler with KEY_M, node 2, so a change to that handler reaches both nodes.
// TRA_S_M and TRA_M are paired in the same way.
constexpr NodeTallyCall tally_PNU_X_KEYER__KEY__KEY_S_M[] = {tally(NH_devTly_PNU_X_keyer_type, T_NB)};
constexpr NodeRoute route_PNU_X_KEYER__KEY__KEY_S_M =
    route("PNU_X_KEYER__KEY__KEY_S_M", kNoRows, tally_PNU_X_KEYER__KEY__KEY_S_M);
// 10 KEY@TRA_S_M
constexpr uint16_t branch_PNU_X_KEYER__KEY__TRA_S_M[] = {10, 1, END};
constexpr NodeTallyCall tally_PNU_X_KEYER__KEY__TRA_S_M[] = {tally(NH_devTly_PNU_X_keyer_tra_mode, T_NB)};
constexpr NodeRoute route_PNU_X_KEYER__KEY__TRA_S_M =
    route("PNU_X_KEYER__KEY__TRA_S_M", kNoRows, tally_PNU_X_KEYER__KEY__TRA_S_M);
}  // namespace

// An entry's position is its node number and must equal the first value of its branch list. The
// list goes on with the parent, the children and END: {1, 0, 2, 3, 9, 10, END} is node 1 under
// node 0 with four children. The root names itself as parent. Children need not be consecutive, as
// 9 and 10 show.
const NODE_BODY NodeList_PNU_X_KEYER_default[11] = {
    body("PNU_X_KEYER", branch_PNU_X_KEYER, nodeControl_Std, route_PNU_X_KEYER),
    body("KEY", branch_PNU_X_KEYER__KEY, nodeControl_Std, route_PNU_X_KEYER__KEY),
    body("KEY_M", branch_PNU_X_KEYER__KEY__KEY_M, nodeControl_Std, route_PNU_X_KEYER__KEY__KEY_M),
    body("TRA_M", branch_PNU_X_KEYER__KEY__TRA_M, nodeControl_Std, route_PNU_X_KEYER__KEY__TRA_M),
    body("EXT_KEY", branch_PNU_X_KEYER__EXT_KEY, nullptr, route_PNU_X_KEYER__EXT_KEY),
    body("DME_KEY", branch_PNU_X_KEYER__DME_KEY, nodeControl_Std, route_PNU_X_KEYER__DME_KEY),
    body("DME_DEF", branch_PNU_X_KEYER__DME_KEY__DME_DEF, nullptr, route_PNU_X_KEYER__DME_KEY__DME_DEF),
    body("DME_TRACE", branch_PNU_X_KEYER__DME_KEY__DME_TRACE, nullptr, route_PNU_X_KEYER__DME_KEY__DME_TRACE),
    body("DME_MON", branch_PNU_X_KEYER__DME_KEY__DME_MON, nullptr, route_PNU_X_KEYER__DME_KEY__DME_MON),
    body("KEY_S_M", branch_PNU_X_KEYER__KEY__KEY_S_M, nodeControl_Std, route_PNU_X_KEYER__KEY__KEY_S_M),
    body("TRA_S_M", branch_PNU_X_KEYER__KEY__TRA_S_M, nodeControl_Std, route_PNU_X_KEYER__KEY__TRA_S_M),
};
// Runs parallel to the node list, one entry per node in the same order. The last two fields start
// out equal and hold a child's tree index, not its place among its siblings: KEY starts on 2
// (KEY_M) and DME_KEY on 6 (DME_DEF). The root has ALL because its three groups work side by side,
// and leaves have NONE.
const NODE_STATUS NodeStatus_PNU_X_KEYER_default[11] = {
    {0, ALL, ALL},   {0, 2, 2},       {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, 6, 6},
    {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE},
};

// ---- PNU_X_KEY_FADER ----------------------------------------------------------------------------
namespace {
// 0 (root)
constexpr uint16_t branch_PNU_X_KEY_FADER[] = {0, 0, 1, 4, END};
// These tags are handled at the root, so they work whichever SHIFT or SS child is selected. That
// matters for 0x12, the shift tag, which must be accepted in both shift states. None of these
// ranges overlaps one in the child nodes.
constexpr NodeRow rows_PNU_X_KEY_FADER[] = {
    tag(5, 0x12, 0x12, NH_devAct_PNU_X_KEY_FADER_shift, A_NE),
    tag(5, 0x30, 0x31, NH_devAct_PNU_X_KEY_FADER_trans, A_NE),
    tag(5, 0x40, 0x41, NH_devAct_PNU_X_KEY_FADER_trans, A_NE),
    tag(5, 0x50, 0x51, NH_devAct_PNU_X_KEY_FADER_trans, A_NE),
    tag(5, 0x60, 0x61, NH_devAct_PNU_X_KEY_FADER_trans, A_NE),
    tag(5, 0x130, 0x133, NH_devAct_PNU_X_KEY_FADER_dele, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_KEY_FADER[] = {tally(NH_devTly_PNU_X_KEY_FADER, T_NB)};
constexpr NodeRoute route_PNU_X_KEY_FADER = route("PNU_X_KEY_FADER", rows_PNU_X_KEY_FADER, tally_PNU_X_KEY_FADER);
// 1 SHIFT
constexpr uint16_t branch_PNU_X_KEY_FADER__SHIFT[] = {1, 0, 2, 3, END};
constexpr NodeRoute route_PNU_X_KEY_FADER__SHIFT = route("PNU_X_KEY_FADER__SHIFT");
// 2 SHIFT@SHIFT_OFF
constexpr uint16_t branch_PNU_X_KEY_FADER__SHIFT__SHIFT_OFF[] = {2, 1, END};
// The trailing value goes with the argument set ending in C and tells the shared handler which
// shift state the row belongs to: 0 here, 1 in SHIFT_ON. Tags 0x142 to 0x144 have no row in this
// tree.
constexpr NodeRow rows_PNU_X_KEY_FADER__SHIFT__SHIFT_OFF[] = {
    tag(5, 0x140, 0x140, NH_devAct_PNU_X_KEY_FADER_type, A_NEC, 0),
    tag(5, 0x141, 0x141, NH_devAct_PNU_X_KEY_FADER_type, A_NEC, 0),
    tag(5, 0x145, 0x145, NH_devAct_PNU_X_KEY_FADER_type, A_NEC, 0),
    tag(5, 0x146, 0x146, NH_devAct_PNU_X_KEY_FADER_type, A_NEC, 0),
};
constexpr NodeTallyCall tally_PNU_X_KEY_FADER__SHIFT__SHIFT_OFF[] = {tally(NH_devTly_PNU_X_KEY_FADER_type, T_NB)};
constexpr NodeRoute route_PNU_X_KEY_FADER__SHIFT__SHIFT_OFF =
    route("PNU_X_KEY_FADER__SHIFT__SHIFT_OFF", rows_PNU_X_KEY_FADER__SHIFT__SHIFT_OFF,
          tally_PNU_X_KEY_FADER__SHIFT__SHIFT_OFF);
// 3 SHIFT@SHIFT_ON
constexpr uint16_t branch_PNU_X_KEY_FADER__SHIFT__SHIFT_ON[] = {3, 1, END};
// Mirrors the SHIFT_OFF rows tag for tag, with the constant changed to 1. Keep the two lists in
// step, or a tag will respond in one shift state and not in the other.
constexpr NodeRow rows_PNU_X_KEY_FADER__SHIFT__SHIFT_ON[] = {
    tag(5, 0x140, 0x140, NH_devAct_PNU_X_KEY_FADER_type, A_NEC, 1),
    tag(5, 0x141, 0x141, NH_devAct_PNU_X_KEY_FADER_type, A_NEC, 1),
    tag(5, 0x145, 0x145, NH_devAct_PNU_X_KEY_FADER_type, A_NEC, 1),
    tag(5, 0x146, 0x146, NH_devAct_PNU_X_KEY_FADER_type, A_NEC, 1),
};
constexpr NodeTallyCall tally_PNU_X_KEY_FADER__SHIFT__SHIFT_ON[] = {tally(NH_devTly_PNU_X_KEY_FADER_type, T_NB)};
constexpr NodeRoute route_PNU_X_KEY_FADER__SHIFT__SHIFT_ON = route(
    "PNU_X_KEY_FADER__SHIFT__SHIFT_ON", rows_PNU_X_KEY_FADER__SHIFT__SHIFT_ON, tally_PNU_X_KEY_FADER__SHIFT__SHIFT_ON);
// 4 SS
constexpr uint16_t branch_PNU_X_KEY_FADER__SS[] = {4, 0, 5, 6, END};
constexpr NodeRoute route_PNU_X_KEY_FADER__SS = route("PNU_X_KEY_FADER__SS");
// 5 SS@SS_OFF
constexpr uint16_t branch_PNU_X_KEY_FADER__SS__SS_OFF[] = {5, 4, END};
// Tag 0x10 appears in both SS children and carries the state being left, 0 here and 1 in SS_ON.
// Tags 0x11 and 0x13 have no row here, so they do nothing while SS_OFF is selected.
constexpr NodeRow rows_PNU_X_KEY_FADER__SS__SS_OFF[] = {
    tag(5, 0x10, 0x10, NH_devAct_PNU_X_KEY_FADER_ss, A_NEC, 0),
    tag(5, 0x100, 0x103, NH_devAct_PNU_X_KEY_FADER_dsp, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_KEY_FADER__SS__SS_OFF[] = {tally(NH_devTly_PNU_X_KEY_FADER_ss_off, T_NB)};
constexpr NodeRoute route_PNU_X_KEY_FADER__SS__SS_OFF =
    route("PNU_X_KEY_FADER__SS__SS_OFF", rows_PNU_X_KEY_FADER__SS__SS_OFF, tally_PNU_X_KEY_FADER__SS__SS_OFF);
// 6 SS@SS_ON
constexpr uint16_t branch_PNU_X_KEY_FADER__SS__SS_ON[] = {6, 4, END};
// Tags 0x100 to 0x103 go to dsp_rev here instead of dsp, so the same four tags change their effect
// with the SS state. Unlike the SHIFT pair, which passes a constant for this, the two states use
// separate handlers.
constexpr NodeRow rows_PNU_X_KEY_FADER__SS__SS_ON[] = {
    tag(5, 0x10, 0x10, NH_devAct_PNU_X_KEY_FADER_ss, A_NEC, 1),
    tag(5, 0x11, 0x11, NH_devAct_PNU_X_KEY_FADER_ss_store, A_NE),
    tag(5, 0x13, 0x13, NH_devAct_PNU_X_KEY_FADER_yobi, A_NE),
    tag(5, 0x100, 0x103, NH_devAct_PNU_X_KEY_FADER_dsp_rev, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_KEY_FADER__SS__SS_ON[] = {tally(NH_devTly_PNU_X_KEY_FADER_ss_on, T_NB)};
constexpr NodeRoute route_PNU_X_KEY_FADER__SS__SS_ON =
    route("PNU_X_KEY_FADER__SS__SS_ON", rows_PNU_X_KEY_FADER__SS__SS_ON, tally_PNU_X_KEY_FADER__SS__SS_ON);
}  // namespace

// SHIFT and SS carry nodeControl_Std because they have children to choose between, while their
// four leaves have no control function. Inserting a node anywhere but at the end renumbers the
// branch lists and the status table.
const NODE_BODY NodeList_PNU_X_KEY_FADER_default[7] = {
    body("PNU_X_KEY_FADER", branch_PNU_X_KEY_FADER, nodeControl_Std, route_PNU_X_KEY_FADER),
    body("SHIFT", branch_PNU_X_KEY_FADER__SHIFT, nodeControl_Std, route_PNU_X_KEY_FADER__SHIFT),
    body("SHIFT_OFF", branch_PNU_X_KEY_FADER__SHIFT__SHIFT_OFF, nullptr, route_PNU_X_KEY_FADER__SHIFT__SHIFT_OFF),
    body("SHIFT_ON", branch_PNU_X_KEY_FADER__SHIFT__SHIFT_ON, nullptr, route_PNU_X_KEY_FADER__SHIFT__SHIFT_ON),
    body("SS", branch_PNU_X_KEY_FADER__SS, nodeControl_Std, route_PNU_X_KEY_FADER__SS),
    body("SS_OFF", branch_PNU_X_KEY_FADER__SS__SS_OFF, nullptr, route_PNU_X_KEY_FADER__SS__SS_OFF),
    body("SS_ON", branch_PNU_X_KEY_FADER__SS__SS_ON, nullptr, route_PNU_X_KEY_FADER__SS__SS_ON),
};
// SHIFT starts on node 2 (SHIFT_OFF) and SS on node 5 (SS_OFF). ALL at the root keeps both groups
// active together, so the shift state and the SS state vary independently.
const NODE_STATUS NodeStatus_PNU_X_KEY_FADER_default[7] = {
    {0, ALL, ALL}, {0, 2, 2}, {0, NONE, NONE}, {0, NONE, NONE}, {0, 5, 5}, {0, NONE, NONE}, {0, NONE, NONE},
};
