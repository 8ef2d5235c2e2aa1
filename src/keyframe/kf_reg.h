// Register commands: the command queue, the checks made on arrival, the
// hand-over of a command to its channels as a pending request, the
// background and foreground steps that run and finish it, and the read
// answers on register attributes and labels.
#pragma once
#include <cstdint>

#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_store.h"

// Register request codes (`regCmd`, index into `kfregfunc`).
enum KfRegCmd : uint8_t {
  KF_REG_NOP = 0, KF_REG_STORE = 1, KF_REG_RECALL = 2, KF_REG_COPY = 3, KF_REG_MOVE = 4, KF_REG_DELETE = 5,
  KF_REG_MERGE = 6, KF_REG_SWAP = 7, KF_REG_LOCK = 8, KF_REG_UNLOCK = 9, KF_REG_DISSOLVE = 10, KF_REG_ATTR = 11,
  KF_REG_CONVERT = 12, KF_REG_STORE_UNDO = 13, KF_REG_RECALL_UNDO = 14, KF_REG_RECALL_BUF = 15,
  KF_REG_FORCE_DELETE = 16
};
constexpr int kKfRegFuncs = 17;
// An operation on one channel; true when it succeeded.  An empty entry is
// an operation not carried out here (logged).
typedef bool (*KfRegFunc)(int channel);
extern KfRegFunc kfregfunc[kKfRegFuncs];

// Recall location tables (-1 none) and the control table of each channel's last recall.
extern int16_t nInsideChFrom[16], nInsideRegFrom[16], nInsideChTo[16], nInsideRegTo[16];
extern int16_t nInsideChCurrent[16], nInsideRegCurrent[16];
extern uint8_t RecallTableID[16];
// The debugger's one-shot answer trace: the command id to trace, -1 none.
extern int kfcDbgAnsCmdId;
void kfcDbgAnsSet(int code);
// The debugger's names for it.
void kfcdbgansset(int code);
void kfcdbgans(int code);
// The trace: an answer whose command byte (just before `index`, the first
// data byte) is the traced id is logged once ("TxByte:...") and the trace ends.
void kfcDbgAnsPrint(const uint8_t* answer, int index, int length);
// Frames a keyframe answer {01, length, A2, F0, code, data} into `out`
// (n + 7 bytes) and passes it through the trace; the bytes written.
int kfcAnsFrame(uint8_t* out, uint8_t code, const uint8_t* data, int n);

void kfcRegInit(int channel);
// Creates (or flushes) the command queue; read flag 1, version 1, counters 0.
void kfcRegBufInit();

// Entry of every register write command from the dispatch.
// (The region is the dispatch's; register commands name their own.)
void kfcRegWriteQue(int port, const uint8_t* command, int length, KF_REGION* region = nullptr);
// Checks a command and hands it to its channels (first generation / version 2).
void kfcRegWrite(int port, const uint8_t* command, int length);
void kfcRegWriteV2(int port, const uint8_t* command, int length);
// Background: takes at most one queued command and runs it once the
// channels it waits for are idle.
void kfcRegBkGdQue();
void kfcRegBkGd(int channel);
// Foreground (timeline thread): finishes a done register command.
void kfcRegMain(int channel);
// Builds and sends a read answer; nothing for a region without channels.
// `length` is the packet's length field, two more than the command's
// bytes: a command too short for its code's region and register is
// dropped (logged).
void kfcRegReadV2(int port, const uint8_t* command, int length, KF_REGION* region = nullptr);

// Summary of a register: the first keyframe's position (delay plus one
// hour) and after it the position following each keyframe, and the data
// DTB of each keyframe in track order (at most 99, the rest -1).
constexpr int kKfSummaryKfs = 99;
struct KfRegSummary {
  int32_t pos[kKfSummaryKfs + 1];
};
bool kfRegGetEfcbStruct(const KF_EFCB* efcb, KfRegSummary* summary, int32_t* dtbList);
// The summary of a used register 1-250 (track 0 only); false otherwise.
bool kfRegStructGet(int channel, int reg, int track, KfRegSummary* summary, int32_t* dtbList);
// The same for the channel's current descriptor (track 0 only).
bool kfRegTrackStructGet(int channel, int track, KfRegSummary* summary, int32_t* dtbList);

int kfcRegRecallCountGet(int channel);
bool kfRegRecallCheck(int channel);
// True once register `reg` is the channel's current register and no
// recall is under way on it.  While a recall of `reg` still waits (in the
// timeline's queue or the register ring), the register current before
// answers, so the recall counts as not yet done.
bool kfRegRecalled(int channel, int reg);
KF_EFCB* kfRegCrntEfcbGet(int channel);
// Fails (logged) unless 0 <= from, to <= 250, destination >= 1 and the
// destination range ends at 250 or below.
bool kflRegAreaCheck(int from, int to, int destination);

// Number of queued records not yet taken (tests and the debugger).
int kfcRegQueBytes();
void KfReg_ResetForTest();
