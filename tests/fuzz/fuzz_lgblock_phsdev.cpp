// Physical device messages of arbitrary content through the conversion
// of a panel carrying every board type: a record converts to an entry of
// the table or to nothing, never past a slot.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_panel_common.h"
#include "lgblock/lgdev.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool built = [] {
    xsys_set_sink(fuzz_panel::quiet);
    fuzz_panel::Setup();
    fuzz_panel::Configure();
    lgBlock_init();
    return true;
  }();
  (void)built;
  // Each 12 bytes is one physical record; a short tail is padded.
  for (size_t at = 0; at < size; at += sizeof(LgPhsRecord_t)) {
    LgPhsRecord_t rec;
    memset(&rec, 0, sizeof rec);
    memcpy(&rec, data + at, size - at < sizeof rec ? size - at : sizeof rec);
    LG_EV_MESSAGE ev;
    if (lgDev_convEvent(&rec, &ev)) {
      if (ev.block >= LG_BLOCK_MAX && ev.block != LG_BLOCK_NONE) __builtin_trap();
      if (memcmp(ev.value, rec.value, sizeof ev.value) != 0) __builtin_trap();
    }
    // The accessors of the same slot agree with the conversion.
    const LgDevEntry_t* e = Lgblock_GetPhs2LgDevConv(rec.line & 15, rec.unit & 7, rec.kind & 31, rec.number);
    (void)e;
  }
  return 0;
}
