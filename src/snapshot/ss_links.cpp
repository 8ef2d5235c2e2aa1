/*
 * Holds the one process-wide table of function pointers through which the snapshot code reaches
 * the rest of the panel. The table is built from the real functions on first use and handed out by
 * reference, so a slot written later changes the calls of every user of the table. Slots that are
 * not filled here start null, and their users must test them first. The helpers at the end wrap
 * the command queue and the synchronizer, where a group is a start, its commands and an end.
 */
#include "snapshot/ss_links.h"

#include "duv_apl/duv_apl.h"
#include "pnlmain/pnlmain.h"
#include "pnlmain/pnlmain_send.h"
#include "pnu_x_eff_tly/util_tly.h"
#include "pnu_x_xpt/xpt_rtrkey.h"
#include "pnu_x_xpt_tly/rtr_tly.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_router.h"
#include "setup/setup_item_access.h"
#include "setup/setup_keyer.h"
#include "setup/setup_system.h"
#include "snapshot/sb_util.h"

namespace {
// The first eight slots have no initializer in the struct, so they must be assigned here or they
// would hold garbage; the others fall back to null.
SnapshotLinks Defaults() {
  SnapshotLinks l;
  l.duvApl_send = duvApl_send;
  l.duvApl_checkHost = duvApl_checkHost;
  l.pnlMain_sendMessPID = pnlMain_sendMessPID;
  l.pnlStup_getSimulMode = pnlStup_getSimulMode;
  l.pnlStup_checkHostBySysConfig = pnlStup_checkHostBySysConfig;
  l.pnlStup_getAssignedLgDevID = pnlStup_getAssignedLgDevID;
  l.pnlStup_isP2Trigger = pnlStup_isP2Trigger;
  l.pnlStup_getMeProtectMode = pnlStup_getMeProtectMode;
  l.pnlStup_getSwrDpdlMode = pnlStup_getSwrDpdlMode;
  l.Beeper_beep = Beeper_beep;
  l.RouterGetSetupDelegToDest = RouterGetSetupDelegToDest;
  l.RouterGetSetupDelegToDest_Inhibit = RouterGetSetupDelegToDest_Inhibit;
  l.RouterGetSetupSrcToXpt_Inhibit = RouterGetSetupSrcToXpt_Inhibit;
  l.pnlStup_RouterSSDestDisable_disabled = pnlStup_RouterSSDestDisable_disabled;
  l.devAct_AUX_XPT_xptHoldIsOn = devAct_AUX_XPT_xptHoldIsOn;
  l.RouterGetRtXptInfo = RouterGetRtXptInfo;
  l.RouterSetRtXpt = RouterSetRtXpt;
  l.SysConfQWNet_isEnable = SysConfQWNet_isEnable;
  l.pnlMain_sendMessPID_Dual = pnlMain_sendMessPID_Dual;
  l.pnlMain_sendMessPID_Dual_U = pnlMain_sendMessPID_Dual_U;
  l.pnlMain_send_genMsg = pnlMain_send_genMsg;
  l.pnlMain_send_pageSwMsg = pnlMain_send_pageSwMsg;
  l.Sb_GetUtilStatus = SB_Util_ProcessorStatus;
  l.Sb_GetDevTally = devTly_UtilDevTally;
  return l;
}
}  // namespace

SnapshotLinks& Snapshot_Links() {
  static SnapshotLinks links = Defaults();
  return links;
}

// Assigns over the same object, so references already taken stay valid; slots filled at run time
// go back to null too.
void Snapshot_ResetLinks() { Snapshot_Links() = Defaults(); }

bool Snapshot_queue(int host, int packet_id, const uint8_t* data, int length) {
  return Snapshot_Links().pnlMain_sendMessPID(host, packet_id, data, length);
}
bool Snapshot_sync(int host, int packet_id, const uint8_t* data, int length) {
  // An empty slot gives false: the command is dropped, not passed to the queue instead.
  auto f = Snapshot_Links().TL_CmdSynchronizer_sendCmd;
  return f ? f(host, packet_id, data, length) : false;
}
void Snapshot_syncStart() {
  if (auto f = Snapshot_Links().TL_CmdSynchronizer_syncStart) f();
}
void Snapshot_syncEnd() {
  if (auto f = Snapshot_Links().TL_CmdSynchronizer_syncEnd) f();
}
