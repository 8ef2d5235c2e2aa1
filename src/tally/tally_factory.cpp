// The factory payload of the tally section: what a panel starts with
// before anything is set up.
#include <algorithm>
#include <cstring>

#include "tally/sio_port.h"
#include "tally/tally_setup.h"

using namespace tally_setup;

namespace {
void fill16(uint8_t* p, size_t count, uint16_t v) {
  for (size_t i = 0; i < count; ++i) tally_put16(p + 2 * i, v);
}
// Parallel-output records: no map, no address, no output.
void parout_defaults(uint8_t* p, size_t records) {
  for (size_t n = 0; n < records; ++n) {
    uint8_t* r = p + n * kParoutRec;
    std::memset(r, 0, kParoutRec);
    r[0] = 0xFF;
    fill16(r + 2, 1, 0xFFFF);
    fill16(r + 8, 1, 0xFFFF);
  }
}
// An external box: nothing set, not enabled.
void box_defaults(uint8_t* p) {
  fill16(p, 5, 0xFFFF);
  fill16(p + 10, 1, 0);
}
}  // namespace

void tallySetup_FactoryPayload(uint8_t* payload, size_t size) {
  if (!payload || size < kFileData) return;
  std::memset(payload, 0, size);
  // Offsets unset, so that no address is claimed before it is set up.
  fill16(payload + 14, 4, 0xFFFF);
  fill16(payload + kEnableList, 128, 0xFFFF);
  fill16(payload + kCopy, 1024 * 2, 0xFFFF);
  fill16(payload + kWiring, 8192, 0xFFFF);
  parout_defaults(payload + kParout, 2 * kOutputs);
  for (int r = 0; r < kEnableRecords; ++r) {
    uint8_t* rec = payload + kEnableRec + static_cast<size_t>(r) * 8;
    fill16(rec + 2, 2, 0xFFFF);
  }
  for (int b = 0; b < kBoxes; ++b)
    box_defaults(payload + tally_box_offset(b));
  fill16(payload + kOptValue, 1, 0xFFFF);
  fill16(payload + kPreXpt, 1, 0xFFFF);
  // Router crosspoint requests for every destination are carried out.
  std::memset(payload + kDestBitmapA, 0xFF, 128);
  std::memset(payload + kDestBitmapB, 0xFF, 128);
  // GPI port maps unassigned, format-change words unset.
  std::memset(payload + 42158, 0xFF, 2 * 70 + 2 * 326);
  fill16(payload + 54748, 1248 / 2, 0xFFFF);
  // Master settings: automatic tally master.
  payload[kPayGpiMaster + 0] = 255;
  payload[kPayGpiMaster + 1] = 255;
  payload[kPayGpiMaster + 2] = 255;
  payload[kPayGpiMaster + 3] = 1;
  // Serial tally lines: kind 0, the 128-source form, sources generated.
  fill16(payload + kPaySerSrc1, 6 * 128, 0xFFFF);
  fill16(payload + kPaySerSrc2, 6 * 128, 0xFFFF);
  parout_defaults(payload + kPayParout34, 2 * kOutputs);
  sioPort_FactoryPayload(payload, size);
}
