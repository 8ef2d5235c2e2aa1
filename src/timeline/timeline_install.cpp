/*
 * Connects the timeline to the rest of the panel by storing function pointers in shared link
 * tables. Timeline_InstallHooks registers the life-cycle hooks, fills the timeline's own slots
 * with the functions it calls, and gives the neighbours' tables their command senders and status
 * getters. A sender called through a slot only posts a message, which the handler stored under
 * that command number runs later; a getter answers directly within the call. Small lambdas adapt
 * the signatures where the two sides differ. Several tables are filled in more than one place, and
 * a later store to the same slot replaces an earlier one.
 */
#include "timeline/timeline_install.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include "keyframe/kf_tklink.h"

#include "cmd_ctrl/zvkcmd_set.h"
#include "common/syshooks.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_store.h"
#include "macro/macro_cmdgen.h"
#include "macro/macro_edit.h"
#include "macro/macro_mme.h"
#include "macro/macro_run.h"
#include "macro/macro_track.h"
#include "pnu_x_eff/utl_module.h"
#include "slots/pnlmain_slots.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_tb.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/tb_links.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/tb_tly.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "setup/setup_links.h"
#include "setup/setup_system.h"
#include "snapshot/sb_reg.h"
#include "snapshot/sb_region.h"
#include "snapshot/ss_kss.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_snapshot.h"
#include "snapshot/ss_state.h"
#include "timeline/fcb.h"
#include "timeline/timeline.h"
#include "timeline/timeline_cmd.h"
#include "timeline/timeline_log.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_cmdsync.h"
#include "timeline/tl_filemsg.h"
#include "timeline/tl_kf.h"
#include "timeline/tl_pnlkf.h"
#include "timeline/tl_macro.h"
#include "timeline/tl_qde.h"
#include "timeline/tl_sb.h"
#include "timeline/tl_dsp.h"
#include "timeline/tl_menureg.h"
#include "timeline/tl_status.h"
#include "timeline/tl_zvk.h"
#include "timeline/tl_zvk_get.h"
#include "pnlstatus/pnlstatus_slots.h"
#include "snapshot/ss_region.h"

namespace {
// The effect modules' device transport posts its timeline commands here.
TlTargets targets(uint16_t dev, uint32_t fm, uint32_t pair) { return TlTargets{dev, fm, pair}; }
// A slot that lists devices, channels and pairs as three arguments gets a lambda that packs them
// into the single TlTargets the sender takes. A slot whose parameters already match gets the
// sender itself. The lambdas capture nothing, so they can be stored as plain function pointers.
void install_device_transport() {
  EffLinks& e = Eff_Links();
  e.TLMC_SendStop = [](uint16_t d, uint32_t f, uint32_t p) { TLMC_SendStop(targets(d, f, p)); };
  e.TLMC_SendSetFineMode = TLMC_SendSetFineMode;
  e.TLMC_SendRew = [](uint16_t d, uint32_t f, uint32_t p) { TLMC_SendRew(targets(d, f, p)); };
  e.TLMC_SendFF = [](uint16_t d, uint32_t f, uint32_t p) { TLMC_SendFF(targets(d, f, p)); };
  e.TLMC_SendStill = [](uint16_t d, uint32_t f, uint32_t p) { TLMC_SendStill(targets(d, f, p)); };
  e.TLMC_SendCueupRew = [](uint16_t d, uint32_t f, uint32_t p) { TLMC_SendCueupRew(targets(d, f, p)); };
  e.TLMC_SendMarkInRew = [](uint16_t d, uint32_t f, uint32_t p) { TLMC_SendMarkInRew(targets(d, f, p)); };
  e.TLMC_SendMarkOutRew = [](uint16_t d, uint32_t f, uint32_t p) { TLMC_SendMarkOutRew(targets(d, f, p)); };
  e.TLMC_SendPlay = [](uint16_t d, uint32_t f, uint32_t p, uint16_t recue, uint16_t loop) {
    TLMC_SendPlay(targets(d, f, p), recue, loop);
  };
  e.TLMC_SendRec = [](uint16_t d, uint32_t f, uint32_t p, uint8_t source, uint16_t last) {
    TLMC_SendRec(targets(d, f, p), source, last);
  };
  // No targets are packed here, because the all-stop command carries two bare 32-bit values
  // instead of a TlTargets.
  e.TLMC_SendAllStop = TLMC_SendAllStop;
  e.TLMC_SendSetCtrlMode = TLMC_SendSetCtrlMode;
  e.TLMC_SendFmClipLoop = TLMC_SendFmClipLoop;
}

// The trackball's device and keyframe movements, the tallies' device and
// effect state and the macro replay's cue-up positions.
int16_t count16(int z) { return static_cast<int16_t>(std::clamp(z, -32768, 32767)); }
// Fills four tables: the trackball's and the tallies' links, part of the effect links, and the
// macro replay's two cue-up slots. The trackball slots pass a plain int movement, so each goes
// through count16 before it enters a 16-bit payload field.
void install_trackball_and_tallies() {
  PnlmainVTbLinks& tb = PnlmainV_TbLinks();
  // The movement saturates instead of wrapping: z = 40000 is sent as 32767, whereas a bare cast to
  // 16 bits would turn it into -25536 and reverse the direction.
  tb.TLMC_SendJog = [](int module, uint16_t d, uint32_t f, uint32_t p, int z) {
    TLMC_SendJog(static_cast<uint8_t>(module), targets(d, f, p), count16(z));
  };
  tb.TLMC_SendShuttle = [](int module, uint16_t d, uint32_t f, uint32_t p, int z) {
    TLMC_SendShuttle(static_cast<uint8_t>(module), targets(d, f, p), count16(z));
  };
  tb.TLMC_SendVariable = [](int module, uint16_t d, uint32_t f, uint32_t p, int z) {
    TLMC_SendVariable(static_cast<uint8_t>(module), targets(d, f, p), count16(z));
  };
  // The jog field is unsigned, so a negative movement travels as its two's complement bit pattern:
  // z = -5 is sent as 65531. Clamping must come first, while the value still has its sign.
  tb.TLKF_SendJogCtl = [](const REGION_SELECT* sel, int z) { TLKF_SendJogCtl(sel, static_cast<uint16_t>(count16(z))); };
  Tb_Links().TLMC_SendStbOff = [](uint16_t d, uint32_t f, uint32_t p) { TLMC_SendStbOff(targets(d, f, p)); };

  TbTlyLinks& tt = TbTly_Links();
  tt.TLMC_GetCurrentFilename = [](int device, char* out, int n) {
    // One byte more than the 24 a name can fill, and zeroed, so the text is terminated even at
    // full length.
    char name[25] = {};
    // The tests on out and n come first, so a missing or empty buffer ends the call before the
    // file name is asked for. On every false return the caller's buffer stays as it was.
    if (!out || n <= 0 || TLMC_GetCurrentFilename(device, name) != 1) return false;
    // One byte is kept back for the terminator. With n = 9, a 12-character name is cut to 8
    // characters plus the zero; with n = 1 the result is an empty string, and the call still
    // returns true.
    const size_t len = std::min(strnlen(name, 24), static_cast<size_t>(n - 1));
    memcpy(out, name, len);
    out[len] = 0;
    return true;
  };
  // Only the result 1 counts as success. A plain conversion to bool would also accept any other
  // nonzero code.
  tt.TLMC_GetCurTime = [](int device, TcPos_t* out) { return TLMC_GetCurTime(device, out) == 1; };

  EffLinks& e = Eff_Links();
  e.TLKF_GetRunStatus = TLKF_GetRunStatus;
  e.TLKF_GetNormRev = TLKF_GetNormRev;
  e.TLKF_GetKfNumber = TLKF_GetKfNumber;
  EffTlyLinks& et = EffTly_Links();
  et.TLKF_GetEffLoop = TLKF_GetEffLoop;
  et.TLKF_GetStopNext = TLKF_GetStopNext;
  et.TLKF_GetRunDir = TLKF_GetRunDir;
  et.TLKF_GetDspConstDur = TLKF_GetDspConstDur;
  et.TLKF_GetDspPause = TLKF_GetDspPause;
  // The label is read on the tally's own thread, one register at a time.
  et.TLKF_QdeGetPtnLabel = [](int reg) -> const char* {
    // The returned pointer must outlive the call, hence static storage; being thread_local, it
    // gives each calling thread its own buffer. The next call on the same thread overwrites it, so
    // a caller that needs two labels must copy the first.
    thread_local char label[9];
    if (TLKF_QdeGetPtnLabel(reg, label) != 1) return nullptr;
    // The ninth byte is set here, so a label that uses all 8 characters still ends as a string.
    label[8] = 0;
    return label;
  };

  MacroCmdLinks& mc = MacroCmd_Links();
  mc.TLMC_SendCueupTC = [](uint32_t devices, int fm, int pair, int32_t position) {
    // The macro supplies only a position number; the timecode reference is the system's setting at
    // the moment of replay, not at the time of recording. The structure lives on the stack and is
    // valid only during the send call.
    const TcPos_t pos{position, static_cast<uint8_t>(sysGetSystemTCRef())};
    // The mask keeps bits 0 to 11, the device range of a target set: 0x1003 becomes 0x0003.
    TLMC_SendCueupTC(targets(static_cast<uint16_t>(devices & 0xFFF), static_cast<uint32_t>(fm), static_cast<uint32_t>(pair)),
                     &pos);
  };
  // The payload field is an unsigned 16-bit value, so the frame count is limited before the cast:
  // -1 becomes 0 and 70000 becomes 65535, where a bare cast would give 65535 and 4464.
  mc.TLMC_SendSetFmClipCueupTC = [](uint32_t fm, uint32_t pair, int frames) {
    TLMC_SendSetFmClipCueupTC(fm, pair, static_cast<uint16_t>(std::clamp(frames, 0, 65535)));
  };
}

// The status getters, the menu's register requests and the timeline
// display in the neighbours' slots.
void install_status_and_display() {
  // Both directions are wired here: the timeline slots get the getters its menu part calls back
  // into, and the neighbours get the getters, decoders and display functions they call.
  TimelineSlots& tl = Timeline_Slots();
  tl.TLKF_SetMenuRunRgn = TLKF_SetMenuRunRgn;
  tl.TLKF_GetKfNumber = TLKF_GetKfNumber;
  // This slot asks only whether the fader status could be had. The two outputs go into locals that
  // are dropped, since the getter takes addresses for them.
  tl.TLKF_GetFaderStatus = [](const REGION_SELECT* sel) {
    uint8_t out = 0;
    uint16_t position = 0;
    return TLKF_GetFaderStatus(sel, &out, &position) ? 1 : 0;
  };
  TLMN_BindHandlers();

  PnlStatusLinks& ps = PnlStatus_Links();
  ps.tlDspInit = tlDspInit;
  ps.tlDspCheck = tlDspCheck;
  PnlMainLinks& pm = PnlMain_Links();
  pm.tlDspRefresh = tlDspRefresh;
  pm.Pnlstatus_RapTlDspChgCtrl_TlDspRepOn = Pnlstatus_RapTlDspChgCtrl_TlDspRepOn;
  // The table is indexed by request constants, so each entry must pair a constant with the decoder
  // of the same request. The compiler cannot notice two swapped decoders of the same type.
  pm.tl_decode[PTL_TmpEffDiss] = TLKF_decodeTmpEffDiss;
  pm.tl_decode[PTL_RegCopy] = TLKF_decodeRegCopy;
  pm.tl_decode[PTL_RegMove] = TLKF_decodeRegMove;
  pm.tl_decode[PTL_RegDelete] = TLKF_decodeRegDelete;
  pm.tl_decode[PTL_RegMerge] = TLKF_decodeRegMerge;
  pm.tl_decode[PTL_RegSwap] = TLKF_decodeRegSwap;
  pm.tl_decode[PTL_RegLock] = TLKF_decodeRegLock;
  pm.tl_decode[PTL_RegName] = TLKF_decodeRegName;
  pm.tl_decode[PTL_RegEffDiss] = TLKF_decodeRegEffDiss;
  pm.tl_decode[PTL_RegDeleteByForce] = TLKF_decodeRegDeleteByForce;
  pm.TLKF_decode_vsbox_recall = TLKF_decode_vsbox_recall;
  pm.TLKF_decode_vsbox_rewind = TLKF_decode_vsbox_rewind;
  pm.TLKF_decode_vsbox_run = TLKF_decode_vsbox_run;

  SnapshotLinks& ss = Snapshot_Links();
  // The getter writes a 16-bit number while the slot offers an int, so a local stands between
  // them. *out is written even when the call returns false; it is then 0 unless the getter stored
  // something, so the caller must test the result before using it.
  ss.TLKF_GetCurrentRegNo = [](const REGION_SELECT* sel, int* out) {
    uint16_t reg = 0;
    const int r = TLKF_GetCurrentRegNo(sel, &reg);
    if (out) *out = reg;
    return r == 1;
  };
  ss.TLKF_GetRegExistInfo = TLKF_GetRegExistInfo;
  ss.TLKF_GetRegLockInfo = TLKF_GetRegLockInfo;
  ss.TLKF_GetRegLabel = [](const REGION_SELECT* sel, int reg, char* out) { return TLKF_GetRegLabel(sel, reg, out) == 1; };
  MacroRunLinks& mr = MacroRun_Links();
  mr.TLKF_GetRegLabel = TLKF_GetRegLabel;
  mr.TLKF_GetRegLockInfo = TLKF_GetRegLockInfo;

  KfTkLinks& kt = KfTk_Links();
  // The keyframe link expects a yes or no answer, so the getter's result code is compared with 1
  // here and in the next two slots.
  kt.TLKF_GetKfDur = [](const REGION_SELECT* s, uint32_t* o) { return TLKF_GetKfDur(s, o) == 1; };
  kt.TLKF_GetEffDur = [](const REGION_SELECT* s, uint32_t* o) { return TLKF_GetEffDur(s, o) == 1; };
  kt.TLKF_GetEffDelay = [](const REGION_SELECT* s, uint32_t* o) { return TLKF_GetEffDelay(s, o) == 1; };
  kt.TLKF_GetKfNumber = TLKF_GetKfNumber;
  // The getter reports the count in one byte and the slot wants 16 bits, so it is widened through
  // a local. Only c may be null as far as this lambda is concerned; a and b are passed straight
  // on.
  kt.TLKF_GetLoopStatus = [](const REGION_SELECT* s, uint16_t* a, uint16_t* b, uint16_t* c) {
    uint8_t count = 0;
    const int r = TLKF_GetLoopStatus(s, a, b, &count);
    if (c) *c = count;
    return r;
  };
  kt.TLKF_GetConstDur = TLKF_GetConstDur;
  kt.TLKF_GetStopNext = TLKF_GetStopNext;
  kt.TLKF_GetEffLoop = TLKF_GetEffLoop;
  kt.TLKF_GetPause = TLKF_GetPause;

  // The crosspoint tallies hold the selection as 12 bytes of their own.
  XptTlyLinks& xt = XptTly_Links();
  // The selection is copied byte for byte into the timeline's own type, which avoids reading the
  // bits through a pointer of another type. A null selection is queried as an empty one, because s
  // starts zeroed.
  xt.TLKF_GetNormRev = [](const RegionSelect_t* r) {
    REGION_SELECT s{};
    if (r) memcpy(&s, r->bits, sizeof s);
    return TLKF_GetNormRev(&s);
  };
  xt.TLKF_GetFaderStatus = [](const RegionSelect_t* r, uint8_t* out, uint16_t* pos) {
    REGION_SELECT s{};
    if (r) memcpy(&s, r->bits, sizeof s);
    return TLKF_GetFaderStatus(&s, out, pos) ? 1 : 0;
  };
  // Turns a query number into one of seven getters by position in the table: query 0 calls
  // TLMC_GetRewStatus and query 6, TLMC_STOP, calls TLMC_GetStopStatus. The order of the entries
  // must therefore follow the query constants.
  xt.TLMC_GetDevStatus = [](int query, uint32_t mask) {
    static constexpr int (*kByQuery[])(uint16_t) = {TLMC_GetRewStatus,   TLMC_GetFFStatus,       TLMC_GetPlayStatus,
                                                    TLMC_GetRecStatus,   TLMC_GetCueupStatus,    TLMC_GetCueupEndStatus,
                                                    TLMC_GetStopStatus};
    // Stops the build when the table length and the last query constant drift apart. It checks the
    // length only; the order of the entries is not covered.
    static_assert(std::size(kByQuery) == TLMC_STOP + 1);
    // A number outside the table reports 0, the same as an inactive status, instead of reading
    // past the array.
    if (query < 0 || query > TLMC_STOP) return 0;
    return kByQuery[query](static_cast<uint16_t>(mask));
  };
  // The ten-key names a logical region.
  Tky_Links().TLKF_GetEffDissStatus = [](int region, int reg, uint16_t* duration) {
    // The getter works on region selections, so the logical region is first converted into one,
    // starting from an empty set.
    REGION_SELECT s{};
    SS_Region_cvtRegionSelect(region, &s);
    return TLKF_GetEffDissStatus(&s, reg, duration);
  };
}

}  // namespace

// The macro engine's tracks and timeline delays (also for lockstep tests).
void TL_InstallMacroTrackLinks() {
  // Stores pointers only, so calling it again, as a test may do before or after
  // Timeline_InstallHooks, leaves the same values. It has external linkage for that reason, unlike
  // the install helpers above. Besides the track links it also fills macro run, macro editing and
  // the track slots the timeline calls back.
  MacroTrackLinks& m = MacroTrack_Links();
  m.fcbResetTrack = fcbResetTrack;
  m.fcbAddCb = fcbAddCb;
  m.fcbRun = fcbRun;
  m.fcbStop = fcbStop;
  m.fcbGetTrackStatus = fcbGetTrackStatus;
  m.fcbSetCounter = fcbSetCounter;
  m.fcbSearchCbByMark = fcbSearchCbByMark;
  m.fcbSearchCbByArgInt = fcbSearchCbByArgInt;
  m.fcbGetFirst = fcbGetFirst;
  m.fcbGetNext = fcbGetNext;
  m.fcbGetpArg = fcbGetpArg;
  m.fcbGetArgInt = fcbGetArgInt;
  m.fcbCopyCb = fcbCopyCb;
  m.fcbGetMark = fcbGetMark;
  m.fcbGetFieldCounter = fcbGetFieldCounter;
  m.fcbAllCopyCb = fcbAllCopyCb;
  m.TL_MacroGetRclDelay = TL_MacroGetRclDelay;
  m.TL_MacroGetRunDelay = TL_MacroGetRunDelay;
  m.TL_MacroGetRewDelay = TL_MacroGetRewDelay;
  m.TL_MacroGetPlayDelay = TL_MacroGetPlayDelay;
  m.TL_MacroGetStopDelay = TL_MacroGetStopDelay;
  m.TL_MacroGetRecDelay = TL_MacroGetRecDelay;
  MacroRun_Links().TLKF_SendRecall = TLKF_SendRecall;
  // The keyframe commands of macro editing.
  MacroEditLinks& me = MacroEdit_Links();
  me.TLKF_SendEffDelay = TLKF_SendEffDelay;
  me.TLKF_SendStore = TLKF_SendStore;
  me.TLKF_SendRegDelete = TLKF_SendRegDelete;
  me.TLKF_SendDelete = TLKF_SendDelete;
  me.TLKF_SendRegUndo = TLKF_SendRegUndo;
  me.TLKF_SendInsert = TLKF_SendInsert;
  me.TLKF_SendModify = TLKF_SendModify;
  me.TLKF_SendCopy = TLKF_SendCopy;
  me.TLKF_SendPaste = TLKF_SendPaste;
  me.TLKF_SendGotoTc = TLKF_SendGotoTc;
  me.TLKF_SendTrimKf = TLKF_SendTrimKf;
  me.TL_MacroSndEditMode = TL_MacroSndEditMode;
  me.TL_MacroSndExecCtrl = TL_MacroSndExecCtrl;
  // The track executor keeps the multi-execution tracks' pause bits and
  // releases a track that ends without waiting at a pause.
  TimelineSlots& s = Timeline_Slots();
  // The menu's run of the regions' effects is the utility module's RUN.
  s.devAct_kfRunExec = devAct_kfRunExec;
  s.Mme_checkTrackId = Mme_checkTrackId;
  s.Mme_releaseTrack = [](int track) { Mme_releaseTrack(track); };
  s.Mme_scanPauseTrackMap = Mme_scanPauseTrackMap;
  s.Mme_storePause = Mme_storePause;
  s.g_mme_makingTrack = Mme_makingTrack;
  s.g_mme_takingTrack = Mme_takingTrack;
  s.Mme_loggingLv1_1st = Mme_loggingLv1_1st;
  s.Mme_loggingLv1_2nd = Mme_loggingLv1_2nd;
}

namespace {
// The debug commands are installed before initialization, so they are in place even when
// Timeline_Initialize reports an error. Its result is passed on to the hook's caller.
int HookInit(int) {
  Timeline_DebugCommandInstall();
  return Timeline_Initialize();
}
int HookFin(int) { return Timeline_Finalize(); }
int HookRun(int) {
  Timeline_ThreadRun();
  return 0;
}
int HookHalt(int) {
  Timeline_ThreadHalt();
  return 0;
}
// The one hook here that uses its argument: the tick kind goes on to the trigger sender, whose
// result is returned.
int HookTick(int kind) { return Timeline_SendVdTrig(kind); }
int HookLog(int) {
  TimelineLog_Initialize();
  return 0;
}

// The setup store's delayed reset: a callback of one integer, `delay`
// fields after the start, on a track started at count 0.
void call_int_callback(unsigned, void* fn, _FCB_CB_DATA*, int argInt) {
  // setup_add stored the callback as a void pointer; it must be cast back to exactly void (*)(int)
  // before the call. The track number and the callback data are not needed.
  reinterpret_cast<void (*)(int)>(fn)(argInt);
}
// Wraps the one-integer callback for the track engine: fn carries the real callback and argInt its
// argument. With delay 30 and argument 2, callback(2) is run 30 fields after the start. A null
// callback adds nothing to the track.
void setup_add(int track, void (*callback)(int), int delay, int argument) {
  if (callback) fcbAddCb(track, call_int_callback, reinterpret_cast<void*>(callback), delay, 0, 1, argument);
}
// The start count of 0 is what makes the delays given to setup_add count from this call.
void setup_run(int track) { fcbRun(track, FCB_START_AT, 0); }

// The macro's region set is the region selection the timeline commands
// carry.
void macro_rewind(const MacroRegionSet* set) { TLKF_SendRewind(set); }
void macro_ff(const MacroRegionSet* set) { TLKF_SendFF(set); }
// Any nonzero value becomes 1 before it is narrowed to the payload byte. A bare cast would turn
// 256 into 0 and so select the other direction.
void macro_run_dir(const MacroRegionSet* set, int reverse) { TLKF_SendRunDir(set, reverse ? 1 : 0); }
void macro_norm_rev(const MacroRegionSet* set, int on) { TLKF_SendNormRev(set, on ? 1 : 0); }
}  // namespace

// The single entry point that calls every helper in this source. The hooks registered first run
// later, when the system calls them; the rest of the body sets up the tables those hooks and the
// neighbours depend on.
void Timeline_InstallHooks() {
  SysHook_Set(HK_INIT_TIMELINE, HookInit);
  SysHook_Set(HK_FIN_TIMELINE, HookFin);
  SysHook_Set(HK_RUN_TIMELINE, HookRun);
  SysHook_Set(HK_HALT_TIMELINE, HookHalt);
  SysHook_Set(HK_TICK_TIMELINE, HookTick);
  SysHook_Set(HK_LOG_TIMELINE, HookLog);

  TimelineSlots& tl = Timeline_Slots();
  tl.fcbInit = fcbInit;
  tl.fcbExec = fcbExec;
  tl.TL_CmdSynchronizer_interval = TL_CmdSynchronizer_interval;
  TLKF_PnlInstall();
  tl.kfInitVd = kfInitVd;
  tl.kfForeGround = kfForeGround;
  tl.Bkgd_ThreadHalt = Bkgd_ThreadHalt;
  tl.TLKF_LocalInit = TLKF_LocalInit;
  tl.TL_MacroInitData = TL_MacroInitData;
  tl.TLKF_CheckRegion = TLKF_CheckRegion;
  tl.TLKF_TimeSense = TLKF_TimeSense;
  tl.TLKF_StatusSense = TLKF_StatusSense;
  tl.TLKF_AutoExecEnd = TLKF_AutoExecEnd;
  tl.TLKF_AutoExecute = TLKF_AutoExecute;
  tl.TLKF_FldSendCommand = TLKF_FldSendCommand;
  tl.TLKF_QtrSendCommand = TLKF_QtrSendCommand;
  tl.KF_pnlStup_getDmeDpdlMode = pnlStup_getDmeDpdlMode;
  tl.KF_zvkCmd_SetupSys_Ope_3GMode = zvkCmd_decSetupSys_Ope_3GMode;
  tl.KF_zvkCmd_SetupSys_Ope_Qde_3GMode = zvkCmd_decSetupSys_Ope_Qde_3GMode;
  tl.CreateTenKeyRgnSelBitMap = CreateTenKeyRgnSelBitMap;
  TLKF_BindHandlers();
  TLKF_ZvkInstall();
  TLKF_QdeInstall();
  // The table is indexed by command number: TLSB_SendRecall posts 36 when its flag is 1 and 35
  // otherwise. These four stores come after the bind and install calls above, so they hold
  // whatever those calls may have put at the same numbers.
  tl.cmd[35] = TLSB_RecvRecallShotBox;
  tl.cmd[36] = TLSB_RecvRecallMaster;
  tl.cmd[77] = TL_MacroRcvEditMode;
  tl.cmd[78] = TL_MacroRcvExecCtrl;
  PnlMain_Links().free_step[PFS_TL_CmdSynchronizer_initStrct] = TL_CmdSynchronizer_initStrct;

  // The snapshot engines' processor commands go out through the
  // synchronizer, in blocks of their own.
  SnapshotLinks& ss = Snapshot_Links();
  // The keyframe link addresses regions by their physical selection.
  tl.cvtLogToPhs = cvtLogToPhs;
  tl.cvtPhsToLog = cvtPhsToLog;
  tl.SS_PhsRegionSelect_getActWrtblRgns = SS_PhsRegionSelect_getActWrtblRgns;
  ss.TL_CmdSynchronizer_syncStart = TL_CmdSynchronizer_cmdSyncStart;
  ss.TL_CmdSynchronizer_syncEnd = TL_CmdSynchronizer_cmdSyncEnd;
  // A negative length is refused before the cast, since -1 as size_t would be the largest possible
  // size. A length of 0 is passed on to the synchronizer.
  ss.TL_CmdSynchronizer_sendCmd = [](int host, int pid, const uint8_t* data, int length) {
    return length >= 0 && TL_CmdSynchronizer_cmdSendCmd(host, static_cast<uint8_t>(pid), data,
                                                         static_cast<size_t>(length)) == 1;
  };
  // The ten-key's selection changes reach the timeline through the
  // effect regions.
  ss.TLKF_SendRegionSel = TLKF_SendRegionSel;
  ss.TLKF_SendRefRgnSel = TLKF_SendRefRgnSel;
  // Shot box and master recalls hand a copy of their record to the auto
  // execution in the command; the auto execution reads the copy through
  // the shot box's own functions.
  static_assert(sizeof(SB_SbRegister_1) == TL_SB_RECORD_BYTES);
  // The sender takes an untyped pointer and copies a fixed number of bytes, so only the assertion
  // above ties that number to the real record type. A change to the record's size must be made in
  // both places.
  ss.TLSB_SendRecall = TLSB_SendRecall;
  // The timeline handles the record as an untyped pointer, and these wrappers restore its type.
  // The casts are unchecked, so each slot must be given exactly the kind of pointer it names: a
  // whole register here, one body entry in the SB_SbRegBody slots further down.
  tl.SB_SbRegister_isRegFilled = [](const void* reg) {
    return SB_SbRegister_isRegFilled(static_cast<const SB_SbRegister_1*>(reg)) ? 1 : 0;
  };
  tl.SB_SbRegister_getRegAutoRun = [](const void* reg) {
    return SB_SbRegister_getRegAutoRun(static_cast<const SB_SbRegister_1*>(reg)) ? 1 : 0;
  };
  // The iterator holds the record's address and an index, not a copy, so the record may be
  // released only after the walk has finished.
  tl.SB_SbRegister_getRegBodyPtr = [](const void* reg, TlSbBodyIter* it) {
    *it = TlSbBodyIter{reg, 0};
  };
  // Returns the current entry without advancing; null marks the end of the walk, and also covers
  // an iterator without a record.
  tl.SB_SbRegBodyPtr_get = [](TlSbBodyIter* it) -> const void* {
    if (!it->reg || it->index < 0 || it->index >= SB_RGN_ENTRIES) return nullptr;
    return &static_cast<const SB_SbRegister_1*>(it->reg)->body[it->index];
  };
  // The index stops at SB_RGN_ENTRIES, so further calls at the end neither overflow nor make an
  // entry valid again.
  tl.SB_SbRegBodyPtr_next = [](TlSbBodyIter* it) {
    if (it->index < SB_RGN_ENTRIES) ++it->index;
  };
  tl.SB_SbRegBody_getExecTargetID = [](const void* body) {
    return SB_SbRegBody_getExecTargetID(static_cast<const SB_SbRegBody*>(body));
  };
  tl.SB_SbRegBody_getRgnID = [](const void* body) { return SB_SbRegBody_getRgnID(static_cast<const SB_SbRegBody*>(body)); };
  tl.SB_SbRegBody_getRegNo = [](const void* body) {
    return SB_SbRegBody_getRegNo(static_cast<const SB_SbRegBody*>(body));
  };
  tl.SB_SbRegBody_getRgnSel = [](const void* body, REGION_SELECT* sel) {
    SB_SbRegBody_getRgnSel(static_cast<const SB_SbRegBody*>(body), sel);
  };
  tl.SB_SbRegBody_GetRegNo_Kss = [](const void* body, int key) {
    return SB_SbRegBody_GetRegNo_Kss(static_cast<const SB_SbRegBody*>(body), key);
  };
  // The key-snapshot auto execution recalls each key at once.
  tl.K_SS_SnapShot_recallOneRgn_NoSync = K_SS_SnapShot_recallOneRgn_NoSync;
  // The shot box auto execution recalls each group of regions that share
  // a snapshot register; it passes no recall attributes (count 0).
  tl.SS_SnapShot_recall = [](const REGION_SELECT* group, int reg, int, const void*) {
    if (!group) return false;
    // The snapshot engine takes a non-const selection, so it works on a copy and the caller's
    // group keeps its bits.
    REGION_SELECT copy = *group;
    return SS_SnapShot_recall(&copy, reg, nullptr, nullptr);
  };

  SetupLinks& setup = SetupLinks_Get();
  // The first two slots match the track engine directly; the next two go through setup_add and
  // setup_run, because the setup store knows only callbacks of one integer.
  setup.fcbGetTrackStatus = fcbGetTrackStatus;
  setup.fcbResetTrack = fcbResetTrack;
  setup.fcbAddCb = setup_add;
  setup.fcbRun = setup_run;

  TL_InstallMacroTrackLinks();
  install_status_and_display();

  // The macro command table is completed in two steps: the region and event slots here, and the
  // cue-up positions in install_trackball_and_tallies.
  MacroCmdLinks& mc = MacroCmd_Links();
  mc.TLKF_SendRewind = macro_rewind;
  mc.TLKF_SendFF = macro_ff;
  mc.TLKF_SendRunDir = macro_run_dir;
  mc.TLKF_SendNormRev = macro_norm_rev;
  // The macro replay of the device transport events reaches the effect
  // modules' execute functions (the effect library cannot see this table).
  mc.MacroEventExec_StartTc = MacroEventExec_StartTc;
  mc.MacroEventExec_VtrPlay = MacroEventExec_VtrPlay;
  mc.MacroEventExec_VtrStop = MacroEventExec_VtrStop;
  mc.MacroEventExec_VtrRewind = MacroEventExec_VtrRewind;
  mc.MacroEventExec_VtrFF = MacroEventExec_VtrFF;
  mc.MacroEventExec_VtrRec = MacroEventExec_VtrRec;
  mc.MacroEventExec_VtrFMLOOP = MacroEventExec_VtrFMLOOP;
  // The slot declares map2 as int while the function takes an unsigned map. The conversion keeps
  // all 32 bits, so -1 arrives as 0xFFFFFFFF.
  mc.MacroEventExec_VtrCue = [](uint32_t map, int map2, uint32_t select_map, int origin) {
    MacroEventExec_VtrCue(map, uint32_t(map2), select_map, origin);
  };
  // The effect links get their transport senders here, their run, direction and keyframe getters
  // from the next call, and their keyframe keys and fader direction below.
  install_device_transport();
  install_trackball_and_tallies();
  // The utility module's keyframe keys.
  EffLinks& eff = Eff_Links();
  eff.TLKF_SendRewind = TLKF_SendRewind;
  eff.TLKF_SendFF = TLKF_SendFF;
  eff.TLKF_SendUndo = TLKF_SendUndo;
  eff.TLKF_SendRun = [](const REGION_SELECT* sel, int mode) { TLKF_SendRun(sel, static_cast<uint8_t>(mode)); };
  eff.TLKF_SendNormRev = [](const REGION_SELECT* sel, int on) { TLKF_SendNormRev(sel, static_cast<uint8_t>(on)); };
  // The menu's file and folder requests and their macro replay.
  mc.MacroCmdGen_Timeline_DiskFileLoad = MacroCmdGen_Timeline_DiskFileLoad;
  mc.MacroCmdGen_Timeline_DiskFolderSet = MacroCmdGen_Timeline_DiskFolderSet;
  PnlMain_Links().TLMC_decodeFileStatus = TLMC_decodeFileStatus;

  // TL_CmdName returns null outside 0 to 89, so whoever calls this slot must check the name before
  // printing it.
  PnlMain_Links().TimelineCmdName = TL_CmdName;
  // The fader sender takes the reference regions first and the selected regions second, the
  // reverse of the other keyframe senders. Both are the same pointer type, so the compiler does
  // not catch a swap.
  PnlmainV_MacroLinks().TLKF_SendFader = TLKF_SendFader;
  PnlmainV_MacroLinks().TLKF_SetCurrentFaderStatus = [](int status) {
    TLKF_SetCurrentFaderStatus(static_cast<uint8_t>(status));
  };
  // Both tables read the same fader direction, and the setter two lines below changes it for both
  // readers.
  XptTly_Links().TLKF_GetCurrentFaderDirection = [] { return static_cast<int>(TLKF_GetCurrentFaderDirection()); };
  Eff_Links().TLKF_GetCurrentFaderDirection = [] { return static_cast<int>(TLKF_GetCurrentFaderDirection()); };
  Eff_Links().TLKF_SetCurrentFaderDirection = [](int d) { TLKF_SetCurrentFaderDirection(static_cast<uint8_t>(d)); };

  // The ten-key's effect register commands.
  TkyLinks& tk = Tky_Links();
  tk.TLKF_SendRecall = TLKF_SendRecall;
  tk.TLKF_SendStore = TLKF_SendStore;
  tk.TLKF_SendRegUndo = TLKF_SendRegUndo;
  tk.TLKF_SendEffDiss = TLKF_SendEffDiss;
  tk.TLKF_GetRegUndo = TLKF_GetRegUndo;
  tk.TLKF_ZvkGetLEe = TLKF_ZvkGetLEe;
  // The DME engine may mark bits in the selections it is given.
  tk.TLKF_QdeGetLEe = [](const PHS_REGION_SELECT* all, const PHS_REGION_SELECT* sel, int reg, int* hasSel) {
    // The engine gets its own copies, so marks it makes never reach the ten-key's const selections
    // and are dropped on return. Both pointers are dereferenced here and must not be null.
    PHS_REGION_SELECT a = *all, s = *sel;
    return TLKF_QdeGetLEe(&a, &s, reg, hasSel);
  };
  tk.TLKF_PnlGetLEe = TLKF_PnlGetLEe;
  // The getter is handed over unwrapped, while the keyframe link's slot of the same name reduces
  // its result to whether it is 1.
  tk.TLKF_GetEffDur = TLKF_GetEffDur;
  tk.TLKF_GetKfNumber = TLKF_GetKfNumber;
  tk.TLKF_GetRgnCurTime = TLKF_GetRgnCurTime;

  // The keyframe keys and their ten-key link.
  KfTkLinks& kt = KfTk_Links();
  // The senders of the keyframe link; its getters are stored by install_status_and_display, so
  // both places must be kept in step when the table changes.
  kt.TLKF_SendKfDur = TLKF_SendKfDur;
  kt.TLKF_SendEffDur = TLKF_SendEffDur;
  kt.TLKF_SendEffDelay = TLKF_SendEffDelay;
  kt.TLKF_SendGotoTc = TLKF_SendGotoTc;
  kt.TLKF_SendGotoKf = TLKF_SendGotoKf;
  kt.TLKF_SendTrimKf = TLKF_SendTrimKf;
  kt.TLKF_SendLoop = TLKF_SendLoop;
  kt.TLKF_SendDelete = TLKF_SendDelete;
  kt.TLKF_SendCopy = TLKF_SendCopy;
  kt.TLKF_SendModify = TLKF_SendModify;
  kt.TLKF_SendInsert = TLKF_SendInsert;
  kt.TLKF_SendPaste = TLKF_SendPaste;
  kt.TLKF_SendUndo = TLKF_SendUndo;
  kt.TLKF_SendConstDur = TLKF_SendConstDur;
  kt.TLKF_SendStopNext = TLKF_SendStopNext;
  kt.TLKF_SendEffLoop = TLKF_SendEffLoop;
  kt.TLKF_SendPause = TLKF_SendPause;
  kt.TLKF_SendRunDir = TLKF_SendRunDir;
  kt.TL_MacroSndExecCtrl = TL_MacroSndExecCtrl;
}
