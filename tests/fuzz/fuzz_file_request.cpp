// File service request lines: any bytes, parsed line after line as the
// "File IF" thread does with its receive buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "file/fileif_thread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* p = reinterpret_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    FileIfRequest req;
    size_t used = 0;
    if (FileIf_ParseLine(p + done, size - done, "PNL1.File", &req, &used) != FIP_OK) break;
    if (used == 0 || used > size - done || req.category < 0 || req.category >= kFileIfCategories ||
        strlen(req.field) > kFileIfFieldMax || strlen(req.value) > kFileIfFieldMax)
      __builtin_trap();
    done += used;
  }
  return 0;
}
