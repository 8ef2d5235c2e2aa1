/*
 * Answers status queries by passing each to the engine or device that can answer it. The TLKF
 * getters pick one engine from a region selection and call its entry in the slot table; the TLMC
 * getters start from a device, a device set or a physical port and, in general, check the protocol
 * type before calling a device entry. No state is kept here, and the slots are looked up on each
 * call. An empty slot gives a neutral result, usually 0, so 0 can mean a real answer or nobody to
 * ask.
 */
#include "timeline/tl_status.h"

#include <cstring>

#include "timeline/timeline_slots.h"
#include "timeline/tl_kf.h"

namespace {

TimelineSlots& S() { return Timeline_Slots(); }

// Panel words a getter accepts: bit w for word w.
constexpr unsigned kPnl23 = 1u << 2 | 1u << 3;
// With just the fourth panel word selected, getters using this mask reach the panel, while those
// using kPnl23 find no engine.
constexpr unsigned kPnl234 = kPnl23 | 1u << 4;
// Shuts the panel out, so a selection with panel words alone finds no engine.
constexpr unsigned kPnlNone = 0;

// The engine that answers for a selection: DME, then switcher, then the
// panel when one of its accepted words is set; -1 for none.
int engine_of(const REGION_SELECT* sel, unsigned pnlWords) {
  if (!sel) return -1;
  // The order is a priority: a selection spanning DME and panel is answered by the DME alone, and
  // answers are not merged.
  if (sel->word[RW_QDE]) return TLKF_ENG_QDE;
  if (sel->word[RW_ZVK] || sel->word[RW_ZVK5]) return TLKF_ENG_ZVK;
  for (int w = RW_PNL2; w <= RW_PNL4; ++w)
    if ((pnlWords >> w & 1u) && sel->word[w]) return TLKF_ENG_PNL;
  return -1;
}

// Asks the chosen engine's getter `member`; `dflt` without an engine or
// while its getter is empty.
template <auto Member, typename... A>
int ask(const REGION_SELECT* sel, unsigned pnlWords, int dflt, A... a) {
  const int e = engine_of(sel, pnlWords);
  // Must precede the lookup below, since -1 is no index into the engine table.
  if (e < 0) return dflt;
  const auto f = S().engine[e].*Member;
  return f ? f(sel, a...) : dflt;
}

}  // namespace

// When the default is returned nothing has been written to the bitmap, so test the result first.
// The same goes for the other getters that simply forward an output pointer.
int TLKF_GetRegExistInfo(const REGION_SELECT* sel, uint8_t* bitmap) {
  return ask<&TlkfEngineSlots::GetRegExistInfo>(sel, kPnl23, 0, bitmap);
}
int TLKF_GetRegLockInfo(const REGION_SELECT* sel, uint8_t* bitmap) {
  return ask<&TlkfEngineSlots::GetRegLockInfo>(sel, kPnl234, 0, bitmap);
}
int TLKF_GetCurrentRegNo(const REGION_SELECT* sel, uint16_t* reg) {
  return ask<&TlkfEngineSlots::GetCurrentRegNo>(sel, kPnl23, 0, reg);
}
int TLKF_GetRunStatus(const REGION_SELECT* sel) { return ask<&TlkfEngineSlots::GetRunStatus>(sel, kPnl23, 0); }
int TLKF_GetRegUndo(const REGION_SELECT* sel) { return ask<&TlkfEngineSlots::GetRegUndo>(sel, kPnl23, 0); }
int TLKF_GetRegLabel(const REGION_SELECT* sel, int reg, char* label) {
  return ask<&TlkfEngineSlots::GetRegLabel>(sel, kPnl234, 0, reg, label);
}
int TLKF_GetConstDur(const REGION_SELECT* sel) { return ask<&TlkfEngineSlots::GetConstDur>(sel, kPnl23, 0); }
// The DME answers with its display value; the others with the plain one.
int TLKF_GetDspConstDur(const REGION_SELECT* sel) {
  if (engine_of(sel, kPnl23) == TLKF_ENG_QDE) return ask<&TlkfEngineSlots::GetDspConstDur>(sel, kPnl23, 0);
  return TLKF_GetConstDur(sel);
}
int TLKF_GetEffDur(const REGION_SELECT* sel, uint32_t* out) {
  return ask<&TlkfEngineSlots::GetEffDur>(sel, kPnl23, 0, out);
}
int TLKF_GetEffDelay(const REGION_SELECT* sel, uint32_t* out) {
  return ask<&TlkfEngineSlots::GetEffDelay>(sel, kPnl23, 0, out);
}
int TLKF_GetKfDur(const REGION_SELECT* sel, uint32_t* out) {
  return ask<&TlkfEngineSlots::GetKfDur>(sel, kPnl23, 0, out);
}
int TLKF_GetPause(const REGION_SELECT* sel) { return ask<&TlkfEngineSlots::GetPause>(sel, kPnl23, 0); }
int TLKF_GetDspPause(const REGION_SELECT* sel) {
  if (engine_of(sel, kPnl23) == TLKF_ENG_QDE) return ask<&TlkfEngineSlots::GetDspPause>(sel, kPnl23, 0);
  return TLKF_GetPause(sel);
}
// Defaults to -1, which keeps a missing engine apart from an answer of 0.
int TLKF_GetRunDir(const REGION_SELECT* sel) { return ask<&TlkfEngineSlots::GetRunDir>(sel, kPnl23, -1); }
int TLKF_GetNormRev(const REGION_SELECT* sel) { return ask<&TlkfEngineSlots::GetNormRev>(sel, kPnl23, 0); }
int TLKF_GetEffLoop(const REGION_SELECT* sel) { return ask<&TlkfEngineSlots::GetEffLoop>(sel, kPnl23, 0); }
int TLKF_GetStopNext(const REGION_SELECT* sel) { return ask<&TlkfEngineSlots::GetStopNext>(sel, kPnl23, 0); }
int TLKF_GetKfNumber(const REGION_SELECT* sel, int kind) {
  return ask<&TlkfEngineSlots::GetKfNumber>(sel, kPnl234, 0, kind);
}
int TLKF_GetLoopStatus(const REGION_SELECT* sel, uint16_t* from, uint16_t* to, uint8_t* count) {
  // Without an engine the outputs are zeroed, so a caller that ignores the result still reads
  // defined values. Panel selections end here too. Null pointers are accepted on this path.
  if (engine_of(sel, kPnlNone) < 0) {
    if (from) *from = 0;
    if (to) *to = 0;
    if (count) *count = 0;
    return 0;
  }
  return ask<&TlkfEngineSlots::GetLoopStatus>(sel, kPnlNone, 0, from, to, count);
}
int TLKF_GetEffDissStatus(const REGION_SELECT* sel, int index, uint16_t* out) {
  if (engine_of(sel, kPnlNone) < 0) {
    if (out) *out = 0;
    return 0;
  }
  return ask<&TlkfEngineSlots::GetEffDissStatus>(sel, kPnlNone, 0, index, out);
}
bool TLKF_GetFaderStatus(const REGION_SELECT* sel, uint8_t* out, uint16_t* position) {
  // This gate comes before the selection is looked at: unless the current fader status is 1, no
  // engine is asked.
  if (TLKF_GetCurrentFaderStatus() != 1) return false;
  return ask<&TlkfEngineSlots::GetFaderStatus>(sel, kPnl23, 0, out, position) == 1;
}

// ---- devices ----------------------------------------------------------------------------------

namespace {

constexpr int kDevices = 12;
// Bit n stands for type n, which makes kAnyType 0xDBC and, with bit 7 (0x80) cleared, kNoEsBus
// 0xD3C.
enum : uint16_t {
  // every controllable device type: 2, 3, 4, 5, 7, 8, 10, 11
  kAnyType = 1u << 2 | 1u << 3 | 1u << 4 | 1u << 5 | 1u << 7 | 1u << 8 | 1u << 10 | 1u << 11,
  // the same without ES-Bus (7)
  kNoEsBus = kAnyType & ~(1u << 7),
};

// The device's DCU unit and port; false when it has none.
bool unit_port(int device, int* unit, int* port) {
  const auto f = S().TLMC_GetUnitPort;
  // The range is tested before the call, so the slot sees just devices 0 to 11.
  return device >= 0 && device < kDevices && f && f(device, unit, port) == 1;
}
// The protocol type of the device's port (byte 1 of its setup record), -1
// when it has no port or no record.
int dev_type(int device) {
  int unit = 0, port = 0;
  if (!unit_port(device, &unit, &port) || !S().TLMC_GetSioDevInf) return -1;
  const uint8_t* rec = S().TLMC_GetSioDevInf(unit, port);
  return rec ? rec[1] : -1;
}
// The range test keeps the shift valid and turns the -1 from dev_type into no match.
bool type_in(int type, uint16_t set) { return type >= 0 && type < 16 && (set >> type & 1u); }
bool connected(int device) {
  return device >= 0 && device < kDevices && S().duv2Apl_checkDev && S().duv2Apl_checkDev(device);
}

// 1 as soon as one device of the set, taken in order, is connected, has a
// type of `types` and its getter reports the state (exactly 1 when `exact`).
int any_device(uint16_t devices, uint16_t types, int (*get)(int), bool exact) {
  if (!get) return 0;
  for (int d = 0; d < kDevices; ++d) {
    // A device that fails a test is skipped, not fatal. For devices 0x0005, device 0 is tried
    // first; if it is not connected, device 2 can still give the 1.
    if (!(devices >> d & 1u) || !connected(d) || !type_in(dev_type(d), types)) continue;
    const int r = get(d);
    if (exact ? r == 1 : r != 0) return 1;
  }
  return 0;
}

}  // namespace

int TLMC_GetStopStatus(uint16_t devices) { return any_device(devices, kAnyType, S().TLKF_VtrGetStopStatus, false); }
int TLMC_GetPlayStatus(uint16_t devices) { return any_device(devices, kAnyType, S().TLKF_VtrGetPlayStatus, false); }
int TLMC_GetRecStatus(uint16_t devices) { return any_device(devices, kAnyType, S().TLKF_VtrGetRecStatus, false); }
int TLMC_GetCueupStatus(uint16_t devices) { return any_device(devices, kAnyType, S().TLKF_VtrGetCueupStatus, false); }
// Rewind and fast forward leave out type 7 and demand exactly 1, so another nonzero answer from
// the getter counts as not running.
int TLMC_GetRewStatus(uint16_t devices) { return any_device(devices, kNoEsBus, S().TLKF_VtrGetRewStatus, true); }
int TLMC_GetFFStatus(uint16_t devices) { return any_device(devices, kNoEsBus, S().TLKF_VtrGetFFStatus, true); }
int TLMC_GetCueupEndStatus(uint16_t devices) {
  // One device still cueing holds back the end report for the whole set: with device 0 finished
  // and device 1 cueing, the result is 0.
  if (TLMC_GetCueupStatus(devices) == 1) return 0;
  return any_device(devices, kAnyType, S().TLKF_VtrGetCueupEndStatus, false);
}

int TLMC_GetDelay(int device, TcDur_t* out) {
  // The delay needs a connected device; current time and exist status below ask on the type alone.
  if (!connected(device) || !type_in(dev_type(device), kAnyType) || !S().TLKF_DevGetEffDelay) return 0;
  return S().TLKF_DevGetEffDelay(device, out);
}
int TLMC_GetCurTime(int device, TcPos_t* out) {
  if (!type_in(dev_type(device), kAnyType) || !S().TLKF_VtrGetCurrentTime) return 0;
  return S().TLKF_VtrGetCurrentTime(device, out);
}
int TLMC_GetStatus(int device, int* code) {
  return S().TLKF_VtrGetStatus ? S().TLKF_VtrGetStatus(device, code) : 0;
}
int TLMC_GetExistStatus(int device, uint8_t* out) {
  if (!type_in(dev_type(device), kAnyType) || !S().TLKF_DevGetExistStatus) return 0;
  return S().TLKF_DevGetExistStatus(device, out);
}
int TLMC_GetPortStatus(int phys, int* out) {
  int unit = 0, port = 0;
  const TimelineSlots& s = S();
  // Starts from a physical port, so the setup record is read directly here rather than through
  // dev_type, which needs a device number.
  if (!s.TLMC_CvtPhsPort || s.TLMC_CvtPhsPort(phys, &unit, &port) != 1 || !s.TLMC_GetSioDevInf) return 0;
  const uint8_t* rec = s.TLMC_GetSioDevInf(unit, port);
  if (!rec || rec[1] != 3 || !s.TLKF_DevGetPortStatus) return 0;
  return s.TLKF_DevGetPortStatus(unit, port, out);
}
int TLMC_GetCurrentFilename(int device, char* name24) {
  int unit = 0, port = 0;
  if (!name24 || !connected(device) || !unit_port(device, &unit, &port)) return 0;
  const TimelineSlots& s = S();
  const int type = dev_type(device);
  // Types 3, 5, 7, 10 and 11 use the DDR slot, 4 and 8 the VDCP slot. Type 2 is in kAnyType but
  // has no name source here: it returns 0 and leaves name24 untouched.
  if (type_in(type, 1u << 3 | 1u << 5 | 1u << 7 | 1u << 10 | 1u << 11))
    return s.TLMC_DDRGetCurrentFilename ? s.TLMC_DDRGetCurrentFilename(unit, port, name24) : 0;
  if (type == 4 || type == 8) return s.TLMC_VdcpGetCurrentFilename ? s.TLMC_VdcpGetCurrentFilename(unit, port, name24) : 0;
  return 0;
}
int TLMC_GetAllDevRecStatus() { return S().getDeviceRecStatus ? S().getDeviceRecStatus() : 0; }
