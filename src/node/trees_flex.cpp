// The Varo Ver tree (inputs are converted key codes) and the key transition
// tree (inputs are device tags).
#include <iterator>

#include "node/node_tree_rows.h"
#include "node/node_trees.h"

using namespace node_rows;

// ---- PNU_X_ME_FLEX ------------------------------------------------------------------------------
namespace {
// 0 (root)
constexpr uint16_t branch_PNU_X_ME_FLEX[] = {0, 0, 1, 5, 10, 15, 20, 23, 26, 33, END};
// A trace starts at node 0, so these rows are offered a code before any mode below sees it. The
// active child is read only after the root's handlers return, so a handler that selects another
// mode sends the same event on into that mode. Codes from 0x3007 up have no row here and are
// matched only further down.
constexpr NodeRow rows_PNU_X_ME_FLEX[] = {
    code(0x3000, 0x3000, NH_devAct_pnu_x_fp_key_Down, A_NE),
    code(0x3001, 0x3001, NH_devAct_pnu_x_fp_wipe_snapshot, A_NE),
    code(0x3002, 0x3002, NH_devAct_pnu_x_fp_dme_wipe_snapshot, A_NE),
    code(0x3003, 0x3003, NH_devAct_pnu_x_fp_snapshot, A_NE),
    code(0x3004, 0x3004, NH_devAct_pnu_x_fp_effect, A_NE),
    code(0x3005, 0x3005, NH_devAct_fp_shotbox, A_NE),
    code(0x3006, 0x3006, NH_devAct_pnu_x_fp_macro, A_NE),
};
// The root has no tally list, so on a tally trace the output comes from the nodes below it on the
// active path.
constexpr NodeRoute route_PNU_X_ME_FLEX = route("PNU_X_ME_FLEX", rows_PNU_X_ME_FLEX);
// 1 KEY
constexpr uint16_t branch_PNU_X_ME_FLEX__KEY[] = {1, 0, 2, 3, 4, END};
// These three rows serve all of KEY's leaves, which is why nodes 2 to 4 do not repeat them. 0x3001
// and 0x3002 also have rows at the root, so they get here only if KEY is still the active child
// after the root's handlers have run.
constexpr NodeRow rows_PNU_X_ME_FLEX__KEY[] = {
    code(0x3001, 0x3001, NH_devAct_pnu_x_fpWS_fp0001, A_NE),
    code(0x3002, 0x3002, NH_devAct_pnu_x_fpDWS_fp0101, A_NE),
    code(0x3007, 0x3007, NH_devAct_pnu_x_fpTransRate, A_NE),
};
constexpr NodeRoute route_PNU_X_ME_FLEX__KEY = route("PNU_X_ME_FLEX__KEY", rows_PNU_X_ME_FLEX__KEY);
// 2 KEY@RECALL
constexpr uint16_t branch_PNU_X_ME_FLEX__KEY__RECALL[] = {2, 1, END};
// The codes 0x4003 to 0x400E form four groups of three: two codes go to Keysel and the third to
// Keyer_Recall, as with 0x4003, 0x4004 and then 0x4005. One wide Keysel range would also take in
// 0x4005, 0x4008 and 0x400B. The single-code recall rows still pass K, because four of them share
// one handler that has to know which code came in.
constexpr NodeRow rows_PNU_X_ME_FLEX__KEY__RECALL[] = {
    code(0x3008, 0x3008, NH_devAct_pnu_x_fp_key_Undo, A_NE),
    code(0x3009, 0x3009, NH_devAct_pnu_x_fp_key_Del_Down, A_NE),
    code(0x4000, 0x4000, NH_devAct_pnu_x_fp_key_TrType_DmeWipe, A_NE),
    code(0x4001, 0x4001, NH_devAct_pnu_x_fp_key_TrType_Wipe, A_NE),
    code(0x4002, 0x4002, NH_devAct_pnu_x_fp_key_TrType_Mix, A_NE),
    code(0x4003, 0x4004, NH_devAct_pnu_x_fp_key_to_Keysel, A_NEK),
    code(0x4006, 0x4007, NH_devAct_pnu_x_fp_key_to_Keysel, A_NEK),
    code(0x4009, 0x400A, NH_devAct_pnu_x_fp_key_to_Keysel, A_NEK),
    code(0x400C, 0x400D, NH_devAct_pnu_x_fp_key_to_Keysel, A_NEK),
    code(0x4005, 0x4005, NH_devAct_pnu_x_fp_key_Keyer_Recall, A_NEK),
    code(0x4008, 0x4008, NH_devAct_pnu_x_fp_key_Keyer_Recall, A_NEK),
    code(0x400B, 0x400B, NH_devAct_pnu_x_fp_key_Keyer_Recall, A_NEK),
    code(0x400E, 0x400E, NH_devAct_pnu_x_fp_key_Keyer_Recall, A_NEK),
};
// The same tally handler serves KEY@STORE with the same arguments and no constant, so the row
// itself does not tell the two nodes apart.
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__KEY__RECALL[] = {tally(NH_devTly_pnu_x_fp_key, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__KEY__RECALL =
    route("PNU_X_ME_FLEX__KEY__RECALL", rows_PNU_X_ME_FLEX__KEY__RECALL, tally_PNU_X_ME_FLEX__KEY__RECALL);
// 3 KEY@STORE
constexpr uint16_t branch_PNU_X_ME_FLEX__KEY__STORE[] = {3, 1, END};
// 0x3000 has a row at the root as well, and the root's handler runs first; this one is reached
// only if KEY and STORE are still active after it. Of each group of three codes only the last has
// a row, so 0x4003, 0x4004 and the other pairs match nothing on this path.
constexpr NodeRow rows_PNU_X_ME_FLEX__KEY__STORE[] = {
    code(0x3000, 0x3000, NH_devAct_pnu_x_fp_key_Up, A_NE),
    code(0x4005, 0x4005, NH_devAct_pnu_x_fp_key_Keyer_Store, A_NEK),
    code(0x4008, 0x4008, NH_devAct_pnu_x_fp_key_Keyer_Store, A_NEK),
    code(0x400B, 0x400B, NH_devAct_pnu_x_fp_key_Keyer_Store, A_NEK),
    code(0x400E, 0x400E, NH_devAct_pnu_x_fp_key_Keyer_Store, A_NEK),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__KEY__STORE[] = {tally(NH_devTly_pnu_x_fp_key, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__KEY__STORE =
    route("PNU_X_ME_FLEX__KEY__STORE", rows_PNU_X_ME_FLEX__KEY__STORE, tally_PNU_X_ME_FLEX__KEY__STORE);
// 4 KEY@DELETE
constexpr uint16_t branch_PNU_X_ME_FLEX__KEY__DELETE[] = {4, 1, END};
// 0x3009 goes to Del_Down while RECALL is active and to Del_Up while this leaf is active; with
// STORE active no node on the path has a row for it. The four keyer codes are the same as in
// RECALL and STORE, so the active leaf alone decides whether they recall, store or delete.
constexpr NodeRow rows_PNU_X_ME_FLEX__KEY__DELETE[] = {
    code(0x3009, 0x3009, NH_devAct_pnu_x_fp_key_Del_Up, A_NE),
    code(0x4005, 0x4005, NH_devAct_pnu_x_fp_key_Keyer_Delete, A_NEK),
    code(0x4008, 0x4008, NH_devAct_pnu_x_fp_key_Keyer_Delete, A_NEK),
    code(0x400B, 0x400B, NH_devAct_pnu_x_fp_key_Keyer_Delete, A_NEK),
    code(0x400E, 0x400E, NH_devAct_pnu_x_fp_key_Keyer_Delete, A_NEK),
};
// Unlike its two siblings this leaf has a tally handler of its own, so a change to the shared
// fp_key tally does not reach it.
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__KEY__DELETE[] = {tally(NH_devTly_pnu_x_fp_key_del, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__KEY__DELETE =
    route("PNU_X_ME_FLEX__KEY__DELETE", rows_PNU_X_ME_FLEX__KEY__DELETE, tally_PNU_X_ME_FLEX__KEY__DELETE);
// 5 WIPE_SS
constexpr uint16_t branch_PNU_X_ME_FLEX__WIPE_SS[] = {5, 0, 6, 7, 8, 9, END};
// With RECALL active, 0x3001 is offered three times in one trace: at the root, here and then in
// the leaf. Each step can change which node comes next, because a node's active child is read
// after its handlers have run. The other shared codes are left to the leaves, so a new leaf needs
// its own rows for them.
constexpr NodeRow rows_PNU_X_ME_FLEX__WIPE_SS[] = {
    code(0x3001, 0x3001, NH_devAct_pnu_x_fpWipeSnapshot, A_NE),
};
constexpr NodeRoute route_PNU_X_ME_FLEX__WIPE_SS = route("PNU_X_ME_FLEX__WIPE_SS", rows_PNU_X_ME_FLEX__WIPE_SS);
// 6 WIPE_SS@RECALL
constexpr uint16_t branch_PNU_X_ME_FLEX__WIPE_SS__RECALL[] = {6, 5, END};
// 0x4002 to 0x400B is ten codes (0x400B - 0x4002 + 1) on one handler, so the row passes K to tell
// them apart. 0x4000 and the codes from 0x400C up have no row on this path, although the PTN_NO
// leaf does use 0x4000, 0x400C and 0x400D.
constexpr NodeRow rows_PNU_X_ME_FLEX__WIPE_SS__RECALL[] = {
    code(0x3001, 0x3001, NH_devAct_pnu_x_fpWS_fp0001, A_NE),  code(0x3002, 0x3002, NH_devAct_pnu_x_fpDWS_fp0101, A_NE),
    code(0x3007, 0x3007, NH_devAct_pnu_x_fpTransRate, A_NE),  code(0x3008, 0x3008, NH_devAct_pnu_x_fpWS_fp0008, A_NE),
    code(0x3009, 0x3009, NH_devAct_pnu_x_fpWS_fp0010, A_NE),  code(0x4001, 0x4001, NH_devAct_pnu_x_fpWS_fp0003, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fpWS_fp0007, A_NEK),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__WIPE_SS__RECALL[] = {tally(NH_devTly_pnu_x_fp_WipeSnapShot, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__WIPE_SS__RECALL =
    route("PNU_X_ME_FLEX__WIPE_SS__RECALL", rows_PNU_X_ME_FLEX__WIPE_SS__RECALL, tally_PNU_X_ME_FLEX__WIPE_SS__RECALL);
// 7 WIPE_SS@STORE
constexpr uint16_t branch_PNU_X_ME_FLEX__WIPE_SS__STORE[] = {7, 5, END};
// 0x3001 goes to a different handler here than in RECALL and PTN_NO. There are no rows for 0x3002
// and 0x3007: while this leaf is active the first is matched only at the root and the second by no
// node on the path.
constexpr NodeRow rows_PNU_X_ME_FLEX__WIPE_SS__STORE[] = {
    code(0x3001, 0x3001, NH_devAct_pnu_x_fpWS_fp0002, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fpWS_fp0009, A_NEK),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__WIPE_SS__STORE[] = {tally(NH_devTly_pnu_x_fp_WipeSnapShot, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__WIPE_SS__STORE =
    route("PNU_X_ME_FLEX__WIPE_SS__STORE", rows_PNU_X_ME_FLEX__WIPE_SS__STORE, tally_PNU_X_ME_FLEX__WIPE_SS__STORE);
// 8 WIPE_SS@PTN_NO
constexpr uint16_t branch_PNU_X_ME_FLEX__WIPE_SS__PTN_NO[] = {8, 5, END};
// The ten codes 0x4002 to 0x400B go to another handler than in the sibling leaves, so the same
// keys change meaning with the active leaf. fp0003 sits on 0x400D here but on 0x4001 in RECALL, so
// a change to that handler affects two different codes.
constexpr NodeRow rows_PNU_X_ME_FLEX__WIPE_SS__PTN_NO[] = {
    code(0x3001, 0x3001, NH_devAct_pnu_x_fpWS_fp0001, A_NE),
    code(0x3002, 0x3002, NH_devAct_pnu_x_fpDWS_fp0101, A_NE),
    code(0x3007, 0x3007, NH_devAct_pnu_x_fpTransRate, A_NE),
    code(0x4000, 0x4000, NH_devAct_pnu_x_fpWS_fp0006, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fpWS_fp0005, A_NEK),
    code(0x400C, 0x400C, NH_devAct_pnu_x_fpWS_ExitPtnNo, A_NE),
    code(0x400D, 0x400D, NH_devAct_pnu_x_fpWS_fp0003, A_NE),
};
// This leaf alone uses the PtnNo tally; the other three leaves of WIPE_SS share the WipeSnapShot
// one.
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__WIPE_SS__PTN_NO[] = {tally(NH_devTly_pnu_x_fp_WS_PtnNo, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__WIPE_SS__PTN_NO =
    route("PNU_X_ME_FLEX__WIPE_SS__PTN_NO", rows_PNU_X_ME_FLEX__WIPE_SS__PTN_NO, tally_PNU_X_ME_FLEX__WIPE_SS__PTN_NO);
// 9 WIPE_SS@DELETE
constexpr uint16_t branch_PNU_X_ME_FLEX__WIPE_SS__DELETE[] = {9, 5, END};
// 0x3009 is the delete code in RECALL too, with a handler of its own there. In this leaf 0x3002 is
// matched only at the root, and 0x3001 at the root and at WIPE_SS, since neither has a row here.
constexpr NodeRow rows_PNU_X_ME_FLEX__WIPE_SS__DELETE[] = {
    code(0x3009, 0x3009, NH_devAct_pnu_x_fpWS_fp0011, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fpWS_fp0013, A_NEK),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__WIPE_SS__DELETE[] = {tally(NH_devTly_pnu_x_fp_WipeSnapShot, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__WIPE_SS__DELETE =
    route("PNU_X_ME_FLEX__WIPE_SS__DELETE", rows_PNU_X_ME_FLEX__WIPE_SS__DELETE, tally_PNU_X_ME_FLEX__WIPE_SS__DELETE);
// 10 DME_WIPE_SS
constexpr uint16_t branch_PNU_X_ME_FLEX__DME_WIPE_SS[] = {10, 0, 11, 12, 13, 14, END};
// Built like WIPE_SS but on 0x3002, the code that the root gives to this mode. 0x3001 has no row
// here, so in this mode it goes from the root straight to the active leaf.
constexpr NodeRow rows_PNU_X_ME_FLEX__DME_WIPE_SS[] = {
    code(0x3002, 0x3002, NH_devAct_pnu_x_fpDMEWipeSnapshot, A_NE),
};
constexpr NodeRoute route_PNU_X_ME_FLEX__DME_WIPE_SS =
    route("PNU_X_ME_FLEX__DME_WIPE_SS", rows_PNU_X_ME_FLEX__DME_WIPE_SS);
// 11 DME_WIPE_SS@RECALL
constexpr uint16_t branch_PNU_X_ME_FLEX__DME_WIPE_SS__RECALL[] = {11, 10, END};
// Uses the same code ranges as WIPE_SS@RECALL. 0x3001, 0x3002 and 0x3007 keep the same handlers,
// while the others move to the fpDWS set with numbers 100 higher: fpWS_fp0007 on the ten number
// codes becomes fpDWS_fp0107. The tables are separate, so a change of key layout meant for both
// modes has to be made in both.
constexpr NodeRow rows_PNU_X_ME_FLEX__DME_WIPE_SS__RECALL[] = {
    code(0x3001, 0x3001, NH_devAct_pnu_x_fpWS_fp0001, A_NE),   code(0x3002, 0x3002, NH_devAct_pnu_x_fpDWS_fp0101, A_NE),
    code(0x3007, 0x3007, NH_devAct_pnu_x_fpTransRate, A_NE),   code(0x3008, 0x3008, NH_devAct_pnu_x_fpDWS_fp0108, A_NE),
    code(0x3009, 0x3009, NH_devAct_pnu_x_fpDWS_fp0110, A_NE),  code(0x4001, 0x4001, NH_devAct_pnu_x_fpDWS_fp0103, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fpDWS_fp0107, A_NEK),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__DME_WIPE_SS__RECALL[] = {tally(NH_devTly_pnu_x_fp_DME_WipeSnapShot, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__DME_WIPE_SS__RECALL =
    route("PNU_X_ME_FLEX__DME_WIPE_SS__RECALL", rows_PNU_X_ME_FLEX__DME_WIPE_SS__RECALL,
          tally_PNU_X_ME_FLEX__DME_WIPE_SS__RECALL);
// 12 DME_WIPE_SS@STORE
constexpr uint16_t branch_PNU_X_ME_FLEX__DME_WIPE_SS__STORE[] = {12, 10, END};
// The counterpart of WIPE_SS@STORE, except that the first row is on 0x3002 instead of 0x3001,
// matching the code of its own mode. 0x3001 is therefore matched only at the root while this leaf
// is active.
constexpr NodeRow rows_PNU_X_ME_FLEX__DME_WIPE_SS__STORE[] = {
    code(0x3002, 0x3002, NH_devAct_pnu_x_fpDWS_fp0102, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fpDWS_fp0109, A_NEK),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__DME_WIPE_SS__STORE[] = {tally(NH_devTly_pnu_x_fp_DME_WipeSnapShot, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__DME_WIPE_SS__STORE =
    route("PNU_X_ME_FLEX__DME_WIPE_SS__STORE", rows_PNU_X_ME_FLEX__DME_WIPE_SS__STORE,
          tally_PNU_X_ME_FLEX__DME_WIPE_SS__STORE);
// 13 DME_WIPE_SS@PTN_NO
constexpr uint16_t branch_PNU_X_ME_FLEX__DME_WIPE_SS__PTN_NO[] = {13, 10, END};
// Row for row the same ranges as WIPE_SS@PTN_NO, with 0x4000 and the codes from 0x4002 up sent to
// the fpDWS handlers. The first three rows are identical in both leaves, so their handlers can be
// called from either mode and must not assume which one is active.
constexpr NodeRow rows_PNU_X_ME_FLEX__DME_WIPE_SS__PTN_NO[] = {
    code(0x3001, 0x3001, NH_devAct_pnu_x_fpWS_fp0001, A_NE),
    code(0x3002, 0x3002, NH_devAct_pnu_x_fpDWS_fp0101, A_NE),
    code(0x3007, 0x3007, NH_devAct_pnu_x_fpTransRate, A_NE),
    code(0x4000, 0x4000, NH_devAct_pnu_x_fpDWS_fp0106, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fpDWS_fp0105, A_NEK),
    code(0x400C, 0x400C, NH_devAct_pnu_x_fpDWS_ExitPtnNo, A_NE),
    code(0x400D, 0x400D, NH_devAct_pnu_x_fpDWS_fp0103, A_NE),
};
// As in WIPE_SS, only the PTN_NO leaf departs from the tally handler that its three siblings
// share.
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__DME_WIPE_SS__PTN_NO[] = {tally(NH_devTly_pnu_x_fp_DWS_PtnNo, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__DME_WIPE_SS__PTN_NO =
    route("PNU_X_ME_FLEX__DME_WIPE_SS__PTN_NO", rows_PNU_X_ME_FLEX__DME_WIPE_SS__PTN_NO,
          tally_PNU_X_ME_FLEX__DME_WIPE_SS__PTN_NO);
// 14 DME_WIPE_SS@DELETE
constexpr uint16_t branch_PNU_X_ME_FLEX__DME_WIPE_SS__DELETE[] = {14, 10, END};
// Only 0x3009 and the ten number codes have rows. 0x3001 is still matched at the root, and 0x3002
// at the root and at node 10, but 0x3007 is matched by no node on this path.
constexpr NodeRow rows_PNU_X_ME_FLEX__DME_WIPE_SS__DELETE[] = {
    code(0x3009, 0x3009, NH_devAct_pnu_x_fpDWS_fp0111, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fpDWS_fp0113, A_NEK),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__DME_WIPE_SS__DELETE[] = {tally(NH_devTly_pnu_x_fp_DME_WipeSnapShot, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__DME_WIPE_SS__DELETE =
    route("PNU_X_ME_FLEX__DME_WIPE_SS__DELETE", rows_PNU_X_ME_FLEX__DME_WIPE_SS__DELETE,
          tally_PNU_X_ME_FLEX__DME_WIPE_SS__DELETE);
// 15 SS
constexpr uint16_t branch_PNU_X_ME_FLEX__SS[] = {15, 0, 16, 17, 18, 19, END};
// These rows apply whichever of the four leaves is active, and they run before the leaf's own
// rows. 0x3009, for instance, comes here first; if DELETE is the active child afterwards, the same
// event goes on to delete_at_delete in node 19. A handler here that switches leaves must allow for
// that second call. 0x300A to 0x3013 is ten codes on one handler, hence the K.
constexpr NodeRow rows_PNU_X_ME_FLEX__SS[] = {
    code(0x3003, 0x3003, NH_devAct_pnu_x_fp_snapshot_at_snapshot, A_NE),
    code(0x3009, 0x3009, NH_devAct_pnu_x_fp_delete_at_snapshot, A_NE),
    code(0x300A, 0x3013, NH_devAct_pnu_x_fp_ss_bank01, A_NEK),
    code(0x3024, 0x3024, NH_devAct_pnu_x_fp_banksel_at_snapshot, A_NE),
};
// The mode node has a tally as well as its leaves, so one tally trace calls this handler first and
// the active leaf's after it, both on the same block status.
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__SS[] = {tally(NH_devTly_pnu_x_fp_snapshot, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__SS =
    route("PNU_X_ME_FLEX__SS", rows_PNU_X_ME_FLEX__SS, tally_PNU_X_ME_FLEX__SS);
// 16 SS@RECALL
constexpr uint16_t branch_PNU_X_ME_FLEX__SS__RECALL[] = {16, 15, END};
// 0x4000 and 0x4001 share one row and one handler, which needs K to tell them apart; the effect
// and shotbox leaves give these two codes separate rows. 0x3003 and 0x3009 are missing because
// node 15 already matches them for every leaf.
constexpr NodeRow rows_PNU_X_ME_FLEX__SS__RECALL[] = {
    code(0x3001, 0x3001, NH_devAct_pnu_x_fpWS_fp0001, A_NE),
    code(0x3002, 0x3002, NH_devAct_pnu_x_fpDWS_fp0101, A_NE),
    code(0x3007, 0x3007, NH_devAct_pnu_x_fpTransRate, A_NE),
    code(0x3008, 0x3008, NH_devAct_pnu_x_fp_ss_recall_undo, A_NE),
    code(0x4000, 0x4001, NH_devAct_pnu_x_fp_ss_attr, A_NEK),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fp_ss_recall_num, A_NEK),
    code(0x400C, 0x400C, NH_devAct_pnu_x_fp_ss_PrevBank, A_NE),
    code(0x400D, 0x400D, NH_devAct_pnu_x_fp_ss_NextBank, A_NE),
};
// T_N leaves out the B argument, in all four SS leaves, while SS itself uses T_NB. The pattern has
// to fit what the handler reads, so do not copy it from another mode without a check.
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__SS__RECALL[] = {tally(NH_devTly_pnu_x_fp_snapshot_recall, T_N)};
constexpr NodeRoute route_PNU_X_ME_FLEX__SS__RECALL =
    route("PNU_X_ME_FLEX__SS__RECALL", rows_PNU_X_ME_FLEX__SS__RECALL, tally_PNU_X_ME_FLEX__SS__RECALL);
// 17 SS@STORE
constexpr uint16_t branch_PNU_X_ME_FLEX__SS__STORE[] = {17, 15, END};
// 0x3003 has a row at all three levels of this path, at the root, in SS and here, and is offered
// to them in that order. The other two rows use the same codes as RECALL, but the ten number codes
// lead to the store handler.
constexpr NodeRow rows_PNU_X_ME_FLEX__SS__STORE[] = {
    code(0x3003, 0x3003, NH_devAct_pnu_x_fp_snapshot_at_store, A_NE),
    code(0x4000, 0x4001, NH_devAct_pnu_x_fp_ss_attr, A_NEK),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fp_ss_store_num, A_NEK),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__SS__STORE[] = {tally(NH_devTly_pnu_x_fp_snapshot_store, T_N)};
constexpr NodeRoute route_PNU_X_ME_FLEX__SS__STORE =
    route("PNU_X_ME_FLEX__SS__STORE", rows_PNU_X_ME_FLEX__SS__STORE, tally_PNU_X_ME_FLEX__SS__STORE);
// 18 SS@BANK_SEL
constexpr uint16_t branch_PNU_X_ME_FLEX__SS__BANK_SEL[] = {18, 15, END};
// 0x400D leads to the same handler as 0x3024 does in node 15, but from here it is called for node
// 18. The handler therefore cannot take for granted that its node is the SS mode node, or that the
// node has children. Unlike in RECALL, 0x4001 has no row, as 0x4000 stands alone.
constexpr NodeRow rows_PNU_X_ME_FLEX__SS__BANK_SEL[] = {
    code(0x3001, 0x3001, NH_devAct_pnu_x_fpWS_fp0001, A_NE),
    code(0x3002, 0x3002, NH_devAct_pnu_x_fpDWS_fp0101, A_NE),
    code(0x3007, 0x3007, NH_devAct_pnu_x_fpTransRate, A_NE),
    code(0x4000, 0x4000, NH_devAct_pnu_x_fp_ss_FixBankSel, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fp_ss_banksel_num, A_NEK),
    code(0x400C, 0x400C, NH_devAct_pnu_x_fp_ss_ExitBankSel, A_NE),
    code(0x400D, 0x400D, NH_devAct_pnu_x_fp_banksel_at_snapshot, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__SS__BANK_SEL[] = {tally(NH_devTly_pnu_x_fp_snapshot_banksel, T_N)};
constexpr NodeRoute route_PNU_X_ME_FLEX__SS__BANK_SEL =
    route("PNU_X_ME_FLEX__SS__BANK_SEL", rows_PNU_X_ME_FLEX__SS__BANK_SEL, tally_PNU_X_ME_FLEX__SS__BANK_SEL);
// 19 SS@DELETE
constexpr uint16_t branch_PNU_X_ME_FLEX__SS__DELETE[] = {19, 15, END};
// The second stage for 0x3009: node 15 is offered the code first, and this row sees it only if
// DELETE is the active child when that handler has returned.
constexpr NodeRow rows_PNU_X_ME_FLEX__SS__DELETE[] = {
    code(0x3009, 0x3009, NH_devAct_pnu_x_fp_delete_at_delete, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fp_ss_delete_num, A_NEK),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__SS__DELETE[] = {tally(NH_devTly_pnu_x_fp_snapshot_undo, T_N)};
constexpr NodeRoute route_PNU_X_ME_FLEX__SS__DELETE =
    route("PNU_X_ME_FLEX__SS__DELETE", rows_PNU_X_ME_FLEX__SS__DELETE, tally_PNU_X_ME_FLEX__SS__DELETE);
// 20 MASTER_EFFECT
constexpr uint16_t branch_PNU_X_ME_FLEX__MASTER_EFFECT[] = {20, 0, 21, 22, END};
// 0x3001 and 0x3002 are matched here for both leaves, while 0x3007 is left to each leaf. 0x3004,
// the code that the root gives to this mode, has no row here or in the leaves, so a repeat of it
// is handled at the root alone.
constexpr NodeRow rows_PNU_X_ME_FLEX__MASTER_EFFECT[] = {
    code(0x3001, 0x3001, NH_devAct_pnu_x_fpWS_fp0001, A_NE),
    code(0x3002, 0x3002, NH_devAct_pnu_x_fpDWS_fp0101, A_NE),
    code(0x300A, 0x3013, NH_devAct_pnu_x_fp_eff_bank01, A_NEK),
    code(0x3024, 0x3024, NH_devAct_pnu_x_fp_eff_banksel_at_effect, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__MASTER_EFFECT[] = {tally(NH_devTly_pnu_x_fp_effect, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__MASTER_EFFECT =
    route("PNU_X_ME_FLEX__MASTER_EFFECT", rows_PNU_X_ME_FLEX__MASTER_EFFECT, tally_PNU_X_ME_FLEX__MASTER_EFFECT);
// 21 MASTER_EFFECT@RECALL
constexpr uint16_t branch_PNU_X_ME_FLEX__MASTER_EFFECT__RECALL[] = {21, 20, END};
// 0x400C and 0x400D step through the banks and the ten codes between them and 0x4001 pick a
// number, the same layout as in SS and SHOTBOX. A new leaf that follows this layout should leave
// 0x4002 to 0x400B to one K row.
constexpr NodeRow rows_PNU_X_ME_FLEX__MASTER_EFFECT__RECALL[] = {
    code(0x3007, 0x3007, NH_devAct_pnu_x_fpTransRate, A_NE),
    code(0x4000, 0x4000, NH_devAct_pnu_x_fp_eff_run, A_NE),
    code(0x4001, 0x4001, NH_devAct_pnu_x_fp_TL_Rewind, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fp_eff_recall_num, A_NEK),
    code(0x400C, 0x400C, NH_devAct_pnu_x_fp_eff_PrevBank, A_NE),
    code(0x400D, 0x400D, NH_devAct_pnu_x_fp_eff_NextBank, A_NE),
};
// Runs after the tally of node 20 in the same trace, since a parent is visited before its active
// child.
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__MASTER_EFFECT__RECALL[] = {tally(NH_devTly_pnu_x_fp_effect_recall, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__MASTER_EFFECT__RECALL =
    route("PNU_X_ME_FLEX__MASTER_EFFECT__RECALL", rows_PNU_X_ME_FLEX__MASTER_EFFECT__RECALL,
          tally_PNU_X_ME_FLEX__MASTER_EFFECT__RECALL);
// 22 MASTER_EFFECT@BANK_SEL
constexpr uint16_t branch_PNU_X_ME_FLEX__MASTER_EFFECT__BANK_SEL[] = {22, 20, END};
// 0x400C and 0x400D change meaning between the leaves: previous and next bank in RECALL, but here
// exit and the bank select handler that node 20 has on 0x3024. That handler is thus called for
// node 20 or node 22, depending on the code. 0x4001 matches nothing on this path.
constexpr NodeRow rows_PNU_X_ME_FLEX__MASTER_EFFECT__BANK_SEL[] = {
    code(0x3007, 0x3007, NH_devAct_pnu_x_fpTransRate, A_NE),
    code(0x4000, 0x4000, NH_devAct_pnu_x_fp_eff_FixBankSel, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fp_eff_banksel_num, A_NEK),
    code(0x400C, 0x400C, NH_devAct_pnu_x_fp_eff_ExitBankSel, A_NE),
    code(0x400D, 0x400D, NH_devAct_pnu_x_fp_eff_banksel_at_effect, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__MASTER_EFFECT__BANK_SEL[] = {
    tally(NH_devTly_pnu_x_fp_effect_banksel, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__MASTER_EFFECT__BANK_SEL =
    route("PNU_X_ME_FLEX__MASTER_EFFECT__BANK_SEL", rows_PNU_X_ME_FLEX__MASTER_EFFECT__BANK_SEL,
          tally_PNU_X_ME_FLEX__MASTER_EFFECT__BANK_SEL);
// 23 SHOTBOX
constexpr uint16_t branch_PNU_X_ME_FLEX__SHOTBOX[] = {23, 0, 24, 25, END};
// Only the bank codes are shared by the two leaves. 0x3001, 0x3002 and 0x3007 are repeated in each
// leaf instead, so a further leaf would need them too, and adding them here as well would offer
// the same code twice in one trace.
constexpr NodeRow rows_PNU_X_ME_FLEX__SHOTBOX[] = {
    code(0x300A, 0x3013, NH_devAct_pnu_x_fp_sb_bank01, A_NEK),
    code(0x3024, 0x3024, NH_devAct_pnu_x_fp_sb_banksel_at_shotbox, A_NE),
};
// No tally at this level, unlike SS, MASTER_EFFECT and MACRO; a tally trace in this mode calls
// only the active leaf's handler.
constexpr NodeRoute route_PNU_X_ME_FLEX__SHOTBOX = route("PNU_X_ME_FLEX__SHOTBOX", rows_PNU_X_ME_FLEX__SHOTBOX);
// 24 SHOTBOX@RECALL
constexpr uint16_t branch_PNU_X_ME_FLEX__SHOTBOX__RECALL[] = {24, 23, END};
// The rows from 0x4000 up cover the same codes as MASTER_EFFECT@RECALL, each with a shotbox
// handler. The ranges must stay disjoint: 0x4002 to 0x400B ends right before 0x400C, so widening
// it by one code would also cover PrevBank.
constexpr NodeRow rows_PNU_X_ME_FLEX__SHOTBOX__RECALL[] = {
    code(0x3001, 0x3001, NH_devAct_pnu_x_fpWS_fp0001, A_NE),
    code(0x3002, 0x3002, NH_devAct_pnu_x_fpDWS_fp0101, A_NE),
    code(0x3007, 0x3007, NH_devAct_pnu_x_fpTransRate, A_NE),
    code(0x4000, 0x4000, NH_devAct_pnu_x_fp_sb_run, A_NE),
    code(0x4001, 0x4001, NH_devAct_pnu_x_fp_sb_rewind, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fp_sb_recall_num, A_NEK),
    code(0x400C, 0x400C, NH_devAct_pnu_x_fp_sb_PrevBank, A_NE),
    code(0x400D, 0x400D, NH_devAct_pnu_x_fp_sb_NextBank, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__SHOTBOX__RECALL[] = {tally(NH_devTly_pnu_x_fp_shotbox_recall, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__SHOTBOX__RECALL =
    route("PNU_X_ME_FLEX__SHOTBOX__RECALL", rows_PNU_X_ME_FLEX__SHOTBOX__RECALL, tally_PNU_X_ME_FLEX__SHOTBOX__RECALL);
// 25 SHOTBOX@BANK_SEL
constexpr uint16_t branch_PNU_X_ME_FLEX__SHOTBOX__BANK_SEL[] = {25, 23, END};
// Repeats the first three rows of RECALL because node 23 does not have them. The ten number codes
// now select a bank, and 0x400D calls the same handler as 0x3024 does in node 23, so it can be
// called for either node.
constexpr NodeRow rows_PNU_X_ME_FLEX__SHOTBOX__BANK_SEL[] = {
    code(0x3001, 0x3001, NH_devAct_pnu_x_fpWS_fp0001, A_NE),
    code(0x3002, 0x3002, NH_devAct_pnu_x_fpDWS_fp0101, A_NE),
    code(0x3007, 0x3007, NH_devAct_pnu_x_fpTransRate, A_NE),
    code(0x4000, 0x4000, NH_devAct_pnu_x_fp_sb_FixBankSel, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fp_sb_banksel_num, A_NEK),
    code(0x400C, 0x400C, NH_devAct_pnu_x_fp_sb_ExitBankSel, A_NE),
    code(0x400D, 0x400D, NH_devAct_pnu_x_fp_sb_banksel_at_shotbox, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__SHOTBOX__BANK_SEL[] = {tally(NH_devTly_pnu_x_fp_shotbox_banksel, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__SHOTBOX__BANK_SEL = route(
    "PNU_X_ME_FLEX__SHOTBOX__BANK_SEL", rows_PNU_X_ME_FLEX__SHOTBOX__BANK_SEL, tally_PNU_X_ME_FLEX__SHOTBOX__BANK_SEL);
// 26 MACRO
constexpr uint16_t branch_PNU_X_ME_FLEX__MACRO[] = {26, 0, 27, 28, 29, 30, 31, 32, END};
// 0x300A to 0x3023 is 26 codes, against ten for the bank rows of the other modes, and it ends
// right before 0x3024, which has its own handler; one code more would make the two rows overlap.
// The rows for 0x3001, 0x3002 and 0x3007 are kept here once for all six leaves, so these codes
// work in every macro leaf.
constexpr NodeRow rows_PNU_X_ME_FLEX__MACRO[] = {
    code(0x3001, 0x3001, NH_devAct_pnu_x_fpWS_fp0001, A_NE),
    code(0x3002, 0x3002, NH_devAct_pnu_x_fpDWS_fp0101, A_NE),
    code(0x3007, 0x3007, NH_devAct_pnu_x_fpTransRate, A_NE),
    code(0x300A, 0x3023, NH_devAct_pnu_x_fp_macro_Bank01, A_NEK),
    code(0x3024, 0x3024, NH_devAct_pnu_x_fp_macro_Banksel_at_macro, A_NE),
};
// Called for every macro leaf, before the leaf's own tally, with the same block status; what it
// writes can be overwritten by the leaf.
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__MACRO[] = {tally(NH_devTly_pnu_x_fp_macro, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__MACRO =
    route("PNU_X_ME_FLEX__MACRO", rows_PNU_X_ME_FLEX__MACRO, tally_PNU_X_ME_FLEX__MACRO);
// 27 MACRO@RECALL
constexpr uint16_t branch_PNU_X_ME_FLEX__MACRO__RECALL[] = {27, 26, END};
// The take row passes only E, so its handler is not told which node it was called for. 0x3009 has
// one handler here and another in the DELETE leaf, and the mode node does not match it, so in the
// other four leaves the code has no effect.
constexpr NodeRow rows_PNU_X_ME_FLEX__MACRO__RECALL[] = {
    code(0x3009, 0x3009, NH_devAct_pnu_x_fp_macro_Delete_at_recall, A_NE),
    code(0x4000, 0x4000, NH_devAct_pnu_x_fp_macro_take, A_E),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fp_macro_recall_num, A_NEK),
    code(0x400C, 0x400C, NH_devAct_pnu_x_fp_macro_PrevBank, A_NE),
    code(0x400D, 0x400D, NH_devAct_pnu_x_fp_macro_NextBank, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__MACRO__RECALL[] = {tally(NH_devTly_pnu_x_fp_macro_recall, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__MACRO__RECALL =
    route("PNU_X_ME_FLEX__MACRO__RECALL", rows_PNU_X_ME_FLEX__MACRO__RECALL, tally_PNU_X_ME_FLEX__MACRO__RECALL);
// 28 MACRO@EDIT
constexpr uint16_t branch_PNU_X_ME_FLEX__MACRO__EDIT[] = {28, 26, END};
// One handler for the ten number codes and nothing else at this level: 0x4000, 0x4001, 0x400C and
// 0x400D match nothing while EDIT is active. The shared codes still work through node 26.
constexpr NodeRow rows_PNU_X_ME_FLEX__MACRO__EDIT[] = {
    code(0x4002, 0x400B, NH_devAct_pnu_x_fp_macro_Edit_num, A_NEK),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__MACRO__EDIT[] = {tally(NH_devTly_pnu_x_fp_macro_Store, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__MACRO__EDIT =
    route("PNU_X_ME_FLEX__MACRO__EDIT", rows_PNU_X_ME_FLEX__MACRO__EDIT, tally_PNU_X_ME_FLEX__MACRO__EDIT);
// 29 MACRO@BANK_SEL
constexpr uint16_t branch_PNU_X_ME_FLEX__MACRO__BANK_SEL[] = {29, 26, END};
// The same four code ranges as in the effect leaf for bank selection, where 0x4000 fixes the
// choice and 0x400C leaves. 0x400D reuses the handler that node 26 has on 0x3024 and calls it for
// node 29.
constexpr NodeRow rows_PNU_X_ME_FLEX__MACRO__BANK_SEL[] = {
    code(0x4000, 0x4000, NH_devAct_pnu_x_fp_macro_FixBankSel, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fp_macro_banksel_num, A_NEK),
    code(0x400C, 0x400C, NH_devAct_pnu_x_fp_macro_ExitBankSel, A_NE),
    code(0x400D, 0x400D, NH_devAct_pnu_x_fp_macro_Banksel_at_macro, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__MACRO__BANK_SEL[] = {tally(NH_devTly_pnu_x_fp_macro_banksel, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__MACRO__BANK_SEL =
    route("PNU_X_ME_FLEX__MACRO__BANK_SEL", rows_PNU_X_ME_FLEX__MACRO__BANK_SEL, tally_PNU_X_ME_FLEX__MACRO__BANK_SEL);
// 30 MACRO@DELETE
constexpr uint16_t branch_PNU_X_ME_FLEX__MACRO__DELETE[] = {30, 26, END};
// 0x3009 is matched here and in RECALL but not in node 26, so unlike in SS the code is offered to
// just one handler per trace, unless an earlier node on the path changes the active child.
constexpr NodeRow rows_PNU_X_ME_FLEX__MACRO__DELETE[] = {
    code(0x3009, 0x3009, NH_devAct_pnu_x_fp_macro_Delete_at_delete, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fp_macro_del_num, A_NEK),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__MACRO__DELETE[] = {tally(NH_devTly_pnu_x_fp_macro_Delete, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__MACRO__DELETE =
    route("PNU_X_ME_FLEX__MACRO__DELETE", rows_PNU_X_ME_FLEX__MACRO__DELETE, tally_PNU_X_ME_FLEX__MACRO__DELETE);
// 31 MACRO@EXPANSE
constexpr uint16_t branch_PNU_X_ME_FLEX__MACRO__EXPANSE[] = {31, 26, END};
// Here 0x4002 to 0x400B is not a block of numbers: single codes in it are separate commands, so no
// row needs K. 0x4002, 0x4007, 0x4009 and 0x400D have no row and do nothing. Two rows pass only E,
// so their handlers do not learn the node. Moving a command to another code means checking that
// the code is not already taken in this table.
constexpr NodeRow rows_PNU_X_ME_FLEX__MACRO__EXPANSE[] = {
    code(0x4000, 0x4000, NH_devAct_pnu_x_fp_macro_Event_next_EXP, A_NE),
    code(0x4001, 0x4001, NH_devAct_pnu_x_fp_macro_Event_prev_EXP, A_NE),
    code(0x4003, 0x4003, NH_devAct_pnu_x_fp_macro_Event_ins_EXP, A_NE),
    code(0x4004, 0x4004, NH_devAct_pnu_x_fp_macro_Event_mod_EXP, A_NE),
    code(0x4005, 0x4005, NH_devAct_pnu_x_fp_macro_Event_del_EXP, A_NE),
    code(0x4006, 0x4006, NH_devAct_fp_macro_Event_PauseTime_EXP, A_NE),
    code(0x4008, 0x4008, NH_devAct_fp_macro_Event_all, A_E),
    code(0x400A, 0x400A, NH_devAct_fp_macro_AutoInsert_EXP, A_E),
    code(0x400B, 0x400B, NH_devAct_pnu_x_fp_macro_Event_Store_EXP, A_NE),
    code(0x400C, 0x400C, NH_devAct_pnu_x_fp_macro_Event_exit_EXP, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__MACRO__EXPANSE[] = {tally(NH_devTly_pnu_x_fp_macro_Expanse, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__MACRO__EXPANSE =
    route("PNU_X_ME_FLEX__MACRO__EXPANSE", rows_PNU_X_ME_FLEX__MACRO__EXPANSE, tally_PNU_X_ME_FLEX__MACRO__EXPANSE);
// 32 MACRO@PAUSE
constexpr uint16_t branch_PNU_X_ME_FLEX__MACRO__PAUSE[] = {32, 26, END};
// 0x400D calls the handler that EXPANSE has on 0x4006, so it must work when called for node 31 and
// for node 32. The ten number codes need K as in the other leaves that take numbers, and 0x4001 is
// not used.
constexpr NodeRow rows_PNU_X_ME_FLEX__MACRO__PAUSE[] = {
    code(0x4000, 0x4000, NH_devAct_pnu_x_fp_macro_PauseTime_Enter, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fp_macro_PauseTime_num, A_NEK),
    code(0x400C, 0x400C, NH_devAct_pnu_x_fp_macro_PauseTime_Exit, A_NE),
    code(0x400D, 0x400D, NH_devAct_fp_macro_Event_PauseTime_EXP, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__MACRO__PAUSE[] = {tally(NH_devTly_pnu_x_fp_macro_PauseTime, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__MACRO__PAUSE =
    route("PNU_X_ME_FLEX__MACRO__PAUSE", rows_PNU_X_ME_FLEX__MACRO__PAUSE, tally_PNU_X_ME_FLEX__MACRO__PAUSE);
// 33 TRANSRATE
constexpr uint16_t branch_PNU_X_ME_FLEX__TRANSRATE[] = {33, 0, END};
// This node sits directly under the root, so its path has two nodes and no mode node matches codes
// for it. That is why 0x3001, 0x3002 and 0x3007 have rows of their own here. The root has no row
// for 0x3007, so this leaf is the only one to match it while it is active.
constexpr NodeRow rows_PNU_X_ME_FLEX__TRANSRATE[] = {
    code(0x3001, 0x3001, NH_devAct_pnu_x_fpWS_fp0001, A_NE),  code(0x3002, 0x3002, NH_devAct_pnu_x_fpDWS_fp0101, A_NE),
    code(0x3007, 0x3007, NH_devAct_pnu_x_fpTransRate, A_NE),  code(0x4000, 0x4000, NH_devAct_pnu_x_fpTransEnter, A_NE),
    code(0x4002, 0x400B, NH_devAct_pnu_x_fpTransNum, A_NEK),  code(0x400C, 0x400C, NH_devAct_fpTC, A_NE),
    code(0x400D, 0x400D, NH_devAct_pnu_x_fpTransClear, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_FLEX__TRANSRATE[] = {tally(NH_devTly_pnu_x_fpDispTrans, T_NB)};
constexpr NodeRoute route_PNU_X_ME_FLEX__TRANSRATE =
    route("PNU_X_ME_FLEX__TRANSRATE", rows_PNU_X_ME_FLEX__TRANSRATE, tally_PNU_X_ME_FLEX__TRANSRATE);
}  // namespace

// A node's number is its position here, and the branch lists and the status array refer to nodes
// by that number. Names cannot identify a node, as RECALL alone occurs seven times. Inserting an
// entry shifts all later numbers, so the branch lists, the status array, both lengths of 34 and
// the count in node_treeTable must change with it. Nodes with a null control function are only
// marked as on the path by a control trace.
const NODE_BODY NodeList_PNU_X_ME_FLEX_default[34] = {
    body("PNU_X_ME_FLEX", branch_PNU_X_ME_FLEX, nodeControl_Std, route_PNU_X_ME_FLEX),
    body("KEY", branch_PNU_X_ME_FLEX__KEY, nodeControl_Std, route_PNU_X_ME_FLEX__KEY),
    body("RECALL", branch_PNU_X_ME_FLEX__KEY__RECALL, nullptr, route_PNU_X_ME_FLEX__KEY__RECALL),
    body("STORE", branch_PNU_X_ME_FLEX__KEY__STORE, nullptr, route_PNU_X_ME_FLEX__KEY__STORE),
    body("DELETE", branch_PNU_X_ME_FLEX__KEY__DELETE, nullptr, route_PNU_X_ME_FLEX__KEY__DELETE),
    body("WIPE_SS", branch_PNU_X_ME_FLEX__WIPE_SS, nodeControl_Std, route_PNU_X_ME_FLEX__WIPE_SS),
    body("RECALL", branch_PNU_X_ME_FLEX__WIPE_SS__RECALL, nullptr, route_PNU_X_ME_FLEX__WIPE_SS__RECALL),
    body("STORE", branch_PNU_X_ME_FLEX__WIPE_SS__STORE, nullptr, route_PNU_X_ME_FLEX__WIPE_SS__STORE),
    body("PTN_NO", branch_PNU_X_ME_FLEX__WIPE_SS__PTN_NO, nullptr, route_PNU_X_ME_FLEX__WIPE_SS__PTN_NO),
    body("DELETE", branch_PNU_X_ME_FLEX__WIPE_SS__DELETE, nullptr, route_PNU_X_ME_FLEX__WIPE_SS__DELETE),
    body("DME_WIPE_SS", branch_PNU_X_ME_FLEX__DME_WIPE_SS, nodeControl_Std, route_PNU_X_ME_FLEX__DME_WIPE_SS),
    body("RECALL", branch_PNU_X_ME_FLEX__DME_WIPE_SS__RECALL, nullptr, route_PNU_X_ME_FLEX__DME_WIPE_SS__RECALL),
    body("STORE", branch_PNU_X_ME_FLEX__DME_WIPE_SS__STORE, nullptr, route_PNU_X_ME_FLEX__DME_WIPE_SS__STORE),
    body("PTN_NO", branch_PNU_X_ME_FLEX__DME_WIPE_SS__PTN_NO, nullptr, route_PNU_X_ME_FLEX__DME_WIPE_SS__PTN_NO),
    body("DELETE", branch_PNU_X_ME_FLEX__DME_WIPE_SS__DELETE, nullptr, route_PNU_X_ME_FLEX__DME_WIPE_SS__DELETE),
    body("SS", branch_PNU_X_ME_FLEX__SS, nodeControl_Std, route_PNU_X_ME_FLEX__SS),
    body("RECALL", branch_PNU_X_ME_FLEX__SS__RECALL, nullptr, route_PNU_X_ME_FLEX__SS__RECALL),
    body("STORE", branch_PNU_X_ME_FLEX__SS__STORE, nullptr, route_PNU_X_ME_FLEX__SS__STORE),
    body("BANK_SEL", branch_PNU_X_ME_FLEX__SS__BANK_SEL, nullptr, route_PNU_X_ME_FLEX__SS__BANK_SEL),
    body("DELETE", branch_PNU_X_ME_FLEX__SS__DELETE, nullptr, route_PNU_X_ME_FLEX__SS__DELETE),
    body("MASTER_EFFECT", branch_PNU_X_ME_FLEX__MASTER_EFFECT, nodeControl_Std, route_PNU_X_ME_FLEX__MASTER_EFFECT),
    body("RECALL", branch_PNU_X_ME_FLEX__MASTER_EFFECT__RECALL, nullptr, route_PNU_X_ME_FLEX__MASTER_EFFECT__RECALL),
    body("BANK_SEL", branch_PNU_X_ME_FLEX__MASTER_EFFECT__BANK_SEL, nullptr,
         route_PNU_X_ME_FLEX__MASTER_EFFECT__BANK_SEL),
    body("SHOTBOX", branch_PNU_X_ME_FLEX__SHOTBOX, nodeControl_Std, route_PNU_X_ME_FLEX__SHOTBOX),
    body("RECALL", branch_PNU_X_ME_FLEX__SHOTBOX__RECALL, nullptr, route_PNU_X_ME_FLEX__SHOTBOX__RECALL),
    body("BANK_SEL", branch_PNU_X_ME_FLEX__SHOTBOX__BANK_SEL, nullptr, route_PNU_X_ME_FLEX__SHOTBOX__BANK_SEL),
    body("MACRO", branch_PNU_X_ME_FLEX__MACRO, nodeControl_Std, route_PNU_X_ME_FLEX__MACRO),
    body("RECALL", branch_PNU_X_ME_FLEX__MACRO__RECALL, nullptr, route_PNU_X_ME_FLEX__MACRO__RECALL),
    body("EDIT", branch_PNU_X_ME_FLEX__MACRO__EDIT, nullptr, route_PNU_X_ME_FLEX__MACRO__EDIT),
    body("BANK_SEL", branch_PNU_X_ME_FLEX__MACRO__BANK_SEL, nullptr, route_PNU_X_ME_FLEX__MACRO__BANK_SEL),
    body("DELETE", branch_PNU_X_ME_FLEX__MACRO__DELETE, nullptr, route_PNU_X_ME_FLEX__MACRO__DELETE),
    body("EXPANSE", branch_PNU_X_ME_FLEX__MACRO__EXPANSE, nullptr, route_PNU_X_ME_FLEX__MACRO__EXPANSE),
    body("PAUSE", branch_PNU_X_ME_FLEX__MACRO__PAUSE, nullptr, route_PNU_X_ME_FLEX__MACRO__PAUSE),
    body("TRANSRATE", branch_PNU_X_ME_FLEX__TRANSRATE, nodeControl_Std, route_PNU_X_ME_FLEX__TRANSRATE),
};
// Six entries to a line, in node order. The two equal values name the child that is active at the
// start, so the first path is 0, 1, 2: the root selects KEY, and KEY selects RECALL. Each mode
// with leaves starts on its first one, as node 5 on 6 and node 26 on 27. Nodes 21 and 31 hold ALL
// but have no children, so the walk finds the end mark at once and stops there. A number that is
// not a child of its node would make the trace fail.
const NODE_STATUS NodeStatus_PNU_X_ME_FLEX_default[34] = {
    {0, 1, 1},       {0, 2, 2},       {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, 6, 6},
    {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, 11, 11},     {0, NONE, NONE},
    {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, 16, 16},     {0, NONE, NONE}, {0, NONE, NONE},
    {0, NONE, NONE}, {0, NONE, NONE}, {0, 21, 21},     {0, ALL, ALL},   {0, NONE, NONE}, {0, 24, 24},
    {0, NONE, NONE}, {0, NONE, NONE}, {0, 27, 27},     {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE},
    {0, NONE, NONE}, {0, ALL, ALL},   {0, NONE, NONE}, {0, NONE, NONE},
};

// ---- PNU_X_ME_K_TRANS ---------------------------------------------------------------------------
namespace {
// 0 (root)
constexpr uint16_t branch_PNU_X_ME_K_TRANS[] = {0, 0, END};
// One row covers the 32 devices 0x0 to 0x1F of type 5. It passes no K, unlike the wide rows of the
// tree above, so the handler has to tell the devices apart by the event it is given.
constexpr NodeRow rows_PNU_X_ME_K_TRANS[] = {
    tag(5, 0x0, 0x1F, NH_devAct_pnu_x_me_k_trans, A_NE),
};
// The only tally of this tree, called once per tally trace, as there is no child to go on to.
constexpr NodeTallyCall tally_PNU_X_ME_K_TRANS[] = {tally(NH_devTly_pnu_x_me_k_trans, T_NB)};
constexpr NodeRoute route_PNU_X_ME_K_TRANS = route("PNU_X_ME_K_TRANS", rows_PNU_X_ME_K_TRANS, tally_PNU_X_ME_K_TRANS);
}  // namespace

// A tree of one node: the root names itself as its parent and its branch list ends before any
// child. Each trace therefore makes a single visit, and the walk's budget, taken from the count of
// 1, is just enough for it.
const NODE_BODY NodeList_PNU_X_ME_K_TRANS_default[1] = {
    body("PNU_X_ME_K_TRANS", branch_PNU_X_ME_K_TRANS, nodeControl_Std, route_PNU_X_ME_K_TRANS),
};
// With no child to select, both values are NONE, so there is no path below the root.
const NODE_STATUS NodeStatus_PNU_X_ME_K_TRANS_default[1] = {
    {0, NONE, NONE},
};
