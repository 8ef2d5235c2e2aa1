// The "Qwnet" thread of units 1 and 2: the receive queue (unit id + 1190),
// the router data into the QW-NET router state, the unit's own router
// requests forwarded while QW-NET is connected, and once per field the
// queries of the ports still to be asked.  Units 3 and 4 drop everything.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rlnk_if/qwnet_msg.h"

void Qwnet_ThreadRun();
void Qwnet_ThreadHalt();
// Creates or opens the queue, drops what it holds, sets its limit and
// brings the router state to its start values.
void QwnetRecv_Initialize(int unit);
void QwnetRecv_Finalize();
// The own queue (absent: 0, nothing done), unit 2's queue; -1 on failure.
int QwnetRecv_MsgqSend(const QwnetMsg_t* msg, size_t size);
int QwnetRecv_MsgqSend2(const QwnetMsg_t* msg, size_t size);
int QwnetRecv_MsgqRecv(QwnetMsg_t* msg, size_t size, long type, int flags);
void QwnetRecv_Initialize2();
// The own queue's id (-1 none).
int QwnetRecv_GetId();

// Posting operations onto the own queue.
void Qwnet_Trigger(int counter);
void Qwnet_SendChangeXpt(int length, const uint8_t* data);
void Qwnet_SendQueryDstAll();
void Qwnet_SendQuerySrcAll();
void Qwnet_SendQueryProtect(int length, const uint8_t* data);
void Qwnet_SendQueryXpt(int length, const uint8_t* data);
void Qwnet_SendQueryDstName(int length, const uint8_t* data);
void Qwnet_SendQuerySrcName(int length, const uint8_t* data);
void Qwnet_SendQueryConnection();

// One message of the own queue (waits for it).
void Qwnet_Dispatch(int unit);
// One message of `size` bytes after mtype, as taken off the queue.
void Qwnet_Handle(int unit, const QwnetMsg_t& msg, int size);
// The thread state (for tests and the debugger).
bool Qwnet_IsConfirmed();
bool Qwnet_IsConnected();
int Qwnet_Counter();
// Port 1..9999 still to be asked: which 0 protect, 1 crosspoints, 2
// destination names, 3 source names.
bool Qwnet_Pending(int which, int port);
// Confirmed and connected as given (tests only).
void Qwnet_SetStateForTest(bool confirmed, bool connected);
// Forget the thread state (tests only).
void Qwnet_ResetForTest(int unit);
