/*
 * Recalls stored registers into a channel's working register 0 and stores it back, with one level
 * of undo for each direction. A recall has two parts: the hand-over decodes the message, fills the
 * channel's Kfinfo and nInside fields and raises cmdStage, and kfcRegRecall later moves the data
 * those fields name. Stores, and the auto-save inside a recall, share store_into, which first
 * moves the target's old contents to an undo register. Undo swaps contents with that register, so
 * undoing twice brings the first state back.
 */
#include "keyframe/kf_recall.h"

#include <algorithm>
#include <cstring>

#include "common/flog.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_edit.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_regop.h"
#include "keyframe/kf_run.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"

using namespace kfstore;

// In flags, bit 2 says an undo can be made and bit 0 flips with each undo. reg is the register
// number reported to the panel, ch and index are where the contents really are.
KfStoreUndo StoreUndo[16];
KfRecallUndo RecallUndo[16];

namespace {
// Register 253 keeps the working register from before a recall, 254 the target's contents from
// before a store. Both are above 250 and so outside the numbers that use the register pool.
constexpr int kRecallUndoReg = 253, kStoreUndoReg = 254;
bool ch_ok(int ch) { return ch >= 0 && ch < kChannels; }
bool reg_ok(int ch, int reg) { return ch_ok(ch) && reg >= 0 && reg < kRegs; }
bool used(int ch, int reg) { return !kfpRegIsEmpty(ch, reg); }
int count_or_0(int ch, int reg) { return used(ch, reg) ? kfStore_Efcb(ch, reg)->count : 0; }
// Message words come high byte first: 01 02 gives 258.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// A recall's standby refreshes the current status itself. One that is refused
// (an edit command in progress) leaves it to us, so the status still follows
// the register just recalled. Never both: a second refresh would forget the
// keyframe change the first one found.
void standby_refreshed(int ch, int mode, int row, float from, float to, float step) {
  if (!kfcRunStandby(ch, mode, 0, row, from, to, step)) kfcCrntStatGet(ch);
}

// The run preparation of a recall with control table `t` (mode from
// `recallMode`); `independent` is the run's own recall.
void run_prep(int ch, int t, int reg, bool independent) {
  // Mode 1 gives a run area of 0 to 0, mode 2 an area up to the last keyframe with a standby for
  // it, and mode 0 sets that area but stops the run.
  KF_INFO& k = Kfinfo[ch];
  KF_CTRL_TBL& row = kfCtrlTbl[t];
  row.runAreaFrom[ch] = 0;
  k.runFrom = 0;
  const int mode = k.recallMode;
  if (mode == 1) {
    row.runAreaTo[ch] = 0;
    k.runToEnd = 0;
    kfcRunRecallModeSet(ch, 6);
    standby_refreshed(ch, 6, t, 0, 0, 0.5f);
  } else {
    const int32_t last = kfRunLastKfPos(ch, reg);
    // A negative last position counts as 0, so the area never ends before it starts.
    row.runAreaTo[ch] = static_cast<float>(last > 0 ? last : 0);
    if (mode == 2) {
      k.runToEnd = 1;
      kfcRunRecallModeSet(ch, 1);
      if (independent) {
        // The independent run goes back to the start before its area and standby are set up.
        k.curPos[0] = k.curPos[1] = 0;
        kfcRunAreaSet(ch, &row.runAreaFrom[ch], &row.runAreaTo[ch]);
      }
      standby_refreshed(ch, 1, t, independent ? row.runAreaFrom[ch] : 0, row.runAreaTo[ch], k.runSpeed);
    } else if (mode == 0) {
      k.runToEnd = 0;
      kfRunStop(ch);
    }
  }
  if (independent) k.curPos[0] = k.curPos[1] = 0;
  kfcRunAreaSet(ch, &row.runAreaFrom[ch], &row.runAreaTo[ch]);
  if (!independent) kfcRunLoopCurrentSet(ch);
}

// Steps 1-3 of a recall's hand-over.
void pre_recall_common(int ch, int t, int reg, bool path_out) {
  KF_INFO& k = Kfinfo[ch];
  RecallTableID[ch] = static_cast<uint8_t>(t);
  // rangeFrom is the register to recall, rangeTo the one to save first. With register 5 current
  // and 12 recalled, auto-save gives 12 and 5; without it both are 12, and kfcRegRecall takes
  // equal values to mean that nothing is saved.
  k.rangeFrom = static_cast<int16_t>(reg);
  if (kflSetupAutoSaveGet(ch)) {
    nInsideChTo[ch] = nInsideChCurrent[ch];
    nInsideRegTo[ch] = nInsideRegCurrent[ch];
    k.rangeTo = k.curReg;
  } else {
    k.rangeTo = static_cast<int16_t>(reg);
  }
  // Kept because kfcRegRecall overwrites curReg before it fills the undo record.
  k.destReg = k.curReg;
  if (path_out) flag_path_out[ch].store(0);
}

void toggle(uint8_t& flags) { flags = static_cast<uint8_t>(flags ^ 1); }

int free_of(const uint8_t* map) {
  int n = 0;
  for (int i = 0; i < kNodes; ++i) n += map[i] == KF_REM_FREE;
  return n;
}
// Each track has its own nodes, so a register of 10 keyframes uses 20 nodes but 10 duration
// sub-DTBs.
int nodes_of(int ch, int reg) { return kflTrackLength(ch, reg, 0) + kflTrackLength(ch, reg, 1); }

// Whether the list nodes and duration sub-DTBs last through a store: the
// undo register's old ones come free first, then the target's move to it
// and the copy of the working register each take theirs.  A store that
// ran out midway could not give the undo register its old contents back.
bool store_fits(int ch, int tch, int treg) {
  // The larger of the two needs is tested, not their sum. With 10 keyframes in the target and 30
  // in work the needs are 20 and 60 nodes, so 60 must be free once the undo register's own are
  // counted in.
  const int undo_nodes = nodes_of(ch, kStoreUndoReg), undo_durs = kflTrackLength(ch, kStoreUndoReg, 0);
  const int nodes = std::max(nodes_of(tch, treg), nodes_of(ch, 0));
  const int durs = std::max(kflTrackLength(tch, treg, 0), kflTrackLength(ch, 0, 0));
  return free_of(kfStore_DtbLstrem()) + undo_nodes >= nodes && free_of(kfStore_SubDtbDurrem()) + undo_durs >= durs;
}

// Stores the working register of `ch` into register treg of tch (reserved
// for writing by the caller): the target's old contents go to the store
// undo register, an empty working register frees the target, the dissolve
// word stays the target's and the undo record names register `regno`.
// False (logged as `name`), with the target, the undo register and the
// record as they were, when the room does not last or a move fails.
bool store_into(int ch, int tch, int treg, int regno, const char* name) {
  const int need = kfStore_Efcb(ch, 0)->count;
  // The target's keyframes are replaced, so they count as room: 8 in the target and 5 free are
  // enough for 12. Nothing has been changed yet when this test refuses.
  if (count_or_0(tch, treg) + kflGetTotalBlankDtbReg(tch, 0) < need || !store_fits(ch, tch, treg)) {
    flog2("kfg", "%s:Error(No Space) (%d(%d), %d)\n", name, ch, tch, 0);
    return false;
  }
  kfcFreeEditUndoReg();
  if (!kfcRegMoveRegForce(tch, treg, ch, kStoreUndoReg)) return false;
  if (need > 0) {
    if (!kfcRegCopyForce(ch, 0, tch, treg)) {
      // The old contents go back from the undo register, so a failed copy does not cost the target
      // its data.
      kfcRegMoveRegForce(ch, kStoreUndoReg, tch, treg);
      return false;
    }
  } else {
    kfRegFree(tch, treg);
  }
  // The copy brought the working register's dissolve word along; the target's own is now found in
  // the undo register.
  kfStore_Efcb(tch, treg)->dissolve = kfStore_Efcb(ch, kStoreUndoReg)->dissolve;
  kflIoRegChangeTriggerSet(tch);
  kflStatChangeRegAttrSet(ch, regno);
  KfStoreUndo& u = StoreUndo[ch];
  u.reg = static_cast<int16_t>(regno);
  u.ch = static_cast<uint8_t>(tch);
  u.index = static_cast<int16_t>(treg);
  // Both cases set bit 2 and clear bit 0, which starts a new undo. A store with keyframes also
  // sets bit 1; an empty one leaves bit 1 as it was.
  u.flags = static_cast<uint8_t>(need > 0 ? (u.flags & 0xF8) | 6 : (u.flags & 0xFA) | 4);
  return true;
}
}  // namespace

// ---- hand-over ----------------------------------------------------------------------------------
int32_t kfcRegRecallEnd(int ch, int reg) {
  const KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (!e) return 0;
  int32_t last = kfRunLastKfPos(ch, reg);
  if (last < 0) last = 0;
  // The run stops at the first pause if that is within the register: a pause at 120 and a last
  // keyframe at 300 give 120, a pause at 400 gives 300.
  if (e->pauseN > 0 && last >= static_cast<int32_t>(e->pause[0])) return static_cast<int32_t>(e->pause[0]);
  return last;
}

// Each entry is rs bytes of region mask followed by a two-byte register number. With rs = 2, the
// bytes 00 05 00 0C recall register 12 on channels 0 and 2. An incomplete entry at the end is
// ignored. An unbuffered message is dropped whole while any channel still has a recall counted.
void kfcRegRecallHandOver(int port, uint8_t code, const uint8_t* p, int bytes, int rs, uint8_t t, bool buffered) {
  if (t >= kKfCtrlTables) return;
  if (!buffered)
    for (int ch = 0; ch < kChannels; ++ch)
      if (kfcRegRecallCountGet(ch) > 0) return;
  const uint64_t edit = kfCtrlTbl[t].edit.mask;
  for (int at = 0; at + rs + 2 <= bytes; at += rs + 2) {
    const uint16_t region = be16(p + at);
    const int16_t r = static_cast<int16_t>(be16(p + at + rs));
    for (int n = 0; n < kChannels; ++n) {
      if (!(region >> n & 1)) continue;
      KF_INFO& k = Kfinfo[n];
      // Register 0 in the message stands for the channel's current register.
      const int reg = r == 0 ? k.curReg : r;
      if (reg > kLastStoredReg || reg < 0) {
        // The error concerns this channel alone; the others in the region are still handled.
        kfIoSetErrorTxbuf(port, code, region, 0x4021, 0);
        continue;
      }
      // The source that kfcRegRecall will read. It travels in these arrays, not as an argument.
      nInsideChFrom[n] = static_cast<int16_t>(n);
      nInsideRegFrom[n] = static_cast<int16_t>(reg);
      if (buffered) {
        k.autoInsert = k.queuedAutoInsert;
        if (k.curReg == reg) {
          k.regCmd = KF_REG_RECALL_BUF;
          k.statusRefresh = 1;
          kfcRegTriggerSet(n);
          // The register is current already, so the command goes straight to stage 4 without the
          // preparation. The release store comes last, so a thread that sees the stage with
          // acquire also sees the fields written before it.
          k.cmdStage.store(4, std::memory_order_release);
        } else if (reg > 0) {
          kfcRegPreRecallBuffer(n, t, reg);
        }
        continue;
      }
      k.runDirection = 1;
      // The low four bits are the mode and bit 4 asks for an automatic insert: 0x12 means mode 2,
      // with the insert only if the channel is also in the table's edit mask.
      k.recallMode = static_cast<uint8_t>(k.recallSetting & 0x0F);
      k.autoInsert = (k.recallSetting & 0x10) && (edit >> n & 1) ? 1 : 0;
      if (k.curReg == reg) {
        // The register is current already: only the run goes back to the start.
        KF_CTRL_TBL& row = kfCtrlTbl[t];
        row.runAreaFrom[n] = 0;
        // Register 0 is asked, not the stored one, because the working copy may have been edited
        // since its recall.
        row.runAreaTo[n] = static_cast<float>(kfcRegRecallEnd(n, 0));
        if (k.recallMode == 1) {
          kfcRunRecallModeSet(n, 6);
          kfcRegRecallDissolve(n, n, reg);
          kfcRunStandby(n, 6, 0, t, 0, 0, 0.5f);
        } else if (k.recallMode == 2) {
          kfcRunRecallModeSet(n, 1);
          kfcRunStandby(n, 1, 0, t, 0, static_cast<float>(kfRunLastKfPos(n, 0)), k.runSpeed);
        } else {
          kfRunStop(n);
        }
        // Drops the on bit but keeps the length. It must follow kfcRegRecallDissolve, which reads
        // that bit.
        if (KF_EFCB* w = kfStore_Efcb(n, 0)) w->dissolve = static_cast<uint16_t>(w->dissolve & 0x7FFF);
        k.curPos[0] = k.curPos[1] = 0;
        k.statusRefresh = 1;
        kfcRegTriggerSet(n);
      } else if (reg > 0) {
        kfcRegPreRecall(n, t, reg);
      }
    }
  }
}

// Prepares a recall without moving keyframes: it sets the command, run area and positions, and
// leaves the copy to kfcRegRecall.
void kfcRegPreRecall(int ch, int t, int reg) {
  if (!reg_ok(ch, reg) || t < 0 || t >= kKfCtrlTables) return;
  KF_INFO& k = Kfinfo[ch];
  pre_recall_common(ch, t, reg, true);
  k.regCmd = KF_REG_RECALL;
  k.curPos[0] = k.curPos[1] = 0;
  k.curEfcb = kfStore_Efcb(ch, reg);
  if (k.recallMode == 1) kfcRegRecallDissolve(ch, ch, reg);
  run_prep(ch, t, reg, false);
  // Stored last with release, so whoever picks up stage 3 finds the command and its fields
  // complete.
  k.cmdStage.store(3, std::memory_order_release);
}

void kfcRegPreRecallBuffer(int ch, int t, int reg) {
  if (!reg_ok(ch, reg) || t < 0 || t >= kKfCtrlTables) return;
  // The path-out flag is left alone while the run state is 1. Unlike kfcRegPreRecall, this leaves
  // the positions, run area and dissolve as they are.
  pre_recall_common(ch, t, reg, Kfinfo[ch].runState.load(std::memory_order_acquire) != 1);
  Kfinfo[ch].regCmd = KF_REG_RECALL_BUF;
  Kfinfo[ch].cmdStage.store(3, std::memory_order_release);
}

void kfcRegRecallDissolve(int ch, int fch, int freg) {
  if (!ch_ok(ch)) return;
  KF_INFO& k = Kfinfo[ch];
  // Cleared first, so each early return below leaves the dissolve off.
  k.dissolveOn = 0;
  // Bit 15 switches the dissolve on, the lower 15 bits are its length; a length of 0 counts as
  // off. The working register's word wins over the source register's.
  auto on = [](uint16_t w) { return (w & 0x8000) && (w & 0x7FFF) > 0; };
  const KF_EFCB* w = kfStore_Efcb(ch, 0);
  const KF_EFCB* f = kfStore_Efcb(fch, freg);
  if (!w) return;
  const uint16_t work = w->dissolve;
  uint16_t word;
  if (on(work))
    word = work;
  else if (f && on(f->dissolve))
    word = f->dissolve;
  else
    return;
  // Keeps the length just under a minute: at 30 frames per second the limit is 1799, and the
  // stored length is twice that, 3598.
  const int limit = kflSetupFramePerSecGet() * 60 - 1;
  const int len = (word & 0x7FFF) > limit ? limit : word & 0x7FFF;
  k.dissolveLength = static_cast<int16_t>(2 * len);
  k.dissolveCount = 0;
  k.dissolveOn = 1;
}

void kfcRunIndependentRunAreaSet(int ch, int t) {
  if (ch_ok(ch) && t >= 0 && t < kKfCtrlTables) run_prep(ch, t, 0, true);
}

void kfcRegWorkSet(int ch) {
  if (!ch_ok(ch)) return;
  KF_INFO& k = Kfinfo[ch];
  // With no register behind the work, a later auto-save finds -1 here and 0 in curReg, and so has
  // no target.
  nInsideRegCurrent[ch] = -1;
  k.curEfcb = kfStore_Efcb(ch, 0);
  k.curReg = 0;
  k.lastKfPos = 0;
  if (k.curEfcb) k.curEfcb->effDur = 0;
}

void kfcRegStandbyPending(int ch) {
  if (!ch_ok(ch) || !Kfinfo[ch].standbyPending) return;
  KF_INFO& k = Kfinfo[ch];
  // Cleared before use so that one undo leads to one standby. From and to are the same position,
  // the one kfcRegRecall_undo put there.
  k.standbyPending = 0;
  standby_refreshed(ch, 7, k.standbyTable, k.standbyPos, k.standbyPos, 0.5f);
}

// ---- recall -------------------------------------------------------------------------------------
bool kfcRegRecall(int ch) {
  if (!ch_ok(ch) || !kfStore_Placed()) return false;
  KF_INFO& k = Kfinfo[ch];
  // The source is reserved for reading until the end, so the file side cannot write it during the
  // copy. Each return after the reservation has to release it.
  const int fch = nInsideChFrom[ch], freg = nInsideRegFrom[ch];
  const int a = k.rangeFrom, b = k.rangeTo;
  if (!reg_ok(fch, freg) || !kflIoRegReadReserve(fch, freg)) return false;
  kfcFreeEditUndoReg();
  // Auto-save: the edited working register goes back to the register it came from.
  if (k.workModified == 1 && b != 0 && b != a) {
    const int sch = nInsideChTo[ch], sreg = nInsideRegTo[ch];
    if (reg_ok(sch, sreg)) {
      // If the file side holds the register to be saved, the recall is given up before anything
      // changes, and the edited work stays in place.
      if (!kflIoRegWriteReserve(sch, sreg)) {
        kflIoRegReadRelease(fch, freg);
        return false;
      }
      // The save is a store: an undo afterwards must give S back, not the
      // register of an older store.
      if (!kfcRegLockCheck(sch, sreg)) store_into(ch, sch, sreg, b, "kfcRegRecall");
      // The recall goes on whether or not the save took place; the edited work is copied to
      // register 253 next.
      kflIoRegWriteRelease(sch, sreg);
    }
  }
  k.workModified = 0;
  k.curReg = static_cast<int16_t>(a);
  // Read before register 0 is overwritten, and put back at the end without its on bit.
  const uint16_t kept = kfStore_Efcb(ch, 0)->dissolve;
  kfcRegCopyForce(ch, 0, ch, kRecallUndoReg);
  KfRecallUndo& u = RecallUndo[ch];
  u.pos = static_cast<float>(k.curPos[0]);
  u.table = RecallTableID[ch];
  // destReg still holds the register that was current before this recall; curReg has the new one
  // by now.
  u.curReg = k.destReg;
  u.flags = static_cast<uint8_t>((u.flags & ~0x07) | 4);
  // A channel of -1 becomes 0xFF in this byte, and kfcRegRecall_undo turns it back.
  u.ch = static_cast<uint8_t>(nInsideChCurrent[ch]);
  u.index = nInsideRegCurrent[ch];
  nInsideChCurrent[ch] = static_cast<int16_t>(fch);
  nInsideRegCurrent[ch] = static_cast<int16_t>(freg);
  bool ok = true;
  KF_EFCB* w = kfStore_Efcb(ch, 0);
  // An unused register still has a label and attributes, which are carried over to the emptied
  // working register.
  if (!used(fch, freg)) {
    const KF_EFCB* f = kfStore_Efcb(fch, freg);
    uint8_t label[8];
    memcpy(label, f->label, 8);
    const uint16_t file = f->fileAttr, eff = f->effAttr;
    kflRegCopyEfcbTriggerSetBefore(fch, ch, 0);
    kfRegFree(ch, 0);
    // An empty source label leaves the default one that kfRegFree has just set.
    if (label[0] != 0) memcpy(w->label, label, 8);
    w->fileAttr = file;
    w->effAttr = eff;
  } else {
    // A copy that fails leaves the working register empty, never half copied.
    ok = kfcRegCopyForce(fch, freg, ch, 0) != 0;
    // Bit 1 records that keyframes were really copied.
    if (ok) u.flags = static_cast<uint8_t>(u.flags | 2);
  }
  // Inserts a first keyframe only into an empty working register, and only if the register pool
  // has an entry left.
  if (ok && k.autoInsert && w->count < 1 && kflGetTotalBlankDtbReg(ch, 0) > 0) kfcEditAutoInsert(ch, RecallTableID[ch]);
  // Bit 0 is the lock of the stored register and must not pass to the working one.
  w->fileAttr = static_cast<uint16_t>(w->fileAttr & ~1);
  w->dissolve = static_cast<uint16_t>(kept & 0x7FFF);
  kflModallAllParamInit(ch);
  if (k.editAuto) k.editMode = 0;
  kflIoRegReadRelease(fch, freg);
  return ok;
}

// ---- store --------------------------------------------------------------------------------------
bool kfcRegStore(int ch) {
  if (!ch_ok(ch) || !kfStore_Placed()) return false;
  KF_INFO& k = Kfinfo[ch];
  // The target comes from the nInside pair, while destReg is the number to be shown and recorded
  // for it.
  const int tch = nInsideChFrom[ch], treg = nInsideRegFrom[ch];
  const int dest = k.destReg;
  if (!reg_ok(tch, treg)) return false;
  if (kfcRegLockCheck(tch, treg)) {
    flog2("kfg", "%s:Error(Locked) (%d(%d), %d(%d))\n", "kfcRegStore", ch, tch, dest, treg);
    return false;
  }
  if (!kflIoRegWriteReserve(tch, treg)) {
    flog2("kfg", "%s:Exclusive Error (%d(%d), %d(%d))\n", "kfcRegStore", ch, tch, dest, treg);
    return false;
  }
  const bool ok = store_into(ch, tch, treg, dest, "kfcRegStore");
  if (ok) {
    // The channel takes on its new register only after a successful store; a refused one leaves it
    // on the old.
    k.curReg = static_cast<int16_t>(dest);
    nInsideChCurrent[ch] = static_cast<int16_t>(tch);
    nInsideRegCurrent[ch] = static_cast<int16_t>(treg);
  }
  kflIoRegWriteRelease(tch, treg);
  return ok;
}

// ---- undo ---------------------------------------------------------------------------------------

bool kfcRegStore_undo(int ch) {
  if (!ch_ok(ch) || !kfStore_Placed()) return false;
  const char* name = "kfcRegStore_undo";
  KfStoreUndo& u = StoreUndo[ch];
  if (!used(ch, kStoreUndoReg)) {
    flog2("kfg", "%s:%d, Undo Buffer Empty\n", name, ch);
    return false;
  }
  // An undo register in use is not enough: bit 2 must show that a store has filled in the record.
  if (!(u.flags & 4)) {
    flog2("kfg", "%s:%d, Undo Not Used\n", name, ch);
    return false;
  }
  if (u.reg < 1 || u.reg > kLastStoredReg || !reg_ok(u.ch, u.index)) {
    flog2("kfg", "%s:%d, Illegal Register No.%d\n", name, ch, u.reg);
    return false;
  }
  if (kfcRegLockCheck(u.ch, u.index)) {
    flog2("kfg", "%s:Register Locked\n", name);
    return false;
  }
  if (!kflIoRegWriteReserve(u.ch, u.index)) {
    flog2("kfg", "%s:Exclusive Error\n", name);
    return false;
  }
  // Exchanges the target with register 254 and does not just copy it back, so the contents being
  // undone remain there for a redo.
  const bool ok = kfcRegSwapThrough(ch, u.ch, u.index, kStoreUndoReg, name, "%s:UndoReg -> Swap Error\n",
                               "%s:KfReg -> UndoReg Error\n", "%s:Swap -> KfReg Error\n");
  if (ok) toggle(u.flags);
  // Released before the result is tested, so that both outcomes give the reservation back.
  kflIoRegWriteRelease(u.ch, u.index);
  if (!ok) return false;
  kflStatChangeRegAttrSet(ch, u.reg);
  kflIoRegChangeTriggerSet(u.ch);
  return true;
}

bool kfcRegRecall_undo(int ch) {
  if (!ch_ok(ch) || !kfStore_Placed()) return false;
  const char* name = "kfcRegRecall_undo";
  KfRecallUndo& u = RecallUndo[ch];
  KF_INFO& k = Kfinfo[ch];
  if (!used(ch, kRecallUndoReg)) {
    flog2("kfg", "%s:Undo Buffer Empty\n", name);
    // Nothing to undo counts as done here, whereas kfcRegStore_undo returns false in the same
    // case.
    return true;
  }
  if (!(u.flags & 4)) {
    flog2("kfg", "%s:Undo Not Used\n", name);
    return true;
  }
  if (!kfcRegSwapThrough(ch, ch, 0, kRecallUndoReg, name, "%s:UndoReg -> Swap Error\n", "%s:Work -> UndoReg Error\n",
                    "%s:Swap -> UndoReg Error\n"))
    return false;
  toggle(u.flags);
  // The standby at the recorded position is made by the foreground step
  // that finishes this command (the run state is the timeline thread's).
  k.standbyPending = 1;
  k.standbyPos = u.pos;
  k.standbyTable = u.table < kKfCtrlTables ? u.table : 0;
  // From here the record trades places with the channel's present state, so that the next undo
  // leads back to it. The old position was taken into standbyPos just before.
  u.pos = static_cast<float>(k.curPos[0]);
  u.table = k.ctrlTbl < kKfCtrlTables ? k.ctrlTbl : RecallTableID[ch];
  const int16_t reg = k.curReg;
  k.curReg = u.curReg;
  u.curReg = reg;
  const int16_t ich = nInsideChCurrent[ch], ireg = nInsideRegCurrent[ch];
  // The byte 0xFF stands for no channel and becomes -1 again; the cast further down makes the
  // opposite change.
  nInsideChCurrent[ch] = u.ch == 0xFF ? -1 : u.ch;
  nInsideRegCurrent[ch] = u.index;
  u.ch = static_cast<uint8_t>(ich);
  u.index = ireg;
  kflModallAllParamInit(ch);
  return true;
}

void KfRecall_ResetForTest() {
  // Clears the records only. Contents left in registers 253 and 254 stay, but with bit 2 gone
  // neither undo will use them.
  memset(StoreUndo, 0, sizeof StoreUndo);
  memset(RecallUndo, 0, sizeof RecallUndo);
}
