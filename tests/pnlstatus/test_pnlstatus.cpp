// "Panel Status": the cycle over the blocks, the ME rule, the record
// senders and their compare rules, the unsent marks, the refresh and
// clear requests and the display texts.
#include <atomic>
#include <set>
#include <thread>

#include "lgblock/lgblock_connect.h"
#include "lgblock/lgblock_status.h"
#include "pnlmain/pnl_fixture.h"

namespace pnl_test {
namespace {

constexpr uint16_t E = NODE_BRANCH_END;
constexpr uint16_t NONE = NODE_CHILD_NONE;

std::vector<int>& traced() {
  static std::vector<int> v;
  return v;
}
void fixture_tally(NODE_BODY* node, uint8_t*, int) {
  if (node->branch[0] == 0) traced().push_back(node->block);
}
constexpr uint16_t kFixtureTally = 901;
const uint16_t t0[] = {0, 0, 1, E}, t1[] = {1, 0, E};
const NODE_BODY TallyTree[] = {
    {0, "TFIX", t0, nodeControl_Std, NODE_FN_NONE, kFixtureTally},
    {0, "ON", t1, nodeControl_Std, NODE_FN_NONE, kFixtureTally},
};
const NODE_STATUS TallyStatus[] = {{0, 1, 1}, {0, NONE, NONE}};

std::vector<int>& faders() {
  static std::vector<int> v;
  return v;
}
void FaderTrans(int block) { faders().push_back(block); }
void FaderKey(int block) { faders().push_back(1000 + block); }

int g_inhibited_me = -1;
int Inhibit(int me) { return me == g_inhibited_me ? 1 : 0; }

class PanelStatusTest : public PnlFixture {
 protected:
  void SetUp() override {
    PnlFixture::SetUp();
    traced().clear();
    faders().clear();
    g_inhibited_me = -1;
    node_bindTally(kFixtureTally, fixture_tally);
    PnlStatusLinks& k = PnlStatus_Links();
    k.pnu_x_pnl_fader_tally_v = FaderTrans;
    k.pnu_x_dsk_pnl_fader_tally_v = FaderKey;
    k.PNU_X_P_dele_inhibit_ck = Inhibit;
  }
  // Registers the fixture tally tree on blocks, builds the model and marks
  // them active.
  void Activate(const std::vector<int>& blocks) {
    for (int b : blocks) ASSERT_EQ(1, LgBlock_SetDefaultTree(b, TallyTree, TallyStatus, 2)) << b;
    Configure({});
    for (int b : blocks) pnlStatus_SetActiveForTest(b, 1);
  }
  LgDevLedStatus_t* Led(int block, int index) {
    return reinterpret_cast<LgDevLedStatus_t*>(lgBlock_getBlockStatus(block) + index * LG_REC_LED);
  }
};

TEST_F(PanelStatusTest, ACycleTracesAtMostThreeActiveBlocksPerPass) {
  Activate({27, 34});
  Status_Pass();  // from block 0: both traced, stops before block 172
  EXPECT_EQ((std::vector<int>{27, 34}), traced());
  EXPECT_EQ(172, pnlStatus_GetCursor());
  Status_Pass();  // block 172 alone
  EXPECT_EQ(173, pnlStatus_GetCursor());
  Status_Pass();  // only the reset
  EXPECT_EQ(0, pnlStatus_GetCursor());
  EXPECT_EQ(2u, traced().size());
  Status_Pass();
  EXPECT_EQ((std::vector<int>{27, 34, 27, 34}), traced());

  traced().clear();
  PnlStatus_ResetForTest();
  Activate({27, 34, 99, 102, 121, 172});
  Status_Pass();
  EXPECT_EQ((std::vector<int>{27, 34, 99}), traced());
  EXPECT_EQ(100, pnlStatus_GetCursor());
  Status_Pass();
  Status_Pass();
  EXPECT_EQ((std::vector<int>{27, 34, 99, 102, 121, 172}), traced());
}

// The pass holds the configuration lock a block at a time, so a rebuild
// may come between two blocks' visits.  Forced there (after block 27's
// visit), it frees and builds again every tree and leaves block 34
// inactive: the pass goes on from its cursor, passes block 34 over and
// traces block 99 from its new tree (under AddressSanitizer a tree kept
// from before the rebuild is read after its free).  The hook never finds
// the lock held by the pass.
TEST_F(PanelStatusTest, ARebuildBetweenTwoBlocksOfAPassIsMetAfresh) {
  Activate({27, 34, 99});
  static int rebuilds;
  static bool held;
  rebuilds = 0;
  held = false;
  PnlStatus_SetBetweenHoldsForTest([] {
    if (PmpConfig_HeldByThisThread()) {
      held = true;
      return;
    }
    if (rebuilds > 0 || pnlStatus_GetCursor() != 28) return;
    ++rebuilds;
    Configure({});
    pnlStatus_SetActiveForTest(27, 1);
    pnlStatus_SetActiveForTest(34, 0);
    pnlStatus_SetActiveForTest(99, 1);
  });
  Status_Pass();
  EXPECT_FALSE(held);
  EXPECT_EQ(1, rebuilds);
  EXPECT_EQ((std::vector<int>{27, 99}), traced());
  EXPECT_EQ(172, pnlStatus_GetCursor());
}

TEST_F(PanelStatusTest, AnInhibitedMeIsNeitherTracedNorIndicated) {
  const std::vector<int> me2 = {105, 106, 107, 130, 131, 132, 146, 152};
  std::vector<int> all = {102, 103, 168};
  all.insert(all.end(), me2.begin(), me2.end());
  Activate(all);
  g_inhibited_me = 2;
  for (int i = 0; i < 6; ++i) Status_Pass();
  const std::set<int> seen(traced().begin(), traced().end());
  EXPECT_EQ((std::set<int>{102, 103, 168}), seen);
  const std::set<int> indicated(faders().begin(), faders().end());
  EXPECT_EQ((std::set<int>{103, 1168}), indicated);
  // the ME-enable byte 2 does the same; a sub side with two lines too
  traced().clear();
  g_inhibited_me = -1;
  eng[9813 + 2] = 2;
  for (int i = 0; i < 6; ++i) Status_Pass();
  EXPECT_EQ(0u, std::set<int>(traced().begin(), traced().end()).count(105));
  eng[9813 + 2] = 0;
  for (int b : {130, 131, 132, 152}) Lgblock_GetLgblockConvData(b)->dualMe = 1;
  traced().clear();
  for (int i = 0; i < 6; ++i) Status_Pass();
  const std::set<int> s3(traced().begin(), traced().end());
  EXPECT_EQ((std::set<int>{102, 103, 105, 106, 107, 146, 168}), s3);
}

TEST_F(PanelStatusTest, LedRecordsArePostedOnlyWhenLampOrColourChange) {
  Configure({});
  LgDevLedStatus_t* r = Led(34, 0);
  PnlStsLedData d{7, PMP_LAMP_ON_HIGH, PMP_COL_RED};
  EXPECT_EQ(0, pnlSts_sendMsgLed(r, &d));  // not mapped
  EXPECT_EQ(0, r->lamp);
  r->addr = {0, 0, LG_DEV_LED_BTN, 1};
  EXPECT_EQ(1, pnlSts_sendMsgLed(r, &d));
  d.status = 8;
  EXPECT_EQ(0, pnlSts_sendMsgLed(r, &d));
  EXPECT_EQ(7u, r->status);
  d.color = PMP_COL_GREEN;
  EXPECT_EQ(1, pnlSts_sendMsgLed(r, &d));
  auto posted = Drain(OutputMsgq_GetId());
  ASSERT_EQ(2u, posted.size());
  EXPECT_EQ((std::vector<uint8_t>{4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 5, 1, 8, 0, 0, 0, 2, 4}), posted[1]);
  EXPECT_EQ(2u, PnlstatusLog_Count());
  EXPECT_EQ(0, pnlStatus_sendMess(nullptr));
  uint8_t other[10] = {0, 0, 9, 1};
  EXPECT_EQ(0, pnlStatus_sendMess(other));
}

TEST_F(PanelStatusTest, LcdRecordsComparePerForm) {
  Configure({});
  LgDevLcdStatus_t* r = reinterpret_cast<LgDevLcdStatus_t*>(lgBlock_getBlockStatus(101) + lgarea::FLEX_LCD);
  r->addr = {1, 2, LG_DEV_LCD_BTN, 3};
  r->form = kLcdFormInitial;
  LgDevLcdStatus_t next{};
  next.form = kLcdFormValue;
  next.status = 5;
  next.label[0] = 0x34, next.label[1] = 0x12;
  EXPECT_EQ(1, pnlSts_sendMsgLcd(r, &next));
  EXPECT_EQ(0, pnlSts_sendMsgLcd(r, &next));
  next.label[0] = 0x35;
  EXPECT_EQ(1, pnlSts_sendMsgLcd(r, &next));

  LgDevLcdStatus_t full{};
  full.form = 2;
  full.lamp = PMP_LAMP_ON_LOW;
  full.color1 = 6;
  strcpy(full.disp.line[0].text, "KEY1");
  full.disp.line_count = 1;
  EXPECT_EQ(1, pnlSts_sendMsgLcd(r, &full));
  EXPECT_STREQ("KEY1", r->disp.line[0].text);
  full.status = 99;  // status, form and label alone are not posted
  full.form = 1;
  strcpy(full.label, "LABEL");
  EXPECT_EQ(0, pnlSts_sendMsgLcd(r, &full));
  memset(full.disp.line[1].text, 'Z', sizeof full.disp.line[1].text);  // no NUL
  EXPECT_EQ(1, pnlSts_sendMsgLcd(r, &full));
  EXPECT_EQ(200u, strlen(r->disp.line[1].text));
  auto posted = Drain(OutputMsgq_GetId());
  ASSERT_EQ(4u, posted.size());
  EXPECT_EQ(459u, posted[0].size());
  EXPECT_EQ(3, I32(posted[0].data() + 8 + 8));  // value form
}

TEST_F(PanelStatusTest, AFailedPostIsRetriedAtTheNextPass) {
  Configure({});
  LgDevLedStatus_t* r = Led(34, 3);
  r->addr = {0, 0, LG_DEV_LED_BTN, 4};
  outputTask_deletemsg();
  PnlStsLedData d{1, PMP_LAMP_ON_LOW, PMP_COL_WHITE};
  EXPECT_EQ(1, pnlSts_sendMsgLed(r, &d));
  EXPECT_EQ(1, pnlStatus_UnsentCount());
  Status_Pass();  // still no queue
  EXPECT_EQ(1, pnlStatus_UnsentCount());
  ASSERT_EQ(0, outputTask_startup());
  Status_Pass();
  EXPECT_EQ(0, pnlStatus_UnsentCount());
  auto posted = Drain(OutputMsgq_GetId());
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(4, posted[0][8 + 3]);
  EXPECT_EQ(PMP_LAMP_ON_LOW, posted[0][8 + 8]);
}

// Lamps and a pad LCD drawn while the output queue is away; before the
// retry a re-connection rebuilds the records (the binding pass zeroes
// them, no module in this model: the test binds two again to their
// devices, as modules still there would be) and a refresh marks them.
// The retry posts what was drawn to the devices still bound, never the
// markers, and drops the lamp left unbound without stopping at it.
TEST_F(PanelStatusTest, ARetryPostsWhatWasDrawnThoughTheRecordWasRebuiltMeanwhile) {
  Configure({});
  LgDevLedStatus_t* gone = Led(LGBLK_AUX1_XPT, 2);  // an area the binding pass rebuilds
  LgDevLedStatus_t* led = Led(LGBLK_AUX1_XPT, 3);
  auto* lcd = reinterpret_cast<LgDevLcdStatus_t*>(lgBlock_getBlockStatus(LGBLK_AUX1_XPT) + lgarea::XPT_LCD);
  const LgDevPhsAddr_t led_at{0, 0, LG_DEV_LED_BTN, 4}, lcd_at{0, 0, LG_DEV_LCD_BTN, 1};
  gone->addr = {0, 0, LG_DEV_LED_BTN, 3};
  led->addr = led_at;
  lcd->addr = lcd_at;
  outputTask_deletemsg();
  const PnlStsLedData lit{1, PMP_LAMP_ON_HIGH, PMP_COL_RED};
  EXPECT_EQ(1, pnlSts_sendMsgLed(gone, &lit));
  EXPECT_EQ(1, pnlSts_sendMsgLed(led, &lit));
  LgDevLcdStatus_t off{};
  off.form = 2;
  off.color1 = 2;
  off.color2 = 1;
  EXPECT_EQ(1, pnlSts_sendMsgLcd(lcd, &off));
  EXPECT_EQ(3, pnlStatus_UnsentCount());
  lgBlock_Lg2Phs();
  EXPECT_EQ(0, led->addr.kind);
  led->addr = led_at;
  lcd->addr = lcd_at;
  led->lamp = 4;  // the refresh's markers
  lcd->lamp = 9;
  ASSERT_EQ(0, outputTask_startup());
  Status_Pass();
  EXPECT_EQ(0, pnlStatus_UnsentCount());
  auto posted = Drain(OutputMsgq_GetId());
  ASSERT_EQ(2u, posted.size());
  const uint8_t* l = posted[0].data() + 8;  // after the category words
  EXPECT_EQ((std::vector<uint8_t>{0, 0, LG_DEV_LED_BTN, 4}), std::vector<uint8_t>(l, l + 4));
  EXPECT_EQ(PMP_LAMP_ON_HIGH, l[8]);
  EXPECT_EQ(PMP_COL_RED, l[9]);
  const auto* c = reinterpret_cast<const LgDevLcdStatus_t*>(posted[1].data() + 8);
  EXPECT_EQ(LG_DEV_LCD_BTN, c->addr.kind);
  EXPECT_EQ(1, c->addr.number);
  EXPECT_EQ(0, c->lamp);
  EXPECT_EQ(2, c->color1);
  EXPECT_EQ(1, c->color2);
}

std::vector<std::pair<int, int>>& hook_calls() {
  static std::vector<std::pair<int, int>> v;
  return v;
}
template <int Tag>
void Hook(int s) {
  hook_calls().emplace_back(Tag, s);
}

TEST_F(PanelStatusTest, RefreshAndClearRequestsRunPerSetLine) {
  LgNeighbours& n = LgBlock_Neighbours();
  n.status_clear[LGHK_XPT] = Hook<10>;
  n.status_clear[LGHK_TRANS] = Hook<11>;
  n.status_clear[LGHK_FLEX] = Hook<12>;
  n.status_clear[LGHK_K_TRANS] = Hook<13>;
  n.status_refresh[LGHK_XPT] = Hook<20>;
  n.status_refresh[LGHK_TRANS] = Hook<21>;
  n.status_refresh[LGHK_FLEX] = Hook<22>;
  n.status_refresh[LGHK_K_TRANS] = Hook<23>;
  LgBlockLineState& ls = LgBlock_LineState();
  memset(ls.meXptSetLine, 255, sizeof ls.meXptSetLine);
  ls.meXptSetLine[0] = 3;
  ls.meXptSetLine[1] = 12;
  ls.meXptSetLine[2] = 3;  // shared: carried out for line 0
  ls.meXptSetLine[3] = 5;
  LgBlock_Status_MeClear(3);
  LgBlock_Status_MeRefresh(3);
  LgBlock_Status_MeRefresh(12);
  LgBlock_Status_MeRefresh(14);  // ignored
  LgBlock_Status_MeRefreshClearExec();
  const std::vector<std::pair<int, int>> want = {{10, 3}, {11, 3}, {12, 3}, {13, 3}, {20, 12},
                                                 {23, 3}, {21, 3}, {23, 5}, {21, 5}};
  EXPECT_EQ(want, hook_calls());
}

TEST(PanelStatusText, RegisterNamesAndUpperCase) {
  const std::pair<const char*, const char*> rows[] = {
      {"ABCDEFGH", "ABCD|EFGH"}, {"ABCDEFGHIJ", "ABCD|EFGHI"}, {"AB|CDEFGH", "AB|CDEF"}, {"ABC", "ABC"},
      {"ABCD", "ABCD|"},         {"A||B", "A|"},               {"ABCD|EFG", "ABCD||EFG"}, {"|ABC", "ABC"},
      {"", ""},
  };
  for (auto& r : rows) {
    char out[65];
    char* end = regNameChar8Str(r.first, out, sizeof out);
    EXPECT_STREQ(r.second, out) << r.first;
    EXPECT_EQ(out + strlen(r.second), end);
  }
  char small[4];
  regNameChar8Str("ABCDEFGH", small, sizeof small);
  EXPECT_STREQ("ABC", small);

  const std::string in(70, 'a');
  char up[80];
  memset(up, '#', sizeof up);
  char* end = StrToUpper(in.c_str(), up, sizeof up);
  EXPECT_EQ(up + 64, end);
  EXPECT_EQ(std::string(64, 'A').append("#"), std::string(up, 65));  // by append: no GCC 12 -O2 false bound
  char u2[8];
  EXPECT_EQ(u2 + 3, StrToUpper("ab1", u2, sizeof u2));
  EXPECT_STREQ("AB1", u2);
  EXPECT_EQ(u2 + 8, StrToUpper("abcdefghij", u2, sizeof u2));  // bounded by the target
}

// The lamps-off steps of the setup store: a Varo Ver mode-select lamp of
// the block that holds the ME and bank is sent off and unmapped, once; the
// first 31 LEDs of a utility/shot-box block likewise, the 32nd not.
TEST_F(PanelStatusTest, LampsOffOfReassignedPadAndUtilityLamps) {
  Configure({});
  Lgblock_GetLgblockConvData(101)->me = 2;
  Lgblock_GetLgblockConvData(101)->halfKind = 2;
  Lgblock_GetLgblockConvData(104)->me = 2;
  Lgblock_GetLgblockConvData(104)->halfKind = 1;
  LgDevLedStatus_t* pad = Led(104, 5);
  pad->addr = {0, 0, LG_DEV_LED_BTN, 6};
  pad->lamp = PMP_LAMP_ON_HIGH;
  pad->color = PMP_COL_RED;
  Led(101, 5)->addr = {0, 1, LG_DEV_LED_BTN, 6};
  pnlStatus_FlexPadModeLampOff(2, 1, 5, 1);
  auto posted = Drain(OutputMsgq_GetId());
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 5, 6}), std::vector<uint8_t>(posted[0].begin() + 8, posted[0].begin() + 12));
  EXPECT_EQ(1, pad->lamp);
  EXPECT_EQ(1, pad->color);
  EXPECT_EQ(0, pad->addr.kind);  // silent until the rebuild
  EXPECT_EQ(1, Led(101, 5)->addr.unit);  // the other bank's block is left alone
  pnlStatus_FlexPadModeLampOff(2, 1, 5, 1);
  pnlStatus_FlexPadModeLampOff(2, 1, 37, 1);  // no such lamp
  EXPECT_TRUE(Drain(OutputMsgq_GetId()).empty());

  for (int i = 0; i < 32; ++i) {
    LgDevLedStatus_t* l = Led(LGBLK_UTIL1, i);
    l->addr = {0, 2, LG_DEV_LED_BTN, uint8_t(i + 1)};
    l->lamp = PMP_LAMP_ON_HIGH;
    l->color = PMP_COL_GREEN;
  }
  pnlStatus_UtilSbModuleLampsOff(LGBLK_UTIL1, 0);
  EXPECT_EQ(31u, Drain(OutputMsgq_GetId()).size());
  EXPECT_EQ(0, Led(LGBLK_UTIL1, 30)->addr.kind);
  EXPECT_EQ(LG_DEV_LED_BTN, Led(LGBLK_UTIL1, 31)->addr.kind);
  EXPECT_EQ(PMP_LAMP_ON_HIGH, Led(LGBLK_UTIL1, 31)->lamp);
}

// The lamps-off step of a setup file put back runs on "File IF", which
// holds neither the configuration lock nor the block model lock, while a
// module reconnection rewrites the conversion table: the step reads each
// entry whole (under ThreadSanitizer an entry read in place is reported
// against the rewrite's store), and it finds ME 2's main-bank block every
// time.
TEST_F(PanelStatusTest, LampOffOfASetupLoadAgainstATableRewrite) {
  Configure({});
  ASSERT_EQ(2, Lgblock_GetLgblockConvData(107)->me);
  ASSERT_EQ(1, Lgblock_GetLgblockConvData(107)->halfKind);
  LgDevLedStatus_t* pad = Led(107, 5);
  std::atomic<int> reads{0};
  std::atomic<bool> stop{false};
  int missed = 0;
  std::thread setup_load([&] {
    while (!stop.load()) {
      pad->addr = {0, 0, LG_DEV_LED_BTN, 6};
      pnlStatus_FlexPadModeLampOff(2, 1, 5, 1);
      missed += pad->addr.kind != 0;  // left mapped: the block was not found
      reads.fetch_add(1);
    }
  });
  // Rewrites, as a reconnection's rebuild does, until the step has run
  // across many of them.
  for (int i = 0; i < 200 || reads.load() < 200; ++i) {
    PmpConfigGuard guard;
    LgBlockConvDataReSet();
  }
  stop.store(true);
  setup_load.join();
  EXPECT_EQ(0, missed);
  EXPECT_EQ(1, pad->lamp);
  Drain(OutputMsgq_GetId());
}

}  // namespace
}  // namespace pnl_test
