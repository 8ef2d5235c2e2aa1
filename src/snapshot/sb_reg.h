// The shot box register record, shared by the shot box, the master
// snapshot and the master effect banks: per logical region (0..53) which
// snapshot, effect or key-snapshot registers a recall runs there, a label
// and the lock and auto-run bits.  The record lies in the resume memory as
// it is (1,274 bytes, little-endian).
#pragma once
#include <cstddef>
#include <cstdint>

#include "snapshot/ss_model.h"

constexpr int SB_RGN_ENTRIES = 54;
constexpr uint16_t SB_REG_NONE = 0xFFFF;
// Execution targets.
constexpr int SB_EXEC_NONE = 0, SB_EXEC_SNAPSHOT = 1, SB_EXEC_EFFECT = 2, SB_EXEC_KSS = 3;
// Attribute bits.
constexpr uint8_t SB_ATTR_LOCK = 0x01, SB_ATTR_AUTORUN = 0x02;

struct SB_SbRegBody {
  uint8_t region;
  uint8_t modRegion;  // 0 any, 1 local, 2 global
  uint16_t regNo;     // 0xFFFF none
  uint8_t execTarget;
  uint8_t reserved;
  uint16_t kssRegNo[8];
};
static_assert(sizeof(SB_SbRegBody) == 22);
static_assert(offsetof(SB_SbRegBody, regNo) == 2 && offsetof(SB_SbRegBody, execTarget) == 4);
static_assert(offsetof(SB_SbRegBody, kssRegNo) == 6);

struct SB_SbRegister_1 {
  SB_SbRegBody body[SB_RGN_ENTRIES];
  char label[9];
  uint8_t attr;
  uint8_t pad[76];
};
static_assert(sizeof(SB_SbRegister_1) == 1274);
static_assert(offsetof(SB_SbRegister_1, label) == 1188 && offsetof(SB_SbRegister_1, attr) == 1197);

// ---- entries ----
void SB_SbRegBody_init(SB_SbRegBody* e, int region, int modify);
int SB_SbRegBody_getRgnID(const SB_SbRegBody* e);
int SB_SbRegBody_getRgnModID(const SB_SbRegBody* e);
uint16_t SB_SbRegBody_getRegNo(const SB_SbRegBody* e);
void SB_SbRegBody_setRegNo(SB_SbRegBody* e, uint16_t n);
int SB_SbRegBody_getExecTargetID(const SB_SbRegBody* e);
void SB_SbRegBody_setExecTargetID(SB_SbRegBody* e, int target);
// Key index 0..7; reads give 0 and writes are ignored otherwise or on null.
int SB_SbRegBody_GetRegNo_Kss(const SB_SbRegBody* e, int i);
void SB_SbRegBody_SetRegNo_Kss(SB_SbRegBody* e, int i, uint16_t n);
// A selection holding the entry's region alone.
void SB_SbRegBody_getRgnSel(const SB_SbRegBody* e, REGION_SELECT* sel);

// ---- entry iterator ----
struct SB_SbRegBodyPtr {
  SB_SbRegBody* cur;
  SB_SbRegBody* end;
};
void SB_SbRegBodyPtr_init(SB_SbRegBodyPtr* it, SB_SbRegister_1* r);
SB_SbRegBody* SB_SbRegBodyPtr_get(const SB_SbRegBodyPtr* it);  // null at the end
void SB_SbRegBodyPtr_next(SB_SbRegBodyPtr* it);
// The current entry has the region and, for a non-zero modify, that modify.
bool SB_SbRegBodyPtr_match(const SB_SbRegBodyPtr* it, int region, int modify);
// Forward from the current entry to the first match (left on it); null when none.
SB_SbRegBody* SB_SbRegBodyPtr_search(SB_SbRegBodyPtr* it, int region, int modify);

// ---- the record ----
void SB_SbRegister_init(SB_SbRegister_1* r, int n);
void SB_SbRegister_defaultLabel(SB_SbRegister_1* r, int n);
const char* SB_SbRegister_getRegLabel(const SB_SbRegister_1* r);
bool SB_SbRegister_isRegFilled(const SB_SbRegister_1* r);
bool SB_SbRegister_isRegLocked(const SB_SbRegister_1* r);
bool SB_SbRegister_getRegAutoRun(const SB_SbRegister_1* r);
// Only a filled, unlocked record takes the first (at most 8) characters.
void SB_SbRegister_setRegLabel(SB_SbRegister_1* r, const char* text);
void SB_SbRegister_setRegLock(SB_SbRegister_1* r, bool on);
void SB_SbRegister_setRegAutoRun(SB_SbRegister_1* r, bool on);
void SB_SbRegister_makeRegVacant(SB_SbRegister_1* r, int n);
void SB_SbRegister_makeRegVacantExecId(SB_SbRegister_1* r, int n, int target);
// Target 3 puts the register into key slot keyIndex (none above 7) and the
// register number becomes 0xFFFF.  Nothing on a locked record.
void SB_SbRegister_regAssignWithMod(SB_SbRegister_1* r, int n, int region, int modify, int target, uint16_t reg,
                                    int keyIndex);
void SB_SbRegister_regAssign(SB_SbRegister_1* r, int n, int region, int target, uint16_t reg, int keyIndex);
// 1 done, 0 refused (n outside 1..100, null or locked record).
int SB_SbRegister_deleteReg(SB_SbRegister_1* r, int n);
// Flag bit 0 the entries, bit 1 the label; the attribute byte always.
// 0 when a record is null, the source empty or the destination locked.
int SB_SbRegister_copyReg(const SB_SbRegister_1* src, SB_SbRegister_1* dst, int n, int flags);

// The whole record copied under the lock its edits hold, for a reader on
// another thread than the edit's (a null record copies as an empty one of
// number 0).  The register view's label, filled and locked reads take
// that lock too.
void SB_SbRegister_copyLocked(const SB_SbRegister_1* r, SB_SbRegister_1* out);

// ---- the register view ----
void SB_SbRegister_initReg(SS_Register* view, int n, SB_SbRegister_1* r);
// The vacant register: empty, eight blanks, number -1.
void SB_SbRegister_getVacantReg(SS_Register* view);
SB_SbRegister_1* SB_SbRegister_getSbRegister(const SS_Register* view);
void SB_SbRegister_getRegBodyPtr(SB_SbRegister_1* r, SB_SbRegBodyPtr* it);
