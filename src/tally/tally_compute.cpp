/*
 * Finds the sources behind each pending item by walking back from its destination through router
 * crosspoints, wiring and external boxes, lighting a bit for the sources met. tally_next drives a
 * pass: enable-list entries first, then switcher outputs, then tallyend_proc, which merges the
 * stored sets into one red and one green map per group. A path that reaches a switcher output
 * stops there and leaves a feed flag, which the merge follows later. The walk works on shared
 * globals (ntally, in_work and the chain tables), so an item must be selected before it is
 * computed, one at a time.
 */
#include "tally/tally_compute.h"

#include <cstring>

#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_conv.h"
#include "rlnk_if/rlnk_if.h"
#include "tally/tally_decode.h"
#include "tally/tally_links.h"
#include "tally/tally_output.h"
#include "tally/tally_owners.h"
#include "tally/tally_xpt.h"
#include "tally/tally_setup.h"
#include "tally/tally_thread.h"

using namespace tally_compute;

// One lit set per switcher output and per enable-list entry. The sets stay until cleared or
// recomputed, so a pass computes only the pending items and still merges the earlier results of
// the others.
uint32_t org_swerA[kItems][kWords], org_swerB[kItems][kWords], org_slow[kSlowItems][kWords];
// Feed flags kept beside each lit set: the first kItems bytes stand for the outputs of switcher 0,
// the bytes from kItems on for those of switcher 1.
uint8_t in_swerA[kItems][kFeed], in_swerB[kItems][kFeed], in_sl[kSlowItems][kFeed];
// The walk's tables: row n holds the addresses found n steps after the first ones, closed by kEnd.
// Slots already taken turn to kFree.
uint16_t proc_cntset[kLevels][kSlots];
uint8_t proc_lvlset[kLevels][kSlots];
int proc_cnt = 0, i_cnt = 0;
uint16_t sw_doffset = 0xFFFF, sw_soffset = 0xFFFF;
int log_outno = 0;
// Raised when certain steps of the walk meet a number above 511. tally_next clears it first, so it
// describes the latest pass only.
uint8_t rlnk_out_f = 0;
uint32_t tally_recompute_count = 0;
uint16_t r_new[kGroups][kMapWords], g_new[kGroups][kMapWords];
uint8_t in_r[kGroups][kFeed], in_g[kGroups][kFeed];
// Per group and colour, 1 for each switcher output already merged into the map; this is what ends
// the loop in tally_flg_or.
uint8_t or_endA_r[kGroups][kItems], or_endB_r[kGroups][kItems], or_endA_g[kGroups][kItems], or_endB_g[kGroups][kItems];

namespace {

constexpr uint16_t kNone = 0xFFFF;
// One enable type's block is 128 entries of 6 bytes, 768 bytes in all.
constexpr int kEnableEntries = 128, kEnableTable = 768;
constexpr int kCopyLocal = 1024;
constexpr int kGpiInputs = 102;   // GPI inputs an enable may name (0..101)
constexpr int kBoxLastBit = 67;

// The item being computed.
uint32_t* ntally = org_slow[0];
// Must be repointed together with ntally before clear_item runs, or the results of another item
// are wiped.
uint8_t* in_work = in_sl[0];

bool qwnet() { return SysConfQWNet_isEnable(); }
const TallyLinks& links() { return Tally_Links(); }

// Switcher sw's settings as the image holds them.
struct SwSetting {
  uint16_t level, src_count, dst_count, dst_offset, src_offset;
  uint8_t src_type;
};
SwSetting setting(int sw) {
  const FldataSw& f = fldataSW[sw];
  return {fldata_get16(f.level),      fldata_get16(f.src_count),  fldata_get16(f.dst_count),
          fldata_get16(f.dst_offset), fldata_get16(f.src_offset), f.src_width_type};
}
uint16_t first_dest(int sw) { return sw == 0 ? wkswerA_offsetd : wkswerB_offsetd; }

// Numbers past the set are dropped, so callers need not check the range.
void set_bit(uint32_t* set, uint32_t n) {
  if (n < static_cast<uint32_t>(kBits)) set[n / 32] |= 1u << (n % 32);
}
bool get_bit(const uint32_t* set, uint32_t n) { return n < static_cast<uint32_t>(kBits) && (set[n / 32] >> (n % 32)) & 1u; }

// GPI input n (0..101) of DCU 0 (DCU 1) or 1 (DCU 2).
bool gpi_on(int dcu, int n) {
  if (n < 0 || n >= kGpiInputs) return false;
  const uint8_t* bits = dcu == 0 ? enableA_info : dcu == 1 ? enableB_info : nullptr;
  return bits && (bits[n / 8] >> (n % 8)) & 1;
}

// Appends to the current row and closes it again at once. The index stops at 62, which keeps slot
// 63 for the end mark; in a full row a further address replaces slot 62, so the replaced one is
// lit but not followed.
void add_chain(uint16_t address, uint8_t level) {
  if (proc_cnt < 0 || proc_cnt >= kLevels) return;
  proc_cntset[proc_cnt][i_cnt] = address;
  proc_lvlset[proc_cnt][i_cnt] = level;
  proc_cntset[proc_cnt][i_cnt + 1] = kEnd;
  proc_lvlset[proc_cnt][i_cnt + 1] = kEndLevel;
  if (i_cnt <= 61) ++i_cnt;
}

void start_chain() {
  proc_cnt = 0;
  i_cnt = 0;
  proc_cntset[0][0] = kEnd;
  proc_lvlset[0][0] = kEndLevel;
}

// The wiring of router address a (0..8,191) without the live-system network.
uint16_t wiring(uint32_t a) {
  return a < tally_setup::kWiringCount ? fldata_get16(tally_setup::kWiring + 2 * a) : kNone;
}

// The router source (1-based, 0 none) of destination d (a tally address).
// The station table's crosspoint status, read under the table's lock (the
// router-bus thread writes it): the source's 12 bits.
uint16_t router_source(uint16_t d, bool* page1) {
  *page1 = (d & 0x3FF) > 511;
  const int source = rlnkt_XptSource(d / 1024, (d & 0x3FF) + 1);
  return source == 0xFFFF ? 0 : static_cast<uint16_t>(source);
}

// A destination that is an output of switcher sw: marks it feeding.
bool switcher_output(int sw, uint16_t d, uint8_t level) {
  const SwSetting s = setting(sw);
  if (s.dst_offset == kNone) return false;
  // On the network the outputs start one above the offset: with offset 100 and count 48,
  // destinations 101 to 148 are items 0 to 47.
  if (qwnet()) {
    if (level != s.level || d <= s.dst_offset || d > s.dst_offset + s.dst_count) return false;
    in_flg_set(d - s.dst_offset - 1, sw);
    return true;
  }
  // Without the network the first destination is a ready tally address, so its own number is item
  // 0.
  const uint32_t first = first_dest(sw);
  if (d < first || d >= first + s.dst_count) return false;
  in_flg_set(static_cast<int>(d - first), sw);
  return true;
}

int box_count(int box) { return fldata_get16(tally_box_offset(box) + 2); }

QwExtBox qw_box(int box) {
  QwExtBox b;
  if (links().QwnetUtil_GetExternalBox) links().QwnetUtil_GetExternalBox(box, &b);
  return b;
}

bool is_box(uint16_t d, uint8_t level) {
  for (int b = 0; b < tally_setup::kBoxes; ++b) {
    if (qwnet()) {
      const QwExtBox q = qw_box(b);
      if (q.box_number != kNone && q.box_number == d && q.level == level) return true;
    } else if (tallyExtBox[b].box_address != kNone && tallyExtBox[b].box_address == d) {
      return true;
    }
  }
  return false;
}

// Enable entry n of enable type t (1..16) without the live-system network.
const uint8_t* enable_entry(int t, int n) {
  // Odd and even types lie in separate tables: type 5 is block 2 of the odd table, type 6 block 2
  // of the even one.
  const size_t table = (t & 1) ? tally_setup::kOddTable + static_cast<size_t>(t / 2) * kEnableTable
                               : tally_setup::kEvenTable + static_cast<size_t>(t / 2 - 1) * kEnableTable;
  return fldata + table + static_cast<size_t>(n) * 6;
}
int enable_count(int t) {
  const int c = (t & 1) ? fldata[tally_setup::kOddCount + t / 2] : fldata[tally_setup::kEvenCount + t / 2 - 1];
  // The count comes from the setup image; the cap keeps the loop in combine inside the type's own
  // block.
  return c > kEnableEntries ? kEnableEntries : c;
}

// Enable-number list entry e: its address (kNone when unset) and level.
uint16_t enable_number(int e, uint8_t* level) {
  if (qwnet()) {
    QwEnableNumber q;
    if (links().QwnetUtil_GetEnableNumber) links().QwnetUtil_GetEnableNumber(e, &q);
    *level = q.level;
    return q.number;
  }
  *level = 0;
  return fldata_get16(tally_setup::kEnableList + 2 * static_cast<size_t>(e));
}

// The walk of the chain from level 1 on (level 0 holds the first sources).
void walk_chain() {
  // Stopping at the last row bounds the depth, so wiring that leads back to itself cannot keep the
  // walk running. Addresses put in that last row are lit but not followed.
  while (proc_cnt != kLevels - 1) {
    i_cnt = 0;
    ++proc_cnt;
    uint8_t level = 0;
    int d = tally_cntck(&level);
    if (d < 0) return;
    // The new row is closed before tally_input can append to it, so destinations that add nothing
    // leave an empty row and not the remains of an earlier item.
    proc_cntset[proc_cnt][0] = kEnd;
    proc_lvlset[proc_cnt][0] = kEndLevel;
    while (d >= 0) {
      tally_input(static_cast<uint16_t>(d), level);
      d = tally_cntck(&level);
    }
  }
}

void clear_item() {
  std::memset(ntally, 0, kWords * sizeof(uint32_t));
  std::memset(in_work, 0, kFeed);
}

// ORs n 32-bit words of a lit set into a 16-bit map.
void or_words(uint16_t* map, const uint32_t* set, int n) {
  // Keeps the bit numbers: bit 37 is bit 5 of 32-bit word 1 and lands in bit 5 of map word 2,
  // where tallyMap_Bit looks for it.
  for (int w = 0; w < n; ++w) {
    map[2 * w] |= static_cast<uint16_t>(set[w]);
    map[2 * w + 1] |= static_cast<uint16_t>(set[w] >> 16);
  }
}
void or_feed(uint8_t* to, const uint8_t* from) {
  for (int i = 0; i < kFeed; ++i) to[i] |= from[i];
}

void switcher_items(int sw) {
  // A reference, so the count-down also uses up the shared counter that tallyCompute_EndFlags
  // tests.
  uint16_t& counter = sw == 0 ? swcherA_dest_counter : swcherB_dest_counter;
  if (counter > kItems) counter = kItems;
  const SwSetting s = setting(sw);
  while (counter > 0) {
    const int j = --counter;
    log_outno = j;
    ntally = sw == 0 ? org_swerA[j] : org_swerB[j];
    in_work = sw == 0 ? in_swerA[j] : in_swerB[j];
    sw_doffset = s.dst_offset;
    sw_soffset = s.src_offset;
    sw_tally_com(onair_save[sw][j], sw);
    // Comes after the walk because it extends the finished lit set.
    reentry_copy();
  }
}

// The maps of one colour: red (0) or green (1).
void combine(int colour) {
  const bool qw = qwnet();
  for (int g = 0; g < kGroups; ++g) {
    // Red takes the odd types and green the even ones: group 2 merges types 5 and 6, the same
    // numbers tallyMap_Of accepts as selectors.
    const int type = 2 * g + 1 + colour;
    uint16_t* map = colour == 0 ? r_new[g] : g_new[g];
    uint8_t* feed = colour == 0 ? in_r[g] : in_g[g];
    uint8_t* doneA = colour == 0 ? or_endA_r[g] : or_endA_g[g];
    uint8_t* doneB = colour == 0 ? or_endB_r[g] : or_endB_g[g];
    const int count = enable_count(type);
    for (int n = 0; n < count; ++n) {
      uint16_t address = kNone, gpi = kNone;
      uint8_t level = 0, dcu = 0;
      if (qw) {
        QwEnableType q;
        if (links().QwnetUtil_GetEnableType) links().QwnetUtil_GetEnableType(n, type, &q);
        address = q.number, level = q.level, gpi = q.gpi, dcu = q.dcu;
      } else {
        const uint8_t* e = enable_entry(type, n);
        address = static_cast<uint16_t>(e[0] | e[1] << 8);
        gpi = static_cast<uint16_t>(e[2] | e[3] << 8);
        dcu = e[4];
      }
      // No condition (0xFFFF), or the named input on.  0x00FF (the menu's
      // "no GPI") names no input and so never counts.
      const bool counts = gpi == kNone || (gpi < kGpiInputs && gpi_on(dcu, gpi));
      if (counts && address != kNone) tally_or(map, feed, doneA, doneB, address, level);
    }
    // Runs once after all entries of the type, when the feed flags of every counted entry have
    // been gathered.
    tally_flg_or(map, feed, doneA, doneB);
  }
}

}  // namespace

void proc_tally_init() {
  tally_init_flg = 0;
  tally_init_flg2 = 0;
  xpt_init();
  std::memset(org_swerA, 0, sizeof org_swerA);
  std::memset(org_swerB, 0, sizeof org_swerB);
  std::memset(org_slow, 0, sizeof org_slow);
  std::memset(in_swerA, 0, sizeof in_swerA);
  std::memset(in_swerB, 0, sizeof in_swerB);
  std::memset(in_sl, 0, sizeof in_sl);
  for (int l = 0; l < kLevels; ++l)
    for (int s = 0; s < kSlots; ++s) {
      proc_cntset[l][s] = kFree;
      proc_lvlset[l][s] = kFreeLevel;
    }
}

// Clears only what the set counters say is in use; the switcher sets are left alone unless
// tally_init_flg2 is 1.
void org_dat_init() {
  if (tally_init_flg2 == 1) {
    if (swcherA_set_counter != 0) {
      std::memset(org_swerA, 0, sizeof org_swerA);
      std::memset(in_swerA, 0, sizeof in_swerA);
    }
    if (swcherB_set_counter != 0) {
      std::memset(org_swerB, 0, sizeof org_swerB);
      std::memset(in_swerB, 0, sizeof in_swerB);
    }
  }
  const int n = slow_set_counter > kSlowItems ? kSlowItems : slow_set_counter;
  for (int e = 0; e < n; ++e) {
    std::memset(org_slow[e], 0, sizeof org_slow[e]);
    std::memset(in_sl[e], 0, sizeof in_sl[e]);
  }
}

void tally_on(uint32_t address) {
  if (qwnet()) {
    if (address >= 1) set_bit(ntally, address - 1);
  } else {
    // The low ten bits drop the level, so the same source number on two levels lights the same
    // bit.
    set_bit(ntally, address & 0x3FF);
  }
}

void in_flg_set(int item, int sw) {
  if (item < 0 || item >= kItems) return;
  // These outputs are never flagged as feeding, so the merge does not continue through them.
  if ((item >= 48 && item <= 55) || (item >= 80 && item <= 83)) return;
  in_work[sw == 0 ? item : kItems + item] = 1;
}

void tally_input(uint16_t d, uint8_t level) {
  const bool qw = qwnet();
  // The order matters: a switcher output ends the path here, and a box is never looked up as a
  // router destination.
  if (switcher_output(0, d, level) || switcher_output(1, d, level)) return;
  if (is_box(d, level)) {
    if (init_enable_flg[0] == 2) ext_box_proc(d, level);
    return;
  }
  if (qw) {
    const int s = links().QwnetUtil_GetXptNumber ? links().QwnetUtil_GetXptNumber(d, level) : -1;
    if (s < 1 || s > tally_setup::kQwNumbers) return;
    add_chain(static_cast<uint16_t>(s), level);
    tally_on(static_cast<uint32_t>(s));
    return;
  }
  bool page1 = false;
  const uint16_t s = router_source(d, &page1);
  if (page1) rlnk_out_f = 1;
  if (s == 0 || s == kNone) return;
  // The source stays on the destination's level: destination 2053 is port 6 of level 3, so source
  // 10 gives 2048 + 9 = 2057, which lights bit 9.
  const uint32_t o = static_cast<uint32_t>(d / 1024) * 1024 + (s - 1u);
  add_chain(static_cast<uint16_t>(o), kFreeLevel);
  tally_on(o);
}

// Follows the box outputs whose input on DCU 0 is on. With first output 200 and first bit 8, input
// bit 10 leads to address 202. The search goes on after a match, so several boxes with one address
// all count.
void ext_box_proc(uint16_t d, uint8_t level) {
  const bool qw = qwnet();
  for (int b = 0; b < tally_setup::kBoxes; ++b) {
    uint16_t first_output = kNone, first_bit = 0;
    uint8_t out_level = kFreeLevel;
    if (qw) {
      const QwExtBox q = qw_box(b);
      if (q.box_number == kNone || q.box_number != d || q.level != level) continue;
      first_output = q.first_output, first_bit = q.first_bit, out_level = q.level;
    } else {
      const ExtBox& e = tallyExtBox[b];
      if (e.box_address == kNone || e.box_address != d) continue;
      first_output = e.first_output, first_bit = e.first_bit;
    }
    if (first_output == kNone) continue;
    const int count = box_count(b);
    for (int i = 0; i < count && first_bit + i <= kBoxLastBit; ++i) {
      if (!gpi_on(0, first_bit + i)) continue;
      const uint32_t a = first_output + static_cast<uint32_t>(i);
      add_chain(static_cast<uint16_t>(a), out_level);
      tally_on(a);
      if (!qw && (a & 0x3FF) > 511) rlnk_out_f = 1;
    }
  }
}

// Takes the next address from the row before the current one and returns the destination wired to
// it. Each slot is freed as it is read, so repeated calls move on; addresses without wiring are
// skipped, and the end mark gives -1.
int tally_cntck(uint8_t* level) {
  const int l = proc_cnt - 1;
  if (l < 0 || l >= kLevels) return -1;
  for (int s = 0; s < kSlots; ++s) {
    const uint16_t a = proc_cntset[l][s];
    if (a == kFree) continue;
    const uint8_t lv = proc_lvlset[l][s];
    proc_cntset[l][s] = kFree;
    proc_lvlset[l][s] = kFreeLevel;
    if (a == kEnd) return -1;
    if (qwnet()) {
      QwWiring w;
      if (links().QwnetUtil_GetWiringSetup) links().QwnetUtil_GetWiringSetup(a, lv, &w);
      if (w.number == kNone) continue;
      *level = w.level;
      return w.number;
    }
    const uint16_t w = wiring(a);
    if (w == kNone) continue;
    *level = kFreeLevel;
    return w;
  }
  return -1;
}

void tally_proc_com(uint16_t address, uint8_t level) {
  clear_item();
  if (address == kNone) return;
  start_chain();
  tally_input(address, level);
  walk_chain();
}

void sw_tally_com(const uint16_t onair[20], int sw) {
  clear_item();
  const SwSetting s = setting(sw);
  if (s.dst_offset == kNone) return;
  start_chain();
  const bool qw = qwnet();
  // Level 2, offset 16 and source 3 give 1024 + 16 + 3 = 1043, which lights bit 19. Level 0 is
  // treated as level 1.
  const uint32_t base = static_cast<uint32_t>(s.level > 0 ? s.level - 1 : 0) * 1024;
  for (int m = 0; m < 320; ++m) {
    if (!((onair[m / 16] >> (m % 16)) & 1)) continue;
    uint32_t src = static_cast<uint32_t>(m);
    RlnkConvNumber c{static_cast<uint16_t>(m), 1};
    // Types without a case keep the switcher's own source number; a conversion that yields 0xFFFF
    // drops the source below.
    switch (s.src_type) {
      case 0: c = convertSrcNumberXto128(m); break;
      case 1: c = convertSrcNumberXto136(m); break;
      case 3: c = convertSrcNumberXto272(m); break;
      case 4: c = convertSrcNumberXto182(m); break;
      case 5: c = convertSrcNumberXto274(m); break;
      default: break;
    }
    if (c.number == kNone) continue;
    src = c.number;
    if (qw) {
      // Network numbers count from 1, hence the + 1: offset 100 and source 3 give number 104, and
      // tally_on takes the 1 off again for bit 103.
      const uint32_t o = s.src_offset + src + 1;
      add_chain(static_cast<uint16_t>(o), static_cast<uint8_t>(s.level));
      tally_on(o);
    } else {
      const uint32_t o = base + s.src_offset + src;
      add_chain(static_cast<uint16_t>(o), kFreeLevel);
      if (o - base > 511) rlnk_out_f = 1;
      tally_on(o);
    }
  }
  walk_chain();
}

void reentry_copy() {
  const int entries = qwnet() ? tally_setup::kQwNumbers : kCopyLocal;
  bool changed = true;
  // Repeats until nothing changes, so copies chain in whatever order they are listed: with 5 to 9
  // listed before 3 to 5 and bit 3 lit, the first round lights 5 and the second 9. Each further
  // round needs a newly lit bit, so the loop ends even when copies form a ring.
  while (changed) {
    changed = false;
    for (int i = 0; i < entries; ++i) {
      const uint16_t src = tallydata_copy[i][0], dst = tallydata_copy[i][1];
      if (src == kNone) break;
      if (!get_bit(ntally, src) || dst >= kBits || get_bit(ntally, dst)) continue;
      set_bit(ntally, dst);
      if (dst > 511) rlnk_out_f = 1;
      changed = true;
    }
  }
}

void tallys_proc(int entry) {
  if (entry < 0 || entry >= kSlowItems) return;
  uint8_t level = 0;
  const uint16_t address = enable_number(entry, &level);
  log_outno = kItems + entry;
  ntally = org_slow[entry];
  in_work = in_sl[entry];
  tally_proc_com(address, level);
  reentry_copy();
}

void tally_next() {
  ++tally_recompute_count;
  rlnk_out_f = 0;
  if (slow_dest_counter > kSlowItems) slow_dest_counter = kSlowItems;
  while (slow_dest_counter > 0) {
    const int e = --slow_dest_counter;
    uint8_t level = 0;
    // An unset entry is passed over without clearing its lit set.
    if (enable_number(e, &level) == kNone) continue;
    tallys_proc(e);
  }
  if (tally_init_flg2 == 1) {
    switcher_items(0);
    switcher_items(1);
  }
  // Must come last, since the merge reads the sets computed above.
  tallyend_proc();
}

// Merges the stored result of one enabled address into the map. Switcher outputs are tried first,
// then the enable list; the first match ends the search, and an address found in neither adds
// nothing.
void tally_or(uint16_t* map, uint8_t* feed, uint8_t* doneA, uint8_t* doneB, uint16_t a, uint8_t level) {
  const bool qw = qwnet();
  const int words = qw ? kWords : kWordsLocal;
  for (int sw = 0; sw < 2; ++sw) {
    if (!Swer_Validity[sw]) continue;
    const SwSetting s = setting(sw);
    int j = -1;
    if (qw) {
      if (level != s.level || a <= s.dst_offset || a > s.dst_offset + s.dst_count) continue;
      j = a - s.dst_offset - 1;
    } else {
      const uint32_t first = first_dest(sw);
      if (a < first || a >= first + s.dst_count) continue;
      j = static_cast<int>(a - first);
    }
    if (j >= kItems) return;
    (sw == 0 ? doneA : doneB)[j] = 1;
    or_words(map, sw == 0 ? org_swerA[j] : org_swerB[j], words);
    or_feed(feed, sw == 0 ? in_swerA[j] : in_swerB[j]);
    return;
  }
  const int n = slow_set_counter > kSlowItems ? kSlowItems : slow_set_counter;
  for (int i = 0; i < n; ++i) {
    uint8_t lv = 0;
    if (enable_number(i, &lv) != a || (qw && lv != level)) continue;
    or_words(map, org_slow[i], words);
    or_feed(feed, in_sl[i]);
    return;
  }
}

// Adds what lies behind the flagged switcher outputs, round by round. If an enabled output is fed
// by output 7 of switcher 1, that output's set is merged and its own feed flags form the next
// round. An output is expanded only once, so two switchers feeding each other still come to an
// end.
void tally_flg_or(uint16_t* map, const uint8_t* feed, uint8_t* doneA, uint8_t* doneB) {
  const int words = qwnet() ? kWords : kWordsLocal;
  uint8_t copy[kFeed];
  std::memcpy(copy, feed, kFeed);
  auto any = [&] {
    for (uint8_t b : copy)
      if (b) return true;
    return false;
  };
  while (any()) {
    // Starts empty each round, so flags of finished outputs or of a switcher without an offset
    // fall away and cannot hold the loop.
    uint8_t next[kFeed] = {};
    for (int sw = 0; sw < 2; ++sw) {
      if (setting(sw).dst_offset == kNone) continue;
      uint8_t* done = sw == 0 ? doneA : doneB;
      for (int j = 0; j < kItems; ++j) {
        if (!copy[sw * kItems + j] || done[j]) continue;
        or_words(map, sw == 0 ? org_swerA[j] : org_swerB[j], words);
        or_feed(next, sw == 0 ? in_swerA[j] : in_swerB[j]);
        done[j] = 1;
      }
    }
    std::memcpy(copy, next, kFeed);
  }
}

void tallyend_proc() {
  // Maps are built only by OR, so without this a source that went off would stay lit.
  std::memset(r_new, 0, sizeof r_new);
  std::memset(g_new, 0, sizeof g_new);
  std::memset(in_r, 0, sizeof in_r);
  std::memset(in_g, 0, sizeof in_g);
  if (setting(0).dst_offset != kNone) {
    std::memset(or_endA_r, 0, sizeof or_endA_r);
    std::memset(or_endA_g, 0, sizeof or_endA_g);
  }
  if (setting(1).dst_offset != kNone) {
    std::memset(or_endB_r, 0, sizeof or_endB_r);
    std::memset(or_endB_g, 0, sizeof or_endB_g);
  }
  combine(0);
  combine(1);
  // Called after both colours, when the maps of the pass are complete.
  tallyOutput_EndPass();
}

void tallyCompute_EndFlags() {
  // Acts only while tally_init_flg is 2. tally_init_flg2 decides which counters are tested, and
  // both flags drop together.
  if (tally_init_flg != 2) return;
  const bool done = tally_init_flg2 == 1 ? (swcherA_dest_counter == 0 || swcherB_dest_counter == 0)
                                         : slow_dest_counter == 0;
  if (done) tally_init_flg = tally_init_flg2 = 0;
}

// Returns the map itself, not a copy, so its contents change with the next pass. Selectors 1 and 2
// are red and green of group 0; out of range gives null, which tallyMap_Bit reads as unlit.
const uint16_t* tallyMap_Of(int selector) {
  if (selector < 1 || selector > 2 * kGroups) return nullptr;
  const int g = (selector - 1) / 2;
  return (selector & 1) ? r_new[g] : g_new[g];
}

bool tallyMap_Bit(const uint16_t* map, int n) { return map && n >= 0 && n < kBits && (map[n / 16] >> (n % 16)) & 1; }

// Clears the maps, feed flags and done flags as well, which proc_tally_init leaves alone.
void tallyCompute_ResetForTest() {
  proc_tally_init();
  std::memset(r_new, 0, sizeof r_new);
  std::memset(g_new, 0, sizeof g_new);
  std::memset(in_r, 0, sizeof in_r);
  std::memset(in_g, 0, sizeof in_g);
  std::memset(or_endA_r, 0, sizeof or_endA_r);
  std::memset(or_endB_r, 0, sizeof or_endB_r);
  std::memset(or_endA_g, 0, sizeof or_endA_g);
  std::memset(or_endB_g, 0, sizeof or_endB_g);
  rlnk_out_f = 0;
  ntally = org_slow[0];
  in_work = in_sl[0];
}
