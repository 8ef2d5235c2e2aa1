// The panel process with the end-to-end fixture trees: the composition
// of kesmund plus the fixture installer.
#include "app/compose.h"
#include "e2e_fixture.h"
#include "system/system_main.h"

int main(int argc, char** argv) {
  Kesmund_InstallSubsystems();
  E2eFixture_InstallHooks();
  return System_Main(argc, argv);
}
