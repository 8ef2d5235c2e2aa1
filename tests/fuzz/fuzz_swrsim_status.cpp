// The switcher stand-in's status model (crosspoints, holds, keyer items,
// DME allocation): random bytes after a ROV3 header go through the write
// check and, when they pass, into the model, and as a read request to its
// answer; nothing may crash or overrun, and every packet the model sends
// must carry its own length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "switcher/swr_status.h"

namespace {

void check_packet(const std::vector<uint8_t>& b) {
  if (b.empty()) return;
  if (b.size() < 5 || b.size() > 1024 || b[0] != 0x0A || (static_cast<size_t>(b[1]) << 8 | b[2]) + 3 != b.size())
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64) return 0;
  // The first byte picks the group: a ME, the DME link or the system.
  static const uint8_t kGroups[] = {0x00, 0x01, 0x05, 0x06, 0xA0, 0xA1};
  const uint8_t group = kGroups[data[0] % sizeof kGroups];
  std::vector<uint8_t> p = {0x0A, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), group};
  p.insert(p.end(), data + 1, data + size);
  static SwrStatus model(1);  // state carries over from input to input
  SwrStatus_CheckWrite(p.data(), p.size());
  std::vector<uint8_t> out;
  if (model.Take(p.data(), p.size(), &out)) check_packet(out);
  out.clear();
  if (model.Answer(p.data(), p.size(), 0x0F, &out)) check_packet(out);
  // The element the bytes name, read back whole.
  if (size > 1) check_packet(model.Element(std::vector<uint8_t>(p.begin() + 3, p.end())));
  return 0;
}
