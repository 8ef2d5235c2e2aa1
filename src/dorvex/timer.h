// One-shot timers on an event loop: the callback runs once, on the loop
// thread, the given number of milliseconds after the start.
#pragma once
#include <cstdint>
#include <memory>

#include "dorvex/error.h"
#include "dorvex/event_loop.h"
#include "dorvex/mutex.h"

namespace dorvex {

typedef void (*TimerCallback)(void* arg);

// Copies share one timer: any copy starts and stops it.
class Timer {
 public:
  explicit Timer(const EventLoop& loop);
  explicit Timer(const std::shared_ptr<EventLoopImpl>& loop);
  Timer(const Timer&) = default;
  Timer& operator=(const Timer&) = default;
  virtual ~Timer();

  // -1 before the first start, else the id of the latest start.
  int32_t GetId() const;
  // 17 while running; every successful start takes a new id.  The
  // callback may start the same timer again.
  Error Start(TimerCallback cb, uint32_t timeout_ms, void* arg) const;
  // A stop that lands after the expiry has begun (between the firing's
  // own stop and its callback) cannot cancel that callback.
  void Stop() const;

  const std::shared_ptr<TimerImpl>& GetImpl() const { return impl_; }

 private:
  std::shared_ptr<TimerImpl> impl_;
};

class TimerImpl {
 public:
  explicit TimerImpl(const std::shared_ptr<EventLoopImpl>& loop);
  ~TimerImpl();

  int32_t GetId();
  Error Start(TimerCallback cb, uint32_t timeout_ms, void* arg, EventLoopImpl::TimerEvent* event);
  void Stop();
  // Stops a running timer; false when it was not running (it has fired,
  // or its expiry is on its way to the callback).
  bool Cancel();
  // The loop's expiry of `record` (loop thread).
  void OnTimer(tv_timer_t* record);

 private:
  void StopLocked();

  int32_t id_ = -1;
  int32_t running_ = 0;
  TimerCallback cb_ = nullptr;
  void* arg_ = nullptr;
  tv_timer_t* record_ = nullptr;
  mutex mutex_;
  std::shared_ptr<EventLoopImpl> loop_;
};

}  // namespace dorvex
