#include "common/syshooks.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "common/flog.h"
#include "common/slot_registry.h"

namespace {
constexpr SysHookInfo kInfo[HK_COUNT] = {
    {"Cmd_Ctrl_Log_Initialize", "ring logs", 2},
    {"PnlstatusLog_Initialize", "ring logs", 4},
    {"PnlmainVLog_Initialize", "ring logs", 4},
    {"PnlmainLog_Initialize", "ring logs", 4},
    {"TallyLog_Initialize", "ring logs", 17},
    {"TimelineLog_Initialize", "ring logs", 15},
    {"PipConvIfLog_Initialize", "ring logs", 6},
    {"PnlstateDebugCommandInstall", "debugger groups", 24},
    {"ShotboxDebugCommandInstall", "debugger groups", 11},
    {"node_checkNodeStatusDefault", "module initialize", 4},
    {"node_printNodeStatus", "module initialize", 4},
    {"Setup_AllocateSector", "module initialize", 5},
    {"MenuIf_Initialize", "module initialize", 6},
    {"Setup_Initialize", "module initialize", 5},
    {"scanTask_startup", "module initialize", 3},
    {"v_main_startup", "module initialize", 4},
    {"CmdCtrl_Initialize", "module initialize", 2},
    {"pnlMain_startup", "module initialize", 4},
    {"pnlStatus_startup", "module initialize", 4},
    {"outputTask_startup", "module initialize", 3},
    {"Rlnk_Initialize", "module initialize", 22},
    {"tallyTask_startup", "module initialize", 17},
    {"Timeline_Initialize", "module initialize", 15},
    {"Mme_init", "module initialize", 11},
    {"LgBlock_Initialize", "module initialize", 4},
    {"duvApl_init", "module initialize", 2},
    {"Pnl_ThreadRun", "threads", 4},
    {"Pnl_ThreadHalt", "threads", 4},
    {"Scan_ThreadRun", "threads", 3},
    {"Scan_ThreadHalt", "threads", 3},
    {"CmdHandler_ThreadRun", "threads", 2},
    {"CmdHandler_ThreadHalt", "threads", 2},
    {"Timeline_ThreadRun", "threads", 15},
    {"Timeline_ThreadHalt", "threads", 15},
    {"MenuIf_Thread_Start", "threads", 6},
    {"Dcu_ThreadRun", "threads", 18},
    {"Dcu_ThreadHalt", "threads", 18},
    {"Pip_ThreadRun", "threads", 6},
    {"Pip_ThreadHalt", "threads", 6},
    {"FileIf_ThreadRun", "threads", 23},
    {"FileIf_ThreadHalt", "threads", 23},
    {"Qwnet_ThreadRun", "threads", 22},
    {"Qwnet_ThreadHalt", "threads", 22},
    {"QwnetExt_ThreadRun", "threads", 22},
    {"QwnetExt_ThreadHalt", "threads", 22},
    {"Rlnk_ThreadRun", "threads", 22},
    {"Rlnk_ThreadHalt", "threads", 22},
    {"GuiIf_ThreadRun", "threads", 6},
    {"GuiIf_ThreadHalt", "threads", 6},
    {"duvShutdown", "module finalize", 2},
    {"MenuIf_Finalize", "module finalize", 6},
    {"pipMain_deletemsg", "module finalize", 6},
    {"outputTask_deletemsg", "module finalize", 3},
    {"pnlMain_deletemsg", "module finalize", 4},
    {"tallyTask_deletemsg", "module finalize", 17},
    {"Timeline_Finalize", "module finalize", 15},
    {"v_main_deletemsg", "module finalize", 4},
    {"Rlnk_Finalize", "module finalize", 22},
    {"CmdCtrl_Finalize", "module finalize", 2},
    {"lgBlock_memfree", "module finalize", 4},
    {"Setup_CloseSector", "module finalize", 5},
    {"duvTrigV", "field clock", 2},
    {"pnlMain_trig", "field clock", 4},
    {"v_main_trig", "field clock", 4},
    {"CmdCtrl_Trig", "field clock", 2},
    {"pnlStatus_trig", "field clock", 4},
    {"pnlBkgd_trig", "field clock", 14},
    {"Output_SendVdTrig", "field clock", 3},
    {"Timeline_SendVdTrig", "field clock", 15},
    {"Qwnet_Trigger", "field clock", 22},
    {"duvApl_getRecvData", "field clock", 2},
    {"rlnkTask_trig", "field clock", 22},
    {"tallyTask_trig", "field clock", 17},
    {"scan_trig", "field clock", 3},
    {"duvTrigS", "field clock", 2},
};

SysHookFn g_slots[HK_COUNT];
SysProviders g_providers;
}  // namespace

const SysHookInfo& SysHook_Info(SysHookId id) {
  static const SysHookInfo none{"?", "?"};
  return (id >= 0 && id < HK_COUNT) ? kInfo[id] : none;
}

void SysHook_Set(SysHookId id, SysHookFn fn) {
  if (id >= 0 && id < HK_COUNT) g_slots[id] = fn;
}

SysHookFn SysHook_Get(SysHookId id) { return (id >= 0 && id < HK_COUNT) ? g_slots[id] : nullptr; }

int SysHook_Call(SysHookId id, int arg, int absent) {
  SysHookFn f = SysHook_Get(id);
  return f ? f(arg) : absent;
}

SysProviders& SysProviders_Get() { return g_providers; }

void SysHook_ReportMissing() { SlotRegistry_Report(); }

namespace {
constexpr std::array<SlotDesc, HK_COUNT> hook_slots() {
  std::array<SlotDesc, HK_COUNT> a{};
  for (int i = 0; i < HK_COUNT; ++i)
    a[i] = {kInfo[i].name, static_cast<uint8_t>(kInfo[i].owner), static_cast<uint32_t>(i * sizeof(SysHookFn))};
  return a;
}
constexpr std::array<SlotDesc, HK_COUNT> kHookSlots = hook_slots();

#define PROVIDER(m, owner) {#m, owner, offsetof(SysProviders, m)}
constexpr SlotDesc kProviderSlots[] = {
    PROVIDER(get_zvk_lan_mac, 2),
    PROVIDER(get_zvk_lan_macstr, 2),
    PROVIDER(SystemSql_GetGid, 22),
    PROVIDER(SysConfQWNet_SetConfig, 22),
    PROVIDER(SysConfQWNet_Enable, 22),
    PROVIDER(SysConfQWNet_GetPrimaryAddress, 22),
    PROVIDER(SysConfQWNet_GetSecondaryAddress, 22),
    PROVIDER(NetConfig_RequestLocalConnect, 6),
    PROVIDER(DebuggerInitialize, 24),
    PROVIDER(DebuggerOnLinux, 24),
    PROVIDER(DebuggerNet_Initialize, 24),
    PROVIDER(DebuggerNet_Accept, 24),
    PROVIDER(DebuggerNet_Close, 24),
    PROVIDER(DebuggerNet_Finalize, 24),
    PROVIDER(setVindleExitFlag, 24),
    PROVIDER(SetupMasterSysBuf, 5),
    PROVIDER(ScvAspDmeRxConv, 9),
};
#undef PROVIDER
static_assert(SlotDesc_CoversTable(kProviderSlots, std::size(kProviderSlots), sizeof(SysProviders)),
              "one row per provider");

const SlotTable kSpineTables[] = {
    {"SysHook", [] { return static_cast<const void*>(g_slots); }, kHookSlots.data(), HK_COUNT},
    {"SysProviders_Get", [] { return static_cast<const void*>(&g_providers); }, kProviderSlots,
     static_cast<int>(std::size(kProviderSlots))},
};
}  // namespace

const SlotTable* SlotRegistry_SpineTables(int* count) {
  *count = static_cast<int>(std::size(kSpineTables));
  return kSpineTables;
}

void SysHook_ResetForTest() {
  for (auto& s : g_slots) s = nullptr;
  g_providers = SysProviders{};
}
