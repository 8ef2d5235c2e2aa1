// Backup store: the write-state machine, stores, busy flags, and writers
// killed at random points.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "setup/setup_access.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_access.h"
#include "setup/setup_lock.h"
#include "setup_fixture.h"

using namespace setup_test;

namespace {

// System items that go through the write-state machine, as their family
// will decode them: stored, marked received, no flag of their own.
template <int Row, uint8_t Hi>
int dec_received(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf) return 0;
  if (mode == PNLSTUP_READ) {
    if (length != 0) return 0;
    slot[0] |= 1;
    return 1;
  }
  if (mode != PNLSTUP_WRITE || length != 1 || data[0] > Hi) return 0;
  buf[0] = data[0];
  return Backup_SetupDataState_SetReceived(Row) == 0;
}
const PnlStupItemOps kSysItems[] = {
    {0x8007, dec_received<7, 4>, pnlStup_encByte, nullptr, 1, 1},  // Simul
    {0x800C, dec_received<12, 0>, pnlStup_encByte, nullptr, 1, 1},  // SysConfigExec
};

int g_exec = 0;

bool Uniform(const uint8_t* p, size_t n) {
  for (size_t i = 1; i < n; ++i)
    if (p[i] != p[0]) return false;
  return true;
}

class SetupBackupTest : public SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    // The store's own model items, the GPI/status family and these two
    // system rows.
    PnlStup_ResetOpsForTest();
    PnlStup_RegisterCoreItems();
    PnlStup_RegisterStatusItems();
    ASSERT_EQ(2, PnlStup_RegisterGroup("sys", kSysItems, 2));
    SetupLinks_Get().duvApl_SysConfigExec = [] { ++g_exec; };
    g_exec = 0;
    Start();
    sent().clear();
    MarkLog();
  }
  std::string Raw(int row) { return testutil::ReadFile(FilePath(row)); }
};

}  // namespace

TEST_F(SetupBackupTest, SystemItemIsStoredTheSameCycleAndEchoedTheNext) {
  ASSERT_EQ(1, Decode({0x80, 0x07, 0x02}));  // Simul 2
  EXPECT_EQ(1, setup_data_state[7].load());
  Cycle();
  EXPECT_TRUE(sent().empty());
  EXPECT_NE(std::string::npos, LogText().find("======== [store_sys_to_backup"));
  EXPECT_EQ(2, static_cast<uint8_t>(Raw(FILE_SYS)[128 + 9])) << "on disk";
  EXPECT_TRUE(SetupHeader_IsValid(SetupBackupSys));
  EXPECT_EQ(0, setup_data_state[7].load());
  EXPECT_TRUE(PnlStup_IsFlagged(0, 7));
  Cycle();
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ((std::vector<uint8_t>{0x07, 0x80, 0x02}), sent()[0].data);

  // SysConfigExec applies the configuration once, after the store.
  ASSERT_EQ(1, Decode({0x80, 0x0C, 0x00}));
  Cycle();
  Cycle();
  EXPECT_EQ(1, g_exec);

  // While an initial-status load runs, received items wait.
  backup_state[6].store(1);
  ASSERT_EQ(1, Decode({0x80, 0x07, 0x03}));
  Cycle();
  EXPECT_EQ(1, setup_data_state[7].load());
  EXPECT_EQ(2, static_cast<uint8_t>(Raw(FILE_SYS)[128 + 9]));
  backup_state[6].store(0);
  Cycle();
  EXPECT_EQ(3, static_cast<uint8_t>(Raw(FILE_SYS)[128 + 9]));

  // A system setting without a write-state of its own reaches the backup.
  ASSERT_EQ(1, Decode({0x80, 0x0B, 0x03}));  // GpiMaster
  Cycle();
  EXPECT_EQ(3, static_cast<uint8_t>(Raw(FILE_SYS)[128 + 76]));

  EXPECT_EQ(-1, Backup_SetupDataState_SetReceived(20));
  EXPECT_EQ(-1, Backup_SetupDataState_SetReceived(-1));
}

TEST_F(SetupBackupTest, StoreWritesEverySectionButSystemAndInitialStatus) {
  put32(Master() + kTallyOff, 121);  // a version of its own
  for (size_t off : {kEngOff, kTallyOff, kQWTallyOff, kRouterOff, kQWRouterOff, kXlinkOff, kQWXlinkOff})
    memset(Master() + off + 128, static_cast<int>(off % 251), 64);
  memset(Master() + kMenuSysOff, 0x51, kMenuSysSize);
  memset(Master() + kMenuOpeOff, 0x52, kMenuOpeSize);
  memset(Master() + kMenu2Off, 0x53, kMenu2Size);
  put32(SetupBackupMenu + 12, 777);
  const std::string sys_before = Raw(FILE_SYS);
  const std::string init_before = Raw(FILE_INIT);
  Backup_SetupData_Store();
  struct Sec {
    int row;
    size_t master;
    uint32_t size;
  } const secs[] = {{FILE_ENG, kEngOff, 93424},           {FILE_TALLY, kTallyOff, 65408},
                    {FILE_QWTALLY, kQWTallyOff, 361246},  {FILE_ROUTER, kRouterOff, 130944},
                    {FILE_QWROUTER, kQWRouterOff, 319970}, {FILE_XLINK, kXlinkOff, 5120},
                    {FILE_QWXLINK, kQWXlinkOff, 2722}};
  for (const Sec& s : secs) {
    SCOPED_TRACE(Setup_FileStem(s.row));
    std::string f = Raw(s.row);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(f.data());
    EXPECT_EQ(le32(Master() + s.master), le32(b));
    EXPECT_EQ(0x506D6763u, le32(b + 4));
    EXPECT_EQ(0x44554D59u, le32(b + 8));
    EXPECT_EQ(s.size, le32(b + 12));
    EXPECT_EQ(0, memcmp(Master() + s.master + 128, b + 128, s.size));
  }
  EXPECT_EQ(121u, le32(SetupBackupTally));
  EXPECT_EQ(sys_before, Raw(FILE_SYS));
  EXPECT_EQ(init_before, Raw(FILE_INIT));
  // Menu: the operation part and part 2 are stored, the system part and
  // data_size stay.
  EXPECT_EQ(0x52, SetupBackupMenu[4096]);
  EXPECT_NE(0x51, SetupBackupMenu[128]);
  EXPECT_EQ(777u, le32(SetupBackupMenu + 12));
  EXPECT_EQ(0x53, static_cast<uint8_t>(Raw(FILE_MENU2)[8191]));
  EXPECT_TRUE(SetupHeader_IsValid(SetupBackupMenu));
  EXPECT_EQ(2, Sys()[4]);
  EXPECT_TRUE(PnlStup_IsFlagged(0, 4));
  for (const char* step : {"Backup_SetupData_Store", "store_to_backup", "store_eng_to_backup", "store_tally_to_backup",
                           "store_qwtally_to_backup", "store_router_to_backup", "store_qwrouter_to_backup",
                           "store_xlink_to_backup", "store_qwxlink_to_backup", "store_menuop_to_backup"})
    EXPECT_NE(std::string::npos, LogText().find(std::string("======== [") + step + " ")) << step;
  for (int i = 0; i < kBackupFlags; ++i) EXPECT_EQ(0, backup_state[i].load());

  Backup_SetupDataMenu_Store();
  EXPECT_EQ(0x51, SetupBackupMenu[128]);
  EXPECT_EQ(0x52, SetupBackupMenu[4096]);

  memset(Master() + kInitOff + 128, 0x61, 13584);
  put32(Master() + kInitOff, 123);
  setup_data_state[3].store(2);
  Backup_InitStatus_Store();
  EXPECT_EQ(0x61, SetupBackupInitStatus[128 + 13583]);
  EXPECT_EQ(123u, le32(SetupBackupInitStatus));
  EXPECT_EQ(13584u, le32(SetupBackupInitStatus + 12));
  EXPECT_EQ(2, Sys()[5]);
  EXPECT_EQ(3, setup_data_state[3].load());
}

TEST_F(SetupBackupTest, BusyFlagsAndInitialStatusLoad) {
  EXPECT_EQ(1, Backup_IsWriteReady());
  backup_state[5].store(1);
  EXPECT_EQ(1, Backup_IsWriteReady()) << "the menu flag is not looked at";
  backup_state[5].store(0);
  for (int f : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10}) {
    backup_state[f].store(1);
    EXPECT_EQ(0, Backup_IsWriteReady()) << f;
    EXPECT_EQ(-1, Backup_SetupData_Ready('q')) << f;
    backup_state[f].store(0);
  }
  EXPECT_EQ(0, Backup_SetupData_Ready('C'));
  EXPECT_EQ(0, Backup_SetupData_Ready('x'));

  SetupLinks_Get().Setup_InitialStatus_Load = nullptr;
  EXPECT_EQ(-1, Backup_InitStatus_Load(13712, Master() + kInitOff)) << "no initial status linked";
  static int flag_seen = -1;
  SetupLinks_Get().Setup_InitialStatus_Load = [](int size, const uint8_t*) {
    flag_seen = backup_state[6].load();
    return size == 13712 ? 0 : -1;
  };
  EXPECT_EQ(0, Backup_InitStatus_Load(13712, Master() + kInitOff));
  EXPECT_EQ(1, flag_seen);
  EXPECT_EQ(0, backup_state[6].load());
  EXPECT_EQ(-1, Backup_InitStatus_Load(13711, Master() + kInitOff));
}

namespace {

// Runs `writer(i)` for i = 0, 1, 2 ... in a child until it is killed at
// a random moment of its writing loop (counted from the loop's start, so a
// slow start-up cannot take the whole delay); returns after the child is
// gone.
template <typename W>
void KillWriterAtRandom(std::mt19937& rng, W writer) {
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    Setup_AllocateSector();
    const char go = 1;
    if (write(ready[1], &go, 1) != 1) _exit(1);
    for (unsigned i = 0;; ++i) writer(i);
  }
  close(ready[1]);
  char go = 0;
  ssize_t r;
  do r = read(ready[0], &go, 1);
  while (r < 0 && errno == EINTR);
  close(ready[0]);
  usleep(std::uniform_int_distribution<int>(2000, 40000)(rng));
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
}

}  // namespace

int g_kill_step = 0;
int g_writes = 0;
void kill_at_step(int step) {
  if (step == g_kill_step && g_writes == 2) raise(SIGKILL);
}

TEST_F(SetupBackupTest, GuardedWriteStoppedAtEachStep) {
  Setup_CloseSector();
  for (int stop = WSTEP_JOURNAL; stop <= WSTEP_VALID; ++stop) {
    SCOPED_TRACE(stop);
    pid_t pid = fork();
    if (pid == 0) {
      Setup_AllocateSector();
      g_kill_step = stop;
      SetupFile_SetStepHook(kill_at_step);
      for (g_writes = 1; g_writes <= 2; ++g_writes) {
        const int v = g_writes == 1 ? 0x0A : 0x0B;
        memset(SetupMasterPanel + kEngOff + 128, v, kEngPayload);
        Setup_Engine_Backup(SetupMasterPanel + kEngOff + 128);
        memset(SetupMasterPanel + kMenuOpeOff, v, kMenuOpeSize);
        memset(SetupMasterPanel + kMenu2Off, v, kMenu2Size);
        Setup_Menu2_Backup();
      }
      _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st));
    std::string f = testutil::ReadFile(FilePath(FILE_ENG));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(f.data());
    EXPECT_EQ(stop == WSTEP_VALID || stop == WSTEP_JOURNAL ? 0x506D6763u : 0x506D0000u, le32(b + 4));
    EXPECT_EQ(stop >= WSTEP_HALF ? 0x0B : 0x0A, b[128]);
    EXPECT_EQ(stop >= WSTEP_COPIED ? 0x0B : 0x0A, b[128 + kEngPayload - 1]);
    Setup_AllocateSector();
    EXPECT_TRUE(SetupHeader_IsValid(SetupBackupEngine));
    EXPECT_TRUE(Uniform(SetupBackupEngine + 128, kEngPayload));
    EXPECT_EQ(0x0B, SetupBackupEngine[128]) << "the journal finished the write";
    Setup_CloseSector();
  }
}

TEST_F(SetupBackupTest, WriterKilledAtAnyPointLeavesNoValidTornBackup) {
  std::mt19937 rng(12345);
  // One whole write first: from then on a valid backup is on disk, and a
  // kill at any later moment must leave one after the next start.
  memset(SetupMasterPanel + kQWTallyOff + 128, 2, kQWTallyPayload);
  Setup_QWTally_Backup(SetupMasterPanel + kQWTallyOff + 128);
  ASSERT_TRUE(SetupHeader_IsValid(SetupBackupQWTally));
  Setup_CloseSector();
  int invalid_on_disk = 0;
  for (int iter = 0; iter < 25; ++iter) {
    KillWriterAtRandom(rng, [](unsigned i) {
      memset(SetupMasterPanel + kQWTallyOff + 128, static_cast<int>(1 + i % 2), kQWTallyPayload);
      Setup_QWTally_Backup(SetupMasterPanel + kQWTallyOff + 128);
      memset(SetupMasterPanel + kMenuOpeOff, static_cast<int>(1 + i % 2), kMenuOpeSize);
      memset(SetupMasterPanel + kMenu2Off, static_cast<int>(1 + i % 2), kMenu2Size);
      Setup_Menu2_Backup();
    });
    // What the disk holds: a valid backup is never torn.
    std::string f = testutil::ReadFile(FilePath(FILE_QWTALLY));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(f.data());
    if (le32(b + 4) == 0x506D6763) {
      EXPECT_TRUE(Uniform(b + 128, kQWTallyPayload)) << "iteration " << iter;
    } else {
      ++invalid_on_disk;
    }
    std::string m = testutil::ReadFile(FilePath(FILE_MENU));
    std::string m2 = testutil::ReadFile(FilePath(FILE_MENU2));
    const uint8_t* mb = reinterpret_cast<const uint8_t*>(m.data());
    if (le32(mb + 4) == 0x506D6763 && mb[4096] != 0) {
      EXPECT_TRUE(Uniform(mb + 4096, 4096));
      EXPECT_TRUE(Uniform(reinterpret_cast<const uint8_t*>(m2.data()), 8192));
      EXPECT_EQ(mb[4096], static_cast<uint8_t>(m2[0])) << "menu part 2 belongs to the valid menu file";
    }
    // The next start finishes an interrupted write from its journal.
    Setup_AllocateSector();
    EXPECT_TRUE(SetupHeader_IsValid(SetupBackupQWTally)) << "iteration " << iter;
    EXPECT_TRUE(Uniform(SetupBackupQWTally + 128, kQWTallyPayload));
    if (SetupHeader_IsValid(SetupBackupMenu) && SetupBackupMenu[4096] != 0) {
      EXPECT_EQ(SetupBackupMenu[4096], SetupBackupMenu2[0]);
    }
    Setup_CloseSector();
  }
  RecordProperty("invalid_on_disk", invalid_on_disk);
}

namespace {

// Whether another thread (Panel Main) could take the store lock now.
bool StoreLockFreeElsewhere() {
  bool free = false;
  std::thread t([&] {
    if (SetupStore_Mutex().try_lock()) {
      free = true;
      SetupStore_Mutex().unlock();
    }
  });
  t.join();
  return free;
}
std::atomic<int> g_syncs{0}, g_syncs_held{0};
void CountSync(const void*, size_t) {
  ++g_syncs;
  if (!StoreLockFreeElsewhere()) ++g_syncs_held;
}

}  // namespace

// Every flush a store, a load or a decoder asks for runs with the store
// lock free for Panel Main, also when the caller held it (a decoder's
// store), and what it wrote is on disk when the outermost holder is back.
TEST_F(SetupBackupTest, FlushesRunOutsideTheStoreLock) {
  std::vector<uint8_t> init(Master() + kInitOff, Master() + kInitOff + kInitSize);
  init[128 + 500] = 0x77;
  struct Case {
    const char* what;
    std::function<void()> run;
    std::function<bool()> done;
  };
  const Case cases[] = {
      {"initial-status load (File IF)",
       [&] { ASSERT_EQ(0, Backup_InitStatus_Load(static_cast<int>(kInitSize), init.data())); },
       [&] {
         const std::string f = Raw(FILE_INIT);
         return f.size() >= kInitSize && memcmp(f.data(), init.data(), kInitSize) == 0;
       }},
      {"setup store decoded by Panel Main",
       [&] {
         memset(Master() + kXlinkOff + 128, 0x3C, kXlinkPayload);
         SetupStoreLock lock;
         Backup_SetupData_Store();
       },
       [&] { return static_cast<uint8_t>(Raw(FILE_XLINK)[128 + 100]) == 0x3C; }},
      {"menu system store decoded by Panel Main",
       [&] {
         memset(Master() + kMenuSysOff, 0x5D, kMenuSysSize);
         SetupStoreLock lock;
         Backup_SetupDataMenu_Store();
       },
       [&] { return static_cast<uint8_t>(Raw(FILE_MENU)[128]) == 0x5D; }},
      {"initial-status store decoded by Panel Main",
       [&] {
         Master()[kInitOff + 128 + 600] = 0x6E;
         SetupStoreLock lock;
         Backup_InitStatus_Store();
       },
       [&] { return static_cast<uint8_t>(Raw(FILE_INIT)[128 + 600]) == 0x6E; }},
      {"system row stored by the echo step",
       [&] {
         Sys()[7] = 3;
         ASSERT_EQ(0, Backup_SetupDataState_SetReceived(7));
         SetupStoreLock lock;
         Backup_SetupDataState_Write();
       },
       [&] { return static_cast<uint8_t>(Raw(FILE_SYS)[128 + 7]) == 3; }},
      {"status word of a reset decoded by Panel Main",
       [&] {
         SetupStoreLock lock;
         Setup_SetStatus(0x5A);
       },
       [&] { return Master()[kStatusOff] == 0x5A; }},
      {"tally partial factory of a file load",
       [&] {
         memset(Master() + kTallyOff + 128, 0xEE, 16);
         Setup_Tally_PartialFactory();
       },
       [&] { return Master()[kTallyOff + 128] != 0xEE && SetupHeader_IsValid(Master() + kTallyOff); }},
  };
  ASSERT_TRUE(SetupHeader_IsValid(Master() + kTallyOff));
  Setup_SetSyncHook(CountSync);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_syncs = g_syncs_held = 0;
    c.run();
    EXPECT_GT(g_syncs.load(), 0);
    EXPECT_EQ(0, g_syncs_held.load());
    EXPECT_TRUE(c.done());
    EXPECT_EQ(1, Backup_IsWriteReady());
  }
  Setup_SetSyncHook(nullptr);
}

namespace {
std::atomic<int> g_half_saves{0}, g_half_torn{0};
// Halfway through a write of a backup file, a save on another thread.
void SaveAtHalf(int step) {
  if (step != WSTEP_HALF) return;
  std::thread t([] {
    std::vector<uint8_t> out(kInitSize);
    int size = 0;
    Setup_InitialStatus_Save(&size, out.data());
    ++g_half_saves;
    if (!SetupHeader_IsValid(out.data()) || !Uniform(out.data() + 128, kInitPayload)) ++g_half_torn;
  });
  t.join();
}
}  // namespace

namespace {
std::string g_shown_at_half;
// Halfway through a write of a backup file, the debugger's initial-status page.
void ShowAtHalf(int step) {
  if (step != WSTEP_HALF) return;
  testutil::PrintCapture::buf().clear();
  InitStatus_Show(testutil::PrintCapture::pf, nullptr);
  g_shown_at_half = testutil::PrintCapture::buf();
}
std::string BackupHeaderShown(const std::string& page) {
  const size_t at = page.find("[ Backup ]\n");
  return at == std::string::npos ? "" : page.substr(at, page.find("[ Global ]") - at);
}
}  // namespace

// The debugger's initial-status page shows the backup file's header as
// last stored while a load's write of the file is halfway (the file is
// marked invalid then), and the new one once written.
TEST_F(SetupBackupTest, InitialStatusPageShowsTheBackupAsLastStored) {
  const std::vector<uint8_t> img(Master() + kInitOff, Master() + kInitOff + kInitSize);
  ASSERT_EQ(0, InitStatus_ValidateHeader(img.data()));
  char kShown[128];
  snprintf(kShown, sizeof kShown, "[ Backup ]\nversion  : %d\ndatasize : %d\nmagic0   : %08x\n",
           static_cast<int>(SetupHeader_GetVersion(img.data())), static_cast<int>(kInitPayload), kMagicValid);
  g_shown_at_half.clear();
  SetupFile_SetStepHook(ShowAtHalf);
  ASSERT_EQ(0, Backup_InitStatus_Load(static_cast<int>(kInitSize), img.data()));
  SetupFile_SetStepHook(nullptr);
  ASSERT_FALSE(g_shown_at_half.empty()) << "the write reached its half";
  EXPECT_EQ(0u, BackupHeaderShown(g_shown_at_half).find(kShown)) << g_shown_at_half;
  testutil::PrintCapture::buf().clear();
  InitStatus_Show(testutil::PrintCapture::pf, nullptr);
  EXPECT_EQ(0u, BackupHeaderShown(testutil::PrintCapture::buf()).find(kShown)) << "written";
}

// A save of the initial status (File IF) while a load's write of it is
// halfway reads the image last stored, whole, never the write in progress;
// the load's image is on disk after it.
TEST_F(SetupBackupTest, SaveDuringALoadsWriteReadsAWholeImage) {
  std::vector<uint8_t> img[2];
  for (int i = 0; i < 2; ++i) {
    img[i].assign(Master() + kInitOff, Master() + kInitOff + kInitSize);
    memset(img[i].data() + 128, 0x20 + i, kInitPayload);
  }
  memcpy(SetupBackupInitStatus, img[1].data(), kInitSize);  // as stored before
  g_half_saves = g_half_torn = 0;
  SetupFile_SetStepHook(SaveAtHalf);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(0, Backup_InitStatus_Load(static_cast<int>(kInitSize), img[i % 2].data()));
  SetupFile_SetStepHook(nullptr);
  EXPECT_EQ(4, g_half_saves.load());
  EXPECT_EQ(0, g_half_torn.load());
  const std::string f = Raw(FILE_INIT);
  ASSERT_LE(kInitSize, f.size());
  EXPECT_EQ(0, memcmp(f.data(), img[1].data(), kInitSize)) << "the last load is on disk";
}
