// The spine's hook registry.  Every subsystem library exports one
// installer that fills its own slots here; the executable's composition
// file calls the installers of the subsystems it links.  Slots are keyed
// by the step they serve, so the call order never depends on the order
// of installation.  An empty slot is skipped (and said once at start);
// an empty provider takes the failure branch of its caller.
#pragma once
#include <cstdint>

#include "common/dbgfunc.h"

// Steps without a result worth keeping: int fn(int arg).
typedef int (*SysHookFn)(int arg);

enum SysHookId : int {
  // ring-log initialisers, after the system logs
  HK_LOG_CMD_CTRL,       // Cmd_Ctrl_Log_Initialize
  HK_LOG_PNLSTATUS,      // PnlstatusLog_Initialize
  HK_LOG_PNLMAIN_V,      // PnlmainVLog_Initialize
  HK_LOG_PNLMAIN,        // PnlmainLog_Initialize
  HK_LOG_TALLY,          // TallyLog_Initialize
  HK_LOG_TIMELINE,       // TimelineLog_Initialize
  HK_LOG_PIP_CONV_IF,    // PipConvIfLog_Initialize
  // debugger groups, after the system group
  HK_DBG_PNLSTATE,       // PnlstateDebugCommandInstall
  HK_DBG_SHOTBOX,        // ShotboxDebugCommandInstall
  // module initialise steps
  HK_INIT_NODE_CHECK,    // node_checkNodeStatusDefault (result 0 = bad default)
  HK_INIT_NODE_PRINT,    // node_printNodeStatus
  HK_INIT_SETUP_SECTOR,  // Setup_AllocateSector
  HK_INIT_MENU_IF,       // MenuIf_Initialize
  HK_INIT_SETUP,         // Setup_Initialize
  HK_INIT_SCAN,          // scanTask_startup
  HK_INIT_V_MAIN,        // v_main_startup
  HK_INIT_CMD_CTRL,      // CmdCtrl_Initialize
  HK_INIT_PNLMAIN,       // pnlMain_startup
  HK_INIT_PNLSTATUS,     // pnlStatus_startup
  HK_INIT_OUTPUT,        // outputTask_startup
  HK_INIT_RLNK,          // Rlnk_Initialize
  HK_INIT_TALLY,         // tallyTask_startup
  HK_INIT_TIMELINE,      // Timeline_Initialize
  HK_INIT_MME,           // Mme_init
  HK_INIT_LGBLOCK,       // LgBlock_Initialize
  HK_INIT_DUV_APL,       // duvApl_init
  // thread rows: run and halt
  HK_RUN_PNL, HK_HALT_PNL,              // "Panel Main" and the five it starts
  HK_RUN_SCAN, HK_HALT_SCAN,            // "PMP Scan"
  HK_RUN_CMD_HANDLER, HK_HALT_CMD_HANDLER,
  HK_RUN_TIMELINE, HK_HALT_TIMELINE,    // "Timeline" and "Bkgd"
  HK_RUN_MENU_IF,                       // the five "MENU IF" threads (stopped by MenuIf_Finalize)
  HK_RUN_DCU, HK_HALT_DCU,
  HK_RUN_PIP, HK_HALT_PIP,
  HK_RUN_FILE_IF, HK_HALT_FILE_IF,
  HK_RUN_QWNET, HK_HALT_QWNET,
  HK_RUN_QWNET_EXT, HK_HALT_QWNET_EXT,
  HK_RUN_RLNK, HK_HALT_RLNK,
  HK_RUN_GUI_IF, HK_HALT_GUI_IF,
  // module finalise steps
  HK_FIN_DUV,            // duvShutdown
  HK_FIN_MENU_IF,        // MenuIf_Finalize
  HK_FIN_PIP,            // pipMain_deletemsg
  HK_FIN_OUTPUT,         // outputTask_deletemsg
  HK_FIN_PNLMAIN,        // pnlMain_deletemsg
  HK_FIN_TALLY,          // tallyTask_deletemsg
  HK_FIN_TIMELINE,       // Timeline_Finalize
  HK_FIN_V_MAIN,         // v_main_deletemsg
  HK_FIN_RLNK,           // Rlnk_Finalize
  HK_FIN_CMD_CTRL,       // CmdCtrl_Finalize
  HK_FIN_LGBLOCK,        // lgBlock_memfree
  HK_FIN_SETUP_SECTOR,   // Setup_CloseSector
  // field-clock work (never blocks)
  HK_TICK_DUV_TRIG_V,    // duvTrigV
  HK_TICK_PNLMAIN,       // pnlMain_trig
  HK_TICK_V_MAIN,        // v_main_trig
  HK_TICK_CMD_CTRL,      // CmdCtrl_Trig
  HK_TICK_PNLSTATUS,     // pnlStatus_trig
  HK_TICK_PNLBKGD,       // pnlBkgd_trig
  HK_TICK_OUTPUT,        // Output_SendVdTrig
  HK_TICK_TIMELINE,      // Timeline_SendVdTrig(sub-category)
  HK_TICK_QWNET,         // Qwnet_Trigger(VdCounter)
  HK_TICK_DUV_RECV,      // duvApl_getRecvData
  HK_TICK_RLNK,          // rlnkTask_trig
  HK_TICK_TALLY,         // tallyTask_trig
  HK_TICK_SCAN,          // scan_trig
  HK_TICK_DUV_TRIG_S,    // duvTrigS
  HK_COUNT
};

struct SysHookInfo {
  const char* name;   // the function the slot stands for
  const char* group;  // what it belongs to (for the start-up line)
  int owner;          // the subsystem whose installer fills it
};
const SysHookInfo& SysHook_Info(SysHookId id);

void SysHook_Set(SysHookId id, SysHookFn fn);
SysHookFn SysHook_Get(SysHookId id);
// Calls the slot; an empty slot returns `absent`.
int SysHook_Call(SysHookId id, int arg = 0, int absent = 0);

// Providers read by the spine and the runtime base.  Each null pointer
// means the owner is not linked in.
struct SysProviders {
  // identity
  int (*get_zvk_lan_mac)(uint8_t* mac, int size) = nullptr;   // 0 on success
  int (*get_zvk_lan_macstr)(char* text, int size) = nullptr;  // 0 on success
  int (*SystemSql_GetGid)(const char* mac_text) = nullptr;    // -1 on failure
  // QW-NET settings
  bool (*SysConfQWNet_SetConfig)(bool write_back) = nullptr;
  bool (*SysConfQWNet_Enable)() = nullptr;
  const char* (*SysConfQWNet_GetPrimaryAddress)() = nullptr;
  const char* (*SysConfQWNet_GetSecondaryAddress)() = nullptr;
  // PIP converter acceptance rule from the command line
  void (*NetConfig_RequestLocalConnect)(int any_lan) = nullptr;
  // debugger
  void (*DebuggerInitialize)() = nullptr;
  void (*DebuggerOnLinux)() = nullptr;
  int (*DebuggerNet_Initialize)(int port) = nullptr;
  int (*DebuggerNet_Accept)() = nullptr;
  void (*DebuggerNet_Close)() = nullptr;
  void (*DebuggerNet_Finalize)() = nullptr;
  void (*setVindleExitFlag)() = nullptr;
  // setup store: the 352-byte system setup buffer
  const uint8_t* (*SetupMasterSysBuf)() = nullptr;
  // value conversion id 66: a DME aspect value received from the switcher
  // for DME channel 0..5, scaled by the panel video format and the
  // channel's aspect flag (TenKeyInput_cnvAspDmeRxData); false = no value
  bool (*ScvAspDmeRxConv)(int channel, float value, float* out) = nullptr;
};
SysProviders& SysProviders_Get();

// The start-up count of the empty named slots by owner, with one
// "#WARN#" line (tag "sys") per slot empty although its owner is built
// (common/slot_registry.h).
void SysHook_ReportMissing();

// Forget every slot and provider (tests only).
void SysHook_ResetForTest();
