// The shot box and macro ten-keys: register entry, recall and store of
// shot box registers (1..99) and of macro registers (1..250), the macro
// vacant search and the macro editor's event mode.  The region buttons
// still act on the common selection.  "Panel Main" runs the operations.
#pragma once
#include <cstdint>

#include "pnu_x_tky/tky_disp.h"
#include "pnu_x_tky/tky_entry.h"
#include "pnu_x_tky/tky_rgnsel.h"

struct _NODE_BODY;

struct NU_SbTenKey {
  NU_RegInputBuf entry;  // maximum 99, over the shot box selector
  NU_RgnSelector selector;  // {53} when writable, never reported
  NU_RgnSelector* commonSelector;
  uint8_t* motion;  // the setup master panel area's record (survives a restart)
  NU_GlblMode glblMode;
  int32_t* subMode;  // the initial status's record: 0 snapshot, 1 effect
  NU_MtnModeDisplay mtnDisp;
  NU_RgnSbRegDisplay rgnDisp;  // the region buttons: selection or the shown register's contents
  NU_RegDisplay regDisp;
};
NU_SbTenKey* NU_SbTenKey_getStrct();
void NU_SbTenKey_enterSBMode(NU_SbTenKey* sb);
void NU_SbTenKey_setMode(NU_SbTenKey* sb, int mode);
int NU_SbTenKey_getMode(NU_SbTenKey* sb);
// A copy of the shot box's motion mode record.
NU_MtnMode NU_SbTenKey_getMotion(const NU_SbTenKey* sb);
void NU_SbTenKey_setRgnDispMode(NU_SbTenKey* sb, int mode);
void NU_SbTenKey_changeReg(NU_SbTenKey* sb, int digit);
void NU_SbTenKey_recall(NU_SbTenKey* sb);
// `node` is the STORE node.
void NU_SbTenKey_store(_NODE_BODY* node, NU_SbTenKey* sb);
void NU_SbTenKey_recallUndo(NU_SbTenKey* sb);
void NU_SbTenKey_toggleRgnSel(NU_SbTenKey* sb, int region);
void NU_SbTenKey_selectAllRgn(NU_SbTenKey* sb);
void NU_SbTenKey_changeRefRgn(NU_SbTenKey* sb, int region);
int NU_SbTenKey_searchVcntReg(NU_SbTenKey* sb);

constexpr int NU_MACRO_REGS = 250;
struct NU_MacroTenKey {
  NU_RegInputBuf entry;  // maximum 999, over the macro selector
  NU_RgnSelector selector;  // {55}, reference 55, never reported
  NU_RgnSelector* commonSelector;
  NU_MtnMode motion;
  NU_GlblMode glblMode;
  _NODE_BODY* normalNode;
  NU_SubMode subMode;
  NU_MtnModeDisplay mtnDisp;   // the macro form
  NU_StoreDisplay storeDisp;   // the macro form
  NU_UndoDisplay undoDisp;
  NU_RegDisplay regDisp;
};
NU_MacroTenKey* NU_MacroTenKey_getStrct();
NU_GlblMode* NU_MacroTenKey_getTkyGlblMode();
NU_GlblMode* NU_MacroTenKey_getGlblMode(NU_MacroTenKey* m);
void NU_MacroTenKey_changeReg(NU_MacroTenKey* m, int digit);
void NU_MacroTenKey_setMode(NU_MacroTenKey* m, int mode);
void NU_MacroTenKey_setNormalNode(NU_MacroTenKey* m, _NODE_BODY* node);
void NU_MacroTenKey_initBufForRcl(NU_MacroTenKey* m);
void NU_MacroTenKey_initBuf(NU_MacroTenKey* m);
void NU_MacroTenKey_recall(NU_MacroTenKey* m);
void NU_MacroTenKey_store(NU_MacroTenKey* m);
void NU_MacroTenKey_toRecallMode(NU_MacroTenKey* m);
void NU_MacroTenKey_storeUndo(NU_MacroTenKey* m);
int NU_MacroTenKey_searchVcntReg(NU_MacroTenKey* m);
void NU_MacroTenKey_toggleRgnSel(NU_MacroTenKey* m, int region);
void MacroTenKeyEventMode(int reg);
void NU_MacroTenKey_undoDispInit(NU_MacroTenKey* m);
// Binds and draws the macro lamps and register line; the shot box's
// motion, region, register and undo displays.
void NU_MacroTenKey_update(NU_MacroTenKey* m, uint8_t* status);
void NU_SbTenKey_update(NU_SbTenKey* sb, uint8_t* status);

// The macro form of the store lamp.
SS_StoreStatus* NU_MacroStoreStat();
void NU_StoreMacroStatusInit();
int NU_StoreMacroStatus();

// Both objects afresh (tests).
void NU_SbMacroTenKey_resetForTest();
