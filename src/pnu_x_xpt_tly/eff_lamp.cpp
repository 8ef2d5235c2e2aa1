#include "pnu_x_xpt_tly/eff_lamp.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "pnlstatus/pnlstatus.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "setup/setup_system.h"

namespace {

void send_led(LgDevLedStatus_t* record, uint32_t mode, int brightness, int colour) {
  if (!record) return;
  const PnlStsLedData d{mode, static_cast<uint8_t>(brightness), static_cast<uint8_t>(colour)};
  pnlSts_sendMsgLed(record, &d);
}

// System-tally buses (b1, b2) of keys 1..8.
constexpr uint8_t kKeyBuses[8][2] = {{7, 8}, {13, 14}, {9, 10}, {11, 12}, {16, 17}, {22, 23}, {18, 19}, {20, 21}};

// DME channel groups by their on-air bit set: {bits, first channel, kind}.
struct DmeGroup {
  uint8_t bits, first, kind;
};
constexpr DmeGroup kDmeGroups[] = {
    {0x03, 0, 0}, {0x06, 1, 0}, {0x0C, 2, 0}, {0x30, 4, 0}, {0x60, 5, 0}, {0xC0, 6, 0},
    {0x07, 0, 1}, {0x0E, 1, 1}, {0x70, 4, 2}, {0xE0, 5, 2}, {0x0F, 0, 3}, {0xF0, 4, 3},
};

// Bit 1 of the first data byte of a VUR2 DME link crosspoint status (0x90, 0x91).
bool dmel_on_air(uint8_t code) {
  const uint8_t path[2] = {0x28, code};
  size_t size = 0;
  const uint8_t* e = tlyImg_Vur2Element(path, 2, 0, &size);
  return e && size > 3 && ((e[3] >> 1) & 1);
}

// Fader direction memory: byte writes from two threads.
std::atomic<uint8_t> tr_bfor_dir[12];
std::atomic<uint8_t> tr_bfor_tally[6];
TlyOverCounter g_over_dir, g_over_tally, g_over_key;

}  // namespace

void lgDev_pnu_x_tra_led(LgDevLedStatus_t* record, int brightness, int colour) {
  if (!record || record->addr.number == 0) return;
  send_led(record, 0, brightness, colour);
}

void lgDev_pnu_x_tb_led(LgDevLedStatus_t* record, int brightness, int colour) { send_led(record, 9, brightness, colour); }

int Tra_MeBus_tally(int me, int bus) {
  const uint8_t* e = tlyImg_MeBusEntry(me, bus);
  SysTallyQuery_t q{};
  G_systally_bus_info(0, me, bus, &q);
  return devTly_getZvkSystemTally(e ? (e[0] >> 1) & 1 : 0, &q);
}

void Tra_Key_tally_flg(int me, int key, int* tally1, int* tally2) {
  *tally1 = *tally2 = 0;
  if (me < 0 || me > 5 || key < 0 || key > 7) {
    TlyOver_Report(g_over_key, "%s : me=%d, key=%d Over", "Tra_Key_tally_flg", me, key);
    return;
  }
  *tally1 = Tra_MeBus_tally(me, kKeyBuses[key][0]);
  *tally2 = Tra_MeBus_tally(me, kKeyBuses[key][1]);
}

bool pnu_x_sprit_check(int me, int* mode, int* split, int* position) {
  *mode = *split = *position = 0;
  size_t size = 0;
  const uint8_t* e = tlyImg_Rov3Element(0xA1, 0x90, 0x22, 0, &size);
  // Five entries {mode, four ME slots} from element byte 6.
  if (!e || size < 6 + 25) return false;
  for (int s = 0; s < 5; ++s) {
    const uint8_t* entry = e + 6 + 5 * s;
    for (int p = 0; p < 4; ++p) {
      if (entry[1 + p] != me) continue;
      *mode = entry[0];
      *split = s + 1;
      *position = p + 1;
      return entry[0] >= 2 && entry[0] <= 254;
    }
  }
  return false;
}

int KeyInhibit_Format4K() { return 1; }

DmeTallyInfo PNU_X_dme_tally_info(int me, int key) {
  DmeTallyInfo r{false, 0};
  if (tlyStup_Byte(0x9027, 0) == 1) return r;
  size_t size = 0;
  const uint8_t* alloc = tlyImg_Rov3Element(0xA0, 0xA0, 0x00, 0, &size);
  if (!alloc || size < 21) return r;
  // Channel c: {bit 0 on air, bits 2..7 ME} at byte 5 + 2c, target after it.
  const int channels = pnlStup_getSimulMode() == 1 ? 2 : 8;
  uint8_t bits = 0;
  for (int c = 0; c < channels; ++c)
    if (alloc[5 + 2 * c] & 1) bits |= static_cast<uint8_t>(1u << c);
  const DmeGroup* g = nullptr;
  for (const DmeGroup& d : kDmeGroups)
    if (d.bits == bits) g = &d;
  if (!g) return r;
  const int first_me = alloc[5 + 2 * g->first] >> 2;
  const int target = alloc[6 + 2 * g->first];
  r.me = first_me;
  if (first_me != me) return r;
  const uint8_t* ext = tlyImg_MeBusEntry(me, 5);
  const bool ext_on_air = ext && ((ext[0] >> 1) & 1);
  if (g->kind == 0) {
    r.on_air = ext_on_air;
    return r;
  }
  const int target_key = target > 63 ? target - 64 : target >= 32 ? target - 32 : -1;
  if (target_key != key) return r;
  if (ext_on_air) {
    r.on_air = true;
  } else if (g->kind == 1) {
    r.on_air = dmel_on_air(0x90);
  } else if (g->kind == 2) {
    r.on_air = dmel_on_air(0x91);
  } else {
    r.on_air = dmel_on_air(0x90) || dmel_on_air(0x91);
  }
  return r;
}

int Pnlstatus_GetKeyFader_MeOffset() { return kMp2MeOffset; }
int Pnlstatus_GetKeyTrans_MeOffset() { return kMp2MeOffset; }

char Pnlstatus_GetChar_KeyTransType(int type) {
  switch (type) {
    case 2: return 'M';
    case 4: return 'W';
    case 20: return 'C';
    case 32: return 'D';
    default: return ' ';
  }
}

void convertEndianBCD(uint8_t tc[4]) {
  std::swap(tc[0], tc[3]);
  std::swap(tc[1], tc[2]);
}

void pnu_x_string_set(char out[kUtilTextSize], int key, int bank) {
  memset(out, 0, kUtilTextSize);
  constexpr size_t kField = 19;
  size_t size = 0;
  const uint8_t* labels = tlyStup_Item(0x9097, &size);
  if (!labels || key < 0 || bank < 0) return;
  const size_t at = (static_cast<size_t>(bank) * 24 + static_cast<size_t>(key)) * kField;
  if (at + kField > size) return;
  // A label that fills its field has no terminator of its own.
  for (size_t i = 0; i < kField && labels[at + i]; ++i) out[i] = static_cast<char>(labels[at + i]);
}

int Pnlstatus_GetTr_BeforeDir(int me) {
  if (me < 0 || me >= 12) {
    TlyOver_Report(g_over_dir, "%s : me=%d Over", "Pnlstatus_GetTr_BeforeDir", me);
    return -1;
  }
  return tr_bfor_dir[me].load(std::memory_order_relaxed);
}
void Pnlstatus_SetTr_BeforeDir(int me, int dir) {
  if (me < 0 || me >= 12) {
    TlyOver_Report(g_over_dir, "%s : me=%d Over", "Pnlstatus_SetTr_BeforeDir", me);
    return;
  }
  tr_bfor_dir[me].store(static_cast<uint8_t>(dir), std::memory_order_relaxed);
}
int Pnlstatus_GetTr_BeforeTally(int row) {
  if (row < 0 || row >= 6) {
    TlyOver_Report(g_over_tally, "%s : me=%d Over", "Pnlstatus_GetTr_BeforeTally", row);
    return -1;
  }
  return tr_bfor_tally[row].load(std::memory_order_relaxed);
}
void Pnlstatus_SetTr_BeforeTally(int row, int value) {
  if (row < 0 || row >= 6) {
    TlyOver_Report(g_over_tally, "%s : me=%d Over", "Pnlstatus_SetTr_BeforeTally", row);
    return;
  }
  tr_bfor_tally[row].store(static_cast<uint8_t>(value), std::memory_order_relaxed);
}

void EffLamp_ResetForTest() {
  for (auto& d : tr_bfor_dir) d.store(0);
  for (auto& t : tr_bfor_tally) t.store(0);
  g_over_dir.count = 0;
  g_over_tally.count = 0;
  g_over_key.count = 0;
}
