// The switcher stand-in's keyframe engines: random command bytes after a
// KFP header of the switcher (A2) or DME (00) engine go through the layout
// check and into the model, with the fields moving on now and then;
// nothing may crash or overrun, and every answer must carry its own count
// and fit a frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "switcher/swr_kfp.h"

namespace {
void check_out(const std::vector<SwrKfp::Out>& out) {
  for (const SwrKfp::Out& o : out) {
    const std::vector<uint8_t>& b = o.packet;
    if (b.size() < 5 || b.size() > 1024 || b[0] != 1) abort();
    const size_t n = b[1] & 0x80 ? (b[1] & 0x7Fu) | (b[2] & 0x7Fu) << 7 : b[1];
    if (n + 2 + (b[1] & 0x80 ? 1 : 0) != b.size()) abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 600) return 0;
  static SwrKfp model;  // state carries over from input to input
  static uint32_t field = 0;
  SwrKfp_Check(data, size);  // raw bytes, whatever they hold
  const uint8_t sel = data[0];
  std::vector<uint8_t> body = {static_cast<uint8_t>(sel & 1 ? 0x00 : 0xA2)};
  body.insert(body.end(), data + 1, data + size);
  std::vector<uint8_t> p = {1};
  if (body.size() <= 127) {
    p.push_back(static_cast<uint8_t>(body.size()));
  } else {
    p.push_back(static_cast<uint8_t>(0x80 | (body.size() & 0x7F)));
    p.push_back(static_cast<uint8_t>(body.size() >> 7));
  }
  p.insert(p.end(), body.begin(), body.end());
  std::vector<SwrKfp::Out> out;
  const SwrKfp::Arrival at{field, field, field, 1 + (sel >> 1 & 1), 1 + (sel >> 2 & 3), false};
  model.Take(at, p.data(), p.size(), &out);
  check_out(out);
  out.clear();
  if (sel & 0x40) {
    field += sel >> 3 & 7;
    model.Advance(field, &out);
    check_out(out);
  }
  if (sel & 0x80) {
    SwrKfp::Register r;
    r.exist = true;
    r.keyframes.assign(data[1] % 101, 7);
    model.SetRegister(at.unit, sel & 1 ? SwrKfp::Engine::Dme : SwrKfp::Engine::Switcher, data[1] % 24,
                      data[size - 1] + 1, r);
    model.SetKeyframes(at.unit, SwrKfp::Engine::Switcher, data[1] % 24, r.keyframes);
  }
  if (model.EventCount() > 100000) model.Clear();
  return 0;
}
