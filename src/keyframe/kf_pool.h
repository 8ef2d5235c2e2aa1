// Allocation from the keyframe store's pools (list nodes, duration
// sub-DTBs, each channel's DTB array split into register and work pools),
// the register maps the menu reads, and the register track input and
// output of the panel data files with its reservation interlock.
#pragma once
#include <cstdint>

// One allocation request and its result.
struct KF_ADD_DTB {
  int16_t node;    // list node taken
  int16_t unused;
  int16_t dtb;     // DTB taken, -1 none
  uint16_t kind;   // 1-6; 0 none; 0xFFFF after free
};
static_assert(sizeof(KF_ADD_DTB) == 8);

// Register track cursor of the file codecs.
struct _KF_IOREG_V {
  int16_t cursor;   // -2 not started, -1 end of track, else a list node
  uint16_t format;  // 0x300 after a read; a write needs 0x200 or 0x300
  uint16_t ch;
  int16_t reg;
  uint16_t track;   // 0 durations, 1 keyframe data
  int16_t count;    // bytes last read
  uint8_t* buffer;
  int32_t error;
  int32_t kind;
  int32_t capacity;  // bytes the buffer holds (reads and writes never pass it)
};

// Cursor error codes.
enum KfIoError : int32_t {
  KFIO_OK = 0, KFIO_BAD_CH = 1, KFIO_BAD_REG = 2, KFIO_NO_KIND = 3, KFIO_NO_ROOM = 4, KFIO_END = 6, KFIO_FORMAT = 7
};

// ---- allocation -----------------------------------------------------------------------------
int kflGetBlankDtbReg(int channel, KF_ADD_DTB* req);
int kflGetBlankDtbWork(int channel, KF_ADD_DTB* req);
int kflNewBlankDtbRegList(int channel, KF_ADD_DTB* req);
int kflNewBlankDtbWorkList(int channel, KF_ADD_DTB* req);
// A run of takes (a register copy's): while one is open, each search of a
// map goes on after the entry the run took last in that map, instead of
// reading the used part of the map again for every keyframe (the list
// node and duration maps hold 30,060 entries each, the macro channel's
// cells 9,000).  With nothing freed in between, every entry below the one
// taken last is in use, so the search finds the same lowest free entry as
// one from the start; a free inside the run (a failing copy giving back
// what it took) sends the searches back to the start.  The run holds the
// store lock; runs nest (the outermost one counts).
class KfTakeRun {
 public:
  KfTakeRun();
  ~KfTakeRun();
  KfTakeRun(const KfTakeRun&) = delete;
  KfTakeRun& operator=(const KfTakeRun&) = delete;
};
// A list node, duration sub-DTB or DTB was freed: an open run searches
// from the start again.
void kflTakeRunFreed();
// The pool a register takes from: true for the register pool (1-250).
inline bool kflRegUsesRegPool(int reg) { return reg >= 1 && reg <= 250; }
void kflDtbSetUsed(int channel, int index, int kind, uint8_t value);
void kflInitDtbNum(int channel, int index, int kind);
void kflClearDtbNum(int channel, int index, int kind);
void kflCopyDtb(int src_ch, int dst_ch, int src, int dst, int kind);
int kflGetTotalBlankDtbReg(int channel, int flag);
int kflGetRemainDtb(int channel, int flag);
bool kflIsAbleToSetRewAttr(int channel);
bool kfl_checkAttr(int channel);
// Fills a new keyframe's two DTBs (duration, data) from the channel's work.
void kflInput(int channel, KF_ADD_DTB* pair);
// The macro channel's work event: the macro cell write buffer's read slot
// as last published, copied into the store's own buffer.  Held by the
// store's lock: the caller holds it while it reads the cells.
const uint8_t* kfl_takeMacroWorkEvent();
// The work event as the last take left it (an insertion's check takes it,
// its input copies that same event into the new keyframe).
const uint8_t* kfl_macroWorkEvent();

// Frees a register: when it is 0 or used, its attribute DTBs, both chains
// and its descriptor, and its used mark; in every case it gets its default
// label and register 0 stays marked used.
void kfRegFree(int channel, int reg);

// ---- register maps ----------------------------------------------------------------------------
int kflRegExistMapGet(int channel, uint8_t* map);
int kflRegLockMapGet(int channel, uint8_t* map);
bool kfpRegIsEmpty(int channel, int reg);

// ---- track input and output ---------------------------------------------------------------------
bool kflIoRegReadStart(_KF_IOREG_V* io);
bool kflIoRegWriteStart(_KF_IOREG_V* io);
bool kflIoRegReadEnd(_KF_IOREG_V* io);
// Clears the write mark; a register whose tracks differ in length, pass
// 99 keyframes or disagree with its count is freed (logged).
bool kflIoRegWriteEnd(_KF_IOREG_V* io);
bool kflIoRegReadReserve(int channel, int reg);
bool kflIoRegWriteReserve(int channel, int reg);
void kflIoRegReadRelease(int channel, int reg);
void kflIoRegWriteRelease(int channel, int reg);
void kflIoRegPrepare(int channel, int reg);
bool kflIoRegTrackRead(_KF_IOREG_V* io);
bool kflIoRegTrackWrite(_KF_IOREG_V* io);
bool kflIoRegInfoRead(_KF_IOREG_V* io);
bool kflIoRegInfoWriteMacro(_KF_IOREG_V* io);
void kflIoRegInit();
void kflIoRegInitReg(int channel, int reg);
// While the channel's register command 15 is queued: a deletion progress
// report is pending for the channel.
void kflIoRegChangeTriggerSet(int channel);
uint16_t kflIoDeleteRequests();
void kflIoDeleteRequestClear(int channel);
void kflIoCheckPowerFlagOn();
void kflIoCheckPowerFlagOff();
void kflIoSetTimecode();
// Both marks of a register (bit 0 read, bit 1 write): file side, panel side.
uint8_t kflIoMainReserveGet(int channel, int reg);
uint8_t kflIoTaskReserveGet(int channel, int reg);
// Nodes on a register's track (stops at a bad link or after 100).
int kflTrackLength(int channel, int reg, int track);
