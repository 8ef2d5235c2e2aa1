// What the panel keeps of each DCU's health: the status reply flags, the
// fan error flags, the error status and version files for the system's
// other programs, the 4-byte system status record reported to the menu,
// and the serial interface ports' answers.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "common/sysenv.h"
#include "common/utl.h"
#include "common/xsys.h"
#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"
#include "duv/pktview.h"
#include "duv_cmd/zvkbuf.h"
#include "slots/cmd_ctrl_slots.h"

namespace {

constexpr int kOverLogs = 10;
constexpr int kFans = 6;

std::atomic<uint8_t> SYSSTAT_FLG[kDcuUnits];
std::atomic<uint8_t> Fanerr_Flg[kFans];
// Per DCU: power supply 1 (1A) and 2 (2B) present.
int32_t DCU_PS_EXIST[kDcuUnits][2];
// The system status record of each DCU as now and as last reported.
uint8_t AfterDcuStatus[kDcuUnits][4];
uint8_t BeforeDcuStatus[kDcuUnits][4];
// The error and hour-meter bytes last written to each error status file.
uint8_t beforeDcuErrInf[kDcuUnits][2];
bool beforeDcuErrInf_valid[kDcuUnits];

bool valid(int n) { return n >= 0 && n < kDcuUnits; }

void over(const char* fn, const char* what, int n, std::atomic<int>& count, bool always = false) {
  if (!always && count.fetch_add(1) >= kOverLogs) return;
  flog2("dcu", ERR_PFX "%s : %s=%d Over\n", fn, what, n);
  syslogprintf(3, "error", "%s : %s=%d Over\n", fn, what, n);
  if (DbgEcho_On(ECHO_OVER)) flog2("over", DBG_PFX "%s : %s=%d Over\n", fn, what, n);
}

const DcuIfSlots& L() { return DcuIf_Slots(); }

bool host_alive(int n) {
  auto f = L().getDcuHost;
  return f && f(n) >= 0;
}

int fan_judge(int n, int fan) {
  auto f = L().Get_FanJudge_status;
  return f ? f(n, fan) : 0;
}

void set_bit(uint8_t& b, int bit, bool on) { b = static_cast<uint8_t>(on ? b | 1u << bit : b & ~(1u << bit)); }
bool bit(uint8_t b, int i) { return (b >> i) & 1; }

// "<root>/var/tmp/<dir>/ZAZ<d>", with its folder made when missing.
bool unit_path(const char* dir, int d, char* out, size_t size) {
  char folder[512];
  Sys_Path(dir, folder, sizeof folder);
  Make_Recursive_Directory(folder, 0700);
  return snprintf(out, size, "%s/ZAZ%d", folder, d) < static_cast<int>(size);
}

void touch_stamp(const char* stamp, bool make) {
  char path[512];
  if (make) {
    Sys_Path("/var/run/DAZ", path, sizeof path);
    Make_Recursive_Directory(path, 0755);
  }
  Sys_Path(stamp, path, sizeof path);
  if (make || access(path, F_OK) == 0) Update_Timestamp(path);
}

// Opens the file for writing under the write lock (truncated), or -1.
int open_locked(const char* path, const char* open_err, const char* lock_err) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    flog2("dcu", "%s", open_err);
    return -1;
  }
  if (FileLock_ReadWrite(fd) != 0 || ftruncate(fd, 0) != 0) {
    flog2("dcu", "%s", lock_err);
    close(fd);
    return -1;
  }
  return fd;
}

bool put(int fd, const char* text) {
  const size_t n = strlen(text);
  return write(fd, text, n) == static_cast<ssize_t>(n);
}

}  // namespace

// ---- flags ---------------------------------------------------------------------------
int Get_SYSSTAT_FLG(int n) {
  static std::atomic<int> count{0};
  if (valid(n)) return SYSSTAT_FLG[n];
  over(__func__, "number", n, count);
  return -1;
}
void Set_SYSSTAT_FLG(int n, int value) {
  static std::atomic<int> count{0};
  if (valid(n))
    SYSSTAT_FLG[n] = static_cast<uint8_t>(value);
  else
    over(__func__, "number", n, count);
}
int Get_Fanerr_Flg(int fan) {
  static std::atomic<int> count{0};
  if (fan >= 0 && fan < kFans) return Fanerr_Flg[fan];
  over(__func__, "number", fan, count);
  return -1;
}
void Set_Fanerr_Flg(int fan, int flag) {
  static std::atomic<int> count{0};
  if (fan >= 0 && fan < kFans)
    Fanerr_Flg[fan] = static_cast<uint8_t>(flag);
  else
    over(__func__, "number", fan, count);
}

// ---- status bytes ----------------------------------------------------------------------
int Get_DcuErrorStat(int n) {
  static std::atomic<int> count{0};
  if (valid(n)) return Dcu_Records()->DcuErrorStat[n];
  over(__func__, "host", n, count);
  return -1;
}
int Get_DcuRefStatus(int n) {
  static std::atomic<int> count{0};
  if (valid(n)) return Dcu_Records()->DcuRefStatus[n];
  over(__func__, "host", n, count);
  return -1;
}
int Get_DcuFuseStatus(int n) {
  static std::atomic<int> count{0};
  if (valid(n)) return Dcu_Records()->DcuFuseStatus[n];
  over(__func__, "host", n, count, true);
  return -1;
}

// ---- error status file ---------------------------------------------------------------------
void setDcuErrorStatus(const uint8_t* bytes, int length, int n) {
  const PktView v(bytes, length > 0 ? static_cast<size_t>(length) : 0);
  if (!valid(n) || !v.has(0, 2)) return;
  uint8_t flags = v[0];
  const uint8_t hours = v[1];
  auto alarm = [&](int fan) { return fan_judge(n, fan) == 2 || fan_judge(n, fan) == 3; };
  if (alarm(1)) flags |= 0x10;
  if (alarm(2)) flags |= 0x20;
  if (beforeDcuErrInf_valid[n] && beforeDcuErrInf[n][0] == flags && beforeDcuErrInf[n][1] == hours) return;
  char path[512];
  if (!unit_path("/var/tmp/status2", n + 1, path, sizeof path)) return;
  const int fd = open_locked(path, "error status file open err\n", "error status file lock err\n");
  if (fd < 0) return;
  flog2("dcu", "make error status file, unit=%d\n", n + 1);
  static const char* const kFlagNames[8] = {"RESERVE",      "RESERVE",      "POWER-1A-DC", "POWER-2B-DC",
                                            "POWER-1A-FAN", "POWER-2B-FAN", "CHASSIS-FAN", "RESERVE"};
  static const char* const kHourNames[8] = {"POWER-1A-TIME",     "POWER-2B-TIME",    "POWER-1A-FAN-TIME",
                                            "POWER-2B-FAN-TIME", "CHASSIS-FAN-TIME", "RESERVE",
                                            "RESERVE",           "RESERVE"};
  bool ok = true;
  for (auto [names, value] : {std::pair{kFlagNames, flags}, std::pair{kHourNames, hours}}) {
    for (int i = 0; i < 8; ++i) {
      if (strcmp(names[i], "RESERVE") == 0) continue;
      char line[64];
      snprintf(line, sizeof line, "%s:%s\n", names[i], bit(value, i) ? "NG" : "OK");
      ok = put(fd, line) && ok;
    }
  }
  close(fd);
  touch_stamp("/var/run/DAZ/status_updated", false);
  // A failed write is tried again at the next reply.
  if (!ok) return;
  beforeDcuErrInf[n][0] = flags;
  beforeDcuErrInf[n][1] = hours;
  beforeDcuErrInf_valid[n] = true;
}

// ---- version file ------------------------------------------------------------------------------
void setDcuVersionNumber(int n) {
  if (!valid(n)) return;
  const DcuRecords* r = Dcu_Records();
  static char dcuVerInfStr[16][128];
  memset(dcuVerInfStr, 0, sizeof dcuVerInfStr);
  char path[512];
  if (!unit_path("/var/tmp/version2", n + 1, path, sizeof path)) return;
  const int fd = open_locked(path, "version file open err\n", "version file lock err\n");
  if (fd < 0) return;
  flog2("dcu", "make version file, unit=%d\n", n + 1);
  char line[160];
  const char* app = r->DcuAppVersion[n][0];
  snprintf(line, sizeof line, "%.9s%s (%s)\n", app, strlen(app) > 22 ? app + 22 : "", r->DcuAppRelease[n][0]);
  put(fd, line);
  int kept = 0;
  auto once = [&](const char* text, const char* release) {
    snprintf(line, sizeof line, "%s (%s)\n", text, release);
    for (int i = 0; i < kept; ++i)
      if (strncmp(dcuVerInfStr[i], line, sizeof dcuVerInfStr[i]) == 0) return;
    put(fd, line);
    if (kept < 16) snprintf(dcuVerInfStr[kept++], sizeof dcuVerInfStr[0], "%s", line);
  };
  for (int s = 0; s < DcuRecords::kBoards; ++s) {
    once(r->DcuAppVersion[n][s], r->DcuAppRelease[n][s]);
    once(r->DcuBtVersion[n][s], r->DcuBtRelease[n][s]);
  }
  close(fd);
  touch_stamp("/var/run/DAZ/version_updated", true);
}

// ---- serial interface ports ---------------------------------------------------------------------
void handleIf520SioMsg(const uint8_t* packet, int length, int dcu) {
  const PktView p(packet, length > 0 ? static_cast<size_t>(length) : 0);
  if (!p.has(0, 6)) {
    flog2("dcu", "handleIf520SioMsg: packet of %d bytes from DCU%d dropped\n", length, dcu);
    return;
  }
  const int device = p[3], value = p[5];
  switch (p[4]) {
    case 0xF0:
      flog2("dcu", "DCU%d SIO[%x]:%d\n", valid(dcu - 1) ? dcu : 0, device, value);
      if (auto f = L().recvIf520SioProtocol) f(device, dcu, value);
      return;
    case 0xF1:
      if (auto f = L().recvIf520SioCtrl) f(device, dcu, value);
      return;
    default:
      return;
  }
}

int detectDCU_Error(int n) {
  if (!valid(n) || !host_alive(n)) return 0;
  const DcuRecords* r = Dcu_Records();
  return r->DcuErrorStat[n] == 0 && bit(r->DcuRefStatus[n], 6) ? 1 : 0;
}

// ---- system status ------------------------------------------------------------------------------
uint8_t* sysStat_DCUGetStatus(int n) { return n >= 0 && n < kDcuUnits ? AfterDcuStatus[n] : nullptr; }

void sysStat_Init() {
  for (int n = 0; n < kDcuUnits; ++n) {
    DCU_PS_EXIST[n][0] = DCU_PS_EXIST[n][1] = 0;
    for (auto* r : {AfterDcuStatus[n], BeforeDcuStatus[n]}) {
      r[0] = 0;
      r[1] &= 0x80;
    }
  }
}

void sysStat_Scan() {
  const DcuRecords* d = Dcu_Records();
  for (int i = 0; i < kDcuUnits; ++i) {
    if (!duv2Apl_checkHost(i + 1)) continue;
    uint8_t* s = AfterDcuStatus[i];
    const uint8_t opt = DcuRecords_OptionByte(*d, i, 0);
    const bool ps1 = !bit(opt, 0), ps2 = !bit(opt, 1);
    DCU_PS_EXIST[i][0] = ps1;
    DCU_PS_EXIST[i][1] = ps2;
    if (!host_alive(i)) {
      set_bit(s[0], 0, false);
      DCU_PS_EXIST[i][0] = DCU_PS_EXIST[i][1] = 0;
      SYSSTAT_FLG[i] = 0;
      continue;
    }
    if (!bit(s[0], 0)) {
      if (SYSSTAT_FLG[i] != 7) continue;
      set_bit(s[0], 0, true);
    }
    const uint8_t err = d->DcuErrorStat[i], ref = d->DcuRefStatus[i];
    if (ps1 || ps2) {
      set_bit(s[0], 3, d->DcuFuseStatus[i] == 0);
      set_bit(s[0], 4, bit(ref, 6));
      set_bit(s[0], 5, bit(ref, 1));
      set_bit(s[0], 6, bit(ref, 0));
      set_bit(s[1], 5, !bit(err, 6));
      set_bit(s[1], 6, !bit(err, 7));
    }
    // A missing power supply counts as good.
    set_bit(s[0], 1, ps1);
    set_bit(s[0], 7, !ps1 || !bit(err, 0));
    set_bit(s[1], 1, !ps1 || !bit(err, 2));
    set_bit(s[1], 3, !ps1 || !bit(err, 4));
    set_bit(s[0], 2, ps2);
    set_bit(s[1], 0, !ps2 || !bit(err, 1));
    set_bit(s[1], 2, !ps2 || !bit(err, 3));
    set_bit(s[1], 4, !ps2 || !bit(err, 5));
  }
}

void sysStat_Report() {
  for (int d = 1; d <= kDcuUnits; ++d) {
    if (!duv2Apl_checkHost(d)) continue;
    uint8_t* now = AfterDcuStatus[d - 1];
    uint8_t* before = BeforeDcuStatus[d - 1];
    const uint8_t c0 = now[0] ^ before[0], c1 = now[1] ^ before[1];
    auto send = [&](int kind, int index) {
      if (auto f = L().pnlOpCmd_encErrorStatus_SendMsg) f(d, kind, index);
    };
    if (bit(now[0], 0)) {
      if (c1 & 0x20) send(1, 1);
      if (c1 & 0x08) send(1, 2);
      if (c1 & 0x10) send(1, 3);
      if ((c0 & 0x86) || (c1 & 0x1F)) {
        const int times = !bit(now[0], 1) && !bit(now[0], 2) ? 2 : 1;
        for (int t = 0; t < times; ++t) {
          send(6, 1);
          send(6, 2);
        }
      }
      if (c0 & 0x70) send(7, 0);
      if (c0 & 0x08) send(8, 0);
    }
    if ((c0 & 0xF9) || (c1 & 0x3F)) {
      if (auto f = L().MenuIf_ReportError) f(d + 6);
    }
    memcpy(before, now, 4);
  }
}

void DcuSysStat_ResetForTest() {
  for (auto& f : SYSSTAT_FLG) f = 0;
  for (auto& f : Fanerr_Flg) f = 0;
  memset(DCU_PS_EXIST, 0, sizeof DCU_PS_EXIST);
  memset(AfterDcuStatus, 0, sizeof AfterDcuStatus);
  memset(BeforeDcuStatus, 0, sizeof BeforeDcuStatus);
  memset(beforeDcuErrInf, 0, sizeof beforeDcuErrInf);
  memset(beforeDcuErrInf_valid, 0, sizeof beforeDcuErrInf_valid);
}

// ---- switcher self-diagnosis ----------------------------------------------------------------
namespace {
// The self-diagnosis items in the status images of a switcher unit: VUR2
// effect 0x20 command 0x9B and ROV3 effect 0xA1 command 0x9B.
constexpr size_t kVur2Diag = 375568 + 6294, kRov3Diag = 520252 + 88785;
struct DiagItem {
  bool rov3;
  size_t at;  // offset of the item inside its command
  int elements, size;
  bool (*error)(const uint8_t* e, int index);
};
bool ff(uint8_t b) { return b == 0xFF; }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// In the order they are tested; the first hit counts.
const DiagItem kDiagItems[] = {
    {false, 144, 6, 8, [](const uint8_t* e, int) { return e[5] == 0xFE || e[5] == 0xFF; }},     // 0x01
    {false, 376, 3, 10, [](const uint8_t* e, int) { return ff(e[5]); }},                      // 0x04
    {false, 532, 4, 9, [](const uint8_t* e, int) { return e[5] == 0 && (ff(e[6]) || ff(e[7])); }},  // 0x06
    {false, 604, 4, 7, [](const uint8_t* e, int) { return e[5] == 0 && ff(e[6]); }},           // 0x0D
    {false, 336, 4, 10, [](const uint8_t* e, int) { return ff(e[5]); }},                      // 0x03
    {false, 568, 1, 7, [](const uint8_t* e, int) { return ff(e[4]) || ff(e[5]) || ff(e[6]); }},  // 0x07
    {false, 575, 1, 5, [](const uint8_t* e, int) { return ff(e[4]); }},                       // 0x08
    {false, 0, 18, 8, [](const uint8_t* e, int) { return e[5] == 0x80; }},                    // 0x00
    {true, 0, 20, 9, [](const uint8_t* e, int) { return e[6] == 0x80; }},                     // 0x80
    {false, 406, 18, 7,
     [](const uint8_t* e, int i) {  // 0x05
       const uint16_t v = be16(e + 5);
       return v != 0xFFFF && ((v & 0x0003) || (i == 10 && (v & 0xC000)));
     }},
    {true, 360, 20, 8,
     [](const uint8_t* e, int) {  // 0x85
       const uint16_t v = be16(e + 6);
       return v != 0xFFFF && (v & 0x00BF);
     }},
    {false, 192, 18, 8, [](const uint8_t* e, int) { return ff(e[5]); }},  // 0x02
    {true, 180, 20, 9, [](const uint8_t* e, int) { return ff(e[6]); }},   // 0x82
    {false, 580, 4, 6, [](const uint8_t* e, int) { return ff(e[5]); }},   // 0x0C
};
}  // namespace

int isZvkError(int s) {
  if (s < 0 || s > 1) return 0;
  const uint8_t* vur2 = ZvkBuf_TallyUnit(s + 1);
  const uint8_t* rov3 = ZvkXBuf_TallyUnit(s + 1);
  if (!vur2 || !rov3) return 0;
  for (const DiagItem& d : kDiagItems) {
    const uint8_t* item = d.rov3 ? rov3 + kRov3Diag + d.at : vur2 + kVur2Diag + d.at;
    for (int i = 0; i < d.elements; ++i)
      if (d.error(item + static_cast<size_t>(i) * d.size, i)) return 1;
  }
  return 0;
}

void fanScan() {
  bool error = isZvkError(0) || isZvkError(1);
  if (auto f = L().Get_pnlOpCmd_DcuErrorFlag)
    for (int n = 0; n < kDcuUnits && !error; ++n) error = f(n) != 0;
  auto set = error ? L().Gpi_Trigger_SetScuErrFlag : L().Gpi_Trigger_ClearScuErrFlag;
  if (set) set();
}
