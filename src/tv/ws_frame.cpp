// WebSocket frame parser and builder.
#include "tv/ws_frame.h"

#include <cstring>

namespace {

// Turns received bytes into WebSocket frames and builds frames to send. ws_frame_execute steps
// through `state`, which lives in the ws_frame_t, so a frame may be cut at any byte between calls.
// The length is checked against the cap before payload is stored, and the payload is unmasked once
// it is whole. A finished frame goes to the completion callback and the parser returns to state 0.
// A failure sets `code`, calls the failure callback and ends the call with 0.
struct ClassOp {
  int frame_class;
  uint8_t opcode;
};

// Frame classes and their opcodes; opcode 0 (continuation) keeps the class.
constexpr ClassOp kClassOps[] = {
    {WS_FRAME_TEXT, 1}, {WS_FRAME_BINARY, 2}, {WS_FRAME_CLOSE, 8}, {WS_FRAME_PING, 9}, {WS_FRAME_PONG, 10},
};

// ws_frame_execute handles opcode 0 before it asks here. The unlisted ones, 3 to 7 and 11 to 15,
// give -1, which fails the frame with 1002.
int class_of_opcode(uint8_t op) {
  for (const ClassOp& c : kClassOps)
    if (c.opcode == op) return c.frame_class;
  return -1;
}

// The 0 is for ws_frame_execute to return. State 0 would read the next byte as a new frame's
// start, so the caller must stop feeding; `code` stays until a reset or init.
size_t fail(ws_frame_t* f, const ws_frame_settings_t* s, int code) {
  f->code = code;
  f->state = 0;
  if (s->on_failure) s->on_failure(f);
  return 0;
}

bool masked(const ws_frame_t* f) { return (f->second & 0x80) != 0; }

void complete(ws_frame_t* f, const ws_frame_settings_t* s) {
  if (masked(f)) unmask_payload(f);
  // Set before the callback, which thus finds the parser between frames. The callback must leave
  // the parser alive, since the loop goes on with it while input is left.
  f->state = 0;
  if (s->on_complete) s->on_complete(f);
}

// The length is known: on to the key, the payload, or done.  False when
// the frame is over the cap (the failure is reported).
bool length_known(ws_frame_t* f, const ws_frame_settings_t* s) {
  // Any length above the cap (the all-ones and top-bit 64-bit values
  // included) fails before a byte of it is stored.
  if (f->length > __atomic_load_n(&f->max_payload, __ATOMIC_RELAXED)) {
    fail(f, s, WS_CLOSE_TOO_BIG);
    return false;
  }
  // A masked frame carries its key even when the payload is empty, so the mask bit is tested
  // before the length.
  if (masked(f))
    f->state = 3;
  else if (f->length != 0)
    f->state = 4;
  else
    complete(f, s);
  return true;
}

// Room for the whole payload at once (bounded by the cap).
bool reserve(buffer_t* b, size_t n) {
  // The extra byte holds a closing zero. When realloc fails the old block still belongs to the
  // buffer, so nothing is lost.
  if (b->capacity >= n + 1) return true;
  char* p = static_cast<char*>(realloc(b->data, n + 1));
  if (!p) return false;
  b->data = p;
  b->capacity = n + 1;
  b->data[b->length] = 0;
  return true;
}

}  // namespace

ws_frame_t* ws_frame_init(ws_frame_t* f, int role) {
  if (!f) return nullptr;
  f->state = 0;
  f->role = role;
  f->code = WS_CLOSE_NORMAL;
  f->first = f->second = f->ext_count = 0;
  f->frame_class = 0;
  f->message_class = 0;
  f->length = 0;
  buffer_init(&f->key);
  buffer_init(&f->payload);
  f->data = nullptr;
  f->max_payload = WS_FRAME_MAX_PAYLOAD;
  return f;
}

ws_frame_t* ws_frame_fin(ws_frame_t* f) {
  if (!f) return nullptr;
  buffer_fin(&f->key);
  buffer_fin(&f->payload);
  f->data = nullptr;
  return f;
}

// Role, cap and owner are kept, so the parser can serve again. Setting `state` to 0 drops a
// half-read frame.
ws_frame_t* ws_frame_reset(ws_frame_t* f) {
  if (!f) return nullptr;
  f->state = 0;
  f->code = WS_CLOSE_NORMAL;
  f->first = f->second = 0;
  f->frame_class = 0;
  f->message_class = 0;
  f->length = 0;
  buffer_reset(&f->key);
  buffer_reset(&f->payload);
  return f;
}

size_t ws_frame_execute(ws_frame_t* f, const ws_frame_settings_t* s, const char* p, size_t n) {
  if (!f || !s || !p) return 0;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(p);
  size_t i = 0;
  while (i < n) {
    switch (f->state) {
      case 0: {
        uint8_t b = in[i++];
        f->ext_count = 0;
        f->length = 0;
        buffer_reset(&f->key);
        buffer_reset(&f->payload);
        f->first = b;
        uint8_t op = b & 0x0F;
        if (op != 0) {
          int c = class_of_opcode(op);
          if (c < 0) return fail(f, s, WS_CLOSE_PROTOCOL);
          f->frame_class = c;
          if (c == WS_FRAME_TEXT || c == WS_FRAME_BINARY) f->message_class = c;
        } else {
          // A ping or pong may come between the fragments of a message
          // (RFC 6455 section 5.4): a continuation belongs to the message.
          f->frame_class = f->message_class;
        }
        f->state = 1;
        break;
      }
      case 1: {
        uint8_t b = in[i++];
        f->second = b;
        if (f->role == 1 && !masked(f)) return fail(f, s, WS_CLOSE_PROTOCOL);
        uint8_t len7 = b & 0x7F;
        if (len7 > 125) {
          f->state = 2;
          break;
        }
        f->length = len7;
        if (!length_known(f, s)) return 0;
        break;
      }
      case 2: {
        // Network byte order: the bytes 0x01 0x2C give 1 << 8 | 0x2C = 300.
        f->length = f->length << 8 | in[i++];
        ++f->ext_count;
        unsigned need = (f->second & 0x7F) == 126 ? 2 : 8;
        if (f->ext_count == need && !length_known(f, s)) return 0;
        break;
      }
      case 3: {
        if (buffer_append(&f->key, &in[i++], 1) != 0) return fail(f, s, WS_CLOSE_INTERNAL);
        if (f->key.length < 4) break;
        // An empty payload completes here; state 4 would hold the frame back until another byte
        // came.
        if (f->length != 0)
          f->state = 4;
        else
          complete(f, s);
        break;
      }
      case 4: {
        // With a length of 10, 4 bytes stored and 20 left in the input, this takes 6, completes
        // the frame and leaves 14 for the next one.
        size_t lack = static_cast<size_t>(f->length - f->payload.length);
        size_t take = lack < n - i ? lack : n - i;
        if (!reserve(&f->payload, static_cast<size_t>(f->length)) || buffer_append(&f->payload, in + i, take) != 0)
          return fail(f, s, WS_CLOSE_INTERNAL);
        i += take;
        if (f->payload.length == f->length) complete(f, s);
        break;
      }
      default:
        return fail(f, s, WS_CLOSE_INTERNAL);
    }
  }
  return n;
}

void mask_payload(buffer_t* b, const unsigned char key[4]) {
  if (!b || !key) return;
  for (size_t i = 0; i < b->length; ++i) b->data[i] = static_cast<char>(b->data[i] ^ key[i % 4]);
}

// The key index counts from the first payload byte, so this must run once, on the whole payload; a
// second run would mask it again.
void unmask_payload(ws_frame_t* f) {
  if (!f || f->key.length < 4) return;
  mask_payload(&f->payload, reinterpret_cast<const unsigned char*>(f->key.data));
}

// The class indexes kClassOps directly, so the table's order must match the WS_FRAME_* values.
// After -1, `out` may hold part of a frame.
int ws_frame_create(buffer_t* out, const char* payload, size_t length, int frame_class, int mask) {
  if (!out || frame_class < 0 || frame_class > 4 || (!payload && length)) return -1;
  buffer_reset(out);
  // The longest header is 2 bytes, 8 of length and 4 of key.
  unsigned char head[14];
  size_t h = 0;
  head[h++] = static_cast<unsigned char>(0x80 | kClassOps[frame_class].opcode);
  unsigned char mbit = mask ? 0x80 : 0;
  // The shortest form that fits is used: 125 fits the second byte, 300 becomes 126, 0x01, 0x2C,
  // and 65536 takes the 8-byte form.
  if (length <= 125) {
    head[h++] = static_cast<unsigned char>(mbit | length);
  } else if (length <= 65535) {
    head[h++] = static_cast<unsigned char>(mbit | 126);
    head[h++] = static_cast<unsigned char>(length >> 8);
    head[h++] = static_cast<unsigned char>(length);
  } else {
    head[h++] = static_cast<unsigned char>(mbit | 127);
    uint64_t l = static_cast<uint64_t>(length) & 0x7FFFFFFFFFFFFFFFull;
    for (int k = 7; k >= 0; --k) head[h++] = static_cast<unsigned char>(l >> (8 * k));
  }
  buffer_t key;
  buffer_init(&key);
  if (mask) {
    if (buffer_fill_random(&key, 4) != 0) return -1;
    memcpy(head + h, key.data, 4);
    h += 4;
  }
  int r = buffer_append(out, head, h);
  if (r == 0 && length) {
    // The payload is masked in `out`, so the caller's bytes stay unchanged. A masked 5-byte
    // payload starts at offset 6.
    size_t at = out->length;
    r = buffer_append(out, payload, length);
    if (r == 0 && mask)
      for (size_t i = 0; i < length; ++i)
        out->data[at + i] = static_cast<char>(out->data[at + i] ^ key.data[i % 4]);
  }
  buffer_fin(&key);
  return r;
}
