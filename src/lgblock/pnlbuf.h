// PnlBuf: the panel logic's shared work state (6,560 bytes), written by
// the action handlers on "Panel Main" and read by "Panel Main V" and the
// tally functions.  This module owns the structure as a whole, its two
// initialisation stages and the per-row crosspoint records; the fields of
// the trackball, ten-key, macro and effect modules belong to them (they
// carve their fields out of the areas named for them below).
#pragma once
#include <cstddef>
#include <cstdint>

// Trackball buttons with an availability and a lamp value.
enum PnlBufTbButton : int {
  PNLBUF_TB_DME_TARGET_A,
  PNLBUF_TB_DME_TARGET_B,
  PNLBUF_TB_DME_CH0,  // .. PNLBUF_TB_DME_CH0 + 7
  PNLBUF_TB_RSZ_ME0 = PNLBUF_TB_DME_CH0 + 8,
  PNLBUF_TB_RSZ_KEY0,
  PNLBUF_TB_BTN_COUNT = 28
};
constexpr int32_t PNLBUF_TB_NOT_AVAILABLE = 1, PNLBUF_TB_AVAILABLE = 2;
constexpr int32_t PNLBUF_LAMP_DARK = 1, PNLBUF_LAMP_LOW = 2, PNLBUF_LAMP_HIGH = 4;

struct PnlBufTbBtn_t {
  int32_t avail;  // 1 not available, 2 available
  int32_t lamp;   // 1 dark, 2 low, 4 high
};

struct PnlBufTb_t {
  PnlBufTbBtn_t btn[PNLBUF_TB_BTN_COUNT];
  int32_t axis;               // X/Y/Z selection bits of the trackball
  uint8_t mode;               // trackball mode (0, 3, 4, 5, 6, 9, 12 ...)
  uint8_t dmeChSel;           // selected DME channel, 255 none
  uint8_t tenkeyParamGroup;   // ten-key parameter group
  uint8_t tenkeyLinkBlock;    // 121 while the ten-key edits trackball values, else 0
  uint8_t owned[24];          // further trackball state (effect module control)
};
static_assert(sizeof(PnlBufTb_t) == 256);

// One crosspoint row: rows 0..5 main set of ME 0..5, 6..11 Ext set, 12
// and 13 the AUX rows, 14 and 15 their companions.
struct PnlBufRow_t {
  uint64_t hold[4][10];  // hold and bus state of the crosspoint control
  uint8_t lastPos;       // last crosspoint button used for sources, 255 none
  uint8_t transFlag;     // 1 with a ky114 on the line; AUX rows: as lastPos
  uint8_t funcPos[3];    // 0, 1, 2 with a ky114, else 255
  uint8_t flag[2];       // set to 1 by the ME row reset
  uint8_t flag3;         // set to 0 by the ME row reset
};
static_assert(sizeof(PnlBufRow_t) == 328);

constexpr int PNLBUF_ROWS = 16;
// The AUX row records: AUX row r's AUX-mode record is row
// PNLBUF_AUX_ROW0 + r, its router-mode record PNLBUF_ROUTER_ROW0 + r; in
// both lastPos is the source count of the A and B rows (255: the row has
// no buttons) and transFlag the delegation-key count.
constexpr int PNLBUF_AUX_ROW0 = 12, PNLBUF_ROUTER_ROW0 = 14;
constexpr int PNLBUF_TKY_STATE = 123;

struct PnlBuf_t {
  PnlBufTb_t tb;
  PnlBufRow_t row[PNLBUF_ROWS];
  uint8_t tkyState[PNLBUF_TKY_STATE];  // ten-key state run, 1 at start
  uint8_t tkyPad;
  uint32_t tkyWords[12];
  uint8_t keyBusUtilMode[6][4];  // key-bus utility assign mode of ME 0..5, slot 0..3
  uint8_t effRgnChannel;  // effect region channel bits (bit 0 first, bit 1 second channel)
  uint8_t owned[859];  // ten-key, macro and effect module state
};
static_assert(sizeof(PnlBuf_t) == 6560);
static_assert(offsetof(PnlBuf_t, row) == 256);

extern PnlBuf_t PnlBuf;

void PnlBuf_init();
// Second stage at start-up, right after the first build of the block model.
void PnlBuf_init2();
// The second stage again after a rebuild of the block model for a changed
// module configuration: the same steps, except that the factory defaults
// of a factory or all-clear start (crosspoint tables, delegation
// assignments, compact keys of each line, AUX shift mode) and the start's
// reset of the ME line assignment and ten-key regions are set again only
// where they still hold what was last set: what the menu has changed since
// is kept, a line that reports later still gets its defaults.
void PnlBuf_Reinit2();
// Forgets what the start's defaults set (tests).
void PnlBuf_ResetForTest();
void PnlBuf_MeXptDataInit();
// Shift flag of command ME 0..11's crosspoint data: 1 when the line has a
// transition section (the panel model's own flag; a second-program command
// ME reads its ME's record, the one the panel model fills), else 0.
int PnlBuf_GetXptShiftFlag(int command_me);
// The ME-AUX crosspoint row's shift switched on: the two further flags of
// the set's crosspoint data after the transition-section flag take 1 and 0
// (the transition-section flag stays the panel model's).
void PnlBuf_SetMeAuxShiftFlags(int set);
void pnlStup_defaultTenKeyRgnAssign();
void pnlStup_dfltTenKeyMdlAssign();

// The default ME line assignment (pure): `hasRow` and `hasTrans` per line
// 0..15, the series rule (true: series 1) -> the ME line assignment byte
// of every line (ME 0..5, 129/130 AUX, 255 none) and the bytes of the
// second per-line array for lines 4..6 (255 when not written).
struct PnlBufMeLineAssign {
  uint8_t line[16];
  uint8_t ext[3];
};
PnlBufMeLineAssign PnlBuf_DefaultMeLineAssign(const bool hasRow[16], const bool hasTrans[16], bool series1);
// Applies it to the setup from the block model's per-line state.
void PnlBuf_ApplyDefaultMeLineAssign();

// The effect region channel byte, 0 from PnlBuf_init.  While both channel
// bits are set the key knob lists copy each record for the second channel,
// and a change makes the keyer modules rebuild their knobs.  Read on
// "Panel Main V" and "Tally", so read and written as an atomic byte.
int PnlBuf_GetEffRgnChannel();
void PnlBuf_SetEffRgnChannel(int bits);

// ---- accessors for the setup store -----------------------------------------------------------
// Key-bus utility assign mode of ME 0..5, slot 0..3 (get: 0 outside).
void PnlBuf_SetKeyBusUtilAssignMode(int me, int slot, int mode);
int PnlBuf_GetKeyBusUtilAssignMode(int me, int slot);
// Index of the last crosspoint button of AUX delegation row 0..1 (button
// count - 1), 255 when the row has none.
int PnlBuf_AuxRowLastButton(int row);
