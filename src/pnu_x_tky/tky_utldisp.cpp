/*
 * Draws assignable buttons by turning each button's target into a numeric state and a look, then
 * building a whole status record and sending it. SBU_MemRclDisplay_display walks the buttons, gets
 * each target from the module and hands it to the display bound to its kind, or to the
 * no-assignment display. Each display checks its button through ButtonOf and ends in Draw, which
 * shows the look on blocks 122 and 123 and the state elsewhere. Nothing is drawn until the status
 * area has been set.
 */
#include "pnu_x_tky/tky_utldisp.h"

#include <cstdio>
#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_setup.h"
#include "lgblock/lgblock_status.h"
#include "macro/macro_attach.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_track.h"
#include "macro/macro_record.h"
#include "macro/macro_run.h"
#include "macro_fmt/macro_gen.h"
#include "menu_if/pnlopcmd.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff/utl_sel.h"
#include "pnu_x_eff_tly/tra_lamp.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "setup/setup_master.h"
#include "snapshot/sb_reg.h"
#include "snapshot/sb_region.h"
#include "snapshot/sb_util.h"
#include "snapshot/sbu_asgn.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_model.h"

namespace {
constexpr int kUtilBlockA = 122, kUtilBlockB = 123, kTopBlock = 34;
constexpr size_t kLcdFirst = 320;
// Entries lie 19 bytes apart, but only the first 8 bytes of each are read as the name.
constexpr size_t kNameLcd = 71272, kNameLcdStep = 19;  // engineering: LCD button names
constexpr size_t kNameLed = 12472, kNameLedStep = 8;   // engineering: LED button names
constexpr int kNamedBanks = 20;                        // banks the name tables hold
constexpr int kButtons = 24;
constexpr uint32_t kLedNameForm = 17;
constexpr int kAssignMode = 2;
constexpr uint32_t kProtectFtb = 0x8000;

struct Look {
  uint8_t level, character, background;
};
// Indexed by SbuLook, so the order must follow that enum: SBU_LOOK_BUSY is 5 and picks {3, 1, 6}.
constexpr Look kLooks[] = {{2, 1, 11}, {3, 2, 10}, {2, 3, 1}, {2, 1, 6}, {2, 2, 9},
                           {3, 1, 6},  {3, 2, 7},  {2, 2, 10}, {2, 1, 13}};

bool LcdBlock(int block) { return block == kUtilBlockA || block == kUtilBlockB; }
bool AssignMode() { return Get_UTL_MenuShotCut_dt_mode() == kAssignMode; }

// The button being drawn: its record, logical device and module bank.
struct Button {
  LgDevLcdStatus_t* rec;
  const LgDevEntry_t* dev;
  int bank;
  int index;  // i + 24 x bank
};
bool ButtonOf(SBU_MemRclDisplay* d, int i, Button* b) {
  // A missing status area or an index past the count or past 23 is refused before the record
  // address is formed.
  if (!d || !d->status || i < 0 || i >= d->count || i >= kButtons) return false;
  b->rec = reinterpret_cast<LgDevLcdStatus_t*>(d->status + kLcdFirst + size_t(i) * LG_REC_LCD);
  // Only an LCD button's record is written here, never another kind's.
  if (b->rec->addr.kind != LG_DEV_LCD_BTN) return false;
  b->dev = devTly_LgDevOf(&b->rec->addr);
  if (!b->dev) return false;
  b->bank = SBU_SbUtil_getSelectedBankID(d->buttons);
  // The index runs on across the banks: button 5 of bank 2 is 5 + 24 x 2 = 53. Setup names, the
  // assignment selection and macro attachments go by this number.
  b->index = i + kButtons * b->bank;
  return true;
}
// Assignment mode: 2 for the button being assigned, 4 for the others.
int AssignState(const Button& b) { return Pnlmain_GetUTL_SEL_BUTTON_NO() == b.index ? 2 : 4; }
int LookOfAssign(int state) { return state == 2 ? SBU_LOOK_SELECTED : SBU_LOOK_UNSELECTED; }

// The setup name of the button (8 characters); nothing for a bank the
// name tables do not hold.
void SetupName(const Button& b, char out[9]) {
  // Emptied first, so that the early return leaves a valid empty string.
  out[0] = 0;
  if (!SetupMasterEngBuf || b.bank < 0 || b.bank >= kNamedBanks) return;
  // For index 53 the LCD name starts at 71272 + 19 x 53 = 72279 and the LED name at 12472 + 8 x 53
  // = 12896.
  const size_t at = LcdBlock(b.dev->block) ? kNameLcd + kNameLcdStep * size_t(b.index)
                                           : kNameLed + kNameLedStep * size_t(b.index);
  std::memcpy(out, SetupMasterEngBuf + at, 8);
  out[8] = 0;
}

// Writes the button: the LCD image on blocks 122 and 123, the LED form
// (state, mode 17, name) elsewhere; the name is cut to 17 characters.
void Draw(const Button& b, int state, int look, const char* name) {
  LgDevLcdStatus_t next;
  // Starting from zeros clears the fields the chosen form does not use and terminates the LED
  // label, whose copy stops one byte short of its size.
  std::memset(&next, 0, sizeof next);
  next.addr = b.rec->addr;
  if (LcdBlock(b.dev->block)) {
    // The look indexes the table unchecked, so a caller must replace a -1 with a real look before
    // drawing.
    const Look& l = kLooks[look];
    next.lamp = l.level;
    next.color1 = l.character;
    next.color2 = l.background;
    next.disp.line_count = 1;
    next.disp.line[0].attr_a = 3;
    next.disp.line[0].attr_b = 2;
    char upper[65] = {};
    StrToUpper(name ? name : "", upper, 8);
    upper[8] = 0;
    regNameChar8Str(upper, next.disp.line[0].text, sizeof next.disp.line[0].text);
  } else {
    next.status = static_cast<uint32_t>(state);
    next.form = kLedNameForm;
    const size_t n = name ? strnlen(name, sizeof next.label - 1) : 0;
    if (n) std::memcpy(next.label, name, n);
  }
  pnlSts_sendMsgLcd(b.rec, &next);
}

// ---- the kinds' displays ---------------------------------------------------------------------------
void DrawMenu(const SBU_AsgnTarget*, void* d, int i) { SBU_Display_displayMenu(static_cast<SBU_MemRclDisplay*>(d), i); }
void DrawUtility(const SBU_AsgnTarget* t, void* d, int i) {
  SBU_Display_displayUtilty(static_cast<SBU_MemRclDisplay*>(d), t->value, i);
}
void DrawMacro(const SBU_AsgnTarget* t, void* d, int i) {
  SBU_Display_displayMacro(static_cast<SBU_MemRclDisplay*>(d), static_cast<int>(t->value), i);
}
void DrawShotBox(const SBU_AsgnTarget* t, void* d, int i) {
  SBU_MemRclDisplay_displayShotBox(static_cast<SBU_MemRclDisplay*>(d), t, i);
}

// The macro take look (utility kind 4).
int TakeLook() {
  const int reg = Macro_Region_GetCurRegNum();
  const int run = macroFcbGetStatus();
  // A paused register outside edit mode follows the run status: 0 is selected, 1 muted, others
  // idle. Otherwise only run mode 1 with status 0 or 1 is muted.
  if (reg > 0 && MacroEventPauseCheck(reg) && !Macro_IsEditMode())
    return run == 1 ? SBU_LOOK_MUTED : run != 0 ? SBU_LOOK_IDLE : SBU_LOOK_SELECTED;
  if (MacroGetRunMode() == 1 && (run == 0 || run == 1)) return SBU_LOOK_MUTED;
  return SBU_LOOK_IDLE;
}
}  // namespace

// ---- objects -------------------------------------------------------------------------------------

void SBU_BankDisplay_init(SBU_BankDisplay* d, const SBU_BankSelector* selector) {
  if (d) *d = SBU_BankDisplay{selector, 0};
}
void SBU_MemRclDisplay_init(SBU_MemRclDisplay* d, const SBU_SbUtil* buttons, int count) {
  // A count below 0 becomes 0 and one above 24 becomes 24, the buttons of one bank.
  if (d) *d = SBU_MemRclDisplay{nullptr, buttons, count < 0 ? 0 : count > kButtons ? kButtons : count};
}
void PNU_X_SBU_MemRclDisplay_setLgBlockStatus(SBU_MemRclDisplay* d, uint8_t* status) {
  if (d) d->status = status;
}

void SBU_MemRclDisplay_display(SBU_MemRclDisplay* d) {
  if (!d) return;
  for (int i = 0; i < d->count && i < kButtons; ++i) {
    Button b;
    if (!ButtonOf(d, i, &b)) continue;
    if (b.bank < 0 || b.bank >= kNamedBanks) continue;  // banks 20..24 draw nothing here
    const SBU_AsgnTarget t = SBU_MemRclButton_getAsgnTarget(d->buttons, i);
    if (SBU_AsgnTarget_kind(&t) == 0)
      SBU_MemRclDisplay_displayNoAssign(d, i);
    else
      SBU_AsgnTarget_displayMemRcl(&t, d, i);
  }
}

void SBU_MemRclDisplay_displayNoAssign(SBU_MemRclDisplay* d, int i) {
  Button b;
  if (!ButtonOf(d, i, &b)) return;
  const int state = AssignMode() ? AssignState(b) : 0;
  char name[9];
  SetupName(b, name);
  Draw(b, state, AssignMode() ? LookOfAssign(state) : SBU_LOOK_IDLE, name);
}

void SBU_MemRclDisplay_displayShotBox(SBU_MemRclDisplay* d, const SBU_AsgnTarget* target, int i) {
  Button b;
  if (!target || !ButtonOf(d, i, &b)) return;
  const int reg = static_cast<int>(target->value);
  const SS_PhsRgn* region = SB_SbRegion_getStrct();
  SS_Register r{};
  bool filled = false;
  char label[18] = {};
  // A register outside 1..99 is not read; it leaves the label empty and the button drawn as
  // unfilled.
  if (region && reg >= 1 && reg <= 99) {
    SB_SbRegion_getRegister(region, reg, &r);
    // Through the register view, which reads under the lock a file load
    // on "File IF" writes the register under.
    filled = SS_Register_isFilled(&r);
    if (SB_SbRegion_getSbReg(region, reg)) std::snprintf(label, sizeof label, "%s", SS_Register_getLabel(&r));
  }
  // An empty register does not count as current even when the region's current number points at
  // it, so it gets state 0 and not 3.
  const bool current = filled && region && SB_SbRegion_getCurRegNo(region) == reg;
  int state = !filled ? 0 : current ? 3 : 1;
  int look = state == 3 ? SBU_LOOK_CURRENT : state == 1 ? SBU_LOOK_FILLED : SBU_LOOK_IDLE;
  if (AssignMode()) look = LookOfAssign(state = AssignState(b));
  Draw(b, state, look, label);
}

void SBU_Display_displayMacro(SBU_MemRclDisplay* d, int reg, int i) {
  Button b;
  if (!ButtonOf(d, i, &b)) return;
  int state = 0;
  // Register statuses are renumbered to button states: 1 becomes 3 (current), 2 becomes 6 (busy),
  // 3 becomes 1 (filled), and others become 0.
  switch (Macro_Register_Status(reg)) {
    case 1: state = 3; break;
    case 2: state = 6; break;
    case 3: state = 1; break;
    default: state = 0; break;
  }
  int look = state == 3 ? SBU_LOOK_CURRENT : state == 6 ? SBU_LOOK_BUSY : state == 1 ? SBU_LOOK_FILLED : SBU_LOOK_IDLE;
  if (AssignMode()) look = LookOfAssign(state = AssignState(b));
  const char* label = Macro_Region_getLabel(reg);
  Draw(b, state, look, label ? label : "");
}

void SBU_Display_displayUtilty(SBU_MemRclDisplay* d, uint64_t function, int i) {
  Button b;
  if (!ButtonOf(d, i, &b)) return;
  int kind = 0;
  int state = SB_UTIL_LCD_Set_dt(function, &kind, b.dev->number, b.dev->block);
  // Here -1 means that no look has been chosen yet; the fallback after the switch then derives one
  // from the state.
  int look = -1;
  if (AssignMode()) {
    look = LookOfAssign(state = AssignState(b));
  } else {
    // Folds the state to two values for this kind: 3 is drawn like 2, and 0 like 1.
    if (kind == 7) state = state == 2 || state == 3 ? 2 : 1;
    if (kind == 8) {
      if (lgStup_meProtectMode() & kProtectFtb) {
        state = 0;
      } else {
        const SnapshotLinks& s = Snapshot_Links();
        const int ftb = s.Sb_GetUtilStatus ? s.Sb_GetUtilStatus(SUS_FTB) : 0;
        // Status 0 gives state 3, status 3 gives 1 and others give 0. Without the link the status
        // counts as 0, so the state is 3.
        state = ftb == 0 ? 3 : ftb == 3 ? 1 : 0;
      }
    }
    // Must stay after the adjustments by kind and before the look is chosen: an attachment can
    // replace the state with 4, 5 or 6, and the look should follow the replaced value.
    state = mac_attach_auto_set_utility(b.dev->block, lgDev_getTag(b.dev), state, 1, b.index);
    switch (kind) {
      case 1:
      case 7: look = state == 2 ? SBU_LOOK_CURRENT : state == 1 ? SBU_LOOK_FILLED : -1; break;
      case 2: look = state == 2 ? SBU_LOOK_SELECTED : state == 1 ? SBU_LOOK_MUTED : -1; break;
      case 4: look = TakeLook(); break;
      case 8: look = state == 3 ? SBU_LOOK_SELECTED : state == 1 ? SBU_LOOK_FADING : state == 0 ? SBU_LOOK_MUTED : -1; break;
      default: break;
    }
    // Catches states the kind has no look for: kind 1 with state 5 from an attachment ends as
    // SBU_LOOK_ATTACHED.
    if (look < 0) look = state == 5 ? SBU_LOOK_ATTACHED : state == 4 ? SBU_LOOK_UNSELECTED : SBU_LOOK_IDLE;
  }
  char name[9];
  SetupName(b, name);
  Draw(b, state, look, name);
}

void SBU_Display_displayMenu(SBU_MemRclDisplay* d, int i) {
  Button b;
  if (!ButtonOf(d, i, &b)) return;
  int state = AssignMode() ? 4 : 1;
  // The selected button gets state 2 in either mode. The attachment is applied afterwards, in
  // assignment mode too, so it can replace even this state.
  if (Pnlmain_GetUTL_SEL_BUTTON_NO() == b.index) state = 2;
  state = mac_attach_auto_set_utility(b.dev->block, lgDev_getTag(b.dev), state, 1, b.index);
  const int look = state == 2   ? SBU_LOOK_SELECTED
                   : state == 1 ? SBU_LOOK_MUTED
                   : state == 5 ? SBU_LOOK_ATTACHED
                                : SBU_LOOK_UNSELECTED;
  char name[9];
  SetupName(b, name);
  Draw(b, state, look, name);
}

// Must run before targets are drawn, because SBU_MemRclDisplay_display reaches these four displays
// only through their bindings.
void SBU_Display_bindKinds() {
  SBU_AsgnTarget_setDisplay(SBU_KIND_MENU, DrawMenu);
  SBU_AsgnTarget_setDisplay(SBU_KIND_UTILITY, DrawUtility);
  SBU_AsgnTarget_setDisplay(SBU_KIND_MACRO, DrawMacro);
  SBU_AsgnTarget_setDisplay(SBU_KIND_SHOTBOX, DrawShotBox);
}

// ---- macro attachments ---------------------------------------------------------------------------------

int mac_attach_auto_set_utility(int block, uint32_t tag, int state, int value, int button) {
  const bool top = block == kTopBlock && tag >= 0x50120 && tag <= 0x5012F;
  const bool util = LcdBlock(block) && tag >= 0x60100 && tag <= 0x60117;
  if (!top && !util) return state;
  // The event data carry the button number counted from 1, high byte first: index 53 is written as
  // 0, 54 and index 255 as 1, 0. The remaining twelve bytes are zero.
  const uint8_t data[1][16] = {{4, static_cast<uint8_t>(value), static_cast<uint8_t>((button + 1) >> 8),
                                static_cast<uint8_t>(button + 1)}};
  const int set_mode = MacroAttachSetModeGet_PrePost();
  int cursor = MacroAttach_GetLgDevList(block), mode = 0, reg = 0;
  // The tag is passed in halves, 0x60105 as 6 and 0x105. When no attachment is reported, the
  // caller's state is returned unchanged.
  if (!MacroAttachRegStatus(block, static_cast<int>(tag >> 16), static_cast<int>(tag & 0xFFFF),
                            MCR_EV_UtilityButton, &cursor, set_mode != 0 ? 1 : 0, &mode, data, 1, &reg))
    return state;
  // Run status 1 gives state 5 on both button groups. Statuses 2 and 3 give 4 on the LCD buttons,
  // which the displays draw as unselected, but 6 on block 34.
  switch (MacroEventRunSts(mode, set_mode)) {
    case 1: return 5;
    case 2:
    case 3: return util ? 4 : 6;
    default: return state;
  }
}

void pnu_x_mac_attach_auto_set(int block, const LgDevLedStatus_t* record, int* level, int* colour,
                               const LgEvConvKey_t* key) {
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(block);
  // Without a record or conversion data, or with an ME above 5, the caller's level and colour stay
  // as they were.
  if (!record || !c || c->me > 5) return;
  const int status = pnu_x_devTlyTransLedBtnStatus(record, MacroAttach_GetLgDevList(block), c->me, 8,
                                                   MP2MainSubAssignGetdata(c->me), key);
  if (status == 1) {
    // Either pointer may be null, so a caller can take the level or the colour alone.
    if (level) *level = 3;
    if (colour) *colour = 4;
  } else if (status == 2 || status == 3) {
    if (level) *level = 3;
    if (colour) *colour = 2;
  }
}
