// The setup-store lock.  "Panel Main" (menu decode, encode pass, backup
// steps), "File IF" (setup file load and save, initial-status load) and a
// configuration rebuild on "PMP Rx" (its block model steps, which write
// items such as the ME line assignment) share the setup buffers, the
// changed-flag areas and the backup images; every one of those passes
// holds this lock.  The rebuild takes it inside the configuration lock;
// the encode pass and the backup steps of "Panel Main" take it without.
// It is recursive because a decoder may start a store.
//
// No disk flush runs under it: a pass changes what it changes under the
// lock and leaves the backup images and syncs it asks for due; the
// outermost holder writes what is due once it lets go (see
// SetupBackup_WriteDue), so a slow disk never stalls a field thread
// waiting for the lock.
#pragma once
#include <mutex>

#include "common/pi_mutex.h"

// Priority inheritance: a configuration rebuild on "PMP Rx" takes it, and
// "File IF" holds it for a setup file's load or save.
PiRecursiveMutex& SetupStore_Mutex();
// How deep the calling thread holds the lock (0: not at all).
int& SetupStore_Depth();

// True when a backup image or a sync waits to be written.
bool SetupBackup_AnyDue();
// Writes what is due, unless this thread holds the lock (its outermost
// release writes it) or another thread is writing (that one takes it too).
void SetupBackup_WriteDue();

class SetupStoreLock {
 public:
  SetupStoreLock() {
    SetupStore_Mutex().lock();
    ++SetupStore_Depth();
  }
  ~SetupStoreLock() {
    const int depth = --SetupStore_Depth();
    SetupStore_Mutex().unlock();
    if (depth == 0 && SetupBackup_AnyDue()) SetupBackup_WriteDue();
  }
  SetupStoreLock(const SetupStoreLock&) = delete;
  SetupStoreLock& operator=(const SetupStoreLock&) = delete;
};

// The same lock for a holder inside the configuration lock (a
// configuration rebuild on "PMP Rx", across its block model steps): what
// is due when it lets go is left to the store's next holder, so that no
// backup write runs under the configuration lock.  Holders nested inside
// it write nothing either (they are not the outermost).
class SetupStoreLockLeavingDue {
 public:
  SetupStoreLockLeavingDue() {
    SetupStore_Mutex().lock();
    ++SetupStore_Depth();
  }
  ~SetupStoreLockLeavingDue() {
    --SetupStore_Depth();
    SetupStore_Mutex().unlock();
  }
  SetupStoreLockLeavingDue(const SetupStoreLockLeavingDue&) = delete;
  SetupStoreLockLeavingDue& operator=(const SetupStoreLockLeavingDue&) = delete;
};
