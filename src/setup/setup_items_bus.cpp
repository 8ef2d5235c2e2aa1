// Crosspoint, AUX and bus button items: AUX delegation tables and shift
// mode, AUX override mode, audio-follow-video bank and pair table, key
// bus crosspoint, crosspoint hold, dual-ME swap, bus button colours,
// button tally mode, utility mode, background double click and the edit
// preview buttons.
#include <cstdio>

#include "common/flog.h"
#include "common/utl.h"
#include "setup/setup_access.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_access.h"
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"

using namespace pnlstup_util;

namespace {

// Decoders check a record, change their item's stretch of the engineering setup buffer and set
// flag bits; encoders later answer the flagged elements or write the whole item as file records. A
// decoder and its encoder must therefore agree on the flag word and bit of an element. Plain
// one-value items are described by a PnlStupDesc, while tables with their own record layout have
// hand-written functions. Two writes also act outside the buffer: a new AUX shift mode posts key
// operations, and a changed override mode calls the bus init. The accessors read the buffer
// through eng() and give a fallback while it is null.
constexpr size_t kAuxDeleg = 9182, kAuxShift = 9694, kOverride = 22756, kAfvBank = 21574, kAfvXpt = 21576;
constexpr int kAuxEntries = 128, kAfvPairs = 300, kAfvShift = 120;

// ---- AuxDelegAssign ------------------------------------------------------------------------
uint16_t aux_entry(const uint8_t* buf, int row, int n) { return le16(buf + 256 * row + 2 * n); }
// Folds bit 15 into bit 7 and keeps the low seven bits, so 0x8005 becomes 0x85. Bits 7 to 14 are
// lost, which is why the encoder also sends the 16-bit form.
uint8_t one_byte_form(uint16_t v) { return static_cast<uint8_t>(((v >> 8) & 0x80) | (v & 0x7F)); }

}  // namespace

// Kind 0 carries a one-byte value, kind 2 a 16-bit one; kind 1 is checked and flagged but stores
// nothing. Positions count from 1.
int pnlStup_decAuxDelegAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  if (length < 2) return 0;
  const int kind = data[0], pos = data[1];
  if (kind > 2 || pos < 1 || pos > kAuxEntries) return 0;
  const int n = pos - 1;
  // Kind 0 flags words 0 to 3, kinds 1 and 2 share words 5 to 8. Kind 2 at position 40 gives n =
  // 39, so word 6, bit 7.
  const int word = (kind == 0 ? 0 : 5) + n / 32;
  if (mode == PNLSTUP_READ) {
    if (length != 2) return 0;
    set_flag(slot, word, n % 32);
    return 1;
  }
  if (mode != PNLSTUP_WRITE || (length != 3 && length != 4)) return 0;
  const uint8_t b = data[2];
  if ((b & 0x7F) > 122 || (kind == 2 && length != 4)) return 0;
  if (kind != 1) {
    // The one-byte form is widened here, so 0x85 is stored as 0x8005.
    const uint16_t v = kind == 0 ? static_cast<uint16_t>(((b & 0x80) << 8) | (b & 0x7F)) : static_cast<uint16_t>((b << 8) | data[3]);
    // Both rows get the same value, so the encoder finds it whether it reads row 0 for kind 0 or
    // row 1 for kind 2.
    put_le16(buf + 2 * n, v);
    put_le16(buf + 256 + 2 * n, v);
  }
  set_flag(slot, word, n % 32);
  return 1;
}

// Kind 0 goes first and kind 2 second, and a file depends on that order: 194 has the one-byte form
// 66, and the later 16-bit record puts 194 back in both rows. A flag set by a kind 1 request is
// answered in the kind 2 form.
int pnlStup_encAuxDelegAssign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                              PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int kind : {0, 2}) {
    for (int n = 0; n < kAuxEntries; ++n) {
      uint8_t d[4] = {static_cast<uint8_t>(kind), static_cast<uint8_t>(n + 1), 0, 0};
      int len = 3;
      if (kind == 0) {
        d[2] = one_byte_form(aux_entry(buf, 0, n));
      } else {
        put_be16(d + 2, aux_entry(buf, 1, n));
        len = 4;
      }
      if (mode == PNLSTUP_FILE) {
        // The length handed over counts the two code bytes as well as the data.
        if (!pnlStup_encFileBufSet(2 + len, code, d, file)) return 0;
      } else if (mode == PNLSTUP_SEND && slot) {
        if (!answer(budget, slot, (kind == 0 ? 0 : 5) + n / 32, n % 32, code, d, len)) return 0;
      } else {
        return 0;
      }
    }
  }
  return 1;
}

// Fills both rows from the button count of a panel line, taking 36 when the link is absent. The
// layout is ids 1 to n, eight fixed entries, ids running on to entry 54, then 255.
void pnlStup_defaultAuxDelegAssign() {
  uint8_t* e = eng();
  if (!e) return;
  auto count = SetupLinks_Get().XptLineBtnCountGet;
  const int c = count ? count() : 36;
  // 20 buttons give n = 12, 28 give 20 and any other count gives 28.
  const int n = c == 20 ? 12 : c == 28 ? 20 : 28;
  uint16_t v[kAuxEntries];
  for (int i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(i + 1);
  const uint16_t mid[8] = {73, 74, 121, 122, 194, 195, 0, static_cast<uint16_t>(n + 1)};
  for (int i = 0; i < 8; ++i) v[n + i] = mid[i];
  // The last of the eight entries is id n + 1, so this run starts at n + 2. With n = 28, entries
  // 36 to 54 get ids 30 to 48; the run ends at 48 for the other two sizes as well.
  for (int i = n + 8, id = n + 2; i <= 54; ++i, ++id) v[i] = static_cast<uint16_t>(id);
  for (int i = 55; i < kAuxEntries; ++i) v[i] = 255;
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < kAuxEntries; ++i) put_le16(e + kAuxDeleg + 256 * row + 2 * i, v[i]);
}
namespace {
void dflt_aux_deleg(uint8_t*) { pnlStup_defaultAuxDelegAssign(); }

// ---- AuxShiftMode --------------------------------------------------------------------------
// The shift state of the AUX rows' key delegation follows a new mode.
void aux_shift_realign(int m) {
  // Nothing is changed directly: the current SHIFT_ON and SHIFT_OFF nodes are queried and an
  // operate message is posted where the state differs from what the mode asks. Mode 0 leaves the
  // shift as it is.
  const SetupLinks& L = SetupLinks_Get();
  const uint8_t* sel = SetupInitStatus_GetAuxXpt();  // 996,762
  if (m == 0 || !sel || !L.lgBlock_getNodeStatus || !L.node_querrySelectByAbsPath) return;
  for (int row = 0; row < 2; ++row) {
    const InitStsXpt_t* r = InitStatus_GetXptConst2(12 + row, "change_aux_deleg_shift");
    if (!r->b[6]) continue;
    const int block = 142 + row;
    const void* status = L.lgBlock_getNodeStatus(block);
    if (!status) continue;
    // Without the link the limit is 255, so just a selection of 255 counts as being at or past the
    // last button.
    const int last = L.PnlBuf_AuxRowLastButton ? L.PnlBuf_AuxRowLastButton(row) : 255;
    for (int k = 1; k <= 2; ++k) {
      char on[64], off[64];
      snprintf(on, sizeof on, "@PNU_X_ME_XPT@ME@KEY%d@SHIFT_ON", k);
      snprintf(off, sizeof off, "@PNU_X_ME_XPT@ME@KEY%d@SHIFT_OFF", k);
      const bool is_on = L.node_querrySelectByAbsPath(status, block, on) == 1;
      const bool is_off = L.node_querrySelectByAbsPath(status, block, off) == 1;
      // Read whole: "Panel Main" writes it on a destination press.
      const int p = Setup_ByteLoad(&sel[4 * row + (k - 1)]);
      const char* post = nullptr;
      // Mode 2 switches an active shift off. Mode 1 lets the shift follow the selection: with last
      // = 24, a selection of 30 turns it on and one of 10 turns it off, and nothing is posted when
      // it already matches.
      if (m == 2 && is_on) post = off;
      if (m == 1 && is_off && p >= last) post = on;
      if (m == 1 && is_on && p < last) post = off;
      if (post && L.Pnlmain_SendMsg_Operate) L.Pnlmain_SendMsg_Operate(0, block, post);
    }
  }
}
}  // namespace

// Element 0 sets both stored bytes. A write to element 1 is range checked and flagged but changes
// nothing, so its answer carries the value already held.
int pnlStup_decAuxShiftMode(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  if (mode == PNLSTUP_READ) {
    if (length != 1 || data[0] > 1) return 0;
    set_flag(slot, 0, data[0]);
    return 1;
  }
  if (mode != PNLSTUP_WRITE || length != 2 || data[0] > 1 || data[1] > 2) return 0;
  set_flag(slot, 0, data[0]);
  if (data[0] == 0) {
    buf[0] = buf[1] = data[1];
    // Runs after the bytes are stored and on every accepted write to element 0, even when the mode
    // is the same as before.
    aux_shift_realign(data[1]);
  }
  return 1;
}

void pnlStup_defaultAuxShiftMode() {
  if (uint8_t* e = eng()) e[kAuxShift] = e[kAuxShift + 1] = System_IsSameSeries(1) ? 2 : 0;
}

// ---- AFV -----------------------------------------------------------------------------------
namespace {
bool afv_bank_ok(int v) {
  return v <= 3 || (v >= 5 && v <= 52) || (v >= 118 && v <= 123) || v == 153 || v == 154 || v == 255;
}
void afv_log(const char* fn, int n) { flog2(kTag, "%s %d:\n", fn, n); }
}  // namespace

int pnlStup_decAFV_BankAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  // A result of 0 or more means the shared helper has already settled the record; a negative one
  // leaves the write to be handled here.
  if (const int head = single_record_head(mode, length, slot, buf); head >= 0) return head;
  if (mode != PNLSTUP_WRITE || length != 1 || !data) return 0;
  // An id such as 4 or 60 returns 1 with neither the byte nor the flag touched, so the write
  // queues no answer.
  if (afv_bank_ok(data[0])) {  // other ids are accepted and not kept
    buf[0] = data[0];
    set_flag(slot, 0, 0);
  }
  return 1;
}

// Stores one pair, or with operation 1 or 2 inserts or removes an entry. Pair ids count from 1 to
// 300, but shifting stays within the first 120 entries; the rest keep their places.
int pnlStup_decAFV_XptAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  static const char kFn[] = "pnlStup_decAFV_XptAssign";
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  if (mode == PNLSTUP_READ) {
    if (length != 1 && length != 2) {
      afv_log(kFn, 1);
      return 0;
    }
    const int i = (length == 1 ? data[0] : be16(data)) - 1;
    if (i < 0 || i >= kAfvPairs) return 0;
    set_flag(slot, i / 32, i % 32);
    return 1;
  }
  if (mode != PNLSTUP_WRITE) {
    afv_log(kFn, 3);
    return 0;
  }
  if (length != 4 && length != 5) {
    afv_log(kFn, 2);
    return 0;
  }
  // The five-byte record 01 2C 00 05 00 is pair 300 (entry 299), crosspoint 5, operation 0, which
  // is a plain store.
  const int w = length - 4;  // 0: 8-bit pair id, 1: 16-bit
  const int i = (w ? be16(data) : data[0]) - 1;
  const uint16_t xpt = be16(data + 1 + w);
  const int op = data[3 + w];
  if (i < 0 || i >= kAfvPairs) return 0;
  // Crosspoints go up to 255, with 0xFFFF as the one value allowed beyond that. The check precedes
  // the flag, so a refused record leaves no trace.
  if (xpt >= 256 && xpt != 0xFFFF) {
    afv_log(kFn, 4);
    return 0;
  }
  set_flag(slot, i / 32, i % 32);
  uint8_t* e = buf;
  if (op == 1) {
    if (i < kAfvShift - 1) {
      // Opens a gap at i, and the old entry 119 drops out. For pair 118, entries 117 and 118 move
      // to 118 and 119. The ranges overlap, so this must be memmove. Every moved entry is flagged,
      // since its value changed too.
      memmove(e + 2 * (i + 1), e + 2 * i, 2 * static_cast<size_t>(kAfvShift - 1 - i));
      for (int k = i + 1; k < kAfvShift; ++k) set_flag(slot, k / 32, k % 32);
    }
    put_le16(e + 2 * i, xpt);
  } else if (op == 2) {
    // From entry 119 on there is no successor to pull down, so a removal leaves the table alone
    // and just the flag set above remains.
    if (i >= kAfvShift - 1) return 1;
    // Entries i..118 take their successor; entry 119 keeps its value.
    memmove(e + 2 * i, e + 2 * (i + 1), 2 * static_cast<size_t>(kAfvShift - 1 - i));
    for (int k = i; k < kAfvShift - 1; ++k) set_flag(slot, k / 32, k % 32);
  } else {
    put_le16(e + 2 * i, xpt);
  }
  return 1;
}

int pnlStup_encAFV_XptAssign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                             PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int i = 0; i < kAfvPairs; ++i) {
    uint8_t d[5] = {};
    put_be16(d, static_cast<uint16_t>(i + 1));
    put_be16(d + 2, le16(buf + 2 * i));
    if (mode == PNLSTUP_FILE) {
      // File records carry a fifth data byte, operation 0. With four bytes the decoder would read
      // an 8-bit pair id, so the extra byte is what makes a loaded record a plain 16-bit store.
      if (!pnlStup_encFileBufSet(2 + 5, code, d, file)) return 0;
    } else if (mode == PNLSTUP_SEND && slot) {
      if (!get_flag(slot, i / 32, i % 32)) continue;
      // Stops with the flag still set, so the next pass picks up at this entry.
      if (!budget || *budget == 0) return 0;
      if (!pnlStup_sendGenMsg(code, d, 4)) {
        afv_log("pnlStup_encAFV_XptAssign", 4);
        return 0;
      }
      --*budget;
      // Cleared once the message is queued; a failed send returns earlier and keeps the entry
      // pending.
      clear_flag(slot, i / 32, i % 32);
    } else {
      return 0;
    }
  }
  return 1;
}

// ---- EdtPvwButtonAssign ----------------------------------------------------------------------
namespace {
constexpr uint8_t kEdtPvwDefault[12] = {129, 0, 1, 2, 3, 4, 10, 11, 12, 9, 17, 18};
void edtpvw_default(uint8_t* buf) { memcpy(buf, kEdtPvwDefault, 12); }
void edtpvw_reset(uint64_t* slot, uint8_t* buf) {
  flog2(kTag, "EDTPVW Button Assign : Default\n");
  edtpvw_default(buf);
  for (int b = 0; b < 12; ++b) set_flag(slot, 0, b);
}
}  // namespace

// Keeps a value on one position at a time, 255 meaning none. Position 255 restores the defaults,
// for a read request as well as a write.
int pnlStup_decEdtPvwButtonAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int need = mode == PNLSTUP_READ ? 1 : mode == PNLSTUP_WRITE ? 2 : -1;
  if (length != need || (data[0] > 11 && data[0] != 255)) return 0;
  if (data[0] == 255) {
    edtpvw_reset(slot, buf);
    return 1;
  }
  if (mode == PNLSTUP_WRITE) {
    for (int b = 0; b < 12; ++b)
      if (b != data[0] && buf[b] == data[1]) {
        // The previous holder loses the value and is flagged too. From the defaults, writing 3 to
        // position 0 empties position 4, and both are answered.
        buf[b] = 255;
        set_flag(slot, 0, b);
      }
    buf[data[0]] = data[1];
  }
  set_flag(slot, 0, data[0]);
  return 1;
}

// ---- one-value rows ------------------------------------------------------------------------
namespace {
void override_changed(int, bool changed, uint8_t*) {
  if (changed)
    if (auto f = SetupLinks_Get().PnlAuxBusXptOverrideBusInit) f();
}
// Row ids as they appear in records, one for each of the 14 bytes of kBusBtnClr. They are not
// contiguous: element 6 is row 64. Keep the two counts equal.
constexpr uint8_t kBusRowCodes[14] = {0, 1, 2, 3, 4, 5, 64, 65, 66, 67, 68, 69, 129, 130};

constexpr PnlStupDesc kAuxShiftModeEnc{0x9004, 2, 1, false, 0, 2, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kOverrideMode{0x9071, 0, 1, false, 0, 1, PnlStupRepeat::Quiet, nullptr, nullptr, nullptr, override_changed};
// Used for the encoder alone; which bank ids are kept is decided by afv_bank_ok in the decoder.
constexpr PnlStupDesc kAfvBankD{0x9065, 0, 1, false, 0, 255, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kKeyBusXpt{0x9025, 0, 1, false, 0, 1, PnlStupRepeat::Flag, "KeyBusXpt", nullptr, nullptr, nullptr};
constexpr PnlStupDesc kXptHold{0x9045, 0, 1, false, 0, 2, PnlStupRepeat::Flag, "Xpt Hold", nullptr, nullptr, nullptr};
constexpr PnlStupDesc kDualSwap{0x9047, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kBusBtnClr{0x908F, 14, 1, false, 0, 1, PnlStupRepeat::Quiet, nullptr, kBusRowCodes, nullptr, nullptr};
constexpr PnlStupDesc kBtnTally{0x9027, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kUtilMode{0x902A, 0, 1, false, 0, 1, PnlStupRepeat::Flag, "Util_Mode", nullptr, nullptr, nullptr};
constexpr PnlStupDesc kBkgrDbl{0x908B, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kEdtPvwEnc{0x9055, 12, 1, false, 1, 0, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};

void dflt_aux_shift(uint8_t*) { pnlStup_defaultAuxShiftMode(); }
void dflt_afv_xpt(uint8_t* buf) { memset(buf, 0xFF, 2 * kAfvPairs); }

// The last two numbers are element count and element size, and must cover the row's buffer
// stretch: 256 entries of 2 bytes for AUX delegation is 512, the distance from kAuxDeleg to
// kAuxShift.
const PnlStupItemOps kItems[] = {
    {0x9003, pnlStup_decAuxDelegAssign, pnlStup_encAuxDelegAssign, dflt_aux_deleg, 256, 2},
    {0x9004, pnlStup_decAuxShiftMode, pnlStup_encDesc<kAuxShiftModeEnc>, dflt_aux_shift, 2, 1},
    PNLSTUP_DESC_ITEM(kOverrideMode, (pnlStup_defaultFill<1, 0>)),
    {0x9065, pnlStup_decAFV_BankAssign, pnlStup_encDesc<kAfvBankD>, pnlStup_defaultFill<1, 255>, 1, 1},
    {0x9066, pnlStup_decAFV_XptAssign, pnlStup_encAFV_XptAssign, dflt_afv_xpt, kAfvPairs, 2},
    PNLSTUP_DESC_ITEM(kKeyBusXpt, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kXptHold, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kDualSwap, (pnlStup_defaultFill<1, 1>)),
    PNLSTUP_DESC_ITEM(kBusBtnClr, (pnlStup_defaultFill<14, 1>)),
    PNLSTUP_DESC_ITEM(kBtnTally, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kUtilMode, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kBkgrDbl, (pnlStup_defaultFill<1, 0>)),
    {0x9055, pnlStup_decEdtPvwButtonAssign, pnlStup_encDesc<kEdtPvwEnc>, edtpvw_default, 12, 1},
};
}  // namespace

void PnlStup_RegisterBusItems() { PnlStup_RegisterGroup("bus", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0])); }

// ---- accessors -------------------------------------------------------------------------------
bool PNL_STUP_CMD_AuxBusXptOverrideMode_Momentary() { return eng() && eng()[kOverride] == 0; }
int pnlStupAFVassign_GetBankID() { return eng() ? eng()[kAfvBank] : 0; }
// Gives -1 for a bad pair id or a missing buffer. An entry still at its 0xFFFF default comes back
// as 65535, so callers must tell the two apart.
int32_t pnlStupAFVassign_PairIdtoMixerXpt(int pair_id) {
  if (!eng() || pair_id < 1 || pair_id > kAfvPairs || (pair_id & 0x8000)) return -1;
  return le16(eng() + kAfvXpt + 2 * (pair_id - 1));
}
// True when no bus that counts for this ME lacks the hold. Buses for which get_mp2inhbt gives 0
// are skipped, so the result is also true if that skips the whole list; without the
// ZvkBuf_IsXptHold link, a bus that is not skipped makes it false.
bool PnlStupXptHoldAllStatus(int me) {
  static const int kBuses[] = {0, 1, 7, 13, 9, 11, 15, 5, 2, 16, 22, 18, 20};
  const SetupLinks& L = SetupLinks_Get();
  for (int bus : kBuses) {
    if (L.get_mp2inhbt && !L.get_mp2inhbt(me, bus)) continue;
    if (!L.ZvkBuf_IsXptHold || !L.ZvkBuf_IsXptHold(me, bus)) return false;
  }
  return true;
}
