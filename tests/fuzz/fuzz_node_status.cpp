// A node status restored from the setup store with arbitrary content:
// the rebuild resets an unsound one to the default, and every trace over
// whatever is kept ends.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_panel_common.h"
#include "lgblock/lgblock_slots.h"
#include "node/node.h"

namespace {
constexpr uint16_t E = NODE_BRANCH_END;
const uint16_t b0[] = {0, 0, 1, 2, E}, b1[] = {1, 0, 3, 4, 5, E}, b2[] = {2, 0, 6, E}, b3[] = {3, 1, E},
               b4[] = {4, 1, 7, E}, b5[] = {5, 1, E}, b6[] = {6, 2, E}, b7[] = {7, 4, E};
const NODE_BODY FuzzTree_XPT[] = {
    {0, "PNU_X_ME_XPT", b0, nodeControl_Std, 0, 0}, {0, "ME", b1, nodeControl_Std, 0, 0},
    {0, "AUX", b2, nodeControl_Std, 0, 0},          {0, "KEY1", b3, nodeControl_Std, 0, 0},
    {0, "KEY2", b4, nodeControl_Std, 0, 0},         {0, "ABUS", b5, nodeControl_Std, 0, 0},
    {0, "ON", b6, nodeControl_Std, 0, 0},           {0, "SHIFT", b7, nodeControl_Std, 0, 0},
};
const NODE_STATUS FuzzStatus_XPT[] = {{0, 1, 1},           {0, 0xFFFE, 0xFFFE}, {0, 6, 6},
                                      {0, 0xFFFF, 0xFFFF}, {0, 7, 7},           {0, 0xFFFF, 0xFFFF},
                                      {0, 0xFFFF, 0xFFFF}, {0, 0xFFFF, 0xFFFF}};
NODE_STATUS g_store[8];
int keeps(int block) { return block == 102 ? 1 : 0; }
NODE_STATUS* store(int, const LG_BLOCK_INFO*) { return g_store; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool built = [] {
    xsys_set_sink(fuzz_panel::quiet);
    LgBlock_SetDefaultTree(102, FuzzTree_XPT, FuzzStatus_XPT, 8);
    LgNeighbours& n = LgBlock_Neighbours();
    n.inists_lgblock_chk = keeps;
    n.inists_node_selct_sram = store;
    return true;
  }();
  (void)built;
  memcpy(g_store, FuzzStatus_XPT, sizeof g_store);
  memcpy(g_store, data, size < sizeof g_store ? size : sizeof g_store);
  lgBlock_init();
  if (!node_isStatusSound(lgBlock_getNodeList(102), lgBlock_getNodeStatus(102), 8)) __builtin_trap();
  node_controlPassAll();
  lgBlock_backupNodeStatus();
  node_traceActivePath(102, NODE_TRACE_TALLY, nullptr);
  LG_EV_MESSAGE ev{102, 5, 0x200, {}};
  node_traceActivePath(102, NODE_TRACE_ACTION, &ev);
  // Whatever a corrupt status leaves after the control pass is walked
  // within the node count.
  memcpy(g_store, data, size < sizeof g_store ? size : sizeof g_store);
  node_traceActivePath(102, NODE_TRACE_CONTROL, nullptr);
  return 0;
}
