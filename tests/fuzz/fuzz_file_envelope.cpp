// Panel data files: the envelope checks of a load and the record walk of
// a data block, on any bytes.
#include <cstddef>
#include <cstdint>

#include "file/file_fmt.h"
#include "menu_if/menu_codec.h"

namespace {
struct TakeAll : Menu_MenuTerm {
  bool interpret(uint16_t, const uint8_t* data, int length) override {
    volatile uint8_t x = 0;
    for (int i = 0; i < length; ++i) x = static_cast<uint8_t>(x ^ data[i]);
    return length != 3;  // some records are refused
  }
  int createTally(uint16_t*, uint8_t*, int, bool*) override { return -1; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int ids[] = {0x2100, 0x2120, 0x1002, 0x2002};
  for (int id : ids)
    if (pnlFile_CheckEnvelope(data, size, id) == 0) {
      // a file that passes: its data block lies inside the bytes
      TakeAll t;
      pnlFile_recvFile(&t, pnlFile_getDataBlock(data), static_cast<int>(pnlFile_getDataSize(data)));
    }
  TakeAll t;
  pnlFile_recvFile(&t, data, static_cast<int>(size));
  return 0;
}
