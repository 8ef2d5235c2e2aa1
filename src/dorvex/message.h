// Messages of the MessagePack-RPC shape: requests, responses and
// notifications, the value type that carries their parameters, results
// and errors, and their layout on the wire.
//
// Wire: one MessagePack array per message, no framing:
//   request      [0, msgid, method, params]
//   response     [1, msgid, error, result]
//   notification [2, method, params]
#pragma once
#ifndef MSGPACK_NO_BOOST
#define MSGPACK_NO_BOOST
#endif
#include <msgpack.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>

#include "dorvex/error.h"

namespace dorvex {

class Socket;
class Response;

// Nesting depth of a value: deeper values are refused when they are
// received or copied, so no walk over a value recurses without bound.
constexpr size_t kMaxDepth = 32;

namespace type {

// One MessagePack value with the memory it refers to.  Copies are deep;
// there is no copy assignment.
class any {
 public:
  static constexpr size_t kZoneChunk = 8192;

  any();
  any(const any& other);
  // Takes other's value and zone; other is left nil.
  any(any&& other);
  any& operator=(any&& other) noexcept;
  any(const msgpack::object& o);
  // The MessagePack form of a value (int, std::vector<int>, ... and the
  // records that have a msgpack-c adaptor), built in the value's zone.
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, any> &&
             !std::is_base_of_v<msgpack::object, std::remove_cvref_t<T>>)
  any(const T& v) : zone_(kZoneChunk), object_(v, zone_), kind_(object_.type) {}
  any& operator=(const any&) = delete;
  // A STR holding a copy of the text.
  any& operator=(const char* s);
  any& operator=(const std::string& s);

  const msgpack::object& object() const { return object_; }
  template <typename Packer>
  void msgpack_pack(Packer& pk) const {
    pk.pack(object_);
  }
  // Replaces the value with a deep copy of o.
  void msgpack_unpack(const msgpack::object& o);
  // The text form; cut to limit characters and "...(truncated)" when
  // longer (0: whole).
  std::string stringify(size_t limit) const;

 private:
  void assign_str(const char* s, size_t n);

  msgpack::zone zone_;
  msgpack::object object_;
  int32_t kind_;
};

std::ostream& operator<<(std::ostream& os, const any& v);

}  // namespace type

// Deep copy of source into target, every byte taken from zone.  Throws
// msgpack::depth_size_overflow beyond kMaxDepth.
void copy_msgpack_object(const msgpack::object& source, msgpack::object& target, msgpack::zone& zone);

class Message {
 public:
  enum : uint8_t { kRequest = 0, kResponse = 1, kNotify = 2, kUnread = 3 };

  Message() : type(kUnread) {}
  explicit Message(unsigned char t) : type(t) {}
  Message(const Message&) = default;
  virtual ~Message() = default;

  // A copy as T; std::bad_cast when this message is no T.
  template <typename T>
  T as() const {
    return T(dynamic_cast<const T&>(*this));
  }
  // Reads the type element only.
  void msgpack_unpack(const msgpack::object& o);

  uint8_t type;
};

class Request : public Message {
 public:
  class IResponseCallbackHolder {
   public:
    virtual ~IResponseCallbackHolder() = default;
    virtual void operator()(const Socket& socket, const Response& response) = 0;
  };
  class IErrorCallbackHolder {
   public:
    virtual ~IErrorCallbackHolder() = default;
    virtual void operator()(const Socket& socket, const Request& request, const Error& error) = 0;
  };

  static constexpr int32_t kDefaultTimeout = 30000;

  // Each takes a new message id.
  Request();
  Request(const std::string& method, const type::any& params);
  Request(const Request&) = default;
  Request(Request&&) = default;

  bool HasResponseCallback() const { return response_cb_ != nullptr; }
  bool HasErrorCallback() const { return error_cb_ != nullptr; }
  void FireResponseCallback(const Socket& socket, const Response& response) const {
    (*response_cb_)(socket, response);
  }
  void FireErrorCallback(const Socket& socket, const Request& request, const Error& error) const {
    (*error_cb_)(socket, request, error);
  }
  // Copies of the request share the holders.
  void SetResponseCallback(std::shared_ptr<IResponseCallbackHolder> cb) { response_cb_ = std::move(cb); }
  void SetErrorCallback(std::shared_ptr<IErrorCallbackHolder> cb) { error_cb_ = std::move(cb); }

  // Sends with the request's own timeout; the second form stores timeout
  // (ms) in the request first, so that it sticks.
  Error Send(const Socket& socket) const;
  Error Send(const Socket& socket, int timeout) const;

  template <typename Packer>
  void msgpack_pack(Packer& pk) const {
    pk.pack_array(4);
    pk.pack_uint8(kRequest);
    pk.pack_uint32(msgid);
    pk.pack(method);
    pk.pack(params.object());
  }
  void msgpack_unpack(const msgpack::object& o);

  uint32_t msgid;
  std::string method;
  type::any params;
  mutable int32_t timeout = kDefaultTimeout;  // ms

 private:
  std::shared_ptr<IResponseCallbackHolder> response_cb_;
  std::shared_ptr<IErrorCallbackHolder> error_cb_;
};

class Response : public Message {
 public:
  // The answered request is a default one (it takes a message id).
  Response(unsigned int msgid, const type::any& result, const type::any& error);
  Response(unsigned int msgid, const type::any& result, const type::any& error, const Request& request);
  // The same, taking the values and the request instead of copying them.
  Response(unsigned int msgid, type::any&& result, type::any&& error, Request&& request);
  Response(const Response&) = default;

  Error Send(const Socket& socket) const;

  template <typename Packer>
  void msgpack_pack(Packer& pk) const {
    pk.pack_array(4);
    pk.pack_uint8(kResponse);
    pk.pack_uint32(msgid);
    pk.pack(error.object());
    pk.pack(result.object());
  }

  Request request;
  uint32_t msgid;
  type::any result;
  type::any error;
};

// A response as read from the wire, before it is matched to its request.
class _Response : public Message {
 public:
  _Response() : Message(kResponse), msgid(0) {}
  _Response(const _Response&) = default;
  void msgpack_unpack(const msgpack::object& o);

  uint32_t msgid;
  type::any result;
  type::any error;
};

class Notify : public Message {
 public:
  Notify() : Message(kNotify) {}
  Notify(const Notify&) = default;

  Error Send(const Socket& socket) const;
  // To every member of a group (but except); failures are not reported.
  void Send(const std::string& group) const;
  void Send(const std::string& group, const Socket& except) const;

  template <typename Packer>
  void msgpack_pack(Packer& pk) const {
    pk.pack_array(3);
    pk.pack_uint8(kNotify);
    pk.pack(method);
    pk.pack(params.object());
  }
  void msgpack_unpack(const msgpack::object& o);

  std::string method;
  type::any params;
};

// Limits for unpacking a received message of `size` bytes: nesting up to
// kMaxDepth, and no container or byte string claiming more elements or
// bytes than the message has.
msgpack::unpack_limit UnpackLimit(size_t size);

// One received object read as a message.  Malformed: not an array, or a
// wrong kind or number in it (or memory ran out); invalid: a type other
// than 0, 1 and 2.
struct Received {
  enum Kind { kRequest, kResponse, kNotify, kInvalid, kMalformed };
  Kind kind;
  std::unique_ptr<Message> message;  // Request, _Response or Notify
};
Received ReadMessage(const msgpack::object& o);

}  // namespace dorvex
