/*
 * Turns recorder commands into serial frames, decodes the recorder's answers into the port's
 * device block, and finds the file handle for a run event. Extension commands pass through
 * sd9p_send, which puts a four-byte header before the data; send_raw then wraps the frame and
 * queues it. Answers enter at TLKF_Sd9pCmdDecode, which splits them by their first byte. The
 * decoder stores values and raises answer flags, plus separate flags for a running list, open or
 * name conversation. The decoder and the open-file list edits take no lock themselves, while the
 * lookup and the getters lock the unit around their reads.
 */
#include "timeline_dev/tl_ddr.h"

#include <cstring>

#include "common/flog.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_store.h"
#include "timeline/timeline_cmd.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tldev_links.h"

namespace {
TlDevLinks& L() { return TlDev_Links(); }

// A byte frame of `n` bytes: reads past its end give 0, and `has` says
// whether a range lies inside it.
struct View {
  const uint8_t* p;
  int n;
  uint8_t at(int i) const { return i >= 0 && i < n ? p[i] : 0; }
  bool has(int from, int count) const { return from >= 0 && count >= 0 && from + count <= n; }
  // A range not wholly inside the frame copies nothing and leaves `out` as it was, so callers
  // clear or preset the target first.
  void copy(void* out, int from, int count) const {
    if (has(from, count)) memcpy(out, p + from, static_cast<size_t>(count));
  }
  uint32_t be32(int from) const {
    return static_cast<uint32_t>(at(from)) << 24 | static_cast<uint32_t>(at(from + 1)) << 16 |
           static_cast<uint32_t>(at(from + 2)) << 8 | at(from + 3);
  }
};

int send_raw(int priority, int unit, int port, const uint8_t* msg, int n) {
  // Port and length are checked before a send buffer is taken, so a refused frame uses none up.
  if (port < 0 || port >= kDcuPorts || n < 1 || n > kDcuPayloadMax) return 0;
  DcuSendBuf_t* b = TLKF_DcuGetSendBuf(unit, priority);
  if (!b) return 0;
  // The buffer goes on to TLKF_DcuSetSendBuf even when wrapping gives length 0; only the return
  // value then tells the caller that nothing was sent.
  const int len = TLDCU_WCMD_SioSend(b->frame, port, n, msg);
  TLKF_DcuSetSendBuf(b, static_cast<uint64_t>(len), DCU_SND_DDR, 0, 0, 0, 0, 0);
  return len ? 1 : 0;
}

// The list must fit the 8-byte buffer; the callers pass two or three bytes, the header not being
// added here.
int send9(int priority, int unit, int port, std::initializer_list<uint8_t> bytes) {
  uint8_t msg[8];
  int n = 0;
  for (uint8_t b : bytes) msg[n++] = b;
  return send_raw(priority, unit, port, msg, n);
}

// Holds up to 16 data bytes; the longest list passed here is the positioned cue with 7.
int ext(int priority, int unit, int port, uint16_t command, std::initializer_list<uint8_t> data) {
  uint8_t d[16];
  int n = 0;
  for (uint8_t b : data) d[n++] = b;
  return sd9p_send(priority, unit, port, command, d, n);
}

int speed_cmd(int priority, int unit, int port, uint16_t command, uint8_t h, const uint8_t* s) {
  return ext(priority, unit, port, command, {h, s[0], s[1], s[2]});
}

void tally(void (*f)(int), int device) {
  if (f && device != 255) f(device);
}

// The flags an ACK or NAK goes to besides the answer flags: the running
// conversation's.
uint64_t* conversation_flags(DcuDevInf_t* d) {
  DcuDevArea_t& a = d->area;
  // The order matters when more than one is set: the list conversation comes before an open, and
  // an open before a name request. Only one of them gets the flag.
  if (a.idListStep) return &a.idListFlags;
  if (a.openStep) return &a.openFlags;
  if (a.nameReq) return &a.ddr.nameFlags;
  return nullptr;
}

void ack_nak(DcuDevInf_t* d, uint64_t bit) {
  d->ansFlags |= bit;
  if (uint64_t* f = conversation_flags(d)) *f |= bit;
}

void status_data(DcuDevInf_t* d, const View& v, int device) {
  DcuDevArea_t& a = d->area;
  // Compared before the copy below overwrites the old status. The first status counts as a change
  // whatever it holds. The caller has made sure of 11 bytes, so the nine at offset 2 exist.
  const bool changed = !(d->devFlags & kDdrStatusValid) || memcmp(a.status, v.p + 2, 9) != 0;
  v.copy(a.status, 2, 9);
  d->ansFlags |= kDdrAnsStatus;
  d->devFlags |= kDdrStatusValid;
  if (changed) tally(L().DEV_vtrStatusTallyRequest, device);
}

// 9-pin answers: true when the frame was one.
bool nine_pin(DcuDevInf_t* d, const View& v, int device) {
  const uint16_t id = static_cast<uint16_t>(v.at(0) << 8 | v.at(1));
  switch (id) {
    case 0x1001: ack_nak(d, kDdrAck); return true;
    case 0x1112:
      // A two-byte frame lacks the error data; it counts as recognised, so it is not logged, but
      // raises no flag.
      if (v.n == 2) return true;
      ack_nak(d, kDdrNak);
      d->area.nakCode = v.at(2);
      return true;
    case 0x1211:
      if (v.n < 4) return true;
      d->area.devType1 = v.at(2);
      d->area.devType2 = v.at(3);
      d->ansFlags |= kDdrAnsType;
      return true;
    case 0x7920:
      // Two command bytes and nine status bytes make 11; a shorter frame is swallowed without
      // touching the stored status.
      if (v.n >= 11) status_data(d, v, device);
      return true;
    default: return false;
  }
}

void post_name(int device) {
  if (device != 255) TLMC_SendFileName(static_cast<uint8_t>(device));
}

void file_list(DcuDevInf_t* d, int bc, const View& data) {
  DcuDevArea_t& a = d->area;
  const bool ours = data.at(0) == 0x00 && data.at(1) == 0x10;
  // A full entry needs 106 data bytes, as the last of its three values starts at 102 and takes
  // four. A shorter answer can only be the size, which needs 10 bytes to reach the end of the
  // value at 6. Whatever fits neither form ends a running list.
  if (bc < 106) {
    if (bc > 9 && ours) {
      a.idSize = static_cast<int32_t>(data.be32(6));
      if (a.idListStep) a.idListFlags |= kDdrListSize;
      return;
    }
  } else if (ours && a.idListStep) {
    // The entry is written at idCount, which is not advanced here, so it has to move on before the
    // next entry arrives.
    if (a.idList && a.idCount < kIdListMax) {
      TlIdListEnt_t* e = &a.idList[a.idCount];
      memset(e, 0, sizeof *e);
      data.copy(e->name, 6, 24);
      // Each value comes most significant byte first, the reverse of
      // the order the entry keeps it in.
      for (int i = 0; i < 3; ++i) e->value[i] = static_cast<int32_t>(data.be32(94 + 4 * i));
    } else {
      flog2("tl", "DDR file list: entry %d beyond the list, dropped\n", a.idCount + 1);
    }
    // Raised for a dropped entry too, so the conversation still sees that an answer came.
    a.idListFlags |= kDdrListEntry;
    return;
  }
  if (a.idListStep) a.idListFlags |= kDdrListEnd;
}

void handle_queue(DcuDevInf_t* d, int bc, const View& data, int device) {
  TlDdrArea_t& r = d->area.ddr;
  // Data byte 0 is not a handle. With data 00 05 07, bc is 3, n is 2 and the queue becomes 05 07.
  // The clamps keep an empty answer at 0 and a long one within the array.
  int n = bc - 1;
  if (n < 0) n = 0;
  if (n > kDdrOpenMax) n = kDdrOpenMax;
  memset(r.handleQueue, 0, sizeof r.handleQueue);
  data.copy(r.handleQueue, 1, n);
  r.handleCount = static_cast<uint8_t>(n);
  d->ansFlags |= kDdrAnsHandles;
  // The head of the queue becomes the current handle, but only on a ready device. An empty queue
  // leaves the current handle as it was, and an unchanged head posts no name.
  if ((d->devFlags & kDevReady) && n > 0 && r.handleQueue[0] != r.curHandle) {
    r.curHandle = r.handleQueue[0];
    post_name(device);
  }
}

void port_status(DcuDevInf_t* d, int bc, const View& data, int device) {
  TlDdrArea_t& r = d->area.ddr;
  if (data.at(0) != 0x00) return;
  const uint8_t kind = data.at(1);
  // Each kind is accepted only at its exact data length; any other combination is ignored without
  // a log line.
  if (bc == 3 && kind == 0x06) {
    r.portMode = data.at(2);
    d->ansFlags |= kDdrAnsPortMode;
  } else if (bc == 5 && kind == 0xBA) {
    // Byte 4 counts as a handle only when byte 2 is 1; otherwise the current handle becomes 0,
    // none.
    const uint8_t h = data.at(2) == 1 ? data.at(4) : 0;
    // The first report posts the name even if the handle is the same, because the known flag is
    // set only after this test.
    if (h != r.curHandle || !(d->devFlags & kDdrCurHandleKnown)) {
      r.curHandle = h;
      post_name(device);
    }
    d->devFlags |= kDdrCurHandleKnown;
  } else if (bc == 6 && kind == 0x88) {
    // Swaps each pair of bytes so the low one comes first, as ddrReportedDelays reads them. Data
    // bytes 2 to 5 of 00 0A 00 05 are stored as 0A 00 05 00, giving play 10 and cue 5.
    const uint8_t order[4] = {3, 2, 5, 4};
    for (int i = 0; i < 4; ++i) r.portInfo[i] = data.at(order[i]);
    d->ansFlags |= kDdrAnsPortInfo;
  }
}

void times(DcuDevInf_t* d, int bc, const View& data, int device) {
  if (bc < 3) return;
  DcuDevArea_t& a = d->area;
  const uint8_t which = data.at(1), invalid = data.at(2);
  struct Slot {
    uint8_t bit;
    uint8_t* time;
    bool user;
    uint64_t flag;
  };
  // The slots stand in the order their times follow in the answer. LTC and VITC carry four
  // user-bit bytes after the time and share one userBits field, so VITC wins when both are valid.
  const Slot slots[3] = {{0x01, a.curTime, false, kDdrTimerValid},
                         {0x02, a.tcTime, true, kDdrLtcValid},
                         {0x04, a.vitcTime, true, kDdrVitcValid}};
  int at = 3;
  bool changed = false;
  for (const Slot& s : slots) {
    if (!(which & s.bit)) continue;
    const int size = s.user ? 8 : 4;
    // A slot cut short ends the decoding; this test also keeps the memcmp below inside the data.
    if (!data.has(at, size)) break;
    // An invalid time keeps its old value and flag, yet still takes up its bytes. With which 05
    // and invalid 01, the timer at 3 to 6 is skipped and VITC is read from 7.
    if (!(invalid & s.bit)) {
      changed |= !(d->devFlags & s.flag) || memcmp(s.time, data.p + at, 4) != 0;
      data.copy(s.time, at, 4);
      if (s.user) data.copy(a.userBits, at + 4, 4);
      d->devFlags |= s.flag;
    }
    at += size;
  }
  if (changed) tally(L().DEV_vtrCurTimeTallyRequest, device);
}

void extension(DcuDevInf_t* d, const View& v, int device) {
  const int bc = v.at(1);
  // The frame's own count must fit the bytes received. The view made below ends at that count, so
  // trailing bytes are not read as data.
  if (!v.has(4, bc)) {
    flog2("tl", "DDR answer %02X %02X: %d data bytes beyond the %d bytes, dropped\n", v.at(2), v.at(3), bc, v.n);
    return;
  }
  const View data{v.p + 4, bc};
  DcuDevArea_t& a = d->area;
  TlDdrArea_t& r = a.ddr;
  switch (v.at(2) << 8 | v.at(3)) {
    case 0x1581: file_list(d, bc, data); return;
    case 0x1800: {
      // Code, state and handle from data byte 1 on, as far as the answer
      // carries them.
      const int n = bc > 3 ? 3 : 1;
      // Preset with the stored values, so parts the answer lacks survive. Up to three data bytes
      // can change only the code; four or more replace all three.
      uint8_t f[3] = {r.openCode, r.openState, r.openHandle};
      data.copy(f, 1, n);
      r.openCode = f[0], r.openState = f[1], r.openHandle = f[2];
      if (a.openStep) a.openFlags |= kDdrOpenAnswer;
      return;
    }
    case 0x1801: handle_queue(d, bc, data, device); return;
    case 0x18D2: port_status(d, bc, data, device); return;
    case 0x1B82:
      // An answer for a handle other than askHandle is ignored, so it cannot be stored under the
      // wrong file. The length covers two leading bytes and a 24-byte name.
      if (bc >= 26 && data.at(0) == r.askHandle && data.at(1) == 0) {
        memset(a.recallName, 0, sizeof a.recallName);
        data.copy(a.recallName, 2, 24);
        d->ansFlags |= kDdrAnsFileName;
        if (a.nameReq) r.nameFlags |= kDdrAnsFileName;
      }
      return;
    case 0x1BC0: times(d, bc, data, device); return;
    case 0x1BD0:
      if (bc >= 3 && data.at(0) == r.askHandle && data.at(1) == 12) {
        a.curIdState = data.at(2);
        d->ansFlags |= kDdrAnsFileStatus;
        if (a.nameReq) r.nameFlags |= kDdrAnsFileStatus;
      }
      return;
    default: return;
  }
}

bool same_name(const char* a, const char* b) { return strncmp(a, b, 24) == 0; }

// The open entry of (event, key, name), or any key -1 entry of the name
// when `event` is 0 and `any` is set.
int find(const TlDdrArea_t& r, uint64_t event, int key, const char* name, bool menu_only) {
  for (int i = 0; i < r.openCount && i < kDdrOpenMax; ++i) {
    const TlDdrOpenEnt_t& e = r.openList[i];
    // Entries in another state are passed over, so a file listed but not yet open yields no
    // handle. The first match wins.
    if (e.state != kDdrFileOpen || !same_name(e.name, name)) continue;
    if (menu_only ? e.key == -1 : (e.event == event && e.key == key)) return e.handle;
  }
  return 0;
}

// Events are matched by address, not content: two equal records at different addresses are
// different events.
uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }
}  // namespace

// Normal speed, 1000 or 0x0003E8, becomes 00 03 E8; the same in reverse becomes 80 03 E8.
void sd9p_speed_bytes(uint32_t value, uint8_t out[3]) {
  out[0] = static_cast<uint8_t>(value >> 16);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value);
}

int sd9p_send(int priority, int unit, int port, uint16_t command, const uint8_t* data, int n) {
  // Leaves room for the four header bytes. `data` may be null when n is 0, since the copy is then
  // skipped.
  if (n < 0 || n > kDcuPayloadMax - 4) return 0;
  uint8_t msg[kDcuPayloadMax];
  msg[0] = 0x30;
  msg[1] = static_cast<uint8_t>(n);
  msg[2] = static_cast<uint8_t>(command >> 8);
  msg[3] = static_cast<uint8_t>(command);
  if (n) memcpy(msg + 4, data, static_cast<size_t>(n));
  return send_raw(priority, unit, port, msg, n + 4);
}

int TLMC_RecvSd9pDeviceType(int pr, int u, int p) { return send9(pr, u, p, {0x00, 0x11}); }
// The 09 matches the nine status bytes the decoder expects in a 79 20 answer.
int TLMC_RecvSd9pStatus(int pr, int u, int p) { return send9(pr, u, p, {0x61, 0x20, 0x09}); }
int TLMC_RecvSd9pFF(int u, int p) { return send9(1, u, p, {0x20, 0x10}); }
int TLMC_RecvSd9pRew(int u, int p) { return send9(1, u, p, {0x20, 0x20}); }
int TLMC_RecvSd9pPortStatus(int pr, int u, int p, uint8_t a, uint8_t b) { return ext(pr, u, p, 0x17D2, {0x00, a, b}); }
int TLMC_RecvSd9pFileHandleQueue(int pr, int u, int p) { return ext(pr, u, p, 0x1701, {0x00}); }
int TLMC_RecvSd9pCurrentTime(int pr, int u, int p, uint8_t m) { return ext(pr, u, p, 0x1AC0, {0x00, m}); }
// The decoder accepts the answer only if its handle equals askHandle, so that field must hold `h`
// before the answer arrives. The same goes for TLMC_RecvSd9pFileEntryData.
int TLMC_RecvSd9pFileStatus(int pr, int u, int p, uint8_t h, uint8_t a, uint8_t b) {
  return ext(pr, u, p, 0x1AD0, {h, a, b});
}
int TLMC_RecvSd9pFileEntryData(int pr, int u, int p, uint8_t h, uint8_t a, uint8_t b) {
  return ext(pr, u, p, 0x1A82, {h, a, b});
}
int TLMC_RecvSd9pStop(int pr, int u, int p) { return ext(pr, u, p, 0x1900, {0x00}); }
int TLMC_RecvSd9pStill(int pr, int u, int p) { return TLMC_RecvSd9pStop(pr, u, p); }
int TLMC_RecvSd9pAllStop(int pr, int u, int p) { return TLMC_RecvSd9pStop(pr, u, p); }
int TLMC_RecvSd9pClose(int u, int p, uint8_t h) { return ext(1, u, p, 0x1901, {h}); }
int TLMC_RecvSd9pStbOff(int u, int p) { return TLMC_RecvSd9pClose(u, p, 0); }
int TLMC_RecvSd9pPlay(int pr, int u, int p, int h) { return ext(pr, u, p, 0x1902, {static_cast<uint8_t>(h)}); }
int TLMC_RecvSd9pRec(int u, int p) { return ext(1, u, p, 0x1903, {0x00}); }
int TLMC_RecvSd9pPlayDur(int pr, int u, int p, uint8_t h, const uint8_t* t) {
  return ext(pr, u, p, 0x1904, {h, t[3], t[2], t[1], t[0]});
}
int TLMC_RecvSd9pVar(int pr, int u, int p, int h, const uint8_t* speed) {
  uint8_t s[3];
  // Rebuilds the value from its low-first bytes so it can be sent high first: E8 03 80 goes out as
  // 80 03 E8.
  sd9p_speed_bytes(static_cast<uint32_t>(speed[0]) | static_cast<uint32_t>(speed[1]) << 8 |
                       static_cast<uint32_t>(speed[2]) << 16,
                   s);
  return speed_cmd(pr, u, p, 0x1912, static_cast<uint8_t>(h), s);
}
int TLMC_RecvSd9pCueup(int pr, int u, int p, uint8_t h, int with_position, int cue_type, const uint8_t* pos) {
  if (!with_position) return ext(pr, u, p, 0x1915, {h, 0x01, 0x00});
  static const uint8_t kMode[3] = {6, 7, 5};
  // Checked before cue_type indexes kMode; a refused cue returns 0 with nothing queued.
  if (cue_type < 0 || cue_type > 2 || !pos) return 0;
  // The masks strip the upper bits of hours, minutes and seconds, while frames go out whole.
  // Position 10 85 02 41 is sent as 01 02 05 10.
  return ext(pr, u, p, 0x1915,
             {h, kMode[cue_type], 0x00, static_cast<uint8_t>(pos[3] & 0x3F), static_cast<uint8_t>(pos[2] & 0x7F),
              static_cast<uint8_t>(pos[1] & 0x7F), pos[0]});
}
int TLMC_RecvSd9pOAStandbyON(int pr, int u, int p, uint8_t h) { return ext(pr, u, p, 0x1919, {h}); }

// Builds the frame into the caller's buffer instead of queueing it; `out` needs room for the
// wrapped frame, not just these 8 bytes.
int sd9p_wcmd_fil_jog(uint8_t* out, int port, const uint8_t* s) {
  const uint8_t msg[8] = {0x30, 0x04, 0x19, 0x11, 0x00, s[0], s[1], s[2]};
  return TLDCU_WCMD_SioSend(out, port, 8, msg);
}
int TLMC_Sd9pMakeJogCmd(uint8_t* out, int port, const uint8_t* step) { return sd9p_wcmd_fil_jog(out, port, step); }

void TLKF_Sd9pCmdDecode(void* dev, int length, const uint8_t* data, int device) {
  auto* d = static_cast<DcuDevInf_t*>(dev);
  if (!d || !data || length <= 0) return;
  const View v{data, length};
  if ((v.at(0) & 0xF0) == 0x30) {
    // The answer code sits in bytes 2 and 3, so a shorter frame cannot be told apart.
    if (length < 4) {
      flog2("tl", "DDR answer of %d bytes without its answer code, dropped\n", length);
      return;
    }
    extension(d, v, device);
    return;
  }
  if (length >= 2 && nine_pin(d, v, device)) return;
  flog2("tl", "DDR answer beginning %02X %02X (%d bytes): not known, dropped\n", v.at(0), v.at(1), length);
}

void sd9pAddFileOpenList(DcuDevInf_t* d, uint8_t handle, uint8_t state, const char* name, int16_t key,
                         uint64_t event) {
  TlDdrArea_t& r = d->area.ddr;
  // Handles are not checked for duplicates. A handle added twice has two entries, and
  // sd9pDelFileOpenList removes just the first.
  if (r.openCount >= kDdrOpenMax) {
    flog2("tl", "DDR open-file list full: handle %d not kept\n", handle);
    return;
  }
  TlDdrOpenEnt_t& e = r.openList[r.openCount++];
  e.handle = handle;
  e.state = state;
  memset(e.name, 0, sizeof e.name);
  // A 24-character name fills the field without a terminating zero, which is why names are
  // compared with a length limit.
  if (name) memcpy(e.name, name, strnlen(name, sizeof e.name));
  e.key = key;
  e.event = event;
}

void sd9pDelFileOpenList(DcuDevInf_t* d, uint8_t handle) {
  TlDdrArea_t& r = d->area.ddr;
  for (int i = 0; i < r.openCount && i < kDdrOpenMax; ++i) {
    if (r.openList[i].handle != handle) continue;
    // With five entries and a match at index 1, three move up; for the last entry the size is 0.
    memmove(&r.openList[i], &r.openList[i + 1], sizeof(TlDdrOpenEnt_t) * static_cast<size_t>(r.openCount - i - 1));
    --r.openCount;
    return;
  }
}

int TLKF_GetSd9pFileHandle(int device, int unit, int port, int key, const uint8_t* event, const char* name) {
  if (!name || !name[0]) return 0;
  DcuDevInf_t* d = TLKF_DcuGetDevInf(unit, port);
  if (!d) return 0;
  char n[24] = {};
  memcpy(n, name, strnlen(name, sizeof n));
  TLDCU_Lock(unit);
  // Copies the whole area so that the searches below run without holding the lock.
  const TlDdrArea_t r = d->area.ddr;
  TLDCU_Unlock(unit);
  if (int h = find(r, addr(event), key, n, false)) return h;
  // An exact match needs no valid device, but the mask and the Kfinfo index below do.
  if (device < 0 || device >= kTlDevices) return 0;
  const uint16_t mask = static_cast<uint16_t>(1u << device);
  // A work-buffer event has its own address, so the search is repeated with the stored event of
  // the current keyframe. Failing that, a file of the same name opened under key -1 serves.
  if (event && event == kfl_GetWorkBufVtrDTB(mask)) {
    if (const int cur = Kfinfo[device].curKf; cur > 0)
      if (int h = find(r, addr(TLKF_DevGetKFBuf(device, cur)), key, n, false)) return h;
    return find(r, 0, -1, n, true);
  }
  if (event && event == kfl_VTRRegAttrGet(mask, KF_ATTR_REWIND)) return find(r, 0, -1, n, true);
  return 0;
}

int TLKF_DevGetPortStatus(int unit, int port, int* out) {
  DcuDevInf_t* d = TLKF_DcuGetDevInf(unit, port);
  if (!d || !out) return 0;
  TLDCU_Lock(unit);
  const bool known = d->devFlags & kDdrPortModeKnown;
  // Bits 4 and 5 hold the mode: 0x20 gives 2, 0 is reported as 3, and the value 3 is refused with
  // `out` untouched.
  const int mode = (d->area.ddr.portMode >> 4) & 3;
  TLDCU_Unlock(unit);
  if (!known || mode == 3) return 0;
  *out = mode == 0 ? 3 : mode;
  return 1;
}

void ddrReportedDelays(int unit, int port, int* play, int* cue) {
  DcuDevInf_t* d = TLKF_DcuGetDevInf(unit, port);
  if (!d) return;
  TLDCU_Lock(unit);
  const uint8_t* i = d->area.ddr.portInfo;
  const int p = i[0] | i[1] << 8, c = i[2] | i[3] << 8;
  TLDCU_Unlock(unit);
  if (play) *play = p;
  if (cue) *cue = c;
}

int TLKF_Sd9pGetPlayDelay(int unit, int port) {
  DcuDevInf_t* d = TLKF_DcuGetDevInf(unit, port);
  if (!d) return 0;
  TLDCU_Lock(unit);
  const bool valid = d->devFlags & (1ull << 7);
  // Released before the call below, since ddrReportedDelays takes the lock itself.
  TLDCU_Unlock(unit);
  int p = 0;
  if (valid) ddrReportedDelays(unit, port, &p, nullptr);
  return p;
}

int ddrCurHandle(int device) {
  int unit = 0, port = 0;
  if (!TLMC_GetUnitPort(device, &unit, &port)) return 0;
  DcuDevInf_t* d = TLKF_DcuGetDevInf(unit, port);
  if (!d) return 0;
  TLDCU_Lock(unit);
  const int h = d->area.ddr.curHandle;
  TLDCU_Unlock(unit);
  return h;
}

int TLMC_DDRGetCurrentFilename(int unit, int port, char out[24]) {
  DcuDevInf_t* d = TLKF_DcuGetDevInf(unit, port);
  if (!d || !out) return 0;
  TLDCU_Lock(unit);
  // The copy has no terminating zero when the name takes all 24 bytes. An empty name is copied
  // too, but returns 0.
  memcpy(out, d->area.curFileName, 24);
  TLDCU_Unlock(unit);
  return out[0] != 0;
}
