// The macro event kinds and the region / ME code conversions.
#include "macro/macro_eventinfo.h"

#include "common/overrep.h"
#include "macro_fmt/macro_cell.h"

#include <cstring>

namespace {

// Describes the macro event kinds as constant tables and reads event headers and cell chains with
// their help. Rows of the event table sit in id order, so a lookup by id is plain indexing, while
// the region and ME conversions use small tables of their own and answer a fixed value for an
// unknown code. The cell functions share one path: MacroCell_HeadFields yields the event id and
// first data cell, and the links are then followed inside a buffer whose size the caller passes.
// Apart from the two report counters, nothing here keeps state.
constexpr uint16_t B = kMacroInfoMode8000 | kMacroInfoMode4000;  // known in both modes
// Marks ids 40 and 45 to 48. Id 49 is known in both modes again, so a limit on the id can't
// replace the flag.
constexpr uint16_t X = kMacroInfoMode8000;                       // known in mode 0x8000 only
constexpr uint16_t M = kMacroInfoMulti;
constexpr uint32_t CUR = kMacroCurrentTime;

// The argument order differs from the field order of MacroParamInfo, so that size and default can
// be left out. P(2, MPT_Time, "Time", 4, CUR) covers data bytes 2 to 5, and the next parameter
// starts at 6.
constexpr MacroParamInfo P(int pos, MacroParamType t, const char* key, int size = 1, uint32_t def = 0) {
  return MacroParamInfo{uint8_t(pos), uint8_t(size), t, def, key};
}
// Region parameter whose default is the current selection.
constexpr MacroParamInfo RegionCur = P(1, MPT_Region, "Region", 1, 255);

}  // namespace

// The row of id n must stay at index n - 1, since lookups don't compare the id. The third value
// must match the number of listed parameters. Data byte 0 counts the parameter bytes, so positions
// start at 1 except for the name lengths, which sit at 0. RouterXpt, for example, fills bytes 1,
// 2-3 and 4-5, which gives the count 5 its generator writes.
const MacroEventInfo g_macroEventInfo[kMacroEventKinds + 1] = {
    {B | M, 1, 4, {P(1, MPT_ME, "ME"), P(2, MPT_MEBus, "MEBus"), P(3, MPT_Xpt, "Xpt", 2), P(5, MPT_VideoKey, "VideoKey")}, "MEXpt"},
    {B, 2, 3, {P(1, MPT_AuxBus, "AuxBus"), P(2, MPT_Xpt, "Xpt", 2), P(4, MPT_VideoKey, "VideoKey")}, "AuxXpt"},
    {B | M, 3, 4,
     {P(1, MPT_ME, "ME"), P(2, MPT_Time, "Time", 4, CUR), P(6, MPT_Xpt, "ABusXpt", 2, 0xFFFF),
      P(8, MPT_Xpt, "BBusXpt", 2, 0xFFFF)},
     "MEAutoTransition"},
    {B, 4, 1, {P(1, MPT_ME, "ME")}, "MECut"},
    {B | M, 5, 4,
     {P(1, MPT_ME, "ME"), P(2, MPT_Key, "Key"), P(3, MPT_Time, "Time", 4, CUR), P(7, MPT_Direction, "Direction", 1, 255)},
     "KeyAutoTransition"},
    {B | M, 6, 3, {P(1, MPT_ME, "ME"), P(2, MPT_Key, "Key"), P(3, MPT_Direction, "Direction", 1, 255)}, "KeyCut"},
    {B, 7, 1, {P(1, MPT_Time, "Time", 4)}, "Pause"},
    {B | M, 8, 1, {P(1, MPT_Device, "Device")}, "StartTc"},
    {B | M, 9, 4,
     {P(1, MPT_Region, "Region"), P(2, MPT_Register, "Register", 2), P(4, MPT_Attribute, "Attribute"),
      P(5, MPT_Time, "Time", 4, CUR)},
     "Snapshot"},
    {B | M, 10, 2, {P(1, MPT_Region, "Region"), P(2, MPT_Register, "Register", 2)}, "TimelineRecall"},
    {B | M, 11, 1, {RegionCur}, "TimelineRun"},
    {B | M, 12, 1, {RegionCur}, "TimelineRewind"},
    {B | M, 13, 1, {RegionCur}, "TimelineFF"},
    {B | M, 14, 3, {P(1, MPT_Device, "Device"), P(2, MPT_Mode, "Mode"), P(3, MPT_Speed, "Speed", 4)}, "Play"},
    {B | M, 15, 2, {P(1, MPT_Device, "Device"), P(2, MPT_Timecode, "Timecode", 4, CUR)}, "Cue"},
    {B | M, 16, 1, {P(1, MPT_Device, "Device")}, "Stop"},
    {B | M, 17, 3, {P(1, MPT_ME, "ME"), P(2, MPT_Key, "Key"), P(3, MPT_Register, "Register", 2)}, "KeySnapshot"},
    {B | M, 18, 2, {P(1, MPT_ME, "ME"), P(2, MPT_Register, "Register", 2)}, "WipeSnapshot"},
    {B | M, 19, 2, {P(1, MPT_ME, "ME"), P(2, MPT_Register, "Register", 2)}, "DMEWipeSnapshot"},
    {B, 20, 1, {P(1, MPT_Register, "Register", 2)}, "ShotBox"},
    {B, 21, 1, {P(1, MPT_Register, "Register", 2)}, "MasterSnapshot"},
    {B, 22, 1, {P(1, MPT_Register, "Register", 2)}, "MasterTimelineRecall"},
    {B, 23, 2, {P(1, MPT_ME, "ME"), P(2, MPT_Status, "Status", 1, 255)}, "PatternLimit"},
    {B, 24, 2, {P(1, MPT_ME, "ME"), P(2, MPT_TransitionType, "TransitionType")}, "TransitionType"},
    {B, 25, 4,
     {P(1, MPT_ME, "ME"), P(2, MPT_Key, "Key"), P(3, MPT_KeyDirection, "Direction"),
      P(4, MPT_KeyTransitionType, "KeyTransitionType")},
     "KeyTransitionType"},
    {B, 26, 12,
     {P(1, MPT_ME, "ME"), P(2, MPT_OnOff, "All"), P(3, MPT_OnOff, "KeyPriority"), P(4, MPT_OnOff, "BKGD"),
      P(5, MPT_OnOff, "Key1"), P(6, MPT_OnOff, "Key2"), P(7, MPT_OnOff, "Key3"), P(8, MPT_OnOff, "Key4"),
      P(9, MPT_OnOff, "Key5"), P(10, MPT_OnOff, "Key6"), P(11, MPT_OnOff, "Key7"), P(12, MPT_OnOff, "Key8")},
     "NextTransition"},
    {B, 27, 1, {P(1, MPT_Time, "Time", 4, CUR)}, "FadeToBlack"},
    {B | M, 28, 3,
     {P(1, MPT_DestinationButton, "DestinationButton"), P(2, MPT_Source, "Source", 2), P(4, MPT_Level, "Level", 2)},
     "RouterXpt"},
    {B, 29, 3,
     {P(1, MPT_UtilityModule, "UtilityModule"), P(2, MPT_Button, "Button", 2),
      P(4, MPT_UtilityStatus, "UtilityStatus", 1, 255)},
     "UtilityButton"},
    {B | M, 30, 1, {RegionCur}, "TimelineDirectionNormal"},
    {B | M, 31, 1, {RegionCur}, "TimelineDirectionReverse"},
    {B | M, 32, 1, {RegionCur}, "TimelineNormalReverseOn"},
    {B | M, 33, 1, {RegionCur}, "TimelineNormalReverseOff"},
    {B, 34, 2, {P(0, MPT_NameLength, "FileName"), P(1, MPT_Device, "Device")}, "DiskFileLoad"},
    {B, 35, 2, {P(1, MPT_ME, "ME"), P(2, MPT_FaderValue, "FaderValue")}, "METransitionFader"},
    {B, 36, 3, {P(1, MPT_ME, "ME"), P(2, MPT_Key, "Key"), P(3, MPT_FaderValue, "FaderValue")}, "KeyTransitionFader"},
    {B | M, 37, 1, {P(1, MPT_Device, "Device")}, "Rewind"},
    {B | M, 38, 1, {P(1, MPT_Device, "Device")}, "FF"},
    {B, 39, 1, {P(1, MPT_Register, "Register")}, "MenuMacroRun"},
    {X | M, 40, 2, {P(1, MPT_Device, "Device"), P(2, MPT_OnOff, "FMLoopMode")}, "FMLoop"},
    {B, 41, 4,
     {P(1, MPT_ME, "ME"), P(2, MPT_Bank, "Bank"), P(3, MPT_KeyBusButton, "KeyBusButton"),
      P(4, MPT_UtilityStatus, "UtilityStatus", 1, 255)},
     "KeyBusUtilityButton"},
    {B | M, 42, 1, {P(1, MPT_Device, "Device")}, "DeviceRecord"},
    {B, 43, 3, {P(0, MPT_NameLength, "ClipFilePath"), P(1, MPT_Device, "Device"), P(2, MPT_ClipType, "ClipType")},
     "ClipRecall"},
    {B | M, 44, 2, {P(1, MPT_Box, "Box"), P(2, MPT_GPIPort, "GPIPort")}, "GPITestFire"},
    {X, 45, 2, {P(1, MPT_AuxMixBus, "AuxMixBus"), P(2, MPT_OnOff, "AuxMixStatus")}, "AuxMix"},
    {X, 46, 2, {P(1, MPT_MEAuxBank, "MEAuxBank"), P(2, MPT_Page, "Page")}, "XptPadPage"},
    {X, 47, 2, {P(1, MPT_Device, "Device"), P(2, MPT_OnOff, "AudioMode")}, "Audio"},
    {X, 48, 3, {P(1, MPT_MEBank, "MEBank"), P(2, MPT_Row, "Row"), P(3, MPT_BusFunction, "BusFunction")},
     "XptRowAssign"},
    {B, 49, 2, {P(0, MPT_NameLength, "FolderName"), P(1, MPT_Device, "Device")}, "DiskFolderSet"},
    {},
};

namespace {
// One counter per message, so that reports of one lookup don't use up the limit of the other.
OverCounter g_info_over;
OverCounter g_region_over;

// Logical region of macro region parameters 0..43.
constexpr uint8_t kSsRegion[44] = {5,  0,  1,  2,  12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                   23, 24, 25, 26, 27, 48, 49, 50, 32, 33, 34, 35, 36, 37, 38,
                                   39, 40, 41, 42, 43, 54, 11, 6,  7,  8,  3,  9,  4,  10};
// Parameter 43 maps to this region too, so the caller can't tell an out-of-range code by the
// answer.
constexpr int kRegionOverAnswer = 10;
}  // namespace

// Takes a row index, not an event id. Index 49 is valid and gives the empty end row with id 0; a
// negative index is reported like one that is too high.
const MacroEventInfo* MacroEvent_GetInfo(int i) {
  if (i >= 0 && i <= kMacroEventKinds) return &g_macroEventInfo[i];
  Over_Report(g_info_over, "macro", "%s : array size over (%d)", __func__, i);
  return nullptr;
}

// Id 0 or 50 gives nullptr without an error line, unlike MacroEvent_GetInfo.
const MacroEventInfo* MacroEvent_InfoOfId(int id) {
  return id >= 1 && id <= kMacroEventKinds ? &g_macroEventInfo[id - 1] : nullptr;
}

// sizeof serves as the element count because the entries are single bytes. Code 255 must be
// expanded before the call, or it is reported and ends up as region 10.
int MacroEventParaToSsRegionId(int code) {
  if (code >= 0 && code < int(sizeof kSsRegion)) return kSsRegion[code];
  Over_Report(g_region_over, "macro", "%s: over (%d)", __func__, code);
  return kRegionOverAnswer;
}

// Columns are region, macro code and ME index. Code and index agree up to 3 and then part: region
// 5 has code 8 but index 4, so one can't be used for the other.
const MeRegionEventPara MeRegion_EventPara[6] = {{1, 0, 0}, {2, 1, 1}, {3, 2, 2}, {4, 3, 3}, {5, 8, 4}, {19, 10, 5}};

// The answer 6 for an unknown region is not a code of the table, so it can't be mistaken for an
// ME.
int MacroRov3SsMeRegionIDToEventPara(int region) {
  for (const auto& r : MeRegion_EventPara)
    if (r.region == region) return r.code;
  return 6;
}

// No row has region 0, which leaves it free to mean that the code is unknown.
int MacroEventParaToMeRegionID(int code) {
  for (const auto& r : MeRegion_EventPara)
    if (r.code == code) return r.region;
  return 0;
}

// Code 8 gives index 4, while code 4 is in no row and gives 6. As 6 is one past the last index,
// test for it before indexing with the result.
int MacroEventParaToMeIndex(int code) {
  for (const auto& r : MeRegion_EventPara)
    if (r.code == code) return r.index;
  return 6;
}

// ---- cells ---------------------------------------------------------------------------------

void MacroParam_PutCueTc(uint8_t* p, int h, int m, int s, int f) {
  // Packs each part as two decimal digits in one byte, hours first: 23 becomes 0x23. Parts must be
  // 0..99 for the tens digit to fit its half byte.
  const int v[4] = {h, m, s, f};
  for (int i = 0; i < 4; ++i) p[i] = uint8_t((v[i] / 10) << 4 | v[i] % 10);
}

// Matches the CUR default of the Cue row. Packed decimal digits stop at 9, so a real timecode
// never reads as all ones.
bool MacroParam_CueTcIsCurrent(const uint8_t* p) { return MacroCell_Get32(p) == 0xFFFFFFFFu; }

// The first byte tells the two header forms apart: a stored one has id and first link at bytes 2
// and 4, a recorded one at 8 and 10. With any other first byte the outputs stay untouched, so use
// them only after a true result.
bool MacroCell_HeadFields(const uint8_t* head, int* id, int* first) {
  if (head[0] == kMacroCellStoredHead) {
    *id = MacroCell_Get16(head + 2);
    *first = MacroCell_Get16(head + 4);
    return true;
  }
  if (head[0] == kMacroCellRecordedHead) {
    *id = MacroCell_Get16(head + 8);
    *first = MacroCell_Get16(head + 10);
    return true;
  }
  return false;
}

// Spreads the name over consecutive cells without a terminator. A name that needs more than
// max_cells gives -1 before anything is written.
int MacroName_Put(uint8_t (*data)[kMacroCellData], int max_cells, const char* name, int length) {
  const int cells = MacroName_Cells(length);
  if (cells > max_cells) return -1;
  for (int c = 0; c < cells; ++c) {
    // Clearing first leaves zeros behind the end of the name in the last cell.
    memset(data[c], 0, kMacroCellData);
    // Bytes still to copy: with 16-byte cells a name of 20 has 4 left in cell 1.
    const int n = length - c * kMacroCellData;
    memcpy(data[c], name + c * kMacroCellData, size_t(n < kMacroCellData ? n : kMacroCellData));
  }
  return cells;
}

// Counts the data cells only, not the header. A null head means that the header is the first cell
// of buf.
int MacroGetCellCount(const uint8_t* buf, int buf_cells, const uint8_t* head) {
  if (!buf) return 0;
  if (!head) head = buf;
  int id = 0, first = 0;
  if (!MacroCell_HeadFields(head, &id, &first)) return 0;
  // Each cell holds the index of the next one at byte 2. The limit kMacroChainMax ends the walk
  // even when links form a loop.
  int count = 0;
  // A link outside the buffer ends the chain as 0xFFFF does.
  for (int i = MacroChain_Valid(first, buf_cells); i >= 0 && count < kMacroChainMax;
       i = MacroChain_Valid(MacroCell_Get16(buf + size_t(i) * kMacroCellBytes + 2), buf_cells))
    ++count;
  return count;
}

// The return value separates a pause of length 0 from an event that is no pause, as *out is 0 in
// both cases.
int MacroGetIsPauseAndValue(const uint8_t* buf, int buf_cells, const uint8_t* head, uint32_t* out) {
  *out = 0;
  if (!buf) return 0;
  if (!head) head = buf;
  int id = 0, first = 0;
  // The id is compared only after the header was recognised.
  if (!MacroCell_HeadFields(head, &id, &first) || id != MCR_EV_Pause) return 0;
  // The link must be checked before it serves as an offset into buf. The value then lies behind
  // the 4-byte cell head and the count byte.
  if (MacroChain_Valid(first, buf_cells) < 0) return 0;
  *out = MacroParam_Get32(buf + size_t(first) * kMacroCellBytes + 4 + 1);
  return 1;
}

// Gives 0 for a zero pause and for any other event alike; call MacroGetIsPauseAndValue where the
// difference matters.
uint32_t MacroGetPauseValue(const uint8_t* buf, int buf_cells, const uint8_t* head) {
  uint32_t v = 0;
  MacroGetIsPauseAndValue(buf, buf_cells, head, &v);
  return v;
}
