// Sockets: one message connection each, of one transport type.  A
// `Socket` is a small handle sharing one `SocketImpl`; clients make
// connectable sockets, servers make accepted ones.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dorvex/addrinfo.h"
#include "dorvex/error.h"
#include "dorvex/event_loop.h"
#include "dorvex/message.h"
#include "dorvex/mutex.h"
#include "dorvex/stream_decoder.h"
#include "dorvex/timer.h"

namespace dorvex {

class HandlerDelegate;

class Socket {
 public:
  enum Type : int32_t { NIL = 0, TCP = 1, SSL = 2, WS = 3, WSS = 4 };
  enum State : int32_t { DISCONNECTING = 0, DISCONNECTED = 1, CONNECTING = 2, CONNECTED = 3 };
  enum KeepAliveType : int32_t { KEEPALIVE_TCP = 0, KEEPALIVE_WS = 1 };

  Socket() = default;
  explicit Socket(const std::shared_ptr<SocketImpl>& impl) : impl_(impl) {}
  Socket(const Socket&) = default;
  Socket& operator=(const Socket&) = default;
  virtual ~Socket() = default;

  // An empty handle answers 18 ("bad file descriptor") to every operation.
  virtual Error SetMaxBufferSize(size_t size) const;
  virtual Error SetMaxSendBufferSize(size_t size) const;
  virtual Error SetMaxRecvBufferSize(size_t size) const;
  // timeout in ms, 0 = no time limit.
  virtual Error Connect(unsigned int timeout) const;
  virtual Error Disconnect() const;
  virtual Error KeepAlive(unsigned int interval, unsigned int retry, KeepAliveType type) const;
  virtual Error BindToDevice(const std::string& name) const;
  virtual Error SetSockOpt(int level, int name, const void* value, size_t length) const;
  virtual int32_t GetId() const;
  virtual Type GetType() const;
  virtual State GetState() const;
  virtual const Addrinfo& GetSelfInfo() const;
  virtual const Addrinfo& GetPeerInfo() const;
  virtual Error Send(const Message& message, int timeout) const;

  const std::shared_ptr<SocketImpl>& GetImpl() const { return impl_; }

  // By id; two empty handles are equal.
  bool operator==(const Socket& o) const { return GetId() == o.GetId(); }
  bool operator!=(const Socket& o) const { return GetId() != o.GetId(); }
  bool operator<(const Socket& o) const { return GetId() < o.GetId(); }
  bool operator>(const Socket& o) const { return GetId() > o.GetId(); }
  bool operator<=(const Socket& o) const { return GetId() <= o.GetId(); }
  bool operator>=(const Socket& o) const { return GetId() >= o.GetId(); }

 protected:
  std::shared_ptr<SocketImpl> impl_;
};

// "NIL", "TCP", "SSL", "WS", "WSS"; "NIL" for any other number.
const char* SocketTypeString(int type);
// An address for log lines: bare for IPv4, in brackets otherwise.
std::string AddrText(const Addrinfo& info);

class SocketImpl {
 public:
  // What a request timer's expiry carries: its socket, weakly, and the
  // serial that finds the timer in the socket's list.  It belongs to the
  // timer run: the expiry frees it, or the stop that came first.
  struct RequestExpiry {
    std::weak_ptr<SocketImpl> socket;
    uint64_t serial;
  };
  // A request that was written, waiting for its response.  The socket's
  // list is its only owner: an expiry never deletes it.
  class RequestTimer : public Request {
   public:
    RequestTimer(const Request& request, const std::shared_ptr<EventLoopImpl>& loop);
    // Stops the timer (an expiry already under way finds nothing).
    ~RequestTimer() override;
    RequestTimer(const RequestTimer&) = delete;
    RequestTimer& operator=(const RequestTimer&) = delete;
    Error Start(const std::weak_ptr<SocketImpl>& socket, uint64_t serial);

    uint64_t serial = 0;
    Timer timer;

   private:
    RequestExpiry* expiry_ = nullptr;
  };

  // The bytes of one write and the messages they carry, each with its
  // place in the bytes.  No message is kept: a write failure builds each
  // from its bytes (a request from its timer, while it waits) before it
  // reports it.
  struct WriteBatch {
    struct Item {
      uint8_t type;    // Message::kRequest, kResponse or kNotify
      uint32_t msgid;  // a notification's is 0
      size_t offset, size;
    };
    WriteBatch() = default;
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    std::vector<Item> items;
    // The socket that wrote it: the stream's handle may be closed and
    // freed before a pending write reports.
    std::weak_ptr<SocketImpl> socket;
  };
  // Encoded bytes (msgpack-c's packer writes here); grows only by
  // reserve, so that a message's bound makes one block.
  struct PackBuffer {
    PackBuffer() = default;
    PackBuffer(const PackBuffer&) = delete;
    PackBuffer& operator=(const PackBuffer&) = delete;
    ~PackBuffer() { free(data); }
    void reserve(size_t more);  // throws std::bad_alloc
    void write(const char* p, size_t n);
    char* release() {
      char* d = data;
      data = nullptr;
      size = cap = 0;
      return d;
    }
    char* data = nullptr;
    size_t size = 0, cap = 0;
  };

  static constexpr size_t kDefaultBufferSize = 8388608;
  // The bytes a batch of answers gathers before it is written at once.
  static constexpr size_t kBatchBytes = 262144;
  static constexpr size_t kUnpackerInitialSize = 65536;

  // Connectable.
  SocketImpl(const std::string& host, int port, const std::shared_ptr<EventLoopImpl>& loop,
             const std::weak_ptr<HandlerDelegate>& delegate, Socket::Type type);
  // Accepted on `stream`.
  SocketImpl(tv_stream_t* stream, const std::shared_ptr<EventLoopImpl>& loop,
             const std::weak_ptr<HandlerDelegate>& delegate, Socket::Type type);
  virtual ~SocketImpl();
  SocketImpl(const SocketImpl&) = delete;
  SocketImpl& operator=(const SocketImpl&) = delete;

  // The transport's connect callback (loop thread).
  virtual void OnConnect(const std::shared_ptr<SocketImpl>& self, tv_stream_t* stream, int status);
  // Starts the transport connect (with mutex_ held): makes the stream,
  // binds it to the device, sets its data to event_, connects.
  virtual Error Connect() = 0;

  int32_t GetId() const { return id_; }
  Socket::Type GetType() const { return type_; }
  Socket::State GetState() const { return state_.load(std::memory_order_acquire); }
  const Addrinfo& GetSelfInfo() const { return self_info_; }
  const Addrinfo& GetPeerInfo() const { return peer_info_; }

  void SetMaxBufferSize(size_t size);
  void SetMaxSendBufferSize(size_t size);
  void SetMaxRecvBufferSize(size_t size);
  Error Connect(unsigned int timeout, EventLoopImpl::SocketEvent* event);
  Error Disconnect(bool silent);
  Error KeepAlive(unsigned int interval, unsigned int retry, Socket::KeepAliveType type);
  Error BindToDevice(const std::string& name);
  Error SetSockOpt(int level, int name, const void* value, size_t length);
  Error StartRead(EventLoopImpl::SocketEvent* event);
  // "%s:%d" of the local and the peer end, for log lines (any thread).
  std::string SelfText() const;
  std::string PeerText() const;

  void OnHandshakeComplete(const std::shared_ptr<SocketImpl>& self, tv_stream_t* stream, int status);
  void OnDisconnect(const std::shared_ptr<SocketImpl>& self);
  void OnConnectTimeout(const std::shared_ptr<SocketImpl>& self);

  Error Send(const Message& message, int timeout);
  void OnRead(const std::shared_ptr<SocketImpl>& self, const tv_buf_t* buf, ssize_t nread);
  void OnWrite(const std::shared_ptr<SocketImpl>& self, const Message* message, int status);
  // The end of a write (loop thread): a failure reports each message of
  // the batch, its values read back from `bytes`.
  void OnWriteBatch(const std::shared_ptr<SocketImpl>& self, WriteBatch& batch, const char* bytes, int status);
  // The expiry of the request timer with this serial (loop thread).
  void OnRequestTimeout(const std::shared_ptr<SocketImpl>& self, uint64_t serial);

 protected:
  // WebSocket sockets: whether a refused handshake can be retried with
  // credentials, and the answer kept for the application.
  virtual bool CheckRetryAuth() { return false; }
  virtual void SetWSResponseContext(int status_code) {}

  // Connect of every transport (mutex_ held): a stream record of `size`
  // bytes made ready by `init`, then by `prepare` (false: no memory),
  // bound to the device, connected.
  Error ConnectStream(size_t size, const std::function<int(tv_loop_t*, tv_stream_t*)>& init,
                      const std::function<bool(tv_stream_t*)>& prepare = nullptr);

  // Encodes `message` (mutex_ held): into the open batch, else into a
  // write of its own.  A request's timer takes a copy of it.
  Error _Send(const Message& message, int timeout);
  // Writes `bytes` carrying `batch` (mutex_ held).  A refusal of the
  // caller's own message (`own`: one message sent outside a batch) is
  // returned to the caller; otherwise the messages were accepted and are
  // reported as by a failed write (ReportRefused).
  Error WriteBytes(PackBuffer& bytes, std::unique_ptr<WriteBatch> batch, bool own);
  // Writes what the open batch gathered (mutex_ held).
  void FlushBatch();
  // A read's dispatch begins and ends (loop thread): on TCP and TLS
  // streams the messages sent meanwhile, from any thread, go out in one
  // write at its end, in the order they were sent.  A WebSocket frame
  // carries one message, so those streams write each on its own.
  void BeginBatch();
  void EndBatch(const std::shared_ptr<SocketImpl>& self);
  // Reports the messages of batches whose write was refused (mutex_ not
  // held).
  void ReportRefused(const std::shared_ptr<SocketImpl>& self);
  void _SendPendingMessages(const std::shared_ptr<SocketImpl>& self);
  void _DiscardMessages(const std::shared_ptr<SocketImpl>& self);
  // The OpenSSL detail of the stream's last TLS failure (a secure
  // WebSocket stream's is its inner TLS stream's).
  static unsigned long TlsDetail(const tv_stream_t* stream);
  static bool Live(Socket::State s);
  // The local address, set under addr_mutex_ (log lines read it from any
  // thread).
  void SetSelfInfo(const Addrinfo& info);
  // Loop thread, mutex_ held: the read could not start; the stream is
  // closed and OnDisconnect reports `error`.
  void FailStarted(const Error& error);

  std::atomic<Socket::State> state_{Socket::DISCONNECTED};
  tv_stream_t* stream_ = nullptr;
  EventLoopImpl::SocketEvent* event_ = nullptr;
  Addrinfo self_info_;  // written under addr_mutex_ once the socket exists
  Addrinfo peer_info_;  // fixed when the socket is made
  mutable mutex addr_mutex_;  // taken last, around self_info_ alone
  std::string device_;
  mutex mutex_;
  std::shared_ptr<EventLoopImpl> loop_;
  Socket::Type type_;
  int32_t id_;
  bool connectable_;
  bool silent_disconnect_ = false;
  Error last_error_{kSuccess};
  std::weak_ptr<HandlerDelegate> delegate_;
  uint32_t connect_timeout_ = 0;
  Timer connect_timer_;
  std::vector<Message*> pending_;
  bool batching_ = false;  // under mutex_, with the two below
  PackBuffer batch_bytes_;
  std::unique_ptr<WriteBatch> batch_;
  struct RefusedWrite {
    std::unique_ptr<WriteBatch> batch;
    char* bytes;
    int status;
  };
  std::vector<RefusedWrite> refused_;  // under mutex_
  std::vector<RequestTimer*> request_timers_;
  uint64_t request_serial_ = 0;  // under request_timers_mutex_
  mutex request_timers_mutex_;
  std::atomic<size_t> max_send_buffer_size_{kDefaultBufferSize};
  std::atomic<size_t> max_recv_buffer_size_{kDefaultBufferSize};
  std::unique_ptr<StreamDecoder> unpacker_;

 public:
  // Keeps a socket that nothing else holds (a connection a server
  // refused) alive until its close has completed and been reported.
  void HoldUntilClosed(const std::shared_ptr<SocketImpl>& self) {
    lock_guard<mutex> lk(mutex_);
    hold_ = self;
  }

 private:
  std::shared_ptr<SocketImpl> hold_;
};

}  // namespace dorvex
