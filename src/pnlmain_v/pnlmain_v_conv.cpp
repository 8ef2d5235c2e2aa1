/*
 * Turns knob and trackball counts into the parameter bytes of a command: a signed 16-bit step, a
 * float factor or a new discrete value. conv_knob_by_type chooses the route from the record's knob
 * type and returns the number of bytes written, 0 when there is nothing to send. The 16-bit and
 * float routes keep nothing between calls. The discrete route gathers turns in the caller's
 * record, so the same record must be passed each time. Links and the setup buffer may be absent,
 * and the code then falls back to a neutral result.
 */
#include "pnlmain_v/pnlmain_v_conv.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/scv.h"
#include "pnlmain_v/vmain_over.h"
#include "setup/setup_master.h"

// Indexed by the absolute count, 0 to 18. The last entry is also the limit for faster turns, as
// accel() shows.
const int16_t conv_knob_norm_tbl[CONV_KNOB_TBL] = {0,    8,    32,   76,   155,  284,  478,  752,  1121, 1600,
                                                   2204, 2933, 3787, 4766, 5870, 7099, 8453, 9932, 11536};
const int16_t conv_knob_norm_slow_tbl[CONV_KNOB_TBL] = {0,   8,    32,   76,   150,  254,  388,  552,  746, 970,
                                                        1224, 1508, 1822, 2166, 2540, 2944, 3378, 3842, 4336};
const int16_t conv_knob_norm_0p4_tbl[CONV_KNOB_TBL] = {0,   4,   16,  36,  65,  104, 153,  212,  281, 360,
                                                       449, 548, 657, 776, 905, 1044, 1193, 1352, 1521};

// Trackball counts that make one unit of the curves below: 8 on X and Y, 4 on Z.
const float tbConvTbl_unity[3] = {8.0f, 8.0f, 4.0f};

// These are factors and not results: float_conv multiplies them by the count, so 4 counts give 4 x
// 0.045 = 0.18. From 6 counts on the factor no longer grows.
const float calc_tbl_LocXY[CONV_KNOB_TBL] = {0.0f,  0.01f, 0.01f, 0.02f, 0.045f, 0.0813f, 0.13f,
                                             0.13f, 0.13f, 0.13f, 0.13f, 0.13f,  0.13f,   0.13f,
                                             0.13f, 0.13f, 0.13f, 0.13f, 0.13f};
const float calc_tbl_AspXY[CONV_KNOB_TBL] = {0.0f,    0.002f,  0.002f,  0.008f,  0.019f,  0.0375f, 0.0375f,
                                             0.0375f, 0.0375f, 0.0375f, 0.0375f, 0.0375f, 0.0375f, 0.0375f,
                                             0.0375f, 0.0375f, 0.0375f, 0.0375f, 0.0375f};

// Rows are scale commands, columns the axes X, Y and Z. The FloatConv constants below name rows 2,
// 12 and 13 by number, so reordering the rows would change their factors.
const float tb_scale_tbl[TB_SCALE_CMDS][3] = {
    {0.004f, 0.004f, 0.002f},        // OFF
    {0.001f, 0.001f, -0.002f},       // SRC_AXIS_LOC
    {0.004f, 0.004f, 0.002f},        // SRC_SIZE
    {0.004f, 0.004f, 0.002f},        // TGT_SIZE
    {0.004f, 0.004f, -0.008f},       // SRC_LOC
    {0.004f, 0.004f, -0.008f},       // TGT_LOC
    {0.000125f, 0.000125f, 0.00025f},  // SRC_ROT
    {0.000125f, 0.000125f, 0.00025f},  // TGT_ROT
    {0.001f, 0.001f, 0.002f},        // SRC_SKEW
    {0.001f, 0.001f, 0.02f},         // TGT_PERS
    {0.000125f, 0.000125f, 0.00025f},  // SRC_SPIN
    {0.000125f, 0.000125f, 0.00025f},  // TGT_SPIN
    {0.001f, 0.001f, 0.002f},        // SRC_ASP
    {0.000125f, 0.000125f, 0.002f},  // ROT_XY
    {0.004f, 0.004f, 0.002f},        // TGT_AXIS_LOC
};

// Accumulated turn needed for one value change, by discrete knob type; a larger number makes the
// knob slower.
const uint16_t knob_dscr_db[KNOB_DSCR_LAST - KNOB_DSCR_FIRST + 1] = {
    728, 546, 1092, 218, 655, 6553, 1092, 819, 1092, 1310, 936,
    6553, 4369, 3276, 2621, 436, 409, 13107, 1092, 819, 144, 218,
};

// A result of 0 marks a type that is not discrete, and conv_knob_dscr does nothing for a record
// with step 0.
uint16_t knob_dscr_step(int knob_type) {
  if (knob_type < KNOB_DSCR_FIRST || knob_type > KNOB_DSCR_LAST) return 0;
  return knob_dscr_db[knob_type - KNOB_DSCR_FIRST];
}

PnlmainVConvLinks& PnlmainV_ConvLinks() {
  // Built on the first call, so code that runs during static initialisation in another source file
  // can already set links.
  static PnlmainVConvLinks links;
  return links;
}

namespace {

int sign_of(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// A 16-bit result, high byte first.  Values past int16 are saturated.
int put_i16(uint8_t* out, long v) {
  if (v > INT16_MAX) v = INT16_MAX;
  if (v < INT16_MIN) v = INT16_MIN;
  const uint16_t w = static_cast<uint16_t>(static_cast<int16_t>(v));
  out[0] = static_cast<uint8_t>(w >> 8);
  out[1] = static_cast<uint8_t>(w);
  return 2;
}

// An IEEE single, least significant byte first.
int put_float(uint8_t* out, float f) {
  uint32_t w;
  // memcpy takes the bit pattern without breaking the aliasing rules, and the shifts fix the byte
  // order whatever the host's is: 1.0 becomes 00 00 80 3F.
  memcpy(&w, &f, sizeof w);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(w >> (8 * i));
  return 4;
}

// ---- acceleration tables ----

int accel(const int16_t (&tbl)[CONV_KNOB_TBL], int count) {
  const int limit = tbl[CONV_KNOB_TBL - 1];
  // This one count gives 0 instead of the limit, so it has to be tested before the range checks.
  if (count == 32767) return 0;
  if (count >= 0) return count < CONV_KNOB_TBL ? tbl[count] : limit;
  // Only -18 to -1 is negated for the index, so even the lowest int cannot overflow. With the
  // normal table -5 gives -284 and -40 gives -11,536.
  if (count > -CONV_KNOB_TBL) return -tbl[-count];
  return -limit;
}

// ---- trackball curves ----

struct TbCurve {
  float a, b, c;
};
// The curves continue the knob tables: one unit gives about 8, 8 and 4 and two units about 32, 32
// and 16, which are entries 1 and 2 of the normal, slow and 0p4 tables.
constexpr TbCurve kTbNormal{1.536379f, 3.390864f, 3.072758f};
constexpr TbCurve kTbSlow{0.882447f, 5.352658f, 1.764895f};
constexpr TbCurve kTbFine{0.060606f, 3.818182f, 0.121212f};

// ((a x + b) x + c) x with x = |count| / unit, single precision, truncated
// toward zero with the sign of the count; saturated to 16 bits.  An axis
// outside X, Y, Z has no unit and moves nothing.
long tb_curve(const TbCurve& k, int axis, int count) {
  if (axis < 0 || axis > 2 || count == 0) return 0;
  const float x = static_cast<float>(std::abs(count)) / tbConvTbl_unity[axis];
  float y = k.a * x;
  y = (y + k.b) * x;
  y = (y + k.c) * x;
  // Converting a float too large for long is undefined, so the value is capped first. The cap is
  // 32,768 and not 32,767, so that -32,768 stays reachable; put_i16 trims the positive side.
  const float cap = static_cast<float>(INT16_MAX) + 1.0f;
  const long v = y >= cap ? static_cast<long>(cap) : static_cast<long>(y);
  return count < 0 ? -v : v;
}

// ---- float scalings ----

struct FloatConv {
  int row, axis;        // tb_scale_tbl entry of the trackball block
  const float* table;   // by |count| (capped at 18) for other blocks, or null
  float fixed;          // factor of other blocks without a table
};
constexpr int kTbBlock = 121;
constexpr FloatConv kFloatA{2, 0, calc_tbl_LocXY, 0.0f};
constexpr FloatConv kFloatB_S{2, 2, nullptr, 0.002f};
constexpr FloatConv kFloatB_XY{12, 0, calc_tbl_AspXY, 0.0f};
constexpr FloatConv kFloatRot_XY{13, 0, calc_tbl_AspXY, 0.0f};
constexpr FloatConv kFloatC{12, 2, nullptr, 0.01f};

// Three counts with kFloatA give 3 x 0.004 = 0.012 in the trackball block and 3 x 0.02 = 0.06 in
// another. A count of 0 still writes four bytes, the value 0.0.
int float_conv(const FloatConv& f, int count, uint8_t* out, int block) {
  float factor;
  if (block == kTbBlock) {
    factor = tb_scale_tbl[f.row][f.axis];
  } else if (f.table) {
    const int n = std::abs(count);
    factor = f.table[n < CONV_KNOB_TBL ? n : CONV_KNOB_TBL - 1];
  } else {
    factor = f.fixed;
  }
  return put_float(out, static_cast<float>(count) * factor);
}

// ---- setup reads ----

// Engineering setup bytes of the trackball sensitivities (0..2).
constexpr size_t kEngTbNormalSens = 9852;
constexpr size_t kEngTbFineSens = 9853;

// A sensitivity byte used as a shift count: held to the item's range so a
// bad image byte cannot shift past the word.
int tb_sens(size_t offset) {
  // Without a setup image the sensitivity is 0, which leaves normal counts unscaled.
  const int v = SetupMasterEngBuf ? SetupMasterEngBuf[offset] : 0;
  return v > 2 ? 2 : v;
}

}  // namespace

// ---- knob conversions ----

int conv_knob_norm(int count, uint8_t* out) { return put_i16(out, accel(conv_knob_norm_tbl, count)); }
int conv_knob_norm_slow(int count, uint8_t* out) { return put_i16(out, accel(conv_knob_norm_slow_tbl, count)); }
int conv_knob_norm_0p4(int count, uint8_t* out) { return put_i16(out, accel(conv_knob_norm_0p4_tbl, count)); }
// The count is negated in int, so -32,768 becomes 32,768 (the limit).
int conv_knob_rev(int count, uint8_t* out) { return put_i16(out, accel(conv_knob_norm_tbl, -count)); }
int conv_knob_rev_slow(int count, uint8_t* out) { return put_i16(out, accel(conv_knob_norm_slow_tbl, -count)); }
int conv_knob_phs(int count, uint8_t* out) { return put_i16(out, count); }

// ---- trackball conversions ----

int conv_tb_norm(int axis, int count, uint8_t* out) { return put_i16(out, tb_curve(kTbNormal, axis, count)); }
int conv_tb_norm_slow(int axis, int count, uint8_t* out) { return put_i16(out, tb_curve(kTbSlow, axis, count)); }
int conv_tb_norm_fine(int axis, int count, uint8_t* out) { return put_i16(out, tb_curve(kTbFine, axis, count)); }
int conv_tb_rev(int axis, int count, uint8_t* out) { return put_i16(out, tb_curve(kTbNormal, axis, -count)); }
int conv_tb_rev_slow(int axis, int count, uint8_t* out) { return put_i16(out, tb_curve(kTbSlow, axis, -count)); }

// Divides by the axis unit and rounds away from zero, so even a single count moves by one: on X, 1
// gives 1, 9 gives 2 and -9 gives -2. Z divides by 4 in the same way.
int conv_tb_to_knob_phs_value(int axis, int count) {
  const int s = sign_of(count);
  if (axis == 0 || axis == 1) return (count + 7 * s) / 8;
  if (axis == 2) return (count + 3 * s) / 4;
  return count;
}

int conv_tb_to_knob_phs(int axis, int count, uint8_t* out) {
  return put_i16(out, conv_tb_to_knob_phs_value(axis, count));
}

// ---- float conversions ----

int conv_knob_norm_floatA(int count, uint8_t* out, int block) { return float_conv(kFloatA, count, out, block); }
int conv_knob_norm_floatB_S(int count, uint8_t* out, int block) { return float_conv(kFloatB_S, count, out, block); }
int conv_knob_norm_floatB_XY(int count, uint8_t* out, int block) {
  return float_conv(kFloatB_XY, count, out, block);
}
int conv_knob_norm_floatRot_XY(int count, uint8_t* out, int block) {
  return float_conv(kFloatRot_XY, count, out, block);
}
int conv_knob_norm_floatC(int count, uint8_t* out, int block) { return float_conv(kFloatC, count, out, block); }

// ---- discrete conversion ----

int conv_knob_dscr(int count, uint8_t* out, VolKnobRecord* r) {
  // A record without a step (one whose type gives none) writes nothing.
  if (!r || !out || r->step == 0) return 0;
  const long step = r->step;
  const long half = step / 2;
  const long d = accel(conv_knob_norm_slow_tbl, count);
  long acc = r->accumulator;
  // Turning back discards what was gathered in the old direction: with step 728, a sum of 508
  // followed by -254 becomes -254 - 364 = -618, not 254.
  if ((d < 0) == (acc < 0)) {
    acc += d;
  } else {
    acc = d < 0 ? d - half : d + half;  // the direction changed: restart half a step on
  }
  // Turns made while no current value can be read keep adding: held well
  // inside 32 bits so the record's field never wraps.
  constexpr long kAccLimit = INT32_MAX / 2;
  if (acc > kAccLimit) acc = kAccLimit;
  if (acc < -kAccLimit) acc = -kAccLimit;
  // Saved before the early returns below, so turns short of a step, or made while the current
  // value is unreadable, count in the next call.
  r->accumulator = static_cast<int32_t>(acc);
  if (std::labs(acc) < step) return 0;

  const uint8_t* image = PnlmainV_ConvLinks().volInfo_getCrntPara
                             ? PnlmainV_ConvLinks().volInfo_getCrntPara(r, 0)
                             : nullptr;
  if (!image) return 0;
  uint8_t raw[4] = {};
  const int size = scv_getParaSize(r->scv);
  // At most four bytes fit in raw; a shorter parameter leaves the rest zero.
  memcpy(raw, image, static_cast<size_t>(size > 4 ? 4 : size));
  long current;
  if (!SCV_Dscr2Long(r->scv, raw, &current)) return 0;
  long next = current + (acc + r->pending) / step;
  // Clamped before pending is worked out, so turns beyond the limit are not carried along. At the
  // limit the same value is written again.
  if (next > r->max) next = r->max;
  if (next < r->min) next = r->min;
  // Leaves before pending and accumulator change, so a value that cannot be encoded does not use
  // up the turns.
  if (!SCV_Long2Dscr(r->scv, out, next)) return 0;
  r->pending = static_cast<int32_t>(step * (next - current));
  // A positive half serves both directions. With step 728, a further 254 gives 618, while -254
  // takes the sign-change branch above and gives -618, so either way the next step is equally
  // near.
  r->accumulator = static_cast<int32_t>(half);
  return 1;
}

// ---- knob type selection ----

namespace {

enum ConvKind : uint8_t { CK_NONE, CK_NORM, CK_0P4, CK_SLOW, CK_REV, CK_REV_SLOW, CK_PHS, CK_FA, CK_FBS, CK_FBXY,
                          CK_FROT, CK_FC };
// Knob types 0..14 (15..36 are discrete).
constexpr ConvKind kByType[15] = {CK_NONE, CK_NORM, CK_0P4,   CK_SLOW, CK_REV,   CK_REV_SLOW, CK_PHS, CK_SLOW,
                                  CK_SLOW, CK_NONE, CK_FA,    CK_FBS,  CK_FBXY,  CK_FROT,     CK_FC};

}  // namespace

int conv_knob_by_type(bool trackball, int axis, int count, uint8_t* out, int block, VolKnobRecord* r) {
  if (!r || !out) return 0;
  const int type = r->knobType;
  if (type >= KNOB_DSCR_FIRST && type <= KNOB_DSCR_LAST) {
    // Knob counts are divided by 3 and rounded away from zero, so 1 gives 1, 4 gives 2 and -4
    // gives -2. Trackball counts are divided by their axis unit instead.
    const int c = trackball ? conv_tb_to_knob_phs_value(axis, count) : (count + 2 * sign_of(count)) / 3;
    return conv_knob_dscr(c, out, r) ? scv_getParaSize(r->scv) : 0;
  }
  // Turns away types above the discrete range, so the switch indexes kByType only with types below
  // it.
  if (type >= KNOB_DSCR_FIRST) return 0;
  switch (kByType[type]) {
    case CK_NONE: return 0;
    case CK_NORM: return trackball ? conv_tb_norm(axis, count, out) : conv_knob_norm(count, out);
    case CK_0P4: return trackball ? conv_tb_norm_fine(axis, count, out) : conv_knob_norm_0p4(count, out);
    case CK_SLOW: return trackball ? conv_tb_norm_slow(axis, count, out) : conv_knob_norm_slow(count, out);
    case CK_REV: return trackball ? conv_tb_rev(axis, count, out) : conv_knob_rev(count, out);
    case CK_REV_SLOW: return trackball ? conv_tb_rev_slow(axis, count, out) : conv_knob_rev_slow(count, out);
    case CK_PHS: return trackball ? conv_tb_to_knob_phs(axis, count, out) : conv_knob_phs(count, out);
    // The float kinds ignore `trackball` and `axis`; the block number alone decides whether the
    // trackball factor applies.
    case CK_FA: return conv_knob_norm_floatA(count, out, block);
    case CK_FBS: return conv_knob_norm_floatB_S(count, out, block);
    case CK_FBXY: return conv_knob_norm_floatB_XY(count, out, block);
    case CK_FROT: return conv_knob_norm_floatRot_XY(count, out, block);
    case CK_FC: return conv_knob_norm_floatC(count, out, block);
  }
  return 0;
}

// ---- trackball scale and sensitivity ----

float PnlmainV_GetTb_ScaleTbl(int command, int axis) {
  static VmainOver over_cmd, over_dev;
  if (!Vmain_IndexOk(over_cmd, __func__, "cmd", command, TB_SCALE_CMDS)) return 255.0f;
  if (!Vmain_IndexOk(over_dev, __func__, "dev", axis, 3)) return 255.0f;
  return tb_scale_tbl[command][axis];
}

int PnlmainV_TbSensExp(bool fine) { return tb_sens(fine ? kEngTbFineSens : kEngTbNormalSens); }

// Fine mode divides by 2^(sensitivity + 1), so sensitivity 0 already halves the count; with 1, a
// count of 10 becomes 2.5 and is cut to 2. Normal mode multiplies by 2^sensitivity, so 2 turns 10
// into 40. Without the switch link, normal mode applies.
int calculate_param_fine_mode(int count) {
  const int fine = PnlmainV_ConvLinks().PnlBuf_GetTbFineSw ? PnlmainV_ConvLinks().PnlBuf_GetTbFineSw() : 0;
  if (fine) return static_cast<int>(static_cast<double>(count) / static_cast<double>(1 << (tb_sens(kEngTbFineSens) + 1)));
  // A multiplication instead of shifting the count itself, because counts can be negative and a
  // left shift of a negative int is undefined before C++20.
  return count * (1 << tb_sens(kEngTbNormalSens));
}
