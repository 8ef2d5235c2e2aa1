// The snapshot and effect ten-key: the number entries, motion modes and
// attribute entry of both modes and their register operations (recall,
// store, undo, delete, vacant-register search, master mode).  Snapshot
// operations go to the snapshot memories, effect operations to the
// timeline.  The object also follows the snapshot engine's events.
//
// Operations run on "Panel Main".  An event raised on another thread
// ("Cmd Handler" decoding a status answer) is queued and applied at the
// start of Panel Main's next pass, so a pass never sees its entry change
// under it but for a rebuild on "PMP Rx", which may come between two of
// its messages as between two passes; an event raised on Panel Main
// applies at once.
#pragma once
#include <atomic>
#include <cstdint>

#include "pnu_x_tky/tky_disp.h"
#include "pnu_x_tky/tky_entry.h"
#include "snapshot/ss_snapshot.h"

struct _NODE_BODY;
struct _LG_EV_MESSAGE;
struct NU_RgnSelector;

// Tree block of the ten-key.
constexpr int NU_TENKEY_BLOCK = 27;

// The displays are bound by the tallies (NU_SsTenKey_update and its
// twin); a new configuration leaves them unbound until the next pass.
struct NU_SsTenKey {
  NU_RgnSelector* commonSelector;
  SS_SnapShot* facade;
  NU_GlblMode glblMode;
  NU_AttrInputBuf attr;
  NU_RgnSbRegDisplay rgnDisp;  // the region buttons: selection or a shot box register's contents
  NU_SubMode subMode;
  NU_StoreDisplay storeDisp;     // STORE STATUS of the reference region
  NU_UndoDisplay undoDisp;       // the UNDO lamp
  NU_AttrDisplay ssAttrDisp;     // the attribute lamps in snapshot mode
  NU_AttrDisplay effAttrDisp;    // ... and in effect mode
  _NODE_BODY* ssNormalNode;  // null until a STORE, RECALL or MASTER press
  NU_MtnMode ssMtn;
  NU_MtnModeDisplay ssMtnDisp;
  NU_RegInputBuf ssEntry;  // maximum 99
  NU_RegDisplay ssRegDisp;  // the snapshot entry's register line
  _NODE_BODY* effNormalNode;
  NU_MtnMode effMtn;
  NU_MtnModeDisplay effMtnDisp;
  NU_RegInputBuf effEntry;  // maximum 999
  NU_RegDisplay effRegDisp;
  SS_EventReceiver receiver;
};

constexpr int NU_SSTENKEY_SLOTS = 5;
// Slot 0 (made on first use); null for any other slot.
NU_SsTenKey* NU_SsTenKey_getStrct(int slot);
NU_GlblMode* NU_SsTenKey_getTkyGlblMode();
NU_GlblMode* NU_SsTenKey_getGlblMode(NU_SsTenKey* tk);
// Panel finalisation: every slot and its receiver are forgotten, so the
// next use starts afresh.  The object's storage stays (other objects and
// the dispatcher keep its address); the receiver is registered once.
void NU_SsTenKey_initStrct();
// A new module configuration: entries, motion modes and attributes as at
// creation; selector, receiver and global mode kept.
void NU_SsTenKey_init(NU_SsTenKey* tk);
void NU_SsTenKey_setNormalNode(NU_SsTenKey* tk, _NODE_BODY* node);
void NU_EffTenKey_setNormalNode(NU_SsTenKey* tk, _NODE_BODY* node);
void NU_SsTenKey_setRgnDispMode(NU_SsTenKey* tk, int mode);
bool NU_SsTenKey_isOnSsMode();
bool NU_SsTenKey_isRegionActive(int region);

// The effect register current when the last effect recall or store was
// asked for (-1: none).
int Pnlmain_GetEffectRegNo();
void Pnlmain_SetEffectRegNo(int n);

// Events queued and registers marked changed by other threads, applied
// here; the caller's thread is Panel Main from then on.
void NU_SsTenKey_applyEvents();

// ---- snapshot operations ---------------------------------------------------------------------
void NU_SsTenKey_changeReg(NU_SsTenKey* tk, int digit);
void NU_SsTenKey_initBufForRcl(NU_SsTenKey* tk);
void NU_SsTenKey_initAttrForStr(NU_SsTenKey* tk);
void NU_SsTenKey_initBuf(NU_SsTenKey* tk);
void NU_SsTenKey_initAttr(NU_SsTenKey* tk);
void NU_SsTenKey_setMode(NU_SsTenKey* tk, int mode);
void NU_SsTenKey_recall(NU_SsTenKey* tk);
int NU_SsTenKey_storeWithoutBeep(NU_SsTenKey* tk);
void NU_SsTenKey_store(NU_SsTenKey* tk);
void NU_SsTenKey_recallUndo(NU_SsTenKey* tk);
void NU_SsTenKey_storeUndo(NU_SsTenKey* tk);
void NU_SsTenKey_deleteRgn(NU_SsTenKey* tk, int region);
int NU_SsTenKey_searchVcntReg(NU_SsTenKey* tk);
// The vacant search over a candidate set and a selection (Alg. of '.').
int NU_SsTenKey_searchAndInput(NU_RegInputBuf* entry, const REGION_SELECT* cand, const REGION_SELECT* sel,
                               const NU_GlblMode* mode);
// Its last step: the register to offer from start a (-1 counts as 0) in
// the run first..last; `forced` when a was moved off the shown one.
int NU_SsTenKey_searchVcnt(int a, bool forced, int first, int last, const REGION_SELECT* cand,
                           const REGION_SELECT* sel, const NU_GlblMode* mode);
void NU_SsTenKey_recallAndRaiseMacroEvent(NU_SsTenKey* tk, _LG_EV_MESSAGE* event);
// Records register recall event `id` of register n in the macro being
// made, with the regions of sel (none when sel is null).
void NU_TenKey_recordRegEvent(int id, const REGION_SELECT* sel, int n, _LG_EV_MESSAGE* event);
void NU_SsTenKey_selectAllRgn(NU_SsTenKey* tk);
void NU_SsTenKey_toggleRgnSel(NU_SsTenKey* tk, int region);
void NU_SsTenKey_changeRefRgn(NU_SsTenKey* tk, int region);
void NU_SsTenKey_toggleAttr(NU_SsTenKey* tk, uint64_t tag);
void NU_SsTenKey_undoDispInit(NU_SsTenKey* tk);
// The region-change rule: `hit` when the reference's physical regions
// are among the changed ones.
void NU_SsTenKey_notifyRgnChange(NU_SsTenKey* tk, bool hit);

// ---- snapshot master -------------------------------------------------------------------------
void NU_SsTenKey_selectMasterMode(NU_SsTenKey* tk);
void NU_SsTenKey_unselectMasterMode(NU_SsTenKey* tk);
void NU_SsTenKey_initMasterMode(NU_SsTenKey* tk);
void NU_SsTenKey_exitMasterMode(NU_SsTenKey* tk);
void NU_SsTenKey_recall_master(NU_SsTenKey* tk);
void NU_SsTenKey_store_master(NU_SsTenKey* tk);
void NU_SsTenKey_changeReg_master(NU_SsTenKey* tk, int digit);
int NU_SsTenKey_master_searchVcntReg(NU_SsTenKey* tk);
void NU_SsTenKey_master_setCurRgn(NU_SsTenKey* tk);
void NU_SsTenKey_setMode_master(NU_SsTenKey* tk, int mode);
void NU_SsTenKey_recallAndRaiseMacroEvent_master(NU_SsTenKey* tk, _LG_EV_MESSAGE* event);

// ---- effect operations -----------------------------------------------------------------------
void NU_EffTenKey_changeReg(NU_SsTenKey* tk, int digit);
void NU_EffTenKey_initBufForRcl(NU_SsTenKey* tk);
void NU_EffTenKey_initAttrForStr(NU_SsTenKey* tk);
void NU_EffTenKey_initBufForStr(NU_SsTenKey* tk);
void NU_EffTenKey_initBuf(NU_SsTenKey* tk);
void NU_EffTenKey_initAttr(NU_SsTenKey* tk);
void NU_EffTenKey_setMode(NU_SsTenKey* tk, int mode);
void NU_EffTenKey_toggleRgnSel(NU_SsTenKey* tk, int region);
void NU_EffTenKey_selectAllRgn(NU_SsTenKey* tk);
void NU_EffTenKey_changeRefRgn(NU_SsTenKey* tk, int region);
void NU_EffTenKey_toggleAttr(NU_SsTenKey* tk, uint64_t tag);
void NU_EffTenKey_undoDispInit(NU_SsTenKey* tk);
void NU_EffTenKey_recall(NU_SsTenKey* tk);
void NU_EffTenKey_store(NU_SsTenKey* tk);
void NU_EffTenKey_recallUndo(NU_SsTenKey* tk);
void NU_EffTenKey_storeUndo(NU_SsTenKey* tk);
int NU_EffTenKey_searchVcntReg(NU_SsTenKey* tk);
void NU_EffTenKey_LocalGlb();

// ---- effect master ---------------------------------------------------------------------------
void NU_EffTenKey_initMasterMode(NU_SsTenKey* tk);
void NU_EffTenKey_exitMasterMode(NU_SsTenKey* tk);
void NU_EffTenKey_unselectMasterMode(NU_SsTenKey* tk);
void NU_EffTenKey_master_recall(NU_SsTenKey* tk);
void NU_EffTenKey_master_store(NU_SsTenKey* tk);
int NU_EffTenKey_master_searchVcntReg(NU_SsTenKey* tk);
void NU_EffTenKey_master_setCurRgn(NU_SsTenKey* tk);
void NU_EffTenKey_setMode_master(NU_SsTenKey* tk, int mode);
void NU_EffTenKey_changeReg_master(NU_SsTenKey* tk, int digit);
void NU_EffTenKey_selectAllRgn_master(NU_SsTenKey* tk);

// ---- displays (the tallies bind them to the block's status area) --------------------------
// Motion lamps, register line, region lamps, store status, undo binding
// and attribute lamps of the snapshot mode; the effect twin.
void NU_SsTenKey_update(NU_SsTenKey* tk, uint8_t* status);
void NU_EffTenKey_update(NU_SsTenKey* tk, uint8_t* status);
// Only the region lamps.
void NU_SsTenKey_update_region(NU_SsTenKey* tk, uint8_t* status);

// Back to no object and no queued events (tests).
void NU_SsTenKey_resetForTest();
