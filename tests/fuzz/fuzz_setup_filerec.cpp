// A setup file image loaded record by record, then saved again.
#include "fuzz_setup_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup::Init(true);
  size_t pos = 0;
  int length = 0;
  const uint8_t* rec = nullptr;
  while (pnlStupFile_NextRecord(data, size, &pos, &length, &rec) == 1) pnlStupCmd_decode(length, rec);
  static uint8_t out[1024 * 1024];  // every registered item's records
  PnlStupFileBuf f{out, sizeof out, 0};
  pnlStupCmd_encodeEngFile(&f);
  fuzz_setup::Encode();
  return 0;
}
