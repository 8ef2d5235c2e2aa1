// The decoder of a socket's received bytes: MessagePack objects one after
// the other, each read as a message.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dorvex/message.h"

namespace dorvex {

// Caps fixed when the decoder is made, far above valid traffic: nesting
// depth and declared element counts.  msgpack-c reserves a container's
// elements as soon as its header is read, so the decoder walks the
// headers of a message itself and hands it to msgpack-c only once it is
// complete in the bytes held; a message whose containers together declare
// more elements than the larger of the receive limit and the bytes held
// is refused at once (every element takes at least one byte).  Byte
// strings need no cap: their bytes must have arrived, and the receive
// limit bounds what is held.
constexpr size_t kStreamMaxDepth = 64;
constexpr size_t kStreamMaxElements = 1048576;

class StreamDecoder {
 public:
  enum Result {
    kMore,       // the next message is incomplete and within the limit
    kMessage,    // *out holds a request, response or notification
    kInvalid,    // an array whose type is not 0, 1 or 2
    kMalformed,  // not a message, over a cap or the limit, or out of memory
  };

  explicit StreamDecoder(size_t initial_size = 65536);
  // Appends received bytes; false when memory ran out.
  bool Feed(const char* data, size_t n);
  // The next message.  The limit applies to the bytes held for a message
  // still incomplete (more than limit: malformed); a message complete in
  // the bytes fed is taken whatever its size.
  Result Next(size_t limit, Received* out);
  // Bytes held for the next, incomplete message.
  size_t Held() const { return unpacker_.nonparsed_size(); }

 private:
  enum Walk { kWalkMore, kWalkComplete, kWalkRefused };
  // Walks the headers of the next message from where the last call
  // stopped (the walk resumes across reads).
  Walk WalkHeaders(size_t limit);

  msgpack::unpacker unpacker_;
  // The walk of the next message: bytes walked, elements declared so far,
  // and per open container the elements still to walk (left_[0] is the
  // message itself).
  size_t walked_ = 0;
  uint64_t declared_ = 0;
  size_t depth_ = 0;
  uint32_t left_[kStreamMaxDepth + 1] = {};
};

}  // namespace dorvex
