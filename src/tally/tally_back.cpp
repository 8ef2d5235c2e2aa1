// Report-back tables and the DCU parallel-output access control.
#include "tally/tally_back.h"

#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "tally/gpi_setup.h"
#include "tally/gpi_trigger.h"
#include "tally/tally_links.h"
#include "tally/tally_buslink.h"
#include "tally/tally_master.h"
#include "tally/tally_menu.h"
#include "tally/tally_owners.h"
#include "tally/tally_setup.h"

using namespace tally_back;

uint8_t DcuPioCtrlBuffer[kDcus][kOutputs];
uint8_t DcuPioCtrlBuffer_Effective[kDcus][kOutputs];
uint8_t DcuPioCtrlReady[kDcus];
uint8_t BinaryMaskData_GpiOutput[kDcus][kMaskBytes];
std::atomic<uint8_t> BinaryMaskData_GpiOutput_tTimeLine[kDcus][kMaskBytes];
TbCtrl_t DcuPioAccessCtrl[kDcus];

namespace {
uint8_t DcuSendFlag_PioCtrl[kDcus];
uint8_t TallyBackFlag_XlnMtxSpc[(kXlnLinks + 7) / 8];
uint8_t TallyBackFlag_XlnLinkSet[(kXlnBuses + 7) / 8];
uint8_t TallyBackFlag_XlnXptTbl[kXlnLinks][(kXlnEntries + 7) / 8];

constexpr TbCtrl_t xln_table(uint8_t* bitmap, uint64_t rows) { return TbCtrl_t{bitmap, 0, rows}; }

std::atomic_ref<uint8_t> flag_byte(TbCtrl_t* t, uint64_t byte) { return std::atomic_ref<uint8_t>(t->bitmap[byte]); }

uint8_t unit_bit(int unit) { return unit >= 1 && unit <= 4 ? static_cast<uint8_t>(1u << (unit - 1)) : 0; }
int own_unit() { return gpiEngine_OwnUnit(); }
}  // namespace

// The tables point at their bit maps from the start, so a file loaded
// before the Tally thread's first pass is still reported.
TbCtrl_t XlnMtxSpcCtrl = xln_table(TallyBackFlag_XlnMtxSpc, kXlnLinks);
TbCtrl_t XlnLinkSetCtrl = xln_table(TallyBackFlag_XlnLinkSet, kXlnBuses);
TbCtrl_t XlnXptTblCtrl[kXlnLinks] = {
    xln_table(TallyBackFlag_XlnXptTbl[0], kXlnEntries), xln_table(TallyBackFlag_XlnXptTbl[1], kXlnEntries),
    xln_table(TallyBackFlag_XlnXptTbl[2], kXlnEntries), xln_table(TallyBackFlag_XlnXptTbl[3], kXlnEntries),
    xln_table(TallyBackFlag_XlnXptTbl[4], kXlnEntries), xln_table(TallyBackFlag_XlnXptTbl[5], kXlnEntries),
    xln_table(TallyBackFlag_XlnXptTbl[6], kXlnEntries), xln_table(TallyBackFlag_XlnXptTbl[7], kXlnEntries),
};

void setNextFlag(uint64_t row, TbCtrl_t* t) {
  if (!t || !t->bitmap || row >= t->rows) return;
  flag_byte(t, row >> 3).fetch_or(static_cast<uint8_t>(1u << (row & 7)), std::memory_order_acq_rel);
}

namespace {
// Whether a row of the table is pending (nothing taken).
bool any_flag(TbCtrl_t* t) {
  if (!t || !t->bitmap || t->rows == 0) return false;
  const uint64_t bytes = ((t->rows - 1) >> 3) + 1;
  for (uint64_t b = 0; b < bytes; ++b)
    if (flag_byte(t, b).load(std::memory_order_acquire) != 0) return true;
  return false;
}
}  // namespace

long getNextFlag(TbCtrl_t* t) {
  if (!t || !t->bitmap || t->rows == 0) return -1;
  if (t->cursor >= t->rows) {
    flog("getNextFlag error %ld : %ld\n", static_cast<long>(t->rows), static_cast<long>(t->cursor));
    t->cursor = 0;
    return -1;
  }
  const uint64_t bytes = ((t->rows - 1) >> 3) + 1;
  const uint64_t start = t->cursor >> 3;
  for (uint64_t i = 0; i < bytes; ++i) {
    const uint64_t b = (start + i) % bytes;
    auto byte = flag_byte(t, b);
    uint8_t v = byte.load(std::memory_order_acquire);
    while (v != 0) {
      const int bit = __builtin_ctz(v);
      const uint8_t mask = static_cast<uint8_t>(1u << bit);
      // Only this thread clears: the bit stays set until taken here.
      byte.fetch_and(static_cast<uint8_t>(~mask), std::memory_order_acq_rel);
      t->cursor = b * 8 + static_cast<uint64_t>(bit);
      return static_cast<long>(t->cursor);
    }
  }
  return -1;
}

void setAllXlnSetupTallyBack() {
  auto mark_all = [](TbCtrl_t* t) {
    for (uint64_t row = 0; row < t->rows; ++row) setNextFlag(row, t);
  };
  mark_all(&XlnMtxSpcCtrl);
  mark_all(&XlnLinkSetCtrl);
  for (TbCtrl_t& t : XlnXptTblCtrl) mark_all(&t);
}

// ---- router alias group ----
std::atomic<uint8_t> AliasName_TallyBackFlag{0};

void RtrSetup_WritetoMenu() {
  const uint8_t* master = SetupMasterPanel;
  if (!master || AliasName_TallyBackFlag.exchange(0, std::memory_order_acq_rel) != 1) return;
  const uint8_t group = master[SysConfQWNet_isEnable() ? tally_setup::kQwAliasGroup : tally_setup::kAliasGroup];
  const uint8_t m[3] = {0x83, 0x00, group};
  // A send the menu link refused goes again next field.
  if (tallySetup_send_genMsg(sizeof m, m) != 1) AliasName_TallyBackFlag.store(1, std::memory_order_release);
}

// ---- serial tally lines ----
namespace {
constexpr int kLines = tally_setup::kSerialLines;
uint8_t TallyBackFlag_SerialTallyKind[1];
uint8_t TallyBackFlag_SerialTallySize[1];
uint8_t TallyBackFlag_SerialTallyData[1];
uint8_t TallyBackFlag_SerialTallyBitData[kLines][32];
uint8_t TallyBackFlag_SerialTallyNetwork[1];
}  // namespace
TbCtrl_t SerialTallyKindTbCtrl = xln_table(TallyBackFlag_SerialTallyKind, kLines);
TbCtrl_t SerialTallySizeTbCtrl = xln_table(TallyBackFlag_SerialTallySize, kLines);
TbCtrl_t SerialTallyDataTbCtrl = xln_table(TallyBackFlag_SerialTallyData, kLines);
TbCtrl_t SerialTallyBitDataTbCtrl[kLines] = {
    xln_table(TallyBackFlag_SerialTallyBitData[0], 256), xln_table(TallyBackFlag_SerialTallyBitData[1], 256),
    xln_table(TallyBackFlag_SerialTallyBitData[2], 256), xln_table(TallyBackFlag_SerialTallyBitData[3], 256),
    xln_table(TallyBackFlag_SerialTallyBitData[4], 256), xln_table(TallyBackFlag_SerialTallyBitData[5], 256),
};
TbCtrl_t SerialTallyNetworkTbCtrl = xln_table(TallyBackFlag_SerialTallyNetwork, 2);

void tallyBack_SerialTallyInit() {
  // The cursors start over; rows already pending stay pending.
  SerialTallyKindTbCtrl.cursor = SerialTallySizeTbCtrl.cursor = SerialTallyDataTbCtrl.cursor = 0;
  SerialTallyNetworkTbCtrl.cursor = 0;
  for (TbCtrl_t& t : SerialTallyBitDataTbCtrl) t.cursor = 0;
}
namespace {
// Marks a row of a table, when the table has it.
void mark(TbCtrl_t& t, int row) {
  if (row >= 0 && static_cast<uint64_t>(row) < t.rows) setNextFlag(static_cast<uint64_t>(row), &t);
}
}  // namespace
void tallyBack_MarkSerialKind(int line) { mark(SerialTallyKindTbCtrl, line); }
void tallyBack_MarkSerialSize(int line) { mark(SerialTallySizeTbCtrl, line); }
void tallyBack_MarkSerialData(int line) { mark(SerialTallyDataTbCtrl, line); }
void tallyBack_MarkSerialNetwork(int line) { mark(SerialTallyNetworkTbCtrl, line); }
void tallyBack_MarkSerialBitData(int line, int source) {
  if (line >= 0 && line < kLines) mark(SerialTallyBitDataTbCtrl[line], source);
}

void notifyTallySetup_SerialTallyData(int line) {
  if (line < 0 || line >= kLines) return;
  uint8_t m[2 + 512];
  m[0] = static_cast<uint8_t>(TallySetupCmd_SerialTallyData[line] >> 8);
  m[1] = static_cast<uint8_t>(TallySetupCmd_SerialTallyData[line]);
  for (int i = 0; i < 256; ++i) {
    const uint16_t v = tallySetup_SerialTallySource(line, i);
    m[2 + 2 * i] = static_cast<uint8_t>(v >> 8);
    m[3 + 2 * i] = static_cast<uint8_t>(v);
  }
  tallySetup_send_genMsg(sizeof m, m);
}

// At most one row of each table per call, and one bit-data row per line.
void SerialTallySetup_WriteToMenu() {
  const auto code = [](uint8_t* m, uint16_t c) {
    m[0] = static_cast<uint8_t>(c >> 8);
    m[1] = static_cast<uint8_t>(c);
  };
  if (const long l = getNextFlag(&SerialTallyKindTbCtrl); l >= 0) {
    uint8_t m[6] = {};
    code(m, TallySetupCmd_SerialTallyKind[l]);
    if (const uint8_t* k = SerialTallyConfigAccessor[l].kind) std::memcpy(m + 2, k, 4);
    tallySetup_send_genMsg(sizeof m, m);
  }
  if (const long l = getNextFlag(&SerialTallySizeTbCtrl); l >= 0) {
    uint8_t m[3] = {};
    code(m, TallySetupCmd_SerialTallySize[l]);
    if (const uint8_t* z = SerialTallyConfigAccessor[l].size) m[2] = *z;
    tallySetup_send_genMsg(sizeof m, m);
  }
  if (const long l = getNextFlag(&SerialTallyDataTbCtrl); l >= 0) {
    notifyTallySetup_SerialTallyData(static_cast<int>(l));
    // The whole table has just gone: its single sources need not.
    for (uint8_t& b : TallyBackFlag_SerialTallyBitData[l]) std::atomic_ref<uint8_t>(b).store(0, std::memory_order_release);
  }
  for (int line = 0; line < kLines; ++line) {
    const long s = getNextFlag(&SerialTallyBitDataTbCtrl[line]);
    if (s < 0) continue;
    const uint16_t sel = TallySetupCmd_SerialTallyBitData[line];
    const uint16_t v = tallySetup_SerialTallySource(line, static_cast<int>(s));
    const uint8_t m[7] = {0x95, 0x30, static_cast<uint8_t>(sel >> 8), static_cast<uint8_t>(sel),
                          static_cast<uint8_t>(s), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    tallySetup_send_genMsg(sizeof m, m);
  }
  if (const long l = getNextFlag(&SerialTallyNetworkTbCtrl); l >= 0) {
    const uint16_t v = getTallySetup_SerialTallyNetwork(static_cast<int>(l));
    uint8_t m[4] = {0, 0, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    code(m, TallySetupCmd_SerialTallyNetwork[l]);
    tallySetup_send_genMsg(sizeof m, m);
  }
}

namespace {
// What the access bytes and masks were last worked out from ("Tally"
// only): the same again leaves them as they are.
struct PioInputs {
  int tally_master, gpi_master;
  uint8_t own;
  uint8_t uses[gpi_setup::kOutputs], units[gpi::kTriggers + 1];
};
PioInputs g_pio_from;
bool g_pio_from_valid = false;
}  // namespace

void initNextFlag_DcuPioCtrl() {
  g_pio_from_valid = false;
  for (int d = 0; d < kDcus; ++d) {
    DcuSendFlag_PioCtrl[d] = 0;
    DcuPioAccessCtrl[d] = {&DcuSendFlag_PioCtrl[d], 0, kBlocks};
  }
}

void revisePioAccessCtrl() {
  PioInputs in;
  std::memset(&in, 0, sizeof in);  // compared as bytes, padding too
  in.tally_master = TallyMaster;
  in.gpi_master = std::atomic_ref<uint8_t>(GpiMaster).load(std::memory_order_relaxed);
  in.own = unit_bit(own_unit());
  // The map is taken in one short hold of the setup lock (the GPI engine
  // waits on that lock); the bytes are worked out from the copy.
  gpiSetup_TakeOutputUses(in.uses, in.units);
  // Nearly every field: nothing changed since the last one.
  if (g_pio_from_valid && std::memcmp(&in, &g_pio_from, sizeof in) == 0) return;
  g_pio_from = in;
  g_pio_from_valid = true;
  const int tally_master = in.tally_master;
  const int gpi_master = in.gpi_master;
  const uint8_t own = in.own;
  const uint8_t* const uses = in.uses;
  const uint8_t* const units = in.units;
  for (int d = 0; d < kDcus; ++d) {
    std::memset(BinaryMaskData_GpiOutput[d], 0, kMaskBytes);
    for (int k = 0; k < kOutputs; ++k) {
      if (d >= 2) {
        DcuPioCtrlBuffer[d][k] = static_cast<uint8_t>(0x40 | unit_bit(tally_master));
        continue;
      }
      const int use = uses[d * kOutputs + k];
      int unit = gpi_master;
      if (use == gpi_setup::kUseTallyIn)
        unit = tally_master;
      else if (use >= 1 && use <= gpi::kTriggers && units[use] >= 1 && units[use] <= 4)
        unit = units[use];
      const uint8_t bit = unit_bit(unit);
      DcuPioCtrlBuffer[d][k] = static_cast<uint8_t>(0x40 | bit);
      if (use != gpi_setup::kUseTallyIn && bit == own && own != 0)
        BinaryMaskData_GpiOutput[d][k >> 3] |= static_cast<uint8_t>(1u << (k & 7));
    }
  }
  for (int d = 0; d < kDcus; ++d)
    for (int i = 0; i < kMaskBytes; ++i)
      BinaryMaskData_GpiOutput_tTimeLine[d][i].store(BinaryMaskData_GpiOutput[d][i], std::memory_order_relaxed);
}

namespace {
void xln_send(const uint8_t* bytes, int length) { tallySetup_send_genMsg(length, bytes); }
}  // namespace

void XlnSetup_SendLink(const XlnArea& a, int n) {
  const XlnLink l = XlnArea_Link(a, n);
  const uint8_t m[8] = {0xD0,
                        0x00,
                        static_cast<uint8_t>(n + 1),
                        static_cast<uint8_t>(l.src >> 8),
                        static_cast<uint8_t>(l.src),
                        static_cast<uint8_t>(l.dst >> 8),
                        static_cast<uint8_t>(l.dst),
                        l.level};
  xln_send(m, sizeof m);
}

void XlnSetup_SendBus(const XlnArea& a, int b) {
  // A tie is stored {matrix, link, bus id, destination index}; the menu
  // reads it as {matrix, bus id, destination index, link}.
  const uint8_t* t = a.ties + 4 * b;
  const uint8_t m[7] = {0xD0, 0x01, static_cast<uint8_t>(b + 1), t[0], t[2], t[3], t[1]};
  xln_send(m, sizeof m);
}

void XlnSetup_SendEntry(const XlnArea& a, int link, int e, bool known_only) {
  uint8_t v = a.tables[a.stride * link + e];
  if (known_only && v > 128) v = 0xFF;
  const uint8_t m[6] = {0xD0, 0x02, static_cast<uint8_t>(link + 1), static_cast<uint8_t>((e + 1) >> 8),
                        static_cast<uint8_t>(e + 1), v};
  xln_send(m, sizeof m);
}

// The crosspoint-link report, at most one message of each kind per call:
// a matrix link, the GPI trigger records, a link bus, and one crosspoint
// entry of each link.  The rows wait while no bus-link setup is there.
void XlnSetup_WriteToMenu() {
  bool pending = any_flag(&XlnMtxSpcCtrl) || any_flag(&XlnLinkSetCtrl);
  for (TbCtrl_t& t : XlnXptTblCtrl) pending = pending || any_flag(&t);
  // Without the network a copy of the live table, taken only when a row
  // is pending (File IF may load a file into it meanwhile); with it the
  // master's area, under the image lock the menu's items edit it under.
  const bool qw = SysConfQWNet_isEnable();
  std::unique_lock<PiRecursiveMutex> image(tallySetup_ImageLock(), std::defer_lock);
  uint8_t copy[kBusLinkSetupBytes];
  XlnArea area{};
  bool there = false;
  if (pending && qw) {
    image.lock();
    area = XlnArea_Qwnet(SetupMasterPanel);
    there = area.matrix != nullptr;
  } else if (pending) {
    const auto get = Tally_Links().BusLinkSetup_Get;
    there = get && get(copy);
    if (there) area = XlnArea_Live(copy);
  }
  if (there) {
    if (const long n = getNextFlag(&XlnMtxSpcCtrl); n >= 0) XlnSetup_SendLink(area, static_cast<int>(n));
  }
  if (image.owns_lock()) image.unlock();
  notifyTallySetup_GpiAction();
  if (!there) return;
  if (qw) image.lock();
  if (const long b = getNextFlag(&XlnLinkSetCtrl); b >= 0) XlnSetup_SendBus(area, static_cast<int>(b));
  for (int link = 0; link < kXlnLinks; ++link) {
    const long e = getNextFlag(&XlnXptTblCtrl[link]);
    if (e >= 0) XlnSetup_SendEntry(area, link, static_cast<int>(e), false);
  }
}

void checkPioAccessCtrl() {
  for (int d = 0; d < kDcus; ++d) {
    // A row that has not changed (nearly every field): only its readiness.
    if (std::memcmp(DcuPioCtrlBuffer[d], DcuPioCtrlBuffer_Effective[d], kOutputs) == 0) {
      DcuPioCtrlReady[d] = std::memchr(DcuPioCtrlBuffer[d], 0xFF, kOutputs) ? 0 : 1;
      continue;
    }
    int k = 0;
    for (; k < kOutputs; ++k) {
      if (DcuPioCtrlBuffer[d][k] == 0xFF) break;
      if (DcuPioCtrlBuffer[d][k] == DcuPioCtrlBuffer_Effective[d][k]) continue;
      DcuPioCtrlBuffer_Effective[d][k] = DcuPioCtrlBuffer[d][k];
      setNextFlag(static_cast<uint64_t>(k / kBlock), &DcuPioAccessCtrl[d]);
    }
    DcuPioCtrlReady[d] = k == kOutputs ? 1 : 0;
  }
}

void checkSendData_DcuPioCtrl() {
  if (!tallymaster_flg) return;
  auto host_of = Tally_Links().getDcuHost;
  auto send = Tally_Links().setPIOAccessControl;
  for (int d = 0; d < kDcus; ++d) {
    const int host = host_of ? host_of(d) : -1;
    if (host < 0) {
      for (int b = 0; b < kBlocks; ++b) setNextFlag(static_cast<uint64_t>(b), &DcuPioAccessCtrl[d]);
      continue;
    }
    const long block = getNextFlag(&DcuPioAccessCtrl[d]);
    if (block >= 0 && send) send(host, static_cast<int>(block), DcuPioCtrlBuffer_Effective[d] + block * kBlock);
  }
}
