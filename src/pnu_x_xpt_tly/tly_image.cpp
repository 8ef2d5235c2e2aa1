/*
 * Finds single elements in the unit status images, the QDE buffers and the engineering setup
 * buffer, and reads names, colours, key types and settings from them. A code path is first
 * resolved through command tables into an offset and a leaf; the element index then selects a
 * place within that leaf. Returned pointers lead straight into the shared buffers and are not
 * copies, so the content can change after the call. Null, 0, false or the caller's default means
 * that the element could not be found.
 */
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

// Element `index` of leaf `t` whose first element sits at `at` of a unit
// image, or null.
const uint8_t* element_at(const uint8_t* image, uint64_t at, const ZVK_CMD_TBL* t, int index, size_t* size) {
  // A row with a sub-table is a branch and has no elements of its own.
  if (!image || !t || t->sub) return nullptr;
  // A count of 0 stands for a single element, which also keeps the division below from dividing by
  // zero.
  const uint64_t count = t->count ? t->count : 1;
  if (index < 0 || static_cast<uint64_t>(index) >= count) return nullptr;
  const uint64_t each = t->size / count;
  // The end of the element, not just its start, must lie within the unit. With size 40 and count 4
  // each element has 10 bytes, so index 2 starts at 20 and needs 30 bytes after `at`.
  if (at + (static_cast<uint64_t>(index) + 1) * each > kZvkXBufUnitBytes) return nullptr;
  if (size) *size = each;
  return image + at + static_cast<uint64_t>(index) * each;
}

// Element `index` of leaf `t` placed at `base` of a unit image, or null.
const uint8_t* leaf_element(const uint8_t* image, size_t base, const ZVK_CMD_TBL* t, int index, size_t* size) {
  return t ? element_at(image, base + t->image_offset, t, index, size) : nullptr;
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

// Does no range check; callers limit me to 0..5 first.
size_t me_base(int me) { return kZvkXMeBase + static_cast<size_t>(me) * kZvkXMeBytes; }

}  // namespace

const uint8_t* tlyImg_MeBusEntry(int me, int bus) {
  if (me < 0 || me > 5 || bus < 0 || bus > 23) return nullptr;
  size_t size = 0;
  // The word occupies bytes 7 and 8, hence the minimum size of 9.
  const uint8_t* e = leaf_element(unit1(), me_base(me), child(ZvkXcTbl_ME, 0x80), bus, &size);
  // Element byte 7 is the first data byte (the panel word, low byte first).
  return e && size >= 9 ? e + 7 : nullptr;
}

TlyRov3Item tlyImg_Rov3Find(const uint8_t* path, int depth) {
  if (!path || depth < 1) return {};
  const ZVK_CMD_TBL* t = &ZvkXcTbl[0];
  uint64_t off = 0;
  for (int d = 0; d < depth; ++d) {
    // Each table offset is relative to its parent, so the offsets are summed on the way down. The
    // root row itself is not part of the path: path[0] is sought among its children.
    t = t->sub ? child(t->sub, t->children, path[d]) : nullptr;
    if (!t) return {};
    off += t->image_offset;
  }
  // A path that stops on a branch gives an empty item, and element_at turns a missing leaf into
  // null, so callers can pass the result straight on.
  if (t->sub) return {};
  return {static_cast<size_t>(off), t};
}

const uint8_t* tlyImg_Rov3PathElement(int unit, uint8_t group, const uint8_t* path, int n, int index, size_t* size) {
  // The group takes the first of the eight places, which leaves seven for the path; n of 0 looks
  // up the group itself.
  if (!path || n < 0 || n > 7) return nullptr;
  uint8_t full[8] = {group};
  for (int i = 0; i < n; ++i) full[i + 1] = path[i];
  return tlyImg_ItemElement(unit_image(unit), tlyImg_Rov3Find(full, n + 1), index, size);
}

const uint8_t* tlyImg_ItemElement(const uint8_t* image, const TlyRov3Item& item, int index, size_t* size) {
  return element_at(image, item.offset, item.leaf, index, size);
}

uint8_t* tlyImg_ItemElement(uint8_t* image, const TlyRov3Item& item, int index, size_t* size) {
  // The writable image gives a writable element.
  return const_cast<uint8_t*>(element_at(image, item.offset, item.leaf, index, size));
}

const uint8_t* tlyImg_Rov3Element(uint8_t group, uint8_t code, int sub, int index, size_t* size) {
  const uint8_t path[] = {group, code, static_cast<uint8_t>(sub)};
  // A negative sub shortens the path to two codes, so the third byte, which then holds a
  // meaningless cast, is not read.
  return tlyImg_ItemElement(unit1(), tlyImg_Rov3Find(path, sub < 0 ? 2 : 3), index, size);
}

const uint8_t* tlyImg_SysElement(uint8_t code, int index, size_t* size) { return tlyImg_Rov3Element(0xA1, code, -1, index, size); }

bool tlyImg_PairInfo(const uint8_t* image, int pair, int half, int* kind, uint16_t* code) {
  static constexpr uint8_t kPath[] = {0xA1, 0xB0};
  // Resolved once, on the first call, and kept. This relies on the command tables staying
  // unchanged afterwards.
  static const TlyRov3Item kPairs = tlyImg_Rov3Find(kPath, 2);
  // Pairs count from 1 but elements from 0, so pair 1 is element 0 and pair 300 is element 299.
  if (pair < 1 || pair > 300 || half < 0 || half > 1) return false;
  size_t size = 0;
  // Fourteen bytes are needed because half 1 has its kind at byte 9 and its code at bytes 12 and
  // 13. The outputs are written only when the function returns true.
  const uint8_t* e = tlyImg_ItemElement(image, kPairs, pair - 1, &size);
  // A pair whose information never arrived (no element head) has none.
  if (!e || size < 14 || e[2] != 0xA1 || e[3] != 0xB0) return false;
  // Element: head of 8 bytes, kind of each half, then each half's code
  // (low byte first).
  *kind = e[8 + half];
  *code = static_cast<uint16_t>(e[10 + 2 * half] | (e[11 + 2 * half] << 8));
  return true;
}

bool tlyImg_PairInfo(int pair, int half, int* kind, uint16_t* code) { return tlyImg_PairInfo(unit1(), pair, half, kind, code); }

const char* tlyImg_PrimName(int prim, size_t* room) {
  size_t size = 0;
  const uint8_t* e = tlyImg_SysElement(0xB5, prim, &size);
  // The name follows seven head bytes, and an element with nothing after them counts as having no
  // name. The room is set only on success; it is the most the caller may read, as no terminator is
  // checked here.
  if (!e || size <= 7) return nullptr;
  *room = size - 7;
  return reinterpret_cast<const char*>(e + 7);
}

int tlyImg_PrimColor(int prim) {
  size_t size = 0;
  const uint8_t* e = tlyImg_SysElement(0xB9, prim, &size);
  // Colour 0 is also the answer for a missing element, so the two cannot be told apart.
  return e && size >= 8 ? e[7] : 0;
}

int tlyImg_KeyType(int me, int key) {
  if (me < 0 || me > 5 || key < 0 || key > 7) return 0;
  // The key type lies one level down: the branch's offset is added to the ME's base, and
  // leaf_element then adds the leaf's own offset within the branch.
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
  // The lookup takes a braced list whose length is fixed where it is written, so each path length
  // needs its own call.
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
  // The size is set before the image is known to exist, so callers must test the pointer and not
  // the size.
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
  // The word fills bytes 5 and 6, so a leaf shorter than 7 bytes is refused. The slot is not
  // range-checked here; only a null buffer is caught.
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
  // The hold state is a single byte after five head bytes, so 6 bytes are enough here. Each
  // channel has its own block of kQdeChannelBytes, and the item offset counts from the start of
  // that block.
  return base[static_cast<size_t>(channel) * kQdeChannelBytes + off + 5];
}

const uint8_t* tlyStup_Item(uint16_t code, size_t* size) {
  const uint8_t* eng = SetupMasterEngBuf;
  if (!eng) return nullptr;
  // The engineering table is fixed: find each code once.
  int table = -1;
  const int row = PnlStup_FindRow(code, &table);
  // Only rows of table 1 are accepted, because their offsets apply to the engineering buffer; an
  // offset from another table would point at unrelated data.
  if (row < 0 || table != 1) return nullptr;
  const PnlStupItem_t& r = Get_p_PnlStupEngTbl()[row];
  if (size) *size = r.buf_size;
  return eng + r.buf_offset;
}

int tlyStup_Byte(uint16_t code, size_t index, int dflt) {
  size_t size = 0;
  const uint8_t* p = tlyStup_Item(code, &size);
  // An index beyond the item gives the default, just as a missing item does.
  return p && index < size ? p[index] : dflt;
}

int tlyStup_Word(uint16_t code, size_t index, int dflt) {
  size_t size = 0;
  const uint8_t* p = tlyStup_Item(code, &size);
  // The index counts words, so index 3 reads bytes 6 and 7 and needs at least 8 bytes. A lone last
  // byte of an odd-sized item is not used.
  if (!p || 2 * index + 1 >= size) return dflt;
  return p[2 * index] | (p[2 * index + 1] << 8);
}

// Any non-zero setup value becomes 1, so callers can use the result directly as a lamp level.
int tlyStup_GlowLevel() { return tlyStup_Byte(0x908C, 0) != 0 ? 1 : 0; }

void TlyOver_Report(TlyOverCounter& counter, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The argument list is valid only between va_start and va_end, so the report must be finished
  // with it when this call returns.
  Over_ReportV(counter, "pnls", fmt, ap);
  va_end(ap);
}
