// Row modes of a ME crosspoint module beside the key-row modes: dual bus
// (the key rows become second A and B rows that select shifted
// crosspoints), the MAIN and SUB keys of a ME running its second program,
// two panel lines on one ME (dual ME), utility mode (a pad button gives
// all four rows utility buses) and the DME image buttons of the pad.
// Runs on "Panel Main".
#pragma once
#include <cstdint>

#include "node/node.h"

struct InitStsXpt_t;

// ---- dual bus --------------------------------------------------------------------------------------
// 1 when the block's rows may run dual bus (a ME block, not in free mode,
// not on a dual-ME line), else 0.
int IsDualBusEnable(int block);
// 1 when the block's rows run dual bus now.
int IsDualBus(int block);

// ---- dual ME ---------------------------------------------------------------------------------------
// 1 when panel line 0..15 selects the shifted crosspoints of its ME.
int DualMeAssignMeCheckLine(int line);
int pnu_x_DualMeAssignMeCheckLine(int block);
// 1 when the first two lines assigned to ME 0..5 have the same main/sub
// assignment (the block model's dual-ME flag).
int pnu_x_DualMeAssignStatus(int me);

// ---- second program --------------------------------------------------------------------------------
// MAIN (key 1) or SUB (key 2) of the block's ME.
void pnu_x_MP2_MainSub_DelegSelect(NODE_BODY* node, LG_EV_MESSAGE* event, int key);
// Mode 0 main, 1 sub, 2 both of ME id `id` (ME, ME + 6 or ME + 112);
// `fader_me` is the command ME whose keyframe fader lever is re-sent.
void MP2MainSubAssignPutdata(int mode, int id, int fader_me);
// The MAIN/SUB keys held on ME 0..5 (bit 0 MAIN, bit 1 SUB); 0 outside.
int MP2MainSubHeldGet(int me);

// ---- utility mode ----------------------------------------------------------------------------------
// Leaves utility mode of set 0..11 (setup copy, pad page replay).
void Xpt_FlxPad_Me_Util_Mode_Release(int set);
// Re-decides the shift of the block's rows after a utility-mode change.
void Xpt_FlxPad_Me_Refresh(int block);
// A press on row 0..3 (key 1, key 2, A, B) of a ME in utility mode.
void devAct_pnu_x_me_xpt_util_mode(int row, NODE_BODY* node, LG_EV_MESSAGE* event);
// The bus of a utility-mode row assignment value 0..13 (and its kind):
// -1 for a value without one.
enum UtilRowKind : int { URK_KEY, URK_ME, URK_DME_UTIL };
int XptDual_UtilRowBus(int set, int value, int* kind);

// ---- DME image buttons -----------------------------------------------------------------------------
// 1 when a DME channel serves image key 96..99 of ME 0..5 (never in 4K).
int DmelImgBtnEnable(int me, int key);
// State byte of image button 0..3 of ME 0..5 (switcher status); 0 outside.
int GetDmelImgBtn(int me, int index);
// Sends image button `index` of ME toggled from the state of `state_index`.
void SetImgBtn(int me, int index, int state_index);
// The ME's image-effect menu page (when AUTO TRANS needs a double click).
void Xpt_FlxPad_ImgBtn_Me_MenuJump(int me);

// Pad functions.
void devAct_Xpt_FlxPad_Me_Dual_BKGD_Bus(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Me_Main(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Me_Sub(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_Me_Util_Mode(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_ImgBtnA(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_ImgBtnB(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int b, int f, int set);
void devAct_Xpt_FlxPad_FreeBus_ImgBtn(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int f);

// Binds the pad functions and fills the neighbours' slots (installer).
void XptDual_Bind();
