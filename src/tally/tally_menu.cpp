// The tally setup message decoder.
#include "tally/tally_menu.h"

#include <mutex>

#include "common/flog.h"
#include "duv/pktview.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_conv.h"
#include "rlnk_if/rlnk_if.h"
#include "tally/gpi_setup.h"
#include "tally/sio_port.h"
#include "tally/tally_setup.h"

namespace {
using namespace tally_setup;
constexpr uint16_t kNone = 0xFFFF;

// One item message: its code (set form), the bytes, and whether it is a
// set.  Every handler reads through the bounded view and answers through
// `answer`; a set that it applied (also with a refused value) returns
// true to be echoed.
struct Item {
  uint16_t code;
  PktView d;
  bool set;
};

void answer(const uint8_t* bytes, int length) { tallySetup_send_genMsg(length, bytes); }
void answer_empty(uint16_t code) {
  const uint8_t none[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
  answer(none, 0);
}
void answer8(uint16_t code, uint8_t v) {
  const uint8_t m[3] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), v};
  answer(m, sizeof m);
}
void answer16(uint16_t code, uint16_t v) {
  const uint8_t m[4] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v)};
  answer(m, sizeof m);
}
void mode_bit(uint16_t bit) { tally_set_configure_mode = static_cast<uint16_t>(tally_set_configure_mode | bit); }
// A 1-based number of the wire (0xFFFF none) as the image keeps it.
uint16_t stored_number(uint16_t n) { return n == kNone || n == 0 ? kNone : static_cast<uint16_t>(n - 1); }
uint16_t wire_number(uint16_t v) { return v == kNone ? kNone : static_cast<uint16_t>(v + 1); }

// ---- reserved codes: a set is echoed, a read answered empty ----
bool item_reserved(const Item& m) {
  if (!m.set) answer_empty(m.code);
  return true;
}

// ---- switcher layout 0x8100..0x8104 (A), 0x8110..0x8114 (B) ----
bool item_layout(const Item& m) {
  const int sw = (m.code >> 4) & 1;
  const FldataSw& f = fldataSW[sw];
  const int field = m.code & 0x0F;
  if (field == 0) {
    if (m.set) {
      if (!m.d.has(2)) return false;
      fldata_set16(f.level, m.d[2]);
    } else {
      answer8(m.code, static_cast<uint8_t>(fldata_get16(f.level)));
    }
  } else {
    const size_t at = field == 1 ? f.src_count : field == 2 ? f.dst_count : field == 3 ? f.src_offset : f.dst_offset;
    const bool offset = field >= 3;
    if (m.set) {
      if (!m.d.has(2, 2)) return false;
      const uint16_t v = m.d.be16(2);
      fldata_set16(at, offset ? stored_number(v) : v);
      if (field == 1) fldata_set_src_width_type(sw);
      if (field == 2) fldata_set_dis_width_type(sw);
    } else {
      const uint16_t v = fldata_get16(at);
      answer16(m.code, offset ? wire_number(v) : v);
    }
  }
  if (m.set) mode_bit(TSC_LAYOUT);
  // The generated serial tally sources follow the source count and offset.
  if (m.set && (field == 1 || field == 3)) constructTallySetup_SerialTallySource();
  return true;
}

// ---- external boxes 0x8200..0x82B5: box (code >> 4) & 15, field code & 15 ----
bool item_box(const Item& m) {
  const int box = (m.code >> 4) & 0x0F, field = m.code & 0x0F;
  if (box >= kBoxes || field > 5) return false;
  const size_t at = tally_box_offset(box) + static_cast<size_t>(field) * 2;
  const bool wide = field == 3 || field == 4;
  if (!m.set) {
    const uint16_t v = fldata_get16(at);
    if (wide)
      answer16(m.code, wire_number(v));
    else
      answer8(m.code, static_cast<uint8_t>(v));
    return true;
  }
  if (!m.d.has(2, wide ? 2 : 1)) return false;
  bool stored = true;
  if (wide) {
    const uint16_t n = m.d.be16(2);
    if (n == kNone || (n >= 1 && n <= 9999))
      fldata_set16(at, stored_number(n));
    else
      stored = false;
  } else {
    static constexpr uint8_t kMax[6] = {8, 32, 1, 0, 0, 1};
    const uint8_t v = m.d[2];
    const uint8_t low = field == 2 ? 1 : field == 5 ? 0 : 1;
    if (v == 0xFF && field != 5)
      fldata_set16(at, kNone);
    else if (v >= low && v <= kMax[field])
      fldata_set16(at, v);
    else
      stored = false;
  }
  if (stored && field != 5) mode_bit(TSC_EXTBOX);
  // The box inputs are not free for GPI triggers: the input uses follow.
  if (field == 1 || field == 5) gpiSetup_RebuildInputTables();
  return true;
}

// ---- destination enable bits 0x8401 (A), 0x8411 (B) ----
// The bit of destination number n (1-based) by the switcher's destination
// width type; -1 when the model's table does not know it.
int dest_bit(int sw, int n) {
  switch (fldata_get_dis_width_type(sw)) {
    case 0: return convertDstNumber128toX(n - 1);
    case 1: return convertDstNumber138toX(n - 1);
    case 3: return convertDstNumber274toX(n - 1);
    case 4: return convertDstNumber256toX(n - 1);
    default: return n - 1;
  }
}
bool item_dest_enable(const Item& m) {
  const int sw = (m.code >> 4) & 1;
  if (!m.d.has(2, 2) || (m.set && !m.d.has(4))) return false;
  const int n = m.d.be16(2);
  const int bit = n >= 1 && n <= fldata_get16(fldataSW[sw].dst_count) ? dest_bit(sw, n) : -1;
  // The bitmap holds 1,024 destinations.
  if (bit < 0 || bit >= 1024) {
    if (!m.set) answer_empty(m.code);
    return true;
  }
  uint8_t& byte = fldata[fldataSW[sw].dst_bitmap + static_cast<size_t>(bit >> 3)];
  const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
  if (m.set) {
    byte = static_cast<uint8_t>(m.d[4] == 1 ? byte & ~mask : byte | mask);
    mode_bit(TSC_DEST_BITMAP);
    return true;
  }
  const uint8_t a[5] = {static_cast<uint8_t>(m.code >> 8), static_cast<uint8_t>(m.code), m.d[2], m.d[3],
                        static_cast<uint8_t>(byte & mask ? 0 : 1)};
  answer(a, sizeof a);
  return true;
}

// ---- 0x8500: whether the live-system network is on (a set is ignored) ----
bool item_network(const Item& m) {
  if (!m.set) answer8(m.code, SysConfQWNet_isEnable() ? 1 : 0);
  return false;
}

// ---- system items 0x9001..0x9004 ----
bool item_system(const Item& m) {
  if (m.set && !m.d.has(2)) return false;
  const uint8_t v = m.d[2];
  switch (m.code) {
    case 0x9001:
      if (!m.set) return answer8(m.code, static_cast<uint8_t>(fldata_get16(kGpiCode))), true;
      fldata_set16(kGpiCode, v);
      mode_bit(TSC_GPI_BITS);
      return true;
    case 0x9002:
      if (!m.set) return answer8(m.code, fldata_get16(kOptFlag) == 1 ? 1 : 0), true;
      fldata_set16(kOptFlag, v == 1 ? 1 : 0);
      return true;
    case 0x9003: {
      if (!m.set) {
        const uint16_t s = fldata_get16(kOptValue);
        return answer8(m.code, s == kNone ? 0 : static_cast<uint8_t>(s)), true;
      }
      if (v <= 7) fldata_set16(kOptValue, v);
      return true;
    }
    default:  // 0x9004
      if (!m.set) return answer8(m.code, fldata_get16(kPreXpt) == 1 ? 1 : 0), true;
      fldata_set16(kPreXpt, v == 1 ? 1 : 0);
      ROUTER_PREXPT_TIME_MAX = v == 1 ? 8 : 0;
      ROUTER_XPT_WAIT_TIME_MAX = 8;
      return true;
  }
}

struct ItemRange {
  uint16_t lo, hi;
  bool (*handle)(const Item&);
};
constexpr ItemRange kItems[] = {
    {0x8000, 0x8003, item_reserved},    {0x8010, 0x8013, item_reserved},   {0x9000, 0x9000, item_reserved},
    {0x8100, 0x8104, item_layout},      {0x8110, 0x8114, item_layout},     {0x8200, 0x82B5, item_box},
    {0x8401, 0x8401, item_dest_enable}, {0x8411, 0x8411, item_dest_enable}, {0x8500, 0x8500, item_network},
    {0x9001, 0x9004, item_system},
};
}  // namespace

int tallyStupCmd_decode(int length, const uint8_t* msg) {
  if (!msg || length < 2) {
    flog2("tly", "tally setup message of %d bytes: dropped\n", length);
    return 0;
  }
  const int code = msg[0] << 8 | msg[1];
  const int group = code & 0xF000;
  if (group == 0xA000 || group == 0x2000) {
    getSetupdataDcuGpi(group == 0xA000, code, length, msg);
    return 0;
  }
  // The name export of the local names to a router-bus station, echoed.
  if (code == 0xC100) {
    getSetupdataNameExport(1, length, msg);
    tallySetup_send_genMsg(length, msg);
    return 0;
  }
  const bool set = (code & 0x8000) != 0;
  if (set) {
    // A change: the image is applied once the menu has been quiet for
    // 250 fields, and from now on every application is saved.
    std::lock_guard<PiRecursiveMutex> lk(tallySetup_ImageLock());
    tallysetup_flg = 1;
    tallysetup_timer = 250;
    tallysetup_receive = 1;
  }
  if (sioPortStupCmd_decode(set ? 1 : 0, code, length, msg)) return 0;
  const Item item{static_cast<uint16_t>(code | 0x8000), PktView(msg, static_cast<size_t>(length)), set};
  for (const ItemRange& r : kItems) {
    if (item.code < r.lo || item.code > r.hi) continue;
    bool echo;
    {
      std::lock_guard<PiRecursiveMutex> lk(tallySetup_ImageLock());
      echo = r.handle(item);
    }
    if (set && echo) tallySetup_send_genMsg(length, msg);
    return 0;
  }
  flog2("tly", "tally setup item %04x: not handled\n", code);
  return 0;
}
