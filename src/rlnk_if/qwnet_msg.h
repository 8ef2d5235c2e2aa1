// The message record of the QW-NET queues (the receive queues unit id +
// 1190 and the send queue with the fixed key 1201).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kQwnetDataMax = 2048;
// Bytes after mtype that a reader takes.
constexpr int kQwnetMsgBody = 12 + kQwnetDataMax;

struct QwnetMsg_t {
  int64_t mtype;  // 1
  int32_t msg_class;
  int32_t msg_kind;
  int32_t data_len;
  uint8_t data[kQwnetDataMax];
};
static_assert(offsetof(QwnetMsg_t, data) == 20, "data after mtype and three words");

// Classes.
enum QwnetMsgClass : int32_t {
  QWNET_CLASS_DATA = 0,          // router data (kinds 8..13)
  QWNET_CLASS_REQUEST = 1,       // request (kinds 1..7)
  QWNET_CLASS_TRIGGER = 2,       // the field trigger, kind = field counter
  QWNET_CLASS_CONNECTED = 3,     // connected, or a connection query
  QWNET_CLASS_DISCONNECTED = 4,  // disconnected
  QWNET_CLASS_DIAG = 5,          // server diagnosis
};
// Request kinds (class 1) and data kinds (class 0).
enum QwnetMsgKind : int32_t {
  QWNET_REQ_SET_XPT = 1,     // 5-byte {level bitmap, destination, source}
  QWNET_REQ_DST_ALL = 2,     // no data
  QWNET_REQ_SRC_ALL = 3,     // no data
  QWNET_REQ_PROTECT = 4,     // 2-byte {destination}
  QWNET_REQ_XPT = 5,         // 3-byte {level bitmap, destination}
  QWNET_REQ_DST_NAME = 6,    // 3-byte {alias group, destination}
  QWNET_REQ_SRC_NAME = 7,    // 3-byte {alias group, source}
  QWNET_DATA_DST_PORT = 8,   // {level bitmap, port, change kind}
  QWNET_DATA_SRC_PORT = 9,   // {level bitmap, port, change kind}
  QWNET_DATA_PROTECT = 10,   // {destination, protect}
  QWNET_DATA_XPT = 11,       // {level bitmap, destination, source}
  QWNET_DATA_DST_NAME = 12,  // {alias group, port, 16 name bytes}
  QWNET_DATA_SRC_NAME = 13,  // {alias group, port, 16 name bytes}
};
// Sizes after mtype of the fixed-size messages.
constexpr int kQwnetTriggerSize = 8, kQwnetStateSize = 4, kQwnetDiagSize = 24;
