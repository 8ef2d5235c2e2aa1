/*
 * Runs the top menu's buttons: it acts on presses, lights the lamps and remembers the current
 * page. A setup byte gives each button a function number, which devAct_TopMenu_Select and
 * devTly_TopMenu sort in the same order into sub-menu site, page or preference. A page press just
 * sends a message; the stored page changes when devAct_TopMenuByRecvMess gets a page name, and the
 * page lamps compare against that slot. Preferences act on press and release, with
 * UTL_F_SELECT_flg carrying the selection over to the lamps. The last functions answer macro
 * queries about a button's state from the same setup data, and NU_TopMenu_bind connects the action
 * and the tally.
 */
#include "pnu_x_tky/tky_topmenu.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "lgblock/lgblock_setup.h"
#include "lgblock/lgblock_status.h"
#include "macro/macro_event.h"
#include "macro/macro_gen.h"
#include "menu_if/pnlopcmd.h"
#include "node/node.h"
#include "node/node_handlers.h"
#include "pmp_if/ky_config.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_utldisp.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keybus.h"
#include "setup/setup_master.h"
#include "snapshot/sb_util.h"
#include "snapshot/sbu_asgn.h"
#include "snapshot/ss_links.h"

namespace {
// Press kinds as XptEv_PressKind reports them; the menu code ignores other values, except that
// preference events with their own action receive them too.
constexpr int kPress = 0, kRelease = 1;
constexpr int kMfBlock = 172;
constexpr size_t kFuncBase = 17418;     // engineering: function byte of button i
// The offsets fit together: 16 mode bytes from 10600 end at 10616, and 16 parameters of 8 bytes
// from there end at 10744, where the multi-function modes begin.
constexpr size_t kPrefMode = 10600;     // engineering: action mode of preference n
constexpr size_t kPrefParam = 10616;    // engineering: 8-byte parameter of preference n
constexpr size_t kMfUtilMode = 10744;   // engineering: multi-function utility action mode
// The 480 mode bytes from 66952 end at 67432, exactly where the parameters start, so kUtilEntries
// cannot grow without moving the second table.
constexpr size_t kUtilMode2 = 66952;    // engineering: second utility table, action modes
constexpr size_t kUtilParam2 = 67432;   // its 8-byte parameters
constexpr size_t kPanelGlow = 55668;    // engineering: unlit lamps glow
constexpr size_t kPageAt = 997568;      // setup master: the current page (32 bytes)
constexpr size_t kPageSlot = 32;
constexpr int kUtilEntries = 480, kKeyBusEntries = 360;
constexpr int kEventPre = 1541, kEventPost = 1542;
constexpr int kModuleTop = 19, kModuleMf = 49;
constexpr int kLogLimit = 10;

// Tags by button index, in the same order as ledIndex. Neither table is a plain count: button 1
// has tag 0x50100 and LED 2, while button 5 has tag 0x50001 and LED 1. Change both together.
constexpr uint32_t TopMenuButton_tbl[TOPMENU_BUTTONS] = {
    0x50000, 0x50100, 0x50101, 0x50102, 0x50103, 0x50001, 0x50104, 0x50105, 0x50106, 0x50107,
    0x50108, 0x50109, 0x5010A, 0x5010B, 0x5010C, 0x5010D, 0x5010E, 0x5010F, 0x50110, 0x50111,
    0x50112, 0x50113, 0x50114, 0x50115, 0x50116, 0x50117, 0x50118, 0x50119, 0x5011A, 0x5011B,
    0x50120, 0x50121, 0x50122, 0x50123, 0x50124, 0x50125, 0x50126, 0x50127};
constexpr uint8_t ledIndex[TOPMENU_BUTTONS] = {0,  2,  3,  4,  5,  1,  6,  7,  8,  9,  10, 11, 12,
                                               13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                               26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37};

// Indexed by function number. The strings are also what is sent, stored and compared for the
// current page, so order and spelling both matter.
const char* const p_DevAct_TopMenu_str[TOPMENU_PAGES] = {
    "TopMenu#Top",         "TopMenu#M/E-1",         "TopMenu#M/E-2",     "TopMenu#M/E-3",
    "TopMenu#PGM/PST",     "TopMenu#Frame Memory",  "TopMenu#Color Bkgd", "TopMenu#Aux/Mon",
    "TopMenu#CCR",         "TopMenu#Copy/Swap",     "TopMenu#Misc",      "TopMenu#Status",
    "TopMenu#SPACE2",      "TopMenu#DME",           "TopMenu#Global Effect", "TopMenu#SPACE3",
    "TopMenu#SPACE4",      "TopMenu#Router",        "TopMenu#SPACE5",    "TopMenu#Device",
    "TopMenu#Macro",       "TopMenu#Key Frame",     "TopMenu#Effect",    "TopMenu#Snapshot",
    "TopMenu#Shotbox",     "TopMenu#File",          "TopMenu#User Setup", "TopMenu#Engineering Setup",
    "TopMenu#Diag",        "TopMenu#SubMenuSite",   "TopMenu#M/E-4",     "TopMenu#M/E-5"};
constexpr char kPrefix[] = "TopMenu#";

// ME protect bit a page needs clear (0: none).
uint32_t PageGuard(int function) {
  // The cases are indices into p_DevAct_TopMenu_str: 1 to 3, 30 and 31 are the M/E pages and 4 is
  // PGM/PST. A result of 0 lets the mask test in devAct_TopMenu pass.
  switch (function) {
    case 1: return 0x200;
    case 2: return 0x400;
    case 3: return 0x800;
    case 4: return 0x100;
    case 30: return 0x1000;
    case 31: return 0x2000;
    default: return 0;
  }
}

// Preference events with an action and tally of their own.
struct PrefsEventRow {
  // Compared with the low 16 bits of a preference's parameter.
  int id;
  int (*action)(int block, int press_kind, int argument);
  int (*tally)(int block, void* led, int argument);
  // Handed unchanged to both functions; it is what tells the two rows apart, as they share their
  // functions.
  int argument;
};
constexpr PrefsEventRow prefsEventInfo[] = {
    {0x0903, Inhibit_Action, Inhibit_Tally, 1},
    {0x0904, Inhibit_Action, Inhibit_Tally, 2},
};
const PrefsEventRow* RowOf(int id) {
  for (const PrefsEventRow& r : prefsEventInfo)
    if (r.id == id) return &r;
  return nullptr;
}

// Preference number now selected, -1 for none. A press sets it, a release clears it, and PrefIndex
// reads it to choose the lamp.
std::atomic<int> UTL_F_SELECT_flg{-1};
std::atomic<int> g_overLogs{0}, g_colourLogs{0};
// Sub-menu site lamp: last status shown, per button (-1 never).
int g_subMenuShown[TOPMENU_BUTTONS];
// The array starts as zeros, and 0 is a real site status. The first tally must fill it with -1, or
// a lamp for status 0 would count as already shown.
bool g_subMenuInit = false;

// Without a setup buffer the caller's default is returned. The offset is not checked here, so it
// must lie inside the buffer.
uint8_t Eng(size_t at, uint8_t none = 0) { return SetupMasterEngBuf ? SetupMasterEngBuf[at] : none; }
// Copied bytewise, so the offset needs no alignment; reads as 0 without a buffer.
uint64_t Eng64(size_t at) {
  uint64_t v = 0;
  if (SetupMasterEngBuf) std::memcpy(&v, SetupMasterEngBuf + at, sizeof v);
  return v;
}
char* PageSlot() { return SetupMasterPanel ? reinterpret_cast<char*>(SetupMasterPanel + kPageAt) : nullptr; }
int DimLevel() { return Eng(kPanelGlow) != 0 ? 1 : 0; }
int PressOf(const LG_EV_MESSAGE* e) { return XptEv_PressKind(e); }

uint8_t ModuleType(const LgDevLedStatus_t* led) { return KyConfig_UnitCode(led->addr.line, led->addr.unit); }

// Turns a button index into its LED record: button 1 uses LED 2, so its record starts 2 *
// LG_REC_LED bytes into the status block. Null for a missing block or an LED outside the menu
// area.
LgDevLedStatus_t* ButtonLed(uint8_t* status, int i) {
  const int led = devAct_getTopMenuLedIdx(i);
  if (!status || led < 0 || led >= lgarea::MENU_LED_N) return nullptr;
  return reinterpret_cast<LgDevLedStatus_t*>(status + size_t(led) * LG_REC_LED);
}
bool Mapped(const LgDevLedStatus_t* led) { return led && led->addr.kind != 0 && led->addr.line != 255; }

// ---- lamps ---------------------------------------------------------------------------------------
// A page or sub-menu site lamp: mode word 3 on / 0 off; a menu or
// multi-function module also gets its brightness and colour.
void PageLamp(LgDevLedStatus_t* led, bool on) {
  const uint8_t type = ModuleType(led);
  PnlStsLedData d{on ? 3u : 0u, led->lamp, led->color};
  // On these modules a lit lamp gets level 2 and colour 2, an unlit one the glow level and colour
  // 1. Others keep the values already in the record.
  if (type == kModuleTop || type == kModuleMf) {
    d.lamp = on ? 2 : static_cast<uint8_t>(DimLevel());
    d.color = on ? 2 : 1;
  }
  if (led->status == d.status && led->lamp == d.lamp && led->color == d.color) return;
  // The status is recorded when the send returns 0. After any other result the record still
  // differs, so the next tally tries again.
  if (!pnlSts_sendMsgLed(led, &d)) led->status = d.status;
}

// An empty slot matches no page, because no page name is empty.
bool IsCurrentPage(int function) {
  char cur[kPageSlot];
  devAct_TopMenu_getCurrent(cur);
  return std::strcmp(cur, Pnlmain_Getp_DevAct_TopMenu_str(function)) == 0;
}

// Lamp of a utility function's display state (kinds and states of the
// utility table).
int UtilityIndex(uint64_t function, bool selected) {
  // The result is an index for lgDev_top_led. State 2 depends on the kind: kind 7 gives 2, kind 2
  // gives 0 unless selected, and the rest give 3. State 3 gives 3 and state 8 gives 9.
  int kind = 0;
  const int state = SB_UTIL_LCD_Set_dt(function, &kind, 0, TOPMENU_BLOCK);
  int s = 0;
  switch (state) {
    case 0:
    case 1: s = 0; break;
    case 2:
      if (kind == 2 && !selected) return 0;
      s = kind == 7 ? 2 : 3;
      break;
    case 3: s = 3; break;
    case 8: s = 9; break;
    default: s = 0; break;
  }
  // Kind 8 discards the value worked out above.
  if (kind == 8) {
    // Fade to black: the switcher's status unless the ME protect hides it.
    if (lgStup_meProtectMode() & 0x8000) return 0;
    const int ftb = Snapshot_Links().Sb_GetUtilStatus ? Snapshot_Links().Sb_GetUtilStatus(SUS_FTB) : 0;
    // Status 0 gives 3, status 3 gives 1 and others give 0. An unset link reads as status 0, so it
    // gives 3.
    return ftb == 0 ? 3 : ftb == 3 ? 1 : 0;
  }
  return s;
}

int PrefIndex(int n, LgDevLedStatus_t* led) {
  const int selected = UTL_F_SELECT_flg.load();
  // Shortcut mode comes before the preference's own setup: the selected one shows 2 and the others
  // 6, whatever their action mode.
  if (Get_UTL_MenuShotCut_dt_mode() == 1) return selected == n ? 2 : 6;
  const uint64_t param = Eng64(kPrefParam + 8 * size_t(n));
  // Combined with 0x50000 this makes a button tag: n = 3 gives 0x50123, which TopMenuButton_tbl
  // lists at index 33.
  const uint32_t device = 0x120u + static_cast<uint32_t>(n);
  switch (devAct_TopMenu_prefActMode(n)) {
    case 0: return 0;
    case 1: {
      int s = selected == n ? 3 : 0;
      return mac_attach_auto_set_utility(TOPMENU_BLOCK, 0x50000u | device, s, 0, n);
    }
    case 3: {
      const int st = SB_UTIL_LCD_Set_Macro_dt(static_cast<int>(param & 0xFFFF));
      // State 0 wins over the selection; after that, being selected hides state 6.
      if (st == 0) return 0;
      if (selected == n) return 3;
      return st == 6 ? 6 : 0;
    }
    case 4: {
      const int reg = static_cast<int>(param & 0xFFFF);
      if (!Tky_Links().MacroCheckExistSbReg || !Tky_Links().MacroCheckExistSbReg(53, reg)) return 0;
      // Without the link the current register is -1, which cannot equal a register number of 0 to
      // 65535, so the lamp does not show 3 as its base state.
      const int cur = Tky_Links().SS_Region_getCurRegNo ? Tky_Links().SS_Region_getCurRegNo(53, nullptr) : -1;
      return mac_attach_auto_set_utility(TOPMENU_BLOCK, 0x50000u | device, cur == reg && selected == n ? 3 : 0, 0, n);
    }
    default: {
      const int id = static_cast<int>(param & 0xFFFF);
      // Events with their own tally come first; the rest go to the utility table with the full
      // 64-bit parameter, not just the event id.
      if (RowOf(id)) return PrefsEvent_Tally(id, TOPMENU_BLOCK, led);
      return UtilityIndex(param, selected == n);
    }
  }
}
}  // namespace

// ---- the button table ----------------------------------------------------------------------

int devAct_getTopMenuFuncId(int index) {
  // A bad index and a missing setup buffer both give TOPMENU_NONE.
  if (index < 0 || index >= TOPMENU_BUTTONS) return TOPMENU_NONE;
  return Eng(kFuncBase + size_t(index), TOPMENU_NONE);
}
// If two buttons carry the same function, the lower index is returned.
int devAct_getTopMenuFuncToBtnId(int function) {
  for (int i = 0; i < TOPMENU_BUTTONS; ++i)
    if (devAct_getTopMenuFuncId(i) == function) return i;
  return TOPMENU_NONE;
}
uint32_t devAct_getTopMenuBtnTag(int index) {
  return index >= 0 && index < TOPMENU_BUTTONS ? TopMenuButton_tbl[index] : TOPMENU_NONE;
}
int devAct_getTopMenuLedIdx(int index) {
  return index >= 0 && index < TOPMENU_BUTTONS ? ledIndex[index] : TOPMENU_NONE;
}

const char* Pnlmain_Getp_DevAct_TopMenu_str(int function) {
  // A number out of range still yields a usable string, that of the top page, so callers get no
  // null. The error is logged for the first ten such calls.
  if (function >= 0 && function < TOPMENU_PAGES) return p_DevAct_TopMenu_str[function];
  if (g_overLogs.fetch_add(1) < kLogLimit) {
    flog_err("pnl", "%s : top_menu=%d Over\n", __func__, function);
  }
  return p_DevAct_TopMenu_str[0];
}

// ---- the current page ------------------------------------------------------------------------

void devAct_TopMenu_getCurrent(char out[32]) {
  out[0] = 0;
  const char* slot = PageSlot();
  if (!slot) return;
  // Copies 31 bytes and terminates them itself, so a slot without a terminator cannot make the
  // caller read on.
  std::memcpy(out, slot, kPageSlot - 1);
  out[kPageSlot - 1] = 0;
}

void devAct_TopMenuByRecvMess(const char* page) {
  char* slot = PageSlot();
  // A name without the prefix is ignored and the stored page stays.
  if (!page || !slot || std::strncmp(page, kPrefix, sizeof kPrefix - 1) != 0) return;
  // At most 31 characters, always terminated inside the slot.
  const size_t n = strnlen(page, kPageSlot - 1);
  std::memcpy(slot, page, n);
  // Clears the tail so nothing of a longer old name remains: "TopMenu#CCR" takes 11 bytes and the
  // other 21 become zero.
  std::memset(slot + n, 0, kPageSlot - n);
}

void devAct_TopMenu_init() {
  // Sends the stored page again at start; with an empty slot nothing is sent.
  char cur[kPageSlot];
  devAct_TopMenu_getCurrent(cur);
  if (cur[0]) pnlMain_send_pageSwMsg(cur);
}

// ---- actions -----------------------------------------------------------------------------------

int devAct_TopMenu(const LG_EV_MESSAGE* event, int function) {
  if (!event || PressOf(event) != kPress) return 0;
  if (event->block != kMfBlock && event->block != TOPMENU_BLOCK) return 0;
  if (function < 0 || function >= TOPMENU_PAGES) return 0;
  // Function 2 needs bit 0x400 clear; if it is set, the press is dropped and 0 returned.
  if (lgStup_meProtectMode() & PageGuard(function)) return 0;
  // The stored page is not touched here, so the lamps move when the slot is written, not at the
  // press.
  pnlMain_send_pageSwMsg(Pnlmain_Getp_DevAct_TopMenu_str(function));
  return 1;
}

int devAct_SubMenuSite(const LG_EV_MESSAGE* event) {
  if (!event || PressOf(event) != kPress || event->block != TOPMENU_BLOCK) return 0;
  pnlMain_send_pageSwMsg(p_DevAct_TopMenu_str[TOPMENU_FUNC_SUBMENU]);
  return 1;
}

void devAct_TopMenu_Select(_NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*, int) {
  if (!event) return;
  const uint32_t tag = lgDev_getTag(event);
  for (int i = 0; i < TOPMENU_BUTTONS; ++i) {
    if (TopMenuButton_tbl[i] != tag) continue;
    const int f = devAct_getTopMenuFuncId(i);
    // Must be tested before the page range: the sub-menu number is itself an index into the page
    // names and would otherwise be taken as an ordinary page.
    if (f == TOPMENU_FUNC_SUBMENU)
      devAct_SubMenuSite(event);
    else if (f < TOPMENU_PAGES)
      devAct_TopMenu(event, f);
    else if (f >= TOPMENU_FUNC_PREF && f < TOPMENU_FUNC_PREF + TOPMENU_PREFS)
      devAct_TopMenu_prefs(node, event, f - TOPMENU_FUNC_PREF);
    return;
  }
}

int Pnlmain_GetUTL_F_SELECT_flg() { return UTL_F_SELECT_flg.load(); }

// The event id is the low 16 bits of the parameter; 0 for a number out of range or without setup
// data.
int devAct_TopMenu_prefEventId(int n) {
  return n >= 0 && n < TOPMENU_PREFS ? static_cast<int>(Eng64(kPrefParam + 8 * size_t(n)) & 0xFFFF) : 0;
}
int devAct_TopMenu_prefActMode(int n) { return n >= 0 && n < TOPMENU_PREFS ? Eng(kPrefMode + size_t(n)) : 0; }

void devAct_TopMenu_prefs(_NODE_BODY*, const LG_EV_MESSAGE* event, int n) {
  if (!event || event->block != TOPMENU_BLOCK || n < 0 || n >= TOPMENU_PREFS) return;
  const int id = devAct_TopMenu_prefEventId(n);
  const int press = PressOf(event);
  // Events with their own action take every press kind and end here, so neither the selection nor
  // the macro state below changes.
  if (PrefsEvent_Action(id, TOPMENU_BLOCK, press)) return;
  // One bit per held key, so that both together read as 3.
  const int bit = id == kEventPre ? 1 : id == kEventPost ? 2 : 0;
  if (press == kPress) {
    if (Get_UTL_MenuShotCut_dt_mode() == 1) {
      pnlOpCmd_sendPnelButtonSel(0, static_cast<uint16_t>(n));
      UTL_F_SELECT_flg = n;
      return;
    }
    // If this returns 0, the press is dropped before any state has changed.
    if (!SBU_SbUtil_getSBUTIL2(TOPMENU_BLOCK)) return;
    UTL_F_SELECT_flg = n;
    if (bit) {
      const int held = Pnlmain_GetPrePost_Sel_Check() | bit;
      Pnlmain_SetPrePost_Sel_Check(held);
      // Holding one key (1) and pressing the other (2) gives 3: the attach mode becomes 6,
      // macro_only is set and no command goes out. A single key carries on to the normal command
      // below.
      if (held == 3) {
        MacroAttachSetModeSet(6);
        if (InitStsLd_t* ld = InitStatus_GetLd()) ld->macro_only = 1;
        return;
      }
    }
    // The event is const, so the device number goes into a copy; preference 3 becomes 0x123.
    LG_EV_MESSAGE ev = *event;
    ev.number = static_cast<uint16_t>(0x120 + n);
    MacroGenRecord rec;
    mac_sp_generator_cmd_utility(&ev, &rec, n);
    // The generated record is sent if it has an id and its fifth data byte is not 0x80; otherwise
    // the push is carried out directly.
    if (rec.id && rec.data[0][4] != 0x80)
      mac_sp_send_cmd_common(1, &rec);
    else
      SBU_SbUtil_User_prefsButtonPushed2(n);
    return;
  }
  if (press != kRelease) return;
  if (bit) {
    const int held = Pnlmain_GetPrePost_Sel_Check();
    Pnlmain_SetPrePost_Sel_Check(held & ~bit);
    InitStsLd_t* ld = InitStatus_GetLd();
    // held is the value before this release. From 3, letting go of bit 1 leaves the other key and
    // mode 2, and letting go of bit 2 leaves mode 4. The early return puts off the clean-up below
    // until a later release.
    if (held == 3) {
      MacroAttachSetModeSet(bit == 1 ? 2 : 4);
      if (ld) ld->macro_only = 0;
      return;
    }
    MacroAttachSetModeSet(0);
  }
  // A running pre macro display is released by the preference that owns it, not by another key's
  // release. The post macro and device utility records below follow the same rule.
  if (Sb_GetPreMacroDispTop() == n) {
    devAct_MacroPreSet(kRelease);
    UTL_F_SELECT_flg = -1;
    Sb_ClearPreMacroDispTop();
  }
  if (Sb_GetPostMacroDispTop() == n) {
    devAct_MacroPostSet(kRelease);
    UTL_F_SELECT_flg = -1;
    Sb_ClearPostMacroDispTop();
  }
  if (Sb_GetDevUtilRecNoTop() == n) {
    UTL_F_SELECT_flg = -1;
    Sb_ClearDevUtilRecNoTop();
  }
  // Clears the selection just if it is still this one, so that a preference pressed in the
  // meantime keeps its lamp.
  if (UTL_F_SELECT_flg.load() == n) UTL_F_SELECT_flg = -1;
  Sb_ClearAllGpiTestFire();
  if (auto f = Eff_Links().SB_Util_PnlBuf_Clear) f();
  Sb_SetTrgMacroCancel(0);
}

// ---- preference events -------------------------------------------------------------------------

int PrefsEvent_Action(int event_id, int block, int press_kind) {
  // Returns 1 when the event has a row, which tells the caller to stop; the result of the row's
  // action is not passed on.
  const PrefsEventRow* r = RowOf(event_id);
  if (!r) return 0;
  r->action(block, press_kind, r->argument);
  return 1;
}
int PrefsEvent_Tally(int event_id, int block, LgDevLedStatus_t* led) {
  const PrefsEventRow* r = RowOf(event_id);
  return r ? r->tally(block, led, r->argument) : 0;
}
void PrefsEvent_SendLedMessage(void* led_record, int mode) {
  auto* led = static_cast<LgDevLedStatus_t*>(led_record);
  // A lamp already in this mode is left alone, so repeated calls send nothing.
  if (!led || led->status == static_cast<uint32_t>(mode)) return;
  const PnlStsLedData d{static_cast<uint32_t>(mode), led->lamp, led->color};
  if (!pnlSts_sendMsgLed(led, &d)) {
    // The record must be updated before pnlStatus_sendMess, which is handed the record itself.
    led->status = static_cast<uint32_t>(mode);
    pnlStatus_sendMess(led);
  }
}

// ---- lamps -------------------------------------------------------------------------------------

void lgDev_top_led(LgDevLedStatus_t* led, int index) {
  // The index is both the status to compare and the choice of look, so an unchanged index sends
  // nothing.
  if (!led || led->status == static_cast<uint32_t>(index)) return;
  struct Look {
    uint8_t level, colour;
  };
  // Pairs of level and colour. Indices 1 to 9 step through levels 2, 3 and 4 with colours 9, 4 and
  // 2 at each: index 5 is level 3 with colour 4.
  static constexpr Look kLooks[10] = {{0, 1}, {2, 9}, {2, 4}, {2, 2}, {3, 9}, {3, 4}, {3, 2}, {4, 9}, {4, 4}, {4, 2}};
  Look look{led->lamp, led->color};
  if (ModuleType(led) == kModuleTop) {
    if (index >= 0 && index <= 9) {
      look = kLooks[index];
      // The table's level 0 for an unlit lamp gives way to the glow setting.
      if (index == 0) look.level = static_cast<uint8_t>(DimLevel());
    } else {
      if (g_colourLogs.fetch_add(1) < kLogLimit) flog2("pnl", "TOP_MENU: over color\n");
      // An index past 9 or below 0 takes the look of index 1, while the index itself still goes
      // out as the status.
      look = kLooks[1];
    }
  }
  const PnlStsLedData d{static_cast<uint32_t>(index), look.level, look.colour};
  if (!pnlSts_sendMsgLed(led, &d)) led->status = static_cast<uint32_t>(index);
}

void devTly_TopMenu(_NODE_BODY*, uint8_t* status, int) {
  if (!g_subMenuInit) {
    for (int& s : g_subMenuShown) s = -1;
    g_subMenuInit = true;
  }
  for (int i = 0; i < TOPMENU_BUTTONS; ++i) {
    LgDevLedStatus_t* led = ButtonLed(status, i);
    if (!Mapped(led)) continue;
    const int f = devAct_getTopMenuFuncId(i);
    // Tested before the page range for the same reason as in devAct_TopMenu_Select.
    if (f == TOPMENU_FUNC_SUBMENU) {
      // One remembered state per button: two buttons on the sub-menu site
      // both follow it.
      const int site = Get_gSubMenuSite_status();
      // Sent when the site status changes for this button, and not on each tally.
      if (site != g_subMenuShown[i]) {
        PageLamp(led, site != 0);
        g_subMenuShown[i] = site;
      }
    } else if (f < TOPMENU_PAGES) {
      PageLamp(led, IsCurrentPage(f));
    } else if (f >= TOPMENU_FUNC_PREF && f < TOPMENU_FUNC_PREF + TOPMENU_PREFS) {
      lgDev_top_led(led, PrefIndex(f - TOPMENU_FUNC_PREF, led));
    } else {
      // A function number in none of the ranges shows the unlit look.
      lgDev_top_led(led, 0);
    }
  }
}

// ---- macro event states ------------------------------------------------------------------------------
namespace {
// Alg: by action mode; `display` reads the function's on/off for mode 2.
int InfoByMode(int mode, uint64_t function, int (*display)(uint64_t function, int block), int block, bool mfs) {
  // Answers 255 for modes 1 and 3 and 128 for modes other than 1 to 3. For mode 2, an exceptional
  // function of kind 2 gives 255, and kind 1 or the mfs flag gives 128 without reading the
  // display.
  switch (mode) {
    case 1:
    case 3: return 255;
    case 2: {
      const int kind = SB_Utility_FuncID_exceptional(function);
      if (kind == 2) return 255;
      if (kind == 1 || mfs) return 128;
      return display(function, block);
    }
    case 0:
    case 4: return 128;
    default: return 128;  // the caller's own neutral answer
  }
}
// On means state 1 and nothing else, so states 0 and 3 give 0.
int TopDisplay(uint64_t function, int block) { return SB_UTIL_LCD_Set_dt(function, nullptr, 0, block) == 1 ? 1 : 0; }
// Here on means any state but 2, so states 0 and 3 give 1, unlike in TopDisplay. Kinds 5 and 6
// give the neutral 128 whatever the state.
int UtilDisplay(uint64_t function, int block) {
  int kind = 0;
  const int state = SB_UTIL_LCD_Set_dt(function, &kind, 0, block);
  if (kind == 5 || kind == 6) return 128;
  return state != 2 ? 1 : 0;
}
// The -1 for a button out of range matches no mode in InfoByMode and so ends as 128.
int UtilMode(int button) { return button >= 0 && button < kUtilEntries ? Eng(kUtilMode2 + size_t(button)) : -1; }
uint64_t UtilParam(int button) {
  return button >= 0 && button < kUtilEntries ? Eng64(kUtilParam2 + 8 * size_t(button)) : 0;
}
}  // namespace

int mac_top_menu_cmd_infomation(int button) {
  // Both arguments are evaluated before the mode is looked at, so a negative button must be
  // clamped to keep the offset in the table; its mode reads as 0, and the answer is 128.
  return InfoByMode(devAct_TopMenu_prefActMode(button), Eng64(kPrefParam + 8 * size_t(button < 0 ? 0 : button)),
                    TopDisplay, TOPMENU_BLOCK, false);
}
int mfs_mac_top_menu_cmd_infomation(int button) {
  if (button < 0 || button >= TOPMENU_PREFS) return 128;
  // The mode comes from the multi-function table but the parameter from the shared preference
  // table. With the flag set, the display is not read and the answer is 128 or 255.
  return InfoByMode(Eng(kMfUtilMode + size_t(button)), Eng64(kPrefParam + 8 * size_t(button)), TopDisplay,
                    TOPMENU_BLOCK, true);
}
int mac_utility_menu_cmd_infomation(int button, int block) {
  return InfoByMode(UtilMode(button), UtilParam(button), UtilDisplay, block, false);
}
int mfs_mac_utility_menu_cmd_infomation(int button, int block) {
  return InfoByMode(UtilMode(button), UtilParam(button), UtilDisplay, block, true);
}
int mac_utility_KeyBus_cmd_infomation(int me, int button) {
  (void)me;
  // The key bus has its own table of 360 entries; me plays no part in the answer.
  if (button < 0 || button >= kKeyBusEntries) return 128;
  return InfoByMode(pnlStupKeyBusUtil2_ActModeGet(button), pnlStupKeyBusUtil2_FuncIDGet(button), UtilDisplay,
                    TOPMENU_BLOCK, false);
}

void NU_TopMenu_bind() {
  node_bindAction(NH_devAct_TopMenu_Select, devAct_TopMenu_Select);
  node_bindTally(NH_devTly_TopMenu, devTly_TopMenu);
}

void NU_TopMenu_resetForTest() {
  UTL_F_SELECT_flg = -1;
  g_overLogs = 0;
  g_colourLogs = 0;
  // Makes the next tally refill the shown states with -1, so the sub-menu lamps are checked
  // afresh.
  g_subMenuInit = false;
}
