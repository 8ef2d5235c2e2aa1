// The switcher stand-in's ME transition state: random bytes after a ROV3
// header go through the write check and, when they pass, into the model,
// and as a read request to its answer; nothing may crash or overrun, and
// every packet the model sends must carry its own length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "switcher/swr_trans.h"

namespace {

void check_packet(const std::vector<uint8_t>& b) {
  if (b.size() < 8 || b.size() > 12 || b[0] != 0x0A || (static_cast<size_t>(b[1]) << 8 | b[2]) + 3 != b.size() ||
      b[3] > 5)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 32) return 0;
  // The first byte picks the effect address: a ME, a sub-half or both-halves id, or none.
  static const uint8_t kAddresses[] = {0x00, 0x01, 0x05, 0x06, 0x0B, 0x0C, 0x70, 0x75, 0xA1};
  const uint8_t ea = kAddresses[data[0] % sizeof kAddresses];
  const size_t len = size + 1;  // bytes from the effect address on
  std::vector<uint8_t> p = {0x0A, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), ea};
  p.insert(p.end(), data + 1, data + size);
  static SwrTrans model(1);  // state carries over from input to input
  SwrTrans_CheckWrite(p.data(), p.size());
  SwrTransCmd cmd;
  if (SwrTrans_Parse(p.data(), p.size(), &cmd)) {
    std::vector<std::vector<uint8_t>> reports;
    model.Take(cmd, &reports);
    for (const auto& r : reports) check_packet(r);
  }
  std::vector<uint8_t> out;
  if (model.Answer(p.data(), p.size(), &out)) check_packet(out);
  return 0;
}
