// The panel work buffer: the default ME line assignment and the two
// initialisation stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lgblock/panel_fixture.h"
#include "setup/setup_item_access.h"
#include "setup/setup_links.h"
#include "setup/setup_startup.h"
#include "setup/setup_xptasgn.h"

using panel_test::Lines;
using panel_test::PanelFixture;

namespace {
class PnlBufTest : public PanelFixture {};

constexpr uint8_t PP = 0, A1 = 129, A2 = 130, N = 255;

struct AssignCase {
  const char* what;
  bool series1;
  std::vector<int> rows;    // lines with a crosspoint row
  std::vector<int> trans;   // of them, lines with a transition module
  std::vector<std::pair<int, int>> expect;  // line -> assignment (others 255)
  std::vector<int> ext = {N, N, N};          // lines 4..6 of the second array
};

std::vector<std::string>& order() {
  static std::vector<std::string> v;
  return v;
}
#define RECORDER(name) \
  void name() { order().push_back(#name); }
RECORDER(PnlBuf_TkyBuf_Clear)
RECORDER(MacroAttachmentLgDevListmake)
RECORDER(PnlAuxBusXptOverrideBusInit)
RECORDER(MacroAttachMenuIf_MeXptDevInitSet)
RECORDER(MacroAttachMenuIf_AuxXptDevInitSet)
RECORDER(MacroExecFaderFlagInitSet)
RECORDER(TransMeConfigInit)
RECORDER(MacroFileData_TransRegisterSet)
RECORDER(SS_RgnGrp_updateZVKActiveInfo)
RECORDER(devAct_nu_modify_rgn_assign)
RECORDER(MacroAttachMenuIf_XptDevSet)
RECORDER(NU_RgnSelect_LDT_Init)
RECORDER(devAct_PNU_X_KEYER_DevButton_Tbl_Init)
RECORDER(devAct_PNU_X_TB_PnlBufInit)
RECORDER(devAct_Pnu_X_TB_SendDMEInfo)
RECORDER(defaultXptAssign)
RECORDER(TenKeyRgnAssigninit)
#undef RECORDER
// Named apart from the setup store's own, which a test below installs.
void bitAssignSet() { order().push_back("compactKey_BitAssignSet"); }
// A factory default that writes its byte, as the setup store's does.
void defaultAuxShiftMode() {
  order().push_back("defaultAuxShiftMode");
  lgStup_setEngByte(lgstup::AUX_SHIFT_MODE, 2);
}

void defaultRegionSelectAll() {
  order().push_back("defaultRegionSelectAll");
  lgStup_setEngByte(lgstup::REGION_SELECT_ALL + 96, 1);
}

int g_overrides = 0;
void bus_override(int me, int bus, int value) {
  if (value == 0 && me >= 0 && me < 6 && bus >= 0 && bus < 24) ++g_overrides;
}
std::vector<int> g_hold_cleared;
void hold_clear(int me) { g_hold_cleared.push_back(me); }
}  // namespace

TEST_F(PnlBufTest, DefaultMeLineAssignment) {
  const AssignCase cases[] = {
      {"series 1, four rows, only the bottom one with a transition", true, {0, 1, 2, 3}, {3},
       {{0, A1}, {1, A2}, {3, 1}}},
      {"series 1, five rows with transitions", true, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4},
       {{0, 1}, {1, 2}, {2, 3}, {3, PP}, {4, 4}}},
      {"series 1, no row", true, {}, {}, {}},
      {"series 1, one row", true, {2}, {2}, {{2, 1}}},
      {"series 1, two rows", true, {0, 5}, {0, 5}, {{0, 1}, {5, PP}}},
      {"series 1, six rows and two more: AUX", true, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7},
       {{0, 1}, {1, 2}, {2, 3}, {3, PP}, {4, 4}, {5, 5}, {6, A1}, {7, A2}}},
      {"other series, rows 0-3, 5, 6", false, {0, 1, 2, 3, 5, 6}, {}, {{0, 1}, {1, 2}, {2, 3}, {3, PP}, {5, 4}, {6, 5}},
       {N, 4, 5}},
      {"other series, no row on lines 0-3", false, {4, 5}, {}, {}},
      {"other series, one row", false, {1, 4, 6}, {}, {{1, 1}, {4, 4}, {6, 5}}, {4, N, 5}},
      {"other series, two rows: the last is P/P", false, {0, 2, 5}, {}, {{0, 1}, {2, PP}, {5, 4}}, {N, 4, N}},
      {"other series, three rows", false, {0, 1, 3, 4, 5, 6}, {}, {{0, 1}, {1, 2}, {3, PP}, {4, 4}, {5, 5}},
       {4, 5, N}},
  };
  for (const AssignCase& c : cases) {
    bool rows[16] = {}, trans[16] = {};
    for (int l : c.rows) rows[l] = true;
    for (int l : c.trans) trans[l] = true;
    PnlBufMeLineAssign a = PnlBuf_DefaultMeLineAssign(rows, trans, c.series1);
    uint8_t expect[16];
    memset(expect, N, sizeof expect);
    for (auto& e : c.expect) expect[e.first] = uint8_t(e.second);
    for (int l = 0; l < 16; ++l) EXPECT_EQ(expect[l], a.line[l]) << c.what << " line " << l;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.ext[i], a.ext[i]) << c.what << " ext " << i;
  }
}

TEST_F(PnlBufTest, FirstStage) {
  LgNeighbours& n = LgBlock_Neighbours();
  void (*hooks[PBI_COUNT])() = {PnlBuf_TkyBuf_Clear,          MacroAttachmentLgDevListmake,
                                PnlAuxBusXptOverrideBusInit,  MacroAttachMenuIf_MeXptDevInitSet,
                                MacroAttachMenuIf_AuxXptDevInitSet, MacroExecFaderFlagInitSet,
                                TransMeConfigInit};
  for (int i = 0; i < PBI_COUNT; ++i) n.pnlbuf_init[i] = hooks[i];
  n.Pnlmain_SetPnl_BusOverRide = bus_override;
  n.Pnl_KeyXptHold_Clear = hold_clear;
  memset(&PnlBuf, 0xAB, sizeof PnlBuf);
  order().clear();
  g_overrides = 0;
  g_hold_cleared.clear();
  PnlBuf_init();
  EXPECT_EQ((std::vector<std::string>{"PnlBuf_TkyBuf_Clear", "MacroAttachmentLgDevListmake",
                                      "PnlAuxBusXptOverrideBusInit", "MacroAttachMenuIf_MeXptDevInitSet",
                                      "MacroAttachMenuIf_AuxXptDevInitSet", "MacroExecFaderFlagInitSet",
                                      "TransMeConfigInit"}),
            order());
  EXPECT_EQ(6 * 24, g_overrides);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), g_hold_cleared);
  for (int row = 0; row < 6; ++row) {
    EXPECT_EQ(1, PnlBuf.row[row].flag[0]);
    EXPECT_EQ(1, PnlBuf.row[row].flag[1]);
    EXPECT_EQ(0, PnlBuf.row[row].flag3);
    EXPECT_EQ(0u, PnlBuf.row[row].hold[3][9]);
  }
  for (int row = 12; row < 16; ++row) {
    EXPECT_EQ(255, PnlBuf.row[row].lastPos);
    EXPECT_EQ(255, PnlBuf.row[row].transFlag);
  }
  EXPECT_EQ(0, PnlBuf.row[6].flag[0]);
  EXPECT_EQ(0, PnlBuf.row[11].lastPos);
  EXPECT_EQ(PNLBUF_TB_AVAILABLE, PnlBuf.tb.btn[PNLBUF_TB_DME_TARGET_A].avail);
  EXPECT_EQ(PNLBUF_TB_AVAILABLE, PnlBuf.tb.btn[PNLBUF_TB_DME_CH0].avail);
  EXPECT_EQ(0, PnlBuf.tb.btn[PNLBUF_TB_DME_TARGET_B].avail);
  EXPECT_EQ(4, PnlBuf.tb.tenkeyParamGroup);
  EXPECT_EQ(0, PnlBuf.tb.dmeChSel);
  EXPECT_EQ(1, PnlBuf.tkyState[122]);
  EXPECT_EQ(0, PnlBuf.owned[0]);
}

TEST_F(PnlBufTest, SecondStageAppliesTheDefaultsThatAreDue) {
  LgNeighbours& n = LgBlock_Neighbours();
  n.pnlbuf_init2[PBI2_MacroFileData_TransRegisterSet] = MacroFileData_TransRegisterSet;
  n.pnlbuf_init2[PBI2_SS_RgnGrp_updateZVKActiveInfo] = SS_RgnGrp_updateZVKActiveInfo;
  n.pnlbuf_init2[PBI2_devAct_nu_modify_rgn_assign] = devAct_nu_modify_rgn_assign;
  n.pnlbuf_init2[PBI2_MacroAttachMenuIf_XptDevSet] = MacroAttachMenuIf_XptDevSet;
  n.pnlbuf_init2[PBI2_NU_RgnSelect_LDT_Init] = NU_RgnSelect_LDT_Init;
  n.pnlbuf_init2[PBI2_devAct_PNU_X_KEYER_DevButton_Tbl_Init] = devAct_PNU_X_KEYER_DevButton_Tbl_Init;
  n.pnlbuf_init2[PBI2_devAct_PNU_X_TB_PnlBufInit] = devAct_PNU_X_TB_PnlBufInit;
  n.pnlbuf_init2[PBI2_devAct_Pnu_X_TB_SendDMEInfo] = devAct_Pnu_X_TB_SendDMEInfo;
  n.setup_default[LGSD_defaultXptAssign] = defaultXptAssign;
  n.setup_default[LGSD_compactKey_BitAssignSet] = bitAssignSet;
  n.setup_default[LGSD_defaultRegionSelectAll] = defaultRegionSelectAll;
  n.setup_default[LGSD_defaultAuxShiftMode] = defaultAuxShiftMode;
  n.setup_default[LGSD_TenKeyRgnAssigninit] = TenKeyRgnAssigninit;

  // A factory start of the engineering setup: every except-init item is due.
  Configure({{0, {21, 29}}, {1, {21, 29}}, {2, {21}}, {3, {21, 29}}, {5, {21}}, {6, {23}}});
  lgBlock_init();
  SetupState[SECT_ENG] = STUP_FACTORY;
  Setup_ExceptInitFlag_Set(16, 1);
  order().clear();
  PnlBuf_init2();
  EXPECT_EQ((std::vector<std::string>{"MacroFileData_TransRegisterSet", "SS_RgnGrp_updateZVKActiveInfo",
                                      "defaultXptAssign", "compactKey_BitAssignSet", "defaultRegionSelectAll",
                                      "defaultAuxShiftMode", "TenKeyRgnAssigninit", "MacroAttachMenuIf_XptDevSet", "NU_RgnSelect_LDT_Init",
                                      "devAct_PNU_X_KEYER_DevButton_Tbl_Init", "devAct_PNU_X_TB_PnlBufInit",
                                      "devAct_Pnu_X_TB_SendDMEInfo"}),
            order());
  EXPECT_EQ(1, eng[lgstup::EXCEPT_41_BYTE]);
  EXPECT_EQ(0, Setup_ExceptInitFlag[16]);
  EXPECT_EQ(0, Setup_ExceptInitFlag[41]);
  // The other series rule: lines 0-3, then ME4 and ME5 on lines 5 and 6.
  const uint8_t expect[7] = {1, 2, 3, 0, 255, 4, 5};
  for (int l = 0; l < 7; ++l) EXPECT_EQ(expect[l], lgStup_meAssign(l)) << l;
  EXPECT_EQ(4, eng[lgstup::EXT_PORT_ASSIGN + 1]);
  EXPECT_EQ(5, eng[lgstup::EXT_PORT_ASSIGN + 2]);
  // The ME assignment pass followed it: the blocks of the new MEs.
  EXPECT_EQ(102, Conv(0, 0, 5, 1).block);
  EXPECT_EQ(99, Conv(3, 0, 5, 1).block);
  EXPECT_EQ(100, Conv(3, 1, 5, 1).block);
  EXPECT_EQ(111, Conv(5, 0, 5, 1).block);
  EXPECT_EQ(114, Conv(6, 0, 5, 1).block);
  EXPECT_EQ(5, Lgblock_GetLgblockConvData(114)->assignedMe);
  EXPECT_EQ(6, Lgblock_GetLgblockConvData(114)->line);
  EXPECT_EQ(8, XptLineBtnCountGet());  // the first assigned line has 8 buttons

  // A rebuild for a changed module configuration in the same run: the
  // factory defaults of the start do not overwrite what the menu has
  // changed since.
  auto ran = [](const char* step) { return std::find(order().begin(), order().end(), step) != order().end(); };
  EXPECT_EQ(2, eng[lgstup::AUX_SHIFT_MODE]);
  EXPECT_EQ(1, eng[lgstup::REGION_SELECT_ALL + 96]);
  eng[lgstup::AUX_SHIFT_MODE] = 1;
  eng[lgstup::REGION_SELECT_ALL + 96] = 0;
  order().clear();
  PnlBuf_Reinit2();
  EXPECT_EQ(1, eng[lgstup::AUX_SHIFT_MODE]);
  EXPECT_EQ(0, eng[lgstup::REGION_SELECT_ALL + 96]);
  EXPECT_TRUE(ran("compactKey_BitAssignSet"));
  EXPECT_EQ(102, Conv(0, 0, 5, 1).block);

  // A factory start before any controller reported: the first rebuild
  // with a crosspoint row sets the factory defaults (they follow the
  // row), the next one keeps what the menu changed since.
  Configure({});
  lgBlock_init();
  PnlBuf_init2();
  Configure({{0, {21, 29}}});
  lgBlock_init();
  order().clear();
  PnlBuf_Reinit2();
  EXPECT_TRUE(ran("defaultXptAssign"));
  eng[lgstup::AUX_SHIFT_MODE] = 0;
  lgBlock_init();
  PnlBuf_Reinit2();
  EXPECT_EQ(0, eng[lgstup::AUX_SHIFT_MODE]);

  // A resumed start: nothing is due, the ten-key region is kept.
  SetupState[SECT_ENG] = STUP_RESUME;
  order().clear();
  PnlBuf_init2();
  EXPECT_EQ((std::vector<std::string>{"MacroFileData_TransRegisterSet", "compactKey_BitAssignSet",
                                      "devAct_nu_modify_rgn_assign", "MacroAttachMenuIf_XptDevSet",
                                      "NU_RgnSelect_LDT_Init", "devAct_PNU_X_KEYER_DevButton_Tbl_Init",
                                      "devAct_PNU_X_TB_PnlBufInit", "devAct_Pnu_X_TB_SendDMEInfo"}),
            order());
}

// After a factory start the items that a bad stored setup resets follow
// the lines as their controllers report, until the menu changes them: a
// module change then keeps what the menu set.
TEST_F(PnlBufTest, RebuildAfterAFactoryStartKeepsWhatTheMenuChanged) {
  LgNeighbours& n = LgBlock_Neighbours();
  n.pnlbuf_init2[PBI2_devAct_nu_modify_rgn_assign] = devAct_nu_modify_rgn_assign;
  n.setup_default[LGSD_TenKeyRgnAssigninit] = TenKeyRgnAssigninit;
  auto ran = [](const char* step) { return std::find(order().begin(), order().end(), step) != order().end(); };
  auto rebuild = [](const Lines& lines) {
    Configure(lines);
    lgBlock_init();
    order().clear();
    PnlBuf_Reinit2();
  };
  const Lines line0 = {{0, {21, 29}}}, lines01 = {{0, {21, 29}}, {1, {21, 29}}};
  struct Case {
    const char* what;
    Lines at_start;
  };
  for (const Case& c : {Case{"rows at start", lines01}, Case{"empty at start", {}}}) {
    PnlBuf_ResetForTest();
    SetupState[SECT_ENG] = STUP_FACTORY;
    memset(&eng[lgstup::ME_ASSIGN], 255, 16);
    eng[lgstup::TENKEY_RGN_ASSIGN + 8] = 0;
    Configure(c.at_start);
    lgBlock_init();
    PnlBuf_init2();
    if (c.at_start.empty()) {
      EXPECT_EQ(255, lgStup_meAssign(0)) << c.what;
      // The controllers report one line at a time.
      rebuild(line0);
      EXPECT_EQ(1, lgStup_meAssign(0)) << c.what;
      EXPECT_TRUE(ran("TenKeyRgnAssigninit")) << c.what;
      rebuild(lines01);
    }
    // Two rows on lines 0 to 3: ME1, then P/P.
    EXPECT_EQ(1, lgStup_meAssign(0)) << c.what;
    EXPECT_EQ(0, lgStup_meAssign(1)) << c.what;
    EXPECT_EQ(102, Conv(0, 0, 5, 1).block) << c.what;

    // The menu moves ME3 to line 0, turns the joystick reference off and
    // changes a ten-key region; then a module is added.
    lgStup_setMeAssign(0, 3);
    eng[lgstup::EXCEPT_41_BYTE] = 0;
    eng[lgstup::TENKEY_RGN_ASSIGN + 8] = 7;
    rebuild({{0, {21, 29}}, {1, {21, 29}}, {2, {21}}});
    EXPECT_EQ(3, lgStup_meAssign(0)) << c.what;
    EXPECT_EQ(0, lgStup_meAssign(1)) << c.what;
    EXPECT_EQ(255, lgStup_meAssign(2)) << c.what;
    EXPECT_EQ(108, Conv(0, 0, 5, 1).block) << c.what;
    EXPECT_EQ(0, eng[lgstup::EXCEPT_41_BYTE]) << c.what;
    EXPECT_FALSE(ran("TenKeyRgnAssigninit")) << c.what;
    EXPECT_TRUE(ran("devAct_nu_modify_rgn_assign")) << c.what;
  }
}

// After a factory start the crosspoint tables (their column follows the
// button count of the first line with an ME) and the compact keys of each
// line are set again on a rebuild where they still hold their factory
// values: a line that reports later gets its defaults, what the menu
// changed stays.
TEST_F(PnlBufTest, LinesThatReportLaterGetTheirFactoryDefaults) {
  const SetupLinks saved = SetupLinks_Get();
  SetupLinks_Get().XptLineBtnCountGet = XptLineBtnCountGet;
  SetupLinks_Get().Scan_CompactKeyUnitPresent = [](int, int unit) { return unit == 1 ? 1 : 0; };
  LgNeighbours& n = LgBlock_Neighbours();
  n.setup_default[LGSD_defaultXptAssign] = pnlStup_defaultXptAssign;
  n.setup_default[LGSD_compactKey_BitAssignSet] = compactKey_BitAssignSet;
  n.setup_default[LGSD_defaultCompactKeyAssign] = pnlStup_defaultCompactKeyAssign;
  auto entry = [&](int table, int crosspoint) {
    const size_t at = lgstup::XPT_ASSIGN + lgstup::XPT_TABLE_SIZE * size_t(table) + 2 * size_t(crosspoint - 1);
    return eng[at] | eng[at + 1] << 8;
  };
  auto compact = [&](int line) {  // the key pair of the line's first unit
    const size_t at = lgstup::COMPACT_KEY_ASSIGN + lgstup::COMPACT_KEY_LINE_SIZE * size_t(line);
    return eng[at] | eng[at + 1] << 8;
  };
  auto rebuild = [](const Lines& lines) {
    Configure(lines);
    lgBlock_init();
    PnlBuf_Reinit2();
  };
  SetupState[SECT_ENG] = STUP_FACTORY;
  Configure({});
  lgBlock_init();
  PnlBuf_init2();
  EXPECT_EQ(0xFFFF, compact(1));

  // Line 1 reports first: 28 buttons, ME1.
  rebuild({{1, {LGBD_XPT16, LGBD_XPT12}}});
  ASSERT_EQ(1, lgStup_meAssign(1));
  ASSERT_EQ(28, XptLineBtnCountGet());
  EXPECT_EQ(179, entry(1, 22));
  EXPECT_EQ(179, entry(2, 22));
  EXPECT_EQ(0xF3F4, compact(1));
  EXPECT_EQ(0xFFFF, compact(0));

  // The menu changes table 1 and line 1's compact key; then line 0 reports
  // with 8 buttons and becomes the first line with an ME.
  eng[lgstup::XPT_ASSIGN + lgstup::XPT_TABLE_SIZE + 2 * 21] = 5;
  eng[lgstup::XPT_ASSIGN + lgstup::XPT_TABLE_SIZE + 2 * 21 + 1] = 0;
  eng[lgstup::COMPACT_KEY_ASSIGN + lgstup::COMPACT_KEY_LINE_SIZE] = 0x13;
  eng[lgstup::COMPACT_KEY_ASSIGN + lgstup::COMPACT_KEY_LINE_SIZE + 1] = 0x12;
  rebuild({{0, {LGBD_XPT8, LGBD_TRANS}}, {1, {LGBD_XPT16, LGBD_XPT12}}});
  ASSERT_EQ(1, lgStup_meAssign(0));
  ASSERT_EQ(8, XptLineBtnCountGet());
  EXPECT_EQ(21, entry(2, 22));   // the column of the new first line
  EXPECT_EQ(21, entry(14, 22));
  EXPECT_EQ(5, entry(1, 22));    // the menu's table stays as it was
  EXPECT_EQ(180, entry(1, 23));  // and its other entries too
  EXPECT_EQ(0xF3F4, compact(0));  // the late line has its factory keys
  EXPECT_EQ(0x1213, compact(1));
  SetupLinks_Get() = saved;
}

TEST_F(PnlBufTest, TenKeyDefaults) {
  LgNeighbours& n = LgBlock_Neighbours();
  n.setup_default[LGSD_TenKeyRgnAssigninit] = TenKeyRgnAssigninit;
  order().clear();
  Setup_ExceptInitFlag_Set(48, 1);
  pnlStup_defaultTenKeyRgnAssign();
  EXPECT_EQ(std::vector<std::string>{"TenKeyRgnAssigninit"}, order());
  EXPECT_EQ(0, Setup_ExceptInitFlag[48]);
  pnlStup_dfltTenKeyMdlAssign();  // empty slots: nothing
}

namespace {
// The shift flag of a command ME is the transition-section flag of its
// ME's crosspoint data (the panel model fills no other record); the
// ME-AUX row's shift writes the two flags after it and never that one.
TEST_F(PnlBufTest, ShiftFlagIsTheTransitionSectionFlagOfTheMe) {
  memset(&PnlBuf.row, 0, sizeof PnlBuf.row);
  PnlBuf.row[2].transFlag = 1;
  PnlBuf.row[8].transFlag = 0;  // never filled for ME 2's second program
  struct Case {
    int command_me, flag;
  };
  for (const Case& c : {Case{2, 1}, Case{8, 1}, Case{3, 0}, Case{9, 0}, Case{12, 0}, Case{-1, 0}})
    EXPECT_EQ(c.flag, PnlBuf_GetXptShiftFlag(c.command_me)) << "command ME " << c.command_me;
  PnlBuf.row[8].flag[1] = 1;
  PnlBuf_SetMeAuxShiftFlags(8);
  EXPECT_EQ(1, PnlBuf.row[8].flag[0]);
  EXPECT_EQ(0, PnlBuf.row[8].flag[1]);
  EXPECT_EQ(0, PnlBuf.row[8].transFlag);
  EXPECT_EQ(1, PnlBuf_GetXptShiftFlag(8));
}
}  // namespace
