// Parameter lists of any content (as the menu application sends them)
// built into knob assignment sets, then encoded, shown and tallied: the
// first byte picks the knob index and the effect region's channels, the
// rest is the list; every send is summed so nothing is optimised away.
#include <cstdint>
#include <cstring>

#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "pnlmain_v/vol_asgn.h"

namespace {
uint32_t g_sum = 0;
int g_channels = 0;
int sink(int kind, int target, const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i) g_sum += p[i];
  g_sum += static_cast<uint32_t>(kind + target);
  return 0;
}
int eff_rgn() { return g_channels; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool done = [] {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
    zvkCmd_initTable(ZvkcTbl);
    qdeCmd_initTable(QdecTbl);
    VolAsgn_SetSendSinkForTest(sink);
    VolAsgn_Links().PnlBuf_GetEffRgnChannel = eff_rgn;
    return true;
  }();
  (void)done;
  if (size < 1) return 0;
  const int knob = data[0] & 3;
  g_channels = (data[0] >> 2) & 3;
  const uint8_t* list = data + 1;
  const uint32_t length = static_cast<uint32_t>(size - 1);
  PnlmainV_RapVolAsgnInit_Menu(knob, length, list, knob);
  const VolAsgnSet* set = PnlmainV_GetVolAsgn_menu(knob);
  volAsgn_encode(kVolModeKnob, knob, set, static_cast<int8_t>(data[0]), 34);
  volAsgn_encode(kVolModeTrackball, knob % 3, set, -5, 121);
  char text[20];
  volAsgn_para2asc(set, text, sizeof text);
  volAsgn_3Dpara2asc(set, text, sizeof text);
  g_sum += static_cast<uint32_t>(strlen(text));
  uint8_t raw[8];
  PnlmainV_ConvPara_FloatToShort(set, raw, 1.5f);
  // The list's own bytes as an answer from every host.
  for (int host = 1; host <= 6; ++host) {
    if (host <= 2) volAsgn_zvkDscrTallyProcAll(host, list, static_cast<int>(length));
    else volAsgn_qdeDscrTallyProcAll(host, list, static_cast<int>(length));
  }
  return 0;
}
