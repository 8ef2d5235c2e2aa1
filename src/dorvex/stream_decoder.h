// The decoder of a socket's received bytes: MessagePack objects one after
// the other, each read as a message.
#pragma once
#include <cstddef>

#include "dorvex/message.h"

namespace dorvex {

// Caps fixed when the decoder is made, far above valid traffic: nesting
// depth and declared element counts (msgpack-c reserves a container's
// elements as soon as its header is read, so a five-byte header could
// otherwise ask for gigabytes).  Byte strings need no cap: their bytes
// must have arrived, and the receive limit bounds what is held.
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
  msgpack::unpacker unpacker_;
};

}  // namespace dorvex
