// The active-path trace, the per-field control pass and the function
// registry.
#include "lgblock/lgblock.h"
#include "node/node.h"
#include "node/node_fail.h"
#include "node/node_keyconv.h"
#include "node/node_route.h"

namespace {
// Slot 1 starts with the common handler and the slots without an initialiser start null, which
// call_action takes as nothing to call. Binding and the test reset work only from
// NODE_FN_FIRST_FREE up, so lower ids keep these values.
NodeActionFn g_action[NODE_FN_ID_MAX] = {nullptr, lgblock_common_node_action};
NodeTallyFn g_tally[NODE_FN_ID_MAX] = {nullptr, lgblock_common_node_tally};

bool id_bindable(uint16_t id) { return id >= NODE_FN_FIRST_FREE && id < NODE_FN_ID_MAX; }

// Passed by reference through the whole recursion, so sibling branches draw on the same budget.
struct Walk {
  int block;
  uint8_t mode;
  const LG_BLOCK_INFO* row;
  NODE_STATUS* status;
  LG_EV_MESSAGE* event;
  int budget;  // nodes left to visit: every node at most once per trace
};

// A routed node offers the event to its rows; a node of a fixture tree
// calls its one function.  On the assignable modules the key is built
// afresh for every node, so no handler sees what an earlier one wrote.
void call_action(const Walk& w, NODE_BODY* node) {
  NodeActionFn fn = node->route ? nullptr : node_getAction(node->action);
  if (node->route ? node->route->rowCount == 0 : !fn) return;
  LgEvConvKey_t key;
  LgEvConvKey_t* with = nullptr;
  if (node_blockTakesKey(w.block)) {
    // Without a key the node's action is skipped, but walk_from still goes on to its active child.
    if (!node_buildConvKey(w.block, w.event, &key)) return;
    with = &key;
  }
  if (node->route)
    node_routeAction(node, w.event, with);
  else
    fn(node, w.event, with, 0);
}

void call_tally(const Walk& w, NODE_BODY* node) {
  if (node->route)
    node_routeTally(node, w.row->blockStatus);
  else if (NodeTallyFn fn = node_getTally(node->tally))
    fn(node, w.row->blockStatus, 0);
}

void visit(const Walk& w, int idx) {
  NODE_BODY* node = &w.row->nodeList[idx];
  switch (w.mode) {
    case NODE_TRACE_CONTROL:
      // Control runs before the node is marked and before walk_from reads active, so it can still
      // choose the child for this pass.
      if (node->control) node->control(node, &w.status[idx]);
      nodeSts_set(&w.status[idx].onPath, 1);
      break;
    case NODE_TRACE_ACTION: call_action(w, node); break;
    case NODE_TRACE_TALLY: call_tally(w, node); break;
    default: break;
  }
}

void walk_from(Walk& w, int idx) {
  const int count = w.row->count;
  for (;;) {
    if (w.budget <= 0) {
      node_fail(NODE_FAIL_TRACE_LOOP);
      return;
    }
    --w.budget;
    NODE_BODY* node = &w.row->nodeList[idx];
    if (node->block < 0 || node->block >= LG_BLOCK_MAX) return;
    visit(w, idx);
    // Read after visit, so a child that a control function or handler has just selected is
    // followed in the same trace.
    uint16_t active = nodeSts_get(&w.status[idx].active);
    if (active == NODE_CHILD_ALL) {
      // Entries 0 and 1 are the node itself and its parent, so children start at 2; the bound
      // count + 2 stops a list that has no end mark.
      for (int i = 2; node->branch && i < count + 2; ++i) {
        uint16_t c = node->branch[i];
        if (c == NODE_BRANCH_END) break;
        if (c >= count) {
          node_fail(NODE_FAIL_TRACE_BRANCH);
          break;
        }
        walk_from(w, c);
      }
      return;
    }
    // A value of count or more ends the path quietly; a value in range that is not this node's
    // child is reported as a failure.
    if (active >= count) return;
    if (!node_isChild(node, active, count)) {
      node_fail(NODE_FAIL_TRACE_CHILD);
      return;
    }
    idx = active;
  }
}
}  // namespace

int node_bindAction(uint16_t id, NodeActionFn fn) {
  if (!id_bindable(id)) return 0;
  g_action[id] = fn;
  return 1;
}

int node_bindTally(uint16_t id, NodeTallyFn fn) {
  if (!id_bindable(id)) return 0;
  g_tally[id] = fn;
  return 1;
}

NodeActionFn node_getAction(uint16_t id) { return id < NODE_FN_ID_MAX ? g_action[id] : nullptr; }
NodeTallyFn node_getTally(uint16_t id) { return id < NODE_FN_ID_MAX ? g_tally[id] : nullptr; }

bool node_blockTakesKey(int block) {
  int me = -1;
  bool ext = false;
  LgMeKind kind = Lgblock_MeKindOf(block, &me, &ext);
  return kind == LGME_TRANS || kind == LGME_S_TRANS || kind == LGME_FLEX || block == LGBLK_TB ||
         block == LGBLK_UTIL1 || block == LGBLK_UTIL2;
}

void node_traceActivePath(int block, uint8_t mode, LG_EV_MESSAGE* event) {
  if (block < 0 || block >= LG_BLOCK_MAX) {
    node_fail(NODE_FAIL_TRACE_BLOCK);
    return;
  }
  if (mode > NODE_TRACE_TALLY) return;
  const LG_BLOCK_INFO& row = LgBlock_Info[block];
  // Tally traces follow nodeStatusBak, the other modes nodeStatus.
  NODE_STATUS* status = mode == NODE_TRACE_TALLY ? row.nodeStatusBak : row.nodeStatus;
  if (!status) {
    node_fail(NODE_FAIL_TRACE_STATUS);
    return;
  }
  if (!row.nodeList || row.count == 0) {
    node_fail(NODE_FAIL_TRACE_LIST);
    return;
  }
  if (mode == NODE_TRACE_ACTION && !event) return;
  // With 34 nodes the walk may make 34 visits; a 35th means some node came up twice.
  Walk w{block, mode, &row, status, event, row.count};
  walk_from(w, 0);
}

void node_controlPass(int block) {
  if (block < 0 || block >= LG_BLOCK_MAX) return;
  const LG_BLOCK_INFO& row = LgBlock_Info[block];
  if (!row.nodeList || !row.nodeStatus) return;
  // Clears the marks of the last path first, because the trace only sets onPath on nodes it
  // reaches.
  for (int i = 0; i < row.count; ++i) nodeSts_set(&row.nodeStatus[i].onPath, 0);
  node_traceActivePath(block, NODE_TRACE_CONTROL, nullptr);
}

void node_controlPassAll() {
  for (uint8_t block : lgblock_num_pnux) node_controlPass(block);
}

void node_ResetForTest() {
  for (uint16_t id = NODE_FN_FIRST_FREE; id < NODE_FN_ID_MAX; ++id) {
    g_action[id] = nullptr;
    g_tally[id] = nullptr;
  }
  node_routeResetForTest();
}
