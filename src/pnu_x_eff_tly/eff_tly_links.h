// What the effect module tallies call in subsystems above them, as named
// slots their owners fill.  An empty slot gives the neutral answer
// written beside it.
#pragma once
#include "model_fmt/node_fmt.h"
#include "pmp_if/pmp_records.h"
#include "pnlmain_v/pnlmain_v_log.h"  // REGION_SELECT

// The trackball's resizer target buttons (`TbResizerLamp` kinds).
constexpr int kTbResizerMe = 0, kTbResizerKey = 1;

// Vuroz Ode legend forms (`pnu_x_fp_LCD_DISP`) and their arguments.
enum FpLegend : int {
  FPL_KEY,            // "KEYn" of key `number` 1..8; current lit, dim when barred
  FPL_B0_MIX,         // type legends, current lit
  FPL_DOT_WIPE,
  FPL_ENTER_DMEWIPE,
  FPL_REGNAME_OR_NO,  // key snapshot register `number`: label `text` or its number
  FPL_REGNO,          // register number `number`, filled / current
  FPL_REGNAME,        // register label `text`, current highlighted
  FPL_TENKEY,         // digit `number`
  FPL_DOT_PTNNO,      // "PTN|NO."
  FPL_BC_CRNTPTN,     // "PTN NO" over `text`
  FPL_OUTPUT,         // `text` on BC as the rate entry shows it
  FPL_EVENT,          // "EVENT" over current/total
  FPL_STORE,          // the STORE legend with register `number`
  // The macro event edit keys; INS, MOD, DEL, PREV and NEXT flash once on
  // the request of `block`.
  FPL_BLANK,          // a dark button
  FPL_INSERT,         // B1 "INS"
  FPL_MODIFY,         // B2 "MOD"
  FPL_DELETE,         // B3 "DEL"
  FPL_PAUSE,          // B4 "PAUSE", lit when `current`
  FPL_ALL,            // B6 "ALL"
  FPL_AUTO_INSERT,    // B8 "AUTO|INS"
  FPL_PREV,           // '.' "<<|PREV"
  FPL_NEXT,           // ENTER ">>|NEXT"
};
struct FpLegendArgs {
  int lcd;
  int number;
  const char* text;
  int filled, current, dim;
  int block;  // the pad's logical block
};
// A wipe or DME wipe snapshot buffer as the switcher status keeps it.
// The ten slots of labels, flags and patterns hold registers 1..9 in
// slots 1..9 and register 10 in slot 0.
struct FpWipeSsBuf {
  uint8_t d0;    // item D0 value
  uint8_t d1;    // item D1 value
  uint8_t undo;  // undo status
  char label[10][8];
  uint8_t current;      // 0..9, or 10 for register 10
  uint8_t present[10];  // 1: the register holds a snapshot
  uint8_t lock[10];     // 1: the register is locked
  uint16_t pattern[10]; // four BCD digits, thousands in the top nibble
};

struct EffTlyLinks {
  // ---- macro engine ----
  // Macro fader-attach mode of command ME 0..11 (0 not attaching, 2 and 4
  // the set modes).  Empty: 0 (no fader attach).
  int (*MacroAttachFaderEnableMode)(int command_me) = nullptr;
  // ---- ten-key and register recall ----
  // The lamp of a transition-module button that carries a macro
  // attachment: (3, 4) attached, (3, 2) in attach states 2 and 3.
  // Empty: the lamp stays as given.
  void (*pnu_x_mac_attach_auto_set)(int block, const LgDevLedStatus_t* record, int* level, int* colour,
                                    const LgEvConvKey_t* key) = nullptr;
  // ---- key fader module control ----
  // 1 while the STORE key of key fader module 0..3 is held.  Empty: 0.
  int (*PNU_X_G_dk_ss_store_sw)(int module) = nullptr;
  // The undo flag of module 0..3, cleared as it is read (1: a key
  // snapshot undo waits for its one flash).  Empty: 0.
  int (*PNU_X_G_dsk_kss_undo_take)(int module) = nullptr;
  // ---- key snapshots ----
  // Displayed current register 1..4 of key 0..7 of ME 0..5.  Empty: 0.
  int (*K_SS_Region_getSSCurRegNo_Disp)(int me, int key) = nullptr;
  // 1 when register 1..4 of the key holds a snapshot.  Empty: 0.
  int (*K_SS_Region_SSisFilled)(int me, int key, int reg) = nullptr;
  // The register's label.  Empty: none (shown blank).
  const char* (*K_SS_Region_getSSLabel)(int me, int key, int reg) = nullptr;
  // ---- trackball work state ----
  // Lamp (level, colour) of the trackball's resizer ME button 0..5
  // (kTbResizerMe) or key button 0..7 (kTbResizerKey).  Empty: left dark
  // White (no target lit).
  void (*TbResizerLamp)(int kind, int index, int* level, int* colour) = nullptr;
  // ---- utility module: timeline, keyframe and macro state ----
  // Effect loop, stop next keyframe, run direction (0 normal, 1 reverse),
  // constant duration shown and pause shown of the reference regions.
  // Empty: 0.
  int (*TLKF_GetEffLoop)(const REGION_SELECT* ref) = nullptr;
  int (*TLKF_GetStopNext)(const REGION_SELECT* ref) = nullptr;
  int (*TLKF_GetRunDir)(const REGION_SELECT* ref) = nullptr;
  int (*TLKF_GetDspConstDur)(const REGION_SELECT* ref) = nullptr;
  int (*TLKF_GetDspPause)(const REGION_SELECT* ref) = nullptr;
  // 1 when the reference region holds a keyframe loop.  Empty: 0.
  int (*kf_isLoop)(const REGION_SELECT* ref) = nullptr;
  // 1 while a keyframe from-to range is set.  Empty: 0.
  int (*SetFromToRange)() = nullptr;
  // 1 when the macro's current event is a pause.  Empty: 0.
  int (*MacroCurrentEventSts_PAUSE)() = nullptr;
  // ---- utility module: ten-key and memory-recall displays ----
  // The 24 memory-recall legends of utility module 0/1 in bank 0..19.
  // Empty: nothing drawn.
  void (*SBU_MemRclDisplay_display)(int module, int bank, uint8_t* area) = nullptr;
  // 1 while the ten-key is linked to (block, device kind, number).
  // Empty: 0 (not linked).
  int (*checkLinkTo10Key)(int block, int kind, int number) = nullptr;
  // ---- keyer knobs: the knob path of "Panel Main V" ----
  // Rebuilds knob `knob` 0..4 of keyer module 0..3 from a list {host, 10,
  // count hi, count lo, command bytes} of `length` bytes.  Empty: nothing.
  void (*PnlmainV_RapVolAsgnInit_PNU_X_Keyer)(int knob, int length, const uint8_t* entries, int module,
                                              int set) = nullptr;
  // The knob assignment record of the module's knob.  Empty: null (no
  // assignment: no name, no value).
  const void* (*PnlmainV_GetVolAsgn_PNU_X_keyer)(int module, int knob) = nullptr;
  // The record's name.  Empty: none.
  const char* (*volAsgn_getName)(const void* record) = nullptr;
  // The record's current value as text into `out` (`size` bytes); the
  // length written, 0 without a value.  Empty: 0.
  int (*volAsgn_para2asc)(const void* record, char* out, int size) = nullptr;
  int (*PNU_X_volAsgn_para2asc_Resizer)(const void* record, char* out, int size) = nullptr;
  // The effect region channel byte of the work buffer that the knob path
  // builds knobs from.  Empty: 0.
  int (*PnlBuf_EffRegionCH)() = nullptr;
  // ---- Vuroz Ode: the ten-key's legend forms ----
  // Draws legend `legend` (FpLegend) on LCD record args->lcd 0..14 of a
  // Vuroz Ode status area.  Empty: nothing drawn.
  void (*pnu_x_fp_LCD_DISP)(uint8_t* area, int legend, const FpLegendArgs* args) = nullptr;
  // Binds and draws the macro display of a pause-time entry.  Empty:
  // nothing drawn.
  void (*pnu_x_FP_MacroDisplay_display)(int block, uint8_t* area) = nullptr;
  // ---- Vuroz Ode: wipe snapshot buffers of the switcher status ----
  // The wipe (kind 1) / DME wipe (kind 2) snapshot buffer of command ME
  // 0..11.  Empty: null (every register empty).
  const FpWipeSsBuf* (*Zvkxcmd_GetFpWipessBuf)(int command_me) = nullptr;
  const FpWipeSsBuf* (*Zvkxcmd_GetFpDmeWssBuf)(int command_me) = nullptr;
  // The 8-character label of DME pattern register 100..299.  Empty: eight
  // blanks.
  const char* (*TLKF_QdeGetPtnLabel)(int reg) = nullptr;
};

inline EffTlyLinks& EffTly_Links() {
  static EffTlyLinks links;
  return links;
}
inline void EffTly_LinksResetForTest() { EffTly_Links() = EffTlyLinks{}; }
