// "Panel Main" with the threads it starts: a halt stops its pass loop and
// every thread it started before the panel singletons are freed.
#include <unistd.h>

#include <atomic>

#include "pmp_if/pmp_socket.h"
#include "pnl_fixture.h"
#include "system/system_signal.h"

namespace pnl_test {
namespace {

std::vector<std::string>& calls() {
  static std::vector<std::string> v;
  return v;
}
std::atomic<int> g_passes{0};
int g_passes_at_free = -1;

class PanelThreadsTest : public PnlFixture {
 protected:
  void SetUp() override {
    setenv("KESMUND_NO_RT", "1", 1);
    PnlFixture::SetUp();
    signal_init();
  }
  void TearDown() override {
    PnlFixture::TearDown();
    Signal_ResetForTest();
  }
};

TEST_F(PanelThreadsTest, HaltStopsEveryThreadBeforeTheSingletonsAreFreed) {
  PnlMainLinks& k = PnlMain_Links();
  // The names made in place (GCC 12 at -O2 warns a false bound on moving
  // a temporary string of 16 characters or more).
  k.Vmain_ThreadRun = [] { calls().emplace_back("Panel Main V run"); };
  k.Tally_ThreadRun = [] { calls().push_back("Tally run"); };
  k.Vmain_ThreadHalt = [] { calls().emplace_back("Panel Main V halt"); };
  k.Tally_ThreadHalt = [] { calls().push_back("Tally halt"); };
  k.sysStat_Scan = [] { ++g_passes; };  // once per pass
  k.free_step[PFS_pnu_x_FP_SsVurozOde_memfree] = [] {
    calls().push_back("first free");
    g_passes_at_free = g_passes.load();
  };
  k.free_step[PFS_TL_CmdSynchronizer_initStrct] = [] { calls().push_back("last free"); };
  PmpSocket_SetPortForTest(0);

  Pnl_ThreadRun();
  for (int i = 0; i < 100 && g_passes.load() < 3; ++i) {
    pnlMain_trig();
    pnlStatus_trig();
    usleep(10000);
  }
  ASSERT_GE(g_passes.load(), 3);
  EXPECT_GE(PmpSocket_GetPort(), 0);  // "PMP Rx" listens

  Pnl_ThreadHalt();
  const std::vector<std::string> want = {"Panel Main V run", "Tally run", "Panel Main V halt", "Tally halt",
                                         "first free", "last free"};
  EXPECT_EQ(want, calls());
  // The pass loop had ended: a field post after the halt runs no pass.
  pnlMain_trig();
  usleep(50000);
  EXPECT_EQ(g_passes_at_free, g_passes.load());
  EXPECT_EQ(-1, PmpSocket_GetPort());
}

}  // namespace
}  // namespace pnl_test
