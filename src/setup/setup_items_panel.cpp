// Panel hardware items: brightness, alarm, touch beep, sleep, the
// double-click, trackball and joystick sensitivities and the panel glow.
// Most writes go on at once to every panel module as a panel-wide
// setting record on the output queue.
#include <sys/ipc.h>

#include "common/msgq.h"
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"
#include "setup/setup_panel.h"

using namespace pnlstup_util;

namespace {

// These index the same engineering buffer that eng() returns; the sleep mode and time sit in
// separate bytes but have to be sent together.
constexpr size_t kWClick = 9859, kTouchBeep = 23875, kSleepMode = 23876, kSleepTime = 23877;

}  // namespace

// A queue message of type 1 whose body is {int32 4 (PHS_DEV), int32 1,
// line 255, unit 255, kind, number 255, value bytes}; the size given to
// the queue counts the body up to the last value byte.
void pnlStup_sendPanelSetting(uint8_t kind, const uint8_t* values, int n) {
  // The link is looked up on each call, and while it is not installed the setting is dropped
  // without a report. The limit of two value bytes also bounds the copy and the size computed
  // below.
  auto send = SetupLinks_Get().OutputMsgq_Send;
  if (!send || n < 1 || n > 2) return;
  StdMsg_QueueMessage msg{};
  msg.mtype = 1;
  msg.body.category = 4;
  msg.body.sub_category = 1;
  uint8_t* p = msg.body.payload;
  p[0] = 255;
  p[1] = 255;
  p[2] = kind;
  p[3] = 255;
  memcpy(p + 4, values, static_cast<size_t>(n));
  // Two int32 fields and four header bytes make 12, so a one-byte setting is sent with size 13 and
  // the two-byte sleep record with 14. As usual for msgsnd, mtype is not counted.
  send(&msg, static_cast<size_t>(12 + n), IPC_NOWAIT);  // a full queue drops the setting
}

namespace {

// The range is tested on the int before narrowing; otherwise 256 would pass as 0. An out-of-range
// value sends nothing.
void send_one(uint8_t kind, int value, int hi) {
  if (value < 0 || value > hi) return;
  const uint8_t v = static_cast<uint8_t>(value);
  pnlStup_sendPanelSetting(kind, &v, 1);
}
// Mode and time share the single kind 0xA1, so a caller that changes one must supply the current
// value of the other. Neither is range-checked here; that is left to the callers.
void send_sleep(int mode, int time) {
  const uint8_t v[2] = {static_cast<uint8_t>(mode), static_cast<uint8_t>(time)};
  pnlStup_sendPanelSetting(0xA1, v, 2);
}

void lcd_written(int, bool, uint8_t* b) { pnlStup_msgSendLCD_Bright(b[0]); }
void led_written(int, bool, uint8_t* b) { pnlStup_msgSendLED_Bright(b[0]); }
void sw_written(int, bool, uint8_t* b) { pnlStup_msgSendSW_Bright(b[0]); }
void beep_written(int, bool, uint8_t* b) { pnlStup_msgSendTouchBeep(b[0]); }
void sleep_mode_written(int, bool, uint8_t* b) { send_sleep(b[0], eng()[kSleepTime]); }
// The new time is paired with the stored mode. If that mode byte is neither 0 nor 1, nothing is
// sent.
void sleep_time_written(int, bool, uint8_t* b) {
  const uint8_t mode = eng()[kSleepMode];
  if (mode <= 1) send_sleep(mode, b[0]);
}
void wclick_written(int, bool, uint8_t* b) { pnlStup_msgSend_WClickSens(b[0]); }
// Unlike the other hooks here, this one ignores a write that leaves the value as it was. A real
// change goes both to the modules and to the local unlit lamp level.
void glow_written(int, bool changed, uint8_t* b) {
  if (!changed) return;
  pnlStup_msgSendPanelGlow(b[0]);
  if (auto f = SetupLinks_Get().PnlBuf_SetUnlitLampLevel) f(b[0] ? 1 : 0);
}

constexpr auto F = PnlStupRepeat::Flag;
// The limits 0 and 4 match the upper limit pnlStup_msgSendLCD_Bright gives to send_one. If only
// the row were widened, the new values would be accepted but never sent.
constexpr PnlStupDesc kLcd{0x9018, 0, 1, false, 0, 4, F, "LCD Brightness", nullptr, nullptr, lcd_written};
constexpr PnlStupDesc kLed{0x9019, 0, 1, false, 0, 4, F, "LED Brightness", nullptr, nullptr, led_written};
constexpr PnlStupDesc kSw{0x901A, 0, 1, false, 0, 4, F, "Switch Brightness", nullptr, nullptr, sw_written};
// The last field is the hook run after a write. It is null for the alarm, trackball and joystick
// rows, so their writes send no panel setting from here.
constexpr PnlStupDesc kAlarm{0x901B, 0, 1, false, 0, 1, F, "Alarm", nullptr, nullptr, nullptr};
constexpr PnlStupDesc kBeep{0x907F, 0, 1, false, 0, 1, F, "Touch Beep", nullptr, nullptr, beep_written};
constexpr PnlStupDesc kSleepModeD{0x9080, 0, 1, false, 0, 1, F, "Sleep Mode", nullptr, nullptr, sleep_mode_written};
constexpr PnlStupDesc kSleepTimeD{0x9081, 0, 1, false, 1, 255, F, "Sleep Time", nullptr, nullptr, sleep_time_written};
// The values 0 to 2 index the three-entry table in pnlStup_msgSend_WClickSens, so the row and that
// table must grow together.
constexpr PnlStupDesc kWClickD{0x9017, 0, 1, false, 0, 2, F, "W_CLIC", nullptr, nullptr, wclick_written};
constexpr PnlStupDesc kTbNormal{0x9013, 0, 1, false, 0, 2, F, "TB_Normal", nullptr, nullptr, nullptr};
constexpr PnlStupDesc kTbFine{0x9014, 0, 1, false, 0, 2, F, "TB_Fine", nullptr, nullptr, nullptr};
constexpr PnlStupDesc kJsNormal{0x9015, 0, 1, false, 0, 2, F, "JS_Normal", nullptr, nullptr, nullptr};
constexpr PnlStupDesc kJsFine{0x9016, 0, 1, false, 0, 2, F, "JS_Fine", nullptr, nullptr, nullptr};
constexpr PnlStupDesc kGlowD{0x908C, 0, 1, false, 0, 1, PnlStupRepeat::Quiet, nullptr, nullptr, nullptr, glow_written};

// The glow's flag area is one byte: its answer clears the whole byte.
int enc_glow(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  // Only the SEND mode needs special handling; file records come from the generic encoder.
  if (mode != PNLSTUP_SEND) return pnlStup_encDesc<kGlowD>(budget, mode, code, slot, buf, file);
  if (!slot || !buf) return 0;
  uint8_t* flags = reinterpret_cast<uint8_t*>(slot);
  if (flags[0] == 0) return 1;
  // An empty budget returns 0 with the flag still set, so the answer stays pending for a later
  // call.
  if (!budget || *budget == 0) return 0;
  if (!pnlStup_sendGenMsg(code, buf, 1)) return 0;
  --*budget;
  // The flag and the budget change only after a successful send, so a failed one can be tried
  // again.
  flags[0] = 0;
  return 1;
}

// The glow entry is written out by hand because it pairs the generic decoder with enc_glow.
const PnlStupItemOps kItems[] = {
    PNLSTUP_DESC_ITEM(kLcd, (pnlStup_defaultFill<1, 2>)),
    PNLSTUP_DESC_ITEM(kLed, (pnlStup_defaultFill<1, 2>)),
    PNLSTUP_DESC_ITEM(kSw, (pnlStup_defaultFill<1, 2>)),
    PNLSTUP_DESC_ITEM(kAlarm, (pnlStup_defaultFill<1, 1>)),
    PNLSTUP_DESC_ITEM(kBeep, (pnlStup_defaultFill<1, 1>)),
    PNLSTUP_DESC_ITEM(kSleepModeD, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kSleepTimeD, (pnlStup_defaultFill<1, 20>)),
    PNLSTUP_DESC_ITEM(kWClickD, (pnlStup_defaultFill<1, 1>)),
    PNLSTUP_DESC_ITEM(kTbNormal, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kTbFine, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kJsNormal, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kJsFine, (pnlStup_defaultFill<1, 0>)),
    {0x908C, pnlStup_decDesc<kGlowD>, enc_glow, pnlStup_defaultFill<1, 1>, 1, 1},
};

}  // namespace

void PnlStup_RegisterPanelItems() { PnlStup_RegisterGroup("panel", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0])); }

void pnlStup_msgSendLCD_Bright(int value) { send_one(0x91, value, 4); }
void pnlStup_msgSendLED_Bright(int value) { send_one(0x92, value, 4); }
void pnlStup_msgSendSW_Bright(int value) { send_one(0x93, value, 4); }
void pnlStup_msgSendTouchBeep(int value) { send_one(0xA0, value, 1); }
void pnlStup_msgSendPanelGlow(int value) { send_one(0xA2, value, 1); }
// This setting goes to a local setter instead of the output queue: 0, 1 and 2 become 15, 30 and
// 45. Other values are ignored, which lets pnlStup_MaintenanceInit pass the stored byte unchecked.
void pnlStup_msgSend_WClickSens(int value) {
  static const int kHoldFields[3] = {15, 30, 45};
  auto f = SetupLinks_Get().setDoubleClickInterval;
  if (f && value >= 0 && value <= 2) f(kHoldFields[value]);
}

// Applies the stored double-click, touch beep and sleep settings again without a menu write. The
// sleep mode must be checked here because send_sleep does not check it.
void pnlStup_MaintenanceInit() {
  const uint8_t* e = eng();
  if (!e) return;
  pnlStup_msgSend_WClickSens(e[kWClick]);
  if (e[kTouchBeep] <= 1) pnlStup_msgSendTouchBeep(e[kTouchBeep]);
  if (e[kSleepMode] <= 1) send_sleep(e[kSleepMode], e[kSleepTime]);
}

