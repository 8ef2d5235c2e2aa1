/*
 * Numbers progress records, packs each into seven big-endian bytes and hands it to the menu
 * message sender.
 */
#include "file/file_progress.h"

#include <atomic>

#include "pnlmain/pnlmain_send.h"

namespace {
std::atomic<uint16_t> g_FP_id{0};
void put_be16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
}  // namespace

// Relaxed order suffices because the counter guards no other data; fetch_add alone keeps
// concurrent callers apart.
int fileProgressGetFreeId() { return g_FP_id.fetch_add(1, std::memory_order_relaxed); }

void fileProgressRecord(int id, int a, int b, uint8_t out[kFileProgressSize]) {
  out[0] = 3;
  // Only the low 16 bits go out: 65,537 is sent as 1.
  put_be16(out + 1, id);
  put_be16(out + 3, a);
  put_be16(out + 5, b);
}

bool fileProgressSend(int id, int a, int b) {
  uint8_t rec[kFileProgressSize];
  fileProgressRecord(id, a, b, rec);
  return pnlMain_send_genMsg(kFileProgressSubType, kFileProgressSize, rec) != 0;
}

void fileProgress_ResetForTest() { g_FP_id.store(0); }
