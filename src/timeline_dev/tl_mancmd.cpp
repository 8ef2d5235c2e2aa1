/*
 * Turns the payloads of the timeline's manual commands into protocol calls. The table entries set
 * at the end of the file unpack a payload into a TlTargets and call a handler. Most transport
 * handlers first cancel the end watch and speed control of their targets. They then either walk
 * the selected devices and choose a call by port type, or, for play and stop, build manual track
 * data and start all devices together. Frame memory channels are walked separately, after the
 * devices.
 */
#include "timeline_dev/tl_mancmd.h"

#include <cstring>

#include "common/flog.h"
#include "common/utl.h"
#include "keyframe/kf_attr.h"
#include "timeline/tl_kf.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devman.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_fmclip.h"
#include "timeline_dev/tl_vdcp.h"
#include "timeline_dev/tl_vtr.h"
#include "timeline_dev/tl_vtrspd.h"
#include "timeline_dev/tl_vtrstat.h"
#include "timeline_dev/tldev_links.h"

namespace {
TlDevLinks& L() { return TlDev_Links(); }
constexpr int kPri = 1;  // manual commands: pool M

typedef int (*PortCmd)(int priority, int unit, int port);
typedef void (*LinkCmd)(int priority, int unit, int port);
typedef int (*FmCmd)(int priority, int channel, int pair);

// Standby off, cue-up, all stop and the end-point still treat these four types alike. The
// transport commands do so only when their row sets vtrFamily.
bool nine_pin(int type) {
  return type == DCU_DEV_VTR || type == DCU_DEV_DVEOUS || type == DCU_DEV_ODETICS || type == DCU_DEV_AMP;
}
bool vdcp(int type) { return type == DCU_DEV_VDCP || type == DCU_DEV_SVDCP; }

// The slot names a member of the link table, which is read at the time of the call. An unset link
// drops the command silently.
void link(LinkCmd TlDevLinks::*slot, int priority, int unit, int port) {
  if (auto f = L().*slot) f(priority, unit, port);
}

template <typename Fn>
void each_channel(uint32_t channels, uint32_t pairs, Fn&& fn) {
  TLFM_WalkChannels(channels, pairs, fn);
}

// Runs before the new command goes out, so that an automatic end or speed control from an earlier
// run does not act on top of it.
void cancel(const TlTargets& t) {
  TLKF_AutoExecEndCancel(t.dev);
  TLKF_VtrSpdCtlCancel(t.dev, t.fm, t.pair);
}

// One transport command by device type: the 9-pin command (VTR only, or
// the whole 9-pin transport family), the VDCP, DDR and ES-Bus commands
// and the frame memory command; null entries send nothing.
struct Transport {
  // Called without a null check, as is vdcpCmd, so each row must fill both. The ddr, esbus and fm
  // entries may be null.
  PortCmd vtr;
  bool vtrFamily;
  PortCmd vdcpCmd;
  LinkCmd TlDevLinks::*ddr;
  LinkCmd TlDevLinks::*esbus;
  FmCmd fm;
};
// With vtrFamily false, a DVEOUS, Odetics or AMP port matches no branch in transport() and gets
// nothing on record. Frame memory has no record command either.
const Transport kRec = {TLMC_RecvVtrRec, false, TLMC_RecvVdcpRec, &TlDevLinks::TLMC_RecvSd9pRec,
                        &TlDevLinks::esbus_snd_rec, nullptr};
const Transport kRew = {TLMC_RecvVtrRew, true, TLMC_RecvVdcpRew, &TlDevLinks::TLMC_RecvSd9pRew, nullptr, TLMC_RecvFmRew};
const Transport kFF = {TLMC_RecvVtrFF, true, TLMC_RecvVdcpFF, &TlDevLinks::TLMC_RecvSd9pFF, nullptr, TLMC_RecvFmFF};
// Still on a frame memory channel is its stop command. ES-Bus devices get nothing, as for rewind
// and fast forward.
const Transport kStill = {TLMC_RecvVtrStill, true, TLMC_RecvVdcpStill, &TlDevLinks::TLMC_RecvSd9pStill, nullptr,
                          TLMC_RecvFmStop};

// One walk serves all four commands, and the row decides which types take part. Each device
// matches at most one branch, so it gets at most one command.
void transport(const Transport& x, const TlTargets& t) {
  cancel(t);
  TLMC_EachManDevice(t.dev, [&](int, int unit, int port, int type) {
    if (type == DCU_DEV_VTR || (x.vtrFamily && nine_pin(type)))
      x.vtr(kPri, unit, port);
    else if (vdcp(type))
      x.vdcpCmd(kPri, unit, port);
    else if (type == DCU_DEV_DDR && x.ddr)
      link(x.ddr, kPri, unit, port);
    else if (type == DCU_DEV_ESBUS && x.esbus)
      link(x.esbus, kPri, unit, port);
  });
  if (x.fm) each_channel(t.fm, t.pair, [&](int ch, int pair) { x.fm(kPri, ch, pair); });
}

// The make function returns the mask of devices that take part and fills in the start value and
// the frame memory mask. If both masks are empty, nothing is started.
void start_manual(uint16_t (*make)(uint16_t, uint32_t, uint32_t, int32_t*, uint32_t*), const TlTargets& t) {
  int32_t start = 0;
  uint32_t fm = 0;
  const uint16_t devices = make(t.dev, t.fm, t.pair, &start, &fm);
  if (devices || fm) TL_StartManDev(devices, fm != 0, start);
}

// Writes all devices, not just the targets, so no speed is left over from an earlier command. A
// null pointer stores -1 everywhere; otherwise the array needs kTlDevices entries.
void set_speeds(const int32_t* speeds) {
  for (int d = 0; d < kTlDevices; ++d) {
    const int32_t v = speeds ? speeds[d] : -1;
    // The speed is the four bytes at offset 12 of the device's record. It is copied bytewise, so
    // the record needs no alignment.
    memcpy(vtrPlayWithVar[d] + 12, &v, 4);
  }
}

// The device's current time as its working or rewind in or out point.
void mark(int kind, const TlTargets& t, void (*work)(int, const TcPos_t*), void (*rewind)(int, const TcPos_t*),
          FmCmd fm) {
  // The kind is tested inside the device walk only. With another kind, or when the current time
  // cannot be read, the device keeps its old point, while the channels below are still marked.
  TLMC_EachManDevice(t.dev, [&](int d, int, int, int) {
    TcPos_t pos{};
    if ((kind != 0 && kind != 1) || !TLKF_VtrGetCurrentTime(d, &pos)) return;
    (kind == 0 ? work : rewind)(d, &pos);
  });
  each_channel(t.fm, t.pair, [&](int ch, int pair) { fm(kPri, ch, pair); });
}

// ---- payloads ----
template <typename T>
T at(const uint8_t* p, size_t offset) {
  // Payload fields lie at odd offsets, for instance the device mask at 1 in a cue-up, so they are
  // copied rather than read through a cast pointer. The bytes are taken in the machine's own
  // order.
  T v;
  memcpy(&v, p + offset, sizeof v);
  return v;
}
// A target set takes 10 bytes: devices at 0, channels at 2, pairs at 6. Fields that follow it
// therefore start at offset 10, or at 11 when a kind byte comes first.
TlTargets targets(const uint8_t* p) { return {at<uint16_t>(p, 0), at<uint32_t>(p, 2), at<uint32_t>(p, 6)}; }
}  // namespace

void TLMC_RecvStop(const TlTargets& t) {
  cancel(t);
  start_manual(TL_MakeManStopData, t);
}

void TLMC_RecvPlay(const TlTargets& t, uint16_t recue, uint16_t loop) {
  // Speeds and the recue and loop masks are all stored before start_manual builds the play data
  // and starts the devices.
  set_speeds(nullptr);
  Set_gVdcpRecueDev(recue);
  Set_gVdcpLoopDev(loop);
  cancel(t);
  start_manual(TL_MakeManPlayData, t);
}

void TLMC_RecvPlayWithVar(const TlTargets& t, const int32_t speeds[12]) {
  set_speeds(speeds);
  cancel(t);
  // The channel and pair masks are passed as 0, so only devices play with variable speed. The
  // cancel above still covers the command's channels and pairs.
  start_manual(TL_MakeManPlayData, {t.dev, 0, 0});
}

void TLMC_RecvRec(const TlTargets& t) { transport(kRec, t); }
void TLMC_RecvRew(const TlTargets& t) { transport(kRew, t); }
void TLMC_RecvFF(const TlTargets& t) { transport(kFF, t); }
void TLMC_RecvStill(const TlTargets& t) { transport(kStill, t); }

void TLMC_RecvStbOff(const TlTargets& t) {
  cancel(t);
  // These tests are separate, not a chain: a VTR gets stop and then standby off, and a DVEOUS gets
  // stop and then close if that link is set. ES-Bus ports get nothing.
  TLMC_EachManDevice(t.dev, [](int d, int unit, int port, int type) {
    if (nine_pin(type)) TLMC_RecvVtrStop(kPri, unit, port);
    if (type == DCU_DEV_VTR) TLMC_RecvVtrStbOff(kPri, unit, port);
    if (type == DCU_DEV_DVEOUS && L().TLMC_RecvDVEousClose) L().TLMC_RecvDVEousClose(d, unit, port);
    if (type == DCU_DEV_DDR) link(&TlDevLinks::TLMC_RecvSd9pStbOff, kPri, unit, port);
    if (vdcp(type)) {
      TLDCU_Lock(unit);  // the device area and current clip are shared with the port's decoder
      TLMC_RecvVdcpStop(kPri, unit, port);
      Set_CurrentClip_Action(d, 0);
      // The current clip is forgotten along with the stop: no action, an empty name, and 0xFF in
      // both times. A leading 0xFF is also what the cue-up takes as "no in-point".
      memset(Get_p_CurrentClip_Filename(d), 0, sizeof(TlDevEvent_t::name));
      memset(Get_p_CurrentClip_StartTC(d), 0xFF, 4);
      memset(Get_p_CurrentClip_StopTC(d), 0xFF, 4);
      TLDCU_Unlock(unit);
    }
  });
}

void TLMC_RecvCueup(int kind, const TlTargets& t, const uint8_t* time) {
  cancel(t);
  TLMC_EachManDevice(t.dev, [&](int d, int unit, int port, int type) {
    // Found anew for each device. It points into rec or at the caller's time, so it holds only
    // within this step of the walk.
    const uint8_t* tc = nullptr;
    TlDevEvent_t rec{};
    if (kind == 0 || kind == 1) {
      // Copies: the working record is written under the keyframe store's
      // lock, and "Bkgd" frees and replaces the rewind attribute.
      const bool have = kind == 0 ? kfl_copyWorkBufVtrDTB(d, &rec, sizeof rec)
                                  : kfl_copyVTRRegAttr(d, KF_ATTR_REWIND, &rec, sizeof rec);
      if (have && rec.in[0] != 0xFF) tc = rec.in;
    } else if (kind == 2) {
      tc = time;
    }
    // No time means no cue-up for this device: its in-point is unset, its record could not be
    // copied, or the kind is unknown. This also holds for ES-Bus, although its branch does not use
    // the time.
    if (!tc) return;
    if (nine_pin(type)) {
      TLMC_RecvVtrCueup(kPri, unit, port, tc);
    } else if (vdcp(type)) {
      TLMC_RecvVdcpManCueup(d, unit, port, tc);
    } else if (type == DCU_DEV_DDR) {
      const uint8_t* setup = TLMC_GetSioDevInf(unit, port);
      // Byte 24 of the port's setup goes along with the cue-up, or 0 when the port has no setup
      // record.
      if (L().TLMC_RecvSd9pCueup) L().TLMC_RecvSd9pCueup(kPri, unit, port, 0, 1, setup ? setup[24] : 0, tc);
    } else if (type == DCU_DEV_ESBUS) {
      // The current cut is opened again: that cues it.
      char name[24];
      // The name is copied under the lock and the lock is given up before the delay, so the port's
      // decoder is not held up meanwhile. The devices after this one in the walk do wait.
      TLDCU_Lock(unit);
      memcpy(name, TLKF_DcuGetDevInf(unit, port)->area.curFileName, sizeof name);
      TLDCU_Unlock(unit);
      if (!name[0]) return;
      System_Delay(1000);
      TLMC_SendFileOpen(static_cast<uint8_t>(d), 0, name, -1, 0);
    }
  });
  each_channel(t.fm, t.pair, [](int ch, int pair) { TLMC_RecvFmCueup(kPri, ch, pair); });
}

void TLMC_RecvAllStop(uint32_t channels, uint32_t pairs) {
  // Every device, and all 20 channels and 10 pairs: none stays under
  // speed control after an all stop.
  TLKF_AutoExecEndCancel(0xFFFF);
  // With 20 channels the masks come to 0xFFFFF for the channels and 0x3FF for the 10 pairs.
  TLKF_VtrSpdCtlCancel(0xFFFF, (1u << kFmChannels) - 1, (1u << (kFmChannels / 2)) - 1);
  TLMC_EachManDevice(0xFFFF, [](int, int unit, int port, int type) {
    if (nine_pin(type)) TLMC_RecvVtrStop(kPri, unit, port);
    else if (type == DCU_DEV_DDR) link(&TlDevLinks::TLMC_RecvSd9pAllStop, kPri, unit, port);
    else if (vdcp(type)) TLMC_RecvVdcpManAllStop(unit, port);
    else if (type == DCU_DEV_ESBUS) link(&TlDevLinks::esbus_snd_stop, kPri, unit, port);
  });
  // Only the channels passed in are stopped, although speed control was cancelled for all of them.
  each_channel(channels, pairs, [](int ch, int pair) { TLMC_RecvFmStop(kPri, ch, pair); });
}

void TLMC_RecvMarkIn(int kind, const TlTargets& t) {
  mark(kind, t, TLKF_DevSetCurWrkIn, TLKF_DevSetCurRewIn, TLMC_RecvFmMarkInCur);
}
void TLMC_RecvMarkOut(int kind, const TlTargets& t) {
  mark(kind, t, TLKF_DevSetCurWrkOut, TLKF_DevSetCurRewOut, TLMC_RecvFmMarkOutCur);
}

void TLMC_RecvFmLoopSetting(int channel, int pair, int on) {
  // This command carries one channel number instead of a mask, so it does not pass through the
  // channel walk and checks the range itself.
  if (channel < 0 || channel >= kFmChannels) {
    flog("TLMC_RecvFmLoopSetting: frame memory channel %d out of range, dropped\n", channel);
    return;
  }
  TLMC_RecvFmLoop(kPri, channel, pair, on);
}
void TLMC_RecvFmMarkInSetting(uint32_t channels, uint32_t pairs, uint16_t time) {
  each_channel(channels, pairs, [&](int ch, int pair) { TLMC_RecvFmMarkIn(kPri, ch, pair, time); });
}
void TLMC_RecvFmMarkOutSetting(uint32_t channels, uint32_t pairs, uint16_t time) {
  each_channel(channels, pairs, [&](int ch, int pair) { TLMC_RecvFmMarkOut(kPri, ch, pair, time); });
}
void TLMC_RecvFmMarkInClearSetting(uint32_t channels, uint32_t pairs) {
  each_channel(channels, pairs, [](int ch, int pair) { TLMC_RecvFmMarkInClear(kPri, ch, pair); });
}
void TLMC_RecvFmMarkOutClearSetting(uint32_t channels, uint32_t pairs) {
  each_channel(channels, pairs, [](int ch, int pair) { TLMC_RecvFmMarkOutClear(kPri, ch, pair); });
}
void TLMC_RecvFmCueupTCSetting(uint32_t channels, uint32_t pairs, uint16_t time) {
  // Each channel is stopped before it is cued to the given time.
  each_channel(channels, pairs, [&](int ch, int pair) {
    TLMC_RecvFmStop(kPri, ch, pair);
    TLMC_RecvFmCueupTC(kPri, ch, pair, time);
  });
}

void TLKF_VtrStill(int device) {
  int unit = 0, port = 0;
  // An unknown device, or one without a port, is ignored.
  if (device < 0 || device >= kTlDevices || !TLMC_GetUnitPort(device, &unit, &port)) return;
  const int type = TLDCU_PortType(unit * kDcuPorts + port);
  // Sent with priority 0 instead of kPri. VDCP gets still here, while the other types get stop,
  // and the device's end watch and speed control are not cancelled.
  if (nine_pin(type)) TLMC_RecvVtrStop(0, unit, port);
  else if (type == DCU_DEV_DDR) link(&TlDevLinks::TLMC_RecvSd9pStop, 0, unit, port);
  else if (vdcp(type)) TLMC_RecvVdcpStill(0, unit, port);
  else if (type == DCU_DEV_ESBUS) link(&TlDevLinks::esbus_snd_stop, 0, unit, port);
}

// Sets only the numbers listed and leaves the other entries alone. The table needs at least 66
// entries. The handlers get no length, so the caller must pass a complete payload.
void TLMC_ManCmdBind(void (**cmd)(const uint8_t* payload)) {
  cmd[37] = [](const uint8_t* p) { TLMC_RecvStop(targets(p)); };
  cmd[38] = [](const uint8_t* p) { TLMC_RecvPlay(targets(p), at<uint16_t>(p, 10), at<uint16_t>(p, 12)); };
  cmd[39] = [](const uint8_t* p) { TLMC_RecvRec(targets(p)); };
  cmd[40] = [](const uint8_t* p) { TLMC_RecvRew(targets(p)); };
  cmd[41] = [](const uint8_t* p) { TLMC_RecvFF(targets(p)); };
  cmd[42] = [](const uint8_t* p) { TLMC_RecvStbOff(targets(p)); };
  cmd[44] = [](const uint8_t* p) { TLMC_RecvStill(targets(p)); };
  // Byte 0 is the kind, the targets fill bytes 1 to 10, and the time starts at 11. The time
  // pointer leads into the payload itself and is used only during the call.
  cmd[45] = [](const uint8_t* p) { TLMC_RecvCueup(p[0], targets(p + 1), p + 11); };
  // There is no device mask here, so channels start at 0 and pairs at 4. The clip settings below
  // use the same layout, with the time, if any, at 8.
  cmd[46] = [](const uint8_t* p) { TLMC_RecvAllStop(at<uint32_t>(p, 0), at<uint32_t>(p, 4)); };
  cmd[51] = [](const uint8_t* p) { TLMC_RecvMarkIn(p[0], targets(p + 1)); };
  cmd[52] = [](const uint8_t* p) { TLMC_RecvMarkOut(p[0], targets(p + 1)); };
  cmd[58] = [](const uint8_t* p) {
    // Twelve 4-byte speeds follow the targets, so this payload is 58 bytes long. They are copied
    // to a local array to be aligned.
    int32_t speeds[12];
    memcpy(speeds, p + 10, sizeof speeds);
    TLMC_RecvPlayWithVar(targets(p), speeds);
  };
  cmd[60] = [](const uint8_t* p) { TLMC_RecvFmLoopSetting(p[0], p[1], p[2]); };
  cmd[61] = [](const uint8_t* p) { TLMC_RecvFmMarkInSetting(at<uint32_t>(p, 0), at<uint32_t>(p, 4), at<uint16_t>(p, 8)); };
  cmd[62] = [](const uint8_t* p) { TLMC_RecvFmMarkOutSetting(at<uint32_t>(p, 0), at<uint32_t>(p, 4), at<uint16_t>(p, 8)); };
  cmd[63] = [](const uint8_t* p) { TLMC_RecvFmMarkInClearSetting(at<uint32_t>(p, 0), at<uint32_t>(p, 4)); };
  cmd[64] = [](const uint8_t* p) { TLMC_RecvFmMarkOutClearSetting(at<uint32_t>(p, 0), at<uint32_t>(p, 4)); };
  cmd[65] = [](const uint8_t* p) { TLMC_RecvFmCueupTCSetting(at<uint32_t>(p, 0), at<uint32_t>(p, 4), at<uint16_t>(p, 8)); };
}
