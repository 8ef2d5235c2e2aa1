// The tally setup message decoder.
#include "tally/tally_menu.h"

#include <sys/ipc.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#include "common/flog.h"
#include "common/msgq.h"
#include "duv/pktview.h"
#include "menu_fmt/menu_genmsg.h"
#include "setup/setup_master.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_conv.h"
#include "rlnk_if/rlnk_if.h"
#include "tally/gpi_setup.h"
#include "tally/sio_port.h"
#include "tally/tally_back.h"
#include "tally/tally_buslink.h"
#include "tally/tally_links.h"
#include "tally/tally_owners.h"
#include "tally/tally_setup.h"
#include "tally/tally_thread.h"

const uint16_t TallySetupCmd_SerialTallyData[6] = {0x9500, 0x9505, 0x9510, 0x9515, 0x9520, 0x9525};
const uint16_t TallySetupCmd_SerialTallyKind[6] = {0x9501, 0x9506, 0x9511, 0x9516, 0x9521, 0x9526};
const uint16_t TallySetupCmd_SerialTallySize[6] = {0x9502, 0x9507, 0x9512, 0x9517, 0x9522, 0x9527};
const uint16_t TallySetupCmd_SerialTallyNetwork[2] = {0x9523, 0x9528};
const uint16_t TallySetupCmd_SerialTallyBitData[6] = {0x0000, 0x0001, 0x0100, 0x0101, 0x1000, 0x1001};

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
  // The generated serial tally sources follow the source count and
  // offset: a set or a read of either rebuilds them.
  if (field == 1 || field == 3) constructTallySetup_SerialTallySource();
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

// ---- router alias group 0x8300 ----
// A read answers empty; the group follows from the report back.
bool item_alias(const Item& m) {
  uint8_t* master = SetupMasterPanel;
  if (!m.set) {
    AliasName_TallyBackFlag.store(1, std::memory_order_release);
    answer_empty(m.code);
    return true;
  }
  if (!m.d.has(2) || !master) return false;
  const uint8_t group = m.d[2];
  if (SysConfQWNet_isEnable()) {
    if (group >= 1 && group <= 8) tallySetup_SetAliasGroup(group);
  } else {
    if (group > 7 || group == master[kAliasGroup]) return true;
    tallySetup_SetAliasGroup(group);
  }
  AliasName_TallyBackFlag.store(1, std::memory_order_release);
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

// ---- enable-type records 0x9100..0x9102 and their ranges 0x9180..0x9182 ----
// One record as the menu sees it: number 1..n and level (0xFFFF / 0xFF
// when unset), type, GPI input (0-based, 0x00FF no GPI, 0xFFFF none), DCU.
// Without the live-system network the number and level are one address
// (level - 1) x 1024 + number - 1 of the image's record.
struct EnableRec {
  uint8_t* p = nullptr;  // the record (8 bytes in the image, 10 in the network section)
  bool qw = false;
  uint16_t number() const {
    if (qw) return tally_get16(p + 2);
    const uint16_t a = tally_get16(p + 2);
    return a == kNone ? kNone : static_cast<uint16_t>(a % 1024 + 1);
  }
  uint8_t level() const {
    if (qw) return p[4];
    const uint16_t a = tally_get16(p + 2);
    return a == kNone ? 0xFF : static_cast<uint8_t>(a / 1024 + 1);
  }
  bool set() const { return tally_get16(p + 2) != kNone; }
  uint8_t& type() const { return p[0]; }
  uint8_t* gpi() const { return p + (qw ? 6 : 4); }
  uint8_t& dcu() const { return p[qw ? 8 : 6]; }
};
bool enable_rec(int index, EnableRec* out) {
  if (index < 0 || index >= kEnableRecords) return false;
  if (SysConfQWNet_isEnable()) {
    uint8_t* qp = tallySetup_QwPayload();
    if (!qp) return false;
    *out = {qp + kQwEnable + static_cast<size_t>(index) * 10, true};
  } else {
    *out = {fldata + kEnableRec + static_cast<size_t>(index) * 8, false};
  }
  return true;
}
// Stores number n (0xFFFF clears) and level; false when refused.
bool enable_store(const EnableRec& r, uint16_t n, uint8_t level) {
  if (r.qw) {
    if (n == kNone) {
      tally_put16(r.p + 2, kNone);
      r.p[4] = level;
      return true;
    }
    if (n < 1 || n > kQwNumbers || level < 1 || level > 8) return false;
    tally_put16(r.p + 2, n);
    r.p[4] = level;
    return true;
  }
  if (n == kNone) {
    tally_put16(r.p + 2, kNone);
    return true;
  }
  // Only a router address of levels 1..8 fits the 16-bit address.
  if (n < 1 || n > 1024 || level < 1 || level > 8) return false;
  tally_put16(r.p + 2, static_cast<uint16_t>((level - 1) * 1024 + n - 1));
  return true;
}
// The GPI input of the record as an input 1..136 of the two DCUs, or 0.
int enable_gpi_input(const EnableRec& r) {
  const uint16_t port = tally_get16(r.gpi());
  return port <= 67 && r.dcu() <= 1 ? r.dcu() * 68 + port + 1 : 0;
}
uint8_t gpi_mode(uint16_t port) { return port == 0x00FF ? 0 : port == kNone ? 1 : 2; }
// Mode 0 no GPI, 1 none, 2 input [input] 1..68; false for another mode.
bool enable_store_gpi(const EnableRec& r, uint8_t mode, uint8_t input, uint8_t dcu) {
  if (mode > 2) return false;
  const uint16_t port = mode == 0 ? 0x00FF : mode == 1 ? kNone : static_cast<uint16_t>(input - 1);
  tally_put16(r.gpi(), port);
  r.dcu() = dcu;
  return true;
}

bool item_enable(const Item& m) {
  EnableRec r;
  if (!m.d.has(2) || !enable_rec(m.d[2], &r)) return false;
  const uint8_t index = m.d[2];
  if (!m.set) {
    if (m.code == 0x9100) {
      const uint16_t n = r.set() || r.qw ? r.number() : kNone;
      const uint8_t level = r.set() ? r.level() : 0;
      const uint8_t a[6] = {0x91, 0x00, index, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), level};
      answer(a, sizeof a);
    } else if (m.code == 0x9101) {
      const uint8_t a[4] = {0x91, 0x01, index, r.type()};
      answer(a, sizeof a);
    } else {
      const uint16_t port = tally_get16(r.gpi());
      const uint8_t mode = gpi_mode(port);
      const uint8_t a[6] = {0x91, 0x02, index, mode, static_cast<uint8_t>(mode == 2 ? port + 1 : 1), r.dcu()};
      answer(a, sizeof a);
    }
    return true;
  }
  if (m.code == 0x9100) {
    if (!m.d.has(3, 3)) return false;
    const uint16_t n = m.d.be16(3);
    // Cleared, the record lets its GPI input go.
    const int release = n == kNone ? enable_gpi_input(r) : 0;
    enable_store(r, n, m.d[5]);
    mode_bit(TSC_ENABLE);
    gpiSetup_AssignInputAndRebuild(release, gpi_setup::kUseFree);
    return true;
  }
  if (m.code == 0x9101) {
    if (!m.d.has(3)) return false;
    r.type() = m.d[3];
    mode_bit(TSC_ENABLE);
    return true;
  }
  if (!m.d.has(3, 3)) return false;
  const int release = m.d[3] <= 2 ? enable_gpi_input(r) : 0;
  enable_store_gpi(r, m.d[3], m.d[4], m.d[5]);
  mode_bit(TSC_ENABLE);
  gpiSetup_AssignInputAndRebuild(release, gpi_setup::kUseFree);
  return true;
}

// The last index of the run of equal values from `first` (the run stops
// at the last record), or -1 when it passes `last`.
template <typename V>
int run_end(int first, int last, int count, V value) {
  int end = first;
  while (end + 1 < count && value(end + 1) == value(first)) ++end;
  return end > last ? -1 : end;
}

// The last index of the run of enable records from `first` (its record
// `r`) whose `key` equals r's; a record whose lookup fails ends the run, so
// nothing is read through it.  -1 when the run passes `last`.
template <typename K>
int enable_run_end(const EnableRec& r, int first, int last, K key) {
  const int want = key(r);
  int end = first;
  for (EnableRec e; end + 1 < kEnableRecords && enable_rec(end + 1, &e) && key(e) == want;) ++end;
  return end > last ? -1 : end;
}

bool item_enable_range(const Item& m) {
  EnableRec r;
  if (!m.d.has(2, 2) || !enable_rec(m.d[2], &r)) return false;
  const int first = m.d[2], last = m.d[3];
  if (m.set) {
    if (!m.d.has(4, m.code == 0x9181 ? 1 : 3)) return false;
    for (int i = first; i <= last && i < kEnableRecords; ++i) {
      if (!enable_rec(i, &r)) break;  // never written through a record not found
      if (m.code == 0x9180)
        enable_store(r, m.d.be16(4), m.d[6]);
      else if (m.code == 0x9181)
        r.type() = m.d[4];
      else
        enable_store_gpi(r, m.d[4], m.d[5], m.d[6]);
    }
    mode_bit(TSC_ENABLE);
    if (m.code != 0x9181) gpiSetup_AssignInputAndRebuild(0, gpi_setup::kUseFree);
    return true;
  }
  int end;
  if (m.code == 0x9180)
    end = enable_run_end(r, first, last, [](const EnableRec& e) { return e.number() << 8 | e.level(); });
  else if (m.code == 0x9181)
    end = enable_run_end(r, first, last, [](const EnableRec& e) { return int{e.type()}; });
  else
    end = enable_run_end(r, first, last, [](const EnableRec& e) { return int{tally_get16(e.gpi())}; });
  if (end < 0) return true;
  const uint8_t f = static_cast<uint8_t>(first), e = static_cast<uint8_t>(end);
  if (m.code == 0x9180) {
    uint16_t n = r.number();
    uint8_t level = r.level();
    if (!r.qw && !r.set()) {
      n = kNone;
      level = end == kEnableRecords - 1 ? 64 : 0xFF;
    }
    const uint8_t a[7] = {0x91, 0x80, f, e, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), level};
    answer(a, sizeof a);
  } else if (m.code == 0x9181) {
    const uint8_t a[5] = {0x91, 0x81, f, e, r.type()};
    answer(a, sizeof a);
  } else {
    const uint16_t port = tally_get16(r.gpi());
    const uint8_t mode = gpi_mode(port);
    const uint8_t a[7] = {0x91, 0x82, f, e, mode, static_cast<uint8_t>(mode == 2 ? port + 1 : 0), r.dcu()};
    answer(a, sizeof a);
  }
  return true;
}

// ---- wiring 0x9200 and its range 0x9280 ----
// The wiring entry of router number n on level L: its bytes, null when
// outside the table.  Without the network an entry is one tally address.
uint8_t* wiring_entry(uint16_t n, uint8_t level) {
  if (level < 1 || level > 8) return nullptr;
  if (SysConfQWNet_isEnable()) {
    uint8_t* qp = tallySetup_QwPayload();
    if (!qp || n < 1 || n > kQwNumbers) return nullptr;
    return qp + kQwWiring + (static_cast<size_t>(level - 1) * kQwNumbers + n - 1) * 4;
  }
  if (n < 1 || n > 1024) return nullptr;
  return fldata + kWiring + (static_cast<size_t>(level - 1) * 1024 + n - 1) * 2;
}
void wiring_answer(uint16_t n, uint8_t level, const uint8_t* e) {
  uint16_t wn = kNone;
  uint8_t wl = 0xFF;
  if (SysConfQWNet_isEnable()) {
    wn = tally_get16(e);
    wl = wn == kNone ? 0xFF : e[2];
  } else if (const uint16_t a = tally_get16(e); a != kNone) {
    wn = static_cast<uint16_t>(a % 1024 + 1);
    wl = static_cast<uint8_t>(a / 1024 + 1);
  }
  const uint8_t m[8] = {0x92,
                        0x00,
                        static_cast<uint8_t>(n >> 8),
                        static_cast<uint8_t>(n),
                        level,
                        static_cast<uint8_t>(wn >> 8),
                        static_cast<uint8_t>(wn),
                        wl};
  answer(m, sizeof m);
}
// Stores wired number wn (0xFFFF none) on level wl; false when refused.
bool wiring_store(uint8_t* e, uint16_t wn, uint8_t wl) {
  if (SysConfQWNet_isEnable()) {
    if (wn != kNone && (wn < 1 || wn > kQwNumbers || wl < 1 || wl > 8)) return false;
    tally_put16(e, wn);
    e[2] = wn == kNone ? 0xFF : wl;
    return true;
  }
  if (wn == kNone) return tally_put16(e, kNone), true;
  if (wn < 1 || wn > 1024 || wl < 1 || wl > 8) return false;
  tally_put16(e, static_cast<uint16_t>((wl - 1) * 1024 + wn - 1));
  return true;
}

bool item_wiring(const Item& m) {
  if (!m.d.has(2, 3)) return false;
  const uint16_t n = m.d.be16(2);
  const uint8_t level = m.d[4];
  const bool qw = SysConfQWNet_isEnable();
  uint8_t* e = wiring_entry(n, level);
  if (!m.set) {
    if (e) wiring_answer(n, level, e);
    return true;
  }
  if (!m.d.has(5, 3)) return false;
  if (qw) {
    // The network refuses what selects no entry or wires to none.
    return e && wiring_store(e, m.d.be16(5), m.d[7]);
  }
  if (n > 1024 || level > 8) return false;
  if (e) wiring_store(e, m.d.be16(5), m.d[7]);
  return true;
}

bool item_wiring_range(const Item& m) {
  if (!m.d.has(2, 5) || (m.set && !m.d.has(7, 3))) return false;
  const uint16_t first = m.d.be16(2), last = m.d.be16(4);
  const uint8_t level = m.d[6];
  const int top = SysConfQWNet_isEnable() ? kQwNumbers : 1024;
  uint16_t wn = m.d.be16(7);
  for (int n = first; n <= last && n <= top; ++n) {
    uint8_t* e = wiring_entry(static_cast<uint16_t>(n), level);
    if (!e) continue;
    if (m.set) {
      if (!wiring_store(e, wn, m.d[9])) break;
      if (wn != kNone) ++wn;
    }
    wiring_answer(static_cast<uint16_t>(n), level, e);
  }
  return false;
}

// ---- tally copy 0x9300 and its fill 0x9380 ----
uint8_t* copy_entry(int index) {
  if (SysConfQWNet_isEnable()) {
    uint8_t* qp = tallySetup_QwPayload();
    return qp && index >= 0 && index < kQwNumbers ? qp + kQwCopy + static_cast<size_t>(index) * 4 : nullptr;
  }
  return index >= 0 && index < 1024 ? fldata + kCopy + static_cast<size_t>(index) * 4 : nullptr;
}
int copy_top() { return SysConfQWNet_isEnable() ? kQwNumbers : 8192; }
bool copy_number_ok(uint16_t n) { return n == kNone || (n >= 1 && n <= copy_top()); }
void copy_answer(int index, const uint8_t* e) {
  const uint16_t s = wire_number(tally_get16(e)), d = wire_number(tally_get16(e + 2));
  const uint8_t m[8] = {0x93,
                        0x00,
                        static_cast<uint8_t>(index >> 8),
                        static_cast<uint8_t>(index),
                        static_cast<uint8_t>(s >> 8),
                        static_cast<uint8_t>(s),
                        static_cast<uint8_t>(d >> 8),
                        static_cast<uint8_t>(d)};
  answer(m, sizeof m);
}

bool item_copy(const Item& m) {
  if (!m.d.has(2, 2)) return false;
  const int index = m.d.be16(2);
  uint8_t* e = copy_entry(index);
  if (!m.set) {
    if (e) copy_answer(index, e);
    return true;
  }
  if (!m.d.has(4, 4)) return false;
  const uint16_t s = m.d.be16(4), d = m.d.be16(6);
  const bool ok = e && copy_number_ok(s) && copy_number_ok(d);
  if (SysConfQWNet_isEnable() && !ok) return false;
  if (ok) {
    tally_put16(e, stored_number(s));
    tally_put16(e + 2, stored_number(d));
  }
  mode_bit(TSC_COPY);
  return true;
}

bool item_copy_fill(const Item& m) {
  if (!m.set || !m.d.has(2, 6)) return false;
  const int top = SysConfQWNet_isEnable() ? kQwNumbers : 1024;
  int s = m.d.be16(2), d = m.d.be16(6);
  const int last = m.d.be16(4);
  if (s < 1 || s > top || last < s || last > top || d < 1 || d > top) return false;
  for (int i = 0; s <= last && d <= top; ++i) {
    uint8_t* e = copy_entry(i);
    if (!e) break;
    if (tally_get16(e) != kNone && tally_get16(e + 2) != kNone) continue;
    tally_put16(e, static_cast<uint16_t>(s - 1));
    tally_put16(e + 2, static_cast<uint16_t>(d - 1));
    copy_answer(i, e);
    ++s;
    ++d;
  }
  mode_bit(TSC_COPY);
  return false;
}

// ---- parallel-output tally records 0x9400, 0x9401 and ranges 0x9480, 0x9481 ----
uint8_t* parout_rec(int dcu, int output) {
  if (dcu < 0 || dcu > 3 || output < 0 || output >= kOutputs) return nullptr;
  const size_t at = static_cast<size_t>(dcu & 1) * kOutputs * kParoutRec + static_cast<size_t>(output) * kParoutRec;
  return dcu < 2 ? fldata + kParout + at : fldata_parout_inf_34 + at;
}
uint8_t wire_byte(uint8_t v) { return v == 0xFF ? 0 : v; }
// The record's tally number, level and router flag (none: 0xFFFF, 0, 0).
void parout_store(uint8_t* r, int dcu, int output, uint16_t number, uint8_t level, uint8_t router) {
  const uint16_t a = stored_number(number);
  tally_put16(r + 2, a);
  r[4] = level;
  r[5] = router;
  r[6] = static_cast<uint8_t>(dcu);
  tally_put16(r + 8, a == kNone ? kNone : static_cast<uint16_t>(output));
}

bool item_parout(const Item& m) {
  if (!m.d.has(2, 3)) return false;
  const int output = m.d.be16(2), dcu = m.d[4];
  uint8_t* r = parout_rec(dcu, output);
  if (!r) return false;
  const uint8_t o1 = m.d[2], o2 = m.d[3], dc = m.d[4];
  if (!m.set) {
    if (m.code == 0x9400) {
      const uint16_t a = tally_get16(r + 2), n = wire_number(a);
      const bool on = a != kNone;
      const uint8_t ans[9] = {0x94, 0x00, o1, o2, dc, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n),
                              static_cast<uint8_t>(on ? r[4] : 0), static_cast<uint8_t>(on && r[5] == 1 ? 1 : 0)};
      answer(ans, sizeof ans);
    } else {
      const uint8_t ans[6] = {0x94, 0x01, o1, o2, dc, wire_byte(r[0])};
      answer(ans, sizeof ans);
    }
    return true;
  }
  if (m.code == 0x9401) {
    if (!m.d.has(5)) return false;
    r[0] = m.d[5];
    mode_bit(TSC_PAROUT);
    return true;
  }
  if (!m.d.has(5, 4)) return false;
  const uint16_t n = m.d.be16(5);
  parout_store(r, dcu, output, n, m.d[7], m.d[8]);
  mode_bit(TSC_PAROUT);
  // The DCU's own outputs of an assigned record light the tally, not GPI.
  if (dcu < 2)
    gpiSetup_AssignOutputAndRebuild(dcu * kOutputs + output + 1,
                                    tally_get16(r + 2) == kNone ? gpi_setup::kUseFree : gpi_setup::kUseTallyIn);
  return true;
}

bool item_parout_range(const Item& m) {
  if (!m.d.has(2, 5)) return false;
  const int first = m.d.be16(2), last = m.d.be16(4), dcu = m.d[6];
  uint8_t* r = parout_rec(dcu, first);
  if (!r) return false;
  if (m.set) {
    if (!m.d.has(7, m.code == 0x9480 ? 4 : 1)) return false;
    for (int o = first; o <= last && o < kOutputs; ++o) {
      uint8_t* p = parout_rec(dcu, o);
      if (m.code == 0x9480)
        parout_store(p, dcu, o, m.d.be16(7), m.d[9], m.d[10]);
      else
        p[0] = m.d[7] == 0 ? 0xFF : m.d[7];
    }
    mode_bit(TSC_PAROUT);
    return true;
  }
  const int end = m.code == 0x9480 ? run_end(first, last, kOutputs, [&](int o) { return tally_get16(parout_rec(dcu, o) + 2); })
                                   : run_end(first, last, kOutputs, [&](int o) { return parout_rec(dcu, o)[0]; });
  if (end < 0) return true;
  const uint8_t e1 = static_cast<uint8_t>(end >> 8), e2 = static_cast<uint8_t>(end);
  if (m.code == 0x9480) {
    const uint16_t n = wire_number(tally_get16(r + 2));
    const uint8_t a[11] = {0x94, 0x80, m.d[2], m.d[3], e1, e2, m.d[6], static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(n), wire_byte(r[4]), wire_byte(r[5])};
    answer(a, sizeof a);
  } else {
    const uint8_t a[8] = {0x94, 0x81, m.d[2], m.d[3], e1, e2, m.d[6], wire_byte(r[0])};
    answer(a, sizeof a);
  }
  return true;
}

// ---- serial tally lines 0x9500..0x9528 and bit data 0x9530 ----
// Never echoed: a set or a read marks the item for report back, which
// sends the answer.
const uint16_t* const kSerialData = TallySetupCmd_SerialTallyData;
const uint16_t* const kSerialNetwork = TallySetupCmd_SerialTallyNetwork;
// The line of a bit-data selector, or -1.
int bit_line(uint8_t hi, uint8_t lo) {
  if (lo > 1) return -1;
  return hi == 0x00 ? lo : hi == 0x01 ? 2 + lo : hi == 0x10 ? 4 + lo : -1;
}

bool item_serial(const Item& m) {
  for (int line = 0; line < 2; ++line) {
    if (m.code != kSerialNetwork[line]) continue;
    if (m.set) {
      uint8_t* p = tallySetup_Payload();
      if (!m.d.has(2, 2) || !p) return false;
      tally_put16(p + tally_setup::kPaySerNet + 2 * static_cast<size_t>(line), m.d.be16(2));
      tallySetup_SendNetworkConfig();
    }
    tallyBack_MarkSerialNetwork(line);
    return false;
  }
  for (int line = 0; line < kSerialLines; ++line) {
    const int kind = m.code - kSerialData[line];
    if (kind < 0 || kind > 2) continue;
    SerialTallyLine& a = SerialTallyConfigAccessor[line];
    if (kind == 0) {
      if (m.set) {
        // 256 values, least significant byte first.
        if (!m.d.has(2, 512)) return false;
        setTallySetup_SerialTallyData(line, m.d.data() + 2);
      }
      tallyBack_MarkSerialData(line);
    } else if (kind == 1) {
      if (m.set && a.kind) {
        if (!m.d.has(2)) return false;
        // A short form carries the first byte only; the rest read as 0.
        const int n = m.d.has(2, 4) ? 4 : 1;
        for (int i = 0; i < 4; ++i) {
          const uint8_t v = i < n ? m.d[2 + static_cast<size_t>(i)] : 0;
          if (v < 17) a.kind[i] = v;
        }
      }
      tallyBack_MarkSerialKind(line);
    } else {
      if (m.set && a.size) {
        if (!m.d.has(2)) return false;
        if (m.d[2] <= 1) *a.size = m.d[2];
        if (SerialTallySouceMode[line] == 1) constructTallySetup_SerialTallySource();
      }
      tallyBack_MarkSerialSize(line);
    }
    return false;
  }
  return false;
}

bool item_serial_bits(const Item& m) {
  if (!m.d.has(2, 3)) return false;
  const int line = bit_line(m.d[2], m.d[3]);
  if (line < 0) return false;
  const int index = m.d[4];
  if (m.set) {
    if (!m.d.has(5, 2)) return false;
    const uint16_t v = m.d.be16(5);
    if (v <= 9999 || v == kNone) {
      // The line's sources as they stand (taking over generated ones),
      // with this one changed.
      uint8_t values[512];
      for (int i = 0; i < 256; ++i) tally_put16(values + 2 * i, tallySetup_SerialTallySource(line, i));
      tally_put16(values + 2 * index, v);
      setTallySetup_SerialTallyData(line, values);
    }
  }
  tallyBack_MarkSerialBitData(line, index);
  return false;
}

// ---- crosspoint link 0xD000..0xD003 ----
// Without the live-system network the bus-link setup of the router bus:
// a read answers from a copy, a set edits the live table through its
// owner's edit hook (under the table's lock, saved after).  With the
// network its own area of the master, under the image lock held here.
// Without a setup a read answers nothing and a set is refused.

// A set already checked: applies it to the area.
void xln_apply(const XlnArea& a, const Item& m) {
  const int sel = m.d[2];
  switch (m.code & 0x0F) {
    case 0: {
      const int level = m.d[7] >= 1 && m.d[7] <= 8 ? m.d[7] : 1;
      XlnArea_SetLink(a, sel - 1, m.d.be16(3), m.d.be16(5), level);
      break;
    }
    case 1: {
      // Stored {matrix, link, bus id, destination index}.
      uint8_t* t = a.ties + 4 * (sel - 1);
      t[0] = m.d[3];
      t[2] = m.d[4];
      t[3] = m.d[5];
      t[1] = m.d[6];
      break;
    }
    case 2:
      a.tables[a.stride * (sel - 1) + m.d.be16(3) - 1] = m.d[5];
      break;
    default: {
      uint8_t* table = a.tables + a.stride * (sel - 1);
      for (int e = 0; e < kBusLinkXptMax; ++e) table[e] = e < 128 ? static_cast<uint8_t>(e + 1) : 0xFF;
    }
  }
}
bool xln_edit_live(uint8_t* table, void* item) {
  xln_apply(XlnArea_Live(table), *static_cast<const Item*>(item));
  return true;
}

// The data of a set within its ranges (a set that is not, is refused).
bool xln_set_ok(const Item& m) {
  switch (m.code & 0x0F) {
    case 0:
      return m.d.has(3, 5);
    case 1: {
      if (!m.d.has(3, 4)) return false;
      static constexpr uint8_t kTop[4] = {8, 203, 128, 8};
      for (int i = 0; i < 4; ++i) {
        const uint8_t v = m.d[3 + static_cast<size_t>(i)];
        if (v != 0xFF && (v < 1 || v > kTop[i])) return false;
      }
      return true;
    }
    case 2:
      return m.d.has(5) && (m.d[5] == 0xFF || (m.d[5] >= 1 && m.d[5] <= 128));
    default:
      return true;
  }
}

bool item_xln(const Item& m) {
  if (!m.d.has(2)) return false;
  const int sel = m.d[2];
  const int low = m.code & 0x0F;
  const int top = low == 1 ? kBusLinkTies : kBusLinkMatrices;
  if (sel < 1 || sel > top) return false;
  if (low == 2 && (!m.d.has(3, 2) || m.d.be16(3) < 1 || m.d.be16(3) > kBusLinkXptMax)) return false;
  if (low == 3 && !m.set) return false;
  if (m.set && !xln_set_ok(m)) return false;
  const bool qw = SysConfQWNet_isEnable();
  uint8_t copy[kBusLinkSetupBytes];
  XlnArea area = XlnArea_Qwnet(SetupMasterPanel);
  if (!qw) {
    const auto get = Tally_Links().BusLinkSetup_Get;
    area = XlnArea_Live(copy);
    if (m.set ? !Tally_Links().BusLinkSetup_Edit : !(get && get(copy))) area.matrix = nullptr;
  }
  if (!area.matrix) {
    flog2("tly", "tally setup item %04x: no bus-link setup\n", m.code);
    return false;
  }
  if (!m.set) {
    if (low == 0) XlnSetup_SendLink(area, sel - 1);
    if (low == 1) XlnSetup_SendBus(area, sel - 1);
    if (low == 2) XlnSetup_SendEntry(area, sel - 1, m.d.be16(3) - 1, true);
    return true;
  }
  if (qw)
    xln_apply(area, m);
  else if (!Tally_Links().BusLinkSetup_Edit(xln_edit_live, const_cast<Item*>(&m)))
    return false;
  if (low == 3) {
    for (int e = 0; e < kBusLinkXptMax; ++e) setNextFlag(static_cast<uint64_t>(e), &XlnXptTblCtrl[sel - 1]);
    return false;
  }
  return true;
}

struct ItemRange {
  uint16_t lo, hi;
  bool (*handle)(const Item&);
};
constexpr ItemRange kItems[] = {
    {0x8000, 0x8003, item_reserved},    {0x8010, 0x8013, item_reserved},   {0x9000, 0x9000, item_reserved},
    {0x8100, 0x8104, item_layout},      {0x8110, 0x8114, item_layout},     {0x8200, 0x82B5, item_box},
    {0x8300, 0x8300, item_alias},       {0x8401, 0x8401, item_dest_enable}, {0x8411, 0x8411, item_dest_enable}, {0x8500, 0x8500, item_network},
    {0x9001, 0x9004, item_system},      {0x9100, 0x9102, item_enable},     {0x9180, 0x9182, item_enable_range},
    {0x9200, 0x9200, item_wiring},      {0x9280, 0x9280, item_wiring_range}, {0x9300, 0x9300, item_copy},
    {0x9380, 0x9380, item_copy_fill},   {0x9400, 0x9401, item_parout},     {0x9480, 0x9481, item_parout_range},
    {0x9500, 0x9528, item_serial},      {0x9530, 0x9530, item_serial_bits}, {0xD000, 0xD003, item_xln},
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
      // The alias group's section is written under the image lock and
      // flushed outside it (opened before, closed after).
      std::optional<TallySetupWriteScope> open;
      if (set && r.handle == item_alias) open.emplace(TallySetupWriteScope::AliasSections());
      std::lock_guard<PiRecursiveMutex> lk(tallySetup_ImageLock());
      echo = r.handle(item);
    }
    if (set && echo) tallySetup_send_genMsg(length, msg);
    return 0;
  }
  flog2("tly", "tally setup item %04x: not handled\n", code);
  return 0;
}

// ---- the hand-over from "Panel Main" to the "Tally" thread ----
namespace {
// One message as it travels on the tally queue: its bytes (code first),
// only the bytes used sent; the queue gives their count back.
struct PostedItem {
  long mtype;
  uint8_t bytes[kMenuGenMsgDataMax];
};
// Drops in a row (a line at the first of a run, then every 100th) and in
// all; written by the posting thread, read by anyone.
constexpr uint32_t kDropLogEvery = 100;
std::atomic<uint32_t> g_drops_in_a_row{0};
std::atomic<uint32_t> g_drops{0};
}  // namespace

int tallyStupCmd_Post(int length, const uint8_t* msg) {
  const int n = msg && length > 0 ? length : 0;
  const int code = n >= 2 ? msg[0] << 8 | msg[1] : -1;
  const char* why = nullptr;
  if (n > kMenuGenMsgDataMax) {
    why = "longer than a menu message";
  } else {
    PostedItem m;
    m.mtype = kTallyMsgMenuItem;
    if (n > 0) std::memcpy(m.bytes, msg, static_cast<size_t>(n));
    if (TallyMsgq_SendSTally(&m, static_cast<size_t>(n), IPC_NOWAIT) == 0) {
      g_drops_in_a_row.store(0, std::memory_order_relaxed);
      return 0;
    }
    why = TallyMsgq_GetId() < 0 ? "no tally queue" : "tally queue full";
  }
  g_drops.fetch_add(1, std::memory_order_relaxed);
  const uint32_t k = g_drops_in_a_row.fetch_add(1, std::memory_order_relaxed) + 1;
  if (k % kDropLogEvery == 1)
    flog_err("tly",
             "tally setup item %04x of %d bytes: %s, dropped (a set is not applied nor echoed, a read not "
             "answered); %u lost in a row\n",
             code & 0xFFFF, length, why, k);
  return 0;
}

int tallyStupCmd_TakePosted() {
  const int id = TallyMsgq_GetId();
  if (id < 0) return 0;
  PostedItem m;
  int taken = 0;
  for (int got; (got = Msgq_ReceiveType(id, kTallyMsgMenuItem, &m, kMenuGenMsgDataMax)) >= 0; ++taken)
    tallyStupCmd_decode(got, m.bytes);
  return taken;
}

uint32_t tallyStupCmd_DroppedCount() { return g_drops.load(std::memory_order_relaxed); }

// ---- full write-out of the tally setup ----
namespace {
// How the write-out walks the indexes of one code.
enum class Walk : uint8_t { Skip, Once, Index128, Index1024, Wiring, Parout, BitData };
Walk walk_of(uint16_t code) {
  if (code == 0x8401 || code == 0x8411) return Walk::Skip;
  for (uint16_t size : TallySetupCmd_SerialTallySize)
    if (code == size) return Walk::Skip;
  if (code >= 0x9100 && code <= 0x9102) return Walk::Index128;
  if (code == 0x9200) return Walk::Wiring;
  if (code == 0x9300) return Walk::Index1024;
  if (code == 0x9400 || code == 0x9401) return Walk::Parout;
  if (code == 0x9530) return Walk::BitData;
  return Walk::Once;
}
// Send states: 0 done, 1 start, 2 in progress, 4 second phase (bit data
// of lines 4 and 5).
enum : uint8_t { kDone = 0, kStart = 1, kRunning = 2, kSecond = 4 };
uint16_t g_cursor[3];
}  // namespace

const uint16_t tallySetupDataWriteCode[kTallySetupWriteCodes] = {
    0x8100, 0x8101, 0x8102, 0x8103, 0x8104, 0x8110, 0x8111, 0x8112, 0x8113, 0x8114, 0x8200, 0x8201, 0x8202, 0x8203,
    0x8204, 0x8205, 0x8210, 0x8211, 0x8212, 0x8213, 0x8214, 0x8215, 0x8220, 0x8221, 0x8222, 0x8223, 0x8224, 0x8225,
    0x8230, 0x8231, 0x8232, 0x8233, 0x8234, 0x8235, 0x8300, 0x8401, 0x8411, 0x9001, 0x9002, 0x9003, 0x9004, 0x9100,
    0x9101, 0x9102, 0x9400, 0x9401, 0x9300, 0x9200, 0x9500, 0x9501, 0x9502, 0x9505, 0x9506, 0x9507, 0x9510, 0x9511,
    0x9512, 0x9515, 0x9516, 0x9517, 0x9520, 0x9521, 0x9522, 0x9525, 0x9526, 0x9527, 0x9530, 0x9523, 0x9528, 0x8500};
uint8_t tallySetupDataSendStatus[kTallySetupWriteCodes];

void tallyBack_SetWriteAll() {
  for (uint8_t& s : tallySetupDataSendStatus) s = kStart;
}

void tallySetup_WritetoMenu() {
  int at = 0;
  while (at < kTallySetupWriteCodes && tallySetupDataSendStatus[at] == kDone) ++at;
  if (at == kTallySetupWriteCodes) {
    tallysetupWrite_flag = 0;
    return;
  }
  uint8_t& state = tallySetupDataSendStatus[at];
  if (state == kStart) {
    g_cursor[0] = g_cursor[1] = g_cursor[2] = 0;
    state = kRunning;
  }
  // Each code's walk, worked out once.
  static const std::array<Walk, kTallySetupWriteCodes> kWalks = [] {
    std::array<Walk, kTallySetupWriteCodes> w{};
    for (int i = 0; i < kTallySetupWriteCodes; ++i) w[static_cast<size_t>(i)] = walk_of(tallySetupDataWriteCode[i]);
    return w;
  }();
  const uint16_t code = tallySetupDataWriteCode[at];
  uint16_t* c = g_cursor;
  uint8_t m[5] = {static_cast<uint8_t>((code >> 8) & 0x7F), static_cast<uint8_t>(code)};
  int length = 2;
  bool last = true;
  switch (kWalks[static_cast<size_t>(at)]) {
    case Walk::Skip:
      state = kDone;
      return;
    case Walk::Once:
      break;
    case Walk::Index128:
      m[length++] = static_cast<uint8_t>(c[0]);
      last = ++c[0] > kEnableRecords - 1;
      break;
    case Walk::Index1024:
      m[length++] = static_cast<uint8_t>(c[0] >> 8);
      m[length++] = static_cast<uint8_t>(c[0]);
      last = ++c[0] > 1023;
      break;
    case Walk::Wiring: {
      // Number 1..1,024 (9,999 with the network), level 1..8 inside.
      const int top = SysConfQWNet_isEnable() ? kQwNumbers : 1024;
      const int n = c[0] + 1;
      m[length++] = static_cast<uint8_t>(n >> 8);
      m[length++] = static_cast<uint8_t>(n);
      m[length++] = static_cast<uint8_t>(c[1] + 1);
      last = false;
      if (++c[1] > 7) {
        c[1] = 0;
        last = ++c[0] >= top;
      }
      break;
    }
    case Walk::Parout:
      // Output 0..323, DCU 0..3 inside.
      m[length++] = static_cast<uint8_t>(c[0] >> 8);
      m[length++] = static_cast<uint8_t>(c[0]);
      m[length++] = static_cast<uint8_t>(c[1]);
      last = false;
      if (++c[1] > 3) {
        c[1] = 0;
        last = ++c[0] > kOutputs - 1;
      }
      break;
    case Walk::BitData: {
      // Selectors 00 00, 00 01, 01 00, 01 01, then 10 00, 10 01; source
      // index 0..127 inside.
      const bool second = state == kSecond;
      m[length++] = second ? 0x10 : static_cast<uint8_t>(c[0] >> 1);
      m[length++] = static_cast<uint8_t>(c[0] & 1);
      m[length++] = static_cast<uint8_t>(c[1]);
      last = false;
      if (++c[1] > 127) {
        c[1] = 0;
        ++c[0];
        if (!second && c[0] > 3) {
          state = kSecond;
          c[0] = 0;
        } else if (second && c[0] > 1) {
          last = true;
        }
      }
      break;
    }
  }
  if (last) state = kDone;
  tallyStupCmd_decode(length, m);
}
