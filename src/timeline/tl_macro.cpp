/*
 * Holds the macro engine's edit position and single-step request in one shared record, and gives
 * the timeline's lead times with fixed offsets. An edit-mode command updates the record and may
 * move the MACRO region's timeline; an execute command sets the request, which TL_MacroChkEditMode
 * hands out once.
 */
#include "timeline/tl_macro.h"

#include <cstring>

#include "timeline/timeline_cmd.h"
#include "timeline/timeline_slots.h"

TlMacroData tlmacrodata = {0, -1, 0};
const REGION_SELECT tlmacroregion = {{0, 0, 0, 0, 4, 0}};

namespace {
TimelineSlots& S() { return Timeline_Slots(); }
}  // namespace

void TL_MacroInitData() { tlmacrodata = {0, -1, 0}; }

void TL_MacroRcvEditMode(const uint8_t* p) {
  // The number starts at odd offset 1 of the payload, so it is copied bytewise and read in host
  // byte order.
  int16_t kf;
  memcpy(&kf, p + 1, 2);
  // A step requested before this command is dropped, whichever mode follows.
  tlmacrodata.request = 0;
  if (p[0] != 1) {
    tlmacrodata.editMode = 0;
    tlmacrodata.kf = static_cast<int16_t>(S().TLKF_GetKfNumber ? S().TLKF_GetKfNumber(&tlmacroregion, 2) : 0);
    return;
  }
  tlmacrodata.editMode = 1;
  tlmacrodata.kf = kf;
  // 0 rewinds, 100 runs to the end and -1 leaves the position alone; 7, for example, goes to
  // keyframe 7.
  if (kf == 0)
    TLKF_SendRewind(&tlmacroregion);
  else if (kf == 100)
    TLKF_SendFF(&tlmacroregion);
  else if (kf != -1)
    TLKF_SendGotoKf(&tlmacroregion, &tlmacroregion, static_cast<uint16_t>(kf));
}

void TL_MacroRcvExecCtrl(const uint8_t* p) { tlmacrodata.request = p[0]; }

int TL_MacroChkEditMode() {
  if (tlmacrodata.editMode != 1 || tlmacrodata.request != 1) return 0;
  tlmacrodata.request = 0;
  return 1;
}

int TL_MacroGetRunDelay(const REGION_SELECT* sel, uint16_t reg) {
  // A lead of 10 comes back as 7. With no slot bound the result is -3, so callers must accept
  // negative values.
  return (S().TL_GetRunDelay ? S().TL_GetRunDelay(sel, reg) : 0) - 3;
}
int TL_MacroGetRewDelay(const REGION_SELECT* sel, uint16_t reg) {
  return (S().TL_GetRewDelay ? S().TL_GetRewDelay(sel, reg) : 0) - 1;
}
int TL_MacroGetRclDelay(const REGION_SELECT* sel, uint16_t reg) {
  return (S().TL_GetRclDelay ? S().TL_GetRclDelay(sel, reg) : 0) - 2;
}
int TL_MacroGetPlayDelay(uint16_t devices, int flag, int parity) {
  return S().TL_GetPlayDelay ? S().TL_GetPlayDelay(devices, flag, parity) : 0;
}
int TL_MacroGetStopDelay(uint16_t devices, int flag, int parity) {
  return S().TL_GetStopDelay ? S().TL_GetStopDelay(devices, flag, parity) : 0;
}
int TL_MacroGetRecDelay() { return S().TL_GetRecDelay ? S().TL_GetRecDelay() : 0; }
