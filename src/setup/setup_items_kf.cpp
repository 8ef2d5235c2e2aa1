// Keyframe, device control and DME channel items: recall mode, the two
// exclusive edit modes, auto save, default duration and rewind per
// keyframe channel, RUN button, device control width, jog dial
// sensitivity and the trackball's DME channels.
#include "setup/setup_item_access.h"
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"

using namespace pnlstup_util;

namespace {

// Byte offsets into the eng() block, used where code reaches a value without being handed the
// item's buffer.
constexpr size_t kEditAutoOff = 9866, kKfAutoInsert = 9867, kRewind = 10565, kJogDial = 22757, kDmeInhibit = 22620;
// Row numbers within table 1 for PnlStup_MarkElement. They must follow the order of that table, or
// the wrong item is marked.
constexpr int kRowEditAutoOff = 30, kRowKfAutoInsert = 31, kRowAutoSave = 32, kRowDuration = 33;
// The mirror, 14, is the last of the 15 channels a message can address.
constexpr int kChannels = 15, kMirror = 14;

// Writing 1 to one of the two edit modes switches the other off and
// answers it too.
void exclusive(size_t other, int other_row, const uint8_t* buf) {
  // Writing 0 leaves the other mode alone, so both may be off together, but a write of 1 never
  // leaves both on.
  if (buf[0] != 1 || !eng()) return;
  // Stored straight into the block and not as a message, so the other item's own hook does not run
  // and the two cannot call each other in turn.
  eng()[other] = 0;
  PnlStup_MarkElement(1, other_row, 0);
}
void edit_auto_off_written(int, bool, uint8_t* buf) { exclusive(kKfAutoInsert, kRowKfAutoInsert, buf); }
void kf_auto_insert_written(int, bool, uint8_t* buf) { exclusive(kEditAutoOff, kRowEditAutoOff, buf); }

// Channel 0 is also the timeline macro channel's value.
template <int Width>
void mirror_channel0(int e, bool, uint8_t* buf) {
  // Works one way: a write to channel 14 itself is kept and does not change channel 0.
  if (e != 0) return;
  // The buffer is the start of the item, not of the element. For the four-byte duration, channel 0
  // is copied to bytes 56 to 59.
  memcpy(buf + Width * kMirror, buf, Width);
  // The width picks the row, which works while auto save is the one-byte user of this template and
  // duration the four-byte one. Another item would need its own row passed in.
  PnlStup_MarkElement(1, Width == 1 ? kRowAutoSave : kRowDuration, kMirror);
}
// Writing the same sensitivity again does not clear the device status.
void jog_written(int, bool changed, uint8_t*) {
  if (changed)
    if (auto f = SetupLinks_Get().devAct_PNU_X_TB_DevStatusClear) f();
}
// Acts when a channel goes from another value to 1. Releasing the inhibit, or repeating it, calls
// nothing.
void dme_inhibit_written(int e, bool changed, uint8_t* buf) {
  if (changed && buf[e] == 1)
    if (auto f = SetupLinks_Get().devAct_Pnu_X_TB_SendDMEInfo) f();
}

constexpr PnlStupDesc kRecallMode{0x901D, 0, 1, false, 0, 2, PnlStupRepeat::Flag, "Recall_Mode", nullptr, nullptr, nullptr};
constexpr PnlStupDesc kEditAutoOffD{0x901E, 0, 1, false, 0, 1, PnlStupRepeat::Flag, "Edit_Enable_AutoOff", nullptr, nullptr, edit_auto_off_written};
constexpr PnlStupDesc kKfAutoInsertD{0x901F, 0, 1, false, 0, 1, PnlStupRepeat::Flag, "KF_Auto_Insert", nullptr, nullptr, kf_auto_insert_written};
constexpr PnlStupDesc kAutoSave{0x9020, kChannels, 1, false, 0, 1, PnlStupRepeat::Flag, "Auto_Save", nullptr, nullptr, mirror_channel0<1>};
constexpr PnlStupDesc kDuration{0x9021, kChannels, 4, false, 1, 0, PnlStupRepeat::Flag, "Default_KF_Duration", nullptr, nullptr, mirror_channel0<4>};
constexpr PnlStupDesc kRunButton{0x9022, 0, 1, false, 0, 1, PnlStupRepeat::Flag, "Run_Button_Mode", nullptr, nullptr, nullptr};
constexpr PnlStupDesc kRewindD{0x9034, kChannels, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kWidNarw{0x905B, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kJogDialD{0x9072, 2, 1, false, 0, 5, PnlStupRepeat::Quiet, nullptr, nullptr, nullptr, jog_written};
constexpr PnlStupDesc kDmeAssign{0x902D, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kDmeInhibitD{0x906C, 8, 1, false, 0, 1, PnlStupRepeat::Quiet, nullptr, nullptr, nullptr, dme_inhibit_written};

// Reads of a channel above 14 are accepted and answered with nothing;
// writes there are refused without a line.
template <const PnlStupDesc& D>
int dec_channel(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  // The length is tested before data[0] is read. Lengths that match neither case below go on to
  // the common decoder.
  if (data && length >= 1 && data[0] >= kChannels) {
    if (mode == PNLSTUP_READ && length == 1) return 1;
    // The width comes from the descriptor: two bytes in all for auto save and rewind, five for the
    // duration.
    if (mode == PNLSTUP_WRITE && length == 1 + D.width) return 0;
  }
  return pnlStup_decDesc<D>(mode, length, data, slot, buf);
}

// Fills 32 channels, 128 bytes, although messages reach 15, so the storage behind this item must
// be at least that long. Channels 0 and 14 start equal, as the mirror expects.
void dflt_duration(uint8_t* buf) {
  for (int c = 0; c < 32; ++c) {
    static const uint8_t kOneSecond[4] = {0, 0, 1, 0};
    memcpy(buf + 4 * c, kOneSecond, 4);
  }
}
// The two dials start differently, at 1 and at 5, the upper limit in the descriptor.
void dflt_jog(uint8_t* buf) {
  buf[0] = 1;
  buf[1] = 5;
}

// The three channel items are written out by hand because they need dec_channel and a fill of 32,
// not the 15 their messages address.
const PnlStupItemOps kItems[] = {
    PNLSTUP_DESC_ITEM(kRecallMode, (pnlStup_defaultFill<1, 1>)),
    PNLSTUP_DESC_ITEM(kEditAutoOffD, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kKfAutoInsertD, (pnlStup_defaultFill<1, 0>)),
    {0x9020, dec_channel<kAutoSave>, pnlStup_encDesc<kAutoSave>, pnlStup_defaultFill<32, 1>, kChannels, 1},
    {0x9021, dec_channel<kDuration>, pnlStup_encDesc<kDuration>, dflt_duration, kChannels, 4},
    PNLSTUP_DESC_ITEM(kRunButton, (pnlStup_defaultFill<1, 0>)),
    {0x9034, dec_channel<kRewindD>, pnlStup_encDesc<kRewindD>, pnlStup_defaultFill<32, 0>, kChannels, 1},
    {0x905A, pnlStup_decNoData, pnlStup_encNoData, nullptr, 0, 0},  // DevCntlBtnAssign
    PNLSTUP_DESC_ITEM(kWidNarw, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kJogDialD, dflt_jog),
    PNLSTUP_DESC_ITEM(kDmeAssign, (pnlStup_defaultFill<1, 1>)),
    PNLSTUP_DESC_ITEM(kDmeInhibitD, (pnlStup_defaultFill<8, 0>)),
};

}  // namespace

void PnlStup_RegisterKeyframeItems() {
  PnlStup_RegisterGroup("keyframe", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0]));
}

// An unknown channel or a missing eng() block reads as no rewind.
bool pnlStup_Rewind_1st_KF_IO(int channel) { return eng() && channel >= 0 && channel < kChannels && eng()[kRewind + channel] == 1; }
// A bad index or a missing block gives 1, a valid sensitivity, so callers need no error case.
// Index 1 has the stored default 5, so the two results differ.
int pnlStup_GetJogDial_Sens(int index) { return eng() && index >= 0 && index <= 1 ? eng()[kJogDial + index] : 1; }
bool pnlStup_DMEChannelInhibit_CHK(int channel) { return eng() && channel >= 0 && channel < 8 && eng()[kDmeInhibit + channel] == 1; }
// Devices 0 to 15 map to 32 to 47, so device 5 gives 37. Any other number, negative ones included,
// gives 56.
int pnlStup_getAssignedLgDevID(int device) {
  static const uint8_t asgnAssoc[16][2] = {{0, 32},  {1, 33},  {2, 34},  {3, 35},  {4, 36},  {5, 37},
                                           {6, 38},  {7, 39},  {8, 40},  {9, 41},  {10, 42}, {11, 43},
                                           {12, 44}, {13, 45}, {14, 46}, {15, 47}};
  for (const auto& a : asgnAssoc)
    if (a[0] == device) return a[1];
  return 56;
}
