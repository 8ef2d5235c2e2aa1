// Installer of the panel module link: fills the spine's slots for the
// scan and output start-up, the scan thread and the field-clock work.
// "PMP Rx" (Pmp_ThreadRun/Halt) and "PMP Output" (Output_ThreadRun/Halt)
// are started and stopped by the Panel Main thread.
#pragma once

void PmpIf_InstallHooks();
