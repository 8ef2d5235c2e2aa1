// Panel-to-panel data copy.
#include "file/pnl_copy.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/utl.h"
#include "file/file_fmt.h"
#include "file/file_links.h"
#include "file/reg_group.h"
#include "pnlmain/pnlmain.h"

namespace {

constexpr char kTag[] = "pdcy";
constexpr int kCheckPasses = 10;
constexpr int kPathMax = 64;

std::mutex g_lock;
PnlDataCopyBuf_t g_buf{};
int g_unsync_count = 0;  // idle passes in status 5 (File IF only)
bool g_unsync_counting = false;

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
int64_t (*g_now_ms)() = steady_ms;
// When the copy entered the status it now waits in (3 or 4).
int64_t g_waiting_since = 0;

// The changes below keep the lock; each logs like every setter.
void set_status_locked(const char* fn, int status) {
  if (g_buf.status == PCS_UNSYNC && status != PCS_UNSYNC) g_unsync_counting = false;
  if ((status == PCS_SYNCED || status == PCS_SAVED) && status != g_buf.status) g_waiting_since = g_now_ms();
  flog2(kTag, "%s : %x->%x\n", fn, g_buf.status, status);
  g_buf.status = status;
}
bool unit_ok(const char* fn, int unit) {
  if (unit >= 1 && unit <= 4) return true;
  flog_err(kTag, "%s : Unknown Unit ID (%x)\n", fn, unit);
  return false;
}

// ---- the kinds: deletion, check and files ----
struct CopyKind {
  int bit;
  RegGroupDelete del;
  int del_arg;
  int area;  // 1 effects and timelines, 2 snapshots, 4 shot box, 8 macros
  RegGroupProbe probe;
  int region;  // logical region of the check
  int last;
  const char* text;  // the first filled register
  const char* dir;
  int file_id;
};
constexpr int TL(int region, int last) { return region | last << 16; }
// Deletion and check order: master effects, timelines by bit, master
// snapshots, router snapshots, shot box, macros.
constexpr CopyKind kKinds[] = {
    {4, RGD_MASTER, 1, 1, RGP_MASTER_EFFECT, 54, 99, "Master TL is not empty (%d)\n", "EFFECT", 0x2002},
    {5, RGD_TIMELINE, TL(64, 250), 1, RGP_TIMELINE, 48, 250, nullptr, "EFFECT", 0x2100},
    {6, RGD_TIMELINE, TL(65, 99), 1, RGP_TIMELINE, 49, 99, nullptr, "EFFECT", 0x2120},
    {7, RGD_TIMELINE, TL(69, 99), 1, RGP_TIMELINE, 52, 99, nullptr, "EFFECT", 0x2130},
    {8, RGD_TIMELINE, TL(48, 250), 1, RGP_TIMELINE, 32, 250, nullptr, "EFFECT", 0x2110},
    {9, RGD_TIMELINE, TL(49, 250), 1, RGP_TIMELINE, 33, 250, nullptr, "EFFECT", 0x2111},
    {10, RGD_TIMELINE, TL(50, 250), 1, RGP_TIMELINE, 34, 250, nullptr, "EFFECT", 0x2112},
    {11, RGD_TIMELINE, TL(51, 250), 1, RGP_TIMELINE, 35, 250, nullptr, "EFFECT", 0x2113},
    {12, RGD_TIMELINE, TL(52, 250), 1, RGP_TIMELINE, 36, 250, nullptr, "EFFECT", 0x2114},
    {13, RGD_TIMELINE, TL(53, 250), 1, RGP_TIMELINE, 37, 250, nullptr, "EFFECT", 0x2115},
    {14, RGD_TIMELINE, TL(54, 250), 1, RGP_TIMELINE, 38, 250, nullptr, "EFFECT", 0x2116},
    {15, RGD_TIMELINE, TL(55, 250), 1, RGP_TIMELINE, 39, 250, nullptr, "EFFECT", 0x2117},
    {16, RGD_TIMELINE, TL(56, 250), 1, RGP_TIMELINE, 40, 250, nullptr, "EFFECT", 0x2118},
    {17, RGD_TIMELINE, TL(57, 250), 1, RGP_TIMELINE, 41, 250, nullptr, "EFFECT", 0x2119},
    {18, RGD_TIMELINE, TL(58, 250), 1, RGP_TIMELINE, 42, 250, nullptr, "EFFECT", 0x211A},
    {19, RGD_TIMELINE, TL(59, 250), 1, RGP_TIMELINE, 43, 250, nullptr, "EFFECT", 0x211B},
    {1, RGD_MASTER, 0, 2, RGP_SNAPSHOT, 54, 99, "Master SS is not empty (%d)\n", "SNAPSHOT", 0x2001},
    {2, RGD_REGISTER, 19, 2, RGP_SNAPSHOT, 50, 99, "Router SS is not empty (%d)\n", "SNAPSHOT", 0x2005},
    {0, RGD_REGISTER, 13, 4, RGP_SHOTBOX, 53, 99, "Shotbox is not empty (%d)\n", "SHOTBOX", 0x2000},
    {3, RGD_TIMELINE, TL(68, 250), 8, RGP_MACRO, 0, 250, "Macro is not empty (%d)\n", "MACRO", 0x2800},
};
constexpr const char* kDirs[] = {"EFFECT", "SNAPSHOT", "SHOTBOX", "MACRO"};

// "/quen/system_setup/kes_mund<unit>/<group letter>"
void group_dir(int unit, int group, char* out, size_t size) {
  snprintf(out, size, "/quen/system_setup/kes_mund%d/%c", unit, 'A' + group);
}

PnlDataCopyBuf_t snapshot() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_buf;
}

// The tests of the areas still pending; returns those still filled.
int check_pass(int pending, uint32_t bitmap) {
  int still = 0;
  for (const CopyKind& k : kKinds) {
    if (!(pending & k.area) || (still & k.area) || !(bitmap & (1u << k.bit))) continue;
    const int reg = reg_group_first_filled(k.probe, k.region, k.last);
    if (!reg) continue;
    if (k.text)
      flog2(kTag, k.text, reg);
    else
      flog2(kTag, "TL (%x) is not empty (%d)\n", 1u << (k.region % 16), reg);
    still |= k.area;
  }
  return still;
}

void send_finish(const PnlDataCopyBuf_t& b, int result) {
  const uint8_t d[5] = {0x80, 0x01, static_cast<uint8_t>(b.from), static_cast<uint8_t>(b.to),
                        static_cast<uint8_t>(result)};
  Pnlmain_SendMsg_CopySwap(5, d);
}

}  // namespace

// ---- the state ----
void File_InitPnlDataCopyBuf() {
  std::lock_guard<std::mutex> g(g_lock);
  g_buf = PnlDataCopyBuf_t{};
  g_buf.bitmap = kPnlCopyDefaultBitmap;
  g_unsync_counting = false;
  g_unsync_count = 0;
  flog2(kTag, "%s : Initialize\n", __func__);
}
int File_GetPnlDataCopyBuf_CopyStatus() { return snapshot().status; }
void File_SetPnlDataCopyBuf_CopyStatus(int status) {
  std::lock_guard<std::mutex> g(g_lock);
  set_status_locked(__func__, status);
}
int File_GetPnlDataCopyBuf_FromPnlId() { return snapshot().from; }
bool File_SetPnlDataCopyBuf_FromPnlId(int unit) {
  if (!unit_ok(__func__, unit)) return false;
  std::lock_guard<std::mutex> g(g_lock);
  flog2(kTag, "%s : %x->%x\n", __func__, g_buf.from, unit);
  g_buf.from = unit;
  return true;
}
int File_GetPnlDataCopyBuf_ToPnlId() { return snapshot().to; }
bool File_SetPnlDataCopyBuf_ToPnlId(int unit) {
  if (!unit_ok(__func__, unit)) return false;
  std::lock_guard<std::mutex> g(g_lock);
  flog2(kTag, "%s : %x->%x\n", __func__, g_buf.to, unit);
  g_buf.to = unit;
  return true;
}
uint32_t File_GetPnlDataCopyBuf_RegTypeBitmap() { return snapshot().bitmap; }
void File_SetPnlDataCopyBuf_RegTypeBitmap(uint32_t bitmap) {
  if (bitmap == 0) bitmap = kPnlCopyDefaultBitmap;
  std::lock_guard<std::mutex> g(g_lock);
  flog2(kTag, "%s : %x->%x\n", __func__, g_buf.bitmap, bitmap);
  g_buf.bitmap = bitmap;
}
int File_GetPnlDataCopyBuf_FromPnlReg() { return snapshot().group; }
bool File_SetPnlDataCopyBuf_FromPnlReg(int group) {
  if (group < 0 || group >= kRegGroups) {
    flog_err(kTag, "%s : Over reg_group=%x\n", __func__, group);
    return false;
  }
  std::lock_guard<std::mutex> g(g_lock);
  flog2(kTag, "%s : %x->%x\n", __func__, g_buf.group, group);
  g_buf.group = group;
  return true;
}
int File_GetPnlDataCopyBuf(PnlDataCopyBuf_t* out) {
  if (!out) return -1;
  *out = snapshot();
  return 0;
}
bool File_ReplacePnlDataCopyBuf(int expect, const PnlDataCopyBuf_t* next) {
  if (!next) return false;
  if (next->status != PCS_IDLE && (!unit_ok(__func__, next->from) || !unit_ok(__func__, next->to))) return false;
  if (next->group < 0 || next->group >= kRegGroups) {
    flog_err(kTag, "%s : Over reg_group=%x\n", __func__, next->group);
    return false;
  }
  std::lock_guard<std::mutex> g(g_lock);
  if (g_buf.status != expect) return false;
  if (expect != PCS_IDLE && (g_buf.from != next->from || g_buf.to != next->to)) return false;
  set_status_locked(__func__, next->status);
  g_buf.from = next->from;
  g_buf.to = next->to;
  g_buf.bitmap = next->bitmap ? next->bitmap : kPnlCopyDefaultBitmap;
  g_buf.group = next->group;
  return true;
}

// ---- the steps ----
bool pnl_data_save() {
  flog2(kTag, "%s : BEGIN\n", __func__);
  const FileLinks& f = File_Links();
  const int group = f.reg_group_get_current ? f.reg_group_get_current() : 0;
  File_SetPnlDataCopyBuf_FromPnlReg(group);
  const PnlDataCopyBuf_t b = snapshot();
  char dir[kPathMax];
  group_dir(b.from, b.group, dir, sizeof dir);
  flog2(kTag, "Delete : %s\n", dir);
  for (const char* sub : kDirs) {
    char own[kPathMax + 16], path[4096];
    snprintf(own, sizeof own, "%s/%s", dir, sub);
    if (!Sys_Path(own, path, sizeof path) || Delete_ExtensionFiles(path) != 0) {
      flog_err(kTag, "%s : Delete(%s) : NG\n", __func__, own);
      flog_err(kTag, "%s : File delete : NG\n", __func__);
      return false;
    }
  }
  flog2(kTag, "Save : %s\n", dir);
  typedef int (*DirFn)(const char*);
  const DirFn saves[] = {pnlFile_EFF_Save, pnlFile_Snapshot_Save, pnlFile_Sbox_Save, f.pnlFile_MacroReg_Save};
  bool ok = true;
  for (size_t i = 0; i < 4; ++i) {
    char own[kPathMax + 16];
    snprintf(own, sizeof own, "%s/%s", dir, kDirs[i]);
    if (!saves[i] || saves[i](own) != 1) {
      flog_err(kTag, "%s : Save(%s): NG : %m\n", __func__, own);
      ok = false;
    }
  }
  if (!ok) {
    flog_err(kTag, "%s : File save : NG\n", __func__);
    return false;
  }
  flog2(kTag, "%s : END\n", __func__);
  return true;
}

bool pnl_data_load() {
  flog2(kTag, "%s : BEGIN\n", __func__);
  flog2(kTag, "Delete : Register data\n");
  const PnlDataCopyBuf_t b = snapshot();
  for (const CopyKind& k : kKinds)
    if (b.bitmap & (1u << k.bit)) reg_group_post_delete(k.del, k.del_arg);
  int pending = 0;
  for (const CopyKind& k : kKinds)
    if (b.bitmap & (1u << k.bit)) pending |= k.area;
  for (int pass = 0; pass < kCheckPasses && pending; ++pass) {
    reg_group_wait_one_second();
    pending = check_pass(pending, b.bitmap);
  }
  if (pending) {
    flog_err(kTag, "%s : Delete time out\n", __func__);
    flog_err(kTag, "%s : Register delete : NG\n", __func__);
    return false;
  }
  char dir[kPathMax];
  group_dir(b.from, b.group, dir, sizeof dir);
  flog2(kTag, "Load : %s\n", dir);
  bool ok = true;
  for (const char* sub : kDirs) {
    char own[kPathMax + 16];
    snprintf(own, sizeof own, "%s/%s", dir, sub);
    bool sub_ok = true;
    for (const CopyKind& k : kKinds) {
      if (!(b.bitmap & (1u << k.bit)) || strcmp(k.dir, sub) != 0) continue;
      for (int reg = 1; reg <= k.last; ++reg)
        if (pnlFile_Common_Load(reg, k.file_id, own) != 1) sub_ok = false;
    }
    if (!sub_ok) {
      flog_err(kTag, "%s : Load(%s): NG : %m\n", "load_file", own);
      ok = false;
    }
  }
  if (!ok) {
    flog_err(kTag, "%s : File load : NG\n", __func__);
    return false;
  }
  flog2(kTag, "%s : END\n", __func__);
  return true;
}

void File_PnlDataCopy() {
  const PnlDataCopyBuf_t b = snapshot();
  switch (b.status) {
    case PCS_SAVE: {
      if (pnl_data_save()) {
        const PnlDataCopyBuf_t s = snapshot();
        File_SetPnlDataCopyBuf_CopyStatus(PCS_SAVED);
        uint8_t d[9] = {0x80, 0x02, static_cast<uint8_t>(s.from), static_cast<uint8_t>(s.to)};
        memcpy(d + 4, &s.bitmap, 4);
        d[8] = static_cast<uint8_t>(s.group);
        Pnlmain_SendMsg_CopySwap_OtherPnlmain(9, d, s.to);
      } else {
        File_SetPnlDataCopyBuf_CopyStatus(PCS_IDLE);
        send_finish(b, 2);
      }
      return;
    }
    case PCS_LOAD: {
      const bool ok = pnl_data_load();
      File_SetPnlDataCopyBuf_CopyStatus(PCS_IDLE);
      send_finish(b, ok ? 0 : 3);
      return;
    }
    case PCS_UNSYNC: {
      bool expired = false;
      {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_buf.status != PCS_UNSYNC) return;
        if (!g_unsync_counting) {
          g_unsync_counting = true;
          g_unsync_count = 0;
          flog2(kTag, "%s : Unsync count start\n", __func__);
        }
        if (++g_unsync_count >= kPnlCopyUnsyncPasses) {
          flog_err(kTag, "%s : Unsync time out\n", __func__);
          flog2(kTag, "%s : Unsync count reset\n", __func__);
          g_unsync_count = 0;
          set_status_locked(__func__, PCS_IDLE);
          expired = true;
        }
      }
      if (expired) send_finish(b, 1);
      return;
    }
    case PCS_SYNCED:
    case PCS_SAVED: {
      // Both wait for the other unit: the destination (3) for the load
      // start after the source's save, the source (4) for the finish after
      // the destination's deletion and load.  A unit that stops or
      // restarts mid-copy never sends it, and this unit would refuse
      // every copy until its own restart; so a wait far longer than any
      // save or load ends the copy like a failed synchronisation, with
      // finish 1 on this unit.  A finish arriving after that only repeats
      // the result to the menu (the buffer is idle).
      bool expired = false;
      {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_buf.status != b.status || g_now_ms() - g_waiting_since < kPnlCopyWaitLimitMs) return;
        flog_err(kTag, "%s : Wait time out (status %d)\n", __func__, b.status);
        set_status_locked(__func__, PCS_IDLE);
        expired = true;
      }
      if (expired) send_finish(b, 1);
      return;
    }
    default:
      return;
  }
}

void File_SetPnlCopyClockForTest(int64_t (*now_ms)()) { g_now_ms = now_ms ? now_ms : steady_ms; }
