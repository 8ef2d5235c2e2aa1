// Node trees and the active-path engine.
//
// A logical block with operating modes owns a mode tree: an array of
// NODE_BODY records (node 0 the root) and a status array of the same
// length.  At every node one child is active, all children, or none; the
// chain of active children from the root is the block's active path.
// The trace walks that path in three modes: control (commit selections
// and mark the path), action (offer an input event) and tally (refresh
// the block's lamps and displays).
//
// The eleven mode trees route their inputs through rows (node_route.h):
// each row names a handler by id, and the subsystem that owns a handler
// binds it to its id when it is installed.  An id that nobody bound does
// nothing.
#pragma once
#include <cstdint>

#include "lgblock/lgdev.h"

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

// ---- function registry ---------------------------------------------------------------
constexpr uint16_t NODE_FN_NONE = 0;
constexpr uint16_t NODE_FN_COMMON = 1;  // the common tree's warning functions
constexpr uint16_t NODE_FN_FIRST_FREE = 2;
constexpr uint16_t NODE_FN_ID_MAX = 2048;  // ids 0..2047

// Binds a function to an id (null unbinds).  1 done, 0 for a reserved or
// out-of-range id.  Installers bind before the threads run.
int node_bindAction(uint16_t id, NodeActionFn fn);
int node_bindTally(uint16_t id, NodeTallyFn fn);
NodeActionFn node_getAction(uint16_t id);
NodeTallyFn node_getTally(uint16_t id);

// The blocks whose action functions receive a key: transition and simple
// transition, vuroz ode, trackball and utility blocks.
bool node_blockTakesKey(int block);

// ---- the trace -----------------------------------------------------------------------
// Walks the active path of a block: mode 0 control (call, then mark the
// node on the path), 1 action (the event), 2 tally (on the backup status).
// A walk visits each node at most once and follows only children listed
// in the node's branch list.
void node_traceActivePath(int block, uint8_t mode, LG_EV_MESSAGE* event);
// The per-field control pass over the 76 tree blocks: clear every
// on-path flag of the block, then trace in control mode.
void node_controlPassAll();

// ---- selection and queries -------------------------------------------------------------
int node_setByAbsPath(int block, const char* path);
int node_setAllByAbsPath(int block, const char* path);
int node_setByRelPath(NODE_BODY* node, const char* path);
int node_querryActiveByAbsPath(const NODE_STATUS* status, int block, const char* path);
int node_querryActiveByRelPath(const NODE_STATUS* status, NODE_BODY* node, const char* path);
int node_querrySelectByAbsPath(const NODE_STATUS* status, int block, const char* path);
int node_querrySelectByRelPath(const NODE_STATUS* status, NODE_BODY* node, const char* path);

// Path resolution.  The list must be a block's working list or a
// registered default list (its node count bounds every step); a null
// list in the relative forms stands for the starting node's block list.
int node_convAbsPath2Num(const NODE_BODY* list, const char* path);
int node_convRelPath2Num(const NODE_BODY* list, const NODE_BODY* node, const char* path);
NODE_BODY* node_convRelPath2Ptr(NODE_BODY* list, const NODE_BODY* node, const char* path);

int node_getLgBlockNum(const NODE_BODY* node);  // 173 for null or above 172
int node_getNodeNum(const NODE_BODY* node);     // -1 for null
const char* node_getName(const NODE_BODY* node);  // null for null

// ---- start-up check ------------------------------------------------------------------
// 1 when every default status of every block is sound, else 0 (and the
// first offending place is remembered for node_printNodeStatus).
int node_checkNodeStatusDefault();
void node_printNodeStatus();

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

// Initial-status version of every tree.
constexpr int NODE_INIT_STS_VERSION = 101;
int Nodetool_GetInitStsVerPNU_X_KEYER();
int Nodetool_GetInitStsVerPNU_X_KEY_FADER();
int Nodetool_GetInitStsVerPNU_X_ME_FLEX();
int Nodetool_GetInitStsVerPNU_X_ME_K_TRANS();
int Nodetool_GetInitStsVerPNU_X_ME_TRANS();
int Nodetool_GetInitStsVerPNU_X_ME_XPT();
int Nodetool_GetInitStsVerPNU_X_TB();
int Nodetool_GetInitStsVerPNU_X_UTIL();
int Nodetool_GetInitStsVerTENKEY();
int Nodetool_GetInitStsVerTOP_MENU();
int Nodetool_GetInitStsVerMF_TENKEY();

// Forget every binding and every "not bound" line said (tests only).
void node_ResetForTest();
