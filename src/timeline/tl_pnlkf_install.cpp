// Binds the panel keyframe mirror into the timeline's engine slots and
// into the slots of the keyframe engine that it owns.
#include <cstring>

#include "keyframe/kf_ctrl.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_pnlkf.h"
#include "timeline/tl_pnlkf_int.h"

namespace {
// Positions travel between the router and the engines as the 4 bytes of
// a keyframe timecode inside an int32.
int32_t pos_of(const uint8_t tc[4]) {
  int32_t v;
  memcpy(&v, tc, 4);
  return v;
}
}  // namespace

// Only assigns table entries, so it can be repeated; slots it does not name keep what they held.
// Handlers whose signature fits go in directly, and lambdas adapt the rest.
void TLKF_PnlInstall() {
  TimelineSlots& tl = Timeline_Slots();
  TlkfEngineSlots& e = tl.engine[TLKF_ENG_PNL];
  e.LocalInit = TLKF_PnlLocalInit;
  e.CheckRegion = [](const PHS_REGION_SELECT* a, const PHS_REGION_SELECT* w) {
    // Works on copies, so the caller's selections stay unchanged whatever the check does to its
    // arguments. If either one is null, nothing is checked.
    if (!a || !w) return;
    PHS_REGION_SELECT active = *a, writable = *w;
    TLKF_PnlCheckRegion(&active, &writable);
  };
  e.TimeSense = TLKF_PnlTimeSense;
  e.StatusSense = TLKF_PnlStatusSense;
  e.SendCommand = TLKF_PnlSendCommand;
  e.AutoExecute = TLKF_PnlAutoExecute;
  e.ChkRegExist = TLKF_PnlChkRegExistCmd;
  e.GetDelay = TLKF_PnlGetMaxDelay;
  // The index is the number under which the caller looks up the handler, so entries must keep
  // their positions. The gaps between them are left untouched.
  e.recv[2] = TLKF_PnlRecvStore;
  e.recv[4] = TLKF_PnlRecvRegUndo;
  e.recv[5] = TLKF_PnlRecvConstDur;
  e.recv[6] = TLKF_PnlRecvEffDur;
  e.recv[7] = TLKF_PnlRecvEffDelay;
  e.recv[8] = TLKF_PnlRecvKfDur;
  e.recv[9] = TLKF_PnlRecvInsert;
  e.recv[13] = TLKF_PnlRecvPaste;
  e.recv[15] = TLKF_PnlRecvUndo;
  e.recv[16] = TLKF_PnlRecvPause;
  e.recv[17] = TLKF_PnlRecvGotoTc;
  e.recv[22] = TLKF_PnlRecvRunDir;
  e.recv[25] = TLKF_PnlRecvStopNext;
  e.recv[26] = TLKF_PnlRecvStop;
  e.recv[28] = TLKF_PnlRecvFF;
  e.recv[29] = TLKF_PnlRecvJogCtl;
  e.RecvRegionSel = [](const PHS_REGION_SELECT* sel, int kind) {
    if (!sel) return;
    // A copy again, which keeps the routed selection intact for its other readers.
    PHS_REGION_SELECT copy = *sel;
    TLKF_PnlRecvRegionSel(&copy, kind);
  };
  e.RecvFromTo = TLKF_PnlRecvFromTo;
  e.RecvGotoKf = TLKF_PnlRecvGotoKf;
  e.RecvTrimKf = TLKF_PnlRecvTrimKf;
  e.RecvFader = TLKF_PnlRecvFader;
  // The keyframe number comes as an argument here, and only the selection is read from the packet,
  // at offset 12. *time is written on success only, while *flag receives the count of keyframes
  // just before that share the same time.
  e.CvtKfToTime = [](const uint8_t* p, uint16_t kf, int32_t* time, int* flag) {
    if (!p || !time || !flag) return 0;
    const REGION_SELECT ref = pnlkf::sel_at(p, 12);
    uint8_t tc[4] = {};
    if (!TLKF_PnlCvtKfToTime(&ref, kf, tc, flag)) return 0;
    *time = pos_of(tc);
    return 1;
  };
  e.CvtGotoKf = [](const uint8_t* p, int32_t* pos, int* flag) {
    uint8_t tc[4] = {};
    // A null packet is caught inside the call, so only the outputs are tested here.
    if (!pos || !flag || !TLKF_PnlCvtGotoKf(p, tc, flag)) return 0;
    *pos = pos_of(tc);
    return 1;
  };
  // The slot hands over a const packet, yet the trim may change its offset, so p must point to
  // writable storage.
  e.CvtTrimKf = [](const uint8_t* p, int32_t* pos, int* flag) {
    uint8_t tc[4] = {};
    // The trim writes its adjusted offset back into the command being routed.
    if (!pos || !flag || !TLKF_PnlCvtTrimKf(const_cast<uint8_t*>(p), tc, flag)) return 0;
    *pos = pos_of(tc);
    return 1;
  };
  e.RunCmdOut = TLKF_PnlRunCmdOut;
  e.RewCmdOut = TLKF_PnlRewCmdOut;
  e.RecvRecall = TLKF_PnlRecvRecall;
  e.RecvRewind = TLKF_PnlRecvRewind;
  // The getters from here to GetFaderStatus take the mirror's lock themselves, so callers need not
  // hold it.
  e.GetRegExistInfo = TLKF_PnlGetRegExistInfo;
  e.GetRegLockInfo = TLKF_PnlGetRegLockInfo;
  e.GetCurrentRegNo = TLKF_PnlGetCurrentRegNo;
  e.GetRunStatus = TLKF_PnlGetRunStatus;
  e.GetRegUndo = TLKF_PnlGetRegUndo;
  e.GetRegLabel = TLKF_PnlGetRegLabel;
  e.GetConstDur = TLKF_PnlGetConstDur;
  e.GetEffDur = TLKF_PnlGetEffDur;
  e.GetEffDelay = TLKF_PnlGetEffDelay;
  e.GetKfDur = TLKF_PnlGetKfDur;
  e.GetPause = TLKF_PnlGetPause;
  e.GetRunDir = TLKF_PnlGetRunDir;
  e.GetNormRev = TLKF_PnlGetNormRev;
  e.GetEffLoop = TLKF_PnlGetEffLoop;
  e.GetStopNext = TLKF_PnlGetStopNext;
  e.GetKfNumber = TLKF_PnlGetKfNumber;
  e.GetFaderStatus = TLKF_PnlGetFaderStatus;
  e.RegCopy = TLMN_PnlRecvRegCopy;
  e.RegMove = TLMN_PnlRecvRegMove;
  e.RegSwap = TLMN_PnlRecvRegSwap;
  e.RegDelete = TLMN_PnlRecvRegDelete;
  e.RegDeleteByForce = TLMN_PnlRecvRegDeleteByForce;
  e.RegMerge = TLMN_PnlRecvRegMerge;
  e.RegLock = TLMN_PnlRecvRegLock;
  e.RegName = TLMN_PnlRecvRegName;

  // These belong to the timeline's own table, not to the engine entry; the two getters among them
  // take a device number instead of a selection.
  tl.cmd[53] = TLKF_DevRecvEffDelay;
  tl.TLKF_DevGetEffDelay = TLKF_DevGetEffDelay;
  tl.TLKF_DevGetExistStatus = TLKF_DevGetExistStatus;
  tl.TLKF_PnlGetRcvBuf = TLKF_PnlGetRcvBuf;
  tl.TLKF_chkPnlRegMapStrict = TLKF_chkPnlRegMapStrict;
  // The decoder goes the other way, into the keyframe engine's link table.
  KfCtrl_Links().TLKF_PnlCmdDecode = TLKF_PnlCmdDecode;
}
