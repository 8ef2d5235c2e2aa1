// The switcher's snapshot regions (20 per switcher unit), their register
// image (filled and locked bytes, labels, attributes, current register,
// store-undo status) and the status queries that refresh it.
#pragma once
#include <atomic>
#include <cstdint>

#include "snapshot/ss_effrgn.h"
#include "snapshot/ss_model.h"

constexpr int SS_ZVK_REGIONS = 20;
constexpr int SS_ZVK_REGNUM = 100;

struct SS_ZVKRegionData;
// One register view's body: the region's arrays.
struct SS_ProcRegister {
  SS_ZVKRegionData* owner;
  std::atomic<uint8_t>* lock[3];    // main, second, user
  std::atomic<uint8_t>* filled[3];  // main, second, user
  char (*label)[9];                 // 100 texts, "" until set
  SS_Attr* attr;                    // 100 attributes
  int count;                        // 100
};

struct SS_ZVKRegionData {
  int host;
  int index;
  SS_SSEngn* engine;
  SS_ProcRegister reg;
  std::atomic<int16_t> cur;  // -1: none
  SS_StoreStatus storeStat;
  SS_EffectRegionData eff;  // main bitmap bit | user bit << 8, second bitmap bit
  SS_PhsRgn effRgn;
};

// Region of host 1 or 2, index 0..19; null otherwise.
const SS_PhsRgn* SS_ZVKRegion_getStrct(int host, int index);
SS_ZVKRegionData* SS_ZVKRegion_getData(const SS_PhsRgn* r);
void SS_ZVKRegion_getAllRegions(int host, SS_PhsRgnGrp* g);
// Regions whose main, second or user bit is in the given bits, in index order.
void SS_ZVKRegion_getMappedRegions(int host, uint8_t mainBits, uint8_t secondBits, uint8_t userBits, SS_PhsRgnGrp* g);
uint8_t SS_ZVKRegion_getMeBmp(const SS_ZVKRegionData* d);
uint8_t SS_ZVKRegion_getMeBmp2(const SS_ZVKRegionData* d);
uint8_t SS_ZVKRegion_getUserBmp(const SS_ZVKRegionData* d);
inline uint8_t SS_ZVKRegion_getMeSubBmp() { return 0xF0; }
inline uint8_t SS_ZVKRegion_getMeSubBmp2() { return 0x30; }
// "<ZVK1>ME1 SUB(P)" into size bytes.
void SS_ZVKRegion_getFullName(const SS_ZVKRegionData* d, char* buf, int size);
// Kinds 0..2 lock (main, second, user), 3..5 filled; null for others.
std::atomic<uint8_t>* SS_ZVKRegion_getBitMap(int host, int kind);
void SS_ZVKRegion_setCurRegNo(SS_ZVKRegionData* d, int n);
void SS_ZVKRegion_setStoreStat(SS_ZVKRegionData* d, int used, int count);
// Entry n of the host's filled (lock) arrays; n outside 0..99 is ignored.
void SS_ZVKRegion_setVcnt(int host, int n, uint8_t mainByte, uint8_t secondByte, uint8_t userByte);
void SS_ZVKRegion_setLock(int host, int n, uint8_t mainByte, uint8_t secondByte, uint8_t userByte);
// Status queries straight to the link; true without sending for a region without bits.
bool SS_ZVKRegion_queryEmptyStatus(const SS_ZVKRegionData* d);
bool SS_ZVKRegion_queryCurrentRegister(const SS_ZVKRegionData* d);
bool SS_ZVKRegion_queryLockStatus(const SS_ZVKRegionData* d);
// Asks the region's engine for the label of register n (the region alone).
bool SS_ZVKRegion_queryLabel(const SS_ZVKRegionData* d, int n);
// Empties the image of both hosts (finalisation and tests).
void SS_ZVKRegion_initStrct();

void SS_ProcRegister_initReg(SS_Register* view, int n, SS_ProcRegister* p);
const char* SS_ProcRegister_getLabel(const SS_Register* view);
void SS_ProcRegister_setLabel(SS_Register* view, const char* text);
bool SS_ProcRegister_isFilled(const SS_Register* view);
bool SS_ProcRegister_isLocked(const SS_Register* view);
void SS_ProcRegister_getAttr(const SS_Register* view, SS_Attr* out);
void SS_ProcRegister_setAttr(SS_Register* view, const SS_Attr* attr);
// Entry n of the filled (lock) array of kind 0 main, 1 second, 2 user.
void SS_ProcRegister_setVcntBmp(SS_Register* view, uint8_t value, int kind);
void SS_ProcRegister_ovwtVcntBmp(SS_Register* view, uint8_t mask, int kind);
void SS_ProcRegister_filterVcntBmp(SS_Register* view, uint8_t mask, int kind);
void SS_ProcRegister_setLockBmp(SS_Register* view, uint8_t value, int kind);
void SS_ProcRegister_ovwtLockBmp(SS_Register* view, uint8_t mask, int kind);
void SS_ProcRegister_filterLockBmp(SS_Register* view, uint8_t mask, int kind);

// ---- the switcher's snapshot engine ---------------------------------------------------------
struct SS_ZVKSSEngnData {
  int32_t host;
  uint8_t main, second, user;  // collected bitmaps
  SS_Attr values;
  SS_Attr mask;
};
// The engine's function table (the engine file).
extern const SS_SSEngnTbl SS_ZVKSSEngn_Tbl;
// Engine of host 1 or 2; null otherwise.
SS_SSEngn* SS_ZVKSSEngn_getStrct(int host);
SS_ZVKSSEngnData* SS_ZVKSSEngn_getData(SS_SSEngn* e);
const char* SS_ZVKSSEngn_getName(const SS_SSEngn* e);  // "ZVK1", "ZVK2", "UNKNOWN"
int SS_ZVKSSEngn_getZVKID(int host);                   // 0, 1, 2 otherwise
int SS_ZVKSSEngn_getHostID(const SS_SSEngn* e);
// Both engines back to nothing collected and no pending attributes.
void SS_ZVKSSEngn_initStrct();
void SS_ZVKSSEngn_initRgn(SS_SSEngn* e);
void SS_ZVKSSEngn_addRgn(SS_SSEngn* e, const SS_ZVKRegionData* d);
