// Operation and DCU error status requests of any length and content:
// each is decoded from an exactly sized copy, so a read past the request
// is caught.  Answers go to an empty menu slot.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "menu_if/pnlopcmd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  std::vector<uint8_t> copy(data, data + size);
  pnlOpCmd_decode(static_cast<int>(size), copy.empty() ? nullptr : copy.data());
  if (size >= 3) pnlOpCmd_encErrorStatus_SendMsg(data[0], data[1], data[2]);
  return 0;
}
