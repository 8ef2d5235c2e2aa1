// The DCU link's reading of a client's byte stream: random bytes walked
// frame by frame as the link's decode does, each whole frame tried as an
// identification and delivered into a receive buffer; nothing may crash
// or overrun, and a frame's length never exceeds the bytes held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dcu_if/dcu_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  const int n = static_cast<int>(size);
  for (int off = 0; off < n;) {
    const int len = Dcu_GetCommandLength(data + off, n - off);
    if (len <= 0) break;
    if (len > n - off || len < kDcuFrameHeader) abort();
    const int unit = Dcu_GetCommandUnitId(data + off, len);
    if (unit < -1 || unit > 3) abort();
    Dcu_SetRecvData(data + off, 0);
    off += len;
  }
  Dcu_LockData(0);
  if (duvApl_GetRecvLenDcu(1) > 90000) duvApl_SetRecvLenDcu(1, 0);
  Dcu_UnlockData(0);
  return 0;
}
