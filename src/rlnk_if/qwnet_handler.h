// The panel's QW-NET event handler (unit 1): connection events, answers and
// notifications become receive-queue messages for units 1 and 2.
#pragma once
#include <vector>

#include "qwnet/qwnet_client.h"
#include "rlnk_if/qwnet_msg.h"

// Receives the client library's callbacks; connection events, answers and notifications pass
// through the converters declared below into the queue message that the Qwnet thread reads. The
// overrides fall into three groups: answers to set requests, answers to queries, and
// notifications. Both kinds of answer carry a RequestError, while notifications carry just the
// items. The override keyword ties each signature to the library's interface, so a changed
// parameter type stops the build instead of leaving a callback that is never called.
class QwnetExtEventHandler : public qwnet::ExternalControlClient::EventHandler {
 public:
  using Error = qwnet::Error;
  using ServerInfo = qwnet::ServerInfo;
  using RequestError = qwnet::RequestError;
  // The receiving thread drops router data and requests until a connected or disconnected message
  // has reached it, so connection events have to be posted ahead of the data that depends on them.
  Error OnConnect(const ServerInfo& server, const Error& error) override;
  // On the receiving side a disconnected message clears the pending queries and router tables, so
  // data posted before it does not survive it.
  Error OnDisconnect(const ServerInfo& server, const Error& error) override;
  // The RequestError describes the request as a whole, whereas the vector can hold several items.
  Error OnResponseSetXpt(const ServerInfo&, const std::vector<qwnet::Xpt>&, const RequestError&) override;
  Error OnResponseSetXptBreakAway(const ServerInfo&, const std::vector<qwnet::XptLevel>&, const RequestError&) override;
  Error OnResponseSetSrcPortName(const ServerInfo&, const std::vector<qwnet::PortName>&, const RequestError&) override;
  Error OnResponseSetDestPortName(const ServerInfo&, const std::vector<qwnet::PortName>&, const RequestError&) override;
  Error OnResponseSetDestPortProtection(const ServerInfo&, const std::vector<qwnet::PortProtection>&,
                                        const RequestError&) override;
  Error OnResponseSetLevelName(const ServerInfo&, const std::vector<qwnet::LevelName>&, const RequestError&) override;
  Error OnResponseSetDestMonitoring(const ServerInfo&, const std::vector<qwnet::DestMonitoring>&,
                                    const RequestError&) override;
  Error OnResponseSetXptSnapshot(const ServerInfo&, const std::vector<int32_t>&, const RequestError&) override;
  Error OnResponseSetSrcAttribute(const ServerInfo&, const std::vector<qwnet::PortAttribute>&,
                                  const RequestError&) override;
  Error OnResponseSetDestAttribute(const ServerInfo&, const std::vector<qwnet::PortAttribute>&,
                                   const RequestError&) override;
  Error OnResponseQueryServerStatus(const ServerInfo&, const std::vector<qwnet::DeviceError>&,
                                    const RequestError&) override;
  // Port answers give one level per item, while a router data message holds a bitmap with level n
  // at bit n - 1; level 3 is 0x04.
  Error OnResponseQuerySrcPort(const ServerInfo&, const std::vector<qwnet::PortLevel>&, const RequestError&) override;
  Error OnResponseQueryDestPort(const ServerInfo&, const std::vector<qwnet::PortLevel>&, const RequestError&) override;
  // Takes the same item type as OnNotifyXptChanged, so one converter, QwnetToRlnk_XptLevel, fits
  // both.
  Error OnResponseQueryXpt(const ServerInfo&, const std::vector<qwnet::XptLevel>&, const RequestError&) override;
  Error OnResponseQuerySrcPortName(const ServerInfo&, const std::vector<qwnet::PortName>&,
                                   const RequestError&) override;
  Error OnResponseQueryDestPortName(const ServerInfo&, const std::vector<qwnet::PortName>&,
                                    const RequestError&) override;
  Error OnResponseQueryDestPortProtection(const ServerInfo&, const std::vector<qwnet::PortProtection>&,
                                          const RequestError&) override;
  Error OnResponseQuerySrcPortStatus(const ServerInfo&, const std::vector<qwnet::PortStatus>&,
                                     const RequestError&) override;
  Error OnResponseQueryDestPortStatus(const ServerInfo&, const std::vector<qwnet::PortStatus>&,
                                      const RequestError&) override;
  Error OnResponseQueryLevelName(const ServerInfo&, const std::vector<qwnet::LevelName>&, const RequestError&) override;
  Error OnResponseQueryDestMonitoring(const ServerInfo&, const std::vector<qwnet::DestMonitoringLevel>&,
                                      const RequestError&) override;
  Error OnResponseQueryDestMonitoringLevelLink(const ServerInfo&, const std::vector<qwnet::DestMonitoringLevelLink>&,
                                               const RequestError&) override;
  Error OnResponseQueryXptSnapshot(const ServerInfo&, const std::vector<qwnet::XptSnapshot>&,
                                   const RequestError&) override;
  Error OnResponseQuerySrcAttribute(const ServerInfo&, const std::vector<qwnet::PortAttribute>&,
                                    const RequestError&) override;
  Error OnResponseQueryDestAttribute(const ServerInfo&, const std::vector<qwnet::PortAttribute>&,
                                     const RequestError&) override;
  // Notifications have no RequestError, as no request of this client stands behind them.
  Error OnNotifyXptChanged(const ServerInfo&, const std::vector<qwnet::XptLevel>&) override;
  // Uses PortChanged items, unlike the query answer with its PortLevel items, hence the separate
  // converters for the two.
  Error OnNotifySrcPortChanged(const ServerInfo&, const std::vector<qwnet::PortChanged>&) override;
  Error OnNotifyDestPortChanged(const ServerInfo&, const std::vector<qwnet::PortChanged>&) override;
  Error OnNotifySrcPortNameChanged(const ServerInfo&, const std::vector<qwnet::PortName>&) override;
  Error OnNotifyDestPortNameChanged(const ServerInfo&, const std::vector<qwnet::PortName>&) override;
  Error OnNotifyDestPortProtectionChanged(const ServerInfo&, const std::vector<qwnet::PortProtection>&) override;
  Error OnNotifyLevelNameChanged(const ServerInfo&, const std::vector<qwnet::LevelName>&) override;
  Error OnNotifySrcPortStatusChanged(const ServerInfo&, const std::vector<qwnet::PortStatus>&) override;
  Error OnNotifyDestPortStatusChanged(const ServerInfo&, const std::vector<qwnet::PortStatus>&) override;
  Error OnNotifyServerStatusChanged(const ServerInfo&, const std::vector<qwnet::DeviceError>&) override;
  Error OnNotifyDestMonitoringChanged(const ServerInfo&, const std::vector<qwnet::DestMonitoringLevel>&) override;
  Error OnNotifyDestMonitoringLevelLinkChanged(const ServerInfo&,
                                               const std::vector<qwnet::DestMonitoringLevelLink>&) override;
  Error OnNotifyXptSnapshotChanged(const ServerInfo&, const std::vector<qwnet::XptSnapshotChanged>&) override;
  Error OnNotifySrcAttributeChanged(const ServerInfo&, const std::vector<qwnet::PortAttribute>&) override;
  Error OnNotifyDestAttributeChanged(const ServerInfo&, const std::vector<qwnet::PortAttribute>&) override;
};

// The converters fill the handler's message and its size: 0, or 1 when
// the item has no level in 1..8.
extern "C++" {
// The receiver needs 17 bytes after mtype for a crosspoint: 12 for the three words, then the
// bitmap and two 2-byte port numbers, high byte first. The bitmap is one byte, which is why a
// level must lie in 1..8.
int QwnetToRlnk_XptLevel(const qwnet::XptLevel& item);
// In a port message the receiver takes change kind 0 or 1 as available and a higher one as gone,
// and needs 16 bytes.
int QwnetToRlnk_DstPortChanged(const qwnet::PortChanged& item);
int QwnetToRlnk_SrcPortChanged(const qwnet::PortChanged& item);
int QwnetToRlnk_DstPortLevel(const qwnet::PortLevel& item);
int QwnetToRlnk_SrcPortLevel(const qwnet::PortLevel& item);
// Protection has no level: 2 bytes of destination and one of protection make 15 bytes with the
// three words.
int QwnetToRlnk_DstPortProtect(const qwnet::PortProtection& item);
// A name message is 31 bytes after mtype: three words, alias group, 2-byte port and 16 name bytes.
int QwnetToRlnk_DstPortName(const qwnet::PortName& item);
int QwnetToRlnk_SrcPortName(const qwnet::PortName& item);
int QwnetToRlnk_Connected();
int QwnetToRlnk_Disconnected();
// The receiver reads 16 address bytes starting where data_len sits, so a diagnosis is 4 + 4 + 16 =
// 24 bytes, and it logs event 3 as 1 and other events as 0.
int QwnetToRlnk_Diag(int event, const char* address);
int QwnetToRlnk_Ack();
}
// The message last built and its size after mtype (tests).
const QwnetMsg_t& QwnetToRlnk_Msg();
// Belongs to the same last-built message as QwnetToRlnk_Msg, so read both before the next
// conversion.
int QwnetToRlnk_Size();
// The handler object of the program.
QwnetExtEventHandler& QwnetExt_EventHandler();
