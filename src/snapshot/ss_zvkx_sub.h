// The switcher's sub snapshots in the larger command set (group A2 items
// D0, D1, D2, D5, D6 and the D3 edit items): key snapshots (types 18..25,
// registers 1..4 per region and key) go to the key snapshot memory, wipe
// (type 36) and DME-wipe (type 37) snapshots (registers 1..10) to the two
// panel tables below, which the pads' wipe snapshot tallies read.  Only
// switcher unit 1's answers are kept.  One request walk reads all three
// kinds after every link start.
//
// Answer layouts (byte 3 = A2, byte 4 the item; pair flag = bit 2):
//   D0, D1      region 6, type 8, pair 5 (D0 only), value 9
//   D2          region 6, type 8, pair 5, byte 9 0 for a store, status 10
//   D3 00/01    register 6, pair 7 (00 only), region 8, type 10, flag 11
//   D3 0D       register 6, region 8, type 10, label from 11
//   D3 0E       pair 6, region 7, type 9, current register 10
//   D3 80/88    pair 6 (80 only), region 7, type 9, map from 10
//   D3 81..87   type 12, nothing kept
//   D5, D6      register 6, pair 7, region 8, values 11-12 and 13-14
// Decoders and walks run on "Cmd Handler"; the tables are read by the pad
// tallies without locks (each field a byte or a 16-bit word).
#pragma once
#include <cstdint>

#include "duv/pktview.h"
#include "pnu_x_eff_tly/eff_tly_links.h"

constexpr int kSubSsEntries = 12;

// Wipe and DME-wipe snapshot tables: entries 0..4 regions 1..5, 5 region
// 19, 6..11 their pairs (regions 14..18 and 20).
extern FpWipeSsBuf FpWipessBuf[kSubSsEntries];
extern FpWipeSsBuf FpDmeWssBuf[kSubSsEntries];

// Entry of a sub snapshot region, -1 for any other region.
int zvkXCmd_dec_wipe_ss_GetFpBufPtr(int region);

// ---- decoders (the command tree's leaf form) ---------------------------------------------------
// Every sub snapshot item: 1 stored, 0 refused.
int zvkXCmd_dec_sub_ss(const PktView& packet, int position, int mode, uint32_t* flags, uint64_t count,
                       uint8_t* destination, uint64_t size);
int zvkXCmd_dec_key_ss(const PktView& packet);
int zvkXCmd_dec_wipe_ss(const PktView& packet);
int zvkXCmd_dec_dme_wipe_ss(const PktView& packet);
int zvkXCmd_dec_kss_empty(const PktView& packet);
int zvkXCmd_dec_kss_lock(const PktView& packet);
int zvkXCmd_dec_kss_label(const PktView& packet);
int zvkXCmd_dec_kss_curreg(const PktView& packet);
int zvkXCmd_dec_kss_empty_map(const PktView& packet);
int zvkXCmd_dec_kss_lock_map(const PktView& packet);

// ---- request walk (the command tree's leaf form; only the budget counts) -----------------------
// Every sub snapshot item: the key, then the wipe, then the DME-wipe read
// while each is pending.  1 when nothing is pending, 0 when the pass ends.
int zvkXCmd_enc_sub_ss(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                       uint64_t count, const uint8_t* source, uint64_t size);
int zvkXCmd_enc_key_ss(int* budget);
int zvkXCmd_enc_wipe_ss(int* budget);
int zvkXCmd_enc_dme_wipe_ss(int* budget);

// Walk state (process-wide).
enum { kExecXKss = 0, kExecXWss = 1, kExecXDwss = 2 };
extern uint8_t execXStatus[3];  // read pending: key, wipe, DME wipe
// The key walk's counters (the smaller command set keeps its own set of
// the same names at file scope, so these live in a record).
struct ZvkXKssCounters {
  uint16_t KSS_Main_No;  // region bit 1..32 (regions 1..5, 19)
  uint16_t KSS_Sub_No;   // type bit 1..128 (types 18..25)
  uint16_t KSS_Reg_No;   // register 1..4 (labels)
  uint16_t KSS_Init_No;  // 0 current, 1 labels, 2 lock maps, 4 empty maps, 0xFFFF done
};
extern ZvkXKssCounters zvkXKss;
constexpr uint16_t kKssInitDone = 0xFFFF;
struct SubSsEncState {
  uint8_t encFlg[10];  // phase done: 2 undo, 5 labels, 6 current, 7 empty maps, 8, 9 values
  uint8_t encodeFinshFlg;
  uint8_t checkFlag;  // 1: the next phase starts from its beginning
  int8_t s_RgnId[10];  // per phase: index 0..11 into the walked regions
  int8_t s_RegNo[10];  // per phase: register 1..10
};
extern SubSsEncState wss_enc;   // wss_enc_CheckFlag is wss_enc.checkFlag
extern SubSsEncState dwss_enc;  // dwss_enc_CheckFlag is dwss_enc.checkFlag

// Link start: every read pending again, every walk from its beginning.
void SubSnapshotXInitDt();
void zvkXCmd_kss_dt_init();
void zvkXCmd_wipe_ss_dt_init();
void zvkXCmd_dme_wipe_ss_dt_init();

// Region 1..5 or 19 and type 18..25 of the key walk's counters; 0, or 2
// when either counter holds no single valid bit.
int zvkxcmd_kss_set_region_id(int* region, int* type);

// Table entry 0..11 for the pads' tallies; another entry is logged ("me=%d
// Over") and gives entry 0.
const FpWipeSsBuf* Zvkxcmd_GetFpWipessBuf(int entry);
const FpWipeSsBuf* Zvkxcmd_GetFpDmeWssBuf(int entry);

// Both tables emptied and every walk re-armed (tests).
void SS_ZVKXSub_reset();
