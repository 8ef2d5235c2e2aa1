// The shot box, the master snapshot and the master effect: three physical
// regions over their banks of shot box registers in the resume memory,
// and the disposable region that recalls a record handed to it.  A recall
// selects the register's regions on the ten-key and hands the record to
// the timeline, which recalls every assigned memory together; a store
// writes the current snapshot or effect register of every selected region
// into the register.
#pragma once
#include <cstdint>

#include "snapshot/sb_reg.h"
#include "snapshot/ss_model.h"

// ---- banks (136-byte header, then records 0..99) ----
constexpr int SB_BANK_RECORDS = 100;
constexpr int SB_BANK_BYTES = 136 + SB_BANK_RECORDS * static_cast<int>(sizeof(SB_SbRegister_1));
// Factory contents: version 1, data size 191,112, 100 registers, each
// empty with the label of its number; the marker written last.
void SB_SbRegion_regBlockToFactory(uint8_t* bank);
uint32_t SB_SbRegBlock_getMarker(const uint8_t* bank);

// ---- region ----
// Called when a register changes (each may be null): current register,
// label, attribute, contents, key-snapshot contents.
struct SB_SbRegionCallbacks {
  void (*curReg)();
  void (*label)(int n);
  void (*attr)(int n);
  void (*contents)(int n);
  void (*kssContents)(int n);
};
struct SB_SbRegion {
  SB_SbRegister_1* registers;  // record 0; null for the disposable region
  uint8_t* bank;
  int32_t openCount;
  int16_t curRegNo;  // -1 none
  int32_t selTarget;  // 0: a recall leaves the ten-key selection alone
  uint8_t undoEnabled;
  uint8_t masterTenKey;
  SB_SbRegionCallbacks cb;
  SB_SbRegister_1* handed;  // the disposable region's record
};

// Binds a bank (reset first when its marker is not valid); current
// register -1.
void SB_SbRegion_init(SS_PhsRgn* region, SB_SbRegion* d, uint8_t* bank, int selTarget,
                      const SB_SbRegionCallbacks& cb, int masterTenKey);
// The instances, built on first use; initStrct lets the next use build
// them again over the same bank.
const SS_PhsRgn* SB_SbRegion_getStrct();
const SS_PhsRgn* MSS_MssRegion_getStrct();
const SS_PhsRgn* MSS_MeffRegion_getStrct();
const SS_PhsRgn* SB_DspoSbRegion_getStrct();
void SB_SbRegion_initStrct();
void MSS_MssRegion_initStrct();
void MSS_MeffRegion_initStrct();
SB_SbRegion* SB_SbRegion_getData(const SS_PhsRgn* region);
bool SB_SbRegion_isSbRegion(const SS_PhsRgn* region);
bool MSS_MssRegion_isMssRegion(const SS_PhsRgn* region);
bool MSS_MeffRegion_isMeffRegion(const SS_PhsRgn* region);

void SB_SbRegion_getRegister(const SS_PhsRgn* region, int n, SS_Register* out);
SB_SbRegister_1* SB_SbRegion_getSbReg(const SS_PhsRgn* region, int n);  // 1..99, else null
SB_SbRegister_1* MSS_MssRegion_getMssRegister(int n);
SB_SbRegister_1* MSS_MeffRegion_getMeffRegister(int n);
int SB_SbRegion_getCurRegNo(const SS_PhsRgn* region);
void SB_SbRegion_setCurRegNo(const SS_PhsRgn* region, int n);
int SB_SbRegion_getRegNum(const SS_PhsRgn* region);  // 100
void SB_SbRegion_setSelExecID(const SS_PhsRgn* region, int target);
bool SB_SbRegion_UndoEnabled();

// 1 done, 0 refused (register above 99 or empty).
int SB_SbRegion_recall(const SS_PhsRgn* region, int n);
// 1 done, 0 refused (register outside 1..99 or locked).
int SB_SbRegion_store(const SS_PhsRgn* region, int n, int target);
// 1 for registers 1..99, 0 otherwise.
int SB_SbRegion_setRegLabel(const SS_PhsRgn* region, int n, const char* text);
int SB_SbRegion_setRegLock(const SS_PhsRgn* region, int n, int on);
int SB_SbRegion_setRegAutoRun(const SS_PhsRgn* region, int n, int on);
// The master instances' forms (the same functions on a master region).
int MSS_MssRegion_setRegLabel(const SS_PhsRgn* region, int n, const char* text);
int MSS_MssRegion_setRegLock(const SS_PhsRgn* region, int n, int on);
int MSS_MssRegion_getRegNum(const SS_PhsRgn* region);
// Triplets {target code, big-endian register} in contents order.
int SB_SbRegion_setRegAssigns(const SS_PhsRgn* region, int n, const uint8_t* data, int length);
void SB_SbRegion_openRegBlock(const SS_PhsRgn* region);
void SB_SbRegion_closeRegBlock(const SS_PhsRgn* region);
// Bit 0: contents and key-snapshot contents; always the attribute; bit 1
// the label.
void SB_SbRegion_sendRegStatusAtEdit(const SS_PhsRgn* region, int n, int flags);
// After a direct edit of a record (key-snapshot contents write): the
// callbacks the change calls for.
void SB_SbRegion_notifyEdited(const SS_PhsRgn* region, int n, bool wasFilled);

// ---- master instances ----
int MSS_MssRegion_recall(const SS_PhsRgn* region, int n);
int MSS_MeffRegion_recall(const SS_PhsRgn* region, int n);
int MSS_MssRegion_store(const SS_PhsRgn* region, int n);   // target 1
int MSS_MeffRegion_store(const SS_PhsRgn* region, int n);  // target 2
// Big-endian register numbers in contents order (0 none); target 1 for
// ID 0, 2 otherwise.  0 without a record.
int MSS_MssRegion_setRegAssigns(const SS_PhsRgn* region, int id, int n, const uint8_t* data, int length);

// ---- shot box facade and the disposable region ----
int SB_ShotBox_recall(int n);
int SB_ShotBox_store(int n, int target);
int SB_ShotBox_recallDisposable(SB_SbRegister_1* record, int target);
// A recall of assignments {logical region (255: every region of the
// ten-key's common selection), target, register, key index} made into a
// disposable record of its own: the record stays untouched until 15 more
// such recalls have been made, so the timeline reads it long before.
struct SB_DspoAssign {
  uint8_t region;
  uint8_t target;
  uint16_t reg;
  uint8_t keyIndex;
};
constexpr int SB_DSPO_RECORDS = 16;
int SB_ShotBox_recallAssigns(const SB_DspoAssign* assigns, int count, int target);
void SB_DspoSbRegion_setReg(const SS_PhsRgn* region, SB_SbRegister_1* record);
void SB_DspoSbRegion_setSelExecID(const SS_PhsRgn* region, int target);
int SB_DspoSbRegion_recall(const SS_PhsRgn* region);

// The logical regions of the contents order (49).
constexpr int SB_CONTENTS_REGIONS = 49;
extern const uint8_t SB_ShotBoxContentsCmd_order[SB_CONTENTS_REGIONS];
