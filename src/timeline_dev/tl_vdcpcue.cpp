// VDCP cue-up (still, settle, then a relative jog or a clip reload), the
// recue of devices whose play mode is recue, the loop and recue device
// maps and the configuration word read from a port's name.
#include <cstdlib>
#include <cstring>

#include "common/flog.h"
#include "common/timecode.h"
#include "keyframe/kf_attr.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_vdcp.h"
#include "timeline_dev/tl_vtrstat.h"
#include "timeline_dev/tldev_links.h"

// Indexed by device number. Step 0 means that no cue-up is running, and vdcp_recue_proc relies on
// this to learn that its own cue-up has finished.
TlVdcpCueupInf_t tlvdcpcueupinf[12];
TlVdcpRecueInf_t tlvdcprecueinf[12];
// One word for each physical port, 0 when the name carries no bracketed number.
std::atomic<uint64_t> gVdcpConfigOfName[kDcuPhysPorts];
std::atomic<uint16_t> gVdcpLoopDev{0}, gVdcpRecueDev{0};

namespace {
const uint8_t kNone[4] = {0xFF, 0xFF, 0xFF, 0xFF};

bool device_ok(int device) { return device >= 0 && device < kTlDevices; }
// All four bytes must be 0xFF; such a position stands for the clip start.
bool no_position(const uint8_t* pos) { return memcmp(pos, kNone, 4) == 0; }

// A 16-bit port option: least significant byte first in the record.
uint16_t le16(const uint8_t* setup, int n) { return setup ? static_cast<uint16_t>(setup[n] | setup[n + 1] << 8) : 0; }

// Packed HH MM SS FF of a frames-first position.
uint32_t packed(const uint8_t* t) {
  // The masks drop the flag bits, among them drop frame in the frames byte: {12, 34, 56, 01} in
  // BCD becomes 0x01563412.
  return static_cast<uint32_t>(t[3] & 0x3F) << 24 | static_cast<uint32_t>(t[2] & 0x7F) << 16 |
         static_cast<uint32_t>(t[1] & 0x7F) << 8 | (t[0] & 0x3F);
}

// The rate type for the device: the detailed reference, 59.94 drop frame
// taken as non-drop when the device does not report drop frame and its
// frame control follows the device.
uint8_t rate_type(const DcuDevInf_t* d, const uint8_t* setup) {
  int type = sysGetSystemTCRefDetail();
  // The drop-frame flag comes from the server's position answers, so the type chosen for a port
  // can change while it runs.
  if (type == TC_RATE_30DF && d->area.vdcpDropFrame != 0x40 && setup && setup[34] == 2) type = TC_RATE_30;
  return static_cast<uint8_t>(type);
}

// Both positions in fields; false (logged by `who`) when one fails.
bool fields(const uint8_t* a, const uint8_t* b, uint8_t type, int32_t* fa, int32_t* fb, const char* who) {
  // Both positions use one rate type, which makes their difference meaningful. The results may be
  // used only after true.
  if (TcCnvHMSFField(fa, packed(a), type) != 0 || TcCnvHMSFField(fb, packed(b), type) != 0) {
    flog("%s: %d: Error.\n", who, 1);
    return false;
  }
  return true;
}

struct PortRef {
  DcuDevInf_t* d;
  const uint8_t* setup;
};
// Only a missing device block is a failure; the setup record may still be null, and its users test
// for that.
bool port_ref(int unit, int port, PortRef* r) {
  r->d = TLKF_DcuGetDevInf(unit, port);
  r->setup = TLMC_GetSioDevInf(unit, port);
  return r->d != nullptr;
}

// Moves the device once it is still: one server kind gets its clip reloaded at the position, the
// others jog relative to where they stand. Both ways lead to step 6, the wait after the move.
void step5(int device, int unit, int port, const PortRef& r) {
  const TlVdcpCueupInf_t& c = tlvdcpcueupinf[device];
  if (r.d->area.devType1 == VDCP_KIND_ABEKAS) {
    char name[25] = {};
    memcpy(name, r.d->area.recallName, 24);
    // Without a recalled name there is nothing to reload, so the cue-up ends here.
    if (!name[0]) {
      tlvdcpcueupinf[device].step = 0;
      return;
    }
    if (no_position(c.pos)) {
      vdcp_playcue(0, unit, port, name);
    } else {
      uint8_t dur[4];
      TLKF_VdcpGetFileDur(dur);
      TLMC_RecvVdcpCueup(0, unit, port, name, c.pos, dur);
    }
  } else if (no_position(c.pos)) {
    // The backward jog of 24 hours stands in for a jump to the clip start, so no position needs to
    // be calculated.
    TLMC_RecvVdcpRew(1, unit, port);
  } else {
    // The signed distance is sent high byte first: 30 frames back is FF FF FF E2. A failed
    // conversion gives 0, a jog that moves nothing.
    const uint32_t n = static_cast<uint32_t>(vdcp_cueup_calc(c.pos, r.d, r.setup));
    const uint8_t jog[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                            static_cast<uint8_t>(n)};
    vdcp_jog4(1, unit, port, jog);
  }
  tlvdcpcueupinf[device].step = 6;
}

void step_log(int step) { flog("%s: %d: STEP = %d.\n", "vdcp_cueup_proc", 1, step); }
}  // namespace

void TLKF_VdcpLocalInit() {
  memset(tlvdcpcueupinf, 0, sizeof tlvdcpcueupinf);
  for (TlVdcpRecueInf_t& r : tlvdcprecueinf) {
    memset(r.cue, 0xFF, 4);
    memset(r.recue, 0xFF, 4);
    r.armed = 0;
  }
  for (auto& w : gVdcpConfigOfName) w.store(0);
}

// Sends STILL at once and leaves the rest to vdcp_cueup_proc. A cue-up already under way is
// replaced and starts again from step 1; a null position means the clip start.
void vdcp_cueup_trigger(int device, int unit, int port, const uint8_t* pos) {
  if (!device_ok(device)) return;
  TLMC_RecvVdcpStill(1, unit, port);
  memcpy(tlvdcpcueupinf[device].pos, pos ? pos : kNone, 4);
  tlvdcpcueupinf[device].step = 1;
}

void TLMC_RecvVdcpManCueup(int device, int unit, int port, const uint8_t* pos) {
  vdcp_cueup_trigger(device, unit, port, pos);
}

// Advances the cue-up by at most one step a call, so every wait is counted in calls. The path is:
// pause, wait for still, settle, move, wait after the move, back to 0.
void vdcp_cueup_proc(int device, int unit, int port) {
  PortRef r;
  if (!device_ok(device) || !port_ref(unit, port, &r)) return;
  TlVdcpCueupInf_t& c = tlvdcpcueupinf[device];
  // An option value of 5 gives 10 calls, used both as the limit for reaching still and as the
  // settling time.
  const int16_t still_wait = static_cast<int16_t>(2 * le16(r.setup, 26));
  switch (c.step) {
    case 0: return;
    case 1:
      c.step = 2;
      // Gives the STILL command 8 calls to take effect before the status is looked at, so an old
      // status is less likely to be taken for the new one.
      c.wait = 8;
      return;
    case 2:
      if (--c.wait < 1) {
        c.step = 3;
        c.wait = still_wait;
      }
      return;
    case 3:
      // Bit 0x08 of status byte 0 ends the wait. If it does not come in time the cue-up is given
      // up without moving the device; with a wait of 0 it is tested just once.
      if (r.d->area.status[0] & 0x08) {
        c.step = 4;
        c.wait = still_wait;
      } else if (--c.wait <= 0) {
        step_log(3);
        c.step = 0;
      }
      return;
    case 4:
      if (--c.wait <= 0) {
        c.step = 5;
        step_log(5);
      }
      return;
    case 5: step5(device, unit, port, r); return;
    case 6:
      c.step = 7;
      // The step stays nonzero during this wait, which also keeps a recue from firing again. A
      // setup value of 0 or a missing record ends it on the first call.
      c.wait = static_cast<int16_t>(2 * (r.setup ? r.setup[22] : 0));
      return;
    case 7:
      if (--c.wait < 1) c.step = 0;
      return;
    default:
      step_log(c.step);
      c.step = 1;
      return;
  }
}

int32_t vdcp_cueup_calc(const uint8_t* pos, const DcuDevInf_t* d, const uint8_t* setup) {
  int32_t target = 0, now = 0;
  if (!fields(pos, d->area.curTime, rate_type(d, setup), &target, &now, "vdcp_cueup_calc")) return 0;
  // Two fields make a frame: a target 120 fields ahead gives 60, one behind gives a negative
  // count.
  return (target - now) / 2;
}

void vdcp_recue_setposition(int device, int unit, int port) {
  PortRef r;
  if (!device_ok(device) || !port_ref(unit, port, &r)) return;
  TlVdcpRecueInf_t& rc = tlvdcprecueinf[device];
  // While a recue is running its positions stay as they were when it fired.
  if (rc.armed) return;
  const uint8_t* ev = kfl_VTRRegAttrGet(static_cast<uint16_t>(1u << device), KF_ATTR_REWIND);
  if (!ev) {
    memset(rc.cue, 0xFF, 4);
    memset(rc.recue, 0xFF, 4);
    return;
  }
  // The event keeps HH MM SS FF; the device positions are frames first.
  const uint8_t start[4] = {ev[7], ev[6], ev[5], ev[4]};
  const uint8_t end[4] = {ev[11], ev[10], ev[9], ev[8]};
  memcpy(rc.cue, start, 4);
  if (memcmp(rc.recue, end, 4) == 0 || ev[8] != 0xFF) {
    int32_t fe = 0, fc = 0;
    if (!fields(end, r.d->area.curTime, rate_type(r.d, r.setup), &fe, &fc, "vdcp_recue_setposition")) return;
    // A fire point already behind the device is dropped, because vdcp_recue_proc fires as soon as
    // the current position reaches it.
    if (fe >= fc)
      memcpy(rc.recue, end, 4);
    else
      memset(rc.recue, 0xFF, 4);
  } else {
    memset(rc.recue, 0xFF, 4);
  }
}

void vdcp_recue_proc(int device, int unit, int port) {
  PortRef r;
  if (!device_ok(device) || !port_ref(unit, port, &r)) return;
  TlVdcpRecueInf_t& rc = tlvdcprecueinf[device];
  if (rc.armed) {
    // Armed blocks a second firing until the cue-up started below is back at step 0.
    if (tlvdcpcueupinf[device].step == 0) rc.armed = 0;
    return;
  }
  bool fire = false;
  if (rc.recue[0] != 0xFF) {
    int32_t fc = 0, fr = 0;
    if (!fields(r.d->area.curTime, rc.recue, rate_type(r.d, r.setup), &fc, &fr, "vdcp_recue_proc")) return;
    fire = fc >= fr;
  } else {
    static const uint8_t kZero[4] = {};
    // Without a fire point the recue waits for the end of the clip: the device stopped and its
    // remaining time all zeros.
    fire = TLKF_VtrGetStopStatus(device) && memcmp(r.d->area.vdcpRemainTime, kZero, 4) == 0;
  }
  if (!fire) return;
  // A start position of all 0xFF passes through as the clip start.
  vdcp_cueup_trigger(device, unit, port, rc.cue);
  rc.armed = 1;
}

int vdcp_get_looprecue_mode(int unit, int port) {
  const int phys = TLMC_CvtLogPort(unit, port);
  auto f = TlDev_Links().devNo_Setup_DevNo;
  // An unknown port or an unset link gives 255, which device_ok is meant to refuse.
  const int device = phys >= 0 && f ? f(phys) : 255;
  if (!device_ok(device)) return -1;
  const bool loop = gVdcpLoopDev.load() & (1u << device);
  const bool recue = gVdcpRecueDev.load() & (1u << device);
  return loop && !recue ? 2 : recue && !loop ? 1 : 0;
}

void Set_gVdcpLoopDev(uint16_t map) { gVdcpLoopDev.store(map); }
void Set_gVdcpRecueDev(uint16_t map) { gVdcpRecueDev.store(map); }

void vdcp_set_config_of_name_by_phs(int unit, int port) {
  const int phys = TLMC_CvtLogPort(unit, port);
  if (phys < 0 || phys >= kDcuPhysPorts) return;
  char buf[24] = {};
  auto f = TlDev_Links().getSioName_SerialPortSetup;
  // At most 17 bytes are taken into a zeroed buffer of 24, so the searches below always find a
  // terminator.
  if (const char* name = f ? f(phys) : nullptr) memcpy(buf, name, 17);
  uint64_t word = 0;
  // "[1F]NAME" gives 0x1F, as the hex conversion stops at the bracket. A name without both
  // brackets gives 0, which clears an earlier word.
  if (buf[0] == '[' && strchr(buf, ']')) word = static_cast<uint64_t>(strtol(buf + 1, nullptr, 16));
  gVdcpConfigOfName[phys].store(word);
}

int vdcp_is_config_of_name_by_phs(int unit, int port, int mask) {
  const int phys = TLMC_CvtLogPort(unit, port);
  const uint64_t word = phys >= 0 && phys < kDcuPhysPorts ? gVdcpConfigOfName[phys].load() : 0;
  // Only the low 8 bits of the mask are tested against the word; higher mask bits come back set.
  // Mask 0x101 with a word of 0 returns 0x100, so callers here test bit 0 of the result.
  return (mask & ~0xFF) | static_cast<int>(static_cast<uint64_t>(mask & 0xFF) & word);
}
