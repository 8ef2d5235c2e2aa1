// Attribute DTBs of the registers: the rewind and special attribute DTBs a
// device, P-BUS, GPI or timeline macro register carries outside its
// keyframe tracks, and what a register copy or free does with them.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// Frees the destination's rewind attribute DTB before a register copy;
// false unless both channels are of one kind among devices, P-BUS, GPI
// and timeline macro.  For register 0 the channel's rewind tallies are queued.
bool kflRegCopyEfcbTriggerSetBefore(int srcChannel, int dstChannel, int dstReg);
// Gives the destination its own copy of the source's rewind attribute DTB
// (-1 when the source has none); same kinds and tallies as above.
bool kflRegCopyEfcbTriggerSetAfter(int srcChannel, int srcReg, int dstChannel, int dstReg);
// Frees both attribute DTBs of a register of channels 0-14; false for 15.
bool kflInitEfcbTriggerSet(int channel, int reg);

// ---- attribute DTBs of the store -------------------------------------------------------------
// Attribute ids: 0 rewind, 1 special (a descriptor's DTBs), 2 first keyframe (the buffer only).
enum : int { KF_ATTR_REWIND = 0, KF_ATTR_SPECIAL = 1, KF_ATTR_1ST_KF = 2, KF_ATTR_IDS = 3 };
// The rewind or special attribute DTB of a register of channels 0-14; null when absent.
uint8_t* kfl_getAttrDTB(int channel, int reg, int id);
// A copy of its first `size` bytes (at most the channel's DTB size) taken
// under the store lock, for a reader on a thread that holds no store
// operation (a recall on "Bkgd" frees and replaces the DTB); false, and
// `out` untouched, when the register has none.
bool kfl_copyAttrDTB(int channel, int reg, int id, void* out, size_t size);
// Writes a whole attribute DTB (taking one first) and queues the tallies;
// 0, or -1 when no DTB could be taken or for a bad argument.
int kfl_setAttrDTB(int channel, int reg, int id, const uint8_t* source);
// A device register: the action byte, with part 2 also the start
// timecode, with part 3 also the stop timecode (and their tallies).
int kfl_setAttrDTBRegPart(int device, int reg, int id, const uint8_t* data, int part);
// The attribute DTB of a channel's current descriptor (null when absent);
// the device form takes the first device of a 16-bit mask.
uint8_t* kfl_VTRRegAttrGet(uint16_t deviceMask, int id);
// A copy of a device's current attribute DTB (at most its size) taken
// under the store lock, for a thread that holds no store operation;
// false, and `out` untouched, when there is none.
bool kfl_copyVTRRegAttr(int device, int id, void* out, size_t size);
uint8_t* kfl_PBusRegAttrGet(int id);
uint8_t* kfl_GpiRegAttrGet(int id);
uint8_t* kfl_TLMacroRegAttrGet(int id);
// The working registers' records.  The engine's foreground pass copies
// the keyframe in between into them under the store lock, so every other
// reader and writer holds that lock (`KfStoreLock lock(KfStore_Mutex())`,
// kf_store.h) for its copy in or out.
uint8_t* kfl_GetWorkBufVtrDTB(uint16_t deviceMask);
// A copy of a device's working record (at most its size) taken under the
// store lock; false for a bad device.
bool kfl_copyWorkBufVtrDTB(int device, void* out, size_t size);
uint8_t* kfl_GetWorkBufPBusDTB();
uint8_t* kfl_GetWorkBufGpiDTB();
uint8_t* kfl_GetWorkBufTLMacroDTB();
// Writes into the working register's attribute DTB (whole or one part),
// taking one from the work pool first; `workModified` 1 and the tallies.
void kfl_VTRRegAttrWrite(int device, int id, const uint8_t* source);
void kfl_PBusRegAttrWrite(int id, const uint8_t* source);
void kfl_GPIRegAttrWrite(int id, const uint8_t* source);
void kfl_TLMacroRegAttrWrite(int id, const uint8_t* source);
void kfl_VTRRegAttrWritePart(int id, int device, int part, const uint8_t* data);
void kfl_PBusRegAttrWritePart(int id, int part, const uint8_t* data);
void kfl_GpiRegAttrWritePart(int id, int part, const uint8_t* data);
// Engine start: every device's working register gets a cleared rewind attribute DTB.
void kflInitRewAttr();
// Adds a first keyframe (duration 30, pause 0, data `dtb`) to an empty
// register; false (logged) when the register already has keyframes.
bool pnlBkgd_1stKFInsert(int channel, int reg, const uint8_t* dtb);
struct KfChReg {
  int channel, reg;
};
bool pnlBkgd_1stKFInsertEFCB(const KfChReg* target, const uint8_t* dtb);

// ---- the dual attribute buffer ----------------------------------------------------------------
// Regions 0-11 devices, 12 P-BUS, 13 GPI, 14 timeline macro; slot = region x 3 + id.
constexpr int kAttrRegions = 15, kAttrSlots = kAttrRegions * KF_ATTR_IDS;
constexpr int kAttrPbusRegion = 12, kAttrGpiRegion = 13, kAttrTLMacroRegion = 14;
struct TL_EffAttrBuf {
  uint8_t dtb[kAttrSlots][96];
  uint8_t pending[kAttrSlots];
  uint32_t part[kAttrSlots];
};
struct TL_DualEffAttrBuf {
  TL_EffAttrBuf side[2];
  int write;  // the write side; the other one is read
};
// The process-wide buffer, made on first use.
TL_DualEffAttrBuf* TL_DualEffAttrBuf_getStrct();
void TL_DualEffAttrBuf_memfree();
// A writer's get-change-notify sequence runs under this lock, which the
// swap takes too: an edit never straddles a swap.
class TlEffAttrWrite {
 public:
  TlEffAttrWrite();
  ~TlEffAttrWrite();
  TlEffAttrWrite(const TlEffAttrWrite&) = delete;
  TlEffAttrWrite& operator=(const TlEffAttrWrite&) = delete;
};
uint8_t* TL_DualEffAttrBuf_GetWriteAttr(int region, int id);
void TL_DualEffAttrBuf_NotifyWriteAttr(int region, int id);
void TL_DualEffAttrBuf_NotifyWriteAttrPart(int region, int part, int id);
void TL_DualEffAttrBuf_insertVTRPlayDTB1st(int device);
uint8_t* TL_DualEffAttrBuf_getReadAttr(TL_DualEffAttrBuf* buffer, int region, int id);
uint32_t* TL_DualEffAttrBuf_getReadTarget(TL_DualEffAttrBuf* buffer, int region, int id);
bool TL_WriteTarget_isAll(uint32_t bitmap);
bool TL_WriteTarget_get(uint32_t bitmap, int part);
void TL_DualEffAttrBuf_notifyReadAttr(TL_DualEffAttrBuf* buffer, int region, int id);
void TL_DualEffAttrBuf_notifyReadAttrPart(TL_DualEffAttrBuf* buffer, int region, int part, int id);
void TL_DualEffAttrBuf_swap(TL_DualEffAttrBuf* buffer);
uint8_t* TL_RgnAttrBuf_getDTB(TL_EffAttrBuf* side, int slot);
uint32_t* TL_RgnAttrBuf_getTarget(TL_EffAttrBuf* side, int slot);
void TL_RgnAttrBuf_notifyAttrAccess(TL_EffAttrBuf* side, int slot);
void TL_RgnAttrBuf_notifyAttrAccessPart(TL_EffAttrBuf* side, int slot, int part);

// ---- the commit -------------------------------------------------------------------------------
// Commits the read side's slots of one attribute id (P-BUS, devices, GPI,
// timeline macro) into the working registers.
void kfAttrCommit(int id);
void kfAttrSwap();
// Set while the background commits that region's attribute of an id.
extern std::atomic<uint8_t> pnlBkgd_pbusEffAttrAccessing[KF_ATTR_IDS];
extern std::atomic<uint8_t> pnlBkgd_vtrEffAttrAccessing[KF_ATTR_IDS][12];
extern std::atomic<uint8_t> pnlBkgd_gpiEffAttrAccessing[KF_ATTR_IDS];
extern std::atomic<uint8_t> pnlBkgd_tlmacroEffAttrAccessing[KF_ATTR_IDS];

// What the attribute work calls in the device control's menu tallies
// (empty: nothing is queued).
struct KfAttrLinks {
  void (*DEV_vtrRegAttrTallyBackAllElement)(int device, int reg) = nullptr;
  void (*DEV_pbusRewEvntTallyRequest)(int id, int reg, int point) = nullptr;  // point 1-24
  void (*DEV_gpiRewEvntTallyRequest)(int reg, int output) = nullptr;          // output 1-8
  void (*TLMacro_RewEvntTallyRequest)() = nullptr;
  void (*TLMacro_RewExtendedTallyRequest)() = nullptr;
  void (*DEV_vtrActionTallyRequest)(int device, int reg) = nullptr;
  void (*vtrStartTCTallyRequest)(int device, int reg) = nullptr;
  void (*DEV_vtrStopTCTallyRequest)(int device, int reg) = nullptr;
  void (*DEV_vtrVariableTallyRequest)(int device, int reg) = nullptr;
  void (*DEV_vtrFilenameTallyRequest)(int device, int reg) = nullptr;
};
KfAttrLinks& KfAttr_Links();
// Queues the rewind tallies of a channel's working register (devices 0-11,
// P-BUS 12, GPI 13, timeline macro 14).
void kflAttrRewTallies(int channel);
// Back to the start state (tests).
void KfAttr_ResetForTest();
