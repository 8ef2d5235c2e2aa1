// The DCU stand-in's disk recorder: random bytes cut into frames (the
// first byte of each piece picking its length), with time passing in
// between, against a recorder that holds three files, two of them open.
// Nothing may crash or overrun, and every frame gets one answer: the 9-pin
// ACK or NAK, a 9-pin answer whose CMD-1 counts its data, or an extension
// answer whose BC gives its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ddr_sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  dcusim::Ddr d(25);
  d.AddFile("NEWS", 300, 900000, 1, 2, 3);
  d.AddFile("A", 2);
  d.AddFile("WEATHER", 0);
  d.SeedOpen("NEWS");
  d.SeedOpen("A");
  d.SetOpenSteps(static_cast<int>(size % 3));
  size_t off = 0;
  while (off < size) {
    const size_t n = 1 + data[off] % 48;
    const size_t take = n < size - off ? n : size - off;
    const dcusim::Bytes a = d.Answer(data + off, take);
    if (a.size() < 2) abort();
    if (a[0] == 0x30) {
      if (a.size() < 4 || size_t(a[1]) + 4 != a.size()) abort();
    } else if (size_t(a[0] & 0x0F) + 2 != a.size()) {
      abort();
    }
    if (d.Opens().size() > dcusim::kDdrMaxOpen) abort();
    d.Advance(data[off] % 7);
    off += take;
  }
  return 0;
}
