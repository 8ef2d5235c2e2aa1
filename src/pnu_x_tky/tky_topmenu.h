// Top menu buttons (block 34) and the menu page switching they share with
// the multi-function ten-key: each of the 38 buttons carries a function
// from the engineering setup (a menu page, the sub-menu site or one of 16
// user preferences).  A page button sends the menu its page text; the
// panel keeps the last page the menu reported (it survives a restart in
// the setup master image) and lights that page's button.  Actions run on
// "Panel Main", the lamps on "Panel Status".
#pragma once
#include <cstdint>

#include "model_fmt/lgdev_fmt.h"
#include "model_fmt/node_fmt.h"

struct _NODE_BODY;
struct LgDevLedStatus_t;

constexpr int TOPMENU_BLOCK = 34;
constexpr int TOPMENU_BUTTONS = 38;
constexpr int TOPMENU_PAGES = 32;
constexpr int TOPMENU_FUNC_SUBMENU = 29;
constexpr int TOPMENU_FUNC_PREF = 0x80;  // 0x80..0x8F: preference 0..15
constexpr int TOPMENU_PREFS = 16;
constexpr int TOPMENU_NONE = 255;

// ---- the button table ---------------------------------------------------------------------
// Function byte of button i (255 for an index outside or no setup).
int devAct_getTopMenuFuncId(int index);
// First button assigned `function`, 255 none.
int devAct_getTopMenuFuncToBtnId(int function);
// Device tag of button i; 255 for an index of 38 or more.
uint32_t devAct_getTopMenuBtnTag(int index);
// LED record of button i in block 34's status area; 255 outside.
int devAct_getTopMenuLedIdx(int index);
// Page text of a page function; outside 0..31 logged (the first ten) and
// "TopMenu#Top".
const char* Pnlmain_Getp_DevAct_TopMenu_str(int function);

// ---- the current page ---------------------------------------------------------------------
// The kept page ("" when the setup is not mapped); at most 31 characters.
void devAct_TopMenu_getCurrent(char out[32]);
// A page text from the menu: kept when it starts with "TopMenu#".
void devAct_TopMenuByRecvMess(const char* page);
// Start-up: sends the kept page to the menu.
void devAct_TopMenu_init();

// ---- actions -------------------------------------------------------------------------------
// The action of every top-menu button.
void devAct_TopMenu_Select(_NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
// A press on block 172 or 34 of a page whose guard bit is clear sends the
// page text.  1 when sent.
int devAct_TopMenu(const LG_EV_MESSAGE* event, int function);
int devAct_SubMenuSite(const LG_EV_MESSAGE* event);
// Preference button n (block 34 only).
void devAct_TopMenu_prefs(_NODE_BODY* node, const LG_EV_MESSAGE* event, int n);
// The selected preference button, -1 none.
int Pnlmain_GetUTL_F_SELECT_flg();

// ---- preference events ---------------------------------------------------------------------
// Event id of preference n (low 16 bits of its parameter); action mode.
int devAct_TopMenu_prefEventId(int n);
int devAct_TopMenu_prefActMode(int n);
// The action or tally of an event's row; 0 when the id has no row.
int PrefsEvent_Action(int event_id, int block, int press_kind);
int PrefsEvent_Tally(int event_id, int block, LgDevLedStatus_t* led);
// Stores a lamp state in the record's mode word; sent only on a change.
void PrefsEvent_SendLedMessage(void* led_record, int mode);

// ---- lamps ---------------------------------------------------------------------------------
void devTly_TopMenu(_NODE_BODY* node, uint8_t* status, int arg);
// Colour index 0..9 of a top-menu lamp (above 9: logged, shown as 1).
void lgDev_top_led(LgDevLedStatus_t* led, int index);

// ---- macro event states --------------------------------------------------------------------
// The state a utility-function button records in a macro event: 255, 128
// (not recorded: the preference runs directly) or the function's on/off.
int mac_top_menu_cmd_infomation(int button);
int mfs_mac_top_menu_cmd_infomation(int button);
int mac_utility_menu_cmd_infomation(int button, int block);
int mfs_mac_utility_menu_cmd_infomation(int button, int block);
int mac_utility_KeyBus_cmd_infomation(int me, int button);

void NU_TopMenu_bind();
void NU_TopMenu_resetForTest();
