// Streams: the public operations with their thread rule, the dispatch by
// kind, the callbacks every kind shares and the socket options.
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tv/tv_int.h"

namespace {

// Kinds that are streams; an entry is filled when its kind is built.
const tv_stream_ops* const kStreamOps[] = {
    &tv__tcp_ops,  // TV_TCP
    &tv__ssl_ops,  // TV_SSL
    &tv__ws_ops,   // TV_WS
    &tv__ws_ops,   // TV_WSS
    &tv__pipe_ops, // TV_PIPE
};

// Stores the write in the caller's own request, so the later callbacks need nothing else: handle
// leads to the loop and the pending count, buf.len is what gets subtracted on completion. Only the
// pointer is kept, so the bytes must stay valid until cb runs.
void write_fill(tv_write_t* req, tv_stream_t* stream, char* base, size_t len, tv_write_cb cb) {
  req->handle = stream;
  req->buf.base = base;
  req->buf.len = len;
  req->cb = cb;
}

// A range test, which holds only while the socket kinds stay consecutive, as they are in the table
// above; TV_PIPE falls outside it.
bool is_socket_kind(int type) { return type >= TV_TCP && type <= TV_WSS; }

// The status travels in last_error, which tv__stream_delayed_connect_cb sets before it arms this
// timer.
void pending_connect_cb(uv_timer_t* t) {
  tv_stream_t* s = static_cast<tv_stream_t*>(t->data);
  uv_timer_stop(t);
  if (s->connect_cb) s->connect_cb(s, s->last_error);
}

// Runs as the close callback of the check handle inside the request. By then the loop has let go
// of that memory, so cb may free or reuse the request.
void pending_write_cb(uv_handle_t* h) {
  tv_write_t* req = static_cast<tv_write_t*>(h->data);
  if (req->cb) req->cb(req, req->status);
}

// The socket of the stream's carrying TCP stream, or none; a stream may
// run over another (a secure WebSocket over a TLS stream over TCP).
const uv_tcp_t* tcp_handle_of(const tv_stream_t* stream) {
  // Each pass goes one layer down through the kind's tcp_of and ends at the TCP stream, or at none
  // when a layer has nothing beneath it. A TCP listener also yields no handle, because its sockets
  // sit in tcp.listeners and not in tcp.handle.
  while (stream && stream->type != TV_TCP) {
    const tv_stream_ops* ops = tv__stream_ops(stream->type);
    stream = ops && ops->tcp_of ? ops->tcp_of(stream) : nullptr;
  }
  return stream ? stream->tcp.handle : nullptr;
}

using SockQuery = int (*)(const uv_tcp_t*, struct sockaddr*, int*);

// The state is tested before the socket: tcp.handle is already set while a connect is under way,
// and such a stream must answer UV_ENOTCONN and not query a half-open socket.
int sock_query(const tv_stream_t* stream, struct sockaddr* addr, int* len, SockQuery query) {
  if (!stream || !is_socket_kind(stream->type)) return UV_EINVAL;
  if (!stream->connected && !stream->accepted) return UV_ENOTCONN;
  const uv_tcp_t* h = tcp_handle_of(stream);
  if (!h) return UV_EINVAL;
  return query(h, addr, len);
}

}  // namespace

const tv_stream_ops* tv__stream_ops(int type) {
  // The type is itself the index, so the table must follow the order of the kind values. The
  // dispatchers below turn a null result into UV_EINVAL.
  if (type < 0 || type >= static_cast<int>(sizeof kStreamOps / sizeof kStreamOps[0])) return nullptr;
  return kStreamOps[type];
}

// Counts the bytes handed to the socket whose write has not completed: tcp_write adds,
// tv__stream_write_cb subtracts. Relaxed order is enough because the number publishes no other
// data.
void tv__pending_add(tv_stream_t* stream, size_t n) { __atomic_add_fetch(&stream->pending, n, __ATOMIC_RELAXED); }
void tv__pending_sub(tv_stream_t* stream, size_t n) { __atomic_sub_fetch(&stream->pending, n, __ATOMIC_RELAXED); }

// On success both the condition variable and the mutex exist, on failure neither does, so
// tv_stream_destroy may follow only a successful init.
int tv_stream_init(int type, tv_loop_t* loop, tv_stream_t* stream) {
  tv_handle_init(type, loop, stream);
  stream->connected = stream->accepted = stream->listening = 0;
  stream->connect_cb = nullptr;
  stream->connection_cb = nullptr;
  stream->read_cb = nullptr;
  stream->ifname = nullptr;
  stream->send_limit = 0;
  stream->pending = 0;
  stream->close_pending = 0;
  stream->listen_done = 0;
  // Null marks the deferred-callback timer as not yet initialised; tv__stream_delayed_connect_cb
  // and tcp_close both test this before they touch the timer.
  stream->aux.data = nullptr;
  stream->tcp.handle = nullptr;
  tv__list_init(&stream->tcp.listeners);
  int r = uv_cond_init(&stream->listen_cond);
  if (r != 0) return r;
  r = uv_mutex_init(&stream->listen_mutex);
  if (r != 0) uv_cond_destroy(&stream->listen_cond);
  return r;
}

// Releases what the stream holds but not the stream's own memory, which stays with its owner. The
// handles must have finished closing first; close_step calls it only when its count reaches zero.
void tv_stream_destroy(tv_stream_t* stream) {
  uv_mutex_destroy(&stream->listen_mutex);
  uv_cond_destroy(&stream->listen_cond);
  stream->aux.data = nullptr;
  free(stream->ifname);
  stream->ifname = nullptr;
  stream->listening = stream->connected = stream->accepted = 0;
}

// ---- public operations: run now on the loop thread, else queue ----

int tv_connect(tv_stream_t* stream, const char* host, const char* service, tv_connect_cb cb) {
  // A return of 0 means only that the connect was started or queued; the outcome comes through cb.
  // On the loop thread this includes refusals such as UV_EISCONN.
  if (!stream) return UV_EINVAL;
  if (tv__on_loop_thread(stream->loop)) {
    tv__connect(stream, host, service, cb);
    return 0;
  }
  if (!host && !service) return UV_EINVAL;
  tv_req_t* req = tv__req_new(stream, TV_REQ_CONNECT, host, service);
  if (!req) return UV_ENOMEM;
  req->connect_cb = cb;
  return tv__req_submit(stream->loop, req);
}

// Unlike the other operations this one gives its final result as the return value from any thread:
// directly on the loop thread, after a blocking wait elsewhere.
int tv_listen(tv_stream_t* stream, const char* host, const char* service, int backlog,
              tv_connection_cb cb) {
  if (!stream) return UV_EINVAL;
  if (tv__on_loop_thread(stream->loop)) {
    tv__listen(stream, host, service, backlog, cb);
    return stream->last_error;
  }
  if (!host && !service) return UV_EINVAL;
  tv_req_t* req = tv__req_new(stream, TV_REQ_LISTEN, host, service);
  if (!req) return UV_ENOMEM;
  req->backlog = backlog;
  req->connection_cb = cb;
  return tv__req_submit_wait(stream, req);
}

// Must not run on the loop thread, which would then wait for a request only it can carry out.
int tv__req_submit_wait(tv_stream_t* stream, tv_req_t* req) {
  // The flag is cleared before the request can run and set by the loop
  // thread under the same lock, so neither an early signal nor a
  // spurious wake-up can end the wait before the listen ran.
  uv_mutex_lock(&stream->listen_mutex);
  stream->listen_done = 0;
  uv_mutex_unlock(&stream->listen_mutex);
  tv_req_queue_push(stream->loop, req);
  // Held from before the flush until uv_cond_wait releases it. The loop thread needs the same lock
  // to set listen_done, so its signal cannot fall between the test of the flag and the start of
  // the wait.
  uv_mutex_lock(&stream->listen_mutex);
  int r = tv_req_queue_flush(stream->loop);
  // After a failed flush nothing promises that the loop will wake and run the request, so the wait
  // is skipped and the flush error returned.
  if (r == 0) {
    while (!stream->listen_done) uv_cond_wait(&stream->listen_cond, &stream->listen_mutex);
    r = stream->last_error;
  }
  uv_mutex_unlock(&stream->listen_mutex);
  return r;
}

int tv_read_start(tv_stream_t* stream, tv_read_cb cb) {
  if (!stream) return UV_EINVAL;
  if (tv__on_loop_thread(stream->loop)) {
    tv__read_start(stream, cb);
    // Says only that the call was dispatched: a refusal by the kind, such as UV_ENOTCONN, is left
    // in last_error.
    return 0;
  }
  tv_req_t* req = tv__req_new(stream, TV_REQ_READ_START, nullptr, nullptr);
  if (!req) return UV_ENOMEM;
  req->read_cb = cb;
  return tv__req_submit(stream->loop, req);
}

int tv_read_stop(tv_stream_t* stream) {
  if (!stream) return UV_EINVAL;
  if (tv__on_loop_thread(stream->loop)) {
    tv__read_stop(stream);
    return 0;
  }
  tv_req_t* req = tv__req_new(stream, TV_REQ_READ_STOP, nullptr, nullptr);
  if (!req) return UV_ENOMEM;
  return tv__req_submit(stream->loop, req);
}

int tv_write(tv_write_t* wreq, tv_stream_t* stream, char* base, size_t len, tv_write_cb cb) {
  if (!stream || !wreq) return UV_EINVAL;
  // Writes of other threads still queued go first: bytes leave in the
  // order of the tv_write calls.
  if (tv__on_loop_thread(stream->loop) && !tv__req_queue_busy(stream->loop)) {
    tv__write(wreq, stream, base, len, cb);
    return 0;
  }
  // Also reached on the loop thread while the queue is busy. If another thread queued A and the
  // loop thread now writes B, B joins the queue behind A. The request holds pointers only, so wreq
  // and the bytes must outlive the wait.
  tv_req_t* req = tv__req_new(stream, TV_REQ_WRITE, nullptr, nullptr);
  if (!req) return UV_ENOMEM;
  req->wreq = wreq;
  req->base = base;
  req->len = len;
  req->write_cb = cb;
  return tv__req_submit(stream->loop, req);
}

// The return value covers only the start of the close. The handle's memory must stay until cb has
// been called, since the loop still uses the handles inside it.
int tv_close(tv_handle_t* handle, tv_close_cb cb) {
  if (!handle) return UV_EINVAL;
  if (tv__on_loop_thread(handle->loop)) {
    // Writes queued before the close (a write of this thread joins the
    // queue while other threads' requests wait) go out ahead of it.
    tv__req_queue_run_writes(handle->loop, handle);
    tv__close(handle, cb);
    return 0;
  }
  tv_req_t* req = tv__req_new(handle, TV_REQ_CLOSE, nullptr, nullptr);
  if (!req) return UV_ENOMEM;
  req->close_cb = cb;
  return tv__req_submit(handle->loop, req);
}

// ---- loop-thread dispatch ----

void tv__connect(tv_stream_t* stream, const char* host, const char* service, tv_connect_cb cb) {
  const tv_stream_ops* ops = tv__stream_ops(stream->type);
  if (ops && ops->connect) return ops->connect(stream, host, service, cb);
  // No kind's connect ran to store the callback, and the deferred report reads it from the stream.
  stream->connect_cb = cb;
  tv__stream_delayed_connect_cb(stream, UV_EINVAL);
}

void tv__listen(tv_stream_t* stream, const char* host, const char* service, int backlog,
                tv_connection_cb cb) {
  // Cleared first because tv_listen returns last_error as its result; an error left by an earlier
  // operation would otherwise look like a failed listen.
  stream->last_error = 0;
  const tv_stream_ops* ops = tv__stream_ops(stream->type);
  if (ops && ops->listen) return ops->listen(stream, host, service, backlog, cb);
  stream->last_error = UV_EINVAL;
}

// ---- layered streams (TLS, WebSocket) ----

void tv__connect_layered(tv_stream_t* outer, tv_stream_t** slot, tv_stream_t* in, const char* host,
                         const char* service, tv_connect_cb cb) {
  // Takes over `in`: it ends up in *slot or is released here. The device name is copied down
  // before the connect because connect2 reads it from the stream that opens the socket.
  if (!in || (outer->ifname && tv_bindtodevice(in, outer->ifname) != 0)) {
    if (in) {
      tv_stream_destroy(in);
      free(in);
    }
    // This report goes through outer->connect_cb, which the calling kind must have set beforehand;
    // cb belongs to the inner stream.
    return tv__stream_delayed_connect_cb(outer, UV_ENOMEM);
  }
  *slot = in;
  tv__connect(in, host, service, cb);
}

void tv__listen_layered(tv_stream_t* outer, tv_stream_t** slot, tv_stream_t* in, const char* host,
                        const char* service, int backlog, tv_connection_cb cb) {
  if (!in) {
    outer->last_error = UV_ENOMEM;
    return;
  }
  tv__listen(in, host, service, backlog, cb);
  outer->last_error = in->last_error;
  // The listening flag decides who owns `in` from here on: the outer stream through *slot, or the
  // close below.
  if (in->listening) {
    *slot = in;
    outer->listening = 1;
    return;
  }
  // The inner stream is initialised by now, so it goes through a regular close and is freed in the
  // close callback, when the loop no longer refers to it.
  tv__close(in, tv__handle_free_handle);
}

void tv__read_start(tv_stream_t* stream, tv_read_cb cb) {
  const tv_stream_ops* ops = tv__stream_ops(stream->type);
  if (ops && ops->read_start) return ops->read_start(stream, cb);
  stream->last_error = UV_EINVAL;
}

void tv__read_stop(tv_stream_t* stream) {
  const tv_stream_ops* ops = tv__stream_ops(stream->type);
  if (ops && ops->read_stop) return ops->read_stop(stream);
  stream->last_error = UV_EINVAL;
}

void tv__write(tv_write_t* req, tv_stream_t* stream, char* base, size_t len, tv_write_cb cb) {
  const tv_stream_ops* ops = tv__stream_ops(stream->type);
  if (ops && ops->write) return ops->write(req, stream, base, len, cb);
  // The deferred callback finds the loop and cb through the request, so it has to be filled even
  // for a refused write.
  write_fill(req, stream, base, len, cb);
  tv__stream_delayed_write_cb(req, UV_EINVAL);
}

void tv__close(tv_handle_t* handle, tv_close_cb cb) {
  // Timers have no entry among the stream operations and must be sorted out before the lookup.
  if (handle->type == TV_TIMER) return tv__timer_close(static_cast<tv_timer_t*>(handle), cb);
  const tv_stream_ops* ops = tv__stream_ops(handle->type);
  if (ops && ops->close) return ops->close(static_cast<tv_stream_t*>(handle), cb);
  tv__log("close of a handle of unknown kind %d refused", handle->type);
  handle->last_error = UV_EINVAL;
}

// ---- shared callbacks ----

void tv__handle_alloc_cb(uv_handle_t*, size_t suggested, uv_buf_t* buf) {
  buf->base = static_cast<char*>(malloc(suggested));
  // With a zero length libuv does not read but calls the read callback with UV_ENOBUFS, so a
  // failed allocation arrives as an ordinary read error.
  buf->len = buf->base ? suggested : 0;
}

void tv__stream_read_cb(uv_stream_t* handle, ssize_t nread, const uv_buf_t* buf) {
  tv_stream_t* s = static_cast<tv_stream_t*>(handle->data);
  // With data, the buffer now belongs to read_cb, which has to free it. In every other case it is
  // freed here; nread 0 means there was nothing to read just now, not the end of the stream, and
  // is not reported.
  if (nread > 0 && s->read_cb) return s->read_cb(s, nread, buf);
  free(buf->base);
  if (nread < 0 && s->read_cb) {
    // The bytes are gone: the callback sees no buffer it could free again.
    tv_buf_t none = uv_buf_init(nullptr, 0);
    s->read_cb(s, nread, &none);
  }
}

void tv__stream_write_cb(uv_write_t* ureq, int status) {
  tv_write_t* req = static_cast<tv_write_t*>(ureq->data);
  free(ureq);
  // Subtracted before cb runs, so that a write made inside cb is measured against the new count.
  // With a limit of 1000 and 1500 pending, completing 700 leaves 800 and the next write is
  // accepted.
  tv__pending_sub(req->handle, req->buf.len);
  if (req->cb) req->cb(req, status);
}

// Reports a refused write from the loop, never inside the tv_write call. The check handle is never
// started; it is there for its close callback. It lives in the request, so this needs no
// allocation and also works for UV_ENOMEM, and several refused writes can be pending side by side.
void tv__stream_delayed_write_cb(tv_write_t* req, int status) {
  req->handle->last_error = status;
  // Each refused write keeps its own status, whatever comes after it.
  req->status = status;
  uv_check_init(&req->handle->loop->loop, &req->check);
  req->check.data = req;
  uv_close(reinterpret_cast<uv_handle_t*>(&req->check), pending_write_cb);
}

void tv__stream_delayed_connect_cb(tv_stream_t* stream, int status) {
  stream->last_error = status;
  // One timer serves all deferred connect reports of the stream. It is initialised on first use
  // and then stays open until the stream closes.
  if (!stream->aux.data) {
    int r = uv_timer_init(&stream->loop->loop, &stream->aux);
    if (r != 0) {
      tv__log("connect result %d lost: timer: %s", status, uv_strerror(r));
      return;
    }
    stream->aux.data = stream;
  }
  uv_update_time(&stream->loop->loop);
  // A stream already closing has its timer closing too: its close
  // callback is all that comes.
  uv_timer_start(&stream->aux, pending_connect_cb, 0, 0);
}

void tv__write_cancel(tv_req_t* q) {
  tv_write_t* req = q->wreq;
  // A cancelled write never reached tv__write, so its request is filled here before cb can look at
  // it. Its bytes were never added to pending, and nothing is subtracted.
  write_fill(req, static_cast<tv_stream_t*>(q->handle), q->base, q->len, q->write_cb);
  if (req->cb) req->cb(req, UV_ECANCELED);
}

bool tv__stream_write_check(tv_write_t* req, tv_stream_t* stream, char* base, size_t len,
                            tv_write_cb cb) {
  // Filled before the checks, as both refusals report through the request. False means the
  // callback is already arranged and the caller must just return.
  write_fill(req, stream, base, len, cb);
  if (!stream->connected && !stream->accepted) {
    tv__stream_delayed_write_cb(req, UV_ENOTCONN);
    return false;
  }
  size_t limit = __atomic_load_n(&stream->send_limit, __ATOMIC_RELAXED);
  // Compares what is already pending and leaves the new length out. With a limit of 1000, a write
  // of any size passes at 1000 pending and gets UV_EBUSY at 1001; a limit of 0 switches the check
  // off.
  if (limit != 0 && __atomic_load_n(&stream->pending, __ATOMIC_RELAXED) > limit) {
    tv__stream_delayed_write_cb(req, UV_EBUSY);
    return false;
  }
  return true;
}

// ---- options and queries ----

int tv_fileno(const tv_stream_t* stream, int* fd) {
  // UV_EINVAL is for arguments and kinds that cannot have a socket, UV_EBADF for a stream without
  // one at the moment. *fd is written only on success, and the descriptor still belongs to the
  // stream.
  if (!stream || !fd || !is_socket_kind(stream->type)) return UV_EINVAL;
  const uv_tcp_t* h = tcp_handle_of(stream);
  if (!h) return UV_EBADF;
  uv_os_fd_t f;
  int r = uv_fileno(reinterpret_cast<const uv_handle_t*>(h), &f);
  if (r == 0) *fd = f;
  return r;
}

void tv_set_max_sendbuf(tv_stream_t* stream, size_t limit) {
  if (stream) __atomic_store_n(&stream->send_limit, limit, __ATOMIC_RELAXED);
}

int tv_setsockopt(tv_stream_t* stream, int level, int name, const void* value, socklen_t len) {
  int fd = -1;
  int r = tv_fileno(stream, &fd);
  if (r != 0) return r;
  // On this platform libuv's error codes are negated errno values, so the result fits in with the
  // other codes.
  return setsockopt(fd, level, name, value, len) == 0 ? 0 : -errno;
}

// Only remembers the name; connect2 applies it to each socket it opens, so it has to be set before
// the connect.
int tv_bindtodevice(tv_stream_t* stream, const char* name) {
  if (!stream || !name) return UV_EINVAL;
  size_t n = strlen(name) + 1;
  char* copy = static_cast<char*>(calloc(1, n));
  if (!copy) return UV_ENOMEM;
  memcpy(copy, name, n);
  // The old name goes only after the copy succeeded: a failed allocation keeps it, and passing the
  // stream's current name works too.
  free(stream->ifname);
  stream->ifname = copy;
  return 0;
}

int tv_keepalive(tv_stream_t* stream, int enable, int idle, int interval, int count) {
  if (!stream || !is_socket_kind(stream->type)) return UV_EINVAL;
  int fd = -1;
  if (tv_fileno(stream, &fd) != 0 || fd == -1) return UV_EINVAL;
  struct Opt {
    int level, name, value;
  };
  const Opt opts[] = {
      {SOL_SOCKET, SO_KEEPALIVE, enable},
      {IPPROTO_TCP, TCP_KEEPIDLE, idle},
      {IPPROTO_TCP, TCP_KEEPINTVL, interval},
      {IPPROTO_TCP, TCP_KEEPCNT, count},
  };
  // Applied in order up to the first failure; options set before it stay in force.
  for (const Opt& o : opts)
    if (setsockopt(fd, o.level, o.name, &o.value, sizeof o.value) != 0) return -errno;
  return 0;
}

// As in libuv, *len holds the size of addr on entry and the size of the address on return. A
// layered stream answers with the addresses of the TCP socket that carries it.
int tv_getsockname(const tv_stream_t* stream, struct sockaddr* addr, int* len) {
  return sock_query(stream, addr, len, uv_tcp_getsockname);
}

int tv_getpeername(const tv_stream_t* stream, struct sockaddr* addr, int* len) {
  return sock_query(stream, addr, len, uv_tcp_getpeername);
}
