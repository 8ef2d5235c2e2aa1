/*
 * Moves the ten-key's snapshot, effect, shot box and macro objects into the mode of the tally that
 * runs, and draws their lamps and displays. A main tally first compares the global mode with the
 * mode it draws in and writes lamps on a match; the switch of mode is a separate step, so a call
 * that finds another mode draws nothing. The smaller tallies set a motion mode, and some then go
 * on to the main tally to draw. Snapshot and effect live in one shared object, whose global mode
 * and undo display the shot box also uses. NU_TenKey_bindTallies ties the functions to their node
 * ids.
 */
#include "pnu_x_tky/tky_tally.h"

#include "node/node.h"
#include "node/node_handlers.h"
#include "pnu_x_tky/tky_disp.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "pnu_x_tky/tky_sbmacro.h"
#include "pnu_x_tky/tky_sstenkey.h"
#include "snapshot/ss_effrgn.h"

namespace {
TkyLinks& L() { return Tky_Links(); }
// Snapshot and effect state sit together in this one object. The shot box and macro tallies also
// come here for the global mode, so a change to glblMode is seen by all four.
NU_SsTenKey* Tk() { return NU_SsTenKey_getStrct(0); }
int Global() { return NU_GlblMode_get(&Tk()->glblMode); }
// The link may be unset, which counts as not editing.
bool MacroEditing() { return L().Macro_IsEditMode_Tenkey && L().Macro_IsEditMode_Tenkey(); }

void Lamp(uint8_t* status, int led, NU_Lamp lamp) { NU_Lamp_send(NU_TkyLed(status, led), lamp); }
// SNAPSHOT, EFFECT, SHOTBOX and MACRO (red while a macro is edited on the
// ten-key), the link key and ALL off.
void ModeLamps(uint8_t* status, NU_Lamp ss, NU_Lamp eff, NU_Lamp sb, NU_Lamp macro) {
  Lamp(status, NU_LED_SNAPSHOT, ss);
  Lamp(status, NU_LED_EFFECT, eff);
  Lamp(status, NU_LED_SHOTBOX, sb);
  // Editing overrides the caller's choice: the lamp is red even when the snapshot tally asks for
  // it to be off.
  Lamp(status, NU_LED_MACRO, MacroEditing() ? NU_LAMP_RED : macro);
  Lamp(status, NU_LED_LINK, NU_LAMP_OFF);
  Lamp(status, NU_LED_ALL, NU_LAMP_OFF);
}
// The shot box and macro updates run no attribute display, so their tallies set these three lamps
// themselves.
void AttrDark(uint8_t* status) {
  for (int led : {NU_LED_ATTR0, NU_LED_ATTR1, NU_LED_ATTR2}) Lamp(status, led, NU_LAMP_DARK);
}
}  // namespace

// ---- displays of the ten-key objects ---------------------------------------------------------

void NU_SsTenKey_update_region(NU_SsTenKey* tk, uint8_t* status) {
  // Works on the inner region object and leaves rgnDisp.entry as the last full update set it.
  NU_RgnDisplay_setLgBlockStatus(&tk->rgnDisp.rgn, status);
  NU_RgnDisplay_display(&tk->rgnDisp.rgn);
}

namespace {
// The region buttons: the selection, or in region display mode 1 the
// contents of the register the mode's entry shows (the master's).
void RegionDisplay(NU_RgnSbRegDisplay* d, const NU_RegInputBuf* e, uint8_t* status) {
  // The display keeps a pointer, not a copy, so the entry buffer must outlive it. Snapshot and
  // effect share one rgnDisp, so it has to be pointed at the right entry before each draw, or one
  // mode would show the other's register.
  d->entry = e;
  NU_RgnSbRegDisplay_setLgBlockStatus(d, status);
  NU_RgnSbRegDisplay_display(d);
}
// The helpers here hand over the status block first and draw second, because the block arrives as
// an argument of each tally call.
void MotionDisplay(NU_MtnModeDisplay* d, uint8_t* status) {
  NU_MtnModeDisplay_setLgBlockStatus(d, status);
  NU_MtnModeDisplay_display(d);
}
void RegisterLine(NU_RegDisplay* d, uint8_t* status) {
  NU_RegDisplay_setLgBlockStatus(d, status);
  NU_RegDisplay_display(d);
}
void AttrLamps(NU_AttrDisplay* d, uint8_t* status) {
  NU_AttrDisplay_setLgBlockStatus(d, status);
  NU_AttrDisplay_display(d);
}
}  // namespace

void NU_SsTenKey_update(NU_SsTenKey* tk, uint8_t* status) {
  MotionDisplay(&tk->ssMtnDisp, status);
  RegisterLine(&tk->ssRegDisp, status);
  RegionDisplay(&tk->rgnDisp, &tk->ssEntry, status);
  NU_StoreDisplay_setLgBlockStatus(&tk->storeDisp, status);
  NU_StoreDisplay_display(&tk->storeDisp);
  // The undo display just receives the block here; no draw call follows, unlike for the displays
  // above.
  NU_UndoDisplay_setLgBlockStatus(&tk->undoDisp, status);
  AttrLamps(&tk->ssAttrDisp, status);
}

// Uses the effect's own motion, register and attribute displays but the same region and undo
// displays as snapshot. There is no store display, since devTly_nu_eff lights the store status
// lamp itself.
void NU_EffTenKey_update(NU_SsTenKey* tk, uint8_t* status) {
  MotionDisplay(&tk->effMtnDisp, status);
  RegisterLine(&tk->effRegDisp, status);
  RegionDisplay(&tk->rgnDisp, &tk->effEntry, status);
  NU_UndoDisplay_setLgBlockStatus(&tk->undoDisp, status);
  AttrLamps(&tk->effAttrDisp, status);
}

void NU_SbTenKey_update(NU_SbTenKey* sb, uint8_t* status) {
  // The motion and sub mode records move with the setup memory
  // (NU_SbTenKey_getStrct).
  sb->mtnDisp.motion = sb->motion;
  // The pointers are copied on each draw, ahead of the first display call, so that no display
  // reads through one left from an earlier setup record.
  sb->regDisp.motion = sb->motion;
  sb->rgnDisp.subMode = sb->subMode;
  MotionDisplay(&sb->mtnDisp, status);
  RegionDisplay(&sb->rgnDisp, &sb->entry, status);
  RegisterLine(&sb->regDisp, status);
  // The shot box borrows the undo display of the snapshot and effect object.
  NU_UndoDisplay_setLgBlockStatus(&Tk()->undoDisp, status);
}

// Shares the setup calls of the other modes but needs the macro variants of the motion and store
// draw calls. It has no region or attribute display, and its undo display is its own.
void NU_MacroTenKey_update(NU_MacroTenKey* m, uint8_t* status) {
  NU_MtnModeDisplay_setLgBlockStatus(&m->mtnDisp, status);
  NU_MtnModeMacroDisplay_display(&m->mtnDisp);
  RegisterLine(&m->regDisp, status);
  NU_StoreDisplay_setLgBlockStatus(&m->storeDisp, status);
  NU_MacroStoreDisplay_display(&m->storeDisp);
  NU_UndoDisplay_setLgBlockStatus(&m->undoDisp, status);
}

// ---- snapshot ---------------------------------------------------------------------------------

void devTly_nu_ss(_NODE_BODY*, uint8_t* status, int) {
  NU_SsTenKey* tk = Tk();
  // The test comes before the switch below, so the call that changes the mode draws nothing;
  // drawing starts with a call that finds the mode already set.
  if (Global() == NU_GLBL_SNAPSHOT) {
    ModeLamps(status, NU_LAMP_LIT, NU_LAMP_OFF, NU_LAMP_OFF, NU_LAMP_OFF);
    NU_SsTenKey_update(tk, status);
  }
  // Requested on each call, whether or not anything was drawn, so the modes keep following the
  // active node.
  NU_GlblMode_toSnapshotMode(&tk->glblMode);
  NU_SubMode_toSnapshotMode(&tk->subMode);
}
void devTly_nu_ss_recall(_NODE_BODY*, uint8_t*, int) { NU_SsTenKey_setMode(Tk(), NU_MTN_RECALL); }
void devTly_nu_ss_store(_NODE_BODY*, uint8_t*, int) { NU_SsTenKey_setMode(Tk(), NU_MTN_STORE); }
void devTly_nu_ss_storeundo(_NODE_BODY*, uint8_t*, int) { NU_SsTenKey_setMode(Tk(), NU_MTN_UNDO); }
// The motion mode is set first so that the drawing that follows already shows it. Recall, store
// and undo set the mode without drawing.
void devTly_nu_ss_select(_NODE_BODY* node, uint8_t* status, int arg) {
  NU_SsTenKey_setMode(Tk(), NU_MTN_SELECT);
  devTly_nu_ss(node, status, arg);
}
void devTly_nu_master_ss_recall(_NODE_BODY*, uint8_t*, int) {
  NU_SsTenKey* tk = Tk();
  const int v = NU_MtnMode_get(&tk->ssMtn);
  // Region display mode must survive this tally, and recall must not be entered twice: initCurReg
  // below would otherwise initialise the entry again each time the tally runs.
  if (v == NU_MTN_RECALL || v == NU_MTN_RGN_DISP) return;
  NU_SsTenKey_setMode_master(tk, NU_MTN_RECALL);
  NU_RegInputBuf_initCurReg(&tk->ssEntry);
}
void devTly_nu_master_ss_store(_NODE_BODY*, uint8_t*, int) {
  NU_SsTenKey* tk = Tk();
  const int v = NU_MtnMode_get(&tk->ssMtn);
  // Same guard as the master recall, but the entry is left as it is.
  if (v != NU_MTN_STORE && v != NU_MTN_RGN_DISP) NU_SsTenKey_setMode_master(tk, NU_MTN_STORE);
}
void devTly_nu_master_ss_select(_NODE_BODY* node, uint8_t* status, int arg) {
  NU_SsTenKey_setMode(Tk(), NU_MTN_SELECT);
  devTly_nu_ss(node, status, arg);
}

// ---- effect -----------------------------------------------------------------------------------

void devTly_nu_eff(_NODE_BODY*, uint8_t* status, int) {
  NU_SsTenKey* tk = Tk();
  // Remembered before the mode switch, because the check at the end may run only if the effect
  // mode was already on when the call began.
  const bool drawn = Global() == NU_GLBL_EFFECT;
  if (drawn) {
    ModeLamps(status, NU_LAMP_OFF, NU_LAMP_LIT, NU_LAMP_OFF, NU_LAMP_OFF);
    NU_EffTenKey_update(tk, status);
    // The timeline's undo status of the reference region: bit 2 undo
    // available, bit 0 a store to undo.
    REGION_SELECT ref;
    NU_RgnSelector_getRefRgnBmp(tk->commonSelector, &ref);
    const int undo = Tky_Links().TLKF_GetRegUndo ? Tky_Links().TLKF_GetRegUndo(&ref) : 0;
    // Bit 2 decides first: 5 gives green, 4 gives lit, and 1 gives off although bit 0 is set. An
    // unset link reads as 0, so off.
    Lamp(status, NU_LED_STORE_STATUS, !(undo & 4) ? NU_LAMP_OFF : (undo & 1) ? NU_LAMP_GREEN : NU_LAMP_LIT);
  }
  NU_GlblMode_toEffectMode(&tk->glblMode);
  NU_SubMode_toEffectMode(&tk->subMode);
  if (!drawn) return;
  // A recall or store has taken effect once the timeline's current
  // register moves away from the one current when it was asked for.
  const int asked = Pnlmain_GetEffectRegNo();
  // Nothing is awaited unless a register is set in the entry and a request is noted; -1 means no
  // request.
  if (NU_RegInputBuf_getStat(&tk->effEntry) != NU_REGIN_SET || asked == -1) return;
  REGION_SELECT ref;
  NU_RgnSelector_getRefRgnBmp(tk->commonSelector, &ref);
  const int cur = SS_EffTimeline_curRegNoOf(&ref);
  // With 12 noted, a current register of 12 or -1 keeps waiting, while 30 initialises the entry
  // and clears the request, so one request is completed once.
  if (cur == -1 || cur == asked) return;
  NU_RegInputBuf_initCurReg(&tk->effEntry);
  Pnlmain_SetEffectRegNo(-1);
}
void devTly_nu_eff_recall(_NODE_BODY*, uint8_t*, int) { NU_EffTenKey_setMode(Tk(), NU_MTN_RECALL); }
void devTly_nu_eff_store(_NODE_BODY*, uint8_t*, int) { NU_EffTenKey_setMode(Tk(), NU_MTN_STORE); }
void devTly_nu_eff_storeundo(_NODE_BODY*, uint8_t*, int) { NU_EffTenKey_setMode(Tk(), NU_MTN_UNDO); }
void devTly_nu_eff_select(_NODE_BODY* node, uint8_t* status, int arg) {
  NU_EffTenKey_setMode(Tk(), NU_MTN_SELECT);
  devTly_nu_eff(node, status, arg);
}
void devTly_nu_master_eff_recall(_NODE_BODY*, uint8_t*, int) {
  NU_SsTenKey* tk = Tk();
  const int v = NU_MtnMode_get(&tk->effMtn);
  // The same guard as for the snapshot master, on the effect motion: the entry is initialised on
  // the change into recall, not on each call.
  if (v == NU_MTN_RECALL || v == NU_MTN_RGN_DISP) return;
  NU_EffTenKey_setMode_master(tk, NU_MTN_RECALL);
  NU_RegInputBuf_initCurReg(&tk->effEntry);
}
void devTly_nu_master_eff_store(_NODE_BODY*, uint8_t*, int) {
  NU_SsTenKey* tk = Tk();
  const int v = NU_MtnMode_get(&tk->effMtn);
  if (v != NU_MTN_STORE && v != NU_MTN_RGN_DISP) NU_EffTenKey_setMode_master(tk, NU_MTN_STORE);
}
void devTly_nu_master_eff_select(_NODE_BODY* node, uint8_t* status, int arg) {
  NU_EffTenKey_setMode(Tk(), NU_MTN_SELECT);
  devTly_nu_eff(node, status, arg);
}

// ---- shot box and macro -----------------------------------------------------------------------

void devTly_nu_sb_disp(_NODE_BODY*, uint8_t* status, int) {
  NU_SbTenKey* sb = NU_SbTenKey_getStrct();
  // The shot box draws under the effect global mode, the same one devTly_nu_eff uses. It asks for
  // that mode at the end but leaves the sub mode alone.
  if (Global() == NU_GLBL_EFFECT) {
    ModeLamps(status, NU_LAMP_OFF, NU_LAMP_OFF, NU_LAMP_LIT, NU_LAMP_OFF);
    const NU_MtnMode m = NU_SbTenKey_getMotion(sb);
    // While storing, the target lights green: snapshot for sub mode 0, effect for other values.
    // This must follow ModeLamps, which has just turned both lamps off.
    if (NU_MtnMode_getNormalMode(&m) == NU_MTN_STORE && sb->subMode)
      Lamp(status, *sb->subMode == 0 ? NU_LED_SNAPSHOT : NU_LED_EFFECT, NU_LAMP_GREEN);
    Lamp(status, NU_LED_STORE_STATUS, NU_LAMP_OFF);
    AttrDark(status);
    NU_SbTenKey_update(sb, status);
  }
  NU_GlblMode_toEffectMode(&Tk()->glblMode);
}
// Recall, like select, draws in the same call, after the motion mode is set.
void devTly_nu_sb_recall(_NODE_BODY* node, uint8_t* status, int arg) {
  NU_SbTenKey_setMode(NU_SbTenKey_getStrct(), NU_MTN_RECALL);
  devTly_nu_sb_disp(node, status, arg);
}
void devTly_nu_sb_select(_NODE_BODY* node, uint8_t* status, int arg) {
  NU_SbTenKey_setMode(NU_SbTenKey_getStrct(), NU_MTN_SELECT);
  devTly_nu_sb_disp(node, status, arg);
}

void devTly_nu_macro(_NODE_BODY*, uint8_t* status, int) {
  NU_GlblMode* g = &Tk()->glblMode;
  // The switch is requested just on a mismatch, and that call ends without drawing.
  if (NU_GlblMode_get(g) != NU_GLBL_MACRO) {
    NU_GlblMode_toMacroMode(g);
    return;
  }
  ModeLamps(status, NU_LAMP_OFF, NU_LAMP_OFF, NU_LAMP_OFF, NU_LAMP_LIT);
  AttrDark(status);
  NU_MacroTenKey_update(NU_MacroTenKey_getStrct(), status);
}
void devTly_nu_macro_storeundo(_NODE_BODY*, uint8_t*, int) {
  // Written straight into the motion record, without a setMode step as in the other modes.
  NU_MtnMode_set(&NU_MacroTenKey_getStrct()->motion, NU_MTN_UNDO);
}

namespace {
// Gives the leaf ids a bound function that has no effect.
void DrawsNothing(_NODE_BODY*, uint8_t*, int) {}

struct TallyBinding {
  uint16_t id;
  NodeTallyFn fn;
};
// Builds the id from the function's name, so the two halves of a row cannot drift apart. The leaf
// form uses the name for the id alone.
#define TKY_TALLY(name) {NH_##name, name}
#define TKY_LEAF(name) {NH_##name, DrawsNothing}
constexpr TallyBinding kTallies[] = {
    TKY_TALLY(devTly_nu_ss),
    TKY_TALLY(devTly_nu_ss_recall),
    TKY_TALLY(devTly_nu_ss_store),
    TKY_TALLY(devTly_nu_ss_select),
    TKY_TALLY(devTly_nu_ss_storeundo),
    TKY_TALLY(devTly_nu_master_ss_recall),
    TKY_TALLY(devTly_nu_master_ss_store),
    TKY_TALLY(devTly_nu_master_ss_select),
    TKY_TALLY(devTly_nu_eff),
    TKY_TALLY(devTly_nu_eff_recall),
    TKY_TALLY(devTly_nu_eff_store),
    TKY_TALLY(devTly_nu_eff_select),
    TKY_TALLY(devTly_nu_eff_storeundo),
    TKY_TALLY(devTly_nu_master_eff_recall),
    TKY_TALLY(devTly_nu_master_eff_store),
    TKY_TALLY(devTly_nu_master_eff_select),
    TKY_TALLY(devTly_nu_sb_disp),
    TKY_TALLY(devTly_nu_sb_recall),
    TKY_TALLY(devTly_nu_sb_select),
    TKY_TALLY(devTly_nu_macro),
    TKY_TALLY(devTly_nu_macro_storeundo),
    TKY_LEAF(devTly_nu_sb),
    TKY_LEAF(devTly_nu_sb_store),
    TKY_LEAF(devTly_nu_macro_recall),
    TKY_LEAF(devTly_nu_macro_store),
    TKY_LEAF(devTly_nu_macro_select),
    TKY_LEAF(devTly_nu_macro_event),
};
#undef TKY_TALLY
#undef TKY_LEAF
}  // namespace

// Until this has run, the node system does not know these functions; a new tally needs a row in
// the table to be reached.
void NU_TenKey_bindTallies() {
  for (const TallyBinding& b : kTallies) node_bindTally(b.id, b.fn);
}
