/*
 * Holds copied keyframe records outside the store, carries one edit into a range of keyframes, and
 * answers whether a change would fit. A register goes into the buffer track by track through
 * kfPasteWriteRegToBuf and kflPasteWrite, and kflPasteRead puts one slot back into a store record.
 * Modify-all needs its calls in order: kflModallAllParamInit snapshots the current keyframe,
 * kflModallDurSet may then add a duration, and kflModallDo compares the work record with the
 * snapshot and writes the differences. The capacity checks count file keyframes on disk channels
 * and cells on the macro channel, and kflModallDo applies the same limits before it writes.
 */
#include "keyframe/kf_paste.h"

#include <cstring>

#include "common/flog.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"
#include "macro/macro_buf.h"
#include "macro_fmt/macro_cell.h"

using namespace kfstore;

uint8_t PasteDtbKind[16][2];
// 1 marks a filled slot and kPasteEmpty a free one. The bytes of a free slot may be left from an
// earlier copy, so readers go by this mark.
uint8_t PasteDtbUsed[16][2][kPasteSlots];
KF_SUBDTB_DUR PasteDtbDur[16][kPasteSlots];
uint8_t PasteDtbMainDev[12][kPasteSlots][40];
// This array and the next two have no channel index, so the layout suits one channel of each of
// these kinds. Durations and device records are kept per channel.
uint8_t PasteDtbMainPbus[kPasteSlots][96];
uint8_t PasteDtbMainGpi[kPasteSlots][16];
uint8_t PasteDtbMainTLMacro[kPasteSlots][4];
uint8_t PasteDtbMainMacro[kPasteMacroCells][20];
// Has one entry more than there are slots, so that the last slot's end has a place too. Events of
// 5 and 3 cells give 0, 5, 8.
int16_t PasteMacroIndex[kPasteSlots + 1];

KfModall Modall[16];
uint8_t kfModallType[16];

namespace {
KfPasteLinks g_links;
// The BeforeMod buffers hold the current keyframe's data as it was when kflModallAllParamInit ran;
// kflModallDo treats a difference from them as the user's change.
uint8_t BeforeModDtbMainDev[12][40];
uint8_t BeforeModDtbMainPbus[96];
uint8_t BeforeModDtbMainGpi[16];
uint8_t BeforeModDtbMainTLMacro[4];
uint8_t BeforeModDtbMainMacro[kMacroBufCells * kMacroCellBytes];
uint8_t g_event[kMacroBufCells * kMacroCellBytes];  // one event in compact form (background only)

constexpr int kMaxFileKfs = 8;
// Kind 1, the duration record, is written as a plain 1 in slot_bytes. The kinds here are data
// kinds, and a channel has one of them.
constexpr int kKindDev = 2, kKindPbus = 3, kKindGpi = 4, kKindMacro = 5, kKindTLMacro = 6;

bool ch_ok(int ch) { return ch >= 0 && ch < kChannels; }
// A channel out of range gives 0, which matches no kind, so the switches on this value fall to
// their default.
int kind_of(int ch) { return ch_ok(ch) ? g_ch_to_kind[ch] : 0; }
uint8_t* macro_area() { return Getp_dtbMacroMain(0, 0); }

// The paste slot of a kind 1-4 or 6 for a channel of that kind; nullptr otherwise.
uint8_t* slot_bytes(int ch, int slot, int kind) {
  if (!ch_ok(ch) || slot < 0 || slot >= kPasteSlots) return nullptr;
  if (kind == 1) return reinterpret_cast<uint8_t*>(&PasteDtbDur[ch][slot]);
  // Durations exist for any channel and were served above. From here the kind must be the
  // channel's own, or the copy would mix record sizes.
  if (kind != kind_of(ch)) return nullptr;
  switch (kind) {
    case kKindDev: return ch < kDevChannels ? PasteDtbMainDev[ch][slot] : nullptr;
    case kKindPbus: return PasteDtbMainPbus[slot];
    case kKindGpi: return PasteDtbMainGpi[slot];
    case kKindTLMacro: return PasteDtbMainTLMacro[slot];
    default: return nullptr;
  }
}
// The macro kind gets nullptr here because its snapshot, BeforeModDtbMainMacro, is handled apart.
uint8_t* before_bytes(int ch) {
  switch (kind_of(ch)) {
    case kKindDev: return ch < kDevChannels ? BeforeModDtbMainDev[ch] : nullptr;
    case kKindPbus: return BeforeModDtbMainPbus;
    case kKindGpi: return BeforeModDtbMainGpi;
    case kKindTLMacro: return BeforeModDtbMainTLMacro;
    default: return nullptr;
  }
}

// Data cells of the stored macro event at `head` (0 for a bad head).
int stored_data_cells(int head) {
  if (head < 0 || head >= kMacroDtbs) return 0;
  return MacroGetCellCount(macro_area(), kMacroDtbs, Getp_dtbMacroMain(0, head));
}
// Cells a stored macro event takes: its data cells, plus its head when it has any.
int stored_event_cells(int head) {
  // An event with 5 data cells counts 6, one with none counts 0.
  const int n = stored_data_cells(head);
  return n > 0 ? n + 1 : 0;
}

// Field layouts modify-all compares one by one: {offset, size}.
struct Field {
  uint8_t at, size;
};
// The last field is one block of 24 bytes: a change in any of its bytes carries the whole block.
// The sizes add up to the 40 bytes of a record.
constexpr Field kDevFields[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 4}, {8, 4}, {12, 4}, {16, 24}};
struct Fields {
  int kind;
  const Field* f;
  int n;
  int entry;  // > 0: equal entries of this size instead of `f`
  int size;
};
constexpr Fields kFields[] = {
    {kKindDev, kDevFields, 8, 0, 40}, {kKindPbus, nullptr, 0, 4, 96}, {kKindGpi, nullptr, 0, 2, 16},
    {kKindTLMacro, nullptr, 0, 2, 4}};
const Fields* fields_of(int kind) {
  for (const Fields& f : kFields)
    if (f.kind == kind) return &f;
  return nullptr;
}
// Copies each field that differs between `work` and `before` into `dst`.
void carry_changes(const Fields& fs, const uint8_t* work, const uint8_t* before, uint8_t* dst) {
  // Kinds with equal entries need no field table: 96 bytes in entries of 4 make 24 entries, and
  // entry 5 covers bytes 20 to 23. Equal fields are skipped, so the target keeps its own values
  // there.
  const int n = fs.entry ? fs.size / fs.entry : fs.n;
  for (int i = 0; i < n; ++i) {
    const int at = fs.entry ? i * fs.entry : fs.f[i].at;
    const int size = fs.entry ? fs.entry : fs.f[i].size;
    if (memcmp(work + at, before + at, static_cast<size_t>(size)) != 0) memcpy(dst + at, work + at, static_cast<size_t>(size));
  }
}
bool is_disk(int ch) { return kind_of(ch) == kKindDev && kfpIsDDR(ch); }
}  // namespace

KfPasteLinks& KfPaste_Links() { return g_links; }

// ---- paste buffer -------------------------------------------------------------------------------
void kflInitPaste() {
  memset(PasteDtbDur, 0, sizeof PasteDtbDur);
  memset(PasteDtbMainDev, 0, sizeof PasteDtbMainDev);
  memset(PasteDtbMainPbus, 0, sizeof PasteDtbMainPbus);
  memset(PasteDtbMainGpi, 0, sizeof PasteDtbMainGpi);
  // An empty buffer says so: no kind, no used slot.
  memset(PasteDtbKind, kPasteEmpty, sizeof PasteDtbKind);
  memset(PasteDtbUsed, kPasteEmpty, sizeof PasteDtbUsed);
  memset(PasteMacroIndex, 0, sizeof PasteMacroIndex);
}

// Takes no lock itself and uses the shared g_event for macro events, so the caller holds the store
// lock, as kfPasteWriteRegToBuf does. The track is only range checked; the kind picks the array.
bool kflPasteWrite(int ch, int track, int slot, int kind, int index) {
  if (!ch_ok(ch) || track < 0 || track > 1 || slot < 0 || slot >= kPasteSlots) return false;
  if (kind == kKindMacro) {
    if (ch != 15 || index < 0 || index >= kMacroDtbs) return false;
    // The start was left by the write of the slot before, so macro slots must be filled in order
    // from slot 0. An event of 5 cells fits at start 995 but is refused at 996.
    const int start = PasteMacroIndex[slot];
    const int n = MacroCopyEventFromDtbToWork(macro_area(), kMacroDtbs, index, g_event) + 1;
    // The cell area holds 1,000 cells: an event that does not fit ends the copy.
    if (start + n > kPasteMacroCells) {
      flog_err("kfst", "kflPasteWrite: slot %d past %d cells\n", slot, kPasteMacroCells);
      return false;
    }
    memcpy(PasteDtbMainMacro[start], g_event, static_cast<size_t>(n) * kMacroCellBytes);
    PasteMacroIndex[slot + 1] = static_cast<int16_t>(start + n);
    return true;
  }
  uint8_t* dst = slot_bytes(ch, slot, kind);
  const uint8_t* src = kfStore_DtbBytes(ch, index, kind);
  if (!dst || !src) return false;
  memcpy(dst, src, static_cast<size_t>(kfl_kindSize(kind)));
  return true;
}

bool kflPasteRead(int ch, int track, int slot, int kind, int index) {
  if (!ch_ok(ch) || track < 0 || track > 1 || slot < 0 || slot >= kPasteSlots) return false;
  if (kind == kKindMacro) {
    if (ch != 15 || index < 0 || index >= kMacroDtbs) return false;
    const int start = PasteMacroIndex[slot];
    if (start < 0 || start >= kPasteMacroCells) return false;
    // The reader gets just the cells from this slot's start to the end of the area as its limit,
    // so it cannot run past the array.
    const bool ok = MacroCopyEventFromWorkToDtb(PasteDtbMainMacro[start], kPasteMacroCells - start, 0, index) >= 0;
    if (g_links.MacroKfPASetRequestInBkgd) g_links.MacroKfPASetRequestInBkgd(slot);
    return ok;
  }
  const uint8_t* src = slot_bytes(ch, slot, kind);
  uint8_t* dst = kfStore_DtbBytes(ch, index, kind);
  if (!dst || !src) return false;
  memcpy(dst, src, static_cast<size_t>(kfl_kindSize(kind)));
  return true;
}

// Gives 0 for bad arguments. An unused slot can still return the duration of an earlier copy.
int kflPasteDurRead(int ch, int track, int slot) {
  if (!ch_ok(ch) || track < 0 || track > 1 || slot < 0 || slot >= kPasteSlots) return 0;
  return PasteDtbDur[ch][slot].dur;
}

void kfPasteWriteRegToBuf(int ch, int reg) {
  KfStoreLock lock(KfStore_Mutex());
  if (!ch_ok(ch)) return;
  // The marks are cleared before the register is looked up, so a missing register leaves the
  // channel's buffer empty instead of keeping the previous copy.
  memset(PasteDtbUsed[ch], kPasteEmpty, sizeof PasteDtbUsed[ch]);
  memset(PasteDtbKind[ch], kPasteEmpty, sizeof PasteDtbKind[ch]);
  Kfinfo[ch].pasteValid = 1;
  const KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (!e) return;
  if (ch == 15) PasteMacroIndex[0] = 0;
  for (int t = 0; t < 2; ++t) {
    const int kind = e->track[t].kind;
    PasteDtbKind[ch][t] = static_cast<uint8_t>(kind);
    for (int k = 0; k < kPasteSlots; ++k) {
      const int dtb = kfStore_KfDtb(ch, reg, t, k);
      // Stops the track at the first missing keyframe or failed copy, so used slots form an
      // unbroken run from slot 0. kflPnlCheckPaste relies on this when it counts macro events.
      if (dtb < 0 || !kflPasteWrite(ch, t, k, kind, dtb)) break;
      PasteDtbUsed[ch][t][k] = 1;
    }
  }
}

void kflPasteShow() {}

// ---- modify all ---------------------------------------------------------------------------------
void kflModallInit(int ch) {
  if (!ch_ok(ch)) return;
  Modall[ch].durSet = 0;
  Modall[ch].startDur = 0;
}

void kflModallAllParamInit(int ch) {
  if (!ch_ok(ch)) return;
  Modall[ch].durSet = 0;
  const KF_EFCB* w = kfStore_Efcb(ch, 0);
  if (!w || w->count < 1) {
    Modall[ch].startDur = 0;
    return;
  }
  // curKf counts from 1 and track positions from 0: keyframe 3 is read at position 2. A curKf
  // below 1 is taken as the first keyframe.
  const int k = Kfinfo[ch].curKf < 1 ? 1 : Kfinfo[ch].curKf;
  Modall[ch].startDur = kfcKfDurGet(ch, 0, k);
  const int dtb = kfpGetDtbIndex(ch, k - 1, 1);
  if (ch == 15) {
    // Cleared first so that a short event leaves no cells of an earlier, longer one behind it in
    // the comparison.
    memset(BeforeModDtbMainMacro, 0, sizeof BeforeModDtbMainMacro);
    if (dtb >= 0) MacroCopyEventFromDtbToWork(macro_area(), kMacroDtbs, dtb, BeforeModDtbMainMacro);
  } else if (uint8_t* before = before_bytes(ch)) {
    if (const uint8_t* src = kfStore_DtbBytes(ch, dtb, kind_of(ch))) memcpy(before, src, static_cast<size_t>(kfl_getDTBSize(ch)));
  }
}

void kflModallModeSet(int ch, int mode) {
  if (ch_ok(ch)) kfModallType[ch] = static_cast<uint8_t>(mode);
}
// Call it after kflModallAllParamInit, which clears durSet and records the start duration that a
// shift is measured from.
void kflModallDurSet(int ch, int, int duration) {
  if (!ch_ok(ch)) return;
  Modall[ch].newDur = duration;
  Modall[ch].durSet = 1;
}

void kflModallDo(int ch, bool durations_only, int from, int to) {
  if (!ch_ok(ch)) return;
  const int first = from < 1 ? 1 : from;
  const int count = to - first + 1;
  const int kind = kind_of(ch);
  KfStoreLock lock(KfStore_Mutex());  // the macro work event's copy is read under it
  // Macro events vary in length and come from a separate work copy; the other kinds use the
  // working record at index kDtbs.
  const uint8_t* work = kind == kKindMacro ? kfl_takeMacroWorkEvent() : kfl_getDtbAdr(ch, kDtbs);
  if (!work) return;
  switch (kind) {
    case kKindDev:
      if (is_disk(ch) && kfpIsUseFile(work)) {
        const int f = kfpGetDDRFileCount(ch, 0);
        // The first test assumes that the whole range would become file keyframes. If that passes
        // the limit, those in the range that already are files (m) are taken off, as they would be
        // counted twice. With 6 files and a range of 4, 2 of them files, 6 + 4 - 2 = 8 is allowed;
        // with 1 of them a file, 9 is refused. Returning here leaves durations unchanged too.
        if (count + f > kMaxFileKfs) {
          int m = 0;
          for (int k = first; k <= to; ++k) {
            const uint8_t* d = kfStore_DtbBytes(ch, kfStore_KfDtb(ch, 0, 1, k - 1), kind);
            m += d && kfpIsUseFile(d);
          }
          if (count + f - m >= kMaxFileKfs + 1) return;
        }
      }
      break;
    case kKindMacro: {
      if (count < 1) return;
      // Cells for the new events less those the old ones give back. A work event of 4 data cells
      // over 3 keyframes with 2 each needs 5 * 3 - 3 * 3 = 6 more. At zero or below nothing extra
      // is needed and the check is skipped.
      int need = (MacroGetCellCount(work, kMacroBufCells, nullptr) + 1) * count;
      // Each current event gives back its data cells and its head.
      for (int k = first; k <= to; ++k) need -= stored_data_cells(kfStore_KfDtb(ch, 0, 1, k - 1)) + 1;
      if (need >= 1 && !kfpCheckAddMacroCells(ch, need)) return;
      break;
    }
    // These records have a fixed size and are overwritten in place, so they need no room.
    case kKindPbus: case kKindGpi: case kKindTLMacro: break;
    default: return;
  }
  if (Modall[ch].durSet) {
    // The longest shifted duration is one frame short of a minute, 1799 at 30 frames per second.
    // With start 30 and new 45, a keyframe of 100 becomes 115; with new 20, one of 5 would be -5
    // and is held at 0.
    const int longest = kflSetupFramePerSecGet() * 60 - 1;
    for (int k = first; k <= to; ++k) {
      KF_SUBDTB_DUR* d = kfStore_SubDur(kfStore_KfDtb(ch, 0, 0, k - 1));
      if (!d) break;
      int v = Modall[ch].newDur;
      if (kfModallType[ch] != 0) {
        v = d->dur + (Modall[ch].newDur - Modall[ch].startDur);
        v = v < 0 ? 0 : v > longest ? longest : v;
      }
      d->dur = static_cast<int16_t>(v);
    }
  }
  if (durations_only) return;
  if (kind == kKindMacro) {
    // A zero result means the work event matches the snapshot, so the stored events are left
    // alone.
    if (MacroComp(work, kMacroBufCells, nullptr, BeforeModDtbMainMacro, kMacroBufCells, nullptr) == 0) return;
    for (int k = first; k <= to; ++k) {
      const int head = kfStore_KfDtb(ch, 0, 1, k - 1);
      if (head < 0 || head >= kMacroDtbs) break;
      // The old event's cells are freed before the copy so that they can be used again. The head
      // is then marked used at once, because the keyframe's track still refers to that index.
      kflDtbSetUsed(ch, head, kKindMacro, KF_REM_FREE);
      Set_subDtbMacroMainRem(0, head, KF_REM_USED);
      MacroCopyEventFromWorkToDtb(work, kMacroBufCells, 0, head);
    }
    return;
  }
  const Fields* fs = fields_of(kind);
  const uint8_t* before = before_bytes(ch);
  if (!fs || !before) return;
  for (int k = first; k <= to; ++k) {
    uint8_t* d = kfStore_DtbBytes(ch, kfStore_KfDtb(ch, 0, 1, k - 1), kind);
    // Ends at the first missing keyframe, so a `to` beyond the last one does no harm.
    if (!d) break;
    carry_changes(*fs, work, before, d);
  }
}

// ---- capacity checks ------------------------------------------------------------------------------
bool kfpIsDDR(int device) {
  // Without the device type link no device counts as a disk, and the file limit is not applied.
  if (device < 0 || device >= kDevChannels || !g_links.DevSerialTypeGet) return false;
  switch (g_links.DevSerialTypeGet(device)) {
    case 3: case 4: case 5: case 7: case 8: case 10: case 11: return true;
    default: return false;
  }
}

bool kfpIsUseFile(const uint8_t* d) {
  if (!d || (d[1] != 1 && d[1] != 2) || d[16] == 0) return false;
  return !(d[4] == 0xFF && d[5] == 0xFF && d[6] == 0xFF && d[7] == 0xFF);
}

int kfpGetDDRFileCount(int ch, int reg) {
  if (kind_of(ch) != kKindDev || reg < 0 || reg > kLastStoredReg) return 0;
  int n = 0;
  for (int k = 0; k < kMaxKf; ++k) {
    const int dtb = kfStore_KfDtb(ch, reg, 1, k);
    if (dtb < 0) break;
    n += kfpIsUseFile(kfStore_DtbBytes(ch, dtb, kKindDev));
  }
  return n;
}

int kfpGetRegDtbCount(int ch, int reg) {
  // kflModallDo gets here through kfpCheckAddMacroCells with this lock already held, so the mutex
  // must let the same thread take it again.
  KfStoreLock lock(KfStore_Mutex());
  if (kind_of(ch) != kKindMacro || reg < 0 || reg > kLastStoredReg || (reg != 0 && kfpRegIsEmpty(ch, reg))) return 0;
  int n = 0;
  for (int k = 0; k < kMaxKf; ++k) {
    const int head = kfStore_KfDtb(ch, reg, 1, k);
    if (head < 0) break;
    n += stored_event_cells(head);
  }
  return n;
}

bool kfpCheckAddMacroCells(int ch, int cells) {
  if (!ch_ok(ch)) return false;
  // The work register must stay within 1,000 cells, and the store must have room for all of it.
  // The cells of the current register count as room besides the blank ones: 40 cells plus 10 new
  // need 50, and 30 blank with 25 in the current register give 55.
  const int total = kfpGetRegDtbCount(ch, 0) + cells;
  if (total > kPasteMacroCells) return false;
  int room = kflGetTotalBlankDtbReg(ch, 0);
  const int cur = Kfinfo[ch].curReg;
  if (cur >= 1 && cur <= kLastStoredReg && !kfpRegIsEmpty(ch, cur)) room += kfpGetRegDtbCount(ch, cur);
  return room >= total;
}

bool kflPnlCheckInsert(int ch) {
  switch (kind_of(ch)) {
    case kKindDev: {
      if (!is_disk(ch)) return true;
      KfStoreLock lock(KfStore_Mutex());  // the working record and the register's keyframes
      const int n = kfpGetDDRFileCount(ch, 0) + (kfpIsUseFile(kfl_getDtbAdr(ch, kDtbs)) ? 1 : 0);
      return n < kMaxFileKfs + 1;
    }
    case kKindPbus: case kKindGpi: case kKindTLMacro: return true;
    case kKindMacro: {
      int cells;
      {
        KfStoreLock lock(KfStore_Mutex());  // the copy the work event is read from
        cells = MacroGetCellCount(kfl_takeMacroWorkEvent(), kMacroBufCells, nullptr);
      }
      if (!kfpCheckAddMacroCells(ch, cells + 1)) return false;
      // A passed check also files an insert request with the macro engine, so call this only when
      // the insert is to follow.
      MacroCWBRecordInsertRequest();
      return true;
    }
    default: return false;
  }
}

bool kflPnlCheckPaste(int ch, int n) {
  // Keeps the loops below inside the slot arrays when more keyframes are asked for than the buffer
  // has.
  if (n > kPasteSlots) n = kPasteSlots;
  switch (kind_of(ch)) {
    case kKindDev: {
      if (!is_disk(ch)) return true;
      int files = kfpGetDDRFileCount(ch, 0);
      for (int i = 0; i < n; ++i)
        files += PasteDtbUsed[ch][1][i] == 1 && kfpIsUseFile(PasteDtbMainDev[ch][i]);
      return files < kMaxFileKfs + 1;
    }
    case kKindPbus: case kKindGpi: case kKindTLMacro: return true;
    case kKindMacro: {
      // Each pasted event takes its head cell as well as its data cells.
      int cells = 0;
      for (int i = 0; i < n && PasteDtbUsed[ch][1][i] == 1; ++i) {
        const int start = PasteMacroIndex[i];
        cells += MacroGetCellCount(PasteDtbMainMacro[start], kPasteMacroCells - start, nullptr) + 1;
      }
      return kfpCheckAddMacroCells(ch, cells);
    }
    default: return false;
  }
}

bool kflPnlCheckRegCopy(int ch, int src, int dst) {
  const int kind = kind_of(ch);
  // The target's old cells count as room, since the copy replaces them: 120 there and 300 blank
  // can take a source of 400.
  if (kind == kKindMacro && dst >= 1 && dst <= kLastStoredReg)
    return kfpGetRegDtbCount(ch, dst) + kflGetTotalBlankDtbReg(ch, 0) >= kfpGetRegDtbCount(ch, src);
  return kind >= kKindDev && kind <= kKindTLMacro;
}

bool kflPnlCheckRegMerge(int ch, int a, int b) {
  if (!ch_ok(ch)) return false;
  const int n = kfl_getTotalKF(ch, static_cast<uint16_t>(a));
  const int free = kflGetTotalBlankDtbReg(ch, 0);
  // Register a's keyframes are the ones that need new records, so its count must fit both
  // remainders before the limits of the kind are looked at.
  if (kflGetRemainDtb(ch, 0) < n || free < n) return false;
  switch (kind_of(ch)) {
    case kKindDev: return !is_disk(ch) || kfpGetDDRFileCount(ch, a) + kfpGetDDRFileCount(ch, b) < kMaxFileKfs + 1;
    case kKindPbus: case kKindGpi: case kKindTLMacro: return true;
    case kKindMacro: {
      const int ca = kfpGetRegDtbCount(ch, a);
      // The joined register must stay within 1,000 cells, but only a's cells are asked of the free
      // room; b's are already stored.
      return ca + kfpGetRegDtbCount(ch, b) <= kPasteMacroCells && free >= ca;
    }
    default: return false;
  }
}

bool kfpRegGetStruct(int ch, int reg, int track, KfRegSummary* summary, int32_t* dtbs) {
  // Register 0 is read straight from its control block and answers for track 0 only; stored
  // registers go through kfRegStructGet.
  if (reg == 0) return track == 0 && ch_ok(ch) && kfRegGetEfcbStruct(kfStore_Efcb(ch, 0), summary, dtbs);
  return kfRegStructGet(ch, reg, track, summary, dtbs);
}
int kflDmeLinkActivGet() { return 0; }
void kflAppendTrack() {}
void kflDeleteTrack() {}

void KfPaste_ResetForTest() {
  kflInitPaste();
  memset(Modall, 0, sizeof Modall);
  memset(kfModallType, 0, sizeof kfModallType);
  // The links are dropped as well, so a test that needs a disk device or the macro request must
  // set them again.
  g_links = KfPasteLinks{};
}
