// The node engine on test trees registered for real blocks.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lgblock/panel_fixture.h"
#include "node/node.h"

using panel_test::PanelFixture;

namespace {
constexpr uint16_t E = NODE_BRANCH_END;
constexpr uint16_t NONE = NODE_CHILD_NONE;
constexpr uint16_t ALL = NODE_CHILD_ALL;

// ---- recorders --------------------------------------------------------------------
struct Visit {
  char mode;  // 'c', 'a', 't'
  int block;
  int node;
  bool operator==(const Visit& o) const { return mode == o.mode && block == o.block && node == o.node; }
};
std::vector<Visit>& visits() {
  static std::vector<Visit> v;
  return v;
}
std::vector<int>& on_path_at_control() {
  static std::vector<int> v;
  return v;
}
std::vector<const LgEvConvKey_t*>& keys_seen() {
  static std::vector<const LgEvConvKey_t*> v;
  return v;
}
std::vector<const uint8_t*>& areas_seen() {
  static std::vector<const uint8_t*> v;
  return v;
}

int rec_control(NODE_BODY* node, NODE_STATUS* st) {
  visits().push_back({'c', node->block, node->branch[0]});
  on_path_at_control().push_back(st->onPath);
  return nodeControl_Std(node, st);
}
void rec_action(NODE_BODY* node, LG_EV_MESSAGE*, LgEvConvKey_t* key, int) {
  visits().push_back({'a', node->block, node->branch[0]});
  keys_seen().push_back(key);
}
void rec_tally(NODE_BODY* node, uint8_t* area, int) {
  visits().push_back({'t', node->block, node->branch[0]});
  areas_seen().push_back(area);
}
constexpr uint16_t kAct = 100, kTly = 101;

// ---- TEST_TB: a trackball-like tree for block 121 ------------------------------------
//  0 PNU_X_TB -> 1 DEV, 2 DME (active), 3 MENU
//  2 DME -> 4 SHIFT_OFF (active), 5 SHIFT_ON
//  3 MENU -> 6 ABCDEFGHIJKLMNO (15 chars), 7 ABCDEFGHIJKLMNOP (16 chars)
const uint16_t tb0[] = {0, 0, 1, 2, 3, E}, tb1[] = {1, 0, E}, tb2[] = {2, 0, 4, 5, E}, tb3[] = {3, 0, 6, 7, E},
               tb4[] = {4, 2, E}, tb5[] = {5, 2, E}, tb6[] = {6, 3, E}, tb7[] = {7, 3, E};
const NODE_BODY TestTree_TB[] = {
    {0, "PNU_X_TB", tb0, rec_control, kAct, kTly},  {0, "DEV", tb1, rec_control, kAct, kTly},
    {0, "DME", tb2, rec_control, kAct, kTly},       {0, "MENU", tb3, rec_control, kAct, kTly},
    {0, "SHIFT_OFF", tb4, rec_control, kAct, kTly}, {0, "SHIFT_ON", tb5, rec_control, kAct, kTly},
    {0, "ABCDEFGHIJKLMNO", tb6, rec_control, kAct, kTly}, {0, "ABCDEFGHIJKLMNOP", tb7, rec_control, kAct, kTly},
};
const NODE_STATUS TestStatus_TB[] = {{0, 2, 2}, {0, NONE, NONE}, {0, 4, 4}, {0, NONE, NONE},
                                     {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}, {0, NONE, NONE}};

// ---- TEST_XPT: a fan-out tree for crosspoint block 102 ---------------------------------
//  0 PNU_X_ME_XPT -> 1 ME (active)
//  1 ME (every child) -> 2 KEY1, 3 KEY2, 4 EMPTY
//  2 KEY1 -> 5 SHIFT_OFF (active), 6 SHIFT_ON
//  4 EMPTY: every child, but none
const uint16_t x0[] = {0, 0, 1, E}, x1[] = {1, 0, 2, 3, 4, E}, x2[] = {2, 1, 5, 6, E}, x3[] = {3, 1, E},
               x4[] = {4, 1, E}, x5[] = {5, 2, E}, x6[] = {6, 2, E};
const NODE_BODY TestTree_XPT[] = {
    {0, "PNU_X_ME_XPT", x0, rec_control, kAct, kTly}, {0, "ME", x1, rec_control, kAct, kTly},
    {0, "KEY1", x2, rec_control, kAct, kTly},         {0, "KEY2", x3, rec_control, kAct, kTly},
    {0, "EMPTY", x4, rec_control, kAct, kTly},        {0, "SHIFT_OFF", x5, rec_control, kAct, kTly},
    {0, "SHIFT_ON", x6, rec_control, kAct, kTly},
};
const NODE_STATUS TestStatus_XPT[] = {{0, 1, 1},       {0, ALL, ALL},   {0, 5, 5},      {0, NONE, NONE},
                                      {0, ALL, ALL},   {0, NONE, NONE}, {0, NONE, NONE}};

// Roots of 16 and 15 characters.
const uint16_t k0[] = {0, 0, 1, E}, k1[] = {1, 0, E};
const NODE_BODY TestTree_KTRANS[] = {{0, "PNU_X_ME_K_TRANS", k0, nullptr, 0, 0}, {0, "SS", k1, nullptr, 0, 0}};
const NODE_BODY TestTree_KF[] = {{0, "PNU_X_KEY_FADER", k0, nullptr, 0, 0}, {0, "SS", k1, nullptr, 0, 0}};
const NODE_STATUS TestStatus_2[] = {{0, 1, 1}, {0, NONE, NONE}};

class NodeTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    visits().clear();
    on_path_at_control().clear();
    keys_seen().clear();
    areas_seen().clear();
    ASSERT_EQ(1, LgBlock_SetDefaultTree(121, TestTree_TB, TestStatus_TB, 8));
    ASSERT_EQ(1, LgBlock_SetDefaultTree(102, TestTree_XPT, TestStatus_XPT, 7));
    ASSERT_EQ(1, LgBlock_SetDefaultTree(157, TestTree_KTRANS, TestStatus_2, 2));
    ASSERT_EQ(1, LgBlock_SetDefaultTree(168, TestTree_KF, TestStatus_2, 2));
    ASSERT_EQ(1, node_bindAction(kAct, rec_action));
    ASSERT_EQ(1, node_bindTally(kTly, rec_tally));
    lgBlock_init();
  }
  NODE_STATUS* Cur(int block) { return lgBlock_getNodeStatus(block); }
  NODE_BODY* Node(int block, int n) { return &lgBlock_getNodeList(block)[n]; }
  std::vector<Visit> Only(char mode, int block) {
    std::vector<Visit> out;
    for (const Visit& v : visits())
      if (v.mode == mode && v.block == block) out.push_back(v);
    return out;
  }
  static std::vector<Visit> Path(char mode, int block, std::vector<int> nodes) {
    std::vector<Visit> out;
    for (int n : nodes) out.push_back({mode, block, n});
    return out;
  }
  int Fails(int place) { return LogCount(std::to_string(place) + ": unexpected process ! Ckeck NODE_BODY or NODE_STATUS"); }
};
}  // namespace

TEST_F(NodeTest, AbsolutePathTable) {
  struct Case {
    int block;
    const char* path;
    int expect;
  };
  const Case cases[] = {
      {121, "@PNU_X_TB", -1},                       // the root alone names no node
      {121, "@PNU_X_TB@DEV", 1},
      {121, "@PNU_X_TB@DME@SHIFT_ON", 5},
      {121, "@@PNU_X_TB@@DME@@@SHIFT_ON", 5},       // runs of "@" are one separator
      {121, "PNU_X_TB@DEV", 1},
      {121, "@PNU_X_TB@DME@..", 0},                 // back to the root
      {121, "@PNU_X_TB@..", 0},                     // ".." past the root stays there
      {121, "@PNU_X_TB@DME@..@MENU", 3},
      {121, "@PNU_X_TB@.", -1},                     // "." keeps the result
      {121, "@PNU_X_TB@DME@.", 2},
      {121, "@PNU_X_TB@dev", -1},                   // names compare exactly
      {121, "@PNU_X_TB@SHIFT_ON", -1},              // only children are looked at
      {121, "@PNU_X_TB@NOPE", -1},
      {121, "@OTHER@DEV", -1},
      {121, "", -1},
      {121, "@", -1},
      {121, "@PNU_X_TB@MENU@ABCDEFGHIJKLMNO", 6},   // 15 characters resolve
      {121, "@PNU_X_TB@MENU@ABCDEFGHIJKLMNOP", -1}, // 16 fail the whole path
      {157, "@PNU_X_ME_K_TRANS@SS", -1},            // a 16-character root never resolves
      {168, "@PNU_X_KEY_FADER@SS", 1},              // 15 characters do
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expect, node_convAbsPath2Num(lgBlock_getNodeList(c.block), c.path)) << c.path;
  // The default list resolves like the working copy.
  EXPECT_EQ(5, node_convAbsPath2Num(TestTree_TB, "@PNU_X_TB@DME@SHIFT_ON"));
}

TEST_F(NodeTest, RelativePathTable) {
  NODE_BODY* off = Node(121, 4);
  struct Case {
    const char* path;
    int expect;
  };
  const Case cases[] = {
      {"..@SHIFT_ON", 5}, {".", 4},          {"", 4},          {"..", 2},       {"..@..", 0},
      {"..@..@DEV", 1},   {"@@..@SHIFT_ON", 5}, {"NOPE", -1},  {"..@..@..", 0}, {"..@..@MENU@ABCDEFGHIJKLMNO", 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expect, node_convRelPath2Num(nullptr, off, c.path)) << c.path;
    NODE_BODY* p = node_convRelPath2Ptr(nullptr, off, c.path);
    EXPECT_EQ(c.expect < 0 ? nullptr : Node(121, c.expect), p) << c.path;
  }
  EXPECT_EQ(5, node_convRelPath2Num(lgBlock_getNodeList(121), off, "..@SHIFT_ON"));
  // A start outside the given list fails with a line.
  EXPECT_EQ(-1, node_convRelPath2Num(lgBlock_getNodeList(102), off, "."));
  EXPECT_EQ(1, Fails(31));
}

TEST_F(NodeTest, AccessorsOnNullAndStamp) {
  EXPECT_EQ(173, node_getLgBlockNum(nullptr));
  EXPECT_EQ(-1, node_getNodeNum(nullptr));
  EXPECT_EQ(nullptr, node_getName(nullptr));
  EXPECT_EQ(3, Fails(40) + Fails(41) + Fails(42));
  // Working copies are stamped with their block; the defaults keep 0.
  EXPECT_EQ(121, node_getLgBlockNum(Node(121, 5)));
  EXPECT_EQ(5, node_getNodeNum(Node(121, 5)));
  EXPECT_STREQ("SHIFT_ON", node_getName(Node(121, 5)));
  EXPECT_EQ(0, TestTree_TB[5].block);
}

TEST_F(NodeTest, SelectionIsCommittedByTheNextControlPass) {
  NODE_STATUS* cur = Cur(121);
  node_controlPassAll();
  EXPECT_EQ(0, node_querrySelectByAbsPath(cur, 121, "@PNU_X_TB@DEV"));
  EXPECT_EQ(1, node_querrySelectByAbsPath(cur, 121, "@PNU_X_TB@DME"));

  ASSERT_EQ(1, node_setByAbsPath(121, "@PNU_X_TB@DEV"));
  EXPECT_EQ(1, cur[0].select);
  EXPECT_EQ(2, cur[0].active);
  EXPECT_EQ(0, node_querrySelectByAbsPath(cur, 121, "@PNU_X_TB@DEV"));
  EXPECT_EQ(0, node_querryActiveByAbsPath(cur, 121, "@PNU_X_TB@DEV"));

  node_controlPassAll();
  EXPECT_EQ(1, node_querrySelectByAbsPath(cur, 121, "@PNU_X_TB@DEV"));
  EXPECT_EQ(1, node_querryActiveByAbsPath(cur, 121, "@PNU_X_TB@DEV"));
  EXPECT_EQ(0, node_querryActiveByAbsPath(cur, 121, "@PNU_X_TB@DME"));
  EXPECT_EQ(0, node_querryActiveByRelPath(cur, Node(121, 1), "..@DME@SHIFT_OFF"));

  // Relative selection from a node, and the root answers selected.
  ASSERT_EQ(1, node_setByRelPath(Node(121, 4), "..@SHIFT_ON"));
  EXPECT_EQ(5, cur[2].select);
  EXPECT_EQ(1, node_querrySelectByRelPath(cur, Node(121, 4), "..@.."));
}

TEST_F(NodeTest, SelectionFailures) {
  NODE_STATUS* cur = Cur(121);
  std::vector<NODE_STATUS> before(cur, cur + 8);
  auto unchanged = [&] {
    for (int i = 0; i < 8; ++i)
      if (cur[i].select != before[i].select || cur[i].active != before[i].active) return false;
    return true;
  };
  EXPECT_EQ(0, node_setByAbsPath(200, "@PNU_X_TB@DEV"));
  EXPECT_EQ(1, Fails(10));
  // A block with the common tree, and a path that does not resolve: no line.
  EXPECT_EQ(0, node_setByAbsPath(5, "@PNU_X_TB@DEV"));
  EXPECT_EQ(0, node_setByAbsPath(121, "@PNU_X_TB@NOPE"));
  EXPECT_EQ(0, node_setByAbsPath(121, "@PNU_X_TB"));
  // A path ending at the root succeeds and changes nothing.
  EXPECT_EQ(1, node_setByAbsPath(121, "@PNU_X_TB@DEV@.."));
  EXPECT_TRUE(unchanged());
  EXPECT_EQ(0, node_setByRelPath(nullptr, "."));
  EXPECT_EQ(0, node_querryActiveByAbsPath(nullptr, 121, "@PNU_X_TB@DME"));
  EXPECT_EQ(0, node_querrySelectByRelPath(nullptr, Node(121, 4), "."));
  EXPECT_EQ(1, Fails(14));
  EXPECT_EQ(1, Fails(20));
  EXPECT_EQ(1, Fails(23));
  EXPECT_TRUE(unchanged());
}

TEST_F(NodeTest, SetAllLeavesFanOutAncestorsAlone) {
  NODE_STATUS* cur = Cur(102);
  cur[0].select = NONE;  // shows whether the root is written
  ASSERT_EQ(1, node_setAllByAbsPath(102, "@PNU_X_ME_XPT@ME@KEY1@SHIFT_ON"));
  EXPECT_EQ(6, cur[2].select);    // KEY1 selects SHIFT_ON
  EXPECT_EQ(ALL, cur[1].select);  // ME fans out: untouched
  EXPECT_EQ(1, cur[0].select);    // the root selects ME
  EXPECT_EQ(0, node_setAllByAbsPath(102, "@PNU_X_ME_XPT@NOPE"));
  EXPECT_EQ(0, node_setAllByAbsPath(173, "@PNU_X_ME_XPT@ME"));
  EXPECT_EQ(1, Fails(12));
}

TEST_F(NodeTest, EachModeVisitsTheActivePathInOrder) {
  node_controlPassAll();
  EXPECT_EQ(Path('c', 121, {0, 2, 4}), Only('c', 121));
  EXPECT_EQ(Path('c', 102, {0, 1, 2, 5, 3, 4}), Only('c', 102));  // fan-out in branch-list order
  // The on-path flag is set after the control function ran.
  for (int v : on_path_at_control()) EXPECT_EQ(0, v);
  NODE_STATUS* cur = Cur(121);
  for (int i = 0; i < 8; ++i) EXPECT_EQ((i == 0 || i == 2 || i == 4) ? 1 : 0, cur[i].onPath) << i;

  visits().clear();
  lgBlock_backupNodeStatus();
  node_traceActivePath(102, NODE_TRACE_TALLY, nullptr);
  EXPECT_EQ(Path('t', 102, {0, 1, 2, 5, 3, 4}), visits());
  for (const uint8_t* a : areas_seen()) EXPECT_EQ(lgBlock_getBlockStatus(102), a);

  visits().clear();
  LG_EV_MESSAGE ev{102, 5, 0x200, {}};
  node_traceActivePath(102, NODE_TRACE_ACTION, &ev);
  EXPECT_EQ(Path('a', 102, {0, 1, 2, 5, 3, 4}), visits());
  for (const LgEvConvKey_t* k : keys_seen()) EXPECT_EQ(nullptr, k);  // crosspoint blocks take no key
  // Modes above 2 and a missing event do nothing.
  visits().clear();
  node_traceActivePath(102, 3, &ev);
  node_traceActivePath(102, NODE_TRACE_ACTION, nullptr);
  EXPECT_TRUE(visits().empty());
}

TEST_F(NodeTest, TallyFollowsTheBackupUntilItIsTaken) {
  node_controlPassAll();
  lgBlock_backupNodeStatus();
  ASSERT_EQ(1, node_setByAbsPath(121, "@PNU_X_TB@MENU"));
  node_controlPassAll();
  visits().clear();
  node_traceActivePath(121, NODE_TRACE_TALLY, nullptr);
  EXPECT_EQ(Path('t', 121, {0, 2, 4}), visits());
  lgBlock_backupNodeStatus();
  visits().clear();
  node_traceActivePath(121, NODE_TRACE_TALLY, nullptr);
  EXPECT_EQ(Path('t', 121, {0, 3}), visits());
  // A selection never changed leaves the path at the defaults.
  EXPECT_EQ(1, node_querryActiveByAbsPath(Cur(102), 102, "@PNU_X_ME_XPT@ME@KEY1@SHIFT_OFF"));
}

namespace {
std::vector<uint16_t> g_codes_seen;
// Records the code, then spoils the key as a careless handler would.
void code_action(NODE_BODY*, LG_EV_MESSAGE*, LgEvConvKey_t* key, int) {
  g_codes_seen.push_back(key ? key->code : 0xEEEE);
  if (key) *key = LgEvConvKey_t{7, 7, 7};
}
}  // namespace

TEST_F(NodeTest, KeyBlocksGetAFreshKeyAtEveryNode) {
  g_codes_seen.clear();
  ASSERT_EQ(1, node_bindAction(kAct, code_action));
  // Trackball button 5/0x00 reads record 0 of the (zeroed) assignment:
  // kind 0, function 0, code 0 - at every node of the path.
  LG_EV_MESSAGE ev{121, 5, 0x00, {}};
  node_traceActivePath(121, NODE_TRACE_ACTION, &ev);
  EXPECT_EQ((std::vector<uint16_t>{0, 0, 0}), g_codes_seen);
  // A button without a row keeps the start value, which no row routes.
  g_codes_seen.clear();
  ev.number = 0x300;
  node_traceActivePath(121, NODE_TRACE_ACTION, &ev);
  EXPECT_EQ((std::vector<uint16_t>{0xFFFF, 0xFFFF, 0xFFFF}), g_codes_seen);

  EXPECT_TRUE(node_blockTakesKey(103) && node_blockTakesKey(145) && node_blockTakesKey(104) &&
              node_blockTakesKey(122) && !node_blockTakesKey(102) && !node_blockTakesKey(157));
}

TEST_F(NodeTest, CorruptStatusEndsTheWalk) {
  NODE_STATUS* cur = Cur(121);
  // A cycle: SHIFT_OFF names the root as its active child.
  cur[4].active = cur[4].select = 0;
  node_controlPassAll();
  EXPECT_EQ(Path('c', 121, {0, 2, 4}), Only('c', 121));
  EXPECT_GE(Fails(5), 1);
  // A foreign child: the root names SHIFT_ON, which is DME's.
  visits().clear();
  cur[0].active = cur[0].select = 5;
  node_controlPassAll();
  EXPECT_EQ(Path('c', 121, {0}), Only('c', 121));
  // Every node fans out: each node once, and the walk ends.
  visits().clear();
  for (int i = 0; i < 8; ++i) cur[i].active = cur[i].select = ALL;
  node_controlPassAll();
  EXPECT_EQ(Path('c', 121, {0, 1, 2, 4, 5, 3, 6, 7}), Only('c', 121));
  // An end mark or a number beyond the tree ends the path.
  visits().clear();
  cur[0].active = cur[0].select = 8;
  node_controlPassAll();
  EXPECT_EQ(Path('c', 121, {0}), Only('c', 121));
}

namespace {
// A malformed tree: node 1 lists the root as its child.
const uint16_t m0[] = {0, 0, 1, E}, m1[] = {1, 0, 0, E};
const NODE_BODY TestTree_Malformed[] = {{0, "PNU_X_UTIL", m0, nullptr, 0, 0}, {0, "LOOP", m1, nullptr, 0, 0}};
const NODE_STATUS TestStatus_Malformed[] = {{0, ALL, ALL}, {0, ALL, ALL}};

NODE_STATUS g_stored[8];
int keeps_121(int block) { return block == 121 ? 1 : 0; }
NODE_STATUS* sram_121(int, const LG_BLOCK_INFO*) { return g_stored; }
}  // namespace

TEST_F(NodeTest, MalformedBranchListIsBoundedByTheNodeCount) {
  ASSERT_EQ(1, LgBlock_SetDefaultTree(122, TestTree_Malformed, TestStatus_Malformed, 2));
  lgBlock_init();
  node_traceActivePath(122, NODE_TRACE_CONTROL, nullptr);
  EXPECT_EQ(1, Fails(4));
}

TEST_F(NodeTest, RestoredCorruptStatusIsResetToTheDefault) {
  LgNeighbours& n = LgBlock_Neighbours();
  n.inists_lgblock_chk = keeps_121;
  n.inists_node_selct_sram = sram_121;
  // A stored status whose DME points back at the root.
  memcpy(g_stored, TestStatus_TB, sizeof g_stored);
  g_stored[2].active = 0;
  lgBlock_init();
  EXPECT_EQ(g_stored, Cur(121));
  EXPECT_EQ(4, g_stored[2].active);
  EXPECT_EQ(1, LogCount("node status of TB reset"));
  // A sound stored status is kept as it is.
  g_stored[0].active = g_stored[0].select = 3;
  lgBlock_init();
  EXPECT_EQ(3, Cur(121)[0].active);
  EXPECT_NE(Cur(121), lgBlock_getNodeStatusBak(121));
  EXPECT_EQ(3, lgBlock_getNodeStatusBak(121)[0].active);
}

TEST_F(NodeTest, StartUpCheckOfTheDefaults) {
  EXPECT_EQ(1, node_checkNodeStatusDefault());
  static NODE_STATUS bad[8];
  memcpy(bad, TestStatus_TB, sizeof bad);
  bad[3].active = 9;  // beyond the 8 nodes, below the marks
  ASSERT_EQ(1, LgBlock_SetDefaultTree(121, TestTree_TB, bad, 8));
  lgBlock_init();
  EXPECT_EQ(0, node_checkNodeStatusDefault());
  node_printNodeStatus();
  // The line is longer than a file-log line: its head is kept.
  char expect[128];
  snprintf(expect, sizeof expect, "LgBlockInfo:%p, NodeStatus:%p, LgBlock:121, NodeNo:3",
           static_cast<void*>(&LgBlock_Info[121]), static_cast<const void*>(bad));
  EXPECT_EQ(1, LogCount(std::string(expect).substr(0, 60)));
  bad[3].active = 0xFFF3;  // a mark passes
  EXPECT_EQ(1, node_checkNodeStatusDefault());
}

TEST_F(NodeTest, RegistryAndVersions) {
  EXPECT_EQ(0, node_bindAction(NODE_FN_NONE, rec_action));
  EXPECT_EQ(0, node_bindAction(NODE_FN_COMMON, rec_action));
  EXPECT_EQ(0, node_bindTally(NODE_FN_ID_MAX, rec_tally));
  EXPECT_EQ(nullptr, node_getAction(555));
  EXPECT_NE(nullptr, node_getAction(NODE_FN_COMMON));
  EXPECT_EQ(101, Nodetool_GetInitStsVerPNU_X_ME_K_TRANS());
  EXPECT_EQ(101, Nodetool_GetInitStsVerTENKEY());
  EXPECT_EQ(101, Nodetool_GetInitStsVerMF_TENKEY());
}

TEST_F(NodeTest, CommonTreeVisitsOneNodeAndWarnsTenTimes) {
  for (int i = 0; i < 12; ++i) node_traceActivePath(5, NODE_TRACE_CONTROL, nullptr);
  EXPECT_EQ(1, Cur(5)[0].onPath);
  EXPECT_EQ(10, LogCount("lgblock_common_node_control invalid node"));
  LG_EV_MESSAGE ev{5, 5, 1, {}};
  node_traceActivePath(5, NODE_TRACE_ACTION, &ev);
  EXPECT_EQ(1, LogCount("lgblock_common_node_action invalid node"));
}
