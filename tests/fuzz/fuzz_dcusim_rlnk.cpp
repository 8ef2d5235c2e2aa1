// The router bus stand-in's readers of what a panel sends on device 10:
// random bytes as a DCP packet and as router-bus data through every
// decoder and the line printer; nothing may crash or overrun, page data
// must lie within its page, a multiple-name packet hold 1 to 11 entries
// and a crosspoint packet 1 to 30 whole entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rlnk_sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  dcusim::RlnkPacket p;
  std::string why;
  if (dcusim::ParseRlnkPacket(data, size, &p, &why) && p.d.size() + 5 != size) abort();
  const dcusim::Bytes d(data, data + size);
  dcusim::BusHeader h;
  dcusim::DecodeBusHeader(d, &h);
  dcusim::PageChunk c;
  if (dcusim::DecodePageChunk(d, &c) &&
      (c.offset < 0 || static_cast<size_t>(c.offset) + c.bytes.size() > static_cast<size_t>(dcusim::kPageSize)))
    abort();
  dcusim::NameRequest r;
  dcusim::DecodeNameRequest(d, &r);
  dcusim::BusName n;
  dcusim::DecodeSingleName(d, &n);
  std::vector<dcusim::BusNameEntry> entries;
  if (dcusim::DecodeMultipleNames(d, &h, &entries) && (entries.empty() || entries.size() > 11)) abort();
  dcusim::DataAnswer a;
  if (dcusim::DecodeDataAnswer(d, &a) && a.data.size() + 7 != size) abort();
  std::vector<dcusim::XptEntry> xpts;
  if (dcusim::DecodeXpts(d, &h, &xpts) && (xpts.empty() || xpts.size() > 30 || 4 + 4 * xpts.size() != size)) abort();
  std::string screen;
  if (dcusim::DecodeScreenAnswer(d, &h, &screen) && screen.size() != 128) abort();
  for (uint8_t command : {dcusim::kRlnkData, dcusim::kRlnkTable, dcusim::kRlnkIdRequest})
    dcusim::DescribeSent({0, command, d});
  return 0;
}
