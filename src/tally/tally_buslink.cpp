#include "tally/tally_buslink.h"

#include <mutex>

#include "rlnk_if/qwnet_util.h"
#include "rlnk_if/rlnk_if.h"
#include "rlnk_if/rtr_ctrl.h"
#include "tally/tally_links.h"
#include "tally/tally_setup.h"
#include "tally/tally_xpt.h"

BusLinkReq busLinkReq[kBusLinkReqSlots];
std::atomic<uint8_t> busLinkRptr{0}, busLinkWptr{0};

namespace {

constexpr int kMeCodes = 6, kMeBuses = 24;
constexpr int kNone = -1;

// Per ME code: the base of buses 0..15, the base of buses 16..23 and the
// two MP2 ids (buses 2 and 6 in program-out mode 4).  Buses 16..23 of ME
// code 5 take base 57 (ids 193..200): base 54 would give 190..192 to two
// buses each (buses 15, 2 and 5 of the same ME have them).
struct MeIds {
  int low, high, mp2[2];
};
constexpr MeIds kMeIds[kMeCodes] = {
    {39, 24, {121, 122}}, {0, 0, {115, 116}}, {13, 8, {117, 118}},
    {26, 16, {119, 120}}, {122, 32, {176, 177}}, {179, 57, {201, 202}},
};
// Offset of each bus number; 0 none (buses 3, 4 and 6).
constexpr int kBusOffset[kMeBuses] = {1,   2,   12,  0,   0,   13,  0,   3,   4,   7,   8,   9,
                                      10,  5,   6,   11,  136, 137, 140, 141, 142, 143, 138, 139};

// The pairs the switcher swaps, by ME code: buses 0 and 1, and the MP2 ids.
constexpr int kBusPairFirst[kMeCodes] = {40, 1, 14, 27, 123, 180};

bool qwnet() { return SysConfQWNet_isEnable(); }

void queue(uint32_t bus, uint16_t xpt) {
  const uint8_t w = busLinkWptr.load(std::memory_order_relaxed);
  const uint8_t next = static_cast<uint8_t>(w + 1);
  if (next == busLinkRptr.load(std::memory_order_acquire)) return;  // full: dropped
  busLinkReq[w] = {bus, xpt};
  busLinkWptr.store(next, std::memory_order_release);
}

// The swap bytes of host slot 1's ROV3 image.  Their places in the image
// are not pinned yet: read as not swapped.
void swap_bytes(uint8_t bus_swap[kMeCodes], uint8_t mp2_swap[kMeCodes]) {
  for (int m = 0; m < kMeCodes; ++m) bus_swap[m] = mp2_swap[m] = 0;
}

// A tie of the live-system network setup.
void apply_qwnet(int id, int c) {
  for (int tie = 0; tie < kBusLinkTies; ++tie) {
    uint8_t t[4];
    QwnetUtil_GetBusLinkBusAssignSetup(tie, t);
    if (t[2] != id) continue;
    const int matrix = t[0], link = t[1], index = t[3];
    if (matrix < 1 || matrix > 8 || link < 1 || link > 8 || index > 128) continue;
    QwnetPortRec dst, src;
    QwnetUtil_GetBusLinkMatrixDstSetup(matrix - 1, &dst);
    QwnetUtil_GetBusLinkMatrixSrcSetup(matrix - 1, &src);
    const int dbase = static_cast<uint16_t>(dst.number), sbase = static_cast<uint16_t>(src.number);
    if (dbase < 1 || dbase > kRtrPorts || sbase < 1 || sbase > kRtrPorts) continue;
    const int s = QwnetUtil_GetBusLinkAssignSrcSetup(link - 1, c - 1);
    if (s < 0 || s > 128) continue;
    const int destination = dbase + index - 2, source = sbase + s - 2;
    if (destination < 0 || destination > kRtrPorts - 1 || source < 0 || source > kRtrPorts - 1) continue;
    const int level = dst.value;
    if (level < 1 || level > kRtrLevels) continue;
    if (QwnetUtil_GetProtect(destination + 1) != 0) continue;
    rtrCtrlXptRecord(level - 1, destination, source);
  }
}

// A tie of the bus-link setup (router bus).
void apply_rlnk(const uint8_t* setup, int id, int c) {
  for (int tie = 0; tie < kBusLinkTies; ++tie) {
    const uint8_t* t = setup + kBusLinkTieOffset + 4 * tie;
    if (t[2] != id) continue;
    const int matrix = t[0], link = t[1], index = t[3];
    if (matrix < 1 || matrix > 8 || link < 1 || link > 8 || index > 128) continue;
    const BusLinkMatrix m = BusLink_Matrix(setup, matrix - 1);
    const int dbase = m.dst, sbase = m.src;
    if (dbase > 8192 || sbase > 8192) continue;
    const int s = setup[kBusLinkTableOffset + kBusLinkTableSize * (link - 1) + c - 1];
    if (s > 128) continue;
    const int h = dbase + index - 2, l = sbase + s - 2;
    if (h < 0 || h > 8191 || l < 0 || l > 8191) continue;
    const int level = h >> 10, r = h - level * 1024, src = l - level * 1024;
    if (src < 0 || src > 1023) continue;  // the source lies on another level
    if (!rtrCtrlRlnkXptAllowed(r + 1, src + 1)) continue;
    rtrCtrlXptRecord(level, r, src);
  }
}

constexpr uint16_t kUnset = 0xFFFF;
// A level-encoded router number (level - 1) x 1024 + number (1..8192).
bool rlnk_set(uint16_t v) { return v >= 1 && v <= 8192; }
uint16_t rlnk_number(uint16_t v) { return rlnk_set(v) ? static_cast<uint16_t>((v - 1) % 1024 + 1) : kUnset; }
uint8_t rlnk_level(uint16_t v) { return static_cast<uint8_t>((v - 1) / 1024 + 1); }
bool qw_set(uint16_t v) { return v >= 1 && v <= kRtrPorts; }

}  // namespace

XlnArea XlnArea_Live(uint8_t* setup) {
  return {setup, setup + kBusLinkTableOffset, kBusLinkTableSize, setup + kBusLinkTieOffset, false};
}

XlnArea XlnArea_Qwnet(uint8_t* master) {
  if (!master) return {nullptr, nullptr, 0, nullptr, true};
  return {master + kQwnetSetupBusLinkMatrix, master + kQwnetSetupBusLinkSrc, kBusLinkXptMax,
          master + kQwnetSetupBusLinkBus, true};
}

XlnLink XlnArea_Link(const XlnArea& a, int n) {
  if (!a.qw) {
    const BusLinkMatrix mx = BusLink_Matrix(a.matrix, n);
    const uint8_t level = rlnk_set(mx.src) ? rlnk_level(mx.src) : rlnk_set(mx.dst) ? rlnk_level(mx.dst) : 1;
    return {rlnk_number(mx.src), rlnk_number(mx.dst), level};
  }
  const uint8_t* r = a.matrix + 8 * n;
  const uint16_t d = tally_get16(r), s = tally_get16(r + 4);
  const uint8_t level = qw_set(d) ? r[2] : qw_set(s) ? r[6] : 1;
  return {qw_set(s) ? s : kUnset, qw_set(d) ? d : kUnset, level};
}

void XlnArea_SetLink(const XlnArea& a, int n, uint16_t src, uint16_t dst, int level) {
  if (!a.qw) {
    // The matrix word is {destination base, source base}.
    const auto base = [&](uint16_t v) {
      return v >= 1 && v <= 1024 ? static_cast<uint16_t>((level - 1) * 1024 + v) : kUnset;
    };
    tally_put16(a.matrix + 4 * n, base(dst));
    tally_put16(a.matrix + 4 * n + 2, base(src));
    return;
  }
  uint8_t* r = a.matrix + 8 * n;
  tally_put16(r, qw_set(dst) ? dst : kUnset);
  r[2] = static_cast<uint8_t>(level);
  tally_put16(r + 4, qw_set(src) ? src : kUnset);
  r[6] = static_cast<uint8_t>(level);
}

int extBusLink_MeBusId(int me, int bus, int pgm_out_mode) {
  if (me < 0 || me >= kMeCodes || bus < 0 || bus >= kMeBuses) return kNone;
  const MeIds& ids = kMeIds[me];
  if (pgm_out_mode == 4) {
    if (bus == 2) return ids.mp2[0];
    if (bus == 6) return ids.mp2[1];
  }
  const int offset = kBusOffset[bus];
  if (offset == 0) return kNone;
  return (bus < 16 ? ids.low : ids.high) + offset;
}

int extBusLink_SwapId(int id, const uint8_t bus_swap[6], const uint8_t mp2_swap[6]) {
  for (int m = 0; m < kMeCodes; ++m) {
    const int pairs[2][2] = {{kBusPairFirst[m], kBusPairFirst[m] + 1}, {kMeIds[m].mp2[0], kMeIds[m].mp2[1]}};
    const uint8_t swap[2] = {bus_swap[m], mp2_swap[m]};
    for (int k = 0; k < 2; ++k) {
      if (id == pairs[k][0]) return swap[k] != 0 ? pairs[k][1] : id;
      if (id == pairs[k][1]) return swap[k] == 1 ? pairs[k][0] : id;
    }
  }
  return id;
}

void extBusLinkInit() {
  for (int l = 0; l < kRtrLevels; ++l)
    for (int d = 0; d < kRtrPorts; ++d) {
      routerXptSave[l][d].store(0xFFFF, std::memory_order_relaxed);
      routerXptBack[l][d].store(0xFFFF, std::memory_order_relaxed);
    }
}

void rov3_extBusLinkRequestMe(const uint8_t* record) {
  if (!record) return;
  const int me = record[2];
  if (me > 5) return;
  const int id = extBusLink_MeBusId(me, record[6], xptTally_getPgmOutMode(me));
  if (id == kNone) return;
  queue(static_cast<uint32_t>(id), static_cast<uint16_t>(record[8] * 64 + (record[7] >> 2)));
}

void extBusLinkRequest(int bus, int xpt) {
  // A crosspoint beyond 16 bits would wrap into the valid range: refused here.
  if (xpt < 0 || xpt > 0xFFFF) return;
  queue(static_cast<uint32_t>(bus), static_cast<uint16_t>(xpt));
}

void extBusLinkMessageSend() {
  uint8_t r = busLinkRptr.load(std::memory_order_relaxed);
  const uint8_t w = busLinkWptr.load(std::memory_order_acquire);
  if (r == w) return;
  uint8_t bus_swap[kMeCodes], mp2_swap[kMeCodes];
  swap_bytes(bus_swap, mp2_swap);
  const bool qw = qwnet();
  // The setup is copied once per send: File IF may load a file into the
  // live table meanwhile.
  uint8_t copy[kBusLinkSetupBytes];
  const uint8_t* setup = nullptr;
  if (!qw) {
    const auto get = Tally_Links().BusLinkSetup_Get;
    if (get && get(copy)) setup = copy;
  }
  // The network's area is edited by the menu's items under the image lock.
  std::unique_lock<PiRecursiveMutex> image(tallySetup_ImageLock(), std::defer_lock);
  if (qw) image.lock();
  for (; r != w; r = static_cast<uint8_t>(r + 1)) {
    const BusLinkReq q = busLinkReq[r];
    if (q.bus < 1 || q.bus > kBusLinkIdMax || q.xpt < 1 || q.xpt > kBusLinkXptMax) continue;
    const int id = extBusLink_SwapId(static_cast<int>(q.bus), bus_swap, mp2_swap);
    if (qw)
      apply_qwnet(id, q.xpt);
    else if (setup)
      apply_rlnk(setup, id, q.xpt);
  }
  busLinkRptr.store(r, std::memory_order_release);
}

void extBusLink_ResetForTest() {
  busLinkRptr = 0;
  busLinkWptr = 0;
}
