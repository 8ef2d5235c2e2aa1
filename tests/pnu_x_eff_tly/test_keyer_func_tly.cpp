// Keyer knob assignments and the key and key transition tallies of
// module 0 (block 117 on its tree, ME 1, key index 2): the golden knob
// lists and read requests, the hand-over rule, the value trim table, the
// key type, border, resizer and DME lamps, the knob page kept only while
// the delegation still holds it, and the key transition tally.
#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "node/node_trees.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/keyer_tly.h"
#include "setup/setup_initsts.h"
#include "setup/setup_system.h"
#include "slots/pnlmain_slots.h"
#include "switcher/swr_status.h"
#include "eff_tly_fixture.h"

namespace tly_test {
namespace {

constexpr int kTreeBlock = 117, kMe = 1, kKey = 2;
constexpr size_t kMeEnableAt = 9813, kSimulAt = 9;
using Bytes = std::vector<uint8_t>;

struct Rebuild {
  int knob;
  Bytes list;
};
std::vector<Rebuild> g_rebuilds;
int g_region = 0;

class KeyerFuncTlyTest : public EffTlyFixture {
 protected:
  void SetUp() override {
    EffTlyFixture::SetUp();
    CmdCtrl_Initialize();
    PnlMain_Links().pnlStup_getSimulMode = pnlStup_getSimulMode;
    Keyer_ResetForTest();
    KeyerKnobTly_ResetForTest();
    devAct_PNU_X_KEYER_DevButton_Tbl_Init();
    UseInitStatus();
    for (int m = 0; m < 6; ++m) eng[kMeEnableAt + m] = 1;
    ASSERT_EQ(1, LgBlock_SetDefaultTree(kTreeBlock, NodeList_PNU_X_KEYER_default, NodeStatus_PNU_X_KEYER_default, 11));
    lgBlock_init();
    LgBlockConvDataTbl[kTreeBlock].block = kTreeBlock;
    node_controlPassAll();
    area = LgBlockStatus + lgarea::KEYER_AREA;
    memset(area, 0, lgarea::KEYER_SIZE);
    for (int i = 0; i < 24; ++i) Rec(lgarea::KEYER_LED24, i, LG_REC_LED)->addr = {0, 1, PMP_DEV_LED_BTN, uint8_t(i + 1)};
    for (int i = 0; i < 16; ++i) Rec(lgarea::KEYER_LED16, i, LG_REC_LED)->addr = {0, 1, PMP_DEV_LED_BTN, uint8_t(i + 33)};
    for (int i = 0; i < 8; ++i) Rec(lgarea::KEYER_LED8, i, LG_REC_LED)->addr = {0, 1, PMP_DEV_LED, uint8_t(i + 1)};
    for (int i = 0; i < 8; ++i) Chr(lgarea::KEYER_CHR8, i)->addr = {0, 1, PMP_DEV_CHARDISP, uint8_t(i + 17)};
    for (int i = 0; i < 5; ++i) Chr(lgarea::KEYER_CHR5, i)->addr = {0, 1, PMP_DEV_CHARDISP, uint8_t(i + 1)};
    Pnlmain_SetKeyerControlMe(0, kMe);
    GinitSts_keyDeleSet(kMe, 0, InitStatus_Global(), kKey);
    GinitSts_tranDeleSet(kMe, 0, InitStatus_Global(), 0);
    g_rebuilds.clear();
    g_region = 0;
    EffTly_Links().PnlmainV_RapVolAsgnInit_PNU_X_Keyer = [](int knob, int length, const uint8_t* e, int module, int) {
      if (module == 0) g_rebuilds.push_back({knob, Bytes(e, e + length)});
    };
    EffTly_Links().PnlBuf_EffRegionCH = [] { return g_region; };
    Commands();
    Posted();
  }
  void TearDown() override {
    EffTly_LinksResetForTest();
    Keyer_ResetForTest();
    KeyerKnobTly_ResetForTest();
    PnlMain_Links().pnlStup_getSimulMode = nullptr;
    CmdCtrl_Finalize();
    EffTlyFixture::TearDown();
  }
  LgDevLedStatus_t* Rec(size_t base, int i, size_t size) {
    return reinterpret_cast<LgDevLedStatus_t*>(area + base + static_cast<size_t>(i) * size);
  }
  LgDevCharDispStatus_t* Chr(size_t base, int i) {
    return reinterpret_cast<LgDevCharDispStatus_t*>(area + base + static_cast<size_t>(i) * LG_REC_CHR);
  }
  NODE_BODY* Root() { return lgBlock_getNodeList(kTreeBlock); }
  void Page(int p) { Keyer_KnobPage(0, kMe, kKey, p); }
  int Dele() { return Pnlmain_GetPNU_X_knob_dele(0, kMe, kKey); }
  void Shown(int p) { Pnlmain_SetPNU_X_knob_dsp_sel(0, kMe, kKey, uint8_t(p), 1); }
  void Read() { devTly_PNU_X_keyer_anlog_read(Root(), area); }
  void Type() { devTly_PNU_X_keyer_type(Root(), area, 0); }
  // Main key state of (command, sub-command) of the module's key.
  static void Key(int cmd, int sub, int value) {
    ASSERT_TRUE(Rov3({kMe, uint8_t(cmd), uint8_t(sub), 1, kKey, uint8_t(value)})) << cmd << "/" << sub;
  }
  void Resizer(int table, int item, int value) {
    ASSERT_TRUE(Take(sw.SetResizerItem(kMe, uint8_t(table), uint8_t(item), kKey, {uint8_t(value)})));
  }
  // Packet-id 10 commands queued since the last call: {target, bytes}.
  std::vector<std::pair<int, Bytes>> Commands() {
    std::vector<std::pair<int, Bytes>> out;
    for (auto& b : Drain(CmdCtrlMsgq_GetId())) {
      const int len = pnl_test::I32(b.data() + 12);
      out.push_back({pnl_test::I32(b.data() + 8), Bytes(b.begin() + 16, b.begin() + 16 + len)});
    }
    return out;
  }
  // The lamp of a function code, its state (mode word).
  int State(uint32_t code) {
    const LgDevLedStatus_t* r = PNU_X_Keyer_getLedMessId(0, code);
    if (!r) return -1;
    const uint32_t mode = r->status;  // packed record: read by value
    return static_cast<int>(mode);
  }

  uint8_t* area = nullptr;
  SwrStatus sw{1};
};

// Page 0, main half: knobs 1..4 get {1,10,0,5,1,225,p,1,2} with 135, 144,
// 148, 10; knob 5 none; reads {0,5,1,97,p+8,1,2} of the first three go
// to host 1 on every pass; the lists reach the knob path once.
TEST_F(KeyerFuncTlyTest, GoldenListsAndReadsOfPage0) {
  Page(0);
  Shown(0);
  Read();
  ASSERT_EQ(4u, g_rebuilds.size());
  const uint8_t params[] = {135, 144, 148, 10};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(k, g_rebuilds[k].knob);
    EXPECT_EQ((Bytes{1, 10, 0, 5, kMe, 225, params[k], 1, kKey}), g_rebuilds[k].list) << k;
  }
  for (int pass = 0; pass < 2; ++pass) {
    auto c = Commands();
    ASSERT_EQ(3u, c.size()) << pass;
    const uint8_t reads[] = {143, 152, 156};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(1, c[i].first);
      EXPECT_EQ((Bytes{10, 0, 5, kMe, 97, reads[i], 1, kKey}), c[i].second) << i;
    }
    g_rebuilds.clear();
    Read();
    EXPECT_TRUE(g_rebuilds.empty()) << "unchanged lists are not handed over again";
  }
}

// Page 16 with the key rotating on Y: five resizer lists, knob 4 on 116;
// none again on a second pass; an effect region channel change hands all
// five over again; simultaneous mode 2 sends to host 128.
TEST_F(KeyerFuncTlyTest, ResizerPageHandOverAndHost) {
  Resizer(0x28, 0xFF, 66);
  Page(16);
  Shown(16);
  Read();
  ASSERT_EQ(5u, g_rebuilds.size());
  EXPECT_EQ((Bytes{1, 10, 0, 7, kMe, 227, 0, 1, kKey, 64, 116}), g_rebuilds[3].list);
  EXPECT_EQ((Bytes{1, 10, 0, 7, kMe, 227, 0, 1, kKey, 64, 80}), g_rebuilds[0].list);
  auto c = Commands();
  ASSERT_EQ(3u, c.size());
  EXPECT_EQ((Bytes{10, 0, 7, kMe, 99, 0, 1, kKey, 72, 80}), c[0].second);
  g_rebuilds.clear();
  Read();
  EXPECT_EQ(0u, g_rebuilds.size());
  g_region = 3;
  Read();
  EXPECT_EQ(5u, g_rebuilds.size());
  sys[kSimulAt] = 2;
  g_rebuilds.clear();
  Commands();
  Read();
  ASSERT_EQ(5u, g_rebuilds.size());
  EXPECT_EQ(128, g_rebuilds[0].list[0]);
  c = Commands();
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(128, c[0].first);
}

// No knob page (23): the knobs of the last page are cleared once.
TEST_F(KeyerFuncTlyTest, NoPageClearsTheKnobsOnce) {
  Page(0);
  Shown(0);
  Read();
  g_rebuilds.clear();
  Commands();
  Page(23);
  Read();
  ASSERT_EQ(4u, g_rebuilds.size());
  for (const auto& r : g_rebuilds) EXPECT_TRUE(r.list.empty()) << r.knob;
  g_rebuilds.clear();
  Read();
  EXPECT_TRUE(g_rebuilds.empty());
  EXPECT_TRUE(Commands().empty());
}

// Pages 2 and 20 drive knob 4 only until the key is active.
TEST_F(KeyerFuncTlyTest, KeyActivePagesDriveOneKnobUntilActive) {
  Page(2);
  Shown(2);
  Read();
  ASSERT_EQ(1u, g_rebuilds.size());
  EXPECT_EQ((Bytes{1, 10, 0, 5, kMe, 226, 131, 1, kKey}), g_rebuilds[0].list);
  Key(226, 10, 1);
  g_rebuilds.clear();
  Read();
  EXPECT_EQ(4u, g_rebuilds.size());  // knob 4 keeps 131
}

// Value trim by page and name.
TEST_F(KeyerFuncTlyTest, TrimTable) {
  const struct {
    int page;
    const char *name, *in, *out;
  } rows[] = {{16, "SIZE", "12.3450", "12.34"}, {16, "LOC    R", "12.345", "12.345"}, {16, "LOC    X", "1.2345", "1.23"},
              {0, "GAIN", "3.5000", "3"},       {19, "POS X", "1.5", "1"},           {0, "LUM", "0.1234", "0.1"},
              {0, "LUMA", "0.1234", "0.1234"},  {17, "PERS", "1.2345", "1.23"},     {0, "CLIP", "50.25", "50.2"}};
  for (const auto& r : rows) {
    char v[16];
    snprintf(v, sizeof v, "%s", r.in);
    PNU_X_knob_trim(r.page, r.name, v);
    EXPECT_STREQ(r.out, v) << r.page << " " << r.name;
  }
}

// The knob display: the record's name over its trimmed value; six blanks
// without a value; a shrinking value shows.
TEST_F(KeyerFuncTlyTest, KnobDisplayNameOverValue) {
  static std::string value = "  3.5000";
  EffTlyLinks& t = EffTly_Links();
  t.PnlmainV_GetVolAsgn_PNU_X_keyer = [](int, int knob) -> const void* { return knob == 0 ? &value : nullptr; };
  t.volAsgn_getName = [](const void*) { return "GAIN"; };
  // As the knob formatter does, a text that does not fit the room is empty.
  t.volAsgn_para2asc = [](const void* r, char* out, int size) {
    const std::string& s = *static_cast<const std::string*>(r);
    if (int(s.size()) >= size) {
      out[0] = 0;
      return 0;
    }
    return snprintf(out, size_t(size), "%s", s.c_str());
  };
  Page(0);
  Read();
  EXPECT_STREQ("GAIN", Chr(lgarea::KEYER_CHR5, 0)->disp.line[0].text);
  EXPECT_STREQ("3", Chr(lgarea::KEYER_CHR5, 0)->disp.line[1].text);
  EXPECT_STREQ("      ", Chr(lgarea::KEYER_CHR5, 1)->disp.line[1].text);
  value = "100.00";
  Read();
  EXPECT_STREQ("100", Chr(lgarea::KEYER_CHR5, 0)->disp.line[1].text);
  value = "10.00";
  Read();
  EXPECT_STREQ("10", Chr(lgarea::KEYER_CHR5, 0)->disp.line[1].text);
  value = " 100.00";  // the two-decimal form, seven characters
  Read();
  EXPECT_STREQ("100", Chr(lgarea::KEYER_CHR5, 0)->disp.line[1].text);
  value = "  3.5000";
}

// Key type 2 (LIN, lamp 33): shown on its page 1 (state 2, page
// confirmed), on (3) off the key type pages, unchanged on page 0.
TEST_F(KeyerFuncTlyTest, KeyTypeLamp) {
  ASSERT_NE(nullptr, PNU_X_Keyer_getLedMessId(0, 33));
  Key(225, 5, 2);
  Page(1);
  Type();
  EXPECT_EQ(2, State(33));
  EXPECT_EQ(0, Pnlmain_GetPNU_X_keyer_high_tally_set(0));
  EXPECT_EQ(1, Pnlmain_GetPNU_X_knob_dsp_sel(0, kMe, kKey, 1));
  EXPECT_EQ(0, State(32));
  Page(7);
  Type();
  EXPECT_EQ(3, State(33));
  Page(0);
  Type();
  EXPECT_EQ(3, State(33)) << "another key type page leaves the lamp";
  // The legends of page 0.
  EXPECT_STREQ(" |LIN||", Chr(lgarea::KEYER_CHR8, 1)->disp.line[0].text);
}

// Border: a handler chose page 7; while the switcher has not reported the
// border the page waits; the report shows it; when the border goes off
// with the page confirmed, the delegation falls back to 23.  A page a
// handler stores meanwhile is kept (the fall-back replaces only the page
// it dropped).
TEST_F(KeyerFuncTlyTest, BorderRoadAndTheKeptPage) {
  Pnlmain_Setkeyer_assign_shift(0, kMe, kKey, 1);
  devAct_PNU_X_keyer_shift_toggle(0, kMe, kKey);
  ASSERT_NE(nullptr, PNU_X_Keyer_getLedMessId(0, 80));
  Page(7);
  Key(225, 6, 2);
  Type();
  EXPECT_EQ(0, Pnlmain_GetPNU_X_keyer_high_tally_set(0));
  EXPECT_EQ(7, Dele());
  Key(225, 6, 0);
  Type();
  EXPECT_EQ(0, State(80));
  EXPECT_EQ(23, Dele());
  // The fall-back replaces the dropped page only.
  Pnlmain_SetPNU_X_knob_dele(0, kMe, kKey, 9);
  EXPECT_FALSE(Pnlmain_CasPNU_X_knob_dele(0, kMe, kKey, 7, 23));
  EXPECT_EQ(9, Dele());
}

// Resizer on, rotation X reported, rotation Y page chosen: the tally moves
// the delegation back to 17 with selection 17 and lamp 117 shown.
TEST_F(KeyerFuncTlyTest, ResizerRotationPage) {
  Resizer(0x18, 0x00, 1);
  Resizer(0x28, 0xFF, 65);
  Page(18);
  Type();
  EXPECT_EQ(17, Dele());
  EXPECT_EQ(1, Pnlmain_GetPNU_X_knob_dsp_sel(0, kMe, kKey, 17));
  EXPECT_EQ(0, Pnlmain_GetPNU_X_knob_dsp_sel(0, kMe, kKey, 18));
  EXPECT_EQ(0, Pnlmain_GetPNU_X_keyer_high_tally_set(0));
}

// DME: channel 3 allocated to the module's key on ME 1 (target key + 64)
// gets state 2; in monitor mode with selections {10,0x30},{10,0x31}
// channel 3 gets state 2 too; simultaneous mode 1 leaves on-air lamps 2..7
// dark.
TEST_F(KeyerFuncTlyTest, DmeChannelButtons) {
  Bytes alloc{0xA0, 0xA0, 0x00};
  alloc.resize(3 + 16, 0);
  alloc[3 + 2 * 3] = kMe;  // the image keeps it as ME << 2
  alloc[4 + 2 * 3] = 64 + kKey;
  alloc[3 + 2 * 5] = 2;
  alloc[4 + 2 * 5] = 64;
  ASSERT_TRUE(Rov3(alloc));
  Type();
  const auto ch_state = [&](int ch) {
    const LgDevLedStatus_t* r = get_keyer_phs_led_message_id_dme(ch, 0);
    if (!r) return -1;
    const uint32_t mode = r->status;
    return static_cast<int>(mode);
  };
  ASSERT_GE(ch_state(3), 0);
  EXPECT_EQ(2, ch_state(3));
  EXPECT_EQ(3, ch_state(5));
  EXPECT_EQ(0, ch_state(0));
  EXPECT_EQ(0, State(226));
  // Monitor mode: every allocated channel on, the monitored pair's
  // channel state 2.
  ASSERT_EQ(1, node_setByAbsPath(kTreeBlock, "PNU_X_KEYER@DME_KEY@DME_MON"));
  node_controlPassAll();
  Type();
  EXPECT_EQ(3, ch_state(3));
  EXPECT_EQ(3, State(226));
  ASSERT_TRUE(Rov3({0xA0, 0xA3, 0x00, 10, 0x30, 10, 0x31}));
  Type();
  EXPECT_EQ(2, ch_state(3));
  EXPECT_EQ(3, ch_state(5));
  sys[kSimulAt] = 1;
  Type();
  for (int ch = 2; ch < 8; ++ch) {
    const uint32_t mode = Rec(lgarea::KEYER_LED8, ch, LG_REC_LED)->status;  // packed record: read by value
    EXPECT_EQ(255u, mode) << ch;
  }
}

// Key transition tally: blank legends, MORE off outside a DME wipe.
TEST_F(KeyerFuncTlyTest, KeyTransitionTally) {
  PNU_X_disp_3lineset(Chr(lgarea::KEYER_CHR8, 0), " |LUM||", 2);
  devTly_PNU_X_keyer_tra_mode(Root(), area, 0);
  for (int n = 0; n < 8; ++n) EXPECT_STREQ(" |||", Chr(lgarea::KEYER_CHR8, n)->disp.line[0].text) << n;
  EXPECT_EQ(0, Chr(lgarea::KEYER_CHR8, 0)->disp.value);
}

}  // namespace
}  // namespace tly_test
