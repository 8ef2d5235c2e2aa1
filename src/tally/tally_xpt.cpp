/*
 * Turns router and serial-editor crosspoint requests into switcher commands, and reads the
 * switchers' status images back to report changes. sw_xpt_chgreq parks a request in wkXptSW;
 * xpt_chgreq_check later maps its destination number to a bus key, the key to a command and the
 * source to a bus entry, then sends it. In the other direction, xpt_sw_resultcheck decodes the
 * images into xpt_paino, flags changes for the serial output and passes the keys to the router
 * report. The bus key is the index shared by the command, number and value tables. Router requests
 * wait until tallymaster_flg is 1 and pair_info_init is non-zero. Separately, ext_xpt follows a
 * router destination back through the wiring to its source.
 */
#include "tally/tally_xpt.h"

#include <array>
#include <atomic>
#include <cstring>

#include "cmd_ctrl/zvkcmd_set.h"
#include "common/flog.h"
#include "duv_cmd/zvkbuf.h"
#include "pnlmain/pnlmain_send.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_master.h"
#include "setup/setup_system.h"
#include "slots/cmd_ctrl_slots.h"
#include "tally/tally_links.h"
#include "tally/tally_master.h"
#include "tally/tally_rtrxpt.h"
#include "tally/tally_send.h"
#include "tally/sio_xpt.h"
#include "tally/tally_setup.h"

using namespace tally_decode;
using tally_xpt::kDestinations;

// The last router command sent for a key: its 1-based entry, its half and a countdown.
// send_request fills it; xpt_sw_resultcheck runs the countdown down while the key reads entry 0.
PreXptPaino pre_xpt_paino[2][kBusKeys];
// One pending request per destination. State 2 means newly stored, 1 being handled, 0 free; source
// is 1-based within the switcher. A second request for the same destination overwrites the first,
// so the latest source wins.
WkXpt wkXptSW[2][kDestinations];
// Per-switcher scan flag: 2 when a request has arrived since the last scan began, 1 while requests
// are being worked off, 0 when a scan found none.
uint8_t rlnk_xptreq_f[2];
uint8_t rlnk_xptresult_f;

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr const char* kTag = "tally";

// ---- the bus-key space ------------------------------------------------------------------------
// ME blocks by ME code 0..5 (ME 1..6).
constexpr int kMeBase[6] = {248, 88, 120, 152, 184, 216};
// The 24 keys of an ME block: offset from the base, bus number, half.
struct MeKey {
  uint8_t off, bus, half;
};
// Blocks are 32 keys apart and offsets end at 30, so blocks cannot overlap. For example, key 98 is
// 88 + 10: ME code 1, bus 7, half 0. Offset 28 is also the MP2 key of ME codes 0 to 3, so code
// that treats MP2 specially must test for it before using this table.
constexpr MeKey kMeKeys[24] = {
    {0, 0, 0},   {2, 1, 0},   {4, 15, 0},  {6, 2, 0},   {8, 6, 0},   {10, 7, 0},  {11, 8, 1},  {12, 13, 0},
    {13, 14, 1}, {14, 9, 0},  {15, 10, 1}, {16, 11, 0}, {17, 12, 1}, {18, 16, 0}, {19, 17, 1}, {20, 22, 0},
    {21, 23, 1}, {22, 18, 0}, {23, 19, 1}, {24, 20, 0}, {25, 21, 1}, {26, 3, 0},  {28, 4, 1},  {30, 5, 0},
};
// The MP2 keys of ME 1..4 (bus 4), by ME code.
constexpr int kMp2Key[4] = {276, 116, 148, 180};

// ME code and block entry of an ME key; false for any other key.
constexpr bool me_key(int key, int* me, const MeKey** entry) {
  // A plain search over 6 x 24 combinations. The outputs are written only on a match, so callers
  // must test the result before using them.
  for (int m = 0; m < 6; ++m)
    for (const MeKey& k : kMeKeys)
      if (kMeBase[m] + k.off == key) {
        *me = m;
        *entry = &k;
        return true;
      }
  return false;
}

// VUR2 keys: {key, command, sub-command, byte count, extra byte}.
struct Vur2Key {
  uint16_t key;
  uint8_t command, sub, count, extra;
};
// The rows must add up to 64: 48 + 1 + 1 + 8 + 6. A count of 0 marks an empty row, which the
// lookups skip so that its key 0 is not taken for the real key 0.
constexpr std::array<Vur2Key, 64> make_vur2() {
  std::array<Vur2Key, 64> t{};
  int n = 0;
  for (int i = 0; i < 48; ++i) t[n++] = {static_cast<uint16_t>(i), 0x30, static_cast<uint8_t>(0x80 + i), 4, 0};
  t[n++] = {48, 0x3F, 0x80, 4, 0};
  t[n++] = {49, 0x28, 0xA3, 4, 0};
  for (int i = 0; i < 8; ++i) t[n++] = {static_cast<uint16_t>(50 + i), 0x31, static_cast<uint8_t>(0x80 + i), 4, 0};
  t[n++] = {280, 0x28, 0x90, 4, 0};
  t[n++] = {281, 0x28, 0x91, 4, 0};
  t[n++] = {282, 0x14, 0x80, 5, 0x11};
  t[n++] = {284, 0x15, 0x80, 5, 0x11};
  t[n++] = {286, 0x29, 0x80, 4, 0};
  t[n++] = {287, 0x29, 0x81, 4, 0};
  return t;
}
constexpr std::array<Vur2Key, 64> kVur2 = make_vur2();

// The keys with a command from 88 upward, in ascending order (the order
// in which the router layouts number them).
constexpr std::array<uint16_t, 166> make_ordered() {
  // 144 ME keys, 6 VUR2 keys and 16 DME keys make 166. dest_number relies on the resulting
  // positions: ME 2 to 6 take 0 to 119, ME 1 takes 120 to 143, VUR2 144 to 149 and DME 150 to 165.
  std::array<uint16_t, 166> t{};
  int n = 0;
  for (int key = 88; key < 350; ++key) {
    int me = 0;
    const MeKey* e = nullptr;
    const bool vur2 = key == 280 || key == 281 || key == 282 || key == 284 || key == 286 || key == 287;
    if (me_key(key, &me, &e) || vur2 || (key >= 330 && key <= 345)) t[n++] = static_cast<uint16_t>(key);
  }
  return t;
}
constexpr std::array<uint16_t, 166> kOrdered = make_ordered();
// Pins the group boundaries that dest_number uses as constants; adding or removing a key in the
// ordered range breaks the build here instead of shifting router numbers unnoticed.
static_assert(kOrdered[0] == 88 && kOrdered[143] == 278 && kOrdered[144] == 280 && kOrdered[165] == 345);

// The 128- and 138-destination layouts: the keys numbered from 57 on.
struct KeyRun {
  uint16_t first, last, step;
};
constexpr KeyRun kLayout0[] = {{88, 94, 2},   {98, 105, 1},  {120, 126, 2}, {130, 137, 1}, {152, 158, 2},
                               {162, 169, 1}, {248, 254, 2}, {258, 265, 1}, {274, 274, 1}, {280, 282, 1},
                               {284, 286, 2}, {287, 287, 1}, {330, 345, 1}};
constexpr KeyRun kLayout1[] = {{88, 94, 2},   {98, 105, 1},  {114, 126, 2}, {130, 137, 1}, {146, 158, 2},
                               {162, 169, 1}, {178, 182, 2}, {248, 254, 2}, {258, 265, 1}, {274, 280, 2},
                               {281, 282, 1}, {284, 286, 2}, {287, 287, 1}, {330, 345, 1}};
template <size_t N>
constexpr int run_number(const KeyRun (&runs)[N], int key) {
  // Counts through the runs until the key turns up. In kLayout0, key 98 follows the four keys 88,
  // 90, 92 and 94, so it gets 57 + 4 = 61. A key outside the runs gets 0, meaning no destination.
  int number = 57;
  for (const KeyRun& r : runs)
    for (int k = r.first; k <= r.last; k += r.step, ++number)
      if (k == key) return number;
  return 0;
}
static_assert(run_number(kLayout0, 345) == 127 && run_number(kLayout1, 345) == 138);

constexpr int ordinal(int key) {
  for (int i = 0; i < 166; ++i)
    if (kOrdered[i] == key) return i;
  return -1;
}

// Gives the 1-based destination number of a key for a width type. Key 258 has position 125, so it
// is 97 in type 0, 257 in type 2, 183 + 5 = 188 in type 3 and 87 + 125 = 212 in type 4. Keys below
// 88 have no position and give 0; handle_request reaches outputs 0 to 47 through the assignment
// table instead.
constexpr int dest_number(int key, int type) {
  const int i = ordinal(key);
  if (i < 0) return 0;
  switch (type) {
    case 0: return run_number(kLayout0, key);
    case 1: return run_number(kLayout1, key);
    case 2: return key - 1;
    case 3:
      if (i < 96) return 87 + i;    // ME 2..5
      if (i < 120) return 0;        // ME 6
      if (i < 150) return 183 + (i - 120);
      return 255 + (i - 150);
    case 4: return 87 + i;
    case 5: return i < 150 ? 87 + i : 239 + (i - 150);
    default: return 0;
  }
}

// The constant tables: one row per key, the destination number of each
// width type (0 none).
struct BusRow {
  uint16_t key;
  uint16_t dest[6];
};
template <size_t N>
constexpr std::array<BusRow, N> rows_for(bool (*pick)(int)) {
  // N has to equal the number of keys that pick accepts. With a larger N the spare rows would stay
  // as key 0 with no destinations; with a smaller one the highest keys would be dropped.
  std::array<BusRow, N> t{};
  size_t n = 0;
  for (int key = 0; key < kBusKeys && n < N; ++key) {
    if (!pick(key)) continue;
    t[n].key = static_cast<uint16_t>(key);
    for (int w = 0; w < 6; ++w) t[n].dest[w] = static_cast<uint16_t>(dest_number(key, w));
    ++n;
  }
  return t;
}
constexpr bool is_vur2(int key) {
  for (const Vur2Key& v : kVur2)
    if (v.count && v.key == key) return true;
  return false;
}
constexpr bool is_mp2(int key) { return key == 116 || key == 148 || key == 180 || key == 276; }
constexpr bool is_rov3(int key) {
  int me = 0;
  const MeKey* e = nullptr;
  // The MP2 keys also match the ME table, so they are taken out here and 144 - 4 = 140 rows
  // remain. The offset 28 keys of ME 5 and ME 6 stay in as ordinary keys.
  return me_key(key, &me, &e) && !is_mp2(key);
}
constexpr bool is_dme(int key) { return key >= 330 && key <= 345; }

const std::array<BusRow, 64> xptwritecommand_bus = rows_for<64>(is_vur2);
const std::array<BusRow, 140> rov3_xptwritecommand_bus = rows_for<140>(is_rov3);
const std::array<BusRow, 4> rov3_xptwritecommand_mp2_bus = rows_for<4>(is_mp2);
const std::array<BusRow, 16> xptwritecommand_dme_bus = rows_for<16>(is_dme);

// The MP2 command rows of each switcher: {bus number, half}, rewritten
// from the switcher's program-out mode.
struct Mp2Row {
  uint8_t bus, half;
};
// Read by tallyXpt_Command and rewritten by tallyXpt_DeriveMp2. The starting value, bus 4 half 1,
// is the same as the fixed entry in kMeKeys.
Mp2Row g_mp2[2][4] = {{{4, 1}, {4, 1}, {4, 1}, {4, 1}}, {{4, 1}, {4, 1}, {4, 1}, {4, 1}}};

// DME protect: channels 2 and 3 of each DME while bit 15 of the ME
// protect mode is set.
bool dme_protected(int key) {
  const int c = (key - 330) % 8;
  return c >= 4 && (pnlStup_getMeProtectMode() & 0x8000) != 0;
}

int me_of_mp2(int key) {
  for (int m = 0; m < 4; ++m)
    if (kMp2Key[m] == key) return m;
  return -1;
}

// ---- switchers ---------------------------------------------------------------------------------
int host_of(int sw) {
  // Maps a switcher index to the host, 0 or 1, that it was identified as. Any other stored
  // identity gives -1, which callers take as switcher absent. Images and command targets use host
  // + 1.
  if (sw < 0 || sw > 1) return -1;
  const uint8_t h = tallyZvkID[sw].load(std::memory_order_relaxed);
  return h <= 1 ? h : -1;
}
bool present(int sw) { return host_of(sw) >= 0; }

uint16_t dst_offset(int sw) { return fldata_get16(fldataSW[sw].dst_offset); }
uint16_t src_offset(int sw) { return fldata_get16(fldataSW[sw].src_offset); }

// Destination index n's enable bit (348-destination numbering).
bool dest_enabled(int sw, int n) {
  // One bit per destination, lowest bit first: index 86 is byte 10, bit 6. Indexes outside 0 to
  // 1023 count as disabled, which keeps the read inside the 128-byte bitmap.
  if (n < 0 || n >= 1024) return false;
  return (fldata[fldataSW[sw].dst_bitmap + static_cast<size_t>(n >> 3)] >> (n & 7)) & 1;
}

// Reverses encode. Bytes 0x91 and 0x01 give 1 * 64 + (0x91 >> 2) = 64 + 36 = entry 100, half 1. A
// missing word becomes entry 0, which the result check treats as no crosspoint.
XptPaino decode_word(const uint8_t* w) {
  if (!w) return {0, 0};
  return {static_cast<uint16_t>(w[1] * 64 + (w[0] >> 2)), static_cast<uint16_t>(w[0] & 1)};
}
// Packs an entry as n * 4 + half over two bytes. Entry 100 with half 1 is 401, or 0x191, so low is
// 0x91 and high is 0x01.
void encode(int n, int half, uint8_t* low, uint8_t* high) {
  *low = static_cast<uint8_t>((n << 2 | half) & 0xFF);
  *high = static_cast<uint8_t>(n >> 6);
}

// ---- status images -----------------------------------------------------------------------------
const uint8_t* rov3_image(int host) { return ZvkXBuf_TallyUnit(host + 1); }

std::array<TlyRov3Item, 6> me_bus_items() {
  std::array<TlyRov3Item, 6> t{};
  for (int me = 0; me < 6; ++me) {
    const uint8_t path[2] = {static_cast<uint8_t>(me), 0x80};
    t[me] = tlyImg_Rov3Find(path, 2);
  }
  return t;
}

const uint8_t* me_bus_word(int host, int me, int bus) {
  // The item positions are looked up once, on the first call, and kept. Only the image is fetched
  // anew, so the per-field refresh does not repeat the path search.
  static const std::array<TlyRov3Item, 6> kItems = me_bus_items();
  if (me < 0 || me > 5) return nullptr;
  size_t size = 0;
  const uint8_t* e = tlyImg_ItemElement(rov3_image(host), kItems[me], bus, &size);
  // Element: {length, ME, 0x80, 0x00, 0x01, bus, low, high}.
  return e && size >= 9 ? e + 7 : nullptr;
}

int pgm_out_mode(int host, int me) {
  static constexpr uint8_t kPath[] = {0xA1, 0x92, 0x0A};
  static const TlyRov3Item kItem = tlyImg_Rov3Find(kPath, 3);
  if (me < 0 || me > 5) return 0;
  size_t size = 0;
  const uint8_t* e = tlyImg_ItemElement(rov3_image(host), kItem, me, &size);
  // Element: {length, 0xA1, 0x92, 0x0A, ME, mode}.
  return e && size >= 7 && e[2] == 0xA1 ? e[6] : 0;
}

// The VUR2 crosspoint word of a VUR2 key in a host's image, or null.
const uint8_t* vur2_word(int host, int key) {
  struct Place {
    size_t offset;
    const ZVK_CMD_TBL* leaf;
  };
  auto find = [](std::initializer_list<uint8_t> path) {
    Place p{};
    p.offset = zvkCmd_itemOffset(path, &p.leaf);
    return p;
  };
  static const Place kAux = find({0x30}), kMon = find({0x31}), kPvw = find({0x3F, 0x80}),
                     kDmel0 = find({0x28, 0x90}), kDmel1 = find({0x28, 0x91}), kFm0 = find({0x14, 0x80, 0x11}),
                     kFm1 = find({0x15, 0x80, 0x11}), kCcr0 = find({0x29, 0x80}), kCcr1 = find({0x29, 0x81});
  const Place* p = nullptr;
  // The crosspoint bytes start at offset 3 of an element, after length, command and sub-command.
  // The 282 and 284 commands carry one extra byte before them, hence offset 4.
  int index = 0, at = 3;
  if (key >= 0 && key <= 47) {
    p = &kAux;
    index = key;
  } else if (key >= 50 && key <= 57) {
    p = &kMon;
    index = key - 50;
  } else {
    switch (key) {
      case 48: p = &kPvw; break;
      case 280: p = &kDmel0; break;
      case 281: p = &kDmel1; break;
      case 282: p = &kFm0, at = 4; break;
      case 284: p = &kFm1, at = 4; break;
      case 286: p = &kCcr0; break;
      case 287: p = &kCcr1; break;
      default: return nullptr;
    }
  }
  const uint8_t* image = ZvkBuf_TallyUnit(host + 1);
  if (!image || !p->leaf) return nullptr;
  // A leaf can hold several equal elements, so its size is divided by its count; a count of 0 is
  // taken as 1 to avoid dividing by zero. The checks below refuse an index past the count, an
  // element too short for the word, and an element running past the unit's buffer.
  const uint64_t count = p->leaf->count ? p->leaf->count : 1;
  const uint64_t each = p->leaf->size / count;
  if (static_cast<uint64_t>(index) >= count || each < static_cast<uint64_t>(at) + 2) return nullptr;
  const uint64_t off = p->offset + static_cast<uint64_t>(index) * each;
  if (off + each > kZvkBufUnitBytes) return nullptr;
  return image + off + at;
}

// ---- rows ----------------------------------------------------------------------------------------
template <size_t N>
const BusRow* find_dest(const std::array<BusRow, N>& t, int type, int d) {
  // Never search for 0: it marks keys without a destination in that width type, so the first such
  // row would match. handle_request only gets here with numbers from 49 upward.
  for (const BusRow& r : t)
    if (r.dest[type] == d) return &r;
  return nullptr;
}

uint8_t countdown() {
  return fldata_get16(tally_setup::kPreXpt) == 1 ? ROUTER_PREXPT_TIME_MAX : ROUTER_XPT_WAIT_TIME_MAX;
}

// Sends the command of key K with bus entry e (0-based) to `target`.
bool send_command(const XptCommand& c, int target, int e) {
  uint8_t low = 0, high = 0;
  encode(e + 1, c.half, &low, &high);
  if (c.kind == 1) {
    if (c.count == 5) {
      const uint8_t m[6] = {5, c.command, c.sub, c.extra, low, high};
      return sendMess(target, 2, m, 6) == 1;
    }
    const uint8_t m[5] = {4, c.command, c.sub, low, high};
    return sendMess(target, 2, m, 5) == 1;
  }
  const uint8_t m[9] = {0x07, 0x00, c.me, 0x80, 0x00, 0x01, c.bus, low, high};
  return sendMess_rov3(target, 2, m, 9) == 1;
}

// Common send step (VUR2, MP2, ROV3) and DME send step of a router request
// for key K with source s (0-based primary index).
void send_request(int sw, int key, int s, const XptCommand& c) {
  const int host = host_of(sw);
  if (host < 0 || c.half < 0 || c.half > 1) return;
  // A source outside the primaries has no bus entry.
  const uint16_t e = s >= 0 && s < kPrimaries ? prim_pair[sw][c.half][s] : kNone;
  if (e == kNone) {
    // Nothing is sent, but the remembered report is cleared so that it no longer matches what the
    // key really shows.
    org_xpt_paino[sw][key].entry = 0;
    return;
  }
  if (xpt_paino[sw][key].entry == e + 1) {
    // Already there: the next result check reports it to the router again.
    xpt_paino[sw][key].entry = 0;
    org_xpt_paino[sw][key].entry = 0;
  }
  if (c.kind == 3) {
    uint8_t m[7];
    const int target = tallyXpt_DmeCommand(host, key, e + 1, m);
    if (target > 0) pnlMain_sendMessPID_Dual_U(target, 8, m, 7);
  } else {
    send_command(c, host + 1, e);
  }
  pre_xpt_paino[sw][key] = {static_cast<uint16_t>(e + 1), static_cast<uint16_t>(c.half), countdown()};
}

// Refuses key K when its destination is disabled or (a DME) protected,
// clearing its reported value.
bool refused(int sw, int key, bool dme) {
  // dest_enabled wants the 0-based number of the 348-destination layout. That layout numbers a key
  // as key - 1, 1-based, so the index is key - 2: key 88 is destination 87 and bit 86.
  if ((dme && dme_protected(key)) || !dest_enabled(sw, key - 2)) {
    org_xpt_paino[sw][key].entry = 0;
    return true;
  }
  return false;
}

void handle_request(int sw, int l, int s) {
  XptCommand c{};
  // The first 48 outputs go through an assignment table that names the bus key, and only VUR2
  // commands are accepted for them. The enable bit tested is that of the output l, not of the
  // assigned key.
  if (l <= 47) {
    const uint16_t a = xptOutAuxAssign_table[sw][l];
    if (a == kNone || a >= kBusKeys || !tallyXpt_Command(sw, a, &c) || c.kind != 1) return;
    if (!dest_enabled(sw, l)) {
      org_xpt_paino[sw][a].entry = 0;
      return;
    }
    send_request(sw, a, s, c);
    return;
  }
  const int type = fldata_get_dis_width_type(sw);
  if (type < 0) return;
  // Table numbers are 1-based. The four tables cover separate groups of keys, and a later one is
  // searched only if the earlier ones gave no key.
  const int d = l + 1;
  int key = -1;
  if (const BusRow* r = find_dest(xptwritecommand_bus, type, d)) key = r->key;
  if (key < 0)
    if (const BusRow* r = find_dest(rov3_xptwritecommand_mp2_bus, type, d)) key = r->key;
  if (key < 0)
    if (const BusRow* r = find_dest(rov3_xptwritecommand_bus, type, d)) key = r->key;
  if (key < 0)
    if (const BusRow* r = find_dest(xptwritecommand_dme_bus, type, d)) key = r->key;
  if (key < 0 || !tallyXpt_Command(sw, key, &c)) return;
  if (refused(sw, key, c.kind == 3)) return;
  send_request(sw, key, s, c);
}

// Handles at most one request per switcher and call, the lowest pending destination first. The
// flag stays non-zero after a request is handled, so the next call looks again; it returns to 0
// when a scan finds nothing.
void scan_requests(int sw) {
  std::atomic_ref<uint8_t> flag(rlnk_xptreq_f[sw]);
  if (flag.load(std::memory_order_acquire) == 0 || pair_info_init == 0) return;
  uint8_t two = 2;
  // Marks the scan as begun. If sw_xpt_chgreq stores 2 again while the scan runs, the later
  // exchange from 1 to 0 fails and the new request is still seen on the next call.
  flag.compare_exchange_strong(two, 1, std::memory_order_acq_rel);
  if (fldata_get_dis_width_type(sw) < 0) {
    flag.store(0, std::memory_order_release);
    return;
  }
  int count = fldata_get16(fldataSW[sw].dst_count);
  if (count > kDestinations) count = kDestinations;
  int l = -1;
  for (int i = 0; i < count && l < 0; ++i)
    if (std::atomic_ref<uint16_t>(wkXptSW[sw][i].state).load(std::memory_order_acquire) != 0) l = i;
  if (l < 0) {
    uint8_t one = 1;
    flag.compare_exchange_strong(one, 0, std::memory_order_acq_rel);
    return;
  }
  std::atomic_ref<uint16_t> state(wkXptSW[sw][l].state);
  uint16_t two16 = 2;
  // The state must be taken before the source is read. A request that arrives afterwards sets it
  // back to 2, the closing exchange from 1 to 0 then fails, and the destination is handled again
  // with the newer source.
  if (!state.compare_exchange_strong(two16, 1, std::memory_order_acq_rel)) return;
  const int s = std::atomic_ref<uint16_t>(wkXptSW[sw][l].source).load(std::memory_order_acquire) - 1;
  handle_request(sw, l, s);
  uint16_t one16 = 1;
  state.compare_exchange_strong(one16, 0, std::memory_order_acq_rel);
}

// ---- the bus table ---------------------------------------------------------------------------------
void refresh(int sw, int host) {
  XptPaino* t = xpt_paino[sw];
  for (const Vur2Key& v : kVur2) {
    if (v.count == 0 || v.key == 49) continue;
    t[v.key] = decode_word(vur2_word(host, v.key));
  }
  const bool wide = fldata_get_src_width_type(sw) == 1;
  for (int me = 0; me < 6; ++me) {
    for (const MeKey& k : kMeKeys) {
      // Buses 3 and 4 are not read here. For ME 1 to 4 the bus 4 key is filled just below from bus
      // 6, the same bus that tallyXpt_DeriveMp2 selects for commands in mode 4.
      if (k.bus == 3 || k.bus == 4) continue;
      t[kMeBase[me] + k.off] = decode_word(me_bus_word(host, me, k.bus));
    }
    if (me < 4) {
      // The MP2 bus exists only in program-out mode 4.
      const bool mp2 = wide && pgm_out_mode(host, me) == 4;
      t[kMp2Key[me]] = mp2 ? decode_word(me_bus_word(host, me, 6)) : XptPaino{0, 0};
    }
  }
  for (int dme = 0; dme < 2; ++dme) {
    // Host 0 owns slots 3 and 4, host 1 slots 5 and 6; tallyXpt_DmeCommand sends to the same
    // numbers. Each channel has two keys, the even one for half 0 and the odd one for half 1.
    const int slot = (host == 0 ? 3 : 5) + dme;
    for (int c = 0; c < 4; ++c) {
      t[330 + 8 * dme + 2 * c] = decode_word(tlyImg_QdeXptEntry(slot, c, 0));
      t[331 + 8 * dme + 2 * c] = decode_word(tlyImg_QdeXptEntry(slot, c, 2));
    }
  }
}

bool router_ready() { return rlnkflg2[0].load(std::memory_order_relaxed) != 0 && pair_info_init != 0; }

// ---- router source trace ---------------------------------------------------------------------------
uint8_t g_qw_marks[8][10000 / 8 + 1];
uint8_t g_rl_marks[8 * 1024 / 8];

// Follows source to wiring to next destination until a source has no further wiring, and returns
// that source. If a later step finds no valid source, the last one found is returned, or -1 if
// there was none. level is updated along the way to match the returned source.
int trace_qwnet(int destination, uint8_t* level) {
  std::memset(g_qw_marks, 0, sizeof g_qw_marks);
  const XptTlyLinks& l = XptTly_Links();
  int prev = -1;
  int lv = *level;
  for (int step = 0; step < 79992; ++step) {
    const int src = l.QwnetUtil_GetXptNumber ? l.QwnetUtil_GetXptNumber(destination, lv) : -1;
    if (src < 1 || src > 9999) return prev;
    if (lv < 1 || lv > 8) return src;
    *level = static_cast<uint8_t>(lv);
    uint8_t& m = g_qw_marks[lv - 1][src >> 3];
    // The marks are one bit per source and level, so meeting a set bit means that the wiring
    // loops; the trace then stops at the repeated source. They are static buffers cleared at the
    // start, so two traces must not run at once.
    if (m & (1 << (src & 7))) {
      flog2(kTag, "qw-net src wiring break level(%d) src(%d)\n", lv, src);
      return src;
    }
    int next = 0xFFFF, next_level = 0;
    if (l.QwnetUtil_GetWiringSetup) l.QwnetUtil_GetWiringSetup(src, lv, &next, &next_level);
    if (next == 0xFFFF) return src;
    m = static_cast<uint8_t>(m | 1 << (src & 7));
    prev = src;
    destination = next;
    lv = next_level;
  }
  return prev;
}

int trace_rlnk(int destination) {
  std::memset(g_rl_marks, 0, sizeof g_rl_marks);
  int prev = -1;
  // Destinations and sources are packed as level * 1024 + number, both 0-based: 2053 is level 2,
  // number 5. rlnkt_XptSource counts from 1, hence the + 1 and - 1.
  int lv = destination >> 10, number = destination & 0x3FF;
  for (int step = 0; step < 8192; ++step) {
    if (lv >= 8 || lv < 0) return prev;
    // A result of 0 becomes -1 here and ends the trace with the last source found.
    const int source = rlnkt_XptSource(lv, number + 1) - 1;
    if (source < 0 || source > 1023) return prev;
    const int d = lv * 1024 + source;
    if (g_rl_marks[d >> 3] & (1 << (d & 7))) {
      flog2(kTag, "r-lnk src wiring break level(%d) src(%d)\n", lv + 1, source + 1);
      return d;
    }
    const uint16_t next = fldata_get16(tally_setup::kWiring + 2 * static_cast<size_t>(d));
    if (next == kNone) return d;
    g_rl_marks[d >> 3] = static_cast<uint8_t>(g_rl_marks[d >> 3] | 1 << (d & 7));
    prev = d;
    lv = next >> 10;
    number = next & 0x3FF;
  }
  return prev;
}

// ---- DCU option information ----------------------------------------------------------------------
uint16_t g_option_counter[4];
constexpr uint8_t optionInfoReqCommand[4] = {0x00, 0x02, 0x00, 0x70};

}  // namespace

// ---- tables ------------------------------------------------------------------------------------------
int tallyXpt_KeyDestNumber(int key, int width_type) {
  if (key < 0 || key >= kBusKeys || width_type < 0 || width_type > 5) return 0;
  return dest_number(key, width_type);
}

int tallyXpt_DestNumber(int sw, int key) {
  if (sw < 0 || sw > 1) return 0;
  const int type = fldata_get_dis_width_type(sw);
  return type < 0 ? 0 : tallyXpt_KeyDestNumber(key, type);
}

// Fills out with the command of a key: kind 1 for VUR2, 2 for ME buses including MP2, 3 for DME.
// For a key without a command it returns false and leaves out cleared, provided the arguments were
// in range.
bool tallyXpt_Command(int sw, int key, XptCommand* out) {
  if (!out || sw < 0 || sw > 1 || key < 0 || key >= kBusKeys) return false;
  *out = XptCommand{};
  for (const Vur2Key& v : kVur2)
    if (v.count && v.key == key) {
      *out = {1, 0, v.count, v.command, v.sub, v.extra, 0, 0};
      return true;
    }
  // MP2 has to be tested before me_key, which would also match these keys and return the fixed bus
  // 4 half 1, ignoring the current program-out mode.
  const int m2 = me_of_mp2(key);
  if (m2 >= 0) {
    *out = {2, g_mp2[sw][m2].half, 0, 0, 0, 0, static_cast<uint8_t>(m2), g_mp2[sw][m2].bus};
    return true;
  }
  int me = 0;
  const MeKey* e = nullptr;
  if (me_key(key, &me, &e)) {
    *out = {2, e->half, 0, 0, 0, 0, static_cast<uint8_t>(me), e->bus};
    return true;
  }
  if (is_dme(key)) {
    *out = {3, (key - 330) & 1, 0, 0, 0, 0, 0, 0};
    return true;
  }
  return false;
}

// Builds the 7-byte message and returns the target unit, or 0 for bad arguments. Key 341 is 11
// past 330, so it is the second DME, channel 1, half 1: the channel mask is 0x02, the half byte
// 0x02 and the target 4 on host 0 or 6 on host 1.
int tallyXpt_DmeCommand(int host, int key, int entry, uint8_t out[7]) {
  if (host < 0 || host > 1 || !is_dme(key) || !out) return 0;
  const int ch = ((key - 330) % 8) >> 1;
  const int half = (key - 330) & 1;
  uint8_t low = 0, high = 0;
  encode(entry, half, &low, &high);
  const uint8_t m[7] = {6, static_cast<uint8_t>(1 << ch), 0xB0, static_cast<uint8_t>(half ? 0x02 : 0x00), 0x00, low, high};
  std::memcpy(out, m, sizeof m);
  return key < 338 ? (host == 0 ? 3 : 5) : (host == 0 ? 4 : 6);
}

// Points the MP2 commands at bus 6 half 0 when the source width type is 1 and the ME is in
// program-out mode 4, otherwise at bus 4 half 1. For an absent switcher the previous rows stay.
void tallyXpt_DeriveMp2(int sw) {
  const int host = host_of(sw);
  if (host < 0) return;
  const bool wide = fldata_get_src_width_type(sw) == 1;
  for (int me = 0; me < 4; ++me)
    g_mp2[sw][me] = wide && pgm_out_mode(host, me) == 4 ? Mp2Row{6, 0} : Mp2Row{4, 1};
}

// ---- router side --------------------------------------------------------------------------------------
void sw_xpt_chgreq(int destination, int source, int sw) {
  if (!present(sw)) return;
  const int l = destination - dst_offset(sw);
  if (l < 0 || l >= kDestinations) return;
  // The order of the three stores matters: source, then state, then flag. With release stores here
  // and acquire loads in scan_requests, a reader that sees the state as 2 also sees the matching
  // source.
  std::atomic_ref<uint16_t>(wkXptSW[sw][l].source)
      .store(static_cast<uint16_t>(source - src_offset(sw)), std::memory_order_release);
  std::atomic_ref<uint16_t>(wkXptSW[sw][l].state).store(2, std::memory_order_release);
  std::atomic_ref<uint8_t>(rlnk_xptreq_f[sw]).store(2, std::memory_order_release);
}

void sw_xpt_chgresult(int, int, int) { std::atomic_ref<uint8_t>(rlnk_xptresult_f).store(1, std::memory_order_release); }

namespace {
// A reconnect of the router bus, asked on the bus's thread and taken by
// the Tally thread's pass: the reported values belong to that pass (and to
// a setup load holding its lock), and the bus thread must not wait for it.
std::atomic<uint8_t> g_rlnk_clear_req{0};
}  // namespace

void xptBuffClear_forRlnk() { g_rlnk_clear_req.store(1, std::memory_order_release); }

void tallyXpt_TakeRlnkClear() {
  if (g_rlnk_clear_req.exchange(0, std::memory_order_acq_rel) == 0) return;
  for (auto& sw : org_xpt_paino)
    for (XptPaino& p : sw) p.entry = 0;
  // scan_requests and router_ready test this value only against zero, so 2 leaves both of them
  // open.
  pair_info_init = 2;
}

// Gives the source that finally feeds a destination, or -1 if none is found. With QW-Net enabled,
// level is both input and output and must not be null; otherwise the level is packed into
// destination and the pointer is not used.
int ext_xpt(int destination, uint8_t* level) {
  if (SysConfQWNet_isEnable()) {
    if (!level) return -1;
    return trace_qwnet(destination, level);
  }
  if (destination < 0) return -1;
  return trace_rlnk(destination);
}

// ---- per field ---------------------------------------------------------------------------------------------
void xpt_chgreq_check() {
  if (tallymaster_flg != 1) return;
  // The MP2 rows are derived before the scan so that a request handled in this pass uses the bus
  // that fits the current mode.
  for (int sw = 0; sw < 2; ++sw) tallyXpt_DeriveMp2(sw);
  for (int sw = 0; sw < 2; ++sw) scan_requests(sw);
}

void xpt_chgresult_check() {
  std::atomic_ref<uint8_t> flag(rlnk_xptresult_f);
  if (flag.load(std::memory_order_acquire) != 1) return;
  if (auto f = Rlnk_Slots().rtrCtrlMenu_SetXptSelFlag) f();
  rlnk_xpt_flg = 1;
  flag.store(0, std::memory_order_release);
}

void xpt_swA_resultcheck() { xpt_sw_resultcheck(0); }
void xpt_swB_resultcheck() { xpt_sw_resultcheck(1); }

void xpt_sw_resultcheck(int sw) {
  const int host = host_of(sw);
  if (host < 0 || dst_offset(sw) == kNone || src_offset(sw) == kNone) return;
  // The table is refreshed before the router test, so it stays current for host 1 even while the
  // router is not ready. Host 0 goes on without the router because it also feeds the serial
  // output.
  refresh(sw, host);
  if (host == 1 && !router_ready()) return;
  rtrXpt_ReportBegin(sw);
  bool full = false;
  for (int key = 0; key < kBusKeys && !full; ++key) {
    const XptPaino cur = xpt_paino[sw][key];
    PreXptPaino& pre = pre_xpt_paino[sw][key];
    // Entry 0 means that no crosspoint was read. The remembered values are cleared too, so
    // whatever appears next counts as a change.
    if (cur.entry == 0) {
      if (host == 0) ser_xpt_paino[sw][key].entry = 0;
      org_xpt_paino[sw][key].entry = 0;
      if (pre.countdown) --pre.countdown;
      continue;
    }
    if (host == 0) {
      XptPaino& ser = ser_xpt_paino[sw][key];
      // A change of half is enough to send; a change of entry counts only if the entry is within
      // the bus range.
      if ((cur.entry != ser.entry && cur.entry <= kBusEntries) || cur.half != ser.half) {
        setSendFlag_SerialOut(key);
        setSendFlag_SerialOut2(key);
        ser = cur;
      }
    }
    // A refused report ends the loop, and the keys behind it are not compared in this pass. Their
    // serial values are left as they were, so a difference is still found when a later pass
    // reaches them.
    full = !rtrXpt_ReportKey(sw, key);
  }
  rtrXpt_ReportEnd(sw, full);
}

void dcuOptionInfoCheck() {
  for (int d = 0; d < 4; ++d) {
    if (init_enable_flg[d] != 2 || dcuOptionInfoReport_flag[d] != 0) continue;
    // The counter rises by one per call, so the first request goes out on the 301st eligible call.
    // It is then reset and raised to 1 in the same call, which makes later requests 300 calls
    // apart. Without a host it stays at 300 and the lookup is tried again on each call.
    if (g_option_counter[d] == 300) {
      const auto host_of_dcu = Tally_Links().getDcuHost;
      const int host = host_of_dcu ? host_of_dcu(d) : -1;
      if (host >= 0) {
        sendMess(host, 8, optionInfoReqCommand, sizeof optionInfoReqCommand);
        g_option_counter[d] = 0;
      }
    }
    if (g_option_counter[d] < 300) ++g_option_counter[d];
  }
}

// ---- serial editor -----------------------------------------------------------------------------------------
void xpt_chgreq_fromSio(int bus, uint16_t xpt) {
  // Serial editor requests go to whichever switcher is host 0, switcher A being tried first. DME
  // keys are not accepted.
  const int sw = host_of(0) == 0 ? 0 : (host_of(1) == 0 ? 1 : -1);
  if (sw < 0 || bus < 0 || bus >= kBusKeys) return;
  XptCommand c{};
  if (!tallyXpt_Command(sw, bus, &c) || c.kind == 3) return;
  const uint8_t* image = rov3_image(0);
  // Searches the bus entries for the first one whose pair information on this half equals the
  // wanted crosspoint. If none matches, nothing is sent. send_command adds the 1 back that is
  // taken off here.
  for (int n = 1; n <= kBusEntries; ++n) {
    int kind = 0;
    uint16_t x = 0;
    if (!tlyImg_PairInfo(image, n, c.half, &kind, &x) || x != xpt) continue;
    send_command(c, 1, n - 1);
    return;
  }
}

void exchangeSubTable_fromSioCmd(int table, int index, int value) {
  uint8_t* eng = SetupMasterEngBuf;
  // The crosspoint tables end at table 14's entry 300.
  if (!eng || table < 1 || table > 14 || index < 1 || index > kBusEntries || value < 0 || value > 0xFFFF) {
    flog2(kTag, "exchangeSubTable_fromSioCmd : table(%d) index(%d) value(%d) refused\n", table, index, value);
    return;
  }
  const uint16_t v = static_cast<uint16_t>(value);
  // Tables are 300 words each and indexes start at 1: table 1, index 1 is word 300, byte 600. The
  // word is stored in the machine's own byte order, while the message below sends index and value
  // high byte first.
  std::memcpy(eng + 2 * (static_cast<size_t>(table) * 300 + static_cast<size_t>(index) - 1), &v, sizeof v);
  const uint8_t msg[7] = {0x90,
                          0x00,
                          static_cast<uint8_t>(table),
                          static_cast<uint8_t>(index >> 8),
                          static_cast<uint8_t>(index),
                          static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v)};
  pnlMain_send_genMsg(10, 7, msg);
}

// ---- program-out mode -----------------------------------------------------------------------------------------
int xptTally_getPgmOutMode(int me) { return pgm_out_mode(0, me); }
int prg2modeCheck(int me) { return xptTally_getPgmOutMode(me) == 4 ? 1 : 0; }

// ---- reset points --------------------------------------------------------------------------------------------
void xpt_init() {
  std::memset(rlnk_xptreq_f, 0, sizeof rlnk_xptreq_f);
  rlnk_xptresult_f = 0;
  pair_info_init = 0;
  pair_prim_info_f = 0;
  std::memset(xptOutAuxAssign_SendFlag, 0, sizeof xptOutAuxAssign_SendFlag);
  for (int sw = 0; sw < 2; ++sw)
    for (int i = 0; i < kOutputs; ++i) std::atomic_ref<uint16_t>(xptOutAuxAssign_table[sw][i]).store(kNone);
  std::memset(wkXptSW, 0, sizeof wkXptSW);
  std::memset(xpt_paino, 0, sizeof xpt_paino);
  std::memset(org_xpt_paino, 0, sizeof org_xpt_paino);
  std::memset(ser_xpt_paino, 0, sizeof ser_xpt_paino);
  std::memset(pre_xpt_paino, 0, sizeof pre_xpt_paino);
}

// Forgets the reported values so that the next result check starts its comparison afresh. Only the
// entries are zeroed, since entry 0 alone means nothing reported. A switcher without a destination
// offset is left untouched.
void xptResultBuff_init() {
  for (int sw = 0; sw < 2; ++sw) {
    if (dst_offset(sw) == kNone) continue;
    for (int k = 0; k < kBusKeys; ++k) {
      org_xpt_paino[sw][k].entry = 0;
      // Switcher B's serial-out values stay.
      if (sw == 0) ser_xpt_paino[sw][k].entry = 0;
    }
    std::memset(xptOutAuxAssign_SendFlag[sw], 0, sizeof xptOutAuxAssign_SendFlag[sw]);
  }
}

// ---- DCU option information -----------------------------------------------------------------------------
void dcuOptinInfomationReport(int dcu) {
  if (dcu >= 0 && dcu < 4) dcuOptionInfoReport_flag[dcu] = 1;
}

// Returns option byte 16 of the DCU's record. 0 stands for an invalid unit and for records that
// are not available.
int getDcuModel(int dcu) {
  if (dcu < 0 || dcu >= DcuRecords::kUnits) return 0;
  const auto records = CmdCtrlSlots_Get().Dcu_Records;
  const DcuRecords* r = records ? records() : nullptr;
  return r ? DcuRecords_OptionByte(*r, dcu, 16) : 0;
}

void tallyXpt_ResetForTest() {
  xpt_init();
  g_rlnk_clear_req.store(0);
  std::memset(g_option_counter, 0, sizeof g_option_counter);
  for (auto& sw : g_mp2)
    for (Mp2Row& r : sw) r = {4, 1};
}
