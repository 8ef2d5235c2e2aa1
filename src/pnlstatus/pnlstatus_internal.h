// Shared between the files of "Panel Status".
#pragma once
#include <mutex>

// The status lock: compare, copy and post of a record.
std::mutex& PnlStatus_Mutex();
// Posts again the records whose last post failed (start of each pass).
void PnlStatus_RetryUnsent();
void PnlStatus_ClearUnsentForTest();
