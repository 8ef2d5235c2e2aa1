// Codec engine decode over a small tree of generic stores (single items,
// arrays, the fix-up commands), the lookups, the DME decode and the menu
// packet filter.  Every packet is an exact-size copy, so a read past it is
// caught; the images are checked for writes outside their items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/xsys.h"
#include "duv_cmd/cmdlog.h"
#include "duv_cmd/zvkbuf.h"
#include "duv_cmd/zvkcmd.h"

namespace {

void quiet(int, const char*) {}

// root 03 -> groups 30 (array 4 x 5), 20 (setup: 81 single 9, 90 single 8,
// A2 single 8, A8 single 10, C0 array 2 x 16, C1 array 3 x 7), 16 (array 8 x 6)
ZVK_CMD_TBL kSetup[] = {
    {0x81, 1, 0, 0, 9, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x90, 1, 0, 9, 8, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xA2, 1, 0, 17, 8, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xA8, 1, 0, 25, 10, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xC0, 1, 2, 35, 32, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xC1, 2, 3, 67, 21, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 0x0F, 0, 0xFFFF, nullptr, nullptr},
};
ZVK_CMD_TBL kGroups[] = {
    {0x30, 1, 4, 0, 20, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x20, 2, 3, 20, 88, kSetup, 6, nullptr, nullptr, 0x17, 0, 0xFFFF, nullptr, nullptr},
    {0x16, 5, 8, 108, 48, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 0x27, 0, 0xFFFF, nullptr, nullptr},
};
ZVK_CMD_TBL kRoot = {0x03, 0, 6, 0, 156, kGroups, 3, nullptr, nullptr, 7, 0, 0xFFFF, nullptr, nullptr};

QDE_CMD_TBL kQItems[] = {
    {0x0002, 1, 0, 0, 8, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x8004, 1, 3, 8, 21, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0010, 1, 0, 29, 12, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};
QDE_CMD_TBL kQGroups[] = {
    {0xB0, 1, 2, 0, 41, kQItems, 3, nullptr, nullptr, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xC0, 3, 2, 41, 41, kQItems, 3, nullptr, nullptr, 0x0F, 0, 0xFFFF, nullptr, nullptr},
};
QDE_CMD_TBL kQRoot = {0x08, 0, 5, 0, 82, kQGroups, 2, nullptr, nullptr, 7, 0, 0xFFFF, nullptr, nullptr};

constexpr size_t kGuard = 64;
uint8_t g_image[156 + kGuard];
uint32_t g_flags[8 + 4];

bool init_once() {
  zvkCmd_initTable(&kRoot);
  qdeCmd_initTable(&kQRoot);
  CmdCtrl_PacketFilterSetup();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = init_once();
  (void)ready;
  xsys_set_sink(quiet);
  std::vector<uint8_t> pkt(data, data + size);
  pkt.shrink_to_fit();
  const PktView v(pkt.data(), pkt.size());

  memset(g_image + 156, 0xC3, kGuard);
  g_flags[8] = g_flags[9] = g_flags[10] = g_flags[11] = 0x5A5A5A5Au;
  for (int mode = 0; mode <= 1; ++mode) zvkCmd_decode(v, 2, &kRoot, mode, g_flags, g_image);
  for (size_t i = 156; i < sizeof g_image; ++i)
    if (g_image[i] != 0xC3) abort();
  for (int i = 8; i < 12; ++i)
    if (g_flags[i] != 0x5A5A5A5Au) abort();

  uint64_t fo = 0, io = 0;
  uint16_t var = 0;
  const ZVK_CMD_TBL* t = zvkCmd_getTable(v, 2, &kRoot, &fo, &io, &var);
  if (t && io + t->size > 156) abort();

  // DME: channel images of the real slot size.
  zvkCmd_getKnob(t);
  qdeCmd_decode(v, &kQRoot, QdeBuf_TallySlot(3));
  uint64_t qio = 0;
  const QDE_CMD_TBL* q = qdeCmd_getTable(v, 3, &kQRoot, &qio);
  if (q && qio + q->size > 82) abort();

  CmdCtrl_SendFilteredMenuMsg(1, pkt.data(), static_cast<int>(pkt.size()));
  return 0;
}
