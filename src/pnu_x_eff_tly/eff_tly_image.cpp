#include "pnu_x_eff_tly/eff_tly_image.h"

#include <iterator>

#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"

namespace {

const ZVK_CMD_TBL* child(const ZVK_CMD_TBL* table, size_t n, uint8_t code) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].code == code) return &table[i];
  return nullptr;
}

const uint8_t* unit_image(int unit) { return unit == 1 || unit == 2 ? ZvkXBuf_TallyUnit(unit) : nullptr; }

}  // namespace

const uint8_t* effImg_MePath(int unit, int me, uint8_t code, const uint8_t* path, int n, int index, size_t* size) {
  const uint8_t* image = unit_image(unit);
  if (!image || me < 0 || me > 5 || index < 0 || n < 0) return nullptr;
  size_t base = kZvkXMeBase + static_cast<size_t>(me) * kZvkXMeBytes;
  const ZVK_CMD_TBL* t = child(ZvkXcTbl_ME, std::size(ZvkXcTbl_ME), code);
  for (int i = 0; t && i < n; ++i) {
    if (!t->sub) return nullptr;
    base += t->image_offset;
    t = child(t->sub, t->children, path[i]);
  }
  if (!t || t->sub) return nullptr;
  const uint64_t count = t->count ? t->count : 1;
  if (static_cast<uint64_t>(index) >= count) return nullptr;
  const uint64_t each = t->size / count;
  if (size) *size = each;
  return image + base + t->image_offset + static_cast<uint64_t>(index) * each;
}

const uint8_t* effImg_MeElement(int unit, int me, uint8_t code, int sub, int index, size_t* size) {
  const uint8_t s = static_cast<uint8_t>(sub);
  return effImg_MePath(unit, me, code, &s, sub >= 0 ? 1 : 0, index, size);
}

int effImg_MeByte(int unit, int me, uint8_t code, int sub, int index, size_t at, int dflt) {
  size_t size = 0;
  const uint8_t* e = effImg_MeElement(unit, me, code, sub, index, &size);
  return e && at < size ? e[at] : dflt;
}

int effImg_SysTransValue(int unit, uint8_t code, int element, int dflt) {
  const uint8_t* image = unit_image(unit);
  const ZVK_CMD_TBL* sys = child(ZvkXcTbl_SYSTEM, std::size(ZvkXcTbl_SYSTEM), 0x92);
  const ZVK_CMD_TBL* t = child(ZvkXcTbl_TRANS_SETUP, std::size(ZvkXcTbl_TRANS_SETUP), code);
  if (!image || !sys || !t || t->sub || element < 0 || static_cast<uint64_t>(element) >= t->count) return dflt;
  const uint64_t each = t->size / t->count;
  // The last byte of the element (the last command received) is its value.
  return each ? image[kZvkXSysBase + sys->image_offset + t->image_offset + static_cast<uint64_t>(element) * each +
                      each - 1]
              : dflt;
}
