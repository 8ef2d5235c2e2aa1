// Odetics, AMP and DVEous ports: answers of any bytes decoded between
// sense passes while conversations run, with states taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/xsys.h"
#include "timeline_dev/tl_amp.h"
#include "timeline_dev/tl_dveous.h"
#include "timeline_dev/tl_odetics.h"
#include "timeline_dev/tl_vtr.h"

namespace {
void quiet(int, const char*) {}
TlIdListEnt_t g_list[kIdListMax];
TlIdListEnt_t g_folders[kIdListMax];
typedef void (*Sense)(int, void*, int, int, int);
const Sense kSense[] = {TLKF_OdeticsDeviceSense, TLKF_AmpDeviceSense, TLKF_DVEousDeviceSense};

// Frees the unit's send buffers (nothing sends them here).
void free_buffers() {
  DcuUnitInf_t& u = dcuUntInf[0];
  memset(u.listH, 0, sizeof u.listH);
  memset(u.listM, 0, sizeof u.listM);
  memset(u.listL, 0, sizeof u.listL);
  memset(u.poolH, 0, sizeof u.poolH);
  memset(u.poolM, 0, sizeof u.poolM);
  memset(u.poolL, 0, sizeof u.poolL);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    xsys_set_sink(quiet);
    return true;
  }();
  (void)once;
  if (size < 4) return 0;
  DcuDevInf_t& d = dcuUntInf[0].dev[3];
  // The record is global and outlives each input, so it is cleared first; otherwise states left by
  // one input would change the run of the next.
  memset(&d, 0, sizeof d);
  free_buffers();
  const Sense sense = kSense[data[0] % 3];
  // data[1] is split by bits: 0x5A gives sense step 2, a ready device, open mode 1 and name
  // request 1.
  d.senseStep = static_cast<uint8_t>(data[1] & 7);
  d.devFlags = (data[1] & 8) ? kDevReady : 0;
  d.area.idList = g_list;
  d.area.fileReq.folderList = g_folders;
  d.area.idListStep = static_cast<uint8_t>(data[2] & 7);
  d.area.openStep = static_cast<uint8_t>(data[2] >> 4);
  d.area.openMode = static_cast<uint8_t>((data[1] >> 4) & 1);
  d.area.folderListStep = static_cast<uint8_t>(data[3] & 7);
  d.area.folderChangeStep = static_cast<uint8_t>((data[3] >> 3) & 7);
  d.area.folderNameStep = static_cast<uint8_t>(data[3] >> 6);
  d.area.nameReq = static_cast<uint8_t>(data[1] >> 6);
  // Both names fill 24 bytes and are copied without their terminating zero.
  memcpy(d.area.openName, "CLIP_NAME_THAT_IS_LONGER", 24);
  memcpy(d.area.fileReq.folderChangeName, "FOLDER_NAME_THAT_IS_LONG", 24);
  // Then answers {length, bytes}, each followed by a sense pass.
  size_t at = 4;
  int parity = 0;
  while (at < size) {
    const size_t n = data[at++];
    // The length byte is clipped to what is left: a 5 with 3 bytes remaining takes 3. A 0 gives an
    // empty answer, still followed by a sense pass, and the loop ends because the length byte
    // itself is consumed.
    const size_t take = n < size - at ? n : size - at;
    TLKF_VtrCmdDecode(&d, static_cast<int>(take), data + at, 255);
    at += take;
    // Parity flips before the call, so the passes see 1, 0, 1 and so on.
    sense(parity ^= 1, &d, 0, 3, 6);
    free_buffers();
  }
  return 0;
}
