#include "tally/tally_output.h"

// Not built yet: the requests are dropped unanswered.
void tallyser_proc_byReq(const uint8_t*, int, int) {}
void tallyser_proc_byReq256(const uint8_t*, int, int) {}
