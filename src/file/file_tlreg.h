// Timeline register files: one keyframe register of a timeline channel
// per file (devices 1-12, P-BUS, GPI, timeline macro).  The data block is
// a sequence of records {BE16 byte count, BE16 code, payload} built and
// read by a command tree whose terms each carry one item of the register
// through the keyframe store's track input and output.
#pragma once
#include <cstdint>

#include "keyframe/kf_pool.h"

class Menu_MenuTerm;

// The register every term works on (one instance, made on first use).
struct TLReg_TargetEFCB {
  int32_t ch;
  int16_t reg;
};
TLReg_TargetEFCB* TLReg_TargetEFCB_getStrct();
// Drops the instance (the panel main module's end); the next use makes it again.
void TLReg_TargetEFCB_initStrct();
void TLReg_TargetEFCB_init(TLReg_TargetEFCB* target);
void TLReg_TargetEFCB_set(TLReg_TargetEFCB* target, int ch, int reg);
int TLReg_TargetEFCB_getCh(const TLReg_TargetEFCB* target);
int TLReg_TargetEFCB_getRegNo(const TLReg_TargetEFCB* target);
int TLReg_TargetEFCB_getTotalKF(const TLReg_TargetEFCB* target);
void TLReg_TargetEFCB_setTotalKF(const TLReg_TargetEFCB* target, int count);
int TLReg_TargetEFCB_getDTBSize(const TLReg_TargetEFCB* target);

// Set when a term had no room for its record: the encoding fails.
uint8_t* TLReg_ErrorStatus_getStrct();
void TLReg_ErrorStatus_occur();

// A track cursor of the list kind (0 durations, 1 keyframes).
struct TLDtbList_DtbPtr {
  _KF_IOREG_V io;
  TLReg_TargetEFCB* target;
  int kind;
};
void TLDtbList_DtbPtr_init(TLDtbList_DtbPtr* cursor, TLReg_TargetEFCB* target, int kind);
// Appends one DTB (the cursor's data length) to the track; true when done.
bool TLDtbList_DtbPtr_setDtb(TLDtbList_DtbPtr* cursor, const uint8_t* dtb);
// The next DTB of the track into out (room bytes); its size, or -1 at the end.
int TLDtbList_getOneDTB(TLDtbList_DtbPtr* cursor, uint8_t* out, int room);
bool TLDtbList_setOneDTB(TLDtbList_DtbPtr* cursor, const uint8_t* dtb);
// A list record's payload {BE16 access mode 0x0300, BE16 n, n DTBs}:
// bytes written, or -1 (error status set) when it does not fit.
int TLDtbList_getDTBs(uint8_t* out, int room, TLReg_TargetEFCB* target, int kind);
bool TLDtbList_setDTBs(const uint8_t* data, int size, int count, TLReg_TargetEFCB* target, int kind, int mode);

// ---- the file kinds (error codes of the common save and load) ----
int pnlFile_VTRTLGetFile(int file_id, int reg, uint8_t* file, int room);
int pnlFile_PBusTLGetFile(int reg, uint8_t* file, int room);
int pnlFile_GpiTLGetFile(int reg, uint8_t* file, int room);
int pnlFile_TLMacroGetFile(int reg, uint8_t* file, int room);
int pnlFile_VTRTLSetFile(int file_id, int reg, const uint8_t* file);
int pnlFile_PBusTLSetFile(int reg, const uint8_t* file);
int pnlFile_GpiTLSetFile(int reg, const uint8_t* file);
int pnlFile_TLMacroSetFile(int reg, const uint8_t* file);
// The shapes of the common save and load's routing table.
int pnlFile_TLGetFileById(int file_id, int reg, uint8_t* file, int room);
int pnlFile_TLSetFileById(int file_id, int reg, const uint8_t* file);

// Bodies: data block size written or -1; a reader's error code.
int pnlFile_VTRTLGetBody(int ch, int reg, uint8_t* data, int room);
int pnlFile_PBusTLGetBody(int reg, uint8_t* data, int room);
int pnlFile_GpiTLGetBody(int reg, uint8_t* data, int room);
int pnlFile_TLMacroGetBody(int reg, uint8_t* data, int room);
int pnlFile_VTRTLSetBody(int ch, int reg, uint32_t version, const uint8_t* data, int size);
int pnlFile_PBusTLSetBody(int reg, uint32_t version, const uint8_t* data, int size);
int pnlFile_GpiTLSetBody(int reg, const uint8_t* data, int size);
int pnlFile_TLMacroSetBody(int reg, const uint8_t* data, int size);

int pnlFile_TLMakeFile(Menu_MenuTerm* tree, int ch, int reg, uint8_t* data, int room);
// Empties the register and fills it from the records: 0 or 43.
int pnlFile_TLDecodeFile(Menu_MenuTerm* tree, int ch, int reg, const uint8_t* data, int size);
// The record at `record` (size bytes left) handed to the tree; the next
// record, or null at the end or when it was refused (code out: 0 done,
// 43 refused or short).
const uint8_t* pnlFile_TLDecodeOne(Menu_MenuTerm* tree, const uint8_t* record, int size, int* code);

// The trees (built on first use).
Menu_MenuTerm* pnlFile_PBusCreateCodecTree();
Menu_MenuTerm* pnlFile_PBusV1CreateCodecTree();
Menu_MenuTerm* pnlFile_GpiCreateCodecTree();
Menu_MenuTerm* pnlFile_TLMacroCreateCodecTree();
Menu_MenuTerm* pnlFile_VTRCreateCodecTree();
Menu_MenuTerm* pnlFile_VTR_Before_CreateCodecTree();
