// Vuroz Ode display objects: the bank lamps with the ten register
// buttons of the selected bank, the DELETE, bank-entry and UNDO lamps, the
// RUN and REWIND buttons and the macro status buttons of a pad.  A pad
// binds each object to its block's status area, then draws it on "Panel
// Status"; an object writes only through records it was bound to.
#pragma once
#include <cstdint>

struct LgDevLedStatus_t;
struct LgDevLcdStatus_t;
struct FpDisplayArgs;
struct NU_RgnSelector;

constexpr int FP_BANK_LEDS = 26;

// What a display reads of its pad: bank, region, global mode (4 macro)
// and motion mode (0 recall, 2 delete, 4 macro pause entry, 5 entry).
struct FP_PadView {
  int bank;
  int region;
  int glblMode;
  int mtnMode;
};

struct FP_BankDisplay {
  const FP_PadView* pad;
  LgDevLedStatus_t* bankLeds[FP_BANK_LEDS];
  LgDevLcdStatus_t* firstReg;  // B0; B1..B9 follow it
};
struct FP_MacroBankDisplay {
  const FP_PadView* pad;
  LgDevLedStatus_t* bankLeds[FP_BANK_LEDS];
  LgDevLcdStatus_t* firstReg;
};
struct FP_CurrentDisplay {
  const FP_PadView* pad;
};
struct FP_MacroCurrentDisplay {
  const FP_PadView* pad;
};
struct FP_DelDisplay {
  LgDevLedStatus_t* led;
  const FP_PadView* pad;
};
struct FP_MtnModeDisplay {
  const FP_PadView* pad;
  LgDevLedStatus_t* led;
};
struct FP_RewindDisplay {
  LgDevLcdStatus_t* dot;
  const FP_PadView* pad;
};
struct FP_RunDisplay {
  LgDevLcdStatus_t* enter;
  const NU_RgnSelector* selector;  // null: the pad's own region
  const FP_PadView* pad;
};
struct FP_UndoDisplay {
  LgDevLedStatus_t* led;
};
struct FP_MacroDisplay {
  LgDevLcdStatus_t* enter;
  LgDevLcdStatus_t* dot;
  const FP_PadView* pad;
  const void* reference;  // kept, not used
};

// ---- set-up and binding ---------------------------------------------------------------------
void pnu_x_FP_BankDisplay_init(FP_BankDisplay* d, const FP_PadView* pad);
void pnu_x_FP_MacroBankDisplay_init(FP_MacroBankDisplay* d, const FP_PadView* pad);
void FP_CurrentDisplay_init(FP_CurrentDisplay* d, const FP_PadView* pad);
void FP_MacroCurrentDisplay_init(FP_MacroCurrentDisplay* d, const FP_PadView* pad);
void FP_DelDisplay_init(FP_DelDisplay* d, const FP_PadView* pad);
void FP_MtnModeDisplay_init(FP_MtnModeDisplay* d, const FP_PadView* pad);
void FP_RewindDisplay_init(FP_RewindDisplay* d, const FP_PadView* pad);
void FP_RunDisplay_init(FP_RunDisplay* d, const NU_RgnSelector* selector, const FP_PadView* pad);
void FP_UndoDisplay_init(FP_UndoDisplay* d);
void FP_MacroDisplay_init(FP_MacroDisplay* d, const void* reference, const FP_PadView* pad);

void pnu_x_FP_BankDisplay_setLgBlockStatus(FP_BankDisplay* d, uint8_t* status);
void pnu_x_FP_MacroBankDisplay_setLgBlockStatus(FP_MacroBankDisplay* d, uint8_t* status);
void FP_DelDisplay_setLgBlockStatus(FP_DelDisplay* d, uint8_t* status);
void pnu_x_FP_MtnModeDisplay_setLgBlockStatus(FP_MtnModeDisplay* d, uint8_t* status);
void pnu_x_FP_RewindDisplay_setLgBlockStatus(FP_RewindDisplay* d, uint8_t* status);
void pnu_x_FP_RunDisplay_setLgBlockStatus(FP_RunDisplay* d, uint8_t* status);
void pnu_x_FP_MacroDisplay_setLgBlockStatus(FP_MacroDisplay* d, uint8_t* status);
// Binds the record; the first binding sends it unlit.
void FP_UndoDisplay_setLgBlockStatus(FP_UndoDisplay* d, LgDevLedStatus_t* led);

// ---- displays --------------------------------------------------------------------------------
void pnu_x_FP_BankDisplay_display(FP_BankDisplay* d);
void pnu_x_FP_MacroBankDisplay_display(FP_MacroBankDisplay* d);
void pnu_x_FP_MacroBankDisplay_displayRegs(FP_MacroBankDisplay* d);
void FP_DelDisplay_display(const FP_MtnModeDisplay* mtn, FP_DelDisplay* d);
void FP_MacroDelDisplay_display(FP_DelDisplay* d, int mode);
void pnu_x_FP_MtnModeDisplay_display(FP_MtnModeDisplay* d);
void pnu_x_FP_RewindDisplay_display(uint8_t* status, int block, FP_RewindDisplay* d);
void pnu_x_FP_RunDisplay_display(uint8_t* status, int block, FP_RunDisplay* d);
void pnu_x_FP_MacroDisplay_display(uint8_t* status, FP_MacroDisplay* d);
void pnu_x_FP_MacroStsLcdNandM(LgDevLcdStatus_t* rec);
void pnu_x_FP_MacroStsLcdTake(LgDevLcdStatus_t* rec);
void FP_UndoDisplay_flash(FP_UndoDisplay* d);
void FP_UndoDisplay_turnOff(FP_UndoDisplay* d);

// ---- the pads' drawing entries (one per display kind) --------------------------------------------
void FP_Display_Bank(uint8_t* status, const FpDisplayArgs* a);
void FP_Display_MacroBank(uint8_t* status, const FpDisplayArgs* a);
void FP_Display_Del(uint8_t* status, const FpDisplayArgs* a);
void FP_Display_MacroDel(uint8_t* status, const FpDisplayArgs* a);
void FP_Display_Macro(uint8_t* status, const FpDisplayArgs* a);
void FP_Display_MtnMode(uint8_t* status, const FpDisplayArgs* a);
void FP_Display_Run(uint8_t* status, const FpDisplayArgs* a);
void FP_Display_Rewind(uint8_t* status, const FpDisplayArgs* a);
void FP_Display_Undo(uint8_t* status, const FpDisplayArgs* a);
void FP_Display_resetForTest();
