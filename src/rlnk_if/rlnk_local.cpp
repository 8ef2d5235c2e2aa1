// Local names to the router bus: the two name packets, the request ring
// that "Rlnk" fills for "Tally", and the menu's name-export command.
#include <chrono>
#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"

namespace {

// The request ring: one writer per index, each a single byte.
struct LocalNameReq {
  uint8_t station, position, block;
};
LocalNameReq localNameReq[256];
std::atomic<uint8_t> localNameRptr{0}, localNameWptr{0};

// The export command as one word, written by the menu's command on "Panel
// Main" and taken by "Tally": bits 0-7 `sendLocalNametoRlnk_flag` (bit 0
// sources, bit 1 destinations to go), bits 8-15 `sendLocalNametoRlnk_ID`,
// bits 16-31 a count of the commands.  One word, so that "Tally" never
// mixes the target of one command with the halves of another, and a half
// is marked done only for the command it was sent for.
std::atomic<uint32_t> g_export_word{0};
constexpr uint32_t export_word(uint32_t count, uint8_t id, uint8_t flag) {
  return count << 16 | static_cast<uint32_t>(id) << 8 | flag;
}
uint8_t word_flag(uint32_t w) { return static_cast<uint8_t>(w); }
uint8_t word_id(uint32_t w) { return static_cast<uint8_t>(w >> 8); }
uint32_t word_count(uint32_t w) { return w >> 16; }
// Clears `bit` of the command `taken` unless another command replaced it.
void export_half_done(uint32_t taken, uint8_t bit) {
  uint32_t w = g_export_word.load();
  while (word_count(w) == word_count(taken) &&
         !g_export_word.compare_exchange_weak(w, w & ~static_cast<uint32_t>(bit))) {
  }
}
int desc_group() {
  return SetupMasterPanel ? SetupMasterPanel[setup_layout::kRouterDescGroupOff] : 0;
}

// The export's progress ("Tally" only).
struct ExportState {
  uint32_t command;
  int src_resume, dst_resume;
  int64_t SrcDstWaitCounter;  // microseconds of the steady clock
};
ExportState g_export{};

// Between the last source and the first destination the receivers get
// 10 ms.
constexpr int64_t kSrcDstWaitUs = 10000;
int64_t steady_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
int64_t (*g_clock)() = steady_us;

constexpr int kBlock = 160;

// The switcher window the local names are numbered in.
struct Window {
  int src_off, dst_off, src_w, dst_w, src_blocks, dst_blocks;
  const uint16_t* aux;
};
RlnkTallyState g_state{};
bool g_window_started = false;

bool placed(const RlnkTallyFacts& f, int sw) { return f.src_offset[sw] != 0xFFFF && f.dst_offset[sw] != 0xFFFF; }

// The window of the position whose processor id is 0: A first, then B.
bool send_local_name_to_rlnk_set_data_sw(Window* w) {
  const RlnkSlots& s = Rlnk_Slots();
  RlnkTallyFacts f{};
  if (!s.rlnkTallyFacts || !s.rlnkTallyFacts(&f) || !s.rlnkTallyState || !s.rlnkTallyState(&g_state)) return false;
  if (!g_window_started) {
    if (me_adr.load() == 0 || Get_rlnk_table_set_flag() == 0 || g_state.pair_info_init == 0 ||
        g_state.setup_init != 1 || !(placed(f, 0) || placed(f, 1)))
      return false;
    g_window_started = true;
  }
  const int sw = g_state.zvk_id[0] == 0 ? 0 : g_state.zvk_id[1] == 0 ? 1 : -1;
  if (sw < 0 || !placed(f, sw)) return false;
  *w = {f.src_offset[sw], f.dst_offset[sw], f.src_width[sw], f.dst_width[sw], f.src_width[sw] / kBlock + 1,
        f.dst_width[sw] / kBlock + 1, g_state.aux[sw]};
  return true;
}

constexpr int kNameRoom = 17;
void src_name(const Window& w, int n, char* name) { get_swer_local_src_name_for_rlnk(n, w.src_w, name); }
void dst_name(const Window& w, int n, char* name) { get_swer_local_dst_name_for_rlnk(n, w.dst_w, w.aux, name); }

// One half of the export from `resume`: false when a send was refused
// (resume then names the refused one).
bool export_half(const Window& w, int id, bool dst, int* resume) {
  const int width = dst ? w.dst_w : w.src_w;
  const int offset = dst ? w.dst_off : w.src_off;
  char name[kNameRoom];
  if (desc_group() != 0) {
    for (int s = *resume; s < width; ++s) {
      (dst ? dst_name : src_name)(w, s, name);
      if (!send_alias_name_to_rlnk(id, dst ? 0x80 : 0, s + offset + 1, name, s < width - 1 ? 0x40 : 0)) {
        *resume = s;
        return false;
      }
    }
    return true;
  }
  const int blocks = dst ? w.dst_blocks : w.src_blocks;
  for (int h = *resume; h < blocks * kBlock; ++h) {
    const int k = h / kBlock, b = h % kBlock;
    const bool real = h < width;
    name[0] = 0;
    if (real) (dst ? dst_name : src_name)(w, h, name);
    const int block = dst ? w.src_blocks + k + 1 : k + 1;
    const int more = k == blocks - 1 && b == kBlock - 1 ? 0 : 1;
    if (!send_description_name_to_rlnk(id, b + 1, block, dst && real ? 1 : 0, real ? h + offset + 1 : 0, name,
                                       more)) {
      *resume = h;
      return false;
    }
  }
  return true;
}


// At most 15 characters of the name, zero-padded to 16 bytes.
void put_name(uint8_t* out, const char* name) {
  memset(out, 0, 16);
  if (name) memcpy(out, name, strnlen(name, 15));
}

// D1, D2 and D5 of both packets: to station 1 from an ordinary station,
// to the target from the master.
void put_head(uint8_t* d, int station, uint8_t sub, uint8_t me, int more) {
  d[0] = 0;
  d[1] = me == 1 ? static_cast<uint8_t>(station) : 1;
  d[2] = static_cast<uint8_t>((me == 1 ? 0x8C : 0x0C) | (more ? 0x40 : 0));
  d[3] = me;
  d[4] = sub;
  d[5] = me == 1 ? 0 : static_cast<uint8_t>(station);
}

}  // namespace

int send_description_name_to_rlnk(int station, int position, int block, int side, int number, const char* name,
                                  int more) {
  const uint8_t me = me_adr.load();
  if (me == 0 || me == 255 || rlnk_status() != 0) return 0;
  uint8_t d[kRlnkDescNameBytes];
  put_head(d, station, 27, me, more);
  d[6] = static_cast<uint8_t>(position);
  d[7] = static_cast<uint8_t>(block);
  d[8] = 1;
  d[9] = static_cast<uint8_t>(side);
  d[10] = static_cast<uint8_t>(number >> 8);
  d[11] = static_cast<uint8_t>(number & 0xFF);
  put_name(d + 12, name);
  rlnk_snd(sizeof d, d);
  return 1;
}

int send_alias_name_to_rlnk(int station, int flags, int number, const char* name, int more) {
  const uint8_t me = me_adr.load();
  if (me == 0 || me == 255 || rlnk_status() != 0) return 0;
  uint8_t d[kRlnkAliasNameBytes];
  put_head(d, station, 49, me, more);
  d[6] = 1;
  d[7] = 0;
  d[8] = 0;
  d[9] = static_cast<uint8_t>(flags);
  d[10] = static_cast<uint8_t>(1u << (desc_group() & 7));
  d[11] = static_cast<uint8_t>(number >> 8);
  d[12] = static_cast<uint8_t>(number & 0xFF);
  put_name(d + 13, name);
  rlnk_snd(sizeof d, d);
  return 1;
}

void localNameRequest(int station, int position, int block) {
  const uint8_t w = localNameWptr.load(std::memory_order_relaxed);
  localNameReq[w] = {static_cast<uint8_t>(station), static_cast<uint8_t>(position), static_cast<uint8_t>(block)};
  const uint8_t next = static_cast<uint8_t>(w + 1);
  // A full ring keeps overwriting its newest entry.
  if (next != localNameRptr.load(std::memory_order_acquire)) localNameWptr.store(next, std::memory_order_release);
}

bool rlnkLocal_PeekRequest(int* station, int* position, int* block) {
  const uint8_t r = localNameRptr.load(std::memory_order_relaxed);
  if (r == localNameWptr.load(std::memory_order_acquire)) return false;
  const LocalNameReq& e = localNameReq[r];
  *station = e.station;
  *position = e.position;
  *block = e.block;
  return true;
}

void rlnkLocal_PopRequest() {
  const uint8_t r = localNameRptr.load(std::memory_order_relaxed);
  if (r != localNameWptr.load(std::memory_order_acquire))
    localNameRptr.store(static_cast<uint8_t>(r + 1), std::memory_order_release);
}

void getSetupdataNameExport(int write, int length, const uint8_t* data) {
  const PktView d(data, length > 0 && data ? static_cast<size_t>(length) : 0);
  if (!write || length != 5 || !d.has(0, 5)) return;
  const uint8_t id = d[2], what = d[3], start = d[4];
  // 0 sources and destinations, 1 sources, 2 destinations.
  static constexpr uint8_t kState[3] = {3, 1, 2};
  const uint8_t flag = (id != 0 && what <= 2 && start == 0) ? kState[what] : 0;
  // Each command counts up: "Tally" starts its resume indices anew when it
  // sees another count.
  uint32_t w = g_export_word.load();
  while (!g_export_word.compare_exchange_weak(w, export_word(word_count(w) + 1, id, flag))) {
  }
}

void sendLocalName_toRlnk() {
  const uint32_t taken = g_export_word.load();
  const uint8_t flag = word_flag(taken);
  if (flag == 0) return;
  Window w{};
  if (!send_local_name_to_rlnk_set_data_sw(&w)) return;
  const uint32_t command = word_count(taken);
  if (command != g_export.command) g_export = {command, 0, 0, g_export.SrcDstWaitCounter};
  const int id = word_id(taken);
  if (flag & 1) {
    if (!export_half(w, id, false, &g_export.src_resume)) return;
    g_export.SrcDstWaitCounter = g_clock();
    g_export.src_resume = 0;
    export_half_done(taken, 1);
  }
  if (!(flag & 2)) return;
  if (g_clock() - g_export.SrcDstWaitCounter < kSrcDstWaitUs) return;
  if (!export_half(w, id, true, &g_export.dst_resume)) return;
  g_export.dst_resume = 0;
  export_half_done(taken, 2);
}

void sendLocalName_toRlnk_byReq() {
  int station = 0, position = 0, d = 0;
  Window w{};
  while (rlnkLocal_PeekRequest(&station, &position, &d)) {
    if (!send_local_name_to_rlnk_set_data_sw(&w)) return;
    char name[kNameRoom];
    int side = 0, number = 0;
    if (d > w.src_blocks) {
      if (d > w.src_blocks + w.dst_blocks) {
        rlnkLocal_PopRequest();
        continue;
      }
      const int h = position + (d - w.src_blocks - 1) * kBlock;
      dst_name(w, h - 1, name);
      if (h <= w.dst_w) side = 1, number = h + w.dst_off;
    } else {
      const int h = (d - 1) * kBlock + position;
      src_name(w, h - 1, name);
      if (h <= w.src_w) number = h + w.src_off;
    }
    if (!send_description_name_to_rlnk(station, position, d, side, number, name, 0)) return;
    rlnkLocal_PopRequest();
  }
}

void rlnkLocal_SetClock(int64_t (*now_us)()) { g_clock = now_us ? now_us : steady_us; }

uint8_t rlnkLocal_ExportTarget() { return word_id(g_export_word.load()); }
uint8_t rlnkLocal_ExportFlag() { return word_flag(g_export_word.load()); }

void rlnkLocal_Clear() {
  localNameRptr = 0;
  localNameWptr = 0;
  // Keeps the count: a command that "Tally" still holds is then not done.
  uint32_t w = g_export_word.load();
  while (!g_export_word.compare_exchange_weak(w, export_word(word_count(w) + 1, 0, 0))) {
  }
  g_export = {word_count(g_export_word.load()), 0, 0, 0};
  g_window_started = false;
}
