// External bus link: the bus ids of the ME buses, the swap pairs, the
// request ring, the ties of the bus-link setup turned into router requests
// and the crosspoint control message those give on the router bus.
#include <cstring>
#include <vector>

#include "rlnk_if/qwnet_util.h"
#include "rlnk_if/rtr_ctrl.h"
#include "slots/cmd_ctrl_slots.h"
#include "tally/tally_buslink.h"
#include "tally/tally_install.h"
#include "xpt_fixture.h"

namespace {

using namespace xpttest;

uint8_t g_setup[kBusLinkSetupBytes];

class BusLink : public TallyXpt {
 protected:
  void SetUp() override {
    TallyXpt::SetUp();
    RtrCtrl_ResetForTest();
    extBusLink_ResetForTest();
    extBusLinkInit();
    std::memset(g_setup, 0, sizeof g_setup);
    Tally_Links().BusLinkSetup_Get = [](uint8_t* out) {
      std::memcpy(out, g_setup, sizeof g_setup);
      return true;
    };
    me_adr = 2;
    rlnk_snd_flag = 1;
  }
  void TearDown() override {
    RtrCtrl_ResetForTest();
    extBusLink_ResetForTest();
    TallyXpt::TearDown();
  }
  // Matrix m (1..8): the record {16-bit destination base, 16-bit source
  // base}, level-encoded ((level - 1) x 1024 + number), laid out as the
  // 32-bit link value source << 16 | destination, least significant byte
  // first.
  static void Matrix(int m, int dst, int src) {
    const uint32_t v = static_cast<uint32_t>(src) << 16 | static_cast<uint32_t>(dst);
    uint8_t* w = g_setup + 4 * (m - 1);
    for (int i = 0; i < 4; ++i) w[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // Link table t (1..8): switcher crosspoint c (1..300) is router source index s.
  static void Link(int t, int c, int s) { g_setup[32 + 500 * (t - 1) + c - 1] = static_cast<uint8_t>(s); }
  static void Tie(int n, int matrix, int link, int bus, int index) {
    uint8_t* t = g_setup + 4032 + 4 * n;
    t[0] = static_cast<uint8_t>(matrix), t[1] = static_cast<uint8_t>(link);
    t[2] = static_cast<uint8_t>(bus), t[3] = static_cast<uint8_t>(index);
  }
  // The ROV3 crosspoint record of bus n of ME code m at crosspoint c.
  static std::vector<uint8_t> Record(int m, int n, int c) {
    const int v = c * 4;
    return {0x00, 0x07, static_cast<uint8_t>(m), 0x80, 0x00, 0x01, static_cast<uint8_t>(n),
            static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  }
  // The router-bus data of the crosspoint messages on the command queue.
  static std::vector<Bytes> Sent() {
    std::vector<Bytes> out;
    for (const Cmd& c : Commands())
      if (c.category == 8 && c.packet.size() > 5 && c.packet[3] == 16 && c.packet[4] == 128)
        out.emplace_back(c.packet.begin() + 5, c.packet.end());
    return out;
  }
  // Entries set since the start: {level, destination index, source index}.
  static std::vector<std::vector<int>> Set() {
    std::vector<std::vector<int>> out;
    for (int l = 0; l < kRtrLevels; ++l)
      for (int d = 0; d < kRtrPorts; ++d)
        if (routerXptSave[l][d] != 0xFFFF) out.push_back({l, d, routerXptSave[l][d]});
    return out;
  }
};

TEST(BusLinkIds, MeBusesByMeCodeBusAndProgramOutMode) {
  const struct {
    int me, bus, mode, id;
  } cases[] = {
      {1, 0, 0, 1},     {1, 1, 0, 2},     {1, 7, 0, 3},     {1, 12, 0, 10},  {1, 15, 0, 11},  {1, 2, 0, 12},
      {1, 5, 0, 13},    {1, 16, 0, 136},  {1, 21, 0, 143},  {1, 22, 0, 138}, {0, 0, 0, 40},   {0, 2, 0, 51},
      {0, 2, 4, 121},   {0, 6, 4, 122},   {0, 6, 0, -1},    {0, 6, 3, -1},   {1, 3, 4, -1},   {1, 4, 0, -1},
      {2, 13, 0, 18},   {2, 17, 0, 145},  {3, 14, 0, 32},   {3, 23, 0, 155}, {4, 0, 0, 123},  {4, 16, 0, 168},
      {4, 2, 4, 176},   {5, 1, 0, 181},   {5, 15, 0, 190},  {5, 5, 0, 192},  {5, 16, 0, 193}, {5, 21, 0, 200}, {5, 23, 0, 196},
      {5, 6, 4, 202},   {6, 0, 0, -1},    {1, 24, 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.id, extBusLink_MeBusId(c.me, c.bus, c.mode)) << c.me << "," << c.bus;
}

TEST(BusLinkIds, SwappedPairs) {
  uint8_t bus[6] = {}, mp2[6] = {};
  bus[1] = 1;  // ME code 1: buses 0 and 1 exchanged
  bus[4] = 2;  // ME code 4: any non-zero byte swaps the first id only
  mp2[0] = 1;  // ME code 0: its MP2 ids exchanged
  const struct {
    int id, as;
  } cases[] = {{1, 2},     {2, 1},     {123, 124}, {124, 124}, {121, 122}, {122, 121},
               {14, 14},   {15, 15},   {115, 115}, {40, 40},   {3, 3},     {202, 202}};
  for (const auto& c : cases) EXPECT_EQ(c.as, extBusLink_SwapId(c.id, bus, mp2)) << c.id;
}

// Switcher bus 0 of ME code 1 (id 1) at crosspoint 5 tied through matrix
// 1 (destination base 1, source base 1, level 1) and link table 1 (5 ->
// source index 7) to destination index 3: router destination 3 takes
// source 7 and one kind-1 message carries it.
TEST_F(BusLink, TiedMeBusBecomesRouterCrosspointMessage) {
  Matrix(1, 1, 1);
  Link(1, 5, 7);
  Tie(0, 1, 1, 1, 3);
  // The switcher's report through the processor link's ROV3 decoder.
  CmdCtrlSlots_Get().rov3_extBusLinkRequestMe = rov3_extBusLinkRequestMe;
  Answer(1, {0x01, 0x80, 0x00, 0x01, 0x00, 0x00, 0x05});
  CmdCtrlSlots_Get().rov3_extBusLinkRequestMe = nullptr;
  EXPECT_EQ(1, busLinkWptr.load());
  EXPECT_EQ(1u, busLinkReq[0].bus);
  EXPECT_EQ(5, busLinkReq[0].xpt);
  extBusLinkMessageSend();
  EXPECT_EQ(busLinkWptr.load(), busLinkRptr.load());
  EXPECT_EQ((std::vector<std::vector<int>>{{0, 2, 6}}), Set());
  EXPECT_EQ(0xFFFF, routerXptBack[0][2]);
  EXPECT_EQ(2, routerReqSts.load());
  Commands();
  rtrCtrlXptRequestSend();
  const std::vector<Bytes> sent = Sent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ((Bytes{0x00, 0x01, 0x01, 0x02, 0x01, 0x03, 0x00, 0x07}), sent[0]);
  EXPECT_EQ(0, routerReqSts.load());
}

// The matrix record holds the destination base first: destination base
// 11 and source base 1 put crosspoint 5 (source index 7) of the tie with
// destination index 3 on router destination index 11 + 3 - 2 = 12 of
// level 1, from source index 1 + 7 - 2 = 6 (read the other way round it
// would be destination 2 from source 16).
TEST_F(BusLink, MatrixRecordIsDestinationBaseThenSourceBase) {
  const uint8_t record[4] = {11, 0, 1, 0};
  std::memcpy(g_setup, record, sizeof record);
  Link(1, 5, 7);
  Tie(0, 1, 1, 1, 3);
  extBusLinkRequest(1, 5);
  extBusLinkMessageSend();
  EXPECT_EQ((std::vector<std::vector<int>>{{0, 12, 6}}), Set());
}

// Requests that set nothing, each beside one that does (destination 3).
TEST_F(BusLink, RequestsWithoutAUsableTieSetNothing) {
  Matrix(1, 1, 1);
  Matrix(2, 1025, 1);     // destination on level 2, source on level 1
  Matrix(3, 1025, 1025);  // both on level 2
  Matrix(4, 8193, 1);     // beyond the router bus
  Link(1, 5, 7);
  Link(1, 6, 129);  // no source
  Tie(0, 1, 1, 1, 3);
  Tie(1, 2, 1, 2, 3);
  Tie(2, 3, 1, 2, 4);  // the same bus drives this destination as well
  Tie(3, 4, 1, 2, 4);
  Tie(4, 9, 1, 2, 4);    // no matrix 9
  Tie(5, 1, 0, 2, 4);    // no link 0
  Tie(6, 1, 1, 2, 129);  // destination index beyond 128
  const int requests[][2] = {{1, 5}, {2, 5}, {1, 6}, {1, 0}, {1, 301}, {0, 5}, {203, 5}, {3, 5}};
  for (const auto& q : requests) extBusLinkRequest(q[0], q[1]);
  extBusLinkMessageSend();
  // Destination 3 (level 1) from the first tie; from the third, 1025 + 4
  // - 2 = 1027 (level 2, destination index 3) with source 1025 + 7 - 2 =
  // 1030 (level 2, source index 6).
  EXPECT_EQ((std::vector<std::vector<int>>{{0, 2, 6}, {1, 3, 6}}), Set());
}

TEST_F(BusLink, ProtectedDestinationAndInhibitedSourceAreNotSet) {
  Matrix(1, 1, 1);
  Link(1, 5, 7);
  Link(1, 6, 8);
  Tie(0, 1, 1, 1, 3);
  Tie(1, 1, 1, 2, 4);
  {
    std::lock_guard<std::mutex> lk(rlnkt_Mutex());
    Get_p_rlnkt_p(0)[0x1300 + 2] = 1;               // destination 3 protected
    Get_p_rlnkt_p(0)[0x0100 + 4 * 7 + 2] = 0x80;    // source 8 inhibited
  }
  extBusLinkRequest(1, 5);
  extBusLinkRequest(2, 6);
  extBusLinkRequest(2, 5);  // source 7 on destination 4: allowed
  extBusLinkMessageSend();
  EXPECT_EQ((std::vector<std::vector<int>>{{0, 3, 6}}), Set());
}

TEST_F(BusLink, RingHoldsAtMost255Requests) {
  const auto far = Record(7, 0, 5);  // ME code beyond 5
  rov3_extBusLinkRequestMe(far.data());
  const auto none = Record(1, 3, 5);  // bus 3 has no id
  rov3_extBusLinkRequestMe(none.data());
  EXPECT_EQ(0, busLinkWptr.load());
  for (int i = 1; i <= 256; ++i) extBusLinkRequest(1, i);
  EXPECT_EQ(255, busLinkWptr.load());
  EXPECT_EQ(255, busLinkReq[254].xpt);
  extBusLinkMessageSend();
  extBusLinkRequest(1, 9);
  EXPECT_EQ(0, busLinkWptr.load());
  EXPECT_EQ(9, busLinkReq[255].xpt);
}

// 31 changed entries: 30 in the first message; the 31st goes in the same
// pass only after the bus granted another transmission, so here it waits,
// marked, for a later field.  Without a station id nothing goes and the
// status stays set.
TEST_F(BusLink, ThirtyEntriesAMessageAndNothingWithoutStationId) {
  Matrix(1, 1, 1);
  for (int c = 1; c <= 31; ++c) Link(1, c, 2);
  Tie(0, 1, 1, 1, 3);
  for (int n = 1; n < 31; ++n) Tie(n, 1, 1, 1, 3 + n);
  extBusLinkRequest(1, 1);
  me_adr = 0;
  extBusLinkMessageSend();
  EXPECT_EQ(31u, Set().size());
  Commands();
  rtrCtrlXptRequestSend();
  EXPECT_TRUE(Sent().empty());
  EXPECT_NE(0, routerReqSts.load());
  me_adr = 1;
  rtrCtrlXptRequestSend();
  std::vector<Bytes> sent = Sent();
  ASSERT_EQ(1u, sent.size());
  ASSERT_EQ(4u + 30 * 4, sent[0].size());
  EXPECT_EQ((Bytes{0x00, 0xFF, 0x81, 0x01, 0x01, 0x03, 0x00, 0x02}), Bytes(sent[0].begin(), sent[0].begin() + 8));
  EXPECT_EQ(0xFFFF, routerXptBack[0][32]);
  EXPECT_NE(0, routerReqSts.load());
  rlnk_snd_flag = 1;
  rtrCtrlXptRequestSend();
  sent = Sent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ((Bytes{0x00, 0xFF, 0x81, 0x01, 0x01, 33, 0x00, 0x02}), sent[0]);
  EXPECT_EQ(0, routerReqSts.load());
}

// With the live-system network the ties come from its cross-link area.
TEST_F(BusLink, LiveSystemNetworkTies) {
  std::vector<uint8_t> image(kQwnetSetupBusLinkBus + 4 * 64, 0);
  uint8_t* const saved = SetupMasterPanel;
  SetupMasterPanel = image.data();
  Rlnk_Slots().SysConfQWNet_isEnable = [] { return true; };
  auto port = [&](long at, int number, int level) {
    image[at] = static_cast<uint8_t>(number), image[at + 1] = static_cast<uint8_t>(number >> 8);
    image[at + 2] = static_cast<uint8_t>(level);
  };
  port(kQwnetSetupBusLinkMatrix, 2000, 3);      // matrix 1 destination base, level 3
  port(kQwnetSetupBusLinkMatrix + 4, 5000, 3);  // matrix 1 source base
  port(kQwnetSetupBusLinkMatrix + 8, 0xFFFF, 3);  // matrix 2 unset
  port(kQwnetSetupBusLinkMatrix + 12, 10, 3);
  image[kQwnetSetupBusLinkSrc + 300 * 1 + 11] = 4;  // link 2: crosspoint 12 -> source index 4
  const uint8_t ties[2][4] = {{1, 2, 111, 10}, {2, 2, 111, 10}};
  std::memcpy(image.data() + kQwnetSetupBusLinkBus, ties, sizeof ties);
  QwnetUtil_SetProtect(2009, 0);
  extBusLinkRequest(111, 12);
  extBusLinkMessageSend();
  SetupMasterPanel = saved;
  // Destination index 2000 + 10 - 2, source index 5000 + 4 - 2, level 3.
  EXPECT_EQ((std::vector<std::vector<int>>{{2, 2008, 5002}}), Set());
  EXPECT_EQ(2, routerReqSts.load());
}

}  // namespace
