// Router control through the router-bus harness: crosspoint requests into
// the request tables and out as kind-1 packets, crosspoint words, names,
// and the menu reports on this panel's own menu queue.
#include <sys/msg.h>

#include "rlnk_harness.h"
#include "rlnk_if/qwnet_recv.h"
#include "rlnk_if/qwnet_util.h"
#include "rlnk_if/rtr_ctrl.h"

namespace {

using rlnktest::Bytes;
using rlnktest::Harness;

bool g_qwnet = false;
std::vector<Bytes>& MenuQueue() {
  static std::vector<Bytes> q;
  return q;
}

class RtrCtrl : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    RtrCtrl_ResetForTest();
    RtrCtrl_Install();
    g_qwnet = false;
    MenuQueue().clear();
    RlnkSlots& s = Rlnk_Slots();
    s.SysConfQWNet_isEnable = [] { return g_qwnet; };
    s.PnlmainMsgq_SendMenu = [](const void* m, size_t size, int) {
      const uint8_t* body = static_cast<const uint8_t*>(m) + sizeof(long);
      MenuQueue().push_back(Bytes(body, body + size));
      return 0;
    };
    s.sw_xpt_chgresult = nullptr;
    QwnetUtil_Initialize();
    eng_.assign(100000, 0);
    saved_eng_ = SetupMasterEngBuf;
    SetupMasterEngBuf = eng_.data();
  }
  void TearDown() override {
    SetupMasterEngBuf = saved_eng_;
    RtrCtrl_ResetForTest();
    Harness::TearDown();
  }
  static uint8_t* Page(int p) { return Get_p_rlnkt_p(p); }
  // The 16-bit request code of each menu request taken so far, with its size.
  static std::vector<std::pair<int, size_t>> Requests() {
    std::vector<std::pair<int, size_t>> out;
    for (const Bytes& b : MenuQueue()) out.emplace_back(b[15], b.size());
    MenuQueue().clear();
    return out;
  }
  static void Cycle() {
    rtrCtrlMenu_ChkXptSelFlag();
    rtrCtrlMenu_ChkSrcNameFlag();
    rtrCtrlMenu_ChkDstNameFlag();
    rtrCtrlMenu_ChkProtectFlag();
    rtrCtrlMenu_SendStatus();
  }
  std::vector<uint8_t> eng_;
  uint8_t* saved_eng_ = nullptr;
};

// The crosspoint request: what is refused, what lands in the tables.
TEST_F(RtrCtrl, SetXptTable) {
  struct Case {
    bool qwnet;
    int dest, src, levels;
    bool taken;
  };
  Page(0)[0x1300 + 9] = 1;                 // destination 10 protected
  Page(0)[0x0100 + 19 * 4 + 2] = 0x80;     // source 20 refused
  QwnetUtil_SetProtect(9999, 0);
  QwnetUtil_SetProtect(5, 0);
  const Case cases[] = {
      {false, 5, 7, 0x100, false},  // no level among bits 0..7
      {false, 10, 7, 0x01, false},  // protected destination
      {false, 5, 20, 0x01, false},  // refused source
      {false, 1025, 7, 0x01, false}, {false, 5, 1025, 0x01, false}, {false, 0, 7, 0x01, false},
      {false, 5, 7, 0x01, true},     {true, 9999, 9999, 0x80, true},  // QW-NET ranges
      {true, 10000, 5, 0x01, false}, {true, 6, 5, 0x01, false},       // 6 still protected (1)
      {true, 5, 1500, 0x02, true},
  };
  for (const Case& c : cases) {
    RtrCtrl_ResetForTest();
    g_qwnet = c.qwnet;
    rtrCtrlSetXpt(c.dest, c.src, c.levels);
    EXPECT_EQ(c.taken ? 2 : 0, routerReqSts.load()) << c.dest << "," << c.src << "," << c.levels;
  }
  RtrCtrl_ResetForTest();
  g_qwnet = false;
  rtrCtrlSetXpt(3, 9, 0x05);
  EXPECT_EQ(8, routerXptSave[0][2]);
  EXPECT_EQ(8, routerXptSave[2][2]);
  EXPECT_EQ(0, routerXptSave[1][2]);
  EXPECT_EQ(0xFFFF, routerXptBack[0][2]);
  EXPECT_EQ(0xFFFF, routerXptBack[2][2]);
  EXPECT_EQ(0, routerXptBack[1][2]);
  EXPECT_EQ(2, routerReqSts.load());
}

TEST_F(RtrCtrl, CrosspointWord) {
  // Destination 5 on level 2 shows source 5 and is protected.
  Page(0)[0x2000 + 1 * 0x400 + 4 * 2 + 1] = 5;
  Page(0)[0x1300 + 4] = 1;
  EXPECT_EQ(0x4005, rtrCtrlGetXptInfo(5, 2));
  EXPECT_EQ(0x4000, rtrCtrlGetXptInfo(5, 1));
  EXPECT_EQ(0, rtrCtrlGetXptInfo(5, 9));
  EXPECT_EQ(0, rtrCtrlGetXptInfo(5, 0));
  EXPECT_EQ(0, rtrCtrlGetXptInfo(1025, 1));
  // Destination 600, page 1, 12-bit source 0x3FF.
  Page(1)[0x2000 + 87 * 2] = 0x03;
  Page(1)[0x2000 + 87 * 2 + 1] = 0xFF;
  EXPECT_EQ(0x3FF, rtrCtrlGetXptInfo(600, 1));
  // QW-NET: protected (1) until the servers say otherwise.
  g_qwnet = true;
  EXPECT_EQ(0x4000, rtrCtrlGetXptInfo(7, 3));
  QwnetUtil_SetXptNumber(7, 12, 3);
  EXPECT_EQ(0x400C, rtrCtrlGetXptInfo(7, 3));
  QwnetUtil_SetProtect(7, 0);
  EXPECT_EQ(12, rtrCtrlGetXptInfo(7, 3));
  EXPECT_EQ(0, rtrCtrlGetXptInfo(7, 1));
  EXPECT_EQ(0, rtrCtrlGetXptInfo(10000, 1));
}

TEST_F(RtrCtrl, Names) {
  memcpy(Page(0) + 0x0000, "IN\0\0\0\0\0\0", 8);
  memcpy(Page(0) + 0x0008, "LONGTYPENAME", 8);  // 8 characters, no terminator
  char out[17];
  auto src_code = [](int n, uint8_t b0, uint8_t b1) {
    uint8_t* e = Page((n - 1) / 512) + 0x0100 + ((n - 1) % 512) * 4;
    e[0] = b0;
    e[1] = b1;
  };
  src_code(1, 0x01, 0x23);
  rtrCtrlGetTypeNumSrcName(1, out, 16, 0);
  EXPECT_STREQ("IN0123", out);
  rtrCtrlGetTypeNumSrcName(1, out, 16, 1);
  EXPECT_STREQ("IN|0123", out);
  rtrCtrlGetTypeNumSrcName(1, out, 4, 1);
  EXPECT_STREQ("IN|0", out);
  // A digit above 9: invalid, empty.
  src_code(2, 0x0A, 0x23);
  rtrCtrlGetTypeNumSrcName(2, out, 16, 0);
  EXPECT_STREQ("", out);
  // 8-character type name: the result has 13 characters, len 16 copies those only.
  src_code(3, 0x19, 0x99);
  memset(out, 'x', sizeof out);
  rtrCtrlGetTypeNumSrcName(3, out, 16, 1);
  EXPECT_STREQ("LONGTYPE|0999", out);
  // 32-type mode.
  Page(1)[0xFD] = 1;
  src_code(4, 0x02, 0x58);
  rtrCtrlGetTypeNumSrcName(4, out, 16, 0);
  EXPECT_STREQ("IN0600", out);
  rtrCtrlGetTypeNumSrcName(4, out, 16, 1);
  EXPECT_STREQ("IN|0600", out);
  // Numbers past 512 always use 32-type codes; bits 0..10 all 0 read as byte 1 x 256 + byte 0.
  Page(1)[0xFD] = 0;
  src_code(700, 0x00, 0x00);
  rtrCtrlGetTypeNumSrcName(700, out, 16, 0);
  EXPECT_STREQ("", out);
  rtrCtrlGetTypeNumSrcName(0, out, 16, 0);
  EXPECT_STREQ("", out);
  // Description name: 255 falls back to the type-and-number name.
  uint8_t* desc = Get_p_descript();
  ASSERT_NE(nullptr, desc);
  memset(desc, 255, 16);
  rtrCtrlGetDescriptionSrcName(1, out, 16, 0);
  EXPECT_STREQ("IN0123", out);
  memcpy(desc, "CAMERA ONE\0\0\0\0\0\0", 16);
  rtrCtrlGetDescriptionSrcName(1, out, 8, 0);
  EXPECT_STREQ("CAMERA O", out);
  // Destination entries are 5 bytes from 0x0900.
  Page(0)[0x0900 + 4 * 5] = 0x10 | 0x00;
  Page(0)[0x0900 + 4 * 5 + 1] = 0x05;
  memcpy(Page(0) + 0x0008, "OUT\0\0\0\0\0", 8);
  memset(desc + 1024 * 16 + 4 * 16, 255, 16);
  rtrCtrlGetDescriptionDestName(5, out, 16, 1);
  EXPECT_STREQ("OUT|0005", out);
}

// Request sender on the router bus: kind-1 packets with this station's
// head, 30 entries at most, unsent again when the bus refuses.
TEST_F(RtrCtrl, RequestSenderRouterBus) {
  SetId(4);
  Drain();
  rtrCtrlSetXpt(3, 9, 0x01);
  Poll(0x80);
  Poll();
  rtrCtrlXptRequestSend();
  std::vector<Bytes> sent = SentData();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ((Bytes{0, 1, 0x01, 4, 0x01, 0x03, 0x00, 0x09}), sent[0]);
  EXPECT_EQ(0, routerReqSts.load());
  // Nothing changed: nothing sent.
  Poll(0x80);
  Poll();
  rtrCtrlXptRequestSend();
  EXPECT_TRUE(SentData().empty());
  // No permission: the entry is marked unsent and goes with the next cycle.
  rtrCtrlSetXpt(600, 1000, 0x80);
  Poll(0x80);
  rtrCtrlXptRequestSend();
  EXPECT_TRUE(SentData().empty());
  EXPECT_EQ(0xFFFF, routerXptBack[7][599]);
  EXPECT_EQ(2, routerReqSts.load());
  Poll();
  rtrCtrlXptRequestSend();
  sent = SentData();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ((Bytes{0, 1, 0x01, 4, 0x80, 0x58, 0x23, 0xE8}), sent[0]);
  // The master's head, and 31 entries in two packets (each after a permission).
  SetId(1);
  Drain();
  for (int d = 1; d <= 31; ++d) rtrCtrlSetXpt(d, 2, 0x02);
  Poll(0x80);
  Poll();
  rtrCtrlXptRequestSend();
  sent = SentData();
  ASSERT_EQ(1u, sent.size()) << "the second packet waits for its permission";
  EXPECT_EQ(4u + 30 * 4, sent[0].size());
  EXPECT_EQ((Bytes{0, 255, 0x81, 1, 0x02, 0x01, 0x00, 0x02}), Bytes(sent[0].begin(), sent[0].begin() + 8));
  Poll();
  rtrCtrlXptRequestSend();
  sent = SentData();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ((Bytes{0, 255, 0x81, 1, 0x02, 31, 0x00, 0x02}), sent[0]);
  EXPECT_EQ(0, routerReqSts.load());
}

// Request sender with QW-NET: 5-byte change records in groups of 25 on the
// unit's own receive queue.
TEST_F(RtrCtrl, RequestSenderQwnet) {
  g_qwnet = true;
  QwnetRecv_Initialize(kUid);
  for (int d = 1; d <= 26; ++d) QwnetUtil_SetProtect(d, 0);
  for (int d = 1; d <= 26; ++d) rtrCtrlSetXpt(d, 300 + d, 0x04);
  rtrCtrlXptRequestSend();
  QwnetMsg_t m;
  ASSERT_EQ(12 + 125, QwnetRecv_MsgqRecv(&m, kQwnetMsgBody, 0, IPC_NOWAIT));
  EXPECT_EQ(1, m.msg_class);
  EXPECT_EQ(1, m.msg_kind);
  EXPECT_EQ(125, m.data_len);
  EXPECT_EQ((Bytes{0x04, 0x00, 0x01, 0x01, 0x2D}), Bytes(m.data, m.data + 5));
  ASSERT_EQ(12 + 5, QwnetRecv_MsgqRecv(&m, kQwnetMsgBody, 0, IPC_NOWAIT));
  EXPECT_EQ((Bytes{0x04, 0x00, 0x1A, 0x01, 0x46}), Bytes(m.data, m.data + 5));
  EXPECT_EQ(-1, QwnetRecv_MsgqRecv(&m, kQwnetMsgBody, 0, IPC_NOWAIT));
  EXPECT_EQ(0, routerReqSts.load());
  msgctl(QwnetRecv_GetId(), IPC_RMID, nullptr);
}

// A crosspoint result from the bus reaches the menu as a crosspoint
// selection report and then the source list report.
TEST_F(RtrCtrl, ResultReportsOnMenuQueue) {
  SetId(3);
  Receive({0, 255, 0x89, 1, 0x01, 0x05, 0x00, 0x07});
  Cycle();
  const auto r = Requests();
  ASSERT_EQ(2u, r.size());
  EXPECT_EQ(std::make_pair(0x02, size_t{18}), r[0]);
  EXPECT_EQ(std::make_pair(0x04, size_t{18}), r[1]);
  // The message: MENU, GENERIC, sub-type 22, 4 bytes, 0x00 code 0 0.
  Receive({0, 255, 0x89, 1, 0x01, 0x05, 0x00, 0x08});
  Cycle();
  ASSERT_EQ(2u, MenuQueue().size());
  const Bytes& b = MenuQueue()[0];
  int32_t cat, sub, count;
  uint16_t type;
  memcpy(&cat, b.data(), 4);
  memcpy(&sub, b.data() + 4, 4);
  memcpy(&type, b.data() + 8, 2);
  memcpy(&count, b.data() + 10, 4);
  EXPECT_EQ(1, cat);
  EXPECT_EQ(9, sub);
  EXPECT_EQ(22, type);
  EXPECT_EQ(4, count);
  EXPECT_EQ((Bytes{0x00, 0x02, 0, 0}), Bytes(b.begin() + 14, b.end()));
  // The same result again changes nothing: no report.
  MenuQueue().clear();
  Receive({0, 255, 0x89, 1, 0x01, 0x05, 0x00, 0x08});
  Cycle();
  EXPECT_TRUE(Requests().empty());
}

TEST_F(RtrCtrl, ReportRules) {
  struct Case {
    bool qwnet;
    int name_mode;
    void (*set)();
    std::vector<std::pair<int, size_t>> want;
  };
  const Case cases[] = {
      // With QW-NET and name mode 2 a source description change is reported, a destination one is not.
      {true, 2, rtrCtrlMenu_SetSrcDescFlag, {{0x04, 18}, {0x05, 19}}},
      {true, 2, rtrCtrlMenu_SetDstDescFlag, {}},
      {false, 2, rtrCtrlMenu_SetSrcDescFlag, {}},
      {false, 1, rtrCtrlMenu_SetDstDescFlag, {{0x03, 18}}},
      {false, 0, [] { Rlnk_Slots().rtrCtrlMenu_SetSrcBtnFlag(); }, {{0x05, 19}}},
      {false, 0, [] { Rlnk_Slots().rtrCtrlMenu_SetDstBtnFlag(); }, {{0x03, 18}}},
      {false, 0, [] { Rlnk_Slots().rtrCtrlMenu_SetSrcLstFlag(); }, {{0x04, 18}}},
      {false, 0, rtrCtrlMenu_SetProtectFlag, {}},  // nothing changed
  };
  for (const Case& c : cases) {
    RtrCtrl_ResetForTest();
    g_qwnet = c.qwnet;
    eng_[kRtrNameModeOffset] = static_cast<uint8_t>(c.name_mode);
    c.set();
    Cycle();
    EXPECT_EQ(c.want, Requests()) << c.qwnet << " mode " << c.name_mode;
  }
  // Protect: router bus page bytes, QW-NET table.
  RtrCtrl_ResetForTest();
  g_qwnet = false;
  Page(1)[0x1300 + 3] = 1;
  rtrCtrlMenu_SetProtectFlag();
  Cycle();
  EXPECT_EQ((std::vector<std::pair<int, size_t>>{{0x07, 18}}), Requests());
  g_qwnet = true;
  QwnetUtil_SetProtect(40, 0);
  rtrCtrlMenu_SetProtectFlag();
  Cycle();
  EXPECT_EQ((std::vector<std::pair<int, size_t>>{{0x07, 18}}), Requests());
  rtrCtrlMenu_SetProtectFlag();
  Cycle();
  EXPECT_TRUE(Requests().empty());
  // Source type names changed on the bus.
  g_qwnet = false;
  memcpy(Page(0), "VTR", 3);
  rtrCtrlMenu_SetSrcTypeFlag();
  Cycle();
  EXPECT_EQ((std::vector<std::pair<int, size_t>>{{0x04, 18}, {0x05, 19}}), Requests());
}

// A type name or mode byte change reaches both the source and the
// destination buttons, whichever check runs first: each check keeps its
// own copy of what it last reported.
TEST_F(RtrCtrl, TypeNameAndModeChangesReachSourcesAndDestinations) {
  using Reqs = std::vector<std::pair<int, size_t>>;
  const Reqs both = {{0x03, 18}, {0x04, 18}, {0x05, 19}};
  struct Case {
    const char* name;
    void (*change)();
  } cases[] = {
      {"type name of page 0", [] { memcpy(Page(0), "VTR", 3); }},
      {"type name of page 1", [] { memcpy(Page(1) + 16, "CAM", 3); }},
      {"mode byte", [] { Page(1)[0x00FD] = 1; }},
  };
  for (const Case& c : cases) {
    RtrCtrl_ResetForTest();
    c.change();
    rtrCtrlMenu_SetSrcTypeFlag();
    rtrCtrlMenu_SetDstTypeFlag();
    Cycle();
    EXPECT_EQ(both, Requests()) << c.name;
    // Seen: the same flags again report nothing.
    rtrCtrlMenu_SetSrcTypeFlag();
    rtrCtrlMenu_SetDstTypeFlag();
    Cycle();
    EXPECT_TRUE(Requests().empty()) << c.name;
  }
  // The destination check alone still sees a change the source check took
  // in an earlier cycle.
  RtrCtrl_ResetForTest();
  memcpy(Page(0) + 32, "MON", 3);
  rtrCtrlMenu_SetSrcTypeFlag();
  Cycle();
  EXPECT_EQ((Reqs{{0x04, 18}, {0x05, 19}}), Requests());
  rtrCtrlMenu_SetDstTypeFlag();
  Cycle();
  EXPECT_EQ((Reqs{{0x03, 18}}), Requests());
}

}  // namespace
