// Inside the stream transport library: the request queue, the
// loop-thread operations and the callbacks shared by the stream kinds.
#pragma once
#include "tv/tv.h"

// Request kinds.
enum {
  TV_REQ_CONNECT = 0,
  TV_REQ_LISTEN = 1,
  TV_REQ_READ_START = 2,
  TV_REQ_READ_STOP = 3,
  TV_REQ_WRITE = 4,
  TV_REQ_CLOSE = 5,
  TV_REQ_TIMER_START = 6,
  TV_REQ_TIMER_STOP = 7,
  TV_REQ_PIPE_CONNECT = 8,
  TV_REQ_PIPE_LISTEN = 9,
  TV_REQ_LOOP_CLOSE = 10,
};

// One queued operation: one malloc block, copied strings behind it.
struct tv_req_t {
  tv_list_s link;
  int type;
  tv_handle_t* handle;
  char* host;
  char* service;
  int backlog;
  tv_connect_cb connect_cb;
  tv_connection_cb connection_cb;
  tv_read_cb read_cb;
  tv_write_t* wreq;
  char* base;
  size_t len;
  tv_write_cb write_cb;
  tv_close_cb close_cb;
  tv_timer_cb timer_cb;
  uint64_t timeout;
  uint64_t repeat;
  tv_loop_t* loop;
};

// Lists.
void tv__list_init(tv_list_s* head);
bool tv__list_empty(const tv_list_s* head);
void tv__list_push(tv_list_s* head, tv_list_s* item);
void tv__list_remove(tv_list_s* item);

// A line on standard error (the library has no other log).
void tv__log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Queue.
bool tv__on_loop_thread(const tv_loop_t* loop);
// A request with room for the given strings (none when out of memory).
tv_req_t* tv__req_new(tv_handle_t* handle, int type, const char* s1, const char* s2);
void tv_req_init(tv_req_t* req, tv_handle_t* handle, int type);
void tv_req_queue_push(tv_loop_t* loop, tv_req_t* req);
int tv_req_queue_flush(tv_loop_t* loop);
// Push and wake: 0, or the wake-up's error.
int tv__req_submit(tv_loop_t* loop, tv_req_t* req);
// Loop thread: requests of other threads are waiting to run.  An operation
// of the loop thread itself that must keep its place after them (a write)
// joins the queue then.
bool tv__req_queue_busy(tv_loop_t* loop);
// Push, wake and wait until the loop thread ran the listen request; its
// result (the stream's last error).
int tv__req_submit_wait(tv_stream_t* stream, tv_req_t* req);
// Removes (and cancels) every queued request of the handle.  Loop thread.
void tv__req_queue_erase(tv_loop_t* loop, tv_handle_t* handle);
// The same for the kinds in `kinds` (a bit per kind) only.
void tv__req_queue_erase_kinds(tv_loop_t* loop, tv_handle_t* handle, unsigned kinds);
// Runs now, in their order, the handle's writes still queued.  Loop thread.
void tv__req_queue_run_writes(tv_loop_t* loop, tv_handle_t* handle);
void tv__loop_close(tv_loop_t* loop);

// Loop-thread operations, dispatched by kind.
void tv__connect(tv_stream_t* stream, const char* host, const char* service, tv_connect_cb cb);
void tv__listen(tv_stream_t* stream, const char* host, const char* service, int backlog,
                tv_connection_cb cb);
void tv__read_start(tv_stream_t* stream, tv_read_cb cb);
void tv__read_stop(tv_stream_t* stream);
void tv__write(tv_write_t* req, tv_stream_t* stream, char* base, size_t len, tv_write_cb cb);
void tv__close(tv_handle_t* handle, tv_close_cb cb);

// The operations of one stream kind; a kind without an entry refuses
// the operation with -22 through its callback.
struct tv_stream_ops {
  void (*connect)(tv_stream_t*, const char*, const char*, tv_connect_cb);
  void (*listen)(tv_stream_t*, const char*, const char*, int, tv_connection_cb);
  void (*read_start)(tv_stream_t*, tv_read_cb);
  void (*read_stop)(tv_stream_t*);
  void (*write)(tv_write_t*, tv_stream_t*, char*, size_t, tv_write_cb);
  void (*close)(tv_stream_t*, tv_close_cb);
  // The stream this one runs over (itself for TCP).
  const tv_stream_t* (*tcp_of)(const tv_stream_t*);
  // WebSocket kinds: the close code of the frame parser and the HTTP
  // status of the handshake response.
  void (*ws_status)(const tv_stream_t*, int* close_code, int* http_status);
};
// Streams over an inner stream (TLS, WebSocket).  `in` is a new inner
// stream (none when it could not be made) whose data already points to
// the outer stream; on success it goes into `*slot`.  A connect failure
// reaches the outer stream's connect callback later; a listen failure is
// the outer stream's last error.
void tv__connect_layered(tv_stream_t* outer, tv_stream_t** slot, tv_stream_t* in, const char* host,
                         const char* service, tv_connect_cb cb);
void tv__listen_layered(tv_stream_t* outer, tv_stream_t** slot, tv_stream_t* in, const char* host,
                        const char* service, int backlog, tv_connection_cb cb);
extern const tv_stream_ops tv__tcp_ops;
extern const tv_stream_ops tv__pipe_ops;
extern const tv_stream_ops tv__ws_ops;
extern const tv_stream_ops tv__ssl_ops;
const tv_stream_ops* tv__stream_ops(int type);

// Shared callbacks.
void tv__handle_alloc_cb(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
void tv__stream_read_cb(uv_stream_t* handle, ssize_t nread, const uv_buf_t* buf);
void tv__stream_write_cb(uv_write_t* req, int status);
void tv__stream_delayed_write_cb(tv_write_t* req, int status);
void tv__stream_delayed_connect_cb(tv_stream_t* stream, int status);
void tv__write_cancel(tv_req_t* req);
void tv__handle_free_handle(tv_handle_t* handle);
void tv__handle_free_uv_handle(uv_handle_t* handle);
// Fills the write request and applies the checks every stream write
// shares: false when refused (the refusal is on its way).
bool tv__stream_write_check(tv_write_t* req, tv_stream_t* stream, char* base, size_t len,
                            tv_write_cb cb);
void tv__pending_add(tv_stream_t* stream, size_t n);
void tv__pending_sub(tv_stream_t* stream, size_t n);

// Texts of WebSocket close codes and HTTP statuses (none when unknown).
const char* tv__ws_close_text(int code);
const char* tv__http_status_text(int status);

// TCP.
void tv__tcp_close_loop_handle(uv_tcp_t* handle);

// Pipes (name in the request's host).
void tv__pipe_connect(tv_stream_t* stream, const char* name, tv_connect_cb cb);
void tv__pipe_listen(tv_stream_t* stream, const char* name, int backlog, tv_connection_cb cb);

// Timers.
void tv__timer_start(tv_timer_t* timer, tv_timer_cb cb, uint64_t timeout, uint64_t repeat);
void tv__timer_stop(tv_timer_t* timer);
void tv__timer_close(tv_timer_t* timer, tv_close_cb cb);
