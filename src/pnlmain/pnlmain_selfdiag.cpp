/*
 * Keeps the latest report of each line in memory, mirrors it in one text file per line and passes
 * it on to the menu. A report is checked, then stored and written to its file under g_mutex, and
 * the menu messages go out after the mutex is released. A disconnect clears the stored report and
 * the file together. The init function empties both and creates the directory that later writes
 * rely on.
 */
#include "pnlmain/pnlmain_selfdiag.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/msgq.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/utl.h"
#include "common/xsys.h"
#include "menu_fmt/menu_genmsg.h"
#include "pnlmain/pnlmain_log.h"
#include "slots/pnlmain_slots.h"

namespace {

constexpr char kStatusDir[] = "/var/tmp/status2";
// The data part takes 11 of these bytes (see build_menu_msg), which leaves 14 for the rest of the
// message.
constexpr int kMenuMsgSize = 25;
constexpr uint16_t kSelfdiagCode = 0x801C;

struct StatusRow {
  const char* text[3];
};
// Indexed [kind][value]. Kinds 1 and 2 have two texts only, so value 2 passes the range check
// there and gives "" without a log line.
const StatusRow status_string_table[3] = {
    {{"Disabled", "Low", "High"}},
    {{"Disabled", "Enabled", ""}},
    {{"NotExist", "Exist", ""}},
};

struct BootRow {
  uint8_t code;
  const char* text;
};
// Searched by code, because the codes leave gaps. The low digit gives the mode and the high digit
// the source: 0x32 is Recovery (2) from NOR (3).
const BootRow status_string_table_boot_type[11] = {
    {0x00, "Unknown"},          {0x01, "Normal-Unknown"},   {0x11, "Normal-Default"},
    {0x21, "Normal-NET"},       {0x31, "Normal-NOR"},       {0x41, "Normal-SD"},
    {0x02, "Recovery-Unknown"}, {0x12, "Recovery-Default"}, {0x22, "Recovery-NET"},
    {0x32, "Recovery-NOR"},     {0x42, "Recovery-SD"},
};

std::mutex g_mutex;  // the store: written on "PMP Rx", read on "Panel Main" too
// Bytes 0 to 3 are PoE, DC power, attachment and boot type; bytes 4 to 7 are the IP address in
// printing order.
uint8_t selfdiag_status[kSelfdiagLines][kSelfdiagReportSize];
// Tells whether a line has a report. The flag is needed because a cleared row of zeros is also a
// valid report.
bool status_array[kSelfdiagLines];

bool line_ok(int line) { return line >= 0 && line < kSelfdiagLines; }

// Writes the five lines of the status file through "<path>.tmp" and a
// rename.  False when the file cannot be opened.
bool write_status_file(int line, const uint8_t* r) {
  char path[512];
  pms_status_path(line, path, sizeof path);
  char tmp[520];
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  // An empty path means none could be built; without this test the file ".tmp" would be opened in
  // the working directory.
  FILE* f = path[0] ? fopen(tmp, "w") : nullptr;
  if (!f) {
    flog_err("diag", "can't open %s\n", tmp);
    return false;
  }
  fprintf(f, "Power:PoE:%s\n", pms_get_status_string(0, r[0]));
  fprintf(f, "Power:DC:%s\n", pms_get_status_string(1, r[1]));
  fprintf(f, "Attachment:DC:%s\n", pms_get_status_string(2, r[2]));
  fprintf(f, "Boot:Type:%s\n", pms_get_status_string_boot_type(r[3]));
  fprintf(f, "Network:Ip:%u.%u.%u.%u\n", r[4], r[5], r[6], r[7]);
  fclose(f);
  // The temporary file lies in the same directory, so the rename swaps it in as one step and a
  // reader never meets a half-written file.
  if (rename(tmp, path) != 0) flog_err("diag", "rename err [%s][%s]\n", strerror(errno), path);
  return true;
}

// The 25-byte menu message of one line.
void build_menu_msg(int line, const uint8_t* r, uint8_t* msg) {
  uint8_t data[11];
  MenuNet_SetU16(data, kSelfdiagCode);
  data[2] = static_cast<uint8_t>(line);
  memcpy(data + 3, r, kSelfdiagReportSize);
  Menu_GenMsgCreator_create(msg, kMenuMsgSize, GENMSG_PANEL_SETUP, data, sizeof data);
}

}  // namespace

void pms_status_path(int line, char* out, int size) {
  char dir[400];
  if (!Sys_Path(kStatusDir, dir, sizeof dir)) {
    if (size > 0) out[0] = '\0';
    return;
  }
  const unsigned gid = static_cast<uint8_t>(System_GetGid());
  const unsigned uid = static_cast<uint8_t>(System_GetUid());
  int n = snprintf(out, static_cast<size_t>(size), "%s/PNL%02u%02u%02u", dir, gid, uid,
                   static_cast<unsigned>(line));
  // A cut-off name could match another line's file, so it is dropped as a whole.
  if (n < 0 || n >= size) out[0] = '\0';
}

const char* pms_get_status_string(int kind, int value) {
  if (kind < 0 || kind > 2) return "";
  if (value < 0 || value > 2) {
    flog_err("pnl", "%s: illegal status [%x][%x]\n", "pms_get_status_string", kind, value);
    return "";
  }
  return status_string_table[kind].text[value];
}

const char* pms_get_status_string_boot_type(int code) {
  for (const BootRow& r : status_string_table_boot_type)
    if (r.code == code) return r.text;
  flog_err("pnl", "%s: illegal Boot Pype [%x]\n", "pms_get_status_string_boot_type", code);
  return "";
}

int pms_delete_status_dat(int line, bool report_errors) {
  char path[512];
  pms_status_path(line, path, sizeof path);
  if (!path[0]) return -1;
  if (unlink(path) == 0) return 0;
  if (report_errors) flog_err("diag", "delete err [%s][%s]\n", strerror(errno), path);
  return -1;
}

int pnlMainSelfdiag_Init() {
  char dir[400];
  if (Sys_Path(kStatusDir, dir, sizeof dir)) Make_Recursive_Directory(dir, 0755);
  std::lock_guard<std::mutex> lk(g_mutex);
  for (int line = 0; line < kSelfdiagLines; ++line) {
    status_array[line] = false;
    memset(selfdiag_status[line], 0, kSelfdiagReportSize);
    // Errors are not logged here, since a line without a file is normal at start.
    pms_delete_status_dat(line, false);
  }
  return 0;
}

int pnlMainSelfdiag_DecodePmp(int line, const uint8_t* report, int size) {
  if (!report) {
    flog_err("pnl", "%s: Argument is NULL\n", "pnlMainSelfdiag_DecodePmp");
    return -1;
  }
  if (size != kSelfdiagReportSize) {
    flog_err("pnl", "%s: Illegal size data arrived\n", "pnlMainSelfdiag_DecodePmp");
    return -1;
  }
  if (!line_ok(line)) {
    flog_err("pnl", "%s: Illegal line data arrived line_no=[%d]\n", "pnlMainSelfdiag_DecodePmp", line);
    return -1;
  }
  {
    // The lock covers the file write too, so a disconnect on another thread cannot slip between
    // store and file and leave them disagreeing.
    std::lock_guard<std::mutex> lk(g_mutex);
    memcpy(selfdiag_status[line], report, kSelfdiagReportSize);
    status_array[line] = true;
    if (!write_status_file(line, report)) return -1;
  }
  flog2("diag", "Added selfdiag status line_no=[%02u]\n", static_cast<unsigned>(line));
  // Must stay outside the block above: the function locks g_mutex itself, and a std::mutex locked
  // twice by one thread would hang.
  pnlMainSelfdiag_SendPipSelfdiag();
  return 0;
}

int pnlMainSelfdiag_ModuleDisconnected(int line) {
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    // The range test comes first to guard the array index. A second disconnect of the same line
    // finds the flag false and ends in the error below.
    if (line_ok(line) && status_array[line]) {
      status_array[line] = false;
      memset(selfdiag_status[line], 0, kSelfdiagReportSize);
      pms_delete_status_dat(line, true);
      return 0;
    }
  }
  flog_err("diag", "NOT exist selfdiag status line_no=[%02u]\n", static_cast<unsigned>(line));
  return -1;
}

int pnlMainSelfdiag_SendPipSelfdiag() {
  uint8_t reports[kSelfdiagLines][kSelfdiagReportSize];
  bool present[kSelfdiagLines];
  {
    // The store is copied under the lock and sent from the copy, so a slow menu link does not hold
    // up incoming reports.
    std::lock_guard<std::mutex> lk(g_mutex);
    memcpy(reports, selfdiag_status, sizeof reports);
    memcpy(present, status_array, sizeof present);
  }
  const PnlMainLinks& k = PnlMain_Links();
  for (int line = 0; line < kSelfdiagLines; ++line) {
    if (!present[line]) continue;
    uint8_t msg[kMenuMsgSize];
    build_menu_msg(line, reports[line], msg);
    PnlmainLog_SendMenuIf_Put(msg, kMenuMsgSize);
    // A missing link counts as a failed send. The loop goes on, so one failure does not keep the
    // other lines from being sent.
    if (!k.MenuIf_SendMsgFromPnl || k.MenuIf_SendMsgFromPnl(msg, kMenuMsgSize) == 0)
      flog_err("pnl", "%s: Status send error line_no[%u]\n", "pnlMainSelfdiag_SendPipSelfdiag",
               static_cast<unsigned>(line));
  }
  return 0;
}

// A null `out` is allowed and only asks whether the line has a report.
bool pnlMainSelfdiag_GetReport(int line, uint8_t* out) {
  std::lock_guard<std::mutex> lk(g_mutex);
  if (!line_ok(line) || !status_array[line]) return false;
  if (out) memcpy(out, selfdiag_status[line], kSelfdiagReportSize);
  return true;
}
