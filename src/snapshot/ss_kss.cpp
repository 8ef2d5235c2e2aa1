// Key snapshots: status mirror, command packets and the operations.
#include "snapshot/ss_kss.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "common/overrep.h"
#include "common/xsys.h"
#include "macro_fmt/macro_cell.h"
#include "model_fmt/lgdev_fmt.h"
#include "pnu_x_xpt/xpt_links.h"
#include "setup/setup_initsts.h"
#include "snapshot/ss_links.h"

namespace {

// Block layout: current register, filled and lock flags, labels.
constexpr int kCurAt = 0, kFilledAt = 48, kLockAt = 240, kLabelAt = 432, kLabelBytes = 9;
constexpr uint8_t kPid = 10;

// Decoders write on "Cmd Handler"; the panel, status and timeline threads read.
std::atomic<uint8_t> g_block[2][KSS_BLOCK_BYTES];
// Kept apart from the status blocks and not written by their setters. The _Disp getter hands a
// value out only while block 0 holds a nonzero current register for that key.
std::atomic<uint8_t> g_curDisp[KSS_MES * KSS_KEYS];
OverCounter g_illegalMe, g_illegalKey;

bool InRange(int me, int key) { return me >= 0 && me < KSS_MES && key >= 0 && key < KSS_KEYS; }
// r counts from 0 here, while the operations and getters take registers from 1 and pass reg - 1,
// so register 0 becomes -1 and is refused.
bool InRange(int block, int me, int key, int r) {
  return block >= 0 && block < 2 && InRange(me, key) && r >= 0 && r < KSS_REGS;
}
// One byte per register, 4 per key and 32 per ME. ME 5, key 7, r 3 gives 160 + 28 + 3 = 191, so
// the last filled flag is at 239, right below the lock flags at 240.
int Flag(int at, int me, int key, int r) { return at + me * 32 + key * 4 + r; }
// Four labels of 9 bytes make 36 per key, and eight keys make 288 per ME. ME 1, key 2, r 3 starts
// at 432 + 288 + 72 + 27 = 819.
int LabelAt(int me, int key, int r) { return kLabelAt + me * 288 + key * 36 + r * kLabelBytes; }
// Relaxed order covers each byte by itself, so no reader may conclude from one byte that another
// has been written too.
uint8_t Get(int block, int at) { return g_block[block][at].load(std::memory_order_relaxed); }
void Put(int block, int at, uint8_t v) { g_block[block][at].store(v, std::memory_order_relaxed); }

// The simulation mode link is called unconditionally and must be filled before any operation runs;
// the second link is optional and counts only when set.
bool DualMode() {
  const SnapshotLinks& l = Snapshot_Links();
  return l.pnlStup_getSimulMode() == 2 || (l.pnlStup_getSwrDpdlMode && l.pnlStup_getSwrDpdlMode() == 1);
}

// The target (as the panel's G_Send_Simul_Mode_ck, through the links):
// both switcher units in the dual modes, else host 1.
int Target() { return DualMode() ? 128 : 1; }

// {count, bytes}: the command as the synchronizer takes it.  The count is
// in the panel's order, least significant byte first: the processor link
// turns it (and the 40 and 00 flag bytes) into wire order for these items.
struct Packet {
  // Sized for the longest command: two count bytes and the nine bytes of an attribute command.
  uint8_t b[11];
  int len;
};
// The count 9 leaves out its own two bytes, so len is 11. Keys travel offset by 18: key 0 as 18,
// key 7 as 25.
Packet Attribute(int region, int key, int reg, int attr) {
  return Packet{{9, 0x00, 0xA2, 0xD4, 0x00, static_cast<uint8_t>(reg), 0x40, static_cast<uint8_t>(region), 0x00,
                 static_cast<uint8_t>(key + 18), static_cast<uint8_t>(attr)},
                11};
}
// The last byte depends on the command: the register for store (0xD0) and recall (0xD1), a fixed 1
// for undo (0xD2).
Packet Command(uint8_t cmd, int region, int key, int last) {
  return Packet{{7, 0x00, 0xA2, cmd, 0x40, static_cast<uint8_t>(region), 0x00, static_cast<uint8_t>(key + 18),
                 static_cast<uint8_t>(last)},
                9};
}
// Callers hold a Snapshot_syncStart and Snapshot_syncEnd pair around this.
bool SendSync(const Packet& p) { return Snapshot_sync(Target(), kPid, p.b, p.len); }
// Sent at once: the protocol byte before the count.
bool SendNow(const Packet& p) {
  // One byte longer than the packet buffer, for the protocol byte in front.
  uint8_t out[12] = {kPid};
  for (int i = 0; i < p.len; ++i) out[i + 1] = p.b[i];
  return Snapshot_Links().duvApl_send(Target(), out, p.len + 1, 2, 0) != 0;
}
void ReportToGpi(int me, int key, int reg) {
  const SnapshotLinks& l = Snapshot_Links();
  if (l.notifyGpiOutActionReg && l.Get_GpiRegionId) l.notifyGpiOutActionReg(17, l.Get_GpiRegionId(me, key + 32), reg);
}
// An entry the operations act on: a register, an ME with a region code and
// a key; the others are skipped.
bool Locked(int me, int key, int reg) {
  // An entry out of range reads as not locked. Only block 0 is consulted, and only the value 1
  // means locked.
  const int r = reg - 1;
  return InRange(0, me, key, r) && Get(0, Flag(kLockAt, me, key, r)) == 1;
}
// An entry is {register from 1, ME index, key, a fourth word not read here}. ME index 6 has no
// region code, so such an entry is skipped.
bool Usable(const KssEntry& e) {
  return e[0] >= 1 && e[0] <= KSS_REGS && kss_IndexToRegion(e[1]) > 0 && e[2] >= 0 && e[2] < KSS_KEYS;
}
// ME index of a region code: 1..5 -> 0..4, 19 -> 5; -1 otherwise.
int MeOfRegion(int region) {
  if (region >= 1 && region <= 5) return region - 1;
  return region == 19 ? 5 : -1;
}
// The attribute and recall of one key with its report to the GPI outputs,
// inside the caller's synchronization.
void RecallInSync(int me, int key, int reg, int attr) {
  // The attribute goes out ahead of the recall it applies to; keep this order.
  const int region = kss_IndexToRegion(me);
  SendSync(Attribute(region, key, reg, attr));
  SendSync(Command(0xD1, region, key, reg));
  ReportToGpi(me, key, reg);
}
// Macro event 17 and its data cell {4 parameters: ME parameter, key, 0,
// register}.
constexpr int kKssMacroEvent = 17;
constexpr uint8_t kKssCellParams = 4;
// Parameter value for a region that is no ME. It also stands in when the translating link is not
// set, so that the entry is skipped.
constexpr int kNotAnMe = 6;

void SendFailed(const char* what, int me, int key, int reg, int attr) {
  flog_err("ss", "%s : Send %s cmd(M_Rgn=%d, S_Rgn=%d, Reg=%d, Attr=%d)\n", "K_SS_SnapShot_recallOneRgn_NoSync", what,
           me, key, reg, attr);
}

// The text lives in a ring of four buffers per thread: a pointer stays good for three further
// labels read on that thread, and the fourth overwrites it. An empty label gives null or the
// default name, so register 2 without a label reads "KEY_SS02".
const char* LabelOf(int me, int key, int reg, bool orNull) {
  static const char* const kDefault[KSS_REGS] = {"KEY_SS01", "KEY_SS02", "KEY_SS03", "KEY_SS04"};
  const int r = reg - 1;
  if (!InRange(0, me, key, r)) return orNull ? nullptr : "";
  constexpr int kRing = 4;
  thread_local char ring[kRing][kLabelBytes];
  thread_local int next;
  char* out = ring[next];
  next = (next + 1) % kRing;
  const int at = LabelAt(me, key, r);
  for (int i = 0; i < kLabelBytes; ++i) out[i] = static_cast<char>(Get(0, at + i));
  out[kLabelBytes - 1] = '\0';
  if (out[0] != '\0') return out;
  return orNull ? nullptr : kDefault[r];
}

}  // namespace

// Callers take a result below 1 as "no such ME" and send nothing for it.
int kss_IndexToRegion(int me) {
  if (me >= 0 && me <= 4) return me + 1;
  return me == 5 ? 19 : -1;
}

// Returns 1 even when the ME or key is out of range and nothing was sent. The register is not
// checked here and goes into the packet as given.
int K_SS_SnapShot_recallOneRgn(int me, int key, int reg, int attr) {
  const int region = kss_IndexToRegion(me);
  if (region < 0 || key < 0 || key >= KSS_KEYS) return 1;
  Snapshot_syncStart();
  RecallInSync(me, key, reg, attr);
  Snapshot_syncEnd();
  return 1;
}

// Sends no recall packets itself: it records the usable entries as one macro event, a data cell
// each, and hands the finished event to the macro command generator.
int K_SS_SnapShot_recallMultRgn_Mac(const struct _LG_EV_MESSAGE* event, const KssEntry* entries, int count) {
  const SnapshotLinks& l = Snapshot_Links();
  const XptLinks& x = Xpt_Links();
  LgDevEntry_t device{};
  // Copies a whole device entry from the start of the event, so the event must be at least that
  // long. Without an event the entry stays zero.
  if (event) std::memcpy(&device, event, sizeof device);
  Snapshot_syncStart();
  int added = 0;
  for (int i = 0; entries && i < count; ++i) {
    const KssEntry& e = entries[i];
    if (!Usable(e)) continue;
    const int para = l.MacroRov3SsMeRegionIDToEventPara ? l.MacroRov3SsMeRegionIDToEventPara(kss_IndexToRegion(e[1]))
                                                        : kNotAnMe;
    if (para == kNotAnMe) continue;
    // Begun at the first entry that qualifies, not at index 0, since earlier ones may be skipped.
    // With none qualifying, no event is begun or finished.
    if (added == 0 && x.MacroAttach_RegisterBegin) x.MacroAttach_RegisterBegin(kKssMacroEvent, &device, 0, 1);
    // MacroCmdGenKeySnapshot reads this layout back as d[1], d[2] and d[4]; change both together.
    const uint8_t cell[kMacroCellData] = {kKssCellParams, static_cast<uint8_t>(para), static_cast<uint8_t>(e[2]), 0,
                                          static_cast<uint8_t>(e[0])};
    if (x.MacroEventCellDataInput) x.MacroEventCellDataInput(cell);
    ++added;
  }
  if (added > 0 && x.MacroAttach_RegisterFinish) {
    const uint8_t* head = x.MacroAttach_RegisterFinish();
    if (head && l.MacroCmdGen) l.MacroCmdGen(head, l.MacroRecord_CellCount ? l.MacroRecord_CellCount() : 0, 0);
  }
  Snapshot_syncEnd();
  return 1;
}

// Plays a key snapshot event back by following its chain of data cells and sending attribute and
// recall for each, within one synchronization.
void MacroCmdGenKeySnapshot(const uint8_t* event, int cells) {
  if (!event || cells < 1) return;
  // The head names its first data cell: a stored head at byte 4, a
  // recorded one at byte 10; any other cell is no event.
  int next = 0;
  if (event[0] == kMacroCellStoredHead)
    next = MacroCell_Get16(event + 4);
  else if (event[0] == kMacroCellRecordedHead)
    next = MacroCell_Get16(event + 10);
  else
    return;
  const SnapshotLinks& l = Snapshot_Links();
  Snapshot_syncStart();
  // Every index is checked against the cells handed over.
  for (int n = 0; n < kMacroChainMax && next > 0 && next <= kMacroChainEnd && next < cells; ++n) {
    // Links are cell indexes, not byte offsets. Within a cell, bytes 2 and 3 hold the next index
    // and the data starts at byte 4.
    const uint8_t* cell = event + static_cast<size_t>(next) * kMacroCellBytes;
    const uint8_t* d = cell + 4;
    const int me = MeOfRegion(l.MacroEventParaToMeRegionID ? l.MacroEventParaToMeRegionID(d[1]) : 0);
    const int key = d[2], reg = d[4];
    // A cell with bad values is passed over and the chain goes on. The attribute is not in the
    // cell; it is the key's setting at playback time.
    if (me >= 0 && key < KSS_KEYS && reg >= 1 && reg <= KSS_REGS)
      RecallInSync(me, key, reg, GinitSts_KeySS_attrGet(me, key));
    next = MacroCell_Get16(cell + 2);
  }
  Snapshot_syncEnd();
}

// Bypasses the synchronizer and can therefore tell failure: 0 for a bad ME or key or a failed
// send. The recall is not sent after a failed attribute, and the GPI report follows only when both
// went out.
int K_SS_SnapShot_recallOneRgn_NoSync(int me, int key, int reg, int attr) {
  const int region = kss_IndexToRegion(me);
  if (region < 0 || key < 0 || key >= KSS_KEYS) return 0;
  if (!SendNow(Attribute(region, key, reg, attr))) {
    SendFailed("attribute", me, key, reg, attr);
    return 0;
  }
  if (!SendNow(Command(0xD1, region, key, reg))) {
    SendFailed("recall", me, key, reg, attr);
    return 0;
  }
  ReportToGpi(me, key, reg);
  return 1;
}

// Stops at the first locked register with beep 0 and result 0; stores for entries before it have
// already been handed over. Otherwise it ends with beep 1, also for an empty list.
int K_SS_SnapShot_storeMultRgn(const KssEntry* entries, int count) {
  const SnapshotLinks& l = Snapshot_Links();
  Snapshot_syncStart();
  // Read once, so that the lock test treats the whole list alike. In the dual modes locks are not
  // tested here.
  const bool dual = DualMode();
  for (int i = 0; entries && i < count; ++i) {
    const KssEntry& e = entries[i];
    if (!Usable(e)) continue;
    if (!dual && Locked(e[1], e[2], e[0])) {
      l.Beeper_beep(0);
      // The early return has to close the synchronization itself.
      Snapshot_syncEnd();
      return 0;
    }
    SendSync(Command(0xD0, kss_IndexToRegion(e[1]), e[2], e[0]));
  }
  Snapshot_syncEnd();
  l.Beeper_beep(1);
  return 1;
}

// Undo works per key and the register is not sent, yet it must still be 1 to 4 or the entry is
// skipped as unusable.
void K_SS_SnapShot_recallUndoMultRgn(const KssEntry* entries, int count) {
  Snapshot_syncStart();
  for (int i = 0; entries && i < count; ++i)
    if (Usable(entries[i])) SendSync(Command(0xD2, kss_IndexToRegion(entries[i][1]), entries[i][2], 0x01));
  Snapshot_syncEnd();
}

// ---- status mirror ---------------------------------------------------------------------------
void K_SS_SnapShot_setReg(int block, int me, int key, int reg) {
  // The current register is one byte per key, so r is passed as 0 just to satisfy the range check.
  if (InRange(block, me, key, 0)) Put(block, kCurAt + me * KSS_KEYS + key, static_cast<uint8_t>(reg));
}
void K_SS_SnapShot_setEmptySense(int block, int me, int key, int r, int flag) {
  if (InRange(block, me, key, r)) Put(block, Flag(kFilledAt, me, key, r), static_cast<uint8_t>(flag));
}
void K_SS_SnapShot_setRegionLock(int block, int me, int key, int r, int flag) {
  if (InRange(block, me, key, r)) Put(block, Flag(kLockAt, me, key, r), static_cast<uint8_t>(flag));
}
// Keeps at most 8 characters and fills the rest with zeros, so a shorter label leaves no tail of
// the former one. Length 0 clears the label, and null text leaves it as it was.
void K_SS_SnapShot_setLabale(int block, int me, int key, int r, const char* text, int length) {
  if (!InRange(block, me, key, r) || !text) return;
  const int at = LabelAt(me, key, r);
  int i = 0;
  for (; i < length && i < kLabelBytes - 1; ++i) Put(block, at + i, static_cast<uint8_t>(text[i]));
  for (; i < kLabelBytes; ++i) Put(block, at + i, 0);
}
void K_SS_Region_setSSCurRegNo(int me, int key, int reg) {
  if (me < 0 || me >= KSS_MES) {
    Over_ReportEcho(g_illegalMe, "ss", ECHO_SS, "illegal ea: %d", me);
    return;
  }
  if (key < 0 || key >= KSS_KEYS) {
    Over_ReportEcho(g_illegalKey, "ss", ECHO_SS, "illegal key: %d", key);
    return;
  }
  g_curDisp[me * KSS_KEYS + key].store(static_cast<uint8_t>(reg), std::memory_order_relaxed);
}

int K_SS_Region_getSSCurRegNo(int me, int key) { return InRange(me, key) ? Get(0, kCurAt + me * KSS_KEYS + key) : 0; }
// The first call also does the range check: it gives 0 for a bad ME or key, so the index below
// stays inside the array.
int K_SS_Region_getSSCurRegNo_Disp(int me, int key) {
  if (K_SS_Region_getSSCurRegNo(me, key) == 0) return 0;
  return g_curDisp[me * KSS_KEYS + key].load(std::memory_order_relaxed);
}
const char* K_SS_Region_getSSLabel(int me, int key, int reg) { return LabelOf(me, key, reg, false); }
const char* K_SS_Region_getSSLabelOrNull(int me, int key, int reg) { return LabelOf(me, key, reg, true); }
// Any nonzero flag counts. Block 1 is asked only in the dual modes, where a register filled in
// either block counts as filled.
int K_SS_Region_SSisFilled(int me, int key, int reg) {
  const int r = reg - 1;
  if (!InRange(0, me, key, r)) return 0;
  if (Get(0, Flag(kFilledAt, me, key, r)) != 0) return 1;
  return DualMode() && Get(1, Flag(kFilledAt, me, key, r)) != 0 ? 1 : 0;
}
int K_SS_storeUtilModeGet() { return InitStatus_GetLd()->setting68; }

// Afterwards current registers read 0, nothing is filled or locked, and labels fall back to their
// defaults.
void K_SS_clearMirror() {
  for (auto& block : g_block)
    for (auto& b : block) b.store(0, std::memory_order_relaxed);
  for (auto& b : g_curDisp) b.store(0, std::memory_order_relaxed);
}
