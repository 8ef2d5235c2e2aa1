// Logical regions: the 56 region ids of every memory operation, the
// 12-byte logical set, the 56-byte physical selection and the ten-key's
// priority order.  Constant tables only.
#pragma once
#include <cstdint>

#include "pnlmain_v/pnlmain_v_log.h"  // REGION_SELECT

// One past the last logical region: "no region".
constexpr int SS_RGN_NONE = 56;
constexpr int SS_RGN_COUNT = 56;

// The physical selection: the form in which the timeline and the
// processors' keyframe mirrors address devices.
struct SS_PhsDmeSlot {
  int32_t host;      // 3..6
  uint16_t channel;  // bit n = channel n
  uint16_t gap;
};
struct SS_PhsZvkSlot {
  int32_t host;     // 1, 2
  uint16_t main;    // P/P, ME1-3, their sub halves, USER1-8 << 8
  uint16_t second;  // ME4, ME5, their sub halves
};
typedef struct _PHS_REGION_SELECT {
  SS_PhsDmeSlot dme[4];
  SS_PhsZvkSlot zvk[2];
  uint16_t panel;   // b0 P-BUS, b1 GPI, b2 timeline macro, b8 router, b15 P-BUS trigger
  uint16_t device;  // device timelines 1-12
  uint16_t macro;   // b0 macro
  uint16_t gap;
} PHS_REGION_SELECT;
static_assert(sizeof(PHS_REGION_SELECT) == 56);
static_assert(__builtin_offsetof(PHS_REGION_SELECT, dme[1].host) == 8);
static_assert(__builtin_offsetof(PHS_REGION_SELECT, dme[3].channel) == 28);
static_assert(__builtin_offsetof(PHS_REGION_SELECT, zvk[0].host) == 32);
static_assert(__builtin_offsetof(PHS_REGION_SELECT, zvk[0].main) == 36);
static_assert(__builtin_offsetof(PHS_REGION_SELECT, zvk[1].second) == 46);
static_assert(__builtin_offsetof(PHS_REGION_SELECT, panel) == 48);
static_assert(__builtin_offsetof(PHS_REGION_SELECT, device) == 50);
static_assert(__builtin_offsetof(PHS_REGION_SELECT, macro) == 52);

// One row of the logical region table.
struct SS_RegionRow {
  int32_t setupCode;  // 255: none
  int32_t storedId;   // what a setup code converts to
  const char* name;   // display name
  REGION_SELECT bits; // this region alone
};
extern const SS_RegionRow SS_Region_CvtTable[SS_RGN_COUNT + 1];
extern const REGION_SELECT SS_RgnSelAllDefRgn;
extern const uint8_t TenKey_RGN_PR[SS_RGN_COUNT];

// ---- logical sets (ids >= 56 are the empty set) --------------------------------
void SS_RegionSelect_init(REGION_SELECT* sel);
void SS_RgnGrp_init(REGION_SELECT* sel);
void SS_Region_cvtRegionSelect(int id, REGION_SELECT* out);
void SS_Region_ovwtRegionSelect(int id, REGION_SELECT* sel);
void SS_RgnGrp_addRgn(REGION_SELECT* sel, int id);
void SS_Region_deltRegionSelect(int id, REGION_SELECT* sel);
void SS_RgnGrp_rmvRgn(REGION_SELECT* sel, int id);
bool SS_Region_isIncluded(int id, const REGION_SELECT* sel);
bool SS_RgnGrp_includes(const REGION_SELECT* sel, int id);
// Lowest included id (above id for next), 56 when none.
int SS_RgnGrp_top(const REGION_SELECT* sel);
int SS_RgnGrp_next(const REGION_SELECT* sel, int id);
bool SS_RgnGrp_isEmpty(const REGION_SELECT* sel);
void SS_RgnGrp_set(REGION_SELECT* dst, const REGION_SELECT* src);
// dst = src AND mask, word by word.
void SS_RgnGrp_maskingSet(REGION_SELECT* dst, const REGION_SELECT* src, const REGION_SELECT* mask);
// Whether a and b share a region.
bool SS_RgnGrp_meets(const REGION_SELECT* a, const REGION_SELECT* b);
void SS_RgnGrp_getAllRgns(REGION_SELECT* dst);
// Entry i of the ten-key priority order; 56 for i outside 0..55.
int SS_RgnGrp_getPriOrder(int i);

// ---- names and setup codes -------------------------------------------------------
// Display name of the row; ids above 56 read row 56 (blanks).
const char* SS_Region_getName(int id);
// Setup code to logical id (255 and unknown codes: 56).
int SS_Region_cvtRegionID(int code);
int SS_Region_cvt_stupToSsRgn(int code);
// Setup code of a region (255: none), -1 for ids >= 56.
int SS_Region_cvtSetupID(int id);

// ---- physical selections -----------------------------------------------------------
// Host codes 3, 4, 5, 6, 1, 2 in their places, every bitmap word zero.
void SS_PhsRegionSelect_init(PHS_REGION_SELECT* psel);
// True when any bitmap word of a shares a bit with the same word of b.
bool SS_PhsRegionSelect_and(const PHS_REGION_SELECT* a, const PHS_REGION_SELECT* b);

// ---- ten-key global mode -------------------------------------------------------------
enum { NU_GLBL_SNAPSHOT = 0, NU_GLBL_EFFECT, NU_GLBL_SHOTBOX, NU_GLBL_OTHERS, NU_GLBL_MACRO };
struct NU_GlblMode {
  int mode;
  uint8_t valid;  // 0: any mode will do
};
void NU_GlblMode_init(NU_GlblMode* m);  // others, valid
void NU_GlblMode_toSnapshotMode(NU_GlblMode* m);
void NU_GlblMode_toEffectMode(NU_GlblMode* m);
void NU_GlblMode_toShotboxMode(NU_GlblMode* m);
void NU_GlblMode_toOthersMode(NU_GlblMode* m);
void NU_GlblMode_toMacroMode(NU_GlblMode* m);
int NU_GlblMode_get(const NU_GlblMode* m);           // 0 when not valid
int NU_GlblMode_getCarefully(const NU_GlblMode* m);  // 5 when not valid
void NU_GlblMode_dontCare(NU_GlblMode* m);
// A valid mode m, and a mode under which any region will do.
NU_GlblMode NU_GlblMode_make(int m);
NU_GlblMode NU_GlblMode_makeDontCare();
