// Device rewind data, the rewind and recall delays and the device test
// fire.
#include <algorithm>
#include <cstring>

#include "common/flog.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_store.h"
#include "setup/setup_item_access.h"
#include "setup/setup_master.h"
#include "snapshot/ss_region.h"
#include "timeline/fcb.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kf.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devrun.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_pbus.h"
#include "timeline_dev/tl_vdcp.h"
#include "timeline_dev/tl_vtrspd.h"

// The processor-track callbacks point at this copy, so they can still fire after TL_MakeRewData
// has returned. The next build or TL_RecallDataSet overwrites it.
REGION_SELECT tlRewRgn;

namespace {
constexpr uint16_t kPnlPbus = 0x0001, kPnlGpi = 0x0002, kPnlMacro = 0x0004, kPnlP2 = 0x8000;
constexpr uint16_t kDevWord = 0x0FFF;
constexpr int kMacroChannel = 14;
constexpr size_t kEngRclWithRew = 9865;

// A test-fired event is kept here while its track runs.
TlDevEvent_t g_test_fire[kTlDevices];

// Register 0 is the working register and goes through the channel's own getter; 1 to 250 are
// stored registers. Other numbers give null, which the callers skip.
const uint8_t* attr_of(int channel, int reg, uint8_t* (*working)(int)) {
  if (reg == 0) return working(KF_ATTR_REWIND);
  if (reg >= 1 && reg <= 250) return kfl_getAttrDTB(channel, reg, KF_ATTR_REWIND);
  return nullptr;
}
// Follows the order of TL_MakeRewData without queueing: the first keyframe's event is timed from
// 0, and the rewind attribute continues from that result. With neither record the time stays 0.
int device_rew_time(int d, int reg) {
  int h = 0;
  if (pnlStup_Rewind_1st_KF_IO(d))
    if (const uint8_t* first = tlGetDEV1stDTB(d, reg, 1)) h = tlDevEventTime(d, first, 0, true);
  if (const uint8_t* a = tlGetDEVRewDTB(d, reg)) h = tlDevEventTime(d, a, h, true);
  return h;
}
void log_clip(const char* stage, int device) {
  const TlDevEvent_t& c = CurrentClip[device];
  // The name may fill all 24 bytes without a closing zero, so the copy has one byte more for the
  // terminator that %s needs.
  char name[25];
  memcpy(name, c.name, 24);
  name[24] = 0;
  flog("%s:%s:dev=%d/act=%d/in=%02x%02x%02x%02x/out=%02x%02x%02x%02x/clip=[%s]\n", "TL_DevTestFire", stage, device,
       c.action, c.in[0], c.in[1], c.in[2], c.in[3], c.out[0], c.out[1], c.out[2], c.out[3], name);
}
// The current clip of an S-VDCP device brought in line with the name the
// server reports.
void refresh_clip(int device) {
  log_clip("src", device);
  TlDevEvent_t& c = CurrentClip[device];
  char name[32] = {};
  auto f = TlDevRun_Links().TLMC_GetCurrentFilename;
  const bool given = f && f(device, name) && name[0];
  // A changed name drops both points, as they belonged to the previous clip; an unchanged name
  // keeps them. Clearing the field first leaves a shorter name zero padded.
  if (given && strncmp(name, c.name, sizeof c.name) != 0) {
    memset(c.name, 0, sizeof c.name);
    memcpy(c.name, name, strnlen(name, sizeof c.name));
    memset(c.in, 0xFF, 4);
    memset(c.out, 0xFF, 4);
  } else if (!given && c.name[0]) {
    memset(c.name, 0, sizeof c.name);
    memset(c.in, 0xFF, 4);
    memset(c.out, 0xFF, 4);
  }
  log_clip("dis", device);
}
}  // namespace

uint8_t* tlGetDEV1stDTB(int channel, int reg, int kf) {
  KfRegSummary s;
  int32_t dtb[kKfSummaryKfs];
  if (kf < 1 || kf > kKfSummaryKfs || !kfpRegGetStruct(channel, reg, 0, &s, dtb)) return nullptr;
  // A negative index ends the keyframe list, so the entries up to the wanted one must be valid.
  // For kf 3, dtb[0] to dtb[2] are checked and dtb[2] is used.
  for (int j = 0; j < kf; ++j)
    if (dtb[j] < 0) return nullptr;
  return kfl_getDtbAdr(channel, dtb[kf - 1]);
}

uint8_t* tlGetDEVRewDTB(int device, int reg) {
  if (device < 0 || device >= kTlDevices) return nullptr;
  if (reg == 0) return kfl_VTRRegAttrGet(static_cast<uint16_t>(1u << device), KF_ATTR_REWIND);
  if (reg >= 1 && reg <= 250) return kfl_getAttrDTB(device, reg, KF_ATTR_REWIND);
  return nullptr;
}

// Sends only the words of its own kind, so the callbacks queued on one selection do not repeat
// each other's output.
void tlPRCExecRewData(unsigned track, void* data, _FCB_CB_DATA*, int kind) {
  if (track != kTlPrcTrack || !data) return;
  const REGION_SELECT o = tlPrcKindWords(*static_cast<const REGION_SELECT*>(data), kind);
  TLKF_RewCmdOut(&o);
}

// Queues the rewind events without starting the tracks. Returns 1 when something was queued;
// preroll receives the earliest count, 0 or negative, and may be null. Devices and panel groups
// each start again at cursor 0, and the lowest cursor becomes the preroll.
int TL_MakeRewData(const REGION_SELECT* sel, int32_t* preroll) {
  int32_t dummy = 0;
  if (!preroll) preroll = &dummy;
  *preroll = 0;
  if (!sel) return 0;
  tlRewRgn = *sel;
  const PHS_REGION_SELECT p = tlDevPhs(sel);
  int32_t cursor = 0;
  int result = 0;
  fcbResetTrack(kTlPrcTrack);
  // One callback serves all DME slots, because it sends the selection's whole word. The loop ends
  // at the first used slot whose callback is accepted. Count -9 puts it ahead of the kind 3
  // callback at 0.
  for (const SS_PhsDmeSlot& d : p.dme)
    if (d.channel && fcbAddCb(kTlPrcTrack, tlPRCExecRewData, &tlRewRgn, -9, 0, -1, 1)) {
      cursor = *preroll = -9;
      result = 1;
      break;
    }
  for (const SS_PhsZvkSlot& z : p.zvk)
    if ((z.main || z.second) && fcbAddCb(kTlPrcTrack, tlPRCExecRewData, &tlRewRgn, -9, 0, -1, 2)) {
      cursor = *preroll = -9;
      result = 1;
      break;
    }
  if ((p.device & kDevWord) || (p.panel & (kPnlPbus | kPnlGpi | kPnlMacro))) {
    if (fcbAddCb(kTlPrcTrack, tlPRCExecRewData, &tlRewRgn, 0, 0, 0, 3)) {
      *preroll = std::min(*preroll, cursor);
      result = 1;
    }
  }
  const uint16_t devices = static_cast<uint16_t>(p.device & kDevWord);
  if (devices) {
    TLKF_AutoExecEndCancel(devices);
    TLKF_VtrSpdCtlCancel(devices, 0xfffff, 0xfffff);
    // Both maps stay 0 when the link is unbound, and the setters then receive empty maps.
    uint32_t recue = 0, loop = 0;
    if (auto f = TlDevRun_Links().pnlMain_getRecueLoopSelMap) f(&recue, &loop);
    Set_gVdcpRecueDev(static_cast<uint16_t>(recue));
    Set_gVdcpLoopDev(static_cast<uint16_t>(loop));
    int unit = 0, port = 0;
    for (int d = 0; d < kTlDevices; ++d) {
      if (!(devices & (1u << d)) || !TLMC_GetUnitPort(d, &unit, &port)) continue;
      cursor = 0;
      fcbResetTrack(d);
      bool any = false;
      // Both events share one track and one cursor: the attribute is scheduled from the count the
      // keyframe event left behind, and the final cursor goes into the preroll.
      if (pnlStup_Rewind_1st_KF_IO(d))
        if (uint8_t* first = tlGetDEV1stDTB(d, 0, 1)) any |= tlDevSchedule(d, first, cursor, 0, true, &cursor) == 1;
      if (uint8_t* a = tlGetDEVRewDTB(d, 0)) any |= tlDevSchedule(d, a, cursor, 0, true, &cursor) == 1;
      if (any) {
        *preroll = std::min(*preroll, cursor);
        result = 1;
      }
    }
  }
  struct Timeline {
    uint16_t bit;
    int channel, track0, tracks;
    uint8_t* (*first)(int);
    uint8_t* (*attr)(int);
    int (*set)(int32_t*, const uint8_t*);
  };
  static const Timeline kTimelines[] = {
      {kPnlPbus, kPbusChannel, kPbusTrack0, kPbusDevices, tlGetPBUS1stDTB, kfl_PBusRegAttrGet, tlSetPBUSRewData},
      {kPnlGpi, kGpiChannel, kGpiTrack0, kGpiEntries, tlGetGPI1stDTB, kfl_GpiRegAttrGet, tlSetGPIRewData},
  };
  for (const Timeline& t : kTimelines) {
    if (!(p.panel & t.bit)) continue;
    cursor = 0;
    for (int k = 0; k < t.tracks; ++k) fcbResetTrack(t.track0 + k);
    int ok = 0;
    if (pnlStup_Rewind_1st_KF_IO(t.channel))
      if (const uint8_t* first = t.first(0)) ok |= t.set(&cursor, first);
    if (const uint8_t* a = t.attr(KF_ATTR_REWIND)) ok |= t.set(&cursor, a);
    if (ok) {
      *preroll = std::min(*preroll, cursor);
      result = 1;
    }
  }
  // The P2 mode takes its entries from tlPBUSTRGRew instead of a register, but plays them on the
  // P-bus tracks.
  if (p.panel & kPnlP2) {
    cursor = 0;
    for (int k = 0; k < kPbusDevices; ++k) fcbResetTrack(kPbusTrack0 + k);
    if (tlSetPBUSRewData(&cursor, reinterpret_cast<const uint8_t*>(tlPBUSTRGRew))) {
      *preroll = std::min(*preroll, cursor);
      result = 1;
    }
  }
  if (p.panel & kPnlMacro) {
    const TlDevRunLinks& l = TlDevRun_Links();
    cursor = 0;
    if (l.tlTLMacro_TrackReset) l.tlTLMacro_TrackReset();
    int ok = 0;
    if (l.tlSetTLMacroRewData) {
      if (pnlStup_Rewind_1st_KF_IO(kMacroChannel) && l.tlGetTLMacro1stDTB)
        if (const uint8_t* first = l.tlGetTLMacro1stDTB()) ok |= l.tlSetTLMacroRewData(&cursor, first);
      if (const uint8_t* a = kfl_TLMacroRegAttrGet(KF_ATTR_REWIND)) ok |= l.tlSetTLMacroRewData(&cursor, a);
    }
    if (ok) {
      *preroll = std::min(*preroll, cursor);
      return 1;
    }
  }
  return result;
}

// Only remembers the selection and resets the macro track; no event is queued here.
void TL_RecallDataSet(const REGION_SELECT* sel) {
  if (!sel) return;
  tlRewRgn = *sel;
  if (tlDevPhs(sel).panel & kPnlMacro)
    if (auto f = TlDevRun_Links().tlTLMacro_TrackReset) f();
}

// Works from the records of register reg and leaves the tracks alone. Devices and entries run side
// by side, so the lowest count wins; only the keyframe and attribute times of one device or entry
// add up.
int TL_GetRewDelay(const REGION_SELECT* sel, uint16_t reg) {
  const PHS_REGION_SELECT p = tlDevPhs(sel);
  int e = tlDevAnyPrc(p) ? -9 : 0;
  int unit = 0, port = 0;
  for (int d = 0; d < kTlDevices; ++d)
    if ((p.device & (1u << d)) && TLMC_GetUnitPort(d, &unit, &port)) e = std::min(e, device_rew_time(d, reg));
  if (p.panel & kPnlPbus) {
    const uint8_t* first = pnlStup_Rewind_1st_KF_IO(kPbusChannel) ? tlGetPBUS1stDTB(reg) : nullptr;
    const uint8_t* a = attr_of(kPbusChannel, reg, kfl_PBusRegAttrGet);
    for (int k = 0; k < kPbusDevices; ++k) {
      int t = 0;
      for (const uint8_t* d : {first, a}) {
        if (!d) continue;
        TlPbusEntry_t x;
        memcpy(&x, d + 4 * k, sizeof x);
        t = tlGetPBUSEventTime(t, k, x.kind, x.number);
      }
      e = std::min(e, t);
    }
  }
  if (p.panel & kPnlGpi) {
    const uint8_t* first = pnlStup_Rewind_1st_KF_IO(kGpiChannel) ? tlGetGPI1stDTB(reg) : nullptr;
    const uint8_t* a = attr_of(kGpiChannel, reg, kfl_GpiRegAttrGet);
    for (int k = 0; k < kGpiEntries; ++k) {
      int t = 0;
      // Entries are two bytes long, and a first byte of 2 costs two counts per record. If both
      // records hold 2, t goes from 0 to -2 to -4.
      for (const uint8_t* d : {first, a})
        if (d && d[2 * k] == 2) t -= 2;
      e = std::min(e, t);
    }
  }
  if (p.panel & kPnlP2)
    for (int k = 0; k < kPbusDevices; ++k) e = std::min(e, tlGetPBUSEventTime(0, k, 3, 4));
  return e;
}

int TL_GetRclDelay(const REGION_SELECT* sel, uint16_t reg) {
  const PHS_REGION_SELECT p = tlDevPhs(sel);
  int d = tlDevAnyPrc(p) ? -9 : 0;
  if (p.panel & kPnlP2)
    for (int k = 0; k < kPbusDevices; ++k) d = std::min(d, tlGetPBUSEventTime(0, k, 2, 0));
  // With this setup byte at 1 the rewind delay is added to the recall delay. For a selection of
  // just one DME channel, -9 and -9 give -18. Without the setup buffer the recall delay stands
  // alone.
  if (SetupMasterEngBuf && SetupMasterEngBuf[kEngRclWithRew] == 1) return d + TL_GetRewDelay(sel, reg);
  return d;
}

void TL_DevTestFire(int device, const uint8_t* event) {
  int unit = 0, port = 0;
  if (device < 0 || device >= kTlDevices || !event || !TLMC_GetUnitPort(device, &unit, &port)) return;
  const int type = TLDCU_PortType(unit * kDcuPorts + port);
  switch (type) {
    case DCU_DEV_VTR: case DCU_DEV_DDR: case DCU_DEV_VDCP: case DCU_DEV_DVEOUS:
    case DCU_DEV_ESBUS: case DCU_DEV_ODETICS: case DCU_DEV_AMP: case DCU_DEV_SVDCP: break;
    default: return;
  }
  // The reset comes before the copy because callbacks of an earlier test fire point into the same
  // g_test_fire entry.
  fcbResetTrack(device);
  // The callbacks point at the event until they fire: keep our own copy.
  memcpy(&g_test_fire[device], event, sizeof g_test_fire[device]);
  if (type == DCU_DEV_SVDCP) {
    TLDCU_Lock(unit);  // the current clip: see tlDevSchedule
    refresh_clip(device);
    TLDCU_Unlock(unit);
  }
  int32_t cursor = 0;
  uint8_t* ev = &g_test_fire[device].size;
  // The track starts at the count the scheduling reports, so the event's lead time is kept. If
  // nothing could be scheduled, the track is not started.
  if (tlDevSchedule(device, ev, 0, 0, type != DCU_DEV_VTR, &cursor)) fcbRun(device, FCB_START_AT, cursor);
}
