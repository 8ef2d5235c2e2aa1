/*
 * Routes decoded timeline commands to the processor and panel engines through tables of optional
 * function slots, and steps recalls and runs through a state machine. Most handlers read the
 * region selection at the head of the packet and call at once the engines it names; recall and run
 * instead fill the shared kfAutoxInf record, which TLKF_AutoExecute then advances by at most one
 * state per call. TLKF_CheckRegion rebuilds the writable regions that the state machine uses as
 * its mask. Engine packets go out through send entries, which TLKF_SetSendBuf prepares and
 * repeated TLKF_Send calls delay, send and retry. TLKF_LocalInit clears the shared state, and
 * TLKF_BindHandlers enters the handlers in the command table.
 */
#include "timeline/tl_kf.h"

#include <cstring>
#include <initializer_list>

#include "common/flog.h"
#include "common/sysinfo.h"
#include "duv/duv.h"
#include "duv_apl/duv_apl.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kfcodec.h"
#include "timeline/tl_sb.h"

// The one live sequence. Recall and run overwrite it whatever state it is in, so a new command
// replaces a sequence in progress.
KfAutoxInf_t kfAutoxInf;
// Snapshot of the live record from which state_run has the run data made. States 2 and 5 take it
// before they call the engines, TLKF_RecvRun after it has filled the record.
KfAutoxInf_t kfAutoxInf_RunReg;
// Regions jogged since the last automatic stop, with the watchdog's state and counter.
KfSpdCtlInf_t kfSpdCtlInf;
KfFdrCtlInf_t kfFdrCtlInf;
// Empty until TLKF_CheckRegion has run; until then mask() clears every word it is applied to.
REGION_SELECT kfEnbRgn;

namespace {

uint8_t kfTableID = 0;
int (*g_send)(int, const uint8_t*, int, int, int) = duvApl_send;

TimelineSlots& S() { return Timeline_Slots(); }
TlkfEngineSlots& E(int eng) { return Timeline_Slots().engine[eng]; }

// ---- region words ----
REGION_SELECT sel_of(const uint8_t* p, size_t off = 0) {
  // Copied instead of cast, because packet bytes carry no alignment guarantee.
  REGION_SELECT r;
  memcpy(&r, p + off, sizeof r);
  return r;
}
uint16_t w(const REGION_SELECT& r, int i) { return r.word[i]; }
bool has_qde(const REGION_SELECT& r) { return w(r, RW_QDE) != 0; }
bool has_zvk(const REGION_SELECT& r) { return (w(r, RW_ZVK) | w(r, RW_ZVK5)) != 0; }
// Word 4 counts only on request: a selection with nothing but that word names the panel for some
// commands and no engine for the others.
bool has_pnl(const REGION_SELECT& r, bool w4 = false) {
  return (w(r, RW_PNL2) | w(r, RW_PNL3) | (w4 ? w(r, RW_PNL4) : 0)) != 0;
}
// Whether the selection names the engine (the panel with w4 on the rows
// that say so).
bool names(int eng, const REGION_SELECT& r, bool w4) {
  return eng == TLKF_ENG_QDE ? has_qde(r) : eng == TLKF_ENG_ZVK ? has_zvk(r) : has_pnl(r, w4);
}
// The reference engine: DME, else switcher, else panel (with w4); -1 none.
int reference_engine(const REGION_SELECT& ref) {
  // The priority is the numeric order of the engine constants, so renumbering them would change
  // which engine converts keyframe numbers.
  for (int eng = 0; eng < TLKF_ENG_COUNT; ++eng)
    if (names(eng, ref, true)) return eng;
  return -1;
}
// w0, w1, w5, w2, w3 ANDed with the writable regions.
constexpr int kMasked[] = {RW_QDE, RW_ZVK, RW_ZVK5, RW_PNL2, RW_PNL3};
// Word 4 is not in the default list and passes through unmasked. Example: a word 0x00FF with
// writable bits 0x0F0F becomes 0x000F.
void mask(REGION_SELECT* r, std::initializer_list<int> words = {RW_QDE, RW_ZVK, RW_ZVK5, RW_PNL2, RW_PNL3}) {
  for (int i : words) r->word[i] &= kfEnbRgn.word[i];
}

// ---- routing ----
enum : uint8_t { QDE = 1 << TLKF_ENG_QDE, ZVK = 1 << TLKF_ENG_ZVK, PNL = 1 << TLKF_ENG_PNL, W4 = 0x80 };

// The engine handlers of one command, for each engine the flags allow
// and the selection names.
void route(int cmd, const uint8_t* p, uint8_t engines) {
  const REGION_SELECT sel = sel_of(p);
  // The flags are tested as 1 << engine, while W4 sits in the top bit and only widens the panel's
  // test. Handlers get the packet as it came, not masked by the writable regions.
  for (int eng = 0; eng < TLKF_ENG_COUNT; ++eng) {
    if (!(engines & (1 << eng)) || !names(eng, sel, engines & W4)) continue;
    if (TlCmdHandler h = E(eng).recv[cmd]) h(p);
  }
}
// Fixing command and flags at compile time gives route() the plain function pointer type the
// handler table needs.
template <int Cmd, uint8_t Engines>
void plain(const uint8_t* p) {
  route(Cmd, p, Engines);
}

// Commands 10 to 12: kind at 24, from and to keyframe numbers after it.
template <int Cmd>
void tlkf_recv_fromto(const uint8_t* p) {
  // The numbers start at 26 for modify and at 25 for delete and copy. The odd offset is why they
  // are copied out with memcpy.
  const size_t at = Cmd == 10 ? 26 : 25;  // the modify mode byte comes first
  int32_t from = 0, to = 0;
  int fromFlag = 0, toFlag = 0;
  // Only kind 2 needs a conversion; for other kinds the engines get zero positions along with the
  // packet itself.
  if (p[24] == 2) {
    const int ref = reference_engine(sel_of(p, 12));
    if (ref < 0 || !E(ref).CvtKfToTime) return;
    uint16_t kf[2];
    memcpy(kf, p + at, 4);
    // Both numbers must convert before any engine is called, so a failed conversion leaves all
    // engines untouched.
    if (!E(ref).CvtKfToTime(p, kf[0], &from, &fromFlag) || !E(ref).CvtKfToTime(p, kf[1], &to, &toFlag)) return;
  }
  const REGION_SELECT sel = sel_of(p);
  for (int eng = 0; eng < TLKF_ENG_COUNT; ++eng)
    if (names(eng, sel, true) && E(eng).RecvFromTo) E(eng).RecvFromTo(Cmd, p, from, fromFlag, to, toFlag);
}

// Commands 18 and 19: the reference engine converts, every engine goes.
template <int Cmd>
void recv_goto_trim(const uint8_t* p) {
  // The reference selection is the second one in the packet, at byte 12; the engines to move come
  // from the first, at byte 0.
  const int ref = reference_engine(sel_of(p, 12));
  if (ref < 0) return;
  auto cvt = Cmd == 18 ? E(ref).CvtGotoKf : E(ref).CvtTrimKf;
  int32_t pos = 0;
  int flag = 0;
  if (!cvt || !cvt(p, &pos, &flag)) return;
  const REGION_SELECT sel = sel_of(p);
  // Each engine gets the same delay, the largest lead time among the engines named without word 4.
  const int delay = static_cast<int>(getMaxDelay(&sel, nullptr));
  for (int eng = 0; eng < TLKF_ENG_COUNT; ++eng) {
    if (!names(eng, sel, true)) continue;
    // The panel has its own trim; the processors trim by going to the
    // trimmed position.
    auto h = (Cmd == 19 && eng == TLKF_ENG_PNL) ? E(eng).RecvTrimKf : E(eng).RecvGotoKf;
    if (h) h(p, pos, flag, delay);
  }
}

// The panel takes no part in this command. The physical selection is converted once for both
// processors and stays zero when no converter is bound.
void TLKF_RecvLoop(const uint8_t* p) {
  const REGION_SELECT sel = sel_of(p);
  PHS_REGION_SELECT phs{};
  if (S().cvtLogToPhs) S().cvtLogToPhs(&sel, &phs);
  for (int eng : {TLKF_ENG_QDE, TLKF_ENG_ZVK})
    if (names(eng, sel, false) && E(eng).RecvLoop) E(eng).RecvLoop(p, &phs);
}

// The routing handlers by name: the engines each one reaches.
constexpr TlCmdHandler TLKF_RecvStore = plain<2, QDE | ZVK | PNL | W4>;
constexpr TlCmdHandler TLKF_RecvRegUndo = plain<4, QDE | ZVK | PNL | W4>;
// Without W4, as here, a selection that holds only word 4 does not reach the panel.
constexpr TlCmdHandler TLKF_RecvConstDur = plain<5, QDE | ZVK | PNL>;
constexpr TlCmdHandler TLKF_RecvEffDur = plain<6, QDE | ZVK | PNL>;
constexpr TlCmdHandler TLKF_RecvEffDelay = plain<7, QDE | ZVK | PNL | W4>;
constexpr TlCmdHandler TLKF_RecvKfDur = plain<8, QDE | ZVK | PNL>;
constexpr TlCmdHandler TLKF_RecvInsert = plain<9, QDE | ZVK | PNL | W4>;
constexpr TlCmdHandler TLKF_RecvModify = tlkf_recv_fromto<10>;
constexpr TlCmdHandler TLKF_RecvDelete = tlkf_recv_fromto<11>;
constexpr TlCmdHandler TLKF_RecvCopy = tlkf_recv_fromto<12>;
constexpr TlCmdHandler TLKF_RecvPaste = plain<13, QDE | ZVK | PNL | W4>;
constexpr TlCmdHandler TLKF_RecvUndo = plain<15, QDE | ZVK | PNL | W4>;
constexpr TlCmdHandler TLKF_RecvPause = plain<16, QDE | ZVK | PNL>;
constexpr TlCmdHandler TLKF_RecvGotoTc = plain<17, QDE | ZVK | PNL | W4>;
constexpr TlCmdHandler TLKF_RecvGotoKf = recv_goto_trim<18>;
constexpr TlCmdHandler TLKF_RecvTrimKf = recv_goto_trim<19>;
constexpr TlCmdHandler TLKF_RecvRunDir = plain<22, QDE | ZVK | PNL>;
// No PNL flag: panel words in the selection are ignored for this command.
constexpr TlCmdHandler TLKF_RecvNormRev = plain<23, QDE | ZVK>;
constexpr TlCmdHandler TLKF_RecvEffLoop = plain<24, QDE | ZVK>;
constexpr TlCmdHandler TLKF_RecvStopNext = plain<25, QDE | ZVK | PNL>;
constexpr TlCmdHandler TLKF_RecvFF = plain<28, QDE | ZVK | PNL | W4>;
constexpr TlCmdHandler TLKF_RecvEffDiss = plain<31, QDE | ZVK>;

// The handlers of commands 0..32 (null: no handler).
const TlCmdHandler kHandlers[33] = {
    TLKF_RecvRegionSel,  // 0
    TLKF_RecvRefRgnSel,  // 1
    TLKF_RecvStore,      // 2
    TLKF_RecvRecall,     // 3
    TLKF_RecvRegUndo,    // 4
    TLKF_RecvConstDur,   // 5
    TLKF_RecvEffDur,     // 6
    TLKF_RecvEffDelay,   // 7
    TLKF_RecvKfDur,      // 8
    TLKF_RecvInsert,     // 9
    TLKF_RecvModify,     // 10
    TLKF_RecvDelete,     // 11
    TLKF_RecvCopy,       // 12
    TLKF_RecvPaste,      // 13
    nullptr,             // 14
    TLKF_RecvUndo,       // 15
    TLKF_RecvPause,      // 16
    TLKF_RecvGotoTc,     // 17
    TLKF_RecvGotoKf,     // 18
    TLKF_RecvTrimKf,     // 19
    TLKF_RecvRun,        // 20
    TLKF_RecvFader,      // 21
    TLKF_RecvRunDir,     // 22
    TLKF_RecvNormRev,    // 23
    TLKF_RecvEffLoop,    // 24
    TLKF_RecvStopNext,   // 25
    TLKF_RecvStop,       // 26
    TLKF_RecvRewind,     // 27
    TLKF_RecvFF,         // 28
    TLKF_RecvJogCtl,     // 29
    nullptr,             // 30
    TLKF_RecvEffDiss,    // 31
    TLKF_RecvLoop,       // 32
};

// ---- auto execution ----
// The engines' auto execution for the words given; an empty slot takes
// the record.
int engine_autox(int eng, KfAutoxInf_t* rec) { return E(eng).AutoExecute ? E(eng).AutoExecute(rec) : 1; }
// The selection picks the engines, but each gets the whole record. Results are dropped here; only
// state_panel_ready waits for one.
void call_engines(const REGION_SELECT& by, KfAutoxInf_t* rec) {
  for (int eng = 0; eng < TLKF_ENG_COUNT; ++eng)
    if (names(eng, by, false)) engine_autox(eng, rec);
}
// Leaves endDevices and endWatch alone, since TLKF_AutoExecEnd goes on watching after the sequence
// has ended.
void stop_autox(KfAutoxInf_t* rec) {
  rec->mode = 0;
  rec->state = 0;
}
// True when this field's parity is the one waited for.
bool parity_is(int parity, uint64_t bit) { return static_cast<uint64_t>(parity & 1) == (bit & 1); }
REGION_SELECT panel_only(const REGION_SELECT& r) {
  REGION_SELECT p{};
  p.word[RW_PNL2] = r.word[RW_PNL2];
  p.word[RW_PNL3] = r.word[RW_PNL3];
  return p;
}
// A delay of 2 returns false twice and true on the third call; a delay of 0 returns true at once.
bool wait_out(KfAutoxInf_t* rec) {
  if (rec->wait < rec->delay) {
    ++rec->wait;
    return false;
  }
  return true;
}

void state_panel_ready(KfAutoxInf_t* rec) {
  mask(&rec->sel, {RW_PNL2, RW_PNL3});
  // Taken after the mask, so panel regions that are not writable count as absent.
  const bool pnl = has_pnl(rec->sel);
  REGION_SELECT only = panel_only(rec->sel);
  if (rec->recallKind == 1 && pnl) {
    // Returning with the state unchanged is what makes the next field repeat state 7.
    if (!engine_autox(TLKF_ENG_PNL, rec)) return;  // the panel engine is not ready: again next field
    // The count shortens the wait before a run: 3 gives a delay of 5 fields, 10 gives none. With
    // no rewind function bound it stays 0 and the delay is the full 8.
    int32_t count = 0;
    if (S().TL_MakeRewData && S().TL_MakeRewData(&only, &count) == 1) {
      if (S().TL_StartRunData) S().TL_StartRunData(&only, count);
      if (S().notifyGpiOutAction) S().notifyGpiOutAction(11, 0);
    }
    // A rewind whose pre-roll lies beyond 8 fields waits for nothing.
    rec->delay = count < 8 ? static_cast<uint64_t>(8 - count) : 0;
    rec->wait = 0;
  } else {
    if (rec->recallKind != 1 && pnl && S().TL_RecallDataSet) S().TL_RecallDataSet(&only);
    // Setting the delay to the count already reached lets state 8 pass on its first call.
    rec->delay = rec->wait;
  }
  // A recall without the run flag ends here; with it the sequence continues to the run states.
  if (rec->mode & KFAX_RUN)
    rec->state = 8;
  else
    stop_autox(rec);
}

// Run data is made from the snapshot, while the start count and the result go into the live record
// that state_start reads. Any result but 1, or an unbound function, ends the sequence.
void state_run(KfAutoxInf_t* rec) {
  mask(&rec->sel);
  rec->runResult = static_cast<uint8_t>(
      S().TL_MakeRunData ? S().TL_MakeRunData(&kfAutoxInf_RunReg, &rec->startCount, rec->runKind) : 0);
  if (rec->runResult != 1) {
    stop_autox(rec);
    return;
  }
  call_engines(rec->sel, rec);
  rec->state = 10;
}

void state_start(KfAutoxInf_t* rec, int parity) {
  if (rec->runResult != 1) {
    stop_autox(rec);
    return;
  }
  // Starts on the parity opposite to the count's low bit: a start count of 4 waits for an odd
  // field. States 2 and 5 wait for equal parity instead.
  if (parity_is(parity, static_cast<uint64_t>(rec->startCount))) return;
  if (S().TL_StartRunData) S().TL_StartRunData(&rec->sel, rec->startCount);
  // Arms the end watch only when there are devices to wait for.
  if (rec->endDevices) rec->endWatch = 1;
  if (S().Gpi_Trigger_SetRunFlag) S().Gpi_Trigger_SetRunFlag();
  // A run that is part of a recall has other mode bits set and gives no such notice. The test must
  // come before stop_autox, which clears the mode.
  if ((rec->mode & ~KFAX_RUN) == 0 && S().notifyGpiOutAction) S().notifyGpiOutAction(9, 0);
  stop_autox(rec);
}

// State 2: the shot box groups, timed to the slowest processor.
void state_groups(KfAutoxInf_t* rec, int parity) {
  mask(&rec->sel);
  mask(&rec->group[KFAX_GRP_QDE].uni, {RW_QDE});
  mask(&rec->group[KFAX_GRP_ZVK].uni, {RW_ZVK, RW_ZVK5});
  mask(&rec->group[KFAX_GRP_PNL].uni, {RW_PNL2, RW_PNL3});
  mask(&rec->group[KFAX_GRP_SS].uni, {RW_QDE, RW_ZVK, RW_ZVK5});
  mask(&rec->kss.uni, {RW_ZVK, RW_ZVK5});
  // Worked out again on each field spent waiting for parity, so a changed lead time is picked up.
  rec->delay = getMaxDelay(&rec->sel, &rec->group[KFAX_GRP_SS].uni);
  // Must precede the engine calls, so that the snapshot holds the masked selection without
  // anything they write to the record.
  kfAutoxInf_RunReg = *rec;
  // Stays in state 2 until the field parity equals the delay's low bit; a delay of 9 goes on an
  // odd field.
  if (!parity_is(parity, rec->delay)) return;
  // The group selections decide here which engines are called, not the overall selection.
  if (has_qde(rec->group[KFAX_GRP_QDE].uni)) engine_autox(TLKF_ENG_QDE, rec);
  if (has_zvk(rec->group[KFAX_GRP_ZVK].uni)) engine_autox(TLKF_ENG_ZVK, rec);
  if (has_pnl(rec->group[KFAX_GRP_PNL].uni)) engine_autox(TLKF_ENG_PNL, rec);
  const REGION_SELECT& ss = rec->group[KFAX_GRP_SS].uni;
  if (has_qde(ss) || has_zvk(ss) || has_pnl(ss)) TLSS_AutoExecute(rec);
  if (has_zvk(rec->kss.uni)) TLKSS_AutoExecute(rec);
  // State 6 must count the whole delay from this field on.
  rec->wait = 0;
  rec->state = 6;
}

// ---- send step ----
struct ReadCost {
  // Compared with the command id that TLKF_SetSendBuf stored in the entry.
  uint8_t id;
  uint16_t bytes;
};
// TLKF_GetSendCmdLen searches this for entries that pass TLKF_ChkCmd with 0. An id without a row
// counts with its packet length.
constexpr ReadCost kReadCost[] = {
    {0, 66},   {2, 423},   {4, 423},  {13, 423},  {3, 54},   {8, 54},    {9, 30},   {17, 30},   {10, 42},
    {11, 42},  {16, 126},  {18, 18},  {29, 78},   {30, 511}, {190, 511}, {42, 33},  {202, 33},  {43, 154},
    {203, 154}, {44, 19},  {204, 19}, {46, 20},   {206, 20}, {47, 105},  {207, 105},
};

// Trigger byte, bit, and the receive-map items it marks as changed.
struct MapClear {
  uint8_t byte, bit;
  // Bits to clear in the 64-bit map; 0xC000, for instance, clears bits 14 and 15.
  uint64_t items;
};
// Rows may share an item: bit 8 is cleared by byte 3 bit 6 as well as by byte 4 bit 1.
constexpr MapClear kMapClear[] = {
    {0, 2, 0x20000}, {0, 3, 0xC000}, {0, 4, 0x40000}, {1, 1, 0x10000}, {1, 2, 0x20},  {1, 3, 0x40},
    {2, 0, 0x2006},  {2, 1, 0x800},  {2, 2, 0x80},    {3, 5, 0x80000}, {3, 6, 0x1118}, {4, 1, 0x100},
    {4, 2, 0x200},   {4, 3, 0x400},
};

// Stops jogged regions when jog commands cease. Counted from the last command, calls one to four
// raise the counter, the fifth sets state 2 and the sixth sends the stop; a new jog command before
// that starts the count again.
void jog_watchdog() {
  KfSpdCtlInf_t& j = kfSpdCtlInf;
  if (j.state == 1) {
    // Four silent cycles; the stop goes in the next one.
    if (j.counter < 4)
      ++j.counter;
    else
      j.state = 2;
    return;
  }
  if (j.state != 2) return;
  uint8_t stop[12];
  // The stop packet is the 12 selection bytes alone, which is what route() reads to choose the
  // engines.
  memcpy(stop, &j.sel, sizeof stop);
  TLKF_RecvStop(stop);
  // Without this the next jog would add to the old regions, and its stop would reach those as
  // well.
  for (int i : kMasked) j.sel.word[i] = 0;
  j.state = 0;
}

template <typename F>
void each_engine(F f) {
  for (int eng = 0; eng < TLKF_ENG_COUNT; ++eng) f(E(eng));
}

}  // namespace

uint8_t TLKF_GetSetupTableID() { return kfTableID; }

void TLKF_LocalInit() {
  // Keeps the low three bits of the address less one, so the id is 0 to 7: address 1 gives 0,
  // address 9 gives 0 again.
  kfTableID = static_cast<uint8_t>((duvCreateAddr("PNL", 'L', 1, System::GetUid()) - 1) & 7);
  kfEnbRgn = REGION_SELECT{};
  // State 0 matches no case in TLKF_AutoExecute, so the sequence is idle after this.
  memset(&kfAutoxInf, 0, sizeof kfAutoxInf);
  memset(&kfAutoxInf_RunReg, 0, sizeof kfAutoxInf_RunReg);
  memset(&kfSpdCtlInf, 0, sizeof kfSpdCtlInf);
  TLKF_SetCurrentFaderStatus(0);
  TLKF_SetCurrentFaderDirection(0);
  each_engine([](TlkfEngineSlots& e) {
    if (e.LocalInit) e.LocalInit();
  });
  if (S().TLKF_DcuLocalInit) S().TLKF_DcuLocalInit();
}

void TLKF_CheckRegion() {
  PHS_REGION_SELECT active{}, writable{};
  if (S().SS_PhsRegionSelect_getActWrtblRgns) S().SS_PhsRegionSelect_getActWrtblRgns(&active, &writable);
  // Cleared first, so that without a converter no region counts as writable. The engines are
  // called after the new set is in place.
  kfEnbRgn = REGION_SELECT{};
  if (S().cvtPhsToLog) S().cvtPhsToLog(&writable, &kfEnbRgn);
  each_engine([&](TlkfEngineSlots& e) {
    if (e.CheckRegion) e.CheckRegion(&active, &writable);
  });
  if (S().TLKF_DcuCheckHost) S().TLKF_DcuCheckHost();
}

void TLKF_TimeSense() {
  each_engine([](TlkfEngineSlots& e) {
    if (e.TimeSense) e.TimeSense();
  });
}

void TLKF_StatusSense(int parity) {
  each_engine([](TlkfEngineSlots& e) {
    if (e.StatusSense) e.StatusSense();
  });
  if (S().TLKF_DcuStatusSense) S().TLKF_DcuStatusSense(parity);
  // The watchdog's cycles are calls of this function, so its rate sets how soon a silent jog is
  // stopped.
  jog_watchdog();
}

void TLKF_FldSendCommand() {
  each_engine([](TlkfEngineSlots& e) {
    if (e.SendCommand) e.SendCommand();
  });
}

void TLKF_QtrSendCommand() {
  if (S().TLKF_DcuSendCommand) S().TLKF_DcuSendCommand();
}

void TLKF_AutoExecEnd() {
  KfAutoxInf_t* rec = &kfAutoxInf;
  if (rec->endWatch == 1) {
    if (S().TLKF_DcuAutoExecEnd) S().TLKF_DcuAutoExecEnd(rec);
    // Goes on watching while device bits remain. Once they are gone, for example through
    // TLKF_AutoExecEndCancel, the watch is dropped.
    if (rec->endDevices) return;
  }
  rec->endWatch = 0;
}

// A recall enters at state 3 and a run at 9. States 1 and 2 are a second way in, for the shot box
// groups, and join the recall path at 6. From 7 the sequence either ends or goes through 8, 9 and
// 10 to the start.
void TLKF_AutoExecute(int parity) {
  KfAutoxInf_t* rec = &kfAutoxInf;
  switch (rec->state) {
    case 1:
      mask(&rec->sel);
      // Reaches every engine with writable regions, not just those in the record's selection.
      call_engines(kfEnbRgn, rec);
      rec->state = 2;
      break;
    case 2:
      state_groups(rec, parity);
      break;
    case 3:
      rec->state = 4;
      break;
    case 4:
      mask(&rec->sel);
      call_engines(rec->sel, rec);
      rec->state = 5;
      break;
    case 5:
      mask(&rec->sel);
      rec->delay = getMaxDelay(&rec->sel, nullptr);
      kfAutoxInf_RunReg = *rec;
      // Leaving the state at 5 makes the next field compute the delay and take the snapshot again.
      if (!parity_is(parity, rec->delay)) break;
      call_engines(rec->sel, rec);
      rec->wait = 0;
      rec->state = 6;
      break;
    case 6:
      // With a delay of 9, nine calls count, the tenth sets state 7 and the eleventh handles the
      // panel.
      if (wait_out(rec)) rec->state = 7;
      break;
    case 7:
      state_panel_ready(rec);
      break;
    case 8:
      if (wait_out(rec)) rec->state = 9;
      break;
    case 9:
      state_run(rec);
      break;
    case 10:
      state_start(rec, parity);
      break;
    default:
      break;
  }
}

// The packet must be in the entry before this call, because the command id is read from it. The
// delay takes effect only when the extra flags include KFSB_DELAYED.
void TLKF_SetSendBuf(uint8_t extra, uint64_t delay, uint64_t length, KfSendBuf_t* e, uint16_t reg) {
  if (!e) return;
  e->state = static_cast<uint8_t>(extra | KFSB_USED | KFSB_SEND);
  e->retry = 0;
  e->wait = 0;
  e->delay = delay;
  e->reg = reg;
  const int id = TLKF_GetCmdID(e->packet, length < sizeof e->packet ? length : sizeof e->packet);
  e->cmdId = static_cast<uint8_t>(id < 0 ? 0 : id);
  // Stored as given, even when too long; TLKF_Send refuses such an entry.
  e->length = length;
}

// Call repeatedly for each entry; returns the bytes sent by this call, or 0 while the entry is
// delayed, waiting or dropped.
int TLKF_Send(int host, int type, KfSendBuf_t* e) {
  if (!e) return 0;
  // Has to come before the copy below, whose buffer is only as large as the packet array.
  if (e->length > sizeof e->packet) {
    flog2("tl", WARN_PFX "keyframe send entry of %llu bytes dropped (at most %zu)\n",
          static_cast<unsigned long long>(e->length), sizeof e->packet);
    e->state = 0;
    return 0;
  }
  const uint8_t* pk = e->packet;
  // Dual link: the switcher's setup packets for the DME pairs.
  if (S().KF_zvkCmd_SetupSys_Ope_3GMode && S().KF_zvkCmd_SetupSys_Ope_3GMode() && pk[0] == 8 && pk[3] == 0x82 &&
      ((pk[4] | pk[5]) == 0x53 || (pk[4] | pk[5]) == 0x50)) {
    // Changes the host for this call only; the entry keeps no trace of it, so each retry decides
    // again.
    if (host == 3) host = 131;
    if (host == 4) host = 132;
  }
  if (e->state & KFSB_SEND) {
    // A delay of 2 uses up two calls, and the third sends.
    if (e->state & KFSB_DELAYED) {
      if (e->delay) {
        --e->delay;
        return 0;
      }
      e->state &= static_cast<uint8_t>(~KFSB_DELAYED);
    }
    uint8_t copy[sizeof e->packet];
    memcpy(copy, pk, e->length);
    if (g_send(host, copy, static_cast<int>(e->length), type, 0) > 0) {
      // An entry that expects an answer stays in use and starts its wait; any other is free again
      // at once.
      if (e->state & KFSB_ANSWER)
        e->state &= static_cast<uint8_t>(~KFSB_SEND);
      else
        e->state = 0;
      return static_cast<int>(e->length);
    }
    // A refused send falls into the same wait as a missing answer, even for entries that expect
    // none.
    e->state &= static_cast<uint8_t>(~KFSB_SEND);
    return 0;
  }
  // Sixty calls pass, the next sets the send flag again and the one after it sends.
  if (e->wait < 60) {
    ++e->wait;
    return 0;
  }
  // Retry counts 0, 1 and 2 each allow another attempt, so a packet is tried at most four times
  // before its entry is freed.
  if (e->retry > 2) {
    e->state = 0;
  } else {
    e->wait = 0;
    e->state |= KFSB_SEND;
    ++e->retry;
  }
  return 0;
}

void TLKF_SetSendLinkForTest(int (*send)(int, const uint8_t*, int, int, int)) { g_send = send ? send : duvApl_send; }

uint64_t TLKF_GetSendCmdLen(const KfSendBuf_t* e) {
  if (!e) return 0;
  // Limits what the check may read to the packet array, whatever length was stored.
  const size_t n = e->length < sizeof e->packet ? e->length : sizeof e->packet;
  // Such commands count with their table bytes rather than their own size: id 2 counts as 423.
  if (TLKF_ChkCmd(e->packet, n) == 0)
    for (const ReadCost& c : kReadCost)
      if (c.id == e->cmdId) return c.bytes;
  return e->length;
}

void TLKF_RecvRegionSel(const uint8_t* p) {
  const REGION_SELECT sel = sel_of(p);
  PHS_REGION_SELECT phs{};
  if (S().cvtLogToPhs) S().cvtLogToPhs(&sel, &phs);
  // Every engine with a handler is called, including those the selection does not name.
  each_engine([&](TlkfEngineSlots& e) {
    if (e.RecvRegionSel) e.RecvRegionSel(&phs, 0);
  });
  if (S().TLKF_SetMenuRunRgn) S().TLKF_SetMenuRunRgn();
}

// The packet is not read; only the menu is told.
void TLKF_RecvRefRgnSel(const uint8_t*) {
  if (S().TLKF_SetMenuRunRgn) S().TLKF_SetMenuRunRgn();
}

void TLKF_RecvRecall(const uint8_t* p) {
  const REGION_SELECT sel = sel_of(p);
  uint16_t reg;
  memcpy(&reg, p + 12, 2);
  const uint8_t kind = p[14], check = p[15];
  if (kind > 2) return;  // the w4 part goes too
  if (has_qde(sel) || has_zvk(sel) || has_pnl(sel)) {
    KfAutoxInf_t* rec = &kfAutoxInf;
    // Kind 2 adds the run flag, which carries the sequence past state 7 into a run.
    rec->mode = kind == 2 ? (KFAX_RECALL | KFAX_RUN) : KFAX_RECALL;
    rec->noReg = 0;
    if (check == 1) {
      bool found = false;
      for (int eng = 0; eng < TLKF_ENG_COUNT; ++eng)
        if (names(eng, sel, false) && E(eng).ChkRegExist && E(eng).ChkRegExist(p)) found = true;
      // Set only when the check was asked for and none of the named engines finds the register.
      rec->noReg = found ? 0 : 1;
    }
    rec->sel = sel;
    rec->reg = static_cast<int16_t>(reg);
    rec->recallKind = kind;
    rec->runKind = 0;
    // Nothing is recalled here; the work starts with the next TLKF_AutoExecute call.
    rec->state = 3;
  }
  // The word 4 part skips the sequence and goes straight to the panel, in addition to any sequence
  // begun above.
  if (w(sel, RW_PNL4) && E(TLKF_ENG_PNL).RecvRecall) E(TLKF_ENG_PNL).RecvRecall(p);
}

void TLKF_RecvRun(const uint8_t* p) {
  const uint8_t kind = p[12];
  if (kind > 1) return;
  KfAutoxInf_t* rec = &kfAutoxInf;
  rec->runKind = kind;
  rec->mode = KFAX_RUN;
  rec->sel = sel_of(p);
  rec->recallKind = 0;
  rec->reg = 0;
  // Enters past the recall states, so no engine delay is waited out first.
  rec->state = 9;
  // Comes last because state_run makes the run data from this copy, not from the live record.
  kfAutoxInf_RunReg = *rec;
}

// Acts at once and leaves the auto execution record alone, unlike the rewind that belongs to a
// recall of kind 1.
void TLKF_RecvRewind(const uint8_t* p) {
  const REGION_SELECT sel = sel_of(p);
  int32_t count = 0;
  if (S().TL_MakeRewData && S().TL_MakeRewData(&sel, &count) == 1) {
    if (S().TL_StartRunData) S().TL_StartRunData(&sel, count);
    if (S().notifyGpiOutAction) S().notifyGpiOutAction(11, 0);
  }
  if (w(sel, RW_PNL4) && E(TLKF_ENG_PNL).RecvRewind) E(TLKF_ENG_PNL).RecvRewind(p);
}

void TLKF_RecvStop(const uint8_t* p) { route(26, p, QDE | ZVK | PNL); }

void TLKF_RecvFader(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p + 24, 2);
  if (TLKF_GetCurrentFaderStatus() != 1) {
    // The fader is picked up only at one of its ends; other positions are ignored until then.
    // Direction 1 means it started at 0xFFFF.
    if (v != 0xFFFF && v != 0) return;
    TLKF_SetCurrentFaderDirection(v == 0xFFFF ? 1 : 0);
    TLKF_SetCurrentFaderStatus(1);
    return;
  }
  const REGION_SELECT asked = sel_of(p);
  // With no status function bound, or a zero answer, the movement is dropped.
  if (!S().TLKF_GetFaderStatus || S().TLKF_GetFaderStatus(&asked) == 0) return;
  const uint8_t dir = TLKF_GetCurrentFaderDirection();
  // Makes the value grow from the end where the move began: starting at 0xFFFF, a raw 0x4000
  // becomes 0xBFFF.
  if (dir == 1) v = static_cast<uint16_t>(~v);
  uint8_t q[26];
  memcpy(q, p, 24);
  memcpy(q + 24, &v, 2);
  const REGION_SELECT sel = sel_of(q);
  for (int eng = 0; eng < TLKF_ENG_COUNT; ++eng)
    if (names(eng, sel, false) && E(eng).RecvFader) E(eng).RecvFader(q, dir);
  // At full travel the direction turns, so moving back counts up from zero again: after reaching
  // 0xFFFF upwards, a raw 0xFFF0 is passed on as 0x000F.
  if (v == 0xFFFF) TLKF_SetCurrentFaderDirection(dir ? 0 : 1);
}

void TLKF_RecvJogCtl(const uint8_t* p) {
  const REGION_SELECT sel = sel_of(p);
  kfSpdCtlInf.state = 1;
  // Regions add up over several jog commands, so that the watchdog's single stop reaches all of
  // them.
  for (int i : kMasked) kfSpdCtlInf.sel.word[i] |= sel.word[i];
  kfSpdCtlInf.counter = 0;
  route(29, p, QDE | ZVK | PNL);
}

void TLKF_BindHandlers() {
  // Commands 14 and 30 have no handler here, and their slots keep what they held.
  for (int c = 0; c < 33; ++c)
    if (kHandlers[c]) Timeline_Slots().cmd[c] = kHandlers[c];
}

void TLKF_RunCmdOut(const REGION_SELECT* sel, const void* run) {
  if (!sel) return;
  for (int eng = 0; eng < TLKF_ENG_COUNT; ++eng)
    if (names(eng, *sel, false) && E(eng).RunCmdOut) E(eng).RunCmdOut(sel, run);
}

void TLKF_RewCmdOut(const REGION_SELECT* sel) {
  if (!sel) return;
  for (int eng = 0; eng < TLKF_ENG_COUNT; ++eng)
    if (names(eng, *sel, false) && E(eng).RewCmdOut) E(eng).RewCmdOut(sel);
}

void TLKF_AutoExecEndCancel(uint16_t devices) { kfAutoxInf.endDevices &= static_cast<uint16_t>(~devices); }

void TLKF_CvtJogPulse(int16_t pulse, uint8_t out[3]) {
  // Every four pulses make a step of 10, with 4 added away from zero. A pulse of 8 gives 24, bytes
  // 00 18; -8 gives -24, bytes FF E8. Adding 3 before the shift rounds negative pulses towards
  // zero.
  const int16_t v = pulse >= 0 ? static_cast<int16_t>((pulse >> 2) * 10 + 4)
                               : static_cast<int16_t>(((pulse + 3) >> 2) * 10 - 4);
  out[0] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  out[1] = static_cast<uint8_t>(v);
  out[2] = 0;
}

void tlkf_clr_recv_map(const uint8_t trigger[5], uint64_t* map) {
  if (!trigger || !map) return;
  for (const MapClear& c : kMapClear)
    if (trigger[c.byte] & (1u << c.bit)) *map &= ~c.items;
}

uint64_t getMaxDelay(const REGION_SELECT* sel, const REGION_SELECT* ssSel) {
  uint64_t d = 0;
  auto take = [&](int v) {
    // Zero and negative lead times never lower the maximum.
    if (v > 0 && static_cast<uint64_t>(v) > d) d = static_cast<uint64_t>(v);
  };
  if (sel) {
    // The processors' lead time is 9 fields until their mirrors say otherwise.
    if (has_qde(*sel)) take(E(TLKF_ENG_QDE).GetDelay ? E(TLKF_ENG_QDE).GetDelay(sel) : 9);
    if (has_zvk(*sel)) take(E(TLKF_ENG_ZVK).GetDelay ? E(TLKF_ENG_ZVK).GetDelay(sel) : 9);
    // An unbound panel engine adds no delay, unlike the processors with their default of 9.
    if (has_pnl(*sel)) take(E(TLKF_ENG_PNL).GetDelay ? E(TLKF_ENG_PNL).GetDelay(sel) : 0);
  }
  // The shot box delay counts only when its own selection names a processor.
  if (ssSel && (has_qde(*ssSel) || has_zvk(*ssSel))) take(TLSS_GetDelay());
  return d;
}

// Relaxed access keeps each byte whole across threads but gives no order between status and
// direction.
uint8_t TLKF_GetCurrentFaderStatus() { return __atomic_load_n(&kfFdrCtlInf.status, __ATOMIC_RELAXED); }
void TLKF_SetCurrentFaderStatus(uint8_t status) { __atomic_store_n(&kfFdrCtlInf.status, status, __ATOMIC_RELAXED); }
uint8_t TLKF_GetCurrentFaderDirection() { return __atomic_load_n(&kfFdrCtlInf.direction, __ATOMIC_RELAXED); }
void TLKF_SetCurrentFaderDirection(uint8_t direction) {
  __atomic_store_n(&kfFdrCtlInf.direction, direction, __ATOMIC_RELAXED);
}
