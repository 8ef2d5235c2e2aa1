// The client's implementation: its server slots and their connections,
// the request envelope, the request operations, the dispatch of answers
// and notifications, its checks, small value conversions and its log.
// Slot state, device information and the handler list are locked; every
// library and timer callback runs on the default event loop's thread.  The log settings are process-wide, shared by
// every client object and not locked: set them before using a client.
// Withdrawing the callback (as a client's destruction does) withdraws it
// for every client of the process.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dorvex/event_loop.h"
#include "dorvex/handler.h"
#include "dorvex/log.h"
#include "dorvex/message.h"
#include "dorvex/tcp.h"
#include "dorvex/timer.h"
#include "qwnet/qwnet_client.h"
#include "qwnet/qwnet_dto.h"
#include "qwnet/qwnet_types.h"

namespace qwnet {

extern LogCallback log_callback;  // none at start; set through EnableLogCallback
extern bool log_output;           // lines to standard error; false at start

// True when the library level is 0..3 and `level` is not above it.
bool DoLogPrint(Error::Level level);
// Formats into 4,096 bytes (longer messages are cut) and delivers the line.
void QwnetLog(Error::Level level, const char* file, int line, const char* func, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
// The network library's log callback while the client routes its lines.
void DorvexLog(dorvex::log::Level level, const char* file, int line, const char* func, const char* message);
// The callback first, then one line on standard error, as set.
void CommonLogPrint(const char* level_name, Error::Level level, const char* file, int line, const char* func,
                    const char* message);

// The client's timing; the defaults are the network's.  Process-wide, read
// whenever a timer or request starts: tests shorten it before connecting.
struct ClientTiming {
  uint32_t heartbeat_ms = 10000;  // heartbeat period
  uint32_t reconnect_ms = 5000;   // from a lost connection to the next attempt
  uint32_t response_ms = 10000;   // response time-out of every request
};
void qwnet_SetTiming(const ClientTiming& timing);
ClientTiming qwnet_GetTiming();

class ExternalControlClientImpl {
 public:
  typedef ExternalControlClient::EventHandler EventHandler;

  // The network library's handler of the client: routes every event to
  // the implementation, or nowhere once the implementation is going.
  class DorvexHandler : public dorvex::Handler {
   public:
    explicit DorvexHandler(ExternalControlClientImpl* impl) : impl_(impl) {}
    void OnConnect(const dorvex::Socket& socket) override;
    void OnDisconnect(const dorvex::Socket& socket, const dorvex::Error& error) override;
    void OnMessage(const dorvex::Socket& socket, const dorvex::Message& message) override;
    void OnError(const dorvex::Socket& socket, const dorvex::Message& message, const dorvex::Error& error) override;
    void Detach() { impl_.store(nullptr); }

   private:
    std::atomic<ExternalControlClientImpl*> impl_;
  };

  explicit ExternalControlClientImpl(const DeviceInfo& info = DeviceInfo());
  virtual ~ExternalControlClientImpl();
  ExternalControlClientImpl(const ExternalControlClientImpl&) = delete;
  ExternalControlClientImpl& operator=(const ExternalControlClientImpl&) = delete;

  // 0, or 32 when the session id could not be read.
  Error Initialize();

  // Connection slots.
  Error ConnectServer(const ServerInfo& server);
  Error DisconnectServer(ServerInfo::Index index);
  Error DisconnectServer();
  const ServerInfo& GetServerInfo(int index) const;
  Error AppendEventHandler(EventHandler* handler);
  Error RemoveEventHandler(EventHandler* handler);
  Error SetDeviceInfo(const DeviceInfo& info);
  const DeviceInfo& GetDeviceInfo() const;
  const Capability& GetCapability() const { return capability_; }

  // Device status and server status.
  Error NotifyClientError(const std::vector<DeviceError>& errors);

  // Request operations.
#define QWNET_DECLARE_LIST(name, T) \
  Error name(const std::vector<T>& list); \
  Error name(const T& item) { return name(std::vector<T>{item}); }
  QWNET_LIST_OPERATIONS(QWNET_DECLARE_LIST)
#undef QWNET_DECLARE_LIST
#define QWNET_DECLARE_PLAIN(name) Error name();
  QWNET_PLAIN_OPERATIONS(QWNET_DECLARE_PLAIN)
#undef QWNET_DECLARE_PLAIN

  // Event-loop side (public for the library handler, the timers and tests).
  void on_connect(const dorvex::Socket& socket);
  void on_disconnect(const dorvex::Socket& socket, const dorvex::Error& error);
  void on_error(const dorvex::Socket& socket, const dorvex::Message& message, const dorvex::Error& error);
  void reconnect(int index);
  void heart_beat();
  static void on_reconnect_0(void* impl);
  static void on_reconnect_1(void* impl);
  static void on_heartbeat(void* impl);
  Error dispatch_request(const dorvex::Socket& socket, const dorvex::Message& message);
  Error dispatch_response(const dorvex::Socket& socket, const dorvex::Message& message);
  Error dispatch_notify(const dorvex::Socket& socket, const dorvex::Message& message);

  // The envelope and its senders.
  Error send_request(const std::string& method, const dorvex::type::any& params);
  Error send_notify(const std::string& method, const dorvex::type::any& params);
  // Hands one message to each attached server slot; success when any slot
  // took it, each refusal logged with `what` ("request", "notify").
  Error send_to_slots(const char* what, const std::string& method, const dorvex::type::any& params,
                      const std::function<dorvex::Error(dorvex::TCPSocket&)>& send);
  // [ {"MsgParams", "ProtocolVer", "SeqNum", "SessionId"} ] with the next
  // sequence number.
  dorvex::type::any make_envelope(const dorvex::type::any& params);
  int32_t get_seqnum();
  const std::string& get_session_id() const { return session_id_; }
  const std::string& get_protocol_version() const { return protocol_version_; }
  // Sets the counter (tests of the wrap).
  void set_seqnum(int32_t value) { seq_num_.store(value); }
  static Error create_uuid(std::string& text);
  // The registration record [ {"DevDescription", ... "DevVersion"} ].
  static dorvex::type::any convert_device_info(const DeviceInfo& info);

  // Lookups.
  static bool check_server_index(int index) { return index == 0 || index == 1; }
  int get_server_index(int32_t socket_id) const;
  // A copy of the slot's entry, or the default entry (logged) for a
  // socket of neither slot.
  ServerInfo get_server_info(const dorvex::Socket& socket) const;
  // Slot i's socket handle (tests that hand messages to the dispatchers).
  dorvex::Socket get_socket(int index) const;

  // minimum <= value <= maximum.
  static bool check_range(int64_t value, int64_t minimum, int64_t maximum);
  // POSIX extended expression searched in `text` (unanchored unless the
  // pattern is); `newline` makes ^ and $ match at line feeds too.
  static bool check_format(const std::string& text, const char* pattern, bool newline = true);
  // Device and user names: printable ASCII, none of the forbidden
  // characters, no leading or trailing space or period.
  static bool check_invalid_characters(const std::string& text);
  // The device information before it is registered; first failure wins.
  // NIC addresses are taken in every form inet_aton takes ("1", "0x7f.1").
  static Error check_device_info(const DeviceInfo& info);

  // Severity 0..4 to its record text; other values "".
  static std::string convert_device_error_severity(DeviceError::Severity severity);
  // State 0..2 to its number; other values -1.
  static int32_t convert_port_protection_state(PortProtection::State state);
  // State 0..1 to its number; other values -1.
  static int32_t convert_dest_monitoring_state(DestMonitoring::State state);

  // Log settings (shared by every client).
  static Error SetLogLevel(Error::Level level);
  static Error EnableLogStderr();
  static Error EnableLogCallback(const LogCallback& cb);
  static Error DisableLogStderr();
  static Error DisableLogCallback();

 private:
  // Calls f on every non-null handler, in list order, outside every lock.
  template <typename F>
  void each_handler(F f) const {
    std::vector<EventHandler*> list;
    {
      std::lock_guard<std::mutex> lk(handlers_mutex_);
      list = event_handlers_;
    }
    for (EventHandler* h : list)
      if (h) f(h);
  }
  void set_state(int index, int32_t state);
  int32_t get_state(int index) const;
  void detach_slot(int index);
  Error set_device_info(const DeviceInfo& info);
  void registration_answer(int index, bool refused);
  // Closes slot `index`'s connection from the client's side; `reason` (a
  // constant text) is logged when the closure arrives.
  void close_itself(const dorvex::Socket& socket, int index, const char* reason);
  void start_reconnect(int index);
  template <typename T, typename Check, typename Build>
  Error request_list(const char* method, const std::vector<T>& list, Check check, Build build);

  std::string session_id_;
  const std::string protocol_version_ = "1.2";
  std::atomic<int32_t> seq_num_{0};
  // Held from a sequence number's advance until its message is handed to
  // every slot, so that each connection carries the numbers in order.
  std::mutex send_mutex_;
  std::atomic<bool> closing_{false};

  // Slot state, under slot_mutex_ (never held across library or handler
  // calls).
  mutable std::mutex slot_mutex_;
  int32_t connect_timeout_ = 0;
  int32_t missed_heartbeats_[2] = {0, 0};
  std::unique_ptr<dorvex::TCPClient> tcp_client_;
  dorvex::TCPSocket sockets_[2];
  bool attached_[2] = {false, false};
  ServerInfo servers_[2];
  int32_t socket_ids_[2] = {-1, -1};
  // Why the client closed a slot's connection itself (missed heartbeats,
  // an unanswered registration), for the log of its closure; or none.
  const char* close_reason_[2] = {nullptr, nullptr};

  mutable std::mutex device_mutex_;
  DeviceInfo device_info_;
  SysQwnetDevErrInfoDto device_status_;

  dorvex::Timer heartbeat_timer_;
  // Held from the stopped flag's check to the timer's start or stop, so
  // that an expiry already under way when DisconnectServer() stops the
  // heartbeat does not start it again.
  std::mutex heartbeat_mutex_;
  bool heartbeat_stopped_ = false;
  dorvex::Timer reconnect_timers_[2];
  Capability capability_;
  std::shared_ptr<DorvexHandler> handler_;
  mutable std::mutex handlers_mutex_;
  std::vector<EventHandler*> event_handlers_;
};

}  // namespace qwnet

// A line of the client's log: formatted only when the level lets it through.
#define QWNET_LOG(level, ...)                                                               \
  do {                                                                                      \
    if (::qwnet::DoLogPrint(level))                                                         \
      ::qwnet::QwnetLog(level, "qwnet_client_impl", __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__); \
  } while (0)
