// Setup files: the master image and the eleven backup files, mapped once
// at start and unmapped at exit.
#include "setup/setup_master.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/pi_mutex.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/utl.h"
#include "common/xsys.h"
#include "setup/setup_backup.h"

using namespace setup_layout;

// Sizes, versions and magics are copied between file bytes and integers in host order with no
// swapping, so a big-endian build would misread them.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the setup files are little-endian");

uint8_t* SetupMasterPanel = nullptr;
uint8_t* SetupMasterResume = nullptr;
// SetupMasterPanel, SetupMasterResume and master_top hold the same address. Like the section and
// backup pointers below, they are null before Setup_AllocateSector and again after
// Setup_CloseSector.
uint8_t* master_top = nullptr;
uint8_t* SetupMasterSysBuf = nullptr;
uint8_t* SetupMasterEngBuf = nullptr;
uint8_t* SetupMasterQWRouterBuf = nullptr;
uint8_t* SetupBackupSys = nullptr;
uint8_t* SetupBackupEngine = nullptr;
uint8_t* SetupBackupTally = nullptr;
uint8_t* SetupBackupQWTally = nullptr;
uint8_t* SetupBackupRouter = nullptr;
uint8_t* SetupBackupQWRouter = nullptr;
uint8_t* SetupBackupXlink = nullptr;
uint8_t* SetupBackupQWXlink = nullptr;
uint8_t* SetupBackupMenu = nullptr;
uint8_t* SetupBackupMenu2 = nullptr;
uint8_t* SetupBackupInitStatus = nullptr;

namespace {

constexpr char kTag[] = "stup";
constexpr size_t kPathMax = 64;  // the panel's own path buffers

// One row per file. A non-null addr with mapped false is heap memory: it has no descriptor, is
// skipped by the syncs and is released with free instead of munmap.
struct SetupFile {
  int no;
  int fd;
  size_t size;
  uint8_t* addr;
  bool mapped;
  const char* stem;
};

// A row's position must equal its file number, because kFileSize and kMmapHandOver are indexed the
// same way.
SetupFile setup_tbl[FILE_COUNT] = {
    {0, -1, kFileSize[0], nullptr, false, "ZazSetup"},
    {1, -1, kFileSize[1], nullptr, false, "ZazFlashSys_"},
    {2, -1, kFileSize[2], nullptr, false, "ZazFlashEng_"},
    {3, -1, kFileSize[3], nullptr, false, "ZazFlashTly_"},
    {4, -1, kFileSize[4], nullptr, false, "ZazFlashQWTly_"},
    {5, -1, kFileSize[5], nullptr, false, "ZazFlashRtr_"},
    {6, -1, kFileSize[6], nullptr, false, "ZazFlashQWRtr_"},
    {7, -1, kFileSize[7], nullptr, false, "ZazFlashXln_"},
    {8, -1, kFileSize[8], nullptr, false, "ZazFlashQWXln_"},
    {9, -1, kFileSize[9], nullptr, false, "ZazFlashMenu_"},
    {10, -1, kFileSize[10], nullptr, false, "ZazFlashMenu2_"},
    {11, -1, kFileSize[11], nullptr, false, "ZazFlashInit_"},
};

bool valid_row(int row) { return row >= 0 && row < FILE_COUNT; }

// "/quen/system_setup/kes_mund%d" in the panel's 64-byte buffer.
bool setup_dir(char* out, size_t size) {
  // snprintf returns the length it wanted to write, so a result of size or more means the path was
  // cut off and is refused.
  int n = snprintf(out, size, "/quen/system_setup/kes_mund%d", System_GetUid());
  return n > 0 && static_cast<size_t>(n) < size;
}

void log_err(const char* op, const char* what, const char* stem) {
  flog2(kTag, ERR_PFX "%s: %s [%s]\n", op, what, stem);
  syslogprintf(3, "error", "%s: %s [%s]\n", op, what, stem);
}

// Brings the file to at least size + 1 bytes with every block allocated
// (a write into a hole of a full disk would kill the process).
// Returns the file size afterwards, or -1.
long long check_file(SetupFile& f, int fd) {
  const char* op = f.no == FILE_INIT ? "setup_check_file_for_initsts" : "setup_check_file";
  struct stat st;
  bool st_ok = fstat(fd, &st) == 0;
  // A failed fstat counts as size -1, which is below every limit, so the file is still extended
  // further down.
  long long cur = st_ok ? static_cast<long long>(st.st_size) : -1;
  if (f.no == FILE_INIT && (!st_ok || cur < static_cast<long long>(f.size)))
    flog2(kTag, WARN_PFX "resize[%s] %lld->%zu\n", f.stem, cur < 0 ? 0 : cur, f.size);
  // posix_fallocate lengthens a short file but leaves a longer one and its existing bytes alone.
  // It returns the error number itself.
  int rc = posix_fallocate(fd, 0, static_cast<off_t>(f.size + 1));
  if (rc != 0) {
    // No block allocation here (some file systems): extend sparse at least.
    if (cur < static_cast<long long>(f.size + 1) && ftruncate(fd, static_cast<off_t>(f.size + 1)) != 0)
      log_err(op, "write", f.stem);
  }
  // The file is measured again because the caller judges the size really reached. A failed
  // allocation therefore does no harm to a file that was already long enough.
  if (fstat(fd, &st) != 0) {
    log_err(op, "lseek", f.stem);
    return -1;
  }
  return static_cast<long long>(st.st_size);
}

// Every failure leaves f.addr null, which is how Setup_AllocateSector knows to use memory instead.
// The row's fields are filled in only once the mapping has succeeded.
void open_row(SetupFile& f, const char* dir) {
  char rel[kPathMax];
  char path[PATH_MAX];
  int n = snprintf(rel, sizeof rel, "%s/%s%d.bin", dir, f.stem, System_GetUid());
  if (n < 0 || static_cast<size_t>(n) >= sizeof rel || !Sys_Path(rel, path, sizeof path)) {
    log_err("Setup_AllocateSector", "path", f.stem);
    return;
  }
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    log_err("Setup_AllocateSector", "open", f.stem);
    return;
  }
  long long have = check_file(f, fd);
  if (have < static_cast<long long>(f.size)) {
    log_err("Setup_AllocateSector", "size", f.stem);
    close(fd);
    return;
  }
  // The mapping has to be shared: stores through the pointer then reach the file, and msync can
  // flush them.
  void* p = mmap(nullptr, f.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    log_err("Setup_AllocateSector", "mmap", f.stem);
    close(fd);
    return;
  }
  f.fd = fd;
  f.addr = static_cast<uint8_t*>(p);
  f.mapped = true;
}

// The replacement is zero-filled and mapped stays false. If calloc fails too, addr remains null,
// which the users of a row have to check.
void fallback_row(SetupFile& f) {
  f.addr = static_cast<uint8_t*>(calloc(1, f.size));
  if (f.addr) flog_err(kTag, "%s: [%s] held in memory only, its changes are lost at exit\n", "Setup_AllocateSector", f.stem);
}

// ---- factory data ---------------------------------------------------------------------
constexpr SetupHeader_t factory_header(uint32_t data_size) {
  // The values follow the header's byte layout used by the accessors below: version at 0, magic 0
  // at 4, magic 1 at 8, data size at 12.
  return SetupHeader_t{kVersionFactory, kMagicValid, kMagic1, data_size, {}};
}
const SetupHeader_t SetupFactory_HeaderSys = factory_header(kSysPayload);
const SetupHeader_t SetupFactory_HeaderEng = factory_header(kEngPayload);
const SetupHeader_t SetupFactory_HeaderTly = factory_header(kTallyPayload);
const SetupHeader_t SetupFactory_HeaderRtr = factory_header(kRouterPayload);
const SetupHeader_t SetupFactory_HeaderXln = factory_header(kXlinkPayload);
const SetupHeader_t SetupFactory_HeaderQWRtr = factory_header(kQWRouterPayload);
const SetupHeader_t SetupFactory_HeaderQWTly = factory_header(kQWTallyPayload);
const SetupHeader_t SetupFactory_HeaderQWXln = factory_header(kQWXlinkPayload);

// Indexed by factory index, which is not the file row: the QW tally is row 4 in setup_tbl but
// index 9 here. Indexes 5 to 7 have no factory header.
const SetupHeader_t* const kFactoryHeaders[11] = {
    &SetupFactory_HeaderSys, &SetupFactory_HeaderEng, &SetupFactory_HeaderTly, &SetupFactory_HeaderRtr,
    &SetupFactory_HeaderXln, nullptr,  nullptr, nullptr, &SetupFactory_HeaderQWRtr, &SetupFactory_HeaderQWTly,
    &SetupFactory_HeaderQWXln,
};

// System setup factory values: StoreSetup and StoreInitStatus idle (2),
// VideoFormat {0, 1, 0}, every SysConfig group {1, 0, 1, 0, 0, 0}.
struct SysFactory {
  uint8_t b[kSysPayload] = {};
  constexpr SysFactory() {
    b[4] = 2;
    b[5] = 2;
    b[7] = 1;
    // The groups are 16 bytes apart starting at byte 10, so this sets bytes 10, 26, 42 and 58, and
    // bytes 12, 28, 44 and 60.
    for (int g = 0; g < 4; ++g) {
      b[10 + 16 * g] = 1;
      b[12 + 16 * g] = 1;
    }
  }
};
constexpr SysFactory SetupFactory_Sys;
// These payloads are all zero until SetupFactory_SetPayload fills them.
uint8_t SetupFactory_Tly[kTallyPayload];
uint8_t SetupFactory_Rtr[kRouterPayload];
uint8_t SetupFactory_Xlink[kXlinkPayload];
uint8_t SetupFactory_QWRtr[kQWRouterPayload];
uint8_t SetupFactory_QWTly[kQWTallyPayload];
uint8_t SetupFactory_QWXlink[kQWXlinkPayload];

struct FactoryPayload {
  int index;
  uint8_t* data;
  size_t size;
};
// Uses the same indexes as kFactoryHeaders. The system payload is a constant and has no entry, so
// SetupFactory_SetPayload cannot change it.
const FactoryPayload kFactoryPayloads[] = {
    {2, SetupFactory_Tly, sizeof SetupFactory_Tly},     {3, SetupFactory_Rtr, sizeof SetupFactory_Rtr},
    {4, SetupFactory_Xlink, sizeof SetupFactory_Xlink}, {8, SetupFactory_QWRtr, sizeof SetupFactory_QWRtr},
    {9, SetupFactory_QWTly, sizeof SetupFactory_QWTly}, {10, SetupFactory_QWXlink, sizeof SetupFactory_QWXlink},
};

// ---- journal ----------------------------------------------------------------------------
// A backup write first leaves the complete new file image beside the
// file ("<file>.new", written through "<file>.tmp", synced and renamed).
// A start that finds one finishes the interrupted write from it.
uint8_t g_replay[kQWTallySize];
// A second buffer lets both images of a menu pair be read completely before either file is
// touched.
uint8_t g_replay2[kMenu2Size];

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    // write may take only part of the data, so the loop moves on by what was taken. An interrupted
    // call is repeated; any other error, or a result of zero, fails the whole write.
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Syncing a file does not make its directory entry durable, so renames and unlinks need this sync
// of the directory as well. It is best effort: a failure is not reported.
void sync_dir() {
  char dir[kPathMax], path[PATH_MAX];
  if (!setup_dir(dir, sizeof dir) || !Sys_Path(dir, path, sizeof path)) return;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The ".new" name appears only through the rename, after the data is written and synced, so an
// interrupted call leaves at most a partial ".tmp". The image must be kFileSize[row] bytes long,
// and the caller syncs the directory.
bool journal_put(int row, const uint8_t* image) {
  char tmp[PATH_MAX], fin[PATH_MAX];
  if (!Setup_FilePath(row, ".tmp", tmp, sizeof tmp) || !Setup_FilePath(row, ".new", fin, sizeof fin)) return false;
  int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write_all(fd, image, kFileSize[row]) && fsync(fd) == 0;
  close(fd);
  if (!ok || rename(tmp, fin) != 0) {
    unlink(tmp);
    return false;
  }
  return true;
}

// Files that do not exist are no error. The ".tmp" is removed too, in case an earlier write was
// interrupted before its rename.
void journal_remove(int row) {
  char path[PATH_MAX];
  if (Setup_FilePath(row, ".new", path, sizeof path)) unlink(path);
  if (Setup_FilePath(row, ".tmp", path, sizeof path)) unlink(path);
}

// Reads "<file>.new" of a row into buf when it is a whole file image.
bool journal_get(int row, uint8_t* buf) {
  char path[PATH_MAX];
  if (!Setup_FilePath(row, ".new", path, sizeof path)) return false;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Only an exact size match is accepted. The buffer must hold kFileSize[row] bytes, since that
  // much is read without a further check.
  bool ok = fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) == kFileSize[row];
  size_t got = 0;
  while (ok && got < kFileSize[row]) {
    ssize_t r = read(fd, buf + got, kFileSize[row] - got);
    if (r < 0 && errno == EINTR) continue;
    // An end of file before the full size also counts as failure, so a true result means that buf
    // is completely filled.
    if (r <= 0) ok = false;
    else got += static_cast<size_t>(r);
  }
  close(fd);
  return ok;
}

void (*g_step_hook)(int) = nullptr;
void step(int s) {
  if (g_step_hook) g_step_hook(s);
}

// Replaces a file's content in place so that its header reads valid only while the content is
// whole. Both callers check that the row has memory; the second file is optional and is skipped
// when its row, image or address is missing.
void copy_guarded(int row, const uint8_t* image, int row2, const uint8_t* image2) {
  uint8_t* dst = setup_tbl[row].addr;
  const size_t size = kFileSize[row];
  SetupHeader_SetMagic0(dst, kMagicBuilding);
  // The building mark must reach the disk before any new content does; otherwise an interruption
  // could leave mixed old and new data under a valid header.
  Setup_SyncRange(dst, kHeaderSize);
  step(WSTEP_INVALID);
  memcpy(dst, image, 4);  // version
  const size_t half = size / 2;
  // Bytes 4 to 11, the two magics, are left out here and written last. With a size of 4096, this
  // copies bytes 12 to 2047 and the next copy takes 2048 to 4095.
  memcpy(dst + 12, image + 12, half - 12);
  step(WSTEP_HALF);
  memcpy(dst + half, image + half, size - half);
  // The second file gets no building mark of its own. It relies on the first file's header, which
  // stays marked until both are flushed.
  if (valid_row(row2) && image2 && setup_tbl[row2].addr) memcpy(setup_tbl[row2].addr, image2, kFileSize[row2]);
  step(WSTEP_COPIED);
  if (valid_row(row2) && image2 && setup_tbl[row2].addr) Setup_SyncRange(setup_tbl[row2].addr, kFileSize[row2]);
  // All content has to be on disk before the magics below declare it complete.
  Setup_SyncRange(dst, size);
  step(WSTEP_FLUSHED);
  uint32_t m1, m0;
  memcpy(&m1, image + 8, 4);
  memcpy(&m0, image + 4, 4);
  SetupHeader_SetMagic1(dst, m1);
  // Magic 0 is stored last because it is the word SetupHeader_IsValid tests.
  SetupHeader_SetMagic0(dst, m0);
  Setup_SyncRange(dst, kHeaderSize);
  step(WSTEP_VALID);
}

// The master row is left out because SetupFile_WriteGuarded refuses it and so leaves no journal
// for it.
void journal_replay() {
  for (int row = FILE_SYS; row < FILE_COUNT; ++row) {
    // The second menu file is replayed only together with the first, so a journal of it alone is
    // dropped.
    if (row == FILE_MENU2) continue;
    if (journal_get(row, g_replay) && SetupHeader_IsValid(g_replay) && setup_tbl[row].addr) {
      bool pair = row == FILE_MENU && journal_get(FILE_MENU2, g_replay2);
      copy_guarded(row, g_replay, pair ? FILE_MENU2 : -1, pair ? g_replay2 : nullptr);
      flog2(kTag, "%-20.20s : %-16.16s\n", setup_tbl[row].stem, "Journal");
    }
  }
  // Journals go only after copy_guarded has flushed the files. A row held in memory keeps its
  // journal, since the replayed copy is lost at exit and a later start can still apply it to the
  // file.
  for (int row = FILE_SYS; row < FILE_COUNT; ++row)
    if (setup_tbl[row].mapped) journal_remove(row);
  sync_dir();
}

}  // namespace

// ---- allocation ---------------------------------------------------------------------------
void Setup_Engine_Mmap(uint8_t* addr) { SetupBackupEngine = addr; }
void Setup_Tally_Mmap(uint8_t* addr) { SetupBackupTally = addr; }
void Setup_QWTally_Mmap(uint8_t* addr) { SetupBackupQWTally = addr; }
void Setup_Router_Mmap(uint8_t* addr) { SetupBackupRouter = addr; }
void Setup_QWRouter_Mmap(uint8_t* addr) { SetupBackupQWRouter = addr; }
void Setup_Xlink_Mmap(uint8_t* addr) { SetupBackupXlink = addr; }
void Setup_QWXlink_Mmap(uint8_t* addr) { SetupBackupQWXlink = addr; }
void Setup_Menu_Mmap(uint8_t* addr) { SetupBackupMenu = addr; }
void Setup_Menu2_Mmap(uint8_t* addr) { SetupBackupMenu2 = addr; }
void Setup_InitialStatus_Mmap(uint8_t* addr) { SetupBackupInitStatus = addr; }

namespace {
// The first two entries are null because Setup_AllocateSector and Setup_CloseSector set the master
// and system pointers directly; their loops start at FILE_ENG.
void (*const kMmapHandOver[FILE_COUNT])(uint8_t*) = {
    nullptr,           nullptr,           Setup_Engine_Mmap, Setup_Tally_Mmap,
    Setup_QWTally_Mmap, Setup_Router_Mmap, Setup_QWRouter_Mmap, Setup_Xlink_Mmap,
    Setup_QWXlink_Mmap, Setup_Menu_Mmap,   Setup_Menu2_Mmap,  Setup_InitialStatus_Mmap,
};
}  // namespace

// Must run before the setup pointers are used. Rows that already have memory are kept on a
// repeated call, but the pointers are set and the journals looked for again.
void Setup_AllocateSector() {
  char dir[kPathMax];
  char path[PATH_MAX];
  bool dir_ok = setup_dir(dir, sizeof dir) && Sys_Path(dir, path, sizeof path);
  // Without a usable directory path no file is opened and every row falls back to memory.
  if (dir_ok) Make_Recursive_Directory(path, 0777);
  for (SetupFile& f : setup_tbl) {
    if (f.addr) continue;  // already allocated
    if (dir_ok) open_row(f, dir);
    if (!f.addr) fallback_row(f);
  }
  uint8_t* m = setup_tbl[FILE_MASTER].addr;
  SetupMasterPanel = SetupMasterResume = master_top = m;
  // The system and engineering pointers skip the section header and point at the payload, while
  // kQWRouterBufOff is used as it stands.
  SetupMasterSysBuf = m ? m + kSysOff + kHeaderSize : nullptr;
  SetupMasterEngBuf = m ? m + kEngOff + kHeaderSize : nullptr;
  SetupMasterQWRouterBuf = m ? m + kQWRouterBufOff : nullptr;
  SetupBackupSys = setup_tbl[FILE_SYS].addr;
  for (int row = FILE_ENG; row < FILE_COUNT; ++row) kMmapHandOver[row](setup_tbl[row].addr);
  // The replay needs the row addresses, so it follows the allocation. It writes in place, so the
  // pointers handed out above remain correct.
  journal_replay();
  SetupBackup_Forget();
}

void Setup_CloseSector() {
  // Draining comes first, while the files are still mapped and the pointers are set.
  SetupBackup_Drain();
  SetupBackup_Forget();
  for (SetupFile& f : setup_tbl) {
    if (f.mapped) {
      // A failed flush is logged, but the row is still unmapped and closed.
      if (msync(f.addr, f.size, MS_SYNC) != 0) log_err("Setup_CloseSector", "msync", f.stem);
      if (munmap(f.addr, f.size) != 0) log_err("Setup_CloseSector", "munmap", f.stem);
      close(f.fd);
    } else {
      free(f.addr);
    }
    // Returning the row to its initial state lets a later Setup_AllocateSector open it again.
    f.fd = -1;
    f.addr = nullptr;
    f.mapped = false;
  }
  SetupMasterPanel = SetupMasterResume = master_top = nullptr;
  SetupMasterSysBuf = SetupMasterEngBuf = SetupMasterQWRouterBuf = nullptr;
  SetupBackupSys = nullptr;
  for (int row = FILE_ENG; row < FILE_COUNT; ++row) kMmapHandOver[row](nullptr);
}

uint8_t* SetupMaster_GetPointer() { return master_top; }

// Returns a pointer into the backup image itself, not a copy, so it is good only until
// Setup_CloseSector. Table 2, for example, starts two table sizes after the header.
const uint8_t* SetupEngine_GetXptAssignPair(int table) {
  if (table < 0 || table >= kXptAssignTables || !SetupBackupEngine) return nullptr;
  return SetupBackupEngine + kHeaderSize + kXptAssignTableSize * static_cast<size_t>(table);
}

uint8_t* Setup_InitialStatus_GetBackup() { return SetupBackupInitStatus; }

const char* Setup_FileStem(int row) { return valid_row(row) ? setup_tbl[row].stem : ""; }
uint8_t* Setup_FileAddress(int row) { return valid_row(row) ? setup_tbl[row].addr : nullptr; }
bool Setup_FileIsMapped(int row) { return valid_row(row) && setup_tbl[row].mapped; }

// The suffix counts towards the 64-byte limit. With a one-digit id, the longest stems with ".new"
// need 52 characters plus the terminator. A null suffix gives the path of the file itself.
bool Setup_FilePath(int row, const char* suffix, char* out, size_t size) {
  char dir[kPathMax], rel[kPathMax];
  if (!valid_row(row) || !setup_dir(dir, sizeof dir)) return false;
  int n = snprintf(rel, sizeof rel, "%s/%s%d.bin%s", dir, setup_tbl[row].stem, System_GetUid(), suffix ? suffix : "");
  if (n < 0 || static_cast<size_t>(n) >= sizeof rel) return false;
  return Sys_Path(rel, out, size) != nullptr;
}

// ---- factory --------------------------------------------------------------------------------
const SetupHeader_t* SetupFactory_GetHeader(int index) {
  // Null is returned for an index outside 0 to 10 and also for the empty entries 5 to 7.
  return (index >= 0 && index <= 10) ? kFactoryHeaders[index] : nullptr;
}
const uint8_t* SetupFactorySys_GetPayload() { return SetupFactory_Sys.b; }
const uint8_t* SetupFactoryTally_GetPayload() { return SetupFactory_Tly; }
const uint8_t* SetupFactoryRtr_GetPayload() { return SetupFactory_Rtr; }
const uint8_t* SetupFactoryXlink_GetPayload() { return SetupFactory_Xlink; }
const uint8_t* SetupFactoryQWRtr_GetPayload() { return SetupFactory_QWRtr; }
const uint8_t* SetupFactoryQWTally_GetPayload() { return SetupFactory_QWTly; }
const uint8_t* SetupFactoryQWXlink_GetPayload() { return SetupFactory_QWXlink; }

void SetupFactory_SetPayload(int index, const uint8_t* data, size_t size) {
  for (const FactoryPayload& p : kFactoryPayloads) {
    if (p.index != index) continue;
    // Clearing first means that shorter data leaves zeros behind it and null data gives an
    // all-zero payload. Longer data is cut to the payload size; an unlisted index changes nothing.
    memset(p.data, 0, p.size);
    if (data) memcpy(p.data, data, size < p.size ? size : p.size);
    return;
  }
}

void SetupFactory_ResetForTest() {
  for (const FactoryPayload& p : kFactoryPayloads) memset(p.data, 0, p.size);
}

// ---- headers and guarded writes -----------------------------------------------------------
uint32_t SetupHeader_GetMagic0(const uint8_t* hdr) {
  // The magic is accessed as an atomic 32-bit word, so hdr must be aligned to 4 bytes. The other
  // header fields go through memcpy and are not atomic.
  return __atomic_load_n(reinterpret_cast<const uint32_t*>(hdr + 4), __ATOMIC_SEQ_CST);
}
bool SetupHeader_IsValid(const uint8_t* hdr) { return hdr && SetupHeader_GetMagic0(hdr) == kMagicValid; }
uint32_t SetupHeader_GetVersion(const uint8_t* hdr) {
  uint32_t v;
  memcpy(&v, hdr, 4);
  return v;
}
uint32_t SetupHeader_GetDataSize(const uint8_t* hdr) {
  uint32_t v;
  memcpy(&v, hdr + 12, 4);
  return v;
}
void SetupHeader_SetVersion(uint8_t* hdr, uint32_t v) { memcpy(hdr, &v, 4); }
void SetupHeader_SetDataSize(uint8_t* hdr, uint32_t v) { memcpy(hdr + 12, &v, 4); }
void SetupHeader_SetMagic1(uint8_t* hdr, uint32_t v) { memcpy(hdr + 8, &v, 4); }
void SetupHeader_SetMagic0(uint8_t* hdr, uint32_t v) {
  // The sequentially consistent store keeps earlier writes to the section ahead of the mark for a
  // reader that loads it with SetupHeader_GetMagic0.
  __atomic_store_n(reinterpret_cast<uint32_t*>(hdr + 4), v, __ATOMIC_SEQ_CST);
}

namespace {
void (*g_sync_hook)(const void*, size_t) = nullptr;
}  // namespace
void Setup_SetSyncHook(void (*hook)(const void* addr, size_t len)) { g_sync_hook = hook; }

void Setup_SyncRange(const void* addr, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(addr);
  if (!p || len == 0) return;
  // The hook runs before the mapping check, so it also sees ranges that are held only in memory.
  if (g_sync_hook) g_sync_hook(addr, len);
  for (const SetupFile& f : setup_tbl) {
    // The range must lie completely within one mapped file. Heap memory, or a range that runs past
    // a file's end, matches no row and is passed over without a message.
    if (!f.mapped || p < f.addr || p + len > f.addr + f.size) continue;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // msync needs a page-aligned start, so the start is rounded down and the length grows to
    // match. With 4096-byte pages, 16 bytes at 0x5010 become 32 bytes from 0x5000.
    uintptr_t start = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    uintptr_t end = reinterpret_cast<uintptr_t>(p) + len;
    if (msync(reinterpret_cast<void*>(start), end - start, MS_SYNC) != 0) log_err("Setup_SyncRange", "msync", f.stem);
    return;
  }
}

// Makes the pages of a range present and writable ahead of time, so that the later write does not
// have to wait for page faults. The contents do not change, and where the flag is not defined the
// call does nothing.
void Setup_PrepareWrite(const void* addr, size_t len) {
#ifdef MADV_POPULATE_WRITE
  const uint8_t* p = static_cast<const uint8_t*>(addr);
  if (!p || len == 0) return;
  for (const SetupFile& f : setup_tbl) {
    if (!f.mapped || p < f.addr || p + len > f.addr + f.size) continue;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(p) + len;
    // A refusal (an older kernel) leaves the faults to the write itself.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    return;
  }
#else
  (void)addr;
  (void)len;
#endif
}

void Setup_SyncAll() {
  // Rows held in memory are skipped, and a failure on one file does not keep the others from being
  // flushed.
  for (const SetupFile& f : setup_tbl)
    if (f.mapped && msync(f.addr, f.size, MS_SYNC) != 0) log_err("Setup_SyncAll", "msync", f.stem);
}

void SetupSection_Begin(uint8_t* hdr) {
  // The mark goes first, so the section no longer reads valid while its other header fields are
  // cleared. The version, magic 1 and data size have to be set again before SetupSection_Complete.
  SetupHeader_SetMagic0(hdr, kMagicBuilding);
  memset(hdr, 0, 4);
  memset(hdr + 8, 0, kHeaderSize - 8);
  Setup_SyncRange(hdr, kHeaderSize);
}

void SetupSection_Complete(uint8_t* hdr, size_t payload_size) {
  // The payload is flushed before the mark changes, so the header on disk does not announce data
  // that has not arrived.
  Setup_SyncRange(hdr + kHeaderSize, payload_size);
  // The low bits are added to the magic already there instead of a fixed value being stored, so
  // the result depends on the mark left by the opening call.
  SetupHeader_SetMagic0(hdr, SetupHeader_GetMagic0(hdr) | kMagicLow);
  Setup_SyncRange(hdr, kHeaderSize);
}

// Unlike SetupSection_Begin, this keeps the version, magic 1 and data size, for a section that is
// changed rather than rebuilt.
void SetupSection_Reopen(uint8_t* hdr) {
  SetupHeader_SetMagic0(hdr, kMagicBuilding);
  Setup_SyncRange(hdr, kHeaderSize);
}

namespace {
// The writes open on each section: the mark and the count change together
// under the lock (never held across a flush), so that a closing write
// never marks a section valid while another write of it is still open.
struct OpenSection {
  // A slot is free when its count is 0. Its hdr keeps the old address then, so hdr means something
  // only together with a count above 0.
  uint8_t* hdr;
  int count;
};
PiMutex g_open_mu;
OpenSection g_open[8];

// The slot counting the open writes of hdr; null when none is open.
OpenSection* OpenSlot(const uint8_t* hdr) {
  for (OpenSection& o : g_open)
    if (o.count > 0 && o.hdr == hdr) return &o;
  return nullptr;
}
}  // namespace

// Each call needs a matching SetupSection_CloseWrite. If two writers open the same section, the
// count goes to 2; the first close brings it to 1 and leaves the mark, and the second reaches 0
// and marks the section valid.
void SetupSection_OpenWrite(uint8_t* hdr) {
  if (!hdr) return;
  {
    std::lock_guard<PiMutex> lk(g_open_mu);
    OpenSection* slot = OpenSlot(hdr);
    // A free slot is taken only when hdr has none yet; once slot is set, the rest of the loop
    // changes nothing.
    for (OpenSection& o : g_open)
      if (!slot && o.count == 0) slot = &o, o.hdr = hdr;
    // Without a slot (more sections open at once than slots) the write is
    // still marked; its closing marks the section valid as it finds it.
    if (!slot || slot->count++ == 0) SetupHeader_SetMagic0(hdr, kMagicBuilding);
  }
  // A nested opener flushes as well, because the first one may have set the mark without having
  // flushed it yet.
  Setup_SyncRange(hdr, kHeaderSize);
}

void SetupSection_CloseWrite(uint8_t* hdr, size_t payload_size) {
  if (!hdr) return;
  // The writer's payload is flushed before its count is dropped, so when the last writer closes,
  // the others have already flushed theirs.
  Setup_SyncRange(hdr + kHeaderSize, payload_size);
  {
    std::lock_guard<PiMutex> lk(g_open_mu);
    OpenSection* slot = OpenSlot(hdr);
    if (!slot || --slot->count == 0) SetupHeader_SetMagic0(hdr, SetupHeader_GetMagic0(hdr) | kMagicLow);
  }
  Setup_SyncRange(hdr, kHeaderSize);
}

void SetupFile_SetStepHook(void (*hook)(int step)) { g_step_hook = hook; }

// Replaces a whole backup file, and optionally a second one, in a way that the next start can
// finish if it is interrupted. Each image must be a full file image, header included. A bad row,
// the master row, a null image or a row without memory makes the call do nothing.
void SetupFile_WriteGuarded(int row, const uint8_t* image, int row2, const uint8_t* image2) {
  if (!valid_row(row) || row == FILE_MASTER || !image || !setup_tbl[row].addr) return;
  // A row held in memory has no file to recover, so it goes straight to the copy.
  bool journal = setup_tbl[row].mapped;
  if (journal) {
    // Old journals are removed first; if the new one cannot be written, a later start must not
    // bring back an older image.
    journal_remove(row);
    if (row == FILE_MENU) journal_remove(FILE_MENU2);
    // The second image is put down first because the replay is triggered by the first row's
    // journal, which should not appear before its partner.
    if (valid_row(row2) && image2 && !journal_put(row2, image2)) journal = false;
    if (journal && !journal_put(row, image)) journal = false;
    if (!journal) flog2(kTag, WARN_PFX "%s: journal [%s] not written\n", "SetupFile_WriteGuarded", setup_tbl[row].stem);
    // The journal's name must be durable before copy_guarded marks the target as building. If the
    // journal failed, the copy still goes ahead, but without an image to recover from.
    sync_dir();
    step(WSTEP_JOURNAL);
  }
  copy_guarded(row, image, row2, image2);
  if (setup_tbl[row].mapped) {
    // By now the files are flushed, so the journals are no longer needed. The first row's goes
    // first, since a leftover journal of the second menu file is not replayed by itself.
    journal_remove(row);
    if (valid_row(row2)) journal_remove(row2);
  }
}
