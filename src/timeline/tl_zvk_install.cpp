// The switcher keyframe engine mirror in the routing's engine table, the
// status records' buffer access and the command handler's answer slot.
#include <cstring>

#include "slots/cmd_ctrl_slots.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_zvk.h"
#include "timeline/tl_zvk_cmd.h"
#include "timeline/tl_zvk_dec.h"
#include "timeline/tl_zvk_get.h"

namespace {
// Copies the selection out of a raw command payload. The bytes need not be aligned for
// REGION_SELECT, so they are copied and not cast; at least sizeof(REGION_SELECT) bytes must follow
// the offset.
REGION_SELECT sel_at(const uint8_t* p, size_t off) {
  REGION_SELECT r;
  memcpy(&r, p + off, sizeof r);
  return r;
}
}  // namespace

// Fills the switcher's row of the engine table in place through a reference. Slots not named here
// keep what they held, so a new engine entry has to be added here as well.
void TLKF_ZvkInstall() {
  TlkfEngineSlots& e = Timeline_Slots().engine[TLKF_ENG_ZVK];
  e.LocalInit = TLKF_ZvkLocalInit;
  e.CheckRegion = [](const PHS_REGION_SELECT* act, const PHS_REGION_SELECT* wrt) {
    // The routing hands its working copies; the check may clear them.
    TLKF_ZvkCheckRegion(const_cast<PHS_REGION_SELECT*>(act), const_cast<PHS_REGION_SELECT*>(wrt));
  };
  e.TimeSense = TLKF_ZvkTimeSense;
  e.StatusSense = TLKF_ZvkStatusSense;
  e.SendCommand = TLKF_ZvkSendCommand;
  e.AutoExecute = TLKF_ZvkAutoExecute;
  e.ChkRegExist = [](const uint8_t* p) {
    const REGION_SELECT sel = sel_at(p, 0);
    uint16_t reg;
    // The register number follows the selection as a 16-bit value in host order at byte 12.
    memcpy(&reg, p + 12, 2);
    return TLKF_ZvkChkRegExist(&sel, reg);
  };
  // The selection is dropped: this engine's delay is asked for without one.
  e.GetDelay = [](const REGION_SELECT*) { return TLKF_ZvkGetDelay(); };
  // The index is the command number. Numbers 10 to 12 are left out because modify, delete and copy
  // carry a from-to range and arrive through RecvFromTo below.
  e.recv[2] = TLKF_ZvkRecvStore;
  e.recv[4] = TLKF_ZvkRecvRegUndo;
  e.recv[5] = TLKF_ZvkRecvConstDur;
  e.recv[6] = TLKF_ZvkRecvEffDur;
  e.recv[7] = TLKF_ZvkRecvEffDelay;
  e.recv[8] = TLKF_ZvkRecvKfDur;
  e.recv[9] = TLKF_ZvkRecvInsert;
  e.recv[13] = TLKF_ZvkRecvPaste;
  e.recv[15] = TLKF_ZvkRecvUndo;
  e.recv[16] = TLKF_ZvkRecvPause;
  e.recv[17] = TLKF_ZvkRecvGotoTc;
  e.recv[22] = TLKF_ZvkRecvRunDir;
  e.recv[23] = TLKF_ZvkRecvNormRev;
  e.recv[24] = TLKF_ZvkRecvEffLoop;
  e.recv[25] = TLKF_ZvkRecvStopNext;
  e.recv[26] = TLKF_ZvkRecvStop;
  e.recv[28] = TLKF_ZvkRecvFF;
  e.recv[29] = TLKF_ZvkRecvJogCtl;
  e.recv[31] = TLKF_ZvkRecvEffDiss;
  e.RecvRegionSel = TLKF_ZvkRecvRegionSel;
  e.RecvLoop = TLKF_ZvkRecvLoop;
  // The three tests exclude each other, and any other command number does nothing.
  e.RecvFromTo = [](int cmd, const uint8_t* p, int32_t from, int fromFlag, int32_t to, int toFlag) {
    if (cmd == 10) TLKF_ZvkRecvModify(p, from, fromFlag, to, toFlag);
    if (cmd == 11) TLKF_ZvkRecvDelete(p, from, fromFlag, to, toFlag);
    if (cmd == 12) TLKF_ZvkRecvCopy(p, from, fromFlag, to, toFlag);
  };
  e.RecvGotoKf = TLKF_ZvkRecvGotoKf;
  e.RecvFader = TLKF_ZvkRecvFader;
  e.CvtKfToTime = [](const uint8_t* p, uint16_t kf, int32_t* time, int* flag) {
    // Here the selection sits at byte 12 of the payload, not at byte 0 as in ChkRegExist.
    const REGION_SELECT ref = sel_at(p, 12);
    return TLKF_ZvkCvtKfToTime(&ref, kf, time, flag);
  };
  e.CvtGotoKf = TLKF_ZvkCvtGotoKf;
  // The trim is written back into the command the timeline holds.
  e.CvtTrimKf = [](const uint8_t* p, int32_t* time, int* flag) {
    // The cast is valid only while the caller's buffer is not itself a const object.
    return TLKF_ZvkCvtTrimKf(const_cast<uint8_t*>(p), time, flag);
  };
  // The selection is ignored, and the untyped pointer must point to a KfAutoxInf_t.
  e.RunCmdOut = [](const REGION_SELECT*, const void* run) {
    TLKF_ZvkRunCmdOut(static_cast<const KfAutoxInf_t*>(run));
  };
  e.RewCmdOut = TLKF_ZvkRewCmdOut;
  e.GetRegExistInfo = TLKF_ZvkGetRegExistInfo;
  e.GetRegLockInfo = TLKF_ZvkGetRegLockInfo;
  e.GetCurrentRegNo = TLKF_ZvkGetCurrentRegNo;
  e.GetRunStatus = TLKF_ZvkGetRunStatus;
  e.GetRegUndo = TLKF_ZvkGetRegUndo;
  e.GetRegLabel = TLKF_ZvkGetRegLabel;
  e.GetConstDur = TLKF_ZvkGetConstDur;
  e.GetEffDur = TLKF_ZvkGetEffDur;
  e.GetEffDelay = TLKF_ZvkGetEffDelay;
  e.GetKfDur = TLKF_ZvkGetKfDur;
  e.GetPause = TLKF_ZvkGetPause;
  e.GetRunDir = TLKF_ZvkGetRunDir;
  e.GetNormRev = TLKF_ZvkGetNormRev;
  e.GetEffLoop = TLKF_ZvkGetEffLoop;
  e.GetStopNext = TLKF_ZvkGetStopNext;
  e.GetKfNumber = TLKF_ZvkGetKfNumber;
  e.GetLoopStatus = TLKF_ZvkGetLoopStatus;
  e.GetEffDissStatus = TLKF_ZvkGetEffDissStatus;
  // The one getter of this group that changes the region's record, so reading the fader has a side
  // effect.
  e.GetFaderStatus = TLKF_ZvkGetFaderStatus;
  // The engine wants only the local part of each map. A null map is passed on as null instead of
  // being dereferenced, and the other register commands below follow the same rule.
  e.RegCopy = [](const TlmnMap* s, uint16_t f, uint16_t l, const TlmnMap* d, uint16_t r, uint8_t o) {
    TLMN_ZvkRecvRegCopy(s ? &s->local : nullptr, f, l, d ? &d->local : nullptr, r, o);
  };
  e.RegMove = [](const TlmnMap* s, uint16_t f, uint16_t l, const TlmnMap* d, uint16_t r, uint8_t o) {
    TLMN_ZvkRecvRegMove(s ? &s->local : nullptr, f, l, d ? &d->local : nullptr, r, o);
  };
  e.RegSwap = [](const TlmnMap* s, uint16_t f, uint16_t l, const TlmnMap* d, uint16_t r, uint8_t o) {
    TLMN_ZvkRecvRegSwap(s ? &s->local : nullptr, f, l, d ? &d->local : nullptr, r, o);
  };
  e.RegDelete = [](const TlmnMap* m, uint16_t f, uint16_t l) { TLMN_ZvkRecvRegDelete(m ? &m->local : nullptr, f, l); };
  e.RegDeleteByForce = [](const TlmnMap* m, uint16_t f, uint16_t l) {
    TLMN_ZvkRecvRegDeleteByForce(m ? &m->local : nullptr, f, l);
  };
  e.RegMerge = [](const TlmnMap* a, uint16_t ra, const TlmnMap* b, uint16_t rb) {
    TLMN_ZvkRecvRegMerge(a ? &a->local : nullptr, ra, b ? &b->local : nullptr, rb);
  };
  e.RegLock = [](const TlmnMap* m, uint16_t f, uint16_t l, uint8_t lock) {
    TLMN_ZvkRecvRegLock(m ? &m->local : nullptr, f, l, lock);
  };
  e.RegName = [](const TlmnMap* m, uint16_t reg, const uint8_t* name) {
    TLMN_ZvkRecvRegName(m ? &m->local : nullptr, reg, name);
  };
  e.RegEffDiss = [](const TlmnMap* m, uint16_t reg, uint16_t v1, uint16_t v2) {
    TLMN_ZvkRecvRegEffDiss(m ? &m->local : nullptr, reg, v1, v2);
  };
  e.TmpEffDiss = [](const TlmnMap* m, uint16_t v) { TLMN_ZvkRecvTmpEffDiss(m ? &m->local : nullptr, v); };

  // The slots from here on belong to the whole timeline or to the command handler, not to one
  // engine row.
  TimelineSlots& tl = Timeline_Slots();
  tl.TLKF_ZvkGetRecvBuf = TLKF_ZvkGetRecvBuf;
  tl.tl_zvk_get_chassis = [](int host) { return tl_zvk_get_chassis(host); };
  // This closes the loop: answers decoded through this slot fill the receive buffers that the
  // getters above read.
  CmdCtrlSlots_Get().TLKF_ZvkCmdDecode = TLKF_ZvkCmdDecode;
}
