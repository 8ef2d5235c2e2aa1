// Stream transport library: TCP streams and timers on event loops that
// each run their own thread.
//
// Every operation on a handle runs on its loop's thread.  Called on that
// thread (from inside a callback) it runs at once; called from any other
// thread it is queued and the loop is woken.  Results are 0 or a negative
// error number; failures found before any I/O still reach the caller
// through the operation's callback, later, on the loop thread, never
// inside the call.  The caller allocates its handles and write requests
// and may free a handle only in (or after) its close callback.
#pragma once
#include <sys/socket.h>
#include <uv.h>

#include <cstddef>
#include <cstdint>

typedef struct tv_loop_s tv_loop_t;
typedef struct tv_handle_s tv_handle_t;
typedef struct tv_stream_s tv_stream_t;
typedef struct tv_write_s tv_write_t;
typedef struct tv_timer_s tv_timer_t;
typedef uv_buf_t tv_buf_t;

// Handle kinds (the `type` of every handle).
enum {
  TV_TCP = 0,
  TV_SSL = 1,
  TV_WS = 2,
  TV_WSS = 3,
  TV_PIPE = 4,
  TV_TIMER = 5,
};

// The library's own error numbers, beside libuv's (negated errno values).
enum {
  TV_EX509 = -5000,  // X.509 verification of the peer failed (detail: the result)
  TV_ESSL = -5001,   // TLS error (detail: the OpenSSL error code)
  TV_EWS = -5002,    // WebSocket handshake refused or protocol failure
};

typedef void (*tv_connect_cb)(tv_stream_t* stream, int status);
typedef void (*tv_connection_cb)(tv_stream_t* server, tv_stream_t* client, int status);
// nread > 0: the callback owns buf->base (malloc'd) and frees it.
// nread < 0: an error or -4095 end of stream; the buffer is already gone.
typedef void (*tv_read_cb)(tv_stream_t* stream, ssize_t nread, const tv_buf_t* buf);
typedef void (*tv_write_cb)(tv_write_t* req, int status);
typedef void (*tv_close_cb)(tv_handle_t* handle);
typedef void (*tv_timer_cb)(tv_timer_t* timer);

// Links of a circular doubly linked list (empty when pointing to itself).
struct tv_list_s {
  tv_list_s* next;
  tv_list_s* prev;
};

struct tv_loop_s {
  void* data;  // the owner's; never read by the library
  uv_loop_t loop;
  uv_async_t async;    // wakes the loop thread to run the queue
  uv_mutex_t mutex;    // guards `queue`
  tv_list_s queue;     // requests from other threads, in push order
  uv_thread_t thread;  // the loop thread
  tv_list_s running;   // requests taken from the queue, being run (loop thread only)
  int ending;          // the end was asked for (guarded by `mutex`)
  int closed;          // the thread was joined (set once, by the joining thread)
};

// The header of every handle.
struct tv_handle_s {
  int type;
  tv_loop_t* loop;
  void* data;  // the owner's
  tv_close_cb close_cb;
  int last_error;  // status of a deferred callback; result of a listen
  unsigned long err_detail;
};

struct tv_stream_s : tv_handle_s {
  int connected;  // completed a connect as client
  int accepted;   // created by accepting a connection
  int listening;
  uv_timer_t aux;  // deferred callbacks; data == this stream when initialised
  uv_mutex_t listen_mutex;
  uv_cond_t listen_cond;
  int listen_done;  // a listen queued from another thread has run
  tv_connect_cb connect_cb;
  tv_connection_cb connection_cb;
  tv_read_cb read_cb;
  char* ifname;       // bound interface name, or none
  size_t send_limit;  // 0 = no limit (read and written atomically)
  size_t pending;     // bytes written but not yet called back (atomically)
  int close_pending;  // library handles still closing before the close callback
  struct {
    uv_tcp_t* handle;     // connect attempt, connected or accepted socket
    tv_list_s listeners;  // one entry per bound address of a listener
  } tcp;
};

struct tv_write_s {
  void* data;  // the owner's
  tv_stream_t* handle;
  tv_buf_t buf;  // the caller's data, not copied
  tv_write_cb cb;
  uv_check_t check;  // delivers a refusal later
  int status;        // status of a refusal
};

struct tv_timer_s : tv_handle_s {
  uv_timer_t timer;  // data == this timer when initialised
  tv_timer_cb timer_cb;
};

// Loops.  tv_loop_new/tv_loop_init start the loop thread.  tv_loop_close
// and tv_loop_delete end it (open handles get no close callback) and must
// be called from another thread.  tv_loop_end only asks the thread to end
// once the callback it runs has returned, from any thread (the loop's own
// too); tv_loop_close or tv_loop_delete, from another thread, then waits
// for it; a loop already closed is only freed by tv_loop_delete.
// tv_loop_try_delete is tv_loop_delete for a loop whose end was
// asked for: UV_EAGAIN, without waiting, while its thread still runs.
int tv_loop_init(tv_loop_t* loop);
tv_loop_t* tv_loop_new(void);
int tv_loop_end(tv_loop_t* loop);
int tv_loop_close(tv_loop_t* loop);
int tv_loop_delete(tv_loop_t* loop);
int tv_loop_try_delete(tv_loop_t* loop);

// Handles and streams.
int tv_handle_init(int type, tv_loop_t* loop, tv_handle_t* handle);
int tv_stream_init(int type, tv_loop_t* loop, tv_stream_t* stream);
void tv_stream_destroy(tv_stream_t* stream);
int tv_tcp_init(tv_loop_t* loop, tv_stream_t* stream);

// host and service are getaddrinfo's (service: a port number as text);
// an empty host listens on every address.
int tv_connect(tv_stream_t* stream, const char* host, const char* service, tv_connect_cb cb);
// Returns the listen result, also when called from another thread.
int tv_listen(tv_stream_t* stream, const char* host, const char* service, int backlog,
              tv_connection_cb cb);
int tv_read_start(tv_stream_t* stream, tv_read_cb cb);
int tv_read_stop(tv_stream_t* stream);
// req and the data must live until the write callback.
int tv_write(tv_write_t* req, tv_stream_t* stream, char* base, size_t len, tv_write_cb cb);
int tv_close(tv_handle_t* handle, tv_close_cb cb);

// Options and queries: run at once on the calling thread; not while the
// loop thread works on the same stream.
int tv_fileno(const tv_stream_t* stream, int* fd);
void tv_set_max_sendbuf(tv_stream_t* stream, size_t limit);
// The largest message a stream takes at once: a WebSocket frame above it
// closes the stream with 1009 (any thread); other kinds have no frames.
void tv_set_max_recvbuf(tv_stream_t* stream, size_t limit);
int tv_setsockopt(tv_stream_t* stream, int level, int name, const void* value, socklen_t len);
int tv_bindtodevice(tv_stream_t* stream, const char* name);
int tv_keepalive(tv_stream_t* stream, int enable, int idle, int interval, int count);
int tv_getsockname(const tv_stream_t* stream, struct sockaddr* addr, int* len);
int tv_getpeername(const tv_stream_t* stream, struct sockaddr* addr, int* len);
// Text of an error number of this stream (not to be freed).
const char* tv_strerror(const tv_stream_t* stream, int code);
// getaddrinfo's result as the library's error number.
int tv_getaddrinfo_translate_error(int code);

// Timers (times in milliseconds).
int tv_timer_init(tv_loop_t* loop, tv_timer_t* timer);
int tv_timer_start(tv_timer_t* timer, tv_timer_cb cb, uint64_t timeout, uint64_t repeat);
int tv_timer_stop(tv_timer_t* timer);
