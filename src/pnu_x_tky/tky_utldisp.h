// Displays of the freely assignable buttons: the LCD buttons of the shot
// box utility modules (blocks 122 and 123) and the LED buttons of other
// blocks carrying the same assignments show what they are assigned to (a
// shot box register, a macro register, a utility function, a menu
// shortcut, or the setup name of an unassigned button), and in menu
// shortcut assignment mode which one is being assigned.  A macro
// attached to a button overrides its state.  "Panel Status" only.
#pragma once
#include <cstdint>

#include "model_fmt/lgdev_fmt.h"
#include "model_fmt/node_fmt.h"

struct LgDevLedStatus_t;
struct LgDevLcdStatus_t;
struct SBU_AsgnTarget;
struct SBU_BankSelector;
struct SBU_SbUtil;

// Button looks (level, character colour, background colour) by state.
enum SbuLook : int {
  SBU_LOOK_SELECTED, SBU_LOOK_UNSELECTED, SBU_LOOK_IDLE, SBU_LOOK_CURRENT, SBU_LOOK_FILLED,
  SBU_LOOK_BUSY, SBU_LOOK_ATTACHED, SBU_LOOK_MUTED, SBU_LOOK_FADING
};

struct SBU_BankDisplay {
  const SBU_BankSelector* selector;
  int32_t reserved;
};
struct SBU_MemRclDisplay {
  uint8_t* status;            // the block's status area (LCD records at byte 320)
  const SBU_SbUtil* buttons;  // the module whose bank and targets are shown
  int32_t count;              // 24
};

void SBU_BankDisplay_init(SBU_BankDisplay* d, const SBU_BankSelector* selector);
void SBU_MemRclDisplay_init(SBU_MemRclDisplay* d, const SBU_SbUtil* buttons, int count);
void PNU_X_SBU_MemRclDisplay_setLgBlockStatus(SBU_MemRclDisplay* d, uint8_t* status);
// Every button's target drawn through its kind's display.
void SBU_MemRclDisplay_display(SBU_MemRclDisplay* d);
void SBU_MemRclDisplay_displayNoAssign(SBU_MemRclDisplay* d, int i);
void SBU_MemRclDisplay_displayShotBox(SBU_MemRclDisplay* d, const SBU_AsgnTarget* target, int i);
void SBU_Display_displayMacro(SBU_MemRclDisplay* d, int reg, int i);
void SBU_Display_displayUtilty(SBU_MemRclDisplay* d, uint64_t function, int i);
void SBU_Display_displayMenu(SBU_MemRclDisplay* d, int i);
// Binds the displays to the assignment kinds.
void SBU_Display_bindKinds();

// The state with the macro-attachment override: the top menu's preference
// buttons (block 34, tags 0x50120..0x5012F) and the memory-recall buttons
// of blocks 122 and 123 (0x60100..0x60117); `value` and `button` name the
// attachment's utility event.  Others keep `state`.
int mac_attach_auto_set_utility(int block, uint32_t tag, int state, int value, int button);
// A transition-module button's attachment lamp: (3, 4) attached, (3, 2)
// in attach states 2 and 3; otherwise untouched.
void pnu_x_mac_attach_auto_set(int block, const LgDevLedStatus_t* record, int* level, int* colour,
                               const LgEvConvKey_t* key);
