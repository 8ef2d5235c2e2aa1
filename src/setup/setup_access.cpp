/*
 * Answers setup questions by reading single bytes at fixed offsets of the mapped setup images, and
 * hands out pointers into the master image. Two functions write to that image: Setup_SetStatus,
 * which also requests a flush, and the macro-attach toggle. The two Show functions dump the setup
 * through a printf-like function; SetupDebugCommandInstall makes them reachable both as log
 * displays and as debugger commands. The image pointers are tested before use, since they may be
 * null until mapping.
 */
#include "setup/setup_access.h"

#include <cstring>

#include "common/ringlog.h"
#include "setup/setup_backup.h"
#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"

using namespace setup_layout;

namespace {

// The offset is not range-checked, so callers pass constants inside the system setup. Without an
// image the answer is 0, which the flag accessors report as off.
uint8_t sys_byte(int off) { return SetupMasterSysBuf ? SetupMasterSysBuf[off] : 0; }
// Only the value 1 counts as on; a stored 2 reads as off, unlike in
// Setup_IsEnable_MacroAttach_MultiExec, which takes any nonzero value.
bool sys_is_one(int off) { return sys_byte(off) == 1; }
void sys_out(int off, uint8_t* out) {
  if (out) *out = sys_byte(off);
}

// Offsets such as 188 or 61 used with this pointer count from the start of the payload, behind the
// section header.
uint8_t* init_payload() { return SetupMasterPanel ? SetupMasterPanel + kInitPayloadOff : nullptr; }

void show_header(DbgPrintf_t pf, const uint8_t* h) {
  // A null header is printed as zeros, so the layout of the dump stays the same when the section
  // cannot be read.
  uint32_t v = h ? SetupHeader_GetVersion(h) : 0, d = h ? SetupHeader_GetDataSize(h) : 0;
  uint32_t m0 = h ? SetupHeader_GetMagic0(h) : 0, m1 = 0;
  if (h) memcpy(&m1, h + 8, 4);
  pf("version  : %d\n", static_cast<int>(v));
  pf("datasize : %d\n", static_cast<int>(d));
  pf("magic0   : %08x\n", m0);
  pf("magic1   : %08x\n", m1);
  pf("\n");
}

// Values in rows of 20, each row headed by the index of its first value.
template <typename Get>
void show_rows(DbgPrintf_t pf, int count, const char* fmt, Get get) {
  // No line end follows a short last row: 166 values give eight full rows and then 160 to 165,
  // which the caller's own "\n" ends. With 300 values the last row is full, and that "\n" makes a
  // blank line.
  for (int i = 0; i < count; ++i) {
    if (i % 20 == 0) pf("%3d| ", i);
    pf(fmt, get(i));
    if (i % 20 == 19) pf("\n");
  }
}

// These two adapt the Show functions to the one-argument callback that LogFuncRegister takes.
void pnlsys_display(DbgPrintf_t pf) { SetupPanelSys_Show(pf, nullptr); }
void initsts_display(DbgPrintf_t pf) { InitStatus_Show(pf, nullptr); }

int32_t cmd_pnlsys_show(int, int32_t*) {
  SetupPanelSys_Show(DebuggerGetPrintf(), nullptr);
  return 0;
}
int32_t cmd_initsts_show(int, int32_t*) {
  InitStatus_Show(DebuggerGetPrintf(), nullptr);
  return 0;
}
int32_t cmd_initsts_save(int, int32_t*) {
  // The link is fetched on each call, so a function bound after the commands were registered is
  // still found.
  auto f = SetupLinks_Get().InitStatus_SaveNodeDataBaseForDebg;
  if (f) f();
  else DebuggerGetPrintf()("initsts.save: initial status not available\n");
  return 0;
}
int32_t cmd_initsts_load(int, int32_t*) {
  auto f = SetupLinks_Get().InitStatus_LoadNodeDataBaseForDebg;
  if (!f) DebuggerGetPrintf()("initsts.load: initial status not available\n");
  else if (f() != 0) DebuggerGetPrintf()("initsts.load: nothing saved\n");
  return 0;
}
int32_t cmd_initsts_macatt_toggle(int, int32_t*) {
  InitStatus_MacroAttachUtilly_SetToggle();
  return 0;
}

// The table is passed without a count; the row of nulls marks its end and must stay last.
const DBG_FUNC setup_dbg_func[] = {
    {cmd_pnlsys_show, "pnlsys.show", "show panel sys"},
    {cmd_initsts_show, "initsts.show", "show initstatus"},
    {cmd_initsts_save, "initsts.save", "save initstatus"},
    {cmd_initsts_load, "initsts.load", "load initstatus"},
    {cmd_initsts_macatt_toggle, "initsts.macatt.toggle", ""},
    {nullptr, nullptr, nullptr},
};

}  // namespace

bool Setup_IsEnable_MacroAttach_MultiExec() { return sys_byte(83) != 0; }
int pnlStup_isAlarmOn() {
  constexpr int kAlarm = 9860;  // engineering item Alarm (0x901B)
  return SetupMasterEngBuf ? SetupMasterEngBuf[kAlarm] : 1;
}

bool Setup_IsDmeWipeBeep() { return sys_is_one(97); }
bool Setup_IsXptHold() { return sys_is_one(98); }
bool Setup_IsKeepBrightnessOfRedLED() { return sys_is_one(99); }
void Setup_GetColor_Xptpad_Me_Bkgd(uint8_t* out) { sys_out(100, out); }
void Setup_GetColor_Xptpad_Me_Frgd(uint8_t* out) { sys_out(101, out); }
void Setup_GetColor_Vurozode_Take_Bkgd(uint8_t* out) { sys_out(102, out); }
void Setup_GetColor_Vurozode_Take_Frgd(uint8_t* out) { sys_out(103, out); }
bool Setup_IsXptInhibitGlowOff() { return sys_is_one(105); }
bool Setup_IsXptKeyBusColor() { return sys_is_one(106); }
bool Setup_IsAutoTransDoubleClick() { return sys_is_one(107); }
bool Setup_IsKeyTransitionModuleOfKeyOFF() { return sys_is_one(161); }

void Setup_SetStatus(int status) {
  if (!SetupMasterPanel) return;
  // The word is four bytes wide but keeps only the low eight bits: 0x1FF is stored as 0xFF, and so
  // is -1.
  uint32_t v = static_cast<uint32_t>(status) & 0xFFu;
  memcpy(SetupMasterPanel + kStatusOff, &v, 4);
  // While a store is running on this thread's path, the request is only marked due and the flush
  // is left to a later SetupBackup_WriteDue.
  SetupBackup_SyncStatusDue();  // not under the store lock a decoder holds
}

// Points into the live image, not at a copy: a write through it changes the master at once. Null
// without an image.
uint8_t* SetupInitStatus_GetAuxXpt() { return SetupMasterPanel ? SetupMasterPanel + kInitAuxXptOff : nullptr; }
uint8_t* SetupMacroAttach_Get() { return SetupMasterPanel ? SetupMasterPanel + kMacroAttachDataOff : nullptr; }
int Setup_GetQwnetSource() { return 0; }
int Setup_GetQwnetDestination() { return 0; }

int INISTS_Node_dt_max_get(int block) {
  if (block < 0 || block > 172) return 0;
  auto f = SetupLinks_Get().LgBlock_GetNodeCount;
  return f ? f(block) : 0;
}

void InitStatus_InitDataBase() {}

void InitStatus_MacroAttachUtilly_SetToggle() {
  // Any nonzero value turns into 0. Only the master image changes here; no backup write is staged.
  if (uint8_t* p = init_payload()) p[188] = p[188] == 0 ? 1 : 0;
}

void SetupPanelSys_Show(DbgPrintf_t pf, void*) {
  if (!pf) return;
  pf("--- (setup.show.pnlsys)---\n");
  pf("[ PanelSys ]\n");
  const uint8_t* s = SetupMasterSysBuf;
  const uint8_t* e = SetupMasterEngBuf;
  // Both images are needed: the system setup for the item list, the engineering setup for the
  // crosspoint tables.
  if (!s || !e) return;
  static const struct {
    const char* fmt;
    int off;
  } kLines[] = {
      {"Reset             : %d\n", 0},   {"Resume            : %d\n", 1},   {"StartupSetup      : %d\n", 2},
      {"StartupInitStatus : %d\n", 3},   {"StoreSetup        : %d\n", 4},   {"StoreInitStatus   : %d\n", 5},
      {"VideoFormat       : %d\n", 8},   {"Simul             : %d\n", 9},   {"NetworkMaster     : %d\n", 74},
      {"TallyMaster       : %d\n", 75},  {"GpiMaster         : %d\n", 76},  {"SysConfigExec     : %d\n", 77},
      {"MenuSysSetupDef   : %d\n", 78},  {"SystemReset       : %d\n", 79},  {"SystemTallyType   : %d\n", 80},
      {"PnuType           : %d\n", 337}, {"RefInputFormat    : %d\n", 338},
  };
  for (const auto& l : kLines) pf(l.fmt, s[l.off]);
  pf("\n");
  pf("[ Xpt Table Assign ]\n");
  pf("No | ");
  pf(" 1  2  3  4  5  6  7  8  9 10 ");
  pf("11 12 13 14 15 16 17 18 19 20\n");
  // One byte per entry, at engineering bytes 9015 to 9180.
  show_rows(pf, 166, "%2d ", [e](int i) { return static_cast<int>(e[9015 + i]); });
  pf("\n");
  pf("[ Xpt Pair Assign ]\n");
  for (int t = 0; t < kXptAssignTables; ++t) {
    pf("[ Xpt Table %2d ]\n", t);
    pf("No | ");
    pf("  1   2   3   4   5   6   7   8   9  10 ");
    pf(" 11  12  13  14  15  16  17  18  19  20\n");
    // The tables lie one after another from the start of the engineering setup,
    // kXptAssignTableSize bytes apart.
    const uint8_t* tb = e + kXptAssignTableSize * static_cast<size_t>(t);
    // Each entry is two bytes, low byte first: 0x2C, 0x01 prints as 300.
    show_rows(pf, 300, "%3d ", [tb](int i) { return tb[2 * i] | (tb[2 * i + 1] << 8); });
    pf("\n");
  }
  pf("\n");
}

void InitStatus_Show(DbgPrintf_t pf, void*) {
  if (!pf) return;
  pf("--- (setup.show.initsts)---\n");
  const uint8_t* master = SetupMasterPanel ? SetupMasterPanel + kInitOff : nullptr;
  pf("[ Master ]\n");
  show_header(pf, master);
  pf("[ Backup ]\n");
  // The file as last stored, never a write of it in progress.
  uint8_t backup[kHeaderSize];
  // SetupBackup_Read takes the staged image while a write is due, so this header can be newer than
  // the one on disk. A failed read prints zeros.
  show_header(pf, SetupBackup_Read(FILE_INIT, 0, backup, sizeof backup) ? backup : nullptr);
  pf("[ Global ]\n");
  const uint8_t* p = init_payload();
  if (!p) return;
  // Payload bytes 16 to 21 hold the enables of ME0 to ME5.
  for (int me = 0; me < 6; ++me) pf("ME%d Macro Attach   : %s\n", me, p[16 + me] ? "Enable" : "Disable");
  pf("Mac_Attach_Enable   : %02x\n", p[188]);
  pf("Mac_ATwithTransRate : %02x\n", p[61]);
  pf("Mac_ATwithA_BXpt    : %02x\n", p[62]);
  pf("\n");
}

void SetupDebugCommandInstall() {
  LogIfEntry_t e;
  // Looking each name up first keeps a repeated call from registering it twice.
  if (!LogIfEntryGet_byName("setup.show.initsts", &e))
    LogFuncRegister("setup.show.initsts", initsts_display, nullptr, nullptr, nullptr);
  if (!LogIfEntryGet_byName("setup.show.pnlsys", &e))
    LogFuncRegister("setup.show.pnlsys", pnlsys_display, nullptr, nullptr, nullptr);
  // One command stands for the whole group, because the table is registered in a single call;
  // renaming that command means changing this lookup too.
  if (!DbgFunc_Lookup("setup.pnlsys.show")) DbgFuncRegister("setup", setup_dbg_func);
}
