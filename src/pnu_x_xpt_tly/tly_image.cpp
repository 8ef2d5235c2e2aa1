#include "pnu_x_xpt_tly/tly_image.h"

#include <cstdarg>
#include <cstdio>

#include "common/flog.h"
#include "common/xsys.h"

#include "cmd_ctrl/qdecmd_set.h"
#include "cmd_ctrl/zvkcmd_set.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"
#include "setup/setup_items.h"
#include "setup/setup_master.h"

namespace {

// Element `index` of leaf `t` placed at `base` of a unit image, or null.
const uint8_t* leaf_element(const uint8_t* image, size_t base, const ZVK_CMD_TBL* t, int index, size_t* size) {
  if (!image || !t || t->sub) return nullptr;
  const uint64_t count = t->count ? t->count : 1;
  if (index < 0 || static_cast<uint64_t>(index) >= count) return nullptr;
  const uint64_t each = t->size / count;
  if (size) *size = each;
  return image + base + t->image_offset + static_cast<uint64_t>(index) * each;
}

const ZVK_CMD_TBL* child(const ZVK_CMD_TBL* table, size_t n, uint8_t code) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].code == code) return &table[i];
  return nullptr;
}
template <size_t N>
const ZVK_CMD_TBL* child(ZVK_CMD_TBL (&table)[N], uint8_t code) {
  return child(table, N, code);
}

const uint8_t* unit1() { return ZvkXBuf_TallyUnit(1); }
const uint8_t* unit_image(int unit) { return unit == 1 || unit == 2 ? ZvkXBuf_TallyUnit(unit) : nullptr; }

// The group node of the ROV3 root with `code`.
const ZVK_CMD_TBL* rov3_group(uint8_t code) {
  const ZVK_CMD_TBL& root = ZvkXcTbl[0];
  return child(root.sub, root.children, code);
}

const uint8_t* rov3_item(uint8_t group, uint8_t code, int index, size_t* size) {
  return tlyImg_Rov3PathElement(1, group, &code, 1, index, size);
}

size_t me_base(int me) { return kZvkXMeBase + static_cast<size_t>(me) * kZvkXMeBytes; }

}  // namespace

const uint8_t* tlyImg_MeBusEntry(int me, int bus) {
  if (me < 0 || me > 5 || bus < 0 || bus > 23) return nullptr;
  size_t size = 0;
  const uint8_t* e = leaf_element(unit1(), me_base(me), child(ZvkXcTbl_ME, 0x80), bus, &size);
  // Element byte 7 is the first data byte (the panel word, low byte first).
  return e && size >= 9 ? e + 7 : nullptr;
}

const uint8_t* tlyImg_Rov3PathElement(int unit, uint8_t group, const uint8_t* path, int n, int index, size_t* size) {
  const ZVK_CMD_TBL* t = rov3_group(group);
  size_t base = 0;
  for (int i = 0; t && i < n; ++i) {
    if (!t->sub) return nullptr;
    base += t->image_offset;
    t = child(t->sub, t->children, path[i]);
  }
  return t ? leaf_element(unit_image(unit), base, t, index, size) : nullptr;
}

const uint8_t* tlyImg_Rov3Element(uint8_t group, uint8_t code, int sub, int index, size_t* size) {
  const uint8_t path[2] = {code, static_cast<uint8_t>(sub)};
  return tlyImg_Rov3PathElement(1, group, path, sub < 0 ? 1 : 2, index, size);
}

const uint8_t* tlyImg_SysElement(uint8_t code, int index, size_t* size) { return rov3_item(0xA1, code, index, size); }

bool tlyImg_PairInfo(int pair, int half, int* kind, uint16_t* code) {
  if (pair < 1 || pair > 300 || half < 0 || half > 1) return false;
  size_t size = 0;
  const uint8_t* e = tlyImg_SysElement(0xB0, pair - 1, &size);
  // A pair whose information never arrived (no element head) has none.
  if (!e || size < 14 || e[2] != 0xA1 || e[3] != 0xB0) return false;
  // Element: head of 8 bytes, kind of each half, then each half's code
  // (low byte first).
  *kind = e[8 + half];
  *code = static_cast<uint16_t>(e[10 + 2 * half] | (e[11 + 2 * half] << 8));
  return true;
}

const char* tlyImg_PrimName(int prim, size_t* room) {
  size_t size = 0;
  const uint8_t* e = tlyImg_SysElement(0xB5, prim, &size);
  if (!e || size <= 7) return nullptr;
  *room = size - 7;
  return reinterpret_cast<const char*>(e + 7);
}

int tlyImg_PrimColor(int prim) {
  size_t size = 0;
  const uint8_t* e = tlyImg_SysElement(0xB9, prim, &size);
  return e && size >= 8 ? e[7] : 0;
}

int tlyImg_KeyType(int me, int key) {
  if (me < 0 || me > 5 || key < 0 || key > 7) return 0;
  const ZVK_CMD_TBL* keys = child(ZvkXcTbl_ME, 0xE1);
  if (!keys || !keys->sub) return 0;
  size_t size = 0;
  const uint8_t* e =
      leaf_element(unit1(), me_base(me) + keys->image_offset, child(keys->sub, keys->children, 0x01), key, &size);
  // {16-bit byte count, ME, command, sub-command, half, key, values}: the
  // first value byte follows the seven head bytes.
  return e && size > 7 ? e[7] : 0;
}

const uint8_t* tlyImg_Vur2Element(const uint8_t* path, int path_len, int index, size_t* size) {
  if (!path || path_len < 1 || path_len > 4) return nullptr;
  const ZVK_CMD_TBL* leaf = nullptr;
  size_t off = 0;
  switch (path_len) {
    case 1: off = zvkCmd_itemOffset({path[0]}, &leaf); break;
    case 2: off = zvkCmd_itemOffset({path[0], path[1]}, &leaf); break;
    case 3: off = zvkCmd_itemOffset({path[0], path[1], path[2]}, &leaf); break;
    default: off = zvkCmd_itemOffset({path[0], path[1], path[2], path[3]}, &leaf); break;
  }
  if (!leaf) return nullptr;
  const uint64_t count = leaf->count ? leaf->count : 1;
  if (index < 0 || static_cast<uint64_t>(index) >= count) return nullptr;
  const uint64_t each = leaf->size / count;
  if (size) *size = each;
  const uint8_t* image = ZvkBuf_TallyUnit(1);
  return image ? image + off + static_cast<uint64_t>(index) * each : nullptr;
}

const uint8_t* tlyImg_QdeXptEntry(int slot, int channel, int sub) {
  static constexpr uint16_t kCodes[4] = {0x0000, 0x0001, 0x0002, 0x0003};
  if (channel < 0 || channel > 7 || sub < 0 || sub > 3) return nullptr;
  const QDE_CMD_TBL* leaf = nullptr;
  const size_t off = qdeCmd_itemOffset(0xB0, kCodes[sub], &leaf);
  uint8_t* base = QdeBuf_TallySlot(slot);
  if (!leaf || !base || leaf->size < 7) return nullptr;
  // Element byte 5 is the first data byte (the panel word, low byte first).
  return base + static_cast<size_t>(channel) * kQdeChannelBytes + off + 5;
}

int tlyImg_QdeXptHold(int slot, int channel) {
  if (channel < 0 || channel > 7) return 0;
  const QDE_CMD_TBL* leaf = nullptr;
  const size_t off = qdeCmd_itemOffset(0x92, 0x0090, &leaf);
  const uint8_t* base = QdeBuf_TallySlot(slot);
  if (!leaf || !base || leaf->size < 6) return 0;
  return base[static_cast<size_t>(channel) * kQdeChannelBytes + off + 5];
}

const uint8_t* tlyStup_Item(uint16_t code, size_t* size) {
  const uint8_t* eng = SetupMasterEngBuf;
  if (!eng) return nullptr;
  // The engineering table is fixed: find each code once.
  int table = -1;
  const int row = PnlStup_FindRow(code, &table);
  if (row < 0 || table != 1) return nullptr;
  const PnlStupItem_t& r = Get_p_PnlStupEngTbl()[row];
  if (size) *size = r.buf_size;
  return eng + r.buf_offset;
}

int tlyStup_Byte(uint16_t code, size_t index, int dflt) {
  size_t size = 0;
  const uint8_t* p = tlyStup_Item(code, &size);
  return p && index < size ? p[index] : dflt;
}

int tlyStup_Word(uint16_t code, size_t index, int dflt) {
  size_t size = 0;
  const uint8_t* p = tlyStup_Item(code, &size);
  if (!p || 2 * index + 1 >= size) return dflt;
  return p[2 * index] | (p[2 * index + 1] << 8);
}

int tlyStup_GlowLevel() { return tlyStup_Byte(0x908C, 0) != 0 ? 1 : 0; }

void TlyOver_Report(TlyOverCounter& counter, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Over_ReportV(counter, "pnls", fmt, ap);
  va_end(ap);
}
