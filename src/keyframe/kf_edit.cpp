#include "keyframe/kf_edit.h"

#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_regop.h"
#include "keyframe/kf_run.h"
#include "keyframe/kf_stat.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"

uint8_t edit_area[16];

const uint8_t nComID[kKfEditFuncs] = {0,    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x6F, 0x50, 0x51, 0x52, 0x53,
                                      0,    0,    0x56, 0x57, 0x5A, 0x5B, 0x70, 0x71, 0x72, 0x73, 0x74, 0x78, 0x79};

namespace {
constexpr int kChannels = kfstore::kChannels;
constexpr int kAnsMax = 116;
constexpr int kEditUndoReg = 251;

bool ch_ok(int ch) { return ch >= 0 && ch < kChannels; }

// Edit commands 0 (none), 14 and 15 (codes 0x54, 0x55) do nothing.
void KF_Edit_NOP(int, int) {}

// Command 24 keeps the loop fields written on arrival: it only lists them.
void loop_log(int ch, int) {
  const KF_EFCB* e = kfStore_Efcb(ch, 0);
  if (!e) return;
  kfSemOutputTake();
  flog2("kfg", "\t%s: CH:%d, F:%d, T:%d, C:%d, S:0x%x\n", "kfcEditLoopOnKf", ch, e->loopStart, e->loopEnd, e->loopCount,
        e->loopFlags);
  kfSemOutputGive();
}

// The debug listing of the working register after an edit: each track,
// then its keyframes in list order (the duration on track 0).
void edit_listing(const KF_EFCB* e) {
  kfSemOutputTake();
  kflIoCheckPowerFlagOff();
  for (int t = 0; t < 2; ++t) {
    flog2("kfg", "\tTLine:%d, Kind:%d, Vol:%d/%d, Dur:%d, Delay:%d, F-Lst:%d, L-Lst:%d\n", t, e->track[t].kind, e->count,
          kfstore::kMaxKf, static_cast<int>(e->effDur), static_cast<int>(e->delay), e->track[t].head, e->track[t].tail);
    int n = e->track[t].head;
    for (int i = 0; i < kfstore::kMaxKf && kfStore_Node(n); ++i) {
      const KF_DTBLST* node = kfStore_Node(n);
      const KF_SUBDTB_DUR* d = t == 0 ? kfStore_SubDur(node->dtb) : nullptr;
      if (d)
        flog2("kfg", "\t Lst:%d, Prv:%d, Nxt:%d, Index:%d, Dur:%d\n", n, node->prev, node->next, node->dtb, d->dur);
      else
        flog2("kfg", "\t Lst:%d, Prv:%d, Nxt:%d, Index:%d\n", n, node->prev, node->next, node->dtb);
      n = node->next;
    }
  }
  kflIoCheckPowerFlagOn();
  kfSemOutputGive();
}

// How a code reaches the channels.
enum Value : uint8_t { V_NONE, V_TC, V_TC_HOUR, V_BYTE, V_ONE };
struct EditCode {
  uint8_t code, index;
  bool nz;         // needs a current register 1-250
  int8_t area;     // offset of the area field, -1 none
  Value value;
  uint8_t data;    // bytes needed after the code and the table id
};
constexpr EditCode kCodes[] = {
    {0x50, 10, false, -1, V_TC, 4},   {0x51, 11, false, -1, V_TC, 4},   {0x52, 12, false, -1, V_TC_HOUR, 4},
    {0x53, 13, false, -1, V_TC, 4},   {0x56, 16, false, -1, V_TC, 4},   {0x57, 17, false, -1, V_TC, 4},
    {0x5A, 18, false, 3, V_TC, 11},   {0x5B, 19, false, 3, V_TC, 11},   {0x60, 1, true, -1, V_NONE, 0},
    {0x61, 2, true, -1, V_NONE, 0},   {0x62, 3, true, 3, V_BYTE, 11},   {0x63, 4, true, 2, V_NONE, 10},
    {0x64, 5, false, 2, V_NONE, 10},  {0x65, 6, true, -1, V_NONE, 0},   {0x66, 7, true, -1, V_NONE, 0},
    {0x67, 8, true, -1, V_NONE, 0},   {0x6F, 9, false, -1, V_NONE, 0},  {0x70, 20, true, -1, V_NONE, 0},
    {0x71, 21, true, -1, V_NONE, 0},  {0x72, 22, true, -1, V_ONE, 0},   {0x73, 23, true, -1, V_NONE, 0},
    {0x74, 24, true, -1, V_NONE, 7},  {0x78, 25, true, -1, V_NONE, 0},  {0x79, 26, true, -1, V_NONE, 0},
};
const EditCode* find(uint8_t code) {
  for (const EditCode& c : kCodes)
    if (c.code == code) return &c;
  return nullptr;
}
}  // namespace

KfEditFunc kfeditfunc[kKfEditFuncs] = {
    KF_Edit_NOP,       kfcEditInsert,     kfcEditInsert,    kfcEditModify,   kfcEditDelete,    kfcEditCopy,
    kfcEditPasteBefore, kfcEditPasteAfter, kfcEditOverwrite, kfcEditUndo,     kfcEditEffDur,    kfcEditEffDur,
    kfcEditDelay,      kfcEditDelay,      KF_Edit_NOP,      KF_Edit_NOP,     kfcEditKfdur,     kfcEditKfdur,
    kfcEditMultiKfdur, kfcEditMultiKfdur, kfcEditPauseTcInsert, kfcEditPauseTcDelete, kfcEditPauseOnKf,
    kfcEditPauseOnKf,  loop_log,          kfcEditAppendRegion, kfcEditDeleteRegion};

void kfcEditInit(int ch) {
  if (ch_ok(ch)) edit_area[ch] = 0;
}

void kfcEditTriggerSet(int ch) { kflIoInsertTriggerSet(ch); }

int kfcEditSubPreproc(uint16_t bits) {
  for (int ch = 0; ch < kChannels; ++ch)
    if ((bits >> ch & 1) && (Kfinfo[ch].runState.load() == 1 || Kfinfo[ch].cmdStage.load() != 0)) return 1;
  return 0;
}

namespace {
bool refused(uint16_t bits) {
  if (!kfcEditSubPreproc(bits)) return false;
  if (kfDebugSwitch & 1) {
    flog2("kfg", "Editing Now... \n");
    for (int ch = 0; ch < kChannels; ++ch)
      if (bits >> ch & 1) flog2("kfg", "\t%d:%d, %d\n", ch, Kfinfo[ch].runState.load(), Kfinfo[ch].cmdStage.load());
  }
  return true;
}
// The timeline pass drops the channel's edit if it is still at `stage`
// (1 not taken yet, 2 done); the command is cleared once the background
// pass can no longer take it.
bool drop_edit(KF_INFO& k, uint8_t stage) {
  if (!k.cmdStage.compare_exchange_strong(stage, 0, std::memory_order_acq_rel)) return false;
  k.editCmd = 0;
  return true;
}
void hand_over(int ch, int editCmd, int table, int32_t value, int attr) {
  KF_INFO& k = Kfinfo[ch];
  k.editValue = value;
  k.attrValue = static_cast<uint16_t>(attr);
  k.editCmd = static_cast<uint8_t>(editCmd);
  k.editTbl = static_cast<uint8_t>(table);
  k.editTrack = anKfWriteAsyncRegion.track[ch];
  k.cmdStage.store(1, std::memory_order_release);
}
}  // namespace

void kfcEditPreproc(int editCmd, uint16_t bits, int table, int32_t value) {
  if (refused(bits)) return;
  for (int ch = 0; ch < kChannels; ++ch)
    if (bits >> ch & 1) hand_over(ch, editCmd, table, value, 0);
}

void kfcEditPreprocNZ(int port, int editCmd, uint16_t bits, int table, int value) {
  if (refused(bits)) return;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!(bits >> ch & 1)) continue;
    const int reg = Kfinfo[ch].curReg;
    if (reg >= 1 && reg <= kfstore::kLastStoredReg)
      hand_over(ch, editCmd, table, 0, value);
    else
      kfIoSetErrorTxbuf(port, nComID[editCmd], static_cast<uint16_t>(1u << ch), 0x4060, 0);
  }
}

void kfcEditSetEditArea(uint16_t bits, const uint8_t* area) {
  if (!area) return;
  if (area[3] & 0x80) {
    for (int ch = 0; ch < kChannels; ++ch)
      if (bits >> ch & 1) edit_area[ch] = 0;
    return;
  }
  double start = 0, end = 0;
  kfTCtoFRM2(area, &start, 1);
  kfTCtoFRM2(area + 5, &end, 1);
  uint8_t start_sub = area[4], end_sub = area[9];
  if (start > end) {
    std::swap(start, end);
    std::swap(start_sub, end_sub);
  }
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!(bits >> ch & 1)) continue;
    KF_INFO& k = Kfinfo[ch];
    edit_area[ch] = 1;
    k.areaStart = start;
    k.areaEnd = end;
    k.areaStartSub = start_sub;
    k.areaEndSub = end_sub;
  }
}

void kfcEditLoopSet(int ch, const uint8_t* cmd) {
  KF_EFCB* e = kfStore_Efcb(ch, 0);
  if (!ch_ok(ch) || !cmd || !e) return;
  const int a = cmd[2] << 8 | cmd[3], b = cmd[4] << 8 | cmd[5];
  const uint8_t count = cmd[6], flag = cmd[7], mask = cmd[8];
  bool ignore_on = false;
  if (mask & 0x06) {
    const int end = (mask & 0x04) ? a : e->loopEnd;
    const int start = (mask & 0x02) ? b : e->loopStart;
    if (end == start && end != 0) return;
    e->loopEnd = static_cast<uint8_t>(end > start ? end : start);
    e->loopStart = static_cast<uint8_t>(end > start ? start : end);
    if (end == 0 || start == 0) {
      e->loopFlags = static_cast<uint8_t>(e->loopFlags & ~1);
      ignore_on = true;
    }
  }
  if (mask & 0x01) e->loopCount = count & 0x7F;
  if (mask & 0x08) e->loopFlags = static_cast<uint8_t>((e->loopFlags & 0x7F) | (count & 0x80));
  if ((mask & 0x80) && !ignore_on) e->loopFlags = static_cast<uint8_t>((e->loopFlags & ~1) | ((flag & 0x80) ? 1 : 0));
  if (e->loopEnd > e->count) e->loopFlags = static_cast<uint8_t>(e->loopFlags & ~1);
  Kfinfo[ch].loopCount = e->loopCount;
}

void kfcEditWrite(int port, const uint8_t* cmd, int length, KF_REGION* region) {
  if (!cmd || !region || length < 4 || cmd[1] >= kKfCtrlTables) return;
  anKfWriteAsyncRegion = *region;
  const uint16_t bits = static_cast<uint16_t>(region->mask & 0xFFFF);
  const uint8_t code = cmd[0];
  const int table = cmd[1];
  const PktView d(cmd + 2, static_cast<size_t>(length - 4));
  if (code == 0x40 || code == 0x41 || code == 0x44) {
    if (!d.has(0)) return;
    const uint8_t v = d[0];
    if (code == 0x41 && v > 1) return;
    for (int ch = 0; ch < kChannels; ++ch) {
      if (!(bits >> ch & 1)) continue;
      if (code == 0x40) Kfinfo[ch].editMode = v;
      if (code == 0x41) Kfinfo[ch].durMode = v;
      if (code == 0x44) Kfinfo[ch].editAuto = v;
      if (code != 0x44) kfcEditTriggerSet(ch);
    }
  } else if (const EditCode* c = find(code)) {
    if (!d.has(0, c->data)) {
      flog2("kfg", "kfcEditWrite: 0x%02X of %d bytes ignored\n", code, length);
      return;
    }
    if (c->area >= 0) kfcEditSetEditArea(bits, cmd + c->area);
    if (code == 0x74)
      for (int ch = 0; ch < kChannels; ++ch) {
        const int reg = Kfinfo[ch].curReg;
        if ((bits >> ch & 1) && reg >= 1 && reg <= kfstore::kLastStoredReg && (region->track[ch] & 1))
          kfcEditLoopSet(ch, cmd);
      }
    int32_t value = 0;
    if (c->value == V_TC || c->value == V_TC_HOUR) value = kfcTCtoFRM3(cmd + 2, c->value == V_TC_HOUR ? 1 : 0);
    if (c->value == V_BYTE) value = d[0];
    if (c->value == V_ONE) value = 1;
    if (c->nz)
      kfcEditPreprocNZ(port, c->index, bits, table, value);
    else
      kfcEditPreproc(c->index, bits, table, value);
  }
  // Edit mode off: a pending edit of the channel is dropped, one the
  // background pass has taken already finishes first.
  for (int ch = 0; ch < kChannels; ++ch)
    if ((bits >> ch & 1) && Kfinfo[ch].editMode != 1) drop_edit(Kfinfo[ch], 1) || drop_edit(Kfinfo[ch], 2);
}

void kfcEditBkGd(int ch) {
  if (!ch_ok(ch)) return;
  KF_INFO& k = Kfinfo[ch];
  if (k.editMode != 1) {
    // Taken before it is cleared: the timeline pass can neither drop it
    // nor hand a new edit over (whose command this would clear) meanwhile.
    uint8_t queued = 1;
    if (!k.cmdStage.compare_exchange_strong(queued, 5, std::memory_order_acquire)) return;
    k.editCmd = 0;
    k.cmdStage.store(0, std::memory_order_release);
    return;
  }
  // The edit is taken before it runs: the timeline pass drops only an edit
  // not taken yet, and a new one cannot be handed over before this one ends.
  uint8_t queued = 1;
  if (!k.cmdStage.compare_exchange_strong(queued, 5, std::memory_order_acquire)) return;
  if (k.editTrack != 0) {
    if (k.editCmd < kKfEditFuncs && kfeditfunc[k.editCmd]) kfeditfunc[k.editCmd](ch, k.editTbl);
    KF_EFCB* e = k.curEfcb ? k.curEfcb : kfStore_Efcb(ch, 0);
    k.lastKfPos = static_cast<float>(kfLastKfGet(ch, 0));
    if (e) e->effDur = static_cast<uint32_t>(static_cast<int32_t>(k.lastKfPos) - static_cast<int32_t>(e->delay));
    kfcEditTriggerSet(ch);
    if ((kfDebugSwitch & 1) && e) edit_listing(e);
  }
  k.cmdStage.store(2, std::memory_order_release);  // only this pass leaves 5
}

int kfcEditMain(int ch) {
  if (!ch_ok(ch)) return 1;
  KF_INFO& k = Kfinfo[ch];
  if (k.cmdStage.load(std::memory_order_acquire) != 2) return 1;
  k.workModified = 1;
  if (kflGetFieldID() != 0) return 0;
  k.editCmd = 0;
  k.runToEnd = 0;
  edit_area[ch] = 0;
  const float at = static_cast<float>(k.curPos[0]);
  kfcRunStandby(ch, 7, 0, k.editTbl, at, at, 0.5f);
  k.cmdStage.store(0, std::memory_order_release);
  k.statusRefresh = 1;
  return 1;
}

void kfcEditUndo(int ch, int) {
  if (!ch_ok(ch) || kfStore_Efcbrem(ch)[kEditUndoReg] == KF_REM_FREE) return;
  // The three moves through 252 undo themselves when one fails: the
  // working register and 251 stay as they were.
  if (!kfcRegSwapThrough(ch, ch, kEditUndoReg, 0, "kfcEditUndo", "%s:Error Work->Swap\n", "%s:Error Undo->Work\n",
                         "%s:Error Swap->Undo\n"))
    return;
  KF_INFO& k = Kfinfo[ch];
  const double last = kfLastKfGet(ch, 0);
  if (k.curPos[0] > last) k.curPos[0] = k.curPos[1] = last;
}

void kfcEditReadV2(int port, const uint8_t* cmd, int, KF_REGION* readRegion) {
  if (!cmd) return;
  const uint8_t code = cmd[0];
  uint8_t data[1 + 16 * 6];
  int n = 0;
  data[n++] = cmd[1];
  const uint16_t mask = readRegion ? static_cast<uint16_t>(readRegion->mask & 0xFFFF) : 0;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!(mask >> ch & 1)) continue;
    const KF_INFO& k = Kfinfo[ch];
    const bool track0 = (readRegion->track[ch] & 1) != 0;
    const KF_EFCB* e = k.curEfcb ? k.curEfcb : kfStore_Efcb(ch, 0);
    switch (code) {
      case 0x40: data[n++] = k.editMode; break;
      case 0x41: data[n++] = k.durMode; break;
      case 0x44: data[n++] = k.editAuto; break;
      case 0x50:
        if (!track0) break;
        kfcFRMtoTC3(e ? static_cast<int32_t>(e->effDur) : 0, data + n, 0);
        n += 4;
        break;
      case 0x52:
        if (!track0) break;
        kfFRMtoTC2(data + n, 1, e ? static_cast<int32_t>(e->delay) : 0);
        n += 4;
        break;
      case 0x56:
        if (!track0) break;
        kfcFRMtoTC3(kfcKfDurGet(ch, 0, k.curKf), data + n, 0);
        n += 4;
        break;
      case 0x74:
        if (track0) n += kfcStatLoopGet(ch, data + n);
        break;
      default: break;
    }
  }
  uint8_t out[sizeof data + 8];
  const int len = kfcAnsFrame(out, code, data, n);
  if (len > kAnsMax) flog2("kfg", "%s:txbuf overflow\n", "kfcEditReadV2");
  kflIoSetTxbuf(port, out, len);
}
