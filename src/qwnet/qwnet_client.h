// The QW-NET client: the application's view of the live-system control
// network.  Results are qwnet::Error codes; connection events, server
// answers and notifications come back through EventHandler.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "qwnet/qwnet_types.h"

// The request operations that take a list of items, each with a form for
// one item: X(name, item type).
#define QWNET_LIST_OPERATIONS(X)              \
  X(SetXpt, Xpt)                              \
  X(SetXptBreakAway, XptLevel)                \
  X(QueryXpt, XptLevel)                       \
  X(QueryXpt, Xpt)                            \
  X(SetSrcPortName, PortName)                 \
  X(SetDestPortName, PortName)                \
  X(SetDestPortProtection, PortProtection)    \
  X(QuerySrcPortName, PortName)               \
  X(QueryDestPortName, PortName)              \
  X(QueryDestPortProtection, int32_t)         \
  X(SetLevelName, LevelName)                  \
  X(QueryLevelName, int32_t)                  \
  X(QuerySrcPortStatus, PortLevel)            \
  X(QueryDestPortStatus, PortLevel)           \
  X(QuerySrcPort, int32_t)                    \
  X(QueryDestPort, int32_t)                   \
  X(SetDestMonitoring, DestMonitoring)        \
  X(QueryDestMonitoring, PortLevel)           \
  X(SetXptSnapshot, int32_t)                  \
  X(QueryXptSnapshot, int32_t)                \
  X(SetSrcPortAttribute, PortAttribute)       \
  X(SetDestPortAttribute, PortAttribute)      \
  X(QuerySrcPortAttribute, int32_t)           \
  X(QueryDestPortAttribute, int32_t)          \
  X(SetSubscribe, Subscription)

// The request operations without argument: X(name).
#define QWNET_PLAIN_OPERATIONS(X) \
  X(QuerySrcPortAll)              \
  X(QueryDestPortAll)             \
  X(QueryDestMonitoringLevelLink) \
  X(QueryXptSnapshotAll)          \
  X(QueryServerStatus)

namespace qwnet {

// Only declared here, so users of this header do not depend on the implementation's own header.
class ExternalControlClientImpl;
typedef std::function<void(Error::Level, const char*, int, const char*, const char*)> LogCallback;

// A request's returned Error belongs to the call itself; what the server answers arrives later
// through the handler's OnResponse operation. Code that needs the outcome of a request must
// therefore register a handler.
class ExternalControlClient {
 public:
  // What the client reports to its user.  Every operation runs on the
  // client's event-loop thread, one at a time; its arguments are valid for
  // the call only and its result is ignored.  The defaults do nothing.
  class EventHandler {
   public:
    // Virtual so that a handler deleted through this base type runs the derived destructor.
    virtual ~EventHandler() {}
    // Connection events: 0 registered, 28 registration refused or unsent.
    virtual Error OnConnect(const ServerInfo& server, const Error& error) { return Error::kSuccess; }
    // An override must repeat the signature exactly. Otherwise it becomes a new function and the
    // empty default here keeps being called; marking it `override` makes the compiler report that.
    virtual Error OnDisconnect(const ServerInfo& server, const Error& error) { return Error::kSuccess; }
    // Answers to set requests.
    virtual Error OnResponseSetXpt(const ServerInfo& server, const std::vector<Xpt>& list, const RequestError& error) { return Error::kSuccess; }
    // Carries XptLevel items like the request, unlike OnResponseSetXpt, whose items are Xpt.
    virtual Error OnResponseSetXptBreakAway(const ServerInfo& server, const std::vector<XptLevel>& list, const RequestError& error) { return Error::kSuccess; }
    // Source and destination names share the PortName type, so only the operation that is called
    // tells the two apart.
    virtual Error OnResponseSetSrcPortName(const ServerInfo& server, const std::vector<PortName>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseSetDestPortName(const ServerInfo& server, const std::vector<PortName>& list, const RequestError& error) { return Error::kSuccess; }
    // Protection exists for destinations only; no source counterpart is declared.
    virtual Error OnResponseSetDestPortProtection(const ServerInfo& server, const std::vector<PortProtection>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseSetLevelName(const ServerInfo& server, const std::vector<LevelName>& list, const RequestError& error) { return Error::kSuccess; }
    // Uses the request's own DestMonitoring type, while queries and notifications of monitoring
    // carry DestMonitoringLevel.
    virtual Error OnResponseSetDestMonitoring(const ServerInfo& server, const std::vector<DestMonitoring>& list, const RequestError& error) { return Error::kSuccess; }
    // The list holds plain numbers as in the SetXptSnapshot request, not snapshot contents.
    virtual Error OnResponseSetXptSnapshot(const ServerInfo& server, const std::vector<int32_t>& list, const RequestError& error) { return Error::kSuccess; }
    // Belongs to SetSrcPortAttribute; the word "Port" is dropped in the four attribute answers, so
    // a search for the request's name does not find them.
    virtual Error OnResponseSetSrcAttribute(const ServerInfo& server, const std::vector<PortAttribute>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseSetDestAttribute(const ServerInfo& server, const std::vector<PortAttribute>& list, const RequestError& error) { return Error::kSuccess; }
    // The only answer to a set request without a list; just the server and the error are reported.
    virtual Error OnResponseSetSubscribe(const ServerInfo& server, const RequestError& error) { return Error::kSuccess; }
    // Answers to queries.
    virtual Error OnResponseQueryServerStatus(const ServerInfo& server, const std::vector<DeviceError>& list, const RequestError& error) { return Error::kSuccess; }
    // Queries go out with int32_t items but the answer lists PortLevel entries. No separate
    // operation is declared for QuerySrcPortAll.
    virtual Error OnResponseQuerySrcPort(const ServerInfo& server, const std::vector<PortLevel>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryDestPort(const ServerInfo& server, const std::vector<PortLevel>& list, const RequestError& error) { return Error::kSuccess; }
    // QueryXpt can be asked with Xpt or XptLevel items, yet there is one answer, always in
    // XptLevel form.
    virtual Error OnResponseQueryXpt(const ServerInfo& server, const std::vector<XptLevel>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQuerySrcPortName(const ServerInfo& server, const std::vector<PortName>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryDestPortName(const ServerInfo& server, const std::vector<PortName>& list, const RequestError& error) { return Error::kSuccess; }
    // The query names destinations by number; the answer gives PortProtection entries, the same
    // type that is used to set them.
    virtual Error OnResponseQueryDestPortProtection(const ServerInfo& server, const std::vector<PortProtection>& list, const RequestError& error) { return Error::kSuccess; }
    // Asked with PortLevel items and answered with PortStatus ones, which
    // OnNotifySrcPortStatusChanged uses too, so one routine can process both.
    virtual Error OnResponseQuerySrcPortStatus(const ServerInfo& server, const std::vector<PortStatus>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryDestPortStatus(const ServerInfo& server, const std::vector<PortStatus>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryLevelName(const ServerInfo& server, const std::vector<LevelName>& list, const RequestError& error) { return Error::kSuccess; }
    // Answer and change notification share DestMonitoringLevel, so a handler can keep a single
    // table for both.
    virtual Error OnResponseQueryDestMonitoring(const ServerInfo& server, const std::vector<DestMonitoringLevel>& list, const RequestError& error) { return Error::kSuccess; }
    // Belongs to a query without arguments. No operation to set these links is declared, so a
    // client can only read them and follow their changes.
    virtual Error OnResponseQueryDestMonitoringLevelLink(const ServerInfo& server, const std::vector<DestMonitoringLevelLink>& list, const RequestError& error) { return Error::kSuccess; }
    // Delivers XptSnapshot entries, while the later change notification uses the different type
    // XptSnapshotChanged; the two lists cannot share a parameter type.
    virtual Error OnResponseQueryXptSnapshot(const ServerInfo& server, const std::vector<XptSnapshot>& list, const RequestError& error) { return Error::kSuccess; }
    // Takes the same PortAttribute list as the set answer and the notification, so one update
    // routine can serve all three.
    virtual Error OnResponseQuerySrcAttribute(const ServerInfo& server, const std::vector<PortAttribute>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryDestAttribute(const ServerInfo& server, const std::vector<PortAttribute>& list, const RequestError& error) { return Error::kSuccess; }
    // Notifications of the servers.
    virtual Error OnNotifyXptChanged(const ServerInfo& server, const std::vector<XptLevel>& list) { return Error::kSuccess; }
    // Notifications have no RequestError parameter, since they answer no request. The PortChanged
    // type here differs from the PortLevel lists of the port queries.
    virtual Error OnNotifySrcPortChanged(const ServerInfo& server, const std::vector<PortChanged>& list) { return Error::kSuccess; }
    virtual Error OnNotifyDestPortChanged(const ServerInfo& server, const std::vector<PortChanged>& list) { return Error::kSuccess; }
    // Has the same item type as the name query's answer, so the first load and later updates can
    // run through the same code.
    virtual Error OnNotifySrcPortNameChanged(const ServerInfo& server, const std::vector<PortName>& list) { return Error::kSuccess; }
    virtual Error OnNotifyDestPortNameChanged(const ServerInfo& server, const std::vector<PortName>& list) { return Error::kSuccess; }
    virtual Error OnNotifyDestPortProtectionChanged(const ServerInfo& server, const std::vector<PortProtection>& list) { return Error::kSuccess; }
    virtual Error OnNotifyLevelNameChanged(const ServerInfo& server, const std::vector<LevelName>& list) { return Error::kSuccess; }
    virtual Error OnNotifySrcPortStatusChanged(const ServerInfo& server, const std::vector<PortStatus>& list) { return Error::kSuccess; }
    virtual Error OnNotifyDestPortStatusChanged(const ServerInfo& server, const std::vector<PortStatus>& list) { return Error::kSuccess; }
    // Reports the server's condition as DeviceError entries, as the answer to QueryServerStatus
    // does.
    virtual Error OnNotifyServerStatusChanged(const ServerInfo& server, const std::vector<DeviceError>& list) { return Error::kSuccess; }
    virtual Error OnNotifyDestMonitoringChanged(const ServerInfo& server, const std::vector<DestMonitoringLevel>& list) { return Error::kSuccess; }
    virtual Error OnNotifyDestMonitoringLevelLinkChanged(const ServerInfo& server, const std::vector<DestMonitoringLevelLink>& list) { return Error::kSuccess; }
    // Has its own item type, so it cannot be passed straight to code written for the XptSnapshot
    // lists of a query.
    virtual Error OnNotifyXptSnapshotChanged(const ServerInfo& server, const std::vector<XptSnapshotChanged>& list) { return Error::kSuccess; }
    virtual Error OnNotifySrcAttributeChanged(const ServerInfo& server, const std::vector<PortAttribute>& list) { return Error::kSuccess; }
    virtual Error OnNotifyDestAttributeChanged(const ServerInfo& server, const std::vector<PortAttribute>& list) { return Error::kSuccess; }
  };

  // Each makes its implementation and initialises it (a failed session id
  // read leaves the id empty; the client works on).
  explicit ExternalControlClient(const DeviceInfo& info);
  // Same as the constructor above with a default-made DeviceInfo; UpdateDeviceInfo can supply the
  // real one later.
  ExternalControlClient();
  // Takes ownership of `impl`, which must not be null.
  explicit ExternalControlClient(ExternalControlClientImpl* impl);
  // Disconnect first: the client stops its timers and closes what is
  // still attached, but reports nothing more.
  ~ExternalControlClient();
  // The client is the single owner of its implementation, so it cannot be copied. Share it by
  // reference or pointer.
  ExternalControlClient(const ExternalControlClient&) = delete;
  ExternalControlClient& operator=(const ExternalControlClient&) = delete;

  // Takes a plain pointer and passes it on, so the type says nothing of ownership. Keep the
  // handler alive until it has been removed or the client is gone.
  Error AppendEventHandler(EventHandler* handler);
  Error RemoveEventHandler(EventHandler* handler);
  Error UpdateDeviceInfo(const DeviceInfo& info);
  // A copy taken for the calling thread; valid until its next call.
  const DeviceInfo& GetDeviceInfo() const;
  Error ConnectServer(const ServerInfo& server);
  // Concerns the one connection at `index`, which becomes a ServerInfo::Index; the form without
  // argument takes no index.
  Error DisconnectServer(int index);
  Error DisconnectServer();
  // A copy of slot `index` taken for the calling thread; valid until its
  // next call.  Another index: a default entry.
  const ServerInfo& GetServerInfo(int index) const;
  const Capability& GetCapability() const;

  Error NotifyClientError(const std::vector<DeviceError>& errors);

  // The logging functions are static, so logging can be set up before the first client is made and
  // messages from its construction are not missed.
  static Error SetLogLevel(Error::Level level);
  static Error EnableLogStderr();
  static Error EnableLogCallback(const LogCallback& cb);
  static Error DisableLogStderr();
  static Error DisableLogCallback();

#define QWNET_DECLARE_LIST(name, T) \
  Error name(const std::vector<T>& list); \
  Error name(const T& item);
  // A braced argument chooses between the two forms by its length: QuerySrcPort({5}) picks the
  // single-item form, QuerySrcPort({5, 6}) the list. Name the vector type where a list of one is
  // meant.
  QWNET_LIST_OPERATIONS(QWNET_DECLARE_LIST)
#undef QWNET_DECLARE_LIST
#define QWNET_DECLARE_PLAIN(name) Error name();
  QWNET_PLAIN_OPERATIONS(QWNET_DECLARE_PLAIN)
#undef QWNET_DECLARE_PLAIN

 private:
  // Points to a type that is incomplete here, so the destructor must stay out of line; defaulting
  // it in this header would not compile for users.
  std::unique_ptr<ExternalControlClientImpl> impl_;
};

}  // namespace qwnet
