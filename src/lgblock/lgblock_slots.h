// What the block model calls in other subsystems, as named slots their
// owners fill from their installers.  An empty slot gives the neutral
// answer written beside it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lgblock/lgblock.h"

// Status clear and refresh of the ME blocks, per block kind, called with
// the ME set line (0..11; 0..13 for the crosspoint kind).
enum LgStatusHookKind : int { LGHK_XPT, LGHK_TRANS, LGHK_FLEX, LGHK_K_TRANS, LGHK_KIND_COUNT };

// The first stage of the work buffer initialisation calls these after its
// own steps, in this order.
enum PnlBufInitHook : int {
  PBI_PnlBuf_TkyBuf_Clear,
  PBI_MacroAttachmentLgDevListmake,
  PBI_PnlAuxBusXptOverrideBusInit,
  PBI_MacroAttachMenuIf_MeXptDevInitSet,
  PBI_MacroAttachMenuIf_AuxXptDevInitSet,
  PBI_MacroExecFaderFlagInitSet,
  PBI_TransMeConfigInit,
  PBI_XptAux_DelegBtnInit,
  PBI_COUNT
};

// Steps of the second stage owned elsewhere, by place in the sequence.
enum PnlBufInit2Hook : int {
  PBI2_MacroFileData_TransRegisterSet,    // step 1
  PBI2_SS_RgnGrp_updateZVKActiveInfo,     // step 3, after the default ME line assignment
  PBI2_devAct_nu_modify_rgn_assign,       // step 7, when except-init flag 48 is clear
  PBI2_MacroAttachMenuIf_XptDevSet,       // step 8, in this order
  PBI2_NU_RgnSelect_LDT_Init,
  PBI2_devAct_PNU_X_KEYER_DevButton_Tbl_Init,
  PBI2_devAct_PNU_X_TB_PnlBufInit,
  PBI2_devAct_Pnu_X_TB_SendDMEInfo,
  PBI2_COUNT
};

// Setup defaults applied by the second stage of the work buffer
// initialisation, in their order of call.
enum LgSetupDefault : int {
  LGSD_defaultKeyDeleg_AUX_Assign,  // step 4, with factory defaults due
  LGSD_dfltKeyDelegAUX,
  LGSD_defaultAuxDelegAssign,
  LGSD_defaultXptAssign,
  LGSD_compactKey_BitAssignSet,     // step 5, always
  LGSD_defaultCompactKeyAssign,     // step 6, with factory defaults due
  LGSD_defaultRegionSelectAll,
  LGSD_defaultMcroButtonAssign,
  LGSD_defaultAuxShiftMode,
  LGSD_TenKeyRgnAssigninit,         // step 7, with except-init flag 48
  LGSD_TenKeyMdlAssignModinit,      // pnlStup_dfltTenKeyMdlAssign, in order
  LGSD_TenKeyMdlAssignRgninit,
  LGSD_TenKeyMdlAssignFncinit,
  LGSD_COUNT
};

struct LgNeighbours {
  // ---- setup store: item accessors ---------------------------------------------------
  // pnlStup_MeAssingSetMe (line, value).  Empty: the line's byte of the ME
  // line assignment is written and the line default set, without the
  // item's echo flag.
  void (*pnlStup_MeAssingSetMe)(int line, int value) = nullptr;
  int (*pnlStup_GetMeAssignMainSub)(int me, int line) = nullptr;  // empty: 0
  int (*pnlStup_GetSidFlgBtnAsn)(int row) = nullptr;              // empty: 0
  int (*pnlStup_getSimulMode)() = nullptr;                        // empty: 0
  uint32_t (*pnlStup_getMeProtectMode)() = nullptr;               // empty: 0
  void (*SetForce_KeyDelegMode)() = nullptr;
  void (*setup_default[LGSD_COUNT])() = {};

  // ---- initial-status store (setup store) --------------------------------------
  // inists_lgblock_chk: the store keeps this block's node status.  Empty: 0.
  int (*inists_lgblock_chk)(int block) = nullptr;
  // inists_node_selct_sram: the block's current status in the setup master
  // image (stored states or defaults, by version), `count` nodes.  Empty
  // or null: fresh copies of the defaults.
  NODE_STATUS* (*inists_node_selct_sram)(int block, const LG_BLOCK_INFO* row) = nullptr;
  // inists_node_optimum: adjusts a restored status.  Empty: nothing.
  void (*inists_node_optimum)(int block) = nullptr;

  // ---- crosspoint control ---------------------------------------------------------
  int (*pnu_x_DualMeAssignStatus)(int me) = nullptr;  // empty: 0
  int (*MP2MainSubAssignGetdata)(int me) = nullptr;   // empty: 0
  void (*Pnlmain_SetPnl_BusOverRide)(int me, int bus, int value) = nullptr;
  void (*Pnl_KeyXptHold_Clear)(int me) = nullptr;  // clears the ME's hold record

  // ---- tally and GPI ------------------------------------------------------------------
  int (*prg2modeCheck)(int me) = nullptr;  // empty: 0 (MP2 off)

  // ---- effect module control -------------------------------------------------------
  // Pnlmain_Getsp_fader_sw_on: empty -1 (the fader switch step is skipped).
  int (*Pnlmain_Getsp_fader_sw_on)(int line) = nullptr;
  void (*Pnlmain_Setsp_fader_sw_on)(int line, int value) = nullptr;
  void (*devAct_Tb_REGION_ME_Clear)(int me) = nullptr;

  // ---- crosspoint and effect module tallies --------------------------------------
  void (*status_clear[LGHK_KIND_COUNT])(int set_line) = {};
  void (*status_refresh[LGHK_KIND_COUNT])(int set_line) = {};
  void (*devTly_pnu_x_tb_LgBlock_Status_Refresh)() = nullptr;
  // The utility blocks (re)connected: their once-drawn legends are drawn
  // again.  Empty: nothing.
  void (*devTly_pnu_x_Util_LgBlock_Status_Refresh)() = nullptr;

  // ---- Panel Status ------------------------------------------------------------------------
  // pnlStatus_sendMess: posts a whole status record.  Empty: not sent.
  void (*pnlStatus_sendMess)(const void* record, int size) = nullptr;
  void (*pnlStatus_activeLgBlockinit)() = nullptr;
  void (*LgBlock_Status_MeClear)(int me) = nullptr;
  void (*LgBlock_Status_MeRefresh)(int me) = nullptr;
  void (*LgBlock_Status_MeRefreshClearExec)() = nullptr;

  // ---- macro engine: the crosspoint shift position of the macro menu ---------
  int (*MacroMenuIf_GetMeXptShiftPos)() = nullptr;   // empty: -1 (step skipped)
  int (*MacroMenuIf_GetMeXptShiftLine)() = nullptr;  // empty: -1
  void (*MacroMenuIf_SetMeXptShiftLine)(int line) = nullptr;
  void (*MacroMenuIf_SetMeXptShiftPos)(int pos) = nullptr;

  // ---- the work buffer's initialisation steps owned elsewhere ----------------
  void (*pnlbuf_init[PBI_COUNT])() = {};
  void (*pnlbuf_init2[PBI2_COUNT])() = {};
};

LgNeighbours& LgBlock_Neighbours();

// Callers: the empty-slot rules in one place.
int LgN_int(int (*fn)(int), int arg, int absent);
void LgN_call(void (*fn)(int), int arg);
void LgN_call(void (*fn)());

// Empties every slot (tests only).
void LgBlock_NeighboursResetForTest();
