// The DCU stand-in's AMP and Odetics servers (one command reader, the
// kind picked by the input's size): random bytes cut into commands (the
// first byte of each piece picking its length), with time passing in
// between, against a server that holds clips in two folders.  Nothing may
// crash or overrun, and every command gets one answer of at least its two
// command bytes: the 9-pin ACK or NAK, or an answer whose CMD-1 counts its
// data, or one of the counted answers (8A 13, 8A 14, 82 0F, 82 2A, 82 2B)
// whose 2-byte count gives its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "server_sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  dcusim::ClipServer s(size % 2 ? dcusim::ServerKind::Amp : dcusim::ServerKind::Odetics, 25);
  s.AddClip("NEWS0001", 300, 900000, "", dcusim::WindowsTime(2022, 1, 1));
  s.AddClip("A", 2);
  s.AddClip("OLD", 50, 0, "ARCHIVE");
  s.SetListBatch(1 + static_cast<int>(size % 3));
  size_t off = 0;
  while (off < size) {
    const size_t n = 1 + data[off] % 40;
    const size_t take = n < size - off ? n : size - off;
    const dcusim::Bytes a = s.Answer(data + off, take);
    if (a.size() < 2) abort();
    if (a[0] == 0x8A || a[0] == 0x82) {
      if (a.size() < 4 || size_t(a[2] << 8 | a[3]) + 4 != a.size()) abort();
    } else if (size_t(a[0] & 0x0F) + 2 != a.size()) {
      abort();
    }
    s.Advance(data[off] % 7);
    off += take;
  }
  return 0;
}
