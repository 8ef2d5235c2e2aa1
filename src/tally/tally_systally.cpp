// The on-air system tally (see tally_systally.h).
#include "tally/tally_systally.h"

#include <cstring>

#include "cmd_ctrl/zvkxcmd.h"
#include "common/flog.h"
#include "duv_cmd/zvkbuf.h"
#include "pmp_if/ky_config.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "setup/setup_master.h"
#include "tally/tally_compute.h"
#include "tally/tally_decode.h"
#include "tally/tally_setup.h"

using namespace systally;

// Works out backwards which buses and DME channels feed the lit outputs. sysTallyXptTableInit must
// have built the bank tables first. A pass then copies the status into g_st, clears the result
// sets, assigns the DME source pairs and starts sysTallySetOnAir for the lit outputs. From there
// sysTallyBankOnAir, sysTallyBusOnAir and follow_code call one another in turn, from a bus set to
// a bus's primary to the next bank, until a primary has no re-entry code. Results gather in plain
// globals and are copied to the atomics at the end of the pass, and the queries read just those
// atomics.
uint8_t bus_num_in_bank[kBanks];
uint8_t bus_index_of_bank[kBanks];
// Flat table of bus keys: the slot of a bus is bus_index_of_bank[bank] + bus.
uint16_t bus_ssp_local[kBusSlots];
uint32_t OnAirBus[kBanks];
uint32_t OnAirBus_Aux2;
// Flags of the output now being evaluated: bit 0 or bits 0 and 1. sysTallySetOnAir clears them at
// its start and merges them into DmeOnAir at its end.
uint8_t dme_on_air[kDmeChannels];
uint32_t DmeOnAir[kDmeChannels];
uint8_t dmelink_ch_src_bus[kMeBanks][kDmeChannels][2];
int xpt_air_recur_count;
uint8_t xpt_air_fm_already[2];
std::atomic<uint32_t> SysTallyBus[kBanks];
std::atomic<uint32_t> SysTallyBus_Aux2;
std::atomic<uint32_t> SysTallyDme[kDmeChannels];

namespace {

constexpr const char* kTag = "tally";

// ME bus indexes.
constexpr int kBkgdA = 0, kBkgdB = 1, kUtility2 = 2, kDmeExtDme = 5, kUtility3 = 6, kUtility1 = 15;

// (FILL, SOURCE) buses of keys 1..8.
constexpr uint8_t kKeyPair[8][2] = {{7, 8}, {13, 14}, {9, 10}, {11, 12}, {16, 17}, {22, 23}, {18, 19}, {20, 21}};

// Bus key offset of each ME bus index from the ME's base bus key.
constexpr uint8_t kMeBusOffset[24] = {0,  2,  6,  26, 28, 30, 8,  10, 11, 14, 15, 16,
                                      17, 12, 13, 4,  18, 19, 22, 23, 24, 25, 20, 21};
// Bank 1, bus 2 for example has bus key 88 + 6 = 94.
constexpr uint16_t kMeBase[kMeBanks] = {248, 88, 120, 152, 184, 216};

struct BankCount {
  uint8_t bank, count;
};
// The counts add up to 218, which is kBusSlots. A changed count needs that constant changed too,
// and the start indexes must still fit a byte: the last one, bank 131's, is 154.
constexpr BankCount kBankCounts[] = {{0, 24}, {1, 24}, {2, 24},   {3, 24},   {4, 24},   {5, 24},
                                     {64, 2}, {96, 4}, {128, 2}, {129, 1}, {130, 1}, {131, 64}};

// The status of the running pass.
SysTallyStatus g_st;
// The switcher evaluated in this pass (0 A, 1 B).
int g_sw = 0;

bool is_me(int bank) { return bank >= 0 && bank < kMeBanks; }
// The range test comes before the shift because shifting a 32-bit value by 32 or more is
// undefined, and bus numbers such as kNoPairBus (255) can arrive here.
bool in_set(uint32_t set, int bus) { return bus >= 0 && bus < 32 && (set >> bus & 1); }
uint32_t bit_of(int bus) { return bus >= 0 && bus < 32 ? 1u << bus : 0; }
int link_bank(int c) { return g_st.dme_link[c][0] >> 1 & 0x0F; }
int link_mode(int c) { return g_st.dme_link[c][1] & 0x3F; }
// Modes 6 to 9 stand for keys 0 to 3 and modes 15 to 18 for keys 4 to 7, so mode 16 gives key 16 -
// 15 + 4 = 5.
bool two_channel_mode(int mode) { return (mode >= 6 && mode <= 9) || (mode >= 15 && mode <= 18); }
// Key 0..7 of a two-channel mode.
int two_channel_key(int mode) { return mode <= 9 ? mode - 6 : mode - 15 + 4; }

// A channel's pair: key 0..7's pair, or 255 none.
void set_pair(int bank, int c, int a, int b) {
  dmelink_ch_src_bus[bank][c][0] = static_cast<uint8_t>(a);
  dmelink_ch_src_bus[bank][c][1] = static_cast<uint8_t>(b);
}

// The background source buses of a bank whose background is connected to
// its DME channel.
void dmeConnectReadBkgdSrcBus(int bank, int c) { set_pair(bank, c, kBkgdA, kBkgdB); }

// Gives the bank's linked channels their source pair and resets the others to none. The count in
// taken decides what a channel of a two-channel mode or of mode 1 gets. It restarts at channel 4,
// so channels 0-3 and 4-7 are shared out separately.
void fill_dme_pairs(int bank) {
  int taken = 0;
  for (int c = 0; c < kDmeChannels; ++c) {
    set_pair(bank, c, kNoPairBus, kNoPairBus);
    if (c == 4) taken = 0;
    const int mode = link_mode(c);
    if (mode == 0 || link_bank(c) != bank) continue;
    if (mode >= 2 && mode <= 5) {
      set_pair(bank, c, kKeyPair[mode - 2][0], kKeyPair[mode - 2][1]);
    } else if (mode >= 11 && mode <= 14) {
      // Mode 12 gives index 12 - 11 + 4 = 5, the pair {22, 23}.
      set_pair(bank, c, kKeyPair[mode - 11 + 4][0], kKeyPair[mode - 11 + 4][1]);
    } else if (two_channel_mode(mode)) {
      const int k = two_channel_key(mode);
      // The first channel takes the key's own pair. The second takes kDmeExtDme in place of the
      // FILL bus when the channel before it has the same mode, but keeps the key's SOURCE bus.
      // Later ones in the group keep no pair.
      if (taken == 0)
        set_pair(bank, c, kKeyPair[k][0], kKeyPair[k][1]);
      else if (taken == 1)
        set_pair(bank, c, c > 0 && link_mode(c - 1) == mode ? kDmeExtDme : kKeyPair[k][0], kKeyPair[k][1]);
      ++taken;
    } else if (mode == 1) {
      if (g_st.bkgd_connect[bank]) {
        dmeConnectReadBkgdSrcBus(bank, c);
      } else if (g_st.mode_flag[bank] == 0 && taken < 2) {
        // The lowest key set in both bytes wins: 0x0C and 0x0A leave 0x08, so key index 3 and its
        // pair {11, 12} are used.
        const uint8_t enabled = g_st.misc[bank][9] & g_st.misc[bank][10];
        for (int k = 0; k < 8; ++k)
          if (enabled >> k & 1) {
            set_pair(bank, c, kKeyPair[k][0], kKeyPair[k][1]);
            break;
          }
      }
      ++taken;
    }
  }
}

// A key FILL bus whose key is masked in misc byte 8 fails.
bool sys_tally_check_me_misc_info_key(int bank, int bus) {
  // Key k + 1's FILL bus is masked by bit k.
  for (int k = 0; k < 8; ++k)
    if (kKeyPair[k][0] == bus) return !(g_st.misc[bank][8] >> k & 1);
  // A bus that is no key FILL bus, a background bus included, has no mask bit and passes.
  return true;
}

// The DME utility, third/fourth channel and external video cases: the
// status this panel reads carries nothing for them, so they add nothing.
void sysTallyDmeUtilOnAir(int, int) {}
void sysTallySdiDme3rd4thChOnAir(int, int) {}
void sysTallyMeDmeExtVQdeOnAir(int, int) {}

// s is the bus set being built, keep collects the pairs of channels on air and rem the buses to
// drop. They are combined after the channels have run, so a bus in keep survives whatever the
// channel order.
struct Stage {
  uint32_t s, keep, rem;
};

// The on-air rule: true when the channel is on air.
bool onair_rule(int bank, int c, Stage* st) {
  const bool on = g_st.dme_onair_mask >> c & 1;
  uint32_t pair = 0;
  for (int i = 0; i < 2; ++i)
    if (dmelink_ch_src_bus[bank][c][i] <= 24) pair |= bit_of(dmelink_ch_src_bus[bank][c][i]);
  (on ? st->keep : st->rem) |= pair;
  return on;
}

// Settles the background buses for a mode 1 channel. With bit 1 of misc byte 6 set and both buses
// in the set, one of them is marked for removal. After that, a channel whose pair begins with a
// background bus may add background buses to s, which still pass through the removal at the end.
void background_rule(int bank, int c, bool found_on, Stage* st) {
  const uint8_t m6 = g_st.misc[bank][6];
  auto bit = [&](int n) { return (m6 >> n & 1) != 0; };
  const bool key_flag = g_st.key_flag[bank] != 0;
  if (bit(1) && in_set(st->s, kBkgdA) && in_set(st->s, kBkgdB)) {
    // true: BKGD A goes, false: BKGD B goes.
    const bool a_when_3 = bit(0) ? !key_flag && !bit(5) : key_flag || !bit(5);
    bool drop_a;
    if (bit(0) && key_flag)
      drop_a = true;
    else if (a_when_3)
      drop_a = bit(3);
    else
      drop_a = !bit(3);
    st->rem |= bit_of(drop_a ? kBkgdA : kBkgdB);
  }
  const int first = dmelink_ch_src_bus[bank][c][0];
  const bool bkgd = (first == kBkgdA || first == kBkgdB) && g_st.further_flag[bank] == 0;
  if (!bkgd && first != kUtility2 && first != kUtility3) return;
  if (found_on) {
    if (bit(6)) st->s |= bit_of(kBkgdA) | bit_of(kBkgdB);
  } else if (first == kBkgdA) {
    st->s |= bit_of(kBkgdB);
  } else if (first == kBkgdB) {
    st->s |= bit_of(kBkgdA);
  }
}

// Chooses by link mode whether the channel's pair enters keep or rem at all. A masked key skips
// onair_rule, so its pair is neither protected nor removed by this channel.
void second_stage_channel(int bank, int c, Stage* st) {
  const int mode = link_mode(c);
  const uint8_t m6 = g_st.misc[bank][6], m7 = g_st.misc[bank][7];
  const int first = dmelink_ch_src_bus[bank][c][0];
  if (mode == 1) {
    bool found_on = false;
    // Here BKGD B is added without asking the on-air rule. found_on stays false, and
    // background_rule then drops BKGD A if both are in the set and bit 1 is set.
    if ((m6 & 1) && g_st.key_flag[bank])
      st->s |= bit_of(kBkgdB);
    else if (sys_tally_check_me_misc_info_key(bank, first))
      found_on = onair_rule(bank, c, st);
    background_rule(bank, c, found_on, st);
  } else if ((mode >= 2 && mode <= 5) || (mode >= 11 && mode <= 13)) {
    const int key = mode <= 5 ? mode - 2 : mode - 11 + 4;
    if (!(m7 >> key & 1)) onair_rule(bank, c, st);
  } else if (mode == 14) {
    if (!(m7 >> 7 & 1)) onair_rule(bank, c, st);
  } else if (mode == 10) {
    if (sys_tally_check_me_misc_info_key(bank, first)) onair_rule(bank, c, st);
  } else {
    onair_rule(bank, c, st);
  }
}

// The ME bank's DME channels and their effect on the bus set.
uint32_t me_dme_stage(int bank, uint32_t set) {
  int recorded[kDmeChannels];
  int n = 0;
  for (int c = 0; c < kDmeChannels; ++c) {
    const int mode = link_mode(c);
    if (mode == 0 || link_bank(c) != bank) continue;
    const int a = dmelink_ch_src_bus[bank][c][0], b = dmelink_ch_src_bus[bank][c][1];
    // The channel counts as carrying signal when either bus of its pair is in the set. The limit
    // of 24 filters out the "none" value.
    const bool hit = (a <= 24 && in_set(set, a)) || (b <= 24 && in_set(set, b));
    if (hit) {
      if (mode == 1) {
        const uint8_t m6 = g_st.misc[bank][6];
        // A background pair leaves the channel unmarked when bit 4 is set, bit 6 is clear and the
        // further flag is 0. So misc byte 6 = 0x10 does not mark it, while 0x50 does.
        if (a > 1 || !(m6 & 0x10) || (m6 & 0x40) || g_st.further_flag[bank]) dme_on_air[c] = 1;
        if ((m6 & 0x04) && !(m6 & 0x10)) {
          // The wipe bus joins the set before the second stage starts from it, so it is recorded
          // and followed like the bank's other buses.
          const int wipe = KyLcdGetDmeWipeBus(bank);
          if (wipe == 2)
            set |= bit_of(kUtility2);
          else if (wipe == 1)
            set |= bit_of(kUtility1);
        }
      } else if (mode == 10) {
        dme_on_air[c] = 1;
      } else {
        // Value 3 sets bits 0 and 1, where the other modes set bit 0 alone. sysTallyGetQde reads
        // bit 1 for value 2 and bit 0 for higher values.
        dme_on_air[c] = 3;
      }
    }
    // A two-channel mode is recorded even without a hit, because its on-air state can still
    // protect or remove a bus it shares with its partner channel.
    if (hit || two_channel_mode(mode)) recorded[n++] = c;
  }
  for (int i = 0; i < n; ++i) {
    sysTallySdiDme3rd4thChOnAir(bank, recorded[i]);
    sysTallyDmeUtilOnAir(bank, recorded[i]);
    sysTallyMeDmeExtVQdeOnAir(bank, recorded[i]);
  }
  Stage st{set, 0, 0};
  // At most two recorded channels shape the bus set. Channels beyond them have still been marked
  // in dme_on_air above.
  for (int i = 0; i < n && i < 2; ++i) second_stage_channel(bank, recorded[i], &st);
  // Example for mode 6 with the set {7, 8}: the first channel is off with pair {7, 8}, the second
  // is on with pair {5, 8}. rem without keep is {7}, so bus 7 goes and the shared SOURCE bus 8
  // stays.
  return st.s & ~(st.rem & ~st.keep);
}

// Primary number of an ME key SOURCE bus by the key's source mode;
// -1 for a bus that is no key SOURCE bus.
int sys_tally_prim_check_rov3(int bank, int bus, const XptPaino& p) {
  for (int k = 0; k < 8; ++k) {
    if (kKeyPair[k][1] != bus) continue;
    const int mode = g_st.key_src_mode[bank][k];
    // Mode 1 takes the half the bus key names, mode 2 the first half, and other values the second.
    const int half = mode == 1 ? (p.half != 0 ? 1 : 0) : mode == 2 ? 0 : 1;
    // The caller has already checked that p.entry lies in 1..kBusEntries and has set g_sw. A
    // result of 0xFFFF is not negative, so the caller ends the path there and does not try the
    // ordinary lookup.
    return pair_prim[g_sw][half][p.entry - 1];
  }
  return -1;
}

void follow_fm(int bit) {
  // Each of the two buses is followed once per evaluated output. The flag is set before the call,
  // so a path that comes back to the same bus stops here.
  if (xpt_air_fm_already[bit]) return;
  xpt_air_fm_already[bit] = 1;
  sysTallyBankOnAir(64, 1u << bit);
}

// Maps a re-entry code to the bank and buses behind it and continues there. Codes that match no
// range end the path.
void follow_code(int code) {
  for (int b = 0; b < kMeBanks; ++b) {
    const int base = 0x800 + 0x100 * b;
    if (code == base || code == base + 1) {
      const int m = g_st.selection[b];
      // A selection above 7, such as the 0xFF that sysTally_ReadStatus fills in, names no key and
      // passes an empty set on.
      sysTallyBankOnAir(b, m <= 7 ? bit_of(kKeyPair[m][0]) | bit_of(kKeyPair[m][1]) : 0);
      return;
    }
    // Code 0x923 lies in bank 1's range (base 0x900), so the buses of its output 3 are followed.
    if (code >= base + 0x20 && code <= base + 0x27) {
      sysTallyBankOnAir(b, g_st.composition[b][code - base - 0x20]);
      return;
    }
  }
  int mode = -1;
  if (code >= 0x5000 && code <= 0x500F) {
    const int out = code - 0x5000;
    // Four outputs share a byte, two bits each: code 0x5006 is output 6, read from fm_mode[1]
    // shifted right by 4.
    mode = g_st.fm_mode[out / 4] >> (2 * (out % 4)) & 3;
  } else if (code >= 0x5010 && code <= 0x506F) {
    mode = g_st.fm_mode[0] & 3;
  } else if (code >= 0x5080 && code <= 0x5083) {
    const int bit = code - 0x5080;
    // The bit is set before the call, so it stands even if the depth limit turns the call away.
    OnAirBus[96] |= 1u << bit;
    sysTallyBankOnAir(96, 1u << bit);
    return;
  }
  // Modes 0 and 3 follow nothing.
  if (mode == 1) follow_fm(0);
  if (mode == 2) follow_fm(1);
}

// Relaxed stores give no order between the words, so a reader may see one word from this pass and
// another from the pass before. The queries each need a single word.
void publish() {
  for (int b = 0; b < kBanks; ++b) SysTallyBus[b].store(OnAirBus[b], std::memory_order_relaxed);
  SysTallyBus_Aux2.store(OnAirBus_Aux2, std::memory_order_relaxed);
  for (int c = 0; c < kDmeChannels; ++c) SysTallyDme[c].store(DmeOnAir[c], std::memory_order_relaxed);
}

// The switcher in host slot 1: 0 A, 1 B, -1 none.
int slot1_switcher() {
  if (tallyZvkID[0].load(std::memory_order_relaxed) == 0) return 0;
  if (tallyZvkID[1].load(std::memory_order_relaxed) == 0) return 1;
  return -1;
}

// The bank and index of an output's AUX assignment (the AUX name record).
bool aux_assign_bank_out(int sw, int k, int* bank, int* out) {
  if (xptOutAuxAssign_table[sw][k] == 0xFFFF) return false;
  static constexpr uint8_t kPath[] = {0xA1, 0xB4};
  // The item is looked up on the first call that gets this far and then kept.
  static const TlyRov3Item kItem = tlyImg_Rov3Find(kPath, 2);
  size_t size = 0;
  const uint8_t* e = tlyImg_ItemElement(tallyImg_Switcher(sw), kItem, k, &size);
  // Bytes 5 and 6 are read below, so a shorter record counts as no assignment and leaves the
  // caller's values untouched.
  if (!e || size < 7) return false;
  *bank = e[5];
  *out = e[6];
  return true;
}

}  // namespace

void sysTallyXptTableInit() {
  std::memset(bus_num_in_bank, 0, sizeof bus_num_in_bank);
  for (const BankCount& b : kBankCounts) bus_num_in_bank[b.bank] = b.count;
  int sum = 0;
  for (int b = 0; b < kBanks; ++b) {
    // Running sum of the counts: six ME banks of 24 put bank 64 at 144, bank 96 at 146 and bank
    // 128 at 150.
    bus_index_of_bank[b] = static_cast<uint8_t>(sum);
    sum += bus_num_in_bank[b];
  }
  // Slots that get no key below keep kNoBus: the one bus of bank 130 and buses 48 to 63 of bank
  // 131.
  std::fill(std::begin(bus_ssp_local), std::end(bus_ssp_local), kNoBus);
  for (int me = 0; me < kMeBanks; ++me)
    for (int bus = 0; bus < 24; ++bus)
      bus_ssp_local[bus_index_of_bank[me] + bus] = static_cast<uint16_t>(kMeBase[me] + kMeBusOffset[bus]);
  bus_ssp_local[bus_index_of_bank[64]] = 282;
  bus_ssp_local[bus_index_of_bank[64] + 1] = 284;
  for (int i = 0; i < 4; ++i) bus_ssp_local[bus_index_of_bank[96] + i] = static_cast<uint16_t>(286 + i);
  bus_ssp_local[bus_index_of_bank[128]] = 280;
  bus_ssp_local[bus_index_of_bank[128] + 1] = 281;
  bus_ssp_local[bus_index_of_bank[129]] = 48;
  for (int n = 0; n < 48; ++n) bus_ssp_local[bus_index_of_bank[131] + n] = static_cast<uint16_t>(n);
}

// Finds where a pass starts for a fixed output. 0xA25, for instance, is bank 2 (base 0xA20),
// output 5. It names the output and leaves its bus set to sysTallySetOnAir, unlike follow_code,
// which goes straight on to the buses.
int sysTallyReentryGetBankOut(int code, int* bank, int* output) {
  for (int b = 0; b < kMeBanks; ++b) {
    const int base = 0x820 + 0x100 * b;
    if (code >= base && code <= base + 7) {
      *bank = b;
      *output = code - base;
      return 1;
    }
  }
  if (code >= 0x5000 && code <= 0x500F) {
    *bank = 64;
    *output = code - 0x5000;
    return 1;
  }
  if (code >= 0x5080 && code <= 0x5083) {
    *bank = 96;
    *output = code - 0x5080;
    return 1;
  }
  return 0;
}

// Items come in groups of four per ME, with bank 0 last: item 66 is group 2, so bank 3, output 2,
// and items 76 to 79 belong to bank 0.
int sysTallyMeExtOutGetBankOut(int item, int* bank, int* output) {
  if (item < 56 || item > 79) return 0;
  static constexpr uint8_t kBankOfGroup[6] = {1, 2, 3, 4, 5, 0};
  *bank = kBankOfGroup[(item - 56) / 4];
  *output = (item - 56) % 4;
  return 1;
}

int sysTallyGetSystemTallyType() {
  const uint8_t* sys = SetupMasterSysBuf;
  const int t = sys ? sys[80] : 0;
  return t <= 15 ? t : 0;
}

// Evaluates one lit output from a fresh start. The depth and the frame memory flags are reset, so
// a path already followed for an earlier output is followed again here. Bus bits are merged into
// the pass's results, never cleared.
void sysTallySetOnAir(int bank, int output) {
  xpt_air_recur_count = 0;
  xpt_air_fm_already[0] = xpt_air_fm_already[1] = 0;
  std::memset(dme_on_air, 0, sizeof dme_on_air);
  if (bank < 0 || bank >= kBanks) {
    flog2(kTag, "bank value error : %d\n", bank);
    return;
  }
  if (is_me(bank)) {
    if (output >= 0 && output < 8) sysTallyBankOnAir(bank, g_st.composition[bank][output]);
  } else {
    // sysTallyBusOnAir follows a bus but does not record it, so the output's own bit is set below.
    // For an ME bank sysTallyBankOnAir records the bits itself.
    sysTallyBusOnAir(bank, output);
    if (bank == 131 && output >= 32 && output < 64)
      OnAirBus_Aux2 |= 1u << (output - 32);
    else
      OnAirBus[bank] |= bit_of(output);
  }
  for (int c = 0; c < kDmeChannels; ++c) DmeOnAir[c] |= dme_on_air[c];
}

// The counter holds the current nesting depth, which is why every exit takes it down again. The
// test runs before the increment, so depths 0 to 10 go through and a twelfth nested call is
// refused. This ends re-entry loops, where an ME feeds itself.
void sysTallyBankOnAir(int bank, uint32_t set) {
  if (xpt_air_recur_count++ > kMaxRecur) {
    flog2(kTag, "Error: too many recur\n");
    --xpt_air_recur_count;
    return;
  }
  if (bank < 0 || bank >= kBanks) {
    flog2(kTag, "bank value error : %d\n", bank);
    --xpt_air_recur_count;
    return;
  }
  // The DME stage has to come first: a bus it drops must be neither recorded nor followed, and one
  // it adds must be both.
  if (is_me(bank)) set = me_dme_stage(bank, set);
  OnAirBus[bank] |= set;
  // The set has 32 bits but bank 131 has 64 buses, so the loop stops at 32 to keep the shift
  // valid.
  const int count = bus_num_in_bank[bank] < 32 ? bus_num_in_bank[bank] : 32;
  for (int i = 0; i < count; ++i)
    if (set >> i & 1) sysTallyBusOnAir(bank, i);
  --xpt_air_recur_count;
}

void sysTallyBusOnAir(int bank, int bus) {
  // Before sysTallyXptTableInit has run every count is 0, so each bus is turned away here.
  if (bank < 0 || bank >= kBanks || bus < 0 || bus >= bus_num_in_bank[bank]) return;
  const int sw = slot1_switcher();
  if (sw < 0) return;
  // Taken from the same reading as sw, so the key source lookup uses the same switcher's table as
  // the rest of this method.
  g_sw = sw;
  const uint16_t key = bus_ssp_local[bus_index_of_bank[bank] + bus];
  if (key >= tally_decode::kBusKeys) return;
  const XptPaino p = xpt_paino[sw][key];
  // Entries count from 1, and the table index is entry - 1.
  if (p.entry < 1 || p.entry > tally_decode::kBusEntries) return;
  // FILL, background and utility buses give -1 and fall through to the ordinary lookup by the half
  // in the bus key.
  int prim = is_me(bank) ? sys_tally_prim_check_rov3(bank, bus, p) : -1;
  if (prim < 0) prim = pair_prim[sw][p.half != 0 ? 1 : 0][p.entry - 1];
  if (prim == 0xFFFF) return;
  const int code = tallyReentryCodeOfPrimary(fldata_get_src_width_type(sw), prim);
  // A primary without a re-entry code ends the path.
  if (code < 0) return;
  follow_code(code);
}

void sysTally_ReadStatus(SysTallyStatus* st) {
  std::memset(st, 0, sizeof *st);
  // The switcher's status gives no place to the key source modes, the
  // re-entry key selection, the banks' background connection, mode, key
  // and further flags or the frame memory output modes: a key SOURCE bus
  // reads the half its bus key names, a key re-entry follows no key, the
  // flags read clear and no frame memory output is followed.
  std::memset(st->key_src_mode, 1, sizeof st->key_src_mode);
  std::memset(st->selection, 0xFF, sizeof st->selection);
  const uint8_t* img = ZvkXBuf_TallyUnit(1);
  static constexpr uint8_t kLink[] = {0xA0, 0xA0, 0x00};
  static constexpr uint8_t kComp[] = {0xA3, 0x93, 0x00};
  static constexpr uint8_t kMisc[] = {0xA3, 0x93, 0x01};
  static const TlyRov3Item kLinkItem = tlyImg_Rov3Find(kLink, 3);
  static const TlyRov3Item kCompItem = tlyImg_Rov3Find(kComp, 3);
  static const TlyRov3Item kMiscItem = tlyImg_Rov3Find(kMisc, 3);
  size_t size = 0;
  // The link record: the bytes of channel c at 5 + 2c and 6 + 2c; bit 0
  // of the first is the channel's on-air bit (the decoder moved it there).
  // Without the record every channel counts as on air, so that a DME pair
  // the ME output carries is not dropped.
  st->dme_onair_mask = 0xFF;
  // Eight channels of two bytes from byte 5 on end at byte 20, hence at least 21 bytes.
  if (const uint8_t* e = tlyImg_ItemElement(img, kLinkItem, 0, &size); e && size >= 21) {
    st->dme_onair_mask = 0;
    for (int c = 0; c < kDmeChannels; ++c) {
      st->dme_link[c][0] = e[5 + 2 * c];
      st->dme_link[c][1] = e[6 + 2 * c];
      st->dme_onair_mask |= static_cast<uint8_t>((e[5 + 2 * c] & 1) << c);
    }
  }
  for (int me = 0; me < kMeBanks; ++me) {
    // Without the record the bytes stay 0, which means no key is masked and none counts as
    // enabled.
    if (const uint8_t* e = tlyImg_ItemElement(img, kMiscItem, me, &size); e && size >= 11)
      std::memcpy(st->misc[me], e, 11);
    // An output record: the 24-bit bus set at bytes 7 to 9, low byte first.
    for (int out = 0; out < 8; ++out)
      if (const uint8_t* e = tlyImg_ItemElement(img, kCompItem, me * 8 + out, &size); e && size >= 10)
        st->composition[me][out] = static_cast<uint32_t>(e[7] | e[8] << 8 | e[9] << 16);
  }
}

void sysTallyMake() {
  if (slot1_switcher() < 0) return;
  // Static storage, so two calls must not overlap.
  static SysTallyStatus status;
  sysTally_ReadStatus(&status);
  sysTallyMakeFrom(status);
}

void sysTallyMakeFrom(const SysTallyStatus& status) {
  const int sw = slot1_switcher();
  // With no switcher in host slot 1 the pass ends before publish, and the sets published last stay
  // in place.
  if (sw < 0) return;
  // The copy must come before fill_dme_pairs and the evaluation, which read g_st and not the
  // parameter.
  g_st = status;
  g_sw = sw;
  std::memset(DmeOnAir, 0, sizeof DmeOnAir);
  std::memset(OnAirBus, 0, sizeof OnAirBus);
  OnAirBus_Aux2 = 0;
  for (int bank = 0; bank < kMeBanks; ++bank) fill_dme_pairs(bank);
  const int t = sysTallyGetSystemTallyType();
  // Even types use the red map and odd ones the green, two types to a group: type 5 is group 2,
  // green.
  const int g = t / 2;
  const bool green = t % 2 == 1;
  const uint8_t* done = sw == 0 ? (green ? or_endA_g[g] : or_endA_r[g]) : (green ? or_endB_g[g] : or_endB_r[g]);
  for (int k = 0; k < tally_decode::kOutputs; ++k) {
    if (!done[k]) continue;
    int bank = 0, out = 0;
    // The fixed output code is tried first. The AUX assignment counts only when that code names no
    // bank.
    if (sysTallyReentryGetBankOut(fixed_out[sw][k], &bank, &out) || aux_assign_bank_out(sw, k, &bank, &out))
      sysTallySetOnAir(bank, out);
  }
  const int dst = fldata_get_dis_width_type(sw);
  // These width types also start from the ME outputs at items 56 to 79. That can only add to the
  // sets, as results are merged.
  if (dst == 2 || dst == 3)
    for (int k = 56; k <= 79; ++k) {
      int bank = 0, out = 0;
      if (done[k] && sysTallyMeExtOutGetBankOut(k, &bank, &out)) sysTallySetOnAir(bank, out);
    }
  // Published once at the end, so readers don't meet the cleared or half-filled working sets.
  publish();
}

int sysTallyGetZvk(const uint8_t* p) {
  const int bank = p[1], bit = p[2];
  if (bank >= kBanks) return 0;
  // Bank 131's upper buses live in the second word: bus 40 is bit 8 there, and 64 or more reads 0.
  if (bank == 131 && bit >= 32) return bit < 64 ? SysTallyBus_Aux2.load(std::memory_order_relaxed) >> (bit - 32) & 1 : 0;
  return bit < 32 ? SysTallyBus[bank].load(std::memory_order_relaxed) >> bit & 1 : 0;
}

int sysTallyGetQde(int dflt, const uint8_t* p) {
  if (p[0] >= kDmeChannels) return dflt;
  const uint32_t w = SysTallyDme[p[0]].load(std::memory_order_relaxed);
  // Values 0 and 1 match neither test and return the default, as does a channel number out of
  // range.
  if (p[1] == 2) return w >> 1 & 1;
  if (p[1] > 2) return w & 1;
  return dflt;
}

int sysTallyGetDme(const uint8_t* p) {
  return p[0] < kDmeChannels ? SysTallyDme[p[0]].load(std::memory_order_relaxed) & 1 : 0;
}

// Clears the working state and publishes the empty sets, then rebuilds the bank tables so that an
// evaluation can follow directly. The DME pairs are left alone, since each evaluated pass writes
// them anew.
void sysTally_ResetForTest() {
  std::memset(OnAirBus, 0, sizeof OnAirBus);
  OnAirBus_Aux2 = 0;
  std::memset(DmeOnAir, 0, sizeof DmeOnAir);
  std::memset(dme_on_air, 0, sizeof dme_on_air);
  std::memset(&g_st, 0, sizeof g_st);
  xpt_air_recur_count = 0;
  xpt_air_fm_already[0] = xpt_air_fm_already[1] = 0;
  publish();
  sysTallyXptTableInit();
}
