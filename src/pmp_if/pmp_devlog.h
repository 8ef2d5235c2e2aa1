// Ring logs of device records ("pmp_scan.recv.device",
// "pmp_output.send.device"): each entry keeps the time, the field counter
// and the record; the display prints them with the device kind's name,
// the address and a kind-specific parameter part.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/ringlog.h"

struct PmpDevLog_t {
  const char* name;
  const char* title;
  const char* addr_fmt;  // line, unit, number
  uint32_t record_max;   // bytes of a record kept
  uint32_t entry_size;   // ring entry size
  void (*param)(const uint8_t* record, DbgPrintf_t pf);
  LogInfo_t info;
  std::mutex mutex;
  bool created;
};

// Creates the ring (once) and registers its display, clear, disable and
// enable callbacks.
void PmpDevLog_Create(PmpDevLog_t* log, LogDisplayFunc display, LogVoidFunc clear, LogVoidFunc disable,
                      LogVoidFunc enable);
// Keeps the first record_max bytes of `size` (the rest of the entry zero).
void PmpDevLog_Put(PmpDevLog_t* log, const void* record, size_t size);
void PmpDevLog_Display(PmpDevLog_t* log, DbgPrintf_t pf);
void PmpDevLog_Clear(PmpDevLog_t* log);

// The four registry callbacks of one log object.
template <PmpDevLog_t* L>
struct PmpDevLogCallbacks {
  static void Display(DbgPrintf_t pf) { PmpDevLog_Display(L, pf); }
  static void Clear() { PmpDevLog_Clear(L); }
  static void Disable() { LogDisable(&L->info); }
  static void Enable() { LogEnable(&L->info); }
  static void Create() { PmpDevLog_Create(L, Display, Clear, Disable, Enable); }
};
