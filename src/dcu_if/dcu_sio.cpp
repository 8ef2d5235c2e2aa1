// The DCU's KE39 serial boards: editor frames on to the tally queue, and
// the serial mode each board reports.

#include <sys/ipc.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "common/flog.h"
#include "common/msgq.h"
#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"
#include "duv/pktview.h"

namespace {

constexpr uint8_t kSerialIn = 0xC8, kModeReport = 0xF0;
// The packet bytes before the editor frame: 05, count, device, command, one byte.
constexpr int kFrameAt = 6;
// The tally queue message after its type word: category, sub-category,
// DCU number, packet length, then the packet.
constexpr int kHead = 16;
constexpr int kPacketMax = kStdMsgBodySize - kHead;
// A full queue is said on the first drop of a run and every this many after.
constexpr uint32_t kFullLogEvery = 100;

std::atomic<uint32_t> g_dropped_in_a_row{0};

void put32(uint8_t* at, int32_t v) { std::memcpy(at, &v, sizeof v); }

void post_serial_in(PktView p, int dcu) {
  const int n = p.be16(1) + 3;
  // The count comes from the DCU: the packet it names must lie within what
  // was received and hold at least the editor frame's count byte.
  if (n > static_cast<int>(p.size()) || n <= kFrameAt || n > kPacketMax) {
    flog2("dcu", "handleKE39SioMsg: DCU%d frame of %d bytes (%zu received) dropped\n", dcu, n, p.size());
    return;
  }
  StdMsg_QueueMessage m;
  m.mtype = 1;
  uint8_t* body = reinterpret_cast<uint8_t*>(&m.body);
  put32(body, STDMSG_CAT_DUV2);
  put32(body + 4, 0);
  put32(body + 8, dcu);
  put32(body + 12, n);
  std::memcpy(body + kHead, p.data(), static_cast<size_t>(n));
  auto send = DcuIf_Slots().TallyMsgq_SendSTally;
  if (send && send(&m, static_cast<size_t>(kHead + n), IPC_NOWAIT) == 0) {
    g_dropped_in_a_row.store(0, std::memory_order_relaxed);
    return;
  }
  // The post never waits: a full (or missing) tally queue loses the frame,
  // said at the start of a run of losses and then every 100th.
  const uint32_t k = g_dropped_in_a_row.fetch_add(1, std::memory_order_relaxed) + 1;
  if (k % kFullLogEvery == 1)
    flog2("dcu", "handleKE39SioMsg: DCU%d tally queue full, %u lost in a row\n", dcu, k);
}

}  // namespace

void handleKE39SioMsg(const uint8_t* packet, int length, int dcu) {
  const PktView p(packet, length > 0 ? static_cast<size_t>(length) : 0);
  if (!p.has(0, 5) || dcu < 1 || dcu > kDcuUnits) {
    flog2("dcu", "handleKE39SioMsg: packet of %d bytes from DCU%d dropped\n", length, dcu);
    return;
  }
  switch (p[4]) {
    case kSerialIn:
      post_serial_in(p, dcu);
      return;
    case kModeReport:
      if (p.has(5))
        Dcu_SetKE39SioMode(dcu, p[5]);
      else
        flog2("dcu", "handleKE39SioMsg: DCU%d mode report without its mode\n", dcu);
      return;
    default:
      return;
  }
}

void handleKE39Sio_ResetForTest() { g_dropped_in_a_row.store(0); }
