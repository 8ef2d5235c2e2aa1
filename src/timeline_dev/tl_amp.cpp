/*
 * Runs AMP video servers on serial ports: it builds commands, steps through conversations that
 * need several passes, and turns status bytes and clip times into display values. On each pass
 * TLKF_AmpDeviceSense lets at most one conversation take one step, then calls the shared Odetics
 * port steps. A conversation is a step number, a flag word and a wait count in the port's device
 * area. It queues a command, clears the flags and count, and looks for answer bits on later
 * passes. Step 0 is idle, and every end returns there and raises a notice bit. Run events bypass
 * the conversations and queue their commands directly.
 */
#include "timeline_dev/tl_amp.h"

#include <cinttypes>
#include <cstring>
#include <ctime>
#include <functional>

#include "common/flog.h"
#include "timeline/timeline_cmd.h"
#include "timeline_dev/tl_odetics.h"
#include "timeline_dev/tl_vdcp.h"
#include "timeline_dev/tl_vtr.h"

namespace {
// Counted in passes of the port, not in time, so the real length of the wait follows the pass
// rate.
constexpr uint64_t kAnswerWait = 160;  // passes
constexpr size_t kNameMax = 23;

const char kFolderList[] = "amp_folderlistsense";
const char kFolderChange[] = "amp_folderchangesense";
const char kFolderName[] = "amp_foldernamesense";
const char kList[] = "amp_filelistsense";
const char kOpen[] = "amp_fileopensense";

// Answer bits in the per-conversation flag words. Each conversation has its own word, so the same
// bit number in two words need not mean the same thing.
constexpr uint64_t kFolderNames = 1ull << 16;
constexpr uint64_t kFolderEnd = 1ull << 19;
constexpr uint64_t kFolderStatus = 1ull << 1;
constexpr uint64_t kFolderNameAnswered = 1ull << 20;
constexpr uint64_t kListEntries = 1ull << 8;
constexpr uint64_t kListClipData = 1ull << 10;
constexpr uint64_t kListEnd = 1ull << 11;
constexpr uint64_t kOpenAuto = 1ull << 15;   // status byte 3 bit 7
constexpr uint64_t kOpenReady = 1ull << 13;  // status byte 3 bit 0

// Without a port setup every option reads as 0, which means no clip date conversion and no extra
// passes when clip open waits for a status bit.
uint8_t option(int unit, int port, int n) {
  const uint8_t* s = TLMC_GetSioDevInf(unit, port);
  return s ? s[n] : 0;
}

int send(int priority, int unit, int port, const uint8_t* bytes, int n) {
  return odetics_queue(DCU_SND_AMP, priority, unit, port, bytes, n);
}

// Command bytes `head` (h bytes) then the length fields and the name:
// the length `n + extra` as 16 bits at byte h, then `mid` (m bytes),
// then 00 n, then `tail` (t bytes) and the name cut to 23.
int send_named(int priority, int unit, int port, const uint8_t* head, const uint8_t* mid, int m,
               const uint8_t* tail, int t, const char* name) {
  // With the 5-letter name CLIP1 and no mid or tail, head 4A 14 gives 4A 14 00 07 00 05 and the
  // name. With a 1-byte mid and a 4-byte tail the length byte is 5+1+2+4 = 12, or 0C.
  const size_t n = strnlen(name, kNameMax);
  // Sized for a mid of 1 byte, a tail of 4 and a name of 23. Longer mid or tail bytes need a
  // larger buffer. The greatest length is 23+7 = 30, so the high length byte can stay 0.
  uint8_t cmd[2 + 2 + 1 + 2 + 4 + kNameMax];
  int k = 0;
  cmd[k++] = head[0];
  cmd[k++] = head[1];
  cmd[k++] = 0x00;
  cmd[k++] = static_cast<uint8_t>(n + static_cast<size_t>(m + 2 + t));
  if (m) memcpy(cmd + k, mid, static_cast<size_t>(m));
  k += m;
  cmd[k++] = 0x00;
  cmd[k++] = static_cast<uint8_t>(n);
  if (t) memcpy(cmd + k, tail, static_cast<size_t>(t));
  k += t;
  memcpy(cmd + k, name, n);
  return send(priority, unit, port, cmd, k + static_cast<int>(n));
}

// The recalled name becomes `name` and the file name request is posted.
void recalled(int device, int unit, int port, const char* name) {
  // The field is cleared first so that a shorter name leaves no end of the old one behind. It
  // holds up to 24 characters and has no terminator when full, so readers must bound it. The
  // request is posted after the lock is released.
  TLDCU_Lock(unit);
  char* to = TLKF_DcuGetDevInf(unit, port)->area.recallName;
  memset(to, 0, 24);
  memcpy(to, name, strnlen(name, 24));
  TLDCU_Unlock(unit);
  TLMC_SendFileName(static_cast<uint8_t>(device));
}

// The name fields are 24 bytes and may be full, so the extra byte guarantees a terminator. All 24
// bytes are read whatever the name's length, so `from` must have that many.
void name_of(const char* from, char out[25]) {
  memcpy(out, from, 24);
  out[24] = 0;
}

// What a wait for an answer saw in this pass.
enum Seen { SEEN_NOTHING, SEEN_ACK, SEEN_NAK, SEEN_TIMEOUT };
// ACK and NAK win over the time-out, so an answer that arrives on the last pass still counts. From
// a cleared count, 160 passes return SEEN_NOTHING and the next one times out. The count rises only
// on passes without an answer.
Seen seen(uint64_t flags, uint64_t* count) {
  if (flags & kAnsAck) return SEEN_ACK;
  if (flags & kAnsNak) return SEEN_NAK;
  if (*count >= kAnswerWait) return SEEN_TIMEOUT;
  ++*count;
  return SEEN_NOTHING;
}
// Logs an ACK, NAK or time-out of a folder conversation: true when the
// conversation fails with it.
bool folder_refused(Seen s, const char* who, int step, const char* timeout_fmt) {
  // An ACK is a failure here because these requests are answered with data. Callers test their
  // data bits first and come here only when none is set.
  switch (s) {
    case SEEN_ACK: flog("%s:ack(%d)\n", who, step); return true;
    case SEEN_NAK: flog("%s:nak(%d)\n", who, step); return true;
    case SEEN_TIMEOUT: flog(timeout_fmt, who, step); return true;
    default: return false;
  }
}
// The same for the clip list and clip open ("error" for ACK and NAK).
bool clip_refused(Seen s, const char* who, int step) {
  if (s == SEEN_ACK || s == SEEN_NAK) flog("%s:error(%d).\n", who, step);
  if (s == SEEN_TIMEOUT) flog("%s:timeout(%d).\n", who, step);
  return s != SEEN_NOTHING;
}

// ---- folder list ----
void folder_list_done(DcuDevInf_t* d, uint8_t result) {
  // Result 0 is success and 253 failure. Setting the step to 0 frees the port for the next
  // conversation in the order.
  d->area.fileReq.folderListResult = result;
  d->area.folderListStep = 0;
  d->fileEvtFlags |= kNoticeFolderEnd;
}

// Steps 2 and 3 alternate while names arrive, asking for the next batch each time. Steps 4 and 5
// then report the collected folders one at a time.
void folder_list_step(DcuDevInf_t* d, int unit, int port) {
  static const uint8_t kFirst[] = {0xA0, 0x2A}, kNext[] = {0xA0, 0x2B};
  DcuDevArea_t& a = d->area;
  switch (a.folderListStep) {
    case 1:
      if (!send(1, unit, port, kFirst, 2)) {
        flog("%s:error(%d)\n", kFolderList, 1);
        folder_list_done(d, 253);
        return;
      }
      a.fileReq.folderCount = a.fileReq.folderSent = a.fileReq.folderMax = 0;
      a.folderListFlags = 0;
      a.folderListCount = 0;
      a.folderListStep = 2;
      return;
    case 2:
      if (a.folderListFlags & kFolderNames) {
        a.folderListStep = 3;
      } else if (a.folderListFlags & kFolderEnd) {
        // The collected total moves to folderMax and folderCount restarts at 0 as the number
        // reported so far. A list that ends with no folders is a success, not an error.
        if (a.fileReq.folderCount) {
          a.fileReq.folderMax = a.fileReq.folderCount;
          a.fileReq.folderCount = 0;
          a.folderListStep = 4;
        } else {
          folder_list_done(d, 0);
        }
      } else if (folder_refused(seen(a.folderListFlags, &a.folderListCount), kFolderList, 2, "%s:timeout(%d).\n")) {
        folder_list_done(d, 253);
      }
      return;
    case 3:
      // The result of the send is not tested: if nothing was queued, no answer comes and the
      // time-out of step 2 ends the list.
      send(1, unit, port, kNext, 2);
      a.folderListFlags = 0;
      a.folderListCount = 0;
      a.folderListStep = 2;
      return;
    case 4:
      if (a.fileReq.folderCount < a.fileReq.folderMax) {
        ++a.fileReq.folderCount;
        d->fileEvtFlags |= kNoticeFolderEntries;
        a.folderListStep = 5;
      } else {
        folder_list_done(d, 0);
      }
      return;
    // This pass only spaces the entry notices. The notice is a single bit, so two raised before it
    // is collected would merge into one. Two folders run through steps 4, 5, 4, 5, 4, and the last
    // step 4 ends the list.
    case 5: a.folderListStep = 4; return;
    default: folder_list_done(d, 253); return;
  }
}

// ---- folder change ----
void folder_change_done(DcuDevInf_t* d, uint8_t result) {
  // 0 means changed, 251 and 253 are failures. The result is stored before the notice bit is
  // raised.
  d->area.fileReq.folderChangeResult = result;
  d->area.folderChangeStep = 0;
  d->fileEvtFlags |= kNoticeFolderChange;
}

// Called after a command is queued. An old ACK or status bit left in the flags would be taken for
// the answer to the new command, and an old count would shorten the wait.
void folder_change_clear(DcuDevArea_t& a, uint8_t next) {
  a.folderChangeFlags = 0;
  a.folderChangeCount = 0;
  a.folderChangeStep = next;
}

// Steps 4 and 6: the status answer after the change was ACKed or NAKed.
void folder_change_status(DcuDevInf_t* d, int device) {
  DcuDevArea_t& a = d->area;
  const int step = a.folderChangeStep;
  // Step 4 follows an ACK and step 6 a NAK. After a NAK the change has already failed, and the
  // status only selects the result: status byte 1 of 04 gives 251, 00 gives 253.
  if (a.folderChangeFlags & kFolderStatus) {
    if (step == 6) {
      const uint8_t result = (a.status[1] & 0x04) ? 251 : 253;
      flog("%s:error(%d:%02x)\n", kFolderChange, 6, result);
      folder_change_done(d, result);
    } else if (a.status[0] & 0x80) {
      // Asking again through step 3 clears the wait count, so the limit applies to each status
      // answer and not to the whole change.
      a.folderChangeStep = 3;  // still changing: ask again
    } else {
      char name[25];
      name_of(a.fileReq.folderChangeName, name);
      flog("%s:folder name(%s)\n", kFolderChange, name);
      // The requested name becomes the current folder without asking the device for it. The
      // recalled clip name is emptied, since it belonged to the previous folder, and a file name
      // request and a second notice publish both changes.
      memcpy(a.fileReq.curFolderName, a.fileReq.folderChangeName, sizeof a.fileReq.curFolderName);
      memset(a.recallName, 0, sizeof a.recallName);
      folder_change_done(d, 0);
      d->fileEvtFlags |= kNoticeFolderName;
      TLMC_SendFileName(static_cast<uint8_t>(device));
    }
  } else if (folder_refused(seen(a.folderChangeFlags, &a.folderChangeCount), kFolderChange, step, "%s:timeout(%d)\n")) {
    folder_change_done(d, 253);
  }
}

void folder_change_step(DcuDevInf_t* d, int unit, int port, int device) {
  DcuDevArea_t& a = d->area;
  switch (a.folderChangeStep) {
    case 1: {
      char name[25];
      name_of(a.fileReq.folderChangeName, name);
      if (!amp_send_folder_change(1, unit, port, name)) {
        flog("%s:error(%d)\n", kFolderChange, 1);
        folder_change_done(d, 253);
        return;
      }
      folder_change_clear(a, 2);
      return;
    }
    case 2:
      // Unlike the folder list, an ACK is the expected answer here. Both answers lead to a status
      // sense: ACK through steps 3 and 4, NAK through 5 and 6.
      if (a.folderChangeFlags & kAnsAck) {
        flog("%s:ack(%d)\n", kFolderChange, 2);
        a.folderChangeStep = 3;
      } else if (a.folderChangeFlags & kAnsNak) {
        flog("%s:nak(%d)\n", kFolderChange, 2);
        a.folderChangeStep = 5;
      } else if (a.folderChangeCount >= kAnswerWait) {
        flog("%s:timeout(%d)\n", kFolderChange, 2);
        folder_change_done(d, 253);
      } else {
        ++a.folderChangeCount;
      }
      return;
    case 3:
    case 5:
      if (!amp_send_status_sense(1, unit, port)) {
        flog("%s:error(%d)\n", kFolderChange, a.folderChangeStep);
        folder_change_done(d, 253);
        return;
      }
      // Steps 3 and 5 share this code, so adding 1 gives the matching wait, 3 to 4 or 5 to 6.
      // Renumbering the steps must keep each pair adjacent.
      folder_change_clear(a, static_cast<uint8_t>(a.folderChangeStep + 1));
      return;
    case 4:
    case 6: folder_change_status(d, device); return;
    default: folder_change_done(d, 253); return;
  }
}

// ---- folder name ----
void folder_name_done(DcuDevInf_t* d) {
  // There is no result code: a failed request shows only as an empty curFolderName when the notice
  // arrives.
  d->area.folderNameStep = 0;
  d->fileEvtFlags |= kNoticeFolderName;
}

void folder_name_step(DcuDevInf_t* d, int unit, int port) {
  static const uint8_t kAsk[] = {0xA0, 0x0F};
  DcuDevArea_t& a = d->area;
  switch (a.folderNameStep) {
    case 1:
      // Cleared before the request, so a failed send, refusal or time-out leaves the name empty
      // rather than showing the old folder.
      memset(a.fileReq.curFolderName, 0, sizeof a.fileReq.curFolderName);
      if (!send(1, unit, port, kAsk, 2)) {
        flog("%s:error(%d)\n", kFolderName, 1);
        folder_name_done(d);
        return;
      }
      a.folderNameFlags = 0;
      a.folderNameCount = 0;
      a.folderNameStep = 2;
      return;
    case 2:
      if (a.folderNameFlags & kFolderNameAnswered) {
        char name[25];
        name_of(a.idInfo, name);
        flog("%s:folder name(%s)\n", kFolderName, name);
        memcpy(a.fileReq.curFolderName, a.idInfo, sizeof a.fileReq.curFolderName);
        folder_name_done(d);
      } else if (folder_refused(seen(a.folderNameFlags, &a.folderNameCount), kFolderName, 2, "%s:timeout(%d)\n")) {
        folder_name_done(d);
      }
      return;
    default:
      flog("%s:error(%d)\n", kFolderName, a.folderNameStep);
      memset(a.fileReq.curFolderName, 0, sizeof a.fileReq.curFolderName);
      folder_name_done(d);
      return;
  }
}

// ---- clip list ----
void list_done(DcuDevInf_t* d, uint8_t result) {
  // Result 0 is a complete list, possibly empty, and 2 a failure. Entries reported before a
  // failure keep their notices.
  d->area.idListResult = result;
  d->area.idListStep = 0;
  d->fileEvtFlags |= kVdcpNoticeListEnd;
}

void list_clear(DcuDevArea_t& a, uint8_t next) {
  a.idListFlags = 0;
  a.idListCount = 0;
  a.idListStep = next;
}

// The clip data of entry `idCount` into its values: date (8 bytes) and
// duration hours first (4 bytes).
void clip_data(DcuDevArea_t& a, int unit, int port) {
  uint8_t date[8];
  amp_clip_date(a.idInfoData, option(unit, port, kAmpOptClipDates) == 1, date);
  // The lowest byte of idSize goes out first: 0x15300201 becomes 01 02 30 15.
  const uint32_t v = static_cast<uint32_t>(a.idSize);
  const uint8_t dur[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
  flog("%s:dur %02x:%02x:%02x:%02x\n", kList, dur[0], dur[1], dur[2], dur[3]);
  // With no table, or past its end, the data is dropped, but the caller still counts the entry and
  // the list goes on.
  if (!a.idList || a.idCount >= kIdListMax) return;
  TlIdListEnt_t& e = a.idList[a.idCount];
  memcpy(&e.value[0], date, 8);
  memcpy(&e.value[2], dur, 4);
}

// Two phases share idCount. Steps 2 and 3 gather names until the end bit, then steps 4 to 6 go
// back over the entries and ask for each clip's date and duration. With three clips, idMax becomes
// 3 and idCount runs again from 0 to 3.
void list_step(DcuDevInf_t* d, int unit, int port) {
  static const uint8_t kFirst[] = {0xA2, 0x14, 0x00, 0x00}, kNext[] = {0xA1, 0x15, 0x01};
  DcuDevArea_t& a = d->area;
  switch (a.idListStep) {
    case 1:
      if (!send(1, unit, port, kFirst, 4)) {
        flog("%s:error(%d).\n", kList, 1);
        list_done(d, 2);
        return;
      }
      a.idCount = a.idMax = a.idSent = 0;
      list_clear(a, 2);
      return;
    case 2:
      if (a.idListFlags & kListEntries) {
        a.idListStep = 3;
      } else if (a.idListFlags & kListEnd) {
        if (a.idCount) {
          a.idMax = a.idCount;
          a.idCount = 0;
          a.idListStep = 4;
        } else {
          list_done(d, 0);
        }
      } else if (clip_refused(seen(a.idListFlags, &a.idListCount), kList, 2)) {
        list_done(d, 2);
      }
      return;
    case 3:
      send(1, unit, port, kNext, 3);
      list_clear(a, 2);
      return;
    case 4:
      if (a.idCount < a.idMax)
        a.idListStep = 5;
      else
        list_done(d, 0);
      return;
    case 5: {
      char name[25] = {};
      // An entry without a place in the table is asked for with an empty name, which keeps the
      // step sequence the same for every entry.
      if (a.idList && a.idCount < kIdListMax) name_of(a.idList[a.idCount].name, name);
      amp_send_clip_data(1, unit, port, name);
      flog("%s:clip data request(%s)\n", kList, name);
      list_clear(a, 6);
      return;
    }
    case 6:
      if (a.idListFlags & kListClipData) {
        // The data must be stored before idCount rises, because idCount is the index of the entry
        // being filled. The notice follows both.
        clip_data(a, unit, port);
        ++a.idCount;
        d->fileEvtFlags |= kVdcpNoticeEntries;
        a.idListStep = 4;
      } else if (clip_refused(seen(a.idListFlags, &a.idListCount), kList, 6)) {
        list_done(d, 2);
      }
      return;
    default: list_done(d, 2); return;
  }
}

// ---- clip open ----
void open_done(DcuDevInf_t* d, uint8_t result) {
  // 0 is opened, 253 an open mode other than 0, and 254 any other failure or time-out.
  d->area.openResult = result;
  d->area.openStep = 0;
  d->fileEvtFlags |= kVdcpNoticeOpen;
}

void open_fail(DcuDevInf_t* d, int step) {
  flog("%s:error(%d).\n", kOpen, step);
  open_done(d, 254);
}

void open_clear(DcuDevArea_t& a, uint8_t next) {
  a.openFlags = 0;
  a.openCount = 0;
  a.openStep = next;
}

// Steps 3 and 5: the ACK of AUTO MODE ON or IN PRESET.
void open_acked(DcuDevInf_t* d, int unit, int port, int wait_option) {
  DcuDevArea_t& a = d->area;
  const int step = a.openStep;
  // An ACK only says that the command was accepted. The next step waits for the status bit that
  // shows its effect.
  const Seen s = seen(a.openFlags, &a.openCount);
  if (s == SEEN_ACK) {
    amp_send_status_sense(1, unit, port);
    // From here openCount changes meaning: it no longer counts up to kAnswerWait but holds the
    // passes left and counts down. The flags are cleared so that a bit from an earlier status
    // answer does not pass for this one.
    a.openFlags = 0;
    // An option of 3 gives 6 passes: each without the bit sends another status sense, and the
    // seventh times out. With 0 the first pass without the bit ends the open.
    a.openCount = 2ull * option(unit, port, wait_option);
    ++a.openStep;
  } else if (s == SEEN_NAK) {
    open_fail(d, step);
  } else if (s == SEEN_TIMEOUT) {
    flog("%s:timeout(%d).\n", kOpen, step);
    open_done(d, 254);
  }
}

// Steps 4 and 6: a status bit awaited with a status sense per pass.
bool open_awaits(DcuDevInf_t* d, int unit, int port, uint64_t bit) {
  DcuDevArea_t& a = d->area;
  // The bit is tested before the count, so an answer to the last status sense is still accepted.
  // False means either still waiting or already ended, so the caller must do nothing more in that
  // pass.
  if (a.openFlags & bit) return true;
  if (a.openCount == 0) {
    flog("%s:timeout(%d).\n", kOpen, a.openStep);
    open_done(d, 254);
  } else {
    --a.openCount;
    amp_send_status_sense(1, unit, port);
  }
  return false;
}

// The order is auto mode on, its ACK, its status bit, then the load, its ACK and the ready bit.
// The load command is not sent until the status shows auto mode.
void open_step(DcuDevInf_t* d, int unit, int port, int device) {
  DcuDevArea_t& a = d->area;
  switch (a.openStep) {
    case 1:
      if (a.openMode != 0) {
        flog("%s:error(%d).\n", kOpen, 1);
        open_done(d, 253);
      } else {
        a.openStep = 2;
      }
      return;
    case 2:
      if (TLMC_RecvAmpAutoModeOn(1, unit, port))
        open_clear(a, 3);
      else
        open_fail(d, 2);
      return;
    case 3: open_acked(d, unit, port, kOdtOptAutoWait); return;
    case 4:
      if (open_awaits(d, unit, port, kOpenAuto)) {
        char name[25];
        name_of(a.openName, name);
        // The recalled name changes as soon as this command is queued, before the device has
        // acknowledged the load. A later NAK or time-out does not restore the old name.
        if (TLMC_RecvAmpInPreset(1, device, unit, port, name))
          open_clear(a, 5);
        else
          open_fail(d, 4);
      }
      return;
    case 5: open_acked(d, unit, port, kOdtOptPresetWait); return;
    case 6:
      if (open_awaits(d, unit, port, kOpenReady)) open_done(d, 0);
      return;
    default: open_fail(d, a.openStep); return;
  }
}

// One conversation per pass, in the order of the header: true when one
// acted.
bool conversations(DcuDevInf_t* d, int unit, int port, int device) {
  // The || chain stops at the first conversation that is not idle, so that one keeps the port on
  // every pass until it ends. A clip open started during a folder list waits for the list to
  // finish.
  return amp_folderlistsense(d, unit, port) || amp_folderchangesense(d, unit, port, device) ||
         amp_foldernamesense(d, unit, port) || amp_filelistsense(d, unit, port) ||
         amp_fileopensense(d, unit, port, device) || vdcp_filenamesense(d);
}

// Holds for 0 to 99 only: 59 becomes 0x59.
uint8_t bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// Device status codes: the first set bit of status byte 1 in this order.
struct BitCode {
  uint8_t bit;
  int code;
};
// The table order is the priority. Status byte 1 of 0x92 has bits 0x10 and 0x02 set and gives 6,
// not 3.
constexpr BitCode kByte1Codes[] = {{0x10, 6}, {0x02, 3}, {0x01, 9}, {0x04, 10}, {0x08, 11}, {0x20, 8}};
// Status byte 2 (and byte 4 bit 0): the code before the "+ d" of bit 2.
constexpr BitCode kByte2Codes[] = {{0x08, 14}, {0x10, 16}, {0x20, 12}};
// The status bytes of a port block; a block of the unit table is read
// under its slot's lock (the getter runs on the menu's threads).
void status_copy(const DcuDevInf_t* d, uint8_t out[10]) {
  // std::less gives a total order even for pointers into different arrays, where a plain < has no
  // specified result. That matters because `d` may lie outside the slot being tested.
  const std::less<const DcuDevInf_t*> before;
  for (int slot = 0; slot < kDcuSlots; ++slot) {
    const DcuDevInf_t* first = &dcuUntInf[slot].dev[0];
    if (!before(d, first) && before(d, first + kDcuPorts)) {
      TLDCU_Lock(slot);
      memcpy(out, d->area.status, 10);
      TLDCU_Unlock(slot);
      return;
    }
  }
  // A block outside the unit table belongs to no slot, so it is copied without a lock.
  memcpy(out, d->area.status, 10);
}
}  // namespace

// ---- commands ----
int amp_send_status_sense(int priority, int unit, int port) {
  static const uint8_t kCmd[] = {0x61, 0x20, 0x0A};
  return send(priority, unit, port, kCmd, 3);
}

int TLMC_RecvAmpAutoModeOn(int priority, int unit, int port) {
  static const uint8_t kCmd[] = {0x40, 0x41};
  return send(priority, unit, port, kCmd, 2);
}

int TLMC_RecvAmpInPreset(int priority, int device, int unit, int port, const char* name) {
  static const uint8_t kHead[] = {0x4A, 0x14};
  // When the command cannot be queued, the recalled name stays as it was and no file name request
  // is posted.
  if (!send_named(priority, unit, port, kHead, nullptr, 0, nullptr, 0, name)) return 0;
  recalled(device, unit, port, name);
  return 1;
}

int TLMC_RecvAmpInPresetCueup(int priority, int device, int unit, int port, const char* name,
                              const uint8_t* position) {
  static const uint8_t kHead[] = {0x4E, 0x14}, kMid[] = {0x0E};
  // The position goes in as the tail, between the name length and the name, so `position` must
  // point to 4 readable bytes.
  if (!send_named(priority, unit, port, kHead, kMid, 1, position, 4, name)) return 0;
  recalled(device, unit, port, name);
  return 1;
}

int amp_send_clip_data(int priority, int unit, int port, const char* name) {
  static const uint8_t kHead[] = {0xAA, 0x13}, kMid[] = {0x43};
  return send_named(priority, unit, port, kHead, kMid, 1, nullptr, 0, name);
}

int amp_send_folder_change(int priority, int unit, int port, const char* name) {
  static const uint8_t kHead[] = {0xA2, 0x0E};
  return send_named(priority, unit, port, kHead, nullptr, 0, nullptr, 0, name);
}

// ---- conversations ----
int amp_folderlistsense(DcuDevInf_t* d, int unit, int port) {
  // A 1 means that the conversation used this pass, even if it only waited or ended. The other
  // conversation entries follow the same rule.
  if (!d || !d->area.folderListStep) return 0;
  folder_list_step(d, unit, port);
  return 1;
}

int amp_folderchangesense(DcuDevInf_t* d, int unit, int port, int device) {
  if (!d || !d->area.folderChangeStep) return 0;
  folder_change_step(d, unit, port, device);
  return 1;
}

int amp_foldernamesense(DcuDevInf_t* d, int unit, int port) {
  if (!d || !d->area.folderNameStep) return 0;
  folder_name_step(d, unit, port);
  return 1;
}

int amp_filelistsense(DcuDevInf_t* d, int unit, int port) {
  if (!d || !d->area.idListStep) return 0;
  list_step(d, unit, port);
  return 1;
}

int amp_fileopensense(DcuDevInf_t* d, int unit, int port, int device) {
  if (!d || !d->area.openStep) return 0;
  open_step(d, unit, port, device);
  return 1;
}

void TLKF_AmpDeviceSense(int parity, void* dev, int unit, int port, int device) {
  auto* d = static_cast<DcuDevInf_t*>(dev);
  if (!d) return;
  bool acted = false;
  // Conversations stand still, with their steps and counts unchanged, while the port has no device
  // (255) or is not ready. The port steps below run in either case and are told whether a
  // conversation acted.
  if (device != 255 && (d->devFlags & kDevReady)) acted = conversations(d, unit, port, device);
  odetics_port_steps(parity, d, unit, port, device, acted, amp_send_status_sense);
}

// ---- clip dates and status ----
void amp_clip_date(const uint8_t* win, bool convert, uint8_t out[8]) {
  // Set first, so every early return reports no date. The converted bytes are copied in one go at
  // the end, and `out` never holds half a date.
  memset(out, 0xFF, 8);
  if (!convert || win[7] == 0xFF) return;
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | win[i];
  // Whole seconds since 1601, less the seconds from 1601 to 1970. A value of 0x019DB1DED53E8000 is
  // 116444736000000000 units, giving 0 and the bytes 19 70 01 01 00 00 00 00.
  const int64_t unix_s = static_cast<int64_t>(v / 10000000u) - 11644473600LL;
  flog("%s:win=%" PRIx64 " unix=%d\n", kList, v, static_cast<int>(unix_s));
  const time_t t = static_cast<time_t>(unix_s);
  struct tm tm {};
  // A date the BCD bytes cannot hold stays unreported.
  if (!gmtime_r(&t, &tm) || tm.tm_year + 1900 < 0 || tm.tm_year + 1900 > 9999) return;
  const int year = tm.tm_year + 1900;
  flog("%s:%d/%d/%d %d:%d:%d\n", kList, year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // The year is split into two BCD bytes, 2024 becoming 20 24, which is why years above 9999 are
  // rejected. tm_mon counts from 0 and needs the 1 added.
  const uint8_t b[8] = {bcd(year / 100),   bcd(year % 100), bcd(tm.tm_mon + 1), bcd(tm.tm_mday),
                        bcd(tm.tm_hour), bcd(tm.tm_min), bcd(tm.tm_sec), 0};
  flog("%s:%02x%02x/%02x/%02x %02x:%02x:%02x:%02x\n", kList, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
  memcpy(out, b, 8);
}

void TLMC_AmpGetStatus(void* dev, int* code) {
  uint8_t s[10];
  // Works on a copy, so all the tests below see the same status bytes even if a new answer arrives
  // meanwhile.
  status_copy(static_cast<const DcuDevInf_t*>(dev), s);
  // The first match wins, from byte 0 down to byte 4. Bit 0x80 of byte 1 must be set for any later
  // code to be reported; without it the result is 7.
  if (s[0] & 0x01) {
    *code = 1;
  } else if (s[0] & 0x20) {
    *code = 2;
  } else if (!(s[1] & 0x80)) {
    *code = 7;
  } else {
    for (const BitCode& r : kByte1Codes)
      if (s[1] & r.bit) {
        *code = r.code;
        return;
      }
    if (s[2] & 0x02) {
      *code = 18;
      return;
    }
    // Bit 2 of byte 2 raises the code by one: byte 2 of 0x10 gives 16 and 0x14 gives 17. On its
    // own it changes nothing, and the result is 0 unless bit 0 of byte 4 is set, which then gives
    // 5 instead of 4.
    const int d = (s[2] & 0x04) ? 1 : 0;
    for (const BitCode& r : kByte2Codes)
      if (s[2] & r.bit) {
        *code = r.code + d;
        return;
      }
    *code = (s[4] & 0x01) ? 4 + d : 0;
  }
}

// ---- run events ----
void tlAmpCmdOut(int device, int unit, int port, int action, const uint8_t* record) {
  // Transport actions are handled by the shared Odetics output, and only what it declines reaches
  // the AMP commands below.
  if (odetics_transport_out(unit, port, action, record)) return;
  char name[25];
  // The clip name is the 24 bytes from offset 16, so the record must be at least 40 bytes long.
  name_of(reinterpret_cast<const char*>(record + 16), name);
  static const uint8_t kZero[4] = {};
  switch (action) {
    case 5: TLMC_RecvAmpInPreset(0, device, unit, port, name); break;
    case 14: TLMC_RecvAmpAutoModeOn(0, unit, port); break;
    // The cue position is bytes 4 to 7 of the record. An FF in byte 4 means that no position is
    // set, and the clip is then cued at 00 00 00 00.
    case 15: TLMC_RecvAmpInPresetCueup(0, device, unit, port, name, record[4] == 0xFF ? kZero : record + 4); break;
    default: break;
  }
}
