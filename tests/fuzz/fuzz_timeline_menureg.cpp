// The menu's timeline messages as the panel main thread hands them over
// (register requests, refresh, report on or off, any bytes and length)
// and the serial editor's region bitmap: no reader may look past the
// bytes given, and every display region id, bit and flag is taken.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/xsys.h"
#include "timeline/tl_dsp.h"
#include "timeline/tl_menureg.h"

namespace {
void quiet(int, const char*) {}
int (*const kDecoders[])(int, const uint8_t*) = {
    TLKF_decodeTmpEffDiss, TLKF_decodeRegCopy, TLKF_decodeRegMove,   TLKF_decodeRegDelete,  TLKF_decodeRegMerge,
    TLKF_decodeRegSwap,    TLKF_decodeRegLock, TLKF_decodeRegName,   TLKF_decodeRegEffDiss, TLKF_decodeRegDeleteByForce,
};
constexpr int kDecoderCount = static_cast<int>(sizeof kDecoders / sizeof kDecoders[0]);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    xsys_set_sink(quiet);
    tlDspInit();
    return true;
  }();
  (void)once;
  if (size < 1) return 0;
  const uint8_t ctl = data[0];
  // An exact copy, so that a read past the bytes given is caught.
  std::vector<uint8_t> bytes(data + 1, data + size);
  const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
  const int n = static_cast<int>(bytes.size());
  const int which = ctl % (kDecoderCount + 2);
  if (which < kDecoderCount) {
    (void)kDecoders[which](n, p);
  } else if (which == kDecoderCount) {
    for (int i = 0; i + 4 < n; i += 5) {
      Pnlstatus_RapTlDspChgCtrl_TlDspRepOn(p[i], p[i + 1], p[i + 2], p[i + 3] & 1);
      tlDspChgCtrl(&tl_dsp_change[0], p[i + 4], p[i + 1], p[i + 2], 1);
    }
  } else if (n >= 7) {
    REGION_SELECT sel{};
    for (int i = 0; i < 6 && 2 * i + 1 < n; ++i) sel.word[i] = static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
    uint8_t out[7] = {};
    tlDspSetRgnBitmap(out, &sel);
  }
  return 0;
}
