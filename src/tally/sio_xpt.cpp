#include "tally/sio_xpt.h"

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "tally/tally_owners.h"
#include "tally/tally_sio.h"

using namespace tally_sio;

namespace {

constexpr char kTag[] = "tally";
constexpr uint8_t kWrite = 0x80, kNoCode = 0xFF, kFmCmd2 = 0x10;
constexpr uint16_t kNoXpt = 0xFFFF;
constexpr int kHjnMes = 4, kHjn2Mes = 6, kHjnPerMe = 13, kHjn2PerMe = 24;
constexpr int kSendFlag = 6, kWidth = 7, kTemplate = 8, kBusLo = 14, kBusHi = 15;

// One bus kind of an ME: its entry offset within the ME's block and its
// CMD1 (read form) in each variant (-1: not in the one-byte variant), and
// its offset from the ME's switcher bus base.
struct MeBus {
  int hjn_entry;
  uint8_t hjn_cmd1;
  int hjn2_entry;
  uint8_t hjn2_cmd1;
  int bus;
};
enum MeBusKind {
  kBkgdA, kBkgdB, kKey1Fill, kKey1Src, kKey2Fill, kKey2Src, kKey3Fill, kKey3Src, kKey4Fill, kKey4Src,
  kUtil1, kUtil2, kUtil3, kDmeVideo, kDmeKey, kDmeExt, kKey5Fill, kKey5Src, kKey6Fill, kKey6Src,
  kKey7Fill, kKey7Src, kKey8Fill, kKey8Src, kMeBusKinds
};
constexpr MeBus kMeBuses[kMeBusKinds] = {
    {0, 0x00, 0, 0x40, 0},    {1, 0x01, 1, 0x41, 2},    {2, 0x07, 2, 0x47, 10},   {3, 0x08, 3, 0x48, 11},
    {4, 0x0D, 4, 0x4D, 12},   {5, 0x0E, 5, 0x4E, 13},   {6, 0x09, 6, 0x49, 14},   {7, 0x0A, 7, 0x4A, 15},
    {8, 0x0B, 8, 0x4B, 16},   {9, 0x0C, 9, 0x4C, 17},   {10, 0x0F, 10, 0x4F, 4},  {11, 0x10, 11, 0x42, 6},
    {12, 0x11, 12, 0x46, 8},  {-1, 0, 13, 0x43, 26},    {-1, 0, 14, 0x44, 28},    {-1, 0, 15, 0x45, 30},
    {-1, 0, 16, 0x50, 18},    {-1, 0, 17, 0x51, 19},    {-1, 0, 18, 0x56, 20},    {-1, 0, 19, 0x57, 21},
    {-1, 0, 20, 0x52, 22},    {-1, 0, 21, 0x53, 23},    {-1, 0, 22, 0x54, 24},    {-1, 0, 23, 0x55, 25},
};
// Switcher bus base of MEs 1 to 6.
constexpr int kMeBase[kHjn2Mes] = {248, 88, 120, 152, 184, 216};

// AUX effect addresses and the frame memory and CCR buses.
constexpr uint8_t kAuxFirst = 0x30, kAuxLow = 0x3E, kAuxMid = 0x3F, kAuxHigh = 0x40, kAuxLast2 = 0x60, kAuxLast = 0x68;
constexpr uint8_t kFm1 = 0x14, kCcr = 0x29;
constexpr int kHjnAux = 52, kHjnAuxMid = 108, kHjnAuxHigh = 67, kHjnFm = 109, kHjnCcr = 111;
constexpr int kHjn2Aux = 144, kHjn2AuxMid = 192, kHjn2AuxHigh = 159, kHjn2Fm = 193, kHjn2Ccr = 195;
constexpr int kBusFm = 282, kBusCcr = 286;

// The AUX bus of an effect address (0x61-0x68 only in the one-byte table).
constexpr int aux_bus(int ea) {
  return ea <= kAuxLow ? ea - kAuxFirst : ea == kAuxMid ? 48 : ea <= kAuxLast2 ? 15 + ea - kAuxHigh : 50 + ea - 0x61;
}

using Table = uint8_t[kRecordBytes];

// One entry: template (EA, CMD1 and, for the frame memory, CMD2), last
// code 255, filler 0xFF, bus number least significant byte first.
constexpr void set_entry(Table& rec, uint8_t ea, uint8_t cmd1, bool fm, int bus) {
  for (int i = 0; i < kRecordBytes; ++i) rec[i] = 0;
  const int w = fm ? 3 : 2;
  rec[kWidth] = static_cast<uint8_t>(w);
  rec[kTemplate] = ea;
  rec[kTemplate + 1] = cmd1;
  if (fm) rec[kTemplate + 2] = kFmCmd2;
  for (int i = kTemplate + w; i < kBusLo; ++i) rec[i] = kNoCode;
  rec[kBusLo] = static_cast<uint8_t>(bus);
  rec[kBusHi] = static_cast<uint8_t>(bus >> 8);
}

struct Tables {
  Table hjn[kHjnRecords];
  Table hjn2[kHjn2Records];
};

constexpr Tables make_tables() {
  Tables t{};
  for (int me = 0; me < kHjn2Mes; ++me)
    for (const MeBus& b : kMeBuses) {
      if (me < kHjnMes && b.hjn_entry >= 0)
        set_entry(t.hjn[kHjnPerMe * me + b.hjn_entry], static_cast<uint8_t>(me), b.hjn_cmd1, false, kMeBase[me] + b.bus);
      set_entry(t.hjn2[kHjn2PerMe * me + b.hjn2_entry], static_cast<uint8_t>(me), b.hjn2_cmd1, false,
                kMeBase[me] + b.bus);
    }
  for (int ea = kAuxFirst; ea <= kAuxLast; ++ea) {
    const int hjn = ea <= kAuxLow ? kHjnAux + ea - kAuxFirst : ea == kAuxMid ? kHjnAuxMid : kHjnAuxHigh + ea - kAuxHigh;
    set_entry(t.hjn[hjn], static_cast<uint8_t>(ea), 0x00, false, aux_bus(ea));
    if (ea > kAuxLast2) continue;
    const int hjn2 = ea <= kAuxLow ? kHjn2Aux + ea - kAuxFirst : ea == kAuxMid ? kHjn2AuxMid : kHjn2AuxHigh + ea - kAuxHigh;
    set_entry(t.hjn2[hjn2], static_cast<uint8_t>(ea), 0x40, false, aux_bus(ea));
  }
  for (int i = 0; i < 2; ++i) {
    set_entry(t.hjn[kHjnFm + i], static_cast<uint8_t>(kFm1 + i), 0x00, true, kBusFm + 2 * i);
    set_entry(t.hjn2[kHjn2Fm + i], static_cast<uint8_t>(kFm1 + i), 0x40, true, kBusFm + 2 * i);
    set_entry(t.hjn[kHjnCcr + i], kCcr, static_cast<uint8_t>(i), false, kBusCcr + i);
  }
  for (int i = 0; i < 4; ++i) set_entry(t.hjn2[kHjn2Ccr + i], kCcr, static_cast<uint8_t>(0x40 + i), false, kBusCcr + i);
  return t;
}
constexpr Tables kStart = make_tables();

SioXptRecorder g_recorder = nullptr;

void request(int bus, uint16_t xpt) {
  if (g_recorder)
    g_recorder(bus, xpt);
  else
    xpt_chgreq_fromSio(bus, xpt);
}

void raise_send_flag(uint8_t* rec) { std::atomic_ref<uint8_t>(rec[kSendFlag]).store(1, std::memory_order_release); }

// A read: the entry's crosspoint goes to `channel` at the next serial-out
// pass, sent again even when it did not change.
void arm_read(uint8_t* rec, int code_bytes, int channel) {
  std::memset(rec + kTemplate + rec[kWidth], kNoCode, static_cast<size_t>(code_bytes));
  rec[channel] = 1;
  raise_send_flag(rec);
}

// A one-byte ME output code's crosspoint: the first output of its ME
// whose assignment gives that output kind at a position whose lookup
// value is the code's; kNoXpt when none.
uint16_t me_output_xpt(uint16_t value) {
  struct Kind {
    const uint16_t* rows;
    int width;
  };
  const Kind kinds[] = {{&ScuXptData_Pgm[0][0], 6}, {&ScuXptData_Pvw[0][0], 6}, {&ScuXptData_KeyPvw[0][0], 3},
                        {&ScuXptData_Clean[0][0], 3}};
  int me = -1;
  for (const Kind& k : kinds)
    for (int m = 0; m < kHjnMes && me < 0; ++m)
      for (int i = 0; i < k.width; ++i)
        if (k.rows[m * k.width + i] == value) me = m;
  if (me < 0) return kNoXpt;
  for (int j = 0; j < 6; ++j) {
    size_t size = 0;
    const uint8_t* e = tlyImg_Rov3Element(0xA1, 0x92, 0x0B, 6 * me + j, &size);
    // An element that never arrived (no group byte) carries no assignment.
    if (!e || size < 8 || e[2] != 0xA1) continue;
    const uint8_t d = e[7];
    const int kind = d / 32, pos = d % 32;
    if (d == 0xFF || kind >= 4 || pos >= kinds[kind].width) continue;
    if (kinds[kind].rows[me * kinds[kind].width + pos] == value) return static_cast<uint16_t>(0x0820 + 0x100 * me + j);
  }
  return kNoXpt;
}

// Looks up the code; kNoXpt when no row has it.
uint16_t xpt_of(const XptTransRow* rows, size_t n, uint16_t code) {
  for (size_t i = 0; i < n; ++i)
    if (rows[i].code == code) return rows[i].xpt;
  return kNoXpt;
}

bool is_me_output(uint16_t xpt) { return xpt >= 0xF000 && xpt <= 0xF013; }

void hjn1_me(const uint8_t* frame, int length, int channel, MeBusKind kind) {
  const PktView f(frame, static_cast<size_t>(length));
  if (f[1] >= kHjnMes) {
    flog2(kTag, "%s[%d] eff err:%d\n", "handleCmdSio_Hjn1", __LINE__, f[1]);
    return;
  }
  handleCmdSio_Hjn(frame, length, channel, kHjnPerMe * f[1] + kMeBuses[kind].hjn_entry);
}

void hjn2_me(const uint8_t* frame, int length, int channel, MeBusKind kind) {
  const uint8_t me = sio_eff2_me_get(frame);
  if (me == 0xFF) return;
  handleCmdSio_Hjn2(frame, length, channel, kHjn2PerMe * me + kMeBuses[kind].hjn2_entry);
}

uint8_t* find_bus(Table* table, int n, int bus) {
  for (int i = 0; i < n; ++i)
    if ((table[i][kBusLo] | table[i][kBusHi] << 8) == bus) return table[i];
  return nullptr;
}

}  // namespace

uint8_t SerialOutCtrl_Hjn[kHjnRecords][kRecordBytes];
uint8_t SerialOutCtrl_Hjn2[kHjn2Records][kRecordBytes];

void sioXpt_InitTables() {
  std::memcpy(SerialOutCtrl_Hjn, kStart.hjn, sizeof SerialOutCtrl_Hjn);
  std::memcpy(SerialOutCtrl_Hjn2, kStart.hjn2, sizeof SerialOutCtrl_Hjn2);
}

// Start values before any thread runs.
[[maybe_unused]] static const bool kInitialised = (sioXpt_InitTables(), true);

void sioXpt_RecordForTest(SioXptRecorder recorder) { g_recorder = recorder; }

void handleCmdSio_Hjn(const uint8_t* frame, int length, int channel, int entry) {
  if (entry < 0 || entry >= kHjnRecords || channel < 0 || channel > 5 || length < 3) return;
  const PktView f(frame, static_cast<size_t>(length));
  uint8_t* rec = SerialOutCtrl_Hjn[entry];
  if ((f[2] & kWrite) == 0) return arm_read(rec, 1, channel);
  const int w = rec[kWidth];
  if (f[0] != w + 1) {
    flog2(kTag, "%s[%d] Write BC err:%d\n", __func__, __LINE__, f[0]);
    return;
  }
  const uint8_t code = f[static_cast<size_t>(length - 1)];
  uint16_t xpt = xpt_of(XptTransTbl_HjnAndScu.data(), XptTransTbl_HjnAndScu.size(), code);
  if (is_me_output(xpt)) xpt = me_output_xpt(xpt);
  if (xpt == kNoXpt) return;
  request(rec[kBusLo] | rec[kBusHi] << 8, xpt);
  uint8_t* last = rec + kTemplate + w;
  if ((*last & 0x7F) == code) *last = kNoCode;
  rec[channel] = 1;
  raise_send_flag(rec);
}

void handleCmdSio_Hjn2(const uint8_t* frame, int length, int channel, int entry) {
  if (entry < 0 || entry >= kHjn2Records || channel < 0 || channel > 5 || length < 3) return;
  const PktView f(frame, static_cast<size_t>(length));
  uint8_t* rec = SerialOutCtrl_Hjn2[entry];
  if ((f[2] & kWrite) == 0) return arm_read(rec, 2, channel);
  const int w = rec[kWidth];
  if (f[0] != w + 2) {
    flog2(kTag, "%s[%d] Write BC err:%d\n", __func__, __LINE__, f[0]);
    return;
  }
  const uint16_t code = f.be16(static_cast<size_t>(length - 2));
  const uint16_t xpt = xpt_of(XptTransTbl_HjnAndScu2.data(), XptTransTbl_HjnAndScu2.size(), code);
  if (xpt == kNoXpt) return;
  request(rec[kBusLo] | rec[kBusHi] << 8, xpt);
  uint8_t* last = rec + kTemplate + w;
  if ((last[0] & 0x7F) == (code >> 8) && last[1] == (code & 0xFF)) last[0] = last[1] = kNoCode;
  rec[channel] = 1;
  raise_send_flag(rec);
}

void setSendFlag_SerialOut(int bus) {
  if (uint8_t* rec = find_bus(SerialOutCtrl_Hjn, kHjnRecords, bus)) raise_send_flag(rec);
}

void setSendFlag_SerialOut2(int bus) {
  if (uint8_t* rec = find_bus(SerialOutCtrl_Hjn2, kHjn2Records, bus)) raise_send_flag(rec);
}

uint8_t sio_eff2_me_get(const uint8_t* frame) {
  const uint8_t ea = frame ? frame[1] : 0xFF;
  if (ea < kHjn2Mes) return ea;
  flog2(kTag, "%s[%d] eff err:%d\n", __func__, __LINE__, ea);
  return 0xFF;
}

#define SIO_HJN1_ME(name, kind) \
  void handleCmdSio_Hjn1_ME_BUS_##name(const uint8_t* f, int n, int ch) { hjn1_me(f, n, ch, kind); }
#define SIO_HJN2_ME(name, kind) \
  void handleCmdSio_Hjn2_ME_BUS_##name(const uint8_t* f, int n, int ch) { hjn2_me(f, n, ch, kind); }
SIO_HJN1_ME(BKGDA, kBkgdA)
SIO_HJN1_ME(BKGDB, kBkgdB)
SIO_HJN1_ME(KEY1_FILL, kKey1Fill)
SIO_HJN1_ME(KEY1_SOURCE, kKey1Src)
SIO_HJN1_ME(KEY2_FILL, kKey2Fill)
SIO_HJN1_ME(KEY2_SOURCE, kKey2Src)
SIO_HJN1_ME(KEY3_FILL, kKey3Fill)
SIO_HJN1_ME(KEY3_SOURCE, kKey3Src)
SIO_HJN1_ME(KEY4_FILL, kKey4Fill)
SIO_HJN1_ME(KEY4_SOURCE, kKey4Src)
SIO_HJN1_ME(UTILITY1, kUtil1)
SIO_HJN1_ME(UTILITY2, kUtil2)
SIO_HJN1_ME(UTILITY3, kUtil3)
SIO_HJN2_ME(BKGDA, kBkgdA)
SIO_HJN2_ME(BKGDB, kBkgdB)
SIO_HJN2_ME(KEY1_FILL, kKey1Fill)
SIO_HJN2_ME(KEY1_SOURCE, kKey1Src)
SIO_HJN2_ME(KEY2_FILL, kKey2Fill)
SIO_HJN2_ME(KEY2_SOURCE, kKey2Src)
SIO_HJN2_ME(KEY3_FILL, kKey3Fill)
SIO_HJN2_ME(KEY3_SOURCE, kKey3Src)
SIO_HJN2_ME(KEY4_FILL, kKey4Fill)
SIO_HJN2_ME(KEY4_SOURCE, kKey4Src)
SIO_HJN2_ME(KEY5_FILL, kKey5Fill)
SIO_HJN2_ME(KEY5_SOURCE, kKey5Src)
SIO_HJN2_ME(KEY6_FILL, kKey6Fill)
SIO_HJN2_ME(KEY6_SOURCE, kKey6Src)
SIO_HJN2_ME(KEY7_FILL, kKey7Fill)
SIO_HJN2_ME(KEY7_SOURCE, kKey7Src)
SIO_HJN2_ME(KEY8_FILL, kKey8Fill)
SIO_HJN2_ME(KEY8_SOURCE, kKey8Src)
SIO_HJN2_ME(UTILITY1, kUtil1)
SIO_HJN2_ME(UTILITY2, kUtil2)
SIO_HJN2_ME(UTILITY3, kUtil3)
SIO_HJN2_ME(DME_VIDEO, kDmeVideo)
SIO_HJN2_ME(DME_KEY, kDmeKey)
SIO_HJN2_ME(DME_EXT_DME, kDmeExt)
#undef SIO_HJN1_ME
#undef SIO_HJN2_ME

void handleCmdSio_Hjn1_AUX_BUS(const uint8_t* frame, int length, int channel) {
  const uint8_t ea = frame[1];
  if (ea < kAuxFirst || ea > kAuxLast2) return;
  const int entry = ea <= kAuxLow ? kHjnAux + ea - kAuxFirst : ea == kAuxMid ? kHjnAuxMid : kHjnAuxHigh + ea - kAuxHigh;
  handleCmdSio_Hjn(frame, length, channel, entry);
}

void handleCmdSio_Hjn2_AUX_BUS(const uint8_t* frame, int length, int channel) {
  const uint8_t ea = frame[1];
  if (ea < kAuxFirst || ea > kAuxLast2) return;
  const int entry = ea <= kAuxLow ? kHjn2Aux + ea - kAuxFirst : ea == kAuxMid ? kHjn2AuxMid : kHjn2AuxHigh + ea - kAuxHigh;
  handleCmdSio_Hjn2(frame, length, channel, entry);
}

void handleCmdSio_Hjn1_FM(const uint8_t* frame, int length, int channel) {
  const uint8_t ea = frame[1];
  if (ea != kFm1 && ea != kFm1 + 1) return;
  handleCmdSio_Hjn(frame, length, channel, kHjnFm + ea - kFm1);
}

void handleCmdSio_Hjn2_FM(const uint8_t* frame, int length, int channel) {
  const PktView f(frame, static_cast<size_t>(length));
  if (f[1] != kFm1 && f[1] != kFm1 + 1) return;
  if (f[3] != kFmCmd2) {
    flog2(kTag, "%s[%d] CMD2 err:%d\n", __func__, __LINE__, f[3]);
    return;
  }
  handleCmdSio_Hjn2(frame, length, channel, kHjn2Fm + f[1] - kFm1);
}

void handleCmdSio_Hjn1_CCRXpt(const uint8_t* frame, int length, int channel) {
  const int cmd = frame[2] & 0x7F;
  if (frame[1] != kCcr || cmd > 1) return;
  handleCmdSio_Hjn(frame, length, channel, kHjnCcr + cmd);
}

void handleCmdSio_Hjn2_CCRXpt(const uint8_t* frame, int length, int channel) {
  const int cmd = (frame[2] & 0x7F) - 0x40;
  if (frame[1] != kCcr || cmd < 0 || cmd > 3) return;
  handleCmdSio_Hjn2(frame, length, channel, kHjn2Ccr + cmd);
}
