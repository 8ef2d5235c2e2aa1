// Failure places of the node engine: each logs
// "<place>: unexpected process ! Ckeck NODE_BODY or NODE_STATUS" under
// the file log tag "node".
#pragma once

enum NodeFailPlace : int {
  NODE_FAIL_TRACE_BLOCK = 1,      // trace: block above 172
  NODE_FAIL_TRACE_STATUS = 2,     // trace: no status array
  NODE_FAIL_TRACE_LIST = 3,       // trace: no node list
  NODE_FAIL_TRACE_LOOP = 4,       // trace: more visits than nodes (a cycle)
  NODE_FAIL_TRACE_CHILD = 5,      // trace: active child not among the children
  NODE_FAIL_TRACE_BRANCH = 6,     // trace: branch list names a node beyond the tree
  NODE_FAIL_SET_BLOCK = 10,       // node_setByAbsPath: block above 172
  NODE_FAIL_SET_TREE = 11,        // node_setByAbsPath: no list or status
  NODE_FAIL_SETALL_BLOCK = 12,    // node_setAllByAbsPath: block above 172
  NODE_FAIL_SETALL_TREE = 13,     // node_setAllByAbsPath: no list or status
  NODE_FAIL_SETREL_NODE = 14,     // node_setByRelPath: null node
  NODE_FAIL_SETREL_TREE = 15,     // node_setByRelPath: no list or status
  NODE_FAIL_QACT_ABS = 20,        // node_querryActiveByAbsPath: bad block, tree or status
  NODE_FAIL_QACT_REL = 21,        // node_querryActiveByRelPath: bad node or status
  NODE_FAIL_QSEL_ABS = 22,        // node_querrySelectByAbsPath
  NODE_FAIL_QSEL_REL = 23,        // node_querrySelectByRelPath
  NODE_FAIL_REL_START = 30,       // relative resolution: the start has no number
  NODE_FAIL_REL_LIST = 31,        // relative resolution: the start's list is unknown
  NODE_FAIL_ABS_LIST = 32,        // absolute resolution: unknown or null list
  NODE_FAIL_GET_BLOCK = 40,       // node_getLgBlockNum: null node
  NODE_FAIL_GET_NUM = 41,         // node_getNodeNum: null node
  NODE_FAIL_GET_NAME = 42,        // node_getName: null node
};

void node_fail(int place);
