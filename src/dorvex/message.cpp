// Messages: values, deep copies, text form, message ids, wire reading.
#include "dorvex/message.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>

#include "dorvex/mutex.h"

namespace dorvex {
namespace {

// The process-wide message id counter: 1, 2, ..., 4,294,967,295, 0, 1, ...
// (unsigned, so that it wraps by definition).
uint32_t GetId() {
  // The mutex is made on first use and never deleted, so a request built while static objects are
  // being destroyed still gets its id.
  static mutex* m = new mutex;  // lives as long as the process
  static uint32_t counter = 0;
  lock_guard<mutex> lk(*m);
  return ++counter;
}

// Walks the value recursively. Scalars are copied in place, while bytes and elements go into
// blocks taken from zone, so dst shares no memory with src and stays valid only as long as zone
// does. A throw partway leaves dst half written, and callers must then drop it.
void copy_object(const msgpack::object& src, msgpack::object& dst, msgpack::zone& zone, size_t depth) {
  dst.type = src.type;
  switch (src.type) {
    case msgpack::type::NIL: break;
    case msgpack::type::BOOLEAN: dst.via.boolean = src.via.boolean; break;
    // Integers and floats sit in the same eight bytes of the union, so copying them as u64 keeps
    // the exact bits, those of a NaN included.
    case msgpack::type::POSITIVE_INTEGER:
    case msgpack::type::NEGATIVE_INTEGER:
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64: dst.via.u64 = src.via.u64; break;
    case msgpack::type::STR:
    case msgpack::type::BIN: {
      // STR and BIN share their layout.
      uint32_t n = src.via.str.size;
      char* p = n ? static_cast<char*>(zone.allocate_no_align(n)) : nullptr;
      if (n) memcpy(p, src.via.str.ptr, n);
      dst.via.str.ptr = p;
      dst.via.str.size = n;
      break;
    }
    case msgpack::type::EXT: {
      uint32_t n = src.via.ext.size;
      // The type byte of an EXT stands at ptr[0] and is not counted in size: a payload of 4 bytes
      // takes 5. The block is therefore never empty and needs no null case.
      char* p = static_cast<char*>(zone.allocate_no_align(static_cast<size_t>(n) + 1));
      memcpy(p, src.via.ext.ptr, static_cast<size_t>(n) + 1);
      dst.via.ext.ptr = p;
      dst.via.ext.size = n;
      break;
    }
    case msgpack::type::ARRAY: {
      // The outermost value has depth 0, so containers may nest 32 deep (depths 0 to 31) and the
      // 33rd throws, even when it is empty. A scalar at depth 32 is still copied.
      if (depth >= kMaxDepth) throw msgpack::depth_size_overflow("depth size overflow");
      uint32_t n = src.via.array.size;
      msgpack::object* p = nullptr;
      if (n) {
        p = static_cast<msgpack::object*>(zone.allocate_align(sizeof(msgpack::object) * n));
        for (uint32_t i = 0; i < n; ++i) copy_object(src.via.array.ptr[i], p[i], zone, depth + 1);
      }
      dst.via.array.ptr = p;
      dst.via.array.size = n;
      break;
    }
    case msgpack::type::MAP: {
      if (depth >= kMaxDepth) throw msgpack::depth_size_overflow("depth size overflow");
      uint32_t n = src.via.map.size;
      msgpack::object_kv* p = nullptr;
      if (n) {
        p = static_cast<msgpack::object_kv*>(zone.allocate_align(sizeof(msgpack::object_kv) * n));
        for (uint32_t i = 0; i < n; ++i) {
          copy_object(src.via.map.ptr[i].key, p[i].key, zone, depth + 1);
          copy_object(src.via.map.ptr[i].val, p[i].val, zone, depth + 1);
        }
      }
      dst.via.map.ptr = p;
      dst.via.map.size = n;
      break;
    }
    default: break;  // an unknown kind is copied alone
  }
}

// The bytes a deep copy of o takes in a zone, with the padding of every
// aligned block; at least kSmallChunk, since a zone's chunk is never
// empty.  A value copied whole thus takes one block of the heap.
constexpr size_t kSmallChunk = 64;

// Mirrors copy_object case by case, and the two must change together. An estimate that is too low
// costs a further chunk, not correctness, since the zone grows when its first one is full.
size_t copy_bytes(const msgpack::object& o, size_t depth) {
  switch (o.type) {
    case msgpack::type::STR:
    case msgpack::type::BIN: return o.via.str.size;
    case msgpack::type::EXT: return static_cast<size_t>(o.via.ext.size) + 1;
    case msgpack::type::ARRAY: {
      // With 24-byte objects and an alignment of 8, an array of three integers counts 3 * 24 + 8 =
      // 80 bytes. The integers add nothing, because they live inside the elements.
      size_t n = sizeof(msgpack::object) * o.via.array.size + MSGPACK_ZONE_ALIGN;
      // Stops where copy_object throws, so that measuring a value that is too deep is bounded as
      // well. The copy that follows reports the error.
      if (depth < kMaxDepth)
        for (uint32_t i = 0; i < o.via.array.size; ++i) n += copy_bytes(o.via.array.ptr[i], depth + 1);
      return n;
    }
    case msgpack::type::MAP: {
      size_t n = sizeof(msgpack::object_kv) * o.via.map.size + MSGPACK_ZONE_ALIGN;
      if (depth < kMaxDepth)
        for (uint32_t i = 0; i < o.via.map.size; ++i)
          n += copy_bytes(o.via.map.ptr[i].key, depth + 1) + copy_bytes(o.via.map.ptr[i].val, depth + 1);
      return n;
    }
    default: return 0;
  }
}

// A string of 10 bytes gets a chunk of 64, one of 1000 bytes a chunk of 1000.
size_t chunk_for(const msgpack::object& o) { return std::max(kSmallChunk, copy_bytes(o, 0)); }

// Numbers are written in decimal whatever the stream was set to; its
// format flags are restored when a value has been written.
class FlagsSaver {
 public:
  // The old flags are read in the initialiser list, before the body changes them. Only the base is
  // forced, so a caller's fixed or scientific setting still shapes floating-point values.
  explicit FlagsSaver(std::ostream& os) : os_(os), flags_(os.flags()) { os.setf(std::ios::dec, std::ios::basefield); }
  ~FlagsSaver() { os_.flags(flags_); }

 private:
  std::ostream& os_;
  std::ios::fmtflags flags_;
};

const char kHex[] = "0123456789abcdef";

// 0xAB is split into 10 and 11 and comes out as \xab, always with two digits.
void put_hex_byte(std::ostream& os, unsigned char c) { os << "\\x" << kHex[c >> 4] << kHex[c & 15]; }

void put_str(std::ostream& os, const char* p, uint32_t n) {
  os << '"';
  for (uint32_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    switch (c) {
      case '"': os << "\\\""; break;
      case '\\': os << "\\\\"; break;
      case '/': os << "\\/"; break;
      case 0x08: os << "\\b"; break;
      case 0x0C: os << "\\f"; break;
      case 0x0A: os << "\\n"; break;
      case 0x0D: os << "\\r"; break;
      case 0x09: os << "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          os << "\\u00" << kHex[c >> 4] << kHex[c & 15];
        else
          os << static_cast<char>(c);
    }
  }
  os << '"';
}

// Writes a JSON-like form, but map keys keep their own kind: {1:2} has an unquoted key. Past the
// depth limit the elements are left out and only brackets and separators remain, so three elements
// there give "[, , ]".
void put_text(std::ostream& os, const msgpack::object& o, size_t depth) {
  FlagsSaver saver(os);
  switch (o.type) {
    case msgpack::type::NIL: os << "null"; break;
    case msgpack::type::BOOLEAN: os << (o.via.boolean ? "true" : "false"); break;
    case msgpack::type::POSITIVE_INTEGER: os << o.via.u64; break;
    case msgpack::type::NEGATIVE_INTEGER: os << o.via.i64; break;
    // The library holds a FLOAT32 widened to double, so both kinds are read from f64.
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64: os << o.via.f64; break;
    case msgpack::type::STR: put_str(os, o.via.str.ptr, o.via.str.size); break;
    case msgpack::type::BIN:
      os << '"';
      for (uint32_t i = 0; i < o.via.bin.size; ++i) put_hex_byte(os, static_cast<unsigned char>(o.via.bin.ptr[i]));
      os << '"';
      break;
    case msgpack::type::EXT:
      os << "\"EXT: ";
      // Runs up to and including size, because the type byte comes first: a payload of 2 bytes
      // prints three pairs.
      for (uint32_t i = 0; i <= o.via.ext.size; ++i) put_hex_byte(os, static_cast<unsigned char>(o.via.ext.ptr[i]));
      os << '"';
      break;
    case msgpack::type::ARRAY:
      os << '[';
      for (uint32_t i = 0; i < o.via.array.size; ++i) {
        if (i) os << ", ";
        if (depth < kMaxDepth) put_text(os, o.via.array.ptr[i], depth + 1);
      }
      os << ']';
      break;
    case msgpack::type::MAP:
      os << '{';
      for (uint32_t i = 0; i < o.via.map.size; ++i) {
        if (i) os << ", ";
        if (depth < kMaxDepth) {
          put_text(os, o.via.map.ptr[i].key, depth + 1);
          os << ':';
          put_text(os, o.via.map.ptr[i].val, depth + 1);
        }
      }
      os << '}';
      break;
    default: os << "\"UNKNOWN: type = " << static_cast<int>(o.type) << '"'; break;
  }
}

// The elements of a message array, or a type error.
const msgpack::object_array& elements(const msgpack::object& o) {
  // Every message reader starts here, so a received value that is no array ends as a type_error.
  // The reference returned points into o and lives no longer than it does.
  if (o.type != msgpack::type::ARRAY) throw msgpack::type_error();
  return o.via.array;
}

}  // namespace

void copy_msgpack_object(const msgpack::object& source, msgpack::object& target, msgpack::zone& zone) {
  copy_object(source, target, zone, 0);
}

namespace type {

// zone_, object_ and kind_ are initialised in the order they are declared. The constructors rely
// on it, since kind_ reads object_ and a converted value is built in zone_.
any::any() : zone_(kSmallChunk), object_(), kind_(object_.type) {}

any::any(const any& other) : zone_(chunk_for(other.object_)), object_(), kind_(0) {
  copy_msgpack_object(other.object_, object_, zone_);
  kind_ = object_.type;
}

// A swap rather than a move of the zone: the one left behind stays usable.
any::any(any&& other) : zone_(kSmallChunk), object_(other.object_), kind_(other.kind_) {
  // Swapping zones does not move the blocks, so the pointers copied in object_ remain right. other
  // must then become nil, as its old pointers now refer to memory owned here.
  zone_.swap(other.zone_);
  other.object_ = msgpack::object();
  other.kind_ = other.object_.type;
}

any& any::operator=(any&& other) noexcept {
  // Without this test a self-move would clear the zone the value lives in.
  if (this == &other) return *this;
  zone_.swap(other.zone_);
  object_ = other.object_;
  kind_ = other.kind_;
  // After the swap other holds the previous value's zone, and clearing it frees that memory now
  // rather than when other dies.
  other.zone_.clear();
  other.object_ = msgpack::object();
  other.kind_ = other.object_.type;
  return *this;
}

any::any(const msgpack::object& o) : zone_(chunk_for(o)), object_(), kind_(0) {
  copy_msgpack_object(o, object_, zone_);
  kind_ = object_.type;
}

void any::assign_str(const char* s, size_t n) {
  // Checked before the zone is cleared, so a text that is too long leaves the old value as it was.
  if (n > std::numeric_limits<uint32_t>::max()) throw msgpack::container_size_overflow("str size overflow");
  // The old bytes go before the new ones are copied, so s must not point into this value's own
  // zone.
  zone_.clear();
  char* p = n ? static_cast<char*>(zone_.allocate_no_align(n)) : nullptr;
  if (n) memcpy(p, s, n);
  object_.type = msgpack::type::STR;
  object_.via.str.ptr = p;
  object_.via.str.size = static_cast<uint32_t>(n);
  kind_ = object_.type;
}

any& any::operator=(const char* s) {
  // A null pointer gives an empty STR, not nil.
  assign_str(s, s ? strlen(s) : 0);
  return *this;
}

any& any::operator=(const std::string& s) {
  assign_str(s.data(), s.size());
  return *this;
}

void any::msgpack_unpack(const msgpack::object& o) {
  // After the swap fresh holds the old memory and frees it on return, so o may be an element
  // inside the value being replaced.
  msgpack::zone fresh(chunk_for(o));
  zone_.swap(fresh);
  object_ = msgpack::object();
  copy_msgpack_object(o, object_, zone_);
  kind_ = object_.type;
}

std::string any::stringify(size_t limit) const {
  std::ostringstream os;
  put_text(os, object_, 0);
  std::string s = os.str();
  // The limit counts bytes of the finished text, quotes and escapes included, and the marker comes
  // on top: a limit of 5 turns "abcdef" with its quotes (8 bytes) into the opening quote, abcd and
  // the 14 bytes of the marker.
  if (limit > 0 && s.size() > limit) {
    s.resize(limit);
    s += "...(truncated)";
  }
  return s;
}

std::ostream& operator<<(std::ostream& os, const any& v) {
  put_text(os, v.object(), 0);
  return os;
}

}  // namespace type

// An empty array is accepted and leaves type at kUnread. A type element that is no integer, or
// does not fit in 8 bits, such as 300, throws type_error.
void Message::msgpack_unpack(const msgpack::object& o) {
  const msgpack::object_array& a = elements(o);
  if (a.size > 0) type = a.ptr[0].as<uint8_t>();
}

Request::Request() : Message(kRequest), msgid(GetId()) {}

Request::Request(const std::string& m, const type::any& p) : Message(kRequest), msgid(GetId()), method(m), params(p) {}

// Elements absent from a short array leave their members unchanged, and those past the fourth are
// ignored. A throw partway leaves the earlier members already replaced.
void Request::msgpack_unpack(const msgpack::object& o) {
  const msgpack::object_array& a = elements(o);
  if (a.size > 0) type = a.ptr[0].as<uint8_t>();
  if (a.size > 1) msgid = a.ptr[1].as<uint32_t>();
  if (a.size > 2) method = a.ptr[2].as<std::string>();
  if (a.size > 3) params.msgpack_unpack(a.ptr[3]);
}

Response::Response(unsigned int id, const type::any& r, const type::any& e)
    : Message(kResponse), request(), msgid(id), result(r), error(e) {}

Response::Response(unsigned int id, const type::any& r, const type::any& e, const Request& req)
    : Message(kResponse), request(req), msgid(id), result(r), error(e) {}

Response::Response(unsigned int id, type::any&& r, type::any&& e, Request&& req)
    : Message(kResponse), request(std::move(req)), msgid(id), result(std::move(r)), error(std::move(e)) {}

// On the wire the error comes before the result, the reverse of the order in Response's
// constructors.
void _Response::msgpack_unpack(const msgpack::object& o) {
  const msgpack::object_array& a = elements(o);
  if (a.size > 0) type = a.ptr[0].as<uint8_t>();
  if (a.size > 1) msgid = a.ptr[1].as<uint32_t>();
  if (a.size > 2) error.msgpack_unpack(a.ptr[2]);
  if (a.size > 3) result.msgpack_unpack(a.ptr[3]);
}

// A notification has no message id, so method and params stand one place earlier than in a
// request.
void Notify::msgpack_unpack(const msgpack::object& o) {
  const msgpack::object_array& a = elements(o);
  if (a.size > 0) type = a.ptr[0].as<uint8_t>();
  if (a.size > 1) method = a.ptr[1].as<std::string>();
  if (a.size > 2) params.msgpack_unpack(a.ptr[2]);
}

// Each element takes at least one byte, so a message of 100 bytes cannot hold more than 100 of
// them. Without the limit, a five-byte array header could claim four billion elements and have
// memory set aside for them. The count is capped at what a 32-bit length can express.
msgpack::unpack_limit UnpackLimit(size_t size) {
  size_t n = size < 0xffffffff ? size : 0xffffffff;
  return msgpack::unpack_limit(n, n, n, n, n, kMaxDepth);
}

Received ReadMessage(const msgpack::object& o) {
  // Starts as malformed and is replaced only once a message has been read in full, so every
  // exception caught below leaves this value, with a null message. Excessive depth is among them,
  // as depth_size_overflow derives from unpack_error.
  Received out{Received::kMalformed, nullptr};
  try {
    Message head;
    // The type is read first to choose the class, then the whole array is read again into it. [2,
    // "hi", [1]] becomes a Notify, while [7] and [] (still kUnread) are invalid.
    head.msgpack_unpack(o);
    switch (head.type) {
      case Message::kRequest: {
        // The default constructor uses up an id of this process even though the one on the wire
        // then replaces it.
        auto m = std::make_unique<Request>();
        m->msgpack_unpack(o);
        out = {Received::kRequest, std::move(m)};
        break;
      }
      case Message::kResponse: {
        auto m = std::make_unique<_Response>();
        m->msgpack_unpack(o);
        out = {Received::kResponse, std::move(m)};
        break;
      }
      case Message::kNotify: {
        auto m = std::make_unique<Notify>();
        m->msgpack_unpack(o);
        out = {Received::kNotify, std::move(m)};
        break;
      }
      default: out.kind = Received::kInvalid; break;
    }
  } catch (const msgpack::type_error&) {
  } catch (const msgpack::unpack_error&) {
  } catch (const msgpack::container_size_overflow&) {
  } catch (const std::bad_alloc&) {
  }
  return out;
}

}  // namespace dorvex
