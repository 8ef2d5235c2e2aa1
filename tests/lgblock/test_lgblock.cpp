// The block table: names, kinds and ME conversions, conversion records,
// range reports, status areas and the debugger display.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lgblock/panel_fixture.h"

using panel_test::PanelFixture;
using testutil::SyslogCapture;

namespace {
// Checks the global block tables through their public accessors: first the constant names and
// number conversions, then what lgBlock_init makes of them. Most tests call a function with a
// literal block or ME number and compare the result with the fixed layout, in which blocks 99 to
// 167 hold the ME sets. Out-of-range calls are judged by their return value and by the line they
// leave in the captured logs. Trees have to be registered before lgBlock_init, and the node lists
// and status arrays are usable only until lgBlock_memfree.
class LgBlockTest : public PanelFixture {};
}  // namespace

TEST_F(LgBlockTest, NamesAndTreeBlocks) {
  for (int b = 0; b < LG_BLOCK_MAX; ++b) ASSERT_NE(nullptr, lg_block_name[b]) << b;
  EXPECT_STREQ("PP_XPT", lg_block_name[0]);
  EXPECT_STREQ("Tenkey", lg_block_name[27]);
  EXPECT_STREQ("MENU", lg_block_name[34]);
  EXPECT_STREQ("JD", lg_block_name[73]);
  EXPECT_STREQ("EXTP_ME5_FLEX", lg_block_name[98]);
  EXPECT_STREQ("<PP  > Xpt", lg_block_name[99]);
  EXPECT_STREQ("Util2", lg_block_name[123]);
  EXPECT_STREQ("<Aux2> Xpt", lg_block_name[143]);
  EXPECT_STREQ("<ME5 > Ext sTrans", lg_block_name[155]);
  EXPECT_STREQ("<ME5 > Ext kTrans", lg_block_name[167]);
  EXPECT_STREQ("MF_Tenkey", lg_block_name[172]);
  // Counts the blocks with a tree over the whole range; the loop after it checks the opposite
  // direction, that each listed number has one. A block added to only one of the two places shows
  // up here.
  int trees = 0;
  for (int b = 0; b < LG_BLOCK_MAX; ++b) trees += Lgblock_HasTree(b);
  EXPECT_EQ(76, trees);
  for (uint8_t b : lgblock_num_pnux) EXPECT_TRUE(Lgblock_HasTree(b));
  EXPECT_EQ(27, lgblock_num_pnux[0]);
  EXPECT_EQ(172, lgblock_num_pnux[75]);
  EXPECT_EQ(121u, LgBlock_Info[121].block);
  EXPECT_EQ(255u, LgBlock_Info[5].block);

  // The name is appended to what the buffer already holds, so the "x:" must survive. A known name
  // is padded and closed with a comma, while an unknown number is printed in hex without either:
  // 200 gives c8.
  char text[32] = "x:";
  PRINT_LgBlockName(text, sizeof text, 121);
  EXPECT_STREQ("x:TB          ,", text);
  // Empties the string, as the next call would otherwise append to the first result.
  text[0] = 0;
  PRINT_LgBlockName(text, sizeof text, 200);
  EXPECT_STREQ("Unknown(c8)", text);
}

TEST_F(LgBlockTest, KindsAndMeConversions) {
  struct Case {
    int (*fn)(int);
    int arg, expect;
  };
  // MEs 0 to 5 are the main sets and 6 to 11 the Ext sets. Xpt, Trans and Flex blocks lie three
  // apart from 99 and again from 124, so Xpt of 11 is 124 + 3 * 5 = 139. Simple transitions run
  // singly from 144 (11 gives 155) and key transitions from 156. The Mp2Same form folds a number
  // back to its main set: 7 and 113 both mean ME 1, block 102.
  const Case cases[] = {
      {Lgblock_ConvMeToLgBlockNum_Xpt, 0, 99},
      {Lgblock_ConvMeToLgBlockNum_Xpt, 6, 124},
      {Lgblock_ConvMeToLgBlockNum_Xpt, 11, 139},
      {Lgblock_ConvMeToLgBlockNum_Xpt, 12, 255},
      {Lgblock_ConvMeToLgBlockNum_Xpt_Mp2MainOnly, 5, 114},
      {Lgblock_ConvMeToLgBlockNum_Xpt_Mp2MainOnly, 6, 255},
      {Lgblock_ConvMeToLgBlockNum_Xpt_Mp2Same, 113, 102},
      {Lgblock_ConvMeToLgBlockNum_Xpt_Mp2Same, 7, 102},
      {Lgblock_ConvMeToLgBlockNum_Xpt_Mp2Same, 50, 255},
      {Lgblock_ConvMeToLgBlockNum_Xpt_Mp2Same, 118, 255},
      {Lgblock_ConvMeToLgBlockNum_Flex, 11, 141},
      {Lgblock_ConvMeToLgBlockNum_Flex, 12, 255},
      {Lgblock_ConvMeToLgBlockNum_Flex_Mp2MainOnly, 0, 101},
      {Lgblock_ConvMeToLgBlockNum_Trans, 7, 128},
      {Lgblock_ConvMeToLgBlockNum_Trans_Mp2MainOnly, 3, 109},
      {Lgblock_ConvMeToLgBlockNum_SimpleTrans, 11, 155},
      {Lgblock_ConvMeToLgBlockNum_SimpleTrans, -1, 255},
      {Lgblock_ConvMeToLgBlockNum_SimpleTrans_Mp2MainOnly, 2, 146},
      {Lgblock_ConvMeToLgBlockNum_KeyTrans_Mp2MainOnly, 5, 161},
      {Lgblock_ConvMeToLgBlockNum_KeyTrans_Mp2MainOnly, 6, 255},
      {LgblockPnuXTrans_GetLgBlockNum, 6, 125},
      {LgblockPnuXTrans_GetLgBlockNum, 12, -1},
      {Lgblock_ConvKeyControlToModuleNo, 121, 4},
      {Lgblock_ConvKeyControlToModuleNo, 118, 1},
      {Lgblock_ConvKeyFaderToModuleNo, 171, 3},
      {Lgblock_ConvKeyFaderToModuleNo, 120, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expect, c.fn(c.arg)) << c.arg;
  // This conversion differs from the others in its failure result, -1 instead of 255, and it also
  // reports the bad number.
  EXPECT_TRUE(SyslogCapture::Has("LgblockPnuXTrans_GetLgBlockNum : me_no=12 Over"));

  int me = -1;
  bool ext = false;
  // Block 129 is 126 + 3 * 1, the Flex block of Ext set 1: the ME comes back as 1 with the Ext
  // flag set, not as 7.
  EXPECT_EQ(LGME_FLEX, Lgblock_MeKindOf(129, &me, &ext));
  EXPECT_TRUE(me == 1 && ext);
  EXPECT_EQ(LGME_K_TRANS, Lgblock_MeKindOf(160, &me, &ext));
  EXPECT_TRUE(me == 4 && !ext);
  // The ME blocks are not one unbroken range: keyer block 117 and AUX block 142 lie between 99 and
  // 167 and must be refused.
  EXPECT_TRUE(Lgblock_IsMeBlock(99) && Lgblock_IsMeBlock(167) && !Lgblock_IsMeBlock(117) && !Lgblock_IsMeBlock(142));
  EXPECT_TRUE(Lgblock_IsMeXptBlock(139) && !Lgblock_IsMeXptBlock(142) && !Lgblock_IsMeXptBlock(100));
  EXPECT_TRUE(Lgblock_IsSimpleTransBlock(144) && Lgblock_IsSimpleTransBlock(155) && !Lgblock_IsSimpleTransBlock(156));
}

TEST_F(LgBlockTest, ConversionRecordsAfterInitAlone) {
  lgBlock_init();
  for (int b = 99; b <= 167; ++b) {
    const LgBlockConvData* d = Lgblock_GetLgblockConvData(b);
    int me = -1;
    if (Lgblock_MeKindOf(b, &me, nullptr) == LGME_NOT) {
      EXPECT_EQ(255, d->me) << b;
      continue;
    }
    EXPECT_EQ(uint32_t(b), d->block);
    EXPECT_EQ(me, d->me) << b;
    EXPECT_EQ(me, d->assignedMe) << b;
    EXPECT_EQ(16, d->line) << b;
    EXPECT_EQ(1, d->halfKind) << b;
  }
  EXPECT_EQ(255, Lgblock_GetLgblockConvData(27)->me);
  EXPECT_EQ(27u, Lgblock_GetLgblockConvData(27)->block);
}

TEST_F(LgBlockTest, ConvDataOverReturnsBlockZeroAndReportsTenTimes) {
  // An out-of-range number yields entry 0 and not a null pointer, so callers may read through the
  // result without a check.
  EXPECT_EQ(&LgBlockConvDataTbl[0], Lgblock_GetLgblockConvData(200));
  EXPECT_EQ(1, SyslogCapture::Count("Lgblock_GetLgblockConvData : lgblock_num=200 Over"));
  EXPECT_EQ(1, LogCount("Lgblock_GetLgblockConvData : lgblock_num=200 Over"));
  // The limit of ten is shared by all bad numbers: the report for 200 used one, so only nine of
  // these fifteen calls are logged.
  for (int i = 0; i < 15; ++i) Lgblock_GetLgblockConvData(-3);
  EXPECT_EQ(9, SyslogCapture::Count("lgblock_num=-3 Over"));
  // The debug copy follows the echo bit, without a limit.
  DbgEchoFlag = DbgEchoFlag | (1u << ECHO_OVER);
  Lgblock_GetLgblockConvData(300);
  DbgEchoFlag = DbgEchoFlag & ~(1u << ECHO_OVER);
  EXPECT_EQ(1, LogCount("[over] \033[46m#DBG#\033[49m Lgblock_GetLgblockConvData : lgblock_num=300 Over"));
}

TEST_F(LgBlockTest, RangeChecksOfAccessors) {
  EXPECT_EQ(nullptr, lgBlock_getNodeStatus(173));
  EXPECT_EQ(nullptr, lgBlock_getNodeStatusBak(-1));
  EXPECT_EQ(nullptr, lgBlock_getBlockStatus(400));
  EXPECT_EQ(nullptr, lgBlock_getNodeList(173));
  EXPECT_EQ(0, MeAssignLineGet(6));
  EXPECT_EQ(0, MeAssignExtpGet(9));
  EXPECT_EQ(0, KeyBusUtil_MeXptCountGet(7));
  EXPECT_EQ(-1, Lgblock_GetMeXptAct(16));
  EXPECT_EQ(-1, Lgblock_GetDualMeShiftFlag(-1));
  Lgblock_SetMeLineDefault(16, 3);
  Lgblock_SetDetectedBlock(173, true);
  // Still false after the attempt to set it: the out-of-range write is dropped and the read has
  // its own check.
  EXPECT_FALSE(Lgblock_IsDetectedBlock(173));
  const char* lines[] = {
      "lgBlock_getNodeStatus : lgblock_num=173 Over", "MeAssignLineGet : me_no=6 Over",
      "KeyBusUtil_MeXptCountGet : me_no=7 Over",      "Lgblock_GetMeXptAct : line_no=16 Over",
      "Lgblock_SetMeLineDefault : line_no=16 Over",    "Lgblock_SetDetectedBlock : lgblock_no=173 Over",
      "Lgblock_IsDetectedBlock : lgblock_no=173 Over",
  };
  for (const char* l : lines) EXPECT_TRUE(SyslogCapture::Has(l, 3)) << l;
}

TEST_F(LgBlockTest, StatusAreasAndTrees) {
  EXPECT_EQ(LgBlockStatus + 0, LgBlock_Info[99].blockStatus);
  // One ME set takes 63646 bytes: the crosspoint area comes first with 44515, then Trans with
  // 4940, then Flex. ME1 Trans therefore starts at 63646 + 44515 = 108161.
  EXPECT_EQ(LgBlockStatus + 63646 + 44515, LgBlock_Info[103].blockStatus);  // ME1 Trans
  EXPECT_EQ(LgBlock_Info[103].blockStatus, LgBlock_Info[145].blockStatus);  // sTrans shares it
  EXPECT_EQ(LgBlockStatus + 6 * 63646 + 44515 + 4940, LgBlock_Info[126].blockStatus);  // PP Ext Flex
  EXPECT_EQ(LgBlockStatus + 909949 - 200, LgBlock_Info[172].blockStatus);
  // The AUX areas follow the twelve ME sets: 12 * 63646 = 763752.
  EXPECT_EQ(LgBlockStatus + 763752, LgBlock_Info[142].blockStatus);
  EXPECT_EQ(nullptr, LgBlock_Info[5].blockStatus);
  EXPECT_EQ(11144u, lgarea_size(123));
  // Every area lies inside the buffer and no two overlap.
  std::vector<std::pair<long, size_t>> areas;
  for (int b = 0; b < LG_BLOCK_MAX; ++b)
    if (lgarea_offset(b) >= 0 && !Lgblock_IsSimpleTransBlock(b)) areas.push_back({lgarea_offset(b), lgarea_size(b)});
  std::sort(areas.begin(), areas.end());
  EXPECT_EQ(64u, areas.size());  // the 76 tree blocks, simple transitions sharing
  size_t end = 0;
  for (auto& a : areas) {
    // Stricter than a test for overlap: each area must start exactly where the one before ended,
    // so a gap fails too.
    EXPECT_EQ(end, size_t(a.first));
    end = size_t(a.first) + a.second;
  }
  EXPECT_EQ(LG_BLOCK_STATUS_SIZE, end);

  // Before a tree is registered a block has the common tree.
  lgBlock_init();
  EXPECT_EQ(1, lgBlock_getNodeCount(121));
  EXPECT_STREQ("COMMON", lgBlock_getNodeList(121)[0].name);
  // The common tree is shared, yet the node handed out carries the number of the block it was
  // asked for.
  EXPECT_EQ(121, lgBlock_getNodeList(121)[0].block);
  EXPECT_EQ(0, LgBlock_SetDefaultTree(5, lgblock_common_node_list, lgblock_common_node_status, 1));
  EXPECT_EQ(0, LgBlock_SetDefaultTree(121, nullptr, lgblock_common_node_status, 1));
}

namespace {
// Each list starts with the index of its own entry in TestTree_Menu and must end with
// NODE_BRANCH_END; s0 also names entries 1 and 2, the two pages.
const uint16_t s0[] = {0, 0, 1, 2, NODE_BRANCH_END}, s1[] = {1, 0, NODE_BRANCH_END}, s2[] = {2, 0, NODE_BRANCH_END};
const NODE_BODY TestTree_Menu[] = {{0, "TOP_MENU", s0, nodeControl_Std, 0, 0},
                                   {0, "PAGE1", s1, nodeControl_Std, 0, 0},
                                   {0, "PAGE2", s2, nodeControl_Std, 0, 0}};
const NODE_STATUS TestStatus_Menu[] = {{0, 1, 1}, {0, NODE_CHILD_NONE, NODE_CHILD_NONE}, {0, NODE_CHILD_NONE, NODE_CHILD_NONE}};
}  // namespace

TEST_F(LgBlockTest, StdControlAndShowInfo) {
  // Registered before lgBlock_init, which builds the block's node list and status from it. An
  // ASSERT, because with the one-node common tree st[2] below would lie outside the array.
  ASSERT_EQ(1, LgBlock_SetDefaultTree(34, TestTree_Menu, TestStatus_Menu, 3));
  lgBlock_init();
  NODE_STATUS* st = lgBlock_getNodeStatus(34);
  // The standard control makes the selected child the active one, so select 2 must turn up in
  // active.
  st[0].select = 2;
  EXPECT_EQ(1, nodeControl_Std(&lgBlock_getNodeList(34)[0], nullptr));
  EXPECT_EQ(2, st[0].active);
  EXPECT_EQ(0, nodeControl_Std(nullptr, nullptr));
  // Sets the states by hand so that the display takes its special branches: all children active on
  // the top node, and on PAGE2, which has no children, an active child 7 that cannot exist.
  st[0].onPath = 1;
  st[0].active = NODE_CHILD_ALL;
  st[2].onPath = 1;
  st[2].active = 7;

  testutil::PrintCapture::buf().clear();
  lgblock_show_info(testutil::PrintCapture::pf);
  const std::string& out = testutil::PrintCapture::buf();
  // Position 0 pins the header and the order of the blocks. Block 27 has only the common tree
  // (max=1), block 34 the three nodes registered above.
  EXPECT_EQ(0u, out.find("--- (lgblock.show.info)---\n 27: TENKEY           (max=1)\n 34: MENU             (max=3)\n"));
  EXPECT_NE(std::string::npos, out.find("      0: TOP_MENU                         -> ## SELECT_ALL ##\n"));
  EXPECT_NE(std::string::npos, out.find("      2: PAGE2                            -> ---- ERROR ---- \n"));
  EXPECT_NE(std::string::npos, out.find("172: MF_TENKEY        (max=1)\n"));
  EXPECT_NE(std::string::npos, out.find("141: EXTP_ME5_FLEX    (max=1)\n"));

  // The standard control of a block without a status array logs the NG line.
  lgBlock_memfree();
  // The block's own node list went with lgBlock_memfree, so a copy of the template is used; it
  // must be given block 34 by hand, since the control finds the status array by that number.
  NODE_BODY stray = TestTree_Menu[0];
  stray.block = 34;
  EXPECT_EQ(0, nodeControl_Std(&stray, nullptr));
  EXPECT_EQ(1, LogCount(" >>>>> NG >>>>> NULL access Num=34 Node=TOP_MENU [nodeControl_Std(74)]"));
}

TEST_F(LgBlockTest, DebugGroupRegistersShow) {
  // Clears earlier registrations, so that the command and the log entry found below can only come
  // from LgBlock_Initialize.
  DbgFunc_ResetForTest();
  Log_ResetForTest();
  LgBlock_Initialize();
  testutil::PrintCapture::buf().clear();
  DebuggerSetPrintf(testutil::PrintCapture::pf);
  EXPECT_EQ(0, DbgCmdExec("lgblock.show", 0, nullptr));
  EXPECT_EQ(0u, testutil::PrintCapture::buf().find("--- (lgblock.show.info)---"));
  LogIfEntry_t e;
  EXPECT_EQ(1, LogIfEntryGet_byName("lgblock.show.info", &e));
  // The print function and the registrations are global and would otherwise carry over into later
  // tests.
  DebuggerSetPrintf(nullptr);
  DbgFunc_ResetForTest();
  Log_ResetForTest();
}
