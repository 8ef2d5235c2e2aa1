// The panel process with the file service stand-in of the panel data
// copy: the composition of kesmund plus the stand-in's copy buffer and
// pass thread.  kesmund itself never carries it.
#include "app/compose.h"
#include "common/syshooks.h"
#include "fileif_sim.h"
#include "system/system_main.h"

int main(int argc, char** argv) {
  Kesmund_InstallSubsystems();
  // The stand-in takes the place of the "File IF" thread, which would
  // otherwise reset the copy buffer the stand-in keeps when it starts.
  SysHook_Set(HK_RUN_FILE_IF, nullptr);
  SysHook_Set(HK_HALT_FILE_IF, nullptr);
  fileifsim::Install(fileifsim::ConfigFromEnv());
  const int rc = System_Main(argc, argv);
  fileifsim::Stop();
  return rc;
}
