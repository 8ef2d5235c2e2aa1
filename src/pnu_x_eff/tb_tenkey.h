// The trackball module's numeric entry: the ten-key lent to the DME
// parameter of the selected group and axis, so that a value can be typed
// and sent to every DME host with trackball channels instead of rolled.
// It builds the parameter's knob set, shows name and value on the
// ten-key display, collects the digits and sends on ENTER.  "Panel Main".
#pragma once
#include <cstdint>

// The entry record (cleared at start by PnlBuf_TkyBuf_Clear).
struct TbTkyEntry {
  int16_t integer;   // typed integer digits 0..999
  int16_t fraction;  // typed fraction digits as an integer
  uint8_t digits;    // fraction digits typed, 0..4
  uint8_t point;     // 1 after the decimal point key
  int16_t sign;      // +1 or -1
  uint8_t state;     // 0 idle, 1 entering, 2 cleared
  char display[20];  // 18 places and terminators
};
constexpr int kTbTkyPlaces = 18;
TbTkyEntry& PnlBuf_TbTky();
void PnlBuf_TkyBuf_Clear();


// Keys as the callbacks receive them.
constexpr uint64_t kTbTkyEnter = 256, kTbTkyPoint = 257, kTbTkyDigit0 = 258, kTbTkyMinus = 0x50010,
                   kTbTkyClear = 0x50011, kTbTkyRelative = 0x50012;

// Relinks the ten-key to the trackball's current parameter (the argument
// is not used).
void TenKeyInput_Pnu_X_TB(int flag);
// The switcher decoder's relink ("Cmd Handler") only marks it; Panel Main
// relinks at the start of its next pass, where the ten-key link lives.
void TenKeyInput_Pnu_X_TB_Request(int flag);
void TenKeyInput_Pnu_X_TB_ApplyRequest();
// The knob set entries of the DME hosts with trackball channels for
// `axis`, 7 bytes each (0, 7 or 14 bytes), with the read of each sent.
int make_vol_asgn_data(int axis, uint8_t* out);
// The ten-key callback of the DME parameters.
int MenuLinkCallBack_3d(uint64_t key);
// Ends the link when it is the trackball's.
void UnLinkTo10Key_PNU_X_tb_js();
// The trackball's knob set of `axis` loaded (trackball tallies): the
// DME set in DME mode, the resizer set (with its read) in RESIZER mode.
void Dme_xyz_colinfo(int axis);
// The ten-key callback of the resizer parameters.
int MenuLinkCallBack_Pnu_X_Resizer(uint64_t key);
// Sends the typed value (ENTER: absolute, the relative key: relative) to
// every lit resizer key in `masks` of every lit ME: the write, then its
// read.  0 when no axis is selected (nothing sent), else 1.
int pnlmain_resizer_confirm(uint64_t key, const uint8_t masks[6]);
// Per ME 0..5, the resizer keys the typed value may reach: every key
// outside ROT; for ROT the keys whose target rotation select equals the
// reference key's ('A' or 'B'), none otherwise.  The reference is the
// first lit green ME and key; the second form does not test the colours.
void devAct_PNU_X_ResizerRot_EnableStatus(uint8_t out[6]);
void devAct_ResizerRot_EnableStatus(uint8_t out[6]);

// Entry and display.
void menu_link_callbak_push_number(int digit);
void menu_link_callbak_push_clr();
int set_disp_buf_param_name();
void TenKeyInput_tb_js_DispBufSet();
void set_disp_buf_tenkey_link_edit_mode();
void change_volasgn_param_name(int axis);
// The typed value.
float TbTky_Value();

// Aspect conversions of DME values at the reference channel.
bool TenKeyInput_cnvAsp_isNotConvParameter(int kind);
float TenKeyInput_cnvAspDmeTenKeyData(int kind, float value);
float TenKeyInput_cnvAspDmeTallyData(int kind, float value);
float TenKeyInput_cnvAspDmeRxData(int mode, int flag, float value);
