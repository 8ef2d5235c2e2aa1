// The client's server slots: connection, registration, heartbeat,
// reconnection and disconnection; the request envelope with its senders,
// the device status and the answers to the servers' own requests.
#include <condition_variable>
#include <cstdio>
#include <cstring>

#include "common/sysenv.h"
#include "qwnet/qwnet_client_impl.h"

namespace qwnet {

namespace {

// Atomic because the loop thread reads the values while any other thread may set them. The initial
// values repeat the defaults of ClientTiming and must be changed together with them.
std::atomic<uint32_t> g_heartbeat_ms{10000};
std::atomic<uint32_t> g_reconnect_ms{5000};
std::atomic<uint32_t> g_response_ms{10000};

constexpr const char* kUuidPath = "/proc/sys/kernel/random/uuid";
constexpr const char* kRegMethod = "SysRegDevInfo";
constexpr const char* kHeartBeatMethod = "SysHeartBeat";
constexpr const char* kDevStatusMethod = "SysGetDevStatus";
constexpr size_t kMaxErrorMessage = 255;

// The entry handed out for an index or socket of neither slot.
const ServerInfo kDefaultServer{};

// One object in `zone` for a text.
msgpack::object text_object(const std::string& s, msgpack::zone& zone) { return msgpack::object(s, zone); }

// A map of `n` entries (keys already in ascending byte order) in `zone`.
msgpack::object map_object(msgpack::object_kv* kv, uint32_t n) {
  // The object only points at `kv`, nothing is copied: the entries must outlive it, which holds as
  // long as their zone does.
  msgpack::object o;
  o.type = msgpack::type::MAP;
  o.via.map.size = n;
  o.via.map.ptr = kv;
  return o;
}

// A one-element array holding `inner`, in `zone`.
msgpack::object one_element(const msgpack::object& inner, msgpack::zone& zone) {
  // A shallow copy: a map or array inside `inner` keeps pointing at its old storage, so that
  // storage too must live until the finished value is copied.
  msgpack::object* e = static_cast<msgpack::object*>(zone.allocate_align(sizeof(msgpack::object)));
  *e = inner;
  msgpack::object o;
  o.type = msgpack::type::ARRAY;
  o.via.array.size = 1;
  o.via.array.ptr = e;
  return o;
}

// Raw, unconstructed storage: both key and value of each entry counted in the map must be assigned
// before the map is read.
msgpack::object_kv* entries(msgpack::zone& zone, size_t n) {
  return static_cast<msgpack::object_kv*>(zone.allocate_align(sizeof(msgpack::object_kv) * n));
}

// Runs once on the default loop's thread once every callback that was
// running there has returned.
struct LoopBarrier {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  static void Fire(void* arg) {
    // `arg` is a heap-allocated shared_ptr that belongs to this callback once the timer has
    // started. Its own reference keeps the barrier alive even if the waiting thread has timed out
    // and gone.
    auto* self = static_cast<std::shared_ptr<LoopBarrier>*>(arg);
    {
      std::lock_guard<std::mutex> lk((*self)->m);
      (*self)->done = true;
    }
    (*self)->cv.notify_all();
    delete self;
  }
};

// Waits until the default loop has finished what it is running now.
void drain_default_loop() {
  dorvex::EventLoop& loop = dorvex::EventLoop::GetDefault();
  // On the loop's own thread waiting would block the very thread that has to fire the barrier, so
  // it returns at once.
  if (loop.GetImpl()->OnLoopThread()) return;
  auto barrier = std::make_shared<LoopBarrier>();
  dorvex::Timer timer(loop);
  auto* arg = new std::shared_ptr<LoopBarrier>(barrier);
  // When the timer does not start, Fire will not run and cannot free `arg`, so it is freed here
  // and nothing is waited for.
  if (timer.Start(LoopBarrier::Fire, 0, arg).Code() != dorvex::kSuccess) {
    delete arg;
    return;
  }
  std::unique_lock<std::mutex> lk(barrier->m);
  // The predicate covers a barrier that fired before the wait began. The limit of 30 seconds keeps
  // a stuck loop from hanging the destructor for ever.
  barrier->cv.wait_for(lk, std::chrono::seconds(30), [&] { return barrier->done; });
}

}  // namespace

void qwnet_SetTiming(const ClientTiming& timing) {
  // Timers and requests already started keep their old durations; the new ones count from the next
  // start.
  g_heartbeat_ms.store(timing.heartbeat_ms);
  g_reconnect_ms.store(timing.reconnect_ms);
  g_response_ms.store(timing.response_ms);
}

ClientTiming qwnet_GetTiming() {
  ClientTiming t;
  t.heartbeat_ms = g_heartbeat_ms.load();
  t.reconnect_ms = g_reconnect_ms.load();
  t.response_ms = g_response_ms.load();
  return t;
}

// ---------------------------------------------------------------------------
// The library handler.

void ExternalControlClientImpl::DorvexHandler::OnConnect(const dorvex::Socket& socket) {
  // The pointer is loaded once and tested and used from that copy, so a Detach() between the two
  // cannot turn it null. An event that got the pointer before Detach() is waited for by the
  // destructor, which drains the loop before the members go.
  if (ExternalControlClientImpl* impl = impl_.load()) impl->on_connect(socket);
}

void ExternalControlClientImpl::DorvexHandler::OnDisconnect(const dorvex::Socket& socket,
                                                            const dorvex::Error& error) {
  if (ExternalControlClientImpl* impl = impl_.load()) impl->on_disconnect(socket, error);
}

void ExternalControlClientImpl::DorvexHandler::OnMessage(const dorvex::Socket& socket,
                                                         const dorvex::Message& message) {
  ExternalControlClientImpl* impl = impl_.load();
  if (!impl) return;
  // The handler only sorts by message type; the dispatchers' results are dropped because the
  // library expects none back.
  switch (message.type) {
    case dorvex::Message::kRequest:
      impl->dispatch_request(socket, message);
      break;
    case dorvex::Message::kResponse:
      impl->dispatch_response(socket, message);
      break;
    case dorvex::Message::kNotify:
      impl->dispatch_notify(socket, message);
      break;
    default:
      QWNET_LOG(Error::kError, "BUG: plz inform to dorvex-developpers");
      break;
  }
}

void ExternalControlClientImpl::DorvexHandler::OnError(const dorvex::Socket& socket, const dorvex::Message& message,
                                                       const dorvex::Error& error) {
  if (ExternalControlClientImpl* impl = impl_.load()) impl->on_error(socket, message, error);
}

// ---------------------------------------------------------------------------
// Life.

ExternalControlClientImpl::ExternalControlClientImpl(const DeviceInfo& info)
    : device_info_(info),
      heartbeat_timer_(dorvex::EventLoop::GetDefault()),
      reconnect_timers_{dorvex::Timer(dorvex::EventLoop::GetDefault()), dorvex::Timer(dorvex::EventLoop::GetDefault())} {
  // A server may ask for the device status before NotifyClientError() was ever called; the answer
  // then already carries the id, with no errors.
  device_status_.id = info.id;
}

ExternalControlClientImpl::~ExternalControlClientImpl() {
  QWNET_LOG(Error::kInfo, "QwnetClient is destroyed.");
  // The timers carry this object and the loop may be running one of its
  // callbacks: stop everything, close what is attached, and let the loop
  // finish before the members go.
  closing_.store(true);
  // Detached before the sockets are closed, so these closures no longer reach on_disconnect: the
  // application gets no OnDisconnect call for them and no reconnection is started.
  if (handler_) handler_->Detach();
  heartbeat_timer_.Stop();
  for (int i = 0; i < 2; ++i) reconnect_timers_[i].Stop();
  // Handles are copied out so that Disconnect() runs without slot_mutex_, which is not held across
  // library calls.
  dorvex::TCPSocket attached[2];
  {
    std::lock_guard<std::mutex> lk(slot_mutex_);
    for (int i = 0; i < 2; ++i)
      if (attached_[i]) attached[i] = sockets_[i];
  }
  // A slot that was not attached left a default handle here, without an implementation, and is
  // passed over.
  for (int i = 0; i < 2; ++i)
    if (attached[i].GetImpl()) attached[i].Disconnect();
  drain_default_loop();
  // Stopped a second time because a callback already past its closing_ check could have started a
  // timer after the first stop. After the drain none is running any more.
  heartbeat_timer_.Stop();
  for (int i = 0; i < 2; ++i) reconnect_timers_[i].Stop();
  DisableLogCallback();
}

// Must run before ConnectServer(), which answers with an internal error as long as there is no TCP
// client. When only the session id fails, the handler and the TCP client exist all the same.
Error ExternalControlClientImpl::Initialize() {
  handler_ = std::make_shared<DorvexHandler>(this);
  tcp_client_ = std::make_unique<dorvex::TCPClient>(handler_, dorvex::EventLoop::GetDefault());
  if (create_uuid(session_id_) != Error::kSuccess) {
    QWNET_LOG(Error::kError, "Failed to set sessionId.");
    return Error::kFailedToGenerateUuid;
  }
  return Error::kSuccess;
}

// ---------------------------------------------------------------------------
// Slot state.

void ExternalControlClientImpl::set_state(int index, int32_t state) {
  std::lock_guard<std::mutex> lk(slot_mutex_);
  servers_[index].state = state;
}

int32_t ExternalControlClientImpl::get_state(int index) const {
  std::lock_guard<std::mutex> lk(slot_mutex_);
  return servers_[index].state;
}

// Frees the slot after a failed ConnectServer(). The three fields change together: the slot can be
// attached again, the abandoned socket's events no longer find it, and its state reads as
// disconnected.
void ExternalControlClientImpl::detach_slot(int index) {
  std::lock_guard<std::mutex> lk(slot_mutex_);
  attached_[index] = false;
  socket_ids_[index] = -1;
  servers_[index].state = 0;
}

int ExternalControlClientImpl::get_server_index(int32_t socket_id) const {
  // -1 marks an empty slot in socket_ids_, so without this test a socket with id -1 would match
  // the first empty slot.
  if (socket_id == -1) return -1;
  std::lock_guard<std::mutex> lk(slot_mutex_);
  for (int i = 0; i < 2; ++i)
    if (socket_ids_[i] == socket_id) return i;
  return -1;
}

ServerInfo ExternalControlClientImpl::get_server_info(const dorvex::Socket& socket) const {
  // The lookup takes and releases slot_mutex_ itself. The mutex is not recursive, so it may be
  // locked here only after the call has returned.
  const int i = get_server_index(socket.GetId());
  if (i < 0) {
    QWNET_LOG(Error::kError, "Invalid server index.");
    return kDefaultServer;
  }
  std::lock_guard<std::mutex> lk(slot_mutex_);
  return servers_[i];
}

dorvex::Socket ExternalControlClientImpl::get_socket(int index) const {
  if (!check_server_index(index)) return dorvex::Socket();
  std::lock_guard<std::mutex> lk(slot_mutex_);
  return sockets_[index];
}

const ServerInfo& ExternalControlClientImpl::GetServerInfo(int index) const {
  if (!check_server_index(index)) {
    QWNET_LOG(Error::kError, "Invalid server index.");
    return kDefaultServer;
  }
  // The loop thread writes the entry: the caller gets a copy of its own.
  thread_local ServerInfo copies[2];
  std::lock_guard<std::mutex> lk(slot_mutex_);
  copies[index] = servers_[index];
  return copies[index];
}

const DeviceInfo& ExternalControlClientImpl::GetDeviceInfo() const {
  // One copy per thread, shared by all client objects: the next call on the same thread replaces
  // its contents.
  thread_local DeviceInfo copy;
  std::lock_guard<std::mutex> lk(device_mutex_);
  copy = device_info_;
  return copy;
}

Error ExternalControlClientImpl::AppendEventHandler(EventHandler* handler) {
  std::lock_guard<std::mutex> lk(handlers_mutex_);
  // Neither null nor duplicates are refused. each_handler skips null, and a handler added twice
  // hears each event twice and has to be removed twice.
  event_handlers_.push_back(handler);
  return Error::kSuccess;
}

Error ExternalControlClientImpl::RemoveEventHandler(EventHandler* handler) {
  std::lock_guard<std::mutex> lk(handlers_mutex_);
  for (auto it = event_handlers_.begin(); it != event_handlers_.end(); ++it) {
    // Only the first match goes. Erasing is possible even from inside an event call, because
    // each_handler walks a copy of the list and has released the mutex.
    if (*it == handler) {
      event_handlers_.erase(it);
      return Error::kSuccess;
    }
  }
  return Error::kEventHandlerNotRegistered;
}

// ---------------------------------------------------------------------------
// Connecting and disconnecting.

Error ExternalControlClientImpl::ConnectServer(const ServerInfo& server) {
  const int i = server.index;
  if (!check_server_index(i)) {
    QWNET_LOG(Error::kError, "Invalid server index. index='%d'", i);
    return Error::kInvalidServerIndex;
  }
  // The slot is checked and attached in one critical section: of two
  // callers racing for a free slot, one attaches it and the other hears 21.
  // The lines are logged, and a replaced socket let go, outside the lock.
  enum class Refusal { kNone, kAttached, kSecure, kProtocol, kNoClient, kCreate };
  Refusal refusal = Refusal::kNone;
  // Read inside the lock for the log line that is written after it.
  int32_t attached_state = 0;
  std::string create_error;
  dorvex::TCPSocket socket, replaced;
  {
    std::lock_guard<std::mutex> lk(slot_mutex_);
    attached_state = servers_[i].state;
    if (attached_[i])
      refusal = Refusal::kAttached;
    else if (server.option.protocol == ConnectOption::kSecure)
      refusal = Refusal::kSecure;
    else if (server.option.protocol != ConnectOption::kTcp)
      refusal = Refusal::kProtocol;
    else if (!tcp_client_)
      refusal = Refusal::kNoClient;
    if (refusal == Refusal::kNone) {
      try {
        // CreateSocket reports failure by throwing. The text is copied at once because the
        // exception object ends with the catch block.
        socket = tcp_client_->CreateSocket(server.address, server.port);
      } catch (const std::exception& e) {
        create_error = e.what();
        refusal = Refusal::kCreate;
      }
    }
    if (refusal == Refusal::kNone) {
      replaced = sockets_[i];
      sockets_[i] = socket;
      attached_[i] = true;
      // Recorded before Connect() is called, since on_connect finds its slot by this id and may
      // run on the loop thread before Connect() has returned here.
      socket_ids_[i] = socket.GetId();
    }
  }
  switch (refusal) {
    case Refusal::kNone: break;
    case Refusal::kAttached:
      QWNET_LOG(Error::kError, "Already connected. state='%d'", attached_state);
      return Error::kAlreadyConnected;
    case Refusal::kSecure:
      QWNET_LOG(Error::kError, "Failed to create ssl socket. OpenSSL disabled.");
      return Error::kInternalError;
    case Refusal::kProtocol:
      QWNET_LOG(Error::kError, "Failed to create a socket. Unknown protocol.");
      return Error::kUnknownProtocol;
    case Refusal::kNoClient: return Error::kInternalError;
    case Refusal::kCreate:
      QWNET_LOG(Error::kError, "Failed to create a socket. err_msg = '%s'", create_error.c_str());
      return Error::kInternalError;
  }
  const dorvex::Error bound = socket.BindToDevice(server.option.interface);
  if (bound.Code() != dorvex::kSuccess) {
    QWNET_LOG(Error::kError, "Failed to BindToDevice. err_msg = '%s'", bound.Message().c_str());
    // A slot left attached here would answer 21 to every later attempt.
    detach_slot(i);
    return Error::kInternalError;
  }
  uint32_t timeout;
  {
    std::lock_guard<std::mutex> lk(slot_mutex_);
    // Kept for reconnect(), which passes it to Connect() again. There is one value for both slots,
    // set by the latest ConnectServer() call.
    connect_timeout_ = server.option.timeout;
    timeout = static_cast<uint32_t>(connect_timeout_);
    // The entry is complete before Connect() starts. Written afterwards, it could overwrite the
    // state 2 that a quick registration had already set on the loop thread. The state the caller
    // passed in is replaced by 1.
    servers_[i] = server;
    servers_[i].state = 1;
  }
  const dorvex::Error r = socket.Connect(timeout);
  if (r.Code() != dorvex::kSuccess) {
    QWNET_LOG(Error::kError, "Failed to connect server. err_msg = '%s'", r.Message().c_str());
    // A first attempt refused at once frees the slot and is not repeated; only reconnect() tries
    // again by itself.
    detach_slot(i);
    return Error::kInternalError;
  }
  return Error::kSuccess;
}

Error ExternalControlClientImpl::DisconnectServer(ServerInfo::Index index) {
  const int i = index;
  if (!check_server_index(i)) {
    QWNET_LOG(Error::kError, "Invalid server index. index='%d'", i);
    return Error::kInvalidServerIndex;
  }
  dorvex::TCPSocket socket;
  {
    std::lock_guard<std::mutex> lk(slot_mutex_);
    if (!attached_[i]) {
      QWNET_LOG(Error::kError, "Server is already disconnected.");
      return Error::kAlreadyDisconnected;
    }
    socket = sockets_[i];
  }
  // Called on a copy of the handle and without the lock. The slot's state is not changed here;
  // on_disconnect sets it to 0 when the closure arrives.
  const dorvex::Error r = socket.Disconnect();
  if (r.Code() == dorvex::kAlreadyInProgress) {
    // Already closed or closing (a reconnection waits): detach it, or the
    // slot could never be connected again.
    std::lock_guard<std::mutex> lk(slot_mutex_);
    attached_[i] = false;
    // A socket that is already down brings no further event, so its id is cleared here. One still
    // closing keeps its id, because on_disconnect needs it to find the slot and clears it then.
    if (socket.GetState() == dorvex::Socket::DISCONNECTED) socket_ids_[i] = -1;
    // Cancels the waiting reconnection. Should its expiry be under way already, reconnect() sees
    // the cleared attached_ flag and returns.
    reconnect_timers_[i].Stop();
    return Error::kSuccess;
  }
  if (r.Code() != dorvex::kSuccess) {
    QWNET_LOG(Error::kError, "Failed to disconnect server. index = '%d' err_msg = '%s'", i, r.Message().c_str());
    return Error::kInternalError;
  }
  std::lock_guard<std::mutex> lk(slot_mutex_);
  // on_disconnect reads this flag: once it is cleared, a closure without an error is reported as
  // success and no reconnection follows.
  attached_[i] = false;
  return Error::kSuccess;
}

// Closes both slots and stops the heartbeat, which the overload for one slot leaves running for
// the other. Free slots are skipped, so with nothing attached the call succeeds. A slot that
// refuses keeps its attachment but does not stop the other from being closed.
Error ExternalControlClientImpl::DisconnectServer() {
  bool refused = false;
  for (int i = 0; i < 2; ++i) {
    dorvex::TCPSocket socket;
    {
      std::lock_guard<std::mutex> lk(slot_mutex_);
      if (!attached_[i]) continue;
      socket = sockets_[i];
    }
    const dorvex::Error r = socket.Disconnect();
    if (r.Code() == dorvex::kSuccess || r.Code() == dorvex::kAlreadyInProgress) {
      std::lock_guard<std::mutex> lk(slot_mutex_);
      attached_[i] = false;
      if (r.Code() == dorvex::kAlreadyInProgress && socket.GetState() == dorvex::Socket::DISCONNECTED)
        socket_ids_[i] = -1;
      reconnect_timers_[i].Stop();
    } else {
      refused = true;
    }
  }
  {
    std::lock_guard<std::mutex> lk(heartbeat_mutex_);
    // Flag and timer change under one lock, so heart_beat() sees either both or neither. The next
    // successful registration clears the flag again.
    heartbeat_stopped_ = true;
    heartbeat_timer_.Stop();
  }
  return refused ? Error::kInternalError : Error::kSuccess;
}

// ---------------------------------------------------------------------------
// Loop-thread events.

void ExternalControlClientImpl::on_connect(const dorvex::Socket& socket) {
  const int i = get_server_index(socket.GetId());
  if (i < 0) {
    QWNET_LOG(Error::kError, "Invalid server index. index='%d'", -1);
    return;
  }
  socket.KeepAlive(1, 3, dorvex::Socket::KEEPALIVE_TCP);
  ServerInfo server;
  {
    // A fresh connection starts with a clean heartbeat record.
    std::lock_guard<std::mutex> lk(slot_mutex_);
    missed_heartbeats_[i] = 0;
    server = servers_[i];
  }
  // Copied so that the checks and the handler calls below run without device_mutex_; a handler may
  // therefore call SetDeviceInfo().
  DeviceInfo info;
  {
    std::lock_guard<std::mutex> lk(device_mutex_);
    info = device_info_;
  }
  // Nothing is sent to the server in this case. The handlers hear code 28 and the connection is
  // left open, so SetDeviceInfo() with corrected values can still register over it.
  if (check_device_info(info) != Error::kSuccess) {
    each_handler([&](EventHandler* h) { h->OnConnect(server, Error::kDeviceInfoRegistrationFail); });
    return;
  }
  dorvex::type::any record = convert_device_info(info);
  dorvex::Error sent;
  {
    std::lock_guard<std::mutex> lk(send_mutex_);
    // Sent on this socket alone; send_request() would register the device again on the other slot
    // too. The envelope is made under send_mutex_ so that its sequence number cannot be overtaken
    // on the way out.
    dorvex::Request request(kRegMethod, make_envelope(record));
    sent = request.Send(socket, static_cast<int>(qwnet_GetTiming().response_ms));
  }
  // Covers only a send the library refused. An answer that fails to come arrives later through
  // on_error.
  if (sent.Code() != dorvex::kSuccess) registration_answer(i, true);
}

// Ends a registration. A refusal is reported to the handlers and leaves the slot's state as it is;
// an acceptance moves the slot to state 2, reports success and starts the heartbeat.
void ExternalControlClientImpl::registration_answer(int index, bool refused) {
  ServerInfo server;
  if (refused) {
    {
      std::lock_guard<std::mutex> lk(slot_mutex_);
      server = servers_[index];
    }
    each_handler([&](EventHandler* h) {
      QWNET_LOG(Error::kError, "Failed to register device info.");
      h->OnConnect(server, Error::kDeviceInfoRegistrationFail);
    });
    return;
  }
  {
    std::lock_guard<std::mutex> lk(slot_mutex_);
    // Already registered: this answers a registration repeated by SetDeviceInfo(), and the
    // handlers must not hear OnConnect a second time. Test and change share one critical section.
    if (servers_[index].state == 2) return;
    servers_[index].state = 2;
    server = servers_[index];
  }
  each_handler([&](EventHandler* h) { h->OnConnect(server, Error::kSuccess); });
  if (closing_.load()) return;
  // Undoes an earlier DisconnectServer(). One timer serves both slots, so the second slot's
  // registration starts it anew.
  std::lock_guard<std::mutex> lk(heartbeat_mutex_);
  heartbeat_stopped_ = false;
  heartbeat_timer_.Start(on_heartbeat, qwnet_GetTiming().heartbeat_ms, this);
}

void ExternalControlClientImpl::close_itself(const dorvex::Socket& socket, int index, const char* reason) {
  {
    std::lock_guard<std::mutex> lk(slot_mutex_);
    // Stored before Disconnect(), since the closure may arrive right away and on_disconnect picks
    // the reason up. attached_ is left set on purpose: that is what makes on_disconnect reconnect
    // the slot.
    close_reason_[index] = reason;
  }
  socket.Disconnect();
}

void ExternalControlClientImpl::on_error(const dorvex::Socket& socket, const dorvex::Message& message,
                                         const dorvex::Error& error) {
  const int i = get_server_index(socket.GetId());
  if (i < 0) {
    QWNET_LOG(Error::kError, "Invalid server index. index='%d'", -1);
    return;
  }
  // Only failed requests have consequences here; responses and notifications that could not be
  // delivered are dropped.
  if (message.type == dorvex::Message::kResponse || message.type == dorvex::Message::kNotify) return;
  if (message.type != dorvex::Message::kRequest) {
    QWNET_LOG(Error::kError, "BUG: plz inform to dorvex-developpers");
    return;
  }
  // The method name exists only in the derived type, and the cast gives null if the object does
  // not match its type tag.
  const auto* request = dynamic_cast<const dorvex::Request*>(&message);
  if (!request) return;
  if (request->method == kHeartBeatMethod) {
    bool close;
    {
      std::lock_guard<std::mutex> lk(slot_mutex_);
      // The first and second failure are tolerated, the third makes the count 3 > 2 and closes the
      // connection. The error code is not looked at, so any failure of a heartbeat counts, not
      // just a time-out.
      close = ++missed_heartbeats_[i] > 2;
    }
    if (close) close_itself(socket, i, "heartbeat not answered");
    return;
  }
  // An unanswered registration of a slot not yet registered: report it and
  // start over, or the slot would wait unregistered for good.  A
  // registered slot's unanswered re-registration is dropped like any
  // other failed request: its connection works on.
  if (request->method == kRegMethod && error.Code() == dorvex::kTimedOut && get_state(i) == 1) {
    // Reported before the close, so the handlers hear the failed OnConnect before the OnDisconnect
    // that follows from it.
    registration_answer(i, true);
    close_itself(socket, i, "registration not answered");
  }
}

void ExternalControlClientImpl::on_disconnect(const dorvex::Socket& socket, const dorvex::Error& error) {
  const int i = get_server_index(socket.GetId());
  if (i < 0) {
    QWNET_LOG(Error::kError, "Invalid server index. index='%d'", -1);
    return;
  }
  ServerInfo server;
  bool attached;
  const char* reason;
  {
    std::lock_guard<std::mutex> lk(slot_mutex_);
    servers_[i].state = 0;
    // Copied after the state was set, so the handlers see the entry with state 0.
    server = servers_[i];
    attached = attached_[i];
    // Taken and cleared in one step, or the reason would be logged again for a later closure it
    // has nothing to do with.
    reason = close_reason_[i];
    close_reason_[i] = nullptr;
  }
  // Only a close the application asked for is a clean one; a slot still
  // attached lost its connection, whoever closed it.  A close the client
  // made itself is logged with its reason, not the library's "success".
  Error code = Error::kSuccess;
  if (error.Code() != dorvex::kSuccess || attached) {
    // After three missed heartbeats, for instance, the library reports success and the line reads
    // "heartbeat not answered". A real library error goes before a stored reason.
    const std::string text = error.Code() == dorvex::kSuccess && reason ? reason : error.Message();
    QWNET_LOG(Error::kError, "Connection error. index = '%d' err_msg = '%s'", i, text.c_str());
    code = Error::kInternalError;
  }
  each_handler([&](EventHandler* h) { h->OnDisconnect(server, code); });
  // Uses the flag as it was before the handlers ran. If one of them called DisconnectServer()
  // meanwhile, the timer may still be started, but reconnect() checks the flag again and does
  // nothing.
  if (attached) {
    start_reconnect(i);
  } else {
    {
      std::lock_guard<std::mutex> lk(slot_mutex_);
      // A handler may just have called ConnectServer() and put a new socket into the slot. The
      // comparison keeps the new socket's id from being wiped out.
      if (socket_ids_[i] == socket.GetId()) socket_ids_[i] = -1;
    }
    QWNET_LOG(Error::kInfo, "Successfully disconnected.");
  }
}

void ExternalControlClientImpl::start_reconnect(int index) {
  if (closing_.load()) return;
  // The timer's argument carries only the object, so the slot is told by the choice of callback.
  reconnect_timers_[index].Start(index == 0 ? on_reconnect_0 : on_reconnect_1, qwnet_GetTiming().reconnect_ms, this);
}

void ExternalControlClientImpl::on_reconnect_0(void* impl) {
  if (impl) static_cast<ExternalControlClientImpl*>(impl)->reconnect(0);
}

void ExternalControlClientImpl::on_reconnect_1(void* impl) {
  if (impl) static_cast<ExternalControlClientImpl*>(impl)->reconnect(1);
}

// Tries the slot's connection again after reconnect_ms. A refused attempt starts the timer once
// more, without a limit, until the slot is detached or the client is destroyed.
void ExternalControlClientImpl::reconnect(int index) {
  if (closing_.load()) return;
  dorvex::TCPSocket socket;
  uint32_t timeout;
  {
    std::lock_guard<std::mutex> lk(slot_mutex_);
    // The slot may have been detached, or given a new socket that is already connecting, while the
    // timer ran. Such a late expiry must leave it alone.
    if (!attached_[index] || sockets_[index].GetState() != dorvex::Socket::DISCONNECTED) return;
    // The same socket is connected again, so its id in socket_ids_ stays right and its events
    // still find the slot.
    socket = sockets_[index];
    // on_error acts on an unanswered registration only in state 1, so the state has to be set
    // before the connection can come up.
    servers_[index].state = 1;
    timeout = static_cast<uint32_t>(connect_timeout_);
  }
  const dorvex::Error r = socket.Connect(timeout);
  if (r.Code() != dorvex::kSuccess) {
    set_state(index, 0);
    QWNET_LOG(Error::kError, "Failed to connect server. index = '%d' err_msg = '%s'", index, r.Message().c_str());
    // No disconnection event follows a refused attempt: try again later.
    start_reconnect(index);
  }
}

void ExternalControlClientImpl::on_heartbeat(void* impl) {
  if (impl) static_cast<ExternalControlClientImpl*>(impl)->heart_beat();
}

void ExternalControlClientImpl::heart_beat() {
  if (closing_.load()) return;
  {
    // DisconnectServer() may have stopped the heartbeat after this expiry
    // began, too late to cancel it: the heartbeat stays stopped.
    std::lock_guard<std::mutex> lk(heartbeat_mutex_);
    if (heartbeat_stopped_) return;
    // Started again before sending, so the period does not depend on how long the send takes or
    // whether it succeeds.
    heartbeat_timer_.Start(on_heartbeat, qwnet_GetTiming().heartbeat_ms, this);
  }
  // Sent after heartbeat_mutex_ is released, to each attached slot. The result is dropped:
  // send_to_slots logs refusals, and requests that fail later are counted in on_error.
  send_request(kHeartBeatMethod, dorvex::type::any(0));
}

// Stores the information unchecked. Without a live connection the call succeeds even for invalid
// values, which on_connect then finds; with one, the check and a new registration follow at once
// and their result is returned.
Error ExternalControlClientImpl::SetDeviceInfo(const DeviceInfo& info) {
  {
    std::lock_guard<std::mutex> lk(device_mutex_);
    device_info_ = info;
    // The status record carries the id as well and must change with it, under the same lock.
    device_status_.id = info.id;
  }
  bool live = false;
  {
    std::lock_guard<std::mutex> lk(slot_mutex_);
    for (int i = 0; i < 2; ++i)
      if (attached_[i] && sockets_[i].GetState() != dorvex::Socket::DISCONNECTED) live = true;
  }
  return live ? set_device_info(info) : Error::kSuccess;
}

Error ExternalControlClientImpl::set_device_info(const DeviceInfo& info) {
  const Error checked = check_device_info(info);
  if (checked != Error::kSuccess) return checked;
  DeviceInfo stored;
  {
    std::lock_guard<std::mutex> lk(device_mutex_);
    stored = device_info_;
  }
  return send_request(kRegMethod, convert_device_info(stored));
}

// ---------------------------------------------------------------------------
// The envelope and its senders.

int32_t ExternalControlClientImpl::get_seqnum() {
  int32_t cur = seq_num_.load();
  int32_t next;
  do {
    // Wraps to 0 explicitly, as adding 1 to INT32_MAX would be signed overflow: 41 gives 42,
    // 2147483647 gives 0. The counter starts at 0, so the first message carries 1. When another
    // thread was faster, the exchange reloads `cur` and the next value is worked out again.
    next = cur == INT32_MAX ? 0 : cur + 1;
  } while (!seq_num_.compare_exchange_weak(cur, next));
  return next;
}

// Each call uses up a sequence number, so callers hold send_mutex_ from here until the message is
// sent.
dorvex::type::any ExternalControlClientImpl::make_envelope(const dorvex::type::any& params) {
  msgpack::zone zone;
  msgpack::object_kv* kv = entries(zone, 4);
  kv[0].key = text_object("MsgParams", zone);
  // Only refers to the contents of `params`, which must live until the return statement has made
  // its copy. The four keys are filled in ascending byte order, as map_object expects.
  kv[0].val = params.object();
  kv[1].key = text_object("ProtocolVer", zone);
  kv[1].val = text_object(protocol_version_, zone);
  kv[2].key = text_object("SeqNum", zone);
  kv[2].val = msgpack::object(get_seqnum());
  kv[3].key = text_object("SessionId", zone);
  kv[3].val = text_object(session_id_, zone);
  // The value copies everything into a zone of its own.
  return dorvex::type::any(one_element(map_object(kv, 4), zone));
}

Error ExternalControlClientImpl::send_to_slots(const char* what, const std::string& method,
                                                const dorvex::type::any& params,
                                                const std::function<dorvex::Error(dorvex::TCPSocket&)>& send) {
  bool accepted = false;
  for (int i = 0; i < 2; ++i) {
    dorvex::TCPSocket socket;
    {
      std::lock_guard<std::mutex> lk(slot_mutex_);
      // A free slot is passed over without a log line. With no slot attached nothing is accepted,
      // and the result is an internal error.
      if (!attached_[i]) continue;
      socket = sockets_[i];
    }
    // Both slots get the same message and so the same sequence number. The handle was copied, so
    // slot_mutex_ is free while the library sends.
    const dorvex::Error r = send(socket);
    if (r.Code() == dorvex::kSuccess) {
      accepted = true;
    } else {
      QWNET_LOG(Error::kWarning, "Failed to send a %s. index = '%d' err_msg = '%s' method = '%s' param ='%s'", what,
                i, r.Message().c_str(), method.c_str(), params.stringify(0).c_str());
    }
  }
  return accepted ? Error::kSuccess : Error::kInternalError;
}

// Success means that at least one connection took the request, not that a server answered it.
// Answers and time-outs arrive later on the loop thread.
Error ExternalControlClientImpl::send_request(const std::string& method, const dorvex::type::any& params) {
  std::lock_guard<std::mutex> send_lock(send_mutex_);
  dorvex::Request request(method, make_envelope(params));
  const int timeout = static_cast<int>(qwnet_GetTiming().response_ms);
  return send_to_slots("request", method, params,
                       [&](dorvex::TCPSocket& socket) { return request.Send(socket, timeout); });
}

Error ExternalControlClientImpl::send_notify(const std::string& method, const dorvex::type::any& params) {
  // Notifications share the lock and the sequence counter with requests, so the numbers on a
  // connection rise across both kinds. No time-out is passed, as a notification gets no answer.
  std::lock_guard<std::mutex> send_lock(send_mutex_);
  dorvex::Notify notify;
  notify.method = method;
  notify.params.msgpack_unpack(make_envelope(params).object());
  return send_to_slots("notify", method, params, [&](dorvex::TCPSocket& socket) { return notify.Send(socket); });
}

Error ExternalControlClientImpl::create_uuid(std::string& text) {
  char path[512];
  // The kernel returns a new random UUID each time this file is read. When no path could be built,
  // fopen is not tried.
  FILE* f = Sys_Path(kUuidPath, path, sizeof path) ? fopen(path, "r") : nullptr;
  if (!f) {
    QWNET_LOG(Error::kError, "Failed to generate a uuid.");
    return Error::kFailedToGenerateUuid;
  }
  char line[256] = {0};
  if (!fgets(line, sizeof line, f)) line[0] = '\0';
  fclose(f);
  // Cuts the line feed that fgets keeps. Without one, strcspn gives the length and the write falls
  // on the terminator already there.
  line[strcspn(line, "\n")] = '\0';
  text = line;
  return Error::kSuccess;
}

dorvex::type::any ExternalControlClientImpl::convert_device_info(const DeviceInfo& info) {
  msgpack::zone zone;
  // Port and protocol go into the record only for a positive port. The entry count follows from
  // that, 9 with them and 8 without.
  const bool manifest = info.port > 0;
  const uint32_t n = manifest ? 9 : 8;
  msgpack::object_kv* kv = entries(zone, n);
  uint32_t k = 0;
  // Fills the next entry. There is no bounds check: a further put() needs a higher `n`, and the
  // calls must keep their keys in ascending byte order.
  auto put = [&](const char* key, const msgpack::object& val) {
    kv[k].key = text_object(key, zone);
    kv[k].val = val;
    ++k;
  };
  put("DevDescription", text_object(info.description, zone));
  put("DevId", text_object(info.id, zone));
  if (manifest) {
    // A protocol other than 0 or 1 is left out, and the inner map then holds DevPort alone.
    const bool has_protocol = info.protocol == 0 || info.protocol == 1;
    msgpack::object_kv* m = entries(zone, 2);
    m[0].key = text_object("DevPort", zone);
    m[0].val = msgpack::object(info.port);
    if (has_protocol) {
      m[1].key = text_object("DevProtocol", zone);
      m[1].val = text_object(info.protocol == 0 ? "HTTP" : "HTTPS", zone);
    }
    put("DevManifestInfo", one_element(map_object(m, has_protocol ? 2 : 1), zone));
  }
  put("DevManufacture", text_object(info.manufacture, zone));
  put("DevModel", text_object(info.model, zone));
  put("DevName", text_object(info.name, zone));
  // An empty list becomes an array of size 0 with a null pointer, which avoids allocating zero
  // bytes from the zone.
  msgpack::object nics;
  nics.type = msgpack::type::ARRAY;
  nics.via.array.size = static_cast<uint32_t>(info.nics.size());
  nics.via.array.ptr =
      info.nics.empty() ? nullptr
                        : static_cast<msgpack::object*>(zone.allocate_align(sizeof(msgpack::object) * info.nics.size()));
  for (size_t j = 0; j < info.nics.size(); ++j) {
    msgpack::object_kv* nic = entries(zone, 2);
    nic[0].key = text_object("IP", zone);
    nic[0].val = text_object(info.nics[j].ip_addr, zone);
    nic[1].key = text_object("MacAddr", zone);
    nic[1].val = text_object(info.nics[j].mac_addr, zone);
    // Each interface is wrapped in an array of its own, so two of them give [[{IP, MacAddr}],
    // [{IP, MacAddr}]].
    nics.via.array.ptr[j] = one_element(map_object(nic, 2), zone);
  }
  put("DevNicList", nics);
  put("DevUser", text_object(info.user, zone));
  put("DevVersion", text_object(info.version, zone));
  // The value is built while the zone still exists; everything above points into that zone, which
  // ends with this function.
  return dorvex::type::any(one_element(map_object(kv, k), zone));
}

// ---------------------------------------------------------------------------
// Device status and server status.

Error ExternalControlClientImpl::QueryServerStatus() {
  return send_request("SysGetServerStatus", dorvex::type::any());
}

Error ExternalControlClientImpl::NotifyClientError(const std::vector<DeviceError>& errors) {
  for (const DeviceError& e : errors) {
    // All messages are checked before anything is stored or sent, so one that is too long leaves
    // the previous status untouched. 255 bytes pass, 256 are refused.
    if (e.message.size() > kMaxErrorMessage) {
      QWNET_LOG(Error::kError, "Invalid character length.");
      return Error::kInvalidCharacterLength;
    }
  }
  SysQwnetDevErrInfoDto record;
  {
    std::lock_guard<std::mutex> lk(device_mutex_);
    record.id = device_info_.id;
    for (const DeviceError& e : errors)
      record.errors.push_back(SysErrMsgDto{e.code, convert_device_error_severity(e.severity), e.message});
    // Replaces the earlier errors instead of adding to them; an empty list clears them. The record
    // is kept even if the notification below fails, so a server that asks with SysGetDevStatus
    // still gets it.
    device_status_ = record;
  }
  return send_notify("SysDevStatusChanged", dorvex::type::any(record));
}

// Answers a server's own request on the socket it came from. The outcome goes only to that server,
// which is why the function returns success in each case.
Error ExternalControlClientImpl::dispatch_request(const dorvex::Socket& socket, const dorvex::Message& message) {
  const dorvex::Addrinfo& peer = socket.GetPeerInfo();
  try {
    // Throws std::bad_cast when the message does not have the form of a request, which leads to
    // the handler below.
    const dorvex::Request request = message.as<dorvex::Request>();
    QWNET_LOG(Error::kInfo, "recv request from %s:%d: msgid=%d method='%s'", peer.addr.c_str(), peer.port,
              static_cast<int>(request.msgid), request.method.c_str());
    if (request.method == kDevStatusMethod) {
      // Copied under the lock, so that packing and sending run without it.
      SysQwnetDevErrInfoDto status;
      {
        std::lock_guard<std::mutex> lk(device_mutex_);
        status = device_status_;
      }
      dorvex::Response(request.msgid, dorvex::type::any(status), dorvex::type::any()).Send(socket);
    } else {
      QWNET_LOG(Error::kError, "request '%s' not defined.", request.method.c_str());
      // An unknown method is answered too, with an empty result and the error -1, so the server
      // need not wait for its time-out.
      dorvex::Response(request.msgid, dorvex::type::any(), dorvex::type::any(-1)).Send(socket);
    }
  } catch (const std::bad_cast&) {
    QWNET_LOG(Error::kError, "invalid type cast.");
    msgpack::type::tuple<std::string, int32_t> general("Invalid Message", 40001);
    // Sent with message id 0, since no id could be taken from a message that did not convert.
    dorvex::Response(0, dorvex::type::any(), dorvex::type::any(general)).Send(socket);
  }
  return Error::kSuccess;
}

}  // namespace qwnet
