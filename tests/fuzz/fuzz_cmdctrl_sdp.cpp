// One SDP packet through the decode walk into a DME slot's image (every
// channel of its bit map, the snapshot status decoders among them) and
// the knob lookup.
#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/qdecmd_set.h"
#include "duv_cmd/zvkbuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool built = false;
  if (!built) {
    qdeCmd_initTable(QdecTbl);
    built = true;
  }
  if (size < 1) return 0;
  const int slot = 3 + (data[0] & 3);
  const PktView packet(data + 1, size - 1);
  qdeCmd_decode(packet, QdecTbl, QdeBuf_TallySlot(slot));
  uint64_t io = 0;
  if (const QDE_CMD_TBL* leaf = qdeCmd_getTable(packet, 3, QdecTbl, &io)) {
    qdeCmd_getKnob(leaf);
    qdeCmd_getName(leaf);
  }
  return 0;
}
