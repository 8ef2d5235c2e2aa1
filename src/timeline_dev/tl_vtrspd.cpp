#include "timeline_dev/tl_vtrspd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "timeline/tl_kf.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devman.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_fmclip.h"
#include "timeline_dev/tl_vtr.h"
#include "timeline_dev/tldev_links.h"

VtrSpdCtlInf_t vtrSpdCtlInf;
TlVtrFineInf_t tlVtrfineinf;
const uint8_t vtrShtlSpeed[12] = {0x19, 0x23, 0x2C, 0x36, 0x40, 0x40, 0x49, 0x53, 0x5C, 0x66, 0x70, 0x76};
const uint8_t vtrShtlSpeed_for_SD[12] = {0x0F, 0x19, 0x23, 0x2C, 0x36, 0x40, 0x49, 0x53, 0x5C, 0x66, 0x70, 0x77};

namespace {
TlDevLinks& L() { return TlDev_Links(); }
VtrSpdCtlInf_t& S() { return vtrSpdCtlInf; }
constexpr int kPri = 1;  // every manual speed command
constexpr int kMaxFineStep = 350;
constexpr int kHaltFields = 4;

bool nine_pin(int type) {
  return type == DCU_DEV_VTR || type == DCU_DEV_DVEOUS || type == DCU_DEV_ODETICS || type == DCU_DEV_AMP;
}
bool vdcp(int type) { return type == DCU_DEV_VDCP || type == DCU_DEV_SVDCP; }

int source(int mode) { return mode & 0xF0; }
// Index 0..2 of source 0x10, 0x20, 0x30; -1 for none.
int source_index(int mode) {
  const int s = source(mode) >> 4;
  return s >= 1 && s <= 3 ? s - 1 : -1;
}
bool fine_jog(int index) {
  auto f = L().TLMC_VdcpIsFineJog;
  return index >= 0 && f && f(index) != 0;
}

// Each selected device that is ready and has a port: fn(device, unit,
// port, device type).
template <typename Fn>
void each_device(uint16_t devices, Fn&& fn) {
  TLMC_EachManDevice(devices, fn);
}

// A serial-out frame built by `write` (its length; 0: nothing) queued at
// middle priority with `kind`.
template <typename Write>
void queue_frame(int unit, int kind, Write&& write) {
  uint8_t frame[kDcuFrameMax];
  const int len = write(frame);
  if (len <= 0 || len > kDcuFrameMax) return;
  DcuSendBuf_t* b = TLKF_DcuGetSendBuf(unit, kPri);
  if (!b) return;
  memcpy(b->frame, frame, static_cast<size_t>(len));
  TLKF_DcuSetSendBuf(b, static_cast<uint64_t>(len), kind, 0, 0, 0, 0, 0);
}
void send9(int unit, int port, const uint8_t* cmd, int n) {
  queue_frame(unit, DCU_SND_9PIN, [&](uint8_t* out) { return TLDCU_WCMD_SioSend(out, port, n, cmd); });
}
// 22 c2 N1 N2: jog (c2 11 / 21) or variable (12 / 22); `reverse` picks the second.
void send_speed(int unit, int port, uint8_t fwd, uint8_t rev, bool reverse, const uint8_t* n) {
  const uint8_t cmd[] = {0x22, reverse ? rev : fwd, n[0], n[1]};
  send9(unit, port, cmd, 4);
}

const uint8_t* dmc(int index) { return vtrDmcSpeed[std::clamp(index, 0, kVtrDmcSpeeds - 1)]; }

// 9-pin speeds of the three controls (v the value, a its magnitude).
const uint8_t* jog_speed(int src, int v) {
  const int a = std::abs(v);
  if (v == 0) return dmc(0);
  const int n = src == 0x10 ? a / 4 : src == 0x20 ? a / 8 : src == 0x30 ? (a & 0xFF) : 0;
  return dmc(4 * std::min(n, 87));
}
uint8_t shuttle_speed(int src, int v) {
  const int a = std::abs(v);
  if (v == 0) return 0;
  switch (src) {
    case 0x10:
      if (v < -32) return vtrShtlSpeed[std::min(std::abs(v + 32) / 32, 11)];
      if (v > 32) return vtrShtlSpeed[std::min((v - 32) / 32, 11)];
      return 0;
    case 0x20: return vtrShtlSpeed[std::min(a / 8, 11)];
    case 0x30: {
      const int n = (a - 1) / 10;
      return n == 0 ? 0 : vtrShtlSpeed_for_SD[std::min(n - 1, 11)];
    }
    default: return 0;
  }
}
const uint8_t* var_speed(int src, int v) {
  const int a = std::abs(v);
  if (v == 0) return dmc(0);
  switch (src) {
    case 0x10: return a <= 32 ? dmc(0) : dmc(4 * std::min((a - 32) / 32, 87));
    case 0x20: return dmc(4 * std::min(a / 4, 87));
    case 0x30: {
      int p = static_cast<int>(static_cast<int64_t>(a) * a * 225 / 24964);
      if (p == 99) p = 100;
      return dmc(std::min(p, v < 0 ? 100 : 300));
    }
    default: return dmc(0);
  }
}

// Fine jog pulses of 9-pin devices: the count is held within 16 bits
// (a wrap would turn the jog round).
void add_fine_count(int add) {
  const int c = tlVtrfineinf.fineJogCount + add;
  tlVtrfineinf.fineJogCount = static_cast<int16_t>(std::clamp(c, -32767, 32767));
}

void leave_sets(uint16_t devices, uint32_t channels, uint32_t pairs) {
  S().jogDevices = static_cast<uint16_t>(S().jogDevices & ~devices);
  S().fineDevices = static_cast<uint16_t>(S().fineDevices & ~devices);
  S().jogChannels &= ~channels;
  S().jogPairs &= ~pairs;
}

// ---- the per-field fine jog of one device: true when it ended ----
struct FineStep {
  bool computed = false;
  bool send = false;
  bool reverse = false;
  const uint8_t* speed = nullptr;
};
// 9-pin: one step a field from the shared count, computed at the first
// such device; the fine jog ends in the first field that finds the count
// at 0 (so the last step has its field).
bool fine_nine_pin(FineStep& st, int unit, int port) {
  TlVtrFineInf_t& f = tlVtrfineinf;
  if (!st.computed) {
    st.computed = true;
    if (f.fineJogActive == 1 && f.fineJogCount != 0) {
      const int c = f.fineJogCount;
      const int step = std::min(std::abs(c), kMaxFineStep);
      f.fineJogCount = static_cast<int16_t>(c < 0 ? c + step : c - step);
      st.speed = dmc(step);
      st.reverse = c < 0;
      st.send = st.speed[0] != 0 || st.speed[1] != 0;
    } else {
      f.fineJogActive = 0;
    }
  }
  if (st.send) send_speed(unit, port, 0x11, 0x21, st.reverse, st.speed);
  return f.fineJogActive != 1;
}
bool fine_vdcp(int unit, int port) {
  int8_t step = 0;
  const int stays = L().TLMC_VdcpCalJogFine ? L().TLMC_VdcpCalJogFine(&step) : 0;
  if (step != 0 && L().TLMC_VdcpMakeJogCmd)
    queue_frame(unit, DCU_SND_VDCP, [&](uint8_t* out) { return L().TLMC_VdcpMakeJogCmd(out, port, step); });
  return stays == 0;
}
bool fine_ddr(int unit, int port) {
  uint8_t step[3] = {};
  const int stays = L().TLMC_Sd9pCalJogFine ? L().TLMC_Sd9pCalJogFine(step) : 0;
  if ((step[0] | step[1] | step[2]) && L().TLMC_Sd9pMakeJogCmd)
    queue_frame(unit, DCU_SND_DDR, [&](uint8_t* out) { return L().TLMC_Sd9pMakeJogCmd(out, port, step); });
  return stays == 0;
}

// The devices of `devices` that have a port but are not ready.
uint16_t awaiting_port(uint16_t devices) {
  uint16_t out = 0;
  for (int d = 0; d < kTlDevices; ++d) {
    int unit = 0, port = 0;
    if ((devices >> d & 1u) && TLMC_GetUnitPort(d, &unit, &port) && !duv2Apl_checkDev(d))
      out = static_cast<uint16_t>(out | 1u << d);
  }
  return out;
}

void halt_device(int unit, int port, int type) {
  if (nine_pin(type)) {
    TLMC_RecvVtrStill(kPri, unit, port);
    tlVtrfineinf.fineJogCount = 0;
  } else if (vdcp(type)) {
    static const uint8_t kStopped[3] = {0, 0, 0};  // variable play at speed 0
    if (auto f = L().TLMC_RecvVdcpVar) f(kPri, unit, port, kStopped);
    if (auto f = L().TLMC_VdcpJogCntClear) f(2);
  } else if (type == DCU_DEV_DDR) {
    if (auto f = L().TLMC_RecvSd9pStill) f(kPri, unit, port);
    if (auto f = L().TLMC_Sd9pJogCntClear) f(2);
  }
}
}  // namespace

void TLMC_RecvSetCtrlMode(uint8_t mode) {
  static const uint8_t kValid[] = {0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0x31, 0x32, 0x33};
  if (std::find(std::begin(kValid), std::end(kValid), mode) == std::end(kValid)) mode = 0;
  switch (mode) {
    case 0x12:
    case 0x32: S().shuttle = 0; break;
    case 0x13:
      S().variable = 0;
      S().fineVariable = 0;
      break;
    case 0x33: S().variable = 0; break;
    default: break;
  }
  for (int ch = 0; ch < kFmChannels; ++ch) *Get_p_TLFM_SENDSPEED_BEFORE(ch) = 0;
  S().mode = mode;
}

void TLMC_RecvJog(uint8_t mode, uint16_t devices, uint32_t channels, uint32_t pairs, int16_t v) {
  TLKF_AutoExecEndCancel(devices);
  VtrSpdCtlInf_t& s = S();
  if ((mode | 1) != s.mode) return;
  const int src = source(s.mode);
  if (fine_jog(source_index(s.mode))) s.fineDevices |= devices;
  if ((s.mode & 0xD0) == 0x10) {
    s.jogDevices |= devices;
    s.jogChannels |= channels;
    s.jogPairs |= pairs;
    s.haltCount = 0;
    s.haltState = 1;
  } else {
    s.jogDevices = static_cast<uint16_t>(s.jogDevices & ~devices);
    s.jogChannels &= ~channels;
    s.jogPairs &= ~pairs;
  }
  // 9-pin fine jog (source 0x30 in fine mode): the pulses are counted
  // once for the command; the per-field pass sends them to every 9-pin
  // fine-jog device alike.
  bool counted = false;
  each_device(devices, [&](int, int unit, int port, int type) {
    if (nine_pin(type)) {
      if (fine_jog(2) && src == 0x30) {
        const int sens = L().vdcp_IsFineSence ? L().vdcp_IsFineSence(0x30) : 6;
        if (sens >= 0 && sens <= 5 && v != 0 && !counted) {
          counted = true;
          tlVtrfineinf.fineFlag[2] = 1;
          tlVtrfineinf.fineJogActive = 1;
          add_fine_count(v * (1 << (sens + 1)));
        }
        return;
      }
      send_speed(unit, port, 0x11, 0x21, v < 0, jog_speed(src, v));
    } else if (vdcp(type)) {
      if (auto f = L().TLMC_RecvVdcpManJog) f(unit, port, mode, v);
    } else if (type == DCU_DEV_DDR) {
      if (auto f = L().TLMC_RecvSd9pJog) f(unit, port, mode, v);
    }
  });
  TLFM_WalkChannels(channels, pairs, [&](int ch, int pair) { TLMC_RecvFmJog(kPri, ch, pair, mode, v); });
}

void TLMC_RecvShuttle(uint8_t mode, uint16_t devices, uint32_t channels, uint32_t pairs, int16_t v) {
  TLKF_AutoExecEndCancel(devices);
  VtrSpdCtlInf_t& s = S();
  if ((mode | 2) != s.mode) return;
  const int src = source(s.mode);
  if (src == 0x10) {
    const int sum = s.shuttle + v;
    if (std::abs(sum) > 383) return;
    s.shuttle = static_cast<int16_t>(sum);
  } else {
    if (v == s.shuttle) return;
    s.shuttle = v;
  }
  const int16_t value = s.shuttle;
  leave_sets(devices, channels, pairs);
  each_device(devices, [&](int, int unit, int port, int type) {
    if (nine_pin(type)) {
      const uint8_t cmd[] = {0x21, static_cast<uint8_t>(value < 0 ? 0x23 : 0x13), shuttle_speed(src, value)};
      send9(unit, port, cmd, 3);
    } else if (vdcp(type)) {
      if (auto f = L().TLMC_RecvVdcpManShuttle) f(unit, port, mode, value);
    } else if (type == DCU_DEV_DDR) {
      if (auto f = L().TLMC_RecvSd9pShuttle) f(unit, port, mode, value);
    }
  });
  TLFM_WalkChannels(channels, pairs, [&](int ch, int pair) { TLMC_RecvFmShuttle(kPri, ch, pair, mode, value); });
}

void TLMC_RecvVariable(uint8_t mode, uint16_t devices, uint32_t channels, uint32_t pairs, int16_t v) {
  TLKF_AutoExecEndCancel(devices);
  VtrSpdCtlInf_t& s = S();
  if ((mode | 3) != s.mode) return;
  const int src = source(s.mode);
  int f = 0;
  if (src == 0x10) {
    f = v + s.fineVariable;
    if (f > 640) f = 639;
    if (f < -320) f = -320;
    const int sum = s.variable + v;
    if (std::abs(sum) > 2815) return;
    s.variable = static_cast<int16_t>(sum);
  } else {
    if (v == s.variable) return;
    s.variable = v;
  }
  const int16_t value = s.variable;
  leave_sets(devices, channels, pairs);
  // The fine variable value before the command: every fine VDCP device
  // of the command compares against it.
  const int16_t fine_before = s.fineVariable;
  const bool fine = fine_jog(0) && src == 0x10;
  each_device(devices, [&](int, int unit, int port, int type) {
    if (nine_pin(type)) {
      send_speed(unit, port, 0x12, 0x22, value < 0, var_speed(src, value));
    } else if (vdcp(type)) {
      int16_t w = value;
      if (fine) {
        s.fineVariable = static_cast<int16_t>(f);
        if (f == fine_before) return;
        w = static_cast<int16_t>(f);
      }
      if (auto g = L().TLMC_RecvVdcpManVar) g(unit, port, mode, w);
    } else if (type == DCU_DEV_DDR) {
      uint8_t pulse[4] = {};
      if (auto g = L().TLMC_CvtSd9pVarPulse) g(mode, value, pulse);
      if (auto g = L().TLMC_RecvSd9pVar) g(kPri, unit, port, 0, pulse);
    }
  });
  TLFM_WalkChannels(channels, pairs, [&](int ch, int pair) { TLMC_RecvFmVar(kPri, ch, pair, mode, value); });
}

void TLMC_RecvSetFineMode(uint16_t devices, int index, int on, int value) {
  if (auto f = L().TLMC_VdcpSetFineMode) f(index, on, value);
  if (index >= 0 && index <= 2) {
    tlVtrfineinf.fineFlag[index] = 0;
    tlVtrfineinf.fineValue[index] = 0;
    tlVtrfineinf.fineJogCount = 0;
    tlVtrfineinf.fineJogActive = 0;
  }
  if (auto f = L().TLMC_Sd9pSetFineMode) f(index);
  TLMC_CalMotionControl(devices);
}

void TLMC_CalMotionControl(uint16_t devices) {
  const VtrSpdCtlInf_t& s = S();
  const int kind = s.mode & 0x0F, src = source(s.mode);
  each_device(devices, [&](int, int unit, int port, int type) {
    if (!vdcp(type)) return;
    if (kind == 2) {
      if (auto f = L().TLMC_RecvVdcpManShuttle) f(unit, port, s.mode, s.shuttle);
    } else if (kind == 3 && (src == 0x10 || src == 0x20)) {
      const int16_t v = src == 0x10 && fine_jog(0) ? s.fineVariable : s.variable;
      if (auto f = L().TLMC_RecvVdcpManVar) f(unit, port, s.mode, v);
    }
  });
}

void TLKF_VtrSpdCtlCancel(uint16_t devices, uint32_t channels, uint32_t pairs) {
  leave_sets(devices, channels, pairs);
  S().shuttle = 0;
  S().variable = 0;
  S().fineVariable = 0;
}

void TLMC_VtrJogCntClear(int index) {
  if (index >= 0 && index <= 2) tlVtrfineinf.fineJogCount = 0;
}

void TLMC_VdcpFineJogControl() {
  VtrSpdCtlInf_t& s = S();
  FineStep nine;
  for (int d = 0; d < kTlDevices; ++d) {
    if (!(s.fineDevices >> d & 1u)) continue;
    int unit = 0, port = 0;
    bool ended = true;  // a device without a port or of another type too
    if (duv2Apl_checkDev(d) && TLMC_GetUnitPort(d, &unit, &port)) {
      const int type = TLDCU_PortType(unit * kDcuPorts + port);
      if (nine_pin(type))
        ended = fine_nine_pin(nine, unit, port);
      else if (vdcp(type))
        ended = fine_vdcp(unit, port);
      else if (type == DCU_DEV_DDR)
        ended = fine_ddr(unit, port);
    }
    if (ended) s.fineDevices = static_cast<uint16_t>(s.fineDevices & ~(1u << d));
  }
}

void TLKF_VtrSpeedControl() {
  TLMC_VdcpFineJogControl();
  VtrSpdCtlInf_t& s = S();
  if (s.haltState == 0) return;
  if (s.haltState == 1) {
    if (s.haltCount < kHaltFields) {
      ++s.haltCount;
      return;
    }
    s.haltState = 2;
  }
  const auto jogged = static_cast<uint16_t>(s.jogDevices & ~s.fineDevices);
  uint16_t halted = 0;
  each_device(jogged, [&](int d, int unit, int port, int type) {
    halt_device(unit, port, type);
    halted = static_cast<uint16_t>(halted | 1u << d);
  });
  TLFM_WalkChannels(s.jogChannels, s.jogPairs, [](int ch, int pair) { TLMC_RecvFmStop(kPri, ch, pair); });
  if (s.fineDevices == 0) {
    // A jogged device whose port is starting again (its sense went
    // unanswered) is not ready now, and the start-up does not stop its
    // transport: the jog that went out keeps it moving, so its halt waits
    // for the port to be ready again.
    s.jogDevices = awaiting_port(static_cast<uint16_t>(jogged & ~halted));
    s.jogChannels = 0;
    s.jogPairs = 0;
    if (s.jogDevices == 0) s.haltState = 0;
  }
}
