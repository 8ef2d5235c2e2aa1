// Posting to another module's queue by key, without creating it.
#include "pmp_if/pmp_queue.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/sysinfo.h"

namespace {

// The id of each queue is looked up once per key, and again when the
// queue was removed and created anew by its owner.
struct CachedQueue {
  std::atomic<int> key{-1};
  std::atomic<int> id{-1};
};
CachedQueue g_cache[3];

CachedQueue* Slot(int offset) {
  switch (offset) {
    case PMP_QUEUE_OUTPUT:
      return &g_cache[0];
    case PMP_QUEUE_PNLMAIN:
      return &g_cache[1];
    case PMP_QUEUE_PNLMAIN_V:
      return &g_cache[2];
    default:
      return nullptr;
  }
}

int Lookup(CachedQueue* c, int key, bool fresh) {
  if (!fresh && c->key.load() == key && c->id.load() >= 0) return c->id.load();
  int id = Msgq_OpenOther(key);
  c->id.store(id);
  c->key.store(key);
  return id;
}

}  // namespace

int PmpQueue_PostByKey(int offset, const void* body, size_t size) {
  CachedQueue* c = Slot(offset);
  if (c == nullptr || body == nullptr || size > kStdMsgBodySize) return -1;
  StdMsg_QueueMessage msg;
  msg.mtype = 1;
  memcpy(&msg.body, body, size);
  int key = Msgq_Key(System_GetUid(), offset);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int id = Lookup(c, key, attempt > 0);
    if (id < 0) return 1;
    errno = 0;
    if (Msgq_Send(id, &msg, size) == 0) return 0;
    if (errno != EIDRM && errno != EINVAL) return -1;
  }
  return -1;
}
