// Bodies of the analogue queue (+1020) of any content through Panel
// Main V's decoder: lever, knob, trackball and joystick records on the
// panel model of the panel fuzz targets, every lever path live (setup
// split and timing items from the input), urgent sends counted, the
// per-field steps run after every input.
#include "fuzz_pnlmain_common.h"
#include "pnlmain_v/vmain_dispatch.h"
#include "pnlmain_v/vmain_dsk.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlmain_v/vmain_thread.h"
#include "pnlmain_v/vmain_trans.h"

namespace {
uint32_t g_sends = 0;
int count_send(int, const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i) g_sends += p[i];
  return 1;
}
void touch_event(LG_EV_MESSAGE* ev) { fuzz_pnlmain::g_sum += ev->value[0] + ev->value[7]; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_pnlmain::Init();
  static bool done = [] {
    Vmain_SetSendSinkForTest(count_send);
    PnlmainVLinks& k = PnlmainV_Links();
    k.v_main_vol = touch_event;
    k.v_main_PNU_X_keyerVol = touch_event;
    k.v_main_tb_decod = touch_event;
    for (int m = 0; m < 4; ++m) {
      Pnlmain_Setdsk_fader_setup_dt_ea(m, 0, m);
      Pnlmain_Setdsk_fader_setup_dt_key(m, 0, 32 + m);
    }
    return true;
  }();
  (void)done;
  if (size < 1) return 0;
  // First byte: split switch of line 0..3 and the direction of effect 0..3.
  Pnlmain_Setsp_fader_sw_on(data[0] & 3, (data[0] & 4) ? 255 : (data[0] >> 3) & 1);
  PnlmainV_SetTr_DirectionPl(data[0] & 3, data[0] >> 6);
  uint8_t body[kStdMsgBodySize];
  const int n = fuzz_pnlmain::Body(STDMSG_CAT_PHS_DEV, data + 1, size - 1, body);
  Vmain_DecodeMessage(body, n);
  zvkcom_limit_auto_sp_fader_send();
  dsk_limit_auto_fader_send();
  return 0;
}
