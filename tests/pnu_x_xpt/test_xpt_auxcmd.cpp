// AUX crosspoint commands: event data of every bus id, the replayed
// packets against the command table, their wire form after the processor
// link's byte-order conversion, and the chain walk of the replay.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "duv/endian.h"
#include "pnu_x_xpt/xpt_auxcmd.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sent {
  int target, pid;
  Bytes data;
};
std::vector<Sent>& sent() {
  static std::vector<Sent> v;
  return v;
}
int record(int target, int pid, const uint8_t* data, int length) {
  sent().push_back({target, pid, Bytes(data, data + length)});
  return 1;
}

class AuxCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sent().clear();
    XptAuxCmd_SetSender(record);
  }
  void TearDown() override { XptAuxCmd_SetSender(nullptr); }

  // A recorded event (head kind 16, one data cell) of `data`, replayed.
  static void Replay(const uint8_t* data) {
    uint8_t cells[2][kMacroCellBytes] = {};
    cells[0][0] = 16;
    cells[0][10] = 1;
    cells[1][0] = 2;
    cells[1][2] = cells[1][3] = 0xFF;
    memcpy(cells[1] + 4, data, kAuxEventData);
    MacroCmdGenAuxXpt(cells[0], 2, 0);
  }
};

// Event data of one bus id: code 0x0107 (pair 263), key flag 1.
struct DataCase {
  int bus_id, near_far;
  int kind;  // 0: no event
  Bytes head;  // first six data bytes
};
constexpr uint8_t H = 0x01, L = 0x07;
const DataCase kData[] = {
    {0, 0, 2, {4, 0, H, L, 1, 0}},      {1, 0, 2, {4, 1, H, L, 1, 0}},     {48, 0, 2, {4, 48, H, L, 1, 0}},
    {64, 0, 2, {4, 64, H, L, 1, 0}},    {65, 0, 2, {4, 49, H, L, 1, 0}},   {72, 0, 2, {4, 56, H, L, 1, 0}},
    {73, 0, 2, {4, 57, H, L, 1, 0}},    {74, 0, 2, {4, 58, H, L, 1, 0}},   {75, 0, 2, {4, 59, H, L, 1, 0}},
    {76, 0, 2, {4, 67, H, L, 1, 0}},    {75, 1, 2, {4, 77, H, L, 1, 0}},   {86, 1, 2, {4, 90, H, L, 1, 0}},
    {86, 0, 2, {4, 72, H, L, 1, 0}},    {89, 1, 2, {4, 84, H, L, 1, 0}},   {90, 1, 2, {4, 92, H, L, 1, 0}},
    {91, 0, 1, {5, 0, 10, H, L, 1}},    {92, 0, 1, {5, 0, 11, H, L, 1}},   {98, 0, 1, {5, 3, 11, H, L, 1}},
    {99, 0, 1, {5, 0, 2, H, L, 0}},     {100, 0, 1, {5, 0, 6, H, L, 1}},   {106, 0, 1, {5, 0, 9, H, L, 1}},
    {107, 0, 1, {5, 3, 2, H, L, 0}},    {114, 0, 1, {5, 3, 9, H, L, 1}},   {115, 0, 1, {5, 0, 12, H, L, 1}},
    {118, 0, 1, {5, 3, 12, H, L, 1}},   {119, 0, 2, {4, 75, H, L, 1, 0}},  {120, 0, 2, {4, 76, H, L, 1, 0}},
    {121, 0, 2, {4, 93, H, L, 1, 0}},   {122, 0, 2, {4, 94, H, L, 1, 0}},  {123, 0, 0, {}},
    {127, 0, 0, {}},                    {128, 0, 1, {5, 1, 2, H, L, 0}},   {135, 0, 1, {5, 1, 9, H, L, 1}},
    {136, 0, 1, {5, 2, 2, H, L, 0}},    {143, 0, 1, {5, 2, 9, H, L, 1}},   {144, 0, 1, {5, 0, 16, H, L, 0}},
    {145, 0, 1, {5, 0, 20, H, L, 1}},   {159, 0, 1, {5, 1, 23, H, L, 1}},  {160, 0, 1, {5, 2, 16, H, L, 0}},
    {175, 0, 1, {5, 3, 23, H, L, 1}},   {176, 0, 1, {5, 8, 2, H, L, 0}},   {191, 0, 1, {5, 8, 23, H, L, 1}},
    {192, 0, 1, {5, 8, 10, H, L, 1}},   {193, 0, 1, {5, 8, 11, H, L, 1}},  {194, 0, 2, {4, 95, H, L, 1, 0}},
    {195, 0, 2, {4, 96, H, L, 1, 0}},   {196, 0, 1, {5, 8, 12, H, L, 1}},  {197, 0, 1, {5, 10, 2, H, L, 0}},
    {212, 0, 1, {5, 10, 23, H, L, 1}},  {213, 0, 1, {5, 10, 10, H, L, 1}}, {215, 0, 1, {5, 10, 12, H, L, 1}},
    {216, 0, 0, {}},                    {-1, 0, 0, {}},
};

TEST_F(AuxCmdTest, EventDataOfTheBusIdTable) {
  for (const DataCase& c : kData) {
    uint8_t d[kAuxEventData];
    memset(d, 0xEE, sizeof d);
    int kind = -1;
    const bool made = MacroEventDataAuxXptSet(c.bus_id, 0x0107, 1, c.near_far, d, &kind);
    const std::string row = "bus id " + std::to_string(c.bus_id) + " nf " + std::to_string(c.near_far);
    ASSERT_EQ(c.kind != 0, made) << row;
    if (!made) {
      EXPECT_EQ(2, kind) << row;
      EXPECT_EQ(Bytes(16, 0), Bytes(d, d + 16)) << row << ": no data left behind";
      continue;
    }
    EXPECT_EQ(c.kind, kind) << row;
    EXPECT_EQ(c.head, Bytes(d, d + 6)) << row;
    EXPECT_EQ(Bytes(10, 0), Bytes(d + 6, d + 16)) << row;
  }
  // Every id 0..215 but 123..127 makes an event whose form matches its kind.
  for (int id = 0; id <= 215; ++id) {
    uint8_t d[kAuxEventData];
    int kind = 0;
    const bool made = MacroEventDataAuxXptSet(id, 5, 0, 0, d, &kind);
    EXPECT_EQ(id < 123 || id > 127, made) << id;
    if (made) {
      EXPECT_EQ(kind == kAuxEventAux ? 4 : 5, d[0]) << id;
    }
  }
}

TEST_F(AuxCmdTest, EffectMeReplacesTheKeyRowsOnly) {
  struct Case {
    int bus_id, effect, me;
  };
  // Effect 7 (ME1 sub) has macro ME 5; utility and external keep theirs.
  const Case cases[] = {{99, 7, 5}, {176, 7, 5}, {212, 7, 5}, {91, 7, 0}, {196, 7, 8}, {215, 7, 10}, {128, 4, 8}};
  for (const Case& c : cases) {
    uint8_t d[kAuxEventData];
    int kind = 0;
    ASSERT_TRUE(MacroEventDataAuxXptSet_with_Me(c.bus_id, 3, 0, 0, d, &kind, c.effect)) << c.bus_id;
    EXPECT_EQ(kAuxEventMe, kind);
    EXPECT_EQ(c.me, d[1]) << c.bus_id;
  }
  uint8_t d[kAuxEventData];
  int kind = 0;
  d[1] = 0x77;
  EXPECT_FALSE(MacroEventDataAuxXptSet_with_Me(99, 3, 0, 0, d, &kind, 40)) << "an effect without a macro ME";
  EXPECT_EQ(0x77, d[1]);
}

// Replayed packets (host order), crosspoint 7 with key flag K: W = 7 * 4 + K.
struct CmdCase {
  int bus_id, near_far, key, target, pid;
  Bytes bytes;
};
const CmdCase kCmds[] = {
    {0, 0, 0, 1, 3, {0x04, 0x3F, 0x80, 0x1C, 0x00}},
    {5, 0, 1, 1, 3, {0x04, 0x30, 0x84, 0x1D, 0x00}},
    {48, 0, 0, 1, 3, {0x04, 0x30, 0xAF, 0x1C, 0x00}},
    {65, 0, 0, 1, 3, {0x04, 0x31, 0x80, 0x1C, 0x00}},
    {72, 0, 1, 1, 3, {0x04, 0x31, 0x87, 0x1D, 0x00}},
    {73, 0, 1, 1, 3, {0x05, 0x14, 0x80, 0x11, 0x1D, 0x00}},
    {74, 0, 0, 1, 3, {0x05, 0x15, 0x80, 0x11, 0x1C, 0x00}},
    {75, 0, 0, 3, 8, {0x06, 0x01, 0xB0, 0x00, 0x00, 0x1C, 0x00}},  // DME 1 video near
    {82, 0, 1, 3, 8, {0x06, 0x08, 0xB0, 0x02, 0x00, 0x1D, 0x00}},  // DME 4 key near
    {83, 0, 0, 4, 8, {0x06, 0x01, 0xB0, 0x00, 0x00, 0x1C, 0x00}},  // DME 5 video near
    {79, 1, 0, 3, 8, {0x06, 0x04, 0xB0, 0x01, 0x00, 0x1C, 0x00}},  // DME 3 video far
    {86, 1, 1, 4, 8, {0x06, 0x02, 0xB0, 0x03, 0x00, 0x1D, 0x00}},  // DME 6 key far
    {90, 1, 0, 4, 8, {0x06, 0x08, 0xB0, 0x03, 0x00, 0x1C, 0x00}},  // DME 8 key far
    {119, 0, 0, 1, 3, {0x04, 0x28, 0x90, 0x1C, 0x00}},
    {120, 0, 1, 1, 3, {0x04, 0x28, 0x91, 0x1D, 0x00}},
    {121, 0, 0, 1, 3, {0x04, 0x29, 0x80, 0x1C, 0x00}},
    {122, 0, 0, 1, 3, {0x04, 0x29, 0x81, 0x1C, 0x00}},
    {194, 0, 0, 1, 3, {0x04, 0x29, 0x80, 0x1C, 0x00}},  // colour corrector 3 = 1
    {195, 0, 0, 1, 3, {0x04, 0x29, 0x81, 0x1C, 0x00}},
};

TEST_F(AuxCmdTest, ReplayedCommandsOfEveryBusType) {
  for (const CmdCase& c : kCmds) {
    sent().clear();
    uint8_t d[kAuxEventData];
    int kind = 0;
    ASSERT_TRUE(MacroEventDataAuxXptSet(c.bus_id, 7, c.key, c.near_far, d, &kind));
    ASSERT_EQ(kAuxEventAux, kind);
    Replay(d);
    const std::string row = "bus id " + std::to_string(c.bus_id);
    ASSERT_EQ(1u, sent().size()) << row;
    EXPECT_EQ(c.target, sent()[0].target) << row;
    EXPECT_EQ(c.pid, sent()[0].pid) << row;
    EXPECT_EQ(c.bytes, sent()[0].data) << row;
  }
  // An inhibited crosspoint is recorded but replays to nothing; so is a
  // code above 96.
  sent().clear();
  uint8_t d[kAuxEventData];
  int kind = 0;
  ASSERT_TRUE(MacroEventDataAuxXptSet(5, 0x8007, 0, 0, d, &kind));
  Replay(d);
  d[2] = 0;
  d[1] = 97;
  Replay(d);
  EXPECT_TRUE(sent().empty());
}

TEST_F(AuxCmdTest, WireFormAfterTheLinkConversion) {
  struct Case {
    int host;
    Bytes packet, wire;
  };
  // AUX 5, pair 7, key flag 1: the link makes W big-endian with K on top.
  const Case cases[] = {
      {1, {0x03, 0x04, 0x30, 0x84, 0x1D, 0x00}, {0x03, 0x04, 0x30, 0x84, 0x80, 0x07}},
      {1, {0x03, 0x04, 0x30, 0x84, 0x1C, 0x00}, {0x03, 0x04, 0x30, 0x84, 0x00, 0x07}},
      {1, {0x03, 0x04, 0x30, 0x84, 0xB0, 0x04}, {0x03, 0x04, 0x30, 0x84, 0x01, 0x2C}},  // pair 300
  };
  for (const Case& c : cases) {
    uint8_t out[64] = {};
    ASSERT_EQ(1, EndianConvert(c.host, c.packet.data(), out, uint16_t(c.packet.size())));
    EXPECT_EQ(c.wire, Bytes(out, out + c.wire.size()));
  }
}

TEST_F(AuxCmdTest, ReplayWalksTheChainWithinItsCells) {
  // A stored head (kind 1, first data index at byte 4) with two data cells.
  uint8_t cells[4][kMacroCellBytes] = {};
  cells[1][0] = 1;
  cells[1][4] = 2;
  for (int i : {2, 3}) {
    uint8_t d[kAuxEventData];
    int kind = 0;
    ASSERT_TRUE(MacroEventDataAuxXptSet(i, 7, 0, 0, d, &kind));
    cells[i][0] = 2;
    memcpy(cells[i] + 4, d, kAuxEventData);
  }
  cells[2][2] = 3;
  cells[3][2] = 0x28;  // 9000: the end
  cells[3][3] = 0x23;
  MacroCmdGenAuxXpt(cells[0], 4, 1);
  ASSERT_EQ(2u, sent().size());
  EXPECT_EQ(0x81, sent()[0].data[2]);
  EXPECT_EQ(0x82, sent()[1].data[2]);
  // A link past the cells given stops the walk; a head of another kind or
  // past the cells sends nothing.
  sent().clear();
  cells[3][2] = 40;
  cells[3][3] = 0;
  MacroCmdGenAuxXpt(cells[0], 4, 1);
  EXPECT_EQ(2u, sent().size());
  sent().clear();
  cells[1][0] = 2;
  MacroCmdGenAuxXpt(cells[0], 4, 1);
  MacroCmdGenAuxXpt(cells[0], 4, 4);
  MacroCmdGenAuxXpt(cells[0], 4, -1);
  EXPECT_TRUE(sent().empty());
  // A chain that loops is cut after 4,000 cells.
  cells[1][0] = 1;
  cells[2][2] = 2;
  MacroCmdGenAuxXpt(cells[0], 4, 1);
  EXPECT_EQ(4000u, sent().size());
}

TEST_F(AuxCmdTest, OverrideCommand) {
  const uint8_t w[2] = {0x1D, 0x00};
  EXPECT_EQ(1, aux_xptOverrideCmdSend(48, w));
  EXPECT_EQ(0, aux_xptOverrideCmdSend(49, w));
  EXPECT_EQ(0, aux_xptOverrideCmdSend(0, w));
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ((Bytes{0x04, 0x30, 0xAF, 0x1D, 0x00}), sent()[0].data);
}

}  // namespace
