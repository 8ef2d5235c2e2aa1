// WebSocket frame parser: random input in random pieces, both roles, a
// small payload cap so that the too-big path is reached often.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tv/ws_frame.h"

namespace {
void on_frame(ws_frame_t* f) {
  // Completed frames describe themselves consistently.
  if (f->payload.length != f->length || f->frame_class < 0 || f->frame_class > 4) abort();
}
const ws_frame_settings_t kSettings = {on_frame, [](ws_frame_t* f) {
                                         if (f->code == WS_CLOSE_NORMAL) abort();
                                       }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  ws_frame_t f;
  ws_frame_init(&f, data[0] & 1);
  f.max_payload = 1 + data[1] % 4096;
  size_t piece = 1 + (data[0] >> 1);
  const char* p = reinterpret_cast<const char*>(data + 2);
  size_t left = size - 2;
  while (left) {
    size_t n = piece < left ? piece : left;
    if (ws_frame_execute(&f, &kSettings, p, n) == 0) break;
    p += n;
    left -= n;
  }
  ws_frame_fin(&f);
  return 0;
}
