/*
 * Reports crosspoints to the router over R-LNK along two separate paths, both packing 4-byte
 * entries into an RlnkMessage. For a switcher, rtrXpt_ReportBegin, rtrXpt_ReportKey for its keys
 * and rtrXpt_ReportEnd run in that order and share g_report, so one switcher must be ended before
 * the next begins. For the custom assignment, requests pass through a ring to
 * customXptAssignChange, which updates the setup words and customXptSave;
 * customXptAssignMessageSend then sends whatever differs from customXptBack. Both paths mark
 * values as reported before sending and undo the mark when the bus refuses, so a later pass finds
 * the difference again.
 */
#include "tally/tally_rtrxpt.h"

#include <atomic>
#include <cstring>

#include "pmp_if/input/ky_scan.h"
#include "pnlmain/pnlmain_send.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "tally/tally_decode.h"
#include "tally/tally_links.h"
#include "tally/tally_master.h"
#include "tally/tally_setup.h"
#include "tally/tally_xpt.h"

using namespace tally_decode;

// Set together by customXptAssignInit: either both lie in 1..897 or both are kNone, which turns
// the custom assignment off.
uint16_t MtxSrcOffset = 0xFFFF, MtxDestOffset = 0xFFFF;
uint8_t MtxLevelBit[4], MtxLevelBitAll;

namespace {

// Stands for no value in words, offsets and primary numbers alike. Having all bits set, it can be
// filled into the tables with memset 0xFF.
constexpr uint16_t kNone = 0xFFFF;
constexpr int kReportEntries = 30;
constexpr int kCustomEntries = 31;
constexpr int kQwRecords = 24;

// ---- R-LNK messages -----------------------------------------------------------------------------
// A crosspoint message: the 4-byte header and up to 31 entries.
struct RlnkMessage {
  // Holds the 4-byte header plus 31 entries of 4 bytes, exactly 128. Nothing checks the bound in
  // append, so callers must flush at their own limit of 30 or 31.
  uint8_t bytes[128];
  int entries = 0;
};

// Also empties the message, so calling it again after a send readies the same buffer for reuse.
// Station 1 uses its own form, with 0xFF in the second byte and the top bit set in the kind: 0x09
// becomes 0x89.
void header(RlnkMessage& m, uint8_t kind_other) {
  const uint8_t me = me_adr.load(std::memory_order_relaxed);
  if (me == 1) {
    const uint8_t h[4] = {0x00, 0xFF, static_cast<uint8_t>(kind_other | 0x80), 0x01};
    std::memcpy(m.bytes, h, 4);
  } else {
    const uint8_t h[4] = {0x00, 0x01, kind_other, me};
    std::memcpy(m.bytes, h, 4);
  }
  m.entries = 0;
}

void append(RlnkMessage& m, uint8_t mask, int destination, int source) {
  uint8_t* e = m.bytes + 4 + 4 * m.entries++;
  e[0] = mask;
  e[1] = static_cast<uint8_t>(destination & 0xFF);
  // Destination and source are 12 bits each and share this byte for their high nibbles.
  // Destination 513 (0x201) with source 260 (0x104) gives the bytes 01 21 04 after the mask.
  e[2] = static_cast<uint8_t>(((destination >> 8) & 0x0F) << 4 | ((source >> 8) & 0x0F));
  e[3] = static_cast<uint8_t>(source & 0xFF);
}

// Sends the message when this station may; false when it may not.
bool send(const RlnkMessage& m) {
  if (me_adr.load(std::memory_order_relaxed) == 0 || rlnk_status() != 0) return false;
  // The header is as long as one entry, hence the + 1: 30 entries make 124 bytes.
  rlnk_snd((m.entries + 1) * 4, m.bytes);
  return true;
}

bool station1() { return me_adr.load(std::memory_order_relaxed) == 1; }
bool router_ready() { return rlnkflg2[0].load(std::memory_order_relaxed) != 0 && pair_info_init != 0; }
uint16_t dst_offset(int sw) { return fldata_get16(fldataSW[sw].dst_offset); }
uint16_t src_offset(int sw) { return fldata_get16(fldataSW[sw].src_offset); }
int level_of(int sw) { return fldata_get16(fldataSW[sw].level); }
bool prexpt_on() { return fldata_get16(tally_setup::kPreXpt) == 1; }

// The switcher report of this field.
RlnkMessage g_report;
// Runs parallel to the entries of g_report, so that rtrXpt_ReportEnd knows which keys to take back
// if the send is refused.
uint16_t g_report_keys[kReportEntries];

// Handles the outputs whose flag is still set after rtrXpt_ReportBegin, those assigned to no key
// from 0 to 49. They go out by one of three ways: QW records, the local table on station 1, or
// R-LNK entries.
void output_release(int sw) {
  const uint8_t mask = sw_level_bit[sw];
  const bool qw = SysConfQWNet_isEnable();
  uint8_t records[kQwRecords * 5];
  int nrec = 0;
  RlnkMessage m;
  header(m, 0x01);
  int outputs[kReportEntries];
  auto flush_qw = [&] {
    if (nrec == 0) return;
    if (auto f = Tally_Links().Qwnet_SendChangeXpt) f(nrec * 5, records);
    nrec = 0;
  };
  auto flush_rlnk = [&] {
    if (m.entries == 0) return;
    // The loop has already passed these outputs, so raising their flags again delays them to a
    // later pass instead of repeating them in this one.
    if (!send(m))
      for (int i = 0; i < m.entries; ++i) xptOutAuxAssign_SendFlag[sw][outputs[i]] = 1;
    header(m, 0x01);
  };
  for (int i = 0; i < kOutputs; ++i) {
    if (xptOutAuxAssign_SendFlag[sw][i] != 1) continue;
    xptOutAuxAssign_SendFlag[sw][i] = 0;
    const int destination = dst_offset(sw) + i + 1;
    if (qw) {
      uint8_t* r = records + 5 * nrec++;
      r[0] = mask;
      r[1] = static_cast<uint8_t>(destination >> 8);
      r[2] = static_cast<uint8_t>(destination);
      r[3] = 0x00;
      r[4] = 0x01;
      if (nrec == kQwRecords) flush_qw();
    } else if (station1()) {
      rlnkt_SetXptSource(level_of(sw) - 1, destination, 0);
    } else {
      // Must come before append, which advances m.entries; the index ties each output to its entry
      // for the retry.
      outputs[m.entries] = i;
      append(m, mask, destination, 1);
      if (m.entries == kReportEntries) flush_rlnk();
    }
  }
  flush_qw();
  flush_rlnk();
}

// ---- custom crosspoint assignment ----------------------------------------------------------------------
struct CustomReq {
  uint16_t entry, source;
  uint8_t table;
};
CustomReq customXptReq[256];
std::atomic<uint8_t> customXptRptr{0}, customXptWptr{0};
uint16_t customXptSave[4][128];
uint16_t customXptBack[4][128];
uint8_t customXptResSts;
// The router side reads these from its own thread.
std::atomic<uint16_t> g_fact_src{kNone}, g_fact_dest{kNone};
std::atomic<uint8_t> g_fact_bits[4], g_fact_all{0};
// Asked on the router bus's thread, taken by the Tally thread's pass.
std::atomic<uint8_t> g_back_clear_req{0};

uint16_t* eng_word(int table, int entry) {
  uint8_t* eng = SetupMasterEngBuf;
  if (!eng || table < 1 || table > 4 || entry < 1 || entry > 128) return nullptr;
  // Each table takes 300 words, although only 128 are used here, and table 0 is skipped. Table 1
  // entry 1 is word 300, at byte 600; table 2 entry 5 is word 604.
  return reinterpret_cast<uint16_t*>(eng + 2 * (static_cast<size_t>(table) * 300 + static_cast<size_t>(entry) - 1));
}
uint16_t get_word(int table, int entry) {
  uint16_t v = kNone;
  if (uint16_t* p = eng_word(table, entry)) std::memcpy(&v, p, sizeof v);
  return v;
}
void set_word(int table, int entry, uint16_t v) {
  if (uint16_t* p = eng_word(table, entry)) std::memcpy(p, &v, sizeof v);
}
bool custom_off() { return MtxSrcOffset == kNone || MtxDestOffset == kNone; }

}  // namespace

// ---- switcher report --------------------------------------------------------------------------------------
void rtrXpt_ReportBegin(int sw) {
  for (int i = 0; i < kOutputs; ++i) {
    if (xptOutAuxAssign_SendFlag[sw][i] != 1) continue;
    const uint16_t a = xptOutAuxAssign_table[sw][i];
    // Outputs assigned above 49 keep their flag, which output_release consumes later.
    if (a > 49) continue;
    xptOutAuxAssign_SendFlag[sw][i] = 0;
    // Forgetting the reported value makes rtrXpt_ReportKey see a difference, so the key is sent
    // for its new output even though its crosspoint did not move.
    org_xpt_paino[sw][a] = {0, 0};
  }
  header(g_report, 0x09);
}

// Compares one key with its last reported value and queues a change. False means g_report has
// reached 30 entries: the caller must stop and call rtrXpt_ReportEnd, since a further change would
// overrun g_report_keys.
bool rtrXpt_ReportKey(int sw, int key) {
  XptPaino& cur = xpt_paino[sw][key];
  XptPaino& org = org_xpt_paino[sw][key];
  PreXptPaino& pre = pre_xpt_paino[sw][key];
  if (pre.countdown != 0) {
    const bool followed = cur.entry == pre.entry && cur.half == pre.half;
    if (followed) {
      pre.countdown = 0;
    } else if (prexpt_on()) {
      // The router is told the requested crosspoint at once.
      cur = {pre.entry, pre.half};
      --pre.countdown;
    } else if (--pre.countdown == 0) {
      // The switcher never followed the request within the countdown. Clearing the reported entry
      // makes the actual crosspoint go out again. A countdown of 3 reaches this on the third pass.
      org.entry = 0;
    }
  }
  if (!((cur.entry != org.entry && cur.entry <= kBusEntries) || cur.half != org.half)) return true;
  int d = 0;
  if (key >= 50) {
    d = tallyXpt_DestNumber(sw, key);
  } else {
    for (int j = 0; j < kOutputs && d == 0; ++j)
      if (xptOutAuxAssign_table[sw][j] == key) d = j + 1;
    // The reported value is left alone, so the change is still pending if an output is assigned to
    // this key later.
    if (d == 0) return true;
  }
  // Has to precede the update of org; otherwise changes made before the router is ready would
  // count as reported and be lost.
  if (!router_ready()) return true;
  org = cur;
  if (d != 0) {
    const int destination = d + dst_offset(sw);
    const int half = cur.half ? 1 : 0;
    const uint16_t prim = cur.entry >= 1 && cur.entry <= kBusEntries ? pair_prim[sw][half][cur.entry - 1] : kNone;
    // A bus entry without a primary number has no router source: nothing
    // to report (its value is taken as reported).
    if (prim == kNone) return true;
    const int source = prim + src_offset(sw);
    if (station1()) rlnkt_SetXptSource(level_of(sw) - 1, destination, source);
    g_report_keys[g_report.entries] = static_cast<uint16_t>(key);
    append(g_report, sw_level_bit[sw], destination, source);
  }
  if (g_report.entries < kReportEntries) return true;
  return false;
}

// The bus table check runs on every panel, but only the tally master sends. Releases wait for a
// pass with no key entries and with full false, so key changes go first.
void rtrXpt_ReportEnd(int sw, bool full) {
  rlnk_check_tbl_send();
  if (tallymaster_flg != 1) return;
  if (g_report.entries > 0) {
    // A refused report zeroes the reported value of its keys, and the next pass compares them
    // afresh.
    if (!send(g_report))
      for (int i = 0; i < g_report.entries; ++i) org_xpt_paino[sw][g_report_keys[i]] = {0, 0};
    g_report.entries = 0;
    return;
  }
  if (!full && router_ready()) output_release(sw);
}

// ---- custom crosspoint assignment --------------------------------------------------------------------
void customXptAssignInit() {
  std::memset(customXptSave, 0xFF, sizeof customXptSave);
  std::memset(customXptBack, 0xFF, sizeof customXptBack);
  customXptResSts = 0;
  uint8_t s[8];
  for (int i = 0; i < 8; ++i) s[i] = static_cast<uint8_t>(Scan_GetCustomXptAssignSetup(i));
  MtxSrcOffset = static_cast<uint16_t>(s[0] << 8 | s[1]);
  MtxDestOffset = static_cast<uint16_t>(s[2] << 8 | s[3]);
  MtxLevelBitAll = 0;
  // The limit 897 keeps all 128 entries within 1,024, as 897 + 127 = 1,024. One offset out of
  // range disables both.
  if (MtxSrcOffset < 1 || MtxSrcOffset > 897 || MtxDestOffset < 1 || MtxDestOffset > 897) {
    MtxSrcOffset = MtxDestOffset = kNone;
    std::memset(MtxLevelBit, 0, sizeof MtxLevelBit);
  } else {
    for (int t = 0; t < 4; ++t) {
      const uint8_t level = s[4 + t];
      // Level 3 gives bit 0x04. A level outside 1..8 gives 0, and customXptAssignChange then skips
      // that table in its scan.
      MtxLevelBit[t] = level >= 1 && level <= 8 ? static_cast<uint8_t>(1 << (level - 1)) : 0;
      MtxLevelBitAll = static_cast<uint8_t>(MtxLevelBitAll | MtxLevelBit[t]);
    }
  }
  g_fact_src = MtxSrcOffset;
  g_fact_dest = MtxDestOffset;
  for (int t = 0; t < 4; ++t) g_fact_bits[t] = MtxLevelBit[t];
  g_fact_all = MtxLevelBitAll;
}

void customXptAssign_Facts(uint16_t* src_offset, uint16_t* dest_offset, uint8_t level_bit[4], uint8_t* level_bit_all) {
  *src_offset = g_fact_src.load(std::memory_order_relaxed);
  *dest_offset = g_fact_dest.load(std::memory_order_relaxed);
  for (int t = 0; t < 4; ++t) level_bit[t] = g_fact_bits[t].load(std::memory_order_relaxed);
  *level_bit_all = g_fact_all.load(std::memory_order_relaxed);
}

// Queues a request without a lock, which holds for one calling thread only. The 8-bit indices wrap
// at the ring's 256 slots; one slot stays free to tell full from empty, so at most 255 wait and a
// further request is dropped.
void customXptAssignRequest(int entry, int source, int table) {
  const uint8_t w = customXptWptr.load(std::memory_order_relaxed);
  const uint8_t next = static_cast<uint8_t>(w + 1);
  if (next == customXptRptr.load(std::memory_order_acquire)) return;
  customXptReq[w] = {static_cast<uint16_t>(entry), static_cast<uint16_t>(source), static_cast<uint8_t>(table)};
  // The release store comes after the slot is filled, so the reader that sees the new index also
  // sees the complete request.
  customXptWptr.store(next, std::memory_order_release);
}

void customXptAssignChange() {
  // A reconnect of the router bus asked since the last pass: the whole
  // bound table is reported again.
  if (g_back_clear_req.exchange(0, std::memory_order_acq_rel) != 0)
    std::memset(customXptBack, 0xFF, sizeof customXptBack);
  if (custom_off()) return;
  uint8_t r = customXptRptr.load(std::memory_order_relaxed);
  while (r != customXptWptr.load(std::memory_order_acquire)) {
    const CustomReq q = customXptReq[r];
    // Requests outside the four tables of 128 entries are dropped.
    if (q.table >= 1 && q.table <= 4 && q.entry >= 1 && q.entry <= 128) {
      const uint16_t w = get_word(q.table, q.entry);
      if (w == q.source) {
        // The word already has this source, so no difference would show. Dropping the reported
        // copy forces a fresh report as the answer.
        customXptBack[q.table - 1][q.entry - 1] = kNone;
        customXptResSts = 1;
      } else {
        const uint8_t msg[7] = {0x90,
                                0x00,
                                q.table,
                                static_cast<uint8_t>(q.entry >> 8),
                                static_cast<uint8_t>(q.entry),
                                static_cast<uint8_t>(q.source >> 8),
                                static_cast<uint8_t>(q.source)};
        // The setup word changes only if the message was accepted. Otherwise the request is still
        // consumed and is not tried again.
        if (pnlMain_send_genMsg(10, 7, msg) != 0) {
          set_word(q.table, q.entry, q.source);
          customXptSave[q.table - 1][q.entry - 1] = q.source;
          customXptResSts = 1;
          if (auto f = SetupLinks_Get().procTypeName_forXptAssigned) f(q.table);
        }
      }
    }
    r = static_cast<uint8_t>(r + 1);
    customXptRptr.store(r, std::memory_order_release);
  }
  // Finds words changed by other means than the request ring, such as a newly loaded setup. After
  // customXptAssignInit, each stored word other than 0xFFFF counts as changed.
  for (int t = 0; t < 4; ++t) {
    if (MtxLevelBit[t] == 0) continue;
    for (int e = 1; e <= 128; ++e) {
      const uint16_t w = get_word(t + 1, e);
      if (w == customXptSave[t][e - 1]) continue;
      customXptSave[t][e - 1] = w;
      customXptResSts = 1;
    }
  }
}

void customXptAssignMessageSend() {
  if (me_adr.load(std::memory_order_relaxed) == 0 || custom_off() || customXptResSts != 1) return;
  RlnkMessage m;
  header(m, 0x09);
  // Points at the customXptBack words behind the entries of the current message, so a refused send
  // can unmark just those.
  uint16_t* marked[kCustomEntries];
  auto flush = [&]() -> bool {
    if (m.entries == 0) return true;
    const bool ok = rlnk_status() == 0;
    if (ok)
      rlnk_snd(static_cast<int>(4 + 4 * m.entries), m.bytes);
    else
      for (int i = 0; i < m.entries; ++i) *marked[i] = kNone;
    header(m, 0x09);
    return ok;
  };
  for (int t = 0; t < 4; ++t) {
    for (int k = 0; k < 128; ++k) {
      const uint16_t v = customXptSave[t][k];
      if (customXptBack[t][k] == v) continue;
      customXptBack[t][k] = v;
      marked[m.entries] = &customXptBack[t][k];
      const int destination = MtxDestOffset + k;
      // Stored sources count from 1, while k counts from 0: with offset 101, source 5 becomes 105.
      const int source = MtxSrcOffset + v - 1;
      append(m, MtxLevelBit[t], destination, source);
      // On a refused send the rest of the table waits too. customXptResSts stays 1, so the next
      // call starts over and picks up only the entries that still differ.
      if (m.entries == kCustomEntries && !flush()) return;
    }
  }
  if (!flush()) return;
  customXptResSts = 0;
}

// Only raises a flag, because customXptBack belongs to the Tally thread and clearing it from here
// would race with customXptAssignMessageSend.
void customXptAssignBuffClear_forRlnk() { g_back_clear_req.store(1, std::memory_order_release); }

// Returns the custom assignment to its off state. The values handed out by customXptAssign_Facts
// are left as they were until customXptAssignInit runs again.
void rtrXpt_ResetForTest() {
  g_report.entries = 0;
  customXptRptr = 0;
  customXptWptr = 0;
  customXptResSts = 0;
  g_back_clear_req = 0;
  std::memset(customXptSave, 0xFF, sizeof customXptSave);
  std::memset(customXptBack, 0xFF, sizeof customXptBack);
  MtxSrcOffset = MtxDestOffset = kNone;
  std::memset(MtxLevelBit, 0, sizeof MtxLevelBit);
  MtxLevelBitAll = 0;
}
