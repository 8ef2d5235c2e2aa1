// What the file service side calls in other subsystems and in the parts
// of its own subsystem that come later (register groups, panel data copy,
// the register codecs).  Each owner fills its entries from its installer;
// an empty entry gives the neutral answer noted beside it.
#pragma once
#include <cstdint>

struct _PHS_REGION_SELECT;
class Menu_IDRegCmdProc;

// A data-file writer: fills the data block and the header fields of the
// zeroed file buffer through the header accessors (room = bytes the data
// block may take) and returns an error code (0, 46 empty, 32 no room, ...).
typedef int (*PnlFileWriter)(int file_id, int reg, uint8_t* file, int room);
// A data-file reader: reads a checked file buffer; returns an error code.
typedef int (*PnlFileReader)(int file_id, int reg, const uint8_t* file);

// The register codecs, by file kind.  Empty: code 1 ("it is not supperted").
enum PnlFileCodec : int {
  PFC_ENG_SETUP,       // 0x1002
  PFC_INITIAL_STATUS,  // 0x1004
  PFC_TLY_SETUP,       // 0x1005
  PFC_ROU_SETUP,       // 0x1009
  PFC_XLN_SETUP,       // 0x100D
  PFC_MENU_SETUP,      // 0x1011
  PFC_SHOTBOX,         // 0x2000
  PFC_MASTER,          // 0x2001, 0x2002
  PFC_RTR_SS,          // 0x2005
  PFC_PBUS_TL,         // 0x2100-0x210F
  PFC_VTR_TL,          // 0x2110-0x211B
  PFC_GPI_TL,          // 0x2120-0x212F
  PFC_TL_MACRO,        // 0x2130
  PFC_COUNT
};

struct FileLinks {
  PnlFileWriter writer[PFC_COUNT] = {};
  PnlFileReader reader[PFC_COUNT] = {};
  // Macro engine: register and attachment files without a panel header.
  // size: room on entry, bytes written on return.  Empty: code 1.
  int (*MCR_encodeMacroReg)(int reg, uint8_t* out, int* size) = nullptr;
  int (*MCR_encodeMacroAttach)(int reg, uint8_t* out, int* size) = nullptr;
  int (*MCR_decodeMacroReg)(int reg, const uint8_t* file, int size) = nullptr;
  int (*MCR_decodeMacroAttach)(int reg, const uint8_t* file, int size) = nullptr;
  // Macro engine: the MACRO and MACROATC categories.  Empty: 0 (NG).
  int (*pnlFile_MacroReg_Save)(const char* dir) = nullptr;
  int (*pnlFile_MacroReg_Load)(const char* dir) = nullptr;
  int (*pnlFile_MacroAttach_Save)(const char* dir) = nullptr;
  int (*pnlFile_MacroAttach_Load)(const char* dir) = nullptr;
  // Register groups: the requested and the current group.  Empty: 0 (no
  // change ever pending).  The change: true when done (the next group
  // becomes current), false when refused.
  int (*reg_group_get_next)() = nullptr;
  int (*reg_group_get_current)() = nullptr;
  bool (*reg_group_change)(int current, int next) = nullptr;
  void (*reg_group_set_current)(int group) = nullptr;
  // Tally and GPI: marks every cross-link row for report back to the
  // menu.  Empty: nothing.
  void (*setAllXlnSetupTallyBack)() = nullptr;
  // Panel data copy: one step of the idle work.  Empty: nothing.
  void (*File_PnlDataCopy)() = nullptr;
  // Snapshot and shot box memories: the record of register 1..99 of the
  // master snapshot, master effect and shot box banks (`SB_SbRegister_1`,
  // 1,274 bytes) and of the router snapshot bank (`SS_RTRRegData`, 2,188
  // bytes), as they lie in the resume memory.  Empty: no register (null).
  const uint8_t* (*MSS_MssRegion_getMssRegister)(int reg) = nullptr;
  const uint8_t* (*MSS_MeffRegion_getMeffRegister)(int reg) = nullptr;
  const uint8_t* (*SB_SbRegion_getSbReg)(int reg) = nullptr;
  const uint8_t* (*SS_RTRRegion_getRegBlock)(int reg) = nullptr;
  // The master snapshot (kind 1) and master effect (kind 2) registers
  // for their files: whether a record is filled, and its label
  // (characters copied into buf).  Empty: not filled, 0.
  bool (*SB_SbRegister_isRegFilled)(const uint8_t* reg) = nullptr;
  int (*SB_SbRegister_getRegLabel)(const uint8_t* reg, char* buf, int size) = nullptr;
  // The contents (command 3) and attribute (command 1) processors of the
  // master files, addressed {kind - 1, register}.  Empty: none, so a
  // filled master register cannot be coded (code 47).
  Menu_IDRegCmdProc* (*miscCodecTbl_getMasterContentsCmdProc)() = nullptr;
  Menu_IDRegCmdProc* (*miscCodecTbl_getMasterAttrCmdProc)() = nullptr;
  // Timeline: the ten-key state of register `reg` in the physical
  // selection (reference `ref`); 1 means stored.  Empty: 0 (not stored).
  int (*TLKF_PnlGetLEe)(const _PHS_REGION_SELECT* sel, const _PHS_REGION_SELECT* ref, int reg, int* flag) = nullptr;
};

FileLinks& File_Links();
void File_LinksResetForTest();
