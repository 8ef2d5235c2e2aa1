// ROV3 command set of the larger switcher family: the command tree
// `ZvkXcTbl` that lays out the status image `ZvkXBuf_Tally` (624,052 bytes
// per switcher unit), the decode walk, the lookup used by the knob
// assignment, the image's start values, the generic store and request
// functions and the primitive code conversion.
//
// ROV3 packet (as received and as stored from byte 1 on):
//   0     protocol id 0A
//   1-2   length: bytes from byte 3 on, most significant byte first
//   3     group: 00-05 ME, 40/41 clip stores, 80 AUX, 82 preview, A0 DME
//         link, A1 system, A2 effect file, A3 system tally bank, A4 GPI
//   4     command; bit 7 set in answers and writes, clear in read requests
//   5...  further path bytes (byte 8 under the ME commands 9C, AC, 9D and
//         E3, whose bytes 5-7 carry zero, main/sub and an index), then
//         index bytes and parameters.
// An image element holds the answer from byte 1 on (element byte k =
// packet byte k + 1), its length brought into panel order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "duv/pktview.h"
#include "duv_cmd/zvkcmd.h"

constexpr uint8_t kRov3Pid = 0x0A;

// ---- the tree --------------------------------------------------------------------
// Root record: code 0A, flags 7, the 15 groups.
extern ZVK_CMD_TBL ZvkXcTbl[1];
extern ZVK_CMD_TBL ZvkXcTbl_ME[32];
extern ZVK_CMD_TBL ZvkXcTbl_CHR[48];
extern ZVK_CMD_TBL ZvkXcTbl_CLIP_TRANS[5];
extern ZVK_CMD_TBL ZvkXcTbl_DME_WIPE_CH_AN[13];
extern ZVK_CMD_TBL ZvkXcTbl_DME_WIPE_CH_SW[5];
extern ZVK_CMD_TBL ZvkXcTbl_DME_WIPE_SW[11];
extern ZVK_CMD_TBL ZvkXcTbl_KEY_COMMAND[63];
extern ZVK_CMD_TBL ZvkXcTbl_KEY_WCOMMAND[15];
extern ZVK_CMD_TBL ZvkXcTbl_KEY_TRANS[11];
extern ZVK_CMD_TBL ZvkXcTbl_RESIZE[5];
extern ZVK_CMD_TBL ZvkXcTbl_SIMPLE_DME_ABSOLUTE_JS[9];
extern ZVK_CMD_TBL ZvkXcTbl_SIMPLE_DME_ABSOLUTE_PB[3];
extern ZVK_CMD_TBL ZvkXcTbl_SIMPLE_DME_RELATIVE_AS[4];
extern ZVK_CMD_TBL ZvkXcTbl_SIMPLE_DME_ABSOLUTE_ST[6];
extern ZVK_CMD_TBL ZvkXcTbl_SIMPLE_DME_ABSOLUTE_AS[6];
extern ZVK_CMD_TBL ZvkXcTbl_WASH[40];
extern ZVK_CMD_TBL ZvkXcTbl_WIPE_AN[48];
extern ZVK_CMD_TBL ZvkXcTbl_WIPE_SW[10];
extern ZVK_CMD_TBL ZvkXcTbl_AUX[2];
extern ZVK_CMD_TBL ZvkXcTbl_CS[2];
extern ZVK_CMD_TBL ZvkXcTbl_CLIP[4];
extern ZVK_CMD_TBL ZvkXcTbl_COMMON[3];
extern ZVK_CMD_TBL ZvkXcTbl_DMEL[4];
extern ZVK_CMD_TBL ZvkXcTbl_ALLOC_IF_TOP[1];
extern ZVK_CMD_TBL ZvkXcTbl_DME_MON_TOP[1];
extern ZVK_CMD_TBL ZvkXcTbl_SEL_EXT_TOP[1];
extern ZVK_CMD_TBL ZvkXcTbl_IMG_BTN_TOP[1];
extern ZVK_CMD_TBL ZvkXcTbl_EFILE[8];
extern ZVK_CMD_TBL ZvkXcTbl_SS_EDIT_W[11];
extern ZVK_CMD_TBL ZvkXcTbl_SUB_SS_EDIT_W[12];
extern ZVK_CMD_TBL ZvkXcTbl_GPI[2];
extern ZVK_CMD_TBL ZvkXcTbl_PREVIEW[1];
extern ZVK_CMD_TBL ZvkXcTbl_STALLY_BANK[6];
extern ZVK_CMD_TBL ZvkXcTbl_ME_RAW[3];
extern ZVK_CMD_TBL ZvkXcTbl_SYSTEM[15];
extern ZVK_CMD_TBL ZvkXcTbl_CHARACTER[1];
extern ZVK_CMD_TBL ZvkXcTbl_FC[2];
extern ZVK_CMD_TBL ZvkXcTbl_SELF_DIAG[3];
extern ZVK_CMD_TBL ZvkXcTbl_SETUP[6];
extern ZVK_CMD_TBL ZvkXcTbl_TRANS_SETUP[11];
extern ZVK_CMD_TBL ZvkXcTbl_VPROC_SETUP[6];
extern ZVK_CMD_TBL ZvkXcTbl_WIPE_SETUP[1];

// Image anchors of one unit.
constexpr size_t kZvkXMeBase = 15763;
constexpr size_t kZvkXMeBytes = 83164;
constexpr size_t kZvkXSysBase = 520252;  // group A1

// Registers the four sub-tables whose path continues at byte 8 with the
// engine's request walk (once, before the first walk).
void zvkXCmd_RegisterWidePaths();
// True for the four sub-tables reached at byte 4 whose path goes on at byte 8.
bool zvkXCmd_IsWidePath(const ZVK_CMD_TBL* sub_table);

// ---- decode and lookup -------------------------------------------------------------
// Decode walk from `position` (3 for a whole packet) under `node` into a
// unit's flag area and image.  After every leaf the first byte of the
// follow-up buffer (may be null) is set to 0.  1 when a leaf took the packet.
int zvkXCmd_decode(const PktView& packet, int position, const ZVK_CMD_TBL* node, int mode, uint32_t* flags,
                   uint8_t* image, uint8_t* follow_up);
// Leaf entry of a command packet (the knob assignment calls it with
// position 3 and ZvkXcTbl), or null; adds the leaf's flag and image
// offsets to the accumulators; `variant` collects lookup bits 3 and 4.
const ZVK_CMD_TBL* zvkXCmd_getTable(const PktView& packet, int position, const ZVK_CMD_TBL* node,
                                    uint64_t* flag_offset, uint64_t* image_offset, uint16_t* variant);

// ---- start values ---------------------------------------------------------------
// Items 96 and 98 of every ME of units 1 and 2 (the "Cmd Handler" thread's
// initialise step).
void zvkXCmd_initBuf();

// ME key setup table filled beside the image by the key setup decoder:
// per ME 2,160 bytes, five groups of 432 bytes, entries of 72 bytes of 8
// key records of 9 bytes.
constexpr size_t kMeCfgKeySetupBytes = 12960;
extern uint8_t ME_CFG_PGM_PVW_KEY_SETUP[kMeCfgKeySetupBytes];
void TransMeConfigInit();

// ---- generic store functions (leaf decoders) ----------------------------------------
int zvkXCmd_decStd(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,
                   uint8_t* destination, uint64_t size);
int zvkXCmd_decIndex(int index, const PktView& packet, int mode, uint32_t* element_flags, uint64_t count,
                     uint8_t* destination, uint64_t size);
// As zvkXCmd_decStd; an array's index is the byte after `position`.
int zvkXCmd_decStd_1byte_Skip(const PktView& packet, int position, int mode, uint32_t* element_flags,
                              uint64_t count, uint8_t* destination, uint64_t size);
// Stores the packet's length + 2 bytes from byte 1 into `destination`
// (`size` bytes of room) and brings the stored length into panel order.
// 1, or 0 (nothing written) when the bytes are not all there or do not fit.
int zvkxcmd_dec_std_change_bc(int length, const PktView& packet, uint8_t* destination, uint64_t size);
// The same into element `index` of size / count bytes.
int zvkxcmd_dec_std_change_bc_index(int index, int length, const PktView& packet, uint64_t count,
                                    uint8_t* destination, uint64_t size);
int zvkxcmd_dec_sys_set_message_data(int index, int length, const PktView& packet, uint64_t count,
                                     uint8_t* destination, uint64_t size);
// Mode 1: 0 when length >= high, else 2.  Mode 0: 1 when length >= low, else 2.
int zvkxcmd_dec_read_write_check(int mode, int low, int high, int length);

// ---- generic request functions ---------------------------------------------------
int zvkXCmd_encStd(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* element_flags,
                   uint64_t count, const uint8_t* source, uint64_t size);
// Read request of `length` bytes: byte 4 bit 7 cleared, byte 1 = 0,
// byte 2 = length - 3, sent normal.  1 when sent.
int zvkXCmd_encBody(int host, uint8_t* buffer, int length, int mode, const uint8_t* source, uint64_t size);
// zvkXCmd_encBody for element `index`, then its flag cleared and one budget spent.
int zvkxcmd_std_enc_body(int index, int host, uint8_t* buffer, int length, int mode, int* budget,
                         uint32_t* element_flags, uint64_t count, const uint8_t* source, uint64_t size);

// ---- items with their own request layout and decoder --------------------------------
// Main/sub selector of the ME requests by half (0 main, 1 sub).
extern const uint8_t Gtarget_me_tbl[2];

// Decoders (argument order: packet, position after the path, mode,
// element flags, count, destination, size) and request functions
// (host, buffer, position after the path, mode, budget, element flags,
// count, source, size) of:
//   ME 9C DME wipe (80 elements: n + 40 x sub), AC/9D DME wipe channels
//   (8: channel + 4 x sub), E3 resizers (16: resizer + 8 x sub), 98
//   transition rate (384: kind + 3 x (function + 64 x sub));
//   system B7 crosspoint hold (7,872: bus + 48 x bank), B0 primary
//   information (300, one per primary), B5 names and B9 colours (882:
//   primitive + 294 x kind).
#define ZVKX_ITEM_CODEC(name)                                                                              \
  int zvkXCmd_dec##name(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count, \
                        uint8_t* destination, uint64_t size);                                              \
  int zvkXCmd_enc##name(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* element_flags, \
                        uint64_t count, const uint8_t* source, uint64_t size)
ZVKX_ITEM_CODEC(DmeWipe);
ZVKX_ITEM_CODEC(DmeWipeCh);
ZVKX_ITEM_CODEC(ResizerStd);
ZVKX_ITEM_CODEC(TransRate);
ZVKX_ITEM_CODEC(XptHold);
ZVKX_ITEM_CODEC(PrimInfo);
ZVKX_ITEM_CODEC(Name);
ZVKX_ITEM_CODEC(Color);
// ME items: keys (E2, E1, E0: key + 8 x sub), rotation target select
// (E3 28 FF), transitions (90 next, 91 type, 92 key id, 93, 94/96/99/A8
// functions, 95/9A/9E main-sub items, AD limit ratio, AF analogue, 9E 03
// key priority, 9E 06 two-stroke direction, 9E 09 side flags bus, 9E 0C key
// group priority), washes (B0-B7: n + 8 x sub, codes of the wash's list),
// wipes (AB, 9B: singles, main/sub, 4- and 2-element items), bus
// crosspoints (80: by bus).
ZVKX_ITEM_CODEC(KeyStd);
ZVKX_ITEM_CODEC(_TrnsLTgtRotSel);
ZVKX_ITEM_CODEC(NextTrans);
ZVKX_ITEM_CODEC(TransType);
ZVKX_ITEM_CODEC(TransMainSubKeyId);
ZVKX_ITEM_CODEC(TransStd);
ZVKX_ITEM_CODEC(TransMainSubTransFunc);
ZVKX_ITEM_CODEC(TransMainSubStd);
ZVKX_ITEM_CODEC(TransPtnLimitRatio);
ZVKX_ITEM_CODEC(TransAnalog);
ZVKX_ITEM_CODEC(TransKeyPriority);
ZVKX_ITEM_CODEC(2StrokeTransDir);
ZVKX_ITEM_CODEC(TransSideFlagsBus);
ZVKX_ITEM_CODEC(TransKeyGroupPriority);
ZVKX_ITEM_CODEC(WashStd);
ZVKX_ITEM_CODEC(WipeStd);
ZVKX_ITEM_CODEC(WipeMainSubStd);
ZVKX_ITEM_CODEC(WipeMainSubPtn);
ZVKX_ITEM_CODEC(WipeMainPtn);
ZVKX_ITEM_CODEC(Xpt);
// AUX (80 9E/96, A1 9E: by bus), clip stores (40/41 83 and 81), DME link
// (A0 A0 allocation, AA image buttons: 4 x ME + button), GPI (A4 10 input,
// 91 output), system tally bank (A3 88/89 by bus less 1, 93 raw tally),
// system setup (A1 B3 fixed tally, B4 AUX names, 19 07 character, 9B rear
// boards, 90 22 ME split mode, 92 transition settings, A0 video processor).
ZVKX_ITEM_CODEC(AuxCutMixModeSelect);
ZVKX_ITEM_CODEC(AuxMixEnable);
ZVKX_ITEM_CODEC(AuxMixStatusReport);
ZVKX_ITEM_CODEC(_CsClip);
ZVKX_ITEM_CODEC(_CsCommon);
ZVKX_ITEM_CODEC(DmeChAllocInfo);
ZVKX_ITEM_CODEC(Dmel_ImgBtn);
ZVKX_ITEM_CODEC(GpiInputStatus);
ZVKX_ITEM_CODEC(SspSetupFixed);
ZVKX_ITEM_CODEC(SspSetupAuxName);
ZVKX_ITEM_CODEC(CharacterStd);
ZVKX_ITEM_CODEC(SelfdiagRearBoardID);
ZVKX_ITEM_CODEC(SelfdiagRearTemp);
ZVKX_ITEM_CODEC(SelfdiagRearFunc);
ZVKX_ITEM_CODEC(_Me_Split_Mode);
ZVKX_ITEM_CODEC(SysTransMeOutAssign);
ZVKX_ITEM_CODEC(SysTransMeCfgKeySetup);
ZVKX_ITEM_CODEC(DskBkgd);
ZVKX_ITEM_CODEC(SysTransBkgdBusAsgn);
ZVKX_ITEM_CODEC(SetupVprocStd);
#undef ZVKX_ITEM_CODEC
#define ZVKX_DECODER(name)                                                                                     \
  int zvkXCmd_dec##name(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count, \
                        uint8_t* destination, uint64_t size)
#define ZVKX_REQUEST(name)                                                                                     \
  int zvkXCmd_enc##name(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* element_flags, \
                        uint64_t count, const uint8_t* source, uint64_t size)
ZVKX_DECODER(GpiOutputStatus);
ZVKX_DECODER(StallyActInfo);
ZVKX_DECODER(StallyOutInfo);
ZVKX_DECODER(RawTally);
ZVKX_DECODER(RawTallyMisc);
ZVKX_DECODER(SysTransStd);
ZVKX_DECODER(PgmOutMode);
ZVKX_DECODER(SysTransSubKeyMode);
ZVKX_REQUEST(SysTransStdMainSub);
ZVKX_REQUEST(SysTransStd);
#undef ZVKX_DECODER
#undef ZVKX_REQUEST
int zvkxcmd_dec_aux_mix_check_param(const PktView& packet, int mode, uint32_t* element_flags, uint64_t count,
                                    uint8_t* destination, uint64_t size, int bound);
// The key setup table's part of a key setup answer (A1 92 0D): 1 when stored.
int zvkXCmd_decSysTransMeCfgKeySetupAll(const PktView& packet);
// The GPI input message (7 bytes) into `buffer`; its length.
int Gpi_MakSwrInpMsg(uint8_t* buffer);
// 1 when the sub key of `me` is in the combine mode (unit 1's A1 92 2F).
int isSysStup_SubKey_CombineMode(int me);
// Fills the command handler's slots these items call whose owners are
// linked below it (module reconnection, DME wipe bus, DME wipe beep).
void zvkXCmd_InstallNeighbours();
int zvkxcmd_dec_trans_check_sideflags_keygroup(const PktView& packet, int mode, uint32_t* element_flags,
                                               uint64_t count, uint8_t* destination, uint64_t size, int bound);
int zvkxcmd_enc_trans_check_keygroup(int host, uint8_t* buffer, int position, int mode, int* budget,
                                     uint32_t* element_flags, uint64_t count, const uint8_t* source, uint64_t size);

// Code lists of the washes B0, B1, B2, B3, B5, B6, B7 (each ended by FF).
extern const uint8_t (&GzvkXCmd_WashCmd2_Chk)[7][38];
// Entry i of a wash's list; FF (with an error line) for a wash of 7 or
// more or an index of 38 or more.
uint8_t Get_GzvkXCmd_WashCmd2_Chk(int wash, int i);
int zvkxcmd_enc_set_param_for_color_name(int host, uint8_t* buffer, int position, int mode, int* budget,
                                         uint32_t* element_flags, uint64_t count, const uint8_t* source,
                                         uint64_t size);

// Wait-for-all state of the primary information: 0 at start, 1 while the
// first whole set arrives, 2 afterwards; one bit per primary still awaited.
constexpr unsigned kPrimInfoCount = 300;
constexpr unsigned kPrimInfoElem = 14;
extern uint8_t wkFirstCmd;
extern uint32_t wkFlagcheck[(kPrimInfoCount + 31) / 32];

// ---- primitive codes ---------------------------------------------------------------
constexpr int kPrimNoCount = 294;
// 16-bit switcher primitive codes by panel number, ascending.
extern const uint16_t (&PrimNoConvTbl)[kPrimNoCount];
// Switcher primitive code to panel primitive number 0..293; 294 when unknown.
int SspPrimToPnlPrimNo(uint16_t code);
