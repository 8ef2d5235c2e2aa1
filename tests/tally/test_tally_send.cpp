// The command senders (read back from the real command queue) and the
// two tally command logs (read back through their display).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "slots/cmd_ctrl_slots.h"
#include "common/msgq.h"
#include "common/ringlog.h"
#include "common/sysinfo.h"
#include "tally/tally_log.h"
#include "tally/tally_send.h"
#include "cmd_queue.h"
#include "testutil.h"

namespace {

using namespace tallytest;

// Each test gets its own key base and opens the command queue afresh. The environment variable and
// the uid are set before CmdCtrl_Initialize, so whatever it reads at start-up is already in place;
// setenv's last argument 1 replaces the value left by the previous test.
class TallySend : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    System::SetUid(1);
    CmdCtrl_Initialize();
  }
  void TearDown() override { CmdCtrl_Finalize(); }
};

TEST_F(TallySend, OutputAssignmentPackets) {
  // The packet carries the output counted from zero: 5 goes out as 0x04, 48 as 0x2F. Code 81 sends
  // 0xB3 and then data[2], data[1], so {0, 1, 2} ends in 02 01; codes 70 and 80 send 0xB4 and then
  // data[0], data[2]. Code 81 with all zeros and code 80 with data[0] zero return 0 and queue
  // nothing.
  const struct {
    int code, output;
    uint8_t data[3];
    int result;
    std::vector<uint8_t> packet;
  } cases[] = {
      {81, 5, {0, 0, 0}, 0, {}},
      {81, 5, {0, 1, 2}, 1, {0x0A, 0x05, 0x00, 0xA1, 0xB3, 0x04, 0x02, 0x01}},
      {70, 5, {0x81, 0, 3}, 1, {0x0A, 0x05, 0x00, 0xA1, 0xB4, 0x04, 0x81, 0x03}},
      {80, 1, {0, 7, 7}, 0, {}},
      {80, 48, {2, 0, 0}, 1, {0x0A, 0x05, 0x00, 0xA1, 0xB4, 0x2F, 0x02, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tally_msgq_send_rov3_cmd_setup(c.code, c.output, c.data), c.result) << c.code;
    // Read inside the loop, so that each case sees just the command it queued itself.
    const std::vector<Cmd> got = Commands();
    if (c.packet.empty()) {
      EXPECT_TRUE(got.empty()) << c.code;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.code;
    EXPECT_EQ(got[0].category, 2);
    EXPECT_EQ(got[0].target, 1);
    EXPECT_EQ(got[0].packet, c.packet) << c.code;
  }
  // No command queue: the assignment did not go out and says so.
  const uint8_t data[3] = {0, 1, 2};
  CmdCtrl_Finalize();
  EXPECT_EQ(tally_msgq_send_rov3_cmd_setup(81, 5, data), 0);
  // Opened again because TearDown finalizes the queue once more.
  CmdCtrl_Initialize();
}

TEST_F(TallySend, SendersPutTheProtocolByteFirst) {
  const uint8_t d[3] = {0x02, 0x20, 0x48};
  // The arguments are target, category, data and length. Category 8 puts 5 in front, category 2
  // puts 3, and sendMess_rov3 puts 10.
  EXPECT_EQ(sendMess(3, 8, d, 3), 1);
  EXPECT_EQ(sendMess(2, 2, d, 3), 1);
  EXPECT_EQ(sendMess_rov3(2, 2, d, 3), 1);
  EXPECT_EQ(sendMess(5, 8, d, 3), 0);      // no DCU 5
  EXPECT_EQ(sendMess(3, 2, d, 3), 0);      // no switcher host 3
  EXPECT_EQ(sendMess_rov3(1, 8, d, 3), 0);
  static uint8_t big[1024];
  EXPECT_EQ(sendMess(1, 8, big, 1024), 0);  // length + 1 above 1,024
  EXPECT_EQ(sendMess(1, 8, big, 1023), 1);
  const std::vector<Cmd> got = Commands();
  // Four sends were accepted; the refused ones must leave nothing in the queue.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].category, 8);
  EXPECT_EQ(got[0].target, 3);
  EXPECT_EQ(got[0].packet, (std::vector<uint8_t>{5, 0x02, 0x20, 0x48}));
  EXPECT_EQ(got[1].category, 2);
  EXPECT_EQ(got[1].target, 2);
  EXPECT_EQ(got[1].packet[0], 3);
  EXPECT_EQ(got[2].packet[0], 10);
  EXPECT_EQ(got[3].packet.size(), 1024u);
  CmdCtrl_Finalize();
  EXPECT_EQ(sendMess(1, 8, d, 3), 0);      // no command queue
  CmdCtrl_Initialize();
}

// The display callback has no context argument, so its output is gathered here.
std::string g_shown;
// Appends, since a display may print in several calls. One call adds at most 255 characters.
int collect(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  g_shown += buf;
  return n;
}
// Returns a copy, so a later call does not change an earlier result. A missing entry gives "?".
std::string Show(const char* name) {
  LogIfEntry_t e{};
  if (LogIfEntryGet_byName(name, &e) != 1 || !e.display) return "?";
  g_shown.clear();
  e.display(collect);
  return g_shown;
}

TEST_F(TallySend, CommandLogsTakeTallyPortsOfDcusOnly) {
  TallyLog_Initialize();
  for (const char* n : {"tally.ptally.command", "tally.stally.command"}) {
    LogIfEntry_t e{};
    ASSERT_EQ(LogIfEntryGet_byName(n, &e), 1) << n;
    e.clear();
  }
  // A packet is logged when the unit is a DCU from 1 to 4, byte 0 is 5 and at least five bytes are
  // there. Byte 3 then picks the log: 0x20 for ptally, 0x30 or 0x31 for stally.
  const struct {
    int unit;
    std::vector<uint8_t> packet;
    const char* log;  // nullptr: not logged
  } cases[] = {
      {1, {5, 0, 3, 0x20, 0x80}, "tally.ptally.command"},
      {2, {5, 0, 3, 0x30, 0xC8}, "tally.stally.command"},
      {4, {5, 0, 3, 0x31, 0xC8}, "tally.stally.command"},
      {1, {5, 0, 3, 0x21, 0x80}, nullptr},
      {0, {5, 0, 3, 0x20, 0x80}, nullptr},
      {5, {5, 0, 3, 0x20, 0x80}, nullptr},
      {1, {5, 0, 3, 0x20}, nullptr},  // length 4
      {1, {3, 0, 3, 0x20, 0x80}, nullptr},
  };
  for (const auto& c : cases) {
    // Both logs are compared before and after, which also catches an entry landing in the wrong
    // one.
    const std::string p0 = Show("tally.ptally.command"), s0 = Show("tally.stally.command");
    TallyLog_Recv_Put(c.unit, static_cast<int>(c.packet.size()), c.packet.data());
    const std::string p1 = Show("tally.ptally.command"), s1 = Show("tally.stally.command");
    const bool in_p = p1 != p0, in_s = s1 != s0;
    // The c.log test comes first because a std::string must not be built from nullptr.
    EXPECT_EQ(in_p, c.log && std::string(c.log) == "tally.ptally.command") << c.unit << " " << int(c.packet[3]);
    EXPECT_EQ(in_s, c.log && std::string(c.log) == "tally.stally.command") << c.unit << " " << int(c.packet[3]);
  }
  // The display: header, then "DCU2 -> PNL1 | 05 00 03 30 c8".
  const std::string s = Show("tally.stally.command");
  EXPECT_EQ(0u, s.find("--- (tally.stally.command)---\nTIME           VD       FROM    TO   | COMMAND\n")) << s;
  EXPECT_NE(std::string::npos, s.find("DCU2 -> PNL1 | 05 00 03 30 c8 \n")) << s;
  // A category 8 command-queue message is logged as sent to its DCU.
  const uint8_t d[4] = {0, 3, 0x20, 0x80};
  // With this slot set, sending alone makes the entry, before the queue is read. The protocol byte
  // 5 ahead of d gives the five bytes 05 00 03 20 80.
  CmdCtrlSlots_Get().TallyLog_Send_Put = TallyLog_Send_Put;
  ASSERT_EQ(sendMess(3, 8, d, 4), 1);
  EXPECT_NE(std::string::npos, Show("tally.ptally.command").find("PNL1 -> DCU3 | 05 00 03 20 80 \n"));
  // Empties the queue and then clears the slot, which is global and would outlive this test.
  Commands();
  CmdCtrlSlots_Get().TallyLog_Send_Put = nullptr;
}

}  // namespace
