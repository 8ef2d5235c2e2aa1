// The serial port items of the tally setup messages (codes 0xB000 to
// 0xB9FF, set or read) and the serial interface port answers of a DCU
// (device 0x40 to 0x67): the first byte picks the road and, for the menu,
// one of the item codes; the bytes handed over are an exact-size copy, so
// a read past them is caught.  Menu replies and DCU requests are dropped.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "slots/pnlmain_slots.h"
#include "tally/sio_port.h"
#include "tally/tally_menu.h"

namespace {
std::vector<uint8_t> g_master(setup_layout::kMasterSize);
constexpr uint16_t kCodes[] = {0xB000, 0xB001, 0xB002, 0xB00F, 0xB010, 0xB011, 0xB012, 0xB01F, 0xB100, 0xB101,
                               0xB200, 0xB201, 0xB300, 0xB301, 0xB302, 0xB400, 0xB401, 0xB405, 0xB406, 0xB500,
                               0xB700, 0xB800, 0xB802, 0xB900, 0xB903, 0xB904, 0xB914, 0x3000, 0x3101, 0x3904};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64) return 0;
  SetupMasterPanel = g_master.data();
  PnlMain_Links().MenuIf_SendMsgFromPnl = [](const void*, int) { return 1; };
  DcuIf_Slots().recvIf520SioProtocol = recvIf520SioProtocol;
  DcuIf_Slots().recvIf520SioCtrl = recvIf520SioCtrl;
  const uint8_t pick = data[0];
  std::vector<uint8_t> m;
  if (pick >= 0xF0) {
    // A DCU answer: the rest of the bytes as the packet.
    m.assign(data + 1, data + size);
    m.shrink_to_fit();
    handleIf520SioMsg(m.empty() ? nullptr : m.data(), static_cast<int>(m.size()), pick & 0x07);
  } else {
    if (pick < std::size(kCodes)) m = {static_cast<uint8_t>(kCodes[pick] >> 8), static_cast<uint8_t>(kCodes[pick])};
    m.insert(m.end(), data + 1, data + size);
    m.shrink_to_fit();
    tallyStupCmd_decode(static_cast<int>(m.size()), m.empty() ? nullptr : m.data());
  }
  // One report-back step now and then walks what the items marked.
  if (pick & 0x01) SerialPortSetup_WriteToMenu();
  return 0;
}
