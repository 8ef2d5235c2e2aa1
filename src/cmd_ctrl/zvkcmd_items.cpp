// VUR2 items with their own decoder or request function, the clip
// queries and the setup queries of the older switcher command set.
#include <atomic>
#include <cstring>

#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/cmd_roots.h"
#include "slots/cmdset_slots.h"
#include "cmd_ctrl/zvkcmd_set.h"
#include "common/flog.h"
#include "common/timecode.h"
#include "duv_apl/duv_apl.h"
#include "duv_cmd/cmd_slots.h"
#include "duv_cmd/zvkbuf.h"

// Stores VUR2 packets from the switcher units in the panel's tally image, builds the requests that
// ask for them, and answers clip and setup queries from what was stored. A stored copy starts at
// packet byte 1, so packet byte k sits at copy index k - 1; the decoders' conversions and the clip
// queries both count on this shift. Decoders first store, then rewrite byte order or bits in the
// copy, and then call panel hooks, which come from slot tables and are tested for null first.
// Array request functions walk the element flags under a budget shared through a pointer, so
// elements that did not get their turn stay flagged.
uint8_t execStatus[3];
// Set back to 0 together by zvkCmd_kss_dt_init, which SubSnapshotInitDt also runs.
int32_t KSS_Reg_No, KSS_Sub_No, KSS_Main_No, KSS_Init_No;

namespace {

constexpr int kSourceMax = 300;  // crosspoint sources that take part in links and shift locks

// Switcher unit (1, 2) whose VUR2 image holds p; 0 for none.
int unit_of(const uint8_t* p) {
  // Decoders receive only a destination pointer, so the unit is found again from the image range
  // that holds it. Each range is half open: the first byte after a unit's image does not count as
  // that unit's.
  for (int unit = 1; unit <= kZvkUnits; ++unit) {
    const uint8_t* base = ZvkBuf_TallyUnit(unit);
    if (p >= base && p < base + kZvkBufUnitBytes) return unit;
  }
  return 0;
}

// Copies the packet from byte 1 (byte 1 + 1 bytes) into an element of e
// bytes; false when it does not fit or has not all arrived.
bool store(const PktView& p, uint8_t* dst, uint64_t e) {
  // The length byte counts the bytes after itself, so one is added to take it along: length 4
  // copies five bytes, packet bytes 1 to 5, and packet byte 4 lands at index 3. The size test
  // comes before the copy, so a packet too long for its element leaves the image as it was.
  const size_t n = static_cast<size_t>(p[1]) + 1;
  if (n > e) return false;
  return p.copy(1, dst, n);
}

// Follow-up of a stored AUX crosspoint. Source 0, which zvkCmd_sourceToPanel also returns when the
// word was not in the packet, and sources above kSourceMax trigger nothing. The link bus and the
// shift lock bus are numbered separately, so callers pass both.
void link_and_locks(int link_bus, int bus, int group, int command, int n) {
  if (n < 1 || n > kSourceMax) return;
  const CmdSetSlots& s = CmdSetSlots_Get();
  if (s.extBusLinkRequest) s.extBusLinkRequest(link_bus, n);
  if (s.xpt_change_shift_lock_check_AuxOnMe) s.xpt_change_shift_lock_check_AuxOnMe(3, bus);
  if (auto f = CmdCtrlSlots_Get().xpt_change_shift_lock_check_Aux) f(group, command, n);
}

// Request of the item in buffer (its path written) with `length` bytes.
int request(int host, uint8_t* buffer, int length, int* budget) {
  // The budget falls only when the body was taken, so a refused request costs nothing. Callers
  // clear an element's flag only after a 1 from here, which keeps an element flagged when the
  // budget is spent or the request is refused.
  if (*budget <= 0) return 0;
  buffer[0] = kVur2Pid;
  if (zvkCmd_encBody(host, buffer, length, 0, nullptr, 0) != 1) return 0;
  --*budget;
  return 1;
}

// The clip queries read the tally image of unit 1 only, whichever channel is asked for.
const uint8_t* unit1(size_t offset) { return ZvkBuf_TallyUnit(1) + offset; }

}  // namespace

// Wire source word (big-endian, source in bits 0-13, flag bits 15 and 14)
// at copy index a, a + 1 turned into the panel word (source in bits 2-15,
// flags in bits 0-1, least significant byte first).  The source number.
int zvkCmd_sourceToPanel(uint8_t* copy, size_t stored, size_t a) {
  // Both bytes must lie inside the stored part. Otherwise the copy stays untouched and the 0
  // returned is below the lowest source the link and lock checks accept.
  if (a + 1 >= stored) return 0;
  const unsigned w = copy[a] << 8 | copy[a + 1];
  // Example: wire word 8005 is source 5 with flag bit 15 set; 5 * 4 + 1 gives 0015, stored as
  // bytes 15 00, and 5 is returned. Wire bit 15 goes to bit 0 and bit 14 to bit 1, so the two
  // flags change places as well as moving down.
  const unsigned v = ((w & 0x3FFF) << 2) + (w >> 15 & 1) + 2 * (w >> 14 & 1);
  copy[a] = static_cast<uint8_t>(v);
  copy[a + 1] = static_cast<uint8_t>(v >> 8);
  return static_cast<int>(w & 0x3FFF);
}

// Walks the command tree from its root, one code per level, and sums the image offsets on the way,
// since each node's offset is relative to its parent. Result 0 means no such item; a caller that
// passes leaf can test it for null instead, as it is cleared before the walk.
size_t zvkCmd_itemOffset(std::initializer_list<uint8_t> path, const ZVK_CMD_TBL** leaf) {
  const ZVK_CMD_TBL* node = ZvkcTbl;
  size_t off = node->image_offset;
  if (leaf) *leaf = nullptr;
  for (uint8_t code : path) {
    const ZVK_CMD_TBL* hit = nullptr;
    // The search ends at the first child with this code, so of two children with the same code
    // only the earlier can be reached.
    for (uint64_t i = 0; node->sub && i < node->children && !hit; ++i)
      if (node->sub[i].code == code) hit = &node->sub[i];
    if (!hit) return 0;
    off += hit->image_offset;
    node = hit;
  }
  // A path that stops at a node with a sub-table names a group, not an item, and is refused like
  // an unknown code.
  if (node->sub) return 0;
  if (leaf) *leaf = node;
  return off;
}

// ---- crosspoints --------------------------------------------------------------------------
int zvkCmd_decAux(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,
                  uint8_t* destination, uint64_t size) {
  // A mark call is accepted before any check and moves no flag here.
  if (mode == kZvkModeMark) return 1;
  // The item's size covers all its elements; with count 0 the whole item is one element, which
  // also avoids dividing by zero.
  const uint64_t e = count ? size / count : size;
  const int len = packet[1];
  // The packet must reach at least to the end of the path, and its length byte plus the bytes it
  // counts must fit one element: with e = 7 a length of 6 is the largest taken.
  if (len < position - 1 || static_cast<uint64_t>(len) >= e) return 0;
  const int group = packet[2], command = packet[3];
  const size_t n = static_cast<size_t>(len) + 1;
  switch (group) {
    case 0x14:
    case 0x15: {  // frame memory source crosspoint
      // The store stands last in the test, so a packet with the wrong command or sub code is
      // refused before the image changes.
      if (command != 0x80 || packet[4] != 0x11 || !store(packet, destination, e)) return 0;
      // The path is one byte longer here (the 11 at packet byte 4), so the source word is packet
      // bytes 5 and 6, copy index 4. The other groups have it at copy index 3.
      const int src = zvkCmd_sourceToPanel(destination, n, 4);
      const bool first = group == 0x14;
      if (src >= 1 && src <= kSourceMax) {
        // The first frame memory uses link bus 53 and lock bus 73, the second 54 and 74. Unlike
        // link_and_locks, the last check below is given packet byte 4 rather than the command, so
        // that helper cannot be used here.
        if (auto f = CmdSetSlots_Get().extBusLinkRequest) f(first ? 53 : 54, src);
        if (auto f = CmdSetSlots_Get().xpt_change_shift_lock_check_AuxOnMe) f(3, first ? 73 : 74);
        if (auto f = CmdCtrlSlots_Get().xpt_change_shift_lock_check_Aux) f(group, packet[4], src);
      }
      return 1;
    }
    case 0x29: {
      if ((command != 0x80 && command != 0x81) || !store(packet, destination, e)) return 0;
      const int bus = command == 0x80 ? 121 : 122;
      // Command 80 gives bus 121 with link bus 113, command 81 gives 122 with 114.
      link_and_locks(bus - 8, bus, group, command, zvkCmd_sourceToPanel(destination, n, 3));
      return 1;
    }
    case 0x30:
    case 0x31: {  // AUX buses 1-48 and 65-72, one element each
      const unsigned index = command & 0x7F;
      const unsigned last = group == 0x30 ? 47 : 7;
      // Bit 7 of the command must be set and the low seven bits are the element index. The limit
      // per group comes from the bus numbering, and the test against count keeps the element
      // inside the item whatever size the table gives it.
      if (!(command & 0x80) || index > last || index >= count) return 0;
      uint8_t* elem = destination + index * e;
      if (!store(packet, elem, e)) return 0;
      // The element flag is set only once the copy succeeded, so a flag raised here stands for
      // bytes that are in the image.
      cmd_flag_set(element_flags, index);
      const int src = zvkCmd_sourceToPanel(elem, n, 3);
      // Examples: group 30, command 85 is index 5, so link bus 60 and bus 6; group 31, command 82
      // is index 2, so link bus 105 and bus 67.
      if (group == 0x30)
        link_and_locks(static_cast<int>(index) + 55, static_cast<int>(index) + 1, group, command, src);
      else
        link_and_locks(static_cast<int>(index) + 103, static_cast<int>(index) + 65, group, command, src);
      return 1;
    }
    case 0x3F: {
      if (command != 0x80 || !store(packet, destination, e)) return 0;
      const int src = zvkCmd_sourceToPanel(destination, n, 3);
      // This crosspoint takes part in the shift lock checks, with bus 0, but sends no link
      // request.
      if (src >= 1 && src <= kSourceMax) {
        if (auto f = CmdSetSlots_Get().xpt_change_shift_lock_check_AuxOnMe) f(3, 0);
        if (auto f = CmdCtrlSlots_Get().xpt_change_shift_lock_check_Aux) f(group, command, src);
      }
      return 1;
    }
    default:  // the preset crosspoint (3E) among them
      return 0;
  }
}

int zvkCmd_encAux(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* element_flags,
                  uint64_t count, const uint8_t* source, uint64_t size) {
  buffer[0] = kVur2Pid;
  // With several elements the item is an array: one request goes out per flagged element. Items
  // with a single element are handled below without looking at the flags.
  if (count > 1) {
    for (uint64_t i = 0; i < count; ++i) {
      if (!cmd_flag_test(element_flags, i)) continue;
      // The index is sent without bit 7, while decAux accepts only commands that have it set.
      buffer[3] = static_cast<uint8_t>(i);
      if (request(host, buffer, position + 1, budget) != 1) return 0;
      // Cleared only after its request went out. With a budget of 2 and flags 1, 4 and 9 set, 1
      // and 4 are sent and cleared, then 0 is returned and 9 stays set for a later call.
      cmd_flag_clear(element_flags, i);
    }
    return 1;
  }
  // The command is brought to its request form: 0 for groups 3E and 3F, and for group 29 the code
  // without bit 7, so 81 becomes 01. Any other group with a single element is refused.
  switch (buffer[2]) {
    case 0x3E:
    case 0x3F: buffer[3] = 0; break;
    case 0x29: buffer[3] &= 0x7F; break;
    default: return 0;
  }
  return request(host, buffer, position, budget);
}

// Runs the standard store first and then works on the stored copy, so a packet the standard
// decoder refuses has no effect on links or locks.
int zvkCmd_decXptDmel(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,
                      uint8_t* destination, uint64_t size) {
  if (zvkCmd_decStd(packet, position, mode, element_flags, count, destination, size) != 1) return 0;
  if (mode == kZvkModeMark) return 1;
  const int command = packet[3];
  // The other commands of this item are left exactly as the standard decoder stored them; only 90
  // and 91 have a source word to convert.
  if (command != 0x90 && command != 0x91) return 1;
  zvkCmd_sourceToPanel(destination, static_cast<size_t>(packet[1]) + 1, 3);
  const unsigned v = destination[3] | destination[4] << 8;
  // Recovers the source number from the panel word by dropping its two flag bits. Example: source
  // 300 is stored as 04B0, and 4 * 64 + (B0 >> 2 = 44) gives 300 again.
  const int n = static_cast<int>(((v >> 8) << 6) + ((v & 0xFF) >> 2));
  if (auto f = CmdSetSlots_Get().extBusLinkRequest) f(command == 0x90 ? 111 : 112, n);
  // The bus check is made for each of the six me values, with bus 15 for command 90 and bus 2 for
  // command 91.
  if (auto f = CmdCtrlSlots_Get().xpt_change_shift_lock_check_bus)
    for (int me = 0; me < 6; ++me) f(2, me, command == 0x90 ? 15 : 2);
  if (auto f = CmdCtrlSlots_Get().xpt_change_shift_lock_check_Aux) f(packet[2], command, n);
  return 1;
}

int zvkCmd_decDmeChAllocInfo(const PktView& packet, int position, int mode, uint32_t* element_flags,
                             uint64_t count, uint8_t* destination, uint64_t size) {
  if (zvkCmd_decStd(packet, position, mode, element_flags, count, destination, size) != 1) return 0;
  // Only a real store puts fresh bytes in the destination, so the conversion is tied to that mode;
  // running it again over bytes already converted would change them a second time.
  if (mode == kZvkModeStore) {
    PktSpan copy(destination, static_cast<size_t>(packet[1]) + 1);
    // The loop counts in packet bytes, 4 to 11, and the copy begins at packet byte 1, so indexes 3
    // to 10 are converted. The span is limited to the bytes this packet stored.
    for (size_t b = 4; b <= 11; ++b) copy.bitrev(b - 1);
  }
  return 1;
}

// ---- frame memories -----------------------------------------------------------------------
int zvkCmd_decFm(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,
                 uint8_t* destination, uint64_t size) {
  if (zvkCmd_decStd(packet, position, mode, element_flags, count, destination, size) != 1) return 0;
  // Bit 7 of packet byte 5 decides whether the packet is stored a second time. Without it, only
  // the item addressed by the packet changes.
  if (mode == kZvkModeStore && (packet[5] & 0x80)) {
    // The grab mode holds for both frame memories: unit 1's second one too.
    const ZVK_CMD_TBL* leaf = nullptr;
    // The place is looked up through the command tree, so it follows the table if the layout
    // changes. The leaf is tested rather than the offset, and a packet too long for that leaf is
    // not copied; the decoder still reports 1, as its own item was stored.
    const size_t off = zvkCmd_itemOffset({0x15, 0x81, 0x00}, &leaf);
    if (leaf) store(packet, ZvkBuf_TallyUnit(1) + off, leaf->size);
  }
  return 1;
}

int zvkCmd_dec_FmClipPair(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,
                          uint8_t* destination, uint64_t size) {
  if (mode == kZvkModeMark) return zvkCmd_decStd(packet, position, mode, element_flags, count, destination, size);
  // Must be read before the standard store below, which overwrites it. Copy index 4 is packet byte
  // 5, the same byte that ZvkGetFMClipPairMode reads.
  const bool was_pair = destination[4] != 0;
  // The code at packet byte 4 is 20 plus the pair's first channel, so the low five bits give that
  // channel: 26 is channel 6, the pair of channels 6 and 7.
  const int channel = packet[4] & 0x1F;
  // Only the change from pair to single clears a button function; a repeated answer with the same
  // state does not.
  if (was_pair && packet[5] == 0) {
    const CmdSetSlots& s = CmdSetSlots_Get();
    const int func = 13 + channel;  // 13, 15, .. 31 for pairs 0 to 9
    // The panel is searched over 22 buttons and the function is cleared at most once, at the first
    // button that carries it.
    for (int button = 0; button < 22 && s.devAct_Stup_getfuncid; ++button) {
      if (s.devAct_Stup_getfuncid(button) != func) continue;
      if (s.PnlBuf_ClearTbFunc) s.PnlBuf_ClearTbFunc(func);
      break;
    }
  }
  if (zvkCmd_decStd(packet, position, mode, element_flags, count, destination, size) != 1) return 0;
  // Called after the store, when the image already holds the new pair state.
  if (auto f = CmdSetSlots_Get().PnlBuf_TbFmClipRegionReAssign) f();
  return 1;
}

// Shared by the start and stop time answers: the channel in packet byte 4 picks the element, and
// the time is kept in the byte order that clip_time expects.
static int dec_clip_tc(const PktView& packet, int mode, uint32_t* element_flags, uint64_t count,
                       uint8_t* destination, uint64_t size) {
  if (mode == kZvkModeMark) return 1;
  const unsigned channel = packet[4] & 0x7F;
  // The test against count also covers count 0, so the division below never divides by zero. A
  // value of F0 or above in packet byte 5 leaves the element's earlier contents in place.
  if (channel > 19 || channel >= count || packet[5] >= 0xF0) return 1;  // taken, nothing to keep
  const uint64_t e = size / count;
  uint8_t* elem = destination + channel * e;
  if (!store(packet, elem, e)) return 0;
  cmd_flag_set(element_flags, channel);
  // Turns round the two time bytes at copy indexes 5 and 6 (packet bytes 6 and 7), as clip_time
  // reads index 5 as the low byte and index 6 as the high byte.
  PktSpan(elem, static_cast<size_t>(packet[1]) + 1).swap2(5);
  return 1;
}

int zvkCmd_dec_FmClipOut_StartTc(const PktView& packet, int position, int mode, uint32_t* element_flags,
                                 uint64_t count, uint8_t* destination, uint64_t size) {
  return dec_clip_tc(packet, mode, element_flags, count, destination, size);
}

int zvkCmd_dec_FmClipOut_StoptTc(const PktView& packet, int position, int mode, uint32_t* element_flags,
                                 uint64_t count, uint8_t* destination, uint64_t size) {
  return dec_clip_tc(packet, mode, element_flags, count, destination, size);
}

// Defines decoders that add nothing of their own: all arguments go on unchanged to zvkCmd_decStd
// and its result is returned.
#define ZVK_GENERIC_DEC(name)                                                                             \
  int name(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,       \
           uint8_t* destination, uint64_t size) {                                                        \
    return zvkCmd_decStd(packet, position, mode, element_flags, count, destination, size);               \
  }
ZVK_GENERIC_DEC(zvkCmd_dec_ClipPlay)
ZVK_GENERIC_DEC(zvkCmd_dec_ClipOutTime)
ZVK_GENERIC_DEC(zvkCmd_dec_OutputSelect)
ZVK_GENERIC_DEC(zvkCmd_dec_FmClipRecSw)
ZVK_GENERIC_DEC(zvkCmd_dec_FmClipRecNameSw)
#undef ZVK_GENERIC_DEC

int zvkCmd_dec_FmFileNameSense(const PktView& packet, int position, int mode, uint32_t* element_flags,
                               uint64_t count, uint8_t* destination, uint64_t size) {
  // The file number follows the path, most significant byte first.
  const unsigned number = packet.be16(static_cast<size_t>(position));
  // Two number ranges of 5665 files each are laid end to end: 0 to 5664 keep their number, 16386
  // to 22050 become 5665 to 11329. Example: 16390 is element 5669. Numbers between or above the
  // ranges are refused, as they have no element.
  int index;
  if (number <= 5664)
    index = static_cast<int>(number);
  else if (number >= 16386 && number <= 22050)
    index = static_cast<int>(number - 16386 + 5665);
  else
    return 0;
  return zvkCmd_decIndex(index, packet, mode, element_flags, count, destination, size);
}

int zvkCmd_encStd_Clip(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* element_flags,
                       uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkCmd_encStd(host, buffer, position, mode, budget, element_flags, count, source, size);
}

int zvkCmd_encStd_FC(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* element_flags,
                     uint64_t count, const uint8_t* source, uint64_t size) {
  return zvkCmd_encStd(host, buffer, position, mode, budget, element_flags, count, source, size);
}

int zvkCmd_enc_FmClipOutput_Select(int host, uint8_t* buffer, int position, int mode, int* budget,
                                   uint32_t* element_flags, uint64_t count, const uint8_t* source, uint64_t size) {
  // This request needs an element index after its path, so an item without elements cannot be
  // asked for; it is logged and refused.
  if (count == 0) {
    flog2("cmd", "%s : ERR !!!!!! \n", "zvkCmd_enc_FmClipOutput_Select");
    return 0;
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (!cmd_flag_test(element_flags, i)) continue;
    // The element index is followed by a zero byte, so each request is two bytes longer than the
    // path.
    buffer[position] = static_cast<uint8_t>(i);
    buffer[position + 1] = 0;
    if (request(host, buffer, position + 2, budget) != 1) return 0;
    cmd_flag_clear(element_flags, i);
  }
  return 1;
}

// ---- system setup ----------------------------------------------------------------------------
namespace {
constexpr int kHoldGroups = 11, kHoldEntries = 65;
// Entries the switcher answers, per crosspoint hold group.
constexpr uint8_t kHoldValid[kHoldGroups] = {16, 16, 16, 16, 2, 2, 2, 1, 1, 64, 8};
}  // namespace

int zvkCmd_decXptHold(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,
                      uint8_t* destination, uint64_t size) {
  // With the length counting from byte 2, a length equal to position means the last byte is
  // position + 1, so both the group and the entry have arrived.
  if (packet[1] < position) return 0;
  const int g = packet[static_cast<size_t>(position)];
  const int e = packet[static_cast<size_t>(position) + 1];
  if (g >= kHoldGroups || e >= kHoldEntries) return 0;
  // Only entries 0, 1, 2 and 6 of groups 0 to 3 can be overridden by the panel; the rest go
  // straight to the image.
  if (g <= 3 && (e <= 2 || e == 6)) {
    const CmdCtrlSlots& s = CmdCtrlSlots_Get();
    const int override = s.Pnlmain_GetPnl_BusOverRide ? s.Pnlmain_GetPnl_BusOverRide(g, e) : 0;
    if (override != 0) {  // the panel holds this bus: its own state wins
      // State 2 is used up by the one answer it suppresses, and the next answer for this bus is
      // stored again. Other non-zero states stay until something else changes them. The suppressed
      // packet counts as taken and the image keeps its earlier value.
      if (override == 2 && s.Pnlmain_SetPnl_BusOverRide) s.Pnlmain_SetPnl_BusOverRide(g, e, 0);
      return 1;
    }
  }
  // Elements lie group after group with 65 places each, whether used or not: group 2, entry 6 is
  // element 136. zvkCmd_encXptHold divides by the same 65 to get back.
  return zvkCmd_decIndex(g * kHoldEntries + e, packet, mode, element_flags, count, destination, size);
}

int zvkCmd_encXptHold(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* element_flags,
                      uint64_t count, const uint8_t* source, uint64_t size) {
  for (uint64_t i = 0; i < count; ++i) {
    if (!cmd_flag_test(element_flags, i)) continue;
    const int g = static_cast<int>(i / kHoldEntries), e = static_cast<int>(i % kHoldEntries);
    // An entry the switcher does not answer is skipped without a request or budget, yet its flag
    // is cleared below, or it would stay set for good. Example: element 262 is group 4, entry 2,
    // but group 4 answers only entries 0 and 1.
    if (g < kHoldGroups && e < kHoldValid[g]) {
      buffer[position] = static_cast<uint8_t>(g);
      buffer[position + 1] = static_cast<uint8_t>(e);
      if (request(host, buffer, position + 2, budget) != 1) return 0;
    }
    cmd_flag_clear(element_flags, i);
  }
  return 1;
}

int zvkCmd_decSspSetupFixed(const PktView& packet, int position, int mode, uint32_t* element_flags,
                            uint64_t count, uint8_t* destination, uint64_t size) {
  if (mode == kZvkModeMark) return 1;
  const unsigned entry = packet[4];
  if (entry > 47) return 0;
  const unsigned len = packet[1];
  // A packet of length 4 is not written to the image, but still goes on to the tally part below.
  if (len != 4) {
    // Kept as the switcher lays it out: the entry at a stride of its own
    // length; an entry that would leave the item is not copied.
    const uint64_t at = static_cast<uint64_t>(entry) * (len + 1);
    // Example: entry 3 with length 9 has a stride of 10 and fills bytes 30 to 39 of the item, so
    // the item must be at least 40 bytes long.
    if (at + len + 1 <= size) packet.copy(1, destination + at, len + 1);
  }
  const CmdCtrlSlots& s = CmdCtrlSlots_Get();
  const int unit = unit_of(destination);
  if (s.tally_ZvkKind_check) s.tally_ZvkKind_check();
  for (int slot = 0; slot < 2 && s.tallyZvkID && s.tallyFixInfo; ++slot) {
    // The panel has two tally slots, which hold unit numbers counted from 0, while unit_of counts
    // from 1. Both are tested, so a unit shown in both slots updates through each of them.
    if (s.tallyZvkID(slot) != unit - 1) continue;
    if (uint16_t* fix = s.tallyFixInfo(unit - 1, static_cast<int>(entry))) {
      // The length marks the pair new for the Tally thread: written last.
      std::atomic_ref<uint16_t>(fix[1]).store(packet[5], std::memory_order_relaxed);
      // The release order keeps the write of fix[1] before this one: a reader that loads fix[0]
      // with acquire order and sees the new length also sees the value that belongs to it.
      std::atomic_ref<uint16_t>(fix[0]).store(static_cast<uint16_t>(len), std::memory_order_release);
    }
  }
  if (s.stally_fixed_info_check) s.stally_fixed_info_check();
  return 1;
}

int zvkCmd_decDmeChAuxAssign(const PktView& packet, int position, int mode, uint32_t* element_flags,
                             uint64_t count, uint8_t* destination, uint64_t size) {
  // Bytes 4 and 5 form a pair, 0 to 23 and 0 to 1, numbered row by row: 5 and 1 give element 11.
  // The length test makes sure that the second byte has arrived when the path ends at byte 4.
  const unsigned b4 = packet[4], b5 = packet[5];
  if (b4 >= 24 || b5 >= 2 || packet[1] < position + 1 || count == 0) return 0;
  const unsigned index = b4 * 2 + b5;
  const uint64_t e = size / count;
  // Set before the mode is looked at, so a mark call flags the element too, without touching its
  // bytes.
  cmd_flag_set(element_flags, index);
  if (mode == kZvkModeMark) return 1;
  // Bytes 1-6: the decode walk held byte 1 below the element size.
  const size_t n = e < 6 ? e : 6;
  if (!packet.copy(1, destination + index * e, n)) return 0;
  return 1;
}

int zvkCmd_encDmeChAuxAssign(int host, uint8_t* buffer, int position, int mode, int* budget,
                             uint32_t* element_flags, uint64_t count, const uint8_t* source, uint64_t size) {
  for (uint64_t i = 0; i < count; ++i) {
    if (!cmd_flag_test(element_flags, i)) continue;
    // The reverse of the decoder's numbering: element 11 is asked for as 5 and 1.
    buffer[position] = static_cast<uint8_t>(i / 2);
    buffer[position + 1] = static_cast<uint8_t>(i % 2);
    if (request(host, buffer, position + 2, budget) != 1) return 0;
    cmd_flag_clear(element_flags, i);
  }
  return 1;
}

int zvkCmd_decCharacterStd(const PktView&, int, int mode, uint32_t*, uint64_t, uint8_t*, uint64_t) {
  return mode == kZvkModeMark ? 1 : 0;  // written by the panel, never read back
}

// Sends a value instead of asking for one, so it builds the whole packet itself. The item code at
// byte 4 picks one of three layouts, and in each the number of bytes sent is the length byte plus
// 2: 4 and 6, 5 and 7, 47 and 49.
int zvkCmd_encCharacterStd(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* element_flags,
                           uint64_t count, const uint8_t* source, uint64_t size) {
  const int item = buffer[4];
  if (*budget <= 0 || item > 6) return 0;
  buffer[0] = kVur2Pid;
  buffer[3] |= 0x80;  // a write
  const ZVK_CMD_TBL* leaf = nullptr;
  const size_t off = zvkCmd_itemOffset({0x20, 0x19, static_cast<uint8_t>(item)}, &leaf);
  // The value comes from unit 1's request image, not from the tally image that answers fill.
  // Without a leaf the pointer is null and zeros are sent in place of stored bytes.
  const uint8_t* stored = leaf ? ZvkBuf_RUnit(1) + off : nullptr;
  int length;
  if (item <= 3) {
    buffer[1] = 4;
    // The image copy starts at packet byte 1, so index 4 holds what goes out as packet byte 5.
    buffer[5] = stored && leaf->size > 4 ? stored[4] : 0;
    length = 6;
  } else if (item <= 5) {
    const CmdSetSlots& s = CmdSetSlots_Get();
    int pos = 0xFFFF;
    if (item == 4 && s.CharacterSuperGetPositionVforPIE) pos = s.CharacterSuperGetPositionVforPIE(5);
    if (item == 5 && s.CharacterSuperGetPositionHforPIE) pos = s.CharacterSuperGetPositionHforPIE(1);
    // FFFF stands for no position, also when the hook is absent. The item then counts as done:
    // nothing is sent and the budget is not charged.
    if (pos == 0xFFFF) return 1;
    buffer[1] = 5;
    // Most significant byte first: position 0123 goes out as 01 23.
    buffer[5] = static_cast<uint8_t>(pos >> 8);
    buffer[6] = static_cast<uint8_t>(pos);
    length = 7;
  } else {
    buffer[1] = 47;
    buffer[5] = 0;
    buffer[6] = 0x29;
    // The 40 characters and the two bytes after them, from the request image.
    for (int i = 0; i < 42; ++i) buffer[7 + i] = stored && static_cast<uint64_t>(6 + i) < leaf->size ? stored[6 + i] : 0;
    length = 49;
  }
  // Charged before the send, so a failed send costs budget too, unlike in request().
  --*budget;
  return DuvCmd_Send(host, buffer, length, 2, 0) == 1 ? 1 : 0;
}

namespace {
// Self-diagnosis items: the selector code of each element (packet byte 5).
struct SelfDiagKind {
  const uint8_t* codes;  // null: the selector is the element index
  uint8_t n;
};
constexpr uint8_t kFanCodes[] = {0x41, 0x42, 0x51, 0x52, 0x61, 0x62};
constexpr uint8_t kPsuCodes[] = {1, 2, 3, 4};
constexpr uint8_t kFanHourCodes[] = {0x21, 0x22, 0x23};
// A kind with no entries marks a single item: dec_selfdiag then does not look at a selector and
// uses element 0.
constexpr SelfDiagKind kBoards{nullptr, 18}, kFans{kFanCodes, 6}, kPsus{kPsuCodes, 4}, kFanHours{kFanHourCodes, 3},
    kFlash{nullptr, 4}, kSingle{nullptr, 0};

// Example: for the fans, selector 51 is the third code and gives element 2; for the boards,
// selectors 0 to 17 are the element numbers themselves. An unknown selector gives -1, which the
// caller refuses.
int selector_to_element(const SelfDiagKind& k, unsigned selector) {
  for (unsigned i = 0; i < k.n; ++i)
    if ((k.codes ? k.codes[i] : i) == selector) return static_cast<int>(i);
  return -1;
}

int dec_selfdiag(const SelfDiagKind& k, const PktView& packet, int position, int mode, uint64_t count,
                 uint8_t* destination, uint64_t size) {
  const uint64_t e = count ? size / count : size;
  const int len = packet[1];
  // The same bounds as in zvkCmd_decAux: the path must be complete, and the length byte with what
  // it counts must fit one element.
  if (len < position - 1 || static_cast<uint64_t>(len) >= e) return 0;
  int index = 0;
  if (k.n) {
    index = selector_to_element(k, packet[5]);
    if (index < 0 || static_cast<uint64_t>(index) >= count) return 0;
  }
  // Placed after the checks, so a mark call also refuses a packet whose selector has no element.
  if (mode == kZvkModeMark) return 1;
  return store(packet, destination + static_cast<uint64_t>(index) * e, e) ? 1 : 0;
}

// Arrays are asked element by element with the selector code the answer
// will carry, so that every answer finds its element.
int enc_selfdiag(const SelfDiagKind& k, int host, uint8_t* buffer, int position, int* budget,
                 uint32_t* element_flags, uint64_t count) {
  // An item without elements has no flags to walk and is asked for once, with the path alone.
  if (count == 0) return request(host, buffer, position, budget);
  for (uint64_t i = 0; i < count; ++i) {
    if (!cmd_flag_test(element_flags, i)) continue;
    buffer[5] = k.codes && i < k.n ? k.codes[i] : static_cast<uint8_t>(i);
    // The selector is packet byte 5, the last one sent, hence the fixed length of 6.
    if (request(host, buffer, 6, budget) != 1) return 0;
    cmd_flag_clear(element_flags, i);
  }
  return 1;
}
}  // namespace

// Makes the decoder and the request function of an item from the same kind, so both use one code
// list. The decoder does not receive the element flags by name and leaves them alone.
#define ZVK_SELFDIAG(name, kind)                                                                            \
  int zvkCmd_decSelfdiag##name(const PktView& packet, int position, int mode, uint32_t*, uint64_t count,   \
                               uint8_t* destination, uint64_t size) {                                     \
    return dec_selfdiag(kind, packet, position, mode, count, destination, size);                          \
  }                                                                                                       \
  int zvkCmd_encSelfdiag##name(int host, uint8_t* buffer, int position, int, int* budget,                 \
                               uint32_t* element_flags, uint64_t count, const uint8_t*, uint64_t) {       \
    return enc_selfdiag(kind, host, buffer, position, budget, element_flags, count);                      \
  }
ZVK_SELFDIAG(BoardID, kBoards)
ZVK_SELFDIAG(FanSpeed, kFans)
ZVK_SELFDIAG(BoardTemp, kBoards)
ZVK_SELFDIAG(PSUHours, kPsus)
ZVK_SELFDIAG(FanHours, kFanHours)
ZVK_SELFDIAG(BoardFunc, kBoards)
ZVK_SELFDIAG(PSUStatus, kPsus)
ZVK_SELFDIAG(RefStatus, kSingle)
ZVK_SELFDIAG(BoardStatus, kSingle)
ZVK_SELFDIAG(FlashStatus, kFlash)
ZVK_SELFDIAG(PSUTempStatus, kPsus)
#undef ZVK_SELFDIAG

// Items taken without keeping anything.
int zvkCmd_decSelfdiag(const PktView&, int, int, uint32_t*, uint64_t, uint8_t*, uint64_t) { return 1; }
int zvkCmd_decSetupSys_PanelType(const PktView&, int, int, uint32_t*, uint64_t, uint8_t*, uint64_t) { return 1; }
int zvkCmd_decKfSetup(const PktView&, int, int, uint32_t*, uint64_t, uint8_t*, uint64_t) { return 1; }
// This request function and the next report success without sending or charging the budget, so a
// walk over the table moves on past their items.
int zvkCmd_encKfSetup(int, uint8_t*, int, int, int*, uint32_t*, uint64_t, const uint8_t*, uint64_t) { return 1; }
int zvkCmd_encSelfdiag(int, uint8_t*, int, int, int*, uint32_t*, uint64_t, const uint8_t*, uint64_t) { return 1; }

// Both hooks run only after a successful store, when the image already holds the new setting. A
// mark call triggers neither.
static int dec_format(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,
                      uint8_t* destination, uint64_t size) {
  if (zvkCmd_decStd(packet, position, mode, element_flags, count, destination, size) != 1) return 0;
  if (mode == kZvkModeStore) {
    const CmdSetSlots& s = CmdSetSlots_Get();
    if (s.PnlStupSysTallyFlagSet_Simul) s.PnlStupSysTallyFlagSet_Simul();
    if (s.SS_RgnGrp_updateNonProtectedRgns) s.SS_RgnGrp_updateNonProtectedRgns();
  }
  return 1;
}

int zvkCmd_decVideoFormat(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,
                          uint8_t* destination, uint64_t size) {
  return dec_format(packet, position, mode, element_flags, count, destination, size);
}

int zvkCmd_decSetup3DMode(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,
                          uint8_t* destination, uint64_t size) {
  return dec_format(packet, position, mode, element_flags, count, destination, size);
}

int zvkCmd_decInitialReadTrigger(const PktView&, int, int mode, uint32_t*, uint64_t, uint8_t* destination,
                                 uint64_t) {
  // The switcher asks for a new initial read: its link starts over.
  if (mode == kZvkModeStore)
    if (const int unit = unit_of(destination)) duvApl_setHostStatus(unit, DUV_HOST_WAITING);
  return 1;
}

// ---- effect file answers ---------------------------------------------------------------------
int zvkCmd_decPretend(const PktView& packet, int position, int, uint32_t* element_flags, uint64_t count, uint8_t*,
                      uint64_t) {
  // The flag numbered by the byte after the path, within the item's own
  // elements only (these items have none, so no other item's flag moves).
  const unsigned n = packet[static_cast<size_t>(position)];
  if (n < count) cmd_flag_set(element_flags, n);
  return 1;
}

int zvkCmd_encPretend(int, uint8_t*, int, int, int*, uint32_t* element_flags, uint64_t count, const uint8_t*,
                      uint64_t) {
  // Nothing is sent; clearing the flags marks these items as asked for, at no cost to the budget.
  for (uint64_t i = 0; i < count; ++i) cmd_flag_clear(element_flags, i);
  return 1;
}

// ---- clip queries ------------------------------------------------------------------------------
namespace {
constexpr int kClipChannels = 20;
constexpr size_t kRov3ClipPlay = 1019, kRov3ClipLoop = 679;  // ROV3 clip status, per channel 11 and 8 bytes

bool in_mask(uint32_t mask, int ch) { return (mask >> ch) & 1u; }

// The channel whose status counts for ch: its pair's first in pair mode.
int lead_channel(int ch) { return ZvkGetFMClipPairMode(ch) ? ch & ~1 : ch; }

// Reads the time of a channel for the current, start and stop queries. A result of 0 means there
// is no usable time, and out is then left unwritten, so callers must test the result before using
// it. A null out asks only whether the time is valid.
int clip_time(uint8_t command, int channel, uint8_t state_a, uint8_t state_b, ZvkFmClipTime* out) {
  if (channel < 0 || channel >= kClipChannels) return 0;
  const ZVK_CMD_TBL* leaf = nullptr;
  const size_t off = zvkCmd_itemOffset({0x14, command}, &leaf);
  if (!leaf || !leaf->count) return 0;
  // In pair mode only the first channel's element counts, so channel 7 of a pair reads element 6.
  // The element size is derived from the leaf, as in the decoders.
  const uint8_t* e = unit1(off) + static_cast<size_t>(lead_channel(channel)) * (leaf->size / leaf->count);
  const uint8_t state = e[4] & 0x7F;
  if (state != state_a && state != state_b) return 0;
  // The stored count is doubled: bytes 2C 01 are 300 and give 600. The system time reference is
  // taken at the moment of the query, not when the packet arrived.
  if (out) *out = ZvkFmClipTime{2 * (e[5] | e[6] << 8), sysGetSystemTCRef()};
  return 1;
}

// Despite its name, ch is a byte distance: callers have already multiplied the channel by 11 or 8.
int rov3_clip_byte(size_t at, int ch) { return ZvkXBuf_TallyUnit(1)[at + static_cast<size_t>(ch)]; }
}  // namespace

int ZvkGetFMClipPairMode(int channel) {
  if (channel < 0 || channel >= kClipChannels) return 0;
  // One item per channel pair, at code 20 plus the pair's first channel: channels 6 and 7 both use
  // 26. A missing item gives offset 0 and reads as not paired.
  const size_t off = zvkCmd_itemOffset({0x14, 0x80, static_cast<uint8_t>(0x20 + 2 * (channel / 2))});
  return off && unit1(off)[4] != 0 ? 1 : 0;
}

// The mask has one bit per channel, the result one bit per pair: channels 6 and 7 both lead to bit
// 3. One channel of a pair in the mask is enough.
uint32_t ZvkGetFMClipPairModeMap(uint32_t mask) {
  uint32_t map = 0;
  for (int ch = 0; ch < kClipChannels; ++ch)
    if (in_mask(mask, ch) && ZvkGetFMClipPairMode(ch)) map |= 1u << (ch / 2);
  return map;
}

int ZvkGetFMClipFMOut(int channel) {
  const size_t off = zvkCmd_itemOffset({0x14, 0x84, 0x02});
  // The stored byte selects a pair, so it moves the channel by two per step: value 3 turns channel
  // 1 into 7. Without the item the channel comes back unchanged.
  return channel + 2 * (off ? unit1(off)[4] : 0);
}

int ZvkGetFMClipRecSrc(uint32_t mask) {
  const size_t off = zvkCmd_itemOffset({0x14, 0x84, 0x02});
  // First channel of the selected pair. The loop below runs upward, so when both channels are in
  // the mask the first decides: with value 2, channels 4 and 5 together give 0, channel 5 alone
  // gives 1, and neither gives 2.
  const int first = 2 * (off ? unit1(off)[4] : 0);
  for (int ch = 0; ch < kClipChannels; ++ch) {
    if (!in_mask(mask, ch)) continue;
    if (ch == first) return 0;
    if (ch == first + 1) return 1;
  }
  return 2;
}

// True as soon as one channel in the mask has the state; bit 7 of the status byte is ignored, and
// a paired channel reads its first channel's status.
static int any_play_state(uint32_t mask, int state) {
  for (int ch = 0; ch < kClipChannels; ++ch)
    if (in_mask(mask, ch) && (rov3_clip_byte(kRov3ClipPlay, 11 * lead_channel(ch)) & 0x7F) == state)
      return 1;
  return 0;
}

// Play and stop both ask whether some channel has the state, so with a mask of several channels
// both can be 1 at once. An empty mask gives 0 for both.
int ZvkGetFMClipPlayStatus(uint32_t mask) { return any_play_state(mask, 1); }
int ZvkGetFMClipStopStatus(uint32_t mask) { return any_play_state(mask, 0); }

int ZvkGetFMClipLoopStatus(uint32_t mask) {
  for (int ch = 0; ch < kClipChannels; ++ch)
    if (in_mask(mask, ch) && rov3_clip_byte(kRov3ClipLoop, 8 * lead_channel(ch)) != 0) return 1;
  return 0;
}

// The current time is valid in states 2 and 4, the start and stop times below in states 4 and 6.
int ZvkGetFMClipCurTime(int channel, ZvkFmClipTime* out) { return clip_time(0xC2, channel, 2, 4, out); }
int ZvkGetFMClipStartTc(int channel, ZvkFmClipTime* out) { return clip_time(0xC3, channel, 4, 6, out); }
int ZvkGetFMClipStopTc(int channel, ZvkFmClipTime* out) { return clip_time(0xC4, channel, 4, 6, out); }

int ZvkGetFMClipCurTC_Status(uint32_t mask) {
  for (int ch = 0; ch < kClipChannels; ++ch)
    if (in_mask(mask, ch) && ZvkGetFMClipCurTime(ch, nullptr)) return 1;
  return 0;
}

// Looks for a channel that is not playing and whose current time equals its start time. Both times
// must be valid, so a channel without one of them never counts as cued up.
int ZvkGetFMClipCueupEndStatus(uint32_t mask) {
  for (int ch = 0; ch < kClipChannels; ++ch) {
    if (!in_mask(mask, ch)) continue;
    // With only channel 5 of the pair 4 and 5 in the mask, the test is still made, on channel 4.
    const int lead = lead_channel(ch);
    if (lead != ch && in_mask(mask, lead)) continue;  // the pair was tested through its first channel
    if (ZvkGetFMClipPlayStatus(1u << lead)) continue;
    ZvkFmClipTime cur{}, start{};
    if (ZvkGetFMClipCurTime(lead, &cur) && ZvkGetFMClipStartTc(lead, &start) && cur.fields == start.fields) return 1;
  }
  return 0;
}

int ZvkGetFMClipRewStatus(uint32_t) { return 0; }
int ZvkGetFMClipFFStatus(uint32_t) { return 0; }
int ZvkGetFMClipCueupStatus(uint32_t) { return 0; }
int ZvkGetFMClipRecStatus(uint32_t) { return 0; }

// ---- setup queries ------------------------------------------------------------------------------
int SspTransMeId_to_PanelME(int id) { return id >= 0 && id <= 3 ? id : -1; }

int zvkCmd_decSetupSys_DualLink_Format() {
  auto f = CmdSetSlots_Get().VideoFormatSWR2PNL;
  int a = -1, b = -1, c = -1;
  // A missing or failing hook reads as no dual link. The values start at -1, which none of the
  // tests below accept.
  if (!f || !f(&a, &b, &c)) return 0;
  return a == 0 && (b == 1 || b == 2) && c == 1 ? 1 : 0;
}

int zvkCmd_decSetupSys_Ope_3GMode() { return 0; }
int zvkCmd_decSetupSys_Ope_Qde_3GMode() { return 0; }

void zvkCmd_kss_dt_init() { KSS_Reg_No = KSS_Sub_No = KSS_Main_No = KSS_Init_No = 0; }
void zvkCmd_wipe_ss_dt_init() {}
void zvkCmd_dme_wipe_ss_dt_init() {}

// Sets each of the three status bytes to 1, not to 0, and then resets the counters through the
// init functions.
void SubSnapshotInitDt() {
  memset(execStatus, 1, sizeof execStatus);
  zvkCmd_kss_dt_init();
  zvkCmd_wipe_ss_dt_init();
  zvkCmd_dme_wipe_ss_dt_init();
}
