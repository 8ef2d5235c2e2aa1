// Transition levers of the ME transition modules: lever positions to
// transition position commands of the switcher, the lever direction,
// the ends of travel, the automatic-direction watch and the per-ME lever
// state that the transition tallies, the fader indicator, the keyframe
// lever link and the macro fader attach read.  Runs on "Panel Main V";
// the state is read by other threads through the accessors (relaxed
// atomics, one byte or 16-bit word each).
#pragma once
#include <cstdint>

#include "lgblock/lgblock.h"

// ---- shared with the key fader levers -------------------------------------------------------
// The switcher target of lever commands: 128 (both units) in Simul mode 2
// or with the switcher DPDL mode 1, else 1.
int G_Send_Simul_Mode_ck();
// Split-fader switch of panel line 0..15: 255 no split-capable
// transition module, 0 off, 1 on; -1 (and an "Over" log) out of range.
int Pnlmain_Getsp_fader_sw_on(int line);
void Pnlmain_Setsp_fader_sw_on(int line, int value);
// The stored bytes of an engineering setup item by code, or null (no
// image mapped, or no such item).
const uint8_t* Vmain_EngItem(uint16_t code);
// Direction rule: direction 2 inverts the position, 1 keeps it, any other
// gives the position with 65,535 replaced by 0 and, with flag 0, marks
// effect index `eff` not synchronised.
uint16_t trans_fader_dataset2dir(int eff, int direction, int flag, uint16_t position);
// The 10-byte position write (ROV3 A8) to G_Send_Simul_Mode_ck(), then
// the macro fader percentage of the lever; `block` is the logical block
// of the lever.
void vmain_fader_write(int me, int kind, int lever, uint16_t position, const LgDevEntry_t* entry);
// The 8-byte position read request (ROV3 28).
void vmain_fader_read(int me, int kind, int lever);

// ---- the transition lever ------------------------------------------------------------------
// A Fader 0 record on a transition block (from the dispatch).
void zvkcom_pnl_sfader_send(const LG_EV_MESSAGE* event, const LgDevEntry_t* entry, const LgBlockConvData* conv);
void vmain_fader_send(const LgBlockConvData* conv, int lever, uint16_t position, const LgDevEntry_t* entry);
void vmain_fader_dir_send(const LgBlockConvData* conv, int lever, uint16_t position);
void vmain_fader_dircation(int me_no, int me, int eff, int kind, int sub, int lever);
// Direction write (ROV3 94) of lever 0 or 1 of ME 0..5; other values send
// nothing.  Also called by the switcher decoder on a next-transition answer.
void zvkcom_pnl_sfader_dir_send(int me, int kind, int lever);
// Per field after the drain: end-of-travel countdown and the
// automatic-direction watch.
void zvkcom_limit_auto_sp_fader_send();
// Every lever (and key fader module) not synchronised again: on a
// controller connection identified with a new line number.
void fader_hard_non_sync_sw_init();

// ---- accessors (index checked; getters give -1 out of range) ------------------------------
void PnlmainV_SetTr_DirectionPl(int eff, int value);
int PnlmainV_GetTr_DirectionPl(int eff);
int PnlmainV_GetTr_NowTally(int eff);
int PnlmainV_GetTr_Now_H_FaderTally(int eff);
void PnlmainV_SetNonSyncSw(int eff, int value);
int PnlmainV_GetHardNonSyncSw(int eff);
void PnlmainV_SetInitNonSyncSw(int eff, int value);
int PnlmainV_GetInitNonSyncSw(int eff);
void PnlmainV_SetBefore_F_TypeSet(int me, int value);
int PnlmainV_GetBefore_F_TypeSet(int me);
void PnlmainV_SetFaderAttachSyncStatus(int eff, int value);
int PnlmainV_GetFaderAttachSyncStatus(int eff);
void PnlmainV_SetFaderDspKata(int eff, int function, int value);
int PnlmainV_GetFaderDspKata(int eff, int function);

// State not offered by accessors, for the debugger and tests.
struct VmainTransView {
  uint8_t direction_sub[12], hade_flag[12], non_sync[12], limit_flg[6];
  uint16_t fader_m_old[12], fader_s_old[12];
};
VmainTransView Vmain_TransView();
// Back to the start values (tests only).
void Vmain_TransResetForTest();
