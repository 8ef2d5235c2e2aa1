// The DCU stand-in's serial data out reader and its 9-pin VTR: random
// bytes as a whole DCP packet through the serial out reader, and the data
// it takes (or the raw bytes) as a 9-pin command; nothing may crash or
// overrun, a taken frame names a port 0-39 and carries 1-250 data bytes,
// and every command gets an answer of at least two bytes unless a fault
// switch mutes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dcu_sim.h"
#include "vtr_sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  dcusim::SerialFrame so;
  std::string why;
  dcusim::Vtr vtr;
  if (dcusim::ParseSerialOut(data, size, &so, &why)) {
    if (so.port < 0 || so.port >= dcusim::kPorts || so.data.empty() || so.data.size() > dcusim::kMaxSerialData)
      abort();
    if (so.data.size() + 6 != size) abort();
    if (vtr.Answer(so.data).size() < 2) abort();
  }
  // The raw bytes as a run of commands, the first byte picking where the
  // stream is cut, with time passing in between.
  size_t off = 0;
  while (off < size) {
    const size_t n = 1 + data[off] % 8;
    const size_t take = n < size - off ? n : size - off;
    const dcusim::Bytes a = vtr.Answer(data + off, take);
    if (a.size() < 2) abort();
    vtr.Advance(data[off] % 5);
    off += take;
  }
  return 0;
}
