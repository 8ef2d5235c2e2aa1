// Start-up, thread and stop order with recording hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/flog.h"
#include "common/sysenv.h"
#include "common/syshooks.h"
#include "system/sthread.h"
#include "system/system_main.h"
#include "system/system_signal.h"
#include "system/system_vd.h"
#include "testutil.h"

namespace {
// Hook names in the order they ran. The hooks are plain functions without captures, so the record,
// the root path and the thread baseline live in globals.
std::vector<std::string> g_calls;
std::string g_root;
uint32_t g_threads_at_start = 0;

// A hook receives just an int, so its id is a template argument: each instance looks up its own
// name and appends it to g_calls. Two hooks add a suffix with state seen at the moment of the
// call.
template <SysHookId Id>
int rec(int) {
  std::string s = SysHook_Info(Id).name;
  // The suffix shows that both version files existed when this hook ran; if they were written
  // later, the entry would be plain "duvApl_init" and the comparison would fail.
  if (Id == HK_INIT_DUV_APL && testutil::FileExists(g_root + "/var/tmp/version2/KMD1") &&
      testutil::FileExists(g_root + "/var/run/DAZ/version_updated"))
    s += "+version";
  // Counts the threads added since the baseline: two of them give "MenuIf_Thread_Start+2". The
  // recording hooks start none, so these come from System_ThreadStart itself.
  if (Id == HK_RUN_MENU_IF) s.append("+").append(std::to_string(Sthread::mon_.Count() - g_threads_at_start));  // by append: no GCC 12 -O2 false bound
  g_calls.push_back(s);
  return Id == HK_INIT_NODE_CHECK ? 0 : 1;  // report a bad default node status
}

template <SysHookId... Ids>
void set_all() {
  (SysHook_Set(Ids, rec<Ids>), ...);
}

bool qw_enabled() { return true; }
const char* qw_primary() { return "10.0.0.1"; }
const char* qw_secondary() { return nullptr; }
}  // namespace

TEST(SpineOrder, InitializeStartHaltFinalize) {
  testutil::TempDir root;
  g_root = root.path();
  setenv("KESMUND_ROOT", root.path().c_str(), 1);
  setenv("KESMUND_NO_RT", "1", 1);
  SysEnv_Load(true);
  // version2 and var/run/DAZ are not made here; start-up has to create them for the files rec
  // looks for.
  ASSERT_EQ(0, system(("mkdir -p " + g_root + "/var/tmp " + g_root + "/var/log").c_str()));
  ASSERT_EQ(0, flog_open(1, root.path().c_str(), "kesmund"));
  // The reset comes before the hooks and providers are set, or it would remove them again.
  SysHook_ResetForTest();
  set_all<HK_INIT_NODE_CHECK, HK_INIT_NODE_PRINT, HK_INIT_SETUP_SECTOR, HK_INIT_MENU_IF, HK_INIT_SETUP,
          HK_INIT_SCAN, HK_INIT_V_MAIN, HK_INIT_CMD_CTRL, HK_INIT_PNLMAIN, HK_INIT_PNLSTATUS, HK_INIT_OUTPUT,
          HK_INIT_RLNK, HK_INIT_TALLY, HK_INIT_TIMELINE, HK_INIT_MME, HK_INIT_LGBLOCK, HK_INIT_DUV_APL>();
  set_all<HK_RUN_PNL, HK_HALT_PNL, HK_RUN_SCAN, HK_HALT_SCAN, HK_RUN_CMD_HANDLER, HK_HALT_CMD_HANDLER,
          HK_RUN_TIMELINE, HK_HALT_TIMELINE, HK_RUN_MENU_IF, HK_RUN_DCU, HK_HALT_DCU, HK_RUN_PIP, HK_HALT_PIP,
          HK_RUN_FILE_IF, HK_HALT_FILE_IF, HK_RUN_QWNET, HK_HALT_QWNET, HK_RUN_QWNET_EXT, HK_HALT_QWNET_EXT,
          HK_RUN_RLNK, HK_HALT_RLNK, HK_RUN_GUI_IF, HK_HALT_GUI_IF>();
  set_all<HK_FIN_DUV, HK_FIN_MENU_IF, HK_FIN_PIP, HK_FIN_OUTPUT, HK_FIN_PNLMAIN, HK_FIN_TALLY, HK_FIN_TIMELINE,
          HK_FIN_V_MAIN, HK_FIN_RLNK, HK_FIN_CMD_CTRL, HK_FIN_LGBLOCK, HK_FIN_SETUP_SECTOR>();
  SysProviders_Get().SysConfQWNet_Enable = qw_enabled;
  SysProviders_Get().SysConfQWNet_GetPrimaryAddress = qw_primary;
  SysProviders_Get().SysConfQWNet_GetSecondaryAddress = qw_secondary;

  System_ModuleInitialize();
  EXPECT_EQ((std::vector<std::string>{
                "node_checkNodeStatusDefault", "node_printNodeStatus", "Setup_AllocateSector", "MenuIf_Initialize",
                "Setup_Initialize", "scanTask_startup", "v_main_startup", "CmdCtrl_Initialize", "pnlMain_startup",
                "pnlStatus_startup", "outputTask_startup", "Rlnk_Initialize", "tallyTask_startup",
                "Timeline_Initialize", "Mme_init", "LgBlock_Initialize", "duvApl_init+version"}),
            g_calls);

  g_calls.clear();
  signal_init();
  SystemVd_SetFakeVd(1);
  SysOptions opt;
  opt.gui = true;
  // Taken right before the start, since the MenuIf hook subtracts it while System_ThreadStart is
  // still running.
  g_threads_at_start = Sthread::mon_.Count();
  System_ThreadStart(opt);
  EXPECT_EQ((std::vector<std::string>{"Pnl_ThreadRun", "Scan_ThreadRun", "CmdHandler_ThreadRun",
                                      "Timeline_ThreadRun", "MenuIf_Thread_Start+2", "Dcu_ThreadRun",
                                      "Pip_ThreadRun", "FileIf_ThreadRun", "Qwnet_ThreadRun",
                                      "QwnetExt_ThreadRun", "Rlnk_ThreadRun", "GuiIf_ThreadRun"}),
            g_calls);
  usleep(50 * 1000);
  g_calls.clear();
  System_ThreadHalt(opt);
  // Not the reverse of the start: Pnl started first and halts sixth, Timeline started fourth and
  // halts last. MenuIf has a run hook here and no halt hook, hence eleven names against twelve.
  EXPECT_EQ((std::vector<std::string>{"GuiIf_ThreadHalt", "Qwnet_ThreadHalt", "QwnetExt_ThreadHalt",
                                      "Rlnk_ThreadHalt", "CmdHandler_ThreadHalt", "Pnl_ThreadHalt",
                                      "Scan_ThreadHalt", "Pip_ThreadHalt", "FileIf_ThreadHalt", "Dcu_ThreadHalt",
                                      "Timeline_ThreadHalt"}),
            g_calls);
  g_calls.clear();
  System_ModuleFinalize();
  EXPECT_EQ((std::vector<std::string>{"duvShutdown", "MenuIf_Finalize", "pipMain_deletemsg", "outputTask_deletemsg",
                                      "pnlMain_deletemsg", "tallyTask_deletemsg", "Timeline_Finalize",
                                      "v_main_deletemsg", "Rlnk_Finalize", "CmdCtrl_Finalize", "lgBlock_memfree",
                                      "Setup_CloseSector"}),
            g_calls);
  // The 1 and "kesmund" given to flog_open make up the file name. The log is still open, so the
  // lines must have reached the file before flog_close.
  std::string log = testutil::ReadFile(root.path() + "/kesmund1.log");
  EXPECT_NE(std::string::npos, log.find(ERR_PFX "System_ModuleInitialize, 90\n"));
  EXPECT_NE(std::string::npos, log.find("QWNet enable.\n"));
  EXPECT_NE(std::string::npos, log.find("Primary: 10.0.0.1.\n"));
  // qw_secondary returned null, and a missing address must leave no line at all rather than an
  // empty one.
  EXPECT_EQ(std::string::npos, log.find("Secondary:"));
  EXPECT_NE(std::string::npos, log.find("<Thread  HALT: ["));  // Systimer and System Vd were stopped
  flog_close();
  SysHook_ResetForTest();
  unsetenv("KESMUND_ROOT");
}
