// Module output store and the "PMP Output" thread.
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/flog.h"
#include "common/ringlog.h"
#include "common/msgq.h"
#include "common/timecode.h"
#include "common/xsys.h"
#include "pmp_if/input/ky_scan.h"
#include "pmp_if/output/output.h"
#include "pmp_if/output/pmp_frames.h"
#include "pmp_if/pmp_devlog.h"
#include "pmp_if/pmp_queue.h"
#include "pmp_if/pmp_records.h"
#include "pmp_if/pmp_slots.h"
#include "pmp_if/pmp_socket.h"
#include "system/sthread.h"

namespace {

// One unit's device table: one allocation holding, per kind, the
// records and the pending bitmap.
struct UnitTable {
  // Points into the allocation that also holds this struct, so it is never freed on its own.
  // Records of a kind lie back to back, size[k] bytes each; for a count of 0 the pointer must not
  // be read.
  uint8_t* rec[KY_KIND_COUNT];
  // One bit per record, 32 to a word: 38 devices take two words.
  uint32_t* pending[KY_KIND_COUNT];
  uint8_t count[KY_KIND_COUNT];
  uint16_t size[KY_KIND_COUNT];
};

// A panel-wide device {line, unit, kind, number, value}.
struct ExtDev {
  // The first four bytes have the same layout as a unit record's, so the kind byte alone tells
  // whether the device exists.
  uint8_t rec[5];
  bool Present() const { return rec[2] != PMP_DEV_ABSENT; }
};

// Shared by the immediate sends and the field step. Bits also cover LCD brightness and the user
// colours, which have no ExtDev of their own.
struct ExtTable {
  uint32_t pending;
  ExtDev buzzer;
  ExtDev bright;
  ExtDev touch;
};

// Place where the next ResendStep resumes. `kind` is an index into pmp_devtype_tbl, not a device
// kind, and `dev` is 0-based.
struct Cursor {
  int line, unit, kind, dev;
};

struct UserColor {
  int number;
  uint32_t bit;
};
// The bits are not contiguous because 0x8 to 0x40 belong to the other panel-wide outputs. Together
// they make PMP_EXT_USER_COLORS: 0x7 + 0x80 + 0xF00 = 0xF87.
const UserColor user_color[8] = {{0, 0x1},   {1, 0x2},   {2, 0x4},   {3, 0x80},
                                 {4, 0x100}, {5, 0x200}, {6, 0x400}, {7, 0x800}};

KyUnitDesc_t kyPmpData[KY_LINE_MAX][KY_UNIT_MAX];
// Owns the tables. A null slot means no unit, an unknown board code or a failed allocation, and
// the functions that walk the slots skip it.
UnitTable* pmp_ky_unit_tbl[KY_LINE_MAX][KY_UNIT_MAX];
ExtTable pmp_extdev_tbl;
Cursor pmp_ky_send_sts;
OutputSleepInfo pmp_sleep_info;
// Field ticks left until the soft reset; 0 means no countdown is running.
int64_t reboot_time = 0;
int output_msgq_id = -1;

bool AddrOk(int line, int unit) { return line >= 0 && line < KY_LINE_MAX && unit >= 0 && unit < KY_UNIT_MAX; }

// Null for an address out of range as well as for an empty slot, so callers need just one test.
UnitTable* Table(int line, int unit) { return AddrOk(line, unit) ? pmp_ky_unit_tbl[line][unit] : nullptr; }

// No bounds check here: the caller makes sure that idx is below count[k].
uint8_t* RecordAt(UnitTable* t, int k, int idx) { return t->rec[k] + static_cast<size_t>(idx) * t->size[k]; }
// Index 37, for example, is bit 5 of word 1.
bool PendingAt(const UnitTable* t, int k, int idx) { return (t->pending[k][idx / 32] >> (idx % 32)) & 1u; }
void SetPending(UnitTable* t, int k, int idx) { t->pending[k][idx / 32] |= 1u << (idx % 32); }
void ClearPending(UnitTable* t, int k, int idx) { t->pending[k][idx / 32] &= ~(1u << (idx % 32)); }

void SetAbsent(ExtDev& d) {
  d.rec[0] = d.rec[1] = d.rec[3] = 255;
  d.rec[2] = PMP_DEV_ABSENT;
  d.rec[4] = 0;
}
void SetExt(ExtDev& d, int line, int unit, int kind) {
  d.rec[0] = static_cast<uint8_t>(line);
  d.rec[1] = static_cast<uint8_t>(unit);
  d.rec[2] = static_cast<uint8_t>(kind);
  d.rec[3] = 1;
  d.rec[4] = 0;
}

// Stores a unit record (its number byte holds the 0-based index) and,
// with `send`, sends it and clears its pending bit.
void StoreUnitRecord(const uint8_t* rec, bool send) {
  int k = KyKind_Index(rec[2]);
  UnitTable* t = Table(rec[0], rec[1]);
  // The index test rejects numbers beyond the board's device count, and KyKind_Index filters out
  // kinds that no unit table holds.
  if (k < 0 || t == nullptr || rec[3] >= t->count[k]) return;
  uint8_t* dst = RecordAt(t, k, rec[3]);
  memcpy(dst, rec, t->size[k]);
  // Back to the 1-based number: both the frame sent below and later resends are built from the
  // stored record.
  dst[3] = static_cast<uint8_t>(rec[3] + 1);
  if (!send) return;
  pmpSndDeviceMsg(rec[2], dst);
  // The frame just built carries the newest state, so a resend still waiting for this device would
  // only repeat it.
  ClearPending(t, k, rec[3]);
}

// An absent device keeps neither the value nor a changed pending bit. For a present one the bit is
// cleared because the new value replaces any waiting resend.
void SendExt(ExtDev& d, uint32_t bit, uint8_t value, bool send) {
  if (!d.Present()) return;
  pmp_extdev_tbl.pending &= ~bit;
  d.rec[4] = value;
  if (send) pmpSndExtDeviceMsg(d.rec);
}

// pmpSetDeviceMsg for the panel-wide kinds.
void StorePanelRecord(int kind, uint8_t value) {
  switch (kind) {
    case PMP_DEV_BUZZER:
      SendExt(pmp_extdev_tbl.buzzer, PMP_EXT_BUZZER, value, true);
      break;
    case PMP_DEV_TOUCHBEEP:
      SendExt(pmp_extdev_tbl.touch, PMP_EXT_TOUCHBEEP, value, true);
      break;
    case PMP_DEV_LED_BRIG:
      // The value is not stored: the brightness message takes no argument. The test holds it back
      // until a unit table has been built.
      if (!pmp_extdev_tbl.bright.Present()) break;
      pmpSndOledBrightMsg();
      pmp_extdev_tbl.pending &= ~PMP_EXT_OLED;
      break;
    case PMP_DEV_LCD_BRIG:
      pmpSndLcdBrightMsg();
      pmp_extdev_tbl.pending &= ~PMP_EXT_LCD;
      break;
    case PMP_DEV_LED_RGB:
      // The value indexes user_color, which has eight entries.
      if (value > 7) break;
      pmpOutputUserColor(7, value);
      pmp_extdev_tbl.pending &= ~user_color[value].bit;
      break;
    default:
      break;
  }
}

// Walks the slots themselves and not the unit counts, so it depends only on which tables were
// built.
template <typename Fn>
void ForEachTable(Fn fn) {
  for (int line = 0; line < KY_LINE_MAX; ++line)
    for (int unit = 0; unit < KY_UNIT_MAX; ++unit)
      if (pmp_ky_unit_tbl[line][unit]) fn(line, unit, pmp_ky_unit_tbl[line][unit]);
}

// Every LED-button and LED record, with a function that tells whether
// to mark it pending.
template <typename Fn>
void MarkLedRecords(bool leds_too, Fn fn) {
  ForEachTable([&](int, int, UnitTable* t) {
    // Indexes 0 and 2 are the LED buttons and the LEDs in pmp_devtype_tbl; both use the LED record
    // layout, which the cast below relies on.
    for (int k : {0, 2}) {
      if (k == 2 && !leds_too) continue;
      for (int i = 0; i < t->count[k]; ++i) {
        auto* r = reinterpret_cast<LgDevLedStatus_t*>(RecordAt(t, k, i));
        // Only marks the record. ResendStep sends it, so a change to many lamps is spread over
        // fields by the per-field limit.
        if (fn(r)) SetPending(t, k, i);
      }
    }
  });
}

void UpdatePanelWide(const uint8_t* rec, int size) {
  int kind = rec[2];
  uint8_t value = size >= 5 ? rec[4] : 0;
  // These two kinds do not use the value byte, so a 4-byte record is enough for them.
  if (size < 5 && kind != PMP_DEV_LED_SW_BRIG && kind != PMP_DEV_SLEEPMODE) {
    flog2("pmp", WARN_PFX "output record too short, kind=%d, len=%d\n", kind, size);
    return;
  }
  switch (kind) {
    case PMP_DEV_DCLICK:
      KyKsInfo_setHoldCount(value);
      break;
    case PMP_DEV_BUZZER:
    case PMP_DEV_LED_BRIG:
    case PMP_DEV_TOUCHBEEP:
      OutputLog_Put(rec, size);
      StorePanelRecord(kind, value);
      break;
    case PMP_DEV_LCD_BRIG:
      OutputLog_Put(rec, size);
      StorePanelRecord(kind, value);
      // Marking LCD buttons also sets PMP_EXT_LCD again through PanelBitsForKind. With at least
      // one LCD button present, the next field therefore repeats the brightness message ahead of
      // the button records.
      ForEachTable([](int line, int unit, UnitTable*) { PmpSetKyDataReqDevice(line, unit, PMP_DEV_LCD_BTN); });
      break;
    case PMP_DEV_LED_SW_BRIG:
      // The record causes no frame of its own here; it takes effect through the resend of LED
      // buttons and LEDs, which also brings the user colours along.
      ForEachTable([](int line, int unit, UnitTable*) {
        PmpSetKyDataReqDevice(line, unit, PMP_DEV_LED_BTN);
        PmpSetKyDataReqDevice(line, unit, PMP_DEV_LED);
      });
      break;
    case PMP_DEV_SLEEPMODE:
      // Arms the idle count that SleepStep runs and restarts it. A panel already asleep stays
      // asleep: waking is left to pmpRecovSleepMode.
      pmp_sleep_info.armed = true;
      pmp_sleep_info.idle = 0;
      break;
    case PMP_DEV_PANELGLOW:
      // Swaps only between off and low light, so lamps in other states keep theirs. The stored
      // record itself is changed, and a lamp already in the wanted state is not sent again.
      MarkLedRecords(false, [value](LgDevLedStatus_t* r) {
        if (r->lamp == PMP_LAMP_OFF && value != 0) {
          r->lamp = PMP_LAMP_ON_LOW;
          return true;
        }
        if (r->lamp == PMP_LAMP_ON_LOW && value == 0) {
          r->lamp = PMP_LAMP_OFF;
          return true;
        }
        return false;
      });
      break;
    case PMP_DEV_LED_RGB:
      OutputLog_Put(rec, size);
      StorePanelRecord(kind, value);
      // Only records showing the changed colour are marked: value 2 selects those with
      // PMP_COL_USER1 + 2. The colour itself has gone out before them.
      MarkLedRecords(true, [value](const LgDevLedStatus_t* r) { return r->color == PMP_COL_USER1 + value; });
      break;
    default:
      break;
  }
}

void UpdateUnit(const uint8_t* rec, int size) {
  int line = rec[0], unit = rec[1], kind = rec[2], number = rec[3];
  // The line was checked by KyDataUpdate. Number 0 must be dropped before the subtraction below,
  // where it would wrap to index 255.
  if (unit >= KY_UNIT_MAX || number == 0) return;
  // Logged ahead of the size checks, so records rejected below appear in the log too.
  OutputLog_Put(rec, size);
  int need = PmpRec_Size(kind);
  if (need == 0) return;
  if (size < need) {
    flog2("pmp", WARN_PFX "output record too short, kind=%d, len=%d/%d\n", kind, size, need);
    return;
  }
  // Sized for an LCD button record; PmpRec_Size of a unit kind must not exceed this.
  uint8_t copy[sizeof(LgDevLcdStatus_t)];
  memcpy(copy, rec, need);
  copy[3] = static_cast<uint8_t>(number - 1);
  // An LCD button's text is stored and sent as a character display record before the button
  // itself. The board code is passed because the display number depends on it: ky104 puts the text
  // on number + 12, so its 15 buttons and 12 other displays make 27.
  if (kind == PMP_DEV_LCD_BTN) {
    uint8_t disp[sizeof(LgDevCharDispStatus_t)];
    pmpConvPhsMsg(copy, disp, KyConfig_UnitCode(line, unit));
    StoreUnitRecord(disp, true);
  }
  StoreUnitRecord(copy, true);
}

// A resend of devices also repeats the panel-wide settings that go with their kind. PanelWideStep
// runs before ResendStep, so the settings leave first. Fader displays need none.
void PanelBitsForKind(int kind) {
  switch (kind) {
    case PMP_DEV_LED_BTN:
    case PMP_DEV_LED:
      pmp_extdev_tbl.pending |= PMP_EXT_USER_COLORS;
      break;
    case PMP_DEV_LCD_BTN:
      pmp_extdev_tbl.pending |= PMP_EXT_LCD;
      break;
    case PMP_DEV_CHARDISP:
    case PMP_DEV_KEYPRIODISP:
      pmp_extdev_tbl.pending |= PMP_EXT_OLED;
      break;
    default:
      break;
  }
}

// The table of a unit and the index of a kind with at least one device.
UnitTable* TableWithKind(int line, int unit, int kind, int* k) {
  UnitTable* t = Table(line, unit);
  *k = KyKind_Index(kind);
  // A non-null result guarantees that *k is a valid index with at least one record.
  if (t == nullptr || *k < 0 || t->count[*k] == 0) return nullptr;
  return t;
}

void SleepStep() {
  OutputSleepInfo& s = pmp_sleep_info;
  // Idle time does not build up while sleep is unarmed, switched off in the setup or already
  // reached; counting starts from zero afterwards.
  if (!s.armed || PmpSetup_EngByte(PMP_SETUP_ENG_SLEEP_SW) == 0 || s.asleep) {
    s.idle = 0;
    return;
  }
  ++s.idle;
  // Computed anew each field, so it follows the current setup and time code. With a first factor
  // of 3600 and a setting of 10, sleep begins at tick 36,000. A limit of 0 does not match, since
  // idle is at least 1 here.
  uint64_t limit = static_cast<uint64_t>(TcGetInfField(4, sysGetSystemTCRefDetail())) *
                   PmpSetup_EngByte(PMP_SETUP_ENG_SLEEP_MIN);
  if (s.idle == limit) {
    s.asleep = true;
    // Everything is marked on entering sleep, as on waking. SleepStep comes first in the field, so
    // the resend begins in this same tick.
    PmpSetKyDataReqAll();
  }
}

void PanelWideStep() {
  uint32_t& pending = pmp_extdev_tbl.pending;
  if (pending == 0) return;
  if (pending & PMP_EXT_OLED) pmpSndOledBrightMsg();
  if (pending & PMP_EXT_LCD) pmpSndLcdBrightMsg();
  if ((pending & PMP_EXT_TOUCHBEEP) && pmp_extdev_tbl.touch.Present()) pmpSndExtDeviceMsg(pmp_extdev_tbl.touch.rec);
  for (const UserColor& uc : user_color)
    if (pending & uc.bit) pmpOutputUserColor(7, uc.number);
  // Clears the whole word, including the touch beep bit of an absent device, so nothing here is
  // tried again next field.
  pending = 0;
}

// Sends pending records in line, unit, kind and device order from the cursor on. Example: with all
// 96 devices of a ky103 pending and a ky102 next, the field sends those 96 and four LED buttons,
// then saves {line, unit + 1, 0, 4}.
void ResendStep() {
  Cursor& c = pmp_ky_send_sts;
  int sent = 0;
  // The cursor's unit, kind and device apply only to the first unit visited; later ones start at
  // 0.
  bool first = true;
  for (int line = c.line; line < KY_LINE_MAX; ++line) {
    int units = KyConfig_UnitCount(line);
    for (int unit = first ? c.unit : 0; unit < units; ++unit) {
      UnitTable* t = pmp_ky_unit_tbl[line][unit];
      int k0 = first ? c.kind : 0;
      int d0 = first ? c.dev : 0;
      // Cleared before the null test, so a skipped unit does not hand its kind and device offsets
      // to the next one.
      first = false;
      if (t == nullptr) continue;
      for (int k = k0; k < KY_KIND_COUNT; ++k) {
        for (int i = (k == k0 ? d0 : 0); i < t->count[k]; ++i) {
          // Tested before the pending bit, so the saved position is the first record not yet
          // examined and none is skipped.
          if (sent >= OUTPUT_RESEND_PER_FIELD) {
            c = Cursor{line, unit, k, i};
            return;
          }
          if (!PendingAt(t, k, i)) continue;
          pmpSndDeviceMsg(pmp_devtype_tbl[k], RecordAt(t, k, i));
          ClearPending(t, k, i);
          ++sent;
        }
      }
    }
    // Needed when the start line has no unit at or after the cursor: the next line must still
    // begin at unit 0.
    first = false;
  }
  // The pass does not wrap within a field. Records marked behind the starting point wait for the
  // next field, which begins at the top.
  c = Cursor{0, 0, 0, 0};
}

// True when the reboot time ran out in this field: the caller then
// keeps the reported codes (SoftReset) once it holds no output lock.
bool RebootStep() {
  if (reboot_time == 0) return false;
  // A value of 3 gives false, false, then true on the third tick. The count then rests at 0, so
  // true is reported once per countdown.
  --reboot_time;
  flog2("pmp", "reboot_time = %ld\n", static_cast<long>(reboot_time));
  return reboot_time == 0;
}

// The reported codes become the setup copy before the soft reset: the
// code tables are the configuration lock's (written by "PMP Rx").
void SoftReset() {
  {
    // The configuration lock is taken outside the setup-store lock that the copy takes. The scope
    // ends before the callback, which therefore runs without it, and after the table has been
    // stored.
    PmpConfigGuard guard;
    PnuR5kSetSetupKyHwId();
  }
  if (PmpSetup_Provider().set_soft_reset_flag) PmpSetup_Provider().set_soft_reset_flag(1);
}

// ---- ring log "pmp_output.send.device" ----------------------------------------------

void PrintCharDisp(const _PHS_OLED_CHARDISP_PARAMETER& d, DbgPrintf_t pf) {
  pf("%02x %02x %02x ", static_cast<uint8_t>(d.line_count), static_cast<uint8_t>(d.mode), d.value);
  // The count comes from the record and is signed, so it is clamped to the two lines printed here:
  // 5 prints two, -1 none. The raw byte is still shown above.
  int lines = d.line_count < 0 ? 0 : (d.line_count > 2 ? 2 : d.line_count);
  for (int i = 0; i < lines; ++i)
    pf("%02x %02x %02x %02x ", d.line[i].attr_a, d.line[i].flag1, d.line[i].flag2, d.line[i].attr_b);
}

void OutputLogParam(const uint8_t* rec, DbgPrintf_t pf) {
  switch (rec[2]) {
    case PMP_DEV_LED_BTN:
    case PMP_DEV_LED: {
      LgDevLedStatus_t s;
      // Copied into a typed local because the byte pointer carries no alignment guarantee for the
      // record type; the other cases do the same.
      memcpy(&s, rec, sizeof s);
      pf("%s(%02x) %s(%02x) %s(%02x)", Output_GetString_LedStatus(s.status), s.status,
         Output_GetString_LedButtonStatus(s.lamp), s.lamp, Output_GetString_LedColorStatus(s.color), s.color);
      break;
    }
    case PMP_DEV_LCD_BTN: {
      LgDevLcdStatus_t s;
      memcpy(&s, rec, sizeof s);
      pf("%s(%02x) %s(%02x) %s(%02x) ", Output_GetString_LedButtonStatus(s.lamp), s.lamp,
         PmpRec_LcdColorName(s.color1), s.color1, PmpRec_LcdColorName(s.color2), s.color2);
      PrintCharDisp(s.disp, pf);
      break;
    }
    case PMP_DEV_CHARDISP: {
      LgDevCharDispStatus_t s;
      memcpy(&s, rec, sizeof s);
      PrintCharDisp(s.disp, pf);
      break;
    }
    case PMP_DEV_FADERDISP: {
      LgDevFaderDispStatus_t s;
      memcpy(&s, rec, sizeof s);
      pf("%02x %02x %04x %04x %02x %02x %02x", s.a, s.b, s.c, s.d, s.e, s.f, s.g);
      break;
    }
    case PMP_DEV_KEYPRIODISP: {
      LgDevKeyPrioDispStatus_t s;
      memcpy(&s, rec, sizeof s);
      for (const LgDevKeyPrioEntry_t& e : s.entry)
        pf("%02x %02x %02x %02x %02x ", e.key, e.flag, e.value, e.ref1, e.ref2);
      break;
    }
    case PMP_DEV_BUZZER:
      pf("pattern=%02x", rec[4]);
      break;
    case PMP_DEV_LCD_BRIG:
    case PMP_DEV_LED_BRIG:
      pf("brightness=%02x", rec[4]);
      break;
    case PMP_DEV_TOUCHBEEP:
      pf("mode=%s", rec[4] ? "ON" : "OFF");
      break;
    case PMP_DEV_LED_RGB:
      pf("userNum=%d ", rec[4]);
      break;
    default:
      break;
  }
}

PmpDevLog_t g_output_log{"pmp_output.send.device", "TIME           VD [ DEVICE      ](No)   L  U   N | PARAM",
                         "%3d %2d %3d | ", sizeof(LgDevLcdStatus_t), 464, OutputLogParam, {}, {}, false};

// ---- thread -----------------------------------------------------------------------------

void OutputInit(void*) { OutputLog_Initialize(); }
void OutputDispatchCb(void*) {
  Output_Dispatch();
  SystemLog_Put(__FILE__, __LINE__, 0, 0, 0);
}
void Output_FinalizeLocal(void*) {
  // Readers of the store hold the same lock, so no table is freed while they use it.
  std::lock_guard<PiMutex> store(PmpOutput_Mutex());
  pmpClrUnitTable();
}

// The frames of one message, built under the output store lock and sent
// after it ("PMP Output" only).
PmpFrameBox g_box;

// One message of the output queue, under the output store lock: true
// when the reboot time ran out.
bool OutputMessageLocked(const int32_t* head, const uint8_t* body, int size) {
  bool reset = false;
  switch (head[0]) {
    case PMP_CAT_VD:
      KyDataOutput();
      // Counted after the field's output, so the last field before a reset is still sent.
      reset = RebootStep();
      break;
    case PMP_CAT_PHS_DEV:
      // Two 32-bit words, category and sub-category, come before the record, which starts at byte
      // 8.
      if (size >= 8 && head[1] == PMP_SUB_PHS_STS) KyDataUpdate(body + 8, size - 8);
      break;
    case PMP_CAT_TIMER:
      // Without the second word head[1] would be 0 and would cancel a running countdown.
      if (size < 8) break;
      flog2("pmp", "SetRebootTime:%ld\n", static_cast<long>(head[1]));
      // Here the second word is the number of field ticks. Zero or a negative value stops the
      // countdown, and a new positive one replaces it.
      reboot_time = head[1] > 0 ? head[1] : 0;
      break;
    default:
      break;
  }
  return reset;
}

Sthread g_output_thread("PMP Output", OutputInit, OutputDispatchCb, Output_FinalizeLocal, nullptr, false);
constexpr int kOutputPriority = 45;

int PostBody(const void* body, size_t size) {
  StdMsg_QueueMessage msg;
  // msgsnd requires a positive type; the size passed on counts the body alone, without this word.
  msg.mtype = 1;
  memcpy(&msg.body, body, size);
  return OutputMsgq_Send(&msg, size, IPC_NOWAIT);
}

}  // namespace

uint32_t PmpExt_UserColorBit(int n) { return (n >= 0 && n < 8) ? user_color[n].bit : 0; }

// ---- queue --------------------------------------------------------------------------------

int outputTask_startup() {
  output_msgq_id = Msgq_Startup(PMP_QUEUE_OUTPUT);
  return output_msgq_id < 0 ? -1 : 0;
}

int outputTask_deletemsg() {
  if (output_msgq_id < 0) return 0;
  int r = Msgq_Remove(output_msgq_id);
  // Forgotten even if the removal fails, so later sends return -1 at once.
  output_msgq_id = -1;
  return r;
}

int OutputMsgq_GetId() { return output_msgq_id; }

int OutputMsgq_Send(const void* msg, size_t body_size, int flags) {
  if (output_msgq_id < 0) return -1;
  return msgsnd(output_msgq_id, msg, body_size, flags);
}

int Output_SendVdTrig() {
  int32_t body = PMP_CAT_VD;
  return PostBody(&body, sizeof body);
}

int Output_PostRecord(const void* record, size_t size) {
  // The 8-byte header leaves 1516 - 8 = 1508 bytes for the record.
  if (record == nullptr || size > OUTPUT_BODY_MAX - 8) return -1;
  uint8_t body[OUTPUT_BODY_MAX];
  int32_t head[2] = {PMP_CAT_PHS_DEV, PMP_SUB_PHS_STS};
  memcpy(body, head, sizeof head);
  memcpy(body + 8, record, size);
  return PostBody(body, size + 8) < 0 ? -1 : 0;
}

// ---- thread -----------------------------------------------------------------------------------

void Output_ThreadRun() { g_output_thread.Create(kOutputPriority); }
void Output_ThreadHalt() { g_output_thread.Halt(); }

void Output_Dispatch() {
  StdMsg_QueueMessage msg;
  int n = Msgq_Receive(output_msgq_id, &msg, kStdMsgBodySize, true);
  if (n < 0) {
    if (output_msgq_id < 0) usleep(100000);  // no queue: do not spin
    return;
  }
  Output_HandleMessage(reinterpret_cast<const uint8_t*>(&msg.body), n);
}

void Output_HandleMessage(const uint8_t* body, int size) {
  if (body == nullptr || size < 4) return;
  int32_t head[2] = {0, 0};
  // The field tick has a 4-byte body; its second word stays 0.
  memcpy(head, body, size >= 8 ? 8 : 4);
  bool reset = false;
  // Begun before the lock is taken and ended after it is released: frames built under the lock
  // collect in g_box, so sending does not keep other users of the store waiting.
  PmpFrame_HoldBegin(&g_box);
  {
    // Not the configuration lock: the panel passes hold that for whole
    // passes; a rewrite of the tables takes this one as well.
    std::lock_guard<PiMutex> store(PmpOutput_Mutex());
    reset = OutputMessageLocked(head, body, size);
  }
  PmpFrame_HoldEnd();
  // SoftReset takes the configuration lock, which comes before the output store lock in the lock
  // order. Calling it inside the block above could deadlock with a table rewrite.
  if (reset) SoftReset();
}

// ---- store --------------------------------------------------------------------------------------

void KyDataInit() {
  // Needs the configuration tables already rebuilt, since units and codes are read from them. Old
  // tables are freed before new ones are built. Sleep returns to unarmed, but a running reboot
  // countdown continues.
  memset(kyPmpData, 0, sizeof kyPmpData);
  pmpClrUnitTable();
  pmp_sleep_info = OutputSleepInfo{false, false, 0};
  for (int line = 0; line < KY_LINE_MAX; ++line)
    for (int unit = 0; unit < KyConfig_UnitCount(line); ++unit) {
      // A code that is no board leaves an empty descriptor and a null slot.
      if (KyHwInfo_DataInit(KyConfig_UnitCode(line, unit), &kyPmpData[line][unit]) != 0) continue;
      pmpSetUnitTable(line, unit);
    }
}

void pmpSetUnitTable(int line, int unit) {
  if (!AddrOk(line, unit)) return;
  // The descriptor must be filled first, and the slot must be empty, because an old table is not
  // freed here; KyDataInit sees to both.
  const KyUnitDesc_t& desc = kyPmpData[line][unit];
  size_t words = 0, bytes = 0;
  for (int k = 0; k < KY_KIND_COUNT; ++k) {
    // Rounded up to whole words per kind: ky104 with 48, 15, 12 and 27 devices needs 2 + 1 + 1 + 1
    // = 5.
    words += (desc.count[k] + 31u) / 32u;
    bytes += static_cast<size_t>(desc.count[k]) * PmpRec_Size(pmp_devtype_tbl[k]);
  }
  // calloc matters: it leaves all pending bits clear and zeroes the records of kinds without an
  // initial record.
  auto* t = static_cast<UnitTable*>(calloc(1, sizeof(UnitTable) + words * 4 + bytes));
  if (t == nullptr) {
    flog_err("pmp", "memory full\n");
    return;
  }
  // The bitmaps come directly after the struct and ahead of the records, whose byte sizes could
  // otherwise misalign the 32-bit words.
  auto* bitmap = reinterpret_cast<uint32_t*>(t + 1);
  auto* records = reinterpret_cast<uint8_t*>(bitmap + words);
  for (int k = 0; k < KY_KIND_COUNT; ++k) {
    int kind = pmp_devtype_tbl[k];
    t->count[k] = desc.count[k];
    t->size[k] = static_cast<uint16_t>(PmpRec_Size(kind));
    t->pending[k] = bitmap;
    t->rec[k] = records;
    bitmap += (desc.count[k] + 31u) / 32u;
    records += static_cast<size_t>(desc.count[k]) * PmpRec_Size(kind);
  }
  pmp_ky_unit_tbl[line][unit] = t;

  for (int k = 0; k < KY_KIND_COUNT; ++k)
    for (int i = 0; i < t->count[k]; ++i) {
      uint8_t* r = RecordAt(t, k, i);
      if (desc.init[k]) memcpy(r, desc.init[k], t->size[k]);
      // Written after the initial record is copied, since that copy overwrites the address bytes.
      // Nothing is marked pending here; sending the start state takes a separate resend request.
      r[0] = static_cast<uint8_t>(line);
      r[1] = static_cast<uint8_t>(unit);
      r[2] = pmp_devtype_tbl[k];
      r[3] = static_cast<uint8_t>(i + 1);
    }
  // Buzzer and touch beep exist only with a menu module. If several are configured, the one built
  // last holds the address.
  if (KyConfig_UnitCode(line, unit) == KY_HW_KY101) {
    SetExt(pmp_extdev_tbl.buzzer, line, unit, PMP_DEV_BUZZER);
    SetExt(pmp_extdev_tbl.touch, line, unit, PMP_DEV_TOUCHBEEP);
    if (PmpSetup_Provider().send_touch_beep)
      PmpSetup_Provider().send_touch_beep(PmpSetup_EngByte(PMP_SETUP_ENG_TOUCH_BEEP));
  }
  // Present as soon as any unit table is built. It belongs to no unit, hence the address 255, 255.
  SetExt(pmp_extdev_tbl.bright, 255, 255, PMP_DEV_LED_BRIG);
}

void pmpClrUnitTable() {
  for (auto& line : pmp_ky_unit_tbl)
    for (UnitTable*& t : line) {
      free(t);
      t = nullptr;
    }
  // The old position could name a device that the next configuration lacks, and old panel-wide
  // requests go with the tables.
  pmp_ky_send_sts = Cursor{0, 0, 0, 0};
  pmp_extdev_tbl.pending = 0;
  SetAbsent(pmp_extdev_tbl.buzzer);
  SetAbsent(pmp_extdev_tbl.bright);
  SetAbsent(pmp_extdev_tbl.touch);
}

void KyDataUpdate(const uint8_t* record, int size) {
  if (record == nullptr || size < 4) return;
  // A line byte of 16 or more, such as 255, marks a panel-wide record.
  if (record[0] >= KY_LINE_MAX)
    UpdatePanelWide(record, size);
  else
    UpdateUnit(record, size);
}

void KyDataOutput() {
  // Sleep is decided first so that this field's output already follows it; settings then go out
  // ahead of the records that depend on them.
  SleepStep();
  pmpOutputVD();
  PanelWideStep();
  ResendStep();
}

// ---- resend requests ------------------------------------------------------------------------------

void PmpSetKyDataReqDevice(int line, int unit, int kind) {
  int k;
  UnitTable* t = TableWithKind(line, unit, kind, &k);
  if (t == nullptr) return;
  // Only sets bits, so repeated requests before the next send cost one frame per device.
  for (int i = 0; i < t->count[k]; ++i) SetPending(t, k, i);
  PanelBitsForKind(kind);
}

void PmpSetKyDataRequest(int line, int unit, int kind, int number) {
  int k;
  UnitTable* t = TableWithKind(line, unit, kind, &k);
  if (t == nullptr || number < 1 || number > t->count[k]) return;
  // The number is 1-based and the bitmap 0-based. Even a single device brings its kind's
  // panel-wide settings along.
  SetPending(t, k, number - 1);
  PanelBitsForKind(kind);
}

void PmpSetKyDataReqUnit(int line, int unit) {
  // Kinds the unit does not have are dropped by TableWithKind, so they set no panel-wide bits
  // either.
  for (uint8_t kind : pmp_devtype_tbl) PmpSetKyDataReqDevice(line, unit, kind);
}

void PmpSetKyDataReqLine(int line) {
  for (int unit = 0; unit < KyConfig_UnitCount(line); ++unit) PmpSetKyDataReqUnit(line, unit);
}

void PmpSetKyDataReqAll() {
  for (int line = 0; line < KY_LINE_MAX; ++line) PmpSetKyDataReqLine(line);
}

void PmpSetKyDataReqTouchBeepDevice() {
  if (pmp_extdev_tbl.touch.Present()) pmp_extdev_tbl.pending |= PMP_EXT_TOUCHBEEP;
}

void pmpRecovSleepMode() {
  // Restarts the idle count on every call, but only a call that ends a sleep causes the full
  // resend.
  pmp_sleep_info.idle = 0;
  if (!pmp_sleep_info.asleep) return;
  pmp_sleep_info.asleep = false;
  PmpSetKyDataReqAll();
}

// ---- readers ----------------------------------------------------------------------------------------

bool Output_IsAsleep() { return pmp_sleep_info.asleep; }

const KyUnitDesc_t* Output_GetUnitDesc(int line, int unit) {
  // Gives callers an empty descriptor with zero counts for a bad address, so the result is never
  // null.
  static const KyUnitDesc_t kNone{};
  return AddrOk(line, unit) ? &kyPmpData[line][unit] : &kNone;
}

const uint8_t* Output_GetRecord(int line, int unit, int kind, int number) {
  int k;
  UnitTable* t = TableWithKind(line, unit, kind, &k);
  if (t == nullptr || number < 1 || number > t->count[k]) return nullptr;
  // Points into the live table: it is valid only until pmpClrUnitTable, so the caller keeps the
  // output store lock while using it.
  return RecordAt(t, k, number - 1);
}

bool Output_IsPending(int line, int unit, int kind, int number) {
  int k;
  UnitTable* t = TableWithKind(line, unit, kind, &k);
  if (t == nullptr || number < 1 || number > t->count[k]) return false;
  return PendingAt(t, k, number - 1);
}

uint32_t Output_GetExtPending() { return pmp_extdev_tbl.pending; }
OutputSleepInfo Output_GetSleepInfo() { return pmp_sleep_info; }
int64_t Output_GetRebootTime() { return reboot_time; }

// ---- logs and names -----------------------------------------------------------------------------------

void OutputLog_Initialize() { PmpDevLogCallbacks<&g_output_log>::Create(); }

void OutputLog_Put(const uint8_t* record, int size) {
  // A negative size would turn into a huge size_t, so it is passed as 0.
  PmpDevLog_Put(&g_output_log, record, size < 0 ? 0 : static_cast<size_t>(size));
}

const char* Output_GetString_LedStatus(uint32_t code) { return PmpRec_LedStatusName(code); }
const char* Output_GetString_LedButtonStatus(int state) { return PmpRec_LampStateName(state); }
const char* Output_GetString_LedColorStatus(int color) { return PmpRec_LedColorName(color); }
