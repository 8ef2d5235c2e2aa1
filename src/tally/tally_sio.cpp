#include "tally/tally_sio.h"

#include <array>
#include <atomic>
#include <cstring>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "common/flog.h"
#include "common/msgq.h"
#include "duv_cmd/zvkbuf.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "tally/tally_decode.h"
#include "tally/sio_dispatch.h"
#include "tally/sio_xpt.h"
#include "tally/tally_links.h"
#include "tally/tally_setup.h"
#include "tally/tally_thread.h"

using namespace tally_sio;

uint16_t SendDataLength_SerialOut[4];
uint8_t SrcNameSend[kSrcNameSlots][kSrcNameBody];
uint16_t CrtSendCheck;

namespace {

constexpr uint16_t kNone = 0xFFFF;

// A run of rows: `count` codes from `code` naming the crosspoints from `xpt`.
struct Run {
  uint16_t code, xpt, count;
};
template <size_t N, size_t R>
constexpr std::array<XptTransRow, N> rows_of(const Run (&runs)[R]) {
  std::array<XptTransRow, N> t{};
  size_t k = 0;
  for (const Run& r : runs)
    for (uint16_t i = 0; i < r.count && k < N; ++i) t[k++] = {static_cast<uint16_t>(r.code + i), static_cast<uint16_t>(r.xpt + i)};
  return t;
}

constexpr Run kHjnRuns[] = {
    {0x01, 0, 63},       {0x64, 63, 12},      {0x73, 75, 1},       {0x7C, 76, 4},       {0x41, 0x7B01, 1},
    {0x40, 0x7B02, 1},   {0x42, 0x0810, 1},   {0x43, 0x0910, 1},   {0x44, 0x0924, 1},   {0x45, 0x0A24, 1},
    {0x46, 0x0B24, 1},   {0x4C, 0x0824, 1},   {0x56, 0x0825, 1},   {0x57, 0x0925, 1},   {0x58, 0x0A25, 1},
    {0x59, 0x0B25, 1},   {0x5A, 0x5000, 8},   {0x62, 0x5080, 1},   {0x63, 0x5081, 1},   {0x74, 0x0800, 1},
    {0x75, 0x0801, 1},   {0x78, 0x0900, 1},   {0x79, 0x0901, 1},   {0x76, 0x0A00, 1},   {0x77, 0x0A01, 1},
    {0x7A, 0x0B00, 1},   {0x7B, 0x0B01, 1},   {0x47, 0xF000, 1},   {0x49, 0xF001, 1},   {0x4A, 0xF002, 1},
    {0x4B, 0xF003, 1},   {0x48, 0xF008, 1},   {0x70, 0xF009, 1},   {0x71, 0xF00A, 1},   {0x72, 0xF00B, 1},
    {0x52, 0xF00C, 1},   {0x53, 0xF00E, 1},   {0x54, 0xF010, 1},   {0x55, 0xF012, 1},   {0x4D, 0xF00D, 1},
    {0x4F, 0xF00F, 1},   {0x50, 0xF011, 1},   {0x51, 0xF013, 1},   {0x41, 0xFFFF, 1},
};
constexpr Run kHjn2Runs[] = {
    {0x0001, 0, 160},      {0x00A1, 0x0410, 4},  {0x00A5, 0x0480, 16}, {0x00B5, 0x7B01, 2},  {0x00B7, 0x0810, 1},
    {0x00B9, 0x0910, 1},   {0x00BB, 0x5000, 20}, {0x00CF, 0x5080, 4},  {0x00D3, 0x5100, 4},  {0x0127, 0x0820, 8},
    {0x0133, 0x0800, 1},   {0x0135, 0x0801, 1},  {0x00D7, 0x0920, 8},  {0x00E3, 0x0900, 1},  {0x00E5, 0x0901, 1},
    {0x00E7, 0x0A20, 8},   {0x00F3, 0x0A00, 1},  {0x00F5, 0x0A01, 1},  {0x00F7, 0x0B20, 8},  {0x0103, 0x0B00, 1},
    {0x0105, 0x0B01, 1},   {0x0107, 0x0C20, 8},  {0x0113, 0x0C00, 1},  {0x0115, 0x0C01, 1},  {0x0117, 0x0D20, 8},
    {0x0123, 0x0D00, 1},   {0x0125, 0x0D01, 1},  {0x00B5, 0xFFFF, 1},  {0x0000, 0xFFFF, 1},
};
template <size_t R>
constexpr size_t rows_in(const Run (&runs)[R]) {
  size_t n = 0;
  for (const Run& r : runs) n += r.count;
  return n;
}
static_assert(rows_in(kHjnRuns) == kHjnRows, "one-byte table rows");
// The rows after the last run stay {0, 0}: crosspoint 0 always matches
// the first row before them.
constexpr size_t kHjn2Used = rows_in(kHjn2Runs);
static_assert(kHjn2Used == 274, "two-byte table rows in use");

// The serial tally message on the tally queue, from the category on.
constexpr size_t kBodyHead = 16;  // category, sub-category, DCU unit, packet length

constexpr uint8_t kPathOutAssign[] = {0xA1, 0x92, 0x0B};

// The output assignment item, found once (the first reader finds it).
const TlyRov3Item& out_assign() {
  static const TlyRov3Item kFound = tlyImg_Rov3Find(kPathOutAssign, 3);
  return kFound;
}

int32_t get32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void to_editor(int channel, const uint8_t* frame, int length) {
  if (auto f = Tally_Links().addSioOutputData) f(channel, frame, length);
}

// Looks x up in the second column; false when no row has it.
bool code_of(const XptTransRow* rows, size_t n, uint16_t x, uint16_t* code) {
  for (size_t i = 0; i < n; ++i)
    if (rows[i].xpt == x) {
      *code = rows[i].code;
      return true;
    }
  return false;
}

// The switcher whose crosspoints are returned, or -1: the one in host slot 1.
int return_switcher() {
  const uint8_t a = tallyZvkID[0].load(std::memory_order_relaxed), b = tallyZvkID[1].load(std::memory_order_relaxed);
  if (a != 0 && b != 0) return -1;
  return a == 0 ? 0 : 1;
}

// The crosspoint word of the record's bus key, read from host slot 1's
// image; false when the key or its bus entry is not known.
bool crosspoint_of(int sw, const uint8_t* rec, uint16_t* x) {
  const int key = rec[14] | rec[15] << 8;
  if (key >= tally_decode::kBusKeys) return false;
  const XptPaino p = xpt_paino[sw][key];
  if (p.entry == 0) return false;
  int kind = 0;
  return tlyImg_PairInfo(p.entry, p.half != 0 ? 1 : 0, &kind, x);
}

// Re-entry crosspoints of the first four banks' outputs name the output's
// assigned ME crosspoint; false when the output is unassigned.
bool resolve_reentry(uint16_t* x) {
  static constexpr uint16_t kBase[4] = {0x820, 0x920, 0xA20, 0xB20};
  int bank = -1;
  for (int b = 0; b < 4; ++b)
    if (*x >= kBase[b] && *x <= kBase[b] + 5) bank = b;
  if (bank < 0) return true;
  const int k = 6 * bank + (*x - kBase[bank]);
  size_t size = 0;
  const uint8_t* e = tlyImg_ItemElement(ZvkXBuf_TallyUnit(1), out_assign(), k, &size);
  if (!e || size < 8 || e[2] != 0xA1) return false;
  const uint8_t d = e[7];
  if (d == 255) return false;
  const int table = d / 32, col = d % 32;
  auto pick = [&](const uint16_t* row, int width) { return col < width ? row[col] : kNone; };
  switch (table) {
    case 0: *x = pick(ScuXptData_Pgm[bank], 6); break;
    case 1: *x = pick(ScuXptData_Pvw[bank], 6); break;
    case 2: *x = pick(ScuXptData_KeyPvw[bank], 3); break;
    case 3: *x = pick(ScuXptData_Clean[bank], 3); break;
    default: break;
  }
  return true;
}

bool over_budget() {
  for (uint16_t n : SendDataLength_SerialOut)
    if (n > kBudget) return true;
  return false;
}

// Sends `frame` on every channel the record enables.
void send_frame(const uint8_t* rec, const uint8_t* frame, int length) {
  for (int ch = 0; ch < 6; ++ch) {
    if (rec[ch] == 0) continue;
    if (ch >= 4) {
      to_editor(ch - 4, frame, length);
      continue;
    }
    addDcuOutputData(ch, frame, length);
    SendDataLength_SerialOut[ch] = static_cast<uint16_t>(SendDataLength_SerialOut[ch] + length);
  }
}

// One variant's pass, ended early when a DCU channel's budget is spent.
void xpt_return_pass(uint8_t (*records)[kRecordBytes], int n, int value_bytes) {
  const int sw = return_switcher();
  for (int r = 0; r < n; ++r) {
    uint8_t* rec = records[r];
    std::atomic_ref<uint8_t> armed(rec[6]);
    if (armed.load(std::memory_order_acquire) == 0) continue;
    const int c = rec[7];
    // The frame and its last value must stay before the bus key.
    if (c < 2 || 8 + c + value_bytes > 14) continue;
    uint16_t x = 0;
    if (sw < 0 || !crosspoint_of(sw, rec, &x)) continue;
    const int key = rec[14] | rec[15] << 8;
    const bool high = HighTallyFlag[key].load(std::memory_order_relaxed) != 0;
    uint8_t value[2];
    if (value_bytes == 1) {
      if (!resolve_reentry(&x)) continue;
      uint16_t code = 0x41;
      code_of(XptTransTbl_HjnAndScu.data(), XptTransTbl_HjnAndScu.size(), x, &code);
      if (code == 0xFF) continue;
      value[0] = static_cast<uint8_t>(code | (high ? 0x80 : 0));
    } else {
      uint16_t code = 0x00B5;
      code_of(XptTransTbl_HjnAndScu2.data(), kHjn2Used, x, &code);
      if (code == 0xFFFF) continue;
      value[0] = static_cast<uint8_t>((code >> 8) | (high ? 0x80 : 0));
      value[1] = static_cast<uint8_t>(code);
    }
    if (std::memcmp(rec + 8 + c, value, static_cast<size_t>(value_bytes)) == 0) continue;
    if (over_budget()) return;
    uint8_t frame[16];
    frame[0] = static_cast<uint8_t>(c + value_bytes);
    std::memcpy(frame + 1, rec + 8, static_cast<size_t>(c));
    frame[2] |= 0x80;
    std::memcpy(frame + 1 + c, value, static_cast<size_t>(value_bytes));
    std::memcpy(rec + 8 + c, value, static_cast<size_t>(value_bytes));
    armed.store(0, std::memory_order_release);
    send_frame(rec, frame, c + 1 + value_bytes);
  }
}

}  // namespace

const std::array<XptTransRow, kHjnRows> XptTransTbl_HjnAndScu = rows_of<kHjnRows>(kHjnRuns);
const std::array<XptTransRow, kHjn2Rows> XptTransTbl_HjnAndScu2 = rows_of<kHjn2Rows>(kHjn2Runs);
const uint16_t ScuXptData_Pgm[4][6] = {{0xF000, 0xF000, 0xF000, 0xF000, kNone, kNone},
                                       {0xF001, 0xF001, 0xF001, 0xF001, kNone, kNone},
                                       {0xF002, 0xF002, 0xF002, 0xF002, kNone, kNone},
                                       {0xF003, 0xF003, 0xF003, 0xF003, kNone, kNone}};
const uint16_t ScuXptData_Pvw[4][6] = {{0xF00C, kNone, kNone, kNone, kNone, kNone},
                                       {0xF00E, kNone, kNone, kNone, kNone, kNone},
                                       {0xF010, kNone, kNone, kNone, kNone, kNone},
                                       {0xF012, kNone, kNone, kNone, kNone, kNone}};
const uint16_t ScuXptData_KeyPvw[4][3] = {
    {0xF00D, 0xF00D, kNone}, {0xF00F, 0xF00F, kNone}, {0xF011, 0xF011, kNone}, {0xF013, 0xF013, kNone}};
const uint16_t ScuXptData_Clean[4][3] = {
    {0xF008, kNone, kNone}, {0xF009, kNone, kNone}, {0xF00A, kNone, kNone}, {0xF00B, kNone, kNone}};

int tallySio_Channel(int unit, int port) {
  for (int ch = 0; ch < 6; ++ch)
    if (TargetHjn_Xpt[ch].unit == (unit & 0xFF) && TargetHjn_Xpt[ch].port == port) return ch;
  return -1;
}

int tallySio_HandleBody(const uint8_t* body, size_t size) {
  if (!body || size < kBodyHead) {
    flog2("tally", "tally queue: short message of %zu bytes dropped\n", size);
    return 0;
  }
  if (get32(body) != 8) return 0;
  const int unit = get32(body + 8);
  const int32_t n = get32(body + 12);
  const uint8_t* pkt = body + kBodyHead;
  // The packet must lie within what was received, and the editor frame
  // (its own count byte and that many bytes, from packet byte 6) within
  // the packet.
  if (n < 7 || static_cast<size_t>(n) + kBodyHead > size || 6 + pkt[6] + 1 > n) {
    flog2("tally", "tally queue: serial frame of unit %d with bad length %d (%zu received) dropped\n", unit, n, size);
    return 0;
  }
  const int ch = tallySio_Channel(unit, pkt[3]);
  if (ch < 0) return 0;
  if (auto f = Tally_Links().notifySioInput) f(pkt + 6, pkt[6] + 1, ch);
  return 1;
}

void tallySio_DrainQueue() {
  const int id = TallyMsgq_GetId();
  if (id < 0) return;
  struct {
    long mtype;
    uint8_t body[kSrcNameBody];
  } m;
  for (;;) {
    // The serial frames only: the menu's items on the same queue wait for
    // the start of the next pass (tallyStupCmd_TakePosted).
    const int got = Msgq_ReceiveType(id, kTallyMsgSerial, &m, kSrcNameBody);
    if (got < 0) break;
    tallySio_HandleBody(m.body, static_cast<size_t>(got));
  }
}

void tallySio_SourceNames() {
  const uint16_t i = CrtSendCheck < kSrcNameSlots ? CrtSendCheck : 0;
  if (SrcNameSendFlag[i] == 1) {
    SrcNameSendFlag[i] = 0;
    CmdCtrlMsg m{};
    static_assert(sizeof m - offsetof(CmdCtrlMsg, category) >= kSrcNameBody, "body fits");
    std::memcpy(&m.category, SrcNameSend[i], kSrcNameBody);
    m.type = 1;
    m.target = 1;
    if (m.length < 0 || m.length > kCmdCtrlDataMax)
      flog2("tally", "source name slot %u: bad length %d dropped\n", i, m.length);
    else if (CmdCtrlMsgq_Send(&m, static_cast<size_t>(m.length) + kCmdCtrlHeaderBytes, 0) != 0)
      flog2("tally", "source name slot %u: command queue full\n", i);
  }
  CrtSendCheck = static_cast<uint16_t>(i >= kSrcNameSlots - 1 ? 0 : i + 1);
}

void tallySio_XptReturn() {
  // A spent budget ends each variant's pass (the counters stay until the
  // end of the field, so the two-byte pass then sends nothing either).
  xpt_return_pass(SerialOutCtrl_Hjn, kHjnRecords, 1);
  xpt_return_pass(SerialOutCtrl_Hjn2, kHjn2Records, 2);
  std::memset(SendDataLength_SerialOut, 0, sizeof SendDataLength_SerialOut);
}

void tallySio_ResetForTest() {
  sioXpt_InitTables();
  std::memset(SendDataLength_SerialOut, 0, sizeof SendDataLength_SerialOut);
  std::memset(SrcNameSendFlag, 0, sizeof SrcNameSendFlag);
  CrtSendCheck = 0;
}
