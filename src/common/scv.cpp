#include "common/scv.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/syshooks.h"

namespace {
constexpr long kMillion = 1000000;
constexpr long kTextMax = 999999999;  // largest magnitude a text stands for
constexpr int kMaxDecimals = 5;
constexpr int P = SCV_FMT_PLAIN;

constexpr uint16_t s16(int v) { return static_cast<uint16_t>(v); }
}  // namespace

// display min / max in millionths, raw min / max, mode, format
const ScvLibDb_t scvLib_db[SCV_LIB_LAST + 1] = {
    {0, 8000000, 0, 65535, 1, P | 2},                        // 0
    {0, 16000000, 0, 65535, 1, P | 2},                       // 1
    {0, 32000000, 0, 65535, 1, P | 2},                       // 2
    {0, 100000000, 0, 65535, 1, P | 2},                      // 3
    {0, 200000000, 0, 65535, 1, P | 2},                      // 4
    {-2000000, 2000000, 0, 65535, 1, P | 2},                 // 5
    {-3000000, 3000000, 0, 65535, 1, P | 2},                 // 6
    {-4000000, 4000000, 0, 65535, 1, P | 2},                 // 7
    {-100000000, 100000000, 0, 65535, 1, P | 2},             // 8
    {-100000000, 100000000, 0, 65535, 1, 2},                 // 9
    {-180000000, 180000000, 0, 65535, 1, P | 2},             // 10
    {-180000000, 180000000, 0, 65535, 1, 2},                 // 11
    {-200000000, 200000000, 0, 65535, 1, P | 2},             // 12
    {-400000000, 400000000, 0, 65535, 1, P | 2},             // 13
    {-200000000, 200000000, 0, 65535, 1, 2},                 // 14
    {-7305936, 109589041, 0, 65535, 1, P | 2},               // 15
    {-9000000, 9000000, 0, 65535, 1, P | 2},                 // 16
    {-12000000, 12000000, 0, 65535, 1, P | 2},               // 17
    {-16000000, 16000000, 0, 65535, 1, P | 2},               // 18
    {-18000000, 18000000, 0, 65535, 1, P | 2},               // 19
    {-32000000, 32000000, 0, 65535, 1, P | 2},               // 20
    {-50000000, 150000000, 0, 65535, 1, P | 2},              // 21
    {-100000000, 0, 0, 65535, 1, P | 2},                     // 22
    {-999990000, 999990000, 0, 65535, 1, P | 2},             // 23
    {0, 359999999, 0, 65535, 1, P | 2},                      // 24 (raw one above)
    {0, 100000000, 0, 65535, 3, P | 2},                      // 25
    {-7305936, 109589041, 0, 65535, 3, P | 2},               // 26
    {0, 180000000, 0, 65535, 3, P | 2},                      // 27
    {0, 359990000, 0, 65535, 3, P | 2},                      // 28
    {-100000000, 100000000, s16(-32768), 32767, 0, P | 2},   // 29
    {-32000000, 32000000, s16(-32768), 32767, 0, P | 2},     // 30
    {-18000000, 18000000, s16(-18432), 18431, 0, P | 2},     // 31
    {-16000000, 16000000, s16(-32768), 32767, 0, P | 2},     // 32
    {-12000000, 12000000, s16(-32768), 32767, 0, P | 2},     // 33
    {-9000000, 9000000, s16(-18432), 18431, 0, P | 2},       // 34
    {-8000000, 8000000, s16(-32768), 32767, 0, P | 2},       // 35
    {-6000000, 6000000, s16(-18432), 18431, 0, P | 2},       // 36
    {-4000000, 4000000, s16(-32768), 32767, 0, P | 2},       // 37
    {-3000000, 3000000, s16(-18432), 18431, 0, P | 2},       // 38
    {0, 100000000, 0, 32767, 0, P | 2},                      // 39
    {-10000000, 110000000, s16(-1638), 18021, 2, P | 2},     // 40
    {0, 359999999, 32767, s16(-32768), 2, P | 2},            // 41 (raw one above)
    {0, 40000000, 0, 20479, 0, P | 2},                       // 42
    {0, 10000000, 0, 20479, 0, P | 2},                       // 43
    {-20000000, 20000000, 20480, 20479, 0, P | 2},           // 44
    {-18000000, 18000000, s16(-18432), 18431, 0, P | 2},     // 45
    {-16000000, 16000000, s16(-16384), 16383, 0, P | 2},     // 46
    {-9000000, 9000000, s16(-9216), 9215, 0, P | 2},         // 47
    {-8000000, 8000000, s16(-24576), 24575, 0, P | 2},       // 48
    {-6000000, 6000000, s16(-18432), 18431, 0, P | 2},       // 49
    {-6000000, 6000000, s16(-24576), 24575, 0, P | 2},       // 50
    {-5000000, 5000000, 20480, 20479, 0, P | 2},             // 51
    {-4000000, 4000000, s16(-12288), 12287, 0, P | 2},       // 52
    {-4000000, 4000000, s16(-16384), 16383, 0, P | 2},       // 53
    {-3000000, 3000000, s16(-9216), 9215, 0, P | 2},         // 54
    {-3000000, 3000000, s16(-24576), 24575, 0, P | 2},       // 55
    {0, 300000000, 0, 300, 1, P | 0},                        // 56
    {1000000, 4000000, 0, 65535, 1, P | 0},                  // 57
    {1000000, 63000000, 0, 65535, 1, P | 0},                 // 58
    {1000000, 128000000, 0, 65535, 1, P | 0},                // 59
    {1000000, 255000000, 1, 255, 1, P | 0},                  // 60
    {1000000, 36000000, 0, 65535, 1, P | 0},                 // 61
    {2000000, 18000000, 0, 65535, 1, P | 0},                 // 62
    {2000000, 36000000, 0, 65535, 1, P | 0},                 // 63
    {3000000, 64000000, 0, 65535, 1, P | 0},                 // 64
    {0, 359000000, 0, 65535, 3, P | 0},                      // 65
    {-99000000, 99000000, 0, 65535, 1, 0},                   // 66 (float)
    {-99000000, 99000000, 0, 65535, 1, 0},                   // 67 (float)
    {0, 99000000, 0, 65535, 1, P | 1},                       // 68 (float)
    {0, 2000000, 0, 65535, 1, P | 1},                        // 69 (float)
    {0, 0, 0, 0, 0, 0},                                      // 70
};

const ScvDscrDb_t Scv_dscrDb[SCV_DSCR_LAST - SCV_DSCR_FIRST + 1] = {
    {1, 1, 5, scv_sw_func_B},           // 71
    {1, 1, 9, scv_sw_func_B},           // 72
    {2, 1, 24, scv_sw_func_W_bcd},      // 73
    {1, 1, 4, scv_sw_func_B_inv4},      // 74
    {2, 0, 999, scv_sw_func_W_bcd},     // 75
    {1, 1, 100, scv_sw_func_B},         // 76
    {1, 1, 2, scv_sw_func_B_ofst1},     // 77
    {1, 1, 3, scv_sw_func_B_ofst1},     // 78
    {1, 1, 16, scv_sw_func_B_ofst1},    // 79
    {1, 1, 4, scv_sw_func_B_ofst1},     // 80
    {1, 1, 6, scv_sw_func_B_ofst1},     // 81
    {1, 1, 8, scv_sw_func_B_ofst1},     // 82
    {1, 0, 2, scv_sw_func_B_ofstM1},    // 83
    {1, 0, 3, scv_sw_func_B_ofstM1},    // 84
    {1, 0, 4, scv_sw_func_B_ofstM1},    // 85
    {1, 0, 5, scv_sw_func_B_hue},       // 86
    {2, 1, 30, scv_sw_func_W_bkgd},     // 87
    {1, -16, 16, scv_sw_func_B2},       // 88
    {1, 0, 1, scv_sw_func_B},           // 89
    {1, 0, 3, scv_sw_func_B},           // 90
    {1, 1, 4, scv_sw_func_B},           // 91
    {1, 1, 91, scv_sw_func_B},          // 92
    {1, 1, 8, scv_sw_func_B},           // 93
    {2, 0, 999, scv_sw_func_W},         // 94
};

namespace {
bool is_discrete(uint16_t id) { return id >= SCV_DSCR_FIRST && id <= SCV_DSCR_LAST; }
const ScvDscrDb_t* dscr_row(uint16_t id) { return is_discrete(id) ? &Scv_dscrDb[id - SCV_DSCR_FIRST] : nullptr; }
bool is_float_id(uint16_t id) { return id >= 66 && id <= 69; }
// Ids whose raw word is stored one above the converted value.
bool raw_one_above(uint16_t id) { return id == 24 || id == 41; }

uint16_t get_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void put_be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
uint8_t low_byte(long v) { return static_cast<uint8_t>(static_cast<unsigned long>(v) & 0xFFu); }
uint8_t bcd_byte(long v) {
  unsigned long u = static_cast<unsigned long>(v < 0 ? -v : v);
  return static_cast<uint8_t>(((u / 10) % 10) << 4 | (u % 10));
}

bool signed_mode(int mode) { return mode == 0 || mode == 2; }
bool known_mode(int mode) { return mode >= 0 && mode <= 3; }
double raw_value(uint16_t w, int mode) { return signed_mode(mode) ? static_cast<int16_t>(w) : w; }

// v already holds the +0.5 of the rounding: floor makes it round half up
// on both sides of zero (a plain cut would move negative results one unit
// toward zero, so the minimum typed would not show as the minimum).
long saturate_long(double v) {
  if (!(v == v)) return 0;
  v = std::floor(v);
  if (v > 2147483647.0) return 2147483647L;
  if (v < -2147483648.0) return -2147483648L;
  return static_cast<long>(v);
}

long clamp_long(long v, long lo, long hi) { return v < lo ? lo : (v > hi ? hi : v); }

int decimals(int format) {
  int n = format & 0x0F;
  return n > kMaxDecimals ? kMaxDecimals : n;
}

long ten_pow(int n) {
  long p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Copies a finished text into the caller's buffer: 1, or 0 (and an empty
// text) when it does not fit.
int put_text(char* text, int size, const char* s) {
  if (!text || size <= 0) return 0;
  size_t n = strlen(s);
  if (n >= static_cast<size_t>(size)) {
    text[0] = 0;
    return 0;
  }
  memcpy(text, s, n + 1);
  return 1;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The id's word from the raw bytes / into them, honouring the one-above ids.
uint16_t word_of(const uint8_t* raw, uint16_t id) {
  uint16_t w = get_be16(raw);
  return raw_one_above(id) ? static_cast<uint16_t>(w - 1) : w;
}
void store_word(uint8_t* raw, uint16_t w, uint16_t id) {
  put_be16(raw, raw_one_above(id) ? static_cast<uint16_t>(w + 1) : w);
}

// Four characters for a float in [0, 10): blank, units, point, tenths.
void units_tenths(char* out, float x) {
  long tenths = static_cast<long>(static_cast<double>(x) * 10.0);
  out[0] = ' ';
  out[1] = static_cast<char>('0' + (tenths / 10) % 10);
  out[2] = '.';
  out[3] = static_cast<char>('0' + tenths % 10);
}
void two_digits(char* out, char lead, char sign, long v) {
  out[0] = lead;
  out[1] = sign;
  out[2] = static_cast<char>('0' + (v / 10) % 10);
  out[3] = static_cast<char>('0' + v % 10);
}
}  // namespace

// ---------------------------------------------------------------------------
// Converters

bool scv_sw_func_B(uint8_t* raw, long* value, int direction) {
  if (direction == 0) *value = raw[0];
  else if (direction == 1) raw[0] = low_byte(*value);
  else return false;
  return true;
}

bool scv_sw_func_B_ofst1(uint8_t* raw, long* value, int direction) {
  if (direction == 0) *value = raw[0] + 1;
  else if (direction == 1) raw[0] = low_byte(*value - 1);
  else return false;
  return true;
}

bool scv_sw_func_B_ofstM1(uint8_t* raw, long* value, int direction) {
  if (direction == 0) *value = raw[0] - 1;
  else if (direction == 1) raw[0] = low_byte(*value + 1);
  else return false;
  return true;
}

bool scv_sw_func_B2(uint8_t* raw, long* value, int direction) {
  if (direction == 0) *value = static_cast<int8_t>(raw[0]);
  else if (direction == 1) raw[0] = low_byte(*value);
  else return false;
  return true;
}

bool scv_sw_func_W(uint8_t* raw, long* value, int direction) {
  if (direction == 0) *value = get_be16(raw);
  else if (direction == 1) put_be16(raw, static_cast<uint16_t>(static_cast<unsigned long>(*value) & 0xFFFFu));
  else return false;
  return true;
}

bool scv_sw_func_W_bcd(uint8_t* raw, long* value, int direction) {
  if (direction == 0) {
    *value = (raw[0] >> 4) * 1000 + (raw[0] & 15) * 100 + (raw[1] >> 4) * 10 + (raw[1] & 15);
  } else if (direction == 1) {
    raw[0] = bcd_byte(*value / 100);
    raw[1] = bcd_byte(*value % 100);
  } else {
    return false;
  }
  return true;
}

bool scv_sw_func_B_inv4(uint8_t* raw, long* value, int direction) {
  if (direction == 0) {
    *value = raw[0] == 4 ? 3 : (raw[0] == 6 ? 4 : raw[0]);
  } else if (direction == 1) {
    raw[0] = *value == 3 ? 4 : (*value == 4 ? 6 : low_byte(*value));
  } else {
    return false;
  }
  return true;
}

bool scv_sw_func_B_hue(uint8_t* raw, long* value, int direction) {
  // raw codes of hue values 1..5
  static const uint8_t kCode[6] = {1, 2, 19, 35, 51, 67};
  if (direction == 0) {
    uint8_t c = raw[0] & 0x7F;
    *value = 0;
    for (long v = 1; v <= 5; ++v)
      if (kCode[v] == c) *value = v;
  } else if (direction == 1) {
    raw[0] = *value >= 0 && *value <= 5 ? kCode[*value] : 1;
  } else {
    return false;
  }
  return true;
}

bool scv_sw_func_W_bkgd(uint8_t* raw, long* value, int direction) {
  if (direction == 0) {
    *value = (raw[0] - 1) * 6 + raw[1] + 1;
  } else if (direction == 1) {
    raw[0] = low_byte((*value - 1) / 6 + 1);
    raw[1] = low_byte((*value - 1) % 6);
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Building blocks

int SCV_String2Long(const char* text, long* out) {
  *out = 0;
  if (!text) return 0;
  const char* p = text;
  while (is_blank(*p)) ++p;
  if (!*p) return 1;  // empty text: 0
  bool neg = false, sign = false;
  if (*p == '-' || *p == '+') {
    neg = *p == '-';
    sign = true;
    ++p;
  }
  const char* int_start = p;
  while (is_digit(*p)) ++p;
  int int_digits = static_cast<int>(p - int_start);
  bool point = *p == '.';
  const char* frac_start = point ? ++p : p;
  while (point && is_digit(*p)) ++p;
  int frac_digits = point ? static_cast<int>(p - frac_start) : 0;
  while (is_blank(*p)) ++p;
  if (*p || int_digits + frac_digits == 0) return 0;  // not a number
  const long limit = neg ? -kTextMax : kTextMax;
  int lead = int_digits + (sign ? 1 : 0);  // characters before the point
  if (point) {
    if (lead > 5 || (lead == 5 && !sign)) {
      *out = limit;
      return 1;
    }
  } else if (lead > (sign ? 4 : 3)) {
    *out = limit;
    return 1;
  }
  // At most 4 integer digits here: no overflow.
  long v = 0;
  for (int i = 0; i < int_digits; ++i) v = v * 10 + (int_start[i] - '0');
  v *= kMillion;
  long scale = kMillion / 10;
  for (int i = 0; i < frac_digits && scale > 0; ++i, scale /= 10) v += (frac_start[i] - '0') * scale;
  if (v > kTextMax) v = kTextMax;
  *out = neg ? -v : v;
  return 1;
}

int SCV_Long2String(long value, char* text, int size, int format) {
  if (!text || size <= 0) return 0;
  const int n = decimals(format);
  // Half a unit of the last shown decimal, away from zero.
  long long v = value;
  long long half = 5 * ten_pow(kMaxDecimals - n);
  v += v < 0 ? -half : half;
  const long long unit = ten_pow(6 - n);
  long long ip = v / kMillion;
  long long frac = (v < 0 ? -v : v) % kMillion / unit;
  char buf[32];
  if (ip == 0 && frac == 0) {
    snprintf(buf, sizeof buf, "   0%s%.*s", n ? "." : "", n, "00000");
    return put_text(text, size, buf);
  }
  if (v < -kTextMax || v > kTextMax) {
    text[0] = 0;
    return 0;
  }
  char sign_digits[16];
  bool plain = (format & SCV_FMT_PLAIN) != 0;
  const char* sign = v < 0 ? "-" : (plain ? "" : "+");
  snprintf(sign_digits, sizeof sign_digits, "%s%lld", sign, ip < 0 ? -ip : ip);
  if (n > 0)
    snprintf(buf, sizeof buf, "%4s.%0*lld", sign_digits, n & 7, frac);  // n is 1..5
  else
    snprintf(buf, sizeof buf, "%4s", sign_digits);
  return put_text(text, size, buf);
}

int SCV_Word2Long(long* out, uint16_t word, uint16_t raw_min, uint16_t raw_max, long disp_min, long disp_max,
                  int mode) {
  if (!known_mode(mode)) return 1;
  double rmin = raw_value(raw_min, mode), rmax = raw_value(raw_max, mode);
  if (rmax == rmin) {
    *out = 0;  // no range: no meaningful value
    return 1;
  }
  double w = raw_value(word, mode);
  double v = (w - rmin) / (rmax - rmin) * static_cast<double>(disp_max - disp_min) + static_cast<double>(disp_min) + 0.5;
  *out = saturate_long(v);
  return 1;
}

int SCV_Long2Word(uint16_t* out, long value, uint16_t raw_min, uint16_t raw_max, long disp_min, long disp_max,
                  int mode) {
  if (!known_mode(mode)) return 1;
  if (disp_max == disp_min) {
    *out = 0;
    return 1;
  }
  double rmin = raw_value(raw_min, mode), rmax = raw_value(raw_max, mode);
  double w = static_cast<double>(value - disp_min) / static_cast<double>(disp_max - disp_min) * (rmax - rmin) + rmin + 0.5;
  // Saturated to the 16 bits of the mode; never wraps.
  double lo = signed_mode(mode) ? -32768.0 : 0.0, hi = signed_mode(mode) ? 32767.0 : 65535.0;
  if (!(w == w)) w = 0;
  w = std::floor(w);
  w = w < lo ? lo : (w > hi ? hi : w);
  *out = signed_mode(mode) ? static_cast<uint16_t>(static_cast<int16_t>(w)) : static_cast<uint16_t>(w);
  return 1;
}

int SCV_Word2String(char* text, int size, uint16_t word, long disp_min, long disp_max, uint16_t raw_min,
                    uint16_t raw_max, int mode, int format) {
  if (!known_mode(mode)) return 0;
  long v = 0;
  SCV_Word2Long(&v, word, raw_min, raw_max, disp_min, disp_max, mode);
  return SCV_Long2String(v, text, size, format);
}

int SCV_String2Word(const char* text, uint16_t* out, long disp_min, long disp_max, uint16_t raw_min,
                    uint16_t raw_max, int mode) {
  long v;
  if (!SCV_String2Long(text, &v) || !known_mode(mode)) return 0;
  v = clamp_long(v, disp_min < disp_max ? disp_min : disp_max, disp_min < disp_max ? disp_max : disp_min);
  return SCV_Long2Word(out, v, raw_min, raw_max, disp_min, disp_max, mode);
}

int scv_floatToAsc(char* text, uint16_t id, float x) {
  if (!text || !is_float_id(id)) return 0;
  const double d = x;
  char out[4];
  int rc = 1;
  if (!(d > -100.0 && d < 100.0)) {  // integer part outside -99..99, or no number
    rc = 0;
  } else if (id == 66) {
    char buf[8];
    snprintf(buf, sizeof buf, "%4ld", static_cast<long>(d));
    memcpy(out, buf, 4);
  } else if (id == 69) {
    if (d >= 0.0 && d <= 2.0) units_tenths(out, x);
    else rc = 0;
  } else if (d >= 0.0 && d < 10.0) {
    units_tenths(out, x);
  } else if (d >= 10.0) {
    two_digits(out, ' ', ' ', static_cast<long>(d));
  } else if (id == 68) {
    rc = 0;
  } else if (d > -10.0) {
    two_digits(out, ' ', ' ', static_cast<long>(-d) % 10);
    out[2] = '-';
  } else {
    two_digits(out, ' ', '-', static_cast<long>(-d));
  }
  if (!rc) memcpy(out, "----", 4);
  memcpy(text, out, 4);
  return rc;
}

// ---------------------------------------------------------------------------
// By scale id

const ScvLibDb_t* scv_lib_get_db(uint16_t id) { return id <= SCV_LIB_LAST ? &scvLib_db[id] : nullptr; }

int scv_getParaSize(uint16_t id) {
  if (is_float_id(id)) return 4;
  if (id <= SCV_LIB_LAST) return 2;
  if (const ScvDscrDb_t* d = dscr_row(id)) return d->size;
  return 2;
}

int32_t scv_dsc_get_min(uint16_t id) {
  const ScvDscrDb_t* d = dscr_row(id);
  return d ? d->min : 0;
}

int32_t scv_dsc_get_max(uint16_t id) {
  const ScvDscrDb_t* d = dscr_row(id);
  return d ? d->max : 0;
}

bool SCV_Dscr2Long(uint16_t id, uint8_t* raw, long* value) {
  const ScvDscrDb_t* d = dscr_row(id);
  return d && raw && value && d->func(raw, value, 0);
}

bool SCV_Long2Dscr(uint16_t id, uint8_t* raw, long value) {
  const ScvDscrDb_t* d = dscr_row(id);
  return d && raw && d->func(raw, &value, 1);
}

int scv_dscr2asc(uint8_t* raw, char* text, int size, uint16_t id) {
  long v;
  if (!SCV_Dscr2Long(id, raw, &v)) return 0;
  return SCV_Long2String(v * kMillion, text, size, SCV_FMT_PLAIN);
}

int scv_asc2dscr(uint8_t* raw, const char* text, uint16_t id) {
  long v;
  if (!dscr_row(id) || !SCV_String2Long(text, &v)) return 0;
  return SCV_Long2Dscr(id, raw, v / kMillion) ? 1 : 0;
}

int scv_para2asc(int channel, const uint8_t* raw, char* text, int size, uint16_t id) {
  if (id == SCV_ID_NONE || !raw || !text || size <= 0) return 0;
  if (id > SCV_LIB_LAST) return scv_dscr2asc(const_cast<uint8_t*>(raw), text, size, id);
  if (is_float_id(id)) {
    if (size < 4) return 0;
    float x;
    memcpy(&x, raw, sizeof x);
    if (id == 66) {
      // Shown through the DME aspect scaling of the effect modules; with
      // no such provider there is no value to show.
      auto conv = SysProviders_Get().ScvAspDmeRxConv;
      float scaled;
      if (channel < 0 || channel > 5 || !conv || !conv(channel, x, &scaled)) return 0;
      x = scaled;
    }
    int rc = scv_floatToAsc(text, id, x);
    if (size > 4) text[4] = 0;
    return rc;
  }
  const ScvLibDb_t& r = scvLib_db[id];
  return SCV_Word2String(text, size, word_of(raw, id), r.disp_min, r.disp_max, r.raw_min, r.raw_max, r.mode,
                         r.format);
}

int scv_asc2para(uint8_t* raw, const char* text, uint16_t id) {
  if (id == SCV_ID_NONE || !raw) return 0;
  if (id > SCV_LIB_LAST) return scv_asc2dscr(raw, text, id);
  const ScvLibDb_t& r = scvLib_db[id];
  uint16_t w = 0;
  if (!SCV_String2Word(text, &w, r.disp_min, r.disp_max, r.raw_min, r.raw_max, r.mode)) return 0;
  store_word(raw, w, id);
  return 1;
}

// ---------------------------------------------------------------------------
// Relative entry

int scv_RelAsc2AbsPara(const uint8_t* raw, uint8_t* new_raw, const char* text, uint16_t id) {
  if (id == SCV_ID_NONE || !raw || !new_raw) return 0;
  long diff;
  if (!SCV_String2Long(text, &diff)) return 0;
  if (const ScvDscrDb_t* d = dscr_row(id)) {
    long v;
    uint8_t tmp[2] = {raw[0], d->size > 1 ? raw[1] : uint8_t{0}};
    if (!d->func(tmp, &v, 0)) return 0;
    v += diff / kMillion;
    if (!d->func(tmp, &v, 1)) return 0;
    memcpy(new_raw, tmp, static_cast<size_t>(d->size));
    return 1;
  }
  if (id > SCV_LIB_LAST) return 0;
  const ScvLibDb_t& r = scvLib_db[id];
  if (!known_mode(r.mode)) return 0;
  long cur = 0;
  SCV_Word2Long(&cur, word_of(raw, id), r.raw_min, r.raw_max, r.disp_min, r.disp_max, r.mode);
  // The current value as shown: rounded to the row's last decimal.
  const long unit = ten_pow(6 - decimals(r.format));
  cur = (cur + (cur < 0 ? -unit / 2 : unit / 2)) / unit * unit;
  uint16_t w = 0;
  SCV_Long2Word(&w, cur + diff, r.raw_min, r.raw_max, r.disp_min, r.disp_max, r.mode);
  store_word(new_raw, w, id);
  return 1;
}

int scv_RelAsc2RelPara(const uint8_t* raw, uint8_t* raw_diff, const char* text, uint16_t id) {
  if (id > SCV_LIB_LAST || !raw || !raw_diff) return 0;
  uint8_t next[2];
  if (!scv_RelAsc2AbsPara(raw, next, text, id)) return 0;
  put_be16(raw_diff, static_cast<uint16_t>(get_be16(next) - get_be16(raw)));
  return 1;
}
