// Data requests of any scope followed by the per-field step that serves
// them, and output-queue messages (status records of every kind, panel
// records, field ticks, reboot timers) as the output thread reads them.
#include "fuzz_pmp_common.h"
#include "pmp_if/pmp_ptcl.h"
#include "pmp_if/pmp_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint8_t codes[16];
  memset(codes, 0xFF, sizeof codes);
  for (int i = 0; i < 4; ++i) codes[i] = static_cast<uint8_t>(19 + 2 * (data[i] % 18));
  fuzzpmp::BuildPanel(codes, sizeof codes);
  data += 4;
  size -= 4;
  // Records {length byte, body} until the bytes run out.
  while (size >= 1) {
    size_t n = data[0];
    data += 1;
    size -= 1;
    if (n > size) n = size;
    if (n >= 1 && (data[0] & 1)) {
      // A data request frame of up to 4 payload bytes.
      uint8_t frame[32];
      int plen = static_cast<int>(n - 1 < 4 ? n - 1 : 4);
      memcpy(frame + PMP_OFS_PAYLOAD, data + 1, static_cast<size_t>(plen));
      int fsize = PmpPtcl_SetHeader(frame, PMP_CID_DATA_REQ, plen);
      Pmp_DecodeCommand(data[0] >> 4, fsize, frame, -1);
    } else {
      Output_HandleMessage(data, static_cast<int>(n));
    }
    int32_t vd = 5;
    Output_HandleMessage(reinterpret_cast<const uint8_t*>(&vd), 4);
    data += n;
    size -= n;
  }
  return 0;
}
