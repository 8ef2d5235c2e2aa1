// The tally, GPI and serial masters of a multi-panel system, derived from
// the tally setup's master settings and this panel's unit number.
#pragma once
#include <atomic>
#include <cstdint>

#include "tally/tally_owners.h"

extern uint8_t TallyMaster, GpiMaster, SerialMaster;
// The tally master flag is read by the Tally, Timeline (GPI engine) and
// router-bus threads.
extern std::atomic<uint8_t> tallymaster_flg;
extern uint8_t serialmaster_flg;

// Bytes of the four master settings in the tally section payload.
namespace tally_master {
constexpr int kGpi = 0, kTally = 1, kThird = 2, kOwn = 3;
}
// The four master bytes in the master image (null before it is mapped).
uint8_t* tallyMaster_Settings();
// The reference and video format of DCU number dcu, sent by the GPI
// master panel only: 1 there, 0 elsewhere.
int SndVideoFormatDCU(int dcu, int format, int sub_format, int mapping, int ref_input);
void tallyMaster_ResetForTest();
