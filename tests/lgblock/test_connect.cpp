// Block connection: crosspoint composition, rows to MEs, the ME
// assignment pass and the conversion records it completes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "common/syshooks.h"
#include "lgblock/lgblock_status.h"
#include "lgblock/panel_fixture.h"
#include "node/panel_model.h"
#include "pmp_if/ky_config.h"
#include "pmp_if/pmp_ptcl.h"
#include "pmp_if/pmp_slots.h"
#include "pmp_if/pmp_socket.h"
#include "setup/setup_links.h"

using panel_test::Lines;
using panel_test::PanelFixture;

namespace {
class ConnectTest : public PanelFixture {
 protected:
  // Blocks the slots of a line's unit map (kind 5 entry 0), 173 when none.
  static int BlockOf(int line, int unit) { return Conv(line, unit, LG_DEV_LED_BTN, 1).block; }
  static int KTransModules() {
    int n = 0;
    for (int line = 0; line < 16; ++line)
      for (int unit = 0; unit < 8; ++unit) {
        int b = BlockOf(line, unit);
        n += b >= 156 && b <= 167;
      }
    return n;
  }
};

int g_side_flag = 0;
int side_flag(int) { return g_side_flag; }
}  // namespace

TEST_F(ConnectTest, CompositionOrdersModulesByUnit) {
  // A 16-button module at unit 0 and an 8-button module at unit 1.
  Configure({{0, {23, 21}}});
  AssignMe({{0, 1}});
  lgBlock_init();
  EXPECT_EQ(102, Conv(0, 0, 5, 1).block);
  EXPECT_EQ(0x200, Conv(0, 0, 5, 1).number);
  EXPECT_EQ(102, Conv(0, 1, 5, 1).block);
  EXPECT_EQ(0x210, Conv(0, 1, 5, 1).number);
  EXPECT_EQ(0x1010, Conv(0, 1, 19, 1).number);
  EXPECT_EQ(24, LgBlock_LineState().xptLineBtnCount[0]);
  EXPECT_EQ(24, KeyBusUtil_MeXptCountGet(1));
  EXPECT_EQ(24, KeyBusUtil_MeXptCountGet(6));
  EXPECT_EQ(23, PnlBuf.row[1].lastPos);
  EXPECT_EQ(0, PnlBuf.row[1].transFlag);
  EXPECT_EQ(2, Lgblock_GetMeXptAct(0));
  EXPECT_EQ(1, Lgblock_GetMeXptSetLine(0));
}

TEST_F(ConnectTest, ShiftButtonsFollowTheSideFlag) {
  LgBlock_Neighbours().pnlStup_GetSidFlgBtnAsn = side_flag;
  for (int flag : {0, 1}) {
    g_side_flag = flag;
    Configure({{0, {25, 45}}});
    AssignMe({{0, 2}});
    lgBlock_init();
    int first = flag == 1 ? 34 : 35;  // the 11th or the 12th button of each row
    const uint16_t shift[4] = {0x277, 0x377, 0x077, 0x177};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(shift[k], Conv(0, 0, 5, first + 4 * k + 1).number) << flag << " " << k;
    // The ky114 follows the 12 buttons, its transition part on the Trans block.
    EXPECT_EQ(0x20C, Conv(0, 1, 5, 1).number);
    EXPECT_EQ(0x278, Conv(0, 1, 5, 34).number);
    EXPECT_EQ(106, Conv(0, 1, 5, 49).block);
    EXPECT_EQ(24, LgBlock_LineState().xptLineBtnCount[0]);
    // With a ky114: last position b - 1 or b, and the transition flag.
    EXPECT_EQ(flag ? 23 : 24, PnlBuf.row[2].lastPos);
    EXPECT_EQ(1, PnlBuf.row[2].transFlag);
  }
}

TEST_F(ConnectTest, RowsBecomeMePlacesTopDown) {
  struct Case {
    std::vector<int> lines;
    std::vector<int> places;  // ME place of each row line
  };
  const Case cases[] = {
      {{3}, {1}},
      {{0, 1}, {1, 0}},
      {{0, 2, 5}, {1, 2, 0}},
      {{0, 1, 2, 3}, {1, 2, 3, 0}},
      {{0, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 0, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    Lines lines;
    for (int l : c.lines) lines[l] = {21};
    Configure(lines);
    lgBlock_init();
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(c.places[i], Lgblock_GetMeXptSetLine(c.lines[i])) << c.lines.size() << " rows, line " << c.lines[i];
      EXPECT_EQ(int(i), Lgblock_GetMeLineDefault(c.lines[i]));
    }
  }
  // Nine rows: no ME gets a row, the ninth line no row number.
  Lines nine;
  for (int l = 0; l < 9; ++l) nine[l] = {21};
  Configure(nine);
  lgBlock_init();
  EXPECT_EQ(255, Lgblock_GetMeXptSetLine(0));
  EXPECT_EQ(255, Lgblock_GetMeLineDefault(8));
}

TEST_F(ConnectTest, SetupAssignmentPicksMainAndExtRows) {
  Configure({{1, {21, 29}}, {4, {21, 27, 39}}, {6, {23, 29, 41}}});
  AssignMe({{1, 1}, {4, 2}, {6, 2}});
  lgBlock_init();
  EXPECT_EQ(4, MeToLineGet_PNU_X(2, true));
  EXPECT_EQ(6, MeToLineGet_PNU_X(2, false));
  EXPECT_EQ(1, MeToLineGet_PNU_X(1, false));
  EXPECT_EQ(255, MeToLineGet_PNU_X(1, true));
  EXPECT_EQ(255, MeToLineGet_PNU_X(3, false));
  EXPECT_EQ(130, BlockOf(4, 0));  // upper line: ME2 Ext row
  EXPECT_EQ(132, BlockOf(4, 1));
  EXPECT_EQ(152, BlockOf(4, 2));
  EXPECT_EQ(105, BlockOf(6, 0));  // lower line: ME2 main row
  EXPECT_EQ(106, BlockOf(6, 1));
  EXPECT_EQ(158, BlockOf(6, 2));
  EXPECT_EQ(102, BlockOf(1, 0));
  EXPECT_EQ(0x50, MeAssignLineGet(2));
  EXPECT_EQ(0x02, MeAssignLineGet(1));
  // The dual-ME line order.
  EXPECT_EQ(1, Lgblock_GetDualMeShiftFlag(4));
  EXPECT_EQ(2, Lgblock_GetDualMeShiftFlag(6));
  EXPECT_EQ(1, Lgblock_GetDualMeShiftFlag(1));
  EXPECT_EQ(0, Lgblock_GetDualMeShiftFlag(0));
  // Detection of the ME's modules by half.
  EXPECT_TRUE(IsDetectKY_FromMe(LGBD_TRANS, 2, 1));
  EXPECT_FALSE(IsDetectKY_FromMe(LGBD_TRANS, 8, 1));
  EXPECT_FALSE(IsDetectKY_FromMe(LGBD_S_TRANS, 2, 1));
}

TEST_F(ConnectTest, LinesEightToFifteenAddNothingToTheLineMask) {
  Configure({{9, {21}}});
  AssignMe({{9, 3}});
  lgBlock_init();
  EXPECT_EQ(0, MeAssignLineGet(3));
  // The re-connection still connects the line by the setup.
  EXPECT_EQ(108, BlockOf(9, 0));
}

TEST_F(ConnectTest, MeBlockInitDropsExactlyTheStaleSlots) {
  Configure({{0, {21, 35}}, {1, {21, 29, 31}}});
  AssignMe({{0, 1}, {1, 0}});
  lgBlock_init();
  ASSERT_EQ(102, BlockOf(0, 0));
  ASSERT_EQ(99, BlockOf(1, 0));
  ASSERT_EQ(100, BlockOf(1, 1));
  ASSERT_TRUE(Lgblock_IsDetectedBlock(99));
  // Line 1 loses its ME: its ME slots go, its utility and line 0 stay.
  AssignMe({{1, 255}});
  lgBlockStup_MeAssign();
  EXPECT_EQ(173, BlockOf(1, 0));
  EXPECT_EQ(173, BlockOf(1, 1));
  EXPECT_EQ(122, BlockOf(1, 2));
  EXPECT_EQ(102, BlockOf(0, 0));
  EXPECT_EQ(117, BlockOf(0, 1));
  EXPECT_FALSE(Lgblock_IsDetectedBlock(99));
  EXPECT_TRUE(Lgblock_IsDetectedBlock(102));
}

TEST_F(ConnectTest, ReconfigurationRebuildsTheModel) {
  Configure({{0, {21, 29}}, {2, {33}}});
  AssignMe({{0, 1}});
  lgBlock_init();
  EXPECT_EQ(102, BlockOf(0, 0));
  EXPECT_EQ(121, BlockOf(2, 0));
  EXPECT_EQ(121, PnlBuf.tb.tenkeyLinkBlock);
  EXPECT_FALSE(Lgblock_IsPnuXTenkeyExist());
  EXPECT_TRUE(lgBlock_pnu_x_TB_boardchk());
  // The trackball leaves, a ten-key and a second row arrive.
  Configure({{0, {21, 29}}, {1, {23}}, {2, {37}}});
  AssignMe({{1, 3}});
  lgBlock_init();
  EXPECT_EQ(102, BlockOf(0, 0));
  EXPECT_EQ(108, BlockOf(1, 0));
  EXPECT_EQ(27, BlockOf(2, 0));
  EXPECT_EQ(0, PnlBuf.tb.tenkeyLinkBlock);
  EXPECT_TRUE(Lgblock_IsPnuXTenkeyExist());
  EXPECT_FALSE(lgBlock_pnu_x_TB_boardchk());
  EXPECT_FALSE(Lgblock_IsDetectedBlock(121));
  EXPECT_TRUE(Lgblock_IsDetectedBlock(27));
}

TEST_F(ConnectTest, SingleAndCountedModules) {
  // Three utilities, five keyers, five key faders over two lines: the
  // first two, four and four are connected.
  Configure({{0, {31, 35, 35, 43, 43, 43}}, {1, {31, 31, 35, 35, 35, 43, 43}}, {2, {19, 49}}});
  lgBlock_init();
  EXPECT_EQ(122, BlockOf(0, 0));
  EXPECT_EQ(123, BlockOf(1, 0));
  EXPECT_EQ(173, BlockOf(1, 1));
  EXPECT_EQ(117, BlockOf(0, 1));
  EXPECT_EQ(118, BlockOf(0, 2));
  EXPECT_EQ(120, BlockOf(1, 3));
  EXPECT_EQ(173, BlockOf(1, 4));
  EXPECT_EQ(168, BlockOf(0, 3));
  EXPECT_EQ(171, BlockOf(1, 5));
  EXPECT_EQ(173, BlockOf(1, 6));
  EXPECT_EQ(34, BlockOf(2, 0));
  EXPECT_EQ(121, BlockOf(2, 1));
  EXPECT_EQ(3, lgBlock_detectKY(1, LGBD_KEYER, 2));
  EXPECT_EQ(-1, lgBlock_detectKY(1, LGBD_KEYER, 4));
  EXPECT_EQ(-1, lgBlock_detectKY(16, LGBD_KEYER, 1));
}

TEST_F(ConnectTest, AtMostEightKeyTransitions) {
  Lines lines;
  for (int l = 0; l < 6; ++l) lines[l] = {21, 41, 41};
  Configure(lines);
  AssignMe({{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 4}, {5, 5}});
  lgBlock_init();
  EXPECT_EQ(8, KTransModules());
  // Set 2 of a line without a transition module.
  EXPECT_EQ(0x14, Conv(0, 2, 5, 1).number);
  EXPECT_EQ(173, BlockOf(5, 1));
  EXPECT_EQ(173, BlockOf(4, 1));
  // A line with a transition module takes only the first.
  Configure({{0, {21, 29, 41, 41}}});
  AssignMe({{1, 255}, {2, 255}, {3, 255}, {4, 255}, {5, 255}});
  lgBlock_init();
  EXPECT_EQ(157, BlockOf(0, 2));
  EXPECT_EQ(173, BlockOf(0, 3));
}

TEST_F(ConnectTest, AuxRowsComposeFromTheSetup) {
  // Lines 2 and 3 are set up as AUX rows 1 and 2.
  Configure({{0, {21, 29}}, {2, {25, 21}}, {3, {23}}});
  AssignMe({{0, 1}, {2, 129}, {3, 130}});
  lgBlock_init();
  EXPECT_EQ(2, LgBlockGetAUXLine(0));
  EXPECT_EQ(3, LgBlockGetAUXLine(1));
  EXPECT_EQ(255, LgBlockGetAUXLine(2));
  // The 8-button module lies beyond the 12-button one: it is left out.
  EXPECT_EQ(142, BlockOf(2, 0));
  EXPECT_EQ(173, BlockOf(2, 1));
  EXPECT_EQ(143, BlockOf(3, 0));
  EXPECT_EQ(12, Lgblock_GetMeXptSetLine(2));
  EXPECT_EQ(13, Lgblock_GetMeXptSetLine(3));
  EXPECT_EQ(11, PnlBuf.row[12].lastPos);
  EXPECT_EQ(11, PnlBuf.row[12].transFlag);
  EXPECT_EQ(11, PnlBuf.row[14].lastPos);
  EXPECT_EQ(15, PnlBuf.row[13].lastPos);
  // The shift buttons of a 16-button AUX module.
  EXPECT_EQ(0x277, Conv(3, 0, 5, 36).number);
  EXPECT_EQ(0x377, Conv(3, 0, 5, 40).number);
  EXPECT_TRUE(Lgblock_IsDetectedBlock(142));
}

// A side-flag button on an AUX row: the AUX record leaves it out of the
// source count (the SHIFT button is the one before it), the router record
// of the same row does not, since in router mode the row has no side-flag
// button and its last button is the SHIFT button.
TEST_F(ConnectTest, AuxRowSideFlagButtonCountsOnlyOutsideRouterMode) {
  LgBlock_Neighbours().pnlStup_GetSidFlgBtnAsn = side_flag;
  for (int flag : {0, 1}) {
    g_side_flag = flag;
    Configure({{0, {21, 29}}, {2, {25, 21}}});
    AssignMe({{0, 1}, {2, 129}});
    lgBlock_init();
    // 12 buttons: sources 0..10 and SHIFT 11, or sources 0..9, SHIFT 10
    // and the side flag 11.
    EXPECT_EQ(flag ? 10 : 11, PnlBuf.row[12].lastPos) << flag;
    EXPECT_EQ(11, PnlBuf.row[14].lastPos) << flag;
  }
}

namespace {
int g_mainsub = 0, g_mp2 = 0, g_mp2_assign = 0;
int mainsub(int, int) { return g_mainsub; }
int mp2(int) { return g_mp2; }
int mp2_assign(int) { return g_mp2_assign; }
int dual(int me) { return me == 2 ? 1 : 0; }
}  // namespace

TEST_F(ConnectTest, ConvDataReSetByHalfAndMp2) {
  LgNeighbours& n = LgBlock_Neighbours();
  n.pnlStup_GetMeAssignMainSub = mainsub;
  n.prg2modeCheck = mp2;
  n.MP2MainSubAssignGetdata = mp2_assign;
  n.pnu_x_DualMeAssignStatus = dual;
  AssignMe({{4, 2}, {6, 2}});
  struct Case {
    int mp2, mainsub, mp2_assign;
    int ms, half, sub, eff, both;
  };
  const Case cases[] = {
      {0, 1, 0, 0, 1, 0, 2, 2},   {0, 2, 0, 0, 1, 0, 2, 2},   {1, 0, 0, 0, 1, 0, 2, 2},
      {1, 1, 0, 1, 2, 1, 8, 8},   {1, 2, 2, 2, 3, 0, 2, 114}, {1, 2, 1, 1, 2, 1, 8, 8},
  };
  for (const Case& c : cases) {
    g_mp2 = c.mp2;
    g_mainsub = c.mainsub;
    g_mp2_assign = c.mp2_assign;
    LgBlockConvDataReSet();
    for (int b : {105, 130, 146, 152, 158}) {
      const LgBlockConvData* d = Lgblock_GetLgblockConvData(b);
      EXPECT_EQ(c.ms, d->mainSub) << b;
      EXPECT_EQ(c.half, d->halfKind) << b;
      EXPECT_EQ(c.sub, d->subFlag) << b;
      EXPECT_EQ(c.eff, d->effMe) << b;
      EXPECT_EQ(c.both, d->effMeBoth) << b;
      EXPECT_EQ(2, d->assignedMe);
      EXPECT_EQ(1, d->dualMe);
    }
  }
  // Main and Ext rows give their lines; the block field names the main set.
  EXPECT_EQ(6, Lgblock_GetLgblockConvData(105)->line);
  EXPECT_EQ(4, Lgblock_GetLgblockConvData(130)->line);
  EXPECT_EQ(105u, Lgblock_GetLgblockConvData(130)->block);
  EXPECT_EQ(146u, Lgblock_GetLgblockConvData(152)->block);
  // An ME without a line: assigned 255, line 255.
  EXPECT_EQ(255, Lgblock_GetLgblockConvData(102)->assignedMe);
  EXPECT_EQ(255, Lgblock_GetLgblockConvData(102)->line);
  EXPECT_EQ(1, Lgblock_GetLgblockConvData(102)->me);
}

// The rewrite on "Panel Main" against a reader off the panel locks (the
// crosspoint status decoder on "Cmd Handler" reads an entry through
// LgBlock_ConvEntry): the reader only ever sees whole entries, never the
// ME cleared on the way to being set again.
TEST_F(ConnectTest, ConvEntryReadWhileRewritten) {
  LgNeighbours& n = LgBlock_Neighbours();
  n.pnlStup_GetMeAssignMainSub = mainsub;
  n.prg2modeCheck = mp2;
  n.MP2MainSubAssignGetdata = mp2_assign;
  n.pnu_x_DualMeAssignStatus = dual;
  g_mp2 = g_mainsub = g_mp2_assign = 0;
  AssignMe({{4, 2}, {6, 2}});
  LgBlockConvDataReSet();
  std::atomic<int> reads{0};
  std::atomic<bool> stop{false};
  int torn = 0;
  std::thread reader([&] {
    while (!stop.load()) {
      const LgBlockConvData d = LgBlock_ConvEntry(105);
      torn += d.me != 2 || d.line != 6 || d.assignedMe != 2;
      reads.fetch_add(1);
    }
  });
  // Rewrites until the reader has read across many of them.
  for (int i = 0; i < 200 || reads.load() < 200; ++i) LgBlockConvDataReSet();
  stop.store(true);
  reader.join();
  EXPECT_EQ(0, torn);
  EXPECT_EQ(2, LgBlock_ConvEntry(105).me);
  // Out of range: an entry naming nothing.
  const LgBlockConvData none = LgBlock_ConvEntry(LG_BLOCK_MAX);
  EXPECT_EQ(uint32_t(LG_BLOCK_NONE), none.block);
  EXPECT_EQ(LG_ME_NONE, none.me);
}

namespace {
std::vector<int>& calls() {
  static std::vector<int> v;
  return v;
}
void clear_xpt(int l) { calls().push_back(1000 + l); }
void clear_trans(int l) { calls().push_back(2000 + l); }
void refresh_trans(int l) { calls().push_back(3000 + l); }
void me_refresh(int me) { calls().push_back(4000 + me); }
void tb_refresh() { calls().push_back(5000); }
void exec() { calls().push_back(6000); }
uint32_t protect() { return 0x100u << 3; }
void region_clear(int me) { calls().push_back(7000 + me); }
}  // namespace

TEST_F(ConnectTest, StatusHooksOfThePasses) {
  LgNeighbours& n = LgBlock_Neighbours();
  n.status_clear[LGHK_XPT] = clear_xpt;
  n.status_clear[LGHK_TRANS] = clear_trans;
  n.status_refresh[LGHK_TRANS] = refresh_trans;
  n.LgBlock_Status_MeRefresh = me_refresh;
  n.devTly_pnu_x_tb_LgBlock_Status_Refresh = tb_refresh;
  n.LgBlock_Status_MeRefreshClearExec = exec;
  n.pnu_x_DualMeAssignStatus = dual;
  Configure({{0, {21}}});
  AssignMe({{0, 2}});
  calls().clear();
  lgBlock_init();
  auto has = [](int v) { return std::find(calls().begin(), calls().end(), v) != calls().end(); };
  for (int l = 0; l < 14; ++l) EXPECT_TRUE(has(1000 + l)) << l;
  for (int l = 0; l < 12; ++l) EXPECT_TRUE(has(2000 + l)) << l;
  for (int me = 0; me < 6; ++me) EXPECT_TRUE(has(3000 + me) && has(4000 + me)) << me;
  EXPECT_TRUE(has(5000) && has(6000));
  // ME 2 shows a dual-ME status: its Ext transition is cleared after its
  // refresh; ME 1 does not.
  calls().clear();
  lgBlock_Re_connectPhsDev();
  auto at = [](int v) { return std::find(calls().begin(), calls().end(), v) - calls().begin(); };
  EXPECT_LT(at(3002), at(2008));
  EXPECT_LT(at(2008), long(calls().size()));
  EXPECT_FALSE(has(2007));
  // The ME protect mode clears the trackball regions of protected MEs.
  n.pnlStup_getMeProtectMode = protect;
  n.devAct_Tb_REGION_ME_Clear = region_clear;
  calls().clear();
  lgBlock_MeEnable();
  EXPECT_EQ(std::vector<int>{7003}, calls());
}

namespace {
int g_simul = 1;
int simul() { return g_simul; }
}  // namespace

TEST_F(ConnectTest, SimulModeOneGivesLinesByItsOwnRule) {
  LgBlock_Neighbours().pnlStup_getSimulMode = simul;
  Configure({{0, {21}}, {1, {21}}, {2, {21}}, {3, {21}}});
  lgBlock_init();
  EXPECT_EQ(0x08, MeAssignLineGet(0));  // P/P: the highest row line
  EXPECT_EQ(0x04, MeAssignLineGet(3));  // ME3: the next lower
  EXPECT_EQ(0x01, MeAssignLineGet(1));
  EXPECT_EQ(0x02, MeAssignLineGet(2));
  Configure({{2, {21}}});
  lgBlock_init();
  EXPECT_EQ(0x04, MeAssignLineGet(3));
  EXPECT_EQ(0, MeAssignLineGet(0));
  EXPECT_EQ(0, MeAssignLineGet(1));
}

TEST_F(ConnectTest, ModuleTableIsLogged) {
  Configure({{0, {23, 29, 27}}, {1, {21, 21, 39}}});
  lgBlock_init();
  EXPECT_EQ(1, LogCount("[ KY Device Table ]"));
  EXPECT_EQ(1, LogCount("|  1-Row | 0x17, 0x1d, 0x1b, "));
  EXPECT_EQ(1, LogCount("|  2-Row | 0x15, 0x15, 0x27, "));
  EXPECT_EQ(2, LogCount("+--------+-----------------------------------"));
}

TEST_F(ConnectTest, ControllerConfigurationWriteRebuildsTheModel) {
  PanelModel_InstallHooks();
  SetupState[SECT_ENG] = STUP_FACTORY;  // the default ME line assignment is due
  auto config_write = [](int line, std::initializer_list<uint8_t> codes) {
    uint8_t frame[64];
    std::vector<uint8_t> payload{uint8_t(line)};
    payload.insert(payload.end(), codes);
    payload.resize(9, 0xFF);
    int size = PmpPtcl_SetHeader(frame, PMP_CID_CONFIG_WR, int(payload.size()));
    memcpy(frame + PMP_OFS_PAYLOAD, payload.data(), payload.size());
    Pmp_DecodeCommand(line, size, frame, -1);
  };
  config_write(0, {23, 29, 27});
  config_write(1, {21, 21, 39});
  config_write(2, {33, 37, 19});
  // Lines 0 and 1 carry ME1 and P/P (the default assignment of this
  // series: the last of two rows on lines 0..3 is P/P), the single
  // modules their blocks.
  EXPECT_EQ(102, BlockOf(0, 0));
  EXPECT_EQ(103, BlockOf(0, 1));
  EXPECT_EQ(104, BlockOf(0, 2));
  EXPECT_EQ(99, BlockOf(1, 0));
  EXPECT_EQ(144, BlockOf(1, 2));
  EXPECT_EQ(121, BlockOf(2, 0));
  EXPECT_EQ(27, BlockOf(2, 1));
  EXPECT_EQ(34, BlockOf(2, 2));
  // A press converts to its logical event with its press kind.
  LgPhsRecord_t press{1, 1, LG_DEV_LED_BTN, 3, {LG_PRESS_DOUBLECLICK, 0, 0, 0, 0, 0, 0, 0}};
  LG_EV_MESSAGE ev{};
  ASSERT_TRUE(lgDev_convEvent(&press, &ev));
  EXPECT_EQ(99, ev.block);
  EXPECT_EQ(5, ev.type);
  EXPECT_EQ(0x202 + 8, ev.number);
  EXPECT_EQ(LG_PRESS_DOUBLECLICK, ev.value[0]);
  // The setup store's trackball lamp reset: the status codes of the first
  // 61 lamp records are cleared, their device addresses stay.
  uint8_t* tb = lgBlock_getBlockStatus(121);
  ASSERT_NE(nullptr, tb);
  for (int i = 0; i < 62; ++i) memset(tb + i * LG_REC_LED + offsetof(LgDevLedStatus_t, status), 7, 4);
  const std::vector<uint8_t> addr0(tb, tb + sizeof(LgDevPhsAddr_t));
  ASSERT_NE(nullptr, SetupLinks_Get().LgBlock_LedStatusClear);
  SetupLinks_Get().LgBlock_LedStatusClear(121, 61);
  LgDevLedStatus_t r{};
  memcpy(&r, tb + 60 * LG_REC_LED, sizeof r);
  EXPECT_EQ(0u, r.status);
  memcpy(&r, tb + 61 * LG_REC_LED, sizeof r);
  EXPECT_EQ(0x07070707u, r.status);
  EXPECT_EQ(addr0, std::vector<uint8_t>(tb, tb + sizeof(LgDevPhsAddr_t)));
  EXPECT_EQ(Lgblock_IsPnuXTenkeyExist() ? 1 : 0, SetupLinks_Get().Lgblock_IsPnuXTenkeyExist());
  // The trackball line reports another board: the model follows.
  config_write(2, {43});
  EXPECT_EQ(168, BlockOf(2, 0));
  EXPECT_FALSE(Lgblock_IsDetectedBlock(121));
  PmpSlots_ResetForTest();
  SysHook_ResetForTest();
  SetupLinks_ResetForTest();
}

// A re-connection asked for by a thread that does not hold the module
// configuration lock (the program-out mode decoder on "Cmd Handler") is
// left for the owner's pass; one asked for under the lock (a setup
// decoder within Panel Main's pass) runs at once.  An 8-button row on
// line 0: ME1's crosspoint block 102, ME2's 105, the first LED button
// number 0x200.
TEST_F(ConnectTest, ReconnectAskedWithoutTheLockWaitsForTheOwnersPass) {
  Configure({{0, {21}}});
  AssignMe({{0, 1}});
  PanelModel_Rebuild();
  ASSERT_EQ(102, Conv(0, 0, 5, 1).block);
  AssignMe({{0, 2}});
  LgBlock_ReconnectFromAnyThread();
  LgBlock_TakeRebuildRequests();  // not the owner: the request stays
  EXPECT_EQ(102, Conv(0, 0, 5, 1).block);
  EXPECT_EQ(0, Lgblock_GetLgblockConvData(102)->line);
  {
    PmpConfigGuard owner;
    LgBlock_TakeRebuildRequests();
  }
  const LgDevEntry_t e = Conv(0, 0, 5, 1);
  EXPECT_EQ(105, e.block);
  EXPECT_EQ(5, e.type);
  EXPECT_EQ(0x200, e.number);
  EXPECT_EQ(0, Lgblock_GetLgblockConvData(105)->line);
  EXPECT_EQ(2, Lgblock_GetLgblockConvData(105)->assignedMe);
  EXPECT_EQ(255, Lgblock_GetLgblockConvData(102)->line);
  EXPECT_EQ(255, Lgblock_GetLgblockConvData(102)->assignedMe);
  // Taken once: a second pass changes nothing.
  AssignMe({{0, 1}});
  {
    PmpConfigGuard owner;
    LgBlock_TakeRebuildRequests();
  }
  EXPECT_EQ(105, Conv(0, 0, 5, 1).block);
  // Under the lock (a setup write within Panel Main's pass): at once.
  {
    PmpConfigGuard owner;
    LgBlock_ReconnectFromAnyThread();
    EXPECT_EQ(102, Conv(0, 0, 5, 1).block);
  }
  // The ME assignment pass and the conversion records alone, the same way.
  AssignMe({{0, 2}});
  LgBlock_MeAssignFromAnyThread();
  EXPECT_EQ(102, Conv(0, 0, 5, 1).block);
  {
    PmpConfigGuard owner;
    LgBlock_TakeRebuildRequests();
  }
  EXPECT_EQ(105, Conv(0, 0, 5, 1).block);
  EXPECT_EQ(0x01, MeAssignLineGet(2));
  EXPECT_EQ(0, MeAssignLineGet(1));
  AssignMe({{0, 1}});
  LgBlock_ConvDataReSetFromAnyThread();
  EXPECT_EQ(0, Lgblock_GetLgblockConvData(105)->line);
  {
    PmpConfigGuard owner;
    LgBlock_TakeRebuildRequests();
  }
  EXPECT_EQ(255, Lgblock_GetLgblockConvData(105)->line);
  EXPECT_EQ(0, Lgblock_GetLgblockConvData(102)->line);
}

// Steps asked together from another thread all run in the owner's pass.
// In simultaneous mode 1 with no line's default on an ME the assignment
// pass stops early without re-connecting: line 0, set up as AUX row 1
// (block 142), still gets its AUX row from the re-connection asked with it.
TEST_F(ConnectTest, ReconnectAskedWithMeAssignRunsWhenTheAssignmentStopsEarly) {
  g_simul = 1;
  LgBlock_Neighbours().pnlStup_getSimulMode = simul;
  Configure({{0, {21}}});
  AssignMe({{0, 1}});
  PanelModel_Rebuild();
  ASSERT_EQ(102, Conv(0, 0, 5, 1).block);
  lgStup_setMeAssign(0, 129);  // the line's default follows: none below 6
  std::thread([] {
    LgBlock_ReconnectFromAnyThread();
    LgBlock_MeAssignFromAnyThread();
  }).join();
  EXPECT_EQ(102, Conv(0, 0, 5, 1).block);
  {
    PmpConfigGuard owner;
    LgBlock_TakeRebuildRequests();
  }
  EXPECT_EQ(142, Conv(0, 0, 5, 1).block);
  EXPECT_EQ(0, LgBlockGetAUXLine(0));
  EXPECT_EQ(255, Lgblock_GetLgblockConvData(102)->line);
}

namespace {
std::vector<int> g_pages_saw;  // ME1's last row position at each page refresh
void record_pages() { g_pages_saw.push_back(PnlBuf.row[1].lastPos); }
}  // namespace

// An ME assignment written off Panel Main (a setup file put back on
// "File IF": the rebuild and then the macro menu's crosspoint pages, as
// the setup item asks for them) refreshes the pages after the rebuild, on
// the owner's pass: they see ME1's new row.  Line 0 has 8 buttons, line 1
// 16; the two lines swap MEs.
TEST_F(ConnectTest, MacroPagesAskedAfterAnAssignmentSeeTheRebuiltRows) {
  PanelModel_InstallHooks();
  LgBlock_Neighbours().pnlbuf_init2[PBI2_MacroAttachMenuIf_XptDevSet] = record_pages;
  Configure({{0, {21}}, {1, {23}}});
  AssignMe({{0, 1}, {1, 2}});
  PanelModel_Rebuild();
  ASSERT_EQ(7, PnlBuf.row[1].lastPos);
  g_pages_saw.clear();
  AssignMe({{0, 2}, {1, 1}});
  const SetupLinks& links = SetupLinks_Get();
  ASSERT_NE(nullptr, links.lgBlockStup_MeAssign);
  ASSERT_NE(nullptr, links.MacroAttachMenuIf_XptDevSet);
  std::thread([&] {
    links.lgBlockStup_MeAssign();
    links.MacroAttachMenuIf_XptDevSet();
  }).join();
  EXPECT_TRUE(g_pages_saw.empty());
  {
    PmpConfigGuard owner;
    LgBlock_TakeRebuildRequests();
  }
  EXPECT_EQ(std::vector<int>{15}, g_pages_saw);
  // Under the lock (within Panel Main's pass): at once.
  g_pages_saw.clear();
  {
    PmpConfigGuard owner;
    links.MacroAttachMenuIf_XptDevSet();
    EXPECT_EQ(std::vector<int>{15}, g_pages_saw);
  }
  PmpSlots_ResetForTest();
  SysHook_ResetForTest();
  SetupLinks_ResetForTest();
}

// The same with the three threads running: the asker (as "Cmd Handler")
// moves line 0 between ME1 and ME2 and asks for the re-connection, the
// owner (as "Panel Main") takes the requests in its passes, and the
// reader (as "Panel Status", under the configuration lock) converts the
// row's first button and reads its block's record.  Each time the reader
// sees the asked block, with its record naming line 0; it never sees a
// half-built table.
TEST_F(ConnectTest, ReconnectAskedFromAnotherThreadNeverMeetsAReaderMidway) {
  Configure({{0, {21}}});
  AssignMe({{0, 1}});
  PanelModel_Rebuild();
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  std::atomic<int> torn{0};
  std::thread owner([&] {
    while (!stop.load()) {
      {
        PmpConfigGuard g;
        LgBlock_TakeRebuildRequests();
      }
      std::this_thread::yield();
    }
  });
  std::thread reader([&] {
    while (!stop.load()) {
      {
        PmpConfigGuard g;
        const LgDevEntry_t e = Conv(0, 0, 5, 1);
        const bool whole = (e.block == 102 || e.block == 105) && e.number == 0x200 &&
                           Lgblock_GetLgblockConvData(e.block)->line == 0;
        if (!whole) torn.store(e.block | 0x1000);
        seen.store(e.block);
      }
      std::this_thread::yield();
    }
  });
  bool reached = true;
  for (int round = 0; round < 6 && reached; ++round) {
    const int want = round % 2 == 0 ? 105 : 102;
    {
      // The setup store's change, which the owner's pass reads.
      PmpConfigGuard g;
      AssignMe({{0, uint8_t(round % 2 == 0 ? 2 : 1)}});
    }
    LgBlock_ReconnectFromAnyThread();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen.load() != want && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    reached = seen.load() == want;
    EXPECT_TRUE(reached) << round;
  }
  stop.store(true);
  owner.join();
  reader.join();
  EXPECT_EQ(0, torn.load());
}

// A shot box recall on "Timeline" maps its ten-key regions by whether the
// panel has a ten-key module, without the configuration lock, while
// "PMP Rx" may be rebuilding: a rebuild that keeps the module never shows
// it gone, and one that drops it does.
TEST_F(ConnectTest, TheTenKeyModuleStaysSeenThroughARebuildThatKeepsIt) {
  Configure({{0, {23, LGBD_TENKEY}}});
  lgBlock_init();
  ASSERT_TRUE(Lgblock_IsPnuXTenkeyExist());
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, gone{0};
  std::thread reader([&] {
    while (!stop.load()) {
      gone += !Lgblock_IsPnuXTenkeyExist();
      ++reads;
    }
  });
  while (reads.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 200; ++i) lgBlock_init();
  const int before = reads.load();
  while (reads.load() == before) std::this_thread::yield();  // a read after the last rebuild
  stop.store(true);
  reader.join();
  EXPECT_EQ(0, gone.load());
  Configure({{0, {23}}});
  lgBlock_init();
  EXPECT_FALSE(Lgblock_IsPnuXTenkeyExist());
}
