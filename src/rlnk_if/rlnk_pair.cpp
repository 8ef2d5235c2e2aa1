// The pair-assign data other stations read: the five pair tables of the
// switcher position in use as router source codes, and the router
// destinations of its window with the bus type of each, rebuilt after
// each change has settled and announced with the change notice.
#include <atomic>
#include <cstring>

#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_conv.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_master.h"
#include "slots/cmd_ctrl_slots.h"

namespace {

constexpr int kTables = 5, kEntries = 128, kPairs = 300;
constexpr int kDstArea = 3840, kDstEntries = 348;
constexpr int kSettle = 512;
constexpr size_t kBusTypeOffset = 9015;
constexpr uint16_t kNone = 0xFFFF;

uint8_t busNo_dst_table[kDstEntries];
uint8_t zvkType = 0;

// Set by the setup decoders and the command handler, taken by "Tally".
std::atomic<uint8_t> g_select{0};
std::atomic<int> g_assign_counter{0};
std::atomic<uint8_t> g_table_flag{0};
std::atomic<int> g_table_counter{0};

// The check's own state ("Tally").
struct Check {
  bool started;
  uint8_t change;
  bool last_sent;
  uint16_t src_off, dst_off, dst_w;
  int src_wait, out_wait, dst_wait;  // -1: not waiting
};
Check g_check{false, 0, true, kNone, kNone, 0, -1, -1, -1};

// The 32-type code of router source (dst = false) or destination number
// 1..1024 of the station table, by the table's name-code mode.
void code_of(int number, bool dst, uint8_t out[2]) {
  out[0] = out[1] = 0;
  if (number < 1 || number > 1024) return;
  const int page = (number - 1) / 512, e = (number - 1) % 512;
  std::lock_guard<std::mutex> lk(rlnkt_Mutex());
  const uint8_t mode = Get_p_rlnkt_p(1)[0x00FD];
  const uint8_t* at = Get_p_rlnkt_p(page) + (dst ? 0x0900 + 5 * e : 0x0100 + 4 * e);
  if (mode > 1) return;
  if (mode == 1 || page == 1) {
    out[0] = at[0];
    out[1] = at[1];
    return;
  }
  // 16-type: type nibble, then the three decimal digits.
  const int n = 100 * (at[0] & 0x0F) + 10 * (at[1] >> 4) + (at[1] & 0x0F);
  out[0] = static_cast<uint8_t>((at[0] & 0xF0) | ((n >> 8) & 0x07));
  out[1] = static_cast<uint8_t>(n & 0xFF);
}

int pgm_out_mode(int me) {
  const auto f = CmdCtrlSlots_Get().xptTally_getPgmOutMode;
  return f ? f(me) : 0;
}

// Rows of each setup bus's type code.  when: 0 always, 1 unless the ME's
// program-out mode is 4, 2 only when it is.
struct BusRows {
  uint8_t u;
  uint16_t first, last;
  uint8_t when, me;
};
constexpr BusRows kBusRows[] = {
    {1, 246, 246, 0, 0},   {1, 248, 248, 0, 0},   {1, 256, 272, 0, 0},   {1, 276, 276, 0, 0},   {1, 274, 274, 1, 0},
    {2, 86, 86, 0, 0},     {2, 88, 88, 0, 0},     {2, 96, 112, 0, 0},    {2, 116, 116, 0, 0},   {2, 114, 114, 1, 1},
    {3, 118, 118, 0, 0},   {3, 120, 120, 0, 0},   {3, 128, 144, 0, 0},   {3, 148, 148, 0, 0},   {3, 146, 146, 1, 2},
    {4, 150, 150, 0, 0},   {4, 152, 152, 0, 0},   {4, 160, 176, 0, 0},   {4, 180, 180, 0, 0},   {4, 178, 178, 1, 3},
    {70, 48, 48, 0, 0},    {71, 49, 49, 0, 0},    {72, 50, 50, 0, 0},    {73, 51, 51, 0, 0},    {74, 52, 52, 0, 0},
    {75, 53, 53, 0, 0},    {76, 54, 54, 0, 0},    {77, 55, 55, 0, 0},    {78, 280, 280, 0, 0},  {78, 282, 282, 0, 0},
    {79, 328, 329, 0, 0},  {80, 330, 331, 0, 0},  {81, 332, 333, 0, 0},  {82, 334, 335, 0, 0},  {83, 336, 337, 0, 0},
    {84, 338, 339, 0, 0},  {85, 340, 341, 0, 0},  {86, 342, 343, 0, 0},  {87, 250, 250, 0, 0},  {88, 252, 252, 0, 0},
    {89, 90, 90, 0, 0},    {90, 92, 92, 0, 0},    {91, 122, 122, 0, 0},  {92, 124, 124, 0, 0},  {93, 154, 154, 0, 0},
    {94, 156, 156, 0, 0},  {109, 284, 284, 0, 0}, {110, 285, 285, 0, 0}, {119, 254, 254, 0, 0}, {119, 274, 274, 2, 0},
    {120, 94, 94, 0, 0},   {120, 114, 114, 2, 1}, {121, 126, 126, 0, 0}, {121, 146, 146, 2, 2}, {122, 158, 158, 0, 0},
    {122, 178, 178, 2, 3}, {123, 182, 182, 0, 0}, {123, 184, 184, 0, 0}, {123, 192, 208, 0, 0}, {123, 212, 212, 0, 0},
    {123, 210, 210, 1, 4}, {124, 190, 190, 0, 0}, {124, 210, 210, 2, 4}, {149, 286, 286, 0, 0}, {150, 287, 287, 0, 0},
    {151, 186, 186, 0, 0}, {152, 188, 188, 0, 0}, {154, 214, 214, 0, 0}, {154, 216, 216, 0, 0}, {154, 224, 240, 0, 0},
    {154, 244, 244, 0, 0}, {154, 242, 242, 1, 5}, {155, 222, 222, 0, 0}, {155, 242, 242, 2, 5}, {164, 218, 218, 0, 0},
    {165, 220, 220, 0, 0},
};

// The bus type byte of setup bus u (a value above 4 counts as 0).
uint8_t bus_type(int u) {
  const uint8_t v = SetupMasterEngBuf ? SetupMasterEngBuf[kBusTypeOffset + static_cast<size_t>(u) - 1] : 0;
  return v > 4 ? 0 : v;
}

// The rows of the table entries for setup buses lo..hi.
void apply_bus_rows(int lo, int hi) {
  for (const BusRows& b : kBusRows) {
    if (b.u < lo || b.u > hi) continue;
    if (b.when != 0 && (pgm_out_mode(b.me) == 4) != (b.when == 2)) continue;
    const uint8_t v = bus_type(b.u);
    for (int r = b.first; r <= b.last; ++r) busNo_dst_table[r] = v;
  }
}

// Setup buses in ascending order, as later buses may write the rows of
// earlier ones (a bus 5..53 on an output row above 47 clears that row,
// which buses 70 and up then set).
void build_bus_types(const RlnkTallyState& st) {
  memset(busNo_dst_table, 0, sizeof busNo_dst_table);
  apply_bus_rows(1, 4);
  // Setup buses 5..53: the output row the tally module gives them.
  for (int u = 5; u <= 53; ++u) {
    const int row = st.bus_block ? st.bus_block[zvkType * 50 + (u - 5)] : 0xFF;
    if (row <= 47)
      busNo_dst_table[row] = bus_type(u);
    else if (row < kDstEntries)
      busNo_dst_table[row] = 0;
  }
  apply_bus_rows(54, 255);
}

// Rows of the model's numbering take the values of the switcher's rows.
void remap_bus_types(int column) {
  for (int i = 0; i <= 261; ++i) {
    const uint16_t n = convertDstNumber[86 + i][column];
    if (n != kNone && n >= 1 && n <= kDstEntries) busNo_dst_table[n - 1] = busNo_dst_table[86 + i];
  }
}

void put_source(uint8_t* entry, int index, int limit, uint8_t level) {
  if (index < 0 || index > limit) return;
  code_of(index + 1, false, entry);
  entry[2] = level;
}

}  // namespace

void procTypeNameSource() {
  const RlnkSlots& s = Rlnk_Slots();
  RlnkTallyFacts f{};
  RlnkTallyState st{};
  if (!s.rlnkTallyFacts || !s.rlnkTallyFacts(&f) || !s.rlnkTallyState || !s.rlnkTallyState(&st)) return;
  static uint8_t area[kRemoconDataBytes];
  memset(area, 0, sizeof area);
  const int z = zvkType;
  const int src_off = f.src_offset[z];
  const int limit = z == 0 ? 1023 : 1022;
  const uint8_t level = f.sw_level_bit[z];
  // 1. The pair tables from the engineering setup.
  for (int t = 0; t < kTables && SetupMasterEngBuf; ++t)
    for (int j = 0; j < kEntries; ++j) {
      const uint8_t* w = SetupMasterEngBuf + 2 * (static_cast<size_t>(t) * kPairs + static_cast<size_t>(j));
      const uint16_t p = static_cast<uint16_t>(w[0] | w[1] << 8);
      const int pair = p & 0x3FFF;
      if ((p & 0x8000) || pair < 1 || pair > kPairs) continue;
      uint8_t* e = area + 768 * t + 6 * j;
      for (int half = 0; half < 2 && st.pair_prim && src_off != kNone; ++half) {
        const uint16_t prim = st.pair_prim[(z * 2 + half) * kPairs + (pair - 1)];
        if (prim != kNone) put_source(e + 3 * half, src_off + prim - 1, limit, level);
      }
    }
  // 2.-3. The bus type of each destination row, in the model's numbering.
  build_bus_types(st);
  const int column = f.dst_width_type[z];
  const bool dst_part = column >= 0 && column <= 5;
  if (column != 2 && dst_part) remap_bus_types(column);
  // 4. The destinations of the window.
  const int g = f.dst_offset[z];
  if (dst_part && g != kNone)
    for (int i = 0; i < f.dst_width[z] && i < kDstEntries; ++i) {
      uint8_t* e = area + kDstArea + 3 * i;
      code_of(g + i + 1, true, e);
      e[2] = busNo_dst_table[i];
    }
  rlnkPair_StoreArea(area);
}

void procTypeName_forXptAssigned(int table) {
  if (table < 0 || table >= kTables) return;
  g_select.fetch_or(static_cast<uint8_t>(1u << table));
  g_assign_counter = kSettle;
}

void procTypeName_forXptTableAssigned() {
  g_table_flag = 1;
  g_table_counter = kSettle;
}

void procTypeName_forXptAssignedDestination() {
  g_select.fetch_or(0x20);
  g_table_flag = 1;
  g_table_counter = kSettle;
}

void procTypeNameSendCheck() {
  const RlnkSlots& s = Rlnk_Slots();
  RlnkTallyFacts f{};
  RlnkTallyState st{};
  if (!s.rlnkTallyFacts || !s.rlnkTallyFacts(&f) || !s.rlnkTallyState || !s.rlnkTallyState(&st)) return;
  Check& c = g_check;
  const bool complete = Get_rlnk_table_set_flag() != 0;
  const auto placed = [&](int sw) { return f.src_offset[sw] != kNone && f.dst_offset[sw] != kNone; };
  // 1. Start.
  const bool first = !c.started;
  if (first) {
    if (!complete || st.pair_info_init != 2 || st.setup_init != 1 || !(placed(0) || placed(1))) return;
    c.started = true;
  }
  // 2. The position in use: both checks in turn, so that with both
  // processor ids 0 position B is the one.
  if (complete) {
    if (st.zvk_id[0] == 0) zvkType = 0;
    if (st.zvk_id[1] == 0) zvkType = 1;
  }
  const int z = zvkType;
  if (first) {
    // The window as it was at the start (the start itself rebuilds); an
    // unplaced window is remembered as such, so placing it later is a
    // change.
    c.src_off = f.src_offset[z];
    c.dst_off = f.dst_offset[z];
    c.dst_w = f.dst_width[z];
  }
  // 3. The router-bus table changed the pair information.
  // The flag is taken before the rebuild, so that a change marked during
  // the rebuild is rebuilt on the next cycle.
  if (st.pair_info_init == 2) {
    if (s.rlnkPairInfoTaken) s.rlnkPairInfoTaken();
    procTypeNameSource();
    c.change |= 0x1F;
  }
  // 4. Pair tables assigned anew: after the settling count.
  if (g_select.load()) {
    if (g_assign_counter.load() > 0) {
      g_assign_counter.fetch_sub(1);
      return;
    }
    // The bits are taken before the rebuild: a table assigned during it
    // marks its bit again and is rebuilt after its own settling count.
    const uint8_t bits = g_select.exchange(0);
    procTypeNameSource();
    c.change |= bits;
    if (s.customXptSaveReq) s.customXptSaveReq();
  }
  // 5. The position's source offset.
  if (f.src_offset[z] != c.src_off) {
    c.src_off = f.src_offset[z];
    c.src_wait = kSettle;
  }
  if (c.src_wait > 0) {
    --c.src_wait;
    return;
  }
  if (c.src_wait == 0) {
    c.src_wait = -1;
    procTypeNameSource();
    c.change |= 0x1F;
  }
  // 6. The crosspoint table assignment and the output assignment.
  if (g_table_flag.load()) {
    if (g_table_counter.load() > 0) {
      g_table_counter.fetch_sub(1);
      return;
    }
    g_table_flag = 0;
    procTypeNameSource();
    c.change |= 0x20;
  }
  if (s.rlnkTakeOutAssignChange && s.rlnkTakeOutAssignChange()) c.out_wait = kSettle;
  if (c.out_wait > 0) {
    --c.out_wait;
    return;
  }
  if (c.out_wait == 0) {
    c.out_wait = -1;
    procTypeNameSource();
    c.change |= 0x20;
  }
  // 7. The position's destination offset or width.
  bool dst_rebuilt = false;
  if (f.dst_offset[z] != c.dst_off || f.dst_width[z] != c.dst_w) {
    c.dst_off = f.dst_offset[z];
    c.dst_w = f.dst_width[z];
    c.dst_wait = kSettle;
  }
  if (c.dst_wait > 0) {
    --c.dst_wait;
    return;
  }
  if (c.dst_wait == 0) {
    c.dst_wait = -1;
    procTypeNameSource();
    c.change |= 0x20;
    dst_rebuilt = true;
  }
  // 8.-9. The change notice.
  if (c.change || dst_rebuilt) {
    if (rlnkPair_AnswersPending()) {
      xptNameChangeParam = 0;
      rlnkPair_FreeAnswers();
    } else if (c.last_sent) {
      xptNameChangeParam = c.change;
      c.change = 0;
    }
    c.last_sent = sendPairAssignChang_toRlnk() == 0;
  } else if (!c.last_sent) {
    c.last_sent = sendPairAssignChang_toRlnk() == 0;
  }
}

const uint8_t* Get_p_busNo_dst_table() { return busNo_dst_table; }

void rlnkPair_ResetCheckForTest() {
  g_check = Check{false, 0, true, kNone, kNone, 0, -1, -1, -1};
  g_select = 0;
  g_assign_counter = 0;
  g_table_flag = 0;
  g_table_counter = 0;
  zvkType = 0;
  memset(busNo_dst_table, 0, sizeof busNo_dst_table);
}
