// Stop control and signal handling.  The handler only records what came
// and writes its short text; the main thread reports and acts on it.
#pragma once

void SignalTermFlgSet();
bool IsSignalTerm();
extern "C" void SystemReset();

int signal_init();
void signal_exit();
void SignalMask();

// Writes the "recv signal" lines of the signals that came since the last
// call and performs their deferred work (the SIGXCPU dump).  Called by
// the main loop and by the debugger loops on the main thread.
void Signal_ProcessPending();

// Used by Sthread::Halt: the SIGINTs it sends are its own, reported once.
void Signal_BeginThreadHalt();
void Signal_ReportThreadInterrupt();
void Signal_EndThreadHalt();

// Name of a signal in the table, or null.
const char* Signal_Text(int sig);

void Signal_ResetForTest();
