// Compact key unit items: which keys each compact key unit controls, what
// its transition buttons do, the extension port bytes, and the table of
// the units present on each panel line.
#include <atomic>

#include "common/flog.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_access.h"
#include "setup/setup_item_kinds.h"
#include "setup/setup_item_util.h"

using namespace pnlstup_util;

namespace {

// Records address a unit by one byte, line in the high nibble and unit in the low one, and that
// pair selects both the buffer position and the flag bit. Key pairs depend on the presence bits,
// so compactKey_BitAssignSet has to run before the key defaults are built or a pair can be stored.
// Those defaults also read the MeAssign and extension port bytes, which must be in place first.
// Transition button writes in turn look at the stored key pair to decide whether a unit may
// change, and then correct the selection kept in the init status.
constexpr size_t kKeyPairs = 16996, kTransButtons = 22235, kExtPorts = 22176, kMeAssign = 9797;
constexpr int kLines = 7, kUnits = 4, kButtons = 12;
// Seen through kLeft and kRight, both sides get 1, 2, 0, 3, 5, 14, so no function appears twice on
// a side. The decoder's duplicate rule works per side, and a new default should respect it.
constexpr uint8_t kTransDefault[kButtons] = {1, 2, 0, 3, 1, 2, 0, 3, 5, 5, 14, 14};
constexpr int kLeft[6] = {0, 1, 2, 3, 8, 10};
constexpr int kRight[6] = {4, 5, 6, 7, 9, 11};
constexpr uint16_t kPairs[4] = {0xF1F2, 0xF3F4, 0xF5F6, 0xF7F8};

// The compact key units present on each line, bit n for the n-th unit
// found: rebuilt by a configuration rebuild on "PMP Rx" while a setup
// item decoder ("File IF" loading a setup file, "Panel Main") reads a
// line's byte, so each byte is an atomic, stored once with its new value.
std::atomic<uint8_t> compactKey_AssignEnbl[kLines];
// Relaxed order is enough because a byte stands alone and publishes no other data. The line must
// already be in range.
uint8_t enbl(int line) { return compactKey_AssignEnbl[line].load(std::memory_order_relaxed); }
void clear_enbl() {
  for (auto& b : compactKey_AssignEnbl) b.store(0, std::memory_order_relaxed);
}
OverCounter g_over_enbl, g_over_left, g_over_right;

uint8_t* pair_at(uint8_t* buf, int line, int unit) { return buf + 8 * line + 2 * unit; }

// Factory key pairs of a line by its presence bits; lines whose ME
// (MeAssign or extension port) is 255 lose the standard pairs.
void line_pairs_default(uint8_t* buf, int line, bool no_me) {
  // Only gapless patterns have defaults, which suits the way compactKey_BitAssignSet packs its
  // bits. Two units give 3 and the pairs 0xF1F2, 0xF3F4; a line with no units stays at 0xFFFF
  // throughout.
  const uint8_t bits = enbl(line);
  static const uint8_t kPresence[4] = {1, 3, 7, 15};
  static const uint16_t kByBits[4][4] = {{0xF3F4, 0xFFFF, 0xFFFF, 0xFFFF},
                                         {0xF1F2, 0xF3F4, 0xFFFF, 0xFFFF},
                                         {0xF1F2, 0xF3F4, 0xF5F6, 0xFFFF},
                                         {0xF1F2, 0xF3F4, 0xF5F6, 0xF7F8}};
  for (int u = 0; u < kUnits; ++u) put_le16(pair_at(buf, line, u), 0xFFFF);
  for (int i = 0; i < 4; ++i)
    if (bits == kPresence[i])
      for (int u = 0; u < kUnits; ++u) put_le16(pair_at(buf, line, u), kByBits[i][u]);
  // The defaults are made up of the standard pairs and 0xFFFF, so this leaves the whole line
  // unassigned.
  if (!no_me) return;
  for (int u = 0; u < kUnits; ++u) {
    const uint16_t v = le16(pair_at(buf, line, u));
    for (uint16_t p : kPairs)
      if (v == p) put_le16(pair_at(buf, line, u), 0xFFFF);
  }
}

// Needs the setup buffer to exist, since the MeAssign bytes are read through eng() and not from
// buf.
void main_default(uint8_t* buf) {
  for (int l = 0; l < 4; ++l) line_pairs_default(buf, l, eng()[kMeAssign + l] == 255);
}
void extp_default(uint8_t* buf) {
  for (int l = 4; l < kLines; ++l) line_pairs_default(buf, l, pnlStup_ExtensionPortAssign_Status(l - 4) == 255);
}

// A pair is two bytes, each an ME nibble (0 to 5, or 15) followed by a key nibble (1 to 8, or 15).
// 0x1203 passes, while 0x6123 fails on its ME and 0x10F1 on its key.
bool nibbles_ok(uint16_t v) {
  const int n[4] = {v >> 12, (v >> 8) & 15, (v >> 4) & 15, v & 15};
  auto me = [](int x) { return x <= 5 || x == 15; };
  auto key = [](int x) { return (x >= 1 && x <= 8) || x == 15; };
  return me(n[0]) && key(n[1]) && me(n[2]) && key(n[3]);
}

void conv_reset() {
  if (auto f = SetupLinks_Get().Pnlstatus_SetPnlDelay_LgBlockConvDataReset) f(1);
}

}  // namespace

// ---- CompactKeyAssign -----------------------------------------------------------------------------
int pnlStup_decCompactKeyAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data || length < 1) return 0;
  const int pos = data[0], line = pos >> 4, unit = pos & 15;
  if (mode == PNLSTUP_READ) {
    if (length != 1 || line >= kLines || unit >= kUnits) return 0;
    set_flag(slot, line, unit);
    return 1;
  }
  if (mode != PNLSTUP_WRITE || length != 3) return 0;
  const uint16_t v = be16(data + 1);
  // 0xFFFF sent to a group position restores defaults: 0x0F the main lines, 0xF0 the extension
  // lines, 0xFF both. At an ordinary position such as 0x12 it falls through and is stored as an
  // unassigned pair.
  if (v == 0xFFFF && (pos == 0xFF || unit == 15 || pos >= 0xF0)) {
    if (pos == 0xFF || unit == 15) main_default(buf);
    if (pos == 0xFF || pos >= 0xF0) extp_default(buf);
    // The 28 pairs are flagged whichever group was reset, so the answer shows the complete table.
    for (int l = 0; l < kLines; ++l)
      for (int u = 0; u < kUnits; ++u) set_flag(slot, l, u);
    conv_reset();
    return 1;
  }
  if (line >= kLines || unit >= kUnits || !nibbles_ok(v)) return 0;
  // A pair for an absent unit is accepted but not kept. The flag is still set, so the answer
  // returns the stored value.
  if ((enbl(line) >> unit) & 1) put_le16(pair_at(buf, line, unit), v);
  set_flag(slot, line, unit);
  conv_reset();
  return 1;
}

// Covers all 28 positions regardless of presence; when such records are decoded again, the
// presence check decides which pairs are taken over.
int pnlStup_encCompactKeyAssign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                                PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int l = 0; l < kLines; ++l)
    for (int u = 0; u < kUnits; ++u) {
      uint8_t d[3] = {static_cast<uint8_t>(16 * l + u), 0, 0};
      put_be16(d + 1, le16(buf + 8 * l + 2 * u));
      if (mode == PNLSTUP_FILE) {
        if (!pnlStup_encFileBufSet(5, code, d, file)) return 0;
      } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, l, u, code, d, 3)) {
        return 0;
      }
    }
  return 1;
}

void pnlStup_defaultCompactKeyAssignMain() {
  if (eng()) main_default(eng() + kKeyPairs);
}
void pnlStup_defaultCompactKeyAssignExtp() {
  if (eng()) extp_default(eng() + kKeyPairs);
}
void pnlStup_defaultCompactKeyAssign() {
  pnlStup_defaultCompactKeyAssignMain();
  pnlStup_defaultCompactKeyAssignExtp();
}

// ---- CompactKey_TransButtonAssign --------------------------------------------------------------------
namespace {
// Any button not found in kRight counts as left, so the caller must have checked the number.
int side_of(int button) {
  for (int i = 0; i < 6; ++i)
    if (kRight[i] == button) return 1;
  return 0;
}
const int* side_buttons(int side) { return side ? kRight : kLeft; }
}  // namespace

int pnlStup_decCompactKey_TransButtonAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data || length < 2) return 0;
  const int pos = data[0], line = pos >> 4, unit = pos & 15;
  if (line >= kLines || unit >= kUnits) return 0;
  const int button = data[1];
  if (button >= kButtons && button != 255) return 0;
  const int word = 4 * line + unit;
  uint8_t* r = buf + 48 * line + 12 * unit;
  if (mode == PNLSTUP_READ) {
    if (length != 2) return 0;
    if (button != 255) set_flag(slot, word, button);
    return 1;
  }
  if (mode != PNLSTUP_WRITE || length != 3) return 0;
  const int fn = data[2];
  if (fn > 14 && fn != 255) return 0;
  // A unit that follows its line's ME keeps its buttons while the line
  // (or the extension port) has no ME.
  const uint8_t* pair = eng() + kKeyPairs + 8 * line + 2 * unit;
  // The pair is stored low byte first, so 0xF1F2 has 0xF2 here and the nibble tested is the ME of
  // its second key. A write held back by this block returns 1 without a flag, so it queues no
  // answer.
  if ((pair[0] >> 4) == 15) {
    if (line < 4) {
      bool assigned = false;
      auto lines = SetupLinks_Get().MeAssignLineGet;
      // A missing MeAssignLineGet link counts as no ME on the line.
      for (int me = 0; lines && me < 6; ++me) assigned = assigned || ((lines(me) >> line) & 1);
      if (!assigned) return 1;
    } else if (pnlStup_ExtensionPortAssign_Status(line - 4) == 255) {
      return 1;
    }
  }
  if (button == 255) {
    for (int b = 0; b < kButtons; ++b)
      if (r[b] != kTransDefault[b]) {
        r[b] = kTransDefault[b];
        set_flag(slot, word, b);
      }
  } else {
    if (r[button] == fn) return 1;
    // A function moves rather than being copied, but within one side only. Writing 3 to button 0
    // of a default unit empties button 3, while button 7 on the right keeps its 3.
    for (int b : {0, 1, 2, 3, 4, 5}) {
      const int o = side_buttons(side_of(button))[b];
      if (o != button && r[o] == fn) {
        r[o] = 255;
        set_flag(slot, word, o);
      }
    }
    r[button] = static_cast<uint8_t>(fn);
    set_flag(slot, word, button);
  }
  // A side's selection must name a function one of its buttons holds.
  InitStsLd_t* ld = InitStatus_GetLd();
  for (int side = 0; side < 2; ++side) {
    // Selections are numbered from 0 for function 6, so a selection of 2 needs a button holding 8.
    // If the write above removed the last such button, the selection becomes 255, meaning none.
    uint8_t& sel = ld->compact_key_sel[2 * (4 * line + unit) + side];
    if (sel == 255) continue;
    bool held = false;
    for (int i = 0; i < 6; ++i) held = held || r[side_buttons(side)[i]] == sel + 6;
    if (!held) sel = 255;
  }
  return 1;
}

// Runs over eight lines, not kLines, to cover the row's full 384 bytes (8 x 4 x 12).
int pnlStup_encCompactKey_TransButtonAssign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot,
                                            const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int l = 0; l < 8; ++l)
    for (int u = 0; u < kUnits; ++u)
      for (int b = 0; b < kButtons; ++b) {
        const uint8_t d[3] = {static_cast<uint8_t>(16 * l + u), static_cast<uint8_t>(b), buf[48 * l + 12 * u + b]};
        if (mode == PNLSTUP_FILE) {
          if (!pnlStup_encFileBufSet(5, code, d, file)) return 0;
        } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, 4 * l + u, b, code, d, 3)) {
          return 0;
        }
      }
  return 1;
}

void pnlStup_defaultCompactKey_TransButtonAssign() {
  if (!eng()) return;
  for (int r = 0; r < 8 * kUnits; ++r) memcpy(eng() + kTransButtons + kButtons * r, kTransDefault, kButtons);
}

// ---- presence and accessors ------------------------------------------------------------------------------
void compactKey_BitAssignSet() {
  // Built aside: a reader never sees a line's byte cleared on the way.
  uint8_t bits[kLines] = {};
  auto present = SetupLinks_Get().Scan_CompactKeyUnitPresent;
  int total = 0;
  // Scanning stops at eight units in total, so later lines may stay at 0 even with units present.
  for (int l = 0; l < kLines && total < 8; ++l) {
    int bit = 0;
    for (int n = 1; n <= 4 && total < 8; ++n)
      if (present && present(l, n)) {
        // The bit advances per unit found, not per unit number: units 2 and 4 give bits 0 and 1,
        // that is 3, which line_pairs_default can match.
        bits[l] |= static_cast<uint8_t>(1 << bit++);
        ++total;
      }
  }
  for (int l = 0; l < kLines; ++l) compactKey_AssignEnbl[l].store(bits[l], std::memory_order_relaxed);
}

int Get_compactKey_AssignEnbl(int line) {
  if (line < 0 || line >= kLines) {
    over_report(g_over_enbl, "%s : ky_line_unit=%d Over", "Get_compactKey_AssignEnbl", line);
    return -1;
  }
  return enbl(line);
}
int Get_CompactKey_TransButtonID_Left(int index) {
  if (index < 0 || index >= 6) {
    over_report(g_over_left, "%s : trans_button=%d Over", "Get_CompactKey_TransButtonID_Left", index);
    return -1;
  }
  return kLeft[index];
}
int Get_CompactKey_TransButtonID_Right(int index) {
  if (index < 0 || index >= 6) {
    over_report(g_over_right, "%s : trans_button=%d Over", "Get_CompactKey_TransButtonID_Right", index);
    return -1;
  }
  return kRight[index];
}
// 255 also stands for a port out of range or a missing buffer, so callers treat those as a port
// without an ME.
int pnlStup_ExtensionPortAssign_Status(int port) { return eng() && port >= 0 && port < 3 ? eng()[kExtPorts + port] : 255; }

namespace {
void dflt_trans(uint8_t*) { pnlStup_defaultCompactKey_TransButtonAssign(); }
const PnlStupItemOps kItems[] = {
    {0x9058, pnlStup_decCompactKeyAssign, pnlStup_encCompactKeyAssign, nullptr, 28, 2},  // set by the panel buffer init
    {0x906A, pnlStup_decCompactKey_TransButtonAssign, pnlStup_encCompactKey_TransButtonAssign, dflt_trans, 384, 1},
    {0x9067, pnlStup_decNoData, pnlStup_encNoData, nullptr, 0, 0},  // ExtensionPortAssign
};
}  // namespace

void PnlStup_RegisterCompactKeyItems() {
  // Until compactKey_BitAssignSet runs, no unit counts as present: key defaults come out as 0xFFFF
  // and single pair writes are not stored.
  clear_enbl();
  PnlStup_RegisterGroup("compactkey", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0]));
}
