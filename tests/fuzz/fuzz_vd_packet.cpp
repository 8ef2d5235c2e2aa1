// VD datagram checks on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "common/xsys.h"
#include "system/system_vd.h"

namespace {
// Hands every input to a single receiver, built on the first call once the xsys sink drops its
// text.
void quiet(int, const char*) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Vgen_RecvVd_UNIX* rx = [] {
    xsys_set_sink(quiet);
    return new Vgen_RecvVd_UNIX("/nonexistent/vd");
  }();
  rx->packet_check(data, size);
  return 0;
}
