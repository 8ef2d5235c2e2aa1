// The fader indicator of ME1's transition block (block 103, main half) on
// a status image filled through the command handler's decoders: the
// indicator rule, the fader request, the out-of-step, disabled, running
// and settled bars, the direction memory with a pattern limit, the
// two-stroke reversal and the macro fader attach.
#include "lgblock/lgblock_status.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlmain_v/vmain_trans.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/eff_tly_install.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/tra_fader.h"
#include "pnu_x_eff_tly/tra_lamp.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_send.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "tly_fixture.h"

namespace tly_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kBlock = 103;  // ME1 transition, main half
constexpr int kMe = 1;

std::vector<Bytes>& sent() {
  static std::vector<Bytes> v;
  return v;
}

class TraFaderTest : public TlyFixture {
 protected:
  void SetUp() override {
    TlyFixture::SetUp();
    Vmain_TransResetForTest();
    PnlmainV_LinksResetForTest();
    EffTly_LinksResetForTest();
    EffLamp_ResetForTest();
    TraFader_ResetForTest();
    sent().clear();
    Xpt_Send().send = [](int target, int pid, const uint8_t* d, int n) {
      Bytes b{static_cast<uint8_t>(target), static_cast<uint8_t>(pid)};
      b.insert(b.end(), d, d + n);
      sent().push_back(b);
      return true;
    };
    LgBlockConvData& c = LgBlockConvDataTbl[kBlock];
    c = LgBlockConvData{};
    c.block = kBlock;
    c.me = c.assignedMe = c.effMe = c.effMeBoth = kMe;
    c.line = 255;
    c.halfKind = 1;
    memset(&Rec(), 0, sizeof(LgDevFaderDispStatus_t));
    Rec().addr = {0, 1, PMP_DEV_FADERDISP, 1};
    Posted();
  }
  void TearDown() override {
    Xpt_SendResetForTest();
    PnlmainV_MacroLinks() = PnlmainVMacroLinks{};
    TlyFixture::TearDown();
  }
  static LgDevFaderDispStatus_t& Rec() {
    return *reinterpret_cast<LgDevFaderDispStatus_t*>(LgBlockStatus + lgarea_offset(kBlock) + lgarea::TRANS_FADER);
  }
  // ME1 transition items of the main half as the switcher reports them.
  static void Item(uint8_t code, std::initializer_list<uint8_t> values) {
    Bytes b{kMe, code, 0x00, 0x01};
    b.insert(b.end(), values);
    ASSERT_TRUE(Rov3(b)) << std::hex << int(code);
  }
  static void Direction(int d) { Item(0x94, {0x00, static_cast<uint8_t>(d)}); }
  static void Function(int f) { Item(0x96, {0x00, static_cast<uint8_t>(f)}); }
  static void Limit(uint16_t l) { Item(0xA8, {0x00, static_cast<uint8_t>(l >> 8), static_cast<uint8_t>(l)}); }
  // The lever of the block at `position` (it is in step from then on).
  static void Lever(uint16_t position) {
    LG_EV_MESSAGE ev{kBlock, PMP_DEV_FADER, 1, {}};
    memcpy(ev.value, &position, 2);
    memcpy(ev.value + 2, &position, 2);
    const LgDevEntry_t entry{kBlock, PMP_DEV_FADER, 1};
    zvkcom_pnl_sfader_send(&ev, &entry, &LgBlockConvDataTbl[kBlock]);
  }
  // One pass of the indicator: records posted.
  size_t Pass() {
    pnu_x_pnl_fader_tally_v(kBlock);
    return Posted();
  }
  static size_t Requests() {
    size_t n = 0;
    for (const Bytes& b : sent()) n += b == Bytes{1, 10, 0, 5, kMe, 0x28, 0, 1, 0};
    return n;
  }
};

TEST_F(TraFaderTest, IndicatorValueOfTheMeFaderForm) {
  Lever(0x7000);  // between its ends
  struct Case {
    int direction;
    uint16_t limit;
    uint32_t flags;
    int display_type;
    uint32_t value;
  } cases[] = {
      {2, 0, 0, 0, 18},     // mid-travel mark
      {1, 0, 32, 0, 49},    // with the attach flag
      {2, 0, 0, 1, 2},      // another display type: no mark
      {1, 0x100, 0, 0, 1},  // a pattern limit shown: no mark
      {3, 0, 0, 0, 19},     // running
      {3, 0, 32, 0, 51},
      {0, 0, 32, 0, 32},    // no direction: the flags alone
      {5, 0, 0, 0, 5},
  };
  for (const Case& c : cases) {
    PnlmainV_SetFaderDspKata(kMe, 0, c.display_type);
    LgDevFaderDispStatus_t m{};
    fader_indicator_dsp(kMe, kMe, 0, c.limit, c.direction, c.flags, &m);
    EXPECT_EQ(c.value, m.a) << "D " << c.direction << " limit " << c.limit;
    EXPECT_EQ(c.limit, m.c);
    EXPECT_EQ(c.direction, PnlmainV_GetFaderAttachSyncStatus(kMe));
  }
  // At an end of travel there is no mid-travel mark.
  PnlmainV_SetFaderDspKata(kMe, 0, 0);
  for (uint16_t end : {uint16_t(0), uint16_t(0xFFFF)}) {
    Lever(end);
    LgDevFaderDispStatus_t m{};
    fader_indicator_dsp(kMe, kMe, 0, 0, 2, 0, &m);
    EXPECT_EQ(2u, m.a) << end;
  }
}

TEST_F(TraFaderTest, FaderRequestByEffectId) {
  struct Case {
    int id;
    Bytes packet;  // empty: nothing sent
  } cases[] = {
      {0, {1, 10, 0, 5, 0, 0x28, 0, 1, 0}},   {2, {1, 10, 0, 5, 2, 0x28, 0, 1, 0}},
      {8, {1, 10, 0, 5, 2, 0x28, 0, 2, 0}},   {11, {1, 10, 0, 5, 5, 0x28, 0, 2, 0}},
      {114, {1, 10, 0, 5, 2, 0x28, 0, 3, 0}}, {112, {1, 10, 0, 5, 0, 0x28, 0, 3, 0}},
      {12, {}}, {111, {}}, {118, {}}, {200, {}}, {-1, {}},
  };
  for (const Case& c : cases) {
    sent().clear();
    auto_fader_send(c.id);
    if (c.packet.empty()) {
      EXPECT_TRUE(sent().empty()) << c.id;
    } else {
      ASSERT_EQ(1u, sent().size()) << c.id;
      EXPECT_EQ(c.packet, sent()[0]) << c.id;
    }
  }
}

TEST_F(TraFaderTest, OutOfStepShows19AndTheFirstPassSendsItEvenWhenStored) {
  Stup(0x908A) = 1;
  Rec().a = 19;  // what the block's clear left
  Rec().g = 1;
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(19u, +Rec().a);
  EXPECT_EQ(0, +Rec().c);
  EXPECT_EQ(255, PnlmainV_GetInitNonSyncSw(kMe));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0u, Pass());
  EXPECT_EQ(0u, Requests()) << "no fader request while the lever is out of step";
  // In step again: the bar follows the switcher.
  Lever(0x7000);
  PnlmainV_SetTr_DirectionPl(kMe, 2);
  Direction(2);
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(18u, +Rec().a);
}

TEST_F(TraFaderTest, DisabledMeSendsOneZeroIndicator) {
  Stup(0x908A) = 1;
  Lever(0x7000);
  Rec().a = 18;
  Rec().c = 7;
  Rec().e = 12;
  Stup(0x9011, kMe) = 2;
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(0u, +Rec().a);
  EXPECT_EQ(0, +Rec().c);
  EXPECT_EQ(0, +Rec().e);
  EXPECT_EQ(1u, +Rec().g) << "the non-sync flag stays";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(0u, Pass());
  EXPECT_EQ(0u, Requests());
  // Proof the passes ran: enabled again, the bar comes back.
  Stup(0x9011, kMe) = 1;
  Direction(1);
  PnlmainV_SetTr_DirectionPl(kMe, 1);
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(17u, +Rec().a);
}

TEST_F(TraFaderTest, RunningTransitionShows19WithoutARequestAndSettledMidTravelRequestsEachPass) {
  Lever(0x7000);
  Direction(3);
  Function(1);
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(19u, +Rec().a);
  EXPECT_EQ(1, Vmain_TransView().non_sync[kMe]);
  EXPECT_EQ(0u, Requests());
  // Settled with the lever half-way, to travel the other way.
  Direction(1);
  Function(0);
  PnlmainV_SetTr_DirectionPl(kMe, 2);
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(18u, +Rec().a);
  EXPECT_EQ(0, Vmain_TransView().non_sync[kMe]);
  EXPECT_EQ(2, Pnlstatus_GetTr_BeforeDir(kMe)) << "the before direction follows the lever";
  EXPECT_EQ(1u, Requests());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0u, Pass());
  EXPECT_EQ(5u, Requests()) << "one request a pass";
}

// One field of ME1's transition block in lockstep: the module's lamp pass
// asks for the fader value of its command ME every field, and the bar's
// pass asks once more while the background function state is 0.  While
// the switcher runs the transition (function state 1) that is one request
// a field; settled, two.
TEST_F(TraFaderTest, ModuleAndBarAskForTheFaderOnceAFieldWhileRunningAndTwiceSettled) {
  Inhibit_Init();
  NODE_BODY node{};
  node.block = kBlock;
  uint8_t* area = LgBlockStatus + lgarea_offset(kBlock);
  auto field = [&] {
    devTly_pnu_x_tra_CreateTally(&node, area, 0);
    pnu_x_pnl_fader_tally_v(kBlock);
  };
  Lever(0x7000);
  Direction(3);
  Function(1);
  struct Step {
    const char* what;
    size_t requests;  // in all, after the field
  } running[] = {{"running, field 1", 1}, {"running, field 2", 2}, {"running, field 3", 3}};
  for (const Step& st : running) {
    field();
    EXPECT_EQ(st.requests, Requests()) << st.what;
  }
  EXPECT_EQ(19u, +Rec().a);
  Direction(1);
  Function(0);
  PnlmainV_SetTr_DirectionPl(kMe, 2);
  const Step settled[] = {{"settled, field 1", 5}, {"settled, field 2", 7}, {"settled, field 3", 9}};
  for (const Step& st : settled) {
    field();
    EXPECT_EQ(st.requests, Requests()) << st.what;
  }
  EXPECT_EQ(18u, +Rec().a);
  Inhibit_Init();
}

TEST_F(TraFaderTest, PatternLimitKeepsTheBeforeDirectionUntilALimitedRun) {
  Lever(0x7000);
  Limit(0x1234);
  Direction(1);
  PnlmainV_SetTr_DirectionPl(kMe, 1);
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(1u, +Rec().a) << "the limit is shown: no mid-travel mark";
  EXPECT_EQ(0x1234, +Rec().c);
  EXPECT_EQ(1, Pnlstatus_GetTr_BeforeDir(kMe));
  // The lever turns without a limited run: the bar keeps its way.
  PnlmainV_SetTr_DirectionPl(kMe, 2);
  EXPECT_EQ(0u, Pass());
  EXPECT_EQ(1u, +Rec().a);
  // A run with the limit, then settled: the lever's way is stored and shown.
  Direction(3);
  Function(1);
  EXPECT_EQ(1u, Pass()) << "running shows 3 | 16 = 19";
  ASSERT_EQ(19u, +Rec().a);
  EXPECT_EQ(1, Pnlstatus_GetTr_NonSyncFlg(kMe));
  Direction(1);
  Function(0);
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(2u, +Rec().a);
  EXPECT_EQ(2, Pnlstatus_GetTr_BeforeDir(kMe));
  EXPECT_EQ(0, Pnlstatus_GetTr_NonSyncFlg(kMe));
}

TEST_F(TraFaderTest, TwoStrokeSecondStrokeReversesTheBar) {
  Lever(0x7000);
  PnlmainV_SetTr_DirectionPl(kMe, 1);
  Direction(1);
  Item(0x95, {1});                     // pattern-limit state 1
  ASSERT_TRUE(Rov3({kMe, 0x9E, 0x06, 0x01, 0x00, 0x01}));  // two-stroke direction 1 of the main half
  const int two_stroke = effImg_MeByte(1, kMe, 0x9E, 0x06, 0, 7);
  ASSERT_EQ(1, two_stroke);
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(1, Pnlstatus_GetTr_BeforeTally(kMe));
  // Direction 1 shown as 2, the pattern-limit value complemented with it.
  EXPECT_EQ(2u, +Rec().a);
  EXPECT_EQ(0xFFFF, +Rec().c);
  EXPECT_EQ(0, Pnlstatus_GetBeforeATypeSet(kMe)) << "state 1 sets no pending write";
}

TEST_F(TraFaderTest, MacroFaderAttachShowsItsValue) {
  Lever(0x7000);
  PnlmainV_SetTr_DirectionPl(kMe, 2);
  Direction(2);
  EffTly_Links().MacroAttachFaderEnableMode = [](int me) { return me == kMe ? 2 : 0; };
  PnlmainV_MacroLinks().MacroAttachRegStatus = [](const LgDevEntry_t* d, int event, uint16_t, int, const uint8_t* s,
                                                  int) {
    return d->block == kBlock && d->type == 2 && d->number == 0 && event == 35 && s[0] == 2 && s[1] == kMe ? 1 : 0;
  };
  MacroFaderAttachEventDataSet(kMe, 3, 44);  // 44 per cent: LED 12 of the bar
  ASSERT_EQ(12, MacroFaderAttachValue(kMe));
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(12, +Rec().e);
  EXPECT_EQ(32u | 2u | 16u, +Rec().a);
  // Not attaching: the value stays in the record, the flag goes.
  EffTly_Links().MacroAttachFaderEnableMode = nullptr;
  EXPECT_EQ(1u, Pass());
  EXPECT_EQ(18u, +Rec().a);
  EXPECT_EQ(12, +Rec().e);
}

// The system transition setup (A1 92) as the indicator reads it: element
// half + 2 x ME, its value the element's last byte; unit 2's image is its
// own, and anything outside the items gives the default.
TEST_F(TraFaderTest, SystemTransitionSetupValuesByElement) {
  ASSERT_TRUE(Rov3({0xA1, 0x92, 0x02, 1, 2, 0x01}));  // split lever of ME 1 sub: element 3
  ASSERT_TRUE(Rov3({0xA1, 0x92, 0x06, 5, 1, 0x01}));  // item 06 of ME 5 main: element 10
  struct Case {
    int unit;
    uint8_t code;
    int element;
    int want;
  };
  const Case cases[] = {
      {1, 0x02, 3, 1},  {1, 0x02, 2, 0},  {1, 0x06, 10, 1}, {1, 0x06, 3, 0},
      {2, 0x02, 3, 0},  {3, 0x02, 3, -1}, {1, 0x02, 12, -1}, {1, 0x02, -1, -1},
      {1, 0x03, 3, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, effImg_SysTransValue(c.unit, c.code, c.element, -1))
        << "unit " << c.unit << " item " << int(c.code) << " element " << c.element;
}

TEST_F(TraFaderTest, InstallerFillsTheIndicatorRowsSlot) {
  PnuXEffTly_InstallHooks();
  EXPECT_EQ(&pnu_x_pnl_fader_tally_v, PnlStatus_Links().pnu_x_pnl_fader_tally_v);
}

TEST_F(TraFaderTest, FlagAccessorsRefuseABadIndexWithTenLines) {
  for (int i = 0; i < 12; ++i) EXPECT_EQ(-1, Pnlstatus_GetTr_NonSyncFlg(i % 2 ? 12 : -1));
  EXPECT_EQ(10, testutil::SyslogCapture::Count("Pnlstatus_GetTr_NonSyncFlg : tly="));
  EXPECT_TRUE(testutil::SyslogCapture::Has("Pnlstatus_GetTr_NonSyncFlg : tly=12 Over", 3));
  Pnlstatus_SetBeforeATypeSet(12, 1);
  EXPECT_EQ(-1, Pnlstatus_GetBeforeATypeSet(12));
  EXPECT_TRUE(LogHas("#ERR#"));
  Pnlstatus_SetBeforeATypeSet(11, 1);
  EXPECT_EQ(1, Pnlstatus_GetBeforeATypeSet(11));
}

}  // namespace
}  // namespace tly_test
