// Index-out-of-range reports of the block model's accessors: an error
// line under the file log tag "lg" and its syslog copy (level 3,
// "error") for the first 10 reports of each accessor, plus a debug copy
// under "over" while the ECHO_OVER echo bit is set.
#pragma once
#include "common/overrep.h"

using LgOverCounter = OverCounter;

// `fmt` is the text after the colour prefix, for example
// "%s : line_no=%d Over" with the accessor's name as first argument.
void LgOver_Report(LgOverCounter& counter, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Error line with the same file-log and syslog copies, without a limit.
void LgErr_Report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
