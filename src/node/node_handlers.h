// Handler ids of the mode trees' routing rows.  An owner binds its
// handlers with node_bindAction(NH_<name>, fn) / node_bindTally(NH_<name>,
// fn) from its installer.
#pragma once
#include <cstdint>

#include "node/node.h"

enum NodeHandlerId : uint16_t {
  NH_BEFORE_FIRST = NODE_FN_FIRST_FREE - 1,
#define NODE_ACTION(name, owner) NH_##name,
#define NODE_TALLY(name, owner) NH_##name,
#include "node/node_handlers.def"
#undef NODE_ACTION
#undef NODE_TALLY
  NH_END,
};
constexpr uint16_t NH_FIRST = NODE_FN_FIRST_FREE;
// Ids from NH_END up to NODE_FN_ID_MAX name no handler (test fixtures use them).
static_assert(NH_END <= NODE_FN_ID_MAX, "handler ids fit the registry");

// Owners of handlers, by subsystem number.
enum NodeOwner : uint8_t {
  NODE_OWNER_XPT_CONTROL = 7,
  NODE_OWNER_XPT_TALLY = 8,
  NODE_OWNER_EFFECT_CONTROL = 9,
  NODE_OWNER_EFFECT_TALLY = 10,
  NODE_OWNER_TENKEY = 12,
};
constexpr uint8_t node_owners[] = {NODE_OWNER_XPT_CONTROL, NODE_OWNER_XPT_TALLY, NODE_OWNER_EFFECT_CONTROL,
                                   NODE_OWNER_EFFECT_TALLY, NODE_OWNER_TENKEY};
// "crosspoint control" ...; "?" for another number.
const char* node_ownerName(int owner);

struct NodeHandlerInfo {
  const char* name;  // the handler's own name, e.g. "devAct_PNU_X_keyer_select"
  uint8_t owner;     // NodeOwner
  bool tally;        // a tally handler (bound with node_bindTally)
};
// The handler of an id, or null for an id that no tree names.
const NodeHandlerInfo* node_handlerInfo(uint16_t id);
