// WebSocket handshake parser, both roles: random bytes in random pieces,
// then the answer or request built from what was parsed.
#include <cstddef>
#include <cstdint>

#include "tv/ws_handshake.h"

namespace {
const ws_handshake_settings_t kSettings = {nullptr, nullptr};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int role = data[0] & 1;
  size_t piece = 1 + (data[0] >> 1);
  ws_handshake_t h;
  ws_handshake_init(&h, role);
  // Role 0 builds its request before any input is parsed, with "/" as its url.
  if (role == 0) {
    buffer_append(&h.request.url.url, "/", 1);
    buffer_t req;
    buffer_init(&req);
    ws_handshake_create_request(&h, &req);
    buffer_fin(&req);
  }
  const char* p = reinterpret_cast<const char*>(data + 1);
  size_t left = size - 1;
  // Parsing stops once running is cleared, even with bytes left.
  while (left && h.running) {
    size_t n = piece < left ? piece : left;
    size_t used = ws_handshake_execute(&h, &kSettings, p, n);
    if (used > n) __builtin_trap();
    // The step is the whole piece, not used, so bytes the parser left unconsumed are not offered
    // again.
    p += n;
    left -= n;
  }
  if (role == 1) {
    buffer_t out;
    buffer_init(&out);
    // The parse result becomes the status that the answer is built from.
    h.response.status = h.result;
    ws_handshake_create_response(&h, &out);
    buffer_fin(&out);
  }
  ws_handshake_fin(&h);
  return 0;
}
