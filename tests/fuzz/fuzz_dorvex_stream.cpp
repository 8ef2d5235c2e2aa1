// The socket's stream decoder: random bytes fed in random pieces, with a
// small receive limit; every message it hands on is written again and
// must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dorvex/stream_decoder.h"

namespace {

template <typename M>
std::string Pack(const M& m) {
  msgpack::sbuffer buf;
  msgpack::packer<msgpack::sbuffer> pk(buf);
  m.msgpack_pack(pk);
  return std::string(buf.data(), buf.size());
}

std::string Repack(const dorvex::Received& r) {
  switch (r.kind) {
    case dorvex::Received::kRequest: return Pack(static_cast<const dorvex::Request&>(*r.message));
    case dorvex::Received::kNotify: return Pack(static_cast<const dorvex::Notify&>(*r.message));
    case dorvex::Received::kResponse: {
      const auto& m = static_cast<const dorvex::_Response&>(*r.message);
      return Pack(dorvex::Response(m.msgid, m.result, m.error));
    }
    default: return "";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  // The first two bytes: the piece size and the receive limit.
  size_t piece = 1 + data[0] % 64;
  size_t limit = 16 + static_cast<size_t>(data[1]) * 64;
  const char* p = reinterpret_cast<const char*>(data + 2);
  size_t n = size - 2;
  dorvex::StreamDecoder decoder(256);
  for (size_t off = 0; off < n; off += piece) {
    size_t len = n - off < piece ? n - off : piece;
    if (!decoder.Feed(p + off, len)) return 0;
    for (;;) {
      dorvex::Received r{dorvex::Received::kMalformed, nullptr};
      dorvex::StreamDecoder::Result res = decoder.Next(limit, &r);
      if (res == dorvex::StreamDecoder::kMore) break;
      if (res != dorvex::StreamDecoder::kMessage) return 0;  // the socket ends the connection
      if (decoder.Held() > n) abort();
      std::string once = Repack(r);
      dorvex::StreamDecoder again;
      again.Feed(once.data(), once.size());
      dorvex::Received r2{dorvex::Received::kMalformed, nullptr};
      if (again.Next(once.size(), &r2) != dorvex::StreamDecoder::kMessage || r2.kind != r.kind ||
          Repack(r2) != once)
        abort();
    }
  }
  return 0;
}
