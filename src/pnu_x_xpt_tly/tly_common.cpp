/*
 * Works out what a panel lamp or indicator shows from the caller's status bit or the system tally,
 * the macro-attach state, the transport state of devices and clips, and the keyframe status. Calls
 * through the link table are tested for null first, and a missing link gives a neutral result such
 * as 0, off or the caller's own bit. For PLAY, CUE and STOP the macro state is asked first, and
 * the device state counts only when the macro gives no verdict. The high-tally flags, the
 * null-report counter and the device status word are shared state and are accessed atomically;
 * reading a time-code mark for a lamp also clears it.
 */
#include "pnu_x_xpt_tly/tly_common.h"

#include <atomic>
#include <cstring>

#include "cmd_ctrl/zvkcmd_set.h"
#include "common/flog.h"
#include "common/xsys.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_xpt_tly/tly_image.h"

std::atomic<uint8_t> HighTallyFlag[kHighTallyBuses];

namespace {

const XptTlyLinks& L() { return XptTly_Links(); }

// A missing setup item reads as 0, so the buttons then keep the caller's own bits.
bool system_tally_mode() { return tlyStup_Byte(0x9027, 0) == 1; }

// ---- bus index tables of the serial tally ----
// Start layout of the tally task's bank table: {bank, buses}.
struct BankSpan {
  int bank, buses;
};
// The row order fixes the numbering, because a bank starts at the sum of the buses before it. Six
// banks of 24 make 144, so bank 64 starts at 144, bank 96 at 146, bank 128 at 150 and bank 131 at
// 154; the layout ends at 217.
constexpr BankSpan kBanks[] = {{0, 24}, {1, 24}, {2, 24}, {3, 24}, {4, 24}, {5, 24}, {64, 2},
                               {96, 4}, {128, 2}, {129, 1}, {130, 1}, {131, 64}};

// Index of (bank, bus) in the start layout, -1 when the bank has no such bus.
int start_layout_index(int bank, int bus) {
  int first = 0;
  for (const BankSpan& b : kBanks) {
    // The bus is checked against its own bank so that it cannot run into the next one: (96, 3)
    // gives 146 + 3 = 149, while (96, 4) gives -1 and not the first index of bank 128.
    if (b.bank == bank) return bus >= 0 && bus < b.buses ? first + bus : -1;
    first += b.buses;
  }
  return -1;
}

// The serial-tally bus number of a switcher bus, -1 when it has none.
int serial_bus(int bank, int bus) {
  if (bank < 0 || bank > 131) return -1;
  int index = -1;
  // A linked bank table takes precedence over the start layout. It supplies the bank's first index
  // only, so the bus is added here.
  if (L().bus_index_of_bank) {
    const int first = L().bus_index_of_bank(bank);
    index = first < 0 ? -1 : first + bus;
  } else {
    index = start_layout_index(bank, bus);
  }
  if (index < 0) return -1;
  // The index is still a position in the bank table; when linked, bus_ssp_local turns it into the
  // final bus number.
  return L().bus_ssp_local ? L().bus_ssp_local(index) : index;
}

void update_high_tally(const SysTallyQuery_t* q, int bit) {
  const int n = serial_bus(q->bank, q->bus);
  // A bus outside the serial tally's table keeps every flag untouched.
  if (n < 0 || n >= kHighTallyBuses) return;
  const uint8_t want = bit ? 1 : 0;
  // The exchange returns the old flag in the same atomic step, so when two threads store the same
  // new value only one of them sees the change. The serial output is flagged only when the flag
  // flips between zero and non-zero.
  if ((HighTallyFlag[n].exchange(want, std::memory_order_relaxed) != 0) != (want != 0) && L().setSendFlag_SerialOut)
    L().setSendFlag_SerialOut(n);
}

// ---- "LG_DEV is NULL" ----
std::atomic<int> g_null_reports{0};
constexpr int kReportLimit = 10;
void report_null_device(const char* fn) {
  // fetch_add returns the count before this call, so counts 0 to 9 are logged and the eleventh
  // report is the first to be dropped. Storing the limit again keeps the counter from growing
  // until it overflows.
  if (g_null_reports.fetch_add(1, std::memory_order_relaxed) >= kReportLimit) {
    g_null_reports.store(kReportLimit, std::memory_order_relaxed);
    return;
  }
  flog2("pnls", ERR_PFX "%s : LG_DEV is NULL.\n", fn);
  syslogprintf(3, "error", "%s : LG_DEV is NULL.\n", fn);
}

// ---- transport queries ----
using ClipQuery = int (*)(uint32_t);
// Indexed directly by the TlmcQuery value without a range check, so the order here must follow
// that enumeration.
constexpr ClipQuery kClip[] = {ZvkGetFMClipRewStatus,     ZvkGetFMClipFFStatus,       ZvkGetFMClipPlayStatus,
                               ZvkGetFMClipRecStatus,     ZvkGetFMClipCueupStatus,    ZvkGetFMClipCueupEndStatus,
                               ZvkGetFMClipStopStatus};

int timeline_query(TlmcQuery q, uint32_t mask) { return L().TLMC_GetDevStatus ? L().TLMC_GetDevStatus(q, mask) : 0; }

// The device query (lowest set bit 0..11) or the clip query (bit 12 and up).
bool in_state(TlmcQuery q, uint32_t mask) {
  if (mask == 0) return false;
  // One set bit among the low twelve is enough to choose the device query, and clip bits in the
  // same mask are then not asked. Mask 0x3000 has the low twelve clear, so the clip query gets
  // 0x3.
  if (mask & 0xFFFu) return timeline_query(q, mask) != 0;
  return kClip[q](mask >> 12) != 0;
}
bool is_clip(uint32_t mask) { return mask != 0 && (mask & 0xFFFu) == 0; }

// The macro state's verdict before the device state: the code, or -1 to go on.
int macro_code(int state) {
  // TRA_OFF is a verdict too: in states 4 and 255 the lamp stays off even if the device is
  // running. State 0, no attachment, falls to -1 and lets the device state decide.
  switch (state) {
    case 1: return TRA_MAC1;
    case 2:
    case 3: return TRA_MAC2;
    case 4:
    case 255: return TRA_OFF;
    default: return -1;
  }
}

uint64_t dev_status_now() {
  uint64_t* w = L().PnlBuf_DevStatus ? L().PnlBuf_DevStatus() : nullptr;
  // The word is a plain integer shared with other code; atomic_ref reads it in one piece without
  // changing its type.
  return w ? std::atomic_ref<uint64_t>(*w).load(std::memory_order_relaxed) : 0;
}

// Clears a pending time-code mark `mark` (bits 8..15) and keeps the rest;
// a mark set by "Panel Main" in the same instant is never lost: the clear
// only succeeds on the word it read.
bool consume_mark(uint64_t mark) {
  uint64_t* w = L().PnlBuf_DevStatus ? L().PnlBuf_DevStatus() : nullptr;
  if (!w) return false;
  std::atomic_ref<uint64_t> word(*w);
  uint64_t cur = word.load(std::memory_order_relaxed);
  // A failed exchange reloads cur, so the loop tests the mark again on the new word and gives up
  // if it has changed. The weak form may also fail without a change, which the loop simply
  // retries. Consuming mark 2 turns 0x0205 into 0x0005.
  while (((cur >> 8) & 0xFF) == mark) {
    if (word.compare_exchange_weak(cur, cur & ~uint64_t(0xFF00), std::memory_order_relaxed)) return true;
  }
  return false;
}

// Off is not always dark: the level is the glow level from the setup, 0 or 1, in white.
void off_pair(int32_t* level, int32_t* colour) {
  *level = tlyStup_GlowLevel();
  *colour = PMP_COL_WHITE;
}

// Common shape of the transition module's pairs: macro state first.
bool macro_pair(int state, int32_t* level, int32_t* colour) {
  // True means both outputs are final and the caller must skip the device state; false leaves them
  // unwritten.
  switch (state) {
    case 1: *level = PMP_LAMP_BLINK, *colour = PMP_COL_GREEN; return true;
    case 2:
    case 3: *level = PMP_LAMP_BLINK, *colour = PMP_COL_AMBER; return true;
    case 4:
    case 255: off_pair(level, colour); return true;
    default: return false;
  }
}

RegionSelect_t reference_region() {
  RegionSelect_t r{};
  if (L().CommonRefRegion) L().CommonRefRegion(&r);
  return r;
}

const DevTlyKfAssoc* assoc_row(const DevTlyKfAssoc* table, int key) {
  // No table length is passed, so every table given here must end with a -100 row or the loop
  // would run past it.
  for (; table->key != -100; ++table)
    if (table->key == key) return table;
  return nullptr;
}

}  // namespace

// ---- system tally ---------------------------------------------------------------------
int G_systally_bus_info(int kind, int bank, int bus, SysTallyQuery_t* q) {
  // The values are cut to one byte when stored, but the bank 129 test is made on the full
  // argument.
  q->kind = static_cast<uint8_t>(kind);
  q->bank = static_cast<uint8_t>(bank);
  q->bus = bank == 129 ? 0 : static_cast<uint8_t>(bus);
  return 0;
}
// DME queries reuse the switcher record: the DME goes into kind and the value into bank. The bus
// field is left as the caller had it.
void G_systally_dmeid_info(int dme, int value, SysTallyQuery_t* q) {
  q->kind = static_cast<uint8_t>(dme);
  q->bank = static_cast<uint8_t>(value);
}
void G_systally_key_dmeid_info(int dme, int key, SysTallyQuery_t* q) { G_systally_dmeid_info(dme, key, q); }

int devTly_getZvkSystemTally(int bit, const SysTallyQuery_t* q) {
  // Without a query record the caller's bit is returned cut to its low byte, and no high-tally
  // flag is touched.
  if (!q) return bit & 0xFF;
  if (system_tally_mode() && L().sysTallyGetZvk) bit = L().sysTallyGetZvk(q);
  bit &= 0xFF;
  // This runs after the source has been chosen, so the flag follows the bit the button really
  // shows in both tally modes.
  if (q->kind == 0) update_high_tally(q, bit);
  return bit;
}
int devTly_getQdeSystemTally(int bit, const SysTallyQuery_t* q) {
  // Here the caller's bit is handed on to the system tally as an input, whereas the switcher and
  // DME queries replace it.
  if (q && system_tally_mode() && L().sysTallyGetQde) return L().sysTallyGetQde(bit, q);
  return bit;
}
int devTly_getDmeSystemTally(int bit, const SysTallyQuery_t* q) {
  if (q && system_tally_mode() && L().sysTallyGetDme) return L().sysTallyGetDme(q);
  return bit;
}

// ---- macro-attach lamp state ---------------------------------------------------------------
int devTlyCommonMacroSetMode() { return L().MacroAttachSetModeGet_PrePost ? L().MacroAttachSetModeGet_PrePost() : 0; }

int devTlyCommonMacroStatus(int kind, const LgDevEntry_t* device, int list_head, const uint8_t* data, int data_len) {
  return devTlyCommonMacroStatusIn(devTlyCommonMacroSetMode(), kind, device, list_head, data, data_len);
}

int devTlyCommonMacroStatusIn(int set_mode, int kind, const LgDevEntry_t* device, int list_head, const uint8_t* data,
                              int data_len) {
  if (!device) {
    report_null_device("devTlyCommonMacroStatus");
    return 255;
  }
  // The registration lookup takes the first four bytes of the device entry as one word; memcpy
  // reads them without alignment or aliasing trouble.
  uint32_t word = 0;
  memcpy(&word, device, sizeof word);
  int state = 0;
  // Two steps: the lookup tells whether a macro is attached for this kind and fills in state, then
  // MacroEventRunSts turns that into the lamp state. A failed lookup ends with 0.
  if (!L().MacroAttachRegStatus || !L().MacroAttachRegStatus(word, kind, data, data_len, list_head, set_mode, &state)) return 0;
  return L().MacroEventRunSts ? L().MacroEventRunSts(state, set_mode) : 0;
}

const LgDevEntry_t* devTly_LgDevOf(const LgDevPhsAddr_t* address) {
  if (!address) return nullptr;
  // Only four fields are copied; the rest of the record stays zero for the conversion.
  LgPhsRecord_t rec{};
  rec.line = address->line;
  rec.unit = address->unit;
  rec.kind = address->kind;
  rec.number = address->number;
  return phs2LgDevConv(&rec);
}

int devTlyCommonLedBtnStatus(int kind, const LgDevPhsAddr_t* address, int list_head) {
  const LgDevEntry_t* d = devTly_LgDevOf(address);
  // The null test comes before the macro query, so an unmapped address is neither logged nor
  // counted against the report limit.
  return d ? devTlyCommonMacroStatus(kind, d, list_head) : 0;
}
int devTlyCommonLcdBtnStatus(int kind, const LgDevPhsAddr_t* address, int list_head) {
  return devTlyCommonLedBtnStatus(kind, address, list_head);
}

// ---- transport lamp codes -------------------------------------------------------------------
int tra_dsp_free_spot_dev(uint32_t ref_mask, uint32_t sel_mask, uint32_t device_bit) {
  // The reference must equal this one bit exactly, and it wins over the selection. With ref 0x4
  // and sel 0x6, device 0x4 gives TRA_SEL, 0x2 gives TRA_ACTIVE and 0x1 gives TRA_OFF.
  if (device_bit == ref_mask) return TRA_SEL;
  return (sel_mask & device_bit) ? TRA_ACTIVE : TRA_OFF;
}

int tra_dsp_free_spot_mode(int mode, uint64_t transport_status) {
  // Only the low byte holds the mode, so a time-code mark in bits 8 to 15 does not disturb the
  // comparison.
  return static_cast<int>(transport_status & 0xFF) == mode ? TRA_ACTIVE : TRA_OFF;
}

int tra_dsp_free_spot_rew(const LgDevEntry_t* device, uint32_t mask) {
  // The device serves only as a presence check; the mask alone chooses what is queried.
  if (mask == 0 || !device || !in_state(TLMC_REW, mask)) return TRA_OFF;
  return is_clip(mask) ? TRA_CLIP : TRA_ACTIVE;
}
int tra_dsp_free_spot_ff(const LgDevEntry_t* device, uint32_t mask) {
  if (mask == 0 || !device || !in_state(TLMC_FF, mask)) return TRA_OFF;
  return is_clip(mask) ? TRA_CLIP : TRA_ACTIVE;
}
int tra_dsp_free_spot_rec(const LgDevEntry_t* device, uint32_t mask) {
  if (mask == 0 || !device) return TRA_OFF;
  return in_state(TLMC_REC, mask) ? TRA_REC : TRA_OFF;
}

int tra_dsp_free_spot_play(const LgDevEntry_t* device, uint32_t mask, int list_head) {
  if (mask == 0 || !device) return TRA_OFF;
  const int m = macro_code(devTlyCommonMacroStatus(14, device, list_head));
  if (m >= 0) return m;
  // Recording lights PLAY as well as REC.
  return in_state(TLMC_PLAY, mask) || in_state(TLMC_REC, mask) ? TRA_ACTIVE : TRA_OFF;
}
int tra_dsp_free_spot_cue(const LgDevEntry_t* device, uint32_t mask, int list_head) {
  if (mask == 0 || !device) return TRA_OFF;
  const int m = macro_code(devTlyCommonMacroStatus(15, device, list_head));
  if (m >= 0) return m;
  // A cue-up in progress shares its code with macro states 2 and 3, and it is tested before the
  // finished state so that it wins when both are reported.
  if (in_state(TLMC_CUEUP, mask)) return TRA_MAC2;
  return in_state(TLMC_CUEUP_END, mask) ? TRA_SEL : TRA_OFF;
}
int tra_dsp_free_spot_stop(const LgDevEntry_t* device, uint32_t mask, int list_head) {
  if (mask == 0 || !device) return TRA_OFF;
  const int m = macro_code(devTlyCommonMacroStatus(16, device, list_head));
  if (m >= 0) return m;
  return in_state(TLMC_STOP, mask) ? TRA_ACTIVE : TRA_OFF;
}

int tra_dsp_free_spot_all_stop(const LgDevEntry_t* device, uint32_t mask, uint32_t clip_mask_source) {
  if (mask == 0 || !device) return TRA_OFF;
  // Clip channels 1..8 only (mask 0xFF / bits 12..19), as the panel always asked.
  if (timeline_query(TLMC_CUEUP, 0xFFF) || ZvkGetFMClipCueupStatus(0xFF)) return TRA_MAC2;
  // The clip bits are moved down to channel bits: 0x5000 becomes 0x5, channels 1 and 3. The
  // devices are asked with the full mask 0xFFF, so the mask argument only decides whether the
  // button is evaluated.
  if (ZvkGetFMClipCueupEndStatus((clip_mask_source >> 12) & 0xFF) || timeline_query(TLMC_CUEUP_END, 0xFFF))
    return TRA_SEL;
  return TRA_OFF;
}

int tra_dsp_free_spot_start_tc(const LgDevEntry_t* device, int list_head) {
  const uint64_t ref = L().PnlBuf_DevRef ? L().PnlBuf_DevRef() : 0;
  if (ref == 0 || !device) return TRA_OFF;
  const int m = macro_code(devTlyCommonMacroStatus(8, device, list_head));
  if (m >= 0) return m;
  // This point is reached only with a reference set and no macro verdict; otherwise the mark stays
  // pending for a later call. A consumed mark gives TRA_CLIP for this one call, after which the
  // lamp is lit only while the low byte is 5.
  if (consume_mark(1)) return TRA_CLIP;
  return (dev_status_now() & 0xFF) == 5 ? TRA_CLIP : TRA_OFF;
}

int tra_dsp_free_spot_stop_tc() {
  if (dev_status_now() == 0) return TRA_OFF;
  return consume_mark(2) ? TRA_CLIP : TRA_OFF;
}

void pnu_x_tra_dsp_free_spot_play(const LgDevEntry_t* device, uint32_t mask, int list_head, int32_t* level,
                                  int32_t* colour) {
  // Every path through this function and the two after it writes both outputs, so callers need not
  // preset them.
  if (mask == 0 || !device) return off_pair(level, colour);
  if (macro_pair(devTlyCommonMacroStatus(14, device, list_head), level, colour)) return;
  if (in_state(TLMC_PLAY, mask) || in_state(TLMC_REC, mask)) {
    *level = PMP_LAMP_ON_HIGH, *colour = PMP_COL_AMBER;
    return;
  }
  off_pair(level, colour);
}
void pnu_x_tra_dsp_free_spot_cue(const LgDevEntry_t* device, uint32_t mask, int list_head, int32_t* level,
                                 int32_t* colour) {
  if (mask == 0 || !device) return off_pair(level, colour);
  if (macro_pair(devTlyCommonMacroStatus(15, device, list_head), level, colour)) return;
  // Cue-up in progress blinks amber and takes precedence over the steady green of a finished one.
  if (in_state(TLMC_CUEUP, mask)) {
    *level = PMP_LAMP_BLINK, *colour = PMP_COL_AMBER;
  } else if (in_state(TLMC_CUEUP_END, mask)) {
    *level = PMP_LAMP_ON_HIGH, *colour = PMP_COL_GREEN;
  } else {
    off_pair(level, colour);
  }
}
void pnu_x_tra_dsp_free_spot_stop(const LgDevEntry_t* device, uint32_t mask, int list_head, int32_t* level,
                                  int32_t* colour) {
  if (mask == 0 || !device) return off_pair(level, colour);
  if (macro_pair(devTlyCommonMacroStatus(16, device, list_head), level, colour)) return;
  if (in_state(TLMC_STOP, mask)) {
    *level = PMP_LAMP_ON_HIGH, *colour = PMP_COL_AMBER;
    return;
  }
  off_pair(level, colour);
}

// ---- keyframe normal/reverse ------------------------------------------------------------------
const DevTlyKfAssoc devTly_kf_NormRevAssoc[3] = {{0, 0, 1}, {1, 3, 2}, {-100, 0, 0}};
const DevTlyKfAssoc devTly_kf_MacroAttachAssoc[4] = {{1, 5, 5}, {2, 6, 4}, {3, 6, 4}, {-100, 0, 0}};

int devTly_kf_getColorWithMacroAttach(int selector, int direction, int macro_state) {
  // The direction gives a first code and a matching macro row replaces it. Direction 1 gives 3 for
  // selector 0 and 2 for others; macro state 1 makes both 5, while state 0 has no row and keeps
  // the direction's code.
  const DevTlyKfAssoc* d = assoc_row(devTly_kf_NormRevAssoc, direction);
  int code = d ? (selector == 0 ? d->sel0 : d->other) : 0;
  if (const DevTlyKfAssoc* m = assoc_row(devTly_kf_MacroAttachAssoc, macro_state))
    code = selector == 0 ? m->sel0 : m->other;
  return code;
}

int devTly_kf_getNormRevColor(int block, int selector, const LgDevPhsAddr_t* address) {
  const RegionSelect_t region = reference_region();
  const int direction = L().TLKF_GetNormRev ? L().TLKF_GetNormRev(&region) : 0;
  // 4000 stands only for blocks outside 0 to 172; a block inside that range takes its list head
  // from the link table.
  int head = 4000;
  if (block >= 0 && block < 173) head = L().MacroAttach_GetLgDevList ? L().MacroAttach_GetLgDevList(block) : 0xFFFF;
  const LgDevEntry_t* device = devTly_LgDevOf(address);
  const int s33 = devTlyCommonMacroStatus(33, device, head);
  const int s32 = devTlyCommonMacroStatus(32, device, head);
  // Two macro kinds share one lamp: state 1 of either wins, and any other non-zero state gives 2.
  // For example, 0 and 3 give 2, while 4 and 1 give 1.
  const int combined = (s33 == 0 && s32 == 0) ? 0 : (s33 == 1 || s32 == 1) ? 1 : 2;
  return devTly_kf_getColorWithMacroAttach(selector, direction, combined);
}

// ---- keyframe fader indicator ------------------------------------------------------------------
void kf_pnl_fader_6ka_Indicator(LgDevFaderDispStatus_t* record, KfFaderWork* work) {
  if (!record || !work) return;
  const RegionSelect_t region = reference_region();
  uint8_t out = 0;
  uint16_t position = 0;
  // Only a return of 1 makes the position valid. Otherwise mode 19 with position 0 is shown, so an
  // old position does not linger.
  if (L().TLKF_GetFaderStatus && L().TLKF_GetFaderStatus(&region, &out, &position) == 1) {
    const int dir = L().TLKF_GetCurrentFaderDirection ? L().TLKF_GetCurrentFaderDirection() : 0;
    work->mode = static_cast<uint32_t>(dir + 1);
    work->position = position;
  } else {
    work->mode = 19;
    work->position = 0;
  }
  // The record doubles as the memory of what was last sent, so a message goes out only when a
  // field differs. The caller must keep the same record between calls.
  if (record->a == work->mode && record->b == work->value && record->c == work->position &&
      record->d == work->value2 && record->e == work->e && record->f == work->f)
    return;
  record->a = work->mode;
  record->b = work->value;
  record->c = work->position;
  record->d = work->value2;
  record->e = work->e;
  record->f = work->f;
  pnlStatus_sendMess(record);
}

// ---- time code -----------------------------------------------------------------------------------
void convert_hmsf_to_ascii(char out[8], const uint8_t hmsf[4]) {
  for (int i = 0; i < 4; ++i) {
    // Each BCD digit becomes ASCII by setting 0x30, so 0x23 gives '2' and '3'. A nibble above 9 is
    // not rejected: 0xA comes out as ':'.
    out[2 * i] = static_cast<char>((hmsf[i] >> 4) | 0x30);
    out[2 * i + 1] = static_cast<char>((hmsf[i] & 0x0F) | 0x30);
  }
}

int devTly_NullDeviceReports() { return g_null_reports.load(std::memory_order_relaxed); }
void devTly_ResetForTest() {
  g_null_reports.store(0);
  for (auto& f : HighTallyFlag) f.store(0, std::memory_order_relaxed);
}
