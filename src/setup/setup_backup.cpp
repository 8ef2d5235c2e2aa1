#include "setup/setup_backup.h"

#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/pi_mutex.h"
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

// ---- due writes ----------------------------------------------------------------------------
// A store builds the new image of a backup file under the store lock in
// the file's stage, which holds the newest image of the file until it is
// written (the file holds it when no write of it is due); the guarded
// write of a staged image (journal, invalid mark, copy, flush, valid
// mark) runs once the lock is let go, from a copy taken whole under the
// stage lock, so that it never writes half of a change.
// Writers take turns through g_write_mu, which no field thread waits on.
uint8_t g_stage_sys[kSysSize], g_stage_eng[kEngSize], g_stage_tally[kTallySize], g_stage_qwtally[kQWTallySize],
    g_stage_router[kRouterSize], g_stage_qwrouter[kQWRouterSize], g_stage_xlink[kXlinkSize],
    g_stage_qwxlink[kQWXlinkSize], g_stage_menu[kMenuSize], g_stage_menu2[kMenu2Size], g_stage_init[kInitSize];
uint8_t* const kStage[FILE_COUNT] = {nullptr,          g_stage_sys,      g_stage_eng,    g_stage_tally,
                                     g_stage_qwtally,  g_stage_router,   g_stage_qwrouter, g_stage_xlink,
                                     g_stage_qwxlink,  g_stage_menu,     g_stage_menu2,  g_stage_init};
struct Stage {
  bool pending;    // the stage holds an image not yet written
  bool pair;       // the menu file: written with the menu part 2's stage
  uint16_t flags;  // busy flags that stay set until the image is written
};
PiMutex g_stage_mu;
Stage g_stages[FILE_COUNT];
// The write in progress: its row (0 none), menu part 2 with it, its flags.
int g_writing_row = 0;
bool g_writing_pair = false;
uint16_t g_writing_flags = 0;
std::atomic<bool> g_any_due{false};
std::atomic<bool> g_status_due{false};
// Busy flags of the store running under the store lock (with_flag).
uint16_t g_store_flags = 0;

PiMutex g_write_mu;
uint8_t g_out[kQWTallySize], g_out2[kMenu2Size];

// Whether the newest image of a row is its stage (due or being
// written); otherwise it is the file, which nothing writes then.
// Under g_stage_mu.
bool stage_newest(int row) {
  if (row == FILE_MENU2)
    return (g_stages[FILE_MENU].pending && g_stages[FILE_MENU].pair) || (g_writing_row == FILE_MENU && g_writing_pair);
  return g_stages[row].pending || g_writing_row == row;
}

// A backup file as its readers find it (the pointers handed over at mapping).
const uint8_t* file_of(int row) {
  uint8_t* const files[FILE_COUNT] = {nullptr,          SetupBackupSys,      SetupBackupEngine, SetupBackupTally,
                                      SetupBackupQWTally, SetupBackupRouter, SetupBackupQWRouter, SetupBackupXlink,
                                      SetupBackupQWXlink, SetupBackupMenu,   SetupBackupMenu2,  SetupBackupInitStatus};
  return row > FILE_MASTER && row < FILE_COUNT ? files[row] : nullptr;
}

// The stage of a row holding its newest image.  Under g_stage_mu.
uint8_t* stage_of(int row) {
  const uint8_t* file = file_of(row);
  if (!file) return nullptr;
  if (!stage_newest(row)) memcpy(kStage[row], file, kFileSize[row]);
  return kStage[row];
}

// Changes the stage of `row` with fill(image) and leaves it due, with
// the busy flags of the running store.
// Under g_stage_mu.
template <typename F>
bool stage_locked(int row, F fill) {
  uint8_t* image = stage_of(row);
  if (!image) return false;
  fill(image);
  Stage& st = g_stages[row];
  st.pending = true;
  st.flags |= g_store_flags;
  g_any_due.store(true);
  return true;
}
template <typename F>
bool stage(int row, F fill) {
  std::lock_guard<PiMutex> lk(g_stage_mu);
  return stage_locked(row, fill);
}

// Takes the next due image into g_out (and g_out2); false when none.
bool take_due(int* row, bool* pair) {
  std::lock_guard<PiMutex> lk(g_stage_mu);
  for (int r = FILE_SYS; r < FILE_COUNT; ++r) {
    Stage& st = g_stages[r];
    if (!st.pending) continue;
    memcpy(g_out, kStage[r], kFileSize[r]);
    *pair = st.pair;
    if (*pair) memcpy(g_out2, kStage[FILE_MENU2], kMenu2Size);
    *row = g_writing_row = r;
    g_writing_pair = *pair;
    g_writing_flags = st.flags;
    st.pending = st.pair = false;
    st.flags = 0;
    return true;
  }
  if (!g_status_due.load()) g_any_due.store(false);
  return false;
}

bool flag_pending(int flag) {
  const uint16_t bit = static_cast<uint16_t>(1u << flag);
  if (g_writing_flags & bit) return true;
  for (const Stage& st : g_stages)
    if (st.pending && (st.flags & bit)) return true;
  return false;
}

// After a write: the busy flags no other due image keeps set are cleared.
void written() {
  std::lock_guard<PiMutex> lk(g_stage_mu);
  const uint16_t done = g_writing_flags;
  g_writing_row = 0;
  g_writing_pair = false;
  g_writing_flags = 0;
  for (int f = 0; f < kBackupFlags; ++f)
    if ((done & (1u << f)) && !flag_pending(f)) backup_state[f].store(0);
}

// Writes everything due; the caller holds g_write_mu.
void write_all_due() {
  if (g_status_due.exchange(false) && SetupMasterPanel) Setup_SyncRange(SetupMasterPanel + kStatusOff, 4);
  int row = 0;
  bool pair = false;
  while (take_due(&row, &pair)) {
    SetupFile_WriteGuarded(row, g_out, pair ? FILE_MENU2 : -1, pair ? g_out2 : nullptr);
    written();
  }
}

// The common section writer: data_size, magic words, version of the
// master section, payload at 128; the file's other bytes stay.
void section_backup(const SectionFile& s, const uint8_t* payload) {
  const uint8_t* master = SetupMasterPanel;
  if (!master || !payload) return;
  SetupStoreLock lock;
  stage(s.row, [&](uint8_t* image) {
    SetupHeader_SetDataSize(image, static_cast<uint32_t>(s.payload));
    SetupHeader_SetVersion(image, SetupHeader_GetVersion(master + s.master_off));
    SetupHeader_SetMagic1(image, kMagic1);
    SetupHeader_SetMagic0(image, kMagicValid);
    memcpy(image + kHeaderSize, payload, s.payload);
  });
}

// The menu file keeps its data_size; the given master part goes to its
// place in the file's image, and with `part2` the master's menu part 2
// goes to its file, the two written together.
void menu_backup(size_t file_off, size_t master_off, size_t size, bool part2) {
  const uint8_t* master = SetupMasterPanel;
  if (!master) return;
  SetupStoreLock lock;
  std::lock_guard<PiMutex> lk(g_stage_mu);  // the two files go due together
  uint8_t* image2 = part2 ? stage_of(FILE_MENU2) : nullptr;
  if (part2 && !image2) return;
  const bool staged = stage_locked(FILE_MENU, [&](uint8_t* image) {
    memcpy(image + file_off, master + master_off, size);
    SetupHeader_SetVersion(image, SetupHeader_GetVersion(master + kMenuOff));
    SetupHeader_SetMagic0(image, kMagicValid);
    SetupHeader_SetMagic1(image, kMagic1);
  });
  if (!staged || !image2) return;
  memcpy(image2, master + kMenu2Off, kMenu2Size);
  g_stages[FILE_MENU].pair = true;
}

// Runs a writer with its busy flag set; under the store lock.  The flag
// stays set while an image the writer staged is not yet written (the
// write that clears it may be another thread's).
template <typename F>
void with_flag(int flag, F f) {
  const uint16_t outer = g_store_flags;
  backup_state[flag].store(1);
  g_store_flags = static_cast<uint16_t>(outer | (1u << flag));
  f();
  g_store_flags = outer;
  std::lock_guard<PiMutex> lk(g_stage_mu);
  if (!flag_pending(flag)) backup_state[flag].store(0);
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

void Setup_Menu_Backup() { menu_backup(kMenuFileSysOff, kMenuSysOff, kMenuSysSize, false); }
void Setup_Menu2_Backup() { menu_backup(kMenuFileOpeOff, kMenuOpeOff, kMenuOpeSize, true); }

// ---- due writes ----------------------------------------------------------------------------
bool SetupBackup_AnyDue() { return g_any_due.load(); }

void SetupBackup_WriteDue() {
  if (SetupStore_Depth() > 0) return;
  // A stage left due while the writer holding g_write_mu is between its
  // last look and its release is seen by the look after the release.
  while (g_any_due.load()) {
    if (!g_write_mu.try_lock()) return;
    write_all_due();
    g_write_mu.unlock();
  }
}

void SetupBackup_Drain() {
  std::lock_guard<PiMutex> lk(g_write_mu);
  write_all_due();
}

void SetupBackup_Forget() {
  std::lock_guard<PiMutex> lk(g_stage_mu);
  for (Stage& st : g_stages) st = Stage{};
  g_writing_row = 0;
  g_writing_pair = false;
  g_writing_flags = 0;
  g_status_due.store(false);
  g_any_due.store(false);
}

bool SetupBackup_StageFile(int row, const uint8_t* image) {
  if (row <= FILE_MASTER || row >= FILE_COUNT || !image) return false;
  return stage(row, [&](uint8_t* dst) { memcpy(dst, image, kFileSize[row]); });
}

bool SetupBackup_Read(int row, size_t offset, void* dst, size_t size) {
  if (row <= FILE_MASTER || row >= FILE_COUNT || !dst || offset > kFileSize[row] || size > kFileSize[row] - offset)
    return false;
  std::lock_guard<PiMutex> lk(g_stage_mu);
  const uint8_t* image = stage_newest(row) ? kStage[row] : file_of(row);
  if (!image) return false;
  memcpy(dst, image + offset, size);
  return true;
}

void SetupBackup_SyncStatusDue() {
  {
    std::lock_guard<PiMutex> lk(g_stage_mu);
    g_status_due.store(true);
    g_any_due.store(true);
  }
  SetupBackup_WriteDue();
}

void Backup_ResetForTest() {
  SetupBackup_Forget();
  for (auto& f : backup_state) f.store(0);
  Backup_SetupDataState_Init();
}
