// Small helpers that the crosspoint tallies, the effect module tallies
// and several effect module handlers share: the two LED writers that
// send a lamp record only when it changes, the on-air test of a key's
// buses, the split and 4K checks of an ME, the on-air test of a
// DME-carried key, the ME offset of the second half of an MP2 pair, the
// type letter of a key transition, the byte order of a BCD time code,
// the label of a utility button and the fader direction memory.  None
// of them blocks.
#pragma once
#include <cstdint>

#include "pmp_if/pmp_records.h"

// ---- LED writers ------------------------------------------------------------------------
// Sets mode word 0, brightness and colour and sends the record; nothing
// for a record of device number 0 or when both values already match.
void lgDev_pnu_x_tra_led(LgDevLedStatus_t* record, int brightness, int colour);
// The same with mode word 9 (trackball lamps, STOP TC and STBY OFF keys).
void lgDev_pnu_x_tb_led(LgDevLedStatus_t* record, int brightness, int colour);

// ---- key and ME state -----------------------------------------------------------------------
// The on-air tally of bus 0..23 of ME 0..5: its on-air bit, or the
// system tally in the button tally mode.
int Tra_MeBus_tally(int me, int bus);
// The on-air tallies of the two system-tally buses of key 0..7 (key 1..8)
// of ME 0..5; both 0 outside.
void Tra_Key_tally_flg(int me, int key, int* tally1, int* tally2);
// Split status of the ME from the switcher's ME split status: (mode,
// split 1..5, position 1..4) of the first slot that holds it; true when
// that mode is 2..254.  Outputs 0 when no slot holds it.
bool pnu_x_sprit_check(int me, int* mode, int* split, int* position);
int KeyInhibit_Format4K();  // 1: no key is barred by the format

struct DmeTallyInfo {
  bool on_air;
  int me;  // the first channel's ME (any value when not on air)
};
// On-air test of a key carried by a DME channel group.
DmeTallyInfo PNU_X_dme_tally_info(int me, int key);

constexpr int kMp2MeOffset = 6;
int Pnlstatus_GetKeyFader_MeOffset();
int Pnlstatus_GetKeyTrans_MeOffset();
// 'M' 2, 'W' 4, 'C' 20, 'D' 32, else a blank.
char Pnlstatus_GetChar_KeyTransType(int type);
// Reverses the four bytes of a time code in place.
void convertEndianBCD(uint8_t tc[4]);
// Clears the 201-byte text and copies the utility button label of bank x
// 24 + key (up to its terminator, at most 18 characters).
constexpr int kUtilTextSize = 201;
void pnu_x_string_set(char out[kUtilTextSize], int key, int bank);

// ---- fader direction memory -------------------------------------------------------------------
// Before direction of effect ME 0..11 (0 none); -1 outside.
int Pnlstatus_GetTr_BeforeDir(int me);
void Pnlstatus_SetTr_BeforeDir(int me, int dir);
// Last two-stroke transition direction of ME row 0..5 (1 reversed); -1 outside.
int Pnlstatus_GetTr_BeforeTally(int row);
void Pnlstatus_SetTr_BeforeTally(int row, int value);

void EffLamp_ResetForTest();
