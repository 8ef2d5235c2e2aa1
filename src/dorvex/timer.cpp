// One-shot timers: start, stop, expiry and the timer id counter.
#include "dorvex/timer.h"

#include <cstdlib>
#include <new>

#include "dorvex/log.h"

namespace dorvex {
namespace {

// Ids of successful starts: 0, 1, 2, ... (unsigned, so that the counter
// wraps by definition; read as signed ids).
int32_t NextId() {
  static mutex* m = new mutex;  // lives as long as the process
  static uint32_t counter = 0;
  lock_guard<mutex> lk(*m);
  return static_cast<int32_t>(counter++);
}

}  // namespace

Timer::Timer(const EventLoop& loop) : impl_(std::make_shared<TimerImpl>(loop.GetImpl())) {}
Timer::Timer(const std::shared_ptr<EventLoopImpl>& loop) : impl_(std::make_shared<TimerImpl>(loop)) {}
Timer::~Timer() = default;

int32_t Timer::GetId() const { return impl_ ? impl_->GetId() : -1; }

Error Timer::Start(TimerCallback cb, uint32_t timeout_ms, void* arg) const {
  if (!impl_) return Error(kInvalidArgument);
  Error result(kNoMemory);
  try {
    auto* event = new EventLoopImpl::TimerEvent(impl_);
    result = impl_->Start(cb, timeout_ms, arg, event);
    if (result.Code() != kSuccess) delete event;
  } catch (const std::bad_alloc&) {
    DORVEX_LOG(log::kError, "no memory");
    return Error(kNoMemory);
  }
  return result;
}

void Timer::Stop() const {
  if (impl_) impl_->Stop();
}

TimerImpl::TimerImpl(const std::shared_ptr<EventLoopImpl>& loop) : loop_(loop) {}

TimerImpl::~TimerImpl() { Stop(); }

int32_t TimerImpl::GetId() {
  lock_guard<mutex> lk(mutex_);
  return id_;
}

Error TimerImpl::Start(TimerCallback cb, uint32_t timeout_ms, void* arg, EventLoopImpl::TimerEvent* event) {
  lock_guard<mutex> lk(mutex_);
  if (running_) return Error(kAlreadyInProgress);
  tv_loop_t* loop = loop_ ? loop_->GetHandle() : nullptr;
  if (!loop) return Error(kNoMemory);  // the loop could not be made
  tv_timer_t* record = static_cast<tv_timer_t*>(malloc(sizeof(tv_timer_t)));
  if (!record) return Error(kNoMemory);
  int r = tv_timer_init(loop, record);
  if (r == 0) {
    record->data = event;
    r = tv_timer_start(record, EventLoopImpl::OnTimer, timeout_ms, 0);
  }
  if (r != 0) {
    DORVEX_LOG(log::kError, "fail to start timer: %s", tv_strerror(nullptr, r));
    free(record);
    return Error(r, 0);
  }
  record_ = record;
  id_ = NextId();
  running_ = 1;
  cb_ = cb;
  arg_ = arg;
  return Error(kSuccess);
}

void TimerImpl::StopLocked() {
  running_ = 0;
  tv_timer_stop(record_);
  tv_close(record_, EventLoopImpl::OnClose);
  record_ = nullptr;
}

void TimerImpl::Stop() {
  lock_guard<mutex> lk(mutex_);
  if (running_) StopLocked();
}

bool TimerImpl::Cancel() {
  lock_guard<mutex> lk(mutex_);
  if (!running_) return false;
  StopLocked();
  return true;
}

void TimerImpl::OnTimer(tv_timer_t* record) {
  TimerCallback cb;
  void* arg;
  {
    lock_guard<mutex> lk(mutex_);
    // An expiry of a record already stopped (a stop queued from another
    // thread, then a new start) is not this start's.
    if (!running_ || record != record_) return;
    StopLocked();
    cb = cb_;
    arg = arg_;
  }
  if (cb) cb(arg);
}

}  // namespace dorvex
