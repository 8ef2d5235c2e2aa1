// Serial tally requests from an editor: random frames from a random
// channel, on a master or not, against lines of random kinds and sizes;
// nothing may crash or overrun, and every answer frame must carry its own
// count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tally/tally_compute.h"
#include "tally/tally_links.h"
#include "tally/tally_master.h"
#include "tally/tally_output.h"
#include "tally/tally_setup.h"

namespace {

uint8_t g_kind[6][4], g_size[6], g_src1[6][256], g_src2[6][256];

void check_frame(int, const uint8_t* frame, int length) {
  if (length < 6 || length > 40 || frame[0] + 1 != length || frame[1] != 0x24 || frame[3] != 0xFF) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 300) return 0;
  Tally_Links().addSioOutputData = check_frame;
  const int channel = data[0] % 8 - 1;  // -1 .. 6
  tallymaster_flg = data[0] & 0x80 ? 1 : 0;
  const int line = data[1] % 6;
  std::memcpy(g_kind[line], data + 2, 4);
  g_size[line] = data[6] % 3;
  std::memset(g_src1[line], data[7], sizeof g_src1[line]);
  std::memset(g_src2[line], data[7] ^ 0x5A, sizeof g_src2[line]);
  for (int l = 0; l < 6; ++l) SerialTallyConfigAccessor[l] = {g_kind[l], g_src1[l], &g_size[l], g_src2[l]};
  // Some lit numbers in every map.
  for (int g = 0; g < tally_compute::kGroups; ++g) r_new[g][data[7] % 64] = g_new[g][data[1] % 64] = 0xA5A5;
  const uint8_t* frame = data + 8;
  const int length = static_cast<int>(size - 8);
  tallyser_proc_byReq(frame, length, channel);
  tallyser_proc_byReq256(frame, length, channel);
  return 0;
}
