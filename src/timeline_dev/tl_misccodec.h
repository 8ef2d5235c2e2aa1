// The menu's miscellaneous command tree: shot box (group 13), the
// timeline's devices, P-BUS, GPI and timeline macro (group 14), master
// snapshot (group 15) and router snapshot (group 19).  The menu sends a
// GENERIC message whose sub-type is the group and whose data is
// [BE16 command, bit 15 = write][address][value]; every accepted command
// is answered in a later field by a record of page-message batch 1 with
// the command's bit 15 set, the same address and the value as it then is.
//
// Group 14 rows name handler ids; the module that owns a row binds its
// handler with `miscCodecTbl_bind` from its installer.  A row without a
// handler takes nothing and answers nothing.  The other groups' commands
// come from the snapshot memories through `MiscCodec_Links`.
//
// Threads: commands and replies on "Panel Main" (and whoever loads a
// shot box file), under the tree's lock; tally requests from any thread
// only set bits, which the next reply pass takes over.
#pragma once
#include <cstdint>

#include "common/timecode.h"
#include "duv/pktview.h"

class Menu_MenuTerm;
class Menu_CmdProc;

// Group 14's rows, in the order of the node.
enum MiscCmdId : uint8_t {
  MISC_PBUS_BUF,            // 0x0000 id (8), entry (25)
  MISC_GPI_BUF,             // 0x0100 entry (9)
  MISC_BUF_TALLY_CTRL,      // 0x0F00 single
  MISC_TEST_FIRE,           // 0x0F01 kind (3), device (12)
  MISC_PBUS_REW,            // 0x1000 id (1), register (100), entry (25)
  MISC_GPI_REW,             // 0x1100 register (100), entry (9)
  MISC_REW_START_TC,        // 0x1200 device (12), register (100)
  MISC_REW_STOP_TC,         // 0x1201
  MISC_DELAY,               // 0x1202
  MISC_REW_START_TC_TRIM,   // 0x1280
  MISC_REW_STOP_TC_TRIM,    // 0x1281
  MISC_DELAY_TRIM,          // 0x1282
  MISC_REW_TEST_FIRE,       // 0x1F00 kind (3), device (12), register (100)
  MISC_PBUS_DIRECT,         // 0x2000 id (8), entry (25)
  MISC_TLMACRO_BUF,         // 0x0300 single
  MISC_TLMACRO_BUF_EXT,     // 0x0301 single
  MISC_DEV_TALLY_CTRL,      // 0x2200 single
  MISC_CUR_TIME,            // 0x2201 device (12)
  MISC_STATUS,              // 0x2202 device (12)
  MISC_WRK_START_TC,        // 0x0200 device (12)
  MISC_WRK_STOP_TC,         // 0x0201 device (100)
  MISC_WRK_VARIABLE,        // 0x0203 device (12)
  MISC_WRK_ACTION,          // 0x0204 device (100)
  MISC_WRK_START_TC_TRIM,   // 0x0280 device (12)
  MISC_WRK_STOP_TC_TRIM,    // 0x0281 device (100)
  MISC_WRK_VARIABLE_TRIM,   // 0x0283 device (12)
  MISC_WRK_VARIABLE_FIT,    // 0x0206 device (12)
  MISC_WRK_FILENAME,        // 0x0205 device (100)
  MISC_REW_VARIABLE,        // 0x1203 device (12), register (100)
  MISC_REW_ACTION,          // 0x1204
  MISC_REW_VARIABLE_TRIM,   // 0x1283
  MISC_REW_FILENAME,        // 0x1205
  MISC_TLMACRO_REW,         // 0x1300 single
  MISC_TLMACRO_REW_EXT,     // 0x1301 single
  MISC_CMDS
};

// A command's address numbers in the order they stand on the wire
// (unused ones 0): a register row's register is a[0], an id-and-register
// row's id a[0] and register a[1].
struct MiscAddr {
  uint16_t a[3];
};

struct MiscCmdHandler {
  // Takes a command: the write flag and the value bytes after the
  // address.  True when accepted (the reply then follows).
  bool (*process)(const MiscAddr& addr, bool write, PktView value) = nullptr;
  // The reply value of an address into `out`: its length, or -1 when
  // there is nothing to report (no reply).
  int (*tally)(const MiscAddr& addr, uint8_t* out, int cap) = nullptr;
};

// Binds a row's handler (from the owning module's installer, before the
// threads run).
void miscCodecTbl_bind(MiscCmdId id, const MiscCmdHandler& handler);

// Builds the tree (once; later calls find it built) and returns its root.
Menu_MenuTerm* miscCodecTbl_construct();
// The root term, built on first use.
Menu_MenuTerm* miscCodecTbl_getCodecTbl();
// Offers one GENERIC message (sub-type, data) to the tree; 1 when a
// command term took it.
int miscCodecTbl_decode(int code, int length, const uint8_t* data);
// Once per "Panel Main" pass: at most 5 replies into batch 1, then the batch.
void miscCodecTbl_sendTally();
// Runs fn(arg) under the tree's lock, for work on the registers its
// commands write and its replies read from outside the tree: a file save
// on "File IF", a ten-key store.  Also from inside a command.
void miscCodecTbl_runLocked(void (*fn)(void*), void* arg);
// The reply loop: stores up to `limit` replies; how many it stored.
int miscCodecTbl_sendTallyLimited(Menu_MenuTerm* root, int limit);

// Marks the reply of one entry of a row as wanted (the row's own address
// numbers, unused ones 0); numbers outside the row's counts are ignored.
void miscCodecTbl_requestTally(MiscCmdId id, int a0 = 0, int a1 = 0, int a2 = 0);

// The named tally requests of the rest of the panel.
void DEV_pbusBufTallyRequest(int id, int entry);
void DEV_gpiBufTallyRequest(int entry);
void DEV_pbusRewEvntTallyRequest(int id, int reg, int entry);
void DEV_gpiRewEvntTallyRequest(int reg, int entry);
void vtrStartTCTallyRequest(int device, int reg);
void DEV_vtrStopTCTallyRequest(int device, int reg);
void DEV_vtrDelayTallyRequest(int device, int reg);
// Only while the device's current-time (status) tally-back bit is set.
void DEV_vtrCurTimeTallyRequest(int device);
void DEV_vtrStatusTallyRequest(int device);
void DEV_vtrStartTCBufTallyRequest(int device);
void DEV_vtrStopTCBufTallyRequest(int device);
void DEV_vtrVariableTallyRequest(int device, int reg);
void DEV_vtrVariableBufTallyRequest(int device);
void DEV_vtrActionTallyRequest(int device, int reg);
void DEV_vtrFilenameTallyRequest(int device, int reg);
void DEV_vtrFilenameBufTallyRequest(int device);
// Action, start, stop, variable speed and file name of the work buffer
// (of the register's rewind attribute).
void DEV_vtrWorkBufTallyBackAllElement(int device);
void DEV_vtrRegAttrTallyBackAllElement(int device, int reg);
void TLMacro_workBufTallyRequest();
void TLMacro_wkBufExtendedTallyRequest();
void TLMacro_RewEvntTallyRequest();
void TLMacro_RewExtendedTallyRequest();

// What the tree and its device codecs take from subsystems above this
// library or not built yet.  An empty slot gives the answer beside it.
struct MiscCodecLinks {
  // ---- shot box (group 13) and master snapshot (group 15) ----
  // The command's processor, bound to the snapshot memories' handlers
  // with the counts of its command.  Empty: null (the command is left
  // out of the tree and ignored).
  Menu_CmdProc* (*SB_ShotBoxLabelCmd_initCmdProc)() = nullptr;
  Menu_CmdProc* (*SB_ShotBoxCurRegCmd_initCmdProc)() = nullptr;
  Menu_CmdProc* (*SB_ShotBoxAttrCmd_initCmdProc)() = nullptr;
  Menu_CmdProc* (*SB_ShotBoxContentsCmd_initCmdProc)() = nullptr;
  Menu_CmdProc* (*SB_ShotBoxContentsKssCmd_initCmdProc)() = nullptr;
  Menu_CmdProc* (*SB_ShotBoxRecallCmd_initCmdProc)() = nullptr;
  Menu_CmdProc* (*SB_ShotBoxCopyCmd_initCmdProc)() = nullptr;
  Menu_CmdProc* (*SB_ShotBoxMoveCmd_initCmdProc)() = nullptr;
  Menu_CmdProc* (*SB_ShotBoxDeleteCmd_initCmdProc)() = nullptr;
  Menu_CmdProc* (*SB_ShotBoxSwapCmd_initCmdProc)() = nullptr;
  Menu_CmdProc* (*SB_ShotBoxDeleteByForceCmd_initCmdProc)() = nullptr;
  Menu_CmdProc* (*MSS_MasterLabel_initCmdProc)() = nullptr;
  Menu_CmdProc* (*MSS_MasterAttribute_initCmdProc)() = nullptr;
  Menu_CmdProc* (*MSS_MasterContents_initCmdProc)() = nullptr;
  Menu_CmdProc* (*MSS_MasterCurrentRegister_initCmdProc)() = nullptr;
  Menu_CmdProc* (*MSS_MasterCopy_initCmdProc)() = nullptr;
  Menu_CmdProc* (*MSS_MasterMove_initCmdProc)() = nullptr;
  Menu_CmdProc* (*MSS_MasterDelete_initCmdProc)() = nullptr;
  Menu_CmdProc* (*MSS_MasterSwap_initCmdProc)() = nullptr;
  Menu_CmdProc* (*MSS_MasterDeleteByForce_initCmdProc)() = nullptr;
  // ---- router snapshot (group 19): whole command terms ----
  // Empty: null (left out).
  Menu_MenuTerm* (*SS_RTRLabelCmd_getCmdTerm)() = nullptr;
  Menu_MenuTerm* (*SS_RTRStatusCmd_getCmdTerm)() = nullptr;
  Menu_MenuTerm* (*SS_RTRCurRegCmd_getCmdTerm)() = nullptr;
  Menu_MenuTerm* (*SS_XptHoldAttrCmd_getCmdTerm)() = nullptr;
  Menu_MenuTerm* (*SS_XptHoldAttrAllCmd_getCmdTerm)() = nullptr;
  Menu_MenuTerm* (*SS_RTRDeleteCmd_getCmdTerm)() = nullptr;
  Menu_MenuTerm* (*SS_RTRCopyCmd_getCmdTerm)() = nullptr;
  Menu_MenuTerm* (*SS_RTRMoveCmd_getCmdTerm)() = nullptr;
  Menu_MenuTerm* (*SS_RTRSwapCmd_getCmdTerm)() = nullptr;
  Menu_MenuTerm* (*SS_RTRDeleteByForceCmd_getCmdTerm)() = nullptr;
};
MiscCodecLinks& MiscCodec_Links();

// Drops the tree's pending replies and bound handlers (tests).
void miscCodecTbl_ResetForTest();
