// One VUR2 packet through the decode walk (both modes, either unit) and
// the knob lookup; the clip queries then read what it left.
#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/zvkcmd_set.h"
#include "duv_cmd/zvkbuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool built = false;
  if (!built) {
    zvkCmd_initTable(ZvkcTbl);
    built = true;
  }
  if (size < 1) return 0;
  const int mode = data[0] & 1;
  const int unit = 1 + ((data[0] >> 1) & 1);
  const PktView packet(data + 1, size - 1);
  zvkCmd_decode(packet, 2, ZvkcTbl, mode, ZvkFlag_TallyUnit(unit), ZvkBuf_TallyUnit(unit));
  uint64_t fo = 0, io = 0;
  uint16_t variant = 0;
  if (const ZVK_CMD_TBL* leaf = zvkCmd_getTable(packet, 2, ZvkcTbl, &fo, &io, &variant)) {
    zvkCmd_getKnob(leaf);
    zvkCmd_getName(leaf);
  }
  ZvkFmClipTime t;
  for (int ch = 0; ch < 20; ++ch) ZvkGetFMClipCurTime(ch, &t);
  ZvkGetFMClipCueupEndStatus(0xFFFFF);
  return 0;
}
