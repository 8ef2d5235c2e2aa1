// The DCU link's reading of a client's byte stream: random bytes walked
// frame by frame by the link's own walk, each whole frame tried as an
// identification and delivered into a receive buffer; nothing may crash
// or overrun, and a frame never reaches past the bytes held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dcu_if/dcu_link.h"

namespace {

struct Held {
  const uint8_t* data;
  int size;
};

void on_frame(const uint8_t* f, int length, void* p) {
  const Held& held = *static_cast<const Held*>(p);
  if (f < held.data || length < kDcuFrameHeader || length > held.size - (f - held.data)) abort();
  const int unit = Dcu_GetCommandUnitId(f, length);
  if (unit < -1 || unit > 3) abort();
  Dcu_SetRecvData(f, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  Held held{data, static_cast<int>(size)};
  const int used = Dcu_WalkFrames(data, held.size, on_frame, &held);
  if (used > held.size) abort();
  Dcu_LockData(0);
  if (duvApl_GetRecvLenDcu(1) > 90000) duvApl_SetRecvLenDcu(1, 0);
  Dcu_UnlockData(0);
  return 0;
}
