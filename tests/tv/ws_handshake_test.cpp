// WebSocket handshake: the RFC 6455 example, split input, the server's
// refusals, the client's request text and its checks of the answer.
#include <gtest/gtest.h>

#include <string>

#include "tv/ws_handshake.h"

namespace {

// The header values cover more than a plain request: "WebSocket" in mixed case, Upgrade as the
// second item of a Connection list, and a header with no value. The key must stay as it is, since
// the tests expect the accept value that belongs to it.
const char kRfcRequest[] =
    "GET /chat?x=1 HTTP/1.1\r\n"
    "Host: server.example.com\r\n"
    "Upgrade: WebSocket\r\n"
    "Connection: keep-alive, Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Origin: http://example.com\r\n"
    "X-Empty:\r\n"
    "Sec-WebSocket-Version: 13\r\n"
    "\r\n";

std::string Str(const buffer_t& b) { return b.data ? std::string(b.data, b.length) : std::string(); }

// Counts how often each end callback ran, so a test can tell one call from none or from a repeat.
struct Ends {
  int complete = 0, failure = 0;
};
// The callbacks count through this pointer, not through the handshake they are given. It is set by
// the Hs constructor, so an Hs has to be fed while it is the latest one constructed, or its ends
// are counted elsewhere.
Ends* g_ends = nullptr;
const ws_handshake_settings_t kSettings = {[](ws_handshake_t*) { ++g_ends->complete; },
                                           [](ws_handshake_t*) { ++g_ends->failure; }};

// One handshake fed in pieces; the header lines as "name=value;" in list order.
struct Hs {
  ws_handshake_t h;
  Ends ends;
  explicit Hs(int role) {
    ws_handshake_init(&h, role);
    g_ends = &ends;
  }
  ~Hs() { ws_handshake_fin(&h); }
  // Feeds s in pieces of the given size, where 0 means all at once, and returns the bytes
  // consumed. The loop ends as soon as the handshake stops running, so later pieces are never
  // offered. It advances by the piece size and not by the bytes used, which relies on a running
  // handshake taking each piece whole.
  size_t Feed(const std::string& s, size_t piece = 0) {
    size_t used = 0;
    if (piece == 0) piece = s.size();
    for (size_t at = 0; at < s.size() && h.running; at += piece) {
      // The last piece may be shorter than the others.
      size_t n = std::min(piece, s.size() - at);
      used += ws_handshake_execute(&h, &kSettings, s.data() + at, n);
    }
    return used;
  }
  // Joins the headers in stored order and case, so comparing two results also catches a reordered,
  // split or merged line.
  static std::string Lines(const buffer_kvs_t& l) {
    std::string out;
    for (buffer_kv_t* kv = buffer_kvs_get_first(&l); kv; kv = buffer_kvs_get_next(kv))
      out += Str(kv->key) + "=" + Str(kv->value) + ";";
    return out;
  }
  // Serializes h.response as it stands; the caller sets the status first.
  std::string Response() {
    buffer_t b;
    buffer_init(&b);
    EXPECT_EQ(0, ws_handshake_create_response(&h, &b));
    std::string s = Str(b);
    buffer_fin(&b);
    return s;
  }
};

TEST(WsHandshake, ServerRfcExampleAcceptKey) {
  Hs s(1);
  EXPECT_EQ(strlen(kRfcRequest), s.Feed(kRfcRequest));
  EXPECT_EQ(0, s.h.running);
  EXPECT_EQ(101, s.h.result);
  EXPECT_EQ(1, s.ends.complete);
  EXPECT_EQ("/chat?x=1", Str(s.h.request.url.url));
  // The URL is kept whole and also cut into fields; the query field leaves out the question mark.
  EXPECT_EQ("/chat", Str(s.h.request.url.fields[WS_URL_PATH]));
  EXPECT_EQ("x=1", Str(s.h.request.url.fields[WS_URL_QUERY]));
  // An empty value keeps its line apart from the next one.
  const buffer_t* e = buffer_kvs_find(&s.h.request.headers, "X-Empty", 7);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(0u, e->length);
  ASSERT_NE(nullptr, buffer_kvs_find(&s.h.request.headers, "Sec-WebSocket-Version", 21));
  // The Connection value is kept lowered.
  EXPECT_EQ("keep-alive, upgrade", Str(*buffer_kvs_find(&s.h.request.headers, "Connection", 10)));
  // The verdict of the parse is in result, while the status line is written from response.status,
  // so the test copies it over. The added X-Owner line comes after the generated ones.
  s.h.response.status = s.h.result;
  ws_handshake_add_header(&s.h.response.headers, "X-Owner", "1");
  EXPECT_EQ(
      "HTTP/1.1 101 Switching Protocols\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
      "X-Owner: 1\r\n"
      "\r\n",
      s.Response());
}

TEST(WsHandshake, SplitAtEveryOffsetParsesTheSame) {
  Hs whole(1);
  whole.Feed(kRfcRequest);
  const std::string want = Hs::Lines(whole.h.request.headers);
  const std::string req = kRfcRequest;
  // The cut runs from 1 to size - 1, so both parts hold at least one byte. It falls once inside
  // every name, value and line end, and the header list must still equal that of the unsplit
  // parse.
  for (size_t cut = 1; cut < req.size(); ++cut) {
    Hs s(1);
    size_t used = s.Feed(req.substr(0, cut));
    used += s.Feed(req.substr(cut));
    EXPECT_EQ(req.size(), used) << cut;
    EXPECT_EQ(101, s.h.result) << cut;
    EXPECT_EQ(want, Hs::Lines(s.h.request.headers)) << cut;
  }
  Hs bytes(1);
  bytes.Feed(req, 1);
  EXPECT_EQ(101, bytes.h.result);
  EXPECT_EQ(want, Hs::Lines(bytes.h.request.headers));
}

TEST(WsHandshake, ServerRefusals) {
  // Everything a valid request needs after its first line, including the closing blank line. The
  // "ok" case passes with it, so "post" and "http 1.0" can fail only because of their request
  // lines.
  const std::string ok_tail = "Host: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: abc\r\n\r\n";
  struct Case {
    const char* name;
    std::string request;
    int result;
  } const cases[] = {
      {"post", "POST / HTTP/1.1\r\n" + ok_tail, 405},
      {"no key", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", 400},
      {"no host", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: a\r\n\r\n", 400},
      {"http 1.0", "GET / HTTP/1.0\r\n" + ok_tail, 400},
      {"no upgrade token", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: keep-alive\r\n"
                           "Sec-WebSocket-Key: a\r\n\r\n", 400},
      {"upgrade other", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: a\r\n\r\n", 400},
      {"garbage", "\x01\x02 nonsense\r\n\r\n", 400},
      {"ok", "GET / HTTP/1.1\r\n" + ok_tail, 101},
  };
  for (const Case& c : cases) {
    Hs s(1);
    s.Feed(c.request);
    EXPECT_EQ(0, s.h.running) << c.name;
    EXPECT_EQ(c.result, s.h.result) << c.name;
    // Exactly one of the two callbacks runs, and it runs once.
    EXPECT_EQ(c.result == 101 ? 1 : 0, s.ends.complete) << c.name;
    EXPECT_EQ(c.result == 101 ? 0 : 1, s.ends.failure) << c.name;
  }
  Hs post(1);
  // A refusal is answered without upgrade or accept headers and announces that the connection
  // closes.
  post.Feed("POST / HTTP/1.1\r\n" + ok_tail);
  post.h.response.status = post.h.result;
  EXPECT_EQ("HTTP/1.1 405 Method Not Allowed\r\nConnection: close\r\n\r\n", post.Response());
  // A status outside the table is written as 400.
  post.h.response.status = 302;
  // A find result of 0 means that the response starts with this text.
  EXPECT_EQ(0u, post.Response().find("HTTP/1.1 400 Bad Request\r\n"));
  post.h.response.status = 503;
  EXPECT_EQ(0u, post.Response().find("HTTP/1.1 503 Service UnAvailable\r\n"));
}

TEST(WsHandshake, HeaderSizeIsBounded) {
  Hs s(1);
  // The value alone is 204,800 bytes. Such a header has to end the handshake with a failure
  // instead of being buffered further.
  std::string big = "GET / HTTP/1.1\r\nX-Big: " + std::string(200 * 1024, 'a') + "\r\n\r\n";
  s.Feed(big);
  EXPECT_EQ(0, s.h.running);
  EXPECT_EQ(400, s.h.result);
  EXPECT_EQ(1, s.ends.failure);
}

// Building the request also changes h: a missing key is added to the request headers, and the URL
// is parsed, which fills in its port.
std::string Request(ws_handshake_t* h) {
  buffer_t b;
  buffer_init(&b);
  EXPECT_EQ(0, ws_handshake_create_request(h, &b));
  std::string s = Str(b);
  buffer_fin(&b);
  return s;
}

TEST(WsHandshake, ClientRequestText) {
  {
    Hs c(0);
    buffer_append(&c.h.request.url.url, "/a/b?q=1&r", 10);
    ws_handshake_add_header(&c.h.request.headers, "Sec-WebSocket-Version", "8");
    std::string r = Request(&c.h);
    EXPECT_EQ(0u, r.find("GET /a/b?q=1&r HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: "));
    // The owner's version line is kept, once.
    EXPECT_NE(std::string::npos, r.find("Sec-WebSocket-Version: 8\r\n\r\n"));
    // The first and the last occurrence are at the same place, so the default version line was not
    // added beside the owner's.
    EXPECT_EQ(r.find("Sec-WebSocket-Version"), r.rfind("Sec-WebSocket-Version"));
    const buffer_t* key = buffer_kvs_find(&c.h.request.headers, "Sec-WebSocket-Key", 17);
    ASSERT_NE(nullptr, key);
    // A WebSocket key is 16 bytes in base64: six groups of four characters, 24 in all.
    EXPECT_EQ(24u, key->length);
  }
  {
    Hs c(0);
    buffer_append(&c.h.request.url.url, "http://h:81", 11);
    std::string r = Request(&c.h);
    // An absolute URL without a path requests "/", and the port is taken from its host part.
    EXPECT_EQ(0u, r.find("GET / HTTP/1.1\r\n"));
    EXPECT_EQ(81, c.h.request.url.port);
  }
  EXPECT_EQ(1, ws_handshake_is_ipv6("::1"));
  EXPECT_EQ(0, ws_handshake_is_ipv6("127.0.0.1"));
}

// A client whose request carries the RFC's key, and the answer it reads.
struct Client : Hs {
  // Presets the key so that the expected accept value is the known one, then builds the request
  // before any answer is fed.
  Client() : Hs(0) {
    buffer_append(&h.request.url.url, "/", 1);
    ws_handshake_add_header(&h.request.headers, "Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
    Request(&h);
  }
};

TEST(WsHandshake, ClientChecksTheAnswer) {
  const std::string ok =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
  {
    Client c;
    // Frame bytes right behind the answer are not consumed.
    EXPECT_EQ(ok.size(), c.Feed(ok + "\x82\x01X"));
    // Here result is the client's own verdict and response.status is what the server sent; the two
    // differ when an answer is refused.
    EXPECT_EQ(101, c.h.result);
    EXPECT_EQ(101, c.h.response.status);
    EXPECT_EQ(1, c.ends.complete);
  }
  {
    Client c;
    std::string bad = ok;
    // The replacement has the same length, so the answer stays well formed and only the accept
    // value is wrong.
    bad.replace(bad.find("s3pP"), 4, "AAAA");
    c.Feed(bad);
    EXPECT_EQ(400, c.h.result);
    EXPECT_EQ(1, c.ends.failure);
  }
  {
    Client c;
    c.Feed("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(0, c.h.running);
    EXPECT_EQ(400, c.h.result);
    // The verdict is 400, but the server's 401 is kept for the caller to read.
    EXPECT_EQ(401, c.h.response.status);
    EXPECT_EQ(1, c.ends.failure);
  }
  {
    // Without its own key line the client cannot check the answer.
    Hs c(0);
    // The answer itself is good, yet the result is 500 and not 400, which sets a missing key on
    // the client side apart from a bad answer.
    c.Feed(ok);
    EXPECT_EQ(500, c.h.result);
  }
}

TEST(WsHandshake, FinishedHandshakeOnlyRepeatsItsEnd) {
  Hs s(1);
  s.Feed(kRfcRequest);
  // Input after the end is not consumed, but the complete callback runs again, so the count goes
  // from 1 to 2. An owner must expect that repeat if it keeps feeding a finished handshake.
  EXPECT_EQ(0u, ws_handshake_execute(&s.h, &kSettings, "x", 1));
  EXPECT_EQ(2, s.ends.complete);
  EXPECT_EQ(0u, ws_handshake_execute(nullptr, &kSettings, "x", 1));
  EXPECT_EQ(nullptr, ws_handshake_init(nullptr, 0));
}

}  // namespace
