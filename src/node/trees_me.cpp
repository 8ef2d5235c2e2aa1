// The transition, crosspoint, trackball and utility trees.  The crosspoint
// rows test device tags, the others converted key codes.
#include <iterator>

#include "node/node_tree_rows.h"
#include "node/node_trees.h"

using namespace node_rows;

// ---- PNU_X_ME_TRANS -----------------------------------------------------------------------------
namespace {
// 0 (root)
constexpr uint16_t branch_PNU_X_ME_TRANS[] = {0, 0, 1, 6, END};
// The gaps are deliberate parts of the key map: 0x26 belongs to TRANS, 0x1A to the SHIFT children,
// and the rest of 0xB to 0x1B to the nodes under PRI_SET_OFF and PRI_SET_ON. Codes 0x28 and 0x29
// have no row in this tree. A root row that covered one of the delegated codes would match in
// addition to the child's row.
constexpr NodeRow rows_PNU_X_ME_TRANS[] = {
    code(0x0, 0xA, NH_devAct_pnu_x_trans_module1, A_NEK),
    code(0x1C, 0x25, NH_devAct_pnu_x_trans_module1, A_NEK),
    code(0x27, 0x27, NH_devAct_pnu_x_trans_module1, A_NEK),
    code(0x2A, 0x2C, NH_devAct_pnu_x_trans_module1, A_NEK),
    code(0x2D, 0x2D, NH_devAct_PNU_X_ctr_split_fader_sw, A_NE),
    code(0x100, 0x10F, NH_devAct_pnu_x_trans_module3, A_NEK),
};
constexpr NodeTallyCall tally_PNU_X_ME_TRANS[] = {tally(NH_devTly_pnu_x_tra_CreateTally, T_NB)};
constexpr NodeRoute route_PNU_X_ME_TRANS = route("PNU_X_ME_TRANS", rows_PNU_X_ME_TRANS, tally_PNU_X_ME_TRANS);
// 1 TRANS
constexpr uint16_t branch_PNU_X_ME_TRANS__TRANS[] = {1, 0, 2, 3, END};
// Code 0x26 sits on the parent of PRI_SET_OFF and PRI_SET_ON, so it is accepted in both states and
// one handler serves both directions.
constexpr NodeRow rows_PNU_X_ME_TRANS__TRANS[] = {
    code(0x26, 0x26, NH_devAct_pnu_x_tr_pri_set, A_NEK),
};
constexpr NodeRoute route_PNU_X_ME_TRANS__TRANS = route("PNU_X_ME_TRANS__TRANS", rows_PNU_X_ME_TRANS__TRANS);
// 2 TRANS@PRI_SET_OFF
constexpr uint16_t branch_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF[] = {2, 1, 9, 10, END};
// Code 0x15 stays on this node and not on its ADD children, because its effect does not depend on
// the ADD state. The PRI_SET_ON branch has no row for it, so it does nothing there.
constexpr NodeRow rows_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF[] = {
    code(0x15, 0x15, NH_devAct_pnu_x_tr_all, A_NEK),
};
constexpr NodeTallyCall tally_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF[] = {tally(NH_devTly_pnu_x_pri_off_CreateTally, T_NB)};
constexpr NodeRoute route_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF =
    route("PNU_X_ME_TRANS__TRANS__PRI_SET_OFF", rows_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF,
          tally_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF);
// 3 TRANS@PRI_SET_ON
constexpr uint16_t branch_PNU_X_ME_TRANS__TRANS__PRI_SET_ON[] = {3, 1, 4, 5, END};
// A pure grouping node: the rows and tallies of this state live in KEY_PRI_OFF and KEY_PRI_ON.
constexpr NodeRoute route_PNU_X_ME_TRANS__TRANS__PRI_SET_ON = route("PNU_X_ME_TRANS__TRANS__PRI_SET_ON");
// 4 TRANS@PRI_SET_ON@KEY_PRI_OFF
constexpr uint16_t branch_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_OFF[] = {4, 3, END};
// Thirteen codes, 0xC to 0x14 and 0x16 to 0x19, each in a row of its own with the same handler.
// Code 0xB is left out and belongs to KEY_PRI_ON alone within this branch; 0x15 is left out of
// both.
constexpr NodeRow rows_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_OFF[] = {
    code(0xC, 0xC, NH_devAct_pnu_x_pri_on_keypri_off, A_NEK),
    code(0xD, 0xD, NH_devAct_pnu_x_pri_on_keypri_off, A_NEK),
    code(0xE, 0xE, NH_devAct_pnu_x_pri_on_keypri_off, A_NEK),
    code(0xF, 0xF, NH_devAct_pnu_x_pri_on_keypri_off, A_NEK),
    code(0x10, 0x10, NH_devAct_pnu_x_pri_on_keypri_off, A_NEK),
    code(0x11, 0x11, NH_devAct_pnu_x_pri_on_keypri_off, A_NEK),
    code(0x12, 0x12, NH_devAct_pnu_x_pri_on_keypri_off, A_NEK),
    code(0x13, 0x13, NH_devAct_pnu_x_pri_on_keypri_off, A_NEK),
    code(0x14, 0x14, NH_devAct_pnu_x_pri_on_keypri_off, A_NEK),
    code(0x16, 0x16, NH_devAct_pnu_x_pri_on_keypri_off, A_NEK),
    code(0x17, 0x17, NH_devAct_pnu_x_pri_on_keypri_off, A_NEK),
    code(0x18, 0x18, NH_devAct_pnu_x_pri_on_keypri_off, A_NEK),
    code(0x19, 0x19, NH_devAct_pnu_x_pri_on_keypri_off, A_NEK),
};
constexpr NodeTallyCall tally_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_OFF[] = {
    tally(NH_devTly_pnu_x_pri_crn_CreateTally, T_NB)};
constexpr NodeRoute route_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_OFF =
    route("PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_OFF", rows_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_OFF,
          tally_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_OFF);
// 5 TRANS@PRI_SET_ON@KEY_PRI_ON
constexpr uint16_t branch_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_ON[] = {5, 3, END};
// The same thirteen codes as KEY_PRI_OFF plus 0xB, sent to the keypri_on handler. Code 0xC, for
// example, reaches pri_on_keypri_off under node 4 and pri_on_keypri_on here, so a code added to
// one list usually needs a decision about the other.
constexpr NodeRow rows_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_ON[] = {
    code(0xB, 0xB, NH_devAct_pnu_x_pri_on_keypri_on, A_NEK),
    code(0xC, 0xC, NH_devAct_pnu_x_pri_on_keypri_on, A_NEK),
    code(0xD, 0xD, NH_devAct_pnu_x_pri_on_keypri_on, A_NEK),
    code(0xE, 0xE, NH_devAct_pnu_x_pri_on_keypri_on, A_NEK),
    code(0xF, 0xF, NH_devAct_pnu_x_pri_on_keypri_on, A_NEK),
    code(0x10, 0x10, NH_devAct_pnu_x_pri_on_keypri_on, A_NEK),
    code(0x11, 0x11, NH_devAct_pnu_x_pri_on_keypri_on, A_NEK),
    code(0x12, 0x12, NH_devAct_pnu_x_pri_on_keypri_on, A_NEK),
    code(0x13, 0x13, NH_devAct_pnu_x_pri_on_keypri_on, A_NEK),
    code(0x14, 0x14, NH_devAct_pnu_x_pri_on_keypri_on, A_NEK),
    code(0x16, 0x16, NH_devAct_pnu_x_pri_on_keypri_on, A_NEK),
    code(0x17, 0x17, NH_devAct_pnu_x_pri_on_keypri_on, A_NEK),
    code(0x18, 0x18, NH_devAct_pnu_x_pri_on_keypri_on, A_NEK),
    code(0x19, 0x19, NH_devAct_pnu_x_pri_on_keypri_on, A_NEK),
};
// The two KEY_PRI states use different tally handlers, pri_crn for node 4 and pri_next here, so
// the lamps change with the selected child even when no code is handled.
constexpr NodeTallyCall tally_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_ON[] = {
    tally(NH_devTly_pnu_x_pri_next_CreateTally, T_NB)};
constexpr NodeRoute route_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_ON =
    route("PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_ON", rows_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_ON,
          tally_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_ON);
// 6 SHIFT
constexpr uint16_t branch_PNU_X_ME_TRANS__SHIFT[] = {6, 0, 7, 8, END};
constexpr NodeRoute route_PNU_X_ME_TRANS__SHIFT = route("PNU_X_ME_TRANS__SHIFT");
// 7 SHIFT@SHIFT_OFF
constexpr uint16_t branch_PNU_X_ME_TRANS__SHIFT__SHIFT_OFF[] = {7, 6, END};
// A shift node holds the handler that leaves its own state: SHIFT_OFF maps 0x1A to tr_shift_on,
// and SHIFT_ON maps the same code to tr_shift_off. Swapping the two handlers would make the key
// ask for the state it is already in.
constexpr NodeRow rows_PNU_X_ME_TRANS__SHIFT__SHIFT_OFF[] = {
    code(0x1A, 0x1A, NH_devAct_pnu_x_tr_shift_on, A_NEK),
};
constexpr NodeRoute route_PNU_X_ME_TRANS__SHIFT__SHIFT_OFF =
    route("PNU_X_ME_TRANS__SHIFT__SHIFT_OFF", rows_PNU_X_ME_TRANS__SHIFT__SHIFT_OFF);
// 8 SHIFT@SHIFT_ON
constexpr uint16_t branch_PNU_X_ME_TRANS__SHIFT__SHIFT_ON[] = {8, 6, END};
constexpr NodeRow rows_PNU_X_ME_TRANS__SHIFT__SHIFT_ON[] = {
    code(0x1A, 0x1A, NH_devAct_pnu_x_tr_shift_off, A_NEK),
};
constexpr NodeRoute route_PNU_X_ME_TRANS__SHIFT__SHIFT_ON =
    route("PNU_X_ME_TRANS__SHIFT__SHIFT_ON", rows_PNU_X_ME_TRANS__SHIFT__SHIFT_ON);
// 9 TRANS@PRI_SET_OFF@ADD_OFF
constexpr uint16_t branch_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF__ADD_OFF[] = {9, 2, END};
// The ranges step around 0x15, which the parent handles, and 0x1A, which belongs to SHIFT. Merging
// them into 0xB to 0x1B would make those two codes match a second row.
constexpr NodeRow rows_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF__ADD_OFF[] = {
    code(0xB, 0x14, NH_devAct_pnu_x_pri_off_add, A_NEKC, 0),
    code(0x16, 0x19, NH_devAct_pnu_x_pri_off_add, A_NEKC, 0),
    code(0x1B, 0x1B, NH_devAct_pnu_x_pri_off_add, A_NEKC, 0),
};
constexpr NodeRoute route_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF__ADD_OFF =
    route("PNU_X_ME_TRANS__TRANS__PRI_SET_OFF__ADD_OFF", rows_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF__ADD_OFF);
// 10 TRANS@PRI_SET_OFF@ADD_ON
constexpr uint16_t branch_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF__ADD_ON[] = {10, 2, END};
// Same codes and handler as ADD_OFF, with the constant 1 in place of 0. Code 0x16 thus calls
// pri_off_add with 0 under node 9 and with 1 here. Change both lists together.
constexpr NodeRow rows_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF__ADD_ON[] = {
    code(0xB, 0x14, NH_devAct_pnu_x_pri_off_add, A_NEKC, 1),
    code(0x16, 0x19, NH_devAct_pnu_x_pri_off_add, A_NEKC, 1),
    code(0x1B, 0x1B, NH_devAct_pnu_x_pri_off_add, A_NEKC, 1),
};
constexpr NodeRoute route_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF__ADD_ON =
    route("PNU_X_ME_TRANS__TRANS__PRI_SET_OFF__ADD_ON", rows_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF__ADD_ON);
}  // namespace

// The ADD nodes are children of node 2 but stand at 9 and 10, after the SHIFT group, so position
// says nothing about depth. The root has children yet no control function; its status is ALL, so
// it has no single child to choose. The other nodes with children use nodeControl_Std.
const NODE_BODY NodeList_PNU_X_ME_TRANS_default[11] = {
    body("PNU_X_ME_TRANS", branch_PNU_X_ME_TRANS, nullptr, route_PNU_X_ME_TRANS),
    body("TRANS", branch_PNU_X_ME_TRANS__TRANS, nodeControl_Std, route_PNU_X_ME_TRANS__TRANS),
    body("PRI_SET_OFF", branch_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF, nodeControl_Std,
         route_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF),
    body("PRI_SET_ON", branch_PNU_X_ME_TRANS__TRANS__PRI_SET_ON, nodeControl_Std,
         route_PNU_X_ME_TRANS__TRANS__PRI_SET_ON),
    body("KEY_PRI_OFF", branch_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_OFF, nullptr,
         route_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_OFF),
    body("KEY_PRI_ON", branch_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_ON, nullptr,
         route_PNU_X_ME_TRANS__TRANS__PRI_SET_ON__KEY_PRI_ON),
    body("SHIFT", branch_PNU_X_ME_TRANS__SHIFT, nodeControl_Std, route_PNU_X_ME_TRANS__SHIFT),
    body("SHIFT_OFF", branch_PNU_X_ME_TRANS__SHIFT__SHIFT_OFF, nullptr, route_PNU_X_ME_TRANS__SHIFT__SHIFT_OFF),
    body("SHIFT_ON", branch_PNU_X_ME_TRANS__SHIFT__SHIFT_ON, nullptr, route_PNU_X_ME_TRANS__SHIFT__SHIFT_ON),
    body("ADD_OFF", branch_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF__ADD_OFF, nullptr,
         route_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF__ADD_OFF),
    body("ADD_ON", branch_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF__ADD_ON, nullptr,
         route_PNU_X_ME_TRANS__TRANS__PRI_SET_OFF__ADD_ON),
};
// The starting path is TRANS, PRI_SET_OFF (2), ADD_OFF (9), with SHIFT on SHIFT_OFF (7) beside it.
// Code 0xC then finds no row in nodes 0, 1 or 2 and is taken by node 9 with the constant 0. Node 3
// already names KEY_PRI_OFF (4), although it is not itself the selected child of TRANS.
const NODE_STATUS NodeStatus_PNU_X_ME_TRANS_default[11] = {
    {0, ALL, ALL}, {0, 2, 2},       {0, 9, 9},       {0, 4, 4},       {0, NONE, NONE}, {0, NONE, NONE},
    {0, 7, 7},     {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE},
};

// ---- PNU_X_ME_XPT -------------------------------------------------------------------------------
namespace {
// 0 (root)
constexpr uint16_t branch_PNU_X_ME_XPT[] = {0, 0, 1, END};
// The first argument is 6 here and 5 in the rest of this tree. It is what keeps these tags apart
// from ABUS, which also covers 0x0 to 0xE.
constexpr NodeRow rows_PNU_X_ME_XPT[] = {
    tag(6, 0x0, 0xE, NH_devAct_pnu_x_me_xpt_flxpad, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_XPT[] = {tally(NH_devTly_pnu_x_me_xpt, T_NB)};
constexpr NodeRoute route_PNU_X_ME_XPT = route("PNU_X_ME_XPT", rows_PNU_X_ME_XPT, tally_PNU_X_ME_XPT);
// 1 ME
constexpr uint16_t branch_PNU_X_ME_XPT__ME[] = {1, 0, 8, 11, 2, 5, END};
constexpr NodeTallyCall tally_PNU_X_ME_XPT__ME[] = {tally(NH_devTly_pnu_x_me_xpt_me, T_NB)};
// ME lists its children as 8, 11, 2, 5, which is KEY1, KEY2, ABUS, BBUS and not index order. Do
// not sort the list without checking whether the order in which children are visited matters.
constexpr NodeRoute route_PNU_X_ME_XPT__ME = route("PNU_X_ME_XPT__ME", kNoRows, tally_PNU_X_ME_XPT__ME);
// 2 ME@ABUS
constexpr uint16_t branch_PNU_X_ME_XPT__ME__ABUS[] = {2, 1, 3, 4, END};
// The four buses use the same layout with a different high byte: 0x00 for ABUS, 0x01 for BBUS,
// 0x02 for KEY1 and 0x03 for KEY2. The low byte runs from 0x00 to 0x23, 36 tags, with 0x77 as a
// separate one. Low byte 0x05 is therefore tag 0x5 here and 0x105 on BBUS.
constexpr NodeRow rows_PNU_X_ME_XPT__ME__ABUS[] = {
    tag(5, 0x0, 0x23, NH_devAct_pnu_x_me_xpt_abus, A_NE),
    tag(5, 0x77, 0x77, NH_devAct_pnu_x_me_xpt_abus, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_XPT__ME__ABUS[] = {tally(NH_devTly_pnu_x_me_xpt_abus, T_NB)};
constexpr NodeRoute route_PNU_X_ME_XPT__ME__ABUS =
    route("PNU_X_ME_XPT__ME__ABUS", rows_PNU_X_ME_XPT__ME__ABUS, tally_PNU_X_ME_XPT__ME__ABUS);
// 3 ME@ABUS@SHIFT_OFF
constexpr uint16_t branch_PNU_X_ME_XPT__ME__ABUS__SHIFT_OFF[] = {3, 2, END};
// The shift leaves of this tree have no rows or tallies. They exist so that the parent's status
// can record a shift state; the bus tags stay on the parent and are accepted in both states.
constexpr NodeRoute route_PNU_X_ME_XPT__ME__ABUS__SHIFT_OFF = route("PNU_X_ME_XPT__ME__ABUS__SHIFT_OFF");
// 4 ME@ABUS@SHIFT_ON
constexpr uint16_t branch_PNU_X_ME_XPT__ME__ABUS__SHIFT_ON[] = {4, 2, END};
constexpr NodeRoute route_PNU_X_ME_XPT__ME__ABUS__SHIFT_ON = route("PNU_X_ME_XPT__ME__ABUS__SHIFT_ON");
// 5 ME@BBUS
constexpr uint16_t branch_PNU_X_ME_XPT__ME__BBUS[] = {5, 1, 6, 7, END};
// The ABUS ranges moved up by 0x100. A separate handler per bus means the bus is known from the
// row that matched.
constexpr NodeRow rows_PNU_X_ME_XPT__ME__BBUS[] = {
    tag(5, 0x100, 0x123, NH_devAct_pnu_x_me_xpt_bbus, A_NE),
    tag(5, 0x177, 0x177, NH_devAct_pnu_x_me_xpt_bbus, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_XPT__ME__BBUS[] = {tally(NH_devTly_pnu_x_me_xpt_bbus, T_NB)};
constexpr NodeRoute route_PNU_X_ME_XPT__ME__BBUS =
    route("PNU_X_ME_XPT__ME__BBUS", rows_PNU_X_ME_XPT__ME__BBUS, tally_PNU_X_ME_XPT__ME__BBUS);
// 6 ME@BBUS@SHIFT_OFF
constexpr uint16_t branch_PNU_X_ME_XPT__ME__BBUS__SHIFT_OFF[] = {6, 5, END};
constexpr NodeRoute route_PNU_X_ME_XPT__ME__BBUS__SHIFT_OFF = route("PNU_X_ME_XPT__ME__BBUS__SHIFT_OFF");
// 7 ME@BBUS@SHIFT_ON
constexpr uint16_t branch_PNU_X_ME_XPT__ME__BBUS__SHIFT_ON[] = {7, 5, END};
constexpr NodeRoute route_PNU_X_ME_XPT__ME__BBUS__SHIFT_ON = route("PNU_X_ME_XPT__ME__BBUS__SHIFT_ON");
// 8 ME@KEY1
constexpr uint16_t branch_PNU_X_ME_XPT__ME__KEY1[] = {8, 1, 9, 10, END};
// Besides the bus ranges moved to 0x200, KEY1 carries 0x278 to 0x27A, which have no counterpart on
// the other buses. They can live here because ME keeps its four children active together, so they
// do not depend on a selected bus.
constexpr NodeRow rows_PNU_X_ME_XPT__ME__KEY1[] = {
    tag(5, 0x200, 0x223, NH_devAct_pnu_x_me_xpt_key1, A_NE),    tag(5, 0x277, 0x277, NH_devAct_pnu_x_me_xpt_key1, A_NE),
    tag(5, 0x278, 0x278, NH_DevAct_Pnu_X_Me_Xpt_XptHold, A_NE), tag(5, 0x279, 0x279, NH_DevAct_MeXpt_ShiftAll, A_NE),
    tag(5, 0x27A, 0x27A, NH_DevAct_MeXpt_DelegShift, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_XPT__ME__KEY1[] = {tally(NH_devTly_pnu_x_me_xpt_key1, T_NB)};
constexpr NodeRoute route_PNU_X_ME_XPT__ME__KEY1 =
    route("PNU_X_ME_XPT__ME__KEY1", rows_PNU_X_ME_XPT__ME__KEY1, tally_PNU_X_ME_XPT__ME__KEY1);
// 9 ME@KEY1@SHIFT_OFF
constexpr uint16_t branch_PNU_X_ME_XPT__ME__KEY1__SHIFT_OFF[] = {9, 8, END};
constexpr NodeRoute route_PNU_X_ME_XPT__ME__KEY1__SHIFT_OFF = route("PNU_X_ME_XPT__ME__KEY1__SHIFT_OFF");
// 10 ME@KEY1@SHIFT_ON
constexpr uint16_t branch_PNU_X_ME_XPT__ME__KEY1__SHIFT_ON[] = {10, 8, END};
constexpr NodeRoute route_PNU_X_ME_XPT__ME__KEY1__SHIFT_ON = route("PNU_X_ME_XPT__ME__KEY1__SHIFT_ON");
// 11 ME@KEY2
constexpr uint16_t branch_PNU_X_ME_XPT__ME__KEY2[] = {11, 1, 12, 13, END};
// The bus ranges moved to 0x300, ending at 0x377 with no extra tags such as KEY1 has.
constexpr NodeRow rows_PNU_X_ME_XPT__ME__KEY2[] = {
    tag(5, 0x300, 0x323, NH_devAct_pnu_x_me_xpt_key2, A_NE),
    tag(5, 0x377, 0x377, NH_devAct_pnu_x_me_xpt_key2, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_ME_XPT__ME__KEY2[] = {tally(NH_devTly_pnu_x_me_xpt_key2, T_NB)};
constexpr NodeRoute route_PNU_X_ME_XPT__ME__KEY2 =
    route("PNU_X_ME_XPT__ME__KEY2", rows_PNU_X_ME_XPT__ME__KEY2, tally_PNU_X_ME_XPT__ME__KEY2);
// 12 ME@KEY2@SHIFT_OFF
constexpr uint16_t branch_PNU_X_ME_XPT__ME__KEY2__SHIFT_OFF[] = {12, 11, END};
constexpr NodeRoute route_PNU_X_ME_XPT__ME__KEY2__SHIFT_OFF = route("PNU_X_ME_XPT__ME__KEY2__SHIFT_OFF");
// 13 ME@KEY2@SHIFT_ON
constexpr uint16_t branch_PNU_X_ME_XPT__ME__KEY2__SHIFT_ON[] = {13, 11, END};
constexpr NodeRoute route_PNU_X_ME_XPT__ME__KEY2__SHIFT_ON = route("PNU_X_ME_XPT__ME__KEY2__SHIFT_ON");
}  // namespace

// The names SHIFT_OFF and SHIFT_ON occur four times, once per bus, so a body name does not
// identify a node. Use the index or the full path in the route name, such as
// PNU_X_ME_XPT__ME__KEY2__SHIFT_ON for node 13.
const NODE_BODY NodeList_PNU_X_ME_XPT_default[14] = {
    body("PNU_X_ME_XPT", branch_PNU_X_ME_XPT, nodeControl_Std, route_PNU_X_ME_XPT),
    body("ME", branch_PNU_X_ME_XPT__ME, nodeControl_Std, route_PNU_X_ME_XPT__ME),
    body("ABUS", branch_PNU_X_ME_XPT__ME__ABUS, nodeControl_Std, route_PNU_X_ME_XPT__ME__ABUS),
    body("SHIFT_OFF", branch_PNU_X_ME_XPT__ME__ABUS__SHIFT_OFF, nullptr, route_PNU_X_ME_XPT__ME__ABUS__SHIFT_OFF),
    body("SHIFT_ON", branch_PNU_X_ME_XPT__ME__ABUS__SHIFT_ON, nullptr, route_PNU_X_ME_XPT__ME__ABUS__SHIFT_ON),
    body("BBUS", branch_PNU_X_ME_XPT__ME__BBUS, nodeControl_Std, route_PNU_X_ME_XPT__ME__BBUS),
    body("SHIFT_OFF", branch_PNU_X_ME_XPT__ME__BBUS__SHIFT_OFF, nullptr, route_PNU_X_ME_XPT__ME__BBUS__SHIFT_OFF),
    body("SHIFT_ON", branch_PNU_X_ME_XPT__ME__BBUS__SHIFT_ON, nullptr, route_PNU_X_ME_XPT__ME__BBUS__SHIFT_ON),
    body("KEY1", branch_PNU_X_ME_XPT__ME__KEY1, nodeControl_Std, route_PNU_X_ME_XPT__ME__KEY1),
    body("SHIFT_OFF", branch_PNU_X_ME_XPT__ME__KEY1__SHIFT_OFF, nullptr, route_PNU_X_ME_XPT__ME__KEY1__SHIFT_OFF),
    body("SHIFT_ON", branch_PNU_X_ME_XPT__ME__KEY1__SHIFT_ON, nullptr, route_PNU_X_ME_XPT__ME__KEY1__SHIFT_ON),
    body("KEY2", branch_PNU_X_ME_XPT__ME__KEY2, nodeControl_Std, route_PNU_X_ME_XPT__ME__KEY2),
    body("SHIFT_OFF", branch_PNU_X_ME_XPT__ME__KEY2__SHIFT_OFF, nullptr, route_PNU_X_ME_XPT__ME__KEY2__SHIFT_OFF),
    body("SHIFT_ON", branch_PNU_X_ME_XPT__ME__KEY2__SHIFT_ON, nullptr, route_PNU_X_ME_XPT__ME__KEY2__SHIFT_ON),
};
// The root names its one child, 1, while ME has ALL, so the four buses are active at once. Each
// bus starts on its own SHIFT_OFF node, 3, 6, 9 or 12, and can therefore be shifted without
// affecting the others.
const NODE_STATUS NodeStatus_PNU_X_ME_XPT_default[14] = {
    {0, 1, 1},       {0, ALL, ALL}, {0, 3, 3},       {0, NONE, NONE}, {0, NONE, NONE}, {0, 6, 6},       {0, NONE, NONE},
    {0, NONE, NONE}, {0, 9, 9},     {0, NONE, NONE}, {0, NONE, NONE}, {0, 12, 12},     {0, NONE, NONE}, {0, NONE, NONE},
};

// ---- PNU_X_TB -----------------------------------------------------------------------------------
namespace {
// 0 (root)
constexpr uint16_t branch_PNU_X_TB[] = {0, 0, 1, 2, 3, 4, 5, END};
// The mode keys sit at the root so that they work in whichever mode is selected: 0x0 to 0x5 for
// the resizer, 0x6 DME, 0xB MENU, 0xC RUN and 0xD DEV. The child nodes reuse many of the remaining
// codes with different meanings.
constexpr NodeRow rows_PNU_X_TB[] = {
    code(0x0, 0x5, NH_devAct_Pnu_X_Tb_Resizer_ME_Sel, A_NEK),
    code(0x6, 0x6, NH_devAct_Pnu_X_Tb_DME, A_NE),
    code(0xB, 0xB, NH_devAct_Pnu_X_Tb_MENU, A_NE),
    code(0xC, 0xC, NH_devAct_Pnu_X_Tb_RUN, A_NE),
    code(0xD, 0xD, NH_devAct_Pnu_X_Tb_DEV, A_NE),
    code(0x43, 0x43, NH_devAct_Joystick_Shift, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_TB[] = {tally(NH_devTly_Pnu_X_Tb, T_B)};
constexpr NodeRoute route_PNU_X_TB = route("PNU_X_TB", rows_PNU_X_TB, tally_PNU_X_TB);
// 1 RESIZER
constexpr uint16_t branch_PNU_X_TB__RESIZER[] = {1, 0, 6, 7, END};
// The key-select codes are split into 0x7 to 0xA and 0xE to 0x11 because 0xB to 0xD are mode keys
// at the root. Codes 0x38, 0x39, 0x3B and 0x42 are missing here because their effect depends on
// shift, and 0x36 and 0x3A have no row in the resizer mode.
constexpr NodeRow rows_PNU_X_TB__RESIZER[] = {
    code(0x7, 0xA, NH_devAct_Pnu_X_Tb_Resizer_Key_Sel, A_EK),
    code(0xE, 0x11, NH_devAct_Pnu_X_Tb_Resizer_Key_Sel, A_EK),
    code(0x34, 0x35, NH_devAct_Pnu_X_Tb_Resizer_LocAsp, A_EK),
    code(0x37, 0x37, NH_devAct_Pnu_X_Tb_Resizer_LocAsp, A_EK),
    code(0x3C, 0x3C, NH_devAct_Pnu_X_Tb_Resizer_SW, A_E),
    code(0x3D, 0x3D, NH_devAct_Pnu_X_Tb_Resizer_FINE, A_E),
    code(0x3E, 0x40, NH_devAct_Pnu_X_Tb_Resizer_XYZ, A_EK),
    code(0x41, 0x41, NH_devAct_Pnu_X_Tb_Resizer_ME_DFT_RCL, A_E),
};
constexpr NodeTallyCall tally_PNU_X_TB__RESIZER[] = {tally(NH_devTly_Pnu_X_Tb_Resizer, T_NB)};
constexpr NodeRoute route_PNU_X_TB__RESIZER =
    route("PNU_X_TB__RESIZER", rows_PNU_X_TB__RESIZER, tally_PNU_X_TB__RESIZER);
// 2 DME
constexpr uint16_t branch_PNU_X_TB__DME[] = {2, 0, 8, 9, END};
// The same keys mean other things than in RESIZER: 0x35 is a LocAsp key there and a DELE key here.
// Codes 0x34 and 0x37 are left to the shift children, which pass their state to the handler. The
// row for 0x32 and 0x33 uses A_NK, unlike its neighbours, so copy the argument set with care.
constexpr NodeRow rows_PNU_X_TB__DME[] = {
    code(0x7, 0xA, NH_devAct_Pnu_X_Tb_DME_Key_Sel, A_NEK),     code(0xE, 0x11, NH_devAct_Pnu_X_Tb_DME_Key_Sel, A_NEK),
    code(0x30, 0x31, NH_devAct_Pnu_X_Tb_DME_LOCAL_GLB, A_NEK), code(0x32, 0x33, NH_devAct_Pnu_X_Tb_DME_SRC_TRGT, A_NK),
    code(0x35, 0x36, NH_devAct_Pnu_X_Tb_DME_DELE, A_NEK),      code(0x3A, 0x3A, NH_devAct_Pnu_X_Tb_DME_DELE, A_NEK),
    code(0x3D, 0x3D, NH_devAct_Pnu_X_Tb_DME_FINE, A_E),        code(0x3E, 0x40, NH_devAct_Pnu_X_Tb_DME_XYZ, A_EK),
};
constexpr NodeTallyCall tally_PNU_X_TB__DME[] = {tally(NH_devTly_Pnu_X_Tb_DME, T_NB)};
constexpr NodeRoute route_PNU_X_TB__DME = route("PNU_X_TB__DME", rows_PNU_X_TB__DME, tally_PNU_X_TB__DME);
// 3 DEV
constexpr uint16_t branch_PNU_X_TB__DEV[] = {3, 0, END};
// Rows are grouped by handler and not sorted by code. Together they cover 0x50 to 0x5F without a
// gap or an overlap: 0x53 is Exe, 0x54 and 0x55 TC, 0x56 StbOff, 0x57 to 0x5A Exe again. The
// select range can run on to 0x29 because this mode has no shift children or other rows in that
// region.
constexpr NodeRow rows_PNU_X_TB__DEV[] = {
    code(0x7, 0xA, NH_devAct_Pnu_X_Tb_DEV_select, A_EK),   code(0xE, 0x29, NH_devAct_Pnu_X_Tb_DEV_select, A_EK),
    code(0x50, 0x52, NH_devAct_Pnu_X_Tb_DEV_select, A_EK), code(0x3D, 0x3D, NH_devAct_Pnu_X_Tb_DEV_FINE, A_E),
    code(0x53, 0x53, NH_devAct_Pnu_X_Tb_DEV_Exe, A_EK),    code(0x57, 0x5A, NH_devAct_Pnu_X_Tb_DEV_Exe, A_EK),
    code(0x5E, 0x5F, NH_devAct_Pnu_X_Tb_DEV_Exe, A_EK),    code(0x54, 0x55, NH_devAct_Pnu_X_Tb_DEV_TC, A_NEK),
    code(0x56, 0x56, NH_devAct_Pnu_X_Tb_DEV_StbOff, A_NE), code(0x5B, 0x5D, NH_devAct_Pnu_X_Tb_DEV_VarJogShtl, A_EK),
};
constexpr NodeTallyCall tally_PNU_X_TB__DEV[] = {tally(NH_devTly_Pnu_X_Tb_DEV, T_NB)};
constexpr NodeRoute route_PNU_X_TB__DEV = route("PNU_X_TB__DEV", rows_PNU_X_TB__DEV, tally_PNU_X_TB__DEV);
// 4 MENU
constexpr uint16_t branch_PNU_X_TB__MENU[] = {4, 0, 10, 11, END};
// MENU handles just the fine key and the three XYZ keys itself. Code 0x38 is in both of its shift
// children, and 0x42 in SHIFT_ON alone.
constexpr NodeRow rows_PNU_X_TB__MENU[] = {
    code(0x3D, 0x3D, NH_devAct_Pnu_X_Tb_MENU_FINE, A_E),
    code(0x3E, 0x40, NH_devAct_Pnu_X_Tb_MENU_XYZ, A_EK),
};
constexpr NodeTallyCall tally_PNU_X_TB__MENU[] = {tally(NH_devTly_Pnu_X_Tb_MENU, T_NB)};
constexpr NodeRoute route_PNU_X_TB__MENU = route("PNU_X_TB__MENU", rows_PNU_X_TB__MENU, tally_PNU_X_TB__MENU);
// 5 RUN
constexpr uint16_t branch_PNU_X_TB__RUN[] = {5, 0, END};
constexpr NodeRow rows_PNU_X_TB__RUN[] = {
    code(0xC, 0xC, NH_devAct_Pnu_X_Tb_RUN, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_TB__RUN[] = {tally(NH_devTly_Pnu_X_Tb_RUN, T_NB)};
constexpr NodeRoute route_PNU_X_TB__RUN = route("PNU_X_TB__RUN", rows_PNU_X_TB__RUN, tally_PNU_X_TB__RUN);
// 6 RESIZER@SHIFT_OFF
constexpr uint16_t branch_PNU_X_TB__RESIZER__SHIFT_OFF[] = {6, 1, END};
// The resizer gives each shift state its own handlers: 0x3B is BORDER here and CROP in SHIFT_ON.
// The same four codes must appear in both lists, since the parent has no row to fall back on. Code
// 0x38 maps to the handler for the opposite state.
constexpr NodeRow rows_PNU_X_TB__RESIZER__SHIFT_OFF[] = {
    code(0x38, 0x38, NH_devAct_Pnu_X_Tb_Resizer_SHIFT_ON, A_NE),
    code(0x39, 0x39, NH_devAct_Pnu_X_Tb_Resizer_CLR_WORK, A_E),
    code(0x3B, 0x3B, NH_devAct_Pnu_X_Tb_Resizer_BORDER, A_E),
    code(0x42, 0x42, NH_devAct_Pnu_X_Tb_Resizer_CTR, A_E),
};
constexpr NodeTallyCall tally_PNU_X_TB__RESIZER__SHIFT_OFF[] = {tally(NH_devTly_Pnu_X_Tb_Resizer_SHIFTOff, T_B)};
constexpr NodeRoute route_PNU_X_TB__RESIZER__SHIFT_OFF =
    route("PNU_X_TB__RESIZER__SHIFT_OFF", rows_PNU_X_TB__RESIZER__SHIFT_OFF, tally_PNU_X_TB__RESIZER__SHIFT_OFF);
// 7 RESIZER@SHIFT_ON
constexpr uint16_t branch_PNU_X_TB__RESIZER__SHIFT_ON[] = {7, 1, END};
constexpr NodeRow rows_PNU_X_TB__RESIZER__SHIFT_ON[] = {
    code(0x38, 0x38, NH_devAct_Pnu_X_Tb_Resizer_SHIFT_OFF, A_NE),
    code(0x39, 0x39, NH_devAct_Pnu_X_Tb_Resizer_CLR_WORK_SHIFT, A_E),
    code(0x3B, 0x3B, NH_devAct_Pnu_X_Tb_Resizer_CROP, A_E),
    code(0x42, 0x42, NH_devAct_Pnu_X_Tb_Resizer_CTR_SHIFT, A_E),
};
constexpr NodeTallyCall tally_PNU_X_TB__RESIZER__SHIFT_ON[] = {tally(NH_devTly_Pnu_X_Tb_Resizer_SHIFTOn, T_B)};
constexpr NodeRoute route_PNU_X_TB__RESIZER__SHIFT_ON =
    route("PNU_X_TB__RESIZER__SHIFT_ON", rows_PNU_X_TB__RESIZER__SHIFT_ON, tally_PNU_X_TB__RESIZER__SHIFT_ON);
// 8 DME@SHIFT_OFF
constexpr uint16_t branch_PNU_X_TB__DME__SHIFT_OFF[] = {8, 2, END};
// DME shares its handlers between the shift states for 0x34, 0x37, 0x39 and 0x42 and passes 0
// here, 1 in SHIFT_ON. Code 0x38 is the exception: it needs no constant because the two states use
// different handlers.
constexpr NodeRow rows_PNU_X_TB__DME__SHIFT_OFF[] = {
    code(0x34, 0x34, NH_devAct_Pnu_X_Tb_DME_ASP, A_NEC, 0),  code(0x37, 0x37, NH_devAct_Pnu_X_Tb_DME_ROT, A_NEC, 0),
    code(0x38, 0x38, NH_devAct_Pnu_X_Tb_DME_SHIFT_ON, A_NE), code(0x39, 0x39, NH_devAct_Pnu_X_Tb_DME_CLR_WORK, A_EC, 0),
    code(0x42, 0x42, NH_devAct_Pnu_X_Tb_DME_CTR, A_EC, 0),
};
constexpr NodeTallyCall tally_PNU_X_TB__DME__SHIFT_OFF[] = {tally(NH_devTly_Pnu_X_Tb_DME_Off, T_B)};
constexpr NodeRoute route_PNU_X_TB__DME__SHIFT_OFF =
    route("PNU_X_TB__DME__SHIFT_OFF", rows_PNU_X_TB__DME__SHIFT_OFF, tally_PNU_X_TB__DME__SHIFT_OFF);
// 9 DME@SHIFT_ON
constexpr uint16_t branch_PNU_X_TB__DME__SHIFT_ON[] = {9, 2, END};
// Code 0x34 calls DME_ASP with 1 here and with 0 under node 8. The argument sets must match those
// of node 8, because the same handlers receive both calls.
constexpr NodeRow rows_PNU_X_TB__DME__SHIFT_ON[] = {
    code(0x34, 0x34, NH_devAct_Pnu_X_Tb_DME_ASP, A_NEC, 1),
    code(0x37, 0x37, NH_devAct_Pnu_X_Tb_DME_ROT, A_NEC, 1),
    code(0x38, 0x38, NH_devAct_Pnu_X_Tb_DME_SHIFT_OFF, A_NE),
    code(0x39, 0x39, NH_devAct_Pnu_X_Tb_DME_CLR_WORK, A_EC, 1),
    code(0x42, 0x42, NH_devAct_Pnu_X_Tb_DME_CTR, A_EC, 1),
};
constexpr NodeTallyCall tally_PNU_X_TB__DME__SHIFT_ON[] = {tally(NH_devTly_Pnu_X_Tb_DME_On, T_B)};
constexpr NodeRoute route_PNU_X_TB__DME__SHIFT_ON =
    route("PNU_X_TB__DME__SHIFT_ON", rows_PNU_X_TB__DME__SHIFT_ON, tally_PNU_X_TB__DME__SHIFT_ON);
// 10 MENU@SHIFT_ON
constexpr uint16_t branch_PNU_X_TB__MENU__SHIFT_ON[] = {10, 4, END};
// Node 10 is the shifted state, so MENU has its pair in the reverse order of RESIZER and DME,
// where SHIFT_OFF comes first. Both rows use A_NONE, unlike the corresponding rows of the other
// two modes.
constexpr NodeRow rows_PNU_X_TB__MENU__SHIFT_ON[] = {
    code(0x38, 0x38, NH_devAct_Pnu_X_Tb_MENU_SHIFT_OFF, A_NONE),
    code(0x42, 0x42, NH_devAct_Pnu_X_Tb_MENU_CTR, A_NONE),
};
constexpr NodeTallyCall tally_PNU_X_TB__MENU__SHIFT_ON[] = {tally(NH_devTly_Pnu_X_Tb_MENU_SHIFTon, T_B)};
constexpr NodeRoute route_PNU_X_TB__MENU__SHIFT_ON =
    route("PNU_X_TB__MENU__SHIFT_ON", rows_PNU_X_TB__MENU__SHIFT_ON, tally_PNU_X_TB__MENU__SHIFT_ON);
// 11 MENU@SHIFT_OFF
constexpr uint16_t branch_PNU_X_TB__MENU__SHIFT_OFF[] = {11, 4, END};
// Code 0x42 has no row in the unshifted state, so the key does nothing in MENU until shift is on.
constexpr NodeRow rows_PNU_X_TB__MENU__SHIFT_OFF[] = {
    code(0x38, 0x38, NH_devAct_Pnu_X_Tb_MENU_SHIFT_ON, A_NONE),
};
constexpr NodeTallyCall tally_PNU_X_TB__MENU__SHIFT_OFF[] = {tally(NH_devTly_Pnu_X_Tb_MENU_SHIFToff, T_NONE)};
constexpr NodeRoute route_PNU_X_TB__MENU__SHIFT_OFF =
    route("PNU_X_TB__MENU__SHIFT_OFF", rows_PNU_X_TB__MENU__SHIFT_OFF, tally_PNU_X_TB__MENU__SHIFT_OFF);
}  // namespace

// Nodes 6 to 11 are the shift leaves of RESIZER, DME and MENU, two for each, while DEV and RUN
// have no children. Those two still use nodeControl_Std, so a control function does not show that
// a node has children.
const NODE_BODY NodeList_PNU_X_TB_default[12] = {
    body("PNU_X_TB", branch_PNU_X_TB, nodeControl_Std, route_PNU_X_TB),
    body("RESIZER", branch_PNU_X_TB__RESIZER, nodeControl_Std, route_PNU_X_TB__RESIZER),
    body("DME", branch_PNU_X_TB__DME, nodeControl_Std, route_PNU_X_TB__DME),
    body("DEV", branch_PNU_X_TB__DEV, nodeControl_Std, route_PNU_X_TB__DEV),
    body("MENU", branch_PNU_X_TB__MENU, nodeControl_Std, route_PNU_X_TB__MENU),
    body("RUN", branch_PNU_X_TB__RUN, nodeControl_Std, route_PNU_X_TB__RUN),
    body("SHIFT_OFF", branch_PNU_X_TB__RESIZER__SHIFT_OFF, nullptr, route_PNU_X_TB__RESIZER__SHIFT_OFF),
    body("SHIFT_ON", branch_PNU_X_TB__RESIZER__SHIFT_ON, nullptr, route_PNU_X_TB__RESIZER__SHIFT_ON),
    body("SHIFT_OFF", branch_PNU_X_TB__DME__SHIFT_OFF, nullptr, route_PNU_X_TB__DME__SHIFT_OFF),
    body("SHIFT_ON", branch_PNU_X_TB__DME__SHIFT_ON, nullptr, route_PNU_X_TB__DME__SHIFT_ON),
    body("SHIFT_ON", branch_PNU_X_TB__MENU__SHIFT_ON, nullptr, route_PNU_X_TB__MENU__SHIFT_ON),
    body("SHIFT_OFF", branch_PNU_X_TB__MENU__SHIFT_OFF, nullptr, route_PNU_X_TB__MENU__SHIFT_OFF),
};
// The root starts on 2, DME, and a single index instead of ALL is what makes the modes exclusive:
// their rows reuse codes such as 0x3D, which would otherwise match in several modes. RESIZER
// starts on 6, DME on 8 and MENU on 11, in each case the SHIFT_OFF node; for MENU that is the
// second child, not the first.
const NODE_STATUS NodeStatus_PNU_X_TB_default[12] = {
    {0, 2, 2},       {0, 6, 6},       {0, 8, 8},       {0, NONE, NONE}, {0, 11, 11},     {0, NONE, NONE},
    {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE},
};

// ---- PNU_X_UTIL ---------------------------------------------------------------------------------
namespace {
// 0 (root)
constexpr uint16_t branch_PNU_X_UTIL[] = {0, 0, END};
// Codes 0x0 to 0x1E are 31 bank keys and 0x20 to 0x37 are 24 memory recall keys. Code 0x1F between
// them has no row. The two handlers take different argument sets, A_NEK and A_NE, so the rows
// cannot simply trade handlers.
constexpr NodeRow rows_PNU_X_UTIL[] = {
    code(0x0, 0x1E, NH_devAct_pnu_x_Util_bank, A_NEK),
    code(0x20, 0x37, NH_devAct_pnu_x_Util_memRcl, A_NE),
};
constexpr NodeTallyCall tally_PNU_X_UTIL[] = {tally(NH_devTly_pnu_x_Util, T_NB)};
constexpr NodeRoute route_PNU_X_UTIL = route("PNU_X_UTIL", rows_PNU_X_UTIL, tally_PNU_X_UTIL);
}  // namespace

// A tree of one node: the root is its own parent and its branch list ends right after that, with
// no children.
const NODE_BODY NodeList_PNU_X_UTIL_default[1] = {
    body("PNU_X_UTIL", branch_PNU_X_UTIL, nodeControl_Std, route_PNU_X_UTIL),
};
// NONE and not ALL, because this root has no children to select. A child added later also needs
// its own status entry, a larger array size in both tables and a new value here.
const NODE_STATUS NodeStatus_PNU_X_UTIL_default[1] = {
    {0, NONE, NONE},
};
