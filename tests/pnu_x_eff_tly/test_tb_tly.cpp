// The trackball module's tallies on its real tree and status area: the
// DME display line and group-B lamps, the SHIFT children, the RUN line,
// the DEV selection lamps, STOP TC and ALL STOP, the clip name line, the
// resizer legends and crop line, and the block's Refresh.
#include <string>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "node/node_route.h"
#include "node/node_trees.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/tb_work.h"
#include "pnu_x_eff_tly/eff_tly_install.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/tb_status.h"
#include "pnu_x_eff_tly/tb_tly.h"
#include "switcher/swr_status.h"
#include "eff_tly_fixture.h"

namespace tly_test {
namespace {

constexpr size_t kTrkbal = 38352;  // engineering setup: trackball button assignment, group A then B (352 bytes)

class TbTlyTest : public EffTlyFixture {
 protected:
  void SetUp() override {
    EffTlyFixture::SetUp();
    PnlBufTb_ResetForTest();
    PnlBufDev_ResetForTest();
    TbTly_LinksResetForTest();
    EffTly_LinksResetForTest();
    ASSERT_EQ(1, LgBlock_SetDefaultTree(kTbBlock, NodeList_PNU_X_TB_default, NodeStatus_PNU_X_TB_default, 12));
    lgBlock_init();
    devAct_PNU_X_TB_PnlBufInit();
    area_ = LgBlockStatus + lgarea_offset(kTbBlock);
    memset(area_, 0, lgarea::TB_SIZE);
    // Every record of the block on a physical device (line 0, unit 3).
    for (int i = 0; i < lgarea::TB_LED_N; ++i) TbTly_Led(area_, i)->addr = {0, 3, 5, uint8_t(i + 1)};
    TbTly_JsLed(area_)->addr = {0, 3, 7, 100};
    TbTly_Display(area_)->addr = {0, 3, 19, 1};
    // Group A button b carries function b + 6 (DME, MENU, RUN, DEV, channel
    // keys ...); group B button b function b, unless a test says otherwise.
    for (int b = 0; b < 22; ++b) AssignA(b, uint64_t(b + 6));
    for (int b = 0; b < 19; ++b) AssignB(b, uint64_t(b));
    EffTly_Links().TbResizerLamp = [](int kind, int index, int* level, int* colour) {
      const PnlBufDev& d = PnlBuf_Dev();
      if (kind == kTbResizerMe)
        *level = d.ResizerME[index], *colour = d.rsz.ResizerMEcol[index];
      else
        *level = PnlBuf_Tb().ResizerKEY[index], *colour = d.rsz.ResizerKEYcol[index];
    };
  }
  void TearDown() override {
    TbTly_LinksResetForTest();
    EffTly_LinksResetForTest();
    PnlBufTb_ResetForTest();
    PnlBufDev_ResetForTest();
    EffTlyFixture::TearDown();
  }
  void AssignA(int b, uint64_t fid) { memcpy(&eng[kTrkbal + 16 * b + 8], &fid, 8); }
  void AssignB(int b, uint64_t fid) { memcpy(&eng[kTrkbal + 352 + 16 * b + 8], &fid, 8); }
  NODE_BODY* Node() { return lgBlock_getNodeList(kTbBlock); }
  std::string Text() { return TbTly_Display(area_)->disp.line[0].text; }
  int Size() { return TbTly_Display(area_)->disp.line[0].attr_a; }
  // (lamp, colour) of record i.
  std::pair<int, int> Led(int i) { return {TbTly_Led(area_, i)->lamp, TbTly_Led(area_, i)->color}; }
  static std::pair<int, int> Amber() { return {kTbOnHigh, kTbAmber}; }
  static std::pair<int, int> Green() { return {kTbOnHigh, kTbGreen}; }
  static std::pair<int, int> Dark() { return {0, kTbWhite}; }
  static void Lamp(int32_t& level, int32_t& colour, TbLampState s) { TbLamp_Set(level, colour, s); }
  uint8_t* area_ = nullptr;
};

TEST_F(TbTlyTest, DmeLineWithoutADme) {
  PnlBufTb& t = PnlBuf_Tb();
  PnlBufDev& d = PnlBuf_Dev();
  Lamp(d.dmeRegion[0], d.dmeRegionCol[0], TB_LAMP_DARK);
  Lamp(d.dmeRegion[1], d.dmeRegionCol[1], TB_LAMP_GREEN);
  t.dme_ref = 1;
  t.select_id = TB_ID_SRC_LOC;  // LOCAL green and SOURCE amber after start-up
  devTly_Pnu_X_Tb_DME(Node(), area_, 0);
  EXPECT_EQ(77u, Text().size());
  EXPECT_EQ("DME2" + std::string(9, ' ') + "X=" + std::string(6, ' ') + "-.--|", Text().substr(0, 26));
  EXPECT_EQ("LOCAL SRC", Text().substr(26, 9));
  EXPECT_EQ("Y=", Text().substr(39, 2));
  EXPECT_EQ("-.--", Text().substr(47, 4));
  EXPECT_EQ('|', Text()[51]);
  EXPECT_EQ("LOC XYZ", Text().substr(52, 7));
  EXPECT_EQ("Z=", Text().substr(65, 2));
  EXPECT_EQ("-.--", Text().substr(73, 4));
  EXPECT_EQ(2, Size());
  // Channel lamps: record of function 11 (channel 2) green; DME amber; LOCATION amber.
  EXPECT_EQ(Green(), Led(11));
  EXPECT_EQ(Amber(), Led(6));
  EXPECT_EQ(Amber(), Led(42 + 6));
  EXPECT_EQ(Dark(), Led(42 + 5));
  // An unchanged pass sends no display.
  Posted();
  devTly_Pnu_X_Tb_DME(Node(), area_, 0);
  EXPECT_EQ(0u, Posted());
}

// The SHIFT children are handed the status area only, as the tree does.
TEST_F(TbTlyTest, DmeGroupBAndTheShiftChildren) {
  PnlBufTb& t = PnlBuf_Tb();
  t.select_id = TB_ID_OFF;
  devTly_Pnu_X_Tb_DME(Node(), area_, 0);
  EXPECT_EQ(Amber(), Led(42 + 5)) << "OFF shows SIZE";
  EXPECT_EQ(TB_ID_SRC_SIZE, t.select_id);
  EXPECT_EQ(1, t.initial_flag);
  t.select_id = TB_ID_SRC_SKEW;
  devTly_Pnu_X_Tb_DME(Node(), area_, 0);
  devTly_Pnu_X_Tb_DME_On(nullptr, area_, 0);
  EXPECT_EQ(Green(), Led(42 + 4));
  EXPECT_EQ(Amber(), Led(42 + 8)) << "SHIFT";
  t.select_id = TB_ID_SRC_ASP;
  devTly_Pnu_X_Tb_DME(Node(), area_, 0);
  devTly_Pnu_X_Tb_DME_On(nullptr, area_, 0);
  EXPECT_EQ(Amber(), Led(42 + 4));
  devTly_Pnu_X_Tb_DME_Off(nullptr, area_, 0);
  EXPECT_EQ(Dark(), Led(42 + 8));
  // The joystick page: the record of channel key 1 shows channel 5.
  Lamp(PnlBuf_Dev().dmeRegion[4], PnlBuf_Dev().dmeRegionCol[4], TB_LAMP_AMBER);
  t.Js_ShiftSw = 1;
  devTly_Pnu_X_Tb_DME(Node(), area_, 0);
  devTly_Pnu_X_Tb(area_);
  EXPECT_EQ(Amber(), Led(10));
  EXPECT_EQ(kTbAmber, TbTly_JsLed(area_)->color);
}

// The root's tally as the tree calls it (the block status area only, no
// node): the joystick SHIFT LED follows the joystick page.
// The MENU and RESIZER SHIFT children, handed the status area only: the
// SHIFT record (function 8 of group B) amber on the SHIFT_ON page, dark on
// the RESIZER's SHIFT_OFF page.
TEST_F(TbTlyTest, MenuAndResizerShiftChildren) {
  const struct {
    void (*tally)(NODE_BODY*, uint8_t*, int);
    std::pair<int, int> shift;
  } cases[] = {{devTly_Pnu_X_Tb_MENU_SHIFTon, Amber()},
               {devTly_Pnu_X_Tb_Resizer_SHIFTOn, Amber()},
               {devTly_Pnu_X_Tb_Resizer_SHIFTOff, Dark()}};
  for (const auto& c : cases) {
    TbTly_Led(area_, 42 + 8)->lamp = 9;
    c.tally(nullptr, area_, 0);
    EXPECT_EQ(c.shift, Led(42 + 8));
  }
}

TEST_F(TbTlyTest, RootTallyThroughTheTreeShowsTheJoystickPage) {
  PnuXEffTly_InstallHooks();
  for (uint8_t page : {1, 0, 1}) {
    PnlBuf_Tb().Js_ShiftSw = page;
    node_routeTally(Node(), area_);
    EXPECT_EQ(page ? kTbAmber : kTbWhite, TbTly_JsLed(area_)->color) << "page " << int(page);
  }
}

TEST_F(TbTlyTest, RunLineNamesTheRegister) {
  PnlBufTb& t = PnlBuf_Tb();
  snprintf(t.RegionNM, sizeof t.RegionNM, "  ME1");
  snprintf(t.RegNO, sizeof t.RegNO, "12");
  snprintf(t.RegNM, sizeof t.RegNM, "abc");
  snprintf(t.DurNM, sizeof t.DurNM, "DUR 00:10");
  devTly_Pnu_X_Tb_RUN(Node(), area_, 0);
  const std::string s = Text();
  EXPECT_EQ(76u, s.size());
  EXPECT_EQ("ME1", s.substr(0, 3));
  EXPECT_EQ("#12(ABC)", s.substr(17, 8));
  EXPECT_EQ('|', s[25]);
  EXPECT_EQ("DUR 00:10", s.substr(26, 9));
  EXPECT_EQ("--:--:--:--", s.substr(65, 11));
  EXPECT_EQ(' ', s[50]) << "no keyframe text";
  // A full 12-character field without a terminator is read to its end only.
  memset(t.RegNM, 'x', sizeof t.RegNM);
  snprintf(t.CurTM, sizeof t.CurTM, "01:02:03:04");
  devTly_Pnu_X_Tb_RUN(Node(), area_, 0);
  EXPECT_EQ("01:02:03:04", Text().substr(65, 11));
  EXPECT_EQ(')', Text()[24]);
}

TEST_F(TbTlyTest, DevSelectionLampsStopTcAndAllStop) {
  PnlBufDev& d = PnlBuf_Dev();
  d.dev_ref = 0x2;     // device 2
  d.dev_select = 0x8;  // device 4
  devTly_Pnu_X_Tb_DEV(Node(), area_, 0);
  EXPECT_EQ(Green(), Led(11));
  EXPECT_EQ(Amber(), Led(13));
  EXPECT_EQ(Amber(), Led(9)) << "DEV";
  EXPECT_EQ(Dark(), Led(6));
  PnlBuf_Tb().Js_ShiftSw = 1;
  d.dev_ref = 0x10;  // device 5: shown by function 10
  devTly_Pnu_X_Tb_DEV(Node(), area_, 0);
  EXPECT_EQ(Green(), Led(10));
  PnlBuf_Tb().Js_ShiftSw = 0;
  // STOP TC left its mark: one flash (dark first), the mark cleared; then dark.
  d.dev_status = DEV_ST_JOG | kDevStatusStopTc;
  devTly_Pnu_X_Tb_DEV(Node(), area_, 0);
  EXPECT_EQ(std::make_pair(4, int(kTbAmber)), Led(66));
  EXPECT_EQ(uint64_t(DEV_ST_JOG), d.dev_status);
  EXPECT_EQ(Amber(), Led(76)) << "JOG";
  devTly_Pnu_X_Tb_DEV(Node(), area_, 0);
  EXPECT_EQ(Dark(), Led(66));
  // ALL STOP: dark and the status back to 0.
  d.dev_status = DEV_ST_ALL_STOP;
  devTly_Pnu_X_Tb_DEV(Node(), area_, 0);
  EXPECT_EQ(0u, d.dev_status);
  EXPECT_EQ(Dark(), Led(79));
  // The template line for m = 0.
  d.dev_ref = 0;
  devTly_Pnu_X_Tb_DEV(Node(), area_, 0);
  EXPECT_EQ("FILE", Text().substr(0, 4));
  EXPECT_EQ("CRNT", Text().substr(25, 4));
  EXPECT_EQ("--:--:--:--", Text().substr(39, 11));
  EXPECT_EQ("START", Text().substr(50, 5));
  EXPECT_EQ("STOP", Text().substr(75, 4));
  EXPECT_EQ(100u, Text().size());
  EXPECT_EQ(1, Size());
}

TEST_F(TbTlyTest, ClipNameFromThePathRecordBounded) {
  size_t size = 0;
  uint8_t* rec = TbTly_ClipPathRecord(2, &size);
  ASSERT_NE(nullptr, rec);
  ASSERT_EQ(135u, size);
  snprintf(reinterpret_cast<char*>(rec + 7), 128, "/clips/take1.mxf");
  PnlBuf_Dev().dev_ref = uint64_t(1) << 14;  // clip 3
  devTly_Pnu_X_tb_DEV_List(area_);
  EXPECT_EQ("TAKE1", Text().substr(20, 5));
  EXPECT_EQ(' ', Text()[19]);
  // A path that fills all 128 bytes without a terminator: the name is cut
  // at 20 characters and nothing past the record is read.
  memset(rec + 7, 'a', 128);
  rec[7] = '/';
  devTly_Pnu_X_tb_DEV_List(area_);
  EXPECT_EQ(std::string(20, 'A'), Text().substr(5, 20));
  EXPECT_EQ(nullptr, TbTly_ClipPathRecord(20, &size));
}

TEST_F(TbTlyTest, ResizerLegendsAndTheCropLine) {
  PnlBufDev& d = PnlBuf_Dev();
  PnlBufTb& t = PnlBuf_Tb();
  TbWork_SetMode(TB_MODE_RESIZER);
  for (int m = 0; m < 6; ++m) Lamp(d.ResizerME[m], d.rsz.ResizerMEcol[m], TB_LAMP_DARK);
  Lamp(d.ResizerME[0], d.rsz.ResizerMEcol[0], TB_LAMP_GREEN);
  devTly_Pnu_X_Tb_Resizer(Node(), area_, 0);
  EXPECT_EQ("P/P", Text().substr(0, 3));
  EXPECT_EQ("KEY1 RSZR", Text().substr(26, 9));
  EXPECT_EQ(Dark(), Led(42 + 5)) << "no resizer on: SIZE dark";
  Lamp(d.ResizerME[0], d.rsz.ResizerMEcol[0], TB_LAMP_DARK);
  Lamp(d.ResizerME[3], d.rsz.ResizerMEcol[3], TB_LAMP_GREEN);
  // The switcher reports key 1 of ME 3 with its resizer on: ON green.
  SwrStatus sw{1};
  const std::vector<uint8_t> p = sw.SetResizerItem(3, 0x18, 0x00, 0, {1});
  ASSERT_TRUE(Take(p));
  TbTly_Links().tbrw_value_text = [](int axis, bool, char* out, int n) { snprintf(out, size_t(n), "%d.5", axis + 1); };
  t.ResizerLocAsp = 4;  // CROP
  devTly_Pnu_X_Tb_Resizer(Node(), area_, 0);
  const std::string s = Text();
  ASSERT_EQ(103u, s.size()) << s;
  EXPECT_EQ("M/E3", s.substr(0, 4));
  EXPECT_EQ("T=", s.substr(13, 2));
  EXPECT_EQ("1.5", s.substr(22, 3));
  EXPECT_EQ("L=", s.substr(39, 2));
  EXPECT_EQ("CROP", s.substr(52, 4));
  EXPECT_EQ("R=", s.substr(65, 2));
  EXPECT_EQ('|', s[77]);
  EXPECT_EQ("B=", s.substr(91, 2));
  EXPECT_EQ("4.5", s.substr(100, 3));
  EXPECT_EQ(1, Size());
  EXPECT_EQ(Green(), Led(42 + 11)) << "resizer ON";
  EXPECT_EQ(Green(), Led(42 + 18)) << "CROP shows BORDER green";
}

TEST_F(TbTlyTest, RefreshSendsEveryLedAgainAndDarkensUnassignedButtons) {
  devTly_Pnu_X_Tb_DEV(Node(), area_, 0);
  devTly_Pnu_X_Tb(area_);
  for (int b = 16; b < 22; ++b) AssignA(b, uint64_t(b - 6));
  AssignA(3, 200);  // group-A button 3 carries no function
  Posted();
  devTly_pnu_x_tb_LgBlock_Status_Refresh();
  EXPECT_EQ(2u, Posted()) << "record 80 and the dark record of button 3";
  EXPECT_EQ(std::make_pair(4, 0), Led(70));
  EXPECT_EQ(std::make_pair(4, 0), Led(5));
  // The next pass sends every assigned group-A record (15 distinct
  // functions), the 19 fixed keys, the joystick LED and the display again.
  devTly_Pnu_X_Tb_DEV(Node(), area_, 0);
  devTly_Pnu_X_Tb(area_);
  EXPECT_EQ(size_t(15 + 19 + 1 + 1), Posted());
}
}  // namespace
}  // namespace tly_test
