// The trackball/joystick module's work state (logical block 121, tree
// "@PNU_X_TB"): the lamp state of its buttons, the selected mode and DME
// parameter group, the DME channel and resizer selections and the
// joystick page; the module's key codes; the DME host slots it addresses
// and the channel map byte of its DME commands.
//
// Written by the handlers on "Panel Main", read (and a few lamp fields
// rewritten) by the tallies on "Panel Status" and by the analogue path on
// "Panel Main V" without locks: every field is one aligned integer or byte.
// The DEV section, the DME channel, switcher region and resizer ME lamps
// live in the device transport's record (PnlBuf_Dev()).
#pragma once
#include <cstdint>
#include <mutex>

constexpr int kTbBlock = 121;

// Lamp state pairs are (brightness level, LED colour).
constexpr int32_t kTbLvOff = 0, kTbLvLow = 1, kTbLvHigh = 2;
constexpr int32_t kTbColOff = 0, kTbColWhite = 1, kTbColAmber = 2, kTbColGreen = 4, kTbColRed = 9;
enum TbLampState : int { TB_LAMP_DARK, TB_LAMP_AMBER, TB_LAMP_GREEN, TB_LAMP_RED };
// Sets a lamp pair: dark is the panel glow level with White, the lit
// states are on high Amber, Green or Red.
void TbLamp_Set(int32_t& level, int32_t& colour, TbLampState state);
// A lamp is lit unless its colour is White (whatever its level) or Off.
inline bool TbLamp_IsLit(int32_t colour) { return colour != kTbColWhite && colour != kTbColOff; }

// `select_mode`: the module's mode.
enum TbSelectMode : uint8_t {
  TB_MODE_DME, TB_MODE_ME, TB_MODE_USER, TB_MODE_VTR, TB_MODE_KF_JOG, TB_MODE_DME_MENU_ON, TB_MODE_DME_MENU_LOCK,
  TB_MODE_ME_K1_TRANS, TB_MODE_ME_K2_TRANS, TB_MODE_RESIZER, TB_MODE_FX, TB_MODE_FX_MENU_ON, TB_MODE_FX_MENU_LOCK,
  TB_MODE_MAX
};
// `select_id`: the DME parameter group (SRC source side, TGT target side).
enum TbSelectId : uint8_t {
  TB_ID_OFF, TB_ID_SRC_AXIS_LOC, TB_ID_SRC_SIZE, TB_ID_TGT_SIZE, TB_ID_SRC_LOC, TB_ID_TGT_LOC, TB_ID_SRC_ROT,
  TB_ID_TGT_ROT, TB_ID_SRC_SKEW, TB_ID_TGT_PERS, TB_ID_SRC_SPIN, TB_ID_TGT_SPIN, TB_ID_SRC_ASP, TB_ID_ROT_XY,
  TB_ID_TGT_AXIS_LOC, TB_ID_MAX
};
// The debugger's names; "?" out of range.
const char* TbWork_SelectModeName(int mode);
const char* TbWork_SelectIdName(int id);

// Key codes the handlers receive in the converted key.
enum TbKey : int {
  TB_KEY_RSZ_ME1 = 0,  // .. 4 resizer ME keys for ME 1..5
  TB_KEY_RSZ_ME0 = 5,  // resizer ME key of the P/P ME
  TB_KEY_DME = 6,
  TB_KEY_CH1 = 7,  // .. 10 channel keys 1..4
  TB_KEY_MENU = 11,
  TB_KEY_RUN = 12,
  TB_KEY_DEV = 13,
  TB_KEY_CH5 = 14,     // .. 17 channel keys 5..8
  TB_KEY_DEV9 = 18,    // .. 21 DEV device keys 9..12
  TB_KEY_CLIP1 = 22,   // .. 41 DEV frame-memory clip channel keys 1..20
  TB_KEY_LOCAL = 48, TB_KEY_GLOBAL, TB_KEY_SOURCE, TB_KEY_TARGET, TB_KEY_ASPECT, TB_KEY_SIZE, TB_KEY_LOCATION,
  TB_KEY_ROTATION, TB_KEY_SHIFT, TB_KEY_CLEAR_WORK, TB_KEY_AXIS_LOC, TB_KEY_BORDER, TB_KEY_RSZ_ON, TB_KEY_FINE,
  TB_KEY_X, TB_KEY_Y, TB_KEY_Z, TB_KEY_ME_DFT_RCL, TB_KEY_CENTER, TB_KEY_JS_SHIFT,
  // Fixed group-B codes while DEV is active (SHIFT, 60 and FINE keep theirs).
  TB_KEY_LOOP = 80, TB_KEY_RECUE, TB_KEY_FMLOOP, TB_KEY_REC, TB_KEY_STARTTC, TB_KEY_STOPTC, TB_KEY_STBOFF,
  TB_KEY_STOP, TB_KEY_CUE, TB_KEY_REW, TB_KEY_PLAY, TB_KEY_VAR, TB_KEY_JOG, TB_KEY_SHTL, TB_KEY_FF, TB_KEY_ALLSTOP
};
// Channel 0..7 of channel key `code` (7..10, 14..17), else -1.
int TbKey_Channel(int code);
// ME 0..5 of resizer ME key `code` (0..5), else -1.
int TbKey_ResizerMe(int code);
// The code as the handlers read it: on the joystick's second page the
// first four channel keys (7..10) address channels 5..8 (14..17).
int TbKey_JsPage(int code);

// DEV transport key lamps, in the debugger's order.
enum TbDevLamp : int {
  TB_DEV_LOOP, TB_DEV_RECUE, TB_DEV_FMLOOP, TB_DEV_REC, TB_DEV_STARTTC, TB_DEV_STOPTC, TB_DEV_STBOFF, TB_DEV_STOP,
  TB_DEV_CUE, TB_DEV_REW, TB_DEV_PLAY, TB_DEV_VAR, TB_DEV_JOG, TB_DEV_SHTL, TB_DEV_FF, TB_DEV_ALLSTOP, TB_DEV_LAMPS
};

struct PnlBufTb {
  int32_t dme, dmeCol, menu, menuCol, runCtrl, runCtrlCol;
  int32_t local, localCol, glb, glbCol, src, srcCol, trgt, trgtCol;
  int32_t xyz[3], xyzCol[3];
  int32_t fine, fineCol;
  int32_t devKey[TB_DEV_LAMPS], devKeyCol[TB_DEV_LAMPS];
  int32_t ResizerKEY[8];
  int32_t ResizerXYZ[3], ResizerXYZcol[3];
  int32_t ResizerXYZCTR[4], ResizerXYZCTRcol[4];
  int32_t ResizerLocAsp;  // 0 LOC, 1 ASP, 2 ROT, 3 BDR, 4 CROP
  uint64_t dme_sel_status, Swer_sel_status, SwerMode_status, local_glb_sel_status;
  uint64_t dev_sel_check;
  uint8_t select_mode, dme_ref, select_id, FineSw, RecSw, Dev_in, initial_flag, Js_ShiftSw;
  char RegionNM[12], RegNO[12], RegNM[12], DurNM[15], CurKF[12], CurTM[12];
  uint8_t DMETrans_TB_Status[3];
};
PnlBufTb& PnlBuf_Tb();
// The lock of the trackball's work state (this record and the lamps of
// the DEV record): held by every trackball key handler on "Panel Main",
// every trackball tally pass on "Panel Status" and every reader on
// "Panel Main V" while they use it.  Recursive, so that a locked caller
// may use the readers.
std::recursive_mutex& TbWork_Mutex();
struct TbWorkLock {
  std::lock_guard<std::recursive_mutex> lk{TbWork_Mutex()};
};
void PnlBufTb_ResetForTest();

// Sets `select_mode` (and the panel work buffer's copy the menu link reads).
void TbWork_SetMode(int mode);

// Start-up values of the trackball record (panel buffer initialisation).
void devAct_PNU_X_TB_PnlBufInit();

// The module's two DME host slots (3: channels 1..4, 4: channels 5..8);
// -1 with a rate-limited error line for an index of 2 or more.
int Pnlmain_GetDuvAplHostQdeTbl(int index);
// Channel map byte of the DME commands to `host`: for each selected
// channel n (0..3) of the host, bit n while LOCAL is lit and bit n + 4
// while GLOBAL is lit; 0 for any other host.
uint8_t devAct_Pnu_X_TBGetChannelMap(int host);
