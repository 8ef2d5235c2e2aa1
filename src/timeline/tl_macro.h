// The macro engine's edit position and step requests carried to
// "Timeline" (commands 77 and 78), and the timeline's lead times in the
// macro engine's terms.
#pragma once
#include <cstdint>

#include "pnlmain_v/pnlmain_v_log.h"

struct TlMacroData {
  uint8_t editMode;  // 1: a macro is being edited
  int16_t kf;        // keyframe number, -1 none
  uint8_t request;   // 1: one step requested
};
extern TlMacroData tlmacrodata;
// Only the MACRO region.
extern const REGION_SELECT tlmacroregion;

void TL_MacroInitData();
void TL_MacroSndEditMode(uint8_t mode, int16_t kf);
void TL_MacroRcvEditMode(const uint8_t* payload);
void TL_MacroSndExecCtrl(uint8_t value);
void TL_MacroRcvExecCtrl(const uint8_t* payload);
// 1 (and the request consumed) while editing with a step requested.
int TL_MacroChkEditMode();
int TL_MacroGetRunDelay(const REGION_SELECT* sel, uint16_t reg);
int TL_MacroGetRewDelay(const REGION_SELECT* sel, uint16_t reg);
int TL_MacroGetRclDelay(const REGION_SELECT* sel, uint16_t reg);
int TL_MacroGetPlayDelay(uint16_t devices, int flag, int parity);
int TL_MacroGetStopDelay(uint16_t devices, int flag, int parity);
int TL_MacroGetRecDelay();
