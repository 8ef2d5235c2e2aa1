// Value conversions between the processors' raw parameters and the short
// texts of the panel displays, through a scale id:
//   0..70   proportional rows of scvLib_db (raw 16-bit word <-> display
//           range; ids 66..69 are shown from 4-byte floats)
//   71..94  discrete rows of Scv_dscrDb, each with a converter function
//   0xFFFF  none
// Values travel between the two sides as longs in millionths (12.5 is
// 12,500,000).  Raw words are big-endian in the raw bytes.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t SCV_ID_NONE = 0xFFFF;
constexpr int SCV_LIB_LAST = 70;    // last proportional id
constexpr int SCV_DSCR_FIRST = 71;  // first discrete id
constexpr int SCV_DSCR_LAST = 94;
constexpr int SCV_FMT_PLAIN = 0x80;  // format bit: minus sign only

struct ScvLibDb_t {
  int32_t disp_min;  // millionths
  int32_t disp_max;
  uint16_t raw_min;  // read signed in modes 0 and 2, unsigned in 1 and 3
  uint16_t raw_max;
  int32_t mode;
  int32_t format;  // decimals (low four bits) | SCV_FMT_PLAIN
};

// Discrete converter: direction 0 raw -> value, 1 value -> raw; false for
// another direction.
typedef bool (*ScvSwFunc)(uint8_t* raw, long* value, int direction);

struct ScvDscrDb_t {
  int32_t size;  // raw bytes
  int32_t min;
  int32_t max;
  ScvSwFunc func;
};

extern const ScvLibDb_t scvLib_db[SCV_LIB_LAST + 1];
extern const ScvDscrDb_t Scv_dscrDb[SCV_DSCR_LAST - SCV_DSCR_FIRST + 1];

// ---- converters -------------------------------------------------------------
bool scv_sw_func_B(uint8_t* raw, long* value, int direction);
bool scv_sw_func_B_ofst1(uint8_t* raw, long* value, int direction);
bool scv_sw_func_B_ofstM1(uint8_t* raw, long* value, int direction);
bool scv_sw_func_B2(uint8_t* raw, long* value, int direction);
bool scv_sw_func_W(uint8_t* raw, long* value, int direction);
// Two BCD bytes: thousands and hundreds, then tens and units (30 -> 00 30).
bool scv_sw_func_W_bcd(uint8_t* raw, long* value, int direction);
bool scv_sw_func_B_inv4(uint8_t* raw, long* value, int direction);
bool scv_sw_func_B_hue(uint8_t* raw, long* value, int direction);
bool scv_sw_func_W_bkgd(uint8_t* raw, long* value, int direction);

// ---- by scale id --------------------------------------------------------------
// Raw parameter to display text (at most size bytes, terminated when there
// is room): 1 when text was written, 0 otherwise.  `channel` is the DME
// channel of id 66.
int scv_para2asc(int channel, const uint8_t* raw, char* text, int size, uint16_t id);
// Typed text to raw parameter (clamped to the display range): 1, or 0.
int scv_asc2para(uint8_t* raw, const char* text, uint16_t id);
int scv_getParaSize(uint16_t id);
// Limits of a discrete id; 0 for any other id.
int32_t scv_dsc_get_min(uint16_t id);
int32_t scv_dsc_get_max(uint16_t id);
bool SCV_Dscr2Long(uint16_t id, uint8_t* raw, long* value);
bool SCV_Long2Dscr(uint16_t id, uint8_t* raw, long value);
int scv_dscr2asc(uint8_t* raw, char* text, int size, uint16_t id);
int scv_asc2dscr(uint8_t* raw, const char* text, uint16_t id);
const ScvLibDb_t* scv_lib_get_db(uint16_t id);

// ---- building blocks ----------------------------------------------------------
// Decimal text ([sign] digits [. digits], blanks around) to millionths,
// saturated at +-999,999,999.  1, or 0 (value 0) for text that is not a number.
int SCV_String2Long(const char* text, long* out);
// Millionths to text: integer part right-aligned in 4 characters, then
// "." and the decimals.  1, or 0 (empty text) when the value or the text
// does not fit.
int SCV_Long2String(long value, char* text, int size, int format);
int SCV_Word2Long(long* out, uint16_t word, uint16_t raw_min, uint16_t raw_max, long disp_min, long disp_max,
                  int mode);
int SCV_Long2Word(uint16_t* out, long value, uint16_t raw_min, uint16_t raw_max, long disp_min, long disp_max,
                  int mode);
int SCV_Word2String(char* text, int size, uint16_t word, long disp_min, long disp_max, uint16_t raw_min,
                    uint16_t raw_max, int mode, int format);
int SCV_String2Word(const char* text, uint16_t* out, long disp_min, long disp_max, uint16_t raw_min,
                    uint16_t raw_max, int mode);
// Exactly 4 characters, no terminator: 1, or 0 ("----" out of range; nothing
// for an id other than 66..69).
int scv_floatToAsc(char* text, uint16_t id, float x);

// ---- relative entry -------------------------------------------------------------
// new raw = raw + typed difference: 1, or 0.
int scv_RelAsc2AbsPara(const uint8_t* raw, uint8_t* new_raw, const char* text, uint16_t id);
// Big-endian raw difference new - old of a proportional id: 1, or 0.
int scv_RelAsc2RelPara(const uint8_t* raw, uint8_t* raw_diff, const char* text, uint16_t id);
