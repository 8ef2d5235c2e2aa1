// Macro event kinds: the 49 events a macro can hold, the parameters each
// data cell carries, and the region and ME code conversions.  Constant
// tables only.
#pragma once
#include <cstdint>

// Event ids.
enum _MCR_EVENT_ID : uint8_t {
  MCR_EV_MEXpt = 1,
  MCR_EV_AuxXpt,
  MCR_EV_MEAutoTransition,
  MCR_EV_MECut,
  MCR_EV_KeyAutoTransition,
  MCR_EV_KeyCut,
  MCR_EV_Pause,
  MCR_EV_StartTc,
  MCR_EV_Snapshot,
  MCR_EV_TimelineRecall,
  MCR_EV_TimelineRun,
  MCR_EV_TimelineRewind,
  MCR_EV_TimelineFF,
  MCR_EV_Play,
  MCR_EV_Cue,
  MCR_EV_Stop,
  MCR_EV_KeySnapshot,
  MCR_EV_WipeSnapshot,
  MCR_EV_DMEWipeSnapshot,
  MCR_EV_ShotBox,
  MCR_EV_MasterSnapshot,
  MCR_EV_MasterTimelineRecall,
  MCR_EV_PatternLimit,
  MCR_EV_TransitionType,
  MCR_EV_KeyTransitionType,
  MCR_EV_NextTransition,
  MCR_EV_FadeToBlack,
  MCR_EV_RouterXpt,
  MCR_EV_UtilityButton,
  MCR_EV_TimelineDirectionNormal,
  MCR_EV_TimelineDirectionReverse,
  MCR_EV_TimelineNormalReverseOn,
  MCR_EV_TimelineNormalReverseOff,
  MCR_EV_DiskFileLoad,
  MCR_EV_METransitionFader,
  MCR_EV_KeyTransitionFader,
  MCR_EV_Rewind,
  MCR_EV_FF,
  MCR_EV_MenuMacroRun,
  MCR_EV_FMLoop,
  MCR_EV_KeyBusUtilityButton,
  MCR_EV_DeviceRecord,
  MCR_EV_ClipRecall,
  MCR_EV_GPITestFire,
  MCR_EV_AuxMix,
  MCR_EV_XptPadPage,
  MCR_EV_Audio,
  MCR_EV_XptRowAssign,
  MCR_EV_DiskFolderSet,
};
constexpr int kMacroEventKinds = 49;

// Value kinds of the parameters.
enum MacroParamType : uint8_t {
  MPT_ME, MPT_MEBus, MPT_Xpt, MPT_VideoKey, MPT_AuxBus, MPT_Time, MPT_Key, MPT_Direction, MPT_Device,
  MPT_Region, MPT_Register, MPT_Attribute, MPT_Mode, MPT_Speed, MPT_Timecode, MPT_Status,
  MPT_TransitionType, MPT_KeyDirection, MPT_KeyTransitionType, MPT_OnOff, MPT_DestinationButton,
  MPT_Source, MPT_Level, MPT_UtilityModule, MPT_Button, MPT_UtilityStatus, MPT_FaderValue, MPT_Bank,
  MPT_KeyBusButton, MPT_ClipType, MPT_Box, MPT_GPIPort, MPT_AuxMixBus, MPT_MEAuxBank, MPT_Page,
  MPT_MEBank, MPT_Row, MPT_BusFunction, MPT_NameLength,
};

// One parameter of a data cell: data byte position, size (1, 2 or 4),
// value kind, default.
struct MacroParamInfo {
  uint8_t position;
  uint8_t size;
  MacroParamType type;
  uint32_t def;
  const char* key;
};

constexpr uint16_t kMacroInfoMode8000 = 0x8000;  // known in codec mode 0x8000
constexpr uint16_t kMacroInfoMode4000 = 0x4000;  // known in codec mode 0x4000
constexpr uint16_t kMacroInfoMulti = 0x0001;     // several data cells
constexpr uint32_t kMacroCurrentTime = 0xFFFFFFFFu;
constexpr int kMacroMaxParams = 12;

// An event kind row of `g_macroEventInfo`.
struct MacroEventInfo {
  uint16_t flag;
  uint8_t id;
  uint8_t params;
  MacroParamInfo param[kMacroMaxParams];
  const char* name;
};

// 49 rows in id order, then an all-zero row.
extern const MacroEventInfo g_macroEventInfo[kMacroEventKinds + 1];

// Row i (0..49); nullptr above, with an error line (the first 10 times).
const MacroEventInfo* MacroEvent_GetInfo(int i);
// The row of event id 1..49, nullptr for another id.
const MacroEventInfo* MacroEvent_InfoOfId(int id);

// Macro region parameter 0..43 -> logical region id; above 43 an error line
// (the first 10 times) and region 10.  255 (the current selection) is the
// caller's to expand.
int MacroEventParaToSsRegionId(int code);
constexpr int kMacroRegionCurrent = 255;

// Switcher ME region id <-> macro ME code and ME index.
struct MeRegionEventPara {
  uint16_t region;
  uint8_t code;
  uint8_t index;
};
extern const MeRegionEventPara MeRegion_EventPara[6];
int MacroRov3SsMeRegionIDToEventPara(int region);  // 6: not an ME region
int MacroEventParaToMeRegionID(int code);          // 0: none
int MacroEventParaToMeIndex(int code);             // 6: none
