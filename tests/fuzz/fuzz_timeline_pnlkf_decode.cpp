// Answers of the panel's keyframe engine as the mirror receives them: any
// bytes, any count, any CMD2, any answer region, reaching the decoder
// through the engine's answer hook; nothing may be read or written past
// the bytes given or the mirror's buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "keyframe/kf_ctrl.h"
#include "timeline/tl_pnlkf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  KfCtrl_Links().TLKF_PnlCmdDecode = TLKF_PnlCmdDecode;
  // The channel sets the answers apply to, from the first bytes.
  uint16_t ans, sts, dur;
  memcpy(&ans, data, 2);
  memcpy(&sts, data + 2, 2);
  memcpy(&dur, data + 4, 2);
  auto set = [](PnlRgn_t* r, uint16_t m) {
    r->flags = static_cast<uint16_t>(m >> 12 & 7);
    r->devices = static_cast<uint16_t>(m & 0x0FFF);
    r->macro = static_cast<uint16_t>(m >> 15);
  };
  set(&pnlPrcInf.ansRgn, ans);
  set(&pnlPrcInf.stsRgn, sts);
  set(&pnlPrcInf.durWaitRgn, dur);
  // An exact copy, so that a read past the bytes given is caught.
  std::vector<uint8_t> pkt(data + 6, data + size);
  if (pkt.empty()) return 0;
  kflIoSetTxbuf(0, pkt.data(), static_cast<int>(pkt.size()));
  return 0;
}
