// The setup-store lock.  "Panel Main" (menu decode, encode pass, backup
// steps) and "File IF" (setup file load and save, initial-status load)
// share the setup buffers, the changed-flag areas and the backup images;
// every one of those passes holds this lock.  It is recursive because a
// decoder may start a store.
//
// No disk flush runs under it: a pass changes what it changes under the
// lock and leaves the backup images and syncs it asks for due; the
// outermost holder writes what is due once it lets go (see
// SetupBackup_WriteDue), so a slow disk never stalls a field thread
// waiting for the lock.
#pragma once
#include <mutex>

std::recursive_mutex& SetupStore_Mutex();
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
