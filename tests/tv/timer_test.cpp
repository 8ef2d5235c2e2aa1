// Loop timers.
#include <thread>

#include "tv_testutil.h"

using namespace tvtest;

namespace {

struct TimerProbe {
  Signal sig;
  tv_timer_t timer{};
  int fired = 0;
  bool closed = false, returned = false, early_close = false, wrong_thread = false;

  static TimerProbe* Of(tv_handle_t* h) { return static_cast<TimerProbe*>(h->data); }
  static void Fire(tv_timer_t* t) {
    TimerProbe* p = Of(t);
    bool on = OnThread(t->loop);
    p->sig.Notify([&] {
      ++p->fired;
      if (!on) p->wrong_thread = true;
    });
  }
  static void Closed(tv_handle_t* h) {
    TimerProbe* p = Of(h);
    p->sig.Notify([p] {
      p->closed = true;
      p->early_close = !p->returned;
    });
  }
  void Init(tv_loop_t* loop) {
    timer.data = this;
    ASSERT_EQ(0, tv_timer_init(loop, &timer));
  }
  int Fired() {
    std::lock_guard<std::mutex> lk(sig.mu());
    return fired;
  }
  void Close() {
    sig.Notify([this] { returned = true; });
    tv_close(&timer, Closed);
    ASSERT_TRUE(sig.WaitFor([this] { return closed; }));
  }
};

class TimerTest : public LoopTest {};

TEST_F(TimerTest, Schedules) {
  // (0, 0): once, on the next iteration.
  TimerProbe once;
  once.Init(loop_);
  ASSERT_EQ(0, tv_timer_start(&once.timer, TimerProbe::Fire, 0, 0));
  ASSERT_TRUE(once.sig.WaitFor([&] { return once.fired == 1; }));

  // (0, 10): fires, then again and again.
  TimerProbe repeat;
  repeat.Init(loop_);
  ASSERT_EQ(0, tv_timer_start(&repeat.timer, TimerProbe::Fire, 0, 10));
  ASSERT_TRUE(repeat.sig.WaitFor([&] { return repeat.fired >= 3; }));
  ASSERT_EQ(0, tv_timer_stop(&repeat.timer));

  // A restart replaces the schedule: a timer set for a minute fires now.
  TimerProbe restart;
  restart.Init(loop_);
  ASSERT_EQ(0, tv_timer_start(&restart.timer, TimerProbe::Fire, 60000, 0));
  ASSERT_EQ(0, tv_timer_start(&restart.timer, TimerProbe::Fire, 0, 0));
  ASSERT_TRUE(restart.sig.WaitFor([&] { return restart.fired == 1; }));

  // The single-shot timer stayed at one after the others ran.
  EXPECT_EQ(1, once.Fired());
  for (TimerProbe* p : {&once, &repeat, &restart}) {
    p->Close();
    EXPECT_FALSE(p->wrong_thread);
  }
}

// A start that another thread queued is dropped by a stop on the loop
// thread that runs first; a queued close survives the stop.
TEST_F(TimerTest, StopOnTheLoopThreadDropsQueuedStarts) {
  TimerProbe t;
  t.Init(loop_);
  RunOnLoop(loop_, [&] {
    std::thread other([&] {
      EXPECT_EQ(0, tv_timer_start(&t.timer, TimerProbe::Fire, 0, 0));
      t.sig.Notify([&] { t.returned = true; });
      EXPECT_EQ(0, tv_close(&t.timer, TimerProbe::Closed));
    });
    other.join();
    EXPECT_EQ(0, tv_timer_stop(&t.timer));
  });
  ASSERT_TRUE(t.sig.WaitFor([&] { return t.closed; }));
  RunOnLoop(loop_, [] {});  // a control event after the close
  EXPECT_EQ(0, t.Fired());
}

TEST_F(TimerTest, CloseOfANeverStartedTimerIsAsynchronous) {
  TimerProbe t;
  t.Init(loop_);
  RunOnLoop(loop_, [&] {
    tv_close(&t.timer, TimerProbe::Closed);
    t.sig.Notify([&] { t.returned = true; });
  });
  ASSERT_TRUE(t.sig.WaitFor([&] { return t.closed; }));
  EXPECT_FALSE(t.early_close);
  EXPECT_EQ(0, t.Fired());
}

}  // namespace
