// The Tally thread's readers of foreign bytes: a tally queue message body
// (serial editor frames from the DCUs) and a switcher packet seen for its
// output assignment commands.  The first byte picks the reader; the rest
// is handed over as an exact-size copy, so a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tally/tally_decode.h"
#include "tally/tally_links.h"
#include "tally/tally_sio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Tally_Links().notifySioInput = [](const uint8_t* frame, int length, int) {
    volatile uint8_t sum = 0;
    for (int i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
  };
  std::vector<uint8_t> input(data + 1, data + size);
  input.shrink_to_fit();
  const uint8_t* p = input.empty() ? nullptr : input.data();
  if (data[0] & 1)
    tallySio_HandleBody(p, input.size());
  else
    checkZvkTallyCommand(1 + (data[0] >> 1 & 1), p, static_cast<int>(input.size()));
  return 0;
}
