// The keyframe editor's paste buffer (per channel, two tracks of 99
// slots), modify-all (the work DTB's changed fields carried into a range
// of keyframes, durations set or shifted together) and the capacity
// checks made before an insert, paste, copy or merge.
#pragma once
#include <cstdint>

#include "keyframe/kf_reg.h"
#include "keyframe/kf_store.h"

constexpr int kPasteSlots = 99;
constexpr int kPasteMacroCells = 1000;
constexpr uint8_t kPasteEmpty = 255;

extern uint8_t PasteDtbKind[16][2];
extern uint8_t PasteDtbUsed[16][2][kPasteSlots];
extern KF_SUBDTB_DUR PasteDtbDur[16][kPasteSlots];
extern uint8_t PasteDtbMainDev[12][kPasteSlots][40];
extern uint8_t PasteDtbMainPbus[kPasteSlots][96];
extern uint8_t PasteDtbMainGpi[kPasteSlots][16];
extern uint8_t PasteDtbMainTLMacro[kPasteSlots][4];
extern uint8_t PasteDtbMainMacro[kPasteMacroCells][20];
// Start cell of each slot's event (slot k + 1 starts one past slot k's end).
extern int16_t PasteMacroIndex[kPasteSlots + 1];

// ---- paste buffer -------------------------------------------------------------------------------
void kflInitPaste();
// Copies DTB `index` of the store into a paste slot; false when nothing
// was copied (bad arguments, another kind, or no room for a macro event).
bool kflPasteWrite(int channel, int track, int slot, int kind, int index);
// Copies a paste slot into DTB `index` of the store.
bool kflPasteRead(int channel, int track, int slot, int kind, int index);
int kflPasteDurRead(int channel, int track, int slot);
void kfPasteWriteRegToBuf(int channel, int reg);
void kflPasteShow();

// ---- modify all ---------------------------------------------------------------------------------
struct KfModall {
  uint8_t durSet;
  int32_t startDur;
  int32_t newDur;
};
extern KfModall Modall[16];
extern uint8_t kfModallType[16];  // 0: the new duration replaces; else durations move by new - start
void kflModallInit(int channel);
void kflModallAllParamInit(int channel);
void kflModallModeSet(int channel, int mode);
void kflModallDurSet(int channel, int unused, int duration);
// Applies the modify to keyframes from (at least 1) to `to`; nothing when
// the capacity check fails.
void kflModallDo(int channel, bool durationsOnly, int from, int to);

// ---- capacity checks (true: allowed) --------------------------------------------------------------
bool kfpIsDDR(int device);
bool kfpIsUseFile(const uint8_t* dtb);
int kfpGetDDRFileCount(int channel, int reg);
int kfpGetRegDtbCount(int channel, int reg);
bool kfpCheckAddMacroCells(int channel, int cells);
bool kflPnlCheckInsert(int channel);
bool kflPnlCheckPaste(int channel, int n);
bool kflPnlCheckRegCopy(int channel, int src, int dst);
bool kflPnlCheckRegMerge(int channel, int a, int b);
bool kfpRegGetStruct(int channel, int reg, int track, KfRegSummary* summary, int32_t* dtbList);
int kflDmeLinkActivGet();
void kflAppendTrack();
void kflDeleteTrack();

// What the paste and checks call in other subsystems.
struct KfPasteLinks {
  // Device type on the serial port of device 0-11 (empty: 0, not a disk).
  int (*DevSerialTypeGet)(int device) = nullptr;
  // Tells the macro engine how many keyframes have been pasted (empty: nothing).
  void (*MacroKfPASetRequestInBkgd)(int slot) = nullptr;
};
KfPasteLinks& KfPaste_Links();

void KfPaste_ResetForTest();
