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
#include "model_fmt/node_fmt.h"

// ---- function registry ---------------------------------------------------------------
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
// The same for one tree block (nothing for a block without its tree).
void node_controlPass(int block);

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
