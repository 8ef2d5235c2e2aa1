// WebSocket streams: client connect and handshake, listen and accept with
// the server handshake, frames in and out, pings, close.
#include "tv/ws.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "tv/ssl.h"
#include "tv/tv_int.h"

// Runs WebSocket streams on top of an inner TCP or TLS stream, whose data field points back to the
// outer one. Connecting or accepting starts an HTTP handshake; read_cb feeds incoming bytes to the
// handshake parser while that runs and to the frame parser once the stream is open. Finished
// frames go to the owner or are answered here, and outgoing data is framed into a WsWrite and
// written to the inner stream. Failures pass through handle_error, which picks the callback for
// the stage reached. ws_close sets closing, which later callbacks check first, and the owner's
// close callback comes last.
static int ws_init(tv_loop_t* loop, tv_ws_t* s, int type, SSL_CTX* ctx);

namespace {

// Default only: ws_init copies it into the stream, and an accepted stream takes its listener's
// value instead.
constexpr uint32_t kHandshakeLimitMs = 10000;

tv_ws_t* ws_of(tv_stream_t* s) { return static_cast<tv_ws_t*>(s); }
tv_ws_t* of_inner(tv_stream_t* inner) { return static_cast<tv_ws_t*>(inner->data); }

// A write the stream issues itself: the text or frame travels with it.
struct WsWrite {
  // Must stay the first member: ws_write_of casts a tv_write_t pointer straight back to the
  // WsWrite around it.
  tv_write_t w;
  // The inner write does not copy its data, so these bytes must live until the write callback,
  // which frees them with the struct.
  buffer_t bytes;
  tv_write_t* owner;  // a data frame's write request of the owner
  size_t owner_len;
  bool drop_after;  // nobody owns the stream: it goes once the answer is out
};

WsWrite* ws_write_new() {
  // Zeroed memory leaves owner empty and drop_after false, so callers set only what they need.
  WsWrite* x = static_cast<WsWrite*>(calloc(1, sizeof(WsWrite)));
  if (x) buffer_init(&x->bytes);
  return x;
}

void ws_write_free(WsWrite* x) {
  buffer_fin(&x->bytes);
  free(x);
}

WsWrite* ws_write_of(tv_write_t* w) { return reinterpret_cast<WsWrite*>(w); }

void handle_error(tv_ws_t* s, int error);
void ws_close(tv_stream_t* st, tv_close_cb cb);

void free_stream_cb(tv_handle_t* h) { free(h); }  // the library discards a stream
void timer_close_cb(tv_handle_t* h) { free(h); }

// WebSocket clients mask the frames they send and servers do not.
bool masks(const tv_ws_t* s) { return s->server_role == 0; }

// Sends a control frame; failures only end in the log.
void send_control(tv_ws_t* s, int frame_class, const char* payload, size_t len) {
  // Once closing is set nothing more goes out this way, which is why ws_close builds its own
  // goodbye frame.
  if (!s->inner || s->closing) return;
  WsWrite* x = ws_write_new();
  if (!x) return;
  if (ws_frame_create(&x->bytes, payload, len, frame_class, masks(s)) != 0) {
    tv__log("WebSocket control frame lost: no memory");
    ws_write_free(x);
    return;
  }
  x->w.data = s;
  // The callback frees the frame whatever the status, so a lost ping or pong is not reported to
  // the owner.
  tv__write(&x->w, s->inner, x->bytes.data, x->bytes.length, [](tv_write_t* w, int) { ws_write_free(ws_write_of(w)); });
}

void send_close_code(tv_ws_t* s, int code) {
  // The code travels high byte first: 1002 is 0x03EA, sent as 03 EA.
  const char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  send_control(s, WS_FRAME_CLOSE, payload, 2);
}

void stop_reading(tv_ws_t* s) {
  // A listener's inner stream accepts connections and is never read, so there is nothing to stop
  // on it.
  if (s->inner && s->reading && !s->listening) tv_read_stop(s->inner);
  s->reading = 0;
}

// ---- handshake ----

void on_handshake_complete(ws_handshake_t* h);

// Both slots take the same function; it tells success from failure by the handshake's result, 101
// or not.
const ws_handshake_settings_t handshake_settings = {on_handshake_complete, on_handshake_complete};

void handshake_write_cb(tv_write_t* w, int status) {
  tv_ws_t* s = static_cast<tv_ws_t*>(w->data);
  // Read before the free on the next line, since the flag lives in the same block.
  bool drop = ws_write_of(w)->drop_after;
  ws_write_free(ws_write_of(w));
  if (s->closing) return;
  if (drop) return ws_close(s, free_stream_cb);
  if (status != 0) return handle_error(s, status);
  // Reached by both roles, but only an accepted server stream reports that its response is out.
  if (s->accepted && s->handshake_done_cb) s->handshake_done_cb(s, 0);
}

// Writes a handshake text; a refusal reaches handshake_write_cb.
void write_handshake(tv_ws_t* s, WsWrite* x) {
  x->w.data = s;
  tv__write(&x->w, s->inner, x->bytes.data, x->bytes.length, handshake_write_cb);
}

void server_handshake_end(tv_ws_t* s) {
  // The ping timer was serving as the handshake limit; stopping it here leaves it free for
  // tv_ws_keepalive.
  tv_timer_stop(s->ping_timer);
  // Set before the owner's callback so that the owner can already start reading or turn on pings
  // inside it.
  s->accepted = 1;
  // Allocated before the owner hears of the stream: if this fails, the stream can still be closed
  // and freed here without anyone holding a pointer to it.
  WsWrite* x = ws_write_new();
  if (!x) return ws_close(s, free_stream_cb);
  int result = s->handshake.result;
  // Null once the listener has closed, because ws_close detaches the connections still linked to
  // it.
  tv_ws_t* l = s->server;
  if (l && l->connection_cb) {
    // The listener keeps a copy of the latest result, so ws_status on the listener reports it too.
    l->handshake.response.status = result;
    s->handshake.response.status = result;
    l->connection_cb(l, s, result == 101 ? 0 : TV_EWS);
  } else {
    // The listener closed meanwhile: the peer hears 503 and the stream,
    // which no owner will ever close, goes with it.
    s->handshake.response.status = 503;
    x->drop_after = true;
  }
  // The owner closed it in its callback.
  if (s->closing) return ws_write_free(x);
  // The response is built only after the owner's callback has returned, and the checks below read
  // the status as it stands then.
  if (ws_handshake_create_response(&s->handshake, &x->bytes) != 0) {
    ws_write_free(x);
    return handle_error(s, UV_ENOMEM);
  }
  if (s->handshake.response.status == 101) s->open = 1;
  write_handshake(s, x);
  if (s->handshake.response.status != 101) {
    // A refused stream counts as not accepted again, so a write callback arriving after this skips
    // handshake_done_cb.
    s->accepted = 0;
    stop_reading(s);
    if (s->read_cb) {
      tv_buf_t none = uv_buf_init(nullptr, 0);
      s->read_cb(s, TV_EWS, &none);
    }
  }
}

// A client's connect ends: its callback comes once.
void report_connect(tv_ws_t* s, int status) {
  // Cleared before the callback: if the owner closes the stream inside it, inner_close_cb finds
  // connecting at 0 and does not report a second time.
  s->connecting = 0;
  if (s->connect_cb) s->connect_cb(s, status);
}

void on_handshake_complete(ws_handshake_t* h) {
  tv_ws_t* s = static_cast<tv_ws_t*>(h->data);
  if (s->closing) return;
  // Role 1 is the server side; what follows applies to clients only.
  if (h->role == 1) return server_handshake_end(s);
  s->connected = h->result == 101 ? 1 : 0;
  s->open = s->connected;
  // A refused client hears nothing more from this connection.
  if (!s->connected) stop_reading(s);
  report_connect(s, s->connected ? 0 : TV_EWS);
}

// ---- frames ----

void on_frame_complete(ws_frame_t* f);

const ws_frame_settings_t frame_settings = {on_frame_complete, on_frame_complete};

void deliver(tv_ws_t* s, const buffer_t& payload) {
  // An empty message is dropped, since a read callback with nread 0 has no meaning in the
  // library's contract.
  if (!s->read_cb || payload.length == 0) return;
  // The owner frees what it receives, while the payload belongs to the frame parser, so the owner
  // gets its own malloc'd copy.
  char* copy = static_cast<char*>(malloc(payload.length));
  if (!copy) return handle_error(s, UV_ENOMEM);
  memcpy(copy, payload.data, payload.length);
  tv_buf_t b = uv_buf_init(copy, static_cast<unsigned>(payload.length));
  // uv_buf_init takes an unsigned int, which would cut a length above 32 bits: 4294967301 would
  // become 5. The full length is put back here.
  b.len = payload.length;
  s->read_cb(s, static_cast<ssize_t>(payload.length), &b);
}

void on_frame_complete(ws_frame_t* f) {
  tv_ws_t* s = static_cast<tv_ws_t*>(f->data);
  if (s->closing) return;
  if (f->code != WS_CLOSE_NORMAL) {
    // Both roles tell the peer why: 1002 protocol, 1009 too big, 1011 internal.
    tv__log("WebSocket frame refused: close code %d", f->code);
    // Sent before the error is reported, because the owner may close the stream in its callback
    // and send_control is silent after that.
    send_close_code(s, f->code);
    return handle_error(s, TV_EWS);
  }
  switch (f->frame_class) {
    case WS_FRAME_CLOSE:
      if (s->read_cb) {
        tv_buf_t none = uv_buf_init(nullptr, 0);
        // A close frame looks to the owner like a dropped connection: the same error read_cb
        // reports at end of stream.
        s->read_cb(s, UV_ECONNRESET, &none);
      } else {
        ws_close(s, free_stream_cb);
      }
      break;
    // A pong carries the ping's payload back unchanged.
    case WS_FRAME_PING: send_control(s, WS_FRAME_PONG, f->payload.data, f->payload.length); break;
    // One pong clears the whole count, however many pings were outstanding.
    case WS_FRAME_PONG: s->ping_unanswered = 0; break;
    default: deliver(s, f->payload); break;
  }
}

// ---- receiving ----

void read_cb(tv_stream_t* inner, ssize_t nread, const tv_buf_t* buf) {
  tv_ws_t* s = of_inner(inner);
  if (s->closing) {
    // Data that arrives during a close is discarded, but with nread above 0 the buffer is ours and
    // must still be freed.
    if (nread > 0) free(buf->base);
    return;
  }
  if (nread < 0) {
    // The same timer serves the handshake limit and the pings, so this ends whichever was running.
    // There is no buffer to free on this path.
    tv_timer_stop(s->ping_timer);
    // The owner never knew of a stream whose handshake had not ended.
    if (s->server_role && s->handshake.running) return ws_close(s, free_stream_cb);
    return handle_error(s, nread == UV_EOF ? UV_ECONNRESET : static_cast<int>(nread));
  }
  size_t n = static_cast<size_t>(nread), off = 0;
  // One read can hold the end of the handshake and the first frames. If 200 bytes arrive and the
  // handshake uses 180, the next pass hands the remaining 20 to the frame parser. Closing is
  // tested on each pass because the callbacks run by the parsers may close the stream.
  while (off < n && !s->closing) {
    size_t used;
    if (s->handshake.running) {
      used = ws_handshake_execute(&s->handshake, &handshake_settings, buf->base + off, n - off);
      // After a failed handshake the rest of the buffer is dropped.
      if (s->handshake.result != 101) break;
    } else {
      // Nothing is read as frames before the connection is open.
      if (!s->open || (!s->connected && !s->accepted)) break;
      used = ws_frame_execute(&s->frame, &frame_settings, buf->base + off, n - off);
      if (s->frame.code != WS_CLOSE_NORMAL) break;
    }
    // A parser that takes nothing would otherwise keep this loop spinning on the same bytes.
    if (used == 0) break;
    off += used;
  }
  // The only free for a buffer that was parsed; deliver copies payloads, so nothing given to the
  // owner points into it.
  free(buf->base);
}

// ---- errors ----

void handle_error(tv_ws_t* s, int error) {
  if (s->connected || s->accepted) {
    if (s->read_cb) {
      tv_buf_t none = uv_buf_init(nullptr, 0);
      s->read_cb(s, error, &none);
    }
  } else if (s->server_role) {
    if (s->server && s->server->connection_cb) s->server->connection_cb(s->server, nullptr, error);
  } else {
    report_connect(s, error);
  }
}

// ---- pings and the handshake limit ----

void timer_cb(tv_timer_t* t) {
  tv_ws_t* s = static_cast<tv_ws_t*>(t->data);
  if (s->closing) return;
  // Counts this tick before comparing. With a limit of 2 and no pong, ticks one and two reach
  // counts 1 and 2 and send pings; the third reaches 3 and reports the timeout. The timer is
  // stopped first, so the error is not repeated on later ticks.
  if (++s->ping_unanswered > s->ping_limit) {
    tv_timer_stop(t);
    return handle_error(s, UV_ETIMEDOUT);
  }
  send_control(s, WS_FRAME_PING, "ping", 4);
}

// Drops a server stream whose peer did not finish the handshake in time. No owner has seen the
// stream yet, so it is closed with the callback that frees it, and the listener is not told.
void handshake_timeout_cb(tv_timer_t* t) {
  tv_ws_t* s = static_cast<tv_ws_t*>(t->data);
  if (s->closing || !s->handshake.running) return;
  tv__log("WebSocket handshake not finished after %u ms: connection dropped", s->handshake_limit_ms);
  ws_close(s, free_stream_cb);
}

// ---- client ----

void start_client_handshake(tv_stream_t* inner, int status) {
  // Runs when the inner stream has connected, after the TLS handshake for a secure one.
  tv_ws_t* s = of_inner(inner);
  if (s->closing) return;
  if (status != 0) return handle_error(s, status);
  WsWrite* x = ws_write_new();
  if (!x || ws_handshake_create_request(&s->handshake, &x->bytes) != 0) {
    if (x) ws_write_free(x);
    return handle_error(s, UV_ENOMEM);
  }
  // Marked and started before the request is written, so that the answer finds read_cb in place.
  s->reading = 1;
  tv_read_start(inner, read_cb);
  write_handshake(s, x);
}

int add_line(buffer_kvs_t* list, const char* name, const std::string& value) {
  // A header the owner already set wins; finding one counts as success.
  if (buffer_kvs_case_find(list, name, strlen(name))) return 0;
  return ws_handshake_add_header(list, name, value.c_str());
}

// What differs between the plain and the secure stream: everything else
// runs through the inner stream's own operations.
struct Transport {
  // Size to allocate for the inner stream, which for TLS is larger than a plain tv_stream_t.
  size_t inner_size;
  const char* origin_scheme;
  int (*init_inner)(tv_ws_t* s, tv_stream_t* inner);
};

int init_tcp(tv_ws_t* s, tv_stream_t* in) { return tv_tcp_init(s->loop, in); }
int init_tls(tv_ws_t* s, tv_stream_t* in) {
  int r = tv_ssl_init(s->loop, in, s->ssl_ctx);
  // Copied when the inner stream is made, so the setting must be in place on the outer stream
  // before connect or listen.
  if (r == 0) static_cast<tv_ssl_t*>(in)->verify_peer = s->ssl_verify_peer;
  return r;
}

const Transport kTcpTransport = {sizeof(tv_stream_t), "http://", init_tcp};
const Transport kTlsTransport = {sizeof(tv_ssl_t), "https://", init_tls};

const Transport& transport_of(const tv_ws_t* s) { return s->type == TV_WSS ? kTlsTransport : kTcpTransport; }

// Returns null on any failure; the layered connect and listen take that as a failure of their own
// to report.
tv_stream_t* new_inner(tv_ws_t* s) {
  const Transport& t = transport_of(s);
  tv_stream_t* in = static_cast<tv_stream_t*>(calloc(1, t.inner_size));
  if (!in) return nullptr;
  if (t.init_inner(s, in) != 0) {
    free(in);
    return nullptr;
  }
  // Callbacks on the inner stream find the WebSocket stream through this pointer, by way of
  // of_inner.
  in->data = s;
  return in;
}

void ws_connect(tv_stream_t* st, const char* host, const char* service, tv_connect_cb cb) {
  tv_ws_t* s = ws_of(st);
  // Stored before the checks, because the refusals below pass only a status and rely on the
  // stream's own callback.
  s->connect_cb = cb;
  if (s->connected || s->accepted || s->listening) return tv__stream_delayed_connect_cb(s, UV_EISCONN);
  if (s->inner) return tv__stream_delayed_connect_cb(s, UV_EALREADY);
  // Host and service go into the Host and Origin lines.
  if (!host || !*host || !service || !*service) return tv__stream_delayed_connect_cb(s, UV_EINVAL);
  buffer_t& url = s->handshake.request.url.url;
  std::string h = ws_handshake_is_ipv6(host) ? std::string("[") + host + "]" : std::string(host);
  h += std::string(":") + service;
  // A path the owner has set is kept; only an empty one becomes "/".
  if ((url.length == 0 && buffer_append(&url, "/", 1) != 0) ||
      add_line(&s->handshake.request.headers, "Host", h) != 0 ||
      add_line(&s->handshake.request.headers, "Origin", transport_of(s).origin_scheme + h) != 0)
    return tv__stream_delayed_connect_cb(s, UV_ENOMEM);
  // The parsers hand their completion callbacks only themselves, so both need the stream here
  // before the first byte arrives.
  s->handshake.data = s;
  s->frame.data = s;
  tv__connect_layered(s, &s->inner, new_inner(s), host, service, start_client_handshake);
  // While this is set, a close reports a cancelled connect. It stays 0 if no inner stream was
  // installed, as that failure is reported separately.
  if (s->inner) s->connecting = 1;
}

// ---- server ----

void start_server_handshake(tv_stream_t* inner_listener, tv_stream_t* client, int status) {
  tv_ws_t* l = of_inner(inner_listener);
  if (status != 0) {
    if (l->connection_cb) l->connection_cb(l, nullptr, status);
    return;
  }
  tv_ws_t* s = static_cast<tv_ws_t*>(calloc(1, sizeof(tv_ws_t)));
  // The new stream takes the listener's kind and TLS context. If ws_init fails it has undone its
  // own work, so a plain free is enough.
  if (!s || ws_init(l->loop, s, l->type, l->ssl_ctx) != 0) {
    free(s);
    // The accepted socket is live, so it has to go through a close; its memory is released in the
    // close callback.
    tv__close(client, tv__handle_free_handle);
    if (l->connection_cb) l->connection_cb(l, nullptr, UV_ENOMEM);
    return;
  }
  s->connection_cb = l->connection_cb;
  s->handshake_done_cb = l->handshake_done_cb;
  s->handshake_limit_ms = l->handshake_limit_ms;
  // ws_init prepared both parsers for a client; they are rebuilt here with role 1 for the server
  // side.
  ws_handshake_fin(&s->handshake);
  ws_handshake_init(&s->handshake, 1);
  ws_frame_fin(&s->frame);
  ws_frame_init(&s->frame, 1);
  // Read atomically because tv_set_max_recvbuf may change the listener's limit from any thread.
  // Later changes there do not reach this stream.
  s->frame.max_payload = __atomic_load_n(&l->frame.max_payload, __ATOMIC_RELAXED);
  s->handshake.data = s;
  s->frame.data = s;
  s->server = l;
  // Joins the listener's list so that closing the listener can clear this stream's server pointer
  // before it dangles.
  tv__list_push(&l->conns.link, &s->conns.link);
  s->inner = client;
  // Until now data did not lead to this stream; read_cb depends on it, so it is set before reading
  // starts.
  client->data = s;
  s->server_role = 1;
  s->reading = 1;
  tv_read_start(client, read_cb);
  // An idle peer must not hold the accepted stream for ever.
  s->ping_timer->data = s;
  // A repeat of 0 makes this fire once.
  tv_timer_start(s->ping_timer, handshake_timeout_cb, s->handshake_limit_ms, 0);
}

void ws_listen(tv_stream_t* st, const char* host, const char* service, int backlog, tv_connection_cb cb) {
  tv_ws_t* s = ws_of(st);
  // Listen results travel through last_error; this callback is for incoming connections.
  s->connection_cb = cb;
  s->server_role = 1;
  if (s->listening || s->inner) {
    s->last_error = UV_EISCONN;
    return;
  }
  tv__listen_layered(s, &s->inner, new_inner(s), host, service, backlog, start_server_handshake);
}

// ---- reading and writing ----

void ws_read_start(tv_stream_t* st, tv_read_cb cb) {
  tv_ws_t* s = ws_of(st);
  // Before the handshake has ended only the callback is stored, as the reading already under way
  // will use it.
  s->read_cb = cb;
  // Reading resumes after a stop.
  if (s->inner && !s->reading && !s->closing && (s->connected || s->accepted)) {
    s->reading = 1;
    tv_read_start(s->inner, read_cb);
  }
}

void ws_read_stop(tv_stream_t* st) {
  tv_ws_t* s = ws_of(st);
  s->read_cb = nullptr;
  // With the inner stream stopped, pongs and close frames stay unread too until reading resumes.
  stop_reading(s);
}

void data_write_cb(tv_write_t* w, int status) {
  WsWrite* x = ws_write_of(w);
  tv_write_t* req = x->owner;
  // Takes off the payload length that ws_write added, not the longer framed length. It comes
  // before the owner's callback, which may free the request.
  tv__pending_sub(req->handle, x->owner_len);
  ws_write_free(x);
  if (req->cb) req->cb(req, status);
}

void ws_write(tv_write_t* req, tv_stream_t* st, char* base, size_t len, tv_write_cb cb) {
  tv_ws_t* s = ws_of(st);
  // On false the refusal is already on its way to the callback, so nothing may be reported here
  // again.
  if (!tv__stream_write_check(req, st, base, len, cb)) return;
  WsWrite* x = ws_write_new();
  if (!x) return tv__stream_delayed_write_cb(req, UV_ENOMEM);
  if (ws_frame_create(&x->bytes, base, len, WS_FRAME_BINARY, masks(s)) != 0) {
    ws_write_free(x);
    return tv__stream_delayed_write_cb(req, UV_ENOMEM);
  }
  x->owner = req;
  x->owner_len = len;
  x->w.data = req;
  // Counted before the write is handed over, so that the subtraction in data_write_cb cannot come
  // first.
  tv__pending_add(st, len);
  tv__write(&x->w, s->inner, x->bytes.data, x->bytes.length, data_write_cb);
}

// ---- close ----

void inner_close_cb(tv_handle_t* inner) {
  // Last step of a close that had an inner stream. The order matters: error detail is saved before
  // the inner stream is freed, queued requests are removed before the stream is torn down, and the
  // owner's callback runs last because it may free the stream.
  tv_ws_t* s = of_inner(static_cast<tv_stream_t*>(inner));
  // The TLS error texts stay readable once the inner stream is gone.
  if (s->type == TV_WSS) s->err_detail = inner->err_detail;
  free(inner);
  s->inner = nullptr;
  // A close during the connect (TCP, TLS or the upgrade): the connect
  // callback hears -125 before the close callback, as a TCP stream's does.
  if (s->connecting) report_connect(s, UV_ECANCELED);
  tv__req_queue_erase(s->loop, s);
  tv_stream_destroy(s);
  ws_handshake_fin(&s->handshake);
  ws_frame_fin(&s->frame);
  if (s->close_cb) s->close_cb(s);
}

// The same ending as inner_close_cb, for a stream that had no inner stream to wait for.
void aux_close_cb(uv_handle_t* h) {
  tv_ws_t* s = static_cast<tv_ws_t*>(h->data);
  tv__req_queue_erase(s->loop, s);
  tv_stream_destroy(s);
  ws_handshake_fin(&s->handshake);
  ws_frame_fin(&s->frame);
  if (s->close_cb) s->close_cb(s);
}

void ws_close(tv_stream_t* st, tv_close_cb cb) {
  tv_ws_t* s = ws_of(st);
  // A repeated close only replaces the callback; the teardown under way then calls the latest one.
  s->close_cb = cb;
  if (s->closing) return;
  // The release pairs with the acquire load in tv_ws_keepalive, which may run on another thread.
  __atomic_store_n(&s->closing, 1, __ATOMIC_RELEASE);
  if (s->listening) {
    tv_list_s* head = &s->conns.link;
    while (!tv__list_empty(head)) {
      tv_list_s* l = head->next;
      // The cast needs link to be the first member of tv_ws_link_s. Clearing server is what makes
      // a handshake ending later answer 503.
      reinterpret_cast<tv_ws_link_s*>(l)->ws->server = nullptr;
      tv__list_remove(l);
    }
  }
  if (s->server) {
    tv__list_remove(&s->conns.link);
    s->server = nullptr;
  }
  if (s->ping_timer) {
    // The timer is a separate allocation that frees itself in its close callback, so the stream
    // lets go of the pointer at once.
    tv__timer_close(s->ping_timer, timer_close_cb);
    __atomic_store_n(&s->ping_timer, nullptr, __ATOMIC_RELEASE);
  }
  if (!s->inner) {
    // Never inside the call: the close callback comes on a later iteration.
    if (!s->aux.data) {
      int r = uv_timer_init(&s->loop->loop, &s->aux);
      if (r != 0) {
        tv__log("WebSocket stream close lost: timer: %s", uv_strerror(r));
        return;
      }
      s->aux.data = s;
    }
    if (!uv_is_closing(reinterpret_cast<uv_handle_t*>(&s->aux)))
      uv_close(reinterpret_cast<uv_handle_t*>(&s->aux), aux_close_cb);
    return;
  }
  if (s->aux.data && !uv_is_closing(reinterpret_cast<uv_handle_t*>(&s->aux)))
    uv_close(reinterpret_cast<uv_handle_t*>(&s->aux), nullptr);
  stop_reading(s);
  // An open WebSocket says goodbye with 1000 before the TCP close; the
  // peer's answer is not awaited.
  if (s->open && !s->listening) {
    WsWrite* x = ws_write_new();
    // 1000 is 0x03E8, sent as 03 E8.
    const char bye[2] = {static_cast<char>(1000 >> 8), static_cast<char>(1000 & 0xFF)};
    if (x && ws_frame_create(&x->bytes, bye, 2, WS_FRAME_CLOSE, masks(s)) == 0) {
      x->w.data = s;
      // The inner close starts from the write callback, whatever its status, so that the goodbye
      // goes out ahead of it.
      tv__write(&x->w, s->inner, x->bytes.data, x->bytes.length, [](tv_write_t* w, int) {
        tv_ws_t* ws = static_cast<tv_ws_t*>(w->data);
        ws_write_free(ws_write_of(w));
        tv__close(ws->inner, inner_close_cb);
      });
      return;
    }
    // Without memory for the goodbye the stream closes without one.
    if (x) ws_write_free(x);
  }
  tv__close(s->inner, inner_close_cb);
}

// For a secure stream this is the TLS stream, which itself runs over TCP. It is null before a
// connect or listen and after the inner stream has closed.
const tv_stream_t* ws_tcp_of(const tv_stream_t* st) { return static_cast<const tv_ws_t*>(st)->inner; }

void ws_status(const tv_stream_t* st, int* close_code, int* http_status) {
  const tv_ws_t* s = static_cast<const tv_ws_t*>(st);
  *close_code = s->frame.code;
  *http_status = s->handshake.response.status;
}

}  // namespace

// Both kinds run the same machine.
const tv_stream_ops tv__ws_ops = {
    ws_connect, ws_listen, ws_read_start, ws_read_stop, ws_write, ws_close, ws_tcp_of, ws_status,
};

int tv_ws_init(tv_loop_t* loop, tv_ws_t* s) {
  if (!loop || !s) return UV_EINVAL;
  return ws_init(loop, s, TV_WS, nullptr);
}

// The context is kept as a bare pointer with no reference taken here, so it must stay valid while
// this stream or any it accepts may still use it.
int tv_wss_init(tv_loop_t* loop, tv_wss_t* s, SSL_CTX* ctx) {
  if (!loop || !s || !ctx) return UV_EINVAL;
  return ws_init(loop, s, TV_WSS, ctx);
}

static int ws_init(tv_loop_t* loop, tv_ws_t* s, int type, SSL_CTX* ctx) {
  int r = tv_stream_init(type, loop, s);
  if (r != 0) return r;
  // Allocated apart from the stream because it closes on its own and is freed by timer_close_cb.
  s->ping_timer = static_cast<tv_timer_t*>(calloc(1, sizeof(tv_timer_t)));
  if (!s->ping_timer) {
    tv_stream_destroy(s);
    return UV_ENOMEM;
  }
  // Only fills in fields; the libuv timer behind it is set up on first use.
  tv_timer_init(loop, s->ping_timer);
  s->ping_timer->data = s;
  ws_handshake_init(&s->handshake, 0);
  ws_frame_init(&s->frame, 0);
  s->ping_limit = 0;
  s->ping_running = 0;
  s->ping_unanswered = 0;
  tv__list_init(&s->conns.link);
  s->conns.ws = s;
  s->server = nullptr;
  s->inner = nullptr;
  // Streams begin as clients; ws_listen and start_server_handshake switch them to the server role.
  s->server_role = 0;
  s->ssl_ctx = ctx;
  s->ssl_verify_peer = 0;
  s->handshake_done_cb = nullptr;
  s->handshake_limit_ms = kHandshakeLimitMs;
  s->open = s->closing = s->reading = s->connecting = 0;
  return 0;
}

// Does nothing on other stream kinds. On a listener the limit applies to connections accepted
// afterwards.
void tv_set_max_recvbuf(tv_stream_t* stream, size_t limit) {
  if (!stream || (stream->type != TV_WS && stream->type != TV_WSS)) return;
  __atomic_store_n(&static_cast<tv_ws_t*>(stream)->frame.max_payload, static_cast<uint64_t>(limit), __ATOMIC_RELAXED);
}

int tv_ws_keepalive(tv_ws_t* s, int on, int interval, int limit) {
  if (!s) return UV_EINVAL;
  if (!s->connected && !s->accepted) return UV_ENOTCONN;
  if (s->type != TV_WS && s->type != TV_WSS) return UV_EINVAL;
  // Once a close began the ping timer is closing and no longer the
  // stream's: nothing runs any more, and nothing may start.
  tv_timer_t* timer = __atomic_load_n(&s->ping_timer, __ATOMIC_ACQUIRE);
  if (__atomic_load_n(&s->closing, __ATOMIC_ACQUIRE) || !timer) return on ? UV_ENOTCONN : 0;
  if (on) {
    // Changing the interval or limit means turning the pings off first.
    if (s->ping_running) return UV_EALREADY;
    s->ping_running = 1;
    s->ping_limit = static_cast<uint32_t>(limit < 0 ? 0 : limit);
    timer->data = s;
    // Seconds become milliseconds: 30 gives 30000, and zero or a negative interval counts as 1
    // second.
    uint64_t every = static_cast<uint64_t>(interval > 0 ? interval : 1) * 1000;
    // The timeout of 0 makes the first tick come at once instead of after a full interval.
    return tv_timer_start(timer, timer_cb, 0, every);
  }
  if (!s->ping_running) return 0;
  s->ping_running = 0;
  return tv_timer_stop(timer);
}
