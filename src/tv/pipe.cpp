// Pipe streams: connect to a name, listen on a name and accept, read,
// write with the send limit against libuv's write queue, close.
#include "tv/pipe.h"

#include <cstdlib>

#include "tv/tv_int.h"

namespace {

tv_pipe_t* pipe_of(tv_stream_t* s) { return static_cast<tv_pipe_t*>(s); }
uv_stream_t* uvs(tv_pipe_t* p) { return reinterpret_cast<uv_stream_t*>(&p->pipe); }
uv_handle_t* uvh(tv_pipe_t* p) { return reinterpret_cast<uv_handle_t*>(&p->pipe); }

// Sets up the libuv pipe on first use: 0 or libuv's error.
int pipe_ready(tv_pipe_t* p) {
  // A non-null data field is the mark that libuv knows this pipe; later calls return at once.
  if (p->pipe.data) return 0;
  int r = uv_pipe_init(&p->loop->loop, &p->pipe, p->ipc);
  if (r != 0) {
    tv__log("pipe set-up failed: %s", uv_strerror(r));
    return r;
  }
  // Set only after success, so a failed set-up is tried again on the next use.
  p->pipe.data = p;
  return 0;
}

void tv_pipe_destroy(tv_pipe_t* p) {
  p->pipe.data = nullptr;
  tv_stream_destroy(p);
}

// The close callback follows the last library handle closed.
void close_step(tv_pipe_t* p) {
  // With both the pipe and aux closing, the count goes 2, 1, 0 and only the second callback passes
  // this line.
  if (--p->close_pending > 0) return;
  // Requests still queued for this stream are disposed of while the record exists; cancelled
  // writes are thus called back before the close callback.
  tv__req_queue_erase(p->loop, p);
  tv_pipe_destroy(p);
  // The callback may free the record, so nothing may touch p after it.
  if (p->close_cb) p->close_cb(p);
}

void tv__pipe_close_handle(uv_handle_t* h) { close_step(static_cast<tv_pipe_t*>(h->data)); }
void close_aux(uv_handle_t* h) { close_step(pipe_of(static_cast<tv_stream_t*>(h->data))); }

void tv__pipe_connect_cb(uv_connect_t* req, int status) {
  tv_pipe_t* p = static_cast<tv_pipe_t*>(req->handle->data);
  // The request is freed only after its handle was read from it.
  free(req);
  if (status == 0) p->connected = 1;
  p->last_error = status;
  if (p->connect_cb) p->connect_cb(p, status);
}

void tv__pipe_close(tv_stream_t* s, tv_close_cb cb);

// Makes a record for each incoming connection and passes it to the listener's callback; on failure
// the callback gets a null stream and the error instead.
void tv__pipe_connection_cb(uv_stream_t* server, int status) {
  tv_pipe_t* l = static_cast<tv_pipe_t*>(server->data);
  if (status != 0) return l->connection_cb(l, nullptr, status);
  tv_pipe_t* c = static_cast<tv_pipe_t*>(calloc(1, sizeof(tv_pipe_t)));
  if (!c) return l->connection_cb(l, nullptr, UV_ENOMEM);
  int r = tv_pipe_init(l->loop, c, l->ipc);
  if (r == 0) {
    r = pipe_ready(c);
    // The libuv pipe was not set up, so the record can be freed directly without a close.
    if (r != 0) tv_stream_destroy(c);
  }
  if (r != 0) {
    free(c);
    return l->connection_cb(l, nullptr, r);
  }
  // From here on the loop knows the client's handle, so a failure must go through uv_close before
  // the memory is released.
  r = uv_accept(server, uvs(c));
  if (r != 0) {
    // The record goes with its close.
    tv__pipe_close(c, tv__handle_free_handle);
    return l->connection_cb(l, nullptr, r);
  }
  // Must precede the callback: pipe_write refuses streams that are neither connected nor accepted,
  // and the owner may write from inside the callback.
  c->accepted = 1;
  l->connection_cb(l, c, 0);
}

// ---- the kind's operations ----

void pipe_read_start(tv_stream_t* s, tv_read_cb cb) {
  tv_pipe_t* p = pipe_of(s);
  s->read_cb = cb;
  // The callback is kept even when reading cannot start; the failure shows only in last_error.
  if (!p->pipe.data || uv_is_closing(uvh(p))) {
    s->last_error = UV_ENOTCONN;
    return;
  }
  int r = uv_read_start(uvs(p), tv__handle_alloc_cb, tv__stream_read_cb);
  if (r != 0) s->last_error = r;
}

void pipe_read_stop(tv_stream_t* s) {
  tv_pipe_t* p = pipe_of(s);
  s->read_cb = nullptr;
  if (p->pipe.data && !uv_is_closing(uvh(p))) uv_read_stop(uvs(p));
}

void pipe_write(tv_write_t* req, tv_stream_t* s, char* base, size_t len, tv_write_cb cb) {
  tv_pipe_t* p = pipe_of(s);
  req->handle = s;
  req->buf = uv_buf_init(base, static_cast<unsigned>(len));
  // uv_buf_init takes an unsigned int, so a length of 4294967300 would shrink to 4; the full
  // length is stored again here.
  req->buf.len = len;
  req->cb = cb;
  if (!s->connected && !s->accepted) return tv__stream_delayed_write_cb(req, UV_ENOTCONN);
  // Pipes count what libuv still holds, not bytes of their own.
  size_t limit = __atomic_load_n(&s->send_limit, __ATOMIC_RELAXED);
  // The queue is measured before this write is added and must exceed the limit: with a limit of
  // 1000, a queue of 1000 still accepts a write of any size and 1001 gives UV_EBUSY. A limit of 0
  // turns the check off.
  if (limit != 0 && uv_stream_get_write_queue_size(uvs(p)) > limit) return tv__stream_delayed_write_cb(req, UV_EBUSY);
  uv_write_t* w = static_cast<uv_write_t*>(malloc(sizeof(uv_write_t)));
  if (!w) return tv__stream_delayed_write_cb(req, UV_ENOMEM);
  w->data = req;
  int r = uv_write(w, uvs(p), &req->buf, 1, tv__stream_write_cb);
  if (r != 0) {
    // libuv makes no callback for a write it refused, so the request is released here.
    free(w);
    return tv__stream_delayed_write_cb(req, r);
  }
  // Balanced by the shared write callback.
  tv__pending_add(s, len);
}

void tv__pipe_close(tv_stream_t* s, tv_close_cb cb) {
  tv_pipe_t* p = pipe_of(s);
  s->close_cb = cb;
  // A repeated close replaces the callback but starts nothing new, so close_step still runs once
  // per handle.
  if (s->close_pending) return;  // already closing
  // A pipe never used is set up just to be closed, so its close callback also arrives later from
  // the loop, not inside this call.
  if (pipe_ready(p) != 0) return;
  if (!uv_is_closing(uvh(p))) {
    // uv_close never calls back from within itself, so both handles are counted before the first
    // close_step.
    ++s->close_pending;
    uv_close(uvh(p), tv__pipe_close_handle);
  }
  if (s->aux.data && !uv_is_closing(reinterpret_cast<uv_handle_t*>(&s->aux))) {
    ++s->close_pending;
    uv_close(reinterpret_cast<uv_handle_t*>(&s->aux), close_aux);
  }
}

}  // namespace

// The entries are positional. Connect and listen stay empty because pipes take a name instead of
// host and service, through their own functions.
const tv_stream_ops tv__pipe_ops = {
    nullptr, nullptr, pipe_read_start, pipe_read_stop, pipe_write, tv__pipe_close, nullptr, nullptr,
};

void tv__pipe_connect(tv_stream_t* s, const char* name, tv_connect_cb cb) {
  tv_pipe_t* p = pipe_of(s);
  // Stored before the checks, so that the delayed error reports below have a callback to reach.
  s->connect_cb = cb;
  if (s->connected || s->accepted || s->listening) return tv__stream_delayed_connect_cb(s, UV_EISCONN);
  if (!name) return tv__stream_delayed_connect_cb(s, UV_EINVAL);
  uv_connect_t* req = static_cast<uv_connect_t*>(malloc(sizeof(uv_connect_t)));
  if (!req) return tv__stream_delayed_connect_cb(s, UV_ENOMEM);
  int r = pipe_ready(p);
  if (r != 0) {
    free(req);
    return tv__stream_delayed_connect_cb(s, r);
  }
  // Returns nothing; a failure to connect also arrives through tv__pipe_connect_cb, which frees
  // req.
  uv_pipe_connect(req, &p->pipe, name, tv__pipe_connect_cb);
}

void tv__pipe_listen(tv_stream_t* s, const char* name, int backlog, tv_connection_cb cb) {
  tv_pipe_t* p = pipe_of(s);
  s->connection_cb = cb;
  if (s->listening) {
    s->last_error = UV_EISCONN;
    return;
  }
  if (!name) {
    s->last_error = UV_EINVAL;
    return;
  }
  int r = pipe_ready(p);
  // Each step runs only if the one before succeeded, so last_error holds the first failure or 0.
  if (r == 0) r = uv_pipe_bind(&p->pipe, name);
  if (r == 0) r = uv_listen(uvs(p), backlog, tv__pipe_connection_cb);
  s->last_error = r;
  if (r == 0) s->listening = 1;
}

int tv_pipe_init(tv_loop_t* loop, tv_pipe_t* stream, int ipc) {
  if (!loop || !stream) return UV_EINVAL;
  int r = tv_stream_init(TV_PIPE, loop, stream);
  // Leaves the libuv pipe to pipe_ready, which does the set-up on the loop thread at first use.
  stream->pipe.data = nullptr;
  stream->ipc = ipc;
  return r;
}

int tv_pipe_connect(tv_pipe_t* stream, const char* name, tv_connect_cb cb) {
  if (!stream) return UV_EINVAL;
  // On the loop thread the return value is 0 whatever happens, and even a missing name is reported
  // to cb; from other threads a missing name is returned and cb is not called.
  if (tv__on_loop_thread(stream->loop)) {
    tv__pipe_connect(stream, name, cb);
    return 0;
  }
  if (!name) return UV_EINVAL;
  // The request carries its own copy of the name, so the caller's text need not outlive this call.
  tv_req_t* req = tv__req_new(stream, TV_REQ_PIPE_CONNECT, name, nullptr);
  if (!req) return UV_ENOMEM;
  req->connect_cb = cb;
  return tv__req_submit(stream->loop, req);
}

int tv_pipe_listen(tv_pipe_t* stream, const char* name, int backlog, tv_connection_cb cb) {
  if (!stream) return UV_EINVAL;
  // Runs directly here, since waiting on the loop thread for a request that only this thread can
  // run would never end.
  if (tv__on_loop_thread(stream->loop)) {
    tv__pipe_listen(stream, name, backlog, cb);
    return stream->last_error;
  }
  if (!name) return UV_EINVAL;
  tv_req_t* req = tv__req_new(stream, TV_REQ_PIPE_LISTEN, name, nullptr);
  if (!req) return UV_ENOMEM;
  req->backlog = backlog;
  req->connection_cb = cb;
  // Blocks until the loop thread has run tv__pipe_listen and signalled, or has cancelled the
  // request with UV_ECANCELED.
  return tv__req_submit_wait(stream, req);
}
