// Regions whose memories the timeline holds (GPI, P-BUS, timeline macro
// and the device timelines), the effect region of every processor region,
// and the selectable region that masks parts of another region.
#pragma once
#include <cstdint>

#include "snapshot/ss_model.h"

// ---- effect regions ----------------------------------------------------------------------
// The effect registers of a processor region, reached through the
// timeline: host 1..2 (switcher) or 3..6 (DME), the owner's words in the
// physical selection (switcher: main bit | user bit << 8, and the second
// bitmap bit; DME: the channel bit and 0), and the owner.
struct SS_EffectRegionData {
  int32_t host;
  uint16_t main;
  uint16_t second;
  const SS_PhsRgn* owner;
};
extern const SS_PhsRgnTbl SS_EffectRegion_Tbl;
void SS_EffectRegion_init(SS_PhsRgn* region, SS_EffectRegionData* data, int host, uint16_t main, uint16_t second,
                          const SS_PhsRgn* owner);
// The timeline's current register of the region's own bits; -1 when it
// does not answer or answers 0.
int SS_EffectRegion_getCurRegNo(const SS_PhsRgn* region);
int SS_EffectRegion_getCurRegNoFromPhsRgnSel(const PHS_REGION_SELECT* psel);
// The ten-key's selection and reference region changed: tell the timeline.
void SS_EffectRegion_rgnSelChanged(const REGION_SELECT* sel);
void SS_EffectRegion_refRgnChanged(const REGION_SELECT* sel);
// The timeline's label of effect register n for the reference region of
// the ten-key's common selector; "" when none.  Valid until the next
// label read on the same thread.
const char* SS_EffectRegion_getLabel(int n);
const char* SS_EffectRegister_getLabel(const SS_Register* v);
bool SS_EffectRegister_isValid(const SS_Register* v);
bool SS_EffectRegister_isFilled(const SS_Register* v);
bool SS_EffectRegister_isLocked(const SS_Register* v);
// Bit of effect register n in the timeline's existence and lock bitmaps:
// 104 bits per bank of 100.
int SS_EffectRegister_bitOf(int n);

// The timeline's register bitmaps hold bit 410 (four banks of 104 bits).
constexpr int SS_EFF_BITMAP_BYTES = 52;
// Bit b of a timeline bitmap.
bool SS_EffBitmap_test(const uint8_t* bitmap, int b);
// The logical set of a selection holding only psel's bits, asked of the
// timeline: its current register (-1 when none), and register n - 1's
// place b of the existence or lock bitmap (false unless it answers 1).
int SS_EffTimeline_curRegNo(const PHS_REGION_SELECT* psel);
// The timeline's current register of a logical set (-1 when none).
int SS_EffTimeline_curRegNoOf(const REGION_SELECT* sel);
bool SS_EffTimeline_exist(const PHS_REGION_SELECT* psel, int b);
bool SS_EffTimeline_lock(const PHS_REGION_SELECT* psel, int b);
// The label of register n for the logical set, into a per-thread buffer;
// "" when the timeline has none.
const char* SS_EffTimeline_label(const REGION_SELECT* sel, int n);

// ---- selectable regions --------------------------------------------------------------------
enum {
  SS_SEL_NO_NAME = 0x01,
  SS_SEL_VACANT = 0x02,
  SS_SEL_NO_CUR = 0x04,
  SS_SEL_COUNT_10000 = 0x08,
  SS_SEL_NO_STORE_STAT = 0x10,
  SS_SEL_NO_BITS = 0x20,
  SS_SEL_ALWAYS_ACTIVE = 0x40,
};
struct SS_SelectableRegionData {
  const SS_PhsRgn* wrapped;
  uint8_t flags;
};
void SS_SelectableRegion_init(SS_PhsRgn* region, SS_SelectableRegionData* data, const SS_PhsRgn* wrapped, int flags);
bool SS_SelectableRegion_isSelectableRegion(const SS_PhsRgn* region);

// ---- snapshot-side wrappers of the timeline's memories ---------------------------------------
// Vacant registers, current register -1, no engine; name, count, bits and
// activity are the paired effect adapter's.
const SS_PhsRgn* SS_GPIRegion_getStrct();
const SS_PhsRgn* SS_P2Region_getStrct();
const SS_PhsRgn* SS_TLMacroRegion_getStrct();
// Device timeline 0..15; null otherwise.
const SS_PhsRgn* SS_DEVRegion_getStrct(int timeline);
// Finalisation: the wrappers stay bound (the region table may still hold
// them), so these are resets with nothing to give back.
void SS_GPIRegion_initStrct();
void SS_P2Region_initStrct();
void SS_DEVRegion_initStrct();
