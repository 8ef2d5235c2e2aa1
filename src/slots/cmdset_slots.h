// What the VUR2 and SDP command sets call in subsystems that are built
// later, as named slots their owners fill from their installers.  An
// empty slot gives the neutral answer written beside it.
#pragma once
#include <cstdint>

constexpr int kSsEvRegionChange = 1;
constexpr int kSsEvAttrRecv = 2;

struct CmdSetSlots {
  // ---- tally and GPI ------------------------------------------------------------
  // extBusLinkRequest(link bus, source): a bus linked to an external
  // router changed its source.  Empty: nothing.
  void (*extBusLinkRequest)(int bus, int source) = nullptr;
  // VideoFormatSWR2PNL(three values): the switcher's video format as the
  // panel counts it.  Empty: 0 (values untouched, no dual-link format).
  int (*VideoFormatSWR2PNL)(int* first, int* second, int* third) = nullptr;

  // ---- crosspoint control ----------------------------------------------------------
  // xpt_change_shift_lock_check_AuxOnMe(kind, bus).  Empty: nothing.
  void (*xpt_change_shift_lock_check_AuxOnMe)(int kind, int bus) = nullptr;

  // ---- effect module control ---------------------------------------------------------
  // devAct_Stup_getfuncid(button 0..21): the trackball function id
  // assigned to it.  Empty: 255 (none).
  int (*devAct_Stup_getfuncid)(int button) = nullptr;
  // Clears a trackball function id from the panel work buffer's two
  // function masks.  Empty: nothing.
  void (*PnlBuf_ClearTbFunc)(int func_id) = nullptr;
  void (*PnlBuf_TbFmClipRegionReAssign)() = nullptr;  // empty: nothing

  // ---- panel input and status dispatch ----------------------------------------------
  // Character display positions for the character settings write.
  // Empty: FFFF (nothing to write).
  int (*CharacterSuperGetPositionVforPIE)(int which) = nullptr;
  int (*CharacterSuperGetPositionHforPIE)(int which) = nullptr;

  // ---- setup store (empty: nothing) ------------------------------------------------
  void (*PnlStupSysTallyFlagSet_Simul)() = nullptr;

  // ---- snapshot memories -------------------------------------------------------------
  void (*SS_RgnGrp_updateNonProtectedRgns)() = nullptr;  // empty: nothing
  // SS_QDERegion_getStrct(DME slot 3..6, channel 0..3): the DME snapshot
  // region, an opaque handle.  Empty: null, and the snapshot status
  // answers change nothing outside the image.
  void* (*SS_QDERegion_getStrct)(int slot, int channel) = nullptr;
  int (*SS_QDERegion_getRgnID)(void* region) = nullptr;  // empty: 0
  void (*SS_QDERegion_setCurRegNo)(void* region, int reg) = nullptr;
  // The region's channel bit map (1 << channel).  Empty: 0.
  int (*SS_QDERegion_getChBmp)(void* region) = nullptr;
  // Register setters (on the register object of the region's register
  // reg, SS_PhsRgn_getRegister) and the region's store status object.
  void (*SS_QDERegister_setExist)(void* region, int reg, int on) = nullptr;
  void (*SS_QDERegister_setLock)(void* region, int reg, int on) = nullptr;
  // label: `length` characters, not terminated.
  void (*SS_QDERegister_setLabel)(void* region, int reg, const char* label, int length) = nullptr;
  void (*SS_QDERegister_setEffDiss)(void* region, int reg, int on) = nullptr;
  void (*SS_QDERegister_setDissDur)(void* region, int reg, int duration) = nullptr;
  void (*SS_StoreStatus_init)(void* region, int used, int count) = nullptr;
  void (*SS_StoreStatus_setCount)(void* region, int count) = nullptr;
  void (*SS_StoreStatus_setUsed)(void* region, int used) = nullptr;
  // SS_EventDispatcher_recvEvent of the snapshot's dispatcher: a region
  // change (kSsEvRegionChange, reg -1) or an attribute received for
  // register reg (kSsEvAttrRecv).  Empty: nothing.
  void (*SS_EventDispatcher_recvEvent)(void* region, int event, int reg) = nullptr;
};

CmdSetSlots& CmdSetSlots_Get();
