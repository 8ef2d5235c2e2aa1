// Transition preview and rate display, the shift-all modes, the side-flag
// buttons of the crosspoint rows, and five items the panel accepts from
// the menu without keeping them.
#include <cstring>

#include "setup/setup_initsts.h"
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"
#include "setup/setup_system.h"
#include "setup/setup_trans.h"

using namespace pnlstup_util;

namespace {

// Byte offsets from eng(), for the getters at the end; the item handlers index from their own buf
// instead.
constexpr size_t kRateDisplay = 10035, kSideFlag = 16878, kShiftAllHold = 23878;
constexpr uint16_t kAllSideFlags = 0xFF33;

// Copy of the rate display byte that can be read without the setup buffer. It is refreshed at INIT
// and by the write hook, so a new path that changes the byte must update it as well.
std::atomic<int> Tr_disp_rate2tc{0};

// Links may be unset; an empty one is skipped, so callers need no test of their own.
template <typename F, typename... A>
void call(F f, A... a) {
  if (f) f(a...);
}

// Stores the byte whether or not it changed, which keeps the copy in step with the buffer.
void rate_display_written(int, bool, uint8_t* buf) { Tr_disp_rate2tc.store(buf[0]); }
void shift_all_written(int, bool changed, uint8_t*) {
  if (changed) call(SetupLinks_Get().MacroAttachMenuIf_XptDevSet);
}

constexpr PnlStupDesc kTransPvwD{0x9008, 0, 1, false, 0, 1, PnlStupRepeat::Flag, "TransPvwMode", nullptr, nullptr, nullptr};
constexpr PnlStupDesc kRateDisplayD{0x9028, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, rate_display_written};
constexpr PnlStupDesc kShiftAllD{0x902B, 15, 1, false, 0, 2, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, shift_all_written};
constexpr PnlStupDesc kShiftHoldD{0x9082, 0, 1, false, 0, 2, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};

// Wraps the generic decoder only to catch INIT, where the copy is loaded from the stored byte.
// Without a buffer, INIT still succeeds and leaves the copy alone.
int dec_rate_display(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) {
    if (buf) Tr_disp_rate2tc.store(buf[0]);
    return 1;
  }
  return pnlStup_decDesc<kRateDisplayD>(mode, length, data, slot, buf);
}

// Side-flag mask: {0xFF} stands for 0xFF33; {mask} big-endian, 0 or 0xFF33.
int dec_side_flag(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  // A result of 0 or more is final and goes straight back; a negative one means the message still
  // has to be handled here.
  if (const int head = single_record_head(mode, length, slot, buf); head >= 0) return head;
  if (mode != PNLSTUP_WRITE || !data) return 0;
  uint16_t mask;
  // {0xFF} and {0xFF, 0x33} both give 0xFF33, and {0} and {0, 0} both give 0. Other values, such
  // as {0, 1}, are refused before anything is stored.
  if (length == 1 && (data[0] == 0 || data[0] == 0xFF)) {
    mask = data[0] ? kAllSideFlags : 0;
  } else if (length == 2 && (be16(data) == 0 || be16(data) == kAllSideFlags)) {
    mask = be16(data);
  } else {
    return 0;
  }
  // Must be worked out before the store, which overwrites the old mask.
  const bool changed = le16(buf) != mask;
  put_le16(buf, mask);
  set_flag(slot, 0, 0);
  const SetupLinks& l = SetupLinks_Get();
  // Runs for each accepted write, even with an equal mask; the two macro links below run only on a
  // change.
  call(l.lgBlock_Re_connectPhsDev);
  if (changed) {
    call(l.MacroAttachMenuIf_XptDevSet);
    call(l.pnlMacroCmd_sendAttachAllClear);
  }
  return 1;
}

// The mask leaves in host order; the menu link turns this item's 16-bit
// field big-endian (in files too).
int enc_side_flag(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  uint8_t d[2];
  // The buffer is little-endian, so 0xFF33 leaves as the bytes 33 FF.
  memcpy(d, buf, 2);
  if (mode == PNLSTUP_FILE) return pnlStup_encFileBufSet(4, code, d, file);
  if (mode != PNLSTUP_SEND) return 0;
  return answer(budget, slot, 0, 0, code, d, 2) ? 1 : 0;
}

// Accepted and not kept: nothing stored, nothing answered, no records.
int dec_not_kept(int, int, const uint8_t*, uint64_t*, uint8_t*) { return 1; }
int enc_not_kept(uint64_t*, int mode, uint16_t, uint64_t* slot, const uint8_t*, PnlStupFileBuf*) {
  // Drops pending flags in the first word, so nothing is left waiting for an answer.
  if (slot) slot[0] = 0;
  return 1;
}

// The rate display row is spelled out because it pairs its own decoder with the generic encoder.
const PnlStupItemOps kItems[] = {
    PNLSTUP_DESC_ITEM(kTransPvwD, (pnlStup_defaultFill<1, 0>)),
    {0x9028, dec_rate_display, pnlStup_encDesc<kRateDisplayD>, pnlStup_defaultFill<1, 0>, 1, 1},
    PNLSTUP_DESC_ITEM(kShiftAllD, (pnlStup_defaultFill<15, 0>)),
    {0x9050, dec_side_flag, enc_side_flag, pnlStup_defaultFill<2, 0>, 1, 2},
    PNLSTUP_DESC_ITEM(kShiftHoldD, (pnlStup_defaultFill<1, 0>)),
    {0x9042, dec_not_kept, enc_not_kept, nullptr, 0, 0},  // SimpleTrans_Undo_Assin
    {0x9064, dec_not_kept, enc_not_kept, nullptr, 0, 0},  // TransTypeBtnAssign
    {0x9074, dec_not_kept, enc_not_kept, nullptr, 0, 0},  // TransBtnAssign2
    {0x9075, dec_not_kept, enc_not_kept, nullptr, 0, 0},  // TransBtnAssign3
    {0x907E, dec_not_kept, enc_not_kept, nullptr, 0, 0},  // UserColorSetting
};

}  // namespace

void PnlStup_RegisterTransItems() { PnlStup_RegisterGroup("trans", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0])); }

int pnlStup_GettTransRateDisplayMode() { return eng() ? eng()[kRateDisplay] : 0; }
int Pnlcmd_GetTr_disp_rate2tc() { return Tr_disp_rate2tc.load(); }

namespace {
// The panel area's 32-bit rate display word: 0 timecode, else frames.
constexpr size_t kRateDisplayFlag = 996800;
}  // namespace
// Writes the word only when it differs, so repeating a value leaves the panel area untouched.
// Without a panel area the call does nothing.
void pnlStup_setTransRateDisplayFlag(int frames) {
  if (!SetupMasterPanel) return;
  const uint32_t word = static_cast<uint32_t>(frames);
  if (std::memcmp(SetupMasterPanel + kRateDisplayFlag, &word, sizeof word) != 0)
    std::memcpy(SetupMasterPanel + kRateDisplayFlag, &word, sizeof word);
}
// Any nonzero word reads as 1, so a stored 25 comes back as 1. A missing panel area reads as 0,
// the timecode setting.
int pnlStup_getTransRateDisplayFlag() {
  if (!SetupMasterPanel) return 0;
  uint32_t word;
  std::memcpy(&word, SetupMasterPanel + kRateDisplayFlag, sizeof word);
  return word != 0 ? 1 : 0;
}
int isShiftAllHoldMode() { return eng() && eng()[kShiftAllHold] == 1 ? 1 : 0; }

// Sets 0 to 3 use bits 8 to 11, sets 4 and 5 bits 0 and 1, sets 6 to 9 bits 12 to 15, and sets 10
// and 11 bits 4 and 5. Together these are exactly the bits of 0xFF33. In 4K format, without a
// buffer or for an unknown set the result is 0.
int pnlStup_GetSidFlgBtnAsn(int set) {
  if (!eng() || PanelFormatIs4K()) return 0;
  const uint16_t mask = le16(eng() + kSideFlag);
  int bit;
  if (set >= 0 && set <= 3) {
    bit = 8 + set;
  } else if (set == 4 || set == 5) {
    bit = set - 4;
  } else if (set >= 6 && set <= 9) {
    bit = 12 + (set - 6);
  } else if (set == 10 || set == 11) {
    bit = set - 6;
  } else if (set == 12 || set == 13) {
    // Sets 12 and 13 have no bit of their own: they follow the mask as a whole, unless byte 23 of
    // their status entry is 1. A null entry counts as not being a router.
    const InitStsXpt_t* pad = InitStatus_GetXptConst2(set, "pnlStup_GetSidFlgBtnAsn");
    const bool router = pad && pad->b[23] == 1;
    return mask != 0 && !router ? 1 : 0;
  } else {
    return 0;
  }
  return (mask >> bit) & 1;
}
