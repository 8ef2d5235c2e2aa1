// The timeline's keyframe and device logs take a packet's own count
// bytes for its length: any bytes, any count, any host or device type;
// nothing may be read past the bytes given, and the displays show what
// was stored.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/ringlog.h"
#include "timeline/timeline_log.h"

namespace {
int quiet(const char*, ...) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    LogInitialize();
    TimelineLog_Initialize();
    return true;
  }();
  (void)once;
  if (size < 2) return 0;
  const uint8_t which = data[0], kind = data[1];
  // An exact copy, so that a read past the bytes given is caught.
  std::vector<uint8_t> pkt(data + 2, data + size);
  const uint8_t* p = pkt.empty() ? nullptr : pkt.data();
  const int n = static_cast<int>(pkt.size());
  if (which & 1)
    (which & 2) ? TimelineLog_KeyFrame_Recv_Put(kind % 9, p, n) : TimelineLog_KeyFrame_Send_Put(kind % 9, p, n);
  else
    (which & 2) ? TimelineLog_Device_Recv_Put(kind % 13, kind >> 4, p, n)
                : TimelineLog_Device_Send_Put(kind % 13, kind >> 4, p, n);
  TimelineLog_Track_Put(kind, which, n, kind, which);
  if ((which & 0xF0) == 0xF0) {
    LogIfEntry_t e{};
    for (const char* name : {"timeline.keyframe.dme", "timeline.device.vtr", "timeline.track.function"})
      if (LogIfEntryGet_byName(name, &e) && e.display) e.display(quiet);
  }
  return 0;
}
