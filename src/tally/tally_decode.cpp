/*
 * Turns what the two switchers and the DCUs report into tables: on-air words per item, output
 * assignments, GPI input words and the primaries behind bus entries. Read requests go out first;
 * the switchers' answers land in buffer images, where the decoders look for a non-zero marker,
 * take the record and zero the marker so that it is handled once. The request functions raise
 * atomic flags that a later pass takes, which keeps the table work on the Tally thread. A switcher
 * is reached through its host number, and one whose host is above 1 is passed over. The initial
 * serial reads belong after the active flags are cleared, because items already marked are not
 * asked for again.
 */
#include "tally/tally_decode.h"
#include "common/overrep.h"

#include <cstring>
#include <iterator>

#include "cmd_ctrl/cmd_dcu.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "common/flog.h"
#include "duv_cmd/zvkbuf.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "slots/cmd_ctrl_slots.h"
#include "tally/tally_ident.h"
#include "tally/tally_links.h"
#include "tally/tally_send.h"
#include "tally/tally_setup.h"
#include "tally/tally_thread.h"

using namespace tally_decode;

// 1 once an item's answer has arrived; zero entries are what init_read_serial still asks for and
// what stally_act_check reports as incomplete.
uint8_t tally_active_check[2][kItems];
// Last 40 payload bytes of each item's record, kept as received so that the next record can be
// compared with them.
uint8_t data_saveSW[2][kItems][40];
// The same payload as 20 words in reverse order; sw_decode does the conversion.
uint16_t onair_save[2][kItems][20];
std::atomic<uint8_t> zvk_init_read_f[2];
uint8_t tallyproc_check_buff[2];
// Indexed by host, not by switcher. Element 0 is non-zero while an answer waits, element 1 is its
// code.
uint16_t tallyFixInfo[2][kOutputs][2];
uint16_t fixed_out[2][kItems];
// 0 to 47 is an AUX number, 48 the separate case of name kind 129, and 0xFFFF means that the
// output carries none.
uint16_t xptOutAuxAssign_table[2][kOutputs];
uint8_t xptOutAuxAssign_SendFlag[2][kOutputs];
// Inverse of xptOutAuxAssign_table: slot 0 holds the output assigned 48, slot a + 1 the output
// assigned a, and 0xFF marks a slot without an output.
uint8_t xptBusId_pnlStupBlock[2][50];
uint8_t outPutAssign_chengreq_flag;
uint16_t outputAssign_counter;
// 1 after a 0xB3 answer for the output, 2 after a 0xB4 answer, and back to 0 when another output's
// answer brings the same name bytes.
uint8_t lstOutAsnInf[2][kOutputs];
// One-based primary for each switcher, half and bus entry; 0xFFFF where the entry has none.
uint16_t pair_prim[2][2][kBusEntries];
// Reverse direction, indexed by primary - 1: the lowest zero-based bus entry that carries the
// primary.
uint16_t prim_pair[2][2][kPrimaries];
// The primaries of the previous build; an entry that differs from them invalidates the key records
// pointing at it.
uint16_t pair_prim_org[2][2][kBusEntries];
uint16_t wkSrcWidth[2];
// The first flag forces a rebuild on every pass while it is set; the second stays set after the
// first request and lets the builds run at all.
uint8_t pair_prim_info_f, pair_prim_info_init_f;
std::atomic<uint8_t> pair_info_init{0};
uint16_t prmaryreq_counter;
XptPaino xpt_paino[2][kBusKeys];
XptPaino org_xpt_paino[2][kBusKeys];
XptPaino ser_xpt_paino[2][kBusKeys];
std::atomic<uint8_t> dcu_init_read_f[4];
// dcu_decode works only while this is 2, the value dcu_ActiveCheck gives it.
uint8_t init_enable_flg[4];
// 1 makes dcu_decode take the inputs without comparing them.
uint8_t en_data_chg[4];
uint8_t enableA_info[13], enableB_info[13];
std::atomic<uint8_t> dcuOptionInfoReport_flag[4] = {};
std::atomic<uint8_t> stally_fixed_flag, stally_auxname_flag;

namespace {

constexpr uint16_t kNone = 0xFFFF;
// Start value of the settling counters. prmaryreq_counter loses one per pass of
// sw_pairNo_table_assign.
constexpr int kSettle = 512;
// Written by the Tally thread's DCU decoders, read by the GPI engine on
// the Timeline thread.
std::atomic<uint16_t> g_gpi_in[2][5];
// One counter per accessor and per kind of bad index, so that reports of one kind do not use up
// those of another.
OverCounter g_over_get_dcu, g_over_get_port, g_over_set_dcu, g_over_set_port;

// ROV3 tree paths of what is read here.
constexpr uint8_t kPathActive[] = {0xA3, 0x88};     // arrival marks, 6 bytes
constexpr uint8_t kPathRecord[] = {0xA3, 0x89};     // serial tally records, 50 bytes
constexpr uint8_t kPathAuxName[] = {0xA1, 0xB4};    // AUX name records, 7 bytes

// Takes one-based item numbers. These items are marked as arrived without a request or an answer,
// so they cannot hold up the completeness check.
bool always_active(int item) { return (item >= 49 && item <= 56) || (item >= 81 && item <= 84); }

// Zero-based host of a switcher. Callers treat a value above 1 as no host, and add 1 where a unit
// number is needed.
uint8_t sw_host(int sw) { return tallyZvkID[sw & 1].load(std::memory_order_relaxed); }

// The two-byte marker at the head of an element, panel order.
uint16_t marker(const uint8_t* e) { return static_cast<uint16_t>(e[0] | e[1] << 8); }

// Re-entry rows {first code, last code, first primary} per source width type.
struct ReRow {
  // Codes and primaries run in step within a row: in {0x820, 0x825, 115}, code 0x823 gives 115 + 3
  // = 118.
  uint16_t first, last, prim;
};
constexpr ReRow reentryNo_primaryNo_table128[] = {
    {0x810, 0x810, 83},  {0x820, 0x825, 115},  {0x910, 0x910, 84},   {0x920, 0x925, 97},   {0xA20, 0xA25, 103},
    {0xB20, 0xB25, 109}, {0x5000, 0x5007, 85}, {0x5080, 0x5081, 93}, {0x5100, 0x5101, 95}, {0x7B01, 0x7B02, 81}};
constexpr ReRow reentryNo_primaryNo_table136[] = {
    {0x800, 0x801, 127},  {0x810, 0x810, 83},   {0x820, 0x825, 121},  {0x900, 0x901, 103}, {0x910, 0x910, 84},
    {0x920, 0x925, 97},   {0xA00, 0xA01, 111},  {0xA20, 0xA25, 105},  {0xB00, 0xB01, 119}, {0xB20, 0xB25, 113},
    {0x5000, 0x5007, 85}, {0x5080, 0x5081, 93}, {0x5100, 0x5101, 95}, {0x7B01, 0x7B02, 81}};
constexpr ReRow reentryNo_primaryNo_table182[] = {
    {0x800, 0x801, 171},   {0x810, 0x810, 91},    {0x820, 0x827, 163}, {0x900, 0x901, 121}, {0x910, 0x910, 92},
    {0x920, 0x927, 113},   {0xA00, 0xA01, 131},   {0xA20, 0xA27, 123}, {0xB00, 0xB01, 141}, {0xB20, 0xB27, 133},
    {0xC00, 0xC01, 151},   {0xC20, 0xC27, 143},   {0xD00, 0xD01, 161}, {0xD20, 0xD27, 153}, {0x5000, 0x500F, 93},
    {0x5080, 0x5081, 109}, {0x5100, 0x5101, 111}, {0x7B01, 0x7B02, 89}};
constexpr ReRow reentryNo_primaryNo_table272[] = {
    {0x800, 0x801, 261},   {0x810, 0x810, 183},   {0x820, 0x827, 253},   {0x900, 0x901, 221},
    {0x910, 0x910, 184},   {0x920, 0x927, 213},   {0xA00, 0xA01, 231},   {0xA20, 0xA27, 223},
    {0xB00, 0xB01, 241},   {0xB20, 0xB27, 233},   {0xC00, 0xC01, 251},   {0xC20, 0xC27, 243},
    {0x5000, 0x500F, 185}, {0x5080, 0x5083, 201}, {0x5100, 0x5107, 205}, {0x7B01, 0x7B02, 181}};
constexpr ReRow reentryNo_primaryNo_table274[] = {
    {0x800, 0x801, 265},   {0x810, 0x810, 179},   {0x820, 0x827, 257},  {0x900, 0x901, 215}, {0x910, 0x910, 180},
    {0x920, 0x927, 207},   {0xA00, 0xA01, 225},   {0xA20, 0xA27, 217},  {0xB00, 0xB01, 235}, {0xB20, 0xB27, 227},
    {0xC00, 0xC01, 245},   {0xC20, 0xC27, 237},   {0xD00, 0xD01, 255},  {0xD20, 0xD27, 247}, {0x5000, 0x5013, 181},
    {0x5080, 0x5083, 201}, {0x5100, 0x5101, 205}, {0x7B01, 0x7B02, 177}};
// Here several neighbouring codes need rows of their own because their primaries are not
// consecutive: 0x800 is 307 but 0x801 is 309.
constexpr ReRow reentryNo_primaryNo_table320[] = {
    {0x800, 0x800, 307},   {0x801, 0x801, 309},   {0x810, 0x810, 183},   {0x820, 0x827, 295},  {0x900, 0x900, 227},
    {0x901, 0x901, 229},   {0x910, 0x910, 185},   {0x920, 0x927, 215},   {0xA00, 0xA00, 243},  {0xA01, 0xA01, 245},
    {0xA20, 0xA27, 231},   {0xB00, 0xB00, 259},   {0xB01, 0xB01, 261},   {0xB20, 0xB27, 247},  {0xC00, 0xC00, 275},
    {0xC01, 0xC01, 277},   {0xC20, 0xC27, 263},   {0xD00, 0xD00, 291},   {0xD01, 0xD01, 293},  {0xD20, 0xD27, 279},
    {0x5000, 0x5013, 187}, {0x5080, 0x5083, 207}, {0x5100, 0x5103, 211}, {0x7B01, 0x7B02, 181}};
// Carries the row count with the pointer, since the tables differ in length.
struct ReTable {
  const ReRow* rows;
  size_t n;
};
// By width type: 0 = 128, 1 = 136, 2 = 320, 3 = 272, 4 = 182, 5 = 274 inputs.
constexpr ReTable kReentry[6] = {{reentryNo_primaryNo_table128, std::size(reentryNo_primaryNo_table128)},
                                 {reentryNo_primaryNo_table136, std::size(reentryNo_primaryNo_table136)},
                                 {reentryNo_primaryNo_table320, std::size(reentryNo_primaryNo_table320)},
                                 {reentryNo_primaryNo_table272, std::size(reentryNo_primaryNo_table272)},
                                 {reentryNo_primaryNo_table182, std::size(reentryNo_primaryNo_table182)},
                                 {reentryNo_primaryNo_table274, std::size(reentryNo_primaryNo_table274)}};

// The items above, each found once (the first reader finds them).
struct Items {
  TlyRov3Item active, record, aux_name;
};
// A function-local static is initialised exactly once even if several threads make the first call
// together.
const Items& items() {
  static const Items kItemsFound = {tlyImg_Rov3Find(kPathActive, 2), tlyImg_Rov3Find(kPathRecord, 2),
                                    tlyImg_Rov3Find(kPathAuxName, 2)};
  return kItemsFound;
}

// The index is zero-based, while item numbers in requests start at 1. Callers test the result for
// null before touching the bytes.
uint8_t* element(int sw, const TlyRov3Item& item, int index, size_t* size) {
  return tlyImg_ItemElement(tallyImg_Switcher(sw), item, index, size);
}

// The crosspoint tallies read the assignments on their own thread.
void set_aux_assign(int sw, int i, uint16_t v) {
  // The table is a plain array, so atomic_ref makes the single store atomic. Relaxed order means
  // that a reader may rely on this value alone, not on other tables written around it.
  std::atomic_ref<uint16_t>(xptOutAuxAssign_table[sw][i]).store(v, std::memory_order_relaxed);
}

// Builds the block afresh from the assignments: output 5 assigned 3 puts 5 into slot 4, and output
// 5 assigned 48 puts it into slot 0. Unassigned outputs match neither test. If two outputs share
// an assignment, the higher output number stays.
void rebuild_bus_block(int sw) {
  std::memset(xptBusId_pnlStupBlock[sw], 0xFF, sizeof xptBusId_pnlStupBlock[sw]);
  for (int i = 0; i < kOutputs; ++i) {
    const uint16_t a = xptOutAuxAssign_table[sw][i];
    if (a == 48)
      xptBusId_pnlStupBlock[sw][0] = static_cast<uint8_t>(i);
    else if (a < 48)
      xptBusId_pnlStupBlock[sw][a + 1] = static_cast<uint8_t>(i);
  }
}

// Reloads the counter on every call, so further changes start the settling time again instead of
// shortening it.
void settle() {
  outPutAssign_chengreq_flag = 1;
  outputAssign_counter = kSettle;
}

// Null when the slot has no function installed; dcu_decode then leaves its state as it is.
DcuRecords* dcu_records() {
  auto f = CmdCtrlSlots_Get().Dcu_Records;
  return f ? f() : nullptr;
}

// A missing link function counts as no host, so callers need only test for a negative result.
int dcu_host(int dcu) {
  auto f = Tally_Links().getDcuHost;
  return f ? f(dcu) : -1;
}

// Sends nothing when the DCU has no host. The unit number in the message is one-based.
void read_dcu(int dcu) {
  if (dcu_host(dcu) < 0) return;
  static const uint8_t kRead[] = {0x00, 0x02, 0x20, 0x48};
  sendMess(dcu + 1, 8, kRead, sizeof kRead);
}

}  // namespace

// Chooses the image by host: switcher 0 on host 1 reads unit 2. The result is null for a bad
// switcher number or a host above 1, so callers must check it.
uint8_t* tallyImg_Switcher(int sw) {
  if (sw < 0 || sw > 1) return nullptr;
  const uint8_t host = sw_host(sw);
  return host <= 1 ? ZvkXBuf_TallyUnit(host + 1) : nullptr;
}

// ---- GPI input port bitmaps ------------------------------------------------------------------------
void Pnlmain_InitGpi_Dcu_In_Port_Bmp() {
  for (auto& dcu : g_gpi_in)
    for (auto& w : dcu) w.store(0, std::memory_order_relaxed);
}
namespace {
// An index outside the bitmaps: one report per accessor and reason.
bool gpi_in_over(const char* fn, int dcu, int word, OverCounter& c_dcu, OverCounter& c_port) {
  // The DCU number is tested first, so a call with both indexes wrong reports only the DCU. A true
  // result means that the caller must not index the array.
  if (dcu < 0 || dcu > 1) {
    Over_Report(c_dcu, "pnl", "%s : dcu_no=%d Over", fn, dcu);
    return true;
  }
  if (word < 0 || word > 4) {
    Over_Report(c_port, "pnl", "%s : in_port=%d Over", fn, word);
    return true;
  }
  return false;
}
}  // namespace
// The int result keeps the error apart from the data: -1 is a bad index, while a stored word is
// between 0 and 65535.
int Pnlmain_GetGpi_Dcu_In_Port_Bmp(int dcu, int word) {
  if (gpi_in_over(__func__, dcu, word, g_over_get_dcu, g_over_get_port)) return -1;
  return g_gpi_in[dcu][word].load(std::memory_order_relaxed);
}
// A bad index is reported and the value dropped.
void Pnlmain_SetGpi_Dcu_In_Port_Bmp(int dcu, int word, uint16_t value) {
  if (gpi_in_over(__func__, dcu, word, g_over_set_dcu, g_over_set_port)) return;
  g_gpi_in[dcu][word].store(value, std::memory_order_relaxed);
}

// ---- requests --------------------------------------------------------------------------------------
void init_read_serial(int sw) {
  // Can be repeated: only items not yet marked are requested again. The always-active items are
  // marked even when the switcher has no host, because that test comes first.
  if (sw < 0 || sw > 1) return;
  const uint8_t host = sw_host(sw);
  for (int item = 1; item <= kItems; ++item) {
    if (always_active(item)) {
      tally_active_check[sw][item - 1] = 1;
      continue;
    }
    if (tally_active_check[sw][item - 1] || host > 1) continue;
    // The item number goes out one-based, although the mark tables use item - 1.
    const uint8_t read[] = {0x00, 0x04, 0xA3, 0x88, static_cast<uint8_t>(item), 0x01};
    sendMess_rov3_host(host + 1, read, sizeof read);
  }
}
void init_readA_serial() { init_read_serial(0); }
void init_readB_serial() { init_read_serial(1); }

// Asks for every output of the switcher on each call, with no record of earlier answers. Output
// numbers go out zero-based.
void init_read_fix_req(int sw) {
  if (sw < 0 || sw > 1) return;
  const uint8_t host = sw_host(sw);
  if (host > 1) return;
  for (int i = 0; i < kOutputs; ++i) {
    const uint8_t read[] = {0x00, 0x03, 0xA1, 0x33, static_cast<uint8_t>(i)};
    sendMess_rov3_host(host + 1, read, sizeof read);
  }
}
void init_readA_fix_req() { init_read_fix_req(0); }
void init_readB_fix_req() { init_read_fix_req(1); }

// Takes a host index, not a switcher number. Any value but 0 and 1 is ignored, so a caller may
// pass an unassigned host straight in.
void init_read_aux_name_req(int host_index) {
  if (host_index != 0 && host_index != 1) return;
  for (int i = 0; i < kOutputs; ++i) {
    const uint8_t read[] = {0x00, 0x03, 0xA1, 0x34, static_cast<uint8_t>(i)};
    sendMess_rov3_host(host_index + 1, read, sizeof read);
  }
}

void init_read_dcuA() { read_dcu(0); }
void init_read_dcuB() { read_dcu(1); }

// ---- notifications ---------------------------------------------------------------------------------
namespace {
// Hosts that became active (bit h - 1), taken by the Tally thread's pass.
std::atomic<uint8_t> g_active_hosts{0};
}  // namespace

// The processor link calls this under its own lock, while the Tally
// thread's identification takes the identification lock and then asks the
// link for host states: the identification and the reads wait for the
// Tally thread's next pass, so the two locks are never taken the other
// way round.
void stally_active_req(int host) {
  // Host 1 sets bit 0 and host 2 bit 1. Because the bits are ORed in, two notifications before the
  // next pass are both kept.
  if (host != 1 && host != 2) return;
  g_active_hosts.fetch_or(static_cast<uint8_t>(1u << (host - 1)), std::memory_order_acq_rel);
}

// Reads and clears the bits in one step, so a notification that comes in afterwards waits for the
// next pass instead of being lost. Bit 1, for host 2, raises the flag of each switcher whose
// stored host is 1; a host that belongs to no switcher has no effect.
void stally_active_take() {
  const uint8_t hosts = g_active_hosts.exchange(0, std::memory_order_acq_rel);
  for (int host = 1; host <= 2; ++host) {
    if (!(hosts & (1u << (host - 1)))) continue;
    for (int sw = 0; sw < 2; ++sw)
      if (sw_host(sw) == host - 1) zvk_init_read_f[sw].store(1, std::memory_order_release);
  }
}
void stally_fixed_info_check() { stally_fixed_flag.store(1, std::memory_order_release); }
void stally_auxname_info_check() { stally_auxname_flag.store(1, std::memory_order_release); }

// Accepts four DCU indexes, but raises the flag only for one that has a host at the time of the
// call.
void dcu_init_req(int dcu_index) {
  if (dcu_index < 0 || dcu_index > 3) return;
  if (dcu_host(dcu_index) >= 0) dcu_init_read_f[dcu_index].store(1, std::memory_order_release);
}

namespace {
// Every primary's information arrived: raised by the answer decoder on
// "Cmd Handler", taken by the Tally thread's pass, which owns the
// primary tables and their flags.
std::atomic<uint8_t> g_pair_req{0};
}  // namespace

void sw_pairNo_table_assign_req() { g_pair_req.store(1, std::memory_order_release); }

// Follows which output last reported each AUX name. If output 3 is in state 2 and an answer for
// output 7 carries the same two name bytes, 3 falls to 0 and 7 becomes 2. Packets that are too
// short, have another header or name an output out of range change nothing.
void checkZvkTallyCommand(int unit, const uint8_t* packet, int length) {
  if ((unit != 1 && unit != 2) || !packet || length < 5) return;
  if (packet[0] != 0x0A || packet[1] != 0x00 || packet[2] != 0x05 || packet[3] != 0xA1) return;
  const int sw = unit - 1;
  if (packet[4] == 0xB3) {
    if (length < 6 || packet[5] >= kOutputs) return;
    lstOutAsnInf[sw][packet[5]] = 1;
  } else if (packet[4] == 0xB4) {
    // The AUX record bytes 6 and 7 are read: the packet must hold them.
    if (length < 8 || packet[5] >= kOutputs) return;
    uint8_t* img = ZvkXBuf_TallyUnit(unit);
    for (int i = 0; i < kOutputs; ++i) {
      if (lstOutAsnInf[sw][i] != 2) continue;
      // The stored record and the packet are offset by one byte: record bytes 5 and 6 match packet
      // bytes 6 and 7.
      const uint8_t* e = tlyImg_ItemElement(img, items().aux_name, i, nullptr);
      if (e && e[5] == packet[6] && e[6] == packet[7]) lstOutAsnInf[sw][i] = 0;
    }
    // Set after the loop, because the loop may just have cleared this same output when its name
    // was unchanged.
    lstOutAsnInf[sw][packet[5]] = 2;
  }
}

// ---- start -----------------------------------------------------------------------------------------
void decode_init() {
  // Empties both the raw copy and the converted words, so the next record with any non-zero
  // payload byte counts as a change.
  std::memset(onair_save, 0, sizeof onair_save);
  std::memset(data_saveSW, 0, sizeof data_saveSW);
  std::memset(enableA_info, 0, sizeof enableA_info);
  std::memset(enableB_info, 0, sizeof enableB_info);
  for (auto& f : dcuOptionInfoReport_flag) f.store(0);
  // Filling with 0xFF makes each 16-bit entry 0xFFFF, no primary, so in the first build every
  // entry that has a primary counts as changed.
  std::memset(pair_prim_org, 0xFF, sizeof pair_prim_org);
  std::memset(prim_pair, 0, sizeof prim_pair);
  std::memset(xptBusId_pnlStupBlock, 0xFF, sizeof xptBusId_pnlStupBlock);
  // No output carries an AUX bus until a switcher says so.
  for (int sw = 0; sw < 2; ++sw)
    for (int i = 0; i < kOutputs; ++i) set_aux_assign(sw, i, kNone);
  Pnlmain_InitGpi_Dcu_In_Port_Bmp();
  pair_prim_info_init_f = 0;
  // Drops a request raised before the start, so that the primary tables wait for a new one.
  g_pair_req.store(0, std::memory_order_relaxed);
}

// ---- per field -------------------------------------------------------------------------------------
void dcu_ActiveCheck() {
  for (int d = 0; d < 4; ++d) {
    // A request whose DCU has no host at this moment stays pending and is tried again on the next
    // call.
    if (dcu_host(d) < 0 || dcu_init_read_f[d].load(std::memory_order_acquire) == 0) continue;
    dcu_init_read_f[d].store(0, std::memory_order_relaxed);
    en_data_chg[d] = 1;
    init_enable_flg[d] = 2;
    dcuOptionInfoReport_flag[d] = 0;
    if (d == 0) {
      std::memset(enableA_info, 0, sizeof enableA_info);
      init_read_dcuA();
    } else if (d == 1) {
      std::memset(enableB_info, 0, sizeof enableB_info);
      init_read_dcuB();
    }
  }
}

// Copies the nine GPI input bytes into the port words when they differ from the accepted ones, or
// without comparing while en_data_chg is 1. Accepting leaves en_data_chg at 1, so the comparison
// stays off until that flag is changed.
void dcu_decode(int dcu) {
  if (dcu < 0 || dcu > 1 || init_enable_flg[dcu] != 2) return;
  DcuRecords* r = dcu_records();
  if (!r) return;
  uint8_t now[9];
  CmdCtrl_DcuGpiIn(r, dcu, now);
  uint8_t* accepted = dcu == 0 ? enableA_info : enableB_info;
  if (en_data_chg[dcu] != 1) {
    en_data_chg[dcu] = 0;
    if (std::memcmp(now, accepted, sizeof now) == 0) return;
    en_data_chg[dcu] = 1;
  }
  std::memcpy(accepted, now, sizeof now);
  // Bytes pair up low byte first: 0x34 followed by 0x12 becomes word 0x1234.
  for (int w = 0; w < 4; ++w)
    Pnlmain_SetGpi_Dcu_In_Port_Bmp(dcu, w, static_cast<uint16_t>(now[2 * w] | now[2 * w + 1] << 8));
  // The ninth byte has no partner, so word 4 has a zero high byte.
  Pnlmain_SetGpi_Dcu_In_Port_Bmp(dcu, 4, now[8]);
}
void dcuA_decode() { dcu_decode(0); }
void dcuB_decode() { dcu_decode(1); }

// Takes new serial tally records into the on-air words. A pending restart comes first and ends the
// call, so records are not decoded in the same pass.
void sw_decode(int sw) {
  if (sw < 0 || sw > 1 || sw_host(sw) > 1) return;
  if (zvk_init_read_f[sw].exchange(0, std::memory_order_acq_rel) != 0) {
    // The marks are cleared both here and in the image; an old arrival left in the image would
    // otherwise be counted as a new answer by stally_act_check.
    std::memset(tally_active_check[sw], 0, sizeof tally_active_check[sw]);
    for (int j = 0; j < kItems; ++j)
      if (uint8_t* m = element(sw, items().active, j, nullptr)) m[0] = 0;
    ttally_vd_count = 800;
    return;
  }
  // Without a destination offset the on-air words are still kept up to date, but no check is
  // requested.
  const bool dest_set = fldata_get16(fldataSW[sw].dst_offset) != kNone;
  for (int j = 0; j < kItems; ++j) {
    size_t size = 0;
    uint8_t* e = element(sw, items().record, j, &size);
    if (!e || size < 50) continue;
    const uint16_t m = marker(e);
    // Only the low marker byte must be 0x30; the high byte is not looked at. Other records keep
    // their marker and are skipped.
    if (m == 0 || (m & 0xFF) != 0x30) continue;
    // The comparison must come before the copy, which overwrites the old payload.
    const bool changed = std::memcmp(data_saveSW[sw][j], e + 10, 40) != 0;
    std::memcpy(data_saveSW[sw][j], e + 10, 40);
    // Cleared even when the payload is unchanged, otherwise the same record would be taken again
    // on each pass.
    e[0] = e[1] = 0;
    if (!changed) continue;
    const uint8_t* b = data_saveSW[sw][j];  // b[k] is element byte k + 10
    // Words run from the end of the payload, each with its high byte first: word 0 is element
    // bytes 48 and 49, word 19 is bytes 10 and 11.
    for (int w = 0; w < 20; ++w)
      onair_save[sw][j][w] = static_cast<uint16_t>(b[39 - 2 * w] | b[38 - 2 * w] << 8);
    // The release store comes after the on-air words, so a thread that reads the flag with acquire
    // order also sees the words written before it.
    if (dest_set) std::atomic_ref<uint8_t>(tallyproc_check_buff[sw]).store(1, std::memory_order_release);
  }
}
void swA_decode() { sw_decode(0); }
void swB_decode() { sw_decode(1); }

// Collects arrivals and returns one bit per switcher that still lacks an item: with A complete and
// B waiting, the result is 2. A switcher without a host adds no bit, so 0 does not prove that both
// have answered.
int stally_act_check() {
  int result = 0;
  for (int sw = 0; sw < 2; ++sw) {
    if (sw_host(sw) > 1) continue;
    bool complete = true;
    for (int j = 0; j < kItems; ++j) {
      uint8_t* m = element(sw, items().active, j, nullptr);
      // The stored answer starts with its own byte count: any non-zero
      // first byte is an arrival.
      if (m && m[0] != 0) {
        tally_active_check[sw][j] = 1;
        m[0] = 0;
      }
      if (always_active(j + 1)) tally_active_check[sw][j] = 1;
      if (!tally_active_check[sw][j]) complete = false;
    }
    if (!complete) result |= 1 << sw;
  }
  return result;
}

// Handles both switchers. A waiting code goes to fixed_out and the output loses its AUX
// assignment, so an output is not listed as fixed and AUX at once.
void swA_setup_fixedinfo() {
  for (int sw = 0; sw < 2; ++sw) {
    const uint8_t host = sw_host(sw);
    if (host > 1) continue;
    for (int i = 0; i < kOutputs; ++i) {
      // The acquire load comes before the code is read, and the length is zeroed only after that,
      // because a non-zero length is what marks the code as present.
      std::atomic_ref<uint16_t> len(tallyFixInfo[host][i][0]);
      if (len.load(std::memory_order_acquire) == 0) continue;
      xptOutAuxAssign_SendFlag[sw][i] = 1;
      const uint16_t code = std::atomic_ref<uint16_t>(tallyFixInfo[host][i][1]).load(std::memory_order_relaxed);
      len.store(0, std::memory_order_relaxed);
      fixed_out[sw][i] = code;
      set_aux_assign(sw, i, kNone);
      settle();
    }
    // Rebuilt once after all outputs, whether or not one changed, so that the block agrees with
    // the table.
    rebuild_bus_block(sw);
  }
}

// Takes new AUX name records. A recognised kind replaces the assignment and clears the fixed code;
// any other kind, or kind 131 with a number above 47, leaves both alone but is still marked for
// sending and used up.
void sw_setup_auxnameinfo() {
  for (int sw = 0; sw < 2; ++sw) {
    if (sw_host(sw) > 1) continue;
    for (int i = 0; i < kOutputs; ++i) {
      size_t size = 0;
      uint8_t* e = element(sw, items().aux_name, i, &size);
      if (!e || size < 7 || marker(e) == 0) continue;
      const uint8_t kind = e[5], number = e[6];
      if (kind == 129 || kind == 130) {
        // Kind 129 gets 48, one past the AUX numbers 0 to 47, which rebuild_bus_block places in
        // slot 0; kind 130 means no bus.
        set_aux_assign(sw, i, kind == 129 ? 48 : kNone);
        fixed_out[sw][i] = 0;
      } else if (kind == 131 && number <= 47) {
        set_aux_assign(sw, i, number);
        fixed_out[sw][i] = 0;
      }
      xptOutAuxAssign_SendFlag[sw][i] = 1;
      e[0] = e[1] = 0;
    }
    rebuild_bus_block(sw);
    // Runs for each switcher with a host even if no record was new, so every call restarts the
    // settling count.
    settle();
  }
}

// An index out of range gives 65535, the same value as an output without an assignment.
int xptOutAuxAssign_get(int sw, int index) {
  if (sw < 0 || sw > 1 || index < 0 || index >= kOutputs) return kNone;
  return std::atomic_ref<uint16_t>(xptOutAuxAssign_table[sw][index]).load(std::memory_order_relaxed);
}

// Turns a source code into a one-based primary for the switcher's width type. It returns 1 on
// success; on 0 the caller's variable is left untouched, so the return value must be checked
// first.
int getTallyTablePrimNum(int sw, uint16_t code, uint16_t* primary) {
  if (sw < 0 || sw > 1 || !primary) return 0;
  const int t = fldata_get_src_width_type(sw);
  int p = -1;
  if (code <= 0x4F) {
    // Low codes are zero-based and primaries one-based: 0x4F is 79 and gives 80. The next two
    // ranges use the same step but exist only for the wider types.
    p = code + 1;
  } else if (code <= 0x8F) {
    if (t == 2 || t == 3 || t == 5) p = code + 1;
  } else if (code <= 0x9F) {
    if (t == 2 || t == 5) p = code + 1;
  } else if (code >= 0x480 && code <= 0x48F) {
    // Each offset places the block just below the first re-entry primary of its type. For type 2,
    // 0x480 (1152) gives 165 and 0x48F gives 180, and its re-entry rows start at 181; type 5 runs
    // from 161 to 176, type 4 from 81 to 88.
    if (t == 2 || t == 3)
      p = code - 987;
    else if (t == 5)
      p = code - 991;
    else if (t == 4 && code <= 0x487)
      p = code - 1071;
  } else if (code >= 0x800 && t >= 0 && t <= 5) {
    for (size_t r = 0; r < kReentry[t].n; ++r) {
      const ReRow& row = kReentry[t].rows[r];
      if (code >= row.first && code <= row.last) {
        p = row.prim + (code - row.first);
        break;
      }
    }
  }
  if (p < 0) return 0;
  *primary = static_cast<uint16_t>(p);
  return 1;
}

// Inverse of the re-entry rows only: for width type 0, primary 118 gives 0x823. A primary from the
// straight ranges, or one in a gap such as 308 for type 2, gives -1.
int tallyReentryCodeOfPrimary(int width_type, int primary) {
  if (width_type < 0 || width_type > 5) return -1;
  for (size_t r = 0; r < kReentry[width_type].n; ++r) {
    const ReRow& row = kReentry[width_type].rows[r];
    const int last = row.prim + (row.last - row.first);
    if (primary >= row.prim && primary <= last) return row.first + (primary - row.prim);
  }
  return -1;
}

// Rebuilds both directions between bus entries and primaries. It returns early if neither the pair
// information nor the source count has changed. The switcher number is not checked here, so the
// caller must pass 0 or 1.
void sw_pairNo_table_assignSW(int sw) {
  const uint16_t width = fldata_get16(fldataSW[sw].src_count);
  if (pair_prim_info_f == 0 && width == wkSrcWidth[sw]) return;
  wkSrcWidth[sw] = width;
  std::memset(pair_prim[sw], 0xFF, sizeof pair_prim[sw]);
  std::memset(prim_pair[sw], 0xFF, sizeof prim_pair[sw]);
  const int t = fldata_get_src_width_type(sw);
  // The tables are already filled with 0xFFFF at this point, so an unknown width type leaves them
  // empty rather than holding primaries of the old width.
  if (t < 0 || t > 5) return;
  const uint8_t* image = tallyImg_Switcher(sw);
  for (int n = 0; n < kBusEntries; ++n) {
    for (int h = 0; h < 2; ++h) {
      int kind = 0;
      uint16_t x = 0;
      // A failed read ends this entry only; its remaining halves stay at 0xFFFF and the comparison
      // below still runs.
      if (!tlyImg_PairInfo(image, n + 1, h, &kind, &x)) break;
      uint16_t p = 0;
      // Only primaries the table can hold are kept.
      if (!getTallyTablePrimNum(sw, x, &p) || p < 1 || p > kPrimaries) continue;
      pair_prim[sw][h][n] = p;
      // The first entry wins when several carry the same primary; pair_prim still records the
      // primary for each of them.
      if (prim_pair[sw][h][p - 1] == kNone) prim_pair[sw][h][p - 1] = static_cast<uint16_t>(n);
    }
    if (pair_prim[sw][0][n] != pair_prim_org[sw][0][n] || pair_prim[sw][1][n] != pair_prim_org[sw][1][n]) {
      // Key records number entries from 1, with 0 for none: a change at index 4 clears the keys
      // that hold 5. The match is made on org_xpt_paino, and the record at the same key in
      // ser_xpt_paino is cleared with it.
      for (int k = 0; k < kBusKeys; ++k)
        if (org_xpt_paino[sw][k].entry == n + 1) org_xpt_paino[sw][k].entry = ser_xpt_paino[sw][k].entry = 0;
      pair_prim_org[sw][0][n] = pair_prim[sw][0][n];
      pair_prim_org[sw][1][n] = pair_prim[sw][1][n];
    }
  }
}

// One request causes repeated rebuilds: the tables are built on each of 512 passes, so pair
// information that comes in late is still picked up. After that only a changed source count
// rebuilds them. A new request starts the count again.
void sw_pairNo_table_assign() {
  if (g_pair_req.exchange(0, std::memory_order_acq_rel) != 0) {
    pair_prim_info_f = 1;
    pair_prim_info_init_f = 1;
    prmaryreq_counter = kSettle;
  }
  // Until setup is done the countdown stands still, so none of its passes are lost.
  if (setup_init != 1 || pair_prim_info_init_f == 0) return;
  for (int sw = 0; sw < 2; ++sw)
    if (sw_host(sw) <= 1) sw_pairNo_table_assignSW(sw);
  if (pair_prim_info_f != 0) {
    if (prmaryreq_counter > 0) --prmaryreq_counter;
    if (prmaryreq_counter == 0) {
      pair_prim_info_f = 0;
      // Set only when the countdown has run out, after the last forced rebuild.
      pair_info_init = 2;
    }
  }
}

// Clearing init_enable_flg stops dcu_decode until dcu_ActiveCheck has taken a new request for that
// DCU.
void tallyInit_ClearActiveFlags() {
  std::memset(tally_active_check, 0, sizeof tally_active_check);
  stally_auxname_flag.store(0, std::memory_order_relaxed);
  std::memset(init_enable_flg, 0, sizeof init_enable_flg);
}

void tallyInit_InitialReads() {
  init_readA_serial();
  init_readB_serial();
  init_read_dcuA();
  init_read_dcuB();
  init_readA_fix_req();
  init_readB_fix_req();
  // The AUX name request works by host, so the stored host is passed; a value above 1 is ignored
  // there.
  for (int sw = 0; sw < 2; ++sw) init_read_aux_name_req(sw_host(sw));
}

void tallyDecode_ResetForTest() {
  std::memset(tally_active_check, 0, sizeof tally_active_check);
  std::memset(data_saveSW, 0, sizeof data_saveSW);
  std::memset(onair_save, 0, sizeof onair_save);
  for (auto& f : zvk_init_read_f) f = 0;
  g_active_hosts = 0;
  std::memset(tallyproc_check_buff, 0, sizeof tallyproc_check_buff);
  std::memset(tallyFixInfo, 0, sizeof tallyFixInfo);
  std::memset(fixed_out, 0, sizeof fixed_out);
  std::memset(xptOutAuxAssign_table, 0xFF, sizeof xptOutAuxAssign_table);
  std::memset(xptOutAuxAssign_SendFlag, 0, sizeof xptOutAuxAssign_SendFlag);
  std::memset(lstOutAsnInf, 0, sizeof lstOutAsnInf);
  outPutAssign_chengreq_flag = 0;
  outputAssign_counter = 0;
  std::memset(pair_prim, 0xFF, sizeof pair_prim);
  std::memset(wkSrcWidth, 0, sizeof wkSrcWidth);
  pair_prim_info_f = 0;
  pair_info_init = 0;
  prmaryreq_counter = 0;
  std::memset(xpt_paino, 0, sizeof xpt_paino);
  std::memset(org_xpt_paino, 0, sizeof org_xpt_paino);
  std::memset(ser_xpt_paino, 0, sizeof ser_xpt_paino);
  for (auto& f : dcu_init_read_f) f = 0;
  std::memset(en_data_chg, 0, sizeof en_data_chg);
  stally_fixed_flag = stally_auxname_flag = 0;
  tallyInit_ClearActiveFlags();
  // Runs last and sets what the lines above leave out, such as the GPI words, prim_pair,
  // pair_prim_org and the bus block.
  decode_init();
}
