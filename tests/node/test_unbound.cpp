// The panel process's composition: every tree block gets its tree, and
// the rows whose handler no linked subsystem binds are counted by owner,
// logged at start and listed by the debugger.
#include <gtest/gtest.h>

#include <cstdarg>
#include <algorithm>
#include <string>
#include <vector>

#include "app/compose.h"
#include "common/dbgfunc.h"
#include "common/slot_registry.h"
#include "lgblock/pnlbuf.h"
#include "slots/pnlcmd_slots.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "setup/setup_links.h"
#include "common/syshooks.h"
#include "lgblock/panel_fixture.h"
#include "node/node_route.h"
#include "node/node_trees.h"

using panel_test::PanelFixture;

namespace {
std::string g_listing;
int capture(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  g_listing += buf;
  return n;
}

class StartUpTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    SysHook_ResetForTest();
    DbgFunc_ResetForTest();
    Kesmund_InstallSubsystems();
  }
  void TearDown() override {
    SysHook_ResetForTest();
    DbgFunc_ResetForTest();
    PanelFixture::TearDown();
  }
};
}  // namespace

TEST_F(StartUpTest, UnboundRowsAreCountedByOwner) {
  // Rows (input ranges and tally calls) of the eleven trees by owner, and
  // how many are not bound in this composition.  A subsystem that binds
  // its handlers brings its figure to 0.
  struct Case {
    int owner;
    int rows;
    int unbound;
  };
  const Case cases[] = {
      {NODE_OWNER_XPT_CONTROL, 177, 0},       // Varo Ver and crosspoint actions: every row bound
      {NODE_OWNER_XPT_TALLY, 6, 0},           // crosspoint tallies (every row bound)
      {NODE_OWNER_EFFECT_CONTROL, 130, 0},  // every row bound (the trackball's DME, resizer and DEV keys last)
      {NODE_OWNER_EFFECT_TALLY, 57, 0},  // every row bound (the trackball's and the utility, keyer and pad tallies last)
      {NODE_OWNER_TENKEY, 195, 0},  // ten-key, its link, the top menu and the multi-function ten-key: every row bound
  };
  int rows = 0, unbound = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(c.rows, node_countRows(c.owner)) << node_ownerName(c.owner);
    EXPECT_EQ(c.unbound, node_countUnboundRows(c.owner)) << node_ownerName(c.owner);
    rows += c.rows;
    unbound += c.unbound;
  }
  EXPECT_EQ(rows, node_countRows(-1));
  EXPECT_EQ(unbound, node_countUnboundRows(-1));

  // The first step of the module initialisation says it.
  ASSERT_NE(nullptr, SysHook_Get(HK_INIT_NODE_CHECK));
  EXPECT_EQ(1, SysHook_Call(HK_INIT_NODE_CHECK, 0, 1));
  if (unbound) {
    EXPECT_EQ(1, LogCount("routing rows not bound: " + std::to_string(unbound) + " of " + std::to_string(rows)));
    EXPECT_EQ(0, LogCount("12 ten-key"));  // every ten-key row is bound
  }

  // The debugger lists each unbound row with its node's function and owner.
  SysHook_Call(HK_INIT_LGBLOCK);
  DebuggerSetPrintf(capture);
  g_listing.clear();
  ASSERT_EQ(0, DbgCmdExec("node.unbound", 0, nullptr));
  DebuggerSetPrintf(nullptr);
  EXPECT_EQ(std::string::npos, g_listing.find("lgDevAction_PNU_X_TB"));
  EXPECT_EQ(std::string::npos, g_listing.find("devAct_Pnu_X_Tb_DEV"));
  EXPECT_EQ(std::string::npos, g_listing.find("devTly_Pnu_X_Tb"));
  EXPECT_EQ(std::string::npos, g_listing.find("devAct_PNU_X_KEY_FADER_shift"));
  EXPECT_EQ(std::string::npos, g_listing.find("devAct_PNU_X_keyer_select"));
  EXPECT_EQ(std::string::npos, g_listing.find("lgDevTally_MF_TENKEY__SNAPSHOT"));
  EXPECT_EQ(std::string::npos, g_listing.find("devAct_TopMenu_Select"));
  EXPECT_NE(std::string::npos, g_listing.find(std::to_string(unbound) + " rows not bound"));
}

TEST_F(StartUpTest, EveryTreeBlockHasItsTreeAfterTheRebuild) {
  lgBlock_init();
  int trees = 0;
  for (int b = 0; b < LG_BLOCK_MAX; ++b) {
    const NodeTreeDef* t = node_treeOfBlock(b);
    if (!t) continue;
    ++trees;
    EXPECT_EQ(t->list, LgBlock_Info[b].defList) << b;
    ASSERT_NE(nullptr, lgBlock_getNodeList(b)) << b;
    EXPECT_STREQ(t->name, lgBlock_getNodeList(b)[0].name) << b;
  }
  EXPECT_EQ(LG_TREE_BLOCK_COUNT, trees);
}

// The debugger groups of the subsystems are registered by the start-up's
// debugger step, not by their installers: "pnlstate", then "shotbox",
// each once.
TEST_F(StartUpTest, DebuggerGroupsComeWithTheirStartUpStep) {
  std::vector<std::string> groups;
  const auto list = [&groups] {
    groups.clear();
    DbgFunc_ForEachGroup(
        [](const char* group, const DBG_FUNC*, void* ctx) {
          static_cast<std::vector<std::string>*>(ctx)->insert(static_cast<std::vector<std::string>*>(ctx)->begin(),
                                                              group);
          return true;
        },
        &groups);
    return groups;
  };
  EXPECT_EQ(std::vector<std::string>{}, list());
  for (SysHookId id : {HK_DBG_PNLSTATE, HK_DBG_SHOTBOX}) {
    ASSERT_NE(nullptr, SysHook_Get(id)) << SysHook_Info(id).name;
    SysHook_Call(id);
  }
  const std::vector<std::string> registered = list();
  ASSERT_FALSE(registered.empty());
  EXPECT_EQ("pnlstate", registered.front());
  EXPECT_EQ("shotbox", registered.back());
  EXPECT_EQ(1, std::count(registered.begin(), registered.end(), "shotbox"));
}

// The named slots of the composition: none missing, the listing of the
// empty ones names each with its owner and why, and the slots bound over
// an owner's own data answer through it.
TEST_F(StartUpTest, NamedSlotsOfTheComposition) {
  int all = 0, empty = 0, missing = 0;
  SlotRegistry_Count(-1, &all, &empty, &missing);
  EXPECT_GT(all, 800);
  EXPECT_EQ(0, missing);
  // The file service fills every slot it owns.
  int file_all = 0, file_empty = 0, file_missing = 0;
  SlotRegistry_Count(23, &file_all, &file_empty, &file_missing);
  EXPECT_GT(file_all, 20);
  EXPECT_EQ(0, file_empty);

  SlotDebugCommandInstall();
  DebuggerSetPrintf(capture);
  g_listing.clear();
  ASSERT_EQ(0, DbgCmdExec("slot.empty", 0, nullptr));
  const std::string empty_list = g_listing;
  g_listing.clear();
  ASSERT_EQ(0, DbgCmdExec("slot.missing", 0, nullptr));
  DebuggerSetPrintf(nullptr);
  EXPECT_EQ(std::string::npos, empty_list.find("v_main_vol")) << empty_list;
  EXPECT_NE(std::string::npos, empty_list.find("Gpi_Trigger_initTally")) << empty_list;
  EXPECT_EQ(std::string::npos, empty_list.find("not built")) << "every owner is built: " << empty_list;
  EXPECT_EQ("0 slots missing\n", g_listing);

  // Over the owners' data.
  const SetupLinks& s = SetupLinks_Get();
  ASSERT_NE(nullptr, s.Nodetool_GetInitStsVer);
  EXPECT_EQ(101u, s.Nodetool_GetInitStsVer(99));  // a crosspoint row's tree
  EXPECT_EQ(101u, s.Nodetool_GetInitStsVer(0));   // no tree
  s.PnlBuf_SetKeyBusUtilAssignMode(2, 3, 5);
  EXPECT_EQ(5, s.PnlBuf_GetKeyBusUtilAssignMode(2, 3));
  EXPECT_EQ(0, s.PnlBuf_GetKeyBusUtilAssignMode(6, 0));
  PnlBuf.row[PNLBUF_AUX_ROW0 + 1].transFlag = 17;
  EXPECT_EQ(17, s.PnlBuf_AuxRowLastButton(1));
  EXPECT_EQ(255, s.PnlBuf_AuxRowLastButton(2));
  EXPECT_EQ(0, s.Scan_CompactKeyUnitPresent(0, 1));  // no controller reported a ky116
  EXPECT_EQ(0, s.ZvkBuf_IsXptHold(6, 0));

  // The transition's previous direction, kept by the effect tallies.
  PnlmainV_Links().Pnlstatus_SetTr_BeforeDir(3, 2);
  EXPECT_EQ(2, Pnlstatus_GetTr_BeforeDir(3));
  Pnlstatus_SetTr_BeforeTally(2, 1);
  EXPECT_EQ(1, PnlmainV_MacroLinks().Pnlstatus_GetTr_BeforeTally(2));
  EXPECT_EQ(0, PnlmainV_MacroLinks().Pnlstatus_GetTr_BeforeTally(7));

  // The processor link's Ethernet status and the router lookups of the
  // tallies (no router status: nothing known).
  EXPECT_EQ(0, PnlCmd_Links().Duv2Apl_GetEtherStatus(1));
  EXPECT_EQ(0, PnlCmd_Links().RouterGetRtXptInfo2Protect(9, 1));
  EXPECT_EQ(-1, PnlCmd_Links().RouterGetSetupSrcToXpt(0, 0, 0));
}
