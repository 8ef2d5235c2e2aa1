// Path resolution, selection and queries.
//
// A path is split into components at "@" (runs of "@" count as one); a
// component has at most 15 characters.  An absolute path starts with the
// tree's root name, a relative path at a given node; "." stays and ".."
// moves to the parent.  Every step is bounded by the tree's node count.
#include <cstring>

#include "common/flog.h"
#include "lgblock/lgblock.h"
#include "node/node.h"
#include "node/node_fail.h"

void node_fail(int place) { flog2("node", "%d: unexpected process ! Ckeck NODE_BODY or NODE_STATUS\n", place); }

namespace {
constexpr int kComp = NODE_NAME_MAX + 1;  // component buffer with its NUL

enum CompResult { COMP_END, COMP_OK, COMP_ERROR };

// Reads the next component of a path.
CompResult next_component(const char*& p, char (&out)[kComp]) {
  while (*p == '@') ++p;
  int n = 0;
  while (*p && *p != '@') {
    if (n >= NODE_NAME_MAX) return COMP_ERROR;
    out[n++] = *p++;
  }
  out[n] = 0;
  return n == 0 ? COMP_END : COMP_OK;
}

// Walks the remaining components from node `cur` with the initial
// result `result`; -1 when a name does not resolve or a component is too
// long.
int resolve(const NODE_BODY* list, int count, int cur, int result, const char* p) {
  char comp[kComp];
  for (;;) {
    CompResult r = next_component(p, comp);
    if (r == COMP_END) return result;
    if (r == COMP_ERROR) return -1;
    if (strcmp(comp, ".") == 0) continue;
    const NODE_BODY& node = list[cur];
    if (!node.branch) return -1;
    if (strcmp(comp, "..") == 0) {
      uint16_t parent = node.branch[1];
      if (parent >= count) return -1;
      cur = result = parent;
      continue;
    }
    int found = -1;
    for (int i = 2; i < count + 2; ++i) {
      uint16_t c = node.branch[i];
      if (c == NODE_BRANCH_END || c >= count) break;
      const char* name = list[c].name;
      if (name && strcmp(name, comp) == 0) {
        found = c;
        break;
      }
    }
    if (found < 0) return -1;
    cur = result = found;
  }
}

int abs_num(const NODE_BODY* list, int count, const char* path) {
  if (!list || count <= 0 || !path) return -1;
  const char* p = path;
  char comp[kComp];
  if (next_component(p, comp) != COMP_OK) return -1;
  if (!list[0].name || strcmp(list[0].name, comp) != 0) return -1;
  return resolve(list, count, 0, -1, p);
}

// The list and count of a relative start: the given list, or the list
// of the starting node's block.  False when the node is not in it.
bool rel_tree(const NODE_BODY* list, const NODE_BODY* node, const NODE_BODY** out, int* count) {
  if (!list) list = lgBlock_getNodeList(node->block);
  int n = lgBlock_listCount(list);
  if (n <= 0 || node < list || node >= list + n) return false;
  *out = list;
  *count = n;
  return true;
}

int rel_num(const NODE_BODY* list, const NODE_BODY* node, const char* path) {
  if (!node) return -1;
  int own = node->branch ? node->branch[0] : -1;
  if (own == NODE_BRANCH_END) own = -1;
  if (own < 0) {
    node_fail(NODE_FAIL_REL_START);
    return -1;
  }
  const NODE_BODY* l = nullptr;
  int count = 0;
  if (!rel_tree(list, node, &l, &count)) {
    node_fail(NODE_FAIL_REL_LIST);
    return -1;
  }
  if (own >= count) return -1;
  return resolve(l, count, own, own, path ? path : "");
}

// Selects node n of a tree: its parent's selected child becomes n.
int select_node(const NODE_BODY* list, NODE_STATUS* status, int count, int n) {
  if (n < 0 || n >= count) return 0;
  uint16_t parent = list[n].branch ? list[n].branch[1] : NODE_BRANCH_END;
  if (parent == n) return 1;  // the root: nothing to select
  if (parent >= count) return 0;
  nodeSts_set(&status[parent].select, uint16_t(n));
  return 1;
}

struct Tree {
  const NODE_BODY* list;
  NODE_STATUS* status;
  int count;
};

// The working tree of a block, or false after the failure line.
bool block_tree(int block, int failBlock, int failTree, Tree* t) {
  if (block < 0 || block >= LG_BLOCK_MAX) {
    node_fail(failBlock);
    return false;
  }
  const LG_BLOCK_INFO& row = LgBlock_Info[block];
  if (!row.nodeList || !row.nodeStatus) {
    node_fail(failTree);
    return false;
  }
  *t = Tree{row.nodeList, row.nodeStatus, row.count};
  return true;
}

int query_active(const NODE_STATUS* status, int n) { return n < 0 ? 0 : (nodeSts_get(&status[n].onPath) & 0xFF); }

int query_select(const NODE_BODY* list, const NODE_STATUS* status, int count, int n) {
  if (n < 0 || n >= count) return 0;
  uint16_t parent = list[n].branch ? list[n].branch[1] : NODE_BRANCH_END;
  if (parent == n) return 1;
  if (parent >= count) return 0;
  uint16_t active = nodeSts_get(&status[parent].active);
  return (active == n || active == NODE_CHILD_ALL) ? 1 : 0;
}

// Tree of a relative start for the queries and the relative selection,
// or false after the failure line.
bool node_tree(const NODE_STATUS* status, NODE_BODY* node, int fail, Tree* t) {
  if (!status || !node || node->block < 0 || node->block >= LG_BLOCK_MAX || !LgBlock_Info[node->block].nodeList) {
    node_fail(fail);
    return false;
  }
  const LG_BLOCK_INFO& row = LgBlock_Info[node->block];
  *t = Tree{row.nodeList, row.nodeStatus, row.count};
  return true;
}
}  // namespace

int node_convAbsPath2Num(const NODE_BODY* list, const char* path) {
  int count = lgBlock_listCount(list);
  if (count <= 0) {
    node_fail(NODE_FAIL_ABS_LIST);
    return -1;
  }
  return abs_num(list, count, path);
}

int node_convRelPath2Num(const NODE_BODY* list, const NODE_BODY* node, const char* path) {
  return rel_num(list, node, path);
}

NODE_BODY* node_convRelPath2Ptr(NODE_BODY* list, const NODE_BODY* node, const char* path) {
  int n = rel_num(list, node, path);
  if (n < 0) return nullptr;
  NODE_BODY* l = list ? list : lgBlock_getNodeList(node->block);
  return l ? &l[n] : nullptr;
}

int node_setByAbsPath(int block, const char* path) {
  Tree t;
  if (!block_tree(block, NODE_FAIL_SET_BLOCK, NODE_FAIL_SET_TREE, &t)) return 0;
  return select_node(t.list, t.status, t.count, abs_num(t.list, t.count, path));
}

int node_setAllByAbsPath(int block, const char* path) {
  Tree t;
  if (!block_tree(block, NODE_FAIL_SETALL_BLOCK, NODE_FAIL_SETALL_TREE, &t)) return 0;
  int n = abs_num(t.list, t.count, path);
  if (n < 0) return 0;
  int child = n;
  for (int steps = 0; steps < t.count; ++steps) {
    uint16_t parent = t.list[child].branch ? t.list[child].branch[1] : NODE_BRANCH_END;
    if (parent == child || parent >= t.count) break;
    if (nodeSts_get(&t.status[parent].active) != NODE_CHILD_ALL) nodeSts_set(&t.status[parent].select, uint16_t(child));
    child = parent;
  }
  return 1;
}

int node_setByRelPath(NODE_BODY* node, const char* path) {
  if (!node) {
    node_fail(NODE_FAIL_SETREL_NODE);
    return 0;
  }
  Tree t;
  const NODE_STATUS* current =
      (node->block >= 0 && node->block < LG_BLOCK_MAX) ? LgBlock_Info[node->block].nodeStatus : nullptr;
  if (!node_tree(current, node, NODE_FAIL_SETREL_TREE, &t)) return 0;
  return select_node(t.list, t.status, t.count, rel_num(nullptr, node, path));
}

int node_querryActiveByAbsPath(const NODE_STATUS* status, int block, const char* path) {
  if (!status || block < 0 || block >= LG_BLOCK_MAX || !LgBlock_Info[block].nodeList) {
    node_fail(NODE_FAIL_QACT_ABS);
    return 0;
  }
  const LG_BLOCK_INFO& row = LgBlock_Info[block];
  return query_active(status, abs_num(row.nodeList, row.count, path));
}

int node_querryActiveByRelPath(const NODE_STATUS* status, NODE_BODY* node, const char* path) {
  Tree t;
  if (!node_tree(status, node, NODE_FAIL_QACT_REL, &t)) return 0;
  return query_active(status, rel_num(nullptr, node, path));
}

int node_querrySelectByAbsPath(const NODE_STATUS* status, int block, const char* path) {
  if (!status || block < 0 || block >= LG_BLOCK_MAX || !LgBlock_Info[block].nodeList) {
    node_fail(NODE_FAIL_QSEL_ABS);
    return 0;
  }
  const LG_BLOCK_INFO& row = LgBlock_Info[block];
  return query_select(row.nodeList, status, row.count, abs_num(row.nodeList, row.count, path));
}

int node_querrySelectByRelPath(const NODE_STATUS* status, NODE_BODY* node, const char* path) {
  Tree t;
  if (!node_tree(status, node, NODE_FAIL_QSEL_REL, &t)) return 0;
  return query_select(t.list, status, t.count, rel_num(nullptr, node, path));
}

int node_getLgBlockNum(const NODE_BODY* node) {
  if (!node) {
    node_fail(NODE_FAIL_GET_BLOCK);
    return LG_BLOCK_NONE;
  }
  return (node->block < 0 || node->block >= LG_BLOCK_MAX) ? LG_BLOCK_NONE : node->block;
}

int node_getNodeNum(const NODE_BODY* node) {
  if (!node) {
    node_fail(NODE_FAIL_GET_NUM);
    return -1;
  }
  return node->branch ? node->branch[0] : -1;
}

const char* node_getName(const NODE_BODY* node) {
  if (!node) {
    node_fail(NODE_FAIL_GET_NAME);
    return nullptr;
  }
  return node->name;
}
