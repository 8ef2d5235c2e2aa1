// Setup item records from the menu: a MENU queue message (general message
// of sub-type 10) and the same bytes as a bare record, then encode passes.
#include "fuzz_setup_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup::Init(true);
  MenuGenMsgView v;
  if (Menu_GenMsg_Parse(data, size, &v) && v.sub_type == GENMSG_PANEL_SETUP) pnlStupCmd_decode(v.length, v.data);
  if (size <= 1024) pnlStupCmd_decode(static_cast<int>(size), data);
  fuzz_setup::Encode();
  return 0;
}
