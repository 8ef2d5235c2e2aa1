// The stream decoder of received bytes.
#include "dorvex/stream_decoder.h"

#include <cstring>
#include <new>

namespace dorvex {
namespace {

msgpack::unpack_limit Caps() {
  return msgpack::unpack_limit(kStreamMaxElements, kStreamMaxElements, 0xffffffff, 0xffffffff, 0xffffffff,
                               kStreamMaxDepth);
}

}  // namespace

StreamDecoder::StreamDecoder(size_t initial_size) : unpacker_(nullptr, nullptr, initial_size, Caps()) {}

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

StreamDecoder::Result StreamDecoder::Next(size_t limit, Received* out) {
  msgpack::object_handle oh;
  try {
    if (!unpacker_.next(oh)) return unpacker_.nonparsed_size() > limit ? kMalformed : kMore;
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
