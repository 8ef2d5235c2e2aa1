// WebSocket streams: binary messages over an inner TCP stream.  A client
// connects, sends the upgrade request and waits for the 101 answer; a
// listener accepts TCP connections, runs the server side of the handshake
// on each, shows the owner the request (connection callback, status 0 or
// -5002) and hands over the accepted streams.  Each write becomes one
// binary frame; each non-empty data frame received becomes one read
// callback; a close frame received gives the read callback -104.
//
// The owner works on the handshake's fields directly: a client sets the
// URL text and adds request lines before connecting; a server owner may
// set the response status and add response lines in its connection
// callback.  A frame above `frame.max_payload` (8 MiB unless the owner
// sets another with tv_set_max_recvbuf, inherited by accepted streams)
// closes with 1009.  Fragments of one message (continuations) are
// delivered one by one with the class of the message's first frame, also
// across pings and pongs between them.  An accepted stream whose handshake has not finished after
// `handshake_limit_ms` (10 s unless the listener's owner sets another) is
// dropped like a peer that left mid-handshake: the owner never hears of it.
//
// A secure WebSocket stream (tv_wss_t, kind 3) is the same stream over an
// inner TLS stream made with the context given at initialisation: the
// upgrade request follows the TLS handshake, and an accepted stream
// starts its WebSocket handshake once its TLS handshake completed.
#pragma once
#include <openssl/ssl.h>

#include "tv/tv.h"
#include "tv/ws_frame.h"
#include "tv/ws_handshake.h"

typedef void (*tv_handshake_done_cb)(tv_stream_t* stream, int status);

// Links of a listener's list of accepted streams.
struct tv_ws_link_s {
  tv_list_s link;
  struct tv_ws_s* ws;
};

typedef struct tv_ws_s : tv_stream_s {
  ws_handshake_t handshake;  // role 1 on an accepted stream
  ws_frame_t frame;
  tv_timer_t* ping_timer;  // the handshake limit while an accepted stream's handshake runs
  uint32_t ping_limit;
  int ping_running;
  uint64_t ping_unanswered;
  tv_ws_link_s conns;       // listener: its accepted streams; accepted: its links
  struct tv_ws_s* server;   // the listener that accepted it, none once it closed
  tv_stream_t* inner;       // the TCP (kind 2) or TLS (kind 3) stream underneath
  int server_role;          // listener and the streams it accepted
  SSL_CTX* ssl_ctx;         // kind 3: the context of every inner TLS stream (not owned)
  int ssl_verify_peer;      // kind 3 client: the inner TLS stream's `verify_peer`
  tv_handshake_done_cb handshake_done_cb;  // an accepted stream's 101 answer is written
  uint32_t handshake_limit_ms;
  int open;      // the 101 answer was received (client) or sent (server)
  int closing;   // tv_close was called, or the library drops it
  int reading;   // the inner stream reads
  int connecting;  // client: a connect is under way and its callback has not come
} tv_ws_t;

typedef tv_ws_t tv_wss_t;

// -22 without loop or stream, -12 when the ping timer cannot be allocated.
int tv_ws_init(tv_loop_t* loop, tv_ws_t* stream);
// The same for a secure WebSocket stream; -22 without a context too.
int tv_wss_init(tv_loop_t* loop, tv_wss_t* stream, SSL_CTX* ctx);
// Pings every interval seconds (0 counts as 1) from the next loop
// iteration on; after `limit` unanswered pings the read callback gets
// -110.  -107 when neither connected nor accepted, -22 for a kind other than 2 or 3,
// -114 when already on.  Once a close began: -107 to turn on, 0 to turn off.
int tv_ws_keepalive(tv_ws_t* stream, int on, int interval, int limit);
