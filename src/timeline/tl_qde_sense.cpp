// The per-field steps of the DME mirror on "Timeline": the active-region
// check, the time and status sensing, the label reads, the send pass,
// the region selection and the auto execution.
#include <cstring>

#include "duv_apl/duv_apl.h"
#include "lgblock/lgblock_setup.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "timeline/timeline_log.h"
#include "timeline/tl_kfcodec.h"
#include "timeline/tl_dsp.h"
#include "timeline/tl_menureg.h"
#include "timeline/tl_qde.h"

namespace {

using tlqde::queue;

bool empty(const QdeRgnPair& r) { return r.local.bmp == 0 && r.global.bmp == 0; }
bool same(const QdeRgnPair& a, const QdeRgnPair& b) { return a.local.bmp == b.local.bmp && a.global.bmp == b.global.bmp; }
QdeRgnPair both(uint16_t bmp) {
  QdeRgnPair r{};
  r.local.bmp = r.global.bmp = bmp;
  return r;
}
// The index comes from the element's address, so r must be a reference into qdePrcInf. A copy
// would give a meaningless number.
int prc_of(const QdePrcInf_t& r) { return static_cast<int>(&r - qdePrcInf); }

// A write of one region pair.
void region_cmd(QdePrcInf_t& r, int pool, int (*build)(uint8_t*, int, KfpRgn, KfpRgn), const QdeRgnPair& rg) {
  queue(prc_of(r), pool, 0, 0, 0, [&](uint8_t* b) { return build(b, KFP_DME, &rg.local, &rg.global); });
}
void time_request(QdePrcInf_t& r) {
  // The status region is switched to the sensed channels for the time read and then put back to
  // ansRgn, on which the status reads depend. All three commands go into the same pool so that
  // they keep this order.
  region_cmd(r, QDE_M, TLKF_WCMD_StatRegion, r.stsRgn);
  queue(prc_of(r), QDE_M, 0, 0, 0, [](uint8_t* b) { return TLKF_RCMD_CurrentTime(b, KFP_DME); });
  region_cmd(r, QDE_M, TLKF_WCMD_StatRegion, r.ansRgn);
  // Clearing the flag and the wait counter starts a new wait, so an earlier answer is not taken
  // for the reply to this request.
  r.flags = static_cast<uint8_t>(r.flags & ~QDE_TIME_ANSWERED);
  r.timeWait = 0;
}

// The edit region from the buttons: the bitmap in the local entry while
// LOCAL is on (lit or blinking), in the global entry while GLOBAL is.
QdeRgnPair edit_region(uint16_t bmp) {
  int local = 0, global = 0;
  getQdeLclGlbInfo(&local, &global);
  QdeRgnPair r{};
  r.local.bmp = local ? bmp : 0;
  r.global.bmp = global ? bmp : 0;
  return r;
}

// The status reads by request flag, in sending order.
struct Read {
  // The position of the request flag: byte 1, bit 2 means reqFlags[1] & 0x04. The order of the
  // rows in kReads, not the flag position, sets the order of sending.
  uint8_t byte, bit;
  int (*build)(uint8_t*, const QdePrcInf_t&);
};
// Fits a builder that needs no region to the signature used in the table, so kReads can hold plain
// function pointers.
template <int (*F)(uint8_t*, int)>
int plain(uint8_t* b, const QdePrcInf_t&) {
  return F(b, KFP_DME);
}
int dis_atr(uint8_t* b, const QdePrcInf_t& r) { return TLKF_RCMD_DisAtr(b, KFP_DME, &r.ansRgn.local, &r.ansRgn.global, 0); }
int reg_undo(uint8_t* b, const QdePrcInf_t& r) { return TLKF_RCMD_RegUndo(b, KFP_DME, &r.ansRgn.local, &r.ansRgn.global, 0); }
constexpr Read kReads[] = {
    {1, 1, plain<TLKF_RCMD_CurrentRegNo>}, {0, 3, plain<TLKF_RCMD_MemoryRemain>}, {1, 2, plain<TLKF_RCMD_EditStat>},
    {1, 3, plain<TLKF_RCMD_ExeRunStat>},   {2, 0, plain<TLKF_RCMD_NumOfKf>},      {2, 1, plain<TLKF_RCMD_CurrentKfNo>},
    {2, 2, plain<TLKF_RCMD_RgnRunStat>},   {3, 5, plain<TLKF_RCMD_LoopStatus>},   {4, 0, dis_atr},
    {4, 2, reg_undo},                      {0, 2, plain<TLKF_RCMD_RegExist>},     {0, 4, plain<TLKF_RCMD_RegLockStat>},
    {1, 5, plain<TLKF_RCMD_RegAtrTrg>},
};
// Holds exactly the bits that have a reader: those in kReads plus bit 6 of byte 3, the duration
// list. Byte 0, for example, has bits 2, 3 and 4, which make 0x1C. A new row in kReads also needs
// its bit here, or sense_reads will strip the request.
constexpr uint8_t kReqMask[5] = {0x1C, 0x2E, 0x07, 0x60, 0x05};

bool any_req(const QdePrcInf_t& r) {
  for (uint8_t f : r.reqFlags)
    if (f) return true;
  return false;
}
bool any_label(const uint8_t* bm) {
  for (int i = 0; i < QDE_LBL_BYTES; ++i)
    if (bm[i]) return true;
  return false;
}

// Prepares a processor whose region has just changed. The two edit commands are queued while the
// edit region is the writable one; the region chosen by the buttons follows further down. Swapping
// these would apply the commands to other channels.
void sense_start(QdePrcInf_t& r) {
  const int n = prc_of(r);
  region_cmd(r, QDE_L, TLKF_WCMD_EditRegion, r.wrtRgn);
  queue(n, QDE_L, 0, 0, 0, [](uint8_t* b) { return TLKF_WCMD_Edit(b, KFP_DME, 1); });
  queue(n, QDE_L, 0, 0, 0, [](uint8_t* b) { return TLKF_WCMD_EditAuto(b, KFP_DME, 0); });
  r.stsRgn = r.actRgn;
  region_cmd(r, QDE_L, TLKF_WCMD_StatRegion, r.stsRgn);
  r.refRgn = QdeRgnPair{};
  region_cmd(r, QDE_L, TLKF_WCMD_RefRegion, r.refRgn);
  REGION_SELECT common{};
  // Without a selector, common stays empty, and the run and edit regions are then sent with no
  // channels.
  if (NU_RgnSelector* s = NU_SsTenKey_getCommonRgnSelector()) NU_RgnSelector_getRgnSelBmp(s, &common);
  const uint16_t bmp = tlqde::phs_of(common).dme[n].channel;
  r.runRgn = both(bmp);
  region_cmd(r, QDE_L, TLKF_WCMD_RunRegion, r.runRgn);
  r.edtRgn = edit_region(bmp);
  region_cmd(r, QDE_L, TLKF_WCMD_EditRegion, r.edtRgn);
  memcpy(r.reqFlags, kReqMask, sizeof r.reqFlags);
  // The trigger counts as answered although none was asked for. State 3 therefore goes straight to
  // the reads, and with every request bit set the first pass fetches everything.
  r.flags = QDE_FULL_LABEL | QDE_TRIG_ANSWERED;
  r.ansRgn = r.stsRgn;
  r.senseState = 3;
}

void sense_reads(QdePrcInf_t& r) {
  const int n = prc_of(r);
  // Bits without a reader are removed first. Nothing would be sent for them, so any_req would keep
  // finding them in state 4.
  for (int i = 0; i < 5; ++i) r.reqFlags[i] = static_cast<uint8_t>(r.reqFlags[i] & kReqMask[i]);
  for (const Read& rd : kReads)
    if (r.reqFlags[rd.byte] & (1u << rd.bit)) queue(n, QDE_L, KFSB_ANSWER, 0, 0, [&](uint8_t* b) { return rd.build(b, r); });
  // The duration list is kept out of kReads because its progress is followed per channel in
  // durWaitRgn. When it is not requested, both regions are emptied so that state 4 does not wait
  // for it.
  if (r.reqFlags[3] & 0x40) {
    queue(n, QDE_L, KFSB_ANSWER, 0, 0, [](uint8_t* b) { return TLKF_RCMD_KfDurPacked(b, KFP_DME); });
    r.durWaitRgn = r.durLastRgn = r.ansRgn;
  } else {
    r.durWaitRgn = r.durLastRgn = QdeRgnPair{};
  }
  r.durWait = 0;
  r.senseState = 4;
}

void sense_finish(QdePrcInf_t& r) {
  // Time sensing starts once the first full pass has finished, so change marks are not evaluated
  // before the mirror has been filled. Later passes leave timeState alone.
  if (r.flags & QDE_FULL_LABEL) {
    r.flags = static_cast<uint8_t>(r.flags & ~QDE_FULL_LABEL);
    r.timeState = 1;
  }
  r.senseState = 2;
}

// One step per field for one processor. State 1 sets up, 2 waits for a change, 3 waits for the
// trigger answer, 4 for the status and duration answers, and 5 for the labels, after which it
// returns to 2. State 0 does nothing.
void status_sense(QdePrcInf_t& r) {
  switch (r.senseState) {
    case 1:
      sense_start(r);
      break;
    case 2:
      if (empty(r.chgRgn)) break;
      r.ansRgn = r.chgRgn;
      // The changes are moved over and cleared, so marks that time_sense finds during this pass
      // collect for the next one.
      r.chgRgn = QdeRgnPair{};
      region_cmd(r, QDE_L, TLKF_WCMD_StatRegion, r.ansRgn);
      queue(prc_of(r), QDE_L, KFSB_ANSWER, 0, 0, [](uint8_t* b) { return TLKF_RCMD_StatTrigger(b, KFP_DME); });
      r.flags = static_cast<uint8_t>(r.flags & ~QDE_TRIG_ANSWERED);
      r.senseState = 3;
      break;
    case 3:
      if (r.flags & QDE_TRIG_ANSWERED)
        sense_reads(r);
      else if (checkQdeSendList(&r) == 0)
        r.senseState = 2;
      break;
    case 4:
      if (!empty(r.durWaitRgn)) {
        // The count measures fields without progress, not the total wait: whenever the waiting
        // region differs from the last one seen, it starts again at 0.
        if (same(r.durWaitRgn, r.durLastRgn)) {
          // 60 fields without a duration list coming in: given up.
          if (++r.durWait > 59) r.durWaitRgn = QdeRgnPair{};
        } else {
          r.durLastRgn = r.durWaitRgn;
          r.durWait = 0;
        }
      }
      // Both waits must be over before the labels are asked for. Requests that are still open do
      // not block once checkQdeSendList reports 0.
      if (empty(r.durWaitRgn) && (!any_req(r) || checkQdeSendList(&r) == 0)) {
        if (setQdeLabelCmd(prc_of(r)))
          r.senseState = 5;
        else
          sense_finish(r);
      }
      break;
    case 5:
      if (!any_label(r.lblReq) || checkQdeSendList(&r) == 0) sense_finish(r);
      break;
    default:
      break;
  }
}

void time_sense(QdePrcInf_t& r) {
  switch (r.timeState) {
    case 1:
      time_request(r);
      r.timeState = 2;
      break;
    case 2:
      if (r.flags & QDE_TIME_ANSWERED) {
        // The first round covers the local channels in buffers 0 to 3, the second the global ones
        // in buffers 4 to 7. Global channel 2, for instance, is recvBuf[6].
        for (int half = 0; half < 2; ++half) {
          const uint16_t sts = half ? r.stsRgn.global.bmp : r.stsRgn.local.bmp;
          const uint16_t ans = half ? r.ansRgn.global.bmp : r.ansRgn.local.bmp;
          uint16_t& chg = half ? r.chgRgn.global.bmp : r.chgRgn.local.bmp;
          for (int c = 0; c < 4; ++c) {
            if (!(sts & (1u << c))) continue;
            uint8_t& hours = r.recvBuf[half * 4 + c].curTime[3];
            if (!(hours & 0x80)) continue;
            // A change is not recorded again while the trigger for the same channel is still
            // outstanding, since that pass is about to read it anyway. The mark in the hours byte
            // is removed in both cases, or it would be found again next time.
            if ((r.flags & QDE_TRIG_ANSWERED) || !(ans & (1u << c))) chg = static_cast<uint16_t>(chg | (1u << c));
            hours = static_cast<uint8_t>(hours & 0x7F);
          }
        }
        // After a change the next time request is left to the following field, through state 1.
        // Without one it is queued at once.
        if (!empty(r.chgRgn))
          r.timeState = 1;
        else
          time_request(r);
      } else if (r.timeWait == 0) {
        // An unanswered request is given one extra field. On the next call it is sent again, and
        // time_request resets the counter.
        r.timeWait = 1;
      } else {
        time_request(r);
      }
      break;
    default:
      break;
  }
}

// Hands the entries of one list to the link, within the budget (null:
// no budget), logging each one visited.  True when it emptied a slot:
// only then has the list a gap to close.
bool send_list(QdePrcInf_t& r, KfSendBuf_t** list, int size, int type, uint64_t* budget) {
  const int host = static_cast<int>(r.host);
  bool freed = false;
  // The walk ends at the first null, so entries behind a gap would not be reached. This is why
  // TLKF_QdeSendCommand has to compact every list in which a slot was emptied.
  for (int i = 0; i < size && list[i]; ++i) {
    KfSendBuf_t* e = list[i];
    if (e->state == 0) {
      list[i] = nullptr;
      freed = true;
      continue;
    }
    if (budget) {
      const uint64_t cost = TLKF_GetSendCmdLen(e);
      // The first entry that does not fit ends the pass, even if a shorter one behind it would
      // fit, which keeps the commands in order. With 480 already spent, an entry of 40 would make
      // 520 and waits for a later field.
      if (*budget + cost > 512) return freed;
      *budget += cost;
    }
    TLKF_Send(host, type, e);
    // The length is capped at the size of the packet array, so the log does not read beyond it.
    const size_t n = e->length < sizeof e->packet ? static_cast<size_t>(e->length) : sizeof e->packet;
    TimelineLog_KeyFrame_Send_Put(static_cast<uint64_t>(r.host), e->packet, static_cast<int>(n));
    // An entry whose state is not 0 after the send stays in its list and is visited again on the
    // next pass.
    if (e->state == 0) {
      list[i] = nullptr;
      freed = true;
    }
  }
  return freed;
}
// Closes the gaps while keeping the order of the entries, then clears the tail so that the list
// ends in nulls again.
void compact(KfSendBuf_t** list, int size) {
  int to = 0;
  for (int i = 0; i < size; ++i)
    if (list[i]) list[to++] = list[i];
  for (int i = to; i < size; ++i) list[i] = nullptr;
}

void region_sel(QdePrcInf_t& r, const PHS_REGION_SELECT& sel, int pool) {
  // A processor without active channels is left alone. For the others an empty selection is still
  // sent, which clears their run region.
  if (r.actRgn.local.bmp == 0) return;
  const uint16_t bmp = sel.dme[prc_of(r)].channel;
  r.runRgn = both(bmp);
  region_cmd(r, pool, TLKF_WCMD_RunRegion, r.runRgn);
  r.edtRgn = edit_region(bmp);
  region_cmd(r, pool, TLKF_WCMD_EditRegion, r.edtRgn);
}

// Recall mode and auto save (auto execution states 1 and 4).
void recall_mode(int n, const KfAutoxInf_t& rec) {
  // Bit 4 is added to the mode when noReg is 1: a recallKind of 2 is sent as 0x12.
  const uint8_t mode = static_cast<uint8_t>(rec.noReg == 1 ? rec.recallKind | 0x10 : rec.recallKind);
  queue(n, QDE_H, 0, 0, 0, [&](uint8_t* b) { return TLKF_WCMD_RecallMode(b, KFP_DME, mode); });
  queue(n, QDE_H, 0, 0, 0, [](uint8_t* b) { return TLKF_SETUPCMD_AutoSave(b, KFP_DME); });
}

}  // namespace

void TLKF_QdeCheckRegion(const PHS_REGION_SELECT* active, const PHS_REGION_SELECT* writable) {
  PHS_REGION_SELECT act = active ? *active : PHS_REGION_SELECT{};
  PHS_REGION_SELECT wrt = writable ? *writable : PHS_REGION_SELECT{};
  const bool simul = lgStup_simulMode() == 2;
  std::lock_guard<std::mutex> lock(qdeMutex);
  for (int n = 0; n < QDE_PRC; ++n) {
    QdePrcInf_t& r = qdePrcInf[n];
    // In this mode a processor whose host fails the check is treated as having no channels, so it
    // goes idle below.
    if (simul && !duvApl_checkHost(act.dme[n].host)) act.dme[n].channel = wrt.dme[n].channel = 0;
    const int32_t host = act.dme[n].host;
    const uint16_t a = act.dme[n].channel, w = wrt.dme[n].channel;
    // An unchanged processor keeps its state and everything it has received. Comparing the local
    // half is enough, because both() gives the two halves the same bitmap.
    if (host == r.host && a == r.actRgn.local.bmp && w == r.wrtRgn.local.bmp) continue;
    // A change discards the whole record, including received data, queued entries and wait states,
    // so nothing from the previous host or region carries over. Host, number and regions must be
    // set after this.
    memset(static_cast<void*>(&r), 0, sizeof r);
    r.prcNo = n;
    r.host = host;
    r.actRgn = both(a);
    r.wrtRgn = both(w);
    // A processor without active channels stays in state 0 and is not sensed.
    if (a) r.senseState = 1;
    TLKF_SetMenuActRgn();
  }
}

void TLKF_QdeTimeSense() {
  std::lock_guard<std::mutex> lock(qdeMutex);
  for (QdePrcInf_t& r : qdePrcInf) time_sense(r);
}

void TLKF_QdeStatusSense() {
  std::lock_guard<std::mutex> lock(qdeMutex);
  for (QdePrcInf_t& r : qdePrcInf) status_sense(r);
}

// Queues the label reads and returns whether there were any, which tells status_sense if it has to
// wait in state 5. It takes no lock itself, so the caller must hold qdeMutex.
int setQdeLabelCmd(int prc) {
  if (prc < 0 || prc >= QDE_PRC) return 0;
  QdePrcInf_t& r = qdePrcInf[prc];
  const bool full = r.flags & QDE_FULL_LABEL;
  int taken = 0;
  for (int reg = 1; reg <= 399; ++reg) {
    if (!qdeValidReg(reg) || (!full && !chkQdeLabelBit(r.lblReq, reg))) continue;
    // A full pass marks every register it asks for, so that state 5 has the same record of open
    // labels as after a partial request.
    if (full) setQdeLabelBit(r.lblReq, reg);
    queue(prc, QDE_L, KFSB_ANSWER, 0, static_cast<uint16_t>(reg), [&](uint8_t* b) {
      return TLKF_RCMD_RegAtr(b, KFP_DME, &r.ansRgn.local, &r.ansRgn.global, static_cast<uint16_t>(reg));
    });
    taken = 1;
  }
  if (full) {
    for (int c = 0; c < 4; ++c) {
      if (r.ansRgn.local.bmp & (1u << c)) TLKF_QdeSetMenuReg(r.prcNo, c, r.lblReq, nullptr);
      if (r.ansRgn.global.bmp & (1u << c)) TLKF_QdeSetMenuReg(r.prcNo, c + 4, r.lblReq, nullptr);
    }
  }
  return taken;
}

void TLKF_QdeSendCommand() {
  std::lock_guard<std::mutex> lock(qdeMutex);
  // Every other way out of a list closes its gap at once, so a list
  // none of these passes emptied a slot of (every list of an idle field)
  // has none.
  bool freed[QDE_PRC][3] = {};
  // The high pool of every processor goes first and without a budget. The other two pools share
  // one budget per processor, so the low pool gets what the middle one has left.
  for (int n = 0; n < QDE_PRC; ++n) freed[n][0] = send_list(qdePrcInf[n], qdePrcInf[n].sendListH, QDE_POOL_H, 1, nullptr);
  uint64_t budget[QDE_PRC] = {};
  for (int n = 0; n < QDE_PRC; ++n)
    freed[n][1] = send_list(qdePrcInf[n], qdePrcInf[n].sendListM, QDE_POOL_M, 2, &budget[n]);
  for (int n = 0; n < QDE_PRC; ++n)
    freed[n][2] = send_list(qdePrcInf[n], qdePrcInf[n].sendListL, QDE_POOL_L, 2, &budget[n]);
  for (int n = 0; n < QDE_PRC; ++n) {
    QdePrcInf_t& r = qdePrcInf[n];
    if (freed[n][0]) compact(r.sendListH, QDE_POOL_H);
    if (freed[n][1]) compact(r.sendListM, QDE_POOL_M);
    if (freed[n][2]) compact(r.sendListL, QDE_POOL_L);
  }
}

void TLKF_QdeRecvRegionSel(const PHS_REGION_SELECT* sel, int pool) {
  if (!sel) return;
  std::lock_guard<std::mutex> lock(qdeMutex);
  for (QdePrcInf_t& r : qdePrcInf) region_sel(r, *sel, pool);
}

int TLKF_QdeAutoExecute(KfAutoxInf_t* rec) {
  if (!rec) return 1;
  if (rec->state == 1) {
    const PHS_REGION_SELECT all = tlqde::phs_of(rec->sel);
    // This call takes qdeMutex itself, so it must come before the lock below; after it, the thread
    // would block on its own mutex.
    TLKF_QdeRecvRegionSel(&all, QDE_H);
  }
  const KfRegGroup& grp = rec->group[KFAX_GRP_QDE];
  const PHS_REGION_SELECT sel = tlqde::phs_of(rec->state == 2 ? grp.uni : rec->sel);
  std::lock_guard<std::mutex> lock(qdeMutex);
  for (int n = 0; n < QDE_PRC; ++n) {
    const uint16_t bmp = sel.dme[n].channel;
    if (!bmp) continue;
    switch (rec->state) {
      case 1:
      case 4:
        recall_mode(n, *rec);
        break;
      case 2: {
        QdeRgn rg[KFP_MULTI_MAX];
        KfpRgn a[KFP_MULTI_MAX];
        uint16_t regs[KFP_MULTI_MAX];
        int count = 0;
        // Builds the same dense, parallel lists as a group run: unsuitable entries are skipped
        // without using a place, and the pointers in a stay valid until the command has been
        // built.
        for (uint32_t i = 0; i < grp.count && i < KF_GROUP_ENTRIES && count < KFP_MULTI_MAX; ++i) {
          const KfRegEntry& e = grp.e[i];
          const PHS_REGION_SELECT es = tlqde::phs_of(e.sel);
          if (!(es.dme[n].channel & bmp) || !qdeValidReg(e.reg)) continue;
          rg[count] = tlqde::entry_of(es, n);
          a[count] = &rg[count];
          regs[count] = e.reg;
          ++count;
        }
        if (count)
          queue(n, QDE_H, 0, 0, static_cast<uint16_t>(rec->reg),
                [&](uint8_t* b) { return TLKF_WCMD_MultiRecall(b, KFP_DME, a, a, regs, count); });
        break;
      }
      case 5: {
        if (!qdeValidReg(rec->reg)) break;
        const QdeRgn e = tlqde::entry_of(sel, n);
        // Nine is taken off the delay, with 0 as the floor so that a short delay cannot wrap
        // around in the unsigned result. A delay of 12 gives 3, while 9 and 5 both give 0.
        const uint64_t delay = rec->delay > 9 ? rec->delay - 9 : 0;
        queue(n, QDE_H, KFSB_DELAYED, delay, static_cast<uint16_t>(rec->reg), [&](uint8_t* b) {
          return TLKF_WCMD_Recall(b, KFP_DME, &e, &e, static_cast<uint16_t>(rec->reg));
        });
        break;
      }
      case 9:
        queue(n, QDE_H, 0, 0, 0, [&](uint8_t* b) { return TLKF_WCMD_RewRun(b, KFP_DME, rec->runKind); });
        break;
      default:
        break;
    }
  }
  return 1;
}
