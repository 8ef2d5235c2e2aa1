// Register block edits.
#include "snapshot/ss_blockedit.h"

#include "common/flog.h"
#include "snapshot/ss_links.h"

namespace {

// Runs edits over a block of registers in one region: every public function first turns its two
// ends into an ordered Range, and the edits with a destination then check that the block fits
// there. Registers are handled one at a time through views fetched from the region, so a block can
// end up partly edited when single registers refuse. Each success is passed on to the region's
// status slot, and the functions return true when at least one register changed.
struct Range {
  int lower, upper;
};
bool Usable(const SS_PhsRgn* r, int n) { return n >= 1 && n < SS_PhsRgn_getRegNum(r); }
// The range when both ends are usable.
bool RangeOf(const SS_PhsRgn* r, int from, int to, Range* out) {
  if (!r || !Usable(r, from) || !Usable(r, to)) return false;
  *out = from <= to ? Range{from, to} : Range{to, from};
  return true;
}
// The destination block dest..dest + length - 1 fits, and never starts at
// register 0 (the record every out-of-range lookup shares, or none).
bool DestFits(const SS_PhsRgn* r, const Range& rg, int dest) {
  // With a count of 400, the range 10..19 fits at 390 (390 + 9 = 399) but not at 391.
  return dest >= 1 && dest + (rg.upper - rg.lower) < SS_PhsRgn_getRegNum(r);
}

SS_Register View(const SS_PhsRgn* r, int n) {
  SS_Register v;
  SS_PhsRgn_getRegister(r, static_cast<int16_t>(n), &v);
  return v;
}
void Report(const SS_PhsRgn* r, int n, int kind) {
  if (r->tbl && r->tbl->sendRegStatusAtEdit) r->tbl->sendRegStatusAtEdit(r, n, kind);
}
// The edit kind when the register holds something afterwards, else 3.
void ReportAfter(const SS_PhsRgn* r, int n, int kind) {
  // The view is fetched anew after the edit, so the reported kind follows what the register now
  // holds.
  SS_Register v = View(r, n);
  Report(r, n, SS_Register_isFilled(&v) ? kind : SS_EDIT_BOTH);
}

bool DeleteRange(const SS_PhsRgn* r, uint16_t from, uint16_t to, bool force) {
  Range rg;
  if (!RangeOf(r, from, to, &rg)) return false;
  bool any = false;
  for (int n = rg.lower; n <= rg.upper; ++n) {
    SS_Register v = View(r, n);
    // The lock has to go before the delete in the same pass; the result counts deletions, not
    // unlocking.
    if (force) SS_Register_setLock(&v, false);
    if (SS_Register_delete(&v)) {
      Report(r, n, SS_EDIT_BOTH);
      any = true;
    }
  }
  return any;
}

}  // namespace

bool SS_PhsRgn_copyRegs(const SS_PhsRgn* r, uint16_t from, uint16_t to, uint16_t dest, int kind, int move) {
  Range rg;
  // A block aimed at its own start is refused: a move would otherwise delete what it had just
  // copied onto itself.
  if (!RangeOf(r, from, to, &rg) || !DestFits(r, rg, dest) || dest == rg.lower) return false;
  const int len = rg.upper - rg.lower;
  const bool ascending = dest < rg.lower;  // overlapping blocks: never overwrite a register not yet read
  bool any = false;
  for (int k = 0; k <= len; ++k) {
    // Moving 1..3 to 2 runs backwards as 3 to 4, 2 to 3, 1 to 2; going upwards, 1 to 2 would
    // destroy register 2 before it was read.
    const int i = ascending ? k : len - k;
    SS_Register src = View(r, rg.lower + i), dst = View(r, dest + i);
    if (!SS_Register_copy(&src, &dst, kind, move != 0)) continue;
    any = true;
    ReportAfter(r, dest + i, kind);
    // The source goes only after its copy succeeded, so a refused copy loses nothing.
    if (move && SS_Register_delete(&src)) Report(r, rg.lower + i, SS_EDIT_BOTH);
  }
  return any;
}

bool SS_PhsRgn_swapRegs(const SS_PhsRgn* r, uint16_t from, uint16_t to, uint16_t dest, int kind) {
  Range rg;
  if (!RangeOf(r, from, to, &rg) || !DestFits(r, rg, dest)) return false;
  const int len = rg.upper - rg.lower;
  // Swapping needs disjoint blocks, as no order of steps suits an overlap. For 10..14, destination
  // 5 ends at 9 and passes, 6 ends at 10 and is refused.
  const bool apart = dest < rg.lower ? dest + len < rg.lower : dest > rg.upper;
  if (!apart) return false;
  bool any = false;
  for (int i = 0; i <= len; ++i) {
    SS_Register a = View(r, rg.lower + i), b = View(r, dest + i);
    if (!SS_Register_swap(&a, &b, kind)) continue;
    any = true;
    ReportAfter(r, rg.lower + i, kind);
    ReportAfter(r, dest + i, kind);
  }
  return any;
}

bool SS_PhsRgn_deleteRegs(const SS_PhsRgn* r, uint16_t from, uint16_t to) { return DeleteRange(r, from, to, false); }

bool SS_PhsRgn_deleteByForceRegs(const SS_PhsRgn* r, uint16_t from, uint16_t to) {
  Range rg;
  if (!RangeOf(r, from, to, &rg)) return false;
  const bool any = DeleteRange(r, from, to, true);
  const SnapshotLinks& l = Snapshot_Links();
  const int id = l.fileProgressGetFreeId ? l.fileProgressGetFreeId() : 0;
  // The report goes out even when nothing was deleted, but not for a bad range; without an id
  // source, id 0 is used.
  if (!l.fileProgressSend || !l.fileProgressSend(id, 0, 0))
    flog_err("ss", "%s: can't send.\n", "SS_PhsRgn_deleteByForceRegs");
  return any;
}
