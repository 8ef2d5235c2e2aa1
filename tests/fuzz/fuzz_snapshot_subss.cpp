// One sub snapshot answer (group A2 items D0-D6) through the command
// tree's decode walk with the snapshot memories' decoders installed, then
// the same bytes straight into the sub snapshot decoder: the input after
// its first byte is the packet from byte 4 on (the item), behind a
// protocol byte, a length that may claim more or fewer bytes than follow,
// and the group byte.  The first byte also picks the unit and, for the
// straight call, the item.
#include <cstring>
#include <vector>

#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"
#include "snapshot/ss_install.h"
#include "snapshot/ss_zvkx_sub.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool built = false;
  if (!built) {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
    Snapshot_InstallHooks();
    built = true;
  }
  if (size < 2 || size > 512) return 0;
  const int unit = 1 + (data[0] & 1);
  const size_t body = size - 1;
  size_t claimed = body + 1;
  if (data[0] & 2) claimed += (data[0] & 4) ? 1 : static_cast<size_t>(-1);
  std::vector<uint8_t> p(3 + 1 + body);
  p[0] = 0x0A;
  p[1] = static_cast<uint8_t>(claimed >> 8);
  p[2] = static_cast<uint8_t>(claimed);
  p[3] = 0xA2;
  memcpy(p.data() + 4, data + 1, body);
  // Mostly sub snapshot items: the item byte from a short list.
  static constexpr uint8_t kItems[8] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD5, 0xD6, 0xD3, 0xD3};
  if (data[0] & 8) p[4] = kItems[(data[0] >> 4) & 7];
  const PktView view(p.data(), p.size());
  zvkXCmd_decode(view, 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(unit), ZvkXBuf_TallyUnit(unit), nullptr);
  zvkXCmd_dec_sub_ss(view, 5, kZvkModeStore, nullptr, 0, ZvkXBuf_TallyUnit(unit), 0);
  return 0;
}
