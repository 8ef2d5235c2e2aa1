// Keyframe commands as the timeline hands them over: any bytes, any byte
// count, read or write, with the edit queue drained between commands;
// and the region encodings read from any bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/xsys.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_store.h"

namespace {
void quiet(int, const char*) {}
void answer(const uint8_t*, int) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    xsys_set_sink(quiet);
    KfCtrl_ResetForTest();
    KfCtrl_Links().TLKF_PnlCmdDecode = answer;
    return true;
  }();
  (void)once;
  if (size < 2) return 0;
  const uint8_t mode = data[0], count = data[1];
  data += 2;
  size -= 2;
  // A copy of exactly the bytes given: a read past them is a fault.
  std::vector<uint8_t> cmd(data, data + size);
  KF_REGION r{};
  switch (mode % 4) {
    case 0:
      kfFuncWrite(static_cast<int8_t>(mode) >> 2, cmd.data(), count < size + 2 ? count : static_cast<int>(size + 2));
      break;
    case 1:
      if (size >= 2) {
        kfFuncReadRegionSet(kfFuncReadRegionGet(cmd[0], cmd[1]));
        kfFuncRead(0, cmd.data(), count < size + 2 ? count : static_cast<int>(size + 2));
      }
      break;
    case 2:
      kflStatSetAllRegion(&r, PktView(cmd.data(), cmd.size()));
      for (int ch = 0; ch < 16; ++ch) Kfinfo[ch].cmdStage.store(0);
      break;
    default:
      kflStatSetRefRegion(&r, PktView(cmd.data(), cmd.size()));
      break;
  }
  uint8_t out[64];
  kflStatGetAllRegion(&r, out);
  kfcEditBkGdQue();
  return 0;
}
