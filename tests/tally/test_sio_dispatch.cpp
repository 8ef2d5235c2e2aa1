// The serial editor protocol on the Tally thread: each frame to the handler
// that its effect address and CMD1 select (a recorder stands in for the
// handlers), the frames that reach none, the road from a DCU packet through
// the tally queue, and the reply packets read back from the real command
// queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "common/flog.h"
#include "common/sysinfo.h"
#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"
#include "tally/sio_dispatch.h"
#include "tally/sio_effect.h"
#include "tally/sio_setup.h"
#include "tally/sio_xpt.h"
#include "tally/tally_links.h"
#include "tally/tally_output.h"
#include "tally/tally_sio.h"
#include "tally/tally_thread.h"
#include "cmd_queue.h"
#include "testutil.h"

namespace {

using tallytest::Commands;
using Bytes = std::vector<uint8_t>;

struct Call {
  SioHandler handler;
  Bytes frame;
  int channel;
};
std::vector<Call> g_calls;
void Record(SioHandler h, const uint8_t* f, int n, int ch) { g_calls.push_back({h, Bytes(f, f + n), ch}); }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class SioDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    System::SetUid(1);
    ASSERT_EQ(0, flog_open(1, dir_.path().c_str(), "kesmund"));
    CmdCtrl_Initialize();
    ASSERT_EQ(tallyTask_startup(), 0);
    Commands();
    g_calls.clear();
    notifySio_RecordForTest(Record);
  }
  void TearDown() override {
    notifySio_RecordForTest(nullptr);
    Tally_LinksResetForTest();
    DcuIf_Slots().TallyMsgq_SendSTally = nullptr;
    tallyTask_deletemsg();
    CmdCtrl_Finalize();
    flog_close();
  }
  std::string Log() const { return testutil::ReadFile(dir_.path() + "/kesmund1.log"); }
  // The Tally thread's road on this panel: the tally queue's frames go to
  // the dispatch, as the installer binds them.
  static void BindRoad() {
    DcuIf_Slots().TallyMsgq_SendSTally = TallyMsgq_SendSTally;
    Tally_Links().notifySioInput = [](const uint8_t* f, int n, int ch) { notifySioInput(f, n, ch); };
  }

  testutil::TempDir dir_;
};

// Each row of the dispatch table at both ends of its effect address and
// CMD1 ranges, in read and write form.
TEST_F(SioDispatch, EachRowAtBothEndsReachesItsHandler) {
  const struct {
    const char* name;
    SioHandler handler;
    uint8_t ea_first, ea_last, cmd_first, cmd_last;  // read form
  } rows[] = {
      {"Hjn1 BKGD A", handleCmdSio_Hjn1_ME_BUS_BKGDA, 0x00, 0x03, 0x00, 0x00},
      {"Hjn1 BKGD B", handleCmdSio_Hjn1_ME_BUS_BKGDB, 0x00, 0x03, 0x01, 0x01},
      {"Hjn1 KEY1 FILL", handleCmdSio_Hjn1_ME_BUS_KEY1_FILL, 0x00, 0x03, 0x07, 0x07},
      {"Hjn1 KEY1 SOURCE", handleCmdSio_Hjn1_ME_BUS_KEY1_SOURCE, 0x00, 0x03, 0x08, 0x08},
      {"Hjn1 KEY3 FILL", handleCmdSio_Hjn1_ME_BUS_KEY3_FILL, 0x00, 0x03, 0x09, 0x09},
      {"Hjn1 KEY3 SOURCE", handleCmdSio_Hjn1_ME_BUS_KEY3_SOURCE, 0x00, 0x03, 0x0A, 0x0A},
      {"Hjn1 KEY4 FILL", handleCmdSio_Hjn1_ME_BUS_KEY4_FILL, 0x00, 0x03, 0x0B, 0x0B},
      {"Hjn1 KEY4 SOURCE", handleCmdSio_Hjn1_ME_BUS_KEY4_SOURCE, 0x00, 0x03, 0x0C, 0x0C},
      {"Hjn1 KEY2 FILL", handleCmdSio_Hjn1_ME_BUS_KEY2_FILL, 0x00, 0x03, 0x0D, 0x0D},
      {"Hjn1 KEY2 SOURCE", handleCmdSio_Hjn1_ME_BUS_KEY2_SOURCE, 0x00, 0x03, 0x0E, 0x0E},
      {"Hjn1 UTILITY1", handleCmdSio_Hjn1_ME_BUS_UTILITY1, 0x00, 0x03, 0x0F, 0x0F},
      {"Hjn1 UTILITY2", handleCmdSio_Hjn1_ME_BUS_UTILITY2, 0x00, 0x03, 0x10, 0x10},
      {"Hjn1 UTILITY3", handleCmdSio_Hjn1_ME_BUS_UTILITY3, 0x00, 0x03, 0x11, 0x11},
      {"KEY ON 1A", handleCmdSio_Hjn2_KEY_ON, 0x00, 0x05, 0x1A, 0x1A},
      {"KEY ON 5A", handleCmdSio_Hjn2_KEY_ON, 0x00, 0x05, 0x5A, 0x5A},
      {"Hjn2 BKGD A", handleCmdSio_Hjn2_ME_BUS_BKGDA, 0x00, 0x05, 0x40, 0x40},
      {"Hjn2 BKGD B", handleCmdSio_Hjn2_ME_BUS_BKGDB, 0x00, 0x05, 0x41, 0x41},
      {"Hjn2 UTILITY2", handleCmdSio_Hjn2_ME_BUS_UTILITY2, 0x00, 0x05, 0x42, 0x42},
      {"Hjn2 DME VIDEO", handleCmdSio_Hjn2_ME_BUS_DME_VIDEO, 0x00, 0x05, 0x43, 0x43},
      {"Hjn2 DME KEY", handleCmdSio_Hjn2_ME_BUS_DME_KEY, 0x00, 0x05, 0x44, 0x44},
      {"Hjn2 DME EXT DME", handleCmdSio_Hjn2_ME_BUS_DME_EXT_DME, 0x00, 0x05, 0x45, 0x45},
      {"Hjn2 UTILITY3", handleCmdSio_Hjn2_ME_BUS_UTILITY3, 0x00, 0x05, 0x46, 0x46},
      {"Hjn2 KEY1 FILL", handleCmdSio_Hjn2_ME_BUS_KEY1_FILL, 0x00, 0x05, 0x47, 0x47},
      {"Hjn2 KEY1 SOURCE", handleCmdSio_Hjn2_ME_BUS_KEY1_SOURCE, 0x00, 0x05, 0x48, 0x48},
      {"Hjn2 KEY3 FILL", handleCmdSio_Hjn2_ME_BUS_KEY3_FILL, 0x00, 0x05, 0x49, 0x49},
      {"Hjn2 KEY3 SOURCE", handleCmdSio_Hjn2_ME_BUS_KEY3_SOURCE, 0x00, 0x05, 0x4A, 0x4A},
      {"Hjn2 KEY4 FILL", handleCmdSio_Hjn2_ME_BUS_KEY4_FILL, 0x00, 0x05, 0x4B, 0x4B},
      {"Hjn2 KEY4 SOURCE", handleCmdSio_Hjn2_ME_BUS_KEY4_SOURCE, 0x00, 0x05, 0x4C, 0x4C},
      {"Hjn2 KEY2 FILL", handleCmdSio_Hjn2_ME_BUS_KEY2_FILL, 0x00, 0x05, 0x4D, 0x4D},
      {"Hjn2 KEY2 SOURCE", handleCmdSio_Hjn2_ME_BUS_KEY2_SOURCE, 0x00, 0x05, 0x4E, 0x4E},
      {"Hjn2 UTILITY1", handleCmdSio_Hjn2_ME_BUS_UTILITY1, 0x00, 0x05, 0x4F, 0x4F},
      {"Hjn2 KEY5 FILL", handleCmdSio_Hjn2_ME_BUS_KEY5_FILL, 0x00, 0x05, 0x50, 0x50},
      {"Hjn2 KEY5 SOURCE", handleCmdSio_Hjn2_ME_BUS_KEY5_SOURCE, 0x00, 0x05, 0x51, 0x51},
      {"Hjn2 KEY7 FILL", handleCmdSio_Hjn2_ME_BUS_KEY7_FILL, 0x00, 0x05, 0x52, 0x52},
      {"Hjn2 KEY7 SOURCE", handleCmdSio_Hjn2_ME_BUS_KEY7_SOURCE, 0x00, 0x05, 0x53, 0x53},
      {"Hjn2 KEY8 FILL", handleCmdSio_Hjn2_ME_BUS_KEY8_FILL, 0x00, 0x05, 0x54, 0x54},
      {"Hjn2 KEY8 SOURCE", handleCmdSio_Hjn2_ME_BUS_KEY8_SOURCE, 0x00, 0x05, 0x55, 0x55},
      {"Hjn2 KEY6 FILL", handleCmdSio_Hjn2_ME_BUS_KEY6_FILL, 0x00, 0x05, 0x56, 0x56},
      {"Hjn2 KEY6 SOURCE", handleCmdSio_Hjn2_ME_BUS_KEY6_SOURCE, 0x00, 0x05, 0x57, 0x57},
      {"transitions and wipes", handleME_MP2, 0x00, 0x05, 0x70, 0x72},
      {"Hjn1 frame memory", handleCmdSio_Hjn1_FM, 0x14, 0x15, 0x00, 0x00},
      {"Hjn2 frame memory", handleCmdSio_Hjn2_FM, 0x14, 0x15, 0x40, 0x40},
      {"setup tables", handleSetupControl_Xpt, 0x20, 0x20, 0x11, 0x11},
      {"setup tables 2", handleSetupControl_Xpt2, 0x20, 0x20, 0x51, 0x51},
      {"source names", handleSetupControl_SrcName, 0x20, 0x20, 0x70, 0x70},
      {"snapshot recall", handleSnapshot_Recall, 0x21, 0x21, 0x10, 0x10},
      {"sub snapshot recall", handleSub_Snapshot_Recall, 0x21, 0x21, 0x51, 0x51},
      {"GPI", handleGPICmdSio_Hjn, 0x22, 0x22, 0x10, 0x11},
      {"timeline regions", handleTLKFReginSelectCmdSio_Hjn, 0x22, 0x22, 0x20, 0x20},
      {"serial tally", tallyser_proc_byReq, 0x24, 0x24, 0x11, 0x20},
      {"serial tally 256", tallyser_proc_byReq256, 0x24, 0x24, 0x51, 0x60},
      {"Hjn1 CCR", handleCmdSio_Hjn1_CCRXpt, 0x29, 0x29, 0x00, 0x01},
      {"Hjn2 CCR", handleCmdSio_Hjn2_CCRXpt, 0x29, 0x29, 0x40, 0x43},
      {"Hjn1 AUX", handleCmdSio_Hjn1_AUX_BUS, 0x30, 0x60, 0x00, 0x00},
      {"Hjn2 AUX", handleCmdSio_Hjn2_AUX_BUS, 0x30, 0x60, 0x40, 0x40},
  };
  const size_t log_before = Log().size();
  int channel = 0;
  for (const auto& r : rows)
    for (uint8_t ea : {r.ea_first, r.ea_last})
      for (uint8_t cmd : {r.cmd_first, r.cmd_last})
        for (uint8_t write : {0x00, 0x80}) {
          const Bytes frame = {0x03, ea, static_cast<uint8_t>(cmd | write), 0x05};
          const std::string what = std::string(r.name) + " EA " + std::to_string(ea) + " CMD1 " +
                                   std::to_string(cmd | write);
          g_calls.clear();
          channel = (channel + 1) % 6;
          EXPECT_EQ(0, notifySioInput(frame.data(), 4, channel)) << what;
          ASSERT_EQ(1u, g_calls.size()) << what;
          EXPECT_EQ(r.handler, g_calls[0].handler) << what;
          EXPECT_EQ(frame, g_calls[0].frame) << what;
          EXPECT_EQ(channel, g_calls[0].channel) << what;
        }
  EXPECT_EQ(std::string::npos, Log().find("err", log_before)) << Log();
}

TEST_F(SioDispatch, FramesNoHandlerTakes) {
  // The Hjn bus command with EA 4 reaches no handler; its Hjn2 twin
  // addresses ME 5.
  const Bytes me5_hjn = {0x03, 0x04, 0x80, 0x05};
  EXPECT_EQ(0, notifySioInput(me5_hjn.data(), 4, 0));
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(1u, Count(Log(), "notifySioInput[")) << Log();
  EXPECT_EQ(1u, Count(Log(), "] CMD err: 0x04,0x80,0x05 \n")) << Log();
  const Bytes me5_hjn2 = {0x04, 0x04, 0xC0, 0x00, 0x05};
  EXPECT_EQ(0, notifySioInput(me5_hjn2.data(), 5, 0));
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(handleCmdSio_Hjn2_ME_BUS_BKGDA, g_calls[0].handler);
  g_calls.clear();

  // Just outside the ranges of the rows: each logged with EA, CMD1, byte 3.
  const struct {
    uint8_t ea, cmd1;
  } outside[] = {{0x06, 0x40}, {0x00, 0x02}, {0x00, 0x58}, {0x00, 0x73}, {0x13, 0x00}, {0x16, 0x40},
                 {0x20, 0x10}, {0x21, 0x11}, {0x22, 0x12}, {0x24, 0x10}, {0x24, 0x21}, {0x24, 0xD0},
                 {0x24, 0x61}, {0x29, 0x02}, {0x29, 0x44}, {0x2F, 0x00}, {0x61, 0xC0}};
  for (const auto& o : outside) {
    const Bytes frame = {0x03, o.ea, o.cmd1, 0x7E};
    char line[64];
    snprintf(line, sizeof line, "] CMD err: 0x%02x,0x%02x,0x7e \n", o.ea, o.cmd1);
    EXPECT_EQ(0, notifySioInput(frame.data(), 4, 1)) << line;
    EXPECT_EQ(1u, Count(Log(), line)) << line << Log();
  }
  EXPECT_TRUE(g_calls.empty());

  // An empty frame returns -1 and CMD1 0xFF is ignored, both without a
  // line; a frame whose length is not its count + 1, or that ends before
  // CMD1, is dropped with one.  The CMD err after them shows the log was
  // written up to here.
  const size_t before = Log().size();
  const Bytes empty = {0x00, 0x24, 0x15};
  EXPECT_EQ(-1, notifySioInput(empty.data(), 1, 0));
  EXPECT_EQ(-1, notifySioInput(empty.data(), 3, 0));
  const Bytes ignored = {0x03, 0x00, 0xFF, 0x05};
  EXPECT_EQ(0, notifySioInput(ignored.data(), 4, 0));
  EXPECT_EQ(0, notifySioInput(me5_hjn.data(), 4, 0));
  std::string tail = Log().substr(before);
  EXPECT_EQ(1u, Count(tail, "\n")) << tail;
  EXPECT_EQ(1u, Count(tail, "CMD err: 0x04,0x80,0x05")) << tail;
  const Bytes longer = {0x03, 0x00, 0x80, 0x05, 0x06};
  EXPECT_EQ(0, notifySioInput(longer.data(), 5, 0));
  EXPECT_EQ(0, notifySioInput(longer.data(), 3, 0));
  const Bytes no_cmd1 = {0x01, 0x00};
  EXPECT_EQ(0, notifySioInput(no_cmd1.data(), 2, 0));
  EXPECT_EQ(0, notifySioInput(me5_hjn.data(), 4, 6));
  EXPECT_EQ(-1, notifySioInput(nullptr, 4, 0));  // nothing to read: empty
  tail = Log().substr(before);
  EXPECT_EQ(4u, Count(tail, "] frame err: ")) << tail;
  EXPECT_TRUE(g_calls.empty());
}

// A frame 03 00 80 05 (Hjn, ME 1, background A, code 5) from DCU 1 device
// 0x30 on panel unit 1 goes through the tally queue to channel 0 and the
// background A handler.
TEST_F(SioDispatch, DcuPacketThroughTheTallyQueueToItsHandler) {
  BindRoad();
  const Bytes packet = {0x05, 0x00, 0x07, 0x30, 0xC8, 0x00, 0x03, 0x00, 0x80, 0x05};
  handleKE39SioMsg(packet.data(), static_cast<int>(packet.size()), 1);
  const Bytes hjn2 = {0x05, 0x00, 0x08, 0x31, 0xC8, 0x00, 0x04, 0x02, 0xC1, 0x01, 0x2C};
  handleKE39SioMsg(hjn2.data(), static_cast<int>(hjn2.size()), 2);
  tallySio_DrainQueue();
  ASSERT_EQ(2u, g_calls.size());
  EXPECT_EQ(handleCmdSio_Hjn1_ME_BUS_BKGDA, g_calls[0].handler);
  EXPECT_EQ((Bytes{0x03, 0x00, 0x80, 0x05}), g_calls[0].frame);
  EXPECT_EQ(0, g_calls[0].channel);
  EXPECT_EQ(handleCmdSio_Hjn2_ME_BUS_BKGDB, g_calls[1].handler);
  EXPECT_EQ((Bytes{0x04, 0x02, 0xC1, 0x01, 0x2C}), g_calls[1].frame);
  EXPECT_EQ(3, g_calls[1].channel);
}

// Reply packets as the command queue carries them to this panel's DCU.
TEST_F(SioDispatch, RepliesWrappedForThePanelsOwnDcu) {
  // The serial tally answer "no kind 5 on line 4" of the editor on DCU 1
  // port 0x30 (channel 0), on panel unit 1.
  const Bytes answer = {0x05, 0x24, 0x95, 0xFF, 0x00, 0x00};
  EXPECT_EQ(6, addDcuOutputData(0, answer.data(), 6));
  auto c = Commands();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(8, c[0].category);
  EXPECT_EQ(1, c[0].target);
  EXPECT_EQ((Bytes{0x05, 0x00, 0x09, 0x30, 0x80, 0x00, 0x05, 0x24, 0x95, 0xFF, 0x00, 0x00}), c[0].packet);

  // Channels 0-3 reply through pairs 4-7, indexes 0-1 through pairs 4-5:
  // this panel's DCU, 0x30 for the even ones.
  const Bytes f = {0x02, 0x20, 0xC1};
  const struct {
    int uid;
    bool sio;
    int n;
    int target;
    uint8_t port;
  } routes[] = {{1, false, 1, 1, 0x31}, {1, false, 2, 1, 0x30}, {1, false, 3, 1, 0x31},
                {1, true, 0, 1, 0x30},  {1, true, 1, 1, 0x31},  {3, false, 1, 3, 0x31},
                {4, true, 0, 4, 0x30}};
  for (const auto& r : routes) {
    if (System::GetUid() != r.uid) {
      tallyTask_deletemsg();
      System::SetUid(r.uid);
      ASSERT_EQ(0, tallyTask_startup());
    }
    EXPECT_EQ(3, r.sio ? addSioOutputData(r.n, f.data(), 3) : addDcuOutputData(r.n, f.data(), 3));
    c = Commands();
    ASSERT_EQ(1u, c.size()) << r.uid << " " << r.n;
    EXPECT_EQ(r.target, c[0].target) << r.uid << " " << r.n;
    EXPECT_EQ((Bytes{0x05, 0x00, 0x06, r.port, 0x80, 0x00, 0x02, 0x20, 0xC1}), c[0].packet) << r.uid << " " << r.n;
  }

  // A 253-byte reply counts 256: count bytes 01 00; 255 bytes is the most.
  for (int n : {253, 255}) {
    Bytes big(static_cast<size_t>(n), 0x5A);
    big[0] = static_cast<uint8_t>(n - 1);
    EXPECT_EQ(n, addSioOutputData(0, big.data(), n));
    c = Commands();
    ASSERT_EQ(1u, c.size()) << n;
    ASSERT_EQ(static_cast<size_t>(n + 6), c[0].packet.size()) << n;
    EXPECT_EQ((Bytes{0x05, 0x01, static_cast<uint8_t>(n + 3 - 256), 0x30, 0x80, 0x00}),
              Bytes(c[0].packet.begin(), c[0].packet.begin() + 6))
        << n;
    EXPECT_EQ(big, Bytes(c[0].packet.begin() + 6, c[0].packet.end())) << n;
  }

  // Refused: no reply pair beyond 7, a frame longer than 255 or empty.
  const size_t before = Log().size();
  Bytes too_long(256, 0x01);
  EXPECT_EQ(0, addDcuOutputData(4, f.data(), 3));
  EXPECT_EQ(0, addDcuOutputData(6, f.data(), 3));
  EXPECT_EQ(0, addDcuOutputData(-1, f.data(), 3));
  EXPECT_EQ(0, addSioOutputData(2, f.data(), 3));
  EXPECT_EQ(0, addSioOutputData(-1, f.data(), 3));
  EXPECT_EQ(0, addSioOutputData(0, too_long.data(), 256));
  EXPECT_EQ(0, addDcuOutputData(0, f.data(), 0));
  EXPECT_EQ(0, addDcuOutputData(0, nullptr, 3));
  EXPECT_TRUE(Commands().empty());
  const std::string tail = Log().substr(before);
  EXPECT_EQ(1u, Count(tail, "addDcuOutputData: channel 6 refused")) << tail;
  EXPECT_EQ(1u, Count(tail, "addSioOutputData: index 2 refused")) << tail;
  EXPECT_EQ(1u, Count(tail, "addSioOutputData: reply frame of 256 bytes refused")) << tail;

  // Without the command queue the reply is lost, and not said to be sent.
  CmdCtrl_Finalize();
  EXPECT_EQ(0, addDcuOutputData(0, f.data(), 3));
  CmdCtrl_Initialize();
}

}  // namespace
