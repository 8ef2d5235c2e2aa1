// Switcher keyframe answers as the command handler hands them over: any
// bytes, either host, both records alive with regions and answer, status
// and duration-wait regions taken from the input.  No read may pass the
// bytes received; a register beyond 99 stores nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "timeline/tl_zvk.h"
#include "timeline/tl_zvk_dec.h"

namespace {
bool g_ready = false;
uint16_t word(const uint8_t* d) { return static_cast<uint16_t>(d[0] | d[1] << 8); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  if (!g_ready) {
    TLKF_ZvkLocalInit();
    g_ready = true;
  }
  // Live records for hosts 1 and 2.
  PHS_REGION_SELECT act{}, wrt{};
  for (int u = 0; u < ZVK_UNITS; ++u) act.zvk[u] = wrt.zvk[u] = {u + 1, 0xFFFF, 0x33};
  TLKF_ZvkCheckRegion(&act, &wrt);
  const int host = 1 + (data[0] & 1);
  ZvkPrcInf_t& r = zvkPrcInf[host - 1];
  r.ansRgn.main = word(data + 1);
  r.ansRgn.second = data[3];
  r.stsRgn.main = word(data + 4);
  r.stsRgn.second = data[6];
  r.durWaitRgn = ZvkBits{word(data + 7), 0x33};
  // An exact copy, so that a read past the bytes given is caught.
  std::vector<uint8_t> pkt(data + 9, data + size);
  for (ZvkRecvBuf_t& b : r.recvBuf) memset(b.regLabel[0], 0, 8);
  TLKF_ZvkCmdDecode(host, pkt.empty() ? nullptr : pkt.data(), static_cast<int>(pkt.size()));
  for (const ZvkRecvBuf_t& b : r.recvBuf) {
    if (b.kfDurCount > 100) __builtin_trap();
    // Item 0 holds no register: no label answer may write it.
    for (int i = 0; i < 8; ++i)
      if (b.regLabel[0][i]) __builtin_trap();
  }
  return 0;
}
