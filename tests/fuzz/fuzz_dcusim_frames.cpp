// The DCU stand-in's readers of what a panel sends: random bytes through
// the frame cutter and the DCP packet reader, and as an editor frame
// through the serial tally answer decoder; nothing may crash or overrun,
// and a cut frame's payload must have the length its header gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dcu_sim.h"
#include "editor_sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  dcusim::FrameCutter cutter(static_cast<int32_t>(size % 2048));
  // Fed in two pieces, split where the first byte says.
  const size_t cut = size ? data[0] % (size + 1) : 0;
  cutter.Append(data, cut);
  dcusim::Frame f;
  while (cutter.Next(&f))
    if (f.payload.size() != static_cast<size_t>(f.length)) abort();
  cutter.Append(data + cut, size - cut);
  while (cutter.Next(&f)) {
    if (f.payload.size() != static_cast<size_t>(f.length)) abort();
    dcusim::Packet p;
    if (dcusim::ParsePacket(f.payload.data(), f.payload.size(), &p) && p.data.size() + 5 != f.payload.size()) abort();
  }
  dcusim::Packet p;
  dcusim::ParsePacket(data, size, &p);
  dcusim::TallyAnswer a;
  dcusim::DecodeTallyAnswer(dcusim::Bytes(data, data + size), &a);
  dcusim::SioReply r;
  dcusim::ParseSioFrame(data, size, &r);
  return 0;
}
