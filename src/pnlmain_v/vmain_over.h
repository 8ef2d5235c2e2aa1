// Index checks of the Panel Main V accessors: an index out of range is
// logged (tag "pnlv" and syslog, first 10 times per accessor; tag "over"
// while the debug echo flag is on).
#pragma once
#include <atomic>

#include "common/flog.h"
#include "common/xsys.h"

struct VmainOver {
  std::atomic<int> count{0};
};

inline bool Vmain_IndexOk(VmainOver& o, const char* func, const char* key, int value, int bound) {
  if (value >= 0 && value < bound) return true;
  if (o.count.fetch_add(1) < 10) {
    flog2("pnlv", ERR_PFX "%s : %s=%d Over\n", func, key, value);
    xsys_syslog(3, "%s : %s=%d Over\n", func, key, value);
  }
  if (DbgEcho_On(ECHO_OVER)) flog2("over", DBG_PFX "%s : %s=%d Over\n", func, key, value);
  return false;
}

// In an accessor: `ok_` tells whether `value` is below `bound`.
#define VMAIN_CHECK(key, value, bound) \
  static VmainOver over_;              \
  const bool ok_ = Vmain_IndexOk(over_, __func__, key, value, bound)
