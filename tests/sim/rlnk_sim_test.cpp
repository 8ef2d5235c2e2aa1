// The router bus behind the DCU stand-in against the panel's end of the
// DCU link.  Every expected byte string is worked by hand from the router
// bus tables: DCP packets of device 10 {05, count hi, count lo, 10,
// command, data}; commands 80 / B3 / 72 from the panel, C8 / F2 / C0 to
// it; router-bus data {D0 0, D1 destination, D2 command (kind in the low
// nibble, 80 master, 40 more), D3 source, parameters}.
#include <string>
#include <vector>

#include "dcu_sim.h"
#include "rlnk_sim.h"
#include "sim/dcu_link.h"

namespace {

using namespace dcutest;
using dcusim::BusHeader;
using dcusim::BusName;
using dcusim::BusNameEntry;
using dcusim::PageChunk;
using dcusim::RouterBus;

// Bytes counting up from first, wrapping after FF. Seq(128, 128) continues Seq(128, 0), so pieces
// made this way join up to Seq(256, 0).
Bytes Seq(size_t n, uint8_t first) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// Pads with zeros to 16 bytes and cuts longer text. A text of 16 characters or more fills the
// field with no zero at its end.
Bytes Name16(const char* text) {
  Bytes b(16, 0);
  for (size_t i = 0; text[i] && i < 16; ++i) b[i] = static_cast<uint8_t>(text[i]);
  return b;
}

TEST(RlnkWire, WhatTheBusSendsHasTheTablesBytes) {
  const Bytes chunk = Seq(128, 0x10);
  BusName single;
  // CC is 80 (master) + 40 (more follows) + kind 12. The number 37 appears as 00 25 at the end of
  // the packet's head.
  single.command = 0xCC;
  single.position = 37;
  single.block = 1;
  single.number = 37;
  dcusim::PutName(single.name, "CAM 37");
  BusNameEntry entry;
  // In the packet the destination flag becomes 80, the groups byte follows as it is, and 300 is
  // written high byte first as 01 2C.
  entry.destination = true;
  entry.groups = 0x05;
  entry.number = 300;
  dcusim::PutName(entry.name, "OUT");
  struct Case {
    const char* name;
    Bytes got, want;
  };
  // The count in a DCP packet covers what comes after it: for the station id 10, F2 and 05 make 3.
  // Page 0 chunks use kind 4 with the offset straight after the head; page 1 needs kind 12 with 04
  // and the page number before the offset. The 40 bit is gone from a last chunk, so C4 becomes 84
  // and CC becomes 8C.
  const Case cases[] = {
      {"station id 5", dcusim::RlnkStationIdPacket(5), {0x05, 0x00, 0x03, 0x10, 0xF2, 0x05}},
      {"plain poll", dcusim::RlnkPollPacket(false), {0x05, 0x00, 0x03, 0x10, 0xC0, 0x00}},
      {"revoking poll", dcusim::RlnkPollPacket(true), {0x05, 0x00, 0x03, 0x10, 0xC0, 0x80}},
      {"data packet",
       dcusim::RlnkDataPacket({0x00, 0x05, 0x03, 0x01}),
       {0x05, 0x00, 0x06, 0x10, 0xC8, 0x00, 0x05, 0x03, 0x01}},
      {"presence poll to 5", dcusim::BusPresencePoll(5, 1), {0x00, 0x05, 0x03, 0x01, 0x1F, 0xFF, 0x00, 0x01}},
      {"page 0 chunk at 1000, more", dcusim::BusPageChunk(0, 0x1000, chunk.data(), 128, false),
       Cat({{0x00, 0xFF, 0xC4, 0x01, 0x10, 0x00}, chunk})},
      {"page 0 last chunk", dcusim::BusPageChunk(0, 0x3F80, chunk.data(), 128, true),
       Cat({{0x00, 0xFF, 0x84, 0x01, 0x3F, 0x80}, chunk})},
      {"page 1 chunk at 80, more", dcusim::BusPageChunk(1, 0x0080, chunk.data(), 128, false),
       Cat({{0x00, 0xFF, 0xCC, 0x01, 0x04, 0x01, 0x00, 0x80}, chunk})},
      {"page 1 last chunk", dcusim::BusPageChunk(1, 0x3F80, chunk.data(), 128, true),
       Cat({{0x00, 0xFF, 0x8C, 0x01, 0x04, 0x01, 0x3F, 0x80}, chunk})},
      {"single name, 28 bytes", dcusim::BusSingleName(single),
       Cat({{0x00, 0xFF, 0xCC, 0x01, 0x1B, 0x00, 0x25, 0x01, 0x01, 0x00, 0x00, 0x25}, Name16("CAM 37")})},
      {"multiple names, one entry: 29 bytes", dcusim::BusMultipleNames(0xFF, 0x8C, 1, 0, {entry}),
       Cat({{0x00, 0xFF, 0x8C, 0x01, 0x31, 0x00, 0x01, 0x00, 0x00, 0x80, 0x05, 0x01, 0x2C}, Name16("OUT")})},
      {"read of 300 bytes at 512 for station 3 from 5", dcusim::BusReadRequest(0xFF, 3, 5, 512, 300),
       {0x00, 0xFF, 0x05, 0x03, 0x05, 0x02, 0x00, 0x01, 0x2C}},
      {"screen request to 7", dcusim::BusScreenRequest(7, 1, 0), {0x00, 0x07, 0x8C, 0x01, 0xBD, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(c.got), Hex(c.want)) << c.name;
  // 12 bytes of head and 16 of name give 28. For the multiple form it is 7 bytes of head plus 6 +
  // 16 for each entry, so one entry gives 29.
  EXPECT_EQ(dcusim::BusSingleName(single).size(), 28u);
  EXPECT_EQ(dcusim::BusMultipleNames(0xFF, 0x8C, 1, 0, {entry}).size(), 29u);
}

TEST(RlnkWire, PanelPacketsAreTakenOrRefusedByTheirLayout) {
  struct Case {
    const char* name;
    Bytes packet;
    bool ok;
    uint8_t command;
    Bytes d;
  };
  // The refused packets are each wrong in one respect. The id request must carry no data, 80 and
  // B3 need at least the four bytes D0 to D3, and the count must match the bytes present: two
  // bytes follow the count in the last case, which says 1.
  const Case cases[] = {
      {"id request", {0x05, 0x00, 0x02, 0x10, 0x72}, true, 0x72, {}},
      {"id request with a byte", {0x05, 0x00, 0x03, 0x10, 0x72, 0x00}, false, 0, {}},
      {"poll answer", {0x05, 0x00, 0x09, 0x10, 0x80, 0x00, 0x01, 0x04, 0x05, 0x1F, 0xFF, 0x39}, true, 0x80,
       {0x00, 0x01, 0x04, 0x05, 0x1F, 0xFF, 0x39}},
      {"table data", {0x05, 0x00, 0x06, 0x10, 0xB3, 0x00, 0xFF, 0x84, 0x01}, true, 0xB3, {0x00, 0xFF, 0x84, 0x01}},
      {"data without its 4-byte head", {0x05, 0x00, 0x05, 0x10, 0x80, 0x00, 0x01, 0x04}, false, 0, {}},
      {"unknown command", {0x05, 0x00, 0x03, 0x10, 0x81, 0x00}, false, 0, {}},
      {"other device", {0x05, 0x00, 0x02, 0x11, 0x72}, false, 0, {}},
      {"count one short", {0x05, 0x00, 0x01, 0x10, 0x72}, false, 0, {}},
  };
  for (const Case& c : cases) {
    dcusim::RlnkPacket p;
    std::string why;
    EXPECT_EQ(dcusim::ParseRlnkPacket(c.packet.data(), c.packet.size(), &p, &why), c.ok) << c.name;
    // The reason is filled exactly when the packet is refused, so an accepted packet must leave it
    // empty.
    EXPECT_EQ(why.empty(), c.ok) << c.name << ": " << why;
    if (!c.ok) continue;
    EXPECT_EQ(p.command, c.command) << c.name;
    EXPECT_EQ(Hex(p.d), Hex(c.d)) << c.name;
  }
}

TEST(RlnkWire, PageDataDecodesWithinItsPage) {
  struct Case {
    const char* name;
    Bytes d;
    bool ok;
    int page, page_number, offset;
    size_t size;
    bool presence;
  };
  // A chunk must hold at least one byte and end within its 4000h-byte page: 3F80h + 128 is exactly
  // 4000h and passes, 129 bytes do not. The presence answer is the single byte 39 at offset 1FFF;
  // 38 at the same place is ordinary page data.
  const Case cases[] = {
      {"poll answer", {0x00, 0x01, 0x04, 0x05, 0x1F, 0xFF, 0x39}, true, 0, 0, 0x1FFF, 1, true},
      {"poll answer with 38", {0x00, 0x01, 0x04, 0x05, 0x1F, 0xFF, 0x38}, true, 0, 0, 0x1FFF, 1, false},
      {"page 0, 128 at 3F80", Cat({{0x00, 0xFF, 0x84, 0x01, 0x3F, 0x80}, Seq(128, 0)}), true, 0, 0, 0x3F80, 128,
       false},
      {"page 0, 129 at 3F80", Cat({{0x00, 0xFF, 0x84, 0x01, 0x3F, 0x80}, Seq(129, 0)}), false, 0, 0, 0, 0, false},
      {"page 0 head only", {0x00, 0xFF, 0x84, 0x01, 0x3F, 0x80}, false, 0, 0, 0, 0, false},
      {"page 1, 128 at 3F80", Cat({{0x00, 0xFF, 0x8C, 0x01, 0x04, 0x01, 0x3F, 0x80}, Seq(128, 0)}), true, 1, 1,
       0x3F80, 128, false},
      {"page 1 numbered 2", Cat({{0x00, 0xFF, 0xCC, 0x01, 0x04, 0x02, 0x00, 0x80}, Seq(4, 0)}), true, 1, 2, 0x80, 4,
       false},
      {"page 1, 129 at 3F80", Cat({{0x00, 0xFF, 0x8C, 0x01, 0x04, 0x01, 0x3F, 0x80}, Seq(129, 0)}), false, 0, 0, 0,
       0, false},
      {"kind 12 other sub-code", {0x00, 0xFF, 0x8C, 0x01, 0x1B, 0x01, 0x00, 0x80, 0x00}, false, 0, 0, 0, 0, false},
      {"D0 not 0", {0x01, 0x01, 0x04, 0x05, 0x1F, 0xFF, 0x39}, false, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    PageChunk pc;
    ASSERT_EQ(dcusim::DecodePageChunk(c.d, &pc), c.ok) << c.name;
    // For a refused chunk the output is not looked at, so the zeros in those rows are mere filler.
    if (!c.ok) continue;
    EXPECT_EQ(pc.page, c.page) << c.name;
    EXPECT_EQ(pc.page_number, c.page_number) << c.name;
    EXPECT_EQ(pc.offset, c.offset) << c.name;
    EXPECT_EQ(pc.bytes.size(), c.size) << c.name;
    EXPECT_EQ(dcusim::IsPresenceAnswer(pc), c.presence) << c.name;
  }
}

TEST(RlnkWire, NamesRequestsAnswersAndScreensDecode) {
  // A name request of station 5: position 37 of block 3 from station 1.
  dcusim::NameRequest r;
  // Kind 12 with sub-code 1A, then the station asked, the position (25h = 37) and the block. D2 is
  // 0C without the 80 bit, so the sender is not a master.
  ASSERT_TRUE(dcusim::DecodeNameRequest({0x00, 0x01, 0x0C, 0x05, 0x1A, 0x01, 0x25, 0x03}, &r));
  EXPECT_EQ(r.h.from, 5);
  EXPECT_EQ(r.h.dest, 1);
  EXPECT_FALSE(r.h.master);
  EXPECT_EQ(r.asked, 1);
  EXPECT_EQ(r.position, 37);
  EXPECT_EQ(r.block, 3);
  // The length must match exactly: one byte more is refused. The next line keeps the length and
  // changes the sub-code to 1B, which marks a name and not a request.
  EXPECT_FALSE(dcusim::DecodeNameRequest({0x00, 0x01, 0x0C, 0x05, 0x1A, 0x01, 0x25, 0x03, 0x00}, &r));
  EXPECT_FALSE(dcusim::DecodeNameRequest({0x00, 0x01, 0x0C, 0x05, 0x1B, 0x01, 0x25, 0x03}, &r));

  // A single destination name 300 "OUT A" from station 5 for station 9.
  const Bytes single =
      Cat({{0x00, 0x01, 0x0C, 0x05, 0x1B, 0x09, 0x02, 0x04, 0x01, 0x01, 0x01, 0x2C}, Name16("OUT A")});
  BusName n;
  // After sub-code 1B come the target station, position, block, two bytes of 01 of which the
  // second is the side, and the number 01 2C = 256 + 44 = 300.
  ASSERT_TRUE(dcusim::DecodeSingleName(single, &n));
  EXPECT_EQ(n.from, 5);
  EXPECT_EQ(n.target, 9);
  EXPECT_EQ(n.position, 2);
  EXPECT_EQ(n.block, 4);
  EXPECT_EQ(n.side, 1);
  EXPECT_EQ(n.number, 300);
  EXPECT_EQ(Hex(Bytes(n.name, n.name + 16)), Hex(Name16("OUT A")));
  EXPECT_FALSE(dcusim::DecodeSingleName(Bytes(single.begin(), single.end() - 1), &n));

  // Two entries of a multiple-name packet: source 1 "CAM" in groups 0 and
  // 2, destination 1024 "PGM" in group 0.
  const Bytes multi = Cat({{0x00, 0xFF, 0x0C, 0x05, 0x31, 0x00, 0x01},
                           {0x00, 0x00, 0x00, 0x05, 0x00, 0x01},
                           Name16("CAM"),
                           {0x00, 0x00, 0x80, 0x01, 0x04, 0x00},
                           Name16("PGM")});
  BusHeader h;
  std::vector<BusNameEntry> entries;
  // The head takes 7 bytes and an entry 22, so 7 + 44 bytes divide evenly into two entries. Byte
  // 80 in the second marks a destination, and 04 00 is 1024.
  ASSERT_TRUE(dcusim::DecodeMultipleNames(multi, &h, &entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[0].destination);
  EXPECT_EQ(entries[0].groups, 0x05);
  EXPECT_EQ(entries[0].number, 1);
  EXPECT_TRUE(entries[1].destination);
  EXPECT_EQ(entries[1].number, 1024);
  EXPECT_EQ(Hex(Bytes(entries[1].name, entries[1].name + 16)), Hex(Name16("PGM")));
  EXPECT_FALSE(dcusim::DecodeMultipleNames(Cat({multi, {0x00}}), &h, &entries)) << "a part entry";
  Bytes bad_lead = multi;
  // Index 29 is 7 + 22, the first byte of the second entry, so the check is shown to reach beyond
  // the first one.
  bad_lead[29] = 0x01;
  EXPECT_FALSE(dcusim::DecodeMultipleNames(bad_lead, &h, &entries)) << "entry not led by 00 00";

  // Data answers: a first piece of 128 bytes at 512 to station 3, and a
  // change notice (to FF) at station 5's address 8 with the bits 3F.
  dcusim::DataAnswer a;
  // 46 is kind 6 with the 40 bit, so more pieces follow; 02 00 is address 512. The change notice
  // below has 06 and FF in the requester's place.
  ASSERT_TRUE(dcusim::DecodeDataAnswer(Cat({{0x00, 0x01, 0x46, 0x05, 0x03, 0x02, 0x00}, Seq(128, 0)}), &a));
  EXPECT_EQ(a.requester, 3);
  EXPECT_EQ(a.address, 512);
  EXPECT_TRUE(a.h.more);
  EXPECT_EQ(a.data.size(), 128u);
  ASSERT_TRUE(dcusim::DecodeDataAnswer({0x00, 0x01, 0x06, 0x05, 0xFF, 0x00, 0x08, 0x3F}, &a));
  EXPECT_EQ(a.requester, 0xFF);
  EXPECT_EQ(a.address, 8);
  EXPECT_FALSE(a.h.more);
  EXPECT_EQ(Hex(a.data), "3f ");
  // An answer with an address but no data byte is refused.
  EXPECT_FALSE(dcusim::DecodeDataAnswer({0x00, 0x01, 0x06, 0x05, 0xFF, 0x00, 0x08}, &a));

  // The station screen of station 7: 133 bytes.
  const std::string text(128, 'x');
  std::string screen;
  // Five bytes of head and exactly 128 of text; the same screen with 127 is refused below.
  ASSERT_TRUE(dcusim::DecodeScreenAnswer(Cat({{0x00, 0x01, 0x0C, 0x07, 0xA0}, Bytes(text.begin(), text.end())}),
                                         &h, &screen));
  EXPECT_EQ(h.from, 7);
  EXPECT_EQ(screen, text);
  EXPECT_FALSE(dcusim::DecodeScreenAnswer(Cat({{0x00, 0x01, 0x0C, 0x07, 0xA0}, Bytes(127, 'x')}), &h, &screen));
}

// The master's starting table, entries worked out by hand from the code
// layout (16-type decimal codes on page 0, 32-type codes on page 1).
TEST(RlnkTable, MastersStartingTable) {
  // Both pages lie in one block, page 1 directly behind page 0, and FillStationTable writes the
  // two together.
  std::vector<uint8_t> t(2 * dcusim::kPageSize);
  dcusim::FillStationTable(t.data());
  const uint8_t* p0 = t.data();
  const uint8_t* p1 = t.data() + dcusim::kPageSize;
  struct Case {
    const char* name;
    const uint8_t* at;
    Bytes want;
  };
  // Entries are found by number minus 1 on page 0 and minus 513 on page 1: source 600 is entry 87
  // there. Sources take 4 bytes from 100h, destinations 5 from 900h. Crosspoint words take 2 bytes
  // from 2000h, with 400h for each level, so level 1 begins at 2400h. B8h is 80h + 8 * 7, the
  // eighth level name of page 1.
  const Case cases[] = {
      {"type 0 name", p0, {'C', 'A', 'M', 0, 0, 0, 0, 0}},
      {"type 3 name", p0 + 0x18, {'O', 'U', 'T', 0, 0, 0, 0, 0}},
      {"level 1", p0 + 0x80, {'1', 0, 0, 0, 0, 0, 0, 0}},
      {"level 16", p1 + 0xB8, {'1', '6'}},
      {"source 123: type 0, 1 23", p0 + 0x100 + 4 * 122, {0x01, 0x23, 0x00, 0x00}},
      {"source 250: type 1, 2 50", p0 + 0x100 + 4 * 249, {0x12, 0x50}},
      {"source 512: type 2, 5 12", p0 + 0x100 + 4 * 511, {0x25, 0x12}},
      {"destination 123: type 3", p0 + 0x900 + 5 * 122, {0x31, 0x23, 0x00, 0x00, 0x00}},
      {"source 600: 02 58", p1 + 0x100 + 4 * 87, {0x02, 0x58, 0x00, 0x00}},
      {"destination 1024: 34 00", p1 + 0x900 + 5 * 511, {0x34, 0x00}},
      {"level 0 of destination 5: source 5", p0 + 0x2000 + 2 * 4, {0x00, 0x05}},
      {"level 0 of destination 600: source 600", p1 + 0x2000 + 2 * 87, {0x02, 0x58}},
      {"level 1 of destination 5: none", p0 + 0x2400 + 2 * 4, {0x00, 0x00}},
      {"device name", p0 + 0x1FE0, {'R', 'T', 'R', '-', 'S', 'I', 'M', ' '}},
      {"presence byte", p0 + 0x1FFF, {0x39}},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Bytes(c.at, c.at + c.want.size())), Hex(c.want)) << c.name;
  for (const uint8_t* page : {p0, p1}) {
    unsigned sum = 0;
    // The checksum is the low 16 bits of the sum of bytes 0 to 1FFC, kept high byte first at 1FFD
    // and 1FFE. The presence byte at 1FFF lies outside it, so changing that byte does not upset
    // the sum.
    for (int i = 0; i <= 0x1FFC; ++i) sum += page[i];
    EXPECT_EQ(page[0x1FFD] << 8 | page[0x1FFE], static_cast<int>(sum & 0xFFFF));
  }
  EXPECT_EQ(p1[0xFD], 0) << "16-type codes on page 0";
}

// The panel's end speaks device 10 with the stand-in's router bus.
class RlnkLink : public DcuLink {
 protected:
  void StartBus(dcusim::RouterBusConfig cfg) {
    dcusim::DcuConfig dc;
    dc.number = 1;  // host id 3
    Start(dc);
    bus_ = std::make_unique<RouterBus>(*dcu_, cfg);
    Greet();
  }
  void TearDown() override {
    bus_.reset();
    DcuLink::TearDown();
  }
  // A device-10 packet from the panel of unit 1 (host id 3).
  void PanelSends(uint8_t command, const Bytes& d) {
    // The count is the data plus two, for the device and command bytes, split into high and low
    // byte. Seven data bytes give 00 09.
    const Bytes p = Cat({{0x05, static_cast<uint8_t>((d.size() + 2) >> 8), static_cast<uint8_t>(d.size() + 2), 0x10,
                          command},
                         d});
    Write(Cat({Header(3, static_cast<uint32_t>(p.size())), p}));
  }
  // Counts packets since the bus was started, not since the last call, so a later call in the same
  // test needs the running total.
  void Taken(size_t packets) {
    ASSERT_TRUE(Until([&] { return bus_->Packets().size() >= packets; })) << dcusim::Describe(*bus_);
  }
  // The next frame the stand-in sent: its DCP packet.
  Bytes NextPacket() {
    const Bytes f = NextFrame();
    // A frame shorter than its 16-byte header gives an empty result, which then fails the caller's
    // comparison.
    if (f.size() < 16) return {};
    const Bytes h = Header(3, 0);
    // The header compared against is made for length 0, so the check stops after 12 bytes and
    // leaves out the last four.
    EXPECT_EQ(Hex(Bytes(f.begin(), f.begin() + 12)), Hex(Bytes(h.begin(), h.begin() + 12)));
    return Bytes(f.begin() + 16, f.end());
  }
  // The expected DCP packet for router-bus data d from the master, with the same count rule as
  // PanelSends but command C8. It has no frame header, since NextPacket strips that.
  Bytes DataPacket(const Bytes& d) {
    return Cat({{0x05, static_cast<uint8_t>((d.size() + 2) >> 8), static_cast<uint8_t>(d.size() + 2), 0x10, 0xC8},
                d});
  }

  std::unique_ptr<RouterBus> bus_;
};

// With both intervals at 0 the bus sends nothing by its own clock, so the next frame is the effect
// of what the test just did. Station id 0 means that none is configured.
dcusim::RouterBusConfig Quiet(int id = 0) {
  dcusim::RouterBusConfig c;
  c.station_id = id;
  c.poll_interval_ms = 0;
  c.send_interval_ms = 0;
  return c;
}

TEST_F(RlnkLink, IdRequestIsAnsweredWithTheConfiguredIdOrNotAtAll) {
  StartBus(Quiet(0));
  PanelSends(0x72, {});
  // The request must have been handled before the second one goes out. Silence cannot be seen
  // directly; it shows in the next frame being the answer to the later request.
  Taken(1);
  // No id configured: the next frame is the answer to a later request.
  Write(Cat({Header(3, 5), {0x05, 0x00, 0x02, 0x00, 0x71}}));
  EXPECT_EQ(Hex(NextPacket()), Hex({0x05, 0x00, 0x03, 0x00, 0xF1, 0x43})) << "no station id before it";
  EXPECT_EQ(bus_->IdRequests(), 1);
  EXPECT_EQ(bus_->PanelId(), 0);

  // Assigning an id sends it without being asked, and from then on it is also the answer to id
  // requests.
  bus_->AssignStationId(5);
  EXPECT_EQ(Hex(NextPacket()), Hex({0x05, 0x00, 0x03, 0x10, 0xF2, 0x05}));
  PanelSends(0x72, {});
  EXPECT_EQ(Hex(NextPacket()), Hex({0x05, 0x00, 0x03, 0x10, 0xF2, 0x05})) << "the id given is the answer now";
  EXPECT_EQ(bus_->IdRequests(), 2);
  EXPECT_TRUE(bus_->Anomalies().empty()) << dcusim::Describe(*bus_);
}

TEST_F(RlnkLink, PollsKeepTheirPaceAndRevokeOnDemand) {
  dcusim::RouterBusConfig cfg = Quiet(5);
  cfg.poll_interval_ms = 1;
  StartBus(cfg);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Hex(NextPacket()), Hex({0x05, 0x00, 0x03, 0x10, 0xC0, 0x00})) << i;
  bus_->SetPollInterval(0);
  // Drop what was already queued, then one revoking poll alone.
  const int before = bus_->PollsSent();
  bus_->Poll(true);
  Bytes p;
  // Polls sent before the stop may still be queued in front of the revoking one. The revoking poll
  // is number before + 1 in all, and five were read already, so before + 1 reads are enough to
  // reach it.
  for (int i = 0; i <= before; ++i) {
    p = NextPacket();
    if (p.back() == 0x80) break;
  }
  EXPECT_EQ(Hex(p), Hex({0x05, 0x00, 0x03, 0x10, 0xC0, 0x80}));
}

TEST_F(RlnkLink, TableGoesOutChunkByChunkAndWrapsOverBothPages) {
  StartBus(Quiet(5));
  uint8_t* p1 = bus_->Table(1);
  // A marker at the first byte of page 1's last chunk, to be found again in the packet below.
  p1[0x3F80] = 0xAB;
  bus_->SealTable();
  bus_->BroadcastTable(2);
  const uint8_t* p0 = bus_->Table(0);
  EXPECT_EQ(Hex(NextPacket()), Hex(DataPacket(Cat({{0x00, 0xFF, 0xC4, 0x01, 0x00, 0x00}, Bytes(p0, p0 + 128)}))));
  EXPECT_EQ(Hex(NextPacket()),
            Hex(DataPacket(Cat({{0x00, 0xFF, 0xC4, 0x01, 0x00, 0x80}, Bytes(p0 + 128, p0 + 256)}))));
  // The offset runs through both pages: 3F80h is the last chunk of page 0, and 7F80h less 4000h is
  // the last of page 1. Both end their page, so both go out without the 40 bit.
  bus_->BroadcastChunk(0x3F80);  // the last of page 0
  EXPECT_EQ(Hex(NextPacket()),
            Hex(DataPacket(Cat({{0x00, 0xFF, 0x84, 0x01, 0x3F, 0x80}, Bytes(p0 + 0x3F80, p0 + 0x4000)}))));
  bus_->BroadcastChunk(0x7F80);  // the last of page 1
  const Bytes last = NextPacket();
  EXPECT_EQ(Hex(last), Hex(DataPacket(Cat({{0x00, 0xFF, 0x8C, 0x01, 0x04, 0x01, 0x3F, 0x80},
                                           Bytes(p1 + 0x3F80, p1 + 0x4000)}))));
  // Five bytes of DCP packet and eight of page 1 head come before the data, so index 13 is the
  // marker set at 3F80h.
  EXPECT_EQ(last[13], 0xAB);
  // 254 more from the cursor end at chunk 0 of page 0 again.
  bus_->BroadcastTable(255);
  Bytes p;
  for (int i = 0; i < 255; ++i) p = NextPacket();
  // Two pages of 4000h bytes in chunks of 80h make 256. BroadcastTable(2) left the cursor at chunk
  // 2, and the two single chunks did not move it. So 254 chunks reach the end, and the 255th is
  // chunk 0.
  EXPECT_EQ(Hex(p), Hex(DataPacket(Cat({{0x00, 0xFF, 0xC4, 0x01, 0x00, 0x00}, Bytes(p0, p0 + 128)}))));
  // 2 + 1 + 1 + 255: chunks sent singly count as well.
  EXPECT_EQ(bus_->TableChunksSent(), 259u);
}

TEST_F(RlnkLink, NameBlockAndTheAnswerToANameRequest) {
  StartBus(Quiet(5));
  bus_->SetName(0, 1, "CAM 1");
  bus_->SetName(0, 2, "CAM 2");
  bus_->SetName(1, 1, "PGM");
  // The second argument lists positions to leave out, which lets a test imitate names lost on the
  // way.
  bus_->BroadcastNameBlock(1, {2});
  // 1E is 30: device and command bytes plus the 28 bytes of a single name.
  const Bytes head = {0x05, 0x00, 0x1E, 0x10, 0xC8};
  EXPECT_EQ(Hex(NextPacket()),
            Hex(Cat({head, {0x00, 0xFF, 0xCC, 0x01, 0x1B, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x01}, Name16("CAM 1")})));
  // Position 2 left out; 3 on are past the last source name: number 0.
  EXPECT_EQ(Hex(NextPacket()),
            Hex(Cat({head, {0x00, 0xFF, 0xCC, 0x01, 0x1B, 0x00, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00}, Bytes(16, 0)})));
  Bytes p;
  // Positions 1 and 3 were read above, so 157 packets remain up to 160 (A0). The last has 8C in
  // place of CC, since nothing follows it.
  for (int pos = 4; pos <= 160; ++pos) p = NextPacket();
  EXPECT_EQ(Hex(p), Hex(Cat({head, {0x00, 0xFF, 0x8C, 0x01, 0x1B, 0x00, 0xA0, 0x01, 0x01, 0x00, 0x00, 0x00},
                              Bytes(16, 0)})));

  // Station 5 asks station 1 for position 2 of block 1; then for position 1
  // of block 8, the first destination block.
  PanelSends(0x80, {0x00, 0x01, 0x0C, 0x05, 0x1A, 0x01, 0x02, 0x01});
  // Unlike the broadcast, the answer goes to station 5 alone and has no 40 bit: it is one name,
  // not part of a block.
  EXPECT_EQ(Hex(NextPacket()),
            Hex(Cat({head, {0x00, 0x05, 0x8C, 0x01, 0x1B, 0x00, 0x02, 0x01, 0x01, 0x00, 0x00, 0x02}, Name16("CAM 2")})));
  PanelSends(0x80, {0x00, 0x01, 0x0C, 0x05, 0x1A, 0x01, 0x01, 0x08});
  EXPECT_EQ(Hex(NextPacket()),
            Hex(Cat({head, {0x00, 0x05, 0x8C, 0x01, 0x1B, 0x00, 0x01, 0x08, 0x01, 0x01, 0x00, 0x01}, Name16("PGM")})));
  ASSERT_EQ(bus_->NameRequests().size(), 2u);
  EXPECT_EQ(bus_->NameRequests()[0].position, 2);

  // Unanswered when so set: the next frame is the presence poll after it.
  bus_->SetAnswerNameRequests(false);
  PanelSends(0x80, {0x00, 0x01, 0x0C, 0x05, 0x1A, 0x01, 0x02, 0x01});
  // The running total is three requests. The poll must not go out before the third has been
  // handled, or the frame after it would prove nothing about the missing answer.
  Taken(3);
  bus_->PresencePoll();
  EXPECT_EQ(Hex(NextPacket()), Hex(DataPacket({0x00, 0x05, 0x03, 0x01, 0x1F, 0xFF, 0x00, 0x01})));
  EXPECT_EQ(bus_->NameRequests().size(), 3u);
  EXPECT_TRUE(bus_->Anomalies().empty()) << dcusim::Describe(*bus_);
}

TEST_F(RlnkLink, DataReadCollectsThePanelsPiecesAndChecksThem) {
  StartBus(Quiet(5));
  bus_->ReadPanelData(3, 512, 300);
  // The request goes to all stations under the asking station's own id: D3 is 3, then 05 names the
  // station asked. 02 00 is address 512 and 01 2C is 300 bytes.
  EXPECT_EQ(Hex(NextPacket()), Hex(DataPacket({0x00, 0xFF, 0x05, 0x03, 0x05, 0x02, 0x00, 0x01, 0x2C})));
  // 300 bytes come as 128 + 128 + 44 at 512, 640 (02 80) and 768 (03 00). The first two have the
  // 40 bit (46); the last has 06, which ends the read.
  PanelSends(0x80, Cat({{0x00, 0x01, 0x46, 0x05, 0x03, 0x02, 0x00}, Seq(128, 0)}));
  PanelSends(0x80, Cat({{0x00, 0x01, 0x46, 0x05, 0x03, 0x02, 0x80}, Seq(128, 128)}));
  PanelSends(0x80, Cat({{0x00, 0x01, 0x06, 0x05, 0x03, 0x03, 0x00}, Seq(44, 0)}));
  Taken(3);
  // Reads are kept by the asking station, here 3, not by the panel that answers.
  const RouterBus::DataRead* r = bus_->Read(3);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->done);
  ASSERT_EQ(r->pieces.size(), 3u);
  const int addresses[] = {512, 640, 768};
  const size_t sizes[] = {128, 128, 44};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r->pieces[i].address, addresses[i]);
    EXPECT_EQ(r->pieces[i].size, sizes[i]);
  }
  EXPECT_EQ(Hex(r->data), Hex(Cat({Seq(256, 0), Seq(44, 0)})));
  EXPECT_TRUE(bus_->Anomalies().empty()) << dcusim::Describe(*bus_);

  // The addressed form to a master panel; a change notice goes apart.
  bus_->ReadPanelData(3, 512, 10, true);
  // With the last argument true, the destination and the station asked are both 1 in place of FF
  // and 5.
  EXPECT_EQ(Hex(NextPacket()), Hex(DataPacket({0x00, 0x01, 0x05, 0x03, 0x01, 0x02, 0x00, 0x00, 0x0A})));
  PanelSends(0x80, {0x00, 0x01, 0x06, 0x05, 0xFF, 0x00, 0x08, 0x3F});
  Taken(4);
  ASSERT_EQ(bus_->ChangeNotices().size(), 1u);
  EXPECT_EQ(bus_->ChangeNotices()[0].address, 8);
  // A new read for station 3 has taken the place of the finished one, and the change notice, being
  // addressed to FF, was not counted as a piece of it.
  EXPECT_FALSE(bus_->Read(3)->done);

  // Wrong place, too long, after the last, nobody asked: each an anomaly.
  struct Case {
    const char* name;
    Bytes d;
    const char* anomaly;
  };
  // The cases share the one open read, so their order matters. The first comes at 513 where 512 is
  // due. The second starts at 516, which is 512 plus the first case's four bytes, and 4 + 7 = 11
  // passes the 10 asked for. It has no 40 bit and so ends the read, which makes the third one
  // late.
  const Case cases[] = {
      {"wrong address", Cat({{0x00, 0x01, 0x46, 0x05, 0x03, 0x02, 0x01}, Seq(4, 0)}), "the read stands at 512"},
      {"past the count", Cat({{0x00, 0x01, 0x06, 0x05, 0x03, 0x02, 0x04}, Seq(7, 0)}), "runs past the 10 bytes"},
      {"after the last", Cat({{0x00, 0x01, 0x06, 0x05, 0x03, 0x02, 0x0B}, Seq(1, 0)}), "after its last piece"},
      {"unasked", Cat({{0x00, 0x01, 0x06, 0x05, 0x09, 0x02, 0x00}, Seq(1, 0)}), "station 9, which asked nothing"},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    PanelSends(0x80, c.d);
    ASSERT_TRUE(Until([&] { return bus_->Anomalies().size() > seen; })) << c.name;
    EXPECT_NE(bus_->Anomalies().back().find(c.anomaly), std::string::npos) << c.name << ": "
                                                                           << bus_->Anomalies().back();
    seen = bus_->Anomalies().size();
  }
}

TEST_F(RlnkLink, MasterPanelsTableChunksBuildTheMirror) {
  StartBus(Quiet(1));
  // B3 carries the table of a panel that is itself the master, here station 1. The two chunks go
  // to different pages, to show that the mirror keeps them apart.
  PanelSends(0xB3, Cat({{0x00, 0xFF, 0xC4, 0x01, 0x10, 0x00}, Seq(128, 1)}));
  PanelSends(0xB3, Cat({{0x00, 0xFF, 0x8C, 0x01, 0x04, 0x01, 0x3F, 0x80}, Seq(128, 2)}));
  // The tally message of a master panel (80, page data to all) counts too;
  // the presence answer (to station 1) does not.
  PanelSends(0x80, Cat({{0x00, 0xFF, 0x84, 0x01, 0x17, 0xC0}, Seq(4, 9)}));
  PanelSends(0x80, {0x00, 0x01, 0x04, 0x01, 0x1F, 0xFF, 0x39});
  // Four packets were taken but three chunks are expected, since the presence answer is filed
  // separately.
  Taken(4);
  ASSERT_EQ(bus_->TableChunks().size(), 3u);
  EXPECT_EQ(bus_->TableChunks()[1].page, 1);
  EXPECT_EQ(bus_->TableChunks()[1].offset, 0x3F80);
  const uint8_t* m0 = bus_->PanelTable(0);
  const uint8_t* m1 = bus_->PanelTable(1);
  EXPECT_EQ(Hex(Bytes(m0 + 0x1000, m0 + 0x1080)), Hex(Seq(128, 1)));
  EXPECT_EQ(Hex(Bytes(m1 + 0x3F80, m1 + 0x4000)), Hex(Seq(128, 2)));
  EXPECT_EQ(Hex(Bytes(m0 + 0x17C0, m0 + 0x17C4)), Hex(Seq(4, 9)));
  // The presence answer was page data for 1FFF with the value 39; the zero shows that it did not
  // get into the mirror.
  EXPECT_EQ(m0[0x1FFF], 0);
  EXPECT_EQ(bus_->PresenceAnswers().size(), 1u);
  EXPECT_TRUE(bus_->Anomalies().empty()) << dcusim::Describe(*bus_);

  struct Case {
    const char* name;
    uint8_t command;
    Bytes d;
    const char* anomaly;
  };
  // 3F81h + 128 is 4001h, one byte past the page. The other rows fail earlier, at the kind, at D0,
  // at the command or at the length of the head.
  const Case cases[] = {
      {"table data that is no page data", 0xB3, {0x00, 0xFF, 0x81, 0x01, 0x01, 0x01, 0x01, 0x01}, "not page data"},
      {"table chunk past its page", 0xB3, Cat({{0x00, 0xFF, 0x84, 0x01, 0x3F, 0x81}, Seq(128, 0)}), "not page data"},
      {"D0 not 0", 0x80, {0x01, 0x01, 0x04, 0x01, 0x1F, 0xFF, 0x39}, "begins with 01"},
      {"unknown command", 0x81, {0x00, 0x01, 0x04, 0x01}, "command 81"},
      {"short data", 0x80, {0x00, 0x01, 0x04}, "without its 4-byte head"},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    PanelSends(c.command, c.d);
    ASSERT_TRUE(Until([&] { return bus_->Anomalies().size() > seen; })) << c.name;
    EXPECT_NE(bus_->Anomalies().back().find(c.anomaly), std::string::npos) << c.name << ": "
                                                                           << bus_->Anomalies().back();
    seen = bus_->Anomalies().size();
  }
  EXPECT_EQ(bus_->TableChunks().size(), 3u) << "refused chunks change nothing";
}

}  // namespace

TEST(RlnkWire, CrosspointEntriesDecodeAndResultsEncode) {
  // Destination 291 (123h), source 700 (2BCh), levels 0 and 2; destination
  // 600 (258h), source 3, level 7.
  const Bytes request = {0x00, 0x01, 0x01, 0x05, 0x05, 0x23, 0x12, 0xBC, 0x80, 0x58, 0x20, 0x03};
  BusHeader h;
  std::vector<dcusim::XptEntry> e;
  // An entry is four bytes: level bits, low byte of the destination, a shared byte of high
  // nibbles, low byte of the source. In 05 23 12 BC the 12 gives destination 1 23h = 291 and
  // source 2 BCh = 700. In 80 58 20 03 it is 258h = 600 and 3.
  ASSERT_TRUE(dcusim::DecodeXpts(request, &h, &e));
  EXPECT_EQ(h.kind, 1);
  EXPECT_EQ(h.from, 5);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].levels, 0x05);
  EXPECT_EQ(e[0].dest, 291);
  EXPECT_EQ(e[0].src, 700);
  EXPECT_EQ(e[1].levels, 0x80);
  EXPECT_EQ(e[1].dest, 600);
  EXPECT_EQ(e[1].src, 3);
  // The result uses the same entry layout as the request, but goes to all stations with 89: the
  // master bit plus kind 9.
  EXPECT_EQ(Hex(dcusim::BusXptResult({{0x01, 291, 700}, {0x80, 600, 3}})),
            Hex({0x00, 0xFF, 0x89, 0x01, 0x01, 0x23, 0x12, 0xBC, 0x80, 0x58, 0x20, 0x03}));

  Bytes thirty1 = {0x00, 0x01, 0x01, 0x05};
  // One entry above the 30 that a packet may hold, each of them well formed, so the number of
  // entries is the sole reason for refusal.
  for (int i = 0; i < 31; ++i) thirty1.insert(thirty1.end(), {0x01, 0x01, 0x00, 0x01});
  const struct {
    const char* name;
    Bytes d;
  } refused[] = {
      {"protect status A1", {0x00, 0xFF, 0xA1, 0x01, 0x01, 0x00, 0x05}},
      {"no entries", {0x00, 0x01, 0x01, 0x05}},
      {"a part entry", {0x00, 0x01, 0x01, 0x05, 0x01, 0x01, 0x00, 0x01, 0x01}},
      {"31 entries", thirty1},
      {"kind 4", {0x00, 0x01, 0x04, 0x05, 0x1F, 0xFF, 0x39, 0x00}},
      {"D0 not 0", {0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x00, 0x01}},
  };
  for (const auto& c : refused) EXPECT_FALSE(dcusim::DecodeXpts(c.d, &h, &e)) << c.name;
}

TEST_F(RlnkLink, MasterSwitchesARequestAndBroadcastsTheResult) {
  StartBus(Quiet(5));
  PanelSends(0x80, {0x00, 0x01, 0x01, 0x05, 0x05, 0x23, 0x12, 0xBC, 0x80, 0x58, 0x20, 0x03});
  // Results come one per level: level bits 05 are split into 01 and 04, while 80 stays a single
  // entry. Three entries of four bytes, the 4-byte head, device and command give 12h = 18.
  EXPECT_EQ(Hex(NextPacket()),
            Hex({0x05, 0x00, 0x12, 0x10, 0xC8, 0x00, 0xFF, 0x89, 0x01, 0x01, 0x23, 0x12, 0xBC, 0x04, 0x23, 0x12, 0xBC,
                 0x80, 0x58, 0x20, 0x03}));
  EXPECT_EQ(bus_->XptSource(291, 0), 700);
  EXPECT_EQ(bus_->XptSource(291, 1), 0) << "level 1 untouched";
  EXPECT_EQ(bus_->XptSource(291, 2), 700);
  EXPECT_EQ(bus_->XptSource(600, 7), 3);
  // The status words where the table keeps them: page 0 at 2000h + 2 * 290,
  // page 1 at 2000h + 7 * 400h + 2 * 87.
  EXPECT_EQ(bus_->Table(0)[0x2244], 0x02);
  EXPECT_EQ(bus_->Table(0)[0x2245], 0xBC);
  EXPECT_EQ(bus_->Table(1)[0x3CAE], 0x00);
  EXPECT_EQ(bus_->Table(1)[0x3CAF], 0x03);
  // Requests are kept by entry and results by packet, so one exchange gives two of the former and
  // one of the latter.
  ASSERT_EQ(bus_->XptRequests().size(), 2u);
  ASSERT_EQ(bus_->XptResults().size(), 1u);
  EXPECT_TRUE(bus_->Anomalies().empty()) << dcusim::Describe(*bus_);
}

TEST_F(RlnkLink, ProtectedAndOutOfRangeEntriesGetNoResult) {
  StartBus(Quiet(5));
  bus_->SetProtect(10, 1);
  // Destination 10 protected; destination 0 out of range; destination 11
  // source 5 on level 1 switches.
  PanelSends(0x80, {0x00, 0x01, 0x01, 0x05, 0x02, 0x0A, 0x00, 0x05, 0x02, 0x00, 0x00, 0x05, 0x02, 0x0B, 0x00, 0x05});
  // One bad entry does not spoil the packet: the good third entry is still switched and sent as
  // the sole result, giving a count of 2 + 4 + 4 = 0A.
  EXPECT_EQ(Hex(NextPacket()), Hex({0x05, 0x00, 0x0A, 0x10, 0xC8, 0x00, 0xFF, 0x89, 0x01, 0x02, 0x0B, 0x00, 0x05}));
  EXPECT_EQ(bus_->XptSource(10, 1), 0);
  EXPECT_EQ(bus_->XptSource(11, 1), 5);
  ASSERT_EQ(bus_->Anomalies().size(), 1u) << dcusim::Describe(*bus_);
  // A request to all stations is not the master's to switch.
  PanelSends(0x80, {0x00, 0xFF, 0x81, 0x05, 0x01, 0x0C, 0x00, 0x05});
  Taken(2);
  // Source 12 is the starting table's value, where level 0 connects each destination to the source
  // of the same number. An executed request would have left 5.
  EXPECT_EQ(bus_->XptSource(12, 0), 12);
  EXPECT_EQ(bus_->Anomalies().size(), 2u) << dcusim::Describe(*bus_);
}

TEST_F(RlnkLink, ManyLevelsSplitIntoResultsOfThirtyEntries) {
  StartBus(Quiet(5));
  // Destinations 1 to 4, source 9, all eight levels: 32 results.
  PanelSends(0x80, {0x00, 0x01, 0x01, 0x05, 0xFF, 0x01, 0x00, 0x09, 0xFF, 0x02, 0x00, 0x09, 0xFF, 0x03, 0x00, 0x09,
                    0xFF, 0x04, 0x00, 0x09});
  const Bytes first = NextPacket();
  // Thirty entries of four bytes are 120, behind 5 bytes of DCP packet and the 4-byte head. The
  // count 7E is 126, that is 120 + 4 + 2.
  ASSERT_EQ(first.size(), 5u + 4 + 120);
  EXPECT_EQ(Hex(Bytes(first.begin(), first.begin() + 13)),
            Hex({0x05, 0x00, 0x7E, 0x10, 0xC8, 0x00, 0xFF, 0x89, 0x01, 0x01, 0x01, 0x00, 0x09}));
  // Destinations 1 to 3 use up 24 entries, so the thirtieth is the sixth level of destination 4,
  // bit 20h. Levels 40 and 80 are left for the second packet.
  EXPECT_EQ(Hex(Bytes(first.end() - 4, first.end())), Hex({0x20, 0x04, 0x00, 0x09}));
  EXPECT_EQ(Hex(NextPacket()),
            Hex({0x05, 0x00, 0x0E, 0x10, 0xC8, 0x00, 0xFF, 0x89, 0x01, 0x40, 0x04, 0x00, 0x09, 0x80, 0x04, 0x00, 0x09}));
  EXPECT_EQ(bus_->XptResults().size(), 2u);
}
