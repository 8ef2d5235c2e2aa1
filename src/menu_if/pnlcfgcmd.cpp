// Key unit configuration (sub-type 2) and the menu setup area (sub-type 18).
#include "menu_if/pnlcfgcmd.h"

#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "menu_fmt/menu_genmsg.h"
#include "pmp_if/ky_config.h"
#include "pnlmain/pnlmain_send.h"
#include "setup/setup_lock.h"
#include "setup/setup_master.h"
#include "setup/setup_startup.h"

namespace {

constexpr int kLines = 16, kUnitSlots = 8;
// Byte offsets of the two parts of the menu setup area from SetupMasterPanel; area_copy joins them
// into one range at kMenuSetupSplit.
constexpr size_t kPart1 = 980344, kPart2 = 988408;
constexpr int kAllClearOffset = 11134;
constexpr int kPieceSize = 128;
constexpr int kFirstPiece = 3968;

// Unit type id -> unit code of the menu.
int unit_code(int id) {
  // Ids 2 to 41 map to 54 to 93; an id outside the table passes through as its low byte, so 42
  // stays 42.
  if (id == 0) return 36;
  if (id == 1) return 37;
  if (id >= 2 && id <= 41) return id + 52;
  return id & 0xFF;
}

// Copies [offset, end) of the area through `op(area byte, message byte)`.
template <typename Op>
void area_copy(uint8_t* part1, uint8_t* part2, int offset, int end, Op op) {
  if (end > kMenuSetupArea) end = kMenuSetupArea;
  // The message index stays relative to the unclamped offset: with offset -2 the first byte copied
  // is message byte 2.
  for (int a = offset < 0 ? 0 : offset; a < end; ++a) {
    uint8_t* p = a < kMenuSetupSplit ? part1 + a : part2 + (a - kMenuSetupSplit);
    op(p, a - offset);
  }
}

void send_read(int offset, int length) {
  // Room for the 6-byte head and 255 data bytes. `length` must be 1 to 255, as it also has to fit
  // the single byte d[5]; both callers keep to that.
  uint8_t d[6 + 255] = {};
  MenuMsg_SetU16(d, 0x8000);
  // High byte first: offset 11134 goes out as 0x2B, 0x7E.
  d[2] = static_cast<uint8_t>(offset >> 8);
  d[3] = static_cast<uint8_t>(offset);
  d[4] = 0;
  d[5] = static_cast<uint8_t>(length);
  // Without the setup store the answer still goes out, with zeros as data. The lock covers the
  // copy only and is released before the send.
  if (SetupMasterPanel) {
    SetupStoreLock lock;
    pnlMenuSetupCmd_encMenuSetupRead(d + 6, SetupMasterPanel + kPart1, SetupMasterPanel + kPart2, offset, length,
                                     offset + length);
  }
  pnlMain_send_genMsg(GENMSG_MENU_OPERATION, 6 + length, d);
}

}  // namespace

// ---- key unit configuration ---------------------------------------------------------------------

void pnlCnfgCmd_sendKyUnitConfig(int line) {
  if (line < 0 || line >= kLines) return;
  uint8_t d[2 + 1 + kUnitSlots];
  MenuMsg_SetU16(d, 0x8000);
  d[2] = static_cast<uint8_t>(line);
  const int count = KyConfig_UnitCount(line);
  // The message always carries 8 slots: those past the line's unit count hold 255, and units
  // beyond the eighth are left out.
  for (int u = 0; u < kUnitSlots; ++u)
    d[3 + u] = static_cast<uint8_t>(u < count ? unit_code(KyHwInfo_giveUnitId(KyConfig_UnitCode(line, u))) : 255);
  pnlMain_send_genMsg(GENMSG_PANEL_CONFIG, sizeof d, d);
}

void pnlCnfgCmd_encKyUnitConfig(int length, const uint8_t* data) {
  const PktView v(data, length > 0 ? static_cast<size_t>(length) : 0);
  if (v.has(2)) pnlCnfgCmd_sendKyUnitConfig(v[2]);
}

int pnlCnfgCmd_decode(int length, const uint8_t* data) {
  const PktView v(data, length > 0 ? static_cast<size_t>(length) : 0);
  // The two tests together accept only a first word of 0; a set top bit, as in the answers sent
  // here, is dropped.
  if (!v.has(0, 3) || (v.be16(0) & 0x7FFF) != 0 || (v[0] & 0x80)) return 0;
  pnlCnfgCmd_encKyUnitConfig(length, data);
  return 0;
}

// ---- menu setup area ----------------------------------------------------------------------------

void pnlMenuSetupCmd_encMenuSetupRead(uint8_t* answer, uint8_t* part1, uint8_t* part2, int offset, int length,
                                      int end) {
  // The copy is bounded by `end` and the area, not by `length`, so `end` must not pass offset +
  // length or it would write beyond `answer`.
  if (!answer || length <= 0) return;
  memset(answer, 0, static_cast<size_t>(length));  // past the area: zeros
  area_copy(part1, part2, offset, end, [&](uint8_t* a, int i) { answer[i] = *a; });
}

void pnlMenuSetupCmd_encMenuSetupWrite(const uint8_t* request, uint8_t* part1, uint8_t* part2, int offset, int,
                                       int end) {
  if (!request) return;
  // The unnamed length is not checked: `request` must hold end - offset bytes. Bytes that fall
  // past the area are dropped.
  area_copy(part1, part2, offset, end, [&](uint8_t* a, int i) { *a = request[i]; });
}

void pnlMenuSetupCmd_encMenuSetupDataXfer(int length, const uint8_t* data) {
  const PktView v(data, length > 0 ? static_cast<size_t>(length) : 0);
  if (!v.has(0, 6)) return;
  const int offset = v.be16(2), n = v.be16(4);
  // An offset equal to the area size passes: a read is then answered with zeros and a write stores
  // nothing.
  if (offset > kMenuSetupArea || n < 1 || n > 255) return;
  // The top bit of the first byte selects the direction: clear is a read, answered at once; set is
  // a write, which gets no answer. The bytes 00 00 2B 7E 00 08 read 8 bytes at 11134.
  if (!(v[0] & 0x80)) {
    if (SetupMasterPanel && SetupStateCondition_IsAllClear() && n == 8 && offset == kAllClearOffset) {
      // The preset is stored before the read, so the answer below already carries it. This lock
      // ends with the block, before send_read takes its own.
      SetupStoreLock lock;
      static const uint8_t kInit[8] = {'0', '0', '1', '1', '0', '0', '0', '0'};
      pnlMenuSetupCmd_encMenuSetupWrite(kInit, SetupMasterPanel + kPart1, SetupMasterPanel + kPart2, offset, 8,
                                        offset + 8);
      flog("((((((((((((((( Menu READ InitPAGEs target AllClear!!\n");
    }
    send_read(offset, n);
    return;
  }
  if (!v.has(6, static_cast<size_t>(n))) {  // the data must be all there
    flog2("mif", WARN_PFX "menu setup write of %d bytes with %d received: dropped\n", n, length - 6);
    return;
  }
  // In this mode writes of exactly 128 bytes are ignored; other sizes are still stored.
  if (n == kPieceSize && SetupStateMode_IsSame(1, 1)) return;
  if (!SetupMasterPanel) return;
  SetupStoreLock lock;
  pnlMenuSetupCmd_encMenuSetupWrite(data + 6, SetupMasterPanel + kPart1, SetupMasterPanel + kPart2, offset, n,
                                    offset + n);
}

int pnlMenuSetupCmd_decode(int length, const uint8_t* data) {
  const PktView v(data, length > 0 ? static_cast<size_t>(length) : 0);
  // The top bit is masked out here because it only tells a write from a read; the transfer
  // function tests it and the remaining lengths.
  if (!v.has(0, 2) || (v.be16(0) & 0x7FFF) != 0) return 0;
  pnlMenuSetupCmd_encMenuSetupDataXfer(length, data);
  return 0;
}

void pnlMenuSetupData() {
  // Sends the area from 3968 to its end unasked, in the format of read answers. Each piece takes
  // the lock separately, so a store change between two pieces shows up only in the later ones.
  for (int off = kFirstPiece; off < kMenuSetupArea; off += kPieceSize) send_read(off, kPieceSize);
}
