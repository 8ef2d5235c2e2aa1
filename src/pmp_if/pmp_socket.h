// The module link server: the "PMP Rx" thread accepts the module
// controllers (one per panel line), cuts their streams into frames,
// binds each connection to its line and dispatches input events, data
// requests, configuration writes and self-diagnosis reports; and the
// send path that stamps sequence numbers and routes frames to lines.
#pragma once
#include <cstdint>

constexpr int PMP_PORT_BASE = 9910;
constexpr int PMP_SOCKET_SLOTS = 17;  // 16 controllers + the listener
constexpr int PMP_RING_SIZE = 2048;
constexpr int PMP_RECV_MAX = 1024;
constexpr int PMP_LINE_NONE = 255;  // an unbound connection

void Pmp_ThreadRun();
void Pmp_ThreadHalt();

void Pmp_InitializeLocal();
void Pmp_Dispatch();
void Pmp_FinalizeLocal();

// 0 when listening (also when already listening), -1.
int PmpSocket_Initialize();
void PmpSocket_Dispatch();
void PmpSocket_Finalize();

// Sends a frame whose length, class, command and payload are filled in;
// writes STX, ETX and each line's sequence number.  Frames 0x8001 and
// 0x8010 go to the line in payload byte 0 (255: every line), others to
// every line.  false when a bound line did not take the whole frame
// (lines without a connection are skipped).  Any thread.
bool pmpSockSend(uint8_t* frame, int size);
// Called with each frame the send path was given, once, with the lines
// whose controller took it whole (bit n: line n; 0: none took it), on the
// sending thread under the send lock (whole-process tests: the field
// ticks and lamps "PMP Output" sent, in its order).  Null: none.
typedef void (*PmpSendObserver)(const uint8_t* frame, int size, uint32_t lines);
void PmpSocket_SetSendObserverForTest(PmpSendObserver observer);
// Size sent, 0 when no connection is bound to the line, -1 after a
// failed send (the connection is then closed by "PMP Rx").  The caller
// holds the send lock (pmpSockSend does).
int PmpSocket_Send(int line, const uint8_t* frame, int size);
// Binds a connection to a line (its send sequence starts again at 0); an
// older holder of the line is dropped.
// 0, or -1 when the connection was not found (it is dropped).
int PmpSocket_SetId(int fd, int line);
// Decodes one complete frame from a connection bound to `line` (any
// value above 15: unbound).  Returns 0.
int Pmp_DecodeCommand(int line, int size, const uint8_t* frame, int fd);
// The line's module is gone: reported codes forgotten, sequences zeroed,
// self-diagnosis told.
void Pmp_Disconnect(int line);
// Field tick to every line.
bool pmpOutputVD();
int Pmp_CheckLine(int line);
void PmpIfDebugCommandInstall();

// Sequence counters of a line (tests and the debugger).
uint16_t Pmp_GetSendSeq(int line);
uint16_t Pmp_GetRecvSeq(int line);
// Socket bound to a line, or -1.
int PmpSocket_GetLineFd(int line);

// Port the server listens on (after PmpSocket_Initialize), or -1.
int PmpSocket_GetPort();
// Listen on `port` instead of 9910 + unit id (0: an ephemeral port;
// negative: back to the product port).  Tests only.
void PmpSocket_SetPortForTest(int port);
// How long a connection may stay without naming its line (negative: back
// to the product's 5 seconds).  Tests only.
void PmpSocket_SetUnboundLimitForTest(int ms);
