/*
 * Handles the setup commands that arrive as frames on a serial channel: main and sub button
 * tables, crosspoint table assignment, output assignment and source names. Byte 3 of the frame
 * picks the handler and a bit of byte 2 separates a query from a set. Queries are answered on the
 * same channel from the status image or the setup data, and bad input is dropped without a reply.
 * Sets are checked, translated through the source and output tables below and handed on as a
 * command, a menu message or a filled name slot. One set of handlers serves the one-byte and
 * two-byte code variants, with a Variant holding their differences.
 */
#include "tally/sio_setup.h"

#include <sys/ipc.h>

#include <array>
#include <atomic>
#include <cstring>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "common/flog.h"
#include "common/msgq.h"
#include "duv/pktview.h"
#include "menu_fmt/menu_genmsg.h"
#include "pnlmain/pnlmain.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "rlnk_if/rlnk_bus.h"
#include "setup/setup_master.h"
#include "tally/sio_dispatch.h"
#include "tally/tally_decode.h"
#include "tally/tally_owners.h"
#include "tally/tally_send.h"
#include "tally/tally_setup.h"
#include "tally/tally_sio.h"
#include "tally/tally_thread.h"

namespace {

constexpr char kTag[] = "tally";
// kWrite is tested in frame byte 2: set means a set, clear a query. kEa is the second byte of each
// reply built here, after a first byte that counts the bytes following it.
constexpr uint8_t kWrite = 0x80, kEa = 0x20;
constexpr uint16_t kNoXpt = 0xFFFF;

// ---- source table ------------------------------------------------------------------------------
// The switcher's 310 source rows: the name bank and crosspoint of a row
// are the router side's source-row table (`swer_local_src_row`, one table
// for both), the one- and two-byte serial codes are this module's.
struct SrcRow {
  uint8_t bank;
  uint16_t xpt;
  uint8_t hjn;    // 0: none
  uint16_t hjn2;  // 0: none
};
constexpr int kSrcRows = 310;
// Runs of rows with a one-byte code: first row, count, first code.  The
// two-byte code of every row with a crosspoint is row + 1.
struct HjnRun {
  int row, count, hjn;
};
// The runs hand out 1..128 without a gap or a repeat, so a one-byte code belongs to one row.
// Example: {180, 2, 81} gives row 180 code 81 and row 181 code 82. Keep this when adding rows,
// because src_row stops at the first match.
constexpr HjnRun kHjnRuns[] = {
    {0, 80, 1},     {180, 2, 81},   {182, 1, 83},   {184, 1, 84},   {186, 8, 85},   {206, 2, 93},   {210, 2, 95},
    {214, 6, 97},   {226, 1, 103},  {228, 1, 104},  {230, 6, 105},  {242, 1, 111},  {244, 1, 112},  {246, 6, 113},
    {258, 1, 119},  {260, 1, 120},  {294, 6, 121},  {306, 1, 127},  {308, 1, 128},
};
std::array<SrcRow, kSrcRows> make_src() {
  std::array<SrcRow, kSrcRows> t{};
  for (int r = 0; r < kSrcRows; ++r) {
    // Preset to "no crosspoint", so a row that the call leaves untouched gets two-byte code 0 and
    // cannot be found by that code.
    uint8_t bank = 0;
    uint16_t xpt = kNoXpt;
    swer_local_src_row(r, &bank, &xpt);
    t[r] = {bank, xpt, 0, static_cast<uint16_t>(xpt == kNoXpt ? 0 : r + 1)};
  }
  for (const HjnRun& u : kHjnRuns)
    for (int i = 0; i < u.count; ++i) t[u.row + i].hjn = static_cast<uint8_t>(u.hjn + i);
  return t;
}
// Built from the router side's constant table, which is constant-initialised.
const std::array<SrcRow, kSrcRows> SrcNameHeader = make_src();

// ---- output source table -----------------------------------------------------------------------
struct OutRow {
  // 0 where the output has no one-byte code. hjn2 is filled in every row and stays at or below
  // 246, so it also fits one byte.
  uint8_t hjn;
  uint16_t hjn2;
  uint8_t bank;
  uint16_t number;
};
constexpr int kOutRows = 196;
constexpr std::array<OutRow, kOutRows> make_out() {
  std::array<OutRow, kOutRows> t{};
  for (int r = 0; r < 48; ++r) t[r] = {static_cast<uint8_t>(r + 1), static_cast<uint16_t>(r + 1), 0x83, static_cast<uint16_t>(r)};
  t[48] = {0x46, 0x46, 0x81, 0};
  t[49] = {0x47, 0x47, 0x82, 0};
  // Rows 50..195 take the two-byte codes 101..246 here. The runs below set only the number and the
  // one-byte code, so these codes and bank 0 stay as written.
  for (int r = 50; r < kOutRows; ++r) t[r] = {0, static_cast<uint16_t>(0x65 + r - 50), 0, 0};
  // Fills consecutive rows with consecutive numbers and one-byte codes; hjn 0 leaves the whole run
  // without a one-byte code. Example: run(72, 8, 0x5000, 0x55) gives rows 72..79 the numbers
  // 0x5000..0x5007 and the codes 0x55..0x5C.
  auto run = [&t](int row, int count, uint16_t number, int hjn) {
    for (int i = 0; i < count; ++i) {
      t[row + i].number = static_cast<uint16_t>(number + i);
      t[row + i].hjn = static_cast<uint8_t>(hjn ? hjn + i : 0);
    }
  };
  run(50, 16, 0x0480, 0);
  run(66, 2, 0x7B01, 0);
  run(68, 1, 0x0810, 0x53);
  run(70, 1, 0x0910, 0x54);
  run(72, 8, 0x5000, 0x55);
  run(80, 12, 0x5008, 0);
  run(92, 2, 0x5080, 0x5D);
  run(94, 2, 0x5082, 0);
  run(96, 2, 0x5100, 0x5F);
  run(98, 2, 0x5102, 0);
  // ME blocks: ME 2..6 then ME 1, with the one-byte codes of MEs 2, 3, 4, 1.
  constexpr struct {
    int row;
    uint16_t base;
    int out_code, code0;
  } kMe[] = {{100, 0x0900, 0x61, 0x67}, {116, 0x0A00, 0x69, 0x6F}, {132, 0x0B00, 0x71, 0x77},
             {148, 0x0C00, 0, 0},       {164, 0x0D00, 0, 0},       {180, 0x0800, 0x79, 0x7F}};
  for (const auto& m : kMe) {
    // Example for base 0x0900 at row 100: rows 100..105 get numbers 0x0920..0x0925 with codes
    // 0x61..0x66, rows 106..107 get 0x0926..0x0927 without a one-byte code, row 112 gets 0x0900
    // with 0x67 and row 114 gets 0x0901 with 0x68.
    run(m.row, 6, static_cast<uint16_t>(m.base + 0x20), m.out_code);
    run(m.row + 6, 2, static_cast<uint16_t>(m.base + 0x26), 0);
    run(m.row + 12, 1, m.base, m.code0);
    run(m.row + 14, 1, static_cast<uint16_t>(m.base + 1), m.code0 ? m.code0 + 1 : 0);
  }
  return t;
}
constexpr std::array<OutRow, kOutRows> OutputAssignTable = make_out();

// ---- bus-bank map ------------------------------------------------------------------------------
constexpr int kBusBanks = 148;
constexpr std::array<uint8_t, kBusBanks> make_banks() {
  std::array<uint8_t, kBusBanks> t{};
  // Banks between the runs, such as 66 or 69, keep 0xFF, which table_assign refuses. The highest
  // mapped block is 165, so the marker cannot be mistaken for a block.
  for (uint8_t& b : t) b = 0xFF;
  constexpr struct {
    int first, last, block;
  } kRuns[] = {{0, 3, 0},       {4, 4, 122},     {5, 5, 153},     {6, 54, 4},      {55, 65, 77},    {67, 68, 88},
               {70, 71, 90},    {73, 74, 92},    {76, 77, 150},   {79, 80, 163},   {82, 85, 94},    {86, 89, 124},
               {90, 93, 110},   {94, 97, 128},   {98, 101, 114},  {102, 105, 132}, {106, 109, 98},  {110, 121, 136},
               {122, 129, 155}, {130, 133, 102}, {134, 134, 152}, {135, 135, 165}, {136, 139, 106}, {140, 141, 148},
               {142, 145, 118}, {146, 146, 123}, {147, 147, 154}};
  // Each run maps its banks to consecutive blocks. Example: bank 10 lies in {6, 54, 4} and becomes
  // block 4 + 10 - 6 = 8.
  for (const auto& r : kRuns)
    for (int i = r.first; i <= r.last; ++i) t[i] = static_cast<uint8_t>(r.block + i - r.first);
  return t;
}
constexpr std::array<uint8_t, kBusBanks> BankBusCtrl_Hjn2 = make_banks();

// One variant's widths and limits.
struct Variant {
  bool two;            // two-byte codes
  uint8_t cmd1;        // write form of CMD1
  int buttons, codes;  // 128/128 or 300/310
  // Counted from 0 as in the frame; sub_table adds 1 before it uses the number.
  int sub_tables;      // highest table index
};
// Both cmd1 values contain the kWrite bit and go into the table replies, so the answer to a main
// table query has the same layout as the frame that would set those values.
constexpr Variant kHjn{false, 0x91, 128, 128, 3}, kHjn2{true, 0xD1, 300, 310, 13};

// A switcher's status image is held at host index 0.
bool switcher_at_host0() {
  // One entry reading 0 is enough. Queries that need the status image stay unanswered otherwise;
  // those that read only setup data do not ask.
  return tallyZvkID[0].load(std::memory_order_relaxed) == 0 || tallyZvkID[1].load(std::memory_order_relaxed) == 0;
}

// Copies the bytes because p need not be aligned, and keeps the host's byte order. Frame codes are
// high byte first and go through code_at instead.
uint16_t host16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// A number of 1 or 2 bytes at `at`, high first.
int code_at(const PktView& f, size_t at, bool two) { return two ? f.be16(at) : f[at]; }

// True means refused, and the value is logged. Both limits are inclusive. Callers join checks with
// ||, so only the first failing one is logged.
bool out_of(int v, int lo, int hi, const char* fn, int line, const char* what) {
  if (v >= lo && v <= hi) return false;
  flog2(kTag, "%s[%d] %s err:%d\n", fn, line, what, v);
  return true;
}

// ---- main table --------------------------------------------------------------------------------
void main_table(const Variant& v, const PktView& f, int length, int channel) {
  constexpr const char* fn = "handleSetupControl_Xpt";
  if (f[4] != 0x80) {
    if (v.two) flog2(kTag, "%s[%d] CMD3 err: 0x%02x \n", fn, __LINE__, f[4]);
    return;
  }
  if ((f[2] & kWrite) == 0) {
    // Seven bytes in both variants, because the button number of a query takes bytes 5 and 6 even
    // where source codes have one byte.
    if (length < 7 || !switcher_at_host0()) return;
    const int button = f.be16(5);
    if (out_of(button, 1, v.buttons, fn, __LINE__, "MinBtn")) return;
    size_t size = 0;
    const uint8_t* e = tlyImg_SysElement(0xB0, button - 1, &size);
    // The last field read below is the 16-bit value at offset 12, so a shorter element cannot be
    // used.
    if (!e || size < 14) return;
    // Bank and crosspoint of the video source, turned into the high-byte-first form the converters
    // expect. A crosspoint of 0x0123 in bank 0 becomes {0x00, 0x01, 0x23}. The key source follows
    // the same way from offsets 9 and 12.
    const uint8_t video[3] = {e[8], static_cast<uint8_t>(host16(e + 10) >> 8), static_cast<uint8_t>(host16(e + 10))};
    const uint8_t key[3] = {e[9], static_cast<uint8_t>(host16(e + 12) >> 8), static_cast<uint8_t>(host16(e + 12))};
    const int vc = v.two ? convertPrimNumToSrcNum2(video) : convertPrimNumToSrcNum(video);
    const int kc = v.two ? convertPrimNumToSrcNum2(key) : convertPrimNumToSrcNum(key);
    // The converters return 0 for an unknown source or one without a code in this variant. The
    // lower limit of 1 catches that, so no reply with code 0 goes out.
    if (out_of(vc, 1, v.codes, fn, __LINE__, "VdoSrc") || out_of(kc, 1, v.codes, fn, __LINE__, "KeySrc")) return;
    if (!v.two) {
      const uint8_t r[] = {0x08, kEa, v.cmd1, 0x11, 0x80, 0x00, static_cast<uint8_t>(button), static_cast<uint8_t>(vc),
                           static_cast<uint8_t>(kc)};
      sioReply(channel, r, sizeof r);
    } else {
      const uint8_t r[] = {0x0A,
                           kEa,
                           v.cmd1,
                           0x11,
                           0x80,
                           static_cast<uint8_t>(button >> 8),
                           static_cast<uint8_t>(button),
                           static_cast<uint8_t>(vc >> 8),
                           static_cast<uint8_t>(vc),
                           static_cast<uint8_t>(kc >> 8),
                           static_cast<uint8_t>(kc)};
      sioReply(channel, r, sizeof r);
    }
    return;
  }
  int button, vc, kc;
  if (!v.two) {
    // Byte 5 is the high half of the button number, and this variant stops at button 128, so only
    // 0 is accepted.
    if (f[5] != 0) return;
    if (length < 9) {
      flog2(kTag, "%s[%d] BC err:%d\n", fn, __LINE__, length);
      return;
    }
    button = f[6], vc = f[7], kc = f[8];
    if (out_of(button, 1, v.buttons, fn, __LINE__, "MinBtn")) return;
  } else {
    if (length < 11) {
      flog2(kTag, "%s[%d] BC err:%d\n", fn, __LINE__, length);
      return;
    }
    button = f.be16(5), vc = f.be16(7), kc = f.be16(9);
    if (out_of(button, 1, v.buttons, fn, __LINE__, "Btn")) return;
  }
  uint8_t vp[3], kp[3];
  (v.two ? convertSrcNumToPrimNum2 : convertSrcNumToPrimNum)(vc, vp);
  (v.two ? convertSrcNumToPrimNum2 : convertSrcNumToPrimNum)(kc, kp);
  // A code outside 1..128 (1..310) or without a source row converts to
  // {FF, FF, FF}: refused.
  if (vp[0] == 0xFF) {
    flog2(kTag, "%s[%d] VideoSrcNum err:%d\n", fn, __LINE__, vc);
    return;
  }
  if (kp[0] == 0xFF) {
    flog2(kTag, "%s[%d] KeySrcNum err:%d\n", fn, __LINE__, kc);
    return;
  }
  // The button stays counted from 1 but goes low byte first: button 300 (0x012C) is sent as 2C 01.
  // The crosspoints are swapped too, since vp and kp hold the high byte in [1] and the low byte in
  // [2].
  const uint8_t cmd[] = {0x0C,  0x00,  0xA1,  0xB0,  0x00,  0x01, static_cast<uint8_t>(button),
                         static_cast<uint8_t>(button >> 8), vp[0], kp[0], vp[2], vp[1], kp[2], kp[1]};
  sendMess_rov3(1, 2, cmd, sizeof cmd);
}

// ---- sub table ---------------------------------------------------------------------------------
int sub_entry(int table, int index) {
  // The master is read as 16-bit words, 300 to a table. Example: table 1, index 4 is word 304, at
  // byte 608. Without a mapped master the result is 0, which the caller's range check refuses.
  const uint8_t* eng = SetupMasterEngBuf;
  if (!eng) return 0;
  return host16(eng + 2 * (static_cast<size_t>(table) * 300 + static_cast<size_t>(index)));
}

void sub_table(const Variant& v, const PktView& f, int length, int channel) {
  constexpr const char* fn = "handleSetupControl_Xpt";
  const bool write = (f[2] & kWrite) != 0;
  // A set carries two more bytes, since the main button number is two bytes long in both variants:
  // bytes 6..7 after a one-byte sub button, bytes 7..8 after a two-byte one.
  const int need = (v.two ? 7 : 6) + (write ? 2 : 0);
  if (length < need) {
    flog2(kTag, "%s[%d] BC err:%d\n", fn, __LINE__, length);
    return;
  }
  const int t = f[4];
  const int s = code_at(f, 5, v.two);
  if (out_of(t, 0, v.sub_tables, fn, __LINE__, write ? "SubTblNum" : "SubTbl") ||
      out_of(s, 1, v.two ? 300 : 128, fn, __LINE__, write ? "SubButtonNum" : "SubBtn"))
    return;
  if (write) {
    const int m = f.be16(v.two ? 7 : 6);
    if (out_of(m, 1, v.two ? 300 : 128, fn, __LINE__, "MainButtonNum")) return;
    // Table, sub button and main button are all passed counted from 1. The read below instead
    // takes an index from 0, hence its s - 1.
    exchangeSubTable_fromSioCmd(t + 1, s, m);
    return;
  }
  // A query for table 0, button 5 reads table 1, index 4. An entry of 0 fails the range check and
  // gets no reply.
  const int m = sub_entry(t + 1, s - 1);
  if (out_of(m, 1, v.two ? 300 : 128, fn, __LINE__, "MinBtn")) return;
  if (!v.two) {
    const uint8_t r[] = {0x07, kEa, v.cmd1, 0x1F, static_cast<uint8_t>(t), static_cast<uint8_t>(s), 0x00,
                         static_cast<uint8_t>(m)};
    sioReply(channel, r, sizeof r);
  } else {
    const uint8_t r[] = {0x08, kEa, v.cmd1, 0x1F, static_cast<uint8_t>(t), static_cast<uint8_t>(s >> 8),
                         static_cast<uint8_t>(s), static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m)};
    sioReply(channel, r, sizeof r);
  }
}

// ---- crosspoint table assignment ---------------------------------------------------------------
constexpr uint16_t kXptTableItem = 0x1002;

void post_table_assign(int block, int table) {
  // The first two bytes equal kXptTableItem with the top bit added, 0x9002, followed by the block
  // and its table.
  const uint8_t data[4] = {0x90, 0x02, static_cast<uint8_t>(block), static_cast<uint8_t>(table)};
  StdMsg_QueueMessage m{};
  m.mtype = 1;
  if (!Menu_GenMsgCreator_create(reinterpret_cast<uint8_t*>(&m.body), sizeof m.body, 10, data, sizeof data)) return;
  // Only the header and the four data bytes are sent, not the whole body. IPC_NOWAIT asks not to
  // wait when the queue is full, so serial command handling is not held up.
  PnlmainMsgq_SendMenu(&m, static_cast<size_t>(kMenuGenMsgHeader + sizeof data), IPC_NOWAIT);
}

void table_assign(const Variant& v, const PktView& f, int length, int channel) {
  constexpr const char* fn = "handleSetupControl_Xpt";
  const bool write = (f[2] & kWrite) != 0;
  if (length < (write ? 6 : 5)) {
    flog2(kTag, "%s[%d] BC err:%d\n", fn, __LINE__, length);
    return;
  }
  int block = f[4];
  if (v.two) {
    if (out_of(f[4], 0, kBusBanks - 1, fn, __LINE__, "BusBnk")) return;
    // The two-byte variant names a bus bank that must be mapped; the one-byte variant gives the
    // block itself. Example: bank 55 becomes block 77. The reply echoes the received byte, not the
    // mapped block.
    block = BankBusCtrl_Hjn2[f[4]];
    if (block == 0xFF) {
      if (!write) flog2(kTag, "%s[%d] BusBnk err:%d\n", fn, __LINE__, f[4]);
      return;
    }
  } else if (out_of(block, 0, 109, fn, __LINE__, write ? "Block" : "BusBnk")) {
    return;
  }
  // One more than the variant's sub_tables, because tables are counted from 1 here and 0 is
  // accepted as well.
  const int max_table = v.two ? 14 : 4;
  if (write) {
    if (out_of(f[5], 0, max_table, fn, __LINE__, "Table")) return;
    post_table_assign(block, f[5]);
    return;
  }
  const int n = tlyStup_Byte(kXptTableItem, static_cast<size_t>(block), 0xFF);
  if (out_of(n, 0, max_table, fn, __LINE__, v.two ? "Block" : "XptTbl")) return;
  const uint8_t r[] = {0x05, kEa, v.cmd1, 0x1D, f[4], static_cast<uint8_t>(n)};
  sioReply(channel, r, sizeof r);
}

// ---- output assignment -------------------------------------------------------------------------
void output_assign(const Variant& v, const PktView& f, int length, int channel) {
  constexpr const char* fn = "handleSetupControl_Xpt";
  const int o = f[4];
  if (out_of(o, 1, 48, fn, __LINE__, "OutNum")) return;
  const bool write = (f[2] & kWrite) != 0;
  if (write) {
    if (length < (v.two ? 7 : 6)) {
      flog2(kTag, "%s[%d] BC err:%d\n", fn, __LINE__, length);
      return;
    }
    const int code = code_at(f, 5, v.two);
    uint8_t key[3] = {0, 0, 0};
    // The test for code 0 is needed because rows without a one-byte code hold 0 and would match
    // it. Example: one-byte code 0x53 finds row 68 and gives the key {0x00, 0x08, 0x10}.
    for (const OutRow& r : OutputAssignTable)
      if ((v.two ? r.hjn2 : r.hjn) == code && code != 0) {
        key[0] = r.bank, key[1] = static_cast<uint8_t>(r.number >> 8), key[2] = static_cast<uint8_t>(r.number);
        break;
      }
    tally_msgq_send_rov3_cmd_setup(code & 0xFF, o, key);
    return;
  }
  if (length < 5 || !switcher_at_host0()) return;
  // Bus outputs only: the output assignment the tally last saw for it.
  const int sw = tallyZvkID[0].load(std::memory_order_relaxed) == 0 ? 0 : 1;
  if (lstOutAsnInf[sw][o - 1] != 2) return;
  size_t size = 0;
  const uint8_t* e = tlyImg_SysElement(0xB4, o - 1, &size);
  if (!e || size < 7) return;
  // The element holds a single number byte, so the high byte is 0. Example: bank 0x83, number 5 is
  // row 5, which is output source code 6.
  const uint8_t key[3] = {e[5], 0, e[6]};
  // Must start at 0: the converters leave it untouched when no row matches, and the range check
  // below then drops the query.
  uint8_t code = 0;
  (v.two ? convertBusBank_AuxToOutSrcNum2 : convertBusBank_AuxToOutSrcNum)(key, &code);
  if (out_of(code, 1, v.two ? 246 : 128, fn, __LINE__, "SrcNum")) return;
  if (!v.two) {
    const uint8_t r[] = {0x05, kEa, v.cmd1, 0x24, static_cast<uint8_t>(o), code};
    sioReply(channel, r, sizeof r);
  } else {
    // The high byte of the code can be a fixed 0, as two-byte output codes end at 246.
    const uint8_t r[] = {0x06, kEa, v.cmd1, 0x24, static_cast<uint8_t>(o), 0x00, code};
    sioReply(channel, r, sizeof r);
  }
}

void setup_tables(const Variant& v, const uint8_t* frame, int length, int channel) {
  const PktView f(frame, static_cast<size_t>(length));
  switch (f[3]) {
    case 0x11: return main_table(v, f, length, channel);
    case 0x1D: return table_assign(v, f, length, channel);
    case 0x1F: return sub_table(v, f, length, channel);
    case 0x24: return output_assign(v, f, length, channel);
    default:
      flog2(kTag, "%s[%d] CMD err: 0x%02x,0x%02x,0x%02x \n", "handleSetupControl_Xpt", __LINE__, f[1], f[2], f[3]);
  }
}

// ---- source names ------------------------------------------------------------------------------
constexpr int kNameMax = 16, kNameCmd = 24;

// Finds the source row of a code, or -1. Code 0 marks rows without a code and so never matches.
// One-byte code 81 and two-byte code 181 both lead to row 180, provided that row has a crosspoint.
int src_row(int code, bool two) {
  for (int r = 0; r < kSrcRows; ++r)
    if (code != 0 && (two ? SrcNameHeader[r].hjn2 : SrcNameHeader[r].hjn) == code) return r;
  return -1;
}

void src_name(bool two, const uint8_t* frame, int length, int channel) {
  const char* fn = two ? "handleSrcNameCmdSio_Hjn2" : "handleSrcNameCmdSio_Hjn";
  const PktView f(frame, static_cast<size_t>(length));
  const int code = code_at(f, 4, two);
  // The name follows the code directly, so it starts one byte later when the code has two bytes.
  const size_t name_at = two ? 6 : 5;
  if ((f[2] & kWrite) == 0) {
    if (length < static_cast<int>(name_at) || !switcher_at_host0()) return;
    if (out_of(code, 1, two ? 310 : 128, fn, __LINE__, "SrcNum")) return;
    const int r = src_row(code, two);
    if (r < 0) return;
    const int prim = SspPrimToPnlPrimNo(SrcNameHeader[r].xpt);
    // A primitive the panel does not know has no name of its own.
    if (prim >= kPrimNoCount) {
      flog2(kTag, "%s[%d] SrcNum err:%d\n", fn, __LINE__, code);
      return;
    }
    size_t room = 0;
    // The name index advances by 294 per bank: primitive 10 of bank 1 is name 304.
    const char* name = tlyImg_PrimName(prim + 294 * SrcNameHeader[r].bank, &room);
    // Counts the name up to its first zero byte, the room reported for it or 16 bytes, whichever
    // comes first. A null name counts as empty and is still answered, with the code alone.
    size_t n = 0;
    while (name && n < room && n < static_cast<size_t>(kNameMax) && name[n] != 0) ++n;
    // Sized for the longer header of 6 bytes plus a full name. The first byte leaves itself out: a
    // 4-character name after a one-byte code gives 5 - 1 + 4 = 8 in a reply of 9 bytes.
    uint8_t reply[6 + kNameMax] = {static_cast<uint8_t>(name_at - 1 + n), kEa, 0xF0, static_cast<uint8_t>(two ? 0x50 : 0x10)};
    reply[4] = f[4];
    if (two) reply[5] = f[5];
    if (n) std::memcpy(reply + name_at, name, n);
    sioReply(channel, reply, static_cast<int>(name_at + n));
    return;
  }
  // The name has no length field; it is whatever follows the code. A one-byte frame of length 9
  // carries 4 characters.
  const int name_len = length - static_cast<int>(name_at);
  if (name_len < 1 || name_len > kNameMax) {
    flog2(kTag, "%s[%d] BC err:%d\n", fn, __LINE__, length);
    return;
  }
  if (out_of(code, 1, two ? 310 : 128, fn, __LINE__, "SrcNum")) return;
  const int r = src_row(code, two);
  if (r < 0) return;
  // The slot of the source's row: both variants name one source the same.
  uint8_t* body = SrcNameSend[r];
  // Clearing the slot first pads a short name with zeros and removes the tail of a longer name
  // left by an earlier set for the same row.
  std::memset(body, 0, tally_sio::kSrcNameBody);
  // kNameCmd, 24, equals the 8 command bytes plus a full 16-byte name, so it stays the same for
  // shorter names.
  const int32_t head[4] = {2, 0, 1, kNameCmd};
  std::memcpy(body, head, sizeof head);
  const SrcRow& s = SrcNameHeader[r];
  // The crosspoint goes low byte first here, the reverse of what convertSrcNumToPrimNum returns.
  const uint8_t cmd[8] = {0x0A, 0x15, 0x00, 0xA1, 0xB5, s.bank, static_cast<uint8_t>(s.xpt), static_cast<uint8_t>(s.xpt >> 8)};
  std::memcpy(body + sizeof head, cmd, sizeof cmd);
  std::memcpy(body + sizeof head + sizeof cmd, frame + name_at, static_cast<size_t>(name_len));
  // Raised last, once the slot is complete; raising it earlier would announce a half-built name
  // command.
  SrcNameSendFlag[r] = 1;
}

}  // namespace

// Gives bank, crosspoint high byte and crosspoint low byte, or three 0xFF bytes for an unknown
// code or 0. main_table tests only out[0], so 0xFF must not become a real bank.
void convertSrcNumToPrimNum(int code, uint8_t out[3]) {
  const int r = src_row(code, false);
  out[0] = out[1] = out[2] = 0xFF;
  if (r >= 0) out[0] = SrcNameHeader[r].bank, out[1] = SrcNameHeader[r].xpt >> 8, out[2] = SrcNameHeader[r].xpt & 0xFF;
}
void convertSrcNumToPrimNum2(int code, uint8_t out[3]) {
  const int r = src_row(code, true);
  out[0] = out[1] = out[2] = 0xFF;
  if (r >= 0) out[0] = SrcNameHeader[r].bank, out[1] = SrcNameHeader[r].xpt >> 8, out[2] = SrcNameHeader[r].xpt & 0xFF;
}
int convertPrimNumToSrcNum(const uint8_t primary[3]) {
  const uint16_t x = static_cast<uint16_t>(primary[1] << 8 | primary[2]);
  // The first matching row wins. Rows without a crosspoint are skipped, or the bytes FF FF would
  // match them. The result can be 0 for a known source too, when its row has no one-byte code.
  for (const SrcRow& r : SrcNameHeader)
    if (r.bank == primary[0] && r.xpt == x && r.xpt != kNoXpt) return r.hjn;
  return 0;
}
int convertPrimNumToSrcNum2(const uint8_t primary[3]) {
  const uint16_t x = static_cast<uint16_t>(primary[1] << 8 | primary[2]);
  for (const SrcRow& r : SrcNameHeader)
    if (r.bank == primary[0] && r.xpt == x && r.xpt != kNoXpt) return r.hjn2;
  return 0;
}
// Writes *out only on a match, so the caller must preset it. Example: {0x81, 0, 0} finds row 48
// and gives 0x46.
void convertBusBank_AuxToOutSrcNum(const uint8_t key[3], uint8_t* out) {
  for (const OutRow& r : OutputAssignTable)
    if (r.bank == key[0] && r.number == (key[1] << 8 | key[2])) {
      *out = r.hjn;
      return;
    }
}
// Same lookup and same untouched *out on a miss. The cast to one byte loses nothing, because the
// table's two-byte codes end at 246.
void convertBusBank_AuxToOutSrcNum2(const uint8_t key[3], uint8_t* out) {
  for (const OutRow& r : OutputAssignTable)
    if (r.bank == key[0] && r.number == (key[1] << 8 | key[2])) {
      *out = static_cast<uint8_t>(r.hjn2);
      return;
    }
}

// The entry point, not the frame, decides the code width for the table commands: this one for
// one-byte codes, the next for two-byte codes.
void handleSetupControl_Xpt(const uint8_t* frame, int length, int channel) { setup_tables(kHjn, frame, length, channel); }
void handleSetupControl_Xpt2(const uint8_t* frame, int length, int channel) { setup_tables(kHjn2, frame, length, channel); }

// For names the command byte itself gives the width: 0x10 for one-byte codes, 0x50 for two-byte
// codes.
void handleSetupControl_SrcName(const uint8_t* frame, int length, int channel) {
  const PktView f(frame, static_cast<size_t>(length));
  if (f[3] == 0x10) return src_name(false, frame, length, channel);
  if (f[3] == 0x50) return src_name(true, frame, length, channel);
  flog2(kTag, "%s[%d] CMD err: 0x%02x,0x%02x,0x%02x \n", __func__, __LINE__, f[1], f[2], f[3]);
}


