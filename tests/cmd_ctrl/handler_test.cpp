// The "Cmd Handler" pass against the switcher stand-in, in lockstep: link
// start, special reads, budgeted request walks and the answers landing in
// the image; the command and menu command queues on their way to the
// wire; a silent switcher; the order of a pass.
#include <gtest/gtest.h>
#include <sys/msg.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/cmd_ctrl_install.h"
#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/cmd_dcu.h"
#include "cmd_ctrl/cmd_recv.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "common/flog.h"
#include "common/msgq.h"
#include "common/syshooks.h"
#include "duv_apl/lockstep.h"
#include "duv_apl/special_init.h"
#include "duv_cmd/zvkbuf.h"

using lockstep::Bytes;
using lockstep::Reports;
using testutil::ReadFile;
using testutil::SyslogCapture;
using testutil::TempDir;

namespace {

std::vector<std::string> g_order;

class HandlerTest : public lockstep::Lockstep {
 protected:
  void SetUp() override {
    Lockstep::SetUp();
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    CmdCtrl_InstallHooks();  // tables for the link-start flags, the menu pack
    CmdCtrl_Initialize();
    CmdCtrl_InitializeLocal();
    memset(ZvkXFlag_R, 0, sizeof ZvkXFlag_R);
    g_order.clear();
  }
  void TearDown() override {
    CmdCtrl_FinalizeLocal();
    CmdCtrl_Finalize();
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    Lockstep::TearDown();
  }
  static void Pass() { CmdCtrl_Pass(); }
  bool Until(const std::function<bool()>& cond, int max = 400) { return FieldsUntil(Pass, cond, max); }
  bool Active(std::initializer_list<int> slots) {
    return Until([&] {
      for (int s : slots)
        if (!duvApl_checkHostRaw(s)) return false;
      return true;
    });
  }
  static int Post(int queue, int32_t category, int32_t sub, int32_t target, const Bytes& data,
                  int size_override = -1) {
    CmdCtrlMsg m{};
    m.type = 1;
    m.category = category;
    m.sub_category = sub;
    m.target = target;
    m.length = static_cast<int32_t>(data.size());
    memcpy(m.data, data.data(), data.size());
    const size_t size = size_override >= 0 ? static_cast<size_t>(size_override) : data.size() + 16;
    if (queue == 1030) return CmdCtrlMsgq_Send(&m, size, IPC_NOWAIT);
    return msgsnd(CmdCtrlMsgq_GetMenuId(), &m, size, IPC_NOWAIT);
  }
  // The panel frame in which the stand-in got `bytes` first (0: never).
  uint32_t FrameOf(int unit, const Bytes& bytes) {
    for (const auto& p : pk->Packets())
      if (p.unit == unit && p.bytes == bytes) return p.frame;
    return 0;
  }
  // The frame of the last such packet (0: none).
  uint32_t LastFrameOf(int unit, const Bytes& bytes) {
    uint32_t frame = 0;
    for (const auto& p : pk->Packets())
      if (p.unit == unit && p.bytes == bytes) frame = p.frame;
    return frame;
  }
  // Packets other than `like` that share its first five bytes.
  int OthersLike(int unit, const Bytes& like) {
    int n = 0;
    for (const auto& p : pk->Packets())
      n += p.unit == unit && p.bytes != like && p.bytes.size() >= 4 &&
           std::equal(p.bytes.begin(), p.bytes.begin() + 4, like.begin());
    return n;
  }
  uint32_t LastFrame(int unit) {
    const SwrSim::Link* l = sim->Get(unit, 1);
    return static_cast<uint32_t>(PFrames(l));
  }
};

// ---- the order of a pass ----------------------------------------------------------------
uint8_t g_dcu[64];
int g_dcu_len;

TEST_F(HandlerTest, SwapAfterTheDispatchOnceWithTheLastStatusAndForeignMessagesAreDropped) {
  CmdCtrlSlots& s = CmdCtrlSlots_Get();
  s.Gpi_PanelStatus = [](int st) { g_order.push_back("swap " + std::to_string(st)); };
  s.Dcu_SndDuvMsg = [](const void* body) {
    int32_t v[3];
    memcpy(v, body, sizeof v);
    g_order.push_back("dcu send " + std::to_string(v[1]));
    return 1;
  };
  // A DCU frame to decode shows where the dispatch runs.
  s.Dcu_CheckUnitId = [](int n) { return n == 0 ? 0 : -1; };
  s.duv2Apl_checkHost = [](int) { return 1; };
  s.Dcu_LockData = s.Dcu_UnlockData = [](int) { return 0; };
  s.duvApl_GetRecvBufDcu = [](int, int off) { return g_dcu + off; };
  s.DuvApl_RecvLen_Dcu = [](int) { return &g_dcu_len; };
  s.TLKF_DcuCmdDecode = [](int, const uint8_t*, int) { g_order.push_back("dispatch"); };
  const Bytes frame = {0x05, 0x00, 0x03, 0x00, 0xF6, 0x00};
  memcpy(g_dcu, frame.data(), frame.size());
  g_dcu_len = 6;

  ASSERT_EQ(Post(1030, STDMSG_CAT_VPPSWAP, 0, 0, {1}), 0);
  ASSERT_EQ(Post(1030, STDMSG_CAT_DUV, 1, 1, {0x03, 0x02, 0x30, 0x80}), 0);  // sub-category 1
  ASSERT_EQ(Post(1030, STDMSG_CAT_DUV2, 0, 3, {0xAA}), 0);
  ASSERT_EQ(Post(1030, 99, 0, 0, {1}), 0);
  ASSERT_EQ(Post(1030, STDMSG_CAT_VPPSWAP, 0, 0, {0}), 0);
  CmdCtrl_Pass();
  EXPECT_EQ(g_order, (std::vector<std::string>{"dcu send 3", "dispatch", "swap 0"}));
  EXPECT_EQ(SyslogCapture::Count("message dropped"), 0) << "drops go to the file log only";
  EXPECT_EQ(swap_status, 0xFF);
  g_order.clear();
  CmdCtrl_Pass();
  EXPECT_TRUE(g_order.empty()) << "nothing carried into the next pass";
}

// ---- link start and reads --------------------------------------------------------------
TEST_F(HandlerTest, LinkStartSpecialReadsThenBudgetedRequestsWhoseAnswersLand) {
  StartSim();
  duvApl_init();
  // Answers the stand-in holds for both units: a generic item, and two
  // elements above 255 (ME 1 rate: sub half, function 33, kind 2; the
  // crosspoint hold of bank 131, bus 40).
  const Bytes fixed = {0x0A, 0x00, 0x05, 0xA1, 0xB3, 0x03, 0x12, 0x34};  // fixed tally information 3
  const Bytes rate = {0x0A, 0x00, 0x08, 0x01, 0x98, 0x00, 0x02, 33, 2, 0x00, 0x30};
  const Bytes hold = {0x0A, 0x00, 0x05, 0xA1, 0xB7, 131, 40, 0x01};
  for (int u : {1, 2}) {
    pk->StoreAnswer(u, fixed);
    pk->StoreAnswer(u, rate);
    pk->StoreAnswer(u, hold);
  }
  ASSERT_TRUE(Active({1, 2, 3, 5}));
  ASSERT_TRUE(Until([] { return ZvkXFlag_RUnit(1)[0] == 0 && ZvkXFlag_RUnit(2)[0] == 0; }, 3000))
      << "the whole link-start read of both units";
  for (int i = 0; i < 10; ++i) Field(Pass);

  // Unit 1: seven fields of special reads, then at most 20 ROV3 requests a
  // field.  A link the panel gave up (a stand-in starved on a loaded
  // machine) starts again with the special reads when it is back: then
  // the last start counts.
  const SwrSim::Link* l1 = sim->Get(1, 1);
  const bool lost1 = l1 && l1->own_closes + l1->acc_closes > 0;
  const Bytes key_status = {0x0A, 0x00, 0x05, 0x00, 0x1E, 0x04, 0x01, 0x00};  // first key-status read
  const uint32_t start1 = lost1 ? LastFrameOf(1, key_status) : FrameOf(1, key_status);
  ASSERT_NE(start1, 0u);
  auto per1 = pk->RequestsPerFrame(1, 0x0A);
  std::vector<int> counts;
  for (auto& [f, n] : per1)
    if (f >= start1) counts.push_back(n);
  ASSERT_GT(counts.size(), 100u);
  EXPECT_EQ(counts[0], 48);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(counts[i], 16) << i;
  for (size_t i = 7; i < counts.size(); ++i) ASSERT_LE(counts[i], 20) << i;
  EXPECT_EQ(counts[7], 20);
  // Unit 2: no special reads, 20 at once.
  auto per2 = pk->RequestsPerFrame(2, 0x0A);
  for (auto& [f, n] : per2) ASSERT_LE(n, 20);
  ASSERT_FALSE(per2.empty());
  EXPECT_EQ(per2.begin()->second, 20);
  // The walk goes on where it stopped: AUX 9E buses 1 to 48 in order over fields.
  std::vector<int> aux_index;
  for (const auto& p : pk->Reads(2))
    if (p.bytes.size() == 7 && p.bytes[3] == 0x80 && p.bytes[4] == 0x1E && p.bytes[5] == 0x0D)
      aux_index.push_back(p.bytes[6]);
  // A link the panel gave up (a stand-in starved on a loaded machine) is
  // read again from the start when it is back: then the last walk counts.
  const SwrSim::Link* l2 = sim->Get(2, 1);
  const int lost = l2 ? l2->own_closes + l2->acc_closes : 0;
  if (lost == 0) {
    ASSERT_EQ(aux_index.size(), 48u);
  } else {
    ASSERT_GE(aux_index.size(), 48u);
    aux_index.erase(aux_index.begin(), aux_index.end() - 48);
  }
  for (int i = 0; i < 48; ++i) EXPECT_EQ(aux_index[i], i + 1);
  EXPECT_TRUE(pk->Reads(1, 1).size() > 1000u);
  // DME requests of slot 3 go through unit 1, at most 10 a field.
  auto dme = pk->RequestsPerFrame(1, 0x08);
  EXPECT_FALSE(dme.empty());
  for (auto& [f, n] : dme) ASSERT_LE(n, 10);

  // The answers landed at their image positions, length in panel order.
  for (int u : {1, 2}) {
    const uint8_t* img = ZvkXBuf_TallyUnit(u);
    EXPECT_EQ(Bytes(img + 580540 + 21, img + 580540 + 28), Bytes({0x05, 0x00, 0xA1, 0xB3, 0x03, 0x34, 0x12})) << u;
    const uint8_t* r = img + kZvkXMeBase + kZvkXMeBytes + 37111 + 293 * 10;
    EXPECT_EQ(Bytes(r, r + 10), Bytes({0x08, 0x00, 0x01, 0x98, 0x00, 0x02, 33, 2, 0x00, 0x30})) << u;
    const uint8_t* h = img + 520252 + 6328 * 7;
    EXPECT_EQ(Bytes(h, h + 7), Bytes({0x05, 0x00, 0xA1, 0xB7, 131, 40, 0x01})) << u;
  }
}

// A whole link start of both units against the stand-in's strict check:
// every packet's length field agrees with its bytes and its frame, every
// frame follows the wire rules.  The stand-in keeps going after an
// anomaly, so one bad packet shows here and does not hide the rest.
TEST_F(HandlerTest, LinkStartOfBothUnitsPassesTheStandInsLengthCheck) {
  SetRow({1, 2, 1, 0, 3, 0}, /*xpt_hold=*/true);
  StartSim();
  duvApl_init();
  ASSERT_TRUE(Active({1, 2, 3, 5}));
  ASSERT_TRUE(Until([] { return ZvkXFlag_RUnit(1)[0] == 0 && ZvkXFlag_RUnit(2)[0] == 0; }, 3000))
      << "the whole link-start read of both units";
  for (int i = 0; i < 5; ++i) Field(Pass);
  for (int u : {1, 2}) EXPECT_GT(pk->Reads(u).size(), 1000u) << "unit " << u << " was read";
  EXPECT_EQ(pk->Garbage(), 0u);
  using C = SwrPackets::Check;
  int wire = 0;
  for (const auto& a : pk->Anomalies()) {
    const bool wire_rule = a.check == C::Header || a.check == C::Connection || a.check == C::FrameType ||
                           a.check == C::FrameFlags || a.check == C::FrameOrder || a.check == C::FrameSize ||
                           a.check == C::Protocol || a.check == C::Length;
    if (wire_rule && ++wire <= 20) ADD_FAILURE() << SwrPackets_Describe(a);
    // Every item, the effect file's snapshot registers and the DME's
    // included, asks in its own request layout and writes in its own.
    if (!wire_rule && ++wire <= 20) ADD_FAILURE() << SwrPackets_Describe(a);
  }
  EXPECT_EQ(wire, 0) << "packets or frames that break the wire rules, requests off their layout";
}

// ---- queues -------------------------------------------------------------------------------
TEST_F(HandlerTest, QueuedCommandReachesTheWireInWireOrderWithinTwoFields) {
  StartSim({1});
  duvApl_init();
  ASSERT_TRUE(Active({1}));
  // A crosspoint-hold write as the panel builds it: length least significant byte first.
  const Bytes panel_order = {0x0A, 0x05, 0x00, 0xA1, 0xB7, 0x02, 0x01, 0x01};
  const Bytes wire_order = {0x0A, 0x00, 0x05, 0xA1, 0xB7, 0x02, 0x01, 0x01};
  const uint32_t posted = LastFrame(1);
  ASSERT_EQ(Post(1030, STDMSG_CAT_DUV, 0, 1, panel_order), 0);
  Field(Pass);
  Field(Pass);
  const uint32_t at = FrameOf(1, wire_order);
  ASSERT_NE(at, 0u) << "not on the wire after two fields";
  EXPECT_LE(at - posted, 2u);
}

TEST_F(HandlerTest, MenuQueueStopsAtAForeignCategoryAndSendsRaw) {
  StartSim({1});
  duvApl_init();
  ASSERT_TRUE(Active({1}));
  for (int i = 0; i < 3; ++i) Field(Pass);
  // Raw: no drop rule (a VUR2 packet with byte 2 <= 7 would not be sent).
  const Bytes first = {0x03, 0x04, 0x05, 0x92, 0x1B, 0x01};
  const Bytes second = {0x03, 0x04, 0x05, 0x92, 0x1B, 0x02};
  const Bytes dcu_cat = {0x03, 0x04, 0x05, 0x92, 0x1B, 0x03};
  const uint32_t posted = LastFrame(1);
  ASSERT_EQ(Post(1070, STDMSG_CAT_DUV, 0, 1, first, 1516), 0);
  ASSERT_EQ(Post(1070, STDMSG_CAT_PNL_OP, 0, 1, {0x00}, 1516), 0);
  ASSERT_EQ(Post(1070, STDMSG_CAT_DUV, 0, 1, second, 1516), 0);
  ASSERT_EQ(Post(1070, STDMSG_CAT_DUV2, 0, 1, dcu_cat, 1516), 0);
  for (int i = 0; i < 4; ++i) Field(Pass);
  const uint32_t a = FrameOf(1, first), b = FrameOf(1, second), c = FrameOf(1, dcu_cat);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(c, 0u) << "category 8 from the menu goes to the processor";
  EXPECT_EQ(a, posted + 2) << "drained in the next pass, on the wire one field later";
  EXPECT_EQ(b, a + 1) << "the foreign category ended the first field's drain";
  EXPECT_EQ(c, b);
  // A menu message whose length runs past what arrived is dropped; the
  // whole one behind it goes out.
  const Bytes cut = {0x03, 0x04, 0x21, 0x92, 0x00, 0x0A}, whole = {0x03, 0x04, 0x21, 0x92, 0x00, 0x0B};
  ASSERT_EQ(Post(1070, STDMSG_CAT_DUV, 0, 1, cut, 16 + 4), 0);
  ASSERT_EQ(Post(1070, STDMSG_CAT_DUV, 0, 1, whole, 1516), 0);
  ASSERT_TRUE(Until([&] { return FrameOf(1, whole) != 0; }, 5));
  EXPECT_EQ(OthersLike(1, whole), 0) << "nothing of the cut message reached the switcher";
}

// Command queue messages that are not whole DUV messages never reach the
// wire; a whole one in the same pass does.
TEST_F(HandlerTest, BadCommandQueueMessagesNeverReachTheWire) {
  StartSim({1});
  duvApl_init();
  ASSERT_TRUE(Active({1}));
  const Bytes cut = {0x03, 0x04, 0x21, 0x92, 0x00, 0x07};    // 6 bytes said, 4 sent
  const Bytes sub1 = {0x03, 0x04, 0x21, 0x92, 0x00, 0x09};   // sub-category 1
  const Bytes whole = {0x03, 0x04, 0x21, 0x92, 0x00, 0x08};
  ASSERT_EQ(Post(1030, STDMSG_CAT_DUV, 0, 1, cut, 16 + 4), 0);
  ASSERT_EQ(Post(1030, STDMSG_CAT_DUV, 1, 1, sub1), 0);
  ASSERT_EQ(Post(1030, STDMSG_CAT_DUV, 0, 1, whole), 0);
  ASSERT_TRUE(Until([&] { return FrameOf(1, whole) != 0; }, 5));
  EXPECT_EQ(OthersLike(1, whole), 0);
}

// A full command queue loses what is posted to it (senders never wait):
// the loss is said in the file log, once per run of refused posts, with
// the first bytes of the first lost packet (here a snapshot store of
// register 6, as the store key queues it), and the run's length once the
// queue takes posts again.
TEST_F(HandlerTest, AFullCommandQueueSaysWhatItLost) {
  TempDir dir;
  ASSERT_EQ(0, flog_open(5, dir.path().c_str(), "handler"));
  const std::string log = dir.path() + "/handler5.log";
  const Bytes store = {0x0A, 0x00, 0x0D, 0xA2, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x06};
  int accepted = 0;
  while (Post(1030, STDMSG_CAT_DUV, 0, 1, store) == 0) ASSERT_LT(++accepted, 100000) << "the queue never filled";
  EXPECT_EQ(Post(1030, STDMSG_CAT_DUV, 0, 1, store), -1);
  auto count = [&](const std::string& needle) {
    int n = 0;
    for (const std::string& l : testutil::Lines(ReadFile(log))) n += l.find(needle) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("cmdq full, lost 0A 00 0D A2 to 1 (16 B)"), 1) << ReadFile(log);
  CmdCtrl_Pass();  // drains the queue (no link: nothing goes out)
  ASSERT_EQ(Post(1030, STDMSG_CAT_DUV, 0, 1, store), 0);
  EXPECT_EQ(count("cmdq takes posts again, 2 lost"), 1) << ReadFile(log);
  ASSERT_EQ(Post(1030, STDMSG_CAT_DUV, 0, 1, store), 0);
  EXPECT_EQ(count("takes posts again"), 1) << "said once per run";
  flog_close();
}

// ---- a silent switcher -------------------------------------------------------------------
TEST_F(HandlerTest, SilentSwitcherIsLostReconnectedAndReadAgain) {
  StartSim({1});
  duvApl_init();
  ASSERT_TRUE(Active({1}));
  for (int i = 0; i < 30; ++i) Field(Pass);
  ASSERT_EQ(special_init_read_flag[0], 0u);
  Reports().clear();
  // Silent until the panel gives the link up: its count of silent fields
  // starts at the last frame its link thread took, which a loaded machine
  // may hand over some fields late.
  sim->GoSilent(1, 1, 1000);
  ASSERT_TRUE(Until([] { return !duvApl_checkHostRaw(1); }, 200)) << "the link is closed after 60 silent fields";
  sim->GoSilent(1, 1, 0);
  EXPECT_EQ(duvApl_getHostStatus(1), DUV_HOST_CONNECT) << "lost: a link request is due";
  // Slot 3 (the DME unit 1 relays) shares the link and is reported down
  // with it.  Which of the two is first depends on when the link's own
  // thread closes it: between two passes both are seen in one, slot 1
  // first; between the two slots' steps of a pass, slot 3 is.
  std::vector<std::pair<int, int>> lost = Reports();
  std::sort(lost.begin(), lost.end());
  EXPECT_EQ(lost, (std::vector<std::pair<int, int>>{{1, 128}, {3, 128}}));
  const size_t before = pk->Reads(1).size();
  ASSERT_TRUE(Active({1}));
  EXPECT_EQ(Reports().back().second, 129);
  // Everything is read again: the special reads, then the ROV3 items from the first.
  auto rov3_reads = [&] {
    size_t n = 0;
    const auto reads = pk->Reads(1);
    for (size_t i = before; i < reads.size(); ++i) n += reads[i].bytes[0] == 0x0A;
    return n;
  };
  ASSERT_TRUE(Until([&] { return rov3_reads() > 48 + 96 + 20; }));
  std::vector<Bytes> again;  // the ROV3 reads (DME reads of slot 3 go between them)
  const auto reads = pk->Reads(1);
  for (size_t i = before; i < reads.size(); ++i)
    if (reads[i].bytes[0] == 0x0A) again.push_back(reads[i].bytes);
  ASSERT_GT(again.size(), 48u + 96u);
  EXPECT_EQ(again[0], Bytes({0x0A, 0x00, 0x05, 0x00, 0x1E, 0x04, 0x01, 0x00}));
  EXPECT_EQ(again[48 + 96], Bytes({0x0A, 0x00, 0x04, 0x80, 0x1E, 0x0D, 0x01})) << "AUX bus 1 first";
}

}  // namespace
