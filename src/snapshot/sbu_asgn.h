// The freely assignable buttons: the 24 memory-recall buttons of the two
// shot box utility modules (blocks 122 and 123) with their 20 + 5 banks,
// the 16 preference buttons of the top menu (block 34) and the 360 key
// bus utility buttons.  The engineering setup gives each a kind (1 menu
// page, 2 utility function, 3 macro register, 4 shot box register) and a
// value; the tables are read from the setup at every lookup.  Runs on
// "Panel Main" (presses) and "Panel Status" (displays).
#pragma once
#include <cstdint>

struct _LG_EV_MESSAGE;
struct SBU_AsgnTarget;

enum SbuAsgnKind : int { SBU_KIND_MENU = 1, SBU_KIND_UTILITY = 2, SBU_KIND_MACRO = 3, SBU_KIND_SHOTBOX = 4 };

// A target's two slots: the display of memory-recall button i (drawn by
// the displays; may be empty) and the press action.
struct SBU_AsgnTargetTbl {
  void (*displayMemRcl)(const SBU_AsgnTarget* target, void* display, int i);
  void (*exec)(const SBU_AsgnTarget* target);
};
struct SBU_AsgnTarget {
  uint64_t value;
  const void* object;  // the kind's shared (empty) singleton
  const SBU_AsgnTargetTbl* tbl;
};

// The target of a kind and value (an unknown kind: the null target).
SBU_AsgnTarget SBU_AsgnTargetFactory_getTarget(int kind, uint64_t value);
int SBU_AsgnTarget_kind(const SBU_AsgnTarget* target);  // 0 for the null target
void SBU_AsgnTarget_displayMemRcl(const SBU_AsgnTarget* target, void* display, int i);
void SBU_AsgnTarget_exec(const SBU_AsgnTarget* target);
// The displays bind their drawing functions to the kinds here (empty
// slots log "not define").
void SBU_AsgnTarget_setDisplay(int kind, void (*display)(const SBU_AsgnTarget*, void*, int));

// Assignment tables: memory-recall (480 = 20 banks x 24, entry = button
// + 24 x bank), top menu (16), key bus (360); each entry's kind and value
// are read from the setup at every lookup.
constexpr int kSbuMemRclEntries = 480, kSbuTopEntries = 16, kSbuKeyBusEntries = 360, kSbuButtons = 24;
struct SBU_AsgnTable {
  int entries;
  int (*kind)(int entry);
  uint64_t (*value)(int entry);
};
const SBU_AsgnTable* SBU_AsgnTable_getStrct();         // memory recall
const SBU_AsgnTable* SBU_AsgnTable_getStrct2();        // top menu
const SBU_AsgnTable* SBU_AsgnTable_KeyBus_getStrct();  // key bus
// The target of an entry; an entry out of range (or no table): the null
// target.
SBU_AsgnTarget SBU_AsgnTable_getTarget(const SBU_AsgnTable* table, int entry);
// The 8-character name of a memory-recall entry (a NUL after it), "" when
// the setup is not mapped.
void SBU_AsgnTable_name(int entry, char out[9]);

// Bank selector: a push of bank device 0..19 selects that bank, 20 bank 21
// (20 while the macro ten-key edit mode is on), 28..30 banks 22..24; a
// double click on 28..30 opens the bank page.  1 when handled.
struct SBU_BankSelector {
  int32_t bank;
};
int SBU_BankSelector_bankButtonEvent(SBU_BankSelector* selector, int press_kind, int device);

// Module objects: 0 for block 122, 1 for block 123; the top menu's.
struct SBU_SbUtil;
SBU_SbUtil* SBU_SbUtil_getSBUTIL(int block);
SBU_SbUtil* SBU_SbUtil_getSBUTIL2(int block);
int SBU_SbUtil_moduleIndex(const SBU_SbUtil* module);
// Module object 0 or 1 by its index; null for another index.
SBU_SbUtil* SBU_SbUtil_getByIndex(int module);
int SBU_SbUtil_getSelectedBankID(const SBU_SbUtil* module);
// A bank button of the module; the selected bank is kept in the panel
// setup image.  1 when handled.
int SBU_SbUtil_bankButtonEvent(SBU_SbUtil* module, int press_kind, int device);
// Memory-recall button 0..23 of a device tag (type << 16 | number; the
// buttons are type 6, numbers 0x100..0x117), -1 none; and its push.
int SBU_SbUtil_getButtonNoFromLDT(uint32_t tag);
void SBU_SbUtil_memRclButtonPushed(SBU_SbUtil* module, uint32_t tag);
// Push of memory-recall button 0..23 with the panel's current utility
// bank; with a given bank (a macro replay).
void SBU_MemRclButton_pushed(int button);
void SBU_MemRclButton_pushedInBank(int button, int bank);
// The target a memory-recall button of the module shows.
SBU_AsgnTarget SBU_MemRclButton_getAsgnTarget(const SBU_SbUtil* module, int button);
void SBU_SbUtil_User_prefsButtonPushed2(int button);
void SBU_SbUtil_memRcl_KeyBus_ButtonPushed(int button);
// The bank saved for module 0 / 1 in the panel setup image.
int SBU_SbUtil_savedBank(int module);
void SBU_SbUtil_reloadBank(SBU_SbUtil* module);

// The menu page text of a value ("Page#6117.0"); at most 16 characters.
void SB_Utilty_FuncID2MenuPage(uint64_t value, char out[16]);
// The press actions of the menu and utility kinds: the menu switches to
// the value's page; the utility runs function id = value.
void SB_Menu_exec(const SBU_AsgnTarget* target);
void SB_Utilty_exec(const SBU_AsgnTarget* target);
// Shot box recall of a press (records the macro event) and of the GPI
// trigger (recall only).  The pressed device is the current panel event.
void SB_ShotBox_exec(const SBU_AsgnTarget* target);
bool SB_Shotbox_Recall_exec(int reg);

void SBU_SbUtil_initStrct();
void SBU_AsgnTable_initStrct();
void SB_ShotBox_initStrct();
