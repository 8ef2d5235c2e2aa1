// Keyframe command dispatch: the 8 control tables with their region
// blocks and change flags, the dispatch of read and write commands by
// group, the edit command queue drained by the background pass, the error
// answer ring, the answer framing and the region encodings.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "duv/pktview.h"

// A channel selection: mask bit c = channel c, then one track bitmap per channel.
struct KF_REGION {
  uint64_t mask;
  uint64_t track[16];
};
static_assert(sizeof(KF_REGION) == 136);

struct KF_CTRL_TBL {
  float runAreaFrom[16];
  float runAreaTo[16];
  KF_REGION run;
  KF_REGION edit;
  uint64_t refMask;
  KF_REGION status;
  uint8_t regChanged[16][32];
  uint8_t change[16][5];
};

constexpr int kKfCtrlTables = 8;
extern KF_CTRL_TBL kfCtrlTbl[kKfCtrlTables];
// Bit c: a change byte of channel c (any table) was raised since the
// status merge last took the bit.  Set after the bytes, taken before
// they are read, so a merge that finds it clear has nothing to take.
extern std::atomic<uint32_t> kfChangeRaised;
extern KF_REGION anKfReadAsyncRegion;
extern KF_REGION anKfWriteAsyncRegion;

// ---- dispatch ---------------------------------------------------------------------------------
// A write command {code, table id, parameters} from `port` (-1 the
// timeline); `length` is the packet's length field, two more than the
// command's bytes.  Short commands and table ids above 7 are dropped
// (logged).
void kfFuncWrite(int port, const uint8_t* command, int length);
// A read command {code, table id, parameters}; `length` counts as for a
// write.  The handler gets the length and drops a command too short for
// its code's parameters (logged); the answer goes to the answer hook.
void kfFuncRead(int port, const uint8_t* command, int length);
// The region block a read command uses; nullptr for a table id above 7.
KF_REGION* kfFuncReadRegionGet(uint8_t code, uint8_t table);
void kfFuncReadRegionSet(const KF_REGION* block);
void kfFuncReadRegionCopy(KF_REGION* destination);
int kfFuncReadRegionSize();
// The no-operation answer 01 04 FF F0 code table.
void kfNopRead(int port, const uint8_t* command);

// Frames an answer {01, length, address, class, code, data}: the length
// takes two bytes from 128 on.  The bytes written (at most n + 7).
int kfAnswerFrame(uint8_t* out, uint8_t address, uint8_t cls, uint8_t code, const uint8_t* data, int n);

// ---- answers ----------------------------------------------------------------------------------
void kflIoSetTxbuf(int port, const uint8_t* answer, int length);
void kflIoSetAllTxbuf(const uint8_t* answer, int length);
// Queues an error answer; nothing for a negative port or a full ring.
void kfIoSetErrorTxbuf(int port, uint8_t code, uint16_t v1, uint16_t v2, uint16_t v3);
// Background: sends every queued error answer (one retry each).
void kfcIoSendErrorTxbufBkgd();
bool kfcIoErrorPending();

// ---- edit queue -------------------------------------------------------------------------------
// Queues the command (codes of the queued list) or runs it at once.
void kfcEditWriteQue(int port, const uint8_t* command, int length);
// Background: stages one queued command and runs it once every channel
// of its region is idle.
void kfcEditBkGdQue();
int kfcEditQueCountGet();

// ---- start-up and change flags ------------------------------------------------------------------
void kfcIoInitFirst();
void kfcEditBufInit();
void kfInitCtrlTblAll();
void kfcInitCtrlTbl(int table);
void kfIoTriggerSet(int channel);  // channel 16 or more: all channels
void kflIoInsertTriggerSet(int channel);
// The register change flags (0x1C 0x2E 0x03 0x60 0x0D) of a channel in all 8 tables.
void kfcRegTriggerSet(int channel);
void kflStatChangeRegAttrSet(int channel, int reg);
// Registers 1-250 of one channel as the register-changed bytes lay them
// out (register r: bit (r - 1) % 8 of byte (r - 1) / 8).
struct KfRegSet {
  uint8_t bytes[32] = {};
  void add(int reg) {
    if (reg >= 1 && reg <= 250) bytes[(reg - 1) / 8] = static_cast<uint8_t>(bytes[(reg - 1) / 8] | 1u << ((reg - 1) % 8));
  }
  bool empty() const {
    for (uint8_t b : bytes)
      if (b) return false;
    return true;
  }
};
// kflStatChangeRegAttrSet for every register of `regs` at once: the
// channel's change flags once, then the registers' bits (nothing when
// `regs` is empty).  The range commands flag their registers so: a
// register at a time costs some fifty atomic writes.
void kflStatChangeRegAttrSetMany(int channel, const KfRegSet& regs);
// Sets `bits` in byte `index` (0-4) of a channel's change flags in all 8 tables.
void kflStatChangeBitsSet(int channel, int index, uint8_t bits);
// The register-changed bit of register 1-250 in all 8 tables (channel 16
// or more: every channel).
void kfIoRegChangedSet(int channel, int reg);

// ---- region encodings ---------------------------------------------------------------------------
int kflStatGetAllRegion(const KF_REGION* block, uint8_t* out);
// Reads a mask and the track bitmaps; the bytes read (0 when too short).
int kflStatSetAllRegion(KF_REGION* block, PktView in);
int kflStatGetAllRegionV2(const KF_REGION* block, uint8_t* out);
int kflStatSetAllRegionV2(KF_REGION* block, PktView in);
int kflStatGetRefRegion(const KF_REGION* block, uint8_t* out);
int kflStatGetRefRegionV2(const KF_REGION* block, uint8_t* out);
int kflStatSetRefRegion(KF_REGION* block, PktView in);
int kflStatSetRefRegionV2(KF_REGION* block, PktView in);
uint16_t kflRegConvMainRegionToBitmap(PktView in);
uint64_t kflRegConvBitmapToMainRegion(uint64_t mask);
uint16_t kflRegConvMainRegionToBitmapV2(PktView in);
uint64_t kflRegConvBitmapToMainRegionV2(uint64_t mask);
void kflStatConvMainToProtRegionV2(uint64_t mask, uint8_t* out);
uint16_t kflStatConvProtToMainRegionV2(PktView in);
void kflStatGetRegionId(int channel, int value, uint8_t* out);
bool kflRegInsideRegionGet(int from, int to, int* out_from, int* out_to);
bool kflRegInsideStoreRegionSet(int from, int to, int* out_from, int* out_to);
bool kflRegInsideRecallRegionSet(int from, int to, int* out_from, int* out_to);
int kflGetFieldID();

// The group handlers of the status, register, edit and run commands.
// An empty read handler gives the no-operation answer; an empty write
// handler ignores the command.
typedef void (*KfCmdHandler)(int port, const uint8_t* command, int length, KF_REGION* region);
struct KfGroupHandlers {
  KfCmdHandler kfcStatReadV2 = nullptr;
  KfCmdHandler kfcStatWrite = nullptr;
  KfCmdHandler kfcRegReadV2 = nullptr;
  KfCmdHandler kfcRegWriteQue = nullptr;
  KfCmdHandler kfcEditReadV2 = nullptr;
  KfCmdHandler kfcEditWrite = nullptr;
  KfCmdHandler kfcRunReadV2 = nullptr;
  KfCmdHandler kfcRunWrite = nullptr;
};
KfGroupHandlers& KfCmd_Handlers();

// What the dispatch calls in the timeline.  Empty: the answer is dropped.
struct KfCtrlLinks {
  void (*TLKF_PnlCmdDecode)(const uint8_t* answer, int length) = nullptr;
};
KfCtrlLinks& KfCtrl_Links();

// Back to the start state (tests).
void KfCtrl_ResetForTest();
