// The DCU stand-in's DVEous: random bytes cut into commands (the first
// byte of each piece picking its length), with time passing in between.
// Nothing may crash or overrun, every command gets one 9-pin answer whose
// CMD-1 counts its data, and the current effect stays one it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dveous_sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  dcusim::Dveous d(25);
  d.SetEffectCount(static_cast<int>(size % 120));
  size_t off = 0;
  while (off < size) {
    const size_t n = 1 + data[off] % 12;
    const size_t take = n < size - off ? n : size - off;
    const dcusim::Bytes a = d.Answer(data + off, take);
    if (a.size() < 2 || size_t(a[0] & 0x0F) + 2 != a.size()) abort();
    if (d.CurrentEffect() >= d.EffectCount()) abort();
    d.Advance(data[off] % 7);
    off += take;
  }
  return 0;
}
