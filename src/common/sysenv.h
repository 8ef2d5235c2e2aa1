// Run-time settings for running off the panel computer (tests, desks).
// Read once from the environment; defaults are the panel's own behaviour.
//
//   KESMUND_ROOT          directory prefixed to every absolute path ("")
//   KESMUND_KEY_BASE      added to every System V queue key (0)
//   KESMUND_PORT_OFFSET   added to every fixed TCP port (0)
//   KESMUND_NO_RT         1: never ask for SCHED_FIFO (0)
//   KESMUND_START_DELAY_MS  start delay before the threads run (unit id + 1 s)
//   KESMUND_SYSLOG_STDOUT 1: syslog lines go to standard output (0)
//   KESMUND_PG_CONNINFO   libpq "key=value" words appended to the panel's
//                         own database login, overriding it ("")
#pragma once
#include <cstddef>
#include <string>

// Loads the settings (idempotent; the first call wins unless forced).
void SysEnv_Load(bool force = false);

const char* SysEnv_Root();
int SysEnv_KeyBase();
int SysEnv_PortOffset();
bool SysEnv_NoRealtime();
// Start delay in ms, or -1 when not overridden.
int SysEnv_StartDelayMs();
bool SysEnv_SyslogStdout();
// The connection words of the local database: the panel's own login
// (user, password, database zvk) and then KESMUND_PG_CONNINFO, whose
// words override those before them.
std::string SysEnv_DbConnInfo();

// Builds root + absolute path into out.  Returns out, or nullptr (and an
// empty out) when the result does not fit.
char* Sys_Path(const char* abs_path, char* out, size_t size);
// Queue key of a unit: key base + unit id + offset.
int Sys_QueueKey(int uid, int offset);
// Fixed queue key (not derived from the unit): key base + key.
int Sys_FixedKey(int key);
// A fixed product port moved by the port offset.
int Sys_Port(int port);

// SCHED_FIFO for a thread unless real time is switched off.  Returns 0,
// or the pthread error.  When the kernel refuses, one warning line is
// written and later requests are skipped.
int Sys_SetFifo(unsigned long thread, int priority);
// Gives the calling thread its name in the operating system (what top,
// ps and perf show), cut to the 15 characters the kernel keeps.
void Sys_NameThisThread(const char* name);
