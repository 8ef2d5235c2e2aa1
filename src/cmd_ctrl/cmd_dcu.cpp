/*
 * Decodes what the DCUs send and watches that they keep answering. CmdCtrl_DispatchDcu takes a
 * connected unit's received bytes under that unit's lock, CmdCtrl_DcuFrames cuts them into frames
 * by their length field, and one_frame routes each by its device byte to a decoder that updates
 * the DcuRecords, the system status bytes or a slot function. A frame reaching one_frame also
 * clears the unit's count in wkErrChkStatus, which CmdCtrl_DcuLiveness raises while the unit stays
 * silent. Option info sets the fan-present bits that error status later tests, so the order of
 * those two frames matters.
 */
#include "cmd_ctrl/cmd_dcu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/cmd_recv.h"
#include "common/flog.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "duv/pktview.h"

// Check rounds without an answer, by unit: 0 after a frame, 1 once a check is sent, kLostCount
// when the unit is given up. It stops at 255, so it cannot wrap to 0 and look answered.
uint8_t wkErrChkStatus[kDcuUnits];
std::atomic<uint8_t> DcuTimeoutFlg[kDcuUnits];
int DcuErrChkCount;
uint8_t DcuInfoClearFlag[kDcuUnits];

namespace {

// The GPI input bytes of DCUs 1 and 2: written here on the Cmd Handler,
// read whole by the Tally thread.
std::mutex g_gpi_in_lock;

constexpr uint8_t kDcuPid = 5;
constexpr int kLostCount = 3;

// Private copy of one unit's received bytes. The units share it in turn, so a unit's frames must
// be decoded before the next unit is copied in.
uint8_t wkRcvBuf[kDcuRecvBytes];

const CmdCtrlSlots& S() { return CmdCtrlSlots_Get(); }

// Takes the zero-based index, not the unit number. An empty slot makes every unit invalid, so no
// frame is decoded.
bool unit_valid(int n) { return S().Dcu_CheckUnitId && S().Dcu_CheckUnitId(n) == 0; }

template <class F, class... A>
void call(F f, A... a) {
  if (f) f(a...);
}

// One frame: a bounded view of L + 3 bytes.
struct Frame {
  PktView v;
  uint8_t* raw;
  int unit, n;
  // The length field in bytes 1-2 counts from byte 3 on, so L = 3 is a frame of 6 bytes with a
  // single data byte, byte 5.
  int L() const { return v.be16(1); }
  uint8_t dev() const { return v[3]; }
  uint8_t cmd() const { return v[4]; }
  // Data bytes 5 .. 5 + count - 1 all within the frame.
  bool has_data(int count) const { return v.has(5, static_cast<size_t>(count)); }
  uint8_t b(int i) const { return v[static_cast<size_t>(i)]; }
  uint32_t be32(int i) const {
    return static_cast<uint32_t>(b(i)) << 24 | static_cast<uint32_t>(b(i + 1)) << 16 |
           static_cast<uint32_t>(b(i + 2)) << 8 | b(i + 3);
  }
  int size() const { return static_cast<int>(v.size()); }
};

void short_frame(const Frame& f) {
  flog2("dcu", WARN_PFX "DCU%d dev=%02x cmd=%02x: frame of %d bytes too short, ignored\n", f.unit, f.dev(), f.cmd(),
        f.size());
}

uint8_t* system_status(int unit) { return S().pnlOpCmd_getSystemSts ? S().pnlOpCmd_getSystemSts(unit) : nullptr; }

// Adds bits to those already reported: option info gives 1, error status 2 and reference status 4,
// so a unit that has sent all three stands at 7.
void set_sysstat(int n, int bits) {
  const int cur = S().Get_SYSSTAT_FLG ? S().Get_SYSSTAT_FLG(n) : 0;
  call(S().Set_SYSSTAT_FLG, n, cur | bits);
}

void set_bit(uint8_t& byte, int bit, bool on) {
  if (on)
    byte = static_cast<uint8_t>(byte | 1u << bit);
  else
    byte = static_cast<uint8_t>(byte & ~(1u << bit));
}

// ---- device 0: system ---------------------------------------------------------------
void dcu_option_info(const Frame& f, DcuRecords* r) {
  if (!f.has_data(1)) return short_frame(f);
  if (f.L() > 14) {
    if (r) {
      // Bytes 5 to 21, bounded by the frame (zeros past it), built aside:
      // other threads read the bytes as they stand, and must not see them
      // cleared in between.
      uint8_t opt[sizeof r->dcuOptionInfo[f.n]] = {};
      const int n = std::min(17, f.size() - 5);
      f.v.copy(5, opt, static_cast<size_t>(n));
      for (int i = 0; i < static_cast<int>(sizeof opt); ++i) DcuRecords_SetOptionByte(*r, f.n, i, opt[i]);
    }
    // Reached only by the long form, L of 15 or more; a shorter frame updates just option byte 0
    // and the system status below.
    call(S().dcuOptinInfomationReport, f.n);
    set_sysstat(f.n, 1);
  }
  const uint8_t b5 = f.b(5);
  if (r) DcuRecords_SetOptionByte(*r, f.n, 0, b5);
  if (uint8_t* s = system_status(f.unit)) {
    s[0] |= 0x81;
    // The sense is inverted: a clear bit in byte 5 marks the fan as present. With byte 5 = 0x01,
    // bit 1 is cleared and bit 2 set, so dcu_error_status then judges fan 2 and passes over fan 1.
    set_bit(s[0], 1, !(b5 & 0x01));
    set_bit(s[0], 2, !(b5 & 0x02));
    // Sets the seven low bits to good; dcu_error_status takes single ones away again when it finds
    // a fault.
    s[1] |= 0x7F;
  }
}

void dcu_ref_status(const Frame& f, DcuRecords* r) {
  if (!f.has_data(1)) return short_frame(f);
  const uint8_t b5 = f.b(5);
  if (r) r->DcuRefStatus[f.n] = b5;
  set_sysstat(f.n, 4);
  if (uint8_t* s = system_status(f.unit)) {
    set_bit(s[0], 4, b5 & 0x40);
    set_bit(s[0], 5, b5 & 0x02);
    set_bit(s[0], 6, b5 & 0x01);
  }
}

void dcu_error_status(const Frame& f, DcuRecords* r) {
  if (!f.has_data(2)) return short_frame(f);
  const CmdCtrlSlots& s = S();
  call(s.setDcuErrorStatus, f.raw + 5, f.size() - 5, f.n);
  if (!unit_valid(f.n)) return;
  uint8_t g = f.b(5);
  set_sysstat(f.n, 2);
  // Judgements 2 and 3 are the ones dcu_fan derives from 0xFF and 0xFE, so an alarm shows here
  // only after such a fan frame has been stored.
  auto judge_alarm = [&](int fan) {
    const int j = s.Get_FanJudge_status ? s.Get_FanJudge_status(f.n, fan) : 0;
    return j == 2 || j == 3;
  };
  uint8_t err = g;
  if (uint8_t* st = system_status(f.unit)) {
    if (st[0] & 0x01) {
      st[1] |= 0x0A;
      st[0] |= 0x80;
      call(s.Set_Fanerr_Flg, 1, 0);
    }
    // Fans 1 and 2: present (status byte 0 bit), error bit of g, alarm
    // judgement; then the bits of what was checked.
    struct FanCheck {
      uint8_t present, g_bit, st_err, err_bit, st_alarm, st_done;
      int fan, next_fan;
    };
    // The row order matters. Fan 1's st_done, 0x15, also sets fan 2's two good bits, 0x04 and
    // 0x10, and fan 2's 0x20 sets the one tested after the loop; with the rows swapped, fan 1
    // would wipe out fan 2's faults. Example: st[0] = 0x07, st[1] = 0, g = 0x04 and no alarm give
    // 0x0A, 0x08, 0x1D, 0x3D and at the end 0x7D, where only fan 1's error bit 0x02 is missing
    // from the low seven.
    static const FanCheck kFans[] = {{0x02, 0x04, 0x02, 0x10, 0x08, 0x15, 1, 2}, {0x04, 0x08, 0x04, 0x20, 0x10, 0x20, 2, 0}};
    for (const FanCheck& k : kFans) {
      if (st[0] & k.present) {
        if (g & k.g_bit) st[1] &= static_cast<uint8_t>(~k.st_err);
        if (judge_alarm(k.fan)) {
          err |= k.err_bit;
          st[1] &= static_cast<uint8_t>(~k.st_alarm);
          call(s.Set_Fanerr_Flg, k.fan, 1);
        }
      }
      st[1] |= k.st_done;
      call(s.Set_Fanerr_Flg, k.next_fan, 0);
    }
    if (g & 0x40) {
      st[1] &= static_cast<uint8_t>(~0x20);
      call(s.Set_Fanerr_Flg, 0, 1);
    }
    st[1] |= 0x40;
  }
  // The reported byte plus the alarm bits found above: g = 0x04 with fan 1 in alarm is stored as
  // 0x14. Without a system status the alarms are not judged and g is stored as it came.
  if (r) r->DcuErrorStat[f.n] = err;
  if (!unit_valid(f.n)) return;
  const uint8_t b6 = f.b(6);
  // Each bit becomes 0xFF or 0. For byte 6 = 0x12, PSU 1 and fan 0 get 0xFF and the other entries
  // 0.
  auto over = [](uint8_t v, int bit) { return (v >> bit) & 1 ? 0xFF : 0; };
  call(s.Set_PsuStatus_tbl_OverSts, f.n, 0, over(b6, 0));
  call(s.Set_PsuStatus_tbl_OverSts, f.n, 1, over(b6, 1));
  call(s.Set_FanStatus_tbl_OverSts, f.n, 0, over(b6, 4));
  call(s.Set_FanStatus_tbl_OverSts, f.n, 1, over(b6, 2));
  call(s.Set_FanStatus_tbl_OverSts, f.n, 2, over(b6, 3));
}

void dcu_hours(const Frame& f) {
  if (!f.has_data(5)) return short_frame(f);
  const CmdCtrlSlots& s = S();
  const uint8_t which = f.b(5);
  const uint32_t hours = f.be32(6);
  // Byte 5 picks the part: 0 and 1 are the PSUs, 2 to 4 the fans in the order 1, 2, 0, and higher
  // values are ignored. Byte 5 = 4 with hours 00 00 01 2C stores 300 for fan 0 and sends the
  // message with 4 and 1, as parts are numbered from 1 there. Unchanged hours send nothing.
  if (which <= 1) {
    const uint32_t old = s.Get_PsuStatus_tbl_Hour ? s.Get_PsuStatus_tbl_Hour(f.n, which) : 0;
    if (old != hours) {
      call(s.Set_PsuStatus_tbl_Hour, f.n, static_cast<int>(which), hours);
      call(s.pnlOpCmd_encErrorStatus_SendMsg, f.unit, 3, which + 1);
    }
  } else if (which <= 4) {
    static const int kFan[] = {1, 2, 0};  // byte 5 = 2, 3, 4
    const int fan = kFan[which - 2];
    const uint32_t old = s.Get_FanStatus_tbl_Hour ? s.Get_FanStatus_tbl_Hour(f.n, fan) : 0;
    if (old != hours) {
      call(s.Set_FanStatus_tbl_Hour, f.n, fan, hours);
      call(s.pnlOpCmd_encErrorStatus_SendMsg, f.unit, 4, fan + 1);
    }
  }
}

void dcu_fan(const Frame& f) {
  if (!f.has_data(4)) return short_frame(f);
  const CmdCtrlSlots& s = S();
  const int fan = f.b(5);
  if (fan > 2) return;
  const int judge = f.b(6) == 0xFF ? 2 : (f.b(6) == 0xFE ? 3 : 1);
  const int speed = f.b(8);
  const int oj = s.Get_FanJudge_status ? s.Get_FanJudge_status(f.n, fan) : 0;
  const int os = s.Get_FanSpeed ? s.Get_FanSpeed(f.n, fan) : 0;
  // Judgements run from 1 to 3, so a stored 0, or an empty getter, counts as a change and the
  // first report is sent.
  if (oj != judge || os != speed) {
    call(s.Set_FanJudge_status, f.n, fan, judge);
    call(s.Set_FanSpeed, f.n, fan, speed);
    call(s.pnlOpCmd_encErrorStatus_SendMsg, f.unit, 1, fan + 1);
  }
}

void dcu_temperature(const Frame& f) {
  if (!f.has_data(4)) return short_frame(f);
  const CmdCtrlSlots& s = S();
  if (f.b(5) != 0) return;
  const int judge = f.b(6) == 0 ? 1 : 2;
  // The record keeps the judgement and byte 8 (the low byte of the
  // temperature in bytes 7-8); a change is judged against what is kept.
  const int temp = f.b(8);
  const int oj = s.Get_TempJudge_status ? s.Get_TempJudge_status(f.n, 0) : 0;
  const int ot = s.Get_TempValue ? s.Get_TempValue(f.n, 0) : 0;
  if (oj != judge || ot != temp) {
    call(s.Set_TempJudge_status, f.n, 0, judge);
    call(s.Set_TempValue, f.n, 0, temp);
    call(s.pnlOpCmd_encErrorStatus_SendMsg, f.unit, 2, 0);
  }
}

void dcu_fuse(const Frame& f, DcuRecords* r) {
  if (!f.has_data(1)) return short_frame(f);
  if (r) r->DcuFuseStatus[f.n] = f.b(5);
  if (uint8_t* s = system_status(f.unit)) set_bit(s[0], 3, f.b(5) == 0);
}

void device_system(const Frame& f, DcuRecords* r) {
  switch (f.cmd()) {
    case 0xF0: return dcu_option_info(f, r);
    case 0xF1: return dcu_ref_status(f, r);
    case 0xF2: return dcu_error_status(f, r);
    case 0xF3: return dcu_hours(f);
    case 0xF4: return dcu_fan(f);
    case 0xF5: return dcu_temperature(f);
    case 0xF6: return dcu_fuse(f, r);
    default: return;
  }
}

// ---- devices 1 to 8: boards -------------------------------------------------------------
void copy_text(char (&dst)[64], const Frame& f) {
  const int n = std::min(63, std::max(0, f.size() - 5));
  memset(dst, 0, sizeof dst);
  f.v.copy(5, dst, static_cast<size_t>(n));
}

void device_board(const Frame& f, DcuRecords* r) {
  const int b = f.dev() - 1;
  const uint8_t cmd = f.cmd();
  if (cmd == 0xC0) {
    if (f.size() <= 5) return short_frame(f);
    // The status is the last byte of the frame, whatever its length. The size test above keeps the
    // command byte from being taken for it.
    if (r) r->DcuStatus[f.n][b] = f.b(f.size() - 1);
  } else if (cmd >= 0xF0 && cmd <= 0xF3) {
    if (r) {
      char(*tables[])[DcuRecords::kBoards][64] = {r->DcuBtVersion, r->DcuBtRelease, r->DcuAppVersion,
                                                 r->DcuAppRelease};
      copy_text(tables[cmd - 0xF0][f.n][b], f);
      // Four bits per board, one for each text: device 3 with command 0xF2 sets bit 4 * 2 + 2 =
      // 10. Eight boards fill the 32 bits.
      r->dcuVerInfoRcvFlag[f.n] |= 1u << (4 * b + (cmd - 0xF0));
    }
  } else if (cmd == 0xF4 || cmd == 0xF5) {
    if (r) {
      uint8_t* dst = cmd == 0xF4 ? r->DcuHwStatus[f.n][b] : r->DcuEepromStatus[f.n][b];
      const int room = cmd == 0xF4 ? 4 : 256;
      f.v.copy(5, dst, static_cast<size_t>(std::min(room, std::max(0, f.size() - 5))));
    }
  } else if (cmd != 0xF6) {
    flog2("dcu", ERR_PFX "unknown cmd: DCU%d, dev=%02x, cmd=%02x.\n", f.unit, f.dev(), cmd);
    syslogprintf(3, "error", "unknown cmd: DCU%d, dev=%02x, cmd=%02x.\n", f.unit, f.dev(), cmd);
  }
  // Version numbers are passed on once every board has sent its four texts. Clearing the flags
  // afterwards means a full new set is needed before this happens again.
  if (r && r->dcuVerInfoRcvFlag[f.n] == 0xFFFFFFFFu) {
    const uint32_t* w = r->dcuVerInfoRcvFlag;
    flog2("dcu", "ver flag [%08x], [%08x], [%08x], [%08x]\n", w[0], w[1], w[2], w[3]);
    call(S().setDcuVersionNumber, f.n);
    if (f.unit == System_GetUid()) call(S().rlnkReqStationId);
    r->dcuVerInfoRcvFlag[f.n] = 0;
  }
}

void one_frame(const Frame& f, DcuRecords* r) {
  const CmdCtrlSlots& s = S();
  call(s.TallyLog_Recv_Put, f.unit, f.size(), f.raw);
  // Any frame that gets this far counts as a sign of life, echoes and unknown devices included.
  wkErrChkStatus[f.n] = 0;
  if (f.cmd() < 0xC0) {
    // An echo.
    f.raw[0] = 0;
    f.raw[3] = 0xFF;
  } else {
    const uint8_t dev = f.dev();
    const int L = f.L();
    if (dev == 0) {
      device_system(f, r);
    } else if (dev >= 1 && dev <= 8) {
      device_board(f, r);
    } else if (dev == 16) {
      if (f.cmd() == 0xC8) call(s.rlnkMainSndDuvMsg, f.raw, f.size(), f.unit);
      if (f.cmd() == 0xF2) call(s.rlnkSetStationId, f.raw, f.size());
      if (f.cmd() == 0xC0) call(s.rlnkSetSendFlag, f.raw, f.size());
    } else if (dev == 32) {
      // L above 10 means at least 14 bytes, so all nine input bytes, 5 to 13, are present. They
      // are gathered first and the lock is held just for the copy.
      if (f.cmd() == 0xC8 && L > 10 && r && (f.unit == 1 || f.unit == 2)) {
        uint8_t in[9] = {};
        f.v.copy(5, in, static_cast<size_t>(std::min(9, f.size() - 5)));
        std::lock_guard<std::mutex> hold(g_gpi_in_lock);
        memcpy(f.unit == 1 ? r->dcuA_data : r->dcuB_data, in, sizeof in);
      }
    } else if (dev == 48 || dev == 49) {
      call(s.handleKE39SioMsg, f.raw, f.size(), f.unit);
    } else if (dev >= 64 && dev <= 103) {
      call(s.handleIf520SioMsg, f.raw, f.size(), f.unit);
    }
  }
  if ((f.unit == 1 || f.unit == 2) && f.raw[0] == kDcuPid) call(s.TLKF_DcuCmdDecode, f.unit, f.raw, f.size());
}

}  // namespace

// Handles frames in order and may alter the bytes in place. A frame too short to hold a command is
// skipped, but its length still leads to the next one.
void CmdCtrl_DcuFrames(int unit, uint8_t* bytes, int length) {
  const int n = unit - 1;
  if (n < 0 || n >= kDcuUnits || !bytes) return;
  DcuRecords* r = S().Dcu_Records ? S().Dcu_Records() : nullptr;
  for (int off = 0; off < length;) {
    uint8_t* p = bytes + off;
    const int rest = length - off;
    // A complete header gives at least 3, so 0 marks a cut-off one. If bytes 1-2 hold 6, the frame
    // needs 9 bytes; with 7 left the remainder is dropped, since the start of a following frame
    // cannot be found.
    const int size = rest >= 3 ? (p[1] << 8 | p[2]) + 3 : 0;
    if (size == 0 || size > rest) {
      flog_err("dcu", "DCU%d: frame of %d bytes runs past the %d received, dropped\n", unit, size, rest);
      return;
    }
    Frame f{PktView(p, static_cast<size_t>(size)), p, unit, n};
    if (!unit_valid(n)) {
      flog2("dcu", ERR_PFX "dcu no invalid: DCU%d, dev=%02x, cmd=%02x.\n", unit, f.dev(), f.cmd());
      syslogprintf(3, "error", "dcu no invalid: DCU%d, dev=%02x, cmd=%02x.\n", unit, f.dev(), f.cmd());
    } else if (size < 5) {
      short_frame(f);
    } else {
      one_frame(f, r);
    }
    off += size;
  }
}

void CmdCtrl_DispatchDcu() {
  const CmdCtrlSlots& s = S();
  for (int unit = 1; unit <= kDcuUnits; ++unit) {
    const int n = unit - 1;
    if (!unit_valid(n) || !s.duv2Apl_checkHost || !s.duv2Apl_checkHost(unit)) continue;
    if (!s.duvApl_GetRecvBufDcu || !s.DuvApl_RecvLen_Dcu) continue;
    if (!s.Dcu_LockData || s.Dcu_LockData(n) != 0) {
      // The bytes stay for the next pass.
      flog2("dcu", "lock error read buf, unit=%d\n", unit);
      continue;
    }
    int* len = s.DuvApl_RecvLen_Dcu(unit);
    const uint8_t* src = s.duvApl_GetRecvBufDcu(unit, 0);
    // The clamp keeps the copy within wkRcvBuf and turns a negative length into 0.
    int count = len && src ? std::clamp(*len, 0, static_cast<int>(kDcuRecvBytes)) : 0;
    if (count > 0) memcpy(wkRcvBuf, src, static_cast<size_t>(count));
    // Emptied while the lock is still held, so bytes arriving after the copy are not lost.
    // Decoding waits until after the unlock, so the handlers do not hold up the receiver.
    if (len) *len = 0;
    if (!s.Dcu_UnlockData || s.Dcu_UnlockData(n) != 0) flog2("dcu", "unlock error read buf, unit=%d\n", unit);
    if (count <= 0) continue;
    if (count > 1024) {
      char name[16];
      snprintf(name, sizeof name, "DCU%d", unit);
      flog2("cmd", WARN_PFX "%s> DUV2 status : duvRecv Over Size (%d)\n", name, count);
    }
    CmdCtrl_DcuFrames(unit, wkRcvBuf, count);
  }
}

// A check round runs once in kDcuCheckPasses calls; refresh requests are served on every call. For
// a silent unit the first round sends a check and sets the count to 1, the second makes it 2 and
// checks again, and the third reaches 3, sets the timeout flag and closes the connection. The
// close is not repeated as the count climbs on, and no checks go out while the flag stands.
void CmdCtrl_DcuLiveness() {
  const CmdCtrlSlots& s = S();
  if (DcuErrChkCount == 0) {
    for (int n = 0; n < kDcuUnits; ++n) {
      if (wkErrChkStatus[n] != 0 && wkErrChkStatus[n] < 0xFF) {
        if (++wkErrChkStatus[n] == kLostCount) {
          flog2("dcu", "Timeout communicate, unit=%d\n", n + 1);
          DcuTimeoutFlg[n] = 1;
          call(s.Dcu_CloseConnection, n);
        }
      }
      if (s.Get_DcuConnectFlg && s.Get_DcuConnectFlg(n) == 1 && !DcuTimeoutFlg[n]) {
        call(s.checkDcuStatus, n);
        if (wkErrChkStatus[n] == 0) wkErrChkStatus[n] = 1;
      }
    }
  }
  for (int unit = 1; unit <= kDcuUnits; ++unit) {
    if (!DcuInfoClearFlag[unit - 1]) continue;
    flog2("dcu", "Refresh DCU%d Information\n", unit_valid(unit - 1) ? unit : 0);
    call(s.refreshDcuInformation, unit);
    DcuInfoClearFlag[unit - 1] = 0;
  }
  DcuErrChkCount = DcuErrChkCount >= kDcuCheckPasses - 1 ? 0 : DcuErrChkCount + 1;
}

// Called as the command thread ends. The zero makes the next CmdCtrl_DcuLiveness call start with a
// check round.
void CmdCtrl_Dcu_Init() {
  DcuErrChkCount = 0;
  cmdTask_clearCmdBuf();
}

// Here dcu is zero-based, 0 or 1, unlike the unit numbers in the frames. Without records or for
// another index the caller gets nine zeros; otherwise the lock ensures that the bytes come from
// one and the same frame.
void CmdCtrl_DcuGpiIn(const DcuRecords* r, int dcu, uint8_t out[9]) {
  memset(out, 0, 9);
  if (!r || dcu < 0 || dcu > 1) return;
  std::lock_guard<std::mutex> hold(g_gpi_in_lock);
  memcpy(out, dcu == 0 ? r->dcuA_data : r->dcuB_data, 9);
}
