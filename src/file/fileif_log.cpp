// The ring logs of the "File IF" thread: "fileif" (one entry per file
// saved or loaded) and "fileif.error".  Written by "File IF" alone, read
// by the debugger; the ring's own lock covers a put against a display.
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/ringlog.h"
#include "common/sysinfo.h"
#include "file/fileif_thread.h"

namespace {

constexpr const char* kName = "fileif";
constexpr const char* kHeader = "TIME           VD COUNT IDX DIR   STATUS  SIZE REG  FIELD        FILE";
constexpr const char* kErrName = "fileif.error";
constexpr const char* kErrHeader = "TIME           IDX VD COUNT LINE MSG";

struct Entry {
  int64_t time;
  uint16_t vd, id, reg, size;
  uint8_t status, dir;
  char file[16];
  uint8_t pad[6];
};
static_assert(sizeof(Entry) == 40, "fileif entry size");

struct ErrEntry {
  uint32_t time, vd, place;
  char msg[16];
  uint32_t value;
};
static_assert(sizeof(ErrEntry) == 32, "fileif.error entry size");

LogInfo_t loginfo_fileif;
LogInfo_t fileif_log_error;
std::once_flag g_once;

struct KindName {
  uint16_t first, last;
  const char* name;
};
constexpr KindName kKinds[] = {
    {0x1002, 0x1002, "ENGSETUP    "}, {0x1004, 0x1004, "INITSTATE   "}, {0x1005, 0x1005, "TALLYSETUP  "},
    {0x1009, 0x1009, "ROUTERSETUP "}, {0x100D, 0x100D, "XLINKSETUP  "}, {0x1011, 0x1011, "MENUSETUP   "},
    {0x2000, 0x2000, "SHOTBOX_REG "}, {0x2001, 0x2001, "MASTERSS_REG"}, {0x2002, 0x2002, "MASTERTL_REG"},
    {0x2005, 0x2005, "RTRSS_REG   "}, {0x2130, 0x2130, "TLMACRO_REG "}, {0x2800, 0x2800, "MACRO_REG   "},
    {0x2801, 0x2801, "MACRO_ATTACH"}, {0x2100, 0x210F, "PBUSTL"},       {0x2110, 0x211B, "DEVTL"},
    {0x2120, 0x212F, "GPITL"},
};
const char* kind_name(int id) {
  for (const KindName& k : kKinds)
    if (id >= k.first && id <= k.last) return k.name;
  return "* Unknown *";
}

void show(const LogInfo_t* info, uint32_t slot, uint32_t ordinal, DbgPrintf_t pf) {
  Entry e{};
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  char file[17] = {};
  memcpy(file, e.file, 16);
  LogShowTime(e.time, pf);
  pf("%8x ", e.vd);
  pf("%3d ", static_cast<int>(ordinal));
  pf("%-5.5s ", e.dir == 1 ? "Up" : " Down");
  pf("%-3.3s(%02x) ", e.status == 0 ? "Ok" : "Err", e.status);
  pf("%04x ", e.size);
  pf("%4d ", e.reg);
  pf("%-12.12s ", kind_name(e.id));
  pf("%-16.16s\n", file);
}

void show_error(const LogInfo_t* info, uint32_t slot, uint32_t ordinal, DbgPrintf_t pf) {
  ErrEntry e{};
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  char msg[17] = {};
  memcpy(msg, e.msg, 16);
  LogShowTime(e.time, pf);
  pf("%3d ", static_cast<int>(ordinal));
  pf("%8x ", e.vd);
  pf("%4d ", static_cast<int>(e.place));
  pf("%-32.32s ", msg);
  if (e.value)
    pf("%08x \n", e.value);
  else
    pf("  ....  \n");
}

void display(DbgPrintf_t pf) {
  LogShowTitle(kName, kHeader, pf);
  LogEachIndexDo(&loginfo_fileif, show, pf);
}
void clear() { LogClear(&loginfo_fileif); }
void disable() { LogDisable(&loginfo_fileif); }
void enable() { LogEnable(&loginfo_fileif); }
void display_error(DbgPrintf_t pf) {
  LogShowTitle(kErrName, kErrHeader, pf);
  LogEachIndexDo(&fileif_log_error, show_error, pf);
}
void clear_error() { LogClear(&fileif_log_error); }
void disable_error() { LogDisable(&fileif_log_error); }
void enable_error() { LogEnable(&fileif_log_error); }

}  // namespace

void FileIfLog_Initialize() {
  std::call_once(g_once, [] {
    LogCreate(&fileif_log_error, kErrName, sizeof(ErrEntry), 100, kErrHeader);
    LogClear(&fileif_log_error);
    LogEnable(&fileif_log_error);
    LogFuncRegister(kErrName, display_error, clear_error, disable_error, enable_error);
    LogCreate(&loginfo_fileif, kName, sizeof(Entry), 200, kHeader);
    LogClear(&loginfo_fileif);
    LogEnable(&loginfo_fileif);
    LogFuncRegister(kName, display, clear, disable, enable);
  });
}

void FileIfLog_Put(int file_id, int reg, uint32_t size, int status, const char* path, int direction) {
  Entry e{};
  e.time = static_cast<int64_t>(time(nullptr));
  e.vd = static_cast<uint16_t>(System::GetVcounter());
  e.id = static_cast<uint16_t>(file_id);
  e.reg = static_cast<uint16_t>(reg);
  e.size = static_cast<uint16_t>(size);
  e.status = static_cast<uint8_t>(status);
  e.dir = direction == 0 ? 1 : 0;
  const char* base = path ? strrchr(path, '/') : nullptr;
  base = base ? base + 1 : path ? path : "";
  memcpy(e.file, base, strnlen(base, sizeof e.file));
  LogPut(&loginfo_fileif, &e, sizeof e);
}

void FileIfLogError_Put(int place, const char* message, uint32_t value) {
  ErrEntry e{};
  e.time = static_cast<uint32_t>(time(nullptr));
  e.vd = System::GetVcounter();
  e.place = static_cast<uint32_t>(place);
  if (message) memcpy(e.msg, message, strnlen(message, sizeof e.msg));
  e.value = value;
  LogPut(&fileif_log_error, &e, sizeof e);
}
