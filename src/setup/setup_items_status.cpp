// GPI master panel, binary status blocks, panel type, diagnosis status,
// user colours and the macro attach setting mode, with the GPI action
// checks of the tally setup.
#include <sys/ipc.h>

#include "setup/setup_backup.h"
#include "setup/setup_item_access.h"
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"
#include "setup/setup_panel.h"

using namespace pnlstup_util;

namespace {

constexpr size_t kTallyGpiMaster = 141350, kTallyIpAddr = 141353;  // master image
constexpr size_t kAttachSetting = 21296;
// This is the low byte of item code 0x8011, 17 in decimal, and names the row whose backup state is
// marked.
constexpr int kRowPnuType = 17;

// The 24 bytes are eight colours of three bytes each, the same 8 by 3 shape as kColour. dflt_rgb
// copies the table whole, so both must keep that shape.
constexpr uint8_t kRgb[24] = {255, 255, 255, 255, 152, 0,   176, 255, 0, 0,   255, 0,
                              236, 231, 220, 0,   255, 255, 0,   0,   255, 255, 0,   255};
constexpr uint8_t kColourCodes[8] = {1, 2, 3, 4, 5, 6, 7, 8};

void colour_written(int e, bool, uint8_t*) { pnlStup_sendColorRGBSet(e); }

constexpr PnlStupDesc kGpiMasterD{0x800B, 0, 1, false, 0, 4, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kBinaryStatus{0x8010, 16, 16, false, 1, 0, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kPnuTypeD{0x8011, 0, 1, false, 1, 5, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kDiag{0x904F, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kColour{0x90A0, 8, 3, false, 1, 0, PnlStupRepeat::Flag, nullptr, kColourCodes, nullptr, colour_written};
constexpr PnlStupDesc kAttach{0x9062, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};

// A write of a one-byte system value that is stored without a changed
// flag (the menu sees it on its next read).
bool store_unflagged(const PnlStupDesc& d, int length, const uint8_t* data, uint8_t* buf) {
  // The length and pointer are tested before data[0] is read, and the buffer is left untouched on
  // a refusal.
  if (length != 1 || !data || data[0] < d.lo || data[0] > d.hi) return false;
  buf[0] = data[0];
  return true;
}

}  // namespace

// Reads and other modes use the generic decoder. A write fills the buffer and the tally fields of
// the master image before setTally_GpiMaster runs, since that call takes no argument and is not
// told the new value.
int pnlStup_decGpiMaster(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode != PNLSTUP_WRITE) return pnlStup_decDesc<kGpiMasterD>(mode, length, data, slot, buf);
  if (!buf || !store_unflagged(kGpiMasterD, length, data, buf)) return 0;
  if (uint8_t* m = SetupMasterPanel) {
    auto ip = SetupLinks_Get().duvApl_getIpAddr;
    m[kTallyGpiMaster] = data[0];
    // Only the low byte of the address is kept; without the link it is stored as 0.
    m[kTallyIpAddr] = static_cast<uint8_t>(ip ? ip() : 0);
  }
  if (auto f = SetupLinks_Get().setTally_GpiMaster) f();
  return 1;
}

// A write marks row 17 as received and does not touch the changed flags in slot, while the other
// modes keep the generic behaviour.
int pnlStup_decPnuType(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode != PNLSTUP_WRITE) return pnlStup_decDesc<kPnuTypeD>(mode, length, data, slot, buf);
  if (!buf || !store_unflagged(kPnuTypeD, length, data, buf)) return 0;
  Backup_SetupDataState_SetReceived(kRowPnuType);
  return 1;
}

// Only the colour's index travels, not its three bytes. Indexes outside 0 to 7 are dropped.
void pnlStup_sendColorRGBSet(int index) {
  if (index < 0 || index > 7) return;
  const uint8_t v = static_cast<uint8_t>(index);
  pnlStup_sendPanelSetting(163, &v, 1);
}

// Both actions must lie in the same range: 4230 with 4288 is false whatever the flag. The 4224
// range counts only when flag is 1, the 4288 pair always.
bool IsGpiFormatAction(int flag, int a, int b) {
  auto in = [](int x, int lo, int hi) { return x >= lo && x <= hi; };
  if (flag == 1 && in(a, 4224, 4241) && in(b, 4224, 4241)) return true;
  return in(a, 4288, 4289) && in(b, 4288, 4289);
}

// The mapping is not symmetric: 4226 gives 4225, but 4225 gives 4231. For an action not in the
// table the result is false and *format keeps its old value.
bool getGpiDefaultFcFormat(int action, int* format) {
  static const int FC_FOMAT_CHECK_TABLE[8][2] = {{4224, 4232}, {4225, 4231}, {4226, 4225}, {4227, 4224},
                                                 {4231, 4225}, {4232, 4224}, {4239, 4225}, {4240, 4224}};
  for (const auto& r : FC_FOMAT_CHECK_TABLE)
    if (r[0] == action) {
      // A null format is allowed, so a caller can just ask whether an action has a default.
      if (format) *format = r[1];
      return true;
    }
  return false;
}

// Without an engineering buffer this is false, although the item's default value 0 would make it
// true.
bool pnlStup_IsMacroAttachOrgFunc() { return eng() && eng()[kAttachSetting] == 0; }

namespace {
void dflt_rgb(uint8_t* buf) { memcpy(buf, kRgb, sizeof kRgb); }
// The two items with their own write handling still use the generic encoder, so only the way their
// writes are stored differs.
const PnlStupItemOps kItems[] = {
    {0x800B, pnlStup_decGpiMaster, pnlStup_encDesc<kGpiMasterD>, nullptr, 1, 1},
    PNLSTUP_DESC_ITEM(kBinaryStatus, nullptr),
    {0x8011, pnlStup_decPnuType, pnlStup_encDesc<kPnuTypeD>, nullptr, 1, 1},
    PNLSTUP_DESC_ITEM(kDiag, (pnlStup_defaultFill<1, 1>)),
    PNLSTUP_DESC_ITEM(kColour, dflt_rgb),
    PNLSTUP_DESC_ITEM(kAttach, (pnlStup_defaultFill<1, 0>)),
};
}  // namespace

void PnlStup_RegisterStatusItems() {
  PnlStup_RegisterGroup("status", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0]));
}
