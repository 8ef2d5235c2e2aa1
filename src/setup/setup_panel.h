// Panel hardware items: registration, the senders of the panel-wide
// setting records and the start-up push of the stored settings.
#pragma once
#include <cstdint>

void PnlStup_RegisterPanelItems();
// A panel-wide setting record (1 or 2 value bytes) of device kind `kind`
// on the output queue, without waiting.
void pnlStup_sendPanelSetting(uint8_t kind, const uint8_t* values, int n);
// Panel-wide setting records on the output queue (nothing for a value
// out of range).
void pnlStup_msgSendLCD_Bright(int value);
void pnlStup_msgSendLED_Bright(int value);
void pnlStup_msgSendSW_Bright(int value);
void pnlStup_msgSendTouchBeep(int value);
void pnlStup_msgSendPanelGlow(int value);
// Double-click sensitivity 0..2 -> hold count 15, 30, 45 fields.
void pnlStup_msgSend_WClickSens(int value);
// Pushes the stored double-click, touch beep and sleep settings.
void pnlStup_MaintenanceInit();
