// ES-Bus digital carts: the messages with their header and checksum, the
// answer decoder, one transaction at a time, and the port sense with its
// list, open and ID request steps, in lockstep against answers worked by
// hand (the test plays the cart).
#include <algorithm>

#include "common/msgq.h"
#include "dcu_fixture.h"
#include "timeline/timeline.h"
#include "timeline_dev/tl_esbus.h"

namespace {
struct EsbusRig {
  static inline EsbusRig* cur = nullptr;
  std::vector<std::string> calls;
};

// An answer: header 83 05 82 81 00, type 2, N, B0, code, zeros, with the
// given bytes placed and the given checksum after the N bytes.
struct Place {
  size_t at;
  Bytes bytes;
};
Bytes DataMsg(uint8_t code, uint8_t n, std::initializer_list<Place> places, uint8_t checksum) {
  // Sized once (GCC 12 at -O2 warns a false bound on growing a vector
  // made from a list).
  const uint8_t head[] = {0x83, 0x05, 0x82, 0x81, 0x00, 0x02, n, 0xB0, code};
  Bytes m(7 + n, 0);
  std::copy(head, head + std::min<size_t>(sizeof head, m.size()), m.begin());
  for (const Place& p : places) std::copy(p.bytes.begin(), p.bytes.end(), m.begin() + static_cast<long>(p.at));
  m.push_back(checksum);
  return m;
}
// The same with the checksum worked out here (lockstep scripts).
Bytes DataMsgSum(uint8_t code, uint8_t n, std::initializer_list<Place> places) {
  Bytes m = DataMsg(code, n, places, 0);
  uint8_t sum = n;
  for (size_t i = 7; i < m.size() - 1; ++i) sum = static_cast<uint8_t>(sum + m[i]);
  m.back() = static_cast<uint8_t>(0x100 - sum);
  return m;
}
Bytes TypeMsg(uint8_t type) { return {0x83, 0x05, 0x82, 0x81, 0x00, type}; }
Bytes Text(const char* s) { return Bytes(s, s + strlen(s)); }

const Bytes kAck = TypeMsg(4), kNak = TypeMsg(5), kEnd = TypeMsg(7);
const Bytes kBreakPoll = {0x81, 0x01, 0x82, 0x81, 0x00};
const Bytes kPlay = {0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x44, 0x1A};
const Bytes kCartStatusReq = {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x28, 0x36};
const Bytes kTimerReq = {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x36, 0x28};
const Bytes kCartInfoReq = {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x24, 0x3A};
// Cart status: play state 1, text "0.3007  INTRO" padded with blanks.
const Bytes kStatusIntro = {0x83, 0x05, 0x82, 0x81, 0x00, 0x02, 0x1C, 0xB0, 0x28, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x01, 0x30, 0x2E, 0x33, 0x30, 0x30, 0x37, 0x20, 0x20, 0x49,
                            0x4E, 0x54, 0x52, 0x4F, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x37};
const Bytes kTimer1234 = {0x83, 0x05, 0x82, 0x81, 0x00, 0x02, 0x06, 0xB0, 0x36, 0x01, 0x02, 0x03, 0x04, 0x0A};

class EsbusTest : public DcuFixture {
 protected:
  static constexpr int kPort = 5, kDevice = 4;
  void SetUp() override {
    DcuFixture::SetUp();
    EsbusRig::cur = &er;
    rig.portOf[kDevice] = kPort;
    rig.setup[kPort][1] = DCU_DEV_ESBUS;
    TlDevLinks& l = TlDev_Links();
    l.esbus_deviceSense = esbus_deviceSense;
    l.esbus_recvMessage = esbus_recvMessage;
    l.DEV_vtrStatusTallyRequest = [](int d) { EsbusRig::cur->calls.push_back("status tally " + std::to_string(d)); };
    l.DEV_vtrCurTimeTallyRequest = [](int d) { EsbusRig::cur->calls.push_back("time tally " + std::to_string(d)); };
    saved_q = timeline_msgq_id;
    timeline_msgq_id = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    TLKF_DcuLocalInit();
  }
  void TearDown() override {
    if (timeline_msgq_id >= 0) msgctl(timeline_msgq_id, IPC_RMID, nullptr);
    timeline_msgq_id = saved_q;
    DcuFixture::TearDown();
    EsbusRig::cur = nullptr;
  }
  DcuDevInf_t& Dev() { return dcuUntInf[0].dev[kPort]; }
  EsbusCartInf_t& Cart() { return DigiCartInf[kDevice]; }
  void UnitReady() {
    rig.up[0] = true;
    Field();
    Bytes f0(18, 0);
    f0[0] = 0x05, f0[2] = 15, f0[4] = 0xF0;
    Answer(1, f0);
    while (!(dcuUntInf[0].flags & DCU_UNIT_READY)) Field();
    Sent();
  }
  // A ready cart at address index 1, its sense polling (step 5).
  void ReadyCart() {
    UnitReady();
    Dev().devFlags = kDevReady;
    Dev().senseStep = 5;
    Cart().address = 1;
  }
  // The payloads sent for the port since the last call.
  std::vector<Bytes> Sent() {
    TLKF_DcuSendCommand();
    std::vector<Bytes> out;
    for (size_t i = seen; i < rig.sent.size(); ++i) {
      const DcuSent& s = rig.sent[i];
      if (s.frame.size() > 6 && s.frame[3] == 0x40 + kPort) out.push_back(Bytes(s.frame.begin() + 6, s.frame.end()));
    }
    seen = rig.sent.size();
    return out;
  }
  std::vector<Bytes> Step() {
    Field();
    return Sent();
  }
  // One field of the file part: the sense's polls are answered (an idle
  // cart, no cut, stopped; the timer) and left out of what it gives.
  std::vector<Bytes> FileStep() {
    std::vector<Bytes> out;
    for (const Bytes& b : Step()) {
      if (b == kCartStatusReq)
        Reply(DataMsgSum(0x28, 28, {}));
      else if (b == kTimerReq)
        Reply(kTimer1234);
      else
        out.push_back(b);
    }
    return out;
  }
  // The cart's answer through the DCU's answer frame with its flag byte.
  void Reply(const Bytes& answer, uint8_t flag = 0) {
    const size_t len = answer.size() + 3;
    Bytes f = {0x05, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), static_cast<uint8_t>(0x40 + kPort),
               0xC8, flag};
    f.insert(f.end(), answer.begin(), answer.end());
    Answer(1, f);
  }
  std::vector<std::pair<int, int>> Posted() {
    std::vector<std::pair<int, int>> out;
    StdMsg_QueueMessage m{};
    while (msgrcv(timeline_msgq_id, &m, sizeof m.body, 0, IPC_NOWAIT) >= 0)
      out.push_back({m.body.sub_category, m.body.payload[0]});
    return out;
  }
  static std::string Str(const char* s, size_t n) { return std::string(s, strnlen(s, n)); }

  EsbusRig er;
  int saved_q = -1;
  size_t seen = 0;
};
}  // namespace

// ---- messages ----

TEST_F(EsbusTest, MessagesCarryHeaderAndChecksum) {
  ReadyCart();
  struct Case {
    const char* what;
    int (*send)(int unit, int port);
    Bytes want;
  };
  static const Case kCases[] = {
      {"play", [](int u, int p) { return esbus_snd_play(0, u, p); }, kPlay},
      {"stop", [](int u, int p) { return esbus_snd_stop(0, u, p); },
       {0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x6C, 0xF2}},
      {"record", [](int u, int p) { return esbus_snd_rec(0, u, p); },
       {0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x48, 0x16}},
      {"cut 0.3123", [](int u, int p) { return esbus_snd_getCutInfo(0, u, p, 0, EsbusCutId(0, 3, 123)); },
       {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x06, 0xA0, 0x1C, 0x7B, 0x00, 0x03, 0x00, 0xC0}},
      {"select and play 1.3123",
       [](int u, int p) { return esbus_snd_select(0, u, p, 2, EsbusCutId(1, 3, 123), 0xFF); },
       {0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x08, 0xA0, 0x50, 0x02, 0x7B, 0x00, 0x03, 0x01, 0xFF, 0x88}},
      {"cart information", [](int u, int p) { return esbus_snd_getCartInfo(0, u, p); }, kCartInfoReq},
      {"directory 0.S", [](int u, int p) { return esbus_snd_getDirectoryInfo(0, u, p, EsbusCutId(0, 10, 0)); },
       {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x06, 0xA0, 0x30, 0x00, 0x00, 0x0A, 0x00, 0x20}},
      {"stack 0.S005", [](int u, int p) { return esbus_snd_getStackInfo(0, u, p, EsbusCutId(0, 10, 5), 0); },
       {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x08, 0xA0, 0x34, 0x05, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x15}},
      {"cart status", [](int u, int p) { return esbus_snd_getCartStatus(2, u, p); }, kCartStatusReq},
      {"timer", [](int u, int p) { return esbus_snd_getTimerInfo(2, u, p); }, kTimerReq},
      {"break and poll", [](int u, int p) { return esbus_snd_breakPoll(0, u, p); }, kBreakPoll},
  };
  for (const Case& c : kCases) {
    Cart().busy = 0;
    EXPECT_EQ(ESBUS_SENT, c.send(0, kPort)) << c.what;
    EXPECT_EQ(std::vector<Bytes>{c.want}, Sent()) << c.what;
  }
  // The last address index: select 0xBE, poll 0xBF.
  Cart().busy = 0;
  Cart().address = 32;
  esbus_snd_play(0, 0, kPort);
  esbus_snd_breakPoll(0, 0, kPort);
  EXPECT_EQ((std::vector<Bytes>{{0x83, 0x01, 0x82, 0xBE, 0x00, 0x02, 0x02, 0xA0, 0x44, 0x1A},
                                {0x81, 0x01, 0x82, 0xBF, 0x00}}),
            Sent());
}

TEST_F(EsbusTest, BuildersAndRefusals) {
  uint8_t m[64] = {};
  const EsbusCmdRow_t* row = nullptr;
  EXPECT_EQ(10, esbus_make_common_cmd(m, 0x44, &row));
  ASSERT_NE(nullptr, row);
  EXPECT_EQ(0, row->response);
  EXPECT_EQ((Bytes{0x02, 0x02, 0xA0, 0x44, 0x1A}), Bytes(m + 5, m + 10));
  EXPECT_EQ(14, esbus_make_argID_cmd(m, 0x1C, &row, EsbusCutId(0, 3, 123)));
  EXPECT_EQ(1, row->response);
  EXPECT_EQ((Bytes{0x02, 0x06, 0xA0, 0x1C, 0x7B, 0x00, 0x03, 0x00, 0xC0}), Bytes(m + 5, m + 14));
  EXPECT_EQ(ESBUS_BAD_COMMAND, esbus_make_common_cmd(m, 0x42, &row));
  EXPECT_EQ(nullptr, row);

  // No device on port 6; busy; bad arguments; no send buffer.
  ReadyCart();
  EXPECT_EQ(ESBUS_NO_DEVICE, esbus_snd_play(0, 0, 6));
  EXPECT_EQ(ESBUS_BAD_COMMAND, esbus_snd_getCutInfo(0, 0, kPort, 1, 0));
  EXPECT_EQ(ESBUS_BAD_COMMAND, esbus_snd_select(0, 0, kPort, 3, 0, 0));
  EXPECT_EQ(0, Cart().busy);
  EXPECT_TRUE(Sent().empty());
  int polls = 0;
  while (esbus_snd_getTimerInfo(2, 0, kPort) == ESBUS_SENT && polls < 100) ++polls;
  EXPECT_EQ(kDcuListL, polls);
  EXPECT_EQ(ESBUS_NO_BUFFER, esbus_snd_getCartInfo(2, 0, kPort));
  // Busy was set before the buffer was asked for: it stays so.
  EXPECT_EQ(1, Cart().busy);
  EXPECT_EQ(ESBUS_BUSY, esbus_snd_play(0, 0, kPort));
}

TEST_F(EsbusTest, CutIdTextsAndValues) {
  struct Case {
    const char* text;
    int result;
    uint32_t id;
  };
  static const Case kCases[] = {
      {"0.S005", 0, EsbusCutId(0, 10, 5)},   {"1.3123", 0, EsbusCutId(1, 3, 123)},
      {"0.3007 play", 0, EsbusCutId(0, 3, 7)}, {"0.3A07", -3, 0}, {"0.312", -3, 0}, {"X.3123", -3, 0},
      {"0.s005", -3, 0},
  };
  for (const Case& c : kCases) {
    uint32_t id = 0xDEADBEEF;
    EXPECT_EQ(c.result, esbus_trans_ID_asc2hex(&id, c.text)) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(c.id, id) << c.text;
    }
  }
  char out[8];
  esbus_trans_ID_hex2asc(EsbusCutId(1, 3, 123), out, ' ');
  EXPECT_EQ("1.3123  ", std::string(out, 8));
  esbus_trans_ID_hex2asc(EsbusCutId(0, 10, 5), out, 'L');
  EXPECT_EQ("0.S005L ", std::string(out, 8));
  esbus_trans_ID_hex2asc(EsbusCutId(2, 11, 42), out, 'R');
  EXPECT_EQ("?.?042R ", std::string(out, 8));

  const uint8_t in[4] = {1, 2, 59, 29};
  uint8_t bcd[4];
  esbus_conv_hex2bcd(in, bcd, 0);
  EXPECT_EQ((Bytes{0x01, 0x02, 0x59, 0x29}), Bytes(bcd, bcd + 4));
  esbus_conv_hex2bcd(in, bcd, 1);
  EXPECT_EQ((Bytes{0x01, 0x02, 0x59, 0x00}), Bytes(bcd, bcd + 4));
  esbus_conv_hex2bcd(in, bcd, 2);
  EXPECT_EQ((Bytes{0, 0, 0, 0}), Bytes(bcd, bcd + 4));

  struct Play {
    const char* name;
    int want;
  };
  static const Play kPlays[] = {{"0.3007 play", 1}, {"0.3007 PLAY", 1}, {"0.3007 Play", 0},
                                {"0.3007 play ", 0}, {"0.3007 cue.", 0}, {"0.3007", 0}};
  for (const Play& p : kPlays) EXPECT_EQ(p.want, esbus_check_PlayMode(p.name)) << p.name;
}

// ---- answers and transactions ----

TEST_F(EsbusTest, CommandTransactionAckThenPoll) {
  ReadyCart();
  ASSERT_EQ(ESBUS_SENT, esbus_snd_play(0, 0, kPort));
  EXPECT_EQ(std::vector<Bytes>{kPlay}, Sent());
  EXPECT_EQ(1, ReqStatus[kDevice]);
  EXPECT_EQ(1, Cart().busy);
  EXPECT_EQ(1, Cart().result);
  EXPECT_EQ(ESBUS_BUSY, esbus_snd_stop(0, 0, kPort));
  Reply(kAck);
  EXPECT_EQ(std::vector<Bytes>{kBreakPoll}, Sent());
  EXPECT_EQ(0, ReqStatus[kDevice]);
  EXPECT_EQ(1, Cart().busy);
  Reply(kEnd);
  EXPECT_EQ(0, Cart().busy);
  EXPECT_EQ(0, Cart().result);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(ESBUS_SENT, esbus_snd_stop(0, 0, kPort));
}

TEST_F(EsbusTest, RequestTransactionDataThenPoll) {
  ReadyCart();
  Dev().area.idReqStep = 2;
  ASSERT_EQ(ESBUS_SENT, esbus_snd_getCutInfo(0, 0, kPort, 0, EsbusCutId(1, 3, 123)));
  Sent();
  EXPECT_EQ(2, ReqStatus[kDevice]);
  // Cut 1.3123, duration bytes 0 1 30 12, title "OPENING TITLES".
  Reply(DataMsg(0x1C, 72, {{9, {0x7B, 0x00, 0x03, 0x01}}, {18, {0, 1, 30, 12}}, {63, Text("OPENING TITLES  ")}},
                0xFD));
  EXPECT_EQ(std::vector<Bytes>{kBreakPoll}, Sent());
  EXPECT_EQ(0, ReqStatus[kDevice]);
  const TlIdListEnt_t& e = Dev().area.idReqFound;
  EXPECT_EQ("1.3123  OPENING TITLES  ", std::string(e.name, 24));
  EXPECT_EQ(-1, e.value[0]);
  EXPECT_EQ(-1, e.value[1]);
  uint8_t v2[4];
  memcpy(v2, &e.value[2], 4);
  EXPECT_EQ((Bytes{0x00, 0x01, 0x30, 0x12}), Bytes(v2, v2 + 4));
  EXPECT_EQ(1ull << 3, Dev().area.idReqFlags);
  Reply(kAck);
  EXPECT_EQ(0, Cart().busy);
  EXPECT_EQ(0, Cart().result);
  EXPECT_EQ((1ull << 3) | (1ull << 30), Dev().area.idReqFlags);
}

TEST_F(EsbusTest, FailedTransactions) {
  ReadyCart();
  struct Case {
    const char* what;
    Bytes answer;
    uint8_t flag;
  };
  // A zero-length answer (the DCU link hands over none such itself).
  ASSERT_EQ(ESBUS_SENT, esbus_snd_getCartInfo(0, 0, kPort));
  Sent();
  esbus_recvMessage(&Dev(), 0, nullptr, 0, 0, kPort, kDevice);
  EXPECT_EQ(0, ReqStatus[kDevice]);
  EXPECT_EQ(0, Cart().busy);
  EXPECT_EQ(2, Cart().result);
  const Case kCases[] = {
      {"DCU error 3 (checksum)", {0x83, 0x05, 0x82, 0x81, 0x03}, 0x80},
      {"bad checksum", {0x83, 0x05, 0x82, 0x81, 0x00, 0x02, 0x06, 0xB0, 0x36, 0x01, 0x02, 0x03, 0x04, 0x0B}},
      {"shorter than N", {0x83, 0x05, 0x82, 0x81, 0x00, 0x02, 0x06, 0xB0, 0x36, 0x01, 0x02}},
  };
  for (const Case& c : kCases) {
    Cart().busy = 0;
    ASSERT_EQ(ESBUS_SENT, esbus_snd_getCartInfo(0, 0, kPort)) << c.what;
    Sent();
    Reply(c.answer, c.flag);
    EXPECT_EQ(0, ReqStatus[kDevice]) << c.what;
    EXPECT_EQ(0, Cart().busy) << c.what;
    EXPECT_EQ(2, Cart().result) << c.what;
    EXPECT_TRUE(Sent().empty()) << c.what;
  }
  // A NAK: break and poll; the answer to the poll (another NAK) fails it.
  Dev().area.openStep = 2;
  ASSERT_EQ(ESBUS_SENT, esbus_snd_stop(1, 0, kPort));
  Sent();
  Reply(kNak);
  EXPECT_EQ(std::vector<Bytes>{kBreakPoll}, Sent());
  EXPECT_EQ(1, Cart().busy);
  Reply(kNak);
  EXPECT_EQ(0, Cart().busy);
  EXPECT_EQ(2, Cart().result);
  EXPECT_EQ(1ull << 31, Dev().area.openFlags);
  EXPECT_NE(std::string::npos, Log().find("ES-Bus port 5: DCU error 3"));
}

TEST_F(EsbusTest, AnswerDecoding) {
  ReadyCart();
  Dev().area.idListStep = 3;
  Reply(DataMsg(0x24, 18, {{9, {1, 2, 3, 4, 5}}, {14, {1}}, {15, {9}}, {17, {1, 2, 3, 4, 5, 6, 7, 8}}}, 0xDD));
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5}), Bytes(Cart().cartInfo, Cart().cartInfo + 5));
  EXPECT_EQ(1, Cart().stackMask);
  EXPECT_EQ(9, Cart().cartByte15);
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8}), Bytes(Cart().cartBytes17, Cart().cartBytes17 + 8));
  EXPECT_EQ(1ull << 0, Dev().area.idListFlags);
  // A poll's answer asks no break and poll.
  EXPECT_TRUE(Sent().empty());

  // Stack information: type 'L' for byte 15 = 1, the title from byte 18,
  // the duration of bytes 34 to 36 and a 0 byte.
  TlIdListEnt_t list[2] = {};
  Dev().area.idListStep = 11;
  Dev().area.idList = list;
  Dev().area.idCount = 1;
  Reply(DataMsg(0x34, 30, {{9, {0x05, 0x00, 0x0A, 0x00}}, {15, {1}}, {18, Text("JINGLE A        ")}, {34, {1, 2, 59}}},
                0x96));
  EXPECT_EQ("0.S005L JINGLE A        ", std::string(list[1].name, 24));
  uint8_t v2[4];
  memcpy(v2, &list[1].value[2], 4);
  EXPECT_EQ((Bytes{0x01, 0x02, 0x59, 0x00}), Bytes(v2, v2 + 4));
  EXPECT_EQ((1ull << 0) | (1ull << 4), Dev().area.idListFlags);
  Dev().area.idList = nullptr;

  // Timer: the current time and its tally on a change only.
  Reply(kTimer1234);
  Reply(kTimer1234);
  EXPECT_EQ((Bytes{1, 2, 3, 4}), Bytes(Dev().area.curTime, Dev().area.curTime + 4));
  EXPECT_EQ(std::vector<std::string>{"time tally 4"}, er.calls);
  EXPECT_TRUE(Dev().ansFlags & (1ull << 5));
}

TEST_F(EsbusTest, CartStatusNamesTheCut) {
  ReadyCart();
  memcpy(Dev().area.curFileName, "0.1001  OLD", 12);
  Reply(kStatusIntro);
  EXPECT_EQ("0.3007  INTRO", Str(Dev().area.curFileName, 24));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{56, kDevice}}), Posted());
  EXPECT_EQ(1, Dev().area.status[0]);
  // Play state 1 (not 0) clears the clip state the name set to 2.
  EXPECT_EQ(0, Dev().area.status[1]);
  EXPECT_EQ(std::vector<std::string>{"status tally 4"}, er.calls);
  EXPECT_EQ("0.3007  INTRO       ", Str(Cart().statusText, 21));
  // The same text again: no new name, no tally.
  er.calls.clear();
  Reply(kStatusIntro);
  EXPECT_TRUE(Posted().empty());
  EXPECT_TRUE(er.calls.empty());

  // Stopped with a new cut (play state 0): clip state 2 stays.
  Reply(DataMsgSum(0x28, 28, {{14, {0}}, {15, Text("1.S010 JINGLE       ")}}));
  EXPECT_EQ("1.S010  JINGLE", Str(Dev().area.curFileName, 24));
  EXPECT_EQ(0, Dev().area.status[0]);
  EXPECT_EQ(2, Dev().area.status[1]);
  // An ID without a title changes nothing; a text that is no ID clears it.
  Posted();
  Reply(DataMsgSum(0x28, 28, {{14, {0}}, {15, Text("0.4004              ")}}));
  EXPECT_EQ("1.S010  JINGLE", Str(Dev().area.curFileName, 24));
  EXPECT_TRUE(Posted().empty());
  Reply(DataMsgSum(0x28, 28, {{14, {0}}, {15, Text("NO CART             ")}}));
  EXPECT_EQ("", Str(Dev().area.curFileName, 24));
  EXPECT_EQ(0, Dev().area.status[1]);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{56, kDevice}}), Posted());
}

// ---- the port pass ----

TEST_F(EsbusTest, SenseStartsPollsAndRestarts) {
  UnitReady();
  TLDCU_PortTrigger(kPort);
  EXPECT_EQ(std::vector<Bytes>{kCartStatusReq}, Step());
  EXPECT_EQ(3, Dev().senseStep);
  EXPECT_EQ(1, Cart().address);
  EXPECT_EQ((std::vector<std::string>{"status tally 4", "time tally 4"}), er.calls);
  EXPECT_TRUE(Step().empty());
  Reply(kStatusIntro);
  Field();
  EXPECT_EQ(4, Dev().senseStep);
  er.calls.clear();
  Field();
  EXPECT_EQ(5, Dev().senseStep);
  EXPECT_TRUE(Dev().devFlags & kDevReady);
  EXPECT_EQ((std::vector<std::string>{"status tally 4", "time tally 4"}), er.calls);
  Sent();
  // Step 5: timer requests on parity 0, a cart status every fourth pass
  // on parity 1; each answered.
  std::vector<Bytes> polls;
  for (int i = 0; i < 16; ++i) {
    const auto s = Step();
    for (const Bytes& b : s) Reply(b == kTimerReq ? kTimer1234 : kStatusIntro);
    polls.insert(polls.end(), s.begin(), s.end());
  }
  EXPECT_EQ(8, std::count(polls.begin(), polls.end(), kTimerReq));
  EXPECT_EQ(2, std::count(polls.begin(), polls.end(), kCartStatusReq));
  EXPECT_EQ(5, Dev().senseStep);
  // Silence: after 100 fields without an answer the sense starts again.
  int fields = 0;
  while (Dev().senseStep == 5 && fields < 200) {
    Step();
    ++fields;
  }
  // The last answers were taken on the first silent pass.
  EXPECT_EQ(102, fields);
  EXPECT_EQ(1, Dev().senseStep);
  EXPECT_EQ(std::vector<Bytes>{kCartStatusReq}, Step());
  EXPECT_FALSE(Dev().devFlags & kDevReady);
  EXPECT_EQ(3, Dev().senseStep);
}

TEST_F(EsbusTest, BusyTransactionRestartsTheSenseAfter300Fields) {
  UnitReady();
  TLDCU_PortTrigger(kPort);
  Step();
  Reply(kStatusIntro);
  Field();
  Field();
  ASSERT_EQ(5, Dev().senseStep);
  ASSERT_EQ(ESBUS_SENT, esbus_snd_play(0, 0, kPort));
  Sent();
  // No polls while the play waits for its ACK.
  int fields = 0;
  while (Dev().senseStep == 5 && fields < 400) {
    EXPECT_TRUE(Step().empty() || Dev().senseStep != 5);
    ++fields;
  }
  EXPECT_EQ(301, fields);
  EXPECT_EQ(1, Cart().busy);
  // The restart clears the busy byte and the transaction's wait.
  EXPECT_EQ(std::vector<Bytes>{kCartStatusReq}, Step());
  EXPECT_EQ(0, Cart().busy);
  EXPECT_EQ(0, ReqStatus[kDevice]);
}

TEST_F(EsbusTest, ListOfOneStackWithTwoCuts) {
  ReadyCart();
  TlIdListEnt_t list[4] = {};
  Dev().area.idList = list;
  Dev().area.idListStep = 1;
  int dirRequests = 0, cutRequests = 0, fields = 0;
  std::vector<Bytes> others;
  while (Dev().area.idListStep != 0 && fields < 200) {
    ++fields;
    for (const Bytes& b : FileStep()) {
      if (b == kBreakPoll) {  // the transaction ends
        Reply(kEnd);
        continue;
      }
      ASSERT_GE(b.size(), 9u);
      switch (b[8]) {
        case 0x24:
          Reply(DataMsgSum(0x24, 18, {{14, {1}}}));
          break;
        case 0x30: {
          ++dirRequests;
          // Directory number 0 (index 1) holds cuts 5 and 7.
          if (b[11] == 0)
            Reply(DataMsgSum(0x30, 145, {{9, {2, 0}}, {11, Text("NEWS")}, {27, {0xA0}}}));
          else
            Reply(DataMsgSum(0x30, 145, {}));
          break;
        }
        case 0x1C:
          ++cutRequests;
          Reply(DataMsgSum(0x1C, 72, {{9, {b[9], b[10], b[11], b[12]}}, {63, Text("CUT")}}));
          break;
        default: others.push_back(b);
      }
    }
  }
  EXPECT_EQ(11, dirRequests);
  EXPECT_EQ(2, cutRequests);
  EXPECT_TRUE(others.empty());
  EXPECT_EQ(0, Dev().area.idListResult);
  EXPECT_EQ(2, Dev().area.idCount);
  EXPECT_EQ(2, Dev().area.idMax);
  EXPECT_EQ("0.0005  CUT", Str(list[0].name, 24));
  EXPECT_EQ("0.0007  CUT", Str(list[1].name, 24));
  EXPECT_TRUE(Dev().fileEvtFlags & (1ull << 3));
  EXPECT_TRUE(Dev().fileEvtFlags & (1ull << 2));
}

TEST_F(EsbusTest, PlayWhileAListTransactionRunsIsRefused) {
  ReadyCart();
  Dev().area.idListStep = 2;
  EXPECT_EQ(std::vector<Bytes>{kCartInfoReq}, FileStep());
  EXPECT_EQ(ESBUS_BUSY, esbus_snd_play(0, 0, kPort));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(EsbusTest, ListWithoutStacksOrAnswerFails) {
  ReadyCart();
  Dev().area.idListStep = 2;
  FileStep();
  Reply(DataMsgSum(0x24, 18, {{14, {0}}}));
  Reply(kEnd);
  Field();
  EXPECT_EQ(0, Dev().area.idListStep);
  EXPECT_EQ(2, Dev().area.idListResult);
  // No answer at all: the list waits 99 fields, then fails.
  Dev().fileEvtFlags = 0;
  Dev().area.idListStep = 2;
  Cart().busy = 0;
  FileStep();
  int fields = 0;
  while (Dev().area.idListStep != 0 && fields < 200) {
    FileStep();
    ++fields;
  }
  EXPECT_EQ(100, fields);
  EXPECT_EQ(2, Dev().area.idListResult);
  EXPECT_EQ(1ull << 3, Dev().fileEvtFlags);
}

TEST_F(EsbusTest, OpenStopsThenSelectsTheCut) {
  ReadyCart();
  memcpy(Dev().area.openName, "0.3007", 7);
  Dev().area.openStep = 1;
  EXPECT_EQ((std::vector<Bytes>{{0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x02, 0xA0, 0x6C, 0xF2}}), FileStep());
  EXPECT_EQ(1, Dev().area.status[1]);
  Reply(kAck);
  EXPECT_EQ(std::vector<Bytes>{kBreakPoll}, Sent());
  Reply(kAck);  // the answer to the poll
  // Select mode 2, cue only: ID 0.3007 = 07 00 03 00.
  EXPECT_EQ((std::vector<Bytes>{{0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x08, 0xA0, 0x50, 0x02, 0x07, 0x00, 0x03, 0x00,
                                 0x00, 0xFC}}),
            FileStep());
  Reply(kAck);
  Sent();
  Reply(kAck);
  Field();
  EXPECT_EQ(0, Dev().area.openStep);
  EXPECT_EQ(0, Dev().area.openResult);
  EXPECT_EQ("0.3007", Str(Dev().area.recallName, 24));
  EXPECT_EQ(2, Dev().area.status[1]);
  EXPECT_EQ((1ull << 4) | (1ull << 5), Dev().fileEvtFlags);
  EXPECT_EQ(1, Dev().area.fileReq.nameMenuReq & 1);
}

TEST_F(EsbusTest, OpenAndPlayAndOpenFailures) {
  ReadyCart();
  memcpy(Dev().area.openName, "0.3007 play", 12);
  Dev().area.openStep = 4;
  EXPECT_EQ((std::vector<Bytes>{{0x83, 0x01, 0x82, 0x80, 0x00, 0x02, 0x08, 0xA0, 0x50, 0x02, 0x07, 0x00, 0x03, 0x00,
                                 0xFF, 0xFD}}),
            FileStep());
  EXPECT_EQ(3, Dev().area.openStep);
  // No ACK: after 99 fields of waiting the open fails.
  int fields = 0;
  while (Dev().area.openStep != 0 && fields < 200) {
    Field();
    ++fields;
  }
  EXPECT_EQ(100, fields);
  EXPECT_EQ(255, Dev().area.openResult);
  EXPECT_EQ(0, Dev().area.status[1]);
  // A name that is no cut ID fails at once.
  Cart().busy = 0;
  memset(Dev().area.openName, 0, 24);
  memcpy(Dev().area.openName, "INTRO", 6);
  Dev().area.openStep = 4;
  Field();
  EXPECT_EQ(0, Dev().area.openStep);
  EXPECT_EQ(255, Dev().area.openResult);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(EsbusTest, IdRequestAsksStackOrCutInformation) {
  ReadyCart();
  struct Case {
    const char* name;
    Bytes want;
  };
  const Case kCases[] = {
      {"0.S005", {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x08, 0xA0, 0x34, 0x05, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x15}},
      {"0.3123", {0x83, 0x05, 0x82, 0x80, 0x00, 0x02, 0x06, 0xA0, 0x1C, 0x7B, 0x00, 0x03, 0x00, 0xC0}},
  };
  for (const Case& c : kCases) {
    Cart().busy = 0;
    memset(Dev().area.idReqName, 0, 24);
    memcpy(Dev().area.idReqName, c.name, 6);
    Dev().area.idReqStep = 1;
    EXPECT_EQ(std::vector<Bytes>{c.want}, FileStep()) << c.name;
    EXPECT_EQ(2, Dev().area.idReqStep) << c.name;
    Reply(kNak);
    Sent();
    Reply(kNak);
    Field();
    EXPECT_EQ(0, Dev().area.idReqStep) << c.name;
  }
  // An invalid name ends the request without a message.
  memcpy(Dev().area.idReqName, "BAD", 4);
  Dev().area.idReqStep = 1;
  EXPECT_TRUE(FileStep().empty());
  EXPECT_EQ(0, Dev().area.idReqStep);
}
