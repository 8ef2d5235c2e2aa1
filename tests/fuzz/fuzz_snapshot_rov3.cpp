// One answer of the switcher's snapshot register items (group A2) through
// the command tree's decode walk with the snapshot memories' decoders
// installed: the input after its first byte is the packet from byte 4 on
// (the item), behind a protocol byte, a length that may claim more or
// fewer bytes than follow, and the group byte.
#include <cstring>
#include <vector>

#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"
#include "snapshot/ss_install.h"
#include "snapshot/ss_zvkx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool built = false;
  if (!built) {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
    Snapshot_InstallHooks();
    built = true;
  }
  if (size < 2 || size > 4096) return 0;
  const int unit = 1 + (data[0] & 1);
  const size_t body = size - 1;
  // The length field: the true one, or one byte off, or the input's own.
  size_t claimed = body + 1;
  if (data[0] & 2) claimed += (data[0] & 4) ? 1 : static_cast<size_t>(-1);
  std::vector<uint8_t> p(3 + 1 + body);
  p[0] = 0x0A;
  p[1] = static_cast<uint8_t>(claimed >> 8);
  p[2] = static_cast<uint8_t>(claimed);
  p[3] = 0xA2;
  memcpy(p.data() + 4, data + 1, body);
  zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(unit),
                 ZvkXBuf_TallyUnit(unit), nullptr);
  return 0;
}
