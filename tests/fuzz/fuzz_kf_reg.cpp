// Register commands from any bytes: written through the arrival entry with
// any byte count up to the bytes given, the queue served between them with
// random channels busy, and read requests of the full request size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/xsys.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_store.h"

namespace {
void quiet(int, const char*) {}
void answer(const uint8_t*, int) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    xsys_set_sink(quiet);
    KfCtrl_ResetForTest();
    KfReg_ResetForTest();
    KfCtrl_Links().TLKF_PnlCmdDecode = answer;
    return true;
  }();
  (void)once;
  if (size < 4) return 0;
  const uint8_t mode = data[0], count = data[1];
  const uint16_t busy = static_cast<uint16_t>(data[2] | data[3] << 8);
  data += 4;
  size -= 4;
  for (int ch = 0; ch < 16; ++ch) {
    Kfinfo[ch].cmdStage.store(busy >> ch & 1 ? 3 : 0);
    Kfinfo[ch].curEfcb = nullptr;  // no store placed: the steps must not need one
  }
  // A copy of exactly the bytes given: a read past them is a fault.
  std::vector<uint8_t> cmd(data, data + size);
  if (mode & 1) {
    kfcRegReadV2(0, cmd.data(), count < size + 2 ? count : static_cast<int>(size + 2));
  } else {
    const int length = count < size + 2 ? count : static_cast<int>(size + 2);
    kfcRegWriteQue(static_cast<int8_t>(mode) >> 2, cmd.data(), length);
  }
  for (int i = 0; i < 3; ++i) kfcRegBkGdQue();
  for (int ch = 0; ch < 16; ++ch) Kfinfo[ch].cmdStage.store(0);
  kfcRegBkGdQue();
  kfcIoInitFirst();
  return 0;
}
