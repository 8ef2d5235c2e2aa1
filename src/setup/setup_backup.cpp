#include "setup/setup_backup.h"

#include <cstring>

#include "common/flog.h"
#include "setup/setup_items.h"
#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_lock.h"
#include "setup/setup_master.h"

using namespace setup_layout;

std::atomic<int> backup_state[kBackupFlags];
std::atomic<int> setup_data_state[kSetupDataStates];

namespace {

constexpr char kTag[] = "stup";
std::atomic<bool> g_sys_store{false};

// The new image of the backup file being written.
uint8_t g_image[kQWTallySize];

void step_log(const char* name, int n) { flog2(kTag, "======== [%s %d] ========\n", name, n); }

// Backup file of a section with a payload argument: which file, where
// the section's header is in the master, how many payload bytes.
struct SectionFile {
  int row;
  size_t master_off;
  size_t payload;
};
constexpr SectionFile kSys{FILE_SYS, kSysOff, kSysPayload};
constexpr SectionFile kEng{FILE_ENG, kEngOff, kEngPayload};
constexpr SectionFile kTally{FILE_TALLY, kTallyOff, kTallyPayload};
constexpr SectionFile kQWTally{FILE_QWTALLY, kQWTallyOff, kQWTallyPayload};
constexpr SectionFile kRouter{FILE_ROUTER, kRouterOff, kRouterPayload};
constexpr SectionFile kQWRouter{FILE_QWROUTER, kQWRouterOff, kQWRouterPayload};
constexpr SectionFile kXlink{FILE_XLINK, kXlinkOff, kXlinkPayload};
constexpr SectionFile kQWXlink{FILE_QWXLINK, kQWXlinkOff, kQWXlinkPayload};
constexpr SectionFile kInit{FILE_INIT, kInitOff, kInitPayload};

// The common section writer: data_size, magic words, version of the
// master section, payload at 128; the file's other bytes stay.
void section_backup(const SectionFile& s, const uint8_t* payload) {
  const uint8_t* file = Setup_FileAddress(s.row);
  const uint8_t* master = SetupMasterPanel;
  if (!file || !master || !payload) return;
  SetupStoreLock lock;
  memcpy(g_image, file, kFileSize[s.row]);
  SetupHeader_SetDataSize(g_image, static_cast<uint32_t>(s.payload));
  SetupHeader_SetVersion(g_image, SetupHeader_GetVersion(master + s.master_off));
  SetupHeader_SetMagic1(g_image, kMagic1);
  SetupHeader_SetMagic0(g_image, kMagicValid);
  memcpy(g_image + kHeaderSize, payload, s.payload);
  SetupFile_WriteGuarded(s.row, g_image);
}

// The menu file keeps its data_size; the given master part goes to its
// place in a copy of the file.
bool menu_image(size_t file_off, size_t master_off, size_t size) {
  const uint8_t* file = SetupBackupMenu;
  const uint8_t* master = SetupMasterPanel;
  if (!file || !master) return false;
  memcpy(g_image, file, kMenuSize);
  memcpy(g_image + file_off, master + master_off, size);
  SetupHeader_SetVersion(g_image, SetupHeader_GetVersion(master + kMenuOff));
  SetupHeader_SetMagic0(g_image, kMagicValid);
  SetupHeader_SetMagic1(g_image, kMagic1);
  return true;
}

// Runs a writer with its busy flag set.
template <typename F>
void with_flag(int flag, F f) {
  backup_state[flag].store(1);
  f();
  backup_state[flag].store(0);
}

}  // namespace

int Backup_IsWriteReady() {
  for (int i = 0; i < kBackupFlags; ++i)
    if (i != 5 && backup_state[i].load() != 0) return 0;
  return 1;
}

int Backup_SetupData_Ready(int kind) {
  step_log("Backup_SetupData_Ready", __LINE__);
  if (!Backup_IsWriteReady()) return -1;
  if (kind == 'C') {
    backup_state[0].store(0);
  } else if (kind == 'q') {
    for (int i = 1; i < kBackupFlags; ++i)
      if (i != 5) backup_state[i].store(0);
  }
  return 0;
}

void Backup_SetupDataState_Init() {
  for (auto& s : setup_data_state) s.store(0);
  g_sys_store.store(false);
}

int Backup_SetupDataState_SetReceived(int row) {
  if (row < 0 || row >= kSetupDataStates) return -1;
  setup_data_state[row].store(1);
  return 0;
}

void Backup_SetupDataState_SetStore() { g_sys_store.store(true); }

void Backup_SetupDataState_Write() {
  SetupStoreLock lock;
  if (!Backup_IsWriteReady()) return;
  bool any = false;
  for (auto& s : setup_data_state) {
    int one = 1;
    if (s.compare_exchange_strong(one, 2)) any = true;
  }
  if (!g_sys_store.exchange(false) && !any) return;
  step_log("store_sys_to_backup", __LINE__);
  if (SetupMasterSysBuf) with_flag(0, [] { Setup_Sys_Backup(SetupMasterSysBuf); });
  for (auto& s : setup_data_state) {
    int two = 2;
    s.compare_exchange_strong(two, 3);
  }
}

void Backup_SetupData_SetTallyFlag() {
  bool exec = false;
  {
    SetupStoreLock lock;
    for (int r = 0; r < kSetupDataStates; ++r) {
      int three = 3;
      if (!setup_data_state[r].compare_exchange_strong(three, 0)) continue;
      PnlStup_MarkElement(0, r, 0);
      pnlStupCmd_setSysTallyFlag(r);
      if (r == 12) exec = true;
    }
  }
  auto f = SetupLinks_Get().duvApl_SysConfigExec;
  if (exec && f) f();
}

void Backup_SetupData_Store() {
  SetupStoreLock lock;
  uint8_t* m = SetupMasterPanel;
  if (!m) return;
  step_log("Backup_SetupData_Store", __LINE__);
  step_log("store_to_backup", __LINE__);
  struct Step {
    const char* name;
    int flag;
    void (*writer)(const uint8_t*);
    size_t payload_off;
  };
  static const Step steps[] = {
      {"store_eng_to_backup", 1, Setup_Engine_Backup, kEngOff + kHeaderSize},
      {"store_tally_to_backup", 2, Setup_Tally_Backup, kTallyOff + kHeaderSize},
      {"store_qwtally_to_backup", 9, Setup_QWTally_Backup, kQWTallyOff + kHeaderSize},
      {"store_router_to_backup", 3, Setup_Router_Backup, kRouterOff + kHeaderSize},
      {"store_qwrouter_to_backup", 8, Setup_QWRouter_Backup, kQWRouterOff + kHeaderSize},
      {"store_xlink_to_backup", 4, Setup_Xlink_Backup, kXlinkOff + kHeaderSize},
      {"store_qwxlink_to_backup", 10, Setup_QWXlink_Backup, kQWXlinkOff + kHeaderSize},
  };
  for (const Step& s : steps) {
    step_log(s.name, __LINE__);
    with_flag(s.flag, [&] { s.writer(m + s.payload_off); });
  }
  step_log("store_menuop_to_backup", __LINE__);
  with_flag(5, [] { Setup_Menu2_Backup(); });
  SetupMasterSysBuf[4] = 2;
  pnlStupCmd_setSysTallyFlag(4);
}

void Backup_SetupDataMenu_Store() {
  SetupStoreLock lock;
  step_log("Backup_SetupDataMenu_Store", __LINE__);
  step_log("store_menusys_to_backup", __LINE__);
  with_flag(5, [] { Setup_Menu_Backup(); });
}

void Backup_InitStatus_Store() {
  SetupStoreLock lock;
  uint8_t* m = SetupMasterPanel;
  if (!m) return;
  step_log("Backup_InitStatus_Store", __LINE__);
  step_log("store_initstatus_to_backup", __LINE__);
  with_flag(1, [m] { Setup_InitialStatus_Backup(m + kInitPayloadOff); });
  SetupMasterSysBuf[5] = 2;
  for (auto& s : setup_data_state) {
    int two = 2;
    s.compare_exchange_strong(two, 3);
  }
}

int Backup_InitStatus_Load(int size, const uint8_t* image) {
  SetupStoreLock lock;
  auto load = SetupLinks_Get().Setup_InitialStatus_Load;
  int rc = -1;
  with_flag(6, [&] { rc = load ? load(size, image) : -1; });
  return rc;
}

void Setup_Sys_Backup(const uint8_t* payload) { section_backup(kSys, payload); }
void Setup_Engine_Backup(const uint8_t* payload) { section_backup(kEng, payload); }
void Setup_Tally_Backup(const uint8_t* payload) { section_backup(kTally, payload); }
void Setup_QWTally_Backup(const uint8_t* payload) { section_backup(kQWTally, payload); }
void Setup_Router_Backup(const uint8_t* payload) { section_backup(kRouter, payload); }
void Setup_QWRouter_Backup(const uint8_t* payload) { section_backup(kQWRouter, payload); }
void Setup_Xlink_Backup(const uint8_t* payload) { section_backup(kXlink, payload); }
void Setup_QWXlink_Backup(const uint8_t* payload) { section_backup(kQWXlink, payload); }
void Setup_InitialStatus_Backup(const uint8_t* payload) { section_backup(kInit, payload); }

void Setup_Menu_Backup() {
  SetupStoreLock lock;
  if (menu_image(kMenuFileSysOff, kMenuSysOff, kMenuSysSize)) SetupFile_WriteGuarded(FILE_MENU, g_image);
}

void Setup_Menu2_Backup() {
  SetupStoreLock lock;
  if (!menu_image(kMenuFileOpeOff, kMenuOpeOff, kMenuOpeSize)) return;
  SetupFile_WriteGuarded(FILE_MENU, g_image, FILE_MENU2, SetupMasterPanel + kMenu2Off);
}

void Backup_ResetForTest() {
  for (auto& f : backup_state) f.store(0);
  Backup_SetupDataState_Init();
}
