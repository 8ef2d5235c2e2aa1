// The router-bus thread: station id, transmit permission, the answers the
// panel gives on its own, the dispatch of kind 1, 12 and 15, the frame
// checks of the receive queue and the command log.
#include <thread>

#include "rlnk_harness.h"
#include "system/system_signal.h"

namespace {

using namespace rlnktest;
using Bus = Harness;

TEST_F(Bus, StationIdAndPermission) {
  SetId(7);
  EXPECT_NE(std::string::npos, FileLog().find("R-Lnk Station Id set 0x07 (0x00)"));
  EXPECT_EQ(1, rlnk_status()) << "no permission before the first poll";
  Poll();
  EXPECT_EQ(0, rlnk_status());
  EXPECT_EQ(1, rlnk_status()) << "one permission serves one sender";
  // After a send an ordinary station waits 100 plain polls.
  for (int i = 0; i < 100; ++i) Poll();
  EXPECT_EQ(1, rlnk_status());
  Poll();
  EXPECT_EQ(0, rlnk_status()) << "the 101st poll permits";
  // A revoking poll resets the countdown: the next plain poll permits.
  Poll(0x80);
  EXPECT_EQ(1, rlnk_status());
  Poll();
  EXPECT_EQ(0, rlnk_status());

  // The master is permitted at every poll.
  SetId(1);
  EXPECT_EQ(1, Get_rlnk_table_set_flag()) << "id 1 builds the default table";
  Poll();
  EXPECT_EQ(0, rlnk_status());
  Poll();
  EXPECT_EQ(0, rlnk_status());
  // Leaving id 1 clears the complete flag.
  SetId(5);
  EXPECT_EQ(0, Get_rlnk_table_set_flag());
  EXPECT_NE(std::string::npos, FileLog().find("R-Lnk Station Id set 0x05 (0x01)"));
}

// Two senders on two threads never share one permission.
TEST_F(Bus, OnePermissionOneSender) {
  SetId(1);
  for (int round = 0; round < 200; ++round) {
    Poll();
    std::atomic<int> granted{0};
    std::thread a([&] { granted += rlnk_status() == 0; });
    std::thread b([&] { granted += rlnk_status() == 0; });
    a.join();
    b.join();
    ASSERT_EQ(1, granted.load()) << round;
  }
}

TEST_F(Bus, StationIdRequest) {
  SetId(9);
  rlnkReqStationId();
  const std::vector<Sent> sent = Taken();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(8, sent[0].category);
  EXPECT_EQ(Harness::kUid, sent[0].unit);
  EXPECT_EQ((Bytes{5, 0, 2, 16, 114}), sent[0].packet);
  EXPECT_NE(std::string::npos, FileLog().find("R-Lnk Station Id request (0x09)"));
}

// The presence poll and the station screen, answered without permission;
// after every case that sends nothing, a poll shows that the packet was
// taken and that the next one is answered.
TEST_F(Bus, PollAndScreenAnswers) {
  const Bytes poll = {0, 7, 3, 1, 0x1F, 0xFF, 0, 1};
  const struct {
    const char* name;
    uint8_t id;
    Bytes data;
    bool answered;
  } cases[] = {
      {"poll", 7, poll, true},
      {"poll of another count", 7, {0, 7, 3, 1, 0x1F, 0xFF, 0, 2}, false},
      {"poll cut before D7", 7, {0, 7, 3, 1, 0x1F, 0xFF, 0}, false},
      {"screen", 7, {0, 7, 0x8C, 1, 189, 0}, true},
      {"screen with D5 = 4", 7, {0, 7, 0x8C, 1, 189, 4}, false},
      {"screen to another station", 7, {0, 8, 0x8C, 1, 189, 0}, false},
      {"D0 not 0", 7, {1, 7, 3, 1, 0x1F, 0xFF, 0, 1}, false},
  };
  for (const auto& c : cases) {
    SetId(c.id);
    Receive(c.data);
    const std::vector<Bytes> got = SentData();
    if (!c.answered) {
      EXPECT_TRUE(got.empty()) << c.name;
      Receive(poll);
      EXPECT_EQ(1u, SentData().size()) << c.name << ": the next poll is answered";
      continue;
    }
    ASSERT_EQ(1u, got.size()) << c.name;
    if (c.data[4] == 0x1F) {
      EXPECT_EQ((Bytes{0, 1, 4, 7, 0x1F, 0xFF, 0x39}), got[0]) << c.name;
    } else {
      ASSERT_EQ(133u, got[0].size());
      EXPECT_EQ((Bytes{0, 1, 12, 7, 0xA0}), Bytes(got[0].begin(), got[0].begin() + 5));
      const std::string text(got[0].begin() + 5, got[0].end());
      EXPECT_EQ(0u, text.find("\033[?25l\033[01;24r\033[2J\033[m\033[01;01HQUEN VIDEO SWITCHER    YRT-8100 SERIES"
                              "\033[01;63HSTATION NUMBER 7  \033[24;03HCtrl-D:RETURN"));
      EXPECT_EQ(std::string(14, '\0'), text.substr(114));
    }
  }
  // The whole packet of the poll answer, sent while permission was withheld.
  EXPECT_EQ(1, rlnk_status());
  Receive(poll);
  const std::vector<Sent> sent = Taken();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ((Bytes{5, 0, 9, 16, 128, 0, 1, 4, 7, 0x1F, 0xFF, 0x39}), sent[0].packet);
  // Station 123's screen carries three digits.
  SetId(123);
  Receive({0, 123, 0xCC, 1, 189, 0});
  const std::vector<Bytes> screen = SentData();
  ASSERT_EQ(1u, screen.size());
  EXPECT_NE(std::string::npos, std::string(screen[0].begin(), screen[0].end()).find("STATION NUMBER 123\033"));
}

TEST_F(Bus, NothingWithoutStationId) {
  Receive({0, 255, 0x0F, 1});
  Receive({0, 0, 3, 1, 0x1F, 0xFF, 0, 1});
  EXPECT_TRUE(SentData().empty());
  EXPECT_TRUE(Calls().empty());
  // The same packets with an id.
  SetId(4);
  Receive({0, 255, 0x0F, 1});
  Receive({0, 4, 3, 1, 0x1F, 0xFF, 0, 1});
  EXPECT_EQ(1u, SentData().size());
  EXPECT_EQ((std::vector<std::string>{"xptBuffClear_forRlnk(-1,-1,-1)", "customXptAssignBuffClear_forRlnk(-1,-1,-1)"}),
            Calls());
  EXPECT_EQ(0, rlnkflg2[0].load()) << "reconnect: the bus is not ready until the thread starts again";
}

// Kind 12 on an ordinary station: what is refused as illegal, what is
// dropped silently and what is stored.
TEST_F(Bus, Kind12Ladder) {
  SetId(6);
  auto name = [](uint8_t dest, uint8_t cmd, int number, const char* text) {
    Bytes d = {0, dest, cmd, 5, 27, 6, 1, 1, 1, 0, static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
    Bytes n(16, 0);
    memcpy(n.data(), text, strlen(text));
    d.insert(d.end(), n.begin(), n.end());
    return d;
  };
  const std::string illegal = "secondary_message_code : illegal packet";
  // 8 bytes with sub-code 27.
  Receive({0, 6, 0x0C, 5, 27, 6, 1, 1});
  EXPECT_EQ(1u, Count(FileLog(), illegal));
  // A single name cut at 20 bytes: illegal, not stored from old bytes.
  Bytes cut = name(6, 0x0C, 3, "CAM3");
  cut.resize(20);
  Receive(cut);
  EXPECT_EQ(2u, Count(FileLog(), illegal));
  EXPECT_EQ(0, Get_descript_sname(2, 0));
  // 30 bytes with sub-code 27 to another station: silent.
  Bytes other = name(8, 0x0C, 3, "CAM3");
  other.resize(30);
  Receive(other);
  EXPECT_EQ(2u, Count(FileLog(), illegal));
  EXPECT_EQ(0, Get_descript_sname(2, 0));
  // To this station: stored.
  Receive(name(6, 0x0C, 3, "CAM3"));
  EXPECT_EQ('C', Get_descript_sname(2, 0));
  // A local-name request to this station.
  Receive({0, 6, 0x8C, 9, 26, 6, 37, 2});
  Receive({0, 6, 0x8C, 9, 26, 6, 161, 2});
  EXPECT_EQ((std::vector<std::string>{"localNameRequest(9,37,2)"}), Calls());
  // Multiple names: the third entry carries 0x7F, so it and the rest go.
  Bytes multi = {0, 255, 0x0C, 1, 49, 0, 1};
  for (int k = 0; k < 4; ++k) {
    Bytes e = {0, 0, 0x00, 0x01, 0, static_cast<uint8_t>(10 + k), 'S', static_cast<uint8_t>('0' + k)};
    e.resize(22, 0);
    if (k == 2) e[8] = 0x7F;
    multi.insert(multi.end(), e.begin(), e.end());
  }
  Receive(multi);
  EXPECT_EQ('0', Get_descript_sname(9, 1));
  EXPECT_EQ('1', Get_descript_sname(10, 1));
  EXPECT_EQ(0, Get_descript_sname(11, 1));
  EXPECT_EQ(0, Get_descript_sname(12, 1));
  EXPECT_EQ(2u, Count(FileLog(), illegal));
}

TEST_F(Bus, MasterPageOneTooShort) {
  SetId(1);
  Drain();
  Receive({0, 255, 0x8C, 2, 4, 1});
  EXPECT_EQ(1u, Count(FileLog(), "secondary_message_code : illegal packet"));
  Receive({0, 255, 0x8C, 2, 4, 1, 0x00, 0x10, 0xAB});
  EXPECT_EQ(0xAB, Get_p_rlnkt_p(1)[0x10]);
}

// The frame checks of the queue entry: the length field must be covered by
// the frame, hold the data head and fit the queue.
TEST_F(Bus, FrameBounds) {
  const struct {
    const char* name;
    Bytes packet;
    int queued;
  } cases[] = {
      {"length field 0xFFFF", {5, 0xFF, 0xFF, 16, 200, 0, 4, 3, 1}, 0},
      {"length beyond the frame", {5, 0, 9, 16, 200, 0, 4, 3, 1}, 0},
      {"no data head", {5, 0, 5, 16, 200, 0, 4, 3}, 0},
      {"two bytes", {5, 0}, 0},
      {"exact", {5, 0, 6, 16, 200, 0, 4, 3, 1}, 1},
      {"frame longer than its length", {5, 0, 6, 16, 200, 0, 4, 3, 1, 9, 9}, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.queued, rlnkMainSndDuvMsg(c.packet.data(), static_cast<int>(c.packet.size()), 1)) << c.name;
  Bytes big = Packet(200, Bytes(1498, 0));
  EXPECT_EQ(0, rlnkMainSndDuvMsg(big.data(), static_cast<int>(big.size()), 1)) << "1,503 bytes";
  big = Packet(200, Bytes(1495, 0));
  EXPECT_EQ(1, rlnkMainSndDuvMsg(big.data(), static_cast<int>(big.size()), 1)) << "1,500 bytes";
  EXPECT_EQ(5u, Count(FileLog(), "rlnkMainSndDuvMsg : packet length"));
}

// Crosspoint requests: switcher windows and the custom matrix.
TEST_F(Bus, CrosspointRequests) {
  RlnkTallyFacts& f = Facts();
  f.sw_level_bit[0] = 0x01;
  f.sw_level_bit[1] = 0x02;
  f.dst_offset[0] = 10;
  f.dst_width[0] = 20;
  f.src_offset[0] = 100;
  f.src_width[0] = 50;
  f.dst_offset[1] = 0xFFFF;
  f.src_offset[1] = 0;
  f.mtx_level_bit_all = 0x30;
  f.mtx_level_bit[0] = 0x10;
  f.mtx_level_bit[1] = 0x20;
  f.mtx_dest_offset = 200;
  f.mtx_src_offset = 300;
  auto entry = [](uint8_t bits, int dest, int src) {
    return Bytes{bits, static_cast<uint8_t>(dest & 0xFF), static_cast<uint8_t>((dest >> 8) << 4 | (src >> 8)),
                 static_cast<uint8_t>(src & 0xFF)};
  };
  const struct {
    Bytes e;
    std::vector<std::string> calls;
  } cases[] = {
      {entry(0x01, 11, 101), {"sw_xpt_chgreq(10,101,0)"}},
      {entry(0x01, 30, 150), {"sw_xpt_chgreq(29,150,0)"}},
      {entry(0x01, 10, 101), {}},   // destination - 1 below the window
      {entry(0x01, 31, 101), {}},   // beyond the width
      {entry(0x01, 11, 100), {}},   // source not above the offset
      {entry(0x01, 11, 151), {}},   // beyond the width
      {entry(0x02, 11, 101), {}},   // switcher B has no destination offset
      {entry(0x40, 11, 101), {}},   // no level of ours
      {entry(0x30, 200, 427), {"customXptAssignRequest(1,128,1)", "customXptAssignRequest(1,128,2)"}},
      {entry(0x20, 327, 300), {"customXptAssignRequest(128,1,2)"}},
      {entry(0x10, 328, 300), {}},  // beyond the matrix
      {entry(0x01, 1025, 101), {}},
  };
  for (const auto& c : cases) {
    SetId(1);
    Calls().clear();
    Bytes d = {0, 1, 0x01, 5};
    d.insert(d.end(), c.e.begin(), c.e.end());
    Receive(d);
    EXPECT_EQ(c.calls, Calls()) << int(c.e[0]) << " " << int(c.e[1]);
  }
  // An ordinary station takes the master's requests to all.
  SetId(4);
  Calls().clear();
  Bytes d = {0, 255, 0x81, 1};
  for (const Bytes& e : {entry(0x01, 11, 101), entry(0x01, 12, 102)}) d.insert(d.end(), e.begin(), e.end());
  Receive(d);
  EXPECT_EQ((std::vector<std::string>{"sw_xpt_chgreq(10,101,0)", "sw_xpt_chgreq(11,102,0)"}), Calls());
  // Without the tally side's facts no request passes.
  Rlnk_Slots().rlnkTallyFacts = nullptr;
  Calls().clear();
  Receive(d);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(Bus, CommandLog) {
  LogIfEntry_t e{};
  ASSERT_GE(LogIfEntryGet_byName("rlnk_if.command", &e), 0);
  e.clear();
  SetId(4);
  Receive({0, 4, 3, 1, 0x1F, 0xFF, 0, 1});           // logged, and its answer
  Receive({0, 255, 0x84, 1, 0x00, 0x00, 0x11});       // page data: not logged
  Receive({0, 255, 0x8C, 1, 4, 1, 0x00, 0x00, 0x22}); // page-1 data: not logged
  Printed().clear();
  e.display(Print);
  const std::vector<std::string> lines = testutil::Lines(Printed());
  ASSERT_EQ(4u, lines.size()) << Printed();
  EXPECT_EQ("--- (rlnk_if.command)---", lines[0]);
  EXPECT_EQ("TIME           VD       TX ID | COMMAND", lines[1]);
  EXPECT_NE(std::string::npos, lines[2].find(" RX  4 | c8 00 04 03 01 1f ff 00 01 ")) << lines[2];
  EXPECT_NE(std::string::npos, lines[3].find(" TX  4 | 80 00 01 04 04 1f ff 39 ")) << lines[3];
}

// The thread through its hooks' functions: a poll posted on the queue is
// answered once the field posts wake it.
TEST_F(Bus, ThreadAnswersAPoll) {
  SetId(5);
  signal_init();  // the halt interrupts the thread's wait with its own SIGINT
  Rlnk_ThreadRun();
  const Bytes p = Packet(200, {0, 5, 3, 1, 0x1F, 0xFF, 0, 1});
  ASSERT_EQ(1, rlnkMainSndDuvMsg(p.data(), static_cast<int>(p.size()), kUid));
  std::vector<Bytes> got;
  for (int i = 0; i < 5000 && got.empty(); ++i) {
    rlnkTask_trig();
    usleep(1000);
    got = SentData();
  }
  Rlnk_ThreadHalt();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ((Bytes{0, 1, 4, 5, 0x1F, 0xFF, 0x39}), got[0]);
}

}  // namespace
