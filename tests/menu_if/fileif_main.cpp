// The panel process with the file service stand-in of the panel data
// copy: the composition of kesmund plus the stand-in's copy buffer and
// pass thread.  kesmund itself never carries it.
#include "app/compose.h"
#include "fileif_sim.h"
#include "system/system_main.h"

int main(int argc, char** argv) {
  Kesmund_InstallSubsystems();
  fileifsim::Install(fileifsim::ConfigFromEnv());
  const int rc = System_Main(argc, argv);
  fileifsim::Stop();
  return rc;
}
