// The "file" debugger group and its log displays.  The listings only
// read: the register banks through the snapshot memories' accessors
// (File_Links(), empty: no register) and the keyframe registers through
// the keyframe store.
#include "file/file_debug.h"

#include <cstdint>
#include <cstring>

#include "common/ringlog.h"
#include "file/file_links.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_store.h"
#include "snapshot/sb_reg.h"

namespace {

// ---- region names -----------------------------------------------------------------
constexpr const char* kRegionNames[] = {
    "ME1",   "ME2",   "ME3",   "ME4",   "ME5",   "PP",    "ME1s",  "ME2s",  "ME3s",  "ME4s",  "ME5s",  "PPs",
    "USER1", "USER2", "USER3", "USER4", "USER5", "USER6", "USER7", "USER8", "DME1",  "DME2",  "DME3",  "DME4",
    "DME5",  "DME6",  "DME7",  "DME8",  "DME9",  "DME10", "DME11", "DME12", "DEV1",  "DEV2",  "DEV3",  "DEV4",
    "DEV5",  "DEV6",  "DEV7",  "DEV8",  "DEV9",  "DEV10", "DEV11", "DEV12", "DEV13", "DEV14", "DEV15", "DEV16",
    "P2",    "GPI",   "RTR",   "SP",    "TLMAC", "STBOX", "MTR",   "MACRO",
};
static_assert(sizeof kRegionNames / sizeof kRegionNames[0] == 56, "logical regions 0..55");

// ---- register records -------------------------------------------------------------
// Shot box, master snapshot and master effect register (1,274 bytes):
// 54 region entries of 22 bytes {region, modify region, LE16 register
// number, execution target, ...}, the 9-byte label at 1188 and the
// attribute byte at 1197 (bit 0 lock).
constexpr int kSbEntries = 54;
constexpr int kSbEntrySize = 22;
constexpr int kSbLabelAt = 1188;
constexpr int kSbAttrAt = 1197;
// Router snapshot register (2,188 bytes): flags {bit 0 filled, bit 1
// locked} at 0, the 9-byte label at 1.
constexpr int kRtrLabelAt = 1;

int sb_target(const uint8_t* rec, int region) { return rec[region * kSbEntrySize + 4]; }
int sb_regno(const uint8_t* rec, int region) {
  const uint8_t* e = rec + region * kSbEntrySize;
  return e[2] | e[3] << 8;
}
bool sb_filled(const uint8_t* rec) {
  for (int r = 0; r < kSbEntries; ++r)
    if (sb_target(rec, r) != 0) return true;
  return false;
}
// At most 8 characters of a NUL-padded label, terminated.
void label_of(const uint8_t* at, char out[9]) {
  memset(out, 0, 9);
  memcpy(out, at, strnlen(reinterpret_cast<const char*>(at), 8));
}

void column_line(DbgPrintf_t pf, const char* third) { pf("%3s: %-8.8s %4s %4s | %-s\n", "No", "Name", third, "Lock", "Region"); }

// ---- register-bank listings -------------------------------------------------------
typedef const uint8_t* (*RegisterGetter)(int reg);
typedef RegisterGetter FileLinks::*RegisterLink;

struct Section {
  const char* title;
  int first, last;  // logical regions
};
constexpr Section kSections[] = {
    {"[ ME Region ]", 0, 11},
    {"[ USER Region ]", 12, 19},
    {"[ DME Region ]", 20, 31},
    {"[ DEV Region ]", 32, 53},
};

void show_bank(DbgPrintf_t pf, const char* name, RegisterLink link) {
  const RegisterGetter get = File_Links().*link;
  pf("--- (%s)---\n", name);
  for (const Section& s : kSections) {
    pf("%s\n", s.title);
    column_line(pf, "Fill");
    for (int reg = 1; reg <= 99; ++reg) {
      const uint8_t* live = get ? get(reg) : nullptr;
      if (!live) continue;
      // A copy under the lock a load on "File IF" writes the register
      // under; the lines are printed from it, outside that lock.
      SB_SbRegister_1 copy;
      SB_SbRegister_copyLocked(reinterpret_cast<const SB_SbRegister_1*>(live), &copy);
      const uint8_t* rec = reinterpret_cast<const uint8_t*>(&copy);
      if (!sb_filled(rec)) continue;
      char label[9];
      label_of(rec + kSbLabelAt, label);
      pf("%3d: %-8.8s %-4s %-4s | ", reg, label, "F", rec[kSbAttrAt] & 1 ? "L" : "");
      for (int r = s.first; r <= s.last; ++r)
        if (sb_target(rec, r) != 0) pf("%s(%d) ", get_region_string(r), sb_regno(rec, r));
      pf("\n");
    }
  }
}

// ---- keyframe timeline listings -----------------------------------------------------
constexpr int kChTlMacro = 14, kChGpi = 13, kChPbus = 12, kDevChannels = 12;

void show_channel(DbgPrintf_t pf, int ch, const char* title) {
  pf("%s\n", title);
  column_line(pf, "Kf#");
  // Registers 1..99 on every channel, also where a channel has 250.
  for (int reg = 1; reg <= 99; ++reg) {
    if (kfpRegIsEmpty(ch, reg)) continue;
    const uint16_t r = static_cast<uint16_t>(reg);
    char label[9] = {};
    memcpy(label, kfl_getLabel(ch, r), 8);
    pf("%3d: %-8.8s: %2d: %d", reg, label, kfl_getTotalKF(ch, r), kfl_getFileAttr(ch, r));
    pf("\n");
  }
  pf("\n");
}

// ---- commands -----------------------------------------------------------------------
int32_t cmd_help(int, int32_t*);
// A listing as a command: arguments ignored, printed through the
// debugger's print function.
template <void (*Listing)(DbgPrintf_t)>
int32_t show_cmd(int, int32_t*) {
  Listing(DebuggerGetPrintf());
  return 0;
}

const DBG_FUNC file_dbg_func[] = {
    {cmd_help, "", "help"},
    {cmd_help, "help", "help"},
    {show_cmd<FileMasterSnapshot_ShowAll>, "master.ss.show", "show mtr ss"},
    {show_cmd<FileMasterEffect_ShowAll>, "master.eff.show", "show mtr eff"},
    {show_cmd<FileShotBox_ShowAll>, "shotbox.show", "show shotbox"},
    {show_cmd<FileTimeLineMacro_ShowAll>, "tl.macro.show", "show "},
    {show_cmd<FileTimeLineGpi_ShowAll>, "tl.gpi.show", "show "},
    {show_cmd<FileTimeLinePbus_ShowAll>, "tl.pbus.show", "show "},
    {show_cmd<FileTimeLineDev_ShowAll>, "tl.dev.show", "show "},
    {show_cmd<FileRtrSnapshot_ShowAll>, "rtr.ss.show", "show "},
    {nullptr, nullptr, nullptr},
};
int32_t cmd_help(int, int32_t*) {
  DbgFuncDisplay(file_dbg_func);
  return 0;
}

// The display-only log entries, in their registration order.
struct LogRow {
  const char* name;
  LogDisplayFunc display;
};
constexpr LogRow kLogRows[] = {
    {"file.master.ss", FileMasterSnapshot_ShowAll}, {"file.master.eff", FileMasterEffect_ShowAll},
    {"file.shotbox", FileShotBox_ShowAll},          {"file.tl.macro", FileTimeLineMacro_ShowAll},
    {"file.tl.gpi", FileTimeLineGpi_ShowAll},       {"file.tl.pbus", FileTimeLinePbus_ShowAll},
    {"file.tl.dev", FileTimeLineDev_ShowAll},       {"file.rtr.ss", FileRtrSnapshot_ShowAll},
};

}  // namespace

const char* get_region_string(int region) {
  return region >= 0 && region < static_cast<int>(sizeof kRegionNames / sizeof kRegionNames[0]) ? kRegionNames[region]
                                                                                                 : "???";
}

void FileMasterSnapshot_ShowAll(DbgPrintf_t pf) { show_bank(pf, "file.master.ss", &FileLinks::MSS_MssRegion_getMssRegister); }
void FileMasterEffect_ShowAll(DbgPrintf_t pf) { show_bank(pf, "file.master.eff", &FileLinks::MSS_MeffRegion_getMeffRegister); }
void FileShotBox_ShowAll(DbgPrintf_t pf) { show_bank(pf, "file.shotbox", &FileLinks::SB_SbRegion_getSbReg); }

void FileRtrSnapshot_ShowAll(DbgPrintf_t pf) {
  const RegisterGetter get = File_Links().SS_RTRRegion_getRegBlock;
  pf("--- (file.rtr.ss)---\n");
  pf("%s\n", "[ RTR Snapshot ]");
  column_line(pf, "Fill");
  for (int reg = 1; reg <= 99; ++reg) {
    const uint8_t* rec = get ? get(reg) : nullptr;
    if (!rec || !(rec[0] & 1)) continue;
    char label[9];
    label_of(rec + kRtrLabelAt, label);
    pf("%3d: %-8.8s %-4s %-4s | ", reg, label, "F", rec[0] & 2 ? "L" : "");
  }
  pf("\n");
}

void FileTimeLineMacro_ShowAll(DbgPrintf_t pf) {
  pf("--- (file.tl.macro)---\n");
  show_channel(pf, kChTlMacro, "[ Timelie Macro ]");
}
void FileTimeLineGpi_ShowAll(DbgPrintf_t pf) {
  pf("--- (file.tl.gpi)---\n");
  show_channel(pf, kChGpi, "[ Timelie GPI ]");
}
void FileTimeLinePbus_ShowAll(DbgPrintf_t pf) {
  pf("--- (file.tl.pbus)---\n");
  show_channel(pf, kChPbus, "[ Timelie PBUS ]");
}
void FileTimeLineDev_ShowAll(DbgPrintf_t pf) {
  pf("--- (file.tl.dev)---\n");
  for (int ch = 0; ch < kDevChannels; ++ch) {
    pf("[ Timelie Dev%2d ]\n", ch);
    show_channel(pf, ch, "");
  }
}

void FileDebugCommandInstall() {
  // Once per registry: a second start-up of the panel main module (tests)
  // does not register the rows again.
  LogIfEntry_t e;
  if (!LogIfEntryGet_byName(kLogRows[0].name, &e))
    for (const LogRow& r : kLogRows) LogFuncRegister(r.name, r.display, nullptr, nullptr, nullptr);
  if (!DbgFunc_Lookup("file.help")) DbgFuncRegister("file", file_dbg_func);
}

void File_Initialize() { FileDebugCommandInstall(); }
