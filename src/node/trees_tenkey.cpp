// The ten-key, top menu and multi-function ten-key trees.  Inputs are
// device tags.  The ten-key tree's lists are named NU, its functions TENKEY.
#include <iterator>

#include "node/node_tree_rows.h"
#include "node/node_trees.h"

using namespace node_rows;

// ---- TENKEY -------------------------------------------------------------------------------------
namespace {
// 0 (root)
constexpr uint16_t branch_TENKEY[] = {0, 0, 1, 39, END};
// The branch array above reads as own index, parent index, child indexes, END. For the root, {0,
// 0, 1, 39, END} is node 0, given itself as parent because nothing is above it, with children 1
// (NORMAL) and 39 (LINK). A leaf has no child numbers, as in {4, 3, END}, so END is what closes a
// list of varying length. The indexes are positions in NodeList_NU_default, so the branch arrays
// and that list have to be renumbered together.
constexpr NodeRow rows_TENKEY[] = {
    tag(5, 0x3, 0x3, NH_devAct_nu_store_super, A_E),
};
// The name is followed by the rows if the node has any, then by the tally calls if it has any;
// this node has no tally. The string spells the path from the root with double underscores. That
// keeps it unique, while the short names given to body() repeat: NORMAL alone is used for seven
// nodes of this tree.
constexpr NodeRoute route_TENKEY = route("TENKEY", rows_TENKEY);
// 1 NORMAL
constexpr uint16_t branch_TENKEY__NORMAL[] = {1, 0, 2, 14, 26, 32, END};
// Tags 0x102 to 0x105 line up with the four children SNAPSHOT, EFFECT, SHOTBOX and MACRO. The same
// tags get other handlers further down: 0x102 is nu_snapshot here, nu_snapshot_at_snapshot in node
// 2 and nu_snapshot_at_select in node 12. What a mode key does therefore depends on the place in
// the tree, and a change to one of these keys means looking at the deeper rows too.
constexpr NodeRow rows_TENKEY__NORMAL[] = {
    tag(5, 0x102, 0x102, NH_devAct_nu_snapshot, A_NE),
    tag(5, 0x103, 0x103, NH_devAct_nu_effect, A_NE),
    tag(5, 0x104, 0x104, NH_devAct_nu_shotbox, A_NE),
    tag(5, 0x105, 0x105, NH_devAct_nu_macro, A_NE),
};
constexpr NodeRoute route_TENKEY__NORMAL = route("TENKEY__NORMAL", rows_TENKEY__NORMAL);
// 2 NORMAL@SNAPSHOT
constexpr uint16_t branch_TENKEY__NORMAL__SNAPSHOT[] = {2, 1, 3, 6, 12, 13, END};
// These two rows sit above the children 3, 6, 12 and 13 instead of being copied into them. Some of
// those branches list the same tags again with handlers of their own: 0x1 in node 13, and 0x102 in
// nodes 7, 11 and 12.
constexpr NodeRow rows_TENKEY__NORMAL__SNAPSHOT[] = {
    tag(5, 0x1, 0x1, NH_devAct_nu_ss_storestatus_at_snapshot, A_NE),
    tag(5, 0x102, 0x102, NH_devAct_nu_snapshot_at_snapshot, A_NE),
};
constexpr NodeRoute route_TENKEY__NORMAL__SNAPSHOT = route("TENKEY__NORMAL__SNAPSHOT", rows_TENKEY__NORMAL__SNAPSHOT);
// 3 NORMAL@SNAPSHOT@NORMAL
constexpr uint16_t branch_TENKEY__NORMAL__SNAPSHOT__NORMAL[] = {3, 2, 4, 5, END};
// A row matches on its first argument together with an inclusive tag range, so a single key has
// equal ends and 0x102 to 0x10B covers ten tags. The first argument matters: 0x102 with 0 goes to
// nu_ss_number here, while 0x102 with 5 is the snapshot key of nodes 1 and 2. No two rows of this
// node overlap, so their order does not decide which one matches; keep it that way when adding a
// range.
constexpr NodeRow rows_TENKEY__NORMAL__SNAPSHOT__NORMAL[] = {
    tag(0, 0x102, 0x10B, NH_devAct_nu_ss_number, A_E), tag(5, 0x0, 0x0, NH_devAct_nu_ss_undo, A_E),
    tag(5, 0x3, 0x3, NH_devAct_nu_ss_store, A_NE),     tag(5, 0x4, 0x4, NH_devAct_nu_ss_recall, A_NE),
    tag(5, 0x5, 0x5, NH_devAct_nu_ss_master, A_NE),    tag(5, 0x6, 0x6, NH_devAct_nu_ss_all, A_E),
    tag(5, 0x10, 0x11, NH_devAct_nu_ss_attr, A_E),     tag(5, 0x110, 0x11D, NH_devAct_nu_ss_region, A_E),
    tag(5, 0x120, 0x127, NH_devAct_nu_ss_region, A_E), tag(5, 0x130, 0x138, NH_devAct_nu_ss_region, A_E),
};
// nu_ss with T_B is shared by nodes 3, 7 and 10, so a change in that function also shows in the
// MASTER branch. The RECALL and STORE children below bring their own tally calls, with T_NONE.
constexpr NodeTallyCall tally_TENKEY__NORMAL__SNAPSHOT__NORMAL[] = {tally(NH_devTly_nu_ss, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__SNAPSHOT__NORMAL = route(
    "TENKEY__NORMAL__SNAPSHOT__NORMAL", rows_TENKEY__NORMAL__SNAPSHOT__NORMAL, tally_TENKEY__NORMAL__SNAPSHOT__NORMAL);
// 4 NORMAL@SNAPSHOT@NORMAL@RECALL
constexpr uint16_t branch_TENKEY__NORMAL__SNAPSHOT__NORMAL__RECALL[] = {4, 3, END};
// Only the closing key is listed here. The number tags are in the parent, node 3, which RECALL and
// STORE share, so number entry uses one handler in both and just the meaning of 0x100 changes with
// the child.
constexpr NodeRow rows_TENKEY__NORMAL__SNAPSHOT__NORMAL__RECALL[] = {
    tag(0, 0x100, 0x100, NH_devAct_nu_ss_recall_enter, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__SNAPSHOT__NORMAL__RECALL[] = {tally(NH_devTly_nu_ss_recall, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__SNAPSHOT__NORMAL__RECALL =
    route("TENKEY__NORMAL__SNAPSHOT__NORMAL__RECALL", rows_TENKEY__NORMAL__SNAPSHOT__NORMAL__RECALL,
          tally_TENKEY__NORMAL__SNAPSHOT__NORMAL__RECALL);
// 5 NORMAL@SNAPSHOT@NORMAL@STORE
constexpr uint16_t branch_TENKEY__NORMAL__SNAPSHOT__NORMAL__STORE[] = {5, 3, END};
// Tag 0x101 has a row under STORE but not under RECALL. Neither node 4 nor a node above it lists
// 0x101 with first argument 0, so that key has no snapshot handler on the RECALL path.
constexpr NodeRow rows_TENKEY__NORMAL__SNAPSHOT__NORMAL__STORE[] = {
    tag(0, 0x100, 0x100, NH_devAct_nu_ss_store_enter, A_E),
    tag(0, 0x101, 0x101, NH_devAct_nu_ss_store_dot, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__SNAPSHOT__NORMAL__STORE[] = {tally(NH_devTly_nu_ss_store, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__SNAPSHOT__NORMAL__STORE =
    route("TENKEY__NORMAL__SNAPSHOT__NORMAL__STORE", rows_TENKEY__NORMAL__SNAPSHOT__NORMAL__STORE,
          tally_TENKEY__NORMAL__SNAPSHOT__NORMAL__STORE);
// 6 NORMAL@SNAPSHOT@MASTER
constexpr uint16_t branch_TENKEY__NORMAL__SNAPSHOT__MASTER[] = {6, 2, 7, 10, 11, END};
// This node takes no input and drives no tally itself; it exists to group NORMAL, RGN_DISP and
// SELECT under MASTER. Its route passes just the name, but it still needs its slot in the list,
// because nodes 7, 10 and 11 name 6 as their parent.
constexpr NodeRoute route_TENKEY__NORMAL__SNAPSHOT__MASTER = route("TENKEY__NORMAL__SNAPSHOT__MASTER");
// 7 NORMAL@SNAPSHOT@MASTER@NORMAL
constexpr uint16_t branch_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL[] = {7, 6, 8, 9, END};
// The region keys are split over three rows because their tags are not contiguous: 0x110 to 0x11D
// is 14 tags, 0x120 to 0x127 is 8 and 0x130 to 0x138 is 9, 31 in all. One row from 0x110 to 0x138
// would also catch 0x11E, 0x11F and 0x128 to 0x12F. The region handler is the one node 3 uses,
// whereas number, store, recall, master and all have master versions. The undo row 0x0 and the
// attribute rows 0x10 to 0x11 of node 3 have no counterpart here.
constexpr NodeRow rows_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL[] = {
    tag(0, 0x102, 0x10B, NH_devAct_nu_master_ss_number, A_E),
    tag(5, 0x3, 0x3, NH_devAct_nu_master_ss_store, A_NE),
    tag(5, 0x4, 0x4, NH_devAct_nu_master_ss_recall, A_NE),
    tag(5, 0x5, 0x5, NH_devAct_nu_master_ss_master, A_NE),
    tag(5, 0x6, 0x6, NH_devAct_nu_master_ss_all, A_E),
    tag(5, 0x102, 0x102, NH_devAct_nu_master_ss_snapshot, A_NE),
    tag(5, 0x110, 0x11D, NH_devAct_nu_ss_region, A_E),
    tag(5, 0x120, 0x127, NH_devAct_nu_ss_region, A_E),
    tag(5, 0x130, 0x138, NH_devAct_nu_ss_region, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL[] = {tally(NH_devTly_nu_ss, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL =
    route("TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL", rows_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL,
          tally_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL);
// 8 NORMAL@SNAPSHOT@MASTER@NORMAL@RECALL
constexpr uint16_t branch_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__RECALL[] = {8, 7, END};
// Same shape as node 4 with a master handler for 0x100; the numbers again come from the parent,
// here node 7 with nu_master_ss_number.
constexpr NodeRow rows_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__RECALL[] = {
    tag(0, 0x100, 0x100, NH_devAct_nu_master_ss_recall_enter, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__RECALL[] = {
    tally(NH_devTly_nu_master_ss_recall, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__RECALL =
    route("TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__RECALL", rows_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__RECALL,
          tally_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__RECALL);
// 9 NORMAL@SNAPSHOT@MASTER@NORMAL@STORE
constexpr uint16_t branch_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__STORE[] = {9, 7, END};
// As in the plain snapshot branch, 0x101 is listed for STORE and not for RECALL. The handler name
// carries no "store", although within the snapshot nodes it is used in this one alone.
constexpr NodeRow rows_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__STORE[] = {
    tag(0, 0x100, 0x100, NH_devAct_nu_master_ss_store_enter, A_E),
    tag(0, 0x101, 0x101, NH_devAct_nu_master_ss_dot, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__STORE[] = {
    tally(NH_devTly_nu_master_ss_store, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__STORE =
    route("TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__STORE", rows_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__STORE,
          tally_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__STORE);
// 10 NORMAL@SNAPSHOT@MASTER@RGN_DISP
constexpr uint16_t branch_TENKEY__NORMAL__SNAPSHOT__MASTER__RGN_DISP[] = {10, 6, END};
// Tag 0x3 is the only input of this node. The number, region and recall rows belong to the sibling
// node 7 and are not on the path from the root to here.
constexpr NodeRow rows_TENKEY__NORMAL__SNAPSHOT__MASTER__RGN_DISP[] = {
    tag(5, 0x3, 0x3, NH_devAct_nu_master_ss_rgn_disp_store, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__SNAPSHOT__MASTER__RGN_DISP[] = {tally(NH_devTly_nu_ss, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__SNAPSHOT__MASTER__RGN_DISP =
    route("TENKEY__NORMAL__SNAPSHOT__MASTER__RGN_DISP", rows_TENKEY__NORMAL__SNAPSHOT__MASTER__RGN_DISP,
          tally_TENKEY__NORMAL__SNAPSHOT__MASTER__RGN_DISP);
// 11 NORMAL@SNAPSHOT@MASTER@SELECT
constexpr uint16_t branch_TENKEY__NORMAL__SNAPSHOT__MASTER__SELECT[] = {11, 6, END};
// Tag 0x5 goes to the same handler as the region tags here, while in node 7 it is
// nu_master_ss_master. The four region rows are identical to those of node 12; what sets the two
// SELECT nodes apart is the handler for 0x102 and the tally call.
constexpr NodeRow rows_TENKEY__NORMAL__SNAPSHOT__MASTER__SELECT[] = {
    tag(5, 0x5, 0x5, NH_devAct_nu_ss_select_region, A_E),
    tag(5, 0x110, 0x11D, NH_devAct_nu_ss_select_region, A_E),
    tag(5, 0x120, 0x127, NH_devAct_nu_ss_select_region, A_E),
    tag(5, 0x130, 0x138, NH_devAct_nu_ss_select_region, A_E),
    tag(5, 0x102, 0x102, NH_devAct_nu_master_ss_select_snapshot, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__SNAPSHOT__MASTER__SELECT[] = {tally(NH_devTly_nu_master_ss_select, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__SNAPSHOT__MASTER__SELECT =
    route("TENKEY__NORMAL__SNAPSHOT__MASTER__SELECT", rows_TENKEY__NORMAL__SNAPSHOT__MASTER__SELECT,
          tally_TENKEY__NORMAL__SNAPSHOT__MASTER__SELECT);
// 12 NORMAL@SNAPSHOT@SELECT
constexpr uint16_t branch_TENKEY__NORMAL__SNAPSHOT__SELECT[] = {12, 2, END};
// This SELECT hangs directly under SNAPSHOT, not under MASTER, so its 0x102 row uses
// nu_snapshot_at_select. Because nu_ss_select_region also serves node 11, a change to it has to
// hold for both parents.
constexpr NodeRow rows_TENKEY__NORMAL__SNAPSHOT__SELECT[] = {
    tag(5, 0x5, 0x5, NH_devAct_nu_ss_select_region, A_E),
    tag(5, 0x110, 0x11D, NH_devAct_nu_ss_select_region, A_E),
    tag(5, 0x120, 0x127, NH_devAct_nu_ss_select_region, A_E),
    tag(5, 0x130, 0x138, NH_devAct_nu_ss_select_region, A_E),
    tag(5, 0x102, 0x102, NH_devAct_nu_snapshot_at_select, A_NE),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__SNAPSHOT__SELECT[] = {tally(NH_devTly_nu_ss_select, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__SNAPSHOT__SELECT = route(
    "TENKEY__NORMAL__SNAPSHOT__SELECT", rows_TENKEY__NORMAL__SNAPSHOT__SELECT, tally_TENKEY__NORMAL__SNAPSHOT__SELECT);
// 13 NORMAL@SNAPSHOT@STORE_UNDO
constexpr uint16_t branch_TENKEY__NORMAL__SNAPSHOT__STORE_UNDO[] = {13, 2, END};
// Tag 0x1 leads to a different handler here than in node 2, which lists it on the same path. The
// region tags and 0x5 go to a handler that no other node uses, so the selection made here is
// separate from the nu_ss_region and nu_ss_select_region rows.
constexpr NodeRow rows_TENKEY__NORMAL__SNAPSHOT__STORE_UNDO[] = {
    tag(5, 0x0, 0x0, NH_devAct_nu_ss_undo_at_storeundo, A_E),
    tag(5, 0x1, 0x1, NH_devAct_nu_ss_storestatus_at_storeundo, A_NE),
    tag(5, 0x5, 0x5, NH_devAct_nu_ss_storestatus_region, A_E),
    tag(5, 0x110, 0x11D, NH_devAct_nu_ss_storestatus_region, A_E),
    tag(5, 0x120, 0x127, NH_devAct_nu_ss_storestatus_region, A_E),
    tag(5, 0x130, 0x138, NH_devAct_nu_ss_storestatus_region, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__SNAPSHOT__STORE_UNDO[] = {tally(NH_devTly_nu_ss_storeundo, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__SNAPSHOT__STORE_UNDO =
    route("TENKEY__NORMAL__SNAPSHOT__STORE_UNDO", rows_TENKEY__NORMAL__SNAPSHOT__STORE_UNDO,
          tally_TENKEY__NORMAL__SNAPSHOT__STORE_UNDO);
// 14 NORMAL@EFFECT
constexpr uint16_t branch_TENKEY__NORMAL__EFFECT[] = {14, 1, 15, 18, 24, 25, END};
// Nodes 14 to 25 repeat the layout of nodes 2 to 13 with every index raised by 12: SNAPSHOT NORMAL
// is 3 and EFFECT NORMAL is 15, STORE_UNDO is 13 and 25. When the shape of one block changes,
// compare the other. The rows are not exact copies, so do not generate one block from the other.
constexpr NodeRow rows_TENKEY__NORMAL__EFFECT[] = {
    tag(5, 0x1, 0x1, NH_devAct_nu_eff_storestatus_at_effect, A_NE),
    tag(5, 0x103, 0x103, NH_devAct_nu_effect_at_effect, A_NE),
};
constexpr NodeRoute route_TENKEY__NORMAL__EFFECT = route("TENKEY__NORMAL__EFFECT", rows_TENKEY__NORMAL__EFFECT);
// 15 NORMAL@EFFECT@NORMAL
constexpr uint16_t branch_TENKEY__NORMAL__EFFECT__NORMAL[] = {15, 14, 16, 17, END};
// Tag 0x11 alone is a clear key here, where node 3 gives 0x10 and 0x11 to one attribute handler.
// Tag 0x10 is left out on purpose of range: it is listed in child 16, so it has a row under RECALL
// but none under STORE.
constexpr NodeRow rows_TENKEY__NORMAL__EFFECT__NORMAL[] = {
    tag(0, 0x102, 0x10B, NH_devAct_nu_eff_number, A_E), tag(5, 0x0, 0x0, NH_devAct_nu_eff_undo, A_E),
    tag(5, 0x3, 0x3, NH_devAct_nu_eff_store, A_NE),     tag(5, 0x4, 0x4, NH_devAct_nu_eff_recall, A_NE),
    tag(5, 0x5, 0x5, NH_devAct_nu_eff_master, A_NE),    tag(5, 0x6, 0x6, NH_devAct_nu_eff_all, A_E),
    tag(5, 0x11, 0x11, NH_devAct_nu_eff_clear, A_E),    tag(5, 0x110, 0x11D, NH_devAct_nu_eff_region, A_E),
    tag(5, 0x120, 0x127, NH_devAct_nu_eff_region, A_E), tag(5, 0x130, 0x138, NH_devAct_nu_eff_region, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__EFFECT__NORMAL[] = {tally(NH_devTly_nu_eff, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__EFFECT__NORMAL =
    route("TENKEY__NORMAL__EFFECT__NORMAL", rows_TENKEY__NORMAL__EFFECT__NORMAL, tally_TENKEY__NORMAL__EFFECT__NORMAL);
// 16 NORMAL@EFFECT@NORMAL@RECALL
constexpr uint16_t branch_TENKEY__NORMAL__EFFECT__NORMAL__RECALL[] = {16, 15, END};
// Unlike the snapshot RECALL node, this one has a row for 0x101 as well as 0x100. It also takes
// 0x10, the tag next to the clear key that the parent handles, so widening the parent's 0x11 row
// to 0x10 would make the two nodes list the same tag.
constexpr NodeRow rows_TENKEY__NORMAL__EFFECT__NORMAL__RECALL[] = {
    tag(0, 0x100, 0x100, NH_devAct_nu_eff_recall_enter, A_E),
    tag(0, 0x101, 0x101, NH_devAct_nu_eff_recall_dot, A_E),
    tag(5, 0x10, 0x10, NH_devAct_nu_eff_recall_effdiss, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__EFFECT__NORMAL__RECALL[] = {tally(NH_devTly_nu_eff_recall, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__EFFECT__NORMAL__RECALL =
    route("TENKEY__NORMAL__EFFECT__NORMAL__RECALL", rows_TENKEY__NORMAL__EFFECT__NORMAL__RECALL,
          tally_TENKEY__NORMAL__EFFECT__NORMAL__RECALL);
// 17 NORMAL@EFFECT@NORMAL@STORE
constexpr uint16_t branch_TENKEY__NORMAL__EFFECT__NORMAL__STORE[] = {17, 15, END};
constexpr NodeRow rows_TENKEY__NORMAL__EFFECT__NORMAL__STORE[] = {
    tag(0, 0x100, 0x100, NH_devAct_nu_eff_store_enter, A_E),
    tag(0, 0x101, 0x101, NH_devAct_nu_eff_store_dot, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__EFFECT__NORMAL__STORE[] = {tally(NH_devTly_nu_eff_store, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__EFFECT__NORMAL__STORE =
    route("TENKEY__NORMAL__EFFECT__NORMAL__STORE", rows_TENKEY__NORMAL__EFFECT__NORMAL__STORE,
          tally_TENKEY__NORMAL__EFFECT__NORMAL__STORE);
// 18 NORMAL@EFFECT@MASTER
constexpr uint16_t branch_TENKEY__NORMAL__EFFECT__MASTER[] = {18, 14, 19, 22, 23, END};
constexpr NodeRoute route_TENKEY__NORMAL__EFFECT__MASTER = route("TENKEY__NORMAL__EFFECT__MASTER");
// 19 NORMAL@EFFECT@MASTER@NORMAL
constexpr uint16_t branch_TENKEY__NORMAL__EFFECT__MASTER__NORMAL[] = {19, 18, 20, 21, END};
// The mode's own key is 0x103 here, matching 0x102 in node 7. Undo (0x0) and clear (0x11) are
// listed in node 15 but not in this node, so they belong to the plain EFFECT branch. The region
// rows reuse nu_eff_region from node 15.
constexpr NodeRow rows_TENKEY__NORMAL__EFFECT__MASTER__NORMAL[] = {
    tag(0, 0x102, 0x10B, NH_devAct_nu_master_eff_number, A_E),
    tag(5, 0x3, 0x3, NH_devAct_nu_master_eff_store, A_NE),
    tag(5, 0x4, 0x4, NH_devAct_nu_master_eff_recall, A_NE),
    tag(5, 0x5, 0x5, NH_devAct_nu_master_eff_master, A_NE),
    tag(5, 0x6, 0x6, NH_devAct_nu_master_eff_all, A_E),
    tag(5, 0x103, 0x103, NH_devAct_nu_master_eff_effect, A_NE),
    tag(5, 0x110, 0x11D, NH_devAct_nu_eff_region, A_E),
    tag(5, 0x120, 0x127, NH_devAct_nu_eff_region, A_E),
    tag(5, 0x130, 0x138, NH_devAct_nu_eff_region, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__EFFECT__MASTER__NORMAL[] = {tally(NH_devTly_nu_eff, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__EFFECT__MASTER__NORMAL =
    route("TENKEY__NORMAL__EFFECT__MASTER__NORMAL", rows_TENKEY__NORMAL__EFFECT__MASTER__NORMAL,
          tally_TENKEY__NORMAL__EFFECT__MASTER__NORMAL);
// 20 NORMAL@EFFECT@MASTER@NORMAL@RECALL
constexpr uint16_t branch_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__RECALL[] = {20, 19, END};
// The master recall has a single row for 0x100; the 0x101 and 0x10 rows of node 16 are not
// repeated in this branch.
constexpr NodeRow rows_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__RECALL[] = {
    tag(0, 0x100, 0x100, NH_devAct_nu_master_eff_recall_enter, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__RECALL[] = {
    tally(NH_devTly_nu_master_eff_recall, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__RECALL =
    route("TENKEY__NORMAL__EFFECT__MASTER__NORMAL__RECALL", rows_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__RECALL,
          tally_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__RECALL);
// 21 NORMAL@EFFECT@MASTER@NORMAL@STORE
constexpr uint16_t branch_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__STORE[] = {21, 19, END};
constexpr NodeRow rows_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__STORE[] = {
    tag(0, 0x100, 0x100, NH_devAct_nu_master_eff_store_enter, A_E),
    tag(0, 0x101, 0x101, NH_devAct_nu_master_eff_dot, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__STORE[] = {
    tally(NH_devTly_nu_master_eff_store, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__STORE =
    route("TENKEY__NORMAL__EFFECT__MASTER__NORMAL__STORE", rows_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__STORE,
          tally_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__STORE);
// 22 NORMAL@EFFECT@MASTER@RGN_DISP
constexpr uint16_t branch_TENKEY__NORMAL__EFFECT__MASTER__RGN_DISP[] = {22, 18, END};
constexpr NodeRow rows_TENKEY__NORMAL__EFFECT__MASTER__RGN_DISP[] = {
    tag(5, 0x3, 0x3, NH_devAct_nu_master_eff_rgn_disp_store, A_E),
};
// nu_eff with T_B is shared by nodes 15, 19 and 22, just as nu_ss is shared in the snapshot block.
constexpr NodeTallyCall tally_TENKEY__NORMAL__EFFECT__MASTER__RGN_DISP[] = {tally(NH_devTly_nu_eff, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__EFFECT__MASTER__RGN_DISP =
    route("TENKEY__NORMAL__EFFECT__MASTER__RGN_DISP", rows_TENKEY__NORMAL__EFFECT__MASTER__RGN_DISP,
          tally_TENKEY__NORMAL__EFFECT__MASTER__RGN_DISP);
// 23 NORMAL@EFFECT@MASTER@SELECT
constexpr uint16_t branch_TENKEY__NORMAL__EFFECT__MASTER__SELECT[] = {23, 18, END};
// The mode key 0x103 is the only input; unlike node 11, this SELECT lists no region tags. It still
// has its own tally function, separate from the one of node 24.
constexpr NodeRow rows_TENKEY__NORMAL__EFFECT__MASTER__SELECT[] = {
    tag(5, 0x103, 0x103, NH_devAct_nu_master_eff_select_effect, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__EFFECT__MASTER__SELECT[] = {tally(NH_devTly_nu_master_eff_select, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__EFFECT__MASTER__SELECT =
    route("TENKEY__NORMAL__EFFECT__MASTER__SELECT", rows_TENKEY__NORMAL__EFFECT__MASTER__SELECT,
          tally_TENKEY__NORMAL__EFFECT__MASTER__SELECT);
// 24 NORMAL@EFFECT@SELECT
constexpr uint16_t branch_TENKEY__NORMAL__EFFECT__SELECT[] = {24, 14, END};
// Tag 0x5 shares the region handler in this node, while on the NORMAL side, in node 15, it is
// nu_eff_master. The 0x103 row differs from the one in the parent node 14, which is how the mode
// key can act differently from within SELECT.
constexpr NodeRow rows_TENKEY__NORMAL__EFFECT__SELECT[] = {
    tag(5, 0x5, 0x5, NH_devAct_nu_eff_select_region, A_E),
    tag(5, 0x110, 0x11D, NH_devAct_nu_eff_select_region, A_E),
    tag(5, 0x120, 0x127, NH_devAct_nu_eff_select_region, A_E),
    tag(5, 0x130, 0x138, NH_devAct_nu_eff_select_region, A_E),
    tag(5, 0x103, 0x103, NH_devAct_nu_effect_at_select, A_NE),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__EFFECT__SELECT[] = {tally(NH_devTly_nu_eff_select, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__EFFECT__SELECT =
    route("TENKEY__NORMAL__EFFECT__SELECT", rows_TENKEY__NORMAL__EFFECT__SELECT, tally_TENKEY__NORMAL__EFFECT__SELECT);
// 25 NORMAL@EFFECT@STORE_UNDO
constexpr uint16_t branch_TENKEY__NORMAL__EFFECT__STORE_UNDO[] = {25, 14, END};
// Both rows have twins elsewhere in the effect block: 0x0 is nu_eff_undo in node 15 and 0x1 is
// nu_eff_storestatus_at_effect in node 14. The "at_storeundo" handlers keep the behaviour inside
// this node apart from those. No region rows are listed, unlike node 13.
constexpr NodeRow rows_TENKEY__NORMAL__EFFECT__STORE_UNDO[] = {
    tag(5, 0x0, 0x0, NH_devAct_nu_eff_undo_at_storeundo, A_E),
    tag(5, 0x1, 0x1, NH_devAct_nu_eff_storestatus_at_storeundo, A_NE),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__EFFECT__STORE_UNDO[] = {tally(NH_devTly_nu_eff_storeundo, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__EFFECT__STORE_UNDO =
    route("TENKEY__NORMAL__EFFECT__STORE_UNDO", rows_TENKEY__NORMAL__EFFECT__STORE_UNDO,
          tally_TENKEY__NORMAL__EFFECT__STORE_UNDO);
// 26 NORMAL@SHOTBOX
constexpr uint16_t branch_TENKEY__NORMAL__SHOTBOX[] = {26, 1, 27, 30, 31, END};
constexpr NodeRow rows_TENKEY__NORMAL__SHOTBOX[] = {
    tag(5, 0x104, 0x104, NH_devAct_nu_shotbox_at_shotbox, A_NE),
};
// SHOTBOX has a tally on the mode node itself, on top of those of its children; SNAPSHOT and
// EFFECT have none at this level. The block is also smaller, with no MASTER and no STORE_UNDO
// node, so it does not follow the 12-index pattern of the two before it.
constexpr NodeTallyCall tally_TENKEY__NORMAL__SHOTBOX[] = {tally(NH_devTly_nu_sb, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__SHOTBOX =
    route("TENKEY__NORMAL__SHOTBOX", rows_TENKEY__NORMAL__SHOTBOX, tally_TENKEY__NORMAL__SHOTBOX);
// 27 NORMAL@SHOTBOX@NORMAL
constexpr uint16_t branch_TENKEY__NORMAL__SHOTBOX__NORMAL[] = {27, 26, 28, 29, END};
// Tag 0x101 is handled here in the parent, so RECALL and STORE share one handler for it and do not
// list it themselves. In the effect and macro blocks that row is in the children instead. Store,
// recall and undo are likewise absent here and are found in nodes 28 and 29.
constexpr NodeRow rows_TENKEY__NORMAL__SHOTBOX__NORMAL[] = {
    tag(0, 0x101, 0x101, NH_devAct_nu_sb_dot, A_E),    tag(0, 0x102, 0x10B, NH_devAct_nu_sb_number, A_E),
    tag(5, 0x6, 0x6, NH_devAct_nu_sb_all, A_E),        tag(5, 0x110, 0x11D, NH_devAct_nu_sb_region, A_E),
    tag(5, 0x120, 0x127, NH_devAct_nu_sb_region, A_E), tag(5, 0x130, 0x138, NH_devAct_nu_sb_region, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__SHOTBOX__NORMAL[] = {tally(NH_devTly_nu_sb_disp, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__SHOTBOX__NORMAL = route(
    "TENKEY__NORMAL__SHOTBOX__NORMAL", rows_TENKEY__NORMAL__SHOTBOX__NORMAL, tally_TENKEY__NORMAL__SHOTBOX__NORMAL);
// 28 NORMAL@SHOTBOX@NORMAL@RECALL
constexpr uint16_t branch_TENKEY__NORMAL__SHOTBOX__NORMAL__RECALL[] = {28, 27, END};
// Within SHOTBOX, 0x0 has a row only in this node, so there is no undo handler on the path to
// STORE, RGN_DISP or SELECT. The 0x3 row uses a different handler from the one in STORE, which
// lets the same key mean one thing from each side.
constexpr NodeRow rows_TENKEY__NORMAL__SHOTBOX__NORMAL__RECALL[] = {
    tag(0, 0x100, 0x100, NH_devAct_nu_sb_recall_enter, A_E),
    tag(5, 0x0, 0x0, NH_devAct_nu_sb_recall_undo, A_E),
    tag(5, 0x3, 0x3, NH_devAct_nu_sb_recall_store, A_NE),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__SHOTBOX__NORMAL__RECALL[] = {tally(NH_devTly_nu_sb_recall, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__SHOTBOX__NORMAL__RECALL =
    route("TENKEY__NORMAL__SHOTBOX__NORMAL__RECALL", rows_TENKEY__NORMAL__SHOTBOX__NORMAL__RECALL,
          tally_TENKEY__NORMAL__SHOTBOX__NORMAL__RECALL);
// 29 NORMAL@SHOTBOX@NORMAL@STORE
constexpr uint16_t branch_TENKEY__NORMAL__SHOTBOX__NORMAL__STORE[] = {29, 27, END};
// Tags 0x4 and 0x104 both go to nu_sb_store_recall, so two keys lead to the same action; change
// them together. Tags 0x102 and 0x103, the snapshot and effect keys of node 1, select a sub mode
// while this node is in use. The 0x100 row carries A_NE, whereas the 0x100 rows of the other
// RECALL and STORE nodes in this tree carry A_E, so do not copy a row from them unchanged.
constexpr NodeRow rows_TENKEY__NORMAL__SHOTBOX__NORMAL__STORE[] = {
    tag(0, 0x100, 0x100, NH_devAct_nu_sb_store_enter, A_NE),
    tag(5, 0x3, 0x3, NH_devAct_nu_sb_store_store, A_NE),
    tag(5, 0x4, 0x4, NH_devAct_nu_sb_store_recall, A_NE),
    tag(5, 0x104, 0x104, NH_devAct_nu_sb_store_recall, A_NE),
    tag(5, 0x102, 0x103, NH_devAct_nu_sb_store_select_sub_mode, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__SHOTBOX__NORMAL__STORE[] = {tally(NH_devTly_nu_sb_store, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__SHOTBOX__NORMAL__STORE =
    route("TENKEY__NORMAL__SHOTBOX__NORMAL__STORE", rows_TENKEY__NORMAL__SHOTBOX__NORMAL__STORE,
          tally_TENKEY__NORMAL__SHOTBOX__NORMAL__STORE);
// 30 NORMAL@SHOTBOX@RGN_DISP
constexpr uint16_t branch_TENKEY__NORMAL__SHOTBOX__RGN_DISP[] = {30, 26, END};
// As in STORE, 0x102 and 0x103 select a sub mode, but through a separate handler. The 0x3 row
// carries A_NE, unlike the RGN_DISP nodes 10 and 22, which use A_E. The tally function is shared
// with node 27.
constexpr NodeRow rows_TENKEY__NORMAL__SHOTBOX__RGN_DISP[] = {
    tag(5, 0x3, 0x3, NH_devAct_nu_sb_rgn_disp_store, A_NE),
    tag(5, 0x102, 0x103, NH_devAct_nu_sb_rgn_disp_select_sub_mode, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__SHOTBOX__RGN_DISP[] = {tally(NH_devTly_nu_sb_disp, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__SHOTBOX__RGN_DISP =
    route("TENKEY__NORMAL__SHOTBOX__RGN_DISP", rows_TENKEY__NORMAL__SHOTBOX__RGN_DISP,
          tally_TENKEY__NORMAL__SHOTBOX__RGN_DISP);
// 31 NORMAL@SHOTBOX@SELECT
constexpr uint16_t branch_TENKEY__NORMAL__SHOTBOX__SELECT[] = {31, 26, END};
// Tag 0x5 has no row in the SHOTBOX NORMAL node, so in this block it is bound only here, together
// with the region tags. Tag 0x104 is listed by the parent too, with nu_shotbox_at_shotbox.
constexpr NodeRow rows_TENKEY__NORMAL__SHOTBOX__SELECT[] = {
    tag(5, 0x5, 0x5, NH_devAct_nu_sb_select_region, A_E),
    tag(5, 0x110, 0x11D, NH_devAct_nu_sb_select_region, A_E),
    tag(5, 0x120, 0x127, NH_devAct_nu_sb_select_region, A_E),
    tag(5, 0x130, 0x138, NH_devAct_nu_sb_select_region, A_E),
    tag(5, 0x104, 0x104, NH_devAct_nu_shotbox_at_select, A_NE),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__SHOTBOX__SELECT[] = {tally(NH_devTly_nu_sb_select, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__SHOTBOX__SELECT = route(
    "TENKEY__NORMAL__SHOTBOX__SELECT", rows_TENKEY__NORMAL__SHOTBOX__SELECT, tally_TENKEY__NORMAL__SHOTBOX__SELECT);
// 32 NORMAL@MACRO
constexpr uint16_t branch_TENKEY__NORMAL__MACRO[] = {32, 1, 33, 37, 38, END};
// The recall key 0x4 is listed on the mode node, above NORMAL, SELECT and STORE_UNDO, so one row
// covers the three branches. In the snapshot and effect blocks the recall key sits one level
// lower, in the NORMAL nodes. The store key 0x3 is not here; the children bind it to different
// handlers.
constexpr NodeRow rows_TENKEY__NORMAL__MACRO[] = {
    tag(5, 0x1, 0x1, NH_devAct_nu_macro_storestatus_at_macro, A_NE),
    tag(5, 0x4, 0x4, NH_devAct_nu_macro_recall, A_NE),
    tag(5, 0x105, 0x105, NH_devAct_nu_macro_at_macro, A_NE),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__MACRO[] = {tally(NH_devTly_nu_macro, T_B)};
constexpr NodeRoute route_TENKEY__NORMAL__MACRO =
    route("TENKEY__NORMAL__MACRO", rows_TENKEY__NORMAL__MACRO, tally_TENKEY__NORMAL__MACRO);
// 33 NORMAL@MACRO@NORMAL
constexpr uint16_t branch_TENKEY__NORMAL__MACRO__NORMAL[] = {33, 32, 34, 35, 36, END};
// There is no MASTER node in this block, and 0x5 goes to the region handler instead of a master
// one. This node has no tally of its own: the nu_macro call is on its parent and the rest are on
// its children.
constexpr NodeRow rows_TENKEY__NORMAL__MACRO__NORMAL[] = {
    tag(0, 0x102, 0x10B, NH_devAct_nu_macro_number, A_E), tag(5, 0x5, 0x5, NH_devAct_nu_macro_region, A_E),
    tag(5, 0x110, 0x11D, NH_devAct_nu_macro_region, A_E), tag(5, 0x120, 0x127, NH_devAct_nu_macro_region, A_E),
    tag(5, 0x130, 0x138, NH_devAct_nu_macro_region, A_E), tag(5, 0x6, 0x6, NH_devAct_nu_macro_all, A_E),
};
constexpr NodeRoute route_TENKEY__NORMAL__MACRO__NORMAL =
    route("TENKEY__NORMAL__MACRO__NORMAL", rows_TENKEY__NORMAL__MACRO__NORMAL);
// 34 NORMAL@MACRO@NORMAL@RECALL
constexpr uint16_t branch_TENKEY__NORMAL__MACRO__NORMAL__RECALL[] = {34, 33, END};
// Nodes 34 and 35 use the same handlers for 0x3 and 0x11 and differ in those for 0x100 and 0x101.
// The two shared rows are written out in both children instead of in node 33, because the EVENT
// child binds 0x3 to something else and has no row for 0x11.
constexpr NodeRow rows_TENKEY__NORMAL__MACRO__NORMAL__RECALL[] = {
    tag(0, 0x100, 0x100, NH_devAct_nu_macro_recall_enter, A_E),
    tag(0, 0x101, 0x101, NH_devAct_nu_macro_recall_dot, A_E),
    tag(5, 0x3, 0x3, NH_devAct_nu_macro_store, A_NE),
    tag(5, 0x11, 0x11, NH_devAct_nu_macro_clear, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__MACRO__NORMAL__RECALL[] = {tally(NH_devTly_nu_macro_recall, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__MACRO__NORMAL__RECALL =
    route("TENKEY__NORMAL__MACRO__NORMAL__RECALL", rows_TENKEY__NORMAL__MACRO__NORMAL__RECALL,
          tally_TENKEY__NORMAL__MACRO__NORMAL__RECALL);
// 35 NORMAL@MACRO@NORMAL@STORE
constexpr uint16_t branch_TENKEY__NORMAL__MACRO__NORMAL__STORE[] = {35, 33, END};
// Since nu_macro_store is bound from RECALL and from STORE, it has to cope with being called in
// either state.
constexpr NodeRow rows_TENKEY__NORMAL__MACRO__NORMAL__STORE[] = {
    tag(0, 0x100, 0x100, NH_devAct_nu_macro_store_enter, A_E),
    tag(0, 0x101, 0x101, NH_devAct_nu_macro_store_dot, A_E),
    tag(5, 0x3, 0x3, NH_devAct_nu_macro_store, A_NE),
    tag(5, 0x11, 0x11, NH_devAct_nu_macro_clear, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__MACRO__NORMAL__STORE[] = {tally(NH_devTly_nu_macro_store, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__MACRO__NORMAL__STORE =
    route("TENKEY__NORMAL__MACRO__NORMAL__STORE", rows_TENKEY__NORMAL__MACRO__NORMAL__STORE,
          tally_TENKEY__NORMAL__MACRO__NORMAL__STORE);
// 36 NORMAL@MACRO@NORMAL@EVENT
constexpr uint16_t branch_TENKEY__NORMAL__MACRO__NORMAL__EVENT[] = {36, 33, END};
// Of the three children of node 33, this one has no row for 0x100 or 0x101. The number and region
// rows of node 33 are still on its path.
constexpr NodeRow rows_TENKEY__NORMAL__MACRO__NORMAL__EVENT[] = {
    tag(5, 0x3, 0x3, NH_devAct_nu_macro_event_store, A_NE),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__MACRO__NORMAL__EVENT[] = {tally(NH_devTly_nu_macro_event, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__MACRO__NORMAL__EVENT =
    route("TENKEY__NORMAL__MACRO__NORMAL__EVENT", rows_TENKEY__NORMAL__MACRO__NORMAL__EVENT,
          tally_TENKEY__NORMAL__MACRO__NORMAL__EVENT);
// 37 NORMAL@MACRO@SELECT
constexpr uint16_t branch_TENKEY__NORMAL__MACRO__SELECT[] = {37, 32, END};
// Tag 0x105 is bound on three levels of this path: nu_macro in node 1, nu_macro_at_macro in node
// 32 and nu_macro_at_select here. Both rows carry A_E, while the mode-key rows in nodes 12, 24 and
// 31 carry A_NE.
constexpr NodeRow rows_TENKEY__NORMAL__MACRO__SELECT[] = {
    tag(5, 0x3, 0x3, NH_devAct_nu_macro_store_at_select, A_E),
    tag(5, 0x105, 0x105, NH_devAct_nu_macro_at_select, A_E),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__MACRO__SELECT[] = {tally(NH_devTly_nu_macro_select, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__MACRO__SELECT =
    route("TENKEY__NORMAL__MACRO__SELECT", rows_TENKEY__NORMAL__MACRO__SELECT, tally_TENKEY__NORMAL__MACRO__SELECT);
// 38 NORMAL@MACRO@STORE_UNDO
constexpr uint16_t branch_TENKEY__NORMAL__MACRO__STORE_UNDO[] = {38, 32, END};
// Tag 0x0 has no other row in the macro block, so the undo handler is reached through this node
// alone. Tag 0x1 is listed by the parent as well, with the handler used outside STORE_UNDO.
constexpr NodeRow rows_TENKEY__NORMAL__MACRO__STORE_UNDO[] = {
    tag(5, 0x0, 0x0, NH_devAct_nu_macro_undo_at_storeundo, A_E),
    tag(5, 0x1, 0x1, NH_devAct_nu_macro_storestatus_at_storeundo, A_NE),
};
constexpr NodeTallyCall tally_TENKEY__NORMAL__MACRO__STORE_UNDO[] = {tally(NH_devTly_nu_macro_storeundo, T_NONE)};
constexpr NodeRoute route_TENKEY__NORMAL__MACRO__STORE_UNDO =
    route("TENKEY__NORMAL__MACRO__STORE_UNDO", rows_TENKEY__NORMAL__MACRO__STORE_UNDO,
          tally_TENKEY__NORMAL__MACRO__STORE_UNDO);
// 39 LINK
constexpr uint16_t branch_TENKEY__LINK[] = {39, 0, END};
// LINK hangs directly under the root, so none of the NORMAL rows are on its path. The first row
// takes 0x100 to 0x10B as one block of 12 tags, merging the enter, dot and number keys that the
// other modes bind separately. Tags 0x102 to 0x105 with first argument 5, the four mode keys of
// node 1, share nu_link_off here. Tag 0x3 is also bound by the root, to nu_store_super.
constexpr NodeRow rows_TENKEY__LINK[] = {
    tag(0, 0x100, 0x10B, NH_devAct_nu_link, A_E),        tag(5, 0x2, 0x2, NH_devAct_nu_link, A_E),
    tag(5, 0x10, 0x12, NH_devAct_nu_link, A_E),          tag(5, 0x3, 0x3, NH_devAct_nu_link_store, A_NE),
    tag(5, 0x4, 0x4, NH_devAct_nu_link_recall, A_NE),    tag(5, 0x102, 0x105, NH_devAct_nu_link_off, A_E),
    tag(5, 0x110, 0x11D, NH_devAct_nu_link_region, A_E), tag(5, 0x120, 0x127, NH_devAct_nu_link_region, A_E),
    tag(5, 0x130, 0x138, NH_devAct_nu_link_region, A_E),
};
constexpr NodeTallyCall tally_TENKEY__LINK[] = {tally(NH_devTly_nu_link, T_B)};
constexpr NodeRoute route_TENKEY__LINK = route("TENKEY__LINK", rows_TENKEY__LINK, tally_TENKEY__LINK);
}  // namespace

// Position in this array is the node index, and the order is depth first: a parent comes before
// its children and a subtree is one unbroken run, such as 2 to 13 for SNAPSHOT. Inserting a node
// shifts every later index, so the branch arrays, NodeStatus_NU_default and both bounds of 40 must
// follow. The third argument does not simply mark leaves: nodes 4 and 5 pass nullptr, but leaves
// 10 to 13, 22, 23, 30, 31 and 39 pass nodeControl_Std. Nodes that have children all pass
// nodeControl_Std.
const NODE_BODY NodeList_NU_default[40] = {
    body("TENKEY", branch_TENKEY, nodeControl_Std, route_TENKEY),
    body("NORMAL", branch_TENKEY__NORMAL, nodeControl_Std, route_TENKEY__NORMAL),
    body("SNAPSHOT", branch_TENKEY__NORMAL__SNAPSHOT, nodeControl_Std, route_TENKEY__NORMAL__SNAPSHOT),
    body("NORMAL", branch_TENKEY__NORMAL__SNAPSHOT__NORMAL, nodeControl_Std, route_TENKEY__NORMAL__SNAPSHOT__NORMAL),
    body("RECALL", branch_TENKEY__NORMAL__SNAPSHOT__NORMAL__RECALL, nullptr,
         route_TENKEY__NORMAL__SNAPSHOT__NORMAL__RECALL),
    body("STORE", branch_TENKEY__NORMAL__SNAPSHOT__NORMAL__STORE, nullptr,
         route_TENKEY__NORMAL__SNAPSHOT__NORMAL__STORE),
    body("MASTER", branch_TENKEY__NORMAL__SNAPSHOT__MASTER, nodeControl_Std, route_TENKEY__NORMAL__SNAPSHOT__MASTER),
    body("NORMAL", branch_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL, nodeControl_Std,
         route_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL),
    body("RECALL", branch_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__RECALL, nullptr,
         route_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__RECALL),
    body("STORE", branch_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__STORE, nullptr,
         route_TENKEY__NORMAL__SNAPSHOT__MASTER__NORMAL__STORE),
    body("RGN_DISP", branch_TENKEY__NORMAL__SNAPSHOT__MASTER__RGN_DISP, nodeControl_Std,
         route_TENKEY__NORMAL__SNAPSHOT__MASTER__RGN_DISP),
    body("SELECT", branch_TENKEY__NORMAL__SNAPSHOT__MASTER__SELECT, nodeControl_Std,
         route_TENKEY__NORMAL__SNAPSHOT__MASTER__SELECT),
    body("SELECT", branch_TENKEY__NORMAL__SNAPSHOT__SELECT, nodeControl_Std, route_TENKEY__NORMAL__SNAPSHOT__SELECT),
    body("STORE_UNDO", branch_TENKEY__NORMAL__SNAPSHOT__STORE_UNDO, nodeControl_Std,
         route_TENKEY__NORMAL__SNAPSHOT__STORE_UNDO),
    body("EFFECT", branch_TENKEY__NORMAL__EFFECT, nodeControl_Std, route_TENKEY__NORMAL__EFFECT),
    body("NORMAL", branch_TENKEY__NORMAL__EFFECT__NORMAL, nodeControl_Std, route_TENKEY__NORMAL__EFFECT__NORMAL),
    body("RECALL", branch_TENKEY__NORMAL__EFFECT__NORMAL__RECALL, nullptr,
         route_TENKEY__NORMAL__EFFECT__NORMAL__RECALL),
    body("STORE", branch_TENKEY__NORMAL__EFFECT__NORMAL__STORE, nullptr, route_TENKEY__NORMAL__EFFECT__NORMAL__STORE),
    body("MASTER", branch_TENKEY__NORMAL__EFFECT__MASTER, nodeControl_Std, route_TENKEY__NORMAL__EFFECT__MASTER),
    body("NORMAL", branch_TENKEY__NORMAL__EFFECT__MASTER__NORMAL, nodeControl_Std,
         route_TENKEY__NORMAL__EFFECT__MASTER__NORMAL),
    body("RECALL", branch_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__RECALL, nullptr,
         route_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__RECALL),
    body("STORE", branch_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__STORE, nullptr,
         route_TENKEY__NORMAL__EFFECT__MASTER__NORMAL__STORE),
    body("RGN_DISP", branch_TENKEY__NORMAL__EFFECT__MASTER__RGN_DISP, nodeControl_Std,
         route_TENKEY__NORMAL__EFFECT__MASTER__RGN_DISP),
    body("SELECT", branch_TENKEY__NORMAL__EFFECT__MASTER__SELECT, nodeControl_Std,
         route_TENKEY__NORMAL__EFFECT__MASTER__SELECT),
    body("SELECT", branch_TENKEY__NORMAL__EFFECT__SELECT, nullptr, route_TENKEY__NORMAL__EFFECT__SELECT),
    body("STORE_UNDO", branch_TENKEY__NORMAL__EFFECT__STORE_UNDO, nullptr, route_TENKEY__NORMAL__EFFECT__STORE_UNDO),
    body("SHOTBOX", branch_TENKEY__NORMAL__SHOTBOX, nodeControl_Std, route_TENKEY__NORMAL__SHOTBOX),
    body("NORMAL", branch_TENKEY__NORMAL__SHOTBOX__NORMAL, nodeControl_Std, route_TENKEY__NORMAL__SHOTBOX__NORMAL),
    body("RECALL", branch_TENKEY__NORMAL__SHOTBOX__NORMAL__RECALL, nullptr,
         route_TENKEY__NORMAL__SHOTBOX__NORMAL__RECALL),
    body("STORE", branch_TENKEY__NORMAL__SHOTBOX__NORMAL__STORE, nullptr, route_TENKEY__NORMAL__SHOTBOX__NORMAL__STORE),
    body("RGN_DISP", branch_TENKEY__NORMAL__SHOTBOX__RGN_DISP, nodeControl_Std,
         route_TENKEY__NORMAL__SHOTBOX__RGN_DISP),
    body("SELECT", branch_TENKEY__NORMAL__SHOTBOX__SELECT, nodeControl_Std, route_TENKEY__NORMAL__SHOTBOX__SELECT),
    body("MACRO", branch_TENKEY__NORMAL__MACRO, nodeControl_Std, route_TENKEY__NORMAL__MACRO),
    body("NORMAL", branch_TENKEY__NORMAL__MACRO__NORMAL, nodeControl_Std, route_TENKEY__NORMAL__MACRO__NORMAL),
    body("RECALL", branch_TENKEY__NORMAL__MACRO__NORMAL__RECALL, nullptr, route_TENKEY__NORMAL__MACRO__NORMAL__RECALL),
    body("STORE", branch_TENKEY__NORMAL__MACRO__NORMAL__STORE, nullptr, route_TENKEY__NORMAL__MACRO__NORMAL__STORE),
    body("EVENT", branch_TENKEY__NORMAL__MACRO__NORMAL__EVENT, nullptr, route_TENKEY__NORMAL__MACRO__NORMAL__EVENT),
    body("SELECT", branch_TENKEY__NORMAL__MACRO__SELECT, nullptr, route_TENKEY__NORMAL__MACRO__SELECT),
    body("STORE_UNDO", branch_TENKEY__NORMAL__MACRO__STORE_UNDO, nullptr, route_TENKEY__NORMAL__MACRO__STORE_UNDO),
    body("LINK", branch_TENKEY__LINK, nodeControl_Std, route_TENKEY__LINK),
};
// Entry i belongs to node i of NodeList_NU_default. For a node with children the last two fields
// both hold its first child; for a leaf both are NONE. Following them from the root gives 0, 1, 2,
// 3, 4, that is TENKEY, NORMAL, SNAPSHOT, NORMAL, RECALL. Node 14 has 15 and node 32 has 33 in the
// same way. A value here must be one of the children in that node's branch array, so reordering
// children or renumbering nodes changes this table too.
const NODE_STATUS NodeStatus_NU_default[40] = {
    {0, 1, 1},       {0, 2, 2},       {0, 3, 3},       {0, 4, 4},       {0, NONE, NONE}, {0, NONE, NONE},
    {0, 7, 7},       {0, 8, 8},       {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE},
    {0, NONE, NONE}, {0, NONE, NONE}, {0, 15, 15},     {0, 16, 16},     {0, NONE, NONE}, {0, NONE, NONE},
    {0, 19, 19},     {0, 20, 20},     {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE},
    {0, NONE, NONE}, {0, NONE, NONE}, {0, 27, 27},     {0, 28, 28},     {0, NONE, NONE}, {0, NONE, NONE},
    {0, NONE, NONE}, {0, NONE, NONE}, {0, 33, 33},     {0, 34, 34},     {0, NONE, NONE}, {0, NONE, NONE},
    {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE},
};

// ---- TOP_MENU -----------------------------------------------------------------------------------
namespace {
// 0 (root)
constexpr uint16_t branch_TOP_MENU[] = {0, 0, 1, 2, END};
// Indexes start again at 0 for this tree, so 1 and 2 in its branch arrays are NORM and COPY and
// have nothing to do with the nodes of the ten-key tree. The root only groups the two and has
// neither rows nor tallies.
constexpr NodeRoute route_TOP_MENU = route("TOP_MENU");
// 1 NORM
constexpr uint16_t branch_TOP_MENU__NORM[] = {1, 0, END};
// One handler serves 38 tags: 2 from the first row, 28 from 0x100 to 0x11B and 8 from 0x120 to
// 0x127. A row carries nothing that is specific to a key, so the handler can tell the keys apart
// only by the input itself. The gap from 0x11C to 0x11F is left unbound, which is why the last two
// ranges are not merged.
constexpr NodeRow rows_TOP_MENU__NORM[] = {
    tag(5, 0x0, 0x1, NH_devAct_TopMenu_Select, A_NE),
    tag(5, 0x100, 0x11B, NH_devAct_TopMenu_Select, A_NE),
    tag(5, 0x120, 0x127, NH_devAct_TopMenu_Select, A_NE),
};
constexpr NodeTallyCall tally_TOP_MENU__NORM[] = {tally(NH_devTly_TopMenu, T_B)};
constexpr NodeRoute route_TOP_MENU__NORM = route("TOP_MENU__NORM", rows_TOP_MENU__NORM, tally_TOP_MENU__NORM);
// 2 COPY
constexpr uint16_t branch_TOP_MENU__COPY[] = {2, 0, END};
// COPY binds no input and no tally. While it is the selected child, the menu keys of NORM have no
// row on the path, since the root lists none.
constexpr NodeRoute route_TOP_MENU__COPY = route("TOP_MENU__COPY");
}  // namespace

// The list has the same index rule as the ten-key one: position 1 must stay NORM and position 2
// COPY to agree with the branch arrays.
const NODE_BODY NodeList_TOP_MENU_default[3] = {
    body("TOP_MENU", branch_TOP_MENU, nodeControl_Std, route_TOP_MENU),
    body("NORM", branch_TOP_MENU__NORM, nullptr, route_TOP_MENU__NORM),
    body("COPY", branch_TOP_MENU__COPY, nullptr, route_TOP_MENU__COPY),
};
// The root starts with child 1, NORM, so the menu keys are bound from the beginning. COPY is not
// part of this initial path.
const NODE_STATUS NodeStatus_TOP_MENU_default[3] = {
    {0, 1, 1},
    {0, NONE, NONE},
    {0, NONE, NONE},
};

// ---- MF_TENKEY ----------------------------------------------------------------------------------
namespace {
// 0 (root)
constexpr uint16_t branch_MF_TENKEY[] = {0, 0, 1, 2, 7, END};
// These rows are on the path of all nodes in the tree. That includes 0x202, the store toggle,
// although the STORE node lies inside SNAPSHOT, so its handler can be called while TOP_MENU or CAM
// is selected. The handlers of this tree are spelled NH_DevAct and NH_DevTly with a capital D,
// unlike NH_devAct in the other two trees, and the case matters to the compiler.
constexpr NodeRow rows_MF_TENKEY[] = {
    tag(5, 0x100, 0x100, NH_DevAct_MfTenkey_TopMenu, A_NE),
    tag(5, 0x101, 0x101, NH_DevAct_MfTenkey_Ss, A_NE),
    tag(5, 0x202, 0x202, NH_DevAct_MfTenkey_ToggleStore, A_NE),
};
constexpr NodeRoute route_MF_TENKEY = route("MF_TENKEY", rows_MF_TENKEY);
// 1 TOP_MENU
constexpr uint16_t branch_MF_TENKEY__TOP_MENU[] = {1, 0, END};
// The range 0x0 to 0xB covers 12 tags. The SNAPSHOT leaves reuse 0x0 to 0x9 for their own actions;
// there is no clash because TOP_MENU and SNAPSHOT are siblings and never share a path.
constexpr NodeRow rows_MF_TENKEY__TOP_MENU[] = {
    tag(5, 0x0, 0xB, NH_DevAct_MfTenkey_TopMenu_ChangeMenuPage, A_NE),
};
constexpr NodeTallyCall tally_MF_TENKEY__TOP_MENU[] = {tally(NH_DevTly_MfTenkey_TopMenu, T_NB)};
constexpr NodeRoute route_MF_TENKEY__TOP_MENU =
    route("MF_TENKEY__TOP_MENU", rows_MF_TENKEY__TOP_MENU, tally_MF_TENKEY__TOP_MENU);
// 2 SNAPSHOT
constexpr uint16_t branch_MF_TENKEY__SNAPSHOT[] = {2, 0, 3, 6, END};
// The bank keys are bound above DIRECT and STORE, so a bank can be changed in recall, delete or
// store without repeating the row in each leaf.
constexpr NodeRow rows_MF_TENKEY__SNAPSHOT[] = {
    tag(5, 0x300, 0x301, NH_DevAct_MfTenkey_Ss_ChangeBank, A_NE),
};
// A node may have several tally calls. These four are placed on the SNAPSHOT node because they
// apply to all the states below it; the two indications that depend on the state, Store and
// Delete, are set by the nodes underneath.
constexpr NodeTallyCall tally_MF_TENKEY__SNAPSHOT[] = {
    tally(NH_DevTly_MfTenkey_Ss, T_NB),
    tally(NH_DevTly_MfTenkey_Direct, T_NB),
    tally(NH_DevTly_MfTenkey_Ss_Number, T_NB),
    tally(NH_DevTly_MfTenkey_Ss_Bank, T_NB),
};
constexpr NodeRoute route_MF_TENKEY__SNAPSHOT =
    route("MF_TENKEY__SNAPSHOT", rows_MF_TENKEY__SNAPSHOT, tally_MF_TENKEY__SNAPSHOT);
// 3 SNAPSHOT@DIRECT
constexpr uint16_t branch_MF_TENKEY__SNAPSHOT__DIRECT[] = {3, 2, 4, 5, END};
// The delete toggle is bound here, so it is on the path of RECALL and DELETE, the two states it
// switches between by name, but not of STORE, which is a sibling of this node.
constexpr NodeRow rows_MF_TENKEY__SNAPSHOT__DIRECT[] = {
    tag(5, 0x201, 0x201, NH_DevAct_MfTenkey_Ss_ToggleDelete, A_NE),
};
// The third argument, used with T_NBC, is a fixed value handed over for this state. DIRECT passes
// 0 to the Store tally and its sibling STORE passes 1 to the same function, so the pair tells the
// two states apart. Giving both the same value would lose that difference.
constexpr NodeTallyCall tally_MF_TENKEY__SNAPSHOT__DIRECT[] = {tally(NH_DevTly_MfTenkey_Store, T_NBC, 0)};
constexpr NodeRoute route_MF_TENKEY__SNAPSHOT__DIRECT =
    route("MF_TENKEY__SNAPSHOT__DIRECT", rows_MF_TENKEY__SNAPSHOT__DIRECT, tally_MF_TENKEY__SNAPSHOT__DIRECT);
// 4 SNAPSHOT@DIRECT@RECALL
constexpr uint16_t branch_MF_TENKEY__SNAPSHOT__DIRECT__RECALL[] = {4, 3, END};
// Tags 0x0 to 0x9 are bound in RECALL, DELETE and STORE alike, each time to another handler. Which
// leaf is selected alone decides whether a number key recalls, deletes or stores, so these ranges
// should stay equal across the three nodes.
constexpr NodeRow rows_MF_TENKEY__SNAPSHOT__DIRECT__RECALL[] = {
    tag(5, 0x0, 0x9, NH_DevAct_MfTenkey_Ss_DirectRecall, A_NE),
};
// RECALL passes 0 to the Delete tally and node 5 passes 1, the same pairing as the Store tally
// uses between DIRECT and STORE. In recall the path therefore yields Store 0 and Delete 0, in
// delete Store 0 and Delete 1.
constexpr NodeTallyCall tally_MF_TENKEY__SNAPSHOT__DIRECT__RECALL[] = {tally(NH_DevTly_MfTenkey_Delete, T_NBC, 0)};
constexpr NodeRoute route_MF_TENKEY__SNAPSHOT__DIRECT__RECALL =
    route("MF_TENKEY__SNAPSHOT__DIRECT__RECALL", rows_MF_TENKEY__SNAPSHOT__DIRECT__RECALL,
          tally_MF_TENKEY__SNAPSHOT__DIRECT__RECALL);
// 5 SNAPSHOT@DIRECT@DELETE
constexpr uint16_t branch_MF_TENKEY__SNAPSHOT__DIRECT__DELETE[] = {5, 3, END};
constexpr NodeRow rows_MF_TENKEY__SNAPSHOT__DIRECT__DELETE[] = {
    tag(5, 0x0, 0x9, NH_DevAct_MfTenkey_Ss_Delete, A_NE),
};
constexpr NodeTallyCall tally_MF_TENKEY__SNAPSHOT__DIRECT__DELETE[] = {tally(NH_DevTly_MfTenkey_Delete, T_NBC, 1)};
constexpr NodeRoute route_MF_TENKEY__SNAPSHOT__DIRECT__DELETE =
    route("MF_TENKEY__SNAPSHOT__DIRECT__DELETE", rows_MF_TENKEY__SNAPSHOT__DIRECT__DELETE,
          tally_MF_TENKEY__SNAPSHOT__DIRECT__DELETE);
// 6 SNAPSHOT@STORE
constexpr uint16_t branch_MF_TENKEY__SNAPSHOT__STORE[] = {6, 2, END};
// STORE is a child of SNAPSHOT and not of DIRECT, so the path here leaves out node 3 and with it
// the call that passes 0 to the Store tally. Moving this node under DIRECT would put both the 0
// and the 1 call on one path.
constexpr NodeRow rows_MF_TENKEY__SNAPSHOT__STORE[] = {
    tag(5, 0x0, 0x9, NH_DevAct_MfTenkey_Ss_Store, A_NE),
};
constexpr NodeTallyCall tally_MF_TENKEY__SNAPSHOT__STORE[] = {tally(NH_DevTly_MfTenkey_Store, T_NBC, 1)};
constexpr NodeRoute route_MF_TENKEY__SNAPSHOT__STORE =
    route("MF_TENKEY__SNAPSHOT__STORE", rows_MF_TENKEY__SNAPSHOT__STORE, tally_MF_TENKEY__SNAPSHOT__STORE);
// 7 CAM
constexpr uint16_t branch_MF_TENKEY__CAM[] = {7, 0, END};
// CAM has no rows or tallies, so the three root rows are the only inputs bound while it is
// selected.
constexpr NodeRoute route_MF_TENKEY__CAM = route("MF_TENKEY__CAM");
}  // namespace

// The nodes with children (0, 2 and 3) pass nodeControl_Std and the leaves pass nullptr. That
// holds in this list and in the top menu list, but not in the ten-key list. Position again has to
// equal the first number of the branch array.
const NODE_BODY NodeList_MF_TENKEY_default[8] = {
    body("MF_TENKEY", branch_MF_TENKEY, nodeControl_Std, route_MF_TENKEY),
    body("TOP_MENU", branch_MF_TENKEY__TOP_MENU, nullptr, route_MF_TENKEY__TOP_MENU),
    body("SNAPSHOT", branch_MF_TENKEY__SNAPSHOT, nodeControl_Std, route_MF_TENKEY__SNAPSHOT),
    body("DIRECT", branch_MF_TENKEY__SNAPSHOT__DIRECT, nodeControl_Std, route_MF_TENKEY__SNAPSHOT__DIRECT),
    body("RECALL", branch_MF_TENKEY__SNAPSHOT__DIRECT__RECALL, nullptr, route_MF_TENKEY__SNAPSHOT__DIRECT__RECALL),
    body("DELETE", branch_MF_TENKEY__SNAPSHOT__DIRECT__DELETE, nullptr, route_MF_TENKEY__SNAPSHOT__DIRECT__DELETE),
    body("STORE", branch_MF_TENKEY__SNAPSHOT__STORE, nullptr, route_MF_TENKEY__SNAPSHOT__STORE),
    body("CAM", branch_MF_TENKEY__CAM, nullptr, route_MF_TENKEY__CAM),
};
// The initial path is short: the root points to 1, TOP_MENU, which is a leaf. SNAPSHOT and DIRECT
// have their own first children set as well, 3 and 4, so going down from SNAPSHOT by these values
// ends in RECALL and not in DELETE or STORE.
const NODE_STATUS NodeStatus_MF_TENKEY_default[8] = {
    {0, 1, 1},       {0, NONE, NONE}, {0, 3, 3},       {0, 4, 4},
    {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE},
};
