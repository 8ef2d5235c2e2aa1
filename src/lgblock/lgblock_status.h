// LgBlockStatus: the status records of every lamp and display, one area
// per tree block.  Each record starts with the physical address of its
// device (written by the binding pass) followed by the state the tally
// functions write.  The record layouts are those of the module link's
// status and output records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pmp_if/pmp_records.h"

// Record sizes.
constexpr size_t LG_REC_LED = 10;       // LgDevLedStatus_t
constexpr size_t LG_REC_LCD = 451;      // LgDevLcdStatus_t
constexpr size_t LG_REC_CHR = 421;      // LgDevCharDispStatus_t
constexpr size_t LG_REC_FADER = 22;     // LgDevFaderDispStatus_t
constexpr size_t LG_REC_KEYPRIO = 24;   // LgDevKeyPrioDispStatus_t
static_assert(LG_REC_LED == sizeof(LgDevLedStatus_t) && LG_REC_LCD == sizeof(LgDevLcdStatus_t) &&
              LG_REC_CHR == sizeof(LgDevCharDispStatus_t) && LG_REC_FADER == sizeof(LgDevFaderDispStatus_t) &&
              LG_REC_KEYPRIO == sizeof(LgDevKeyPrioDispStatus_t));

// Areas, records in order (offsets within the area).
namespace lgarea {
// Crosspoint rows (and the AUX rows).
constexpr int XPT_SHIFT_N = 4, XPT_ROWS = 4, XPT_ROW_N = 80, XPT_CHR_N = 80, XPT_LED_N = 80, XPT_LCD_N = 15,
              XPT_FUNC_N = 3;
constexpr size_t XPT_SHIFT = 0;
constexpr size_t XPT_ROW = XPT_SHIFT + XPT_SHIFT_N * LG_REC_LED;
constexpr size_t XPT_CHR = XPT_ROW + XPT_ROWS * XPT_ROW_N * LG_REC_LED;
constexpr size_t XPT_LED = XPT_CHR + XPT_CHR_N * LG_REC_CHR;
constexpr size_t XPT_LCD = XPT_LED + XPT_LED_N * LG_REC_LED;
constexpr size_t XPT_FUNC = XPT_LCD + XPT_LCD_N * LG_REC_LCD;
constexpr size_t XPT_SIZE = XPT_FUNC + XPT_FUNC_N * LG_REC_LED;
// Transition (shared with the simple transition of the same ME and set).
constexpr int TRANS_LED_N = 66, TRANS_CHR8_N = 8;
constexpr size_t TRANS_LED = 0;
constexpr size_t TRANS_CHR00 = TRANS_LED + TRANS_LED_N * LG_REC_LED;
constexpr size_t TRANS_KP0 = TRANS_CHR00 + LG_REC_CHR;
constexpr size_t TRANS_KP1 = TRANS_KP0 + LG_REC_KEYPRIO;
constexpr size_t TRANS_CHR10 = TRANS_KP1 + LG_REC_KEYPRIO;
constexpr size_t TRANS_CHR8 = TRANS_CHR10 + LG_REC_CHR;
constexpr size_t TRANS_FADER = TRANS_CHR8 + TRANS_CHR8_N * LG_REC_CHR;
constexpr size_t TRANS_SIZE = TRANS_FADER + LG_REC_FADER;
// Vuroz ode.
constexpr int FLEX_LED_N = 37, FLEX_LCD_N = 15;
constexpr size_t FLEX_LED = 0;
constexpr size_t FLEX_LCD = FLEX_LED + FLEX_LED_N * LG_REC_LED;
constexpr size_t FLEX_SIZE = FLEX_LCD + FLEX_LCD_N * LG_REC_LCD;
// Key transition.
constexpr int KTRANS_LED_N = 32, KTRANS_CHR_N = 16;
constexpr size_t KTRANS_LED = 0;
constexpr size_t KTRANS_CHR = KTRANS_LED + KTRANS_LED_N * LG_REC_LED;
constexpr size_t KTRANS_SIZE = KTRANS_CHR + KTRANS_CHR_N * LG_REC_CHR;
// Keyer.
constexpr size_t KEYER_LED24 = 0;
constexpr size_t KEYER_LED8 = KEYER_LED24 + 24 * LG_REC_LED;
constexpr size_t KEYER_CHR8 = KEYER_LED8 + 8 * LG_REC_LED;
constexpr size_t KEYER_LED16 = KEYER_CHR8 + 8 * LG_REC_CHR;
constexpr size_t KEYER_CHR5 = KEYER_LED16 + 16 * LG_REC_LED;
constexpr size_t KEYER_SIZE = KEYER_CHR5 + 5 * LG_REC_CHR;
// Trackball.
constexpr int TB_LED_N = 81, TB_SPARE = 80;
constexpr size_t TB_LED = 0;
constexpr size_t TB_CHR = TB_LED + TB_LED_N * LG_REC_LED;
constexpr size_t TB_LED200 = TB_CHR + LG_REC_CHR;
constexpr size_t TB_SIZE = TB_LED200 + LG_REC_LED;
// Utility.
constexpr int UTIL_LED_N = 32, UTIL_LCD_N = 24, UTIL_DARK = 31;
constexpr size_t UTIL_LED = 0;
constexpr size_t UTIL_LCD = UTIL_LED + UTIL_LED_N * LG_REC_LED;
constexpr size_t UTIL_SIZE = UTIL_LCD + UTIL_LCD_N * LG_REC_LCD;
// Key fader.
constexpr int KF_LED_N = 27;
constexpr size_t KF_LED = 0;
constexpr size_t KF_CHR = KF_LED + KF_LED_N * LG_REC_LED;
constexpr size_t KF_FADER = KF_CHR + 4 * LG_REC_CHR;
constexpr size_t KF_SIZE = KF_FADER + LG_REC_FADER;
// Menu 34.
constexpr int MENU_LED_N = 38;
constexpr size_t MENU_SIZE = MENU_LED_N * LG_REC_LED;
// Ten-key 27.
constexpr int TENKEY_LED_N = 50;
constexpr size_t TENKEY_CHR = TENKEY_LED_N * LG_REC_LED;
constexpr size_t TENKEY_SIZE = TENKEY_CHR + 2 * LG_REC_CHR;
// Multi-function ten-key 172.
constexpr int MF_LED_N = 20;
constexpr size_t MF_SIZE = MF_LED_N * LG_REC_LED;

// The whole buffer: 12 ME groups (P/P, ME1..ME5 of the main set, then of
// the Ext set) of Xpt, Trans, Flex and kTrans areas; AUX 1 and 2 Xpt;
// ten-key; menu; keyers 1..4; trackball; utilities 1, 2; key faders
// 1..4; multi-function ten-key.
constexpr size_t ME_GROUP_SIZE = XPT_SIZE + TRANS_SIZE + FLEX_SIZE + KTRANS_SIZE;
constexpr size_t ME_GROUPS = 12;
constexpr size_t GROUP_XPT = 0, GROUP_TRANS = XPT_SIZE, GROUP_FLEX = GROUP_TRANS + TRANS_SIZE,
                 GROUP_KTRANS = GROUP_FLEX + FLEX_SIZE;
constexpr size_t AUX_XPT = ME_GROUPS * ME_GROUP_SIZE;
constexpr size_t TENKEY_AREA = AUX_XPT + 2 * XPT_SIZE;
constexpr size_t MENU_AREA = TENKEY_AREA + TENKEY_SIZE;
constexpr size_t KEYER_AREA = MENU_AREA + MENU_SIZE;
constexpr size_t TB_AREA = KEYER_AREA + 4 * KEYER_SIZE;
constexpr size_t UTIL_AREA = TB_AREA + TB_SIZE;
constexpr size_t KF_AREA = UTIL_AREA + 2 * UTIL_SIZE;
constexpr size_t MF_AREA = KF_AREA + 4 * KF_SIZE;
constexpr size_t TOTAL = MF_AREA + MF_SIZE;
}  // namespace lgarea

static_assert(lgarea::XPT_SIZE == 44515 && lgarea::TRANS_SIZE == 4940 && lgarea::FLEX_SIZE == 7135 &&
              lgarea::KTRANS_SIZE == 7056 && lgarea::KEYER_SIZE == 5953 && lgarea::TB_SIZE == 1241 &&
              lgarea::UTIL_SIZE == 11144 && lgarea::KF_SIZE == 1976 && lgarea::MENU_SIZE == 380 &&
              lgarea::TENKEY_SIZE == 1342 && lgarea::MF_SIZE == 200);
static_assert(lgarea::ME_GROUP_SIZE == 63646 && lgarea::TOTAL == 909949);

constexpr size_t LG_BLOCK_STATUS_SIZE = lgarea::TOTAL;
extern uint8_t LgBlockStatus[LG_BLOCK_STATUS_SIZE];

// Offset of a block's area in LgBlockStatus, or -1 for a block without
// one.  A simple transition block gives the area of the transition block
// of its ME and set.
long lgarea_offset(int block);
// Size of a block's area, 0 when none.
size_t lgarea_size(int block);
