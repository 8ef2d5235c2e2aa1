/*
 * Turns P-BUS and GPI keyframe entries into timed track callbacks, and turns triggers into texts
 * or output changes queued on DCU send buffers. For a run, tl_make_run_data or tlSetPBUSTrgRunData
 * resets the tracks and adds callbacks; set_rew adds those of a rewind. A callback finds its entry
 * by its track number and ends in TLKF_P2CmdOut or notifyGpiTestFire. Callback times count two for
 * each step of a keyframe position. P-BUS events are placed early by a fixed lead plus the setup
 * delay, so the earliest count handed back can be negative.
 */
#include "timeline_dev/tl_pbus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "common/timecode.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"
#include "setup/setup_item_access.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "tally/gpi_trigger.h"
#include "timeline/fcb.h"
#include "timeline/tl_kf.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devrun.h"

namespace {
constexpr TlPbusEntry_t kStep1{3, 0, 1}, kStep4{3, 0, 4}, kRecall0{2, 0, 0};
constexpr int kPriH = 0, kPriM = 1;
constexpr uint8_t kDelayed = DCU_BUF_DELAYED;
// The P-BUS delay table in the tally section of the master image: four
// setup tables of 24 devices x 18 items.
constexpr size_t kPbusDelayOff = setup_layout::kTallyOff + setup_layout::kHeaderSize + 48754;
constexpr int kPbusItems = 18, kPbusTables = 4;

// Entry k counts from 0. The copy avoids reading the 16-bit number through a byte pointer that may
// not be aligned for it.
TlPbusEntry_t pbus_entry(const uint8_t* data, int k) {
  TlPbusEntry_t e;
  memcpy(&e, data + 4 * k, sizeof e);
  return e;
}
TlGpiEntry_t gpi_entry(const uint8_t* data, int k) { return {data[2 * k], data[2 * k + 1]}; }

// One byte per item, ordered by table, device, item: table 1, device 2, item 3 lies 1 x 432 + 2 x
// 18 + 3 = 471 bytes into the table. Without a master image or with a bad device the delay is 0,
// and a bad table number falls back to table 0. The item is not checked, so callers must keep it
// within 0 to 17.
int pbus_delay(int device, int item) {
  if (!SetupMasterPanel || device < 0 || device >= kPbusDevices) return 0;
  int table = TLKF_GetSetupTableID();
  if (table < 0 || table >= kPbusTables) table = 0;
  return SetupMasterPanel[kPbusDelayOff + static_cast<size_t>(table) * kPbusDevices * kPbusItems +
                         static_cast<size_t>(device) * kPbusItems + static_cast<size_t>(item)];
}

// 2 x delay - 6 send passes, never below 0: a text leaves 3 fields before
// the mark, or at once when the mark is nearer.
uint64_t trigger_passes(int delay) { return delay < 3 ? 0 : static_cast<uint64_t>(2 * delay - 6); }

// Queues a trigger text on a buffer of the P-BUS port's slot.
int queue_text(int priority, int letter, uint32_t mask, int number, int flags, uint64_t delay) {
  int unit = 0, port = 0;
  if (!duv2Apl_checkP2() || !TLMC_GetPBusPort(&unit, &port)) return 0;
  DcuSendBuf_t* b = TLKF_DcuGetSendBuf(unit, priority);
  if (!b) return 0;
  // The text is built straight into the buffer's frame, so the buffer has to be taken first. From
  // here on each path must either queue it or give it back, as the zero length case does.
  const int len = tldcu_wcmd_P2Send(b->frame, port, letter, mask, number);
  if (len == 0) {
    TLKF_DcuFreeSendBuf(b);
    return 0;
  }
  TLKF_DcuSetSendBuf(b, static_cast<uint64_t>(len), DCU_SND_PBUS, flags, delay, 0, 0, 0);
  return 1;
}

typedef int (*DataTime)(int time, const uint8_t* data);
// The smallest data time over the keyframes of a register (keyframe 1
// left to the rewind when the channel's option is on), or 0.
int reg_run_delay(int channel, int reg, DataTime time_of) {
  KfRegSummary s;
  int32_t dtb[kKfSummaryKfs];
  if (!kfpRegGetStruct(channel, reg, 0, &s, dtb)) return 0;
  const int32_t origin = tlOriginFrames();
  const bool skip1 = pnlStup_Rewind_1st_KF_IO(channel);
  int e = 0;
  for (int j = 1; j <= kKfSummaryKfs && dtb[j - 1] >= 0; ++j) {
    if (s.pos[j - 1] < origin || (j == 1 && skip1)) continue;
    const uint8_t* d = kfl_getDtbAdr(channel, dtb[j - 1]);
    if (d) e = std::min(e, time_of((s.pos[j - 1] - origin) * 2, d));
  }
  return e;
}
}  // namespace

constinit const TlPbusEntry_t tlPBUSTRGRun[kPbusDevices] = {kStep1, kStep1, kStep1, kStep1, kStep1, kStep1, kStep1, kStep1,
                                                             kStep1, kStep1, kStep1, kStep1, kStep1, kStep1, kStep1, kStep1,
                                                             kStep1, kStep1, kStep1, kStep1, kStep1, kStep1, kStep1, kStep1};
constinit const TlPbusEntry_t tlPBUSTRGRew[kPbusDevices] = {kStep4, kStep4, kStep4, kStep4, kStep4, kStep4, kStep4, kStep4,
                                                             kStep4, kStep4, kStep4, kStep4, kStep4, kStep4, kStep4, kStep4,
                                                             kStep4, kStep4, kStep4, kStep4, kStep4, kStep4, kStep4, kStep4};
constinit const TlPbusEntry_t tlPBUSTRGRcl[kPbusDevices] = {
    kRecall0, kRecall0, kRecall0, kRecall0, kRecall0, kRecall0, kRecall0, kRecall0, kRecall0, kRecall0, kRecall0, kRecall0,
    kRecall0, kRecall0, kRecall0, kRecall0, kRecall0, kRecall0, kRecall0, kRecall0, kRecall0, kRecall0, kRecall0, kRecall0};

// Letter, six hex digits of device mask, then three hex digits of number ('L', 'R') or one ('T'),
// and a carriage return. 'R' with mask 4 and number 31 becomes R00000401F, 11 characters with the
// return, which fits the 15 byte buffer. The range checks keep the number from widening the text.
int tldcu_wcmd_P2Send(uint8_t* out, int port, int letter, uint32_t mask, int number) {
  char text[15];
  int n = 0;
  mask &= 0xFFFFFF;
  if ((letter == 'L' || letter == 'R') && number >= 0 && number <= 0xFFF)
    n = snprintf(text, sizeof text, "%c%06X%03X\r", letter, static_cast<unsigned>(mask), static_cast<unsigned>(number));
  else if (letter == 'T' && number >= 0 && number <= 0xF)
    n = snprintf(text, sizeof text, "%c%06X%X\r", letter, static_cast<unsigned>(mask), static_cast<unsigned>(number));
  if (n <= 0) return 0;
  return TLDCU_WCMD_SioSend(out, port, n, reinterpret_cast<const uint8_t*>(text));
}

int TLKF_P2CmdOut(int kind, uint32_t mask, int number, int delay) {
  static const char kLetter[4] = {0, 'L', 'R', 'T'};
  if (kind == 0) return 1;
  if (kind < 1 || kind > 3 || (mask & 0xFFFFFF) == 0) return 0;
  if (number < 0 || number > (kind == 3 ? 0xF : 0xFFF)) return 0;
  // Same result as trigger_passes: a delay of 3 or less sends at once, a delay of 5 waits 2 x 5 -
  // 6 = 4 passes.
  const uint64_t passes = 2 * delay < 8 ? 0 : static_cast<uint64_t>(2 * delay - 6);
  return queue_text(kPriH, kLetter[kind], mask, number, kDelayed, passes);
}

// Addresses all 24 devices at once through the full mask. It takes a high priority buffer, while
// the store and trim triggers use the medium one.
void TLKF_P2TrgRecvRecall(int reg, int delay) {
  if (reg < 1 || reg > 250) return;
  queue_text(kPriH, 'R', 0xFFFFFF, reg, kDelayed, trigger_passes(delay));
}

void TLKF_P2TrgRecvStore(int reg) {
  if (reg < 1 || reg > 250) return;
  // A store has no mark to wait for, so it carries neither the delayed flag nor a pass count.
  queue_text(kPriM, 'L', 0xFFFFFF, reg, 0, 0);
}

void TLKF_P2TrgRecvTrimKf(int direction, int delay) {
  if (direction != 1 && direction != 2) return;
  // Direction 1 is sent as step 8 and direction 2 as step 7.
  queue_text(kPriM, 'T', 0xFFFFFF, direction == 1 ? 8 : 7, kDelayed, trigger_passes(delay));
}

int TLKF_P2TrgGetDelay() { return 6; }

void TLKF_SetGpiBuf(int unit, int output, int action, int delay) {
  DcuSendBuf_t* b = TLKF_DcuGetSendBuf(unit, kPriM);
  if (!b) return;
  // The length is 0 because no text is built: unit, output and action travel in the last three
  // arguments. A negative delay is raised to 0 before the cast, which would otherwise make it a
  // huge unsigned count.
  TLKF_DcuSetSendBuf(b, 0, DCU_SND_GPI, kDelayed, static_cast<uint64_t>(delay < 0 ? 0 : delay), unit, output, action);
}

// The data is a whole keyframe of 24 entries, and the track picks both the entry and the mask bit:
// track 14 gives k = 2 and mask 4. The delay passed on is 0 because the lead was already taken off
// when the callback's time was set.
void tlPBUSExecRunData(unsigned track, void* data, _FCB_CB_DATA*, int) {
  if (track < kPbusTrack0 || track >= kPbusTrack0 + kPbusDevices || !data) return;
  const int k = static_cast<int>(track) - kPbusTrack0;
  const TlPbusEntry_t e = pbus_entry(static_cast<const uint8_t*>(data), k);
  TLKF_P2CmdOut(e.kind, 1u << k, e.number, 0);
}

void tlGPIExecRunData(unsigned track, void* data, _FCB_CB_DATA*, int) {
  if (track < kGpiTrack0 || track >= kGpiTrack0 + kGpiEntries || !data) return;
  const TlGpiEntry_t e = gpi_entry(static_cast<const uint8_t*>(data), static_cast<int>(track) - kGpiTrack0);
  if (e.action == 2) notifyGpiTestFire(0, e.output);
  if (e.action == 1) notifyGpiTestFire(1, e.output);
}

int TLKF_PbusGetRegSts() { return kfRegRecallCheck(kPbusChannel) ? 1 : 0; }
int TLKF_GpiGetRegSts() { return kfRegRecallCheck(kGpiChannel) ? 1 : 0; }

namespace {
// Null when the register cannot be read or holds no keyframe.
uint8_t* first_dtb(int channel, int reg) {
  KfRegSummary s;
  int32_t dtb[kKfSummaryKfs];
  if (!kfpRegGetStruct(channel, reg, 0, &s, dtb) || dtb[0] < 0) return nullptr;
  return kfl_getDtbAdr(channel, dtb[0]);
}
}  // namespace
uint8_t* tlGetPBUS1stDTB(int reg) { return first_dtb(kPbusChannel, reg); }
uint8_t* tlGetGPI1stDTB(int reg) { return first_dtb(kGpiChannel, reg); }

// Store uses delay item 0, recall item 1, and steps 0 to 15 use items 2 to 17. Step 3 at time 20
// with a delay of 10 in item 5 gives 20 - 4 - 10 = 6. A kind or step number without an item gets
// only the fixed lead of 4.
int tlGetPBUSEventTime(int time, int device, int kind, int number) {
  int item = -1;
  if (kind == 1) item = 0;
  if (kind == 2) item = 1;
  if (kind == 3 && number >= 0 && number <= 15) item = number + 2;
  return time - 4 - (item < 0 ? 0 : pbus_delay(device, item));
}

int tlGetPBUSDataTime(int time, const uint8_t* data) {
  int e = time;
  for (int k = 0; data && k < kPbusDevices; ++k) {
    const TlPbusEntry_t x = pbus_entry(data, k);
    e = std::min(e, tlGetPBUSEventTime(time, k, x.kind, x.number));
  }
  return e;
}
int tlGetGPIDataTime(int time, const uint8_t* data) {
  int e = time;
  // Only action 2 has a lead, of 2 counts; with null data the time comes back unchanged.
  for (int k = 0; data && k < kGpiEntries; ++k)
    if (gpi_entry(data, k).action == 2) e = std::min(e, time - 2);
  return e;
}

int tl_make_run_data(int which, int32_t* earliest) {
  const bool gpi = which == 1;
  const int channel = gpi ? kGpiChannel : kPbusChannel;
  const int track0 = gpi ? kGpiTrack0 : kPbusTrack0;
  const int entries = gpi ? kGpiEntries : kPbusDevices;
  KfRegSummary s;
  int32_t dtb[kKfSummaryKfs];
  int32_t start = 0, end = 0;
  int from_kf = 0;
  if (!kfRegTrackStructGet(channel, 0, &s, dtb) || !kfl_getRunArea(channel, &start, &end, &from_kf)) return 0;
  // The tracks are reset only once the keyframes and the run area are known, so a failed lookup
  // leaves them as they were.
  for (int k = 0; k < entries; ++k) fcbResetTrack(track0 + k);
  const bool skip1 = pnlStup_Rewind_1st_KF_IO(channel);
  int added = 0;
  int32_t e = 0;
  for (int j = 1; j <= kKfSummaryKfs && dtb[j - 1] >= 0; ++j) {
    const int32_t t = s.pos[j - 1];
    // Both ends of the run area are included. A from_kf of 0 sets no lower limit on the keyframe
    // number.
    if (t < start || t > end || (from_kf != 0 && j < from_kf) || (j == 1 && skip1)) continue;
    uint8_t* d = kfl_getDtbAdr(channel, dtb[j - 1]);
    if (!d) continue;
    for (int k = 0; k < entries; ++k) {
      int at = 0;
      if (gpi) {
        const TlGpiEntry_t x = gpi_entry(d, k);
        if (x.action == 0) continue;
        // Times are relative to the start of the run area: a keyframe 5 positions in gives 10, and
        // action 2 fires at 8.
        at = (t - start) * 2 - (x.action == 2 ? 2 : 0);
      } else {
        const TlPbusEntry_t x = pbus_entry(d, k);
        if (x.kind == 0) continue;
        at = tlGetPBUSEventTime((t - start) * 2, k, x.kind, x.number);
      }
      if (!fcbAddCb(track0 + k, gpi ? tlGPIExecRunData : tlPBUSExecRunData, d, at, 0, -1, 0)) return 0;
      // The first event sets the minimum, so the earliest count may be above 0, unlike in
      // reg_run_delay.
      e = added ? std::min(e, at) : at;
      ++added;
    }
  }
  if (added && earliest) *earliest = e;
  return added ? 1 : 0;
}

int tlSetPBUSTrgRunData(int32_t* earliest) {
  int ok = 1;
  int32_t e = 0;
  for (int k = 0; k < kPbusDevices; ++k) {
    fcbResetTrack(kPbusTrack0 + k);
    // Kind 3 and number 1 must match the entries of tlPBUSTRGRun, or the lead would belong to
    // another delay item than the text sent.
    const int at = tlGetPBUSEventTime(0, k, 3, 1);
    // Every track gets the same table and reads its own entry from it. The callback only reads the
    // data, so casting away const does no harm.
    if (!fcbAddCb(kPbusTrack0 + k, tlPBUSExecRunData, const_cast<TlPbusEntry_t*>(tlPBUSTRGRun), at, 0, -1, 0))
      ok = 0;
    else
      e = std::min(e, at);
  }
  if (ok && earliest) *earliest = e;
  return ok;
}

namespace {
// Adds to the tracks without resetting them. Entries of kind or action 0 get a callback too, which
// sends nothing when it runs. With a base of 100 and one GPI entry of action 2, that entry lands
// at 98 and *time returns 98.
int set_rew(int32_t* time, const uint8_t* data, bool gpi) {
  if (!time || !data) return 0;
  const int base = *time;
  int ok = 1;
  int32_t e = base;
  for (int k = 0; k < (gpi ? kGpiEntries : kPbusDevices); ++k) {
    int at = 0;
    if (gpi) {
      at = base - (gpi_entry(data, k).action == 2 ? 2 : 0);
    } else {
      const TlPbusEntry_t x = pbus_entry(data, k);
      at = tlGetPBUSEventTime(base, k, x.kind, x.number);
    }
    if (!fcbAddCb((gpi ? kGpiTrack0 : kPbusTrack0) + k, gpi ? tlGPIExecRunData : tlPBUSExecRunData,
                  const_cast<uint8_t*>(data), at, 0, 0, 0))
      ok = 0;
    else
      e = std::min(e, at);
  }
  *time = e;
  return ok;
}
}  // namespace

int tlSetPBUSRewData(int32_t* time, const uint8_t* data) { return set_rew(time, data, false); }
int tlSetGPIRewData(int32_t* time, const uint8_t* data) { return set_rew(time, data, true); }

int tlGetPBUSRunDelay(int reg) { return reg_run_delay(kPbusChannel, reg, tlGetPBUSDataTime); }
int tlGetGPIRunDelay(int reg) { return reg_run_delay(kGpiChannel, reg, tlGetGPIDataTime); }
