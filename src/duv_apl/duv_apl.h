// Host slots of the processor link.  The panel addresses its processors by
// slot number, never by network address:
//   0 this panel, 1 and 2 the switcher units, 3 to 6 DME 1 to 4 (each
//   relayed by a switcher unit and sharing that unit's link), 7 to 10 the
//   virtual panels;
//   pseudo targets 128 (slots 1 and 2), 129 (3 and 5), 130 (4 and 6), 131
//   and 132 (the DME dual-link channel pairs 3/4 and 5/6).
// Each slot has a connection state machine stepped once per field by the
// "Cmd Handler" thread, buffers handed to the packet link, and a receive
// buffer into which the link's bytes are moved during the field.
//
// The host table and the link records are guarded by one mutex (with
// priority inheritance): the connection steps and the unit exchange ("Cmd
// Handler"), assignment changes ("Panel Main") and sends (any thread) hold
// it while they read or change them; the getters below copy out under it.  The receive moves on the field clock
// ("Systimer") never wait on it: they read a snapshot of what they need,
// published after every change under a lock held only for the copy.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int kDuvHostSlots = 11;
constexpr size_t kDuvRecvBufBytes = 102400;
constexpr size_t kDuvSendBufBytes = 63488;
constexpr size_t kDuvIndexBufBytes = 63488;
constexpr int kDuvConnectCountdown = 30;

// Pseudo targets.
constexpr int kDuvTargetSwr = 128;
constexpr int kDuvTargetDme13 = 129;
constexpr int kDuvTargetDme24 = 130;
constexpr int kDuvTargetDpdl34 = 131;
constexpr int kDuvTargetDpdl56 = 132;

// Connection states.
enum DuvHostState : int64_t {
  DUV_HOST_ACTIVE = 0,
  DUV_HOST_WAITING = 1,
  DUV_HOST_CONNECT = 2,
  DUV_HOST_IDLE = 3,
  DUV_HOST_CLOSE = 4,
  DUV_HOST_ERROR = 5,
};

struct DuvAplHost {
  int64_t enabled;
  int64_t status;
  char name[12];  // 10-character link name and a zero
  int handle;     // the link's peer id once the slot's link has been up, -1 before
};

// Per-slot link record.
struct DuvAplPeer {
  int id;       // peer id of the last link request (0 none, negative failed)
  int last;     // peer status at the last check
  char name[16];
  uint8_t* rbuf;  // 102,400 bytes
  uint8_t* sbuf;  // 63,488 bytes
  uint8_t* ibuf;  // 63,488 bytes
  int64_t countdown;
};

extern DuvAplHost DuvApl_host[kDuvHostSlots];
extern const DuvAplHost DuvApl_host_def[kDuvHostSlots];

// Receive buffers; a length above 0 marks a buffer filled and not yet
// consumed ("Systimer" fills only while it is 0, the consumer sets it back).
extern uint8_t DuvApl_RecvBuf[kDuvHostSlots][kDuvRecvBufBytes];
extern std::atomic<int> DuvApl_RecvLen[kDuvHostSlots];

// ---- start-up ------------------------------------------------------------------------
// Host table, link records, this panel's address and the packet link.
void duvApl_init();
void duvApl_initHost();
uint32_t duvApl_getIpAddr();

// ---- connection control --------------------------------------------------------------
// One step of a slot's state machine; 1 when the slot is active after it.
int duvApl_connectHost(int slot);
// 1 when the slot is enabled and active.
int duvApl_checkHostRaw(int slot);
int duvApl_checkHost(int slot);
// Start-up reads of a slot whose link came up (first: 1 at a link start,
// 0 after a unit exchange).
void duvApl_StartupConnecting(int slot, int first);
int64_t duvApl_getHostStatus(int slot);  // -1 outside the table
void duvApl_setHostStatus(int slot, int64_t state);
// The slot's name ("SWR001L001"), copied into out under the host table
// (cut to `size`, kDuvHostNameBytes holds it whole); out, "" outside the
// table.
constexpr size_t kDuvHostNameBytes = sizeof(DuvAplHost::name);
const char* duvApl_getHostName(int slot, char* out, size_t size);
// The name from its network letter on ("L001"), copied the same way.
const char* duvApl_getUnit(int slot, char* out, size_t size);
int duvApl_getAvailableUrgentBufferSize(int slot);
// Copy of a slot's link record (tests and the debugger).
DuvAplPeer duvApl_getPeer(int slot);

// Assignment change of the system setup, with swap detection ("Panel Main").
void duvApl_SysConfigExec();
// Exchange of switcher units 1 and 2 ("Cmd Handler").
void duvApl_SysConfigSwap();
int Duv2Apl_GetEtherStatus(int unit);

// Link buffers of a slot (set on its first step out of idle) and their
// release at module finalisation.
void peerSetBuf(int slot);
void peerAllClearBuf();

// ---- sends ---------------------------------------------------------------------------
// One or more concatenated packets to a slot or pseudo target.  type: 1
// urgent, 2 normal, 3 independent; raw 1: already in wire order (no
// conversion, no drop rule).  1 when handed to at least one slot or
// dropped by a rule, 0 when no slot could take them.
int duvApl_send(int target, const uint8_t* data, int length, int type, int raw);
// Converts and queues to one active slot; 0 when the slot is not active
// or its ring refused the data.
int duvApl_sendRaw(int slot, const uint8_t* data, int length, int type);
// Send log entry, then the link's send; the link's result.
int duv_send_rap(int handle, const uint8_t* data, int length, int type, int slot);
// Called with each send a slot's link took (its bytes as they go on the
// wire, the slot and the send type), on the sending thread under the send
// lock (whole-process tests: the field a packet was handed over in).
// Null: none.
typedef void (*DuvAplSendObserver)(int slot, const uint8_t* data, int length, int type);
void duvApl_SetSendObserverForTest(DuvAplSendObserver observer);

// ---- receive -------------------------------------------------------------------------
// Moves received bytes into the receive buffers (sub-ticks 1 to 13).
void duvApl_getRecvData();
// Slots 0 to 4; a larger slot logs "array over" and gives slot 4's
// buffer start and length.
uint8_t* duvApl_GetRecvBuf(int slot, int offset);
int duvApl_GetRecvLen(int slot);
void duvApl_SetRecvLen(int slot, int length);
// The receive dispatch hands back a slot's buffer whose last `length`
// bytes from `offset` are the start of a packet still arriving: they move
// to the buffer's start and the next batch is read in behind them.  0
// (nothing kept) when they leave no room for the rest.
int duvApl_CarryRecvTail(int slot, int offset, int length);
// Bytes kept at the start of a slot's receive buffer for the next batch.
int duvApl_GetRecvCarry(int slot);

// Whether the calling thread holds the send lock (tests: a log line's
// writer must not).
bool duvApl_SendLockHeldForTest();

// Forget everything (tests only): table, records, receive lengths.
void duvApl_ResetForTest();
