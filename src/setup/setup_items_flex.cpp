// Varo Ver items: auto select, wipe/DME and snapshot/effect display,
// macro edit mode, the (unused) mode assign, and the mode-select
// assignment of the 12 pads, unique per pad half.
#include "setup/setup_item_access.h"
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"

using namespace pnlstup_util;

namespace {

constexpr size_t kMdlAssign = 39056;
constexpr int kPads = 12, kEntries = 14;
// Marks an entry without a function. As it is larger than 36, pnlStup_FlxPadMdlAssign_ClrLedBtn
// ignores it and no lamp is touched for an empty entry.
constexpr uint32_t kNone = 0xFFFFFFFF;

// Turns the pad code into a slot from 0 to 11: codes 0 to 5 stay, 64 to 69 become 6 to 11, and
// other codes give -1.
int slot_of_pad(int code) {
  if (code >= 0 && code <= 5) return code;
  if (code >= 64 && code <= 69) return code - 58;
  return -1;
}
// Reverse of slot_of_pad for slots 0 to 11; slot 8 becomes code 66. The slot is not checked.
uint8_t pad_of_slot(int h) { return static_cast<uint8_t>(h < 6 ? h : h + 58); }
// A record has 16 bytes, a half 14 records (224 bytes) and a pad two halves (448 bytes). Pad slot
// 7, half 1, entry 2 starts at 3136 + 224 + 32 = 3392. Callers must check the three indexes first.
uint8_t* entry_at(uint8_t* buf, int h, int half, int e) { return buf + 448 * h + 224 * half + 16 * e; }

struct Entry {
  uint8_t kind, sub;
  uint32_t value;
  bool operator==(const Entry& o) const { return kind == o.kind && sub == o.sub && value == o.value; }
};
Entry get(const uint8_t* r) { return {r[0], r[1], le32(r + 8)}; }
void put(uint8_t* r, const Entry& x) {
  // Clears the bytes that carry no field (2 to 7 and 12 to 15), so that no remains of an older
  // record survive.
  memset(r, 0, 16);
  r[0] = x.kind;
  r[1] = x.sub;
  put_le32(r + 8, x.value);
}
// Half 1 starts empty with sub-kind 1. In half 0 entry e gets function e, except the last one, 13,
// which gets function 36.
Entry factory(int half, int e) {
  if (half == 1) return {3, 1, kNone};
  return {3, 0, e == 13 ? 36u : static_cast<uint32_t>(e)};
}

}  // namespace

// Lamp of mode function `f` of pad slot h switched off.
void pnlStup_FlxPadMdlAssign_ClrLedBtn(int h, uint32_t f) {
  if (f > 36 || h < 0 || h >= kPads) return;
  // The functions 0 to 36 map one to one onto the lamps 0 to 36. Function 4 has lamp 33 and
  // function 12 has lamp 5.
  int lamp = 0;
  if (f <= 6) lamp = 29 + static_cast<int>(f);
  else if (f == 7) lamp = 0;
  else if (f == 8) lamp = 1;
  else if (f == 9) lamp = 36;
  else if (f <= 35) lamp = 3 + static_cast<int>(f - 10);
  else lamp = 2;
  // The slot is split into pad and group: slot 8 gives pad 2 in group 2.
  if (auto off = SetupLinks_Get().FlexPad_ModeLampOff) off(h % 6, h / 6 + 1, lamp, off_level());
}

int pnlStup_decFlxPadMdlAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int need = mode == PNLSTUP_READ ? 4 : mode == PNLSTUP_WRITE ? 10 : -1;
  if (length != need) return 0;
  const int h = slot_of_pad(data[0]), half = data[1], e = data[2];
  if (h < 0 || half > 1) return 0;
  if (mode == PNLSTUP_READ) {
    // Entry 255 is accepted on a read but raises no flag, so it leads to no answer.
    if (e == 255) return 1;
    if (e >= kEntries) return 0;
    set_flag(slot, 2 * h + half, e);
    return 1;
  }
  // Entry 255 restores the factory entries of half 0. For half 1 it goes to the other branch and
  // is refused there as out of range.
  if (e == 255 && half == 0) {
    for (int i = 0; i < kEntries; ++i) {
      uint8_t* r = entry_at(buf, h, 0, i);
      // The old function must be read before put overwrites the record, or its lamp could no
      // longer be found.
      pnlStup_FlxPadMdlAssign_ClrLedBtn(h, get(r).value);
      put(r, factory(0, i));
      set_flag(slot, 2 * h, i);
    }
  } else {
    if (e >= kEntries) return 0;
    const Entry x{data[4], data[5], be32(data + 6)};
    uint8_t* r = entry_at(buf, h, half, e);
    const Entry old = get(r);
    // An unchanged entry ends here, without a flag and without the block re-initialisation below.
    // The test comes before the value checks, so the factory record of half 1 can be written again
    // although kind 3 with sub-kind 1 is refused further down.
    if (old == x) return 1;
    if (x.kind > 6) return 0;
    if (x.kind == 3 && (x.sub == 1 || (x.sub == 0 && x.value > 36 && x.value != kNone))) return 0;
    if (x.value == kNone) {
      pnlStup_FlxPadMdlAssign_ClrLedBtn(h, old.value);
    } else {
      // Keeps an assignment unique within one pad half. If entry 4 holds function 4 and the same
      // record is written to entry 2, entry 4 is emptied, both entries are flagged and the lamps
      // of function 4 and of entry 2's old function go off.
      for (int i = 0; i < kEntries; ++i) {
        uint8_t* o = entry_at(buf, h, half, i);
        if (i == e || !(get(o) == x)) continue;
        pnlStup_FlxPadMdlAssign_ClrLedBtn(h, old.value);
        pnlStup_FlxPadMdlAssign_ClrLedBtn(h, x.value);
        put_le32(o + 8, kNone);  // kind and sub-kind stay
        set_flag(slot, 2 * h + half, i);
      }
    }
    put(r, x);
    set_flag(slot, 2 * h + half, e);
  }
  const SetupLinks& L = SetupLinks_Get();
  // Runs after a factory reset or a changed entry; reads, refusals and unchanged writes have
  // returned earlier.
  if (L.lgBlock_pnu_x_fp_modeSelecBlockInit) L.lgBlock_pnu_x_fp_modeSelecBlockInit();
  if (L.lgBlock_Re_connectPhsDev) L.lgBlock_Re_connectPhsDev();
  return 1;
}

// Half 0 only: half 1 is neither answered nor written into files.
int pnlStup_encFlxPadMdlAssign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                               PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int h = 0; h < kPads; ++h)
    for (int e = 0; e < kEntries; ++e) {
      const uint8_t* r = buf + 448 * h + 16 * e;
      // Host order: the menu link's conversion turns the value big-endian.
      uint8_t d[10] = {pad_of_slot(h), 0, static_cast<uint8_t>(e), 0, r[0], r[1]};
      memcpy(d + 6, r + 8, 4);
      if (mode == PNLSTUP_FILE) {
        if (!pnlStup_encFileBufSet(12, code, d, file)) return 0;
      } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, 2 * h, e, code, d, 10)) {
        return 0;
      }
    }
  return 1;
}

void pnlStup_dfltFlxPadMdlAssign() {
  if (!eng()) return;
  // Both halves are filled, since half 1 needs its own empty records.
  for (int h = 0; h < kPads; ++h)
    for (int half = 0; half < 2; ++half)
      for (int e = 0; e < kEntries; ++e) put(entry_at(eng() + kMdlAssign, h, half, e), factory(half, e));
}

// FlexPadModeAssign: the decoder keeps nothing, so nothing is ever
// answered; files carry indexes 0, 2, 5 and 8 of group 0.
int pnlStup_encFlexPadModeAssign(uint64_t*, int mode, uint16_t code, uint64_t*, const uint8_t* buf, PnlStupFileBuf* file) {
  if (mode != PNLSTUP_FILE) return 1;
  if (!buf) return 0;
  // The indexes address group 0 directly, as group i starts at byte 15 * i.
  for (int j : {0, 2, 5, 8}) {
    const uint8_t d[3] = {0, static_cast<uint8_t>(j), buf[j]};
    if (!pnlStup_encFileBufSet(5, code, d, file)) return 0;
  }
  return 1;
}

bool Get_FP_DEMO_ZVK_FLAG() { return false; }

namespace {
// Copies the first byte over the other five, so a write of one value keeps the six bytes of the
// item equal.
void macro_edit_fill(int, bool, uint8_t* buf) { memset(buf + 1, buf[0], 5); }
constexpr uint8_t kIndex0[1] = {0};
constexpr PnlStupDesc kAutoSelect{0x9026, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kWipeDme{0x902E, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kSsEffect{0x902F, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kMacroEdit{0x9049, 1, 1, false, 0, 2, PnlStupRepeat::Flag, nullptr, kIndex0, nullptr, macro_edit_fill};

int dec_accept(int, int, const uint8_t*, uint64_t*, uint8_t*) { return 1; }
// Fills 4 groups of 15 bytes, the 60 entries registered below, with the position inside the group.
void dflt_mode_assign(uint8_t* buf) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 15; ++j) buf[15 * i + j] = static_cast<uint8_t>(j);
}
void dflt_mdl(uint8_t*) { pnlStup_dfltFlxPadMdlAssign(); }

const PnlStupItemOps kItems[] = {
    PNLSTUP_DESC_ITEM(kAutoSelect, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kWipeDme, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kSsEffect, (pnlStup_defaultFill<1, 1>)),
    {0x9049, pnlStup_decDesc<kMacroEdit>, pnlStup_encDesc<kMacroEdit>, pnlStup_defaultFill<6, 0>, 6, 1},
    {0x9051, dec_accept, pnlStup_encFlexPadModeAssign, dflt_mode_assign, 60, 1},
    {0x9086, pnlStup_decFlxPadMdlAssign, pnlStup_encFlxPadMdlAssign, dflt_mdl, kPads * 2 * kEntries, 16},
};
}  // namespace

void PnlStup_RegisterFlexItems() { PnlStup_RegisterGroup("flex", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0])); }
