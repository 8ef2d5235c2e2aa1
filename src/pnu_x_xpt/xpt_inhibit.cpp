// Module inhibits: the mark bitmap, the setting mode and the setup gates.
#include "pnu_x_xpt/xpt_inhibit.h"

#include <atomic>
#include <cstring>

#include "lgblock/lgblock_slots.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_num.h"
#include "setup/setup_master.h"

namespace {

constexpr int kRowBytes = 37;  // 296 marks per row
constexpr int kRowMarks = kRowBytes * 8;
constexpr int kMeRows = 12;
constexpr int kAuxModules = 2, kAuxBuses = 128;
constexpr int kMeAuxBuses = 36;
// The map has three parts in a row: ME rows, AUX rows by module and bus, and ME-AUX rows by ME and
// bus. The rows all have the same 37 bytes, so one pair of bit helpers serves the whole map.
constexpr int kAuxAt = kMeRows * kRowBytes;                             // 444
constexpr int kMeAuxAt = kAuxAt + kAuxModules * kAuxBuses * kRowBytes;  // 9,916
constexpr int kMapSize = kMeAuxAt + kMeRows * kMeAuxBuses * kRowBytes;  // 25,900
static_assert(kMapSize == 25900);
constexpr int kNeverMarked = 119;

// The inhibit state word: set and cleared by "Panel Main" (the inhibit
// buttons, a macro's record), read by "Cmd Handler" too (the shift lock
// of a crosspoint the switcher reports): an atomic word.
std::atomic<uint64_t> m_status{0};
// Number of marks set in the whole map, over all three parts. It must stay in step with the bits,
// since a count of 0 makes the all-clear skip the wipe.
int64_t m_assignCount;
uint8_t m_inhibitInfo[kMapSize];

// Engineering setup read by the gates.
constexpr int kMeOperationAt = 17060, kMeOperationSize = 24;
constexpr int kUtil2InhibitModeAt = 16994;
// Record number by ME id, as the records are not in id order: ME 4 uses record 8, at 17060 + 24 *
// 8 = 17252.
constexpr uint8_t kMeOperationRecord[12] = {0, 1, 2, 3, 8, 10, 4, 5, 6, 7, 9, 11};
constexpr int kUtil2Byte = 11;

// Record byte of a key bus code 7..23; -1 when the code has none.
constexpr int8_t kKeyBusByte[24] = {-1, -1, -1, -1, -1, -1, -1, 2,  3,  6,  7,  8,
                                    9,  4,  5,  -1, 16, 17, 20, 21, 22, 23, 18, 19};
// Record byte of key 0..7.
constexpr uint8_t kKeyByte[8] = {2, 4, 6, 8, 16, 18, 20, 22};

// Crosspoints 296..299 have no place in a row: like 119, never marked.
bool markable(int x) { return x >= 0 && x < kRowMarks && x != kNeverMarked; }

uint8_t* row_at(int offset) { return m_inhibitInfo + offset; }
// Crosspoint 100 is bit 4 of byte 12. There is no range check here, so markable must have passed
// first.
bool bit(const uint8_t* row, int x) { return (row[x / 8] >> (x % 8)) & 1; }
// Sets or clears a mark; the count moves only when the mark changed, so
// that the all-clear always knows whether a mark is left.
void put(uint8_t* row, int x, bool on) {
  if (bit(row, x) == on) return;
  if (on)
    row[x / 8] |= uint8_t(1u << (x % 8));
  else
    row[x / 8] &= uint8_t(~(1u << (x % 8)));
  m_assignCount += on ? 1 : -1;
}
uint8_t* me_row(int row) { return row_at(row * kRowBytes); }
uint8_t* aux_row(int module, int bus) { return row_at(kAuxAt + (module * kAuxBuses + bus) * kRowBytes); }
uint8_t* meaux_row(int me, int bus) { return row_at(kMeAuxAt + (me * kMeAuxBuses + bus) * kRowBytes); }

bool setting() { return (m_status.load() & kInhibitSetting) != 0; }

// Folds 112..117 and 6..11 to 0..5. Other ids pass through unchanged, so callers must still check
// the range.
int standard_me(int id) {
  if (id >= 112 && id <= 117) return id - 112;
  if (id >= 6 && id <= 11) return id - 6;
  return id;
}

// Byte of the ME Operation record of ME id 0..11.
int me_operation(int me, int byte) {
  // Without the setup buffer the byte reads 0, which the gates take as enabled because only 1
  // disables. The ME indexes the record table directly and must be 0..11.
  if (!SetupMasterEngBuf) return 0;
  return SetupMasterEngBuf[kMeOperationAt + kMeOperationSize * kMeOperationRecord[me] + byte];
}

}  // namespace

void Inhibit_Init() {
  m_status.store(0);
  m_assignCount = 0;
  memset(m_inhibitInfo, 0, sizeof m_inhibitInfo);
}
int64_t Inhibit_AssignCount() { return m_assignCount; }

// ---- state word
// --------------------------------------------------------------------
void Inhibit_SetStatus(uint64_t bits) {
  // fetch_or returns the old word, so the bits are added again to get the new one. The marks are
  // wiped once both bits are up, whichever came second.
  const uint64_t now = m_status.fetch_or(bits) | bits;
  if ((now & (kInhibitSetting | kInhibitAllClear)) == (kInhibitSetting | kInhibitAllClear) && m_assignCount != 0) {
    m_assignCount = 0;
    memset(m_inhibitInfo, 0, sizeof m_inhibitInfo);
  }
}
void Inhibit_ResetStatus(uint64_t bits) { m_status.fetch_and(~bits); }
uint64_t Inhibit_GetStatus() { return m_status.load(); }

// Kind 0 enters setting mode and kind 1 leaves it; other kinds return 0 and change nothing. On
// leaving, the shift-off call runs while the mode bit is still set.
int Inhibit_EventSet(int press_kind) {
  if (press_kind == 0) {
    if (auto f = Xpt_Links().MacroAttachSetModeSet) f(0);
    Inhibit_SetStatus(kInhibitSetting);
    return 1;
  }
  if (press_kind == 1) {
    if (auto f = Xpt_Links().devAct_Xpt_Shifh_off_All) f();
    Inhibit_ResetStatus(kInhibitSetting);
    return 1;
  }
  return 0;
}

// This only raises or drops the bit; the wipe happens in Inhibit_SetStatus, and only if setting
// mode is on too.
int Inhibit_EventAllClear(int press_kind) {
  if (press_kind == 0) {
    Inhibit_SetStatus(kInhibitAllClear);
    return 1;
  }
  if (press_kind == 1) {
    Inhibit_ResetStatus(kInhibitAllClear);
    return 1;
  }
  return 0;
}

int Inhibit_Action(int block, int press_kind, int argument) {
  if (block == kInhibitMenuBlock) {
    if (argument == 1)
      Inhibit_EventSet(press_kind);
    else
      Inhibit_EventAllClear(press_kind);
  }
  return 1;
}

// The argument is a mask of state bits: the LED value is 3 if one of them is set, else 0.
int Inhibit_Tally(int block, void* led_record, int argument) {
  if (block == kInhibitMenuBlock)
    if (auto f = Xpt_Links().PrefsEvent_SendLedMessage) f(led_record, (uint64_t(argument) & m_status.load()) != 0 ? 3 : 0);
  return 1;
}

// ---- marks
// -------------------------------------------------------------------------
int Inhibit_SetXptModuleStatus(int eff_me, int command_me, int button, int shifted, int press_kind) {
  // An id 112..117 marks both halves, the second program's row first. For 114 with command ME 2,
  // row 8 takes the inverse of row 2's mark before row 2 itself is flipped, so both end alike when
  // they translate to the same crosspoint.
  if (eff_me >= 112 && eff_me <= 117) {
    const int m = eff_me - 112;
    if (Inhibit_SetXptModuleStatus(m + 6, command_me, button, shifted, press_kind) == 0) return 0;
    eff_me = m;
  }
  if (!setting()) return 0;
  if (eff_me < 0 || eff_me >= kMeRows || command_me < 0 || command_me >= kMeRows) return 0;
  int x = 0, table = 0;
  if (!DevNum_to_XptNum(button, standard_me(eff_me), Pnlmain_ConvMeToBlockId(eff_me), shifted, &x, &table)) return 0;
  if (!markable(x)) return 0;
  // Another press kind on a valid crosspoint returns 1 but leaves the mark as it is.
  if (press_kind != 0) return 1;
  put(me_row(eff_me), x, !bit(me_row(command_me), x));
  return 1;
}

int Inhibit_GetXptModuleStatus(int row, int crosspoint) {
  if (row < 0 || row >= kMeRows || !markable(crosspoint)) return 0;
  return bit(me_row(row), crosspoint) ? kInhibitMark : 0;
}

int Inhibit_SetAuxBusModuleStatus(int module, int bus, int crosspoint, int press_kind) {
  if (!setting()) return 0;
  if (!markable(crosspoint)) return 0;
  if (bus < 0 || bus >= kAuxBuses || module < 0 || module >= kAuxModules) return 0;
  if (press_kind != 0) return 1;
  uint8_t* row = aux_row(module, bus);
  put(row, crosspoint, !bit(row, crosspoint));
  return 1;
}

int Inhibit_GetAuxBusModuleStatus(int module, int bus, int crosspoint) {
  if (!markable(crosspoint) || bus < 0 || bus >= kAuxBuses || module < 0 || module >= kAuxModules) return 0;
  return bit(aux_row(module, bus), crosspoint) ? kInhibitMark : 0;
}

int Inhibit_SetMeAuxStatus(int me, int meaux_bus, int crosspoint, int press_kind) {
  if (me >= 112 && me <= 117) {
    const int m = me - 112;
    // Each half flips its own mark, so rows that differ stay different. The second half is left
    // alone if the first was refused.
    if (Inhibit_SetMeAuxStatus(m, meaux_bus, crosspoint, press_kind) != 1) return 0;
    return Inhibit_SetMeAuxStatus(m + 6, meaux_bus, crosspoint, press_kind);
  }
  if (!setting()) return 0;
  if (!markable(crosspoint)) return 0;
  if (meaux_bus < 0 || meaux_bus >= kMeAuxBuses || me < 0 || me >= kMeRows) return 0;
  if (press_kind != 0) return 1;
  uint8_t* row = meaux_row(me, meaux_bus);
  put(row, crosspoint, !bit(row, crosspoint));
  return 1;
}

int Inhibit_GetMeAuxStatus(int me, int meaux_bus, int crosspoint) {
  if (!markable(crosspoint) || me < 0 || me >= kMeRows || meaux_bus < 0 || meaux_bus >= kMeAuxBuses) return 0;
  return bit(meaux_row(me, meaux_bus), crosspoint) ? kInhibitMark : 0;
}

// ---- gates
// -------------------------------------------------------------------------
int get_KeyBusEnable(int main_sub, int command_me, int record_byte) {
  // A record has 24 bytes: a byte beyond it would read the next record.
  if (record_byte < 0 || record_byte >= kMeOperationSize) return 1;
  // With main/sub 2 the bus is refused only if both halves have 1 in their records: for ME 2, a 1
  // for ME 2 or ME 8 alone still gives enabled.
  if (main_sub == 2) {
    const int m = standard_me(command_me);
    if (m < 0 || m > 5) return 1;
    if (me_operation(m, record_byte) != 1) return 1;
    return me_operation(m + 6, record_byte) != 1;
  }
  // Here 6..11 keep their own records; only 112..117 fold to 0..5.
  const int m = command_me >= 112 && command_me <= 117 ? command_me - 112 : command_me;
  if (m < 0 || m >= kMeRows) return 1;
  return me_operation(m, record_byte) != 1;
}

int Inhibit_MeXptKeyBus(int main_sub, int command_me, int bus_code) {
  // A code without a record byte has no gate and counts as enabled. Bus 9 maps to byte 6.
  if (bus_code < 0 || bus_code >= int(sizeof kKeyBusByte) || kKeyBusByte[bus_code] < 0) return 1;
  return get_KeyBusEnable(main_sub, command_me, kKeyBusByte[bus_code]);
}

int Inhibit_MeOpe_Key(int main_sub, int command_me, int key) {
  if (key < 0 || key > 7) return 1;
  return get_KeyBusEnable(main_sub, command_me, kKeyByte[key]);
}

int get_mp2inhbt(int me, int bus) {
  if (bus != 2 && bus != 15) return 1;
  // While prg2modeCheck answers 1, the setup byte can refuse bus 2 outright, before the ME's own
  // record is looked at.
  if (bus == 2 && me >= 0 && me <= 5 && LgN_int(LgBlock_Neighbours().prg2modeCheck, me, 0) == 1 && SetupMasterEngBuf &&
      SetupMasterEngBuf[kUtil2InhibitModeAt] == 1)
    return 0;
  // From here only bus 2 on ME 0..5 is gated; bus 15 and other ME ids get 1.
  if (me < 0 || standard_me(me) > 5 || bus != 2 || me > 5) return 1;
  return me_operation(me, kUtil2Byte) != 1;
}
