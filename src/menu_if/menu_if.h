// The menu application link: two TCP streams on which the panel listens
// (processor stream 9800 + 2 x unit, panel stream 9801 + 2 x unit, both
// moved by the port offset), the five "MENU IF" threads, the send and
// destination queues, the framing both ways and the connection task.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/msgq.h"
#include "menu_if/menu_ring.h"

class StdMsgQueue;
class Socket;

// ---- start and stop ---------------------------------------------------------
// Listeners' ports, own queues (+1160, +1170), re-assembly, logs and
// debug commands.  Returns 0.
int MenuIf_Initialize();
void MenuIf_Thread_Start();
void MenuIf_ThreadRun();
void MenuIf_ThreadHalt();
// Halts the threads and shuts both streams down.
void MenuIf_Finalize();

// ---- destinations -------------------------------------------------------------
// Cmd Handler's menu queue (+1070): packets received on the processor stream.
void MenuIf_SetMsgQueueIdForProc(int queue_id);
// Panel Main's menu queue (+1080): messages made from panel-stream records.
void MenuIf_SetMsgQueueIdForPnl(int queue_id);

// ---- sending to the menu application (any thread, never waits) -----------------
// A DUV message {2, 0, host, length, packet} for the processor stream.
bool MenuIf_SendMsgFromProc(const StdMsg_StandardMessage* message, int length);
// A MENU message for the panel stream (a copy goes to the PIP converter).
bool MenuIf_SendMsgFromPnl(const StdMsg_StandardMessage* message, int length);
// The MENU ERROR message {1, 6, code}.
bool MenuIf_ReportError(int code);
// Hands a processor packet to the Cmd Handler for host slot 1 as if the
// menu application had sent it.  Packets above 1,500 bytes are refused.
bool MenuIf_SendSspMsg(const void* packet, unsigned length);

// The PIP converter's transmit queue takes a copy of every MENU message
// for the panel stream (set by the converter's interface).
typedef void (*MenuIfPipCopyFn)(const StdMsg_StandardMessage* message, int size);
void MenuIf_SetPipCopy(MenuIfPipCopyFn fn);

// ---- utilities --------------------------------------------------------------
StdMsgQueue* MenuIf_GetMsgQueuel(bool panel, bool destination);
void MenuIf_ShowStatus();
void NetConfig_RequestLocalConnect(bool local);
const char* NetConfig_GetMyIpAddr();
// An IPv4 socket address (caller's 16-byte sockaddr_in) for the port:
// the any-address while local connect is set, else the address text.
void NetConfig_CreateSocket(void* sockaddr_in_out, const char* address, int port);
uint16_t NetConfig_GetHostWord(const uint8_t* bytes);
void NetConfig_SetNetWord(uint8_t* bytes, unsigned value);

// Ports of this unit's listeners (offset applied).
int MenuIf_ProcPort();
int MenuIf_PnlPort();
// Waits of the connection task in microseconds (test knob): the wait
// before a replaced client is dropped (15 s) and a watch step (1 s).
void MenuIf_SetConnectWaits(int replace_us, int watch_us);

// ---- frames -----------------------------------------------------------------
// Reads one whole frame (count included) from the socket into `buffer`:
// count + 2, or -1 (framing error, end of stream, halt; the socket is
// then shut down unless halting).
int MenuIfLib_PipPacket_Receive(Socket* socket, uint8_t* buffer, size_t capacity);
// Builds the processor-stream frame of a DUV message into `out`: its
// length, or -1 when the message is no DUV message.
int MenuIfLib_DuvFrame_Build(const uint8_t* message, size_t length, uint8_t* out, size_t cap);
// Turns a processor-stream frame body {host, packet} into the DUV
// message for the Cmd Handler; false when it is dropped.
bool MenuIfLib_DuvBody_Send(const uint8_t* body, size_t size, StdMsgQueue* queue);

// ---- re-assembly ----------------------------------------------------------------
// A stream's re-assembly: ring, pending count and work buffer.
struct MenuReasm {
  Menu_Ringbuf* ring;
  int pending;
  uint8_t work[20000];
};
void MenuReasm_Init(MenuReasm* r);
// Appends a whole frame and hands each complete body to `handle`.
typedef void (*MenuBodyFn)(const uint8_t* body, size_t size, StdMsgQueue* queue);
void MenuReasm_Feed(MenuReasm* r, const char* who, const uint8_t* frame, size_t length, MenuBodyFn handle,
                    StdMsgQueue* queue);
