// Transition button assign: the functions of the transition-type, third,
// fourth and fifth button groups of each ME's two transition banks, kept
// unique per group, with the macro attachments, the keyframe fader lever
// and the ME's blocks following every change.
#include "common/flog.h"
#include "setup/setup_item_access.h"
#include "setup/setup_item_util.h"

using namespace pnlstup_util;

namespace {

// Keeps 900 button records of 16 bytes behind one setup item: the decoder checks a message, then
// changes or flags a record, and the encoder sends or files the values. kGroups is the map from
// group, bank and button to record and flag, where bank s is 2 * ME + bank. Accepted writes go
// through write_button, which keeps functions unique, drops attachments, moves the fader lever and
// last refreshes the ME. Accessors and factory loaders bypass the decoder and use the buffer at
// eng() + kBuf. The lever's state lies in G_KFTrans and one byte of the master panel's initial
// status.
constexpr size_t kBuf = 23952;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr int kTypeButtons = 27, kOtherButtons = 16;
constexpr size_t kKfFaderMe = 68;  // initial-status payload byte (master 996,796)
constexpr int kKfNone = 6;

// 1 for an ME that held the fader lever and gave function 10 away; kf_fader hands the lever only
// to an ME with this mark.
uint8_t G_KFTrans[6];
OverCounter g_over_tag2, g_over_tag3, g_over_tag45;

constexpr uint8_t kTypeDefault[kTypeButtons] = {11, 12, 13, 14, 15, 20, 16, 17, 18, 19, 21, 38, 0xFF, 6,
                                                5,  0,  1,  2,  3,  4,  42, 43, 28, 29, 30, 36, 37};
constexpr int64_t tag(int n) { return 0x50000 + n; }
constexpr int64_t kTag2[kTypeButtons] = {tag(0x00), tag(0x01), tag(0x02), tag(0x03), tag(0x04), tag(0x05), tag(0x06),
                                         tag(0x07), tag(0x08), tag(0x09), tag(0x0A), tag(0x0B), tag(0x0C), tag(0x0D),
                                         tag(0x0E), tag(0x0F), tag(0x10), tag(0x11), tag(0x12), tag(0x13), tag(0x20),
                                         tag(0x21), tag(0x30), tag(0x31), tag(0x32), tag(0x35), tag(0x36)};
constexpr int64_t kTag3[kOtherButtons] = {tag(0x40), tag(0x41), tag(0x42), tag(0x43), tag(0x48), tag(0x49),
                                          tag(0x4A), tag(0x4B), tag(0x44), tag(0x45), tag(0x46), tag(0x47),
                                          tag(0x4C), tag(0x4D), tag(0x4E), tag(0x4F)};

// Where a group's buttons lie: first record, records per bank, buttons,
// value limit, flag word base and bit base.
struct Group {
  int code;
  int first;
  int per_bank;
  int buttons;
  uint32_t limit;
  int word;
  int bit;
};
// The fourth and fifth groups interleave inside one stride of 32 records and share a flag word.
// For group 17, bank 7, button 3 the record is 532 + 32 * 7 + 3 = 759 and the flag is bit 19 of
// word 31. The last record is 532 + 32 * 11 + 15 = 899, so a new stride or button count also
// changes the 900 in kItems.
constexpr Group kGroups[4] = {
    {0, 0, 27, kTypeButtons, 50, 0, 0},
    {1, 324, 16, kOtherButtons, 15, 12, 0},
    {16, 516, 32, kOtherButtons, 111, 24, 0},
    {17, 532, 32, kOtherButtons, 111, 24, 16},
};
const Group* group_of(int code) {
  for (const Group& g : kGroups)
    if (g.code == code) return &g;
  return nullptr;
}

uint8_t* rec(uint8_t* buf, const Group& g, int s, int b) { return buf + 16 * static_cast<size_t>(g.first + g.per_bank * s + b); }
uint32_t value_of(const uint8_t* r) { return le32(r + 8); }
void set_value(uint8_t* r, const Group& g, uint32_t v) {
  memset(r, 0, 16);
  r[0] = static_cast<uint8_t>(g.code);
  put_le32(r + 8, v);
}
void flag(uint64_t* slot, const Group& g, int s, int b) { set_flag(slot, g.word + s, g.bit + b); }

// The 0xFF in kTypeDefault marks an empty button and must be widened to kNone, or it would be
// stored as function 255.
uint32_t factory(const Group& g, int b) { return g.code == 0 ? (kTypeDefault[b] == 0xFF ? kNone : kTypeDefault[b]) : uint32_t(b); }

// Attachments of a type-group function's class.
void remove_type_attachments(int me, int button, uint32_t fn) {
  const SetupLinks& L = SetupLinks_Get();
  if (fn <= 10 || (fn >= 45 && fn <= 50)) {
    if (L.pnu_x_MacroAttachEventTransTypeDele) L.pnu_x_MacroAttachEventTransTypeDele(me, button);
  } else if (fn >= 11 && fn <= 25) {
    if (L.pnu_x_MacroAttachEventNextTransDele) L.pnu_x_MacroAttachEventNextTransDele(me, button);
  } else if (fn >= 31 && fn <= 33) {
    static const int kPlay[3] = {14, 16, 15};
    if (L.pnu_x_MacroAttachEventPlayDele) L.pnu_x_MacroAttachEventPlayDele(me, button, kPlay[fn - 31]);
  } else if (fn == 36) {
    if (L.pnu_x_MacroAttachEventPtnLimitDele) L.pnu_x_MacroAttachEventPtnLimitDele(me, button);
  } else if (fn == 42) {
    if (L.pnu_x_MacroAttachEventAttrDele) L.pnu_x_MacroAttachEventAttrDele(me, button);
  } else if (fn == 43) {
    if (L.pnu_x_MacroAttachEventCUTDele) L.pnu_x_MacroAttachEventCUTDele(me, button);
  }
}

// Attachments of a third, fourth or fifth group button holding `fn`.
void remove_other_attachments(const Group& g, int me, int button, uint32_t fn) {
  if (fn == kNone) return;
  const SetupLinks& L = SetupLinks_Get();
  // Fourth and fifth group values run in blocks of 16, so the remainder is the place within a
  // block. Value 37 gives m 5 and event 6, value 45 gives m 13 and event 5, and both pass 5 as m %
  // 8.
  const uint32_t m = g.code == 1 ? fn : fn % 16;
  const int event = m <= 7 ? 6 : 5;
  if (g.code == 1) {
    if (L.pnu_x_MacroAttachTransButtonAssign3Dele) L.pnu_x_MacroAttachTransButtonAssign3Dele(me, static_cast<int>(fn % 8), button, event);
  } else if (L.pnu_x_MacroAttachTransButtonAssign45Dele) {
    L.pnu_x_MacroAttachTransButtonAssign45Dele(me, static_cast<int>(m % 8), g.bit + button, event);
  }
}

void refresh(int me) {
  const SetupLinks& L = SetupLinks_Get();
  if (L.LgBlock_Status_MeRefresh) L.LgBlock_Status_MeRefresh(me);
  if (L.lgBlock_Re_connectPhsDev) L.lgBlock_Re_connectPhsDev();
}

void lever(int me, int on) {
  if (auto f = SetupLinks_Get().pnlMain_sendMess_KF_FaderLever) f(me, me, on);
}

// Keyframe fader lever after type button `old` -> `v` on ME e.
void kf_fader(int e, uint32_t old, uint32_t v) {
  uint8_t* init = SetupMasterPanel ? SetupMasterPanel + setup_layout::kInitPayloadOff : nullptr;
  if (!init) return;
  uint8_t& K = init[kKfFaderMe];
  // The holder loses the lever when function 10 is replaced. With ME 2, K goes from 2 to 6 and
  // G_KFTrans[2] becomes 1; when 10 is later assigned on ME 2, the second branch turns its lever
  // on, sets K to 2 and clears the mark. Moving 10 between the holder's own buttons matches
  // neither branch, as old is then the target's earlier function and e still equals K.
  if (e == K && old == 10) {
    lever(e, 0);
    K = kKfNone;
    G_KFTrans[e] = 1;
  } else if (e != K && G_KFTrans[e] == 1 && v == 10) {
    if (K != kKfNone && K < 6) lever(K, 0);
    lever(e, 1);
    K = static_cast<uint8_t>(e);
    G_KFTrans[e] = 0;
  }
}

void bank_factory(uint64_t* slot, uint8_t* buf, const Group& g, int s) {
  for (int b = 0; b < g.buttons; ++b) {
    set_value(rec(buf, g, s, b), g, factory(g, b));
    flag(slot, g, s, b);
  }
}

void remove_attachments(const Group& g, int me, int button, uint32_t fn) {
  if (g.code == 0)
    remove_type_attachments(me, button, fn);
  else
    remove_other_attachments(g, me, button, fn);
}

// Button d of bank s set to v (kNone clears it, d 255 puts the bank back
// to its factory functions); a function stands on one button of a bank.
int write_button(uint64_t* slot, uint8_t* buf, const Group& g, int e, int s, int d, uint32_t v) {
  const bool type = g.code == 0;
  if (d == 255) {
    bank_factory(slot, buf, g, s);
  } else if (v == kNone) {
    // Clearing is kept apart from the duplicate search below, because many buttons of a bank may
    // hold kNone and the search would take them for duplicates.
    set_value(rec(buf, g, s, d), g, kNone);
    flag(slot, g, s, d);
    if (g.code == 1)
      if (auto f = SetupLinks_Get().devTly_pnu_x_ME_TRANS_key_lcd_all_clear) {
        f(e);
        f(e + 6);
      }
  } else {
    uint8_t* r = rec(buf, g, s, d);
    const uint32_t old = value_of(r);
    // A repeated write ends here with success, before an attachment is removed or the ME
    // refreshed, and it sets no flag.
    if (old == v) return 1;
    // Other holders of v are emptied and flagged before the target takes it, so the change to them
    // is reported too. Their attachments are removed by v, passed in because the record no longer
    // holds it.
    for (int b = 0; b < g.buttons; ++b) {
      uint8_t* o = rec(buf, g, s, b);
      if (b == d || value_of(o) != v) continue;
      set_value(o, g, kNone);
      flag(slot, g, s, b);
      remove_attachments(g, e, b, v);
    }
    remove_attachments(g, e, d, old);
    if (type && old == 26)
      if (auto f = SetupLinks_Get().node_setAllByAbsPath) f(100 + 3 * e, "@PNU_X_ME_TRANS@SHIFT@SHIFT_OFF");
    set_value(r, g, v);
    flag(slot, g, s, d);
    if (type) kf_fader(e, old, v);
  }
  refresh(e);
  return 1;
}

}  // namespace

// Code 66 gives ME 2, bank 1. On a bad code both outputs are still written, as 0, so the return
// value must be checked.
bool pnlStup_pnu_x_Bank6_To_ME_INDEX(int code, int* me, int* bank) {
  int m = 0, k = 0;
  bool ok = true;
  if (code >= 0 && code <= 5) m = code;
  else if (code >= 64 && code <= 69) m = code - 64, k = 1;
  else ok = false;
  if (me) *me = m;
  if (bank) *bank = k;
  return ok;
}

bool pnlStup_pnu_x_ME_INDEX_To_Bank6(int me, int bank, int* code) {
  if (me < 0 || me > 5 || bank < 0 || bank > 1) return false;
  if (code) *code = me + 64 * bank;
  return true;
}

int pnlStup_pnu_x_decTransBtnAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int need = mode == PNLSTUP_READ ? 4 : mode == PNLSTUP_WRITE ? 10 : -1;
  if (length != need) return 0;
  int e = 0, bank = 0;
  const Group* g = group_of(data[1]);
  if (!pnlStup_pnu_x_Bank6_To_ME_INDEX(data[0], &e, &bank) || !g) return 0;
  const int s = 2 * e + bank, d = data[2];
  if (mode == PNLSTUP_READ) {
    if (d >= g->buttons) return 0;
    flag(slot, *g, s, d);
    return 1;
  }
  // 255 restores a whole bank and passes for writes only; its value field must still pass the
  // limit test below.
  if (d >= g->buttons && d != 255) return 0;
  const uint32_t v = be32(data + 6);
  if (v > g->limit && v != kNone) return 0;
  return write_button(slot, buf, *g, e, s, d, v);
}

int pnlStup_pnu_x_encTransBtnAssign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                                    PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (const Group& g : kGroups)
    for (int e = 0; e < 6; ++e)
      for (int bank = 0; bank < 2; ++bank) {
        const int s = 2 * e + bank;
        for (int b = 0; b < g.buttons; ++b) {
          // Host order: the menu link's conversion turns the value big-endian.
          uint8_t d[10] = {static_cast<uint8_t>(e + 64 * bank), static_cast<uint8_t>(g.code), static_cast<uint8_t>(b), 0, 1,
                           static_cast<uint8_t>(g.code)};
          memcpy(d + 6, buf + 16 * static_cast<size_t>(g.first + g.per_bank * s + b) + 8, 4);
          if (mode == PNLSTUP_FILE) {
            if (!pnlStup_encFileBufSet(12, code, d, file)) return 0;
          } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, g.word + s, g.bit + b, code, d, 10)) {
            return 0;
          }
        }
      }
  return 1;
}

namespace {
// Writes straight into the engine's buffer and sets no flags; without that buffer it does nothing.
void bank_defaults(const Group& g) {
  uint8_t* e = eng();
  if (!e) return;
  for (int s = 0; s < 12; ++s)
    for (int b = 0; b < g.buttons; ++b) set_value(rec(e + kBuf, g, s, b), g, factory(g, b));
}
}  // namespace
void pnlStup_pnu_x_defaultTransBtnAssign3() { bank_defaults(kGroups[1]); }
void pnlStup_pnu_x_defaultTransBtnAssign4() { bank_defaults(kGroups[2]); }
void pnlStup_pnu_x_defaultTransBtnAssign5() { bank_defaults(kGroups[3]); }
void pnlStup_pnu_x_defaultTransBtnAssign() {
  bank_defaults(kGroups[0]);
  pnlStup_pnu_x_defaultTransBtnAssign3();
  pnlStup_pnu_x_defaultTransBtnAssign4();
  pnlStup_pnu_x_defaultTransBtnAssign5();
}

// ---- accessors ----------------------------------------------------------------------------------
namespace {
int func_id(const Group& g, int me, int bank, int button) {
  if (!eng() || me < 0 || me > 5 || bank < 0 || bank > 1 || button < 0 || button >= g.buttons) return 255;
  // An empty button holds kNone and comes out as -1, while 255 means bad arguments or no buffer.
  return static_cast<int>(value_of(rec(eng() + kBuf, g, 2 * me + bank, button)));
}
}  // namespace
int pnlStup_pnu_x_getTransTypeFuncId(int me, int bank, int button) { return func_id(kGroups[0], me, bank, button); }
int pnlStup_pnu_x_getTransBtnAssign3FuncId(int me, int bank, int button) { return func_id(kGroups[1], me, bank, button); }

uint32_t pnlStup_pnu_x_getKeyTransCode(int me, int set, int button) {
  // Buttons 0..15 in the first key transition group, 16..31 in the second.
  if (!eng() || me < 0 || me > 5 || set < 0 || set > 1 || button < 0 || button >= 2 * kOtherButtons) return kNone;
  const Group& g = kGroups[button < kOtherButtons ? 2 : 3];
  return value_of(rec(eng() + kBuf, g, 2 * me + set, button % kOtherButtons));
}

// Codes below 16 leave *me untouched, so the caller must preset it. Code 61 gives ME 61 / 16 - 1 =
// 2 and key 61 % 8 = 5.
bool pnlStup_pnu_x_getMeKey(int code, int* me, int* key) {
  if (code < 0 || code > 111) return false;
  if (code >= 16 && me) *me = code / 16 - 1;
  if (key) *key = code % 8;
  return true;
}

int64_t Get_pnu_x_StandardTransBtnTag2(int index) {
  if (index < 0 || index >= kTypeButtons) {
    over_report(g_over_tag2, "%s : key_no=%d Over", "Get_pnu_x_StandardTransBtnTag2", index);
    return -1;
  }
  return kTag2[index];
}
int64_t Get_pnu_x_StandardTransBtnTag3(int index) {
  if (index < 0 || index >= kOtherButtons) {
    over_report(g_over_tag3, "%s : key_no=%d Over", "Get_pnu_x_StandardTransBtnTag3", index);
    return -1;
  }
  return kTag3[index];
}
int64_t Get_pnu_x_StandardTransBtnTag45(int index) {
  if (index < 0 || index >= 32) {
    over_report(g_over_tag45, "%s : key_no=%d Over", "Get_pnu_x_StandardTransBtnTag45", index);
    return -1;
  }
  // These tags, 0x50000 to 0x5001F, overlap those in kTag2, so a tag names a button only together
  // with its group.
  return tag(index);
}
int pnlStup_pnu_x_getTransTypeButtonId(int64_t t) {
  for (int i = 0; i < kTypeButtons; ++i)
    if (kTag2[i] == t) return i;
  return kTypeButtons;
}
// kTag3 is not in rising order (index 4 is 0x50048), so the index has to be searched for; 16, one
// past the last button, means not found.
int pnlStup_pnu_x_getTransButtonId3(int64_t t) {
  for (int i = 0; i < kOtherButtons; ++i)
    if (kTag3[i] == t) return i;
  return kOtherButtons;
}
int pnlStup_pnu_x_getKFTrans(int me) { return me >= 0 && me < 6 ? G_KFTrans[me] : 0; }

namespace {
// Ignores the buffer it is handed, as the loaders find theirs through eng().
void dflt_all(uint8_t*) { pnlStup_pnu_x_defaultTransBtnAssign(); }
const PnlStupItemOps kItems[] = {
    {0x9084, pnlStup_pnu_x_decTransBtnAssign, pnlStup_pnu_x_encTransBtnAssign, dflt_all, 900, 16},
};
}  // namespace

void PnlStup_RegisterTransBtnItems() {
  memset(G_KFTrans, 0, sizeof G_KFTrans);
  PnlStup_RegisterGroup("transbtn", kItems, 1);
}
