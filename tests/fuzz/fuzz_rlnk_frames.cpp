// Router-bus frames: the first byte picks the station id (0, 1 master,
// else an ordinary station) and the entry; the rest is either a whole DCU
// packet for the command handler's entries, router-bus data for the
// dispatcher and the page-data and name decoders (local-name requests
// into the real ring), or the menu's name-export command.  Each input is an
// exact-size copy, so a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"

namespace {
std::vector<uint8_t> g_master(setup_layout::kMasterSize);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  SetupMasterPanel = g_master.data();
  Rlnk_Slots().localNameRequest = localNameRequest;
  const uint8_t mode = data[0];
  const uint8_t ids[4] = {0, 1, 6, 255};
  me_adr = ids[mode & 3];
  std::vector<uint8_t> in(data + 1, data + size);
  const int n = static_cast<int>(in.size());
  switch ((mode >> 2) & 7) {
    case 0: rlnkMainSndDuvMsg(in.data(), n, 1); break;
    case 1: rlnkSetSendFlag(in.data(), n); break;
    case 2: rlnkSetStationId(in.data(), n); break;
    case 3: transfer_data(n, in.data()); break;
    case 4: rtrctrl_check_name(n, in.data()); break;
    case 5: rlnkt_XptResult(n, in.data()); break;
    case 6: getSetupdataNameExport(1, n, in.data()); break;
    default: {
      if (n > 0xFFFF) return 0;
      const uint16_t len = static_cast<uint16_t>(n);
      const uint8_t* bufs[1] = {in.data()};
      rlnk_cp(1, &len, bufs);
      name_saved_check();
      rlnk_tbl_send();
    }
  }
  return 0;
}
