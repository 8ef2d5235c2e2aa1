/*
 * Converts between a peer's byte stream and frames whose big-endian length field counts the header
 * too. On receive, packet_store checks and unpacks whole frames, leaving a partial one for the
 * caller to append to. On send, duv_assemble drains two rings into one buffer, which
 * duv_send_frame passes on in a single call.
 */
#include "duv/duv_frame.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "common/xsys.h"

#define DUVLOG(level, tag, ...) xsys_tagsyslog(level, "DUV", tag, __VA_ARGS__)

bool duv_header_ok(const uint8_t* h) {
  const size_t len = static_cast<size_t>(h[2]) << 8 | h[3];
  switch (h[0]) {
    // The lower bound matters to packet_store, which subtracts the header size from the length and
    // advances by it: a length of 0 would never move on.
    case kDuvFrameP:
    case kDuvFrameV:
    case kDuvFrameI: return len >= kDuvHeaderBytes && len <= kDuvHeaderBytes + kDuvPayloadMax;
    case kDuvFrameBigV: return len >= 8 && len <= kDuvFrameMax;
    default: return false;
  }
}

int packet_store(uint8_t* buf, size_t n, size_t* kept, DuvSink sink, void* ctx, int id, const char* who) {
  size_t pos = 0;
  *kept = 0;
  while (n - pos >= kDuvHeaderBytes) {
    const uint8_t* h = buf + pos;
    if (!duv_header_ok(h)) {
      DUVLOG(3, "pkts", "%d:%s: illegal header: %02x %02x %02x %02x", id, who, h[0], h[1], h[2], h[3]);
      return kDuvStatusIllegal;
    }
    const size_t len = static_cast<size_t>(h[2]) << 8 | h[3];
    if (len > n - pos) break;  // the rest comes with the next read
    // Payloads of earlier frames stay delivered; *kept is still 0, so this frame and the rest are
    // lost.
    if (sink(ctx, h + kDuvHeaderBytes, len - kDuvHeaderBytes) < 0) return kDuvStatusOverflow;
    pos += len;
  }
  *kept = n - pos;
  if (pos && *kept) memmove(buf, buf + pos, *kept);
  return kDuvStatusGood;
}

int duv_assemble(uint8_t* out, uint8_t status, ringbuf* ring_p, ringbuf* ring_v, int id, const char* who) {
  out[0] = kDuvFrameP;
  out[1] = status;
  int urgent = ringbuf_read(ring_p, out + kDuvHeaderBytes, kDuvPayloadMax);
  if (urgent < 0) {
    DUVLOG(3, "pktp", "%d:%s: %s: ringbuf_read: Bad address\n", id, who, "duvTrigS");
    return -1;
  }
  size_t plen = kDuvHeaderBytes + static_cast<size_t>(urgent);
  out[2] = static_cast<uint8_t>(plen >> 8);
  out[3] = static_cast<uint8_t>(plen);
  uint8_t* v = out + plen;
  // With 300 urgent bytes, plen is 304 (bytes 1 and 48) and 724 bytes remain for normal messages.
  int normal = ringbuf_read_i(ring_v, v + kDuvHeaderBytes, kDuvPayloadMax - static_cast<size_t>(urgent));
  if (normal < 0) {
    DUVLOG(3, "pktv", "%d:%s: %s: ringbuf_read_i: Bad address %zd", id, who, "duvTrigS", static_cast<ssize_t>(normal));
    return -1;
  }
  // Even with both rings empty, the bare 'p' header goes out to carry the status.
  if (normal == 0) return static_cast<int>(plen);
  size_t vlen = kDuvHeaderBytes + static_cast<size_t>(normal);
  v[0] = kDuvFrameV;
  v[1] = 0;
  v[2] = static_cast<uint8_t>(vlen >> 8);
  v[3] = static_cast<uint8_t>(vlen);
  return static_cast<int>(plen + vlen);
}

int duv_send_frame(int fd, const uint8_t* frame, size_t length, ssize_t* sent) {
  // MSG_NOSIGNAL turns a closed connection into EPIPE instead of a process-killing SIGPIPE.
  ssize_t r = send(fd, frame, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent) *sent = r;
  if (r == static_cast<ssize_t>(length)) return 0;
  if (r >= 0) errno = EMSGSIZE;
  return -1;
}
