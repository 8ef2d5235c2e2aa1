// AUX crosspoint event replay: any cell bytes, any head index.  Every
// packet the replay builds must be one of the command table's forms.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pnu_x_xpt/xpt_auxcmd.h"

namespace {
int check(int target, int pid, const uint8_t* data, int length) {
  const bool aux = pid == 3 && target == 1 && (length == 5 || length == 6);
  const bool dme = pid == 8 && (target == 3 || target == 4) && length == 7;
  if (!aux && !dme) __builtin_trap();
  return 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static bool once = [] {
    XptAuxCmd_SetSender(check);
    return true;
  }();
  (void)once;
  const int head = data[0] % 8;
  std::vector<uint8_t> cells(data + 1, data + size);  // exactly the bytes given
  MacroCmdGenAuxXpt(cells.data(), cells.size() / kMacroCellBytes, head);
  return 0;
}
