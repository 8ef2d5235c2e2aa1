// Keyframe packets as the answer decoders receive them: any bytes, any
// count (one or two bytes), any region position and kind; no reader may
// look past the bytes received, and a refused field changes nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "timeline/timeline_slots.h"
#include "timeline/tl_kfcodec.h"

namespace {
int g_mode = 0;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t ctl = data[0], pos = data[1];
  g_mode = ctl & 3;
  Timeline_Slots().KF_pnlStup_getDmeDpdlMode = [] { return g_mode & 1; };
  Timeline_Slots().KF_zvkCmd_SetupSys_Ope_Qde_3GMode = [] { return g_mode >> 1; };
  // An exact copy, so that a read past the bytes given is caught.
  std::vector<uint8_t> pkt(data + 2, data + size);
  uint8_t* p = pkt.empty() ? nullptr : pkt.data();
  const size_t n = pkt.size();
  (void)TLKF_GetCmdLen(p, n);
  (void)TLKF_GetCmd(p, n);
  (void)TLKF_ChkCmd(p, n);
  (void)TLKF_GetCmdID(p, n);
  (void)TLKF_GetCmdTableID(p, n);
  const uint8_t* d = TLKF_GetCmdData(p, n);
  if (d && (d < p || d >= p + n)) __builtin_trap();
  uint8_t out[2];
  (void)TLKF_GetReginId(p, n, pos, out, ctl >> 2);
  for (int addr : {KFP_DME, KFP_ZVK, KFP_PNL, KFP_MACRO, 0x12}) {
    const int len = TLKF_GetFullRgnLen(addr, p, n);
    if (len < 0 || static_cast<size_t>(len) > n) __builtin_trap();
  }
  return 0;
}
