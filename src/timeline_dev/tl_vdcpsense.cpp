// The per-field life of a VDCP or S-VDCP port: start-up (device type, the
// EVS loop/recue capability, OPEN PORT, SELECT PORT), the running poll of
// status, position and active ID, and the ID list, clip open and file
// name conversations the file commands start.
#include <cstring>

#include "common/flog.h"
#include "system/system_vd.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_vdcp.h"
#include "timeline_dev/tldev_links.h"

namespace {
TlDevLinks& L() { return TlDev_Links(); }
constexpr uint64_t kAnswerWait = 160;  // passes
constexpr uint64_t kCapabilityWait = 60;
constexpr uint64_t kSilence = 300;
// A list or open command refused this often more ends the conversation,
// so that the menu gets its result from a server that always refuses.
constexpr uint8_t kRetries = 3;

const char kSense[] = "TLKF_VdcpDeviceSense";
const char kList[] = "vdcp_filelistsense";
const char kOpen[] = "vdcp_fileopensense";

// One pass's view of a port, built on the stack; it owns neither the device record nor the setup
// bytes. Without a setup record each option reads as 0.
struct Port {
  DcuDevInf_t* d;
  int unit, port, device;
  const uint8_t* setup;
  uint8_t byte(int n) const { return setup ? setup[n] : 0; }
  int type() const { return byte(1); }
  bool fixed() const { return byte(31) == 1; }
  // Bit 7 is set when option 25 is 2: port 3 then becomes 0x83.
  uint8_t server_port() const {
    return static_cast<uint8_t>((byte(20) & 0x7F) | (byte(25) == 2 ? 0x80 : 0));
  }
  bool named() const { return vdcp_is_config_of_name_by_phs(unit, port, 1) & 1; }
};

void send0(const Port& p, int priority, uint8_t c1, uint8_t c2) {
  vdcp_send(priority, p.unit, p.port, c1, c2, nullptr, 0);
}

// 30.14 / B0.14 ID SIZE REQUEST of a list entry's name.
void send_id_size(const Port& p, const char* name) {
  // Fixed IDs go out as 8 bytes; a variable ID has the length its helper returns, and bit 7 of the
  // first command byte tells the two forms apart.
  uint8_t data[24];
  int n = 8;
  uint8_t c1 = 0x30;
  if (p.fixed()) {
    vdcp_make_fixed_id(name, data);
  } else {
    n = vdcp_make_variable_id(name, data);
    c1 = 0xB0;
  }
  vdcp_send(1, p.unit, p.port, c1, 0x14, data, n);
}

// ---- start-up ----
void restart(const Port& p) {
  DcuDevInf_t* d = p.d;
  if (p.device != 255 && p.device < kTlDevices) {
    tlvdcpcueupinf[p.device].step = 0;
    tlvdcprecueinf[p.device].armed = 0;
  }
  tl_clr_dev_snd_lst(&d->sndList);
  d->devFlags = 0;
  d->ansFlags = 0;
  d->senseCount = 0;
  // Without a server port number there is nothing to open; step 0 makes TLKF_VdcpDeviceSense
  // return at once.
  if ((p.byte(20) & 0x7F) == 0) {
    d->senseStep = 0;
    return;
  }
  send0(p, 2, 0x30, 0x08);
  d->senseStep = 3;
}

// Counts a pass of a wait; true (and logged) when it has run out.
bool waited_out(DcuDevInf_t* d, uint64_t limit, int step) {
  // With a limit of 160 and a count starting at 0, 160 passes return false and the next returns
  // true. The count is not reset here, so each step that starts a wait must zero it.
  if (d->senseCount >= limit) {
    TLKF_DevTimeout(kSense, step);
    return true;
  }
  ++d->senseCount;
  return false;
}

// One step per pass. Steps 3, 4, 6 and 8 wait for answers, 5 and 7 send, 9 lets the send list
// drain and 10 is the running state. A refusal or timeout goes back to step 2, which asks for the
// device type again; step 4 alone carries on after its timeout.
void startup(const Port& p) {
  DcuDevInf_t* d = p.d;
  const uint64_t ack_nak = TLDCU_RCV_STS_ACK | TLDCU_RCV_STS_NAK;
  switch (d->senseStep) {
    case 1:
      d->senseStep = 2;
      vdcp_set_config_of_name_by_phs(p.unit, p.port);
      restart(p);
      TLKF_DevSenseCalls(p.device);
      return;
    case 2: restart(p); return;
    case 3:
      // The type answer is tested before ACK and NAK, so it wins when both flags are set; an ACK
      // or NAK without a type counts as a failure.
      if (d->ansFlags & TLDCU_RCV_DEV_TYP) {
        TLKF_DevLateAnswer("%s: got TLDCU_RCV_DEV_TYP, but over time(%d).\n", kSense, d->senseCount);
        // Only this kind is asked for the loop/recue capability; the others go straight to opening
        // the port.
        if (d->area.devType1 != VDCP_KIND_EVS) {
          d->senseStep = 5;
          return;
        }
        send0(p, 2, 0xC0, 0x18);
        d->ansFlags = 0;
        d->senseCount = 0;
        d->area.devType2 = EVS_STS_ASKED;
        d->senseStep = 4;
      } else if ((d->ansFlags & ack_nak) || waited_out(d, kAnswerWait, 3)) {
        d->senseStep = 2;
      }
      return;
    case 4:
      // The answer shows up in devType2, not in ansFlags. The capability is optional, so after 60
      // passes the port is opened without it.
      if (d->area.devType2 == EVS_STS_LOOPRECUE_DEV) {
        // The tally hooks take the physical port, and either of them may be unset.
        const int phys = TLMC_CvtLogPort(p.unit, p.port);
        if (auto f = L().setTallySetup_VdcpLoopMode) f(phys, 1, 0);
        if (auto f = L().setTallySetup_VdcpRecueMode) f(phys, 1, 0);
        TLKF_DevLateAnswer("%s: got EVS_STS_LOOPRECUE_DEV, but over time(%d).\n", kSense, d->senseCount);
        d->senseStep = 5;
      } else if (++d->senseCount >= kCapabilityWait) {
        d->area.devType2 = EVS_STS_NONE;
        TLKF_DevTimeout(kSense, 4);
        d->senseStep = 5;
      }
      return;
    // Both sends share the code: the increment at the end leads from 5 to the wait in 6 and from 7
    // to the wait in 8. Clearing ansFlags keeps an earlier answer from satisfying that wait.
    case 5:
    case 7: {
      const uint8_t pn = p.server_port();
      if (d->senseStep == 5) {
        const uint8_t data[2] = {pn, 0x00};
        vdcp_send(2, p.unit, p.port, 0x30, 0x01, data, 2);
      } else {
        vdcp_send(2, p.unit, p.port, 0x20, 0x22, &pn, 1);
      }
      d->ansFlags = 0;
      d->senseCount = 0;
      ++d->senseStep;
      return;
    }
    case 6:
      if (d->ansFlags & TLDCU_RCV_PRT_OPN) {
        TLKF_DevLateAnswer("%s: got TLDCU_RCV_PRT_OPN, but over time(%d).\n", kSense, d->senseCount);
        d->senseStep = 7;
      } else if ((d->ansFlags & ack_nak) || waited_out(d, kAnswerWait, 6)) {
        d->senseStep = 2;
      }
      return;
    case 8:
      // SELECT PORT is confirmed by a plain ACK, which in step 6 would have meant failure.
      if (d->ansFlags & TLDCU_RCV_STS_ACK) {
        TLKF_DevLateAnswer("%s: got TLDCU_RCV_STS_ACK but over time(%d).\n", kSense, d->senseCount);
        d->senseCount = 0;
        d->senseStep = 9;
      } else if ((d->ansFlags & TLDCU_RCV_STS_NAK) || waited_out(d, kAnswerWait, 8)) {
        d->senseStep = 2;
      }
      return;
    case 9:
      // The port becomes ready only when the send list is empty; a list that does not drain within
      // the wait restarts the start-up.
      if (tl_get_dev_snd_lst(&d->sndList)) {
        if (waited_out(d, kAnswerWait, 9)) d->senseStep = 2;
        return;
      }
      d->area.curIdState = 0;
      // The active ID is forgotten before the port is ready, so a run event without a clip name
      // cannot pick up one from before the restart.
      memset(d->area.recallName, 0, sizeof d->area.recallName);
      d->devFlags = kDevReady;
      d->ansFlags = 0;
      d->senseCount = 0;
      d->senseStep = 10;
      TLKF_DevSenseCalls(p.device);
      return;
    // An unknown step falls back to the full start-up.
    default: d->senseStep = 1; return;
  }
}

// ---- running poll ----
enum Poll { POLL_NONE, POLL_T, POLL_P, POLL_R, POLL_I };

// Picks the request of this pass from the number of passes without a status. Below 8 * u it polls
// normally, then it goes quiet, and after a long silence it only probes.
Poll choose(const Port& p, int parity, uint32_t u) {
  const DcuDevInf_t* d = p.d;
  // Read once, so that the tests below see the same count.
  const uint32_t vd = VdCounter.load();
  if (d->senseCount < 8ull * u) {
    if (p.type() == DCU_DEV_SVDCP) {
      static const Poll kSlot[8] = {POLL_T, POLL_P, POLL_T, POLL_R, POLL_T, POLL_P, POLL_T, POLL_I};
      return kSlot[(vd / u) & 7];
    }
    if (parity == 0) return POLL_T;
    // Of sixteen counter values, eight give P, six give R and two give I.
    return (vd & 0x2) ? POLL_P : (vd & 0xC) ? POLL_R : POLL_I;
  }
  // With u = 1 the probes fall on counts 150, 151, 165, 166 and so on. Two neighbouring counts
  // qualify because only passes of parity 1 may send.
  if (d->senseCount >= 150ull * u && parity == 1 && d->senseCount % (15ull * u) <= 1) return POLL_P;
  return POLL_NONE;
}

void send_poll(const Port& p, Poll poll) {
  switch (poll) {
    case POLL_T:
    case POLL_R: {
      const uint8_t r = poll == POLL_R ? 0 : p.byte(30) == 1 ? 2 : 1;
      vdcp_send(2, p.unit, p.port, 0x30, 0x06, &r, 1);
      break;
    }
    case POLL_P: vdcp_portstatus(2, p.unit, p.port); break;
    case POLL_I:
      // The active ID request is held back while bit 1 of the first status byte is set.
      if (!(p.d->area.status[0] & 0x02)) send0(p, 2, p.fixed() ? 0x30 : 0xB0, 0x07);
      break;
    default: break;
  }
}

void running(const Port& p, int parity) {
  DcuDevInf_t* d = p.d;
  uint32_t u = 1;
  if (p.type() == DCU_DEV_SVDCP) {
    u = p.byte(38);
    // The range test comes first because a u of 0 would divide by zero. Passes between multiples
    // of u do nothing, so senseCount counts polled passes, not fields.
    if (u < 1 || u > 10 || VdCounter.load() % u != 0) return;
  }
  const Poll poll = choose(p, parity, u);
  send_poll(p, poll);
  // A status answer is what proves the server alive. A NAK, or 300 passes without a status, sends
  // the port to step 1; the rest of this pass still runs and the start-up begins on the next.
  if (d->ansFlags & TLDCU_RCV_STATUS) {
    d->ansFlags = 0;
    d->senseCount = 0;
  } else if ((d->ansFlags & TLDCU_RCV_STS_NAK) || d->senseCount >= kSilence) {
    d->senseStep = 1;
  } else {
    ++d->senseCount;
  }
  if (poll != POLL_T) vdcp_setdirection(d, p.device);
  if (p.device == 255) return;
  vdcp_cueup_proc(p.device, p.unit, p.port);
  if (vdcp_get_looprecue_mode(p.unit, p.port) == 1) {
    vdcp_recue_setposition(p.device, p.unit, p.port);
    vdcp_recue_proc(p.device, p.unit, p.port);
  }
}

// ---- ID list ----
void list_done(DcuDevArea_t& a, DcuDevInf_t* d, uint8_t result, uint64_t notice) {
  a.listRetry = 0;
  a.idListResult = result;
  a.idListStep = 0;
  d->fileEvtFlags |= notice;
}

// Size bytes hours first as the list entry keeps them.
void put_size(TlIdListEnt_t* e, const uint8_t* t) {
  const uint8_t hmsf[4] = {t[3], t[2], t[1], t[0]};
  memcpy(&e->value[2], hmsf, 4);
}

// Runs in two rounds. Steps 1 to 3 collect the names, with idCount counting them; steps 4 and 5
// then fetch a size for each name, with idCount as the index and idMax as the total.
void list_step(const Port& p) {
  DcuDevInf_t* d = p.d;
  DcuDevArea_t& a = d->area;
  const bool svdcp = p.type() == DCU_DEV_SVDCP;
  const uint8_t c1 = p.fixed() ? 0x30 : 0xB0;
  switch (a.idListStep) {
    case 1:
      send0(p, 1, c1, 0x11);
      a.idListStep = 2;
      a.idCount = a.idMax = a.idSent = 0;
      a.idListFlags = 0;
      a.idListCount = 0;
      // A variable-ID port also asks for its status, because `conversations` ends the list when
      // bit 7 of the third status byte is set.
      if (!p.fixed() && !vdcp_portstatus(1, p.unit, p.port)) flog("%s(%d): Error.\n", kList, 1);
      return;
    case 2:
      if (a.idListFlags & TLDCU_RCV_FIL_ENT) {
        TLKF_DevLateAnswer("%s: got TLDCU_RCV_FIL_ENT, but over time(%d).\n", kList, a.idListCount);
        a.idListStep = 3;
      } else if (a.idListFlags & TLDCU_RCV_FIL_END) {
        d->fileEvtFlags |= kVdcpNoticeListPass;
        if (a.idCount) {
          // The count becomes the total, and idCount starts again at 0 as the index of the size
          // round.
          a.idMax = a.idCount;
          a.idCount = 0;
          a.idListStep = 4;
        } else {
          TLKF_DevLateAnswer("%s: got TLDCU_RCV_FIL_END, but over time(%d).\n", kList, a.idListCount);
          list_done(a, d, 0, kVdcpNoticeListEnd);
        }
      } else if (a.idListFlags & (TLDCU_RCV_STS_ACK | TLDCU_RCV_STS_NAK)) {
        // The old value is compared, so three refusals are retried and the fourth ends the list
        // with listRetry at 4. The count runs over the whole list, not per entry.
        if (a.listRetry++ >= kRetries) {
          flog2("tl", "%s: ID list refused %d times, ended\n", kList, a.listRetry);
          list_done(a, d, 2, kVdcpNoticeListEnd);
          return;
        }
        // With names already received, the list goes on with the next request instead of starting
        // over.
        a.idListStep = a.idCount ? 3 : 1;
      } else if (a.idListCount >= kAnswerWait) {
        TLKF_DevTimeout(kList, 2);
        list_done(a, d, 2, kVdcpNoticeListEnd);
      } else {
        ++a.idListCount;
      }
      return;
    case 3:
      send0(p, 1, c1, 0x02);
      a.idListFlags = 0;
      a.idListCount = 0;
      a.idListStep = 2;
      return;
    case 4:
      if (svdcp) {
        // No size is requested on these ports. Setting the flag by hand lets step 5 advance at
        // once and store -1 as the size.
        a.idListFlags = TLDCU_RCV_FIL_SIZ;
      } else {
        if (a.idList) send_id_size(p, a.idList[a.idCount].name);
        a.idListFlags = 0;
      }
      a.idListCount = 0;
      a.idListStep = 5;
      return;
    case 5:
      if (a.idListFlags & TLDCU_RCV_FIL_SIZ) {
        // Entries beyond the list's capacity are not stored, but idCount still advances so the
        // round can end.
        if (a.idList && a.idCount < kIdListMax) {
          TlIdListEnt_t* e = &a.idList[a.idCount];
          e->value[0] = e->value[1] = -1;
          if (svdcp)
            e->value[2] = -1;
          else
            put_size(e, reinterpret_cast<const uint8_t*>(&a.idSize));
        }
        ++a.idCount;
        d->fileEvtFlags |= kVdcpNoticeEntries;
        if (a.idCount < a.idMax) {
          a.idListStep = 4;
        } else {
          TLKF_DevLateAnswer("%s: got TLDCU_RCV_FIL_SIZ, but over time(%d).\n", kList, a.idListCount);
          list_done(a, d, 0, kVdcpNoticeEntries | kVdcpNoticeListEnd);
        }
      } else if (a.idListFlags & (TLDCU_RCV_STS_ACK | TLDCU_RCV_STS_NAK)) {
        a.idListStep = 4;
      } else if (a.idListCount >= kAnswerWait) {
        TLKF_DevTimeout(kList, 5);
        list_done(a, d, 2, kVdcpNoticeListEnd);
      } else {
        ++a.idListCount;
      }
      return;
    default: list_done(a, d, 2, kVdcpNoticeListEnd); return;
  }
}
// ---- clip open ----
void open_done(DcuDevInf_t* d, uint8_t result) {
  d->area.openRetry = 0;
  d->area.openResult = result;
  d->area.openStep = 0;
  d->fileEvtFlags |= kVdcpNoticeOpen;
}

// Zero bytes clear the name and 0xFF bytes mark both times as not set. Device 255 has no entry in
// these per-device records.
void clear_current_clip(int device) {
  if (device == 255 || device >= kTlDevices) return;
  Set_CurrentClip_Action(device, 0);
  memset(Get_p_CurrentClip_Filename(device), 0, 24);
  memset(Get_p_CurrentClip_StartTC(device), 0xFF, 4);
  memset(Get_p_CurrentClip_StopTC(device), 0xFF, 4);
}

// A 16-bit port option: least significant byte first in the record.
uint16_t le16(const Port& p, int n) { return static_cast<uint16_t>(p.byte(n) | p.byte(n + 1) << 8); }

// Steps 4 and 5: the clip command once the server is idle, else a status
// request per pass while the wait lasts.
void load_or_record(const Port& p) {
  DcuDevInf_t* d = p.d;
  DcuDevArea_t& a = d->area;
  const bool load = a.openStep == 4;
  // The whole first status byte must equal 1, so any further bit keeps the wait going. A load on a
  // named port skips the wait.
  if (a.status[0] == 1 || (load && p.named())) {
    if (load) {
      vdcp_playcue(1, p.unit, p.port, a.openName);
    } else {
      const bool abekas = a.devType1 == VDCP_KIND_ABEKAS;
      const uint8_t dur[4] = {static_cast<uint8_t>(a.vdcpDropFrame | (abekas ? 1 : 0)), 0x00,
                              static_cast<uint8_t>(abekas ? 0x00 : 0x30), 0x00};
      vdcp_recordinit(1, p.unit, p.port, a.openName, dur);
    }
    a.openFlags = 0;
    a.openCount = 0;
    a.openStep = 6;
  } else if (a.openCount > 0) {
    --a.openCount;
    vdcp_portstatus(1, p.unit, p.port);
  } else {
    TLKF_DevTimeout(kOpen, a.openStep);
    open_done(d, 255);
  }
}

// Stops the server, waits for it to be idle, sends the clip command and waits for the cue.
// openCount changes direction on the way: steps 3 and 6 count up to kAnswerWait, while steps 4, 5
// and 7 count down from a setup value.
void open_step(const Port& p) {
  DcuDevInf_t* d = p.d;
  DcuDevArea_t& a = d->area;
  switch (a.openStep) {
    case 1:
      clear_current_clip(p.device);
      // Mode 0 loads a clip and mode 1 records one; another mode or an unfit ID ends the open
      // before anything is sent.
      if (a.openMode < 2 && vdcp_chkopenid(a.openName, p.fixed()))
        a.openStep = 2;
      else
        open_done(d, 255);
      return;
    case 2:
      if (p.named()) {
        a.openStep = 3;
      } else if (p.type() == DCU_DEV_SVDCP && (a.status[0] & 0x01)) {
        a.openCount = 0;
        a.openFlags = TLDCU_RCV_STS_ACK;
        a.openStep = 3;
      } else {
        send0(p, 1, 0x10, 0x00);
        a.openFlags = 0;
        a.openCount = 0;
        a.openStep = 3;
      }
      return;
    case 3:
      if (p.named()) {
        a.openStep = 4;
      } else if (a.openFlags & TLDCU_RCV_STS_ACK) {
        if (a.openMode > 1) {
          open_done(d, 255);
          return;
        }
        vdcp_portstatus(1, p.unit, p.port);
        a.openStep = a.openMode == 0 ? 4 : 5;
        TLKF_DevLateAnswer("%s: got TLDCU_RCV_STS_ACK, but over time(%d).\n", kOpen, a.openCount);
        // Two passes per unit of the option: bytes 2C 01 read as 300 and allow 600 passes.
        a.openCount = 2ull * le16(p, 32);
      } else if (a.openFlags & TLDCU_RCV_STS_NAK) {
        flog("%s: got TLDCU_RCV_STS_NAK.\n", kOpen);
        a.openStep = 2;
      } else if (a.openCount >= kAnswerWait) {
        TLKF_DevTimeout(kOpen, 3);
        open_done(d, 255);
      } else {
        ++a.openCount;
      }
      return;
    case 4:
    case 5: load_or_record(p); return;
    case 6:
      if (a.openFlags & TLDCU_RCV_STS_ACK) {
        TLKF_DevLateAnswer("%s: got TLDCU_RCV_STS_ACK(2), but over time(%d).\n", kOpen, a.openCount);
        // Old error bytes are cleared once the clip command is accepted, so that step 7 does not
        // report an earlier fault as this clip's.
        memset(a.openErrStat, 0, sizeof a.openErrStat);
        a.openFlags = 0;
        a.openCount = 2ull * p.byte(21);
        vdcp_portstatus(1, p.unit, p.port);
        a.openStep = 7;
      } else if (a.openFlags & TLDCU_RCV_STS_NAK) {
        flog("%s: got TLDCU_RCV_STS_NAK(2).\n", kOpen);
        // As with the list, three refusals are retried and the fourth gives up.
        if (a.openRetry++ >= kRetries) {
          flog2("tl", "%s: clip refused %d times, ended\n", kOpen, a.openRetry);
          open_done(d, 255);
        } else if (a.openMode > 1)
          open_done(d, 255);
        else
          a.openStep = a.openMode == 0 ? 4 : 5;
      } else if (a.openCount >= kAnswerWait) {
        TLKF_DevTimeout(kOpen, 6);
        open_done(d, 255);
      } else {
        ++a.openCount;
      }
      return;
    case 7:
      // A finished cue is tested first and so wins over an error flag that arrived with it.
      if (a.openFlags & TLDCU_RCV_CUE_DONE) {
        open_done(d, 0);
      } else if (a.openFlags & TLDCU_RCV_DEV_ERR) {
        open_done(d, static_cast<uint8_t>(vdcp_geterrstat(a.openErrStat)));
      } else if (a.openCount == 0) {
        TLKF_DevTimeout(kOpen, 7);
        open_done(d, 254);
      } else {
        // An S-VDCP port is asked on odd counts only, half as often as the others.
        if (p.type() != DCU_DEV_SVDCP || (a.openCount & 1)) vdcp_portstatus(1, p.unit, p.port);
        --a.openCount;
      }
      return;
    default: open_done(d, 255); return;
  }
}

// One conversation per pass: true when one acted.
bool conversations(const Port& p) {
  DcuDevArea_t& a = p.d->area;
  if (a.idListStep) {
    // An unsupported list ends without counting as the pass's work, so an open or name request can
    // still act.
    if (!p.fixed() && (a.status[2] & 0x80)) {
      flog("%s(%d): Device does not support.\n", kList, 1);
      list_done(a, p.d, 2, kVdcpNoticeListEnd);
    } else {
      list_step(p);
      return true;
    }
  }
  if (a.openStep) {
    open_step(p);
    return true;
  }
  return vdcp_filenamesense(p.d) != 0;
}
}  // namespace

int vdcp_filelistsense(DcuDevInf_t* d, int unit, int port) {
  if (!d || !d->area.idListStep) return 0;
  // Device 255 serves as a filler, since the list steps do not read it.
  list_step(Port{d, unit, port, 255, TLMC_GetSioDevInf(unit, port)});
  return 1;
}

int vdcp_fileopensense(DcuDevInf_t* d, int unit, int port, int device) {
  if (!d || !d->area.openStep) return 0;
  open_step(Port{d, unit, port, device, TLMC_GetSioDevInf(unit, port)});
  return 1;
}

// Answers from memory and sends nothing: request 1 copies the active ID, any other non-zero
// request clears the name. The request is reset before the notice is raised, so each one is
// answered once.
int vdcp_filenamesense(DcuDevInf_t* d) {
  if (!d || !d->area.nameReq) return 0;
  DcuDevArea_t& a = d->area;
  if (a.nameReq == 1)
    memcpy(a.curFileName, a.recallName, sizeof a.curFileName);
  else
    memset(a.curFileName, 0, sizeof a.curFileName);
  a.nameReq = 0;
  d->fileEvtFlags |= kVdcpNoticeName;
  return 1;
}

void TLKF_VdcpDeviceSense(int parity, void* dev, int unit, int port, int device) {
  auto* d = static_cast<DcuDevInf_t*>(dev);
  // Step 0 means the port is parked; nothing here moves it on.
  if (!d || d->senseStep == 0) return;
  const Port p{d, unit, port, device, TLMC_GetSioDevInf(unit, port)};
  bool acted = false;
  // The result only holds back the running poll. When a silent port has gone back to step 1 its
  // ready flag is still set, so a conversation and the start-up can both run in that pass.
  if (device != 255 && (d->devFlags & kDevReady)) acted = conversations(p);
  if (d->senseStep == 10) {
    if (!acted) running(p, parity);
    return;
  }
  startup(p);
}
