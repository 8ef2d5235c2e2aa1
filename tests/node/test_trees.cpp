// The eleven mode trees: their shape against the tables, the routing rows
// of every tree, and presses and tally passes along real active paths
// with every handler id bound to a recorder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "lgblock/panel_fixture.h"
#include "node/node.h"
#include "node/node_route.h"
#include "node/node_trees.h"

using panel_test::PanelFixture;

namespace {
// ---- recorder: every handler id writes "name(N<node>,E,K<code>,B;<arg>)" --------------
std::vector<std::string>& calls() {
  // One list shared by all recorder instantiations, because a bound handler is a plain function
  // that cannot carry its own state. Press and TallyPass empty it before a walk, so a returned
  // list holds just the calls of that walk, in the order they ran.
  static std::vector<std::string> v;
  return v;
}

// Pointers are recorded as present or absent, except that a node is written with its number and a
// key with its code. The result reads like "devAct_PNU_X_KEY_FADER_type(N3,E;1)". The id must have
// an entry in the handler table, since the name is read without a null check.
std::string Fmt(uint16_t id, NODE_BODY* n, bool e, const LgEvConvKey_t* k, bool b, int arg) {
  std::string s = node_handlerInfo(id)->name;
  std::vector<std::string> parts;
  if (n) parts.push_back("N" + std::to_string(node_getNodeNum(n)));
  if (e) parts.push_back("E");
  if (k) {
    char t[16];
    // Uppercase hex without padding, so code 0x0B becomes "KB" and 0x4005 becomes "K4005". A key
    // with code 0 still gives "K0", which keeps it apart from a call that got no key at all.
    snprintf(t, sizeof t, "K%X", k->code);
    parts.push_back(t);
  }
  if (b) parts.push_back("B");
  s += "(";
  // The comma goes in front of each part but the first. With no parts the brackets stay empty, as
  // in "devTly_Pnu_X_Tb_MENU_SHIFToff()".
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? "," : "") + parts[i];
  // A constant of 0 is left out, so here it cannot be told from a handler that takes no constant:
  // the ADD_OFF leaf gives "(N9,E,KB)" and ADD_ON gives "(N10,E,KB;1)". RowOf and TalliesOf do
  // write the 0, so that difference is checked there.
  if (arg) s += ";" + std::to_string(arg);
  return s + ")";
}

// The handler signature has no room for an id, so the id is a template parameter and each id gets
// a function of its own that knows which name to write.
template <uint16_t Id>
void rec_act(NODE_BODY* n, LG_EV_MESSAGE* e, LgEvConvKey_t* k, int arg) {
  calls().push_back(Fmt(Id, n, e != nullptr, k, false, arg));
}
// A tally handler receives no event and no key, so "E" and "K" cannot occur in its record. "B"
// means that the byte pointer was passed.
template <uint16_t Id>
void rec_tly(NODE_BODY* n, uint8_t* b, int arg) {
  calls().push_back(Fmt(Id, n, false, nullptr, b != nullptr, arg));
}
// The handler table decides at run time which of the two kinds an id is. Both recorders are still
// instantiated for the id, because the test is an ordinary if and both branches must compile.
template <uint16_t Id>
void bind_one() {
  if (node_handlerInfo(Id)->tally)
    node_bindTally(Id, rec_tly<Id>);
  else
    node_bindAction(Id, rec_act<Id>);
}
// Turns the offsets 0, 1, 2 and so on into handler ids by adding NH_FIRST. The sum is promoted to
// a wider integer, and the cast brings it back to the type of the template parameter.
template <uint16_t... I>
void bind_all(std::integer_sequence<uint16_t, I...>) {
  using Binder = void (*)();
  // The ids are only usable as template arguments at compile time, so the pack is expanded into a
  // table of function pointers first and the loop then calls them one by one.
  static constexpr Binder kBind[] = {&bind_one<uint16_t(NH_FIRST + I)>...};
  for (Binder b : kBind) b();
}
// NH_END is one past the last id: the sequence stops at NH_END - NH_FIRST - 1, which bind_all maps
// to NH_END - 1. Ids added between the two bounds are bound without a change here.
void BindRecorders() { bind_all(std::make_integer_sequence<uint16_t, NH_END - NH_FIRST>{}); }

// Exact match on the tree name, null when there is none. RowOf and TalliesOf turn the null into
// "?node", and the shape test stops on it.
const NodeTreeDef* Tree(const std::string& name) {
  for (const NodeTreeDef& t : node_treeTable)
    if (name == t.name) return &t;
  return nullptr;
}

// Node number of a path below the root ("" the root), found by names so
// that the 16-character root of the key transition tree is no obstacle.
int NodeOf(const NodeTreeDef* t, const std::string& path) {
  // The walk starts at node 0, the root. An empty path skips the loop and returns that 0.
  int cur = 0;
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find('@', at);
    // One segment between two '@' signs, or the rest of the path for the last one. For "KEY@TRA_M"
    // in the keyer tree, the first round takes "KEY" and moves to node 1, the second takes "TRA_M"
    // and moves to node 3, and then the position equals the length and the loop ends.
    std::string name = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
    int found = -1;
    // A branch list holds the node's own number at index 0 and its parent at index 1, so the
    // children begin at index 2 and run up to NODE_BRANCH_END. Only the children of the current
    // node are compared, because names repeat within a tree: TENKEY has a NORMAL at several
    // depths.
    for (int i = 2; t->list[cur].branch[i] != NODE_BRANCH_END; ++i)
      if (name == t->list[t->list[cur].branch[i]].name) found = t->list[cur].branch[i];
    // An unknown segment makes the whole path invalid. The result is -1 rather than the last node
    // reached, so a typing error in a test table cannot pass for a parent node.
    if (found < 0) return -1;
    cur = found;
    at = end == std::string::npos ? path.size() : end + 1;
  }
  return cur;
}

// Each test starts from newly installed trees with a recorder on each handler id. Tests move the
// active path with Select, then run a walk with Press or TallyPass and compare the returned call
// list.
class TreeTest : public PanelFixture {
 protected:
  // BindRecorders rebinds all ids for each test, so the handlers that
  // AnUnboundRowDoesNothingAndSaysSoOnce sets to null do not stay unbound for a test that follows.
  // The control pass comes last, after the blocks have been given their line and half.
  void SetUp() override {
    PanelFixture::SetUp();
    calls().clear();
    node_installTrees();
    lgBlock_init();
    BindRecorders();
    // ME1 on panel line 2, main half, for its transition and Varo Ver blocks.
    for (int b : {103, 104, 145}) {
      // Blocks 103 and 145 carry the transition tree and 104 the Varo Ver tree. The offsets that
      // the transition and Varo Ver tests write to are worked out for this assignment, so a change
      // of ME, line or half here means changing those offsets too.
      LgBlockConvData* d = Lgblock_GetLgblockConvData(b);
      d->assignedMe = 1;
      d->line = 2;
      d->subFlag = 0;
      d->halfKind = 1;
    }
    node_controlPassAll();
  }
  // Takes an absolute path with the tree name in front, unlike NodeOf. The control pass has to
  // follow the change so that the next walk sees the new active path. A failed ASSERT leaves only
  // this helper, and the calling test carries on with the old path.
  void Select(int block, const std::string& path) {
    ASSERT_EQ(1, node_setAllByAbsPath(block, path.c_str())) << path;
    node_controlPassAll();
  }
  // Runs one action walk and returns the calls as a copy, so a later press does not change a
  // result already taken. An empty list means that no row on the active path took the input.
  std::vector<std::string> Press(int block, uint8_t type, uint16_t number) {
    calls().clear();
    // The event stores the block in one byte. The highest block number used in these tests is 172,
    // which fits.
    LG_EV_MESSAGE ev{uint8_t(block), type, number, {}};
    node_traceActivePath(block, NODE_TRACE_ACTION, &ev);
    return calls();
  }
  // Same pattern as Press, but in tally mode and without an event. The node status is backed up
  // before the walk, and this helper keeps those two steps together.
  std::vector<std::string> TallyPass(int block) {
    calls().clear();
    lgBlock_backupNodeStatus();
    node_traceActivePath(block, NODE_TRACE_TALLY, nullptr);
    return calls();
  }
  // Writes the low byte first, so 26 is stored as 0x1A, 0x00. Offsets are counted in bytes from
  // the start of eng and are not checked against its size.
  void PutU16(size_t offset, uint16_t v) {
    eng[offset] = uint8_t(v);
    eng[offset + 1] = uint8_t(v >> 8);
  }
};
using V = std::vector<std::string>;

// ---- shapes -------------------------------------------------------------------------------
struct NodeShape {
  const char* path;      // below the root
  const char* children;  // "A, B (A)", "A, B (all)", "-", "- (all)"
  bool standard;         // standard control, else empty
};
// The position of a row is the node number the shape test expects, so rows must not be reordered.
// That is why KEY_S_M and TRA_S_M stand at the end as nodes 9 and 10, although they are children
// of KEY.
const NodeShape kPNU_X_KEYER[] = {
    {"", "KEY, EXT_KEY, DME_KEY (all)", true},
    {"KEY", "KEY_M, TRA_M, KEY_S_M, TRA_S_M (KEY_M)", true},
    {"KEY@KEY_M", "-", true},
    {"KEY@TRA_M", "-", true},
    {"EXT_KEY", "-", false},
    {"DME_KEY", "DME_DEF, DME_TRACE, DME_MON (DME_DEF)", true},
    {"DME_KEY@DME_DEF", "-", false},
    {"DME_KEY@DME_TRACE", "-", false},
    {"DME_KEY@DME_MON", "-", false},
    {"KEY@KEY_S_M", "-", true},
    {"KEY@TRA_S_M", "-", true},
};
// The root keeps SHIFT and SS active together, so one walk visits a leaf of each. SHIFT_ON is node
// 3 and SS_ON is node 6, the numbers that show up in the recorded presses.
const NodeShape kPNU_X_KEY_FADER[] = {
    {"", "SHIFT, SS (all)", true},
    {"SHIFT", "SHIFT_OFF, SHIFT_ON (SHIFT_OFF)", true},
    {"SHIFT@SHIFT_OFF", "-", false},
    {"SHIFT@SHIFT_ON", "-", false},
    {"SS", "SS_OFF, SS_ON (SS_OFF)", true},
    {"SS@SS_OFF", "-", false},
    {"SS@SS_ON", "-", false},
};
// "- (all)" marks a node that has no children but whose active value is still the fan-out mark, as
// in MASTER_EFFECT@RECALL (node 21) and MACRO@EXPANSE (node 31). A walk has to cope with that
// value without a child to go to.
const NodeShape kPNU_X_ME_FLEX[] = {
    {"", "KEY, WIPE_SS, DME_WIPE_SS, SS, MASTER_EFFECT, SHOTBOX, MACRO, TRANSRATE (KEY)", true},
    {"KEY", "RECALL, STORE, DELETE (RECALL)", true},
    {"KEY@RECALL", "-", false},
    {"KEY@STORE", "-", false},
    {"KEY@DELETE", "-", false},
    {"WIPE_SS", "RECALL, STORE, PTN_NO, DELETE (RECALL)", true},
    {"WIPE_SS@RECALL", "-", false},
    {"WIPE_SS@STORE", "-", false},
    {"WIPE_SS@PTN_NO", "-", false},
    {"WIPE_SS@DELETE", "-", false},
    {"DME_WIPE_SS", "RECALL, STORE, PTN_NO, DELETE (RECALL)", true},
    {"DME_WIPE_SS@RECALL", "-", false},
    {"DME_WIPE_SS@STORE", "-", false},
    {"DME_WIPE_SS@PTN_NO", "-", false},
    {"DME_WIPE_SS@DELETE", "-", false},
    {"SS", "RECALL, STORE, BANK_SEL, DELETE (RECALL)", true},
    {"SS@RECALL", "-", false},
    {"SS@STORE", "-", false},
    {"SS@BANK_SEL", "-", false},
    {"SS@DELETE", "-", false},
    {"MASTER_EFFECT", "RECALL, BANK_SEL (RECALL)", true},
    {"MASTER_EFFECT@RECALL", "- (all)", false},
    {"MASTER_EFFECT@BANK_SEL", "-", false},
    {"SHOTBOX", "RECALL, BANK_SEL (RECALL)", true},
    {"SHOTBOX@RECALL", "-", false},
    {"SHOTBOX@BANK_SEL", "-", false},
    {"MACRO", "RECALL, EDIT, BANK_SEL, DELETE, EXPANSE, PAUSE (RECALL)", true},
    {"MACRO@RECALL", "-", false},
    {"MACRO@EDIT", "-", false},
    {"MACRO@BANK_SEL", "-", false},
    {"MACRO@DELETE", "-", false},
    {"MACRO@EXPANSE", "- (all)", false},
    {"MACRO@PAUSE", "-", false},
    {"TRANSRATE", "-", true},
};
// Just a root, so all of its routing sits at node 0.
const NodeShape kPNU_X_ME_K_TRANS[] = {
    {"", "-", true},
};
// The root fans out to TRANS and SHIFT but does not use the standard control. The two ADD leaves
// come last as nodes 9 and 10, while the SHIFT leaves are 7 and 8.
const NodeShape kPNU_X_ME_TRANS[] = {
    {"", "TRANS, SHIFT (all)", false},
    {"TRANS", "PRI_SET_OFF, PRI_SET_ON (PRI_SET_OFF)", true},
    {"TRANS@PRI_SET_OFF", "ADD_OFF, ADD_ON (ADD_OFF)", true},
    {"TRANS@PRI_SET_ON", "KEY_PRI_OFF, KEY_PRI_ON (KEY_PRI_OFF)", true},
    {"TRANS@PRI_SET_ON@KEY_PRI_OFF", "-", false},
    {"TRANS@PRI_SET_ON@KEY_PRI_ON", "-", false},
    {"SHIFT", "SHIFT_OFF, SHIFT_ON (SHIFT_OFF)", true},
    {"SHIFT@SHIFT_OFF", "-", false},
    {"SHIFT@SHIFT_ON", "-", false},
    {"TRANS@PRI_SET_OFF@ADD_OFF", "-", false},
    {"TRANS@PRI_SET_OFF@ADD_ON", "-", false},
};
// The children of ME are listed as KEY1, KEY2, ABUS, BBUS, but their numbers are 8, 11, 2 and 5. A
// walk follows the child list, so recorded calls come in list order and not in rising node number.
const NodeShape kPNU_X_ME_XPT[] = {
    {"", "ME (ME)", true},
    {"ME", "KEY1, KEY2, ABUS, BBUS (all)", true},
    {"ME@ABUS", "SHIFT_OFF, SHIFT_ON (SHIFT_OFF)", true},
    {"ME@ABUS@SHIFT_OFF", "-", false},
    {"ME@ABUS@SHIFT_ON", "-", false},
    {"ME@BBUS", "SHIFT_OFF, SHIFT_ON (SHIFT_OFF)", true},
    {"ME@BBUS@SHIFT_OFF", "-", false},
    {"ME@BBUS@SHIFT_ON", "-", false},
    {"ME@KEY1", "SHIFT_OFF, SHIFT_ON (SHIFT_OFF)", true},
    {"ME@KEY1@SHIFT_OFF", "-", false},
    {"ME@KEY1@SHIFT_ON", "-", false},
    {"ME@KEY2", "SHIFT_OFF, SHIFT_ON (SHIFT_OFF)", true},
    {"ME@KEY2@SHIFT_OFF", "-", false},
    {"ME@KEY2@SHIFT_ON", "-", false},
};
// MENU has its two leaves in the opposite order from RESIZER and DME: SHIFT_ON is node 10 and
// SHIFT_OFF is node 11, with SHIFT_OFF still the default.
const NodeShape kPNU_X_TB[] = {
    {"", "RESIZER, DME, DEV, MENU, RUN (DME)", true},
    {"RESIZER", "SHIFT_OFF, SHIFT_ON (SHIFT_OFF)", true},
    {"DME", "SHIFT_OFF, SHIFT_ON (SHIFT_OFF)", true},
    {"DEV", "-", true},
    {"MENU", "SHIFT_ON, SHIFT_OFF (SHIFT_OFF)", true},
    {"RUN", "-", true},
    {"RESIZER@SHIFT_OFF", "-", false},
    {"RESIZER@SHIFT_ON", "-", false},
    {"DME@SHIFT_OFF", "-", false},
    {"DME@SHIFT_ON", "-", false},
    {"MENU@SHIFT_ON", "-", false},
    {"MENU@SHIFT_OFF", "-", false},
};
const NodeShape kPNU_X_UTIL[] = {
    {"", "-", true},
};
// At the defaults the active path is NORMAL, SNAPSHOT, NORMAL, RECALL, which are nodes 0 to 4
// counted with the root. The subtrees look alike but differ in detail: SHOTBOX has no MASTER
// level, and MACRO has an extra EVENT leaf.
const NodeShape kTENKEY[] = {
    {"", "NORMAL, LINK (NORMAL)", true},
    {"NORMAL", "SNAPSHOT, EFFECT, SHOTBOX, MACRO (SNAPSHOT)", true},
    {"NORMAL@SNAPSHOT", "NORMAL, MASTER, SELECT, STORE_UNDO (NORMAL)", true},
    {"NORMAL@SNAPSHOT@NORMAL", "RECALL, STORE (RECALL)", true},
    {"NORMAL@SNAPSHOT@NORMAL@RECALL", "-", false},
    {"NORMAL@SNAPSHOT@NORMAL@STORE", "-", false},
    {"NORMAL@SNAPSHOT@MASTER", "NORMAL, RGN_DISP, SELECT (NORMAL)", true},
    {"NORMAL@SNAPSHOT@MASTER@NORMAL", "RECALL, STORE (RECALL)", true},
    {"NORMAL@SNAPSHOT@MASTER@NORMAL@RECALL", "-", false},
    {"NORMAL@SNAPSHOT@MASTER@NORMAL@STORE", "-", false},
    {"NORMAL@SNAPSHOT@MASTER@RGN_DISP", "-", true},
    {"NORMAL@SNAPSHOT@MASTER@SELECT", "-", true},
    {"NORMAL@SNAPSHOT@SELECT", "-", true},
    {"NORMAL@SNAPSHOT@STORE_UNDO", "-", true},
    {"NORMAL@EFFECT", "NORMAL, MASTER, SELECT, STORE_UNDO (NORMAL)", true},
    {"NORMAL@EFFECT@NORMAL", "RECALL, STORE (RECALL)", true},
    {"NORMAL@EFFECT@NORMAL@RECALL", "-", false},
    {"NORMAL@EFFECT@NORMAL@STORE", "-", false},
    {"NORMAL@EFFECT@MASTER", "NORMAL, RGN_DISP, SELECT (NORMAL)", true},
    {"NORMAL@EFFECT@MASTER@NORMAL", "RECALL, STORE (RECALL)", true},
    {"NORMAL@EFFECT@MASTER@NORMAL@RECALL", "-", false},
    {"NORMAL@EFFECT@MASTER@NORMAL@STORE", "-", false},
    {"NORMAL@EFFECT@MASTER@RGN_DISP", "-", true},
    {"NORMAL@EFFECT@MASTER@SELECT", "-", true},
    {"NORMAL@EFFECT@SELECT", "-", false},
    {"NORMAL@EFFECT@STORE_UNDO", "-", false},
    {"NORMAL@SHOTBOX", "NORMAL, RGN_DISP, SELECT (NORMAL)", true},
    {"NORMAL@SHOTBOX@NORMAL", "RECALL, STORE (RECALL)", true},
    {"NORMAL@SHOTBOX@NORMAL@RECALL", "-", false},
    {"NORMAL@SHOTBOX@NORMAL@STORE", "-", false},
    {"NORMAL@SHOTBOX@RGN_DISP", "-", true},
    {"NORMAL@SHOTBOX@SELECT", "-", true},
    {"NORMAL@MACRO", "NORMAL, SELECT, STORE_UNDO (NORMAL)", true},
    {"NORMAL@MACRO@NORMAL", "RECALL, STORE, EVENT (RECALL)", true},
    {"NORMAL@MACRO@NORMAL@RECALL", "-", false},
    {"NORMAL@MACRO@NORMAL@STORE", "-", false},
    {"NORMAL@MACRO@NORMAL@EVENT", "-", false},
    {"NORMAL@MACRO@SELECT", "-", false},
    {"NORMAL@MACRO@STORE_UNDO", "-", false},
    {"LINK", "-", true},
};
const NodeShape kTOP_MENU[] = {
    {"", "NORM, COPY (NORM)", true},
    {"NORM", "-", false},
    {"COPY", "-", false},
};
// Numbered depth first, so the STORE leaf of SNAPSHOT is node 6, after DIRECT (3) and its leaves
// RECALL (4) and DELETE (5).
const NodeShape kMF_TENKEY[] = {
    {"", "TOP_MENU, SNAPSHOT, CAM (TOP_MENU)", true},
    {"TOP_MENU", "-", false},
    {"SNAPSHOT", "DIRECT, STORE (DIRECT)", true},
    {"SNAPSHOT@DIRECT", "RECALL, DELETE (RECALL)", true},
    {"SNAPSHOT@DIRECT@RECALL", "-", false},
    {"SNAPSHOT@DIRECT@DELETE", "-", false},
    {"SNAPSHOT@STORE", "-", false},
    {"CAM", "-", false},
};

// The children and default active child of a node in the tables' notation.
std::string ChildrenOf(const NodeTreeDef* t, int i) {
  // Builds the same text as the children column of NodeShape, so structure and default can be
  // compared as one string. For the keyer root it gives "KEY, EXT_KEY, DME_KEY (all)".
  std::string s;
  const uint16_t* br = t->list[i].branch;
  for (int k = 2; br[k] != NODE_BRANCH_END; ++k) s += std::string(s.empty() ? "" : ", ") + t->list[br[k]].name;
  // The active field is either a node number or one of two marks. Both marks must be tested before
  // the value is used as an index into the list.
  uint16_t act = t->status[i].active;
  std::string def = act == NODE_CHILD_ALL ? "all" : act == NODE_CHILD_NONE ? "" : t->list[act].name;
  // Without children the text is "-", or "- (all)" when the fan-out mark is set. A node that has
  // children but no default would come out as "A, B ()", which matches no row above and so fails
  // the test.
  if (s.empty()) return def.empty() ? "-" : "- (" + def + ")";
  return s + " (" + def + ")";
}
}  // namespace

TEST_F(TreeTest, ShapesFollowTheTables) {
  struct TreeShape {
    const char* tree;
    const NodeShape* nodes;
    size_t count;
  };
// The tree name gives both the lookup string and the array name, so a table must be called k
// followed by the exact tree name. The row count comes from the array itself.
#define SHAPE(T) \
  { #T, k##T, std::size(k##T) }
  const TreeShape trees[] = {SHAPE(PNU_X_KEYER),      SHAPE(PNU_X_KEY_FADER), SHAPE(PNU_X_ME_FLEX),
                             SHAPE(PNU_X_ME_K_TRANS), SHAPE(PNU_X_ME_TRANS),  SHAPE(PNU_X_ME_XPT),
                             SHAPE(PNU_X_TB),         SHAPE(PNU_X_UTIL),      SHAPE(TENKEY),
                             SHAPE(TOP_MENU),         SHAPE(MF_TENKEY)};
#undef SHAPE
  for (const TreeShape& ts : trees) {
    const NodeTreeDef* t = Tree(ts.tree);
    ASSERT_NE(nullptr, t) << ts.tree;
    // The loop below indexes the tree and the expected rows with the same number, so unequal
    // counts must end the test here. The check also catches a node that exists in the tree but has
    // no row above.
    ASSERT_EQ(ts.count, t->count) << ts.tree;
    EXPECT_EQ(101, t->version()) << ts.tree;
    EXPECT_STREQ(ts.tree, t->list[0].name);
    for (size_t i = 0; i < ts.count; ++i) {
      const NodeShape& n = ts.nodes[i];
      std::string where = std::string(ts.tree) + " #" + std::to_string(i) + " " + n.path;
      // Node numbers are the tables' own, not tree order.
      EXPECT_EQ(int(i), NodeOf(t, n.path)) << where;
      EXPECT_EQ(int(i), t->list[i].branch[0]) << where;
      std::string abs = std::string("@") + ts.tree + (*n.path ? "@" : "") + n.path;
      // The converter is expected to give -1 in two cases: for a path that names only the tree,
      // and for a tree name longer than 15 characters. PNU_X_KEY_FADER has exactly 15 and still
      // resolves, PNU_X_ME_K_TRANS has 16 and does not.
      int expect_abs = (*n.path && std::string(ts.tree).size() <= 15) ? int(i) : -1;
      EXPECT_EQ(expect_abs, node_convAbsPath2Num(t->list, abs.c_str())) << where;
      EXPECT_EQ(n.children, ChildrenOf(t, int(i))) << where;
      EXPECT_EQ(n.standard, t->list[i].control == nodeControl_Std) << where;
      // In the default status the active and the selected child agree and no node is marked as on
      // the path. The marks are expected to be 0 even though SetUp has already run a control pass.
      EXPECT_EQ(t->status[i].active, t->status[i].select) << where;
      EXPECT_EQ(0, t->status[i].onPath) << where;
      // RowOf and TalliesOf use the route pointer without a null check, so a node without rows
      // still needs a route table, just an empty one.
      ASSERT_NE(nullptr, t->list[i].route) << where;
    }
  }
  EXPECT_EQ(1, node_checkNodeStatusDefault());
  // The root's parent is itself.
  EXPECT_EQ(0, NodeList_PNU_X_TB_default[0].branch[1]);
}

// Checks the block assignment from both sides: each listed block must give its tree through
// node_treeOfBlock as well as through the lgBlock getters, and the two closing checks make sure
// that no block outside the lists has one.
TEST_F(TreeTest, EveryTreeBlockCarriesItsTree) {
  struct Case {
    const char* tree;
    std::vector<int> blocks;
  };
  const Case cases[] = {
      {"PNU_X_KEYER", {117, 118, 119, 120}},
      {"PNU_X_KEY_FADER", {168, 169, 170, 171}},
      {"PNU_X_ME_FLEX", {101, 104, 107, 110, 113, 116, 126, 129, 132, 135, 138, 141}},
      {"PNU_X_ME_K_TRANS", {156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167}},
      {"PNU_X_ME_TRANS", {100, 103, 106, 109, 112, 115, 125, 128, 131, 134, 137, 140,
                          144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155}},
      {"PNU_X_ME_XPT", {99, 102, 105, 108, 111, 114, 124, 127, 130, 133, 136, 139, 142, 143}},
      {"PNU_X_TB", {121}},
      {"PNU_X_UTIL", {122, 123}},
      {"TENKEY", {27}},
      {"TOP_MENU", {34}},
      {"MF_TENKEY", {172}},
  };
  // The lists add up to 76 blocks. Comparing the total with LG_TREE_BLOCK_COUNT makes the test
  // fail when a block gains a tree but is not entered above.
  int total = 0;
  for (const Case& c : cases)
    for (int b : c.blocks) {
      ++total;
      const NodeTreeDef* t = node_treeOfBlock(b);
      ASSERT_NE(nullptr, t) << b;
      EXPECT_STREQ(c.tree, t->name) << b;
      EXPECT_STREQ(c.tree, lgBlock_getNodeList(b)[0].name) << b;
      EXPECT_EQ(t->count, lgBlock_getNodeCount(b)) << b;
    }
  EXPECT_EQ(LG_TREE_BLOCK_COUNT, total);
  // Runs over the full block range, so Lgblock_HasTree and node_treeOfBlock must also agree on the
  // blocks without a tree.
  for (int b = 0; b < LG_BLOCK_MAX; ++b) EXPECT_EQ(Lgblock_HasTree(b), node_treeOfBlock(b) != nullptr) << b;
  // A block without a mode tree still has a node list, whose root is named COMMON, so
  // lgBlock_getNodeList can be used on it.
  EXPECT_STREQ("COMMON", lgBlock_getNodeList(5)[0].name);
}

// ---- routing rows ---------------------------------------------------------------------------
namespace {
// The type goes above the 16-bit number: T(5, 0x187) is 0x50187. With type 0 the result equals the
// bare number, so T(0, 0x102) and code 0x102 are the same input, and it depends on the node's rows
// which of the two is meant.
constexpr uint32_t T(uint8_t type, uint16_t number) { return uint32_t(type) << 16 | number; }

// A row's handler and arguments in the tables' notation, "" when no row
// takes the input.
std::string RowOf(const char* tree, const char* path, uint32_t input) {
  // Looks at the rows of one node only and ignores the active path and the bindings. Press covers
  // the way through several nodes.
  const NodeTreeDef* t = Tree(tree);
  int n = t ? NodeOf(t, path) : -1;
  // Kept apart from the empty string, since many cases expect "" for an input without a row. A
  // wrong tree name or path would otherwise satisfy them.
  if (n < 0) return "?node";
  const NodeRow* r = node_routeFind(t->list[n].route, input);
  if (!r) return "";
  std::string a;
  for (auto [bit, letter] : {std::pair{NODE_ARG_N, "N"}, {NODE_ARG_E, "E"}, {NODE_ARG_K, "K"}})
    if (r->args & bit) a += std::string(a.empty() ? "" : ",") + letter;
  // The value counts only when the constant bit is set. It is written even when it is 0, so
  // "(N,E,0)" and "(N,E)" stay different here, which the recorder's text cannot show.
  if (r->args & NODE_ARG_C) a += (a.empty() ? "" : ",") + std::to_string(r->value);
  return std::string(node_handlerInfo(r->handler)->name) + " (" + a + ")";
}

// Lists the tally calls of one node in table order, which is also the order they are recorded in
// during a tally pass. A node without tallies gives "".
std::string TalliesOf(const char* tree, const char* path) {
  const NodeTreeDef* t = Tree(tree);
  int n = t ? NodeOf(t, path) : -1;
  if (n < 0) return "?node";
  const NodeRoute* r = t->list[n].route;
  std::string s;
  for (int i = 0; i < r->tallyCount; ++i) {
    const NodeTallyCall& c = r->tallies[i];
    std::string a;
    if (c.args & NODE_ARG_N) a += "N";
    if (c.args & NODE_ARG_B) a += std::string(a.empty() ? "" : ",") + "B";
    if (c.args & NODE_ARG_C) a += (a.empty() ? "" : ",") + std::to_string(c.value);
    s += std::string(s.empty() ? "" : ", ") + node_handlerInfo(c.handler)->name + " (" + a + ")";
  }
  return s;
}
}  // namespace

// The inputs sit mostly on the edges of a range and just beyond them. At the transition root, 0x25
// and 0x27 have a row while 0x26 has none, because that code belongs to TRANS one level down. An
// input that is "" at one node may therefore still be taken elsewhere on the path.
TEST_F(TreeTest, RowsRouteTheTablesInputsAndNothingBetween) {
  struct Case {
    const char* tree;
    const char* path;
    // Trees that route by tag use T(type, number), and trees that route by converted key use the
    // bare code.
    uint32_t input;
    const char* expect;
  };
  const Case cases[] = {
      // keyer: select and extra keys at the root, the DME buttons at the DME sub-modes
      {"PNU_X_KEYER", "", T(5, 0x187), "devAct_PNU_X_keyer_select (N,E)"},
      {"PNU_X_KEYER", "", T(5, 0x100), "devAct_PNU_X_keyer_select (N,E)"},
      {"PNU_X_KEYER", "", T(5, 0x117), "devAct_PNU_X_keyer_select (N,E)"},
      {"PNU_X_KEYER", "", T(5, 0x130), "devAct_PNU_X_keyer_select (N,E)"},
      {"PNU_X_KEYER", "", T(5, 0x108), ""},
      {"PNU_X_KEYER", "", T(5, 0x180), "devAct_PNU_X_keyer_etc (N,E)"},
      {"PNU_X_KEYER", "", T(5, 0x186), "devAct_PNU_X_keyer_etc (N,E)"},
      {"PNU_X_KEYER", "", T(5, 0x188), ""},
      {"PNU_X_KEYER", "", T(5, 0x120), ""},
      {"PNU_X_KEYER", "", T(0, 0x187), ""},  // the type is part of the tag
      {"PNU_X_KEYER", "DME_KEY@DME_DEF", T(5, 0x120), "devAct_PNU_X_keyer_dme (N,E)"},
      {"PNU_X_KEYER", "DME_KEY@DME_TRACE", T(5, 0x127), "devAct_PNU_X_keyer_dme_trace (N,E)"},
      {"PNU_X_KEYER", "DME_KEY@DME_MON", T(5, 0x123), "devAct_PNU_X_keyer_dme_mon (N,E)"},
      {"PNU_X_KEYER", "DME_KEY@DME_MON", T(5, 0x128), ""},
      // key fader: constants by leaf
      {"PNU_X_KEY_FADER", "", T(5, 0x12), "devAct_PNU_X_KEY_FADER_shift (N,E)"},
      {"PNU_X_KEY_FADER", "", T(5, 0x31), "devAct_PNU_X_KEY_FADER_trans (N,E)"},
      {"PNU_X_KEY_FADER", "", T(5, 0x61), "devAct_PNU_X_KEY_FADER_trans (N,E)"},
      {"PNU_X_KEY_FADER", "", T(5, 0x32), ""},
      {"PNU_X_KEY_FADER", "", T(5, 0x133), "devAct_PNU_X_KEY_FADER_dele (N,E)"},
      {"PNU_X_KEY_FADER", "", T(5, 0x134), ""},
      {"PNU_X_KEY_FADER", "SHIFT@SHIFT_OFF", T(5, 0x140), "devAct_PNU_X_KEY_FADER_type (N,E,0)"},
      {"PNU_X_KEY_FADER", "SHIFT@SHIFT_OFF", T(5, 0x145), "devAct_PNU_X_KEY_FADER_type (N,E,0)"},
      {"PNU_X_KEY_FADER", "SHIFT@SHIFT_OFF", T(5, 0x142), ""},
      {"PNU_X_KEY_FADER", "SHIFT@SHIFT_ON", T(5, 0x146), "devAct_PNU_X_KEY_FADER_type (N,E,1)"},
      {"PNU_X_KEY_FADER", "SHIFT@SHIFT_ON", T(5, 0x142), ""},
      {"PNU_X_KEY_FADER", "SS@SS_OFF", T(5, 0x10), "devAct_PNU_X_KEY_FADER_ss (N,E,0)"},
      {"PNU_X_KEY_FADER", "SS@SS_OFF", T(5, 0x11), ""},
      {"PNU_X_KEY_FADER", "SS@SS_OFF", T(5, 0x13), ""},
      {"PNU_X_KEY_FADER", "SS@SS_OFF", T(5, 0x103), "devAct_PNU_X_KEY_FADER_dsp (N,E)"},
      {"PNU_X_KEY_FADER", "SS@SS_ON", T(5, 0x10), "devAct_PNU_X_KEY_FADER_ss (N,E,1)"},
      {"PNU_X_KEY_FADER", "SS@SS_ON", T(5, 0x11), "devAct_PNU_X_KEY_FADER_ss_store (N,E)"},
      {"PNU_X_KEY_FADER", "SS@SS_ON", T(5, 0x13), "devAct_PNU_X_KEY_FADER_yobi (N,E)"},
      {"PNU_X_KEY_FADER", "SS@SS_ON", T(5, 0x100), "devAct_PNU_X_KEY_FADER_dsp_rev (N,E)"},
      {"PNU_X_KEY_FADER", "SS@SS_ON", T(5, 0x104), ""},
      // Varo Ver: key codes
      {"PNU_X_ME_FLEX", "", 0x3000, "devAct_pnu_x_fp_key_Down (N,E)"},
      {"PNU_X_ME_FLEX", "", 0x3006, "devAct_pnu_x_fp_macro (N,E)"},
      {"PNU_X_ME_FLEX", "", 0x3007, ""},
      {"PNU_X_ME_FLEX", "", 0xFFFF, ""},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x4000, "devAct_pnu_x_fp_key_TrType_DmeWipe (N,E)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x4001, "devAct_pnu_x_fp_key_TrType_Wipe (N,E)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x4002, "devAct_pnu_x_fp_key_TrType_Mix (N,E)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x4003, "devAct_pnu_x_fp_key_to_Keysel (N,E,K)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x4004, "devAct_pnu_x_fp_key_to_Keysel (N,E,K)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x4005, "devAct_pnu_x_fp_key_Keyer_Recall (N,E,K)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x4006, "devAct_pnu_x_fp_key_to_Keysel (N,E,K)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x4007, "devAct_pnu_x_fp_key_to_Keysel (N,E,K)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x4008, "devAct_pnu_x_fp_key_Keyer_Recall (N,E,K)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x4009, "devAct_pnu_x_fp_key_to_Keysel (N,E,K)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x400A, "devAct_pnu_x_fp_key_to_Keysel (N,E,K)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x400B, "devAct_pnu_x_fp_key_Keyer_Recall (N,E,K)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x400C, "devAct_pnu_x_fp_key_to_Keysel (N,E,K)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x400D, "devAct_pnu_x_fp_key_to_Keysel (N,E,K)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x400E, "devAct_pnu_x_fp_key_Keyer_Recall (N,E,K)"},
      {"PNU_X_ME_FLEX", "KEY@RECALL", 0x400F, ""},
      {"PNU_X_ME_FLEX", "KEY@STORE", 0x3000, "devAct_pnu_x_fp_key_Up (N,E)"},
      {"PNU_X_ME_FLEX", "SS@RECALL", 0x4000, "devAct_pnu_x_fp_ss_attr (N,E,K)"},
      {"PNU_X_ME_FLEX", "SS@RECALL", 0x4001, "devAct_pnu_x_fp_ss_attr (N,E,K)"},
      {"PNU_X_ME_FLEX", "SS@DELETE", 0x4002, "devAct_pnu_x_fp_ss_delete_num (N,E,K)"},
      {"PNU_X_ME_FLEX", "SS@DELETE", 0x4000, ""},
      {"PNU_X_ME_FLEX", "SS", 0x3013, "devAct_pnu_x_fp_ss_bank01 (N,E,K)"},
      {"PNU_X_ME_FLEX", "SS", 0x3014, ""},
      {"PNU_X_ME_FLEX", "MACRO", 0x3023, "devAct_pnu_x_fp_macro_Bank01 (N,E,K)"},
      {"PNU_X_ME_FLEX", "MACRO", 0x3024, "devAct_pnu_x_fp_macro_Banksel_at_macro (N,E)"},
      {"PNU_X_ME_FLEX", "MACRO@EDIT", 0x4002, "devAct_pnu_x_fp_macro_Edit_num (N,E,K)"},
      {"PNU_X_ME_FLEX", "MACRO@EDIT", 0x400B, "devAct_pnu_x_fp_macro_Edit_num (N,E,K)"},
      {"PNU_X_ME_FLEX", "MACRO@EDIT", 0x4000, ""},
      {"PNU_X_ME_FLEX", "MACRO@EDIT", 0x400C, ""},
      {"PNU_X_ME_FLEX", "MACRO@EDIT", 0x3009, ""},
      {"PNU_X_ME_FLEX", "MACRO@RECALL", 0x4000, "devAct_pnu_x_fp_macro_take (E)"},
      {"PNU_X_ME_FLEX", "MACRO@EXPANSE", 0x4008, "devAct_fp_macro_Event_all (E)"},
      {"PNU_X_ME_FLEX", "MACRO@EXPANSE", 0x400A, "devAct_fp_macro_AutoInsert_EXP (E)"},
      {"PNU_X_ME_FLEX", "MACRO@EXPANSE", 0x4007, ""},
      {"PNU_X_ME_FLEX", "TRANSRATE", 0x400C, "devAct_fpTC (N,E)"},
      // key transition: tags
      {"PNU_X_ME_K_TRANS", "", T(5, 0x00), "devAct_pnu_x_me_k_trans (N,E)"},
      {"PNU_X_ME_K_TRANS", "", T(5, 0x1F), "devAct_pnu_x_me_k_trans (N,E)"},
      {"PNU_X_ME_K_TRANS", "", T(5, 0x20), ""},
      // transition
      {"PNU_X_ME_TRANS", "", 0x00, "devAct_pnu_x_trans_module1 (N,E,K)"},
      {"PNU_X_ME_TRANS", "", 0x0A, "devAct_pnu_x_trans_module1 (N,E,K)"},
      {"PNU_X_ME_TRANS", "", 0x0B, ""},
      {"PNU_X_ME_TRANS", "", 0x1B, ""},
      {"PNU_X_ME_TRANS", "", 0x1C, "devAct_pnu_x_trans_module1 (N,E,K)"},
      {"PNU_X_ME_TRANS", "", 0x25, "devAct_pnu_x_trans_module1 (N,E,K)"},
      {"PNU_X_ME_TRANS", "", 0x26, ""},
      {"PNU_X_ME_TRANS", "", 0x27, "devAct_pnu_x_trans_module1 (N,E,K)"},
      {"PNU_X_ME_TRANS", "", 0x28, ""},
      {"PNU_X_ME_TRANS", "", 0x29, ""},
      {"PNU_X_ME_TRANS", "", 0x2C, "devAct_pnu_x_trans_module1 (N,E,K)"},
      {"PNU_X_ME_TRANS", "", 0x2D, "devAct_PNU_X_ctr_split_fader_sw (N,E)"},
      {"PNU_X_ME_TRANS", "", 0x2E, ""},
      {"PNU_X_ME_TRANS", "", 0xFF, ""},
      {"PNU_X_ME_TRANS", "", 0x100, "devAct_pnu_x_trans_module3 (N,E,K)"},
      {"PNU_X_ME_TRANS", "", 0x10F, "devAct_pnu_x_trans_module3 (N,E,K)"},
      {"PNU_X_ME_TRANS", "", 0x110, ""},
      {"PNU_X_ME_TRANS", "TRANS", 0x26, "devAct_pnu_x_tr_pri_set (N,E,K)"},
      {"PNU_X_ME_TRANS", "TRANS@PRI_SET_OFF", 0x15, "devAct_pnu_x_tr_all (N,E,K)"},
      {"PNU_X_ME_TRANS", "TRANS@PRI_SET_ON@KEY_PRI_OFF", 0x0B, ""},
      {"PNU_X_ME_TRANS", "TRANS@PRI_SET_ON@KEY_PRI_OFF", 0x0C, "devAct_pnu_x_pri_on_keypri_off (N,E,K)"},
      {"PNU_X_ME_TRANS", "TRANS@PRI_SET_ON@KEY_PRI_OFF", 0x14, "devAct_pnu_x_pri_on_keypri_off (N,E,K)"},
      {"PNU_X_ME_TRANS", "TRANS@PRI_SET_ON@KEY_PRI_OFF", 0x15, ""},
      {"PNU_X_ME_TRANS", "TRANS@PRI_SET_ON@KEY_PRI_OFF", 0x19, "devAct_pnu_x_pri_on_keypri_off (N,E,K)"},
      {"PNU_X_ME_TRANS", "TRANS@PRI_SET_ON@KEY_PRI_OFF", 0x1A, ""},
      {"PNU_X_ME_TRANS", "TRANS@PRI_SET_ON@KEY_PRI_ON", 0x0B, "devAct_pnu_x_pri_on_keypri_on (N,E,K)"},
      {"PNU_X_ME_TRANS", "TRANS@PRI_SET_ON@KEY_PRI_ON", 0x15, ""},
      {"PNU_X_ME_TRANS", "SHIFT@SHIFT_OFF", 0x1A, "devAct_pnu_x_tr_shift_on (N,E,K)"},
      {"PNU_X_ME_TRANS", "SHIFT@SHIFT_ON", 0x1A, "devAct_pnu_x_tr_shift_off (N,E,K)"},
      {"PNU_X_ME_TRANS", "TRANS@PRI_SET_OFF@ADD_OFF", 0x0B, "devAct_pnu_x_pri_off_add (N,E,K,0)"},
      {"PNU_X_ME_TRANS", "TRANS@PRI_SET_OFF@ADD_OFF", 0x15, ""},
      {"PNU_X_ME_TRANS", "TRANS@PRI_SET_OFF@ADD_OFF", 0x1A, ""},
      {"PNU_X_ME_TRANS", "TRANS@PRI_SET_OFF@ADD_OFF", 0x1B, "devAct_pnu_x_pri_off_add (N,E,K,0)"},
      {"PNU_X_ME_TRANS", "TRANS@PRI_SET_OFF@ADD_ON", 0x16, "devAct_pnu_x_pri_off_add (N,E,K,1)"},
      // crosspoint rows: tags
      {"PNU_X_ME_XPT", "", T(6, 0x0), "devAct_pnu_x_me_xpt_flxpad (N,E)"},
      {"PNU_X_ME_XPT", "", T(6, 0xE), "devAct_pnu_x_me_xpt_flxpad (N,E)"},
      {"PNU_X_ME_XPT", "", T(6, 0xF), ""},
      {"PNU_X_ME_XPT", "", T(5, 0x00), ""},
      {"PNU_X_ME_XPT", "ME@ABUS", T(5, 0x00), "devAct_pnu_x_me_xpt_abus (N,E)"},
      {"PNU_X_ME_XPT", "ME@ABUS", T(5, 0x23), "devAct_pnu_x_me_xpt_abus (N,E)"},
      {"PNU_X_ME_XPT", "ME@ABUS", T(5, 0x24), ""},
      {"PNU_X_ME_XPT", "ME@ABUS", T(5, 0x76), ""},
      {"PNU_X_ME_XPT", "ME@ABUS", T(5, 0x77), "devAct_pnu_x_me_xpt_abus (N,E)"},
      {"PNU_X_ME_XPT", "ME@BBUS", T(5, 0x123), "devAct_pnu_x_me_xpt_bbus (N,E)"},
      {"PNU_X_ME_XPT", "ME@BBUS", T(5, 0x177), "devAct_pnu_x_me_xpt_bbus (N,E)"},
      {"PNU_X_ME_XPT", "ME@BBUS", T(5, 0x124), ""},
      {"PNU_X_ME_XPT", "ME@KEY1", T(5, 0x277), "devAct_pnu_x_me_xpt_key1 (N,E)"},
      {"PNU_X_ME_XPT", "ME@KEY1", T(5, 0x278), "DevAct_Pnu_X_Me_Xpt_XptHold (N,E)"},
      {"PNU_X_ME_XPT", "ME@KEY1", T(5, 0x279), "DevAct_MeXpt_ShiftAll (N,E)"},
      {"PNU_X_ME_XPT", "ME@KEY1", T(5, 0x27A), "DevAct_MeXpt_DelegShift (N,E)"},
      {"PNU_X_ME_XPT", "ME@KEY1", T(5, 0x27B), ""},
      {"PNU_X_ME_XPT", "ME@KEY2", T(5, 0x300), "devAct_pnu_x_me_xpt_key2 (N,E)"},
      {"PNU_X_ME_XPT", "ME@KEY2", T(5, 0x378), ""},
      {"PNU_X_ME_XPT", "ME@ABUS@SHIFT_ON", T(5, 0x00), ""},
      {"PNU_X_ME_XPT", "ME@KEY1@SHIFT_OFF", T(5, 0x278), ""},
      // trackball: mixed argument lists
      {"PNU_X_TB", "", 0x00, "devAct_Pnu_X_Tb_Resizer_ME_Sel (N,E,K)"},
      {"PNU_X_TB", "", 0x05, "devAct_Pnu_X_Tb_Resizer_ME_Sel (N,E,K)"},
      {"PNU_X_TB", "", 0x06, "devAct_Pnu_X_Tb_DME (N,E)"},
      {"PNU_X_TB", "", 0x07, ""},
      {"PNU_X_TB", "", 0x0C, "devAct_Pnu_X_Tb_RUN (N,E)"},
      {"PNU_X_TB", "", 0x43, "devAct_Joystick_Shift (N,E)"},
      {"PNU_X_TB", "RESIZER", 0x11, "devAct_Pnu_X_Tb_Resizer_Key_Sel (E,K)"},
      {"PNU_X_TB", "RESIZER", 0x36, ""},
      {"PNU_X_TB", "RESIZER", 0x3C, "devAct_Pnu_X_Tb_Resizer_SW (E)"},
      {"PNU_X_TB", "DME", 0x32, "devAct_Pnu_X_Tb_DME_SRC_TRGT (N,K)"},
      {"PNU_X_TB", "DME", 0x3A, "devAct_Pnu_X_Tb_DME_DELE (N,E,K)"},
      {"PNU_X_TB", "DEV", 0x52, "devAct_Pnu_X_Tb_DEV_select (E,K)"},
      {"PNU_X_TB", "DEV", 0x56, "devAct_Pnu_X_Tb_DEV_StbOff (N,E)"},
      {"PNU_X_TB", "DEV", 0x5F, "devAct_Pnu_X_Tb_DEV_Exe (E,K)"},
      {"PNU_X_TB", "DEV", 0x60, ""},
      {"PNU_X_TB", "RUN", 0x0C, "devAct_Pnu_X_Tb_RUN (N,E)"},
      {"PNU_X_TB", "DME@SHIFT_OFF", 0x34, "devAct_Pnu_X_Tb_DME_ASP (N,E,0)"},
      {"PNU_X_TB", "DME@SHIFT_OFF", 0x39, "devAct_Pnu_X_Tb_DME_CLR_WORK (E,0)"},
      {"PNU_X_TB", "DME@SHIFT_ON", 0x42, "devAct_Pnu_X_Tb_DME_CTR (E,1)"},
      {"PNU_X_TB", "MENU@SHIFT_ON", 0x38, "devAct_Pnu_X_Tb_MENU_SHIFT_OFF ()"},
      {"PNU_X_TB", "MENU@SHIFT_OFF", 0x38, "devAct_Pnu_X_Tb_MENU_SHIFT_ON ()"},
      {"PNU_X_TB", "MENU@SHIFT_OFF", 0x42, ""},
      // utility
      {"PNU_X_UTIL", "", 0x00, "devAct_pnu_x_Util_bank (N,E,K)"},
      {"PNU_X_UTIL", "", 0x1E, "devAct_pnu_x_Util_bank (N,E,K)"},
      {"PNU_X_UTIL", "", 0x1F, ""},
      {"PNU_X_UTIL", "", 0x20, "devAct_pnu_x_Util_memRcl (N,E)"},
      {"PNU_X_UTIL", "", 0x37, "devAct_pnu_x_Util_memRcl (N,E)"},
      {"PNU_X_UTIL", "", 0x38, ""},
      // ten-key: one region range set reused by many rows
      {"TENKEY", "", T(5, 0x3), "devAct_nu_store_super (E)"},
      {"TENKEY", "", T(5, 0x4), ""},
      {"TENKEY", "NORMAL@SNAPSHOT@NORMAL", T(0, 0x102), "devAct_nu_ss_number (E)"},
      {"TENKEY", "NORMAL@SNAPSHOT@NORMAL", T(0, 0x10B), "devAct_nu_ss_number (E)"},
      {"TENKEY", "NORMAL@SNAPSHOT@NORMAL", T(0, 0x10C), ""},
      {"TENKEY", "NORMAL@SNAPSHOT@NORMAL", T(0, 0x101), ""},
      {"TENKEY", "NORMAL@SNAPSHOT@NORMAL", T(5, 0x11), "devAct_nu_ss_attr (E)"},
      {"TENKEY", "NORMAL@SNAPSHOT@NORMAL", T(5, 0x12), ""},
      {"TENKEY", "NORMAL@SNAPSHOT@NORMAL", T(5, 0x11D), "devAct_nu_ss_region (E)"},
      {"TENKEY", "NORMAL@SNAPSHOT@NORMAL", T(5, 0x11E), ""},
      {"TENKEY", "NORMAL@SNAPSHOT@NORMAL", T(5, 0x128), ""},
      {"TENKEY", "NORMAL@SNAPSHOT@NORMAL", T(5, 0x138), "devAct_nu_ss_region (E)"},
      {"TENKEY", "NORMAL@SNAPSHOT@NORMAL", T(5, 0x139), ""},
      {"TENKEY", "NORMAL@SNAPSHOT@NORMAL@RECALL", T(0, 0x100), "devAct_nu_ss_recall_enter (E)"},
      {"TENKEY", "NORMAL@SNAPSHOT@NORMAL@RECALL", T(0, 0x101), ""},
      {"TENKEY", "NORMAL@MACRO@NORMAL@RECALL", T(5, 0x3), "devAct_nu_macro_store (N,E)"},
      {"TENKEY", "NORMAL@SHOTBOX@NORMAL@STORE", T(5, 0x104), "devAct_nu_sb_store_recall (N,E)"},
      {"TENKEY", "LINK", T(0, 0x100), "devAct_nu_link (E)"},
      {"TENKEY", "LINK", T(0, 0x10B), "devAct_nu_link (E)"},
      {"TENKEY", "LINK", T(5, 0x2), "devAct_nu_link (E)"},
      {"TENKEY", "LINK", T(5, 0x12), "devAct_nu_link (E)"},
      {"TENKEY", "LINK", T(5, 0x13), ""},
      {"TENKEY", "LINK", T(5, 0x3), "devAct_nu_link_store (N,E)"},
      {"TENKEY", "LINK", T(5, 0x102), "devAct_nu_link_off (E)"},
      {"TENKEY", "LINK", T(5, 0x105), "devAct_nu_link_off (E)"},
      {"TENKEY", "LINK", T(5, 0x106), ""},
      // top menu and multi-function ten-key
      {"TOP_MENU", "NORM", T(5, 0x1), "devAct_TopMenu_Select (N,E)"},
      {"TOP_MENU", "NORM", T(5, 0x2), ""},
      {"TOP_MENU", "NORM", T(5, 0x11B), "devAct_TopMenu_Select (N,E)"},
      {"TOP_MENU", "NORM", T(5, 0x11C), ""},
      {"TOP_MENU", "NORM", T(5, 0x127), "devAct_TopMenu_Select (N,E)"},
      {"TOP_MENU", "NORM", T(5, 0x128), ""},
      {"TOP_MENU", "COPY", T(5, 0x0), ""},
      {"MF_TENKEY", "", T(5, 0x202), "DevAct_MfTenkey_ToggleStore (N,E)"},
      {"MF_TENKEY", "TOP_MENU", T(5, 0xB), "DevAct_MfTenkey_TopMenu_ChangeMenuPage (N,E)"},
      {"MF_TENKEY", "TOP_MENU", T(5, 0xC), ""},
      {"MF_TENKEY", "SNAPSHOT@DIRECT@RECALL", T(5, 0x9), "DevAct_MfTenkey_Ss_DirectRecall (N,E)"},
      {"MF_TENKEY", "SNAPSHOT@DIRECT@RECALL", T(5, 0xA), ""},
      {"MF_TENKEY", "CAM", T(5, 0x0), ""},
  };
  // The input is printed in hex on failure. For a tag the type is then the digit in front of the
  // last four, so 50187 is type 5, number 0x187.
  for (const Case& c : cases)
    EXPECT_EQ(c.expect, RowOf(c.tree, c.path, c.input)) << c.tree << " " << c.path << " " << std::hex << c.input;
}

// Several nodes share a handler and differ only in the constant: DevTly_MfTenkey_Store gets 0 from
// DIRECT and 1 from STORE. That 0 is visible here but not in the recorded tally passes.
TEST_F(TreeTest, TallyCallsAndTheirArguments) {
  struct Case {
    const char* tree;
    const char* path;
    const char* expect;
  };
  const Case cases[] = {
      {"PNU_X_KEYER", "", "devTly_PNU_X_keyer_dele (N)"},
      {"PNU_X_KEYER", "KEY", ""},
      {"PNU_X_KEYER", "KEY@TRA_S_M", "devTly_PNU_X_keyer_tra_mode (N,B)"},
      {"PNU_X_ME_FLEX", "SS@RECALL", "devTly_pnu_x_fp_snapshot_recall (N)"},
      {"PNU_X_ME_XPT", "ME@KEY2@SHIFT_ON", ""},
      {"PNU_X_TB", "", "devTly_Pnu_X_Tb (B)"},
      {"PNU_X_TB", "MENU@SHIFT_OFF", "devTly_Pnu_X_Tb_MENU_SHIFToff ()"},
      {"TENKEY", "NORMAL@SNAPSHOT@NORMAL@RECALL", "devTly_nu_ss_recall ()"},
      {"MF_TENKEY", "SNAPSHOT",
       "DevTly_MfTenkey_Ss (N,B), DevTly_MfTenkey_Direct (N,B), DevTly_MfTenkey_Ss_Number (N,B), "
       "DevTly_MfTenkey_Ss_Bank (N,B)"},
      {"MF_TENKEY", "SNAPSHOT@DIRECT", "DevTly_MfTenkey_Store (N,B,0)"},
      {"MF_TENKEY", "SNAPSHOT@STORE", "DevTly_MfTenkey_Store (N,B,1)"},
      {"MF_TENKEY", "SNAPSHOT@DIRECT@RECALL", "DevTly_MfTenkey_Delete (N,B,0)"},
      {"MF_TENKEY", "SNAPSHOT@DIRECT@DELETE", "DevTly_MfTenkey_Delete (N,B,1)"},
      {"MF_TENKEY", "CAM", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expect, TalliesOf(c.tree, c.path)) << c.tree << " " << c.path;
}

// ---- presses and tally passes along the active path ------------------------------------------
TEST_F(TreeTest, KeyerAndKeyFaderRouteByTagAlongThePath) {
  EXPECT_EQ(V{"devAct_PNU_X_keyer_select(N0,E)"}, Press(117, 5, 0x187));
  // The root has no row for 0x120, but it keeps all its pages active, so the walk also goes down
  // through DME_KEY to its default leaf DME_DEF, node 6.
  EXPECT_EQ(V{"devAct_PNU_X_keyer_dme(N6,E)"}, Press(117, 5, 0x120));
  EXPECT_EQ(V{}, Press(117, 5, 0x188));
  Select(117, "@PNU_X_KEYER@DME_KEY@DME_TRACE");
  EXPECT_EQ(V{"devAct_PNU_X_keyer_dme_trace(N7,E)"}, Press(117, 5, 0x120));
  // The root's tally and the tally of the active KEY page.
  EXPECT_EQ((V{"devTly_PNU_X_keyer_dele(N0)", "devTly_PNU_X_keyer_type(N2,B)"}), TallyPass(117));

  // The constant from SHIFT_OFF is 0 and so does not appear in the record. The node number N2
  // shows which leaf took the press.
  EXPECT_EQ(V{"devAct_PNU_X_KEY_FADER_type(N2,E)"}, Press(169, 5, 0x145));
  EXPECT_EQ(V{}, Press(169, 5, 0x142));
  EXPECT_EQ(V{}, Press(169, 5, 0x11));
  // Both selections hold at the same time, because the root has SHIFT and SS active together:
  // choosing a leaf under SS leaves the one under SHIFT alone. The next three presses depend on
  // both.
  Select(169, "@PNU_X_KEY_FADER@SHIFT@SHIFT_ON");
  Select(169, "@PNU_X_KEY_FADER@SS@SS_ON");
  EXPECT_EQ(V{"devAct_PNU_X_KEY_FADER_type(N3,E;1)"}, Press(169, 5, 0x145));
  EXPECT_EQ(V{"devAct_PNU_X_KEY_FADER_ss_store(N6,E)"}, Press(169, 5, 0x11));
  EXPECT_EQ(V{"devAct_PNU_X_KEY_FADER_ss(N6,E;1)"}, Press(169, 5, 0x10));
}

TEST_F(TreeTest, VaroVerOffersACodeRootToLeaf) {
  // Pad 1 (ME1, main half), record 0 (button 5/0x100): function 0, KEY.
  PutU16(39056 + 448 * 1 + 8, 0);
  // The stored function 0 is converted to the code that the routing test lists as 0x3000, which
  // the root takes. The default leaf KEY@RECALL has no row for it, so there is one call.
  EXPECT_EQ(V{"devAct_pnu_x_fp_key_Down(N0,E)"}, Press(104, 5, 0x100));
  Select(104, "@PNU_X_ME_FLEX@KEY@STORE");
  // A walk does not stop at the first node that takes the input: the root and the STORE leaf both
  // have a row for this code and run in that order. The inner brackets are needed because the
  // macro would otherwise split its arguments at the comma inside the braces.
  EXPECT_EQ((V{"devAct_pnu_x_fp_key_Down(N0,E)", "devAct_pnu_x_fp_key_Up(N3,E)"}), Press(104, 5, 0x100));
  Select(104, "@PNU_X_ME_FLEX@KEY@RECALL");
  // Type 6, number 0x105 becomes code 0x4005, one of the codes that the RECALL leaf hands on with
  // the key.
  EXPECT_EQ(V{"devAct_pnu_x_fp_key_Keyer_Recall(N2,E,K4005)"}, Press(104, 6, 0x105));
  EXPECT_EQ(V{}, Press(104, 6, 0x10F));  // no LCD button 15: code 0xFFFF
  // A fan-out node without children ends the walk there.
  Select(104, "@PNU_X_ME_FLEX@MASTER_EFFECT@RECALL");
  EXPECT_EQ(V{"devAct_pnu_x_fp_eff_run(N21,E)"}, Press(104, 6, 0x100));
  EXPECT_EQ((V{"devTly_pnu_x_fp_effect(N20,B)", "devTly_pnu_x_fp_effect_recall(N21,B)"}), TallyPass(104));
  // The key transition block routes by tag.
  EXPECT_EQ(V{"devAct_pnu_x_me_k_trans(N0,E)"}, Press(157, 5, 0x1F));
  // 0x1F is the last number with a row and 0x20 the first one past it.
  EXPECT_EQ(V{}, Press(157, 5, 0x20));
}

TEST_F(TreeTest, TransitionRoutesTheConvertedKey) {
  // The start of the record is 23952 + 864 = 24816, and its function field lies 8 bytes further
  // on. In this table the code equals the function number: 11 gives 0x0B and 26 gives 0x1A.
  const size_t a0 = 23952 + 864 * 1;                                       // ME1, half 0, record 0 (button 5/0x00)
  PutU16(a0 + 8, 11);                                                      // function 11: code 0x0B
  EXPECT_EQ(V{"devAct_pnu_x_pri_off_add(N9,E,KB)"}, Press(103, 5, 0x00));  // constant 0
  Select(103, "@PNU_X_ME_TRANS@TRANS@PRI_SET_OFF@ADD_ON");
  EXPECT_EQ(V{"devAct_pnu_x_pri_off_add(N10,E,KB;1)"}, Press(103, 5, 0x00));
  // The simple transition block of the row takes the same key.
  Select(145, "@PNU_X_ME_TRANS@TRANS@PRI_SET_OFF@ADD_ON");
  // Block 145 has an active path of its own and needs its own Select, but it reads the same key
  // record as block 103, so nothing has to be written for it.
  EXPECT_EQ(V{"devAct_pnu_x_pri_off_add(N10,E,KB;1)"}, Press(145, 5, 0x00));
  // No node on the TRANS side of the path takes 0x1A, so the walk goes on to the second child of
  // the root. SHIFT_OFF is active there, and its handler is the one that turns the shift on.
  PutU16(a0 + 8, 26);  // function 26: SHIFT, routed in the SHIFT branch after TRANS
  EXPECT_EQ(V{"devAct_pnu_x_tr_shift_on(N7,E,K1A)"}, Press(103, 5, 0x00));
  // Without a panel line no button is offered.
  Lgblock_GetLgblockConvData(103)->line = 16;
  EXPECT_EQ(V{}, Press(103, 5, 0x00));
}

TEST_F(TreeTest, CrosspointShiftLeavesAreState) {
  Select(102, "@PNU_X_ME_XPT@ME@ABUS@SHIFT_ON");
  // The SHIFT leaves have no row for this input. The bus node above them takes it, so the record
  // shows N2 even though SHIFT_ON is active.
  EXPECT_EQ(V{"devAct_pnu_x_me_xpt_abus(N2,E)"}, Press(102, 5, 0x05));
  // ME keeps all four rows active, so the same walk also reaches KEY1, node 8, where 0x27A is
  // routed.
  EXPECT_EQ(V{"DevAct_MeXpt_DelegShift(N8,E)"}, Press(102, 5, 0x27A));
  // The bus rows in branch-list order: KEY1, KEY2, ABUS, BBUS.
  EXPECT_EQ((V{"devTly_pnu_x_me_xpt(N0,B)", "devTly_pnu_x_me_xpt_me(N1,B)", "devTly_pnu_x_me_xpt_key1(N8,B)",
               "devTly_pnu_x_me_xpt_key2(N11,B)", "devTly_pnu_x_me_xpt_abus(N2,B)", "devTly_pnu_x_me_xpt_bbus(N5,B)"}),
            TallyPass(143));
}

TEST_F(TreeTest, TrackballCodesFollowDevAndRunIsReachedTwice) {
  const size_t tb = 38352;
  // Records are 16 bytes long with the function at byte 8, so record 22 has it at 38352 + 352 + 8
  // = 38712.
  PutU16(tb + 16 * 22 + 8, 0);  // record 22 (button 5/0x100 with DEV off): function 0
  EXPECT_EQ(V{"devAct_Pnu_X_Tb_Resizer_ME_Sel(N0,E,K0)"}, Press(121, 5, 0x100));
  Select(121, "@PNU_X_TB@DEV");
  // With DEV on the path the same button is kind 80, function 80: code 0x50.
  EXPECT_EQ(V{"devAct_Pnu_X_Tb_DEV_select(E,K50)"}, Press(121, 5, 0x100));
  // Code and function number differ in this table: function 8 becomes 0x0C. That code has a row at
  // the root and another at the RUN node, so the press below is recorded twice.
  PutU16(tb + 8, 8);  // record 0 (button 5/0x00): function 8, code 0x0C
  Select(121, "@PNU_X_TB@RUN");
  EXPECT_EQ((V{"devAct_Pnu_X_Tb_RUN(N0,E)", "devAct_Pnu_X_Tb_RUN(N5,E)"}), Press(121, 5, 0x00));
  // Code 0x00 has a row at the root, so a conversion that fell back to 0 would wrongly run
  // devAct_Pnu_X_Tb_Resizer_ME_Sel.
  EXPECT_EQ(V{}, Press(121, 5, 0x300));  // no row: code 0xFFFF, not 0
  // MENU lists SHIFT_ON before SHIFT_OFF; the default is SHIFT_OFF, node 11.
  Select(121, "@PNU_X_TB@MENU");
  EXPECT_EQ((V{"devTly_Pnu_X_Tb(B)", "devTly_Pnu_X_Tb_MENU(N4,B)", "devTly_Pnu_X_Tb_MENU_SHIFToff()"}), TallyPass(121));

  // Utility 2: record 0 (button 5/0x101) holds the code itself.
  PutU16(54672 + 272 + 0, 0x1F);
  EXPECT_EQ(V{}, Press(123, 5, 0x101));
  PutU16(54672 + 272 + 0, 0x20);
  EXPECT_EQ(V{"devAct_pnu_x_Util_memRcl(N0,E)"}, Press(123, 5, 0x101));
  PutU16(54672 + 272 + 0, 0x1E);
  EXPECT_EQ(V{"devAct_pnu_x_Util_bank(N0,E,K1E)"}, Press(123, 5, 0x101));
  EXPECT_EQ(V{}, Press(123, 5, 0x300));  // no row: code 0xFFFF, which no bank key has
}

TEST_F(TreeTest, TenKeyTopMenuAndMultiFunctionTenKey) {
  EXPECT_EQ(V{"devAct_nu_ss_number(E)"}, Press(27, 0, 0x102));
  EXPECT_EQ(V{"devAct_nu_ss_recall_enter(E)"}, Press(27, 0, 0x100));
  // Number 0x101 has no row on the default path, but the LINK page takes it, as the press after
  // the Select shows.
  EXPECT_EQ(V{}, Press(27, 0, 0x101));
  // The root's STORE comes before the mode's handler.
  EXPECT_EQ((V{"devAct_nu_store_super(E)", "devAct_nu_ss_store(N3,E)"}), Press(27, 5, 0x3));
  EXPECT_EQ((V{"devTly_nu_ss(B)", "devTly_nu_ss_recall()"}), TallyPass(27));
  Select(27, "@TENKEY@LINK");
  EXPECT_EQ(V{"devAct_nu_link(E)"}, Press(27, 0, 0x101));
  EXPECT_EQ(V{"devAct_nu_link_off(E)"}, Press(27, 5, 0x104));

  EXPECT_EQ(V{"devAct_TopMenu_Select(N1,E)"}, Press(34, 5, 0x0));
  // Uses the other path setter, which Select does not cover, so the control pass has to be called
  // by hand. The press is then lost because COPY has no row for it.
  ASSERT_EQ(1, node_setByAbsPath(34, "@TOP_MENU@COPY"));
  node_controlPassAll();
  EXPECT_EQ(V{}, Press(34, 5, 0x0));

  Select(172, "@MF_TENKEY@SNAPSHOT@DIRECT@RECALL");
  // These four calls come from SNAPSHOT, node 2, and open each tally pass below whichever leaf is
  // active.
  const V four = {"DevTly_MfTenkey_Ss(N2,B)", "DevTly_MfTenkey_Direct(N2,B)", "DevTly_MfTenkey_Ss_Number(N2,B)",
                  "DevTly_MfTenkey_Ss_Bank(N2,B)"};
  // Copies the common calls and appends those of the deeper nodes, so the order of the arguments
  // must be the walk order from parent to leaf.
  auto with = [&](std::initializer_list<const char*> more) {
    V v = four;
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  // DIRECT and RECALL both pass the constant 0, which is not written. With DELETE or STORE active
  // the same handlers get 1 and the record ends in ";1".
  EXPECT_EQ(with({"DevTly_MfTenkey_Store(N3,B)", "DevTly_MfTenkey_Delete(N4,B)"}), TallyPass(172));
  Select(172, "@MF_TENKEY@SNAPSHOT@DIRECT@DELETE");
  EXPECT_EQ(with({"DevTly_MfTenkey_Store(N3,B)", "DevTly_MfTenkey_Delete(N5,B;1)"}), TallyPass(172));
  Select(172, "@MF_TENKEY@SNAPSHOT@STORE");
  // STORE is a leaf beside DIRECT, so the walk does not pass the nodes that call
  // DevTly_MfTenkey_Delete and the list is one entry shorter.
  EXPECT_EQ(with({"DevTly_MfTenkey_Store(N6,B;1)"}), TallyPass(172));
}

TEST_F(TreeTest, AnUnboundRowDoesNothingAndSaysSoOnce) {
  // Binding null removes the recorder and still reports success with 1. The row stays in the route
  // table, so the input is matched but nothing is called.
  ASSERT_EQ(1, node_bindAction(NH_devAct_PNU_X_keyer_select, nullptr));
  ASSERT_EQ(1, node_bindTally(NH_devTly_PNU_X_keyer_dele, nullptr));
  EXPECT_EQ(V{}, Press(117, 5, 0x187));
  EXPECT_EQ(V{}, Press(118, 5, 0x100));
  // Only the one handler was removed, so another row of the same node still runs.
  EXPECT_EQ(V{"devAct_PNU_X_keyer_etc(N0,E)"}, Press(117, 5, 0x180));
  EXPECT_EQ(V{"devTly_PNU_X_keyer_type(N2,B)"}, TallyPass(117));
  EXPECT_EQ(V{"devTly_PNU_X_keyer_type(N2,B)"}, TallyPass(117));
  // Two presses on different blocks and two tally passes reached an unbound handler, yet each
  // message is expected once. The notice is thus given per handler, not per press, pass or block.
  EXPECT_EQ(1, LogCount("devAct_PNU_X_keyer_select not bound"));
  EXPECT_EQ(1, LogCount("devTly_PNU_X_keyer_dele not bound"));
}
