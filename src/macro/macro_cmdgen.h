// Macro command generation: what one macro event makes the system do.
// Every data cell of the event is acted on at once: processor commands on
// the ME, pair or switcher-target route, snapshot and shot box recalls,
// timeline and device transport commands, router crosspoints, GPI actions
// and utility button presses.  Runs on "Panel Main" (a recorded operation
// executed at once) and on "Timeline" (a stored macro playing).
#pragma once
#include <cstdint>

#include "macro_fmt/macro_cell.h"
#include "pnlmain_v/pnlmain_v_log.h"  // REGION_SELECT

// Executes the event whose head is cell `head` of a buffer of `buf_cells`
// cells (a recording buffer, the register area, the attachment area or a
// temporary register).  Heads of kind 1 and 16 only; ids above 49 and
// other cells do nothing.
void MacroCmdGen(const uint8_t* buf, int buf_cells, int head);

// The 14-bit A and B bus crosspoints of the ME of macro ME code `code` (the
// sub half's for sub and main-and-sub codes); false for an invalid code.
bool mac_MeAutoTrans_Get_XptPairNo(int code, int* a, int* b);
// Sends the A and B bus crosspoints of the ME of `code` (a main-and-sub
// code sends main A, sub A, main B, sub B); codes 12..111 and above 117
// send nothing.
void mac_MeAutoTrans_Set_XptPairNo(int code, int a, int b);
// Clip transition command 154: the first clip of the pair of a clip
// transition type (49 + 2i -> 2i + 1), else 0.
void ClipTransTypeSend(int effect, int half, int type);

// Pad table rows {event code, pad ME index, 0, 0, logical block, 0, 0, 0}.
struct MacroCmdPadRow {
  uint8_t code;
  uint8_t pad;
  uint8_t zero[2];
  uint8_t block;
  uint8_t zero2[3];
};
static_assert(sizeof(MacroCmdPadRow) == 8, "a pad row is 8 bytes");
extern const MacroCmdPadRow MacroCmd_XptPadData[15];
extern const MacroCmdPadRow MacroCmd_MeXptPadData[13];
// Row i (up to 14 / 12), else nullptr.
const MacroCmdPadRow* MacroCmd_GetXptPadTbl(int i);
const MacroCmdPadRow* MacroCmd_GetMeXptPadTbl(int i);

// Logical region sets: the panel's region selection words, each region
// at its place in the snapshot memories' region table (ME1 word 1 bit 1).
using MacroRegionSet = REGION_SELECT;

// The disposable shot box register of a timeline recall: up to 99
// assignments {logical region (255 the current selection), kind 2,
// register, flags 8}.  The recall takes the record by value, so a record
// is never rewritten under a recall that has not yet been taken.
struct MacroTLRecallAssign {
  uint8_t region;
  uint8_t kind;
  uint16_t reg;
  uint8_t flags;
};
struct MacroTLRecallReg {
  int count;
  MacroTLRecallAssign e[99];
};

// State of key 0..7 of the ME of a macro effect code in the switcher
// status: 1 on air, 0 off; -1 when the code names no ME.
int MacroCmdGen_KeyState(int code, int key);
// Pattern limit state (the status byte: 1 on) of the ME half of a macro
// effect code; -1 when the code names no ME.
int MacroCmdGen_LimitState(int code);

// The macro command info word that a replayed utility press reads (255
// outside a replay).
void Pnlmain_SetMacroCmdInfo(int value);
int Pnlmain_GetMacroCmdInfo();

// What the command generator calls in subsystems that fill these slots
// themselves; each empty slot does nothing (answers as given).
struct MacroCmdLinks {
  // ---- effect module control: device transport (`bits`: device d sets bit d - 1;
  // `origin` 173 also selects the devices on the panel) ----
  void (*MacroEventExec_StartTc)(uint32_t bits, int origin) = nullptr;
  void (*MacroEventExec_VtrPlay)(uint32_t bits, const uint8_t* modes32, int origin) = nullptr;
  void (*MacroEventExec_VtrStop)(uint32_t bits, int origin) = nullptr;
  void (*MacroEventExec_VtrRewind)(uint32_t bits, int origin) = nullptr;
  void (*MacroEventExec_VtrFF)(uint32_t bits, int origin) = nullptr;
  void (*MacroEventExec_VtrRec)(uint32_t bits, int origin) = nullptr;
  void (*MacroEventExec_VtrFMLOOP)(uint32_t clip_bits, uint32_t loops, int origin) = nullptr;
  void (*MacroEventExec_VtrCue)(uint32_t without_tc, int zero, uint32_t with_tc, int origin) = nullptr;
  void (*devAct_kfRunExec)(const MacroRegionSet* set, int reference_region) = nullptr;
  // The clip bits with each pair in pair mode named by its even channel.
  // Empty: the bits as given.
  uint32_t (*ZvkSetAddPairModeStatus)(uint32_t clips) = nullptr;
  // ---- timeline ----
  void (*TLKF_SendRewind)(const MacroRegionSet* set) = nullptr;
  void (*TLKF_SendFF)(const MacroRegionSet* set) = nullptr;
  void (*TLKF_SendRunDir)(const MacroRegionSet* set, int reverse) = nullptr;
  void (*TLKF_SendNormRev)(const MacroRegionSet* set, int on) = nullptr;
  void (*TLMC_SendCueupTC)(uint32_t devices, int a, int b, int32_t position) = nullptr;
  void (*TLMC_SendSetFmClipCueupTC)(uint32_t status, uint32_t pair_map, int frames) = nullptr;
  void (*MacroCmdGen_Timeline_DiskFileLoad)(const uint8_t* event, int cells) = nullptr;
  void (*MacroCmdGen_Timeline_DiskFolderSet)(const uint8_t* event, int cells) = nullptr;
  // ---- tally and GPI ----
  void (*notifyGpiTestFire)(int box, int port) = nullptr;
  // GPI region of the background (key 0) or key 1..8 of ME 0..5, or of
  // fade to black (ME -1); -1 none (empty).
  int (*Get_GpiRegionId)(int me, int key) = nullptr;
  void (*notifyGpiOutAction)(int region, int action) = nullptr;
  // ---- snapshots and shot box ----
  void (*SB_ShotBox_recall)(int reg) = nullptr;
  // Master snapshot region (0) or master effect region (1).
  void (*SB_SbRegion_recall)(int region_kind, int reg) = nullptr;
  void (*SB_ShotBox_recallDisposable)(MacroTLRecallReg record, int kind) = nullptr;
  void (*MacroCmdGenKeySnapshot)(const uint8_t* event, int cells) = nullptr;
  void (*SBU_SbUtil_User_prefsButtonPushed2)(int button) = nullptr;
  void (*SBU_SbUtil_memRclButtonPushed)(int block, int bank, uint32_t tag) = nullptr;
  void (*SBU_SbUtil_memRcl_KeyBus_ButtonPushed)(int button) = nullptr;
  // ---- ten-key ----
  // The common region selection and its reference region (empty: none).
  void (*NU_RgnSelector_getRgnGrp)(MacroRegionSet* out) = nullptr;
  void (*NU_RgnSelector_setRgnGrp)(const MacroRegionSet* set) = nullptr;
  int (*NU_RgnSelector_getRefRegion)() = nullptr;  // empty: -1
  // Masks a set by the ten-key region assignment (empty: unchanged).
  void (*FilterTenKeyRgnAssign)(MacroRegionSet* set) = nullptr;
  // 128: the button must not be pressed (empty: 128).
  int (*mac_top_menu_cmd_infomation)(int button) = nullptr;
  int (*mac_utility_menu_cmd_infomation)(int button, int block) = nullptr;
  int (*mac_utility_KeyBus_cmd_infomation)(int me, int button) = nullptr;
  // The selected bank of shot box utility module 0 / 1 (block 122 / 123);
  // -1 while the module has no utility object (empty: -1).
  int (*SBU_SbUtil_getSelectedBankID)(int module) = nullptr;
};
MacroCmdLinks& MacroCmd_Links();

// Back to the start state (tests).
void MacroCmd_ResetForTest();
