// Keyer module button functions (4 modules x 4 pages x 40 buttons), the
// unused legacy keyer button item, local transition links, the take
// button tally mode, ME default inhibits, the MFFP mode and edit
// buttons, the keyframe fader buttons and five one-byte switches.
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"
#include "setup/setup_keyer.h"
#include "setup/setup_lock.h"

using namespace pnlstup_util;

namespace {

// These are byte offsets from the start of the eng() block. SetTbl adds kKeyerMdl to reach the
// keyer table, and the small getters at the end of the file use the others.
constexpr size_t kKeyerMdl = 44432, kTakeMode = 22619, kDefaultInhibit = 22748, kPBusTrigger = 10053;
constexpr uint16_t kKeyerMdlCode = 0x9087;
constexpr int kModules = 4, kPages = 4, kButtons = 40;

uint8_t g_next2local = 0;  // Trans_Next2Local

const SetupLinks& L() { return SetupLinks_Get(); }

// ---- keyer module assign --------------------------------------------------------------------
// Keyer function table: the valid values of each kind (kind 2 has none).
constexpr int kKindMax[4] = {23, 27, -1, 7};
// The -1 of kind 2 has to be tested before the cast. As a uint32_t it would become 0xFFFFFFFF and
// let every value through. The maximum is inclusive, so kind 0 takes 23 and refuses 24.
bool keyer_function_ok(int kind, uint32_t value) {
  return kind >= 0 && kind <= 3 && kKindMax[kind] >= 0 && value <= static_cast<uint32_t>(kKindMax[kind]);
}

struct KeyerDefault {
  uint8_t page, button, kind, value;
};
// The rows cover page 0 buttons 0 to 23 with kind 0, page 1 buttons 0 to 7 with kind 1, and page 3
// buttons 0 to 7 with kind 3. Page 2 has no row. On page 0, buttons 0 to 5 are shifted: they hold
// 1, 2, 3, 4, 5 and 0.
constexpr KeyerDefault kKeyerDefaults[40] = {
    {0, 0, 0, 1},   {0, 1, 0, 2},   {0, 2, 0, 3},   {0, 3, 0, 4},   {0, 4, 0, 5},   {0, 5, 0, 0},   {0, 6, 0, 6},
    {0, 7, 0, 7},   {0, 8, 0, 8},   {0, 9, 0, 9},   {0, 10, 0, 10}, {0, 11, 0, 11}, {0, 12, 0, 12}, {0, 13, 0, 13},
    {0, 14, 0, 14}, {0, 15, 0, 15}, {0, 16, 0, 16}, {0, 17, 0, 17}, {0, 18, 0, 18}, {0, 19, 0, 19}, {0, 20, 0, 20},
    {0, 21, 0, 21}, {0, 22, 0, 22}, {0, 23, 0, 23}, {1, 0, 1, 0},   {1, 1, 1, 1},   {1, 2, 1, 2},   {1, 3, 1, 5},
    {1, 4, 1, 6},   {1, 5, 1, 7},   {1, 6, 1, 20},  {1, 7, 1, 27},  {3, 0, 3, 0},   {3, 1, 3, 1},   {3, 2, 3, 2},
    {3, 3, 3, 3},   {3, 4, 3, 4},   {3, 5, 3, 5},   {3, 6, 3, 6},   {3, 7, 3, 7},
};

// Gives 0 to 15 for valid input. Module 2, page 3 is pair 11, which owns table entries 440 to 479
// and flag words 22 and 23.
int pair_of(int module, int page) { return module * kPages + page; }
// Buttons the answers (and the files) cover per page.
int answered_buttons(int page) { return page == 0 ? 25 : 9; }
// One button fewer than the answers: button 24 of page 0 and button 8 of the other pages are sent
// but not filed.
int filed_buttons(int page) { return page == 0 ? 24 : 8; }

// Looks up the item's flag words for callers that were not handed a slot. The result is null when
// the item code has no row, so it must be tested before use.
uint64_t* keyer_slot() {
  int table = 0;
  const int row = PnlStup_FindRow(kKeyerMdlCode, &table);
  return row < 0 ? nullptr : reinterpret_cast<uint64_t*>(PnlStupEngFlag_Tally + Get_p_PnlStupEngTbl()[row].flag_offset);
}

// A read carries module, page, button and a fourth byte that is not looked at. A write carries
// module, page, button, an ignored byte, the constant 4, the kind and a four-byte big-endian
// value.
int dec_keyer_mdl(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  // Any other mode gets -1, which no real message length equals, so the length test also refuses
  // unknown modes.
  const int want = mode == PNLSTUP_READ ? 4 : mode == PNLSTUP_WRITE ? 10 : -1;
  if (length != want) return 0;
  const int module = data[0], page = data[1], button = data[2];
  if (mode == PNLSTUP_READ) {
    // A page past the four would flag past the item's flag words.
    if (module >= kModules || page >= kPages || button >= kButtons) return 0;
    const int p = pair_of(module, page);
    // Each pair has two flag words with 32 buttons in each. Module 1, page 2, button 35 is pair 6,
    // so it sets bit 3 of word 13.
    set_flag(slot, 2 * p + button / 32, button % 32);
    return 1;
  }
  // Button 255 passes the range test because it stands for the whole module. The 4 is the same
  // byte the encoder puts at this position.
  if (data[4] != 4 || module >= kModules || (button >= kButtons && button != 255)) return 0;
  const int kind = data[5];
  // The page byte is held to the value range of the kind.
  if (kind > 3 || page > (kind == 0 ? 23 : kind == 3 ? 7 : 27)) return 0;
  // The reset is handled before the value is decoded, so the value bytes of such a message have no
  // effect. The kind and page bytes must still have passed the test above.
  if (button == 255) {
    pnlStup_defaultKeyerMdlAssignModule(module);
    return 1;
  }
  const uint32_t value = be32(data + 6);
  // Now the page is used as an index, so it must be below 4 whatever the kind allowed above.
  if (page >= kPages || !keyer_function_ok(kind, value)) return 0;
  // SetTbl raises the changed flag itself, so this path needs no set_flag.
  return pnlStup_KeyerMdlAssign_SetTbl(module, page, button, kind, value) ? 1 : 0;
}

// Walks all pairs and builds the ten-byte record that a write takes, apart from the byte order of
// the value. It gives up at the first record the file buffer or the answer call does not accept.
int enc_keyer_mdl(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf || (mode != PNLSTUP_FILE && mode != PNLSTUP_SEND)) return 0;
  if (mode == PNLSTUP_SEND && !slot) return 0;
  for (int m = 0; m < kModules; ++m)
    for (int pg = 0; pg < kPages; ++pg) {
      const int p = pair_of(m, pg);
      const int n = mode == PNLSTUP_FILE ? filed_buttons(pg) : answered_buttons(pg);
      for (int b = 0; b < n; ++b) {
        // Entries are 16 bytes: the kind at byte 0 and the value from byte 8. Module 1, page 0,
        // button 2 is entry 4 * 40 + 2 = 162, at byte 2592. SetTbl uses the same formula, so
        // change both together.
        const uint8_t* e = buf + 16 * (p * kButtons + b);
        // Host order: the menu link turns the value big-endian.
        uint8_t d[10] = {static_cast<uint8_t>(m), static_cast<uint8_t>(pg), static_cast<uint8_t>(b), 0, 4, e[0]};
        // Copies four of the eight stored value bytes. On a little-endian host that is the low
        // half, which holds the whole 32-bit value SetTbl widened.
        memcpy(d + 6, e + 8, 4);
        if (mode == PNLSTUP_FILE) {
          if (!pnlStup_encFileBufSet(12, code, d, file)) return 0;
        } else if (!answer(budget, slot, 2 * p, b, code, d, 10)) {
          return 0;
        }
      }
    }
  return 1;
}

// The buffer argument is ignored because the defaults go through SetTbl, which finds the table
// from eng() and also flags each button.
void dflt_keyer_mdl(uint8_t*) { pnlStup_defaultKeyerMdlAssign(); }

// Legacy keyer button item: every record is refused, nothing is sent.
int dec_refuse(int, int, const uint8_t*, uint64_t*, uint8_t*) { return 0; }
// Returns 1 in both output modes, so having nothing to write counts as success and not as a failed
// item.
int enc_nothing(uint64_t*, int mode, uint16_t, uint64_t*, const uint8_t*, PnlStupFileBuf*) {
  return mode == PNLSTUP_SEND || mode == PNLSTUP_FILE ? 1 : 0;
}

// ---- local transition link -------------------------------------------------------------------
// Link byte bit i -> word bit 2i; bit 2k + 1 marks key k itself.
uint16_t link_word(int key, uint8_t links) {
  // Example: key 2 with link byte 0x05 starts with bit 5, then gains bits 0 and 4, giving 0x31.
  uint16_t w = static_cast<uint16_t>(1u << (2 * key + 1));
  for (int i = 0; i < 8; ++i)
    if (links & (1u << i)) w = static_cast<uint16_t>(w | (1u << (2 * i)));
  return w;
}
// Reads the even bits alone, so the key's own mark is dropped: 0x31 becomes 0x05 again.
uint8_t link_byte(uint16_t w) {
  uint8_t b = 0;
  for (int i = 0; i < 8; ++i)
    if (w & (1u << (2 * i))) b = static_cast<uint8_t>(b | (1u << i));
  return b;
}

int dec_local_link(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 2 : mode == PNLSTUP_WRITE ? 3 : -1;
  if (length != want) return 0;
  const int me = data[0], key = data[1];
  if (me > 5 || key > 7) return 0;
  // The word is rebuilt from the message and replaces the old one, so earlier links do not linger.
  // ME 2, key 3 is word 19, at byte 38, stored little-endian.
  if (mode == PNLSTUP_WRITE) put_le16(buf + 2 * (8 * me + key), link_word(key, data[2]));
  // Reads and writes both flag the key, so a write is answered with the links as stored.
  set_flag(slot, me, key);
  return 1;
}

int enc_local_link(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int me = 0; me < 6; ++me)
    for (int k = 0; k < 8; ++k) {
      const uint8_t d[3] = {static_cast<uint8_t>(me), static_cast<uint8_t>(k), link_byte(le16(buf + 2 * (8 * me + k)))};
      if (mode == PNLSTUP_FILE) {
        if (!pnlStup_encFileBufSet(5, code, d, file)) return 0;
      } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, me, k, code, d, 3)) {
        return 0;
      }
    }
  return 1;
}

// ---- MFFP mode buttons -----------------------------------------------------------------------------
void mode_buttons_default(uint8_t* buf, uint64_t* slot) {
  // Gives each button its own number. The default filler has no flag words and passes a null slot,
  // while a reset by message passes one so that all eight buttons are answered.
  for (int b = 0; b < 8; ++b) {
    buf[b] = static_cast<uint8_t>(b);
    if (slot) set_flag(slot, 0, b);
  }
}
void reconnect() {
  if (auto f = L().lgBlock_Re_connectPhsDev) f();
}

int dec_mode_buttons(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 1 : mode == PNLSTUP_WRITE ? 2 : -1;
  if (length != want) return 0;
  const int b = data[0];
  if (b > 7 && b != 255) return 0;
  // A reset is accepted in a read as well as in a write, so it has to come before the two modes
  // part.
  if (b == 255) {
    mode_buttons_default(buf, slot);
    reconnect();
    return 1;
  }
  if (mode == PNLSTUP_READ) {
    set_flag(slot, 0, b);
    return 1;
  }
  const uint8_t v = data[1];
  // A value moves from its old button to the new one. From the defaults, writing 5 to button 2
  // leaves button 5 at 255, and both are flagged so that the panel sees both changes.
  for (int i = 0; i < 8; ++i)
    if (buf[i] == v) {
      buf[i] = 255;
      set_flag(slot, 0, i);
      break;
    }
  // Must follow the search. Stored first, the new value could be found by the loop and wiped in
  // place of the old holder's.
  buf[b] = v;
  set_flag(slot, 0, b);
  // Called once the table is final, so whatever the link reads there is already the new
  // assignment.
  reconnect();
  return 1;
}

// ---- MFFP edit buttons -------------------------------------------------------------------------------
constexpr uint8_t kEditDefaults[3][16] = {
    {64, 5, 10, 66, 3, 4, 7, 44, 0, 1, 2, 36, 65, 34, 35, 37},
    {64, 12, 13, 66, 14, 9, 11, 44, 32, 33, 255, 36, 8, 34, 35, 37},
    {64, 5, 10, 6, 3, 4, 7, 44, 0, 1, 2, 8, 65, 34, 35, 33},
};
// Page codes 0, 1 and 16 select groups 0, 1 and 2. Other codes give -1, which the decoder must
// refuse before it indexes with the result.
int group_of(int page_code) {
  if (page_code == 0 || page_code == 1) return page_code;
  return page_code == 16 ? 2 : -1;
}
uint8_t page_code_of(int group) { return static_cast<uint8_t>(group == 2 ? 16 : group); }

int dec_edit_buttons(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 2 : mode == PNLSTUP_WRITE ? 3 : -1;
  if (length != want) return 0;
  const int g = group_of(data[0]), b = data[1];
  if (g < 0) return 0;
  // Restores all three groups whatever page code was given, and flags 16 buttons in each of the
  // three words. A read with button 255 does the same.
  if (b == 255) {
    memcpy(buf, kEditDefaults, sizeof kEditDefaults);
    for (int i = 0; i < 3; ++i) slot[i] |= 0xFFFF;
    return 1;
  }
  if (b > 15) return 0;
  // Flagged before the value is checked, because a write with a value outside the range still
  // needs its answer.
  set_flag(slot, g, b);
  if (mode == PNLSTUP_READ) return 1;
  const uint8_t v = data[2];
  if (!pnlStup_MFFP_EditButtonAssignRange(g, v)) return 1;  // answered with the value it keeps
  uint8_t* grp = buf + 16 * g;
  // The search stays inside one group, so the same value may sit in two groups at once. If the
  // button already holds the value, it is set to 255 here and restored after the loop.
  for (int i = 0; i < 16; ++i)
    if (grp[i] == v) {
      grp[i] = 255;
      set_flag(slot, g, i);
      break;
    }
  grp[b] = v;
  return 1;
}

// Group 2 goes out under page code 16, so a filed or sent record can be decoded again by group_of.
int enc_edit_buttons(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int g = 0; g < 3; ++g)
    for (int b = 0; b < 16; ++b) {
      const uint8_t d[3] = {page_code_of(g), static_cast<uint8_t>(b), buf[16 * g + b]};
      if (mode == PNLSTUP_FILE) {
        if (!pnlStup_encFileBufSet(5, code, d, file)) return 0;
      } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, g, b, code, d, 3)) {
        return 0;
      }
    }
  return 1;
}

// ---- descriptor rows ---------------------------------------------------------------------------------------
void fader_lever(int e, bool, uint8_t*) {
  if (auto f = L().pnlMain_sendMess_KF_FaderLever) f(e, e, 0);
}
// Keeps the copy that Pnlcmd_GetTrans_Next2Local returns in step with each write.
void next_to_local(int, bool, uint8_t* buf) { g_next2local = buf[0]; }
void p2_setup_changed(int, bool, uint8_t*) {
  if (auto f = L().NU_RgnSelector_chgP2Setup) f();
}

// The second field is 0 for the items with a single value and the element count for the others, in
// line with the fill sizes in kItems.
constexpr PnlStupDesc kTakeModeD{0x906B, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kInhibitD{0x906E, 6, 1, false, 0, 1, PnlStupRepeat::Quiet, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kFaderBtnD{0x9052, 4, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, fader_lever};
constexpr PnlStupDesc kSplitD{0x900F, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kNextLinkD{0x9048, 0, 1, false, 0, 7, PnlStupRepeat::Flag, "Next Trans Link", nullptr, nullptr,
                                 next_to_local};
constexpr PnlStupDesc kNonSyncD{0x908A, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kPBusD{0x902C, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, p2_setup_changed};

// The initialise pass mirrors the stored next transition link.
int dec_next_link(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) {
    if (buf) g_next2local = buf[0];
    return 1;
  }
  // Other modes take the common decoder, whose next_to_local hook refreshes the copy on a write.
  return pnlStup_decDesc<kNextLinkD>(mode, length, data, slot, buf);
}
// The default fill does not pass through the write hook, so the copy has to be set here too.
void dflt_next_link(uint8_t* buf) {
  buf[0] = 3;
  g_next2local = 3;
}
void dflt_mode_buttons(uint8_t* buf) { mode_buttons_default(buf, nullptr); }
void dflt_edit_buttons(uint8_t* buf) { memcpy(buf, kEditDefaults, sizeof kEditDefaults); }

// The last two columns are element count and element size in bytes; the keyer table is 640 entries
// of 16. A null third function means the item brings no default of its own.
const PnlStupItemOps kItems[] = {
    {0x906D, dec_refuse, enc_nothing, nullptr, 0, 0},
    {kKeyerMdlCode, dec_keyer_mdl, enc_keyer_mdl, dflt_keyer_mdl, kModules * kPages * kButtons, 16},
    {0x9009, dec_local_link, enc_local_link, nullptr, 48, 2},
    PNLSTUP_DESC_ITEM(kTakeModeD, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kInhibitD, (pnlStup_defaultFill<6, 0>)),
    {0x9068, dec_mode_buttons, pnlStup_encByteArray<8>, dflt_mode_buttons, 8, 1},
    {0x9069, dec_edit_buttons, enc_edit_buttons, dflt_edit_buttons, 48, 1},
    PNLSTUP_DESC_ITEM(kFaderBtnD, (pnlStup_defaultFill<4, 0>)),
    PNLSTUP_DESC_ITEM(kSplitD, nullptr),
    {0x9048, dec_next_link, pnlStup_encDesc<kNextLinkD>, dflt_next_link, 1, 1},
    PNLSTUP_DESC_ITEM(kNonSyncD, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kPBusD, (pnlStup_defaultFill<1, 0>)),
};

}  // namespace

void PnlStup_RegisterKeyerItems() {
  PnlStup_RegisterGroup("keyer", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0]));
}

// Checks the indexes but not whether the value suits the kind. Callers in this file run
// keyer_function_ok first, and a new caller should do the same.
bool pnlStup_KeyerMdlAssign_SetTbl(int module, int page, int button, int kind, uint32_t value) {
  if (!eng() || module < 0 || module >= kModules || page < 0 || page >= kPages || button < 0 || button >= kButtons ||
      kind < 0 || kind > 255)
    return false;
  SetupStoreLock lock;  // callers outside the decoder share the flags
  const int p = pair_of(module, page);
  uint8_t* e = eng() + kKeyerMdl + 16 * (p * kButtons + button);
  e[0] = static_cast<uint8_t>(kind);
  // Widened so that the copy also clears the upper four bytes of the entry's value field.
  const uint64_t v = value;
  memcpy(e + 8, &v, 8);
  // Without flag words the entry is still stored and the result is still true; the change is just
  // not marked for an answer.
  if (uint64_t* slot = keyer_slot()) set_flag(slot, 2 * p + button / 32, button % 32);
  return true;
}

// Rewrites the 40 buttons in the default table. Page 2 and the buttons above the listed ones keep
// what they had.
void pnlStup_defaultKeyerMdlAssignModule(int module) {
  if (module < 0 || module >= kModules) return;
  for (const KeyerDefault& d : kKeyerDefaults)
    if (keyer_function_ok(d.kind, d.value)) pnlStup_KeyerMdlAssign_SetTbl(module, d.page, d.button, d.kind, d.value);
}
void pnlStup_defaultKeyerMdlAssign() {
  for (int m = 0; m < kModules; ++m) pnlStup_defaultKeyerMdlAssignModule(m);
}

bool pnlStup_LocalTrans_TakeButtonMode_Get() { return eng() && eng()[kTakeMode] == 1; }
bool pnlStup_MEDefaultInhibit_CHK(int me) { return eng() && me >= 0 && me <= 5 && eng()[kDefaultInhibit + me] == 1; }
int Pnlcmd_GetTrans_Next2Local() { return g_next2local; }
// The trigger is on when the stored byte is 0, the reverse of the getters above, so the default
// fill of 0 turns it on. Without the eng() block the result is false.
bool pnlStup_isP2Trigger() { return eng() && eng()[kPBusTrigger] == 0; }

// 255, an empty button, is allowed in every group. The ranges differ elsewhere: 6 is taken in
// group 2 alone, while 9 and 36 are taken in groups 0 and 1 but not in group 2.
int pnlStup_MFFP_EditButtonAssignRange(int group, int v) {
  if (group == 2)
    return (v >= 0 && v <= 8) || v == 10 || (v >= 33 && v <= 35) || v == 44 || v == 64 || v == 65 || v == 255;
  return (v >= 0 && v <= 5) || (v >= 7 && v <= 14) || (v >= 32 && v <= 37) || v == 44 || (v >= 64 && v <= 66) ||
         v == 255;
}
