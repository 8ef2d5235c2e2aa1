// Macro items: the pre/post macro button of each ME, second recall,
// recall override, attached-button indicator, attach enable and run mode.
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"
#include "setup/setup_macro.h"

using namespace pnlstup_util;

namespace {

constexpr size_t kButtons = 16948, k2ndRecall = 22755, kIndicator = 22759, kOverride = 22754;
constexpr int kEntries = 6;
// kExplicit and kNone are the same number in different places: the first belongs in the type byte,
// the second in the pre or post byte.
constexpr uint8_t kExplicit = 255, kNone = 255, kSolo = 9;

// Type -> (pre, post).
struct CmdconvertRow {
  uint8_t type, pre, post;
};
// There is no type 1. The pairs differ from each other, so a pair leads back to a single type;
// pnlStup_McroButtonAssignCmd_OldType relies on that.
constexpr CmdconvertRow CmdconvertData[] = {{0, 0, 1}, {2, 2, 3}, {3, 4, 255}, {4, 5, 255}, {5, 6, 255}, {6, 9, 10}};

// Null means the type has no row, as for 1 or 255. Callers then store 255 for both pre and post.
const CmdconvertRow* row_of_type(int type) {
  for (const auto& r : CmdconvertData)
    if (r.type == type) return &r;
  return nullptr;
}
bool valid_pre_post(int v) { return v <= 10 || v == kNone; }
uint8_t* entry(uint8_t* buf, int e) { return buf + 3 * e; }

void run_mode(int mode) {
  if (auto f = SetupLinks_Get().MacroSetRunMode) f(mode);
}

// The reset works on the eng() block, so the buffer is not needed here. All six entries are
// flagged because all six may have changed.
void restore_default(uint8_t* buf, uint64_t* slot) {
  pnlStup_defaultMcroButtonAssign();
  for (int e = 0; e < kEntries; ++e) set_flag(slot, 0, e);
  (void)buf;
}

int dec_buttons(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  // Pre and post are derived from the type, so the initialise pass works them out again for the
  // entries that are not explicit.
  if (mode == PNLSTUP_INIT) {
    pnlStup_decMcroButtonAssign_SetNewBuf();
    return 1;
  }
  if (!slot || !buf || !data || length < 1) return 0;
  if (mode == PNLSTUP_READ) {
    if (length != 1) return 0;
    if (data[0] == 255) {
      restore_default(buf, slot);
      return 1;
    }
    if (data[0] >= kEntries) return 0;
    set_flag(slot, 0, data[0]);
    return 1;
  }
  if (mode != PNLSTUP_WRITE || (length != 2 && length != 4)) return 0;
  if (data[0] == 255) {
    restore_default(buf, slot);
    return 1;
  }
  const int e = data[0];
  if (e >= kEntries) return 0;
  // Two bytes are entry and type; {2, 6} gives entry 2 type 6 with the pair 9 and 10. Four bytes
  // carry a pair when the second is 255; otherwise the last two are ignored.
  const bool type_form = length == 2 || data[1] != kExplicit;
  uint8_t type, pre, post;
  if (type_form) {
    type = data[1];
    const CmdconvertRow* r = row_of_type(type);
    pre = r ? r->pre : kNone;
    post = r ? r->post : kNone;
  } else {
    type = kExplicit;
    pre = data[2];
    post = data[3];
    if (!valid_pre_post(pre) || !valid_pre_post(post)) return 0;
  }
  uint8_t* at = entry(buf, e);
  // Has to be worked out before the entry is overwritten, since giving up the value 9 counts as
  // much as taking it.
  const bool solo_involved = at[1] == kSolo || at[2] == kSolo || pre == kSolo || post == kSolo;
  // Only one entry may hold the solo value 9.
  if (pre == kSolo || post == kSolo) {
    // The entry being written is searched too, which does no harm because its three bytes are
    // replaced after the loop.
    for (int i = 0; i < kEntries; ++i) {
      uint8_t* o = entry(buf, i);
      if (o[1] == kSolo) {
        o[1] = 0;
        set_flag(slot, 0, i);
        // A type message puts the old holder back to type 0 with its pair 0 and 1, and the search
        // ends there.
        if (type_form) {
          o[2] = 1;
          o[0] = 0;
          break;
        }
      } else if (o[2] == kSolo) {
        o[2] = 1;
        set_flag(slot, 0, i);
      }
    }
  }
  set_flag(slot, 0, e);
  // Stored after the loop, which would otherwise find the new 9 and clear it.
  at[0] = type;
  at[1] = pre;
  at[2] = post;
  const SetupLinks& l = SetupLinks_Get();
  // Sent when the new pair holds 9. The reconnect below also runs when the entry has just lost it.
  if (pre == kSolo || post == kSolo)
    if (l.MacroAttachIf_SendCmdAll) l.MacroAttachIf_SendCmdAll();
  if (solo_involved && l.lgBlock_Re_connectPhsDev) l.lgBlock_Re_connectPhsDev();
  return 1;
}

// Returns the number of bytes filled in, 2 or 4, so the buffer must hold four. The type check
// comes before at[0] is read because it may rewrite that byte.
int button_data(int e, uint8_t* d) {
  d[0] = static_cast<uint8_t>(e);
  const uint8_t* at = entry(eng() + kButtons, e);
  if (pnlStup_McroButtonAssignCmd_OldType(e)) {
    d[1] = at[0];
    return 2;
  }
  d[1] = kExplicit;
  d[2] = at[1];
  d[3] = at[2];
  return 4;
}

int enc_buttons(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf || !eng()) return 0;
  for (int e = 0; e < kEntries; ++e) {
    // Entries without a flag are passed over before button_data, so their type byte is not touched
    // either.
    if (mode == PNLSTUP_SEND && slot && !get_flag(slot, 0, e)) continue;
    uint8_t d[4];
    const int n = button_data(e, d);
    if (mode == PNLSTUP_FILE) {
      // The file length is two more than the data, so records of 4 and 6 can stand side by side.
      if (!pnlStup_encFileBufSet(2 + n, code, d, file)) return 0;
    } else if (mode == PNLSTUP_SEND) {
      if (!answer(budget, slot, 0, e, code, d, n)) return 0;
    } else {
      return 0;
    }
  }
  return 1;
}

void run_mode_written(int, bool, uint8_t* buf) { run_mode(buf[0]); }

constexpr auto Q = PnlStupRepeat::Quiet;
constexpr PnlStupDesc k2ndRecallD{0x9070, 0, 1, false, 0, 1, Q, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kIndicatorD{0x9073, 0, 1, false, 0, 1, Q, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kAttachEnableD{0x90AC, 0, 1, false, 0, 2, Q, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kOverrideD{0x906F, 0, 1, false, 0, 1, Q, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kRunModeD{0x9041, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, run_mode_written};

int dec_run_mode(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) {
    // Hands the stored mode to the macro side at start, when no write has passed through the hook
    // yet.
    if (buf) run_mode(buf[0]);
    return 1;
  }
  return pnlStup_decDesc<kRunModeD>(mode, length, data, slot, buf);
}
// The default fill bypasses the write hook, so the mode is passed on here.
void dflt_run_mode(uint8_t* buf) {
  buf[0] = 0;
  run_mode(0);
}
void dflt_buttons(uint8_t*) { pnlStup_defaultMcroButtonAssign(); }

const PnlStupItemOps kItems[] = {
    {0x9054, dec_buttons, enc_buttons, dflt_buttons, kEntries, 3},
    PNLSTUP_DESC_ITEM(k2ndRecallD, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kIndicatorD, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kAttachEnableD, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kOverrideD, (pnlStup_defaultFill<1, 0>)),
    {0x9041, dec_run_mode, pnlStup_encDesc<kRunModeD>, dflt_run_mode, 1, 1},
};

}  // namespace

void PnlStup_RegisterMacroItems() { PnlStup_RegisterGroup("macro", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0])); }

int pnlStup_GetMacro2ndRecallMode() { return eng() ? eng()[k2ndRecall] : 0; }
int pnlStup_GetMacroAttachedButtonIndicator() { return eng() ? eng()[kIndicator] : 0; }
int pnlStup_GetMacroRecallOverride() { return eng() ? eng()[kOverride] : 0; }

// Explicit entries keep their own pair. For the rest the type decides: type 2 gives 2 and 3, while
// type 1 has no row and gives 255 twice.
void pnlStup_decMcroButtonAssign_SetNewBuf() {
  if (!eng()) return;
  for (int e = 0; e < kEntries; ++e) {
    uint8_t* at = entry(eng() + kButtons, e);
    if (at[0] == kExplicit) continue;
    const CmdconvertRow* r = row_of_type(at[0]);
    at[1] = r ? r->pre : kNone;
    at[2] = r ? r->post : kNone;
  }
}

// More than a query: for a type byte of 7 or above it looks for a matching pair and stores the
// type found. An explicit 4 and 255 becomes type 3 and is then sent in the short form. Without a
// match the byte is set to 255.
int pnlStup_McroButtonAssignCmd_OldType(int e) {
  if (!eng() || e < 0 || e >= kEntries) return 0;
  uint8_t* at = entry(eng() + kButtons, e);
  if (at[0] < 7) return 1;
  for (const auto& r : CmdconvertData)
    if (r.pre == at[1] && r.post == at[2]) {
      at[0] = r.type;
      return 1;
    }
  at[0] = kExplicit;
  return 0;
}

void pnlStup_defaultMcroButtonAssign() {
  if (!eng()) return;
  for (int e = 0; e < kEntries; ++e) {
    uint8_t* at = entry(eng() + kButtons, e);
    at[0] = 0;
    at[1] = kNone;
    at[2] = kNone;
  }
  // Turns type 0 into its real pair, so each entry ends as 0 and 1 and the two 255 bytes above do
  // not last.
  pnlStup_decMcroButtonAssign_SetNewBuf();
}

// Program-2 operation is available on every switcher unit: the entries stay.
void pnlStup_McroButtonAssign_MainSub2PrePost(int) {}
