// The serial editor's command handlers on the Tally thread, frame by frame
// through the dispatch: crosspoint writes become change requests (a
// recorder stands in for the crosspoint control), crosspoint reads arm the
// serial-out entries that the crosspoint return answers, and the key,
// transition, wipe, snapshot and GPI commands become switcher commands,
// replies, snapshot recalls and GPI messages, read back from the real
// queues.  Expected bytes are worked by hand from the protocol tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/cmd_recv.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "common/flog.h"
#include "common/msgq.h"
#include "common/sysinfo.h"
#include "duv_cmd/zvkbuf.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "snapshot/ss_region.h"
#include <sys/ipc.h>
#include "tally/sio_dispatch.h"
#include "tally/sio_effect.h"
#include "tally/sio_setup.h"
#include "tally/sio_xpt.h"
#include "tally/tally_decode.h"
#include "tally/tally_links.h"
#include "tally/tally_setup.h"
#include "tally/tally_sio.h"
#include "tally/tally_thread.h"
#include "timeline/timeline.h"
#include "cmd_queue.h"
#include "testutil.h"

namespace {

using namespace tallytest;
using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Request {
  int bus;
  uint16_t xpt;
  bool operator==(const Request& o) const { return bus == o.bus && xpt == o.xpt; }
};
std::vector<Request> g_requests;
struct Recall {
  REGION_SELECT regions;
  int reg;
};
std::vector<Recall> g_recalls;

class SioHandlers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zvkCmd_initTable(ZvkXcTbl); }
  static void TearDownTestSuite() { zvkCmd_FreeTable(ZvkXcTbl); }
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    System::SetUid(1);
    ASSERT_EQ(0, flog_open(1, dir_.path().c_str(), "kesmund"));
    CmdCtrl_Initialize();
    ASSERT_EQ(tallyTask_startup(), 0);
    std::memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    tallySetup_ResetForTest();
    tallyDecode_ResetForTest();
    tallySio_ResetForTest();
    for (auto& f : HighTallyFlag) f = 0;
    Commands();
    g_requests.clear();
    g_recalls.clear();
    sioXpt_RecordForTest([](int bus, uint16_t xpt) { g_requests.push_back({bus, xpt}); });
    sioEffect_RecordSnapshotForTest([](REGION_SELECT* r, int reg) { g_recalls.push_back({*r, reg}); });
    // Channels 4 and 5 answer through the Tally thread's link.
    Tally_Links().addSioOutputData = [](int i, const uint8_t* f, int n) { addSioOutputData(i, f, n); };
  }
  void TearDown() override {
    sioXpt_RecordForTest(nullptr);
    sioEffect_RecordSnapshotForTest(nullptr);
    Tally_LinksResetForTest();
    tallyTask_deletemsg();
    CmdCtrl_Finalize();
    flog_close();
  }
  std::string Log() const { return testutil::ReadFile(dir_.path() + "/kesmund1.log"); }
  static void In(const Bytes& frame, int channel = 0) {
    notifySioInput(frame.data(), static_cast<int>(frame.size()), channel);
  }
  // The reply frames and switcher commands on the command queue.
  static std::vector<Bytes> Replies(int dcu = 1, uint8_t device = 0x30) {
    std::vector<Bytes> out;
    for (const Cmd& c : Commands()) {
      EXPECT_EQ(c.category, 8);
      if (c.target != dcu || c.packet.size() < 7 || c.packet[3] != device) {
        ADD_FAILURE() << "reply to DCU " << c.target << " device " << int(c.packet.size() > 3 ? c.packet[3] : 0);
        continue;
      }
      out.emplace_back(c.packet.begin() + 6, c.packet.end());
    }
    return out;
  }
  static std::vector<Bytes> SwitcherCommands() {
    std::vector<Bytes> out;
    for (const Cmd& c : Commands()) {
      EXPECT_EQ(c.category, 2);
      EXPECT_EQ(c.target, 1);
      out.push_back(c.packet);
    }
    return out;
  }
  // Output j of ME m (0-based) carries assignment byte `d`.
  static void OutAssign(int me, int j, uint8_t d) { Answer(1, {0xA1, 0x92, 0x0B, uint8_t(me), uint8_t(j), d}); }

  testutil::TempDir dir_;
};

// ---- crosspoint writes -------------------------------------------------------------------------

TEST_F(SioHandlers, CrosspointWritesRequestTheBusAndCrosspointOfTheirCode) {
  const struct {
    const char* what;
    Bytes frame;
    int bus;
    uint16_t xpt;
  } cases[] = {
      {"Hjn ME 1 background A, code 5", {0x03, 0x00, 0x80, 0x05}, 248, 4},
      {"Hjn ME 4 key 2 source, code 0x64", {0x03, 0x03, 0x8E, 0x64}, 152 + 13, 63},
      {"Hjn ME 2 utility 3, code 0x41", {0x03, 0x01, 0x91, 0x41}, 88 + 8, 0x7B01},
      {"Hjn2 ME 2 background A, code 00 05", {0x04, 0x01, 0xC0, 0x00, 0x05}, 88, 4},
      {"Hjn2 ME 6 key 8 source, code 01 27", {0x04, 0x05, 0xD5, 0x01, 0x27}, 216 + 25, 0x0820},
      {"Hjn2 ME 5 DME ext, code 00 B7", {0x04, 0x04, 0xC5, 0x00, 0xB7}, 184 + 30, 0x0810},
      {"Hjn AUX EA 30", {0x03, 0x30, 0x80, 0x02}, 0, 1},
      {"Hjn AUX EA 3F", {0x03, 0x3F, 0x80, 0x02}, 48, 1},
      {"Hjn AUX EA 40", {0x03, 0x40, 0x80, 0x02}, 15, 1},
      {"Hjn2 AUX EA 60", {0x04, 0x60, 0xC0, 0x00, 0x02}, 47, 1},
      {"Hjn frame memory 2", {0x04, 0x15, 0x80, 0x10, 0x02}, 284, 1},
      {"Hjn2 frame memory 1", {0x05, 0x14, 0xC0, 0x10, 0x00, 0x02}, 282, 1},
      {"Hjn CCR 2", {0x03, 0x29, 0x81, 0x02}, 287, 1},
      {"Hjn2 CCR 4", {0x04, 0x29, 0xC3, 0x00, 0x02}, 289, 1},
  };
  for (const auto& c : cases) {
    g_requests.clear();
    In(c.frame, 1);
    ASSERT_EQ(g_requests.size(), 1u) << c.what;
    EXPECT_EQ(g_requests[0], (Request{c.bus, c.xpt})) << c.what;
  }
}

TEST_F(SioHandlers, CrosspointWritesThatAreRefused) {
  const struct {
    const char* what;
    Bytes frame;
    const char* log;  // null: dropped without a line
  } cases[] = {
      {"Hjn2 count 3", {0x03, 0x01, 0xC0, 0x05}, "handleCmdSio_Hjn2[", },
      {"Hjn count 4", {0x04, 0x00, 0x80, 0x00, 0x05}, "handleCmdSio_Hjn["},
      {"Hjn code without a row", {0x03, 0x00, 0x80, 0x00}, nullptr},
      {"Hjn2 code without a row", {0x04, 0x00, 0xC0, 0x01, 0x30}, nullptr},
      {"Hjn2 code 00 00 (crosspoint none)", {0x04, 0x00, 0xC0, 0x00, 0x00}, nullptr},
      {"Hjn2 frame memory without CMD2 10", {0x05, 0x14, 0xC0, 0x11, 0x00, 0x02}, "CMD2 err:17"},
  };
  for (const auto& c : cases) {
    g_requests.clear();
    In(c.frame);
    EXPECT_TRUE(g_requests.empty()) << c.what;
    if (c.log) {
      EXPECT_NE(Log().find(c.log), std::string::npos) << c.what << Log();
    }
  }
  EXPECT_NE(Log().find("Write BC err:3"), std::string::npos) << Log();
  EXPECT_TRUE(Commands().empty());
}

TEST_F(SioHandlers, OneByteMeOutputCodesFollowTheOutputAssignments) {
  // ME 1: outputs 0 and 1 unassigned, output 2 on program (byte 0).
  OutAssign(0, 0, 255);
  OutAssign(0, 1, 255);
  OutAssign(0, 2, 0);
  In({0x03, 0x00, 0x80, 0x47});
  ASSERT_EQ(g_requests.size(), 1u);
  EXPECT_EQ(g_requests[0], (Request{248, 0x0822}));
  // ME 2 carries no program output: ignored.
  g_requests.clear();
  for (int j = 0; j < 6; ++j) OutAssign(1, j, 255);
  In({0x03, 0x00, 0x80, 0x49});
  EXPECT_TRUE(g_requests.empty());
  // Key preview of ME 3 (code 0x50): output 4 on key preview position 1
  // (byte 65) matches; an output on preview (byte 32) does not.
  for (int j = 0; j < 6; ++j) OutAssign(2, j, 255);
  OutAssign(2, 1, 32);
  OutAssign(2, 4, 65);
  In({0x03, 0x01, 0x80, 0x50});
  ASSERT_EQ(g_requests.size(), 1u);
  EXPECT_EQ(g_requests[0], (Request{88, 0x0A24}));
  // Key preview position 2 (byte 66) holds none.
  g_requests.clear();
  OutAssign(2, 4, 66);
  In({0x03, 0x01, 0x80, 0x50});
  EXPECT_TRUE(g_requests.empty());
}

// ---- crosspoint reads and the serial-out entries ------------------------------------------------

TEST_F(SioHandlers, ReadArmsTheEntryAndTheReturnAnswersTheRequestingChannel) {
  tallyZvkID[0] = 0;
  tallyZvkID[1] = 255;
  // Bus entry 5 holds crosspoint 4 (code 05); ME 1 background A (key 248)
  // is on it.
  Answer(1, {0xA1, 0xB0, 0x00, 0x01, 0x00, 5, 0, 0, 0x00, 0x04, 0x00, 0x00});
  xpt_paino[0][248] = {5, 0};
  In({0x02, 0x00, 0x00}, 2);
  EXPECT_EQ(SerialOutCtrl_Hjn[0][2], 1);
  EXPECT_EQ(SerialOutCtrl_Hjn[0][6], 1);
  tallySio_XptReturn();
  // Channel 2 answers through pair 6: this panel's DCU, device 0x30.
  auto r = Replies(1, 0x30);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (Bytes{0x03, 0x00, 0x80, 0x05}));
  // Unchanged: nothing; a second read sends it again.
  setSendFlag_SerialOut(248);
  tallySio_XptReturn();
  EXPECT_TRUE(Commands().empty());
  In({0x02, 0x00, 0x00}, 2);
  tallySio_XptReturn();
  EXPECT_EQ(Replies(1, 0x30).size(), 1u);
  // A write of the code last sent clears it, so the new state goes out.
  In({0x03, 0x00, 0x80, 0x05}, 2);
  EXPECT_EQ(SerialOutCtrl_Hjn[0][10], 0xFF);
  tallySio_XptReturn();
  EXPECT_EQ(Replies(1, 0x30).size(), 1u);
  // The two-byte twin (ME 1 background A is Hjn2 entry 0) on channel 4:
  // the reply goes to unit 1's own DCU, device 0x30.
  In({0x02, 0x00, 0x40}, 4);
  tallySio_XptReturn();
  r = Replies(1, 0x30);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (Bytes{0x04, 0x00, 0xC0, 0x00, 0x05}));
}

TEST_F(SioHandlers, StartEntriesAndSendFlags) {
  const struct {
    const char* what;
    const uint8_t* rec;
    Bytes head;  // width, template
    int bus;
  } cases[] = {
      {"Hjn ME 1 BKGD A", SerialOutCtrl_Hjn[0], {2, 0x00, 0x00}, 248},
      {"Hjn ME 4 utility 3", SerialOutCtrl_Hjn[51], {2, 0x03, 0x11}, 160},
      {"Hjn AUX EA 30", SerialOutCtrl_Hjn[52], {2, 0x30, 0x00}, 0},
      {"Hjn AUX EA 3F", SerialOutCtrl_Hjn[108], {2, 0x3F, 0x00}, 48},
      {"Hjn AUX EA 68", SerialOutCtrl_Hjn[107], {2, 0x68, 0x00}, 57},
      {"Hjn frame memory 1", SerialOutCtrl_Hjn[109], {3, 0x14, 0x00, 0x10}, 282},
      {"Hjn CCR 2", SerialOutCtrl_Hjn[112], {2, 0x29, 0x01}, 287},
      {"Hjn2 ME 2 key 5 fill", SerialOutCtrl_Hjn2[40], {2, 0x01, 0x50}, 106},
      {"Hjn2 ME 6 DME key", SerialOutCtrl_Hjn2[134], {2, 0x05, 0x44}, 244},
      {"Hjn2 AUX EA 60", SerialOutCtrl_Hjn2[191], {2, 0x60, 0x40}, 47},
      {"Hjn2 frame memory 2", SerialOutCtrl_Hjn2[194], {3, 0x15, 0x40, 0x10}, 284},
      {"Hjn2 CCR 4", SerialOutCtrl_Hjn2[198], {2, 0x29, 0x43}, 289},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bytes(c.rec + 7, c.rec + 7 + c.head.size()), c.head) << c.what;
    EXPECT_EQ(c.rec[7 + c.head.size()], 0xFF) << c.what << ": last code 255";
    EXPECT_EQ(c.rec[14] | c.rec[15] << 8, c.bus) << c.what;
    EXPECT_EQ(Bytes(c.rec, c.rec + 7), Bytes(7, 0)) << c.what;
  }
  setSendFlag_SerialOut(282);
  setSendFlag_SerialOut2(106);
  setSendFlag_SerialOut(999);
  EXPECT_EQ(SerialOutCtrl_Hjn[109][6], 1);
  EXPECT_EQ(SerialOutCtrl_Hjn2[40][6], 1);
  EXPECT_EQ(SerialOutCtrl_Hjn2[193][6], 0);
}

// ---- keys, transitions and wipes ---------------------------------------------------------------

TEST_F(SioHandlers, KeyOnFollowsTheKeyState) {
  // Key 3 of ME 2 is on, key 1 off.
  Answer(1, {0x01, 0x9E, 0x00, 0x01, 2, 1});
  Answer(1, {0x01, 0x9E, 0x00, 0x01, 0, 0});
  const Bytes kKey1On = {0x07, 0x00, 0x01, 0x96, 0x00, 0x01, 0x20, 0x00, 0x00};
  const Bytes kKey3On = {0x07, 0x00, 0x01, 0x96, 0x00, 0x01, 0x22, 0x00, 0x00};
  In({0x03, 0x01, 0xDA, 0x50});  // key 3 on: already on
  EXPECT_TRUE(Commands().empty());
  In({0x03, 0x01, 0x9A, 0x50});  // key 3 off
  auto c = SwitcherCommands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], Bytes{0x0A} + kKey3On) << Log();
  In({0x03, 0x01, 0xDA, 0x10});  // key 1 on
  c = SwitcherCommands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], Bytes{0x0A} + kKey1On);
  In({0x03, 0x01, 0x9A, 0x10});  // key 1 off: already off
  EXPECT_TRUE(Commands().empty());
  // Reads: on -> DA, off -> 9A; 5A is not answered.
  In({0x03, 0x01, 0x1A, 0x50}, 3);
  In({0x03, 0x01, 0x1A, 0x10}, 3);
  In({0x03, 0x01, 0x5A, 0x10}, 3);
  auto r = Replies(1, 0x31);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], (Bytes{0x03, 0x01, 0xDA, 0x50}));
  EXPECT_EQ(r[1], (Bytes{0x03, 0x01, 0x9A, 0x10}));
  // Refused: a length of 5, a CMD2 that names no key.
  In({0x04, 0x01, 0xDA, 0x10, 0x00});
  In({0x03, 0x01, 0xDA, 0x11});
  EXPECT_TRUE(Commands().empty());
  EXPECT_NE(Log().find("ME Key On/Off BC err:5"), std::string::npos) << Log();
  EXPECT_NE(Log().find("cmd2 err:17"), std::string::npos) << Log();
}

// Element `index` of an ME item of the switcher status image, written
// straight in (its bytes as the image holds them).
uint8_t* MeElement(std::vector<uint8_t> path, int index) {
  size_t size = 0;
  const TlyRov3Item item = tlyImg_Rov3Find(path.data(), static_cast<int>(path.size()));
  return tlyImg_ItemElement(ZvkXBuf_TallyUnit(1), item, index, &size);
}

TEST_F(SioHandlers, TransitionAndWipeWritesBecomeSwitcherCommands) {
  const struct {
    const char* what;
    Bytes frame;
    std::vector<Bytes> cmds;  // after the protocol byte 0A and the count
  } cases[] = {
      {"next transition, ME 2 main", {0x05, 0x01, 0xF0, 0x10, 0x01, 0xC4}, {{0x01, 0x90, 0x00, 0x01, 0x80, 0x23, 0x00}}},
      {"transition type, ME 6 both", {0x05, 0x05, 0xF2, 0x11, 0x00, 0x08}, {{0x05, 0x91, 0x00, 0x03, 0x00, 0x00, 0x08}}},
      {"auto transition, ME 1 sub",
       {0x06, 0x00, 0xF1, 0x16, 0x00, 0x09, 0x1E},
       {{0x00, 0x98, 0x00, 0x02, 0x00, 0x00, 0x09, 0x1E}, {0x00, 0x96, 0x00, 0x02, 0x00, 0x09, 0x1E}}},
      {"cancel, ME 3 main", {0x04, 0x02, 0xF0, 0x19, 0x00}, {{0x02, 0x99, 0x00, 0x01, 0x00}}},
      {"wipe pattern, ME 4 main", {0x06, 0x03, 0xF0, 0x1B, 0x01, 0x12, 0x34}, {{0x03, 0x9B, 0x00, 0x01, 0x01, 0x34, 0x12}}},
      {"DME wipe, ME 5 sub", {0x06, 0x04, 0xF1, 0x1C, 0x00, 0x12, 0xAB}, {{0x04, 0x9C, 0x00, 0x02, 0x00, 0x00, 0x21, 0xBA}}},
  };
  for (const auto& c : cases) {
    In(c.frame);
    const auto got = SwitcherCommands();
    ASSERT_EQ(got.size(), c.cmds.size()) << c.what << Log();
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], (Bytes{0x0A, uint8_t(c.cmds[i].size()), 0x00} + c.cmds[i])) << c.what << " #" << i;
  }
}

TEST_F(SioHandlers, TransitionAndWipeRefusals) {
  const struct {
    Bytes frame;
    const char* log;
  } cases[] = {
      {{0x04, 0x00, 0xF0, 0x12, 0x00}, "CMD err: 0x00,0xf0,0x12 "},
      {{0x05, 0x00, 0xF0, 0x11, 0x01, 0x08}, "CMD err: 0x00,0xf0,0x11,0x01 "},
      {{0x06, 0x00, 0xF0, 0x1B, 0x02, 0x00, 0x01}, "CMD err: 0x00,0xf0,0x1b,0x02 "},
      {{0x04, 0x00, 0xF0, 0x10, 0x01}, "bc err:5"},
      {{0x06, 0x00, 0xF0, 0x16, 0x00, 0x0A, 0x00}, "CMD err: 0x00,0xf0,0x16,0x0a "},
  };
  for (const auto& c : cases) {
    In(c.frame);
    EXPECT_TRUE(Commands().empty()) << c.log;
    EXPECT_NE(Log().find(c.log), std::string::npos) << c.log << "\n" << Log();
  }
  // The ME check of the handler itself (the dispatch routes MEs 0-5 only).
  const uint8_t me7[] = {0x05, 0x06, 0xF0, 0x10, 0x01, 0x02};
  handleME_MP2(me7, sizeof me7, 0);
  EXPECT_TRUE(Commands().empty());
  EXPECT_NE(Log().find("sio_eff2_me_get["), std::string::npos) << Log();
  EXPECT_NE(Log().find("eff err:6"), std::string::npos) << Log();
}

TEST_F(SioHandlers, TransitionAndWipeReadsAnswerMainThenSub) {
  // Next transition of ME 2: main bytes 01 03, sub 02 00.
  uint8_t* main = MeElement({0x01, 0x90}, 0);
  uint8_t* sub = MeElement({0x01, 0x90}, 1);
  ASSERT_TRUE(main && sub);
  main[6] = 0x01, main[7] = 0x03;
  sub[6] = 0x02, sub[7] = 0x00;
  In({0x03, 0x01, 0x72, 0x10}, 5);
  auto r = Replies(1, 0x31);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], (Bytes{0x05, 0x01, 0xF0, 0x10, 0x80, 0xC0}));
  EXPECT_EQ(r[1], (Bytes{0x05, 0x01, 0xF1, 0x10, 0x40, 0x00}));
  // DME wipe of ME 1's sub program: element 40, nibbles swapped.
  uint8_t* dme = MeElement({0x00, 0x9C, 0x00}, 40);
  ASSERT_TRUE(dme);
  dme[8] = 0x12, dme[9] = 0x3F;
  In({0x04, 0x00, 0x71, 0x1C, 0x00});
  r = Replies(1, 0x30);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (Bytes{0x06, 0x00, 0xF1, 0x1C, 0x00, 0x21, 0xF3}));
  // Transition type of the sub program: element 128.
  uint8_t* type = MeElement({0x00, 0x91}, 128);
  ASSERT_TRUE(type);
  type[8] = 0x10;
  In({0x04, 0x00, 0x71, 0x11, 0x00});
  r = Replies(1, 0x30);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (Bytes{0x05, 0x00, 0xF1, 0x11, 0x00, 0x10}));
  // Auto start and cancel are not answered.
  In({0x04, 0x00, 0x70, 0x19, 0x00});
  EXPECT_TRUE(Commands().empty());
}

// ---- snapshots, GPI and regions -----------------------------------------------------------------

TEST_F(SioHandlers, SnapshotRecallSelectsTheRegionsOfItsBits) {
  // Byte 3 bit 1 (ME1), byte 5 bit 7 (USER8), byte 6 bit 0 (P/PS) and
  // the unused bit 7 of byte 6.
  In({0x06, 0x21, 0x90, 0x02, 0x07, 0x80, 0x81});
  ASSERT_EQ(g_recalls.size(), 1u);
  EXPECT_EQ(g_recalls[0].reg, 7);
  for (int id = 0; id < SS_RGN_COUNT; ++id)
    EXPECT_EQ(SS_Region_isIncluded(id, &g_recalls[0].regions), id == 0 || id == 19 || id == 11) << id;
  // No region bit, a register of 0 or 100, a wrong count, a read: nothing.
  In({0x06, 0x21, 0x90, 0x00, 0x07, 0x00, 0xC0});
  In({0x06, 0x21, 0x90, 0x01, 0x00, 0x00, 0x00});
  In({0x06, 0x21, 0x90, 0x01, 100, 0x00, 0x00});
  In({0x05, 0x21, 0x90, 0x01, 0x07, 0x00});
  In({0x06, 0x21, 0x10, 0x01, 0x07, 0x00, 0x00});
  EXPECT_EQ(g_recalls.size(), 1u);
  EXPECT_NE(Log().find("Snapshot RECALL Register err:100"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Snapshot RECALL BC err:5"), std::string::npos) << Log();
}

TEST_F(SioHandlers, SubSnapshotRecall) {
  In({0x05, 0x21, 0xD1, 25, 'F', 4});
  In({0x05, 0x21, 0xD1, 37, 'V', 10});
  auto c = SwitcherCommands();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], (Bytes{0x0A, 0x07, 0x00, 0xA2, 0xD1, 0x02, 19, 0x00, 25, 4}));
  EXPECT_EQ(c[1], (Bytes{0x0A, 0x07, 0x00, 0xA2, 0xD1, 0x02, 20, 0x00, 37, 10}));
  In({0x05, 0x21, 0xD1, 18, 'G', 1});
  In({0x05, 0x21, 0xD1, 18, 'A', 5});
  In({0x05, 0x21, 0xD1, 26, 'A', 1});
  In({0x06, 0x21, 0xD1, 18, 'A', 1, 0});
  EXPECT_TRUE(Commands().empty());
  EXPECT_NE(Log().find("Register No. err:5"), std::string::npos) << Log();
  EXPECT_NE(Log().find("cmd1 err:26"), std::string::npos) << Log();
  EXPECT_NE(Log().find("bc err:7"), std::string::npos) << Log();
}

TEST_F(SioHandlers, GpiCommandsPostTheSerialEditorGpiMessage) {
  ASSERT_EQ(Timeline_Initialize(), 0);
  In({0x04, 0x22, 0x90, 0x00, 0x03});
  In({0x06, 0x22, 0x91, 0x01, 0x02, 0x12, 0x34});
  In({0x03, 0x22, 0x90, 0x00});        // no byte 4
  In({0x04, 0x22, 0x91, 0x01, 0x02});  // no parameter
  struct {
    long mtype;
    uint8_t body[1516];
  } m;
  std::vector<Bytes> got;
  int n;
  while ((n = TimelineMsgq_RecvSTallyGpi(&m, sizeof m.body, 0, IPC_NOWAIT)) >= 0) got.emplace_back(m.body, m.body + n);
  Timeline_Finalize();
  ASSERT_EQ(got.size(), 2u);
  for (const Bytes& b : got) {
    ASSERT_EQ(b.size(), 59u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 5), (Bytes{17, 0, 0, 0, 255}));
    EXPECT_EQ(b[21], 4);
  }
  uint16_t action, param;
  std::memcpy(&action, &got[0][25], 2);
  std::memcpy(&param, &got[0][27], 2);
  EXPECT_EQ(action, 0x0003);
  EXPECT_EQ(param, 0);
  std::memcpy(&action, &got[1][25], 2);
  std::memcpy(&param, &got[1][27], 2);
  EXPECT_EQ(action, 0x0102);
  EXPECT_EQ(param, 0x1234);
  EXPECT_NE(Log().find("bc err:4"), std::string::npos) << Log();
  EXPECT_NE(Log().find("bc err:5"), std::string::npos) << Log();
}

TEST_F(SioHandlers, RegionSelectionReadAnswersTheSelectorBitmap) {
  In({0x03, 0x22, 0x20, 0x00}, 1);
  auto r = Replies(1, 0x31);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (Bytes{0x0A, 0x22, 0xA0, 0x00, 0, 0, 0, 0, 0, 0, 0}));
  In({0x03, 0x22, 0x20, 0x01});
  In({0x04, 0x22, 0x20, 0x00, 0x00});
  EXPECT_TRUE(Commands().empty());
  EXPECT_NE(Log().find("TLKF Region CMD err:1"), std::string::npos) << Log();
  EXPECT_NE(Log().find("TLKF Region BC err:5"), std::string::npos) << Log();
}

// ---- setup tables and source names -------------------------------------------------------------

TEST_F(SioHandlers, SourceAndOutputConversions) {
  const struct {
    int code;
    bool two;
    Bytes primary;
  } to_prim[] = {{5, false, {0, 0x00, 0x04}},    {81, false, {1, 0x7B, 0x01}}, {128, false, {1, 0x08, 0x01}},
                 {83, false, {1, 0x08, 0x10}},   {183, true, {1, 0x08, 0x10}}, {184, true, {0xFF, 0xFF, 0xFF}},
                 {160, true, {0, 0x00, 0x9F}},   {309, true, {1, 0x08, 0x01}}, {129, false, {0xFF, 0xFF, 0xFF}},
                 {310, true, {0xFF, 0xFF, 0xFF}}};
  for (const auto& c : to_prim) {
    uint8_t out[3];
    (c.two ? convertSrcNumToPrimNum2 : convertSrcNumToPrimNum)(c.code, out);
    EXPECT_EQ(Bytes(out, out + 3), c.primary) << c.code << (c.two ? " (2)" : "");
  }
  const uint8_t p80[3] = {0, 0x00, 0x4F}, p81[3] = {0, 0x00, 0x50}, none[3] = {0, 0x12, 0x34};
  EXPECT_EQ(convertPrimNumToSrcNum(p80), 80);
  EXPECT_EQ(convertPrimNumToSrcNum2(p80), 80);
  EXPECT_EQ(convertPrimNumToSrcNum(p81), 0);
  EXPECT_EQ(convertPrimNumToSrcNum2(p81), 81);
  EXPECT_EQ(convertPrimNumToSrcNum2(none), 0);
  const struct {
    Bytes key;
    int hjn, hjn2;  // -1: untouched
  } outs[] = {{{0x81, 0, 0}, 0x46, 0x46},       {{0x83, 0, 47}, 0x30, 0x30},       {{0, 0x08, 0x01}, 0x80, 0xF5},
              {{0, 0x0C, 0x20}, 0, 0x65 + 98},   {{0, 0x50, 0x00}, 0x55, 0x65 + 22}, {{0x85, 0, 0}, -1, -1}};
  for (const auto& c : outs) {
    uint8_t a = 0xEE, b = 0xEE;
    convertBusBank_AuxToOutSrcNum(c.key.data(), &a);
    convertBusBank_AuxToOutSrcNum2(c.key.data(), &b);
    EXPECT_EQ(a, c.hjn < 0 ? 0xEE : c.hjn) << int(c.key[1]) << " " << int(c.key[2]);
    EXPECT_EQ(b, c.hjn2 < 0 ? 0xEE : c.hjn2) << int(c.key[1]) << " " << int(c.key[2]);
  }
}

TEST_F(SioHandlers, MainTableReadAndWrite) {
  // Button 5: video {0, crosspoint 4} (code 5), key {1, 0x0810} (code 83).
  uint8_t* e = MeElement({0xA1, 0xB0}, 4);
  ASSERT_TRUE(e);
  const uint16_t v = 0x0004, k = 0x0810;
  e[8] = 0, e[9] = 1;
  std::memcpy(e + 10, &v, 2);
  std::memcpy(e + 12, &k, 2);
  tallyZvkID[0] = 255;
  tallyZvkID[1] = 255;
  In({0x06, 0x20, 0x11, 0x11, 0x80, 0x00, 0x05});
  EXPECT_TRUE(Commands().empty()) << "no switcher at host index 0";
  tallyZvkID[0] = 0;
  In({0x06, 0x20, 0x11, 0x11, 0x80, 0x00, 0x05});
  In({0x06, 0x20, 0x51, 0x11, 0x80, 0x00, 0x05});
  auto r = Replies(1, 0x30);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], (Bytes{0x08, 0x20, 0x91, 0x11, 0x80, 0x00, 0x05, 0x05, 0x53}));
  EXPECT_EQ(r[1], (Bytes{0x0A, 0x20, 0xD1, 0x11, 0x80, 0x00, 0x05, 0x00, 0x05, 0x00, 0xB7}));
  In({0x08, 0x20, 0x91, 0x11, 0x80, 0x00, 0x05, 0x51, 0x02});
  In({0x0A, 0x20, 0xD1, 0x11, 0x80, 0x01, 0x2C, 0x00, 0xB7, 0x01, 0x35});
  auto c = SwitcherCommands();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], (Bytes{0x0A, 0x0C, 0x00, 0xA1, 0xB0, 0x00, 0x01, 0x05, 0x00, 0x01, 0x00, 0x01, 0x7B, 0x01, 0x00}));
  EXPECT_EQ(c[1], (Bytes{0x0A, 0x0C, 0x00, 0xA1, 0xB0, 0x00, 0x01, 0x2C, 0x01, 0x01, 0x01, 0x10, 0x08, 0x01, 0x08}));
  // Refused: button 0, video code 129, a short frame, a Hjn2 key code
  // without a source row.
  In({0x08, 0x20, 0x91, 0x11, 0x80, 0x00, 0x00, 0x01, 0x02});
  In({0x08, 0x20, 0x91, 0x11, 0x80, 0x00, 0x05, 0x81, 0x02});
  In({0x07, 0x20, 0x91, 0x11, 0x80, 0x00, 0x05, 0x01});
  In({0x0A, 0x20, 0xD1, 0x11, 0x80, 0x00, 0x05, 0x00, 0x01, 0x00, 0xB8});
  EXPECT_TRUE(Commands().empty());
  EXPECT_NE(Log().find("MinBtn err:0"), std::string::npos) << Log();
  EXPECT_NE(Log().find("VideoSrcNum err:129"), std::string::npos) << Log();
  EXPECT_NE(Log().find("BC err:8"), std::string::npos) << Log();
  EXPECT_NE(Log().find("KeySrcNum err:184"), std::string::npos) << Log();
}

TEST_F(SioHandlers, OutputAssignmentWrites) {
  In({0x05, 0x20, 0x91, 0x24, 0x03, 0x46});           // row 48: bank 81, number 0
  In({0x06, 0x20, 0xD1, 0x24, 0x01, 0x00, 0x65});     // row 50: number 0x0480
  In({0x05, 0x20, 0x91, 0x24, 0x03, 0x31});           // no row: nothing
  In({0x05, 0x20, 0x91, 0x24, 0x31, 0x46});           // output 49
  auto c = SwitcherCommands();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], (Bytes{0x0A, 0x05, 0x00, 0xA1, 0xB4, 0x02, 0x81, 0x00}));
  EXPECT_EQ(c[1], (Bytes{0x0A, 0x05, 0x00, 0xA1, 0xB3, 0x00, 0x80, 0x04}));
  EXPECT_NE(Log().find("OutNum err:49"), std::string::npos) << Log();
}

TEST_F(SioHandlers, SourceNameWritesPrepareOneSlotPerSource) {
  auto name = [](const std::string& text, bool two, int code) {
    // One sized copy (GCC 12 at -O2 warns a false bound on growing a
    // vector made from a list).
    const Bytes chars(text.begin(), text.end());
    Bytes f = two ? testutil::Cat({0, 0x20, 0xF0, 0x50, uint8_t(code >> 8), uint8_t(code)}, chars)
                  : testutil::Cat({0, 0x20, 0xF0, 0x10, uint8_t(code)}, chars);
    f[0] = uint8_t(f.size() - 1);
    return f;
  };
  auto slot = [](int row) { return Bytes(SrcNameSend[row], SrcNameSend[row] + 40); };
  auto expect = [](uint8_t bank, uint16_t xpt, const std::string& text) {
    Bytes b = {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 24, 0, 0, 0, 0x0A, 0x15, 0x00, 0xA1, 0xB5, bank, uint8_t(xpt),
               uint8_t(xpt >> 8)};
    Bytes n(16, 0);
    std::copy(text.begin(), text.end(), n.begin());
    return b + n;
  };
  In(name("CAM", false, 5));
  EXPECT_EQ(SrcNameSendFlag[4], 1);
  EXPECT_EQ(slot(4), expect(0, 0x0004, "CAM"));
  In(name("ABCDEFGHIJKLMNOP", true, 183));  // row 182
  EXPECT_EQ(slot(182), expect(1, 0x0810, "ABCDEFGHIJKLMNOP"));
  // Written again before it went out: the later name stands.
  In(name("VTR", true, 5));
  EXPECT_EQ(slot(4), expect(0, 0x0004, "VTR"));
  // 17 characters, no name, a code without a row: nothing.
  std::memset(SrcNameSendFlag, 0, 311);
  In(name("ABCDEFGHIJKLMNOPQ", false, 6));
  In(name("", false, 6));
  In(name("X", true, 184));
  for (int i = 0; i < 311; ++i) EXPECT_EQ(SrcNameSendFlag[i], 0) << i;
  EXPECT_NE(Log().find("BC err:22"), std::string::npos) << Log();
  // The Tally thread sends it to switcher host 1.
  In(name("CAM", false, 5));
  CrtSendCheck = 4;
  tallySio_SourceNames();
  auto c = SwitcherCommands();
  ASSERT_EQ(c.size(), 1u);
  const Bytes cam = expect(0, 0x0004, "CAM");
  EXPECT_EQ(c[0], Bytes(cam.begin() + 16, cam.end()));
}

TEST_F(SioHandlers, SetupCommandRefusals) {
  In({0x05, 0x20, 0x91, 0x13, 0x00, 0x00});
  In({0x05, 0x20, 0xF0, 0x11, 0x00, 0x00});
  In({0x08, 0x20, 0xD1, 0x1F, 14, 0x01, 0x2C, 0x01, 0x2C});
  In({0x05, 0x20, 0xD1, 0x1D, 148, 0x01});
  In({0x05, 0x20, 0x91, 0x1D, 110, 0x01});
  In({0x07, 0x20, 0xD1, 0x11, 0x81, 0x00, 0x05, 0x00});
  EXPECT_TRUE(Commands().empty());
  const std::string log = Log();
  EXPECT_NE(log.find("CMD err: 0x20,0x91,0x13 "), std::string::npos) << log;
  EXPECT_NE(log.find("CMD err: 0x20,0xf0,0x11 "), std::string::npos) << log;
  EXPECT_NE(log.find("SubTblNum err:14"), std::string::npos) << log;
  EXPECT_NE(log.find("BusBnk err:148"), std::string::npos) << log;
  EXPECT_NE(log.find("Block err:110"), std::string::npos) << log;
  EXPECT_NE(log.find("CMD3 err: 0x81 "), std::string::npos) << log;
}

}  // namespace
