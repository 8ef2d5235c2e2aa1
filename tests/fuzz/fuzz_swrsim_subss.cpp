// The switcher stand-in's sub snapshots: random bytes after a ROV3 header
// of group A2 with one of the sub snapshot request items go through the
// layout check and into the model, with presets and the drop switch
// thrown in; nothing may crash or overrun, and every answer must carry
// its own length and fit the element the switcher gives its item.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "switcher/swr_subss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 64) return 0;
  static SwrSubSnapshot model;  // state carries over from input to input
  SwrSubSs_Check(data, size);   // raw bytes, whatever they hold
  static const uint8_t kCommands[] = {0x52, 0x53, 0x55, 0x56};
  const uint8_t sel = data[0];
  std::vector<uint8_t> p = {0x0A, 0x00, 0x00, 0xA2, kCommands[sel & 3]};
  p.insert(p.end(), data + 1, data + size);
  const size_t len = p.size() - 3;
  p[1] = static_cast<uint8_t>(len >> 8);
  p[2] = static_cast<uint8_t>(len);
  std::vector<SwrSubSnapshot::Out> out;
  const SwrSubSnapshot::Arrival at{1, 1, 1, 1 + (sel >> 2 & 1), 1, false};
  model.Take(at, p.data(), p.size(), &out);
  for (const SwrSubSnapshot::Out& o : out) {
    const std::vector<uint8_t>& b = o.packet;
    if (b.size() < 10 || b.size() > 19 || b[0] != 0x0A || b[3] != 0xA2 || !(b[4] & 0x80)) abort();
    if ((static_cast<size_t>(b[1]) << 8 | b[2]) + 3 != b.size()) abort();
  }
  if (sel & 0x08) {
    SwrSubSnapshot::Register r;
    r.filled = sel & 0x10;
    r.locked = sel & 0x20;
    r.label.assign(reinterpret_cast<const char*>(data + 1), size - 1);  // cut to 8 by the model
    r.value = static_cast<uint16_t>(data[1] << 8 | data[size - 1]);
    model.SetRegister(at.unit, data[1], data[size - 1] % 24, sel % 12, r);
    model.SetCurrent(at.unit, data[1], data[size - 1] % 24, data[1] % 12);
    model.SetPaired(at.unit, data[1], data[size - 1] % 24, sel & 0x40);
  }
  if (sel & 0x80) {
    model.DropAnswers(static_cast<SwrSubSnapshot::Kind>(data[1] % 3), static_cast<SwrSubSnapshot::Ask>(data[1] % 6),
                      data[size - 1] % 4 - 1);
    SwrSubSs_Preset(model, at.unit, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  }
  if (model.RequestCount() > 100000) model.Clear();
  return 0;
}
