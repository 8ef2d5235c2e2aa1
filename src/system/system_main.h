// Process entry: options, start-up order, main loop and ordered stop.
#pragma once
#include <cstddef>

struct SysOptions {
  int uid = 1;
  bool debug = false;       // console debugger
  bool debugger_net = false;  // network debugger
  bool gui = false;
  bool fakevd = false;
  int local_connect = -1;   // -1 not given, 0 "zvklan", 1 "local"
};

// Reads the command line.  Returns 0, or -1 after printing the usage.
int System_ParseOptions(int argc, char** argv, SysOptions* out);
void System_PrintUsage();

// The whole life of the process; returns the unit id, or -1 (usage).
int System_Main(int argc, char** argv);

void System_ModuleInitialize();
void System_ModuleFinalize();
void System_ThreadStart(const SysOptions& opt);
void System_ThreadHalt(const SysOptions& opt);

const char* System_GetVersion();
int System_SetupVersionString(char* buf, size_t size);
void System_WriteVersionFile();
void SystemDebugCommandInstall();

void* SystemMalloc(size_t size, bool no_count);
void SystemFree(void* p);
int SystemGetMallocCount();
