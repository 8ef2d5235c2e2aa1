// Disk recorder answers as the DCU decoder hands them to the recorder
// layer: any bytes, any count, with list, open and name conversations
// and the list position taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/xsys.h"
#include "timeline_dev/tl_ddr.h"

namespace {
void quiet(int, const char*) {}
TlIdListEnt_t g_list[kIdListMax];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    xsys_set_sink(quiet);
    return true;
  }();
  (void)once;
  if (size < 3) return 0;
  static DcuDevInf_t dev;
  memset(&dev, 0, sizeof dev);
  dev.area.idList = (data[0] & 1) ? g_list : nullptr;
  dev.area.idListStep = data[0] & 2;
  dev.area.openStep = data[0] & 4;
  dev.area.nameReq = (data[0] >> 3) & 1;
  dev.area.idCount = static_cast<uint16_t>((data[0] & 0x10) ? kIdListMax - 1 : 0);
  if (data[0] & 0x20) dev.devFlags = kDevReady;
  dev.area.ddr.askHandle = data[1];
  // The answer in a buffer of its own size, so that a read past it is seen.
  std::vector<uint8_t> answer(data + 3, data + size);
  const int device = data[2] % 13;
  TLKF_Sd9pCmdDecode(&dev, static_cast<int>(answer.size()), answer.data(), device == 12 ? 255 : device);
  return 0;
}
