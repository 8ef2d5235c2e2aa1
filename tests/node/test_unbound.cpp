// The panel process's composition: every tree block gets its tree, and
// the rows whose handler no linked subsystem binds are counted by owner,
// logged at start and listed by the debugger.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "app/compose.h"
#include "common/dbgfunc.h"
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
      {NODE_OWNER_EFFECT_CONTROL, 130, 130},  // keyer, key fader, key transition, transition, trackball, utility
      {NODE_OWNER_EFFECT_TALLY, 57, 57},     {NODE_OWNER_TENKEY, 195, 195},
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
    EXPECT_EQ(1, LogCount("12 ten-key"));
  }

  // The debugger lists each unbound row with its node's function and owner.
  SysHook_Call(HK_INIT_LGBLOCK);
  DebuggerSetPrintf(capture);
  g_listing.clear();
  ASSERT_EQ(0, DbgCmdExec("node.unbound", 0, nullptr));
  DebuggerSetPrintf(nullptr);
  EXPECT_NE(std::string::npos, g_listing.find("lgDevAction_PNU_X_KEYER"));
  EXPECT_NE(std::string::npos, g_listing.find("devAct_PNU_X_keyer_select"));
  EXPECT_NE(std::string::npos, g_listing.find("lgDevTally_MF_TENKEY__SNAPSHOT"));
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
