// Key fader levers (logical blocks 168 to 171, modules 0 to 3): the lever
// position to the position write and read request of the key of the
// module's operating slot, with the optional dead zone at both ends of
// travel, the lever direction per slot and the direction write at the
// ends of travel.  Runs on "Panel Main V".
#pragma once
#include <cstdint>

#include "lgblock/lgblock.h"

// A Fader 0 record on blocks 168 to 171 (from the dispatch).
void dsk_pnl_fader_send(int block, const LG_EV_MESSAGE* event, const LgDevEntry_t* entry);
// Direction write of (module 0..3, slot 0..3); nothing for an invalid
// slot entry.  Also called by the module's delegation action.
void dsk_pnl_fader_dir_send(int module, int slot);
// Per field after the drain: the end-of-travel countdown of each module.
void dsk_limit_auto_fader_send();

// The lever value after the dead zone (pure): `mode` the module's Fader
// Trans Timing Mode, `limit` its Fader Trans Timing Limit (hundredths of
// a per cent of travel, used within 0..3,000).
uint16_t Vmain_DskDeadZone(uint16_t position, int mode, int limit);

// The slot table of module 0..3: 4 ME numbers, then 4 key codes (key +
// 32), written by the setup store.  False for another module.
bool Pnlmain_Getdsk_fader_setup_dt(int module, uint8_t out[8]);
void Pnlmain_Setdsk_fader_setup_dt_ea(int module, int slot, int me);
void Pnlmain_Setdsk_fader_setup_dt_key(int module, int slot, int key_code);

// Accessors (index checked, keys "dfd_no" and "dfd_b_no").
void PnlmainV_SetInitNonSyncSwDsk(int module, int value);
int PnlmainV_GetInitNonSyncSwDsk(int module);
void PnlmainV_SetHardNonSyncSwDsk(int module, int value);
int PnlmainV_GetHardNonSyncSwDsk(int module);
int PnlmainV_GetTr_DskNowTally(int module);  // 255 out of range
int PnlmainV_GetTr_DskDirPl(int module, int slot);
int PnlmainV_GetDskLimitFlg(int module);     // the countdown (debugger and tests); -1 out of range

// Every key fader module not synchronised again (fader_hard_non_sync_sw_init).
void Vmain_DskHardNonSyncInit();
// Back to the start values (tests only).
void Vmain_DskResetForTest();
