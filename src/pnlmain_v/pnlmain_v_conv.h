// Knob and trackball value conversions: a knob turn (signed detents per
// field) or a trackball/joystick movement (signed count per axis) becomes
// the increment of the parameter that the knob record drives.
//
// Integer results are written as 2 bytes, high byte first; float results
// as the 4 bytes of an IEEE single, least significant byte first.  Each
// conversion returns the number of bytes written.  All are pure functions
// except the discrete conversion, which keeps its accumulator in the knob
// record and reads the parameter's current value from the status images.
#pragma once
#include <cstddef>
#include <cstdint>

// One knob record (80 bytes) of a knob assignment set.
struct VolKnobRecord {
  uint8_t target;        // 0 menu, 1/2 switcher unit, 128 both, 3..6 DME, 129/130 DME pair
  uint8_t header[15];    // processor packet header (its first 15 bytes)
  uint64_t imageOffset;  // parameter's place in the status image
  uint16_t knobType;     // conversion (0 unassigned, 1..14 continuous, 15..36 discrete)
  uint16_t scv;          // value conversion id, 0xFFFF none
  char name[9];          // display name
  int32_t min;           // discrete range
  int32_t max;
  uint16_t step;         // counts per discrete value (0 for continuous types)
  int32_t pending;       // discrete change sent but not yet answered
  int32_t accumulator;   // discrete accumulator, initially step / 2
  uint64_t valueSize;    // bytes of one value component
  uint8_t component;     // component written by this knob
  uint8_t readForm;      // value components / read-back form
  uint8_t valueClass;    // 0 discrete, 1..4 and 6 switcher classes, 5 DME
};
static_assert(sizeof(VolKnobRecord) == 80);
static_assert(offsetof(VolKnobRecord, imageOffset) == 16 && offsetof(VolKnobRecord, knobType) == 24 &&
              offsetof(VolKnobRecord, name) == 28 && offsetof(VolKnobRecord, min) == 40 &&
              offsetof(VolKnobRecord, step) == 48 && offsetof(VolKnobRecord, pending) == 52 &&
              offsetof(VolKnobRecord, accumulator) == 56 && offsetof(VolKnobRecord, valueSize) == 64 &&
              offsetof(VolKnobRecord, component) == 72 && offsetof(VolKnobRecord, valueClass) == 74);

// ---- tables ------------------------------------------------------------------------------
constexpr int CONV_KNOB_TBL = 19;  // acceleration entries by absolute count 0..18
extern const int16_t conv_knob_norm_tbl[CONV_KNOB_TBL];
extern const int16_t conv_knob_norm_slow_tbl[CONV_KNOB_TBL];
extern const int16_t conv_knob_norm_0p4_tbl[CONV_KNOB_TBL];
extern const float tbConvTbl_unity[3];  // axis unit X, Y, Z
extern const float calc_tbl_LocXY[CONV_KNOB_TBL];
extern const float calc_tbl_AspXY[CONV_KNOB_TBL];
constexpr int TB_SCALE_CMDS = 15;
extern const float tb_scale_tbl[TB_SCALE_CMDS][3];
// Counts per discrete step for the knob types 15..36.
constexpr int KNOB_DSCR_FIRST = 15, KNOB_DSCR_LAST = 36;
extern const uint16_t knob_dscr_db[KNOB_DSCR_LAST - KNOB_DSCR_FIRST + 1];
// The step of a discrete knob type; 0 for any other type.
uint16_t knob_dscr_step(int knob_type);

// ---- knob conversions (count, output) -------------------------------------------------------
int conv_knob_norm(int count, uint8_t* out);
int conv_knob_norm_slow(int count, uint8_t* out);
int conv_knob_norm_0p4(int count, uint8_t* out);
int conv_knob_rev(int count, uint8_t* out);       // normal table of the negated count
int conv_knob_rev_slow(int count, uint8_t* out);  // slow table of the negated count
int conv_knob_phs(int count, uint8_t* out);       // the count itself

// ---- trackball conversions (axis 0 X, 1 Y, 2 Z; count; output) ------------------------------
int conv_tb_norm(int axis, int count, uint8_t* out);
int conv_tb_norm_slow(int axis, int count, uint8_t* out);
int conv_tb_norm_fine(int axis, int count, uint8_t* out);
int conv_tb_rev(int axis, int count, uint8_t* out);       // normal curve of the negated count
int conv_tb_rev_slow(int axis, int count, uint8_t* out);  // slow curve of the negated count
int conv_tb_to_knob_phs(int axis, int count, uint8_t* out);
// The value conv_tb_to_knob_phs writes: X and Y (count + 7 x sign) div 8,
// Z (count + 3 x sign) div 4, any other axis the count.
int conv_tb_to_knob_phs_value(int axis, int count);

// ---- float conversions (count, output, logical block; 121 is the trackball) ---------------
int conv_knob_norm_floatA(int count, uint8_t* out, int block);
int conv_knob_norm_floatB_S(int count, uint8_t* out, int block);
int conv_knob_norm_floatB_XY(int count, uint8_t* out, int block);
int conv_knob_norm_floatRot_XY(int count, uint8_t* out, int block);
int conv_knob_norm_floatC(int count, uint8_t* out, int block);

// ---- discrete conversion --------------------------------------------------------------------
// Accumulates the slow-table value of the count in the record; once a
// whole step is reached, writes the new value (current value from the
// status image + steps, clamped to the record's range) in the parameter's
// raw form.  1 when a new value was written, 0 otherwise.
int conv_knob_dscr(int count, uint8_t* out, VolKnobRecord* record);

// ---- knob type selection ---------------------------------------------------------------------
// Converts a count by the record's knob type, with the knob column
// (trackball false) or the trackball column (axis 0..2); discrete types
// reduce the count first.  Bytes written; 0 when nothing is to be sent
// (types 0, 9 and above 36, or a discrete step not yet reached).
int conv_knob_by_type(bool trackball, int axis, int count, uint8_t* out, int block, VolKnobRecord* record);

// ---- trackball scale and sensitivity -----------------------------------------------------
// tb_scale_tbl[command][axis]; 255.0 (logged) out of range.
float PnlmainV_GetTb_ScaleTbl(int command, int axis);
// The trackball sensitivity: count / 2^(TB Fine Sens + 1) while the fine
// switch is on, else count x 2^(TB Normal Sens).
int calculate_param_fine_mode(int count);
// The sensitivity exponent of the fine (true) or normal setup item, 0..2.
int PnlmainV_TbSensExp(bool fine);

// ---- what the conversions read elsewhere ------------------------------------------------
struct PnlmainVConvLinks {
  // volInfo_getCrntPara(record, channel mode): the parameter's current raw
  // value in the status images.  Empty: none (the discrete conversion
  // then writes nothing).
  const uint8_t* (*volInfo_getCrntPara)(const VolKnobRecord* record, int channel_mode) = nullptr;
  // The trackball module's fine switch.  Empty: 0 (off).
  int (*PnlBuf_GetTbFineSw)() = nullptr;
};
PnlmainVConvLinks& PnlmainV_ConvLinks();
