// The eleven mode trees as data: default node lists and default status
// arrays (node numbers are the order of these arrays; stored node states
// index by them), and which blocks carry which tree.
#pragma once
#include <cstdint>

#include "node/node.h"

extern const NODE_BODY NodeList_PNU_X_KEYER_default[11];
extern const NODE_STATUS NodeStatus_PNU_X_KEYER_default[11];
extern const NODE_BODY NodeList_PNU_X_KEY_FADER_default[7];
extern const NODE_STATUS NodeStatus_PNU_X_KEY_FADER_default[7];
extern const NODE_BODY NodeList_PNU_X_ME_FLEX_default[34];
extern const NODE_STATUS NodeStatus_PNU_X_ME_FLEX_default[34];
extern const NODE_BODY NodeList_PNU_X_ME_K_TRANS_default[1];
extern const NODE_STATUS NodeStatus_PNU_X_ME_K_TRANS_default[1];
extern const NODE_BODY NodeList_PNU_X_ME_TRANS_default[11];
extern const NODE_STATUS NodeStatus_PNU_X_ME_TRANS_default[11];
extern const NODE_BODY NodeList_PNU_X_ME_XPT_default[14];
extern const NODE_STATUS NodeStatus_PNU_X_ME_XPT_default[14];
extern const NODE_BODY NodeList_PNU_X_TB_default[12];
extern const NODE_STATUS NodeStatus_PNU_X_TB_default[12];
extern const NODE_BODY NodeList_PNU_X_UTIL_default[1];
extern const NODE_STATUS NodeStatus_PNU_X_UTIL_default[1];
extern const NODE_BODY NodeList_NU_default[40];  // the TENKEY tree
extern const NODE_STATUS NodeStatus_NU_default[40];
extern const NODE_BODY NodeList_TOP_MENU_default[3];
extern const NODE_STATUS NodeStatus_TOP_MENU_default[3];
extern const NODE_BODY NodeList_MF_TENKEY_default[8];
extern const NODE_STATUS NodeStatus_MF_TENKEY_default[8];

struct NodeTreeDef {
  const char* name;  // the root's name
  const NODE_BODY* list;
  const NODE_STATUS* status;
  uint16_t count;
  int (*version)();  // Nodetool_GetInitStsVer<name>
};
constexpr int NODE_TREE_COUNT = 11;
extern const NodeTreeDef node_treeTable[NODE_TREE_COUNT];

// The tree a block carries, or null for a block without one.
const NodeTreeDef* node_treeOfBlock(int block);
// Registers every tree block's default tree with the block model (in
// effect from the next rebuild).
void node_installTrees();
