// The tree catalogue and the blocks that carry each tree.
#include "node/node_trees.h"

#include <iterator>

#include "lgblock/lgblock.h"

// Indexed by TreeIndex, so the rows must stay in the order of that enum. Each count repeats the
// array length declared in node_trees.h and has to change with it, as LgBlock_SetDefaultTree gets
// only pointers and this number.
const NodeTreeDef node_treeTable[NODE_TREE_COUNT] = {
    {"PNU_X_KEYER", NodeList_PNU_X_KEYER_default, NodeStatus_PNU_X_KEYER_default, 11,
     Nodetool_GetInitStsVerPNU_X_KEYER},
    {"PNU_X_KEY_FADER", NodeList_PNU_X_KEY_FADER_default, NodeStatus_PNU_X_KEY_FADER_default, 7,
     Nodetool_GetInitStsVerPNU_X_KEY_FADER},
    {"PNU_X_ME_FLEX", NodeList_PNU_X_ME_FLEX_default, NodeStatus_PNU_X_ME_FLEX_default, 34,
     Nodetool_GetInitStsVerPNU_X_ME_FLEX},
    {"PNU_X_ME_K_TRANS", NodeList_PNU_X_ME_K_TRANS_default, NodeStatus_PNU_X_ME_K_TRANS_default, 1,
     Nodetool_GetInitStsVerPNU_X_ME_K_TRANS},
    {"PNU_X_ME_TRANS", NodeList_PNU_X_ME_TRANS_default, NodeStatus_PNU_X_ME_TRANS_default, 11,
     Nodetool_GetInitStsVerPNU_X_ME_TRANS},
    {"PNU_X_ME_XPT", NodeList_PNU_X_ME_XPT_default, NodeStatus_PNU_X_ME_XPT_default, 14,
     Nodetool_GetInitStsVerPNU_X_ME_XPT},
    {"PNU_X_TB", NodeList_PNU_X_TB_default, NodeStatus_PNU_X_TB_default, 12, Nodetool_GetInitStsVerPNU_X_TB},
    {"PNU_X_UTIL", NodeList_PNU_X_UTIL_default, NodeStatus_PNU_X_UTIL_default, 1, Nodetool_GetInitStsVerPNU_X_UTIL},
    {"TENKEY", NodeList_NU_default, NodeStatus_NU_default, 40, Nodetool_GetInitStsVerTENKEY},
    {"TOP_MENU", NodeList_TOP_MENU_default, NodeStatus_TOP_MENU_default, 3, Nodetool_GetInitStsVerTOP_MENU},
    {"MF_TENKEY", NodeList_MF_TENKEY_default, NodeStatus_MF_TENKEY_default, 8, Nodetool_GetInitStsVerMF_TENKEY},
};

namespace {
enum TreeIndex : uint8_t { KEYER, KEY_FADER, ME_FLEX, ME_K_TRANS, ME_TRANS, ME_XPT, TB, UTIL, TENKEY, TOP_MENU, MF };

// Blocks first, first + step, ... last carry the tree.
struct BlockRun {
  uint8_t tree;
  uint8_t first, last, step;
};
// Three trees interleave in steps of 3: 99, 102 up to 114 carry ME_XPT, 100 up to 115 ME_TRANS and
// 101 up to 116 ME_FLEX, and 124 to 141 repeat the pattern. The runs do not overlap.
constexpr BlockRun kRuns[] = {
    {KEYER, 117, 120, 1},      {KEY_FADER, 168, 171, 1}, {ME_FLEX, 101, 116, 3},  {ME_FLEX, 126, 141, 3},
    {ME_K_TRANS, 156, 167, 1}, {ME_TRANS, 100, 115, 3},  {ME_TRANS, 125, 140, 3}, {ME_TRANS, 144, 155, 1},
    {ME_XPT, 99, 114, 3},      {ME_XPT, 124, 139, 3},    {ME_XPT, 142, 143, 1},   {TB, 121, 121, 1},
    {UTIL, 122, 123, 1},       {TENKEY, 27, 27, 1},      {TOP_MENU, 34, 34, 1},   {MF, 172, 172, 1},
};
}  // namespace

const NodeTreeDef* node_treeOfBlock(int block) {
  // Block 106 is in the ME_FLEX run from 101, but (106 - 101) % 3 is 2; in the ME_TRANS run from
  // 100 the remainder is 0, so it gets ME_TRANS. A step of 0 would divide by zero.
  for (const BlockRun& r : kRuns)
    if (block >= r.first && block <= r.last && (block - r.first) % r.step == 0) return &node_treeTable[r.tree];
  return nullptr;
}

void node_installTrees() {
  for (int b = 0; b < LG_BLOCK_MAX; ++b)
    if (const NodeTreeDef* t = node_treeOfBlock(b)) LgBlock_SetDefaultTree(b, t->list, t->status, t->count);
}
