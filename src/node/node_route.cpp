// The row interpreter of the mode trees, the handler table, and the count
// and listing of rows whose handler is not bound.
#include "node/node_route.h"

#include <atomic>
#include <iterator>

#include "common/flog.h"
#include "node/node_trees.h"

namespace {
// Expanded from the same node_handlers.def as the NH_ ids, so row i describes id NH_FIRST + i.
// node_handlerInfo indexes by that offset, and the log lines, the counts by owner and the listing
// all take names and owners from it.
const NodeHandlerInfo kHandlers[] = {
#define NODE_ACTION(name, owner) {#name, owner, false},
#define NODE_TALLY(name, owner) {#name, owner, true},
#include "node/node_handlers.def"
#undef NODE_ACTION
#undef NODE_TALLY
};
static_assert(std::size(kHandlers) == NH_END - NH_FIRST, "one row per handler id");

// One "not bound" line per handler id.
std::atomic<bool> g_said[NODE_FN_ID_MAX];

// The exchange returns the old flag, so of several threads meeting the same unbound handler just
// one logs it. Relaxed order is enough because the flag guards no other data.
void say_unbound(uint16_t id) {
  if (id >= NODE_FN_ID_MAX || g_said[id].exchange(true, std::memory_order_relaxed)) return;
  const NodeHandlerInfo* h = node_handlerInfo(id);
  flog2("node", WARN_PFX "%s not bound\n", h ? h->name : "?");
}

// Actions and tallies are looked up separately, so the caller must say which kind the row calls.
bool bound(uint16_t id, bool tally) { return tally ? node_getTally(id) != nullptr : node_getAction(id) != nullptr; }

// Visits every row of the eleven trees: fn(tree, node, row or null, tally
// call or null).
template <typename Fn>
void for_each_row(Fn fn) {
  for (const NodeTreeDef& t : node_treeTable)
    for (int i = 0; i < t.count; ++i) {
      const NodeRoute* r = t.list[i].route;
      if (!r) continue;
      for (int k = 0; k < r->rowCount; ++k) fn(t, r, &r->rows[k], nullptr);
      for (int k = 0; k < r->tallyCount; ++k) fn(t, r, nullptr, &r->tallies[k]);
    }
}

// A negative owner counts every row, even one whose id has no handler info; with a given owner
// such rows are left out. Both totals restart at zero on each call.
void count_rows(int owner, int* all, int* unbound) {
  *all = *unbound = 0;
  // Exactly one of row and call is non-null, which also tells an action from a tally.
  for_each_row([&](const NodeTreeDef&, const NodeRoute*, const NodeRow* row, const NodeTallyCall* call) {
    uint16_t id = row ? row->handler : call->handler;
    const NodeHandlerInfo* h = node_handlerInfo(id);
    if (owner >= 0 && (!h || h->owner != owner)) return;
    ++*all;
    if (!bound(id, call != nullptr)) ++*unbound;
  });
}
}  // namespace

const char* node_ownerName(int owner) {
  switch (owner) {
    case NODE_OWNER_XPT_CONTROL: return "crosspoint control";
    case NODE_OWNER_XPT_TALLY: return "crosspoint tallies";
    case NODE_OWNER_EFFECT_CONTROL: return "effect module control";
    case NODE_OWNER_EFFECT_TALLY: return "effect module tallies";
    case NODE_OWNER_TENKEY: return "ten-key";
    default: return "?";
  }
}

const NodeHandlerInfo* node_handlerInfo(uint16_t id) {
  return (id >= NH_FIRST && id < NH_END) ? &kHandlers[id - NH_FIRST] : nullptr;
}

const NodeRow* node_routeFind(const NodeRoute* route, uint32_t input) {
  if (!route) return nullptr;
  for (int i = 0; i < route->rowCount; ++i)
    if (input >= route->rows[i].lo && input <= route->rows[i].hi) return &route->rows[i];
  return nullptr;
}

void node_routeAction(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (!node || !node->route || (!event && !key)) return;
  // A converted key takes precedence over the event's tag. Without a key, type 2 and number 5
  // would be looked up as 0x20005.
  const NodeRow* row = node_routeFind(node->route, key ? key->code : lgDev_getTag(event));
  if (!row) return;
  NodeActionFn fn = node_getAction(row->handler);
  if (!fn) {
    say_unbound(row->handler);
    return;
  }
  // The handler gets null or 0 for whatever its pattern leaves out. With args 17 (NODE_ARG_N and
  // NODE_ARG_C) it receives the node and the row's value, but neither event nor key.
  const uint8_t a = row->args;
  fn(a & NODE_ARG_N ? node : nullptr, a & NODE_ARG_E ? event : nullptr, a & NODE_ARG_K ? key : nullptr,
     a & NODE_ARG_C ? row->value : 0);
}

void node_routeTally(NODE_BODY* node, uint8_t* blockStatus) {
  if (!node || !node->route) return;
  const NodeRoute* r = node->route;
  for (int i = 0; i < r->tallyCount; ++i) {
    const NodeTallyCall& c = r->tallies[i];
    NodeTallyFn fn = node_getTally(c.handler);
    if (!fn) {
      say_unbound(c.handler);
      // An unbound tally must not keep the node's later tallies from running.
      continue;
    }
    fn(c.args & NODE_ARG_N ? node : nullptr, c.args & NODE_ARG_B ? blockStatus : nullptr,
       c.args & NODE_ARG_C ? c.value : 0);
  }
}

int node_countRows(int owner) {
  int all = 0, unbound = 0;
  count_rows(owner, &all, &unbound);
  return all;
}

int node_countUnboundRows(int owner) {
  int all = 0, unbound = 0;
  count_rows(owner, &all, &unbound);
  return unbound;
}

void node_reportUnbound() {
  int all = 0, unbound = 0;
  count_rows(-1, &all, &unbound);
  if (unbound == 0) {
    flog2("node", "routing rows: all %d bound\n", all);
    return;
  }
  flog2("node", WARN_PFX "routing rows not bound: %d of %d\n", unbound, all);
  // Reusing the totals is fine here, since the overall line is already written and count_rows
  // resets them for each owner.
  for (uint8_t owner : node_owners) {
    count_rows(owner, &all, &unbound);
    if (unbound) flog2("node", "  %2d %-21s %3d of %3d\n", owner, node_ownerName(owner), unbound, all);
  }
}

// Lists rows, not handlers: an unbound handler named by three rows appears three times. Bindings
// are looked up afresh, so the once-only log flags have no effect here.
void node_printUnbound(DbgPrintf_t pf) {
  if (!pf) return;
  int n = 0;
  for_each_row([&](const NodeTreeDef&, const NodeRoute* r, const NodeRow* row, const NodeTallyCall* call) {
    uint16_t id = row ? row->handler : call->handler;
    if (bound(id, call != nullptr)) return;
    const NodeHandlerInfo* h = node_handlerInfo(id);
    const char* name = h ? h->name : "?";
    int owner = h ? h->owner : 0;
    if (row)
      pf("lgDevAction_%-44s %06X-%06X %-44s (%d)\n", r->stem, row->lo, row->hi, name, owner);
    else
      pf("lgDevTally_%-45s %13s %-44s (%d)\n", r->stem, "", name, owner);
    ++n;
  });
  pf("%d rows not bound\n", n);
}

namespace {
int32_t cmd_unbound(int, int32_t*) {
  node_printUnbound(DebuggerGetPrintf());
  return 0;
}
// The null row ends the table.
const DBG_FUNC kNodeCmds[] = {
    {cmd_unbound, "unbound", "routing rows whose handler is not bound"},
    {nullptr, nullptr, nullptr},
};
}  // namespace

void NodeDebugCommandInstall() { DbgFuncRegister("node", kNodeCmds); }

// Clears just the flags; bindings stay, and a handler still unbound is logged again at its next
// use.
void node_routeResetForTest() {
  for (auto& s : g_said) s.store(false, std::memory_order_relaxed);
}
