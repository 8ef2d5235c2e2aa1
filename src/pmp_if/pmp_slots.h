// What the module link uses of other subsystems, as named slots their
// owners fill when they are linked in.  An empty slot gives the neutral
// answer written beside it.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- setup store ------------------------------------------------------------
// Byte offsets in the engineering setup buffer (`SetupMasterEngBuf`).
constexpr size_t PMP_SETUP_ENG_SIZE = 93424;
constexpr size_t PMP_SETUP_ENG_LED_BRIGHT = 9856;
constexpr size_t PMP_SETUP_ENG_LCD_BRIGHT = 9857;
constexpr size_t PMP_SETUP_ENG_OLED_BRIGHT = 9858;
constexpr size_t PMP_SETUP_ENG_TOUCH_BEEP = 23875;
constexpr size_t PMP_SETUP_ENG_SLEEP_SW = 23876;
constexpr size_t PMP_SETUP_ENG_SLEEP_MIN = 23877;
constexpr size_t PMP_SETUP_ENG_USER_COLOR = 89944;  // + 3 x n: red, green, blue
// Offset of the 128-byte module hardware-code table in the master image.
constexpr size_t PMP_SETUP_PANEL_KY_HW = 1010440;

struct PmpSetupProvider {
  // SetupMasterEngBuf: the engineering setup (PMP_SETUP_ENG_SIZE bytes).
  // Empty: a zeroed buffer of that size, as a factory-fresh panel holds.
  uint8_t* (*eng_buf)() = nullptr;
  // SetupMasterPanel: the master image.  Empty: a zeroed 128-byte
  // hardware-code table of our own.
  uint8_t* (*panel_image)() = nullptr;
  // Setup_IsKeepBrightnessOfRedLED.  Empty: false.
  bool (*keep_red_led)() = nullptr;
  // Set_SUP_SoftReset_Flag (when a reboot countdown ends).  Empty: nothing.
  void (*set_soft_reset_flag)(int flag) = nullptr;
  // pnlStup_msgSendTouchBeep (setting).  Empty: nothing is sent.
  void (*send_touch_beep)(int setting) = nullptr;
};
PmpSetupProvider& PmpSetup_Provider();

// One byte of the engineering setup (0 past its end).
uint8_t PmpSetup_EngByte(size_t offset);
// The 128-byte module hardware-code table of the setup.
uint8_t* PmpSetup_KyHwTable();
bool PmpSetup_KeepRedLed();

// ---- panel model, ten-key, shot box, menu link, self-diagnosis --------------
struct PmpNeighbours {
  // Run in this order after a configuration change, between the output
  // store's rebuild and the unit-configuration messages.  Each runs with
  // the configuration lock held.  Empty: skipped.
  void (*lgBlock_init)() = nullptr;
  void (*PnlBuf_init2)() = nullptr;  // the work buffer's second stage for a rebuild
  void (*NU_SsTenKey_init)() = nullptr;  // of NU_SsTenKey_getStrct(0)
  void (*SBU_SbUtil_initStrct)() = nullptr;
  // pnlCnfgCmd_sendKyUnitConfig (line), called for lines 0 to 15 last,
  // still under the lock.
  void (*pnlCnfgCmd_sendKyUnitConfig)(int line) = nullptr;
  // fader_hard_non_sync_sw_init: when a connection binds to a line
  // ("PMP Rx", no lock held).
  void (*fader_hard_non_sync_sw_init)() = nullptr;
  // pnlMainSelfdiag_DecodePmp (line, report, length): a self-diagnosis
  // report ("PMP Rx", no lock held; `length` bytes may be fewer than 8).
  void (*pnlMainSelfdiag_DecodePmp)(int line, const uint8_t* report, int length) = nullptr;
  // pnlMainSelfdiag_ModuleDisconnected (line): the line's connection
  // dropped ("PMP Rx", configuration lock held).
  void (*pnlMainSelfdiag_ModuleDisconnected)(int line) = nullptr;
};
PmpNeighbours& PmpIf_Neighbours();

// Empties every slot (tests only).
void PmpSlots_ResetForTest();
