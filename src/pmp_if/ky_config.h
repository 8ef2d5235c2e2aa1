// Module configuration: which module board sits on which line and unit,
// the board types, and the configuration tables the scan, the output
// store, the block model and the menu link read.
//
// The tables are rebuilt on "PMP Rx" when a controller reports a new set
// of boards.  Every reader on another thread takes the configuration lock
// (PmpConfig_Lock) around a pass that reads them; the rebuild holds it
// from the first table it replaces to the last observer it runs.  "PMP
// Scan" and "PMP Output" read the tables under their own locks instead
// (PmpScan_Mutex, PmpOutput_Mutex), which the rebuild takes as well
// while it rewrites the tables: they never wait for the panel passes.
#pragma once
#include <cstddef>
#include <cstdint>

#include <mutex>

#include "common/dbgfunc.h"
#include "common/pi_mutex.h"

constexpr int KY_LINE_MAX = 16;
constexpr int KY_UNIT_MAX = 8;
constexpr int KY_HW_TABLE_SIZE = KY_LINE_MAX * KY_UNIT_MAX;  // 128
constexpr uint8_t KY_HW_NONE = 0xFF;
constexpr int KY_UNIT_ID_NONE = 255;

// Hardware codes of the boards.
enum KyHwCode : uint8_t {
  KY_HW_KY101 = 19,  // menu module (buzzer, touch beep)
  KY_HW_KY102 = 21,
  KY_HW_KY103 = 23,
  KY_HW_KY104 = 25,  // LCD button text on character display number + 12
  KY_HW_KY105 = 27,
  KY_HW_KY106 = 29,  // transition: switches report pressed as 0
  KY_HW_KY107 = 31,
  KY_HW_KY108 = 33,  // trackball
  KY_HW_KY109 = 35,
  KY_HW_KY110 = 37,
  KY_HW_KY111 = 39,  // simple transition: switches report pressed as 0
  KY_HW_KY112 = 41,
  KY_HW_KY113 = 43,
  KY_HW_KY114 = 45,
  KY_HW_KY115 = 47,
  KY_HW_KY116 = 49,  // joystick ten-key: switches report pressed as 0
  KY_HW_KY117 = 51,  // uses the devices of ky105
};

// The six unit output kinds, always handled in this order.
constexpr int KY_KIND_COUNT = 6;
extern const uint8_t pmp_devtype_tbl[KY_KIND_COUNT];  // {5, 6, 7, 19, 20, 21}
// Index of a unit output kind in pmp_devtype_tbl, -1 for other kinds.
int KyKind_Index(int kind);

// One unit record of the configuration tables.
struct KyUnitRecord_t {
  uint64_t line;
  uint64_t code;    // hardware code
  uint8_t ordinal;  // 1-based position of this board type on the line
  uint8_t zero;
};

struct KyContents_t {
  uint8_t unit_count[KY_LINE_MAX];
  KyUnitRecord_t unit[KY_LINE_MAX][KY_UNIT_MAX];
};
static_assert(sizeof(KyUnitRecord_t) == 24);
// The hardware code of unit u of line l sits at byte 24 + 192 l + 24 u.
static_assert(offsetof(KyContents_t, unit) + offsetof(KyUnitRecord_t, code) == 24 && sizeof(KyContents_t) == 16 + 192 * 16);

// Output devices of one unit (`kyPmpData` entry): per kind index the
// device count and the initial record every device starts from.
struct KyUnitDesc_t {
  uint8_t count[KY_KIND_COUNT];
  const uint8_t* init[KY_KIND_COUNT];  // a full record of the kind, or null
};

// ---- board types ----------------------------------------------------------
int KyHwInfo_giveUnitId(int code);           // 25..41, or 255
const char* KyHwInfo_GetId(int code);        // "101".."117", or 3 blanks
const char* KyHwInfo_GetName(int code);      // short name, 6 blanks (0), " **** "
int KyHwInfo_GetSOLEDCount(int code);        // small OLEDs of the board, 0 for others
int KyHwInfo_GetLOLEDCount(int code);        // large OLEDs
// The board's init function: fills the unit descriptor.  0, or -1 (and
// an empty descriptor) for a code that is no board.
int KyHwInfo_DataInit(int code, KyUnitDesc_t* desc);

// ---- hardware code tables ---------------------------------------------------
void PnuR5kSetTempKyHwId(int line, const uint8_t* codes8);
void PnuR5kDelTempKyHwId(int line);
// 0 when the codes equal the line's codes in use (also for lines > 15).
int PnuR5kCmpSetupKyHwId(int line, const uint8_t* codes8);
// Copies the whole reported table into the setup copy (under the
// setup-store lock, the setup image's guard): lines that have
// not reported since their last drop hold 0xFF there and lose their
// units at the next build.
void PnuR5kSetSetupKyHwId();
// The 128-byte setup copy (the setup store's table, or a factory-fresh
// zeroed table while no setup store is linked).
uint8_t* pnuR5kGetSetupKyHwId();
const uint8_t* PnuR5k_GetTempKyHwId();   // 128 reported codes
const uint8_t* PnuR5k_GetInUseKyHwId();  // 128 codes in use

// ---- configuration tables ---------------------------------------------------
// Rebuilds KyContents and KyContentsLg from the setup copy (when valid)
// and resets the scan's press counters.  Caller holds the config lock,
// the scan lock and the output store lock once threads run
// (PmpTablesRewrite).
void KyConfigContents_create();
const KyContents_t* Scan_GetKyContents();
// The block model's copy: rebuilt under the block model lock as well, so
// a thread without the configuration lock reads it under that lock.
const KyContents_t* Scan_GetKyContentsLg();
// Unit count of a line (0 for lines out of range).
int KyConfig_UnitCount(int line);
// Hardware code of an existing unit, KY_HW_NONE when the unit is beyond
// the line's unit count or out of range.
uint8_t KyConfig_UnitCode(int line, int unit);

void KyConfig_Disp(DbgPrintf_t pf);

// ---- DME wipe bus of LCD bitmaps ---------------------------------------------
void KyLcdSetDmeWipeBus(int me, int bus);
int KyLcdGetDmeWipeBus(int me);
int KyLcdGetBitmapIndex(int me, int bitmap);

// ---- the configuration lock ---------------------------------------------------
// Guards the configuration tables, the scan's snapshots and the output
// store.  Not recursive.
void PmpConfig_Lock();
void PmpConfig_Unlock();
// True while the calling thread holds the configuration lock.
bool PmpConfig_HeldByThisThread();
struct PmpConfigGuard {
  PmpConfigGuard() { PmpConfig_Lock(); }
  ~PmpConfigGuard() { PmpConfig_Unlock(); }
  PmpConfigGuard(const PmpConfigGuard&) = delete;
  PmpConfigGuard& operator=(const PmpConfigGuard&) = delete;
};

// ---- the scan lock and the output store lock ----------------------------------
// The scan lock guards what the pass of "PMP Scan" reads and keeps: the
// configuration tables (read) and the scan's images and press counters.
// The output store lock guards the output store (records, pending bits,
// sleep state) of "PMP Output" and the resend requests "PMP Rx" marks in
// it.  Neither thread takes the configuration lock for its field work,
// so neither waits for a pass of "Panel Main" or "Panel Status" (lower
// priorities) that holds it.  A rewrite of the configuration tables
// holds the configuration lock, then these two, in this order
// (PmpTablesRewrite); neither is held while the configuration lock is
// taken.  Not recursive.
PiMutex& PmpScan_Mutex();
PiMutex& PmpOutput_Mutex();
struct PmpTablesRewrite {
  std::lock_guard<PiMutex> scan{PmpScan_Mutex()};
  std::lock_guard<PiMutex> output{PmpOutput_Mutex()};
};

// ---- the block model lock ----------------------------------------------------
// Guards the block model built from the configuration (device conversion
// table, conversion records, per-line state) against its rebuilds: each
// rebuild step of the block model holds it (inside the configuration and
// setup store locks where it runs under those; it is always the innermost
// lock).  "Panel Main V" takes this lock alone, so that a lever converts
// against a whole model without waiting behind the other panel threads'
// passes, which hold the configuration lock for their node trees.
// Recursive: the rebuild steps nest.
void PmpModel_Lock();
// The lock if it is free at once (true), for a reader that must not wait.
bool PmpModel_TryLock();
void PmpModel_Unlock();
struct PmpModelGuard {
  PmpModelGuard() { PmpModel_Lock(); }
  ~PmpModelGuard() { PmpModel_Unlock(); }
  PmpModelGuard(const PmpModelGuard&) = delete;
  PmpModelGuard& operator=(const PmpModelGuard&) = delete;
};

// Back to the start state: every table 0xFF, no units (tests only).
void KyConfig_ResetForTest();
