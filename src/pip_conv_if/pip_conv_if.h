// The PIP converter's interface: "PIP Conv IF Rx" takes the converter's
// frames (port 9600 + unit, one peer) to Panel Main as TIMELINE or
// general messages; "PIP Conv IF Tx" sends it a copy of every timeline
// and general message the panel logic sends to the menu application.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/msgq.h"

class StdMsgQueue;

void Pip_ThreadRun();
void Pip_ThreadHalt();
// Puts a copy (type 1, `size` body bytes) on the transmit queue (+1150)
// without waiting; nothing while the queue is not open.
void pip_sendMsg(const StdMsg_StandardMessage* message, int size);
// Removes the transmit queue.
int pipMain_deletemsg();
void Pip_InitializeLocal();
void Pip_FinalizeLocal();
int Pip_Port();

// One pass of each thread (tests call them directly).
void Pip_Dispatch();
void PipTx_Dispatch();

// Cuts the whole frames held in `buf` (`*len` bytes): each is walked
// into messages for `queue`; a partial frame stays at the start.  False
// when the connection must be closed (a count beyond the 1,024-byte
// buffer).  `walked` (when given) counts the frames walked.
bool Pip_TakeFrames(uint8_t* buf, size_t* len, StdMsgQueue* queue, int* walked = nullptr);
// Builds the converter's frame for a MENU message given from its
// category on: its length (0: nothing to send), or -1 when dropped.
int Pip_BuildTxFrame(const uint8_t* msg, size_t size, uint8_t* out, size_t cap, int* flag);

void PipConvIf_InstallHooks();
