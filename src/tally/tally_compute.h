// The tally computation: the switchers' on-air sources, the router
// crosspoints and wiring and the DCU GPI inputs turned into the red and
// green tally maps of the eight tally groups.
//
// Item stage: for every switcher output (86 per switcher) and every entry
// of the enable-number list, the addresses it lights (followed backwards
// through crosspoints and wiring, at most 15 steps) and the switcher items
// that feed it.  Group stage (the first half of the end pass): the enables
// of each map whose GPI condition holds select items; their lit sets and
// those of every item feeding them are ORed into the map.
//
// Everything runs on the Tally thread, in the field a trigger fired.
#pragma once
#include <cstdint>

namespace tally_compute {
constexpr int kItems = 86;           // outputs per switcher
constexpr int kSlowItems = 128;      // enable-number list entries
constexpr int kFeed = 2 * kItems;    // feeding set: A items, then B items
constexpr int kBits = 10016;         // router numbers of a lit set or map
constexpr int kWords = kBits / 32;   // 313 32-bit words
constexpr int kMapWords = kBits / 16;  // 626 16-bit words
constexpr int kWordsLocal = 32;      // the first 1,024 bits (no live-system network)
constexpr int kGroups = 8;
constexpr int kLevels = 16, kSlots = 64;
constexpr uint16_t kEnd = 0xEEEE, kFree = 0xFFFF;
constexpr uint8_t kEndLevel = 0xEE, kFreeLevel = 0xFF;
}  // namespace tally_compute

// Lit and feeding sets of every item.
extern uint32_t org_swerA[tally_compute::kItems][tally_compute::kWords];
extern uint32_t org_swerB[tally_compute::kItems][tally_compute::kWords];
extern uint32_t org_slow[tally_compute::kSlowItems][tally_compute::kWords];
extern uint8_t in_swerA[tally_compute::kItems][tally_compute::kFeed];
extern uint8_t in_swerB[tally_compute::kItems][tally_compute::kFeed];
extern uint8_t in_sl[tally_compute::kSlowItems][tally_compute::kFeed];
// Chain lists of the item being computed.
extern uint16_t proc_cntset[tally_compute::kLevels][tally_compute::kSlots];
extern uint8_t proc_lvlset[tally_compute::kLevels][tally_compute::kSlots];
extern int proc_cnt, i_cnt;
extern uint16_t sw_doffset, sw_soffset;
extern int log_outno;
// A number above 512 within its level was lit: the second router-bus
// tally page is needed.
extern uint8_t rlnk_out_f;
// Full recomputations run since the start (for the debugger and tests).
extern uint32_t tally_recompute_count;
// The maps: red and green of groups 1..8, bit n = router number n + 1.
extern uint16_t r_new[tally_compute::kGroups][tally_compute::kMapWords];
extern uint16_t g_new[tally_compute::kGroups][tally_compute::kMapWords];
extern uint8_t in_r[tally_compute::kGroups][tally_compute::kFeed];
extern uint8_t in_g[tally_compute::kGroups][tally_compute::kFeed];
extern uint8_t or_endA_r[tally_compute::kGroups][tally_compute::kItems];
extern uint8_t or_endB_r[tally_compute::kGroups][tally_compute::kItems];
extern uint8_t or_endA_g[tally_compute::kGroups][tally_compute::kItems];
extern uint8_t or_endB_g[tally_compute::kGroups][tally_compute::kItems];

// Thread start: no recomputation running, every set empty.
void proc_tally_init();
// A recomputation's start: the sets about to be recomputed cleared.
void org_dat_init();
// The full recomputation, then the end pass (maps and outputs).
void tally_next();
// The end pass: the group combination, then the outputs.
void tallyend_proc();
// The end pass's recomputation flags: both cleared once the counters of
// the recomputation have run out.
void tallyCompute_EndFlags();

// One item: an enable entry's address (level byte 0 without the
// live-system network), or a switcher item's on-air bits (switcher 0 A,
// 1 B); the lit set goes to `ntally`, the feeding set to `in_work`.
void tallys_proc(int entry);
void tally_proc_com(uint16_t address, uint8_t level);
void sw_tally_com(const uint16_t onair[20], int sw);
// The chain steps: a destination, and the next wired destination of the
// previous level (-1 when it is exhausted).
void tally_input(uint16_t address, uint8_t level);
int tally_cntck(uint8_t* level);
void tally_on(uint32_t address);
void in_flg_set(int item, int sw);
void reentry_copy();
void ext_box_proc(uint16_t address, uint8_t level);
// Group combination steps.
void tally_or(uint16_t* map, uint8_t* feed, uint8_t* doneA, uint8_t* doneB, uint16_t address, uint8_t level);
void tally_flg_or(uint16_t* map, const uint8_t* feed, uint8_t* doneA, uint8_t* doneB);

// Map of selector 1..16 (1 red group 1, 2 green group 1, ... 16 green
// group 8), null for another selector; bit n of a map, false outside.
const uint16_t* tallyMap_Of(int selector);
bool tallyMap_Bit(const uint16_t* map, int n);

void tallyCompute_ResetForTest();
