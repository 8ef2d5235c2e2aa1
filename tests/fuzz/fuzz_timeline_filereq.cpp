// The menu's file and folder requests as the panel main thread hands them
// over (any sub-type, any bytes) and recorded disk events as the macro
// engine replays them (any cells): no reader may look past the bytes or
// cells given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/xsys.h"
#include "timeline/tl_filemsg.h"

namespace {
void quiet(int, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    xsys_set_sink(quiet);
    return true;
  }();
  (void)once;
  if (size < 1) return 0;
  const uint8_t ctl = data[0];
  // An exact copy, so that a read past the bytes given is caught.
  std::vector<uint8_t> bytes(data + 1, data + size);
  const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
  const int n = static_cast<int>(bytes.size());
  switch (ctl % 3) {
    case 0: (void)TLMC_decodeFileStatus(ctl & 0x80 ? 14 : ctl >> 2, n, p); break;
    case 1: MacroCmdGen_Timeline_DiskFileLoad(p, n / 20); break;
    default: MacroCmdGen_Timeline_DiskFolderSet(p, n / 20); break;
  }
  return 0;
}
