/*
 * Runs real threads through Sthread to check how a run starts, ends by halt, join or cancel, and
 * starts again, then checks the list ThreadMonitor prints. The thread bodies block on one
 * semaphore and report through atomics, which a test polls before it stops a blocked thread. The
 * fixture zeroes the semaphore and both counters and opens a log in its own temporary directory,
 * so log checks see only their own test's lines.
 */
#include <gtest/gtest.h>
#include <semaphore.h>

#include <atomic>
#include <string>

#include "common/flog.h"
#include "common/sysenv.h"
#include "common/xsys.h"
#include "system/sthread.h"
#include "system/system_signal.h"
#include "testutil.h"

using testutil::SyslogCapture;

namespace {
sem_t g_never;
std::atomic<int> g_finalized{0};
std::atomic<int> g_passes{0};
pthread_t g_init_thread;

void init_rec(void*) { g_init_thread = pthread_self(); }
void wait_once(void*) {
  // Counted before the wait, since a thread blocked below could not report that its body had been
  // entered.
  g_passes++;
  sem_wait(&g_never);  // interrupted by the halt's SIGINT
}
std::atomic<bool> g_stubborn_waiting{false};
void wait_stubborn(void*) {
  g_stubborn_waiting = true;
  // A signal makes sem_wait return -1 and the loop waits again, so the halt's SIGINT cannot end
  // this body. sem_wait is a cancellation point, so a cancel can.
  while (sem_wait(&g_never) != 0) {
  }
}
void fin(void*) { g_finalized++; }

class SthreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_NO_RT", "1", 1);
    SysEnv_Load(true);
    // Back to 0 for each test, so a post left by one cannot let another's wait through.
    sem_init(&g_never, 0, 0);
    signal_init();
    g_finalized = 0;
    g_passes = 0;
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
    SyslogCapture::Clear();
    xsys_set_sink(SyslogCapture::sink);
  }
  void TearDown() override {
    xsys_set_sink(nullptr);
    flog_close();
    Signal_ResetForTest();
  }
  std::string log() { return testutil::ReadFile(dir.path() + "/kesmund1.log"); }
  testutil::TempDir dir;
};
}  // namespace

TEST_F(SthreadTest, HaltBreaksABlockedWait) {
  Sthread t("Blocked", init_rec, wait_once, fin, nullptr, false);
  t.Create(10);
  EXPECT_TRUE(pthread_equal(g_init_thread, pthread_self()));  // initialize ran on the caller
  while (g_passes.load() == 0) usleep(1000);
  t.Halt();
  // Read straight after Halt with no polling: Halt must not return before finalize has run and the
  // thread is over.
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(1, g_finalized.load());
  std::string l = log();
  EXPECT_NE(std::string::npos, l.find("<Thread START: ["));
  EXPECT_NE(std::string::npos, l.find("] Blocked>"));
  EXPECT_NE(std::string::npos, l.find("<Thread  HALT: ["));
  EXPECT_EQ(std::string::npos, l.find("Cancel Thread"));
  EXPECT_TRUE(SyslogCapture::Has("(start): Blocked>"));
  EXPECT_TRUE(SyslogCapture::Has("(halt): Blocked>"));
  EXPECT_FALSE(IsSignalTerm());  // the halt's own SIGINT is not a stop request
}

// The operating system shows each thread by its name, cut to 15 characters.
TEST_F(SthreadTest, ThreadCarriesItsNameInTheSystem) {
  struct Case {
    const char* name;
    const char* shown;
  };
  // The second name has 16 characters, one too many, and loses its last c; the first has 12 and
  // stays whole.
  const Case cases[] = {{"Panel Main V", "Panel Main V"}, {"MENU IF RecvProc", "MENU IF RecvPro"}};
  for (const Case& c : cases) {
    // Without this, the second case would pass its poll on the first thread's count.
    g_passes = 0;
    Sthread t(c.name, nullptr, wait_once, nullptr, nullptr, false);
    t.Create(10);
    while (g_passes.load() == 0) usleep(1000);
    char got[32] = {};
    EXPECT_EQ(0, pthread_getname_np(t.Handle(), got, sizeof got));
    EXPECT_STREQ(c.shown, got) << c.name;
    t.Halt();
  }
}

TEST_F(SthreadTest, StubbornThreadIsCancelled) {
  g_stubborn_waiting = false;
  Sthread t("Stubborn", nullptr, wait_stubborn, fin, nullptr, false);
  t.Create(10);
  // Halt only once the thread is in its wait (a halt before that would
  // end it at its first check, with no cancel).
  for (int i = 0; i < 20000 && !g_stubborn_waiting; ++i) usleep(1000);
  ASSERT_TRUE(g_stubborn_waiting);
  t.Halt();
  EXPECT_NE(std::string::npos, log().find(ERR_PFX "Cancel Thread [Stubborn]\n"));
  EXPECT_TRUE(SyslogCapture::Has("Cancel Thread [Stubborn]\n", 3));
  EXPECT_EQ(0, g_finalized.load());  // cancelled: no finalize
}

TEST_F(SthreadTest, NullFinalizeAndNeverCreated) {
  Sthread never("Never", nullptr, wait_once, nullptr, nullptr, false);
  never.Halt();  // nothing to stop
  never.Join();
  // This body never blocks, so the count of 1 below relies on the run-once flag, the last
  // argument.
  Sthread once("Once", nullptr, [](void*) { g_passes++; }, nullptr, nullptr, true);
  once.Create(10);
  once.Join();
  EXPECT_EQ(1, g_passes.load());
  EXPECT_EQ(0, g_finalized.load());
}

// The panel's restart paths start a thread object again once it has been
// halted or joined: the new run dispatches, finalizes and halts like the first.
TEST_F(SthreadTest, CreatedAgainAfterItsEnd) {
  struct Case {
    const char* how;
    bool run_once;
    void (*end)(Sthread&);
  };
  const Case cases[] = {
      {"halted in its wait", false, [](Sthread& t) { t.Halt(); }},
      {"run once, joined", true, [](Sthread& t) { t.Join(); }},
  };
  // Gives up after 20000 sleeps of 1 ms, at least 20 s, so a run that never dispatches fails
  // instead of hanging.
  auto until_passes = [](int n) {
    for (int i = 0; i < 20000 && g_passes.load() < n; ++i) usleep(1000);
    return g_passes.load() >= n;
  };
  for (const Case& c : cases) {
    g_passes = 0;
    g_finalized = 0;
    Sthread t("Again", nullptr, wait_once, fin, nullptr, c.run_once);
    if (c.run_once) {  // each run's one pass goes through its wait
      // One post per run takes the semaphore from 2 to 1 to 0. Nothing halts these runs, so one
      // without a post would stay in its wait.
      sem_post(&g_never);
      sem_post(&g_never);
    }
    for (int run = 1; run <= 2; ++run) {
      t.Create(10);
      // The counters are not cleared between runs: run 2 needs 2 passes in total and expects 2
      // finalizes.
      ASSERT_TRUE(until_passes(run)) << c.how << ", run " << run;
      c.end(t);
      EXPECT_FALSE(t.Running()) << c.how << ", run " << run;
      EXPECT_EQ(run, g_finalized.load()) << c.how << ", run " << run;
    }
  }
  EXPECT_EQ(std::string::npos, log().find("already started"));
  EXPECT_EQ(std::string::npos, log().find("Cancel Thread"));
}

TEST(ThreadMonitorTest, ListsThirtyAndEndedThreads) {
  ThreadMonitor mon;
  // The same thread id is registered 31 times: duplicates get their own entries, and the 31st
  // exceeds the limit of 30.
  for (int i = 0; i < 31; ++i) mon.Register(pthread_self(), "main");
  EXPECT_EQ(30u, mon.Count());
  mon.MarkEnded(pthread_self());
  testutil::PrintCapture::buf().clear();
  mon.Show(testutil::PrintCapture::pf);
  auto lines = testutil::Lines(testutil::PrintCapture::buf());
  // Three heading lines and 30 rows: ending a thread does not remove its row.
  ASSERT_EQ(33u, lines.size());
  EXPECT_EQ("[ Thread List (30)]", lines[0]);
  EXPECT_EQ("( SCHED_FIFO prio max/min : 99/1)", lines[1]);
  EXPECT_EQ("    ADDR      NAME              PRIORITY  POLICY       STACK SIZE   ", lines[2]);
  char head[128];
  snprintf(head, sizeof head, " 0  %08x              main         0  SCHED_?      0x0000_0000  ",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(pthread_self()))));
  EXPECT_EQ(head, lines[3]);
}
