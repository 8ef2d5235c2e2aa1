// ROV3 AUX, clip store, DME link, GPI, preview, system tally bank and
// system setup items: the leaf decoders and request functions of the
// groups 80, 40/41, A0, A4, 82, A3 and A1, the ME key setup table filled
// beside the image, and the answers that act beyond storing (GPI input,
// fixed tally, program output mode, key delegation, DME wipe bus).
//
// Packet bytes: 3 the group, 4 the command, 5 on the code, index bytes
// and parameters, as each item's row gives them.
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "cmd_ctrl/zvkxcmd_leaf.h"
#include "duv_cmd/cmd_slots.h"
#include "lgblock/lgblock_connect.h"
#include "pmp_if/ky_config.h"
#include "setup/setup_access.h"

using namespace zvkx;

namespace {

// The slot table is read afresh on each use, and a slot in it may be empty: go through call() or
// test the pointer first.
const CmdCtrlSlots& S() { return CmdCtrlSlots_Get(); }

// Runs a slot that may be empty and drops what it returns. Where the result matters, as with
// tallyZvkID or xptTally_getPgmOutMode, the code tests the pointer itself and picks a default.
template <class F, class... A>
void call(F* f, A... a) {
  if (f) f(a...);
}

// The stored element starts at packet byte 1, so packet byte n sits at offset n - 1 of the span:
// swap2(4) starts at packet byte 5, the number in the function's name.
void swap_5(const PktView&, PktSpan c) { c.swap2(4); }
void swap_6(const PktView&, PktSpan c) { c.swap2(5); }

// Sibling item `code` of a table whose item at `own_code` has its flag
// area at `flags` and its image at `dst`.
struct Sibling {
  // Null when the caller gave no flag area, even if `dst` is valid, so test it before setting a
  // flag.
  uint32_t* flags;
  uint8_t* dst;
  uint64_t count, size;
};
// Gets from one item's areas to another's by taking off its own offsets and adding the sibling's,
// which works because both rows count from the start of the same parent area. In ZvkXcTbl_ME_RAW,
// going from code 01 to 02 adds 4 - 3 = 1 flag word and 546 - 480 = 66 image bytes. An unknown
// code or a null image gives null pointers and count 0.
template <size_t N>
Sibling sibling(const ZVK_CMD_TBL (&table)[N], uint8_t own_code, uint8_t code, uint32_t* flags, uint8_t* dst) {
  const ZVK_CMD_TBL *own = nullptr, *sib = nullptr;
  for (const ZVK_CMD_TBL& t : table) {
    if (t.code == own_code) own = &t;
    if (t.code == code) sib = &t;
  }
  if (!own || !sib || !dst) return {nullptr, nullptr, 0, 0};
  return {flags ? flags - own->flag_offset + sib->flag_offset : nullptr,
          dst - own->image_offset + sib->image_offset, sib->count, sib->size};
}

}  // namespace

// ---- AUX buses (80 9E, 80 96, A1 9E: by bus 0 to 47) --------------------------------------------
int zvkxcmd_dec_aux_mix_check_param(const PktView& pk, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                                    uint64_t size, int bound) {
  const PktView p = own(pk);
  // `bound` is the highest value taken in packet byte 7: 2 for the select and enable items, 1 for
  // the status report. Bus 47 with value 2 gives element 47 for the first two and -1, no element,
  // for the third.
  return leaf(p, mode, flags, count, dst, size, 2,
              [&]() -> long long { return p[6] <= 47 && p[7] <= bound ? p[6] : -1; });
}
int zvkXCmd_decAuxCutMixModeSelect(const PktView& p, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                                   uint64_t size) {
  return zvkxcmd_dec_aux_mix_check_param(p, mode, flags, count, dst, size, 2);
}
int zvkXCmd_decAuxMixEnable(const PktView& p, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                            uint64_t size) {
  return zvkxcmd_dec_aux_mix_check_param(p, mode, flags, count, dst, size, 2);
}
int zvkXCmd_decAuxMixStatusReport(const PktView& p, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                                  uint64_t size) {
  return zvkxcmd_dec_aux_mix_check_param(p, mode, flags, count, dst, size, 1);
}

namespace {
// Requests ask for the buses 1 to 48 (element i asks for bus i + 1).
int enc_aux(int host, uint8_t* buffer, int position, int* budget, uint32_t* flags, uint64_t count, uint8_t code) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = code;
    b[position + 1] = static_cast<uint8_t>(i + 1);
    return position + 2;
  });
}
}  // namespace
int zvkXCmd_encAuxCutMixModeSelect(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                                   uint64_t count, const uint8_t*, uint64_t) {
  return enc_aux(host, buffer, position, budget, flags, count, 0x0D);
}
int zvkXCmd_encAuxMixEnable(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                            uint64_t count, const uint8_t*, uint64_t) {
  return enc_aux(host, buffer, position, budget, flags, count, 0x0D);
}
int zvkXCmd_encAuxMixStatusReport(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                                  uint64_t count, const uint8_t*, uint64_t) {
  return enc_aux(host, buffer, position, budget, flags, count, 0x00);
}

// ---- clip stores (40, 41) -------------------------------------------------------------------
int zvkXCmd_dec_CsClip(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                       uint64_t size) {
  const PktView p = own(pk);
  const uint8_t code = p[5];
  // Shortest length per code. An element holds the counted bytes plus the two length bytes, so 6,
  // 7 and 9 fit the elements of 8, 9 and 11 bytes in ZvkXcTbl_CLIP.
  const int min_l = code == 0x01 ? 7 : code == 0x02 ? 9 : 6;
  // Codes 01 and 02 have the last two bytes of their element swapped: offsets 7 and 8 of 9, or 9
  // and 10 of 11. Other codes are stored without a fix.
  Fix fix = code == 0x01   ? Fix([](const PktView&, PktSpan c) { c.swap2(7); })
            : code == 0x02 ? Fix([](const PktView&, PktSpan c) { c.swap2(9); })
                           : nullptr;
  return leaf(p, mode, flags, count, dst, size, min_l, [&]() -> long long { return p[6] <= 19 ? p[6] : -1; }, fix);
}
int zvkXCmd_dec_CsCommon(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                         uint64_t size) {
  const PktView p = own(pk);
  const int l = length16(p);
  switch (p[5]) {
    // One record without an index: the length must be exactly 132, which with the two length bytes
    // fills the 134 bytes of its row.
    case 0x01:
      if (l != 132) return 0;
      return leaf(p, mode, flags, count, dst, size, 132, []() -> long long { return 0; });
    case 0x00:
      if (l != 137) return 0;
      return leaf(
          p, mode, flags, count, dst, size, 137, [&]() -> long long { return p[6] <= 19 ? p[6] : -1; },
          [](const PktView&, PktSpan c) { c.swap2(9); });
    // Lengths 132 and 133 both pass: the upper limit is tested here, the lower one is the minimum
    // given to leaf. 133 + 2 fills the 135-byte element, so a longer answer would not fit.
    case 0x02:
      if (l > 133) return 0;
      return leaf(p, mode, flags, count, dst, size, 132, [&]() -> long long { return p[6] <= 19 ? p[6] : -1; });
    default:
      return 0;
  }
}
int zvkXCmd_enc_CsClip(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                       uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkXCmd_encStd(host, buffer, position, mode, budget, flags, count, source, size);
}
int zvkXCmd_enc_CsCommon(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                         uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkXCmd_encStd(host, buffer, position, mode, budget, flags, count, source, size);
}

// ---- DME link (A0) ---------------------------------------------------------------------------
int zvkXCmd_decDmeChAllocInfo(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                              uint64_t size) {
  const PktView p = own(pk);
  return leaf(
      p, mode, flags, count, dst, size, 4, []() -> long long { return 0; },
      [](const PktView&, PktSpan c) {
        // Packet bytes 6, 8, ..., 20: shifted left by 2, bit 7 to bit 0, bit 6 to bit 1.
        for (size_t k = 5; k <= 19 && c.has(k); k += 2) {
          // The two top bits change places on their way to the bottom, and the cast drops them
          // from the shifted value. In hexadecimal, 81 becomes 05 and 41 becomes 06.
          const uint8_t b = c[k];
          c.set(k, static_cast<uint8_t>(b << 2 | (b >> 7 & 1) | (b >> 6 & 1) << 1));
        }
      });
}
int zvkXCmd_encDmeChAllocInfo(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                              uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkXCmd_encStd(host, buffer, position, mode, budget, flags, count, source, size);
}

int zvkXCmd_decDmel_ImgBtn(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                           uint64_t size) {
  const PktView p = own(pk);
  return leaf(p, mode, flags, count, dst, size, 4, [&]() -> long long {
    // Four buttons per ME: ME 2 with button 63 (hexadecimal) gives 4 * 2 + 3 = 11, and the request
    // walk below turns 11 back into 2 and 63. The range test comes first because btn is unsigned
    // and a smaller value would wrap in the subtraction.
    const unsigned me = p[6], btn = p[7];
    return me <= 5 && btn >= 0x60 && btn <= 0x63 ? 4ll * me + (btn - 0x60) : -1;
  });
}
int zvkXCmd_encDmel_ImgBtn(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                           uint64_t count, const uint8_t*, uint64_t) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = static_cast<uint8_t>(i / 4);
    b[position + 1] = static_cast<uint8_t>(0x60 + i % 4);
    return position + 2;
  });
}

// ---- GPI (A4) ---------------------------------------------------------------------------------
int zvkXCmd_decGpiInputStatus(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                              uint64_t size) {
  const PktView p = own(pk);
  if (length16(p) < 2) return 0;
  const int r = store_raw(p, mode, flags, count, dst, size, 0);
  // The follow-up message goes out only for an answer that was stored; a mark pass and a refused
  // answer leave it alone.
  if (r == 1 && mode != kZvkModeMark) call(S().Gpi_SndSwrInpMsg);
  return r;
}
int zvkXCmd_decGpiOutputStatus(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                               uint64_t size) {
  const PktView p = own(pk);
  return leaf(p, mode, flags, count, dst, size, 4, []() -> long long { return 0; }, swap_5);
}

// The panel's GPI input message: 0A, length 4 (panel order), A4, 90, the
// inverted input port bitmap as a 16-bit value (panel order, high byte 00).
int Gpi_MakSwrInpMsg(uint8_t* buffer) {
  // With no slot installed the value is 00FF: the bitmap is inverted, so eight ones stand for no
  // input set. The low byte goes out first, as FF 00. The caller's buffer must hold 7 bytes.
  const uint16_t v = S().Gpi_MakSwrInpMsg ? S().Gpi_MakSwrInpMsg() : 0x00FF;
  const uint8_t msg[7] = {kRov3Pid, 0x04, 0x00, 0xA4, 0x90, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  memcpy(buffer, msg, sizeof msg);
  return static_cast<int>(sizeof msg);
}
int zvkXCmd_encGpiInputStatus(int host, uint8_t* buffer, int, int mode, int* budget, uint32_t*, uint64_t,
                              const uint8_t*, uint64_t) {
  if (!buffer || !budget || mode != 0) return 0;
  // A result of 0 means the walk is not complete: the budget is spent or the send failed. The
  // budget drops only after a send that worked.
  if (*budget <= 0) return 0;
  const int n = Gpi_MakSwrInpMsg(buffer);
  if (DuvCmd_Send(host, buffer, n, 2, 0) != 1) return 0;
  --*budget;
  return 1;
}

// ---- system tally bank (A3), status only ---------------------------------------------------------
namespace {
// Accepts the buses 1 to 48, 57 to 80, 85 and 86. The element index is still bus - 1, so these
// decoders never fill the elements 48 to 55 and 80 to 83 of the 86.
bool stally_bus(unsigned bus) {
  return bus >= 1 && bus <= 86 && !(bus >= 49 && bus <= 56) && !(bus >= 81 && bus <= 84);
}
}  // namespace

int zvkXCmd_decStallyActInfo(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                             uint64_t size) {
  const PktView p = own(pk);
  return leaf(p, mode, flags, count, dst, size, 3, [&]() -> long long { return stally_bus(p[5]) ? p[5] - 1 : -1; });
}

int zvkXCmd_decStallyOutInfo(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                             uint64_t size) {
  const PktView p = own(pk);
  const unsigned bus = p[5];
  if (length16(p) < 3 || !stally_bus(bus)) return 0;
  int set = 0;
  // Bytes 6 to 10 are a 40-bit map, and one byte follows for each bit set, so the length has to be
  // 3 + 5 + set. With the map 80 00 00 00 01, set is 2, the length 10 and the packet 13 bytes. The
  // unpacking below relies on this check for its reads past byte 10.
  for (size_t k = 6; k <= 10; ++k) set += std::popcount(static_cast<unsigned>(p[k]));
  if (length16(p) != 8 + set || !p.has(0, static_cast<size_t>(11 + set))) return 0;
  const uint64_t i = bus - 1;
  if (mode == kZvkModeMark) return mark(flags, count, i);
  constexpr size_t kElem = 50;
  // The count is tested before it divides, and an element must have room for the 50 bytes written,
  // as 4300 / 86 in the table gives.
  if (count == 0 || i >= count || !dst || size / count < kElem) return 0;
  // The image element has a fixed layout where the packet's varies: the length 48 (50 - 2) low
  // byte first, group, command, bus, five map bytes, then 40 places. A place whose bit is clear
  // stays 0.
  uint8_t e[kElem] = {0x30, 0x00, 0xA3, 0x89, static_cast<uint8_t>(bus)};
  for (size_t k = 0; k < 5; ++k) e[5 + k] = p[6 + k];
  size_t next = 11;
  // Bit 0 is the top bit of byte 6 and bit 39 the lowest of byte 10. With the map above, packet
  // byte 11 goes to e[10] and byte 12 to e[49].
  for (int bit = 0; bit < 40; ++bit)
    if (p[6 + bit / 8] >> (7 - bit % 8) & 1) e[10 + bit] = p[next++];
  memcpy(dst + i * (size / count), e, kElem);
  if (flags) cmd_flag_set(flags, i);
  return 1;
}

int zvkXCmd_decRawTally(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                        uint64_t size) {
  const PktView p = own(pk);
  return leaf(p, mode, flags, count, dst, size, 4,
              [&]() -> long long { return p[6] <= 5 && p[7] <= 7 ? p[7] + 8ll * p[6] : -1; });
}

// Items 01 and 02 of the raw tally describe the same DME wipe bus: an
// answer for either writes both.
int zvkXCmd_decRawTallyMisc(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                            uint64_t size) {
  const PktView p = own(pk);
  const uint8_t code = p[5];
  const unsigned me = p[6];
  // Bytes 1 to 11 (code 01) or 1 to 12 (code 02) are copied: the length
  // must reach them.
  const int need = code == 0x01 ? 9 : 10;
  if ((code != 0x01 && code != 0x02) || me > 5 || length16(p) < need) return 0;
  // Marking touches only the item that was answered; writing both items belongs to a real store.
  if (mode == kZvkModeMark) return mark(flags, count, me);
  const Sibling s1 = sibling(ZvkXcTbl_ME_RAW, code, 0x01, flags, dst);
  const Sibling s2 = sibling(ZvkXcTbl_ME_RAW, code, 0x02, flags, dst);
  // Testing count <= me first also keeps a count of 0 out of the divisions.
  if (!s1.dst || !s2.dst || s1.count <= me || s2.count <= me || s1.size / s1.count < 11 || s2.size / s2.count < 12)
    return 0;
  uint8_t* e1 = s1.dst + me * (s1.size / s1.count);
  uint8_t* e2 = s2.dst + me * (s2.size / s2.count);
  const int unit = unit_of(dst);
  if (code == 0x01) {
    p.copy(1, e1, 11);
    std::swap(e1[0], e1[1]);
    p.copy(1, e2, 11);
    // An item 01 answer is one byte short for item 02. The length is set to 12 - 2 = 10, low byte
    // first, and in the last byte only the two lowest bits change, to 2; the upper six keep what
    // the image held.
    e2[0] = 10;
    e2[1] = 0;
    e2[11] = static_cast<uint8_t>((e2[11] & ~3u) | 2u);
    if (unit == 1) call(S().KyLcdSetDmeWipeBus, static_cast<int>(me), 2);
  } else {
    p.copy(1, e2, 12);
    std::swap(e2[0], e2[1]);
    p.copy(1, e1, 11);
    // Item 01 takes the first 11 bytes of the same answer, so its length becomes 11 - 2 = 9.
    e1[0] = 9;
    e1[1] = 0;
    const uint8_t b = p[12];
    // Bit 1 wins over bit 0: low bits of 0, 1, 2 and 3 give 0, 1, 2 and 2. Only the image of unit
    // 1 is passed on to the LCD.
    if (unit == 1) call(S().KyLcdSetDmeWipeBus, static_cast<int>(me), b & 2 ? 2 : b & 1);
  }
  if (s1.flags) cmd_flag_set(s1.flags, me);
  if (s2.flags) cmd_flag_set(s2.flags, me);
  return 1;
}

// ---- system setup (A1) -----------------------------------------------------------------------
int zvkXCmd_decSspSetupFixed(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                             uint64_t size) {
  const PktView p = own(pk);
  const unsigned entry = p[5];
  const int r = leaf(p, mode, flags, count, dst, size, 3, [&]() -> long long { return entry <= 47 ? entry : -1; },
                     swap_6);
  if (r != 1 || mode == kZvkModeMark) return r;
  const int unit = unit_of(dst) - 1;  // 0 or 1
  for (int slot = 0; slot < 2; ++slot) {
    call(S().tally_ZvkKind_check);
    const int id = S().tallyZvkID ? S().tallyZvkID(slot) : -1;
    // A slot takes the pair only when its id is the number of the unit whose image was just
    // written, so the other unit's fixed tally stays as it is. The default id -1 matches neither.
    if ((id == 0 || id == 1) && id == unit && S().tallyFixInfo) {
      if (uint16_t* pair = S().tallyFixInfo(id, static_cast<int>(entry))) {
        // The length marks the pair new for the Tally thread: written last.
        std::atomic_ref<uint16_t>(pair[1]).store(static_cast<uint16_t>(p[6] * 256 + p[7]), std::memory_order_relaxed);
        // Release order makes the value stored above visible to a thread that reads this length
        // with acquire order. With a relaxed store here, the new length could be seen together
        // with the old value.
        std::atomic_ref<uint16_t>(pair[0]).store(static_cast<uint16_t>(length16(p)), std::memory_order_release);
      }
    }
  }
  call(S().stally_fixed_info_check);
  return 1;
}
int zvkXCmd_encSspSetupFixed(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                             uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkXCmd_encStd(host, buffer, position, mode, budget, flags, count, source, size);
}

int zvkXCmd_decSspSetupAuxName(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                               uint64_t size) {
  const PktView p = own(pk);
  const int r = leaf(p, mode, flags, count, dst, size, 3, [&]() -> long long { return p[5] <= 47 ? p[5] : -1; });
  if (r == 1 && mode != kZvkModeMark) call(S().stally_auxname_info_check);
  return r;
}
int zvkXCmd_encSspSetupAuxName(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                               uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkXCmd_encStd(host, buffer, position, mode, budget, flags, count, source, size);
}

// Character setting: never taken from an answer; at link start the panel
// writes it.
int zvkXCmd_decCharacterStd(const PktView&, int, int, uint32_t*, uint64_t, uint8_t*, uint64_t) { return 0; }
int zvkXCmd_encCharacterStd(int host, uint8_t* buffer, int, int, int* budget, uint32_t*, uint64_t,
                            const uint8_t* source, uint64_t size) {
  if (!buffer || !budget || buffer[5] != 0x07) return 1;
  if (*budget <= 0) return 0;
  // The request image is never filled here, so the parameters are zeros.
  auto at = [&](size_t k) -> uint8_t { return source && k < size ? source[k] : 0; };
  // The length 7 goes out high byte first, unlike the panel-order 04 00 of the GPI message. Image
  // offsets 5 to 8 stand for packet bytes 6 to 9, and the middle pair is swapped back to packet
  // order.
  const uint8_t msg[10] = {kRov3Pid, 0x00, 0x07, 0xA1, 0x99, 0x07, at(5), at(7), at(6), at(8)};
  memcpy(buffer, msg, sizeof msg);
  if (DuvCmd_Send(host, buffer, 10, 2, 0) != 1) return 0;
  --*budget;
  return 1;
}

// Rear board self-diagnosis (A1 9B 80, 82, 85: by board 0 to 19).
#define ZVKX_REAR(name)                                                                                          \
  int zvkXCmd_dec##name(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,        \
                        uint64_t size) {                                                                         \
    const PktView p = own(pk);                                                                                   \
    return leaf(p, mode, flags, count, dst, size, 5, [&]() -> long long { return p[6] <= 19 ? p[6] : -1; });    \
  }                                                                                                              \
  int zvkXCmd_enc##name(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,        \
                        uint64_t count, const uint8_t* source, uint64_t size) {                                  \
    return zvkXCmd_encStd(host, buffer, position, mode, budget, flags, count, source, size);                     \
  }
// Each use defines a decoder and a request function whose names the rows of ZvkXcTbl_SELF_DIAG
// paste together again, so a rename here needs the same change there.
ZVKX_REAR(SelfdiagRearBoardID)
ZVKX_REAR(SelfdiagRearTemp)
ZVKX_REAR(SelfdiagRearFunc)
#undef ZVKX_REAR

int zvkXCmd_dec_Me_Split_Mode(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                              uint64_t size) {
  const PktView p = own(pk);
  const int r = leaf(p, mode, flags, count, dst, size, 4, [&]() -> long long { return p[6] <= 1 ? p[6] : -1; });
  if (r == 1 && mode != kZvkModeMark) call(S().pnu_x_key_deleg_init);
  return r;
}
int zvkXCmd_enc_Me_Split_Mode(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                              uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkXCmd_encStd(host, buffer, position, mode, budget, flags, count, source, size);
}

// System transition settings (A1 92).
int zvkXCmd_decSysTransStd(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                           uint64_t size) {
  const PktView p = own(pk);
  // Two elements per ME: a 2 in packet byte 7 picks the odd one, any other value the even one. ME
  // 3 with 2 gives 2 * 3 + 1 = 7.
  return leaf(p, mode, flags, count, dst, size, 5,
              [&]() -> long long { return p[6] <= 5 ? 2ll * p[6] + (p[7] == 2) : -1; });
}
int zvkXCmd_encSysTransStdMainSub(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                                  uint64_t count, const uint8_t*, uint64_t) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = static_cast<uint8_t>(i / 2);
    b[position + 1] = ms(i % 2);
    return position + 2;
  });
}
int zvkXCmd_encSysTransStd(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* flags,
                           uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkXCmd_encStd(host, buffer, position, mode, budget, flags, count, source, size);
}

int zvkXCmd_decPgmOutMode(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                          uint64_t size) {
  const PktView p = own(pk);
  const unsigned me = p[6];
  if (length16(p) < 5 || me > 5) return 0;
  if (mode == kZvkModeMark) return mark(flags, count, me);
  // Read before the store, so that the old mode can be compared with the reported one. With no
  // slot installed the old mode counts as 0.
  const int current = S().xptTally_getPgmOutMode ? S().xptTally_getPgmOutMode(static_cast<int>(me)) : 0;
  // True only for a change into or out of mode 4: 3 to 4 and 4 to 1 count, 4 to 4 and 1 to 3 do
  // not.
  const bool switch4 = (p[7] == 4) != (current == 4);
  if (switch4) call(S().procTypeName_forXptAssignedDestination);
  const PktSpan c = store(p, flags, count, dst, size, me);
  // The destination call runs before the new mode is stored and the reconnect after it. The
  // reconnect also comes before the test of the store, so both halves of the switch run even if
  // nothing was stored.
  if (switch4) call(S().lgBlock_Re_connectPhsDev);
  if (!c.data()) return 0;
  if (!S().prg2modeCheck || S().prg2modeCheck(static_cast<int>(me)) != 1)
    call(S().pnlStup_McroButtonAssign_MainSub2PrePost, static_cast<int>(me));
  return 1;
}

int zvkXCmd_decSysTransMeOutAssign(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                                   uint64_t size) {
  const PktView p = own(pk);
  return leaf(p, mode, flags, count, dst, size, 5,
              [&]() -> long long { return p[6] <= 5 && p[7] <= 5 ? p[7] + 6ll * p[6] : -1; });
}
int zvkXCmd_encSysTransMeOutAssign(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                                   uint64_t count, const uint8_t*, uint64_t) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = static_cast<uint8_t>(i / 6);
    b[position + 1] = static_cast<uint8_t>(i % 6);
    return position + 2;
  });
}

// Key setup: the table beside the image takes every group; the image item
// only group 2.
int zvkXCmd_decSysTransMeCfgKeySetupAll(const PktView& pk) {
  const PktView p = own(pk);
  const unsigned me = p[6], sel = p[7], key = p[8];
  // `sel` carries two fields: bits 5 and 6 are the group, bits 0 to 4 the entry. 41 (hexadecimal)
  // is group 2, entry 1.
  const unsigned group = (sel >> 5) & 3, entry = sel & 0x1F;
  const unsigned entries = group <= 1 ? 6 : 3;
  const size_t n = static_cast<size_t>(length16(p)) + 2;
  // These tests bound the address below, and n > 9 would run into the next key's record. Groups 2
  // and 3 hold only 3 entries, though each group has room for six (432 = 6 * 72).
  if (length16(p) < 5 || me > 5 || key > 7 || sel >= 0x80 || entry >= entries || n > 9) return 0;
  // Eight keys of 9 bytes make an entry. ME 1, sel 41 (hexadecimal), key 2 lands at 2160 + 2 * 432
  // + 72 + 2 * 9 = 3114.
  uint8_t* rec = ME_CFG_PGM_PVW_KEY_SETUP + me * 2160 + group * 432 + entry * 72 + key * 9;
  if (!p.copy(1, rec, n)) return 0;
  std::swap(rec[0], rec[1]);
  return 1;
}
int zvkXCmd_decSysTransMeCfgKeySetup(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count,
                                     uint8_t* dst, uint64_t size) {
  const PktView p = own(pk);
  const unsigned me = p[6], sel = p[7], key = p[8];
  // The result is not used: an answer for group 0 or 1 can fill the table and still get -1 from
  // the index below. A mark pass leaves the table alone.
  if (mode != kZvkModeMark) zvkXCmd_decSysTransMeCfgKeySetupAll(p);
  // Three entries of 8 keys per ME: ME 1, sel 41 (hexadecimal), key 2 gives 2 + 8 * (1 + 3) = 34.
  return leaf(p, mode, flags, count, dst, size, 5, [&]() -> long long {
    return me <= 5 && sel >= 0x40 && sel <= 0x42 && key <= 7 ? key + 8ll * ((sel - 0x40) + 3 * me) : -1;
  });
}
int zvkXCmd_encSysTransMeCfgKeySetup(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                                     uint64_t count, const uint8_t*, uint64_t) {
  // Reverses the decoder's index: 34 gives ME 34 / 24 = 1, sel 40 + 10 / 8 = 41 (hexadecimal) and
  // key 34 % 8 = 2. Change the two together.
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = static_cast<uint8_t>(i / 24);
    b[position + 1] = static_cast<uint8_t>(0x40 + (i % 24) / 8);
    b[position + 2] = static_cast<uint8_t>(i % 8);
    return position + 3;
  });
}

int zvkXCmd_decDskBkgd(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                       uint64_t size) {
  const PktView p = own(pk);
  return leaf(p, mode, flags, count, dst, size, 5,
              [&]() -> long long { return p[6] == 0 && p[7] <= 3 ? p[7] : -1; });
}
int zvkXCmd_encDskBkgd(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags, uint64_t count,
                       const uint8_t*, uint64_t) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    b[position] = 0;
    b[position + 1] = static_cast<uint8_t>(i);
    return position + 2;
  });
}

// Background bus assignment: only the entries 00 to 05 of an ME have a
// place; the item is never asked for.
int zvkXCmd_decSysTransBkgdBusAsgn(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                                   uint64_t size) {
  const PktView p = own(pk);
  // Each ME has 30 elements in the row (180 / 6), of which the first six are used: ME 2, entry 4
  // gives 4 + 60 = 64. Packet byte 8 is only checked, not part of the index.
  return leaf(p, mode, flags, count, dst, size, 5, [&]() -> long long {
    return p[6] <= 5 && p[8] <= 6 && p[7] <= 5 ? p[7] + 30ll * p[6] : -1;
  });
}
int zvkXCmd_encSysTransBkgdBusAsgn(int, uint8_t*, int, int, int* budget, uint32_t* flags, uint64_t count,
                                   const uint8_t*, uint64_t) {
  // Sends nothing, clears no flag and spends no budget. The walk counts as unfinished only if an
  // element is still flagged while the budget is gone.
  if (!budget || !flags) return 1;
  for (uint64_t i = 0; i < count; ++i)
    if (cmd_flag_test(flags, i) && *budget <= 0) return 0;
  return 1;
}

int zvkXCmd_decSysTransSubKeyMode(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                                  uint64_t size) {
  const PktView p = own(pk);
  const int r = leaf(p, mode, flags, count, dst, size, 0, [&]() -> long long { return p[6] <= 5 ? p[6] : -1; });
  if (r == 1 && mode != kZvkModeMark) call(S().pnu_x_key_deleg_init);
  return r;
}

int isSysStup_SubKey_CombineMode(int me) {
  // Looks at the image of unit 1 only. Offset 6 is packet byte 7, the last of the 7-byte element,
  // and 0 there gives the result 1. Without an element the result is 0.
  const uint8_t* e = zvkXCmd_SysTransElement(ZvkXBuf_TallyUnit(1), 0x2F, static_cast<uint64_t>(me));
  return e && me >= 0 && e[6] == 0 ? 1 : 0;
}

// Video-processor setup (A1 A0 10, 88-8C): by panel primitive number.
int zvkXCmd_decSetupVprocStd(const PktView& pk, int, int mode, uint32_t* flags, uint64_t count, uint8_t* dst,
                             uint64_t size) {
  const PktView p = own(pk);
  if (length16(p) < 5) return 0;
  // The answer carries a 16-bit number, high byte first, while the array runs by the panel's own
  // number, so it is converted before it is held against the 196 elements of the rows. The request
  // walk converts the other way through PrimNoConvTbl.
  const int prim = SspPrimToPnlPrimNo(p.be16(6));
  if (prim >= 196) return 0;
  return zvkXCmd_decIndex(prim, p, mode, flags, count, dst, size);
}
int zvkXCmd_encSetupVprocStd(int host, uint8_t* buffer, int position, int, int* budget, uint32_t* flags,
                             uint64_t count, const uint8_t*, uint64_t) {
  return requests(host, buffer, budget, flags, count, [&](uint8_t* b, uint64_t i) {
    const uint16_t code = PrimNoConvTbl[i % kPrimNoCount];
    b[position] = static_cast<uint8_t>(code >> 8);
    b[position + 1] = static_cast<uint8_t>(code);
    return position + 2;
  });
}

// The neighbours these items call that exist in the libraries below.
void zvkXCmd_InstallNeighbours() {
  // Run this before answers arrive that need these slots: while one is empty, call() passes over
  // it and the reconnect or wipe bus update does not happen.
  CmdCtrlSlots& s = CmdCtrlSlots_Get();
  // A program-out mode report re-connects the modules on "Panel Main",
  // the owner of the block model, at its next pass.
  s.lgBlock_Re_connectPhsDev = LgBlock_ReconnectFromAnyThread;
  s.KyLcdSetDmeWipeBus = KyLcdSetDmeWipeBus;
  s.Setup_IsDmeWipeBeep = Setup_IsDmeWipeBeep;
}
