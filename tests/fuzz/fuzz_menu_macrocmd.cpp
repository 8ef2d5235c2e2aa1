// Macro command requests of any length and content, decoded from an
// exactly sized copy, followed by an encode pass.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "menu_if/pnlmacrocmd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  std::vector<uint8_t> copy(data, data + size);
  pnlMacroCmd_decode(static_cast<int>(size), copy.empty() ? nullptr : copy.data());
  pnlMacroCmd_encode();
  return 0;
}
