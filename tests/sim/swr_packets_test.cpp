// The switcher stand-in's packet layer: its check of every packet and
// frame a panel sends, against hand-written golden packets and frames.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../duv/port_window.h"
#include "switcher/swr_packets.h"
#include "switcher/swr_seed.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Check = SwrPackets::Check;

// ---- Packets -------------------------------------------------------------

struct PacketCase {
  const char* name;
  Bytes packet;  // wire form
  bool ok;       // no disagreement
  Check check;   // else the kind
};

// Request bytes from the request layouts and the special initial reads;
// the bad ones break one rule each.
const PacketCase kPacketCases[] = {
    {"bus read of ME 2, bus 5", {0x0A, 0x00, 0x05, 0x02, 0x00, 0x00, 0x01, 0x05}, true, Check::Length},
    {"key status read of ME 5, key 7", {0x0A, 0x00, 0x05, 0x05, 0x1E, 0x04, 0x01, 0x07}, true, Check::Length},
    {"key processing read, sub half key 3", {0x0A, 0x00, 0x05, 0x01, 0x62, 0x89, 0x02, 0x03}, true, Check::Length},
    {"DME wipe read, n 32", {0x0A, 0x00, 0x06, 0x00, 0x1C, 0x00, 0x01, 0x20, 0x00}, true, Check::Length},
    {"DME wipe channel read", {0x0A, 0x00, 0x07, 0x03, 0x2C, 0x00, 0x02, 0x00, 0x05, 0x03}, true, Check::Length},
    {"resizer read", {0x0A, 0x00, 0x07, 0x04, 0x63, 0x00, 0x02, 0x07, 0x48, 0x50}, true, Check::Length},
    {"next transition read", {0x0A, 0x00, 0x04, 0x00, 0x10, 0x00, 0x02}, true, Check::Length},
    {"transition rate read", {0x0A, 0x00, 0x06, 0x01, 0x18, 0x00, 0x01, 0x21, 0x02}, true, Check::Length},
    {"key priority read", {0x0A, 0x00, 0x05, 0x00, 0x1E, 0x03, 0x01, 0x01}, true, Check::Length},
    {"wipe single read", {0x0A, 0x00, 0x04, 0x00, 0x2B, 0x19, 0x01}, true, Check::Length},
    {"AUX cut/mix mode read, bus 48", {0x0A, 0x00, 0x04, 0x80, 0x1E, 0x0D, 0x30}, true, Check::Length},
    {"clip store 2 common read", {0x0A, 0x00, 0x03, 0x41, 0x01, 0x01}, true, Check::Length},
    {"DME channel allocation read", {0x0A, 0x00, 0x04, 0xA0, 0x20, 0x00, 0x00}, true, Check::Length},
    {"GPI output status read", {0x0A, 0x00, 0x02, 0xA4, 0x11}, true, Check::Length},
    {"crosspoint hold read, bank 131 bus 47", {0x0A, 0x00, 0x04, 0xA1, 0x37, 0x83, 0x2F}, true, Check::Length},
    {"primary information read, primary 300", {0x0A, 0x00, 0x06, 0xA1, 0x30, 0x00, 0x01, 0x01, 0x2C}, true,
     Check::Length},
    {"name read", {0x0A, 0x00, 0x05, 0xA1, 0x35, 0x01, 0x51, 0x07}, true, Check::Length},
    {"key setup read", {0x0A, 0x00, 0x06, 0xA1, 0x12, 0x0D, 0x05, 0x42, 0x07}, true, Check::Length},
    {"sub snapshot label read", {0x0A, 0x00, 0x08, 0xA2, 0x53, 0x0D, 0x01, 0x02, 0x01, 0x00, 0x24}, true,
     Check::Length},
    {"sub snapshot current register read", {0x0A, 0x00, 0x07, 0xA2, 0x53, 0x0E, 0x02, 0x02, 0x00, 0x12}, true,
     Check::Length},
    {"wipe snapshot undo read", {0x0A, 0x00, 0x07, 0xA2, 0x52, 0x02, 0x0E, 0x00, 0x25, 0x00}, true, Check::Length},
    {"crosspoint hold write", {0x0A, 0x00, 0x05, 0xA1, 0xB7, 0x02, 0x01, 0x01}, true, Check::Length},
    {"editor interface mode (VUR2)", {0x03, 0x04, 0x20, 0x92, 0x1B, 0x01}, true, Check::Length},
    {"DME read (SDP)", {0x08, 0x04, 0x0F, 0x00, 0x80, 0x02}, true, Check::Length},
    {"KFP, two-byte length", {0x01, 0x81, 0x00, 0x21}, true, Check::Length},

    {"DME wipe read with selector 0", {0x0A, 0x00, 0x06, 0x00, 0x1C, 0x00, 0x00, 0x20, 0x00}, false,
     Check::Selector},
    {"resizer read with selector 3", {0x0A, 0x00, 0x07, 0x04, 0x63, 0x00, 0x03, 0x07, 0x48, 0x50}, false,
     Check::Selector},
    {"ME read ending before the selector", {0x0A, 0x00, 0x03, 0x02, 0x10, 0x00}, false, Check::Request},
    {"bus read one byte short", {0x0A, 0x00, 0x04, 0x02, 0x00, 0x00, 0x01}, false, Check::Request},
    {"primary information read with an 8-bit primary", {0x0A, 0x00, 0x05, 0xA1, 0x30, 0x00, 0x01, 0x2C}, false,
     Check::Request},
    {"sub snapshot undo read cut to its path", {0x0A, 0x00, 0x02, 0xA2, 0x52}, false, Check::Request},
    {"read of the status-only tally bank", {0x0A, 0x00, 0x03, 0xA3, 0x08, 0x01}, false, Check::Group},
    {"read of an unknown group", {0x0A, 0x00, 0x02, 0x90, 0x10}, false, Check::Group},
    {"ROV3 without a command byte", {0x0A, 0x00, 0x01, 0xA1}, false, Check::Length},
    {"VUR2 of group 40", {0x03, 0x02, 0x40, 0x11}, false, Check::Group},
    {"SDP read for no channel", {0x08, 0x04, 0x00, 0x00, 0x80, 0x02}, false, Check::Request},
    {"SDP without its code", {0x08, 0x02, 0x0F, 0x80}, false, Check::Length},
    {"protocol 4", {0x04, 0x00, 0x02, 0xA1, 0x11}, false, Check::Protocol},

    // VUR2 reads: path, then the index bytes of an array.
    {"VUR2 AUX bus read", {0x03, 0x02, 0x30, 0x05}, true, Check::Length},
    {"VUR2 preview read", {0x03, 0x02, 0x3F, 0x00}, true, Check::Length},
    {"VUR2 color corrector read", {0x03, 0x03, 0x16, 0x21, 0x08}, true, Check::Length},
    {"VUR2 clip output time read", {0x03, 0x03, 0x14, 0x42, 0x13}, true, Check::Length},
    {"VUR2 crosspoint hold read", {0x03, 0x04, 0x20, 0x37, 0x09, 0x3F}, true, Check::Length},
    {"VUR2 fan speed read, selector 62", {0x03, 0x04, 0x20, 0x1B, 0x01, 0x62}, true, Check::Length},
    {"VUR2 fan hours read, selector 21", {0x03, 0x04, 0x20, 0x1B, 0x04, 0x21}, true, Check::Length},
    {"VUR2 board id read, element 17", {0x03, 0x04, 0x20, 0x1B, 0x00, 0x11}, true, Check::Length},
    {"VUR2 read of an item the tables do not name", {0x03, 0x04, 0x14, 0x08, 0x00, 0x08}, true, Check::Length},
    {"VUR2 crosspoint hold read with one index", {0x03, 0x03, 0x20, 0x37, 0x02}, false, Check::Request},
    {"VUR2 video format read with an index", {0x03, 0x04, 0x20, 0x10, 0x06, 0x00}, false, Check::Request},
    {"VUR2 clip output time read without index", {0x03, 0x02, 0x14, 0x42}, false, Check::Request},
    {"VUR2 fan speed read by element index", {0x03, 0x04, 0x20, 0x1B, 0x01, 0x02}, false, Check::Request},
    {"VUR2 power unit hours read by element index", {0x03, 0x04, 0x20, 0x1B, 0x03, 0x00}, false, Check::Request},
    {"VUR2 fan hours read by element index", {0x03, 0x04, 0x20, 0x1B, 0x04, 0x02}, false, Check::Request},
    // SDP reads: 6 bytes for a single item, 7 for an array element.
    {"SDP array read", {0x08, 0x05, 0x0F, 0x68, 0x00, 0x1F, 0x63}, true, Check::Length},
    {"SDP read of a group the DME does not hold", {0x08, 0x04, 0x0F, 0x10, 0x00, 0x00}, false, Check::Group},
    {"SDP read of 8 bytes", {0x08, 0x06, 0x0F, 0x00, 0x00, 0x82, 0x00, 0x00}, false, Check::Request},
    {"SDP answer of 8 bytes", {0x08, 0x06, 0x0F, 0x80, 0x00, 0x80, 0x00, 0x00}, true, Check::Length},
    // Link-start writes.
    {"VUR2 character setting 02", {0x03, 0x04, 0x20, 0x99, 0x02, 0x01}, true, Check::Length},
    {"VUR2 character position 05", {0x03, 0x05, 0x20, 0x99, 0x05, 0x01, 0x40}, true, Check::Length},
    {"VUR2 character setting 06 (49 bytes)",
     [] {
       Bytes b(49, 0x41);
       b[0] = 0x03, b[1] = 47, b[2] = 0x20, b[3] = 0x99, b[4] = 0x06, b[5] = 0x00, b[6] = 0x29;
       return b;
     }(),
     true, Check::Length},
    {"ROV3 character write, four zero bytes", {0x0A, 0x00, 0x07, 0xA1, 0x99, 0x07, 0, 0, 0, 0}, true, Check::Length},
    {"GPI input message, high byte 00", {0x0A, 0x00, 0x04, 0xA4, 0x90, 0x00, 0xFE}, true, Check::Length},
    {"VUR2 character position 04 of 6 bytes", {0x03, 0x04, 0x20, 0x99, 0x04, 0x01}, false, Check::Write},
    {"VUR2 character setting 06 without 29", [] {
       Bytes b(49, 0x41);
       b[0] = 0x03, b[1] = 47, b[2] = 0x20, b[3] = 0x99, b[4] = 0x06, b[5] = 0x00, b[6] = 0x00;
       return b;
     }(),
     false, Check::Write},
    {"ROV3 character write cut short", {0x0A, 0x00, 0x06, 0xA1, 0x99, 0x07, 0, 0, 0}, false, Check::Write},
    {"GPI input message with a stray high byte", {0x0A, 0x00, 0x04, 0xA4, 0x90, 0x5A, 0xFE}, false, Check::Write},
    {"GPI input message of 6 bytes", {0x0A, 0x00, 0x03, 0xA4, 0x90, 0xFE}, false, Check::Write},
    // Lever commands: position write A8 (10 bytes), read 28 (8), direction 94 (9).
    {"lever write, ME 0 main lever at 64,535", {0x0A, 0x00, 0x07, 0x00, 0xA8, 0x00, 0x01, 0x00, 0xFC, 0x17}, true,
     Check::Length},
    {"key fader write, ME 5 key 7 at the end", {0x0A, 0x00, 0x07, 0x05, 0xA8, 0x00, 0x01, 0x27, 0xFF, 0xFF}, true,
     Check::Length},
    {"lever write, both halves", {0x0A, 0x00, 0x07, 0x03, 0xA8, 0x00, 0x03, 0x00, 0x00, 0x00}, true, Check::Length},
    {"lever read, both halves (kind 3)", {0x0A, 0x00, 0x05, 0x00, 0x28, 0x00, 0x03, 0x00}, true, Check::Length},
    {"direction write, ME 2 key 0 forward", {0x0A, 0x00, 0x06, 0x02, 0x94, 0x00, 0x01, 0x20, 0x01}, true,
     Check::Length},
    {"lever write one byte short", {0x0A, 0x00, 0x06, 0x00, 0xA8, 0x00, 0x01, 0x00, 0xFC}, false, Check::Write},
    {"lever write with selector 0", {0x0A, 0x00, 0x07, 0x00, 0xA8, 0x00, 0x00, 0x00, 0xFC, 0x17}, false,
     Check::Selector},
    {"lever write with byte 5 set", {0x0A, 0x00, 0x07, 0x00, 0xA8, 0x01, 0x01, 0x00, 0xFC, 0x17}, false, Check::Write},
    {"lever write of function 40", {0x0A, 0x00, 0x07, 0x00, 0xA8, 0x00, 0x01, 0x28, 0x00, 0x00}, false, Check::Write},
    {"lever read of function 3", {0x0A, 0x00, 0x05, 0x00, 0x28, 0x00, 0x01, 0x03}, false, Check::Request},
    {"lever read with selector 4", {0x0A, 0x00, 0x05, 0x00, 0x28, 0x00, 0x04, 0x00}, false, Check::Selector},
    {"lever read with an extra byte", {0x0A, 0x00, 0x06, 0x00, 0x28, 0x00, 0x01, 0x00, 0x00}, false, Check::Request},
    {"direction write with direction 4", {0x0A, 0x00, 0x06, 0x02, 0x94, 0x00, 0x01, 0x20, 0x04}, false, Check::Write},
    {"direction write with a 16-bit direction", {0x0A, 0x00, 0x07, 0x02, 0x94, 0x00, 0x01, 0x20, 0x00, 0x01}, false,
     Check::Write},
};

TEST(SwrPacketsCheck, PacketsAgainstTheRequestLayouts) {
  for (const PacketCase& c : kPacketCases) {
    Check check = Check::Length;
    ASSERT_EQ(SwrPackets_Size(c.packet.data(), c.packet.size()), c.packet.size()) << c.name;
    const std::string why = SwrPackets_CheckPacket(c.packet.data(), c.packet.size(), &check);
    EXPECT_EQ(why.empty(), c.ok) << c.name << ": " << why;
    if (!c.ok) {
      EXPECT_EQ(static_cast<int>(check), static_cast<int>(c.check)) << c.name << ": " << why;
    }
  }
}

// ---- Frames over the link -------------------------------------------------

Bytes Frame(uint8_t type, const Bytes& payload, uint8_t flags = 0) {
  const size_t len = payload.size() + 4;
  // One sized copy (GCC 12 at -O2 warns a false bound on an insert after
  // the head's list).
  return testutil::Cat({type, flags, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)}, payload);
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A ROV3 write of `size` bytes (not checked beyond its length).
Bytes Write(size_t size) {
  Bytes p(size, 0x11);
  p[0] = 0x0A;
  p[1] = static_cast<uint8_t>((size - 3) >> 8);
  p[2] = static_cast<uint8_t>(size - 3);
  p[3] = 0xA1;
  p[4] = 0xB8;
  return p;
}

const Bytes kBusRead = {0x0A, 0x00, 0x05, 0x02, 0x00, 0x00, 0x01, 0x05};
const Bytes kBusAnswer = {0x0A, 0x00, 0x07, 0x02, 0x80, 0x00, 0x01, 0x05, 0xC0, 0x05};

// Panel 1 of group 1 as bytes on sockets: its listener (which the
// stand-in connects to) and its own connection to unit 1.
class SwrPacketsWire : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = 8000 + testutil::ClaimPortWindow();
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Addr(0x7F010101u, base_ + 111);
    ASSERT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listen_, 4), 0);
    SwrSimConfig cfg;
    cfg.units = {1};
    cfg.panels = {1};
    cfg.port_base = base_;
    sim_ = std::make_unique<SwrSim>(cfg);
    ASSERT_TRUE(sim_->Start());
    pk_ = std::make_unique<SwrPackets>(*sim_);
    // The stand-in's own connection, then the panel's.
    ASSERT_TRUE(Until([&] { return (own_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; }));
    mine_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setsockopt(mine_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(mine_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    setsockopt(mine_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(own_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in src = Addr(0x7F000001u, base_ + 11), dst = Addr(0x7F010201u, base_ + 121);
    ASSERT_EQ(bind(mine_, reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
    ASSERT_EQ(connect(mine_, reinterpret_cast<sockaddr*>(&dst), sizeof dst), 0);
    ASSERT_TRUE(Until([&] { return sim_->Connected(1, 1); }));
  }
  void TearDown() override {
    pk_.reset();
    sim_.reset();
    for (int fd : {own_, mine_, listen_})
      if (fd >= 0) close(fd);
  }

  static sockaddr_in Addr(uint32_t addr, int port) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(addr);
    s.sin_port = htons(static_cast<uint16_t>(port));
    return s;
  }
  template <class F>
  bool Until(F done) {
    for (int i = 0; i < 20000; ++i) {
      sim_->Poll();
      pk_->Take();
      if (done()) return true;
      usleep(500);
    }
    return false;
  }
  const SwrSim::Link& Link() const { return *sim_->Get(1, 1); }
  // Sends bytes holding `frames` frames (0: an illegal header and what
  // follows it in the same read) and waits until the stand-in took them.
  void Send(const Bytes& bytes, size_t frames, bool on_panels = false) {
    const size_t f0 = Link().frames.size(), h0 = Link().bad_header_log.size();
    ASSERT_EQ(write(on_panels ? mine_ : own_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(Until([&] {
      return frames ? Link().frames.size() >= f0 + frames : Link().bad_header_log.size() > h0;
    })) << SwrSim_Describe(Link());
  }
  std::vector<Check> Checks() const {
    std::vector<Check> out;
    for (const auto& a : pk_->Anomalies()) out.push_back(a.check);
    return out;
  }
  std::string Listing() const {
    std::string s;
    for (const auto& a : pk_->Anomalies()) s += SwrPackets_Describe(a) + "\n";
    return s;
  }

  // Steps the stand-in and reads what it sends until `count` whole
  // packets came (frame headers taken off, packets cut by their length).
  std::vector<Bytes> ReadPackets(size_t count) {
    const int fl = fcntl(own_, F_GETFL);
    fcntl(own_, F_SETFL, fl | O_NONBLOCK);
    std::vector<Bytes> out;
    EXPECT_TRUE(Until([&] {
      sim_->Step();
      uint8_t buf[4096];
      const ssize_t n = read(own_, buf, sizeof buf);
      if (n > 0) rx_.insert(rx_.end(), buf, buf + n);
      while (rx_.size() >= 4) {
        const size_t len = static_cast<size_t>(rx_[2]) << 8 | rx_[3];
        if (rx_.size() < len) break;
        stream_.insert(stream_.end(), rx_.begin() + 4, rx_.begin() + static_cast<long>(len));
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<long>(len));
      }
      while (!stream_.empty()) {
        const size_t size = SwrPackets_Size(stream_.data(), stream_.size());
        if (size == 0 || size > stream_.size()) break;
        out.emplace_back(stream_.begin(), stream_.begin() + static_cast<long>(size));
        stream_.erase(stream_.begin(), stream_.begin() + static_cast<long>(size));
      }
      return out.size() >= count;
    })) << out.size() << " of " << count << " packets";
    return out;
  }

  int base_ = 0;
  Bytes rx_, stream_;
  int listen_ = -1, own_ = -1, mine_ = -1;
  std::unique_ptr<SwrSim> sim_;
  std::unique_ptr<SwrPackets> pk_;
};

TEST_F(SwrPacketsWire, CorrectRequestIsAnsweredWithoutAnomaly) {
  pk_->StoreAnswer(1, kBusAnswer);
  Send(Cat({Frame('p', {}), Frame('v', kBusRead)}), 2);
  EXPECT_EQ(pk_->AnomalyCount(), 0u) << Listing();
  ASSERT_EQ(pk_->Reads(1).size(), 1u);
  EXPECT_EQ(pk_->Reads(1)[0].bytes, kBusRead);
  EXPECT_TRUE(pk_->Reads(1)[0].answered);
}

struct WireSend {
  Bytes bytes;
  size_t frames;         // frames in them (0: an illegal header)
  bool panels = false;   // on the panel's own connection
};
struct WireCase {
  const char* name;
  std::vector<WireSend> sends;
  std::vector<Check> expect;
  size_t reads;  // read requests recorded in all
};

TEST_F(SwrPacketsWire, GoldenFramesAndTheirAnomalies) {
  const Bytes swapped = {0x0A, 0x05, 0x00, 0x02, 0x00, 0x00, 0x01, 0x05};  // length low byte first
  const Bytes good = Cat({Frame('p', {}), Frame('v', kBusRead)});
  const WireCase cases[] = {
      {"swapped length, then the next frame", {{Cat({Frame('p', {}), Frame('v', swapped)}), 2}, {good, 2}},
       {Check::Length}, 1},
      {"unknown protocol id drops the rest of its frame",
       {{Cat({Frame('p', {}), Frame('v', Cat({{0x0B, 0x00, 0x02, 0xA1, 0x11}, kBusRead}))}), 2}, {good, 2}},
       {Check::Protocol}, 1},
      {"packet split over two 'p' frames",
       {{Frame('p', Bytes(kBusRead.begin(), kBusRead.begin() + 4)), 1},
        {Frame('p', Bytes(kBusRead.begin() + 4, kBusRead.end())), 1}},
       {Check::Length, Check::Protocol}, 0},
      {"urgent and normal packets, whole", {{Cat({Frame('p', kBusRead), Frame('v', Cat({kBusRead, kBusRead}))}), 2}},
       {}, 3},
      {"illegal header", {{{0x70, 0x00, 0x00, 0x03}, 0}, {good, 2}}, {Check::Header}, 1},
      {"frames on the panel's connection", {{good, 2, true}}, {Check::Connection, Check::Connection}, 1},
      {"'v' frame after a 'v' frame", {{Cat({good, Frame('v', kBusRead)}), 3}}, {Check::FrameOrder}, 2},
      {"'p' and 'v' above 1,024 bytes", {{Cat({Frame('p', Write(600)), Frame('v', Write(500))}), 2}},
       {Check::FrameSize}, 0},
      {"'v' flags and an 'i' frame", {{Cat({Frame('p', {}), Frame('v', kBusRead, 1), Frame('i', {})}), 3}},
       {Check::FrameFlags, Check::FrameType}, 1},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    pk_->Clear();
    for (const WireSend& s : c.sends) Send(s.bytes, s.frames, s.panels);
    EXPECT_EQ(Checks(), c.expect) << Listing();
    EXPECT_EQ(pk_->Reads(1).size(), c.reads) << Listing();
  }
}

TEST_F(SwrPacketsWire, AnomalySaysWhereAndWhat) {
  const Bytes swapped = {0x0A, 0x05, 0x00, 0x02, 0x00, 0x00, 0x01, 0x05};
  const size_t f0 = Link().frames.size();
  Send(Cat({Frame('p', {}), Frame('v', Cat({kBusRead, swapped}))}), 2);
  ASSERT_EQ(pk_->AnomalyCount(), 1u) << Listing();
  const SwrPackets::Anomaly& a = pk_->Anomalies()[0];
  EXPECT_EQ(a.check, Check::Length);
  EXPECT_EQ(a.unit, 1);
  EXPECT_EQ(a.panel, 1);
  EXPECT_TRUE(a.on_own);
  EXPECT_EQ(a.frame, f0 + 1);  // the 'v' frame
  EXPECT_EQ(a.offset, kBusRead.size());
  EXPECT_EQ(a.bytes, swapped);
  EXPECT_EQ(pk_->Garbage(), swapped.size());
  const std::string line = SwrPackets_Describe(a);
  EXPECT_NE(line.find("length field 05 00"), std::string::npos) << line;
  EXPECT_NE(line.find("0a 05 00 02 00 00 01 05"), std::string::npos) << line;
  // The request before it was taken and is not held against the panel.
  EXPECT_EQ(pk_->Reads(1).size(), 1u);
}

TEST_F(SwrPacketsWire, SeededUnitAnswersVur2AndDmeReadsWithTheChannelsItHas) {
  const Bytes video = {0x03, 0x03, 0x20, 0x10, 0x06};      // VUR2 video format
  const Bytes xpt = {0x0A, 0x00, 0x05, 0x02, 0x00, 0x00, 0x01, 0x05};
  const Bytes sc = {0x08, 0x04, 0x0F, 0x00, 0x00, 0x82};   // DME channels 0-3
  const Bytes none = {0x08, 0x04, 0x0A, 0x00, 0x00, 0x83};  // channels 1 and 3 only
  pk_->SetSeeded(1);
  pk_->SetDmeChannels(1, 0x05);
  Send(Cat({Frame('p', {}), Frame('v', Cat({video, xpt, sc, none}))}), 2);
  EXPECT_EQ(pk_->AnomalyCount(), 0u) << Listing();
  const auto got = ReadPackets(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], swrseed::Answer(1, video));
  EXPECT_EQ(got[0][3], 0x90);  // answered with bit 7 set
  EXPECT_EQ(got[1], swrseed::Answer(1, xpt));
  EXPECT_EQ(got[2], swrseed::Answer(1, sc, 0x05));
  EXPECT_EQ(got[2][2], 0x05);  // channels 0 and 2: those asked that the DME has
  const auto missed = pk_->Unanswered(1);
  ASSERT_EQ(missed.size(), 1u);
  EXPECT_EQ(missed[0].bytes, none);
}

TEST_F(SwrPacketsWire, StoredDmeAnswerGoesOutOnItsUnitWithTheChannelsAsked) {
  // Per-channel answers: channels 4-7 (none asked), 2, then any channel.
  pk_->StoreDmeAnswer(2, {0x08, 0x05, 0xF0, 0x80, 0x00, 0x82, 0x11});  // DME 2: unit 1
  pk_->StoreDmeAnswer(1, {0x08, 0x05, 0x04, 0x80, 0x00, 0x82, 0x22});
  pk_->StoreDmeAnswer(1, {0x08, 0x05, 0x00, 0x80, 0x00, 0x83, 0x44});
  pk_->StoreDmeAnswer(3, {0x08, 0x05, 0xFF, 0x80, 0x00, 0x82, 0x33});  // DME 3: unit 2
  EXPECT_EQ(pk_->AnswerCount(1), 3u);
  EXPECT_EQ(pk_->AnswerCount(2), 1u);
  Send(Cat({Frame('p', {}), Frame('v', Cat({{0x08, 0x04, 0x0F, 0x00, 0x00, 0x82}, {0x08, 0x04, 0x03, 0x00, 0x00, 0x83}}))}),
       2);
  const auto got = ReadPackets(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], Bytes({0x08, 0x05, 0x04, 0x80, 0x00, 0x82, 0x22}));
  EXPECT_EQ(got[1], Bytes({0x08, 0x05, 0x03, 0x80, 0x00, 0x83, 0x44}));
}

TEST_F(SwrPacketsWire, TriggerAndTallyBankPushesGoOutUnasked) {
  pk_->SendInitialReadTrigger(1);
  pk_->PushTallyBank(1);
  const auto pushes = swrseed::TallyBankPushes();
  const auto got = ReadPackets(1 + pushes.size());
  ASSERT_EQ(got.size(), 1 + pushes.size());
  EXPECT_EQ(got[0], Bytes({0x03, 0x03, 0x20, 0x90, 0x08}));
  for (size_t i = 0; i < pushes.size(); ++i) EXPECT_EQ(got[i + 1], pushes[i]) << i;
}

TEST_F(SwrPacketsWire, LinkStartWritesAreTakenAndRecorded) {
  const Bytes character = {0x0A, 0x00, 0x07, 0xA1, 0x99, 0x07, 0x00, 0x00, 0x00, 0x00};
  const Bytes gpi = {0x0A, 0x00, 0x04, 0xA4, 0x90, 0x00, 0xFE};
  const Bytes vchar = {0x03, 0x04, 0x20, 0x99, 0x00, 0x01};
  pk_->SetSeeded(1);
  Send(Cat({Frame('p', {}), Frame('v', Cat({character, gpi, vchar}))}), 2);
  EXPECT_EQ(pk_->AnomalyCount(), 0u) << Listing();
  const auto rc = pk_->WritesOf(1, 10, 0xA1, 0x99);
  ASSERT_EQ(rc.size(), 1u);
  EXPECT_EQ(rc[0].bytes, character);
  ASSERT_EQ(pk_->WritesOf(1, 10, 0xA4, 0x90).size(), 1u);
  ASSERT_EQ(pk_->WritesOf(1, 3, 0x20, 0x99).size(), 1u);
  EXPECT_EQ(pk_->WritesOf(1, 3, 0x20, 0x99)[0].bytes, vchar);
  EXPECT_TRUE(pk_->Reads(1).empty());
}

// Lever commands as a panel sends them: the writes and their read
// requests urgent, in the 'p' frame of a field.
Bytes LeverWrite(int me, int sel, int f, uint16_t pos) {
  return {0x0A, 0x00, 0x07, uint8_t(me), 0xA8, 0x00, uint8_t(sel), uint8_t(f), uint8_t(pos >> 8), uint8_t(pos)};
}
Bytes LeverRead(int me, int sel, int f) { return {0x0A, 0x00, 0x05, uint8_t(me), 0x28, 0x00, uint8_t(sel), uint8_t(f)}; }

TEST_F(SwrPacketsWire, LeverWritesAreKeptAndReadsAnsweredWithTheItem) {
  const Bytes dir = {0x0A, 0x00, 0x06, 0x04, 0x94, 0x00, 0x02, 0x01, 0x02};  // ME 4, sub lever half, reversed
  Send(Cat({Frame('p', Cat({LeverWrite(1, 1, 0, 0x1234), LeverRead(1, 1, 0)})), Frame('v', {})}), 2);
  EXPECT_EQ(pk_->AnomalyCount(), 0u) << Listing();
  // The answer is ME item A8 as status: selector and function as asked,
  // the position most significant byte first.
  auto got = ReadPackets(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Bytes({0x0A, 0x00, 0x07, 0x01, 0xA8, 0x00, 0x01, 0x00, 0x12, 0x34}));
  EXPECT_EQ(pk_->LeverPosition(1, 1, 0, 0), 0x1234);
  EXPECT_EQ(pk_->LeverPosition(1, 1, 1, 0), -1);  // the sub half was not written
  auto ev = pk_->LeverEvents(1);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].command, SwrPackets::kLeverWrite);
  EXPECT_EQ(ev[0].value, 0x1234);
  EXPECT_TRUE(ev[0].urgent);
  EXPECT_EQ(ev[1].command, SwrPackets::kLeverRead);
  EXPECT_EQ(ev[1].value, 0x1234);
  EXPECT_EQ(ev[1].frame, ev[0].frame);
  ASSERT_EQ(pk_->Reads(1).size(), 1u);
  EXPECT_TRUE(pk_->Reads(1)[0].answered);
  EXPECT_TRUE(pk_->Reads(1)[0].urgent);

  // Both halves (selector 3), then the sub half read; a read of both
  // halves answers with the main half.  A direction write names one half.
  pk_->Clear();
  Send(Cat({Frame('p', Cat({LeverWrite(3, 3, 33, 65535), LeverWrite(3, 1, 33, 100), dir})),
            Frame('v', Cat({LeverRead(3, 2, 33), LeverRead(3, 3, 33)}))}),
       2);
  EXPECT_EQ(pk_->AnomalyCount(), 0u) << Listing();
  got = ReadPackets(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], Bytes({0x0A, 0x00, 0x07, 0x03, 0xA8, 0x00, 0x02, 0x21, 0xFF, 0xFF}));
  EXPECT_EQ(got[1], Bytes({0x0A, 0x00, 0x07, 0x03, 0xA8, 0x00, 0x03, 0x21, 0x00, 0x64}));
  EXPECT_EQ(pk_->LeverDirection(1, 4, 1, 1), 2);
  EXPECT_EQ(pk_->LeverDirection(1, 4, 0, 1), -1);
  ev = pk_->LeverEvents(1);
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(ev[2].command, SwrPackets::kLeverDirection);
  EXPECT_EQ(ev[2].value, 2);
  EXPECT_FALSE(ev[3].urgent);

  // A malformed write changes nothing; an entry never written is answered
  // as any read (here: not at all, the unit is not seeded), until the
  // switcher's own transition sets it.
  pk_->Clear();
  Send(Cat({Frame('p', LeverWrite(1, 0, 0, 7)), Frame('v', LeverRead(2, 1, 0))}), 2);
  EXPECT_EQ(Checks(), std::vector<Check>{Check::Selector}) << Listing();
  EXPECT_EQ(pk_->LeverPosition(1, 1, 0, 0), 0x1234);
  ASSERT_EQ(pk_->Unanswered(1).size(), 1u);
  ASSERT_EQ(pk_->LeverEvents(1).size(), 1u);
  EXPECT_EQ(pk_->LeverEvents(1)[0].value, -1);
  pk_->SetLeverPosition(1, 2, 0, 0, 500);
  pk_->Clear();
  Send(Cat({Frame('p', {}), Frame('v', LeverRead(2, 1, 0))}), 2);
  got = ReadPackets(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Bytes({0x0A, 0x00, 0x07, 0x02, 0xA8, 0x00, 0x01, 0x00, 0x01, 0xF4}));
}

TEST_F(SwrPacketsWire, UnwrittenLeverOfASeededUnitAnswersFromTheSeeds) {
  pk_->SetSeeded(1);
  const Bytes read = LeverRead(0, 1, 0);
  Send(Cat({Frame('p', {}), Frame('v', read)}), 2);
  const auto got = ReadPackets(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], swrseed::Answer(1, read));
  EXPECT_EQ(pk_->LeverEvents(1).at(0).value, -1);
}

TEST_F(SwrPacketsWire, PacketAboveAFrameDoesNotHoldUpTheNext) {
  sim_->QueuePacket(1, 1, Write(1025));
  sim_->QueuePacket(1, 1, kBusAnswer);
  Bytes got;
  const int fl = fcntl(own_, F_GETFL);
  fcntl(own_, F_SETFL, fl | O_NONBLOCK);
  const Bytes want = Cat({Frame('p', {}), Frame('v', kBusAnswer)});
  ASSERT_TRUE(Until([&] {
    sim_->Step();
    uint8_t buf[2048];
    const ssize_t n = read(own_, buf, sizeof buf);
    if (n > 0) got.insert(got.end(), buf, buf + n);
    return got.size() >= want.size();
  }));
  EXPECT_EQ(Bytes(got.begin(), got.begin() + long(want.size())), want);
}

// ---- Crosspoint status ------------------------------------------------------

const Bytes kXptWrite = {0x0A, 0x00, 0x07, 0x01, 0x80, 0x00, 0x01, 0x00, 0x00, 0x25};  // ME1 A <- pair 37
const Bytes kXptReport = {0x0A, 0x00, 0x07, 0x01, 0x80, 0x00, 0x01, 0x00, 0x40, 0x25};  // A stays on air
const Bytes kHoldOn = {0x0A, 0x00, 0x05, 0xA1, 0xB7, 0x01, 0x00, 0x01};                // ME1 A held

TEST_F(SwrPacketsWire, CrosspointAndHoldWritesAreReportedAsStatus) {
  pk_->SetSeeded(1);
  // The crosspoint urgent, the hold among the field's messages.
  Send(Cat({Frame('p', kXptWrite), Frame('v', kHoldOn)}), 2);
  EXPECT_EQ(pk_->AnomalyCount(), 0u) << Listing();
  auto got = ReadPackets(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], kXptReport);
  EXPECT_EQ(got[1], kHoldOn);
  const auto x = pk_->Crosspoints(1);
  ASSERT_EQ(x.size(), 1u);
  EXPECT_EQ(x[0].me, 1);
  EXPECT_EQ(x[0].bus, 0);
  EXPECT_EQ(x[0].pair, 37);
  EXPECT_FALSE(x[0].key);
  EXPECT_TRUE(x[0].urgent);
  EXPECT_EQ(x[0].bytes, kXptWrite);
  const auto h = pk_->Holds(1);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].kind, SwrWrite::Hold);
  EXPECT_EQ(h[0].bank, 1);
  EXPECT_EQ(h[0].bus, 0);
  EXPECT_EQ(h[0].value, 1);
  EXPECT_FALSE(h[0].urgent);
  EXPECT_EQ(h[0].frame, x[0].frame);
  EXPECT_TRUE(pk_->AuxCrosspoints(1).empty());

  // A malformed write (bus 24) is an anomaly and neither changes nor
  // reports anything: the first packet back is the answer to the read
  // sent after it, from the switcher's state.
  pk_->Clear();
  const Bytes bad = {0x0A, 0x00, 0x07, 0x01, 0x80, 0x00, 0x01, 0x18, 0x00, 0x26};
  Send(Cat({Frame('p', bad), Frame('v', {0x0A, 0x00, 0x05, 0x01, 0x00, 0x00, 0x01, 0x00})}), 2);
  EXPECT_EQ(Checks(), std::vector<Check>{Check::Write}) << Listing();
  got = ReadPackets(1);
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0], kXptReport);
  EXPECT_TRUE(pk_->Crosspoints(1).empty());
  EXPECT_EQ(pk_->Status(1).Crosspoint(1, 0).pair, 37);
}

TEST_F(SwrPacketsWire, AuxCommandsAreTakenRecordedAndReported) {
  pk_->SetSeeded(1);
  const Bytes aux = {0x03, 0x04, 0x30, 0x84, 0x80, 0x25};            // AUX 5 <- key signal of pair 37
  const Bytes mon_hold = {0x03, 0x05, 0x20, 0xB7, 0x0A, 0x03, 0x01};  // monitor 4 held
  const Bytes dme = {0x08, 0x06, 0x02, 0xB0, 0x00, 0x03, 0x80, 0x25};  // second channel, far key
  const Bytes dme_hold = {0x08, 0x05, 0x02, 0x92, 0x00, 0x90, 0x01};
  const Bytes aux_read = {0x03, 0x02, 0x30, 0x04};
  Send(Cat({Frame('p', {}), Frame('v', Cat({aux, mon_hold, dme, dme_hold, aux_read}))}), 2);
  EXPECT_EQ(pk_->AnomalyCount(), 0u) << Listing();
  const auto got = ReadPackets(5);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], aux);
  EXPECT_EQ(got[1], mon_hold);
  ASSERT_EQ(got[2].size(), 8u);
  EXPECT_EQ(Bytes(got[2].begin(), got[2].begin() + 6), Bytes(dme.begin(), dme.begin() + 6));
  EXPECT_EQ(got[2][6] & 0xBF, 0x80) << "the key flag, the channel's on-air flag kept";
  EXPECT_EQ(got[2][7], 0x25);
  EXPECT_EQ(got[3], dme_hold);
  EXPECT_EQ(got[4], aux) << "the read answers with the new state";
  const auto a = pk_->AuxCrosspoints(1);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].kind, SwrWrite::AuxCrosspoint);
  EXPECT_EQ(a[0].bus, 5);
  EXPECT_EQ(a[0].pair, 37);
  EXPECT_TRUE(a[0].key);
  EXPECT_EQ(a[1].kind, SwrWrite::DmeCrosspoint);
  EXPECT_EQ(a[1].bus, 1);
  EXPECT_EQ(a[1].value, 3);
  EXPECT_EQ(a[1].pair, 37);
  EXPECT_TRUE(a[1].key);
  const auto h = pk_->Holds(1);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].kind, SwrWrite::MonitorHold);
  EXPECT_EQ(h[0].bank, 10);
  EXPECT_EQ(h[0].bus, 3);
  EXPECT_EQ(h[1].kind, SwrWrite::DmeHold);
  EXPECT_EQ(h[1].bus, 1);
  EXPECT_EQ(h[1].value, 1);
  EXPECT_TRUE(pk_->Crosspoints(1).empty());
}

TEST_F(SwrPacketsWire, KeyerWritesAreTakenRecordedAndReported) {
  pk_->SetSeeded(1);
  pk_->SetDmeAllocation(1, 3, 2, 67);  // channel 3 serves key 3 of ME 2
  ASSERT_EQ(ReadPackets(1).size(), 1u);
  const Bytes lum = {0x0A, 0x00, 0x06, 0x01, 0xE1, 0x05, 0x01, 0x02, 0x01};  // ME 1 key 2: LUM key
  const Bytes show = {0x0A, 0x00, 0x06, 0x01, 0x92, 0x00, 0x01, 0x02, 0x01};
  // Channel 5 and, with the override, channel 3 to key 2 of ME 1.
  const Bytes assign = {0x0A, 0x00, 0x08, 0xA0, 0xA2, 0x00, 0x01, 0x42, 0x12, 0x35, 0xFF};
  const Bytes type_read = {0x0A, 0x00, 0x05, 0x01, 0x61, 0x05, 0x01, 0x02};
  Send(Cat({Frame('p', lum), Frame('v', Cat({show, assign, type_read}))}), 2);
  EXPECT_EQ(pk_->AnomalyCount(), 0u) << Listing();
  auto got = ReadPackets(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], lum);
  EXPECT_EQ(got[1], show);
  Bytes alloc = {0x0A, 0x00, 0x13, 0xA0, 0xA0, 0x00};
  alloc.resize(22, 0);
  alloc[12] = 0x01, alloc[13] = 0x42;  // channel 3
  alloc[16] = 0x01, alloc[17] = 0x42;  // channel 5
  EXPECT_EQ(got[2], alloc);
  EXPECT_EQ(got[3], lum) << "the read answers with the key's new state";
  const auto k = pk_->KeyerWrites(1);
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[0].kind, SwrWrite::KeyItem);
  EXPECT_EQ(k[0].me, 1);
  EXPECT_EQ(k[0].command, 0xE1);
  EXPECT_EQ(k[0].code, 0x05);
  EXPECT_EQ(k[0].key, 2);
  EXPECT_EQ(k[0].value, 1);
  EXPECT_TRUE(k[0].urgent);
  EXPECT_EQ(k[1].command, 0x92);
  EXPECT_FALSE(k[1].urgent);
  EXPECT_EQ(k[2].kind, SwrWrite::DmeAssign);
  EXPECT_EQ(k[2].key, 0x42);
  EXPECT_EQ(k[2].value, 0x12);
  EXPECT_EQ(pk_->Status(1).KeyState(1, 0xE1, 0x05, 2), 1);

  // A malformed keyer write (key 8) is an anomaly, said on stderr, and
  // neither changes nor reports anything: the first packet back is the
  // answer to the read sent after it.
  pk_->Clear();
  const Bytes bad = {0x0A, 0x00, 0x06, 0x01, 0xE1, 0x05, 0x01, 0x08, 0x04};
  testing::internal::CaptureStderr();
  Send(Cat({Frame('p', bad), Frame('v', type_read)}), 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Checks(), std::vector<Check>{Check::Write}) << Listing();
  EXPECT_NE(err.find("unit 1 panel 1: write dropped: key command of key 8"), std::string::npos) << err;
  got = ReadPackets(1);
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0], lum);
  EXPECT_TRUE(pk_->KeyerWrites(1).empty());
}

TEST_F(SwrPacketsWire, SetCallsReportTheItemToThePanel) {
  // Pair 37 shows primitive 36 (code 0024) as video and 37 (0025) as key.
  pk_->SetCrosspoint(1, 2, 5, 120, false, true);
  pk_->SetPairName(1, 37, 0, "CAM 1");
  pk_->SetPairColour(1, 37, 1, 5);
  pk_->SetHold(1, 131, 4, true);
  pk_->SetAuxMix(1, 0x80, 0x9E, 5, 2);
  pk_->SetPairInfo(1, 2, 1, 0x5000, 0, 0x0003);
  const auto got = ReadPackets(6);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], Bytes({0x0A, 0x00, 0x07, 0x02, 0x80, 0x00, 0x01, 0x05, 0x40, 0x78}));
  EXPECT_EQ(got[1], Bytes({0x0A, 0x00, 0x15, 0xA1, 0xB5, 0x00, 0x00, 0x24, 'C', 'A', 'M', ' ', '1', 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0}));
  EXPECT_EQ(got[2], Bytes({0x0A, 0x00, 0x06, 0xA1, 0xB9, 0x00, 0x00, 0x25, 0x05}));
  EXPECT_EQ(got[3], Bytes({0x0A, 0x00, 0x05, 0xA1, 0xB7, 0x83, 0x04, 0x01}));
  EXPECT_EQ(got[4], Bytes({0x0A, 0x00, 0x05, 0x80, 0x9E, 0x0D, 0x05, 0x02}));
  EXPECT_EQ(got[5], Bytes({0x0A, 0x00, 0x0C, 0xA1, 0xB0, 0x00, 0x01, 0x00, 0x02, 0x01, 0x00, 0x50, 0x00, 0x00, 0x03}));
  EXPECT_EQ(pk_->Status(1).Name(0, 0x0024), "CAM 1");
  EXPECT_EQ(pk_->AnomalyCount(), 0u) << Listing();
}

}  // namespace

namespace {

// The tally items on the link: a serial tally request is answered with the
// item and its record, and the item's changes then go out unasked; a
// silenced item and a silenced output read stay unanswered; output reads
// of a seeded unit come from the tally model, output writes are reported.
TEST_F(SwrPacketsWire, TallyRequestsReadsAndWritesOnTheLink) {
  pk_->SetSeeded(1);
  pk_->SetTallyOnAir(1, 5, 0, true);  // before the request: kept, not sent
  pk_->SetTallySilent(1, SwrTally::Item::Serial, 60);
  pk_->SetTallySilent(1, SwrTally::Item::AuxName, 2);
  const Bytes req5 = {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x05, 0x01};
  const Bytes req60 = {0x0A, 0x00, 0x04, 0xA3, 0x88, 0x3C, 0x01};
  const Bytes fixed2 = {0x0A, 0x00, 0x03, 0xA1, 0x33, 0x02};
  const Bytes aux2 = {0x0A, 0x00, 0x03, 0xA1, 0x34, 0x02};
  const Bytes aux3 = {0x0A, 0x00, 0x03, 0xA1, 0x34, 0x03};
  Send(Cat({Frame('p', {}), Frame('v', Cat({req5, req60, fixed2, aux2, aux3}))}), 2);
  EXPECT_EQ(pk_->AnomalyCount(), 0u) << Listing();
  auto got = ReadPackets(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], req5);
  EXPECT_EQ(got[1], Bytes({0x0A, 0x00, 0x09, 0xA3, 0x89, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}));
  EXPECT_EQ(got[2], Bytes({0x0A, 0x00, 0x05, 0xA1, 0xB3, 0x02, 0x00, 0x00}));
  EXPECT_EQ(got[3], Bytes({0x0A, 0x00, 0x05, 0xA1, 0xB4, 0x03, 0x83, 0x03}));
  const auto unanswered = pk_->Unanswered(1);
  ASSERT_EQ(unanswered.size(), 1u);
  EXPECT_EQ(unanswered[0].bytes, aux2);
  ASSERT_EQ(pk_->WritesOf(1, 10, 0xA3, 0x88).size(), 2u);
  EXPECT_TRUE(pk_->WritesOf(1, 10, 0xA3, 0x88)[0].answered);
  EXPECT_FALSE(pk_->WritesOf(1, 10, 0xA3, 0x88)[1].answered);
  EXPECT_FALSE(pk_->Tally(1).Active(60));

  // Item 5 is active: its change goes out unasked; item 60 stays quiet.
  pk_->SetTallyOnAir(1, 60, 3, true);
  pk_->SetTallyOnAir(1, 5, 319, true);
  // The switcher's own output change, and a panel's output write.
  pk_->SetOutputAuxName(1, 9, 129, 0);
  const Bytes write = {0x0A, 0x00, 0x05, 0xA1, 0xB3, 0x0A, 0x08, 0x20};
  Send(Cat({Frame('p', {}), Frame('v', write)}), 2);
  got = ReadPackets(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], Bytes({0x0A, 0x00, 0x0A, 0xA3, 0x89, 0x05, 0x80, 0x00, 0x00, 0x00, 0x01, 0x80, 0x01}));
  EXPECT_EQ(got[1], Bytes({0x0A, 0x00, 0x05, 0xA1, 0xB4, 0x09, 0x81, 0x00}));
  EXPECT_EQ(got[2], write);
  EXPECT_EQ(pk_->Tally(1).Assignment(10).fixed, 0x0820);

  // Off its layout: an item never asked for is an anomaly and not taken.
  pk_->Clear();
  testing::internal::CaptureStderr();
  Send(Cat({Frame('p', {}), Frame('v', Bytes{0x0A, 0x00, 0x04, 0xA3, 0x88, 0x31, 0x01})}), 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Checks(), std::vector<Check>{Check::Write}) << Listing();
  EXPECT_NE(err.find("write dropped: serial tally request of item 49"), std::string::npos) << err;
  EXPECT_FALSE(pk_->Tally(1).Active(49));
}

// Transition commands as a transition module sends them: the item writes
// and the next transition are reported (both halves: one packet each),
// AUTO is recorded and changes nothing, a seeded unit answers a rate read
// from its model, and a write off its layout is an anomaly.
TEST_F(SwrPacketsWire, TransitionCommandsChangeTheModelAndAreReported) {
  pk_->SetSeeded(1);
  const Bytes auto_cmd = {0x0A, 0x00, 0x07, 0x01, 0x96, 0x00, 0x01, 0x00, 0x01, 0x25};  // ME1 AUTO, 125 frames
  // ME1 next transition: background, keys 1 and 3 (wire form: background in
  // bit 0, key 1 in bit 0 of the key byte).
  const Bytes next = {0x0A, 0x00, 0x07, 0x01, 0x90, 0x00, 0x01, 0x01, 0x05, 0x00};
  const Bytes limit = {0x0A, 0x00, 0x05, 0x02, 0x95, 0x00, 0x03, 0x01};  // ME2 pattern limit on, both halves
  const Bytes rate_read = {0x0A, 0x00, 0x06, 0x01, 0x18, 0x00, 0x01, 0x00, 0x00};
  const Bytes bad = {0x0A, 0x00, 0x05, 0x01, 0x95, 0x00, 0x00, 0x01};  // selector 0
  testing::internal::CaptureStderr();
  Send(Cat({Frame('p', auto_cmd), Frame('v', Cat({next, limit, rate_read, bad}))}), 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Checks(), std::vector<Check>{Check::Write}) << Listing();
  EXPECT_NE(err.find("write dropped: pattern limit state write with selector 0"), std::string::npos) << err;
  auto got = ReadPackets(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], next);
  EXPECT_EQ(got[1], Bytes({0x0A, 0x00, 0x05, 0x02, 0x95, 0x00, 0x01, 0x01}));
  EXPECT_EQ(got[2], Bytes({0x0A, 0x00, 0x05, 0x02, 0x95, 0x00, 0x02, 0x01}));
  EXPECT_EQ(got[3], swrseed::Answer(1, rate_read));  // an untouched element answers as the seeds
  EXPECT_EQ(pk_->Status(1).Element({0x01, 0x90, 0x00, 0x01}), next);
  EXPECT_EQ(pk_->Trans(1).ValueOf(SwrTransItem::LimitState, 2, 1), 1);
  EXPECT_EQ(pk_->Trans(1).Value(SwrTransItem::LimitState, 1, 0),
            SwrTrans(1).Value(SwrTransItem::LimitState, 1, 0));  // the bad write changed nothing
  const auto runs = pk_->TransCommands(1, SwrTransItem::Run);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].urgent);
  EXPECT_EQ(runs[0].cmd.me, 1);
  EXPECT_EQ(runs[0].cmd.index, 0);
  EXPECT_EQ(runs[0].cmd.values, Bytes({0x01, 0x25}));
  EXPECT_EQ(pk_->TransCommands(1).size(), 3u);
  EXPECT_EQ(pk_->Trans(1).Value(SwrTransItem::FunctionState, 1, 0, 0), SwrTrans(1).Value(SwrTransItem::FunctionState, 1, 0, 0));

  // The switcher's own transition, as a test runs it.
  pk_->SetFunctionState(1, 1, 0, 0, 2);
  pk_->SetTransRate(1, 1, 0, 0, 0, 125);
  pk_->SetFunctionValue(1, 1, 1, 0, 0x4000);
  got = ReadPackets(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], Bytes({0x0A, 0x00, 0x06, 0x01, 0x96, 0x00, 0x01, 0x00, 0x02}));
  EXPECT_EQ(got[1], Bytes({0x0A, 0x00, 0x08, 0x01, 0x98, 0x00, 0x01, 0x00, 0x00, 0x01, 0x25}));
  EXPECT_EQ(got[2], Bytes({0x0A, 0x00, 0x07, 0x01, 0xA8, 0x00, 0x02, 0x00, 0x40, 0x00}));
  EXPECT_EQ(pk_->LeverPosition(1, 1, 1, 0), 0x4000);
}

// The DME relay of unit 1: a filled register set by the DME's own
// operation is reported, a panel's recall of it is recorded with its
// panel frame and answered with the region status and the current
// register, and a seeded unit answers a status read from the model.
TEST_F(SwrPacketsWire, DmeSnapshotRecallThroughTheRelayIsRecordedAndReported) {
  pk_->SetSeeded(1);
  pk_->SetDmeRegisterFilled(1, 0, 5, true);
  auto got = ReadPackets(1);
  ASSERT_EQ(got.size(), 1u);
  Bytes filled = {0x08, 0x11, 0x01, 0xE8, 0x00, 0x40, 0x10};  // register 5: byte 0, bit 4
  filled.resize(19, 0);
  EXPECT_EQ(got[0], filled);
  const Bytes recall = {0x08, 0x05, 0x11, 0xE8, 0x00, 0x02, 0x05};  // channel 0 (bits 0 and 4)
  const Bytes read = {0x08, 0x04, 0x01, 0x68, 0x10, 0x00};          // current register, channel 0
  Send(Cat({Frame('p', {}), Frame('v', Cat({recall, read}))}), 2);
  EXPECT_EQ(pk_->AnomalyCount(), 0u) << Listing();
  got = ReadPackets(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], Bytes({0x08, 0x0F, 0x01, 0xE8, 0x00, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(got[1], Bytes({0x08, 0x05, 0x01, 0xE8, 0x10, 0x00, 0x05}));
  EXPECT_EQ(got[2], got[1]);
  const auto cmds = pk_->DmeSnapshotCommands(1, 0x02);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].bytes, recall);
  EXPECT_EQ(cmds[0].cmd.n, 5);
  EXPECT_EQ(cmds[0].frame, pk_->Reads(1).at(0).frame);
  EXPECT_EQ(pk_->DmeSnapshot(1).Current(0), 5);

  // Off its layout (register 0): an anomaly, nothing recorded or changed.
  pk_->Clear();
  testing::internal::CaptureStderr();
  Send(Cat({Frame('p', {}), Frame('v', Bytes{0x08, 0x05, 0x01, 0xE8, 0x00, 0x02, 0x00})}), 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Checks(), std::vector<Check>{Check::Write}) << Listing();
  EXPECT_NE(err.find("write dropped: DME snapshot recall of register 0"), std::string::npos) << err;
  EXPECT_TRUE(pk_->DmeSnapshotCommands(1).empty());
  EXPECT_EQ(pk_->DmeSnapshot(1).Current(0), 5);
}

}  // namespace
