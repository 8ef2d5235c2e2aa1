// Shared lamp-state helpers of the crosspoint and effect module tallies,
// called on "Panel Status": the on-air state of a bus or DME button (own
// bit or system tally, keeping the serial tally's high-tally flags), the
// macro-attach lamp state of a button, the transport lamp codes of the
// device section and the transition module, the keyframe normal/reverse
// lamp, the keyframe fader indicator and the time code digits.
#pragma once
#include <atomic>
#include <cstdint>

#include "lgblock/lgdev.h"
#include "pmp_if/pmp_records.h"
#include "pnu_x_xpt_tly/tly_links.h"

// ---- system tally ----------------------------------------------------------------
constexpr int kHighTallyBuses = 350;
// One byte per serial-tally bus: 1 while that bus's button shows on air.
// Written here (by the tally passes and by the Cmd Handler's crosspoint
// status, both through the system tally query), read by the serial tally
// output.
extern std::atomic<uint8_t> HighTallyFlag[kHighTallyBuses];

int G_systally_bus_info(int kind, int bank, int bus, SysTallyQuery_t* q);  // bank 129 queries bus 0; 0
void G_systally_dmeid_info(int dme, int value, SysTallyQuery_t* q);
void G_systally_key_dmeid_info(int dme, int key, SysTallyQuery_t* q);
// The on-air bit a button shows: the caller's status-image bit, or the
// system tally while the button tally mode setup is 1.  A kind-0 switcher
// query also keeps the bus's high-tally flag and flags the serial output
// on a change.
int devTly_getZvkSystemTally(int bit, const SysTallyQuery_t* q);
int devTly_getQdeSystemTally(int bit, const SysTallyQuery_t* q);
int devTly_getDmeSystemTally(int bit, const SysTallyQuery_t* q);

// ---- macro-attach lamp state ---------------------------------------------------------
// 0 no attachment for the kind, 1..4 its lamp state, 255 no logical device (logged).
// An event that carries data gives its first data record (`data_len` bytes).
int devTlyCommonMacroStatus(int kind, const LgDevEntry_t* device, int list_head, const uint8_t* data = nullptr,
                            int data_len = 0);
// The same with the Pre/Post set mode given, and that mode as the setup holds it.
int devTlyCommonMacroStatusIn(int set_mode, int kind, const LgDevEntry_t* device, int list_head,
                              const uint8_t* data = nullptr, int data_len = 0);
int devTlyCommonMacroSetMode();
// The same for the device behind an LED or LCD record's address; 0 when unmapped.
int devTlyCommonLedBtnStatus(int kind, const LgDevPhsAddr_t* address, int list_head);
int devTlyCommonLcdBtnStatus(int kind, const LgDevPhsAddr_t* address, int list_head);
// The logical device behind a record address, or null.
const LgDevEntry_t* devTly_LgDevOf(const LgDevPhsAddr_t* address);

// ---- transport lamp codes ------------------------------------------------------------
// 0 off, 1 recording, 2 selected / cue-up finished, 3 active, 5 and 6
// macro attached, 9 clip in this mode or a time-code mark.
enum TraLampCode : int { TRA_OFF = 0, TRA_REC = 1, TRA_SEL = 2, TRA_ACTIVE = 3, TRA_MAC1 = 5, TRA_MAC2 = 6, TRA_CLIP = 9 };
int tra_dsp_free_spot_dev(uint32_t ref_mask, uint32_t sel_mask, uint32_t device_bit);
int tra_dsp_free_spot_mode(int mode, uint64_t transport_status);
int tra_dsp_free_spot_rew(const LgDevEntry_t* device, uint32_t mask);
int tra_dsp_free_spot_ff(const LgDevEntry_t* device, uint32_t mask);
int tra_dsp_free_spot_rec(const LgDevEntry_t* device, uint32_t mask);
int tra_dsp_free_spot_play(const LgDevEntry_t* device, uint32_t mask, int list_head);
int tra_dsp_free_spot_cue(const LgDevEntry_t* device, uint32_t mask, int list_head);
int tra_dsp_free_spot_stop(const LgDevEntry_t* device, uint32_t mask, int list_head);
int tra_dsp_free_spot_all_stop(const LgDevEntry_t* device, uint32_t mask, uint32_t clip_mask_source);
// Both consume a pending time-code mark of the DEV status word.
int tra_dsp_free_spot_start_tc(const LgDevEntry_t* device, int list_head);
int tra_dsp_free_spot_stop_tc();
// (brightness, colour) of the transition module's PLAY, CUE and STOP buttons.
void pnu_x_tra_dsp_free_spot_play(const LgDevEntry_t* device, uint32_t mask, int list_head, int32_t* level,
                                  int32_t* colour);
void pnu_x_tra_dsp_free_spot_cue(const LgDevEntry_t* device, uint32_t mask, int list_head, int32_t* level,
                                 int32_t* colour);
void pnu_x_tra_dsp_free_spot_stop(const LgDevEntry_t* device, uint32_t mask, int list_head, int32_t* level,
                                  int32_t* colour);

// ---- keyframe normal/reverse ---------------------------------------------------------
struct DevTlyKfAssoc {
  int32_t key;   // -100 ends the table
  int32_t sel0;  // lamp code for column selector 0
  int32_t other; // for any other selector
};
extern const DevTlyKfAssoc devTly_kf_NormRevAssoc[3];
extern const DevTlyKfAssoc devTly_kf_MacroAttachAssoc[4];
int devTly_kf_getNormRevColor(int block, int selector, const LgDevPhsAddr_t* address);
int devTly_kf_getColorWithMacroAttach(int selector, int direction, int macro_state);

// ---- keyframe fader indicator ----------------------------------------------------------
// The work record's fields from the mode word on (the status record's layout).
struct KfFaderWork {
  uint32_t mode;
  uint32_t value;
  uint16_t position;
  uint16_t value2;
  uint8_t e, f;
};
void kf_pnl_fader_6ka_Indicator(LgDevFaderDispStatus_t* record, KfFaderWork* work);

// ---- time code -------------------------------------------------------------------------
// Eight ASCII digits of a packed BCD time code (no terminator).
void convert_hmsf_to_ascii(char out[8], const uint8_t hmsf[4]);

// "LG_DEV is NULL" reports so far (tests).
int devTly_NullDeviceReports();
void devTly_ResetForTest();
