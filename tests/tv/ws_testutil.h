// Helpers of the WebSocket stream tests: a listener that records what its
// accepted streams see, and a raw blocking TCP peer that writes
// byte-exact handshakes and frames.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tv/ssl.h"
#include "tv/tv_testutil.h"
#include "tv/ws.h"

namespace wstest {

using tvtest::Signal;

// What a WebSocket stream (client or accepted) saw.
struct Seen {
  std::vector<std::string> msgs;
  std::vector<int> errors;  // read callback statuses < 0
  std::vector<std::string> error_texts;
  int connect_status = 1;
  std::string connect_text;
  int closes = 0;
};

// A listener on 127.0.0.1 whose accepted streams are recorded.
struct Server {
  tv_ws_t listener{};
  Signal sig;
  std::vector<tv_ws_t*> accepted;  // handshake ended, in order
  std::vector<int> statuses;       // connection callback statuses
  std::vector<Seen> seen;          // per accepted stream
  int done = 0;                    // handshake-done callbacks
  int closes = 0;
  bool echo = true;
  bool read = true;  // set a read callback on accepted streams
  // Chooses the answer from the request (path); 101 keeps it.
  std::function<int(const std::string& path)> status_for;
  std::function<void(tv_ws_t*)> on_accept;  // loop thread, inside the connection callback

  uint32_t handshake_limit_ms = 0;  // 0: the library's
  SSL_CTX* tls = nullptr;           // set: a secure WebSocket listener

  int Listen(tv_loop_t* loop) {
    if (tls)
      tv_wss_init(loop, &listener, tls);
    else
      tv_ws_init(loop, &listener);
    listener.data = this;
    if (handshake_limit_ms) listener.handshake_limit_ms = handshake_limit_ms;
    listener.handshake_done_cb = [](tv_stream_t* s, int) {
      Server* k = static_cast<Server*>(s->data);
      k->sig.Notify([k] { ++k->done; });
    };
    int r = tv_listen(&listener, "127.0.0.1", "0", 16, [](tv_stream_t* l, tv_stream_t* c, int st) {
      Server* k = static_cast<Server*>(l->data);
      if (!c) return;
      tv_ws_t* w = static_cast<tv_ws_t*>(c);
      w->data = k;
      std::string path = w->handshake.request.url.fields[WS_URL_PATH].data
                             ? w->handshake.request.url.fields[WS_URL_PATH].data
                             : "";
      if (st == 0 && k->status_for) w->handshake.response.status = k->status_for(path);
      if (k->on_accept) k->on_accept(w);
      if (k->read) tv_read_start(w, ReadCb);
      k->sig.Notify([&] {
        k->accepted.push_back(w);
        k->statuses.push_back(st);
        k->seen.emplace_back();
      });
    });
    return r;
  }

  size_t IndexOf(tv_ws_t* w) {
    for (size_t i = 0; i < accepted.size(); ++i)
      if (accepted[i] == w) return i;
    return accepted.size();
  }

  static void ReadCb(tv_stream_t* s, ssize_t n, const tv_buf_t* b) {
    tv_ws_t* w = static_cast<tv_ws_t*>(s);
    Server* k = static_cast<Server*>(s->data);
    std::string text = n < 0 ? tv_strerror(s, static_cast<int>(n)) : "";
    if (n > 0 && k->echo) {
      tv_write_t* wr = static_cast<tv_write_t*>(calloc(1, sizeof(tv_write_t)));
      wr->data = b->base;
      tv_write(wr, s, b->base, static_cast<size_t>(n), [](tv_write_t* r, int) {
        free(r->data);
        free(r);
      });
    }
    k->sig.Notify([&] {
      size_t i = k->IndexOf(w);
      if (i == k->seen.size()) return;
      if (n > 0)
        k->seen[i].msgs.emplace_back(b->base, static_cast<size_t>(n));
      else {
        k->seen[i].errors.push_back(static_cast<int>(n));
        k->seen[i].error_texts.push_back(text);
      }
    });
    if (n > 0 && !k->echo) free(b->base);
    // A peer's close frame or a failure: the owner closes.
    if (n < 0) tv_close(s, OnClose);
  }

  static void OnClose(tv_handle_t* h) {
    Server* k = static_cast<Server*>(h->data);
    k->sig.Notify([k] { ++k->closes; });
  }

  int Port() {
    // A secure listener's TCP listener sits inside its TLS listener.
    const tv_stream_t* in = listener.inner;
    if (in->type == TV_SSL) in = static_cast<const tv_ssl_t*>(in)->inner;
    return tvtest::ListenPort(in);
  }
};

// A client WebSocket stream that records what it sees.
struct Client {
  tv_ws_t ws{};
  Signal sig;
  Seen seen;
  bool echo = false;

  void Init(tv_loop_t* loop, SSL_CTX* tls = nullptr) {
    if (tls)
      tv_wss_init(loop, &ws, tls);
    else
      tv_ws_init(loop, &ws);
    ws.data = this;
  }
  int Connect(int port, const char* path = "/") {
    buffer_append(&ws.handshake.request.url.url, path, strlen(path));
    std::string p = std::to_string(port);
    tv_connect(&ws, "127.0.0.1", p.c_str(), [](tv_stream_t* s, int st) {
      Client* c = static_cast<Client*>(s->data);
      std::string text = st ? tv_strerror(s, st) : "";
      if (st == 0) tv_read_start(s, ReadCb);
      c->sig.Notify([&] {
        c->seen.connect_status = st;
        c->seen.connect_text = text;
      });
    });
    sig.WaitFor([this] { return seen.connect_status != 1; });
    std::lock_guard<std::mutex> lk(sig.mu());
    return seen.connect_status;
  }
  static void ReadCb(tv_stream_t* s, ssize_t n, const tv_buf_t* b) {
    Client* c = static_cast<Client*>(s->data);
    std::string text = n < 0 ? tv_strerror(s, static_cast<int>(n)) : "";
    c->sig.Notify([&] {
      if (n > 0)
        c->seen.msgs.emplace_back(b->base, static_cast<size_t>(n));
      else {
        c->seen.errors.push_back(static_cast<int>(n));
        c->seen.error_texts.push_back(text);
      }
    });
    if (n > 0) free(b->base);
  }
  // Writes one message from the test thread and waits for its callback.
  int Send(const std::string& msg) {
    struct W {
      tv_write_t w{};
      Signal sig;
      int status = 1;
    } w;
    w.w.data = &w;
    std::string copy = msg;
    tv_write(&w.w, &ws, copy.data(), copy.size(), [](tv_write_t* r, int st) {
      W* x = static_cast<W*>(r->data);
      x->sig.Notify([&] { x->status = st; });
    });
    w.sig.WaitFor([&] { return w.status != 1; });
    std::lock_guard<std::mutex> lk(w.sig.mu());
    return w.status;
  }
  void Close() {
    tv_close(&ws, [](tv_handle_t* h) {
      Client* c = static_cast<Client*>(h->data);
      c->sig.Notify([c] { ++c->seen.closes; });
    });
    sig.WaitFor([this] { return seen.closes == 1; });
  }
};

// A blocking TCP peer that speaks raw bytes.
struct Raw {
  int fd = -1;
  ~Raw() {
    if (fd >= 0) close(fd);
  }
  bool Connect(int port) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  bool Send(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads until the text ends with `end` (or EOF/time-out); returns it.
  std::string RecvUntil(const std::string& end) {
    std::string got;
    char c;
    while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
      if (recv(fd, &c, 1, 0) != 1) break;
      got.push_back(c);
    }
    return got;
  }
  std::string RecvN(size_t n) {
    std::string got(n, '\0');
    size_t off = 0;
    while (off < n) {
      ssize_t r = recv(fd, &got[off], n - off, 0);
      if (r <= 0) break;
      off += static_cast<size_t>(r);
    }
    got.resize(off);
    return got;
  }
  // Reads one unmasked frame from the server: opcode and payload; -1 on EOF.
  int RecvFrame(std::string* payload) {
    std::string h = RecvN(2);
    if (h.size() < 2) return -1;
    uint64_t len = static_cast<unsigned char>(h[1]) & 0x7F;
    size_t ext = len == 126 ? 2 : len == 127 ? 8 : 0;
    if (ext) {
      std::string e = RecvN(ext);
      len = 0;
      for (char c : e) len = len << 8 | static_cast<unsigned char>(c);
    }
    *payload = RecvN(static_cast<size_t>(len));
    return static_cast<unsigned char>(h[0]) & 0x0F;
  }
  // True when the peer closed the connection (after any bytes).
  bool WaitEof() {
    char buf[4096];
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
  }
  // The upgrade request of RFC 6455's example, and the server's answer.
  bool Handshake(const std::string& then = "") {
    if (!Send(std::string(kRequest) + then)) return false;
    return RecvUntil("\r\n\r\n").find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") != std::string::npos;
  }
  static constexpr const char* kRequest =
      "GET /raw HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
};

// A frame as a client writes it (masked with a fixed key unless told not to).
inline std::string RawFrame(int opcode, const std::string& payload, bool mask = true) {
  std::string f;
  f.push_back(static_cast<char>(0x80 | opcode));
  unsigned char m = mask ? 0x80 : 0;
  if (payload.size() <= 125) {
    f.push_back(static_cast<char>(m | payload.size()));
  } else if (payload.size() <= 65535) {
    f.push_back(static_cast<char>(m | 126));
    f.push_back(static_cast<char>(payload.size() >> 8));
    f.push_back(static_cast<char>(payload.size() & 0xFF));
  } else {
    f.push_back(static_cast<char>(m | 127));
    for (int k = 7; k >= 0; --k) f.push_back(static_cast<char>((static_cast<uint64_t>(payload.size()) >> (8 * k)) & 0xFF));
  }
  const unsigned char key[4] = {0x37, 0xfa, 0x21, 0x3d};
  if (mask) f.append(reinterpret_cast<const char*>(key), 4);
  for (size_t i = 0; i < payload.size(); ++i) f.push_back(mask ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i]);
  return f;
}

}  // namespace wstest
