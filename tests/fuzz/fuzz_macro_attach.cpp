// Attach file text of arbitrary bytes: the reader stays inside the text,
// its logs stay bounded, and without an attach store it stores nothing.
// Half the inputs get a valid header and AttachHeader so that the
// attachment records themselves are reached.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "macro/macro_attach.h"
#include "macro/macro_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char kPrefix[] =
      "PNL 0001PNL_0000.PMA\r\n"
      "AttachHeader,OriginalModel?,LMT6100,OriginalAppliVersion?,1,Model?,LMT6100,AppliVersion?,1\r\n";
  MacroFileData_TransRegisterSet();
  std::vector<char> text;
  if (size > 0 && (data[0] & 1)) text.assign(kPrefix, kPrefix + strlen(kPrefix));
  text.insert(text.end(), data, data + size);
  const int rc = MCR_decodeMacroAttach(0, text.data(), int(text.size()));
  if (rc != 0 && rc != 37 && rc != 47 && rc != 32) __builtin_trap();
  if (m_errorCount > kMacroErrorLog || m_warningCount > kMacroWarningLog) __builtin_trap();
  if (MacroAttach_Count() != 0) __builtin_trap();
  return 0;
}
