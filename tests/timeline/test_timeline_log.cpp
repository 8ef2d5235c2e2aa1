/*
 * Puts track, keyframe and device records into the timeline logs and compares the text each log
 * displays. The fixture enables and empties the logs before each test, so line counts start from
 * zero. Show reads a log back through the print capture without emptying it, so later reads in a
 * test still hold the earlier lines. Tail then cuts the leading columns, which change from run to
 * run.
 */
#include "common/ringlog.h"
#include "timeline/timeline_log.h"
#include "tl_fixture.h"

namespace {

class TimelineLog : public TlFixture {
 protected:
  void SetUp() override {
    TlFixture::SetUp();
    System::SetUid(1);
    TimelineLog_Initialize();
    for (const char* n : {"timeline.track.function", "timeline.keyframe.swr", "timeline.keyframe.dme",
                          "timeline.device.vtr", "timeline.device.pbus"}) {
      LogIfEntry_t e{};
      ASSERT_NE(0, LogIfEntryGet_byName(n, &e)) << n;
      e.enable();
      e.clear();
    }
  }
  // The entry lines of a log's display (the name and header lines cut).
  static std::vector<std::string> Show(const char* name) {
    LogIfEntry_t e{};
    EXPECT_NE(0, LogIfEntryGet_byName(name, &e));
    // The capture buffer outlives one call, so text from an earlier Show would otherwise be
    // counted again.
    testutil::PrintCapture::buf().clear();
    e.display(testutil::PrintCapture::pf);
    std::vector<std::string> lines = testutil::Lines(testutil::PrintCapture::buf());
    EXPECT_GE(lines.size(), 2u);
    EXPECT_EQ("--- (" + std::string(name) + ")---", lines[0]);
    return std::vector<std::string>(lines.begin() + 2, lines.end());
  }
  // What follows the time, field counter and thread columns.
  static std::string Tail(const std::string& line) { return line.size() > 33 ? line.substr(33) : ""; }
};

TEST_F(TimelineLog, TrackLines) {
  // Kind 9 has no name, so only its number column is printed and the three values become dashes.
  // Named kinds print just the values they use: RUN is given a last value of 0 and shows dashes
  // for it.
  TimelineLog_Track_Put(9, 12, 1, 2, 3);
  TimelineLog_Track_Put(2, 297, -9, 0x20000000, 0);
  TimelineLog_Track_Put(5, 4, 10, 1, 0x30);
  TimelineLog_Track_Put(1, 4, 7, 0, 0);
  TimelineLog_Track_Put(4, 4, 0, 0, 0);
  const auto lines = Show("timeline.track.function");
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("-----       12 -------- -------- -------- --------", Tail(lines[0]));
  EXPECT_EQ("RUN        297       -9 20000000 --------", Tail(lines[1]));
  EXPECT_EQ("ADD          4       10 00000001 00000030 ", Tail(lines[2]));
  EXPECT_EQ("COUNT        4        7 -------- --------", Tail(lines[3]));
  EXPECT_EQ("END          4 -------- -------- --------", Tail(lines[4]));
  EXPECT_EQ(' ', lines[0][14]);  // "MM/DD hh:mm:ss "
}

TEST_F(TimelineLog, KeyframeLines) {
  const uint8_t rx[] = {0x01, 0x04, 0xAA, 0xBB, 0xCC, 0xDD};
  TimelineLog_KeyFrame_Recv_Put(3, rx, sizeof rx);
  TimelineLog_KeyFrame_Send_Put(1, rx, sizeof rx);
  TimelineLog_KeyFrame_Send_Put(7, rx, sizeof rx);  // no such host
  auto dme = Show("timeline.keyframe.dme");
  ASSERT_EQ(1u, dme.size());
  EXPECT_EQ("DME1 -> PNL1 01 04 aa bb cc dd", Tail(dme[0]));
  auto swr = Show("timeline.keyframe.swr");
  ASSERT_EQ(1u, swr.size());
  EXPECT_EQ("PNL1 -> SWR1 01 04 aa bb cc dd", Tail(swr[0]));

  // Two-byte count: 1,597 + 3 = 1,600 bytes; 1,500 of them shown.
  std::vector<uint8_t> big(1600, 0x5A);
  // The count goes low seven bits first, with the top bit announcing a second byte: 1597 gives
  // 0xBD, then 0x0C (12 * 128 + 61).
  big[0] = 0x01;
  big[1] = 0x80 | (1597 & 0x7F);
  big[2] = 1597 >> 7;
  TimelineLog_KeyFrame_Send_Put(2, big.data(), static_cast<int>(big.size()));
  swr = Show("timeline.keyframe.swr");
  ASSERT_EQ(2u, swr.size());
  // "PNL1 -> SWR2" takes 12 characters and each byte three, a space and two hex digits.
  EXPECT_EQ(12u + 1500u * 3u, Tail(swr[1]).size());
  // A count past the bytes received stops at them.
  const uint8_t cut[] = {0x01, 0x40, 0x11};
  TimelineLog_KeyFrame_Send_Put(2, cut, sizeof cut);
  swr = Show("timeline.keyframe.swr");
  EXPECT_EQ("PNL1 -> SWR2 01 40 11", Tail(swr[2]));
}

TEST_F(TimelineLog, DeviceLines) {
  // Count 0x0007: 4 payload bytes from byte 6.
  const uint8_t frame[] = {0x02, 0x00, 0x07, 0x45, 0x00, 0x00, 0x20, 0x01, 0x02, 0x03};
  // The unit prints one higher than passed, 0 as 1. The next column is byte 3 counted from 0x40,
  // plus one, so 0x45 prints as 6.
  TimelineLog_Device_Send_Put(2, 0, frame, sizeof frame);
  TimelineLog_Device_Recv_Put(3, 0, frame, sizeof frame);  // not a logged type
  // Counts below 3 and past the frame.
  const uint8_t low[] = {0x02, 0x00, 0x01, 0x40, 0, 0, 0x99};
  const uint8_t high[] = {0x02, 0x10, 0x00, 0x41, 0, 0, 0x98, 0x97};
  TimelineLog_Device_Recv_Put(2, 3, low, sizeof low);
  // Count 0x1000 is far more than the frame holds, so the display ends with its two payload bytes.
  TimelineLog_Device_Recv_Put(2, 3, high, sizeof high);
  const auto vtr = Show("timeline.device.vtr");
  ASSERT_EQ(3u, vtr.size());
  EXPECT_EQ("VTR        1    6  S  20 01 02 03", Tail(vtr[0]));
  EXPECT_EQ("VTR        4    1  R ", Tail(vtr[1]));
  EXPECT_EQ("VTR        4    2  R  98 97", Tail(vtr[2]));
}

// The debugger's operations: 1 clears, 2 disables (puts dropped), 3
// enables.
TEST_F(TimelineLog, ClearDisableEnable) {
  LogIfEntry_t e{};
  ASSERT_NE(0, LogIfEntryGet_byName("timeline.keyframe.swr", &e));
  // The debugger call takes an index, not a name; -1 stays if the scan finds nothing.
  int slot = -1;
  for (int i = 0; i < LogRegisteredCount(); ++i) {
    LogIfEntry_t x{};
    if (LogIfEntryGet(i, &x) && std::string(x.name) == "timeline.keyframe.swr") slot = i;
  }
  ASSERT_GE(slot, 0);
  const uint8_t p[] = {0x01, 0x01, 0x10};
  TimelineLog_KeyFrame_Send_Put(1, p, sizeof p);
  EXPECT_EQ(1u, Show("timeline.keyframe.swr").size());
  int32_t op = 1;
  log_func_common(static_cast<unsigned>(slot), 1, &op);
  EXPECT_EQ(0u, Show("timeline.keyframe.swr").size());
  op = 2;
  log_func_common(static_cast<unsigned>(slot), 1, &op);
  TimelineLog_KeyFrame_Send_Put(1, p, sizeof p);
  EXPECT_EQ(0u, Show("timeline.keyframe.swr").size());
  op = 3;
  log_func_common(static_cast<unsigned>(slot), 1, &op);
  TimelineLog_KeyFrame_Send_Put(1, p, sizeof p);
  // Exactly one line shows that the put made while disabled was lost, not held back until the
  // enable.
  EXPECT_EQ(1u, Show("timeline.keyframe.swr").size());
}

}  // namespace
