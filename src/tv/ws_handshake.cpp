// WebSocket opening handshake: parsing on http-parser, checks, request
// and answer texts, key and accept values.
#include "tv/ws_handshake.h"

#include <arpa/inet.h>
#include <openssl/evp.h>

#include <cstring>

namespace {

// Runs either side of the opening handshake. ws_handshake_execute feeds received bytes to
// http-parser, whose callbacks gather the URL and header lines into the request on a server or the
// response on a client. on_message_complete then checks them and sets `result`, by which call_end
// picks the completion or failure callback. The create functions write the outgoing text and add
// needed lines the owner left out. A client must create its request before it parses the answer,
// because the answer is checked against the key kept in the request's lines.
struct StatusText {
  int status;
  const char* code;
  const char* reason;
};

constexpr StatusText kStatus[] = {
    {101, "101", "Switching Protocols"}, {401, "401", "Unauthorized"},
    {403, "403", "Forbidden"},           {404, "404", "Not Found"},
    {405, "405", "Method Not Allowed"},  {500, "500", "Internal Server Error"},
    {503, "503", "Service UnAvailable"},
};
constexpr StatusText kStatusOther = {400, "400", "Bad Request"};

// A status outside the table goes out as 400: with 418 set, the peer reads "400 Bad Request" while
// response.status still says 418.
const StatusText& status_text(int status) {
  for (const StatusText& s : kStatus)
    if (s.status == status) return s;
  return kStatusOther;
}

// ws_handshake_init stores the handshake's own address in the parser, so a handshake must not be
// moved in memory after that.
ws_handshake_t* of(http_parser* p) { return static_cast<ws_handshake_t*>(p->data); }

buffer_kvs_t* parsed_list(ws_handshake_t* h) {
  return h->role == 1 ? &h->request.headers : &h->response.headers;
}

// The -1 goes back to http-parser, which stops with an error; ws_handshake_execute sees that and
// reports `result` through the failure callback.
int fail(ws_handshake_t* h, int result) {
  h->result = result;
  return -1;
}

int append_str(buffer_t* b, const char* s) { return buffer_append(b, s, strlen(s)); }

buffer_t* find_line(const buffer_kvs_t* list, const char* name) {
  return buffer_kvs_case_find(list, name, strlen(name));
}

// URL parsing, server on receipt and client before writing.
int create_request_url(ws_handshake_url_t* u) {
  if (u->url.length == 0) return -1;
  http_parser_url pu;
  http_parser_url_init(&pu);
  if (http_parser_parse_url(u->url.data, u->url.length, 0, &pu) != 0) return -1;
  u->field_set = 0;
  for (int i = 0; i < WS_URL_FIELDS; ++i) {
    buffer_reset(&u->fields[i]);
    if (!(pu.field_set & (1u << i))) continue;
    u->field_set = static_cast<uint16_t>(u->field_set | (1u << i));
    if (buffer_append(&u->fields[i], u->url.data + pu.field_data[i].off, pu.field_data[i].len) != 0) return -1;
  }
  u->port = pu.port;
  return 0;
}

// ---- parser callbacks ----

int on_url(http_parser* p, const char* at, size_t len) {
  ws_handshake_t* h = of(p);
  // Appended, not assigned: a URL split over two reads arrives as two calls, such as "/ch" and
  // "at".
  if (buffer_append(&h->request.url.url, at, len) != 0) return fail(h, 500);
  return 0;
}

int on_header_field(http_parser* p, const char* at, size_t len) {
  ws_handshake_t* h = of(p);
  buffer_kvs_t* list = parsed_list(h);
  // A name after a value (even an empty one) starts a new line; a name
  // split over several reads is joined.
  if (!list->first || h->in_value) {
    buffer_kv_t kv;
    buffer_kv_init(&kv);
    if (buffer_kvs_insert(list, &kv) != 0) return fail(h, 500);
  }
  h->in_value = 0;
  if (buffer_append(&list->first->key, at, len) != 0) return fail(h, 500);
  return 0;
}

int on_header_value(http_parser* p, const char* at, size_t len) {
  ws_handshake_t* h = of(p);
  buffer_kvs_t* list = parsed_list(h);
  // A value needs a name to belong to; without one the message is malformed.
  if (!list->first) return fail(h, 400);
  h->in_value = 1;
  if (buffer_append(&list->first->value, at, len) != 0) return fail(h, 500);
  return 0;
}

// The URL is whole by now, so the server splits it here. A client keeps the peer's status before
// judging it: after a 403 the owner can read 403 in response.status, while `result` stays 400. The
// -1 also ends parsing without waiting for a body.
int on_headers_complete(http_parser* p) {
  ws_handshake_t* h = of(p);
  if (h->role == 1) {
    if (create_request_url(&h->request.url) != 0) return fail(h, 400);
    return 0;
  }
  h->response.status = static_cast<int>(p->status_code);
  return p->status_code == 101 ? 0 : -1;
}

// The accept value of a key: SHA-1 of key + GUID, in Base64.
int create_accept_field_value(buffer_t* out, const char* key, size_t len) {
  buffer_reset(out);
  buffer_t in;
  buffer_init(&in);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  int r = -1;
  if (buffer_append(&in, key, len) == 0 && append_str(&in, WS_HANDSHAKE_GUID) == 0 &&
      EVP_Digest(in.data, in.length, md, &n, EVP_sha1(), nullptr) == 1 && buffer_append(out, md, n) == 0)
    r = buffer_to_base64(out);
  buffer_fin(&in);
  return r;
}

// 16 random bytes make a key of 24 Base64 characters.
int create_key_field_value(buffer_t* out) {
  if (buffer_fill_random(out, 16) != 0) return -1;
  return buffer_to_base64(out);
}

// A substring search, because the value may be a list such as "keep-alive, Upgrade". The stored
// value itself is turned to lower case, which later readers of the header will see.
bool connection_has_upgrade(buffer_t* v) {
  buffer_to_lower(v);
  return v->data && strstr(v->data, "upgrade") != nullptr;
}

// Unlike Connection, the whole value must match, in any letter case. The length test comes first,
// so an empty value is never compared.
bool upgrade_is_websocket(const buffer_t* v) {
  return v->length == 9 && strncasecmp(v->data, "websocket", 9) == 0;
}

int on_message_complete(http_parser* p) {
  ws_handshake_t* h = of(p);
  buffer_kvs_t* list = parsed_list(h);
  if (h->role == 1) {
    // Tested before the header lines, so a POST gets 405 whatever else it lacks.
    if (p->method != HTTP_GET) return fail(h, 405);
    if (!find_line(list, "Host") || !find_line(list, "Sec-WebSocket-Key")) return fail(h, 400);
  } else {
    buffer_t* got = find_line(list, "Sec-WebSocket-Accept");
    if (!got) return fail(h, 400);
    buffer_t* key = find_line(&h->request.headers, "Sec-WebSocket-Key");
    // The key is the client's own line, so its absence is a local error (500) and not a bad answer
    // (400).
    if (!key) return fail(h, 500);
    buffer_t want;
    buffer_init(&want);
    int r = create_accept_field_value(&want, key->data ? key->data : "", key->length);
    // Base64 is case-sensitive, so the bytes must match exactly.
    bool same = r == 0 && want.length == got->length && memcmp(want.data, got->data, want.length) == 0;
    buffer_fin(&want);
    if (r != 0) return fail(h, 500);
    if (!same) return fail(h, 400);
  }
  if (p->http_major != 1 || p->http_minor != 1) return fail(h, 400);
  buffer_t* conn = find_line(list, "Connection");
  if (!conn || !connection_has_upgrade(conn)) return fail(h, 400);
  buffer_t* up = find_line(list, "Upgrade");
  if (!up || !upgrade_is_websocket(up)) return fail(h, 400);
  h->result = 101;
  // Stops http-parser at the end of the handshake. Bytes after it in the same read may already be
  // WebSocket frames and must not be parsed as HTTP.
  http_parser_pause(p, 1);
  return 0;
}

// Shared by every handshake; filled once, never written again.
const http_parser_settings http_settings = [] {
  http_parser_settings s;
  http_parser_settings_init(&s);
  s.on_url = on_url;
  s.on_header_field = on_header_field;
  s.on_header_value = on_header_value;
  s.on_headers_complete = on_headers_complete;
  s.on_message_complete = on_message_complete;
  return s;
}();

// A line the owner has set wins over the default.
int add_if_absent(buffer_kvs_t* list, const char* name, const char* value) {
  if (find_line(list, name)) return 0;
  return ws_handshake_add_header(list, name, value);
}

int write_lines(buffer_t* out, const buffer_kvs_t* list) {
  for (buffer_kv_t* kv = buffer_kvs_get_first(list); kv; kv = buffer_kvs_get_next(kv)) {
    if (buffer_append(out, kv->key.data, kv->key.length) != 0 || append_str(out, ": ") != 0 ||
        buffer_append(out, kv->value.data, kv->value.length) != 0 || append_str(out, "\r\n") != 0)
      return -1;
  }
  // The empty line ends the header block and is written even when the list is empty.
  return append_str(out, "\r\n");
}

void call_end(ws_handshake_t* h, const ws_handshake_settings_t* settings) {
  auto cb = h->result == 101 ? settings->on_complete : settings->on_failure;
  if (cb) cb(h);
}

}  // namespace

// Name and value are measured with strlen, so both must end in a zero byte. The local pair is
// released on success and failure alike.
int ws_handshake_add_header(buffer_kvs_t* headers, const char* name, const char* value) {
  if (!headers || !name || !value) return -1;
  buffer_kv_t kv;
  buffer_kv_init(&kv);
  int r = -1;
  if (append_str(&kv.key, name) == 0 && append_str(&kv.value, value) == 0) r = buffer_kvs_insert(headers, &kv);
  buffer_kv_fin(&kv);
  return r;
}

void ws_handshake_url_init(ws_handshake_url_t* u) {
  buffer_init(&u->url);
  u->port = 0;
  u->field_set = 0;
  for (buffer_t& f : u->fields) buffer_init(&f);
}

void ws_handshake_url_fin(ws_handshake_url_t* u) {
  buffer_fin(&u->url);
  for (buffer_t& f : u->fields) buffer_fin(&f);
}

void ws_handshake_request_init(ws_handshake_request_t* r) {
  ws_handshake_url_init(&r->url);
  buffer_kvs_init(&r->headers);
}

void ws_handshake_request_fin(ws_handshake_request_t* r) {
  ws_handshake_url_fin(&r->url);
  buffer_kvs_fin(&r->headers);
}

void ws_handshake_response_init(ws_handshake_response_t* r) {
  // Until someone sets another status, an answer refuses the peer with 503.
  r->status = 503;
  buffer_kvs_init(&r->headers);
}

void ws_handshake_response_fin(ws_handshake_response_t* r) { buffer_kvs_fin(&r->headers); }

ws_handshake_t* ws_handshake_init(ws_handshake_t* h, int role) {
  if (!h) return nullptr;
  h->running = 1;
  h->role = role;
  ws_handshake_request_init(&h->request);
  ws_handshake_response_init(&h->response);
  // Stands for input http-parser itself rejects, where no callback gets to set a result.
  h->result = 400;
  http_parser_init(&h->parser, role == 1 ? HTTP_REQUEST : HTTP_RESPONSE);
  h->parser.data = h;
  h->data = nullptr;
  h->in_value = 0;
  return h;
}

ws_handshake_t* ws_handshake_fin(ws_handshake_t* h) {
  if (!h) return nullptr;
  ws_handshake_request_fin(&h->request);
  ws_handshake_response_fin(&h->response);
  h->data = nullptr;
  return h;
}

// Returns how many bytes http-parser took. After success this can be less than `length`, and the
// rest belongs to the frame parser. The end callback runs before the count is returned, and the
// handshake is not touched after it.
size_t ws_handshake_execute(ws_handshake_t* h, const ws_handshake_settings_t* settings, const char* p,
                            size_t length) {
  if (!h || !settings || !p) return 0;
  // Once ended, a further call takes nothing and repeats the same end callback, so the owner's
  // callback must stand being called again.
  if (!h->running) {
    call_end(h, settings);
    return 0;
  }
  size_t n = http_parser_execute(&h->parser, &http_settings, p, length);
  // Any stop counts, the pause set on success included.
  if (HTTP_PARSER_ERRNO(&h->parser) != HPE_OK) h->running = 0;
  if (h->running) return n;
  call_end(h, settings);
  return n;
}

// Needs a URL that parses; an empty one gives -1. No Host line is added, though the server side
// here insists on one, so the owner adds it beforehand.
int ws_handshake_create_request(ws_handshake_t* h, buffer_t* out) {
  if (!h || !out) return -1;
  buffer_reset(out);
  ws_handshake_url_t* u = &h->request.url;
  if (create_request_url(u) != 0) return -1;
  buffer_kvs_t* list = &h->request.headers;
  if (add_if_absent(list, "Sec-WebSocket-Version", "13") != 0) return -1;
  // The key stays in the list for on_message_complete to check the answer with. A second call
  // finds it and sends the same key.
  if (!find_line(list, "Sec-WebSocket-Key")) {
    buffer_t key;
    buffer_init(&key);
    int r = create_key_field_value(&key);
    if (r == 0) r = ws_handshake_add_header(list, "Sec-WebSocket-Key", key.data);
    buffer_fin(&key);
    if (r != 0) return -1;
  }
  if (add_if_absent(list, "Connection", "Upgrade") != 0 || add_if_absent(list, "Upgrade", "websocket") != 0) return -1;
  const buffer_t& path = u->fields[WS_URL_PATH];
  bool has_path = (u->field_set & (1u << WS_URL_PATH)) && path.length > 0;
  if (append_str(out, "GET ") != 0) return -1;
  // Either branch gives nonzero on failure. A URL with a query but no path becomes "/?x=1", since
  // a request target cannot start with the question mark.
  if (has_path ? buffer_append(out, path.data, path.length) : append_str(out, "/")) return -1;
  if (u->field_set & (1u << WS_URL_QUERY)) {
    const buffer_t& q = u->fields[WS_URL_QUERY];
    if (append_str(out, "?") != 0 || buffer_append(out, q.data, q.length) != 0) return -1;
  }
  if (append_str(out, " HTTP/1.1\r\n") != 0) return -1;
  return write_lines(out, list);
}

// Goes by response.status, not by `result`: a passed check alone does not produce a 101, the
// caller has to set it. With 101 the request's key must have been received, unless the owner
// supplied the accept line.
int ws_handshake_create_response(ws_handshake_t* h, buffer_t* out) {
  if (!h || !out) return -1;
  buffer_reset(out);
  buffer_kvs_t* list = &h->response.headers;
  if (h->response.status == 101) {
    if (!find_line(list, "Sec-WebSocket-Accept")) {
      buffer_t* key = find_line(&h->request.headers, "Sec-WebSocket-Key");
      if (!key) return -1;
      buffer_t acc;
      buffer_init(&acc);
      int r = create_accept_field_value(&acc, key->data ? key->data : "", key->length);
      if (r == 0) r = ws_handshake_add_header(list, "Sec-WebSocket-Accept", acc.data);
      buffer_fin(&acc);
      if (r != 0) return -1;
    }
    if (add_if_absent(list, "Connection", "Upgrade") != 0 || add_if_absent(list, "Upgrade", "websocket") != 0)
      return -1;
  } else if (add_if_absent(list, "Connection", "close") != 0) {
    return -1;
  }
  const StatusText& st = status_text(h->response.status);
  if (append_str(out, "HTTP/1.1 ") != 0 || append_str(out, st.code) != 0 || append_str(out, " ") != 0 ||
      append_str(out, st.reason) != 0 || append_str(out, "\r\n") != 0)
    return -1;
  return write_lines(out, list);
}

// Takes the bare address text; one in square brackets or a host name gives 0.
int ws_handshake_is_ipv6(const char* host) {
  if (!host) return 0;
  unsigned char a[16];
  return inet_pton(AF_INET6, host, a) == 1 ? 1 : 0;
}
