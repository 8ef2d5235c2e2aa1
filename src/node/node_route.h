// Routing rows of the mode trees.
//
// Every node of the eleven trees carries a route: its action rows (an
// input range and the handler it goes to) and its tally calls.  On blocks
// that get a converted key the rows test the key's code, elsewhere the
// event's device tag (type << 16 | number).  The first row whose range
// holds the input is taken; the ranges of one node are disjoint.  A row
// names its handler by id (node_handlers.h) and passes the arguments of
// its pattern.  A row whose handler is not bound does nothing and writes
// "<name> not bound" under "node" once per handler.
#pragma once
#include <cstdint>

#include "common/dbgfunc.h"
#include "node/node.h"
#include "node/node_handlers.h"

// Argument patterns: which of the node (N), event (E), key (K) and block
// status area (B) a handler is given, and whether the row's constant is
// passed (C).
enum NodeArg : uint8_t {
  NODE_ARG_N = 1,
  NODE_ARG_E = 2,
  NODE_ARG_K = 4,
  NODE_ARG_B = 8,
  NODE_ARG_C = 16,
};

struct NodeRow {
  uint32_t lo, hi;   // inclusive range of tags or key codes
  uint16_t handler;  // action handler id
  uint8_t args;      // NodeArg bits
  uint8_t value;     // the constant, with NODE_ARG_C
};

struct NodeTallyCall {
  uint16_t handler;  // tally handler id
  uint8_t args;      // NODE_ARG_N, NODE_ARG_B, NODE_ARG_C
  uint8_t value;
};

struct NodeRoute {
  const char* stem;  // name of the node's functions after their prefix: T or T__A__B
                     // (nodeControl_<stem>, lgDevAction_<stem>, lgDevTally_<stem>)
  const NodeRow* rows;
  uint16_t rowCount;
  const NodeTallyCall* tallies;  // called in order
  uint16_t tallyCount;
};

// The action and tally functions of a routed node (called by the trace).
void node_routeAction(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void node_routeTally(NODE_BODY* node, uint8_t* blockStatus);
// The row of a route that takes `input`, or null.
const NodeRow* node_routeFind(const NodeRoute* route, uint32_t input);

// Rows of the eleven trees (action rows and tally calls, each tree
// counted once) of an owner, or of all owners with -1; and how many of
// them name a handler that is not bound.
int node_countRows(int owner);
int node_countUnboundRows(int owner);
// One start-up line under "node": how many rows are not bound, by owner.
void node_reportUnbound();
// The debugger listing of the rows that are not bound.
void node_printUnbound(DbgPrintf_t pf);
// The "node" debugger group: "node.unbound".
void NodeDebugCommandInstall();
// Forget the "not bound" lines said (tests only; node_ResetForTest).
void node_routeResetForTest();
