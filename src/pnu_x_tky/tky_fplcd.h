// Vuroz Ode LCD legends: each writer builds one LCD button image (zeroed
// first) and hands it to the change filter, which sends it only when it
// changed.  '|' in a text starts the second line.  Also the one-shot
// flash requests per block (set on "Panel Main" by key actions, used and
// cleared by the next drawing on "Panel Status") and the rule of which
// transition keys a pad may offer under the video format.
#pragma once
#include <cstdint>

struct LgDevLcdStatus_t;

// LCD colour codes.
enum FpLcdColour : uint8_t {
  FPC_OFF, FPC_BLACK, FPC_WHITE, FPC_GRAY, FPC_LIGHTGRAY, FPC_BLUEGRAY, FPC_AMBER, FPC_GREEN, FPC_DARKGREEN,
  FPC_DARKBLUE, FPC_PURPLE, FPC_LIGHTPURPLE, FPC_CYAN, FPC_RED
};
// Lamp levels of an LCD button.
enum FpLcdLevel : uint8_t { FPL_OFF, FPL_LOW, FPL_HIGH, FPL_BLINK, FPL_FLASH };

// LCD records of a Vuroz Ode block's status area.
enum FpLcdRecord : int { FPR_ENTER = 0, FPR_DOT = 1, FPR_B0 = 2, FPR_BA = 12, FPR_BB = 13, FPR_BC = 14, FPR_COUNT = 15 };
LgDevLcdStatus_t* FP_LcdRecord(uint8_t* status, int record);

// ---- image writers ----------------------------------------------------------------------------
void pnu_x_fp_LCD_DISP_OUTPUT(LgDevLcdStatus_t* rec, const char* text, uint8_t character, uint8_t background,
                              uint8_t level, uint8_t attr_a, uint8_t attr_b);
void pnu_x_fp_LCD_DISP_OUTPUT2(LgDevLcdStatus_t* rec, const char* text1, const char* text2, uint8_t character,
                               uint8_t background, uint8_t level, uint8_t attr_a1, uint8_t attr_a2, uint8_t attr_b);

// ---- register legends -------------------------------------------------------------------------
void pnu_x_fp_LCD_DISP_REGNO(LgDevLcdStatus_t* rec, int number, int filled, int current, int flash);
void pnu_x_fp_LCD_DISP_REGNAME(LgDevLcdStatus_t* rec, const char* label, int current, int flash);
void pnu_x_fp_LCD_DISP_REGNAME_or_NO(LgDevLcdStatus_t* rec, int filled, int current, const char* label, int number);
void pnu_x_fp_LCD_DISP_TENKEY(LgDevLcdStatus_t* rec, int digit);
void pnu_x_fp_LCD_DISP_BLANK(LgDevLcdStatus_t* rec);

// ---- fixed and state legends (status = the block's status area) --------------------------------
void pnu_x_fp_LCD_DISP_ENTER_ENTER(uint8_t* status);
void pnu_x_fp_LCD_DISP_BA_EXIT(uint8_t* status);
void pnu_x_fp_LCD_DISP_BB_CLEAR(uint8_t* status);
void pnu_x_fp_LCD_DISP_BA_PREVBANK(uint8_t* status);
void pnu_x_fp_LCD_DISP_BB_NEXTBANK(uint8_t* status);
void pnu_x_fp_LCD_DISP_DOT_PTNNO(uint8_t* status);
void pnu_x_fp_LCD_DISP_B0_MIX(uint8_t* status, int type);
void pnu_x_fp_LCD_DISP_DOT_WIPE(uint8_t* status, int type);
void pnu_x_fp_LCD_DISP_ENTER_DMEWIPE(uint8_t* status, int type);
void pnu_x_fp_LCD_DISP_KEYn(LgDevLcdStatus_t* rec, int key, int current, int enabled);
void pnu_x_fp_LCD_DISP_BA_TC(uint8_t* status, int on);
void pnu_x_fp_LCD_DISP_B4_PAUSE(uint8_t* status, int on);
void pnu_x_fp_LCD_DISP_B6_ALL(uint8_t* status);
void pnu_x_fp_LCD_DISP_B8_AUTO_INSERT(uint8_t* status);
// A text at a pad position (FpLcdPos), lit or in its plain look.
void FP_LcdText(uint8_t* status, int position, const char* text, int lit);

// ---- flashing legends ---------------------------------------------------------------------------
void pnu_x_fp_LCD_DISP_DOT_PREV(uint8_t* status, int block);
void pnu_x_fp_LCD_DISP_ENTER_NEXT(uint8_t* status, int block);
void pnu_x_fp_LCD_DISP_B3_DELETE(uint8_t* status, int block);
void pnu_x_fp_LCD_DISP_B1_INSERT(uint8_t* status, int block);
void pnu_x_fp_LCD_DISP_B2_MODIFY(uint8_t* status, int block);
void pnu_x_fp_LCD_DISP_B9_STORExxx(uint8_t* status, int flash);

// ---- other legends -------------------------------------------------------------------------------
void pnu_x_fp_LCD_DISP_EVENT_NO(LgDevLcdStatus_t* rec, int event, int total);
void pnu_x_fp_LCD_DISP_BC_BKREG(uint8_t* status, int bank, int reg);
// The number stays blank for a negative (unknown) pattern.
void pnu_x_fp_LCD_DISP_BC_CRNTPTN(uint8_t* status, int pattern);
// The last `digits` (0..4) typed characters of the block's pad entry.
void pnu_x_fp_LCD_DISP_BC_VALUE(uint8_t* status, int block, int digits);
void pnu_x_fp_LCD_DISP_ENTER_RUN_PAUSE(uint8_t* status, int run_status);
void pnu_x_fp_LCD_DISP_DOT_REWIND(uint8_t* status, int block, int attach_status);
void pnu_x_fp_lcd_disp_TAKE(LgDevLcdStatus_t* rec, int run_mode, int pause, int run_status);
void FP_MacroStsLcdBlank(LgDevLcdStatus_t* rec, int state);

// ---- flash requests (blocks 0..172) --------------------------------------------------------------
void Pnlstatus_SetFlag_LcdRewindFlash(int block, int on);
void Pnlstatus_SetFlag_LcdInsertFlash(int block, int on);
void Pnlstatus_SetFlag_LcdModifyFlash(int block, int on);
void Pnlstatus_SetFlag_LcdDeleteFlash(int block, int on);
void Pnlstatus_SetFlag_LcdPrevFlash(int block, int on);
void Pnlstatus_SetFlag_LcdNextFlash(int block, int on);

// ---- key prohibition -------------------------------------------------------------------------------
// What the rule reads of the video format, the switcher's sub-key combine
// mode and its split table for one ME.
struct FpKeyFormat {
  bool is4k, sisqd, psf, combine, split;
  int mode, position;  // the ME's split mode and position 1..4
};
int pnu_x_key_prohibit_rule(const FpKeyFormat& f, int key);
// True when key 0..7 may not be offered on the ME (the set is not consulted).
int pnu_x_key_prohibit_check(int me, int key, int set);
// Start-up and format change: a prohibited first delegated key of either
// set moves that set's delegation to KEY1.
void pnu_x_key_deleg_init();

void FP_Lcd_resetForTest();
