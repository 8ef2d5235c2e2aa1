// Frame layer of the packet link: the receive parser, the per-field frame
// assembly and the one-call transmission.  Used by the link and by its
// tests; no socket or thread of its own.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "common/ringbuf.h"
#include "duv/duv.h"

// Peer status flags reported to the peer in the next 'p' or 'i' frame.
constexpr int kDuvStatusGood = 0;
constexpr int kDuvStatusOverflow = 3;
constexpr int kDuvStatusIllegal = 16;

// True when the 4 header bytes describe an acceptable frame.
bool duv_header_ok(const uint8_t* header);

// Where the payloads of accepted frames go: 0 or more taken, negative when
// the ring refused them.
typedef int (*DuvSink)(void* ctx, const uint8_t* payload, size_t n);

// Walks the frames in buf[0 .. n): appends each payload to the sink,
// moves the bytes of an incomplete last frame to the start of buf and
// returns in *kept how many there are.  Returns kDuvStatusGood, or
// kDuvStatusIllegal / kDuvStatusOverflow when the whole buffer was
// dropped (an illegal header, or the sink refused a payload); `who` and
// `id` go into the log line.
int packet_store(uint8_t* buf, size_t n, size_t* kept, DuvSink sink, void* ctx, int id, const char* who);

// Builds this field's frame for one peer into out (kDuvFrameMax bytes):
// a 'p' frame with the status as flags and up to 1,024 urgent bytes, and,
// when whole normal messages fit the rest of the 1,024-byte budget, a 'v'
// frame with as many as fit, oldest first.  Returns the frame length, or
// -1 when a ring could not be read (logged with `id`, `who`).
int duv_assemble(uint8_t* out, uint8_t status, ringbuf* ring_p, ringbuf* ring_v, int id, const char* who);

// One non-blocking send of a whole frame.  0 when all bytes went; -1 when
// the send failed or was short (errno, or EMSGSIZE for a short send, and
// the count sent in *sent).
int duv_send_frame(int fd, const uint8_t* frame, size_t length, ssize_t* sent);
