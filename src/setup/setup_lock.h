// The setup-store lock.  "Panel Main" (menu decode, encode pass, backup
// steps) and "File IF" (setup file load and save, initial-status load)
// share the setup buffers, the changed-flag areas and the backup files;
// every one of those passes holds this lock.  It is recursive because a
// decoder may start a store.
#pragma once
#include <mutex>

std::recursive_mutex& SetupStore_Mutex();

class SetupStoreLock {
 public:
  SetupStoreLock() : lk_(SetupStore_Mutex()) {}

 private:
  std::lock_guard<std::recursive_mutex> lk_;
};
