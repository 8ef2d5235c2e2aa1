#include "timeline/timeline_install.h"

#include "common/syshooks.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_store.h"
#include "pnlmain/pnlmain_slots.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "setup/setup_links.h"
#include "timeline/fcb.h"
#include "timeline/timeline.h"
#include "timeline/timeline_cmd.h"
#include "timeline/timeline_log.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_cmdsync.h"

namespace {
int HookInit(int) { return Timeline_Initialize(); }
int HookFin(int) { return Timeline_Finalize(); }
int HookRun(int) {
  Timeline_ThreadRun();
  return 0;
}
int HookHalt(int) {
  Timeline_ThreadHalt();
  return 0;
}
int HookTick(int kind) { return Timeline_SendVdTrig(kind); }
int HookLog(int) {
  TimelineLog_Initialize();
  return 0;
}

// The panel's keyframe engine starts with the thread: its store is placed
// and checked, then "Bkgd" runs (until the keyframe routing of the
// timeline takes this step over).
void kf_local_init() {
  kfInitFirst();
  Bkgd_ThreadRun();
}

// The setup store's delayed reset: a callback of one integer, `delay`
// fields after the start, on a track started at count 0.
void call_int_callback(unsigned, void* fn, _FCB_CB_DATA*, int argInt) {
  reinterpret_cast<void (*)(int)>(fn)(argInt);
}
void setup_add(int track, void (*callback)(int), int delay, int argument) {
  if (callback) fcbAddCb(track, call_int_callback, reinterpret_cast<void*>(callback), delay, 0, 1, argument);
}
void setup_run(int track) { fcbRun(track, FCB_START_AT, 0); }
}  // namespace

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
  tl.TLKF_LocalInit = kf_local_init;
  tl.kfInitVd = kfInitVd;
  tl.kfForeGround = kfForeGround;
  tl.Bkgd_ThreadHalt = Bkgd_ThreadHalt;
  PnlMain_Links().free_step[PFS_TL_CmdSynchronizer_initStrct] = TL_CmdSynchronizer_initStrct;

  SetupLinks& setup = SetupLinks_Get();
  setup.fcbGetTrackStatus = fcbGetTrackStatus;
  setup.fcbResetTrack = fcbResetTrack;
  setup.fcbAddCb = setup_add;
  setup.fcbRun = setup_run;

  PnlMain_Links().TimelineCmdName = TL_CmdName;
  PnlmainV_MacroLinks().TLKF_SendFader = TLKF_SendFader;
}
