// TLS streams: handshake, encrypted reads and writes over the BIO pair,
// close notification, peer certificate queries.
#include "tv/ssl.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tv/buffer.h"
#include "tv/tv_int.h"

namespace {

constexpr size_t kInPiece = 17408;   // default capacity of a BIO pair buffer
constexpr size_t kOutPiece = 16384;  // one TLS record
constexpr size_t kReadStep = 4096;

uv_once_t g_once = UV_ONCE_INIT;

tv_ssl_t* ssl_of(tv_stream_t* s) { return static_cast<tv_ssl_t*>(s); }
const tv_ssl_t* ssl_of(const tv_stream_t* s) { return static_cast<const tv_ssl_t*>(s); }
tv_ssl_t* of_inner(tv_stream_t* inner) { return static_cast<tv_ssl_t*>(inner->data); }
bool is_open(const tv_ssl_t* s) { return s->connected || s->accepted; }

// An inner write of the library's own: the encrypted bytes travel with it.
struct SslWrite {
  tv_write_t w;
  buffer_t bytes;
  tv_ssl_t* s;
  tv_write_t* owner;  // a data write's request of the owner
  size_t owner_len;
};

SslWrite* write_new(tv_ssl_t* s) {
  SslWrite* x = static_cast<SslWrite*>(calloc(1, sizeof(SslWrite)));
  if (!x) return nullptr;
  buffer_init(&x->bytes);
  x->s = s;
  x->w.data = x;
  return x;
}

void write_free(SslWrite* x) {
  buffer_fin(&x->bytes);
  free(x);
}

SslWrite* write_of(tv_write_t* w) { return static_cast<SslWrite*>(w->data); }

// Appends every byte waiting in the network-side BIO: 0, -12 or -5001.
int drain(tv_ssl_t* s, buffer_t* out) {
  size_t n = BIO_ctrl_pending(s->net_bio);
  if (n == 0) return 0;
  size_t at = out->length;
  // Room for the bytes behind what is there, then read them in place.
  char* grown = static_cast<char*>(realloc(out->data, at + n + 1));
  if (!grown) return UV_ENOMEM;
  out->data = grown;
  out->capacity = at + n + 1;
  ERR_clear_error();
  int r = BIO_read(s->net_bio, out->data + at, static_cast<int>(n));
  if (r != static_cast<int>(n)) {
    s->err_detail = ERR_get_error();
    return TV_ESSL;
  }
  out->length = at + n;
  out->data[out->length] = 0;
  return 0;
}

void handle_error(tv_ssl_t* s, int error);
void ssl_close(tv_stream_t* st, tv_close_cb cb);
int ssl_read(tv_ssl_t* s);

void call_read_cb(tv_ssl_t* s, int error) {
  if (!s->read_cb) return;
  tv_buf_t none = uv_buf_init(nullptr, 0);
  s->read_cb(s, error, &none);
}

// Writes what the SSL object produced outside a data write (handshake
// flights, session tickets, alerts, key updates); failures go to the
// stream's error handling.
void flush_cb(tv_write_t* w, int status) {
  SslWrite* x = write_of(w);
  tv_ssl_t* s = x->s;
  write_free(x);
  if (status != 0 && !s->closing) handle_error(s, status);
}

int flush(tv_ssl_t* s) {
  if (!s->inner || BIO_ctrl_pending(s->net_bio) == 0) return 0;
  SslWrite* x = write_new(s);
  if (!x) return UV_ENOMEM;
  int r = drain(s, &x->bytes);
  if (r != 0) {
    write_free(x);
    return r;
  }
  tv__write(&x->w, s->inner, x->bytes.data, x->bytes.length, flush_cb);
  return 0;
}

// ---- connection setup ----

bool is_ip_literal(const char* host) {
  unsigned char a[16];
  return inet_pton(AF_INET, host, a) == 1 || inet_pton(AF_INET6, host, a) == 1;
}

// A client names its peer: SNI for DNS names; the certificate check
// against the name (or address) when the context verifies.
bool name_peer(tv_ssl_t* s) {
  if (s->server_role || !s->host || !*s->host) return true;
  bool ip = is_ip_literal(s->host);
  if (!ip && SSL_set_tlsext_host_name(s->ssl, s->host) != 1) return false;
  if (SSL_get_verify_mode(s->ssl) == SSL_VERIFY_NONE) return true;
  if (ip) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s->ssl), s->host) == 1;
  return SSL_set1_host(s->ssl, s->host) == 1;
}

int init_bio(tv_ssl_t* s, int server) {
  ERR_clear_error();
  s->server_role = server;
  s->ssl = SSL_new(s->ctx);
  if (s->ssl) {
    if (server)
      SSL_set_accept_state(s->ssl);
    else
      SSL_set_connect_state(s->ssl);
    if (!server && s->verify_peer) SSL_set_verify(s->ssl, SSL_VERIFY_PEER, nullptr);
    if (BIO_new_bio_pair(&s->ssl_bio, 0, &s->net_bio, 0) == 1) {
      SSL_set_bio(s->ssl, s->ssl_bio, s->ssl_bio);
      if (name_peer(s)) return 0;
    }
  }
  s->err_detail = ERR_get_error();
  if (s->ssl) SSL_free(s->ssl);  // with its BIO when it was attached
  else if (s->ssl_bio) BIO_free(s->ssl_bio);
  if (s->net_bio) BIO_free(s->net_bio);
  s->ssl = nullptr;
  s->ssl_bio = s->net_bio = nullptr;
  return TV_ESSL;
}

void close_bio(tv_ssl_t* s) {
  if (s->ssl) SSL_free(s->ssl);
  if (s->net_bio) BIO_free(s->net_bio);
  s->ssl = nullptr;
  s->ssl_bio = s->net_bio = nullptr;
}

// ---- handshake ----

void handshake_complete(tv_ssl_t* s) {
  if (s->server_role) {
    tv_ssl_t* l = s->server;
    if (!l) return handle_error(s, UV_EOF);  // the listener closed meanwhile
    s->accepted = 1;
    if (l->connection_cb) l->connection_cb(l, s, 0);
  } else {
    s->connected = 1;
    if (s->connect_cb) s->connect_cb(s, 0);
  }
  // Application data that came with the last handshake flight.
  if (s->closing || !is_open(s)) return;
  int r = ssl_read(s);
  if (r != 0 && !s->closing) handle_error(s, r);
}

// Drives the handshake: false when it failed (already reported).
bool handshake(tv_ssl_t* s) {
  ERR_clear_error();
  int r = SSL_do_handshake(s->ssl);
  int e = r > 0 ? SSL_ERROR_NONE : SSL_get_error(s->ssl, r);
  if (r <= 0 && e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
    unsigned long detail = ERR_get_error();
    // The alert that tells the peer why goes out first.
    (void)flush(s);
    if (s->server_role && s->server)
      s->server->err_detail = detail;  // the listener is told of the failure
    else
      s->err_detail = detail;
    handle_error(s, TV_ESSL);
    return false;
  }
  // The flight goes out before the stream is reported, so any write of
  // the owner follows it on the TCP stream.
  int w = flush(s);
  if (w != 0) {
    handle_error(s, w);
    return false;
  }
  if (SSL_is_init_finished(s->ssl) && !is_open(s)) handshake_complete(s);
  return true;
}

// Decrypted data in, or the handshake driven, after received bytes:
// false when the stream failed (already reported).
bool progress(tv_ssl_t* s) {
  if (!SSL_is_init_finished(s->ssl)) return handshake(s) && !s->closing;
  if (!is_open(s)) return true;  // reported at once when the handshake ends
  int r = ssl_read(s);
  if (r != 0 && !s->closing) {
    handle_error(s, r);
    return false;
  }
  return !s->closing;
}

// ---- receiving ----

void read_cb(tv_stream_t* inner, ssize_t nread, const tv_buf_t* buf) {
  tv_ssl_t* s = of_inner(inner);
  if (s->failed) {
    if (nread > 0) free(buf->base);
    return;
  }
  if (nread < 0) {
    s->peer_gone = 1;
    if (!s->closing) handle_error(s, static_cast<int>(nread));
    return;
  }
  const char* p = buf->base;
  size_t n = static_cast<size_t>(nread), off = 0;
  bool retried = false;
  while (off < n && !s->closing && s->ssl) {
    ERR_clear_error();
    int w = BIO_write(s->net_bio, p + off, static_cast<int>(std::min(n - off, kInPiece)));
    if (w <= 0) {
      // A full pair keeps the piece: it goes in once the SSL object took
      // what waits there.
      if (BIO_should_retry(s->net_bio) && !retried) {
        retried = true;
        if (!progress(s)) break;
        continue;
      }
      s->err_detail = ERR_get_error();
      tv__log("TLS stream: received bytes refused by the BIO pair");
      free(buf->base);
      return handle_error(s, TV_ESSL);
    }
    retried = false;
    off += static_cast<size_t>(w);
    if (!progress(s)) break;
  }
  free(buf->base);
}

int ssl_read(tv_ssl_t* s) {
  size_t cap = kReadStep, len = 0;
  char* b = static_cast<char*>(malloc(cap));
  if (!b) return UV_ENOMEM;
  int r, e;
  for (;;) {
    ERR_clear_error();
    r = SSL_read(s->ssl, b + len, static_cast<int>(cap - len));
    if (r <= 0) break;
    len += static_cast<size_t>(r);
    if (cap - len < kReadStep) {
      char* g = static_cast<char*>(realloc(b, cap + kReadStep));
      if (!g) {
        free(b);
        return UV_ENOMEM;
      }
      b = g;
      cap += kReadStep;
    }
  }
  e = SSL_get_error(s->ssl, r);
  unsigned long detail = ERR_get_error();
  int shut = SSL_get_shutdown(s->ssl);
  if (len > 0 && s->read_cb) {
    tv_buf_t out = uv_buf_init(b, static_cast<unsigned>(len));
    out.len = len;
    s->read_cb(s, static_cast<ssize_t>(len), &out);
  } else {
    free(b);
  }
  if (s->closing) return 0;
  // Answers the SSL object owes the peer (key updates, alerts).
  int f = flush(s);
  if (f != 0) return f;
  if (e == SSL_ERROR_ZERO_RETURN || (r == 0 && (shut & SSL_RECEIVED_SHUTDOWN))) {
    // Both notifications: a close of ours already under way ends it.
    if (!(shut & SSL_SENT_SHUTDOWN)) call_read_cb(s, UV_EOF);
    return 0;
  }
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return 0;
  if (e == SSL_ERROR_SYSCALL && detail == 0) return 0;
  s->err_detail = detail;
  return TV_ESSL;
}

// ---- errors ----

void free_stream_cb(tv_handle_t* h) { free(h); }

void handle_error(tv_ssl_t* s, int error) {
  if (is_open(s)) return call_read_cb(s, error);
  if (s->server_role) {
    tv_ssl_t* l = s->server;
    ssl_close(s, free_stream_cb);
    if (l && l->connection_cb) l->connection_cb(l, nullptr, error);
    return;
  }
  // A failed connect is told once: what the TCP stream says after it
  // (the peer closing on our alert) is nobody's business.
  if (s->failed) return;
  s->failed = 1;
  if (s->inner) tv__read_stop(s->inner);
  if (s->connect_cb) s->connect_cb(s, error);
}

// ---- client ----

void start_client_handshake(tv_stream_t* inner, int status) {
  tv_ssl_t* s = of_inner(inner);
  if (s->closing || s->failed) return;
  if (status != 0) return handle_error(s, status);
  int r = init_bio(s, 0);
  if (r != 0) return handle_error(s, r);
  tv__read_start(inner, read_cb);
  (void)handshake(s);
}

tv_stream_t* new_inner(tv_ssl_t* s) {
  tv_stream_t* in = static_cast<tv_stream_t*>(calloc(1, sizeof(tv_stream_t)));
  if (!in) return nullptr;
  if (tv_tcp_init(s->loop, in) != 0) {
    free(in);
    return nullptr;
  }
  in->data = s;
  return in;
}

void ssl_connect(tv_stream_t* st, const char* host, const char* service, tv_connect_cb cb) {
  tv_ssl_t* s = ssl_of(st);
  s->connect_cb = cb;
  if (is_open(s) || s->listening) return tv__stream_delayed_connect_cb(s, UV_EISCONN);
  if (s->inner) return tv__stream_delayed_connect_cb(s, UV_EALREADY);
  if (!s->ctx) return tv__stream_delayed_connect_cb(s, UV_EINVAL);
  free(s->host);
  s->host = host ? strdup(host) : nullptr;
  if (host && !s->host) return tv__stream_delayed_connect_cb(s, UV_ENOMEM);
  tv__connect_layered(s, &s->inner, new_inner(s), host, service, start_client_handshake);
}

// ---- server ----

void start_server_handshake(tv_stream_t* inner_listener, tv_stream_t* client, int status) {
  tv_ssl_t* l = of_inner(inner_listener);
  if (status != 0) {
    if (l->connection_cb) l->connection_cb(l, nullptr, status);
    return;
  }
  tv_ssl_t* s = static_cast<tv_ssl_t*>(calloc(1, sizeof(tv_ssl_t)));
  if (!s || tv_ssl_init(l->loop, s, l->ctx) != 0) {
    free(s);
    tv__close(client, tv__handle_free_handle);
    if (l->connection_cb) l->connection_cb(l, nullptr, UV_ENOMEM);
    return;
  }
  s->server = l;
  s->inner = client;
  client->data = s;
  s->connection_cb = l->connection_cb;
  if (init_bio(s, 1) != 0) {
    l->err_detail = s->err_detail;
    tv_stream_destroy(s);
    free(s);
    tv__close(client, tv__handle_free_handle);
    if (l->connection_cb) l->connection_cb(l, nullptr, TV_ESSL);
    return;
  }
  tv__list_push(&l->conns.link, &s->conns.link);
  tv__read_start(client, read_cb);
  (void)handshake(s);
}

void ssl_listen(tv_stream_t* st, const char* host, const char* service, int backlog, tv_connection_cb cb) {
  tv_ssl_t* s = ssl_of(st);
  s->connection_cb = cb;
  s->server_role = 1;
  if (s->listening || s->inner) {
    s->last_error = UV_EISCONN;
    return;
  }
  if (!s->ctx) {
    s->last_error = UV_EINVAL;
    return;
  }
  tv__listen_layered(s, &s->inner, new_inner(s), host, service, backlog, start_server_handshake);
}

// ---- reading and writing ----

// The TCP stream reads from the start of the handshake; it resumes here
// after a stop.
void ssl_read_start(tv_stream_t* st, tv_read_cb cb) {
  tv_ssl_t* s = ssl_of(st);
  s->read_cb = cb;
  if (s->stopped && s->inner && !s->closing) {
    s->stopped = 0;
    tv__read_start(s->inner, read_cb);
  }
}

void ssl_read_stop(tv_stream_t* st) {
  tv_ssl_t* s = ssl_of(st);
  s->read_cb = nullptr;
  if (s->inner && !s->closing && !s->listening && s->ssl) {
    s->stopped = 1;
    tv__read_stop(s->inner);
  }
}

void call_write_cb(tv_write_t* w, int status) {
  SslWrite* x = write_of(w);
  tv_write_t* req = x->owner;
  tv__pending_sub(req->handle, x->owner_len);
  write_free(x);
  if (req->cb) req->cb(req, status);
}

// Encrypts one piece into out; a piece refused because the pair is full
// is retried once its output was taken out.
int write_piece(tv_ssl_t* s, const char* p, int n, buffer_t* out) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    ERR_clear_error();
    int r = SSL_write(s->ssl, p, n);
    if (r > 0) return drain(s, out);
    int e = SSL_get_error(s->ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) break;
    int d = drain(s, out);
    if (d != 0) return d;
  }
  s->err_detail = ERR_get_error();
  return TV_ESSL;
}

void ssl_write(tv_write_t* req, tv_stream_t* st, char* base, size_t len, tv_write_cb cb) {
  tv_ssl_t* s = ssl_of(st);
  if (!tv__stream_write_check(req, st, base, len, cb)) return;
  if (s->closing || !s->ssl || !s->inner) return tv__stream_delayed_write_cb(req, UV_ENOTCONN);
  SslWrite* x = write_new(s);
  if (!x) return tv__stream_delayed_write_cb(req, UV_ENOMEM);
  for (size_t off = 0; off < len; off += kOutPiece) {
    int r = write_piece(s, base + off, static_cast<int>(std::min(len - off, kOutPiece)), &x->bytes);
    if (r != 0) {
      write_free(x);
      return tv__stream_delayed_write_cb(req, r);
    }
  }
  x->owner = req;
  x->owner_len = len;
  tv__pending_add(st, len);
  tv__write(&x->w, s->inner, x->bytes.data, x->bytes.length, call_write_cb);
}

// ---- close ----

void close_handle(tv_handle_t* inner) {
  tv_ssl_t* s = of_inner(static_cast<tv_stream_t*>(inner));
  free(inner);
  s->inner = nullptr;
  // A close during the connect (TCP or TLS handshake): the connect
  // callback hears -125 before the close callback, as a TCP stream's does.
  if (s->cancelled && s->connect_cb) s->connect_cb(s, UV_ECANCELED);
  tv__req_queue_erase(s->loop, s);
  if (!s->listening) close_bio(s);
  free(s->host);
  s->host = nullptr;
  tv_stream_destroy(s);
  if (s->close_cb) s->close_cb(s);
}

void close_handle2(uv_handle_t* h) {
  tv_ssl_t* s = static_cast<tv_ssl_t*>(h->data);
  tv__req_queue_erase(s->loop, s);
  close_bio(s);
  free(s->host);
  s->host = nullptr;
  tv_stream_destroy(s);
  if (s->close_cb) s->close_cb(s);
}

void close_write_cb(tv_write_t* w, int) {
  SslWrite* x = write_of(w);
  tv_ssl_t* s = x->s;
  write_free(x);
  tv__close(s->inner, close_handle);
}

// Sends our close notification when the connection still stands: true
// when its write carries the close of the TCP stream.
bool send_close_notify(tv_ssl_t* s) {
  if (s->peer_gone || !s->ssl) return false;
  ERR_clear_error();
  int r = SSL_shutdown(s->ssl);
  if (r < 0) {
    s->err_detail = ERR_get_error();
    return false;
  }
  SslWrite* x = write_new(s);
  if (!x) return false;
  if (drain(s, &x->bytes) != 0 || x->bytes.length == 0) {
    write_free(x);
    return false;
  }
  tv__write(&x->w, s->inner, x->bytes.data, x->bytes.length, close_write_cb);
  return true;
}

void ssl_close(tv_stream_t* st, tv_close_cb cb) {
  tv_ssl_t* s = ssl_of(st);
  s->close_cb = cb;
  if (s->closing) return;
  s->closing = 1;
  if (s->listening) {
    tv_list_s* head = &s->conns.link;
    while (!tv__list_empty(head)) {
      tv_list_s* l = head->next;
      reinterpret_cast<tv_ssl_link_s*>(l)->ssl->server = nullptr;
      tv__list_remove(l);
    }
    return tv__close(s->inner, close_handle);
  }
  if (s->server) {
    tv__list_remove(&s->conns.link);
    s->server = nullptr;
  }
  s->cancelled = !s->server_role && s->inner && !is_open(s) && !s->failed;
  if (s->aux.data && !uv_is_closing(reinterpret_cast<uv_handle_t*>(&s->aux)))
    uv_close(reinterpret_cast<uv_handle_t*>(&s->aux), nullptr);
  if (s->inner) {
    if (is_open(s) && send_close_notify(s)) return;
    return tv__close(s->inner, close_handle);
  }
  // Never inside the call: the close callback comes on a later iteration.
  if (!s->aux.data) {
    int r = uv_timer_init(&s->loop->loop, &s->aux);
    if (r != 0) {
      tv__log("TLS stream close lost: timer: %s", uv_strerror(r));
      return;
    }
    s->aux.data = s;
  }
  uv_close(reinterpret_cast<uv_handle_t*>(&s->aux), close_handle2);
}

const tv_stream_t* ssl_tcp_of(const tv_stream_t* st) { return ssl_of(st)->inner; }

}  // namespace

const tv_stream_ops tv__ssl_ops = {
    ssl_connect, ssl_listen, ssl_read_start, ssl_read_stop, ssl_write, ssl_close, ssl_tcp_of, nullptr,
};

void tv_ssl_library_init(void) {
  uv_once(&g_once, [] { OPENSSL_init_ssl(0, nullptr); });
}

void tv_ssl_library_destroy(void) {}

int tv_ssl_init(tv_loop_t* loop, tv_stream_t* stream, SSL_CTX* ctx) {
  if (!loop || !stream || !ctx) return UV_EINVAL;
  int r = tv_stream_init(TV_SSL, loop, stream);
  if (r != 0) return r;
  tv_ssl_t* s = ssl_of(stream);
  tv__list_init(&s->conns.link);
  s->conns.ssl = s;
  s->server = nullptr;
  s->inner = nullptr;
  s->ssl_bio = s->net_bio = nullptr;
  s->ssl = nullptr;
  s->ctx = ctx;
  s->server_role = s->peer_gone = 0;
  s->host = nullptr;
  s->closing = s->stopped = s->failed = s->cancelled = 0;
  s->verify_peer = 0;
  return 0;
}

namespace {
const tv_ssl_t* queryable(const tv_stream_t* st) {
  if (!st || st->type != TV_SSL) return nullptr;
  const tv_ssl_t* s = ssl_of(st);
  return is_open(s) && s->ssl ? s : nullptr;
}
}  // namespace

int tv_ssl_get_verify_result(tv_stream_t* st) {
  const tv_ssl_t* s = queryable(st);
  if (!s) return UV_ENOTCONN;
  X509* peer = SSL_get1_peer_certificate(s->ssl);
  long v = SSL_get_verify_result(s->ssl);
  if (peer) X509_free(peer);
  if (peer && v == X509_V_OK) return 0;
  st->err_detail = peer ? static_cast<unsigned long>(v) : 2;
  return TV_EX509;
}

X509* tv_ssl_get_peer_certificate(const tv_stream_t* st) {
  const tv_ssl_t* s = queryable(st);
  return s ? SSL_get1_peer_certificate(s->ssl) : nullptr;
}

STACK_OF(X509)* tv_ssl_get_peer_certificate_chain(const tv_stream_t* st) {
  const tv_ssl_t* s = queryable(st);
  return s ? SSL_get_peer_cert_chain(s->ssl) : nullptr;
}

const SSL_CIPHER* tv_ssl_get_current_cipher(const tv_stream_t* st) {
  const tv_ssl_t* s = queryable(st);
  return s ? SSL_get_current_cipher(s->ssl) : nullptr;
}
