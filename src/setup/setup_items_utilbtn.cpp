// Utility button items: the 16 user-preference and 192 utility buttons
// with their labels, the transition-rate mode buttons, the buttons of the
// two utility/shot-box modules, the 480 function keys of the utility pages
// with their 528 labels, and the utility-mode buttons of the effect sets.
#include <cstdio>
#include <utility>

#include "common/flog.h"
#include "setup/setup_item_util.h"
#include "setup/setup_lock.h"
#include "setup/setup_utilbtn.h"

using namespace pnlstup_util;

namespace {

// Decodes, encodes and loads defaults for eight setup items, tied together in kItems, each with
// its own buffer layout. A decoder checks length and range before it touches the buffer, then
// normally sets a flag bit for what was asked for or changed; the matching encoder sends the
// flagged elements, or writes a table to a file regardless of flags. Two paths cross between
// items: emptying a function key also resets its label in the label buffer, and the device region
// mask is gathered from both the user preference and the utility button tables under eng().
constexpr size_t kUserPrefs = 10600, kUtilBtn = 10744, kBtnLabel = 71272, kModeBtn = 93136;
constexpr int kUserButtons = 16, kUtilButtons = 192, kUtilLabels = 192, kRatePositions = 72;
constexpr int kSbEntries = 34, kSbButtons = 17, kSbValues = 31;
constexpr int kFuncKeys = 480, kLabels = 528, kLabelSize = 19, kLabelDefaultMax = 18;
constexpr int kSets = 12, kModeButtons = 4;
constexpr int kRowBtnLabel = 151, kRowModeBtn = 159;
constexpr uint32_t kNone32 = 0xFFFFFFFF;
constexpr uint16_t kNone16 = 0xFFFF;
constexpr uint8_t kRateNone = 255;
constexpr uint16_t kRateRestore = 0xFFFF;

const SetupLinks& L() { return SetupLinks_Get(); }

// ---- kind/value buttons (user preference and utility) ------------------------------------
// `count` kind bytes followed by `count` 64-bit values; 32 bits travel.
struct KindValue {
  int count;
  int del_kind;  // utility_attch_del_cmd kind
};
constexpr KindValue kUser{kUserButtons, 0}, kUtil{kUtilButtons, 1};

uint64_t kv_value(const uint8_t* buf, const KindValue& t, int b) {
  uint64_t v;
  memcpy(&v, buf + t.count + 8 * b, 8);
  return v;
}

// DeviceRegionStatus shifts by value - 2064 and relies on this range to stay within bits 0 to 11,
// so a wider range needs a look at the mask too.
bool is_device_region(uint8_t kind, uint64_t value) { return kind == 2 && value >= 2064 && value <= 2075; }

int dec_kind_value(const KindValue& t, int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 1 : mode == PNLSTUP_WRITE ? 6 : -1;
  if (length != want || data[0] >= t.count) return 0;
  const int b = data[0];
  if (mode == PNLSTUP_WRITE) {
    const uint8_t kind = data[1];
    const uint64_t value = be32(data + 2);
    const uint8_t old_kind = buf[b];
    const uint64_t old_value = kv_value(buf, t, b);
    // The button's attachments are deleted only when kind or value really changes, so sending the
    // same assignment again keeps them. The flag below is set either way.
    if (old_kind != kind || old_value != value) {
      const uint32_t regions_before = pnlStup_DeviceRegionStatus();
      if (auto del = L().utility_attch_del_cmd) del(t.del_kind, b);
      buf[b] = kind;
      memcpy(buf + t.count + 8 * b, &value, 8);
      // Concerns only a user preference button that held a device region, and only if the mask
      // moved; that is why the mask is taken once before buf changes and once after. If another
      // button still holds the old region, its bit stays set and the mask is equal unless the new
      // value adds a bit.
      if (t.del_kind == 0 && is_device_region(old_kind, old_value) && regions_before != 0 &&
          pnlStup_DeviceRegionStatus() != regions_before)
        pnlStup_DeviceRegionReSet();
    }
  }
  set_flag(slot, b / 32, b % 32);
  return 1;
}

int enc_kind_value(const KindValue& t, uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                   PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int b = 0; b < t.count; ++b) {
    // In send mode unflagged buttons are passed over; without a slot that means the whole table,
    // and the result is still 1. File mode ignores the flags.
    if (mode == PNLSTUP_SEND && (!slot || !get_flag(slot, b / 32, b % 32))) continue;
    // Host order: the menu link turns the value big-endian.
    uint8_t d[6] = {static_cast<uint8_t>(b), buf[b]};
    put_le32(d + 2, static_cast<uint32_t>(kv_value(buf, t, b)));
    if (mode == PNLSTUP_FILE) {
      // The size passed is the payload plus 2, here 6 + 2. The other encoders keep the same
      // relation, so a change to the length of d must change this number too.
      if (!pnlStup_encFileBufSet(8, code, d, file)) return 0;
    } else if (mode != PNLSTUP_SEND || !answer(budget, slot, b / 32, b % 32, code, d, 6)) {
      return 0;
    }
  }
  return 1;
}

// ---- utility button labels (8 characters, kept as sent) -------------------------------------
int dec_util_label(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 1 : mode == PNLSTUP_WRITE ? 9 : -1;
  if (length != want || data[0] >= kUtilLabels) return 0;
  const int l = data[0];
  // The eight bytes are stored with no terminator, so whoever reads a label must stop after eight
  // characters.
  if (mode == PNLSTUP_WRITE) memcpy(buf + 8 * l, data + 1, 8);
  set_flag(slot, l / 32, l % 32);
  return 1;
}

int enc_util_label(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int l = 0; l < kUtilLabels; ++l) {
    if (mode == PNLSTUP_SEND && (!slot || !get_flag(slot, l / 32, l % 32))) continue;
    uint8_t d[9] = {static_cast<uint8_t>(l)};
    memcpy(d + 1, buf + 8 * l, 8);
    if (mode == PNLSTUP_FILE) {
      if (!pnlStup_encFileBufSet(11, code, d, file)) return 0;
    } else if (mode != PNLSTUP_SEND || !answer(budget, slot, l / 32, l % 32, code, d, 9)) {
      return 0;
    }
  }
  return 1;
}

// ---- transition-rate mode buttons -------------------------------------------------------------
constexpr uint8_t kRateFactory[kRatePositions] = {
    16, 17, 18, 19, 20, 255, 112, 21, 22, 23, 24, 255, 0,  1,  2,  3,  4,  255, 96,  5,  6,  7,  8,  255,
    48, 49, 50, 51, 52, 255, 144, 53, 54, 55, 56, 255, 32, 33, 34, 35, 36, 255, 128, 37, 38, 39, 40, 255,
    80, 81, 82, 83, 84, 255, 176, 85, 86, 87, 88, 255, 64, 65, 66, 67, 68, 255, 160, 69, 70, 71, 72, 255};

// 0..8, 16..24, .., 80..88; the second programs 96, 112, .., 176; 255 none.
bool rate_value_ok(int v) {
  // Within each block of 16 the values 0 to 8 are used: 24 passes as 24 % 16 = 8, while 25 fails
  // with 9. Above 88 just the multiples of 16 up to 176 pass, so 89 to 95 and 192 are refused.
  if (v == kRateNone) return true;
  if (v <= 88) return v % 16 <= 8;
  return v <= 176 && v % 16 == 0;
}

int dec_rate(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 2 : mode == PNLSTUP_WRITE ? 3 : -1;
  if (length != want) return 0;
  const int p = be16(data);
  // Position 0xFFFF restores the factory table in a write only; in a read it fails the range test
  // below. The value byte is ignored, but the length must still be 3.
  if (mode == PNLSTUP_WRITE && p == kRateRestore) {
    memcpy(buf, kRateFactory, kRatePositions);
    for (int i = 0; i < kRatePositions; ++i) set_flag(slot, i / 32, i % 32);
    return 1;
  }
  if (p >= kRatePositions) return 0;
  if (mode == PNLSTUP_WRITE) {
    const uint8_t v = data[2];
    if (!rate_value_ok(v)) return 0;
    // 255 may stand at many positions at once, so it skips the search that keeps the other values
    // single.
    if (v != kRateNone) {  // one position per value
      // The target is not left out: if it already holds v, it is emptied here and gets v again
      // below. Putting 16 on position 5 of the factory table empties position 0 and flags both.
      for (int i = 0; i < kRatePositions; ++i)
        if (buf[i] == v) {
          buf[i] = kRateNone;
          set_flag(slot, i / 32, i % 32);
        }
    }
    buf[p] = v;
  }
  set_flag(slot, p / 32, p % 32);
  return 1;
}

// A second-program value reads as none while its effect has no second program.
uint8_t rate_echo(uint8_t v) {
  // Through (v - 96) / 16 the value 96 asks about effect 0 and 176 about effect 5. If the
  // prg2modeCheck link is not set, the value reads as none as well.
  if (v < 96 || v == kRateNone) return v;
  auto prg2 = L().prg2modeCheck;
  return prg2 && prg2((v - 96) / 16) == 1 ? v : kRateNone;
}

int enc_rate(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int p = 0; p < kRatePositions; ++p) {
    if (mode == PNLSTUP_SEND && (!slot || !get_flag(slot, p / 32, p % 32))) continue;
    uint8_t d[3];
    put_le16(d, static_cast<uint16_t>(p));  // host order: turned big-endian by the menu link
    // Only the answer is masked. A file gets the stored byte, so a second-program assignment
    // outlives a time when its effect has no second program.
    d[2] = mode == PNLSTUP_SEND ? rate_echo(buf[p]) : buf[p];
    if (mode == PNLSTUP_FILE) {
      if (!pnlStup_encFileBufSet(5, code, d, file)) return 0;
    } else if (mode != PNLSTUP_SEND || !answer(budget, slot, p / 32, p % 32, code, d, 3)) {
      return 0;
    }
  }
  return 1;
}

// ---- utility/shot-box modules -----------------------------------------------------------------
constexpr uint8_t kSbFactory[kSbButtons] = {0, 1, 2, 3, 4, 5, 28, 29, 30, 20, 21, 22, 23, 24, 25, 26, 27};

// 272 is 34 entries of 8 bytes, so button 3 of module 1 lies at 272 + 24 = 296.
uint8_t* sb_entry(uint8_t* buf, int m, int b) { return buf + 272 * m + 8 * b; }
uint64_t sb_get(const uint8_t* buf, int m, int b) {
  uint64_t v;
  memcpy(&v, buf + 272 * m + 8 * b, 8);
  return v;
}
// A 32-bit v is widened with zeros, so an empty entry is 0x00000000FFFFFFFF rather than all ones;
// comparisons must use kNone32.
void sb_put(uint8_t* buf, int m, int b, uint64_t v) { memcpy(sb_entry(buf, m, b), &v, 8); }
// A module has more entries than a flag word has bits, so it takes two words: entry 33 of module 1
// is word 3, bit 1.
void sb_mark(uint64_t* slot, int m, int b) { set_flag(slot, 2 * m + b / 32, b % 32); }

void sb_lamps_off(int m) {
  if (auto off = L().UtilSbModule_LampsOff) off(122 + m, off_level());
}

int dec_sb(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 4 : mode == PNLSTUP_WRITE ? 10 : -1;
  if (length != want || (data[0] != 129 && data[0] != 130)) return 0;
  const int m = data[0] - 129, b = data[2];
  if (mode == PNLSTUP_WRITE && b == 255) {
    sb_lamps_off(m);
    for (int i = 0; i < kSbButtons; ++i) {
      sb_put(buf, m, i, kSbFactory[i]);
      sb_mark(slot, m, i);
    }
    if (auto f = L().lgBlock_Re_connectPhsDev) f();
    return 1;
  }
  if (b >= kSbButtons) return 0;
  if (mode == PNLSTUP_READ) {
    sb_mark(slot, m, b);
    return 1;
  }
  const uint32_t v = be32(data + 6);
  if (v >= kSbValues && v != kNone32) return 0;
  // Reached only after the checks, so a refused write does not darken the module. The lamps go off
  // while the old assignment is still stored, and the devices are reconnected once the new one is
  // in place.
  sb_lamps_off(m);
  // One button per function.  Only the 17 buttons that exist are looked
  // at: the spare entries after them stay as stored, so that loading a
  // saved file gives back the saved module.
  if (v != kNone32) {
    for (int i = 0; i < kSbButtons; ++i)
      if (sb_get(buf, m, i) == v) {
        sb_put(buf, m, i, kNone32);
        sb_mark(slot, m, i);
      }
  }
  sb_put(buf, m, b, v);
  sb_mark(slot, m, b);
  if (auto f = L().lgBlock_Re_connectPhsDev) f();
  return 1;
}

int enc_sb(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int m = 0; m < 2; ++m)
    for (int b = 0; b < kSbEntries; ++b) {
      if (mode == PNLSTUP_SEND && (!slot || !get_flag(slot, 2 * m + b / 32, b % 32))) continue;
      uint8_t d[10] = {static_cast<uint8_t>(129 + m), 0, static_cast<uint8_t>(b), 0, 5, 0};
      put_le32(d + 6, static_cast<uint32_t>(sb_get(buf, m, b)));  // host order
      if (mode == PNLSTUP_FILE) {
        if (!pnlStup_encFileBufSet(12, code, d, file)) return 0;
      } else if (mode != PNLSTUP_SEND || !answer(budget, slot, 2 * m + b / 32, b % 32, code, d, 10)) {
        return 0;
      }
    }
  return 1;
}

// ---- function keys of the utility pages and their labels -------------------------------------
void label_default(uint8_t* at, int key) {
  // Zeroing 19 bytes and copying at most 18 leaves a terminator in the label, even for a caption
  // of full length.
  memset(at, 0, kLabelSize);
  const char* s = Get_BtnLabelDefault(key);
  memcpy(at, s, strnlen(s, kLabelDefaultMax));
}

int dec_func(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 2 : mode == PNLSTUP_WRITE ? 7 : -1;
  if (length != want) return 0;
  const int k = be16(data);
  if (k >= kFuncKeys) return 0;
  if (mode == PNLSTUP_WRITE) {
    // Kind bytes for the 480 keys come first and the 64-bit values after them, so key 2 has its
    // value at 480 + 16 = 496.
    buf[k] = data[2];
    const uint64_t v = be32(data + 3);
    memcpy(buf + kFuncKeys + 8 * k, &v, 8);
    // Kind 0 also puts the key's label back to its default. That label belongs to another item, so
    // it is reached through eng() and marked by row and element; for key 30 it lies at 71272 + 19
    // * 30 = 71842.
    if (data[2] == 0 && eng()) {
      label_default(eng() + kBtnLabel + kLabelSize * k, k);
      PnlStup_MarkElement(1, kRowBtnLabel, k);
    }
  }
  set_flag(slot, k / 32, k % 32);
  return 1;
}

int enc_func(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int k = 0; k < kFuncKeys; ++k) {
    if (mode == PNLSTUP_SEND && (!slot || !get_flag(slot, k / 32, k % 32))) continue;
    uint8_t d[7];
    put_le16(d, static_cast<uint16_t>(k));  // host order: key and value turned big-endian
    d[2] = buf[k];
    uint64_t v;
    memcpy(&v, buf + kFuncKeys + 8 * k, 8);
    put_le32(d + 3, static_cast<uint32_t>(v));
    if (mode == PNLSTUP_FILE) {
      if (!pnlStup_encFileBufSet(9, code, d, file)) return 0;
    } else if (mode != PNLSTUP_SEND || !answer(budget, slot, k / 32, k % 32, code, d, 7)) {
      return 0;
    }
  }
  return 1;
}

// Labels 480..527 (the edit-mode captions) are kept but never answered
// nor written into files, so they carry no flag.
int dec_label(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 2 : mode == PNLSTUP_WRITE ? 10 : -1;
  if (length != want) return 0;
  const int l = be16(data);
  if (l >= kLabels) return 0;
  if (mode == PNLSTUP_WRITE) {
    uint8_t* at = buf + kLabelSize * l;
    memcpy(at, data + 2, 8);
    // A message carries eight characters. The zero ends the string there, even if a longer label
    // was stored before; bytes 9 to 18 keep their old contents.
    at[8] = 0;
  }
  // Flag 480 would fall in word 15, past the 480 flags registered in kItems, which fill words 0 to
  // 14.
  if (l < kFuncKeys) set_flag(slot, l / 32, l % 32);
  return 1;
}

int enc_label(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int l = 0; l < kFuncKeys; ++l) {
    if (mode == PNLSTUP_SEND && (!slot || !get_flag(slot, l / 32, l % 32))) continue;
    uint8_t d[10];
    put_le16(d, static_cast<uint16_t>(l));  // host order
    // Just the first eight bytes travel. The default page labels fit, the longest having six
    // characters, such as 20-|24.
    memcpy(d + 2, buf + kLabelSize * l, 8);
    if (mode == PNLSTUP_FILE) {
      if (!pnlStup_encFileBufSet(12, code, d, file)) return 0;
    } else if (mode != PNLSTUP_SEND || !answer(budget, slot, l / 32, l % 32, code, d, 10)) {
      return 0;
    }
  }
  return 1;
}

// ---- utility-mode buttons of the effect sets ----------------------------------------------------
constexpr uint16_t kModeFactory[kModeButtons] = {10, 11, 12, 13};

// Code 66 becomes set 8, and code_of_set turns 8 back into 66. The two must change together, or
// answers would name another set than the one written.
int set_of_code(int code) {
  if (code >= 0 && code <= 5) return code;
  if (code >= 64 && code <= 69) return code - 58;
  return -1;
}
uint8_t code_of_set(int s) { return static_cast<uint8_t>(s < 6 ? s : s + 58); }

int dec_mode_btn(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 2 : mode == PNLSTUP_WRITE ? 4 : -1;
  if (length != want) return 0;
  const int s = set_of_code(data[0]), b = data[1];
  if (s < 0) return 0;
  uint8_t* set = buf + 8 * s;
  // Has to come before the range test, which would log and refuse 255. In a read 255 has no
  // special meaning and ends there.
  if (mode == PNLSTUP_WRITE && b == 255) {
    for (int i = 0; i < kModeButtons; ++i) {
      put_le16(set + 2 * i, kModeFactory[i]);
      set_flag(slot, s, i);
    }
    return 1;
  }
  if (b >= kModeButtons) {
    flog2(kTag, "illegal UtilModeButtonAssign Row No.[%d]\n", b);
    return 0;
  }
  if (mode == PNLSTUP_READ) {
    set_flag(slot, s, b);
    return 1;
  }
  const uint16_t v = be16(data + 2);
  const uint16_t old = le16(set + 2 * b);
  if (v != kNone16 && v > 14) return 0;
  if (v == old) return 1;  // already so (a clear button included)
  if (v != kNone16) {
    for (int i = 0; i < kModeButtons; ++i)
      if (i != b && le16(set + 2 * i) == v) {
        put_le16(set + 2 * i, kNone16);
        set_flag(slot, s, i);
        // One match is enough: each write empties the earlier holder, and the factory values
        // differ, so a value stands at most once in a set kept by these functions.
        break;
      }
  }
  put_le16(set + 2 * b, v);
  set_flag(slot, s, b);
  return 1;
}

// Not converted by the menu link: the value goes big-endian from here.
int enc_mode_btn(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int s = 0; s < kSets; ++s)
    for (int b = 0; b < kModeButtons; ++b) {
      if (mode == PNLSTUP_SEND && (!slot || !get_flag(slot, s, b))) continue;
      uint8_t d[4] = {code_of_set(s), static_cast<uint8_t>(b)};
      // The buffer is little-endian and dec_mode_btn reads messages with be16, so the bytes are
      // swapped here: 13 is kept as 0D 00 and sent as 00 0D.
      put_be16(d + 2, le16(buf + 8 * s + 2 * b));
      if (mode == PNLSTUP_FILE) {
        if (!pnlStup_encFileBufSet(6, code, d, file)) return 0;
      } else if (mode != PNLSTUP_SEND || !answer(budget, slot, s, b, code, d, 4)) {
        return 0;
      }
    }
  return 1;
}

int enc_user(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  return enc_kind_value(kUser, budget, mode, code, slot, buf, file);
}
int enc_util(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  return enc_kind_value(kUtil, budget, mode, code, slot, buf, file);
}

// ---- default labels ----------------------------------------------------------------------------
constexpr const char* kEditCaptions[kLabels - kFuncKeys] = {
    // macro edit mode
    "EDIT|ENBL", "", "", "", "", "", "ALL", "FROM|TO", "COPY", "PASTE", "", "PAUSE", "DEL", "MOD", "UNDO",
    "AUTO|INS", "", "GOTO|EVENT", "SHIFT", "INS", "", "", "PREV|EVENT", "NEXT|EVENT",
    // keyframe edit mode
    "EDIT|ENBL", "KF|DUR", "EFF|DUR", "DELAY", "CONST|DUR", "", "ALL", "FROM|TO", "COPY", "PASTE", "KF|LOOP",
    "PAUSE", "DEL", "MOD", "UNDO", "", "GOTO|TC", "GOTO|KF", "SHIFT", "INS", "", "FF", "PREV|KF", "NEXT|KF"};

// Keys run 24 to a page: key 479 gives page 479 / 24 + 1 = 20 and place 479 % 24 + 1 = 24, hence
// 20-|24. With the terminator that takes seven of the eight bytes, so more pages or keys may need
// a wider text.
struct PageLabels {
  char text[kFuncKeys][8];
  PageLabels() {
    for (unsigned k = 0; k < kFuncKeys; ++k) snprintf(text[k], sizeof text[k], "%u-|%u", k / 24 + 1, k % 24 + 1);
  }
};
// The table is built on the first call and kept until the program ends, so pointers handed out by
// Get_BtnLabelDefault stay valid.
const PageLabels& page_labels() {
  static const PageLabels t;
  return t;
}

OverCounter g_label_over;

}  // namespace

// ---- decoders ------------------------------------------------------------------------------------
int pnlStup_decUser_Prefs_Button_assin(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_kind_value(kUser, mode, length, data, slot, buf);
}
int pnlStup_decUtilty_Button_assin(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_kind_value(kUtil, mode, length, data, slot, buf);
}
int pnlStup_decUitility_Button_Label(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_util_label(mode, length, data, slot, buf);
}
int pnlStup_decUtilTrnsRateModAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_rate(mode, length, data, slot, buf);
}
int pnlStup_decUtilSbMdlAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_sb(mode, length, data, slot, buf);
}
int pnlStup_decUtilFuncBtnAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_func(mode, length, data, slot, buf);
}
int pnlStup_decUtilBtnLabel(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_label(mode, length, data, slot, buf);
}
int pnlStup_decUtilModeButtonAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_mode_btn(mode, length, data, slot, buf);
}

// ---- factory values ------------------------------------------------------------------------------
void pnlStup_defaultUser_Prefs_Button_assin(uint8_t* buf) {
  // Nine bytes per button are one kind byte and an eight-byte value, as dec_kind_value lays them
  // out.
  if (buf) memset(buf, 0, kUserButtons * 9);
}
void pnlStup_defaultUtilty_Button_assin(uint8_t* buf) {
  if (!buf) return;
  memset(buf, 0, kUtilButtons * 9);
  // Button b gets kind 4 with value b + 1, so buttons 0 to 99 carry 1 to 100; the other 92 stay at
  // kind 0.
  for (int b = 0; b < 100; ++b) {
    buf[b] = 4;
    const uint64_t v = static_cast<uint64_t>(b) + 1;
    memcpy(buf + kUtilButtons + 8 * b, &v, 8);
  }
}
void pnlStup_defaultUitility_Button_Label(uint8_t* buf) {
  if (!buf) return;
  for (unsigned l = 0; l < kUtilLabels; ++l) {
    uint8_t* at = buf + 8 * l;
    memset(at, 0, 8);
    // Indexes 0 to 98 get the numbers 1 to 99. The text for the rest fills all eight bytes, so it
    // is copied with memcpy; snprintf would give up its last character for a terminator.
    if (l < 99) snprintf(reinterpret_cast<char*>(at), 8, "%u", l + 1);
    else memcpy(at, " NO ASGN", 8);
  }
}
void pnlStup_defaultUtilTrnsRateModAssign(uint8_t* buf) {
  if (buf) memcpy(buf, kRateFactory, kRatePositions);
}
void pnlStup_defaultUtilSbMdlAssign(uint8_t* buf) {
  if (!buf) return;
  for (int m = 0; m < 2; ++m)
    for (int b = 0; b < kSbButtons; ++b) sb_put(buf, m, b, kSbFactory[b]);
}
void pnlStup_defaultUtilFuncBtnAssign(uint8_t* buf) {
  if (buf) memset(buf, 0, kFuncKeys * 9);
}
void pnlStup_defaultUtilBtnLabel(uint8_t* buf) {
  if (!buf) return;
  for (int k = 0; k < kLabels; ++k) label_default(buf + kLabelSize * k, k);
}
void pnlStup_dfltUtilModeButtonAssign(uint8_t* buf) {
  if (!buf) return;
  for (int s = 0; s < kSets; ++s)
    for (int b = 0; b < kModeButtons; ++b) put_le16(buf + 8 * s + 2 * b, kModeFactory[b]);
}

// ---- what others call ------------------------------------------------------------------------------
const char* Get_BtnLabelDefault(int key) {
  if (key >= 0 && key < kFuncKeys) return page_labels().text[key];
  if (key >= kFuncKeys && key < kLabels) return kEditCaptions[key - kFuncKeys];
  over_report(g_label_over, "%s : key_no=%d Over", "Get_BtnLabelDefault", key);
  // A bad key still gets a valid string and never null, because label_default measures the result
  // without a check.
  return page_labels().text[0];
}

void Pnlcmd_PnlSetup_XptPadCopy_Me_UtilMode_BtnAssign(int from, int to) {
  if (from < 0 || from >= kSets || to < 0 || to >= kSets) {
    flog_err("pnlc", "%s : EA No. out of Range from[0x%02X] to[0x%02X] \n", __func__, from, to);
    return;
  }
  // Held until the end, so the copy and its marks are one step for anyone else who takes this
  // lock.
  SetupStoreLock lock;
  if (!eng()) return;
  memcpy(eng() + kModeBtn + 8 * to, eng() + kModeBtn + 8 * from, 8);
  // Element numbers follow the flag layout of dec_mode_btn, one 32-bit word per set: button 2 of
  // set 3 is 32 * 3 + 2 = 98.
  for (int b = 0; b < kModeButtons; ++b) PnlStup_MarkElement(1, kRowModeBtn, 32 * to + b);
}

uint32_t pnlStup_DeviceRegionStatus() {
  if (!eng()) return 0;
  uint32_t bits = 0;
  for (const auto& t : {std::make_pair(kUser, kUserPrefs), std::make_pair(kUtil, kUtilBtn)}) {
    const uint8_t* buf = eng() + t.second;
    for (int b = 0; b < t.first.count; ++b) {
      const uint64_t v = kv_value(buf, t.first, b);
      // Buttons with the same region share a bit, so the mask tells which regions are assigned,
      // not how often. Value 2070 sets bit 6, or 0x40.
      if (is_device_region(buf[b], v)) bits |= 1u << (v - 2064);
    }
  }
  return bits;
}

void pnlStup_DeviceRegionReSet() {}

namespace {
// For the module and mode-button items the count covers whole 32-bit flag words, not stored
// buttons: 12 sets give 12 * 32 = 384 for 48 buttons. A change to how a decoder numbers its flags
// must be matched here.
const PnlStupItemOps kItems[] = {
    {0x9035, pnlStup_decUser_Prefs_Button_assin, enc_user, pnlStup_defaultUser_Prefs_Button_assin, kUserButtons, 9},
    {0x9036, pnlStup_decUtilty_Button_assin, enc_util, pnlStup_defaultUtilty_Button_assin, kUtilButtons, 9},
    {0x9037, pnlStup_decUitility_Button_Label, enc_util_label, pnlStup_defaultUitility_Button_Label, kUtilLabels, 8},
    {0x9083, pnlStup_decUtilTrnsRateModAssign, enc_rate, pnlStup_defaultUtilTrnsRateModAssign, kRatePositions, 1},
    // Module m uses flag words 2m and 2m + 1.
    {0x9088, pnlStup_decUtilSbMdlAssign, enc_sb, pnlStup_defaultUtilSbMdlAssign, 4 * 32, 0},
    {0x9096, pnlStup_decUtilFuncBtnAssign, enc_func, pnlStup_defaultUtilFuncBtnAssign, kFuncKeys, 9},
    // Flags cover the 480 labels that are answered; the buffer holds 528.
    {0x9097, pnlStup_decUtilBtnLabel, enc_label, pnlStup_defaultUtilBtnLabel, kFuncKeys, kLabelSize},
    {0x90A5, pnlStup_decUtilModeButtonAssign, enc_mode_btn, pnlStup_dfltUtilModeButtonAssign, kSets * 32, 0},
};
}  // namespace

void PnlStup_RegisterUtilBtnItems() {
  // The count comes from the table itself, so a new row in kItems is registered without a change
  // here.
  PnlStup_RegisterGroup("utilbtn", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0]));
}
