// Presses on the assignable modules with arbitrary assignment records,
// conversion records and mode paths: the key conversion reads only
// inside the engineering setup, and every routed call gets a key whose
// code a row of its node holds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_panel_common.h"
#include "lgblock/lgblock.h"
#include "node/node.h"
#include "node/node_handlers.h"
#include "node/node_route.h"
#include "node/node_trees.h"
#include "setup/setup_master.h"

namespace {
void check_key(NODE_BODY* node, LG_EV_MESSAGE*, LgEvConvKey_t* key, int) {
  if (node && key && !node_routeFind(node->route, key->code)) __builtin_trap();
}
void any_tally(NODE_BODY*, uint8_t*, int) {}

// The engineering stretches that hold the assignments: transition A and
// B, trackball, Varo Ver, utility.
constexpr size_t kFirst = 23952, kLast = 54672 + 544;
constexpr int kKeyBlocks[] = {100, 103, 104, 116, 121, 122, 123, 126, 141, 144, 155};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool built = [] {
    xsys_set_sink(fuzz_panel::quiet);
    fuzz_panel::Setup();
    node_installTrees();
    lgBlock_init();
    for (uint16_t id = NH_FIRST; id < NH_END; ++id) {
      if (node_handlerInfo(id)->tally)
        node_bindTally(id, any_tally);
      else
        node_bindAction(id, check_key);
    }
    return true;
  }();
  (void)built;
  if (size < 12) return 0;
  // Head: block pick, conversion record, a mode to select, the event.
  const int block = kKeyBlocks[data[0] % (sizeof kKeyBlocks / sizeof kKeyBlocks[0])];
  LgBlockConvData* d = Lgblock_GetLgblockConvData(block);
  d->assignedMe = data[1];
  d->line = data[2];
  d->subFlag = data[3];
  d->halfKind = data[4];
  const NodeTreeDef* t = node_treeOfBlock(block);
  const int node = data[5] % t->count;
  node_setByRelPath(&lgBlock_getNodeList(block)[node], ".");
  node_setAllByAbsPath(LGBLK_TB, (data[6] & 1) ? "@PNU_X_TB@DEV" : "@PNU_X_TB@DME");
  node_controlPassAll();
  LG_EV_MESSAGE ev{uint8_t(block), uint8_t(data[7] % 8), uint16_t(data[8] | data[9] << 8), {}};
  // The rest: assignment bytes from an offset the input chooses.
  size_t at = kFirst + (size_t(data[10] | data[11] << 8) * 16) % (kLast - kFirst);
  for (size_t i = 12; i < size && at < kLast; ++i, ++at) SetupMasterEngBuf[at] = data[i];
  node_traceActivePath(block, NODE_TRACE_ACTION, &ev);
  return 0;
}
