// The records of a mode tree: a node's body and its status (the unit the
// setup store keeps across restarts), the converted key of the assignable
// modules, the handler types, and the status word access and soundness
// checks that read them.
#pragma once
#include <cstdint>

#include "model_fmt/lgdev_fmt.h"

constexpr uint16_t NODE_CHILD_ALL = 0xFFFE;   // every child, in branch-list order
constexpr uint16_t NODE_CHILD_NONE = 0xFFFF;  // the path ends here
constexpr uint16_t NODE_BRANCH_END = 0xFFFF;  // ends a branch list
constexpr uint16_t NODE_CHILD_MARKS = 0xFFF0;  // values from here on are marks, not nodes
constexpr int NODE_NAME_MAX = 15;             // longest name a path can match

enum NodeTraceMode : uint8_t {
  NODE_TRACE_CONTROL = 0,
  NODE_TRACE_ACTION = 1,
  NODE_TRACE_TALLY = 2,
};

// Node status: 3 x u16, 6 bytes.  The setup store keeps this unit across
// restarts, so its layout is fixed.  Words are read and written with
// 16-bit atomic accesses (nodeSts_get / nodeSts_set) because "Panel
// Status" selects and copies while "Panel Main" commits.
typedef struct _NODE_STATUS {
  uint16_t onPath;  // low byte 1 when the last control trace visited the node
  uint16_t active;  // active child, NODE_CHILD_ALL, NODE_CHILD_NONE; >= count ends
  uint16_t select;  // the child the next control trace makes active
} NODE_STATUS;
static_assert(sizeof(NODE_STATUS) == 6);

// Converted key of the assignable modules (transition, simple transition,
// vuroz ode, trackball, utility), built by the action trace.
typedef struct _LgEvConvKey_t {
  uint16_t kind;      // assignment kind, selects the conversion list
  uint16_t code;      // command code the action functions switch on
  uint16_t function;  // setup function number of the button
} LgEvConvKey_t;
static_assert(sizeof(LgEvConvKey_t) == 6);

struct _NODE_BODY;
struct NodeRoute;
typedef int (*NodeControlFn)(struct _NODE_BODY* node, NODE_STATUS* status);
// Handlers bound to ids.  A routing row passes only the arguments its
// pattern names (the others are null) and its constant in `arg` (0 when
// it has none); `key` is null on blocks without key conversion.
typedef void (*NodeActionFn)(struct _NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
typedef void (*NodeTallyFn)(struct _NODE_BODY* node, uint8_t* blockStatus, int arg);

// Handler ids of a node's action and tally.
constexpr uint16_t NODE_FN_NONE = 0;
constexpr uint16_t NODE_FN_COMMON = 1;  // the common tree's warning functions
constexpr uint16_t NODE_FN_FIRST_FREE = 2;
constexpr uint16_t NODE_FN_ID_MAX = 2048;  // ids 0..2047

typedef struct _NODE_BODY {
  int32_t block;           // 0 in the default tables; the block in a working copy
  const char* name;        // the root's name is the tree's name
  const uint16_t* branch;  // self, parent (the root names itself), children..., 0xFFFF
  NodeControlFn control;   // nodeControl_Std, or null for an empty control
  uint16_t action;         // action function id (NODE_FN_NONE: empty); ignored with a route
  uint16_t tally;          // tally function id (NODE_FN_NONE: empty); ignored with a route
  const NodeRoute* route;  // the node's routing rows and tally calls, or null
} NODE_BODY;

// ---- status word access ------------------------------------------------------------
inline uint16_t nodeSts_get(const uint16_t* word) { return __atomic_load_n(word, __ATOMIC_RELAXED); }
inline void nodeSts_set(uint16_t* word, uint16_t value) { __atomic_store_n(word, value, __ATOMIC_RELAXED); }

// True when `child` is listed among the node's children.  At most `limit`
// children are looked at (a branch list without its end mark stops there).
inline bool node_isChild(const NODE_BODY* node, uint16_t child, int limit) {
  if (!node || !node->branch || child >= NODE_CHILD_ALL) return false;
  for (int i = 2; i < limit + 2; ++i) {
    uint16_t c = node->branch[i];
    if (c == NODE_BRANCH_END) return false;
    if (c == child) return true;
  }
  return false;
}

// A status array is sound for a tree when every active and selected child
// is an end mark (0xFFF0 and above, among them NODE_CHILD_ALL and
// NODE_CHILD_NONE) or a child listed in the node's branch list.  Restored
// status arrays that are not are reset.
inline bool node_isStatusSound(const NODE_BODY* list, const NODE_STATUS* status, int count) {
  if (!list || !status || count <= 0) return false;
  for (int i = 0; i < count; ++i) {
    const uint16_t words[2] = {nodeSts_get(&status[i].active), nodeSts_get(&status[i].select)};
    for (uint16_t w : words)
      if (w < NODE_CHILD_MARKS && (w >= count || !node_isChild(&list[i], w, count)))
        return false;
  }
  return true;
}
