// The shot box debugger commands.
#include "snapshot/sb_debug.h"

#include <cstring>
#include <iterator>

#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "snapshot/sb_region.h"

namespace {

// Adds a debugger group that dumps one shot box register straight from the resume memory. The
// command passes its argument to SB_ShowRegDetail, which finds the bank through SetupMasterResume,
// reads the header fields at fixed offsets and prints from a private copy of the record. The name
// tables turn stored bytes into text, and each lookup is bounded because the bytes may hold any
// value.
constexpr const char* kRegionNames[] = {
    "ME1",     "ME2",     "ME3",     "ME4",     "ME5",   "P/P",   "ME1_SUB", "ME2_SUB", "ME3_SUB", "ME4_SUB",
    "ME5_SUB", "P/P_SUB", "USER1",   "USER2",   "USER3", "USER4", "USER5",   "USER6",   "USER7",   "USER8",
    "DME1",    "DME2",    "DME3",    "DME4",    "DME5",  "DME6",  "DME7",    "DME8",    "DME9",    "DME10",
    "DME11",   "DME12",   "DEV1",    "DEV2",    "DEV3",  "DEV4",  "DEV5",    "DEV6",    "DEV7",    "DEV8",
    "DEV9",    "DEV10",   "DEV11",   "DEV12",   "DEV13", "DEV14", "DEV15",   "DEV16",   "P2",      "GPI",
    "RTR",     "SP",      "TLMACRO", "SHOTBOX", "MASTER", "MACRO",
};
// Indexed by the entry's modify byte, 0 to 2.
constexpr const char* kModNames[] = {"Any", "Local", "Global"};
constexpr const char* kTargetNames[] = {"No Assign", "Snapshot", "Effect", "Key Snapshot"};

const char* RegionName(int id) {
  return id >= 0 && id < static_cast<int>(std::size(kRegionNames)) ? kRegionNames[id] : " ----- ";
}

// Declared ahead because the command table names CmdHelp and CmdHelp in turn prints the table.
int32_t CmdHelp(int, int32_t*);
int32_t CmdShowRegDetail(int argc, int32_t* argv) {
  // argv[0] is the first argument, not the command name; without one, register 1 is shown.
  SB_ShowRegDetail(DebuggerGetPrintf(), argc >= 1 ? argv[0] : 1);
  return 0;
}
// The table is handed over without a length, so the row of nulls must stay last.
const DBG_FUNC kShotboxCmds[] = {
    {CmdHelp, "", "help"},
    {CmdHelp, "help", "help"},
    {CmdShowRegDetail, "show_reg_detail", "show register[0]:Reg No."},
    {nullptr, nullptr, nullptr},
};
int32_t CmdHelp(int, int32_t*) {
  DbgFuncDisplay(kShotboxCmds);
  return 0;
}

}  // namespace

void SB_ShowRegDetail(DbgPrintf_t pf, int n) {
  if (!pf) return;
  // 100 and -5 both become 1, while 0 is accepted and shows the record in front of register 1.
  if (n >= 100 || n < 0) n = 1;
  // The base is tested before the offset is added, since null plus an offset would no longer
  // compare as null.
  const uint8_t* bank = SetupMasterResume ? SetupMasterResume + setup_layout::kShotBoxOff : nullptr;
  if (!bank) return;
  uint32_t version = 0, size = 0;
  uint64_t count = 0;
  // Copied bytewise, so the bank need not be aligned for these types.
  std::memcpy(&version, bank, 4);
  std::memcpy(&size, bank + 12, 4);
  std::memcpy(&count, bank + 128, 8);
  // A copy under the lock the register's edits hold (a load on "File IF"
  // may be writing it).
  SB_SbRegister_1 r;
  // Records follow the 136 bytes of header and count: register 2 starts at 136 + 2 x 1274 = 2684.
  SB_SbRegister_copyLocked(reinterpret_cast<const SB_SbRegister_1*>(bank + 136 + static_cast<size_t>(n) * sizeof r), &r);
  // The ninth byte stays zero and ends the text even if the stored label has no terminator.
  char label[9] = {};
  std::memcpy(label, r.label, 8);
  pf("--- (SetupMasterResume->shotbox [reg:%d]) ---\n", n);
  pf("[header]\n");
  pf("  version = %d\n", static_cast<int>(version));
  pf("  size    = %d\n", static_cast<int>(size));
  pf("\n");
  pf("[regArea]\n");
  pf("  reg_num  = %d, margin_num = %d\n", static_cast<int>(count), 50);
  pf("  label    = %s\n", label);
  pf("  attr     = %s%s\n", r.attr & SB_ATTR_LOCK ? "LOCK, " : "", r.attr & SB_ATTR_AUTORUN ? "AUTORUN" : "");
  pf("  pad_size = %d\n", static_cast<int>(sizeof r.pad));
  for (int i = 0; i < SB_RGN_ENTRIES; ++i) {
    const SB_SbRegBody& e = r.body[i];
    // The heading names the entry by its position and the next line by its stored region byte, so
    // a record where the two disagree shows up.
    pf("  ## %s ##\n", RegionName(i));
    pf("    region        = %s\n", RegionName(e.region));
    pf("    modify_region = %s\n", e.modRegion < 3 ? kModNames[e.modRegion] : " ---- ");
    // Key-snapshot entries hold their numbers in the eight slots, and regNo is then just
    // SB_REG_NONE.
    if (e.execTarget == SB_EXEC_KSS) {
      pf("    key_reg_no    =");
      for (int k = 0; k < 8; ++k) pf(" %d,", SB_SbRegBody_GetRegNo_Kss(&e, k));
      pf("\n");
    } else {
      pf("    reg_no        = %d\n", e.regNo);
    }
    pf("    assign        = %s\n", e.execTarget < 4 ? kTargetNames[e.execTarget] : " ---------- ");
  }
}

void ShotboxDebugCommandInstall() {
  // Once per registry: a second start-up (tests) registers nothing again.
  if (!DbgFunc_Lookup("shotbox.help")) DbgFuncRegister("shotbox", kShotboxCmds);
}
