// The timeline display: the report-on, change and pending sets, the
// menu's refresh and report requests, the region bitmaps, and the display
// pass field by field over hand-filled receive buffers, with the menu
// queue and the page-message batch replaced by recorders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pnu_x_tky/tky_rgnsel.h"
#include "snapshot/ss_state.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_dsp.h"
#include "timeline/tl_menureg.h"
#include "timeline/tl_recvbuf.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// The 12 header bytes are cut off, so index 0 is the message code and, in the region messages,
// index 1 the display id.
std::vector<Bytes> g_direct;  // payloads of the direct messages
std::vector<Bytes> g_stored;  // status records stored in batch 0
int g_flushes = 0;
int g_storeRoom = 1000;  // records the batch still takes
// False makes the recorder refuse direct messages, as a full menu queue would.
bool g_queueOpen = true;

ZvkRecvBuf_t g_zvk[2][24];
QdeRecvBuf_t g_qde[4][8];
PnlRecvBuf_t g_pnl[16];

// A buffer from which every record can be built: the status items seen,
// everything valid, register 1 current, every register's attributes
// known, no keyframes.
template <typename B>
void Ready(B& b) {
  b = B{};
  b.recvEver = TLRM_STS_EVER;
  b.recvMap = TLRM_INF | TLRM_REG;
  b.curRegNo = 1;
  memset(b.labelValid, 0xFF, sizeof b.labelValid);
}

// Fixture that gives the display pass empty bookkeeping, recorders in place of its outputs and
// receive buffers that are all ready. The recorders capture nothing and work on the globals above,
// which is why SetUp has to reset those for each test.
class TlDsp : public ::testing::Test {
 protected:
  void SetUp() override {
    Timeline_Slots() = TimelineSlots{};
    tlDsp_ResetForTest();
    g_direct.clear();
    g_stored.clear();
    g_flushes = 0;
    g_storeRoom = 1000;
    g_queueOpen = true;
    TlDspOut out{};
    // A message starts with three 32-bit values: category 1, sub-category 8 and the payload
    // length. A dissolve payload of 4 bytes therefore gives a size of 16. The header is checked
    // before the queue state, so refused messages are checked too.
    out.send = [](const void* body, int size) {
      const uint8_t* b = static_cast<const uint8_t*>(body);
      int32_t cat, sub, n;
      memcpy(&cat, b, 4);
      memcpy(&sub, b + 4, 4);
      memcpy(&n, b + 8, 4);
      EXPECT_EQ(1, cat);
      EXPECT_EQ(8, sub);
      EXPECT_EQ(n + 12, size);
      if (!g_queueOpen) return 0;
      g_direct.emplace_back(b + 12, b + 12 + n);
      return 1;
    };
    out.store = [](int batch, int len, const void* data, uint16_t code) {
      EXPECT_EQ(0, batch);
      EXPECT_EQ(0x1000, code);
      // A refused record is neither counted nor kept; the pass has to offer it again later.
      if (g_storeRoom == 0) return false;
      --g_storeRoom;
      const uint8_t* d = static_cast<const uint8_t*>(data);
      g_stored.emplace_back(d, d + len);
      return true;
    };
    out.flush = [](int) { ++g_flushes; };
    tlDsp_SetOutForTest(out);
    tlDspInit();
    for (auto& unit : g_zvk)
      for (auto& b : unit) Ready(b);
    for (auto& p : g_qde)
      for (auto& b : p) Ready(b);
    for (auto& b : g_pnl) Ready(b);
    TimelineSlots& s = Timeline_Slots();
    s.TLKF_ZvkGetRecvBuf = [](int u, int b) { return &g_zvk[u][b]; };
    s.TLKF_QdeGetRecvBuf = [](int p, int i) { return &g_qde[p][i]; };
    s.TLKF_PnlGetRcvBuf = [](int c) { return &g_pnl[c]; };
    // Register maps start with register 1 at bit 0 of byte 0; register 12, for example, is bit 3
    // of byte 1.
    s.TLKF_chkPnlRegMapStrict = [](const uint8_t* map, const uint8_t*, int reg) {
      return (map[(reg - 1) / 8] >> ((reg - 1) % 8)) & 1;
    };
  }
  void TearDown() override {
    tlDsp_ResetForTest();
    Timeline_Slots() = TimelineSlots{};
  }
  // The two middle arguments stand for two subscribers: (1, 0) is holder bit 0 and (0, 1) is
  // holder bit 1. The last argument is 1 for report-on and 0 for report-off.
  static void On(int id, int bit = 1, int byte = 0) { Pnlstatus_RapTlDspChgCtrl_TlDspRepOn(id, bit, byte, 1); }
  static std::vector<int> Codes() {
    std::vector<int> c;
    // The -1 keeps an empty payload visible in the list without reading past its end.
    for (const Bytes& b : g_direct) c.push_back(b.empty() ? -1 : b[0]);
    return c;
  }
};

bool Empty(const TlDspItemSet& s) {
  static const TlDspItemSet zero{};
  return memcmp(&s, &zero, sizeof s) == 0;
}

// ---- bookkeeping ----

TEST_F(TlDsp, NothingIsSentBeforeTheFirstReportOn) {
  g_zvk[0][1].curTime[3] = 0x02;
  TLKF_ZvkSetMenuSts(0, 1);
  TLKF_SetMenuActRgn();
  tlDspCheck();
  EXPECT_TRUE(g_direct.empty());
  EXPECT_TRUE(g_stored.empty());
  EXPECT_EQ(0, g_flushes);
  // Until the display has started, a pass returns without switching the change sets, so what was
  // marked earlier is still there for the first pass after the report-on.
  EXPECT_EQ(0, tl_dsp_select);  // the change set waits
  On(1);
  EXPECT_EQ(1, tlDspStart);
  tlDspCheck();
  ASSERT_EQ(1u, g_stored.size());
  // Byte 0 is the code of a status record and byte 1 the display id; the 2 put into curTime[3]
  // comes out at byte 4.
  EXPECT_EQ(Bytes({0x10, 0x01, 0x01, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}), g_stored[0]);
  EXPECT_EQ(1, g_flushes);
  EXPECT_TRUE(g_direct.empty());  // the active-region message was not asked for
}

TEST_F(TlDsp, AReportOnForAFreeIdOnlyStartsTheDisplay) {
  On(30);
  EXPECT_EQ(1, tlDspStart);
  EXPECT_TRUE(Empty(tl_dsp_rep_on));
}

TEST_F(TlDsp, ReportOnSubscribesEveryItemOfTheRegion) {
  On(17);  // DME group 0, region 1
  const auto& g = tl_dsp_rep_on.qde[0];
  EXPECT_EQ(0x02, g.sts);
  EXPECT_EQ(0x02, g.inf);
  EXPECT_EQ(0x02, g.reg);
  EXPECT_EQ(0x02, g.tmp);
  EXPECT_EQ(1, g.stsHold[1]);
  // every DME register: 0xFF but 0x07 at the end of each bank
  for (int i = 0; i < 52; ++i) EXPECT_EQ(i % 13 == 12 ? 0x07 : 0xFF, g.regBits[1][i]) << i;
  On(83);  // ME5 sub: switcher unit 0, second set, region 5
  EXPECT_EQ(0x20, tl_dsp_rep_on.zvk2[0].sts);
  EXPECT_EQ(0x07, tl_dsp_rep_on.zvk2[0].regBits[5][12]);
  On(68);  // MACRO: panel channel 15
  EXPECT_EQ(0x8000, tl_dsp_rep_on.pnl.sts);
  // The panel map is 32 bytes for 250 registers: 31 * 8 = 248 plus two bits in the last byte.
  EXPECT_EQ(0x03, tl_dsp_rep_on.pnl.regBits[15][31]);
}

// Status and information last until the final holder has gone. Registers and the dissolve are
// dropped with the first report-off, even though holder bit 1 is still set.
TEST_F(TlDsp, TwoSubscribersAndAReportOff) {
  On(17, 1, 0);  // holder bit 0
  On(17, 0, 1);  // holder bit 1
  EXPECT_EQ(3, tl_dsp_rep_on.qde[0].stsHold[1]);
  Pnlstatus_RapTlDspChgCtrl_TlDspRepOn(17, 1, 0, 0);
  const auto& g = tl_dsp_rep_on.qde[0];
  EXPECT_EQ(0x02, g.sts);
  EXPECT_EQ(0x02, g.inf);
  EXPECT_EQ(2, g.stsHold[1]);
  EXPECT_EQ(0, g.reg);
  EXPECT_EQ(0, g.tmp);
  EXPECT_EQ(0, g.regBits[1][0]);
  Pnlstatus_RapTlDspChgCtrl_TlDspRepOn(17, 0, 1, 0);
  EXPECT_EQ(0, g.sts);
  EXPECT_EQ(0, g.inf);
}

// At start only the panel-held regions are active (GPI, RTR, SP,
// TLMACRO, MACRO and the memories): GPI, TLMACRO and MACRO are marked
// whole, RTR and SP have no items, every other panel region gets its
// register list only, the processor regions nothing.
TEST_F(TlDsp, RefreshOfAllWithOnlyThePanelHeldRegionsActive) {
  REGION_SELECT act{};
  SS_RgnGrp_getActiveRgns(&act);
  ASSERT_EQ(0xE000, act.word[2]);
  ASSERT_EQ(0x0070, act.word[3]);
  ASSERT_EQ(0x0007, act.word[4]);
  for (int w : {0, 1, 5}) ASSERT_EQ(0, act.word[w]) << w;
  tlDspRefresh(0xFF);
  const TlDspItemSet& c = tl_dsp_change[tl_dsp_select];
  EXPECT_EQ(0xFFFF, c.pnl.reg);  // every panel channel's register list
  EXPECT_EQ(0xE000, c.pnl.sts);  // channels 13 (GPI), 14 (TLMACRO), 15 (MACRO)
  EXPECT_EQ(0xE000, c.pnl.tmp);
  EXPECT_EQ(0xFF, c.pnl.regBits[7][0]);
  EXPECT_EQ(0x03, c.pnl.regBits[7][31]);
  EXPECT_EQ(0, c.zvk[0].reg);
  EXPECT_EQ(0, c.qde[0].reg);
  EXPECT_EQ(TLDSP_ACT_RGN | TLDSP_RUN_RGN, tl_dsp_rep_on.flags);
  EXPECT_EQ(1, tlDspRefreshRgn);
  // Id 30 belongs to no region: it starts the display without subscribing an item, so the panel
  // items marked above produce no messages and just the two region messages remain.
  On(30);
  tlDspCheck();
  ASSERT_EQ(2u, g_direct.size());
  // The bitmap begins at index 1, so 0xE0 is its byte 5: 0x20 for GPI, 0x40 for RTR and 0x80 for
  // TLMACRO.
  EXPECT_EQ(Bytes({0x01, 0, 0, 0, 0, 0, 0xE0, 0}), g_direct[0]);  // GPI, RTR, TLMACRO; SP never
  EXPECT_EQ(Bytes({0x02, 0xFF, 0, 0, 0, 0, 0, 0, 0}), g_direct[1]);
  EXPECT_EQ(0, tlDspRefreshRgn);
  // both region messages stay subscribed
  g_direct.clear();
  TLKF_SetMenuRunRgn();
  tlDspCheck();
  EXPECT_EQ(std::vector<int>({0x02}), Codes());
}

TEST_F(TlDsp, RegisterNotificationsMarkWhatChanged) {
  // Registers already in the previous map are left out: 0x0F against 0x05 leaves 0x0A, registers 2
  // and 4, and the equal second byte leaves nothing. With a null previous map, as for the second
  // set below, all given bits are marked.
  uint8_t bits[13] = {0x0F, 0x01}, prev[13] = {0x05, 0x01};
  TLKF_ZvkSetMenuReg(0, 2, bits, prev);
  const auto& c = tl_dsp_change[tl_dsp_select].zvk[0];
  EXPECT_EQ(0x04, c.reg);
  EXPECT_EQ(0x0A, c.regBits[2][0]);
  EXPECT_EQ(0x00, c.regBits[2][1]);
  TLKF_ZvkSetMenuReg2(1, 7, bits, nullptr);
  EXPECT_EQ(0x80, tl_dsp_change[tl_dsp_select].zvk2[1].reg);
  EXPECT_EQ(0x0F, tl_dsp_change[tl_dsp_select].zvk2[1].regBits[7][0]);
  EXPECT_EQ(0x01, tl_dsp_change[tl_dsp_select].zvk2[1].regBits[7][1]);
  TLKF_ZvkSetMenuSts(2, 0);   // no such unit
  TLKF_PnlSetMenuSts(16);     // no such channel
  EXPECT_EQ(0, tl_dsp_change[tl_dsp_select].pnl.sts);
}

// ---- region bitmaps ----

TEST(TlDspBitmap, FieldByField) {
  struct Case {
    const char* what;
    int word;
    uint16_t value;
    int byte;
    uint8_t bits;
  };
  // A byte of -1 means the region has no place in the bitmap. SP is such a case, because bit 7 of
  // byte 5, where it would fall, is used for TLMACRO. In byte 6 main and sub alternate: ME4, ME4
  // sub, ME5, ME5 sub.
  const Case cases[] = {
      {"P/P", 1, 0x0001, 0, 0x01},     {"ME3 sub", 1, 0x0080, 0, 0x80}, {"USER8", 1, 0x8000, 1, 0x80},
      {"DME1", 0, 0x0001, 2, 0x01},     {"DME8", 0, 0x0080, 2, 0x80},    {"DEV1", 2, 0x0001, 4, 0x01},
      {"DEV12", 2, 0x0800, 5, 0x08},    {"P2", 2, 0x1000, 5, 0x10},      {"RTR", 2, 0x4000, 5, 0x40},
      {"SP", 2, 0x8000, -1, 0},         {"TLMACRO", 3, 0x0040, 5, 0x80}, {"MACRO", 4, 0x0004, -1, 0},
      {"ME4", 5, 0x01, 6, 0x01},        {"ME4 sub", 5, 0x10, 6, 0x02},   {"ME5", 5, 0x02, 6, 0x04},
      {"ME5 sub", 5, 0x20, 6, 0x08},    {"DME9", 0, 0x0100, -1, 0},
  };
  for (const Case& c : cases) {
    REGION_SELECT s{};
    s.word[c.word] = c.value;
    uint8_t out[7];
    // The pattern shows which bytes are written: byte 3 must keep 0xAA, while the others have to
    // be cleared even when no region falls into them.
    memset(out, 0xAA, sizeof out);
    tlDspSetRgnBitmap(out, &s);
    for (int i = 0; i < 7; ++i) {
      const uint8_t want = i == 3 ? 0xAA : (i == c.byte ? c.bits : 0);
      EXPECT_EQ(want, out[i]) << c.what << " byte " << i;
    }
  }
}

TEST(TlDspBitmap, PanelChannelsAsPhysicalSelections) {
  struct Case {
    int channel;
    uint16_t w0, w1, w2;
  };
  // Channels 0 to 11 are bits of the second word, 12 to 14 the lowest bits of the first. Channel
  // 15 shares the first word's value with channel 12 and differs by the third word. Channels out
  // of range must still write zeros, as the output starts uninitialized.
  const Case cases[] = {{0, 0, 0x0001, 0}, {11, 0, 0x0800, 0}, {12, 1, 0, 0}, {13, 2, 0, 0},
                        {14, 4, 0, 0},     {15, 1, 0, 1},      {16, 0, 0, 0}, {-1, 0, 0, 0}};
  for (const Case& c : cases) {
    uint8_t out[6];
    tlDspPnlRgnIDToPhsRgnSel(c.channel, out);
    uint16_t w[3];
    memcpy(w, out, 6);
    EXPECT_EQ(c.w0, w[0]) << c.channel;
    EXPECT_EQ(c.w1, w[1]) << c.channel;
    EXPECT_EQ(c.w2, w[2]) << c.channel;
  }
}

TEST(TlDspEditor, WriteSelectsTheRegionsOfTheBitmap) {
  NU_RgnSelector* sel = NU_SsTenKey_getCommonRgnSelector();
  ASSERT_NE(nullptr, sel);
  // The reverse of the bitmap above: bytes 0 and 1 form word 1, byte 2 goes to word 0, byte 3
  // (0xEE) is ignored. Byte 6 is spread out again, so 0x0F becomes 0x33.
  const uint8_t in[7] = {0x03, 0x80, 0x05, 0xEE, 0x01, 0xF0, 0x0F};
  tlDsp_TLKFReginSelectWriteCmd(in);
  const REGION_SELECT& s = sel->selection;
  EXPECT_EQ(0x0005, s.word[0]);
  EXPECT_EQ(0x8003, s.word[1]);
  EXPECT_EQ(0x7001, s.word[2]);  // P2, GPI, RTR; bit 7 of byte 5 is TLMACRO
  EXPECT_EQ(0x0040, s.word[3]);
  EXPECT_EQ(0x0000, s.word[4]);
  EXPECT_EQ(0x0033, s.word[5]);
  // The selector is shared by the whole program, so the selection must not stay behind for other
  // tests.
  NU_RgnSelector_resetCommon();
}

// ---- the display pass ----

// Switcher regions 0..7 (ids 0..7) subscribed.
void SubscribeZvk(int n) {
  for (int id = 0; id < n; ++id) Pnlstatus_RapTlDspChgCtrl_TlDspRepOn(id, 1, 0, 1);
}

// A pass stores at most seven status records and flushes the batch once for them; the eighth
// region stays pending for the next pass.
TEST_F(TlDsp, SevenStatusRecordsAPass) {
  SubscribeZvk(8);
  for (int r = 0; r < 8; ++r) TLKF_ZvkSetMenuSts(0, r);
  tlDspCheck();
  ASSERT_EQ(7u, g_stored.size());
  for (int r = 0; r < 7; ++r) EXPECT_EQ(r, g_stored[r][1]) << r;
  EXPECT_EQ(1, g_flushes);
  tlDspCheck();
  ASSERT_EQ(8u, g_stored.size());
  EXPECT_EQ(7, g_stored[7][1]);
  EXPECT_EQ(2, g_flushes);
  tlDspCheck();
  EXPECT_EQ(8u, g_stored.size());
}

TEST_F(TlDsp, ABusyPassSendsOneOfEachThenTheDissolves) {
  SubscribeZvk(8);
  tlDspRefresh(30);  // both region messages
  for (int r = 0; r < 8; ++r) TLKF_ZvkSetMenuSts(0, r);
  TLKF_ZvkSetMenuInf(0, 2);
  TLKF_ZvkSetMenuInf(0, 3);
  const uint8_t regs[13] = {0x03};
  TLKF_ZvkSetMenuReg(0, 0, regs, nullptr);
  TLKF_ZvkSetMenuTmpDis(0, 4);
  TLKF_ZvkSetMenuTmpDis(0, 5);
  // Bit 15 is not sent: 0x8032 arrives as 0x00 0x32, high byte first.
  g_zvk[0][9].dissolve[0] = 0x8032;  // region 5 is buffer 9
  memcpy(g_zvk[0][0].regLabel[1], "REG-ONE ", 8);
  tlDspCheck();
  EXPECT_EQ(7u, g_stored.size());
  // After the status records come the two region messages, then one information and one register
  // message, although two of each are pending. The dissolves are not cut down in this way, so both
  // go out.
  EXPECT_EQ(std::vector<int>({0x01, 0x02, 0x11, 0x20, 0x06, 0x06}), Codes());
  ASSERT_EQ(6u, g_direct.size());
  EXPECT_EQ(40u, g_direct[2].size());  // no keyframes: 38 bytes of information
  EXPECT_EQ(2, g_direct[2][1]);
  EXPECT_EQ(Bytes({0x20, 0x00, 0x00, 0x01, 'R', 'E', 'G', '-', 'O', 'N', 'E', ' ', 0x00, 0x00, 0x00}), g_direct[3]);
  EXPECT_EQ(Bytes({0x06, 0x05, 0x00, 0x32}), g_direct[5]);
  // the rest follows in the next pass
  g_direct.clear();
  tlDspCheck();
  EXPECT_EQ(8u, g_stored.size());
  EXPECT_EQ(std::vector<int>({0x11, 0x20}), Codes());
  EXPECT_EQ(3, g_direct[0][1]);
  EXPECT_EQ(2, g_direct[1][3]);  // register 2
}

TEST_F(TlDsp, ARefusedRecordEndsThePassAfterTheInformation) {
  SubscribeZvk(8);
  // Subscribing through the flag directly leaves the run-region message out, which a refresh would
  // add.
  tl_dsp_rep_on.flags |= TLDSP_ACT_RGN;
  TLKF_SetMenuActRgn();
  for (int r = 0; r < 4; ++r) TLKF_ZvkSetMenuSts(0, r);
  TLKF_ZvkSetMenuInf(0, 6);
  const uint8_t regs[13] = {0x01};
  TLKF_ZvkSetMenuReg(0, 1, regs, nullptr);
  TLKF_ZvkSetMenuTmpDis(0, 1);
  // Regions 0 and 1 fit and region 2 is refused. The region message and the information still go
  // out and the batch is flushed, but the register and the dissolve wait.
  g_storeRoom = 2;
  tlDspCheck();
  EXPECT_EQ(2u, g_stored.size());
  EXPECT_EQ(std::vector<int>({0x01, 0x11}), Codes());
  EXPECT_EQ(1, g_flushes);
  // next pass: after the refused record, then the register and the dissolve
  g_storeRoom = 1000;
  g_direct.clear();
  tlDspCheck();
  ASSERT_EQ(3u, g_stored.size());
  // The walk resumes behind the refused region, so region 3 is served before region 2 gets its
  // second try. One record that keeps failing thus does not block those after it.
  EXPECT_EQ(3, g_stored[2][1]);
  EXPECT_EQ(std::vector<int>({0x20, 0x06}), Codes());
  // the refused one when the walk reaches it again
  tlDspCheck();
  ASSERT_EQ(4u, g_stored.size());
  EXPECT_EQ(2, g_stored[3][1]);
}

TEST_F(TlDsp, AFullQueueKeepsTheDissolvePending) {
  SubscribeZvk(1);
  TLKF_ZvkSetMenuTmpDis(0, 0);
  g_queueOpen = false;
  tlDspCheck();
  // A pending bit is cleared only when the queue has taken the message, so the next pass repeats
  // it.
  EXPECT_EQ(0x01, tlDspLeft.zvk[0].tmp);
  g_queueOpen = true;
  tlDspCheck();
  EXPECT_EQ(std::vector<int>({0x06}), Codes());
  EXPECT_EQ(0, tlDspLeft.zvk[0].tmp);
}

TEST_F(TlDsp, RegionsWithoutADisplayIdLoseTheirItems) {
  // The items are written straight into the pending set. No message can be built for them, and
  // they must be removed all the same or they would stay pending for good.
  tlDspStart = 1;
  tlDspLeft.qde[2].sts = 0x01;
  tlDspLeft.qde[2].inf = 0x01;
  tlDspLeft.qde[2].reg = 0x01;
  tlDspLeft.qde[2].regBits[0][0] = 0x05;
  tlDspLeft.zvk[1].sts = 0x8000;
  tlDspCheck();
  EXPECT_TRUE(g_direct.empty());
  EXPECT_TRUE(g_stored.empty());
  EXPECT_EQ(0, tlDspLeft.qde[2].sts);
  EXPECT_EQ(0, tlDspLeft.qde[2].inf);
  EXPECT_EQ(0, tlDspLeft.zvk[1].sts);
  EXPECT_EQ(0, tlDspLeft.qde[2].regBits[0][0]);
  // The region's register bit outlives its map by one pass: this pass empties regBits, and the
  // next one finds nothing left and clears the bit.
  EXPECT_EQ(0x01, tlDspLeft.qde[2].reg);  // its last bits went this pass
  tlDspCheck();
  EXPECT_EQ(0, tlDspLeft.qde[2].reg);
}

TEST_F(TlDsp, TheMacroRegionHasNoStatusOrInformationMessages) {
  On(68);
  TLKF_PnlSetMenuSts(15);
  TLKF_PnlSetMenuInf(15);
  uint8_t regs[32] = {0x01};
  TLKF_PnlSetMenuReg(15, regs, nullptr);
  TLKF_PnlSetMenuTmpDis(15);
  tlDspCheck();
  EXPECT_TRUE(g_stored.empty());
  EXPECT_EQ(std::vector<int>({0x20, 0x06}), Codes());
  EXPECT_EQ(68, g_direct[0][1]);
  // Status and information of this region are dropped without a message, so they do not stay
  // pending.
  EXPECT_EQ(0, tlDspLeft.pnl.sts);
  EXPECT_EQ(0, tlDspLeft.pnl.inf);
}

TEST_F(TlDsp, ABudgetStopResumesAtTheNextRegister) {
  On(0);
  const uint8_t regs[13] = {0xFF, 0x0F};  // registers 1 to 12
  TLKF_ZvkSetMenuReg(0, 0, regs, nullptr);
  // With nothing else to send, a pass handles ten registers. The position is kept, so the next
  // pass goes on with 11 instead of starting over at 1.
  tlDspCheck();
  ASSERT_EQ(10u, g_direct.size());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(i + 1, g_direct[i][3]) << i;
  g_direct.clear();
  tlDspCheck();
  ASSERT_EQ(2u, g_direct.size());
  EXPECT_EQ(11, g_direct[0][3]);
  EXPECT_EQ(12, g_direct[1][3]);
}

TEST_F(TlDsp, DmeRegistersOfTheUpperBanks) {
  On(35);  // DME group 0, region 7
  uint8_t regs[52] = {};
  // Each bank of 13 bytes begins a new hundred: byte 12 bit 2 is 12 * 8 + 2 + 1 = 99, byte 13 bit
  // 0 is 100 + 1, and byte 51 bit 2 is 300 + 99.
  regs[12] = 0x04;  // 99
  regs[13] = 0x01;  // 101
  regs[51] = 0x04;  // 399
  TLKF_QdeSetMenuReg(0, 7, regs, nullptr);
  tlDspCheck();
  ASSERT_EQ(3u, g_direct.size());
  const int want[3] = {99, 101, 399};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(35, g_direct[i][1]);
    // Numbers above 255 need both bytes, high byte first: 399 is sent as 0x01 0x8F.
    EXPECT_EQ(want[i], g_direct[i][2] << 8 | g_direct[i][3]) << i;
  }
}

}  // namespace
