#include "pnlstatus/pnlstatus.h"

#include <semaphore.h>

#include <atomic>
#include <cstring>

#include "common/ringlog.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "node/node.h"
#include "pmp_if/ky_config.h"
#include "pnlstatus/pnlstatus_internal.h"
#include "pnlstatus/pnlstatus_slots.h"
#include "setup/setup_master.h"
#include "system/sthread.h"

namespace {

constexpr int kPriority = 40;
constexpr int kLastBlock = kPnlStatusBlocks - 1;  // 172
constexpr size_t kMeEnableByte = 9813;            // + ME, engineering setup
constexpr size_t kEngSize = 93424;
constexpr int kSetLines = 14;

sem_t sem_pnlStatus;
std::atomic<bool> g_ready{false};

// Written by the command handler on a reconnection, read by the status pass.
std::atomic<uint8_t> pnlStatus_activeLgBlock[kPnlStatusBlocks];
uint8_t wkActiveBlock[kPnlStatusBlocks];
int pnlStatus_lgBlockNum = 0;
int last_pnlStatus_lgBlockNum = kLastBlock;
std::atomic<int> pnlDelay_LgBlockConvDataReSet{0};
std::atomic<uint32_t> LgBlock_Status_MeRefresh_flag{0};
std::atomic<uint32_t> LgBlock_Status_MeClear_flag{0};

enum FaderFn { kFaderTrans, kFaderKey };
struct FaderRow {
  FaderFn fn;
  uint8_t block;
};
const FaderRow pnlStatus_FaderIndicatorTable[kPnlStatusFaderRows] = {
    {kFaderTrans, 100}, {kFaderTrans, 103}, {kFaderTrans, 106}, {kFaderTrans, 109}, {kFaderTrans, 112},
    {kFaderTrans, 115}, {kFaderTrans, 125}, {kFaderTrans, 128}, {kFaderTrans, 131}, {kFaderTrans, 134},
    {kFaderTrans, 137}, {kFaderTrans, 140}, {kFaderTrans, 144}, {kFaderTrans, 145}, {kFaderTrans, 146},
    {kFaderTrans, 147}, {kFaderTrans, 148}, {kFaderTrans, 149}, {kFaderTrans, 150}, {kFaderTrans, 151},
    {kFaderTrans, 152}, {kFaderTrans, 153}, {kFaderTrans, 154}, {kFaderTrans, 155}, {kFaderKey, 168},
    {kFaderKey, 169},   {kFaderKey, 170},   {kFaderKey, 171},
};

void call(void (*fn)()) {
  if (fn) fn();
}

void InitializeCb(void*) { Status_InitializeLocal(); }
void DispatchCb(void*) {
  Status_Dispatch();
  SystemLog_Put(__FILE__, __LINE__, 0, 0, 0);
}
Sthread g_thread("Panel Status", InitializeCb, DispatchCb, nullptr, nullptr, false);

// ME and side of an ME block: false for other blocks.
bool me_side(int b, int* me, bool* sub) {
  if (b >= 99 && b <= 116) {
    *me = (b - 99) / 3, *sub = false;
  } else if (b >= 124 && b <= 141) {
    *me = (b - 124) / 3, *sub = true;
  } else if (b >= 144 && b <= 149) {
    *me = b - 144, *sub = false;
  } else if (b >= 150 && b <= 155) {
    *me = b - 150, *sub = true;
  } else {
    return false;
  }
  return true;
}

uint8_t eng_byte(size_t off) { return (SetupMasterEngBuf && off < kEngSize) ? SetupMasterEngBuf[off] : 0; }

void clear_side(int me, bool sub) {
  const int base = sub ? 124 : 99;
  for (int i = 0; i < 3; ++i) wkActiveBlock[base + 3 * me + i] = 0;
  wkActiveBlock[(sub ? 150 : 144) + me] = 0;
}

void me_rule(int block) {
  int me;
  bool sub;
  if (!me_side(block, &me, &sub)) return;
  const PnlStatusLinks& k = PnlStatus_Links();
  const int inhibited = k.PNU_X_P_dele_inhibit_ck ? k.PNU_X_P_dele_inhibit_ck(me) : 0;
  bool off = inhibited == 1 || eng_byte(kMeEnableByte + static_cast<size_t>(me)) == 2;
  if (sub && !off) {
    const LgBlockConvData* c = Lgblock_GetLgblockConvData(block);
    off = c && c->dualMe != 0;
  }
  if (off) clear_side(me, sub);
}

// Test hook: run between two holds of the configuration lock in a pass.
void (*g_between_holds)() = nullptr;
void between_holds() {
  if (g_between_holds) g_between_holds();
}

// The visit of block b in the cycle, under a hold of its own (see
// Status_Pass): the block's activity copied, the ME rule, the trace.
// True when the block was traced.
bool visit(int b) {
  // An inactive block is passed over without the lock: its activity is
  // an atomic, and a 0 read just before a rebuild sets it is a visit
  // just before that rebuild.  Block 0 takes the lock for the backup.
  if (b != 0 && pnlStatus_activeLgBlock[b] == 0) {
    wkActiveBlock[b] = 0;
    return false;
  }
  PmpConfigGuard guard;
  // Amid a pass of "Panel Main" the backup is left to that pass's last
  // tree's control: selections its messages made and its control pass has
  // not committed would show beside the paths of the last field.
  if (b == 0) LgBlock_BackupNodeStatusCommitted();
  wkActiveBlock[b] = pnlStatus_activeLgBlock[b];
  if (!wkActiveBlock[b]) return false;
  me_rule(b);
  if (wkActiveBlock[b] != 1) return false;
  node_traceActivePath(b, NODE_TRACE_TALLY, nullptr);
  return true;
}

void block_step() {
  last_pnlStatus_lgBlockNum = pnlStatus_lgBlockNum == 0 ? kLastBlock : pnlStatus_lgBlockNum - 1;
  if (pnlStatus_lgBlockNum > kLastBlock) {
    pnlStatus_lgBlockNum = 0;
    return;
  }
  int traced = 0;
  for (;;) {
    const int b = pnlStatus_lgBlockNum;
    if (b == last_pnlStatus_lgBlockNum) break;
    if (visit(b)) ++traced;
    ++pnlStatus_lgBlockNum;
    between_holds();
    if (pnlStatus_lgBlockNum > kLastBlock || traced >= kPnlStatusTracesPerPass) break;
  }
}

// Each row under a hold of its own.
void fader_step() {
  const PnlStatusLinks& k = PnlStatus_Links();
  for (const FaderRow& r : pnlStatus_FaderIndicatorTable) {
    if (wkActiveBlock[r.block] != 1) continue;
    void (*fn)(int) = r.fn == kFaderTrans ? k.pnu_x_pnl_fader_tally_v : k.pnu_x_dsk_pnl_fader_tally_v;
    if (!fn) continue;
    {
      PmpConfigGuard guard;
      fn(r.block);
    }
    between_holds();
  }
}

// Each call under a hold of its own.
void call_locked(void (*fn)()) {
  if (!fn) return;
  {
    PmpConfigGuard guard;
    fn();
  }
  between_holds();
}

void tail_step() {
  const PnlStatusLinks& k = PnlStatus_Links();
  call_locked(k.tlDspCheck);
  call_locked(k.pnlMacroCmd_encode);
  if (pnlDelay_LgBlockConvDataReSet.exchange(0) == 1) call_locked(LgBlockConvDataReSet);
  call_locked(k.MacroFcb_KfNumReSend);
  call_locked(k.TLMC_FileStatusCheck);
}

bool take_bit(std::atomic<uint32_t>& set, int s) {
  const uint32_t bit = 1u << s;
  return set.fetch_and(~bit) & bit;
}

void run_all(void (*const* fns)(int), const LgStatusHookKind* kinds, int n, int s) {
  for (int i = 0; i < n; ++i) LgN_call(fns[kinds[i]], s);
}

}  // namespace

int pnlStatus_startup() {
  if (!g_ready.load()) {
    sem_init(&sem_pnlStatus, 0, 0);
    g_ready.store(true);
  }
  return 0;
}

int pnlStatus_trig() {
  if (!g_ready.load()) return -1;
  sem_post(&sem_pnlStatus);
  return 0;
}

void Status_ThreadRun() { g_thread.Create(kPriority); }
void Status_ThreadHalt() { g_thread.Halt(); }

void Status_InitializeLocal() {
  const PnlStatusLinks& k = PnlStatus_Links();
  call(k.tlDspInit);
  call(k.MacroOnLineInit);
  {
    PmpConfigGuard guard;
    pnlStatus_activeLgBlockinit();
  }
  call(k.pnlStup_MaintenanceInit);
  memset(wkActiveBlock, 0, sizeof wkActiveBlock);
}

void Status_Dispatch() {
  if (sem_wait(&sem_pnlStatus) != 0) return;  // interrupted: the halt's signal
  Status_Pass();
}

// The pass holds the configuration lock in short holds, not whole: one
// for the retry of unsent records, one for the visit of each block of
// the cycle that is active (or block 0), one for each fader row and one
// for each call of the tail.  "Panel Main" and a rebuild on "PMP Rx",
// both of a higher priority, wait for one such hold at most.
//
// A rebuild, or holds of "Panel Main" (which run rebuild steps), may
// come between two holds.  Each hold looks its records up afresh: a
// trace reads its block's row of LgBlock_Info (node list, backup status)
// as it stands, the ME rule and the fader tallies their block's
// conversion entry and status area, the retry the device a record is
// bound to now; no hold keeps a pointer into the block model for the
// next.  What one hold leaves to the next is this thread's own: the
// cursor, the activity copies (wkActiveBlock), the unsent marks.  Those
// already outlive a pass and whatever rebuild comes between two passes:
// a cycle of the cursor spans several passes (3 traces a pass), and a
// fader row reads the activity copied at its block's last visit, often
// in an earlier pass.  A rebuild between two holds thus meets the pass
// in a state it already met between two passes.
void Status_Pass() {
  {
    PmpConfigGuard guard;  // the retry compares the kept records' devices with the bound ones
    PnlStatus_RetryUnsent();
  }
  between_holds();
  block_step();
  fader_step();
  tail_step();
}

void pnlStatus_activeLgBlockinit() {
  for (int b = 0; b < kPnlStatusBlocks; ++b)
    pnlStatus_activeLgBlock[b] = (lgBlock_getNodeList(b) && Lgblock_IsDetectedBlock(b)) ? 1 : 0;
}

void LgBlock_Status_MeRefresh(int s) {
  if (s >= 0 && s < kSetLines) LgBlock_Status_MeRefresh_flag.fetch_or(1u << s);
}
void LgBlock_Status_MeClear(int s) {
  if (s >= 0 && s < kSetLines) LgBlock_Status_MeClear_flag.fetch_or(1u << s);
}

void LgBlock_Status_MeRefreshClearExec() {
  static const LgStatusHookKind kAll[4] = {LGHK_XPT, LGHK_TRANS, LGHK_FLEX, LGHK_K_TRANS};
  static const LgStatusHookKind kXpt[1] = {LGHK_XPT};
  static const LgStatusHookKind kIdle[2] = {LGHK_K_TRANS, LGHK_TRANS};
  const LgNeighbours& n = LgBlock_Neighbours();
  for (int line = 0; line < LG_LINE_MAX; ++line) {
    const int s = Lgblock_GetMeXptSetLine(line);
    if (s < 0 || s >= kSetLines) continue;
    const bool me_line = s < 12;
    const LgStatusHookKind* kinds = me_line ? kAll : kXpt;
    const int count = me_line ? 4 : 1;
    if (take_bit(LgBlock_Status_MeClear_flag, s)) {
      take_bit(LgBlock_Status_MeRefresh_flag, s);
      run_all(n.status_clear, kinds, count, s);
    } else if (take_bit(LgBlock_Status_MeRefresh_flag, s)) {
      run_all(n.status_refresh, kinds, count, s);
    } else if (me_line) {
      run_all(n.status_refresh, kIdle, 2, s);
    }
  }
}

void Pnlstatus_SetPnlDelay_LgBlockConvDataReset(int flag) { pnlDelay_LgBlockConvDataReSet.store(flag); }

int pnlStatus_GetCursor() { return pnlStatus_lgBlockNum; }
uint8_t pnlStatus_GetActive(int b) { return (b >= 0 && b < kPnlStatusBlocks) ? pnlStatus_activeLgBlock[b].load() : uint8_t{0}; }
uint8_t pnlStatus_GetWorkActive(int b) { return (b >= 0 && b < kPnlStatusBlocks) ? wkActiveBlock[b] : 0; }
void pnlStatus_SetActiveForTest(int b, uint8_t active) {
  if (b >= 0 && b < kPnlStatusBlocks) pnlStatus_activeLgBlock[b] = active;
}

void PnlStatus_SetBetweenHoldsForTest(void (*fn)()) { g_between_holds = fn; }

void PnlStatus_ResetForTest() {
  for (auto& a : pnlStatus_activeLgBlock) a.store(0);
  memset(wkActiveBlock, 0, sizeof wkActiveBlock);
  pnlStatus_lgBlockNum = 0;
  last_pnlStatus_lgBlockNum = kLastBlock;
  pnlDelay_LgBlockConvDataReSet.store(0);
  LgBlock_Status_MeRefresh_flag.store(0);
  LgBlock_Status_MeClear_flag.store(0);
  PnlStatus_ClearUnsentForTest();
  g_between_holds = nullptr;
}
