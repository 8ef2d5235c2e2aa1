// The DME keyframe mirror against hand-worked packets: label bitmaps, send
// pools, sensing and sending, the command handlers, the answer decoder
// and the getters.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "common/flog.h"
#include "pnu_x_eff/tb_work.h"
#include "testutil.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_dsp.h"
#include "timeline/tl_kfcodec.h"
#include "timeline/tl_qde.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "timeline/timeline_install.h"
#include "slots/cmd_ctrl_slots.h"

namespace {

typedef std::vector<uint8_t> Bytes;
std::vector<Bytes> g_sent;
int record_send(int, const uint8_t* d, int n, int, int) {
  g_sent.emplace_back(d, d + n);
  return n;
}

// Word 0 bit i of a logical selection is channel i % 4 of processor i / 4.
void fake_cvt(const REGION_SELECT* sel, PHS_REGION_SELECT* out) {
  *out = PHS_REGION_SELECT{};
  for (int i = 0; i < 16; ++i)
    if (sel->word[0] & (1u << i)) out->dme[i / 4].channel = static_cast<uint16_t>(out->dme[i / 4].channel | (1u << (i % 4)));
  for (int n = 0; n < 4; ++n) out->dme[n].host = 3 + n;
}

REGION_SELECT dme(uint16_t bits) {
  REGION_SELECT s{};
  s.word[0] = bits;
  return s;
}
PHS_REGION_SELECT phs(uint16_t bits) {
  const REGION_SELECT s = dme(bits);
  PHS_REGION_SELECT p;
  fake_cvt(&s, &p);
  return p;
}
// A timeline command: the selection and then the parameter bytes.
Bytes cmd(uint16_t bits, const Bytes& rest, const REGION_SELECT* second = nullptr) {
  // Sized once (GCC 12 at -O2 warns a false bound on an insert after the
  // first bytes).
  const size_t head = second ? 24 : 12;
  Bytes p(std::max<size_t>(40, head + rest.size()), 0);
  const REGION_SELECT s = dme(bits);
  memcpy(p.data(), &s, 12);
  if (second) memcpy(p.data() + 12, second, 12);
  std::copy(rest.begin(), rest.end(), p.begin() + static_cast<long>(head));
  p.resize(40, 0);
  return p;
}
// An answer with the table id: 01 N 00 E0 id T data; above 127 bytes
// after the count, the two-byte count form 01 80|lo hi 00 E0 id T data.
Bytes answer(uint8_t id, const Bytes& data) {
  // One sized copy (GCC 12 at -O2 warns a false bound on an insert after
  // the head's list).
  Bytes p = testutil::Cat({1, 0, 0, 0xE0, id, TLKF_GetSetupTableID()}, data);
  const size_t n = p.size() - 2;
  if (n <= 127) {
    p[1] = static_cast<uint8_t>(n);
    return p;
  }
  p.insert(p.begin() + 2, 0);
  p[1] = static_cast<uint8_t>(0x80 | (n & 0x7F));
  p[2] = static_cast<uint8_t>(n >> 7);
  return p;
}
// An answer with a region code: 01 N 00 E0 id 8L gG data.
Bytes region_answer(uint8_t id, uint8_t local, uint8_t global, const Bytes& data) {
  Bytes p = testutil::Cat({1, 0, 0, 0xE0, id, static_cast<uint8_t>(0x80 | local), global}, data);  // as above
  p[1] = static_cast<uint8_t>(p.size() - 2);
  return p;
}
void decode(int host, const Bytes& p) { TLKF_QdeCmdDecode(host, p.data(), static_cast<int>(p.size())); }

void lamps(int local, int global) {
  PnlBufTb& t = PnlBuf_Tb();
  auto set = [](int state, int32_t& level, int32_t& colour) {
    level = state == 2 ? kTbLvHigh : state == 1 ? kTbLvLow : kTbLvOff;
    colour = state ? kTbColGreen : kTbColWhite;
  };
  set(local, t.local, t.localCol);
  set(global, t.glb, t.glbCol);
}

int list_len(KfSendBuf_t* const* list, int size) {
  int n = 0;
  while (n < size && list[n]) ++n;
  return n;
}

TlDspGroup<8, 52>& changes(int prc) { return tl_dsp_change[tl_dsp_select & 1].qde[prc]; }

class Qde : public ::testing::Test {
 protected:
  void SetUp() override {
    Timeline_Slots() = TimelineSlots{};
    Timeline_Slots().cvtLogToPhs = fake_cvt;
    TLKF_SetSendLinkForTest(record_send);
    PnlBufTb_ResetForTest();
    lamps(0, 0);
    tlDsp_ResetForTest();
    TLKF_QdeLocalInit();
    g_sent.clear();
  }
  void TearDown() override {
    TLKF_SetSendLinkForTest(nullptr);
    Timeline_Slots() = TimelineSlots{};
    PnlBufTb_ResetForTest();
    tlDsp_ResetForTest();
  }
  // Processors 0..3 active and writable on the channels given (word 0
  // bits as in fake_cvt).
  static void Activate(uint16_t bits) {
    const PHS_REGION_SELECT p = phs(bits);
    TLKF_QdeCheckRegion(&p, &p);
  }
  static QdePrcInf_t& R(int n) { return qdePrcInf[n]; }
};

TEST_F(Qde, LabelBitmapPositions) {
  struct Case {
    int reg, byte, bit;
  } cases[] = {{1, 0, 0}, {99, 12, 2}, {101, 13, 0}, {250, 32, 1}, {399, 51, 2}};
  for (const Case& c : cases) {
    uint8_t bm[QDE_LBL_BYTES] = {};
    setQdeLabelBit(bm, c.reg);
    for (int i = 0; i < QDE_LBL_BYTES; ++i) EXPECT_EQ(i == c.byte ? (1 << c.bit) : 0, bm[i]) << c.reg << " byte " << i;
    EXPECT_EQ(1, chkQdeLabelBit(bm, c.reg));
    clrQdeLabelBit(bm, c.reg);
    EXPECT_EQ(0, chkQdeLabelBit(bm, c.reg));
  }
  for (int reg : {0, 100, 200, 400, 450, -1}) {
    uint8_t bm[QDE_LBL_BYTES] = {};
    setQdeLabelBit(bm, reg);
    for (uint8_t b : bm) EXPECT_EQ(0, b) << reg;
    memset(bm, 0xFF, sizeof bm);
    EXPECT_EQ(0, chkQdeLabelBit(bm, reg)) << reg;
  }
}

TEST_F(Qde, ReceiveBufferOfASelection) {
  PHS_REGION_SELECT none{};
  // Only global channel 2 of processor 1.
  PHS_REGION_SELECT g = none;
  g.dme[1].channel = 0x2;
  EXPECT_EQ(&R(1).recvBuf[5], getQdeRecvBuf(&none, &g));
  // Global channel 1 of processor 0, local channel 1 of processor 2.
  PHS_REGION_SELECT l = none;
  l.dme[2].channel = 0x1;
  PHS_REGION_SELECT g0 = none;
  g0.dme[0].channel = 0x1;
  EXPECT_EQ(&R(0).recvBuf[4], getQdeRecvBuf(&l, &g0));
  EXPECT_EQ(nullptr, getQdeRecvBuf(&none, &none));
  EXPECT_EQ(&R(3).recvBuf[2], TLKF_QdeGetRecvBuf(3, 2));
  EXPECT_EQ(nullptr, TLKF_QdeGetRecvBuf(4, 0));
  EXPECT_EQ(nullptr, TLKF_QdeGetRecvBuf(0, 8));
}

TEST_F(Qde, PoolFullAndListDelete) {
  testutil::TempDir dir;
  ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
  Activate(0x1);
  for (int i = 0; i < QDE_POOL_H; ++i) ASSERT_NE(nullptr, getQdeSendBuf(0, QDE_H)) << i;
  EXPECT_EQ(nullptr, getQdeSendBuf(0, QDE_H));
  flog_close();
  EXPECT_NE(std::string::npos,
            testutil::ReadFile(dir.path() + "/kesmund1.log").find("*** tTimeLine : QDE 1 H Send Buffer Full ***"));
  EXPECT_EQ(0, tl_qde_get_chassis(3));
  EXPECT_EQ(-1, tl_qde_get_chassis(9));

  KfSendBuf_t* e[3];
  for (int i = 0; i < 3; ++i) {
    e[i] = getQdeSendBuf(0, QDE_L);
    e[i]->cmdId = static_cast<uint8_t>(40 + i);
    e[i]->reg = 7;
  }
  EXPECT_EQ(3, checkQdeSendList(&R(0)));
  deleteQdeSendList(&R(0), 41, 7);
  EXPECT_EQ(2, checkQdeSendList(&R(0)));
  EXPECT_EQ(e[0], R(0).sendListL[0]);
  EXPECT_EQ(e[2], R(0).sendListL[1]);
  EXPECT_EQ(0, e[1]->state);
  // Taken entries are marked: the next take is another entry.
  EXPECT_EQ(KFSB_USED, e[0]->state);
  deleteQdeSendList(&R(0), 41, 7);  // nothing found
  EXPECT_EQ(2, checkQdeSendList(&R(0)));
}

TEST_F(Qde, ResetStartsTheSensing) {
  lamps(2, 0);
  Activate(0x3);  // processor 0, channels 1 and 2
  EXPECT_EQ(1, R(0).senseState);
  EXPECT_EQ(3, R(0).host);
  TLKF_QdeStatusSense();
  ASSERT_EQ(7, checkQdeSendList(&R(0)));
  EXPECT_EQ(3, R(0).senseState);
  const uint8_t mask[5] = {0x1C, 0x2E, 0x07, 0x60, 0x05};
  EXPECT_EQ(0, memcmp(mask, R(0).reqFlags, 5));
  // The edit pair follows the buttons: LOCAL lit, GLOBAL dark.
  const KfSendBuf_t* edit = R(0).sendListL[6];
  EXPECT_EQ(0x06, edit->packet[4]);
  EXPECT_EQ(R(0).edtRgn.local.bmp, R(0).runRgn.local.bmp);
  EXPECT_EQ(0, R(0).edtRgn.global.bmp);
  TLKF_QdeStatusSense();
  EXPECT_EQ(7 + 14, checkQdeSendList(&R(0)));
  EXPECT_EQ(4, R(0).senseState);
  EXPECT_EQ(0x1E, R(0).sendListL[20]->packet[4]);  // packed durations last
}

TEST_F(Qde, SendBudgetStopsAtTheFirstEntryThatDoesNotFit) {
  Activate(0x1);
  QdePrcInf_t& r = R(0);
  tlqde::queue(0, QDE_L, KFSB_ANSWER, 0, 0, [](uint8_t* b) { return TLKF_RCMD_RegExist(b, KFP_DME); });
  tlqde::queue(0, QDE_L, KFSB_ANSWER, 0, 5, [&](uint8_t* b) {
    return TLKF_RCMD_RegAtr(b, KFP_DME, &r.ansRgn.local, &r.ansRgn.global, 5);
  });
  tlqde::queue(0, QDE_L, KFSB_ANSWER, 0, 0, [](uint8_t* b) { return TLKF_RCMD_CurrentRegNo(b, KFP_DME); });
  TLKF_QdeSendCommand();
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(0x02, g_sent[0][4]);
  EXPECT_EQ(3, checkQdeSendList(&r));
}

// An entry answered between two passes leaves its list in the next one,
// the entries behind it closing up in order; a pass that empties no
// slot leaves the list as it was.
TEST_F(Qde, AnsweredEntryLeavesTheListAndTheRestCloseUp) {
  Activate(0x1);
  QdePrcInf_t& r = R(0);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(tlqde::queue(0, QDE_L, KFSB_ANSWER, 0, 0, [](uint8_t* b) { return TLKF_RCMD_CurrentRegNo(b, KFP_DME); }));
  KfSendBuf_t* const e0 = r.sendListL[0];
  KfSendBuf_t* const e2 = r.sendListL[2];
  TLKF_QdeSendCommand();
  ASSERT_EQ(3u, g_sent.size());
  ASSERT_EQ(3, list_len(r.sendListL, QDE_POOL_L));
  r.sendListL[1]->state = 0;
  TLKF_QdeSendCommand();
  ASSERT_EQ(2, list_len(r.sendListL, QDE_POOL_L));
  EXPECT_EQ(e0, r.sendListL[0]);
  EXPECT_EQ(e2, r.sendListL[1]);
  TLKF_QdeSendCommand();
  EXPECT_EQ(2, list_len(r.sendListL, QDE_POOL_L));
  EXPECT_EQ(e2, r.sendListL[1]);
}

TEST_F(Qde, DurationsThatNeverArriveAreGivenUpAfterSixtyFields) {
  Activate(0x1);
  QdePrcInf_t& r = R(0);
  r.senseState = 4;
  r.durWaitRgn.local.bmp = r.durLastRgn.local.bmp = 1;
  r.reqFlags[3] = 0x40;
  for (int i = 0; i < 59; ++i) TLKF_QdeStatusSense();
  EXPECT_EQ(1, r.durWaitRgn.local.bmp);
  EXPECT_EQ(4, r.senseState);
  TLKF_QdeStatusSense();
  EXPECT_EQ(0, r.durWaitRgn.local.bmp);
}

// The attribute trigger names the labels to read again; an answer to a
// trigger read sent again, coming after the first answer was taken, names
// nothing and must not end the full label walk queued meanwhile.
TEST_F(Qde, LateTriggerAnswerLeavesTheFullLabelWalk) {
  Activate(0x1);
  QdePrcInf_t& r = R(0);
  r.senseState = 4;
  r.flags = QDE_FULL_LABEL;
  memset(r.reqFlags, 0, sizeof r.reqFlags);
  TLKF_QdeStatusSense();
  ASSERT_EQ(5, r.senseState);
  ASSERT_EQ(396, checkQdeSendList(&r));
  Bytes none;
  for (int c = 0; c < 8; ++c) none.insert(none.end(), 52, 0);
  decode(3, answer(13, none));
  TLKF_QdeStatusSense();
  EXPECT_EQ(5, r.senseState) << "the walk ended with its labels unread";
  EXPECT_TRUE(chkQdeLabelBit(r.lblReq, 399));
  // A trigger read that waits takes its answer: the request list is replaced.
  tlqde::queue(0, QDE_L, KFSB_ANSWER, 0, 0, [](uint8_t* b) { return TLKF_RCMD_RegAtrTrg(b, KFP_DME); });
  decode(3, answer(13, none));
  EXPECT_FALSE(chkQdeLabelBit(r.lblReq, 399));
}

TEST_F(Qde, AutoExecution) {
  Activate(0x11);  // channel 1 of processors 0 and 1
  KfAutoxInf_t rec{};
  rec.state = 5;
  rec.sel = dme(0x1);
  rec.reg = 200;
  rec.delay = 15;
  TLKF_QdeAutoExecute(&rec);
  EXPECT_EQ(0, list_len(R(0).sendListH, QDE_POOL_H));
  rec.reg = 250;
  TLKF_QdeAutoExecute(&rec);
  ASSERT_EQ(1, list_len(R(0).sendListH, QDE_POOL_H));
  EXPECT_EQ(6u, R(0).sendListH[0]->delay);
  EXPECT_TRUE(R(0).sendListH[0]->state & KFSB_DELAYED);
  EXPECT_EQ(250, R(0).sendListH[0]->reg);

  // State 2: registers 5 (processor 0 channel 1) and 250 (processor 0
  // channel 2) meet processor 0 in one multi-register recall.
  TLKF_QdeLocalInit();
  Activate(0x3);
  KfAutoxInf_t grp{};
  grp.state = 2;
  KfRegGroup& g = grp.group[KFAX_GRP_QDE];
  g.count = 3;
  g.uni = dme(0x3);
  g.e[0] = KfRegEntry{0, 5, dme(0x1)};
  g.e[1] = KfRegEntry{0, 250, dme(0x2)};
  g.e[2] = KfRegEntry{0, 300, dme(0x2)};  // not a register
  TLKF_QdeAutoExecute(&grp);
  ASSERT_EQ(1, list_len(R(0).sendListH, QDE_POOL_H));
  const KfSendBuf_t* m = R(0).sendListH[0];
  EXPECT_EQ(0x31, m->packet[4]);
  EXPECT_EQ(6u + 2 * 4, m->length);  // two entries of region code and register
  EXPECT_EQ(0, m->packet[8]);
  EXPECT_EQ(5, m->packet[9]);
  EXPECT_EQ(250, m->packet[13]);
}

TEST_F(Qde, StoreAndDissolveNeedValidRegisters) {
  Activate(0x11);
  struct Case {
    uint16_t reg;
    int queued;
  } stores[] = {{100, 0}, {400, 0}, {0, 0}, {399, 1}, {1, 1}};
  for (const Case& c : stores) {
    TLKF_QdeLocalInit();
    Activate(0x11);
    TLKF_QdeRecvStore(cmd(0x11, {static_cast<uint8_t>(c.reg), static_cast<uint8_t>(c.reg >> 8)}).data());
    EXPECT_EQ(c.queued, list_len(R(0).sendListM, QDE_POOL_M)) << c.reg;
    EXPECT_EQ(c.queued, list_len(R(1).sendListM, QDE_POOL_M)) << c.reg;
  }
  TLKF_QdeLocalInit();
  Activate(0x1);
  TLKF_QdeRecvEffDiss(cmd(0x1, {0, 0, 0, 0, 0x05, 0x80}).data());
  EXPECT_EQ(1, list_len(R(0).sendListM, QDE_POOL_M));
  TLKF_QdeRecvEffDiss(cmd(0x1, {250 & 0xFF, 0, 300 & 0xFF, 1, 0, 0}).data());
  EXPECT_EQ(1, list_len(R(0).sendListM, QDE_POOL_M));
  // FF goes on pool H.
  TLKF_QdeRecvFF(cmd(0x1, {}).data());
  EXPECT_EQ(1, list_len(R(0).sendListH, QDE_POOL_H));
}

TEST_F(Qde, FaderTakesTheEffectTheButtonsName) {
  Activate(0x2);
  lamps(1, 0);  // LOCAL blinking: the global effect is driven
  const REGION_SELECT second = dme(0x2);
  TLKF_QdeRecvFader(cmd(0x2, {0x34, 0x12}, &second).data(), 1);
  EXPECT_EQ(1, R(0).recvBuf[5].faderActive);
  EXPECT_EQ(1, R(0).recvBuf[5].faderDir);
  EXPECT_EQ(0, R(0).recvBuf[1].faderActive);
  ASSERT_EQ(1, list_len(R(0).sendListM, QDE_POOL_M));
  EXPECT_EQ(0x89, R(0).sendListM[0]->packet[4]);
  EXPECT_EQ(0x12, R(0).sendListM[0]->packet[6]);
  lamps(2, 0);
  TLKF_QdeRecvFader(cmd(0x2, {0, 0}, &second).data(), 0);
  EXPECT_EQ(1, R(0).recvBuf[1].faderActive);
  EXPECT_EQ(0, R(0).recvBuf[1].faderDir);
  EXPECT_EQ(0, R(0).recvBuf[5].faderActive);
}

TEST_F(Qde, KeyframeTimes) {
  QdeRecvBuf_t b{};
  const uint16_t durs[] = {10, 0, 0, 5};
  memcpy(b.kfDur, durs, sizeof durs);
  b.kfDurCount = 4;
  uint32_t t = 0;
  int index = -1;
  cvtQdeKftoTime(&b, 4, &t, &index);
  EXPECT_EQ(0x01000010u, t);  // 20 fields = 10 frames
  EXPECT_EQ(2, index);
  cvtQdeKftoTime(&b, 1, &t, &index);
  EXPECT_EQ(0x01000000u, t);
  EXPECT_EQ(0, index);
  // A negative delay of 2 frames.
  b.effDelay[0] = 0x02;
  b.effDelay[3] = 0x80;
  cvtQdeKftoTime(&b, 1, &t, &index);
  EXPECT_EQ(0x00595928u, t);
}

TEST_F(Qde, TrimFromTheCurrentKeyframe) {
  Activate(0x1);
  lamps(2, 0);
  QdeRecvBuf_t& b = R(0).recvBuf[0];
  const uint16_t durs[] = {10, 10, 10, 10, 10};
  memcpy(b.kfDur, durs, sizeof durs);
  b.kfDurCount = 5;
  struct Case {
    uint16_t cur;
    uint8_t onKf;
    int16_t offset;
    uint32_t expect;  // keyframe k lies at 10 (k - 1) frames
  } cases[] = {
      {3, 0, -1, 0x01000020},  // between 3 and 4: to 3
      {3, 2, -1, 0x01000010},  // on 3: to 2
      {1, 0, -3, 0x01000000},  // before the start: the start
      {2, 2, 2, 0x01000100},  // 30 frames
  };
  const REGION_SELECT second = dme(0x1);
  for (const Case& c : cases) {
    b.curKfNo = c.cur;
    b.rgnRunStat = c.onKf;
    int32_t t = 0;
    int index = 0;
    const uint16_t off = static_cast<uint16_t>(c.offset);
    ASSERT_EQ(1, TLKF_QdeCvtTrimKf(cmd(0x1, {static_cast<uint8_t>(off), static_cast<uint8_t>(off >> 8)}, &second).data(),
                                   &t, &index));
    EXPECT_EQ(c.expect, static_cast<uint32_t>(t)) << c.cur << " " << c.offset;
  }
  lamps(1, 0);  // blinking does not name the edited effect
  int32_t t = 0;
  int index = 0;
  EXPECT_EQ(0, TLKF_QdeCvtGotoKf(cmd(0x1, {1, 0}, &second).data(), &t, &index));
}

TEST_F(Qde, CurrentTimeKeepsItsChangeMark) {
  Activate(0x1);
  QdePrcInf_t& r = R(0);
  r.stsRgn.local.bmp = 1;
  QdeRecvBuf_t& b = r.recvBuf[0];
  const uint8_t stored[4] = {0x10, 0x20, 0x30, 0x81};
  memcpy(b.curTime, stored, 4);
  decode(3, answer(8, {0x10, 0x20, 0x30, 0x01}));
  EXPECT_EQ(0x81, b.curTime[3]);
  EXPECT_EQ(0, changes(0).sts);  // equal but for the mark
  EXPECT_TRUE(r.flags & QDE_TIME_ANSWERED);
  decode(3, answer(8, {0x11, 0x20, 0x30, 0x01}));
  EXPECT_EQ(0x11, b.curTime[0]);
  EXPECT_EQ(0x81, b.curTime[3]);
  EXPECT_EQ(1, changes(0).sts);
  EXPECT_EQ(TLRM_CUR_TIME, b.recvMap & TLRM_CUR_TIME);
}

TEST_F(Qde, ExistAnswerNotifiesOnlyAfterATrigger) {
  Activate(0x1);
  QdePrcInf_t& r = R(0);
  r.ansRgn.local.bmp = 1;
  QdeRecvBuf_t& b = r.recvBuf[0];
  Bytes bm(52, 0);
  bm[0] = 0x01;  // register 1
  b.recvMap = TLRM_REG_EXIST;
  decode(3, answer(2, bm));
  EXPECT_EQ(0x01, b.regExist[0]);
  EXPECT_EQ(0, b.regChanged[0]);
  EXPECT_EQ(0, changes(0).reg);
  // A trigger naming the exist bitmap clears the item.
  r.reqFlags[0] = 0;
  decode(3, answer(0, {0x04, 0, 0, 0, 0}));
  EXPECT_EQ(0u, b.recvMap & TLRM_REG_EXIST);
  EXPECT_EQ(0x04, r.reqFlags[0]);
  EXPECT_TRUE(r.flags & QDE_TRIG_ANSWERED);
  bm[0] = 0x03;  // register 2 joins
  decode(3, answer(2, bm));
  EXPECT_EQ(0x02, b.regChanged[0]);
  EXPECT_EQ(1, changes(0).reg);
  EXPECT_EQ(0, r.reqFlags[0] & 0x04);
}

TEST_F(Qde, PackedDurations) {
  Activate(0x1);
  QdePrcInf_t& r = R(0);
  r.durWaitRgn.local.bmp = 1;
  r.reqFlags[3] = 0x40;
  QdeRecvBuf_t& b = r.recvBuf[0];
  b.kfDurCount = 3;
  // Region local channel 1, unused byte, count 0xFFFF, header, video mode.
  decode(3, answer(30, {0x81, 0x00, 0x00, 0xFF, 0xFF, 1, 2, 3, 4, 9}));
  EXPECT_EQ(0, b.kfDurCount);
  EXPECT_EQ(0x1118u, b.recvMap & 0x1118);
  EXPECT_EQ(0, r.durWaitRgn.local.bmp);
  EXPECT_EQ(0, r.reqFlags[3] & 0x40);
  EXPECT_EQ(1, changes(0).inf);

  // 120 durations in the two-byte count form: 100 stored, the list not
  // complete.
  b.recvMap = 0;
  Bytes d = {0x81, 0x00, 0x00, 0x00, 0x78, 1, 2, 3, 4, 9};
  for (int i = 0; i < 120; ++i) {
    d.push_back(0);
    d.push_back(static_cast<uint8_t>(i + 1));
  }
  Bytes p = {1, 0, 0, 0, 0xE0, 30, TLKF_GetSetupTableID()};
  p.insert(p.end(), d.begin(), d.end());
  const size_t n = p.size() - 3;
  p[1] = static_cast<uint8_t>(0x80 | (n & 0x7F));
  p[2] = static_cast<uint8_t>(n >> 7);
  decode(3, p);
  EXPECT_EQ(100, b.kfDurCount);
  EXPECT_EQ(120, b.firstKfNo);
  EXPECT_EQ(100, b.kfDur[99]);
  EXPECT_EQ(0x1108u, b.recvMap & 0x1118);
}

TEST_F(Qde, AnswersThatAreNotForThisMirror) {
  Activate(0x1);
  QdePrcInf_t& r = R(0);
  r.ansRgn.local.bmp = 1;
  // A read (CMD1 0x60) and an answer of another table id store nothing.
  Bytes read = answer(9, {0x00, 0x07});
  read[3] = 0x60;
  decode(3, read);
  Bytes foreign = answer(9, {0x00, 0x07});
  foreign[5] = static_cast<uint8_t>(TLKF_GetSetupTableID() + 1);
  decode(3, foreign);
  EXPECT_EQ(0, r.recvBuf[0].curRegNo);
  decode(5, answer(9, {0x00, 0x07}));  // no record holds host 5
  EXPECT_EQ(0, r.recvBuf[0].curRegNo);
  decode(3, answer(9, {0x00, 0x07}));
  EXPECT_EQ(7, r.recvBuf[0].curRegNo);
  // Register attributes: 450 has no place, 250 does.
  Bytes attr = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0x80, 0x05, 0x03, 0};
  Bytes a450 = {0x01, 0xC2};
  a450.insert(a450.end(), attr.begin(), attr.end());
  QdeRecvBuf_t before = r.recvBuf[0];
  decode(3, region_answer(43, 1, 0, a450));
  EXPECT_EQ(0, memcmp(&before, &r.recvBuf[0], sizeof before));
  Bytes a250 = {0x00, 0xFA};
  a250.insert(a250.end(), attr.begin(), attr.end());
  decode(3, region_answer(43, 1, 0, a250));
  EXPECT_EQ(0, memcmp("ABCDEFGH", r.recvBuf[0].regLabel[250], 8));
  EXPECT_EQ(0x8005, r.recvBuf[0].dissolve[250]);
  EXPECT_EQ(1, chkQdeLabelBit(r.recvBuf[0].regExist, 250));
  EXPECT_EQ(1, chkQdeLabelBit(r.recvBuf[0].regLock, 250));
  EXPECT_EQ(1, chkQdeLabelBit(r.recvBuf[0].labelValid, 250));
  // A packet cut short: only the entries that are there.
  Bytes cut = answer(9, {0x00, 0x08});
  r.ansRgn.local.bmp = 3;
  decode(3, cut);
  EXPECT_EQ(8, r.recvBuf[0].curRegNo);
  EXPECT_EQ(0, r.recvBuf[1].curRegNo);
}

TEST_F(Qde, EditedEffectGetters) {
  Activate(0x1);
  const REGION_SELECT sel = dme(0x1);
  // No button lit.
  EXPECT_EQ(-1, TLKF_QdeGetRunDir(&sel));
  EXPECT_EQ(0, TLKF_QdeGetNormRev(&sel));
  uint32_t out = 0xFFFF;
  EXPECT_EQ(0, TLKF_QdeGetKfDur(&sel, &out));
  lamps(2, 0);
  R(0).recvBuf[0].kfDurCount = 2;
  R(0).recvBuf[0].curKfNo = 0;
  out = 0xFFFF;
  EXPECT_EQ(1, TLKF_QdeGetKfDur(&sel, &out));
  EXPECT_EQ(0u, out);
  R(0).recvBuf[0].exeRunStat[0] = 0x10;
  EXPECT_EQ(1, TLKF_QdeGetRunDir(&sel));
  uint16_t reg = 9;
  EXPECT_EQ(0, TLKF_QdeGetCurrentRegNo(&sel, &reg));
  R(0).recvBuf[0].curRegNo = 12;
  R(0).recvBuf[0].recvMap |= TLRM_CUR_REG;
  EXPECT_EQ(1, TLKF_QdeGetCurrentRegNo(&sel, &reg));
  EXPECT_EQ(12, reg);
}

TEST_F(Qde, FaderPositionOfALongEffect) {
  Activate(0x1);
  lamps(2, 0);
  QdeRecvBuf_t& b = R(0).recvBuf[0];
  b.kfDurCount = 2;
  const uint8_t end[4] = {0, 0, 0, 0x02}, now[4] = {0, 0, 0x30, 0x01};
  memcpy(b.endTime, end, 4);
  memcpy(b.curTime, now, 4);
  b.faderDir = 1;
  const REGION_SELECT sel = dme(0x1);
  uint8_t dir = 0;
  uint16_t pos = 0;
  EXPECT_EQ(1, TLKF_QdeGetFaderStatus(&sel, &dir, &pos));
  EXPECT_EQ(32767, pos);
  EXPECT_EQ(1, dir);
}

TEST_F(Qde, RegisterStatesForTheTenKey) {
  Activate(0x0F);
  setQdeLabelBit(R(0).recvBuf[2].regExist, 250);  // local effect of channel 3
  PHS_REGION_SELECT s = phs(0x1), ref{};
  int flag = 0;
  EXPECT_EQ(3, TLKF_QdeGetLEe(&s, &ref, 250, &flag));
  EXPECT_EQ(0x0F, s.dme[0].channel);
  s = phs(0x1);
  ref = phs(0x1);
  EXPECT_EQ(2, TLKF_QdeGetLEe(&s, &ref, 300, &flag));
  EXPECT_EQ(1, flag);
  ref = PHS_REGION_SELECT{};
  s = phs(0x1);
  EXPECT_EQ(4, TLKF_QdeGetLEe(&s, &ref, 300, &flag));
  EXPECT_EQ(4, TLKF_QdeGetLEe(&s, &ref, 401, &flag));
  s = phs(0x1);
  EXPECT_EQ(5, TLKF_QdeGetLEe(&s, &ref, 5, &flag));
}

TEST_F(Qde, ExistInfoTakesTheHighBanksOfTheWholeProcessor) {
  Activate(0x0F);
  setQdeLabelBit(R(0).recvBuf[7].regExist, 250);  // global effect of channel 4
  setQdeLabelBit(R(0).recvBuf[7].regExist, 50);
  const REGION_SELECT sel = dme(0x1);
  uint8_t out[QDE_LBL_BYTES];
  ASSERT_EQ(1, TLKF_QdeGetRegExistInfo(&sel, out));
  EXPECT_EQ(1, chkQdeLabelBit(out, 250));
  EXPECT_EQ(0, chkQdeLabelBit(out, 50));
  const REGION_SELECT none{};
  EXPECT_EQ(0, TLKF_QdeGetRegExistInfo(&none, out));
}

TEST_F(Qde, RegisterManagementKeepsToWritableChannels) {
  const PHS_REGION_SELECT act = phs(0x3), wrt = phs(0x1);
  TLKF_QdeCheckRegion(&act, &wrt);
  TlmnMap src{dme(0x1), REGION_SELECT{}}, dst{dme(0x2), REGION_SELECT{}};
  TLMN_QdeRecvRegCopy(&src, 1, 5, &dst, 10, 0);
  EXPECT_EQ(0, list_len(R(0).sendListM, QDE_POOL_M));
  dst = TlmnMap{dme(0x1), REGION_SELECT{}};
  TLMN_QdeRecvRegCopy(&src, 1, 5, &dst, 100, 0);  // an invalid register cancels
  EXPECT_EQ(0, list_len(R(0).sendListM, QDE_POOL_M));
  TLMN_QdeRecvRegCopy(&src, 1, 5, &dst, 10, 0);
  ASSERT_EQ(1, list_len(R(0).sendListM, QDE_POOL_M));
  EXPECT_EQ(0x22, R(0).sendListM[0]->packet[4]);
  // Run output in state 2 without valid registers: nothing.
  KfAutoxInf_t run{};
  run.state = 2;
  run.group[KFAX_GRP_QDE].count = 1;
  run.group[KFAX_GRP_QDE].uni = dme(0x1);
  run.group[KFAX_GRP_QDE].e[0] = KfRegEntry{0, 200, dme(0x1)};
  const REGION_SELECT sel = dme(0x1);
  TLKF_QdeRunCmdOut(&sel, &run);
  EXPECT_EQ(0, list_len(R(0).sendListH, QDE_POOL_H));
  run.state = 1;
  TLKF_QdeRunCmdOut(&sel, &run);
  ASSERT_EQ(1, list_len(R(0).sendListH, QDE_POOL_H));
  EXPECT_EQ(0x88, R(0).sendListH[0]->packet[4]);
}

TEST_F(Qde, PatternLabel) {
  char out[8];
  EXPECT_EQ(0, TLKF_QdeGetPtnLabel(5, out));
  EXPECT_EQ(0, memcmp("        ", out, 8));
  memcpy(R(0).recvBuf[0].regLabel[5], "WIPE 5  ", 8);
  EXPECT_EQ(1, TLKF_QdeGetPtnLabel(5, out));
  EXPECT_EQ(0, memcmp("WIPE 5  ", out, 8));
  EXPECT_EQ(0, TLKF_QdeGetPtnLabel(450, out));
  EXPECT_EQ(0, memcmp("        ", out, 8));
  uint16_t d = 1;
  const REGION_SELECT sel = dme(0x1);
  EXPECT_EQ(0, TLKF_QdeGetEffDissStatus(&sel, 450, &d));
  EXPECT_EQ(0, d);
}

// The tallies' pattern legend reads the label through its slot: a closed
// text of the eight characters, none for a register without one.
TEST_F(Qde, PatternLabelThroughTheTallySlot) {
  Timeline_InstallHooks();
  SetUp();
  const auto label = EffTly_Links().TLKF_QdeGetPtnLabel;
  ASSERT_NE(nullptr, label);
  EXPECT_EQ(nullptr, label(150));
  memcpy(R(0).recvBuf[0].regLabel[150], "CIRCLE 1", 8);
  ASSERT_NE(nullptr, label(150));
  EXPECT_STREQ("CIRCLE 1", label(150));
  EXPECT_EQ(nullptr, label(450));
  EffTly_LinksResetForTest();
}

}  // namespace

namespace {

// A DME engine in lockstep with the mirror: every read the mirror hands
// to the link is answered at the start of the next field, the way the
// switcher relays it; the engine's current register and a change mark on
// its current time are what the test changes.
struct FakeEngine {
  uint16_t curReg = 0;
  bool changed = false;
  std::vector<Bytes> due;
  int timeReads = 0;

  static Bytes entries(int n, const Bytes& one) {
    Bytes d;
    for (int i = 0; i < n; ++i) d.insert(d.end(), one.begin(), one.end());
    return d;
  }
  // The answer to one read packet, or nothing for a write.
  void answer_to(const Bytes& p) {
    if (p.size() < 6 || p[3] != 0x60) return;
    const uint8_t id = p[4];
    switch (id) {
      case 0x00: {
        // The status trigger names the current register when it changed.
        const Bytes trig = {0, static_cast<uint8_t>(changed ? 0x02 : 0), 0, 0, 0};
        due.push_back(answer(0, entries(8, trig)));
        changed = false;
        return;
      }
      case 0x08: {
        ++timeReads;
        const Bytes t = {0, 0, 0, static_cast<uint8_t>(changed ? 0x81 : 0x01)};
        due.push_back(answer(8, entries(8, t)));
        return;
      }
      case 0x09:
        due.push_back(answer(9, entries(8, {static_cast<uint8_t>(curReg >> 8), static_cast<uint8_t>(curReg)})));
        return;
      case 0x02:
      case 0x04:
      case 0x0D:
        due.push_back(answer(id, entries(8, Bytes(52, 0))));
        return;
      case 0x03: due.push_back(answer(3, entries(8, Bytes(4, 0)))); return;
      case 0x0A:
      case 0x0B: due.push_back(answer(id, entries(8, Bytes(3, 0)))); return;
      case 0x10: due.push_back(answer(0x10, entries(8, Bytes(10, 0)))); return;
      case 0x11: due.push_back(answer(0x11, entries(8, {0, 1}))); return;
      case 0x12: due.push_back(answer(0x12, entries(8, {0}))); return;
      case 0x1D: due.push_back(answer(0x1D, entries(8, Bytes(6, 0)))); return;
      case 0x1E: due.push_back(answer(0x1E, {0x81, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0})); return;
      case 0x2A:
      case 0x2B: {
        if (p.size() < 9) return;
        Bytes d = {p[7], p[8]};
        const Bytes one = id == 0x2A ? Bytes(2, 0) : Bytes{'R', 'E', 'G', ' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0};
        d.insert(d.end(), one.begin(), one.end());
        due.push_back(region_answer(id, p[5] & 0x0F, p[6] & 0x0F, d));
        return;
      }
      case 0x2E: {
        Bytes d = {p.size() > 7 ? p[7] : uint8_t(0), 0};
        due.push_back(region_answer(0x2E, p[5] & 0x0F, p[6] & 0x0F, d));
        return;
      }
      default:
        return;
    }
  }
};

// One field of the mirror: answers due, region check, sensing, sending.
void field(FakeEngine& eng, const PHS_REGION_SELECT& act) {
  for (const Bytes& a : eng.due) decode(3, a);
  eng.due.clear();
  TLKF_QdeCheckRegion(&act, &act);
  TLKF_QdeTimeSense();
  TLKF_QdeStatusSense();
  g_sent.clear();
  TLKF_QdeSendCommand();
  for (const Bytes& p : g_sent) eng.answer_to(p);
}

}  // namespace

TEST_F(Qde, LockstepCurrentRegisterReachesTheGetter) {
  lamps(2, 0);
  FakeEngine eng;
  eng.curReg = 5;
  const PHS_REGION_SELECT act = phs(0x1);  // DME1: processor 0, channel 1
  // The first full sensing cycle, label reads of all 396 registers
  // included, ends in the time sensing.
  int fields = 0;
  while (R(0).timeState == 0 && fields < 400) {
    field(eng, act);
    ++fields;
  }
  ASSERT_NE(0, R(0).timeState) << fields << " sense " << int(R(0).senseState) << " L " << checkQdeSendList(&R(0)) << " req " << int(R(0).reqFlags[0]) << "," << int(R(0).reqFlags[1]) << "," << int(R(0).reqFlags[2]) << "," << int(R(0).reqFlags[3]) << "," << int(R(0).reqFlags[4]) << " dw " << R(0).durWaitRgn.local.bmp;
  const REGION_SELECT sel = dme(0x1);
  uint16_t reg = 0;
  EXPECT_EQ(1, TLKF_QdeGetCurrentRegNo(&sel, &reg));
  EXPECT_EQ(5, reg);
  EXPECT_EQ(1, chkQdeLabelBit(R(0).recvBuf[0].labelValid, 399));
  // The current time is polled while nothing changes.
  eng.timeReads = 0;
  for (int i = 0; i < 10; ++i) field(eng, act);
  EXPECT_GE(eng.timeReads, 5);
  // The engine's register changes: the change mark leads to a trigger and
  // the read of the current register.
  eng.curReg = 250;
  eng.changed = true;
  for (int i = 0; i < 10 && reg != 250; ++i) {
    field(eng, act);
    TLKF_QdeGetCurrentRegNo(&sel, &reg);
  }
  EXPECT_EQ(250, reg);
  // Without a lit button no effect is edited.
  lamps(0, 0);
  EXPECT_EQ(0, TLKF_QdeGetCurrentRegNo(&sel, &reg));
}

TEST_F(Qde, InstallerFillsTheMirrorsSlots) {
  Timeline_InstallHooks();
  const TlkfEngineSlots& e = Timeline_Slots().engine[TLKF_ENG_QDE];
  EXPECT_EQ(&TLKF_QdeRecvStore, e.recv[2]);
  EXPECT_EQ(&TLKF_QdeRecvFF, e.recv[28]);
  EXPECT_EQ(&TLKF_QdeGetRegExistInfo, e.GetRegExistInfo);
  EXPECT_EQ(&TLMN_QdeRecvTmpEffDiss, e.TmpEffDiss);
  EXPECT_EQ(&TLKF_QdeGetRecvBuf, Timeline_Slots().TLKF_QdeGetRecvBuf);
  EXPECT_EQ(&tl_qde_get_chassis, Timeline_Slots().tl_qde_get_chassis);
  EXPECT_EQ(&TLKF_QdeCmdDecode, CmdCtrlSlots_Get().TLKF_QdeCmdDecode);
  EXPECT_EQ(9, e.GetDelay(nullptr));
}

// The routing's go-to with a DME reference: the mirror converts the
// keyframe and queues the go-to, delayed by the lead time less 9.
TEST_F(Qde, GotoKeyframeThroughTheRouting) {
  TLKF_QdeInstall();
  Timeline_Slots().cvtLogToPhs = fake_cvt;
  TLKF_BindHandlers();
  Activate(0x1);
  lamps(2, 0);
  QdeRecvBuf_t& b = R(0).recvBuf[0];
  const uint16_t durs[] = {30, 0, 60};
  memcpy(b.kfDur, durs, sizeof durs);
  b.kfDurCount = 3;
  const REGION_SELECT ref = dme(0x1);
  Timeline_Slots().cmd[18](cmd(0x1, {3, 0}, &ref).data());
  ASSERT_EQ(1, list_len(R(0).sendListM, QDE_POOL_M));
  const KfSendBuf_t* e = R(0).sendListM[0];
  EXPECT_EQ(0x80, e->packet[4]);
  // Keyframe 3 lies 30 frames in, at the same time as keyframe 2.
  EXPECT_EQ(Bytes({0x00, 0x01, 0x00, 0x01, 1}), Bytes(e->packet + 6, e->packet + 11));
  EXPECT_TRUE(e->state & KFSB_DELAYED);
  EXPECT_EQ(0u, e->delay);
}

// Answers on "Cmd Handler" while the field steps, handlers and getters
// run on "Timeline": every shared item goes through the mirror's lock.
TEST_F(Qde, AnswersWhileTheFieldStepsRun) {
  lamps(2, 0);
  const PHS_REGION_SELECT act = phs(0x3);
  Activate(0x3);
  std::atomic<bool> stop{false};
  std::atomic<int> decoded{0};
  std::thread handler([&] {
    const Bytes time = answer(8, FakeEngine::entries(2, {0, 0, 0, 0x81}));
    const Bytes reg = answer(9, FakeEngine::entries(2, {0, 7}));
    const Bytes trig = answer(0, FakeEngine::entries(2, {0x04, 0x02, 0, 0, 0}));
    while (!stop.load() || decoded.load() < 200) {
      decode(3, time);
      decode(3, reg);
      decode(3, trig);
      decoded.fetch_add(1);
    }
  });
  const REGION_SELECT sel = dme(0x3);
  for (int i = 0; i < 300; ++i) {
    TLKF_QdeCheckRegion(&act, &act);
    TLKF_QdeTimeSense();
    TLKF_QdeStatusSense();
    TLKF_QdeRecvStore(cmd(0x3, {5, 0}).data());
    TLKF_QdeSendCommand();
    uint16_t r = 0;
    uint8_t bm[QDE_LBL_BYTES];
    TLKF_QdeGetCurrentRegNo(&sel, &r);
    TLKF_QdeGetRegExistInfo(&sel, bm);
  }
  stop.store(true);
  handler.join();
  EXPECT_GE(decoded.load(), 200);
  EXPECT_EQ(3, R(0).host);
}

// A configuration rebuild on the module link sets the trackball's lamps up
// again while the field step reads LOCAL and GLOBAL on "Timeline": the
// pair reads lit LOCAL, dark GLOBAL throughout.
TEST_F(Qde, LampPairReadWhileARebuildSetsItUp) {
  devAct_PNU_X_TB_PnlBufInit();
  std::atomic<bool> stop{false};
  std::atomic<int> rebuilds{0};
  std::thread rebuild([&] {
    while (!stop.load() || rebuilds.load() < 200) {
      devAct_PNU_X_TB_PnlBufInit();
      rebuilds.fetch_add(1);
    }
  });
  int odd = 0;
  for (int i = 0; i < 2000 || rebuilds.load() < 100; ++i) {
    int local = -1, global = -1;
    getQdeLclGlbInfo(&local, &global);
    odd += local != 2 || global != 0;
  }
  stop.store(true);
  rebuild.join();
  EXPECT_EQ(0, odd);
  EXPECT_GE(rebuilds.load(), 200);
}

// Each handler's packet for processor 0: CMD2 and the parameter bytes as
// the keyframe command set lays them out.
TEST_F(Qde, HandlersBuildTheirPackets) {
  struct Case {
    const char* name;
    void (*h)(const uint8_t*);
    Bytes params;
    int entries;
    uint8_t cmd2;
    Bytes tail;  // the packet's bytes from 6 on
  } cases[] = {
      {"RegUndo", TLKF_QdeRecvRegUndo, {1}, 1, 0x2E, {0x01, 0x01}},
      {"ConstDur", TLKF_QdeRecvConstDur, {1}, 1, 0x41, {1}},
      {"EffDurAbs", TLKF_QdeRecvEffDur, {0, 0x04, 0x03, 0x02, 0x01}, 1, 0x50, {0x04, 0x03, 0x02, 0x01}},
      {"EffDurTrim", TLKF_QdeRecvEffDur, {1, 0x04, 0x03, 0x02, 0x01}, 1, 0x51, {0x04, 0x03, 0x02, 0x01}},
      {"EffDelayTrim", TLKF_QdeRecvEffDelay, {1, 0, 0, 0, 0x81}, 1, 0x53, {0, 0, 0, 0x81}},
      {"KfDurAbs", TLKF_QdeRecvKfDur, {0, 0x10, 0, 0, 0}, 1, 0x56, {0x10, 0, 0, 0}},
      {"Append", TLKF_QdeRecvInsert, {1}, 2, 0x60, {}},
      {"Insert", TLKF_QdeRecvInsert, {0}, 2, 0x61, {}},
      {"PasteAfter", TLKF_QdeRecvPaste, {1}, 1, 0x66, {}},
      {"PasteBefore", TLKF_QdeRecvPaste, {0}, 1, 0x65, {}},
      {"Undo", TLKF_QdeRecvUndo, {}, 1, 0x6F, {}},
      {"InsPause", TLKF_QdeRecvPause, {1}, 1, 0x72, {}},
      {"DelPause", TLKF_QdeRecvPause, {0}, 1, 0x73, {}},
      {"GotoTcAbs", TLKF_QdeRecvGotoTc, {0, 0x05, 0, 0, 0x01}, 1, 0x80, {0x05, 0, 0, 0x01, 0}},
      {"GotoTcTrim", TLKF_QdeRecvGotoTc, {1, 0x05, 0, 0, 0x01}, 1, 0x81, {0x05, 0, 0, 0x01, 0}},
      {"RunDir", TLKF_QdeRecvRunDir, {1}, 1, 0x8A, {1}},
      {"NormRev", TLKF_QdeRecvNormRev, {1}, 1, 0x8B, {0x02, 0, 0, 0x02, 0, 0}},
      {"EffLoop", TLKF_QdeRecvEffLoop, {1}, 1, 0x8B, {0x20, 0, 0, 0x20, 0, 0}},
      {"StopNext", TLKF_QdeRecvStopNext, {1}, 1, 0x8C, {1}},
      {"Stop", TLKF_QdeRecvStop, {}, 1, 0x91, {}},
      {"JogCtl", TLKF_QdeRecvJogCtl, {8, 0}, 1, 0x94, {0x00, 24, 0}},
  };
  for (const Case& c : cases) {
    TLKF_QdeLocalInit();
    Activate(0x1);
    c.h(cmd(0x1, c.params).data());
    ASSERT_EQ(c.entries, list_len(R(0).sendListM, QDE_POOL_M)) << c.name;
    const KfSendBuf_t* e = R(0).sendListM[c.entries - 1];
    EXPECT_EQ(0x00, e->packet[2]) << c.name;
    EXPECT_EQ(0xE0, e->packet[3]) << c.name;
    EXPECT_EQ(c.cmd2, e->packet[4]) << c.name;
    EXPECT_EQ(c.tail, Bytes(e->packet + 6, e->packet + e->length)) << c.name;
    EXPECT_EQ(0, e->state & KFSB_ANSWER) << c.name;
  }
  // The loop takes the converted selection and its own parameters.
  TLKF_QdeLocalInit();
  Activate(0x1);
  const PHS_REGION_SELECT sel = phs(0x1);
  TLKF_QdeRecvLoop(cmd(0x1, {1, 2, 0, 5, 0, 3, 0, 0}).data(), &sel);
  ASSERT_EQ(1, list_len(R(0).sendListM, QDE_POOL_M));
  const KfSendBuf_t* e = R(0).sendListM[0];
  EXPECT_EQ(0x74, e->packet[4]);
  EXPECT_EQ(Bytes({0, 2, 0, 5, 3, 0x80, 0x8F}), Bytes(e->packet + 6, e->packet + e->length));
}
