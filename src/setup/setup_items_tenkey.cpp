// Ten-key region keys, ten-key module keys, top menu buttons, trackball
// module buttons and the trackball/joystick modes.  Region code 128, a
// top menu function and a trackball function each stay on one key: a
// write takes them from the key that had them.
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"
#include "setup/setup_tenkey.h"

using namespace pnlstup_util;

namespace {

// Byte offsets from eng(), used by the start-up fills and getters lower down. The decoders and
// encoders don't add them: they index from the buf they are handed.
constexpr size_t kRgnAssign = 10057, kMdlAssign = 55216, kTopMenu = 17418, kTrkbal = 38352, kWipePosKey = 22988;
// Writes reach keys 1 to 31, while a default restore flags, and the encoder walks, only keys 0 to
// 22.
constexpr int kRgnKeys = 32, kRgnEchoKeys = 23;
// Keys in use per section. Sections lie 150 bytes apart, room for 25 records of 6 bytes, so
// sections 0 and 2 leave the rest of their space unused.
constexpr int kSectionKeys[3] = {4, 25, 5};
constexpr int kTopButtons = 38;
constexpr int kTbButtons[2] = {22, 19};
constexpr int kTbBlock = 121, kTbLamps = 61;
constexpr uint8_t kSole = 128;  // the region code one key holds
constexpr uint32_t kNone = 0xFFFFFFFF;

const SetupLinks& L() { return SetupLinks_Get(); }
void modify_rgn_assign() {
  if (auto f = L().devAct_nu_modify_rgn_assign) f();
}
// A link that isn't set counts as no module, which selects the kRgnWithout table and the plain
// region records.
bool tenkey_module() {
  auto f = L().Lgblock_IsPnuXTenkeyExist;
  return f && f() != 0;
}

// ---- TenKeyRgnAssign ---------------------------------------------------------------------------
constexpr uint8_t kRgnWithModule[23] = {64, 65, 0, 1, 2, 3, 16, 18, 4, 5, 6, 7, 96, 8, 9, 10, 11, 97, 32, 33, 34, 35, 98};
// Entry 0 belongs to key 1, since this layout has no code for key 0.
constexpr uint8_t kRgnWithout[22] = {1, 2, 3, 0, 255, 4, 5, 6, 7, 67, 32, 33, 34, 35, 96, 36, 37, 38, 39, 97, 64, 65};

// A write of length 0 restores the defaults; otherwise byte 0 is the key and up to four region
// codes follow. For example {5, 128, 7} stores 128, 7, 255, 255 on key 5, and any other key from 1
// to 31 that held 128 gets 255 in that slot. Each record touched is flagged in slot, the bitmap
// the encoder hands to answer().
int dec_rgn_assign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf) return 0;
  if (mode == PNLSTUP_READ) {
    if (length != 1 || !data || data[0] < 1 || data[0] >= kRgnKeys) return 0;
    set_flag(slot, 0, data[0]);
    return 1;
  }
  // The limit of 5 keeps the copy below inside codes[4]: one key byte plus four codes.
  if (mode != PNLSTUP_WRITE || length > 5) return 0;
  if (length == 0) {
    // A linked default routine replaces the built-in fill; the two never both run.
    if (auto f = L().pnlStup_defaultTenKeyRgnAssign) f();
    else pnlStup_TenKeyRgnAssigninit();
    for (int k = 0; k < kRgnEchoKeys; ++k) set_flag(slot, 0, k);
    return 1;
  }
  if (!data) return 0;
  const int key = data[0];
  if (key < 1 || key >= kRgnKeys) return 0;
  uint8_t* rec = buf + 8 * key;
  // Slots the message leaves out become 255, so a short write clears them instead of keeping their
  // old codes.
  uint8_t codes[4] = {255, 255, 255, 255};
  for (int s = 0; s + 1 < length; ++s) codes[s] = data[1 + s];
  bool sole = false;
  for (int s = 0; s < 4; ++s) {
    if (codes[s] != kSole) continue;
    if (sole) codes[s] = rec[s];  // one slot keeps it
    sole = true;
  }
  if (sole)
    for (int k = 1; k < kRgnKeys; ++k) {
      // The written key is skipped because its new codes are copied in afterwards. Key 0 is
      // outside the loop, as a write can't address it.
      if (k == key) continue;
      for (int s = 0; s < 4; ++s)
        if (buf[8 * k + s] == kSole) {
          buf[8 * k + s] = 255;
          // The key that loses the code is flagged too, otherwise its changed record would not be
          // marked for sending.
          set_flag(slot, 0, k);
        }
    }
  // Only the first four of the record's eight bytes are written; the other four keep their
  // contents.
  memcpy(rec, codes, 4);
  set_flag(slot, 0, key);
  modify_rgn_assign();
  return 1;
}

// Packs the key and its four codes into five bytes. The size given to the file call is the payload
// plus two, here 7, and the same holds for the other encoders in this group. The first failed file
// write or answer() ends the walk with 0, so later keys are not visited in that call.
int enc_rgn_assign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int k = 0; k < kRgnEchoKeys; ++k) {
    uint8_t d[5] = {static_cast<uint8_t>(k)};
    memcpy(d + 1, buf + 8 * k, 4);
    if (mode == PNLSTUP_FILE) {
      if (!pnlStup_encFileBufSet(7, code, d, file)) return 0;
    } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, 0, k, code, d, 5)) {
      return 0;
    }
  }
  return 1;
}

// ---- TenKeyMdlAssign --------------------------------------------------------------------------
constexpr uint8_t kMdlRegions[25] = {64, 65, 0, 1, 2, 3, 16, 18, 4, 5, 6, 7, 96, 8, 9, 10, 11, 97, 32, 33, 34, 35, 98, 128, 129};

// Section 1, key 3 starts at 150 + 18 = 168.
uint8_t* mdl_entry(uint8_t* buf, int section, int key) { return buf + 150 * section + 6 * key; }
bool region_code_ok(int c) {
  return c <= 19 || (c >= 32 && c <= 43) || (c >= 64 && c <= 69) || (c >= 96 && c <= 107) || c == 128 || c == 129 ||
         c == 255;
}
// Only in such an entry are bytes 2 to 5 four separate region codes. In sections 0 and 2 the same
// bytes form one big-endian number, so they must not be searched for code 128.
bool is_region_entry(const uint8_t* e) { return e[0] == 6 && e[1] == 1; }

// Section 1 takes its code from kMdlRegions and leaves the other three slots at 255. Sections 0
// and 2 get the key index as a big-endian number, so section 2, key 3 becomes {6, 2, 0, 0, 0, 3}.
void mdl_section_default(uint8_t* buf, int section) {
  for (int k = 0; k < kSectionKeys[section]; ++k) {
    uint8_t* e = mdl_entry(buf, section, k);
    if (section == 1) {
      const uint8_t d[6] = {6, 1, kMdlRegions[k], 255, 255, 255};
      memcpy(e, d, 6);
    } else {
      const uint8_t d[6] = {6, static_cast<uint8_t>(section), 0, 0, 0, static_cast<uint8_t>(k)};
      memcpy(e, d, 6);
    }
  }
}

// Checks the data bytes only for kind 6; other kinds pass here, and the caller limits the kind
// itself. The empty value differs by section: 0xFFFFFFFF where byte 1 is 0, but 255 where it is 2.
bool mdl_data_ok(const uint8_t* e) {
  if (e[0] != 6) return true;
  const uint32_t d = be32(e + 2);
  switch (e[1]) {
    case 0:
      return d == kNone || d <= 4;
    case 2:
      return d == 255 || d <= 4;
    case 1:
      for (int i = 2; i < 6; ++i)
        if (!region_code_ok(e[i])) return false;
      return true;
    default:
      return true;
  }
}

// Byte 1 is the section and byte 2 the key; a write carries the six-byte record from byte 4. Modes
// other than read and write get a wanted length of -1, which no real message length matches.
int dec_mdl_assign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 4 : mode == PNLSTUP_WRITE ? 10 : -1;
  if (length != want) return 0;
  const int section = data[1], key = data[2];
  if (section > 2) return 0;
  if (mode == PNLSTUP_READ) {
    if (key == 255) return 1;
    if (key >= kSectionKeys[section]) return 0;
    set_flag(slot, section, key);
    return 1;
  }
  // In a write, key 255 restores the whole section and ignores the record bytes.
  if (key == 255) {
    mdl_section_default(buf, section);
    for (int k = 0; k < kSectionKeys[section]; ++k) set_flag(slot, section, k);
    if (section == 1) modify_rgn_assign();
    return 1;
  }
  uint8_t e[6];
  memcpy(e, data + 4, 6);
  // All checks come before the first store, so a refused write leaves both the buffer and the
  // flags as they were.
  if (key >= kSectionKeys[section] || e[0] > 6 || !mdl_data_ok(e)) return 0;
  uint8_t* at = mdl_entry(buf, section, key);
  if (section == 1 && is_region_entry(e)) {
    bool sole = false;
    for (int i = 2; i < 6; ++i) {
      if (e[i] != kSole) continue;
      if (sole) e[i] = at[i];  // one slot keeps it
      sole = true;
    }
    if (sole)
      for (int k = 0; k < kSectionKeys[1]; ++k) {
        uint8_t* o = mdl_entry(buf, 1, k);
        // Keys of section 1 that don't hold a region entry are passed over, because a byte of 128
        // there is not a region code.
        if (k == key || !is_region_entry(o)) continue;
        for (int i = 2; i < 6; ++i)
          if (o[i] == kSole) {
            o[i] = 255;
            set_flag(slot, 1, k);
          }
      }
  }
  memcpy(at, e, 6);
  set_flag(slot, section, key);
  if (section == 1) modify_rgn_assign();
  return 1;
}

// Sends 4 + 25 + 5 = 34 records. The record sits at byte 4 behind section and key, the same place
// dec_mdl_assign reads it from, so an encoded payload has the layout of a write.
int enc_mdl_assign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int s = 0; s < 3; ++s)
    for (int k = 0; k < kSectionKeys[s]; ++k) {
      uint8_t d[10] = {0x80, static_cast<uint8_t>(s), static_cast<uint8_t>(k), 0};
      memcpy(d + 4, buf + 150 * s + 6 * k, 6);
      if (mode == PNLSTUP_FILE) {
        if (!pnlStup_encFileBufSet(12, code, d, file)) return 0;
      } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, s, k, code, d, 10)) {
        return 0;
      }
    }
  return 1;
}

// ---- TopMenuBtnAssign -------------------------------------------------------------------------
constexpr uint8_t kTopDefaults[kTopButtons] = {0,  1,  2,  3,  4,  29, 5,  6,  7,  8,   9,   10,  11,  255, 13,  14,  255, 255, 17,
                                               255, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 128, 129, 130, 131, 132, 133, 134, 135};
bool top_id_ok(int id) { return id <= 31 || (id >= 128 && id <= 143) || id == 255; }

int dec_top_menu(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 1 : mode == PNLSTUP_WRITE ? 2 : -1;
  if (length != want) return 0;
  const int b = data[0];
  // Tested before the range check, which would refuse 255. The 38 flags spill into a second word:
  // button 37 is word 1, bit 5.
  if (b == 255) {
    memcpy(buf, kTopDefaults, kTopButtons);
    for (int i = 0; i < kTopButtons; ++i) set_flag(slot, i / 32, i % 32);
    return 1;
  }
  if (b >= kTopButtons) return 0;
  if (mode == PNLSTUP_WRITE) {
    const uint8_t id = data[1];
    if (!top_id_ok(id)) return 0;
    // 255 means no function and may sit on many buttons, so it is not taken away from others. With
    // the factory table, writing {2, 29} sets button 5, which had 29, to 255 and flags both
    // buttons.
    if (id != 255)
      for (int i = 0; i < kTopButtons; ++i)
        if (i != b && buf[i] == id) {
          buf[i] = 255;
          set_flag(slot, i / 32, i % 32);
        }
    buf[b] = id;
  }
  // Shared by both modes: a read only flags the button, a write flags it after storing.
  set_flag(slot, b / 32, b % 32);
  return 1;
}

int enc_top_menu(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int b = 0; b < kTopButtons; ++b) {
    const uint8_t d[2] = {static_cast<uint8_t>(b), buf[b]};
    if (mode == PNLSTUP_FILE) {
      if (!pnlStup_encFileBufSet(4, code, d, file)) return 0;
    } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, b / 32, b % 32, code, d, 2)) {
      return 0;
    }
  }
  return 1;
}

// ---- TrkbalMdlAssign ----------------------------------------------------------------------------
struct TbEntry {
  // For kind 2, sub selects the range of id: up to 41 for sub 0, up to 18 for sub 1.
  uint8_t kind, sub;
  uint32_t id;
  // All three fields count, so the same id under another sub is a different function and is not
  // taken from its button.
  bool operator==(const TbEntry& o) const { return kind == o.kind && sub == o.sub && id == o.id; }
};
// A group spans 352 bytes, 22 records of 16, so group 1, button 3 is at 352 + 48 = 400.
uint8_t* tb_at(uint8_t* buf, int g, int b) { return buf + 352 * g + 16 * b; }
TbEntry tb_get(const uint8_t* r) { return {r[0], r[1], le32(r + 8)}; }
// Clearing the whole record matters: tb_function() reads eight bytes from offset 8, and the four
// after the id must be zero for its result to equal the id.
void tb_put(uint8_t* r, const TbEntry& x) {
  memset(r, 0, 16);
  r[0] = x.kind;
  r[1] = x.sub;
  put_le32(r + 8, x.id);
}
// Button 11 of group 1 has no function, and the ids after it move down by one: button 10 gets 10,
// button 12 gets 11, button 18 gets 17.
TbEntry tb_factory(int g, int b) {
  if (g == 0) return {2, 0, static_cast<uint32_t>(b)};
  if (b == 11) return {2, 1, kNone};
  return {2, 1, static_cast<uint32_t>(b < 11 ? b : b - 1)};
}
// The start-up path passes a null slot, as it has no flags to set.
void tb_group_default(uint8_t* buf, int g, uint64_t* slot) {
  for (int b = 0; b < kTbButtons[g]; ++b) {
    tb_put(tb_at(buf, g, b), tb_factory(g, b));
    if (slot) set_flag(slot, g, b);
  }
}
// Kinds other than 2 are accepted up to 6 whatever their id, and for kind 2 the empty id is
// accepted with any sub.
bool tb_ok(const TbEntry& x) {
  if (x.kind != 2) return x.kind <= 6;
  if (x.id == kNone) return true;
  return (x.sub == 0 && x.id <= 41) || (x.sub == 1 && x.id <= 18);
}
// Clears the lamps first, then runs the reconnect link. It must follow the store, so that whatever
// reconnects finds the new assignment.
void tb_rebind() {
  pnlStup_clrTrkbalMdl();
  if (auto f = L().lgBlock_Re_connectPhsDev) f();
}

int dec_trkbal(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 4 : mode == PNLSTUP_WRITE ? 10 : -1;
  if (length != want) return 0;
  const int g = data[1], b = data[2];
  if (g > 1 || (b >= kTbButtons[g] && b != 255)) return 0;
  if (b == 255) {
    tb_group_default(buf, g, slot);
    tb_rebind();
    return 1;
  }
  if (mode == PNLSTUP_READ) {
    set_flag(slot, g, b);
    return 1;
  }
  const TbEntry x{data[4], data[5], be32(data + 6)};
  if (!tb_ok(x)) return 0;
  uint8_t* at = tb_at(buf, g, b);
  // Rewriting the same function returns success without a flag, a lamp clear or a reconnect.
  if (tb_get(at) == x) return 1;
  // Empty ids are excluded because several buttons may be empty at once. The search covers both
  // groups: writing {2, 1, 7} to group 0, button 4 empties group 1, button 7, if that still has
  // its factory entry.
  if (x.id != kNone)
    for (int og = 0; og < 2; ++og)
      for (int ob = 0; ob < kTbButtons[og]; ++ob) {
        uint8_t* o = tb_at(buf, og, ob);
        if ((og == g && ob == b) || !(tb_get(o) == x)) continue;
        // Only the id is emptied; kind and sub stay on the button that loses the function.
        put_le32(o + 8, kNone);
        set_flag(slot, og, ob);
      }
  tb_put(at, x);
  set_flag(slot, g, b);
  tb_rebind();
  return 1;
}

int enc_trkbal(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int g = 0; g < 2; ++g)
    for (int b = 0; b < kTbButtons[g]; ++b) {
      const uint8_t* r = buf + 352 * g + 16 * b;
      // Host order: the menu link turns the function id big-endian.
      uint8_t d[10] = {0x80, static_cast<uint8_t>(g), static_cast<uint8_t>(b), 0, r[0], r[1]};
      memcpy(d + 6, r + 8, 4);
      if (mode == PNLSTUP_FILE) {
        if (!pnlStup_encFileBufSet(12, code, d, file)) return 0;
      } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, g, b, code, d, 10)) {
        return 0;
      }
    }
  return 1;
}

// ---- rows ------------------------------------------------------------------------------------------
constexpr PnlStupDesc kRefModuleD{0x9029, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kWipePosKeyD{0x9076, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};

// The dflt_ wrappers ignore the pointer they get, because the functions they call find their own
// area through eng().
void dflt_mdl(uint8_t*) {
  pnlStup_TenKeyMdlAssignModinit();
  pnlStup_TenKeyMdlAssignRgninit();
  pnlStup_TenKeyMdlAssignFncinit();
}
void dflt_top(uint8_t*) { pnlStup_defaultTopMenuBtnAssign(); }
void dflt_trkbal(uint8_t*) { pnlStup_dfltTrkbalMdlAssign(); }
void dflt_wipe_pos(uint8_t*) { pnlStup_defaultTbJsWipePosKeySelMode(); }

// TenKeyRgnAssign and Tb_JsRefModuleMode take their factory values from
// the panel buffer start-up (series dependent).
const PnlStupItemOps kItems[] = {
    {0x9030, dec_rgn_assign, enc_rgn_assign, nullptr, kRgnKeys, 8},
    {0x9089, dec_mdl_assign, enc_mdl_assign, dflt_mdl, 75, 6},
    {0x905F, dec_top_menu, enc_top_menu, dflt_top, kTopButtons, 1},
    {0x9085, dec_trkbal, enc_trkbal, dflt_trkbal, 44, 16},
    PNLSTUP_DESC_ITEM(kRefModuleD, nullptr),
    PNLSTUP_DESC_ITEM(kWipePosKeyD, dflt_wipe_pos),
    {0x9078, pnlStup_decNoData, pnlStup_encNoData, nullptr, 0, 0},  // TbJsRgnBtnAssign (not used)
};

}  // namespace

void PnlStup_RegisterTenKeyItems() {
  // The count comes from the table itself, so adding a row needs no change here.
  PnlStup_RegisterGroup("tenkey", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0]));
}

// Fills the records with 255, then sets slot 0 of the keys in the chosen layout. Without the
// module, key 0 stays 255 and key 4 takes kRgnWithout[3], which is 0. With it, keys 0 to 22 read
// their table directly.
void pnlStup_TenKeyRgnAssigninit() {
  if (!eng()) return;
  uint8_t* buf = eng() + kRgnAssign;
  memset(buf, 255, 8 * kRgnKeys);
  if (tenkey_module()) {
    for (int k = 0; k < 23; ++k) buf[8 * k] = kRgnWithModule[k];
  } else {
    for (int k = 1; k <= 22; ++k) buf[8 * k] = kRgnWithout[k - 1];
  }
  modify_rgn_assign();
}
void pnlStup_TenKeyMdlAssignModinit() {
  if (eng()) mdl_section_default(eng() + kMdlAssign, 0);
}
void pnlStup_TenKeyMdlAssignRgninit() {
  if (eng()) mdl_section_default(eng() + kMdlAssign, 1);
}
void pnlStup_TenKeyMdlAssignFncinit() {
  if (eng()) mdl_section_default(eng() + kMdlAssign, 2);
}
void pnlStup_defaultTopMenuBtnAssign() {
  if (eng()) memcpy(eng() + kTopMenu, kTopDefaults, kTopButtons);
}
void pnlStup_dfltTrkbalMdlAssign() {
  if (!eng()) return;
  for (int g = 0; g < 2; ++g) tb_group_default(eng() + kTrkbal, g, nullptr);
}
void pnlStup_defaultTbJsWipePosKeySelMode() {
  if (eng()) eng()[kWipePosKey] = 1;
}

// With the module present the answer comes from section 1 of the module records, otherwise from
// the region records, so callers needn't know which layout is active. A missing buffer, an index
// out of range or an entry that isn't a region entry gives 255, the same value as an empty slot.
int pnlStup_GetTnkyRgnBtnNo(int key, int slot) {
  if (!eng() || key < 0 || key > 24 || slot < 0 || slot > 3) return 255;
  if (!tenkey_module()) return eng()[kRgnAssign + 8 * key + slot];
  const uint8_t* e = mdl_entry(eng() + kMdlAssign, 1, key);
  return is_region_entry(e) ? e[2 + slot] : 255;
}

namespace {
// An empty button and an invalid one give the same result, 0xFFFFFFFF widened to 64 bits. The
// group is not checked; the two callers pass 0 and 1.
uint64_t tb_function(int g, int b) {
  if (!eng() || b < 0 || b >= kTbButtons[g]) return kNone;
  uint64_t v;
  memcpy(&v, eng() + kTrkbal + 352 * g + 16 * b + 8, 8);
  return v;
}
}  // namespace
uint64_t pnlStup_getTbBtnAssignFuncId_A(int button) { return tb_function(0, button); }
uint64_t pnlStup_getTbBtnAssignFuncId_B(int button) { return tb_function(1, button); }

void pnlStup_clrTrkbalMdl() {
  if (auto f = L().LgBlock_LedStatusClear) f(kTbBlock, kTbLamps);
}
