// WebSocket frames (RFC 6455 section 5): a byte-at-a-time parser that
// takes input in any pieces and calls back once per complete frame, and
// a frame builder.  One parser per stream, used on its loop thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tv/buffer.h"

// Frame classes.
enum {
  WS_FRAME_TEXT = 0,
  WS_FRAME_BINARY = 1,
  WS_FRAME_CLOSE = 2,
  WS_FRAME_PING = 3,
  WS_FRAME_PONG = 4,
};

// Close codes the parser reports.
enum {
  WS_CLOSE_NORMAL = 1000,
  WS_CLOSE_PROTOCOL = 1002,
  WS_CLOSE_TOO_BIG = 1009,
  WS_CLOSE_INTERNAL = 1011,
};

// The largest payload a parser takes unless its owner sets another.
constexpr uint64_t WS_FRAME_MAX_PAYLOAD = 8u * 1024 * 1024;

typedef struct ws_frame_s {
  int state;  // 0 first byte, 1 second byte, 2 extended length, 3 masking key, 4 payload
  int role;   // 0 client, 1 server (insists on masked frames)
  int code;   // 1000 while all is well, else the close code of the failure
  uint8_t first;      // FIN, RSV and opcode as received
  uint8_t second;     // mask bit and 7-bit length as received
  uint8_t ext_count;  // extended length bytes read so far
  int frame_class;    // WS_FRAME_*; a continuation takes its message's class
  int message_class;  // class of the message's first data frame (control frames leave it)
  uint64_t length;    // payload length
  buffer_t key;       // the 4 masking key bytes
  buffer_t payload;   // unmasked once complete
  void* data;         // the owning stream
  uint64_t max_payload;  // larger frames fail with 1009 before anything is stored (read atomically)
} ws_frame_t;

typedef struct ws_frame_settings_s {
  void (*on_complete)(ws_frame_t* frame);
  void (*on_failure)(ws_frame_t* frame);  // the code says why
} ws_frame_settings_t;

// role: 0 client, 1 server.  None for a missing frame.
ws_frame_t* ws_frame_init(ws_frame_t* frame, int role);
ws_frame_t* ws_frame_fin(ws_frame_t* frame);
ws_frame_t* ws_frame_reset(ws_frame_t* frame);
// Feeds bytes: n when all were taken, 0 after a failure (stop feeding).
// The completion callback sees the payload in the parser's buffer until
// the next frame starts: it copies what it keeps.
size_t ws_frame_execute(ws_frame_t* frame, const ws_frame_settings_t* settings, const char* p, size_t n);
// Replaces out with one complete frame (FIN set); mask != 0 masks it with
// a fresh random key.  0 or -1.
int ws_frame_create(buffer_t* out, const char* payload, size_t length, int frame_class, int mask);
// Byte i XOR key byte i % 4.
void mask_payload(buffer_t* buffer, const unsigned char key[4]);
void unmask_payload(ws_frame_t* frame);
