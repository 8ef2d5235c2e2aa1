#include "timeline_dev/timeline_dev_install.h"

#include "dcu_if/dcu_link.h"
#include "slots/cmd_ctrl_slots.h"
#include "snapshot/ss_links.h"
#include "tally/gpi_trigger.h"
#include "tally/tally_links.h"
#include "tally/tally_setup.h"
#include "timeline/timeline_slots.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_vtr.h"
#include "timeline_dev/tl_vtrstat.h"
#include "timeline_dev/tldev_links.h"

void TimelineDev_InstallHooks() {
  TimelineSlots& tl = Timeline_Slots();
  tl.TLKF_DcuLocalInit = TLKF_DcuLocalInit;
  tl.TLKF_DcuCheckHost = TLKF_DcuCheckHost;
  tl.TLKF_DcuStatusSense = TLKF_DcuStatusSense;
  tl.TLKF_DcuSendCommand = TLKF_DcuSendCommand;
  tl.cmd[59] = TLMC_RecvPortTrigger;
  CmdCtrlSlots_Get().TLKF_DcuCmdDecode = TLKF_DcuCmdDecode;
  Tally_Links().getDcuHost = getDcuHost;
  Snapshot_Links().duv2Apl_checkDev = duv2Apl_checkDev;
  Snapshot_Links().duv2Apl_checkP2 = duv2Apl_checkP2;
  TlDevLinks& dev = TlDev_Links();
  dev.TLKF_VtrDeviceSense = TLKF_VtrDeviceSense;
  dev.TLKF_VtrCmdDecode = TLKF_VtrCmdDecode;
  dev.TLKF_VtrLocalInit = TLKF_VtrLocalInit;
  dev.TLKF_VtrReqStatusAll = TLKF_VtrReqStatusAll;
  // The DCU link's requests and the tally setup (libraries below this one).
  dev.getTallySetup_SerialTallyNetwork = [](int network) { return static_cast<int>(getTallySetup_SerialTallyNetwork(network)); };
  dev.Gpi_SetOutData = Gpi_SetOutData;
  dev.askDcuAppInfo = askDcuAppInfo;
  dev.askDcuBoardStatus = [](int board, int host) { askDcuBoardStatus(board, host); };
  dev.askDcuHardWareStatus = [](int board, int host) { askDcuHardWareStatus(board, host); };
  dev.sndDcuTallyNetworkConfig = sndDcuTallyNetworkConfig;
}
