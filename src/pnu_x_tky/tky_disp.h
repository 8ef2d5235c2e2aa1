// Ten-key lamps and character displays: small display objects bound to
// the ten-key block's status area (50 LED records, then two character
// displays) by the tallies once per field, and drawn by them or at once
// by an action.  Every lamp and text goes through the status senders,
// which post a record only when it changed.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pmp_if/pmp_records.h"
#include "pnlmain_v/pnlmain_v_log.h"  // REGION_SELECT

struct NU_RegInputBuf;
struct NU_MtnMode;
struct NU_GlblMode;
struct NU_RgnSelector;
struct NU_AttrInputBuf;
struct SS_StoreStatus;
struct SS_PhsRgn;

// ---- the block's status area -----------------------------------------------------------
constexpr int NU_TKY_LEDS = 50;
enum {
  NU_LED_UNDO = 0, NU_LED_STORE_STATUS = 1, NU_LED_LINK = 2, NU_LED_STORE = 3, NU_LED_RECALL = 4,
  NU_LED_MASTER = 5, NU_LED_ALL = 6, NU_LED_ATTR0 = 7, NU_LED_ATTR1 = 8, NU_LED_ATTR2 = 9,
  NU_LED_SNAPSHOT = 12, NU_LED_EFFECT = 13, NU_LED_SHOTBOX = 14, NU_LED_MACRO = 15, NU_LED_REGION0 = 19,
};
constexpr size_t NU_TKY_STATUS_SIZE = NU_TKY_LEDS * sizeof(LgDevLedStatus_t) + 2 * sizeof(LgDevCharDispStatus_t);
LgDevLedStatus_t* NU_TkyLed(uint8_t* status, int i);
LgDevCharDispStatus_t* NU_TkyCharDisp(uint8_t* status, int k);

// ---- lamps -------------------------------------------------------------------------------
enum NU_Lamp { NU_LAMP_OFF, NU_LAMP_DARK, NU_LAMP_LIT, NU_LAMP_BLINK, NU_LAMP_GREEN, NU_LAMP_RED,
               NU_LAMP_RED_BLINK, NU_LAMP_FLASH, NU_LAMP_WHITE };
// Sends the lamp's triple (mode word, level, colour); nothing when unbound.
void NU_Lamp_send(LgDevLedStatus_t* led, NU_Lamp lamp);

// ---- character display writers -----------------------------------------------------------
constexpr int NU_REGLINE_CHARS = 18;
// The register line (line 2 of display 0) := text, sent when it changed.
void devTly_nu_num_disp_set(LgDevCharDispStatus_t* record, const char* text);
// Shortens a register line in place to at most 15 characters.
void devTly_nu_num_disp_sp_cut(char* text);

// ---- display objects -----------------------------------------------------------------
// Plain structures owned by the ten-key objects.  The tallies bind each
// to the block's status area on "Panel Status" (the LED or record
// pointers, null until bound) and draw it there; an action on "Panel
// Main" may draw one at once.  An unbound object draws nothing.
//
// Motion modes are read by copy: the shot box's is an 8-byte record in
// setup memory, not necessarily aligned for an NU_MtnMode.

// The UNDO lamp; flashed by undo on "Panel Main".
struct NU_UndoDisplay {
  std::atomic<LgDevLedStatus_t*> led;  // null until bound
};
void NU_UndoDisplay_init(NU_UndoDisplay* d);
// Binding turns the lamp off when it was not bound before.
void NU_UndoDisplay_setLgBlockStatus(NU_UndoDisplay* d, uint8_t* status);
// Off, then flash, so that a second undo flashes again.
void NU_UndoDisplay_flash(NU_UndoDisplay* d);
void NU_UndoDisplay_turnOff(NU_UndoDisplay* d);

// RECALL and STORE from a motion mode.
struct NU_MtnModeDisplay {
  const void* motion;  // an NU_MtnMode
  std::atomic<LgDevLedStatus_t*> recall, store;
};
void NU_MtnModeDisplay_init(NU_MtnModeDisplay* d, const void* motion);
void NU_MtnModeDisplay_setLgBlockStatus(NU_MtnModeDisplay* d, uint8_t* status);
// 0 when some region button's group is partly in the common selection
// (AND writable), else 1.
int NU_MtnModeDisplay_RgnSelectorChoice();
// Recall or store lit (blinking while a button's group is partly
// selected), the other off; unchanged for other motion values.
void NU_MtnModeDisplay_display(NU_MtnModeDisplay* d);
// The macro form (red blink while macro events are recalled or edited).
void NU_MtnModeMacroDisplay_display(NU_MtnModeDisplay* d);

// STORE STATUS from a region's store status.
struct NU_StoreDisplay {
  const NU_RgnSelector* selector;
  int32_t region;  // 56: the selector's reference region
  std::atomic<LgDevLedStatus_t*> led;
};
// Over the selector's reference region.
void NU_StoreDisplay_init(NU_StoreDisplay* d, const NU_RgnSelector* sel);
void NU_StoreDisplay_setLgBlockStatus(NU_StoreDisplay* d, uint8_t* status);
void NU_StoreDisplay_display(NU_StoreDisplay* d);
// The macro form: the macro store status, off while a macro is edited
// on the ten-key.
void NU_MacroStoreDisplay_display(NU_StoreDisplay* d);

// The attribute lamps 0x50010 (attribute 0) and 0x50011 (attribute 2):
// white when set, dark when not.  In select mode they show the stored
// attributes of the entered register, else the attribute entry.
struct NU_AttrDisplay {
  const NU_AttrInputBuf* attr;
  const NU_MtnMode* motion;
  const NU_RgnSelector* selector;
  const NU_RegInputBuf* entry;
  std::atomic<LgDevLedStatus_t*> led[3];  // the third is bound, never drawn
};
void NU_AttrDisplay_init(NU_AttrDisplay* d, const NU_AttrInputBuf* a, const NU_MtnMode* m, const NU_RgnSelector* sel,
                         const NU_RegInputBuf* e);
void NU_AttrDisplay_setLgBlockStatus(NU_AttrDisplay* d, uint8_t* status);
void NU_AttrDisplay_display(NU_AttrDisplay* d);

// The register line (display 0, line 2) of one entry.
struct NU_RegDisplay {
  const NU_RegInputBuf* entry;
  const void* motion;  // an NU_MtnMode
  const NU_RgnSelector* selector;
  const NU_GlblMode* mode;
  std::atomic<uint8_t*> status;  // null until bound
};
void NU_RegDisplay_init(NU_RegDisplay* d, const NU_RegInputBuf* e, const void* motion, const NU_RgnSelector* sel,
                        const NU_GlblMode* mode);
void NU_RegDisplay_setLgBlockStatus(NU_RegDisplay* d, uint8_t* status);
// The 18-character line before shortening, into out[19].
void NU_RegDisplay_text(const NU_RegDisplay* d, char* out);
// The line, shortened to 15 characters.
void NU_RegDisplay_display(NU_RegDisplay* d);
// Redraws the line when it shows register n, so that a change of that
// register shows at once rather than at the next pass.
void NU_RegDisplay_notifyRegChange(NU_RegDisplay* d, int n);

// The region buttons and MASTER, and the region map: display 1 and the
// first line of display 0.
struct NU_RgnDisplay {
  NU_RgnSelector* selector;
  std::atomic<uint8_t*> status;  // null until bound
};
void NU_RgnDisplay_init(NU_RgnDisplay* d, NU_RgnSelector* sel);
void NU_RgnDisplay_setLgBlockStatus(NU_RgnDisplay* d, uint8_t* status);
// Region button lamps: green for the reference region's button, lit for
// a selected one, off; MASTER lit while 54 is selected.  The reference
// region's button also fills the region info record.  While the selection
// holds a region besides MASTER, the reference is chosen again when it no
// longer qualifies (a region went away under it); this pass still shows
// the old one.
void NU_RgnDisplay_display(NU_RgnDisplay* d);
// Lamp of region button i: green when its group (AND writable, into
// `group`) holds the reference region, lit when it meets the selection,
// else off.
NU_Lamp NU_RgnDisplay_getLEDStatus(int i, const REGION_SELECT* writable, const REGION_SELECT* sel, int ref,
                                   REGION_SELECT* group);
// Sends the 31 region lamps and MASTER.
void NU_RgnDisplay_dispStatusBuf(const NU_Lamp lamps[], NU_Lamp master, uint8_t* status);

// ---- region info record: the six texts of the trackball's RUN display ---------------------
// Each text is always terminated; an empty text is shown blank.
struct NU_RgnInfo {
  char name[12];     // the region's name, at most 11 characters
  char regNo[12];    // " %d": the current effect register
  char regName[12];  // " %s": its label
  char dur[15];      // "DUR = mm:ss:ff" or "DUR = --:--:--"
  char kf[12];       // "KF = #%d/%d": current keyframe of the count
  char pos[12];      // "hh:mm:ss:ff": the timeline position
};
// The region's name and its timeline position (position empty when the
// region has none).
void NU_RgnDisplay_getInfo(int region, NU_RgnInfo* info);
// The whole record for reference region `ref` shown on a button of
// region `button` (whose label is read).
void NU_RgnDisplay_makeInfo(int ref, int button, NU_RgnInfo* info);
// The record as the trackball's RUN display reads it.
void NU_RgnInfo_put(const NU_RgnInfo* info);
void NU_RgnInfo_get(NU_RgnInfo* info);

// ---- region map of the character displays ---------------------------------------------------
// Built per display pass from the region buttons: which regions are
// selected and which one is highlighted as the reference.
struct NU_RgnMap {
  uint16_t userDme;  // bits 0-7 USER1-USER8, 8-15 DME1-DME8
  uint16_t dev;      // bits 0-11 DEV1-DEV12, 12 RTR, 13 PBUS, 14 GPI, 15 MCRO
  uint16_t meHalf;   // ME1, ME1S, ME2, ME2S, ME3, ME3S, ME4, ME4S, ME5, ME5S, P/P, P/PS: bits 0-11
  uint16_t meWhole;  // ME1-ME5, P/P: bits 0-5
  int hlKind;        // NU_MAP_HL_*
  int hlBit;
  uint8_t dual;      // bits 0-5: main region 0-5 is in dual program output (read once by init)
};
enum { NU_MAP_HL_USERDME = 0, NU_MAP_HL_DEV = 1, NU_MAP_HL_HALF = 2, NU_MAP_HL_WHOLE = 3, NU_MAP_HL_NONE = 255 };
// How a button's group enters the map.
enum { NU_MAP_NOTHING = 0, NU_MAP_SELECTED = 1, NU_MAP_REFERENCE = 2 };
// An empty map; asks the switcher once which MEs run dual program output.
void NU_RgnMap_init(NU_RgnMap* map);
// Records group's regions; for NU_MAP_REFERENCE, when nothing is
// highlighted yet, highlights `region` (the reference region).  A main ME
// region counts by halves while its ME is in dual program output.
void NU_RgnDisplay_SetChr2(int region, NU_RgnMap* map, int kind, const REGION_SELECT* group);
// The three texts of the map: display 1's two lines and display 0's
// first line, each into a buffer of NU_MAP_TEXT bytes (always terminated).
constexpr size_t NU_MAP_TEXT = sizeof(PhsOledCharDispLine_t::text);
void NU_RgnDisplay_mapTexts(const NU_RgnMap* map, char* lineA, char* lineB, char* lineC);
// Rewrites display 1 when one of its lines changed and display 0's first
// line when it changed (the register line stays).
void devTly_nu_rgn_disp_set(LgDevCharDispStatus_t* record1, LgDevCharDispStatus_t* record0, const char* const texts[2],
                            const char* text);
void NU_RgnDisplay_dispCharDisp2(LgDevCharDispStatus_t* record1, LgDevCharDispStatus_t* record0, const NU_RgnMap* map);

// ---- region display mode 1: a shot box type register's contents -----------------------------
// The execution target shown for a sub mode: 1 snapshot (sub mode 0),
// 2 effect (sub mode 1), 0 none.
int NU_RgnSbRegDisplay_getDispExecID(int subMode);
// The physical region the entry refers to (null when none).
const SS_PhsRgn* NU_RgnSbRegDisplay_getSbPhsRegion(const NU_RegInputBuf* e, const NU_GlblMode* mode);
// The region display of a ten-key mode: in mode 0 the selection
// (NU_RgnDisplay_display), in mode 1 the contents of the register the
// entry shows.
struct NU_RgnSbRegDisplay {
  NU_RgnDisplay rgn;
  const NU_RegInputBuf* entry;  // the entry of the mode shown
  std::atomic<int32_t> mode;    // 0 regions, 1 register contents
  const int32_t* subMode;       // 0 snapshot, 1 effect; null: none
  bool master;                  // MASTER lit in mode 1 (the snapshot ten-key's)
};
void NU_RgnSbRegDisplay_init(NU_RgnSbRegDisplay* d, NU_RgnSelector* sel, const int32_t* subMode,
                             const NU_RegInputBuf* e, bool master);
void NU_RgnSbRegDisplay_setLgBlockStatus(NU_RgnSbRegDisplay* d, uint8_t* status);
void NU_RgnSbRegDisplay_setMode(NU_RgnSbRegDisplay* d, int mode);
void NU_RgnSbRegDisplay_display(NU_RgnSbRegDisplay* d);
// Every region button off and the map empty; then, when the entry refers
// to a shot box type region and holds a number, each body of that
// register run on the sub mode's target lights the first unlit button
// whose group holds the body's region.  MASTER is lit when `master`.
void NU_RgnSbRegDisplay_displaySbReg(NU_RgnSbRegDisplay* d);
