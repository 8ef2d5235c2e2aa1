// ROV3 items with their own request layout and decoder: the ME items whose
// path goes on at byte 8 (DME wipe, DME wipe channels, resizers), the
// transition rate, and the system items with more than 256 elements
// (crosspoint hold, primary information, names and colours).
//
// A request writes its index bytes after the path and goes out through
// zvkXCmd_encBody (read request, length high byte first).  A decoder
// accepts an answer by its own index bytes, stores length + 2 bytes from
// byte 1 into the element (the length into panel order) and applies its
// fix-ups to the stored copy.
#include <cstring>

#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "cmd_ctrl/zvkxcmd_leaf.h"
#include "common/flog.h"

const uint8_t Gtarget_me_tbl[2] = {1, 2};

uint8_t wkFirstCmd;
// Rounds up to ten words for 300 primaries. That is 320 bits, so the last word has only 12 bits in
// use and its other 20 must stay clear.
uint32_t wkFlagcheck[(kPrimInfoCount + 31) / 32];

using namespace zvkx;

namespace {

// Inverse of Gtarget_me_tbl for answers. Selector 2 gives 1, which the decoders multiply by the
// size of a half to reach the sub elements; any other value counts as main.
bool is_sub(const PktView& p) { return p[6] == 2; }
const CmdCtrlSlots& S() { return CmdCtrlSlots_Get(); }

}  // namespace

// ---- DME wipe (switches): 80 elements, 40 per half --------------------------------
int zvkXCmd_encDmeWipe(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags, uint64_t count,
                       const uint8_t*, uint64_t) {
  // The lambda turns an element number back into wire bytes and returns the request's length, or 0
  // for an element that is not asked for. Element 72, for example, gives n = 32 in the sub half,
  // so byte 6 becomes 2 and byte 7 becomes 32.
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    const unsigned n = static_cast<unsigned>(i % 40);
    // Numbers 1 to 31 are holes in each half of 40; the decoder refuses the same numbers.
    if (n >= 1 && n <= 31) return 0;
    b[5] = 0;
    b[6] = Gtarget_me_tbl[(i / 40) & 1];
    b[7] = static_cast<uint8_t>(n);
    return position;  // the code at byte 8 ends it
  });
}

int zvkXCmd_decDmeWipe(const PktView& p, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                       uint64_t size) {
  const unsigned n = p[7];
  // With n limited to 39 the index below cannot pass 39 + 40 = 79, the last of the 80 elements.
  if (length16(p) < 7 || !(n == 0 || (n >= 32 && n <= 39))) return 0;
  // Mark mode reports that the packet belongs here without touching the image, so this test stands
  // after the validity checks and before the store.
  if (mode == kZvkModeMark) return 1;
  // The result views the stored copy. A null view means nothing can be fixed up, so the packet is
  // reported as not taken.
  PktSpan c = store(p, flags, count, dst, size, n + 40u * is_sub(p));
  if (!c.data()) return 0;
  if (p[8] == 0) {
    c.nibble(8);
    c.nibble(9);
  }
  return 1;
}

// ---- DME wipe channels: 8 elements, 4 per half --------------------------------------
int zvkXCmd_encDmeWipeCh(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                         uint64_t count, const uint8_t*, uint64_t) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[5] = 0;
    b[6] = Gtarget_me_tbl[(i / 4) & 1];
    b[7] = 0;
    // Here the index byte at 7 is fixed at 0 and the channel follows the path instead, where the
    // decoder reads it as byte 9. Element 6 asks for channel 2 of the sub half.
    b[position] = static_cast<uint8_t>(i % 4);
    return position + 1;
  });
}

int zvkXCmd_decDmeWipeCh(const PktView& p, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                         uint64_t size) {
  const unsigned ch = p[9];
  if (length16(p) < 8 || p[7] != 0 || ch > 3) return 0;
  if (mode == kZvkModeMark) return 1;
  PktSpan c = store(p, flags, count, dst, size, ch + 4u * is_sub(p));
  if (!c.data()) return 0;
  // Commands AC and 9D share this decoder; only AC has a two-byte value put into panel order.
  if (p[4] == 0xAC) c.swap2(9);
  return 1;
}

// ---- resizers: 16 elements, 8 per half ------------------------------------------------
int zvkXCmd_encResizerStd(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                          uint64_t count, const uint8_t*, uint64_t) {
  // Element 11 asks for resizer 3 of the sub half: 11 / 8 = 1 and 11 % 8 = 3.
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[5] = 0;
    b[6] = Gtarget_me_tbl[(i / 8) & 1];
    b[7] = static_cast<uint8_t>(i % 8);
    return position;  // group at byte 8 and code at byte 9 end it
  });
}

int zvkXCmd_decResizerStd(const PktView& p, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                          uint64_t size) {
  const unsigned r = p[7];
  if (length16(p) < 8 || r > 7) return 0;
  if (mode == kZvkModeMark) return 1;
  PktSpan c = store(p, flags, count, dst, size, r + 8u * is_sub(p));
  if (!c.data()) return 0;
  if (p[8] == 0x48) c.reverse4(9);
  return 1;
}

// ---- transition rate: 384 elements, k + 3 x (f + 64 x sub) ---------------------------
int zvkXCmd_encTransRate(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                         uint64_t count, const uint8_t*, uint64_t) {
  // Undoes k + 3 x (f + 64 x sub), with 192 = 3 x 64 elements per half. Element 295 gives sub 1, f
  // = 98 % 64 = 34 and k = 1.
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    const unsigned f = static_cast<unsigned>((i / 3) % 64);
    if (!f_ok(f)) return 0;
    b[position] = 0;
    b[position + 1] = Gtarget_me_tbl[(i / 192) & 1];
    b[position + 2] = static_cast<uint8_t>(f);
    b[position + 3] = static_cast<uint8_t>(i % 3);
    return position + 4;
  });
}

int zvkXCmd_decTransRate(const PktView& p, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                         uint64_t size) {
  const unsigned f = p[7], k = p[8];
  if (length16(p) < 8 || !(f <= 2 || (f >= 32 && f <= 39)) || k > 2) return 0;
  if (mode == kZvkModeMark) return 1;
  const uint64_t i = k + 3u * (f + 64u * is_sub(p));
  // Checked here as well as on storing, because the display call below already receives the image
  // and must not run for an index outside it.
  if (count == 0 || i >= count) return 0;
  // Runs before the store, so at this moment the destination still holds the values from before
  // this packet.
  zvkx::trans_rate_display(p, dst);
  return store(p, flags, count, dst, size, i).data() ? 1 : 0;
}

// ---- crosspoint hold: 7,872 elements, bus + 48 x bank ------------------------------------
namespace {
// Selects the 200 of 7,872 elements worth a request: 24 buses in each of banks 0 to 5, two in
// banks 64, 96 and 128, one in banks 129 and 130, and all 48 of bank 131. The decoder takes any
// bank up to 163.
bool hold_requested(unsigned bank, unsigned bus) {
  if (bank <= 5) return bus <= 23;
  if (bank == 64 || bank == 96 || bank == 128) return bus <= 1;
  if (bank == 129 || bank == 130) return bus == 0;
  return bank == 131;
}
}  // namespace

int zvkXCmd_encXptHold(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                       uint64_t count, const uint8_t*, uint64_t) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    const unsigned bank = static_cast<unsigned>(i / 48), bus = static_cast<unsigned>(i % 48);
    if (!hold_requested(bank, bus)) return 0;
    b[position] = static_cast<uint8_t>(bank);
    b[position + 1] = static_cast<uint8_t>(bus);
    return position + 2;
  });
}

int zvkXCmd_decXptHold(const PktView& p, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                       uint64_t size) {
  const unsigned bank = p[5], bus = p[6];
  if (length16(p) != 5 || bank > 163 || bus > 47) return 0;
  if (mode == kZvkModeMark) return 1;
  // The panel's own override of an ME bus takes the answer.
  if (bank <= 5 && (bus <= 2 || bus == 6 || bus == 15) && S().Pnlmain_GetPnl_BusOverRide) {
    // A non-zero override consumes the answer: it returns 1 with neither image nor flags changed.
    // Value 2 is also set back to 0 here. Mark mode has returned earlier, so a mere marking pass
    // never resets an override.
    const int over = S().Pnlmain_GetPnl_BusOverRide(static_cast<int>(bank), static_cast<int>(bus));
    if (over != 0) {
      if (over == 2 && S().Pnlmain_SetPnl_BusOverRide)
        S().Pnlmain_SetPnl_BusOverRide(static_cast<int>(bank), static_cast<int>(bus), 0);
      return 1;
    }
  }
  return store(p, flags, count, dst, size, bus + 48u * bank).data() ? 1 : 0;
}

// ---- primary information: 300 elements of 14 bytes ------------------------------------
int zvkXCmd_encPrimInfo(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                        uint64_t count, const uint8_t*, uint64_t) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    // Primaries count from 1 on the wire and from 0 in the image. Each request asks for a single
    // one: element 299 sends count 1 and number 300, as bytes 01 2C.
    const unsigned no = static_cast<unsigned>(i) + 1;
    b[position] = 0;
    b[position + 1] = 1;
    b[position + 2] = static_cast<uint8_t>(no >> 8);
    b[position + 3] = static_cast<uint8_t>(no);
    return position + 4;
  });
}

namespace {
bool prim_waiting(unsigned p) { return (wkFlagcheck[p / 32] >> (p % 32)) & 1u; }
// The set is complete only when every word is zero, which relies on the unused bits of the last
// word being clear.
bool prim_any_waiting() {
  for (uint32_t w : wkFlagcheck)
    if (w) return true;
  return false;
}
}  // namespace

int zvkXCmd_decPrimInfo(const PktView& p, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                        uint64_t size) {
  // A wire number of 0 becomes -1 and is refused below.
  const int first = p.be16(7) - 1;
  const int n = p.be16(5);
  // One answer may carry several primaries: six bytes from byte 3 up to the first record, then six
  // per primary, so n = 2 needs length 18. The length field alone does not prove the bytes
  // arrived, hence the separate has() test.
  if (first < 0 || first >= static_cast<int>(kPrimInfoCount) || n < 1 || first + n > static_cast<int>(kPrimInfoCount) ||
      length16(p) != (n + 1) * 6 || !p.has(9, static_cast<size_t>(n) * 6))
    return 0;
  // This decoder writes its elements directly instead of through store(), so it must check the
  // room itself.
  if (count != kPrimInfoCount || !dst || size / count < kPrimInfoElem) return 0;
  if (mode == kZvkModeMark) return 1;
  if (wkFirstCmd == 0) {
    memset(wkFlagcheck, 0xFF, sizeof wkFlagcheck);
    // Keeps bits 0 to 11 of word 9 (primaries 288 to 299). Without the mask the padding bits would
    // never be cleared and the first set would never count as complete.
    wkFlagcheck[kPrimInfoCount / 32] &= (1u << (kPrimInfoCount % 32)) - 1;
    wkFirstCmd = 1;
  } else if (wkFirstCmd == 2) {
    // After the first set only this packet's primaries are marked as awaited. The loop below
    // clears them again, so each later answer empties the set at once and triggers the
    // reassignment, while in state 1 it waits for all 300.
    for (int i = 0; i < n; ++i) cmd_flag_set(wkFlagcheck, static_cast<uint64_t>(first + i));
  }
  const uint64_t e = size / count;
  for (int i = 0; i < n; ++i) {
    const unsigned prim = static_cast<unsigned>(first + i);
    const size_t at = 9 + static_cast<size_t>(i) * 6;
    uint8_t* elem = dst + prim * e;
    // Builds the element as if the primary had come in an answer of its own: length 12 and count
    // 1, low byte first, then the number from 0, also low byte first. Primary 299 is stored as 2B
    // 01.
    const uint8_t head[8] = {0x0C, 0x00, 0xA1, 0xB0, 0x01, 0x00, static_cast<uint8_t>(prim),
                             static_cast<uint8_t>(prim >> 8)};
    memcpy(elem, head, sizeof head);
    // The record's first two bytes keep their order; the two 16-bit values after them are swapped
    // into panel order.
    elem[8] = p[at];
    elem[9] = p[at + 1];
    elem[10] = p[at + 3];
    elem[11] = p[at + 2];
    elem[12] = p[at + 5];
    elem[13] = p[at + 4];
    if (flags) cmd_flag_set(flags, prim);
    if (prim_waiting(prim)) cmd_flag_clear(wkFlagcheck, prim);
  }
  // The state moves to 2 even when no reassignment function is installed in the slot.
  if (!prim_any_waiting()) {
    wkFirstCmd = 2;
    if (auto f = S().sw_pairNo_table_assign_req) f();
  }
  return 1;
}

// ---- names and colours: 882 elements, primitive + 294 x kind ---------------------------
namespace {
// The primitive code of element i may be asked for in its kind.
bool name_requested(unsigned kind, uint16_t code) {
  // Kinds 0 and 1 each cover their own code ranges. Kind 2 is never requested, though the decoder
  // stores it when it arrives.
  if (kind == 0) return code <= 0x048F;
  if (kind == 1) return (code >= 0x0800 && code <= 0x5107) || (code >= 0x7B01 && code <= 0x7B02);
  return false;
}

int enc_name_colour(int host, uint8_t* buffer, int position, int* budget, uint32_t* flags, uint64_t count) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    const unsigned kind = static_cast<unsigned>(i / kPrimNoCount);
    // The image is ordered by panel number but the wire carries switcher codes, so the table
    // translates. Element 300 is kind 1 with the code at table entry 6.
    const uint16_t code = PrimNoConvTbl[i % kPrimNoCount];
    if (!name_requested(kind, code)) return 0;
    b[position] = static_cast<uint8_t>(kind);
    b[position + 1] = static_cast<uint8_t>(code >> 8);
    b[position + 2] = static_cast<uint8_t>(code);
    return position + 3;
  });
}

int dec_name_colour(const PktView& p, int mode, uint32_t* flags, uint64_t count, uint8_t* dst, uint64_t size,
                    int length) {
  const unsigned kind = p[5];
  if (length16(p) != length || kind > 2) return 0;
  const int prim = SspPrimToPnlPrimNo(p.be16(6));
  // An unknown code comes back as 294. Letting it through would overwrite the first element of the
  // next kind.
  if (prim >= kPrimNoCount) return 0;
  if (mode == kZvkModeMark) return 1;
  PktSpan c = store(p, flags, count, dst, size, static_cast<uint64_t>(prim) + kPrimNoCount * kind);
  if (!c.data()) return 0;
  // The code at packet bytes 6 and 7 lies at bytes 5 and 6 of the element, which starts at packet
  // byte 1.
  c.swap2(5);
  return 1;
}
}  // namespace

// Names and colours differ only in the path bytes already in the buffer, so both request functions
// end here; mode and source are not used.
int zvkxcmd_enc_set_param_for_color_name(int host, uint8_t* buffer, int position, int, int* budget,
                                         uint32_t* flags, uint64_t count, const uint8_t*, uint64_t) {
  return enc_name_colour(host, buffer, position, budget, flags, count);
}
int zvkXCmd_encName(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                    uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkxcmd_enc_set_param_for_color_name(host, buffer, position, mode, budget, flags, count, source, size);
}
int zvkXCmd_encColor(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                     uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkxcmd_enc_set_param_for_color_name(host, buffer, position, mode, budget, flags, count, source, size);
}

int zvkXCmd_decName(const PktView& p, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                    uint64_t size) {
  // Length 21 is command group, command, kind and two code bytes, followed by 16 bytes of name.
  return dec_name_colour(p, mode, flags, count, dst, size, 21);
}
int zvkXCmd_decColor(const PktView& p, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                     uint64_t size) {
  // Length 6 leaves a single byte after the code.
  return dec_name_colour(p, mode, flags, count, dst, size, 6);
}
