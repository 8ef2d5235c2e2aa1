#include "pnu_x_eff_tly/tb_tly.h"

#include <cstddef>
#include <cstdint>

#include "pnu_x_eff_tly/eff_tly_image.h"

namespace {
constexpr uint8_t kResizerCommand = 0xE3, kRotationTable = 0x28, kRotationSelect = 0xFF;
}  // namespace

int effTly_ResizerRotSelect(int me, int key) {
  if (me < 0 || me > 5 || key < 0 || key > 7) return -1;
  const uint8_t path[2] = {kRotationTable, kRotationSelect};
  size_t size = 0;
  const uint8_t* e = effImg_MePath(1, me, kResizerCommand, path, 2, key, &size);
  if (!e || size == 0) return -1;
  const int v = e[size - 1];
  return v == 'A' || v == 'B' ? v : -1;
}
