// 9-pin answers as the DCU decoder hands them to the VTR layer: any
// bytes, any count, after pending commands and list and open states
// taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/xsys.h"
#include "timeline_dev/tl_vtr.h"

namespace {
void quiet(int, const char*) {}
TlIdListEnt_t g_list[kIdListMax];
TlIdListEnt_t g_folders[kIdListMax];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    xsys_set_sink(quiet);
    return true;
  }();
  (void)once;
  if (size < 6) return 0;
  static DcuDevInf_t dev;
  memset(&dev, 0, sizeof dev);
  dev.area.idList = (data[0] & 1) ? g_list : nullptr;
  dev.area.idListStep = data[0] & 2;
  dev.area.openStep = data[0] & 4;
  dev.area.folderListStep = dev.area.folderChangeStep = dev.area.folderNameStep = data[0] & 8;
  dev.area.idCount = static_cast<uint16_t>((data[0] & 0x10) ? kIdListMax - 1 : 0);
  dev.area.fileReq.folderList = (data[0] & 0x20) ? g_folders : nullptr;
  dev.area.fileReq.folderCount = static_cast<uint16_t>((data[0] & 0x40) ? kIdListMax - 1 : 0);
  // Up to three pending commands.
  DcuSendBuf_t b{};
  for (int i = 0; i < (data[1] & 3); ++i) {
    memcpy(b.frame + 6, data + 2, 4);
    b.frame[6] = static_cast<uint8_t>(b.frame[6] + i);
    tl_set_dev_snd_lst(&dev.sndList, &b);
  }
  std::vector<uint8_t> answer(data + 6, data + size);
  TLKF_VtrCmdDecode(&dev, static_cast<int>(answer.size()), answer.data(), data[1] >> 2);
  return 0;
}
