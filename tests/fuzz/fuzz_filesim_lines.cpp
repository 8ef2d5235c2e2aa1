// The file service stand-in's reading of what a panel sends: the bytes,
// cut into two reads at a place the input chooses, go through the line
// cutter and every line through the decoder of the panel's lines; the
// same bytes as a result list.  Nothing may crash or overrun; a line the
// decoder accepts must be rebuilt exactly from its fields, and no line
// handed out may be longer than the cutter's limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "filesvc_sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  const size_t cut = n ? data[0] % (n + 1) : 0;
  filesim::LineCutter cutter(64, nullptr);
  cutter.Append(text, cut);
  std::string line, error;
  filesim::PanelLine pl;
  for (int part = 0; part < 2; ++part) {
    while (cutter.Next(&line)) {
      if (line.size() > 64) abort();
      if (!filesim::ParsePanelLine(line, &pl, &error)) continue;
      const std::string again = pl.kind == filesim::PanelLine::CONNECT
                                    ? "Connect#" + pl.table
                                    : "Notify#" + pl.table + ":" + pl.category + "." + pl.field + ":" + pl.value;
      if (again != line || pl.table != filesim::TableName(pl.unit)) abort();
    }
    if (part == 0) cutter.Append(text + cut, n - cut);
  }
  filesim::ResultList list;
  filesim::ParseResultList(std::string_view(text, n), &list);
  for (const auto& e : list.entries)
    if (e.name.empty() || (e.ok && !e.text.empty())) abort();
  return 0;
}
