// ME crosspoint macro events of arbitrary cells: the command generator
// follows any chain from any head index, ends for every input and sends at
// most two commands per data cell it is allowed to visit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "macro/macro_event.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_send.h"

namespace {
uint8_t g_cells[kMacroCellCount * kMacroCellBytes];
int g_sent = 0;
int count_send(int, int, const uint8_t* data, int length, int) {
  if (length != 9 || data[0] != 7 || data[3] != 0x80) __builtin_trap();
  ++g_sent;
  return 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    Macro_InstallHooks();
    Xpt_Send().sendME_U = count_send;
    return true;
  }();
  (void)ready;
  if (size < 2) return 0;
  const int head = ((data[0] << 8) | data[1]) % (kMacroCellCount + 2) - 1;  // -1 .. 9000
  memset(g_cells, 0, sizeof g_cells);
  // The input fills cells from the head on (wrapping), so chains reach it.
  const size_t n = size - 2 < sizeof g_cells ? size - 2 : sizeof g_cells;
  const size_t start = head > 0 && head < kMacroCellCount ? size_t(head) * kMacroCellBytes : 0;
  for (size_t i = 0; i < n; ++i) g_cells[(start + i) % sizeof g_cells] = data[2 + i];
  g_sent = 0;
  MacroCmdGenMeXpt(g_cells, head);
  if (g_sent > 8000) __builtin_trap();
  return 0;
}
