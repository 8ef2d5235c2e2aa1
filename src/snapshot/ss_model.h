// The snapshot object model: physical regions, register views and
// engines (plain structures with a table of functions, every slot may be
// empty and the dispatchers give the defaults), region groups, store
// status, recall attributes and one-byte bitmaps.
#pragma once
#include <cstdint>

#include "snapshot/ss_region.h"

// ---- recall attributes -----------------------------------------------------------
// Ids 0 dissolve, 1 GPI, 2 auto transition, 4..16 crosspoint hold per bus,
// 17 dissolve duration (its value in analog, -1 unknown).  A plain value:
// copies never share state with the original.
constexpr int SS_ATTR_NONE = 18;
struct SS_Attr {
  uint8_t flags;   // ids 0..2
  uint32_t bits;   // ids 4..17 in bits 0..13
  int32_t analog;  // id 17
};
void SS_Attr_init(SS_Attr* a);  // all cleared, analog 0
void SS_Attr_set(SS_Attr* a, int id);
void SS_Attr_reset(SS_Attr* a, int id);
void SS_Attr_toggle(SS_Attr* a, int id);
bool SS_Attr_isOn(const SS_Attr* a, int id);
bool SS_Attr_isOnAny(const SS_Attr* a);
// a |= b; a takes b's analog only while its own is 0.
void SS_Attr_OR(SS_Attr* a, const SS_Attr* b);
void SS_Attr_copy(SS_Attr* dst, const SS_Attr* src);
// The next set id after prev (prev 18 starts at 0); 18 when none is left.
int SS_Attr_forSet(const SS_Attr* a, int prev);
int32_t SS_Attr_getAnalog(const SS_Attr* a, int id);
void SS_Attr_setAnalog(SS_Attr* a, int id, int32_t value);

// ---- store-undo status -------------------------------------------------------------
struct SS_StoreStatus {
  uint8_t used;
  uint8_t count;
};
// 0 nothing to undo, 1 the last store can be undone, 2 it was undone.
int SS_StoreStatus_getStat(const SS_StoreStatus* s);
void SS_StoreStatus_init(SS_StoreStatus* s, int used, int count);
void SS_StoreStatus_setUsed(SS_StoreStatus* s, int used);
void SS_StoreStatus_setCount(SS_StoreStatus* s, int count);
void SS_StoreStatus_initNormal(SS_StoreStatus* s);
void SS_StoreStatus_storedContents(SS_StoreStatus* s);
void SS_StoreStatus_toggleStat(SS_StoreStatus* s);

// ---- one-byte bitmaps -----------------------------------------------------------------
typedef uint8_t SS_BitMap;
typedef uint8_t SS_BitMapMask;
void SS_BitMap_init(SS_BitMap* m);
void SS_BitMap_set(SS_BitMap* m, uint8_t value);
uint8_t SS_BitMap_get(const SS_BitMap* m);
void SS_BitMap_filter(SS_BitMap* m, SS_BitMapMask mask);  // AND
void SS_BitMap_ovwt(SS_BitMap* m, SS_BitMapMask mask);    // OR
void SS_BitMapMask_init(SS_BitMapMask* m, uint8_t value);
uint8_t SS_BitMapMask_get(const SS_BitMapMask* m);

// ---- objects --------------------------------------------------------------------------
struct SS_PhsRgn;
struct SS_Register;
struct SS_SSEngn;

// Register edit kinds: bit 0 contents, bit 1 label.
enum { SS_EDIT_CONTENTS = 1, SS_EDIT_LABEL = 2, SS_EDIT_BOTH = 3 };

struct SS_RegisterTbl {
  void (*setLabel)(SS_Register* r, const char* text);
  const char* (*getLabel)(const SS_Register* r);
  bool (*isFilled)(const SS_Register* r);
  bool (*isLocked)(const SS_Register* r);
  void (*getAttr)(const SS_Register* r, SS_Attr* out);
  bool (*isValid)(const SS_Register* r);
  bool (*del)(SS_Register* r, int n);
  bool (*copy)(SS_Register* src, SS_Register* dst, int kind, bool move);
  void (*setLock)(SS_Register* r, bool on);
  SS_Register* (*getTmpForSwap)(SS_Register* r, SS_Register* tmp, int kind);
  void (*disposeTmpForSwap)(SS_Register* r, SS_Register* tmp);
};
// A short-lived view of one numbered memory of one region.
struct SS_Register {
  int16_t n;
  void* body;
  const SS_RegisterTbl* tbl;
};

struct SS_PhsRgnTbl {
  SS_SSEngn* (*getSSEngn)(const SS_PhsRgn* r);
  void (*addToEngn)(const SS_PhsRgn* r);
  void (*getName)(const SS_PhsRgn* r, char* buf, int size);
  void (*getRegister)(const SS_PhsRgn* r, int16_t n, SS_Register* out);
  int (*getCurRegNo)(const SS_PhsRgn* r);
  int (*getRegNum)(const SS_PhsRgn* r);
  SS_StoreStatus* (*getStoreStat)(const SS_PhsRgn* r);
  void (*ovwtRgnSel)(const SS_PhsRgn* r, PHS_REGION_SELECT* psel);
  const SS_PhsRgn* (*getEffRgn)(const SS_PhsRgn* r);
  bool (*equals)(const SS_PhsRgn* a, const SS_PhsRgn* b);
  bool (*isActive)(const SS_PhsRgn* r);
  void (*sendRegStatusAtEdit)(const SS_PhsRgn* r, int n, int kind);
};
// One addressable part of one device.
struct SS_PhsRgn {
  void* data;
  const SS_PhsRgnTbl* tbl;
};

struct SS_SSEngnTbl {
  void (*initRgn)(SS_SSEngn* e);
  bool (*recall)(SS_SSEngn* e, int16_t n);
  bool (*store)(SS_SSEngn* e, int16_t n);
  bool (*recallUndo)(SS_SSEngn* e);
  bool (*storeUndo)(SS_SSEngn* e);
  bool (*applyAttr)(SS_SSEngn* e, int16_t n, const SS_Attr* values, const SS_Attr* mask);
  bool (*deleteMulti)(SS_SSEngn* e, int16_t first, int16_t last);
  bool (*del)(SS_SSEngn* e, int16_t n);
  bool (*_sendAttr)(SS_SSEngn* e, int16_t n);
};
// The per-device sender of snapshot operations.
struct SS_SSEngn {
  void* data;
  const SS_SSEngnTbl* tbl;
};

void SS_PhsRgn_init(SS_PhsRgn* r, void* data, const SS_PhsRgnTbl* tbl);
SS_SSEngn* SS_PhsRgn_getSSEngn(const SS_PhsRgn* r);
void SS_PhsRgn_addToEngn(const SS_PhsRgn* r);
// Writes "" when the slot is empty.
void SS_PhsRgn_getName(const SS_PhsRgn* r, char* buf, int size);
// The view is set up as a vacant register numbered n before the slot runs.
void SS_PhsRgn_getRegister(const SS_PhsRgn* r, int16_t n, SS_Register* out);
int SS_PhsRgn_getCurRegNo(const SS_PhsRgn* r);
int SS_PhsRgn_getRegNum(const SS_PhsRgn* r);
SS_StoreStatus* SS_PhsRgn_getStoreStat(const SS_PhsRgn* r);
void SS_PhsRgn_ovwtRgnSel(const SS_PhsRgn* r, PHS_REGION_SELECT* psel);
const SS_PhsRgn* SS_PhsRgn_getEffRgn(const SS_PhsRgn* r);
bool SS_PhsRgn_equals(const SS_PhsRgn* a, const SS_PhsRgn* b);
bool SS_PhsRgn_isActive(const SS_PhsRgn* r);
bool SS_PhsRgn_isIncludedInRegSel(const SS_PhsRgn* r, const PHS_REGION_SELECT* psel);

void SS_Register_init(SS_Register* r, int n, void* body, const SS_RegisterTbl* tbl);
void SS_Register_setLabel(SS_Register* r, const char* text);
// Eight blanks when not valid; null when the slot is empty.
const char* SS_Register_getLabel(const SS_Register* r);
bool SS_Register_isFilled(const SS_Register* r);
bool SS_Register_isLocked(const SS_Register* r);
void SS_Register_getAttr(const SS_Register* r, SS_Attr* out);
bool SS_Register_isValid(const SS_Register* r);
bool SS_Register_delete(SS_Register* r);
void SS_Register_setLock(SS_Register* r, bool on);
bool SS_Register_copy(SS_Register* src, SS_Register* dst, int kind, bool move);
bool SS_Register_swap(SS_Register* a, SS_Register* b, int kind);
// Label "", never filled, locked or valid.
void SS_VacantRegister_initReg(SS_Register* r, int n);

void SS_SSEngn_init(SS_SSEngn* e, void* data, const SS_SSEngnTbl* tbl);
void SS_SSEngn_initRgn(SS_SSEngn* e);
bool SS_SSEngn_recall(SS_SSEngn* e, int16_t n);
bool SS_SSEngn_store(SS_SSEngn* e, int16_t n);
bool SS_SSEngn_recallUndo(SS_SSEngn* e);
bool SS_SSEngn_storeUndo(SS_SSEngn* e);
bool SS_SSEngn_applyAttr(SS_SSEngn* e, int16_t n, const SS_Attr* values, const SS_Attr* mask);
bool SS_SSEngn_deleteMulti(SS_SSEngn* e, int16_t first, int16_t last);
bool SS_SSEngn_delete(SS_SSEngn* e, int16_t n);

// ---- region groups --------------------------------------------------------------------
// Over a caller-owned array; filled from the front, an empty slot ends it.
struct SS_PhsRgnGrp {
  const SS_PhsRgn** array;
  int cap;
  int cursor;  // the first empty slot
};
struct SS_PhsRgnPtr {
  const SS_PhsRgnGrp* grp;
  int pos;
};
void SS_PhsRgnGrp_init(SS_PhsRgnGrp* g, const SS_PhsRgn** array, int n);
void SS_PhsRgnGrp_clear(SS_PhsRgnGrp* g);
// False (with the overflow line) when the group is full.
bool SS_PhsRgnGrp_addRgn(SS_PhsRgnGrp* g, const SS_PhsRgn* r);
bool SS_PhsRgnGrp_addRgnGrp(SS_PhsRgnGrp* dst, const SS_PhsRgnGrp* src);
void SS_PhsRgnGrp_top(const SS_PhsRgnGrp* g, SS_PhsRgnPtr* it);
const SS_PhsRgn* SS_PhsRgnPtr_get(const SS_PhsRgnPtr* it);
void SS_PhsRgnPtr_next(SS_PhsRgnPtr* it);
// In dual simultaneous mode only active members are asked.
bool SS_PhsRgnGrp_isFilled(const SS_PhsRgnGrp* g, int n);
bool SS_PhsRgnGrp_isLocked(const SS_PhsRgnGrp* g, int n);
bool SS_PhsRgnGrp_isValidAny(const SS_PhsRgnGrp* g, int n);
void SS_PhsRgnGrp_getAttr(const SS_PhsRgnGrp* g, int n, SS_Attr* out);
void SS_PhsRgnGrp_getRgnSel(const SS_PhsRgnGrp* g, PHS_REGION_SELECT* psel);
bool SS_PhsRgnGrp_includes(const SS_PhsRgnGrp* g, const SS_PhsRgn* r);
// First register valid in some member and filled in none, from start to
// end, then from wrapStart to start - 1; -1 when none.
int SS_PhsRgnGrp_searchVcntRegBlock(const SS_PhsRgnGrp* g, int start, int wrapStart, int end);
