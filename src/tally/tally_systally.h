// The on-air system tally: once per field, which buses of the switcher in
// host slot 1 (and which DME channels) carry a signal that reaches a
// switcher output lit in the system tally map, followed backwards through
// ME outputs, re-entries and frame memory outputs.  The result is
// published as one bit set per bank for the crosspoint tallies.
#pragma once
#include <atomic>
#include <cstdint>

namespace systally {
constexpr int kBanks = 132;
constexpr int kBusSlots = 218;
constexpr int kMeBanks = 6;
constexpr int kDmeChannels = 8;
constexpr int kMaxRecur = 10;
constexpr uint16_t kNoBus = 0xFFFF;
constexpr uint8_t kNoPairBus = 255;
}  // namespace systally

// Bank tables (built once at thread start).
extern uint8_t bus_num_in_bank[systally::kBanks];
extern uint8_t bus_index_of_bank[systally::kBanks];
extern uint16_t bus_ssp_local[systally::kBusSlots];
// Results of the pass being computed.
extern uint32_t OnAirBus[systally::kBanks];
extern uint32_t OnAirBus_Aux2;
extern uint8_t dme_on_air[systally::kDmeChannels];
extern uint32_t DmeOnAir[systally::kDmeChannels];
extern uint8_t dmelink_ch_src_bus[systally::kMeBanks][systally::kDmeChannels][2];
extern int xpt_air_recur_count;
extern uint8_t xpt_air_fm_already[2];
// Published at the end of every pass; read word by word by the crosspoint
// tallies on the "Panel Status" thread.
extern std::atomic<uint32_t> SysTallyBus[systally::kBanks];
extern std::atomic<uint32_t> SysTallyBus_Aux2;
extern std::atomic<uint32_t> SysTallyDme[systally::kDmeChannels];

// The switcher status one pass reads, gathered from the status images at
// the pass start.  Items the images do not carry stay 0.
struct SysTallyStatus {
  uint8_t dme_link[systally::kDmeChannels][2];  // bank in bits 1-4 of byte 0, link mode in bits 0-5 of byte 1
  uint8_t dme_onair_mask;                       // bit c: DME channel c's output is on air
  uint8_t misc[systally::kMeBanks][11];         // misc information, bytes numbered as in the record
  uint32_t composition[systally::kMeBanks][8];  // 24-bit bus set of each ME output
  uint8_t bkgd_connect[systally::kMeBanks];     // background connection flag
  uint8_t mode_flag[systally::kMeBanks];
  uint8_t key_flag[systally::kMeBanks];
  uint8_t further_flag[systally::kMeBanks];
  uint8_t selection[systally::kMeBanks];        // key selection byte of re-entry codes 0x800/0x801
  uint8_t key_src_mode[systally::kMeBanks][8];  // per key 1..8: 1 by half, 2 first word, else second
  uint8_t fm_mode[4];                           // frame memory output modes, 2 bits per output
};

// Once at thread start.
void sysTallyXptTableInit();
// One pass: reads the status of host slot 1 and evaluates it.
void sysTallyMake();
// One pass over a given status (the pass's body).
void sysTallyMakeFrom(const SysTallyStatus& status);
// The status of host slot 1's images.
void sysTally_ReadStatus(SysTallyStatus* status);

// The recursive evaluation (over the status of the running pass).
void sysTallySetOnAir(int bank, int output);
void sysTallyBankOnAir(int bank, uint32_t set);
void sysTallyBusOnAir(int bank, int bus);

// Code conversions: 1 and the bank and output when the code is theirs.
int sysTallyReentryGetBankOut(int code, int* bank, int* output);
int sysTallyMeExtOutGetBankOut(int item, int* bank, int* output);

// The system setup's system tally type (0..15; anything else reads 0).
int sysTallyGetSystemTallyType();

// Queries of the crosspoint tallies ({kind, bank, bus} or {DME, value}).
int sysTallyGetZvk(const uint8_t* p);
int sysTallyGetQde(int dflt, const uint8_t* p);
int sysTallyGetDme(const uint8_t* p);

void sysTally_ResetForTest();
