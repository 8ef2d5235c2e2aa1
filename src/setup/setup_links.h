// What the setup store calls in other subsystems.  Each owner fills its
// own entries from its installer; an empty entry gives the neutral
// answer noted beside it (nothing done, 0, or no data).
#pragma once
#include <cstdint>

struct SetupLinks {
  // Panel Main: queues a general message {sub-type, length, data (host
  // order)} for the menu after converting its byte order.  Non-zero when
  // queued.  Empty: 0 (every send fails, items stay flagged).
  int (*pnlMain_send_genMsg)(int sub_type, int length, const uint8_t* data) = nullptr;
  // Processor link: applies a changed system configuration.
  void (*duvApl_SysConfigExec)() = nullptr;
  // Files and register groups.
  void (*reg_group_set_current)(int group) = nullptr;
  int (*reg_group_get_current)() = nullptr;  // empty: no group stored back
  void (*reg_group_startup)(int reset) = nullptr;
  void (*getXlnSetupFromBackupSRAM)() = nullptr;
  // Tally and GPI.
  void (*setTally_GpiMaster)() = nullptr;
  void (*tallySetup_fldatafromSRAM)() = nullptr;
  void (*tallySetup_DescriptNamefromSRAM)() = nullptr;
  // Router control: the 32,768-byte name table of group 0..7.
  uint8_t* (*Get_p_aliasNameData)(int group) = nullptr;
  // Memories: rebuild the resumable regions (given their start in the
  // master image) and recompute the region groups.
  void (*SB_SbRegion_regBlockToFactory)(uint8_t* region) = nullptr;
  void (*MSS_Register_CreateAll)() = nullptr;
  void (*SS_RTRRegion_regBlockToFactory)(uint8_t* region) = nullptr;
  void (*SS_RgnGrp_updateAsgnRgns)() = nullptr;
  void (*SS_RgnGrp_updateNonProtectedRgns)() = nullptr;
  void (*kfInitRegister)() = nullptr;
  void (*MacroAttachmentRegAllClear)(int mode) = nullptr;
  // Macro engine: deletes the attachments of buttons whose assignment
  // differs between two engineering payloads (new, old).
  void (*utility_tbl_attch_del_cmd)(const uint8_t* new_eng, const uint8_t* old_eng) = nullptr;
  // DCU link.
  void (*Dcu_GetNetworkSetup)() = nullptr;
  // Initial status (its own part of the setup store).  Empty: the
  // initial-status section is left as the master holds it, loads are
  // refused (-1) and the debug snapshot commands say so.
  void (*Setup_InitialStatus_Init)() = nullptr;
  int (*Setup_InitialStatus_Load)(int size, const uint8_t* image) = nullptr;
  void (*InitStatus_SaveNodeDataBaseForDebg)() = nullptr;
  int (*InitStatus_LoadNodeDataBaseForDebg)() = nullptr;  // 0, or -1 when refused
  // Logical block model: node count of a block 0..172.  Empty: 0.
  int (*LgBlock_GetNodeCount)(int block) = nullptr;
};

SetupLinks& SetupLinks_Get();
// Forget every entry (tests only).
void SetupLinks_ResetForTest();
