/*
 * Turns a manual play or stop of several devices into callbacks on one track per device, each
 * placed ahead of count 0 by that device's lead, so that slow and quick devices act together. The
 * make functions fill the tracks and report the earliest count, TL_StartManDev runs them, and the
 * track callbacks pass the code on to the command output. The second half runs the macro events of
 * channel 14 on a track of their own. Its recalls share an event count per field, a timer and a
 * queue, which TL_ExecRetry works off in later fields.
 */
#include "timeline_dev/tl_devman.h"

#include <algorithm>
#include <cstring>

#include "common/flog.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"
#include "setup/setup_item_access.h"
#include "system/system_vd.h"
#include "timeline/fcb.h"
#include "timeline/timeline.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devcmd.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_fmclip.h"
#include "timeline_dev/tldev_links.h"

// Each entry holds its own index, because a callback is given a pointer to its output number and
// the entry must still be there when the track runs.
int32_t FmOutVal[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// Waiting registers stand packed from index 0 in order of arrival. 0 marks a free slot, as
// runnable recalls have registers from 1 up.
uint16_t TLMacro_RetryReg[kTlMacroRetryMax];
// Calls of TL_ExecRetry left until the next retry round; while it is not 0, new recalls go to the
// queue.
int32_t TLMacro_RetryTiming;
uint32_t TLMacro_ExecVdCounter;
uint32_t TLMacro_RetryVdCounter;
int32_t TLMacro_ExecSameVNum;
// 1 once a run from the first keyframe has been made since the last track reset.
int32_t wkStatus;

namespace {
TlDevLinks& L() { return TlDev_Links(); }
constexpr int kMacroChannel = 14;

// ---- manual play and stop ----
// A ready device with a port, as the manual schedules read it.
struct ManDev {
  int unit = 0, port = 0, type = 0;
  const uint8_t* setup = nullptr;
  const TlVtrConst_t* vtrConst = nullptr;
};

bool man_dev(int d, ManDev* m) {
  if (!duv2Apl_checkDev(d) || !TLMC_GetUnitPort(d, &m->unit, &m->port)) return false;
  m->type = TLDCU_PortType(m->unit * kDcuPorts + m->port);
  m->setup = TLMC_GetSioDevInf(m->unit, m->port);
  TLDCU_Lock(m->unit);
  m->vtrConst = static_cast<const TlVtrConst_t*>(TLKF_DcuGetDevInf(m->unit, m->port)->area.vtrConst);
  TLDCU_Unlock(m->unit);
  return true;
}

// Lead n: 2 x option byte n fields.
int lead(const ManDev& m, int n) { return m.setup ? 2 * m.setup[n] : 0; }
// Setup byte 29 wins unless it is 0, so a byte of 5 gives 10 fields whatever the constant says.
int vtr_play_lead(const ManDev& m) { return lead(m, 29) ? lead(m, 29) : 2 * TL_GetConstStartDelay(m.vtrConst); }
int vtr_stop_lead(const ManDev& m) { return lead(m, 26) ? lead(m, 26) : 2 * TL_GetConstOverRun(m.vtrConst); }
// The DDR's play delay in frames: the setup's, else the one it reported.
int ddr_play_delay(const ManDev& m) {
  if (m.setup && m.setup[22]) return m.setup[22];
  return L().TLKF_Sd9pGetPlayDelay ? L().TLKF_Sd9pGetPlayDelay(m.unit, m.port) : 0;
}
bool is_vdcp(int type) { return type == DCU_DEV_VDCP || type == DCU_DEV_SVDCP; }
bool is_9pin_family(int type) { return type == DCU_DEV_DVEOUS || type == DCU_DEV_ODETICS || type == DCU_DEV_AMP; }

int base_lead(int parity) { return parity == 0 ? 4 : 3; }
// The frame memory goes one field before a device without a lead: -5 against -4 in parity 0, -4
// against -3 in parity 1.
int fm_lead(int parity) { return parity == 0 ? -5 : -4; }

// The count of a manual stop of the device; false for a type without one.
bool stop_count(const ManDev& m, int g, int* count) {
  // In parity 0 a VTR with 5 in setup byte 26 gets -4 - 10 = -14, so its stop leaves 14 fields
  // before count 0.
  switch (m.type) {
    case DCU_DEV_VTR: *count = -g - vtr_stop_lead(m); return true;
    case DCU_DEV_DDR: *count = -g - 2 * TL_GetConstOverRun(m.vtrConst); return true;
    case DCU_DEV_ESBUS: *count = -g; return true;
    default: break;
  }
  if (is_vdcp(m.type)) *count = -g - lead(m, 24);
  else if (is_9pin_family(m.type)) *count = -g - lead(m, 23);
  else return false;
  return true;
}

// The count of a one-command manual play (every type but VDCP).
bool play_count(const ManDev& m, int g, int* count) {
  switch (m.type) {
    case DCU_DEV_VTR: *count = -g - vtr_play_lead(m); return true;
    case DCU_DEV_DDR: *count = -g - 2 * ddr_play_delay(m); return true;
    case DCU_DEV_ESBUS: *count = -g; return true;
    default: break;
  }
  if (!is_9pin_family(m.type)) return false;
  *count = -g - lead(m, 22);
  return true;
}

// The callbacks of one device: codes at counts, in the order added.
struct Step {
  int code, count;
};
// There is room for three steps and no check in add; the longest sequence, a VDCP prepare, open
// and play, uses all three.
struct Steps {
  Step s[3];
  int n = 0;
  void add(int code, int count) { s[n++] = {code, count}; }
};

// A manual play of a VDCP or S-VDCP server.
void vdcp_play_steps(const ManDev& m, int g, Steps* out) {
  // The last step goes out at `e` and the others are counted back from it. With g 4 and setup
  // bytes 23, 24 and 21 of 2, 3 and 1, `e` is -8; mode 2 opens at -10 and prepares at -16, other
  // modes prepare at -14.
  const int e = -g - lead(m, 23);
  auto named = L().vdcp_is_config_of_name_by_phs;
  if (named && named(m.unit, m.port, 1) != 0) {
    out->add(TL_MAN_PLAY, e);
  } else if (m.setup && (m.setup[35] == 1 || m.setup[36] == 1)) {
    const int mode = L().vdcp_get_looprecue_mode ? L().vdcp_get_looprecue_mode(m.unit, m.port) : 0;
    if (mode == 2) {
      const int f = e - lead(m, 21);
      out->add(TL_MAN_VDCP_PREP_RECUE, f - lead(m, 24));
      out->add(TL_MAN_VDCP_OPEN, f);
    } else {
      out->add(TL_MAN_VDCP_PREP_RECUE, e - lead(m, 24));
    }
    out->add(TL_MAN_PLAY, e);
  } else {
    out->add(TL_MAN_STOP, e - lead(m, 24));
    out->add(TL_MAN_VDCP_CONTINUE, e);
  }
}

// Resets the device's manual track and adds its steps; false (the device
// left out) when an add fails.
bool schedule(int d, const Steps& st, int32_t* earliest) {
  const int track = kTlManTrack0 + d;
  // Steps left from an earlier command would otherwise run along with the new ones.
  fcbResetTrack(track);
  // The caller's earliest count is lowered only after all steps are in, so a failed device does
  // not move the common start.
  int first = 0;
  for (int i = 0; i < st.n; ++i) {
    if (!fcbAddCb(track, tlExeManDevComOut, nullptr, st.s[i].count, 0, -1, st.s[i].code)) return false;
    first = i == 0 ? st.s[i].count : std::min(first, st.s[i].count);
  }
  *earliest = std::min(*earliest, first);
  return true;
}

// The frame memory outputs on track 312 at L: single code `one`, pair
// code `two`.
void schedule_fm(uint32_t channels, uint32_t pairs, int one, int two, int l, int32_t* earliest, uint32_t* fmResult) {
  *fmResult = 0;
  if (!channels) return;
  fcbResetTrack(kTlManFmTrack);
  TLFM_WalkChannels(channels, pairs, [&](int ch, int pair) {
    FmOutVal[ch] = ch;
    // A failed add just leaves that output's bit clear; the other outputs still go.
    if (fcbAddCb(kTlManFmTrack, tlExeManFmOut, &FmOutVal[ch], l, 0, -1, pair ? two : one)) *fmResult |= 1u << ch;
  });
  if (*fmResult && l < *earliest) *earliest = l;
}

template <typename StepsOf>
uint16_t make_manual(uint16_t devices, uint32_t channels, uint32_t pairs, int32_t* earliest, uint32_t* fmResult,
                     int fmOne, int fmTwo, StepsOf steps_of) {
  const int parity = Get_tlFldTyp();
  const int g = base_lead(parity);
  int32_t first = 0;
  uint16_t result = 0;
  for (int d = 0; d < kTlDevices; ++d) {
    ManDev m;
    Steps st;
    // The tests run from left to right, so a device's track is reset only after it has passed them
    // all.
    if (!(devices >> d & 1u) || !man_dev(d, &m) || !steps_of(m, g, &st)) continue;
    if (schedule(d, st, &first)) result = static_cast<uint16_t>(result | 1u << d);
  }
  uint32_t fm = 0;
  schedule_fm(channels, pairs, fmOne, fmTwo, fm_lead(parity), &first, &fm);
  if (fmResult) *fmResult = fm;
  if (earliest) *earliest = first;
  return result;
}

// The smallest count of a manual command over the devices (types
// without one count 0), with `fm` lowered to the frame memory lead.
template <typename CountOf>
int manual_delay(uint16_t devices, int fm, int parity, CountOf count_of) {
  if (parity != 0 && parity != 1) return fm ? -4 : 0;
  const int g = base_lead(parity);
  int least = 0;
  for (int d = 0; d < kTlDevices; ++d) {
    ManDev m;
    int c = 0;
    if ((devices >> d & 1u) && man_dev(d, &m) && count_of(m, g, &c)) least = std::min(least, c);
  }
  // With just an ESBUS device in parity 1 the result is -3, and the frame memory lowers it to -4.
  if (fm) least = std::min(least, fm_lead(parity));
  return least;
}

// ---- timeline macro ----
int macro_events(int reg) { return L().MacroKfEventCounter ? L().MacroKfEventCounter(reg) : 0; }
void macro_recall(int reg) {
  if (L().Macro_Recall_OffEdit) L().Macro_Recall_OffEdit(reg, 2);
}
void macro_take(int reg) {
  if (L().Mme_macroTake) L().Mme_macroTake(reg);
}
void macro_all_stop() {
  if (L().Mme_macroAllStop) L().Mme_macroAllStop();
}
// Calls of TL_ExecRetry to wait after starting `events` events, in whole numbers: 25 give 175 /
// 250 + 2 = 2, 36 give 3 and 100 give 4.
int retry_timing(int events) { return events * 7 / 250 + 2; }

// Copying the bytes out means the keyframe data need not be aligned for the struct.
TlMacroEvent_t event_of(const void* data) {
  TlMacroEvent_t e;
  memcpy(&e, data, sizeof e);
  return e;
}
// An event the timeline macro can carry out: a recall or take of an
// existing register, or a take of all.
bool event_runs(const TlMacroEvent_t& e) {
  if (e.kind == TL_MACRO_TAKE_ALL) return true;
  if (e.kind != TL_MACRO_RECALL && e.kind != TL_MACRO_TAKE) return false;
  return e.reg >= 1 && e.reg <= 250 && L().Macro_Register_Exist && L().Macro_Register_Exist(e.reg);
}
}  // namespace

// ---- manual play and stop ----
uint16_t TL_MakeManStopData(uint16_t devices, uint32_t channels, uint32_t pairs, int32_t* earliest,
                            uint32_t* fmResult) {
  return make_manual(devices, channels, pairs, earliest, fmResult, TL_MANFM_STOP, TL_MANFM_STOP_PAIR,
                     [](const ManDev& m, int g, Steps* st) {
                       int c = 0;
                       if (!stop_count(m, g, &c)) return false;
                       st->add(TL_MAN_STOP, c);
                       return true;
                     });
}

uint16_t TL_MakeManPlayData(uint16_t devices, uint32_t channels, uint32_t pairs, int32_t* earliest,
                            uint32_t* fmResult) {
  return make_manual(devices, channels, pairs, earliest, fmResult, TL_MANFM_PLAY, TL_MANFM_PLAY_PAIR,
                     [](const ManDev& m, int g, Steps* st) {
                       if (is_vdcp(m.type)) {
                         vdcp_play_steps(m, g, st);
                         return true;
                       }
                       int c = 0;
                       if (!play_count(m, g, &c)) return false;
                       st->add(TL_MAN_PLAY, c);
                       return true;
                     });
}

// Starts the tracks as they stand. A device that the make function left out may still hold older
// steps, so `devices` should be the mask which that function returned.
int TL_StartManDev(uint16_t devices, int fm, int32_t start) {
  for (int d = 0; d < kTlDevices; ++d)
    if (devices >> d & 1u) fcbRun(kTlManTrack0 + d, FCB_START_AT, start);
  return fm ? fcbRun(kTlManFmTrack, FCB_START_AT, start) : 0;
}

void tlExeManDevComOut(unsigned track, void*, _FCB_CB_DATA*, int code) {
  if (track >= kTlManTrack0 && track < kTlManTrack0 + kTlDevices) TLKF_ManDevCmdOut(static_cast<int>(track) - kTlManTrack0, code);
}

void tlExeManFmOut(unsigned track, void* data, _FCB_CB_DATA*, int code) {
  if (track == kTlManFmTrack && data) TLKF_ManFmCmdOut(*static_cast<const int32_t*>(data), code);
}

int TL_GetPlayDelay(uint16_t devices, int fm, int parity) {
  return manual_delay(devices, fm, parity, [](const ManDev& m, int g, int* c) {
    if (is_vdcp(m.type)) {
      *c = -g - lead(m, 23) - lead(m, 24);
      return true;
    }
    return play_count(m, g, c);
  });
}

int TL_GetStopDelay(uint16_t devices, int fm, int parity) { return manual_delay(devices, fm, parity, stop_count); }

int TL_GetRecDelay() { return 0; }

// ---- timeline macro ----
int tlMakeTLMacroRunData(int32_t* earliest) {
  // Static, so all calls share one copy and must not overlap.
  static KfRegSummary summary;
  static int32_t dtb[kKfSummaryKfs];
  int32_t start = 0, end = 0;
  int startKf = 0;
  if (!kfRegTrackStructGet(kMacroChannel, 0, &summary, dtb) || !kfl_getRunArea(kMacroChannel, &start, &end, &startKf))
    return 0;
  fcbResetTrack(kTlMacroTrack);
  tlTLMacroRetryDataInit();
  // A run from the first keyframe stops the macros that an earlier such run may have left going; a
  // start further in leaves them alone.
  if (startKf < 2) {
    if (wkStatus == 1) macro_all_stop();
    wkStatus = 1;
  }
  // With the rewind option on, the first keyframe is left out here and handed out by
  // tlGetTLMacro1stDTB instead.
  const bool skipFirst = pnlStup_Rewind_1st_KF_IO(kMacroChannel);
  int added = 0;
  for (int j = 1; j <= kKfSummaryKfs && dtb[j - 1] >= 0; ++j) {
    const int32_t time = summary.pos[j - 1];
    if (time < start || time > end || (startKf > 0 && j < startKf) || (j == 1 && skipFirst)) continue;
    const uint8_t* data = kfl_getDtbAdr(kMacroChannel, dtb[j - 1]);
    if (!data) return 0;
    const bool last = j == kKfSummaryKfs || dtb[j] < 0;
    // An event right on the end of the area runs only if it is the last keyframe.
    if (time == end && !last) continue;
    if (!event_runs(event_of(data))) continue;
    // Two counts per position step: an event at 30 in an area from 10 goes to count 40.
    const int count = (time - start) * 2;
    if (!fcbAddCb(kTlMacroTrack, tlTLMacroExecRunData, const_cast<uint8_t*>(data), count, 0, -1, 0)) return 0;
    if (earliest) *earliest = std::min(*earliest, count);
    ++added;
  }
  return added ? 1 : 0;
}

int tlSetTLMacroRewData(int32_t* cursor, const uint8_t* event) {
  // Nothing to run counts as success, so 0 is left to mean a failed add.
  if (!event || !event_runs(event_of(event))) return 1;
  if (!fcbAddCb(kTlMacroTrack, tlTLMacroExecRunData, const_cast<uint8_t*>(event), 0, 0, 0, 0)) return 0;
  if (cursor && *cursor > 0) *cursor = 0;
  return 1;
}

const uint8_t* tlGetTLMacro1stDTB() {
  if (!pnlStup_Rewind_1st_KF_IO(kMacroChannel)) return nullptr;
  static KfRegSummary summary;
  static int32_t dtb[kKfSummaryKfs];
  if (!kfRegTrackStructGet(kMacroChannel, 0, &summary, dtb) || dtb[0] < 0) return nullptr;
  return kfl_getDtbAdr(kMacroChannel, dtb[0]);
}

// A recall starts at once while its field's total stays within 25 events, else it joins the queue.
// Takes pass straight through and are not counted.
void tlTLMacroExecRunData(unsigned, void* data, _FCB_CB_DATA*, int) {
  if (!data) return;
  const TlMacroEvent_t e = event_of(data);
  if (e.kind == TL_MACRO_TAKE) {
    macro_take(e.reg);
    return;
  }
  if (e.kind == TL_MACRO_TAKE_ALL) {
    for (int r = 1; r <= 250; ++r) macro_take(r);
    return;
  }
  if (e.kind != TL_MACRO_RECALL) return;
  const uint16_t reg = static_cast<uint16_t>(e.reg);
  // With a round pending, a new recall lines up behind the waiting ones; started now, it would
  // overtake them.
  if (TLMacro_RetryTiming != 0) {
    tlTLMacroRetryAdd(reg);
    return;
  }
  const int n = macro_events(reg);
  if (TLMacro_ExecVdCounter == TLMacro_RetryVdCounter) {
    // With 20 events started in this field, a recall of 10 would make 30, so it is queued and the
    // timer becomes 20 * 7 / 250 + 2 = 2.
    if (TLMacro_ExecSameVNum + n > kTlMacroFieldBudget) {
      tlTLMacroRetryAdd(reg);
      TLMacro_RetryTiming = retry_timing(TLMacro_ExecSameVNum);
    } else {
      macro_recall(reg);
      TLMacro_ExecSameVNum += n;
    }
    return;
  }
  // The first recall of a field starts whatever its size, or a register with more than 25 events
  // could not start here.
  TLMacro_RetryVdCounter = TLMacro_ExecVdCounter;
  TLMacro_ExecSameVNum = n;
  macro_recall(reg);
  // 25 or more events use up the field, so the timer is set at once and the following recalls are
  // queued.
  if (n > kTlMacroFieldBudget - 1) TLMacro_RetryTiming = retry_timing(n);
}

void tlTLMacro_TrackReset() {
  fcbResetTrack(kTlMacroTrack);
  tlTLMacroRetryDataInit();
  macro_all_stop();
  wkStatus = 0;
}

void TL_InitRetryData() { tlTLMacroRetryDataInit(); }

void tlTLMacroRetryDataInit() {
  memset(TLMacro_RetryReg, 0, sizeof TLMacro_RetryReg);
  TLMacro_RetryTiming = 0;
  TLMacro_RetryVdCounter = 0;
  TLMacro_ExecSameVNum = 0;
}

// Takes the first free slot. If all 249 are in use, the whole queue is dropped with the timer and
// the field's count, and the new register with it.
void tlTLMacroRetryAdd(uint16_t reg) {
  for (uint16_t& r : TLMacro_RetryReg)
    if (r == 0) {
      r = reg;
      return;
    }
  flog("---- MCRO Exec (Retry) Err!! ----\n");
  tlTLMacroRetryDataInit();
}

void TL_ExecRetry() {
  // Copied before the early return, since recalls in this field are compared with it even when no
  // round is due.
  TLMacro_ExecVdCounter = VdCounter.load();
  // The round falls due on the call that brings the timer from 1 to 0, so a timer of 2 acts on the
  // second call.
  if (TLMacro_RetryTiming == 0 || --TLMacro_RetryTiming != 0) return;
  int total = 0, recalled = 0;
  for (; recalled < kTlMacroRetryMax && TLMacro_RetryReg[recalled] != 0; ++recalled) {
    const int n = macro_events(TLMacro_RetryReg[recalled]);
    // With 10, 12 and 8 events waiting, the first two make 22 and go, and the third would make 30
    // and waits. The head is taken unchecked, so a register above 25 cannot block the queue.
    if (recalled > 0 && total + n > kTlMacroFieldBudget) break;
    macro_recall(TLMacro_RetryReg[recalled]);
    total += n;
  }
  if (recalled == 0) return;
  // The recalled registers leave the queue, also those without events:
  // a recalled register left at the head would be recalled again by
  // every later round and hold up the registers behind it.
  std::copy(TLMacro_RetryReg + recalled, TLMacro_RetryReg + kTlMacroRetryMax, TLMacro_RetryReg);
  // The freed tail must be 0 again, as 0 marks the queue's end; with two recalled, indexes 247 and
  // 248 are cleared.
  std::fill(TLMacro_RetryReg + kTlMacroRetryMax - recalled, TLMacro_RetryReg + kTlMacroRetryMax, 0);
  // After started events the timer runs even with an empty queue, so new recalls still wait. If
  // the recalled registers had no events, it runs only when something is left in the queue.
  if (total > 0)
    TLMacro_RetryTiming = retry_timing(total);
  else
    TLMacro_RetryTiming = TLMacro_RetryReg[0] != 0 ? 2 : 0;
}
