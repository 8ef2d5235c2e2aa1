#include "common/syshooks.h"

#include "common/flog.h"

namespace {
const SysHookInfo kInfo[HK_COUNT] = {
    {"Cmd_Ctrl_Log_Initialize", "ring logs"},
    {"PnlstatusLog_Initialize", "ring logs"},
    {"PnlmainVLog_Initialize", "ring logs"},
    {"PnlmainLog_Initialize", "ring logs"},
    {"TallyLog_Initialize", "ring logs"},
    {"TimelineLog_Initialize", "ring logs"},
    {"PipConvIfLog_Initialize", "ring logs"},
    {"PnlstateDebugCommandInstall", "debugger groups"},
    {"ShotboxDebugCommandInstall", "debugger groups"},
    {"node_checkNodeStatusDefault", "module initialize"},
    {"node_printNodeStatus", "module initialize"},
    {"Setup_AllocateSector", "module initialize"},
    {"MenuIf_Initialize", "module initialize"},
    {"Setup_Initialize", "module initialize"},
    {"scanTask_startup", "module initialize"},
    {"v_main_startup", "module initialize"},
    {"CmdCtrl_Initialize", "module initialize"},
    {"pnlMain_startup", "module initialize"},
    {"pnlStatus_startup", "module initialize"},
    {"outputTask_startup", "module initialize"},
    {"Rlnk_Initialize", "module initialize"},
    {"tallyTask_startup", "module initialize"},
    {"Timeline_Initialize", "module initialize"},
    {"Mme_init", "module initialize"},
    {"LgBlock_Initialize", "module initialize"},
    {"duvApl_init", "module initialize"},
    {"Pnl_ThreadRun", "threads"},
    {"Pnl_ThreadHalt", "threads"},
    {"Scan_ThreadRun", "threads"},
    {"Scan_ThreadHalt", "threads"},
    {"CmdHandler_ThreadRun", "threads"},
    {"CmdHandler_ThreadHalt", "threads"},
    {"Timeline_ThreadRun", "threads"},
    {"Timeline_ThreadHalt", "threads"},
    {"MenuIf_Thread_Start", "threads"},
    {"Dcu_ThreadRun", "threads"},
    {"Dcu_ThreadHalt", "threads"},
    {"Pip_ThreadRun", "threads"},
    {"Pip_ThreadHalt", "threads"},
    {"FileIf_ThreadRun", "threads"},
    {"FileIf_ThreadHalt", "threads"},
    {"Qwnet_ThreadRun", "threads"},
    {"Qwnet_ThreadHalt", "threads"},
    {"QwnetExt_ThreadRun", "threads"},
    {"QwnetExt_ThreadHalt", "threads"},
    {"Rlnk_ThreadRun", "threads"},
    {"Rlnk_ThreadHalt", "threads"},
    {"GuiIf_ThreadRun", "threads"},
    {"GuiIf_ThreadHalt", "threads"},
    {"duvShutdown", "module finalize"},
    {"MenuIf_Finalize", "module finalize"},
    {"pipMain_deletemsg", "module finalize"},
    {"outputTask_deletemsg", "module finalize"},
    {"pnlMain_deletemsg", "module finalize"},
    {"tallyTask_deletemsg", "module finalize"},
    {"Timeline_Finalize", "module finalize"},
    {"v_main_deletemsg", "module finalize"},
    {"Rlnk_Finalize", "module finalize"},
    {"CmdCtrl_Finalize", "module finalize"},
    {"lgBlock_memfree", "module finalize"},
    {"Setup_CloseSector", "module finalize"},
    {"duvTrigV", "field clock"},
    {"pnlMain_trig", "field clock"},
    {"v_main_trig", "field clock"},
    {"CmdCtrl_Trig", "field clock"},
    {"pnlStatus_trig", "field clock"},
    {"pnlBkgd_trig", "field clock"},
    {"Output_SendVdTrig", "field clock"},
    {"Timeline_SendVdTrig", "field clock"},
    {"Qwnet_Trigger", "field clock"},
    {"duvApl_getRecvData", "field clock"},
    {"rlnkTask_trig", "field clock"},
    {"tallyTask_trig", "field clock"},
    {"scan_trig", "field clock"},
    {"duvTrigS", "field clock"},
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

void SysHook_ReportMissing() {
  for (int i = 0; i < HK_COUNT; ++i)
    if (!g_slots[i]) flog2("sys", WARN_PFX "not linked: %s\n", kInfo[i].name);
  const SysProviders& p = g_providers;
  struct {
    const void* fn;
    const char* name;
  } const prov[] = {
      {reinterpret_cast<const void*>(p.get_zvk_lan_mac), "get_zvk_lan_mac"},
      {reinterpret_cast<const void*>(p.get_zvk_lan_macstr), "get_zvk_lan_macstr"},
      {reinterpret_cast<const void*>(p.SystemSql_GetGid), "SystemSql_GetGid"},
      {reinterpret_cast<const void*>(p.SysConfQWNet_SetConfig), "SysConfQWNet_SetConfig"},
      {reinterpret_cast<const void*>(p.NetConfig_RequestLocalConnect), "NetConfig_RequestLocalConnect"},
      {reinterpret_cast<const void*>(p.DebuggerInitialize), "DebuggerInitialize"},
      {reinterpret_cast<const void*>(p.DebuggerOnLinux), "DebuggerOnLinux"},
      {reinterpret_cast<const void*>(p.DebuggerNet_Initialize), "DebuggerNet_Initialize"},
      {reinterpret_cast<const void*>(p.SetupMasterSysBuf), "SetupMasterSysBuf"},
      {reinterpret_cast<const void*>(p.ScvAspDmeRxConv), "ScvAspDmeRxConv"},
  };
  for (const auto& e : prov)
    if (!e.fn) flog2("sys", WARN_PFX "not linked: %s\n", e.name);
}

void SysHook_ResetForTest() {
  for (auto& s : g_slots) s = nullptr;
  g_providers = SysProviders{};
}
