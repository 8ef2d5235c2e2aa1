#include "common/timecode.h"

#include "common/syshooks.h"

const int32_t tcinfo[5][7] = {
    {5184000, 2592000, 2160000, 36000, 3600, 600, 60},
    {5184000, 2592000, 2160000, 36000, 3600, 600, 60},
    {5178816, 2589408, 2157840, 35964, 3596, 600, 60},
    {4320000, 2160000, 1800000, 30000, 3000, 500, 50},
    {4147200, 2073600, 1728000, 28800, 2880, 480, 48},
};

namespace {
constexpr int kTypes = 5;
constexpr int kSysBufRateByte = 7;
constexpr uint8_t kInvalid = TC_RATE_INVALID;

bool valid(uint8_t type) { return type < kTypes; }

// Result type of combining two rate types; TC_RATE_INVALID when they cannot be.
uint8_t combine(uint8_t a, uint8_t b) {
  if (a == b) return valid(a) ? a : kInvalid;
  if (valid(a) && valid(b)) {
    if (a == TC_RATE_UNSPEC) return b;
    if (b == TC_RATE_UNSPEC) return a;
    return kInvalid;
  }
  if (valid(a)) return a;
  if (valid(b)) return b;
  return kInvalid;
}

uint32_t digit(uint32_t v) { return v % 10u; }
}  // namespace

int TcSetPosData(TcPos_t* pos, int32_t field, uint8_t type) {
  pos->field = field;
  pos->type = type;
  return 0;
}

int TcSetDurData(TcDur_t* dur, int32_t field, uint8_t type) {
  dur->field = field;
  dur->type = type;
  return 0;
}

void TcSetDurField(TcDur_t* dur, int32_t field) { dur->field = field; }
void TcSetPosType(TcPos_t* pos, uint8_t type) { pos->type = type; }
int32_t TcGetDurField(const TcDur_t* dur) { return dur->field; }
uint8_t TcGetDurType(const TcDur_t* dur) { return dur->type; }

int TcSetPosNorm(TcPos_t* pos) {
  if (!valid(pos->type)) return -1;
  const int64_t day = tcinfo[pos->type][TC_INF_DAY];
  int64_t f = pos->field;
  if (f >= 0 && f < day) return 0;
  f += f < 0 ? day : -day;
  pos->field = static_cast<int32_t>(f);
  return f >= 0 && f < day ? 0 : -1;
}

int TcSetDurNorm(TcDur_t* dur) {
  if (!valid(dur->type)) return -1;
  const int64_t half = tcinfo[dur->type][TC_INF_HALFDAY];
  const int64_t day = tcinfo[dur->type][TC_INF_DAY];
  int64_t f = dur->field;
  if (f > -half && f < half) return f >= 0 ? 1 : 2;
  f += f < 0 ? day : -day;
  dur->field = static_cast<int32_t>(f);
  if (f > -half && f < half) return f >= 0 ? 1 : 2;
  return -1;
}

int TcAddPosDur(TcPos_t* result, const TcPos_t* pos, int32_t field) {
  result->type = pos->type;
  result->field = static_cast<int32_t>(static_cast<int64_t>(pos->field) + field);
  return TcSetPosNorm(result);
}

int TcSubPosDur(TcPos_t* result, const TcPos_t* pos, int32_t field) {
  result->type = pos->type;
  result->field = static_cast<int32_t>(static_cast<int64_t>(pos->field) - field);
  return TcSetPosNorm(result);
}

int TcSubPosPos(TcDur_t* result, const TcPos_t* a, const TcPos_t* b) {
  result->type = combine(a->type, b->type);
  result->field = static_cast<int32_t>(static_cast<int64_t>(a->field) - b->field);
  return TcSetDurNorm(result);
}

int TcCmpPosPos(const TcPos_t* a, const TcPos_t* b) {
  uint8_t t = combine(a->type, b->type);
  if (!valid(t)) return -1;
  const int64_t half = tcinfo[t][TC_INF_HALFDAY];
  int64_t c = static_cast<int64_t>(a->field) - b->field;
  if (c >= 0) return c < half ? 3 : 4;
  return c < -half ? 3 : 4;
}

int TcCnvFieldHMSF(uint32_t* out, int32_t field, uint8_t type) {
  if (!valid(type)) return -1;
  const int32_t* inf = tcinfo[type];
  // Unsigned throughout, each digit kept to its own nibble: a value
  // outside one day gives a wrong time but never spills into its neighbour.
  uint32_t f = static_cast<uint32_t>(field);
  uint32_t q = f / static_cast<uint32_t>(inf[TC_INF_10MIN]);
  uint32_t r = f % static_cast<uint32_t>(inf[TC_INF_10MIN]);
  uint32_t h10 = q / 60, h1 = (q % 60) / 6, m10 = q % 6;
  uint32_t m1 = 0;
  const uint32_t fm = static_cast<uint32_t>(inf[TC_INF_MIN]);
  if (type == TC_RATE_30DF) {
    // Every minute but the first of ten starts two frames (4 fields) late.
    if (r > 3) {
      m1 = (r - 4) / fm;
      r = (r - 4) % fm + 4;
    }
  } else {
    m1 = r / fm;
    r %= fm;
  }
  uint32_t s10 = r / static_cast<uint32_t>(inf[TC_INF_10SEC]);
  r %= static_cast<uint32_t>(inf[TC_INF_10SEC]);
  uint32_t s1 = r / static_cast<uint32_t>(inf[TC_INF_SEC]);
  r %= static_cast<uint32_t>(inf[TC_INF_SEC]);
  uint32_t f10 = r / 20, f1 = (r % 20) / 2;
  const uint32_t digits[8] = {h10, h1, m10, m1, s10, s1, f10, f1};
  uint32_t v = 0;
  for (uint32_t d : digits) v = (v << 4) | (digit(d) & 0xFu);
  *out = v;
  return 0;
}

int TcCnvPosHMSF(uint32_t* out, const TcPos_t* pos) { return TcCnvFieldHMSF(out, pos->field, pos->type); }

int TcCnvHMSFField(int32_t* out, uint32_t hmsf, uint8_t type) {
  if (!valid(type)) {
    *out = 0;
    return -1;
  }
  const int32_t* inf = tcinfo[type];
  int32_t h = static_cast<int32_t>((hmsf >> 28) & 0xF) * 10 + static_cast<int32_t>((hmsf >> 24) & 0xF);
  int32_t m = static_cast<int32_t>((hmsf >> 20) & 0xF) * 10 + static_cast<int32_t>((hmsf >> 16) & 0xF);
  int32_t s = static_cast<int32_t>((hmsf >> 12) & 0xF) * 10 + static_cast<int32_t>((hmsf >> 8) & 0xF);
  int32_t f = static_cast<int32_t>((hmsf >> 4) & 0xF) * 10 + static_cast<int32_t>(hmsf & 0xF);
  int32_t fields = 2 * f + s * inf[TC_INF_SEC] + (60 * h + m) * inf[TC_INF_MIN];
  if (type == TC_RATE_30DF) {
    fields += 4 * (6 * h + m / 10);
    // A dropped frame number names the frames that follow it.
    if (s == 0 && (f == 0 || f == 1) && m % 10 != 0) fields += 4;
  }
  *out = fields;
  return 0;
}

int TcCnvHMSFPos(TcPos_t* pos, uint32_t hmsf) { return TcCnvHMSFField(&pos->field, hmsf, pos->type); }

int32_t TcGetInfField(int item, int type) {
  if (item < 0 || item > 6 || type < 0 || type >= kTypes) return 0;
  return tcinfo[type][item];
}

int sysGetSystemTCRef() {
  auto get = SysProviders_Get().SetupMasterSysBuf;
  const uint8_t* buf = get ? get() : nullptr;
  if (!buf) return 0;
  switch (buf[kSysBufRateByte]) {
    case 0: case 1: case 3: case 4: return TC_RATE_30;
    case 2: case 5: return TC_RATE_25;
    case 6: case 7: return TC_RATE_24;
    default: return 0;
  }
}

int sysGetSystemTCRefDetail() {
  static const int kDetail[8] = {1, 2, 3, 1, 2, 3, 4, 4};
  auto get = SysProviders_Get().SetupMasterSysBuf;
  const uint8_t* buf = get ? get() : nullptr;
  if (!buf) return 0;
  uint8_t setting = buf[kSysBufRateByte];
  return setting < 8 ? kDetail[setting] : 0;
}
