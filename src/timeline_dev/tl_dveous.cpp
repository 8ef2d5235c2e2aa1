/*
 * Runs an effects device port as two state machines, one step per pass: a file part that serves
 * the generated effect list and the open request, and a sense part that identifies the device and
 * then polls it. Both keep their step in the port's DcuDevInf_t. An open request ends in the
 * recall function, which turns the number in the name into a device command and then asks for the
 * file name.
 */
#include "timeline_dev/tl_dveous.h"

#include <cstdio>
#include <cstring>

#include "timeline/timeline_cmd.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_vdcp.h"
#include "timeline_dev/tl_vtr.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tldev_links.h"

namespace {
const char kPrefix[] = "Effect file #";
constexpr size_t kPrefixLen = sizeof kPrefix - 1;
constexpr uint16_t kEffects = 100;
constexpr uint64_t kTypeWait = 5;   // passes without the device type answer
constexpr uint64_t kSilence = 11;   // polls without a status answer

// `n` may be at most 24, the size cleared here; a name of full length is stored without a
// terminating zero.
void set_recalled(int unit, int port, const char* name, size_t n) {
  TLDCU_Lock(unit);
  char* to = TLKF_DcuGetDevInf(unit, port)->area.recallName;
  memset(to, 0, 24);
  memcpy(to, name, n);
  TLDCU_Unlock(unit);
}

void list_done(DcuDevInf_t* d, uint8_t result) {
  d->area.idListResult = result;
  d->area.idListStep = 0;
  d->fileEvtFlags |= kVdcpNoticeListEnd;
}

void open_done(DcuDevInf_t* d, uint8_t result) {
  d->area.openResult = result;
  d->area.openStep = 0;
  d->fileEvtFlags |= kVdcpNoticeOpen;
}

// The list, the open and the name by the list step.
void file_part(DcuDevInf_t* d, int unit, int port, int device) {
  // The list has priority: an open that arrives while `idListStep` is not 0 waits for the list to
  // end. It then finishes in one pass with 0 for sent, 253 for a non-zero mode, 254 for a recall
  // not sent, or 255 for an unexpected step.
  DcuDevArea_t& a = d->area;
  switch (a.idListStep) {
    case 0:
      if (a.openStep == 1) {
        char name[25];
        memcpy(name, a.openName, 24);
        name[24] = 0;
        if (a.openMode != 0)
          open_done(d, 253);
        else
          open_done(d, TLMC_RecvDVEousRecall(1, device, unit, port, name) ? 0 : 254);
      } else if (a.openStep >= 2) {
        open_done(d, 255);
      } else {
        vdcp_filenamesense(d);
      }
      return;
    case 1:
      a.idCount = a.idSent = 0;
      a.idMax = kEffects;
      a.idListStep = 2;
      return;
    case 2:
      if (a.idCount >= a.idMax) {
        list_done(d, 0);
        return;
      }
      // The entry follows in the same field: one entry every second field.
      a.idListStep = 3;
      [[fallthrough]];
    case 3:
      if (a.idList && a.idCount < kIdListMax) {
        TlIdListEnt_t& e = a.idList[a.idCount];
        memset(e.name, 0, sizeof e.name);
        snprintf(e.name, sizeof e.name, "%s%d", kPrefix, a.idCount);
        for (int32_t& v : e.value) v = -1;
      }
      // The entry is counted and announced even when there was no table to write to, so the list
      // still reaches its end.
      ++a.idCount;
      a.idListStep = 4;
      d->fileEvtFlags |= kVdcpNoticeEntries;
      return;
    case 4: a.idListStep = 2; return;
    default: list_done(d, 2); return;
  }
}

void restart(DcuDevInf_t* d, int unit, int port) {
  tl_clr_dev_snd_lst(&d->sndList);
  TLMC_RecvVtrDeviceType(2, unit, port);
  d->devFlags = 0;
  d->ansFlags = 0;
  d->senseCount = 0;
  d->senseStep = 3;
}

void sense_part(int parity, DcuDevInf_t* d, int unit, int port, int device) {
  switch (d->senseStep) {
    case 0: return;
    case 1:
      restart(d, unit, port);
      TLKF_DevSenseCalls(device);
      return;
    case 2: restart(d, unit, port); return;
    case 3:
      if (d->ansFlags & kAnsType) {
        tl_clr_dev_snd_lst(&d->sndList);
        d->devFlags |= kDevReady;
        d->ansFlags = 0;
        d->senseCount = 0;
        TLKF_DevSenseCalls(device);
        d->senseStep = 4;
      } else if ((d->ansFlags & (kAnsAck | kAnsNak)) || ++d->senseCount > kTypeWait) {
        // Reached on an ACK or NAK in place of the type, or on the sixth pass without an answer,
        // as the count is raised before it is compared with 5.
        d->senseStep = 2;
      }
      return;
    case 4:
      if (parity == 1)
        TLMC_RecvStatusSense(2, unit, port);
      else
        TLMC_RecvLtcSense(2, unit, port);
      // A status answer clears the silence count, a time answer does not. The twelfth pass without
      // one returns to step 1, which drops the ready flag and asks for the type again.
      if (d->ansFlags & kAnsStatus) {
        d->ansFlags = 0;
        d->senseCount = 0;
      } else if ((d->ansFlags & kAnsNak) || ++d->senseCount > kSilence) {
        d->senseStep = 1;
      }
      return;
    default: d->senseStep = 1; return;
  }
}
}  // namespace

int TLMC_RecvDVEousRecall(int priority, int device, int unit, int port, const char* name) {
  const size_t n = strnlen(name, 24);
  if (n <= kPrefixLen || strncmp(name, kPrefix, kPrefixLen) != 0) return 0;
  // The digits after the prefix; a suffix without digits recalls effect 0.
  uint32_t number = 0;
  for (size_t i = kPrefixLen; i < n && name[i] >= '0' && name[i] <= '9'; ++i)
    number = number * 10 + static_cast<uint32_t>(name[i] - '0');
  DcuSendBuf_t* b = TLKF_DcuGetSendBuf(unit, priority);
  if (!b) return 0;
  // "Effect file #42" is sent as 24 31 00 02 04 FF, units before tens.
  const uint8_t cmd[] = {0x24, 0x31, 0x00, static_cast<uint8_t>(number % 10), static_cast<uint8_t>(number / 10),
                         0xFF};
  const int len = TLDCU_WCMD_SioSend(b->frame, port, sizeof cmd, cmd);
  TLKF_DcuSetSendBuf(b, static_cast<uint64_t>(len), DCU_SND_DVEOUS, 0, 0, 0, 0, 0);
  // Stored after the command is queued, so a refused recall keeps the old name, and before the
  // file name request below.
  set_recalled(unit, port, name, n);
  TLMC_SendFileName(static_cast<uint8_t>(device));
  return 1;
}

void TLMC_RecvDVEousClose(int device, int unit, int port) {
  set_recalled(unit, port, "", 0);
  TLMC_SendFileName(static_cast<uint8_t>(device));
}

void TLKF_DVEousDeviceSense(int parity, void* dev, int unit, int port, int device) {
  auto* d = static_cast<DcuDevInf_t*>(dev);
  if (!d) return;
  if (device != 255 && duv2Apl_checkDev(device)) file_part(d, unit, port, device);
  sense_part(parity, d, unit, port, device);
}
