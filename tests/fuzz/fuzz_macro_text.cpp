// Macro text of arbitrary bytes: the reader stays inside the text, never
// takes more than a register's events and cells, and every event it gives
// back can be written again within a record's bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "macro/macro_text.h"
#include "macro_fmt/macro_cell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MacroFileData_TransRegisterSet();
  const char* text = reinterpret_cast<const char*>(data);
  const bool file = size > 0 && (data[0] & 1);
  MacroTextParsed p;
  const int code = MacroText_Parse(text, size, file, &p);
  if (p.events > kMacroTextRegEvents || p.cells > kMacroTextRegCells) __builtin_trap();
  if (m_errorCount > kMacroErrorLog || m_warningCount > kMacroWarningLog) __builtin_trap();
  if (code == MTC_Success) {
    const uint8_t* b = MacroText_CellBuffer();
    static char out[64 * 1024];
    for (int e = 0; e < p.events; ++e) {
      const int end = e + 1 < p.events ? p.event_start[e + 1] : p.cells;
      size_t used = 0;
      CreateFileEvent(b + size_t(p.event_start[e]) * kMacroCellBytes, end - p.event_start[e], out, sizeof out, &used);
      if (used > sizeof out) __builtin_trap();
    }
  }
  size_t copy_size = 0;
  free(MCR_decodeMacroEvent(text, int(size > 1 << 20 ? 1 << 20 : size), &copy_size));
  return 0;
}
