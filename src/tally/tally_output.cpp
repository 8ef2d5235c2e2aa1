/*
 * Turns the computed tally maps into four outgoing forms: router-bus blocks, parallel output
 * images, serial editor frames and system tally messages. tallyOutput_EndPass drives them in a
 * fixed order once the maps are ready, while the request handlers build a serial frame on demand.
 * Parallel images are not sent by the pass: it publishes them through a double buffer and a change
 * counter, and outputPio later merges them with the GPI words and sends the packet. The router
 * blocks and serial maps are global scratch areas without a lock here, so a map has to be filled
 * and sent before the next user refills it.
 */
#include "tally/tally_output.h"

#include <cstring>
#include <mutex>

#include "duv/pktview.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_conv.h"
#include "rlnk_if/rlnk_if.h"
#include "tally/gpi_trigger.h"
#include "tally/tally_back.h"
#include "tally/tally_compute.h"
#include "tally/tally_decode.h"
#include "tally/tally_links.h"
#include "tally/tally_master.h"
#include "tally/tally_owners.h"
#include "tally/tally_xpt.h"
#include "tally/tally_send.h"
#include "tally/tally_setup.h"
#include "tally/tally_thread.h"

using namespace tally_output;

// Two bits per source, four sources to a byte: value 2 comes from r_new, 1 from g_new, 3 from
// both. The plain array holds page 0 (sources 0..511), the one ending in 1 holds page 1
// (512..1023).
uint8_t rlnk_tally_n[kGroups][kMap2], rlnk_tally_n1[kGroups][kMap2];
// The first 16 entries of a block are presence bits, the rest the non-zero map bytes in order. The
// entries are 16 bits wide, but just the low byte goes into a message.
uint16_t rlnk_dat[kGroups][kBlockEntries], rlnk_dat1[kGroups][kBlockEntries];
uint8_t rlnk_tally_data[kMsgBytes], rlnk_tally_data1[kMsgBytes];
// Work image of parallel_tally; outputPio reads the published copy in PIOOutputTally instead.
uint8_t para_tally[kDcus][kPioBytes];
// Rows 0..kDcus-1 and the following kDcus rows are the two halves; the read and write pointers of
// a DCU swap between its two rows.
uint8_t PIOOutputTally[2 * kDcus][kPioBytes];
// The double buffer stands from the start (initPioOutput sets it again).
std::atomic<uint8_t*> p_PIOOutTally_read[kDcus] = {PIOOutputTally[0], PIOOutputTally[1], PIOOutputTally[2],
                                                   PIOOutputTally[3]};
std::atomic<uint8_t*> p_PIOOutTally_write[kDcus] = {PIOOutputTally[4], PIOOutputTally[5], PIOOutputTally[6],
                                                    PIOOutputTally[7]};
// Counts publications not yet taken by outputPio; non-zero means there is an image to send.
std::atomic<uint8_t> PIOOutput_TallyChangeFlag[kDcus];
// The GPI words as last seen by gpiOutInfo_decode, both the base of its comparison and the data
// outputPio sends.
uint16_t gpiInfoOutArea[kDcus][kGpiWords];
uint8_t seri_map[kKinds][kSerMap];
// The type and mode of the last system tally built, compared by tallysytemtally_proc_check to
// detect a setup change.
uint8_t pre_systemtally_type = 0, pre_buttontally_mode = 0;

namespace {

constexpr uint16_t kNone = 0xFFFF;
// Index of the first data entry in a block: 16 presence entries of 8 bits cover 128 map bytes.
constexpr int kPresence = 16;
// Station-table addresses of blocks 0..3 and 4..7 (on the page of the
// numbers they carry).
constexpr uint16_t kBlockAddrLow = 0x17C0, kBlockAddrHigh = 0x18E4, kBlockStep = 0x20;
constexpr uint8_t kSerialOut = 0x80, kPioPort = 0x20;
constexpr uint8_t kTallyEa = 0x24;
constexpr int kRecords = tally_setup::kOutputs;
constexpr int kPioBits = kPioBytes * 8;
constexpr int kEngButtonTallyMode = 0x9027;

bool qwnet() { return SysConfQWNet_isEnable(); }

// ---- router-bus tally ------------------------------------------------------------------------

bool has_entries(int group, int colour) {
  // Numbers the counts 1, 2, 3 and on: group 0 has 1 (colour 0) and 2 (colour 1), group 3 has 7
  // and 8. Odd numbers are looked up from kOddCount and even ones from kEvenCount, so 7 reads
  // kOddCount + 3 and 8 reads kEvenCount + 3.
  const int t = 2 * group + 1 + colour;
  const uint8_t c = (t & 1) ? fldata[tally_setup::kOddCount + t / 2] : fldata[tally_setup::kEvenCount + t / 2 - 1];
  return c != 0;
}

// The two halves are not adjacent in the table: block 3 is at 0x1820, block 4 jumps to 0x18E4 and
// block 5 is at 0x1904.
uint16_t block_address(int block) {
  return block < 4 ? static_cast<uint16_t>(kBlockAddrLow + kBlockStep * block)
                   : static_cast<uint16_t>(kBlockAddrHigh + kBlockStep * (block - 4));
}

// The message of `count` blocks from `first` of a page; its length.
int build_message(int page, int first, int count, uint8_t* msg) {
  // The header is 6 bytes on page 0 and 8 on page 1, and differs for station 1. It carries one
  // address, that of the first block, so the blocks of a message must lie in the same half (0..3
  // or 4..7), where addresses are contiguous.
  const bool st1 = me_adr.load() == 1;
  const uint16_t addr = block_address(first);
  int n = 0;
  msg[n++] = 0;
  msg[n++] = st1 ? 255 : 1;
  msg[n++] = page == 0 ? (st1 ? 132 : 4) : (st1 ? 140 : 12);
  msg[n++] = me_adr.load();
  if (page == 1) {
    msg[n++] = 4;
    msg[n++] = 1;
  }
  msg[n++] = static_cast<uint8_t>(addr >> 8);
  msg[n++] = static_cast<uint8_t>(addr);
  const uint16_t(*blocks)[kBlockEntries] = page == 0 ? rlnk_dat : rlnk_dat1;
  for (int b = first; b < first + count; ++b)
    for (int e = 0; e < kBlockEntries; ++e) msg[n++] = static_cast<uint8_t>(blocks[b][e]);
  return n;
}

// Station 1 keeps the blocks of a message in its own station table too.
void copy_to_station(int page, int first, int count) {
  if (me_adr.load() != 1) return;
  uint8_t* t = Get_p_rlnkt_p(page);
  if (!t) return;
  std::lock_guard<std::mutex> lk(rlnkt_Mutex());  // "Rlnk" writes and broadcasts the table
  const uint16_t(*blocks)[kBlockEntries] = page == 0 ? rlnk_dat : rlnk_dat1;
  for (int b = first; b < first + count; ++b)
    for (int e = 0; e < kBlockEntries; ++e) t[block_address(b) + e] = static_cast<uint8_t>(blocks[b][e]);
}

// Pages 0 and 1 build into separate buffers, and a later store of the same page overwrites the
// earlier message. The station copy reads the blocks themselves, so they must still be unchanged
// at that point.
void store(int channel, int page, int first, int count) {
  uint8_t* msg = page == 0 ? rlnk_tally_data : rlnk_tally_data1;
  const int n = build_message(page, first, count, msg);
  rlnkTallyMessageSave(channel, msg, n);
  copy_to_station(page, first, count);
}

void clear_router_maps() {
  std::memset(rlnk_tally_n, 0, sizeof rlnk_tally_n);
  std::memset(rlnk_tally_n1, 0, sizeof rlnk_tally_n1);
  std::memset(rlnk_dat, 0, sizeof rlnk_dat);
  std::memset(rlnk_dat1, 0, sizeof rlnk_dat1);
}

// The group selection form: one block per group, a nibble per page half.
struct NibbleRun {
  int first, count;
};
// Turns a nibble of group bits into one run of neighbouring blocks: 6 (bits 1 and 2) gives first
// 1, count 2. A nibble with a gap, such as 5 or 9, cannot be one run and gives count 0, for which
// the caller stores no message.
NibbleRun nibble_run(int nibble) {
  switch (nibble) {
    case 1: return {0, 1};
    case 2: return {1, 1};
    case 3: return {0, 2};
    case 4: return {2, 1};
    case 6: return {1, 2};
    case 7: return {0, 3};
    case 8: return {3, 1};
    case 12: return {2, 2};
    case 14: return {1, 3};
    case 15: return {0, 4};
    default: return {0, 0};
  }
}

// Group g uses block g here. A selected block is cleared before the entry check, so a group that
// has lost its entries goes out as an empty block rather than with old data. The last argument 0
// keeps a full block from running on into its neighbour, which belongs to another group.
void router_by_mask() {
  const uint8_t mask = tallygp_bit_assign;
  for (int g = 0; g < kGroups; ++g) {
    if (!((mask >> g) & 1)) continue;
    std::memset(rlnk_dat[g], 0, sizeof rlnk_dat[g]);
    std::memset(rlnk_dat1[g], 0, sizeof rlnk_dat1[g]);
    if (!has_entries(g, 0) && !has_entries(g, 1)) continue;
    tally_proc_set_rlnk_tally_data(g, g, 0, 0);
    tally_proc_set_rlnk_tally_data(g, g, 1, 0);
  }
  // Read once so both halves are treated alike. A pending crosspoint holds back the page 0
  // messages in this form, but not those of page 1.
  const bool xpt_pending = rlnk_xpt_flg.load() != 0;
  for (int half = 0; half < 2; ++half) {
    const NibbleRun r = nibble_run(half == 0 ? mask & 0x0F : mask >> 4);
    if (r.count == 0) continue;
    // Mask 0x60 has upper nibble 6, run {1, 2}, so first is 5 and blocks 5 and 6 go out. The lower
    // half uses channels 0 and 1, the upper half 2 and 3, the even channel being page 0.
    const int first = half * 4 + r.first;
    if (!xpt_pending) store(half * 2, 0, first, r.count);
    if (rlnk_out_f) store(half * 2 + 1, 1, first, r.count);
  }
}

// The enable-type option form: groups 1..4 over blocks 0..3.
struct BlockRange {
  int first, last;  // first -1: the group has no block
};
constexpr BlockRange kNoBlock{-1, -1};
// Row is the option value less 1, column the group. Option 2 gives group 0 blocks 0..2 and group 3
// block 3. Ranges in a row do not overlap, so no group writes over another's blocks.
constexpr BlockRange kOptionBlocks[7][4] = {
    {{0, 3}, kNoBlock, kNoBlock, kNoBlock},  {{0, 2}, kNoBlock, kNoBlock, {3, 3}}, {{0, 0}, {1, 3}, kNoBlock, kNoBlock},
    {{0, 1}, kNoBlock, {2, 3}, kNoBlock},    {{0, 1}, kNoBlock, {2, 2}, {3, 3}},   {{0, 0}, {1, 2}, kNoBlock, {3, 3}},
    {{0, 0}, {1, 1}, {2, 3}, kNoBlock},
};

void router_by_option(int value) {
  // Cleared in full because a block without a group is still sent below and must then be zero. An
  // option above 7 also clears the maps, but stores nothing.
  clear_router_maps();
  if (value > 7) return;
  for (int g = 0; g < 4; ++g) {
    const BlockRange r = kOptionBlocks[value - 1][g];
    if (r.first < 0) continue;
    tally_proc_set_rlnk_tally_data(g, r.first, 0, r.last);
    tally_proc_set_rlnk_tally_data(g, r.first, 1, r.last);
  }
  // Unlike the mask form, a pending crosspoint holds back both pages here.
  if (rlnk_xpt_flg.load() != 0) return;
  store(0, 0, 0, 4);
  if (rlnk_out_f) store(1, 1, 0, 4);
}

void router_tally() {
  if (me_adr.load() == 0 || rlnkflg2[0].load() == 0 || fldata_get16(tally_setup::kOptFlag) == 0) return;
  const uint16_t option = fldata_get16(tally_setup::kOptValue);
  // Both 0 and 0xFFFF count as no option and fall back to the group mask, so router_by_option can
  // index its table with value - 1.
  if (option == 0 || option == kNone)
    router_by_mask();
  else
    router_by_option(option);
}

// ---- parallel tally --------------------------------------------------------------------------

// The map bit a parallel-output record follows, or -1.
int record_bit(const ParOutRec& r) {
  // Router 0 follows the map bit directly. Router 1 goes through ext_xpt: with qwnet the numbers
  // are 1-based in and out, hence the + 1 and - 1; otherwise the level is folded into the address,
  // so level 3, address 5 asks for 2053, and the result is cut to 10 bits. Levels 0 and 1 both
  // mean offset 0.
  if (r.router == 0) return r.address;
  if (r.router != 1) return -1;
  uint8_t level = r.level;
  if (qwnet()) {
    const int s = ext_xpt(r.address + 1, &level);
    return s >= 1 ? s - 1 : -1;
  }
  const int s = ext_xpt(r.address + (r.level > 0 ? r.level - 1 : 0) * 1024, &level);
  return s >= 0 ? (s & 0x3FF) : -1;
}

// Builds the image from zero, so an output whose source has lost its tally goes off without being
// cleared separately. The change counter is raised on each call, even when the image is the same
// as before.
void parallel_tally(int dcu) {
  uint8_t* image = para_tally[dcu];
  std::memset(image, 0, kPioBytes);
  for (int n = 0; n < kRecords; ++n) {
    const ParOutRec& r = wk_parout_inf[dcu][n];
    // The record list ends at the first empty entry; records behind a gap are not looked at.
    if (r.map == 0 || r.address == kNone) break;
    const uint16_t* map = tallyMap_Of(r.map);
    if (!map) continue;
    const int bit = record_bit(r);
    if (bit < 0 || !tallyMap_Bit(map, bit) || r.dcu != dcu || r.output >= kPioBits) continue;
    // Output 13 is byte 1, bit 5. Several records may drive the same output, which is then on if
    // one of them is.
    image[r.output / 8] |= static_cast<uint8_t>(1u << (r.output % 8));
  }
  // Publish: the Timeline thread reads only the read half.  The change is
  // raised after the swap, so a send that takes it reads the new image.
  uint8_t* w = p_PIOOutTally_write[dcu].load(std::memory_order_relaxed);
  std::memcpy(w, image, kPioBytes);
  uint8_t* r = p_PIOOutTally_read[dcu].load(std::memory_order_relaxed);
  p_PIOOutTally_write[dcu].store(r, std::memory_order_relaxed);
  // The release store pairs with the acquire load in outputPio: whoever sees the new pointer also
  // sees the bytes copied above.
  p_PIOOutTally_read[dcu].store(w, std::memory_order_release);
  PIOOutput_TallyChangeFlag[dcu].fetch_add(1, std::memory_order_release);
}

// ---- serial tally --------------------------------------------------------------------------

uint8_t line_kind(int line, int slot) {
  const SerialTallyLine& a = SerialTallyConfigAccessor[line];
  // A line without a kind table reads as kind 0, which get_serial_data treats as an empty slot.
  return a.kind ? a.kind[slot] : 0;
}
uint8_t line_size(int line) {
  const SerialTallyLine& a = SerialTallyConfigAccessor[line];
  // 0xFF is neither the 128 (0) nor the 256 (1) form, so the automatic output sends nothing for a
  // line without a size.
  return a.size ? *a.size : 0xFF;
}

// Presence byte of map bytes first .. first + 7 (bit b = byte first + b).
uint8_t presence(const uint8_t* map, int first) {
  uint8_t p = 0;
  for (int b = 0; b < 8; ++b)
    if (map[first + b]) p = static_cast<uint8_t>(p | 1u << b);
  return p;
}

// Bits of the result follow the position in the line's source list, not the source number. If
// entry 9 holds source 300 and map bit 299 is set, out[1] gets bit 1. Source numbers are 1-based,
// with 0 and 0xFFFF as unused entries. The result is zeroed before the map check, so a kind
// without a map gives an empty one.
void fill_map(int kind, int line, int sources, uint8_t* out) {
  std::memset(out, 0, kSerMap);
  const uint16_t* map = tallyMap_Of(kind);
  if (!map) return;
  for (int e = 0; e < sources; ++e) {
    const uint16_t v = tallySetup_SerialTallySource(line, e);
    if (v == 0 || v == kNone || !tallyMap_Bit(map, v - 1)) continue;
    out[e / 8] = static_cast<uint8_t>(out[e / 8] | 1u << (e % 8));
  }
}

// Sends a serial editor frame to destination 0..5: channels 4 and 5 of
// this panel's DCU through the editor replies, 0..3 as a DCU packet to
// reply pair `pair`.
void send_frame(int destination, int pair, const uint8_t* frame, int length) {
  if (destination == 4 || destination == 5) {
    if (auto f = Tally_Links().addSioOutputData) f(destination - 4, frame, length);
    return;
  }
  if (destination < 0 || destination > 3 || pair < 0 || pair > 7) return;
  // Room for a frame of 64 bytes; the longest built here is 40 (4 header, 4 presence, 32 data). A
  // longer frame needs a larger packet, as the copy below does not check the length.
  uint8_t packet[5 + 64];
  packet[0] = 0;
  // Counts what follows the first two bytes: the port, 0x80, the 0 and the frame.
  packet[1] = static_cast<uint8_t>(length + 3);
  packet[2] = TargetHjn_Xpt[pair].port;
  packet[3] = kSerialOut;
  packet[4] = 0;
  std::memcpy(packet + 5, frame, static_cast<size_t>(length));
  sendMess(TargetHjn_Xpt[pair].unit, 8, packet, length + 5);
}

// Frame {count, 0x24, CMD1, 0xFF, presence bytes high first, the non-zero
// map bytes from the highest down} of `bytes` map bytes (16 or 32).
int build_frame(uint8_t cmd1, const uint8_t* map, int bytes, uint8_t* frame) {
  // Byte 0 is left for the count, which does not include itself. With 16 map bytes and just map[9]
  // = 0x04 the frame is {6, 0x24, CMD1, 0xFF, 0x02, 0x00, 0x04}. Zero bytes are left out, so the
  // receiver needs the presence bits to place the data.
  int n = 1;
  frame[n++] = kTallyEa;
  frame[n++] = cmd1;
  frame[n++] = 0xFF;
  for (int first = bytes - 8; first >= 0; first -= 8) frame[n++] = presence(map, first);
  for (int i = bytes - 1; i >= 0; --i)
    if (map[i]) frame[n++] = map[i];
  frame[0] = static_cast<uint8_t>(n - 1);
  return n;
}

void automatic_serial() {
  for (int line = 0; line < tally_setup::kSerialLines; ++line) {
    if (line < 2 && init_enable_flg[0] != 2) continue;
    if (line >= 2 && line < 4 && init_enable_flg[1] != 2) continue;
    for (int slot = 0; slot < 4; ++slot) get_serial_data(0, line, line, slot);
  }
}

// A request frame of count 3: {3, 0x24, CMD1, 0xFF} with CMD1 in
// [low, high] (bit 7 clear) from an allowed channel; CMD1 or -1.
int request_cmd1(const uint8_t* frame, int length, int channel, uint8_t low, uint8_t high) {
  // A negative length becomes an empty view, and the four bytes are checked for presence before
  // they are read.
  const PktView f(frame, length > 0 ? static_cast<size_t>(length) : 0);
  if (!f.has(0, 4) || f[0] != 3 || f[3] != 0xFF) return -1;
  const uint8_t cmd1 = f[2];
  if (cmd1 < low || cmd1 > high) return -1;
  // Without the tally master role, requests are answered just on this panel's own channels 4 and
  // 5.
  const bool allowed = tallymaster_flg ? channel >= 0 && channel <= 5 : channel == 4 || channel == 5;
  return allowed ? cmd1 : -1;
}
int request_line(int channel) { return channel >= 4 ? 0 : (channel & 1) ? 5 : 4; }

// ---- system tally --------------------------------------------------------------------------

int system_tally_type() {
  // An out-of-range type becomes 0, so type / 2 in tallysystemtally_proc stays within groups 0..7.
  const int t = sysTallyGetSystemTallyType();
  return t >= 0 && t <= 15 ? t : 0;
}
int button_tally_mode() { return tlyStup_Byte(kEngButtonTallyMode, 0); }

// Source w (relative to the switcher's source offset) in the switcher's
// own numbering, or -1.
int own_source(int width_type, int w) {
  switch (width_type) {
    case 0: return convertSrcNumber128toX(w);
    case 1: return convertSrcNumber136toX(w);
    case 2: return w;
    case 3: return convertSrcNumber272toX(w);
    case 4: return convertSrcNumber182toX(w);
    case 5: return convertSrcNumber274toX(w);
    default: return -1;
  }
}

}  // namespace

// ---- router-bus map building -------------------------------------------------------------------

void set_rlnk_tally_n(const uint16_t* map, int page, int value, uint8_t* map2) {
  // A page is 32 words, 512 sources. Page 1, word 0, bit 5 is source 517 and k 5, so value 2 puts
  // 0x08 into map2[1]. Values are ORed, so the caller must zero map2 before the first colour.
  if (!map || !map2 || page < 0 || page > 1) return;
  for (int w = 0; w < 32; ++w) {
    const uint16_t word = map[page * 32 + w];
    for (int b = 0; b < 16; ++b) {
      if (!((word >> b) & 1)) continue;
      const int k = w * 16 + b;
      map2[k / 4] = static_cast<uint8_t>(map2[k / 4] | value << (2 * (k % 4)));
    }
  }
}

// Packs map2 into a block: presence bit i for a non-zero byte i, and the byte itself in the next
// free entry from 16 on. When the block is full it goes on into the next, up to `last`; with last
// 0, or no further block allowed, it stops there. The remaining presence entries are then left
// untouched, so callers clear the blocks beforehand.
void set_rlnk_tally_data(int block, const uint8_t* map2, uint16_t (*blocks)[kBlockEntries], int group, int last) {
  if (!map2 || !blocks || block < 0 || block >= kGroups || group < 0 || group >= kGroups) return;
  if (!has_entries(group, 0) && !has_entries(group, 1)) return;
  int data = kPresence;
  for (int i = 0; i < kMap2; ++i) {
    uint16_t& p = blocks[block][i / 8];
    if (map2[i] == 0) {
      p = static_cast<uint16_t>(p & ~(1u << (i % 8)));
      continue;
    }
    if (data == kBlockEntries) {
      // The block is full: on into the next one while it is allowed.
      if (last == 0 || block + 1 > last || block + 1 >= kGroups) return;
      ++block;
      data = kPresence;
    }
    // Indexed afresh, not through p, because the block may just have moved on while p still refers
    // to the previous one. The presence bit must stand in the block that holds the byte.
    blocks[block][i / 8] = static_cast<uint16_t>(blocks[block][i / 8] | 1u << (i % 8));
    blocks[block][data++] = map2[i];
  }
}

// Rebuilds the group's two-bit map for one page from both colours, then packs it from `block` on.
// Colours without entries are skipped, so old bits in their maps do not show.
void tally_proc_set_rlnk_tally_data(int group, int block, int page, int last) {
  if (group < 0 || group >= kGroups || page < 0 || page > 1) return;
  uint8_t* map2 = page == 0 ? rlnk_tally_n[group] : rlnk_tally_n1[group];
  std::memset(map2, 0, kMap2);
  if (has_entries(group, 0)) set_rlnk_tally_n(r_new[group], page, 2, map2);
  if (has_entries(group, 1)) set_rlnk_tally_n(g_new[group], page, 1, map2);
  set_rlnk_tally_data(block, map2, page == 0 ? rlnk_dat : rlnk_dat1, group, last);
}

// ---- parallel outputs ----------------------------------------------------------------------------

void initPioOutput() {
  // Also drops changes not yet sent; afterwards nothing goes out until a new image is published or
  // a GPI word changes.
  std::memset(PIOOutputTally, 0, sizeof PIOOutputTally);
  for (int d = 0; d < kDcus; ++d) {
    p_PIOOutTally_read[d].store(PIOOutputTally[d]);
    p_PIOOutTally_write[d].store(PIOOutputTally[kDcus + d]);
    PIOOutput_TallyChangeFlag[d].store(0);
  }
}

// Returns bit d for each of DCUs 0 and 1 whose GPI words changed. The new words are stored at
// once, so a change is reported one time and the caller has to act on it.
int gpiOutInfo_decode() {
  int changed = 0;
  for (int d = 0; d < 2; ++d) {
    uint16_t now[kGpiWords];
    // The words are copied first so that the comparison and the stored copy use the same values,
    // even if another thread changes them meanwhile.
    for (int k = 0; k < kGpiWords; ++k) now[k] = Pnlmain_GetPtrGpi_Dcu_Out_Port_Bmp(d, k)->load(std::memory_order_acquire);
    if (std::memcmp(now, gpiInfoOutArea[d], sizeof now) == 0) continue;
    std::memcpy(gpiInfoOutArea[d], now, sizeof now);
    changed |= 1 << d;
  }
  return changed;
}

namespace {
std::atomic<void (*)(int)> g_pio_sent_hook{nullptr};
}  // namespace

void outputPio() {
  const int gpi_changed = gpiOutInfo_decode();
  const bool master = tallymaster_flg != 0;
  auto host = Tally_Links().getDcuHost;
  for (int d = 0; d < kDcus; ++d) {
    // Without the tally master role a published image alone does not cause a send; GPI changes
    // still do.
    const bool tally_changed = master && PIOOutput_TallyChangeFlag[d].load(std::memory_order_relaxed) != 0;
    if (!((gpi_changed >> d) & 1) && !tally_changed) continue;
    // The change is taken before the image is read: an image the Tally
    // thread publishes after the read raises it again and goes out at the
    // next field (a clear after the send would wipe that change).
    PIOOutput_TallyChangeFlag[d].exchange(0, std::memory_order_acquire);
    if (host && host(d) >= 0) {
      const uint8_t* image = p_PIOOutTally_read[d].load(std::memory_order_acquire);
      uint8_t out[kPioBytes];
      for (int k = 0; k < kGpiWords; ++k) {
        const uint16_t w = gpiInfoOutArea[d][k];
        // The mask applies to the GPI bits alone. Each word is split low byte first, and the tally
        // image is ORed in after masking, so an output is on if either side wants it.
        out[2 * k] = static_cast<uint8_t>(w) & BinaryMaskData_GpiOutput_tTimeLine[d][2 * k].load(std::memory_order_relaxed);
        out[2 * k + 1] =
            static_cast<uint8_t>(w >> 8) & BinaryMaskData_GpiOutput_tTimeLine[d][2 * k + 1].load(std::memory_order_relaxed);
      }
      if (master)
        for (int i = 0; i < kPioBytes; ++i) out[i] |= image[i];
      uint8_t packet[4 + kPioSent] = {0, kPioSent + 2, kPioPort, kSerialOut};
      std::memcpy(packet + 4, out, kPioSent);
      sendMess(d + 1, 8, packet, sizeof packet);
      if (auto hook = g_pio_sent_hook.load()) hook(d);
    }
  }
}

void outputPio_SetSentHookForTest(void (*hook)(int dcu)) { g_pio_sent_hook.store(hook); }

// ---- serial tally --------------------------------------------------------------------------

void tallyser_dat_set(int kind, int line) {
  // seri_map has one row per kind, not per line. Two lines with the same kind share it, so the row
  // is filled and sent before the next line is handled.
  if (kind < 1 || kind > kKinds) return;
  uint8_t* m = seri_map[kind - 1];
  fill_map(kind, line, 128, m);
  std::memset(m + 16, 0, 16);
}

void tallyser_dat_set256(int kind, int line) {
  if (kind < 1 || kind > kKinds) return;
  fill_map(kind, line, 256, seri_map[kind - 1]);
}

void tallyser_dat_out(int destination, uint8_t cmd1, const uint8_t* map) {
  // 4 header bytes, 2 presence bytes and at most 16 data bytes. Destinations 0..3 use reply pairs
  // 4..7.
  uint8_t frame[6 + 16];
  const int n = build_frame(cmd1, map, 16, frame);
  send_frame(destination, destination + 4, frame, n);
}

void tallyser_dat_out256(int destination, uint8_t cmd1, const uint8_t* map) {
  // 4 header bytes, 4 presence bytes and at most 32 data bytes. Here the pair depends on odd or
  // even: destinations 0 and 2 use pair 4, 1 and 3 pair 5.
  uint8_t frame[8 + 32];
  const int n = build_frame(cmd1, map, 32, frame);
  send_frame(destination, (destination & 1) ? 5 : 4, frame, n);
}

// Type 0 is the automatic output in the line's own size, type 1 answers a 128 request and type 2 a
// 256 request. The reply code is built from the kind: kind 3 gives 0x93 in the 128 form and 0xD3
// in the 256 form.
void get_serial_data(int type, int line, int destination, int slot) {
  if (line < 0 || line >= tally_setup::kSerialLines || slot < 0 || slot > 3) return;
  const int kind = line_kind(line, slot);
  if (kind == 0 || kind > kKinds) return;
  const uint8_t size = line_size(line);
  const uint8_t* map = seri_map[kind - 1];
  const uint8_t cmd128 = static_cast<uint8_t>(0x90 + kind), cmd256 = static_cast<uint8_t>(0xD0 + kind);
  switch (type) {
    case 0:
      if (size == 0) {
        tallyser_dat_set(kind, line);
        tallyser_dat_out(destination, cmd128, map);
      } else if (size == 1) {
        tallyser_dat_set256(kind, line);
        tallyser_dat_out256(destination, cmd256, map);
      }
      break;
    case 1:
      tallyser_dat_set(kind, line);
      tallyser_dat_out(destination, cmd128, map);
      break;
    case 2:
      // A line set to 128 sources still answers in the 256 form; the upper half of its map is then
      // zero.
      if (size == 0) tallyser_dat_set(kind, line);
      if (size == 1) tallyser_dat_set256(kind, line);
      tallyser_dat_out256(destination, cmd256, map);
      break;
    default: break;
  }
}

// CMD1 0x13 asks for kind 3 and is answered with 0x93. The first slot of the line with that kind
// is used. An empty slot would give 0x10, below the accepted range, so it cannot match.
void tallyser_proc_byReq(const uint8_t* frame, int length, int channel) {
  const int cmd1 = request_cmd1(frame, length, channel, 0x11, 0x20);
  if (cmd1 < 0) return;
  const int line = request_line(channel);
  for (int slot = 0; slot < 4; ++slot) {
    if (cmd1 != 0x10 + line_kind(line, slot)) continue;
    get_serial_data(1, line, channel, slot);
    return;
  }
  // A kind the line does not carry is answered with an empty map under the expected reply code, so
  // the request does not stay unanswered.
  static const uint8_t kEmpty[kSerMap] = {};
  tallyser_dat_out(channel, static_cast<uint8_t>(cmd1 + 0x80), kEmpty);
}

// The 256 counterpart: CMD1 0x53 asks for kind 3 and is answered with 0xD3.
void tallyser_proc_byReq256(const uint8_t* frame, int length, int channel) {
  const int cmd1 = request_cmd1(frame, length, channel, 0x51, 0x60);
  if (cmd1 < 0) return;
  const int line = request_line(channel);
  for (int slot = 0; slot < 4; ++slot) {
    if (cmd1 != 0x50 + line_kind(line, slot)) continue;
    get_serial_data(2, line, channel, slot);
    return;
  }
  static const uint8_t kEmpty[kSerMap] = {};
  tallyser_dat_out256(channel, static_cast<uint8_t>(cmd1 + 0x80), kEmpty);
}

// ---- system tally ----------------------------------------------------------------------------

void tallysystemtally_proc(int sw) {
  if (sw < 0 || sw > 1) return;
  const uint8_t id = tallyZvkID[sw].load(std::memory_order_relaxed);
  const FldataSw& f = fldataSW[sw];
  const uint16_t src_offset = fldata_get16(f.src_offset), src_count = fldata_get16(f.src_count);
  if (id > 1 || src_offset == kNone || fldata_get16(f.dst_offset) == kNone) return;
  const int type = system_tally_type(), mode = button_tally_mode();
  // Recorded past the checks above, so a switcher that is skipped does not mark a changed setup as
  // handled.
  pre_systemtally_type = static_cast<uint8_t>(type);
  pre_buttontally_mode = static_cast<uint8_t>(mode);
  const int bits = qwnet() ? tally_compute::kBits : 1024;
  for (int selector = 0; selector < 2; ++selector) {
    uint8_t map[40] = {};
    // In other modes the map stays empty but both messages still go out, which clears tallies sent
    // earlier.
    if (mode == 1) {
      // Types come in pairs per group: 6 and 7 both read group 3. Selector 0 takes r_new, selector
      // 1 g_new.
      const uint16_t* m = selector == 0 ? r_new[type / 2] : g_new[type / 2];
      for (int v = src_offset; v < bits && v <= src_offset + src_count; ++v) {
        if (!tallyMap_Bit(m, v)) continue;
        const int w = own_source(f.src_width_type, v - src_offset);
        // The map has 40 bytes, 320 bits; sources the switcher cannot number, or beyond that, are
        // left out.
        if (w < 0 || w == 0xFFFF || w >= 320) continue;
        map[w / 8] = static_cast<uint8_t>(map[w / 8] | 1u << (w % 8));
      }
    }
    uint8_t msg[2 + 8 + 40];
    // Bytes 0 and 1 are kept for the length, low byte first, which does not count itself. An empty
    // map gives length 8: three header and five presence bytes.
    int n = 2;
    msg[n++] = 0xA3;
    msg[n++] = 0xA1;
    msg[n++] = static_cast<uint8_t>(selector);
    for (int first = 32; first >= 0; first -= 8) msg[n++] = presence(map, first);
    for (int i = 39; i >= 0; --i)
      if (map[i]) msg[n++] = map[i];
    msg[0] = static_cast<uint8_t>(n - 2);
    msg[1] = static_cast<uint8_t>((n - 2) >> 8);
    sendMess_rov3(id + 1, 2, msg, n);
  }
}

void tallysytemtally_proc_check() {
  if (!tallymaster_flg) return;
  // Sends outside the pass just when type or mode differs from the last one built, and then for
  // both switchers.
  if (system_tally_type() == pre_systemtally_type && button_tally_mode() == pre_buttontally_mode) return;
  tallysystemtally_proc(0);
  tallysystemtally_proc(1);
}

// ---- the end pass ------------------------------------------------------------------------------

void tallyOutput_EndPass() {
  // Runs after the maps are computed, since each step reads them. The router and parallel steps
  // run without the master role too, while serial and system tally need it. tallyCompute_EndFlags
  // stands between the serial and the system step; keep that order.
  router_tally();
  for (int d = 0; d < kDcus; ++d)
    if (init_enable_flg[d] == 2) parallel_tally(d);
  if (tallymaster_flg) automatic_serial();
  tallyCompute_EndFlags();
  if (tallymaster_flg) {
    tallysystemtally_proc(0);
    tallysystemtally_proc(1);
  }
}

// Brings the output areas back to their start values; the sent hook and the tally setup are left
// as they are.
void tallyOutput_ResetForTest() {
  clear_router_maps();
  std::memset(rlnk_tally_data, 0, sizeof rlnk_tally_data);
  std::memset(rlnk_tally_data1, 0, sizeof rlnk_tally_data1);
  std::memset(para_tally, 0, sizeof para_tally);
  std::memset(gpiInfoOutArea, 0, sizeof gpiInfoOutArea);
  std::memset(seri_map, 0, sizeof seri_map);
  pre_systemtally_type = pre_buttontally_mode = 0;
  initPioOutput();
}
