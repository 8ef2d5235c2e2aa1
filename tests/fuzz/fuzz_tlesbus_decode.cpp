// ES-Bus answers as the DCU decoder hands them to the cart layer: any
// bytes, any count, any flag byte, after transaction, list, open and ID
// request states and a cut enumeration position taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/xsys.h"
#include "timeline_dev/tl_esbus.h"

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
  if (size < 4) return 0;
  static DcuDevInf_t dev;
  memset(&dev, 0, sizeof dev);
  esbus_LocalInit();
  const int device = data[0] % 13 == 12 ? 255 : data[0] % 12;
  const int d = device == 255 ? 0 : device;
  ReqStatus[d] = data[1] % 3;
  DigiCartInf[d].busy = data[1] >> 2 & 1;
  dev.area.idList = (data[1] & 0x08) ? g_list : nullptr;
  dev.area.idListStep = data[1] & 0x10 ? 11 : 0;
  dev.area.openStep = data[1] & 0x20 ? 2 : 0;
  dev.area.idReqStep = data[1] & 0x40 ? 2 : 0;
  dev.area.idCount = static_cast<uint16_t>((data[1] & 0x80) ? kIdListMax - 1 : 0);
  SearchInfo[d].stack = data[2] & 3;
  SearchInfo[d].dirIndex = data[2] >> 2 & 15;
  // The answer in a buffer of its own size, so that a read past it is seen.
  std::vector<uint8_t> answer(data + 4, data + size);
  esbus_recvMessage(&dev, static_cast<int>(answer.size()), answer.data(), data[3], 0, 5, device);
  return 0;
}
