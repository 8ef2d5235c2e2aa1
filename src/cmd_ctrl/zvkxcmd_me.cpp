// ROV3 ME items: the leaf decoders and request functions of the ME table
// ZvkXcTbl_ME and its sub-tables (keys, transitions, washes, wipes, bus
// crosspoints), with the few answers that act on the panel: the sub
// lever's direction, the DME wipe beep, the fader display type, the
// ten-key rate display, the rotation target buttons and the crosspoint
// link checks.
//
// Packet bytes: 3 the ME, 4 the command, 5 the code of a sub-table item,
// 6 the main/sub selector (1 main, 2 sub), 7 on the index bytes.  A sub
// item's element follows all elements of the main half.
#include <cstring>

#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "cmd_ctrl/zvkxcmd_leaf.h"
#include "common/flog.h"
#include "common/timecode.h"
#include "common/xsys.h"
#include "lgblock/pnlbuf.h"
#include "setup/setup_master.h"
#include "setup/setup_trans.h"

using namespace zvkx;

namespace {

// Every slot reached through here is a function pointer that may be null, so each use in these
// decoders tests the pointer before the call. An unset slot drops the panel side effect, while the
// answer is still stored.
const CmdCtrlSlots& S() { return CmdCtrlSlots_Get(); }

// Element offsets of one ME's items in the unit image.
const ZVK_CMD_TBL* me_leaf(uint8_t code) {
  // A linear search where the first entry with the code wins.
  for (const ZVK_CMD_TBL& e : ZvkXcTbl_ME)
    if (e.code == code) return &e;
  return nullptr;
}
// Finds where one element of an ME item lies in a unit image. The address is the ME base, plus one
// ME block per `me`, plus the item's offset, plus whole elements of `size / count` bytes. Single
// items (count 0) get null, which also keeps the division from running with a zero divisor. ME
// numbers run from 0 to 5.
const uint8_t* me_item(const uint8_t* image, unsigned me, uint8_t code, uint64_t element) {
  const ZVK_CMD_TBL* t = me_leaf(code);
  if (!image || !t || me > 5 || t->count == 0 || element >= t->count) return nullptr;
  return image + kZvkXMeBase + me * kZvkXMeBytes + t->image_offset + element * (t->size / t->count);
}

}  // namespace

// ---- system transition setting (A1 92 code), element bytes -------------------------------
const uint8_t* zvkXCmd_SysTransElement(const uint8_t* image, uint8_t code, uint64_t element) {
  // Two tables are walked: the system table gives the offset of the whole 92 block, then the
  // sub-table gives the offset of `code` inside it. Both are added to the system base.
  const ZVK_CMD_TBL* sys = nullptr;
  for (const ZVK_CMD_TBL& g : ZvkXcTbl_SYSTEM)
    if (g.code == 0x92) sys = &g;
  if (!image || !sys) return nullptr;
  for (const ZVK_CMD_TBL& t : ZvkXcTbl_TRANS_SETUP) {
    // The count test comes before the division below, so an item without elements is passed over,
    // as is one too short for `element`. The search then runs on and ends in null.
    if (t.code != code || t.count == 0 || element >= t.count) continue;
    return image + kZvkXSysBase + sys->image_offset + t.image_offset + element * (t.size / t.count);
  }
  return nullptr;
}

// ---- keys: E2, E1, E0 (16 elements: key + 8 x sub) ----------------------------------------
int zvkXCmd_decKeyStd(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                      uint64_t size) {
  // Cutting the view to the packet's own length comes first, so that the fields read below belong
  // to this packet and not to the one behind it in the receive buffer.
  const PktView p = own(pk);
  // Stored as received: the length stays most significant byte first.
  if (length16(p) < 6 || p[7] > 7) return 0;
  // Eight keys of the main half come first, then eight of the sub half: key 3 with selector 2
  // gives 3 + 8 = 11.
  const uint64_t i = p[7] + 8u * sub_of(p);
  return store_raw(p, mode, flags, count, dst, size, i);
}

// The inverse of the decoder's index: element 11 splits into half 11 / 8 = 1 and key 11 % 8 = 3.
// The two bytes must keep this order, since the answer is indexed from the same positions.
int zvkXCmd_encKeyStd(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags, uint64_t count,
                      const uint8_t*, uint64_t) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = ms(i / 8);
    b[position + 1] = static_cast<uint8_t>(i % 8);
    return position + 2;
  });
}

// ---- rotation target select (E3 28 FF) -----------------------------------------------------
namespace {
// Green is the colour the code below searches for to find the current selection. The values are
// compared with and written to the panel's colour fields as they are.
constexpr int32_t kGreen = 4, kAmber = 2, kWhite = 1;

// State and colour are written together, because later answers decide from the colour alone what
// to do with the state.
void set_btn(ZvkXTbResizerButtons& b, int k, int32_t state, int32_t col) {
  b.ResizerRotXYZ[k] = state;
  b.ResizerRotXYZcol[k] = col;
}

// The rotation buttons after a target select answer; true when the
// answer was for the reference resizer.
bool rotation_buttons(ZvkXTbResizerButtons* b, const PktView& p) {
  // The selection is read back from the button colours: the first green ME button and the first
  // green key button. Without a green one the index stays -1 and the answer changes nothing.
  int me = -1, rsz = -1;
  for (int i = 0; i < 6 && me < 0; ++i)
    if (b->ResizerMEcol[i] == kGreen) me = i;
  // The sign is tested before the comparison with the packet byte, so -1 never takes part in a
  // match.
  if (me < 0 || me != p[3]) return false;
  for (int i = 0; i < 8 && rsz < 0; ++i)
    if (b->ResizerKEYcol[i] == kGreen) rsz = i;
  if (rsz < 0 || rsz != p[7]) return false;
  // The state given to a button that is switched off depends on the setup byte: 1 when it is
  // nonzero, 0 when it is zero or no setup buffer exists.
  const int32_t off = SetupMasterEngBuf && SetupMasterEngBuf[55668] != 0 ? 1 : 0;
  const uint8_t v = p[10];
  // For 'A' button 0 becomes amber with state 2, unless it is already green, and button 1 goes
  // off. A green button 2 drops to amber; in another colour it is left alone. 'B' does the same
  // with buttons 0 and 1 exchanged.
  if (v == 'A') {
    if (b->ResizerRotXYZcol[0] != kGreen) set_btn(*b, 0, 2, kAmber);
    set_btn(*b, 1, off, kWhite);
    if (b->ResizerRotXYZcol[2] == kGreen) set_btn(*b, 2, 2, kAmber);
  } else if (v == 'B') {
    set_btn(*b, 0, off, kWhite);
    if (b->ResizerRotXYZcol[1] != kGreen) set_btn(*b, 1, 2, kAmber);
    if (b->ResizerRotXYZcol[2] == kGreen) set_btn(*b, 2, 2, kAmber);
  } else if (b->ResizerRotXYZcol[0] == kGreen || b->ResizerRotXYZcol[1] == kGreen ||
             b->ResizerRotXYZcol[2] == kGreen) {
    // Any other value changes the buttons only if one of the three is green, and then only buttons
    // 0 and 1 go off. Button 2 keeps its state, and the function still reports a match.
    set_btn(*b, 0, off, kWhite);
    set_btn(*b, 1, off, kWhite);
  }
  return true;
}

// Runs the button update through the panel buffer slot, and only while the ten-key block is linked
// to block 121. The ten-key refresh follows only when the answer matched the selected ME and
// resizer.
void rotation_target(const PktView& p) {
  if (PnlBuf.tb.tenkeyLinkBlock != 121 || !S().PnlBuf_ResizerButtons) return;
  struct Ctx {
    const PktView* p;
    bool ours;
  } ctx{&p, false};
  // The callback is a plain function pointer, so the lambda can capture nothing and gets the
  // packet and the result field through `ctx`. As `ctx` lives on this stack frame, the callback
  // must run before the slot returns.
  S().PnlBuf_ResizerButtons(
      [](ZvkXTbResizerButtons& b, void* c) {
        Ctx* x = static_cast<Ctx*>(c);
        x->ours = rotation_buttons(&b, *x->p);
      },
      &ctx);
  if (ctx.ours && S().TenKeyInput_Pnu_X_TB) S().TenKeyInput_Pnu_X_TB(0);
}
}  // namespace

int zvkXCmd_dec_TrnsLTgtRotSel(const PktView& pk, int position, int mode, uint32_t* flags, uint64_t count,
                               uint8_t* dst, uint64_t size) {
  const PktView p = own(pk);
  const int r = zvkXCmd_decResizerStd(p, position, mode, flags, count, dst, size);
  // The panel is touched only after the resizer decoder has accepted the answer. Mark mode also
  // returns 1, so it has to be excluded here: it may set flags but must not act on the buttons.
  if (r == 1 && mode != kZvkModeMark) rotation_target(p);
  return r;
}
int zvkXCmd_enc_TrnsLTgtRotSel(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                               uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkXCmd_encResizerStd(host, buffer, position, mode, budget, flags, count, source, size);
}

// ---- transitions ------------------------------------------------------------------------------
namespace {
// "path, then 00 when the path ends at byte 4": the item's first byte.
int after_path(uint8_t* b, int position) {
  // The request then always has its selector at byte 6 for these items: position 5 writes the
  // filler and returns 6, while a path that already reaches byte 5 passes 6 and is left as it is.
  if (position == 5) b[position++] = 0;
  return position;
}
}  // namespace

// 90 next transition (2 elements: sub).
int zvkXCmd_decNextTrans(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                         uint64_t size) {
  const PktView p = own(pk);
  if (length16(p) < 7) return 0;
  const unsigned sub = sub_of(p), me = p[3];
  if (mode == kZvkModeMark) return mark(flags, count, sub);
  // Unlike `store`, which treats count 0 as one element, this decoder refuses it, because the old
  // element is located by dividing by `count` before anything is stored.
  if (count == 0 || sub >= count || !dst) return 0;
  // The sub lever's direction, on the image of the unit that sent the
  // packet (the element's own image).
  const uint8_t* image = unit_image_of(dst);
  // The previous answer has to be read before `store` overwrites it. Stored elements start at
  // packet byte 1, so offset 6 here is packet byte 7 of the last answer.
  const uint8_t* old = dst + sub * (size / count);
  // Offset 128 x sub is the type element for function 0 and e = 0 of that half, since each half
  // takes 2 x 64 elements.
  const uint8_t* type = me_item(image, me, 0x91, 128u * sub);
  const uint8_t* sys = zvkXCmd_SysTransElement(image, 0x02, 2u * me + sub);
  // The direction is sent only on a change from 0 to 1 of bit 0 in packet byte 7. The old copy
  // holds that bit as 0x80, because the fix-up below moves it there, while the new packet still
  // has it as bit 0. The type must be 2, 8 or 16 and the system setting 1.
  if (image && type && sys && !(old[6] & 0x80) && (type[8] == 2 || type[8] == 8 || type[8] == 16) && sys[7] == 1 &&
      (p[7] & 1) && S().zvkcom_pnl_sfader_dir_send)
    S().zvkcom_pnl_sfader_dir_send(static_cast<int>(me), p[6], 1);
  PktSpan c = store(p, flags, count, dst, size, sub);
  if (!c.data()) return 0;
  const uint8_t b = c[6];
  // Turns the wire bits into panel order: bits 7 to 2 move down to 5 to 0, bit 0 goes to bit 7 and
  // bit 1 to bit 6. For example 0x05 becomes 0x01 | 0x80 = 0x81. The test on `old[6]` above relies
  // on this layout.
  c.set(6, static_cast<uint8_t>((b >> 2) | (b & 1) << 7 | ((b >> 1) & 1) << 6));
  c.bitrev(7, 2);
  return 1;
}

int zvkXCmd_encTransMainSubStd(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                               uint64_t count, const uint8_t*, uint64_t) {
  // The element number is the half itself, so 0 asks for main and 1 for sub. The request loop
  // clears each flag only after its request has been sent.
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    const int at = after_path(b, position);
    b[at] = ms(i);
    return at + 1;
  });
}
int zvkXCmd_encNextTrans(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                         uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkXCmd_encTransMainSubStd(host, buffer, position, mode, budget, flags, count, source, size);
}

// 91 transition type (256 elements: e + 2 x (f + 64 x sub)).
int zvkXCmd_decTransType(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                         uint64_t size) {
  const PktView p = own(pk);
  const unsigned f = p[7], e = p[8], sub = sub_of(p);
  // Function 33 of the sub half with e = 1 is element 1 + 2 x (33 + 64) = 195. A function the
  // switcher does not hold, or e above 1, gives -1, and `leaf` refuses the answer without touching
  // flags or store.
  const int r = leaf(p, mode, flags, count, dst, size, 7,
                     [&]() -> long long { return f_ok(f) && e <= 1 ? e + 2ll * (f + 64 * sub) : -1; });
  // The beep counter is reset only for a stored answer with value 32 in byte 9, and only if the
  // setup has the beep switched on. The ME is checked here because the element index does not
  // cover it.
  if (r == 1 && mode != kZvkModeMark && p[3] <= 5 && p[9] == 32 && S().Setup_IsDmeWipeBeep &&
      S().Setup_IsDmeWipeBeep() && S().pnlMain_ResetDmeWipeBeepCount)
    S().pnlMain_ResetDmeWipeBeepCount(p[3], static_cast<int>(sub), static_cast<int>(f));
  return r;
}
int zvkXCmd_encTransType(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                         uint64_t count, const uint8_t*, uint64_t) {
  // Takes the element number apart again: 195 gives function (195 / 2) % 64 = 33, half 195 / 128 =
  // 1 and e = 195 % 2 = 1.
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    const unsigned f = static_cast<unsigned>((i / 2) % 64);
    // Each half has 64 function places but only nine in use. Returning 0 for the gaps makes the
    // loop clear their flags without sending and without using budget; otherwise they would stay
    // flagged for good.
    if (!f_ok(f)) return 0;
    b[position] = 0;
    b[position + 1] = ms(i / 128);
    b[position + 2] = static_cast<uint8_t>(f);
    b[position + 3] = static_cast<uint8_t>(i % 2);
    return position + 4;
  });
}

// 92; 9E 00, 9E 04: key id by byte 7, main half only.
int zvkXCmd_decTransMainSubKeyId(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                                 uint64_t size) {
  const PktView p = own(pk);
  // An answer for the sub half is refused, not folded into the main half, since these items have
  // no sub elements.
  return leaf(p, mode, flags, count, dst, size, 6, [&]() -> long long { return p[6] == 1 && p[7] <= 7 ? p[7] : -1; });
}
int zvkXCmd_encTransMainSubKeyId(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                                 uint64_t count, const uint8_t*, uint64_t) {
  // No half is split off here: the element number goes out directly as the key id, with the
  // selector fixed to main.
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    const int at = after_path(b, position);
    b[at] = 1;
    b[at + 1] = static_cast<uint8_t>(i);
    return at + 2;
  });
}

// 93; 97; 9E 05: single, main half only.
int zvkXCmd_decTransStd(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                        uint64_t size) {
  const PktView p = own(pk);
  // The one accepted index is 0, which suits an item with count 0 as well as one with a single
  // element.
  return leaf(p, mode, flags, count, dst, size, 5, [&]() -> long long { return p[6] == 1 ? 0 : -1; });
}
int zvkXCmd_encTransStd(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags, uint64_t count,
                        const uint8_t*, uint64_t) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t) {
    const int at = after_path(b, position);
    b[at] = 1;
    return at + 1;
  });
}

// 94, 96, 99, A8 (128 elements: f + 64 x sub).
int zvkXCmd_decTransMainSubTransFunc(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count,
                                     uint8_t* dst, uint64_t size) {
  // Functions 1 and 2 are accepted here in addition to those `f_ok` allows, so the range is
  // written out in both this decoder and its request function. The two must stay in step, or an
  // element would be requested whose answer is refused.
  const PktView p = own(pk);
  const unsigned f = p[7], sub = sub_of(p);
  // Only A8 carries a two-byte value that needs exchanging. Offset 7 of the stored copy is packet
  // byte 8, because the copy leaves out packet byte 0.
  const bool a8 = p[4] == 0xA8;
  const int r = leaf(
      p, mode, flags, count, dst, size, 6,
      [&]() -> long long { return f <= 2 || (f >= 32 && f <= 39) ? f + 64ll * sub : -1; },
      a8 ? Fix([](const PktView&, PktSpan c) { c.swap2(7); }) : nullptr);
  // The test reads byte 8 from the packet, which is still in wire order; in the stored copy the
  // two bytes have already changed places. The fader number puts the sub halves after the six MEs:
  // ME 2 sub is 2 + 6 = 8.
  if (r == 1 && a8 && mode != kZvkModeMark && p[8] != 0 && S().PnlmainV_SetFaderDspKata)
    S().PnlmainV_SetFaderDspKata(p[3] + 6 * static_cast<int>(sub), static_cast<int>(f), 0);
  return r;
}
int zvkXCmd_encTransMainSubTransFunc(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                                     uint64_t count, const uint8_t*, uint64_t) {
  // Reverses f + 64 x sub: element 97 asks for function 33 of the sub half. Places outside the
  // accepted functions return 0 and are cleared unsent.
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    const unsigned f = static_cast<unsigned>(i % 64);
    if (!(f <= 2 || (f >= 32 && f <= 39))) return 0;
    b[position] = 0;
    b[position + 1] = ms(i / 64);
    b[position + 2] = static_cast<uint8_t>(f);
    return position + 3;
  });
}

// 95; 9A 00, 01, 91-93; 9E 01, 02, 0B (2 elements: sub).
int zvkXCmd_decTransMainSubStd(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                               uint64_t size) {
  const PktView p = own(pk);
  const unsigned sub = sub_of(p);
  // Clip transition codes 91 to 93 are stored as received.
  if (p[4] == 0x9A && p[5] >= 0x91 && p[5] <= 0x93) {
    // This path keeps the length bytes in wire order, whereas `leaf` below exchanges them. Readers
    // of these elements must therefore know from the code which order applies.
    if (length16(p) < 5) return 0;
    return store_raw(p, mode, flags, count, dst, size, sub);
  }
  return leaf(p, mode, flags, count, dst, size, 5, [&]() -> long long { return sub; });
}

// 98 transition rate: the ten-key rate display for the awaited answer.
namespace {
// Fills the ten-key display from a rate answer, but only if an entry is waiting (state bit 0) and
// the answer's effect, function and kind all equal those of the entry. Any other answer leaves the
// entry as it is.
void rate_display(const PktView& p, const uint8_t* dst) {
  ZvkXRateEntry* r = S().TenKey_RateEntry ? S().TenKey_RateEntry() : nullptr;
  if (!r || !(r->state & 1)) return;
  const unsigned me = p[3], sub = sub_of(p), f = p[7], k = p[8];
  if (r->effect != me + 6 * sub || r->function != f || r->kind != k) return;
  if (k != 0) {
    // Effects 6 to 11 are the sub halves, so 6 is taken off to get the ME that indexes the system
    // setting: effect 8 reads element 2. For a nonzero kind the display is filled only when byte 6
    // of that setting is nonzero.
    const unsigned entry_me = r->effect >= 6 ? r->effect - 6u : r->effect;
    const uint8_t* sys = zvkXCmd_SysTransElement(unit_image_of(dst), 0x04, entry_me);
    if (!sys || sys[6] == 0) return;
  }
  // Clears bit 1 only; bit 0, which marks the entry as waiting, stays set.
  r->state &= static_cast<uint8_t>(~2u);
  // The rate arrives as three decimal digits, one per nibble: bytes 0x01 and 0x25 mean 125 frames.
  // The upper nibble of byte 9 is not part of the number.
  const unsigned hundreds = p[9] & 0x0F, tens = p[10] >> 4, units = p[10] & 0x0F;
  const bool frames_mode = pnlStup_getTransRateDisplayFlag() != 0;
  char c[4];
  // Shows the frame count itself. The remainder by 10 keeps each character a digit even when a
  // nibble holds 10 to 15.
  if (frames_mode) {
    c[0] = '0';
    c[1] = static_cast<char>('0' + hundreds % 10);
    c[2] = static_cast<char>('0' + tens % 10);
    c[3] = static_cast<char>('0' + units % 10);
  } else {
    const int frames = static_cast<int>(hundreds * 100 + tens * 10 + units);
    uint32_t tc = 0;
    // The conversion counts fields, two to a frame, so 125 frames go in as 250. The four lowest
    // nibbles of the result become the four characters.
    TcCnvFieldHMSF(&tc, frames * 2, static_cast<uint8_t>(sysGetSystemTCRef()));
    c[0] = static_cast<char>('0' + ((tc >> 12) & 0xF));
    c[1] = static_cast<char>('0' + ((tc >> 8) & 0xF));
    c[2] = static_cast<char>('0' + ((tc >> 4) & 0xF));
    c[3] = static_cast<char>('0' + (tc & 0xF));
  }
  // Blanks leading zeros with 0 bytes but stops before the last character, so a rate of zero still
  // shows one '0'. For example "0045" becomes two blanks, then 4 and 5. No terminator is added to
  // the four characters copied.
  for (int i = 0; i < 3 && c[i] == '0'; ++i) c[i] = 0;
  memcpy(r->disp, c, 4);
}
}  // namespace

// The qualified name is required: the using directive alone would make this a new global function
// and leave the one declared in the header undefined.
void zvkx::trans_rate_display(const PktView& p, const uint8_t* dst) { rate_display(p, dst); }

// AD pattern limit ratio (4 elements: 2 x sub, + 1 for 32).
int zvkXCmd_decTransPtnLimitRatio(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                                  uint64_t size) {
  const PktView p = own(pk);
  // Only pattern values 4 and 32 have an element: sub with 32 gives 2 + 1 = 3. The two value
  // bytes, at packet bytes 8 and 9, are exchanged in the stored copy.
  return leaf(
      p, mode, flags, count, dst, size, 7,
      [&]() -> long long { return p[7] == 4 || p[7] == 32 ? 2ll * sub_of(p) + (p[7] == 32) : -1; },
      [](const PktView&, PktSpan c) { c.swap2(7); });
}
int zvkXCmd_encTransPtnLimitRatio(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                                  uint64_t count, const uint8_t*, uint64_t) {
  // The odd elements ask for 0x20, the even ones for 0x04, so element 3 is sub with 0x20, matching
  // the decoder's index.
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = 0;
    b[position + 1] = ms(i / 2);
    b[position + 2] = i % 2 ? 0x20 : 0x04;
    return position + 3;
  });
}

// AF transition analogue value (12 elements: n + 6 x sub), as received.
int zvkXCmd_decTransAnalog(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                           uint64_t size) {
  const PktView p = own(pk);
  // The limit of 5 keeps the halves apart: a value of 6 for main would otherwise land on the first
  // sub element.
  if (length16(p) < 7 || p[7] > 5) return 0;
  const uint64_t i = p[7] + 6u * sub_of(p);
  return store_raw(p, mode, flags, count, dst, size, i);
}
int zvkXCmd_encTransAnalog(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                           uint64_t count, const uint8_t*, uint64_t) {
  // Element 10 splits into half 10 / 6 = 1 and value number 10 % 6 = 4.
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = 0;
    b[position + 1] = ms(i / 6);
    b[position + 2] = static_cast<uint8_t>(i % 6);
    return position + 3;
  });
}

// 9E 03 key priority (2 elements, main half only).
int zvkXCmd_decTransKeyPriority(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                                uint64_t size) {
  const PktView p = own(pk);
  // Needs a length of at least 9, as the answer carries more data than the neighbouring items. The
  // fix-ups work on stored offsets 7 and 8, which are packet bytes 8 and 9, and leave the packet
  // itself unchanged.
  return leaf(
      p, mode, flags, count, dst, size, 9, [&]() -> long long { return p[6] == 1 && p[7] <= 1 ? p[7] : -1; },
      [](const PktView&, PktSpan c) {
        c.pairrev(7);
        c.pairrev(8);
      });
}
// 9E 06 two-stroke direction (4 elements: byte 7 + 2 x sub).
int zvkXCmd_dec2StrokeTransDir(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                               uint64_t size) {
  const PktView p = own(pk);
  // Byte 7 must be 0 or 1, so direction 1 of the sub half is element 1 + 2 = 3.
  return leaf(p, mode, flags, count, dst, size, 6,
              [&]() -> long long { return p[7] <= 1 ? p[7] + 2ll * sub_of(p) : -1; });
}
namespace {
// Shared by the side flag and group priority decoders, which differ only in the highest byte 7
// they accept (3 and 1). `bound` is inclusive, and the sub half is refused.
int side_flags_keygroup(const PktView& p, int mode, uint32_t* flags, uint64_t count, uint8_t* dst, uint64_t size,
                        unsigned bound) {
  return leaf(p, mode, flags, count, dst, size, 6,
              [&]() -> long long { return p[6] == 1 && p[7] <= bound ? p[7] : -1; });
}
}  // namespace
int zvkxcmd_dec_trans_check_sideflags_keygroup(const PktView& p, int mode, uint32_t* flags, uint64_t count,
                                               uint8_t* dst, uint64_t size, int bound) {
  return side_flags_keygroup(p, mode, flags, count, dst, size, static_cast<unsigned>(bound));
}
int zvkXCmd_decTransSideFlagsBus(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                                 uint64_t size) {
  const PktView p = own(pk);
  return side_flags_keygroup(p, mode, flags, count, dst, size, 3);
}
int zvkXCmd_decTransKeyGroupPriority(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count,
                                     uint8_t* dst, uint64_t size) {
  const PktView p = own(pk);
  return side_flags_keygroup(p, mode, flags, count, dst, size, 1);
}

int zvkxcmd_enc_trans_check_keygroup(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                                     uint64_t count, const uint8_t*, uint64_t) {
  // The remainder keeps the key group byte at 0 or 1, the only values the priority decoders
  // accept. The selector is fixed to main.
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = 1;
    b[position + 1] = static_cast<uint8_t>(i % 2);
    return position + 2;
  });
}
int zvkXCmd_encTransKeyPriority(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                                uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkxcmd_enc_trans_check_keygroup(host, buffer, position, mode, budget, flags, count, source, size);
}
int zvkXCmd_encTransKeyGroupPriority(int host, uint8_t* buffer, int position, int mode, int* budget,
                                     uint32_t* flags, uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkxcmd_enc_trans_check_keygroup(host, buffer, position, mode, budget, flags, count, source, size);
}
int zvkXCmd_enc2StrokeTransDir(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                               uint64_t count, const uint8_t*, uint64_t) {
  // Reverses byte 7 + 2 x sub: element 3 asks for half 1 and direction 1.
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = ms(i / 2);
    b[position + 1] = static_cast<uint8_t>(i % 2);
    return position + 2;
  });
}
int zvkXCmd_encTransSideFlagsBus(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                                 uint64_t count, const uint8_t*, uint64_t) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = 1;
    b[position + 1] = static_cast<uint8_t>(i);
    return position + 2;
  });
}

// ---- washes ----------------------------------------------------------------------------------
namespace {
// The longest list takes 37 places with its FF, so each row has room for its end mark. A longer
// list needs a larger row, and the array reference further down repeats the 38.
constexpr int kWashRow = 38;
// One row per wash, in the order of the command table in `wash_of`. Each row must hold an FF: the
// language fills the remaining places with 00, and 00 is itself a valid code in several lists.
constexpr uint8_t kWashLists[7][kWashRow] = {
    {0x00, 0x03, 0x06, 0x15, 0x17, 0x22, 0x23, 0x8E, 0xA8, 0xB9, 0xBB, 0xBC, 0xBD, 0xFF},
    {0x04, 0x08, 0x0C, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x99, 0xAF, 0xFF},
    {0x00, 0x03, 0x04, 0x06, 0x08, 0x15, 0x17, 0x22, 0x23, 0x88, 0x89, 0x8A,
     0x8B, 0x8C, 0x8D, 0x8E, 0x99, 0xA8, 0xAF, 0xB9, 0xBB, 0xBC, 0xBD, 0xFF},
    {0x00, 0x03, 0x04, 0x06, 0x15, 0x16, 0x17, 0x1A, 0x22, 0x23, 0x8E, 0xA8, 0xAF, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xFF},
    {0x0C, 0x88, 0x89, 0x8A, 0xFF},
    {0x00, 0x03, 0x04, 0x06, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x15, 0x17, 0x22, 0x23, 0x26, 0x88, 0x89, 0x8A, 0x8B, 0x8C,
     0x8D, 0x8E, 0x99, 0x9A, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAF, 0xB9, 0xBB, 0xBC, 0xBD, 0xCA, 0xCB, 0xDE, 0xFF},
    {0x00, 0x03, 0x04, 0x06, 0x08, 0x0C, 0x15, 0x17, 0x22, 0x23, 0x88, 0x89,
     0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x99, 0xA8, 0xAF, 0xB9, 0xBB, 0xBC, 0xBD, 0xFF},
};
}  // namespace

// The lists stop at their first FF; the rest of a row is FF as well.
struct WashTable {
  uint8_t row[7][kWashRow];
  constexpr WashTable() : row{} {
    for (int w = 0; w < 7; ++w) {
      // Once the first FF is seen the flag stays set for the rest of the row, turning the 00
      // filling into FF. The row 0C 88 89 8A FF thus never appears to contain code 00.
      bool end = false;
      for (int i = 0; i < kWashRow; ++i) {
        end = end || kWashLists[w][i] == 0xFF;
        row[w][i] = end ? 0xFF : kWashLists[w][i];
      }
    }
  }
};
constexpr WashTable kWash;
// Binds the finished table to a name without copying it.
const uint8_t (&GzvkXCmd_WashCmd2_Chk)[7][38] = kWash.row;

// Reads one list entry with both indexes checked. An index out of range yields FF, which callers
// take as the end of the list, so an unknown wash simply accepts no code.
uint8_t Get_GzvkXCmd_WashCmd2_Chk(int wash, int i) {
  static int over_wash = 0, over_index = 0;
  const char* what = nullptr;
  int value = 0, *counter = nullptr;
  if (wash < 0 || wash >= 7) {
    what = "cmd_id", value = wash, counter = &over_wash;
  } else if (i < 0 || i >= kWashRow) {
    what = "index", value = i, counter = &over_index;
  } else {
    return GzvkXCmd_WashCmd2_Chk[wash][i];
  }
  // Each kind of error has its own counter, kept across calls, and is logged ten times at most, so
  // that a repeated bad packet does not flood the log. The debug echo below has no such limit.
  if (*counter < 10) {
    ++*counter;
    flog2("zvkx", "\033[41m#ERR#\033[49m %s : %s=%d Over\n", __func__, what, value);
    xsys_syslog(3, "%s : %s=%d Over\n", __func__, what, value);
  }
  if (DbgEcho_On(ECHO_OVER)) flog2("over", "\033[46m#DBG#\033[49m %s : %s=%d Over\n", __func__, what, value);
  return 0xFF;
}

namespace {
// Bit 7 of the command is ignored, so 0x30 and 0xB0 both give wash 0. The position in this table
// is the row number in the code lists; B4 is absent and gives 7.
int wash_of(uint8_t command) {
  static constexpr uint8_t kWashCmd[7] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB5, 0xB6, 0xB7};
  for (int w = 0; w < 7; ++w)
    if ((command | 0x80) == kWashCmd[w]) return w;
  return 7;  // no wash: refused by the list lookup
}
bool wash_takes(int wash, uint8_t code) {
  for (int i = 0; i < kWashRow; ++i) {
    const uint8_t c = Get_GzvkXCmd_WashCmd2_Chk(wash, i);
    // The end mark is tested before the match, so a packet code of FF is never accepted, even
    // though every row contains FF.
    if (c == 0xFF) return false;
    if (c == code) return true;
  }
  return false;
}
}  // namespace

int zvkXCmd_decWashStd(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                       uint64_t size) {
  const PktView p = own(pk);
  // The length is checked first, so a packet that is too short causes no list lookup and no log
  // entry. The code must then belong to the wash named by the command.
  if (length16(p) < 6 || p[7] > 7 || !wash_takes(wash_of(p[4]), p[5])) return 0;
  const uint64_t i = p[7] + 8u * sub_of(p);
  return store_raw(p, mode, flags, count, dst, size, i);
}
int zvkXCmd_encWashStd(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags, uint64_t count,
                       const uint8_t*, uint64_t) {
  // The caller must have put the command and code into bytes 4 and 5 beforehand; the request loop
  // itself sets only byte 0 ahead of the index bytes. A null buffer falls through to `requests`,
  // which returns 0.
  if (buffer && !wash_takes(wash_of(buffer[4]), buffer[5])) {
    // Not a code of this wash: nothing of the item is asked for.
    if (flags)
      for (uint64_t i = 0; i < count; ++i) cmd_flag_clear(flags, i);
    // Returns 1, not 0, because 0 would stop the walk over the items that follow.
    return 1;
  }
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = ms(i / 8);
    b[position + 1] = static_cast<uint8_t>(i % 8);
    return position + 2;
  });
}

// ---- wipes: AB (analogue) and 9B (switches) ------------------------------------------------
int zvkXCmd_decWipeStd(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                       uint64_t size) {
  const PktView p = own(pk);
  // Only the main selector is accepted, and the answer always goes to element 0.
  return leaf(p, mode, flags, count, dst, size, 5, [&]() -> long long { return p[6] == 1 ? 0 : -1; });
}
int zvkXCmd_decWipeMainSubStd(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                              uint64_t size) {
  const PktView p = own(pk);
  return leaf(p, mode, flags, count, dst, size, 5, [&]() -> long long { return sub_of(p); });
}
int zvkXCmd_decWipeMainSubPtn(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                              uint64_t size) {
  const PktView p = own(pk);
  // Code 00 of 9B is treated like the analogue items of AB: its two value bytes from packet byte 8
  // are exchanged. The other 9B codes are stored with only the length exchanged.
  const bool exchange = p[4] == 0xAB || (p[4] == 0x9B && p[5] == 0x00);
  return leaf(
      p, mode, flags, count, dst, size, 6, [&]() -> long long { return p[7] <= 1 ? p[7] + 2ll * sub_of(p) : -1; },
      exchange ? Fix([](const PktView&, PktSpan c) { c.swap2(7); }) : nullptr);
}
int zvkXCmd_decWipeMainPtn(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                           uint64_t size) {
  const PktView p = own(pk);
  // The same pattern range as the main/sub form but without a sub half, and the answer is stored
  // as received, length included.
  if (length16(p) < 6 || p[6] != 1 || p[7] > 1) return 0;
  const uint64_t i = p[7];
  return store_raw(p, mode, flags, count, dst, size, i);
}

int zvkXCmd_encWipeStd(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags, uint64_t count,
                       const uint8_t*, uint64_t) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t) {
    b[position] = 1;
    return position + 1;
  });
}
int zvkXCmd_encWipeMainSubStd(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                              uint64_t count, const uint8_t*, uint64_t) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = ms(i);
    return position + 1;
  });
}
int zvkXCmd_encWipeMainSubPtn(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                              uint64_t count, const uint8_t*, uint64_t) {
  // Element 3 asks for half 1 and pattern 1, the reverse of byte 7 + 2 x sub.
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = ms(i / 2);
    b[position + 1] = static_cast<uint8_t>(i % 2);
    return position + 2;
  });
}
int zvkXCmd_encWipeMainPtn(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                           uint64_t count, const uint8_t*, uint64_t) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = 1;
    b[position + 1] = static_cast<uint8_t>(i % 2);
    return position + 2;
  });
}

// ---- 80 bus crosspoints (24 elements by bus) ----------------------------------------------
int zvkXCmd_decXpt(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst, uint64_t size) {
  const PktView p = own(pk);
  const unsigned me = p[3], bus = p[7];
  // A length of 7 reaches exactly to packet byte 9, the second byte of the crosspoint word read
  // below. The ME is checked although it is not part of the index, because it is handed on to the
  // link checks.
  if (length16(p) < 7 || me > 5 || p[6] != 1 || bus > 23) return 0;
  // Mark mode leaves before the slots are called, so it triggers no link request and no shift lock
  // check.
  if (mode == kZvkModeMark) return mark(flags, count, bus);
  PktSpan c = store(p, flags, count, dst, size, bus);
  if (!c.data()) return 0;
  // Wire word: flags in bits 15 and 14, source in 13-0; panel word: source
  // x 4, + 2 for bit 14, + 1 for bit 15, least significant byte first.
  const unsigned wire = p.be16(8), source = wire & 0x3FFF;
  // Wire 0x8005 is source 5 with bit 15 set: 5 x 4 + 0 + 1 = 21, stored as 15 00. The largest
  // value, 0x3FFF x 4 + 3, is 0xFFFF, so the result always fits the two bytes.
  const unsigned panel = source * 4 + ((wire >> 14) & 1) * 2 + ((wire >> 15) & 1);
  c.set(7, static_cast<uint8_t>(panel));
  c.set(8, static_cast<uint8_t>(panel >> 8));
  // The slots run after the conversion, because the first one is given the stored element and must
  // find the panel word in it. The other two get plain numbers taken from the packet.
  if (S().rov3_extBusLinkRequestMe) S().rov3_extBusLinkRequestMe(c.data());
  if (S().xpt_change_shift_lock_check_bus) S().xpt_change_shift_lock_check_bus(0, static_cast<int>(me), bus);
  if (S().xpt_change_shift_lock_check_Aux)
    S().xpt_change_shift_lock_check_Aux(static_cast<int>(me), static_cast<int>(bus), static_cast<int>(source));
  return 1;
}
int zvkXCmd_encXpt(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags, uint64_t count,
                   const uint8_t*, uint64_t) {
  // The element number is the bus itself; code 00 and the main selector are fixed, matching the
  // only selector the decoder accepts.
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = 0;
    b[position + 1] = 1;
    b[position + 2] = static_cast<uint8_t>(i);
    return position + 3;
  });
}
