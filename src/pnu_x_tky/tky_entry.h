// Ten-key entry objects: the register number being typed, the motion
// mode of a ten-key mode, the shot box's sub mode and the recall
// attributes being entered.  Plain structures, embedded in the ten-key
// objects; nothing allocates.
#pragma once
#include <cstdint>

#include "snapshot/ss_model.h"   // SS_Attr
#include "snapshot/ss_region.h"  // NU_GlblMode

struct NU_RgnSelector;

// ---- register number entry --------------------------------------------------------------
enum { NU_REGIN_SET = 0, NU_REGIN_TYPING = 1, NU_REGIN_CURRENT = 2 };
struct NU_RegInputBuf {
  int16_t number;  // -1: empty
  int32_t state;   // NU_REGIN_*
  NU_RgnSelector* selector;
  int32_t maximum;  // 99 or 999
  NU_GlblMode* glblMode;
};
void NU_RegInputBuf_init(NU_RegInputBuf* b, NU_RgnSelector* sel, NU_GlblMode* mode, int maximum);
// As init, with the snapshot ten-key's global mode.
void NU_RegInputBuf_initForTky(NU_RegInputBuf* b, NU_RgnSelector* sel, int maximum);
// A digit (0..9; -1 empties): digits shift in from the right.
void NU_RegInputBuf_input(NU_RegInputBuf* b, int digit);
// The number reduced to the maximum; state set.
void NU_RegInputBuf_initBuf(NU_RegInputBuf* b, int n);
void NU_RegInputBuf_initCurReg(NU_RegInputBuf* b);
// A current register changed: a set number gives way to it, typing stays.
void NU_RegInputBuf_notifyChgCurReg(NU_RegInputBuf* b);
int NU_RegInputBuf_getStat(const NU_RegInputBuf* b);
// 54 when MASTER is selected, else 53 when SHOTBOX is, else the reference.
int NU_RegInputBuf_getReferencingRgn(const NU_RegInputBuf* b);
// The number; while the current register is shown, that register (-1: none).
int NU_RegInputBuf_getNumber(const NU_RegInputBuf* b);
const void* NU_RegInputBuf_getReferencingPhsRgn(const NU_RegInputBuf* b);

// ---- motion mode ------------------------------------------------------------------------
enum { NU_MTN_RECALL = 0, NU_MTN_STORE = 1, NU_MTN_NORMAL = 2, NU_MTN_SELECT = 3, NU_MTN_UNDO = 4,
       NU_MTN_RGN_DISP = 5, NU_MTN_MACRO_EVENT = 6 };
struct NU_MtnMode {
  int32_t mode;        // 2 normal, 3..6
  int32_t normalMode;  // 0 recall, 1 store
};
static_assert(sizeof(NU_MtnMode) == 8);
void NU_MtnMode_init(NU_MtnMode* m);
// 0/1: the normal mode, back to normal; 2..6: that mode; larger: ignored.
void NU_MtnMode_set(NU_MtnMode* m, int value);
// The normal mode while normal, else the mode.
int NU_MtnMode_get(const NU_MtnMode* m);
int NU_MtnMode_getNormalMode(const NU_MtnMode* m);
// The same on the 8-byte record of the setup master's panel area.
void NU_MtnMode_initRecord(uint8_t* record);
void NU_MtnMode_setRecord(uint8_t* record, int value);

// ---- sub mode (what a shot box register stores) ---------------------------------------------
struct NU_SubMode {
  int32_t mode;  // 0 snapshot, 1 effect
  uint8_t valid;
  int32_t* store;  // the initial status's field it is mirrored to (may be null)
};
void NU_SubMode_init(NU_SubMode* s, int32_t* store);
void NU_SubMode_toSnapshotMode(NU_SubMode* s);
void NU_SubMode_toEffectMode(NU_SubMode* s);
int NU_SubMode_getCarefully(const NU_SubMode* s);  // 3 when not valid

// ---- recall attribute entry -------------------------------------------------------------
enum { NU_ATTR_NORMAL = 0, NU_ATTR_STORING = 1 };
struct NU_AttrInputBuf {
  SS_Attr attr;
  SS_Attr changed;
  int32_t state;
};
void NU_AttrInputBuf_init(NU_AttrInputBuf* b);
void NU_AttrInputBuf_initByVal(NU_AttrInputBuf* b, const SS_Attr* attr);
const SS_Attr* NU_AttrInputBuf_get(const NU_AttrInputBuf* b);
const SS_Attr* NU_AttrInputBuf_isChanged(const NU_AttrInputBuf* b);
bool NU_AttrInputBuf_isChangedAny(const NU_AttrInputBuf* b);
void NU_AttrInputBuf_toggleLDT(NU_AttrInputBuf* b, uint64_t tag);
void pnu_x_NU_AttrInputBuf_toggleLBT(NU_AttrInputBuf* b, int code);
int NU_AttrInputBuf_getAttrIDFromLDT(uint64_t tag);
void NU_AttrInputBuf_toStoring(NU_AttrInputBuf* b);
void NU_AttrInputBuf_toNormal(NU_AttrInputBuf* b);
int NU_AttrInputBuf_getStat(const NU_AttrInputBuf* b);
