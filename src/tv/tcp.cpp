// TCP streams: connect address by address, listen on every address of a
// name, accept, read, write with the send limit, close.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tv/tv_int.h"

namespace {

// The addresses of a connect in progress.
struct Resolve {
  // The head is kept because freeaddrinfo needs it, while cur moves along the list.
  addrinfo* list;
  addrinfo* cur;
};

struct Listener {
  // Must stay the first member: listener_of casts a pointer to the link straight to the Listener.
  tv_list_s link;
  uv_tcp_t* handle;
};

Listener* listener_of(tv_list_s* l) { return reinterpret_cast<Listener*>(l); }

// An empty host is no host: a listener takes every local address.
const char* listen_host(const char* host) { return host && host[0] ? host : nullptr; }

void resolve_free(Resolve* rec) {
  freeaddrinfo(rec->list);
  free(rec);
}

void call_connect_cb(uv_connect_t* req, int status);

// Drops a socket handle of the library (its fd closes at once).
void drop_handle(uv_tcp_t* h) {
  // libuv does not allow a second uv_close on a handle. The memory is freed in the close callback,
  // because the loop uses it until then.
  if (!uv_is_closing(reinterpret_cast<uv_handle_t*>(h)))
    uv_close(reinterpret_cast<uv_handle_t*>(h), tv__handle_free_uv_handle);
}

// One connect attempt on rec->cur: 0 when under way, else the error.
int connect2(tv_stream_t* s, Resolve* rec) {
  uv_connect_t* req = static_cast<uv_connect_t*>(malloc(sizeof(uv_connect_t)));
  uv_tcp_t* h = static_cast<uv_tcp_t*>(malloc(sizeof(uv_tcp_t)));
  if (!req || !h) {
    free(req);
    free(h);
    return UV_ENOMEM;
  }
  int r = uv_tcp_init(&s->loop->loop, h);
  if (r != 0) {
    free(req);
    // A handle whose init failed is not known to the loop and can be freed directly; after a
    // successful init it has to go through drop_handle.
    free(h);
    return r;
  }
  // Set before the socket is configured, since tv_setsockopt finds the descriptor through
  // s->tcp.handle.
  s->tcp.handle = h;
  h->data = s;
  const addrinfo* ai = rec->cur;
  int fd = socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    r = -errno;
  } else {
    r = uv_tcp_open(h, fd);
    if (r != 0) close(fd);  // not taken by the handle
  }
  if (r == 0 && s->ifname)
    r = tv_setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, s->ifname, static_cast<socklen_t>(strlen(s->ifname) + 1));
  if (r == 0) {
    // The record travels with the request, so call_connect_cb can go on with the next address when
    // this attempt fails later.
    req->data = rec;
    r = uv_tcp_connect(req, h, ai->ai_addr, call_connect_cb);
    if (r == 0) return 0;
  }
  drop_handle(h);
  free(req);
  s->tcp.handle = nullptr;
  return r;
}

// Tries rec->cur and the addresses after it: 0 when an attempt is under
// way; otherwise the record is freed and the last error returned.
int connect_walk(tv_stream_t* s, Resolve* rec) {
  // The result if there is no address to try at all.
  int r = UV_EAI_NONAME;
  while (rec->cur) {
    // With addresses A, B and C, where A fails at once and B gets under way, this returns 0 with
    // cur at B. If B fails later, call_connect_cb resumes the walk at C.
    r = connect2(s, rec);
    if (r == 0) return 0;
    // Running out of memory has nothing to do with the address, so the others are not tried.
    if (r == UV_ENOMEM) break;
    rec->cur = rec->cur->ai_next;
  }
  resolve_free(rec);
  return r;
}

void call_connect_cb(uv_connect_t* req, int status) {
  Resolve* rec = static_cast<Resolve*>(req->data);
  uv_tcp_t* h = reinterpret_cast<uv_tcp_t*>(req->handle);
  tv_stream_t* s = static_cast<tv_stream_t*>(h->data);
  free(req);
  if (status == 0) {
    uv_tcp_nodelay(h, 1);
    s->connected = 1;
    resolve_free(rec);
    if (s->connect_cb) s->connect_cb(s, 0);
    return;
  }
  // UV_ECANCELED means the handle is being closed under the attempt; opening another socket then
  // would leave it outside that close. The handle itself is left to close_connect_handle.
  if (status != UV_ECANCELED && status != UV_ENOMEM && rec->cur->ai_next) {
    drop_handle(h);
    s->tcp.handle = nullptr;
    rec->cur = rec->cur->ai_next;
    // From here connect_walk owns the record: it either passes it to a new attempt or frees it, so
    // it is not freed again below.
    status = connect_walk(s, rec);
    if (status == 0) return;
  } else {
    resolve_free(rec);
  }
  s->last_error = status;
  if (s->connect_cb) s->connect_cb(s, status);
}

// Close completion: the close callback follows the last handle closed.
void close_step(tv_stream_t* s) {
  // Each handle being closed counts once. A listener on two addresses starts at 3, two sockets and
  // the timer, and only the third completion goes on.
  if (--s->close_pending > 0) return;
  tv__req_queue_erase(s->loop, s);
  tv_stream_destroy(s);
  // The last use of s, as the callback may free it.
  if (s->close_cb) s->close_cb(s);
}

void close_connect_handle(uv_handle_t* h) {
  tv_stream_t* s = static_cast<tv_stream_t*>(h->data);
  if (s->tcp.handle == reinterpret_cast<uv_tcp_t*>(h)) s->tcp.handle = nullptr;
  free(h);
  close_step(s);
}

// Finds the record by its handle. No match is a normal outcome: tv__tcp_close_loop_handle also
// calls this for connected sockets.
void listener_remove(tv_stream_t* s, uv_tcp_t* h) {
  for (tv_list_s* l = s->tcp.listeners.next; l != &s->tcp.listeners; l = l->next) {
    if (listener_of(l)->handle == h) {
      tv__list_remove(l);
      free(listener_of(l));
      return;
    }
  }
}

void close_listen_handle(uv_handle_t* h) {
  tv_stream_t* s = static_cast<tv_stream_t*>(h->data);
  listener_remove(s, reinterpret_cast<uv_tcp_t*>(h));
  free(h);
  close_step(s);
}

// The timer is part of the stream, so unlike the socket handles it is not freed here.
void close_aux(uv_handle_t* h) { close_step(static_cast<tv_stream_t*>(h->data)); }

// With cb, the sockets count towards the stream's close and their records stay until
// close_listen_handle removes them. Without it, as after a failed listen, the records go at once
// and the handles free themselves without the stream hearing of it.
void close_listeners(tv_stream_t* s, uv_close_cb cb) {
  for (tv_list_s* l = s->tcp.listeners.next; l != &s->tcp.listeners;) {
    // Read ahead because l may be freed in this pass.
    tv_list_s* next = l->next;
    uv_handle_t* h = reinterpret_cast<uv_handle_t*>(listener_of(l)->handle);
    if (!uv_is_closing(h)) {
      if (cb) {
        ++s->close_pending;
        uv_close(h, cb);
      } else {
        tv__list_remove(l);
        free(listener_of(l));
        uv_close(h, tv__handle_free_uv_handle);
      }
    }
    l = next;
  }
}

void call_connection_cb(uv_stream_t* server, int status) {
  tv_stream_t* s = static_cast<tv_stream_t*>(server->data);
  if (status != 0) return s->connection_cb(s, nullptr, status);
  tv_stream_t* c = static_cast<tv_stream_t*>(calloc(1, sizeof(tv_stream_t)));
  if (!c) return s->connection_cb(s, nullptr, UV_ENOMEM);
  int r = tv_tcp_init(s->loop, c);
  if (r != 0) {
    free(c);
    return s->connection_cb(s, nullptr, r);
  }
  uv_tcp_t* h = static_cast<uv_tcp_t*>(malloc(sizeof(uv_tcp_t)));
  r = h ? uv_tcp_init(&s->loop->loop, h) : UV_ENOMEM;
  if (r == 0) {
    h->data = c;
    r = uv_accept(server, reinterpret_cast<uv_stream_t*>(h));
    if (r != 0) {
      drop_handle(h);
      // drop_handle now owns the memory, so the cleanup below must not free it again. A handle
      // that is still set there failed its init and is freed directly.
      h = nullptr;
    }
  }
  if (r != 0) {
    if (h) free(h);
    tv_stream_destroy(c);
    free(c);
    return s->connection_cb(s, nullptr, r);
  }
  uv_tcp_nodelay(h, 1);
  c->tcp.handle = h;
  c->accepted = 1;
  // The accepted stream passes to the callback, which has to see to its closing and freeing.
  s->connection_cb(s, c, 0);
}

bool socket_open(const tv_stream_t* s) {
  return s->tcp.handle && !uv_is_closing(reinterpret_cast<const uv_handle_t*>(s->tcp.handle));
}

// ---- the kind's operations ----

void tcp_connect(tv_stream_t* s, const char* host, const char* service, tv_connect_cb cb) {
  // Stored before the checks because the deferred error reports read it from the stream.
  s->connect_cb = cb;
  if (s->connected || s->accepted || s->listening) return tv__stream_delayed_connect_cb(s, UV_EISCONN);
  // A second connect while one is under way would lose the first socket.
  if (s->tcp.handle) return tv__stream_delayed_connect_cb(s, UV_EALREADY);
  Resolve* rec = static_cast<Resolve*>(calloc(1, sizeof(Resolve)));
  if (!rec) return tv__stream_delayed_connect_cb(s, UV_ENOMEM);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo would return the same address several times, once for each
  // type.
  hints.ai_socktype = SOCK_STREAM;
  int r = getaddrinfo(host, service, &hints, &rec->list);
  if (r != 0) {
    // The lookup failed and left no list, so resolve_free is not used.
    free(rec);
    return tv__stream_delayed_connect_cb(s, tv_getaddrinfo_translate_error(r));
  }
  rec->cur = rec->list;
  r = connect_walk(s, rec);
  // The record is already freed here. Addresses that failed at once are reported from the loop, so
  // cb never runs inside the connect call.
  if (r != 0) tv__stream_delayed_connect_cb(s, r);
}

void tcp_listen(tv_stream_t* s, const char* host, const char* service, int backlog, tv_connection_cb cb) {
  s->connection_cb = cb;
  if (s->listening || s->tcp.handle) {
    s->last_error = UV_EISCONN;
    return;
  }
  addrinfo hints{};
  // Together with a null host this makes getaddrinfo return the wildcard addresses, suitable for
  // bind.
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int r = getaddrinfo(listen_host(host), service, &hints, &list);
  if (r != 0) {
    s->last_error = tv_getaddrinfo_translate_error(r);
    return;
  }
  // Keeps the latest failure, which counts only if no address could be bound. If one of two
  // addresses fails, the stream still listens and last_error ends as 0.
  int last = 0;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    Listener* e = static_cast<Listener*>(malloc(sizeof(Listener)));
    uv_tcp_t* h = static_cast<uv_tcp_t*>(malloc(sizeof(uv_tcp_t)));
    if (!e || !h) {
      free(e);
      free(h);
      freeaddrinfo(list);
      // The addresses bound so far are released with it.
      close_listeners(s, nullptr);
      s->last_error = UV_ENOMEM;
      return;
    }
    r = uv_tcp_init(&s->loop->loop, h);
    if (r != 0) {
      free(e);
      free(h);
      last = r;
      continue;
    }
    h->data = s;
    r = uv_tcp_bind(h, ai->ai_addr, 0);
    // libuv may hold back a bind error such as an address in use until uv_listen, so both calls
    // share one check.
    if (r == 0) r = uv_listen(reinterpret_cast<uv_stream_t*>(h), backlog, call_connection_cb);
    if (r != 0) {
      last = r;
      free(e);
      drop_handle(h);
      continue;
    }
    e->handle = h;
    tv__list_push(&s->tcp.listeners, &e->link);
  }
  freeaddrinfo(list);
  if (tv__list_empty(&s->tcp.listeners)) {
    s->last_error = last;
    return;
  }
  s->listening = 1;
  s->last_error = 0;
}

void tcp_read_start(tv_stream_t* s, tv_read_cb cb) {
  s->read_cb = cb;
  // Also refuses a listener, which has no tcp.handle.
  if (!socket_open(s)) {
    s->last_error = UV_ENOTCONN;
    return;
  }
  int r = uv_read_start(reinterpret_cast<uv_stream_t*>(s->tcp.handle), tv__handle_alloc_cb, tv__stream_read_cb);
  if (r != 0) s->last_error = r;
}

void tcp_read_stop(tv_stream_t* s) {
  // Cleared even without an open socket; tv__stream_read_cb then frees a buffer that still arrives
  // and reports nothing.
  s->read_cb = nullptr;
  if (socket_open(s)) uv_read_stop(reinterpret_cast<uv_stream_t*>(s->tcp.handle));
}

void tcp_write(tv_write_t* req, tv_stream_t* s, char* base, size_t len, tv_write_cb cb) {
  if (!tv__stream_write_check(req, s, base, len, cb)) return;
  // libuv needs its own request until the write completes; tv__stream_write_cb frees it and gets
  // back to req through data.
  uv_write_t* ureq = static_cast<uv_write_t*>(malloc(sizeof(uv_write_t)));
  if (!ureq) return tv__stream_delayed_write_cb(req, UV_ENOMEM);
  ureq->data = req;
  int r = s->tcp.handle ? uv_write(ureq, reinterpret_cast<uv_stream_t*>(s->tcp.handle), &req->buf, 1,
                                   tv__stream_write_cb)
                        : UV_EBADF;
  if (r != 0) {
    free(ureq);
    return tv__stream_delayed_write_cb(req, r);
  }
  // Adding after uv_write is in time: libuv calls the write callback from the loop and never
  // inside uv_write, so the subtraction cannot come first.
  tv__pending_add(s, len);
}

void tcp_close(tv_stream_t* s, tv_close_cb cb) {
  s->close_cb = cb;
  // A repeated close only replaces the callback, and the one set last is called. The handles must
  // not be closed or counted twice.
  if (s->close_pending) return;  // already closing
  if (s->listening) {
    close_listeners(s, close_listen_handle);
  } else if (s->tcp.handle) {
    if (!uv_is_closing(reinterpret_cast<uv_handle_t*>(s->tcp.handle))) {
      ++s->close_pending;
      uv_close(reinterpret_cast<uv_handle_t*>(s->tcp.handle), close_connect_handle);
    }
  }
  // The timer of deferred callbacks closes with the stream; with no socket
  // it alone carries the close, so the callback is never inside the call.
  if (!s->aux.data) {
    // A counted socket is enough to carry the close, so no timer is created just for that.
    if (s->close_pending) return;
    int r = uv_timer_init(&s->loop->loop, &s->aux);
    if (r != 0) {
      tv__log("stream close lost: timer: %s", uv_strerror(r));
      return;
    }
    s->aux.data = s;
  }
  // The close callbacks run later from the loop, so close_pending cannot reach zero while handles
  // are still being added to it.
  if (!uv_is_closing(reinterpret_cast<uv_handle_t*>(&s->aux))) {
    ++s->close_pending;
    uv_close(reinterpret_cast<uv_handle_t*>(&s->aux), close_aux);
  }
}

const tv_stream_t* tcp_of(const tv_stream_t* s) { return s; }

}  // namespace

// Filled by position, so the order must match the fields of tv_stream_ops.
const tv_stream_ops tv__tcp_ops = {
    tcp_connect, tcp_listen, tcp_read_start, tcp_read_stop, tcp_write, tcp_close, tcp_of, nullptr,
};

int tv_tcp_init(tv_loop_t* loop, tv_stream_t* stream) {
  if (!loop || !stream) return UV_EINVAL;
  return tv_stream_init(TV_TCP, loop, stream);
}

int tv_getaddrinfo_translate_error(int code) {
  struct Map {
    int eai, code;
  };
  static constexpr Map kMap[] = {
      {0, 0},
      {EAI_BADFLAGS, UV_EAI_BADFLAGS},
      {EAI_NONAME, UV_EAI_NONAME},
      {EAI_AGAIN, UV_EAI_AGAIN},
      {EAI_FAIL, UV_EAI_FAIL},
      {EAI_FAMILY, UV_EAI_FAMILY},
      {EAI_SOCKTYPE, UV_EAI_SOCKTYPE},
      {EAI_SERVICE, UV_EAI_SERVICE},
      {EAI_MEMORY, UV_EAI_MEMORY},
      {EAI_OVERFLOW, UV_EAI_OVERFLOW},
  };
  // For this code getaddrinfo leaves the actual cause in errno.
  if (code == EAI_SYSTEM) return -errno;
  for (const Map& m : kMap)
    if (m.eai == code) return m.code;
  return UV_UNKNOWN;
}

// The loop is closing: a socket handle of a stream closes without the
// stream's close callback, and what the library allocated for it goes.
void tv__tcp_close_loop_handle(uv_tcp_t* h) {
  tv_stream_t* s = static_cast<tv_stream_t*>(h->data);
  // Unlinks the handle from its stream first, so that neither the listener list nor tcp.handle
  // points at memory about to be freed. The stream itself is not destroyed here.
  if (s) {
    listener_remove(s, h);
    if (s->tcp.handle == h) s->tcp.handle = nullptr;
  }
  uv_close(reinterpret_cast<uv_handle_t*>(h), tv__handle_free_uv_handle);
}
