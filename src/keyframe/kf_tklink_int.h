// Shared inside the keyframe keys and their ten-key link only.
#pragma once
#include <cstdint>

#include "keyframe/kf_tklink.h"

KfLinkRecord& KfRec();
const KfTkLinks& KfTL();
// The ten-key's selected regions and its reference region.
REGION_SELECT KfSel();
REGION_SELECT KfRef();
bool KfMacroEditTenkey();
bool KfMacroEditPanel();
// The reference region's keyframe number (0 first, 1 last, 2 current); 0 unknown.
int KfNumber(const REGION_SELECT& ref, int which);
int KfFps();
// The line: the kind's template; rebuilt from the digits; the digits.
void KfTemplate(int kind);
void KfRebuildLine();
void KfBlankLeading();
void KfShiftIn(char c);
void KfPutMinus();
int KfDigit(int i);
bool KfAnyTyped();
uint32_t Bcd(int v);
// The rate entry (kind 13): its line, ENTER, the relative key, the link key.
void KfRateLine();
void KfRateEnter();
void KfRateRelative();
void KfRateFormatSwitch();
// The loop entry restarted from the reference region's loop.
void KfLoopRefresh();
void kf_setTextFromToCom(char* line, int column, int which);
void kf_setTextFrom(char* line);
void kf_initTextBuf_KfLoop(char* line, int value, int layout);
