// The switcher stand-in's model of the DME snapshot registers: random
// bytes after an SDP header of the snapshot group go through the command
// check and, when they pass, into the model, and as a read request to its
// answers; nothing may crash or overrun, and every packet the model sends
// must carry its own length and name one channel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "switcher/swr_dmess.h"

namespace {

void check_packet(const std::vector<uint8_t>& b) {
  if (b.size() < 7 || b.size() > 19 || b[0] != 0x08 || static_cast<size_t>(b[1]) + 2 != b.size() || b[3] != 0xE8 ||
      __builtin_popcount(b[2]) != 1)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 24) return 0;
  // The first byte picks a command (E8) or a read (68), the second the channel map.
  const uint8_t group = data[0] & 1 ? 0xE8 : 0x68;
  std::vector<uint8_t> p = {0x08, static_cast<uint8_t>(size), data[1], group};
  p.insert(p.end(), data + 2, data + size);
  static SwrDmeSs model;  // state carries over from input to input
  SwrDmeSs_CheckWrite(p.data(), p.size());
  SwrDmeSsCmd cmd;
  if (SwrDmeSs_Parse(p.data(), p.size(), &cmd)) {
    std::vector<std::vector<uint8_t>> reports;
    model.Take(cmd, static_cast<uint8_t>(data[0] | 0x0F), &reports);
    for (const auto& r : reports) check_packet(r);
  }
  std::vector<std::vector<uint8_t>> out;
  if (model.Answer(p.data(), p.size(), 0xFF, &out))
    for (const auto& a : out) check_packet(a);
  return 0;
}
