/*
 * Drives a serial video server as a set of small step machines, each advanced one step per pass
 * without blocking. The port steps bring the link up and then poll it, and the ID list and clip
 * open run beside them once the port is ready. Commands pass through one queueing helper, and a
 * later pass looks for the answer in flag words of the port's device area. A conversation that
 * acts takes the pass, so the poll is left out. Refusals and silence are both counted, so a
 * conversation ends with a result code and a notice bit, while a silent port starts up again.
 */
#include "timeline_dev/tl_odetics.h"

#include <cstring>

#include "common/flog.h"
#include "timeline/timeline_cmd.h"
#include "timeline_dev/tl_vdcp.h"
#include "timeline_dev/tl_vtr.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tldev_links.h"

namespace {
constexpr uint64_t kAnswerWait = 160;  // passes
constexpr uint64_t kStartWait = 7;     // passes of a start-up wait
constexpr uint64_t kSilence = 11;      // polls without a status answer
// A list or RECALL refused this often more ends the conversation, so
// that the menu gets its result from a server that always refuses.
constexpr uint8_t kRetries = 3;
// The open name, the recalled name and the name field of a run event are 24 bytes each, so an ID
// within this limit fits all of them.
constexpr int kIdMax = 24;

const char kList[] = "odetics_filelistsense";
const char kOpen[] = "odetics_fileopensense";

constexpr uint64_t kFlagEntries = 1ull << 8;
constexpr uint64_t kFlagEnd = 1ull << 11;
constexpr uint64_t kOpenAuto = 1ull << 15;   // status byte 3 bit 7
constexpr uint64_t kOpenReady = 1ull << 13;  // status byte 3 bit 0

// A port without a setup block reads as option 0, which selects 8-character IDs, LTC and a wait of
// no passes.
uint8_t option(int unit, int port, int n) {
  const uint8_t* s = TLMC_GetSioDevInf(unit, port);
  return s ? s[n] : 0;
}

// The recalled name becomes `id` and the file name request is posted.
void recalled(int device, int unit, int port, const char* id, size_t n) {
  // The name is complete under the unit's lock before the request is posted. Clearing all 24 bytes
  // first removes the tail of a longer earlier name; a full 24-character name is left without a
  // terminator.
  TLDCU_Lock(unit);
  char* to = TLKF_DcuGetDevInf(unit, port)->area.recallName;
  memset(to, 0, 24);
  memcpy(to, id, n < 24 ? n : 24);
  TLDCU_Unlock(unit);
  TLMC_SendFileName(static_cast<uint8_t>(device));
}

// The open name as a terminated string.
void open_name(const DcuDevArea_t& a, char out[25]) {
  // A 24-character name fills the field with no terminator, hence the 25th byte here.
  memcpy(out, a.openName, 24);
  out[24] = 0;
}

// ---- ID list ----
void list_done(DcuDevInf_t* d, uint8_t result) {
  // Clearing the retry count here gives the next list its full allowance. Step 0 marks the
  // conversation idle, so a new one can be started by setting step 1.
  DcuDevArea_t& a = d->area;
  a.listRetry = 0;
  a.idListResult = result;
  a.idListStep = 0;
  d->fileEvtFlags |= kVdcpNoticeListEnd;
}

// `first` indexes both tables: true picks the opening request (A0 14, or A2 14 00 00), false the
// follow-up (A0 15, or A1 15 01). The follow-up long form is 3 bytes, so the padding byte of its
// table row is not sent.
void list_send(int unit, int port, bool first) {
  static const uint8_t kLong[2][4] = {{0xA1, 0x15, 0x01}, {0xA2, 0x14, 0x00, 0x00}};
  static const uint8_t kFixed[2][2] = {{0xA0, 0x15}, {0xA0, 0x14}};
  if (odetics_is_fixed_id(unit, port))
    odetics_queue(DCU_SND_ODETICS, 1, unit, port, kFixed[first], 2);
  else
    odetics_queue(DCU_SND_ODETICS, 1, unit, port, kLong[first], first ? 4 : 3);
}

// Steps 1 to 3 collect the list from the server: request, wait, request more. Steps 4 to 6 then
// report the collected entries one at a time. `idCount` serves both halves, first as the number
// received and then as the number reported.
void list_step(DcuDevInf_t* d, int unit, int port) {
  DcuDevArea_t& a = d->area;
  switch (a.idListStep) {
    case 1:
      list_send(unit, port, true);
      // The retry count is deliberately not among the fields cleared: a refusal before the first
      // entry returns to this step, and clearing it would let a refusing server loop forever.
      a.idCount = a.idMax = a.idSent = 0;
      a.idListFlags = 0;
      a.idListCount = 0;
      a.idListStep = 2;
      return;
    case 2:
      // Entries are tested before the end mark, so if both bits are set the list is asked for
      // again instead of being closed.
      if (a.idListFlags & kFlagEntries) {
        TLKF_DevLateAnswer("%s: got TLDCU_RCV_FIL_ENT, but over time(%d).\n", kList, a.idListCount);
        a.idListStep = 3;
      } else if (a.idListFlags & kFlagEnd) {
        if (a.idCount) {
          // The received total becomes the limit and the counter restarts at 0 for the reporting
          // half. An empty list skips that half and ends with result 0.
          a.idMax = a.idCount;
          a.idCount = 0;
          a.idListStep = 4;
        } else {
          TLKF_DevLateAnswer("%s: got TLDCU_RCV_FIL_END, but over time(%d).\n", kList, a.idListCount);
          list_done(d, 0);
        }
      } else if (a.idListFlags & (kAnsAck | kAnsNak)) {
        // Bounded: a server that refuses every time ends the list.
        if (a.listRetry++ >= kRetries) {
          // The count is compared before it is raised, so three refusals are retried and the
          // fourth ends the list with result 2. A bare ACK brings no entries and counts as a
          // refusal too.
          flog("%s: ID list refused %d times, ended\n", kList, a.listRetry);
          list_done(d, 2);
          return;
        }
        // With entries already received the list continues from step 3; going back to step 1 would
        // clear the count and start over.
        a.idListStep = a.idCount ? 3 : 1;
      } else if (a.idListCount >= kAnswerWait) {
        TLKF_DevTimeout(kList, 2);
        list_done(d, 2);
      } else {
        ++a.idListCount;
      }
      return;
    case 3:
      list_send(unit, port, false);
      a.idListFlags = 0;
      a.idListCount = 0;
      a.idListStep = 2;
      return;
    case 4:
      // With two entries, the passes run: entry 0, pause, entry 1, pause, end. The end notice
      // therefore comes in a pass of its own after the last entry notice.
      if (a.idCount >= a.idMax) {
        list_done(d, 0);
        return;
      }
      // The entry follows in the same pass: one entry every second pass.
      a.idListStep = 5;
      [[fallthrough]];
    case 5:
      // The list may be absent or shorter than the server's total. Only the write is guarded;
      // counting and notices go on, so the steps still reach their end.
      if (a.idList && a.idCount < kIdListMax)
        for (int32_t& v : a.idList[a.idCount].value) v = -1;
      ++a.idCount;
      d->fileEvtFlags |= kVdcpNoticeEntries;
      a.idListStep = 6;
      return;
    case 6: a.idListStep = 4; return;
    default: list_done(d, 2); return;
  }
}

// ---- clip open ----
void open_done(DcuDevInf_t* d, uint8_t result) {
  // Results are 0 opened, 253 mode not supported, 254 RECALL not queued, and 255 refused, timed
  // out or unknown step.
  d->area.openRetry = 0;
  d->area.openResult = result;
  d->area.openStep = 0;
  d->fileEvtFlags |= kVdcpNoticeOpen;
}

void open_clear(DcuDevArea_t& a, uint8_t next) {
  a.openFlags = 0;
  a.openCount = 0;
  a.openStep = next;
}

// A NAK goes back to `back` a bounded number of times.
void open_nak(DcuDevInf_t* d, uint8_t back) {
  flog("%s: got TLDCU_RCV_STS_NAK.\n", kOpen);
  // The count is shared by all steps of one open and cleared only at its end, so refusals at
  // different steps add up. The fourth ends the open.
  if (d->area.openRetry++ >= kRetries) {
    flog("%s: refused %d times, ended\n", kOpen, d->area.openRetry);
    open_done(d, 255);
    return;
  }
  d->area.openStep = back;
}

// Steps 5 and 7: the ACK of AUTO MODE ON or IN PRESET.
void open_acked(DcuDevInf_t* d, int unit, int port, uint8_t back, int wait_option) {
  DcuDevArea_t& a = d->area;
  if (a.openFlags & kAnsAck) {
    TLKF_DevLateAnswer("%s: got TLDCU_RCV_STS_ACK, but over time(%d).\n", kOpen, a.openCount);
    TLMC_RecvStatusSense(1, unit, port);
    a.openFlags = 0;
    // From here `openCount` runs down instead of up. An option of 5 gives 10 passes for the status
    // bit to appear; 0 gives none beyond the first check.
    a.openCount = 2ull * option(unit, port, wait_option);
    ++a.openStep;
  } else if (a.openFlags & kAnsNak) {
    open_nak(d, back);
  } else if (a.openCount >= kAnswerWait) {
    TLKF_DevTimeout(kOpen, a.openStep);
    open_done(d, 255);
  } else {
    ++a.openCount;
  }
}

// Steps 6 and 8: a status bit awaited with a status sense per pass.
bool open_awaits(DcuDevInf_t* d, int unit, int port, uint64_t bit) {
  DcuDevArea_t& a = d->area;
  // The bit is tested before the count, so a status that arrives on the last pass still succeeds.
  if (a.openFlags & bit) return true;
  if (a.openCount == 0) {
    TLKF_DevTimeout(kOpen, a.openStep);
    open_done(d, 255);
  } else {
    --a.openCount;
    TLMC_RecvStatusSense(1, unit, port);
  }
  return false;
}

// 8-character IDs take steps 2 and 3, a RECALL and its ACK. Long IDs take steps 4 to 8: auto mode
// on, ACK, auto status, preset, ACK, ready status.
void open_step(DcuDevInf_t* d, int unit, int port, int device) {
  DcuDevArea_t& a = d->area;
  char name[25];
  open_name(a, name);
  switch (a.openStep) {
    case 1:
      if (a.openMode != 0)
        open_done(d, 253);
      else
        a.openStep = odetics_is_fixed_id(unit, port) ? 2 : 4;
      return;
    case 2:
      if (TLMC_RecvOdeticsRecall(1, device, unit, port, name))
        open_clear(a, 3);
      else
        open_done(d, 254);
      return;
    case 3:
      if (a.openFlags & kAnsAck) {
        open_done(d, 0);
      } else if (a.openFlags & kAnsNak) {
        open_nak(d, 2);
      } else if (a.openCount >= kAnswerWait) {
        TLKF_DevTimeout(kOpen, 3);
        open_done(d, 255);
      } else {
        ++a.openCount;
      }
      return;
    case 4:
      TLMC_RecvOdeticsAutoModeOn(1, unit, port);
      open_clear(a, 5);
      return;
    case 5: open_acked(d, unit, port, 4, kOdtOptAutoWait); return;
    case 6:
      if (open_awaits(d, unit, port, kOpenAuto)) {
        TLMC_RecvOdeticsInPreset(1, device, unit, port, name);
        open_clear(a, 7);
      }
      return;
    case 7: open_acked(d, unit, port, 6, kOdtOptPresetWait); return;
    case 8:
      if (open_awaits(d, unit, port, kOpenReady)) open_done(d, 0);
      return;
    default: open_done(d, 255); return;
  }
}

// One conversation per pass: true when one acted.
bool conversations(DcuDevInf_t* d, int unit, int port, int device) {
  // The short circuit sets the priority: a running ID list holds back the clip open, and either
  // holds back the file name.
  return odetics_filelistsense(d, unit, port) || odetics_fileopensense(d, unit, port, device) ||
         vdcp_filenamesense(d);
}

void restart(DcuDevInf_t* d, int unit, int port) {
  // Old entries are dropped before the device type request is queued, so step 5 does not wait on
  // commands from before the restart. Clearing `devFlags` also removes the ready bit, which stops
  // the conversations until start-up completes.
  tl_clr_dev_snd_lst(&d->sndList);
  TLMC_RecvVtrDeviceType(2, unit, port);
  d->senseStep = 3;
  d->devFlags = 0;
  d->ansFlags = 0;
  d->senseCount = 0;
}

// Counts a pass of a start-up wait; true when it has run out.
bool waited_out(DcuDevInf_t* d) { return ++d->senseCount >= kStartWait; }
}  // namespace

int odetics_queue(int kind, int priority, int unit, int port, const uint8_t* bytes, int n) {
  // With no free buffer nothing is sent and the result is 0. Otherwise the buffer goes through
  // TLKF_DcuSetSendBuf even when the frame length came out as 0, which is also reported as 0.
  DcuSendBuf_t* b = TLKF_DcuGetSendBuf(unit, priority);
  if (!b) return 0;
  const int len = TLDCU_WCMD_SioSend(b->frame, port, n, bytes);
  TLKF_DcuSetSendBuf(b, static_cast<uint64_t>(len), kind, 0, 0, 0, 0, 0);
  return len ? 1 : 0;
}

// Record bytes 4 to 7 are the start time and 12 to 15 the speed; 0xFF in byte 4 or byte 15 marks
// that field as not set.
int odetics_transport_out(int unit, int port, int action, const uint8_t* record) {
  static const uint8_t kZero[4] = {};
  switch (action) {
    case 1: TLMC_RecvVtrCueup(0, unit, port, record[4] == 0xFF ? kZero : record + 4); return 1;
    case 2:
      if (record[15] == 0xFF)
        TLMC_RecvVtrPlay(0, unit, port);
      else
        TLMC_RecvVtrVar(0, unit, port, record + 12);
      return 1;
    case 3: TLMC_RecvVtrStop(0, unit, port); return 1;
    default: return 0;
  }
}

// ---- commands ----
int TLMC_RecvOdeticsRecall(int priority, int device, int unit, int port, const char* id) {
  // Scanning at most 25 bytes is enough to tell an overlong ID from one of exactly 24.
  const size_t n = strnlen(id, kIdMax + 1);
  if (n > kIdMax) return 0;
  // The initialiser zeroes the rest, which pads short IDs: "CLIP" goes out as 28 31 43 4C 49 50 00
  // 00 00 00. The full ID, not the 8 sent characters, is kept as the recalled name, and only once
  // the command is queued.
  uint8_t cmd[10] = {0x28, 0x31};
  memcpy(cmd + 2, id, n < 8 ? n : 8);
  if (!odetics_queue(DCU_SND_ODETICS, priority, unit, port, cmd, sizeof cmd)) return 0;
  recalled(device, unit, port, id, n);
  return 1;
}

int TLMC_RecvOdeticsAutoModeOn(int priority, int unit, int port) {
  static const uint8_t kCmd[] = {0x40, 0x41};
  return odetics_queue(DCU_SND_ODETICS, priority, unit, port, kCmd, 2);
}

int TLMC_RecvOdeticsInPreset(int priority, int device, int unit, int port, const char* id) {
  const size_t n = strnlen(id, kIdMax + 1);
  if (n > kIdMax) return 0;
  // The two length bytes differ by 2, the second counting the ID alone. "CLIP" gives 4A 14 00 06
  // 00 04 43 4C 49 50.
  uint8_t cmd[6 + kIdMax] = {0x4A, 0x14, 0x00, static_cast<uint8_t>(n + 2), 0x00, static_cast<uint8_t>(n)};
  memcpy(cmd + 6, id, n);
  if (!odetics_queue(DCU_SND_ODETICS, priority, unit, port, cmd, static_cast<int>(6 + n))) return 0;
  recalled(device, unit, port, id, n);
  return 1;
}

int odetics_is_fixed_id(int unit, int port) { return option(unit, port, kOdtOptIdForm) != 1 ? 1 : 0; }

// ---- conversations ----
int odetics_filelistsense(DcuDevInf_t* d, int unit, int port) {
  if (!d || !d->area.idListStep) return 0;
  list_step(d, unit, port);
  return 1;
}

int odetics_fileopensense(DcuDevInf_t* d, int unit, int port, int device) {
  if (!d || !d->area.openStep) return 0;
  open_step(d, unit, port, device);
  return 1;
}

// ---- port steps ----
void odetics_port_steps(int parity, DcuDevInf_t* d, int unit, int port, int device, bool acted,
                        int (*status_sense)(int, int, int)) {
  // Steps 1 and 2 restart the port, 3 waits for the device type, 4 selects the timer mode, 5 waits
  // for the send list to empty and 6 polls. Step 1 is the way back from a lost connection and also
  // calls TLKF_DevSenseCalls; failed start-ups retry from step 2.
  switch (d->senseStep) {
    case 0: return;
    case 1:
      restart(d, unit, port);
      TLKF_DevSenseCalls(device);
      return;
    case 2: restart(d, unit, port); return;
    case 3:
      if (d->ansFlags & kAnsType)
        d->senseStep = 4;
      else if (waited_out(d))
        d->senseStep = 2;
      return;
    case 4:
      TLMC_RecvTimerModeSel(2, unit, port, option(unit, port, kOdtOptTimeBase) == 1 ? 1 : 0);
      d->senseCount = 0;
      d->senseStep = 5;
      return;
    case 5:
      // A server that does not know TIMER MODE SELECT (NAK code 1) still
      // becomes ready.
      if ((d->devFlags & kDevSendError) || ((d->ansFlags & kAnsNak) && d->area.nakCode != 1)) {
        d->senseStep = 2;
      } else if (tl_get_dev_snd_lst(&d->sndList)) {
        // Commands still on the send list are unanswered; on the seventh such pass the start-up
        // begins again.
        if (waited_out(d)) d->senseStep = 2;
      } else {
        d->devFlags |= kDevReady;
        d->ansFlags = 0;
        d->senseCount = 0;
        d->senseStep = 6;
        TLKF_DevSenseCalls(device);
      }
      return;
    case 6:
      // Skipped passes do not count as silence, so a long conversation cannot make the port look
      // dead.
      if (acted) return;
      if (parity == 1)
        status_sense(2, unit, port);
      else if (option(unit, port, kOdtOptTimeBase) == 1)
        TLMC_RecvTimerSense(2, unit, port);
      else
        TLMC_RecvLtcSense(2, unit, port);
      if (d->ansFlags & kAnsStatus) {
        d->ansFlags = 0;
        // A status answer resets the count. Without one, the twelfth poll in a row sends the port
        // back to step 1, and a NAK does so at once.
        d->senseCount = 0;
      } else if ((d->ansFlags & kAnsNak) || ++d->senseCount > kSilence) {
        d->senseStep = 1;
      }
      return;
    default: d->senseStep = 1; return;
  }
}

void TLKF_OdeticsDeviceSense(int parity, void* dev, int unit, int port, int device) {
  auto* d = static_cast<DcuDevInf_t*>(dev);
  if (!d) return;
  bool acted = false;
  // A conversation needs both an assigned device and a ready port, but the port steps below run
  // regardless, since they are what makes the port ready.
  if (device != 255 && (d->devFlags & kDevReady)) acted = conversations(d, unit, port, device);
  odetics_port_steps(parity, d, unit, port, device, acted, TLMC_RecvStatusSense);
}

// ---- run events ----
void tlOdeticsCmdOut(int device, int unit, int port, int action, const uint8_t* record) {
  char name[25];
  // The name is bytes 16 to 39 of the event, copied out to gain a terminator. A load here is sent
  // without the waits and retries of the clip open, and actions not handled are ignored.
  memcpy(name, record + 16, 24);
  name[24] = 0;
  if (odetics_transport_out(unit, port, action, record)) return;
  if (action == 5 && odetics_is_fixed_id(unit, port))
    TLMC_RecvOdeticsRecall(0, device, unit, port, name);
  else if (action == 5)
    TLMC_RecvOdeticsInPreset(0, device, unit, port, name);
  else if (action == 14)
    TLMC_RecvOdeticsAutoModeOn(0, unit, port);
}
