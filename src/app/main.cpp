/*
 * Installs the subsystem hooks first, then hands control to System_Main.
 */
#include "app/compose.h"
#include "system/system_main.h"

int main(int argc, char** argv) {
  Kesmund_InstallSubsystems();
  return System_Main(argc, argv);
}
