// Transition-rate entry: which ME or key transition the ten-key's rate
// entry adjusts, its current rate as digits, the default transition after
// a region assignment change, and the frames / timecode text forms.
// "Panel Main" only.
#pragma once
#include <cstdint>

struct _NODE_BODY;
struct _LG_EV_MESSAGE;

// The rate-entry record of the work buffer.
struct NU_TrRateRecord {
  char digits[4];  // newest last; NUL is a blank
  uint8_t loaded;  // 1 after the current rate was loaded
  uint8_t unit;    // 0 P/P, 1..5 ME1..ME5, 6 P/PS, 7..11 ME1S..ME5S; 255 none
  uint8_t key;     // 0 the ME's transition, 32..39 keys 1..8
  uint8_t meKeyRateFlag;
  uint8_t keyRateFlag;
};
static_assert(sizeof(NU_TrRateRecord) == 9);
constexpr uint8_t NU_TR_UNIT_NONE = 255;

NU_TrRateRecord* NU_TrTenKey_getRecord();
// Unit of a logical region (255 for none) and back (56 for none).
int NU_TrTenKey_convSsRgn2TrRgn(int region);
int NU_TrTenKey_convTrRgn2SsRgn(int unit);

// Digits blank, not loaded, ME1, the ME's own transition.
void nu_PnlBuf_init();
// Chooses the transition: key 0..7 (255: the ME itself) of a unit.
void devAct_nu_local_key_dsk(int unit, int key);
// A key-select press: the unit is the ME of the node's block.
void devAct_nu_local_key(_NODE_BODY* node, _LG_EV_MESSAGE* event, int key);
// The chosen transition's rate, three BCD digits of frames; 0 without a unit.
int nu_get_TransAutoTransRate();
// Loads the current rate into the digits (left as they are without a unit).
void NU_TrTenKey_setInputBuf();
// Non-zero when the unit's transition may not be adjusted.
int NU_TrTenKey_chkInhibit(int unit);
// The default unit after a region assignment change.
void NU_TrTenKey_selectRgionPriority(NU_TrRateRecord* record);
// The region button showing the unit's region.
void devAct_NU_KeyTransRateSetRegion();

// Text forms of four digit slots.
void nuCvtNumBcd2Asc(int bcd, char* text);
void nu_F4T(char* text);
void nu_F4T_wrapper(char* text);
void nu_T4F_wrapper(char* text);
