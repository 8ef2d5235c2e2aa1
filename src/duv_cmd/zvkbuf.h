// The processor status images and their flag areas.  Written by the
// decoders on "Cmd Handler" and read by the panel, status, tally and
// timeline threads without locks: an element is overwritten in place by
// one copy.  All of it is static (no heap on the per-field path).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kZvkBufUnitBytes = 387459;   // VUR2 image per switcher unit
constexpr size_t kZvkXBufUnitBytes = 624052;  // ROV3 image per unit slot
constexpr size_t kQdeBufSlotBytes = 101032;   // DME image per DME host slot
constexpr size_t kQdeChannelBytes = 12629;    // one of the 8 channels of a DME slot
constexpr size_t kZvkFlagUnitWords = 1794;
constexpr size_t kZvkXFlagUnitWords = 8458;
constexpr size_t kQdeFlagSlotWords = 124;

constexpr int kZvkUnits = 2;   // switcher units 1 and 2
constexpr int kZvkXUnits = 3;  // room for three unit slots; units 1 and 2 use the first two
constexpr int kQdeSlots = 4;   // DME host slots 3 to 6

extern uint8_t ZvkBuf_Tally[kZvkUnits * kZvkBufUnitBytes];
extern uint8_t ZvkBuf_R[kZvkUnits * kZvkBufUnitBytes];
extern uint32_t ZvkFlag_Tally[kZvkUnits * kZvkFlagUnitWords];
extern uint32_t ZvkFlag_R[kZvkUnits * kZvkFlagUnitWords];

extern uint8_t ZvkXBuf_Tally[kZvkXUnits * kZvkXBufUnitBytes];
extern uint8_t ZvkXBuf_R[kZvkXUnits * kZvkXBufUnitBytes];
extern uint32_t ZvkXFlag_Tally[kZvkXUnits * kZvkXFlagUnitWords];
extern uint32_t ZvkXFlag_R[kZvkXUnits * kZvkXFlagUnitWords];

extern uint8_t QdeBuf_Tally[kQdeSlots * kQdeBufSlotBytes];
extern uint32_t QdeFlag_R[kQdeSlots * kQdeFlagSlotWords];

// One unit's (1, 2) or DME slot's (3 to 6) part; null outside the range.
uint8_t* ZvkBuf_TallyUnit(int unit);
uint8_t* ZvkBuf_RUnit(int unit);
uint32_t* ZvkFlag_TallyUnit(int unit);
uint32_t* ZvkFlag_RUnit(int unit);
uint8_t* ZvkXBuf_TallyUnit(int unit);
uint8_t* ZvkXBuf_RUnit(int unit);
uint32_t* ZvkXFlag_TallyUnit(int unit);
uint32_t* ZvkXFlag_RUnit(int unit);
uint8_t* QdeBuf_TallySlot(int slot);
uint32_t* QdeFlag_RSlot(int slot);
