// Frame parser of the packet link: random bytes arrive in random read
// sizes, as the receive thread gets them; payloads go to a byte ring.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/ringbuf.h"
#include "common/xsys.h"
#include "duv/duv_frame.h"

namespace {
void quiet(int, const char*) {}
int to_ring(void* ctx, const uint8_t* p, size_t n) {
  return ringbuf_write(static_cast<ringbuf*>(ctx), p, n) < 0 ? -1 : 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xsys_set_sink(quiet);
  if (size < 1) return 0;
  // First byte: the size of the receive ring (small rings overflow).
  static uint8_t ring_mem[4096];
  ringbuf ring;
  ringbuf_init(&ring, ring_mem, 64 + (data[0] % 16) * 256);
  ++data;
  --size;
  std::vector<uint8_t> buf(8192);
  size_t kept = 0;
  size_t pos = 0;
  uint8_t chunk = 1;
  while (pos < size) {
    // Read sizes follow the bytes themselves, like an unlucky network.
    size_t n = 1 + (chunk * 37u + pos) % 1500;
    if (n > size - pos) n = size - pos;
    if (n > buf.size() - kept) n = buf.size() - kept;
    memcpy(buf.data() + kept, data + pos, n);
    int st = packet_store(buf.data(), kept + n, &kept, to_ring, &ring, 101, "fuzz");
    if (st != kDuvStatusGood && kept != 0) abort();
    if (kept >= kDuvFrameMax) abort();  // an incomplete frame is shorter than the largest one
    pos += n;
    chunk = data[pos - 1];
    uint8_t out[512];
    ringbuf_read(&ring, out, sizeof out);
  }
  return 0;
}
