/*
 * Keeps the keyframe registers of 16 channels in one resume region and hands out pointers into it
 * by index. A register's descriptor heads two lists walked in step: track 0 nodes lead to
 * durations, track 1 nodes to DTBs of the channel's kind. Which nodes and DTBs are taken is marked
 * in arrays outside the region, so kfInitFirst clears those marks and rebuilds them by walking
 * every stored register before the other keyframe modules start. Freeing goes the same way back:
 * DTB, node, then descriptor. Register 0 is each channel's working register, and nothing resolves
 * until kflAllocArea has set the base.
 */
#include "keyframe/kf_store.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/flog.h"
#include "common/overrep.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_edit.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_run.h"
#include "keyframe/kf_runcmd.h"
#include "keyframe/kf_stat.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_tc.h"
#include "macro/macro_buf.h"
#include "macro_fmt/macro_cell.h"
#include "setup/setup_master.h"

using namespace kfstore;

// Indexed by channel: 0-11 share kind 2, and 12 to 15 have a kind each. The last two are not in
// counting order: channel 14 is kind 6 and channel 15 is kind 5.
const uint8_t g_ch_to_kind[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 4, 6, 5};
// Held at 0 while kflInitWork and kflInitEfcbCheck run and put back to 1 at their end.
uint8_t g_macro_init_mode = 1;
KF_INFO Kfinfo[16];
// Bit 0 is what kflDbgRPrint tests.
volatile uint32_t kfDebugSwitch = 0;

namespace {
// Bytes of one DTB, indexed by kind. Entry 0 is no kind; kind 1 is the duration sub-DTB. The sizes
// must agree with the strides the Getp_ accessors use, such as 40 for kind 2 and 96 for kind 3.
constexpr int kKindSize[7] = {0, 6, 40, 96, 16, 20, 4};

uint8_t* g_base = nullptr;  // the resume region, once placed

// One mark per node or DTB, KF_REM_USED or KF_REM_FREE. They are not part of the resume region, so
// after a start they say nothing until the check has walked the registers.
uint8_t g_DtbLstrem[kNodes];
uint8_t g_SubDtbDurrem[kNodes];
uint8_t g_devRem[kDevChannels][kDtbs];
uint8_t g_pbusRem[kDtbs], g_gpiRem[kDtbs], g_tlmRem[kDtbs];
uint8_t g_macroRem[kMacroDtbs];

// Returned for a bad argument: never part of the store, zeroed each time.
alignas(8) uint8_t g_scratchDtb[96];
// Stands in for a row of marks, so it has to be as long as the macro row.
alignas(8) uint8_t g_scratchRow[kMacroDtbs];
KF_EFCB g_scratchEfcb;
uint8_t g_scratchRemRow[kRegs];

// Callbacks into other modules; an entry may be null, so test it before the call as kfl_setDelay
// does.
KfStoreLinks g_links;

// Accessors that log a bad argument, and the fault kinds of each.
enum Site { S_DEV, S_PBUS, S_GPI, S_TLM, S_MACRO, S_DEVREM, S_ONEREM, S_SETDEV, S_SETONE, S_WRKDEV, S_KIND, S_COUNT };
// Which argument was out of range; it picks both the counter and the wording in over().
enum Fault { F_CH, F_IDX, F_BOTH };
// Counted from the timeline, "Bkgd" and file threads alike.
OverCounter g_said[S_COUNT][3];

// Each accessor site and fault kind has its own counter, so a flood of bad indexes at one site
// does not use up the reports of another.
void over(Site site, Fault f, const char* name, int ch, int idx) {
  OverCounter& c = g_said[site][f];
  if (f == F_CH)
    Over_ReportEcho(c, "kfst", ECHO_KFST, "%s : channel=%d Over", name, ch);
  else if (f == F_IDX)
    Over_ReportEcho(c, "kfst", ECHO_KFST, "%s : index=%d Over", name, idx);
  else
    Over_ReportEcho(c, "kfst", ECHO_KFST, "%s : channel=%d / index=%d Over", name, ch, idx);
}

// The buffer is shared by all failing calls: what a caller writes there is gone at the next bad
// argument, and no pointer to it should be kept.
uint8_t* scratch() {
  memset(g_scratchDtb, 0, sizeof g_scratchDtb);
  return g_scratchDtb;
}
uint8_t* scratch_row() {
  memset(g_scratchRow, 0, sizeof g_scratchRow);
  return g_scratchRow;
}

// Entry `index` of a single-array kind at `off` with `size` bytes.
uint8_t* single(Site site, const char* name, size_t off, int size, int sub, int index, int last) {
  // These kinds have one array, so `sub` must be 0, and `last` is itself a valid index. A region
  // not yet placed also gives scratch, but without a log entry, since the arguments are not at
  // fault.
  const bool bad_sub = sub != 0, bad_idx = index < 0 || index > last;
  if (bad_sub || bad_idx || !g_base) {
    if (bad_sub || bad_idx) over(site, bad_sub && bad_idx ? F_BOTH : bad_sub ? F_CH : F_IDX, name, sub, index);
    return scratch();
  }
  // For example index 3 of a 16-byte kind lies 48 bytes past `off`.
  return g_base + off + static_cast<size_t>(index) * static_cast<size_t>(size);
}

// Callers may index the result without a null test: a bad `sub` gives a zeroed row whose contents
// reach no real marks.
uint8_t* one_rem(uint8_t* row, const char* name, int sub) {
  if (sub != 0) {
    over(S_ONEREM, F_CH, name, sub, 0);
    return scratch_row();
  }
  return row;
}
// A bad argument is logged and the write dropped. When both are bad only the channel fault is
// reported.
void set_one(uint8_t* row, const char* name, int sub, int index, int count, uint8_t v) {
  if (sub != 0 || index < 0 || index >= count) {
    over(S_SETONE, sub != 0 ? F_CH : F_IDX, name, sub, index);
    return;
  }
  row[index] = v;
}

bool reg_ok(int ch, int reg) { return ch >= 0 && ch < kChannels && reg >= 0 && reg < kRegs; }
// Lets the field accessors below skip a null test: for a bad channel or register a read gives 0
// and a write lands in a descriptor that is wiped at the next such call.
KF_EFCB* efcb_or_scratch(int ch, int reg) {
  KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (e) return e;
  memset(&g_scratchEfcb, 0, sizeof g_scratchEfcb);
  return &g_scratchEfcb;
}

// The mark step of the start-up check: marks DTB `index` of `kind` used;
// false (logged) for an index out of range, a bad kind or an overlap.
bool check_mark(int ch, int index, int kind) {
  // Get_g_ch_to_kind answers a bad channel with all bits set, which arrives here as -1 and is
  // turned away.
  if (kind < 1 || kind > 6) {
    flog2("kfst", "kflInitEfcbCheck():ch[%d] Illegal Channel No. index[%d]\n", ch, index);
    return false;
  }
  // Durations are one pool shared by all channels; the other kinds have a row per channel.
  uint8_t* rem = kind == 1 ? g_SubDtbDurrem : kfl_getDtbRem(ch);
  const int end = kind == 1 ? kNodes : kfl_getDtbCount(ch);
  if (!rem || index < 0 || index >= end) {
    flog2("kfst", "kflInitEfcbCheck():ch[%d] Illegal Bit Address. index[%d] (%d < %d || %d >= %d)\n", ch, index,
          index, 0, index, end);
    return false;
  }
  // The marks are all free when the check begins, so a mark already set means two owners claim the
  // same DTB.
  if (rem[index] == KF_REM_USED) {
    flog2("kfst", "kflInitEfcbCheck():ch[%d] DTB overlap.index[%d]\n", ch, index);
    return false;
  }
  rem[index] = KF_REM_USED;
  return true;
}

// The chain of macro head `head` checked and marked; false on a fault.
bool check_macro_chain(int head) {
  static uint8_t marks[kMacroRegAreaCells];
  // The walk works on a copy of the marks, so a chain that turns out faulty leaves the real ones
  // as they were.
  for (int i = 0; i < kMacroRegAreaCells; ++i) marks[i] = g_macroRem[i] == KF_REM_USED;
  // The head itself is no data cell; a head in the work range has no mark
  // here, and cell 0 keeps its own.
  if (head >= 0 && head < kMacroRegAreaCells) marks[head] = 0;
  if (MacroRestructureDtbrem(Getp_dtbMacroMain(0, 0), head, marks) != 0) return false;
  // Takes over the cells the walk marked. The head is left out because check_mark has already
  // marked it for the register.
  for (int i = 0; i < kMacroRegAreaCells; ++i)
    if (marks[i] && i != head) g_macroRem[i] = KF_REM_USED;
  return true;
}

// Returns 0 for a sound or empty register, else a code from 1 to 12 for the first fault found,
// which ends up in the log. Marks set before the fault stay set, so the caller has to clean up.
int check_register(int ch, int reg) {
  KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (!e) return 0;
  const int kind = static_cast<int>(Get_g_ch_to_kind(ch));
  // Channel 15 has a fixed delay of 10, and below a fixed duration of 10 for each keyframe; both
  // are forced here whatever the region held.
  if (ch == 15) e->delay = 10;
  if (e->rewAttr != -1 && !check_mark(ch, e->rewAttr, kind)) return 1;
  if (e->spAttr != -1 && !check_mark(ch, e->spAttr, kind)) return 2;
  int n0 = e->track[0].head, n1 = e->track[1].head;
  // Both heads at -1 is an empty register. Just one at -1 is a fault, as each keyframe needs a
  // node on both tracks.
  if (n0 == -1 && n1 == -1) return 0;
  if (n0 == -1 || n1 == -1) return 3;
  int prev0 = -1, prev1 = -1;
  for (int steps = 1;; ++steps) {
    // A damaged link may be negative as well as too large.
    if (n0 < 0 || n0 >= kNodes || n1 < 0 || n1 >= kNodes) return 4;
    // Catches a node shared with another register or track, and also a list that loops back, since
    // its first node is marked by then.
    if (n0 == n1 || g_DtbLstrem[n0] == KF_REM_USED || g_DtbLstrem[n1] == KF_REM_USED) return 5;
    g_DtbLstrem[n0] = g_DtbLstrem[n1] = KF_REM_USED;
    KF_DTBLST* a = kfStore_Node(n0);
    KF_DTBLST* b = kfStore_Node(n1);
    // The back link must name the node just left, or -1 at the head.
    if (a->prev != prev0 || b->prev != prev1) return 6;
    if (!check_mark(ch, a->dtb, 1)) return 7;
    if (!check_mark(ch, b->dtb, kind)) return 8;
    if (ch == 15) {
      if (!check_macro_chain(b->dtb)) return 9;
      kfStore_SubDur(a->dtb)->dur = 10;
    }
    // Both lists must end at the same step, and on the nodes the descriptor calls the tails.
    if (a->next == -1 && b->next == -1) return (n0 == e->track[0].tail && n1 == e->track[1].tail) ? 0 : 10;
    if (a->next == -1 || b->next == -1) return 11;
    // Reached only when another node follows, so a list of exactly kMaxKf keyframes passes and one
    // more is a fault.
    if (steps >= kMaxKf) return 12;
    prev0 = n0;
    prev1 = n1;
    n0 = a->next;
    n1 = b->next;
  }
}

// Clears the contents and marks of the channel's own kind only. Durations belong to a pool shared
// with other channels and are left alone.
void clear_channel_dtbs(int ch) {
  const int n = kfl_getDtbCount(ch);
  uint8_t* rem = kfl_getDtbRem(ch);
  for (int i = 0; i < n; ++i) {
    kflClearDtbNum(ch, i, g_ch_to_kind[ch]);
    rem[i] = KF_REM_FREE;
  }
}

void init_info(int ch) {
  KF_INFO& k = Kfinfo[ch];
  // Register 0 of the channel, inside the region, so the region must be placed before this runs.
  k.curEfcb = kfStore_Efcb(ch, 0);
  k.curReg = 0;
  // -1 stands for no neighbour, as 0 would be a valid index.
  for (auto& t : k.nbr)
    for (int32_t& v : t) v = -1;
  k.curKf = -1;
  k.lastKfPos = 0;
  k.curPos[0] = k.curPos[1] = 0;
  k.fraction = 0;
  // 255 lies outside the table ids 0 to 7, so the channel starts with no control table.
  k.ctrlTbl = 255;
  k.runStep = 0;
  k.runSpeed = 0.5f;
  k.stopNextKf = 0;
  k.runDirection = 1;
  k.inbetweenRefresh = k.hasMoved = k.runMode = k.motionStatus = 0;
  k.runState.store(0);
  k.editPos = k.onKf = k.kfChanged = k.kfMarker = k.workModified = 0;
  k.editMode = k.editCmd = k.regCmd = k.durMode = k.editTbl = 0;
  k.editValue = 0;
  k.areaStart = k.areaEnd = 0;
  k.areaStartSub = k.areaEndSub = 0;
  k.cmdStage.store(0);
  k.pasteValid = k.statusRefresh = 0;
  k.writing.store(0);
  k.rewindOnRun = k.autoReverse = k.effAttr = k.runToEnd = k.loopCount = k.inKfLoop = 0;
  k.spanStart = -1;
  k.runFrom = k.runTo = 0;
  k.runTracks = 0;
  k.dissolveOn = 0;
  k.dissolveCount = k.dissolveLength = 0;
  k.curKfPos = 0;
  k.editAuto = 0;
  k.standbyPending = k.standbyTable = 0;
  k.standbyPos = 0;
}
}  // namespace

// ---- kinds ----------------------------------------------------------------------------------
uint32_t Get_g_ch_to_kind(int channel) {
  // The error value is no kind, so compare against it or range-check before indexing by the
  // result.
  if (channel < 0 || channel >= kChannels) {
    over(S_KIND, F_CH, "Get_g_ch_to_kind", channel, 0);
    return 0xFFFFFFFFu;
  }
  return g_ch_to_kind[channel];
}
int kfl_getDTBSize(int channel) {
  return channel >= 0 && channel < kChannels ? kKindSize[g_ch_to_kind[channel]] : 0;
}
int kfl_kindSize(int kind) { return kind >= 1 && kind <= 6 ? kKindSize[kind] : 0; }

// ---- areas ----------------------------------------------------------------------------------
bool kflAllocArea() {
  // Nothing is allocated: the region belongs to the setup module and is only adopted here. False
  // means it is not mapped yet, and the accessors then give null or scratch.
  g_base = SetupMasterResume;
  return g_base != nullptr;
}
bool kfStore_Placed() { return g_base != nullptr; }
uint8_t* kfStore_Header() { return g_base ? g_base + kHeaderOff : nullptr; }
// Unlike the DTB marks, these register marks lie in the region itself. A bad channel gets a row
// refilled with free marks, so writes to it are lost.
uint8_t* kfStore_Efcbrem(int channel) {
  if (!g_base || channel < 0 || channel >= kChannels) {
    memset(g_scratchRemRow, KF_REM_FREE, sizeof g_scratchRemRow);
    return g_scratchRemRow;
  }
  return g_base + kEfcbremOff + static_cast<size_t>(channel) * kRegs;
}
// Null for a bad channel or register or an unplaced region, with no log entry, so callers must
// test the result.
KF_EFCB* kfStore_Efcb(int channel, int reg) {
  if (!g_base || !reg_ok(channel, reg)) return nullptr;
  return reinterpret_cast<KF_EFCB*>(g_base + kEfcbOff + channel * kChannelEfcbStride + reg * kEfcbSize);
}
KF_DTBLST* kfStore_Node(int node) {
  if (!g_base || node < 0 || node >= kNodes) return nullptr;
  return reinterpret_cast<KF_DTBLST*>(g_base + kDtbLstOff) + node;
}
KF_SUBDTB_DUR* kfStore_SubDur(int index) {
  if (!g_base || index < 0 || index >= kNodes) return nullptr;
  return reinterpret_cast<KF_SUBDTB_DUR*>(g_base + kSubDtbDurOff) + index;
}
uint8_t* kfStore_DtbLstrem() { return g_DtbLstrem; }
uint8_t* kfStore_SubDtbDurrem() { return g_SubDtbDurrem; }

// Index kDtbs is allowed on purpose: the channel's working entry lies right after its stored ones,
// and Getp_wrkDevMain fetches it that way.
uint8_t* Getp_dtbDevMain(int channel, int index) {
  const bool bad_ch = channel < 0 || channel >= kDevChannels, bad_idx = index < 0 || index > kDtbs;
  if (bad_ch || bad_idx || !g_base) {
    if (bad_ch || bad_idx) over(S_DEV, bad_ch && bad_idx ? F_BOTH : bad_ch ? F_CH : F_IDX, __func__, channel, index);
    return scratch();
  }
  return g_base + kDevMainOff + channel * kDevChannelStride + static_cast<size_t>(index) * 40;
}
// The working entry of this kind has its own place in the region, so index kDtbs is redirected
// instead of computed. The GPI and TL macro accessors do the same.
uint8_t* Getp_dtbPbusMain(int sub, int index) {
  return index == kDtbs && sub == 0 ? Getp_wrkPbusMain() : single(S_PBUS, __func__, kPbusMainOff, 96, sub, index, kDtbs - 1);
}
uint8_t* Getp_dtbGpiMain(int sub, int index) {
  return index == kDtbs && sub == 0 ? Getp_wrkGpiMain() : single(S_GPI, __func__, kGpiMainOff, 16, sub, index, kDtbs - 1);
}
uint8_t* Getp_dtbTLMacroMain(int sub, int index) {
  return index == kDtbs && sub == 0 ? Getp_wrkTLMacroMain()
                                    : single(S_TLM, __func__, kTLMacroMainOff, 4, sub, index, kDtbs - 1);
}
// The last index let through is kMacroDtbs itself, one past the cells that have a mark.
uint8_t* Getp_dtbMacroMain(int sub, int index) {
  return single(S_MACRO, __func__, kMacroMainOff, 20, sub, index, kMacroDtbs);
}
uint8_t* Getp_subDtbDevMainRem(int channel) {
  if (channel < 0 || channel >= kDevChannels) {
    over(S_DEVREM, F_CH, __func__, channel, 0);
    return scratch_row();
  }
  return g_devRem[channel];
}
uint8_t* Getp_subDtbPbusMainRem(int sub) { return one_rem(g_pbusRem, __func__, sub); }
uint8_t* Getp_subDtbGpiMainRem(int sub) { return one_rem(g_gpiRem, __func__, sub); }
uint8_t* Getp_subDtbMacroMainRem(int sub) { return one_rem(g_macroRem, __func__, sub); }
uint8_t* Getp_subDtbTLMacroMainRem(int sub) { return one_rem(g_tlmRem, __func__, sub); }
void Set_subDtbDevMainRem(int channel, int index, uint8_t value) {
  if (channel < 0 || channel >= kDevChannels || index < 0 || index >= kDtbs) {
    over(S_SETDEV, channel < 0 || channel >= kDevChannels ? F_CH : F_IDX, __func__, channel, index);
    return;
  }
  g_devRem[channel][index] = value;
}
void Set_subDtbPbusMainRem(int sub, int index, uint8_t v) { set_one(g_pbusRem, __func__, sub, index, kDtbs, v); }
void Set_subDtbGpiMainRem(int sub, int index, uint8_t v) { set_one(g_gpiRem, __func__, sub, index, kDtbs, v); }
void Set_subDtbTLMacroMainRem(int sub, int index, uint8_t v) { set_one(g_tlmRem, __func__, sub, index, kDtbs, v); }
void Set_subDtbMacroMainRem(int sub, int index, uint8_t v) { set_one(g_macroRem, __func__, sub, index, kMacroDtbs, v); }
// Answers 0 for a bad argument without logging it, unlike the setter.
uint8_t Get_subDtbMacroMainRem(int sub, int index) {
  return sub == 0 && index >= 0 && index < kMacroDtbs ? g_macroRem[index] : 0;
}
uint8_t* Getp_wrkDevMain(int channel) {
  if (channel < 0 || channel >= kDevChannels) {
    over(S_WRKDEV, F_CH, __func__, channel, 0);
    return scratch();
  }
  return Getp_dtbDevMain(channel, kDtbs);
}
uint8_t* Getp_wrkPbusMain() { return g_base ? g_base + kWrkPbusOff : scratch(); }
uint8_t* Getp_wrkGpiMain() { return g_base ? g_base + kWrkGpiOff : scratch(); }
uint8_t* Getp_wrkMacroMain() { return g_base ? g_base + kWrkMacroOff : scratch(); }
uint8_t* Getp_wrkTLMacroMain() { return g_base ? g_base + kWrkTLMacroOff : scratch(); }

// Only a bad channel gives null. A bad index gives the scratch buffer, so a non-null result does
// not prove the index was good. The default case is channel 15.
uint8_t* kfl_getDtbAdr(int channel, int index) {
  if (channel < 0 || channel >= kChannels) return nullptr;
  switch (g_ch_to_kind[channel]) {
    case 2: return Getp_dtbDevMain(channel, index);
    case 3: return Getp_dtbPbusMain(0, index);
    case 4: return Getp_dtbGpiMain(0, index);
    case 6: return Getp_dtbTLMacroMain(0, index);
    default: return Getp_dtbMacroMain(0, index);
  }
}
uint8_t* kfl_getDtbRem(int channel) {
  if (channel < 0 || channel >= kChannels) return nullptr;
  if (channel < kDevChannels) return g_devRem[channel];
  // In channel order from 12 to 15, so it has to follow g_ch_to_kind: kinds 3, 4, 6, 5.
  uint8_t* const rows[4] = {g_pbusRem, g_gpiRem, g_tlmRem, g_macroRem};
  return rows[channel - kDevChannels];
}
int kfl_getDtbCount(int channel) {
  if (channel < 0 || channel >= kChannels) return 0;
  return channel == 15 ? kMacroDtbs : kDtbs;
}

// `k` counts from 0: for k = 2 the walk takes two `next` steps from the head. A list that ends
// sooner leaves -1 in `n`, which is no node, so the answer is -1.
int kfStore_KfNode(const KF_EFCB* efcb, int track, int k) {
  if (!efcb || track < 0 || track > 1 || k < 0 || k >= kMaxKf) return -1;
  int n = efcb->track[track].head;
  for (int i = 0; i < k && kfStore_Node(n); ++i) n = kfStore_Node(n)->next;
  return kfStore_Node(n) ? n : -1;
}
// Faults pass through the whole chain: a bad channel gives a null descriptor, then node -1, then a
// null node and -1 here.
int kfStore_KfDtb(int channel, int reg, int track, int k) {
  const KF_DTBLST* node = kfStore_Node(kfStore_KfNode(kfStore_Efcb(channel, reg), track, k));
  return node ? node->dtb : -1;
}
// Stricter than kfl_getDtbAdr: the kind must be the channel's own, and a bad index gives null
// instead of scratch. The working entry at the count is refused too. For kind 1 the channel is
// ignored.
uint8_t* kfStore_DtbBytes(int channel, int index, int kind) {
  if (kind == 1) return reinterpret_cast<uint8_t*>(kfStore_SubDur(index));
  if (channel < 0 || channel >= kChannels || kind != g_ch_to_kind[channel]) return nullptr;
  if (index < 0 || index >= kfl_getDtbCount(channel)) return nullptr;
  return kfl_getDtbAdr(channel, index);
}

// ---- descriptor fields ------------------------------------------------------------------------
uint8_t* kfl_getLabel(int ch, uint16_t reg) { return efcb_or_scratch(ch, reg)->label; }
// A label is eight raw bytes with no terminator, so `label` must point to at least eight.
void kfl_setLabel(int ch, uint16_t reg, const uint8_t* label) {
  if (label) memcpy(efcb_or_scratch(ch, reg)->label, label, 8);
}
uint16_t kfl_getFileAttr(int ch, uint16_t reg) { return efcb_or_scratch(ch, reg)->fileAttr; }
void kfl_setFileAttr(int ch, uint16_t reg, uint16_t v) { efcb_or_scratch(ch, reg)->fileAttr = v; }
int16_t kfl_getTotalKF(int ch, uint16_t reg) { return efcb_or_scratch(ch, reg)->count; }
void kfl_setTotalKF(int ch, uint16_t reg, int16_t v) { efcb_or_scratch(ch, reg)->count = v; }
uint32_t kfl_getEffDur(int ch, uint16_t reg) { return efcb_or_scratch(ch, reg)->effDur; }
void kfl_setEffDur(int ch, uint16_t reg, uint32_t v) { efcb_or_scratch(ch, reg)->effDur = v; }
uint32_t kfl_getDelay(int ch, uint16_t reg) { return efcb_or_scratch(ch, reg)->delay; }
void kfl_setDelay(int ch, uint16_t reg, uint32_t v) {
  KF_EFCB* e = kfStore_Efcb(ch, reg);
  // An unchanged value returns early, so the tally request goes out only for a real change.
  if (!e || e->delay == v) return;
  e->delay = v;
  if (g_links.DEV_vtrDelayTallyRequest) g_links.DEV_vtrDelayTallyRequest(ch);
}
uint16_t kfl_getEffAttr(int ch, uint16_t reg) { return efcb_or_scratch(ch, reg)->effAttr; }
void kfl_setEffAttr(int ch, uint16_t reg, uint16_t v) { efcb_or_scratch(ch, reg)->effAttr = v; }
uint16_t kfl_getPauseNum(int ch, uint16_t reg) { return efcb_or_scratch(ch, reg)->pauseN; }
void kfl_setPauseNum(int ch, uint16_t reg, uint16_t v) { efcb_or_scratch(ch, reg)->pauseN = v; }
// A register has seven pause slots, 0 to 6; others read as 0 and are not written.
uint32_t kfl_getPause(int ch, uint16_t reg, int i) { return i >= 0 && i < 7 ? efcb_or_scratch(ch, reg)->pause[i] : 0; }
void kfl_setPause(int ch, uint16_t reg, int i, uint32_t v) {
  if (i >= 0 && i < 7) efcb_or_scratch(ch, reg)->pause[i] = v;
}
void kflStatLabelRead(int ch, uint16_t reg, uint8_t* label) {
  if (label) memcpy(label, efcb_or_scratch(ch, reg)->label, 8);
}
// Refuses a register without keyframes, where kfl_setLabel would write regardless.
bool kflStatLabelWrite(int ch, uint16_t reg, const uint8_t* label) {
  KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (!e || !label || e->count < 1) return false;
  memcpy(e->label, label, 8);
  // When this register is the channel's current one, register 0 holds its working copy, and both
  // must show the same label.
  if (Kfinfo[ch].curReg == reg && reg != 0) memcpy(kfStore_Efcb(ch, 0)->label, label, 8);
  return true;
}

// ---- start-up ---------------------------------------------------------------------------------
void kfbcopy(const void* src, void* dst, int length) {
  // Source comes first, the reverse of memcpy. The two ranges may overlap.
  if (src && dst && length > 0) memmove(dst, src, static_cast<size_t>(length));
}
void kfbzero(void* buf, int length) {
  if (buf && length > 0) memset(buf, 0, static_cast<size_t>(length));
}

// Only registers 1 to kLastStoredReg get a default name; register 0 and the ones above stay blank.
void kfInitLabel(int ch, int reg) {
  KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (!e) return;
  memset(e->label, 0, 8);
  if (reg < 1 || reg > kLastStoredReg) return;
  char text[9];
  // Register 12 becomes "M12" on channel 15 and "12" elsewhere. The terminator is not copied; the
  // zeros set above fill the rest.
  snprintf(text, sizeof text, ch == 15 ? "M%d" : "%d", reg);
  memcpy(e->label, text, strlen(text));
}

// Resets the descriptor without giving anything back. Nodes and DTBs it still refers to would stay
// marked used, so run kfFreeTracks and kfFreeAttrDtbs first.
void kfcInitEfcb(int ch, int reg) {
  KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (!e) return;
  e->fileAttr = 0;
  e->count = 0;
  e->effDur = 0;
  e->delay = 0;
  e->effAttr = 0;
  e->pauseN = 0;
  memset(e->pause, 0, sizeof e->pause);
  e->loopEnd = e->loopStart = e->loopCount = e->loopFlags = 0;
  // As many frames as one second has.
  e->dissolve = static_cast<uint16_t>(kflSetupFramePerSecGet());
  e->zero = 0;
  e->track[0] = KF_TRACK{-1, -1, 0, 1, {0, 0, 0, 0}, -1};
  // Must come last: it fills in label, track 1 and attributes, and sets channel 15's delay to 10
  // over the 0 written above.
  kflInitEfcb(ch, reg);
}

void kflInitEfcb(int ch, int reg) {
  KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (!e) return;
  kfInitLabel(ch, reg);
  e->track[1] = KF_TRACK{-1, -1, 0, g_ch_to_kind[ch], {0, 0, 0, 0}, -1};
  e->rewAttr = e->spAttr = -1;
  if (ch == 15) e->delay = 10;
}

// Channel 15 is passed over. Elsewhere the range test keeps a damaged index from reaching the
// pool, and the field becomes -1 either way, so a second call frees nothing.
void kfFreeAttrDtbs(int ch, int reg) {
  KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (!e || ch >= 15) return;
  for (int16_t* a : {&e->rewAttr, &e->spAttr}) {
    if (*a >= 0 && *a < kDtbs) kflInitDtbNum(ch, *a, g_ch_to_kind[ch]);
    *a = -1;
  }
}

// Empties both lists but leaves the keyframe count alone; callers in this code follow with
// kfcInitEfcb, which zeroes it.
void kfFreeTracks(int ch, int reg) {
  KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (!e) return;
  for (int t = 0; t < 2; ++t) {
    int n = e->track[t].head;
    // A damaged link ends the walk rather than index outside the pools.
    for (int i = 0; i < kMaxKf && n >= 0 && n < kNodes; ++i) n = kfFreeKfNode(ch, t, n);
    e->track[t].head = e->track[t].tail = -1;
  }
}

// Frees one keyframe's node on track `t` together with its DTB and returns the next node, or -1.
// The neighbours' links are not mended, so taking a node from the middle leaves relinking to the
// caller.
int kfFreeKfNode(int ch, int t, int n) {
  const KF_DTBLST* p = kfStore_Node(n);
  if (!p || ch < 0 || ch >= kChannels) return -1;
  const int kind = t == 0 ? 1 : g_ch_to_kind[ch];
  const int dtb = p->dtb;
  // A DTB index out of range is skipped, but the node itself is still freed.
  if (dtb >= 0 && dtb < (kind == 1 ? kNodes : kfl_getDtbCount(ch))) kflInitDtbNum(ch, dtb, kind);
  return kfcInitDtbList2(n);
}

// Register 0 stays marked used at all times after this. Only the attribute DTBs are given back, so
// a keyframe list still hanging on register 0 has to be freed beforehand.
void kfcInitWork(int ch) {
  kfFreeAttrDtbs(ch, 0);
  kfcInitEfcb(ch, 0);
  kfStore_Efcbrem(ch)[0] = KF_REM_USED;
}

void kfInitDtbList(int node) {
  KF_DTBLST* n = kfStore_Node(node);
  if (!n) return;
  *n = KF_DTBLST{-1, -1, -1};
  g_DtbLstrem[node] = KF_REM_FREE;
  kflTakeRunFreed();
}
// The link is read before the reset, which overwrites it with -1.
int kfcInitDtbList2(int node) {
  KF_DTBLST* n = kfStore_Node(node);
  if (!n) return -1;
  const int next = n->next;
  kfInitDtbList(node);
  return next;
}
void kfInitDtbListAll() {
  for (int i = 0; i < kNodes; ++i) kfInitDtbList(i);
}

// Formats the whole store: every register of every channel is lost.
void kflInitRegister() {
  if (!g_base) return;
  kfInitDtbListAll();
  for (int i = 0; i < kNodes; ++i) {
    // The channel is only a placeholder here, as kind 1 is shared by all.
    kflClearDtbNum(0, i, 1);
    g_SubDtbDurrem[i] = KF_REM_FREE;
  }
  for (int ch = 0; ch < kChannels; ++ch) {
    clear_channel_dtbs(ch);
    for (int reg = 0; reg < kRegs; ++reg) kfcInitEfcb(ch, reg);
    memset(kfStore_Efcbrem(ch), KF_REM_FREE, kRegs);
  }
  // The header is stamped after the contents are in order: version at byte 0, magic at 4, data
  // size at 12.
  uint8_t* h = kfStore_Header();
  memcpy(h + 0, &kStoreVersion, 4);
  memcpy(h + 4, &kStoreMagic, 4);
  memcpy(h + 12, &kStoreDataSize, 4);
}

// Run by the setup store's start, before the threads; it holds the store
// lock like every other store operation all the same.
void kfInitRegister() {
  KfStoreLock lock(KfStore_Mutex());
  if (!kflAllocArea()) return;
  kflInitRegister();
  for (int ch = 0; ch < kChannels; ++ch) {
    for (int reg = 0; reg < kRegs; ++reg) {
      kfFreeAttrDtbs(ch, reg);
      kfcInitEfcb(ch, reg);
      kfStore_Efcbrem(ch)[reg] = KF_REM_FREE;
    }
    // kflInitRegister left every register mark free, but the working register must count as taken.
    kfStore_Efcbrem(ch)[0] = KF_REM_USED;
  }
}

// Resets what does not outlive a start: the working entries, register 0, registers from 251 up and
// the DTBs above the stored pool. The other registers are left as the region holds them.
void kflInitWork() {
  g_macro_init_mode = 0;
  for (int ch = 0; ch < kDevChannels; ++ch) {
    uint8_t* w = Getp_wrkDevMain(ch);
    // Byte 1, bytes 4-15 and bytes 16-39 are set; bytes 0, 2 and 3 keep their values.
    w[1] = 0;
    memset(w + 4, 0xFF, 12);
    memset(w + 16, 0, 24);
  }
  memset(Getp_wrkPbusMain(), 0, 96);
  memset(Getp_wrkGpiMain(), 0, 16);
  memset(Getp_wrkTLMacroMain(), 0, 4);
  MacroCWBInit();
  for (int ch = 0; ch < kChannels; ++ch) {
    kfcInitEfcb(ch, 0);
    for (int reg = 251; reg < kRegs; ++reg) kfcInitEfcb(ch, reg);
    // DTBs below `first` may belong to stored registers and must survive.
    const int first = ch == 15 ? kMacroRegPoolEnd : kRegPoolEnd, end = kfl_getDtbCount(ch);
    uint8_t* rem = kfl_getDtbRem(ch);
    for (int i = first; i < end; ++i) {
      kflClearDtbNum(ch, i, g_ch_to_kind[ch]);
      rem[i] = KF_REM_FREE;
    }
  }
  g_macro_init_mode = 1;
}

// Stops at the first faulty register, so the registers after it have no marks yet.
int kflInitEfcbCheckBody(int ch) {
  for (int reg = 1; reg <= kLastStoredReg; ++reg) {
    const int err = check_register(ch, reg);
    if (err) {
      flog2("kfst", "%s: err %d. ch %d. reg %d.\n", "kflInitEfcbCheckBody", err, ch, reg);
      return err;
    }
  }
  return 0;
}

void kflInitEfcbCheck() {
  g_macro_init_mode = 0;
  bool any = false;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (kflInitEfcbCheckBody(ch) == 0) continue;
    any = true;
    flog2("kfst", "EFCB Check Error : CH = %d\n", ch);
    flog2("kfst", "kflInitEfcbCheck():Initial EFCB ch[%d].\n", ch);
    for (int reg = 0; reg <= kLastStoredReg; ++reg) {
      kfFreeAttrDtbs(ch, reg);
      kfFreeTracks(ch, reg);
      kfcInitEfcb(ch, reg);
      kflIoRegInitReg(ch, reg);
      kfStore_Efcbrem(ch)[reg] = KF_REM_FREE;
    }
    clear_channel_dtbs(ch);
  }
  // One faulty channel costs all channels their registers: after the per-channel clean-up the
  // whole store is formatted.
  if (any) kflInitRegister();
  g_macro_init_mode = 1;
}

void kflInitFirst() {
  kflIoRegInit();
  kflInitWork();
  // The marks must be free before the check, or it would report sound registers as overlaps. The
  // DTB marks above the pool ends were already cleared by kflInitWork.
  memset(g_DtbLstrem, KF_REM_FREE, sizeof g_DtbLstrem);
  memset(g_SubDtbDurrem, KF_REM_FREE, sizeof g_SubDtbDurrem);
  for (int ch = 0; ch < kChannels; ++ch) memset(kfl_getDtbRem(ch), KF_REM_FREE, ch == 15 ? kMacroRegPoolEnd : kRegPoolEnd);
  kflInitEfcbCheck();
}

void kfInitFirst() {
  if (!kflAllocArea()) {
    flog_err("kfst", "kfInitFirst: the resume region is not mapped\n");
    return;
  }
  // The store comes first, because the steps after it work on descriptors and marks it has put in
  // order.
  kflInitFirst();
  kfcSemCreateAll();
  for (int ch = 0; ch < kChannels; ++ch) {
    kfcInitWork(ch);
    init_info(ch);
    kfcCrntStatInit(ch);
    kfcInbetweenFlagInit(ch);
    kfcRegInit(ch);
    kfcRunInit(ch);
    kfcRunCmdInit(ch);
    kfcEditInit(ch);
    kflModallInit(ch);
  }
  kfcStatInitFirst();
  for (int ch = 0; ch < kChannels; ++ch) {
    for (int reg = 0; reg <= kLastStoredReg; ++reg) {
      KF_EFCB* e = kfStore_Efcb(ch, reg);
      // Registers with keyframes are kept. Register 0 was emptied by kfcInitWork above, so it
      // falls through and has its mark set free.
      if (e->count >= 1) continue;
      // The check marked this register's nodes and DTBs: give them back.
      kfFreeAttrDtbs(ch, reg);
      kfFreeTracks(ch, reg);
      kfcInitEfcb(ch, reg);
      kfStore_Efcbrem(ch)[reg] = KF_REM_FREE;
    }
  }
  kfInitCtrlTblAll();
  kfcRegBufInit();
  kflInitPaste();
  // Needed a second time: the loop above freed register 0's mark, and this sets it to used again.
  for (int ch = 0; ch < kChannels; ++ch) kfcInitWork(ch);
  kfcIoInitFirst();
  kfcEditBufInit();
}

// Stages 3 and 4 do not count as busy here, although kfcStatMain holds back its refresh for them;
// the two tests are not interchangeable.
bool kfEditBusyCheck(int channel) {
  if (channel < 0 || channel >= kChannels) return false;
  const uint8_t s = Kfinfo[channel].cmdStage.load(std::memory_order_acquire);
  return s == 1 || s == 2 || s == 5;
}
uint8_t kfInfoWritingGet(int channel) {
  return channel >= 0 && channel < kChannels ? Kfinfo[channel].writing.load() : 0;
}

// ---- misc ---------------------------------------------------------------------------------------
void kfcRunModeGet(int channel, uint8_t* out) {
  if (!out || channel < 0 || channel >= kChannels) return;
  const KF_INFO& k = Kfinfo[channel];
  // The bits differ from those of run_status in the status reads, so the two are not to be mixed.
  // With effAttr bit 0 and autoReverse set the byte is 0x22.
  out[0] = static_cast<uint8_t>(((k.effAttr & 1) ? 0x20 : 0) | (k.stopNextKf ? 0x10 : 0) | (k.autoReverse ? 0x02 : 0));
  out[1] = k.rewindOnRun ? 1 : 0;
  out[2] = 0;
}
bool kflDbgRPrint() { return (kfDebugSwitch & 1u) != 0; }
void kfDbgRVersion(uint8_t* buffer) {
  flog("\tKF comm: 2007.08.30 update.");
  // The log line is printed even when no buffer is given; otherwise four bytes are written.
  if (!buffer) return;
  const uint8_t v[4] = {0x20, 0x07, 0x08, 0x30};
  memcpy(buffer, v, 4);
}

// Returned by reference so that other modules can fill in their callbacks.
KfStoreLinks& KfStore_Links() { return g_links; }

// The mark arrays are not touched; kfInitFirst or kfInitRegister clears them when the next store
// is placed.
void KfStore_ResetForTest() {
  g_base = nullptr;
  // The channels' working registers lie in the store let go: a channel
  // must not go on reading through them (the next store is placed
  // anywhere, and the old one may be gone).
  for (KF_INFO& k : Kfinfo) {
    k.curEfcb = nullptr;
    k.curReg = 0;
  }
  g_macro_init_mode = 1;
  for (auto& row : g_said)
    for (OverCounter& c : row) c.count.store(0);
  g_links = KfStoreLinks{};
  kfDebugSwitch = 0;
}

// Recursive, so an operation that holds the lock may call another that takes it.
PiRecursiveMutex& KfStore_Mutex() {
  // Never destroyed: a thread the shutdown had to cancel or give up on
  // (its join timed out) may still hold or take it while the process
  // runs its exit handlers.
  alignas(PiRecursiveMutex) static unsigned char storage[sizeof(PiRecursiveMutex)];
  // A function-local static is built once even if two threads arrive together, and the object is
  // deliberately never deleted.
  static PiRecursiveMutex* const mu = new (storage) PiRecursiveMutex;
  return *mu;
}
