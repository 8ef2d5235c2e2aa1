// Macro editing.
#include "macro/macro_edit.h"

#include <atomic>

#include "common/flog.h"
#include "common/timecode.h"
#include "macro/macro_buf.h"
#include "macro/macro_mme.h"
#include "macro/macro_record.h"
#include "macro/macro_run.h"
#include "macro/macro_track.h"
#include "menu_if/pnlmacrocmd.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/utl_module.h"
#include "pnu_x_xpt/xpt_links.h"
#include "slots/pnlcmd_slots.h"
#include "snapshot/ss_region.h"

namespace {
// Turns the edits of a macro into keyframe commands for the macro region, sent through the slots
// of g_links, and reports to the menu which events or registers changed. An event operation
// typically reads the edit point and event count or resolves the FROM/TO range, sends its command,
// reports the change, then clears the range entry and unlinks the ten-key. Work that must wait for
// the keyframe engine is parked in the atomics below and finished by the background steps.
// MacroEdit_InstallHooks hands the operations to the panel, menu and recorder tables.
MacroEditLinks g_links;

// Set on the panel threads, taken by "Bkgd": one writer each.
std::atomic<int> g_macro_kfif_pa_request{0};
std::atomic<int> g_macro_kfif_pa_now_kfnum{0};
// The edit point moves after a paste in two stages: the paste arms the request with its starting
// event, then this flag follows with the pasted count. Nothing is sent until both are set.
std::atomic<int> g_macro_kfif_pa_request_in_bkgd{0};
std::atomic<int> g_macro_kfif_pa_paseted_count{0};
// Held from one recall during editing until the background clears it; a recall on edit in between
// does not insert itself.
std::atomic<int> g_macro_kfif_paste_check{0};
std::atomic<int> g_macro_kfif_paste_check_bkgd{0};
std::atomic<int> g_macro_rap_kfbkgd_busy{0};
// Register waiting to be written to the paste buffer; 0 means none.
std::atomic<int> g_macro_rap_reg_num{0};

constexpr int kMacroRegion = 55;
constexpr int kRegDeleteRegion = 68;  // the macro channel's registers in a register delete
constexpr int kEditDelay = 10;        // frames before the first event of a macro register
// Upper end of the changed range after a paste, where the number of pasted events is not yet
// known.
constexpr int kLastEvent = 99;
// Event n lies at n * 20 fields on the macro's timeline.
constexpr int kFieldsPerEvent = 20;
// Separate bits, so one status can hold both: 2 and 4 together give 6.
constexpr int kEventChange = 2, kRegisterChange = 4;
constexpr int kRowEditMode = 4, kRowAutoInsert = 12, kRowWorkChanged = 15;

enum class Range { kDel, kMod, kCopy };

REGION_SELECT macro_region() {
  REGION_SELECT s{};
  SS_RgnGrp_addRgn(&s, kMacroRegion);
  return s;
}

bool valid_reg(int n) { return n >= 1 && n <= 250; }
int edit_point() { return MacroKfCurkfnum(); }
// Argument 0 asks for the work track; a register number asks for that stored register.
int event_count() { return MacroKfEventCounter(0); }

void trace(const char* name) {
  if (DbgEcho_On(ECHO_MCRO)) flog2("mcro", "%s \n", name);
}

// An empty slot is skipped. The region sets passed by pointer are locals of the callers, so a slot
// has to read them before it returns.
template <typename F, typename... A>
void call(F f, A... a) {
  if (f) f(a...);
}

void unlink_tenkey() { call(g_links.linkTo10Key_UnLink); }

void work_changed(int status) {
  Or_PnlMacroCmd_Crnt_WK_Modify_Status(status);
  PnlMacroCmd_SetFlag(kRowWorkChanged);
}

// An event change over events from..to.
void event_change(int from, int to) {
  PnlMacroCmd_SetChange(from, to);
  work_changed(kEventChange);
}

// 1 places the new event after the edit point, 0 ahead of it; paste() uses the same values.
void insert(int where) {
  const REGION_SELECT sel = macro_region();
  call(g_links.TLKF_SendInsert, &sel, uint8_t(where));
}

void paste(int where) {
  const REGION_SELECT sel = macro_region();
  call(g_links.TLKF_SendPaste, &sel, uint8_t(where));
}

// The operation's range from the FROM/TO entry: mode 1 all, 2 from-to,
// otherwise the current event.  False (entry cleared, nothing sent) when
// a from-to range names no event of the work track.
bool range_of(Range which, const char* name, int* mode, int* from, int* to) {
  PnlTkyRange_t r{};
  PnlMacroCmd_GetTenKeyRange(&r);
  const int range_mode = r.mcr_range_state, confirmed = r.kf_link_state;
  auto f = which == Range::kDel ? g_links.devAct_kfDelRange
           : which == Range::kMod ? g_links.devAct_kfModifyRange
                                  : g_links.devAct_kfCopyRange;
  *mode = *from = *to = 0;
  // An empty slot leaves all three at 0, which selects the current event.
  if (f) f(0, mode, from, to, range_mode, confirmed);
  const REGION_SELECT sel = macro_region();
  if (!Pnlmain_IsRange_FromTo(*mode, *from, *to, &sel)) {
    if (DbgEcho_On(ECHO_MCRO)) flog2("mcro", "%s :Cancel(From=%d To=%d)\n", name, *from, *to);
    return false;
  }
  return true;
}

// The events a range names, for the menu.
void range_events(int mode, int from, int to, int* lo, int* hi) {
  // With 8 events and the edit point at 3, mode 1 gives 1..8, mode 2 with a 2-5 entry gives 2..5,
  // and mode 0 gives 3..3.
  if (mode == 1) {
    *lo = 1;
    *hi = event_count();
  } else if (mode == 2) {
    *lo = from;
    *hi = to;
  } else {
    *lo = *hi = edit_point();
  }
}

// Keyframe commands run on "Timeline" once the keyframe engine has the
// recalled register.
void send_delay_deferred(int, int) { macro_set_eff_delay(nullptr, kEditDelay); }
void send_edit_mode_deferred(int mode, int kf) { call(g_links.TL_MacroSndEditMode, uint8_t(mode), int16_t(kf)); }

// `name` shows in the log whether the recall itself or the background step wrote the buffer.
void write_paste(int n, const char* name) {
  call(g_links.kfPasteWriteRegToBuf, kMacroKfChannel, n);
  flog2("mcro", "Copy to Paste in %s.\n", name);
}

bool kf_edit_busy() { return g_links.kfEditBusyCheck && g_links.kfEditBusyCheck(kMacroKfChannel); }
}  // namespace

MacroEditLinks& MacroEdit_Links() { return g_links; }

void macro_set_eff_delay(const REGION_SELECT* sel, int frames) {
  const REGION_SELECT own = macro_region();
  // Timecode {frames, seconds, minutes, hours} in BCD: frames only, hours 1.
  const uint32_t tc = 1u << 24 | uint32_t((frames / 10) % 10) << 4 | uint32_t(frames % 10);
  // 10 frames give 0x01000010 and 0 frames 0x01000000. Only two digits are kept, so frames must
  // stay within 0..99; 120 would be sent as 20.
  call(g_links.TLKF_SendEffDelay, sel ? sel : &own, uint8_t(0), tc);
}

// ---- register operations -----------------------------------------------------------------------

void Macro_Store(int n) {
  // The delay is sent ahead of the store so that the register is stored with it. Afterwards n is
  // both the current and the attached register.
  if (!valid_reg(n)) return;
  call(g_links.NU_StoreMacroStatusInit);
  macro_set_eff_delay(nullptr, kEditDelay);
  const REGION_SELECT sel = macro_region();
  call(g_links.TLKF_SendStore, &sel, uint16_t(n));
  Macro_Region_setCurRegNo(n);
  Macro_SetAttachRegister_WithNoticeMenu(n);
}

void Macro_Delete(int n) {
  if (!valid_reg(n)) return;
  call(g_links.TLKF_SendRegDelete, uint8_t(kRegDeleteRegion), uint16_t(n), uint16_t(n));
  // Whatever still plays the register stops before its cells go: a track
  // running it would otherwise fire callbacks into freed events.
  for (int t = kMmeTrackFirst; t <= kMmeTrackLast; ++t) {
    if (Mme_scanMacroRegUseTrackMap(n, t) != 1) continue;
    Mme_macroFcbStop(t);
    Mme_macroFcbSetKfNumber(t, 0);
    Mme_macroFcbSetKfMax(t, -1);
    Mme_releaseTrack(t);
  }
  if (Macro_Register_getRunRegister() == n && macroFcbGetStatus() != 2) {
    macro_stop();
    macro_fcb_end();
  }
  // The work track still holds the events of a deleted current register, so it is emptied too:
  // position and maximum are reset, the recall is forced, and a delete of mode 1 (all events) is
  // sent with from and to as 0.
  if (n == Macro_Region_GetCurRegNum()) {
    macroFcbSetKfNumber(0);
    macroFcbSetKfMax(-1);
    MacroKfRegRecallForce();
    const REGION_SELECT sel = macro_region();
    call(g_links.TLKF_SendDelete, &sel, &sel, uint8_t(1), uint16_t(0), uint16_t(0));
  }
  work_changed(kRegisterChange);
}

void Macro_UndoStore() {
  call(g_links.NU_StoreMacroStatus);
  const REGION_SELECT sel = macro_region();
  call(g_links.TLKF_SendRegUndo, &sel, uint8_t(0));
  work_changed(kRegisterChange);
}

// Stops playback, chooses the event to edit, recalls n, then turns edit mode on at that event. The
// edit point is chosen before macro_recall because it depends on the position and edit state that
// held until then.
int MacroRecallToEdit(int n, int state) {
  if (!valid_reg(n)) return 0;
  macro_stop();
  MacroClearRunWkBuf();
  Macro_Region_setAttachMode(1);
  // Taken before SetEdit overwrites it: the choice below needs the previous edit mode as well as
  // the new one.
  const PnlMacroCmdView before = PnlMacroCmd_View();
  PnlMacroCmd_SetEdit(state, before.current_event, before.event_count);
  PnlMacroCmd_SetFlag(kRowEditMode);
  const bool current = n == Macro_Region_GetCurRegNum();
  int point;
  if (current && (state == 2 || before.edit_mode == 2)) {
    point = before.current_event;
    work_changed(kRegisterChange);
  } else if (current && Macro_Register_Exist(n)) {
    // Resumes one event before the playing position, never below 0: position 5 gives 4, position 0
    // stays 0.
    const int pos = macroFcbGetKfNumber();
    point = pos > 0 ? pos - 1 : 0;
    work_changed(kRegisterChange);
  } else {
    // A newly recalled register starts at 100, one past the highest event number, in run mode 0,
    // and at 0 in other run modes.
    point = MacroGetRunMode() == 0 ? 100 : 0;
  }
  // The keyframe engine leaves its work track alone when n is its current
  // register already: n may have been filled (a macro file load) since it
  // was opened empty, and the edit would then start from no events and
  // store over the loaded ones.
  if (event_count() == 0 && MacroKfEventCounter(n) > 0) MacroKfRegRecallForce();
  macro_recall(n);
  // A filled register must have reached the keyframe engine before an edit point can be set in it,
  // so edit mode waits in the callback. An empty one has no events to wait for: edit mode goes at
  // once and only the initial delay is deferred.
  if (MacroKfisEmpty(n)) {
    macroKfCmdFcb(n, send_delay_deferred, 0, 0);
    send_edit_mode_deferred(1, point);
  } else {
    macroKfCmdFcb(n, send_edit_mode_deferred, 1, point);
  }
  Macro_Register_setRunRegister(n);
  return 1;
}

// Does nothing while edit mode is still on, so the caller has to leave edit mode first. Auto
// insert ends together with the edit.
void MacroEditSendModeOff() {
  if (Macro_IsEditMode()) return;
  call(g_links.TL_MacroSndEditMode, uint8_t(0), int16_t(0));
  MacroActionClrAutoInsert();
  PnlMacroCmd_SetFlag(kRowAutoInsert);
  work_changed(kRegisterChange);
}

int PnlMacroCmdBuf_EditState(int* reg) {
  const PnlMacroCmdView v = PnlMacroCmd_View();
  if (reg) *reg = v.edit_register;
  return v.edit_mode;
}

// ---- event operations --------------------------------------------------------------------------

int MacroEventNextKF() {
  trace(__func__);
  const REGION_SELECT sel = macro_region();
  call(g_links.TL_MacroSndExecCtrl, uint8_t(1));
  call(g_links.TLKF_SendTrimKf, &sel, &sel, uint16_t(1), uint8_t(2));
  unlink_tenkey();
  return 1;
}

int MacroEventPrevKF() {
  trace(__func__);
  // Edit point 0 has nothing before it, so no trim is sent; the ten-key is still unlinked and the
  // result is still 1.
  if (edit_point() != 0) {
    const REGION_SELECT sel = macro_region();
    call(g_links.TL_MacroSndExecCtrl, uint8_t(1));
    // The step of -1 travels as 0xFFFF in the 16-bit argument.
    call(g_links.TLKF_SendTrimKf, &sel, &sel, uint16_t(-1), uint8_t(1));
  }
  unlink_tenkey();
  return 1;
}

int MacroEventDel() {
  trace(__func__);
  int mode, from, to, lo, hi;
  if (!range_of(Range::kDel, __func__, &mode, &from, &to)) return unlink_tenkey(), 0;
  // Worked out before the delete is sent, since the command can change the edit point and count it
  // reads.
  range_events(mode, from, to, &lo, &hi);
  const REGION_SELECT sel = macro_region();
  call(g_links.TLKF_SendDelete, &sel, &sel, uint8_t(mode), uint16_t(from), uint16_t(to));
  // Sent again because the delete may have removed the first event, and the delay belongs in front
  // of whichever event is now first.
  macro_set_eff_delay(nullptr, kEditDelay);
  // Events behind the deleted ones move up, so the change runs from the first deleted event to the
  // end and not just over the range.
  event_change(lo, event_count());
  clear_from_to();
  unlink_tenkey();
  return 1;
}

int MacroEventAppend() {
  trace(__func__);
  // Read before the insert so that count + 1 names the new last event: appending at 3 of 8 reports
  // 3..9.
  const int cur = edit_point(), count = event_count();
  insert(1);
  event_change(cur, count + 1);
  unlink_tenkey();
  return 1;
}

int MacroEventInsert() {
  trace(__func__);
  const int cur = edit_point(), count = event_count();
  // At edit point 0 the event goes ahead of the first one, where the delay lies. The delay is
  // therefore 0 while the insert is sent and is put back after it; the three commands must keep
  // this order.
  if (cur == 0) {
    macro_set_eff_delay(nullptr, 0);
    insert(0);
    macro_set_eff_delay(nullptr, kEditDelay);
  } else {
    insert(0);
  }
  event_change(cur, count + 1);
  unlink_tenkey();
  return 1;
}

namespace {
int modify(int shift, const char* name) {
  trace(name);
  int mode, from, to, lo, hi;
  if (!range_of(Range::kMod, name, &mode, &from, &to)) return unlink_tenkey(), 0;
  range_events(mode, from, to, &lo, &hi);
  const REGION_SELECT sel = macro_region();
  call(g_links.TLKF_SendModify, &sel, &sel, uint8_t(mode), uint8_t(shift), uint16_t(from), uint16_t(to));
  // No event moves in a modify, so only the range itself is reported.
  event_change(lo, hi);
  clear_from_to();
  unlink_tenkey();
  return 1;
}
}  // namespace

int MacroEventMod() { return modify(0, __func__); }
int MacroEventShiftMod() { return modify(1, __func__); }

// Leaves the work track as it is, so no change is reported, and unlike the other range operations
// it keeps the range entry and the ten-key link.
int MacroEventCopy() {
  trace(__func__);
  int mode, from, to;
  if (!range_of(Range::kCopy, __func__, &mode, &from, &to)) return 0;
  const REGION_SELECT sel = macro_region();
  call(g_links.TLKF_SendCopy, &sel, &sel, uint8_t(mode), uint16_t(from), uint16_t(to));
  return 1;
}

int MacroEventPaste() {
  trace(__func__);
  const int cur = edit_point();
  if (cur >= 1) {
    paste(1);
  } else {
    macro_set_eff_delay(nullptr, 0);
    paste(0);
    macro_set_eff_delay(nullptr, kEditDelay);
    // Arms the move of the edit point behind the pasted events; the 0 says that none stood before
    // them.
    MacroKfPASetRequest(0);
  }
  event_change(cur, kLastEvent);
  clear_from_to();
  unlink_tenkey();
  return 1;
}

int MacroEventShiftPaste() {
  trace(__func__);
  if (edit_point() == 0) {
    macro_set_eff_delay(nullptr, 0);
    paste(0);
    macro_set_eff_delay(nullptr, kEditDelay);
  } else {
    paste(0);
  }
  // The macro goes in ahead of the edit point, so the whole track is reported as changed.
  event_change(1, kLastEvent);
  clear_from_to();
  unlink_tenkey();
  return 1;
}

// The bare insert for MacroRecallOnEdit, which deals with the delay itself; unlike
// MacroEventInsert it leaves the delay and the ten-key alone.
void macro_event_insert_force() {
  const int cur = edit_point(), count = event_count();
  insert(0);
  event_change(cur, count + 1);
}

void MacroRecallOnEdit(int n) {
  // The register being edited is not pasted into itself.
  if (n == Macro_Region_GetCurRegNum()) return;
  // Loads the paste buffer even when auto insert is off, so a later manual paste can use the
  // register.
  MacroRAPMain(n);
  // The order matters: the paste check request also sets its flag, so it may run only once auto
  // insert is known to be on. A recall that finds the flag already set stops here.
  if (MacroActionStsAutoInsert() != 1 || MacroKfIsPasteCheckRequest() != 0) return;
  // With no recorded event to combine, the macro is pasted alone and the attach mode does not
  // matter.
  if (MacroNonUseCurrentBuf()) {
    MacroEventPaste();
    return;
  }
  switch (Macro_Region_getAttachMode()) {
    case 2:  // Post: the recorded event first, then the macro
      if (MacroCWBSetWritePointer() < 0) return;
      if (edit_point() == 0) {
        const int cur = edit_point();
        macro_event_insert_force();
        paste(1);
        event_change(cur, kLastEvent);
        clear_from_to();
        macro_set_eff_delay(nullptr, kEditDelay);
        // The recorded event already stands in front of the pasted ones, hence 1: with 4 events
        // pasted, the edit point goes to 1 + 4 + 1 = 6.
        MacroKfPASetRequest(1);
      } else {
        MacroEventAppend();
      }
      return;
    case 4:  // Pre: the macro first, then the recorded event
      if (MacroCWBSetWritePointer() < 0) return;
      if (edit_point() >= 1) {
        MacroEventPaste();
        MacroEventAppend();
      } else {
        macro_event_insert_force();
        MacroEventShiftPaste();
        // MacroEventShiftPaste arms no move of the edit point, so it is done here, counting the
        // recorded event as 1.
        MacroKfPASetRequest(1);
      }
      return;
    case 1:
      MacroEventPaste();
      return;
    default:
      return;
  }
}

// The arguments are not read. The event is appended only with edit mode and auto insert on, a
// current register other than 0 and the current buffer in use.
void Macro_InsertAuto(const uint8_t*, int) {
  if (!Macro_IsEditMode() || MacroActionStsAutoInsert() != 1 || Macro_Region_GetCurRegNum() == 0) return;
  if (MacroNonUseCurrentBuf()) return;
  if (MacroCWBSetWritePointer() < 0) return;  // full: the event is not inserted
  MacroEventAppend();
}

// ---- background steps ----------------------------------------------------------------------------

void MacroKfIfPasteAdjustProcess() {
  // Until the paste has been reported and the engine is free, the request stays armed and is tried
  // again at the next call.
  if (!g_macro_kfif_pa_request || !g_macro_kfif_pa_request_in_bkgd || kf_edit_busy()) return;
  g_macro_kfif_pa_request = 0;
  g_macro_kfif_pa_request_in_bkgd = 0;
  // The event after the last pasted one: 4 events pasted at the start give 0 + 4 + 1 = 5, which is
  // 100 fields.
  const int event = g_macro_kfif_pa_now_kfnum + g_macro_kfif_pa_paseted_count + 1;
  uint32_t tc = 0;
  TcCnvFieldHMSF(&tc, event * kFieldsPerEvent, uint8_t(sysGetSystemTCRef()));
  // The top byte, the hours, is forced to 1, the same base the effect delay uses.
  tc = (tc & 0x00FFFFFFu) | 1u << 24;
  const REGION_SELECT sel = macro_region();
  call(g_links.TLKF_SendGotoTc, &sel, uint8_t(0), tc);
}

void MacroKfPASetRequest(int event) {
  g_macro_kfif_pa_now_kfnum = event;
  g_macro_kfif_pa_request = 1;
}

void MacroKfPASetRequestInBkgd(int count) {
  if (!g_macro_kfif_pa_request) return;
  // The count is stored before the flag, because the background reads it as soon as it sees the
  // flag. A count with no armed request is dropped.
  g_macro_kfif_pa_paseted_count = count;
  g_macro_kfif_pa_request_in_bkgd = 1;
}

// Test and set are one atomic exchange, so of two simultaneous callers only one gets 0.
int MacroKfIsPasteCheckRequest() { return g_macro_kfif_paste_check.exchange(1) ? -1 : 0; }
int MacroKfIsPasteCheckRequested() { return g_macro_kfif_paste_check; }
void MacroKfPasteCheckRequestBkgd() { g_macro_kfif_paste_check_bkgd = 1; }

void MacroKfPasteCheckBkgd() {
  if (!g_macro_kfif_paste_check_bkgd || kf_edit_busy()) return;
  // Clearing both flags lets the next recall on edit insert itself again.
  g_macro_kfif_paste_check_bkgd = 0;
  g_macro_kfif_paste_check = 0;
}

void MacroRAPMain(int n) {
  // Writes at once only when the background is not busy and no earlier recall is waiting;
  // otherwise the number is parked for MacroRAPBkgd.
  if (!g_macro_rap_kfbkgd_busy && !g_macro_rap_reg_num) {
    write_paste(n, __func__);
    return;
  }
  // The background writes it once free; a later recall replaces the one
  // still waiting, so the operator's last recall is the one pasted.
  if (n < 251) g_macro_rap_reg_num = n;
}

void MacroRAPBkgd() {
  // Taking and clearing in one step keeps a recall parked at the same moment from being lost. The
  // busy flag is not tested here, so the caller must choose a point where the paste buffer may be
  // written.
  const int n = g_macro_rap_reg_num.exchange(0);
  if (n) write_paste(n, __func__);
}

void MacroRAPSetKfBkgdBusy() { g_macro_rap_kfbkgd_busy = 1; }
void MacroRAPUnsetKfBkgdBusy() { g_macro_rap_kfbkgd_busy = 0; }

void MacroEdit_ResetForTest() {
  // Empties the slots this code calls; the entries MacroEdit_InstallHooks made in other tables
  // stay.
  g_links = MacroEditLinks{};
  for (auto* f : {&g_macro_kfif_pa_request, &g_macro_kfif_pa_now_kfnum, &g_macro_kfif_pa_request_in_bkgd,
                  &g_macro_kfif_pa_paseted_count, &g_macro_kfif_paste_check, &g_macro_kfif_paste_check_bkgd,
                  &g_macro_rap_kfbkgd_busy, &g_macro_rap_reg_num})
    *f = 0;
}

// ---- installer -------------------------------------------------------------------------------------

void MacroEdit_InstallHooks() {
  // The tables differ in their slot types: lambdas drop the int result or turn it into a bool, and
  // functions that already match are stored directly.
  XptLinks& x = Xpt_Links();
  x.MacroEventNextKF = [] { MacroEventNextKF(); };
  x.MacroEventPrevKF = [] { MacroEventPrevKF(); };
  x.MacroEventAppend = [] { MacroEventAppend(); };
  x.MacroEventMod = [] { MacroEventMod(); };
  x.MacroEventDel = [] { MacroEventDel(); };
  x.MacroEditSendModeOff = MacroEditSendModeOff;
  x.MacroRecallOnEdit = MacroRecallOnEdit;
  x.PnlMacroCmdBuf_EditState = PnlMacroCmdBuf_EditState;
  x.MacroRecallToEdit = MacroRecallToEdit;
  x.Macro_Delete = Macro_Delete;
  x.Macro_Store = Macro_Store;
  PnlCmdLinks& k = PnlCmd_Links();
  k.MacroRecallToEdit = MacroRecallToEdit;
  k.MacroEventInsert = MacroEventInsert;
  k.MacroEventAppend = MacroEventAppend;
  k.MacroEventMod = MacroEventMod;
  k.MacroEventDel = MacroEventDel;
  k.MacroEventPrevKF = MacroEventPrevKF;
  k.MacroEventNextKF = MacroEventNextKF;
  EffLinks& e = Eff_Links();
  // False tells the caller that the range was refused and nothing was copied.
  e.MacroEventCopy = [] { return MacroEventCopy() != 0; };
  e.MacroEventPaste = [] { MacroEventPaste(); };
  e.MacroEventShiftPaste = [] { MacroEventShiftPaste(); };
  e.MacroEventDel = [] { return MacroEventDel() != 0; };
  e.MacroEventMod = [] { return MacroEventMod() != 0; };
  e.MacroEventShiftMod = [] { return MacroEventShiftMod() != 0; };
  e.MacroEventAppend = [] { MacroEventAppend(); };
  e.MacroEventInsert = [] { MacroEventInsert(); };
  e.MacroEventPrevKF = [] { MacroEventPrevKF(); };
  e.MacroEventNextKF = [] { MacroEventNextKF(); };
  MacroRecord_Links().Macro_InsertAuto = Macro_InsertAuto;
}
