/*
 * Turns the client's reports into messages for two receive queues. For a data report, pass_items
 * has a converter write each item into the one static msg and its length into data_size, then
 * sends it to both queues before the next item overwrites it; no other converter may run in
 * between. Connection reports also update the connection flags, and send a diagnosis for each
 * server but a state message only when the first comes up or none is left. The remaining
 * operations answer with a fixed code.
 */
#include "rlnk_if/qwnet_handler.h"

#include <cstring>

#include "common/flog.h"
#include "rlnk_if/qwnet_ext.h"
#include "rlnk_if/qwnet_recv.h"

namespace {

constexpr char kTag[] = "qwnt";
using qwnet::Error;

QwnetMsg_t msg;
int data_size = 0;

void put16(uint8_t* p, int v) {
  // High byte first: 300 is stored as 01 2C. Bits above the lower 16 are dropped.
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Bit n - 1 for every level n in 1..8; 0 when none.
uint8_t level_bits(const std::vector<int32_t>& levels) {
  uint8_t bits = 0;
  // Levels 1, 3 and 9 give 0x05: bits 0 and 2 are set and 9 is passed over.
  for (int32_t l : levels)
    if (l >= 1 && l <= 8) bits = static_cast<uint8_t>(bits | (1u << (l - 1)));
  return bits;
}

void data(int kind, int len) {
  msg.msg_class = QWNET_CLASS_DATA;
  msg.msg_kind = kind;
  msg.data_len = len;
  // The size is the payload plus 12 bytes: a crosspoint with 5 data bytes counts 17, an empty
  // acknowledgement 12.
  data_size = 12 + len;
}

// Level 2, port 300 and change 1 become 02 01 2C 01. With no level in 1..8 it returns 1 and leaves
// the previous message in msg, so the caller must not send then.
int port_level(int kind, const std::vector<int32_t>& levels, int port, int change) {
  const uint8_t bits = level_bits(levels);
  if (bits == 0) return 1;
  data(kind, 4);
  msg.data[0] = bits;
  put16(msg.data + 1, port);
  msg.data[3] = static_cast<uint8_t>(change);
  return 0;
}

int change_kind(int operation) { return operation == 0 || operation == 1 ? operation : 2; }

int port_name(int kind, const qwnet::PortName& item) {
  // 19 bytes: one for the name table, two for the port, 16 for the name.
  data(kind, 19);
  msg.data[0] = static_cast<uint8_t>(item.alias);
  put16(msg.data + 1, item.port);
  // Clears the field first, since the buffer may still hold an earlier message. "CAM1" leaves
  // twelve zeros behind it; a name of 16 bytes or more fills the field and has no terminating
  // zero.
  memset(msg.data + 3, 0, 16);
  memcpy(msg.data + 3, item.name.data(), item.name.size() < 16 ? item.name.size() : 16);
  return 0;
}

// 0 sent, 1 failed (both queues refused).
int qwnet_ext_msgq_send(int size) {
  msg.mtype = 1;
  // Both queues are tried before the outcome is judged, so a refusal by the first does not cost
  // the second its copy, and one acceptance is enough.
  const int own = QwnetRecv_MsgqSend(&msg, static_cast<size_t>(size));
  const int other = QwnetRecv_MsgqSend2(&msg, static_cast<size_t>(size));
  return own != 0 && other != 0 ? 1 : 0;
}

// Every item in order.  An item that cannot be converted is logged and
// skipped, the later items still pass; 1 when anything failed.
template <typename T>
Error pass_items(const std::vector<T>& list, int (*convert)(const T&), const char* fn) {
  int failed = 0;
  for (const T& item : list) {
    // The order matters: a failed conversion short-circuits the send, which would otherwise repeat
    // the previous message.
    if (convert(item) != 0 || qwnet_ext_msgq_send(data_size) != 0) {
      flog_err(kTag, "[%s:%d]\n", fn, __LINE__);
      failed = 1;
    }
  }
  // An empty list gives 0, success. The 1 reads as kInvalidParameter, even if it was the queues
  // that refused.
  return Error(static_cast<Error::Code>(failed));
}

// Code 2 is kNotImplemented.
Error not_used() { return Error(static_cast<Error::Code>(2)); }

}  // namespace

// The destination comes before the source: levels 1 and 2, destination 5 and source 300 become 03
// 00 05 01 2C. The item's status is not sent.
int QwnetToRlnk_XptLevel(const qwnet::XptLevel& item) {
  const uint8_t bits = level_bits(item.levels);
  if (bits == 0) return 1;
  data(QWNET_DATA_XPT, 5);
  msg.data[0] = bits;
  put16(msg.data + 1, item.dest);
  put16(msg.data + 3, item.src);
  return 0;
}
int QwnetToRlnk_DstPortChanged(const qwnet::PortChanged& item) {
  return port_level(QWNET_DATA_DST_PORT, item.levels, item.port, change_kind(item.operation));
}
int QwnetToRlnk_SrcPortChanged(const qwnet::PortChanged& item) {
  return port_level(QWNET_DATA_SRC_PORT, item.levels, item.port, change_kind(item.operation));
}
// A query answer has no operation of its own, so its ports go out with change 1, exactly like a
// change report with operation 1.
int QwnetToRlnk_DstPortLevel(const qwnet::PortLevel& item) {
  return port_level(QWNET_DATA_DST_PORT, item.levels, item.port, 1);
}
int QwnetToRlnk_SrcPortLevel(const qwnet::PortLevel& item) {
  return port_level(QWNET_DATA_SRC_PORT, item.levels, item.port, 1);
}
// Only destination and state are sent, not the user and device names. A state other than 1 and 2
// is sent as 0.
int QwnetToRlnk_DstPortProtect(const qwnet::PortProtection& item) {
  data(QWNET_DATA_PROTECT, 3);
  put16(msg.data, item.dest);
  msg.data[2] = static_cast<uint8_t>(item.state == 1 || item.state == 2 ? item.state : 0);
  return 0;
}
int QwnetToRlnk_DstPortName(const qwnet::PortName& item) { return port_name(QWNET_DATA_DST_NAME, item); }
int QwnetToRlnk_SrcPortName(const qwnet::PortName& item) { return port_name(QWNET_DATA_SRC_NAME, item); }
int QwnetToRlnk_Connected() {
  msg.msg_class = QWNET_CLASS_CONNECTED;
  data_size = kQwnetStateSize;
  return 0;
}
int QwnetToRlnk_Disconnected() {
  msg.msg_class = QWNET_CLASS_DISCONNECTED;
  data_size = kQwnetStateSize;
  return 0;
}
// Event 3 reports a connect, 4 a disconnect. At most 15 characters go into 16 zeroed bytes, so the
// text is always terminated; a dotted IPv4 address just fits, and a null address gives all zeros.
int QwnetToRlnk_Diag(int event, const char* address) {
  msg.msg_class = QWNET_CLASS_DIAG;
  msg.msg_kind = event;
  char text[16] = {};
  if (address) strncpy(text, address, 15);
  // Needs data to follow data_len without a gap in the struct; data_len holds no length
  // afterwards.
  memcpy(&msg.data_len, text, 16);  // the address takes the place of data_len and the first data bytes
  data_size = kQwnetDiagSize;
  return 0;
}
int QwnetToRlnk_Ack() {
  data(0, 0);
  return 0;
}
const QwnetMsg_t& QwnetToRlnk_Msg() { return msg; }
int QwnetToRlnk_Size() { return data_size; }

QwnetExtEventHandler& QwnetExt_EventHandler() {
  static QwnetExtEventHandler handler;
  return handler;
}

// ---- connection events -------------------------------------------------------------------------------
Error QwnetExtEventHandler::OnConnect(const ServerInfo& server, const Error& error) {
  // Read before the flag is set below, otherwise this would be true at every connect and the
  // connected message would never go out.
  const bool before = QwnetConnectionCtrl_IsConnected(0) || QwnetConnectionCtrl_IsConnected(1);
  if (server.state != 2) {
    flog_err(kTag, "[%s:%d] %s\n", "OnConnect", __LINE__, error.GetMessage().c_str());
    return error;
  }
  const int index = static_cast<int>(server.index);
  flog2(kTag, "[%s:%d]:HCQ connected [%02d]\n", "OnConnect", __LINE__, index);
  QwnetConnectionCtrl_EnableConnection(index);
  QwnetToRlnk_Diag(3, server.address.c_str());
  int failed = qwnet_ext_msgq_send(data_size);
  // Primary up, then backup up, queues event 3 twice but the connected message only the first
  // time.
  if (!failed && !before) {
    QwnetToRlnk_Connected();
    failed = qwnet_ext_msgq_send(data_size);
  }
  return Error(static_cast<Error::Code>(failed));
}

Error QwnetExtEventHandler::OnDisconnect(const ServerInfo& server, const Error& error) {
  if (server.state != 0) {
    flog_err(kTag, "[%s:%d] %s\n", "OnDisconnect", __LINE__, error.GetMessage().c_str());
    return error;
  }
  const int index = static_cast<int>(server.index);
  flog2(kTag, "[%s:%d]:HCQ disconnected [%02d]\n", "OnDisconnect", __LINE__, index);
  // Clears this server's flag before the checks below, so they see the state after the loss. It
  // also ends the wait in ncc_disconnect_hcq.
  QwnetConnectionCtrl_DisableConnection(index);
  QwnetToRlnk_Diag(4, server.address.c_str());
  int failed = qwnet_ext_msgq_send(data_size);
  if (!failed && !QwnetConnectionCtrl_IsConnected(0) && !QwnetConnectionCtrl_IsConnected(1)) {
    QwnetToRlnk_Disconnected();
    failed = qwnet_ext_msgq_send(data_size);
  }
  return Error(static_cast<Error::Code>(failed));
}

// ---- data operations ------------------------------------------------------------------------------------
#define PASS(fn, T, conv) pass_items<T>(list, conv, fn)
// PASS takes `list` from the scope it is used in, so the parameter must bear that name in every
// method down to its #undef.
Error QwnetExtEventHandler::OnNotifyXptChanged(const ServerInfo&, const std::vector<qwnet::XptLevel>& list) {
  return PASS("OnNotifyXptChanged", qwnet::XptLevel, QwnetToRlnk_XptLevel);
}
// The answer's error is not looked at: whatever items came are passed on, and an answer without
// items queues nothing.
Error QwnetExtEventHandler::OnResponseQueryXpt(const ServerInfo&, const std::vector<qwnet::XptLevel>& list,
                                               const RequestError&) {
  return PASS("OnResponseQueryXpt", qwnet::XptLevel, QwnetToRlnk_XptLevel);
}
Error QwnetExtEventHandler::OnNotifyDestPortChanged(const ServerInfo&, const std::vector<qwnet::PortChanged>& list) {
  return PASS("OnNotifyDestPortChanged", qwnet::PortChanged, QwnetToRlnk_DstPortChanged);
}
Error QwnetExtEventHandler::OnNotifySrcPortChanged(const ServerInfo&, const std::vector<qwnet::PortChanged>& list) {
  return PASS("OnNotifySrcPortChanged", qwnet::PortChanged, QwnetToRlnk_SrcPortChanged);
}
Error QwnetExtEventHandler::OnResponseQueryDestPort(const ServerInfo&, const std::vector<qwnet::PortLevel>& list,
                                                    const RequestError&) {
  return PASS("OnResponseQueryDestPort", qwnet::PortLevel, QwnetToRlnk_DstPortLevel);
}
Error QwnetExtEventHandler::OnResponseQuerySrcPort(const ServerInfo&, const std::vector<qwnet::PortLevel>& list,
                                                   const RequestError&) {
  return PASS("OnResponseQuerySrcPort", qwnet::PortLevel, QwnetToRlnk_SrcPortLevel);
}
Error QwnetExtEventHandler::OnNotifyDestPortProtectionChanged(const ServerInfo&,
                                                              const std::vector<qwnet::PortProtection>& list) {
  return PASS("OnNotifyDestPortProtectionChanged", qwnet::PortProtection, QwnetToRlnk_DstPortProtect);
}
Error QwnetExtEventHandler::OnResponseQueryDestPortProtection(const ServerInfo&,
                                                              const std::vector<qwnet::PortProtection>& list,
                                                              const RequestError&) {
  return PASS("OnResponseQueryDestPortProtection", qwnet::PortProtection, QwnetToRlnk_DstPortProtect);
}
Error QwnetExtEventHandler::OnNotifyDestPortNameChanged(const ServerInfo&, const std::vector<qwnet::PortName>& list) {
  return PASS("OnNotifyDestPortNameChanged", qwnet::PortName, QwnetToRlnk_DstPortName);
}
Error QwnetExtEventHandler::OnResponseQueryDestPortName(const ServerInfo&, const std::vector<qwnet::PortName>& list,
                                                        const RequestError&) {
  return PASS("OnResponseQueryDestPortName", qwnet::PortName, QwnetToRlnk_DstPortName);
}
Error QwnetExtEventHandler::OnNotifySrcPortNameChanged(const ServerInfo&, const std::vector<qwnet::PortName>& list) {
  return PASS("OnNotifySrcPortNameChanged", qwnet::PortName, QwnetToRlnk_SrcPortName);
}
Error QwnetExtEventHandler::OnResponseQuerySrcPortName(const ServerInfo&, const std::vector<qwnet::PortName>& list,
                                                       const RequestError&) {
  return PASS("OnResponseQuerySrcPortName", qwnet::PortName, QwnetToRlnk_SrcPortName);
}
#undef PASS

// ---- operations the panel does not use ----------------------------------------------------------------
#define NOT_USED_R(name, T) \
  Error QwnetExtEventHandler::name(const ServerInfo&, const std::vector<T>&, const RequestError&) { return not_used(); }
// A second macro because notifications, unlike answers, come without a RequestError.
#define NOT_USED_N(name, T) \
  Error QwnetExtEventHandler::name(const ServerInfo&, const std::vector<T>&) { return not_used(); }
// To put one of these to use, replace its line with a method that calls PASS with a converter. The
// type named must match the one the class declares, or the definition does not compile.
NOT_USED_R(OnResponseSetXpt, qwnet::Xpt)
NOT_USED_R(OnResponseSetXptBreakAway, qwnet::XptLevel)
NOT_USED_R(OnResponseSetSrcPortName, qwnet::PortName)
NOT_USED_R(OnResponseSetDestPortName, qwnet::PortName)
NOT_USED_R(OnResponseSetDestPortProtection, qwnet::PortProtection)
NOT_USED_R(OnResponseSetLevelName, qwnet::LevelName)
NOT_USED_R(OnResponseSetDestMonitoring, qwnet::DestMonitoring)
NOT_USED_R(OnResponseSetXptSnapshot, int32_t)
NOT_USED_R(OnResponseSetSrcAttribute, qwnet::PortAttribute)
NOT_USED_R(OnResponseSetDestAttribute, qwnet::PortAttribute)
NOT_USED_R(OnResponseQueryServerStatus, qwnet::DeviceError)
NOT_USED_R(OnResponseQuerySrcPortStatus, qwnet::PortStatus)
NOT_USED_R(OnResponseQueryDestPortStatus, qwnet::PortStatus)
NOT_USED_R(OnResponseQueryLevelName, qwnet::LevelName)
NOT_USED_R(OnResponseQueryDestMonitoring, qwnet::DestMonitoringLevel)
NOT_USED_R(OnResponseQueryDestMonitoringLevelLink, qwnet::DestMonitoringLevelLink)
NOT_USED_R(OnResponseQueryXptSnapshot, qwnet::XptSnapshot)
NOT_USED_R(OnResponseQuerySrcAttribute, qwnet::PortAttribute)
NOT_USED_R(OnResponseQueryDestAttribute, qwnet::PortAttribute)
NOT_USED_N(OnNotifyLevelNameChanged, qwnet::LevelName)
NOT_USED_N(OnNotifySrcPortStatusChanged, qwnet::PortStatus)
NOT_USED_N(OnNotifyDestPortStatusChanged, qwnet::PortStatus)
NOT_USED_N(OnNotifyServerStatusChanged, qwnet::DeviceError)
NOT_USED_N(OnNotifyDestMonitoringChanged, qwnet::DestMonitoringLevel)
NOT_USED_N(OnNotifyDestMonitoringLevelLinkChanged, qwnet::DestMonitoringLevelLink)
NOT_USED_N(OnNotifyXptSnapshotChanged, qwnet::XptSnapshotChanged)
NOT_USED_N(OnNotifySrcAttributeChanged, qwnet::PortAttribute)
NOT_USED_N(OnNotifyDestAttributeChanged, qwnet::PortAttribute)
#undef NOT_USED_R
#undef NOT_USED_N
