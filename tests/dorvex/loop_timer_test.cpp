// Event loops and one-shot timers: the default loop, late callbacks for
// dead objects, the last share dropped on the loop's own thread, and the
// timer's start, stop, ids and restarts.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "dorvex/event_loop.h"
#include "dorvex/timer.h"
#include "net_testutil.h"

using dorvex::EventLoop;
using dorvex::EventLoopImpl;
using dorvex::Timer;
using nettest::Monitor;

namespace {

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Counts the expiries of a timer and where they ran.
struct Fired {
  Monitor mon;
  int count = 0;
  bool off_loop = false;
  std::shared_ptr<EventLoopImpl> loop;
  static void Cb(void* arg) {
    auto* f = static_cast<Fired*>(arg);
    bool here = f->loop ? f->loop->OnLoopThread() : true;
    f->mon.Change([&] {
      ++f->count;
      if (!here) f->off_loop = true;
    });
  }
  bool WaitCount(int n) {
    return mon.WaitFor([&] { return count >= n; });
  }
  int Count() {
    return mon.Read([&] { return count; });
  }
};

TEST(EventLoopTest, DefaultLoopIsOneLoopAndOneThreadWhateverTheCallers) {
  // A first thread lets a sanitizer start its own helper threads now.
  std::thread([] {}).join();
  int before = ThreadCount();
  std::vector<std::thread> threads;
  std::vector<EventLoopImpl*> seen(8, nullptr);
  std::atomic<bool> go{false};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      seen[i] = EventLoop::GetDefault().GetImpl().get();
    });
  go = true;
  for (auto& t : threads) t.join();
  for (EventLoopImpl* p : seen) EXPECT_EQ(seen[0], p);
  ASSERT_NE(nullptr, seen[0]->GetHandle());
  EXPECT_EQ(before + 1, ThreadCount());
  EXPECT_EQ(seen[0], EventLoop::GetDefault().GetImpl().get());
}

TEST(EventLoopTest, LastShareDroppedInsideTheLoopsOwnCallbackDoesNotHang) {
  struct Holder {
    std::unique_ptr<Timer> timer;
    Monitor mon;
    bool returned = false;
  } h;
  {
    EventLoop loop;
    h.timer = std::make_unique<Timer>(loop);
  }
  // The timer holds the last share of the loop; its callback drops it
  // (joining the loop's thread there would never return).
  ASSERT_EQ(0, h.timer->Start([](void* arg) {
    auto* hh = static_cast<Holder*>(arg);
    hh->timer.reset();
    hh->mon.Change([&] { hh->returned = true; });
  }, 0, &h).Code());
  EXPECT_TRUE(h.mon.WaitFor([&] { return h.returned; }));
}

// A loop whose last share goes inside its own callback while the
// process exits: the exit waits for its thread, which frees its OpenSSL
// state before the library cleanups at the end of the exit run (OpenSSL's
// among them: what the thread left then would be reported as leaked, or
// its locks freed under it).
struct ExitProbe {
  Monitor mon;
  std::unique_ptr<Timer> timer;
  bool in_callback = false;
  bool exiting = false;
  std::atomic<bool> thread_ended{false};

  static ExitProbe*& Current() {
    static ExitProbe* p = nullptr;
    return p;
  }
  // Set as the loop thread ends, after its OpenSSL state is freed.
  struct OnThreadEnd {
    ~OnThreadEnd() { Current()->thread_ended = true; }
  };
  static void AtExit() {
    ExitProbe* p = Current();
    p->mon.Change([&] { p->exiting = true; });
  }

  static void Run() {
    auto* p = Current() = new ExitProbe;  // the loop thread may still use it at exit
    {
      EventLoop loop;
      p->timer = std::make_unique<Timer>(loop);
    }
    dorvex::Error e = p->timer->Start([](void* arg) {
      static thread_local OnThreadEnd on_end;
      (void)&on_end;
      auto* q = static_cast<ExitProbe*>(arg);
      q->mon.Change([&] { q->in_callback = true; });
      // The timer's last share, and with it the loop's, goes once this
      // returns, with the exit under way.
      q->mon.WaitFor([&] { return q->exiting; });
    }, 0, p);
    if (e.Code() != dorvex::kSuccess || !p->mon.WaitFor([&] { return p->in_callback; })) exit(3);
    p->timer.reset();
    atexit(AtExit);
    exit(0);
  }
};

// With the shared libraries' own cleanups, after every exit handler.
__attribute__((destructor)) void ReportExitProbe() {
  if (ExitProbe* p = ExitProbe::Current())
    fprintf(stderr, p->thread_ended ? "loop thread ended before the cleanup\n" : "loop thread still running\n");
}

TEST(EventLoopDeathTest, LoopEndedOnItsOwnThreadDuringTheExitIsWaitedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitProbe::Run(), ::testing::ExitedWithCode(0), "loop thread ended before the cleanup");
}

TEST(EventLoopTest, CloseOfAHandleWithAnEventOfUnknownTypeLogsAndFreesIt) {
  nettest::LogCapture logs;
  auto* handle = static_cast<tv_timer_t*>(malloc(sizeof(tv_timer_t)));
  handle->data = new EventLoopImpl::Event(static_cast<EventLoopImpl::EventType>(7));
  EventLoopImpl::OnClose(handle);  // the event and the handle are freed (leak check)
  EXPECT_EQ(0, logs.Level("BUG: invalid type of event"));
}

class TimerTest : public ::testing::Test {
 protected:
  EventLoop loop_;
};

TEST_F(TimerTest, StartTwiceIsRefusedAndTheFirstStartFiresOnceOnTheLoopThread) {
  Fired f;
  f.loop = loop_.GetImpl();
  Timer t(loop_);
  EXPECT_EQ(-1, t.GetId());
  ASSERT_EQ(0, t.Start(Fired::Cb, 20, &f).Code());
  EXPECT_EQ(17, t.Start(Fired::Cb, 0, &f).Code());
  ASSERT_TRUE(f.WaitCount(1));
  // A control timer started later fires after any second expiry would.
  Fired control;
  Timer c(loop_);
  ASSERT_EQ(0, c.Start(Fired::Cb, 50, &control).Code());
  ASSERT_TRUE(control.WaitCount(1));
  EXPECT_EQ(1, f.Count());
  EXPECT_FALSE(f.mon.Read([&] { return f.off_loop; }));
}

TEST_F(TimerTest, StoppedOrDroppedTimersNeverFire) {
  Fired stopped, dropped, control;
  Timer t(loop_);
  ASSERT_EQ(0, t.Start(Fired::Cb, 30, &stopped).Code());
  int32_t id = t.GetId();
  t.Stop();
  EXPECT_EQ(id, t.GetId());
  {
    Timer gone(loop_);
    ASSERT_EQ(0, gone.Start(Fired::Cb, 30, &dropped).Code());
  }
  Timer c(loop_);
  ASSERT_EQ(0, c.Start(Fired::Cb, 300, &control).Code());
  ASSERT_TRUE(control.WaitCount(1));
  EXPECT_EQ(0, stopped.Count());
  EXPECT_EQ(0, dropped.Count());
  // A stopped timer starts again, with a new id.
  ASSERT_EQ(0, t.Start(Fired::Cb, 0, &stopped).Code());
  EXPECT_NE(id, t.GetId());
  ASSERT_TRUE(stopped.WaitCount(1));
}

TEST_F(TimerTest, ConsecutiveStartsTakeConsecutiveIdsAndCopiesShareTheTimer) {
  Fired f, control;
  Timer a(loop_), b(loop_);
  Timer copy(a);  // made before the start
  ASSERT_EQ(0, a.Start(Fired::Cb, 30, &f).Code());
  ASSERT_EQ(0, b.Start(Fired::Cb, 30, &f).Code());
  EXPECT_EQ(a.GetId() + 1, b.GetId());
  EXPECT_EQ(a.GetId(), copy.GetId());
  copy.Stop();
  b.Stop();
  Timer c(loop_);
  ASSERT_EQ(0, c.Start(Fired::Cb, 200, &control).Code());
  ASSERT_TRUE(control.WaitCount(1));
  EXPECT_EQ(0, f.Count());
}

TEST_F(TimerTest, CallbackRestartsTheSameTimerAThousandTimes) {
  struct Chain {
    std::unique_ptr<Timer> timer;
    Monitor mon;
    int runs = 0;
    int refused = 0;
  } ch;
  ch.timer = std::make_unique<Timer>(loop_);
  static constexpr int kRuns = 1000;
  // The chain: each expiry starts the same timer again at 0 ms.
  struct Restart {
    static void Cb(void* arg) {
      auto* c = static_cast<Chain*>(arg);
      const int n = c->mon.Read([&] { return c->runs + 1; });
      const bool refused = n < kRuns && c->timer->Start(Restart::Cb, 0, c).Code() != 0;
      // The chain's last touch: the test may end as soon as it sees the count.
      c->mon.Change([&] {
        c->runs = n;
        if (refused) ++c->refused;
      });
    }
  };
  ASSERT_EQ(0, ch.timer->Start(Restart::Cb, 0, &ch).Code());
  ASSERT_TRUE(ch.mon.WaitFor([&] { return ch.runs >= kRuns; }));
  EXPECT_EQ(0, ch.mon.Read([&] { return ch.refused; }));
}

TEST(TimerHandleTest, StartsOnTheDefaultLoop) {
  Fired f;
  Timer t(EventLoop::GetDefault());
  ASSERT_EQ(0, t.Start(Fired::Cb, 0, &f).Code());
  EXPECT_TRUE(f.WaitCount(1));
}

}  // namespace
