// The switcher's attribute answer decoders over arbitrary region items:
// each input is an exact-size copy, so a read past it is caught; every
// step must consume at least one byte and never more than were left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "snapshot/ss_zvk_engn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const SS_ZVKAttrSetter kSetters[5] = {SS_ZVKSSEngn_setDissOneRgn, SS_ZVKSSEngn_setGpiOneRgn,
                                               SS_ZVKSSEngn_setAutoTransOneRgn, SS_ZVKSSEngn_setXptHoldOneRgn,
                                               SS_ZVKSSEngn_setDissDurOneRgn};
  const SS_ZVKAttrSetter setter = kSetters[data[0] % 5];
  const int host = 1 + (data[0] >> 7);
  const int n = data[1];  // registers 0..255: beyond the image is ignored
  std::vector<uint8_t> items(data + 2, data + size);
  const SS_PhsRgn* arr[100];
  SS_PhsRgnGrp g;
  SS_PhsRgnGrp_init(&g, arr, 100);
  int pos = 0, left = static_cast<int>(items.size());
  while (left > 0) {
    const int used = setter(SS_ZVKSSEngn_getStrct(host), n, items.data() + pos, left, &g);
    if (used <= 0 || used > left) abort();
    pos += used;
    left -= used;
  }
  return 0;
}
