// Macro tracks: building a track from a register, the event callbacks, the
// take and stop of the main track and the deferred keyframe calls.
#include "macro/macro_track.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "common/flog.h"
#include "common/xsys.h"
#include "macro/macro_attach.h"
#include "macro/macro_buf.h"
#include "macro/macro_cmdgen.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_record.h"
#include "macro/macro_run.h"
#include "menu_if/pnlmacrocmd.h"
#include "snapshot/ss_region.h"

// The tables of one build, refilled by macroFcbPrepareMakeTrack. Slot 0 is a neutral entry, so
// that slot 1 can read the delay of the slot before it. Events take slots from 1 up, and a null
// head pointer ends the list.
int32_t g_mfcbIndex[kMacroTrackSlots];
uint8_t* g_mfcbpDtb[kMacroTrackSlots];
int32_t g_mfcbDelay[kMacroTrackSlots];
uint8_t g_mfcbPause[kMacroTrackSlots];
uint8_t g_mfcbFieldAdjust[kMacroTrackSlots];
REGION_SELECT g_mfcbRgnSelEvent;
REGION_SELECT g_mfcbRgnSelCurrent;
// Register number by region id for the build in progress. It is cleared once per build and not per
// event, so an event can still use the number an earlier event gave for a region.
uint16_t g_mfcbRegNum[56];

namespace {
MacroTrackLinks g_links;

// The run position moves on "Timeline" and is read on the panel threads.
std::atomic<int> g_mfcb_kf_num{0};
// Starting below the position makes a track that was never built report status 2.
std::atomic<int> g_mfcb_kf_max{-1};
// Checks still allowed to the deferred call; macroKfCmdFcbCb counts it down once per firing.
std::atomic<int> g_macro_kf_cmd_retry_limit{0};
std::atomic<int> g_macro_kf_cmd_reg{0};  // the register the deferred call waits for
constexpr int kMmeTracks = kMmeTrackLast - kMacroMainTrack + 1;  // index 0 = track 45
std::atomic<int> g_mmeFcbKfNum[kMmeTracks];
std::atomic<int> g_mmeFcbKfMax[kMmeTracks];
// The status last seen by MacroFcb_KfNumReSend.
int g_resend_status = -1;

constexpr int kKfAreaCells = kMacroCellCount + 1;  // 0..9000, the work cell last
constexpr int kAttachCells = 4000;
constexpr uint32_t kRunMarks = 0x100000, kRunOdd = 0x1000000, kRunEven = 0x2000000, kRunAt = 0x20000000;

// Where the events of the build lie: the keyframe cell area or a
// temporary register.
const uint8_t* g_build_buf = nullptr;
// The cell count that bounds chain walks in `g_build_buf`; it must be set together with that
// pointer.
int g_build_cells = 0;
int g_last_start = 0, g_last_total = 0, g_last_n = 0;

const uint8_t* cell_at(const uint8_t* buf, int i) { return buf + size_t(i) * kMacroCellBytes; }
int kind_of(const uint8_t* head) {
  int id = 0, first = 0;
  return head && MacroCell_HeadFields(head, &id, &first) ? id : 0;
}
bool mme_track(int track) { return track >= kMmeTrackFirst && track <= kMmeTrackLast; }

// Data cells of an event (bounded as every chain walk).
template <typename F>
void each_data(const uint8_t* buf, int cells, const uint8_t* head, F f) {
  // Each cell carries the link to the next at byte 2 and its parameters from byte 4, which is what
  // `f` receives. The count `n` ends the walk even when damaged links form a loop.
  int id = 0, first = 0;
  if (!MacroCell_HeadFields(head, &id, &first)) return;
  int n = 0;
  for (int i = MacroChain_Valid(first, cells); i >= 0 && n < kMacroChainMax;
       i = MacroChain_Valid(MacroCell_Get16(cell_at(buf, i) + 2), cells), ++n)
    f(cell_at(buf, i) + 4);
}

// The timeline links are negated here, so a returned -10 becomes a delay of 10. Kinds other than
// recall and run are asked through the rewind link, and a missing link counts as no delay.
int delay_of(int kind, const REGION_SELECT* sel, uint16_t reg) {
  int (*f)(const REGION_SELECT*, uint16_t) = kind == MCR_EV_TimelineRecall ? g_links.TL_MacroGetRclDelay
                                             : kind == MCR_EV_TimelineRun  ? g_links.TL_MacroGetRunDelay
                                                                           : g_links.TL_MacroGetRewDelay;
  return f ? -f(sel, reg) : 0;
}

bool is_timeline_kind(int k) { return k >= MCR_EV_TimelineRecall && k <= MCR_EV_TimelineFF; }

// Kinds that never share a field with an event of their own kind, and
// kinds that never share one with another kind.
bool alone_with_own(int k) {
  return k == 7 || (k >= 11 && k <= 14) || k == 16 || (k >= 20 && k <= 22) || k == 42;
}
bool alone_with_other(int k) {
  return k == 0 || k == 7 || (k >= 9 && k <= 14) || (k >= 16 && k <= 22) || k == 42;
}
// Decides on the anchor of the group alone, not on the events between. Some kinds are barred from
// other kinds but not from their own: two events of kind 9 may share a field, but a 9 and an 8 may
// not.
bool joins(int anchor, int k) {
  if (anchor == k) return !alone_with_own(k);
  return !alone_with_other(anchor) && !alone_with_other(k);
}

void trace_fire(const char* func, int mark, const uint8_t* head) {
  if (DbgEcho_On(ECHO_MCRO) && head) flog2("mcro", "%s: mark=%2d [%x]evt=%d\n", func, mark, head[0], kind_of(head));
}

void set_position(unsigned track, int pos) {
  if (track == kMacroMainTrack)
    g_mfcb_kf_num = pos;
  else if (mme_track(int(track)))
    g_mmeFcbKfNum[track - kMacroMainTrack] = pos;
}

// A recording may be writing the read slot on a panel thread.
void copy_to_read_slot(const uint8_t* buf, int cells, int head) { MacroRecord_PutCurrentEvent(buf, cells, head); }

// Starts a track at the callback with this mark; -1 when the mark is not on the track, a needed
// link is missing or the run is refused.
int take_on(int track, int mark, int run_mode) {
  if (!g_links.fcbSearchCbByMark || !g_links.fcbRun) return -1;
  _FCB_CB_DATA* cb = g_links.fcbSearchCbByMark(track, mark);
  if (!cb) return -1;
  int end = mark;
  // Run mode 1 fires a single event, as the end equals the start. Other modes run on to the next
  // stop point, which macroFcbPutCbOnTrack marked with argument 1, or to mark 101 when none is
  // found.
  if (run_mode != 1) {
    _FCB_CB_DATA* stop = g_links.fcbSearchCbByArgInt ? g_links.fcbSearchCbByArgInt(cb, 1, mark) : nullptr;
    end = stop && g_links.fcbGetMark ? g_links.fcbGetMark(stop) : 101;
  }
  // The run flags must carry the parity of the start event's field, because the build placed
  // events on chosen odd or even fields.
  const int field = g_links.fcbGetFieldCounter ? g_links.fcbGetFieldCounter(cb) : 0;
  // The start mark goes in bits 8 to 15 and the end mark in bits 0 to 7. For marks 3 to 7 on an
  // even field this gives 0x02100307.
  const uint32_t flags = uint32_t(mark & 0xFF) << 8 | kRunMarks | uint32_t(end & 0xFF) | (field % 2 ? kRunOdd : kRunEven);
  return g_links.fcbRun(track, flags, 0) < 0 ? -1 : 0;
}

void stop_track(int track) {
  if (g_links.fcbStop) g_links.fcbStop(track);
}

// Adds the button function to the staging track, so it must follow the build: `total` and `n` are
// that build's results. The data pointer is only stored in the callback; MacroCmdFuncAttach
// fetches its event by track instead.
int add_org(int mode, int total, int n, const uint8_t* data, int track) {
  auto add = [&](int counter, int mark) {
    return g_links.fcbAddCb &&
           g_links.fcbAddCb(kMacroStageTrack, MacroCmdFuncAttach, const_cast<uint8_t*>(data), counter, mark,
                            mark == 0 ? 0 : 1, 0) != nullptr;
  };
  // Mode 2 puts the function before the built events, mode 4 after them, and mode 0 empties the
  // track first so that it stands alone. Another mode adds nothing and still succeeds.
  switch (mode) {
    case 2:
      return add(0, 0) ? 0 : -1;
    case 4:
      // With 5 events the function gets mark 6, and the highest mark must rise to 6 as well.
      // Otherwise the macro would count as finished after event 5, with the function still to run.
      if (!add(total, n + 1)) return -1;
      if (track == kMacroMainTrack)
        g_mfcb_kf_max = n + 1;
      else
        Mme_macroFcbSetKfMax(track, n + 1);
      return 0;
    case 0:
      if (g_links.fcbResetTrack) g_links.fcbResetTrack(kMacroStageTrack);
      return add(0, 0) ? 0 : -1;
    default:
      return 0;
  }
}
}  // namespace

MacroTrackLinks& MacroTrack_Links() { return g_links; }

// ---- building ------------------------------------------------------------------------------------

int macroFcbGetEffDelaySub(const REGION_SELECT* set, int kind) {
  // The longest delay over the selected regions, never below 0.
  int best = 0;
  // These regions are asked for in one query with register 0, since no number of their own is
  // passed.
  if (set->word[0] | set->word[1] | set->word[5]) {
    REGION_SELECT sel{};
    sel.word[0] = set->word[0];
    sel.word[1] = set->word[1];
    sel.word[5] = uint16_t(set->word[5] & 0x33);
    best = std::max(best, delay_of(kind, &sel, 0));
  }
  if (set->word[2]) {
    static constexpr int kOthers[] = {48, 49, 50};  // P-BUS, GPI, router
    // Each of these regions is asked for alone, because its delay depends on the register the
    // event recalls for it.
    auto one = [&](int region) {
      if (!SS_RgnGrp_includes(set, region)) return;
      REGION_SELECT sel{};
      SS_RgnGrp_addRgn(&sel, region);
      best = std::max(best, delay_of(kind, &sel, g_mfcbRegNum[region]));
    };
    for (int r = 32; r <= 43; ++r) one(r);
    for (int r : kOthers) one(r);
  }
  return best;
}

// Gives the length of one event in fields. It also leaves the event's regions, register numbers
// and pause mark in the shared tables, so events must be passed in track order.
int macroFcbGetDtbInfo(int slot, const uint8_t* head, const uint8_t* buf, int buf_cells) {
  const int kind = kind_of(head);
  if (is_timeline_kind(kind)) {
    SS_RgnGrp_init(&g_mfcbRgnSelEvent);
    each_data(buf, buf_cells, head, [](const uint8_t* d) {
      // "Current" stands for the regions gathered so far in the build. It brings no register
      // number, so those regions keep the one already stored.
      if (d[1] == kMacroRegionCurrent) {
        for (int w = 0; w < 6; ++w) g_mfcbRgnSelEvent.word[w] |= g_mfcbRgnSelCurrent.word[w];
        return;
      }
      const int region = MacroEventParaToSsRegionId(d[1]);
      // The range check also protects `g_mfcbRegNum`, which has 56 entries.
      if (region < 0 || region >= 56) return;
      SS_RgnGrp_addRgn(&g_mfcbRgnSelEvent, region);
      g_mfcbRegNum[region] = uint16_t(MacroParam_Get16(d + 2));
    });
  }
  if (auto mask = MacroCmd_Links().FilterTenKeyRgnAssign) mask(&g_mfcbRgnSelEvent);
  g_mfcbPause[slot] = 0;
  int d = 0;
  switch (kind) {
    case MCR_EV_Pause:
      g_mfcbPause[slot] = 1;
      // The pause value is doubled into fields, so 15 gives 30. A value of 0 stays 0, which
      // macroFcbPutCbOnTrack turns into a stop point.
      return int(2 * MacroGetPauseValue(buf, buf_cells, head));
    case MCR_EV_Snapshot:
    case MCR_EV_DMEWipeSnapshot:
      return 2;
    case MCR_EV_TimelineRecall:
    case MCR_EV_TimelineRun:
    case MCR_EV_TimelineRewind:
      d = macroFcbGetEffDelaySub(&g_mfcbRgnSelEvent, kind) - 3;
      break;
    case MCR_EV_Play:
      d = -3 - (g_links.TL_MacroGetPlayDelay ? g_links.TL_MacroGetPlayDelay(0, 0, 1) : 0);
      break;
    case MCR_EV_Stop:
      d = -3 - (g_links.TL_MacroGetStopDelay ? g_links.TL_MacroGetStopDelay(0, 0, 1) : 0);
      break;
    case MCR_EV_DeviceRecord:
      d = -3 - (g_links.TL_MacroGetRecDelay ? g_links.TL_MacroGetRecDelay() : 0);
      break;
    case MCR_EV_MasterTimelineRecall:
      d = macroFcbGetEffDelaySub(&g_mfcbRgnSelEvent, MCR_EV_TimelineRecall) - 3;
      break;
    case MCR_EV_TimelineFF:
    case MCR_EV_ShotBox:
    case MCR_EV_Rewind:
    case MCR_EV_FF:
    case MCR_EV_FMLoop:
      return 3;
    case MCR_EV_MasterSnapshot:
      return 4;
    default:
      return 0;
  }
  // Computed lengths have 3 fields taken off but never fall below 3: a delay of 10 gives 7, and a
  // delay of 5 gives 2 and is raised to 3.
  return d > 2 ? d : 3;
}

// Fills the build tables and returns the number of events, or -1 for a register that cannot be
// used. It refuses before any table is written, so a failed call leaves the last build's tables as
// they were.
int macroFcbPrepareMakeTrack(int reg) {
  int heads = 0;
  // The ten-key's current regions are asked before the store's lock is
  // taken (the region selector has a lock of its own).
  REGION_SELECT current;
  SS_RgnGrp_init(&current);
  if (g_links.kf_GetSelRegion) g_links.kf_GetSelRegion(&current);
  // A register of the keyframe store is read in place until the build is
  // done (the track keeps pointers to its heads).
  std::optional<MacroKfStoreGuard> store;
  // Range first: no table is read for a number outside the registers.
  if (reg >= kMmeTmpRegFirst && reg < kMmeTmpRegFirst + kMmeTmpRegs) {
    int bytes = 0;
    const uint8_t* buf = Mme_chkTmpRegNum(reg) ? Mme_getTmpRegBuf(reg, &bytes) : nullptr;
    const int cells = buf ? bytes / kMacroCellBytes : 0;
    if (cells < 2 || buf[0] != kMacroCellStoredHead) return -1;
    g_build_buf = buf;
    g_build_cells = cells;
    // A temporary register has no keyframe index, so its events are found by scanning for head
    // cells; their order in the buffer is the order they run in.
    for (int i = 0; i < cells && heads < kMacroRegEvents; ++i)
      if (cell_at(buf, i)[0] == kMacroCellStoredHead) g_mfcbIndex[++heads] = i;
  } else if (reg >= 0 && reg <= 250) {
    const MacroKfLinks& k = Macro_KfLinks();
    store.emplace();
    const uint8_t* buf = k.Getp_dtbMacroMain ? k.Getp_dtbMacroMain() : nullptr;
    // Register 0 is let through even when empty, and may then build a track without events.
    if (!buf || !k.kfGetKfIndex || (reg != 0 && MacroKfisEmpty(reg))) return -1;
    g_build_buf = buf;
    g_build_cells = kKfAreaCells;
    // Keyframes are numbered from 0 and slots from 1, so `heads` asks for the next keyframe before
    // it is raised. An index outside the cells ends the list.
    for (int at; heads < kMacroRegEvents && (at = k.kfGetKfIndex(kMacroKfChannel, reg, heads)) >= 0 &&
                 at < kMacroCellCount;)
      g_mfcbIndex[++heads] = at;
  } else {
    return -1;
  }
  memset(g_mfcbRegNum, 0, sizeof g_mfcbRegNum);
  g_mfcbRgnSelCurrent = current;
  SS_RgnGrp_init(&g_mfcbRgnSelEvent);
  g_mfcbIndex[0] = -1;
  g_mfcbpDtb[0] = nullptr;
  g_mfcbDelay[0] = 0;
  g_mfcbPause[0] = 0;
  g_mfcbFieldAdjust[0] = 0;
  // Clears what a longer earlier build left behind; without it those events would be put on the
  // track too.
  for (int i = heads + 1; i < kMacroTrackSlots; ++i) g_mfcbpDtb[i] = nullptr;

  int prev = 0;
  for (int i = 1; i <= heads; ++i) {
    uint8_t* head = const_cast<uint8_t*>(cell_at(g_build_buf, g_mfcbIndex[i]));
    const int kind = kind_of(head);
    g_mfcbpDtb[i] = head;
    // The first recall of a row starts a new current selection and the recalls right after it add
    // to it. After recalls of regions A and B, a run on "current" covers both, while a run, rewind
    // or FF replaces the selection with its own regions.
    if (kind == MCR_EV_TimelineRecall && prev != MCR_EV_TimelineRecall) SS_RgnGrp_init(&g_mfcbRgnSelCurrent);
    g_mfcbDelay[i] = macroFcbGetDtbInfo(i, head, g_build_buf, g_build_cells);
    g_mfcbFieldAdjust[i] = 0;
    if (kind == MCR_EV_TimelineRecall)
      for (int w = 0; w < 6; ++w) g_mfcbRgnSelCurrent.word[w] |= g_mfcbRgnSelEvent.word[w];
    else if (kind >= MCR_EV_TimelineRun && kind <= MCR_EV_TimelineFF)
      g_mfcbRgnSelCurrent = g_mfcbRgnSelEvent;
    prev = kind;
  }

  // Events that may run together share a field; the group's longest
  // duration follows its last event.
  for (int anchor = 1; anchor <= heads;) {
    // Takes events into the group as long as they may join its first event, keeping the longest
    // delay. Delays of 2, 3 and 5 become 0, 0 and 5, so all three fire in one field and the next
    // event waits 5.
    const int d = kind_of(g_mfcbpDtb[anchor]);
    int last = anchor, g = g_mfcbDelay[anchor];
    while (last + 1 <= heads && joins(d, kind_of(g_mfcbpDtb[last + 1]))) g = std::max(g, g_mfcbDelay[++last]);
    if (d != MCR_EV_Pause) {
      for (int s = anchor; s <= last; ++s) {
        g_mfcbDelay[s] = 0;
        // Starting on a field of the same parity as the length makes the group end on an even
        // field.
        g_mfcbFieldAdjust[s] = uint8_t(g % 2);
      }
      g_mfcbDelay[last] = g;
      const int p = anchor - 1;
      // The group's length is taken out of the pause before it, so the group ends when the pause
      // would have. A pause of 30 before a group of 5 waits 25. The result may go below 0 when the
      // group is longer; macroFcbPutCbOnTrack treats that as no wait.
      if (p >= 1 && g_mfcbPause[p] && g_mfcbDelay[p] != 0 && g != 0) {
        g_mfcbDelay[p] -= g;
        if (g_mfcbDelay[p] == 0) g_mfcbDelay[p] = -1;  // no waiting time, but no stop point
      }
    }
    anchor = last + 1;
  }
  return heads;
}

// Lays the prepared events on the staging track, each with its slot number as the mark. -1 when a
// callback cannot be added; the last build's figures then stay unchanged.
int macroFcbPutCbOnTrack(int* start, int* total, int* n) {
  if (g_links.fcbResetTrack) g_links.fcbResetTrack(kMacroStageTrack);
  int a = 0, i = 1;
  for (; i < kMacroTrackSlots && g_mfcbpDtb[i]; ++i) {
    const int x = a + std::max(g_mfcbDelay[i - 1], 0);
    // Moves the event one field later when the parity is wrong. A first group of length 5 needs an
    // odd field and so starts at 1 instead of 0; the next event then falls on field 6.
    a = (x % 2) == g_mfcbFieldAdjust[i] ? x : x + 1;
    // Only a pause whose delay is exactly 0 stops the run; one used up by its group was set to -1
    // and passes.
    const int stop = g_mfcbPause[i] && g_mfcbDelay[i] == 0 ? 1 : 0;
    if (!g_links.fcbAddCb || !g_links.fcbAddCb(kMacroStageTrack, MacroCmdFunc, g_mfcbpDtb[i], a, i, 1, stop))
      return -1;
  }
  const int count = i - 1;
  *start = g_last_start = 0;
  *total = g_last_total = count ? a + std::max(g_mfcbDelay[count], 0) : 0;
  *n = g_last_n = count;
  return 0;
}

void MacroTrack_LastBuild(int* start, int* total, int* n) {
  *start = g_last_start;
  *total = g_last_total;
  *n = g_last_n;
}

// The highest mark is set only after both steps succeed, so a failed build keeps the old one.
int macroFcbMakeTrack(int reg) {
  int start = 0, total = 0, n = 0;
  if (macroFcbPrepareMakeTrack(reg) < 0 || macroFcbPutCbOnTrack(&start, &total, &n) < 0) return -1;
  g_mfcb_kf_max = n;
  return 0;
}

// Shares the tables and the staging track with macroFcbMakeTrack, so either build replaces the
// other's; only the highest mark is kept per track.
int Mme_macroFcbMakeTrack(int track, int reg) {
  int start = 0, total = 0, n = 0;
  if (macroFcbPrepareMakeTrack(reg) < 0 || macroFcbPutCbOnTrack(&start, &total, &n) < 0) return -1;
  Mme_macroFcbSetKfMax(track, n);
  return 0;
}

// The staging track's length and count for the button function.
int macroFcbAddOrgFunction(int mode, int /*start*/, int total, int n, const uint8_t* data) {
  return add_org(mode, total, n, data, kMacroMainTrack);
}

int Mme_macroFcbAddOrgFunction(int track, int mode, int /*start*/, int total, int n, const uint8_t* data) {
  return add_org(mode, total, n, data, track);
}

// ---- callbacks -------------------------------------------------------------------------------------

void MacroCmdFunc(unsigned track, void* pArg, _FCB_CB_DATA* record, int argInt) {
  (void)argInt;
  const uint8_t* head = static_cast<const uint8_t*>(pArg);
  if (!head) return;
  // Events of a temporary register are generated straight from its buffer. This path does not move
  // the position, fill the read slot or notify the menu.
  if (mme_track(int(track)) && Mme_chkTmpRegTrk(int(track))) {
    int bytes = 0;
    const uint8_t* buf = Mme_getTmpRegBuf(Mme_GetRunRegister(int(track)), &bytes);
    const int cells = bytes / kMacroCellBytes;
    // The register is looked up again at firing time, so a head pointer outside its present buffer
    // is dropped.
    if (buf && head >= buf && head < buf + size_t(cells) * kMacroCellBytes)
      MacroCmdGen(buf, cells, int((head - buf) / kMacroCellBytes));
    return;
  }
  const uint8_t* area = MacroAttach_Cells();
  int cells = kAttachCells;
  int index = 0;
  if (!area || head < area || head >= area + size_t(kAttachCells) * kMacroCellBytes) {
    // An event of the keyframe store is copied out under the store's lock
    // and generated from the copy once the lock is let go.
    thread_local uint8_t copy[kMacroBufCells * kMacroCellBytes];
    {
      // The track's head pointer outlives the lock held during the build, so the lock is taken
      // again and the pointer checked against the store before it is read.
      const MacroKfStoreGuard store;
      const uint8_t* kf = Macro_KfLinks().Getp_dtbMacroMain ? Macro_KfLinks().Getp_dtbMacroMain() : nullptr;
      if (!kf || head < kf || head >= kf + size_t(kKfAreaCells) * kMacroCellBytes) return;
      // The buffer is reused by the thread, so the head of the last event is cleared before the
      // copy.
      memset(copy, 0, kMacroCellBytes);
      MacroCopyEventFromDtbToWork(kf, kKfAreaCells, int((head - kf) / kMacroCellBytes), copy);
    }
    area = copy;
    cells = kMacroBufCells;
  } else {
    index = int((head - area) / kMacroCellBytes);
  }
  MacroCmdGen(area, cells, index);
  const int mark = g_links.fcbGetMark && record ? g_links.fcbGetMark(record) : 0;
  trace_fire(__func__, mark, area + size_t(index) * kMacroCellBytes);
  // The position names the next event to run: after mark 3 fires it is 4.
  set_position(track, mark + 1);
  copy_to_read_slot(area, cells, index);
  int cur = 0, count = 0;
  MacroGetEventCount(&cur, &count);
  // The numbers are sent only when both are zero or both are not. Otherwise just the change flags
  // are raised, without the event number.
  if ((cur == 0) == (count == 0)) {
    MacroOnLine_KfNumSendCount(cur, count);  // modify status bit 0, the event number and 0x8000
  } else {
    Or_PnlMacroCmd_Crnt_WK_Modify_Status(1);
    PnlMacroCmd_SetFlag(15);
  }
}

void MacroCmdFuncAttach(unsigned track, void* pArg, _FCB_CB_DATA* record, int argInt) {
  (void)pArg;
  (void)argInt;
  // The function's event is taken from the track's own buffer, with its head in cell 0.
  const uint8_t* buf = Macro_GetOriginalFunction(int(track));
  copy_to_read_slot(buf, kMacroBufCells, 0);
  MacroCmdGen(buf, kMacroBufCells, 0);
  const int mark = g_links.fcbGetMark && record ? g_links.fcbGetMark(record) : 0;
  trace_fire(__func__, mark, buf);
  set_position(track, mark + 1);
}

// ---- running -------------------------------------------------------------------------------------

int macroFcbTake(int mark, int run_mode) { return take_on(kMacroMainTrack, mark, run_mode); }
int Mme_macroFcbTake(int track, int mark, int run_mode) { return take_on(track, mark, run_mode); }

void macroFcbStop() {
  stop_track(kMacroStageTrack);
  stop_track(kMacroMainTrack);
}
void Mme_macroFcbStop(int track) {
  stop_track(kMacroStageTrack);
  stop_track(track);
}

// Puts the position past the highest mark, so a track that is not running reports the end.
void macro_fcb_end() { g_mfcb_kf_num = g_mfcb_kf_max + 1; }

// 0 while the main track runs, 1 when it is halted with events left, 2 when all have run. With 5
// events the last one moves the position to 6, which is above 5 and gives 2.
int macroFcbGetStatus() {
  if (g_links.fcbGetTrackStatus && g_links.fcbGetTrackStatus(kMacroMainTrack) == 1) return 0;
  return g_mfcb_kf_num > g_mfcb_kf_max ? 2 : 1;
}

// Meant to be called repeatedly: it sends once on reaching the end and not again until another
// status has been seen in between.
void MacroFcb_KfNumReSend() {
  const int s = macroFcbGetStatus();
  if (s == 2 && g_resend_status != 2) MacroOnLine_KfNumSend();
  g_resend_status = s;
}

void macroFcbSetKfNumber(int n) { g_mfcb_kf_num = n; }
int macroFcbGetKfNumber() { return g_mfcb_kf_num; }
void macroFcbSetKfMax(int n) { g_mfcb_kf_max = n; }
int macroFcbGetKfMax() { return g_mfcb_kf_max; }
void Mme_macroFcbSetKfNumber(int track, int n) {
  if (mme_track(track)) g_mmeFcbKfNum[track - kMacroMainTrack] = n;
}
// A track outside the range reads as 0 here and as -1 for its highest mark, the same values an
// unused track holds.
int Mme_macroFcbGetKfNumber(int track) { return mme_track(track) ? g_mmeFcbKfNum[track - kMacroMainTrack].load() : 0; }
void Mme_macroFcbSetKfMax(int track, int n) {
  if (mme_track(track)) g_mmeFcbKfMax[track - kMacroMainTrack] = n;
}
int Mme_macroFcbGetKfMax(int track) { return mme_track(track) ? g_mmeFcbKfMax[track - kMacroMainTrack].load() : -1; }

// ---- deferred keyframe calls -------------------------------------------------------------------------

void macroKfCmdFcb(int reg, void (*fn)(int, int), int a, int b) {
  // The reset drops a call still waiting, so only the latest one is kept. The callback carries the
  // whole call: `fn` as its argument pointer, `a` as the mark and `b` as the integer argument.
  if (g_links.fcbResetTrack) g_links.fcbResetTrack(kMacroKfCmdTrack);
  g_macro_kf_cmd_reg = reg;
  if (!g_links.fcbAddCb ||
      !g_links.fcbAddCb(kMacroKfCmdTrack, macroKfCmdFcbCb, reinterpret_cast<void*>(fn), 1, a, 1, b))
    return;
  // Set before the run starts, because the callback gives up at once when it finds the limit at 0.
  g_macro_kf_cmd_retry_limit = kMacroKfCmdRetry;
  if (g_links.fcbRun) g_links.fcbRun(kMacroKfCmdTrack, kRunAt, 0);
}

void macroKfCmdFcbCb(unsigned track, void* pArg, _FCB_CB_DATA* record, int argInt) {
  auto fn = reinterpret_cast<void (*)(int, int)>(pArg);
  // The limit is tested before the register, so a register that is never recalled is checked
  // kMacroKfCmdRetry times and the firing after that logs the timeout.
  if (g_macro_kf_cmd_retry_limit <= 0) {
    flog_err("mcro", "%s: timeout.\n", __func__);
    return;
  }
  --g_macro_kf_cmd_retry_limit;
  if (g_links.kfRegRecalled && !g_links.kfRegRecalled(kMacroKfChannel, g_macro_kf_cmd_reg)) {
    // The callback sits at counter 1, so setting the track back to 0 makes it fire again.
    if (g_links.fcbSetCounter) g_links.fcbSetCounter(int(track), 0);  // again next field
    return;
  }
  const int a = g_links.fcbGetMark && record ? g_links.fcbGetMark(record) : 0;
  if (fn) fn(a, argInt);
}

// The links are kept. Clearing the head pointers leaves an empty event list, so a put without a
// new build adds nothing.
void MacroTrack_ResetForTest() {
  g_mfcb_kf_num = 0;
  g_mfcb_kf_max = -1;
  g_macro_kf_cmd_retry_limit = 0;
  g_macro_kf_cmd_reg = 0;
  for (auto& v : g_mmeFcbKfNum) v = 0;
  for (auto& v : g_mmeFcbKfMax) v = -1;
  g_resend_status = -1;
  g_build_buf = nullptr;
  g_build_cells = 0;
  memset(g_mfcbpDtb, 0, sizeof g_mfcbpDtb);
}
