#include "timeline_dev/tl_devfile.h"

#include <atomic>
#include <cstring>

#include "common/utl.h"
#include "timeline/timeline_cmd.h"
#include "timeline_dev/tl_ddr.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_vdcp.h"
#include "timeline_dev/tldev_links.h"

TlIdListEnt_t tldsklsttbl[kIdListMax];

namespace {
TlDevLinks& L() { return TlDev_Links(); }
constexpr uint64_t kHandled = kNoticeListStart | kNoticeListPass | kNoticeEntries | kNoticeListEnd | kNoticeOpen |
                              kNoticeName | kNoticeFolderEntries | kNoticeFolderEnd | kNoticeFolderChange |
                              kNoticeFolderName;

struct Guard {
  explicit Guard(int u) : unit(u) { TLDCU_Lock(unit); }
  ~Guard() { TLDCU_Unlock(unit); }
  int unit;
};

// The port of a request's device.
struct Req {
  int device = 255, unit = 0, port = 0, type = 0;
  DcuDevInf_t* d = nullptr;
  bool ready() const { return TLKF_DcuGetDevRdy(unit, port) != 0; }
};
bool resolve(int device, Req* r) {
  r->device = device;
  if (!TLMC_GetUnitPort(device, &r->unit, &r->port)) return false;
  r->d = TLKF_DcuGetDevInf(r->unit, r->port);
  r->type = TLDCU_PortType(r->unit * kDcuPorts + r->port);
  return r->d != nullptr;
}

bool type_in(int type, std::initializer_list<int> set) {
  for (int t : set)
    if (t == type) return true;
  return false;
}
bool holds_files(int type) {
  return type_in(type, {DCU_DEV_DDR, DCU_DEV_VDCP, DCU_DEV_DVEOUS, DCU_DEV_ESBUS, DCU_DEV_SVDCP, DCU_DEV_ODETICS,
                        DCU_DEV_AMP});
}
bool is_vdcp(int type) { return type == DCU_DEV_VDCP || type == DCU_DEV_SVDCP; }
bool running(int device) { return L().TLKF_DevGetRunStatus && L().TLKF_DevGetRunStatus(device); }

template <typename... A>
void say(void (*f)(int, A...), int device, A... args) {
  if (f) f(device, args...);
}

void name24(char out[24], const uint8_t* p) { memcpy(out, p, 24); }

int16_t s16(const uint8_t* p) {
  int16_t v;
  memcpy(&v, p, 2);
  return v;
}
uint64_t u64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// What one pass of the check sends for a port, gathered under its lock.
struct Messages {
  int device = 255;
  int listStart = -1, listEnd = -1, open = -1, folderEnd = -1, folderChange = -1;
  int entryFrom = 0, entryTo = 0, entryMax = 0;
  int folderFrom = 0, folderTo = 0, folderMax = 0;
  bool name = false, folderName = false;
  char fileName[24] = {}, folder[24] = {};
  const TlIdListEnt_t* list = nullptr;
  const TlIdListEnt_t* folders = nullptr;
};

void gather(DcuDevInf_t* d, uint64_t bits, Messages* m) {
  DcuDevArea_t& a = d->area;
  TlFileReqArea_t& f = a.fileReq;
  if (bits & kNoticeListStart) {
    if (f.idListReq & 1) {
      m->listStart = f.idListStartResult;
      if (f.idListStartResult != 0) f.idListReq &= ~1;
    }
  }
  if ((bits & kNoticeEntries) && (f.idListReq & 1)) {
    m->list = a.idList;
    m->entryFrom = a.idSent;
    m->entryTo = a.idCount < kIdListMax ? a.idCount : kIdListMax;
    m->entryMax = a.idMax;
    if (m->entryTo > m->entryFrom) a.idSent = static_cast<uint16_t>(m->entryTo);
  }
  if ((bits & kNoticeListEnd) && (f.idListReq & 1)) {
    m->listEnd = a.idListResult;
    f.idListReq &= ~1;
  }
  if ((bits & kNoticeOpen) && (a.openReq & 1)) {
    if (a.openKey == -1) m->open = a.openResult;
    a.openReq &= ~1;
  }
  if ((bits & kNoticeName) && (f.nameMenuReq & 1)) {
    m->name = true;
    memcpy(m->fileName, a.curFileName, 24);
    f.nameMenuReq &= ~1;
  }
  if (bits & kNoticeFolderEntries) {
    m->folders = f.folderList;
    m->folderFrom = f.folderSent;
    m->folderTo = f.folderCount < kIdListMax ? f.folderCount : kIdListMax;
    m->folderMax = f.folderMax;
    if (m->folderTo > m->folderFrom) f.folderSent = static_cast<uint16_t>(m->folderTo);
  }
  if (bits & kNoticeFolderEnd) m->folderEnd = f.folderListResult;
  if (bits & kNoticeFolderChange) m->folderChange = f.folderChangeResult;
  if (bits & kNoticeFolderName) {
    m->folderName = true;
    memcpy(m->folder, f.curFolderName, 24);
  }
}

// One list entry, copied under the slot's lock (the decoder writes them).
TlIdListEnt_t entry(int unit, const TlIdListEnt_t* list, int i) {
  Guard g(unit);
  return list[i];
}

void send(int unit, const Messages& m) {
  const int dev = m.device;
  if (dev == 255) return;
  if (m.listStart >= 0) say(L().TLMC_sendFileListStart, dev, m.listStart);
  for (int i = m.entryFrom; m.list && i < m.entryTo; ++i) {
    const TlIdListEnt_t e = entry(unit, m.list, i);
    char name[25] = {};
    memcpy(name, e.name, 24);
    if (auto f = L().TLMC_sendFileListStatus) f(dev, i + 1, m.entryMax, e.value[0], e.value[1], e.value[2], name);
  }
  if (m.listEnd >= 0) say(L().TLMC_sendFileListEnd, dev, m.listEnd);
  if (m.open >= 0) say(L().TLMC_sendFileOpenStatus, dev, m.open);
  if (m.name) {
    char name[25] = {};
    memcpy(name, m.fileName, 24);
    say<const char*>(L().TLMC_sendFileNameStatus, dev, name);
    TLKF_DevSetCurWrkName(dev, name);
  }
  for (int i = m.folderFrom; m.folders && i < m.folderTo; ++i) {
    const TlIdListEnt_t e = entry(unit, m.folders, i);
    char name[25] = {};
    memcpy(name, e.name, 24);
    if (auto f = L().TLMC_sendFolderListStatus) f(dev, i + 1, m.folderMax, name);
  }
  if (m.folderEnd >= 0) say(L().TLMC_sendFolderListEnd, dev, m.folderEnd);
  if (m.folderChange >= 0) say(L().TLMC_sendFolderChangeStatus, dev, m.folderChange);
  if (m.folderName) {
    char name[25] = {};
    memcpy(name, m.folder, 24);
    say<const char*>(L().TLMC_sendFolderNameStatus, dev, name);
  }
}

// A folder request's port: 0 when it is a ready AMP port, else the
// refusal (255 no port, 254 not AMP, 253 not ready).
int folder_port(int device, Req* r) {
  if (!resolve(device, r)) return 255;
  if (r->type != DCU_DEV_AMP) return 254;
  return r->ready() ? 0 : 253;
}
}  // namespace

void TLDF_Notice(DcuDevInf_t* d, uint64_t bits) {
  if (d) std::atomic_ref<uint64_t>(d->fileEvtFlags).fetch_or(bits);
}

void TLMC_RecvFileList(const uint8_t* p) {
  const int start = p[0], device = p[1];
  if (device > 11) return;
  Req r;
  if (!resolve(device, &r)) {
    say(L().TLMC_sendFileListStart, device, 255);
    return;
  }
  uint8_t result = 255;
  if (holds_files(r.type) && r.ready()) {
    if (start != 1) return;
    bool busy = false;
    {
      Guard g(r.unit);
      DcuDevArea_t& a = r.d->area;
      if (a.idListStep == 0) {
        a.idList = tldsklsttbl;
        a.idSent = 0;
        a.idListStep = 1;
      } else {
        busy = a.fileReq.idListReq & 1;
      }
    }
    if (busy) {
      say(L().TLMC_sendFileListStart, device, 1);
      return;
    }
    result = 0;
  } else if (holds_files(r.type)) {
    result = 2;
  }
  Guard g(r.unit);
  r.d->area.fileReq.idListStartResult = result;
  r.d->area.fileReq.idListReq |= 1;
  TLDF_Notice(r.d, kNoticeListStart);
}

void TLMC_RecvFileOpen(const uint8_t* p) {
  const int device = p[0], mode = p[1];
  char name[24];
  name24(name, p + 2);
  const int16_t key = s16(p + 26);
  const uint64_t event = u64(p + 28);
  if (device > 11) return;
  Req r;
  if (!resolve(device, &r)) {
    if (key == -1) say(L().TLMC_sendFileOpenStatus, device, 255);
    return;
  }
  const bool open_type = holds_files(r.type);
  if (open_type && r.ready() && !running(device)) {
    bool again = false;
    {
      Guard g(r.unit);
      DcuDevArea_t& a = r.d->area;
      if (a.openStep == 0) {
        memcpy(a.openName, name, 24);
        a.openMode = static_cast<uint8_t>(mode);
        a.openKey = key;
        a.fileReq.openDtb = event;
        a.ddr.openIndex = 0;
        a.ddr.openLoops = 0;
        a.openRetry = 0;
        a.openStep = 1;
        if (r.type == DCU_DEV_ESBUS && L().esbus_check_PlayMode && L().esbus_check_PlayMode(name)) a.openStep = 4;
        a.openReq |= 1;
        return;
      }
      if (key != -1) return;
      if (!is_vdcp(r.type) && r.type != DCU_DEV_ESBUS) a.openStep = 0;
      again = true;
    }
    if (again) {
      if (is_vdcp(r.type) || r.type == DCU_DEV_ESBUS) System_Delay(1000);
      TLMC_SendFileOpen(static_cast<uint8_t>(device), static_cast<uint8_t>(mode), name, key, event);
    }
    return;
  }
  Guard g(r.unit);
  DcuDevArea_t& a = r.d->area;
  a.openResult = 255;
  a.openKey = key;
  a.openReq |= 1;
  TLDF_Notice(r.d, kNoticeOpen);
}

void TLMC_RecvFileName(const uint8_t* p) {
  const int device = p[0];
  if (device > 11) return;
  Req r;
  if (!resolve(device, &r)) {
    say<const char*>(L().TLMC_sendFileNameStatus, device, "");
    TLKF_DevSetCurWrkName(device, "");
    return;
  }
  const bool files = holds_files(r.type) && r.ready();
  Guard g(r.unit);
  DcuDevArea_t& a = r.d->area;
  a.fileReq.nameMenuReq |= 1;
  if (files) {
    if (!(a.nameReq && !is_vdcp(r.type))) a.nameReq = 1;
  } else {
    memset(a.curFileName, 0, sizeof a.curFileName);
    TLDF_Notice(r.d, kNoticeName);
  }
}

void TLMC_RecvFileClose(const uint8_t* p) {
  const int device = p[0];
  if (device > 11) return;
  Req r;
  if (!resolve(device, &r) || !r.ready()) return;
  if (r.type == DCU_DEV_DDR) TLMC_RecvSd9pStbOff(r.unit, r.port);
  if (is_vdcp(r.type)) TLMC_RecvVdcpStop(1, r.unit, r.port);
}

void TLMC_RecvFolderList(const uint8_t* p) {
  const int start = p[0], device = p[1];
  if (device > 11) return;
  Req r;
  int result = folder_port(device, &r);
  if (result == 0) {
    Guard g(r.unit);
    DcuDevArea_t& a = r.d->area;
    if (start != 1) {
      a.folderListStep = 0;
      result = -1;
    } else if (a.folderListStep == 0) {
      a.fileReq.folderList = tldsklsttbl;
      a.fileReq.folderSent = 0;
      a.folderListStep = 1;
    } else {
      result = 252;
    }
  }
  if (result < 0)
    say(L().TLMC_sendFolderListEnd, device, 1);
  else
    say(L().TLMC_sendFolderListStart, device, result);
}

void TLMC_RecvFolderChange(const uint8_t* p) {
  const int device = p[0];
  if (device > 11) return;
  Req r;
  int result = folder_port(device, &r);
  if (result == 0) {
    const bool runs = running(device);
    Guard g(r.unit);
    DcuDevArea_t& a = r.d->area;
    if (runs || a.folderChangeStep) {
      result = 252;
    } else {
      name24(a.fileReq.folderChangeName, p + 2);
      a.folderChangeStep = 1;
      return;
    }
  }
  say(L().TLMC_sendFolderChangeStatus, device, result);
}

void TLMC_RecvFolderName(const uint8_t* p) {
  const int device = p[0];
  if (device > 11) return;
  Req r;
  if (folder_port(device, &r) == 0) {
    Guard g(r.unit);
    if (!r.d->area.folderNameStep) r.d->area.folderNameStep = 1;
    return;
  }
  say<const char*>(L().TLMC_sendFolderNameStatus, device, "");
}

void TLMC_FileStatusCheck() {
  for (int unit = 0; unit < kDcuSlots; ++unit)
    for (int port = 0; port < kDcuPorts; ++port) {
      DcuDevInf_t* d = TLKF_DcuGetDevInf(unit, port);
      Messages m;
      {
        Guard g(unit);
        std::atomic_ref<uint64_t> word(d->fileEvtFlags);
        const uint64_t bits = word.load() & kHandled;
        if (!bits) continue;
        word.fetch_and(~bits);
        const int phys = TLMC_CvtLogPort(unit, port);
        m.device = phys >= 0 && phys < kDcuPhysPorts && L().devNo_Setup_DevNo ? L().devNo_Setup_DevNo(phys) & 0xFF : 255;
        gather(d, bits, &m);
      }
      send(unit, m);
    }
}
