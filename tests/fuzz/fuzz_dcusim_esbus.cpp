// The DCU stand-in's ES-Bus carts: random bytes cut into messages (the
// first byte of each piece picking its length), with fault switches and
// time picked from the bytes too.  Nothing may crash or overrun; a
// message that reads as a select or poll is recorded, anything else is
// dropped with a line; every answer is a header of 5 bytes (a DCU error
// report, flag bit 7), a typed answer of 6, or data whose count gives its
// size and whose checksum adds up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "esbus_sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  dcusim::Esbus e(size % 2 ? 25 : 30);
  e.CartAt(1)->AddCut(dcusim::EsbusId(0, 3, 123), "INTRO", 0, 0, 30, 0);
  e.CartAt(1)->AddCut(dcusim::EsbusId(0, 10, 999), "BED", 1, 2, 3, 4, 2);
  e.AddCart(32).stack_mask = 3;
  size_t off = 0;
  bool spoiled = false;  // a bad checksum switch was set
  while (off < size) {
    const uint8_t lead = data[off];
    const size_t n = 1 + lead % 64;
    const size_t take = n < size - off ? n : size - off;
    switch (lead % 11) {
      case 0: e.SetNak(lead % 3); break;
      case 1:
        e.SetBadChecksum(lead % 3);
        spoiled |= lead % 3 != 0;
        break;
      case 2: e.SetDcuError(lead % 2, lead % 7); break;
      case 3: e.SetNeverEnd(lead & 0x80); break;
      default: break;
    }
    const size_t before = e.Messages().size() + e.Dropped().size();
    const dcusim::Bytes a = e.Answer(data + off, take);
    if (e.Messages().size() + e.Dropped().size() != before + 1) abort();
    if (!a.empty()) {
      if (a.size() < 5) abort();
      if (e.AnswerFlag() == dcusim::kEsbusDcuError) {
        if (a.size() != 5) abort();
      } else if (a[5] == dcusim::kEsbusData) {
        if (a.size() != size_t(a[6]) + 8 || a[7] != 0xB0) abort();
        unsigned sum = 0;
        for (size_t i = 6; i < a.size(); ++i) sum += a[i];
        if ((sum & 0xFF) != 0 && !spoiled) abort();
      } else if (a.size() != 6) {
        abort();
      }
    }
    e.Advance(lead % 5);
    off += take;
  }
  return 0;
}
