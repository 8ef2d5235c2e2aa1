// Manual machine control commands as the timeline takes them from its
// queue: any command number of the manual set with any payload (the rest
// of the message body zero), against twelve ready devices whose types
// come from the input, then the manual tracks run for a few fields.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/flog.h"
#include "common/xsys.h"
#include "timeline/fcb.h"
#include "timeline/timeline.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_mancmd.h"
#include "timeline_dev/tldev_links.h"

namespace {
void quiet(int, const char*) {}
uint8_t g_setup[kDcuPhysPorts][64];
void (*g_cmd[TL_CMD_COUNT])(const uint8_t*) = {};
const int kCmds[] = {37, 38, 39, 40, 41, 42, 44, 45, 46, 51, 52, 58, 60, 61, 62, 63, 64, 65};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    xsys_set_sink(quiet);
    TlDevLinks& l = TlDev_Links();
    l.Pnlmain_GetSioPortSetup_Effective = [](int p) -> const uint8_t* {
      return p >= 0 && p < kDcuPhysPorts ? g_setup[p] : nullptr;
    };
    l.devNo_Setup_PortNo = [](int d) { return d >= 0 && d < 12 ? d : -1; };
    TLMC_ManCmdBind(g_cmd);
    return true;
  }();
  (void)once;
  if (size < 8) return 0;
  TLKF_DcuLocalInit();
  fcbInit();
  // Bytes 0-5: the device types of devices 0..11 (a nibble each) and
  // their option bytes 20 to 36 from byte 6; then the command.
  for (int d = 0; d < 12; ++d) {
    memset(g_setup[d], 0, sizeof g_setup[d]);
    g_setup[d][1] = static_cast<uint8_t>(data[d / 2] >> (4 * (d & 1)) & 0x0F);
    for (int b = 20; b <= 36; ++b) g_setup[d][b] = static_cast<uint8_t>(data[6] >> (b & 7));
    dcuUntInf[0].dev[d].devFlags = kDevReady;
  }
  tlFldTyp = data[7] & 1;
  const int cmd = kCmds[data[7] % (sizeof kCmds / sizeof kCmds[0])];
  uint8_t body[1516] = {};
  memcpy(body, data + 8, size - 8 < sizeof body ? size - 8 : sizeof body);
  g_cmd[cmd](body);
  for (int f = 0; f < 24; ++f) {
    fcbExec(f & 1);
    TLKF_DcuSendCommand();
  }
  return 0;
}
