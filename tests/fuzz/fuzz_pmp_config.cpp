// Configuration writes and setup copies: reported codes of any line, the
// setup table as stored, the rebuild of configuration and store, and the
// configuration display.
#include <cstdarg>

#include "fuzz_pmp_common.h"

namespace {
int NoPrint(const char*, ...) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  fuzzpmp::BuildPanel(data, 16);
  data += 16;
  size -= 16;
  // Then configuration writes: {line, 8 codes} each.
  while (size >= 9) {
    PmpConfigGuard guard;
    int line = data[0] % 18;  // lines 16, 17 are refused
    PnuR5kSetTempKyHwId(line, data + 1);
    if (PnuR5kCmpSetupKyHwId(line, data + 1) != 0) {
      PnuR5kSetSetupKyHwId();
      KyConfigContents_create();
      KyDataInit();
    }
    if (data[0] & 0x80) PnuR5kDelTempKyHwId(line);
    data += 9;
    size -= 9;
  }
  KyConfig_Disp(NoPrint);
  for (int line = 0; line < KY_LINE_MAX; ++line)
    for (int unit = 0; unit < KyConfig_UnitCount(line); ++unit) pmpGetDevCount(line, unit, 6);
  return 0;
}
