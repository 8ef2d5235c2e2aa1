// The switcher stand-in's snapshot registers: random bytes after a ROV3
// group A2 header go through the layout check and, when they pass, into
// the model; nothing may crash or overrun, and every packet the model
// sends must carry its own length and fit a frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "switcher/swr_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2000) return 0;
  SwrSnapshot_Check(data, size);
  std::vector<uint8_t> p = {0x0A, static_cast<uint8_t>((size + 1) >> 8), static_cast<uint8_t>(size + 1), 0xA2};
  p.insert(p.end(), data, data + size);
  if (!SwrSnapshot_Handles(p.data(), p.size()) || !SwrSnapshot_Check(p.data(), p.size()).empty()) return 0;
  static SwrSnapshot model;  // state carries over from input to input
  std::vector<SwrSnapshot::Out> out;
  model.Take(SwrSnapshot::Arrival{1, 1, 1, 1, 1, false}, p.data(), p.size(), &out);
  for (const SwrSnapshot::Out& o : out) {
    const std::vector<uint8_t>& b = o.packet;
    if (b.size() < 6 || b.size() > 1024 || (static_cast<size_t>(b[1]) << 8 | b[2]) + 3 != b.size()) abort();
  }
  if (model.EventCount() > 100000) model.Clear();
  return 0;
}
