// A controller's byte stream through the frame cutter and the command
// decoder: input records, data requests, configuration writes and
// self-diagnosis on any line, bound or not.
#include "fuzz_pmp_common.h"
#include "pmp_if/pmp_ptcl.h"
#include "pmp_if/pmp_socket.h"

namespace {
int Drop(const PhsDevRecord_t*, void*) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool built = false;
  if (!built) {
    static const uint8_t codes[16] = {19, 33, 29, 49, 255, 255, 255, 255, 25, 27, 43, 255, 255, 255, 255, 255};
    fuzzpmp::BuildPanel(codes, sizeof codes);
    built = true;
  }
  if (size < 1) return 0;
  int line = data[0] % 17;  // 16: an unbound connection
  const uint8_t* p = data + 1;
  int avail = static_cast<int>(size - 1);
  while (avail > 0) {
    int n = PmpPtcl_GetLength(p, avail);
    if (n <= 0) break;
    Pmp_DecodeCommand(line == 16 ? 255 : line, n, p, -1);
    PmpPtcl_GetSequence(p, n);
    p += n;
    avail -= n;
    // Now and then a field: the scan takes what the records stored.
    if (p[-3] & 1) {
      PmpConfigGuard guard;
      KyKs_Scan(KyKsSink{Drop, Drop, nullptr});
    }
  }
  return 0;
}
