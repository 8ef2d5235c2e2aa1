// The switcher stand-in's model of the snapshot registers of the DME a
// unit relays: the snapshot commands a panel sends against hand-written
// packets of the DME's layouts, the status reports they give, and the
// answers to the status reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "switcher/swr_dmess.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Used for failure messages. Two hex digits, a space and the closing zero just fill t. The bar
// ends each packet, so an empty packet still shows as \"| \" while an empty list gives an empty
// string.
std::string Hex(const std::vector<Bytes>& v) {
  std::string s;
  char t[4];
  for (const Bytes& b : v) {
    for (uint8_t x : b) {
      snprintf(t, sizeof t, "%02x ", x);
      s += t;
    }
    s += "| ";
  }
  return s;
}

// The -1 defaults are expectations too: a command without a register, last register or value must
// leave that field at -1. In refused cases the fields after ok are not looked at.
struct WriteCase {
  const char* name;
  Bytes packet;  // wire form
  bool ok;
  uint8_t code = 0;
  int n = -1, last = -1, value = -1;
};

// Byte 1 is the packet's size less 2, so a 7-byte recall has 05. Byte 2 has the channels as bits,
// repeated in the high nibble: 55 is channels 0 and 2. Bytes 4 and 5 are the command. A store
// takes registers 1 to 99, and a duration is BCD, so 00 90 is 90 and 00 0A is refused.
const WriteCase kWrites[] = {
    {"recall 7 on channels 0 and 2", {0x08, 0x05, 0x55, 0xE8, 0x00, 0x02, 0x07}, true, 0x02, 7},
    {"store 5 on channel 0", {0x08, 0x05, 0x11, 0xE8, 0x00, 0x01, 0x05}, true, 0x01, 5},
    {"store 0", {0x08, 0x05, 0x11, 0xE8, 0x00, 0x01, 0x00}, false},
    {"store 100", {0x08, 0x05, 0x11, 0xE8, 0x00, 0x01, 0x64}, false},
    {"store of 8 bytes", {0x08, 0x06, 0x11, 0xE8, 0x00, 0x01, 0x05, 0x00}, false},
    {"recall with its length byte off", {0x08, 0x06, 0x11, 0xE8, 0x00, 0x02, 0x07}, false},
    {"recall for no channel", {0x08, 0x05, 0x00, 0xE8, 0x00, 0x02, 0x07}, false},
    {"recall undo", {0x08, 0x04, 0x11, 0xE8, 0x00, 0x03}, true, 0x03},
    {"store undo", {0x08, 0x04, 0x11, 0xE8, 0x00, 0x04}, true, 0x04},
    {"delete 3 to 9", {0x08, 0x06, 0x11, 0xE8, 0x00, 0x12, 0x03, 0x09}, true, 0x12, 3, 9},
    {"delete 9 to 3", {0x08, 0x06, 0x11, 0xE8, 0x00, 0x12, 0x09, 0x03}, false},
    {"dissolve on, register 5, channel 1", {0x08, 0x06, 0x22, 0xE8, 0x00, 0x22, 0x05, 0x22}, true, 0x22, 5, -1, 0x22},
    {"duration 90, register 5", {0x08, 0x07, 0x22, 0xE8, 0x00, 0x23, 0x05, 0x00, 0x90}, true, 0x23, 5, -1, 90},
    {"duration 00 0A", {0x08, 0x07, 0x22, 0xE8, 0x00, 0x23, 0x05, 0x00, 0x0A}, false},
    {"command 0005", {0x08, 0x04, 0x11, 0xE8, 0x00, 0x05}, false},
};

TEST(SwrDmeSs, CommandsAreHeldToTheirLayouts) {
  for (const WriteCase& c : kWrites) {
    // Holds for the refused packets as well: this call tells the kind of packet, not whether its
    // layout is right.
    EXPECT_TRUE(SwrDmeSs_IsWrite(c.packet.data(), c.packet.size())) << c.name;
    // An empty string means the packet is accepted; otherwise it holds the reason, which is shown
    // if the expectation fails.
    const std::string why = SwrDmeSs_CheckWrite(c.packet.data(), c.packet.size());
    EXPECT_EQ(why.empty(), c.ok) << c.name << ": " << why;
    SwrDmeSsCmd cmd;
    // The parser must agree with the check above. A mismatch ends the test, because the fields
    // compared below would mean nothing.
    ASSERT_EQ(SwrDmeSs_Parse(c.packet.data(), c.packet.size(), &cmd), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(cmd.code, c.code) << c.name;
    // The channel byte is kept as sent, with both nibbles; it is cut down to the DME's channels
    // only when the command is taken.
    EXPECT_EQ(cmd.map, c.packet[2]) << c.name;
    EXPECT_EQ(cmd.n, c.n) << c.name;
    EXPECT_EQ(cmd.last, c.last) << c.name;
    EXPECT_EQ(cmd.value, c.value) << c.name;
  }
  // Byte 3 is 68 in a read and E8 in a write; they differ in the top bit alone.
  const Bytes read = {0x08, 0x04, 0x0F, 0x68, 0x00, 0x00};
  EXPECT_FALSE(SwrDmeSs_IsWrite(read.data(), read.size()));
  EXPECT_TRUE(SwrDmeSs_IsRead(read.data(), read.size()));
}

// A four-channel DME (channels 0F): each command acts on its channels and
// is reported as the DME reports it.
TEST(SwrDmeSs, CommandsChangeTheirChannelsAndAreReported) {
  // One model goes through all the steps, so their order matters: the recall needs the register 4
  // stored before it, and each undo takes back an earlier step.
  SwrDmeSs m;
  struct Step {
    const char* name;
    Bytes cmd;
    std::vector<Bytes> reports;
  };
  const Bytes z12(12, 0);
  // Builds a filled map report of 19 bytes, hence 11 hex in byte 1. Register n is bit n - 1 of the
  // 13 map bytes, so register 4 is 08 in the first and the other twelve stay zero.
  auto map = [&](uint8_t ch_bit, uint8_t code, uint8_t b0) {
    Bytes p = {0x08, 0x11, ch_bit, 0xE8, 0x00, code, b0};
    p.insert(p.end(), z12.begin(), z12.end());
    return p;
  };
  const Step steps[] = {
      {"store 4 on channel 0 (bit 4 is no channel of this DME)",
       {0x08, 0x05, 0x11, 0xE8, 0x00, 0x01, 0x04},
       {map(0x01, 0x40, 0x08), {0x08, 0x07, 0x01, 0xE8, 0x00, 0x04, 0x00, 0x00, 0x01}}},
      {"recall 4 on channels 0 and 2: channel 2 has no register 4",
       {0x08, 0x05, 0x55, 0xE8, 0x00, 0x02, 0x04},
       {{0x08, 0x0F, 0x01, 0xE8, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x08, 0x05, 0x01, 0xE8, 0x10, 0x00, 0x04}}},
      {"recall undo on channel 0",
       {0x08, 0x04, 0x11, 0xE8, 0x00, 0x03},
       {{0x08, 0x0F, 0x01, 0xE8, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x08, 0x05, 0x01, 0xE8, 0x10, 0x00, 0x00}}},
      {"dissolve on for register 5 of channel 1",
       {0x08, 0x06, 0x22, 0xE8, 0x00, 0x22, 0x05, 0x22},
       {{0x08, 0x06, 0x02, 0xE8, 0x00, 0x22, 0x05, 0x02}}},
      {"duration 90 for register 5 of channel 1",
       {0x08, 0x07, 0x22, 0xE8, 0x00, 0x23, 0x05, 0x00, 0x90},
       {{0x08, 0x0D, 0x02, 0xE8, 0x00, 0x23, 0x05, 0x00, 0x90, 0, 0, 0, 0, 0, 0}}},
      {"store undo on channel 0: register 4 empty again, the store can be restored",
       {0x08, 0x04, 0x11, 0xE8, 0x00, 0x04},
       {map(0x01, 0x40, 0x00), {0x08, 0x07, 0x01, 0xE8, 0x00, 0x04, 0x01, 0x00, 0x01}}},
  };
  for (const Step& s : steps) {
    SwrDmeSsCmd c;
    ASSERT_TRUE(SwrDmeSs_Parse(s.cmd.data(), s.cmd.size(), &c)) << s.name;
    std::vector<Bytes> reports;
    // Only channels in 0F are acted on: 11 becomes 01 and 55 becomes channels 0 and 2. Channel 2
    // has nothing in register 4, so the recall gives reports for channel 0 alone.
    m.Take(c, 0x0F, &reports);
    EXPECT_EQ(reports, s.reports) << s.name << ": " << Hex(reports);
  }
  EXPECT_EQ(m.Current(0), 0);
  EXPECT_FALSE(m.Filled(0, 4));
  EXPECT_TRUE(m.Dissolve(1, 5));
  // The settings belong to one channel's register: channel 0 keeps dissolve off and the default
  // duration of 30 for the same register 5.
  EXPECT_FALSE(m.Dissolve(0, 5));
  EXPECT_EQ(m.Duration(1, 5), 90);
  EXPECT_EQ(m.Duration(0, 5), 30);
  EXPECT_TRUE(m.StoreUndone(0));

  // A delete leaves the locked register of its range alone.
  m.SetFilled(0, 2, true);
  m.SetFilled(0, 3, true);
  // The delete covers registers 1 to 9. Register 3 goes and the locked register 2 stays, which
  // leaves bit 1 of the map, 02.
  m.SetLocked(0, 2, true);
  SwrDmeSsCmd del;
  const Bytes d = {0x08, 0x06, 0x01, 0xE8, 0x00, 0x12, 0x01, 0x09};
  ASSERT_TRUE(SwrDmeSs_Parse(d.data(), d.size(), &del));
  std::vector<Bytes> reports;
  m.Take(del, 0x0F, &reports);
  EXPECT_EQ(reports, std::vector<Bytes>{map(0x01, 0x40, 0x02)}) << Hex(reports);
  // A store into the locked register changes nothing and says nothing.
  SwrDmeSsCmd st;
  const Bytes s2 = {0x08, 0x05, 0x01, 0xE8, 0x00, 0x01, 0x02};
  ASSERT_TRUE(SwrDmeSs_Parse(s2.data(), s2.size(), &st));
  // The list still holds the delete's report, which would otherwise pass for an answer to the
  // store.
  reports.clear();
  m.Take(st, 0x0F, &reports);
  EXPECT_TRUE(reports.empty()) << Hex(reports);
}

// Each value is set on a different channel, so an answer taken from the wrong channel shows up.
// The last three cases are well-sized reads that must give no answer.
TEST(SwrDmeSs, StatusReadsAreAnsweredOnePacketPerChannel) {
  SwrDmeSs m;
  m.SetCurrent(2, 7);
  m.SetLabel(1, 5, "WIPE A");
  m.SetFilled(3, 99, true);
  struct ReadCase {
    const char* name;
    Bytes request;
    uint8_t channels;
    std::vector<Bytes> answers;  // empty: not answered by the model
  };
  // Channel j's current register at byte 6 + j: channel 2 at byte 8.
  const Bytes status_tail = {0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Every channel's packet carries the same list of current registers; only the channel bit in
  // byte 2 differs.
  auto status = [&](uint8_t bit) {
    // One sized copy (GCC 12 at -O2 warns a false bound on an insert
    // after the head's list).
    return testutil::Cat({0x08, 0x0F, bit, 0xE8, 0x00, 0x00}, status_tail);
  };
  Bytes filled99 = {0x08, 0x11, 0x08, 0xE8, 0x00, 0x40};
  // Six bytes of head and 13 of map, zeros except for the one register set below.
  filled99.resize(19, 0);
  // Register 99 is bit 98 counted from zero, and 98 = 12 x 8 + 2.
  filled99[6 + 12] = 0x04;  // register 99: byte 12, bit 2
  // Labels are filled with spaces to 8 characters and followed by a zero, and an unset label is 8
  // spaces. Register 0 was given no duration and answers the default, 30, as BCD 00 30.
  const ReadCase cases[] = {
      {"region status of channels 0-3", {0x08, 0x04, 0x0F, 0x68, 0x00, 0x00}, 0x0F,
       {status(0x01), status(0x02), status(0x04), status(0x08)}},
      {"current register of channel 2", {0x08, 0x04, 0x04, 0x68, 0x10, 0x00}, 0x0F,
       {{0x08, 0x05, 0x04, 0xE8, 0x10, 0x00, 0x07}}},
      {"label of register 5, channels 0 and 1", {0x08, 0x05, 0x03, 0x68, 0x00, 0x1F, 0x05}, 0x0F,
       {{0x08, 0x0E, 0x01, 0xE8, 0x00, 0x1F, 0x05, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x00},
        {0x08, 0x0E, 0x02, 0xE8, 0x00, 0x1F, 0x05, 'W', 'I', 'P', 'E', ' ', 'A', ' ', ' ', 0x00}}},
      {"filled map of channel 3", {0x08, 0x04, 0x08, 0x68, 0x00, 0x40}, 0x0F, {filled99}},
      {"filled flag of register 99, channel 3", {0x08, 0x05, 0x08, 0x68, 0x10, 0x01, 0x63}, 0x0F,
       {{0x08, 0x06, 0x08, 0xE8, 0x10, 0x01, 0x63, 0x01}}},
      {"duration of register 0, channel 0", {0x08, 0x05, 0x01, 0x68, 0x00, 0x23, 0x00}, 0x0F,
       {{0x08, 0x0D, 0x01, 0xE8, 0x00, 0x23, 0x00, 0x00, 0x30, 0, 0, 0, 0, 0, 0}}},
      {"channels the DME does not have", {0x08, 0x04, 0xF0, 0x68, 0x00, 0x00}, 0x0F, {}},
      {"the filled map asked by register", {0x08, 0x05, 0x0F, 0x68, 0x00, 0x40, 0x05}, 0x0F, {}},
      {"a label of register 100", {0x08, 0x05, 0x0F, 0x68, 0x00, 0x1F, 0x64}, 0x0F, {}},
  };
  for (const ReadCase& c : cases) {
    std::vector<Bytes> out;
    // The return value must be false exactly when no packet is expected, and the list must then
    // stay empty. A request for channels F0 shares no bit with 0F, so nothing is left to answer
    // for.
    EXPECT_EQ(m.Answer(c.request.data(), c.request.size(), c.channels, &out), !c.answers.empty()) << c.name;
    EXPECT_EQ(out, c.answers) << c.name << ": " << Hex(out);
  }
}

}  // namespace
