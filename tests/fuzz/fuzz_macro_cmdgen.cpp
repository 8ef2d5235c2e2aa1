// Macro events of arbitrary cells in a buffer of arbitrary size: the
// command generator executes any event from any head index, stays inside
// the buffer, ends for every input and sends a bounded number of
// commands, each a whole panel setup command.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "macro/macro_cmdgen.h"
#include "macro/macro_event.h"
#include "pnu_x_xpt/xpt_send.h"

namespace {
int g_sent = 0;
// A panel setup command carries its own byte count.
void check(int pid, const uint8_t* data, int length) {
  if (pid == 10 && (length < 2 || (data[0] | data[1] << 8) != length - 2)) __builtin_trap();
  ++g_sent;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    Macro_InstallHooks();
    XptSendFns& s = Xpt_Send();
    s.sendME_U = [](int, int pid, const uint8_t* d, int n, int) {
      check(pid, d, n);
      return 1;
    };
    s.sendDual = [](int, int pid, const uint8_t* d, int n) {
      check(pid, d, n);
      return true;
    };
    s.send = [](int, int pid, const uint8_t* d, int n) {
      check(pid, d, n);
      return true;
    };
    return true;
  }();
  (void)ready;
  if (size < 2) return 0;
  // The buffer holds exactly the input's whole cells, so a read past it is seen.
  const size_t cells = (size - 2) / kMacroCellBytes;
  std::vector<uint8_t> buf(data + 2, data + 2 + cells * kMacroCellBytes);
  const int head = ((data[0] << 8) | data[1]) % int(cells + 2) - 1;  // -1 .. cells
  g_sent = 0;
  MacroCmdGen(cells ? buf.data() : nullptr, int(cells), head);
  if (g_sent > 10 * 1000) __builtin_trap();  // at most 9 commands per data cell
  return 0;
}
