// The switcher keyframe engine mirror: buffers and pools, the region
// check, the sensing field by field against hand-worked packets, auto
// execution and run output, the command handlers, the answer decoder and
// the status getters.  A recorder stands in for the processor link and
// for the menu display's change marks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/flog.h"
#include "testutil.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kf.h"
#include "timeline/tl_kfcodec.h"
#include "timeline/tl_zvk.h"
#include "timeline/tl_zvk_cmd.h"
#include "timeline/tl_zvk_dec.h"
#include "timeline/tl_zvk_get.h"

namespace {

typedef std::vector<uint8_t> Bytes;

struct Sent {
  int host, type;
  Bytes bytes;
};
std::vector<Sent> g_sent;
std::vector<std::string> g_notes;
int g_simul = 0, g_hostUp = 1;

int capture(int host, const uint8_t* data, int length, int type, int) {
  g_sent.push_back({host, type, Bytes(data, data + length)});
  return length;
}
void note(const char* what, int prc, int rgn) { g_notes.push_back(std::string(what) + " " + std::to_string(prc) + "/" + std::to_string(rgn)); }
const ZvkLink kRec = {
    [](int host) { return host == 2 ? g_hostUp : 1; },
    [] { return g_simul; },
    [] { g_notes.push_back("ActRgn"); },
    [](int p, int r) { note("Inf", p, r); },
    [](int p, int r) { note("Inf2", p, r); },
    [](int p, int r) { note("Sts", p, r); },
    [](int p, int r) { note("Sts2", p, r); },
    [](int p, int r) { note("TmpDis", p, r); },
    [](int p, int r) { note("TmpDis2", p, r); },
    [](int p, int r, const uint8_t*, const uint8_t*) { note("Reg", p, r); },
    [](int p, int r, const uint8_t*, const uint8_t*) { note("Reg2", p, r); },
};

// Logical selections in the tests: word 1 / 5 are unit 0's bitmaps A / B,
// word 3 / 4 unit 1's (hosts 1 and 2).
void cvt(const REGION_SELECT* sel, PHS_REGION_SELECT* out) {
  *out = PHS_REGION_SELECT{};
  out->zvk[0] = {1, sel->word[1], sel->word[5]};
  out->zvk[1] = {2, sel->word[3], sel->word[4]};
}
REGION_SELECT Sel(uint16_t a0, uint16_t b0 = 0, uint16_t a1 = 0, uint16_t b1 = 0) {
  REGION_SELECT r{};
  r.word[1] = a0;
  r.word[5] = b0;
  r.word[3] = a1;
  r.word[4] = b1;
  return r;
}
PHS_REGION_SELECT Phs(uint16_t a0, uint16_t b0 = 0, uint16_t a1 = 0, uint16_t b1 = 0) {
  PHS_REGION_SELECT p{};
  const REGION_SELECT s = Sel(a0, b0, a1, b1);
  cvt(&s, &p);
  return p;
}
// The 10-byte switcher region code of bitmaps A and B.
Bytes Code(uint16_t a, uint16_t b = 0) {
  return {0, 0, 0, 0, 0, 0, static_cast<uint8_t>(b & 0x33), static_cast<uint8_t>(a), 0, static_cast<uint8_t>(a >> 8)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A whole packet: protocol byte, count, then the rest.
Bytes Pkt(const Bytes& rest) { return Cat({{1, static_cast<uint8_t>(rest.size())}, rest}); }
// An answer with the table id (status answers).
Bytes Answer(uint8_t id, const Bytes& items, uint8_t table = 0) { return Pkt(Cat({{0xA2, 0xC0, id, table}, items})); }

constexpr uint8_t ME1 = 0x02, ME2 = 0x04;

class Zvk : public ::testing::Test {
 protected:
  void SetUp() override {
    Timeline_Slots() = TimelineSlots{};
    Timeline_Slots().cvtLogToPhs = cvt;
    TLKF_ZvkLocalInit();
    TLKF_ZvkSetLinkForTest(&kRec);
    TLKF_SetSendLinkForTest(capture);
    g_sent.clear();
    g_notes.clear();
    g_simul = 0;
    g_hostUp = 1;
    ASSERT_EQ(0, flog_open(1, dir_.path().c_str(), "kesmund"));
  }
  void TearDown() override {
    TLKF_ZvkSetLinkForTest(nullptr);
    TLKF_SetSendLinkForTest(nullptr);
    Timeline_Slots() = TimelineSlots{};
    flog_close();
  }
  std::string Log() { return testutil::ReadFile(dir_.path() + "/kesmund1.log"); }
  // Unit u gets the active (and writable) regions.
  void Activate(int u, uint16_t a, uint16_t b = 0) {
    act_.zvk[u] = {u + 1, a, b};
    wrt_.zvk[u] = {u + 1, a, b};
  }
  // One field of the mirror's steps in the timeline's order; the packets
  // handed to the link in it.
  std::vector<Sent> Field(KfAutoxInf_t* autox = nullptr) {
    g_sent.clear();
    PHS_REGION_SELECT a = act_, w = wrt_;
    TLKF_ZvkCheckRegion(&a, &w);
    TLKF_ZvkTimeSense();
    TLKF_ZvkStatusSense();
    if (autox) TLKF_ZvkAutoExecute(autox);
    TLKF_ZvkSendCommand();
    return g_sent;
  }
  void Decode(int host, const Bytes& p) { TLKF_ZvkCmdDecode(host, p.data(), static_cast<int>(p.size())); }
  static std::vector<int> Ids(const std::vector<Sent>& s) {
    std::vector<int> out;
    for (const Sent& x : s) out.push_back(x.bytes.size() > 4 ? x.bytes[4] : -1);
    return out;
  }
  PHS_REGION_SELECT act_{}, wrt_{};
  testutil::TempDir dir_;
};

// ---- data model ----

TEST_F(Zvk, ReceiveBufferOfTheFirstSelectedRegion) {
  struct Case {
    PHS_REGION_SELECT sel;
    int unit, index;  // -1: none
  } cases[] = {
      {Phs(0, 0, 1u << 10), 1, 18},  // USER3 of unit 1
      {Phs(0, 0x02), 0, 5},          // ME5 (B bit 1)
      {Phs(ME2, 0, ME1), 0, 2},      // unit 0 first
      {Phs(0x10), 0, 8},             // P/P SUB
      {Phs(0, 0x10), 0, 12},         // ME4 SUB
      {Phs(0), -1, -1},
  };
  for (const Case& c : cases) {
    const ZvkRecvBuf_t* want = c.unit < 0 ? nullptr : &zvkPrcInf[c.unit].recvBuf[c.index];
    EXPECT_EQ(want, getZvkRecvBuf(&c.sel)) << c.unit << "/" << c.index;
  }
  EXPECT_EQ(&zvkPrcInf[1].recvBuf[23], TLKF_ZvkGetRecvBuf(1, 23));
  // Outside the records: none, and a line (it was unchecked).
  EXPECT_EQ(nullptr, TLKF_ZvkGetRecvBuf(2, 0));
  EXPECT_EQ(nullptr, TLKF_ZvkGetRecvBuf(0, 24));
  EXPECT_EQ(nullptr, TLKF_ZvkGetRecvBuf(-1, 0));
  EXPECT_NE(std::string::npos, Log().find("ZVK receive buffer 24 of record 0 does not exist"));
  EXPECT_EQ(9, TLKF_ZvkGetDelay());
}

TEST_F(Zvk, PoolsListsAndTheFullLine) {
  Activate(0, ME1);
  Field();
  zvkPrcInf[0].host = 1;
  std::vector<KfSendBuf_t*> taken;
  for (int i = 0; i < 20; ++i) taken.push_back(getZvkSendBuf(0, ZVK_M));
  // Each take is marked at once: twenty different entries.
  for (int i = 0; i < 20; ++i) {
    ASSERT_NE(nullptr, taken[i]);
    EXPECT_EQ(KFSB_USED, taken[i]->state);
    for (int j = 0; j < i; ++j) EXPECT_NE(taken[i], taken[j]);
  }
  EXPECT_EQ(nullptr, getZvkSendBuf(0, ZVK_M));
  EXPECT_NE(std::string::npos, Log().find("*** tTimeLine : ZVK 1 M Send Buffer Full ***\n"));
  EXPECT_EQ(nullptr, getZvkSendBuf(0, 3));  // a bad pool, silently
  EXPECT_EQ(nullptr, getZvkSendBuf(2, ZVK_H));

  // Deleting b from [a, b, c, d, e]; only the first of two matches goes.
  ZvkPrcInf_t& r = zvkPrcInf[1];
  KfSendBuf_t* e[6];
  const uint8_t ids[6] = {1, 2, 3, 4, 5, 2};
  for (int i = 0; i < 6; ++i) {
    e[i] = getZvkSendBuf(1, ZVK_L);
    e[i]->cmdId = ids[i];
    e[i]->reg = 7;
  }
  deleteZvkSendList(&r, 2, 7);
  EXPECT_EQ(0, e[1]->state);
  const KfSendBuf_t* want[] = {e[0], e[2], e[3], e[4], e[5], nullptr};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(want[i], r.sendListL[i]) << i;
  EXPECT_EQ(5, checkZvkSendList(&r));
  deleteZvkSendList(&r, 2, 8);  // another register: nothing
  EXPECT_EQ(5, checkZvkSendList(&r));
  // A taken entry that gets no packet is given back.
  zvkReleaseSendBuf(1, ZVK_L, e[3]);
  EXPECT_EQ(4, checkZvkSendList(&r));
  EXPECT_EQ(e[4], r.sendListL[2]);
}

TEST_F(Zvk, RegionCheckClearsOnlyTheChangedUnit) {
  Activate(0, ME1);
  Activate(1, ME2);
  Field();
  ASSERT_EQ(2, zvkPrcInf[1].host);
  zvkPrcInf[0].recvBuf[1].curRegNo = 7;
  zvkPrcInf[1].recvBuf[2].curRegNo = 8;
  const int queued1 = zvkPrcInf[1].sendListL[0] ? 1 : 0;
  g_notes.clear();
  Activate(0, ME1 | ME2);
  PHS_REGION_SELECT a = act_, w = wrt_;
  TLKF_ZvkCheckRegion(&a, &w);
  EXPECT_EQ(0, zvkPrcInf[0].recvBuf[1].curRegNo);
  EXPECT_EQ(nullptr, zvkPrcInf[0].sendListL[0]);
  EXPECT_EQ(1, zvkPrcInf[0].senseState);
  EXPECT_EQ(ME1 | ME2, zvkPrcInf[0].actRgn.main);
  EXPECT_EQ(8, zvkPrcInf[1].recvBuf[2].curRegNo);
  EXPECT_EQ(queued1, zvkPrcInf[1].sendListL[0] ? 1 : 0);
  EXPECT_EQ(std::vector<std::string>{"ActRgn"}, g_notes);

  // Simultaneous mode 2 with host 2 down: unit 1's bitmaps leave the
  // caller's selections and its record is cleared.
  g_simul = 2;
  g_hostUp = 0;
  a = act_;
  w = wrt_;
  TLKF_ZvkCheckRegion(&a, &w);
  EXPECT_EQ(0, a.zvk[1].main | a.zvk[1].second | w.zvk[1].main | w.zvk[1].second);
  EXPECT_EQ(ME1 | ME2, a.zvk[0].main);
  EXPECT_EQ(0, zvkPrcInf[1].actRgn.main);
  EXPECT_EQ(0, zvkPrcInf[1].senseState);
}

TEST_F(Zvk, LabelBits) {
  struct Case {
    int reg, byte;
    uint8_t bit;
  } cases[] = {{1, 0, 0x01}, {9, 1, 0x01}, {99, 12, 0x04}, {0, -1, 0}, {100, -1, 0}, {-3, -1, 0}};
  for (const Case& c : cases) {
    uint8_t bm[13] = {};
    setZvkLabelBit(bm, c.reg);
    uint8_t want[13] = {};
    if (c.byte >= 0) want[c.byte] = c.bit;
    EXPECT_EQ(0, memcmp(want, bm, 13)) << c.reg;
    EXPECT_EQ(c.byte >= 0 ? 1 : 0, chkZvkLabelBit(bm, c.reg)) << c.reg;
    // Clearing touches only the register's own bit.
    memset(bm, 0xFF, sizeof bm);
    clrZvkLabelBit(bm, c.reg);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(static_cast<uint8_t>(~want[i]), bm[i]) << c.reg;
    EXPECT_EQ(0, chkZvkLabelBit(bm, c.reg)) << c.reg;
  }
}

// ---- sensing and sending, field by field ----

// The answers of the first cycle's reads for ME1 and ME2 of unit 0.
std::vector<Bytes> FirstCycleAnswers() {
  const Bytes map13(13, 0);
  return {
      Answer(0x09, {0, 3, 0, 4}),                    // current register 3 / 4
      Answer(0x03, {0, 1, 0, 2, 0, 3, 0, 4}),        // memory
      Answer(0x0A, Bytes(6, 0)),                     // edit status
      Answer(0x0B, Bytes(6, 0)),                     // run status
      Answer(0x10, Bytes(20, 0)),                    // keyframe count, end, delay
      Answer(0x11, {0, 1, 0, 1}),                    // current keyframe
      Answer(0x12, {0, 0}),                          // region run status
      Answer(0x1D, Bytes(12, 0)),                    // loop
      Pkt(Cat({{0xA2, 0xC0, 0xCA}, Code(ME1 | ME2), {0, 0, 0, 0, 0, 0}})),  // temporary dissolve
      Pkt(Cat({{0xA2, 0xC0, 0xCE}, Code(ME1 | ME2), {0, 0, 0}})),           // store undo
      Answer(0x02, Cat({map13, map13})),
      Answer(0x04, Cat({map13, map13})),
      Answer(0x0D, Cat({map13, map13})),
      Answer(0xBE, Cat({Code(ME1), {0, 1, 0, 0, 0, 1, 0, 0, 10}})),
      Answer(0xBE, Cat({Code(ME2), {0, 1, 0, 0, 0, 1, 0, 0, 10}})),
  };
}

TEST_F(Zvk, FirstCycleFieldByField) {
  Activate(0, ME1 | ME2);
  // Field n: the record comes to life and the seven set-up writes leave.
  const Bytes rgn = Code(ME1 | ME2), none = Code(0);
  const std::vector<Bytes> setup = {
      Pkt(Cat({{0xA2, 0xC0, 0xB6, 0}, rgn})),  // edit region := writable
      Pkt({0xA2, 0xC0, 0x40, 0, 1}),           // edit mode 1
      Pkt({0xA2, 0xC0, 0x44, 0, 0}),           // auto edit off
      Pkt(Cat({{0xA2, 0xC0, 0xB8, 0}, rgn})),  // status region := active
      Pkt(Cat({{0xA2, 0xC0, 0xB7, 0}, none})), // reference region empty
      Pkt(Cat({{0xA2, 0xC0, 0xB5, 0}, none})), // run region (no selector)
      Pkt(Cat({{0xA2, 0xC0, 0xB6, 0}, none})), // edit region (no selector)
  };
  std::vector<Sent> s = Field();
  ASSERT_EQ(setup.size(), s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(setup[i], s[i].bytes) << i;
    EXPECT_EQ(1, s[i].host);
    EXPECT_EQ(2, s[i].type);
  }
  EXPECT_EQ(16, s[0].bytes.size());
  // Field n + 1: the fourteen reads are queued; the budget lets the first
  // ten (473 counted bytes) go, the register bitmap (423 more) waits.
  s = Field();
  EXPECT_EQ(14, checkZvkSendList(&zvkPrcInf[0]));
  EXPECT_EQ((std::vector<int>{0x09, 0x03, 0x0A, 0x0B, 0x10, 0x11, 0x12, 0x1D, 0xCA, 0xCE}), Ids(s));
  EXPECT_EQ(Pkt({0xA2, 0x40, 0x09, 0}), s[0].bytes);
  EXPECT_EQ(Pkt(Cat({{0xA2, 0x40, 0xCA}, rgn, {0, 0}})), s[8].bytes);
  EXPECT_EQ(Pkt(Cat({{0xA2, 0x40, 0xCE}, rgn, {0}})), s[9].bytes);
  EXPECT_TRUE(Field().empty());  // waiting entries count too
  // The answers come; each field hands over at most 512 counted bytes.
  std::vector<int> later;
  const std::vector<Bytes> answers = FirstCycleAnswers();
  for (size_t i = 0; i < 10; ++i) Decode(1, answers[i]);
  EXPECT_EQ(4, checkZvkSendList(&zvkPrcInf[0]));
  for (int f = 0; f < 4; ++f) {
    s = Field();
    ASSERT_EQ(1u, s.size()) << f;
    later.push_back(s[0].bytes[4]);
    for (size_t i = 10; i < answers.size(); ++i)
      if (answers[i][4] == s[0].bytes[4]) Decode(1, answers[i]);
  }
  EXPECT_EQ((std::vector<int>{0x02, 0x04, 0x0D, 0xBE}), later);
  EXPECT_EQ(Bytes({1, 12, 0xA2, 0x40, 0xBE, 0, 0, 0, 0x59, 0, 0, 0, 1, 2}), s[0].bytes);
  for (uint8_t f : zvkPrcInf[0].reqFlags) EXPECT_EQ(0, f);
  // The label phase: 99 attribute reads, three a field by the budget
  // (154 counted bytes each); the time poll starts only after it.
  int labels = 0, fields = 0;
  bool queued = false;
  do {
    ++fields;
    s = Field();
    if (!queued) {
      queued = true;
      EXPECT_EQ(5, zvkPrcInf[0].senseState);
      EXPECT_EQ(99, checkZvkSendList(&zvkPrcInf[0]));
    }
    EXPECT_LE(s.size() * 154, 512u);
    for (const Sent& x : s) {
      ASSERT_EQ(17u, x.bytes.size());
      const int reg = x.bytes[15] << 8 | x.bytes[16];
      EXPECT_EQ(Pkt(Cat({{0xA2, 0x40, 0xCB}, rgn, {0, static_cast<uint8_t>(reg)}})), x.bytes);
      EXPECT_EQ(labels + 1, reg);
      ++labels;
      Decode(1, Pkt(Cat({{0xA2, 0xC0, 0xCB}, rgn, {0, static_cast<uint8_t>(reg)}, Bytes(24, 0)})));
    }
    if (zvkPrcInf[0].senseState == 5) {
      EXPECT_EQ(0, zvkPrcInf[0].timeState);
    }
  } while (zvkPrcInf[0].senseState == 5 && fields < 200);
  EXPECT_EQ(99, labels);
  EXPECT_EQ(2, zvkPrcInf[0].senseState);
  EXPECT_EQ(1, zvkPrcInf[0].timeState);
  // Next field: the time poll (status region, time, status region).
  s = Field();
  EXPECT_EQ((std::vector<int>{0xB8, 0x08, 0xB8}), Ids(s));
}

TEST_F(Zvk, TimePollEverySecondFieldWithoutAnswers) {
  Activate(0, ME1);
  Field();
  ZvkPrcInf_t& r = zvkPrcInf[0];
  r.senseState = 0;  // the status sensing stays out of the way
  r.timeState = 1;
  std::vector<int> asked;
  for (int f = 0; f < 7; ++f)
    for (int id : Ids(Field()))
      if (id == 0x08) asked.push_back(f);
  EXPECT_EQ((std::vector<int>{0, 2, 4, 6}), asked);
  // A mark on ME1 while ME1 is an answer region and the trigger is
  // unanswered is not collected; with the trigger answered it is.
  r.stsRgn.main = ME1 | ME2;
  r.ansRgn.main = ME1;
  r.flags = 0;
  r.timeState = 2;
  r.recvBuf[1].curTime[3] = 0x81;
  r.recvBuf[2].curTime[3] = 0x81;
  r.flags |= ZVKF_TIME;
  TLKF_ZvkTimeSense();
  EXPECT_EQ(ME2, r.chgRgn.a);
  EXPECT_EQ(0x01, r.recvBuf[1].curTime[3]);  // the mark is taken either way
  EXPECT_EQ(1, r.timeState);
}

TEST_F(Zvk, TriggerByteFourAsksOnlyTheTemporaryDissolveAndStoreUndo) {
  Activate(0, ME1);
  Field();
  ZvkPrcInf_t& r = zvkPrcInf[0];
  for (KfSendBuf_t*& e : r.sendListL) {
    if (e) e->state = 0;
    e = nullptr;
  }
  memset(r.reqFlags, 0, sizeof r.reqFlags);
  r.senseState = 2;
  r.flags = 0;
  r.chgRgn = ZvkBits{ME1, 0};
  std::vector<Sent> s = Field();
  EXPECT_EQ((std::vector<int>{0xB8, 0x00}), Ids(s));
  Decode(1, Answer(0x00, {0, 0, 0, 0, 0x0F}));
  EXPECT_EQ(ZVKF_TRIGGER, r.flags & ZVKF_TRIGGER);
  EXPECT_EQ(0, checkZvkSendList(&r));
  s = Field();
  EXPECT_EQ((std::vector<int>{0xCA, 0xCE}), Ids(s));
  EXPECT_EQ(4, r.senseState);
}

TEST_F(Zvk, ReadRetriedThreeTimesASecondApartThenGivenUp) {
  Activate(0, ME1);
  Field();
  ZvkPrcInf_t& r = zvkPrcInf[0];
  for (KfSendBuf_t*& e : r.sendListL) {
    if (e) e->state = 0;
    e = nullptr;
  }
  r.senseState = 2;
  r.flags = 0;
  r.chgRgn = ZvkBits{ME1, 0};
  std::vector<int> asked;
  for (int f = 0; f < 400 && r.senseState != 4; ++f) {
    for (int id : Ids(Field()))
      if (id == 0x00) asked.push_back(f);
    if (f > 300) break;
  }
  ASSERT_EQ(4u, asked.size());
  for (size_t i = 1; i < asked.size(); ++i) {
    EXPECT_GE(asked[i] - asked[i - 1], 55);
    EXPECT_LE(asked[i] - asked[i - 1], 65);
  }
  // Given up: the sensing goes back to waiting for changes.
  for (int f = 0; f < 70 && r.senseState == 3; ++f) Field();
  EXPECT_EQ(0, checkZvkSendList(&r));
  EXPECT_EQ(2, r.senseState);
}

TEST_F(Zvk, BudgetStopsAtTheFirstEntryThatDoesNotFit) {
  Activate(0, ME1);
  Field();
  zvkPrcInf[0].senseState = 0;
  for (KfSendBuf_t*& e : zvkPrcInf[0].sendListL) e = nullptr;
  for (int len : {250, 250, 20}) {
    zvkQueue(0, ZVK_M, ZVK_WRITE, 0, 0, [&](uint8_t* b) {
      memset(b, 0, static_cast<size_t>(len));
      b[0] = 1;
      b[1] = 0x7F;
      b[2] = 0xA2;
      b[3] = 0xC0;
      b[4] = 0x40;
      return len;
    });
  }
  // An L write of 10 still fits behind the M entry that did not.
  zvkQueue(0, ZVK_L, ZVK_WRITE, 0, 0, [](uint8_t* b) { return TLKF_WCMD_Stop(b, KFP_ZVK) + 4; });
  std::vector<Sent> s = Field();
  ASSERT_EQ(3u, s.size());
  EXPECT_EQ(250u, s[1].bytes.size());
  EXPECT_EQ(10u, s[2].bytes.size());
  s = Field();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(20u, s[0].bytes.size());
}

// ---- auto execution and run output ----

TEST_F(Zvk, RecallModeAndAutoSaveBeforeTheDelayedRecall) {
  Activate(0, ME1);
  Field();
  zvkPrcInf[0].senseState = 0;
  KfAutoxInf_t rec{};
  rec.sel = Sel(ME1);
  rec.reg = 5;
  rec.recallKind = 0;
  rec.delay = 12;
  rec.state = 4;
  std::vector<Sent> s = Field(&rec);
  ASSERT_EQ(2u, s.size());
  EXPECT_EQ(Pkt({0xA2, 0xC0, 0x01, 0, 0x00}), s[0].bytes);
  EXPECT_EQ(Bytes({0x03, 0x04, 0x20, 0x91, 0x50, 0x00}), s[1].bytes);
  EXPECT_EQ(1, s[0].type);  // urgent
  rec.state = 5;
  s = Field(&rec);
  EXPECT_TRUE(s.empty());
  rec.state = 0;
  for (int f = 0; f < 2; ++f) EXPECT_TRUE(Field(&rec).empty()) << f;
  s = Field(&rec);  // delay 12 - 9 = 3 fields late
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(Pkt(Cat({{0xA2, 0xC0, 0xD0, 0}, Code(ME1), {0, 5}})), s[0].bytes);
  // No-register flag; registers 0 and 100 recall nothing.
  rec.state = 4;
  rec.noReg = 1;
  rec.recallKind = 2;
  EXPECT_EQ(Pkt({0xA2, 0xC0, 0x01, 0, 0x12}), Field(&rec)[0].bytes);
  for (int reg : {0, 100}) {
    rec.state = 5;
    rec.reg = static_cast<int16_t>(reg);
    rec.delay = 9;
    Field(&rec);
    rec.state = 0;
    EXPECT_TRUE(Field(&rec).empty()) << reg;
  }
}

TEST_F(Zvk, RunOutput) {
  Activate(0, ME1);
  Activate(1, ME1);
  Field();
  zvkPrcInf[0].senseState = zvkPrcInf[1].senseState = 0;
  KfAutoxInf_t run{};
  run.sel = Sel(ME1);
  run.state = 1;
  run.reg = 100;
  TLKF_ZvkRunCmdOut(&run);
  EXPECT_TRUE(Field().empty());
  // A plain run: register 0, state 9.
  run.state = 9;
  run.reg = 0;
  TLKF_ZvkRunCmdOut(&run);
  std::vector<Sent> s = Field();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(Pkt({0xA2, 0xC0, 0x88, 0}), s[0].bytes);
  // Kind 5 with a register: the one pair; without: a plain run.
  run.state = 5;
  run.reg = 7;
  TLKF_ZvkRunCmdOut(&run);
  EXPECT_EQ(Pkt(Cat({{0xA2, 0xC0, 0xD8, 0}, Code(ME1), {0, 7}})), Field()[0].bytes);
  run.reg = 0;
  TLKF_ZvkRunCmdOut(&run);
  EXPECT_EQ(Pkt({0xA2, 0xC0, 0x88, 0}), Field()[0].bytes);
  // Kind 2: the group's pairs that meet the unit; 11 give the two-byte count.
  run = KfAutoxInf_t{};
  run.state = 2;
  KfRegGroup& g = run.group[KFAX_GRP_ZVK];
  g.uni = Sel(0xFFFF);
  g.count = 12;
  for (int i = 0; i < 11; ++i) g.e[i] = KfRegEntry{0, static_cast<uint16_t>(i + 1), Sel(static_cast<uint16_t>(1u << i))};
  g.e[11] = KfRegEntry{0, 100, Sel(1)};  // beyond 99: left out
  TLKF_ZvkRunCmdOut(&run);
  s = Field();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(Bytes({1, 0x88, 1, 0xA2, 0xC0, 0xD8, 0}), Bytes(s[0].bytes.begin(), s[0].bytes.begin() + 7));
  EXPECT_EQ(7u + 12 * 11, s[0].bytes.size());
  EXPECT_EQ(Cat({Code(1u << 10), {0, 11}}), Bytes(s[0].bytes.end() - 12, s[0].bytes.end()));
  // Rewind: one packet per unit with regions.
  const REGION_SELECT both = Sel(ME1, 0, ME1);
  TLKF_ZvkRewCmdOut(&both);
  s = Field();
  ASSERT_EQ(2u, s.size());
  EXPECT_EQ(Pkt({0xA2, 0xC0, 0x92, 0}), s[1].bytes);
  EXPECT_EQ(2, s[1].host);
}

// ---- command handlers ----

Bytes Payload(const REGION_SELECT& sel, const Bytes& rest = {}) {
  Bytes p(64, 0);
  memcpy(p.data(), &sel, 12);
  std::copy(rest.begin(), rest.end(), p.begin() + 12);
  return p;
}

TEST_F(Zvk, HandlersQueuePerUnitWithItsOwnRegions) {
  Activate(0, ME1);
  Activate(1, 0x0200);
  Field();
  zvkPrcInf[0].senseState = zvkPrcInf[1].senseState = 0;
  const REGION_SELECT both = Sel(ME1, 0, 0x0200);  // ME1 of unit 0, USER2 of unit 1
  for (uint16_t reg : {0, 100}) {
    TLKF_ZvkRecvStore(Payload(both, {static_cast<uint8_t>(reg), static_cast<uint8_t>(reg >> 8)}).data());
    EXPECT_TRUE(Field().empty()) << reg;
  }
  TLKF_ZvkRecvStore(Payload(both, {99, 0}).data());
  std::vector<Sent> s = Field();
  ASSERT_EQ(2u, s.size());
  EXPECT_EQ(Pkt(Cat({{0xA2, 0xC0, 0xC0}, Code(ME1), {0, 99}})), s[0].bytes);
  EXPECT_EQ(Pkt(Cat({{0xA2, 0xC0, 0xC0}, Code(0x0200), {0, 99}})), s[1].bytes);
  EXPECT_EQ(2, s[1].host);
  // Fast forward urgent, the rest normal; insert sends the default
  // duration set-up first.
  TLKF_ZvkRecvFF(Payload(Sel(ME1)).data());
  TLKF_ZvkRecvInsert(Payload(Sel(ME1), {0}).data());
  s = Field();
  ASSERT_EQ(3u, s.size());
  EXPECT_EQ(Pkt({0xA2, 0xC0, 0x93, 0}), s[0].bytes);
  EXPECT_EQ(1, s[0].type);
  EXPECT_EQ(Bytes({0x03, 0x07, 0x20, 0x91, 0x54}), Bytes(s[1].bytes.begin(), s[1].bytes.begin() + 5));
  EXPECT_EQ(9u, s[1].bytes.size());
  EXPECT_EQ(Pkt({0xA2, 0xC0, 0x61, 0}), s[2].bytes);
  EXPECT_EQ(2, s[2].type);
  // Dissolve: registers above 99 send nothing.
  TLKF_ZvkRecvEffDiss(Payload(Sel(ME1), {5, 0, 100, 0, 1, 0}).data());
  EXPECT_TRUE(Field().empty());
  // Goto keyframe leaves maxDelay - 9 fields late.
  TLKF_ZvkRecvGotoKf(Payload(Sel(ME1)).data(), 0x01000010, 1, 11);
  EXPECT_TRUE(Field().empty());
  EXPECT_TRUE(Field().empty());
  s = Field();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(Pkt({0xA2, 0xC0, 0x80, 0, 0x10, 0, 0, 0x01, 1}), s[0].bytes);
}

TEST_F(Zvk, RegisterManagementOnlyOnWritableRegions) {
  Activate(0, ME1 | ME2);
  wrt_.zvk[0].main = ME1;
  Field();
  zvkPrcInf[0].senseState = 0;
  const REGION_SELECT me1 = Sel(ME1), me2 = Sel(ME2);
  TLMN_ZvkRecvRegCopy(&me1, 1, 2, &me2, 5, 0);
  EXPECT_TRUE(Field().empty());
  TLMN_ZvkRecvRegCopy(&me1, 1, 2, &me1, 0, 0);
  EXPECT_TRUE(Field().empty());
  tlmn_zvk_recv_reg(2, &me1, 1, 2, &me1, 5, 0);
  EXPECT_TRUE(Field().empty());
  TLMN_ZvkRecvRegMove(&me1, 1, 2, &me1, 5, 1);
  std::vector<Sent> s = Field();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(Pkt(Cat({{0xA2, 0xC0, 0xC3}, Code(ME1), {0, 1, 0, 2}, Code(ME1), {0, 5, 1}})), s[0].bytes);
  // Temporary dissolve 30 with the stored bit 15 set.
  zvkPrcInf[0].recvBuf[1].dissolve[0] = 0x8005;
  TLMN_ZvkRecvTmpEffDiss(&me1, 30);
  s = Field();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(Pkt(Cat({{0xA2, 0xC0, 0xCA}, Code(ME1), {0, 0, 0, 0, 0x80, 0x1E}})), s[0].bytes);
  TLMN_ZvkRecvTmpEffDiss(&me2, 30);  // not writable: no buffer, nothing
  EXPECT_TRUE(Field().empty());
}

TEST_F(Zvk, FaderTakesTheDirectionOnce) {
  Activate(0, ME1 | ME2);
  Field();
  zvkPrcInf[0].senseState = 0;
  Bytes p = Payload(Sel(ME1), Cat({Bytes(12, 0), {0x34, 0x12}}));
  const REGION_SELECT ref = Sel(ME1);
  memcpy(p.data() + 12, &ref, 12);
  TLKF_ZvkRecvFader(p.data(), 1);
  ZvkRecvBuf_t& b = zvkPrcInf[0].recvBuf[1];
  EXPECT_EQ(1, b.faderActive);
  EXPECT_EQ(1, b.faderDir);
  TLKF_ZvkRecvFader(p.data(), 0);
  EXPECT_EQ(1, b.faderDir);
  EXPECT_EQ((std::vector<Bytes>{Pkt({0xA2, 0xC0, 0x89, 0, 0x12, 0x34}), Pkt({0xA2, 0xC0, 0x89, 0, 0x12, 0x34})}),
            [&] {
              std::vector<Bytes> out;
              for (const Sent& x : Field()) out.push_back(x.bytes);
              return out;
            }());
  const REGION_SELECT me2 = Sel(ME2);
  memcpy(p.data(), &me2, 12);
  TLKF_ZvkRecvFader(p.data(), 0);
  EXPECT_EQ(0, b.faderActive);
  EXPECT_EQ(1, zvkPrcInf[0].recvBuf[2].faderActive);
}

// ---- keyframe times ----

TEST_F(Zvk, KeyframeTimesAndTrim) {
  ZvkRecvBuf_t b{};
  b.kfDur[0] = 10;
  b.kfDur[1] = 0;
  b.kfDur[2] = 20;
  b.kfDurCount = 3;
  struct Case {
    int k;
    uint8_t delay[4];
    int32_t time;
    int index;
  } cases[] = {
      {3, {0, 0, 0, 0}, 0x01000010, 1},
      {2, {0, 0, 0, 0}, 0x01000010, 0},
      {0, {0, 0, 0, 0}, 0x01000000, 0},
      {9, {0, 0, 0, 0}, 0x01000010, 1},     // clamped to the count
      {3, {5, 0, 0, 0x80}, 0x01000005, 1},  // a negative delay of 5 frames
      {1, {0, 1, 0, 0}, 0x01000100, 0},     // a delay of one second
  };
  for (const Case& c : cases) {
    memcpy(b.effDelay, c.delay, 4);
    int32_t t = -1;
    int idx = -1;
    cvtZvkKftoTime(&b, c.k, &t, &idx);
    EXPECT_EQ(c.time, t) << c.k << " " << std::hex << t;
    EXPECT_EQ(c.index, idx) << c.k;
  }

  Activate(0, ME1);
  Field();
  ZvkRecvBuf_t& r = zvkPrcInf[0].recvBuf[1];
  for (int i = 0; i < 5; ++i) r.kfDur[i] = 10;
  r.kfDurCount = 5;
  struct Trim {
    uint16_t cur;
    uint8_t run;
    int16_t t;
    int32_t time;
    int16_t written;
  } trims[] = {
      {3, 0x00, -1, 0x01000020, 0},   // between 3 and 4: to keyframe 3
      {3, 0x02, -1, 0x01000010, -1},  // on keyframe 3: to keyframe 2
      {1, 0x02, -3, 0x01000000, -3},  // before keyframe 1: the start
      {2, 0x02, 1, 0x01000020, 1},
  };
  const REGION_SELECT me1 = Sel(ME1);
  for (const Trim& c : trims) {
    r.curKfNo = c.cur;
    r.rgnRunStat = c.run;
    Bytes p = Payload(me1, Cat({Bytes(12, 0), {static_cast<uint8_t>(c.t), static_cast<uint8_t>(c.t >> 8)}}));
    memcpy(p.data() + 12, &me1, 12);
    int32_t t = -1;
    int idx = -1;
    ASSERT_EQ(1, TLKF_ZvkCvtTrimKf(p.data(), &t, &idx));
    EXPECT_EQ(c.time, t) << c.cur << " " << c.t << " " << std::hex << t;
    int16_t w;
    memcpy(&w, p.data() + 24, 2);
    EXPECT_EQ(c.written, w);
  }
  Bytes none = Payload(me1);
  int32_t t;
  int idx;
  EXPECT_EQ(0, TLKF_ZvkCvtGotoKf(none.data(), &t, &idx));  // no reference region
  const REGION_SELECT empty{};
  EXPECT_EQ(0, TLKF_ZvkCvtKfToTime(&empty, 1, &t, &idx));
}

// ---- answer decoder ----

TEST_F(Zvk, DecoderWalksTheRegionsInOrder) {
  Activate(0, ME1 | ME2);
  Field();
  ZvkPrcInf_t& r = zvkPrcInf[0];
  r.ansRgn.main = ME1 | ME2;
  Bytes items(26, 0);
  items[0] = 0x01;   // ME1: register 1
  items[13] = 0x02;  // ME2: register 2
  Decode(1, Answer(0x02, items));
  EXPECT_EQ(1, chkZvkLabelBit(r.recvBuf[1].regExist, 1));
  EXPECT_EQ(1, chkZvkLabelBit(r.recvBuf[2].regExist, 2));
  EXPECT_EQ(0, chkZvkLabelBit(r.recvBuf[1].regExist, 2));
  EXPECT_TRUE(r.recvBuf[1].recvMap & TLRM_REG_EXIST);
  // Current time under the status regions P/P and USER1.
  r.stsRgn.main = 0x0101;
  Decode(1, Answer(0x08, {1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Bytes({1, 2, 3, 4}), Bytes(r.recvBuf[0].curTime, r.recvBuf[0].curTime + 4));
  EXPECT_EQ(Bytes({5, 6, 7, 8}), Bytes(r.recvBuf[16].curTime, r.recvBuf[16].curTime + 4));
  EXPECT_EQ(ZVKF_TIME, r.flags & ZVKF_TIME);
  // Another panel's table id: nothing applied.
  r.flags = 0;
  Decode(1, Answer(0x08, {9, 9, 9, 9, 9, 9, 9, 9}, 1));
  EXPECT_EQ(1, r.recvBuf[0].curTime[0]);
  EXPECT_EQ(0, r.flags);
  // A command class other than an answer, and a host of no record.
  Decode(1, Pkt(Cat({{0xA2, 0x40, 0x08, 0}, Bytes(8, 9)})));
  Decode(3, Answer(0x08, Bytes(8, 9)));
  EXPECT_EQ(1, r.recvBuf[0].curTime[0]);
}

TEST_F(Zvk, DecoderRules) {
  Activate(0, ME1);
  Field();
  ZvkPrcInf_t& r = zvkPrcInf[0];
  r.ansRgn.main = r.stsRgn.main = ME1;
  // An equal time does not notify and keeps the mark.
  memcpy(r.recvBuf[1].curTime, "\x01\x02\x03\x81", 4);
  g_notes.clear();
  Decode(1, Answer(0x08, {1, 2, 3, 1}));
  EXPECT_TRUE(g_notes.empty());
  EXPECT_EQ(0x81, r.recvBuf[1].curTime[3]);
  Decode(1, Answer(0x08, {2, 2, 3, 1}));
  EXPECT_EQ(std::vector<std::string>{"Sts 0/1"}, g_notes);
  EXPECT_EQ(0x81, r.recvBuf[1].curTime[3]);
  // Register attributes of register 5: exist, not locked, the label;
  // notified once.
  r.lblReq[0] = 0x10;
  setZvkLabelBit(r.recvBuf[1].regLock, 5);
  KfSendBuf_t* e = getZvkSendBuf(0, ZVK_L);
  e->cmdId = 0xCB;
  e->reg = 5;
  g_notes.clear();
  const Bytes attr = Pkt(Cat({{0xA2, 0xC0, 0xCB}, Code(ME1), {0, 5}, {'O', 'P', 'E', 'N', 'E', 'R', ' ', ' ', 0x80, 0x0A, 0x01, 0}}));
  Decode(1, attr);
  EXPECT_EQ(1, chkZvkLabelBit(r.recvBuf[1].regExist, 5));
  EXPECT_EQ(0, chkZvkLabelBit(r.recvBuf[1].regLock, 5));
  EXPECT_EQ(0, memcmp(r.recvBuf[1].regLabel[5], "OPENER  ", 8));
  EXPECT_EQ(0x800A, r.recvBuf[1].dissolve[5]);
  EXPECT_EQ(0, r.lblReq[0]);
  EXPECT_EQ(0, checkZvkSendList(&r));
  EXPECT_EQ(std::vector<std::string>{"Reg 0/1"}, g_notes);
  Decode(1, attr);
  EXPECT_EQ(std::vector<std::string>{"Reg 0/1"}, g_notes);
  // The attribute trigger names the registers to read afresh.
  r.lblReq[0] = 0x01;
  g_notes.clear();
  Bytes trg(13, 0);
  trg[0] = 0x04;  // register 3
  Decode(1, Answer(0x0D, trg));
  EXPECT_EQ(0x04, r.lblReq[0]);
  EXPECT_EQ(1, chkZvkLabelBit(r.recvBuf[1].regChanged, 3));
  EXPECT_EQ(std::vector<std::string>{"Reg 0/1"}, g_notes);
  // A dissolve change of register 0: the temporary dissolve only.
  g_notes.clear();
  Decode(1, Pkt(Cat({{0xA2, 0xC0, 0xCA}, Code(ME1), {0, 0}, {0x80, 0x1E}})));
  EXPECT_EQ(std::vector<std::string>{"TmpDis 0/1"}, g_notes);
  EXPECT_EQ(0x801E, r.recvBuf[1].dissolve[0]);
  // ME4 is a bitmap-B region: the notifications of the second form.
  g_notes.clear();
  Decode(1, Pkt(Cat({{0xA2, 0xC0, 0xCA}, Code(0, 0x01), {0, 0}, {0x80, 0x1E}})));
  EXPECT_EQ(std::vector<std::string>{"TmpDis2 0/0"}, g_notes);
}

TEST_F(Zvk, DurationLists) {
  Activate(0, ME1);
  Field();
  ZvkPrcInf_t& r = zvkPrcInf[0];
  // No effect on ME4: cleared, and the whole B byte of the code leaves
  // the wait.
  r.durWaitRgn = ZvkBits{ME1, 0x11};
  r.recvBuf[4].kfDurCount = 3;
  r.reqFlags[3] = 0x40;
  Decode(1, Answer(0xBE, Cat({Code(0, 0x11), {0xFF, 0xFF, 1, 2, 3, 4, 5}})));
  EXPECT_EQ(0, r.recvBuf[4].kfDurCount);
  EXPECT_EQ(0, r.recvBuf[4].durTime[0]);
  EXPECT_EQ(0x1118u, r.recvBuf[4].recvMap & 0x1118);
  EXPECT_EQ(0, r.durWaitRgn.b);
  EXPECT_EQ(ME1, r.durWaitRgn.a);
  EXPECT_EQ(0x40, r.reqFlags[3]);  // ME1 still owes its list
  // 100 durations fill the list (not complete); 99 end the data first.
  for (int n : {100, 99}) {
    Bytes durs;
    for (int i = 0; i < n; ++i) durs.insert(durs.end(), {0, static_cast<uint8_t>(i + 1)});
    r.recvBuf[1].recvMap = 0;
    Bytes p = Cat({{0xA2, 0xC0, 0xBE, 0}, Code(ME1), {0, 1, 0, 0, 0, 1, 7}, durs});
    // Over 127 bytes: the two-byte count.
    const size_t nbytes = p.size();
    Bytes pkt = Cat({{1, static_cast<uint8_t>(0x80 | (nbytes & 0x7F)), static_cast<uint8_t>(nbytes >> 7)}, p});
    Decode(1, pkt);
    EXPECT_EQ(n, r.recvBuf[1].kfDurCount);
    EXPECT_EQ(n, r.recvBuf[1].kfDur[n - 1]);
    EXPECT_EQ(7, r.recvBuf[1].videoMode);
    EXPECT_EQ(n == 99 ? 0x10u : 0u, r.recvBuf[1].recvMap & 0x10) << n;
  }
  EXPECT_EQ(0, r.durWaitRgn.a);
  EXPECT_EQ(0, r.reqFlags[3]);
  // A count below the fixed part gives no durations.
  Bytes p = Answer(0xBE, Cat({Code(ME1), {0, 1, 0, 0, 0, 1, 7, 0, 9}}));
  p[1] = 20;
  Decode(1, p);
  EXPECT_EQ(0, r.recvBuf[1].kfDurCount);
}

TEST_F(Zvk, ShortAnswersStopTheWalkButFreeTheRead) {
  Activate(0, ME1 | ME2);
  Field();
  ZvkPrcInf_t& r = zvkPrcInf[0];
  for (KfSendBuf_t*& e : r.sendListL) {
    if (e) e->state = 0;
    e = nullptr;
  }
  r.ansRgn.main = ME1 | ME2;
  r.reqFlags[0] = 0x04;
  KfSendBuf_t* e = getZvkSendBuf(0, ZVK_L);
  e->cmdId = 0x02;
  e->reg = 0;
  Bytes items(20, 0);
  items[0] = 1;
  items[13] = 1;  // ME2's item is cut short
  Decode(1, Answer(0x02, items));
  EXPECT_EQ(1, chkZvkLabelBit(r.recvBuf[1].regExist, 1));
  EXPECT_EQ(0, chkZvkLabelBit(r.recvBuf[2].regExist, 1));
  EXPECT_EQ(0, checkZvkSendList(&r));
  EXPECT_EQ(0, r.reqFlags[0]);
  const std::string log = Log();
  const std::string line = "ZVK answer 02 host 1: 26 bytes, cut short";
  EXPECT_NE(std::string::npos, log.find(line));
  EXPECT_EQ(log.find(line), log.rfind(line));
  // Register 150: nothing stored, the read still goes.
  e = getZvkSendBuf(0, ZVK_L);
  e->cmdId = 0xCB;
  e->reg = 150;
  Decode(1, Pkt(Cat({{0xA2, 0xC0, 0xCB}, Code(ME1), {0, 150}, Bytes(12, 0x41)})));
  EXPECT_EQ(0, checkZvkSendList(&r));
  for (const ZvkRecvBuf_t& b : r.recvBuf) EXPECT_EQ(0, b.dissolve[99]);
  // Truncated headers change nothing.
  for (size_t n = 0; n < 8; ++n) {
    const Bytes full = Answer(0x09, {0, 7, 0, 8});
    TLKF_ZvkCmdDecode(1, full.data(), static_cast<int>(n));
  }
  EXPECT_EQ(0, r.recvBuf[1].curRegNo);
}

// ---- status getters ----

TEST_F(Zvk, GettersWithoutASwitcherRegion) {
  const REGION_SELECT none{};
  uint8_t bm[13] = {1};
  uint16_t u = 9, v = 9;
  uint8_t c = 9;
  uint32_t t = 9;
  char label[8] = {};
  EXPECT_EQ(-1, TLKF_ZvkGetRunDir(&none));
  EXPECT_EQ(0, TLKF_ZvkGetRegExistInfo(&none, bm));
  EXPECT_EQ(0, TLKF_ZvkGetCurrentRegNo(&none, &u));
  EXPECT_EQ(0, TLKF_ZvkGetRegLabel(&none, 1, label));
  EXPECT_EQ(0, TLKF_ZvkGetEffDur(&none, &t));
  EXPECT_EQ(0u, t);
  EXPECT_EQ(0, TLKF_ZvkGetRunStatus(&none));
  EXPECT_EQ(0, TLKF_ZvkGetLoopStatus(&none, &u, &v, &c));
  EXPECT_EQ(0, u | v | c);
  u = 9;
  EXPECT_EQ(0, TLKF_ZvkGetEffDissStatus(&none, 0, &u));
  EXPECT_EQ(0, u);
  EXPECT_EQ(0, TLKF_ZvkGetFaderStatus(&none, &c, &u));
}

TEST_F(Zvk, DurationsRunStatusAndDissolve) {
  ZvkRecvBuf_t& b = zvkPrcInf[0].recvBuf[1];
  const REGION_SELECT me1 = Sel(ME1);
  b.kfDur[0] = 10;
  b.kfDur[1] = 20;
  b.kfDur[2] = 30 | 0x8000;
  b.kfDurCount = 3;
  uint32_t t = 0;
  ASSERT_EQ(1, TLKF_ZvkGetEffDur(&me1, &t));
  EXPECT_EQ(0x00000100u, t);  // 30 frames
  ASSERT_EQ(1, TLKF_ZvkGetKfDur(&me1, &t));
  EXPECT_EQ(0u, t);  // no current keyframe
  b.curKfNo = 2;
  ASSERT_EQ(1, TLKF_ZvkGetKfDur(&me1, &t));
  EXPECT_EQ(0x00000020u, t);
  // Run status: between keyframes 0; standing on the pause keyframe 2;
  // running 1.
  EXPECT_EQ(0, TLKF_ZvkGetRunStatus(&me1));
  b.curKfNo = 3;
  EXPECT_EQ(0, TLKF_ZvkGetRunStatus(&me1));
  b.rgnRunStat = 0x02;
  EXPECT_EQ(2, TLKF_ZvkGetRunStatus(&me1));
  b.running = 1;
  EXPECT_EQ(1, TLKF_ZvkGetRunStatus(&me1));
  EXPECT_EQ(1, TLKF_ZvkGetPause(&me1));
  // Effect delay keeps its sign bit; frames to 6 bits.
  memcpy(b.effDelay, "\xC5\x02\x00\x80", 4);
  ASSERT_EQ(1, TLKF_ZvkGetEffDelay(&me1, &t));
  EXPECT_EQ(0x80000205u, t);
  // Dissolve: a register beyond 99 gives nothing.
  b.dissolve[99] = 0x801E;
  uint16_t w = 0;
  EXPECT_EQ(1, TLKF_ZvkGetEffDissStatus(&me1, 99, &w));
  EXPECT_EQ(30, w);
  w = 7;
  EXPECT_EQ(0, TLKF_ZvkGetEffDissStatus(&me1, 100, &w));
  EXPECT_EQ(0, w);
  // Current register only when received.
  b.curRegNo = 12;
  uint16_t reg = 0;
  EXPECT_EQ(0, TLKF_ZvkGetCurrentRegNo(&me1, &reg));
  b.recvMap |= TLRM_CUR_REG;
  EXPECT_EQ(1, TLKF_ZvkGetCurrentRegNo(&me1, &reg));
  EXPECT_EQ(12, reg);
}

TEST_F(Zvk, FaderPosition) {
  ZvkRecvBuf_t& b = zvkPrcInf[0].recvBuf[1];
  const REGION_SELECT me1 = Sel(ME1);
  b.kfDurCount = 2;
  struct Case {
    const char* end;
    const char* now;
    uint8_t run;  // first run status byte
    uint16_t pos;
    uint8_t active;
  } cases[] = {
      {"\x00\x10\x00\x01", "\x00\x05\x00\x01", 0x00, 32767, 1},  // half way
      {"\x00\x10\x00\x01", "\x00\x10\x00\x01", 0x00, 0, 0},      // at the end
      {"\x00\x10\x00\x01", "\x00\x00\x00\x01", 0x10, 0, 0},      // reversing at the start
      {"\x00\x00\x00\x02", "\x00\x00\x30\x01", 0x00, 32767, 1},  // one hour at 30 minutes
      {"\x00\x00\x00\x01", "\x00\x00\x00\x01", 0x00, 0, 0},      // no length
  };
  for (const Case& c : cases) {
    memcpy(b.endTime, c.end, 4);
    memcpy(b.curTime, c.now, 4);
    b.exeRunStat[0] = c.run;
    b.faderActive = 1;
    uint8_t dir = 9;
    uint16_t pos = 9;
    EXPECT_EQ(1, TLKF_ZvkGetFaderStatus(&me1, &dir, &pos));
    EXPECT_EQ(c.pos, pos) << int(c.now[2]);
    EXPECT_EQ(c.active, b.faderActive) << int(c.now[2]);
  }
}

TEST_F(Zvk, RegisterStateCodes) {
  zvkPrcInf[0].recvBuf[1].regLock[0] = 0x40;  // register 7 locked on ME1
  setZvkLabelBit(zvkPrcInf[0].recvBuf[2].regExist, 8);  // register 8 on ME2
  setZvkLabelBit(zvkPrcInf[1].recvBuf[1].regExist, 9);  // register 9 on unit 1 ME1
  const PHS_REGION_SELECT act = Phs(ME1 | ME2, 0, ME1), sel = Phs(ME1);
  struct Case {
    int reg, code, inSel;
  } cases[] = {{7, 0, 1}, {105, 4, 0}, {100, 2, 1}, {8, 3, 1}, {9, 3, 1}, {10, 5, 1}, {0, 2, 1}};
  for (const Case& c : cases) {
    int in = -1;
    EXPECT_EQ(c.code, TLKF_ZvkGetLEe(&act, &sel, c.reg, &in)) << c.reg;
    EXPECT_EQ(c.inSel, in) << c.reg;
  }
  int in = -1;
  const PHS_REGION_SELECT selMe2 = Phs(ME2);
  EXPECT_EQ(1, TLKF_ZvkGetLEe(&act, &selMe2, 8, &in));
  const PHS_REGION_SELECT noSel = Phs(0);
  EXPECT_EQ(4, TLKF_ZvkGetLEe(&act, &noSel, 100, &in));
  EXPECT_EQ(0, in);
}

}  // namespace

// ---- through the keyframe routing ----

namespace {
void act_wrt(PHS_REGION_SELECT* a, PHS_REGION_SELECT* w) { *a = *w = Phs(ME1); }
void phs_to_log(const PHS_REGION_SELECT* in, REGION_SELECT* sel) {
  *sel = Sel(in->zvk[0].main, in->zvk[0].second, in->zvk[1].main, in->zvk[1].second);
}
}  // namespace

// A recall of register 5 on ME1: recall mode and auto save go urgent at
// least one field before the recall, which leaves in the first field of
// parity 1 (lead time 9, so no delay of its own).
TEST_F(Zvk, RecallThroughTheRoutingsAutoExecution) {
  TLKF_ZvkInstall();
  TimelineSlots& s = Timeline_Slots();
  s.SS_PhsRegionSelect_getActWrtblRgns = act_wrt;
  s.cvtPhsToLog = phs_to_log;
  memset(&kfAutoxInf, 0, sizeof kfAutoxInf);
  auto field = [&](int parity) {
    g_sent.clear();
    TLKF_CheckRegion();
    TLKF_TimeSense();
    TLKF_StatusSense(parity);
    TLKF_AutoExecEnd();
    TLKF_AutoExecute(parity);
    TLKF_FldSendCommand();
    std::vector<Bytes> urgent;
    for (const Sent& x : g_sent)
      if (x.type == 1) urgent.push_back(x.bytes);
    return urgent;
  };
  field(0);
  field(1);
  const Bytes p = Payload(Sel(ME1), {5, 0, 0, 0});
  TLKF_RecvRecall(p.data());
  int modeField = -1, saveField = -1, recallField = -1, recallParity = -1;
  for (int f = 0; f < 8 && recallField < 0; ++f) {
    const int parity = f & 1;
    for (const Bytes& b : field(parity)) {
      if (b == Pkt({0xA2, 0xC0, 0x01, 0, 0x00})) modeField = f;
      if (b == Bytes({0x03, 0x04, 0x20, 0x91, 0x50, 0x00})) saveField = f;
      if (b == Pkt(Cat({{0xA2, 0xC0, 0xD0, 0}, Code(ME1), {0, 5}}))) {
        recallField = f;
        recallParity = parity;
      }
    }
  }
  ASSERT_GE(modeField, 0);
  EXPECT_EQ(modeField, saveField);
  ASSERT_GE(recallField, 0);
  EXPECT_LT(modeField, recallField);
  EXPECT_EQ(1, recallParity);
}

// The sensing and send pass on one thread, answers and getters on two
// others, as "Timeline", "Cmd Handler" and a panel thread share the
// mirror.
TEST_F(Zvk, AnswersAndGettersBesideTheFieldCycle) {
  Activate(0, ME1 | ME2);
  Activate(1, ME1);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  // At least 300 fields, and on until the getters have run beside them (on
  // a loaded machine this thread may finish its fields before the getters'
  // thread is first scheduled).
  std::thread timeline([&] {
    for (int f = 0; f < 300 || reads.load() < 10; ++f) Field();
    stop = true;
  });
  std::thread handler([&] {
    const std::vector<Bytes> answers = FirstCycleAnswers();
    while (!stop)
      for (const Bytes& a : answers) Decode(1, a);
  });
  const REGION_SELECT me1 = Sel(ME1, 0, ME1);
  const PHS_REGION_SELECT act = Phs(ME1 | ME2, 0, ME1), sel = Phs(ME1);
  while (!stop) {
    uint8_t dir;
    uint16_t pos;
    int in;
    TLKF_ZvkGetRunStatus(&me1);
    TLKF_ZvkGetFaderStatus(&me1, &dir, &pos);
    TLKF_ZvkGetLEe(&act, &sel, 3, &in);
    TLKF_ZvkChkRegExist(&me1, 3);
    tl_zvk_get_chassis(2);
    ++reads;
  }
  timeline.join();
  handler.join();
  EXPECT_GT(reads, 0);
  EXPECT_GE(zvkPrcInf[0].senseState, 2);  // past the set-up
}
