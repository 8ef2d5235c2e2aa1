// DME keyframe answers as the command handler passes them: any bytes from
// either switcher host, in every setup mode, into a mirror whose regions
// name every effect; nothing may be read or written outside the packet or
// the mirror.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/xsys.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_qde.h"

namespace {
int g_mode = 0;
void quiet(int, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    xsys_set_sink(quiet);
    TLKF_QdeLocalInit();
    PHS_REGION_SELECT all{};
    for (int n = 0; n < 4; ++n) {
      all.dme[n].host = 3 + n;
      all.dme[n].channel = 0x0F;
    }
    TLKF_QdeCheckRegion(&all, &all);
    return true;
  }();
  (void)once;
  if (size < 2) return 0;
  g_mode = data[0] & 7;
  TimelineSlots& s = Timeline_Slots();
  s.KF_pnlStup_getDmeDpdlMode = [] { return g_mode & 1; };
  s.KF_zvkCmd_SetupSys_Ope_3GMode = [] { return (g_mode >> 1) & 1; };
  s.KF_zvkCmd_SetupSys_Ope_Qde_3GMode = [] { return (g_mode >> 2) & 1; };
  for (QdePrcInf_t& r : qdePrcInf) {
    r.ansRgn.local.bmp = r.ansRgn.global.bmp = 0x0F;
    r.stsRgn = r.ansRgn;
    r.durWaitRgn = r.ansRgn;
  }
  // An exact copy, so that a read past the bytes given is caught.
  std::vector<uint8_t> pkt(data + 2, data + size);
  const int host = 3 + (data[1] & 3);
  TLKF_QdeCmdDecode(host, pkt.empty() ? nullptr : pkt.data(), static_cast<int>(pkt.size()));
  return 0;
}
