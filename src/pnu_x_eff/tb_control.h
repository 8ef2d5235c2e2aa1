// The trackball module's DME, resizer and DEV mode keys.  "Panel Main"
// only.  The handlers take the node, the event and the converted key (its
// code is the module's key code, see tb_work.h); a node of a block above
// 172 and press kinds a key does not name do nothing.
#pragma once
#include <cstdint>

#include "model_fmt/lgdev_fmt.h"
#include "model_fmt/node_fmt.h"
#include "pmp_if/pmp_records.h"

// ---- DME mode ---------------------------------------------------------------------------
void devAct_Pnu_X_Tb_DME_Key_Sel(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_Pnu_X_Tb_DME_LOCAL_GLB(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_Pnu_X_Tb_DME_SRC_TRGT(NODE_BODY* node, LgEvConvKey_t* key);
void devAct_Pnu_X_Tb_DME_DELE(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_Pnu_X_Tb_DME_XYZ(LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_Pnu_X_Tb_DME_ASP(NODE_BODY* node, LG_EV_MESSAGE* event, int shift);
void devAct_Pnu_X_Tb_DME_ROT(NODE_BODY* node, LG_EV_MESSAGE* event, int shift);
void devAct_Pnu_X_Tb_DME_CLR_WORK(LG_EV_MESSAGE* event, int shift);
void devAct_Pnu_X_Tb_DME_CTR(LG_EV_MESSAGE* event, int shift);
void devAct_Pnu_X_Tb_DME_SHIFT_ON(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_Pnu_X_Tb_DME_SHIFT_OFF(NODE_BODY* node, LG_EV_MESSAGE* event);
// The common end of ASPECT and ROTATION.
void dme_common_proc(int block, int shift);
// The two DME channel messages to the menu (kind 1 the reference, then
// kind 0 the selected channels).
void devAct_Pnu_X_TB_send_dmeChMsg();
// The (global, local) channel masks of message kind 1 or 0.
void TbDme_ChMasks(int kind, uint16_t* global, uint16_t* local);
// Setup-inhibited channels leave the selection; an inhibited reference
// hands over to the first channel still lit (none: `dme_ref` 255).
void devAct_Pnu_X_TB_DMEInfoReAssign();
void devAct_Pnu_X_TB_SendDMEInfo();
// The channels as the menu sets them: kind 1 makes the first channel of
// the masks the reference, kind 0 lights exactly the channels of the
// masks (a reference left out hands over); inhibited channels then leave.
void devAct_Pnu_X_TB_SetDmeCh(int kind, uint16_t global, uint16_t local);
// The 35 DME parameter codes read back after CLEAR WORK.
constexpr int kDmeReadCodes = 35;
extern const uint8_t dmep_Pnu_X_tb_js_IdTbl[kDmeReadCodes];

// ---- RESIZER mode ---------------------------------------------------------------------------
void devAct_Pnu_X_Tb_Resizer_ME_Sel(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_Pnu_X_Tb_Resizer_Key_Sel(LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_Pnu_X_Tb_Resizer_LocAsp(LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_Pnu_X_Tb_Resizer_BORDER(LG_EV_MESSAGE* event);
void devAct_Pnu_X_Tb_Resizer_CROP(LG_EV_MESSAGE* event);
void devAct_Pnu_X_Tb_Resizer_SW(LG_EV_MESSAGE* event);
void devAct_Pnu_X_Tb_Resizer_XYZ(LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_Pnu_X_Tb_Resizer_ME_DFT_RCL(LG_EV_MESSAGE* event);
void devAct_Pnu_X_Tb_Resizer_CLR_WORK(LG_EV_MESSAGE* event);
void devAct_Pnu_X_Tb_Resizer_CLR_WORK_SHIFT(LG_EV_MESSAGE* event);
void devAct_Pnu_X_Tb_Resizer_CTR(LG_EV_MESSAGE* event);
void devAct_Pnu_X_Tb_Resizer_CTR_SHIFT(LG_EV_MESSAGE* event);
void devAct_Pnu_X_Tb_Resizer_SHIFT_ON(NODE_BODY* node, LG_EV_MESSAGE* event);
void devAct_Pnu_X_Tb_Resizer_SHIFT_OFF(NODE_BODY* node, LG_EV_MESSAGE* event);
// True for a Push while the resizer ON lamp is on high and the reference
// ME exists and may be delegated.
bool can_btn_operation_resizer(int press);
// Clear (mode 16 or 254) / align (76 'L' or 68 'D') of the lit keys of
// every lit ME that is neither protected nor delegation-inhibited.
void devAct_Pnu_X_Tb_Resizer_Transform_Clear(int mode);
void devAct_Pnu_X_Tb_Resizer_Transform_Align(int mode);
// Toggles crop edge 0..3 (T, L, R, B).
void devact_tb_resizer_xyz_ctr(int edge);
// The menu page of key 0..7 of ME 0..5.
extern const char* const PAGE_MEKeyProcessedKey_Data[6][8];

// ---- DEV mode --------------------------------------------------------------------------------
// The DEV node hands over only the event and the key (no node).
void devAct_Pnu_X_Tb_DEV_select(LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_Pnu_X_Tb_DEV_TC(LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_Pnu_X_Tb_DEV_StbOff(LG_EV_MESSAGE* event);
void devAct_Pnu_X_Tb_DEV_Exe(LG_EV_MESSAGE* event, LgEvConvKey_t* key);
void devAct_Pnu_X_Tb_DEV_VarJogShtl(LG_EV_MESSAGE* event, LgEvConvKey_t* key);
// Map bit 0..31 of a DEV key code (after the joystick page), -1 none.
int TbDev_KeyBit(int code);
// Records and executes a play event of the devices and clip channels of `map`.
void MacroEvent_Pnu_X_TLMC_SendPlay(uint32_t map, int origin);
// Asks the menu for the page of clip channel 0..19.
void devAct_PNU_X_Tb_FrameMem_Sel_pageSwMsg(int channel);
// LED record `index` (0..80) of the trackball block's status area.
LgDevLedStatus_t* TbLed_Record(int index);
constexpr int kTbRecStopTc = 66, kTbRecStbOff = 67;
