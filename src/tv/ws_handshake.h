// The WebSocket opening handshake over HTTP/1.1 (RFC 6455 section 4) for
// both roles: a client builds its upgrade request and checks the answer;
// a server parses and checks the request and builds its answer.  Pure
// text processing; one handshake record per stream, used on its loop
// thread.  The request line and headers are bounded by http-parser's
// header size limit (80 KiB by default).
#pragma once
#include <http_parser.h>

#include <cstddef>
#include <cstdint>

#include "tv/buffer.h"

// Indexes of the URL fields, as http-parser's.
enum {
  WS_URL_SCHEMA = 0,
  WS_URL_HOST = 1,
  WS_URL_PORT = 2,
  WS_URL_PATH = 3,
  WS_URL_QUERY = 4,
  WS_URL_FRAGMENT = 5,
  WS_URL_USERINFO = 6,
  WS_URL_FIELDS = 7,
};

typedef struct ws_handshake_url_s {
  buffer_t url;                    // request target: as received (server) or set by the owner (client)
  uint16_t port;                   // from the parsed URL
  uint16_t field_set;              // bit i: URL field i present
  buffer_t fields[WS_URL_FIELDS];  // texts of the fields
} ws_handshake_url_t;

typedef struct ws_handshake_request_s {
  ws_handshake_url_t url;
  buffer_kvs_t headers;
} ws_handshake_request_t;

typedef struct ws_handshake_response_s {
  int status;  // HTTP status; 503 after init
  buffer_kvs_t headers;
} ws_handshake_response_t;

typedef struct ws_handshake_s {
  int running;  // 1 while bytes are still expected
  int role;     // 0 client (parses a response), 1 server (parses a request)
  ws_handshake_request_t request;
  ws_handshake_response_t response;
  int result;  // 400 after init, 101 on success, else the failure's status
  http_parser parser;
  void* data;  // the owning stream
  int in_value;  // the last header callback was a value: a name starts a new line
} ws_handshake_t;

typedef struct ws_handshake_settings_s {
  void (*on_complete)(ws_handshake_t* handshake);  // result 101
  void (*on_failure)(ws_handshake_t* handshake);
} ws_handshake_settings_t;

// The GUID of RFC 6455 joined to a key for the accept value.
#define WS_HANDSHAKE_GUID "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

// role: 0 client, 1 server.  None for a missing handshake.
ws_handshake_t* ws_handshake_init(ws_handshake_t* handshake, int role);
ws_handshake_t* ws_handshake_fin(ws_handshake_t* handshake);
void ws_handshake_url_init(ws_handshake_url_t* url);
void ws_handshake_url_fin(ws_handshake_url_t* url);
void ws_handshake_request_init(ws_handshake_request_t* request);
void ws_handshake_request_fin(ws_handshake_request_t* request);
void ws_handshake_response_init(ws_handshake_response_t* response);
void ws_handshake_response_fin(ws_handshake_response_t* response);

// Feeds received bytes; returns the count consumed.  When the handshake
// ends, the completion or failure callback runs; bytes behind the count
// belong to the frame layer.
size_t ws_handshake_execute(ws_handshake_t* handshake, const ws_handshake_settings_t* settings, const char* p,
                            size_t length);
// The client's request text; 0 or -1.
int ws_handshake_create_request(ws_handshake_t* handshake, buffer_t* out);
// The server's answer for the response status; 0 or -1.
int ws_handshake_create_response(ws_handshake_t* handshake, buffer_t* out);
// 1 when host is an IPv6 address literal.
int ws_handshake_is_ipv6(const char* host);
// Adds a header line at the head of a list; 0 or -1.
int ws_handshake_add_header(buffer_kvs_t* headers, const char* name, const char* value);
