// The serial editor road with foreign bytes: a DCU's KE39 packet through
// the command handler's step (handleKE39SioMsg), the tally queue message it
// posts through the Tally thread's reader, and the frame on to the dispatch
// and its handlers; or a frame straight into the dispatch, or wrapped as a
// reply.  Byte 0 picks the road, byte 1 the DCU number or channel; the rest
// is an exact-size copy, so a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"
#include "tally/sio_dispatch.h"
#include "tally/tally_links.h"
#include "tally/tally_sio.h"

namespace {
// The queue message as the Tally thread reads it: the body after the type word.
int Deliver(const void* message, size_t size, int) {
  std::vector<uint8_t> body(static_cast<const uint8_t*>(message) + sizeof(long),
                            static_cast<const uint8_t*>(message) + sizeof(long) + size);
  body.shrink_to_fit();
  tallySio_HandleBody(body.data(), body.size());
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  DcuIf_Slots().TallyMsgq_SendSTally = Deliver;
  Tally_Links().notifySioInput = [](const uint8_t* frame, int length, int channel) {
    notifySioInput(frame, length, channel);
  };
  std::vector<uint8_t> input(data + 2, data + size);
  input.shrink_to_fit();
  const uint8_t* p = input.empty() ? nullptr : input.data();
  const int n = static_cast<int>(input.size());
  const int pick = static_cast<int8_t>(data[1]);
  switch (data[0] % 4) {
    case 0: handleKE39SioMsg(p, n, pick); break;
    case 1: notifySioInput(p, n, pick); break;
    case 2: addDcuOutputData(pick, p, n); break;
    default: addSioOutputData(pick, p, n); break;
  }
  return 0;
}
