/*
 * Defines the one table of hooks into other subsystems, plus the setup-store lock and its
 * per-thread depth counter.
 */
#include "setup/setup_links.h"

#include "setup/setup_lock.h"

namespace {
SetupLinks g_links;
}

SetupLinks& SetupLinks_Get() { return g_links; }
void SetupLinks_ResetForTest() { g_links = SetupLinks{}; }

PiRecursiveMutex& SetupStore_Mutex() {
  static PiRecursiveMutex m;
  return m;
}

int& SetupStore_Depth() {
  thread_local int depth = 0;
  return depth;
}
