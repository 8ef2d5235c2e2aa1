// The keyframe fader lever: which ME's transition lever drives the
// keyframe engine, and the lever command that tells the switcher.
// "Panel Main" only.
#pragma once
#include <cstdint>

#include "model_fmt/lgdev_fmt.h"
#include "model_fmt/node_fmt.h"

// The keyframe-fader ME 0..5, 6 when no lever is lent.
int Pnlmain_GetKfFaderMe();
// Transition function 10: lends the block's lever to the keyframe engine,
// or takes it back.
void devAct_tr_kf(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key);
// (effect ME id, command ME 0..11, 1 on / 0 off): keeps the direction
// state in step and queues the lever command 158/10 to the ME.
void pnlMain_sendMess_KF_FaderLever(int eff, int command_me, int mode);
// 1 when the lever of transition block `block` drives the keyframe
// engine for `me`: a function-10 button on the block's assignment page
// and `me` the keyframe-fader ME; else 0.
int devAct_ME_TRANS_KF_FaderLever_Act(int block, int me);
