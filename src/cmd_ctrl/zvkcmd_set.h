// VUR2 command set of the older switcher family (protocol id 3): the
// decoders and request functions of the items that do more than the
// generic store, the frame-memory clip queries other subsystems ask of
// the image, and a few setup queries.
//
// VUR2 packet (as received and as stored from byte 1 on):
//   0     protocol id 03
//   1     length: bytes after byte 1
//   2     group: 30/31 AUX buses, 16/17 color correctors, 28 DME link,
//         14/15 frame memories, 3E preset, 3F preview, 20 system setup,
//         21 effect file answers, 29 further crosspoints
//   3     command; bit 7 set in answers and writes, clear in read requests
//   4...  further path bytes, then index bytes and parameters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "duv/pktview.h"
#include "duv_cmd/zvkcmd.h"

constexpr uint8_t kVur2Pid = 0x03;
constexpr uint64_t kZvkcTblWords = 897;  // flag words the tree spans per unit

extern ZVK_CMD_TBL ZvkcTbl_GROUPS[12];
extern ZVK_CMD_TBL ZvkcTbl_CCR[15];
extern ZVK_CMD_TBL ZvkcTbl_FM[13];
extern ZVK_CMD_TBL ZvkcTbl_SETUP[22];
extern ZVK_CMD_TBL ZvkcTbl_EFILE[8];

// Image offset, within one unit's image, of the item reached by `path`
// (the path bytes from byte 2 on, answers' command bytes with bit 7 set),
// with its record in *leaf; 0 and null when the path names no item.
size_t zvkCmd_itemOffset(std::initializer_list<uint8_t> path, const ZVK_CMD_TBL** leaf = nullptr);

// Wire source word (big-endian, source in bits 0-13, flag bits 15 and 14)
// at copy index a, a + 1 of a stored answer turned into the panel word
// (source in bits 2-15, flags in bits 0-1, least significant byte first);
// the source number (0 when the two bytes were not stored).
int zvkCmd_sourceToPanel(uint8_t* copy, size_t stored, size_t a);

// ---- leaf decoders (packet, position after the path, mode, element flags,
// count, destination, size); 1 taken, 0 refused ----------------------------
#define ZVK_DEC(name)                                                                                          \
  int name(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count, \
           uint8_t* destination, uint64_t size)
ZVK_DEC(zvkCmd_decAux);
ZVK_DEC(zvkCmd_decXptDmel);
ZVK_DEC(zvkCmd_decDmeChAllocInfo);
ZVK_DEC(zvkCmd_decFm);
ZVK_DEC(zvkCmd_dec_FmClipPair);
ZVK_DEC(zvkCmd_dec_FmClipOut_StartTc);
ZVK_DEC(zvkCmd_dec_FmClipOut_StoptTc);
ZVK_DEC(zvkCmd_dec_ClipPlay);
ZVK_DEC(zvkCmd_dec_ClipOutTime);
ZVK_DEC(zvkCmd_dec_OutputSelect);
ZVK_DEC(zvkCmd_dec_FmClipRecSw);
ZVK_DEC(zvkCmd_dec_FmClipRecNameSw);
ZVK_DEC(zvkCmd_dec_FmFileNameSense);
ZVK_DEC(zvkCmd_decXptHold);
ZVK_DEC(zvkCmd_decSspSetupFixed);
ZVK_DEC(zvkCmd_decDmeChAuxAssign);
ZVK_DEC(zvkCmd_decCharacterStd);
ZVK_DEC(zvkCmd_decSelfdiag);
ZVK_DEC(zvkCmd_decVideoFormat);
ZVK_DEC(zvkCmd_decSetup3DMode);
ZVK_DEC(zvkCmd_decInitialReadTrigger);
ZVK_DEC(zvkCmd_decSetupSys_PanelType);
ZVK_DEC(zvkCmd_decKfSetup);
ZVK_DEC(zvkCmd_decPretend);
ZVK_DEC(zvkCmd_decSelfdiagBoardID);
ZVK_DEC(zvkCmd_decSelfdiagFanSpeed);
ZVK_DEC(zvkCmd_decSelfdiagBoardTemp);
ZVK_DEC(zvkCmd_decSelfdiagPSUHours);
ZVK_DEC(zvkCmd_decSelfdiagFanHours);
ZVK_DEC(zvkCmd_decSelfdiagBoardFunc);
ZVK_DEC(zvkCmd_decSelfdiagPSUStatus);
ZVK_DEC(zvkCmd_decSelfdiagRefStatus);
ZVK_DEC(zvkCmd_decSelfdiagBoardStatus);
ZVK_DEC(zvkCmd_decSelfdiagFlashStatus);
ZVK_DEC(zvkCmd_decSelfdiagPSUTempStatus);
#undef ZVK_DEC

// ---- leaf request functions (host, buffer, position after the path, mode,
// budget, element flags, count, source, size); 1 go on, 0 stop ---------------
#define ZVK_ENC(name)                                                                                   \
  int name(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* element_flags, \
           uint64_t count, const uint8_t* source, uint64_t size)
ZVK_ENC(zvkCmd_encStd_Clip);
ZVK_ENC(zvkCmd_encStd_FC);
ZVK_ENC(zvkCmd_encAux);
ZVK_ENC(zvkCmd_enc_FmClipOutput_Select);
ZVK_ENC(zvkCmd_encXptHold);
ZVK_ENC(zvkCmd_encDmeChAuxAssign);
ZVK_ENC(zvkCmd_encCharacterStd);
ZVK_ENC(zvkCmd_encPretend);
ZVK_ENC(zvkCmd_encKfSetup);
ZVK_ENC(zvkCmd_encSelfdiag);
ZVK_ENC(zvkCmd_encSelfdiagBoardID);
ZVK_ENC(zvkCmd_encSelfdiagFanSpeed);
ZVK_ENC(zvkCmd_encSelfdiagBoardTemp);
ZVK_ENC(zvkCmd_encSelfdiagPSUHours);
ZVK_ENC(zvkCmd_encSelfdiagFanHours);
ZVK_ENC(zvkCmd_encSelfdiagBoardFunc);
ZVK_ENC(zvkCmd_encSelfdiagPSUStatus);
ZVK_ENC(zvkCmd_encSelfdiagRefStatus);
ZVK_ENC(zvkCmd_encSelfdiagBoardStatus);
ZVK_ENC(zvkCmd_encSelfdiagFlashStatus);
ZVK_ENC(zvkCmd_encSelfdiagPSUTempStatus);
#undef ZVK_ENC

// ---- frame-memory clip queries (switcher unit 1; channels 0 to 19, pair k
// is channels 2k and 2k + 1; masks carry one bit per channel) ----------------
struct ZvkFmClipTime {
  int32_t fields;  // time in fields
  int32_t tcRef;   // the system timecode reference
};
int ZvkGetFMClipPairMode(int channel);
uint32_t ZvkGetFMClipPairModeMap(uint32_t mask);
int ZvkGetFMClipFMOut(int channel);
int ZvkGetFMClipRecSrc(uint32_t mask);
int ZvkGetFMClipPlayStatus(uint32_t mask);
int ZvkGetFMClipStopStatus(uint32_t mask);
int ZvkGetFMClipLoopStatus(uint32_t mask);
// 1 with *out filled, 0 when the channel's time is not available.
int ZvkGetFMClipCurTime(int channel, ZvkFmClipTime* out);
int ZvkGetFMClipStartTc(int channel, ZvkFmClipTime* out);
int ZvkGetFMClipStopTc(int channel, ZvkFmClipTime* out);
int ZvkGetFMClipCurTC_Status(uint32_t mask);
int ZvkGetFMClipCueupEndStatus(uint32_t mask);
int ZvkGetFMClipRewStatus(uint32_t mask);
int ZvkGetFMClipFFStatus(uint32_t mask);
int ZvkGetFMClipCueupStatus(uint32_t mask);
int ZvkGetFMClipRecStatus(uint32_t mask);

// ---- setup queries and resets --------------------------------------------------
// Protocol transition ME id 0..3 to panel ME 0..3; -1 otherwise.
int SspTransMeId_to_PanelME(int id);
// 1 when the switcher's video format is a dual-link format.
int zvkCmd_decSetupSys_DualLink_Format();
// 3G operation of the switcher and of the DMEs: always off here (0).
int zvkCmd_decSetupSys_Ope_3GMode();
int zvkCmd_decSetupSys_Ope_Qde_3GMode();
// Snapshot execution states and key snapshot numbers, reset at link start.
extern uint8_t execStatus[3];
extern int32_t KSS_Reg_No, KSS_Sub_No, KSS_Main_No, KSS_Init_No;
void SubSnapshotInitDt();
void zvkCmd_kss_dt_init();
void zvkCmd_wipe_ss_dt_init();
void zvkCmd_dme_wipe_ss_dt_init();
