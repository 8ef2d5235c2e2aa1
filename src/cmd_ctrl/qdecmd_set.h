// DME (SDP) command set (protocol id 8), relayed by the switcher units:
// DME slots 3 and 4 through unit 1, 5 and 6 through unit 2.  The
// decoders beyond the generic store: DME crosspoints and the snapshot
// status answers that feed the DME snapshot regions.
//
// SDP packet: 0 protocol id 08, 1 length (bytes after byte 1), 2 channel
// bit map (bit j = channel j, 0 to 7), 3 group (bit 7 set in answers),
// 4-5 a 16-bit command code (most significant first), then for array
// items the element index, then parameters.  Each channel owns 12,629
// bytes of its slot's image, laid out by `QdecTbl`.
#pragma once
#include <cstddef>
#include <cstdint>

#include "duv/pktview.h"
#include "duv_cmd/zvkcmd.h"

constexpr uint8_t kSdpPid = 0x08;
constexpr uint64_t kQdecTblWords = 62;  // flag words the tree spans per slot
constexpr int kQdeRegisters = 100;      // snapshot registers 0..99 per region
constexpr int kQdeLabelChars = 8;       // characters of a snapshot label

extern QDE_CMD_TBL QdecTbl_GROUPS[17];
extern QDE_CMD_TBL QdecTbl_SNST[15];

// Image offset, within one channel's image, of the item of group byte 3
// (answer form) and code; 0 and null when there is none.
size_t qdeCmd_itemOffset(uint8_t group, uint16_t code, const QDE_CMD_TBL** leaf = nullptr);

// Leaf decoders (packet, position after the path, destination in one
// channel's image, count, size) and request functions; 1 taken, 0 refused.
#define QDE_DEC(name) int name(const PktView& packet, int position, uint8_t* destination, uint64_t count, uint64_t size)
QDE_DEC(qdeCmd_decXpt);
QDE_DEC(qdeCmd_decKfSetup);
QDE_DEC(qdeCmd_dec_SNST_Status);
QDE_DEC(qdeCmd_dec_SNST_CurReg);
QDE_DEC(qdeCmd_dec_SNST_Exist);
QDE_DEC(qdeCmd_dec_SNST_Lock);
QDE_DEC(qdeCmd_dec_SNST_ExistT);
QDE_DEC(qdeCmd_dec_SNST_LockT);
QDE_DEC(qdeCmd_dec_SNST_Label);
QDE_DEC(qdeCmd_dec_SNST_LabelT);
QDE_DEC(qdeCmd_dec_SNST_StoreUndo);
QDE_DEC(qdeCmd_dec_SNST_StoreUndoCount);
QDE_DEC(qdeCmd_dec_SNST_StoreUndoUsed);
QDE_DEC(qdeCmd_dec_SNST_EffDissT);
QDE_DEC(qdeCmd_dec_SNST_EffDiss);
QDE_DEC(qdeCmd_dec_SNST_DissDurT);
QDE_DEC(qdeCmd_dec_SNST_DissDur);
#undef QDE_DEC
int qdeCmd_encKfSetup(int host, uint8_t* buffer, int position, int* budget, uint32_t* element_flags, uint64_t count);
