// The menu's register codecs of the timeline macro channel (keyframe
// channel 14): the macro action of the keyframe being edited (work
// buffer) and of the rewind (the rewind attribute of register 0).
//
// Menu kinds: 0 none, 1 recall register n, 2 take register n, 3 take
// every macro register, 65 recall register n (the plain commands' kind).
// Accessors answer 1 (done) or 0 (refused).
#pragma once
#include <cstdint>

int TLMacro_SetWorkBuf(int kind, int n);
int TLMacro_GetWorkBuf(int* kind, int* reg);
int TLMacro_SetRewEvnt(int kind, int n);
int TLMacro_GetRewEvnt(int* kind, int* reg);

// Binds the timeline macro rows of the menu's command tree.
void TLMacro_RegCodecBind();
