// Node paths of arbitrary text: absolute and relative resolution,
// selection and queries on a tree with a fan-out, a leaf of 15 and one of
// 16 characters.  Resolution ends for every input and gives a node of the
// tree or -1.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_panel_common.h"
#include "node/node.h"

namespace {
constexpr uint16_t E = NODE_BRANCH_END;
const uint16_t b0[] = {0, 0, 1, 2, 3, E}, b1[] = {1, 0, 4, 5, E}, b2[] = {2, 0, E}, b3[] = {3, 0, 6, E},
               b4[] = {4, 1, E}, b5[] = {5, 1, E}, b6[] = {6, 3, E};
const NODE_BODY FuzzTree_TB[] = {
    {0, "PNU_X_TB", b0, nodeControl_Std, 0, 0},        {0, "DME", b1, nodeControl_Std, 0, 0},
    {0, "DEV", b2, nodeControl_Std, 0, 0},             {0, "MENU", b3, nodeControl_Std, 0, 0},
    {0, "SHIFT_OFF", b4, nodeControl_Std, 0, 0},       {0, "SHIFT_ON", b5, nodeControl_Std, 0, 0},
    {0, "ABCDEFGHIJKLMNO", b6, nodeControl_Std, 0, 0},
};
const NODE_STATUS FuzzStatus_TB[] = {{0, 1, 1}, {0, 4, 4}, {0, 0xFFFF, 0xFFFF}, {0, 0xFFFE, 0xFFFE},
                                     {0, 0xFFFF, 0xFFFF}, {0, 0xFFFF, 0xFFFF}, {0, 0xFFFF, 0xFFFF}};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool built = [] {
    xsys_set_sink(fuzz_panel::quiet);
    LgBlock_SetDefaultTree(121, FuzzTree_TB, FuzzStatus_TB, 7);
    lgBlock_init();
    return true;
  }();
  (void)built;
  std::string path(reinterpret_cast<const char*>(data), size);  // stops at a NUL inside
  NODE_BODY* list = lgBlock_getNodeList(121);
  int n = node_convAbsPath2Num(list, path.c_str());
  if (n < -1 || n >= 7) __builtin_trap();
  for (int start = 0; start < 7; ++start) {
    int r = node_convRelPath2Num(nullptr, &list[start], path.c_str());
    if (r < -1 || r >= 7) __builtin_trap();
  }
  node_setByAbsPath(121, path.c_str());
  node_setAllByAbsPath(121, path.c_str());
  node_setByRelPath(&list[4], path.c_str());
  node_querrySelectByAbsPath(lgBlock_getNodeStatus(121), 121, path.c_str());
  node_querryActiveByRelPath(lgBlock_getNodeStatus(121), &list[1], path.c_str());
  node_traceActivePath(121, NODE_TRACE_CONTROL, nullptr);
  return 0;
}
