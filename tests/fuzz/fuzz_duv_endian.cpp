// Byte-order conversion: every host kind and every rule, on packets of
// any length; nothing may be written past the packet, not even into the
// caller's slack.  Also the layout strings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/xsys.h"
#include "duv/endian.h"

namespace {
void quiet(int, const char*) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xsys_set_sink(quiet);
  if (size < 2) return 0;
  const int host = data[0] % 12;  // 0 to 10, and one out of range
  const bool layout = data[1] & 1;
  data += 2;
  size -= 2;
  if (layout) {
    // A layout string from the first bytes, applied to the rest.
    size_t n = 0;
    while (n < size && n < 80 && data[n]) ++n;
    std::string text(reinterpret_cast<const char*>(data), n);
    std::vector<uint8_t> pkt(data + (n < size ? n + 1 : n), data + size);
    pkt.shrink_to_fit();
    PktSpan span(pkt.data(), pkt.size());
    EndianConvert_Exec(text.c_str(), span, pkt.empty() ? 0 : pkt[0] % 8);
    return 0;
  }
  const uint16_t len = static_cast<uint16_t>(size > 1100 ? 1100 : size);
  std::vector<uint8_t> src(data, data + len);
  std::vector<uint8_t> dst(len + kDuvConvSlack, 0xA5);
  int r = EndianConvert(host, src.data(), dst.data(), len);
  if (r != 0 && r != 1) abort();
  for (size_t i = len; i < dst.size(); ++i)
    if (dst[i] != 0xA5) abort();  // written past the packet
  // Protocols that pass unchanged stay unchanged.
  if (r == 1 && len && len <= 1024 && (host >= 7 && host <= 10) && memcmp(src.data(), dst.data(), len) != 0) abort();
  return 0;
}
