// One ROV3 packet through the decode walk (both modes), the knob lookup
// and the length-order check.
#include <cstring>

#include "cmd_ctrl/cmd_recv.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool built = false;
  static uint8_t follow[4];
  if (!built) {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
    built = true;
  }
  if (size < 1) return 0;
  const int mode = data[0] & 1;
  const int unit = 1 + ((data[0] >> 1) & 1);
  const PktView packet(data + 1, size - 1);
  zvkXCmd_decode(packet, 3, ZvkXcTbl, mode, ZvkXFlag_TallyUnit(unit), ZvkXBuf_TallyUnit(unit), follow);
  uint64_t fo = 0, io = 0;
  uint16_t variant = 0;
  if (const ZVK_CMD_TBL* leaf = zvkXCmd_getTable(packet, 3, ZvkXcTbl, &fo, &io, &variant)) {
    zvkCmd_getKnob(leaf);
    zvkCmd_getName(leaf);
  }
  static uint8_t copy[65536 + 8];
  const size_t n = size - 1 < sizeof copy ? size - 1 : sizeof copy;
  memcpy(copy, data + 1, n);
  check_endian(copy, static_cast<int>(n));
  return 0;
}
