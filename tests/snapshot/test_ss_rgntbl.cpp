// The region table: which switcher and DME regions make up each logical
// region for the configured hosts, the vacant answer, rebuilding, and the
// logical lookups through it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "snapshot/ss_links.h"
#include "snapshot/ss_qde.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_zvk.h"

namespace {

// g_configured is what the setup lists, g_active which hosts answer the connection check; a test
// can take a unit down without touching the configuration.
std::set<int> g_configured, g_active;
int g_simul;

class RgnTblTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_configured = {1, 3};
    g_active = {1, 2, 3, 4, 5, 6};
    g_simul = 0;
    SnapshotLinks& l = Snapshot_Links();
    l.pnlStup_getSimulMode = [] { return g_simul; };
    l.duvApl_checkHost = [](int slot) { return g_active.count(slot) ? 1 : 0; };
    l.pnlStup_getAssignedLgDevID = [](int) { return 56; };
    l.pnlStup_isP2Trigger = [] { return false; };
    // Codes 128 to 130 name a pair of hosts. Both configured returns the code itself, one returns
    // that host, none returns -1. With hosts 1 and 3 set up, 128 gives 1, 129 gives 3 and 130
    // gives -1.
    l.pnlStup_checkHostBySysConfig = [](int host) {
      static const int kPair[][3] = {{128, 1, 2}, {129, 3, 5}, {130, 4, 6}};
      for (const auto& p : kPair)
        if (p[0] == host) {
          const bool a = g_configured.count(p[1]), b = g_configured.count(p[2]);
          return a && b ? host : a ? p[1] : b ? p[2] : -1;
        }
      return g_configured.count(host) ? host : -1;
    };
    SS_ZVKRegion_initStrct();
    SS_QDERegion_initStrct();
    // The links must be in place and the regions initialised before this, since the rebuild reads
    // the configuration through them.
    SS_RgnTbl_reconstruct();
  }
  void TearDown() override {
    Snapshot_ResetLinks();
    // Rebuilding after the reset replaces the table made from this test's hosts, which would
    // otherwise stay published for the next one.
    SS_RgnTbl_reconstruct();
  }
  static NU_GlblMode Mode(int m) {
    NU_GlblMode g;
    NU_GlblMode_init(&g);
    g.mode = m;
    return g;
  }
  // Lists the names in group order, so comparisons check the order of the units too.
  static std::vector<std::string> Names(const SS_PhsRgnGrp* g) {
    std::vector<std::string> out;
    SS_PhsRgnPtr it;
    for (SS_PhsRgnGrp_top(g, &it); SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it)) {
      char name[20];
      SS_PhsRgn_getName(SS_PhsRgnPtr_get(&it), name, sizeof name);
      out.push_back(name);
    }
    return out;
  }
};

TEST_F(RgnTblTest, NormalTableAssignsHostOneAndTheFirstTwoDmes) {
  const NU_GlblMode ss = Mode(NU_GLBL_SNAPSHOT);
  struct Case {
    int id;
    std::vector<std::string> names;
  } cases[] = {
      {0, {"<ZVK1>ME1(P)"}},     {4, {"<ZVK1>ME5(P)"}},      {5, {"<ZVK1>PP(P)"}},      {6, {"<ZVK1>ME1 SUB(P)"}},
      {10, {"<ZVK1>ME5 SUB(P)"}}, {11, {"<ZVK1>PP SUB(P)"}}, {12, {"<ZVK1>USER1(P)"}}, {19, {"<ZVK1>USER8(P)"}},
      {20, {"(QDE1)CH0"}},       {23, {"(QDE1)CH3"}},        {24, {}},                  {28, {}},
      {51, {}},                  {53, {}},                   {56, {}},
  };
  // Ids 20 to 23 are the four channels of the first DME, host 3. Id 24 belongs to the second and
  // stays empty because host 4 is not configured.
  for (const Case& c : cases) EXPECT_EQ(c.names, Names(SS_Region_getPhsRgnGrp(c.id, &ss))) << "id " << c.id;
  // The effect groups hold each region's effect region.
  const NU_GlblMode eff = Mode(NU_GLBL_EFFECT);
  EXPECT_EQ(std::vector<std::string>{"<ZVK1>ME1(P)"}, Names(SS_Region_getPhsRgnGrp(0, &eff)));
  // DME1 in shot box mode reads its effect group, ME1 in snapshot mode its snapshot group.
  SS_RgnTbl* t = SS_RgnTbl_getStrct();
  const NU_GlblMode sb = Mode(NU_GLBL_SHOTBOX);
  EXPECT_EQ(&t->eff[20], SS_RgnTbl_getPhsRgnGrp(t, 20, &sb));
  EXPECT_EQ(&t->ss[0], SS_RgnTbl_getPhsRgnGrp(t, 0, &ss));
}

TEST_F(RgnTblTest, UnconfiguredHostsLeaveEmptyGroupsThatReadNeutral) {
  g_configured = {2};
  SS_RgnTbl_reconstruct();
  for (int id = 0; id < 20; ++id) {
    // An empty group still answers: not filled, no current register, a blank label, null store
    // status. Callers can ask without checking for a region first, but must expect the status
    // pointer to be null.
    EXPECT_FALSE(SS_Region_SSisFilled(id, 7)) << id;
    EXPECT_EQ(-1, SS_Region_getSSCurRegNo(id)) << id;
    EXPECT_STREQ("        ", SS_Region_getSSLabel(id, 7)) << id;
    EXPECT_EQ(nullptr, SS_Region_getStoreStat(id)) << id;
  }
  // Every id without regions reads the one vacant group, never written.
  const NU_GlblMode ss = Mode(NU_GLBL_SNAPSHOT);
  EXPECT_EQ(SS_RgnTbl_vacant(), SS_Region_getPhsRgnGrp(53, &ss));
  EXPECT_EQ(SS_RgnTbl_vacant(), SS_Region_getPhsRgnGrp(55, &ss));
  // Several ids share the vacant group, so a walk that moved its cursor would be seen by all of
  // them.
  EXPECT_EQ(0, SS_RgnTbl_vacant()->cursor);
}

TEST_F(RgnTblTest, DualSimultaneousTableHoldsBothUnits) {
  g_configured = {1, 2, 3, 5};
  // No reconstruct follows: the lookup itself goes by the current mode, here and when it returns
  // to 0 below.
  g_simul = 2;
  const NU_GlblMode ss = Mode(NU_GLBL_SNAPSHOT);
  EXPECT_EQ((std::vector<std::string>{"<ZVK1>ME1(P)", "<ZVK2>ME1(P)"}), Names(SS_Region_getPhsRgnGrp(0, &ss)));
  EXPECT_EQ((std::vector<std::string>{"(QDE1)CH1", "(QDE3)CH1"}), Names(SS_Region_getPhsRgnGrp(21, &ss)));
  // Unit 1 down, unit 2 holds register 9 of ME1: filled, and its current register reads.
  g_active = {2};
  // Bit 0x02 marks ME1 on host 2 as filled for register 9, while id 1 stays empty. With host 1
  // inactive, the logical lookups take their answer from the second unit.
  SS_ZVKRegion_setVcnt(2, 9, 0x02, 0, 0);
  SS_ZVKRegion_setCurRegNo(SS_ZVKRegion_getData(SS_ZVKRegion_getStrct(2, 1)), 9);
  EXPECT_TRUE(SS_Region_SSisFilled(0, 9));
  EXPECT_FALSE(SS_Region_SSisFilled(1, 9));
  EXPECT_EQ(9, SS_Region_getSSCurRegNo(0));
  // Back to the normal table: host 1 only.
  g_simul = 0;
  EXPECT_EQ(std::vector<std::string>{"<ZVK1>ME1(P)"}, Names(SS_Region_getPhsRgnGrp(0, &ss)));
}

TEST_F(RgnTblTest, ReconstructPublishesANewTableAndKeepsTheOldOneReadable) {
  SS_RgnTbl* before = SS_RgnTbl_getStrct();
  const NU_GlblMode ss = Mode(NU_GLBL_SNAPSHOT);
  // old is fetched before the rebuild to stand for a reader still holding the earlier table;
  // configuring host 4 then fills id 24 in the new table alone.
  const SS_PhsRgnGrp* old = SS_RgnTbl_getPhsRgnGrp(before, 24, &ss);
  EXPECT_TRUE(Names(old).empty());
  g_configured = {1, 3, 4};
  SS_RgnTbl_reconstruct();
  SS_RgnTbl* after = SS_RgnTbl_getStrct();
  EXPECT_NE(before, after);
  EXPECT_EQ(std::vector<std::string>{"(QDE2)CH0"}, Names(SS_RgnTbl_getPhsRgnGrp(after, 24, &ss)));
  EXPECT_TRUE(Names(old).empty()) << "a table once published is not rebuilt in place";
  EXPECT_EQ(std::vector<std::string>{"<ZVK1>ME1(P)"}, Names(SS_RgnTbl_getPhsRgnGrp(before, 0, &ss)));
}

TEST_F(RgnTblTest, MacroRegionGoesToTheMacroEngine) {
  const NU_GlblMode ss = Mode(NU_GLBL_SNAPSHOT);
  // SetUp installs no macro links, so region 55 reads neutral here; once they are set, the same
  // calls pass their answers through.
  EXPECT_EQ(-1, SS_Region_getCurRegNo(55, &ss));
  EXPECT_STREQ("        ", SS_Region_getLabel(55, 3, &ss));
  EXPECT_FALSE(SS_Region_isFilled(55, 3, &ss));
  SnapshotLinks& l = Snapshot_Links();
  l.Macro_Region_GetCurRegNum = [] { return 12; };
  l.Macro_Region_getLabel = [](int) -> const char* { return "MACRO 3 "; };
  l.Macro_Register_Exist = [](int n) { return n == 3 ? 1 : 0; };
  EXPECT_EQ(12, SS_Region_getCurRegNo(55, &ss));
  EXPECT_STREQ("MACRO 3 ", SS_Region_getLabel(55, 3, &ss));
  EXPECT_TRUE(SS_Region_isFilled(55, 3, &ss));
  EXPECT_FALSE(SS_Region_isReferable(54));
  EXPECT_TRUE(SS_Region_isReferable(0));
  EXPECT_FALSE(SS_Region_isReferable(24));
}

}  // namespace
