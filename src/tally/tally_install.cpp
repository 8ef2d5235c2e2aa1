#include "tally/tally_install.h"

#include "slots/cmd_ctrl_slots.h"
#include "common/syshooks.h"
#include "duv_apl/duv_apl_slots.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "slots/pnlmain_slots.h"
#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "tally/tally_ident.h"
#include "tally/tally_log.h"
#include "tally/tally_master.h"
#include "tally/tally_setup.h"
#include "tally/tally_thread.h"

namespace {
uint8_t g_factory[setup_layout::kTallyPayload];
int ZvkId(int slot) {
  if (slot < 0 || slot > 1) return -1;
  const uint8_t id = tallyZvkID[slot];
  return id == 255 ? -1 : id;
}
// What the crosspoint tallies read of the tally setup: the name ids, a
// name set's destination numbering and the R-LNK wiring table.
void ZvkIdsForName(uint8_t out[2]) {
  out[0] = tallyZvkIDforName[0].load(std::memory_order_relaxed);
  out[1] = tallyZvkIDforName[1].load(std::memory_order_relaxed);
}
bool DestOfSet(int set, int* offset, int* width_type) {
  if (set < 0 || set > 1) return false;
  *offset = fldata_get16(fldataSW[set].dst_offset);
  *width_type = fldata_get_dis_width_type(set);
  return *offset != 0xFFFF && *width_type >= 0;
}
constexpr int kWiringEntries = 8192;
int Wiring(int index) {
  if (index < 0 || index >= kWiringEntries) return 0xFFFF;
  return fldata_get16(tally_setup::kWiring + 2 * static_cast<size_t>(index));
}
int HookInit(int) { return tallyTask_startup(); }
int HookFin(int) { return tallyTask_deletemsg(); }
int HookTick(int) { return tallyTask_trig(); }
int HookLog(int) {
  TallyLog_Initialize();
  return 0;
}
}  // namespace

void Tally_InstallHooks() {
  SysHook_Set(HK_LOG_TALLY, HookLog);
  SysHook_Set(HK_INIT_TALLY, HookInit);
  SysHook_Set(HK_FIN_TALLY, HookFin);
  SysHook_Set(HK_TICK_TALLY, HookTick);
  PnlMainLinks& pm = PnlMain_Links();
  pm.Tally_ThreadRun = Tally_ThreadRun;
  pm.Tally_ThreadHalt = Tally_ThreadHalt;
  CmdCtrlSlots& cc = CmdCtrlSlots_Get();
  cc.TallyLog_Send_Put = TallyLog_Send_Put;
  cc.TallyLog_Recv_Put = TallyLog_Recv_Put;
  cc.tally_ZvkKind_check = tally_ZvkKind_check;
  cc.tallyZvkID = ZvkId;
  DuvAplSlots_Get().tally_ZvkKind_DuvSwap_check = tally_ZvkKind_DuvSwap_check;
  SetupLinks& st = SetupLinks_Get();
  st.setTally_GpiMaster = setTally_GpiMaster;
  st.tallySetup_fldatafromSRAM = tallySetup_fldatafromSRAM;
  st.tallySetup_DescriptNamefromSRAM = tallySetup_DescriptNamefromSRAM;
  XptTlyLinks& xt = XptTly_Links();
  xt.tallyZvkIDforName = ZvkIdsForName;
  xt.fldataSW_dest = DestOfSet;
  xt.fldata_wiring = Wiring;
  tallySetup_FactoryPayload(g_factory, sizeof g_factory);
  SetupFactory_SetPayload(2, g_factory, sizeof g_factory);
}
