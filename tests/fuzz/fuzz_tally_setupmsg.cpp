// The tally setup messages of the menu (sub-type 12): the first byte picks
// one of the item codes (set or read) or leaves the bytes as they are;
// the message handed over is an exact-size copy, so a read past it is
// caught.  Replies are taken and dropped.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "slots/pnlmain_slots.h"
#include "tally/tally_links.h"
#include "tally/tally_menu.h"
#include "tally/tally_setup.h"

namespace {
std::vector<uint8_t> g_master(setup_layout::kMasterSize);
uint8_t g_buslink[4288];
constexpr uint16_t kCodes[] = {0xA000, 0xA010, 0xA100, 0xA101, 0xA400, 0xA410, 0xA500, 0x2000, 0x2010, 0x2100,
                               0x2101, 0x2400, 0x2410, 0x2500, 0x8100, 0x8101, 0x8103, 0x8114, 0x0104, 0x8201,
                               0x8205, 0x82B3, 0x0243, 0x8401, 0x0411, 0x8500, 0x0500, 0x9001, 0x9003, 0x1004,
                               0x8002, 0x0012, 0x1000, 0xC100, 0x9100, 0x9101, 0x9102, 0x1100, 0x1102, 0x9180,
                               0x9181, 0x9182, 0x1180, 0x1182, 0x9200, 0x1200, 0x9280, 0x1280, 0x9300, 0x1300,
                               0x9380, 0x9400, 0x9401, 0x1400, 0x1401, 0x9480, 0x9481, 0x1480, 0x1481, 0x9500,
                               0x1500, 0x9501, 0x9502, 0x9523, 0x1528, 0x9530, 0x1530, 0xD000, 0xD001, 0xD002, 0xD003,
                               0x5000, 0x5001, 0x5002, 0x8300, 0x0300};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 600) return 0;
  SetupMasterPanel = g_master.data();
  static const bool placed = (fldata_ptr_set(), tallySetup_fldatafromSRAM(), true);
  (void)placed;
  PnlMain_Links().MenuIf_SendMsgFromPnl = [](const void*, int) { return 1; };
  Tally_Links().BusLinkSetup_Get = [](uint8_t* out) { return std::memcpy(out, g_buslink, sizeof g_buslink), true; };
  Tally_Links().BusLinkSetup_Edit = [](bool (*edit)(uint8_t*, void*), void* c) { return edit(g_buslink, c); };
  std::vector<uint8_t> m;
  const uint8_t pick = data[0];
  if (pick < 2 * std::size(kCodes)) {
    const uint16_t code = kCodes[pick % std::size(kCodes)];
    m = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
  }
  m.insert(m.end(), data + 1, data + size);
  m.shrink_to_fit();
  tallyStupCmd_decode(static_cast<int>(m.size()), m.empty() ? nullptr : m.data());
  return 0;
}
