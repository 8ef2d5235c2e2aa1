/*
 * Defines the status images and flag areas and hands out pointers into them by unit or host slot.
 * Each array is one flat block of equal parts; the accessors turn the caller's number into a
 * zero-based index and part checks it. Being static, the arrays start out as zero and the pointers
 * stay valid while the program runs.
 */
#include "duv_cmd/zvkbuf.h"

uint8_t ZvkBuf_Tally[kZvkUnits * kZvkBufUnitBytes];
uint8_t ZvkBuf_R[kZvkUnits * kZvkBufUnitBytes];
uint32_t ZvkFlag_Tally[kZvkUnits * kZvkFlagUnitWords];
uint32_t ZvkFlag_R[kZvkUnits * kZvkFlagUnitWords];

uint8_t ZvkXBuf_Tally[kZvkXUnits * kZvkXBufUnitBytes];
uint8_t ZvkXBuf_R[kZvkXUnits * kZvkXBufUnitBytes];
uint32_t ZvkXFlag_Tally[kZvkXUnits * kZvkXFlagUnitWords];
uint32_t ZvkXFlag_R[kZvkXUnits * kZvkXFlagUnitWords];

uint8_t QdeBuf_Tally[kQdeSlots * kQdeBufSlotBytes];
uint32_t QdeFlag_R[kQdeSlots * kQdeFlagSlotWords];

namespace {
// Here per counts elements of T, so bytes for images and words for flags. The index is tested
// while still signed: unit 0 becomes -1 and gives null.
template <typename T>
T* part(T* base, int index, int parts, size_t per) {
  return index >= 0 && index < parts ? base + static_cast<size_t>(index) * per : nullptr;
}
}  // namespace

uint8_t* ZvkBuf_TallyUnit(int unit) { return part(ZvkBuf_Tally, unit - 1, kZvkUnits, kZvkBufUnitBytes); }
uint8_t* ZvkBuf_RUnit(int unit) { return part(ZvkBuf_R, unit - 1, kZvkUnits, kZvkBufUnitBytes); }
uint32_t* ZvkFlag_TallyUnit(int unit) { return part(ZvkFlag_Tally, unit - 1, kZvkUnits, kZvkFlagUnitWords); }
uint32_t* ZvkFlag_RUnit(int unit) { return part(ZvkFlag_R, unit - 1, kZvkUnits, kZvkFlagUnitWords); }
uint8_t* ZvkXBuf_TallyUnit(int unit) { return part(ZvkXBuf_Tally, unit - 1, kZvkXUnits, kZvkXBufUnitBytes); }
uint8_t* ZvkXBuf_RUnit(int unit) { return part(ZvkXBuf_R, unit - 1, kZvkXUnits, kZvkXBufUnitBytes); }
uint32_t* ZvkXFlag_TallyUnit(int unit) { return part(ZvkXFlag_Tally, unit - 1, kZvkXUnits, kZvkXFlagUnitWords); }
uint32_t* ZvkXFlag_RUnit(int unit) { return part(ZvkXFlag_R, unit - 1, kZvkXUnits, kZvkXFlagUnitWords); }
// Host slot 3 is the first part, so slot 5 starts at 2 * 101032 = 202064 bytes.
uint8_t* QdeBuf_TallySlot(int slot) { return part(QdeBuf_Tally, slot - 3, kQdeSlots, kQdeBufSlotBytes); }
uint32_t* QdeFlag_RSlot(int slot) { return part(QdeFlag_R, slot - 3, kQdeSlots, kQdeFlagSlotWords); }
