// The keyframe store: 16 channels of 255 effect registers, each a
// descriptor and two chained tracks (durations, keyframe data), kept in
// the resume region of the setup master image so that a resume start
// finds them as they were.  The free maps and the per-channel state are
// static and rebuilt at every start.
#pragma once
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/pi_mutex.h"

static_assert(std::endian::native == std::endian::little, "the store is little-endian and read in place");

// The store lock.  The store is worked from "Timeline" (the panel mirror's
// commands and answers, the foreground pass), "Bkgd" (the background
// pass), "File IF" (register files) and "Panel Main" (macro editing); each
// holds this lock for one operation on the store, in memory only (a file
// is read before and written after).  It is also the panel mirror's lock
// (the engine's answers are decoded into the mirror from inside a store
// operation, and the mirror's passes hand commands to the store), so that
// the two can never be taken in opposite orders.  Recursive, and with
// priority inheritance: a field-clock thread waiting on it lends its
// priority to the holder.
PiRecursiveMutex& KfStore_Mutex();
using KfStoreLock = std::lock_guard<PiRecursiveMutex>;

namespace kfstore {
constexpr int kChannels = 16;
constexpr int kRegs = 255;          // 0 work, 1-250 stored, 251-254 special
constexpr int kLastStoredReg = 250;
constexpr int kMaxKf = 99;          // keyframes of one register
constexpr int kNodes = 30060;       // list nodes and duration sub-DTBs
constexpr int kDevChannels = 12;
constexpr int kDtbs = 1404;         // DTBs of a channel's array (not 15)
constexpr int kMacroDtbs = 9000;    // DTBs of channel 15
constexpr int kRegPoolEnd = 1000, kMacroRegPoolEnd = 5000;  // register pool: 0 .. end-1

// Byte offsets from the start of the resume region.
constexpr size_t kHeaderOff = 1209744;
constexpr size_t kEfcbremOff = 1209872;
constexpr size_t kEfcbOff = 1213952;
constexpr size_t kEfcbSize = 92, kChannelEfcbStride = kRegs * kEfcbSize;
constexpr size_t kDtbLstOff = 1589312;
constexpr size_t kSubDtbDurOff = 1950032;
constexpr size_t kDevMainOff = 2130392, kDevChannelStride = (kDtbs + 1) * 40;
constexpr size_t kPbusMainOff = 2804792, kWrkPbusOff = 2939576;
constexpr size_t kGpiMainOff = 2939672, kWrkGpiOff = 2962136;
constexpr size_t kMacroMainOff = 2962152, kWrkMacroOff = 3142152;
constexpr size_t kTLMacroMainOff = 3142172, kWrkTLMacroOff = 3147788;
constexpr size_t kStoreEnd = 3147792;
constexpr uint32_t kStoreVersion = 1, kStoreMagic = 0x506D6763, kStoreDataSize = 1937920;

static_assert(kEfcbremOff == kHeaderOff + 128);
static_assert(kEfcbOff == kEfcbremOff + 16 * 255);
static_assert(kChannelEfcbStride == 23460);
static_assert(kDtbLstOff == kEfcbOff + 16 * kChannelEfcbStride);
static_assert(kSubDtbDurOff == kDtbLstOff + kNodes * 12);
static_assert(kDevMainOff == kSubDtbDurOff + kNodes * 6);
static_assert(kDevChannelStride == 56200);
static_assert(kPbusMainOff == kDevMainOff + 12 * kDevChannelStride);
static_assert(kWrkPbusOff == kPbusMainOff + kDtbs * 96);
static_assert(kGpiMainOff == kWrkPbusOff + 96);
static_assert(kWrkGpiOff == kGpiMainOff + kDtbs * 16);
static_assert(kMacroMainOff == kWrkGpiOff + 16);
static_assert(kWrkMacroOff == kMacroMainOff + kMacroDtbs * 20);
static_assert(kTLMacroMainOff == kWrkMacroOff + 20);
static_assert(kWrkTLMacroOff == kTLMacroMainOff + kDtbs * 4);
static_assert(kStoreEnd == kWrkTLMacroOff + 4);
static_assert(kStoreEnd - kEfcbremOff == kStoreDataSize);
}  // namespace kfstore

// Track record inside a descriptor.
struct KF_TRACK {
  int16_t head;   // first keyframe's list node, -1 empty
  int16_t tail;   // last keyframe's list node, -1 empty
  uint8_t off;    // 0: the track takes part in runs and status
  uint8_t kind;   // 1 on track 0, the channel's kind on track 1; 0xFF undefined
  uint8_t reserved[4];
  int16_t spare;  // -1 after initialisation
};
static_assert(sizeof(KF_TRACK) == 12);

// Register descriptor.
struct KF_EFCB {
  uint8_t label[8];
  uint16_t fileAttr;  // bit 0: locked
  int16_t count;      // keyframes
  uint32_t effDur;
  uint32_t delay;
  uint16_t effAttr;
  uint16_t pauseN;
  uint32_t pause[7];
  uint16_t dissolve;  // bit 15 on, bits 14-0 frames
  uint16_t zero;
  KF_TRACK track[2];
  int16_t rewAttr;    // rewind attribute DTB, -1 none
  int16_t spAttr;     // special attribute DTB, -1 none
  uint8_t reserved[4];
  uint8_t loopEnd, loopStart, loopCount, loopFlags;
};
static_assert(sizeof(KF_EFCB) == 92);
static_assert(offsetof(KF_EFCB, fileAttr) == 8 && offsetof(KF_EFCB, count) == 10 && offsetof(KF_EFCB, effDur) == 12);
static_assert(offsetof(KF_EFCB, delay) == 16 && offsetof(KF_EFCB, effAttr) == 20 && offsetof(KF_EFCB, pauseN) == 22);
static_assert(offsetof(KF_EFCB, pause) == 24 && offsetof(KF_EFCB, dissolve) == 52 && offsetof(KF_EFCB, zero) == 54);
static_assert(offsetof(KF_EFCB, track) == 56 && offsetof(KF_EFCB, rewAttr) == 80 && offsetof(KF_EFCB, spAttr) == 82);
static_assert(offsetof(KF_EFCB, loopEnd) == 88 && offsetof(KF_EFCB, loopFlags) == 91);

// List node; a free node holds -1 in all three.
struct KF_DTBLST {
  int32_t prev, next, dtb;
};
static_assert(sizeof(KF_DTBLST) == 12);

// Duration sub-DTB (kind 1).
struct KF_SUBDTB_DUR {
  int16_t dur;
  uint8_t pause;
  uint8_t reserved[3];
};
static_assert(sizeof(KF_SUBDTB_DUR) == 6);

constexpr uint8_t KF_REM_FREE = 255, KF_REM_USED = 1;

// Per-channel state (memory only).
struct KF_INFO {
  KF_EFCB* curEfcb;
  int16_t curReg;
  int32_t nbr[2][4];  // list nodes of the previous, current, next and after-next keyframe per track
  int16_t curKf;      // 1-based, 0 none, -1 after initialisation
  float lastKfPos;
  double curPos[2];
  double fraction;
  uint8_t ctrlTbl;    // 0-7, 255 none
  float runStep, runSpeed;
  uint8_t stopNextKf, runDirection;
  uint8_t inbetweenRefresh;
  std::atomic<uint8_t> runState;  // 1 while running (read by the background pass)
  uint8_t hasMoved, runMode, motionStatus;
  std::atomic<uint8_t> editPos;  // also read and moved on by the background pass (macro channel)
  uint8_t onKf;
  uint8_t kfChanged, kfMarker, workModified;
  // Edit mode and the handed-over edit are also read (and dropped) by the
  // background pass.
  std::atomic<uint8_t> editMode, editCmd;
  uint8_t regCmd;
  uint64_t editTrack;  // the tracks of the edit handed over
  uint8_t durMode;              // 0 variable, 1 constant keyframe durations
  // The edit request: its control table, its value in frames, and the
  // edit area (positions from one hour and the index bytes).
  uint8_t editTbl;
  int32_t editValue;
  double areaStart, areaEnd;
  uint8_t areaStartSub, areaEndSub;
  // The pending register request (set when a register command is handed
  // over, read by the background step).
  int16_t rangeFrom, rangeTo, destReg;
  uint64_t regionBits, destRegionBits;
  uint8_t copyMode;             // bit 0 keyframe data, bit 1 label
  uint16_t attrValue, attrMask;
  uint8_t recallSetting;        // low 4 bits recall mode, bit 4 auto insert
  uint8_t recallMode;           // 4: no recall in progress
  uint8_t autoInsert, queuedAutoInsert, videoModeStat;
  // 0 idle, 1/2 edit queued/done, 5 edit taken by the background pass,
  // 3/4 register command queued/done
  std::atomic<uint8_t> cmdStage;
  uint8_t pasteValid, statusRefresh;
  std::atomic<uint8_t> writing;
  uint8_t rewindOnRun, autoReverse, effAttr, runToEnd, loopCount, inKfLoop;
  double spanStart;
  // The motion: start and stop target, the tracks still moving, the recall dissolve.
  float runFrom, runTo;
  uint16_t runTracks;
  uint8_t dissolveOn;
  int16_t dissolveCount, dissolveLength;
  int32_t curKfPos;
  uint8_t editAuto;
  // A standby the background asks for, made by the foreground step that
  // finishes the command (the run state belongs to the timeline thread).
  uint8_t standbyPending, standbyTable;
  float standbyPos;
};

// ---- kinds ----------------------------------------------------------------------------------
extern const uint8_t g_ch_to_kind[16];
// The channel's DTB kind; 0xFFFFFFFF (logged) for a channel of 16 or more.
uint32_t Get_g_ch_to_kind(int channel);
// DTB size of the channel's kind; 0 above 15.
int kfl_getDTBSize(int channel);
// Size of a kind 1-6; 0 for another.
int kfl_kindSize(int kind);

// ---- areas ------------------------------------------------------------------------------------
// Places every area from the setup store's resume region; false (areas
// unset) while the region is not mapped.
bool kflAllocArea();
bool kfStore_Placed();
uint8_t* kfStore_Header();
uint8_t* kfStore_Efcbrem(int channel);  // row of 255 bytes (channel 0 for a bad one)
KF_EFCB* kfStore_Efcb(int channel, int reg);  // nullptr for a bad channel or register
KF_DTBLST* kfStore_Node(int node);            // nullptr outside 0..30,059
KF_SUBDTB_DUR* kfStore_SubDur(int index);     // nullptr outside 0..30,059
// List node of keyframe k (from 0) on a descriptor's track 0..1; -1 past
// the end, from the 100th keyframe on or at a link outside the nodes.
int kfStore_KfNode(const KF_EFCB* efcb, int track, int k);
// DTB of keyframe k (from 0) on a register's track; -1 none.
int kfStore_KfDtb(int channel, int reg, int track, int k);
// Bytes of DTB `index` of `kind`: kind 1 a duration sub-DTB; kinds 2-6
// only on a channel of that kind and below the channel's DTB count (the
// work DTB excluded); nullptr otherwise.
uint8_t* kfStore_DtbBytes(int channel, int index, int kind);
uint8_t* kfStore_DtbLstrem();                 // 30,060 free-map bytes
uint8_t* kfStore_SubDtbDurrem();
extern uint8_t g_macro_init_mode;
extern KF_INFO Kfinfo[16];

// Bound-checked accessors.  A bad argument is logged (at most 10 times per
// accessor and kind of fault) and gets a zeroed scratch entry outside the
// store, never a live entry.
uint8_t* Getp_dtbDevMain(int channel, int index);
uint8_t* Getp_dtbPbusMain(int sub, int index);
uint8_t* Getp_dtbGpiMain(int sub, int index);
uint8_t* Getp_dtbTLMacroMain(int sub, int index);
uint8_t* Getp_dtbMacroMain(int sub, int index);
uint8_t* Getp_subDtbDevMainRem(int channel);
uint8_t* Getp_subDtbPbusMainRem(int sub);
uint8_t* Getp_subDtbGpiMainRem(int sub);
uint8_t* Getp_subDtbMacroMainRem(int sub);
uint8_t* Getp_subDtbTLMacroMainRem(int sub);
void Set_subDtbDevMainRem(int channel, int index, uint8_t value);
void Set_subDtbPbusMainRem(int sub, int index, uint8_t value);
void Set_subDtbGpiMainRem(int sub, int index, uint8_t value);
void Set_subDtbTLMacroMainRem(int sub, int index, uint8_t value);
void Set_subDtbMacroMainRem(int sub, int index, uint8_t value);
uint8_t Get_subDtbMacroMainRem(int sub, int index);
uint8_t* Getp_wrkDevMain(int channel);
uint8_t* Getp_wrkPbusMain();
uint8_t* Getp_wrkGpiMain();
uint8_t* Getp_wrkMacroMain();
uint8_t* Getp_wrkTLMacroMain();
// DTB `index` of a channel 0..15 through its kind's accessor; nullptr above 15.
uint8_t* kfl_getDtbAdr(int channel, int index);
// Free map of a channel's DTB array (1,404 or 9,000 bytes); nullptr above 15.
uint8_t* kfl_getDtbRem(int channel);
// DTBs in the channel's array (1,404 or 9,000); 0 above 15.
int kfl_getDtbCount(int channel);

// ---- descriptor fields --------------------------------------------------------------------------
uint8_t* kfl_getLabel(int channel, uint16_t reg);
void kfl_setLabel(int channel, uint16_t reg, const uint8_t* label);
uint16_t kfl_getFileAttr(int channel, uint16_t reg);
void kfl_setFileAttr(int channel, uint16_t reg, uint16_t value);
int16_t kfl_getTotalKF(int channel, uint16_t reg);
void kfl_setTotalKF(int channel, uint16_t reg, int16_t value);
uint32_t kfl_getEffDur(int channel, uint16_t reg);
void kfl_setEffDur(int channel, uint16_t reg, uint32_t value);
uint32_t kfl_getDelay(int channel, uint16_t reg);
// Writes only a changed value, then asks for the menu's delay tally.
void kfl_setDelay(int channel, uint16_t reg, uint32_t value);
uint16_t kfl_getEffAttr(int channel, uint16_t reg);
void kfl_setEffAttr(int channel, uint16_t reg, uint16_t value);
uint16_t kfl_getPauseNum(int channel, uint16_t reg);
void kfl_setPauseNum(int channel, uint16_t reg, uint16_t value);
uint32_t kfl_getPause(int channel, uint16_t reg, int i);
void kfl_setPause(int channel, uint16_t reg, int i, uint32_t value);
void kflStatLabelRead(int channel, uint16_t reg, uint8_t* label);
// Writes the label of a register holding a keyframe (and the working
// register's when it is the current one); false otherwise.
bool kflStatLabelWrite(int channel, uint16_t reg, const uint8_t* label);

// ---- start-up ---------------------------------------------------------------------------------
void kfInitRegister();   // the setup store creates the store
void kflInitRegister();  // every register emptied, header written
void kfInitFirst();      // engine start (timeline thread initialisation)
void kflInitFirst();
void kfcInitEfcb(int channel, int reg);
void kflInitEfcb(int channel, int reg);
void kfcInitWork(int channel);
void kfInitLabel(int channel, int reg);
void kfInitDtbList(int node);
int kfcInitDtbList2(int node);  // the node's next link, then frees it
void kfInitDtbListAll();
void kflInitWork();
void kflInitEfcbCheck();
// 0, or the error 1-12 of the first damaged register of the channel.
int kflInitEfcbCheckBody(int channel);
void kfbcopy(const void* src, void* dst, int length);
void kfbzero(void* buf, int length);

// Frees both attribute DTBs of a register (channels 0-14).
void kfFreeAttrDtbs(int channel, int reg);
// Frees both tracks' nodes and their DTBs (at most 99 per track, stopping
// at a bad link) and sets the heads and tails to -1.
void kfFreeTracks(int channel, int reg);
// Frees one keyframe's list node of track t and its DTB; the node's next link.
int kfFreeKfNode(int channel, int track, int node);

// True while an edit command of the channel is queued or done (stage 1 or 2).
bool kfEditBusyCheck(int channel);
// The channel's `writing` flag.
uint8_t kfInfoWritingGet(int channel);

// ---- misc ---------------------------------------------------------------------------------------
void kfcRunModeGet(int channel, uint8_t* out);
bool kflDbgRPrint();
void kfDbgRVersion(uint8_t* buffer);
// The keyframe module's debug switch word (bit 0: register prints).
extern volatile uint32_t kfDebugSwitch;

// What the store calls in other subsystems (empty: nothing, the head only).
struct KfStoreLinks {
  void (*DEV_vtrDelayTallyRequest)(int channel) = nullptr;
};
KfStoreLinks& KfStore_Links();

// Back to the unplaced state (tests): no channel keeps a register of
// the store it lets go.
void KfStore_ResetForTest();
