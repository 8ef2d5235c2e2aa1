// Loop timers: start, stop and close from any thread; callbacks on the
// loop thread.
#include "tv/tv_int.h"

namespace {

void timer_cb(uv_timer_t* t) {
  tv_timer_t* timer = static_cast<tv_timer_t*>(t->data);
  if (timer->timer_cb) timer->timer_cb(timer);
}

void timer_close_cb(uv_handle_t* h) {
  tv_timer_t* timer = static_cast<tv_timer_t*>(h->data);
  tv__req_queue_erase(timer->loop, timer);
  if (timer->close_cb) timer->close_cb(timer);
}

// The libuv timer is set up on first use.
bool timer_ready(tv_timer_t* timer) {
  if (timer->timer.data) return true;
  int r = uv_timer_init(&timer->loop->loop, &timer->timer);
  if (r != 0) {
    tv__log("timer set-up failed: %s", uv_strerror(r));
    return false;
  }
  timer->timer.data = timer;
  return true;
}

}  // namespace

int tv_timer_init(tv_loop_t* loop, tv_timer_t* timer) {
  if (!loop || !timer) return UV_EINVAL;
  tv_handle_init(TV_TIMER, loop, timer);
  timer->timer.data = nullptr;
  timer->timer_cb = nullptr;
  return 0;
}

void tv__timer_start(tv_timer_t* timer, tv_timer_cb cb, uint64_t timeout, uint64_t repeat) {
  timer->timer_cb = cb;
  if (!timer_ready(timer)) return;
  uv_update_time(&timer->loop->loop);
  // A timer already closing refuses the start: its close callback is
  // what comes next.
  uv_timer_start(&timer->timer, timer_cb, timeout, repeat);
}

void tv__timer_stop(tv_timer_t* timer) {
  if (timer_ready(timer)) uv_timer_stop(&timer->timer);
}

void tv__timer_close(tv_timer_t* timer, tv_close_cb cb) {
  timer->close_cb = cb;
  if (!timer_ready(timer)) return;
  if (!uv_is_closing(reinterpret_cast<uv_handle_t*>(&timer->timer)))
    uv_close(reinterpret_cast<uv_handle_t*>(&timer->timer), timer_close_cb);
}

int tv_timer_start(tv_timer_t* timer, tv_timer_cb cb, uint64_t timeout, uint64_t repeat) {
  if (!timer) return UV_EINVAL;
  if (tv__on_loop_thread(timer->loop)) {
    tv__timer_start(timer, cb, timeout, repeat);
    return 0;
  }
  tv_req_t* req = tv__req_new(timer, TV_REQ_TIMER_START, nullptr, nullptr);
  if (!req) return UV_ENOMEM;
  req->timer_cb = cb;
  req->timeout = timeout;
  req->repeat = repeat;
  return tv__req_submit(timer->loop, req);
}

int tv_timer_stop(tv_timer_t* timer) {
  if (!timer) return UV_EINVAL;
  if (tv__on_loop_thread(timer->loop)) {
    tv__timer_stop(timer);
    // Starts and stops other threads queued for it are dropped too; a
    // queued close still runs, or the owner would never get its callback.
    tv__req_queue_erase_kinds(timer->loop, timer, 1u << TV_REQ_TIMER_START | 1u << TV_REQ_TIMER_STOP);
    return 0;
  }
  tv_req_t* req = tv__req_new(timer, TV_REQ_TIMER_STOP, nullptr, nullptr);
  if (!req) return UV_ENOMEM;
  return tv__req_submit(timer->loop, req);
}
