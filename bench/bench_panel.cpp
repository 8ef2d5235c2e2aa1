// Per-field cost of the "Panel Main" and "Panel Status" passes on a panel
// whose 173 blocks are all active, and the heap allocations of the status
// pass (there must be none).
//
// The panel carries every board type; every tree block has a bench tree
// whose tally function refreshes all LED records of its block through
// pnlSts_sendMsgLed, as the real tally functions do.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/msgq.h"
#include "fuzz_panel_common.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "node/node.h"
#include "pmp_if/ky_config.h"
#include "pmp_if/output/output.h"
#include "pnlmain/pnlmain.h"
#include "pnlstatus/pnlstatus.h"
#include "setup/setup_master.h"

// ---- heap allocation counter --------------------------------------------------------------
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocs{0};
void count() {
  if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace
extern "C" void* malloc(size_t n) {
  count();
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t a, size_t b) {
  count();
  return __libc_calloc(a, b);
}
extern "C" void* realloc(void* p, size_t n) {
  count();
  return __libc_realloc(p, n);
}

namespace {

// ---- the bench panel -------------------------------------------------------------------------
constexpr uint16_t kBenchTally = 960;
constexpr uint16_t E = NODE_BRANCH_END;
const uint16_t b0[] = {0, 0, 1, E}, b1[] = {1, 0, E};
const NODE_BODY kTree[] = {
    {0, "BENCH", b0, nodeControl_Std, NODE_FN_NONE, kBenchTally},
    {0, "ON", b1, nodeControl_Std, NODE_FN_NONE, kBenchTally},
};
const NODE_STATUS kStatus[] = {{0, 1, 1}, {0, NODE_CHILD_NONE, NODE_CHILD_NONE}};

// Every LED record of the block's area, state from the block number: the
// steady state, so nothing is posted once the first cycle has run.
void bench_tally(NODE_BODY* node, uint8_t* area, int) {
  if (!area || node->branch[0] != 0) return;
  const size_t n = lgarea_size(node->block) / LG_REC_LED;
  const size_t leds = n > 80 ? 80 : n;
  for (size_t i = 0; i < leds; ++i) {
    LgDevLedStatus_t* r = reinterpret_cast<LgDevLedStatus_t*>(area + i * LG_REC_LED);
    const PnlStsLedData d{1, uint8_t(1 + (node->block + i) % 2), uint8_t(node->block % 10)};
    pnlSts_sendMsgLed(r, &d);
  }
}

std::vector<uint8_t> g_sys(352);

void BuildPanel() {
  static bool built = false;
  if (built) return;
  built = true;
  xsys_set_sink(fuzz_panel::quiet);
  char tmpl[] = "/tmp/kes_bench_XXXXXX";
  const char* root = mkdtemp(tmpl);
  setenv("KESMUND_ROOT", root ? root : "/tmp", 1);
  setenv("KESMUND_KEY_BASE", std::to_string(400000000 + getpid() % 100000 * 2000).c_str(), 1);
  SysEnv_Load(true);
  System::SetUid(1);
  fuzz_panel::Setup();  // the panel of the fuzz targets: every board type, MEs on lines 0..3
  fuzz_panel::Configure();
  SetupMasterSysBuf = g_sys.data();
  for (uint8_t b : lgblock_num_pnux) LgBlock_SetDefaultTree(b, kTree, kStatus, 2);
  node_bindTally(kBenchTally, bench_tally);
  pnlMain_startup();
  pnlStatus_startup();
  outputTask_startup();
  {
    PmpConfigGuard guard;
    lgBlock_init();
  }
  for (int b = 0; b < LG_BLOCK_MAX; ++b) pnlStatus_SetActiveForTest(b, 1);
  // One whole cycle first: the records reach their steady state.
  for (int i = 0; i < 80; ++i) Status_Pass();
  Msgq_Drain(OutputMsgq_GetId(), kStdMsgBodySize);
}

void BM_PanelMainPass(benchmark::State& state) {
  BuildPanel();
  for (auto _ : state) Pnl_Pass();
}
BENCHMARK(BM_PanelMainPass);

// With switch events on the panel queue: `range(0)` presses per field.
void BM_PanelMainPassWithPresses(benchmark::State& state) {
  BuildPanel();
  StdMsg_QueueMessage m{};
  m.mtype = 1;
  m.body.category = STDMSG_CAT_PHS_DEV;
  const uint8_t rec[12] = {4, 2, 5, 1};  // the menu module on line 4
  memcpy(m.body.payload, rec, sizeof rec);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < state.range(0); ++i) Msgq_Send(PnlmainMsgq_GetId(), &m, 20);
    state.ResumeTiming();
    Pnl_Pass();
  }
}
BENCHMARK(BM_PanelMainPassWithPresses)->Arg(8);

void BM_PanelStatusPass(benchmark::State& state) {
  BuildPanel();
  g_allocs.store(0);
  uint64_t passes = 0;
  for (auto _ : state) {
    g_counting.store(true);
    Status_Pass();
    g_counting.store(false);
    ++passes;
  }
  state.counters["heap_allocs"] = benchmark::Counter(double(g_allocs.load()));
  state.counters["heap_allocs_per_field"] = benchmark::Counter(double(g_allocs.load()) / double(passes ? passes : 1));
  if (g_allocs.load() != 0) state.SkipWithError("the status pass allocated heap memory");
}
BENCHMARK(BM_PanelStatusPass);

}  // namespace

BENCHMARK_MAIN();
