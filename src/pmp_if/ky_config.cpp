// Board types, hardware code tables and the configuration tables.
#include "pmp_if/ky_config.h"

#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/pi_mutex.h"
#include "common/utl.h"
#include "pmp_if/input/ky_scan.h"
#include "pmp_if/pmp_records.h"
#include "pmp_if/pmp_slots.h"
#include "setup/setup_lock.h"

const uint8_t pmp_devtype_tbl[KY_KIND_COUNT] = {PMP_DEV_LED_BTN,  PMP_DEV_LCD_BTN,   PMP_DEV_LED,
                                                PMP_DEV_CHARDISP, PMP_DEV_FADERDISP, PMP_DEV_KEYPRIODISP};

int KyKind_Index(int kind) {
  for (int i = 0; i < KY_KIND_COUNT; ++i)
    if (pmp_devtype_tbl[i] == kind) return i;
  return -1;
}

namespace {

// Initial records: all zero except the lit LED buttons of ky101/ky116 and
// the LCD buttons of ky104/ky105/ky107/ky117, which start in form 2.
const LgDevLedStatus_t kInitLedLit = {{0, 0, 0, 0}, 0, PMP_LAMP_ON_LOW, PMP_COL_WHITE};
LgDevLcdStatus_t MakeInitLcd() {
  LgDevLcdStatus_t r{};
  r.form = kLcdFormInitial;
  return r;
}
const LgDevLcdStatus_t kInitLcdForm2 = MakeInitLcd();

enum : uint8_t { INIT_ZERO = 0, INIT_LED_LIT = 1, INIT_LCD_FORM2 = 2 };

struct KyBoard {
  uint8_t code;
  const char* number;  // "101"
  const char* name;    // six characters
  uint8_t count[KY_KIND_COUNT];  // LED btn, LCD btn, LED, char disp, fader disp, key-prio disp
  uint8_t small_oled;
  uint8_t large_oled;
  uint8_t init;  // INIT_*
};

// ky111 carries 41 LED buttons: every lamp its blocks drive is kept.
const KyBoard kBoards[] = {
    {KY_HW_KY101, "101", "Menu  ", {38, 0, 0, 0, 0, 0}, 0, 0, INIT_LED_LIT},
    {KY_HW_KY102, "102", "Xpt8  ", {32, 0, 8, 8, 0, 0}, 0, 2, INIT_ZERO},
    {KY_HW_KY103, "103", "Xpt16 ", {64, 0, 16, 16, 0, 0}, 0, 4, INIT_ZERO},
    {KY_HW_KY104, "104", "Xpt12 ", {48, 15, 12, 27, 0, 0}, 0, 3, INIT_LCD_FORM2},
    {KY_HW_KY105, "105", "Xpad  ", {14, 15, 0, 15, 0, 0}, 0, 0, INIT_LCD_FORM2},
    {KY_HW_KY106, "106", "Tran  ", {41, 0, 0, 10, 1, 2}, 12, 0, INIT_ZERO},
    {KY_HW_KY107, "107", "Sbox  ", {17, 24, 0, 24, 0, 0}, 0, 0, INIT_LCD_FORM2},
    {KY_HW_KY108, "108", "Tball ", {41, 0, 0, 1, 0, 0}, 0, 1, INIT_ZERO},
    {KY_HW_KY109, "109", "Kctrl ", {40, 0, 8, 13, 0, 0}, 5, 2, INIT_ZERO},
    {KY_HW_KY110, "110", "10key ", {37, 0, 0, 2, 0, 0}, 0, 2, INIT_ZERO},
    {KY_HW_KY111, "111", "Stran ", {41, 0, 0, 1, 1, 0}, 1, 0, INIT_ZERO},
    {KY_HW_KY112, "112", "Ktran ", {16, 0, 0, 8, 0, 0}, 8, 0, INIT_ZERO},
    {KY_HW_KY113, "113", "Kfader", {24, 0, 0, 4, 1, 0}, 4, 0, INIT_ZERO},
    {KY_HW_KY114, "114", "X12Tr ", {70, 0, 14, 12, 1, 0}, 0, 3, INIT_ZERO},
    {KY_HW_KY115, "115", "Xpt8  ", {32, 0, 8, 8, 0, 0}, 0, 2, INIT_ZERO},
    {KY_HW_KY116, "116", "JoyStk", {33, 0, 0, 0, 0, 0}, 0, 0, INIT_LED_LIT},
    {KY_HW_KY117, "117", "FlxPad", {0}, 0, 0, INIT_ZERO},  // devices of ky105
};

const KyBoard* Board(int code) {
  if (code < KY_HW_KY101 || code > KY_HW_KY117 || (code & 1) == 0) return nullptr;
  return &kBoards[(code - KY_HW_KY101) / 2];
}
// The board whose init function and OLED counts a code uses.
const KyBoard* DeviceBoard(int code) { return Board(code == KY_HW_KY117 ? KY_HW_KY105 : code); }

uint8_t g_in_use[KY_LINE_MAX][KY_UNIT_MAX];    // kyconfig_id_tbl
uint8_t g_reported[KY_LINE_MAX][KY_UNIT_MAX];  // kyconfig_id_tbl_temp
KyContents_t g_contents;
KyContents_t g_contents_lg;
uint8_t g_wipe_bus[6];
// Held by lower-priority threads in short holds, "Panel Main" for each
// step or queue message of its pass (see Pnl_Pass) and "Panel Status"
// for each block's visit of its pass (see Status_Pass), and met by "PMP
// Rx" at a rebuild: priority inheritance.
PiMutex g_config_mutex;
PiMutex g_scan_mutex;
PiMutex g_output_mutex;
PiRecursiveMutex g_model_mutex;

struct TablesInit {
  TablesInit() { KyConfig_ResetForTest(); }
} g_tables_init;

bool LineOk(int line) { return line >= 0 && line < KY_LINE_MAX; }

}  // namespace

// ---- board types ----------------------------------------------------------

int KyHwInfo_giveUnitId(int code) {
  return Board(code) ? 25 + (code - KY_HW_KY101) / 2 : KY_UNIT_ID_NONE;
}

const char* KyHwInfo_GetId(int code) {
  const KyBoard* b = Board(code);
  return b ? b->number : "   ";
}

const char* KyHwInfo_GetName(int code) {
  if (code == 0) return "      ";
  const KyBoard* b = Board(code);
  return b ? b->name : " **** ";
}

int KyHwInfo_GetSOLEDCount(int code) {
  const KyBoard* b = DeviceBoard(code);
  return b ? b->small_oled : 0;
}

int KyHwInfo_GetLOLEDCount(int code) {
  const KyBoard* b = DeviceBoard(code);
  return b ? b->large_oled : 0;
}

int KyHwInfo_DataInit(int code, KyUnitDesc_t* desc) {
  *desc = KyUnitDesc_t{};
  const KyBoard* b = DeviceBoard(code);
  if (b == nullptr) return -1;
  for (int k = 0; k < KY_KIND_COUNT; ++k) desc->count[k] = b->count[k];
  if (b->init == INIT_LED_LIT) desc->init[0] = reinterpret_cast<const uint8_t*>(&kInitLedLit);
  if (b->init == INIT_LCD_FORM2) desc->init[1] = reinterpret_cast<const uint8_t*>(&kInitLcdForm2);
  return 0;
}

// ---- hardware code tables ---------------------------------------------------

void PnuR5kSetTempKyHwId(int line, const uint8_t* codes8) {
  if (!LineOk(line) || codes8 == nullptr) return;
  memcpy(g_reported[line], codes8, KY_UNIT_MAX);
}

void PnuR5kDelTempKyHwId(int line) {
  if (!LineOk(line)) return;
  memset(g_reported[line], KY_HW_NONE, KY_UNIT_MAX);
}

int PnuR5kCmpSetupKyHwId(int line, const uint8_t* codes8) {
  if (!LineOk(line) || codes8 == nullptr) return 0;
  return memcmp(g_in_use[line], codes8, KY_UNIT_MAX);
}

void PnuR5kSetSetupKyHwId() {
  // The table sits in the panel setup image, which the setup store's
  // passes ("Panel Main" backups, "File IF" setup saves) copy whole under
  // the setup-store lock.  Its mutex alone: the backups left due are
  // written by the setup store's next holder, not here under the
  // configuration lock.
  std::lock_guard<PiRecursiveMutex> lock(SetupStore_Mutex());
  memcpy(pnuR5kGetSetupKyHwId(), g_reported, KY_HW_TABLE_SIZE);
}

uint8_t* pnuR5kGetSetupKyHwId() { return PmpSetup_KyHwTable(); }
const uint8_t* PnuR5k_GetTempKyHwId() { return &g_reported[0][0]; }
const uint8_t* PnuR5k_GetInUseKyHwId() { return &g_in_use[0][0]; }

// ---- configuration tables ---------------------------------------------------

void KyConfigContents_create() {
  if (System_GetSeries() != 1) flog_err("pmp", "Illegal Model(%d), set default PNU-R5200\n", System_GetModel());

  // The setup copy is taken when the first line that has a unit 0 names
  // a code; a leading 0 or a table without units rejects it.
  const uint8_t* setup = pnuR5kGetSetupKyHwId();
  for (int line = 0; line < KY_LINE_MAX; ++line) {
    uint8_t first = setup[line * KY_UNIT_MAX];
    if (first == 0) break;
    if (first == KY_HW_NONE) continue;
    memcpy(g_in_use, setup, KY_HW_TABLE_SIZE);
    break;
  }

  // The block model's copy is read as a whole line (count and units) by
  // threads that hold only the block model lock.
  PmpModelGuard model;
  for (int line = 0; line < KY_LINE_MAX; ++line) {
    int count = 0;
    for (int unit = 0; unit < KY_UNIT_MAX; ++unit) {
      uint8_t code = g_in_use[line][unit];
      if (KyHwInfo_giveUnitId(code) == KY_UNIT_ID_NONE) break;
      uint8_t ordinal = 1;
      for (int u = 0; u < unit; ++u)
        if (g_in_use[line][u] == code) ++ordinal;
      KyUnitRecord_t rec{static_cast<uint64_t>(line), code, ordinal, 0};
      g_contents.unit[line][unit] = rec;
      g_contents_lg.unit[line][unit] = rec;
      ++count;
    }
    g_contents.unit_count[line] = static_cast<uint8_t>(count);
    g_contents_lg.unit_count[line] = static_cast<uint8_t>(count);
  }
  KyKsInfo_ResetPressCounters();
}

const KyContents_t* Scan_GetKyContents() { return &g_contents; }
const KyContents_t* Scan_GetKyContentsLg() { return &g_contents_lg; }

int KyConfig_UnitCount(int line) { return LineOk(line) ? g_contents.unit_count[line] : 0; }

uint8_t KyConfig_UnitCode(int line, int unit) {
  if (!LineOk(line) || unit < 0 || unit >= g_contents.unit_count[line]) return KY_HW_NONE;
  return static_cast<uint8_t>(g_contents.unit[line][unit].code);
}

void KyConfig_Disp(DbgPrintf_t pf) {
  static const char kRule[] = "+--------+--------+--------+--------+--------+--------+--------+--------+--------+\n";
  pf("--- (pmp_if.show.ky_config)---\n");
  pf(kRule);
  pf("|        | unit0  | unit1  | unit2  | unit3  | unit4  | unit5  | unit6  | unit7  |\n");
  for (int line = 0; line < KY_LINE_MAX; ++line) {
    const KyUnitRecord_t* units = g_contents.unit[line];
    pf(kRule);
    pf("| line%2d |", line);
    bool any = false;
    for (int u = 0; u < KY_UNIT_MAX; ++u) {
      pf("   %s  |", KyHwInfo_GetId(static_cast<int>(units[u].code)));
      any = any || units[u].code != 0;
    }
    pf("\n");
    if (!any) continue;
    pf("|        |");
    for (int u = 0; u < KY_UNIT_MAX; ++u) pf(" %s |", KyHwInfo_GetName(static_cast<int>(units[u].code)));
    pf("\n");
  }
  pf(kRule);
  pf("\n");
}

// ---- DME wipe bus -------------------------------------------------------------

void KyLcdSetDmeWipeBus(int me, int bus) {
  if (me >= 0 && me < 6 && bus >= 0 && bus <= 2) g_wipe_bus[me] = static_cast<uint8_t>(bus);
}

int KyLcdGetDmeWipeBus(int me) { return (me >= 0 && me < 6) ? g_wipe_bus[me] : 2; }

int KyLcdGetBitmapIndex(int me, int bitmap) {
  if (me < 0 || me >= 6 || bitmap < 1000 || bitmap > 2999) return bitmap;
  int hundreds = bitmap % 1000;
  if (hundreds >= 900) return bitmap;  // 1,900-1,999 and 2,900-2,999
  switch (g_wipe_bus[me]) {
    case 0:
      return bitmap + 11000;
    case 1:
      return bitmap + 9000;
    default:
      return bitmap;
  }
}

// ---- lock -----------------------------------------------------------------------

// Whether this thread holds the configuration lock (it is not recursive,
// so a flag per thread is enough).
static thread_local bool t_config_held = false;

void PmpConfig_Lock() {
  g_config_mutex.lock();
  t_config_held = true;
}
void PmpConfig_Unlock() {
  t_config_held = false;
  g_config_mutex.unlock();
}
bool PmpConfig_HeldByThisThread() { return t_config_held; }
PiMutex& PmpScan_Mutex() { return g_scan_mutex; }
PiMutex& PmpOutput_Mutex() { return g_output_mutex; }
void PmpModel_Lock() { g_model_mutex.lock(); }
bool PmpModel_TryLock() { return g_model_mutex.try_lock(); }
void PmpModel_Unlock() { g_model_mutex.unlock(); }

void KyConfig_ResetForTest() {
  memset(g_in_use, KY_HW_NONE, sizeof g_in_use);
  memset(g_reported, KY_HW_NONE, sizeof g_reported);
  memset(&g_contents, 0, sizeof g_contents);
  memset(&g_contents_lg, 0, sizeof g_contents_lg);
  memset(g_wipe_bus, 2, sizeof g_wipe_bus);
}
