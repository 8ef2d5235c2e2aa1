// The panel keyframe mirror against a scripted engine: the engine's own
// dispatch runs, its group handlers are recorders that answer reads
// through the engine's answer hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/flog.h"
#include "keyframe/kf_ctrl.h"
#include "testutil.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kfcodec.h"
#include "timeline/tl_pnlkf.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// What the scripted engine was handed: the command from CMD2 on.
struct Call {
  char kind;  // 'w' write, 'r' read
  Bytes cmd;
};
std::vector<Call> g_calls;
// Answers the engine gives to reads, by CMD2.
std::vector<std::pair<uint8_t, Bytes>> g_answers;
bool g_decodedInside = false;

void record(char kind, const uint8_t* c, int n) { g_calls.push_back({kind, Bytes(c, c + (n > 2 ? n - 2 : 0))}); }
void answer(int port, const uint8_t* c, int n, KF_REGION*) {
  record('r', c, n);
  for (const auto& [id, bytes] : g_answers)
    if (id == c[0]) {
      kflIoSetTxbuf(port, bytes.data(), static_cast<int>(bytes.size()));
      g_decodedInside = true;
    }
}

// A selection whose words 2, 3 and 4 are the panel flags, devices and macro.
REGION_SELECT Sel(uint16_t flags, uint16_t devices, uint16_t macro) {
  REGION_SELECT s{};
  s.word[2] = flags;
  s.word[3] = devices;
  s.word[4] = macro;
  return s;
}
void FakeCvt(const REGION_SELECT* s, PHS_REGION_SELECT* p) {
  *p = PHS_REGION_SELECT{};
  p->panel = s->word[2];
  p->device = s->word[3];
  p->macro = s->word[4];
}

// An answer packet {01, N, address, class, CMD2, body}.
Bytes Answer(uint8_t id, const Bytes& body) {
  // One sized copy (GCC 12 at -O2 warns a false bound on an insert after
  // the head's list).
  return testutil::Cat({0x01, static_cast<uint8_t>(3 + body.size()), 0xA2, 0xF0, id}, body);
}
void Decode(const Bytes& p) { TLKF_PnlCmdDecode(p.data(), static_cast<int>(p.size())); }

class PnlKf : public ::testing::Test {
 protected:
  void SetUp() override {
    flog_set_func(nullptr);
    ASSERT_EQ(0, flog_open(1, dir_.path().c_str(), "kesmund"));
    Timeline_Slots() = TimelineSlots{};
    Timeline_Slots().cvtLogToPhs = FakeCvt;
    TLKF_PnlResetForTest();
    KfCtrl_ResetForTest();
    KfGroupHandlers& h = KfCmd_Handlers();
    h = KfGroupHandlers{};
    h.kfcStatWrite = [](int, const uint8_t* c, int n, KF_REGION*) { record('w', c, n); };
    h.kfcRegWriteQue = [](int, const uint8_t* c, int n, KF_REGION*) { record('w', c, n); };
    h.kfcRunWrite = [](int, const uint8_t* c, int n, KF_REGION*) { record('w', c, n); };
    h.kfcStatReadV2 = answer;
    h.kfcRegReadV2 = answer;
    KfCtrl_Links().TLKF_PnlCmdDecode = TLKF_PnlCmdDecode;
    g_calls.clear();
    g_answers.clear();
    g_decodedInside = false;
  }
  void TearDown() override {
    KfCmd_Handlers() = KfGroupHandlers{};
    KfCtrl_Links() = KfCtrlLinks{};
    Timeline_Slots() = TimelineSlots{};
    TLKF_PnlResetForTest();
    flog_close();
  }
  std::string Log() { return testutil::ReadFile(dir_.path() + "/kesmund1.log"); }
  // The channels exist; `wrt` enabled.
  void Enable(uint16_t flags, uint16_t devices, uint16_t macro) {
    PHS_REGION_SELECT a{}, w{};
    w.panel = flags;
    w.device = devices;
    w.macro = macro;
    TLKF_PnlCheckRegion(&a, &w);
  }
  // Packets queued in a send list, in order.
  static std::vector<Bytes> Queued(PnlSendEntry_t* const* list, int n) {
    std::vector<Bytes> out;
    for (int i = 0; i < n && list[i]; ++i) out.emplace_back(list[i]->packet, list[i]->packet + list[i]->len);
    return out;
  }
  static std::vector<Bytes> H() { return Queued(pnlPrcInf.sendListH, PNL_POOL_H); }
  static std::vector<Bytes> M() { return Queued(pnlPrcInf.sendListM, PNL_POOL_M); }
  static std::vector<Bytes> L() { return Queued(pnlPrcInf.sendListL, PNL_POOL_L); }
  template <typename B>
  static Bytes Built(B build) {
    uint8_t b[256];
    const int n = build(b);
    return Bytes(b, b + n);
  }
  static void ClearLists() {
    std::memset(pnlPrcInf.sendListH, 0, sizeof pnlPrcInf.sendListH);
    std::memset(pnlPrcInf.sendListM, 0, sizeof pnlPrcInf.sendListM);
    std::memset(pnlPrcInf.sendListL, 0, sizeof pnlPrcInf.sendListL);
    for (auto& e : pnlPrcInf.sendPoolH) e.state = 0;
    for (auto& e : pnlPrcInf.sendPoolM) e.state = 0;
    for (auto& e : pnlPrcInf.sendPoolL) e.state = 0;
  }
  testutil::TempDir dir_;
};

// ---- buffers and send path ----
TEST_F(PnlKf, EleventhHTakeIsRefusedWithTheLine) {
  for (int i = 0; i < PNL_POOL_H; ++i) ASSERT_NE(nullptr, getPnlSndBuf(0)) << i;
  EXPECT_EQ(nullptr, getPnlSndBuf(0));
  EXPECT_NE(std::string::npos, Log().find("*** tTimeLine : PNL H Send Buffer Full ***\n"));
  EXPECT_EQ(nullptr, getPnlSndBuf(3));
  EXPECT_EQ(nullptr, getPnlSndBuf(-1));
  // Each take gave a different entry (marked on take).
  for (int i = 1; i < PNL_POOL_H; ++i) EXPECT_NE(pnlPrcInf.sendListH[i - 1], pnlPrcInf.sendListH[i]);
}

TEST_F(PnlKf, DelayedEntryGoesOnTheFourthStepAndCostsNothingBefore) {
  const PnlRgn_t all{7, 0x0FFF, 1};
  PnlSendEntry_t* d = getPnlSndBuf(1);
  d->len = static_cast<uint64_t>(TLKF_WCMD_StatRegion(d->packet, KFP_PNL, &all, nullptr));
  d->delay = 3;
  d->state = PNLSB_PENDING | PNLSB_DELAYED;
  // Behind it a read that costs 511 of the 512: it goes while the first waits.
  PnlSendEntry_t* r = getPnlSndBuf(1);
  r->len = static_cast<uint64_t>(TLKF_RCMD_KfDurPacked(r->packet, KFP_PNL));
  r->state = PNLSB_PENDING;
  TLKF_PnlSendCommand();
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ('r', g_calls[0].kind);
  for (int step = 2; step <= 3; ++step) {
    TLKF_PnlSendCommand();
    EXPECT_EQ(1u, g_calls.size()) << step;
  }
  EXPECT_EQ(d, pnlPrcInf.sendListM[0]);
  TLKF_PnlSendCommand();
  ASSERT_EQ(2u, g_calls.size());
  EXPECT_EQ('w', g_calls[1].kind);
  EXPECT_EQ(nullptr, pnlPrcInf.sendListM[0]);
}

TEST_F(PnlKf, BudgetHoldsASecondLargeReadToTheNextField) {
  for (auto b : {TLKF_RCMD_RegExist, TLKF_RCMD_KfDurPacked}) {
    PnlSendEntry_t* e = getPnlSndBuf(2);
    e->len = static_cast<uint64_t>(b(e->packet, KFP_PNL));
    e->state = PNLSB_PENDING;
  }
  EXPECT_EQ(423u, getPnlSndLen(pnlPrcInf.sendListL[0]));
  EXPECT_EQ(511u, getPnlSndLen(pnlPrcInf.sendListL[1]));
  TLKF_PnlSendCommand();
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(0x02, g_calls[0].cmd[0]);
  EXPECT_NE(nullptr, pnlPrcInf.sendListL[0]) << "the waiting read moved to the front";
  TLKF_PnlSendCommand();
  ASSERT_EQ(2u, g_calls.size());
  EXPECT_EQ(0x1E, g_calls[1].cmd[0]);
  // A write costs its length.
  const PnlRgn_t all{7, 0x0FFF, 1};
  PnlSendEntry_t* w = getPnlSndBuf(2);
  w->len = static_cast<uint64_t>(TLKF_WCMD_StatRegion(w->packet, KFP_PNL, &all, nullptr));
  EXPECT_EQ(w->len, getPnlSndLen(w));
}

TEST_F(PnlKf, RegisterNumberNarrowsTheEntry) {
  struct Case {
    int reg;
    PnlRgn_t in, out;
    int result;
  } cases[] = {
      {150, {2, 0x0004, 1}, {0, 0x0004, 1}, 1},
      {251, {2, 0x0004, 1}, {0, 0, 0}, 0},
      {50, {2, 0x0004, 1}, {2, 0x0004, 1}, 1},
      {0, {7, 0x0FFF, 1}, {0, 0, 0}, 0},
      {100, {6, 0, 0}, {0, 0, 0}, 0},
      {99, {6, 0, 0}, {6, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    PnlRgn_t r = c.in;
    EXPECT_EQ(c.result, chkPnlPhsRgnByRegNum(&r, c.reg)) << c.reg;
    EXPECT_EQ(0, std::memcmp(&r, &c.out, sizeof r)) << c.reg;
  }
}

TEST_F(PnlKf, ReadAnswerIsDecodedBeforeTheSendReturns) {
  Enable(7, 0x0FFF, 1);
  pnlPrcInf.ansRgn = PnlRgn_t{0, 0x0001, 0};  // device 1 alone
  g_answers.push_back({0x09, Answer(0x09, {0x00, 0x00, 0x2A})});  // table 0, register 42
  PnlSendEntry_t* e = getPnlSndBuf(2);
  e->len = static_cast<uint64_t>(TLKF_RCMD_CurrentRegNo(e->packet, KFP_PNL));
  e->state = PNLSB_PENDING;
  sndPnlCmd(e);
  EXPECT_TRUE(g_decodedInside);
  EXPECT_EQ(42, pnlPrcInf.recvBuf[0].curRegNo);
  EXPECT_EQ(0, e->state);
}

TEST_F(PnlKf, ReceiveBuffersByChannel) {
  EXPECT_EQ(&pnlPrcInf.recvBuf[15], TLKF_PnlGetRcvBuf(15));
  EXPECT_EQ(nullptr, TLKF_PnlGetRcvBuf(16));
  EXPECT_EQ(nullptr, TLKF_PnlGetRcvBuf(-1));
  const PnlRgn_t pbusDev12{1, 0x0800, 0};
  EXPECT_EQ(&pnlPrcInf.recvBuf[11], getPnlRcvBuf(&pbusDev12));
  const PnlRgn_t none{};
  EXPECT_EQ(nullptr, getPnlRcvBuf(&none));
}

// ---- sensing ----
TEST_F(PnlKf, FirstFieldResetsAndTheNextStatusStepQueuesTheSetUp) {
  Enable(1, 0x0003, 1);
  EXPECT_EQ(1, pnlPrcInf.senseState);
  EXPECT_EQ(7, pnlPrcInf.actRgn.flags);
  EXPECT_EQ(0x0FFF, pnlPrcInf.actRgn.devices);
  TLKF_PnlStatusSense();
  const std::vector<Bytes> l = L();
  ASSERT_EQ(10u, l.size());
  EXPECT_EQ(3, pnlPrcInf.senseState);
  // With no ten-key selection the 0xFF run and edit regions are empty.
  const PnlRgn_t empty{};
  EXPECT_EQ(Built([&](uint8_t* b) { return TLKF_WCMD_RunRegion(b, KFP_PNL, &empty, nullptr); }), l[8]);
  EXPECT_EQ(Built([&](uint8_t* b) { return TLKF_WCMD_EditRegion(b, KFP_PNL, &empty, nullptr); }), l[9]);
  // A change of the writable macro channel alone keeps the mirror.
  pnlPrcInf.recvBuf[3].curRegNo = 9;
  Enable(1, 0x0003, 0);
  EXPECT_EQ(9, pnlPrcInf.recvBuf[3].curRegNo);
  EXPECT_EQ(3, pnlPrcInf.senseState);
  // A change of the devices resets it, keeping the M list.
  ASSERT_NE(nullptr, getPnlSndBuf(1));
  pnlPrcInf.sendListM[0]->state = PNLSB_PENDING;
  Enable(1, 0x0007, 0);
  EXPECT_EQ(0, pnlPrcInf.recvBuf[3].curRegNo);
  EXPECT_EQ(1, pnlPrcInf.senseState);
  EXPECT_TRUE(L().empty());
  EXPECT_NE(nullptr, pnlPrcInf.sendListM[0]);
}

TEST_F(PnlKf, WaitsEndAfterSixtyFields) {
  Enable(7, 0x0FFF, 1);
  pnlPrcInf.senseState = 2;
  pnlPrcInf.chgRgn = PnlRgn_t{0, 1, 0};
  TLKF_PnlStatusSense();  // trigger asked
  ASSERT_EQ(3, pnlPrcInf.senseState);
  for (int f = 0; f < 60; ++f) TLKF_PnlStatusSense();
  EXPECT_EQ(3, pnlPrcInf.senseState);
  TLKF_PnlStatusSense();
  EXPECT_EQ(2, pnlPrcInf.senseState);
  // Reads left unanswered: the label phase after 60 fields.
  pnlPrcInf.senseState = 3;
  pnlPrcInf.flags = PNLF_INITIAL | PNLF_TRIGGER;
  pnlPrcInf.reqFlags[1] = 0x02;
  TLKF_PnlStatusSense();
  ASSERT_EQ(4, pnlPrcInf.senseState);
  for (int f = 0; f < 60; ++f) TLKF_PnlStatusSense();
  EXPECT_EQ(4, pnlPrcInf.senseState);
  TLKF_PnlStatusSense();
  EXPECT_EQ(5, pnlPrcInf.senseState);
  EXPECT_NE(0, pnlPrcInf.lblReq[0]);
  // A time request without answer is repeated after 60 fields.
  ClearLists();
  pnlPrcInf.timeState = 1;
  TLKF_PnlTimeSense();
  EXPECT_EQ(3u, L().size());
  for (int f = 0; f < 60; ++f) TLKF_PnlTimeSense();
  EXPECT_EQ(3u, L().size());
  TLKF_PnlTimeSense();
  EXPECT_EQ(6u, L().size());
}

TEST_F(PnlKf, LeadTimeOfThePanelChannels) {
  TlPnlKf_Links().TLKF_DevGetDelay = [](uint16_t) { return 9; };
  TlPnlKf_Links().TLKF_P2TrgGetDelay = [] { return 6; };
  Enable(7, 0x0FFF, 1);
  struct Case {
    REGION_SELECT sel;
    int lead;
  } cases[] = {
      {Sel(0x8000, 0, 0), 3},
      {Sel(0, 0x0001, 0), 5},
      {Sel(2, 0, 0), 3},
      {Sel(0, 0, 0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lead, TLKF_PnlGetMaxDelay(&c.sel)) << c.sel.word[2] << "/" << c.sel.word[3];
}

TEST_F(PnlKf, SingleRecallIsDelayedOnTheHList) {
  Enable(7, 0x0FFF, 1);
  KfAutoxInf_t rec{};
  rec.state = 5;
  rec.sel = Sel(0, 0x0001, 0);
  rec.reg = 5;
  rec.delay = 20;
  EXPECT_EQ(1, TLKF_PnlAutoExecute(&rec));
  ASSERT_EQ(1u, H().size());
  EXPECT_EQ(PNLSB_PENDING | PNLSB_DELAYED, pnlPrcInf.sendListH[0]->state);
  EXPECT_EQ(17u, pnlPrcInf.sendListH[0]->delay);
  // The engine receives it 17 fields after the field it was queued in.
  int field = 0;
  while (g_calls.empty() && field < 40) {
    TLKF_PnlSendCommand();
    ++field;
  }
  EXPECT_EQ(18, field) << "the send step of the queuing field counts too";
  // A multi-register recall naming only the macro channel queues nothing.
  KfAutoxInf_t multi{};
  multi.state = 2;
  multi.group[KFAX_GRP_PNL].count = 2;
  multi.group[KFAX_GRP_PNL].e[0] = {0, 5, Sel(0, 0, 1)};
  multi.group[KFAX_GRP_PNL].e[1] = {0, 6, Sel(0, 0, 1)};
  EXPECT_EQ(1, TLKF_PnlAutoExecute(&multi));
  EXPECT_TRUE(H().empty());
}

TEST_F(PnlKf, ReadyCheckHoldsWhileDevicesAreBusy) {
  Enable(7, 0x0FFF, 1);
  static int busy = 1;
  TlPnlKf_Links().TLKF_DevGetRegSts = [](uint16_t) { return busy; };
  KfAutoxInf_t rec{};
  rec.state = 7;
  rec.recallKind = 1;
  rec.sel = Sel(0, 0x0002, 0);
  EXPECT_EQ(0, TLKF_PnlAutoExecute(&rec));
  busy = 0;
  EXPECT_EQ(1, TLKF_PnlAutoExecute(&rec));
  rec.recallKind = 0;
  busy = 1;
  EXPECT_EQ(1, TLKF_PnlAutoExecute(&rec));
}

// ---- command handlers ----
Bytes Payload(const REGION_SELECT& sel, const Bytes& rest) {
  // Sized once (GCC 12 at -O2 warns a false bound on an insert after the
  // first bytes).
  Bytes p(std::max<size_t>(64, 12 + rest.size()));
  std::memcpy(p.data(), &sel, 12);
  std::copy(rest.begin(), rest.end(), p.begin() + 12);
  p.resize(64);
  return p;
}

TEST_F(PnlKf, StoreOfAHighRegisterOnGpiIsRefused) {
  Enable(7, 0x0FFF, 1);
  TLKF_PnlRecvStore(Payload(Sel(2, 0, 0), {120, 0}).data());
  EXPECT_TRUE(M().empty());
  TLKF_PnlRecvStore(Payload(Sel(0, 1, 0), {120, 0}).data());
  const PnlRgn_t dev1{0, 1, 0};
  ASSERT_EQ(1u, M().size());
  EXPECT_EQ(Built([&](uint8_t* b) { return TLKF_WCMD_Store(b, KFP_PNL, &dev1, nullptr, 120); }), M()[0]);
}

TEST_F(PnlKf, RunDirectionOnlyForward) {
  Enable(7, 0x0FFF, 1);
  TLKF_PnlRecvRunDir(Payload(Sel(0, 1, 0), {1}).data());
  EXPECT_TRUE(M().empty());
  TLKF_PnlRecvRunDir(Payload(Sel(0, 1, 0), {0}).data());
  ASSERT_EQ(1u, M().size());
  EXPECT_EQ(Built([](uint8_t* b) { return TLKF_WCMD_RunDirection(b, KFP_PNL, 0); }), M()[0]);
}

TEST_F(PnlKf, FastForwardGoesUrgentForTheTimelineChannels) {
  Enable(7, 0x0FFF, 1);
  TLKF_PnlRecvFF(Payload(Sel(0, 1, 1), {}).data());
  ASSERT_EQ(1u, H().size());
  ASSERT_EQ(1u, M().size());
  EXPECT_EQ(Built([](uint8_t* b) { return TLKF_WCMD_FF(b, KFP_PNL); }), H()[0]);
  EXPECT_EQ(Built([](uint8_t* b) { return TLKF_WCMD_FF(b, KFP_MACRO); }), M()[0]);
}

TEST_F(PnlKf, RegisterCopyIgnoresTheEnabledChannels) {
  Enable(0, 0x0002, 0);  // device 3 not enabled
  TlmnMap src{Sel(0, 0x0002, 0), {}}, dst{Sel(0, 0x0004, 0), {}};
  TLMN_PnlRecvRegCopy(&src, 5, 7, &dst, 20, 0);
  const PnlRgn_t a{0, 0x0002, 0}, b{0, 0x0004, 0};
  ASSERT_EQ(1u, M().size());
  EXPECT_EQ(Built([&](uint8_t* o) { return TLKF_WCMD_CopyReg(o, KFP_PNL, &a, nullptr, 5, 7, &b, nullptr, 20, 0); }),
            M()[0]);
  // A register GPI cannot hold sends nothing.
  TlmnMap gpi{Sel(2, 0, 0), {}};
  TLMN_PnlRecvRegDelete(&gpi, 100, 101);
  EXPECT_EQ(1u, M().size());
}

TEST_F(PnlKf, DeviceEffectDelayOfTwoSeconds) {
  Enable(7, 0x0FFF, 1);
  Bytes p(15, 0);
  const uint16_t devices = 0x0003;
  std::memcpy(p.data(), &devices, 2);
  const int32_t fields = 120;  // 2 s at 30 frames
  std::memcpy(p.data() + 10, &fields, 4);
  p[14] = TC_RATE_30;
  TLKF_DevRecvEffDelay(p.data());
  const PnlRgn_t devs{0, 0x0003, 0};
  const uint8_t tc[4] = {0x00, 0x02, 0x00, 0x01};  // 01:00:02:00
  const std::vector<Bytes> m = M();
  ASSERT_EQ(3u, m.size());
  EXPECT_EQ(Built([&](uint8_t* b) { return TLKF_WCMD_EditRegion(b, KFP_PNL, &devs, nullptr); }), m[0]);
  EXPECT_EQ(Built([&](uint8_t* b) { return TLKF_WCMD_EffDelayAbs(b, KFP_PNL, tc); }), m[1]);
  EXPECT_EQ(Built([&](uint8_t* b) { return TLKF_WCMD_EditRegion(b, KFP_PNL, &pnlPrcInf.edtRgn, nullptr); }), m[2]);
  // The timecode bytes themselves stand at the end of the packet.
  EXPECT_EQ(Bytes(tc, tc + 4), Bytes(m[1].end() - 4, m[1].end()));
  // An empty bitmap sends nothing.
  Bytes none(15, 0);
  TLKF_DevRecvEffDelay(none.data());
  EXPECT_EQ(3u, M().size());
}

TEST_F(PnlKf, GotoKeyframeWaitsForTheLeadOnTheTimelineChannels) {
  Enable(7, 0x0FFF, 1);
  const uint8_t tc[4] = {0x10, 0x00, 0x00, 0x01};
  int32_t pos;
  std::memcpy(&pos, tc, 4);
  TLKF_PnlRecvGotoKf(Payload(Sel(0, 1, 0), {}).data(), pos, 0, 10);
  ASSERT_EQ(1u, M().size());
  EXPECT_EQ(PNLSB_PENDING | PNLSB_DELAYED, pnlPrcInf.sendListM[0]->state);
  EXPECT_EQ(7u, pnlPrcInf.sendListM[0]->delay);
  EXPECT_EQ(Built([&](uint8_t* b) { return TLKF_WCMD_GotoTcAbs(b, KFP_PNL, tc, 0); }), M()[0]);
  ClearLists();
  TLKF_PnlRecvGotoKf(Payload(Sel(0, 0, 1), {}).data(), pos, 0, 10);
  ASSERT_EQ(1u, M().size());
  EXPECT_EQ(PNLSB_PENDING, pnlPrcInf.sendListM[0]->state);
}

TEST_F(PnlKf, RunAndRewindOutput) {
  Enable(0, 0x0001, 0);  // device 1 enabled
  KfAutoxInf_t rec{};
  rec.sel = Sel(0, 0x0003, 0);
  rec.state = 5;
  rec.reg = 5;
  TLKF_PnlRunCmdOut(&rec.sel, &rec);
  const PnlRgn_t dev1{0, 1, 0};
  KfpRgn a[1] = {&dev1};
  const uint16_t regs[1] = {5};
  ASSERT_EQ(1u, H().size());
  EXPECT_EQ(Built([&](uint8_t* b) { return TLKF_WCMD_MultiRunReg(b, KFP_PNL, a, nullptr, regs, 1); }), H()[0]);
  ClearLists();
  rec.state = 0;
  rec.reg = 0;
  TLKF_PnlRunCmdOut(&rec.sel, &rec);
  ASSERT_EQ(1u, H().size());
  EXPECT_EQ(Built([](uint8_t* b) { return TLKF_WCMD_Run(b, KFP_PNL); }), H()[0]);
  ClearLists();
  rec.state = 5;  // register 0: nothing to run
  TLKF_PnlRunCmdOut(&rec.sel, &rec);
  EXPECT_TRUE(H().empty());
  // The rewind does not ask for the enabled channels.
  const REGION_SELECT dev2 = Sel(0, 0x0002, 0);
  TLKF_PnlRewCmdOut(&dev2);
  ASSERT_EQ(1u, H().size());
  EXPECT_EQ(Built([](uint8_t* b) { return TLKF_WCMD_Rewind(b, KFP_PNL); }), H()[0]);
}

TEST_F(PnlKf, FaderMarksFollowTheSelection) {
  Enable(7, 0x0FFF, 1);
  pnlPrcInf.recvBuf[1].faderActive = 1;
  pnlPrcInf.recvBuf[1].faderDir = 1;
  pnlPrcInf.recvBuf[2].faderActive = 1;
  Bytes p = Payload(Sel(0, 0x0003, 0), {});
  const REGION_SELECT ref = Sel(0, 0x0001, 0);
  std::memcpy(p.data() + 12, &ref, 12);
  const uint16_t v = 0x1234;
  std::memcpy(p.data() + 24, &v, 2);
  TLKF_PnlRecvFader(p.data(), 0);
  EXPECT_EQ(1, pnlPrcInf.recvBuf[0].faderActive);
  EXPECT_EQ(0, pnlPrcInf.recvBuf[0].faderDir);
  EXPECT_EQ(1, pnlPrcInf.recvBuf[1].faderDir) << "an active channel keeps its direction";
  EXPECT_EQ(0, pnlPrcInf.recvBuf[2].faderActive);
  ASSERT_EQ(1u, M().size());
  EXPECT_EQ(Built([&](uint8_t* b) { return TLKF_WCMD_Fader(b, KFP_PNL, v); }), M()[0]);
}

// ---- answer decoder ----
TEST_F(PnlKf, TriggerAnswerClearsValidityAndRequestsTheRead) {
  Enable(7, 0x0FFF, 1);
  pnlPrcInf.ansRgn = PnlRgn_t{0, 0x0004, 0};  // device 3
  pnlPrcInf.recvBuf[2].recvMap = 0xFFFFF;
  std::memset(pnlPrcInf.reqFlags, 0, 5);
  Decode(Answer(0x00, {0x00, 0x00, 0x08, 0x00, 0x00, 0x00}));
  EXPECT_EQ(0xFFFFFu & ~0x40u, pnlPrcInf.recvBuf[2].recvMap);
  EXPECT_EQ(0x08, pnlPrcInf.reqFlags[1]);
  EXPECT_TRUE(pnlPrcInf.flags & PNLF_TRIGGER);
}

TEST_F(PnlKf, TimeMarkStaysUntilTheSensingTakesIt) {
  Enable(7, 0x0FFF, 1);
  pnlPrcInf.stsRgn = PnlRgn_t{0, 0x0001, 0};
  Decode(Answer(0x08, {0x00, 0x05, 0x00, 0x00, 0x81}));
  Decode(Answer(0x08, {0x00, 0x06, 0x00, 0x00, 0x01}));
  EXPECT_EQ(0x81, pnlPrcInf.recvBuf[0].curTime[3]);
  EXPECT_EQ(0x06, pnlPrcInf.recvBuf[0].curTime[0]);
  EXPECT_EQ(1u, pnlPrcInf.recvBuf[0].recvEver & 1);
  // The time sensing takes the mark into the changed channels.
  pnlPrcInf.timeState = 2;
  pnlPrcInf.flags |= PNLF_TRIGGER;
  TLKF_PnlTimeSense();
  EXPECT_EQ(0x01, pnlPrcInf.recvBuf[0].curTime[3]);
  EXPECT_EQ(1, pnlPrcInf.chgRgn.devices);
  EXPECT_EQ(1, pnlPrcInf.timeState);
}

TEST_F(PnlKf, NoKeyframesInTheRangeClearsTheDurations) {
  Enable(7, 0x0FFF, 1);
  PnlRecvBuf_t& b = pnlPrcInf.recvBuf[15];
  b.kfDurCount = 4;
  b.firstKfNo = 3;
  pnlPrcInf.reqFlags[3] = 0x40;
  pnlPrcInf.durWaitRgn = PnlRgn_t{0, 0, 0};
  // Table 0, full code of the macro channel (80 00 01), first 0xFFFF.
  Decode(Answer(0x1E, {0x00, 0x80, 0x00, 0x01, 0xFF, 0xFF, 0, 0, 0, 0, 0}));
  EXPECT_EQ(0, b.kfDurCount);
  EXPECT_EQ(0, b.firstKfNo);
  EXPECT_EQ(0x1118u, b.recvMap & 0x1118);
  EXPECT_EQ(0, pnlPrcInf.reqFlags[3]);
  // Durations of device 1: first keyframe 1 at 01:00:00:00, 10 and 20 frames.
  Decode(Answer(0x1E, {0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0, 0, 0, 1, 0x00, 0x00, 10, 0x80, 20}));
  EXPECT_EQ(2, pnlPrcInf.recvBuf[0].kfDurCount);
  EXPECT_EQ(10, pnlPrcInf.recvBuf[0].kfDur[0]);
  EXPECT_EQ(0x8014, pnlPrcInf.recvBuf[0].kfDur[1]);
  // A count that claims more durations than the bytes hold reads only those present.
  Bytes shortOne = Answer(0x1E, {0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0, 0, 0, 1, 0x00, 0x00, 7});
  shortOne[1] = 60;
  Decode(shortOne);
  EXPECT_EQ(1, pnlPrcInf.recvBuf[0].kfDurCount);
  EXPECT_EQ(7, pnlPrcInf.recvBuf[0].kfDur[0]);
}

TEST_F(PnlKf, RegisterAnswers) {
  Enable(7, 0x0FFF, 1);
  // Temporary dissolve of the macro channel.
  Decode(Answer(0x2A, {0x80, 0x00, 0x00, 0x00, 0x00, 0x1E}));
  EXPECT_EQ(30, pnlPrcInf.recvBuf[15].dissolve[0]);
  // Attribute with flag 0x02 for register 7 of device 1.
  TLKF_PnlGetRcvBuf(0)->regExist[0] = 0x40;
  pnlPrcInf.lblReq[0] = 0x40;
  Decode(Answer(0x2B, {0x00, 0x01, 0x00, 0x07, 'L', 'A', 'B', 'E', 'L', ' ', '7', ' ', 0x00, 0x05, 0x02, 0x00}));
  EXPECT_EQ(0, pnlPrcInf.recvBuf[0].regExist[0] & 0x40);
  EXPECT_EQ(0x40, pnlPrcInf.recvBuf[0].regLock[0] & 0x40);
  EXPECT_EQ(0, std::memcmp("LABEL 7 ", pnlPrcInf.recvBuf[0].regLabel[7], 8));
  EXPECT_EQ(0, pnlPrcInf.lblReq[0]);
  // Register 253 is beyond the buffers: nothing written, the request bit cleared.
  pnlPrcInf.lblReq[31] = 0x10;
  const PnlRecvBuf_t before = pnlPrcInf.recvBuf[0];
  Decode(Answer(0x2B, {0x00, 0x01, 0x00, 0xFD, 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 0x00, 0x05, 0x03, 0x00}));
  EXPECT_EQ(0, std::memcmp(&before, &pnlPrcInf.recvBuf[0], sizeof before));
  EXPECT_EQ(0, pnlPrcInf.lblReq[31]);
  // A record cut short by the packet ends the walk without reading on.
  Decode(Answer(0x2B, {0xFF, 0xFF, 0x00, 0x08, 'Y', 'Y'}));
  EXPECT_NE('Y', pnlPrcInf.recvBuf[0].regLabel[8][0]);
}

TEST_F(PnlKf, ExistAnswerStoresTheBitmap) {
  Enable(7, 0x0FFF, 1);
  pnlPrcInf.ansRgn = PnlRgn_t{0, 0x0001, 0};
  pnlPrcInf.reqFlags[0] = 0x04;
  Bytes body(33, 0);
  body[1] = 0x10;  // register 5
  Decode(Answer(0x02, body));
  EXPECT_EQ(0x10, pnlPrcInf.recvBuf[0].regExist[0]);
  EXPECT_EQ(0x10, pnlPrcInf.recvBuf[0].regChanged[0]);
  EXPECT_EQ(0, pnlPrcInf.reqFlags[0]);
  // Already valid: stored, nothing more marked.
  body[1] = 0x30;
  Decode(Answer(0x02, body));
  EXPECT_EQ(0x30, pnlPrcInf.recvBuf[0].regExist[0]);
  EXPECT_EQ(0x10, pnlPrcInf.recvBuf[0].regChanged[0]);
}

// ---- getters ----
TEST_F(PnlKf, GettersBeforeTheFirstChannelCheck) {
  const REGION_SELECT dev1 = Sel(0, 1, 0);
  uint16_t reg = 7;
  EXPECT_EQ(0, TLKF_PnlGetCurrentRegNo(&dev1, &reg));
  EXPECT_EQ(-1, TLKF_PnlGetRunDir(&dev1));
  EXPECT_EQ(0, TLKF_PnlGetRunStatus(&dev1));
  EXPECT_EQ(0, TLKF_PnlGetKfNumber(&dev1, 1));
  Enable(7, 0x0FFF, 1);
  EXPECT_EQ(1, TLKF_PnlGetCurrentRegNo(&dev1, &reg));
  EXPECT_EQ(0, TLKF_PnlGetRunDir(&dev1));
}

TEST_F(PnlKf, KeyframeTimes) {
  Enable(7, 0x0FFF, 1);
  PnlRecvBuf_t& b = pnlPrcInf.recvBuf[0];
  b.kfDurCount = 4;
  const uint16_t d[4] = {10, 0, 0, 20};
  std::memcpy(b.kfDur, d, sizeof d);
  struct Case {
    int kf;
    uint8_t tc[4];
    int index;
  } cases[] = {
      {4, {0x10, 0x00, 0x00, 0x01}, 2},
      {2, {0x10, 0x00, 0x00, 0x01}, 0},
      {3, {0x10, 0x00, 0x00, 0x01}, 1},
      {9, {0x10, 0x00, 0x00, 0x01}, 2},
      {1, {0x00, 0x00, 0x00, 0x01}, 0},
  };
  for (const Case& c : cases) {
    uint8_t tc[4];
    int index = -1;
    cvtPnlKtTim(&b, c.kf, tc, &index);
    EXPECT_EQ(Bytes(c.tc, c.tc + 4), Bytes(tc, tc + 4)) << c.kf;
    EXPECT_EQ(c.index, index) << c.kf;
  }
  // A negative effect delay of 5 frames: everything 5 frames earlier.
  const uint8_t minus5[4] = {0x05, 0x00, 0x00, 0x80};
  std::memcpy(b.effDelay, minus5, 4);
  uint8_t tc[4];
  int index;
  cvtPnlKtTim(&b, 4, tc, &index);
  EXPECT_EQ(Bytes({0x05, 0x00, 0x00, 0x01}), Bytes(tc, tc + 4));
  cvtPnlKtTim(&b, 1, tc, &index);
  EXPECT_EQ(Bytes({0x25, 0x59, 0x59, 0x00}), Bytes(tc, tc + 4));
}

TEST_F(PnlKf, TrimBeforeTheFirstKeyframeGoesToTheStart) {
  Enable(7, 0x0FFF, 1);
  PnlRecvBuf_t& b = pnlPrcInf.recvBuf[0];
  b.kfDurCount = 3;
  const uint16_t d[3] = {10, 20, 0};
  std::memcpy(b.kfDur, d, sizeof d);
  b.curKfNo = 1;
  b.rgnRunStat = 0x02;  // standing on keyframe 1
  Bytes p(27, 0);
  const REGION_SELECT dev1 = Sel(0, 1, 0);
  std::memcpy(p.data() + 12, &dev1, 12);
  const int16_t minus2 = -2;
  std::memcpy(p.data() + 24, &minus2, 2);
  uint8_t tc[4];
  int index = -1;
  ASSERT_EQ(1, TLKF_PnlCvtTrimKf(p.data(), tc, &index));
  EXPECT_EQ(Bytes({0x00, 0x00, 0x00, 0x01}), Bytes(tc, tc + 4)) << "the start, not the last keyframe";
}

TEST_F(PnlKf, RegisterStateForTheTenKey) {
  Enable(7, 0x0FFF, 1);
  PHS_REGION_SELECT s{}, r{};
  s.device = 1;
  r.device = 1;
  int flag = 9;
  EXPECT_EQ(4, TLKF_PnlGetLEe(&s, &r, 300, &flag));
  EXPECT_EQ(0, flag);
  EXPECT_EQ(5, TLKF_PnlGetLEe(&s, &r, 5, &flag));
  EXPECT_EQ(1, flag);
  pnlPrcInf.recvBuf[0].regExist[0] = 0x10;
  EXPECT_EQ(1, TLKF_PnlGetLEe(&s, &r, 5, &flag));
  pnlPrcInf.recvBuf[0].regLock[0] = 0x10;
  EXPECT_EQ(0, TLKF_PnlGetLEe(&s, &r, 5, &flag));
}

TEST_F(PnlKf, FaderHalfwayThroughAForwardEffect) {
  Enable(7, 0x0FFF, 1);
  PnlRecvBuf_t& b = pnlPrcInf.recvBuf[0];
  b.kfDurCount = 2;
  const uint8_t end[4] = {0x00, 0x10, 0x00, 0x01}, cur[4] = {0x00, 0x05, 0x00, 0x01};
  std::memcpy(b.endTime, end, 4);
  std::memcpy(b.curTime, cur, 4);
  const REGION_SELECT dev1 = Sel(0, 1, 0);
  uint8_t dir = 9;
  uint16_t pos = 0;
  ASSERT_EQ(1, TLKF_PnlGetFaderStatus(&dev1, &dir, &pos));
  EXPECT_EQ(0x7FFF, pos);
}

TEST_F(PnlKf, DeviceEffectDelayReadsBackAsADuration) {
  Enable(7, 0x0FFF, 1);
  const uint8_t delay[4] = {0x00, 0x02, 0x00, 0x80};  // -00:00:02:00
  std::memcpy(pnlPrcInf.recvBuf[4].effDelay, delay, 4);
  TcDur_t d{};
  ASSERT_EQ(1, TLKF_DevGetEffDelay(4, &d));
  EXPECT_EQ(-120, d.field);
  EXPECT_EQ(0, TLKF_DevGetEffDelay(12, &d));
}

// The getters of the panel and menu threads read while the timeline
// decodes answers and runs its sensing: the mirror's lock keeps each read
// whole (ThreadSanitizer runs this program).
TEST_F(PnlKf, GettersReadWhileTheTimelineWrites) {
  Enable(7, 0x0FFF, 1);
  pnlPrcInf.ansRgn = PnlRgn_t{0, 0x0001, 0};
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    const REGION_SELECT dev1 = Sel(0, 1, 0);
    uint8_t map[32], dir;
    uint16_t pos;
    while (!stop.load()) {
      (void)TLKF_DevGetRunStatus(0);
      (void)TLKF_PnlGetRegExistInfo(&dev1, map);
      (void)TLKF_PnlGetFaderStatus(&dev1, &dir, &pos);
      reads.fetch_add(1);
    }
  });
  Bytes body(33, 0);
  for (int i = 0; i < 200 || reads.load() < 10; ++i) {
    body[1] = static_cast<uint8_t>(i);
    Decode(Answer(0x02, body));
    Decode(Answer(0x12, {0x00, static_cast<uint8_t>(i & 3)}));
    TLKF_PnlStatusSense();
    TLKF_PnlSendCommand();
  }
  stop.store(true);
  reader.join();
  EXPECT_GE(reads.load(), 10);
}

}  // namespace
