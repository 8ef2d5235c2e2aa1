#include "timeline_dev/tl_vtr.h"

#include <cmath>
#include <cstring>

#include "common/flog.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_vtrspd.h"
#include "timeline_dev/tldev_links.h"

uint8_t vtrDmcSpeed[kVtrDmcSpeeds][2];
uint8_t vtrPlayWithVar[12][40];

namespace {

// N = 32 x log10(v): N1 the integer part, N2 the fraction x 256, truncated.
struct SpeedTable {
  SpeedTable() {
    vtrDmcSpeed[0][0] = 0x00, vtrDmcSpeed[0][1] = 0x00;
    vtrDmcSpeed[1][0] = 0x01, vtrDmcSpeed[1][1] = 0x47;
    for (int v = 2; v < kVtrDmcSpeeds; ++v) {
      // Whole multiples of 1/256 exactly: 10 and 100 give 20 00 and 40 00.
      const long n = static_cast<long>(std::floor(32.0 * std::log10(static_cast<double>(v)) * 256.0 + 1e-9));
      vtrDmcSpeed[v][0] = static_cast<uint8_t>(n >> 8);
      vtrDmcSpeed[v][1] = static_cast<uint8_t>(n & 0xFF);
    }
  }
} g_speed_table;

int queue(int priority, int unit, int port, const uint8_t* bytes, int n) {
  DcuSendBuf_t* b = TLKF_DcuGetSendBuf(unit, priority);
  if (!b) return 0;
  const int len = TLDCU_WCMD_SioSend(b->frame, port, n, bytes);
  TLKF_DcuSetSendBuf(b, static_cast<uint64_t>(len), DCU_SND_9PIN, 0, 0, 0, 0, 0);
  return len ? 1 : 0;
}
int queue2(int priority, int unit, int port, uint8_t c1, uint8_t c2) {
  const uint8_t cmd[] = {c1, c2};
  return queue(priority, unit, port, cmd, 2);
}
int queue3(int priority, int unit, int port, uint8_t c1, uint8_t c2, uint8_t d) {
  const uint8_t cmd[] = {c1, c2, d};
  return queue(priority, unit, port, cmd, 3);
}
int speed_frame(uint8_t* out, int port, uint8_t c2, const uint8_t* n) {
  const uint8_t cmd[] = {0x22, c2, n[0], n[1]};
  return TLDCU_WCMD_SioSend(out, port, 4, cmd);
}

void tally(void (*f)(int), int device) {
  if (f && device != 255) f(device);
}
// Stores `n` bytes; a change or a first store (valid bit clear) asks the
// tally.
void store(DcuDevInf_t* d, uint8_t* to, const uint8_t* from, int n, uint64_t valid, void (*req)(int), int device) {
  const bool changed = !(d->devFlags & valid) || memcmp(to, from, static_cast<size_t>(n)) != 0;
  memcpy(to, from, static_cast<size_t>(n));
  d->devFlags |= valid;
  if (changed) tally(req, device);
}

int time_source(int unit, int port) {
  const uint8_t* r = TLMC_GetSioDevInf(unit, port);
  return r ? r[36] : 0;
}

void restart(DcuDevInf_t* d, int unit, int port) {
  tl_clr_dev_snd_lst(&d->sndList);
  TLMC_RecvVtrDeviceType(2, unit, port);
  d->devFlags = 0;
  d->ansFlags = 0;
  d->senseCount = 0;
  d->senseStep = 3;
}

// Matching of answer `a` to the pending command `c` (see the decoder).
enum Match { M_TAKE, M_DROP, M_END };
bool in(uint16_t a, std::initializer_list<uint16_t> set) {
  for (uint16_t s : set)
    if (a == s) return true;
  return false;
}
Match match(uint16_t a, const uint8_t* c) {
  const uint16_t cmd = static_cast<uint16_t>(c[0] << 8 | c[1]);
  if (a == 0x1112) return M_TAKE;
  switch (cmd) {
    case 0x0011: return a == 0x1211 ? M_TAKE : M_DROP;
    case 0x610A: return in(a, {0x7408, 0x7409}) ? M_TAKE : a == 0x7808 ? M_END : M_DROP;
    case 0x610C:
      return in(a, {0x7400, 0x7404, 0x7405, 0x7406, 0x7407, 0x7414, 0x7416, 0x7804, 0x7806, 0x7814, 0x7816})
                 ? M_TAKE
                 : a == 0x700D ? M_END : M_DROP;
    case 0xA014:
    case 0xA015: return in(a, {0x8014, 0x8814}) ? M_TAKE : M_DROP;
    case 0xA115:
    case 0xA214: return in(a, {0x8014, 0x8A14}) ? M_TAKE : M_DROP;
    default: break;
  }
  if ((c[0] & 0xF0) == 0x60) return (a & 0xFF) == c[1] ? M_TAKE : M_DROP;
  return a == 0x1001 ? M_TAKE : M_DROP;
}

void set_if(uint64_t* flags, uint8_t step, uint64_t bit) {
  if (step) *flags |= bit;
}
// The extra effect of an ACK or NAK on the pending command.
void ack_nak_extra(DcuDevArea_t& a, uint16_t* infoFlags, const uint8_t* c, uint64_t bit) {
  const uint16_t cmd = static_cast<uint16_t>(c[0] << 8 | c[1]);
  switch (cmd) {
    case 0x2831:
    case 0x4041:
    case 0x4A14: set_if(&a.openFlags, a.openStep, bit); break;
    case 0x6120:
    case 0xA20E:
      set_if(&a.folderChangeFlags, a.folderChangeStep, bit);
      set_if(&a.openFlags, a.openStep, bit);
      break;
    case 0x6223: *infoFlags = static_cast<uint16_t>((*infoFlags | 0x0200) & ~0x0002); break;
    case 0x6225:
      if (c[2] == 0x14)
        *infoFlags = static_cast<uint16_t>((*infoFlags | 0x0100) & ~0x0001);
      else if (c[2] == 0xAF)
        *infoFlags = static_cast<uint16_t>((*infoFlags | 0x0400) & ~0x0004);
      else
        *infoFlags = static_cast<uint16_t>((*infoFlags | 0x0500) & ~0x0005);
      break;
    case 0xA00F: set_if(&a.folderNameFlags, a.folderNameStep, bit); break;
    case 0xA02A:
    case 0xA02B: set_if(&a.folderListFlags, a.folderListStep, bit); break;
    case 0xA115:
    case 0xA214:
    case 0xA217:
    case 0xAA13: set_if(&a.idListFlags, a.idListStep, bit); break;
    default: break;
  }
}

int32_t be32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

void info(uint16_t* flags, uint8_t* to, const uint8_t* from, int n, bool whole, int k) {
  if (whole) {
    memcpy(to, from, static_cast<size_t>(n));
    *flags = static_cast<uint16_t>((*flags | (1u << k)) & ~(1u << (k + 8)));
  } else {
    *flags = static_cast<uint16_t>((*flags | (1u << (k + 8))) & ~(1u << k));
  }
}

void mirror_open(DcuDevArea_t& a) {
  a.openFlags &= ~((1ull << 13) | (1ull << 15));
  if (a.status[3] & 0x01) a.openFlags |= 1ull << 13;
  if (a.status[3] & 0x80) a.openFlags |= 1ull << 15;
}

TlIdListEnt_t* next_entry(DcuDevArea_t& ar) {
  TlIdListEnt_t* e = &ar.idList[ar.idCount];
  memset(e->name, 0, sizeof e->name);
  for (int32_t& v : e->value) v = -1;
  return e;
}

// 8A 14: entries {BE16 length E, E bytes} after the remaining count R,
// walked only inside the answer.
void id_list_walk(DcuDevArea_t& ar, int len, const uint8_t* db) {
  int R = db[0] << 8 | db[1];
  if (R == 0) {
    ar.idListFlags |= 1ull << 11;
    flog("%s(%d): not found variable ids.\n", "TLKF_VtrCmdDecode", 1);
    return;
  }
  if (R > len - 4) R = len - 4;
  const uint8_t* e = db + 2;
  while (ar.idCount < kIdListMax && R >= 2) {
    const int E = e[0] << 8 | e[1];
    if (R < E + 2) break;
    if (E <= 23) {
      memcpy(next_entry(ar)->name, e + 2, static_cast<size_t>(E));
      ++ar.idCount;
    } else {
      flog("%s(%d): ID[%.*s] is too long(%d).\n", "TLKF_VtrCmdDecode", 1, E, reinterpret_cast<const char*>(e + 2), E);
    }
    R -= E + 2;
    e += E + 2;
  }
  ar.idListFlags |= R == 0 && ar.idCount < kIdListMax ? 1ull << 8 : 1ull << 11;
}

// 82 2A / 82 2B: folder names {BE16 length E, E bytes} within the N
// bytes that follow the count, walked only inside the answer.
void folder_list_walk(DcuDevArea_t& ar, int len, const uint8_t* db) {
  int R = db[0] << 8 | db[1];
  if (len < R + 4) return;
  const uint8_t* e = db + 2;
  uint64_t end = 1ull << 16;
  while (R > 2) {
    if (ar.fileReq.folderCount >= kIdListMax) {
      end = 1ull << 19;
      break;
    }
    const int E = e[0] << 8 | e[1];
    if (E + 2 > R) break;
    if (E <= 23) {
      TlIdListEnt_t* f = &ar.fileReq.folderList[ar.fileReq.folderCount];
      memset(f, 0, sizeof *f);
      memcpy(f->name, e + 2, static_cast<size_t>(E));
      ++ar.fileReq.folderCount;
    }
    R -= E + 2;
    e += E + 2;
  }
  if (R <= 2 && ar.fileReq.folderCount >= kIdListMax) end = 1ull << 19;
  ar.folderListFlags |= end;
}

// The effect of answer `a` (L bytes at `p`, data byte k at p[k + 2]).
void decode(DcuDevInf_t* d, uint16_t a, int len, const uint8_t* p, const uint8_t* c, int device) {
  DcuDevArea_t& ar = d->area;
  const uint8_t* db = p + 2;
  switch (a) {
    case 0x1001:
      d->ansFlags |= kAnsAck;
      if (c) ack_nak_extra(ar, &ar.infoFlags, c, kAnsAck);
      return;
    case 0x1112:
      if (len == 2) return;
      d->ansFlags |= kAnsNak;
      ar.nakCode = db[0];
      ar.nakCmd1 = c ? c[0] : 0;
      ar.nakCmd2 = c ? c[1] : 0;
      if (c) ack_nak_extra(ar, &ar.infoFlags, c, kAnsNak);
      return;
    case 0x1211:
      if (len < 4) return;
      ar.devType1 = db[0];
      ar.devType2 = db[1];
      d->ansFlags |= kAnsType;
      return;
    case 0x7025:
      if (c && c[0] == 0x62 && c[1] == 0x25) ack_nak_extra(ar, &ar.infoFlags, c, kAnsAck);
      return;
    case 0x7400:
      if (len >= 6) store(d, ar.curTime, db, 4, kVtrCurTimeValid, TlDev_Links().DEV_vtrCurTimeTallyRequest, device);
      return;
    case 0x7404:
    case 0x7406:
    case 0x7414:
    case 0x7416:
      if (len >= 6) store(d, ar.tcTime, db, 4, kVtrTcValid, TlDev_Links().DEV_vtrCurTimeTallyRequest, device);
      return;
    case 0x7425: info(&ar.infoFlags, ar.info0, db, 4, len >= 6, 0); return;
    case 0x7804:
    case 0x7806:
    case 0x7814:
    case 0x7816:
      if (len < 10) return;
      store(d, ar.tcTime, db, 4, kVtrTcValid, TlDev_Links().DEV_vtrCurTimeTallyRequest, device);
      memcpy(ar.userBits, db + 4, 4);
      return;
    case 0x7920:
    case 0x7A20: {
      const int n = a == 0x7920 ? 9 : 10;
      if (len < n + 2) return;
      store(d, ar.status, db, n, kVtrStatusValid, TlDev_Links().DEV_vtrStatusTallyRequest, device);
      if (a == 0x7A20) set_if(&ar.folderChangeFlags, ar.folderChangeStep, 1ull << 1);
      if (ar.openStep) mirror_open(ar);
      if (a == 0x7A20 || !ar.openStep) d->ansFlags |= kAnsStatus;
      return;
    }
    case 0x7E23: info(&ar.infoFlags, ar.info1, db + 2, 12, len >= 16, 1); return;
    case 0x7F25: info(&ar.infoFlags, ar.info2, db, 15, len >= 17, 2); return;
    case 0x8013:
      if (!ar.idListStep) return;
      ar.idListFlags |= 1ull << 10;
      memset(ar.idInfoData, 0xFF, sizeof ar.idInfoData);
      ar.idSize = -1;
      return;
    case 0x8014:
      if (ar.idListStep) ar.idListFlags |= 1ull << 11;
      return;
    case 0x8017:
      if (!ar.idListStep) return;
      ar.idSize = -1;
      ar.idListFlags |= 1ull << 9;
      return;
    case 0x802A:
    case 0x802B:
      if (ar.folderListStep) ar.folderListFlags |= 1ull << 19;
      return;
    case 0x822A:
    case 0x822B:
      if (ar.folderListStep && ar.fileReq.folderList && len >= 4) folder_list_walk(ar, len, db);
      return;
    case 0x820F: {
      memset(ar.idInfo, 0, sizeof ar.idInfo);
      // Data bytes 0 to 3 (entry count and size) must be there.
      if (len >= 6) {
        const int N = db[0] << 8 | db[1];
        const int E = db[2] << 8 | db[3];
        // The entry must lie inside the answer (data byte 4 on).
        if (N > 2 && len >= N + 4 && E != 0 && E <= N - 2 && E + 6 <= len) {
          if (E <= 23) {
            memcpy(ar.idInfo, db + 4, static_cast<size_t>(E));
          } else {
            memcpy(ar.idInfo, db + 4, 23);
            memcpy(ar.idInfo + 20, "...", 3);
          }
        }
      }
      set_if(&ar.folderNameFlags, ar.folderNameStep, 1ull << 20);
      d->ansFlags |= kAnsIdInfo;
      return;
    }
    case 0x8417:
      // Data bytes 0 to 3 must be there.
      if (!ar.idListStep || len < 6) return;
      ar.idSize = be32(db);
      ar.idListFlags |= 1ull << 9;
      return;
    case 0x8814:
      // One entry: data bytes 0 to 7.
      if (!ar.idListStep || !ar.idList || len < 10) return;
      if (ar.idCount < kIdListMax) {
        memcpy(next_entry(ar)->name, db, 8);
        ++ar.idCount;
      }
      ar.idListFlags |= ar.idCount >= kIdListMax ? 1ull << 11 : 1ull << 8;
      return;
    case 0x8A14:
      if (ar.idListStep && ar.idList && len >= 4) id_list_walk(ar, len, db);
      return;
    case 0x8A13:
      // Data bytes 10 to 21 must be there.
      if (!ar.idListStep || len < 24) return;
      memcpy(ar.idInfoData, db + 10, 8);
      ar.idSize = be32(db + 18);
      ar.idListFlags |= 1ull << 10;
      return;
    default:
      return;
  }
}
}  // namespace

// ---- builders ----
int TLMC_RecvVtrDeviceType(int pr, int u, int p) { return queue2(pr, u, p, 0x00, 0x11); }
int TLMC_RecvVtrStop(int pr, int u, int p) { return queue2(pr, u, p, 0x20, 0x00); }
int TLMC_RecvVtrPlay(int pr, int u, int p) { return queue2(pr, u, p, 0x20, 0x01); }
int TLMC_RecvVtrRec(int pr, int u, int p) { return queue2(pr, u, p, 0x20, 0x02); }
int TLMC_RecvVtrStbOff(int pr, int u, int p) { return queue2(pr, u, p, 0x20, 0x04); }
int TLMC_RecvVtrFF(int pr, int u, int p) { return queue2(pr, u, p, 0x20, 0x10); }
int TLMC_RecvVtrRew(int pr, int u, int p) { return queue2(pr, u, p, 0x20, 0x20); }
int TLMC_RecvAntiClogTimerEnable(int pr, int u, int p) { return queue2(pr, u, p, 0x20, 0x55); }
int TLMC_RecvVtrStill(int pr, int u, int p) { return queue3(pr, u, p, 0x21, 0x11, 0x00); }
int TLMC_RecvTimerModeSel(int pr, int u, int p, int m) { return queue3(pr, u, p, 0x41, 0x36, static_cast<uint8_t>(m)); }
int TLMC_RecvStatusSense(int pr, int u, int p) { return queue3(pr, u, p, 0x61, 0x20, 0x09); }
int TLMC_RecvLtcSense(int pr, int u, int p) { return queue3(pr, u, p, 0x61, 0x0C, 0x11); }
int TLMC_RecvLtcVitcSense(int pr, int u, int p) { return queue3(pr, u, p, 0x61, 0x0C, 0x33); }
int TLMC_RecvVitcSense(int pr, int u, int p) { return queue3(pr, u, p, 0x61, 0x0C, 0x22); }
int TLMC_RecvTimerSense(int pr, int u, int p) { return queue3(pr, u, p, 0x61, 0x0C, 0x04); }
int TLMC_RecvVtrCueup(int pr, int u, int p, const uint8_t* t) {
  const uint8_t cmd[] = {0x24, 0x31, t[0], t[1], t[2], t[3]};
  return queue(pr, u, p, cmd, 6);
}

int tlvtr_wcmd_JogFwd(uint8_t* out, int port, const uint8_t* n) { return speed_frame(out, port, 0x11, n); }
int tlvtr_wcmd_JogRev(uint8_t* out, int port, const uint8_t* n) { return speed_frame(out, port, 0x21, n); }
int tlvtr_wcmd_VarFwd(uint8_t* out, int port, const uint8_t* n) { return speed_frame(out, port, 0x12, n); }
int tlvtr_wcmd_VarRev(uint8_t* out, int port, const uint8_t* n) { return speed_frame(out, port, 0x22, n); }

const uint8_t* TLVTR_SpeedBytes(uint32_t tenths) {
  const uint32_t v = tenths / 10;
  return vtrDmcSpeed[v < kVtrDmcSpeeds ? v : kVtrDmcSpeeds - 1];
}

int TLMC_RecvVtrVar(int pr, int u, int p, const uint8_t* speed) {
  uint32_t raw = 0;
  memcpy(&raw, speed, 4);
  DcuSendBuf_t* b = TLKF_DcuGetSendBuf(u, pr);
  if (!b) return 0;
  const uint8_t* n = TLVTR_SpeedBytes(raw & 0x7FFFFF);
  const int len = (speed[2] & 0x80) ? tlvtr_wcmd_VarRev(b->frame, p, n) : tlvtr_wcmd_VarFwd(b->frame, p, n);
  TLKF_DcuSetSendBuf(b, static_cast<uint64_t>(len), DCU_SND_9PIN, 0, 0, 0, 0, 0);
  return 1;
}

void TLKF_VtrLocalInit() {
  memset(&vtrSpdCtlInf, 0, sizeof vtrSpdCtlInf);
  for (auto& r : vtrPlayWithVar) {
    memset(r, 0, sizeof r);
    memset(r + 4, 0xFF, 12);
  }
}

// ---- device sense ----
void TLKF_VtrDeviceSense(int parity, void* dev, int unit, int port, int device) {
  auto* d = static_cast<DcuDevInf_t*>(dev);
  switch (d->senseStep) {
    case 0: return;
    case 1:
      restart(d, unit, port);
      TLKF_DevSenseCalls(device);
      return;
    case 2: restart(d, unit, port); return;
    case 3:
      if (d->ansFlags & kAnsType) {
        d->area.vtrConst = TL_SenseVtrConst(unit, port, static_cast<int16_t>(d->area.devType1 << 8 | d->area.devType2));
        d->senseStep = 4;
      } else if (d->senseCount <= 4) {
        ++d->senseCount;
      } else {
        d->senseStep = 2;
      }
      return;
    case 4:
      TLMC_RecvTimerModeSel(2, unit, port, time_source(unit, port) == 2 ? 1 : 0);
      d->senseStep = 5;
      return;
    case 5:
      TLMC_RecvAntiClogTimerEnable(2, unit, port);
      d->senseStep = 6;
      return;
    case 6: d->senseStep = 7; return;
    case 7:
      d->senseCount = 0;
      d->senseStep = 8;
      return;
    case 8:
      if ((d->devFlags & kDevSendError) || ((d->ansFlags & kAnsNak) && d->area.nakCode != 1)) {
        d->senseStep = 2;
      } else if (tl_get_dev_snd_lst(&d->sndList)) {
        if (d->senseCount <= 4)
          ++d->senseCount;
        else
          d->senseStep = 2;
      } else {
        d->devFlags |= kDevReady;
        d->ansFlags = 0;
        d->senseCount = 0;
        TLKF_DevSenseCalls(device);
        d->senseStep = 9;
      }
      return;
    case 9:
      if (parity == 1) {
        TLMC_RecvStatusSense(2, unit, port);
      } else {
        switch (time_source(unit, port)) {
          case 0: TLMC_RecvLtcSense(2, unit, port); break;
          case 1: TLMC_RecvLtcVitcSense(2, unit, port); break;
          case 3: TLMC_RecvVitcSense(2, unit, port); break;
          default: break;
        }
        TLMC_RecvTimerSense(2, unit, port);
      }
      if (d->ansFlags & kAnsStatus) {
        d->ansFlags = 0;
        d->senseCount = 0;
      } else if (d->senseCount > 8) {
        d->senseStep = 1;
      } else {
        ++d->senseCount;
      }
      return;
    default: d->senseStep = 1; return;
  }
}

// ---- answers ----
void TLKF_VtrCmdDecode(void* dev, int length, const uint8_t* data, int device) {
  auto* d = static_cast<DcuDevInf_t*>(dev);
  if (!d || !data || length < 2) return;
  const uint16_t a = static_cast<uint16_t>(data[0] << 8 | data[1]);
  const uint8_t* c = nullptr;
  while (const uint8_t* pending = tl_get_dev_snd_lst(&d->sndList)) {
    const Match m = match(a, pending);
    if (m == M_TAKE) {
      c = pending;
      break;
    }
    tl_del_dev_snd_lst(&d->sndList);
    if (m == M_END) return;
  }
  // The pending command's bytes stay readable until it is dropped below.
  uint8_t cmd[4] = {};
  if (c) memcpy(cmd, c, sizeof cmd);
  decode(d, a, length, data, c ? cmd : nullptr, device);
  if (c) tl_del_dev_snd_lst(&d->sndList);
}

void tlvtr_SetMarkTime(TcPos_t* pos, const uint8_t* t) {
  TcSetPosData(pos, 0, static_cast<uint8_t>(sysGetSystemTCRef()));
  const uint32_t hmsf = static_cast<uint32_t>(t[3] & 0x3F) << 24 | static_cast<uint32_t>(t[2] & 0x7F) << 16 |
                        static_cast<uint32_t>(t[1] & 0x7F) << 8 | (t[0] & 0x3F);
  TcCnvHMSFPos(pos, hmsf);
}
