// The utility function table: the 16-bit function id a utility button, a
// GPI trigger or a macro event carries, its row, what the row does when
// run and how its lamp shows the state.  Runs on "Panel Main" (execution)
// and "Panel Status" (lamps); the pending state below is plain integers
// with one writer per field.
#pragma once
#include <cstdint>

struct _LG_EV_MESSAGE;

constexpr int kSbUtilRows = 297;

// Lamp state codes and display kinds.
enum SbUtilLamp : int { SBU_LAMP_NONE = 0, SBU_LAMP_OFF = 1, SBU_LAMP_ON = 2, SBU_LAMP_ALT = 3 };
enum SbUtilDispKind : int {
  SBU_DISP_NONE = 0,
  SBU_DISP_ONOFF = 1,
  SBU_DISP_PENDING = 2,
  SBU_DISP_TAKE = 4,
  SBU_DISP_DEV_VALUE = 5,
  SBU_DISP_DEV_TALLY = 6,
  SBU_DISP_PREPOST = 7,
  SBU_DISP_FTB = 8,
};

// One row: its execution and display functions (indexes of the module's
// function tables), the command type a GPI trigger honours (1 to 3) and
// the macro class (0 stores the target state, 1 not recorded, 2 toggle).
struct SbUtilRow {
  uint8_t exec;
  uint8_t disp;
  uint8_t cmd_type;
  uint8_t macro_class;
};

// Function id (category in the high byte, index in the low byte) to row
// 0..296; 0 for an unknown id.
int SB_Utilty_FuncID2EnumID(uint64_t id);
// The row; a row of 297 or more (or negative) is logged and gives row 0.
const SbUtilRow* Sb_GetUtilTbl(int row);
int SB_Utility_FuncID_CmdType(uint64_t id);
int SB_Utility_FuncID_exceptional(uint64_t id);
// Runs the function of the id (nothing for row 0).
void SB_Utilty_exec_id(uint64_t id);

// Display function report of a row and its lamp state.
struct SbUtilReport {
  int32_t value;
  uint8_t on;
  uint8_t kind;
};
SbUtilReport SB_Utilty_report(int row);
// Lamp state of a function id on a block (0 for a block above 172); the
// display kind in *kind when given.
int SB_UTIL_LCD_Set_dt(uint64_t id, int* kind, int device, int block);
// Lamp state of a macro register from its status: 1 -> 3, 2 -> 6, 3 -> 1.
int SB_UTIL_LCD_Set_Macro_dt(int reg);
bool SB_Util_SafeTitle_DualLink_Chk();

// ---- pending utility state ----
// Get gives the value, Clear sets it back to -1.
int Sb_GetPreMacroDisp();
void Sb_ClearPreMacroDisp();
int Sb_GetPreMacroDispTop();
void Sb_ClearPreMacroDispTop();
int Sb_GetPreMacroDispKeyBus();
void Sb_ClearPreMacroDispKeyBus();
int Sb_GetPostMacroDisp();
void Sb_ClearPostMacroDisp();
int Sb_GetPostMacroDispTop();
void Sb_ClearPostMacroDispTop();
int Sb_GetPostMacroDispKeyBus();
void Sb_ClearPostMacroDispKeyBus();
int Sb_GetDevUtilRecNo();
void Sb_ClearDevUtilRecNo();
int Sb_GetDevUtilRecNoTop();
void Sb_ClearDevUtilRecNoTop();
// Device display bitmaps of the utility pad and the top menu.
uint16_t Sb_GetDevDispBmp();
uint16_t Sb_GetDevDispBmpTop();
// Switcher, panel and DCU GPI test-fire numbers (255 none).
int Sb_GetSwGpiTestFire();
int Sb_GetPnlGpiTestFire();
int Sb_GetDcuGpiTestFire();
void Sb_ClearAllGpiTestFire();
void Sb_SetTrgMacroCancel(int value);
int Sb_IsTrgMacroCancel();
void Sb_SetFtbTrCanceMode(int mode);
// The fade-to-black transition cancel mode (0..2) the setup last gave.
int Sb_GetFtbTrCanceMode();
// The frame-memory freeze function of utility row 60..65 (source 1 rows
// 60..62 with freeze codes 1, 2, 0; source 2 rows 63..65); other rows
// nothing.
void SB_Utilty_FM_Freeze(int row);
int Sb_GetFmStorePending();
void Sb_ClearFmStorePending();
// The utility engine's panel state, cleared when a utility button is
// released: the one pending lamp the release does not clear through its
// own call (GPI test fires and the macro-cancel flag have theirs), the
// frame-memory store pending.  Without it a store lamp, once lit, would
// stay lit until finalisation.
void SB_Util_PnlBuf_Clear();
// The panel event the device transport utilities pass on as origin.
void Sb_SetMessage(const struct _LG_EV_MESSAGE* event);
// The event kept (zeroed before the first).
void Sb_GetMessage(struct _LG_EV_MESSAGE* out);
// Every pending value back to its start.
void SB_Utilty_initStrct();

// Items of the processors' status the utilities read through the
// snapshot links (Sb_GetUtilStatus): the row's own status byte under its
// row number (the remote bitmap under row 1), the others below.
enum SbUtilStatus : int {
  SUS_REMOTE = 1,
  SUS_FM1 = 400,       // frame memory 1 status (low 4 bits the freeze code)
  SUS_FM2 = 401,
  SUS_FM_LINK = 402,   // 1 while both memories are linked
  SUS_FTB = 403,       // non-zero while fading to black
  SUS_FTB_X = 404,     // the two bytes reported with it
  SUS_FTB_Y = 405,
  SUS_PVW_SEL = 406,   // the switcher's preview selection
  SUS_SWR_3G = 407,    // the switcher's 3G operation mode
  SUS_LAN_DOWN = 408,  // + LAN (1 or 2): that LAN's switcher host is not connected
  SUS_DME_GRAPHIC = 416,  // + channel 0..7
  SUS_KEY_ON = 424,       // + ME x 8 + keyer: the key is on
};
// An item of the list above as the switcher's and the DMEs' status
// images hold it (0 while nothing was reported).
int SB_Util_ProcessorStatus(int item);
