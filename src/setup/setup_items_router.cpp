// Router setup items: destination and source assignments of the router
// keys on the AUX rows, their source tables, shift modes and level keys,
// the router-snapshot destination disables and the router name link.
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"
#include "setup/setup_router.h"

using namespace pnlstup_util;

namespace {

constexpr size_t kSSDestDisable = 16734;

// A table item addressed by one index {i0} or two {i0, position}; values
// of 1 byte or 16 bits (big-endian on the wire, host order in the buffer
// and in answers and file records: the menu link turns these items'
// 16-bit field big-endian).  A `mirrored` item keeps its two rows equal:
// row 0 writes both, a row-1 write is answered with what is stored.
// Changed flags count the addressable elements (dim0 x dim1); the buffer
// may hold longer rows (`stride` entries each) than the wire addresses.
struct RtrTable {
  uint16_t code;
  int dim0;         // rows or tables
  int dim1;         // positions (0: one index byte)
  int stride;       // buffer entries per row (0: dim1)
  int base;         // wire number of the first position
  int width;        // 1 or 2
  bool mirrored;
  int shown;        // positions answered and in files
  bool (*valid)(uint16_t value);
};

int element(const RtrTable& t, int i0, int i1) { return t.dim1 ? i0 * t.dim1 + (i1 - t.base) : i0; }
int count(const RtrTable& t) { return t.dim0 * (t.dim1 ? t.dim1 : 1); }
// Buffer entry of a changed-flag element.
int entry(const RtrTable& t, int e) { return t.dim1 && t.stride ? e / t.dim1 * t.stride + e % t.dim1 : e; }

void store(const RtrTable& t, uint8_t* buf, int e, uint16_t v) {
  if (t.width == 2)
    put_le16(buf + 2 * e, v);
  else
    buf[e] = static_cast<uint8_t>(v);
}

template <const RtrTable& T>
int dec_table(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int idx = T.dim1 ? 2 : 1;
  if (length < idx || data[0] >= T.dim0) return 0;
  if (T.dim1 && (data[1] < T.base || data[1] >= T.base + T.dim1)) return 0;
  const int e = element(T, data[0], T.dim1 ? data[1] : 0);
  if (mode == PNLSTUP_READ) {
    if (length != idx) return 0;
    set_flag(slot, e / 32, e % 32);
    return 1;
  }
  if (mode != PNLSTUP_WRITE || length != idx + T.width) return 0;
  const uint16_t v = T.width == 2 ? be16(data + idx) : data[idx];
  if (!T.valid(v)) return 0;
  if (!(T.mirrored && data[0] == 1)) {
    store(T, buf, entry(T, e), v);
    if (T.mirrored) store(T, buf, entry(T, element(T, 1, T.dim1 ? data[1] : 0)), v);
  }
  set_flag(slot, e / 32, e % 32);
  return 1;
}

template <const RtrTable& T>
int enc_table(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  const int per_row = T.dim1 ? T.dim1 : 1;
  for (int e = 0; e < count(T); ++e) {
    const int i1 = e % per_row;
    if (T.dim1 && i1 >= T.shown) continue;
    uint8_t d[4];
    int n = 0;
    d[n++] = static_cast<uint8_t>(e / per_row);
    if (T.dim1) d[n++] = static_cast<uint8_t>(i1 + T.base);
    if (T.width == 2) {
      memcpy(d + n, buf + 2 * entry(T, e), 2);
    } else {
      d[n] = buf[entry(T, e)];
    }
    n += T.width;
    if (mode == PNLSTUP_FILE) {
      if (!pnlStup_encFileBufSet(2 + n, code, d, file)) return 0;
    } else if (mode == PNLSTUP_SEND) {
      if (!slot || !answer(budget, slot, e / 32, e % 32, code, d, n)) return 0;
    } else {
      return 0;
    }
  }
  return 1;
}

bool router_number(uint16_t v) { return (v & 0x7FFF) >= 1 && (v & 0x7FFF) <= 9999; }
bool source_number(uint16_t v) { return (v & 0x3FFF) >= 1 && (v & 0x3FFF) <= 9999; }
bool shift_mode(uint16_t v) { return v <= 2; }
bool table_no(uint16_t v) { return v <= 4; }
bool flag(uint16_t v) { return v <= 1; }
bool any(uint16_t) { return true; }

constexpr RtrTable kCtrl{0x903A, 2, 128, 0, 1, 2, true, 128, router_number};
constexpr RtrTable kDestShift{0x903B, 2, 0, 0, 0, 1, true, 1, shift_mode};
constexpr RtrTable kSrcTbl{0x903C, 2, 128, 0, 1, 1, true, 128, table_no};
constexpr RtrTable kCtrlSrc{0x903D, 5, 128, 0, 1, 2, false, 128, source_number};
constexpr RtrTable kXptShift{0x903E, 5, 0, 0, 0, 1, false, 1, shift_mode};
constexpr RtrTable kExpXpt{0x903F, 5, 0, 0, 0, 1, false, 1, flag};
// Two rows of 128 entries; key 4 is stored, never answered.
constexpr RtrTable kLevel{0x9040, 2, 5, 128, 0, 2, true, 4, any};

// Router-snapshot destination disables: both groups address the same
// byte of a destination; the group picks the answer element.
int dec_ss_dest(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data || length < 2 || data[0] > 1 || data[1] < 1 || data[1] > 128) return 0;
  const int e = data[0] * 128 + data[1] - 1;
  if (mode == PNLSTUP_WRITE) {
    if (length < 3 || data[2] > 1) return 0;
    buf[data[1]] = data[2];
  } else if (mode != PNLSTUP_READ) {
    return 0;
  }
  set_flag(slot, e / 32, e % 32);
  return 1;
}
int enc_ss_dest(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int e = 0; e < 256; ++e) {
    const int group = e / 128, dest = e % 128 + 1;
    const uint8_t d[3] = {static_cast<uint8_t>(group), static_cast<uint8_t>(dest), buf[dest]};
    if (mode == PNLSTUP_FILE) {
      if (group == 0 && !pnlStup_encFileBufSet(5, code, d, file)) return 0;
    } else if (mode == PNLSTUP_SEND) {
      if (!slot || !answer(budget, slot, e / 32, e % 32, code, d, 3)) return 0;
    } else {
      return 0;
    }
  }
  return 1;
}

constexpr PnlStupDesc kNameLinkD{0x904C, 0, 1, false, 0, 2, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};

void dflt_ctrl(uint8_t* buf) {
  for (int r = 0; r < 2; ++r)
    for (int p = 0; p < 128; ++p) put_le16(buf + 2 * (r * 128 + p), static_cast<uint16_t>(p + 1));
}
void dflt_ctrl_src(uint8_t* buf) {
  for (int t = 0; t < 5; ++t)
    for (int p = 0; p < 128; ++p) put_le16(buf + 2 * (t * 128 + p), static_cast<uint16_t>(0x8000 | (p + 1)));
}
void dflt_level(uint8_t* buf) {
  memset(buf, 0, 512);
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 4; ++k) put_le16(buf + 2 * (r * 128 + k), static_cast<uint16_t>(1u << k));
}

const PnlStupItemOps kItems[] = {
    {0x903A, dec_table<kCtrl>, enc_table<kCtrl>, dflt_ctrl, 256, 2},
    {0x903B, dec_table<kDestShift>, enc_table<kDestShift>, pnlStup_defaultFill<2, 2>, 2, 1},
    {0x903C, dec_table<kSrcTbl>, enc_table<kSrcTbl>, pnlStup_defaultFill<256, 0>, 256, 1},
    {0x903D, dec_table<kCtrlSrc>, enc_table<kCtrlSrc>, dflt_ctrl_src, 640, 2},
    {0x903E, dec_table<kXptShift>, enc_table<kXptShift>, pnlStup_defaultFill<5, 2>, 5, 1},
    {0x903F, dec_table<kExpXpt>, enc_table<kExpXpt>, pnlStup_defaultFill<5, 0>, 5, 1},
    {0x9040, dec_table<kLevel>, enc_table<kLevel>, dflt_level, 10, 2},
    {0x9046, dec_ss_dest, enc_ss_dest, nullptr, 129, 1},
    PNLSTUP_DESC_ITEM(kNameLinkD, (pnlStup_defaultFill<1, 0>)),
};

}  // namespace

void PnlStup_RegisterRouterItems() { PnlStup_RegisterGroup("router", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0])); }

int pnlStup_RouterSSDestDisable_disabled(int destination) {
  return eng() && destination >= 1 && destination <= 128 && eng()[kSSDestDisable + destination] == 1 ? 1 : 0;
}
