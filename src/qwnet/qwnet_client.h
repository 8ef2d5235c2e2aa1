// The QW-NET client: the application's view of the live-system control
// network.  Results are qwnet::Error codes; connection events, server
// answers and notifications come back through EventHandler.
#pragma once
#include <cstdint>
#include <vector>

#include "qwnet/qwnet_types.h"

namespace qwnet {

class ExternalControlClient {
 public:
  // What the client reports to its user.  Every operation runs on the
  // client's event-loop thread, one at a time; its arguments are valid for
  // the call only and its result is ignored.  The defaults do nothing.
  class EventHandler {
   public:
    virtual ~EventHandler() {}
    // Connection events: 0 registered, 28 registration refused or unsent.
    virtual Error OnConnect(const ServerInfo& server, const Error& error) { return Error::kSuccess; }
    virtual Error OnDisconnect(const ServerInfo& server, const Error& error) { return Error::kSuccess; }
    // Answers to set requests.
    virtual Error OnResponseSetXpt(const ServerInfo& server, const std::vector<Xpt>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseSetXptBreakAway(const ServerInfo& server, const std::vector<XptLevel>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseSetSrcPortName(const ServerInfo& server, const std::vector<PortName>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseSetDestPortName(const ServerInfo& server, const std::vector<PortName>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseSetDestPortProtection(const ServerInfo& server, const std::vector<PortProtection>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseSetLevelName(const ServerInfo& server, const std::vector<LevelName>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseSetDestMonitoring(const ServerInfo& server, const std::vector<DestMonitoring>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseSetXptSnapshot(const ServerInfo& server, const std::vector<int32_t>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseSetSrcAttribute(const ServerInfo& server, const std::vector<PortAttribute>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseSetDestAttribute(const ServerInfo& server, const std::vector<PortAttribute>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseSetSubscribe(const ServerInfo& server, const RequestError& error) { return Error::kSuccess; }
    // Answers to queries.
    virtual Error OnResponseQueryServerStatus(const ServerInfo& server, const std::vector<DeviceError>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQuerySrcPort(const ServerInfo& server, const std::vector<PortLevel>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryDestPort(const ServerInfo& server, const std::vector<PortLevel>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryXpt(const ServerInfo& server, const std::vector<XptLevel>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQuerySrcPortName(const ServerInfo& server, const std::vector<PortName>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryDestPortName(const ServerInfo& server, const std::vector<PortName>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryDestPortProtection(const ServerInfo& server, const std::vector<PortProtection>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQuerySrcPortStatus(const ServerInfo& server, const std::vector<PortStatus>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryDestPortStatus(const ServerInfo& server, const std::vector<PortStatus>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryLevelName(const ServerInfo& server, const std::vector<LevelName>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryDestMonitoring(const ServerInfo& server, const std::vector<DestMonitoringLevel>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryDestMonitoringLevelLink(const ServerInfo& server, const std::vector<DestMonitoringLevelLink>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryXptSnapshot(const ServerInfo& server, const std::vector<XptSnapshot>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQuerySrcAttribute(const ServerInfo& server, const std::vector<PortAttribute>& list, const RequestError& error) { return Error::kSuccess; }
    virtual Error OnResponseQueryDestAttribute(const ServerInfo& server, const std::vector<PortAttribute>& list, const RequestError& error) { return Error::kSuccess; }
    // Notifications of the servers.
    virtual Error OnNotifyXptChanged(const ServerInfo& server, const std::vector<XptLevel>& list) { return Error::kSuccess; }
    virtual Error OnNotifySrcPortChanged(const ServerInfo& server, const std::vector<PortChanged>& list) { return Error::kSuccess; }
    virtual Error OnNotifyDestPortChanged(const ServerInfo& server, const std::vector<PortChanged>& list) { return Error::kSuccess; }
    virtual Error OnNotifySrcPortNameChanged(const ServerInfo& server, const std::vector<PortName>& list) { return Error::kSuccess; }
    virtual Error OnNotifyDestPortNameChanged(const ServerInfo& server, const std::vector<PortName>& list) { return Error::kSuccess; }
    virtual Error OnNotifyDestPortProtectionChanged(const ServerInfo& server, const std::vector<PortProtection>& list) { return Error::kSuccess; }
    virtual Error OnNotifyLevelNameChanged(const ServerInfo& server, const std::vector<LevelName>& list) { return Error::kSuccess; }
    virtual Error OnNotifySrcPortStatusChanged(const ServerInfo& server, const std::vector<PortStatus>& list) { return Error::kSuccess; }
    virtual Error OnNotifyDestPortStatusChanged(const ServerInfo& server, const std::vector<PortStatus>& list) { return Error::kSuccess; }
    virtual Error OnNotifyServerStatusChanged(const ServerInfo& server, const std::vector<DeviceError>& list) { return Error::kSuccess; }
    virtual Error OnNotifyDestMonitoringChanged(const ServerInfo& server, const std::vector<DestMonitoringLevel>& list) { return Error::kSuccess; }
    virtual Error OnNotifyDestMonitoringLevelLinkChanged(const ServerInfo& server, const std::vector<DestMonitoringLevelLink>& list) { return Error::kSuccess; }
    virtual Error OnNotifyXptSnapshotChanged(const ServerInfo& server, const std::vector<XptSnapshotChanged>& list) { return Error::kSuccess; }
    virtual Error OnNotifySrcAttributeChanged(const ServerInfo& server, const std::vector<PortAttribute>& list) { return Error::kSuccess; }
    virtual Error OnNotifyDestAttributeChanged(const ServerInfo& server, const std::vector<PortAttribute>& list) { return Error::kSuccess; }
  };
};

}  // namespace qwnet
