/*
 * Builds VDCP command messages into DCU send buffers and turns a server's answers into flags,
 * status, times and clip names in the port's device block. Commands go out through vdcp_send,
 * which has vdcp_frame wrap them; those that carry a clip name pass send_id first. Answers enter
 * at TLKF_VdcpCmdDecode, which pairs them with the entries of the port's send list and hands data
 * answers to decode. A position answer counts only while the last status answer is valid, and
 * vdcp_setdirection derives from the stored time the direction that TLMC_VdcpGetStatus shows.
 */
#include "timeline_dev/tl_vdcp.h"

#include <cstring>

#include "common/flog.h"
#include "timeline/timeline_cmd.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tldev_links.h"

namespace {
TlDevLinks& L() { return TlDev_Links(); }

bool unit_ok(int unit) { return unit == 0 || unit == 1 || unit == 4; }

// A port without a setup record reads as 0, so tests for a particular option value then fail and
// the default branch is taken.
uint8_t setup_byte(int unit, int port, int n) {
  const uint8_t* s = TLMC_GetSioDevInf(unit, port);
  return s ? s[n] : 0;
}

// Status byte 0 of the port, read under its slot's lock.
uint8_t status0(int unit, int port) {
  DcuDevInf_t* d = TLKF_DcuGetDevInf(unit, port);
  if (!d) return 0;
  TLDCU_Lock(unit);
  const uint8_t s = d->area.status[0];
  TLDCU_Unlock(unit);
  return s;
}

// The port type table is indexed across units, and the unit test comes first so that units from 2
// up are never looked up. Without a device block status0 gives 0, which counts as not idle, so the
// command is still sent.
bool svdcp_idle(int unit, int port) {
  return unit < 2 && TLDCU_PortType(unit * kDcuPorts + port) == DCU_DEV_SVDCP && (status0(unit, port) & 0x01);
}

// An ID command: fixed IDs with CMD-1 `cmd1`, variable ones with bit 7
// set; `tail` data bytes follow the ID.
int send_id(int priority, int unit, int port, uint8_t cmd1, uint8_t cmd2, const char* name, const uint8_t* tail,
            int n) {
  // Room for the longest variable ID (length byte and 23 characters) and the longest tail, the 8
  // bytes of start and duration that TLMC_RecvVdcpCueup adds.
  uint8_t data[24 + 8];
  int len = 0;
  if (vdcp_fixed_ids(unit, port)) {
    vdcp_make_fixed_id(name, data);
    len = 8;
  } else {
    char buf[24] = {};  // a 24-byte field, unterminated when full
    memcpy(buf, name, strnlen(name, sizeof buf));
    len = vdcp_make_variable_id(buf, data);
    cmd1 = static_cast<uint8_t>(cmd1 | 0x80);
  }
  if (n) memcpy(data + len, tail, static_cast<size_t>(n));
  return vdcp_send(priority, unit, port, cmd1, cmd2, data, len + n);
}

// Device 255 stands for no device, and the link may be unset; in both cases nothing is called.
void tally(void (*f)(int), int device) {
  if (f && device != 255) f(device);
}

// Keeps the high nibble of CMD-1 and the whole CMD-2: A0.24 becomes 0xA024 and 10.01 becomes
// 0x1001. Answers are masked to the same form in TLKF_VdcpCmdDecode, so the two compare directly.
uint16_t ident_of(const uint8_t* cmd) { return static_cast<uint16_t>((cmd[2] >> 4) << 12 | cmd[3]); }

bool in(uint16_t v, std::initializer_list<uint16_t> set) {
  for (uint16_t s : set)
    if (v == s) return true;
  return false;
}

// The flags an ACK or NAK of command `id` goes to.
uint64_t* ack_target(DcuDevInf_t* d, uint16_t id) {
  DcuDevArea_t& a = d->area;
  // While a clip open or an ID list is under way, its own commands report to its own flag word, so
  // an unrelated ACK or NAK cannot move that conversation on. The variable forms (0xA..., 0xB...)
  // are listed beside the fixed ones.
  if (a.openStep && in(id, {0x1000, 0x2023, 0x2024, 0xA023, 0xA024})) return &a.openFlags;
  if (a.idListStep && in(id, {0x3002, 0x3011, 0x3014, 0xB002, 0xB011, 0xB014})) return &a.idListFlags;
  return &d->ansFlags;
}

// Strips the flag bits from a frames-first BCD time: a frames byte of 0x52 (drop-frame flag and
// frame 12) becomes 0x12. Stored times can then be compared as plain digits.
void mask_time(uint8_t* to, const uint8_t* from) {
  static const uint8_t kMask[4] = {0x3F, 0x7F, 0x7F, 0x3F};
  for (int i = 0; i < 4; ++i) to[i] = from[i] & kMask[i];
}

bool list_runs(const DcuDevArea_t& a) { return a.idListStep != 0 && a.idList != nullptr; }

// Clears the slot, which leaves a shorter name zero padded, but does not count it. The caller
// checks idCount against kIdListMax before the call and raises idCount after filling the entry.
TlIdListEnt_t* next_entry(DcuDevArea_t& a) {
  TlIdListEnt_t* e = &a.idList[a.idCount];
  memset(e, 0, sizeof *e);
  return e;
}

// With room left the flag says that entries have arrived; a full table reports the end of the
// list, whatever the server still holds.
void list_end(DcuDevArea_t& a) {
  a.idListFlags |= a.idCount < kIdListMax ? TLDCU_RCV_FIL_ENT : TLDCU_RCV_FIL_END;
}

// 30.82 / 30.91: IDs of 8 bytes after two data bytes.
void fixed_list(DcuDevArea_t& a, int bc, const uint8_t* db) {
  if (!list_runs(a)) return;
  // The byte count covers two command bytes and two data bytes before the IDs: 20 gives (20 - 4) /
  // 8 = 2 IDs. A partial ID at the end is dropped by the division.
  const int ids = bc < 4 ? 0 : (bc - 4) / 8;
  if (ids == 0) {
    a.idListFlags |= TLDCU_RCV_FIL_END;
    return;
  }
  for (int i = 0; i < ids && a.idCount < kIdListMax; ++i) {
    memcpy(next_entry(a)->name, db + 2 + 8 * i, 8);
    ++a.idCount;
  }
  list_end(a);
}

// B0.82 / B0.91: entries of a length byte and the name, BC - 4 bytes.
void variable_list(DcuDevArea_t& a, int bc, const uint8_t* db) {
  if (!list_runs(a)) return;
  // Bytes left for entries. With a count of 14, rest is 10; an entry of length 4 uses 5 of them
  // and leaves 5.
  int rest = bc < 4 ? 0 : bc - 4;
  if (rest == 0) {
    a.idListFlags |= TLDCU_RCV_FIL_END;
    flog("%s(%d): not found variable ids.\n", "vdcp_recv_list_of_id_var", 1);
    return;
  }
  const uint8_t* e = db + 2;
  while (rest > 0 && a.idCount < kIdListMax) {
    const int n = e[0];
    // The length comes from the answer itself, so it is checked against the remaining bytes before
    // the name is read. Entries already taken are kept.
    if (n + 1 > rest) {
      flog2("tl", "VDCP ID list: entry of %d bytes beyond the answer's %d, rest dropped\n", n, rest - 1);
      break;
    }
    // A name of 24 bytes or more is logged and skipped, while the walk goes on with the next
    // entry. Shorter ones keep at least one zero behind them.
    if (n < 24)
      memcpy(next_entry(a)->name, e + 1, static_cast<size_t>(n));
    else
      flog("%s(%d): ID[%.*s] is too long(%d).\n", "vdcp_recv_list_of_id_var", 1, n, reinterpret_cast<const char*>(e + 1), n);
    if (n < 24) ++a.idCount;
    rest -= n + 1;
    e += n + 1;
  }
  list_end(a);
}

void port_status(DcuDevInf_t* d, int nd, const uint8_t* db, int device) {
  DcuDevArea_t& a = d->area;
  const bool was_valid = d->devFlags & kVdcpStatusValid;
  // The answer must hold the selector 5 and status bytes 0 to 4. Anything else makes the status
  // invalid, which also stops position from accepting times, and clears the collected error bits.
  if (nd < 6 || db[0] != 5) {
    d->devFlags &= ~kVdcpStatusValid;
    memset(a.status, 0, 5);
    memset(a.statusErrAcc, 0, sizeof a.statusErrAcc);
    tally(L().DEV_vtrStatusTallyRequest, device);
    return;
  }
  const bool changed = !was_valid || memcmp(a.status, db + 1, 5) != 0;
  memcpy(a.status, db + 1, 5);
  // Error bits are collected over successive answers, so a brief error stays visible in
  // statusErrAcc after the status itself has cleared.
  for (int i = 0; i < 3; ++i) a.statusErrAcc[i] |= a.status[2 + i];
  d->ansFlags |= TLDCU_RCV_STATUS;
  d->devFlags |= kVdcpStatusValid;
  if (a.openStep) {
    // Bit 7 of status byte 0 completes the open and is tested before the errors. Without it, any
    // bit of bytes 2 and 3 fails the open, as does any bit of byte 4 except 0x02 and 0x10, which
    // the mask 0xED leaves out.
    if (a.status[0] & 0x80) {
      a.openFlags |= TLDCU_RCV_CUE_DONE;
    } else if (a.status[2] || a.status[3] || (a.status[4] & 0xED)) {
      a.openFlags |= TLDCU_RCV_DEV_ERR;
      memcpy(a.openErrStat, a.status + 2, 3);
    }
  }
  if (changed) tally(L().DEV_vtrStatusTallyRequest, device);
}

void position(DcuDevInf_t* d, int nd, const uint8_t* db, int device) {
  if (nd < 5) return;
  DcuDevArea_t& a = d->area;
  const int req = db[0];
  if (req > 2) return;
  // Times are taken only from a port with valid status, a nonzero status byte 1 and the idle bit
  // clear. The order of answers therefore matters: status has to be decoded before the position.
  const bool ok = (d->devFlags & kVdcpStatusValid) && a.status[1] != 0 && !(a.status[0] & 0x01);
  // Selector 0 carries the remaining time and raises no tally; 1 and 2 both update the current
  // time.
  if (req == 0) {
    if (ok) {
      mask_time(a.vdcpRemainTime, db + 1);
      d->devFlags |= kVdcpRemainValid;
    } else {
      d->devFlags &= ~kVdcpRemainValid;
    }
    return;
  }
  if (!ok) {
    d->devFlags &= ~kVdcpTimeValid;
    tally(L().DEV_vtrCurTimeTallyRequest, device);
    return;
  }
  uint8_t t[4];
  mask_time(t, db + 1);
  // The drop-frame flag is saved before it is lost from the stored time. TLMC_RecvVdcpCueup puts
  // it back into the start position it sends.
  a.vdcpDropFrame = db[1] & 0x40;
  const bool changed = !(d->devFlags & kVdcpTimeValid) || memcmp(a.curTime, t, 4) != 0;
  memcpy(a.curTime, t, 4);
  d->devFlags |= kVdcpTimeValid;
  if (changed) tally(L().DEV_vtrCurTimeTallyRequest, device);
}

// 30.87 / B0.87 with the state byte and the name (zero padded, 24 bytes).
void active_id(DcuDevInf_t* d, uint8_t state, const char* id, int device) {
  DcuDevArea_t& a = d->area;
  const bool known = d->devFlags & kVdcpIdKnown;
  bool changed = false;
  if (state != 0 && id[0] != ' ' && id[0] != 0) {
    // The tally of the name is sent only on a change of name or state, or for the first name
    // known, so repeated polls with the same answer cause no traffic.
    if (memcmp(a.recallName, id, 24) != 0 || state != a.curIdState || !known) {
      memcpy(a.recallName, id, 24);
      d->devFlags |= kVdcpIdKnown;
      a.curIdState = state;
      if (device != 255 && device < kTlDevices &&
          strncmp(Get_p_CurrentClip_Filename(device), a.recallName, 24) == 0)
        Set_CurrentClip_Action(device, 5);
      // The clip action is set just when the new name equals the device's current clip.
      changed = true;
    }
  } else if ((a.status[0] & 0x01) && (a.recallName[0] != 0 || state != a.curIdState || !known)) {
    memset(a.recallName, 0, sizeof a.recallName);
    d->devFlags |= kVdcpIdKnown;
    a.curIdState = state;
    if (device != 255 && device < kTlDevices) Set_CurrentClip_Action(device, 0);
    changed = true;
  }
  if (changed && device != 255) TLMC_SendFileName(static_cast<uint8_t>(device));
}

// An STX answer of byte count `bc` (it fits the bytes handed over).
void decode(DcuDevInf_t* d, uint16_t id, int bc, const uint8_t* p, int device) {
  DcuDevArea_t& a = d->area;
  const uint8_t* db = p + 4;
  // The byte count includes CMD-1 and CMD-2, so the data is two bytes shorter. The cases below
  // check it against their own minimum.
  const int nd = bc - 2;  // data bytes
  switch (id) {
    case 0x3001: d->ansFlags |= TLDCU_RCV_PRT_OPN; return;
    case 0x3002:
    case 0x3011: fixed_list(a, bc, db); return;
    case 0xB002:
    case 0xB011: variable_list(a, bc, db); return;
    case 0x3005: port_status(d, nd, db, device); return;
    case 0x3006: position(d, nd, db, device); return;
    case 0x3007: {
      if (nd < 9) return;
      char name[24] = {};
      memcpy(name, db + 1, 8);
      active_id(d, db[0], name, device);
      return;
    }
    case 0xB007: {
      if (nd < 2) return;
      const int n = db[1];
      if (n + 2 > nd) {
        flog2("tl", "VDCP active ID of %d bytes beyond the answer's %d, dropped\n", n, nd - 2);
        return;
      }
      char name[24] = {};
      if (n <= 23) {
        memcpy(name, db + 2, static_cast<size_t>(n));
      } else {
        // A longer name is cut to 19 characters plus a four-character mark, 23 in all, so the last
        // byte remains zero.
        memcpy(name, db + 2, 19);
        memcpy(name + 19, " ...", 4);
      }
      active_id(d, db[0], name, device);
      return;
    }
    case 0x3008:
      d->ansFlags |= TLDCU_RCV_DEV_TYP;
      if (nd >= 3 && memcmp(db, "EVS", 3) == 0) {
        a.devType1 = VDCP_KIND_EVS;
        a.devType2 = EVS_STS_FOUND;
      } else {
        a.devType1 = nd >= 3 && memcmp(db, "Abe", 3) == 0 ? VDCP_KIND_ABEKAS : VDCP_KIND_OTHER;
      }
      return;
    case 0x3014:
    case 0xB014:
      if (!a.idListStep || nd < 4) return;
      // The size is stored in the same four-byte, frames-first form as the other times.
      mask_time(reinterpret_cast<uint8_t*>(&a.idSize), db);
      a.idListFlags |= TLDCU_RCV_FIL_SIZ;
      return;
    case 0xC018:
      // The capability is confirmed only while the question is outstanding (EVS_STS_ASKED), so a
      // stray answer has no effect.
      if (a.devType1 == VDCP_KIND_EVS && a.devType2 == EVS_STS_ASKED) a.devType2 = EVS_STS_LOOPRECUE_DEV;
      return;
    default: return;
  }
}
}  // namespace

// ---- commands ----
int vdcp_frame(uint8_t* out, int port, uint8_t cmd1, uint8_t cmd2, const uint8_t* data, int n) {
  if (port < 0 || port >= kDcuPorts || n < 0 || n > kDcuPayloadMax - 4) return 0;
  uint8_t msg[kDcuPayloadMax];
  msg[0] = 0x02;
  // The count takes in the two command bytes: a PLAY CUE with an 8-byte ID has 10 here, in a
  // message of 12 bytes.
  msg[1] = static_cast<uint8_t>(n + 2);
  msg[2] = cmd1;
  msg[3] = cmd2;
  if (n) memcpy(msg + 4, data, static_cast<size_t>(n));
  return TLDCU_WCMD_SioSend(out, port, n + 4, msg);
}

int vdcp_send(int priority, int unit, int port, uint8_t cmd1, uint8_t cmd2, const uint8_t* data, int n) {
  if (!unit_ok(unit) || port < 0 || port >= kDcuPorts || n < 0 || n > kDcuPayloadMax - 4) return 0;
  DcuSendBuf_t* b = TLKF_DcuGetSendBuf(unit, priority);
  if (!b) return 0;
  const int len = vdcp_frame(b->frame, port, cmd1, cmd2, data, n);
  // The buffer taken above is handed on even when the frame came out with length 0; the caller
  // then gets 0.
  TLKF_DcuSetSendBuf(b, static_cast<uint64_t>(len), DCU_SND_VDCP, 0, 0, 0, 0, 0);
  return len ? 1 : 0;
}

int TLMC_RecvVdcpStop(int pr, int u, int p) { return svdcp_idle(u, p) ? 0 : vdcp_send(pr, u, p, 0x10, 0x00, nullptr, 0); }
int TLMC_RecvVdcpPlay(int pr, int u, int p) { return vdcp_send(pr, u, p, 0x10, 0x01, nullptr, 0); }
int TLMC_RecvVdcpRec(int pr, int u, int p) {
  // Bit 0 comes from the bracketed hex number in the port's name, read by
  // vdcp_set_config_of_name_by_phs.
  if (vdcp_is_config_of_name_by_phs(u, p, 1) & 1) return TLMC_RecvVdcpContinue(pr, u, p);
  return vdcp_send(pr, u, p, 0x10, 0x02, nullptr, 0);
}
int TLMC_RecvVdcpStill(int pr, int u, int p) { return svdcp_idle(u, p) ? 0 : vdcp_send(pr, u, p, 0x10, 0x04, nullptr, 0); }
int TLMC_RecvVdcpContinue(int pr, int u, int p) { return vdcp_send(pr, u, p, 0x10, 0x06, nullptr, 0); }
int TLMC_VdcpMakeJogCmd(int pr, int u, int p, int8_t frames) {
  // The signed count travels as a two's complement byte: -1 is sent as 0xFF.
  const uint8_t n = static_cast<uint8_t>(frames);
  return vdcp_send(pr, u, p, 0x10, 0x07, &n, 1);
}
int vdcp_jog4(int pr, int u, int p, const uint8_t* bytes) { return vdcp_send(pr, u, p, 0x10, 0x07, bytes, 4); }
int TLMC_RecvVdcpJog(int pr, int u, int p, const uint8_t* bytes) { return vdcp_jog4(pr, u, p, bytes); }
int TLMC_RecvVdcpFF(int pr, int u, int p) {
  // The distance is sent high byte first. It equals 24 hours at 30 frames a second (86,400 x 30),
  // so the jog reaches past the end of a clip shorter than that.
  static const uint8_t kFwd[4] = {0x00, 0x27, 0x8D, 0x00};  // +2,592,000 frames
  return vdcp_jog4(pr, u, p, kFwd);
}
int TLMC_RecvVdcpRew(int pr, int u, int p) {
  static const uint8_t kBack[4] = {0xFF, 0xD8, 0x73, 0x00};  // -2,592,000 frames
  return vdcp_jog4(pr, u, p, kBack);
}
int TLMC_RecvVdcpVar(int pr, int u, int p, const uint8_t* speed) { return vdcp_send(pr, u, p, 0x10, 0x08, speed, 3); }
int vdcp_playcue(int pr, int u, int p, const char* name) { return send_id(pr, u, p, 0x20, 0x24, name, nullptr, 0); }
int TLMC_RecvVdcpOpen(int pr, int u, int p, const char* name) { return vdcp_playcue(pr, u, p, name); }

int TLMC_RecvVdcpCueup(int pr, int u, int p, const char* name, const uint8_t* cue, const uint8_t* duration) {
  DcuDevInf_t* d = TLKF_DcuGetDevInf(u, p);
  if (!d) return 0;
  uint8_t tail[8] = {};
  if (cue) {
    memcpy(tail, cue, 4);
    TLDCU_Lock(u);
    // The decoder writes the flag on another thread, hence the lock. Frame 0x12 goes out as 0x52
    // when the server last reported drop frame.
    tail[0] = static_cast<uint8_t>(tail[0] | d->area.vdcpDropFrame);
    TLDCU_Unlock(u);
  }
  memcpy(tail + 4, duration, 4);
  return send_id(pr, u, p, 0x20, 0x25, name, tail, 8);
}

int vdcp_recordinit(int pr, int u, int p, const char* name, const uint8_t* duration) {
  return send_id(pr, u, p, 0x20, 0x23, name, duration, 4);
}

int vdcp_portstatus(int pr, int u, int p) {
  static const uint8_t kAll = 0x05;  // status bytes 0 to 4
  return vdcp_send(pr, u, p, 0x30, 0x05, &kAll, 1);
}

int evs_set_looprecue(int pr, int u, int p, int mode) {
  const uint8_t m = static_cast<uint8_t>(mode);
  return vdcp_send(pr, u, p, 0xC0, 0x17, &m, 1);
}

int vdcpPrepareLoopRecue(int pr, int u, int p, int kind) {
  // The kinds are those returned by vdcp_get_looprecue_mode; its 0 and -1 both switch the mode
  // off.
  return evs_set_looprecue(pr, u, p, kind == 1 ? 2 : kind == 2 ? 3 : 0);
}

int TLMC_RecvVdcpManAllStop(int u, int p) {
  return setup_byte(u, p, 25) == 2 ? TLMC_RecvVdcpStop(1, u, p) : TLMC_RecvVdcpStill(1, u, p);
}

// ---- IDs ----
void vdcp_make_fixed_id(const char* name, uint8_t out[8]) {
  // Blanks go in first, so "CLIP1" ends as "CLIP1" and three blanks. A longer name is cut at 8
  // characters and no terminator is written.
  memset(out, ' ', 8);
  for (int i = 0; i < 8 && name[i]; ++i) out[i] = static_cast<uint8_t>(name[i]);
}

int vdcp_make_variable_id(const char* name24, uint8_t out[24]) {
  char buf[24];
  // Reads 24 bytes whatever the length of the name, so the caller must pass a full field. "AB"
  // followed by blanks yields 02 'A' 'B' and returns 3; a blank name yields a single zero byte.
  memcpy(buf, name24, sizeof buf);
  buf[23] = 0;
  int n = static_cast<int>(strlen(buf));
  while (n > 0 && buf[n - 1] == ' ') --n;
  out[0] = static_cast<uint8_t>(n);
  memcpy(out + 1, buf, static_cast<size_t>(n));
  return n + 1;
}

int vdcp_chkopenid(char* name24, bool fixed) {
  if (name24[0] == 0) return 0;
  if (fixed) {
    const size_t n = strnlen(name24, 24);
    // Names of 8 characters or more are left as they are; vdcp_make_fixed_id does the cutting when
    // the command is built.
    for (size_t i = n; i < 8; ++i) name24[i] = ' ';
  }
  return 1;
}

bool vdcp_fixed_ids(int unit, int port) { return setup_byte(unit, port, 31) == 1; }

// ---- answers ----
void TLKF_VdcpCmdDecode(void* dev, int length, const uint8_t* data, int device) {
  auto* d = static_cast<DcuDevInf_t*>(dev);
  if (!d || !data || length < 1) return;
  DevSndLst_t* list = &d->sndList;
  if (data[0] == 0x02) {
    if (length < 4) {
      flog2("tl", "VDCP answer of %d bytes without its command bytes, dropped\n", length);
      return;
    }
    const int bc = data[1];
    // Clears the answer bit of CMD-2 and the low nibble of CMD-1: B0.87 becomes 0xB007, the form
    // ident_of gives the command.
    const uint16_t id = static_cast<uint16_t>((data[2] << 8 | data[3]) & 0xF07F);
    bool pending = false;
    // Commands ahead of the matching one are taken as unanswered and removed. When none matches,
    // the list ends up empty and the answer is still decoded.
    while (const uint8_t* c = tl_get_dev_snd_lst(list)) {
      if (ident_of(c) == id) {
        pending = true;
        break;
      }
      tl_del_dev_snd_lst(list);
    }
    // The byte count must lie inside the bytes handed over.
    if (bc < 2 || bc + 2 > length)
      flog2("tl", "VDCP answer %02X.%02X: byte count %d beyond the %d bytes, dropped\n", data[2], data[3], bc, length);
    else
      decode(d, id, bc, data, device);
    // The command is removed even if its answer was malformed, so that it cannot be paired with a
    // later one.
    if (pending) tl_del_dev_snd_lst(list);
    return;
  }
  // ACK and NAK carry no command bytes, so they are credited to the entry at the front of the
  // list. With an empty list the identity is 0, and the flag goes to ansFlags.
  const uint8_t* c = tl_get_dev_snd_lst(list);
  const uint16_t id = c ? ident_of(c) : 0;
  if (data[0] == 0x04 || data[0] == 0x05) {
    uint64_t* flags = ack_target(d, id);
    if (data[0] == 0x04) {
      *flags |= TLDCU_RCV_STS_ACK;
    } else {
      *flags |= TLDCU_RCV_STS_NAK;
      d->area.nakCode = length > 1 ? data[1] : 0;
      d->area.nakCmd1 = static_cast<uint8_t>(id >> 8);
      d->area.nakCmd2 = static_cast<uint8_t>(id);
    }
  } else {
    flog2("tl", "VDCP answer beginning %02X: not an answer, dropped with its command\n", data[0]);
  }
  if (c) tl_del_dev_snd_lst(list);
}

// ---- status ----
void TLMC_VdcpGetStatus(void* dev, int* code, int unit, int port) {
  const auto* d = static_cast<const DcuDevInf_t*>(dev);
  if (!d || !code) return;
  // The decoder writes the block on "Cmd Handler": copy under the lock.
  uint8_t s[2];
  // The unit's lock guards only the block that belongs to this unit and port; any other block
  // passed in is read without it.
  const bool locked = TLKF_DcuGetDevInf(unit, port) == d;
  if (locked) TLDCU_Lock(unit);
  memcpy(s, d->area.status, 2);
  const uint8_t dir = d->area.vdcpDir;
  if (locked) TLDCU_Unlock(unit);
  const bool moving = dir != 0;
  // The order of the tests decides: no status byte 1 wins over idle, idle over the two
  // shuttle-like bits, and those over plain play. The bits 0x20 and 0x10 count only with a known
  // direction.
  if (s[1] == 0) {
    *code = 1;
  } else if (s[0] & 0x01) {
    *code = 2;
  } else if ((s[0] & 0x20) && (dir == 1 || dir == 2)) {
    *code = dir == 1 ? 14 : 15;
  } else if ((s[0] & 0x10) && (dir == 1 || dir == 2)) {
    *code = dir == 1 ? 16 : 17;
  } else if (s[0] == 4 && moving) {
    *code = (s[1] & 0x80) ? 3 : 9;
  } else {
    // Any of these options lets status byte 0 count in the last case. With 0x84 there, bit 7 of
    // byte 1 clear and the device moving, the code is 9; without the options it is 0. A device
    // standing still gets 8 either way.
    const bool loose = setup_byte(unit, port, 35) == 1 || setup_byte(unit, port, 36) == 1 ||
                       setup_byte(unit, port, 37) == 1 || (vdcp_is_config_of_name_by_phs(unit, port, 1) & 1);
    const uint8_t b = loose ? s[0] : 0;
    if ((b & 0x7F) == 4 && !(s[1] & 0x80))
      *code = moving ? 9 : 8;
    else
      *code = moving ? 0 : 8;
  }
}

int TLMC_VdcpGetCurrentFilename(int unit, int port, char out[24]) {
  DcuDevInf_t* d = TLKF_DcuGetDevInf(unit, port);
  if (!d) return 0;
  TLDCU_Lock(unit);
  // The whole field is copied, so a name filling all 24 bytes arrives without a terminator.
  // Without a device block `out` is left untouched.
  memcpy(out, d->area.curFileName, 24);
  TLDCU_Unlock(unit);
  return out[0] ? 1 : 0;
}

int TLKF_VdcpGetFileDur(uint8_t out[4]) {
  // A constant, not the length of a clip: BCD 12:00:00:00, frames first, used as the duration when
  // a cue-up reloads a clip.
  static const uint8_t kTwelveHours[4] = {0x00, 0x00, 0x00, 0x12};
  memcpy(out, kTwelveHours, 4);
  return 1;
}

int vdcp_geterrstat(const uint8_t* bytes) {
  // Bits are scanned from the top of each byte: 0x20 in byte 1, with byte 0 clear, is index 10 and
  // returns 11.
  for (int i = 0; i < 24; ++i)
    if (bytes[i / 8] & (0x80 >> (i % 8))) return i + 1;
  return -2;
}

void vdcp_setdirection(DcuDevInf_t* d, int device) {
  DcuDevArea_t& a = d->area;
  const uint8_t before = a.vdcpDir;
  if (!(d->devFlags & kVdcpTimeValid)) {
    a.vdcpDir = 0;
    a.vdcpDirHold = 0;
  } else {
    const uint8_t* t = a.curTime;
    // Hours go in the top byte, so comparing the packed BCD numbers orders them by time.
    const uint32_t now = static_cast<uint32_t>(t[3] & 0x3F) << 24 | static_cast<uint32_t>(t[2] & 0x7F) << 16 |
                         static_cast<uint32_t>(t[1] & 0x7F) << 8 | (t[0] & 0x3F);
    if (now != a.vdcpPrevTime) {
      a.vdcpDir = now > a.vdcpPrevTime ? 1 : 2;
      a.vdcpLastDir = a.vdcpDir;
      // The position may repeat between polls while the device moves. The direction therefore
      // survives 8 unchanged polls, and the ninth sets it to 0; vdcpLastDir keeps the last
      // movement beyond that.
      a.vdcpDirHold = 8;
    } else if (a.vdcpDirHold > 0) {
      --a.vdcpDirHold;
    } else {
      a.vdcpDir = 0;
    }
    a.vdcpPrevTime = now;
  }
  if (a.vdcpDir != before) tally(L().DEV_vtrStatusTallyRequest, device);
}
