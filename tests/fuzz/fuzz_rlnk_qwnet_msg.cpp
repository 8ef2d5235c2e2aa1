// The QW-NET queue messages as the panel reads them: random bytes as a
// receive-queue message handled by units 1 and 2 (confirmed, connected),
// and as a send-queue request through every conversion; nothing may crash
// or read past what arrived, and no list may hold more entries than the
// received bytes carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rlnk_if/qwnet_recv.h"
#include "rlnk_if/qwnet_send.h"
#include "rlnk_if/qwnet_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(kQwnetMsgBody)) return 0;
  static bool once = false;
  if (!once) {
    QwnetUtil_Initialize();
    once = true;
  }
  // Only the bytes that arrived are defined: the rest of the buffer is
  // poisoned with a pattern a reader must not depend on.
  QwnetMsg_t m;
  memset(&m, 0xA5, sizeof m);
  m.mtype = 1;
  memcpy(reinterpret_cast<uint8_t*>(&m) + sizeof m.mtype, data, size);
  const int n = static_cast<int>(size);
  for (int unit : {1, 2, 3}) {
    Qwnet_ResetForTest(unit);
    Qwnet_SetStateForTest(true, true);
    Qwnet_Handle(unit, m, n);
  }
  const int most = n > 12 ? (n - 12) : 0;
  std::vector<qwnet::XptLevel> xl;
  RlnkToQwnet_SetXptLevel(&m, n, &xl);
  if (static_cast<int>(xl.size()) > most / 5) abort();
  xl.clear();
  RlnkToQwnet_QueryXptLevel(&m, n, &xl);
  if (static_cast<int>(xl.size()) > most / 3) abort();
  std::vector<int32_t> ports;
  RlnkToQwnet_QueryPort(&m, n, &ports);
  if (static_cast<int>(ports.size()) > most / 2) abort();
  std::vector<qwnet::PortName> names;
  RlnkToQwnet_QueryPortName(&m, n, &names);
  if (static_cast<int>(names.size()) > most / 3) abort();
  return 0;
}
