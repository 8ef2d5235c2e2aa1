// The processors' status the utility functions switch and their lamps
// show, read from the status images the answers are decoded into: the
// switcher's setup items of the older command set (unit 1), its ME and
// preview items of the extended set, and the DME items of each DME host
// slot.  Read on "Panel Main" and "Panel Status" without locks, as every
// other image reader (one element is rewritten in place by one copy).
#include "snapshot/sb_util.h"

#include <initializer_list>

#include "cmd_ctrl/qdecmd_set.h"
#include "cmd_ctrl/zvkcmd_set.h"
#include "duv_cmd/zvkbuf.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_xpt_tly/tly_image.h"

namespace {

// Byte `at` of element `index` of a setup item of switcher unit 1's
// older-set image (the element holds the answer from its length byte on,
// so the value of a one-byte item is its last byte); 0 while none.
int Vur2Byte(std::initializer_list<uint8_t> path, int index, size_t at) {
  const ZVK_CMD_TBL* leaf = nullptr;
  const size_t off = zvkCmd_itemOffset(path, &leaf);
  const uint8_t* image = ZvkBuf_TallyUnit(1);
  if (!leaf || !image) return 0;
  const uint64_t count = leaf->count ? leaf->count : 1;
  const uint64_t each = leaf->size / count;
  if (index < 0 || static_cast<uint64_t>(index) >= count || at >= each) return 0;
  return image[off + static_cast<uint64_t>(index) * each + at];
}

// The value byte (element byte 5: length, channel map, group, 16-bit
// code, value) of DME item `code` of group `group` for channel 0..7 of
// DME host slot 3..6; 0 while none.
int QdeValue(int slot, int channel, uint8_t group, uint16_t code) {
  constexpr size_t kValueAt = 5;
  const QDE_CMD_TBL* leaf = nullptr;
  const size_t off = qdeCmd_itemOffset(group, code, &leaf);
  const uint8_t* base = QdeBuf_TallySlot(slot);
  if (!leaf || !base || channel < 0 || channel > 7 || leaf->size <= kValueAt) return 0;
  return base[static_cast<size_t>(channel) * kQdeChannelBytes + off + kValueAt];
}

// DME 1..4 of a utility row that switches a DME item, its item code.
struct DmeRow {
  int16_t row;
  uint8_t dme;
  uint16_t code;
};
constexpr uint16_t kDmeSsEditEnable = 0x0000, kDmeGpiEnable = 0x0002;
constexpr DmeRow kDmeRows[] = {
    {5, 1, kDmeSsEditEnable},  {6, 2, kDmeSsEditEnable},  {10, 3, kDmeSsEditEnable}, {11, 4, kDmeSsEditEnable},
    {68, 1, kDmeGpiEnable},    {69, 2, kDmeGpiEnable},    {71, 3, kDmeGpiEnable},    {72, 4, kDmeGpiEnable},
};
// The DME's own items are answered for each channel the write named: the
// utility writes them on channel 0 of DME d, DME host slot d + 2.
int DmeItem(const DmeRow& r) { return QdeValue(r.dme + 2, 0, 0x82, r.code); }

// The graphic state of DME channel 0..7: channels 0..3 on DME host slot
// 3, 4..7 on slot 4, each its group's channel, user setup item 0080.
int DmeGraphic(int channel) { return QdeValue(3 + channel / 4, channel % 4, 0x92, 0x0080); }

// Fade to black: the transition function state and the two rate bytes
// of target 2 of ME 0's main half, which the fade-to-black command sends
// back.
constexpr int kFtbTarget = 2;
int FtbRateByte(int which) {
  size_t size = 0;
  const uint8_t* e = effImg_MeElement(1, 0, 0x98, -1, 3 * kFtbTarget, &size);
  return e && size >= 2 ? e[size - 2 + which] : 0;
}

// The preview selection (16 bits, host order after the decoder's fix-up).
int PreviewSelection() {
  size_t size = 0;
  const uint8_t* e = tlyImg_Rov3Element(0x82, 0xA0, -1, 0, &size);
  return e && size >= 6 && e[2] == 0x82 && e[3] == 0xA0 ? e[4] | e[5] << 8 : 0;
}

// Key 0..7 of ME 0..5 on air (its on-air byte of item 9E 04).
int KeyOn(int me, int key) {
  size_t size = 0;
  const uint8_t* e = tlyImg_Rov3Element(static_cast<uint8_t>(me), 0x9E, 4, key, &size);
  return e && size ? e[size - 1] : 0;
}

}  // namespace

int SB_Util_ProcessorStatus(int item) {
  if (item == SUS_REMOTE) return Vur2Byte({0x20, 0x80}, 0, 3);
  if (item >= 12 && item <= 59) return Vur2Byte({0x20, 0x82, 0x06}, item - 12, 5);
  for (const DmeRow& r : kDmeRows)
    if (r.row == item) return DmeItem(r);
  switch (item) {
    case 67: return Vur2Byte({0x20, 0x89}, 0, 3);        // switcher GPI enable (0xFF on)
    case 176: return Vur2Byte({0x20, 0xD2, 0x00}, 0, 4);  // DME override
    case 178: return Vur2Byte({0x28, 0xA5}, 0, 3);        // DME monitor VK
    case 205: return Vur2Byte({0x3F, 0xB0}, 0, 3);        // auto preview
    case SUS_FM1: return Vur2Byte({0x14, 0x81, 0x00}, 0, 4);
    case SUS_FM2: return Vur2Byte({0x15, 0x81, 0x00}, 0, 4);
    case SUS_FTB: return effImg_MeValue(1, 0, 0x96, -1, kFtbTarget);
    case SUS_FTB_X: return FtbRateByte(0);
    case SUS_FTB_Y: return FtbRateByte(1);
    case SUS_PVW_SEL: return PreviewSelection();
    case SUS_SWR_3G: return zvkCmd_decSetupSys_Ope_3GMode();
    // Neither image holds a frame-memory link flag nor a LAN number of
    // the switcher hosts: both read as not set (not linked, connected).
    case SUS_FM_LINK:
    case SUS_LAN_DOWN + 1:
    case SUS_LAN_DOWN + 2: return 0;
    default: break;
  }
  if (item >= SUS_DME_GRAPHIC && item < SUS_DME_GRAPHIC + 8) return DmeGraphic(item - SUS_DME_GRAPHIC);
  if (item >= SUS_KEY_ON && item < SUS_KEY_ON + 48) return KeyOn((item - SUS_KEY_ON) / 8, (item - SUS_KEY_ON) % 8);
  return 0;
}
