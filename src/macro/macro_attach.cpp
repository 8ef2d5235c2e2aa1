// Macro attach store.  One store lock covers every change and walk of the
// area (recording and menu commands on Panel Main, file loads on File IF,
// tallies on Panel Status); menu reports are sent after it is let go.
#include "macro/macro_attach.h"

#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/overrep.h"
#include "common/pi_mutex.h"
#include "lgblock/lgblock_slots.h"
#include "macro/macro_buf.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_match.h"
#include "slots/pnlcmd_slots.h"
#include "menu_if/pnlmacrocmd.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "setup/setup_access.h"
#include "setup/setup_links.h"

namespace {

// Marks the end of the block, data, free and fast lists. It lies above kLastCell, so a range check
// against kLastCell stops a walk at the end mark and at a damaged index alike.
constexpr int kNone = 0xFFFF;
constexpr int kLastCell = kMacroAttachCells - 1;
constexpr int kBuckets = 128;
constexpr int kHeaderBytes = 128;

// Recursive because code that holds the lock calls public functions that take it again:
// rule_matches reads the pair mode through MacroXptAttachModeIsPair, and
// Macro_AttachFile_setAttachOnReg calls MacroAttachmentRegGen. A plain mutex would block on itself
// there.
PiRecursiveMutex g_store;

// Head cell of each block's list, kNone when the block has no attachment. The table is derived
// from the cells, so listmake_locked can rebuild it from the area.
uint16_t g_lists[kMacroAttachBlocks];
int g_count = 0;
// Number of cells, head included, of the event that MacroAttachmentRegGen is to store. It has to
// be set before that call, which has no length argument.
int g_cell_counter = 0;
// Per bucket the first and last head of its chain, and a staged first head that takes effect when
// MacroAttach_UpdateFastIndex copies it over.
uint16_t g_fast_start[kBuckets], g_fast_end[kBuckets], g_fast_tmp[kBuckets];
// Chain links of the buckets, indexed by cell. They are kept outside the cells so that building an
// index leaves the block lists in the area untouched.
uint16_t g_fast_next[kMacroAttachCells];
uint8_t MacroLoadBuf[kMacroBufCells * kMacroCellBytes];
OverCounter g_list_over;
MacroAttachLinks g_links;

// The area: free head @0, tail @2, count @4, crosspoint attach mode @6,
// cells from @8; the header 128 bytes before.
uint8_t* base() { return SetupMacroAttach_Get(); }
uint8_t* cells() {
  uint8_t* b = base();
  return b ? b + 8 : nullptr;
}
uint8_t* cell(int i) { return cells() + size_t(i) * kMacroCellBytes; }
int get16(const uint8_t* p) { return MacroCell_Get16(p); }
// Bytes 2 and 3 link a cell to the next one of its own kind: a head to the next head of its block,
// a data cell to the next data cell, a vacant cell to the next free one. A head's own data chain
// starts at bytes 10 and 11 instead.
int next_of(int i) { return get16(cell(i) + 2); }
bool is_head(int i) { return i >= 0 && i <= kLastCell && cell(i)[0] == kMacroCellRecordedHead; }

int free_head() { return get16(base()); }
int free_tail() { return get16(base() + 2); }
int free_count() { return get16(base() + 4); }
void set_free(int head, int tail, int count) {
  MacroCell_Put16(base(), head);
  MacroCell_Put16(base() + 2, tail);
  MacroCell_Put16(base() + 4, count);
}

// Event ids that can carry an attachment (the panel series takes none of 41).
bool attachable(int id) {
  static constexpr uint8_t kIds[] = {1,  2,  3,  4,  5,  6,  8,  11, 12, 13, 14, 15, 16, 23, 24, 25,
                                     26, 27, 29, 30, 31, 32, 33, 35, 36};
  for (uint8_t k : kIds)
    if (k == id) return true;
  return false;
}
bool refused_block(int block) { return block == 34 || block == 122 || block == 123; }

constexpr uint8_t kXptBlocks[] = {99, 102, 105, 108, 111, 114, 124, 127, 130, 133, 136, 139, 142, 143};

// Relinks the attachments from a scan of the cells in index order, so each block's list runs in
// ascending cell order whatever the order of registration. Heads of block 99 in cells 10, 3 and 40
// give g_lists[99] = 3 and the links 3 to 10 to 40. g_count is recounted here as well. The caller
// holds g_store.
void listmake_locked() {
  uint16_t last[kMacroAttachBlocks];
  for (int b = 0; b < kMacroAttachBlocks; ++b) g_lists[b] = last[b] = kNone;
  g_count = 0;
  if (!cells()) return;
  for (int i = 0; i < kMacroAttachCells; ++i) {
    if (cell(i)[0] != kMacroCellRecordedHead) continue;
    const int block = cell(i)[4];
    if (block >= kMacroAttachBlocks) break;
    if (g_lists[block] == kNone) {
      g_lists[block] = uint16_t(i);
    } else {
      MacroCell_Put16(cell(last[block]) + 2, i);
    }
    last[block] = uint16_t(i);
    ++g_count;
  }
  // The last head of each block still carries whatever its link bytes held before, so it is ended
  // explicitly; otherwise a walk would run on into a cell that does not belong to the list.
  for (int b = 0; b < kMacroAttachBlocks; ++b)
    if (last[b] != kNone) MacroCell_Put16(cell(last[b]) + 2, kNone);
}

// Appends cell i to the free list.
void free_append(int i) {
  uint8_t* c = cell(i);
  c[0] = kMacroCellVacant;
  MacroCell_Put16(c + 2, kNone);
  const int count = free_count();
  if (count == 0 || free_tail() > kLastCell) {
    set_free(i, i, count + 1);
  } else {
    MacroCell_Put16(cell(free_tail()) + 2, i);
    set_free(free_head(), i, count + 1);
  }
}

// Unlinks and frees the attachment at `head`; false when it is not in its
// block's list.  The caller rebuilds the lists and reports.
bool delete_locked(int head) {
  if (head < 0 || head > kLastCell) return false;
  uint8_t* h = cell(head);
  if (h[0] != kMacroCellRecordedHead) {
    flog_err("mcro", "dataType\n");
    return false;
  }
  const int block = h[4];
  if (block >= kMacroAttachBlocks) return false;
  int prev = -1, i = g_lists[block];
  bool found = false;
  // The step limit ends the search even when damaged links form a loop.
  for (int step = 0; step < kMacroChainMax; ++step) {
    if (i > kLastCell) {
      if (i != kNone) {  // a damaged link ends the list here
        if (prev < 0) g_lists[block] = kNone;
        else MacroCell_Put16(cell(prev) + 2, kNone);
      }
      break;
    }
    if (i == head) {
      found = true;
      break;
    }
    prev = i;
    i = next_of(i);
  }
  if (!found) return false;
  // Both the link to the next head and the start of the data chain are read before free_append
  // turns the head into a free cell and overwrites its link.
  const int after = next_of(head);
  if (prev < 0) g_lists[block] = uint16_t(after);
  else MacroCell_Put16(cell(prev) + 2, after);
  int d = get16(h + 10);
  free_append(head);
  // Only data cells go back: a damaged chain never frees a head or a free cell.
  for (int n = 0; n < kLastCell && d <= kLastCell && cell(d)[0] == kMacroCellDataKind; ++n) {
    // The next data cell has to be fetched before free_append replaces the link with the end mark
    // of the free list.
    const int next = next_of(d);
    free_append(d);
    d = next;
  }
  return true;
}

// Passes the live area, so the attachment at `head` must still be in place for its contents to be
// reported. Callers release g_store first.
void report(int add, int head) {
  if (g_links.MacroAttachIf_SendCmdToMenu && cells())
    g_links.MacroAttachIf_SendCmdToMenu(add, cells(), kMacroAttachCells, head, head);
}

// A removed attachment is reported from a copy of its head and first two
// data cells taken before its cells are freed.
struct Removed {
  uint8_t c[3][kMacroCellBytes];
  int head;
};
// Renumbers the links so that the copy is a small area of its own: the head points to cell 1, cell
// 1 to cell 2, and cell 2 ends the chain. An attachment with data in cells 50, 51 and 52 is thus
// copied as head, 50 and 51, linked 0, 1, 2. With a single data cell the third copy stays zero.
void copy_removed(int head, Removed* r) {
  memset(r, 0, sizeof *r);
  r->head = head;
  if (head < 0 || head > kLastCell) return;
  memcpy(r->c[0], cell(head), kMacroCellBytes);
  int d = get16(cell(head) + 10);
  MacroCell_Put16(r->c[0] + 10, 1);
  for (int k = 1; k < 3 && d <= kLastCell; ++k) {
    memcpy(r->c[k], cell(d), kMacroCellBytes);
    d = next_of(d);
    MacroCell_Put16(r->c[k] + 2, k < 2 ? 2 : kNone);
  }
}
void report_removed(const Removed& r) {
  // The copy is passed as an area of three cells with the head at index 0, and the index the
  // attachment had in the real area goes along separately.
  if (g_links.MacroAttachIf_SendCmdToMenu) g_links.MacroAttachIf_SendCmdToMenu(0, r.c[0], 3, 0, r.head);
}

// Fields of the operation's event head.
struct EventHead {
  int block, type, number, id, first, mode;
};
bool event_head(const uint8_t* e, EventHead* out) {
  if (e[0] == kMacroCellRecordedHead) {
    *out = {e[4], e[5], get16(e + 6), get16(e + 8), get16(e + 10), e[14]};
    return true;
  }
  if (e[0] == kMacroCellStoredHead) {  // no device: matches no block
    *out = {kNone, kNone, kNone, get16(e + 2), get16(e + 4), 0};
    return true;
  }
  return false;
}

// Cells of the buffer a lookup walks (the area, or the run work buffer).
int g_area_cells = kMacroAttachCells;

// Compares the candidate's data chain, which starts at the index in its head's bytes 10 and 11,
// with the event's chain from cell `first`. Each index counts within its own area, hence the two
// separate cell counts.
bool data_equal(const uint8_t* area, int cand, const uint8_t* event, int event_cells, int first, MacroMatchCmp cmp) {
  return macro_event_common_compare(area, g_area_cells, event, event_cells, get16(area + size_t(cand) * 20 + 10),
                                    first, cmp) == 1;
}

bool is_device_event(int id) {
  return id == 8 || id == 14 || id == 15 || id == 16 || id == 37 || id == 38 || id == 40;
}

// The match rule of the operation's event id against candidate `cand`.
bool rule_matches(const uint8_t* area, int cand, const uint8_t* event, int event_cells, const EventHead& e) {
  const uint8_t* c = area + size_t(cand) * kMacroCellBytes;
  const int id = get16(c + 8);
  const bool same_number = get16(c + 6) == e.number;
  const bool same_id = id == e.id;
  switch (e.id) {
    case 1:
    case 2:
      // In pair mode the number is left out of the comparison, so an attachment stored under
      // another number of the same block and type matches too, provided its id and crosspoint data
      // agree.
      return same_id && (MacroXptAttachModeIsPair() || same_number) &&
             data_equal(area, cand, event, event_cells, e.first,
                        e.id == 1 ? macro_event_me_xpt_compare : macro_event_aux_xpt_compare);
    case 3:
    case 4:
      return same_number && same_id && data_equal(area, cand, event, event_cells, e.first, macro_event_me_cut_trans_compare);
    case 5:
    case 6:
    case 25:
      return same_number && same_id && data_equal(area, cand, event, event_cells, e.first, macro_event_key_trans_compare);
    case 23:
    case 24:
    case 26:
      return same_number && same_id && data_equal(area, cand, event, event_cells, e.first, macro_event_me_compare);
    case 29:
      if (!same_number) return false;
      // For event 29 a candidate with one of the device event ids matches on the number alone; its
      // data cells are not compared. A candidate with id 29 must also have equal data.
      if (is_device_event(id)) return true;
      return id == 29 && data_equal(area, cand, event, event_cells, e.first, macro_event_utility_compare);
    case 32:
    case 33:
      // With a nonzero mode in the event the id is ignored: event 32 with mode 1 finds an
      // attachment of any id on that number, while with mode 0 the attachment must have id 32
      // itself.
      return same_number && (same_id || e.mode != 0);
    case 35:
    case 36: {
      if (!same_number) return false;
      int reg = 0, value = 0, effect = 0;
      if (!MacroFaderAttachEvent_Cmp(e.id, MacroCells{area, size_t(g_area_cells)}, size_t(cand),
                                     MacroCells{event, size_t(event_cells)}, size_t(e.first), &reg, &value, &effect))
        return false;
      // A match has a side effect: the effect, register and value found by the comparison are
      // handed on here, so a successful lookup of event 35 or 36 is more than a query.
      MacroFaderAttachEventDataSet(effect, reg, value);
      return true;
    }
    case 41:
      return same_number && same_id && data_equal(area, cand, event, event_cells, e.first, macro_event_utility_compare);
    default:
      return same_number && same_id;
  }
}

// Walks from `*cursor` until a head matches the event. On a match it returns 1 with `*cursor` on
// that head. On a miss it returns 0, and `*cursor`, `*mode` and `*reg` may hold values from the
// heads passed on the way, so they mean something only after a return of 1. The caller holds
// g_store, which also guards g_area_cells.
int lookup_locked(int walk, const uint8_t* area, int* cursor, const uint8_t* event, int event_cells, int* mode,
                  int* reg, int area_cells = kMacroAttachCells) {
  EventHead e;
  if (!area || !event || !event_head(event, &e)) return 0;
  g_area_cells = area_cells;
  int i = *cursor;
  for (int step = 0; step < kMacroChainMax; ++step) {
    // Two upper limits are needed: kLastCell keeps the index inside g_fast_next, and area_cells
    // keeps it inside a smaller area such as the run work buffer.
    if (i < 0 || i > kLastCell || i >= area_cells) return 0;
    const uint8_t* c = area + size_t(i) * kMacroCellBytes;
    if (c[0] != kMacroCellRecordedHead) return 0;
    *mode = c[14];
    *reg = int16_t(get16(c + 12));
    if (c[4] == e.block && c[5] == e.type && rule_matches(area, i, event, event_cells, e)) {
      *cursor = i;
      return 1;
    }
    // The fast walk follows the bucket chain built by MacroAttach_InitFastIndex; the other walk
    // follows the links stored in the cells.
    i = walk == kMacroAttachWalkFast ? g_fast_next[i] : get16(c + 2);
    *cursor = i;
  }
  return 0;
}

// Builds a temporary event {head, one data cell per record}.
int build_event(uint8_t (*ev)[kMacroCellBytes], int event_id, int block, int type, int number,
                const uint8_t (*data)[16], int records, int attach_mode) {
  // The record count is limited so that head and records fit in kMacroBufCells cells, the size of
  // g_check_event. Records beyond that are dropped.
  if (records < 0) records = 0;
  if (records > kMacroBufCells - 1) records = kMacroBufCells - 1;
  memset(ev, 0, size_t(records + 1) * kMacroCellBytes);
  ev[0][0] = kMacroCellRecordedHead;
  MacroCell_Put16(ev[0] + 2, kNone);
  ev[0][4] = uint8_t(block);
  ev[0][5] = uint8_t(type);
  MacroCell_Put16(ev[0] + 6, number);
  MacroCell_Put16(ev[0] + 8, event_id);
  MacroCell_Put16(ev[0] + 10, records ? 1 : kNone);
  ev[0][14] = uint8_t(attach_mode);
  for (int r = 0; r < records; ++r) {
    ev[r + 1][0] = kMacroCellDataKind;
    // Links are cell indexes within the temporary event. With two records the head points to cell
    // 1, cell 1 to cell 2, cell 2 holds kNone, and the function returns 3.
    MacroCell_Put16(ev[r + 1] + 2, r + 1 < records ? r + 2 : kNone);
    memcpy(ev[r + 1] + 4, data[r], 16);
  }
  return records + 1;
}

// One shared scratch event for the lookups below. It is filled and used under g_store, so the lock
// must be taken before build_event and held until the lookup is done.
uint8_t g_check_event[kMacroBufCells][kMacroCellBytes];

}  // namespace

MacroAttachLinks& MacroAttach_Links() { return g_links; }

uint8_t* MacroAttach_Cells() { return cells(); }

void MacroAttachmentRegAllClear(int mode) {
  {
    std::lock_guard<PiRecursiveMutex> lock(g_store);
    uint8_t* b = base();
    // Without an area nothing is cleared and the menu gets no command either.
    if (!b) return;
    uint8_t* hdr = b - kHeaderBytes;
    g_count = 0;
    MacroCell_Put32(hdr + 0, 1);
    MacroCell_Put32(hdr + 4, kMacroAttachMarker);
    MacroCell_Put32(hdr + 12, kMacroAttachDataBytes);
    set_free(0, kLastCell, kMacroAttachCells);
    b[6] = uint8_t(mode);
    memset(cells(), 0, size_t(kMacroAttachCells) * kMacroCellBytes);
    // Chains the cells into one free list, 0 to 1 to 2 and so on up to kLastCell, which matches
    // the head, tail and count set above. It must follow the memset, which would wipe the links.
    for (int i = 0; i < kMacroAttachCells; ++i) MacroCell_Put16(cell(i) + 2, i < kLastCell ? i + 1 : kNone);
    for (auto& l : g_lists) l = kNone;
  }
  pnlMacroCmd_sendAttachAllClear();
  pnlMacroCmd_sndXptAttachMode(mode);
}

void MacroAttachmentLgDevListmake() {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  listmake_locked();
}

void MacroAttach_SetCellCounter(int n) { g_cell_counter = n; }

// Stores the event as a new attachment and returns 0, or -1 when it is refused. The event's cells
// must lie one after another, head first, since they are read by position and not through their
// links. The first g_cell_counter cells are taken. With `notify` set the menu is told once the
// lock is released.
int MacroAttachmentRegGen(const uint8_t* event, int notify) {
  int head = -1;
  {
    std::lock_guard<PiRecursiveMutex> lock(g_store);
    const int n = g_cell_counter;
    if (!base() || !event || n < 1 || n > kMacroBufCells || g_count >= kMacroAttachMax) return -1;
    if (free_count() < n) {
      flog_err("mcro", "%s: No empty Cur:%d S-RAM:%d\n", __func__, n, free_count());
      return -1;
    }
    // Policy and cell kinds first: a refusal touches nothing.
    const uint8_t* h = event;
    if (h[0] != kMacroCellRecordedHead || refused_block(h[4]) || !attachable(get16(h + 8))) return -1;
    for (int j = 1; j < n; ++j)
      if (event[size_t(j) * kMacroCellBytes] != kMacroCellDataKind) return -1;
    // The free list must hand out n cells and keep one more: check the
    // whole walk before writing, so no half-written attachment is left.
    int walk = free_head();
    for (int j = 0; j <= n; ++j) {
      if (walk > kLastCell) return -1;
      if (j < n) walk = next_of(walk);
    }
    int cur = free_head();
    head = cur;
    int last_data = -1;
    for (int j = 0; j < n; ++j) {
      const uint8_t* src = event + size_t(j) * kMacroCellBytes;
      uint8_t* dst = cell(cur);
      // Read before the cell is filled, because its link bytes name the next free cell, which
      // becomes the next cell of the attachment.
      const int succ = next_of(cur);
      if (j == 0) {
        dst[0] = kMacroCellRecordedHead;
        // The head is copied in pieces that leave out bytes 2, 3, 10 and 11: those are links in
        // the source's own numbering. The data link is set to the free cell taken next, and
        // listmake_locked writes the link to the next head.
        memcpy(dst + 4, src + 4, 4);
        memcpy(dst + 8, src + 8, 2);
        MacroCell_Put16(dst + 10, n > 1 ? succ : kNone);
        memcpy(dst + 12, src + 12, 3);
      } else {
        dst[0] = kMacroCellDataKind;
        MacroCell_Put16(dst + 2, succ);
        memcpy(dst + 4, src + 4, kMacroCellData);
        last_data = cur;
      }
      cur = succ;
    }
    // The last data cell still points at the first cell left in the free list. Cutting that link
    // keeps a walk over the data from running into vacant cells.
    if (last_data >= 0) MacroCell_Put16(cell(last_data) + 2, kNone);
    // The tail can stay, because the check above made sure that one free cell remains. With n = 3
    // and a free list of 5, 6, 9, 12 the attachment takes 5, 6 and 9, and 12 becomes both head and
    // tail.
    set_free(cur, free_tail(), free_count() - n);
    listmake_locked();
  }
  if (notify) report(1, head);
  return 0;
}

void MacroAttachRegDelete(int head) {
  bool done;
  Removed removed;
  {
    std::lock_guard<PiRecursiveMutex> lock(g_store);
    if (!cells()) return;
    // The copy has to come before the deletion, which frees the cells and overwrites their kinds
    // and links. It is sent only when the deletion succeeded.
    copy_removed(head, &removed);
    done = delete_locked(head);
    if (done) listmake_locked();
  }
  if (done) report_removed(removed);
}

int MacroAttach_GetLgDevList(int block) {
  if (block < 0 || block >= kMacroAttachBlocks) {
    Over_Report(g_list_over, "mcro", "%s: array over ", __func__);
    // A block number out of range is logged and then answered with the list of the last block, so
    // the table is not read outside its bounds.
    block = kMacroAttachBlocks - 1;
  }
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  return g_lists[block];
}

int MacroAttach_Count() {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  return g_count;
}

void MacroAttach_FreeState(int* head, int* tail, int* count) {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  *head = base() ? free_head() : kNone;
  *tail = base() ? free_tail() : kNone;
  *count = base() ? free_count() : 0;
}

int MacroAttachLookUpData(int walk, const uint8_t* area, int* cursor, const uint8_t* event, int event_cells, int* mode,
                          int* reg) {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  return lookup_locked(walk, area, cursor, event, event_cells, mode, reg);
}

int MacroAttachLookUpCheck(int event_id, int block, int type, int number, int* cursor, const uint8_t (*data)[16],
                           int records, int attach_mode, int* mode, int* reg) {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  const int n = build_event(g_check_event, event_id, block, type, number, data, records, attach_mode);
  // Searches the area from the caller's `*cursor`, normally a block's list head, so the search
  // stays within the list that index belongs to.
  return lookup_locked(0, cells(), cursor, g_check_event[0], n, mode, reg);
}

int MacroAttachRegStatus(int block, int type, int number, int event_id, int* cursor, int source, int* mode,
                         const uint8_t (*data)[16], int records, int* reg) {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  const int n = build_event(g_check_event, event_id, block, type, number, data, records, 0);
  // A nonzero `source` searches the attachment area from the caller's `*cursor`. With 0 the run
  // work buffer is searched from its first cell, and the cursor passed in is discarded.
  if (source) return lookup_locked(0, cells(), cursor, g_check_event[0], n, mode, reg);
  *cursor = 0;
  return lookup_locked(0, Macro_GetRunBuffTop(), cursor, g_check_event[0], n, mode, reg, kMacroBufCells);
}

// Deletes the first attachment of the block that matches the given event and returns 1, or 0 when
// there is none. The event is built with exactly one data record, all zero when `data` is null, so
// ids whose rule compares data are matched against that record.
int macro_attach_delete_reg(int block, int event_id, int type, int number, const uint8_t* data) {
  Removed removed;
  {
    std::lock_guard<PiRecursiveMutex> lock(g_store);
    if (!cells() || block < 0 || block >= kMacroAttachBlocks) return 0;
    uint8_t rec[1][16];
    memset(rec, 0, sizeof rec);
    if (data) memcpy(rec[0], data, 16);
    const int n = build_event(g_check_event, event_id, block, type, number, rec, 1, 0);
    int cursor = g_lists[block], mode = 0, reg = 0;
    if (!lookup_locked(0, cells(), &cursor, g_check_event[0], n, &mode, &reg)) return 0;
    copy_removed(cursor, &removed);
    if (!delete_locked(cursor)) return 0;
    listmake_locked();
  }
  report_removed(removed);
  return 1;
}

int pnu_x_MacroAttachRegCheck() {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  for (uint16_t l : g_lists)
    if (l != kNone) return 1;
  return 0;
}

int MacroXptAttachModeGet() {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  uint8_t* b = base();
  return b ? b[6] : 0;
}
int MacroXptAttachModeIsPair() { return MacroXptAttachModeGet() != 0 ? 1 : 0; }

// Changing the mode removes the attachments with event id 1 or 2 from the crosspoint blocks, since
// the mode decides whether rule_matches compares their number. Setting the mode already in force
// changes nothing and sends no report.
void MacroXptAttachModeModify(int mode) {
  uint16_t removed[kMacroAttachCells];
  int n = 0;
  {
    std::lock_guard<PiRecursiveMutex> lock(g_store);
    uint8_t* b = base();
    if (!b || b[6] == uint8_t(mode)) return;
    for (uint8_t block : kXptBlocks) {
      // Each deletion changes the list: start again from its head.
      for (int guard = 0; guard < kMacroAttachCells; ++guard) {
        int i = g_lists[block], victim = -1;
        for (int step = 0; step < kMacroChainMax && i <= kLastCell; ++step, i = next_of(i)) {
          const int id = get16(cell(i) + 8);
          if (id == 1 || id == 2) {
            victim = i;
            break;
          }
        }
        if (victim < 0 || !delete_locked(victim)) break;
        // Each deletion turns a different head into a vacant cell, so the entries cannot outnumber
        // the cells and the array is large enough.
        removed[n++] = uint16_t(victim);
      }
    }
    // One rebuild at the end is enough: delete_locked keeps g_lists and the links usable between
    // deletions, but it leaves g_count as it was.
    if (n) listmake_locked();
    b[6] = uint8_t(mode);
  }
  for (int k = 0; k < n; ++k) report(0, removed[k]);
}

// ---- fast index -----------------------------------------------------------------------------

namespace {
// A device word holds the block in bits 0 to 7, the type in bits 8 to 15 and the number above
// them. 0x01050563 is block 99, type 5, number 0x105.
int word_block(uint32_t w) { return int(w & 0xFF); }
int word_type(uint32_t w) { return int((w >> 8) & 0xFF); }
int word_number(uint32_t w) { return int(w >> 16); }
constexpr uint8_t kFastBlocks[] = {99, 102, 105, 108, 111, 114, 124, 127, 130, 133, 136, 139};
}  // namespace

// Sorts the list that begins at `start` into chains by the low seven bits of the number, taking
// only heads whose number has the same high byte as the device's. For device number 0x105, heads
// with numbers 0x105 and 0x185 both join bucket 5, and one with 0x205 is passed over.
void MacroAttach_InitFastIndex(int start, uint32_t device) {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  for (int b = 0; b < kBuckets - 1; ++b) g_fast_start[b] = g_fast_end[b] = g_fast_tmp[b] = kNone;
  if (!cells()) return;
  const int high = word_number(device) >> 8;
  int i = start;
  for (int step = 0; step < kMacroChainMax && is_head(i); ++step, i = next_of(i)) {
    const int number = get16(cell(i) + 6);
    if (number >> 8 != high) continue;
    const int b = number & 0x7F;
    if (g_fast_start[b] == kNone) {
      // The staged start gets the same value, so an update without any preset leaves this bucket
      // as built.
      g_fast_start[b] = g_fast_tmp[b] = uint16_t(i);
    } else {
      g_fast_next[g_fast_end[b]] = uint16_t(i);
    }
    g_fast_end[b] = uint16_t(i);
    g_fast_next[i] = kNone;
  }
}

// Gives the first head of the device's bucket, which may be kNone. Devices outside the indexed
// blocks, of a type other than 5 or with a number above 0x3FF get `dflt` back, so a caller can
// pass the block's ordinary list head for them.
int MacroAttach_GetFastIndex(uint32_t device, int dflt) {
  const int block = word_block(device), type = word_type(device), number = word_number(device);
  bool fast_block = false;
  for (uint8_t b : kFastBlocks) fast_block |= b == block;
  if (!fast_block || type != 5 || number > 0x3FF) return dflt;
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  return g_fast_start[number & 0x7F];
}

// Looks for an attachment whose data cells are exactly the given bus and crosspoint pairs, in
// either order. A crosspoint of kNone means that pair is not asked for. Crosspoints are compared
// in their low 14 bits.
int MacroAttach_SearchFastIndex(int bus1, int xpt1, int bus2, int xpt2) {
  const int bus[2] = {bus1, bus2};
  const int xpt[2] = {xpt1 == kNone ? kNone : xpt1 & 0x3FFF, xpt2 == kNone ? kNone : xpt2 & 0x3FFF};
  const int expected = (xpt[0] != kNone) + (xpt[1] != kNone);
  if (!expected) return kNone;
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  if (!cells()) return kNone;
  for (int b = 0; b < kBuckets - 1; ++b) {
    int h = g_fast_start[b];
    for (int step = 0; step < kMacroChainMax && is_head(h); ++step, h = g_fast_next[h]) {
      // A pair that is not asked for counts as matched from the start. With only the first pair
      // given, `expected` is 1, so an attachment with two data cells is rejected by its count even
      // if one of them fits.
      bool matched[2] = {xpt[0] == kNone, xpt[1] == kNone};
      int count = 0;
      int d = get16(cell(h) + 10);
      for (; count < kMacroChainMax && d <= kLastCell; d = next_of(d)) {
        const uint8_t* c = cell(d);
        ++count;
        for (int k = 0; k < 2; ++k)
          // The bus is the cell's MEBus byte (byte 6; byte 5 holds the ME code).
          if (xpt[k] != kNone && c[6] == bus[k] && ((c[7] << 8 | c[8]) & 0x3FFF) == xpt[k]) matched[k] = true;
      }
      // A chain that ends on an index outside the area counts as no match.
      if (d != kNone && d <= kMacroChainEnd) continue;
      // The result is the start of the bucket and not the head that matched, so the caller has to
      // walk on from there, for instance with MacroAttach_NextFastIndex.
      if (matched[0] && matched[1] && count == expected) return g_fast_start[b];
    }
  }
  return kNone;
}

void MacroAttach_PresetFastIndex(uint32_t device, int value) {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  // Only the staged start changes; MacroAttach_GetFastIndex and the search go on using the current
  // one until MacroAttach_UpdateFastIndex is called.
  g_fast_tmp[word_number(device) & 0x7F] = uint16_t(value);
}

void MacroAttach_UpdateFastIndex() {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  memcpy(g_fast_start, g_fast_tmp, sizeof g_fast_start);
}

int MacroAttach_NextFastIndex(int head) {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  return head >= 0 && head <= kLastCell ? g_fast_next[head] : kNone;
}

// ---- file interface -------------------------------------------------------------------------

int Macro_AttachFile_getAttachStart() {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  if (!cells()) return 0;
  int n = 0;
  for (int b = 0; b < kMacroAttachBlocks; ++b)
    for (int i = g_lists[b], step = 0; step < kMacroChainMax && is_head(i); ++step, i = next_of(i)) ++n;
  return n;
}

int Macro_AttachFile_getAttachOnBuf(int n, uint8_t* buf, int* cells_out) {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  if (!cells() || n < 0) return -1;
  int k = 0;
  for (int b = 0; b < kMacroAttachBlocks; ++b)
    for (int i = g_lists[b], step = 0; step < kMacroChainMax && is_head(i); ++step, i = next_of(i)) {
      // Attachments are numbered block by block in list order, the same walk that
      // Macro_AttachFile_getAttachStart counts. Numbers from 0 to that count less one therefore
      // reach each of them once, as long as the store does not change in between.
      if (k++ != n) continue;
      const int data = MacroCopyEventFromDtbToWork(cells(), kMacroAttachCells, i, buf);
      if (cells_out) *cells_out = data + 1;
      return 0;
    }
  return -1;
}

void Macro_AttachFile_setAttachInit(const uint8_t* event, int event_cells) {
  // The count of data cells is raised by one for the head, as MacroAttachmentRegGen expects.
  MacroAttach_SetCellCounter(MacroGetCellCount(event, event_cells, nullptr) + 1);
}

int Macro_AttachFile_setAttachOnReg(const uint8_t* event, int event_cells) {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  EventHead e;
  if (!cells() || !event || g_count >= kMacroAttachMax || !event_head(event, &e) || e.block >= kMacroAttachBlocks)
    return -1;
  int cursor = g_lists[e.block], mode = 0, reg = 0;
  // An attachment that already answers this event is removed first, so a loaded one replaces it
  // instead of standing beside it. The lists are rebuilt at once because the registration below
  // checks g_count.
  if (lookup_locked(0, cells(), &cursor, event, event_cells, &mode, &reg) && delete_locked(cursor)) listmake_locked();
  // Copying the event into MacroLoadBuf lays its chain out as consecutive cells from index 0, the
  // form MacroAttachmentRegGen reads.
  const int data = MacroCopyEventFromDtbToWork(event, event_cells, 0, MacroLoadBuf);
  if (data < 1 || free_count() < data) return -1;
  Macro_AttachFile_setAttachInit(MacroLoadBuf, kMacroBufCells);
  // A policy refusal (block or event the panel takes no attachment of) is
  // skipped; running out of room is a failure the codec reports.
  const uint8_t* h = MacroLoadBuf;
  if (refused_block(h[4]) || !attachable(get16(h + 8))) {
    flog2("mcro", "%s: skipped block %d event %d\n", __func__, h[4], get16(h + 8));
    return 0;
  }
  // Registered without notifying the menu, so a file load sends no report for each attachment.
  return MacroAttachmentRegGen(MacroLoadBuf, 0) == 0 ? 0 : -1;
}

int Macro_AttachFile_setAttachStart() { return 0; }
void Macro_AttachFile_getAttachEnd() {}
void Macro_AttachFile_setAttachEnd() {}

// ---- slots ------------------------------------------------------------------------------------

void MacroAttach_InstallHooks() {
  SetupLinks& s = SetupLinks_Get();
  s.MacroAttachmentRegAllClear = MacroAttachmentRegAllClear;
  s.MacroXptAttachModeIsPair = MacroXptAttachModeIsPair;
  PnlCmdLinks& k = PnlCmd_Links();
  k.MacroAttachmentRegAllClear = MacroAttachmentRegAllClear;
  k.MacroAttachRegDelete = MacroAttachRegDelete;
  k.MacroXptAttachModeGet = MacroXptAttachModeGet;
  k.MacroXptAttachModeModify = MacroXptAttachModeModify;
  // PnlBuf_init runs this hook, which rebuilds g_lists and g_count from the cells in the setup
  // area. The hooks therefore have to be installed before PnlBuf_init is called.
  LgBlock_Neighbours().pnlbuf_init[PBI_MacroAttachmentLgDevListmake] = MacroAttachmentLgDevListmake;
  XptTlyLinks& t = XptTly_Links();
  t.MacroAttach_GetLgDevList = MacroAttach_GetLgDevList;
  t.MacroAttach_GetFastIndex = MacroAttach_GetFastIndex;
  t.MacroAttach_InitFastIndex = MacroAttach_InitFastIndex;
  t.MacroAttach_SearchFastIndex = MacroAttach_SearchFastIndex;
  t.MacroAttach_PresetFastIndex = MacroAttach_PresetFastIndex;
  t.MacroAttach_UpdateFastIndex = MacroAttach_UpdateFastIndex;
  t.MacroXptAttachModeIsPair = MacroXptAttachModeIsPair;
  // A lamp's attachment: in the area from the block's list while a set
  // mode is on, else in the run work buffer; the state is the attach mode.
  t.MacroAttachRegStatus = [](uint32_t word, int kind, const uint8_t* data, int data_len, int list_head,
                              int set_mode, int* state) {
    LgDevEntry_t device{};
    memcpy(&device, &word, sizeof device);
    uint8_t rec[1][16] = {};
    // Shorter data is padded with zeros to the 16 bytes of a record, and longer data is cut.
    if (data && data_len > 0) memcpy(rec[0], data, size_t(data_len < 16 ? data_len : 16));
    int cursor = list_head, mode = 0, reg = 0;
    const int found = MacroAttachRegStatus(device.block, device.type, device.number, kind, &cursor,
                                           set_mode != 0 ? 1 : 0, &mode, rec, data ? 1 : 0, &reg);
    // On a miss `*state` keeps the caller's value, because the mode read during the walk may
    // belong to an attachment that did not match.
    if (found && state) *state = mode;
    return found;
  };
  PnlmainVMacroLinks& v = PnlmainV_MacroLinks();
  v.MacroAttach_GetLgDevList = [](int block) { return uint16_t(MacroAttach_GetLgDevList(block)); };
  // A lever's attachment: one search record from the list head of the area.
  v.MacroAttachRegStatus = [](const LgDevEntry_t* device, int event_id, uint16_t list_head, int area,
                              const uint8_t* search, int search_len) {
    if (!device || !search || search_len < 0) return 0;
    uint8_t rec[1][16] = {};
    memcpy(rec[0], search, size_t(search_len < 16 ? search_len : 16));
    int cursor = list_head, mode = 0, reg = 0;
    return MacroAttachRegStatus(device->block, device->type, device->number, event_id, &cursor, area, &mode, rec, 1,
                                &reg);
  };
}

void MacroAttach_ResetForTest() {
  std::lock_guard<PiRecursiveMutex> lock(g_store);
  // Clears the tables and links held in memory but leaves the cells of the area as they are, so
  // attachments still stored there come back with the next list rebuild.
  for (auto& l : g_lists) l = kNone;
  g_count = 0;
  g_cell_counter = 0;
  g_links = MacroAttachLinks{};
  for (int b = 0; b < kBuckets; ++b) g_fast_start[b] = g_fast_end[b] = g_fast_tmp[b] = kNone;
}
