// Bodies of the panel queue (+1010) of any content through Panel Main's
// decoders: switch events (PHS_DEV) and node-path requests (PNL_OP).
// The first input byte picks the category; the rest follows it.
#include "fuzz_pnlmain_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_pnlmain::Init();
  if (size < 1) return 0;
  uint8_t body[kStdMsgBodySize];
  const bool op = data[0] & 1;
  const int n = fuzz_pnlmain::Body(op ? STDMSG_CAT_PNL_OP : STDMSG_CAT_PHS_DEV, data + 1, size - 1, body);
  if (op)
    pnlMain_decode_pnlOpMsg(body, n);
  else
    pnlMain_decode_phsDevMsg(body, n);
  return 0;
}
