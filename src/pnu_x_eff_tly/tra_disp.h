// The displays of the ME transition module: the ME name display, the two
// key priority displays (keys 1..4 and 5..8), the three-digit rate
// display and the eight local key displays (the key's DME channels or
// resizer, its transition type and rate, the name of its source).  The
// writers compare with the stored record and send only a change unless
// forced; all of it runs on "Panel Status".
#pragma once
#include <cstddef>
#include <cstdint>

#include "lgblock/lgblock.h"
#include "pmp_if/pmp_records.h"

constexpr size_t kKeyRateText = 9;     // 8 bytes and a NUL
constexpr size_t kKeyChannelText = 9;
constexpr size_t kKeyNameText = 33;    // 16 attributed characters and a NUL
constexpr size_t kRate7SegText = 6;    // 5 characters and a NUL

// ---- writers ----------------------------------------------------------------------------
// ME name display of the area's transition group: "P/P", "M/E1".."M/E5"
// (else four blanks) over the program-2 assign ("Sub", "Main&Sub",
// "Main"; eight blanks for assign 255 or an ME not in program-2 mode).
void lgDev_pnu_x_tra_ME_disp(uint8_t* area, int me, int assign, bool force);
// A local key display: line 1 the channel text then the rate text, line 2
// the name.  Never written for device number 0.
void lgDev_pnu_x_local_trans_disp_lcd(LgDevCharDispStatus_t* record, const char* rate, const char* channel,
                                      const char* name, bool force);
void lgDev_pnu_x_tra_7seg3_led(LgDevCharDispStatus_t* record, const char* text, bool force);
void lgDev_pnu_x_tra_key_disp_lcd(LgDevKeyPrioDispStatus_t* record, const LgDevKeyPrioEntry_t entries[4],
                                  bool force);

// ---- key priority ---------------------------------------------------------------------------
// Position 1..8 of a key of group 0 (keys 1..4) or 1 (keys 5..8) with
// rank 0..3 under group priority 0 (keys 1..4 on top) or 1; 0 for a rank
// above 3.
int SetKeyPriority(int group, int rank, int group_priority);
// Fills and sends both key priority displays of the area; mode 0/1 only
// the current position, 2 the next one unless equal, 3 one number.  In
// program-2 mode each key's entry carries its output classes.
void pnu_x_tra_Key_Disp(int me, int command_me, uint8_t* area, int mode);

// ---- local key displays --------------------------------------------------------------------
// The three texts of key 0..7 of ME 0..5; the rate and type are those of
// the key's main/sub key id in independent key transition mode.
void Pnlstatus_SetKeyTransDisp(int me, int key, int command_me, int assign, char rate[kKeyRateText],
                               char channel[kKeyChannelText], char name[kKeyNameText]);
// The same with the rate and type of side 0..1 of the key's transition
// (the key id's side in independent key transition mode).
void tra_KeyTransDispSide(int me, int key, int command_me, int side, char rate[kKeyRateText],
                          char channel[kKeyChannelText], char name[kKeyNameText]);
// True when the key's resizer is on, or its DME wipe pattern is above
// 6999 with the DME wipe type.
bool pnu_x_ResizerON_Check(int me, int half, int key);
// Four positions of DME channels 1..4 (else 5..8) serving key 0..7 of the ME.
void GetKeyChannel(int me, int key, char out[kKeyChannelText]);

// ---- rate display ----------------------------------------------------------------------------
// Frames per second for the time forms (0: no time form).
int tra_FramesPerSecond();
// Rate bytes (hundreds in the low nibble of the first, tens and units in
// the second) as the rate display (" 2:15", "  5") and a local key
// display (0x81 type letter digits, "2:15") show them.
void tra_Rate7SegText(uint8_t b0, uint8_t b1, bool as_time, char out[kRate7SegText]);
void tra_KeyRateText(uint8_t b0, uint8_t b1, bool as_time, int type, char out[kKeyRateText]);
void pnu_x_tra_Rate7SegDisp(LgDevCharDispStatus_t* record, const LgBlockConvData* conv, bool show_fader);

// ---- blanking (forced) ------------------------------------------------------------------------
// Every display of ME group 0..11's transition area.
void pnu_x_tra_key_lcd_clear(int line);
// The eight local key displays of ME 0..5.
void devTly_pnu_x_ME_TRANS_key_lcd_all_clear(int me);
