// Crosspoint pad display and Flex button items of the 14 pad sets: home
// page, indicator, page labels, button functions and page jumps of the 15
// pages, and the six display rows (label, split, item, gray-out); their
// factory contents, the set resets and the copy functions.
#include <cstdio>

#include "common/flog.h"
#include "setup/setup_item_util.h"
#include "setup/setup_lock.h"
#include "setup/setup_paddisp.h"
#include "setup/setup_keydeleg.h"

using namespace pnlstup_util;

namespace {

constexpr uint16_t N = 0xFFFF;  // no function
constexpr uint8_t kNoJump = 255;
// Sent in place of a page number to reset a whole set; see write_element.
constexpr int kPageReset = 255;
// A label takes 12 bytes on the wire and 13 in storage, where the last byte stays zero.
constexpr int kLabelChars = 12, kLabelStride = 13;

const SetupLinks& L() { return SetupLinks_Get(); }

// ---- the items as element grids -------------------------------------------------------------
// Element (set s, index i < d1, index j < d2) of `width` bytes on the wire
// (labels: 12 characters kept in 13 bytes).  Flags: one word per set when
// there is one index, one word per (set, i) when there are two, bit s of
// word 0 when there is none.
struct PadItem {
  // `row` indexes the table from Get_p_PnlStupEngTbl, and `off` is the item's byte offset in the
  // eng() block. Sizes follow from the grid: page labels take 14 * 15 * 13 = 2730 bytes, so 56576
  // + 2730 = 59306 is where the button functions start.
  uint16_t code;
  int row;
  size_t off;
  int d1, d2, width;
};
// These values index kPad, so both lists must keep the same order; PAD_ITEMS is the count.
enum PadItemId { HOME, INDICATOR, PAGE_LABEL, BTN_ASSIGN, LABEL, SPLIT, ITEM, PAGE_JUMP, GRAY, PAD_ITEMS };
constexpr PadItem kPad[PAD_ITEMS] = {
    {0x908D, 141, 55669, 1, 1, 1},  {0x908E, 142, 55683, 1, 1, 1},  {0x9091, 145, 56576, 15, 1, 12},
    {0x9092, 146, 59306, 15, 15, 2}, {0x9093, 147, 65606, 6, 1, 12}, {0x9094, 148, 66698, 6, 1, 1},
    {0x9095, 149, 66782, 6, 2, 1},  {0x90A2, 156, 89973, 15, 15, 1}, {0x90A6, 160, 93232, 6, 2, 1},
};

// A width of 12 is what identifies a label item. Another item of that width would be given the
// 13-byte layout as well.
int stride(const PadItem& p) { return p.width == kLabelChars ? kLabelStride : p.width; }
// Number of index bytes that follow the set code on the wire: none for HOME, one for SPLIT, two
// for BTN_ASSIGN.
int indexes(const PadItem& p) { return (p.d1 > 1) + (p.d2 > 1); }
// Sets are outermost and j varies fastest. For BTN_ASSIGN, set 2, page 3, button 4 is ((2 * 15 +
// 3) * 15 + 4) * 2 = 998 bytes from the item's start.
size_t elem_off(const PadItem& p, int s, int i, int j) {
  return static_cast<size_t>(((s * p.d1 + i) * p.d2 + j) * stride(p));
}
// Checks neither eng() nor the indexes; callers have to do both first.
uint8_t* at(PadItemId id, int s, int i = 0, int j = 0) { return eng() + kPad[id].off + elem_off(kPad[id], s, i, j); }
// Must stay paired with flag_bit, as decoder, encoder and mark all find an element's flag through
// the two. GRAY of set 3, row 2, part 1 is word 6 * 3 + 2 = 20, bit 1; SPLIT of the same row is
// word 3, bit 2; HOME of set 3 is word 0, bit 3.
int flag_word(const PadItem& p, int s, int i) { return p.d1 == 1 ? 0 : p.d2 == 1 ? s : p.d1 * s + i; }
int flag_bit(const PadItem& p, int s, int i, int j) { return p.d1 == 1 ? s : p.d2 == 1 ? i : j; }

// The flag position comes from the engineering table at run time, unlike the data offsets, which
// are fixed in kPad.
uint64_t* row_slot(PadItemId id) {
  return reinterpret_cast<uint64_t*>(PnlStupEngFlag_Tally + Get_p_PnlStupEngTbl()[kPad[id].row].flag_offset);
}
// Slot bit of one element (no item bit).
void mark(PadItemId id, int s, int i = 0, int j = 0) {
  const PadItem& p = kPad[id];
  set_flag(row_slot(id), flag_word(p, s, i), flag_bit(p, s, i, j));
}
// Raises the flag of the whole row, which mark leaves alone. Code that changes an item outside its
// own write needs both.
void mark_item(PadItemId id) { pnlStupCmd_setEngTallyFlag(kPad[id].row); }
void clear_slot(PadItemId id) {
  memset(row_slot(id), 0, Get_p_PnlStupEngTbl()[kPad[id].row].flag_size);
}

// All 13 bytes are cleared first, so a shorter text leaves nothing of the old label behind and a
// full one still ends in zero.
void put_label(uint8_t* to, const char* text) {
  memset(to, 0, kLabelStride);
  // Up to 12 characters or the first zero byte (a shorter literal is read
  // no further than its zero).
  for (int i = 0; i < kLabelChars && text[i]; ++i) to[i] = static_cast<uint8_t>(text[i]);
}
// A label copied as 12 characters up to the first zero byte.
void copy_label(uint8_t* to, const uint8_t* from) {
  uint8_t t[kLabelStride] = {};
  memcpy(t, from, strnlen(reinterpret_cast<const char*>(from), kLabelChars));
  memcpy(to, t, kLabelStride);
}

int key_row_mode(int set) { return pnlStup_KeyRowMode_GetStatus(set); }
// Sets 12 and 13 are the AUX sets; sets 0..11 belong to the ME halves.
bool is_aux_set(int set) { return set >= 12; }

// ---- factory tables ---------------------------------------------------------------------------
using Page = uint16_t[kPadButtons];
constexpr Page kBlank139 = {N, N, N, N, N, N, N, N, N, N, N, N, N, 139, N};
// Covers pages 0..8 only. Pages 9..13 get a single code and page 14 its own table, both in
// pnlStup_dfltXptFlexBtnAsn_BtnAssignMe.
constexpr Page kMeDefaultTbl[9] = {
    {1, 2, 62, 140, 142, 8, 9, 3, 144, 7, 4, 145, 147, 139, 141},
    {0, 16, 20, 25, 17, 21, 26, 18, 22, 27, 19, 23, 28, 139, 24},
    {0, 39, 43, 48, 40, 44, 49, 41, 45, 50, 42, 46, 51, 139, 47},
    {N, N, N, N, N, N, N, N, N, N, N, N, N, 139, N},
    {N, N, N, N, N, N, N, N, N, N, N, N, N, 139, N},
    {N, N, N, N, N, N, N, N, N, N, N, N, N, 139, N},
    {0, 65, 69, 74, 66, 70, 138, 67, 71, 63, 68, 72, 64, 139, 73},
    {0, 12, 13, N, 10, 8, 9, 14, N, 7, 15, 5, 6, 139, 141},
    {0, 12, 13, N, 10, N, N, 14, N, N, 15, N, N, 139, N},
};
constexpr Page kFreeAsgnPages34[2] = {
    {0, 536, 544, 554, 538, 546, 556, 540, 548, 530, 542, 550, 534, 139, 552},
    {0, 537, 545, 555, 539, 547, 557, 541, 549, 531, 543, 551, 535, 139, 553},
};
constexpr Page kKeyRowMePage0 = {128, 127, 62, 140, 142, 8, 9, 3, 144, 7, 4, 145, 126, 139, 141};
constexpr Page kKeyRowMePages78[2] = {
    {0, 11, 13, N, 10, 8, 9, 14, N, 7, 15, 5, 6, 139, 141},
    {0, 11, 13, N, 10, N, N, 14, N, N, 15, N, N, 139, N},
};
constexpr Page kAuxDefaultTbl[3] = {
    {11, 13, 12, 19, 51, 5, 6, 3, 16, 14, 4, 17, 15, 50, 18},
    {0, 7, 8, N, 5, 6, N, 9, 10, N, N, N, N, 50, N},
    {0, 20, 21, 22, 23, N, N, N, N, N, N, N, N, 50, N},
};
constexpr Page kMeCoypDefaultTbl = {0, N, N, N, N, N, N, N, N, N, N, N, 148, 139, N};
constexpr Page kAuxCoypDefaultTbl = {0, N, N, N, N, N, N, N, N, N, N, N, 53, 50, N};

// Page p (0..8) of an ME set's factory codes by its key row mode.
const uint16_t* me_page(int mode, int p) {
  if (mode == 2 && (p == 3 || p == 4)) return kFreeAsgnPages34[p - 3];  // free
  if (mode == 1) {                                                      // AUX
    if (p == 0) return kKeyRowMePage0;
    if (p >= 1 && p <= 5) return kBlank139;
    if (p == 7 || p == 8) return kKeyRowMePages78[p - 7];
  }
  return kMeDefaultTbl[p];
}

// Stores the codes little-endian and raises no flags; a caller that needs them reported has to
// mark the buttons.
void put_codes(int s, int p, const uint16_t* codes) {
  for (int b = 0; b < kPadButtons; ++b) put_le16(at(BTN_ASSIGN, s, p, b), codes[b]);
}

// Page jumps of page 0: {button, page} pairs.
struct Jump {
  int button, page;
};
// One list per kind of set, applied by pnlStup_dfltXptFlexBtnAsn_PageJumpMe. Buttons that are not
// listed have no jump.
constexpr Jump kAuxJumps[] = {{4, 1}};
constexpr Jump kFreeJumps[] = {{0, 1}, {1, 2}, {2, 6}, {3, 8}, {7, 3}, {10, 4}, {14, 7}};
constexpr Jump kKeyDelegAuxJumps[] = {{2, 6}, {3, 8}, {14, 7}};
constexpr Jump kKeyBusJumps[] = {{0, 1}, {1, 2}, {2, 6}, {3, 8}, {14, 7}};

const char* const kMeLabels[kPadRows] = {"SRC", "DELG", "MACRO|ROW-1", "MACRO|ROW-2", "MACRO|ROW-3", "MACRO|ROW-4"};
const char* const kAuxLabels[kPadRows] = {"DEST", "SRC", "DEST|SRC1", "DEST|SRC2", "MACRO|ROW-3", "MACRO|ROW-4"};
constexpr uint8_t kMeSplit[kPadRows] = {0, 0, 1, 1, 1, 1};
constexpr uint8_t kAuxSplit[kPadRows] = {1, 1, 1, 1, 1, 1};
// One pair per row, indexed by row and part. The values have to stay within what item_value_ok
// accepts, where 255 is valid too.
constexpr uint8_t kMeItem[kPadRows][2] = {{2, 255}, {0, 255}, {0, 16}, {1, 17}, {2, 18}, {3, 19}};
constexpr uint8_t kAuxItem[kPadRows][2] = {{1, 0}, {3, 2}, {2, 0}, {3, 1}, {2, 18}, {3, 19}};
constexpr uint8_t kMeGray[kPadRows][2] = {{0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1}};
constexpr uint8_t kAuxGray[kPadRows][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}, {0, 1}};

// Neither checks eng() nor raises flags. The factory pass tests eng() first, and reset_display
// sets the flags afterwards.
void default_split(int s) {
  for (int r = 0; r < kPadRows; ++r) *at(SPLIT, s, r) = is_aux_set(s) ? kAuxSplit[r] : kMeSplit[r];
}
void default_labels(int s) {
  if (is_aux_set(s)) pnlStup_dfltXptDsply_Label_Aux(s);
  else pnlStup_dfltXptDsply_Label_Me(s);
}

// ---- validation ---------------------------------------------------------------------------------
bool code_ok(int s, int code) {
  if (code == N || (code >= 256 && code <= 505)) return true;
  if (is_aux_set(s)) return code <= 55 || code >= 506;
  return code <= 162 || (code >= 512 && code <= 865);
}
bool item_value_ok(int v) { return v <= 3 || (v >= 16 && v <= 19) || v == 32 || v == 33 || v == 255; }

// ---- resets of a set ----------------------------------------------------------------------------
void reset_buttons(int s) {
  for (int p = 0; p < kPadPages; ++p) {
    for (int b = 0; b < kPadButtons; ++b) {
      put_le16(at(BTN_ASSIGN, s, p, b), N);
      mark(BTN_ASSIGN, s, p, b);
    }
    mark(PAGE_LABEL, s, p);
  }
  pnlStup_dfltXptFlexBtnAsn_BtnAssignMe(s);
  pnlStup_dfltXptFlexBtnAsn_PageLabel_Me(s);
  mark_item(PAGE_LABEL);
  // Flags each jump itself, so only the row flag is added here.
  pnlStup_dfltXptFlexBtnAsn_PageJumpMe(s);
  mark_item(PAGE_JUMP);
  if (auto f = L().Xpt_FlxPad_Me_Util_Mode_Release) f(s);
}

// Restores labels, split, items and gray-out together, since the rows' contents belong together.
// The gray-out elements are missing from the marking loop because pnlStup_dfltXptDsply_Gray_EA has
// flagged them already.
void reset_display(int s) {
  default_labels(s);
  default_split(s);
  pnlStup_dfltXptDsply_Item_EA(s);
  pnlStup_dfltXptDsply_Gray_EA(s);
  for (int r = 0; r < kPadRows; ++r) {
    mark(LABEL, s, r);
    mark(SPLIT, s, r);
    for (int part = 0; part < 2; ++part) mark(ITEM, s, r, part);
  }
  for (PadItemId id : {LABEL, SPLIT, ITEM, GRAY}) mark_item(id);
}

// ---- decoder and encoder --------------------------------------------------------------------------
// A write of one element; 1 accepted, 0 refused.
int write_element(PadItemId id, int s, int i, int j, const uint8_t* v, uint64_t* slot, uint8_t* buf) {
  const PadItem& p = kPad[id];
  // The two items treat this differently: function codes return to factory contents along with
  // labels and jumps, while page jumps are all set to "no jump" rather than to their factory
  // jumps.
  if (i == kPageReset) {  // function codes or page jumps of the whole set
    if (id == BTN_ASSIGN) {
      reset_buttons(s);
      return 1;
    }
    for (int pg = 0; pg < kPadPages; ++pg)
      for (int b = 0; b < kPadButtons; ++b) {
        buf[elem_off(p, s, pg, b)] = kNoJump;
        set_flag(slot, flag_word(p, s, pg), b);
      }
    return 1;
  }
  uint8_t* e = buf + elem_off(p, s, i, j);
  const int word = flag_word(p, s, i), bit = flag_bit(p, s, i, j);
  switch (id) {
    case PAGE_LABEL:
    case LABEL:
      // Labels are stored and flagged without comparing them with the old text. The 13th byte is
      // zeroed because a full label brings no terminator of its own.
      memcpy(e, v, kLabelChars);
      e[kLabelChars] = 0;
      set_flag(slot, word, bit);
      return 1;
    case BTN_ASSIGN: {
      // The code arrives big-endian and is stored little-endian. Writing the code already stored
      // is refused with 0, whereas the simple one-byte items accept an unchanged value.
      const uint16_t code = be16(v);
      if (!code_ok(s, code) || le16(e) == code) return 0;
      put_le16(e, code);
      set_flag(slot, word, bit);
      if (auto f = L().Xpt_FlxPad_Me_Util_Mode_Release) f(s);
      return 1;
    }
    case PAGE_JUMP:
      // A target must be a page 0..14 or 255 for no jump. As with function codes, an unchanged
      // value is refused.
      if ((v[0] >= kPadPages && v[0] != kNoJump) || *e == v[0]) return 0;
      *e = v[0];
      set_flag(slot, word, bit);
      return 1;
    case SPLIT:
      // A split value of 255 resets the display of the whole set, whichever row it was sent for.
      if (v[0] == 255) {
        reset_display(s);
        return 1;
      }
      if (v[0] > 1) return 0;
      break;
    case HOME:
      if (v[0] >= kPadPages) return 0;
      break;
    case ITEM:
      if (!item_value_ok(v[0])) return 0;
      break;
    default:  // INDICATOR, GRAY
      if (v[0] > 1) return 0;
  }
  // Reached by HOME, INDICATOR, SPLIT, ITEM and GRAY once their value has passed. An unchanged
  // value is accepted but not flagged.
  if (*e != v[0]) {
    *e = v[0];
    set_flag(slot, word, bit);
  }
  return 1;
}

// Common decoder for all nine items; the grid in kPad decides how many bytes to expect.
int dec_pad(PadItemId id, int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data || (mode != PNLSTUP_READ && mode != PNLSTUP_WRITE)) return 0;
  const PadItem& p = kPad[id];
  const int n = indexes(p);
  // Set code, index bytes and, for a write, the value. BTN_ASSIGN needs 1 + 2 = 3 bytes to read
  // and 5 to write; a LABEL write needs 1 + 1 + 12 = 14. Checking this first makes the later
  // accesses to data[1] and data[2] valid.
  if (length != 1 + n + (mode == PNLSTUP_WRITE ? p.width : 0)) return 0;
  const int s = pnlStup_PadSetOfCode(data[0]);
  if (s < 0) return 0;
  const int i = p.d1 > 1 ? data[1] : 0, j = p.d2 > 1 ? data[2] : 0;
  // 255 is let through as a page only when writing function codes or page jumps. Such a request
  // still needs a button below 15 and its value bytes, though the value is not used.
  const bool page_reset = mode == PNLSTUP_WRITE && i == kPageReset && (id == BTN_ASSIGN || id == PAGE_JUMP);
  if ((i >= p.d1 && !page_reset) || j >= p.d2) return 0;
  if (mode == PNLSTUP_READ) {
    // A read sends nothing itself. It flags the element, and the next send pass of enc_pad picks
    // it up.
    set_flag(slot, flag_word(p, s, i), flag_bit(p, s, i, j));
    return 1;
  }
  return write_element(id, s, i, j, data + 1 + n, slot, buf);
}

// Sending covers flagged elements only, while a file gets the complete grid. The first record that
// cannot be placed ends the pass with 0.
int enc_pad(PadItemId id, uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
            PnlStupFileBuf* file) {
  if (!buf || (mode != PNLSTUP_SEND && mode != PNLSTUP_FILE) || (mode == PNLSTUP_SEND && !slot)) return 0;
  const PadItem& p = kPad[id];
  for (int s = 0; s < kPadSets; ++s)
    for (int i = 0; i < p.d1; ++i)
      for (int j = 0; j < p.d2; ++j) {
        const int word = flag_word(p, s, i), bit = flag_bit(p, s, i, j);
        if (mode == PNLSTUP_SEND && !get_flag(slot, word, bit)) continue;
        // Room for the set code, two indexes and the widest value. The longest record, a label,
        // uses 1 + 1 + 12 = 14 of the 15 bytes.
        uint8_t d[3 + kLabelChars];
        int n = 0;
        d[n++] = static_cast<uint8_t>(pnlStup_PadSetCode(s));
        if (p.d1 > 1) d[n++] = static_cast<uint8_t>(i);
        if (p.d2 > 1) d[n++] = static_cast<uint8_t>(j);
        // Function codes in host order: the menu link turns them big-endian.
        memcpy(d + n, buf + elem_off(p, s, i, j), static_cast<size_t>(p.width));
        n += p.width;
        if (mode == PNLSTUP_FILE) {
          // The file size counts the two-byte item code too, so a HOME record with n = 2 is passed
          // as 4.
          if (!pnlStup_encFileBufSet(2 + n, code, d, file)) return 0;
        } else if (!answer(budget, slot, word, bit, code, d, n)) {
          return 0;
        }
      }
  return 1;
}

// The item table takes plain functions without an item argument, so each item gets its own
// instance that supplies its id to dec_pad or enc_pad.
template <PadItemId Id>
int dec(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_pad(Id, mode, length, data, slot, buf);
}
template <PadItemId Id>
int enc(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  return enc_pad(Id, budget, mode, code, slot, buf, file);
}

// ---- copies --------------------------------------------------------------------------------------
bool sets_ok(int from, int to) { return from >= 0 && from < kPadSets && to >= 0 && to < kPadSets; }

// Logs a bad set number under the caller's name. The _Exec copies use sets_ok instead and ignore
// bad sets silently.
bool check_sets(const char* fn, int from, int to) {
  if (sets_ok(from, to)) return true;
  flog_err("pnlc", "%s : EA No. out of Range from[0x%02X] to[0x%02X] \n", fn, from, to);
  return false;
}
// The sets are checked first, so a request with both errors logs only the set numbers.
bool check_pages(const char* fn, int from, int from_page, int to, int to_page) {
  if (!check_sets(fn, from, to)) return false;
  if (from_page >= 0 && from_page < kPadPages && to_page >= 0 && to_page < kPadPages) return true;
  flog_err("pnlc", "%s : Page No. out of Range from[0x%02X] to[0x%02X] \n", fn, from_page, to_page);
  return false;
}

// Copies elements [i0, i0 + ni) x all j of one set to another (pages
// mapped one to one unless `to_i0` differs), flagging the destination.
void copy_elements(PadItemId id, int from, int to, int from_i, int to_i, int count) {
  // The lock is held from the eng() test through the last flag, so contents and flags change under
  // one hold. Index ranges are the caller's duty. Copying onto the same place is harmless, and the
  // destination is flagged even when its contents do not change.
  SetupStoreLock lock;
  if (!eng()) return;
  const PadItem& p = kPad[id];
  for (int k = 0; k < count; ++k)
    for (int j = 0; j < p.d2; ++j) {
      uint8_t* dst = at(id, to, to_i + k, j);
      const uint8_t* src = at(id, from, from_i + k, j);
      if (p.width == kLabelChars) copy_label(dst, src);
      else memmove(dst, src, static_cast<size_t>(p.width));
      mark(id, to, to_i + k, j);
    }
  mark_item(id);
}

}  // namespace

// ---- set codes and queries ----------------------------------------------------------------------
int pnlStup_PadSetCode(int set) {
  if (set < 0 || set >= kPadSets) return -1;
  return set < 6 ? set : set < 12 ? 0x40 + set - 6 : 0x81 + set - 12;
}
int pnlStup_PadSetOfCode(int code) {
  if (code >= 0 && code <= 5) return code;
  if (code >= 0x40 && code <= 0x45) return code - 0x40 + 6;
  if (code == 0x81 || code == 0x82) return code - 0x81 + 12;
  return -1;
}

// The home page never counts as empty, even with no function on any button. Bad arguments and a
// missing block count as empty.
bool getXpt_FlxPad_Me_PageEmpty(int set, int page) {
  if (set < 0 || set >= kPadSets || page < 0 || page >= kPadPages || !eng()) return true;
  for (int b = 0; b < kPadButtons; ++b)
    if (le16(at(BTN_ASSIGN, set, page, b)) != N) return false;
  return page != *at(HOME, set);
}

// Bad arguments return the same value as a button without a function, so callers cannot tell the
// two apart.
uint16_t pnlStup_GetXptFlexBtnAsn(int set, int page, int button) {
  if (!eng() || set < 0 || set >= kPadSets || page < 0 || page >= kPadPages || button < 0 || button >= kPadButtons)
    return N;
  return le16(at(BTN_ASSIGN, set, page, button));
}

// ---- per-set factory contents --------------------------------------------------------------------
void pnlStup_dfltXptFlexBtnAsn_BtnAssignMe(int s) {
  if (!eng() || s < 0 || s >= kPadSets) return;
  if (is_aux_set(s)) {
    for (int p = 0; p < 3; ++p) put_codes(s, p, kAuxDefaultTbl[p]);
    for (int p = 3; p <= 13; ++p) put_le16(at(BTN_ASSIGN, s, p, 13), 50);
    put_codes(s, 14, kAuxCoypDefaultTbl);
    return;
  }
  // The key row mode is read at the time of the call, so the same set can get different factory
  // codes after a mode change.
  const int mode = key_row_mode(s);
  for (int p = 0; p <= 8; ++p) put_codes(s, p, me_page(mode, p));
  for (int p = 9; p <= 13; ++p) put_le16(at(BTN_ASSIGN, s, p, 13), 139);
  put_codes(s, 14, kMeCoypDefaultTbl);
}

// Every jump is set to 255 and flagged first; the jumps of page 0 are then written without marking
// them again. In mode 1 the pair {14, 7} makes button 14 lead to page 7.
void pnlStup_dfltXptFlexBtnAsn_PageJumpMe(int s) {
  if (!eng() || s < 0 || s >= kPadSets) return;
  for (int p = 0; p < kPadPages; ++p)
    for (int b = 0; b < kPadButtons; ++b) {
      *at(PAGE_JUMP, s, p, b) = kNoJump;
      mark(PAGE_JUMP, s, p, b);
    }
  const int mode = key_row_mode(s);
  auto apply = [s](const auto& jumps) {
    for (const Jump& j : jumps) *at(PAGE_JUMP, s, 0, j.button) = static_cast<uint8_t>(j.page);
  };
  if (is_aux_set(s)) apply(kAuxJumps);
  else if (mode == 2) apply(kFreeJumps);
  else if (mode == 1) apply(kKeyDelegAuxJumps);
  else apply(kKeyBusJumps);
}

void pnlStup_dfltXptFlexBtnAsn_PageLabel_Me(int s) {
  if (!eng() || s < 0 || s >= kPadSets) return;
  char t[kLabelStride];
  // A null text means that the page has no name of its own and gets a number counted from 1: page
  // 5 becomes "PAGE|6". The longest, "PAGE|14", fits the 13-byte buffer.
  for (int p = 0; p <= 13; ++p) {
    const char* text = t;
    if (p == 0) text = "HOME";
    else if (p == 13) text = "XPTPAD|COPY";
    else if (is_aux_set(s)) text = p == 1 ? "DISP|MODE" : p == 2 ? "LEVEL|BTN" : nullptr;
    else if (p <= 4) {
      static const char* const kRows[3][4] = {{"ROW-1|DELG", "ROW-2|DELG", "PAGE|4", "PAGE|5"},
                                              {"PAGE|2", "PAGE|3", "PAGE|4", "PAGE|5"},
                                              {"ROW-1|DELG", "ROW-2|DELG", "ROW-3|DELG", "ROW-4|DELG"}};
      const int mode = key_row_mode(s);
      // Modes 1 and 2 pick their own line of names, other modes the first. Page 1 is "PAGE|2" in
      // mode 1 but "ROW-1|DELG" otherwise.
      text = kRows[mode == 1 || mode == 2 ? mode : 0][p - 1];
    } else {
      text = p == 6 ? "XPT|HOLD" : p == 7 ? "MACRO" : p == 8 ? "DISP|MODE" : nullptr;
    }
    if (!text) {
      snprintf(t, sizeof t, "PAGE|%d", p + 1);
      text = t;
    }
    put_label(at(PAGE_LABEL, s, p), text);
  }
}

void pnlStup_dfltXptDsply_Label_Me(int s) {
  if (!eng() || s < 0 || s >= kPadSets) return;
  for (int r = 0; r < kPadRows; ++r) put_label(at(LABEL, s, r), kMeLabels[r]);
}
void pnlStup_dfltXptDsply_Label_Aux(int s) {
  if (!eng() || s < 0 || s >= kPadSets) return;
  for (int r = 0; r < kPadRows; ++r) put_label(at(LABEL, s, r), kAuxLabels[r]);
}
// Leaves the flags to the caller, as the label defaults do; reset_display marks these elements
// afterwards.
void pnlStup_dfltXptDsply_Item_EA(int s) {
  if (!eng() || s < 0 || s >= kPadSets) return;
  for (int r = 0; r < kPadRows; ++r)
    for (int part = 0; part < 2; ++part) *at(ITEM, s, r, part) = is_aux_set(s) ? kAuxItem[r][part] : kMeItem[r][part];
}
// Flags every part it writes, unlike the item and label defaults. The factory pass therefore
// clears the flags again.
void pnlStup_dfltXptDsply_Gray_EA(int s) {
  if (!eng() || s < 0 || s >= kPadSets) return;
  for (int r = 0; r < kPadRows; ++r)
    for (int part = 0; part < 2; ++part) {
      *at(GRAY, s, r, part) = is_aux_set(s) ? kAuxGray[r][part] : kMeGray[r][part];
      mark(GRAY, s, r, part);
    }
}

// ---- whole-item factory contents (the engineering factory pass) --------------------------------------
void pnlStup_dfltXptFlexHomePage(uint8_t* buf) {
  if (buf) memset(buf, 0, kPadSets);
}
void pnlStup_dfltXptIndicator(uint8_t* buf) {
  if (buf) memset(buf, 1, kPadSets);
}
// The buffer argument is not used: the labels are written through eng(), set by set.
void pnlStup_dfltXptFlexBtnAsn_PageLabel(uint8_t*) {
  for (int s = 0; s < kPadSets; ++s) pnlStup_dfltXptFlexBtnAsn_PageLabel_Me(s);
}
// Fills 14 * 15 * 15 = 3150 codes of two bytes through buf, then writes the factory codes through
// eng(). buf must therefore be this item's area in that block, or the fill and the codes would
// land in different places.
void pnlStup_dfltXptFlexBtnAsn_BtnAssign(uint8_t* buf) {
  if (!buf) return;
  for (int k = 0; k < kPadSets * kPadPages * kPadButtons; ++k) put_le16(buf + 2 * k, N);
  for (int s = 0; s < kPadSets; ++s) pnlStup_dfltXptFlexBtnAsn_BtnAssignMe(s);
}
void pnlStup_dfltXptDsply_Label(uint8_t*) {
  for (int s = 0; s < kPadSets; ++s) default_labels(s);
}
// default_split does not test eng(), so it is done here.
void pnlStup_dfltXptDsply_Split(uint8_t*) {
  if (!eng()) return;
  for (int s = 0; s < kPadSets; ++s) default_split(s);
}
void pnlStup_dfltXptDsply_Item(uint8_t*) {
  for (int s = 0; s < kPadSets; ++s) pnlStup_dfltXptDsply_Item_EA(s);
}
// The per-set defaults flag what they write; the factory pass leaves the
// engineering flags clear.
void pnlStup_dfltXptFlexBtnAsn_PageJump(uint8_t*) {
  for (int s = 0; s < kPadSets; ++s) pnlStup_dfltXptFlexBtnAsn_PageJumpMe(s);
  clear_slot(PAGE_JUMP);
}
void pnlStup_dfltXptDsply_Gray(uint8_t*) {
  for (int s = 0; s < kPadSets; ++s) pnlStup_dfltXptDsply_Gray_EA(s);
  clear_slot(GRAY);
}

// ---- copies -------------------------------------------------------------------------------------------
void XptFlexBtnAsn_BtnAssign_Me_Copy_Exec(int from, int to) {
  if (sets_ok(from, to)) copy_elements(BTN_ASSIGN, from, to, 0, 0, kPadPages);
}
void XptFlexBtnAsn_PageLabel_Me_Copy_Exec(int from, int to) {
  if (sets_ok(from, to)) copy_elements(PAGE_LABEL, from, to, 0, 0, kPadPages);
}
void XptFlexBtnAsn_PageJump_Me_Copy_Exec(int from, int to) {
  if (sets_ok(from, to)) copy_elements(PAGE_JUMP, from, to, 0, 0, kPadPages);
}
// Does for one byte what copy_elements does for a grid: lock, test eng(), copy, then flag element
// and row.
void XptFlexHomePage_Me_Copy_Exec(int from, int to) {
  if (!sets_ok(from, to)) return;
  SetupStoreLock lock;
  if (!eng()) return;
  *at(HOME, to) = *at(HOME, from);
  mark(HOME, to);
  mark_item(HOME);
}
void Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Label(int from, int to) {
  if (check_sets(__func__, from, to)) copy_elements(LABEL, from, to, 0, 0, kPadRows);
}
void Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Split(int from, int to) {
  if (check_sets(__func__, from, to)) copy_elements(SPLIT, from, to, 0, 0, kPadRows);
}
void Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Item(int from, int to) {
  if (check_sets(__func__, from, to)) copy_elements(ITEM, from, to, 0, 0, kPadRows);
}
void Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Gray(int from, int to) {
  if (check_sets(__func__, from, to)) copy_elements(GRAY, from, to, 0, 0, kPadRows);
}
// Copies one page, possibly to another page number or within one set. From page 2 to page 5, the
// count of 1 moves only the 15 codes of that page.
void Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_BtnAssign(int from, int from_page, int to, int to_page) {
  if (check_pages(__func__, from, from_page, to, to_page)) copy_elements(BTN_ASSIGN, from, to, from_page, to_page, 1);
}
void Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageLabel(int from, int from_page, int to, int to_page) {
  if (check_pages(__func__, from, from_page, to, to_page)) copy_elements(PAGE_LABEL, from, to, from_page, to_page, 1);
}
void Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageJump(int from, int from_page, int to, int to_page) {
  if (check_pages(__func__, from, from_page, to, to_page)) copy_elements(PAGE_JUMP, from, to, from_page, to_page, 1);
}

namespace {
// The counts follow the flag layout: HOME and INDICATOR need one bit per set, while the others
// have 32 bit positions for each word that flag_word can return. SPLIT has one word per set, 14 *
// 32, and PAGE_JUMP one per set and page, 14 * 15 * 32.
const PnlStupItemOps kItems[] = {
    {0x908D, dec<HOME>, enc<HOME>, pnlStup_dfltXptFlexHomePage, kPadSets, 1},
    {0x908E, dec<INDICATOR>, enc<INDICATOR>, pnlStup_dfltXptIndicator, kPadSets, 1},
    {0x9091, dec<PAGE_LABEL>, enc<PAGE_LABEL>, pnlStup_dfltXptFlexBtnAsn_PageLabel, kPadSets * 32, 0},
    {0x9092, dec<BTN_ASSIGN>, enc<BTN_ASSIGN>, pnlStup_dfltXptFlexBtnAsn_BtnAssign, kPadSets * kPadPages * 32, 0},
    {0x9093, dec<LABEL>, enc<LABEL>, pnlStup_dfltXptDsply_Label, kPadSets * 32, 0},
    {0x9094, dec<SPLIT>, enc<SPLIT>, pnlStup_dfltXptDsply_Split, kPadSets * 32, 0},
    {0x9095, dec<ITEM>, enc<ITEM>, pnlStup_dfltXptDsply_Item, kPadSets * kPadRows * 32, 0},
    {0x90A2, dec<PAGE_JUMP>, enc<PAGE_JUMP>, pnlStup_dfltXptFlexBtnAsn_PageJump, kPadSets * kPadPages * 32, 0},
    {0x90A6, dec<GRAY>, enc<GRAY>, pnlStup_dfltXptDsply_Gray, kPadSets * kPadRows * 32, 0},
};
}  // namespace

void PnlStup_RegisterPadDisplayItems() {
  PnlStup_RegisterGroup("paddisp", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0]));
}
