// Tally outputs: the sixteen tally maps delivered to the router bus
// (compressed 2-bit maps in the station table), to the DCUs' parallel
// outputs (mixed with the GPI outputs, sent from the Timeline thread),
// to the serial tally lines (editor frames, automatic and on request) and
// to the switchers (the system tally).  Only the tally master drives the
// router-bus, parallel, automatic serial and system tallies; every panel
// answers serial tally requests on editor channels 4 and 5.
#pragma once
#include <atomic>
#include <cstdint>

namespace tally_output {
constexpr int kGroups = 8;
constexpr int kMap2 = 128;          // bytes of a 2-bit map (512 numbers)
constexpr int kBlockEntries = 32;   // presence 0..15, data 16..31
constexpr int kMsgBytes = 264;
constexpr int kDcus = 4, kPioBytes = 42, kPioSent = 41, kGpiWords = 21;
constexpr int kKinds = 16, kSerMap = 32;
}  // namespace tally_output

// Router-bus tally.
extern uint8_t rlnk_tally_n[tally_output::kGroups][tally_output::kMap2];
extern uint8_t rlnk_tally_n1[tally_output::kGroups][tally_output::kMap2];
extern uint16_t rlnk_dat[tally_output::kGroups][tally_output::kBlockEntries];
extern uint16_t rlnk_dat1[tally_output::kGroups][tally_output::kBlockEntries];
extern uint8_t rlnk_tally_data[tally_output::kMsgBytes], rlnk_tally_data1[tally_output::kMsgBytes];
// Parallel tally: the image being built, the double buffer shared with
// the Timeline thread and its change counters.
extern uint8_t para_tally[tally_output::kDcus][tally_output::kPioBytes];
extern uint8_t PIOOutputTally[2 * tally_output::kDcus][tally_output::kPioBytes];
extern std::atomic<uint8_t*> p_PIOOutTally_read[tally_output::kDcus], p_PIOOutTally_write[tally_output::kDcus];
extern std::atomic<uint8_t> PIOOutput_TallyChangeFlag[tally_output::kDcus];
// The GPI output words of each DCU as last sent (Timeline thread).
extern uint16_t gpiInfoOutArea[tally_output::kDcus][tally_output::kGpiWords];
// Serial tally source maps, one per kind 1..16 (bit b of byte i = source
// 8 i + b + 1 lit).
extern uint8_t seri_map[tally_output::kKinds][tally_output::kSerMap];
// System tally last sent.
extern uint8_t pre_systemtally_type, pre_buttontally_mode;

// The output half of the end pass (after the group combination).
void tallyOutput_EndPass();

// Router-bus map building: the 2-bit map of one page (0: numbers 1..512,
// 1: 513..1,024) of a tally map, value 2 red or 1 green; one 2-bit map
// into block `block` of a page's blocks (continuing up to `last`, 0: no
// further block); both pages of a group into `block`.
void set_rlnk_tally_n(const uint16_t* map, int page, int value, uint8_t* map2);
void set_rlnk_tally_data(int block, const uint8_t* map2, uint16_t (*blocks)[tally_output::kBlockEntries], int group,
                         int last);
void tally_proc_set_rlnk_tally_data(int group, int block, int page, int last);

// Parallel outputs.
void initPioOutput();
// The GPI output words of DCU 1 and 2 compared with their copies: bit 0
// (DCU 1) and bit 1 (DCU 2) set for those that changed.
int gpiOutInfo_decode();
// Every field on the Timeline thread.
void outputPio();
// Called on the Timeline thread after each parallel output packet was
// queued, with the DCU index (tests; null: none).
void outputPio_SetSentHookForTest(void (*hook)(int dcu));

// Serial tally: one kind slot of line `line` to destination 0..5 (type 0
// automatic, 1 the 128-source request, 2 the 256-source request); the
// source maps and the frames.
void get_serial_data(int type, int line, int destination, int slot);
void tallyser_dat_set(int kind, int line);
void tallyser_dat_set256(int kind, int line);
void tallyser_dat_out(int destination, uint8_t cmd1, const uint8_t* map);
void tallyser_dat_out256(int destination, uint8_t cmd1, const uint8_t* map);
// A serial tally request of 128 sources (CMD1 0x11-0x20) and of 256
// sources (CMD1 0x51-0x60) from editor channel 0 to 5; the frame (count
// byte on) and its length (count + 1).
void tallyser_proc_byReq(const uint8_t* frame, int length, int channel);
void tallyser_proc_byReq256(const uint8_t* frame, int length, int channel);

// System tally of switcher 0 (A) or 1 (B); the check of every field in
// which nothing was recomputed.
void tallysystemtally_proc(int sw);
void tallysytemtally_proc_check();

void tallyOutput_ResetForTest();
