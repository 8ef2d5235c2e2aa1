// Sockets: the handle, ids, connecting with a time limit, disconnecting,
// the connection callbacks, keepalive, device binding and options.
#include "dorvex/socket.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <limits>
#include <new>

#include "dorvex/handler.h"
#include "dorvex/log.h"
#include "tv/ws.h"

namespace dorvex {
namespace {

// Socket ids: 0, 1, 2, ... (unsigned, so that the counter wraps by
// definition; ids read as signed, and the pool refuses those below 0).
int32_t NextId() {
  static mutex* m = new mutex;  // lives as long as the process
  static uint32_t counter = 0;
  lock_guard<mutex> lk(*m);
  // After 2147483647 the next id reads as -2147483648.
  return static_cast<int32_t>(counter++);
}

// GetSelfInfo and GetPeerInfo return references, so a handle without an implementation needs
// objects that outlive the call. These are made once and never freed.
const Addrinfo& DefaultSelfInfo() {
  static const Addrinfo* info = new Addrinfo;
  return *info;
}
const Addrinfo& DefaultPeerInfo() {
  static const Addrinfo* info = new Addrinfo;
  return *info;
}

// The address of one end of a stream ("undefined" when it fails).
int QueryAddr(const tv_stream_t* stream, int (*query)(const tv_stream_t*, sockaddr*, int*), Addrinfo* out) {
  sockaddr_storage ss{};
  int len = 128;
  int r = query(stream, reinterpret_cast<sockaddr*>(&ss), &len);
  // On failure out keeps what it held, so callers can pass a member that already has its default.
  if (r == 0) *out = Addrinfo(reinterpret_cast<sockaddr*>(&ss));
  return r;
}

}  // namespace

const char* SocketTypeString(int type) {
  static constexpr const char* kNames[] = {"NIL", "TCP", "SSL", "WS", "WSS"};
  // The table is indexed by the value of Socket::Type and must follow its order. Values outside
  // it, such as -1 or 5, read as NIL.
  if (type < 0 || type >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return kNames[0];
  return kNames[type];
}

// Brackets keep the colons of an address apart from the port added after it, as in [::1]:80. Any
// proto other than 0 gets them, -1 included.
std::string AddrText(const Addrinfo& info) { return info.proto == 0 ? info.addr : "[" + info.addr + "]"; }

// ---- the handle ----

Error Socket::SetMaxBufferSize(size_t size) const {
  // A handle may have no implementation. The forwarding methods test for that and answer with an
  // error or a neutral value instead of following a null pointer.
  if (!impl_) return Error(kBadFileDescriptor);
  impl_->SetMaxBufferSize(size);
  return Error(kSuccess);
}

Error Socket::SetMaxSendBufferSize(size_t size) const {
  if (!impl_) return Error(kBadFileDescriptor);
  impl_->SetMaxSendBufferSize(size);
  return Error(kSuccess);
}

Error Socket::SetMaxRecvBufferSize(size_t size) const {
  if (!impl_) return Error(kBadFileDescriptor);
  impl_->SetMaxRecvBufferSize(size);
  return Error(kSuccess);
}

Error Socket::Connect(unsigned int timeout) const {
  if (!impl_) return Error(kBadFileDescriptor);
  try {
    auto* event = new EventLoopImpl::SocketEvent(impl_);
    Error r = impl_->Connect(timeout, event);
    // The event belongs to the connection only once the attempt has started, and the close
    // callback frees it then. On failure SocketImpl::Connect has already forgotten it, so it is
    // deleted here.
    if (r.Code() != kSuccess) delete event;
    return r;
  } catch (const std::bad_alloc&) {
    DORVEX_LOG(log::kError, "no memory");
    return Error(kNoMemory);
  }
}

Error Socket::Disconnect() const {
  if (!impl_) return Error(kBadFileDescriptor);
  DORVEX_LOG(log::kDebug, "try to disconnect(id = %d): %s x-- %s --- %s", impl_->GetId(), impl_->SelfText().c_str(),
             SocketTypeString(impl_->GetType()), impl_->PeerText().c_str());
  // Not silent: the handler still gets its OnDisconnect when the close has finished.
  return impl_->Disconnect(false);
}

Error Socket::KeepAlive(unsigned int interval, unsigned int retry, KeepAliveType type) const {
  return impl_ ? impl_->KeepAlive(interval, retry, type) : Error(kBadFileDescriptor);
}

Error Socket::BindToDevice(const std::string& name) const {
  return impl_ ? impl_->BindToDevice(name) : Error(kBadFileDescriptor);
}

Error Socket::SetSockOpt(int level, int name, const void* value, size_t length) const {
  return impl_ ? impl_->SetSockOpt(level, name, value, length) : Error(kBadFileDescriptor);
}

int32_t Socket::GetId() const { return impl_ ? impl_->GetId() : -1; }
Socket::Type Socket::GetType() const { return impl_ ? impl_->GetType() : NIL; }
Socket::State Socket::GetState() const { return impl_ ? impl_->GetState() : DISCONNECTED; }
const Addrinfo& Socket::GetSelfInfo() const { return impl_ ? impl_->GetSelfInfo() : DefaultSelfInfo(); }
const Addrinfo& Socket::GetPeerInfo() const { return impl_ ? impl_->GetPeerInfo() : DefaultPeerInfo(); }

Error Socket::Send(const Message& message, int timeout) const {
  return impl_ ? impl_->Send(message, timeout) : Error(kBadFileDescriptor);
}

// ---- the implementation ----

SocketImpl::SocketImpl(const std::string& host, int port, const std::shared_ptr<EventLoopImpl>& loop,
                       const std::weak_ptr<HandlerDelegate>& delegate, Socket::Type type)
    : peer_info_(host, port),
      loop_(loop),
      type_(type),
      id_(NextId()),
      connectable_(true),
      delegate_(delegate),
      connect_timer_(loop),
      unpacker_(std::make_unique<StreamDecoder>(kUnpackerInitialSize)) {
  // With no stream yet the limits are only stored. OnConnect hands the send limit to the stream
  // and StartRead the receive limit.
  SetMaxBufferSize(kDefaultBufferSize);
  // An unusable address does not make the constructor fail. The socket exists, and Connect refuses
  // it with kInvalidArgument.
  if (peer_info_.proto == -1) {
    DORVEX_LOG(log::kError,
               "fail to create socket(id = %d, type = %s, peer = [%s]:%d, connectable): address not available", id_,
               SocketTypeString(type_), host.c_str(), port);
  } else {
    DORVEX_LOG(log::kDebug, "socket(id = %d, type = %s, peer = %s:%d, connectable) is created", id_,
               SocketTypeString(type_), AddrText(peer_info_).c_str(), peer_info_.port);
  }
}

SocketImpl::SocketImpl(tv_stream_t* stream, const std::shared_ptr<EventLoopImpl>& loop,
                       const std::weak_ptr<HandlerDelegate>& delegate, Socket::Type type)
    : stream_(stream),
      loop_(loop),
      type_(type),
      id_(NextId()),
      connectable_(false),
      delegate_(delegate),
      connect_timer_(loop),
      unpacker_(std::make_unique<StreamDecoder>(kUnpackerInitialSize)) {
  // Until the handshake is done the handler has not heard of this socket, so a failure is kept
  // from it too. OnHandshakeComplete ends both the silence and the connecting state.
  if (type_ == Socket::WS || type_ == Socket::WSS) {
    // The opening handshake is still to come.
    silent_disconnect_ = true;
    state_ = Socket::CONNECTING;
  } else {
    silent_disconnect_ = false;
    state_ = Socket::CONNECTED;
  }
  // The peer may be gone already, so a failed query is only logged and the address keeps its
  // default. The reads that follow bring the real error.
  int r = QueryAddr(stream_, tv_getsockname, &self_info_);
  if (r != 0) DORVEX_LOG(log::kWarning, "fail to get selfinfo(id = %d): %s", id_, tv_strerror(stream_, r));
  r = QueryAddr(stream_, tv_getpeername, &peer_info_);
  if (r != 0)
    DORVEX_LOG(log::kWarning, "fail to get peerinfo(id = %d) (may disconnected by peer): %s", id_,
               tv_strerror(stream_, r));
  // Must come after state_ is set: the setters pass a limit on to the stream only while the state
  // is live.
  SetMaxBufferSize(kDefaultBufferSize);
  DORVEX_LOG(log::kDebug, "socket(id = %d, type = %s, self = %s:%d, peer = %s:%d, not connectable) is created", id_,
             SocketTypeString(type_), AddrText(self_info_).c_str(), self_info_.port, AddrText(peer_info_).c_str(),
             peer_info_.port);
}

SocketImpl::~SocketImpl() {
  // Closes a connection that is still live and does nothing otherwise. No shared pointer to this
  // object can be taken any more, so the self found in there is null.
  Disconnect(false);
  DORVEX_LOG(log::kDebug, "socket(id = %d) is destroyed", id_);
  // Messages still queued are owned here through plain pointers, as are the refused writes, whose
  // bytes are released with free rather than delete.
  for (Message* m : pending_) delete m;
  for (RefusedWrite& w : refused_) free(w.bytes);
  // The list owns its timers; an expiry already under way finds no socket.
  for (RequestTimer* rt : request_timers_) delete rt;
}

unsigned long SocketImpl::TlsDetail(const tv_stream_t* stream) {
  if (!stream) return 0;
  // On a WSS stream TLS runs in the inner stream, so the detail is found there first. The outer
  // one has it only after the inner has closed.
  if (stream->type == TV_WSS) {
    // Copied into the outer stream once the inner one has closed.
    const tv_stream_t* inner = static_cast<const tv_ws_t*>(stream)->inner;
    if (inner) return inner->err_detail;
  }
  return stream->err_detail;
}

std::string SocketImpl::SelfText() const {
  // The address has a mutex of its own because Connect, StartRead and OnDisconnect build log lines
  // while holding mutex_, which is not recursive. Taking mutex_ here would deadlock them.
  lock_guard<mutex> lk(addr_mutex_);
  return AddrText(self_info_) + ":" + std::to_string(self_info_.port);
}

void SocketImpl::SetSelfInfo(const Addrinfo& info) {
  lock_guard<mutex> lk(addr_mutex_);
  self_info_ = info;
}
std::string SocketImpl::PeerText() const { return AddrText(peer_info_) + ":" + std::to_string(peer_info_.port); }

// Each setter takes mutex_ itself, so this one must be called without it. Between the two calls
// another thread can see one limit changed and the other not.
void SocketImpl::SetMaxBufferSize(size_t size) {
  SetMaxSendBufferSize(size);
  SetMaxRecvBufferSize(size);
}

void SocketImpl::SetMaxSendBufferSize(size_t size) {
  lock_guard<mutex> lk(mutex_);
  max_send_buffer_size_ = size;
  // Otherwise the size is just remembered and takes effect with the next connection.
  if (stream_ && Live(state_)) tv_set_max_sendbuf(stream_, size);
}

// The limit also caps the frames a WebSocket stream takes.
void SocketImpl::SetMaxRecvBufferSize(size_t size) {
  lock_guard<mutex> lk(mutex_);
  max_recv_buffer_size_ = size;
  if (stream_ && Live(state_)) tv_set_max_recvbuf(stream_, size);
}

Error SocketImpl::Connect(unsigned int timeout, EventLoopImpl::SocketEvent* event) {
  // Held to the end of the attempt, so that two threads cannot both start one and a completion on
  // the loop thread waits in OnConnect until state_ is CONNECTING.
  unique_lock<mutex> lk(mutex_);
  if (!connectable_ || peer_info_.proto == -1) {
    DORVEX_LOG(log::kWarning, "this socket(id = %d) is not connectable", id_);
    return Error(kInvalidArgument);
  }
  Socket::State st = state_;
  if (Live(st)) {
    DORVEX_LOG(log::kInfo, "this socket(id = %d) is %s", id_,
               st == Socket::CONNECTING ? "connecting now" : "already connected");
    return Error(kAlreadyInProgress);
  }
  if (st == Socket::DISCONNECTING) {
    DORVEX_LOG(log::kWarning, "this socket(id = %d) is disconnecting now.plz call later.", id_);
    return Error(kBusy);
  }
  DORVEX_LOG(log::kDebug, "try to connect(id = %d): --- %s --> %s", id_, SocketTypeString(type_), PeerText().c_str());
  event_ = event;
  std::shared_ptr<HandlerDelegate> delegate = delegate_.lock();
  std::shared_ptr<SocketImpl> self = event->socket_.lock();
  if (delegate && self) {
    // Each successful Retain is matched by one Release, either below when the attempt fails or in
    // OnDisconnect when the connection ends.
    Error r = delegate->Retain(self);
    if (r.Code() != kSuccess) {
      DORVEX_LOG(log::kError, "fail to connect(id = %d): %s", id_, r.Message().c_str());
      // The caller deletes the event after an error, so the pointer must not stay behind. state_
      // has not been touched, and Connect can be called again.
      event_ = nullptr;
      return r;
    }
  }
  SetSelfInfo(Addrinfo());
  // A new connection starts with a clean decoder (the last one may have
  // ended on a malformed message).
  unpacker_ = std::make_unique<StreamDecoder>(kUnpackerInitialSize);
  Error r = Connect();
  if (r.Code() != kSuccess) {
    DORVEX_LOG(log::kError, "fail to connect(id = %d): %s", id_, r.Message().c_str());
    event_ = nullptr;
    if (delegate && self) delegate->Release(self);
    return r;
  }
  state_ = Socket::CONNECTING;
  // Kept for OnDisconnect, which connects again with the same limit after a request for
  // credentials.
  connect_timeout_ = timeout;
  // A timeout of 0 starts no timer, and the attempt then lasts as long as the stream lets it.
  if (timeout > 0) connect_timer_.Start(EventLoopImpl::OnConnectTimeout, timeout, event_);
  return Error(kSuccess);
}

Error SocketImpl::Disconnect(bool silent) {
  std::shared_ptr<SocketImpl> self;
  {
    lock_guard<mutex> lk(mutex_);
    // Stored before the state is tested, so a call made while the socket is already closing still
    // decides whether the handler will be told.
    silent_disconnect_ = silent;
    if (!Live(state_)) return Error(kAlreadyInProgress);
    // An expiry after this point would find the state no longer connecting and be ignored by
    // OnConnect.
    connect_timer_.Stop();
    // What a handler sent before it disconnected goes out before the close.
    FlushBatch();
    state_ = Socket::DISCONNECTING;
    // A disconnect that was asked for is no failure: OnDisconnect passes kSuccess to the handler.
    last_error_ = Error(kSuccess);
    tv_close(stream_, EventLoopImpl::OnClose);
    // The event and refused_ are read under the lock, but the reporting waits until the block has
    // ended and mutex_ is free, because it is not recursive.
    if (!refused_.empty() && event_) self = event_->socket_.lock();
  }
  ReportRefused(self);
  return Error(kSuccess);
}

Error SocketImpl::KeepAlive(unsigned int interval, unsigned int retry, Socket::KeepAliveType type) {
  lock_guard<mutex> lk(mutex_);
  if (!Live(state_)) return Error(kNotConnected);
  // WebSocket keepalive applies to WS and WSS alone. Asked for on a TCP or SSL socket, it falls
  // through to TCP keepalive.
  if (type == Socket::KEEPALIVE_WS && (type_ == Socket::WS || type_ == Socket::WSS)) {
    constexpr unsigned kMax = static_cast<unsigned>(std::numeric_limits<int>::max());
    return Error(tv_ws_keepalive(static_cast<tv_ws_t*>(stream_), 1, static_cast<int>(interval < kMax ? interval : kMax),
                                 static_cast<int>(retry < kMax ? retry : kMax)),
                 0);
  }
  constexpr unsigned kIntMax = static_cast<unsigned>(std::numeric_limits<int>::max());
  // Values above the range of int are cut to its maximum, as a plain cast would turn them
  // negative.
  int iv = static_cast<int>(interval < kIntMax ? interval : kIntMax);
  int rt = static_cast<int>(retry < kIntMax ? retry : kIntMax);
  int r = tv_keepalive(stream_, 1, iv, iv, rt);
  if (r != 0) return Error(r, 0);
  // interval x retry seconds in ms, saturated rather than wrapped.
  uint64_t ms = static_cast<uint64_t>(interval) * retry * 1000u;
  // An interval of 10 and a retry of 3 give 30000 ms. 100000 and 50 would give 5,000,000,000 ms,
  // more than 32 bits hold, and become 0xffffffff.
  uint32_t user_timeout = ms > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(ms);
  // TCP probes a connection only while it is idle. This option bounds how long sent data may stay
  // unacknowledged, so a dead peer is noticed in a similar time while data is under way.
  r = tv_setsockopt(stream_, IPPROTO_TCP, 18 /* TCP_USER_TIMEOUT */, &user_timeout, sizeof user_timeout);
  return Error(r, 0);
}

Error SocketImpl::BindToDevice(const std::string& name) {
  lock_guard<mutex> lk(mutex_);
  // Only the name is stored: it is not checked here, and the current stream is left as it is.
  device_ = name;
  return Error(kSuccess);
}

Error SocketImpl::SetSockOpt(int level, int name, const void* value, size_t length) {
  lock_guard<mutex> lk(mutex_);
  if (!Live(state_)) return Error(kNotConnected);
  int r = tv_setsockopt(stream_, level, name, value, static_cast<socklen_t>(length));
  // Whatever the cause, the caller gets kInvalidArgument, and the stream's own reason appears only
  // in the log.
  if (r != 0) {
    DORVEX_LOG(log::kWarning, "fail to setsockopt(id = %d): %s\n", id_, tv_strerror(stream_, r));
    return Error(kInvalidArgument);
  }
  return Error(kSuccess);
}

Error SocketImpl::StartRead(EventLoopImpl::SocketEvent* event) {
  event_ = event;
  // The stream's callbacks reach the socket through this pointer, so it is set before reading
  // starts.
  stream_->data = event;
  bool here = loop_->OnLoopThread();
  // On the loop thread the start runs at once and leaves its result in
  // the stream.
  if (here) stream_->last_error = 0;
  // Set before the start, so that the first bytes to arrive already fall under the limit.
  tv_set_max_recvbuf(stream_, max_recv_buffer_size_);
  int r = tv_read_start(stream_, EventLoopImpl::OnRead);
  // A return of 0 does not yet prove that reading began, so on the loop thread the error left in
  // the stream counts too. On other threads only the return value is used.
  if (r == 0 && here) r = stream_->last_error;
  if (r != 0) return Error(r, 0);
  DORVEX_LOG(log::kDebug, "connected(id = %d): %s <-- %s --> %s", id_, SelfText().c_str(), SocketTypeString(type_),
             PeerText().c_str());
  return Error(kSuccess);
}

// Expects mutex_ to be held. The error is stored before the close, because OnDisconnect reads it
// from last_error_ when the stream has closed.
void SocketImpl::FailStarted(const Error& error) {
  last_error_ = error;
  connect_timer_.Stop();
  state_ = Socket::DISCONNECTING;
  tv_close(stream_, EventLoopImpl::OnClose);
}

void SocketImpl::OnConnect(const std::shared_ptr<SocketImpl>& self, tv_stream_t* stream, int status) {
  unique_lock<mutex> lk(mutex_);
  connect_timer_.Stop();
  // The stream's completion and the timer both arrive here. Whichever takes the lock first changes
  // the state, and the later one leaves through one of the two returns below.
  Socket::State st = state_;
  if (st == Socket::CONNECTED) return;
  if (st != Socket::CONNECTING) {
    DORVEX_LOG(log::kDebug, "connect(id = %d) is cancelled: x-- %s --> %s", id_, SocketTypeString(type_),
               PeerText().c_str());
    return;
  }
  if (status != 0) {
    // Changed before the lock is released, so that neither Disconnect nor a late expiry closes the
    // stream a second time.
    state_ = Socket::DISCONNECTING;
    unsigned long detail = TlsDetail(stream_);
    // TLS and certificate failures carry the detail read above. A status that is none of the three
    // is passed on as the error code itself.
    if (status == TV_EWS)
      last_error_ = Error(kWebSocketError);
    else if (status == TV_ESSL)
      last_error_ = Error(kSslError, detail);
    else if (status == TV_EX509)
      last_error_ = Error(kX509Error, detail);
    else
      last_error_ = Error(status, 0);
    DORVEX_LOG(log::kDebug, "fail to connect(id = %d), %s: --- %s --x %s", id_, last_error_.Message().c_str(),
               SocketTypeString(type_), PeerText().c_str());
    // Copied while the lock is held, since OnDisconnect sets stream_ to null.
    tv_stream_t* s = stream_;
    lk.unlock();
    tv_close(s, EventLoopImpl::OnClose);
    return;
  }
  Addrinfo local;
  if (QueryAddr(stream_, tv_getsockname, &local) == 0) SetSelfInfo(local);
  tv_set_max_sendbuf(stream_, max_send_buffer_size_);
  last_error_ = StartRead(event_);
  if (last_error_.Code() != kSuccess) {
    DORVEX_LOG(log::kDebug, "fail to connect(id = %d), %s: %s --- %s --x %s", id_, last_error_.Message().c_str(),
               SelfText().c_str(), SocketTypeString(type_), PeerText().c_str());
    // Left connecting, the socket would be stuck: it closes, and the
    // handler hears of the failure through OnDisconnect.
    FailStarted(last_error_);
    return;
  }
  // The handler runs without the lock, so it may send or disconnect from its OnConnect. The state
  // is still CONNECTING during that call.
  lk.unlock();
  if (std::shared_ptr<HandlerDelegate> d = delegate_.lock()) d->OnConnect(self);
  lk.lock();
  // A handler that disconnected in its callback has moved the state on, and setting CONNECTED
  // regardless would bring a closing socket back to life.
  if (state_ == Socket::CONNECTING) state_ = Socket::CONNECTED;
  lk.unlock();
  _SendPendingMessages(self);
}

void SocketImpl::OnHandshakeComplete(const std::shared_ptr<SocketImpl>& self, tv_stream_t* stream, int status) {
  unique_lock<mutex> lk(mutex_);
  if (status != 0) {
    // Disconnect takes mutex_ itself and would deadlock if it were still held here.
    lk.unlock();
    Disconnect(true);
    return;
  }
  // From here on the handler is told when the connection ends.
  silent_disconnect_ = false;
  state_ = Socket::CONNECTED;
  lk.unlock();
  _SendPendingMessages(self);
}

// An expiry is handled as an attempt that ended with an error, so it shares the checks and the
// close in OnConnect. If the connection was made first, nothing happens.
void SocketImpl::OnConnectTimeout(const std::shared_ptr<SocketImpl>& self) { OnConnect(self, stream_, -110); }

void SocketImpl::OnDisconnect(const std::shared_ptr<SocketImpl>& self) {
  unique_lock<mutex> lk(mutex_);
  connect_timer_.Stop();
  if (state_ == Socket::DISCONNECTED) return;
  DORVEX_LOG(log::kDebug, "disconnected(id = %d): %s x-- %s --x %s", id_, SelfText().c_str(), SocketTypeString(type_),
             PeerText().c_str());
  state_ = Socket::DISCONNECTED;
  // The close callback frees the stream and the event after this.
  stream_ = nullptr;
  event_ = nullptr;
  // Copied under the lock, because after the unlock a new attempt may overwrite these members.
  Error error = last_error_;
  bool silent = silent_disconnect_;
  // Moved to a local, so that the socket's reference to itself is dropped when this function
  // returns and not while it still works on the members.
  std::shared_ptr<SocketImpl> hold = std::move(hold_);
  lk.unlock();
  std::shared_ptr<HandlerDelegate> delegate = delegate_.lock();
  // Done before the reconnect below, whose Connect retains the socket anew.
  if (delegate) delegate->Release(self);
  if (connectable_ && (type_ == Socket::WS || type_ == Socket::WSS)) {
    if (error == Error(kWebSocketError, 0) && CheckRetryAuth()) {
      // The server asked for credentials: the same socket connects again
      // with them; pending messages and waiting requests go on there.
      try {
        auto* event = new EventLoopImpl::SocketEvent(self);
        // Allowed because the state is already DISCONNECTED and mutex_ is free. As in
        // Socket::Connect, the event is deleted when the attempt does not start.
        if (Connect(connect_timeout_, event).Code() != kSuccess) delete event;
      } catch (const std::bad_alloc&) {
        DORVEX_LOG(log::kError, "no memory");
        SetWSResponseContext(500);
      }
      return;
    }
    // Applies to a requested disconnect as well, whose code is kSuccess.
    if (error.Code() != kWebSocketError) SetWSResponseContext(503);
  }
  // Runs before the handler is told, so that messages it queues from OnDisconnect are not swept
  // away by this call.
  _DiscardMessages(self);
  if (delegate && !silent) delegate->OnDisconnect(self, error);
  // Cleared last, so that the handler can still read the local address in its callback.
  SetSelfInfo(Addrinfo());
}

}  // namespace dorvex
