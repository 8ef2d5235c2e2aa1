// Timecode conversions over arbitrary field counts, BCD words and types.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/timecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  int32_t field;
  uint32_t hmsf;
  memcpy(&field, data, 4);
  memcpy(&hmsf, data + 4, 4);
  uint8_t type = data[8];
  uint32_t v;
  int32_t f;
  // The digits are checked only after a return of 0, when v must hold eight decimal digits; a
  // nibble such as 0xA traps.
  if (TcCnvFieldHMSF(&v, field, type) == 0) {
    for (int n = 0; n < 8; ++n)
      if (((v >> (4 * n)) & 15) > 9) __builtin_trap();
  }
  TcCnvHMSFField(&f, hmsf, type);
  // The two positions share a type only when data[0] is 0; otherwise the subtraction and the
  // comparison get mixed types.
  TcPos_t a{field, type}, b{static_cast<int32_t>(hmsf), static_cast<uint8_t>(type ^ data[0])}, r;
  TcDur_t d;
  TcAddPosDur(&r, &a, static_cast<int32_t>(hmsf));
  TcSubPosDur(&r, &a, static_cast<int32_t>(hmsf));
  TcSubPosPos(&d, &a, &b);
  TcCmpPosPos(&a, &b);
  TcSetDurNorm(&d);
  TcGetInfField(data[0] - 128, type);
  return 0;
}
