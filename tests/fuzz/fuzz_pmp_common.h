// Shared set-up of the module link fuzz targets: no frames leave, the
// file log stays closed, a panel is built from a few input bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pmp_if/input/ky_scan.h"
#include "pmp_if/ky_config.h"
#include "pmp_if/output/output.h"
#include "pmp_if/output/pmp_frames.h"

namespace fuzzpmp {

inline bool DropFrame(uint8_t*, int) { return true; }

// Builds the configuration and the store from up to 16 code bytes (two
// lines of eight), taken as the setup's hardware-code table.
inline void BuildPanel(const uint8_t* codes, size_t n) {
  PmpFrame_SetSink(DropFrame);
  uint8_t* table = pnuR5kGetSetupKyHwId();
  memset(table, 0xFF, KY_HW_TABLE_SIZE);
  memcpy(table, codes, n < 16 ? n : 16);
  PmpConfigGuard guard;
  KyConfigContents_create();
  KyKsConfig_getUnitBuf();
  KyDataInit();
}

}  // namespace fuzzpmp
