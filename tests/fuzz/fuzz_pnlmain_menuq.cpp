// Bodies of the panel menu queue (+1080) of any content through Panel
// Main's MENU decoder: every sub-category (the first input byte picks
// it), general messages of every sub-type (sub-type 10 into the setup
// store), timeline codes, page switches, DME channel records and
// FLASH_WR ids.
#include "fuzz_pnlmain_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_pnlmain::Init();
  if (size < 1) return 0;
  uint8_t rest[kStdMsgBodySize];
  const int32_t sub = data[0] % 13;
  const size_t n = size - 1 > sizeof rest - 4 ? sizeof rest - 4 : size - 1;
  memcpy(rest, &sub, 4);
  memcpy(rest + 4, data + 1, n);
  uint8_t body[kStdMsgBodySize];
  const int len = fuzz_pnlmain::Body(STDMSG_CAT_MENU, rest, n + 4, body);
  pnlMain_decode_menuMsg(body, len);
  // The same bytes as a timeline message and as general message data.
  tlMenuMsgRecv(static_cast<int>(n), data + 1);
  if (n >= 2) pnlMain_decode_genMsg(data[1] | (data[2] << 8), static_cast<int>(n - 2), data + 3);
  return 0;
}
