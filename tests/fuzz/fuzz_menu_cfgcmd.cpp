// Key unit configuration, menu setup and router requests of any length
// and content, each decoded from an exactly sized copy (no setup store:
// the area and the router items read as absent).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "menu_if/pnlcfgcmd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 2048) return 0;
  std::vector<uint8_t> copy(data + 1, data + size);
  const int n = static_cast<int>(copy.size());
  const uint8_t* p = copy.empty() ? nullptr : copy.data();
  switch (data[0] % 3) {
    case 0: pnlCnfgCmd_decode(n, p); break;
    case 1: pnlMenuSetupCmd_decode(n, p); break;
    default: pnlRtrCmd_decode(n, p); break;
  }
  return 0;
}
