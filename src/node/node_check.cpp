// The start-up check of the default node status and the initial-status
// versions of the trees.
#include "common/flog.h"
#include "lgblock/lgblock.h"
#include "node/node.h"

namespace {
// Holds the first bad default that node_checkNodeStatusDefault finds, so that node_printNodeStatus
// can log it afterwards. The status pointer is the start of the block's default array; the node
// index picks the entry in it.
struct Offender {
  const LG_BLOCK_INFO* row = nullptr;
  const NODE_STATUS* status = nullptr;
  int block = -1;
  int node = -1;
};
Offender g_offender;
}  // namespace

int node_checkNodeStatusDefault() {
  for (int b = 0; b < LG_BLOCK_MAX; ++b) {
    const LG_BLOCK_INFO& row = LgBlock_Info[b];
    if (!row.defStatus) continue;
    for (int i = 0; i < row.count; ++i) {
      uint16_t active = row.defStatus[i].active;
      // An active child is either a node number below the tree's count or a mark from
      // NODE_CHILD_MARKS up. In a tree of 10 nodes, 9 passes, while 10, still below the marks,
      // fails.
      if (active >= row.count && active < NODE_CHILD_MARKS) {
        g_offender = Offender{&row, row.defStatus, b, i};
        return 0;
      }
    }
  }
  return 1;
}

// Until a check has failed this prints null pointers and -1 for both numbers.
void node_printNodeStatus() {
  flog2("node", "LgBlockInfo:%p, NodeStatus:%p, LgBlock:%d, NodeNo:%d\n", static_cast<const void*>(g_offender.row),
        static_cast<const void*>(g_offender.status), g_offender.block, g_offender.node);
}

// These getters share one constant, so changing it moves the version of all the trees named here
// together.
int Nodetool_GetInitStsVerPNU_X_KEYER() { return NODE_INIT_STS_VERSION; }
int Nodetool_GetInitStsVerPNU_X_KEY_FADER() { return NODE_INIT_STS_VERSION; }
int Nodetool_GetInitStsVerPNU_X_ME_FLEX() { return NODE_INIT_STS_VERSION; }
int Nodetool_GetInitStsVerPNU_X_ME_K_TRANS() { return NODE_INIT_STS_VERSION; }
int Nodetool_GetInitStsVerPNU_X_ME_TRANS() { return NODE_INIT_STS_VERSION; }
int Nodetool_GetInitStsVerPNU_X_ME_XPT() { return NODE_INIT_STS_VERSION; }
int Nodetool_GetInitStsVerPNU_X_TB() { return NODE_INIT_STS_VERSION; }
int Nodetool_GetInitStsVerPNU_X_UTIL() { return NODE_INIT_STS_VERSION; }
int Nodetool_GetInitStsVerTENKEY() { return NODE_INIT_STS_VERSION; }
int Nodetool_GetInitStsVerTOP_MENU() { return NODE_INIT_STS_VERSION; }
int Nodetool_GetInitStsVerMF_TENKEY() { return NODE_INIT_STS_VERSION; }
