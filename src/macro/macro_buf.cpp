// Macro engine buffers and chain utilities.
#include "macro/macro_buf.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/overrep.h"
#include "common/pi_mutex.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_record.h"

namespace {

constexpr size_t kBufBytes = size_t(kMacroBufCells) * kMacroCellBytes;

uint8_t* cell(uint8_t* buf, int i) { return buf + size_t(i) * kMacroCellBytes; }
const uint8_t* cell(const uint8_t* buf, int i) { return buf + size_t(i) * kMacroCellBytes; }

// Link to the next cell of a chain: the first-data index of a head, the
// next index of a data cell.
int next_of(const uint8_t* c) {
  switch (c[0]) {
    case kMacroCellStoredHead: return MacroCell_Get16(c + 4);
    case kMacroCellRecordedHead: return MacroCell_Get16(c + 10);
    case kMacroCellDataKind: return MacroCell_Get16(c + 2);
    default: return kMacroLinkNone;
  }
}

// ---- cell write buffer: the panel thread writes, Timeline reads the read
// slot, Bkgd moves the read index.
uint8_t g_cwb[kMacroCWBRing + 1][kBufBytes];
std::atomic<int> g_cwb_read{0};
std::atomic<int> g_cwb_write{0};
std::atomic<bool> g_cwb_insert_request{false};
std::atomic<int> g_cwb_record_slot{-1};  // -1: the write slot

// The read slot's event as its writers left it.  Every write into the
// read slot and every step of the read index copies the slot here before
// the recording lock is let go; the keyframe store's insert and modify
// take their event from this copy, as they run under the store's lock,
// which recordings take inside the recording lock.  Innermost lock: held
// for the copy in or out only.
PiMutex g_read_copy_mu;
uint8_t g_read_copy[kBufBytes];

uint8_t g_run_wk[kBufBytes];
uint8_t g_cur_wk[kBufBytes];
std::atomic<int> g_cur_data_type{0};

// Button function buffers of tracks 45..296 and the current one, made
// zeroed on first use.
constexpr int kFirstFunctionTrack = 45;
constexpr int kFunctionBuffers = 252;
std::atomic<uint8_t*> g_function[kFunctionBuffers + 1];
uint8_t g_function_scratch[kBufBytes];
OverCounter g_track_over;

uint8_t* lazy_buffer(std::atomic<uint8_t*>& slot) {
  uint8_t* p = slot.load(std::memory_order_acquire);
  if (p) return p;
  auto* fresh = static_cast<uint8_t*>(calloc(1, kBufBytes));
  if (!fresh) return nullptr;
  if (slot.compare_exchange_strong(p, fresh, std::memory_order_acq_rel)) return fresh;
  free(fresh);  // another thread made it first
  return p;
}

// Temporary registers: {owned cells, bytes}; entries change on the panel
// and Timeline threads.
struct TmpReg {
  uint8_t* cells;
  int bytes;
};
std::mutex g_tmp_mutex;
TmpReg g_mmeTmpRegTbl[kMmeTmpRegs];

constexpr int kRunRegisters = 251;
std::atomic<int16_t> g_mmeMacroRunRegister[kRunRegisters];

bool tmp_reg_valid(int reg) { return reg >= kMmeTmpRegFirst && reg < kMmeTmpRegFirst + kMmeTmpRegs; }

}  // namespace

// ---- cell write buffer ---------------------------------------------------------------------

int MacroCWBGetWritePointer() { return g_cwb_write.load(std::memory_order_acquire); }
int MacroCWBGetReadPointer() { return g_cwb_read.load(std::memory_order_acquire); }
int MacroCWBAddGetWritePointer() { return kMacroCWBAddSlot; }

uint8_t* MacroCWB_Slot(int slot) { return slot >= 0 && slot <= kMacroCWBAddSlot ? g_cwb[slot] : nullptr; }
uint8_t* MacroCWB_ReadSlot() { return MacroCWB_Slot(MacroCWBGetReadPointer()); }

int MacroCWBSetWritePointer() {
  // The write slot is recorded into under the recording lock.
  MacroRecordScope scope;
  const int w = MacroCWBGetWritePointer();
  const int next = (w + 1) % kMacroCWBRing;
  if (next == MacroCWBGetReadPointer()) {
    flog_err("mcro", "%s: FULL.\n", __func__);
    return -1;
  }
  MacroCopyEventFromDtbToWork(g_cwb[w], kMacroBufCells, 0, g_cwb[next]);
  g_cwb_write.store(next, std::memory_order_release);
  return 0;
}

void MacroCWBRecordInsertRequest() { g_cwb_insert_request.store(true, std::memory_order_release); }

void MacroCWBCheckInsertRequestAndProcess() {
  if (!g_cwb_insert_request.load(std::memory_order_acquire)) return;
  // The read index moves under the recording lock, so that the published
  // copy is always the read slot's; a recording under way keeps the
  // request for the next pass (the background never waits for it).
  MacroRecordTryScope scope;
  if (!scope.held() || !g_cwb_insert_request.exchange(false, std::memory_order_acq_rel)) return;
  const int r = MacroCWBGetReadPointer();
  if (r == MacroCWBGetWritePointer()) return;
  g_cwb_read.store((r + 1) % kMacroCWBRing, std::memory_order_release);
  MacroCWB_PublishReadSlot();
}

void MacroCWB_PublishReadSlot() {
  std::lock_guard<PiMutex> lk(g_read_copy_mu);
  memcpy(g_read_copy, g_cwb[MacroCWBGetReadPointer()], kBufBytes);
}

void MacroCWB_TakeReadEvent(uint8_t* out) {
  if (!out) return;
  std::lock_guard<PiMutex> lk(g_read_copy_mu);
  memcpy(out, g_read_copy, kBufBytes);
}

void MacroCWBInit() {
  memset(g_cwb, 0, sizeof g_cwb);
  {
    std::lock_guard<PiMutex> lk(g_read_copy_mu);
    memset(g_read_copy, 0, sizeof g_read_copy);
  }
  g_cwb_read.store(0);
  g_cwb_write.store(0);
  g_cwb_insert_request.store(false);
  g_cwb_record_slot.store(-1);
}

bool MacroNonUseCurrentBuf() { return g_cwb_record_slot.load(std::memory_order_acquire) == kMacroCWBAddSlot; }
void MacroCWB_SetRecordSlot(int slot) {
  g_cwb_record_slot.store(slot == kMacroCWBAddSlot ? kMacroCWBAddSlot : -1, std::memory_order_release);
}

int MacroCWB_GetCellCount(int slot, int head) {
  const uint8_t* s = MacroCWB_Slot(slot);
  if (!s || head < 0 || head >= kMacroBufCells) return 0;
  return MacroGetCellCount(s, kMacroBufCells, cell(s, head));
}

// ---- run and current work buffers -----------------------------------------------------------

uint8_t* Macro_GetRunBuffTop() { return g_run_wk; }
void MacroClearRunWkBuf() { memset(g_run_wk, 0, 16); }
uint8_t* Macro_GetCurWkBuf() { return g_cur_wk; }
int Macro_GetCurDataType() { return g_cur_data_type.load(std::memory_order_acquire); }
void Macro_SetCurDataType(int kind) { g_cur_data_type.store(kind, std::memory_order_release); }

// ---- button function buffers ----------------------------------------------------------------

uint8_t* Macro_GetOriginalFunction(int track) {
  const int i = track - kFirstFunctionTrack;
  uint8_t* p = i >= 0 && i < kFunctionBuffers ? lazy_buffer(g_function[i]) : nullptr;
  if (p) return p;
  if (i < 0 || i >= kFunctionBuffers) Over_Report(g_track_over, "mcro", "%s : Invalid track id(%d)", __func__, track);
  memset(g_function_scratch, 0, sizeof g_function_scratch);
  return g_function_scratch;
}

uint8_t* Macro_GetOriginalFunction_Crnt() {
  uint8_t* p = lazy_buffer(g_function[kFunctionBuffers]);
  if (p) return p;
  memset(g_function_scratch, 0, sizeof g_function_scratch);
  return g_function_scratch;
}

// ---- temporary registers --------------------------------------------------------------------

int Mme_getTmpRegNum(uint8_t* buf, int bytes) {
  std::lock_guard<std::mutex> lock(g_tmp_mutex);
  for (int i = 0; i < kMmeTmpRegs; ++i) {
    if (g_mmeTmpRegTbl[i].cells) continue;
    g_mmeTmpRegTbl[i] = {buf, bytes};
    return kMmeTmpRegFirst + i;
  }
  return 0;
}

void Mme_clrTmpRegNum(int reg) {
  if (!tmp_reg_valid(reg)) return;
  uint8_t* cells = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_tmp_mutex);
    cells = g_mmeTmpRegTbl[reg - kMmeTmpRegFirst].cells;
    g_mmeTmpRegTbl[reg - kMmeTmpRegFirst] = {nullptr, 0};
  }
  free(cells);
}

int Mme_chkTmpRegNum(int reg) {
  if (!tmp_reg_valid(reg)) return 0;
  std::lock_guard<std::mutex> lock(g_tmp_mutex);
  return g_mmeTmpRegTbl[reg - kMmeTmpRegFirst].cells ? 1 : 0;
}

uint8_t* Mme_getTmpRegBuf(int reg, int* bytes) {
  if (bytes) *bytes = 0;
  if (!tmp_reg_valid(reg)) return nullptr;
  std::lock_guard<std::mutex> lock(g_tmp_mutex);
  const TmpReg& t = g_mmeTmpRegTbl[reg - kMmeTmpRegFirst];
  if (bytes) *bytes = t.bytes;
  return t.cells;
}

void Mme_SetRunRegister(int track, int reg) {
  const int i = track - kFirstFunctionTrack;
  if (i >= 0 && i < kRunRegisters) g_mmeMacroRunRegister[i].store(int16_t(reg), std::memory_order_release);
}

int Mme_GetRunRegister(int track) {
  const int i = track - kFirstFunctionTrack;
  return i >= 0 && i < kRunRegisters ? g_mmeMacroRunRegister[i].load(std::memory_order_acquire) : 0;
}

int Mme_chkTmpRegTrk(int track) {
  if (track < 46 || track > 295) return 0;
  return Mme_chkTmpRegNum(Mme_GetRunRegister(track));
}

// ---- chain utilities ------------------------------------------------------------------------

int MacroCopyEventFromDtbToWork(const uint8_t* src, int src_cells, int head, uint8_t* dst) {
  if (!src || !dst || head < 0 || head >= src_cells) return 0;
  const uint8_t* h = cell(src, head);
  if (h[0] != kMacroCellStoredHead && h[0] != kMacroCellRecordedHead) return 0;
  memcpy(dst, h, kMacroCellBytes);
  int n = 0;
  int prev_link_at = h[0] == kMacroCellStoredHead ? 4 : 10;
  uint8_t* prev = dst;
  for (int i = MacroChain_Valid(next_of(h), src_cells); i >= 0 && n < kMacroBufCells - 1;
       i = MacroChain_Valid(next_of(cell(src, i)), src_cells)) {
    uint8_t* d = cell(dst, n + 1);
    memmove(d, cell(src, i), kMacroCellBytes);
    MacroCell_Put16(prev + prev_link_at, n + 1);
    prev = d;
    prev_link_at = 2;
    ++n;
  }
  MacroCell_Put16(prev + prev_link_at, kMacroLinkNone);
  return n;
}

namespace {
MacroKfLinks g_kf;
constexpr int kMacroChannel = 15;
constexpr int kMacroDtbKind = 5;
constexpr int kDtbCells = kMacroCellCount + 1;  // 0..9000, the work cell last
}  // namespace

MacroKfLinks& Macro_KfLinks() { return g_kf; }

MacroKfStoreGuard::MacroKfStoreGuard(bool take) {
  if (!take || !g_kf.KfStore_Lock || !g_kf.KfStore_Unlock) return;
  g_kf.KfStore_Lock();
  unlock_ = g_kf.KfStore_Unlock;
}
MacroKfStoreGuard::~MacroKfStoreGuard() {
  if (unlock_) unlock_();
}

int MacroCopyEventFromWorkToDtb(const uint8_t* src, int src_cells, int head, int target) {
  uint8_t* dtb = g_kf.Getp_dtbMacroMain ? g_kf.Getp_dtbMacroMain() : nullptr;
  if (!src || !dtb || head < 0 || head >= src_cells || target < 0 || target >= kDtbCells) return 0;
  const uint8_t* h = cell(src, head);
  uint8_t* t = cell(dtb, target);
  if (h[0] == kMacroCellRecordedHead) {
    memset(t, 0, kMacroCellBytes);
    t[0] = kMacroCellStoredHead;
    memcpy(t + 2, h + 8, 2);
    memcpy(t + 4, h + 10, 2);
    MacroCell_Put32(t + 6, 30);
  } else if (h[0] == kMacroCellStoredHead) {
    memmove(t, h, kMacroCellBytes);
  } else {
    return 0;
  }
  auto take = target < kMacroRegAreaCells ? g_kf.kflGetBlankDtbReg : g_kf.kflGetBlankDtbWork;
  uint8_t* prev_link = t + 4;
  int n = 0;
  for (int i = MacroChain_Valid(next_of(h), src_cells); i >= 0 && n < kMacroChainMax;
       i = MacroChain_Valid(next_of(cell(src, i)), src_cells)) {
    const int blank = take ? take(kMacroChannel, kMacroDtbKind) : -1;
    // The caller checked the blank cells; should one still be missing, the
    // chain ends here rather than link to a cell never taken.
    if (blank < 0 || blank > kMacroChainEnd) {
      MacroCell_Put16(prev_link, kMacroLinkNone);
      return -1;
    }
    uint8_t* d = cell(dtb, blank);
    memmove(d, cell(src, i), kMacroCellBytes);
    d[0] = kMacroCellDataKind;
    MacroCell_Put16(prev_link, blank);
    prev_link = d + 2;
    ++n;
  }
  MacroCell_Put16(prev_link, kMacroLinkNone);
  return n;
}

int MacroRestructureDtbrem(const uint8_t* area, int head, uint8_t* marks) {
  if (!area || !marks || head < 0 || head > kMacroCellCount) return -1;
  const uint8_t* h = cell(area, head);
  if (h[0] != kMacroCellStoredHead) return -1;
  int i = MacroCell_Get16(h + 4);
  for (int n = 0; n < kMacroChainMax; ++n) {
    if (i > kMacroChainEnd) return 0;
    if (i >= kMacroRegAreaCells) {
      flog_err("mcro", "%s: Illegal.range[%d].\n", __func__, i);
      return -1;
    }
    if (marks[i]) {
      flog_err("mcro", "%s: overlap.index[%d].\n", __func__, i);
      return -1;
    }
    marks[i] = 1;
    i = MacroCell_Get16(cell(area, i) + 2);
  }
  if (i > kMacroChainEnd) return 0;
  flog_err("mcro", "%s: Too many links.\n", __func__);
  return -1;
}

namespace {

// Cells of the two sides compared at one step of `MacroComp`; `name_cell`
// marks data cells of a name-carrying event (the raw 16 bytes are
// compared: the first one's count byte is a name length).
bool cells_equal(const uint8_t* a, const uint8_t* b, bool name_cell) {
  if (a[0] != b[0]) return false;
  switch (a[0]) {
    case kMacroCellStoredHead:
      return MacroCell_Get16(a + 2) == MacroCell_Get16(b + 2) && MacroCell_Get32(a + 6) == MacroCell_Get32(b + 6);
    case kMacroCellRecordedHead:
      return a[5] == b[5] && MacroCell_Get16(a + 6) == MacroCell_Get16(b + 6) &&
             MacroCell_Get16(a + 8) == MacroCell_Get16(b + 8);
    case kMacroCellDataKind: {
      if (name_cell) return memcmp(a + 4, b + 4, kMacroCellData) == 0;
      int count = a[4];
      if (count != b[4]) return false;
      if (count > kMacroCellData - 1) {
        flog_err("mcro", "illegal cording\n");
        count = kMacroCellData - 1;  // stay within the cell
      }
      return memcmp(a + 5, b + 5, size_t(count)) == 0;
    }
    default: return false;
  }
}

bool is_name_kind(int id) { return id == MCR_EV_DiskFileLoad || id == MCR_EV_ClipRecall || id == MCR_EV_DiskFolderSet; }

}  // namespace

int MacroComp(const uint8_t* buf_a, int cells_a, const uint8_t* head_a, const uint8_t* buf_b, int cells_b,
              const uint8_t* head_b) {
  if (!buf_a || !buf_b) return 1;
  const uint8_t* a = head_a ? head_a : buf_a;
  const uint8_t* b = head_b ? head_b : buf_b;
  int id = 0, first = 0;
  const bool names = MacroCell_HeadFields(a, &id, &first) && is_name_kind(id);
  for (int step = 0; step < kMacroChainMax; ++step) {
    // Data cells of a name kind hold the name length and the name: raw bytes.
    if (!cells_equal(a, b, names && step >= 1)) return 1;
    const int na = MacroChain_Valid(next_of(a), cells_a);
    const int nb = MacroChain_Valid(next_of(b), cells_b);
    if (nb < 0) return na < 0 ? 0 : 1;
    if (na < 0) return 1;
    a = cell(buf_a, na);
    b = cell(buf_b, nb);
  }
  return 1;  // no end within 4000 cells
}

// The register being read / written, and the descriptor being written.
namespace {
int s_read_reg = -1;   // the register being read
int s_write_reg = -1;  // the register being written
uint8_t s_LoadKfEfcb[kKfEfcbBytes];
}  // namespace

void MacroBuf_ResetForTest() {
  g_kf = MacroKfLinks{};
  Macro_RegFile_getEventEnd();
  s_write_reg = -1;
  MacroCWBInit();
  memset(g_run_wk, 0, sizeof g_run_wk);
  memset(g_cur_wk, 0, sizeof g_cur_wk);
  g_cur_data_type.store(0);
  for (int r = kMmeTmpRegFirst; r < kMmeTmpRegFirst + kMmeTmpRegs; ++r) Mme_clrTmpRegNum(r);
  for (auto& r : g_mmeMacroRunRegister) r.store(0);
}

// ---- register store ---------------------------------------------------------------------------

bool MacroKfisEmpty(int reg) {
  auto f = Macro_KfLinks().kfGetEffectEntry;
  return !f || f(kMacroKfChannel, reg) == -1;
}

int MacroKfEventCounter(int reg) {
  auto f = Macro_KfLinks().kfGetKfIndex;
  if (!f || reg < 0 || reg > 250) return 0;
  int n = 0;
  while (n < kMacroRegEvents) {
    const int at = f(kMacroKfChannel, reg, n);
    if (at < 0 || at >= kMacroCellCount) break;  // the end, or an address outside the cell area
    ++n;
  }
  return n;
}

int MacroKfCurkfnum() {
  auto f = Macro_KfLinks().kfGetCurKf;
  const int k = f ? f(kMacroKfChannel) : 0;
  return k > 0 ? k : 0;
}

void MacroKfRegRecallForce() {
  if (auto f = Macro_KfLinks().kfClearCurReg) f(kMacroKfChannel);
}

// ---- register reader and writer -------------------------------------------------------------------

int Macro_RegFile_getEventStart(int reg, char* label, int* count, int* locked) {
  const MacroKfLinks& k = g_kf;
  uint8_t efcb[kKfEfcbBytes] = {};
  if (!k.kflIoRegReadStart || !k.kflIoRegInfoRead || k.kflIoRegReadStart(kMacroKfChannel, reg) != 0) return -1;
  s_read_reg = reg;
  if (k.kflIoRegInfoRead(kMacroKfChannel, reg, efcb) != 0) {
    Macro_RegFile_getEventEnd();
    return -1;
  }
  if (label) {
    memcpy(label, efcb + kKfEfcbLabel, 8);
    label[8] = 0;
  }
  if (locked) *locked = MacroCell_Get16(efcb + kKfEfcbAttr) & 1;
  const int n = int16_t(MacroCell_Get16(efcb + kKfEfcbCount));
  if (count) *count = n > 0 ? n : 0;
  if (n <= 0) Macro_RegFile_getEventEnd();
  return 0;
}

int Macro_RegFile_getEventOnReg(uint8_t* dst, int* cells) {
  auto f = g_kf.kflIoRegTrackRead;
  if (!dst || s_read_reg < 0 || !f || f(kMacroKfChannel, s_read_reg, dst) != 0) return -1;
  if (cells) *cells = MacroGetCellCount(dst, kMacroBufCells, nullptr);
  return 0;
}

void Macro_RegFile_getEventEnd() {
  if (s_read_reg >= 0 && g_kf.kflIoRegReadEnd) g_kf.kflIoRegReadEnd(kMacroKfChannel, s_read_reg);
  s_read_reg = -1;
}

int Macro_RegFile_setEventStart(int reg, const char* label, int locked) {
  auto f = g_kf.kflIoRegWriteStart;
  if (!f || f(kMacroKfChannel, reg) != 0) return -1;
  s_write_reg = reg;
  memset(s_LoadKfEfcb, 0, sizeof s_LoadKfEfcb);
  if (label && label[0]) memcpy(s_LoadKfEfcb + kKfEfcbLabel, label, strnlen(label, 8));
  const int attr = MacroCell_Get16(s_LoadKfEfcb + kKfEfcbAttr);
  MacroCell_Put16(s_LoadKfEfcb + kKfEfcbAttr, locked ? attr | 1 : attr & ~1);
  return 0;
}

int Macro_RegFile_setEventOnReg(const uint8_t* event) {
  const MacroKfLinks& k = g_kf;
  if (!event || s_write_reg < 0) return -1;
  const int cells = MacroGetCellCount(event, kMacroBufCells, nullptr) + 1;
  const int blank = k.kflGetTotalBlankDtbReg ? k.kflGetTotalBlankDtbReg(kMacroKfChannel, 0) : 0;
  if (blank < cells + 1) {
    flog_err("mcro", "%s: Not Remain\n", __func__);
    return -1;
  }
  if (!k.kflIoRegTrackWrite || k.kflIoRegTrackWrite(kMacroKfChannel, s_write_reg, 0, nullptr, kMacroEventFrames) != 0) {
    flog_err("mcro", "%s: kflIoRegTrackWrite 1()\n", __func__);
    return -1;
  }
  if (k.kflIoRegTrackWrite(kMacroKfChannel, s_write_reg, 1, event, 0) != 0) {
    flog_err("mcro", "%s: kflIoRegTrackWrite 2()\n", __func__);
    return -1;
  }
  MacroCell_Put16(s_LoadKfEfcb + kKfEfcbCount, MacroCell_Get16(s_LoadKfEfcb + kKfEfcbCount) + 1);
  MacroCell_Put32(s_LoadKfEfcb + kKfEfcbDuration, MacroCell_Get32(s_LoadKfEfcb + kKfEfcbDuration) + kMacroEventFrames);
  return 0;
}

void Macro_RegFile_setEventEnd() {
  if (s_write_reg < 0) return;
  const MacroKfLinks& k = g_kf;
  if (int16_t(MacroCell_Get16(s_LoadKfEfcb + kKfEfcbCount)) >= 1) {
    if (k.kflIoRegInfoWriteMacro) k.kflIoRegInfoWriteMacro(kMacroKfChannel, s_write_reg, s_LoadKfEfcb);
  } else if (k.kfRegFree) {
    k.kfRegFree(kMacroKfChannel, s_write_reg);
  }
  if (k.kflIoRegWriteEnd) k.kflIoRegWriteEnd(kMacroKfChannel, s_write_reg);
  s_write_reg = -1;
}

void Macro_RegFile_setEventAbort() {
  if (s_write_reg < 0) return;
  // No event counted: the end frees the register.
  MacroCell_Put16(s_LoadKfEfcb + kKfEfcbCount, 0);
  Macro_RegFile_setEventEnd();
}
