// The "file" debugger commands: listings of the register banks that the
// panel data files carry (master snapshots, master effects, shot box,
// router snapshots and the keyframe timeline registers), also registered
// as display-only entries of the log commands.
#pragma once
#include "common/dbgfunc.h"

// Called once while the panel main module starts: FileDebugCommandInstall.
void File_Initialize();
// Registers the eight "file." log displays, then the command group "file".
void FileDebugCommandInstall();

// Name of logical region 0..55 of the snapshot model, "???" for any other.
const char* get_region_string(int region);

// The listings, each through the print function given.
void FileMasterSnapshot_ShowAll(DbgPrintf_t pf);
void FileMasterEffect_ShowAll(DbgPrintf_t pf);
void FileShotBox_ShowAll(DbgPrintf_t pf);
void FileRtrSnapshot_ShowAll(DbgPrintf_t pf);
void FileTimeLineMacro_ShowAll(DbgPrintf_t pf);
void FileTimeLineGpi_ShowAll(DbgPrintf_t pf);
void FileTimeLinePbus_ShowAll(DbgPrintf_t pf);
void FileTimeLineDev_ShowAll(DbgPrintf_t pf);
