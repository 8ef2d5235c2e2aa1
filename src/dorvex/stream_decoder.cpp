// The stream decoder of received bytes.
#include "dorvex/stream_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace dorvex {
namespace {

msgpack::unpack_limit Caps() {
  return msgpack::unpack_limit(kStreamMaxElements, kStreamMaxElements, 0xffffffff, 0xffffffff, 0xffffffff,
                               kStreamMaxDepth);
}

// Bytes of a view; reads outside it are refused by the caller's has().
struct View {
  const uint8_t* p;
  size_t n;
  bool has(size_t off, size_t len) const { return off <= n && len <= n - off; }
  uint32_t be(size_t off, size_t len) const {
    uint32_t v = 0;
    for (size_t i = 0; i < len; ++i) v = v << 8 | p[off + i];
    return v;
  }
};

// One object header: its length before the payload, the payload's length
// field (0 when the length is fixed), the fixed payload, and the elements
// of a container (maps count keys and values).
struct Header {
  uint8_t head;    // bytes of the type byte and its length field
  uint8_t lenlen;  // bytes of the length field (after the type byte)
  uint8_t fixed;   // payload bytes that follow regardless of a length
  uint8_t kind;    // 0 scalar, 1 length-prefixed bytes, 2 array, 3 map
};

// The header forms of the type bytes 0xc0..0xdf (the fix forms are
// decoded from their high bits).  0xc1 is never used.
constexpr Header kForms[32] = {
    {1, 0, 0, 0},  // c0 nil
    {0, 0, 0, 0},  // c1 never used
    {1, 0, 0, 0},  // c2 false
    {1, 0, 0, 0},  // c3 true
    {2, 1, 0, 1},  // c4 bin8
    {3, 2, 0, 1},  // c5 bin16
    {5, 4, 0, 1},  // c6 bin32
    {2, 1, 1, 1},  // c7 ext8 (type byte, then data)
    {3, 2, 1, 1},  // c8 ext16
    {5, 4, 1, 1},  // c9 ext32
    {1, 0, 4, 0},  // ca float32
    {1, 0, 8, 0},  // cb float64
    {1, 0, 1, 0},  // cc uint8
    {1, 0, 2, 0},  // cd uint16
    {1, 0, 4, 0},  // ce uint32
    {1, 0, 8, 0},  // cf uint64
    {1, 0, 1, 0},  // d0 int8
    {1, 0, 2, 0},  // d1 int16
    {1, 0, 4, 0},  // d2 int32
    {1, 0, 8, 0},  // d3 int64
    {1, 0, 2, 0},  // d4 fixext1
    {1, 0, 3, 0},  // d5 fixext2
    {1, 0, 5, 0},  // d6 fixext4
    {1, 0, 9, 0},  // d7 fixext8
    {1, 0, 17, 0}, // d8 fixext16
    {2, 1, 0, 1},  // d9 str8
    {3, 2, 0, 1},  // da str16
    {5, 4, 0, 1},  // db str32
    {3, 2, 0, 2},  // dc array16
    {5, 4, 0, 2},  // dd array32
    {3, 2, 0, 3},  // de map16
    {5, 4, 0, 3},  // df map32
};

// Strings, byte strings and extensions refer to the decoder's buffer
// instead of a copy in msgpack-c's zone: the message read from them copies
// them once, before the buffer is used again.
bool ReferToBuffer(msgpack::type::object_type, size_t, void*) { return true; }

}  // namespace

StreamDecoder::StreamDecoder(size_t initial_size) : unpacker_(ReferToBuffer, nullptr, initial_size, Caps()) {
  left_[0] = 1;
}

bool StreamDecoder::Feed(const char* data, size_t n) {
  try {
    unpacker_.reserve_buffer(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  memcpy(unpacker_.buffer(), data, n);
  unpacker_.buffer_consumed(n);
  return true;
}

StreamDecoder::Walk StreamDecoder::WalkHeaders(size_t limit) {
  const View v{reinterpret_cast<const uint8_t*>(unpacker_.nonparsed_buffer()), unpacker_.nonparsed_size()};
  const uint64_t most = std::max(limit, v.n);
  for (;;) {
    while (left_[depth_] == 0) {
      if (depth_ == 0) return kWalkComplete;
      --depth_;
    }
    if (!v.has(walked_, 1)) return kWalkMore;
    const uint8_t b = v.p[walked_];
    Header h{1, 0, 0, 0};
    uint32_t count = 0;  // fix forms: the count in the type byte
    if (b <= 0x7f || b >= 0xe0) {
      // fixint
    } else if (b <= 0x8f) {
      h.kind = 3, count = b & 0x0f;
    } else if (b <= 0x9f) {
      h.kind = 2, count = b & 0x0f;
    } else if (b <= 0xbf) {
      h.kind = 1, count = b & 0x1f;
    } else {
      h = kForms[b - 0xc0];
      if (h.head == 0) return kWalkRefused;
    }
    if (!v.has(walked_, h.head)) return kWalkMore;
    if (h.lenlen) count = v.be(walked_ + 1, h.lenlen);
    size_t size = h.head + h.fixed;
    if (h.kind == 1) {
      // The payload must have arrived before the walk passes it.
      size += count;
      count = 0;
    }
    if (!v.has(walked_, size)) return kWalkMore;
    uint64_t elements = h.kind == 3 ? uint64_t{count} * 2 : h.kind == 2 ? count : 0;
    if (h.kind >= 2) {
      if (count > kStreamMaxElements || depth_ >= kStreamMaxDepth) return kWalkRefused;
      declared_ += elements;
      if (declared_ > most) return kWalkRefused;
    }
    walked_ += size;
    --left_[depth_];
    if (elements) left_[++depth_] = static_cast<uint32_t>(elements);
  }
}

StreamDecoder::Result StreamDecoder::Next(size_t limit, Received* out) {
  Walk w = WalkHeaders(limit);
  if (w == kWalkRefused) return kMalformed;
  if (w == kWalkMore) return unpacker_.nonparsed_size() > limit ? kMalformed : kMore;
  walked_ = 0;
  declared_ = 0;
  depth_ = 0;
  left_[0] = 1;
  msgpack::object_handle oh;
  try {
    // Complete in the bytes held: msgpack-c reserves at most what they hold.
    if (!unpacker_.next(oh)) return kMalformed;
  } catch (const std::exception&) {
    // Parse errors, caps (the *_size_overflow family) and bad_alloc.
    return kMalformed;
  }
  *out = ReadMessage(oh.get());
  switch (out->kind) {
    case Received::kInvalid: return kInvalid;
    case Received::kMalformed: return kMalformed;
    default: return kMessage;
  }
}

}  // namespace dorvex
