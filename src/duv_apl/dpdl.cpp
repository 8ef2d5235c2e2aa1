// DME dual-link remapping of outgoing SDP and KFP packets and of received
// SDP answers.
#include "duv_apl/dpdl.h"

#include <initializer_list>

#include "duv/pktview.h"
#include "duv_apl/duv_apl.h"

// Two tables in one, for hosts 3 to 6. Index host - 3 gives the host to report (3 and 4 become 3,
// 5 and 6 become 4); index host + 1 gives the shift for the channel bits (0, 2, 0, 2).
const uint8_t hostIdTbl[8] = {3, 3, 4, 4, 0, 2, 0, 2};
// Read by DPDL_DME_SendCmdChange with target t = 3 or 4: t - 3 gives the target for upper channels
// only (4, 6), t - 1 for lower channels only (3, 5), and t + 1 for both (131, 132).
const uint8_t host_cm34[8] = {4, 6, 3, 5, 131, 132, 0, 0};

namespace {

// ---- KFP ------------------------------------------------------------------------------
// Channel-bit byte positions by KFP command (byte 4); `lists`: the
// command carries timeline-block lists from byte 8.
struct KfRow {
  uint8_t lo, hi;  // command range
  bool lists;
  uint32_t positions;  // bit p: byte p carries channel bits
};
constexpr uint32_t P(std::initializer_list<int> ps) {
  uint32_t m = 0;
  for (int p : ps) m |= 1u << p;
  return m;
}
// The ranges do not overlap, so the order of rows is free. A command missing here is not an error:
// DPDL_KFfunc sends it to both halves unchanged.
constexpr KfRow kKfRows[] = {
    {0x05, 0x06, true, P({6, 7})},  {0x0E, 0x0E, true, P({6, 7})},  {0x07, 0x07, false, P({6, 7})},
    {0x21, 0x21, false, P({6, 7})}, {0x20, 0x20, false, P({5, 6})}, {0x24, 0x24, false, P({5, 6})},
    {0x22, 0x23, false, P({5, 6, 11, 12})}, {0x25, 0x26, false, P({5, 6, 11, 12})},
    {0x27, 0x28, false, P({5, 6})}, {0x2A, 0x2C, false, P({5, 6})}, {0x2E, 0x2F, false, P({5, 6})},
    {0x34, 0x34, false, P({5, 6})},
    {0x31, 0x31, false, P({6, 7, 10, 11, 14, 15, 18, 19, 22, 23, 26, 27})},
    {0xB1, 0xB2, false, P({6, 7, 10, 11, 14, 15, 18, 19, 22, 23, 26, 27})},
};
constexpr int kKfMaxPos = 31;

const KfRow* kf_row(uint8_t command) {
  for (const KfRow& r : kKfRows)
    if (command >= r.lo && command <= r.hi) return &r;
  return nullptr;
}

// Puts a timeline-block list in place from byte 8.
void put_list(uint8_t* packet, int* length, const uint8_t* list, uint8_t n) {
  // Byte 1 counts what follows the first two bytes: a list of 2 gives byte 1 = 8 and length 10.
  packet[1] = static_cast<uint8_t>(n + 6);
  for (int i = 0; i < n; ++i) packet[8 + i] = list[i];
  *length = n + 8;
  // The last entry must have bit 7 clear. An empty list has no last entry, and without the test
  // byte 7 would be changed instead.
  if (n) packet[*length - 1] &= 0x7F;
}

// ---- SDP ------------------------------------------------------------------------------
// Commands taking part in the channel remap: group, code range, and the
// codes of that range left out.
struct ChkRow {
  uint8_t group;
  uint16_t lo, hi;
};
// Codes of "all but" rows are listed as the ranges they keep.
constexpr ChkRow kChkRows[] = {
    {0x12, 0x80, 0x86}, {0x12, 0x88, 0x8B}, {0x12, 0xB0, 0xB3},
    {0x92, 0x80, 0x86}, {0x92, 0x88, 0x8B}, {0x92, 0xB0, 0xB3}, {0x92, 0x90, 0x90},
    {0x15, 0x80, 0x81}, {0x95, 0x80, 0x81}, {0x97, 0x80, 0x81},
    {0x70, 0x00, 0x00}, {0x70, 0x20, 0x22}, {0x70, 0x68, 0x68},
    {0xB0, 0x00, 0x03},
};
constexpr uint8_t kChkAll[] = {0x43, 0x48, 0x52, 0x53, 0x5B, 0x68, 0x96, 0xC3, 0xC4, 0xC8,
                               0xC9, 0xCA, 0xD3, 0xD4, 0xDB, 0xDC, 0xE8};
struct ChkBut {
  uint8_t group;
  uint16_t out[6];  // codes left out, 0xFFFF ends
};
constexpr ChkBut kChkBut[] = {
    {0x32, {0x18, 0x50, 0xFFFF}},       {0xB2, {0x18, 0x50, 0xFFFF}},
    {0x34, {0x20, 0x21, 0x50, 0x51, 0xFFFF}}, {0xB4, {0x20, 0x21, 0x50, 0x51, 0xFFFF}},
    {0x50, {0x20, 0x21, 0x22, 0x60, 0x61, 0xFFFF}}, {0xD0, {0x20, 0x21, 0x22, 0x60, 0x61, 0xFFFF}},
    {0xD1, {0x20, 0x21, 0x22, 0x60, 0x61, 0xFFFF}}, {0xD2, {0x20, 0x21, 0x22, 0x60, 0x61, 0xFFFF}},
    {0x58, {0x08, 0x09, 0x0A, 0x0B, 0xFFFF}},       {0xD8, {0x08, 0x09, 0x0A, 0x0B, 0xFFFF}},
    {0xD9, {0x08, 0x09, 0x0A, 0x0B, 0xFFFF}},       {0xDA, {0x08, 0x09, 0x0A, 0x0B, 0xFFFF}},
};

// Keeps the low two bits of each half byte and moves them up by the shift: 21 with shift 2 becomes
// 84.
uint8_t remap_bits(uint8_t b, int shift) { return static_cast<uint8_t>((b & 0x33) << shift); }

// This range keeps both indexes into hostIdTbl, host - 3 and host + 1, inside the table.
bool host_ok(int host) { return host >= 3 && host <= 6; }

// Six bytes are needed because callers go on to read the code in bytes 4 and 5. The count in byte
// 1 may be smaller than the buffer but must not reach beyond it.
bool sdp_header(const uint8_t* packet, int length) {
  return packet && length >= 6 && packet[0] == 8 && packet[1] + 2 <= length;
}
uint16_t code_of(const uint8_t* p) { return static_cast<uint16_t>(p[4] << 8 | p[5]); }

// ---- slot adapters ----------------------------------------------------------------------
int slot_send_change(int target, uint8_t* packet, int length, uint8_t* second_byte2) {
  // Returning the target as given means no change; packet and *second_byte2 are then untouched.
  if (!sdp_header(packet, length) || (target != 3 && target != 4)) return target;
  if (!DPDL_DME_ChkCmd_common(packet[3], code_of(packet))) return target;
  uint8_t first = 0, second = 0;
  int t = target;
  // Works on a copy of the target, and byte 2 is written only after success.
  if (!DPDL_DME_SendCmdChange(&t, packet, &first, &second)) return target;
  packet[2] = first;
  *second_byte2 = t == kDuvTargetDpdl34 || t == kDuvTargetDpdl56 ? second : first;
  return t;
}

int slot_ss_cm(uint8_t* packet, int length, uint8_t* second_value) {
  if (!sdp_header(packet, length)) return -1;
  return DPDL_DMESend_Change_SS_CM(packet, length, second_value);
}

}  // namespace

// ---- KFP ---------------------------------------------------------------------------------
int DPDL_KFfunc(int* target, uint8_t* packet, int* length, DpdlKfSplit* split) {
  *split = DpdlKfSplit{};
  // Byte 4 must exist. The split is already cleared here, so after this early return
  // DPDL_KFfuncCH34 finds chCnt 0 and does nothing.
  if (!packet || *length < 5) return 1;
  const uint8_t command = packet[4];
  split->command = command;
  const KfRow* row = kf_row(command);
  bool second_half = false;
  if (row) {
    split->chCnt = row->positions;
    if (row->lists) {
      // The k-th set channel bit of bytes 6 and 7 (bits 0-3) goes with the
      // value at byte 8 + k: channels 0-1 to the first list, 2-3 to the second.
      int k = 0;
      // Has to run before the loop below, which clears bits 2 and 3 of bytes 6 and 7. With byte 6
      // = 05 and byte 7 = 00, the value at byte 8 goes to block1 and the one at byte 9 to block2.
      for (int at = 6; at <= 7 && at < *length; ++at)
        for (int bit = 0; bit < 4; ++bit) {
          if (!((packet[at] >> bit) & 1)) continue;
          const int v = 8 + k++;
          // k has already advanced, so a value missing at the end does not shift the others.
          if (v >= *length) continue;
          if (bit < 2 && split->len1 < 4) split->block1[split->len1++] = packet[v];
          if (bit >= 2 && split->len2 < 4) split->block2[split->len2++] = packet[v];
        }
    }
    for (int p = 4; p <= kKfMaxPos && p < *length; ++p) {
      if (!((row->positions >> p) & 1)) continue;
      const uint8_t b = packet[p];
      if (b & 0x0C) second_half = true;
      // Channels 2-3 move down to bits 0-1 for the second half, and bit 7 goes to both halves: 8D
      // leaves 81 in the packet and 83 in chData.
      split->chData[p] = static_cast<uint8_t>((b & 0x80) | ((b >> 2) & 0x03));
      packet[p] = b & 0x83;
    }
    // Comes last because it overwrites the values from byte 8 on and changes *length.
    if (row->lists) put_list(packet, length, split->block1, split->len1);
  }
  // Both halves when one has channels there, or when the command has none.
  if ((second_half || !row) && (*target == 3 || *target == 4))
    *target = *target == 3 ? kDuvTargetDpdl34 : kDuvTargetDpdl56;
  return 1;
}

void DPDL_KFfuncCH34(uint8_t* packet, int* length, const DpdlKfSplit* split) {
  // Turns the first-half packet left by DPDL_KFfunc into the second half, in place. The first half
  // must be sent or copied before this call if both use the same buffer.
  if (!packet || !split || split->chCnt == 0) return;  // no channel bytes: the second half is the same
  for (int p = 4; p <= kKfMaxPos && p < *length; ++p)
    if ((split->chCnt >> p) & 1) packet[p] = split->chData[p];
  const KfRow* row = kf_row(split->command);
  if (row && row->lists) put_list(packet, length, split->block2, split->len2);
}

// ---- SDP ---------------------------------------------------------------------------------
int DPDL_DME_ChkCmd_common(uint8_t group, uint16_t code) {
  // No group stands in more than one of the three tables, so the order of these searches does not
  // affect the result.
  for (const ChkRow& r : kChkRows)
    if (r.group == group && code >= r.lo && code <= r.hi) return 1;
  for (uint8_t g : kChkAll)
    if (g == group) return 1;
  // Here a listed code is the exception: for group 32, code 0050 gives 0 and 0051 gives 1. A group
  // found in no table gives 0.
  for (const ChkBut& r : kChkBut) {
    if (r.group != group) continue;
    for (uint16_t out : r.out) {
      if (out == 0xFFFF) break;
      if (out == code) return 0;
    }
    return 1;
  }
  return 0;
}

int DPDL_DME_SendCmdChange(int* target, const uint8_t* packet, uint8_t* first, uint8_t* second) {
  const uint8_t b = packet[2];
  // Folds both half bytes together, so bits 0-1 of c stand for the lower channels and bits 2-3 for
  // the upper ones.
  const unsigned c = (b & 0x0F) | (b >> 4);
  const int t = *target;
  if (t != 3 && t != 4) return 0;
  // With channels on both sides the byte is split: 41 gives c = 5, first = 01 and second = 10.
  // With upper channels only, 84 becomes 21 for both; with lower channels only the byte stays.
  if ((c & 0x0C) && (c & 0x03)) {
    *target = host_cm34[t + 1];
    *first = b & 0x33;
    *second = (b >> 2) & 0x33;
  } else if (c & 0x0C) {
    *target = host_cm34[t - 3];
    *first = static_cast<uint8_t>(b >> 2);
    *second = *first;
  } else if (c & 0x03) {
    *target = host_cm34[t - 1];
    *first = b;
    *second = b;
  } else {
    return 0;
  }
  return 1;
}

int DPDL_DME_Check_SS_CM(const uint8_t* packet, int length) {
  // Returns the position of the channel byte, 255 for the form with two such bytes, or 0 when
  // there is nothing to remap. Groups 68 and E8 both qualify.
  if (!sdp_header(packet, length) || (packet[3] & 0x7F) != 0x68) return 0;
  const unsigned n = packet[1];
  const uint16_t code = code_of(packet);
  int pos = 0;
  if (code == 0x0010 || code == 0x0011 || code == 0x0015) {
    pos = 8;
  } else if (code == 0x0020 && n == 8) {
    return 255;
  } else if (n == 6) {
    static constexpr uint16_t kCodes[] = {0x0021, 0x0022, 0x1001, 0x1002, 0x1010, 0x1011, 0x1012, 0x1020,
                                          0x1021, 0x1022, 0x1040, 0x1041, 0x1043, 0x1044};
    for (uint16_t k : kCodes)
      if (k == code) pos = 7;
  }
  // The packet's last byte is n + 1, so code 0010 with n = 6 gives 0, since byte 8 would lie
  // behind the last byte, 7.
  return pos && pos <= static_cast<int>(n) + 1 ? pos : 0;  // the byte must lie inside the packet
}

int DPDL_DMESend_Change_SS_CM(uint8_t* packet, int length, uint8_t* second) {
  const int pos = DPDL_DME_Check_SS_CM(packet, length);
  // 255 is a marker and not a position, so the two-byte form is left alone when sending.
  if (pos == 0 || pos == 255) return -1;
  const uint8_t b = packet[pos];
  // Splits as for byte 2 of the SDP header: 85 leaves 01 in the packet and gives 21 as the second
  // value. A byte with no channel bits ends in the last branch as 0 for both.
  if ((b & 0xCC) && (b & 0x33)) {
    packet[pos] = b & 0x33;
    *second = (b >> 2) & 0x33;
  } else if (b & 0xCC) {
    packet[pos] = (b >> 2) & 0x33;
    *second = packet[pos];
  } else {
    packet[pos] = b & 0x33;
    *second = packet[pos];
  }
  return pos;
}

// ---- receive -----------------------------------------------------------------------------
int DPDL_DME_DecChange_GUI_PNL_Common(int host, uint8_t* packet, int length) {
  if (!host_ok(host) || !sdp_header(packet, length)) return host;
  if (!DPDL_DME_ChkCmd_common(packet[3], code_of(packet))) return host;
  // Undoes the split of the send side: an answer from host 4 with byte 2 = 21 becomes 84 and is
  // reported as host 3.
  packet[2] = remap_bits(packet[2], hostIdTbl[host + 1]);
  return hostIdTbl[host - 3];
}

int DPDL_DME_DecChange_SS_CM(int host, uint8_t* packet, int length) {
  if (!host_ok(host)) return host;
  const int pos = DPDL_DME_Check_SS_CM(packet, length);
  if (pos == 0) return host;
  // The same shifts that hostIdTbl holds for these hosts. Unlike the byte 2 remap, this function
  // leaves the host number as it is.
  const int shift = host == 4 || host == 6 ? 2 : 0;
  // Built only after DPDL_DME_Check_SS_CM has accepted the header, which rules out a null packet
  // and a count beyond length.
  PktSpan span(packet, static_cast<size_t>(packet[1]) + 2);
  const int at[2] = {pos == 255 ? 8 : pos, pos == 255 ? 9 : -1};  // the two-byte form: bytes 8 and 9
  for (int a : at)
    if (a > 0 && span.has(static_cast<size_t>(a)))
      span.set(static_cast<size_t>(a), remap_bits(span[static_cast<size_t>(a)], shift));
  return host;
}

// 1 means that byte 2 and the host are both remapped, 2 that only the host is, and 0 that the
// answer stays as it is.
int DPDL_DME_CmdChk_PNL(uint8_t group, uint16_t code) {
  if (group == 0x80 && code == 0x0081) return 1;
  if (group == 0x80 && (code == 0x0000 || code == 0x0080 || code == 0x0085)) return 2;
  if (group == 0x82 && (code == 0x0050 || code == 0x0053)) return 2;
  if (group == 0x82 && (code == 0x0000 || code == 0x0002)) return 2;  // 3G operation is off here
  return 0;
}

int DPDL_DME_DecChange_PNL(int host, uint8_t* packet, int length) {
  if (!host_ok(host) || !sdp_header(packet, length)) return host;
  const int kind = DPDL_DME_CmdChk_PNL(packet[3], code_of(packet));
  if (kind == 1) packet[2] = remap_bits(packet[2], hostIdTbl[host + 1]);
  return kind ? hostIdTbl[host - 3] : host;
}

void Dpdl_InstallSlots(DuvAplSlots& slots) {
  // The two SDP slots go through adapters that check header and length first, as
  // DPDL_DME_SendCmdChange reads byte 2 unchecked. The KFP functions do their own checks and are
  // installed directly.
  slots.DPDL_DME_SendCmdChange = slot_send_change;
  slots.DPDL_DMESend_Change_SS_CM = slot_ss_cm;
  slots.DPDL_KFfunc = DPDL_KFfunc;
  slots.DPDL_KFfuncCH34 = DPDL_KFfuncCH34;
}
