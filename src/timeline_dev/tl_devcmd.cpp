#include "timeline_dev/tl_devcmd.h"

#include <cstring>

#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_vtr.h"
#include "timeline_dev/tldev_links.h"

namespace {
TlDevLinks& L() { return TlDev_Links(); }
constexpr int kPri = 0;

// Play, or the variable speed of `speed` (4 bytes, byte 3 0xFF: none).
void play_or_var(int unit, int port, const uint8_t* speed) {
  if (speed[3] == 0xFF)
    TLMC_RecvVtrPlay(kPri, unit, port);
  else
    TLMC_RecvVtrVar(kPri, unit, port, speed);
}

void name_of(const uint8_t* record, char* out) {
  memcpy(out, record + 16, 24);
  out[24] = 0;
}

// The port's status byte 0, read under its slot's lock.
uint8_t status0(int unit, int port) {
  TLDCU_Lock(unit);
  const uint8_t s = TLKF_DcuGetDevInf(unit, port)->area.status[0];
  TLDCU_Unlock(unit);
  return s;
}

void vdcp_manual(int unit, int port, int kind, const uint8_t* v) {
  const bool none = v[3] == 0xFF;
  uint8_t speed[4] = {};
  if (auto f = L().TLKF_VdcpCnvSpeed) f(v, speed);
  const uint8_t* setup = TLMC_GetSioDevInf(unit, port);
  auto mode = [&] { return L().vdcp_get_looprecue_mode ? L().vdcp_get_looprecue_mode(unit, port) : 0; };
  auto send = [&](void (*f)(int, int, int)) {
    if (f) f(kPri, unit, port);
  };
  auto var = [&] {
    if (auto f = L().TLMC_RecvVdcpVar) f(kPri, unit, port, speed + 1);
  };
  switch (kind) {
    case 2: none ? send(L().TLMC_RecvVdcpPlay) : var(); break;
    case 3: send(setup && setup[25] == 2 ? L().TLMC_RecvVdcpStop : L().TLMC_RecvVdcpStill); break;
    case 5:
      if (mode() == 2 && L().TLMC_RecvVdcpOpen) {
        char name[25];
        TLDCU_Lock(unit);
        memcpy(name, TLKF_DcuGetDevInf(unit, port)->area.recallName, 24);
        TLDCU_Unlock(unit);
        name[24] = 0;
        L().TLMC_RecvVdcpOpen(kPri, unit, port, name);
      }
      break;
    case 9: none ? send(L().TLMC_RecvVdcpContinue) : var(); break;
    case 10:
      if (setup && (setup[35] == 1 || setup[36] == 1) && L().vdcpPrepareLoopRecue)
        L().vdcpPrepareLoopRecue(kPri, unit, port, mode() == 2 ? 2 : 0);
      break;
    default: break;
  }
}
}  // namespace

void tlDVEousCmdOut(int device, int unit, int port, int action, const uint8_t* record) {
  static const uint8_t kZero[4] = {};
  switch (action) {
    case 1: TLMC_RecvVtrCueup(kPri, unit, port, record[4] == 0xFF ? kZero : record + 4); break;
    case 2: play_or_var(unit, port, record + 12); break;
    case 3: TLMC_RecvVtrStop(kPri, unit, port); break;
    case 5:
      if (auto f = L().TLMC_RecvDVEousRecall) {
        char name[25];
        name_of(record, name);
        f(0, device, unit, port, name);
      }
      break;
    default: break;
  }
}

void tlESBusCmdOut(int unit, int port, int action, const uint8_t* record) {
  switch (action) {
    case 2:
      if (status0(unit, port) != 1 && status0(unit, port) != 2 && L().esbus_snd_play) L().esbus_snd_play(kPri, unit, port);
      break;
    case 3:
      if (L().esbus_snd_stop) L().esbus_snd_stop(kPri, unit, port);
      break;
    case 1: {
      char name[25];
      name_of(record, name);
      uint32_t id = 0;
      if (L().esbus_trans_ID_asc2hex && L().esbus_trans_ID_asc2hex(name, &id) && L().esbus_snd_select)
        L().esbus_snd_select(0, unit, port, 2, id, 0);
      break;
    }
    default: break;
  }
}

void TLKF_DevCmdOut(int device, const uint8_t* record, int action) {
  int unit = 0, port = 0;
  if (!record || !duv2Apl_checkDev(device) || !TLMC_GetUnitPort(device, &unit, &port)) return;
  const int a = action ? action : record[1];
  switch (TLDCU_PortType(unit * kDcuPorts + port)) {
    case DCU_DEV_VTR:
      switch (record[1]) {
        case 2: play_or_var(unit, port, record + 12); break;
        case 3: TLMC_RecvVtrStop(kPri, unit, port); break;
        case 1:
          if (record[4] != 0xFF) TLMC_RecvVtrCueup(kPri, unit, port, record + 4);
          break;
        default: break;
      }
      break;
    case DCU_DEV_DDR:
      if (L().tlDDRCmdOut) L().tlDDRCmdOut(device, unit, port, TLMC_GetSioDevInf(unit, port), a, record);
      break;
    case DCU_DEV_VDCP:
    case DCU_DEV_SVDCP:
      if (L().tlVDCPCmdOut) L().tlVDCPCmdOut(unit, port, a, record);
      break;
    case DCU_DEV_DVEOUS: tlDVEousCmdOut(device, unit, port, a, record); break;
    case DCU_DEV_ESBUS: tlESBusCmdOut(unit, port, a, record); break;
    case DCU_DEV_ODETICS:
      if (L().tlOdeticsCmdOut) L().tlOdeticsCmdOut(device, unit, port, a, record);
      break;
    case DCU_DEV_AMP:
      if (L().tlAmpCmdOut) L().tlAmpCmdOut(device, unit, port, a, record);
      break;
    default: break;
  }
}

void TLKF_ManDevCmdOut(int device, int kind) {
  int unit = 0, port = 0;
  if (device < 0 || device >= kTlDevices || !duv2Apl_checkDev(device) || !TLMC_GetUnitPort(device, &unit, &port)) return;
  // The variable speed of the device's play-with-variable record (bytes
  // 12 to 15, as in a run record).
  const uint8_t* v = vtrPlayWithVar[device] + 12;
  switch (TLDCU_PortType(unit * kDcuPorts + port)) {
    case DCU_DEV_VTR:
    case DCU_DEV_DVEOUS:
    case DCU_DEV_ODETICS:
    case DCU_DEV_AMP:
      if (kind == 2) play_or_var(unit, port, v);
      if (kind == 3) TLMC_RecvVtrStop(kPri, unit, port);
      break;
    case DCU_DEV_DDR:
      if (kind == 2 && v[3] == 0xFF && L().TLMC_RecvSd9pPlay) L().TLMC_RecvSd9pPlay(kPri, unit, port, 0);
      if (kind == 2 && v[3] != 0xFF && L().TLMC_RecvSd9pVar) L().TLMC_RecvSd9pVar(kPri, unit, port, 0, v);
      if (kind == 3 && L().TLMC_RecvSd9pStop) L().TLMC_RecvSd9pStop(kPri, unit, port);
      break;
    case DCU_DEV_VDCP:
    case DCU_DEV_SVDCP: vdcp_manual(unit, port, kind, v); break;
    case DCU_DEV_ESBUS:
      if (kind == 2 && L().esbus_snd_play) L().esbus_snd_play(kPri, unit, port);
      if (kind == 3 && L().esbus_snd_stop) L().esbus_snd_stop(kPri, unit, port);
      break;
    default: break;
  }
}
