// Event loops, their threads and the cross-thread request queue.
#include <openssl/crypto.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tv/tv_int.h"

void tv__log(const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  fprintf(stderr, "tv: %s\n", line);
}

void tv__list_init(tv_list_s* head) { head->next = head->prev = head; }
bool tv__list_empty(const tv_list_s* head) { return head->next == head; }
void tv__list_push(tv_list_s* head, tv_list_s* item) {
  item->prev = head->prev;
  item->next = head;
  head->prev->next = item;
  head->prev = item;
}
void tv__list_remove(tv_list_s* item) {
  item->prev->next = item->next;
  item->next->prev = item->prev;
  tv__list_init(item);
}

namespace {

tv_req_t* req_of(tv_list_s* l) { return reinterpret_cast<tv_req_t*>(l); }

// Appends every item of `from` to `to` (from becomes empty).
void list_splice(tv_list_s* to, tv_list_s* from) {
  if (tv__list_empty(from)) return;
  from->next->prev = to->prev;
  to->prev->next = from->next;
  from->prev->next = to;
  to->prev = from->prev;
  tv__list_init(from);
}

// Moves the requests of `handle` whose kinds are in `kinds` (a bit per
// kind) from `from` to `to`.
void list_take(tv_list_s* to, tv_list_s* from, const tv_handle_t* handle, unsigned kinds) {
  tv_list_s* l = from->next;
  while (l != from) {
    tv_list_s* next = l->next;
    if (req_of(l)->handle == handle && (kinds >> req_of(l)->type & 1u)) {
      tv__list_remove(l);
      tv__list_push(to, l);
    }
    l = next;
  }
}

// Tells a thread waiting in tv_listen that its request is done.
void listen_signal(tv_stream_t* s) {
  uv_mutex_lock(&s->listen_mutex);
  s->listen_done = 1;
  uv_cond_signal(&s->listen_cond);
  uv_mutex_unlock(&s->listen_mutex);
}

// A request removed before it ran: a write is called back with -125, a
// listen's waiting caller is released with -125, others are dropped.
void req_dispose(tv_req_t* req) {
  if (req->type == TV_REQ_WRITE) {
    tv__write_cancel(req);
  } else if (req->type == TV_REQ_LISTEN || req->type == TV_REQ_PIPE_LISTEN) {
    tv_stream_t* s = static_cast<tv_stream_t*>(req->handle);
    s->last_error = UV_ECANCELED;
    listen_signal(s);
  }
  free(req);
}

void req_run(tv_req_t* req) {
  tv_stream_t* s = static_cast<tv_stream_t*>(req->handle);
  switch (req->type) {
    case TV_REQ_CONNECT: tv__connect(s, req->host, req->service, req->connect_cb); break;
    case TV_REQ_LISTEN:
      tv__listen(s, req->host, req->service, req->backlog, req->connection_cb);
      listen_signal(s);
      break;
    case TV_REQ_READ_START: tv__read_start(s, req->read_cb); break;
    case TV_REQ_READ_STOP: tv__read_stop(s); break;
    case TV_REQ_WRITE: tv__write(req->wreq, s, req->base, req->len, req->write_cb); break;
    case TV_REQ_CLOSE: tv__close(req->handle, req->close_cb); break;
    case TV_REQ_TIMER_START:
      tv__timer_start(static_cast<tv_timer_t*>(req->handle), req->timer_cb, req->timeout, req->repeat);
      break;
    case TV_REQ_TIMER_STOP: tv__timer_stop(static_cast<tv_timer_t*>(req->handle)); break;
    case TV_REQ_PIPE_CONNECT: tv__pipe_connect(s, req->host, req->connect_cb); break;
    case TV_REQ_PIPE_LISTEN:
      tv__pipe_listen(s, req->host, req->backlog, req->connection_cb);
      listen_signal(s);
      break;
    case TV_REQ_LOOP_CLOSE: tv__loop_close(req->loop); break;
    default:
      // A caller waiting for a listen is still released.
      tv__log("request of unknown kind %d dropped", req->type);
      req_dispose(req);
      return;
  }
  free(req);
}

// Runs the queue: the requests are taken under the lock and run without
// it, so that an operation reaching tv__req_queue_erase (a close, a timer
// stop) and threads pushing meanwhile never wait on a lock held here.
void req_queue_run(tv_loop_t* loop) {
  uv_mutex_lock(&loop->mutex);
  list_splice(&loop->running, &loop->queue);
  uv_mutex_unlock(&loop->mutex);
  while (!tv__list_empty(&loop->running)) {
    tv_list_s* l = loop->running.next;
    tv__list_remove(l);
    req_run(req_of(l));
  }
}

void loop_async_cb(uv_async_t* async) { req_queue_run(static_cast<tv_loop_t*>(async->data)); }

void loop_walk_cb(uv_handle_t* h, void*) {
  if (uv_is_closing(h)) return;
  if (h->type == UV_TCP)
    tv__tcp_close_loop_handle(reinterpret_cast<uv_tcp_t*>(h));
  else
    uv_close(h, nullptr);
}

void loop_thread_cb(void* arg) {
  tv_loop_t* loop = static_cast<tv_loop_t*>(arg);
  // A write to a peer that already left fails with -32 on this thread
  // instead of ending the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  uv_run(&loop->loop, UV_RUN_DEFAULT);
  // Requests that arrived after the loop closed never run.
  tv_list_s left;
  tv__list_init(&left);
  uv_mutex_lock(&loop->mutex);
  list_splice(&left, &loop->queue);
  uv_mutex_unlock(&loop->mutex);
  list_splice(&left, &loop->running);
  while (!tv__list_empty(&left)) {
    tv_list_s* l = left.next;
    tv__list_remove(l);
    req_dispose(req_of(l));
  }
  OPENSSL_thread_stop();
}

}  // namespace

bool tv__on_loop_thread(const tv_loop_t* loop) {
  uv_thread_t self = uv_thread_self();
  return uv_thread_equal(&self, &loop->thread) != 0;
}

void tv_req_init(tv_req_t* req, tv_handle_t* handle, int type) {
  tv__list_init(&req->link);
  req->type = type;
  req->handle = handle;
}

tv_req_t* tv__req_new(tv_handle_t* handle, int type, const char* s1, const char* s2) {
  size_t n1 = s1 ? strlen(s1) + 1 : 0;
  size_t n2 = s2 ? strlen(s2) + 1 : 0;
  tv_req_t* req = static_cast<tv_req_t*>(calloc(1, sizeof(tv_req_t) + n1 + n2));
  if (!req) return nullptr;
  tv_req_init(req, handle, type);
  char* p = reinterpret_cast<char*>(req + 1);
  if (s1) {
    req->host = static_cast<char*>(memcpy(p, s1, n1));
    p += n1;
  }
  if (s2) req->service = static_cast<char*>(memcpy(p, s2, n2));
  return req;
}

void tv_req_queue_push(tv_loop_t* loop, tv_req_t* req) {
  uv_mutex_lock(&loop->mutex);
  tv__list_push(&loop->queue, &req->link);
  uv_mutex_unlock(&loop->mutex);
}

int tv_req_queue_flush(tv_loop_t* loop) {
  int r = uv_async_send(&loop->async);
  if (r != 0) tv__log("loop wake-up failed: %s", uv_strerror(r));
  return r;
}

int tv__req_submit(tv_loop_t* loop, tv_req_t* req) {
  tv_req_queue_push(loop, req);
  return tv_req_queue_flush(loop);
}

bool tv__req_queue_busy(tv_loop_t* loop) {
  if (!tv__list_empty(&loop->running)) return true;
  uv_mutex_lock(&loop->mutex);
  const bool queued = !tv__list_empty(&loop->queue);
  uv_mutex_unlock(&loop->mutex);
  return queued;
}

void tv__req_queue_erase_kinds(tv_loop_t* loop, tv_handle_t* handle, unsigned kinds) {
  tv_list_s gone;
  tv__list_init(&gone);
  uv_mutex_lock(&loop->mutex);
  list_take(&gone, &loop->queue, handle, kinds);
  uv_mutex_unlock(&loop->mutex);
  list_take(&gone, &loop->running, handle, kinds);
  while (!tv__list_empty(&gone)) {
    tv_list_s* l = gone.next;
    tv__list_remove(l);
    req_dispose(req_of(l));
  }
}

void tv__req_queue_erase(tv_loop_t* loop, tv_handle_t* handle) { tv__req_queue_erase_kinds(loop, handle, ~0u); }

void tv__req_queue_run_writes(tv_loop_t* loop, tv_handle_t* handle) {
  tv_list_s now;
  tv__list_init(&now);
  // The requests being run were queued before those still waiting.
  list_take(&now, &loop->running, handle, 1u << TV_REQ_WRITE);
  uv_mutex_lock(&loop->mutex);
  list_take(&now, &loop->queue, handle, 1u << TV_REQ_WRITE);
  uv_mutex_unlock(&loop->mutex);
  while (!tv__list_empty(&now)) {
    tv_list_s* l = now.next;
    tv__list_remove(l);
    req_run(req_of(l));
  }
}

void tv__loop_close(tv_loop_t* loop) { uv_walk(&loop->loop, loop_walk_cb, nullptr); }

int tv_loop_init(tv_loop_t* loop) {
  if (!loop) return UV_EINVAL;
  int r = uv_loop_init(&loop->loop);
  if (r != 0) return r;
  r = uv_mutex_init(&loop->mutex);
  if (r != 0) {
    uv_loop_close(&loop->loop);
    return r;
  }
  tv__list_init(&loop->queue);
  tv__list_init(&loop->running);
  loop->ending = 0;
  loop->closed = 0;
  r = uv_async_init(&loop->loop, &loop->async, loop_async_cb);
  if (r == 0) {
    loop->async.data = loop;
    r = uv_thread_create(&loop->thread, loop_thread_cb, loop);
    if (r == 0) return 0;
    uv_close(reinterpret_cast<uv_handle_t*>(&loop->async), nullptr);
    uv_run(&loop->loop, UV_RUN_NOWAIT);
  }
  uv_mutex_destroy(&loop->mutex);
  uv_loop_close(&loop->loop);
  return r;
}

tv_loop_t* tv_loop_new(void) {
  tv_loop_t* loop = static_cast<tv_loop_t*>(calloc(1, sizeof(tv_loop_t)));
  if (!loop) return nullptr;
  if (tv_loop_init(loop) != 0) {
    free(loop);
    return nullptr;
  }
  return loop;
}

namespace {

bool loop_closed(const tv_loop_t* loop) { return __atomic_load_n(&loop->closed, __ATOMIC_ACQUIRE) != 0; }

}  // namespace

int tv_loop_end(tv_loop_t* loop) {
  if (!loop) return UV_EINVAL;
  if (loop_closed(loop)) return 0;
  uv_mutex_lock(&loop->mutex);
  int r = 0;
  if (!loop->ending) {
    tv_req_t* req = tv__req_new(nullptr, TV_REQ_LOOP_CLOSE, nullptr, nullptr);
    if (!req) {
      r = UV_ENOMEM;
    } else {
      req->loop = loop;
      tv__list_push(&loop->queue, &req->link);
      loop->ending = 1;
    }
  }
  uv_mutex_unlock(&loop->mutex);
  // A repeated wake-up is harmless; a failed one is logged.
  return r != 0 ? r : tv_req_queue_flush(loop);
}

namespace {

// What is left once the loop thread has been joined.
int loop_release(tv_loop_t* loop) {
  __atomic_store_n(&loop->closed, 1, __ATOMIC_RELEASE);
  uv_mutex_destroy(&loop->mutex);
  return uv_loop_close(&loop->loop);
}

// Ends the loop thread; *joined tells whether it has ended.
int loop_close(tv_loop_t* loop, bool* joined) {
  *joined = false;
  if (!loop) return UV_EINVAL;
  if (loop_closed(loop)) {
    *joined = true;
    return 0;
  }
  // Joining the loop thread from itself would never return.
  if (tv__on_loop_thread(loop)) {
    tv__log("tv_loop_close called on the loop's own thread: refused");
    return -EDEADLK;
  }
  int r = tv_loop_end(loop);
  if (r != 0) return r;
  uv_thread_join(&loop->thread);
  *joined = true;
  return loop_release(loop);
}

}  // namespace

int tv_loop_close(tv_loop_t* loop) {
  bool joined;
  return loop_close(loop, &joined);
}

int tv_loop_delete(tv_loop_t* loop) {
  bool joined;
  int r = loop_close(loop, &joined);
  if (joined) free(loop);
  return r;
}

int tv_loop_try_delete(tv_loop_t* loop) {
  if (!loop) return UV_EINVAL;
  if (tv__on_loop_thread(loop)) return -EDEADLK;
  if (loop_closed(loop)) return tv_loop_delete(loop);
  uv_mutex_lock(&loop->mutex);
  const bool ending = loop->ending != 0;
  uv_mutex_unlock(&loop->mutex);
  if (!ending) return UV_EINVAL;
  int r = pthread_tryjoin_np(loop->thread, nullptr);
  if (r == EBUSY) return UV_EAGAIN;
  if (r != 0) return -r;
  r = loop_release(loop);
  free(loop);
  return r;
}
