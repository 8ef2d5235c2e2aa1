// The processor packet link: the transport between this panel and its
// peers (the switcher units, through which the DME processors are also
// reached, and other panels).  Between two nodes run two TCP connections,
// one opened by each side; once per field the link packs what waits in a
// peer's send rings into one frame and sends it at the next field tick.
// Received frames are unpacked into the peer's receive ring.  A peer from
// which nothing arrived for more than 60 fields is closed.
//
// Addresses are IPv4 addresses in host order:
//   network base | group << 16 | category << 8 | host.
// Every fixed port goes through the port offset (Sys_Port).
#pragma once
#include <cstddef>
#include <cstdint>

// Result codes.
enum DuvResult : int {
  DUV_OK = 0,
  DUV_E_ARG = -1,
  DUV_E_SEM = -2,
  DUV_E_CREATE = -3,
  DUV_E_GETPTR = -4,
  DUV_E_OPEN = -5,
  DUV_E_CLOSE = -6,
  DUV_E_PSEND = -7,
  DUV_E_PSEND_TIMEOUT = -8,
  DUV_E_ID = -9,
  DUV_E_CONNECT = -10,
  DUV_E_CLOSE_COM = -11,
  DUV_E_SEND = -12,
  DUV_E_NOT_CONNECTED = -13,
  DUV_E_RECV_FULL = -14,
  DUV_E_SEND_FULL = -15,
  DUV_E_NOT_INIT = -16,
  DUV_E_COM = -17,
  DUV_E_NETIF = -18,
  DUV_E_UNDEF = -19,
};

// Send types.
constexpr int kDuvUrgent = 1;
constexpr int kDuvNormal = 2;
constexpr int kDuvIndependent = 3;

// Frame wire format: type, flags, big-endian length counting the header.
constexpr uint8_t kDuvFrameP = 'p';  // urgent bytes
constexpr uint8_t kDuvFrameV = 'v';  // whole normal messages
constexpr uint8_t kDuvFrameI = 'i';  // independent bytes
constexpr uint8_t kDuvFrameBigV = 'V';
constexpr size_t kDuvHeaderBytes = 4;
constexpr size_t kDuvPayloadMax = 1024;  // per field and peer, 'p' and 'v' together
constexpr size_t kDuvFrameMax = 1032;

// Link calls.
int duvInit(int mode, const void* address);
int duvShutdown();
int duvConnect(const char* name, void* recvBuf, size_t recvLen, void* sendBuf, size_t sendLen, void* indexBuf,
               size_t indexLen);
int duvClose(int id);
int duvIsConnected(int id);
int duvSend(int id, const void* data, size_t length, int type);
int duvRecv(int id, void* buffer, size_t size);
int duvGetPeerStatus(int id);
int duvGetAvailableUrgentBufferSize(int id);
int duvGetAvailableBufferSize(int id);

// Per-field triggers: assembly at sub-tick 7, transmission at sub-tick 0.
int duvTrigS();
int duvTrigV();
int duvTrigI(int id);

// Queries.
int duvGetMyGroup();
uint32_t duvGetMyAddr();
int duvGetStatus();
int duvVersion(const char** out);
int duvGetNumRequest();
// Names (11 bytes each) of up to max peers that connected here but were
// never asked for; returns how many.
int duvGetRequest(char* names, int max);

// Addresses and names.
uint32_t duvCreateAddr(const char* category, char letter, int group, int host);
uint32_t duvGetAddr(const char* name);
// Writes the 10-character name and a zero (empty when the address has
// none); 0, or -1 for an empty name.
int duvGetName(char* out, uint32_t address);
int duvGetGroup(const char* name);
int duvStr2Category(const char* name);
// The listening port of an address (8000, or 8100 + X for loopback), and
// the source port its outgoing connections bind (8000 + X), both moved by
// the port offset.
int duvListenPort(uint32_t address);
int duvSourcePort(uint32_t address);
// The loopback peer an accepted connection from 127.0.0.1 belongs to,
// by its source port, in group `group`.
uint32_t duvAddrFromSourcePort(int port, int group);

// Texts.
const char* duvStrError(int code);
int duvPrintErrorMsg(int code);

// Debug dumps (standard output).
struct clist_t;
void clist_dump(const clist_t* record);
// Peer records (this node's own included) whose mutex the calling thread
// holds (tests: a log line's writer must hold none).
int duvRecordLocksHeldForTest();
// Test hook: `fn` runs on the writing thread just before each frame is
// written to a peer's socket, with the peer's id (null: none).
void duvSetWriteHookForTest(void (*fn)(int id));
void hd(const void* address, size_t length);
