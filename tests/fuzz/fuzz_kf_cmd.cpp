// Keyframe commands through the dispatch with the engine's own run,
// status, edit and register handlers installed on a started store: a run
// of records {mode, byte count, bytes}, each a write or a read of exactly
// its bytes, with a foreground and a background pass after each.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/xsys.h"
#include "fuzz_setup_common.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_install.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_store.h"

namespace {
void quiet(int, const char*) {}
void answer(const uint8_t*, int) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    fuzz_setup::Init(true);
    xsys_set_sink(quiet);
    KfStore_ResetForTest();
    KfBkgd_ResetForTest();
    KfCtrl_ResetForTest();
    KfReg_ResetForTest();
    Keyframe_InstallHooks();
    kfInitFirst();
    KfCtrl_Links().TLKF_PnlCmdDecode = answer;
    return true;
  }();
  (void)once;
  size_t at = 0;
  for (int records = 0; records < 16 && at + 2 <= size; ++records) {
    const uint8_t mode = data[at];
    size_t n = data[at + 1];
    at += 2;
    if (n > size - at) n = size - at;
    // A heap copy of exactly the record's bytes: a read past them is a fault.
    std::unique_ptr<uint8_t[]> cmd(new uint8_t[n ? n : 1]);
    if (n) memcpy(cmd.get(), data + at, n);
    at += n;
    const int length = static_cast<int>(n) + 2;  // the packet's length field
    const int port = (mode >> 1) % 3 - 1;          // -1 the timeline, 0 and 1 processors
    if (mode & 1) {
      if (n >= 2) kfFuncReadRegionSet(kfFuncReadRegionGet(cmd[0], cmd[1]));
      kfFuncRead(port, cmd.get(), length);
    } else {
      kfFuncWrite(port, cmd.get(), length);
    }
    kfForeGround();
    kfBackGround();
    kfcIoSendErrorTxbufBkgd();
  }
  return 0;
}
