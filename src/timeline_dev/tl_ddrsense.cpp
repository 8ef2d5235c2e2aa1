// The per-field life of a disk recorder's port: start-up (device type,
// port mode and information, the files the recorder already holds open),
// the running poll of status, current handle and time, and the file
// list, clip open and file name conversations the file commands start.
#include <cstring>

#include "common/flog.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_store.h"
#include "timeline/timeline_cmd.h"
#include "timeline_dev/tl_ddr.h"
#include "timeline_dev/tl_devfile.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tldev_links.h"

namespace {
TlDevLinks& L() { return TlDev_Links(); }
constexpr int kPri = 2;             // start-up and polls
constexpr int kConvPri = 1;         // conversations the menu started
constexpr uint64_t kTypeWait = 7;   // passes
constexpr uint64_t kWait = 14;      // passes of the other start-up waits
constexpr uint64_t kPollWait = 12;  // passes without status while running
constexpr uint64_t kConvWait = 13;  // list and name waits
constexpr uint64_t kOpenWait = 14;
// An open refused this often more, or still in progress after this many
// status requests, ends with a failure, so that the menu gets its result.
constexpr uint8_t kOpenRefusals = 3;
constexpr uint8_t kOpenProgress = 160;

const char kSense[] = "TLKF_Sd9pDeviceSense";
const char kList[] = "sd9p_filelistsense";
const char kOpen[] = "sd9p_fileopensense";
const char kName[] = "sd9p_filenamesense";

struct Port {
  DcuDevInf_t* d;
  int unit, port, device;
  const uint8_t* setup;
  uint8_t byte(int n) const { return setup ? setup[n] : 0; }
  DcuDevArea_t& a() const { return d->area; }
  TlDdrArea_t& r() const { return d->area.ddr; }
};

void clear_wait(DcuDevInf_t* d) {
  d->ansFlags = 0;
  d->senseCount = 0;
}

// Counts a pass of a start-up wait; true (logged) when it ran out.
bool waited_out(DcuDevInf_t* d, uint64_t limit, int step) {
  if (d->senseCount > limit) {
    TLKF_DevTimeout(kSense, step);
    return true;
  }
  ++d->senseCount;
  return false;
}

// A waiting step: `got` answered -> `next`; an ACK without it -> `ack`;
// too long -> step 2 (the device type again).
void wait_step(const Port& p, uint64_t got, int next, int ack) {
  DcuDevInf_t* d = p.d;
  if (d->ansFlags & got) {
    d->senseStep = static_cast<uint8_t>(next);
  } else if (d->ansFlags & kDdrAck) {
    d->senseStep = static_cast<uint8_t>(ack);
  } else if (waited_out(d, kWait, d->senseStep)) {
    d->devFlags &= ~kDevReady;
    d->senseStep = 2;
  }
}

uint8_t time_bits(const Port& p) {
  switch (p.byte(24)) {
    case 0: return 2;
    case 1: return 4;
    case 2: return 1;
    default: return 0;
  }
}

void running(const Port& p, int parity) {
  DcuDevInf_t* d = p.d;
  if (parity == 1) {
    TLMC_RecvSd9pStatus(kPri, p.unit, p.port);
    const int mode = (p.r().portMode >> 4) & 3;
    if (mode == 1) TLMC_RecvSd9pPortStatus(kPri, p.unit, p.port, 0xBA, 0x03);
    if (mode == 2) TLMC_RecvSd9pFileHandleQueue(kPri, p.unit, p.port);
  } else if (uint8_t m = time_bits(p)) {
    TLMC_RecvSd9pCurrentTime(kPri, p.unit, p.port, m);
  }
  if (d->ansFlags & kDdrAnsStatus) {
    clear_wait(d);
  } else if (d->senseCount > kPollWait) {
    TLKF_DevTimeout(kSense, 16);
    d->devFlags &= ~kDevReady;
    d->senseStep = 1;
  } else {
    ++d->senseCount;
  }
}

void port_step(const Port& p, int parity) {
  DcuDevInf_t* d = p.d;
  TlDdrArea_t& r = p.r();
  if (d->senseStep > 16) d->senseStep = 1;
  switch (d->senseStep) {
    case 1:
    case 2:
      TLMC_RecvSd9pDeviceType(kPri, p.unit, p.port);
      d->devFlags = 0;
      clear_wait(d);
      if (d->senseStep == 1) TLKF_DevSenseCalls(p.device);
      d->senseStep = 3;
      return;
    case 3:
      if (d->ansFlags & kDdrAnsType) {
        p.a().vtrConst = TL_SenseVtrConst(p.unit, p.port, p.a().devType1 << 8 | p.a().devType2);
        d->senseStep = 4;
      } else if (waited_out(d, kTypeWait, 3)) {
        d->senseStep = 2;
      }
      return;
    case 4:
    case 6:
      TLMC_RecvSd9pPortStatus(kPri, p.unit, p.port, d->senseStep == 4 ? 0x06 : 0x88, d->senseStep == 4 ? 0x01 : 0x04);
      clear_wait(d);
      ++d->senseStep;
      return;
    case 5:
      wait_step(p, kDdrAnsPortMode, 6, 4);
      if (d->senseStep == 6) {
        d->devFlags |= kDdrPortModeKnown;
        if (auto f = L().notifyTallySetup_DdrType) f(p.unit * kDcuPorts + p.port);
      }
      return;
    case 7:
      wait_step(p, kDdrAnsPortInfo, 8, 6);
      if (d->senseStep == 8) d->devFlags |= kDdrPortInfoKnown;
      return;
    case 8:
      TLMC_RecvSd9pFileHandleQueue(kPri, p.unit, p.port);
      clear_wait(d);
      d->senseStep = 9;
      return;
    case 9:
      wait_step(p, kDdrAnsHandles, 10, 8);
      if (d->senseStep == 10) {
        r.openCount = 0;
        if (r.handleCount == 0) d->senseStep = 14;
      }
      return;
    case 10:
      r.askHandle = r.handleQueue[r.openCount % kDdrOpenMax];
      TLMC_RecvSd9pFileStatus(kPri, p.unit, p.port, r.askHandle, 0x0C, 0x01);
      clear_wait(d);
      d->senseStep = 11;
      return;
    case 11: wait_step(p, kDdrAnsFileStatus, 12, 10); return;
    case 12:
      TLMC_RecvSd9pFileEntryData(kPri, p.unit, p.port, r.askHandle, 0x00, 0x18);
      clear_wait(d);
      d->senseStep = 13;
      return;
    case 13:
      wait_step(p, kDdrAnsFileName, 0, 12);
      if (d->senseStep == 0) {
        sd9pAddFileOpenList(d, r.askHandle, p.a().curIdState, p.a().recallName, -1, 0);
        d->senseStep = r.openCount < r.handleCount && r.openCount < kDdrOpenMax ? 10 : 14;
      }
      return;
    case 14: d->senseStep = 15; return;
    case 15:
      r.curHandle = r.askHandle = 0;
      memset(p.a().recallName, 0, sizeof p.a().recallName);
      d->devFlags |= kDevReady;
      clear_wait(d);
      d->senseStep = 16;
      TLKF_DevSenseCalls(p.device);
      running(p, parity);
      return;
    case 16: running(p, parity); return;
    default: d->senseStep = 1; return;
  }
}

// ---- file list ----
void list_done(const Port& p, uint8_t result, uint64_t notice) {
  p.a().idListResult = result;
  p.a().idListStep = 0;
  p.a().listRetry = 0;
  TLDF_Notice(p.d, notice);
}

// Counts a pass of a list wait; true (ended with result 2) when it ran out.
bool list_waited_out(const Port& p, int step) {
  if (p.a().idListCount > kConvWait) {
    TLKF_DevTimeout(kList, step);
    list_done(p, 2, kNoticeListEnd);
    return true;
  }
  ++p.a().idListCount;
  return false;
}

void list_step(const Port& p) {
  DcuDevArea_t& a = p.a();
  switch (a.idListStep) {
    case 1: {
      const uint8_t data[2] = {0x00, 0x10};
      sd9p_send(kConvPri, p.unit, p.port, 0x1481, data, 2);
      a.idListFlags = 0;
      a.idListCount = 0;
      a.idListStep = 2;
      return;
    }
    case 2:
      if (a.idListFlags & kDdrListSize) {
        uint32_t units = static_cast<uint32_t>(a.idSize) / kDdrListUnit;
        if (units > kIdListMax) {
          flog2("tl", "%s: %u entries beyond the list of %d, cut\n", kList, units, kIdListMax);
          units = kIdListMax;
        }
        a.idMax = static_cast<uint16_t>(units);
        a.idCount = 0;
        if (a.idMax > 0)
          a.idListStep = 3;
        else
          list_done(p, 0, kNoticeListEnd);
      } else if (a.idListFlags & (kDdrAck | kDdrNak)) {
        if (a.listRetry++ >= kOpenRefusals) {
          flog2("tl", "%s: file list refused %d times, ended\n", kList, a.listRetry);
          list_done(p, 2, kNoticeListEnd);
        } else {
          a.idListStep = 1;
        }
      } else {
        list_waited_out(p, 2);
      }
      return;
    case 3: {
      const uint32_t o = static_cast<uint32_t>(a.idCount) * kDdrListUnit;
      const uint8_t data[7] = {0x00, 0x10, static_cast<uint8_t>(o >> 24), static_cast<uint8_t>(o >> 16),
                               static_cast<uint8_t>(o >> 8), static_cast<uint8_t>(o), 0x64};
      sd9p_send(kConvPri, p.unit, p.port, 0x1481, data, 7);
      a.idListFlags = 0;
      a.idListCount = 0;
      a.idListStep = 4;
      return;
    }
    case 4:
      if (a.idListFlags & kDdrListEntry) {
        ++a.idCount;
        TLDF_Notice(p.d, kNoticeEntries);
        if (a.idCount >= a.idMax)
          list_done(p, 0, kNoticeEntries | kNoticeListEnd);
        else
          a.idListStep = 3;
      } else if (a.idListFlags & kDdrListEnd) {
        list_done(p, 0, kNoticeListEnd);
      } else if (a.idListFlags & (kDdrAck | kDdrNak)) {
        a.idListStep = 3;
      } else {
        list_waited_out(p, 4);
      }
      return;
    default: list_done(p, 2, kNoticeListEnd); return;
  }
}

// ---- clip open ----
void open_done(const Port& p, uint8_t result) {
  DcuDevArea_t& a = p.a();
  a.openResult = result;
  a.openStep = 0;
  a.openRetry = 0;
  p.r().openLoops = 0;
  TLDF_Notice(p.d, kNoticeOpen);
}

bool open_waited_out(const Port& p) {
  if (p.a().openCount > kOpenWait) {
    TLKF_DevTimeout(kOpen, p.a().openStep);
    open_done(p, 255);
    return true;
  }
  ++p.a().openCount;
  return false;
}

// Step 3: whether the entry at the open index may stay open.
bool stays_open(const Port& p, const TlDdrOpenEnt_t& e) {
  const DcuDevArea_t& a = p.a();
  if (a.openMode != 0 || e.state != kDdrFileOpen) return false;
  if (a.openKey == -1) return e.key != -1;
  return (e.key == -1 || e.key == a.openKey) && e.event != a.fileReq.openDtb;
}

// Step 5: the open command; false when none could be made.
bool send_open(const Port& p) {
  DcuDevArea_t& a = p.a();
  uint8_t data[40] = {};
  const size_t len = strnlen(a.openName, sizeof a.openName);
  if (a.openMode == 0) {
    memcpy(data + 3, a.openName, len);
    sd9p_send(kConvPri, p.unit, p.port, 0x1606, data, 27);
    return true;
  }
  if (len > 23) {
    flog2("tl", "%s: record name of %d characters too long, nothing sent\n", kOpen, static_cast<int>(len));
    return true;
  }
  const int n = static_cast<int>(len);
  data[2] = 0x04;
  memcpy(data + 4, a.openName, len);
  data[4 + n + 3] = 0x30;
  sd9p_send(kConvPri, p.unit, p.port, 0x1601, data, n + 9);
  return true;
}

void open_step(const Port& p) {
  DcuDevArea_t& a = p.a();
  TlDdrArea_t& r = p.r();
  switch (a.openStep) {
    case 1: a.openStep = r.openCount == 0 || r.openIndex >= r.openCount ? 5 : 2; return;
    case 2:
      // A menu open stops the entry's file first.
      if (a.openKey == -1) {
        const uint8_t h = r.openList[r.openIndex % kDdrOpenMax].handle;
        sd9p_send(kConvPri, p.unit, p.port, 0x1900, &h, 1);
      }
      a.openStep = 3;
      return;
    case 3:
      if (stays_open(p, r.openList[r.openIndex % kDdrOpenMax])) {
        ++r.openIndex;
        a.openStep = 1;
      } else {
        a.openStep = 4;
      }
      return;
    case 4: {
      const uint8_t h = r.openList[r.openIndex % kDdrOpenMax].handle;
      TLMC_RecvSd9pClose(p.unit, p.port, h);
      sd9pDelFileOpenList(p.d, h);
      a.openStep = 1;
      return;
    }
    case 5:
      if (a.openMode > 1) {
        open_done(p, 255);
        return;
      }
      send_open(p);
      a.openFlags = 0;
      a.openCount = 0;
      a.openStep = 6;
      return;
    case 6:
      if (a.openFlags & kDdrAck) {
        a.openStep = 7;
      } else if (a.openFlags & kDdrNak) {
        if (a.openRetry++ >= kOpenRefusals) {
          flog2("tl", "%s: open refused %d times, ended\n", kOpen, a.openRetry);
          open_done(p, 255);
        } else {
          a.openStep = 5;
        }
      } else {
        open_waited_out(p);
      }
      return;
    case 7: {
      const uint8_t zero = 0;
      sd9p_send(kConvPri, p.unit, p.port, 0x1700, &zero, 1);
      a.openFlags = 0;
      a.openCount = 0;
      a.openStep = 8;
      return;
    }
    case 8:
      if (a.openFlags & kDdrOpenAnswer) {
        if (r.openCode == 1 || r.openCode == 2) {
          if (++r.openLoops >= kOpenProgress) {
            flog2("tl", "%s: open still in progress after %d requests, ended\n", kOpen, r.openLoops);
            open_done(p, 255);
          } else {
            a.openStep = 7;
          }
        } else if (r.openCode == 8) {
          a.openStep = 9;
        } else {
          open_done(p, r.openCode);
        }
      } else if (a.openFlags & (kDdrAck | kDdrNak)) {
        if (++r.openLoops >= kOpenProgress) {
          flog2("tl", "%s: no open answer after %d requests, ended\n", kOpen, r.openLoops);
          open_done(p, 255);
        } else {
          a.openStep = 7;
        }
      } else {
        open_waited_out(p);
      }
      return;
    case 9:
      if (a.openMode == 0 && a.openKey == -1) TLMC_RecvSd9pOAStandbyON(kConvPri, p.unit, p.port, r.openHandle);
      sd9pAddFileOpenList(p.d, r.openHandle, r.openState, a.openName, a.openKey, a.fileReq.openDtb);
      open_done(p, 0);
      return;
    default: open_done(p, 255); return;
  }
}

// ---- file name ----
void name_done(const Port& p, const char* name) {
  DcuDevArea_t& a = p.a();
  memset(a.curFileName, 0, sizeof a.curFileName);
  if (name) memcpy(a.curFileName, name, strnlen(name, sizeof a.curFileName));
  a.nameReq = 0;
  TLDF_Notice(p.d, kNoticeName);
}

// A name wait: true when it ended (a refusal or too long).
bool name_waited_out(const Port& p) {
  TlDdrArea_t& r = p.r();
  if ((r.nameFlags & kDdrNak) || r.nameCount > kConvWait) {
    if (!(r.nameFlags & kDdrNak)) TLKF_DevTimeout(kName, p.a().nameReq);
    name_done(p, nullptr);
    return true;
  }
  ++r.nameCount;
  return false;
}

void name_step(const Port& p) {
  DcuDevArea_t& a = p.a();
  TlDdrArea_t& r = p.r();
  switch (a.nameReq) {
    case 1:
      r.askHandle = r.curHandle;
      if (r.askHandle == 0) {
        name_done(p, nullptr);
        return;
      }
      for (int i = 0; i < r.openCount && i < kDdrOpenMax; ++i)
        if (r.openList[i].handle == r.askHandle) {
          name_done(p, r.openList[i].name);
          return;
        }
      a.nameReq = 2;
      return;
    case 2:
    case 4:
      if (a.nameReq == 2)
        TLMC_RecvSd9pFileStatus(kConvPri, p.unit, p.port, r.askHandle, 0x0C, 0x01);
      else
        TLMC_RecvSd9pFileEntryData(kConvPri, p.unit, p.port, r.askHandle, 0x00, 0x18);
      r.nameFlags = 0;
      r.nameCount = 0;
      ++a.nameReq;
      return;
    case 3:
      if (r.nameFlags & kDdrAnsFileStatus)
        a.nameReq = 4;
      else if (r.nameFlags & kDdrAck)
        a.nameReq = 2;
      else
        name_waited_out(p);
      return;
    case 5:
      if (r.nameFlags & kDdrAnsFileName) {
        sd9pAddFileOpenList(p.d, r.askHandle, a.curIdState, a.recallName, -1, 0);
        name_done(p, a.recallName);
      } else if (r.nameFlags & kDdrAck) {
        a.nameReq = 4;
      } else {
        name_waited_out(p);
      }
      return;
    default: name_done(p, nullptr); return;
  }
}

bool conversations(const Port& p) {
  if (p.a().idListStep) {
    list_step(p);
    return true;
  }
  if (p.a().openStep) {
    open_step(p);
    return true;
  }
  if (p.a().nameReq) {
    name_step(p);
    return true;
  }
  return false;
}

// Whether a device event needs its file open: its name when it does.
const char* needs_file(const uint8_t* ev) {
  if (!ev) return nullptr;
  const auto* e = reinterpret_cast<const TlDevEvent_t*>(ev);
  if (!e->name[0]) return nullptr;
  if (e->action == 1 || (e->action == 2 && e->in[0] != 0xFF)) return e->name;
  return nullptr;
}

void check_event(const Port& p, int key, const uint8_t* ev) {
  const char* name = needs_file(ev);
  if (!name) return;
  char n[24] = {};
  memcpy(n, name, strnlen(name, sizeof n));
  const TlDdrArea_t& r = p.r();
  for (int i = 0; i < r.openCount && i < kDdrOpenMax; ++i) {
    const TlDdrOpenEnt_t& e = r.openList[i];
    if (e.event == reinterpret_cast<uint64_t>(ev) && e.key == key && memcmp(e.name, n, 24) == 0 &&
        e.state == kDdrFileOpen)
      return;
  }
  TLMC_SendFileOpen(static_cast<uint8_t>(p.device), 0, n, static_cast<int16_t>(key), reinterpret_cast<uint64_t>(ev));
}
}  // namespace

void TLKF_Sd9pFileOpenCheck(int device, int unit, int port) {
  if (device < 0 || device >= kTlDevices) return;
  DcuDevInf_t* d = TLKF_DcuGetDevInf(unit, port);
  if (!d || kfRegRecallCheck(device)) return;
  if (L().TLKF_DevGetRunStatus && L().TLKF_DevGetRunStatus(device)) return;
  const Port p{d, unit, port, device, TLMC_GetSioDevInf(unit, port)};
  const int key = L().TLKF_DevGetCrtRegNum ? L().TLKF_DevGetCrtRegNum(device) : 0;
  check_event(p, key, kfl_VTRRegAttrGet(static_cast<uint16_t>(1u << device), KF_ATTR_REWIND));
  static KfRegSummary summary;
  static int32_t dtb[kKfSummaryKfs];
  if (!kfRegTrackStructGet(device, 0, &summary, dtb)) return;
  for (int i = 0; i < kKfSummaryKfs && dtb[i] >= 0; ++i) {
    const uint8_t* ev = kfl_getDtbAdr(device, dtb[i]);
    if (!ev) break;
    check_event(p, key, ev);
  }
}

void TLKF_Sd9pDeviceSense(int parity, void* dev, int unit, int port, int device) {
  auto* d = static_cast<DcuDevInf_t*>(dev);
  if (!d || d->senseStep == 0) return;
  const Port p{d, unit, port, device, TLMC_GetSioDevInf(unit, port)};
  if (device != 255 && (d->devFlags & kDevReady) && !conversations(p)) TLKF_Sd9pFileOpenCheck(device, unit, port);
  port_step(p, parity);
}
