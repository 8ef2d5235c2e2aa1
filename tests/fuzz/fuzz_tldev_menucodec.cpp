// The menu's command tree of the devices' register data from any bytes:
// byte 0 picks the group (13, 14, 15, 19 or any), byte 1 the devices that
// have a VTR port, the rest is the command; then tally requests named by
// the input and reply passes until the tree has nothing left to say.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/xsys.h"
#include "menu_if/menu_msg.h"
#include "timeline/timeline_slots.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_vtrstat.h"
#include "timeline_dev/tl_devreg.h"
#include "timeline_dev/tl_macroreg.h"
#include "timeline_dev/tl_misccodec.h"
#include "timeline_dev/tldev_links.h"

namespace {
void quiet(int, const char*) {}
uint8_t g_setup[kDcuPhysPorts][64];
int g_exists = 0;
const int kGroups[] = {13, 14, 15, 19};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    xsys_set_sink(quiet);
    TlDevLinks& l = TlDev_Links();
    l.Pnlmain_GetSioPortSetup_Effective = [](int p) -> const uint8_t* {
      return p >= 0 && p < kDcuPhysPorts ? g_setup[p] : nullptr;
    };
    l.devNo_Setup_PortNo = [](int d) { return d >= 0 && d < 12 ? d : -1; };
    TimelineSlots& tl = Timeline_Slots();
    tl.TLMC_GetUnitPort = TLMC_GetUnitPort;
    tl.TLMC_GetSioDevInf = TLMC_GetSioDevInf;
    tl.duv2Apl_checkDev = duv2Apl_checkDev;
    tl.TLKF_VtrGetCurrentTime = TLKF_VtrGetCurrentTime;
    tl.TLKF_DevGetExistStatus = [](int, uint8_t* e) {
      *e = static_cast<uint8_t>(g_exists);
      return 1;
    };
    DEV_RegCodecBind();
    TLMacro_RegCodecBind();
    return true;
  }();
  (void)once;
  if (size < 2) return 0;
  const int group = data[0] < 4 ? kGroups[data[0]] : data[0];
  for (int d = 0; d < 12; ++d) g_setup[d][1] = (data[1] >> (d % 8) & 1) ? 2 : 0;
  g_exists = data[1] >> 7;
  // A copy of exactly the command's bytes: a read past them is a fault.
  std::vector<uint8_t> cmd(data + 2, data + size);
  miscCodecTbl_decode(group, static_cast<int>(cmd.size()), cmd.data());
  for (size_t i = 2; i + 2 < size && i < 12; i += 3)
    miscCodecTbl_requestTally(static_cast<MiscCmdId>(data[i] % (MISC_CMDS + 2)), data[i + 1], data[i + 2], data[i]);
  DEV_vtrWorkBufTallyBackAllElement(data[1] % 13);
  // The panel's reply passes (the batch goes nowhere here), then what
  // is left in one loop.
  for (int pass = 0; pass < 4; ++pass) miscCodecTbl_sendTally();
  for (int pass = 0; pass < 64; ++pass) {
    mpgMsgInit(1);
    if (miscCodecTbl_sendTallyLimited(miscCodecTbl_getCodecTbl(), 5) == 0) break;
  }
  mpgMsgInit(1);
  return 0;
}
