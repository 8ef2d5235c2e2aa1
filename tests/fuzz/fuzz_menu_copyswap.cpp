// Copy and swap messages of any length and content, decoded from an
// exactly sized copy (no file service: copies are refused, posts to
// other panels find no queue).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "menu_if/pnlcopyswap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  std::vector<uint8_t> copy(data, data + size);
  Pnlcmd_CopySwapCmd_Decode(static_cast<int>(size), copy.empty() ? nullptr : copy.data());
  return 0;
}
