/*
 * Loads the tally section of the setup master into a working image, derives the tables of the
 * tally engine from it and writes changes back. A load copies the payload into fldata, fills unset
 * values and raises flags; tallySetup_configure then runs the steps that are due and publishes a
 * copy for other threads. The serial lines are different: they point straight into the master, or
 * into generated tables when a line has no sources set. A section is opened for writing before the
 * image lock, the GPI setup lock is taken after that, and the section is closed when both are
 * released. The router names have a section of their own, handled at the end in the same guarded
 * way.
 */
#include "tally/tally_setup.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/flog.h"
#include "duv/pktview.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/qwnet_util.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "tally/gpi_trigger.h"
#include "tally/sio_port.h"
#include "tally/tally_back.h"
#include "tally/tally_links.h"
#include "tally/tally_owners.h"

using namespace tally_setup;

uint8_t fldata[kFlSize];
uint8_t fldata_parout_inf_34[kParout34Size];
FldataSw fldataSW[2];
uint8_t tallygp_bit_assign = 0;
// First router address of each switcher's destinations and sources, worked out by step_layout from
// level and offset. 0xFFFF stands for an offset that is not set.
uint16_t wkswerA_offsetd = 0xFFFF, wkswerA_offsets = 0xFFFF, wkswerB_offsetd = 0xFFFF, wkswerB_offsets = 0xFFFF;
uint8_t sw_level_bit[2];
uint16_t tallydata_copy[kQwNumbers][2];
ParOutRec wk_parout_inf[4][kOutputs];
ExtBox tallyExtBox[kBoxes];
uint8_t Swer_Validity[2];
uint16_t slow_set_counter, swcherA_set_counter, swcherA_dest_counter, swcherB_set_counter, swcherB_dest_counter;
// Per line, pointers to the kind bytes, the size byte and the two halves of the source list. The
// source pointers lead either into the master payload or into the generated tables, so check
// SerialTallySouceMode before writing through them.
SerialTallyLine SerialTallyConfigAccessor[kSerialLines];
uint8_t* p_SerialTallyConfig = nullptr;
uint8_t* p_SerialTallyConfig2 = nullptr;
// 1 while a line uses the generated sources because none is stored, 0 while it uses its own stored
// ones.
uint8_t SerialTallySouceMode[kSerialLines];
// One bit for each step that tallySetup_configure has to run; the step clears its bit when done.
uint16_t tally_set_configure_mode = 0;
uint8_t tallySetDataSram_flg = 0, tallysetup_flg = 0, tallysetup_timer = 0, tallysetup_receive = 0,
        tallysetupWrite_flag = 0, setup_check = 0;
uint8_t ROUTER_PREXPT_TIME_MAX = 0, ROUTER_XPT_WAIT_TIME_MAX = 8;
std::atomic<uint8_t> tallyZvkID[2] = {255, 255};

namespace {
constexpr uint16_t kNone = 0xFFFF;
// Generated serial tally sources, 256 x 16-bit each, least significant first.
uint8_t SerialTallySouce_Dynamic[512];
uint8_t SerialTallySouce_Dynamic2[512];
// The id each switcher's validity was last computed for.
uint8_t swer_known_id[2] = {0xFF, 0xFF};
void (*g_write_hook)() = nullptr;
void (*g_decoded_hook)() = nullptr;

const TallyLinks& links() { return Tally_Links(); }
// An unset link is skipped without an error, so what is reached through it is optional. Results
// are dropped; links whose answer matters are tested and called directly instead.
template <typename F, typename... A>
void call(F f, A... a) {
  if (f) f(a...);
}

// section() and payload() are null together, when there is no setup master. Code that has checked
// one may therefore use the other, as copy_image_to_master does.
uint8_t* section() { return SetupMasterPanel ? SetupMasterPanel + setup_layout::kTallyOff : nullptr; }
uint8_t* payload() { return SetupMasterPanel ? section() + setup_layout::kHeaderSize : nullptr; }
uint8_t* qw_payload() {
  return SetupMasterPanel ? SetupMasterPanel + setup_layout::kQWTallyOff + setup_layout::kHeaderSize : nullptr;
}
bool qwnet() { return SysConfQWNet_isEnable(); }
}  // namespace
uint8_t* tallySetup_QwPayload() { return qw_payload(); }
uint8_t* tallySetup_Payload() { return payload(); }
namespace {

// The section headers this thread opened for a write (TallySetupWriteScope).
thread_local uint8_t* t_opened[4];
// The list is per thread: a section opened by another thread does not count as open here, and a
// write scope has to end on the thread that began it.
bool opened_here(const uint8_t* hdr) {
  for (uint8_t* h : t_opened)
    if (h && h == hdr) return true;
  return false;
}
void note_opened(uint8_t* hdr, bool on) {
  // Opening takes the first free slot and closing frees the slot that holds this header. Four
  // slots are enough for the three sections a write scope can open.
  for (uint8_t*& h : t_opened)
    if (on ? h == nullptr : h == hdr) {
      h = on ? hdr : nullptr;
      return;
    }
}

// A guarded write: the section says "incomplete" until every byte is in
// place, then complete, each mark flushed.  A section the caller opened
// before its locks (TallySetupWriteScope) is only copied here; otherwise
// the write opens and closes it itself, so it must hold none of them.
template <typename F>
void write_guarded(uint8_t* hdr, size_t payload_size, F copy) {
  const bool opened = opened_here(hdr);
  if (!opened) SetupSection_OpenWrite(hdr);
  copy();
  // Runs while the section still says "incomplete", with the bytes already copied, so a test can
  // look at the state between the two marks.
  if (g_write_hook) g_write_hook();
  if (!opened) SetupSection_CloseWrite(hdr, payload_size);
}

// Width types from the counts.
struct WidthRow {
  uint16_t src, dst;
};
// The row number is the width type. Sources and destinations are looked up in their own column,
// which matters because a count can stand in both: 274 is type 5 as a source count but type 3 as a
// destination count. A count found in no row gives 255.
constexpr WidthRow kWidths[] = {{128, 128}, {136, 138}, {320, 348}, {272, 274}, {182, 256}, {274, 254}};
uint8_t width_type(uint16_t count, bool source) {
  for (size_t t = 0; t < std::size(kWidths); ++t)
    if ((source ? kWidths[t].src : kWidths[t].dst) == count) return static_cast<uint8_t>(t);
  return 255;
}

// GPI bit assignment: the low nibble's mask, then what the high nibble ORs in.
constexpr uint8_t kGpiLow[16] = {0x00, 0x0F, 0x07, 0x03, 0x01, 0x0E, 0x06, 0x02,
                                 0x0C, 0x04, 0x08, 0xF0, 0x70, 0x30, 0x10, 0xE0};
constexpr uint8_t kGpiHigh[16] = {0, 0, 0x70, 0x30, 0x10, 0xE0, 0x60, 0x20, 0xC0, 0x40, 0x80, 0xF0, 0, 0, 0, 0};

// Odd and even types lie in two separate runs of 768-byte tables: types 1 and 2 are the first
// table of their run, types 3 and 4 the second. The type must be 1..16; type 0 would make the even
// index negative, which is why callers test the range first.
size_t enable_table(int type) {
  return (type & 1) ? kOddTable + static_cast<size_t>(type / 2) * 768 : kEvenTable + static_cast<size_t>(type / 2 - 1) * 768;
}
size_t enable_count(int type) {
  return (type & 1) ? kOddCount + static_cast<size_t>(type / 2) : kEvenCount + static_cast<size_t>(type / 2 - 1);
}
uint16_t box_field(int box, int field) { return fldata_get16(tally_box_offset(box) + static_cast<size_t>(field) * 2); }
// The order is that of the 16-bit fields in a stored box record, since box_field multiplies the
// value by two to find the byte offset.
enum { BOX_LEVEL, BOX_COUNT, BOX_MODE, BOX_FIRST, BOX_NUMBER, BOX_ENABLED };
// Each enabled external box with its router level, first output and box
// number, and its first tally bit: every box with a first output counts
// its outputs into the bits, enabled or not.
template <typename F>
void each_box(F f) {
  uint16_t bit = 0;
  for (int b = 0; b < kBoxes; ++b) {
    const uint16_t level = box_field(b, BOX_LEVEL), first = box_field(b, BOX_FIRST), number = box_field(b, BOX_NUMBER);
    // With counts 8, 16 and 8 and the second box disabled, the third box still starts at bit 24.
    // Disabling a box thus leaves the bits of the later boxes where they were; clearing its first
    // output moves them down.
    if (box_field(b, BOX_ENABLED) == 1 && level != kNone && first != kNone && number != kNone) f(b, level, first, number, bit);
    if (first != kNone) bit = static_cast<uint16_t>(bit + box_field(b, BOX_COUNT));
  }
}

ParOutRec parout_decode(const uint8_t* p) {
  return {p[0], tally_get16(p + 2), p[4], p[5], p[6], tally_get16(p + 8)};
}

// The two nibbles of the code are looked up separately and their masks joined, so either can add
// bits but neither can remove those of the other.
void step_gpi_bits() {
  const uint8_t code = fldata[kGpiCode];
  tallygp_bit_assign = static_cast<uint8_t>(kGpiLow[code & 0x0F] | kGpiHigh[code >> 4]);
}

void step_layout() {
  if (qwnet()) {
    // 8192 is one above the highest address that eight levels of 1024 can give (7 * 1024 + 1023 =
    // 8191). With the network, level and number are kept apart and not folded into one address.
    wkswerA_offsetd = wkswerA_offsets = wkswerB_offsetd = wkswerB_offsets = 8192;
  } else {
    // Level 2 with offset 100 gives 1 * 1024 + 100 = 1124. The unset offset is caught first, as
    // adding it would give an ordinary looking address.
    auto first = [](int sw, size_t offset_field) -> uint16_t {
      const uint16_t off = fldata_get16(offset_field);
      if (off == kNone) return kNone;
      return static_cast<uint16_t>((fldata_get16(fldataSW[sw].level) - 1) * 1024 + off);
    };
    wkswerA_offsetd = first(0, fldataSW[0].dst_offset);
    wkswerA_offsets = first(0, fldataSW[0].src_offset);
    wkswerB_offsetd = first(1, fldataSW[1].dst_offset);
    wkswerB_offsets = first(1, fldataSW[1].src_offset);
  }
  // Level 1 gives mask 0x01 and level 8 gives 0x80. Level 0 clears the mask, and a level above 8
  // leaves the earlier mask in place.
  for (int sw = 0; sw < 2; ++sw) {
    const uint16_t level = fldata_get16(fldataSW[sw].level);
    if (level >= 1 && level <= 8)
      sw_level_bit[sw] = static_cast<uint8_t>(1u << (level - 1));
    else if (level == 0)
      sw_level_bit[sw] = 0;
  }
  const uint16_t level_a = fldata_get16(fldataSW[0].level);
  // The mask passed on is that of the first switcher, and it goes out just on station 1 and for a
  // level in range.
  if (level_a >= 1 && level_a <= 8 && links().rlnk_IsStation1 && links().rlnk_IsStation1())
    call(links().rlnkt_SetLevelMask, sw_level_bit[0]);
  xptResultBuff_init();
  // With 0 a switcher whose id has become 0xFF is not forgotten here: the new layout is judged
  // with the id known before, unless the other switcher now has that id.
  SwerValidityCheck(0);
}

void step_enable() {
  // Both ways of filling below take these counts as the next free slot and count them up, so they
  // have to start at 0.
  for (int t = 1; t <= 16; ++t) fldata[enable_count(t)] = 0;
  if (qwnet()) {
    tallySetup_QWUpdateEnableType();
    return;
  }
  // Every table is emptied before the refill, because a type that now has fewer records would
  // otherwise keep old entries behind its new ones.
  for (int t = 1; t <= 16; ++t)
    for (int e = 0; e < kEnableRecords; ++e) {
      uint8_t* p = fldata + enable_table(t) + static_cast<size_t>(e) * 6;
      tally_put16(p, kNone);
      tally_put16(p + 2, kNone);
      tally_put16(p + 4, 0);
    }
  for (int r = 0; r < kEnableRecords; ++r) {
    uint8_t* rec = fldata + kEnableRec + static_cast<size_t>(r) * 8;
    // A record without an address is brought to one plain unset form in the image, whatever its
    // other bytes held, and gives no table entry.
    if (tally_get16(rec + 2) == kNone) {
      rec[0] = 0;
      tally_put16(rec + 4, kNone);
      rec[6] = 0;
      continue;
    }
    const int type = rec[0];
    // Guards the offset functions, which are valid for types 1..16. The record itself stays as it
    // is in the image.
    if (type < 1 || type > 16) continue;
    uint8_t& count = fldata[enable_count(type)];
    if (count >= kEnableRecords) continue;
    // Records are appended to the table of their type in stored order. If records 0, 1 and 2 have
    // types 3, 1 and 3, table 3 holds records 0 and 2 in its slots 0 and 1.
    uint8_t* e = fldata + enable_table(type) + static_cast<size_t>(count) * 6;
    tally_put16(e, tally_get16(rec + 2));
    tally_put16(e + 2, tally_get16(rec + 4));
    tally_put16(e + 4, rec[6]);
    ++count;
  }
}

void step_copy() {
  const bool qw = qwnet();
  const uint8_t* qp = qw_payload();
  const int entries = qw ? kQwNumbers : 1024;
  int packed = 0;
  // The whole table is cleared even when the shorter list of 1024 entries is read, so nothing from
  // an earlier network setup stays behind the packed entries.
  for (int i = 0; i < kQwNumbers; ++i) tallydata_copy[i][0] = tallydata_copy[i][1] = kNone;
  for (int i = 0; i < entries; ++i) {
    const uint8_t* e = qw ? (qp ? qp + kQwCopy + static_cast<size_t>(i) * 4 : nullptr) : fldata + kCopy + static_cast<size_t>(i) * 4;
    // Entries without a first value are left out and the rest close up: (5, 9), unset, (7, 3)
    // becomes rows 0 and 1. A missing network payload leaves the table empty.
    if (!e || tally_get16(e) == kNone) continue;
    tallydata_copy[packed][0] = tally_get16(e);
    tallydata_copy[packed][1] = tally_get16(e + 2);
    ++packed;
  }
}

void step_parout() {
  for (int d = 0; d < 4; ++d) {
    // The first two groups lie in the main image, the last two in the separate second image, both
    // with the same record size.
    const uint8_t* src = d < 2 ? fldata + kParout + static_cast<size_t>(d) * kOutputs * kParoutRec
                               : fldata_parout_inf_34 + static_cast<size_t>(d - 2) * kOutputs * kParoutRec;
    int packed = 0;
    for (int n = 0; n < kOutputs; ++n) wk_parout_inf[d][n] = {0, kNone, 0, 0, 0, kNone};
    for (int n = 0; n < kOutputs; ++n) {
      const ParOutRec r = parout_decode(src + static_cast<size_t>(n) * kParoutRec);
      // Used records move to the front of their group, so the index in wk_parout_inf no longer
      // tells which stored record it came from.
      if (r.address != kNone) wk_parout_inf[d][packed++] = r;
    }
  }
}

void step_extbox() {
  if (qwnet()) {
    tallySetup_QWUpdateExternalBox();
    return;
  }
  // All boxes are reset first because each_box skips the disabled and incomplete ones, which would
  // otherwise keep their former addresses.
  for (ExtBox& box : tallyExtBox) box = {kNone, kNone, 0};
  each_box([](int b, uint16_t level, uint16_t first, uint16_t number, uint16_t bit) {
    // For level 2, number 3 and first output 17 the box gets addresses 1027 and 1041, followed by
    // its first tally bit.
    tallyExtBox[b] = {static_cast<uint16_t>((level - 1) * 1024 + number), static_cast<uint16_t>((level - 1) * 1024 + first),
                      bit};
  });
}

// An address among the destinations of switcher sw (offset set).
bool is_destination(int sw, uint16_t address) {
  const uint16_t first = sw == 0 ? wkswerA_offsetd : wkswerB_offsetd;
  // An unset offset has to be refused before the range test, since the first address is then
  // 0xFFFF and no real start. With level 1, offset 0 and count 138 the range is addresses 0 to
  // 137, the end not included.
  if (fldata_get16(fldataSW[sw].dst_offset) == kNone) return false;
  return address >= first && address < first + fldata_get16(fldataSW[sw].dst_count);
}

// Collects the distinct enabled addresses that do not belong to a switcher's destinations. It
// reads the first addresses set by step_layout and, without the network, the records cleaned by
// step_enable, so it has to run after both.
void rebuild_enable_list() {
  swcherA_set_counter = swcherB_set_counter = slow_set_counter = 0;
  if (qwnet()) {
    tallySetup_QWUpdateEnableNumber();
  } else {
    for (int i = 0; i < kEnableRecords; ++i) fldata_set16(kEnableList + static_cast<size_t>(i) * 2, kNone);
    for (int r = 0; r < kEnableRecords; ++r) {
      const uint16_t a = fldata_get16(kEnableRec + static_cast<size_t>(r) * 8 + 2);
      if (a == kNone || is_destination(0, a) || is_destination(1, a)) continue;
      bool seen = false;
      // The list built so far is searched for each address, which keeps the order of first
      // appearance and leaves duplicates out. slow_set_counter is at once the length of the list
      // and the next free place.
      for (int i = 0; i < slow_set_counter && !seen; ++i) seen = fldata_get16(kEnableList + static_cast<size_t>(i) * 2) == a;
      if (!seen) fldata_set16(kEnableList + static_cast<size_t>(slow_set_counter++) * 2, a);
    }
  }
  if (fldata_get16(fldataSW[0].dst_offset) != kNone) swcherA_dest_counter = swcherA_set_counter = 86;
  if (fldata_get16(fldataSW[1].dst_offset) != kNone) swcherB_dest_counter = swcherB_set_counter = 86;
}

void copy_image_to_master() {
  uint8_t* p = payload();
  std::memcpy(p, fldata, kFlSize);
  std::memcpy(p + kPayParout34, fldata_parout_inf_34, kParout34Size);
}

// The GPI setup on the menu thread reads the image: the callers hold the
// GPI setup lock.
void load_image_from_master() {
  const uint8_t* p = payload();
  if (!p) return;
  std::memcpy(fldata, p, kFlSize);
  std::memcpy(fldata_parout_inf_34, p + kPayParout34, kParout34Size);
  // The width types come from the counts in the image, so they are worked out anew after each copy
  // into it.
  fldata_ptr_set();
}

// Asked under the image lock: the write is made there when the caller
// opened the section before its locks, else by tallySetup_WriteDue once
// the lock is let go.
std::atomic<bool> g_master_due{false};
void sram_from_fldata() {
  if (!section()) return;
  // Opening a section flushes it, which is not to happen under the locks. Without an open section
  // just a flag is raised; several requests then end in a single write of the image as it stands
  // at that later time.
  if (opened_here(section()))
    write_guarded(section(), setup_layout::kTallyPayload, copy_image_to_master);
  else
    g_master_due.store(true);
}

void adjust_setup();

void point_serial_lines() {
  uint8_t* p = payload();
  if (!p) return;
  p_SerialTallyConfig = p + kPaySerKind;
  p_SerialTallyConfig2 = p + kPaySerSize;
  for (int l = 0; l < kSerialLines; ++l) {
    const size_t L = static_cast<size_t>(l);
    SerialTallyConfigAccessor[l] = {p + kPaySerKind + 4 * L, p + kPaySerSrc1 + 256 * L, p + kPaySerSize + L,
                                    p + kPaySerSrc2 + 256 * L};
  }
}

bool line_stored(int line) {
  uint8_t* p = payload();
  // Told by the address, not by the mode: the line counts as stored when its first half is the
  // master's own area.
  return p && SerialTallyConfigAccessor[line].src1 == p + kPaySerSrc1 + 256 * static_cast<size_t>(line);
}
bool line_wide(int line) { return SerialTallyConfigAccessor[line].size && *SerialTallyConfigAccessor[line].size == 1; }
// Every source of the line is unset (the second half counts only for a
// 256-source line).
bool line_all_unset(int line) {
  const SerialTallyLine& a = SerialTallyConfigAccessor[line];
  // A line that was never bound counts as not unset, so it is not switched to generated sources.
  if (!a.src1) return false;
  for (int i = 0; i < 128; ++i)
    if (tally_get16(a.src1 + 2 * i) != kNone || (line_wide(line) && tally_get16(a.src2 + 2 * i) != kNone)) return false;
  return true;
}
}  // namespace

void tally_put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Boxes 0..3 and those from 4 on lie in two separate areas of the image, with twelve bytes, that
// is six 16-bit fields, for each box.
size_t tally_box_offset(int box) {
  return box < 4 ? kBoxes0 + static_cast<size_t>(box) * 12 : kBoxes4 + static_cast<size_t>(box - 4) * 12;
}

// Past the end of the image the result is 0, not the unset value 0xFFFF, so a wrong offset reads
// like a real zero. fldata_set16 ignores such an offset.
uint16_t fldata_get16(size_t offset) { return offset + 1 < kFlSize ? tally_get16(fldata + offset) : 0; }
void fldata_set16(size_t offset, uint16_t value) {
  if (offset + 1 < kFlSize) tally_put16(fldata + offset, value);
}

// Sets up the byte offsets of each switcher's fields in the image. The two 255 at the end mean an
// unknown width and are replaced below from the counts, which must already be in the image.
void fldata_ptr_set() {
  fldataSW[0] = {2, 4, 6, 14, 16, kDestBitmapA, 255, 255};
  fldataSW[1] = {8, 10, 12, 18, 20, kDestBitmapB, 255, 255};
  for (int sw = 0; sw < 2; ++sw) {
    fldata_set_src_width_type(sw);
    fldata_set_dis_width_type(sw);
  }
}
void fldata_set_src_width_type(int sw) { fldataSW[sw & 1].src_width_type = width_type(fldata_get16(fldataSW[sw & 1].src_count), true); }
void fldata_set_dis_width_type(int sw) { fldataSW[sw & 1].dst_width_type = width_type(fldata_get16(fldataSW[sw & 1].dst_count), false); }
// A count that matched no width row is stored as 255 and comes back as -1.
int fldata_get_src_width_type(int sw) { return fldataSW[sw & 1].src_width_type > 5 ? -1 : fldataSW[sw & 1].src_width_type; }
int fldata_get_dis_width_type(int sw) { return fldataSW[sw & 1].dst_width_type > 5 ? -1 : fldataSW[sw & 1].dst_width_type; }

void tallySetup_configure() {
  // A full load runs each step regardless of its bit. The bits are cleared all the same, so a
  // request that was pending is not carried out a second time in the next pass.
  const bool all = tallySetDataSram_flg == 1;
  auto due = [&](uint16_t bit) { return all || (tally_set_configure_mode & bit); };
  auto done = [](uint16_t bit) { tally_set_configure_mode = static_cast<uint16_t>(tally_set_configure_mode & ~bit); };
  bool list = false;
  if (due(TSC_GPI_BITS)) step_gpi_bits(), done(TSC_GPI_BITS);
  if (due(TSC_LAYOUT)) step_layout(), done(TSC_LAYOUT), list = true;
  if (due(TSC_ENABLE)) step_enable(), done(TSC_ENABLE), list = true;
  if (due(TSC_COPY)) step_copy(), done(TSC_COPY);
  if (due(TSC_PAROUT)) step_parout(), done(TSC_PAROUT);
  if (due(TSC_EXTBOX)) step_extbox(), done(TSC_EXTBOX);
  if (due(TSC_DEST_BITMAP)) done(TSC_DEST_BITMAP);
  // Done once after both steps, however many of them were due: the layout decides which addresses
  // are switcher destinations, and the enable records supply the addresses.
  if (list) rebuild_enable_list();
  if (tallysetup_receive == 1) sram_from_fldata();
  tallySetDataSram_flg = 0;
  if (tallysetupWrite_flag == 1) tallyBack_SetWriteAll();
  setup_check = 1;
  // Last, so that the other threads get the values of this pass after all steps have run.
  tallySetup_PublishShared();
}

namespace {
// What other threads read of the applied image: each switcher's
// destination offset (low half) and destination width type (high half,
// 0xFFFF none), and the wiring table.  Written entry by entry on the
// Tally thread, read without a lock.
std::atomic<uint32_t> g_shared_dest[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
std::atomic<uint16_t> g_shared_wiring[kWiringCount];
// Without this the entries would start at 0, which reads as a real wiring value. They are unset
// until the first publish.
struct SharedInit {
  SharedInit() {
    for (auto& w : g_shared_wiring) w.store(kNone, std::memory_order_relaxed);
  }
} g_shared_init;
// The router wiring of both positions, copied whole under its lock (held
// for the copy only).
std::mutex g_shared_router_mu;
TallyRouterWiring g_shared_router[2] = {{0, kNone, 0, kNone, 0, 0xFF, 0xFF}, {0, kNone, 0, kNone, 0, 0xFF, 0xFF}};
}  // namespace

void tallySetup_PublishShared() {
  for (int set = 0; set < 2; ++set) {
    const int t = fldata_get_dis_width_type(set);
    const uint32_t type = t < 0 ? 0xFFFFu : static_cast<uint32_t>(t);
    // Both values share one 32-bit word, so a reader cannot pair an old offset with a new width.
    // Offset 10 with width type 3 is stored as 0x0003000A.
    g_shared_dest[set].store(fldata_get16(fldataSW[set].dst_offset) | type << 16, std::memory_order_relaxed);
  }
  for (size_t i = 0; i < kWiringCount; ++i)
    g_shared_wiring[i].store(fldata_get16(kWiring + 2 * i), std::memory_order_relaxed);
  // The records are put together outside the lock, which is then held for one short copy. Unknown
  // widths turn from -1 into 0xFF, the same value the table starts with.
  TallyRouterWiring router[2];
  for (int sw = 0; sw < 2; ++sw) {
    const FldataSw& f = fldataSW[sw];
    router[sw] = {sw_level_bit[sw], fldata_get16(f.dst_offset), fldata_get16(f.dst_count), fldata_get16(f.src_offset),
                  fldata_get16(f.src_count), static_cast<uint8_t>(fldata_get_src_width_type(sw)),
                  static_cast<uint8_t>(fldata_get_dis_width_type(sw))};
  }
  std::lock_guard<std::mutex> lk(g_shared_router_mu);
  std::copy(router, router + 2, g_shared_router);
}

bool tallySetup_SharedRouter(int sw, TallyRouterWiring* out) {
  if (sw < 0 || sw > 1 || !out) return false;
  std::lock_guard<std::mutex> lk(g_shared_router_mu);
  *out = g_shared_router[sw];
  return true;
}

bool tallySetup_SharedDest(int set, int* offset, int* width_type) {
  if (set < 0 || set > 1 || !offset || !width_type) return false;
  // One load supplies both results; two loads could fall on either side of a publish. The outputs
  // are filled even when the function returns false for an unset offset or an unknown width.
  const uint32_t v = g_shared_dest[set].load(std::memory_order_relaxed);
  *offset = static_cast<int>(v & 0xFFFF);
  *width_type = (v >> 16) == 0xFFFF ? -1 : static_cast<int>(v >> 16);
  return *offset != kNone && *width_type >= 0;
}

int tallySetup_SharedWiring(int index) {
  // An index out of range reads the same as an entry that is not wired.
  if (index < 0 || static_cast<size_t>(index) >= kWiringCount) return kNone;
  return g_shared_wiring[index].load(std::memory_order_relaxed);
}

void tallySetup_SRAMfromfldata() {
  // Declared before the locks so that it is destroyed after them: the closing flush then runs with
  // both released. Because the section is open on this thread, sram_from_fldata makes the copy at
  // once and does not raise the flag again.
  TallySetupWriteScope open(TallySetupWriteScope::kTally);
  std::lock_guard<PiRecursiveMutex> img(tallySetup_ImageLock());
  std::lock_guard<PiMutex> lk(gpiSetup_Lock());
  sram_from_fldata();
}

void tallySetup_WriteDue() {
  // The exchange takes the request and clears it in one step, so two callers cannot both carry out
  // the same one. Call this without the image or GPI setup lock held.
  if (g_master_due.exchange(false)) tallySetup_SRAMfromfldata();
}

// The section that tallySetup_SetAliasGroup writes in the present mode, for callers that must open
// it before their locks.
int TallySetupWriteScope::AliasSections() { return qwnet() ? kQwRouter : kNames; }

TallySetupWriteScope::TallySetupWriteScope(int sections) {
  uint8_t* m = SetupMasterPanel;
  if (!m) return;
  const struct {
    int bit;
    size_t at, payload;
  } kSections[3] = {{kTally, setup_layout::kTallyOff, setup_layout::kTallyPayload},
                    {kNames, kNameHeader, setup_layout::kRouterPayload},
                    {kQwRouter, setup_layout::kQWRouterOff, setup_layout::kQWRouterPayload}};
  for (int i = 0; i < 3; ++i) {
    uint8_t* h = m + kSections[i].at;
    // A section this thread has open already stays with its opener.
    if (!(sections & kSections[i].bit) || opened_here(h)) continue;
    // Noted for this thread after the opening, so that write_guarded leaves both marks to this
    // scope. hdr_ stays null for a section that was not opened here, which makes nested scopes
    // harmless to the outer one.
    SetupSection_OpenWrite(h);
    note_opened(h, true);
    hdr_[i] = h;
    payload_[i] = kSections[i].payload;
  }
}

TallySetupWriteScope::~TallySetupWriteScope() {
  for (int i = 0; i < 3; ++i) {
    if (!hdr_[i]) continue;
    // The note goes before the section is closed, so a later write on this thread opens the
    // section for itself again.
    note_opened(hdr_[i], false);
    SetupSection_CloseWrite(hdr_[i], payload_[i]);
  }
}

// The whole load under the GPI setup lock: the GPI setup (menu thread) and
// the engine see the setup before or after it, never half loaded.
PiRecursiveMutex& tallySetup_ImageLock() {
  // Recursive, so a thread that already holds the lock may call a function that takes it again.
  static PiRecursiveMutex m;
  return m;
}

namespace {
// f() under the image and GPI setup locks; the write of the image into
// the master it asked for is made after them.
template <typename F>
void under_image_locks(F f) {
  {
    std::lock_guard<PiRecursiveMutex> img(tallySetup_ImageLock());
    std::lock_guard<PiMutex> lk(gpiSetup_Lock());
    f();
  }
  tallySetup_WriteDue();
}
}  // namespace

void tallySetup_fldatafromSRAM() {
  under_image_locks([] {
    load_image_from_master();
    // This and tallySetDataSram_flg below leave the derived tables to the next
    // tallySetup_configure, where the second flag makes every step run.
    tallysetup_flg = 1;
    gpiReportBack_Clear();
    tallySetDataSram_flg = 1;
    // Has to come before constructTallySetup_SerialTally, which fills and judges the lines through
    // these pointers. Were they still on a generated table, a line without sources would look as
    // if it had some.
    point_serial_lines();
    constructTallySetup_SerialTally();
    call(links().detectBadData_TallySetup_SerialPort);
    checkTallySetup_Master();
    adjust_setup();
  });
}

void adjustTallySetup() { under_image_locks(adjust_setup); }

namespace {
void adjust_setup() {
  // The image and the running setting fill each other. An unset field takes over the present
  // setting as 1 or 0 and is written back; a stored field decides the setting, where 1 means 8 and
  // other values mean 0.
  if (fldata_get16(kPreXpt) == kNone) {
    fldata_set16(kPreXpt, ROUTER_PREXPT_TIME_MAX != 0 ? 1 : 0);
    sram_from_fldata();
  } else {
    ROUTER_PREXPT_TIME_MAX = fldata_get16(kPreXpt) == 1 ? 8 : 0;
    ROUTER_XPT_WAIT_TIME_MAX = 8;
  }
  // Gives unset box fields their defaults in the image: count 8, mode 1, disabled. This must
  // precede the box update below, since an unset count of 0xFFFF added to the 16-bit running bit
  // would step it back by one.
  for (int b = 0; b < kBoxes; ++b) {
    const size_t o = tally_box_offset(b);
    if (fldata_get16(o + 2 * BOX_COUNT) == kNone) fldata_set16(o + 2 * BOX_COUNT, 8);
    if (fldata_get16(o + 2 * BOX_MODE) == kNone) fldata_set16(o + 2 * BOX_MODE, 1);
    if (fldata_get16(o + 2 * BOX_ENABLED) == kNone) fldata_set16(o + 2 * BOX_ENABLED, 0);
  }
  if (qwnet()) {
    tallySetup_QWUpdateExternalBox();
    tallySetup_QWUpdateEnableType();
    tallySetup_QWUpdateEnableNumber();
  }
  checkTallySetup_Master();
  gpiTables_Rebuild();
  // A load can change each of the serial lines, so all their parts are marked for the report back,
  // not just those that differ.
  for (int l = 0; l < kSerialLines; ++l) {
    tallyBack_MarkSerialKind(l);
    tallyBack_MarkSerialSize(l);
    tallyBack_MarkSerialData(l);
  }
  tallyBack_MarkSerialNetwork(0);
  tallyBack_MarkSerialNetwork(1);
  call(links().initSerialPortSetupTallyBack);
  startAllTallyBack_GpiAssign();
}
}  // namespace

void setup_data_init() {
  tally_set_configure_mode = 0;
  for (auto& e : tallydata_copy) e[0] = e[1] = kNone;
}

void SwerValidityCheckSW(int index, uint8_t id, uint8_t other_id, int keep_unset) {
  const int sw = index & 1;
  // The known id outlives a short loss of the reported one. A new id is taken when none was known,
  // or when the known one now belongs to the other switcher: if ids 0 and 1 change places, known 0
  // equals the other id and becomes 1. Any other differing id is ignored, except 0xFF with
  // keep_unset 1, which forgets the id and makes the switcher invalid.
  uint8_t& known = swer_known_id[sw];
  if (id != known) {
    if (known == 0xFF || known == other_id) {
      known = id;
    } else if (id == 0xFF && keep_unset == 1) {
      known = 0xFF;
      Swer_Validity[sw] = 0;
      return;
    }
  }
  const FldataSw& f = fldataSW[sw];
  const uint16_t level = fldata_get16(f.level), so = fldata_get16(f.src_offset), d_o = fldata_get16(f.dst_offset);
  // The sums below are made in 32 bits so that a large offset cannot wrap round into the range.
  // Without the network, offset 900 with 128 sources ends at 1028 and is refused, while offset 896
  // ends exactly at 1024 and passes.
  const uint32_t bound = qwnet() ? kQwNumbers : 1024;
  const bool ok = known <= 1 && level >= 1 && level <= 8 && f.src_width_type <= 5 && f.dst_width_type <= 5 &&
                  so != kNone && uint32_t{so} + fldata_get16(f.src_count) <= bound && d_o != kNone &&
                  uint32_t{d_o} + fldata_get16(f.dst_count) <= bound;
  Swer_Validity[sw] = ok ? 1 : 0;
}

void SwerValidityCheck(int keep_unset) {
  // Run by the Tally thread and by the identification on the command
  // handler's thread.
  static std::mutex mu;
  // Both checks run under one lock because they change the known ids and the validity, which the
  // two threads share. Each check also gets the other switcher's id, so that swapped ids are
  // recognised.
  std::lock_guard<std::mutex> lk(mu);
  SwerValidityCheckSW(0, tallyZvkID[0], tallyZvkID[1], keep_unset);
  SwerValidityCheckSW(1, tallyZvkID[1], tallyZvkID[0], keep_unset);
}

void tallySetup_QWUpdateEnableType() {
  auto set = links().QwnetUtil_SetEnableType;
  // The network tables lie behind a link, so they are emptied entry by entry. This comes before
  // the payload test, so a missing setup leaves them empty.
  for (int i = 0; i < kEnableRecords; ++i)
    for (int t = 1; t <= 16; ++t) call(set, i, t, kNone, uint8_t{0xFF}, kNone, uint8_t{0});
  uint8_t* qp = qw_payload();
  if (!qp) return;
  for (int r = 0; r < kEnableRecords; ++r) {
    uint8_t* rec = qp + kQwEnable + static_cast<size_t>(r) * 10;
    // As in step_enable, but the record has ten bytes with a level of its own, and the unset form
    // is written into the network payload itself.
    if (tally_get16(rec + 2) == kNone) {
      rec[0] = 0;
      rec[4] = 0xFF;
      tally_put16(rec + 6, kNone);
      rec[8] = 0;
      continue;
    }
    const int type = rec[0];
    if (type < 1 || type > 16) continue;
    // The network entries go out through the link, yet their number is counted in the image, in
    // the same bytes that step_enable uses.
    uint8_t& count = fldata[enable_count(type)];
    if (count >= kEnableRecords) continue;
    call(set, static_cast<int>(count), type, tally_get16(rec + 2), rec[4], tally_get16(rec + 6), rec[8]);
    ++count;
  }
}

void tallySetup_QWUpdateExternalBox() {
  auto set = links().QwnetUtil_SetExternalBox;
  for (int b = 0; b < kBoxes; ++b) call(set, b, kNone, kNone, uint8_t{0xFF}, uint16_t{0});
  each_box([set](int b, uint16_t level, uint16_t first, uint16_t number, uint16_t bit) {
    // Number and first output are passed counted from 1: number 3 and first output 16 go out as 4
    // and 17. The level travels separately, so no address is formed.
    call(set, b, static_cast<uint16_t>(number + 1), static_cast<uint16_t>(first + 1), static_cast<uint8_t>(level), bit);
  });
}

void tallySetup_QWUpdateEnableNumber() {
  const uint8_t* qp = qw_payload();
  auto set = links().QwnetUtil_SetEnableNumber;
  uint16_t seen[kEnableRecords][2];
  int n_seen = 0;
  auto destination = [](int sw, uint16_t number, uint8_t level) {
    const FldataSw& f = fldataSW[sw];
    const uint16_t off = fldata_get16(f.dst_offset);
    // Numbers count from 1 here, so the range is shifted by one against is_destination: offset 0
    // with count 128 covers 1 to 128. The level has to match too, as the number alone does not
    // carry it.
    return off != kNone && level == fldata_get16(f.level) && number > off && number <= off + fldata_get16(f.dst_count);
  };
  for (int i = 0; i < kEnableRecords; ++i) {
    // Clearing and filling share one loop. At most one entry is added per pass, so n_seen is not
    // above i and an entry goes to a slot already cleared; later passes clear slots further on.
    call(set, i, kNone, uint8_t{0xFF});
    if (!qp) continue;
    const uint8_t* rec = qp + kQwEnable + static_cast<size_t>(i) * 10;
    const uint16_t number = tally_get16(rec + 2);
    const uint8_t level = rec[4];
    if (number == kNone || destination(0, number, level) || destination(1, number, level)) continue;
    bool dup = false;
    // The same number on another level is a different destination, so both values are compared.
    for (int k = 0; k < n_seen && !dup; ++k) dup = seen[k][0] == number && seen[k][1] == level;
    if (dup) continue;
    seen[n_seen][0] = number;
    seen[n_seen][1] = level;
    call(set, n_seen, number, level);
    ++n_seen;
  }
  slow_set_counter = static_cast<uint16_t>(n_seen);
}

// ---- serial tally lines ---------------------------------------------------------------------

void constructTallySetup_SerialTally() {
  tallyBack_SerialTallyInit();
  const uint8_t* factory = SetupFactoryTally_GetPayload();
  for (int l = 0; l < kSerialLines; ++l) {
    SerialTallyLine& a = SerialTallyConfigAccessor[l];
    if (!a.kind) continue;
    // A first byte of 0xFF marks a line that was never set up; it takes its four bytes from the
    // factory setup. Without factory data the line stays as it is.
    if (a.kind[0] == 0xFF && factory) std::memcpy(a.kind, factory + kPaySerKind + 4 * static_cast<size_t>(l), 4);
    if (*a.size > 1 && factory) *a.size = factory[kPaySerSize];
  }
  // Decided after the sizes are settled, because the second half of the sources counts just for a
  // wide line.
  for (int l = 0; l < kSerialLines; ++l) SerialTallySouceMode[l] = line_all_unset(l) ? 1 : 0;
  constructTallySetup_SerialTallySource();
}

void constructTallySetup_SerialTallySource() {
  uint16_t base;
  // The generated sources follow the switcher whose id is 0. If neither has it the numbering
  // starts without an offset, as it does when the offset is unset.
  if (tallyZvkID[0] == 0)
    base = fldata_get16(fldataSW[0].src_offset);
  else if (tallyZvkID[0] != 0 && tallyZvkID[1] != 0)
    base = 0;
  else
    base = fldata_get16(fldataSW[1].src_offset);
  if (base == kNone) base = 0;
  // With a base of 128 the entries run from 129 to 384, with a base of 0 from 1 to 256. Both
  // tables get the same numbers.
  for (int i = 0; i < 256; ++i) {
    tally_put16(SerialTallySouce_Dynamic + 2 * i, static_cast<uint16_t>(base + 1 + i));
    tally_put16(SerialTallySouce_Dynamic2 + 2 * i, static_cast<uint16_t>(base + 1 + i));
  }
  for (int l = 0; l < kSerialLines; ++l) {
    if (SerialTallySouceMode[l] != 1 || !SerialTallyConfigAccessor[l].size) continue;
    uint8_t* table = line_wide(l) ? SerialTallySouce_Dynamic2 : SerialTallySouce_Dynamic;
    SerialTallyConfigAccessor[l].src1 = table;
    // 256 bytes on is entry 128, the start of the second half. Lines of the same size share one
    // table, so a line in this mode must not be edited through its pointers.
    SerialTallyConfigAccessor[l].src2 = table + 256;
    tallyBack_MarkSerialData(l);
  }
}

void setTallySetup_SerialTallyData(int line, const uint8_t values[512]) {
  if (line < 0 || line >= kSerialLines || !payload() || !values) return;
  SerialTallyLine& a = SerialTallyConfigAccessor[line];
  uint8_t* stored1 = payload() + kPaySerSrc1 + 256 * static_cast<size_t>(line);
  uint8_t* stored2 = payload() + kPaySerSrc2 + 256 * static_cast<size_t>(line);
  // Before the first edit a generated line is turned into a stored one: the numbers it showed are
  // copied to its own area and the pointers moved there. A value refused below thus keeps the
  // number that was in use, and the shared table stays untouched.
  if (SerialTallySouceMode[line] == 1 || !line_stored(line)) {
    if (a.src1 && a.src1 != stored1) std::memcpy(stored1, a.src1, 256);
    if (a.src2 && a.src2 != stored2) std::memcpy(stored2, a.src2, 256);
    a.src1 = stored1;
    a.src2 = stored2;
    SerialTallySouceMode[line] = 0;
    tallyBack_MarkSerialData(line);
  }
  for (int i = 0; i < 256; ++i) {
    const uint16_t v = tally_get16(values + 2 * i);
    // Values above 9999 are passed over and the stored value stays. 0xFFFF is let through, as it
    // is how a source gets cleared.
    if (v > 9999 && v != kNone) continue;
    // Index 130 goes to entry 2 of the second half.
    tally_put16((i < 128 ? stored1 : stored2) + 2 * (i & 127), v);
  }
  // Clearing the last source sends the line back to the generated numbers, so a line does not
  // remain without sources.
  if (line_all_unset(line)) {
    SerialTallySouceMode[line] = 1;
    constructTallySetup_SerialTallySource();
  }
}

void tallySetup_SendNetworkConfig() { call(links().sndAllTallyNetworkConfig); }

uint16_t getTallySetup_SerialTallyNetwork(int line) {
  const uint8_t* p = payload();
  if (!p || line < 0 || line > 1) return 0;
  return tally_get16(p + kPaySerNet + 2 * static_cast<size_t>(line));
}

uint16_t tallySetup_SerialTallySource(int line, int index) {
  if (line < 0 || line >= kSerialLines || index < 0 || index > 255) return kNone;
  const SerialTallyLine& a = SerialTallyConfigAccessor[line];
  const uint8_t* half = index < 128 ? a.src1 : a.src2;
  // Works for stored and generated lines alike, since both keep 128 entries behind each pointer. A
  // line not yet bound gives the unset value.
  return half ? tally_get16(half + 2 * (index & 127)) : kNone;
}

// ---- tally setup file --------------------------------------------------------------------------

void tallySetup_TallySetupDataGen(uint8_t* dst) {
  if (dst && payload()) std::memcpy(dst, payload(), kFileData);
}

int tallySetup_TallySetupDataSet(size_t size, const uint8_t* image) {
  const PktView file(image, size);
  // An image shorter than its header and data block is refused: the
  // copy below would read past it.
  if (!file.has(0, kFileHead + kFileData) || !payload()) {
    flog_err("tally", "tally setup file refused: %zu bytes, %zu needed\n", size, kFileHead + kFileData);
    return 0;
  }
  // The bytes the load restores, laid out as in the payload, are decoded
  // aside before any lock: under the locks only their copy in and what
  // the Tally pass reads with the image as one record (the GPI steps,
  // the image, its serial lines and tables) are made.
  std::vector<uint8_t> restored(kFileRestored);
  {
    const PktView data = file.sub(kFileHead, kFileData);
    static constexpr char kOldLayout[] = "12.02";
    constexpr size_t kOldGap = 40408, kOldSkip = 128;
    if (std::memcmp(file.data() + 76, kOldLayout, 5) == 0) {
      data.copy(0, restored.data(), kOldGap);
      // The older layout has 128 extra bytes at 40408, which are left out: byte 40536 of its data
      // lands at 40408, and all that follows moves down by the same amount.
      data.copy(kOldGap + kOldSkip, restored.data() + kOldGap, kFileData - kOldGap - kOldSkip);
    } else {
      data.copy(0, restored.data(), kFileRestored);
    }
  }
  // The section is written under the locks and flushed outside them: it
  // is opened before them and closed after them.  Its pages (and the
  // network section's, which the rebuild writes with the network) are
  // readied for the write before the locks too, after the opening's
  // flush.
  TallySetupWriteScope open(TallySetupWriteScope::kTally);
  Setup_PrepareWrite(section(), setup_layout::kHeaderSize + setup_layout::kTallyPayload);
  if (qwnet() && qw_payload()) Setup_PrepareWrite(qw_payload(), setup_layout::kQWTallyPayload);
  if (g_decoded_hook) g_decoded_hook();
  std::lock_guard<PiRecursiveMutex> img(tallySetup_ImageLock());
  std::lock_guard<PiMutex> lk(gpiSetup_Lock());  // the whole load: see tallySetup_fldatafromSRAM
  TallySetup_GpiOutput_LastRecord();
  gpiFormatChange_Invalidate();
  gpiAssign_FillUnset();
  uint8_t* hdr = section();
  uint8_t* p = payload();
  write_guarded(hdr, setup_layout::kTallyPayload, [&] {
    // The serial port records among the bytes: the DCU answer decoder
    // reads a record as a whole.
    std::lock_guard<std::mutex> records(SioPort_RecordsLock());
    std::memcpy(p, restored.data(), kFileRestored);
  });
  call(links().sndAllTallyNetworkConfig);
  gpiFormatChange_ConvertAdjust();
  // From here the order is that of tallySetup_fldatafromSRAM: image, line pointers, serial lines,
  // then defaults and reports. adjust_setup is called directly because the locks are already held.
  load_image_from_master();
  point_serial_lines();
  constructTallySetup_SerialTally();
  adjust_setup();
  // Selects the steps for the next tallySetup_configure. Together with tallysetupWrite_flag below,
  // which makes that pass also call tallyBack_SetWriteAll, it puts the loaded setup into effect.
  tally_set_configure_mode = 123;
  tallysetup_flg = 1;
  tallysetup_timer = 100;
  tallysetupWrite_flag = 1;
  gpiReportBack_Clear();
  return 1;
}

// ---- router description names ----------------------------------------------------------------

void tallySetup_DescriptNamefromSRAM() {
  uint8_t* m = SetupMasterPanel;
  uint8_t* names = links().Get_p_descript ? links().Get_p_descript() : nullptr;
  if (!m) return;
  // Group bytes outside 0..7 are put right in the master first, even when there is no name table
  // to fill.
  if (m[kAliasGroup] > 7) m[kAliasGroup] = 0;
  if (m[kAliasSelected] > 7) m[kAliasSelected] = 0;
  if (!names) return;
  // The router names are read by router control and written by the
  // router-bus thread under the names lock.
  std::lock_guard<std::mutex> lk(rlnkName_Mutex());
  if (m[kAliasGroup] == 0) {
    std::memcpy(names, m + kNameGroup0, kNameBytes);
    return;
  }
  std::memcpy(names, m + kNameSelected, kNameBytes);
  // Each name takes 16 bytes, and a first byte of 0 means the selected group has none for that
  // place. The name of group 0 is used there, unless that is empty as well.
  for (size_t n = 0; n < kNameBytes; n += 16)
    if (names[n] == 0 && m[kNameGroup0 + n] != 0) std::memcpy(names + n, m + kNameGroup0 + n, 16);
}

namespace {
// One guarded write of the name section: the group bytes when given
// (-1 keeps one), then, when `names`, the names of group 0 and of the
// selected group.
void names_to_sram(int group, int selected, bool names) {
  uint8_t* m = SetupMasterPanel;
  auto alias = SetupLinks_Get().Get_p_aliasNameData;
  if (!m) return;
  write_guarded(m + kNameHeader, setup_layout::kRouterPayload, [&] {
    // Stored before the names are fetched, because the group whose names are copied below is read
    // back from this byte.
    if (selected >= 0) m[kAliasSelected] = static_cast<uint8_t>(selected);
    if (group >= 0) m[kAliasGroup] = static_cast<uint8_t>(group);
    if (!names || !alias) return;
    std::lock_guard<std::mutex> lk(rlnkName_Mutex());
    // A group without a table leaves the stored names as they were.
    if (const uint8_t* g0 = alias(0)) std::memcpy(m + kNameGroup0, g0, kNameBytes);
    if (const uint8_t* gs = alias(m[kAliasSelected])) std::memcpy(m + kNameSelected, gs, kNameBytes);
  });
}
}  // namespace

void tallySetup_SRAMfromDescriptName() { names_to_sram(-1, -1, true); }

void tallySetup_SetAliasGroup(int group) {
  uint8_t* m = SetupMasterPanel;
  if (!m) return;
  if (SysConfQWNet_isEnable()) {
    // The network's names of the group into its router setup, with the
    // group byte.
    write_guarded(m + setup_layout::kQWRouterOff, setup_layout::kQWRouterPayload, [&] {
      QwnetUtil_GetAliasName(group, m + kQwAliasNames);
      m[kQwAliasGroup] = static_cast<uint8_t>(group);
    });
    return;
  }
  // Groups 1..7 take their names into the selected-group area first.
  if (group >= 1)
    names_to_sram(group, group, true);
  else
    names_to_sram(group, -1, false);
  // The working names are built from what was just stored, so they follow the new group at once.
  tallySetup_DescriptNamefromSRAM();
}

void tallySetup_DescriptNameDataGen(uint8_t* dst) {
  const uint8_t* m = SetupMasterPanel;
  if (!dst || !m) return;
  // Laid out as the names of group 0, the group byte, the selected byte and the names of the
  // selected group, so the destination needs room for twice kNameBytes plus 2.
  // tallySetup_DescriptNameDataSet reads the same order.
  std::memcpy(dst, m + kNameGroup0, kNameBytes);
  dst[kNameBytes] = m[kAliasGroup];
  dst[kNameBytes + 1] = m[kAliasSelected];
  std::memcpy(dst + kNameBytes + 2, m + kNameSelected, kNameBytes);
}

int tallySetup_DescriptNameDataSet(size_t size, const uint8_t* data) {
  const PktView in(data, size);
  // A file load ("File IF") against the Tally pass, which reads the
  // alias group for its report to the menu under the image lock.  The
  // name section is flushed outside it (opened before, closed after).
  TallySetupWriteScope open(TallySetupWriteScope::kNames);
  if (SetupMasterPanel)
    Setup_PrepareWrite(SetupMasterPanel + kNameHeader, setup_layout::kHeaderSize + setup_layout::kRouterPayload);
  std::lock_guard<PiRecursiveMutex> img(tallySetup_ImageLock());
  uint8_t* m = SetupMasterPanel;
  auto alias = SetupLinks_Get().Get_p_aliasNameData;
  if (!m) return 0;
  // The group bytes are read only when the data holds both of them; they
  // are written with the names, under the section's guard.
  int group = -1, selected = -1;
  if (in.has(kNameBytes, 2)) {
    group = in[kNameBytes];
    const uint8_t sel = in[kNameBytes + 1];
    // A selected group outside 1..7 becomes 0, and then no second name block is taken from the
    // data. The group byte is kept as read; the closing call of tallySetup_DescriptNamefromSRAM
    // brings it into range.
    selected = sel >= 1 && sel <= 7 ? sel : 0;
  }
  if (alias) {
    // The router-bus thread writes the alias tables under the names lock.
    std::lock_guard<std::mutex> lk(rlnkName_Mutex());
    if (uint8_t* g0 = alias(0)) in.copy(0, g0, std::min(size, kNameBytes));
    // selected is above 0 just when the data reaches past both group bytes, so the subtraction
    // below cannot go under zero. A short block fills as many names as it holds.
    if (uint8_t* gs = selected > 0 ? alias(selected) : nullptr)
      in.copy(kNameBytes + 2, gs, std::min(size - kNameBytes - 2, kNameBytes));
  }
  call(links().rtrCtrlMenu_SetAliasNameFlag);
  AliasName_TallyBackFlag.store(1, std::memory_order_release);
  // Must follow the copies into the alias tables, as the stored names are taken from those tables
  // and not from the data.
  names_to_sram(group, selected, true);
  tallySetup_DescriptNamefromSRAM();
  return 1;
}

void tallySetup_QWRouterGen() {
  if (SetupMasterPanel) SetupMasterPanel[kQwRouter] = SysConfQWNet_isEnable() ? 1 : 0;
}

void tallySetup_QWRouterSet() {
  // As the router name load: the Tally pass reads the group under the lock.
  std::lock_guard<PiRecursiveMutex> img(tallySetup_ImageLock());
  uint8_t* m = SetupMasterPanel;
  // The network groups count from 1 to 8, unlike the router groups 0..7, so the fallback here is
  // 1.
  if (m && (m[kQwAliasGroup] < 1 || m[kQwAliasGroup] > 8)) m[kQwAliasGroup] = 1;
  call(links().rtrCtrlMenu_SetAliasNameFlag);
  AliasName_TallyBackFlag.store(1, std::memory_order_release);
}

void tallySetup_SetWriteHookForTest(void (*hook)()) { g_write_hook = hook; }
void tallySetup_SetDecodedHookForTest(void (*hook)()) { g_decoded_hook = hook; }

void tallySetup_ResetForTest() {
  g_master_due.store(false);
  std::memset(fldata, 0, sizeof fldata);
  std::memset(fldata_parout_inf_34, 0, sizeof fldata_parout_inf_34);
  // After the image is zeroed, so the counts are 0 and both width types end up unknown.
  fldata_ptr_set();
  tallygp_bit_assign = 0;
  wkswerA_offsetd = wkswerA_offsets = wkswerB_offsetd = wkswerB_offsets = kNone;
  sw_level_bit[0] = sw_level_bit[1] = 0;
  setup_data_init();
  std::memset(tallyExtBox, 0, sizeof tallyExtBox);
  Swer_Validity[0] = Swer_Validity[1] = 0;
  swer_known_id[0] = swer_known_id[1] = 0xFF;
  slow_set_counter = swcherA_set_counter = swcherA_dest_counter = swcherB_set_counter = swcherB_dest_counter = 0;
  std::memset(SerialTallyConfigAccessor, 0, sizeof SerialTallyConfigAccessor);
  std::memset(SerialTallySouceMode, 0, sizeof SerialTallySouceMode);
  p_SerialTallyConfig = p_SerialTallyConfig2 = nullptr;
  tallySetDataSram_flg = tallysetup_flg = tallysetup_timer = tallysetup_receive = tallysetupWrite_flag = setup_check = 0;
  ROUTER_PREXPT_TIME_MAX = 0;
  ROUTER_XPT_WAIT_TIME_MAX = 8;
  tallyZvkID[0] = tallyZvkID[1] = 255;
  g_write_hook = nullptr;
  g_decoded_hook = nullptr;
  // Lets other threads see the reset too. The offsets now read 0, but the unknown width makes
  // tallySetup_SharedDest return false.
  tallySetup_PublishShared();
}
