// Crosspoint bus ids of the panel -> bank and bus numbers of the switcher
// protocols, DME channels and MEs.
#include "common/utl.h"

namespace {
// A run of consecutive ids on consecutive buses of one bank.
struct BusRun {
  int first, last, bank;
};

bool run_map(const BusRun& r, int id, int* bank, int* bus) {
  if (id < r.first || id > r.last) return false;
  *bank = r.bank;
  *bus = id - r.first;
  return true;
}

constexpr BusRun kSspMonitor{65, 72, 10};
constexpr BusRun kRov3Monitor{65, 72, 164};
constexpr BusRun kRov3Fm{73, 74, 64};
constexpr BusRun kRov3DmeUtil{119, 120, 128};
constexpr BusRun kRov3Ccr{121, 122, 96};
constexpr BusRun kRov3Ccr2{194, 195, 96};
constexpr BusRun kRov3Aux{1, 64, 131};

// ME crosspoint buses: per ME the first id of each column.
struct MeColumns {
  int util_pair;  // two ids -> codes 15, 2
  int key_a;      // eight ids -> codes 7, 8, 13, 14, 9, 10, 11, 12
  int key_b;      // eight ids -> codes 16, 17, 22, 23, 18, 19, 20, 21
  int util_one;   // one id -> code 5
};
constexpr MeColumns kMeColumns[6] = {
    {91, 99, 144, 115}, {93, 128, 152, 116}, {95, 136, 160, 117},
    {97, 107, 168, 118}, {192, 176, 184, 196}, {213, 197, 205, 215},
};
constexpr int kPairCodes[2] = {15, 2};
constexpr int kKeyACodes[8] = {7, 8, 13, 14, 9, 10, 11, 12};
constexpr int kKeyBCodes[8] = {16, 17, 22, 23, 18, 19, 20, 21};
constexpr int kUtilOneCode = 5;

enum class MeColumn { none, util, key };

// The ME, bus code and column kind of an ME crosspoint bus id.
MeColumn me_find(int id, int* me, int* code) {
  for (int m = 0; m < 6; ++m) {
    const MeColumns& c = kMeColumns[m];
    *me = m;
    if (id >= c.util_pair && id < c.util_pair + 2) {
      *code = kPairCodes[id - c.util_pair];
      return MeColumn::util;
    }
    if (id >= c.key_a && id < c.key_a + 8) {
      *code = kKeyACodes[id - c.key_a];
      return MeColumn::key;
    }
    if (id >= c.key_b && id < c.key_b + 8) {
      *code = kKeyBCodes[id - c.key_b];
      return MeColumn::key;
    }
    if (id == c.util_one) {
      *code = kUtilOneCode;
      return MeColumn::util;
    }
  }
  return MeColumn::none;
}

// DME buses come in video/key pairs from 75: channel = (id - first) / 2.
bool dme_target(int id, int first, int* unit, int* channel, int* channel_in_unit) {
  if (id < first || id > first + 14 || (id - first) % 2) return false;
  int ch = (id - first) / 2;
  *channel = ch;
  // Channels 4..7 sit on the second unit, counted from 1 there.
  *unit = ch < 4 ? 0 : 1;
  *channel_in_unit = ch < 4 ? ch : ch - 3;
  return true;
}
}  // namespace

bool Utility_GetBankBusSsp_Monitor(int id, int* bank, int* bus) { return run_map(kSspMonitor, id, bank, bus); }
bool Utility_GetBankBusRov3_Monitor(int id, int* bank, int* bus) { return run_map(kRov3Monitor, id, bank, bus); }
bool Utility_GetBankBusRov3_Fm(int id, int* bank, int* bus) { return run_map(kRov3Fm, id, bank, bus); }
bool Utility_GetBankBusRov3_DmeUtil(int id, int* bank, int* bus) { return run_map(kRov3DmeUtil, id, bank, bus); }
bool Utility_GetBankBusRov3_Aux(int id, int* bank, int* bus) { return run_map(kRov3Aux, id, bank, bus); }

bool Utility_GetBankBusRov3_Ccr(int id, bool first_range_only, int* bank, int* bus) {
  if (run_map(kRov3Ccr, id, bank, bus)) return true;
  return !first_range_only && run_map(kRov3Ccr2, id, bank, bus);
}

bool Utility_GetBankBusRov3_MeXpt(int id, int* bank, int* bus) {
  int me, code;
  if (me_find(id, &me, &code) == MeColumn::none) return false;
  *bank = me;
  *bus = code;
  return true;
}

bool Utility_GetTargetCh_DmeVideo(int id, int* unit, int* channel, int* channel_in_unit) {
  return dme_target(id, 75, unit, channel, channel_in_unit);
}

bool Utility_GetTargetCh_DmeKey(int id, int* unit, int* channel, int* channel_in_unit) {
  return dme_target(id, 76, unit, channel, channel_in_unit);
}

bool Utility_IsBusId_Dme_ForSimul(int id) { return id >= 79 && id <= 90; }
bool Utility_IsBusId_DmeUtil(int id) { return id == 119 || id == 120; }

int Utility_ConvBusIdToMe_Key(int id) {
  int me, code;
  return me_find(id, &me, &code) == MeColumn::key ? me : -1;
}

int Utility_ConvBusIdToMe_Util(int id) {
  int me, code;
  return me_find(id, &me, &code) == MeColumn::util ? me : -1;
}

int Utility_ConvRov3LocalTransToKey(int code) { return code >= 32 && code <= 39 ? code - 32 : -1; }

int Utility_ConvRegion_SsToKssMain(int region) {
  if (region >= 0 && region <= 4) return region + 1;
  return region == 5 ? 0 : 6;
}
