// Command buffers and the command synchronizer: processor packets stored
// during one field (inside start/end blocks) leave together at the end of
// the timeline's field cycle, on the urgent rings of every destination
// host slot at once, or wait for the next field when any ring lacks room.
#pragma once
#include <cstddef>
#include <cstdint>

// A byte buffer of fixed capacity.
struct TL_CmdBuf {
  uint8_t* data;
  size_t length;
  size_t capacity;
};
void TL_CmdBuf_init(TL_CmdBuf* buf, size_t capacity);  // zeroed storage
void TL_CmdBuf_memfree(TL_CmdBuf* buf);
size_t TL_CmdBuf_getLen(const TL_CmdBuf* buf);
// The data, or "" when there is no storage or nothing in it.
const uint8_t* TL_CmdBuf_get(const TL_CmdBuf* buf);
void TL_CmdBuf_free(TL_CmdBuf* buf);  // length 0, storage kept
// 1 appended, 0 when it does not fit (nothing appended).
int TL_CmdBuf_concat(TL_CmdBuf* buf, const uint8_t* bytes, size_t count);

constexpr int TL_SYNC_SLOTS = 11;          // host slots 0..10
constexpr size_t TL_SYNC_BUF_BYTES = 1024;

struct TL_CmdSynchronizer {
  TL_CmdBuf* send;   // [TL_SYNC_SLOTS], sent by the interval
  TL_CmdBuf* store;  // [TL_SYNC_SLOTS], collecting
  int32_t nesting;
  int32_t sync;
};
extern TL_CmdSynchronizer* TL_CmdSynchronizer_p_singleton;

TL_CmdSynchronizer* TL_CmdSynchronizer_getStrct();
// Frees the singleton (Panel Main's finalisation).
void TL_CmdSynchronizer_initStrct();
void TL_CmdSynchronizer_syncStart(TL_CmdSynchronizer* s);
void TL_CmdSynchronizer_syncEnd(TL_CmdSynchronizer* s);
void TL_CmdSynchronizer_cmdSyncStart();
void TL_CmdSynchronizer_cmdSyncEnd();
// Destination: a host slot 0..10 (only inside a block), or a pseudo
// target 128 (switcher units), 129 (DME 1 and 3), 130 (DME 2 and 4).  1
// when stored for at least one slot.
int TL_CmdSynchronizer_sendCmd(TL_CmdSynchronizer* s, int dest, uint8_t pid, const uint8_t* packet, size_t length);
// The same on the singleton; in Simul mode 2 a pseudo target with one
// slot connected narrows to it.
int TL_CmdSynchronizer_cmdSendCmd(int dest, uint8_t pid, const uint8_t* packet, size_t length);
// The per-field release ("Timeline" only).  1 when both banks went out.
int TL_CmdSynchronizer_interval();

// The processor link as the synchronizer sees it (tests put fakes here;
// null restores the link).
struct TlSyncLink {
  int (*checkHost)(int slot);
  int (*availableUrgent)(int slot);
  int (*send)(int slot, const uint8_t* data, int length, int type, int raw);
  int (*simulMode)();
};
void TL_CmdSynchronizer_SetLinkForTest(const TlSyncLink* link);
