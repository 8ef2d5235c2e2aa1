#include "timeline/tl_cmdsync.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "common/flog.h"
#include "duv_apl/duv_apl.h"
#include "setup/setup_system.h"

TL_CmdSynchronizer* TL_CmdSynchronizer_p_singleton = nullptr;

namespace {

// Pseudo targets and their host slots, in this order.
constexpr struct {
  int dest, slot;
} bmAssoc[] = {{128, 1}, {128, 2}, {129, 3}, {129, 5}, {130, 4}, {130, 6}};

const TlSyncLink kLink = {duvApl_checkHost, duvApl_getAvailableUrgentBufferSize, duvApl_send, pnlStup_getSimulMode};
const TlSyncLink* g_link = &kLink;

// g_store: the store bank's appends, the block count and flag, the bank
// exchange and the singleton's life.  g_send: the send bank while it goes
// out (only "Timeline" and the final free take it).  Order: g_send, then
// g_store; neither is held across a call out of the synchronizer except
// the hand-over to the processor link under g_send.
pthread_mutex_t g_store = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t g_send = PTHREAD_MUTEX_INITIALIZER;

// Blocks opened on a thread other than the one running the interval
// ("Timeline"), and the fields the exchange has waited for them to end (a
// group stored from another thread would otherwise leave split over two
// fields).  Under g_store.
constexpr int kHoldFields = 4;
bool g_interval_known = false;
pthread_t g_interval_thread;
int g_other_open = 0;
int g_held = 0;
bool other_thread_locked() { return g_interval_known && !pthread_equal(pthread_self(), g_interval_thread); }

struct Lock {
  pthread_mutex_t* m;
  explicit Lock(pthread_mutex_t* mu) : m(mu) { pthread_mutex_lock(m); }
  ~Lock() { pthread_mutex_unlock(m); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

TL_CmdSynchronizer* create_locked() {
  if (TL_CmdSynchronizer_p_singleton) return TL_CmdSynchronizer_p_singleton;
  auto* s = static_cast<TL_CmdSynchronizer*>(calloc(1, sizeof(TL_CmdSynchronizer)));
  auto* banks = static_cast<TL_CmdBuf*>(calloc(2 * TL_SYNC_SLOTS, sizeof(TL_CmdBuf)));
  if (!s || !banks) {
    free(s);
    free(banks);
    flog(ERR_PFX "TL_CmdSynchronizer: memory full\n");
    return nullptr;
  }
  s->send = banks;
  s->store = banks + TL_SYNC_SLOTS;
  for (int i = 0; i < 2 * TL_SYNC_SLOTS; ++i) TL_CmdBuf_init(&banks[i], TL_SYNC_BUF_BYTES);
  TL_CmdSynchronizer_p_singleton = s;
  return s;
}

// Appends {pid, packet} to a slot's store buffer.
int concat_store_locked(TL_CmdSynchronizer* s, int slot, uint8_t pid, const uint8_t* packet, size_t length) {
  TL_CmdBuf* b = &s->store[slot];
  if (!b->data || length + b->length + 1 > b->capacity) return 0;
  TL_CmdBuf_concat(b, &pid, 1);
  TL_CmdBuf_concat(b, packet, length);
  return 1;
}

// One try to send the send bank: every slot's share fits its urgent ring,
// or nothing leaves.
bool sync_send(TL_CmdBuf* bank) {
  bool any = false;
  for (int slot = 1; slot < TL_SYNC_SLOTS; ++slot) {
    const size_t n = bank[slot].length;
    if (n > 0) any = true;
    if (n > 0 && static_cast<long>(n) > static_cast<long>(g_link->availableUrgent(slot))) return false;
  }
  if (any) {
    bool sent[TL_SYNC_SLOTS] = {};
    bool one = false;
    for (int slot = 1; slot < TL_SYNC_SLOTS; ++slot) {
      if (bank[slot].length == 0) continue;
      sent[slot] = g_link->send(slot, bank[slot].data, static_cast<int>(bank[slot].length), 1, 0) > 0;
      one = one || sent[slot];
    }
    if (!one) return false;
    // The others have left: a slot whose hand-over failed loses its share
    // with them, and says so.
    for (int slot = 1; slot < TL_SYNC_SLOTS; ++slot)
      if (bank[slot].length > 0 && !sent[slot])
        flog2("tl", WARN_PFX "TL_CmdSynchronizer: host slot %d: %zu bytes lost (hand-over failed)\n", slot,
              bank[slot].length);
  }
  for (int slot = 1; slot < TL_SYNC_SLOTS; ++slot) TL_CmdBuf_free(&bank[slot]);
  return true;
}

}  // namespace

// ---- TL_CmdBuf ---------------------------------------------------------------------------------

void TL_CmdBuf_init(TL_CmdBuf* buf, size_t capacity) {
  if (!buf) return;
  buf->data = static_cast<uint8_t*>(calloc(capacity ? capacity : 1, 1));
  buf->length = 0;
  buf->capacity = buf->data ? capacity : 0;
}

void TL_CmdBuf_memfree(TL_CmdBuf* buf) {
  if (!buf) return;
  free(buf->data);
  buf->data = nullptr;
  buf->length = buf->capacity = 0;
}

size_t TL_CmdBuf_getLen(const TL_CmdBuf* buf) { return buf ? buf->length : 0; }

const uint8_t* TL_CmdBuf_get(const TL_CmdBuf* buf) {
  static const uint8_t kEmpty[1] = {0};
  return (buf && buf->data && buf->length) ? buf->data : kEmpty;
}

void TL_CmdBuf_free(TL_CmdBuf* buf) {
  if (buf) buf->length = 0;
}

int TL_CmdBuf_concat(TL_CmdBuf* buf, const uint8_t* bytes, size_t count) {
  if (!buf || !buf->data || (count && !bytes) || count > buf->capacity - buf->length) return 0;
  if (count) memcpy(buf->data + buf->length, bytes, count);
  buf->length += count;
  return 1;
}

// ---- synchronizer ------------------------------------------------------------------------------

TL_CmdSynchronizer* TL_CmdSynchronizer_getStrct() {
  Lock l(&g_store);
  return create_locked();
}

void TL_CmdSynchronizer_initStrct() {
  Lock ls(&g_send);
  Lock l(&g_store);
  TL_CmdSynchronizer* s = TL_CmdSynchronizer_p_singleton;
  if (!s) return;
  TL_CmdBuf* banks = s->send < s->store ? s->send : s->store;
  for (int i = 0; i < 2 * TL_SYNC_SLOTS; ++i) TL_CmdBuf_memfree(&banks[i]);
  free(banks);
  free(s);
  TL_CmdSynchronizer_p_singleton = nullptr;
  g_other_open = 0;
  g_held = 0;
}

void TL_CmdSynchronizer_syncStart(TL_CmdSynchronizer* s) {
  if (!s) return;
  Lock l(&g_store);
  ++s->nesting;
  s->sync = 1;
  if (other_thread_locked()) ++g_other_open;
}

void TL_CmdSynchronizer_syncEnd(TL_CmdSynchronizer* s) {
  if (!s) return;
  Lock l(&g_store);
  if (other_thread_locked() && g_other_open > 0 && --g_other_open == 0) g_held = 0;
  if (s->nesting > 0 && --s->nesting > 0) return;
  s->sync = 0;
}

void TL_CmdSynchronizer_cmdSyncStart() { TL_CmdSynchronizer_syncStart(TL_CmdSynchronizer_getStrct()); }
void TL_CmdSynchronizer_cmdSyncEnd() { TL_CmdSynchronizer_syncEnd(TL_CmdSynchronizer_getStrct()); }

int TL_CmdSynchronizer_sendCmd(TL_CmdSynchronizer* s, int dest, uint8_t pid, const uint8_t* packet, size_t length) {
  if (!s || (length && !packet)) return 0;
  if (dest >= 128) {
    bool any_pair = false;
    for (const auto& a : bmAssoc)
      if (a.dest == dest) {
        any_pair = true;
        if (!g_link->checkHost(a.slot)) return 0;
      }
    if (!any_pair) return 0;
    // All slots of the pair in one hold of the lock: an exchange between
    // them would send the halves of one group in different fields.
    Lock l(&g_store);
    if (s->sync != 1) return 0;
    int stored = 0;
    for (const auto& a : bmAssoc)
      if (a.dest == dest && concat_store_locked(s, a.slot, pid, packet, length)) stored = 1;
    return stored;
  }
  if (dest < 0 || dest >= TL_SYNC_SLOTS) return 0;
  Lock l(&g_store);
  if (s->sync != 1) return 0;
  return concat_store_locked(s, dest, pid, packet, length);
}

int TL_CmdSynchronizer_cmdSendCmd(int dest, uint8_t pid, const uint8_t* packet, size_t length) {
  if (g_link->simulMode() == 2)
    for (int d = 128; d <= 130; ++d) {
      if (dest != d) continue;
      int first = 0, second = 0;
      for (const auto& a : bmAssoc)
        if (a.dest == d) (first ? second : first) = a.slot;
      const bool c1 = g_link->checkHost(first) != 0, c2 = g_link->checkHost(second) != 0;
      if (c1 && !c2) dest = first;
      if (!c1 && c2) dest = second;
    }
  return TL_CmdSynchronizer_sendCmd(TL_CmdSynchronizer_getStrct(), dest, pid, packet, length);
}

int TL_CmdSynchronizer_interval() {
  Lock ls(&g_send);
  TL_CmdSynchronizer* s = TL_CmdSynchronizer_getStrct();
  if (!s) return 0;
  if (!sync_send(s->send)) return 0;
  bool outstayed = false;
  {
    Lock l(&g_store);
    g_interval_thread = pthread_self();
    g_interval_known = true;
    if (g_other_open == 0) {
      g_held = 0;
    } else if (g_held < kHoldFields) {
      ++g_held;  // the block ends in a later field: its group leaves whole then
      return 1;
    } else if (g_held == kHoldFields) {
      ++g_held;  // one line per block that outstays the wait
      outstayed = true;
    }
    TL_CmdBuf* t = s->send;
    s->send = s->store;
    s->store = t;
  }
  if (outstayed)
    flog2("tl", WARN_PFX "TL_CmdSynchronizer: block open %d fields: exchanged\n", kHoldFields);
  return sync_send(s->send) ? 1 : 0;
}

void TL_CmdSynchronizer_SetLinkForTest(const TlSyncLink* link) { g_link = link ? link : &kLink; }
