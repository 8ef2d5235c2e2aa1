#include "timeline_dev/tl_vtrstat.h"

#include <cstring>

#include "keyframe/kf_attr.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_vtr.h"
#include "timeline_dev/tldev_links.h"

namespace {
enum Family { F_NONE, F_9PIN, F_VDCP, F_ESBUS };

// A copy of the device's port block taken under its slot's lock, with
// its place and type.
struct DevView {
  int device = 0, unit = 0, port = 0, type = 0;
  Family family = F_NONE;
  DcuDevInf_t dev{};
  const uint8_t* setup = nullptr;
};

Family family_of(int type) {
  switch (type) {
    case DCU_DEV_VTR:
    case DCU_DEV_DDR:
    case DCU_DEV_DVEOUS:
    case DCU_DEV_ODETICS:
    case DCU_DEV_AMP: return F_9PIN;
    case DCU_DEV_VDCP:
    case DCU_DEV_SVDCP: return F_VDCP;
    case DCU_DEV_ESBUS: return F_ESBUS;
    default: return F_NONE;
  }
}

bool view(int device, DevView* v) {
  if (device < 0 || device >= kTlDevices || !TLMC_GetUnitPort(device, &v->unit, &v->port)) return false;
  v->device = device;
  v->type = TLDCU_PortType(v->unit * kDcuPorts + v->port);
  v->family = family_of(v->type);
  v->setup = TLMC_GetSioDevInf(v->unit, v->port);
  TLDCU_Lock(v->unit);
  v->dev = *TLKF_DcuGetDevInf(v->unit, v->port);
  TLDCU_Unlock(v->unit);
  return true;
}

int setup_byte(const DevView& v, int n) { return v.setup ? v.setup[n] : 0; }
const uint8_t* st(const DevView& v) { return v.dev.area.status; }

bool vdcp_playing(const DevView& v, uint8_t mask) {
  return (st(v)[0] & mask) == 4 && !(st(v)[1] & 0x80) && v.dev.area.vdcpDir != 0;
}

// A set in point (HH MM SS FF) equal to the current time (frames first).
bool in_point_is_now(const TlDevEvent_t& e, const uint8_t* cur) {
  if (e.in[0] == 0xFF) return false;
  for (int i = 0; i < 4; ++i)
    if (e.in[i] != cur[3 - i]) return false;
  return true;
}

typedef int (*Rule)(const DevView& v);
int query(int device, Rule pin9, Rule vdcp, Rule esbus) {
  DevView v;
  if (!view(device, &v)) return 0;
  Rule r = v.family == F_9PIN ? pin9 : v.family == F_VDCP ? vdcp : v.family == F_ESBUS ? esbus : nullptr;
  return r ? (r(v) ? 1 : 0) : 0;
}
int none(const DevView&) { return 0; }

uint8_t bcd(uint8_t n) { return static_cast<uint8_t>((n / 10) * 16 + n % 10); }
}  // namespace

int TLKF_VtrGetStopStatus(int d) {
  return query(
      d, [](const DevView& v) { return st(v)[1] & 0x20; },
      [](const DevView& v) { return !(st(v)[0] & 0x01) && v.dev.area.vdcpDir == 0 ? 1 : 0; },
      [](const DevView& v) { return st(v)[0] == 0 || st(v)[0] == 4 ? 1 : 0; });
}

int TLKF_VtrGetPlayStatus(int d) {
  return query(
      d, [](const DevView& v) { return st(v)[1] & 0x01; },
      [](const DevView& v) {
        if (vdcp_playing(v, 0xFF)) return 1;
        auto named = TlDev_Links().vdcp_is_config_of_name_by_phs;
        const bool loose = setup_byte(v, 35) == 1 || setup_byte(v, 36) == 1 || setup_byte(v, 37) == 1 ||
                           (named && named(v.unit, v.port, 1));
        return loose && vdcp_playing(v, 0x7F) ? 1 : 0;
      },
      [](const DevView& v) { return st(v)[0] == 1 || st(v)[0] == 2 ? 1 : 0; });
}

int TLKF_VtrGetRecStatus(int d) {
  return query(
      d, [](const DevView& v) { return st(v)[1] & 0x02; },
      [](const DevView& v) { return st(v)[0] == 4 && (st(v)[1] & 0x80) && v.dev.area.vdcpDir != 0 ? 1 : 0; },
      [](const DevView& v) { return st(v)[0] == 2 ? 1 : 0; });
}

int TLKF_VtrGetRewStatus(int d) { return query(d, [](const DevView& v) { return st(v)[1] & 0x08; }, none, none); }
int TLKF_VtrGetFFStatus(int d) { return query(d, [](const DevView& v) { return st(v)[1] & 0x04; }, none, none); }
int TLKF_VtrGetCueupStatus(int d) {
  return query(
      d, [](const DevView& v) { return st(v)[4] & 0x01; }, none, [](const DevView& v) { return st(v)[1] == 1 ? 1 : 0; });
}

int TLKF_VtrGetCueupEndStatus(int d) {
  return query(
      d, [](const DevView& v) { return st(v)[2] & 0x01; },
      [](const DevView& v) {
        if ((st(v)[0] & 0x01) || v.dev.area.vdcpDir != 0 || !(v.dev.devFlags & kVtrCurTimeValid)) return 0;
        // Copies of the working record and the rewind attribute (the
        // keyframe store's, under its lock).
        TlDevEvent_t work{}, rewind{};
        const bool w = kfl_copyWorkBufVtrDTB(v.device, &work, sizeof work);
        const bool r = kfl_copyVTRRegAttr(v.device, KF_ATTR_REWIND, &rewind, sizeof rewind);
        return (w && in_point_is_now(work, v.dev.area.curTime)) || (r && in_point_is_now(rewind, v.dev.area.curTime))
                   ? 1
                   : 0;
      },
      [](const DevView& v) { return st(v)[1] == 2 ? 1 : 0; });
}

int TLKF_VtrGetDelay(int device) {
  DevView v;
  if (!view(device, &v) || v.type != DCU_DEV_VTR) return 6;
  return TL_GetConstStartDelay(static_cast<const TlVtrConst_t*>(v.dev.area.vtrConst)) * 4 + 6;
}

int TLKF_VtrGetCurrentTime(int device, TcPos_t* pos) {
  DevView v;
  if (!view(device, &v) || !(v.dev.devFlags & kDevReady) || v.type > DCU_DEV_AMP) return 0;
  const DcuDevArea_t& a = v.dev.area;
  const uint8_t* src = nullptr;
  uint64_t valid = 0;
  switch (v.type) {
    case DCU_DEV_VTR: {
      const int s = setup_byte(v, 36);
      if (s == 2) src = a.curTime, valid = kVtrCurTimeValid;
      else if (s == 0 || s == 1 || s == 3) src = a.tcTime, valid = kVtrTcValid;
      break;
    }
    case DCU_DEV_DDR: {
      const int s = setup_byte(v, 24);
      if (s == 0) src = a.tcTime, valid = 1ull << 3;
      else if (s == 1) src = a.vitcTime, valid = 1ull << 4;
      else if (s == 2) src = a.curTime, valid = kVtrCurTimeValid;
      break;
    }
    case DCU_DEV_VDCP:
    case DCU_DEV_SVDCP: src = a.curTime, valid = kVtrCurTimeValid; break;
    case DCU_DEV_DVEOUS: src = a.tcTime, valid = kVtrTcValid; break;
    case DCU_DEV_ESBUS:
      if (!(v.dev.devFlags & kVtrCurTimeValid)) return 0;
      TcSetPosType(pos, static_cast<uint8_t>(sysGetSystemTCRef()));
      TcCnvHMSFPos(pos, static_cast<uint32_t>(bcd(a.curTime[0])) << 24 | static_cast<uint32_t>(bcd(a.curTime[1])) << 16 |
                            static_cast<uint32_t>(bcd(a.curTime[2])) << 8 | bcd(a.curTime[3]));
      return 1;
    case DCU_DEV_ODETICS:
    case DCU_DEV_AMP: {
      const int s = setup_byte(v, 33);
      if (s == 1) src = a.curTime, valid = kVtrCurTimeValid;
      else if (s == 2) src = a.tcTime, valid = kVtrTcValid;
      break;
    }
    default: break;
  }
  if (!src || !(v.dev.devFlags & valid)) return 0;
  tlvtr_SetMarkTime(pos, src);
  return 1;
}

int TLKF_VtrGetStatus(int device, int* code) {
  *code = 255;
  DevView v;
  if (!view(device, &v) || v.family == F_NONE || v.type == DCU_DEV_ESAM) return 1;
  *code = 0;
  if (!(v.dev.devFlags & kDevReady) || !(v.dev.devFlags & kVtrStatusValid)) return 1;
  DcuDevInf_t* live = TLKF_DcuGetDevInf(v.unit, v.port);
  if (v.family == F_VDCP) {
    if (auto f = TlDev_Links().TLMC_VdcpGetStatus) f(live, code, v.unit, v.port);
    return 1;
  }
  if (v.type == DCU_DEV_AMP) {
    if (auto f = TlDev_Links().TLMC_AmpGetStatus) f(live, code);
    return 1;
  }
  const uint8_t* s = st(v);
  if (v.family == F_ESBUS) {
    static const int kByState[] = {8, 9, 3, 18, 8};
    *code = (s[1] & 0x01) ? 4 : s[0] > 4 ? 45 : kByState[s[0]];
    return 1;
  }
  // 9-pin: the first rule that applies.
  const bool busy = s[2] & 0x04;
  struct Row {
    int byte;
    uint8_t bit;
    bool clear;
    int code, busyCode;
  };
  static const Row kRows[] = {
      {0, 0x01, false, 1, 1},  {0, 0x20, false, 2, 2},   {1, 0x10, false, 6, 6},   {1, 0x80, true, 7, 7},
      {2, 0x02, false, 18, 18}, {4, 0x01, false, 4, 5},  {2, 0x20, false, 12, 13}, {2, 0x10, false, 16, 17},
      {2, 0x08, false, 14, 15}, {1, 0x02, false, 3, 3},  {1, 0x01, false, 9, 9},   {1, 0x04, false, 10, 10},
      {1, 0x08, false, 11, 11}, {1, 0x20, false, 8, 8},
  };
  for (const Row& r : kRows) {
    const bool set = s[r.byte] & r.bit;
    if (set != r.clear) {
      *code = busy ? r.busyCode : r.code;
      return 1;
    }
  }
  *code = 0;
  return 1;
}

void TLKF_VtrReqStatusAll() {
  auto f = TlDev_Links().DEV_vtrStatusTallyRequest;
  for (int d = 0; d < kTlDevices; ++d) {
    int unit = 0, port = 0;
    if (f && TLMC_GetUnitPort(d, &unit, &port)) f(d);
  }
}
