// Key bus utility buttons (assignment and label of 360 buttons), key
// control module inhibit and status, key-on buttons, key source bus mode,
// and the key preview status word with its code conversions and commands.
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"
#include "setup/setup_keybus.h"

using namespace pnlstup_util;

namespace {

// Byte offsets into the buffer returned by eng(). The four inhibit bytes end at 93416, directly
// before the status byte, so a module index above 3 would run into the status.
constexpr size_t kAsgn2 = 81304, kInhibit = 93413, kStatus = 93417, kKeyPreview = 23864;
constexpr int kEntries = 360, kBankButtons = 36;
constexpr char kTagKb[] = "stup";

const SetupLinks& L() { return SetupLinks_Get(); }

// Index of a read or write; an index past the 360 entries is refused
// (it would address past the item's stretch of the buffer).
int entry_index(const uint8_t* data, const char* item) {
  const int i = be16(data);
  if (i >= kEntries) {
    flog2(kTagKb, WARN_PFX "%s: index %d out of range\n", item, i);
    return -1;
  }
  return i;
}

int dec_asgn2(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  // A write holds a 2-byte index, the action byte and a 4-byte function id, 7 bytes in total.
  const int want = mode == PNLSTUP_READ ? 2 : mode == PNLSTUP_WRITE ? 7 : -1;
  if (length != want) return 0;
  const int i = entry_index(data, "KeyBusUtil_Asgn2");
  if (i < 0) return 0;
  if (mode == PNLSTUP_WRITE) {
    uint8_t* at = buf + 16 * i;
    const uint8_t act = data[2];
    // The id is widened to 64 bits because the record keeps 8 bytes for it. The upper half is
    // therefore zero after a write, and the comparison below covers the full stored value.
    const uint64_t func = be32(data + 3);
    uint64_t old;
    memcpy(&old, at + 8, 8);
    // The hook runs before the new values are stored, so the old assignment is still in the buffer
    // while it works. It is called once if the action, the id or both differ.
    if (at[0] != act || old != func)
      if (auto f = L().utility_attch_del_cmd_KeyBusUtil_pnu_x) f(i);
    at[0] = act;
    memcpy(at + 8, &func, 8);
  }
  // The 360 flags are spread over 64-bit slot words, of which 32 bits are used: index 45 is word
  // 1, bit 13.
  set_flag(slot, i / 32, i % 32);
  return 1;
}

int enc_asgn2(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  auto count = L().KeyBusUtil_MeXptCountGet;
  // Without the link a full bank of 36 buttons is assumed, and then no entry is marked as missing.
  const int buttons = count ? count(6) : kBankButtons;
  for (int i = 0; i < kEntries; ++i) {
    // In SEND mode entries without a flag are skipped, so a null slot skips the whole table and
    // the result is still 1. FILE mode writes all 360 entries.
    if (mode == PNLSTUP_SEND && (!slot || !get_flag(slot, i / 32, i % 32))) continue;
    const uint8_t* at = buf + 16 * i;
    // Host order: the menu link turns the index and the function id big-endian.
    uint8_t d[7];
    put_le16(d, static_cast<uint16_t>(i));
    d[2] = at[0];
    // Takes the first four of the eight stored bytes, which on a little-endian host are the low
    // half of the id.
    memcpy(d + 3, at + 8, 4);
    if (mode == PNLSTUP_FILE) {
      if (!pnlStup_encFileBufSet(9, code, d, file)) return 0;
    } else if (mode == PNLSTUP_SEND) {
      // The mark goes into the outgoing copy in SEND mode alone; files keep the action byte as
      // stored. With 24 buttons per bank, index 60 is button 24 of its bank and gets the mark.
      if (i % kBankButtons >= buttons) d[2] |= 0x80;  // no such button on this panel
      if (!answer(budget, slot, i / 32, i % 32, code, d, 7)) return 0;
    } else {
      return 0;
    }
  }
  return 1;
}

int dec_label2(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 2 : mode == PNLSTUP_WRITE ? 10 : -1;
  if (length != want) return 0;
  const int i = entry_index(data, "KeyBusUtil_Label2");
  if (i < 0) return 0;
  // The label is eight raw bytes. No terminator is added, so a reader must not treat it as a C
  // string.
  if (mode == PNLSTUP_WRITE) memcpy(buf + 8 * i, data + 2, 8);
  set_flag(slot, i / 32, i % 32);
  return 1;
}

int enc_label2(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int i = 0; i < kEntries; ++i) {
    if (mode == PNLSTUP_SEND && (!slot || !get_flag(slot, i / 32, i % 32))) continue;
    uint8_t d[10];
    put_le16(d, static_cast<uint16_t>(i));
    memcpy(d + 2, buf + 8 * i, 8);
    if (mode == PNLSTUP_FILE) {
      if (!pnlStup_encFileBufSet(12, code, d, file)) return 0;
    } else if (mode == PNLSTUP_SEND) {
      if (!answer(budget, slot, i / 32, i % 32, code, d, 10)) return 0;
    } else {
      return 0;
    }
  }
  return 1;
}

constexpr PnlStupDesc kInhibitD{0x90A8, 4, 1, false, 0, 1, PnlStupRepeat::Quiet, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kStatusD{0x90A9, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kKeyOnD{0x905C, 2, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kSrcBusD{0x905E, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};

const PnlStupItemOps kItems[] = {
    {0x9060, pnlStup_decNoData, pnlStup_encNoData, nullptr, 0, 0},  // KeyBusUtilButton_Asgn (not used)
    {0x9061, pnlStup_decNoData, pnlStup_encNoData, nullptr, 0, 0},  // KeyBusUtilButton_Label (not used)
    {0x9098, dec_asgn2, enc_asgn2, pnlStup_defaultFill<16 * kEntries, 0>, kEntries, 16},
    {0x9099, dec_label2, enc_label2, pnlStup_defaultFill<8 * kEntries, 0>, kEntries, 8},
    PNLSTUP_DESC_ITEM(kInhibitD, (pnlStup_defaultFill<4, 0>)),
    PNLSTUP_DESC_ITEM(kStatusD, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kKeyOnD, nullptr),
    PNLSTUP_DESC_ITEM(kSrcBusD, (pnlStup_defaultFill<1, 0>)),
};

}  // namespace

void PnlStup_RegisterKeyBusItems() { PnlStup_RegisterGroup("keybus", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0])); }

int pnlStupKeyBusUtil2_ActModeGet(int index) {
  return eng() && index >= 0 && index < kEntries ? eng()[kAsgn2 + 16 * index] : 0;
}
uint64_t pnlStupKeyBusUtil2_FuncIDGet(int index) {
  if (!eng() || index < 0 || index >= kEntries) return 0;
  uint64_t v;
  // The id starts 8 bytes into the 16-byte record and is copied with memcpy, which needs no
  // alignment of the buffer.
  memcpy(&v, eng() + kAsgn2 + 16 * index + 8, 8);
  return v;
}
int pnlStup_KeyControlModuleInhibit_GetStatus(int module) { return eng() && module >= 0 && module <= 3 ? eng()[kInhibit + module] : 0; }
void pnlStup_KeyControlModuleInhibit_SetStatus(int module, int status) {
  // Values other than 0 and 1 are dropped silently and the old state stays.
  if (eng() && module >= 0 && module <= 3 && (status == 0 || status == 1)) eng()[kInhibit + module] = static_cast<uint8_t>(status);
}
int pnlStup_KeyControlModuleStatus_GetStatus() { return eng() ? eng()[kStatus] : 0; }

uint64_t pnlStup_KeyPreview_GetStatus() {
  uint64_t v = 0;
  if (eng()) memcpy(&v, eng() + kKeyPreview, 8);
  return v;
}
void pnlStup_KeyPreview_SetStatus(uint64_t word) {
  if (eng()) memcpy(eng() + kKeyPreview, &word, 8);
}

namespace {
bool preview_code(int code, int* me, int* keyer) {
  // Codes run in steps of 12 per ME from 223. The early return is needed because division rounds
  // towards zero: 222 would give ME 0 and keyer -1 and slip through the upper limits.
  if (code < 223) return false;
  const int m = (code - 223) / 12, k = (code - 223) % 12;
  // Eight of the 12 codes of an ME are keyers, the last four are refused. Code 250 is 27 above the
  // base and gives ME 2, keyer 3. On failure the outputs are not written.
  if (m > 5 || k > 7) return false;
  *me = m;
  *keyer = k;
  return true;
}
}  // namespace

// An unknown code gives 6, one past the last ME; in the same way the keyer function gives 8 and
// the selection function 518.
int pnlStup_KeyPreview_Get_ME_ID(int code) {
  int me, k;
  return preview_code(code, &me, &k) ? me : 6;
}
int pnlStup_KeyPreview_Get_Keyer_ID(int code) {
  int me, k;
  return preview_code(code, &me, &k) ? k : 8;
}
int pnlStup_KeyPreview_Get_Preview_Selection_No(int code) {
  int me, k;
  return preview_code(code, &me, &k) ? 512 + me : 518;
}
// Parameters start at 3328 (0x0D00) with 16 per ME, while the codes have 12. Parameter 0x0D23 is
// offset 35, so ME 2, keyer 3, and becomes 223 + 24 + 3 = 250. Others give 0, which preview_code
// refuses.
int pnlStup_KeyPreview_Func_to_Enum(int parameter) {
  const int p = parameter - 3328;
  if (p < 0 || p >= 16 * 6 || p % 16 > 7) return 0;
  return 223 + 12 * (p / 16) + p % 16;
}
// Looks at bits 8 to 15 alone, so 0x0D60 passes here although pnlStup_KeyPreview_Func_to_Enum
// returns 0 for it.
bool pnlStup_KeyPreview_Chk_Assin_argTargetParam(int parameter) { return ((parameter >> 8) & 0xFF) == 0x0D; }

namespace {
void preview_cmd(int me, int key, uint8_t on) {
  auto send = L().pnlMain_sendMessPID_ME;
  if (!send) return;
  uint8_t d[9];
  // Counts the bytes that follow the count itself: 9 in total less 2. A change to the message
  // length has to change this number too.
  const uint16_t count = 7;
  memcpy(d, &count, 2);  // host order: the processor link converts
  d[2] = 0xA1;
  d[3] = 0x92;
  d[4] = 0x0D;
  d[5] = static_cast<uint8_t>(me);
  d[6] = 0x40;
  d[7] = static_cast<uint8_t>(key);
  d[8] = on;
  send(1, 10, d, 9, me);
}
}  // namespace

void pnlStup_KeyPreview_SetOn(int me, int key) { preview_cmd(me, key, 1); }
void pnlStup_KeyPreview_SetOff(int me, int key) { preview_cmd(me, key, 0); }
void pnlStup_KeyPreview_AllOff(int me) {
  // Sends eight separate commands, one for each key from 0 to 7.
  for (int k = 0; k < 8; ++k) pnlStup_KeyPreview_SetOff(me, k);
}
void pnlStup_KeyPreview_Send_Preview_Select_Cmd(int selection) {
  auto send = L().pnlMain_sendMessPID_Dual;
  if (!send) return;
  uint8_t d[6];
  // The count is again the length without its own two bytes. The selection is cut to 16 bits and,
  // like the count, copied in host order.
  const uint16_t count = 4, sel = static_cast<uint16_t>(selection);
  memcpy(d, &count, 2);
  d[2] = 0x82;
  d[3] = 0xA0;
  memcpy(d + 4, &sel, 2);
  send(1, 10, d, 6);
}
