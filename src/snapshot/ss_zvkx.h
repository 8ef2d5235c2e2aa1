// The switcher's snapshot register items of the larger command set (group
// A2: 92 undo status, 88 register and region edit items): the answers go
// straight into the snapshot image of the unit that sent them and raise
// the snapshot events; the request walks ask for every register and
// region a few per pass and let the engine send its own queries.
//
// Answer layouts (byte 3 = A2; bitmaps 0 main, 1 second, 2 user):
//   92        bitmaps at 12, 11, 14; byte 15 must be 0; one store-undo
//             status per named region from byte 16
//   88 00/01  register at 6, bitmaps at 14, 13, 16 (empty, lock)
//   88 0D     the same and the label from byte 17 to the end
//   88 0E     bitmaps at 13, 12, 15; byte 16 the current register
//   88 80/88  bitmaps at 13, 12, 15; bytes 16-28 one bit per register
//   88 02..08 register at 6, region records from byte 7
// All decoders and walks run on "Cmd Handler".
#pragma once
#include <cstdint>

#include "duv/pktview.h"
#include "snapshot/ss_snapshot.h"
#include "snapshot/ss_zvk_engn.h"

// ---- decoders (the command tree's leaf form) ---------------------------------------------------
int zvkXCmd_dec_ss_undo(const PktView& packet, int position, int mode, uint32_t* flags, uint64_t count,
                        uint8_t* destination, uint64_t size);
int zvkXCmd_dec_ss_empty(const PktView& packet, int position, int mode, uint32_t* flags, uint64_t count,
                         uint8_t* destination, uint64_t size);
int zvkXCmd_dec_ss_lock(const PktView& packet, int position, int mode, uint32_t* flags, uint64_t count,
                        uint8_t* destination, uint64_t size);
int zvkXCmd_dec_ss_label(const PktView& packet, int position, int mode, uint32_t* flags, uint64_t count,
                         uint8_t* destination, uint64_t size);
int zvkXCmd_dec_ss_curreg(const PktView& packet, int position, int mode, uint32_t* flags, uint64_t count,
                          uint8_t* destination, uint64_t size);
int zvkXCmd_dec_ss_empty_map(const PktView& packet, int position, int mode, uint32_t* flags, uint64_t count,
                             uint8_t* destination, uint64_t size);
int zvkXCmd_dec_ss_lock_map(const PktView& packet, int position, int mode, uint32_t* flags, uint64_t count,
                            uint8_t* destination, uint64_t size);
int zvkXCmd_dec_ss_dissolve(const PktView& packet, int position, int mode, uint32_t* flags, uint64_t count,
                            uint8_t* destination, uint64_t size);
int zvkXCmd_dec_ss_gpi(const PktView& packet, int position, int mode, uint32_t* flags, uint64_t count,
                       uint8_t* destination, uint64_t size);
int zvkXCmd_dec_ss_autotrans(const PktView& packet, int position, int mode, uint32_t* flags, uint64_t count,
                             uint8_t* destination, uint64_t size);
int zvkXCmd_dec_ss_xpt_hold(const PktView& packet, int position, int mode, uint32_t* flags, uint64_t count,
                            uint8_t* destination, uint64_t size);
int zvkXCmd_dec_ss_diss_dur(const PktView& packet, int position, int mode, uint32_t* flags, uint64_t count,
                            uint8_t* destination, uint64_t size);
// Empty map (kind 0) or lock map (kind 1) for every named region.
int zvkxcmd_dec_ss_set_map(int kind, const PktView& packet, int position, const uint8_t* destination);

// ---- attribute codec -------------------------------------------------------------------------
typedef bool (*SS_ZVKAttrQuery)(SS_SSEngn* e, int n, int* count);
// The walk of one unit: its regions, built once, and where it stands.
struct SSAttrCodecWalk {
  uint8_t started;
  int16_t reg;  // 0..99; above 99 once the walk is complete
  const SS_PhsRgn* storage[100];
  SS_PhsRgnGrp group;
  SS_PhsRgnPtr it;
};
struct SSAttrCodec {
  SS_ZVKAttrQuery query;
  SS_ZVKAttrSetter setter;
  bool busOnly;             // only regions with crosspoint buses are asked
  SSAttrCodecWalk walk[2];  // units 1 and 2
};
extern SSAttrCodec zvkCmd_AttrCodec_EFFDISS;
extern SSAttrCodec zvkCmd_AttrCodec_GPI;
extern SSAttrCodec zvkCmd_AttrCodec_AUTOTRNS;
extern SSAttrCodec zvkCmd_AttrCodec_XHLD;
extern SSAttrCodec zvkCmd_AttrCodec_DissDur;

// One attribute answer: the records after the register byte through the
// codec's setter; 0 when no record follows the register.
int SSAttrCodec_decode(const SSAttrCodec* codec, const PktView& packet, int position, const uint8_t* destination);
// One pass of the unit's attribute walk: 1 when every register of every
// region was asked, 0 when the budget ran out or a query was not sent.
int SSAttrCodec_encode(SSAttrCodec* codec, int unit, int* budget);

// ---- request walks (the command tree's leaf form; only the unit and the budget count) ----------
int zvkXCmd_enc_ss_undo(int unit, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                        uint64_t count, const uint8_t* source, uint64_t size);
int zvkXCmd_enc_ss_empty(int unit, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                         uint64_t count, const uint8_t* source, uint64_t size);
int zvkXCmd_enc_ss_lock(int unit, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                        uint64_t count, const uint8_t* source, uint64_t size);
int zvkXCmd_enc_ss_label(int unit, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                         uint64_t count, const uint8_t* source, uint64_t size);
int zvkXCmd_enc_ss_cur_reg(int unit, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                           uint64_t count, const uint8_t* source, uint64_t size);
int zvkXCmd_enc_ss_empty_map(int unit, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                             uint64_t count, const uint8_t* source, uint64_t size);
int zvkXCmd_enc_ss_lock_map(int unit, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                            uint64_t count, const uint8_t* source, uint64_t size);
int zvkXCmd_enc_ss_dissolve(int unit, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                            uint64_t count, const uint8_t* source, uint64_t size);
int zvkXCmd_enc_ss_gpi(int unit, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                       uint64_t count, const uint8_t* source, uint64_t size);
int zvkXCmd_enc_ss_autotrans(int unit, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                             uint64_t count, const uint8_t* source, uint64_t size);
int zvkXCmd_enc_ss_xpt_hold(int unit, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                            uint64_t count, const uint8_t* source, uint64_t size);
int zvkXCmd_enc_ss_diss_dur(int unit, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                            uint64_t count, const uint8_t* source, uint64_t size);

// Every walk back to its first register or region (tests; the panel never
// resets them: a cut-off walk resumes where it stopped).
void SS_ZVKX_resetWalks();
