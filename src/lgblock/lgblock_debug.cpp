// The "lgblock" debugger group and the "lgblock.show.info" display.
#include "common/dbgfunc.h"
#include "common/ringlog.h"
#include "lgblock/lgblock.h"

// Prints, for each block listed in lgblock_num_pnux, its debug name, its node count and the child
// that each on-path node currently selects. One printing routine serves two entries: a debugger
// command, which fetches the printer itself, and a log display, which is handed one.
// LgBlockDebugCommandInstall registers both.
const char* lgblock_debugName(int block);

void lgblock_show_info(DbgPrintf_t pf) {
  if (!pf) return;
  pf("--- (lgblock.show.info)---\n");
  for (uint8_t block : lgblock_num_pnux) {
    const LG_BLOCK_INFO& row = LgBlock_Info[block];
    pf("%3d: %-16.16s (max=%d)\n", block, lgblock_debugName(block), row.count);
    if (!row.nodeList || !row.nodeStatus) continue;
    for (int i = 0; i < row.count; ++i) {
      const NODE_STATUS& st = row.nodeStatus[i];
      uint16_t active = nodeSts_get(&st.active);
      // Only the low byte of onPath counts here. The active value is an index into this same node
      // list, so it is range-checked below before its name is read.
      if ((nodeSts_get(&st.onPath) & 0xFF) == 0 || active == NODE_CHILD_NONE) continue;
      const char* to = active == NODE_CHILD_ALL ? "## SELECT_ALL ##"
                       : active < row.count     ? row.nodeList[active].name
                                                : "---- ERROR ---- ";
      const char* name = row.nodeList[i].name;
      pf("    %3d: %-32.32s -> %-s\n", i, name ? name : "", to ? to : "");
    }
  }
}

namespace {
int32_t cmd_show(int, int32_t*) {
  lgblock_show_info(DebuggerGetPrintf());
  return 0;
}

void show_display(DbgPrintf_t pf) { lgblock_show_info(pf); }

const DBG_FUNC kLgBlockCmds[] = {
    {cmd_show, "show", "show config"},
    {nullptr, nullptr, nullptr},
};
}  // namespace

void LgBlockDebugCommandInstall() {
  DbgFuncRegister("lgblock", kLgBlockCmds);
  LogFuncRegister("lgblock.show.info", show_display, nullptr, nullptr, nullptr);
}
