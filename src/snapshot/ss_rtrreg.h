// Router snapshot registers: the crosspoint-hold attribute, the AUX
// module's destination buttons, the router-bus crosspoint and address
// space, and the register record the router bank keeps (2,188 bytes as it
// lies in the resume memory) with its register view.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/pi_mutex.h"
#include "snapshot/ss_model.h"

// ---- crosspoint-hold attribute ----------------------------------------------------------
// One byte per destination button 0..127; bit k holds router level k.
constexpr int SS_DEST_BTNS = 128;
constexpr int SS_RTR_LEVELS = 8;
struct SS_XptHoldAttr {
  uint8_t bmp[SS_DEST_BTNS];
};
void SS_XptHoldAttr_init(SS_XptHoldAttr* attr);
// True for a button above 127, else bit `level` of the button's byte.
bool SS_XptHoldAttr_inhibited(const SS_XptHoldAttr* attr, int button, int level);
// The button's byte; -1 for a button outside 0..127.
int SS_XptHoldAttr_getBmp(const SS_XptHoldAttr* attr, int button);
// False (nothing stored) for a button outside 0..127.
bool SS_XptHoldAttr_setBmp(SS_XptHoldAttr* attr, int button, uint8_t byte);

// ---- AUX module and destination buttons ------------------------------------------------------
struct SS_DestBtn {
  uint32_t auxMod;
  int32_t btnNo;
};
// Only module 0 exists; 128 button places, the first 64 real panel buttons.
bool SS_AuxModule_exist(int module);
int SS_AuxModule_destBtnNum(int module);
int SS_AuxModule_realDestBtnNum(int module);
void SS_AuxModule_getTopDestBtn(int module, SS_DestBtn* button);
void SS_DestBtn_init(SS_DestBtn* button, int module, int number);
int SS_DestBtn_getAuxMod(const SS_DestBtn* button);
int SS_DestBtn_getBtnNo(const SS_DestBtn* button);
bool SS_DestBtn_exist(const SS_DestBtn* button);  // number 0..127
// Steps on while the number is below 128 (true); false after that.
bool SS_DestBtn_next(SS_DestBtn* button);
// The router destination the router setup delegates to the button; -1 none.
int SS_DestBtn_getDest(const SS_DestBtn* button);
// Disabled for router snapshots, held on the Varo Ver's AUX row (buttons
// below 64), or its delegation inhibited by the router setup.
bool SS_DestBtn_inhibited(const SS_DestBtn* button);

// ---- router-bus crosspoints --------------------------------------------------------------------
struct SS_RLnkXpt {
  int32_t dest;
  int32_t level;
  int32_t src;
};
constexpr int32_t SS_RLNK_UNCERTAIN = 0xFFFF;
void SS_RLnkXpt_init(SS_RLnkXpt* x, int dest, int level, int src);
void SS_RLnkXpt_initUncertain(SS_RLnkXpt* x, int dest, int level);
int SS_RLnkXpt_getLevel(const SS_RLnkXpt* x);
// Destination and level exist and the source is in the valid range
// (1..1024, 1..9999 with the live-system network).
bool SS_RLnkXpt_isCertain(const SS_RLnkXpt* x);
int SS_RLnkXpt_getAddr(const SS_RLnkXpt* x);  // -1 when uncertain
// Routes a certain crosspoint on its one level: 1 done, 0 not certain.
int SS_RLnkXpt_take(const SS_RLnkXpt* x);
// Certain, and the router setup inhibits the source for the button.
bool SS_RLnkXpt_inhibited(const SS_DestBtn* button, const SS_RLnkXpt* x);

int SS_RLnkSpace_levelNum();  // 8
int SS_RLnkSpace_destNum();   // 9,999
bool SS_RLnkSpace_exist(int dest, int level);
// The routed source of a destination on level 0..7 from the router status.
void SS_RLnkSpace_getXpt(int dest, int level, SS_RLnkXpt* out);
int SS_RLnkSpace_takeXpt(int dest, int level, int src);  // 1
bool SS_Dest_isValid(int dest);
void SS_Dest_getXpt(int dest, int level, SS_RLnkXpt* out);
bool SS_Level_inRange(int level);

// ---- the bank lock ----------------------------------------------------------------------------------
// The router bank is written by the menu's edits and the snapshot keys
// ("Panel Main") and by register file loads ("File IF"), and read for the
// menu's replies and the file saves.  Each access to a record of the bank
// holds this lock for one step in memory (a record copy, a label, a flag,
// a block edit of the register view); routing, files and tallies run
// outside it.  Recursive, with priority inheritance.
PiRecursiveMutex& SS_RTRBank_Mutex();
using SS_RTRBankLock = std::lock_guard<PiRecursiveMutex>;

// ---- the register record ----------------------------------------------------------------------------
struct SS_RTRRegData {
  uint8_t flags;  // bit 0 filled, bit 1 locked
  char label[9];
  uint16_t src[SS_DEST_BTNS][SS_RTR_LEVELS];  // 0xFFFF uncertain
  SS_XptHoldAttr hold;
  uint8_t pad[2];
};
static_assert(sizeof(SS_RTRRegData) == 2188);
static_assert(offsetof(SS_RTRRegData, src) == 10);
static_assert(offsetof(SS_RTRRegData, hold) == 2058);

// Empty, default label of n, every source uncertain, nothing held.
void SS_RTRRegister_init(SS_RTRRegData* r, int n);
// The decimal number into a 9-byte label.
void SS_RTRRegister_defaultLabel(SS_RTRRegData* r, int n);
bool SS_RTRRegister_isRegFilled(const SS_RTRRegData* r);
int SS_RTRRegister_isRegLocked(const SS_RTRRegData* r);   // 2 filled and locked, else 0
int SS_RTRRegister_setRegLock(SS_RTRRegData* r, int on);  // 1 done, 0 not filled
// A filled, unlocked record takes the first min(8, length) bytes: 1; else 0.
int SS_RTRRegister_setRegLabel(SS_RTRRegData* r, const char* text, int length);
// Zeroes min(size, 9) bytes and copies min(size, label length) characters;
// gives that count.
int SS_RTRRegister_getRegLabel(const SS_RTRRegData* r, char* buf, int size);
// Refused (0) on a filled, locked record, a button not of module 0 or
// above 127, or a level above 7; otherwise written and filled (1).
int SS_RTRRegister_set(SS_RTRRegData* r, const SS_DestBtn* button, const SS_RLnkXpt* x);
int SS_RTRRegister_setAddr(SS_RTRRegData* r, const SS_DestBtn* button, int level, int src);
// The crosspoint {destination of the button, level, stored source}; an
// uncertain one on an empty record.
void SS_RTRRegister_get(const SS_RTRRegData* r, const SS_DestBtn* button, int level, SS_RLnkXpt* out);
int SS_RTRRegister_getAddr(const SS_RTRRegData* r, const SS_DestBtn* button, int level);  // -1 empty
bool SS_RTRRegister_inhibited(const SS_RTRRegData* r, const SS_DestBtn* button, int level);
// The hold byte (an empty record's hold attribute is cleared first); -1
// for a button outside 0..127.
int SS_RTRRegister_getXptHoldAttrBmp(SS_RTRRegData* r, int button);
// Refused (0) on an empty or locked record or a button outside 0..127.
int SS_RTRRegister_setXptHoldAttrBmp(SS_RTRRegData* r, int button, uint8_t byte);
// Flag bit 0 the flags, sources and hold attribute; bit 1 the label.  An
// empty result takes the default label of dstNumber.  0 when the
// destination is filled and locked.
int SS_RTRRegister_copy(const SS_RTRRegData* src, SS_RTRRegData* dst, int dstNumber, int flags);

// The register view over record r (null: nothing is valid).
void SS_RTRRegister_initReg(SS_Register* view, int n, SS_RTRRegData* r);
