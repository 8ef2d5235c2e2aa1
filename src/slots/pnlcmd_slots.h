// What the menu command codecs (operation and DCU error status) call in
// subsystems that fill these slots from their own installers.  An empty
// slot gives the neutral answer written beside it: nothing done, or what
// a panel without that subsystem reports.
#pragma once
#include <cstdint>

// Ten-key range entry of the panel work buffer (the range fields of the
// keyframe link record), as the menu link and the macro engine use it.
struct PnlTkyRange_t {
  uint8_t link_device;     // ten-key link kind (7 = the FROM/TO entry)
  uint8_t kf_range_state;  // keyframe range mode
  uint8_t mcr_range_state; // macro range mode: 0 none, 1 all, 2 from typed, 3 to typed
  uint8_t entered;         // range-entered flag
  uint8_t kf_link_state;   // macro range confirmed (ENTER on the ten-key)
  uint16_t from, to;
};

// Panel data copy buffer of the file service.
struct PnlDataCopyBuf_t {
  int status;       // 0 idle, 5 unsynchronised, 3 synchronised, 1 save, 4 saved, 2 load
  int from, to;     // panel units 1..4
  uint32_t bitmap;  // register types (0 = the default 155)
  int group;        // source register group 0..15
};

// Whole-set copies of the crosspoint pads, in their order (from set, to set).
enum PnlXptSetCopy : int {
  PXC_XptFlexBtnAsn_BtnAssign_Me_Copy_Exec,
  PXC_XptFlexBtnAsn_PageLabel_Me_Copy_Exec,
  PXC_XptFlexBtnAsn_PageJump_Me_Copy_Exec,
  PXC_XptFlexHomePage_Me_Copy_Exec,
  PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_UtilMode_BtnAssign,  // ME sets only
  PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Label,
  PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Split,
  PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Item,
  PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Gray,
  PXC_COUNT
};
// One-page copies (from set, from page, to set, to page).
enum PnlXptPageCopy : int {
  PXP_Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_BtnAssign,
  PXP_Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageLabel,
  PXP_Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageJump,
  PXP_COUNT
};

struct PnlCmdLinks {
  // ---- macro engine ---------------------------------------------------------------
  // Records and runs a GPI test fire event: 1 when recorded.  Empty: 0.
  int (*MacroEventCmdSetGPITestFire)(int box, int port) = nullptr;

  // Macro commands of the menu (every empty slot answers as a panel
  // without a macro engine: no macro, nothing done, 0 = refused).
  void (*MacroAttachmentRegAllClear)(int mode) = nullptr;
  int (*MacroXptAttachModeGet)() = nullptr;
  void (*MacroXptAttachModeModify)(int mode) = nullptr;
  void (*MacroAttachRegDelete)(int head_cell) = nullptr;
  int (*MacroRecallToEdit)(int reg, int how) = nullptr;
  int (*MacroEventInsert)() = nullptr;
  int (*MacroEventAppend)() = nullptr;
  int (*MacroEventMod)() = nullptr;
  int (*MacroEventDel)() = nullptr;
  int (*MacroEventPrevKF)() = nullptr;
  int (*MacroEventNextKF)() = nullptr;
  int (*MacroEventCmdSetMenuMacroRun)(int number) = nullptr;
  // {frame memory, clip type, zero-terminated file name}.
  int (*MacroEventCmdSetMenuFmClipRecall)(const uint8_t* data) = nullptr;
  int (*MacroEventCmdSetMenuFmAudio)(const uint8_t* data) = nullptr;
  int (*MacroEventDirectRecall)(const uint8_t* text, int length) = nullptr;
  int (*Macro_Register_Recall)(int reg, int how) = nullptr;
  int (*Macro_Take)() = nullptr;
  void (*Macro_SetAttachRegister)(int reg) = nullptr;
  int (*Macro_GetAttachRegister)() = nullptr;
  void (*MacroAttachIf_SendCmdAll)() = nullptr;
  void (*MacroAttachIf_SendCmd_BlockNum)(int block) = nullptr;
  int (*Macro_Region_GetCurRegNum)() = nullptr;         // empty: 0 (none)
  int (*MacroCWBGetReadPointer)() = nullptr;
  int (*MacroGetCellCount)(int slot, int a) = nullptr;  // empty: 0
  int (*MacroActionStsAutoInsert)() = nullptr;
  // Sends event 0..99 of the edited register as macro text (0x800E).
  void (*MacroOnLine_Crnt_WK_Event_Data)(int event) = nullptr;
  void (*MacroGetEventCount)(int* current, int* count) = nullptr;  // empty: 0, 0

  // ---- keyframe engine ------------------------------------------------------------
  int (*kflGetTotalBlankDtbReg)(int channel, int a) = nullptr;  // empty: 0
  int (*kfpGetRegDtbCount)(int channel, int reg) = nullptr;     // empty: 0
  // Delete range of the ten-key range entry: mode 1 all, 2 from/to, 0
  // none.  Empty: mode 0.
  void (*devAct_kfDelRange)(int clear, int* mode, int* from, int* to, int range_state, int link_state) = nullptr;

  // ---- panel work buffer (ten-key) --------------------------------------------------
  // The ten-key range entry: a copy out, and the copy written back.  The
  // menu link, the macro ALL key and the macro event operations share it
  // with the ten-key's FROM/TO entry.  Empty: a record kept by the macro
  // codec (a panel without keyframe engine).
  void (*PnlBuf_TenKeyRange)(PnlTkyRange_t* out) = nullptr;
  void (*PnlBuf_SetTenKeyRange)(const PnlTkyRange_t* in) = nullptr;

  // ---- router keys and status (empty: no router; lookups give -1) -----------------
  int (*RouterGetSetupDelegToDest)(int row, int button) = nullptr;
  int (*RouterGetSetupXptToSrc)(int row, int button, int source_button) = nullptr;
  int (*RouterGetSetupSrcToXpt)(int row, int button, int source) = nullptr;
  // The current source of a destination on a level: 0 when known.
  int (*RouterGetRtXptInfo)(int level, int dest, int* source, int* flag) = nullptr;
  int (*RouterGetRtXptInfo2Protect)(int level, int dest) = nullptr;  // empty: 0
  void (*RouterSetRtXpt)(int level_bitmap, int dest, int source) = nullptr;
  // (names, menu reports and the live-system network switch: router
  // control's own calls, rlnk_if/rlnk_if.h)

  // ---- files and register groups (the copy buffer is the file service's) -----------
  // The copy buffer: 0, or -1 when no file service keeps one (a panel
  // without it refuses copies).
  int (*File_GetPnlDataCopyBuf)(PnlDataCopyBuf_t* out) = nullptr;
  // Replaces the buffer with `next` when its status is `expect` and, for
  // an expected status other than 0, its from and to equal next's; true
  // when replaced.  One step under the file service's lock, so a time-out
  // and an answer cannot both win.  Empty: false.
  bool (*File_SetPnlDataCopyBuf_CopyStatus)(int expect, const PnlDataCopyBuf_t* next) = nullptr;
  void (*File_InitPnlDataCopyBuf)() = nullptr;  // back to idle
  // Source register group 0..15: false (nothing stored) above 15.
  bool (*File_SetPnlDataCopyBuf_FromPnlReg)(int group) = nullptr;
  // ten-key: rebuilds the region assignment after a load start
  void (*devAct_nu_modify_rgn_assign)() = nullptr;
  // crosspoint pad copies of the setup store
  void (*xpt_set_copy[PXC_COUNT])(int from_set, int to_set) = {};
  void (*xpt_page_copy[PXP_COUNT])(int from_set, int from_page, int to_set, int to_page) = {};

  // ---- tally and GPI -------------------------------------------------------------------
  // GPI enable control by DCU input on (1) or off (0).  Empty: nothing.
  void (*setGpiEnableControl_DcuInput)(int on) = nullptr;
  // Model byte of DCU 0..3.  Empty: 0.
  int (*getDcuModel)(int dcu) = nullptr;

  // ---- DCU link --------------------------------------------------------------------------
  // The 4-byte system status record of DCU index 0..3.  Empty: null (no
  // DCU present).
  uint8_t* (*sysStat_DCUGetStatus)(int index) = nullptr;

  // ---- processor link ----------------------------------------------------------------------
  // Ethernet status of link 1 or 2.  Empty: 0.
  int (*Duv2Apl_GetEtherStatus)(int link) = nullptr;

  // ---- effect module control ----------------------------------------------------------------
  // Trackball DME transform status byte of kind 0..2.  Empty: 0.
  int (*Pnlmain_GetDMETrans_TB_Status)(int kind) = nullptr;
  // Play mode of device 0..11: 1 done, 0 bad arguments.  Empty: 0.
  int (*pnlMain_setPlaymode)(int device, int mode) = nullptr;
  // Play mode of device 0..12 (bit 7: recue or loop supported), -1 for a
  // bad device.  Empty: 0 (normal, not supported).
  int (*pnlMain_getPlaymode)(int device) = nullptr;

  // ---- snapshot memories ----------------------------------------------------------------------
  // Recall of register 0..99 for a 12-byte logical region set.  Empty: false.
  bool (*SS_SnapShot_recall)(const uint16_t* regions, int reg, int a, int b) = nullptr;

  // ---- ten-key and register recall --------------------------------------------------------------
  void (*NU_RgnSelector_pnlOpCmdRefSelect)(int region) = nullptr;             // empty: nothing
  void (*NU_RgnSelector_pnlOpCmdRegionSelect)(int region, int on) = nullptr;  // empty: nothing

  // ---- crosspoint control (Vuroz Ode bank selector) ----------------------------------------------
  void (*devAct_FLEX_BankSelector_BankFromMenu)(const uint8_t* request) = nullptr;  // empty: nothing
  // Fills the 3 answer bytes; 1 when they hold a bank.  Empty: the
  // request copied, 0.
  int (*devAct_FLEX_BankSelector_BankToMenu)(const uint8_t* request, uint8_t* answer) = nullptr;
};

PnlCmdLinks& PnlCmd_Links();
// Empties every slot (tests only).
void PnlCmd_LinksResetForTest();
