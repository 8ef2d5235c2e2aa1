// A panel model for the fuzz targets: every board type on some line,
// MEs on lines 0..3, an engineering setup buffer of our own, logs
// swallowed.  Built once.
#pragma once
#include <cstring>
#include <vector>

#include "common/xsys.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_setup.h"
#include "pmp_if/ky_config.h"
#include "setup/setup_master.h"

namespace fuzz_panel {

inline void quiet(int, const char*) {}

inline void Configure() {
  static const uint8_t kLines[6][8] = {
      {23, 29, 27, 41, 255, 255, 255, 255}, {21, 21, 39, 41, 41, 255, 255, 255},
      {25, 45, 31, 255, 255, 255, 255, 255}, {47, 43, 35, 51, 255, 255, 255, 255},
      {33, 37, 19, 49, 31, 255, 255, 255},   {21, 35, 35, 35, 43, 43, 43, 255},
  };
  KyConfig_ResetForTest();
  for (int line = 0; line < 16; ++line) {
    uint8_t codes[8];
    memset(codes, 0xFF, sizeof codes);
    if (line < 6) memcpy(codes, kLines[line], 8);
    PnuR5kSetTempKyHwId(line, codes);
  }
  PnuR5kSetSetupKyHwId();
  KyConfigContents_create();
}

// The engineering setup buffer with lines 0..3 on ME1, ME2, P/P, ME3 and
// line 5 on AUX row 1.
inline void Setup() {
  static std::vector<uint8_t> eng(lgstup::ENG_SIZE, 0);
  memset(&eng[lgstup::ME_ASSIGN], 255, 16);
  const uint8_t me[6] = {1, 2, 0, 3, 255, 129};
  memcpy(&eng[lgstup::ME_ASSIGN], me, sizeof me);
  SetupMasterEngBuf = eng.data();
}

}  // namespace fuzz_panel
