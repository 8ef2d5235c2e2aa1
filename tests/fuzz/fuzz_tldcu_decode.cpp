// DCU answers as the command handler hands them to the timeline: any
// bytes, any byte count, from either DCU host, with the serial ports'
// device types taken from the input; and the send buffers armed from the
// same bytes, sent by a pass.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/xsys.h"
#include "slots/cmd_ctrl_slots.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tldev_links.h"

namespace {
uint8_t g_setup[kDcuPhysPorts][4];
void quiet(int, const char*) {}
void decode(void* dev, int length, const uint8_t* data, int) {
  // A decoder reads every byte it is given.
  volatile uint8_t sum = 0;
  for (int i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  static_cast<DcuDevInf_t*>(dev)->ansFlags = sum;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    xsys_set_sink(quiet);
    CmdCtrlSlots_Get().duv2Apl_checkHost = [](int h) { return h == 1 || h == 2 ? 1 : 0; };
    TlDevLinks& l = TlDev_Links();
    l.Pnlmain_GetSioPortSetup_Effective = [](int p) -> const uint8_t* { return g_setup[p]; };
    l.TLKF_VtrCmdDecode = decode;
    l.TLKF_Sd9pCmdDecode = decode;
    l.TLKF_VdcpCmdDecode = decode;
    l.esbus_recvMessage = [](void* dev, int length, const uint8_t* d, int, int, int, int) { decode(dev, length, d, 0); };
    l.esam_recvMessage = [](const uint8_t* frame, int length) { decode(&dcuUntInf[0].dev[0], length, frame, 0); };
    TLKF_DcuLocalInit();
    TLKF_DcuCheckHost();
    return true;
  }();
  (void)once;
  if (size < 2) return 0;
  const int host = 1 + (data[0] & 1);
  for (int p = 0; p < kDcuPorts; ++p) g_setup[(host - 1) * kDcuPorts + p][1] = static_cast<uint8_t>(data[1] + p) % 13;
  // A copy of exactly the bytes given: a read past them is a fault.
  std::vector<uint8_t> frame(data + 2, data + size);
  TLKF_DcuCmdDecode(host, frame.data(), static_cast<int>(frame.size()));
  if (DcuSendBuf_t* b = TLKF_DcuGetSendBuf(host - 1, data[0] >> 6)) {
    const int n = TLDCU_WCMD_SioSend(b->frame, data[1] % kDcuPorts, static_cast<int>(frame.size()), frame.data());
    TLKF_DcuSetSendBuf(b, static_cast<uint64_t>(n), data[0] >> 1 & 0x0F, data[1] & 0x08, data[1] >> 4, 0, 0, 0);
  }
  TLKF_DcuSendCommand();
  return 0;
}
