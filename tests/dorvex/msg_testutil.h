// Helpers of the message tests: bytes as hex, packing and reading.
#pragma once
#include <string>

#include "dorvex/message.h"

namespace msgtest {

inline std::string Hex(const char* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

inline std::string Bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

template <typename M>
std::string PackHex(const M& m) {
  msgpack::sbuffer buf;
  msgpack::packer<msgpack::sbuffer> pk(buf);
  m.msgpack_pack(pk);
  return Hex(buf.data(), buf.size());
}

// Unpacks one object from the bytes and reads it as a message.
inline dorvex::Received Read(const std::string& bytes) {
  msgpack::object_handle oh =
      msgpack::unpack(bytes.data(), bytes.size(), nullptr, nullptr, dorvex::UnpackLimit(bytes.size()));
  return dorvex::ReadMessage(oh.get());
}

// Packs whatever message was read, by its kind.
inline std::string RepackHex(const dorvex::Received& r) {
  switch (r.kind) {
    case dorvex::Received::kRequest: return PackHex(static_cast<const dorvex::Request&>(*r.message));
    case dorvex::Received::kNotify: return PackHex(static_cast<const dorvex::Notify&>(*r.message));
    case dorvex::Received::kResponse: {
      const auto& m = static_cast<const dorvex::_Response&>(*r.message);
      return PackHex(dorvex::Response(m.msgid, m.result, m.error));
    }
    default: return "";
  }
}

}  // namespace msgtest
