// A pasted dump line (mem.dump_data_write) from arbitrary bytes: the
// parser stays inside the line and only writes what it was given, here
// into a recording stand-in for process memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "debugger/dbg_mem.h"
#include "debugger/debugger.h"

namespace {
class SilentIo : public DebuggerIo {
 public:
  int GetChar() override { return -1; }
  void Write(const char*, size_t) override {}
};
SilentIo silent;

int32_t fake_write(uint32_t, void*, uint32_t n) { return n >= 1 && n <= 4 ? 0 : (abort(), -1); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Debugger_SetIo(&silent);
  // Lines of the paste loop are at most 84 characters.
  size_t n = size > 84 ? 84 : size;
  char* line = static_cast<char*>(malloc(n ? n : 1));
  for (size_t i = 0; i < n; ++i) line[i] = static_cast<char>(data[i]);
  dev_dump_data_write(line, static_cast<int>(n), fake_write);
  free(line);
  Debugger_SetIo(nullptr);
  return 0;
}
