/*
 * Turns the working register's keyframes into timed events, starts their tracks and later stills
 * devices at their end points. TL_MakeRunData queues the events and reports the earliest count,
 * which TL_StartRunData needs as the common start of the tracks; the callbacks then send the
 * commands. Separately, TLKF_DevRecvRun stores end positions in the run data, and
 * TLKF_DcuAutoExecEnd compares them with the devices' current times. The delay getters work from
 * the records and queue nothing.
 */
#include "timeline_dev/tl_devrun.h"

#include <algorithm>
#include <cstring>

#include "common/timecode.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"
#include "setup/setup_item_access.h"
#include "snapshot/ss_region.h"
#include "timeline/fcb.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kf.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devcmd.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_pbus.h"
#include "timeline_dev/tl_vtrstat.h"
#include "timeline_dev/tldev_links.h"

// One shared table, created on first use. Entries can be unbound, so test a pointer before calling
// through it.
TlDevRunLinks& TlDevRun_Links() {
  static TlDevRunLinks links;
  return links;
}

namespace {
constexpr uint16_t kPnlPbus = 0x0001, kPnlGpi = 0x0002, kPnlMacro = 0x0004, kPnlP2 = 0x8000;
constexpr uint16_t kDevWord = 0x0FFF;
constexpr int kMacroTrack = 44;

bool controllable(int type) {
  switch (type) {
    case DCU_DEV_VTR: case DCU_DEV_DDR: case DCU_DEV_VDCP: case DCU_DEV_DVEOUS:
    case DCU_DEV_ESBUS: case DCU_DEV_SVDCP: case DCU_DEV_ODETICS: case DCU_DEV_AMP: return true;
    default: return false;
  }
}
int device_type(int device, int* unit, int* port) {
  return TLMC_GetUnitPort(device, unit, port) ? TLDCU_PortType(*unit * kDcuPorts + *port) : 0;
}
// The processor run callback's copy of the run data.
KfAutoxInf_t g_run_copy;

// A device's run (track d): 1 with its earliest count.
int device_run(int d, int32_t* earliest) {
  KfRegSummary s;
  int32_t dtb[kKfSummaryKfs];
  int32_t start = 0, end = 0;
  int from_kf = 0, unit = 0, port = 0;
  if (!kfRegTrackStructGet(d, 0, &s, dtb) || !kfl_getRunArea(d, &start, &end, &from_kf) ||
      !TLMC_GetUnitPort(d, &unit, &port))
    return 0;
  fcbResetTrack(d);
  const bool skip1 = pnlStup_Rewind_1st_KF_IO(d);
  int i = 0;
  int32_t e = 0;
  for (int j = 1; j <= kKfSummaryKfs && dtb[j - 1] >= 0; ++j) {
    const int32_t t = s.pos[j - 1];
    // Keyframe 1 is left out when the setup assigns it to the rewind, since TL_MakeRewData plays
    // it there.
    if (t < start || t > end || (from_kf != 0 && j < from_kf) || (j == 1 && skip1)) continue;
    uint8_t* ev = kfl_getDtbAdr(d, dtb[j - 1]);
    if (!ev) return 0;
    if (ev[1] == 0) continue;
    int32_t at = 0;
    // The track has two counts per frame: with start 100, a keyframe at 130 is scheduled from
    // count 60. The first event sets e outright, so e can be positive.
    if (!tlDevSchedule(d, ev, (t - start) * 2, i, false, &at)) return 0;
    e = i ? std::min(e, at) : at;
    ++i;
  }
  if (i && earliest) *earliest = e;
  return i ? 1 : 0;
}

// The smallest run delay of device d's register `reg`, 0 when none.
int device_run_delay(int d, int reg) {
  KfRegSummary s;
  int32_t dtb[kKfSummaryKfs];
  if (!kfpRegGetStruct(d, reg, 0, &s, dtb)) return 0;
  const int32_t origin = tlOriginFrames();
  const bool skip1 = pnlStup_Rewind_1st_KF_IO(d);
  int e = 0;
  for (int j = 1; j <= kKfSummaryKfs && dtb[j - 1] >= 0; ++j) {
    if (s.pos[j - 1] < origin || (j == 1 && skip1)) continue;
    const uint8_t* ev = kfl_getDtbAdr(d, dtb[j - 1]);
    if (ev) e = std::min(e, tlDevEventTime(d, ev, (s.pos[j - 1] - origin) * 2, false));
  }
  return e;
}

// The P2 trigger mode's run triggers, then the timeline macro (run
// builder steps 8 and 9 when track 297 cannot be built).
int p2_only(const PHS_REGION_SELECT& p, int32_t* preroll) {
  // On a 0 answer preroll keeps what the caller put there. The macro is tried only after the
  // triggers were built.
  if (!(p.panel & kPnlP2)) return 0;
  int32_t e = 0;
  if (!tlSetPBUSTrgRunData(&e)) return 0;
  *preroll = e;
  int32_t m = 0;
  if ((p.panel & kPnlMacro) && TlDevRun_Links().tlMakeTLMacroRunData && TlDevRun_Links().tlMakeTLMacroRunData(&m))
    *preroll = std::min(*preroll, m);
  return 1;
}
}  // namespace

// An unbound converter or a null selection gives an all-zero result, which the callers see as
// nothing selected.
PHS_REGION_SELECT tlDevPhs(const REGION_SELECT* sel) {
  PHS_REGION_SELECT p{};
  if (auto f = Timeline_Slots().cvtLogToPhs; f && sel) f(sel, &p);
  return p;
}
bool tlDevAnyPrc(const PHS_REGION_SELECT& p) {
  for (const SS_PhsDmeSlot& d : p.dme)
    if (d.channel) return true;
  for (const SS_PhsZvkSlot& z : p.zvk)
    if (z.main || z.second) return true;
  return false;
}
// Kinds 1, 2 and 3 are the codes attached to the processor callbacks when they are queued. Another
// kind gives an empty selection.
REGION_SELECT tlPrcKindWords(const REGION_SELECT& sel, int kind) {
  REGION_SELECT o{};
  if (kind == 1) o.word[RW_QDE] = sel.word[RW_QDE];
  if (kind == 2) o.word[RW_ZVK] = sel.word[RW_ZVK], o.word[RW_ZVK5] = sel.word[RW_ZVK5];
  if (kind == 3) o.word[RW_PNL2] = sel.word[RW_PNL2], o.word[RW_PNL3] = sel.word[RW_PNL3];
  return o;
}
// The origin is packed time 01:00:00:00. At 25 frames a second that is 180000 fields, halved to
// 90000 frames.
int32_t tlOriginFrames() {
  int32_t f = 0;
  TcCnvHMSFField(&f, 0x01000000u, static_cast<uint8_t>(sysGetSystemTCRef()));
  return f / 2;
}

void tlDEVExecRunData(unsigned track, void* data, _FCB_CB_DATA*, int code) {
  if (track >= kTlDevices || !data) return;
  TLKF_DevCmdOut(static_cast<int>(track), static_cast<const uint8_t*>(data), code);
}

void tlPRCExecRunData(unsigned track, void* data, _FCB_CB_DATA*, int kind) {
  if (track != kTlPrcTrack || !data) return;
  memcpy(&g_run_copy, data, sizeof g_run_copy);
  const REGION_SELECT only = tlPrcKindWords(g_run_copy.sel, kind);
  TLKF_RunCmdOut(&only, &g_run_copy);
}

void TL_ResetRunData(const REGION_SELECT* sel) {
  const PHS_REGION_SELECT p = tlDevPhs(sel);
  for (int d = 0; d < kTlDevices; ++d)
    if (p.device & (1u << d)) fcbResetTrack(d);
  if (p.panel & kPnlPbus)
    for (int k = 0; k < kPbusDevices; ++k) fcbResetTrack(kPbusTrack0 + k);
  if (p.panel & kPnlGpi)
    for (int k = 0; k < kGpiEntries; ++k) fcbResetTrack(kGpiTrack0 + k);
  if (p.panel & kPnlMacro) fcbResetTrack(kMacroTrack);
}

// The processor callbacks keep the pointer run until they fire, so the caller must keep that
// object alive and its contents current until then.
int TL_MakeRunData(KfAutoxInf_t* run, int32_t* preroll, int runKind) {
  int32_t dummy = 0;
  if (!preroll) preroll = &dummy;
  *preroll = 0;
  if (!run) return 0;
  const PHS_REGION_SELECT p = tlDevPhs(&run->sel);
  // While the processor track has status 1 its callbacks are left as they are. Run kind 1 then
  // only clears the selected tracks; other kinds can still add P2 triggers and the macro.
  if (fcbGetTrackStatus(kTlPrcTrack) == 1) {
    if (runKind == 1) {
      TL_ResetRunData(&run->sel);
      return 0;
    }
    return p2_only(p, preroll);
  }
  fcbResetTrack(kTlPrcTrack);
  int32_t earliest = 0;
  bool added = false;
  for (const SS_PhsDmeSlot& d : p.dme)
    if (d.channel) {
      added = fcbAddCb(kTlPrcTrack, tlPRCExecRunData, run, -9, 0, -1, 1) != nullptr;
      if (added) earliest = -9;
      break;
    }
  for (const SS_PhsZvkSlot& z : p.zvk)
    if (z.main || z.second) {
      if (fcbAddCb(kTlPrcTrack, tlPRCExecRunData, run, -9, 0, -1, 2)) added = true, earliest = -9;
      break;
    }
  if ((p.device & kDevWord) || (p.panel & (kPnlPbus | kPnlGpi | kPnlMacro))) {
    if (fcbAddCb(kTlPrcTrack, tlPRCExecRunData, run, 0, 0, -1, 3)) added = true;
  }
  *preroll = earliest;
  if (!added) return p2_only(p, preroll);
  // Run kind 1 keeps just the processor commands: the selected tracks are reset and no keyframe
  // events are built.
  if (runKind == 1) {
    TL_ResetRunData(&run->sel);
    return 1;
  }
  // Builders can only lower the preroll. With -9 from a DME slot, a device reporting -20 gives
  // -20, while one reporting 60 leaves -9. A failing builder changes neither the preroll nor the
  // answer.
  int32_t e = 0;
  for (int d = 0; d < kTlDevices; ++d)
    if ((p.device & (1u << d)) && device_run(d, &e)) *preroll = std::min(*preroll, e);
  if ((p.panel & kPnlPbus) && tl_make_run_data(0, &e)) *preroll = std::min(*preroll, e);
  if ((p.panel & kPnlGpi) && tl_make_run_data(1, &e)) *preroll = std::min(*preroll, e);
  if ((p.panel & kPnlP2) && tlSetPBUSTrgRunData(&e)) *preroll = std::min(*preroll, e);
  if ((p.panel & kPnlMacro) && TlDevRun_Links().tlMakeTLMacroRunData && TlDevRun_Links().tlMakeTLMacroRunData(&e))
    *preroll = std::min(*preroll, e);
  return 1;
}

void TL_StartRunData(const REGION_SELECT* sel, int32_t preroll) {
  const PHS_REGION_SELECT p = tlDevPhs(sel);
  for (int d = 0; d < kTlDevices; ++d)
    if (p.device & (1u << d)) fcbRun(d, FCB_START_AT, preroll);
  if (p.panel & (kPnlPbus | kPnlP2))
    for (int k = 0; k < kPbusDevices; ++k) fcbRun(kPbusTrack0 + k, FCB_START_AT, preroll);
  if (p.panel & kPnlGpi)
    for (int k = 0; k < kGpiEntries; ++k) fcbRun(kGpiTrack0 + k, FCB_START_AT, preroll);
  if (p.panel & kPnlMacro) fcbRun(kMacroTrack, FCB_START_AT, preroll);
  // Same test as for queueing the processor callbacks, so P2 alone does not start this track.
  if (tlDevAnyPrc(p) || (p.device & kDevWord) || (p.panel & (kPnlPbus | kPnlGpi | kPnlMacro)))
    fcbRun(kTlPrcTrack, FCB_START_AT, preroll);
}

int TL_GetRunDelay(const REGION_SELECT* sel, uint16_t reg) {
  const PHS_REGION_SELECT p = tlDevPhs(sel);
  int e = tlDevAnyPrc(p) ? -9 : 0;
  int unit = 0, port = 0;
  for (int d = 0; d < kTlDevices; ++d)
    if ((p.device & (1u << d)) && TLMC_GetUnitPort(d, &unit, &port)) e = std::min(e, device_run_delay(d, reg));
  if (p.panel & kPnlPbus) e = std::min(e, tlGetPBUSRunDelay(reg));
  if (p.panel & kPnlGpi) e = std::min(e, tlGetGPIRunDelay(reg));
  if (p.panel & kPnlP2)
    for (int k = 0; k < kPbusDevices; ++k) e = std::min(e, tlGetPBUSEventTime(0, k, 3, 1));
  return e;
}

// ---- device end check ----
namespace {
// Distance to stop ahead of the out point. A VTR whose byte 26 is 5 gets 2 * 5 + 4 = 14; a zero
// there falls back to the over-run constant. Unlisted types, or a port without device information,
// get 0.
int end_margin(int device) {
  int unit = 0, port = 0;
  const int type = device_type(device, &unit, &port);
  const uint8_t* s = TLMC_GetSioDevInf(unit, port);
  if (!s) return 0;
  auto over_run = [&] {
    TLDCU_Lock(unit);
    const auto* c = static_cast<const TlVtrConst_t*>(TLKF_DcuGetDevInf(unit, port)->area.vtrConst);
    TLDCU_Unlock(unit);
    return 2 * TL_GetConstOverRun(c);
  };
  switch (type) {
    case DCU_DEV_VTR: return (s[26] ? 2 * s[26] : over_run()) + 4;
    case DCU_DEV_DDR: return over_run() + 4;
    case DCU_DEV_VDCP:
    case DCU_DEV_SVDCP: return 2 * s[24] + 4;
    case DCU_DEV_DVEOUS:
    case DCU_DEV_ODETICS:
    case DCU_DEV_AMP: return 2 * s[23] + 4;
    case DCU_DEV_ESBUS: return 4;
    default: return 0;
  }
}
}  // namespace

void TLKF_DevRecvRun(KfAutoxInf_t* rec, uint16_t devices) {
  if (!rec) return;
  for (int d = 0; d < kTlDevices; ++d) {
    if (!(devices & (1u << d)) || !duv2Apl_checkDev(d)) continue;
    const uint8_t* attr = kfl_VTRRegAttrGet(static_cast<uint16_t>(1u << d), KF_ATTR_REWIND);
    // Watched are attributes whose byte 1 is 1 or 2 and whose time code is present; a leading FF
    // means none.
    if (!attr || (attr[1] != 1 && attr[1] != 2) || attr[8] == 0xFF) continue;
    TcPos_t out{}, end{};
    TcSetPosData(&out, 0, static_cast<uint8_t>(sysGetSystemTCRef()));
    const uint32_t hmsf = tlDevTcValue(attr + 8);
    if (TcCnvHMSFPos(&out, hmsf) < 0) continue;
    // The margin comes off before storing, so the still command goes out ahead of the out point.
    // The device bit is set last, once its position is stored.
    TcSubPosDur(&end, &out, end_margin(d));
    rec->endPos[d].field = end.field;
    rec->endPos[d].rate = end.type;
    rec->endDevices = static_cast<uint16_t>(rec->endDevices | (1u << d));
  }
}

void TLKF_DcuAutoExecEnd(KfAutoxInf_t* rec) {
  if (!rec || rec->endWatch != 1) return;
  for (int d = 0; d < kTlDevices && rec->endDevices; ++d) {
    const uint16_t bit = static_cast<uint16_t>(1u << d);
    if (!(rec->endDevices & bit)) continue;
    int unit = 0, port = 0;
    TcPos_t cur{};
    // Without a readable current time there is nothing to compare, so the device leaves the watch
    // and gets no still command.
    if (!duv2Apl_checkDev(d) || !controllable(device_type(d, &unit, &port)) || !TLKF_VtrGetCurrentTime(d, &cur)) {
      rec->endDevices = static_cast<uint16_t>(rec->endDevices & ~bit);
      continue;
    }
    TcPos_t end{};
    TcSetPosData(&end, rec->endPos[d].field, rec->endPos[d].rate);
    if (TcCmpPosPos(&cur, &end) == 4) continue;
    // Mode 2 ends the watch without a still command. Clearing the bit afterwards keeps the command
    // from being repeated on the next call.
    auto mode = TlDev_Links().vdcp_get_looprecue_mode;
    if (!(mode && mode(unit, port) == 2))
      if (auto f = TlDevRun_Links().TLKF_VtrStill) f(d);
    rec->endDevices = static_cast<uint16_t>(rec->endDevices & ~bit);
  }
}

// The largest delay covers the slowest selected device. Devices of other types are passed over,
// and an empty selection gives 0.
int TLKF_DevGetDelay(uint16_t devices) {
  int m = 0, unit = 0, port = 0;
  for (int d = 0; d < kTlDevices; ++d)
    if ((devices & (1u << d)) && controllable(device_type(d, &unit, &port))) m = std::max(m, TLKF_VtrGetDelay(d));
  return m;
}

int TL_DevCheckFileStatus() { return 0; }

// One selected device with a nonzero recall check is enough for 1.
int TLKF_DevGetRegSts(uint16_t devices) {
  for (int d = 0; d < kTlDevices; ++d)
    if ((devices & (1u << d)) && kfRegRecallCheck(d)) return 1;
  return 0;
}
