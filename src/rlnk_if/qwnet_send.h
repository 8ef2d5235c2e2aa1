// The send queue with the fixed key 1201, shared by every unit, and the
// "QwnetSend" thread of unit 1 that issues its requests through the
// QW-NET client.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rlnk_if/qwnet_msg.h"

#include "qwnet/qwnet_types.h"

namespace qwnet {
class ExternalControlClient;
}

// Conversions of a request message (`size` bytes after mtype) into the
// client's lists; false when the list is empty.
bool RlnkToQwnet_SetXptLevel(const QwnetMsg_t* msg, int size, std::vector<qwnet::XptLevel>* out);
bool RlnkToQwnet_QueryXptLevel(const QwnetMsg_t* msg, int size, std::vector<qwnet::XptLevel>* out);
bool RlnkToQwnet_QueryPort(const QwnetMsg_t* msg, int size, std::vector<int32_t>* out);
bool RlnkToQwnet_QueryPortName(const QwnetMsg_t* msg, int size, std::vector<qwnet::PortName>* out);

void QwnetSend_ThreadRun();
void QwnetSend_ThreadHalt();
void QwnetSend_EnableNetwork();
void QwnetSend_DisableNetwork();
bool QwnetSend_IsNetworkConnected();
// Puts a message (size after mtype) on the send queue; 0 or -1.
int QwnetSend_MsgqSend(const QwnetMsg_t* msg, size_t size, int flags);
int QwnetSend_GetId();

// One pass of the thread ("QwnetSend"); tests drive it directly.
void QwnetSend_Initialize();
void QwnetSend_Pass();
// Converts and issues one class-1 request with the client; false when the
// conversion or the client failed (logged).
bool qwnet_send_classify_and_send(qwnet::ExternalControlClient* client, const QwnetMsg_t* msg, int size);
// A connected (true) or disconnected message to units 1 and 2.
void qwnet_send_notify_connection(bool connected);
// Forget the state (tests only).
void QwnetSend_ResetForTest();
