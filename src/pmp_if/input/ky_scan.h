// Input scan: the controllers' input records are written into a live
// image per line and unit on "PMP Rx"; once per field (sub-tick 4) the
// "PMP Scan" thread snapshots the images, finds the changes and posts
// physical device messages: switch events to the Panel Main queue
// (unit id + 1010), analogue events to the Panel Main V queue (+1020).
#pragma once
#include <cstddef>
#include <cstdint>

#include "model_fmt/lgdev_fmt.h"
#include "pmp_if/ky_config.h"

constexpr int KYKS_IMAGE_SIZE = 33;   // bytes of one unit image
constexpr int KYKS_SWITCH_MAX = 96;   // switch sequence ids 1 to 96
constexpr int KYKS_SWITCH_BYTES = 12;
constexpr int KYKS_VOLUME_MAX = 5;
constexpr uint8_t KYKS_HOLD_DEFAULT = 30;
constexpr uint8_t KYKS_REPEAT_COUNT = 36;
constexpr uint8_t KYKS_COUNTER_MAX = 127;

// Offsets in a unit image (16-bit values big-endian).
constexpr int KYKS_OFS_VOLUME = 12;  // + 2 (k - 1)
constexpr int KYKS_OFS_FADER1 = 22;
constexpr int KYKS_OFS_FADER2 = 24;
constexpr int KYKS_OFS_FADER_SEEN = 26;
constexpr int KYKS_OFS_XYZ = 27;

// Press kinds of a switch event.
enum PmpPressKind : int32_t {
  PMP_PRESS_PUSH = 0,
  PMP_PRESS_RELEASE = 1,
  PMP_PRESS_HOLD = 2,
  PMP_PRESS_DOUBLECLICK = 3,
};

struct KyKsSwitch_t {
  uint8_t counter;  // press counter (fields)
  uint8_t number;   // device number last reported for the sequence id (as of the snapshot)
  uint8_t kind;     // device kind last reported (as of the snapshot)
};

// The input images.
struct KyKsBuf_t {
  uint8_t live[KY_LINE_MAX][KY_UNIT_MAX][KYKS_IMAGE_SIZE];
  uint8_t cur[KY_LINE_MAX][KY_UNIT_MAX][KYKS_IMAGE_SIZE];
  uint8_t prev[KY_LINE_MAX][KY_UNIT_MAX][KYKS_IMAGE_SIZE];
  uint8_t mask[KY_LINE_MAX][KY_UNIT_MAX][KYKS_SWITCH_BYTES];
  KyKsSwitch_t sw[KY_LINE_MAX][KY_UNIT_MAX][KYKS_SWITCH_MAX];
};
static_assert(sizeof(KyKsBuf_t) == 51072);

// The 12-byte physical device record, as the panel model reads it; the
// value bytes are in host order: int32 press kind / int16 delta / two u16
// / int16 x, y, z.
using PhsDevRecord_t = LgPhsRecord_t;

// The physical device message body (`PhsDevMsg`): 20 bytes.
struct PhsDevMsg_t {
  int32_t category;     // 4 PHS_DEV
  int32_t subcategory;  // 0 PHS_EV
  PhsDevRecord_t record;
};
static_assert(sizeof(PhsDevMsg_t) == 20);

// ---- the input side ("PMP Rx") ---------------------------------------------------
// Stores one input record (`params` bytes follow the 4-byte address).
// Malformed records are logged and dropped.
void KyKsConfig_setUnitBuf(const uint8_t* record, int params);

// ---- the scan ----------------------------------------------------------------------
// Snapshot: previous = current, current = live, live accumulators zeroed,
// the switches' reported numbers and kinds taken over.  A switch that
// changed more than once since it was last let through shows one change
// per scan that the change mask lets through, so none is lost.  Atomic
// against KyKsConfig_setUnitBuf.  Consumes edges and deltas: only the
// scan (and start-up) take it.  Caller holds the config lock.
void KyKsConfig_getUnitBuf();

// Where a scan's results go: switch events and analogue events.
struct KyKsSink {
  int (*sw)(const PhsDevRecord_t* rec, void* ctx);
  int (*analog)(const PhsDevRecord_t* rec, void* ctx);
  void* ctx;
};
// One scan (snapshot and edge detection) with the results given to
// `sink`.  Caller holds the config lock.
void KyKs_Scan(const KyKsSink& sink);
// One scan posting to the panel queues (what "PMP Scan" runs).
void scan_body();

int KyKsInfo_giveHoldCount();
void KyKsInfo_setHoldCount(uint8_t count);
int KyKsInfo_giveRepeatCount();
// Every press counter back to 127 (on each configuration build).
void KyKsInfo_ResetPressCounters();
// The images (for the debugger and tests).
const KyKsBuf_t* KyKs_GetBuf();

// ---- the senders ---------------------------------------------------------------------
// Log the record in "pmp_scan.recv.device" and post it to +1010 / +1020
// without blocking.  0 when posted or when the queue does not exist,
// -1 when the post failed.
int scan_sendMess(const PhsDevRecord_t* rec, int size);
int scan_sendMess_v_main(const PhsDevRecord_t* rec, int size);

// Posts the double-click interval (fields) to the output queue.
int setDoubleClickInterval(int fields);

// ---- thread and start-up ------------------------------------------------------------------
int scanTask_startup();
int scan_trig();  // field clock, sub-tick 4
void Scan_ThreadRun();
void Scan_ThreadHalt();

int Scan_GetCustomPnlSetup(int line);
// Byte 0..7 of the custom crosspoint assignment setup: source offset and
// destination offset (most significant byte first), then the level of
// tables 1..4; every byte 255 (off) from the scan's start, 255 outside.
int Scan_GetCustomXptAssignSetup(int index);

void ScanLog_Initialize();
void ScanLog_Put(const PhsDevRecord_t* rec);
const char* Scan_GetString_KyDeviceType(int kind);

// Clears the images and counters and the hold count (tests only).
void KyKs_ResetForTest();
