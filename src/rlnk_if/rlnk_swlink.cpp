// Router names to the switcher: router description names of the sources
// that sit in a switcher position's router window are written into that
// switcher as the names of its own sources, when they differ from the
// names the switcher holds.
#include <cstring>

#include "cmd_ctrl/zvkxcmd.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_conv.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_master.h"
#include "setup/setup_system.h"

namespace {

constexpr int kWords = 32;

// Per switcher position: pending, where the scan goes on, and the
// working copy of the change bitmap.
struct LinkPos {
  bool pending;
  int resume;
  uint64_t work[kWords];
};
LinkPos g_link[2];
// The bits the working copies were taken with: only these are cleared
// in the shared bitmap (bits set meanwhile stay for the next round).
uint64_t g_taken[kWords];
bool g_started = false;

bool placed(const RlnkTallyFacts& f, int sw) { return f.src_offset[sw] != 0xFFFF && f.dst_offset[sw] != 0xFFFF; }

// The local source row of local source f for the position's width type.
int local_row(int f, int width_type) {
  static int (*const kRow[])(int) = {convertSrcNumber128toX, convertSrcNumber136toX, nullptr,
                                     convertSrcNumber272toX, convertSrcNumber182toX, convertSrcNumber274toX};
  if (width_type >= 0 && width_type < 6 && kRow[width_type]) return kRow[width_type](f);
  return f;
}

// The 23-byte ROV3 name write {count 21, A1, B5, bank, code, name}; the
// two 16-bit fields in host order (the processor link puts them in wire
// order).  1 when queued.
int send_name(int unit, uint8_t bank, uint16_t code, const uint8_t name[16]) {
  const RlnkSlots& s = Rlnk_Slots();
  if (!s.sendMess_rov3) return 0;
  uint8_t cmd[23];
  const uint16_t count = 21;
  memcpy(cmd, &count, 2);
  cmd[2] = 0xA1;
  cmd[3] = 0xB5;
  cmd[4] = bank;
  memcpy(cmd + 5, &code, 2);
  memcpy(cmd + 7, name, 16);
  return s.sendMess_rov3(unit, 2, cmd, sizeof cmd);
}

// Whether the switcher's name of (bank, code) in `unit` differs from
// `name`; false when the code has no primitive number.
bool differs(int unit, uint8_t bank, uint16_t code, const uint8_t name[16]) {
  if (code == 0xFFFF) return false;
  const int p = SspPrimToPnlPrimNo(code);
  if (p < 0 || p >= kPrimNoCount) return false;
  uint8_t current[16];
  const RlnkSlots& s = Rlnk_Slots();
  if (!s.swerPrimName || !s.swerPrimName(unit, bank * kPrimNoCount + p, current)) return true;
  return memcmp(current, name, 16) != 0;
}

// The scan of one pending position.
void scan(LinkPos& pos, int unit, const RlnkTallyFacts& f, int sw) {
  const int wt = f.src_width_type[sw];
  const int limit = f.src_width[sw] - (wt == 0 || wt == 1 ? 8 : 10);
  const int start = pos.resume;
  for (int fi = start; fi < limit; ++fi) {
    const int r = fi + f.src_offset[sw];
    if (r < 0 || r >= kWords * 32) continue;
    const uint64_t bit = uint64_t{1} << (r % 32);
    if (!(pos.work[r / 32] & bit)) continue;
    uint8_t name[16];
    if (rlnkName_SetupSrcName(r + 1, name)) {
      uint8_t bank = 0;
      uint16_t code = 0xFFFF;
      const int row = local_row(fi, wt);
      if (row >= 0 && swer_local_src_row(row, &bank, &code) && differs(unit, bank, code, name)) {
        // A command the queue refused goes again next time.
        if (send_name(unit, bank, code, name) == 1) pos.work[r / 32] &= ~bit;
        pos.resume = pos.work[r / 32] & bit ? fi : fi + 1;
        return;
      }
    }
    pos.work[r / 32] &= ~bit;
  }
  if (start == 0) pos.pending = false;
  pos.resume = 0;
}

}  // namespace

void sendRlnkName_toSwerAB(int position) {
  if (position < 0 || position > 1) return;
  if (!SetupMasterEngBuf || SetupMasterEngBuf[kRlnkNameLinkOffset] == 0) return;
  if (rlnkName_TakeSwerFlag()) {
    for (int i = 0; i < kWords; ++i) {
      const uint64_t w = rlnkName_LinkWord(i);
      g_link[0].work[i] = g_link[1].work[i] = w;
      g_taken[i] |= w;
    }
    g_link[0].pending = g_link[1].pending = true;
  }
  const RlnkSlots& s = Rlnk_Slots();
  RlnkTallyFacts f{};
  RlnkTallyState st{};
  if (!s.rlnkTallyFacts || !s.rlnkTallyFacts(&f) || !s.rlnkTallyState || !s.rlnkTallyState(&st)) return;
  if (!g_started) {
    if (st.setup_init != 1 || !(placed(f, 0) || placed(f, 1))) return;
    g_started = true;
  }
  LinkPos& pos = g_link[position];
  if (pos.pending) {
    const uint8_t id = st.zvk_id[position];
    if (id == 0 || (id == 1 && pnlStup_getSimulMode() == 2)) {
      if (placed(f, position)) scan(pos, id + 1, f, position);
    } else if (id == 1) {
      pos.pending = false;
    }
  }
  if (g_link[0].pending || g_link[1].pending) return;
  // Bits handled for either position leave the shared bitmap.
  for (int i = 0; i < kWords; ++i) {
    const uint64_t handled = g_taken[i] & ~(g_link[0].work[i] & g_link[1].work[i]);
    if (handled) rlnkName_ClearLinkBits(i, handled);
    g_taken[i] = 0;
  }
}

void sendRlnkName_toSwer() {
  sendRlnkName_toSwerAB(0);
  sendRlnkName_toSwerAB(1);
}

void rlnkSwLink_ResetForTest() {
  g_link[0] = g_link[1] = LinkPos{};
  memset(g_taken, 0, sizeof g_taken);
  g_started = false;
}
