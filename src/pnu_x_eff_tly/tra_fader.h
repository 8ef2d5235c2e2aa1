// The fader indicator of the ME transition modules: the LED bar beside
// each transition lever shows where the transition stands, the way the
// lever has to travel, an out-of-step lever, the pattern-limit position
// and a fader value that a macro records.  Computed on every pass of
// "Panel Status" from the fader indicator table; it also asks the
// switcher for the lever's transition position while the background
// transition is idle.
#pragma once
#include <cstdint>

#include "pmp_if/pmp_records.h"

// Fader indicator values: direction 1..3, with the marks below.
constexpr uint32_t kFaderMidTravel = 16;
constexpr uint32_t kFaderAttach = 32;
constexpr uint32_t kFaderOutOfStep = 19;

// Indicator of the ME transition block (fader indicator rows 0..23).
void pnu_x_pnl_fader_tally_v(int block);

// Value and pattern-limit value of an indicator message.  `tc` 0 is the
// ME fader form (`fader` the command ME); any other code is a key
// transition code and the key fader form (`code` = key fader module x 16
// + ME, `fader` the ME).
void fader_indicator_dsp(int fader, int code, int tc, uint16_t pattern_limit, int direction, uint32_t flags,
                         LgDevFaderDispStatus_t* msg);

// Copies the message (from the value on) into the record and sends the
// record when any field differs.  1 sent, 0 not.
int lgDev_pnu_x_tra_fader_led(LgDevFaderDispStatus_t* record, const LgDevFaderDispStatus_t* msg);

// Fader request of effect ME id 0..5 (kind 1), 6..11 (kind 2) or
// 112..117 (kind 3): {10, 0, 5, ME, 0x28, 0, kind, 0} to the switcher.
// Any other id sends nothing.
void auto_fader_send(int effect_id);

// Pattern-limit run flag and the pending direct write of command ME
// 0..11; getters -1 (and an "Over" log) outside.
int Pnlstatus_GetTr_NonSyncFlg(int command_me);
void Pnlstatus_SetTr_NonSyncFlg(int command_me, int value);
int Pnlstatus_GetBeforeATypeSet(int command_me);
void Pnlstatus_SetBeforeATypeSet(int command_me, int value);

void TraFader_ResetForTest();
