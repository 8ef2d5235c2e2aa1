/*
 * Reads single values out of the switcher's status images at computed byte offsets and, for the
 * transition state, copies one byte within the image. Bus holds, side flags, pair information and
 * ME bus sources come from unit 1 of the main image; DME utility sources come from the older image
 * and DME holds from slots 3 and 4. Arguments and image pointers are checked before a byte is
 * touched. A failed check gives null, 0 or -1, so a hold value of 0 can also mean that there is no
 * record.
 */
#include "pnu_x_xpt/xpt_image.h"

#include "cmd_ctrl/zvkcmd_set.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"

namespace {
// Places inside one unit's image.
constexpr size_t kHoldAt = kZvkXSysBase;                    // 7 bytes per bus + 48 x bank
constexpr size_t kPrimAt = kZvkXSysBase + 56088;            // 14 bytes per pair 1..300
constexpr size_t kSideFlagsInMe = 27284 + 219;              // 8 bytes per selector
constexpr size_t kBusXptInMe = 82948;                       // 9 bytes per bus code
constexpr size_t kTransMainSubInMe = 36064;                 // 7 bytes per half, state in byte 6
const uint8_t* unit1() { return ZvkXBuf_TallyUnit(1); }
}  // namespace

const uint8_t* Xpt_HoldRecord(int bank, int bus) {
  if (bank < 0 || bank > 163 || bus < 0 || bus > 47 || !unit1()) return nullptr;
  // A bank has 48 buses of seven bytes: bank 2, bus 5 lies 7 * (5 + 96) = 707 bytes after kHoldAt.
  return unit1() + kHoldAt + 7 * size_t(bus + 48 * bank);
}

int Xpt_HoldValue(int bank, int bus) {
  const uint8_t* r = Xpt_HoldRecord(bank, bus);
  return r ? r[6] : 0;
}

int Xpt_SideFlag(int me, int selector) {
  if (me < 0 || me > 5 || selector < 0 || selector > 3 || !unit1()) return 0;
  return unit1()[kZvkXMeBase + kZvkXMeBytes * size_t(me) + kSideFlagsInMe + 8 * size_t(selector) + 7];
}

void Xpt_CopyTransState(int me, int from_half) {
  uint8_t* unit = ZvkXBuf_TallyUnit(1);
  if (me < 0 || me > 5 || from_half < 0 || from_half > 1 || !unit) return;
  // Points at the state byte of half 0; that of half 1 lies seven bytes on.
  uint8_t* halves = unit + kZvkXMeBase + kZvkXMeBytes * size_t(me) + kTransMainSubInMe + 6;
  // One byte, as the status decoder overwrites its elements in place.
  halves[7 * (1 - from_half)] = halves[7 * from_half];
}

int XptPairToPrinInfo(int pair, int flag, int* kind, int* value) {
  if (pair < 1 || pair > 300 || flag < 0 || flag > 1 || !unit1()) return 0;
  // Pairs count from 1. The kinds sit in bytes 8 and 9 and the values, low byte first, at 10 and
  // 12, so flag 1 reads bytes 9, 12 and 13.
  const uint8_t* e = unit1() + kPrimAt + 14 * size_t(pair - 1);
  if (kind) *kind = e[8 + flag];
  if (value) *value = e[10 + 2 * flag] | (e[11 + 2 * flag] << 8);
  return 1;
}

int Xpt_BusSource(int me, int bus) {
  if (me < 0 || me > 5 || bus < 0 || bus > 23 || !unit1()) return -1;
  const uint8_t* e = unit1() + kZvkXMeBase + kZvkXMeBytes * size_t(me) + kBusXptInMe + 9 * size_t(bus);
  // The two low bits, key flag included, are shifted out: bytes 0x15 and 0x02 give 5 + 128 = 133.
  return ((e[7] >> 2) + 64 * e[8]) & 0x3FFF;
}

int Xpt_BusKeyFlag(int me, int bus) {
  if (me < 0 || me > 5 || bus < 0 || bus > 23 || !unit1()) return 0;
  return unit1()[kZvkXMeBase + kZvkXMeBytes * size_t(me) + kBusXptInMe + 9 * size_t(bus) + 7] & 1;
}

int Xpt_DmeUtilSource(int bus) {
  if (bus != 15 && bus != 2) return -1;
  const ZVK_CMD_TBL* leaf = nullptr;
  const size_t off = zvkCmd_itemOffset({0x28, uint8_t(bus == 15 ? 0x90 : 0x91)}, &leaf);
  const uint8_t* image = ZvkBuf_TallyUnit(1);
  if (!leaf || !image) return -1;
  // The source word is the last two bytes of the element.
  const size_t each = size_t(leaf->size / (leaf->count ? leaf->count : 1));
  // An element under four bytes, or one that reaches past the unit's image, is refused before its
  // last two bytes are read.
  if (each < 4 || off + each > kZvkBufUnitBytes) return -1;
  const uint8_t* e = image + off + each - 2;
  return ((e[0] >> 2) + 64 * e[1]) & 0x3FFF;
}

const uint8_t* Xpt_DmeHoldRecord(int unit, int channel) {
  // The hold record {5, channel bits, 92, 90, 00, value} of each channel.
  constexpr size_t kHoldInChannel = 12541 + 54;
  const uint8_t* slot = unit == 0 || unit == 1 ? QdeBuf_TallySlot(3 + unit) : nullptr;
  if (!slot || channel < 0 || channel > 7) return nullptr;
  return slot + kQdeChannelBytes * size_t(channel) + kHoldInChannel;
}

int Xpt_DmeHoldValue(int unit, int channel) {
  const uint8_t* r = Xpt_DmeHoldRecord(unit, channel);
  return r ? r[5] : 0;
}
