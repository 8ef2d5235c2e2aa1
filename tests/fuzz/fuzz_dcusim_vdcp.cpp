// The DCU stand-in's VDCP server: random bytes cut into frames (the first
// byte of each piece picking its length), with time passing in between,
// against a server that holds two clips.  Nothing may crash or overrun,
// and every frame gets one answer: ACK, NAK with its code, or an STX frame
// whose byte count gives its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vdcp_sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  dcusim::Vdcp v(25);
  v.SetKind(size % 2 ? dcusim::VdcpKind::Evs : dcusim::VdcpKind::Other);
  v.AddClip("NEWS0001", 300, 900000);
  v.AddClip("A", 2);
  v.SetListBatch(1 + static_cast<int>(size % 3));
  size_t off = 0;
  while (off < size) {
    const size_t n = 1 + data[off] % 40;
    const size_t take = n < size - off ? n : size - off;
    const dcusim::Bytes a = v.Answer(data + off, take);
    if (a.empty()) abort();
    if (a[0] == dcusim::kVdcpAck && a.size() != 1) abort();
    if (a[0] == dcusim::kVdcpNak && a.size() != 2) abort();
    if (a[0] == dcusim::kVdcpStx && (a.size() < 4 || size_t(a[1]) + 2 != a.size())) abort();
    if (a[0] != dcusim::kVdcpAck && a[0] != dcusim::kVdcpNak && a[0] != dcusim::kVdcpStx) abort();
    v.Advance(data[off] % 7);
    off += take;
  }
  return 0;
}
