// Macro log and debugger commands.
#include "macro/macro_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/dbgfunc.h"
#include "common/ringlog.h"
#include "common/sysinfo.h"
#include "lgblock/lgblock.h"
#include "macro/macro_attach.h"
#include "macro/macro_buf.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_run.h"

namespace {
// Keeps a ring log of macro starts and gives the debugger views of the macro registers and
// attachments. MacroLog_Put packs a start into a fixed-size entry; displaying the log reads the
// slots back through entry_show, which decodes the data bytes by the cell kind stored beside them,
// so the two must agree on the layout. The register and attachment lists store nothing here and
// read the live macro data when asked. MacroLog_Initialize sets up the ring that entries go to,
// and MacroDebugCommandInstall separately registers the lists and commands.
constexpr const char* kLogName = "macro";
constexpr const char* kLogTitle = "TIME           VD   REG TYPE     | DATA";
constexpr int kEntries = 200;
constexpr int kBlocks = 173;
constexpr int kAttachCells = 4000;
constexpr const char* kDash = "-------------------------------------------\n";

// One entry: 32 bytes as the log keeps them.
struct MacroLogEntry {
  int64_t time;
  // Low 8 bits of the field counter, so it wraps to 0 after 255.
  uint8_t vd;
  uint8_t kind;
  uint16_t reg;
  uint8_t data[16];
  // Brings the 28 bytes above (8 + 1 + 1 + 2 + 16) up to 32.
  uint8_t spare[4];
};
static_assert(sizeof(MacroLogEntry) == 32, "a macro log entry is 32 bytes");

LogInfo_t loginfo_macro;
std::mutex g_put_lock;

const char* event_name(int id) {
  const MacroEventInfo* info = MacroEvent_InfoOfId(id);
  return info && info->name ? info->name : "---------";
}


void entry_show(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf) {
  MacroLogEntry e{};
  // A slot that does not yield a whole entry prints nothing, not even a line end.
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  LogShowTimeVd(e.time, e.vd, pf);
  // Printed unsigned from 16 bits: a start logged with register -1 shows as 65535, whereas the
  // head's own register below is printed signed.
  pf("%5d ", e.reg);
  pf("%-8.8s | ", MacroLog_TypeName(e.kind));
  if (e.kind == kMacroCellVacant || e.kind == kMacroCellDataKind) {
    for (uint8_t b : e.data) pf("%02x ", b);
  } else if (e.kind == kMacroCellRecordedHead) {
    // data[] holds head bytes 4..14: device, event id, first cell, register, mode.
    if (e.data[0] > 172) {
      // Block numbers run 0..172 here (kBlocks is 173), so a larger byte is shown in hex instead
      // of being looked up as a name.
      pf("%2x ", e.data[0]);
    } else {
      char name[64];
      PRINT_LgBlockName(name, sizeof name, e.data[0]);
      pf("%s ", name);
    }
    pf("btn=%02x ", e.data[2] | e.data[3] << 8);
    pf("%s ", event_name(e.data[4] | e.data[5] << 8));
    pf("reg=%d ", int16_t(e.data[8] | e.data[9] << 8));
    pf("mode=%2d ", e.data[10]);
  }
  pf("\n");
}

void log_display(DbgPrintf_t pf) {
  LogShowTitle(kLogName, kLogTitle, pf);
  LogEachIndexDo(&loginfo_macro, entry_show, pf);
}
void log_clear() { LogClear(&loginfo_macro); }
void log_disable() { LogDisable(&loginfo_macro); }
void log_enable() { LogEnable(&loginfo_macro); }

void reg_list(DbgPrintf_t pf) {
  pf("--- (macro.reg)---\n");
  pf("[ Macro Reg ]\n");
  pf("%3s: %-8.8s %4s %-s\n", "No", "Name", "Lock", "EventCount");
  // Register 0 is not listed, although attach_set_reg accepts it.
  for (int n = 1; n <= 250; ++n)
    pf("%3d: %-8.8s %-4s %-3d %s\n", n, Macro_Region_getLabel(n), Macro_Register_isLocked(n) ? "L" : "",
       MacroKfEventCounter(n), MacroLog_StatusName(Macro_Register_Status(n)));
}

void attach_list(DbgPrintf_t pf) {
  pf("--- (macro.attach.reg)---\n");
  pf("[ Macro Attach ]\n");
  pf("%4s: %-6s %-15.15s(%-3.3s) %-6.6s %-3.3s %-6s %-16.16s(%-3.3s)\n", "No", "Type", "Lgblock", "Num", "Button",
     "Reg", "Mode", "EventId", "Num");
  const uint8_t* area = MacroAttach_Cells();
  if (!area) return;
  int number = 0;
  for (int block = 0; block < kBlocks; ++block) {
    int steps = 0;
    // Follows the block's chain of heads by cell index. A link outside 0..3999 ends it, and the
    // step count stops a chain that loops back on itself.
    for (int at = MacroAttach_GetLgDevList(block); at >= 0 && at < kAttachCells && steps < kAttachCells; ++steps) {
      const uint8_t* h = area + size_t(at) * kMacroCellBytes;
      if (h[0] != kMacroCellRecordedHead) break;
      char name[64];
      PRINT_LgBlockName(name, sizeof name, block);
      const int id = MacroCell_Get16(h + 8);
      // Head bytes: 4 block, 5 device type, 6-7 button, 8-9 event id, 12-13 register (signed), 14
      // attach mode. The name comes from the block being walked, the number beside it from the
      // head itself.
      pf("%4d: %-6s %-15.15s(%3d) %6d %3d %-6s %-16.16s(%03d)\n", ++number, LgDevType_Name(h[5]), name, h[4],
         MacroCell_Get16(h + 6), int16_t(MacroCell_Get16(h + 12)), MacroLog_ModeName(h[14]), event_name(id), id);
      at = MacroCell_Get16(h + 2);
    }
  }
}

DbgPrintf_t pf() { return DebuggerGetPrintf(); }

// Declared early because the command table names dbg_help and dbg_help prints that table.
int32_t dbg_help(int, int32_t*);
int32_t dbg_show_reg(int, int32_t*) {
  reg_list(pf());
  return 0;
}
int32_t dbg_attach_show_list(int, int32_t*) {
  attach_list(pf());
  return 0;
}
int32_t dbg_attach_set_reg(int argc, int32_t* argv) {
  const int old = Macro_GetAttachRegister();
  // Accepts 0..250. A missing or other value changes nothing, and the message then shows the same
  // register on both sides of the arrow, since the new value is read back.
  if (argc >= 1 && argv[0] >= 0 && argv[0] < 251) Macro_SetAttachRegister_WithNoticeMenu(argv[0]);
  pf()("%s", kDash);
  pf()("Set Macro Attach Register %d => %d\n", old, Macro_GetAttachRegister());
  pf()("%s", kDash);
  pf()("\n");
  return 0;
}
int32_t dbg_attach_show_reg(int, int32_t*) {
  pf()("%s", kDash);
  pf()("Show Macro Attach Register %d\n", Macro_GetAttachRegister());
  pf()("%s", kDash);
  pf()("\n");
  return 0;
}

// The table is passed on without a count, so the row of nulls must stay last.
const DBG_FUNC macro_dbg_func[] = {
    {dbg_help, "", "help"},
    {dbg_help, "help", "help"},
    {dbg_show_reg, "show_reg", "show register"},
    {dbg_attach_show_list, "attach_show_list", "show attach list"},
    {dbg_attach_set_reg, "attach_set_reg", "set attach register"},
    {dbg_attach_show_reg, "attach_show_reg", "show attach register"},
    {nullptr, nullptr, nullptr},
};
int32_t dbg_help(int, int32_t*) {
  DbgFunc_DisplayGroup("macro", macro_dbg_func, pf());
  return 0;
}
}  // namespace

const char* MacroLog_TypeName(int kind) {
  switch (kind) {
    case 0: return "Vacant";
    case 1: return "EventD";
    case 2: return "EventC";
    case 16: return "Attach";
    default: return " ---- ";
  }
}

const char* MacroLog_StatusName(int status) {
  static constexpr const char* kNames[] = {"Empty  ", "Recall ", "RunCrnt", "Exist  ", "Run    "};
  return status >= 0 && status <= 4 ? kNames[status] : " ----- ";
}

const char* MacroLog_ModeName(int mode) {
  switch (mode) {
    case 1: return "Only";
    case 2: return "Post";
    case 4: return "Pre ";
    // Attach mode 0, which recorded menu events carry, also ends up here.
    default: return "Err";
  }
}

void MacroLog_Initialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    LogCreate(&loginfo_macro, kLogName, sizeof(MacroLogEntry), kEntries, kLogTitle);
    LogClear(&loginfo_macro);
    LogEnable(&loginfo_macro);
    LogFuncRegister(kLogName, log_display, log_clear, log_disable, log_enable);
  });
}

// With a null head the kind stays 0, so the entry is listed as "Vacant" with sixteen zero bytes.
void MacroLog_Put(const uint8_t* head, int reg) {
  MacroLogEntry e{};
  e.time = int64_t(time(nullptr));
  e.vd = uint8_t(System::GetVcounter());
  e.reg = uint16_t(reg);
  if (head) {
    e.kind = head[0];
    // These kinds keep the 16 payload bytes of a 20-byte cell. A recorded head keeps only bytes
    // 4..14, and any other kind leaves the data zero.
    if (e.kind == kMacroCellVacant || e.kind == kMacroCellDataKind)
      memcpy(e.data, head + 4, 16);
    else if (e.kind == kMacroCellRecordedHead)
      memcpy(e.data, head + 4, 11);
  }
  // The entry is built on the stack first, so the lock is held only while it goes into the ring.
  std::lock_guard<std::mutex> lk(g_put_lock);
  LogPut(&loginfo_macro, &e, sizeof e);
}

void MacroDebugCommandInstall() {
  static std::once_flag once;
  std::call_once(once, [] {
    // No clear, disable or enable handlers: these displays are computed on demand and have no
    // stored entries to act on.
    LogFuncRegister("macro.reg", reg_list, nullptr, nullptr, nullptr);
    LogFuncRegister("macro.attach.list", attach_list, nullptr, nullptr, nullptr);
    DbgFuncRegister("macro", macro_dbg_func);
  });
}

void MacroLog_ResetForTest() { LogClear(&loginfo_macro); }
