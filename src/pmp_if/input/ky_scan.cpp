// Input images, the per-field scan and the "PMP Scan" thread.
#include "pmp_if/input/ky_scan.h"

#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/ringlog.h"
#include "common/xsys.h"
#include "pmp_if/output/output.h"
#include "pmp_if/pmp_devlog.h"
#include "pmp_if/pmp_queue.h"
#include "pmp_if/pmp_records.h"
#include "system/sthread.h"

namespace {

// Turns controller input records into press, volume, fader and trackball events.
// KyKsConfig_setUnitBuf changes the live images and counts switch flips under g_live_mutex.
// scan_trig posts a semaphore, and the scan thread answers each post with one KyKs_Scan: a
// snapshot moves current to previous and live to current, then ScanSwitches and ScanAnalog look
// for events and hand records to a sink. The sink used by scan_body logs each record and posts it
// to a panel queue. scanTask_startup has to run before the thread waits, because it creates the
// semaphore and builds the configuration.
KyKsBuf_t g_buf;
// Atomic because the setter takes no lock against the scan; relaxed order is enough, as no other
// data is published through it.
std::atomic<uint8_t> g_hold_count{KYKS_HOLD_DEFAULT};

// What "PMP Rx" writes beside the live images, all under g_live_mutex:
// the device number and kind last reported per switch (the scan takes
// its own copy at the snapshot, for the units marked dirty), and per
// switch the number of times it changed since the last snapshot (with a
// bit per switch that did).
struct LiveSide {
  KyKsSwitch_t id[KY_LINE_MAX][KY_UNIT_MAX][KYKS_SWITCH_MAX];  // counter unused
  bool id_dirty[KY_LINE_MAX][KY_UNIT_MAX];
  uint8_t changes[KY_LINE_MAX][KY_UNIT_MAX][KYKS_SWITCH_MAX];
  uint8_t changed[KY_LINE_MAX][KY_UNIT_MAX][KYKS_SWITCH_BYTES];
};
LiveSide g_live_side;
// Guards the live images and g_live_side between "PMP Rx" and the snapshot.
std::mutex g_live_mutex;

// "PMP Scan" only: per switch the changes that arrived but that the scan
// has not shown yet (with a bit per switch that owes any).  The scan
// shows one change per switch whenever the change mask lets a new state
// through, so changes that came within one field are reported in turn.
uint8_t g_owed[KY_LINE_MAX][KY_UNIT_MAX][KYKS_SWITCH_MAX];
uint8_t g_owing[KY_LINE_MAX][KY_UNIT_MAX][KYKS_SWITCH_BYTES];
// Bound of a change count; the count keeps its parity at the bound, since
// the parity is what says whether the live state differs from the shown one.
constexpr int kChangesMax = 254;
// Only the excess over 254 is reduced to its parity: 300 becomes 254 and 301 becomes 255. The
// result therefore fits a byte even for the largest sum of two counts, 510.
int BoundChanges(int n) { return n <= kChangesMax ? n : kChangesMax + ((n - kChangesMax) & 1); }

uint8_t CustomXptAssignSetup[8];
uint8_t CustomPnlSetup[64];

// Counts the triggers, so a scan that runs late makes up one pass for each post.
sem_t g_scan_sem;
std::atomic<bool> g_scan_ready{false};

// Reads the most significant byte first: bytes 1 and 44 give 300.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
// Adds modulo 65536, so signed deltas accumulate as two's complement: 3 plus 0xFFFF (-1) gives 2.
void Add16(uint8_t* p, uint16_t delta) { Put16(p, static_cast<uint16_t>(Get16(p) + delta)); }

// The copy keeps host byte order and needs no alignment of the value bytes. Nothing checks that
// offset plus size stays inside them; that is up to the caller.
template <typename T>
void PutValue(PhsDevRecord_t* rec, int offset, T v) {
  memcpy(rec->value + offset, &v, sizeof v);
}

// The record starts zeroed, so value bytes a sender does not fill go out as 0.
PhsDevRecord_t MakeRecord(int line, int unit, int kind, int number) {
  PhsDevRecord_t rec{};
  rec.line = static_cast<uint8_t>(line);
  rec.unit = static_cast<uint8_t>(unit);
  rec.kind = static_cast<uint8_t>(kind);
  rec.number = static_cast<uint8_t>(number);
  return rec;
}

// On these units a plain button reports state 0 when it is on. The caller applies this to
// PMP_DEV_BUTTON only, not to the LED and LCD buttons.
bool InvertedSwitches(uint8_t code) {
  return code == KY_HW_KY106 || code == KY_HW_KY111 || code == KY_HW_KY116;
}

// Stops at the maximum instead of wrapping; a wrapped counter would make a switch idle for a long
// time look recently pushed and give a false double click.
void Advance(uint8_t& counter) {
  if (counter < KYKS_COUNTER_MAX) ++counter;
}

// Snapshot step of a unit's switches: the changes that arrived join those
// owed; where the change mask lets a new state through (the bit did not
// change in the previous scan), one owed change is shown.  The current
// snapshot then holds the live state turned back by the changes still
// owed.  Caller holds g_live_mutex.
void TakeSwitchChanges(int line, int unit) {
  uint8_t* changed = g_live_side.changed[line][unit];
  uint8_t* changes = g_live_side.changes[line][unit];
  uint8_t* owing = g_owing[line][unit];
  uint8_t* owed = g_owed[line][unit];
  uint8_t* cur = g_buf.cur[line][unit];
  const uint8_t* mask = g_buf.mask[line][unit];
  for (int i = 0; i < KYKS_SWITCH_BYTES; ++i) {
    // Bits with neither new nor owed changes are left alone, since for them the snapshot already
    // equals the live state.
    const uint8_t active = changed[i] | owing[i];
    changed[i] = 0;
    for (int b = 0; active >> b; ++b) {
      const uint8_t bit = static_cast<uint8_t>(1u << b);
      if (!(active & bit)) continue;
      const int s = i * 8 + b;
      int n = BoundChanges(owed[s] + changes[s]);
      changes[s] = 0;
      // Example: a released switch is pressed and released within one field. Two changes arrive
      // and the live bit is 0. This scan shows one, leaving 1 owed, and the odd rest turns the bit
      // to 1: a push. The next scan finds the mask bit set and shows nothing new. The one after
      // pays the last change and the bit is 0: a release.
      if (n > 0 && !(mask[i] & bit)) --n;
      owed[s] = static_cast<uint8_t>(n);
      // An odd number of changes still owed means the state to show is the opposite of the live
      // one; an even number means they agree.
      if (n & 1) cur[i] ^= bit;
      owing[i] = static_cast<uint8_t>(n ? owing[i] | bit : owing[i] & ~bit);
    }
  }
}

// ---- the senders of one kind ----------------------------------------------------------

void KyDevSw_sendMess(const KyKsSink& sink, int line, int unit, const KyKsSwitch_t& sw, PmpPressKind press) {
  PhsDevRecord_t rec = MakeRecord(line, unit, sw.kind, sw.number);
  PutValue<int32_t>(&rec, 0, press);
  sink.sw(&rec, sink.ctx);
}

void KyDevVol_sendMess(const KyKsSink& sink, int line, int unit, int number, int16_t delta) {
  // A volume that did not move sends nothing.
  if (delta == 0) return;
  PhsDevRecord_t rec = MakeRecord(line, unit, PMP_DEV_VOLUME, number);
  PutValue<int16_t>(&rec, 0, delta);
  sink.analog(&rec, sink.ctx);
}

void KyDevFader_sendMess(const KyKsSink& sink, int line, int unit, const uint8_t* img) {
  // Both fader positions go out in one record, even when only one of them changed.
  PhsDevRecord_t rec = MakeRecord(line, unit, PMP_DEV_FADER, 1);
  PutValue<uint16_t>(&rec, 0, Get16(img + KYKS_OFS_FADER1));
  PutValue<uint16_t>(&rec, 2, Get16(img + KYKS_OFS_FADER2));
  sink.analog(&rec, sink.ctx);
}

void KyDevTrackball_sendMess(const KyKsSink& sink, int line, int unit, int kind, const uint8_t* img) {
  PhsDevRecord_t rec = MakeRecord(line, unit, kind, 1);
  for (int i = 0; i < 3; ++i) PutValue<int16_t>(&rec, 2 * i, static_cast<int16_t>(Get16(img + KYKS_OFS_XYZ + 2 * i)));
  sink.analog(&rec, sink.ctx);
}

// Trackball or joystick message of a unit when x, y or z moved.
void KyKsConfig_decodeTrackBall(const KyKsSink& sink, int line, int unit, int kind) {
  // These values are movement summed since the last snapshot, not positions, so nonzero means
  // moved; opposite movements that cancel out within one field send nothing.
  const uint8_t* img = g_buf.cur[line][unit];
  bool moved = false;
  for (int i = 0; i < 6; ++i) moved = moved || img[KYKS_OFS_XYZ + i] != 0;
  if (moved) KyDevTrackball_sendMess(sink, line, unit, kind, img);
}

void ScanSwitches(const KyKsSink& sink, int line, int unit) {
  uint8_t* cur = g_buf.cur[line][unit];
  const uint8_t* prev = g_buf.prev[line][unit];
  uint8_t* mask = g_buf.mask[line][unit];
  // Read once, so a change of the hold count cannot take effect halfway through a unit.
  uint8_t hold = g_hold_count.load(std::memory_order_relaxed);
  for (int i = 0; i < KYKS_SWITCH_BYTES; ++i) {
    // A change is held for one more scan before the next raw state counts.
    uint8_t eff = static_cast<uint8_t>((cur[i] & ~mask[i]) | (mask[i] & prev[i]));
    // The filtered state is written back because the next snapshot copies it to the previous
    // image; edges are found against what was shown, not against the raw input.
    cur[i] = eff;
    // Marks the bits that changed in this scan. The next snapshot and the next filter step both
    // read it, so it must keep its value between scans.
    mask[i] = static_cast<uint8_t>(prev[i] ^ eff);
    for (int bit = 0; bit < 8; ++bit) {
      KyKsSwitch_t& sw = g_buf.sw[line][unit][i * 8 + bit];
      // Number 0 means no record has named this switch yet. The image and mask above are still
      // kept up to date for it.
      if (sw.number == 0) continue;
      bool changed = (mask[i] >> bit) & 1;
      bool pressed = (eff >> bit) & 1;
      if (changed && pressed) {
        KyDevSw_sendMess(sink, line, unit, sw, PMP_PRESS_PUSH);
        // The counter runs from the last push, not from the release. With a hold count of 30, a
        // second push up to 30 scans after the first sends a double click after its own push. A
        // third quick push counts as another, since the counter restarts at 1.
        if (sw.counter <= hold) KyDevSw_sendMess(sink, line, unit, sw, PMP_PRESS_DOUBLECLICK);
        sw.counter = 1;
      } else if (changed || !pressed) {
        if (changed) KyDevSw_sendMess(sink, line, unit, sw, PMP_PRESS_RELEASE);
        // Keeps counting while the switch is up, so that the next push can tell how long ago the
        // last one was.
        Advance(sw.counter);
      } else if (sw.counter == hold) {
        // With the default of 30 this comes on the 30th scan after the push. The counter then
        // moves past the hold count, so the message is not repeated while the switch stays down.
        KyDevSw_sendMess(sink, line, unit, sw, PMP_PRESS_HOLD);
        Advance(sw.counter);
      } else if (sw.counter == KYKS_REPEAT_COUNT) {
        // Keeps a held switch cycling above the hold count, 31 to 36 by default, without sending
        // anything. A push after a long hold is therefore not a double click.
        sw.counter = static_cast<uint8_t>(hold + 1);
      } else {
        Advance(sw.counter);
      }
    }
  }
}

void ScanAnalog(const KyKsSink& sink, int line, int unit, uint8_t code) {
  const uint8_t* cur = g_buf.cur[line][unit];
  const uint8_t* prev = g_buf.prev[line][unit];
  for (int k = 1; k <= KYKS_VOLUME_MAX; ++k) {
    int16_t acc = static_cast<int16_t>(Get16(cur + KYKS_OFS_VOLUME + 2 * (k - 1)));
    // Half of the summed movement is sent, rounded towards zero: 5 gives 2, -3 gives -1, and 1
    // gives 0, which sends nothing.
    KyDevVol_sendMess(sink, line, unit, k, static_cast<int16_t>(acc / 2));
  }
  // A unit sends either trackball, joystick or fader events, chosen by its hardware code. The
  // fader comparison spans both positions and the seen byte, so the first fader report is sent
  // even when both positions are 0.
  if (code == KY_HW_KY108) {
    KyKsConfig_decodeTrackBall(sink, line, unit, PMP_DEV_TRACKBALL);
  } else if (code == KY_HW_KY116) {
    KyKsConfig_decodeTrackBall(sink, line, unit, PMP_DEV_JOYSTICK);
  } else if (memcmp(cur + KYKS_OFS_FADER1, prev + KYKS_OFS_FADER1, 5) != 0) {
    KyDevFader_sendMess(sink, line, unit, cur);
  }
}

int PostSw(const PhsDevRecord_t* rec, void*) { return scan_sendMess(rec, sizeof *rec); }
int PostAnalog(const PhsDevRecord_t* rec, void*) { return scan_sendMess_v_main(rec, sizeof *rec); }

int Post(int offset, const PhsDevRecord_t* rec, int size) {
  if (rec == nullptr || size != static_cast<int>(sizeof *rec)) return -1;
  // Logged before posting, so the record appears in the log even when the post fails.
  ScanLog_Put(rec);
  PhsDevMsg_t msg{PMP_CAT_PHS_DEV, PMP_SUB_PHS_EV, *rec};
  return PmpQueue_PostByKey(offset, &msg, sizeof msg) < 0 ? -1 : 0;
}

// ---- ring log "pmp_scan.recv.device" ---------------------------------------------------

const char* PressName(int32_t press) {
  static const char* const names[] = {"Push       ", "Release    ", "Hold       ", "DoubleClick"};
  return (press >= 0 && press < 4) ? names[press] : "--------";
}

void ScanLogParam(const uint8_t* r, DbgPrintf_t pf) {
  PhsDevRecord_t rec;
  // Copied out because a byte pointer into the log promises no alignment for the record.
  memcpy(&rec, r, sizeof rec);
  int32_t i32;
  int16_t v[3];
  uint16_t f[2];
  switch (rec.kind) {
    case PMP_DEV_LED_BTN:
    case PMP_DEV_LCD_BTN:
      memcpy(&i32, rec.value, 4);
      pf("%s", PressName(i32));
      break;
    case PMP_DEV_VOLUME:
      memcpy(v, rec.value, 2);
      pf("%d", v[0]);
      break;
    case PMP_DEV_FADER:
      memcpy(f, rec.value, 4);
      pf("%d %d", f[0], f[1]);
      break;
    case PMP_DEV_JOYSTICK:
    case PMP_DEV_TRACKBALL:
      memcpy(v, rec.value, 6);
      pf("x=%d y=%d z=%d", v[0], v[1], v[2]);
      break;
    default:
      break;
  }
}

PmpDevLog_t g_scan_log{"pmp_scan.recv.device", "TIME           VD [ DEVICE      ](No)  L  U   N | PARAM",
                       "%2d %2d %3d | ", sizeof(PhsDevRecord_t), 24, ScanLogParam, {}, {}, false};

// ---- thread -------------------------------------------------------------------------------

void ScanInit(void*) { ScanLog_Initialize(); }

void Scan_Dispatch(void*) {
  if (sem_wait(&g_scan_sem) != 0) return;  // interrupted: the halt's signal
  scan_body();
  SystemLog_Put(__FILE__, __LINE__, 0, 0, 0);
}

Sthread g_scan_thread("PMP Scan", ScanInit, Scan_Dispatch, nullptr, nullptr, false);
constexpr int kScanPriority = 65;

}  // namespace

// ---- input records ---------------------------------------------------------------------------

void KyKsConfig_setUnitBuf(const uint8_t* record, int params) {
  if (record == nullptr || params < 0) return;
  int line = record[0], unit = record[1], kind = record[2], number = record[3];
  // Number 0 is refused because the scan uses it to mean no device. The limit on the kind leaves
  // only joystick and trackball for the default case below.
  if (line >= KY_LINE_MAX || unit >= KY_UNIT_MAX || number == 0 || kind > PMP_DEV_LCD_BTN) return;
  const uint8_t* p = record + 4;  // p[0] is the state byte; values follow
  // The image bit and its change count must change together; a snapshot between the two would see
  // a state that its count does not explain.
  std::lock_guard<std::mutex> lk(g_live_mutex);
  uint8_t* img = g_buf.live[line][unit];
  switch (kind) {
    case PMP_DEV_BUTTON:
    case PMP_DEV_LED_BTN:
    case PMP_DEV_LCD_BTN: {
      if (params < 2) {
        flog2("pmp", "input btn too short param %d\n", params);
        return;
      }
      int seq = p[1];  // one byte, 1 to 96
      if (seq < 1 || seq > KYKS_SWITCH_MAX) {
        flog2("pmp", "input btn invalid seqid %d\n", seq);
        return;
      }
      bool on = p[0] != 0;
      if (kind == PMP_DEV_BUTTON && InvertedSwitches(KyConfig_UnitCode(line, unit))) on = !on;
      // Sequence ids start at 1: id 10 is byte 1, bit 1.
      const int byte = (seq - 1) / 8;
      const uint8_t bit = static_cast<uint8_t>(1u << ((seq - 1) % 8));
      // Only a real flip is counted, so a repeated report of the same state adds no event.
      if (((img[byte] & bit) != 0) != on) {
        img[byte] ^= bit;
        uint8_t& n = g_live_side.changes[line][unit][seq - 1];
        n = static_cast<uint8_t>(n < kChangesMax ? n + 1 : (n ^ 1));  // 254 and 255 alternate
        g_live_side.changed[line][unit][byte] |= bit;
      }
      KyKsSwitch_t& id = g_live_side.id[line][unit][seq - 1];
      id.number = static_cast<uint8_t>(number);
      id.kind = static_cast<uint8_t>(kind);
      // Set even when the state did not flip, so a changed number or kind still reaches the scan.
      g_live_side.id_dirty[line][unit] = true;
      return;
    }
    case PMP_DEV_VOLUME:
      if (params < 3) {
        flog2("pmp", "input volume too short param %d\n", params);
        return;
      }
      if (number > KYKS_VOLUME_MAX) {
        flog2("pmp", "input volume too big devid %d\n", number);
        return;
      }
      // Movement is added up until the snapshot clears it, so several records within one field
      // become one event.
      Add16(img + KYKS_OFS_VOLUME + 2 * (number - 1), Get16(p + 1));
      return;
    case PMP_DEV_FADER:
      if (params < 5) {
        flog2("pmp", "input fader too short param %d\n", params);
        return;
      }
      // Faders report positions, so the newest record replaces the old value instead of adding to
      // it.
      memcpy(img + KYKS_OFS_FADER1, p + 1, 4);
      img[KYKS_OFS_FADER_SEEN] = 1;
      return;
    default:  // joystick, trackball
      if (params < 7) {
        flog2("pmp", "input trackball too short param %d\n", params);
        return;
      }
      for (int i = 0; i < 3; ++i) Add16(img + KYKS_OFS_XYZ + 2 * i, Get16(p + 1 + 2 * i));
      return;
  }
}

// ---- scan ---------------------------------------------------------------------------------------

void KyKsConfig_getUnitBuf() {
  // Must come before the current image is overwritten. It needs no lock, since the input side
  // writes neither of these two images.
  memcpy(g_buf.prev, g_buf.cur, sizeof g_buf.prev);
  std::lock_guard<std::mutex> lk(g_live_mutex);
  memcpy(g_buf.cur, g_buf.live, sizeof g_buf.cur);
  for (int line = 0; line < KY_LINE_MAX; ++line)
    for (int unit = 0; unit < KY_UNIT_MAX; ++unit) {
      uint8_t* img = g_buf.live[line][unit];
      // Only the movement sums are cleared. Switch bits and fader positions are states and stay
      // valid until the next record.
      memset(img + KYKS_OFS_VOLUME, 0, 2 * KYKS_VOLUME_MAX);
      memset(img + KYKS_OFS_XYZ, 0, 6);
      if (g_live_side.id_dirty[line][unit]) {
        g_live_side.id_dirty[line][unit] = false;
        KyKsSwitch_t* sw = g_buf.sw[line][unit];
        const KyKsSwitch_t* id = g_live_side.id[line][unit];
        for (int i = 0; i < KYKS_SWITCH_MAX; ++i) {
          // Number and kind are copied singly because the press counter beside them belongs to the
          // scan and must survive.
          sw[i].number = id[i].number;
          sw[i].kind = id[i].kind;
        }
      }
      // Has to follow the copy from live, because it corrects the current image in place.
      TakeSwitchChanges(line, unit);
    }
}

void KyKs_Scan(const KyKsSink& sink) {
  KyKsConfig_getUnitBuf();
  for (int line = 0; line < KY_LINE_MAX; ++line) {
    int units = KyConfig_UnitCount(line);
    for (int unit = 0; unit < units; ++unit) {
      uint8_t code = KyConfig_UnitCode(line, unit);
      // The snapshot has already cleared this unit's movement sums, so volume and trackball
      // movement of a skipped unit is dropped.
      if (KyHwInfo_giveUnitId(code) == KY_UNIT_ID_NONE) continue;
      ScanSwitches(sink, line, unit);
      ScanAnalog(sink, line, unit, code);
    }
  }
}

void scan_body() {
  static const KyKsSink sink{PostSw, PostAnalog, nullptr};
  // Not the configuration lock: the panel passes hold that for whole
  // passes, and a rewrite of the tables takes this one as well.
  std::lock_guard<PiMutex> scan(PmpScan_Mutex());
  KyKs_Scan(sink);
}

int KyKsInfo_giveHoldCount() { return g_hold_count.load(std::memory_order_relaxed); }
void KyKsInfo_setHoldCount(uint8_t count) { g_hold_count.store(count, std::memory_order_relaxed); }
int KyKsInfo_giveRepeatCount() { return KYKS_REPEAT_COUNT; }

// At 127 the next push is no double click and a switch already down sends no hold message, as long
// as the hold count is below 127. Takes no lock itself, so no scan may run meanwhile.
void KyKsInfo_ResetPressCounters() {
  for (auto& line : g_buf.sw)
    for (auto& unit : line)
      for (KyKsSwitch_t& sw : unit) sw.counter = KYKS_COUNTER_MAX;
}

const KyKsBuf_t* KyKs_GetBuf() { return &g_buf; }

int scan_sendMess(const PhsDevRecord_t* rec, int size) { return Post(PMP_QUEUE_PNLMAIN, rec, size); }
int scan_sendMess_v_main(const PhsDevRecord_t* rec, int size) { return Post(PMP_QUEUE_PNLMAIN_V, rec, size); }

int setDoubleClickInterval(int fields) {
  // Only sends the interval out; the count this scan uses for double clicks is set by
  // KyKsInfo_setHoldCount.
  uint8_t rec[5] = {255, 255, PMP_DEV_DCLICK, 255, static_cast<uint8_t>(fields)};
  return Output_PostRecord(rec, sizeof rec);
}

// ---- start-up and thread -------------------------------------------------------------------------

int scanTask_startup() {
  memset(CustomXptAssignSetup, 255, sizeof CustomXptAssignSetup);
  memset(CustomPnlSetup, 255, sizeof CustomPnlSetup);
  CustomPnlSetup[0] = 1;
  // Start-up may run again, but a semaphore that a thread may be waiting on must not be
  // initialised twice. The flag is set last, so scan_trig cannot post before the semaphore exists.
  if (!g_scan_ready.load()) {
    sem_init(&g_scan_sem, 0, 0);
    g_scan_ready.store(true);
  }
  PmpConfigGuard guard;
  PmpTablesRewrite tables;
  KyConfigContents_create();
  // Uses up what arrived before start-up: a switch pressed once and still down is already in the
  // current image, so the first scan sends no push for it.
  KyKsConfig_getUnitBuf();
  KyDataInit();
  return 0;
}

int scan_trig() {
  // Never waits; a trigger before start-up is ignored.
  if (g_scan_ready.load()) sem_post(&g_scan_sem);
  return 0;
}

void Scan_ThreadRun() { g_scan_thread.Create(kScanPriority); }
void Scan_ThreadHalt() { g_scan_thread.Halt(); }

int Scan_GetCustomXptAssignSetup(int index) {
  return index >= 0 && index < 8 ? CustomXptAssignSetup[index] : 255;
}

int Scan_GetCustomPnlSetup(int line) {
  if (line >= 0 && line < 64) return CustomPnlSetup[line];
  static int said = 0;
  // The two log messages stop after ten, so a caller repeating a bad line cannot flood the logs;
  // the echo below has no such limit.
  if (said < 10) {
    ++said;
    flog2("pmp", ERR_PFX "%s : line_no=%d Over\n", "Scan_GetCustomPnlSetup", line);
    syslogprintf(3, "error", "%s : line_no=%d Over\n", "Scan_GetCustomPnlSetup", line);
  }
  if (DbgEcho_On(ECHO_OVER)) flog2("over", DBG_PFX "%s : line_no=%d Over\n", "Scan_GetCustomPnlSetup", line);
  return -1;
}

void ScanLog_Initialize() { PmpDevLogCallbacks<&g_scan_log>::Create(); }

void ScanLog_Put(const PhsDevRecord_t* rec) { PmpDevLog_Put(&g_scan_log, rec, sizeof *rec); }

// Names are padded to one width to keep the log columns aligned; an unlisted kind gives dashes.
const char* Scan_GetString_KyDeviceType(int kind) {
  struct Row {
    int kind;
    const char* name;
  };
  static const Row rows[] = {
      {0, "Button     "},   {1, "Volume     "},   {2, "Fader      "},   {3, "JoyStick   "},
      {4, "TrackBall  "},   {5, "LED_Btn    "},   {6, "LCD_Btn    "},   {7, "LED        "},
      {10, "Dclick     "},  {19, "CharDisp   "},  {20, "FaderDisp  "},  {21, "KeyPrioDisp"},
      {23, "Buzzer     "},  {144, "LCD_Cont   "}, {145, "LCD_Brig   "}, {146, "LED_Brig   "},
      {147, "LED_SW_Brig"}, {148, "S_OLED_Brig"}, {149, "L_OLED_Brig"}, {160, "TouchBeep  "},
      {161, "SleepMode  "}, {162, "PanelGlow  "}, {163, "LED_RGB    "},
  };
  for (const Row& r : rows)
    if (r.kind == kind) return r.name;
  return "-----------";
}

void KyKs_ResetForTest() {
  std::lock_guard<std::mutex> lk(g_live_mutex);
  memset(&g_buf, 0, sizeof g_buf);
  memset(&g_live_side, 0, sizeof g_live_side);
  memset(g_owed, 0, sizeof g_owed);
  memset(g_owing, 0, sizeof g_owing);
  // Must follow the clearing: a counter left at 0 is within the hold count, and the first push
  // would also send a double click.
  KyKsInfo_ResetPressCounters();
  g_hold_count.store(KYKS_HOLD_DEFAULT);
}
