// Message reading: the bytes of a stream, unpacked message by message with
// the receive limits, each read as a message, written again and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dorvex/message.h"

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
  if (size > 65536) return 0;
  const char* p = reinterpret_cast<const char*>(data);
  size_t off = 0;
  while (off < size) {
    msgpack::object_handle oh;
    try {
      oh = msgpack::unpack(p, size, off, nullptr, nullptr, dorvex::UnpackLimit(size - off));
    } catch (const std::exception&) {
      return 0;  // incomplete or refused: the socket ends the connection
    }
    dorvex::Received r = dorvex::ReadMessage(oh.get());
    if (!r.message) continue;
    const auto& any_value = r.kind == dorvex::Received::kRequest
                                ? static_cast<const dorvex::Request&>(*r.message).params
                            : r.kind == dorvex::Received::kNotify
                                ? static_cast<const dorvex::Notify&>(*r.message).params
                                : static_cast<const dorvex::_Response&>(*r.message).result;
    (void)any_value.stringify(64);
    // What was read, written again, reads back to the same bytes.
    std::string once = Repack(r);
    msgpack::object_handle again = msgpack::unpack(once.data(), once.size(), nullptr, nullptr,
                                                   dorvex::UnpackLimit(once.size()));
    dorvex::Received r2 = dorvex::ReadMessage(again.get());
    if (r2.kind != r.kind || Repack(r2) != once) abort();
  }
  return 0;
}
