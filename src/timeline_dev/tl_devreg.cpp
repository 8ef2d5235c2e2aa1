/*
 * Reads and writes the recorder event of a device: time codes, speed, action, mode and clip name
 * in a 40-byte record. The record is reached in two places: the working record, under the keyframe
 * store's lock, and a register's rewind attribute, read from a copy under a reservation and
 * written through a write buffer with a notice for the changed field. The handlers near the end
 * decode command payloads, call these functions and encode the answers; DEV_RegCodecBind enters
 * them in the command table. Delay, current time and status come from other modules, while the
 * tally-back bits are kept here in one atomic word.
 */
#include "timeline_dev/tl_devreg.h"

#include <atomic>
#include <cstring>

#include "keyframe/kf_attr.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"
#include "menu_if/pnlopcmd.h"
#include "pnu_x_eff/dev_transport.h"
#include "timeline/timeline_cmd.h"
#include "timeline/tl_status.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devrun.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_misccodec.h"
#include "timeline_dev/tl_vtrstat.h"

namespace {
constexpr int kDevices = 12;
constexpr int kRegs = 100;
// Offsets in the 40-byte device record.
constexpr int kOffKind = 0, kOffAction = 1, kOffMode = 2, kOffStart = 4, kOffStop = 8, kOffVar = 12, kOffName = 16;
// The name runs from offset 16 to the end of the record at 40, so a name of 24 characters has no
// terminating zero.
constexpr int kNameLen = 24;
// Fields of the device record that the attribute commit is told of.
enum { FIELD_ACTION = 0, FIELD_START = 1, FIELD_STOP = 2, FIELD_VAR = 3, FIELD_NAME = 4, FIELD_MODE = 5 };

// Current-time bits in the high half, status bits in the low half.
std::atomic<uint32_t> devVTRTallyCtrlBmp{0};

bool dev_ok(int d) { return d >= 0 && d < kDevices; }
bool reg_ok(int reg) { return reg >= 0 && reg < kRegs; }  // is_valid_no

// Record fields: the time codes and the speed stand least significant
// byte first.
uint32_t rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// `fn` on the device's working record, under the keyframe store's lock
// (its foreground pass copies keyframes into the record under it); 0 for a
// bad device.
template <typename Fn>
int with_work(int d, Fn fn) {
  if (!dev_ok(d)) return 0;
  // Trims come back in here while the lock is held, since DEV_SetDtbVTRTC and
  // DEV_SetDtbVTRVariable read the present value through the getters. The mutex must therefore
  // allow nested locking by the same thread.
  KfStoreLock lock(KfStore_Mutex());
  uint8_t* r = kfl_GetWorkBufVtrDTB(static_cast<uint16_t>(1u << d));
  // `fn` runs before the lock is released, so it must not keep the record's address for later.
  return r ? fn(r) : 0;
}

uint8_t rate_type() { return static_cast<uint8_t>(sysGetSystemTCRef()); }

// The last time code of the day for the system's rate type.
uint32_t day_end(int type) {
  // Packed as two decimal digits each for hours, minutes, seconds and frames, so 0x23595924 is
  // 23:59:59:24.
  switch (type) {
    case 0: case 1: case 2: return 0x23595929u;
    case 3: return 0x23595924u;
    case 4: return 0x23595923u;
    default: return 0x23595900u;
  }
}

// A signed speed from the record's sign-and-magnitude form.
int64_t var_signed(uint32_t v) {
  // The reverse flag is one bit above the magnitude, so flag - 1 masks the magnitude out: the flag
  // together with 500 reads as -500.
  const int64_t mag = v & (kDevVarReverse - 1);
  return (v & kDevVarReverse) ? -mag : mag;
}
uint32_t var_clamped(int64_t s) {
  uint64_t mag = static_cast<uint64_t>(s < 0 ? -s : s);
  // The limit applies to the magnitude, so both directions have the same range. A result of 0
  // carries no reverse flag.
  if (mag > kDevVarMax) mag = kDevVarMax;
  return static_cast<uint32_t>(mag) | (s < 0 ? kDevVarReverse : 0u);
}

// A rewind attribute read under the register's reservation, from a copy
// ("Bkgd" frees and replaces a register's attribute, a recall into the
// working register); `fn` gets the record (null when the register has
// none).  0 while a file write holds the register.
template <typename Fn>
int with_rew(int d, int reg, Fn fn) {
  if (!dev_ok(d) || !reg_ok(reg)) return 0;
  // A refused reservation gives 0, while a register without the attribute still calls `fn` with
  // null, so the two cases can be told apart.
  if (!kflIoRegReadReserve(d, reg)) return 0;
  TlDevEvent_t event{};
  const bool have = kfl_copyAttrDTB(d, reg, KF_ATTR_REWIND, &event, sizeof event);
  // The result is held back until the reservation has been given up; `fn` itself can return early
  // without skipping the release.
  const int r = fn(have ? reinterpret_cast<const uint8_t*>(&event) : nullptr);
  kflIoRegReadRelease(d, reg);
  return r;
}

// Checks of every rewind setter.
bool rew_set_ok(int d, int reg) { return dev_ok(d) && reg_ok(reg) && kflIsAbleToSetRewAttr(d); }

int get_tc_work(int d, TcPos_t* pos, int stop) {
  return with_work(d, [&](const uint8_t* r) { return DEV_GetDtbVTRTC(pos, stop, r); });
}
int set_tc_work(int d, const TcPos_t* pos, int mode, int stop) {
  return with_work(d, [&](uint8_t* r) { return DEV_SetDtbVTRTC(d, kDevWorkReg, pos, mode, stop, r); });
}
int get_tc_rew(int d, int reg, TcPos_t* pos, int stop) {
  return with_rew(d, reg, [&](const uint8_t* r) { return DEV_GetDtbVTRTC(pos, stop, r); });
}

int set_tc_rew(int d, int reg, const TcPos_t* pos, int mode, int stop) {
  if (!is_valid_vtr_tc_rew_attr(d, reg)) return 0;
  // Read before the write begins, so that it tells whether this call is the one that makes the
  // attribute.
  const bool had = kfl_checkAttr(d);
  TlEffAttrWrite txn;
  uint8_t* w = TL_DualEffAttrBuf_GetWriteAttr(d, KF_ATTR_REWIND);
  if (!w || !DEV_SetDtbVTRTC(d, reg, pos, mode, stop, w)) return 0;
  // A notice names one field, so each further field filled in below needs a notice of its own.
  TL_DualEffAttrBuf_NotifyWriteAttrPart(d, stop ? FIELD_STOP : FIELD_START, KF_ATTR_REWIND);
  if (had) return 1;
  // A new attribute: cue-up, the clip the device holds, and for the
  // start time code the panel's play mode of the device.
  w[kOffAction] = 1;
  TL_DualEffAttrBuf_NotifyWriteAttrPart(d, FIELD_ACTION, KF_ATTR_REWIND);
  // The buffer starts as zeros and strnlen stops at 24, so a longer name is cut to the size of the
  // field.
  char name[kNameLen + 8] = {};
  auto current = TlDevRun_Links().TLMC_GetCurrentFilename;
  if (current && current(d, name) == 1) {
    memset(w + kOffName, 0, kNameLen);
    memcpy(w + kOffName, name, strnlen(name, kNameLen));
    TL_DualEffAttrBuf_NotifyWriteAttrPart(d, FIELD_NAME, KF_ATTR_REWIND);
  }
  if (!stop) {
    w[kOffMode] = static_cast<uint8_t>(Pnlmain_GetPlay_mode(d));
    TL_DualEffAttrBuf_NotifyWriteAttrPart(d, FIELD_MODE, KF_ATTR_REWIND);
  }
  return 1;
}

// An absolute set lets the none mark through, since limiting it would turn it into a real speed.
// Other values keep their direction and have their magnitude limited.
uint32_t var_mode0(uint32_t v) {
  if (v == kDevVarNone) return v;
  const uint32_t mag = v & (kDevVarReverse - 1);
  return (v & kDevVarReverse) | (mag > kDevVarMax ? kDevVarMax : mag);
}
}  // namespace

// ---- shared steps ----
int DEV_GetDtbVTRTC(TcPos_t* pos, int stop, const uint8_t* record) {
  // Field -1 is the form of a time code that is not there. It is set first, so a missing record or
  // an empty entry returns 1 with that mark, and 0 is left for a value that does not convert.
  TcSetPosData(pos, -1, rate_type());
  if (!record) return 1;
  const uint32_t v = rd32(record + (stop ? kOffStop : kOffStart));
  if (v == kDevTcNone) return 1;
  return TcCnvHMSFPos(pos, v) == 0 ? 1 : 0;
}

// Works out the new value before touching the record, so a refused set leaves it as it was. Mode 0
// stores `pos`, or clears the entry when its field is -1; mode 1 adds pos->field to the present
// time code; other modes are refused.
int DEV_SetDtbVTRTC(int d, int reg, const TcPos_t* pos, int mode, int stop, uint8_t* record) {
  if (!record || !pos) return 0;
  uint32_t value = kDevTcNone;
  if (mode == 0) {
    if (pos->field != -1 && TcCnvPosHMSF(&value, pos) != 0) return 0;
  } else if (mode == 1) {
    TcPos_t present{};
    // The present value is fetched by device and register through the getters, not taken from
    // `record`, which for a rewind attribute is the write buffer.
    const int ok = reg == kDevWorkReg ? get_tc_work(d, &present, stop) : get_tc_rew(d, reg, &present, stop);
    // Nothing to trim from: a time code that is not there stays not there.
    if (!ok || present.field == -1) return 0;
    // The sum is not folded into the day: past midnight it is held at
    // the day's last time code below.
    TcPos_t sum = present;
    sum.field = static_cast<int32_t>(static_cast<int64_t>(present.field) + pos->field);
    // A trim below zero is refused, not held at 0 as the upper end is held at the day's end: 10
    // fields less 12 changes nothing.
    if (sum.field < 0 || TcCnvPosHMSF(&value, &sum) != 0) return 0;
  } else {
    return 0;
  }
  // The none mark is also above the limit and has to be let through. With rate type 3, a sum five
  // frames past midnight is 0x24000005 and is stored as 0x23595924.
  if (value != kDevTcNone && value > 0x23FFFFFFu) value = day_end(sysGetSystemTCRef());
  wr32(record + (stop ? kOffStop : kOffStart), value);
  // Each setter writes the kind, so a blank record becomes a device record with the first field
  // stored in it.
  record[kOffKind] = kDevRecKind;
  return 1;
}

// Without a record the name is 24 zeros and the call still succeeds. Readers must stop at 24
// bytes, as a full name has no terminator.
int DEV_GetDtbVTRFilename(uint8_t name[24], const uint8_t* record) {
  memset(name, 0, kNameLen);
  if (record) memcpy(name, record + kOffName, kNameLen);
  return 1;
}

// Adds in signed form, so that a trim can pass through zero and change the direction: reverse 300
// trimmed by forward 500 becomes forward 200.
int DEV_SetDtbVTRVariable(int d, int reg, uint32_t trim, uint8_t* record) {
  if (!record) return 0;
  uint32_t present = 0;
  const int ok = reg == kDevWorkReg ? DEV_GetVTRVariableWorkBuf(d, &present) : DEV_GetVTRVariableRewAttri(d, reg, &present);
  if (!ok) return 0;
  // A speed that is not set is trimmed from still.
  if (present == kDevVarNone) present = 0;
  wr32(record + kOffVar, var_clamped(var_signed(present) + var_signed(trim)));
  record[kOffKind] = kDevRecKind;
  return 1;
}

// Gives an empty device its first keyframe, so that an attribute can be set on it. A device that
// already has keyframes or an attribute passes unchanged; 0 means that its state could not be read
// or that fewer than 2 data entries remain.
int DEV_VTR1stKFAutoInsert(int d) {
  uint8_t exists = 0;
  if (TLMC_GetExistStatus(d, &exists) != 1) return 0;
  if (exists == 0 && !kfl_checkAttr(d)) {
    if (kflGetRemainDtb(d, 0) < 2) return 0;
    TL_DualEffAttrBuf_insertVTRPlayDTB1st(d);
  }
  return 1;
}

// The order counts: the numbers are checked before the insert, and the insert comes before the
// question whether the attribute can be set. Asking can thus add a keyframe, even when the answer
// is 0.
int is_valid_vtr_tc_rew_attr(int d, int reg) {
  return dev_ok(d) && reg_ok(reg) && DEV_VTR1stKFAutoInsert(d) && kflIsAbleToSetRewAttr(d) ? 1 : 0;
}

// The speed, in thousandths, that covers the clip from start to stop within the current duration.
// 600 fields are 300 frames, and over a duration of 150 that is 300 * 1000 / 150 = 2000. Missing
// or equal time codes and a duration of 0 give the none mark.
uint32_t DEV_KF_CalcVariable(int d) {
  TcPos_t start{}, stop{};
  if (!DEV_GetVTRStartTCWorkBuf(d, &start) || !DEV_GetVTRStopTCWorkBuf(d, &stop)) return kDevVarNone;
  if (start.field == -1 || stop.field == -1) return kDevVarNone;
  TcDur_t diff{};
  if (TcSubPosPos(&diff, &stop, &start) < 0) return kDevVarNone;
  int64_t f = TcGetDurField(&diff);
  if (f == 0) return kDevVarNone;
  // Only result 3 is taken as forward. The direction ends up in the reverse flag, as the speed
  // itself is made positive below.
  const bool reverse = TcCmpPosPos(&stop, &start) != 3;
  if (reverse) f = -f;
  const int64_t k = kfpGetCurrentDuration(d);
  if (k == 0) return kDevVarNone;
  // Multiplying before dividing keeps the thousandths, and 64 bits leave room for the product.
  int64_t speed = (f / 2) * 1000 / k;
  if (speed < 0) speed = -speed;
  if (speed > kDevVarMax) speed = kDevVarMax;
  return static_cast<uint32_t>(speed) | (reverse ? kDevVarReverse : 0u);
}

// ---- work buffer ----
int DEV_GetVTRStartTCWorkBuf(int d, TcPos_t* pos) { return get_tc_work(d, pos, 0); }
int DEV_GetVTRStopTCWorkBuf(int d, TcPos_t* pos) { return get_tc_work(d, pos, 1); }
int DEV_SetVTRStartTCWorkBuf(int d, const TcPos_t* pos, int mode) { return set_tc_work(d, pos, mode, 0); }
int DEV_SetVTRStopTCWorkBuf(int d, const TcPos_t* pos, int mode) { return set_tc_work(d, pos, mode, 1); }

int DEV_GetVTRVariableWorkBuf(int d, uint32_t* value) {
  return with_work(d, [&](const uint8_t* r) {
    *value = rd32(r + kOffVar);
    return 1;
  });
}
// Mode 0 stores the value with its magnitude limited, mode 1 adds it to the present speed, and any
// other mode changes nothing.
int DEV_SetVTRVariableWorkBuf(int d, uint32_t value, int mode) {
  return with_work(d, [&](uint8_t* r) {
    if (mode == 1) return DEV_SetDtbVTRVariable(d, kDevWorkReg, value, r);
    if (mode != 0) return 0;
    wr32(r + kOffVar, var_mode0(value));
    r[kOffKind] = kDevRecKind;
    return 1;
  });
}
int DEV_GetVTRActionWorkBuf(int d, uint8_t* action) {
  return with_work(d, [&](const uint8_t* r) {
    *action = r[kOffAction];
    return 1;
  });
}
int DEV_SetVTRActionWorkBuf(int d, uint8_t action) {
  return with_work(d, [&](uint8_t* r) {
    r[kOffAction] = action;
    r[kOffKind] = kDevRecKind;
    return 1;
  });
}
int DEV_GetVTRFilenameWorkBuf(int d, uint8_t name[24]) {
  return with_work(d, [&](const uint8_t* r) { return DEV_GetDtbVTRFilename(name, r); });
}
int DEV_SetVTRFilenameWorkBuf(int d, const uint8_t* bytes, int length) {
  // Length 0 clears the name and may come with a null pointer. The check comes before any write,
  // so a bad call leaves the old name in place.
  if (length < 0 || length > kNameLen || (length > 0 && !bytes)) return 0;
  return with_work(d, [&](uint8_t* r) {
    // Zeroed first, or the end of a longer old name would stay behind a shorter new one.
    memset(r + kOffName, 0, kNameLen);
    if (length > 0) memcpy(r + kOffName, bytes, static_cast<size_t>(length));
    r[kOffKind] = kDevRecKind;
    return 1;
  });
}

// ---- rewind attribute ----
int DEV_GetVTRStartTCRewAttri(int d, int reg, TcPos_t* pos) { return get_tc_rew(d, reg, pos, 0); }
int DEV_GetVTRStopTCRewAttri(int d, int reg, TcPos_t* pos) { return get_tc_rew(d, reg, pos, 1); }
int DEV_SetVTRStartTCRewAttri(int d, int reg, const TcPos_t* pos, int mode) { return set_tc_rew(d, reg, pos, mode, 0); }
int DEV_SetVTRStopTCRewAttri(int d, int reg, const TcPos_t* pos, int mode) { return set_tc_rew(d, reg, pos, mode, 1); }

int DEV_GetVTRVariableRewAttri(int d, int reg, uint32_t* value) {
  // A register without the attribute reads as a speed that is not set, and the call still
  // succeeds; 0 means bad numbers or a register held by a file write.
  return with_rew(d, reg, [&](const uint8_t* r) {
    *value = r ? rd32(r + kOffVar) : kDevVarNone;
    return 1;
  });
}
int DEV_SetVTRVarialbeRewAttri(int d, int reg, uint32_t value, int mode) {
  // Unlike the time code setters, this one inserts no first keyframe. Checking the mode here lets
  // the branch below treat everything but 1 as an absolute set.
  if (!rew_set_ok(d, reg) || (mode != 0 && mode != 1)) return 0;
  // The object lives until the function returns and so spans both the change in the buffer and its
  // notice.
  TlEffAttrWrite txn;
  uint8_t* w = TL_DualEffAttrBuf_GetWriteAttr(d, KF_ATTR_REWIND);
  if (!w) return 0;
  if (mode == 1) {
    // A failed trim leaves before the notice, so no change is announced.
    if (!DEV_SetDtbVTRVariable(d, reg, value, w)) return 0;
  } else {
    wr32(w + kOffVar, var_mode0(value));
    w[kOffKind] = kDevRecKind;
  }
  TL_DualEffAttrBuf_NotifyWriteAttrPart(d, FIELD_VAR, KF_ATTR_REWIND);
  return 1;
}
int DEV_GetVTRActionRewAttri(int d, int reg, uint8_t* action) {
  // Without an attribute the action reads as 0 and the call succeeds.
  return with_rew(d, reg, [&](const uint8_t* r) {
    *action = r ? r[kOffAction] : 0;
    return 1;
  });
}
int DEV_SetVTRActionRewAttri(int d, int reg, uint8_t action) {
  if (!rew_set_ok(d, reg)) return 0;
  TlEffAttrWrite txn;
  uint8_t* w = TL_DualEffAttrBuf_GetWriteAttr(d, KF_ATTR_REWIND);
  if (!w) return 0;
  w[kOffAction] = action;
  w[kOffKind] = kDevRecKind;
  TL_DualEffAttrBuf_NotifyWriteAttrPart(d, FIELD_ACTION, KF_ATTR_REWIND);
  return 1;
}
int DEV_GetVTRFilenameRewAttri(int d, int reg, uint8_t name[24]) {
  return with_rew(d, reg, [&](const uint8_t* r) { return DEV_GetDtbVTRFilename(name, r); });
}
int DEV_SetVTRFilenameRewAttri(int d, int reg, const uint8_t* bytes, int length) {
  if (!rew_set_ok(d, reg) || length < 0 || length > kNameLen || (length > 0 && !bytes)) return 0;
  TlEffAttrWrite txn;
  uint8_t* w = TL_DualEffAttrBuf_GetWriteAttr(d, KF_ATTR_REWIND);
  if (!w) return 0;
  memset(w + kOffName, 0, kNameLen);
  if (length > 0) memcpy(w + kOffName, bytes, static_cast<size_t>(length));
  w[kOffKind] = kDevRecKind;
  TL_DualEffAttrBuf_NotifyWriteAttrPart(d, FIELD_NAME, KF_ATTR_REWIND);
  return 1;
}
int DEV_SetVTRModeRewAttri(int d, int reg, int mode) {
  // The mode is set only where an attribute already exists; on its own it does not create one.
  if (!rew_set_ok(d, reg) || !kfl_checkAttr(d)) return 0;
  TlEffAttrWrite txn;
  uint8_t* w = TL_DualEffAttrBuf_GetWriteAttr(d, KF_ATTR_REWIND);
  if (!w) return 0;
  w[kOffMode] = static_cast<uint8_t>(mode);
  w[kOffKind] = kDevRecKind;
  TL_DualEffAttrBuf_NotifyWriteAttrPart(d, FIELD_MODE, KF_ATTR_REWIND);
  return 1;
}

// ---- the timeline getters ----
// ---- delay, current time, status ----
int DEV_GetDelay(int d, TcDur_t* duration) { return TLMC_GetDelay(d, duration) == 1 ? 1 : 0; }

// The new delay goes out as a timeline command and is not stored here. Mode 1 adds to the present
// delay and fails when that cannot be read; other modes are refused.
int DEV_SetDelay(int d, uint32_t hmsf, int mode) {
  if (d < 0 || d > kDevices) return 0;
  const uint8_t type = rate_type();
  int32_t field = 0;
  if (TcCnvHMSFField(&field, hmsf, type) != 0) return 0;
  TcDur_t dur{};
  if (mode == 1) {
    TcDur_t present{};
    if (TLMC_GetDelay(d, &present) != 1) return 0;
    field = static_cast<int32_t>(static_cast<int64_t>(TcGetDurField(&present)) + field);
  } else if (mode != 0) {
    return 0;
  }
  TcSetDurData(&dur, field, type);
  TLMC_SendSetDelay(TlTargets{static_cast<uint16_t>(1u << d), 0, 0}, &dur);
  return 1;
}

int DEV_GetVTRCurTime(int d, TcPos_t* pos) { return TLMC_GetCurTime(d, pos) == 1 ? 1 : 0; }

int DEV_GetVTRStatus(int d, uint8_t* code) {
  if (!dev_ok(d)) return 0;
  // Callers get 255 if the status query does not fill in a code.
  int c = 255;
  TLKF_VtrGetStatus(d, &c);
  *code = static_cast<uint8_t>(c);
  return 1;
}

// ---- tally-back ----
void DEV_GetVTRTallyBackCtrl(uint8_t out[4]) {
  // One load serves all four bytes, so they come from the same state. The current-time bits travel
  // in the first two bytes and the status bits in the last two, highest byte first.
  const uint32_t v = devVTRTallyCtrlBmp.load();
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void DEV_SetVTRTallyBackCtrl(const uint8_t in[4]) {
  devVTRTallyCtrlBmp.store(static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
                           static_cast<uint32_t>(in[2]) << 8 | in[3]);
}
// Device 3 has bit 19 for its current time and bit 3 for its status.
bool DEV_is_VTRCurTimeTallyBack(int d) { return dev_ok(d) && (devVTRTallyCtrlBmp.load() >> (16 + d) & 1u); }
bool DEV_is_VTRStatusTallyBack(int d) { return dev_ok(d) && (devVTRTallyCtrlBmp.load() >> d & 1u); }
void DEV_RegCodec_ResetForTest() { devVTRTallyCtrlBmp.store(0); }

// ---- the handlers of the command tree ----
namespace {
uint32_t be32(const PktView& v, size_t at) { return static_cast<uint32_t>(v.be16(at)) << 16 | v.be16(at + 2); }
void put_be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
TcPos_t pos_of(uint32_t hmsf) {
  TcPos_t p{};
  // The none mark stays at field -1, which the setters take in mode 0 as a request to clear.
  TcSetPosData(&p, -1, rate_type());
  if (hmsf != kDevTcNone) TcCnvHMSFPos(&p, hmsf);
  return p;
}
// A position as the wire's packed value (none: FF FF FF FF).
int put_pos(uint8_t* out, int cap, const TcPos_t& p) {
  // The tally handlers return the number of bytes written, or -1 for no answer, here for too
  // little room or a position that does not convert.
  if (cap < 4) return -1;
  uint32_t v = kDevTcNone;
  if (p.field != -1 && TcCnvPosHMSF(&v, &p) != 0) return -1;
  put_be32(out, v);
  return 4;
}
int put_u32(uint8_t* out, int cap, uint32_t v) {
  if (cap < 4) return -1;
  put_be32(out, v);
  return 4;
}

// Address helpers: device rows carry the device as register (a[0]);
// rewind rows carry device (a[0]) and register (a[1]).
int dev_of(const MiscAddr& a) { return a.a[0]; }
int reg_of(const MiscAddr& a) { return a.a[1]; }

// Time code rows, work buffer and rewind alike.
template <int Stop, bool Rew>
bool tc_process(const MiscAddr& a, bool write, PktView v) {
  if (!dev_ok(dev_of(a))) return false;
  // A read needs no more than a valid device, since the value itself is supplied by the tally
  // handler.
  if (!write) return true;
  if (!v.has(0, 4)) return false;
  // The setter's result is not passed on: true says that the payload was well formed, not that the
  // value was stored.
  const TcPos_t p = pos_of(be32(v, 0));
  if (Rew)
    set_tc_rew(dev_of(a), reg_of(a), &p, 0, Stop);
  else
    set_tc_work(dev_of(a), &p, 0, Stop);
  return true;
}
template <int Stop, bool Rew>
int tc_tally(const MiscAddr& a, uint8_t* out, int cap) {
  TcPos_t p{};
  const int ok = Rew ? get_tc_rew(dev_of(a), reg_of(a), &p, Stop) : get_tc_work(dev_of(a), &p, Stop);
  return ok ? put_pos(out, cap, p) : -1;
}
// Trims: FF FF FF FF clears, anything else is added; the reply is the
// time code command's.
template <int Stop, bool Rew>
bool tc_trim(const MiscAddr& a, bool write, PktView v) {
  const int d = dev_of(a);
  if (!dev_ok(d)) return false;
  if (write) {
    if (!v.has(0, 4)) return false;
    const uint32_t t = be32(v, 0);
    TcPos_t p = pos_of(t);
    // The none mark has to go as an absolute set. As a trim, its field of -1 would take one field
    // off the time code instead of clearing it.
    const int mode = t == kDevTcNone ? 0 : 1;
    if (Rew)
      set_tc_rew(d, reg_of(a), &p, mode, Stop);
    else
      set_tc_work(d, &p, mode, Stop);
  }
  // Sent for reads as well as writes, and after the set, so that the value is reported as it now
  // stands.
  if (Rew)
    (Stop ? DEV_vtrStopTCTallyRequest : vtrStartTCTallyRequest)(d, reg_of(a));
  else
    (Stop ? DEV_vtrStopTCBufTallyRequest : DEV_vtrStartTCBufTallyRequest)(d);
  return true;
}

bool wrk_var_process(const MiscAddr& a, bool write, PktView v) {
  if (!dev_ok(dev_of(a))) return false;
  if (!write) return true;
  if (!v.has(0, 4)) return false;
  DEV_SetVTRVariableWorkBuf(dev_of(a), be32(v, 0), 0);
  return true;
}
int wrk_var_tally(const MiscAddr& a, uint8_t* out, int cap) {
  uint32_t v = 0;
  return DEV_GetVTRVariableWorkBuf(dev_of(a), &v) ? put_u32(out, cap, v) : -1;
}
bool wrk_var_trim(const MiscAddr& a, bool write, PktView v) {
  if (!dev_ok(dev_of(a))) return false;
  if (write) {
    if (!v.has(0, 4)) return false;
    DEV_SetVTRVariableWorkBuf(dev_of(a), be32(v, 0), 1);
  }
  DEV_vtrVariableBufTallyRequest(dev_of(a));
  return true;
}
bool wrk_var_fit(const MiscAddr& a, bool write, PktView) {
  const int d = dev_of(a);
  if (!dev_ok(d)) return false;
  if (write) {
    const uint32_t s = DEV_KF_CalcVariable(d);
    // When no speed can be worked out the present one stays, and the request below still reports
    // it.
    if (s != kDevVarNone) DEV_SetVTRVariableWorkBuf(d, s, 0);
  }
  DEV_vtrVariableBufTallyRequest(d);
  return true;
}
bool wrk_action_process(const MiscAddr& a, bool write, PktView v) {
  if (!dev_ok(dev_of(a))) return false;
  if (!write) return true;
  if (!v.has(0, 1)) return false;
  DEV_SetVTRActionWorkBuf(dev_of(a), v[0]);
  return true;
}
int wrk_action_tally(const MiscAddr& a, uint8_t* out, int cap) {
  uint8_t b = 0;
  if (cap < 1 || !DEV_GetVTRActionWorkBuf(dev_of(a), &b)) return -1;
  out[0] = b;
  return 1;
}
template <int MaxLen, bool Rew>
bool name_process(const MiscAddr& a, bool write, PktView v) {
  if (!dev_ok(dev_of(a))) return false;
  if (!write) return true;
  // A name above the limit is refused whole, not cut. An empty payload is valid and clears the
  // name.
  if (v.size() > static_cast<size_t>(MaxLen)) return false;
  const int n = static_cast<int>(v.size());
  if (Rew)
    DEV_SetVTRFilenameRewAttri(dev_of(a), reg_of(a), v.data(), n);
  else
    DEV_SetVTRFilenameWorkBuf(dev_of(a), v.data(), n);
  return true;
}
template <bool Rew>
int name_tally(const MiscAddr& a, uint8_t* out, int cap) {
  // The getter writes 24 bytes straight into `out`, so the room must be checked before it is
  // called.
  if (cap < kNameLen) return -1;
  const int ok = Rew ? DEV_GetVTRFilenameRewAttri(dev_of(a), reg_of(a), out) : DEV_GetVTRFilenameWorkBuf(dev_of(a), out);
  return ok ? kNameLen : -1;
}

bool rew_var_process(const MiscAddr& a, bool write, PktView v) {
  if (!dev_ok(dev_of(a))) return false;
  if (!write) return true;
  if (!v.has(0, 4)) return false;
  DEV_SetVTRVarialbeRewAttri(dev_of(a), reg_of(a), be32(v, 0), 0);
  return true;
}
int rew_var_tally(const MiscAddr& a, uint8_t* out, int cap) {
  uint32_t v = 0;
  return DEV_GetVTRVariableRewAttri(dev_of(a), reg_of(a), &v) ? put_u32(out, cap, v) : -1;
}
bool rew_var_trim(const MiscAddr& a, bool write, PktView v) {
  if (!dev_ok(dev_of(a))) return false;
  if (write) {
    if (!v.has(0, 4)) return false;
    DEV_SetVTRVarialbeRewAttri(dev_of(a), reg_of(a), be32(v, 0), 1);
  }
  DEV_vtrVariableTallyRequest(dev_of(a), reg_of(a));
  return true;
}
bool rew_action_process(const MiscAddr& a, bool write, PktView v) {
  if (!dev_ok(dev_of(a))) return false;
  if (!write) return true;
  if (!v.has(0, 1)) return false;
  DEV_SetVTRActionRewAttri(dev_of(a), reg_of(a), v[0]);
  return true;
}
// Also hands the attribute's play mode to the panel and the menu.
int rew_action_tally(const MiscAddr& a, uint8_t* out, int cap) {
  const int d = dev_of(a);
  uint8_t action = 0, mode = 0;
  // Action and mode are read under one reservation, so they belong to the same attribute; without
  // an attribute both are 0.
  const int ok = with_rew(d, reg_of(a), [&](const uint8_t* r) {
    action = r ? r[kOffAction] : 0;
    mode = r ? r[kOffMode] : 0;
    return 1;
  });
  // Returning here keeps the panel and the menu from being given a mode that was not read.
  if (!ok || cap < 1) return -1;
  Pnlmain_SetPlay_mode(d, mode);
  pnlOpCmd_LoopRecue_sendMenuMsg(d);
  out[0] = action;
  return 1;
}

bool delay_process(const MiscAddr& a, bool write, PktView v) {
  if (!dev_ok(dev_of(a))) return false;
  if (!write) return true;
  if (!v.has(0, 4)) return false;
  DEV_SetDelay(dev_of(a), be32(v, 0), 0);
  return true;
}
bool delay_trim(const MiscAddr& a, bool write, PktView v) {
  if (!dev_ok(dev_of(a))) return false;
  if (!write) return true;
  if (!v.has(0, 4)) return false;
  DEV_SetDelay(dev_of(a), be32(v, 0), 1);
  return true;
}
int delay_tally(const MiscAddr& a, uint8_t* out, int cap) {
  TcDur_t dur{};
  uint32_t hmsf = 0;
  // The delay is converted with the rate type it carries itself, which need not be asked from the
  // system again.
  if (!DEV_GetDelay(dev_of(a), &dur) || TcCnvFieldHMSF(&hmsf, TcGetDurField(&dur), TcGetDurType(&dur)) != 0) return -1;
  return put_u32(out, cap, hmsf);
}

bool tally_ctrl_process(const MiscAddr&, bool write, PktView v) {
  if (!write) return true;
  if (!v.has(0, 4)) return false;
  const uint8_t in[4] = {v[0], v[1], v[2], v[3]};
  // All 32 bits are replaced at once, so a sender must include the devices that are to keep their
  // tally.
  DEV_SetVTRTallyBackCtrl(in);
  return true;
}
int tally_ctrl_tally(const MiscAddr&, uint8_t* out, int cap) {
  if (cap < 4) return -1;
  DEV_GetVTRTallyBackCtrl(out);
  return 4;
}
// There is nothing to set for these commands, so a write with a valid device is accepted and
// changes nothing.
bool query_process(const MiscAddr& a, bool, PktView) { return dev_ok(dev_of(a)); }
int cur_time_tally(const MiscAddr& a, uint8_t* out, int cap) {
  TcPos_t p{};
  return DEV_GetVTRCurTime(dev_of(a), &p) ? put_pos(out, cap, p) : -1;
}
int status_tally(const MiscAddr& a, uint8_t* out, int cap) {
  uint8_t c = 0;
  if (cap < 1 || !DEV_GetVTRStatus(dev_of(a), &c)) return -1;
  out[0] = c;
  return 1;
}

struct Binding {
  MiscCmdId id;
  MiscCmdHandler h;
};
// Trims of time codes and speeds have no tally handler, because they request the value's tally
// themselves; the delay trim answers through delay_tally. The working record takes names of up to
// 23 bytes from the wire, the rewind attribute up to 24.
const Binding kBindings[] = {
    {MISC_WRK_START_TC, {tc_process<0, false>, tc_tally<0, false>}},
    {MISC_WRK_STOP_TC, {tc_process<1, false>, tc_tally<1, false>}},
    {MISC_WRK_START_TC_TRIM, {tc_trim<0, false>, nullptr}},
    {MISC_WRK_STOP_TC_TRIM, {tc_trim<1, false>, nullptr}},
    {MISC_WRK_VARIABLE, {wrk_var_process, wrk_var_tally}},
    {MISC_WRK_VARIABLE_TRIM, {wrk_var_trim, nullptr}},
    {MISC_WRK_VARIABLE_FIT, {wrk_var_fit, nullptr}},
    {MISC_WRK_ACTION, {wrk_action_process, wrk_action_tally}},
    {MISC_WRK_FILENAME, {name_process<23, false>, name_tally<false>}},
    {MISC_REW_START_TC, {tc_process<0, true>, tc_tally<0, true>}},
    {MISC_REW_STOP_TC, {tc_process<1, true>, tc_tally<1, true>}},
    {MISC_REW_START_TC_TRIM, {tc_trim<0, true>, nullptr}},
    {MISC_REW_STOP_TC_TRIM, {tc_trim<1, true>, nullptr}},
    {MISC_REW_VARIABLE, {rew_var_process, rew_var_tally}},
    {MISC_REW_VARIABLE_TRIM, {rew_var_trim, nullptr}},
    {MISC_REW_ACTION, {rew_action_process, rew_action_tally}},
    {MISC_REW_FILENAME, {name_process<24, true>, name_tally<true>}},
    {MISC_DELAY, {delay_process, delay_tally}},
    {MISC_DELAY_TRIM, {delay_trim, delay_tally}},
    {MISC_DEV_TALLY_CTRL, {tally_ctrl_process, tally_ctrl_tally}},
    {MISC_CUR_TIME, {query_process, cur_time_tally}},
    {MISC_STATUS, {query_process, status_tally}},
};
}  // namespace

// The handlers have internal linkage, so the command tree gets to them through the bindings made
// here.
void DEV_RegCodecBind() {
  for (const Binding& b : kBindings) miscCodecTbl_bind(b.id, b.h);
}
