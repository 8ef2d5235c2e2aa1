// The switcher stand-in's tally model (serial tally requests, output
// writes and reads): random bytes after a ROV3 header go through the
// write check and, when they pass, into the model, and as a read request
// to its answer; nothing may crash or overrun, and every packet the model
// sends must carry its own length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "switcher/swr_tally.h"

namespace {

void check_packet(const std::vector<uint8_t>& b) {
  if (b.empty()) return;
  if (b.size() < 5 || b.size() > 1024 || b[0] != 0x0A || (static_cast<size_t>(b[1]) << 8 | b[2]) + 3 != b.size())
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64) return 0;
  // The first byte picks the group: the system tally bank or the system.
  const uint8_t group = data[0] & 1 ? 0xA3 : 0xA1;
  std::vector<uint8_t> p = {0x0A, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), group};
  p.insert(p.end(), data + 1, data + size);
  static SwrTally model;  // state carries over from input to input
  SwrTally_CheckWrite(p.data(), p.size());
  std::vector<std::vector<uint8_t>> answers;
  std::vector<uint8_t> out;
  if (model.Take(p.data(), p.size(), &answers, &out)) {
    check_packet(out);
    for (const auto& a : answers) check_packet(a);
  }
  out.clear();
  if (model.Answer(p.data(), p.size(), &out)) check_packet(out);
  // The bytes as a map change of the item and source they name.
  if (size > 3) {
    model.SetOnAir(data[1], data[2] | (data[3] & 1) << 8, data[3] & 2, &out);
    check_packet(out);
  }
  return 0;
}
