// Router keys on the AUX rows: destination keys, source keys with their
// positions, levels and holds, down to the router control's requests (a
// recorder in its slot) through the macro engine's router event.
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "lgblock/lgblock.h"
#include "macro/macro_event.h"
#include "macro/macro_gen.h"
#include "node/node_trees.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_rtrkey.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_access.h"
#include "setup/setup_initsts.h"
#include "xpt_fixture.h"

namespace {

using Req = std::tuple<int, int, int>;  // destination, source, level mask
// The recorder lambda captures nothing and reaches the list through this function. The list
// outlives a single test, so SetUp has to clear it.
std::vector<Req>& requests() {
  static std::vector<Req> v;
  return v;
}

// SetUp stores these in lastPos and transFlag. They are also the shift offsets: a shifted source
// button 7 becomes 27, a shifted destination button 3 becomes 19.
constexpr int kS = 20, kK = 16;  // source count, destination-key count
constexpr int kPush = 0, kRelease = 1, kHold = 2;

// Tests call the key handlers directly with hand-made events, then check either the selection
// bytes or the requests that reached the recorder.
class RtrKeyTest : public XptFixture {
 protected:
  // Order matters: the resets come before the hooks and the recorder they could otherwise drop,
  // and the node trees are set before lgBlock_init, after which both blocks must have a status.
  void SetUp() override {
    XptFixture::SetUp();
    requests().clear();
    Macro_ResetForTest();
    Macro_InstallHooks();
    Rlnk_SlotsResetForTest();
    Rlnk_Slots().rtrCtrlSetXpt = [](int d, int s, int l) { requests().emplace_back(d, s, l); };
    XptRtrKey_Init();
    for (int b : {142, 143})
      ASSERT_EQ(1, LgBlock_SetDefaultTree(b, NodeList_PNU_X_ME_XPT_default, NodeStatus_PNU_X_ME_XPT_default, 14));
    lgBlock_init();
    for (int b : {142, 143}) ASSERT_NE(nullptr, lgBlock_getNodeStatus(b));
    for (int r = 0; r < 2; ++r) {
      PnlBuf.row[14 + r].lastPos = kS;
      PnlBuf.row[14 + r].transFlag = kK;
      memset(PnlBuf.row[14 + r].hold, 0, sizeof PnlBuf.row[14 + r].hold);
      Pad(r)->b[AUXPAD_ROUTER] = 1;
      Pad(r)->b[AUXPAD_2ND_DELEG] = 0;
      for (int p = 0; p < 128; ++p) {
        // Row r has 128 two-byte entries, so rows lie 256 bytes apart. Position 5 of either row
        // leads to destination 105.
        Put16(14020 + 256 * r + 2 * p, 100 + p);  // destination 100 + p
        Eng()[14534 + 128 * r + p] = 1;           // source table 1
      }
      Eng()[14532 + r] = 0;
    }
    // Bit 15 is the inhibit mark; the number below it stays a normal destination, 140, so only the
    // mark can stop it.
    Put16(14020 + 2 * 40, 0x8000 | 140);  // position 40 inhibited
    // Table 1 starts 256 bytes after table 0. Source key 3 gives source 503.
    for (int q = 0; q < 128; ++q) Put16(14790 + 256 + 2 * q, 500 + q);
    Eng()[16071] = 0;                  // table 1: no shift
    // Level keys count from 0 in the table, so key 3 is entry 2. The mask 0x0005 holds the bits 1
    // and 4.
    Put16(16080 + 2 * 2, 0x0005);      // row 0, level key 3: levels 1 and 3
    Sel(0, AUXSEL_RTR_FIRST) = 5;
    Sel(0, AUXSEL_RTR_SECOND) = 255;
    Sel(0, AUXSEL_RTR_LEVEL) = 4;
    Sel(0, AUXSEL_RTR_LEVEL + 1) = 0;
  }
  // The slots and macro state are shared between tests, so the recorder must not stay installed.
  void TearDown() override {
    Rlnk_SlotsResetForTest();
    Macro_ResetForTest();
    XptFixture::TearDown();
  }
  void Put16(int at, int v) {
    Eng()[at] = uint8_t(v);
    Eng()[at + 1] = uint8_t(v >> 8);
  }
  InitStsXpt_t* Pad(int r) { return InitStatus_GetXpt2(12 + r, "test"); }
  // Rows are 4 bytes apart. The reference lets tests write a selection as well as read it.
  uint8_t& Sel(int r, int at) { return SetupInitStatus_GetAuxXpt()[4 * r + at]; }
  // The handlers find the kind as a 32-bit number in the value bytes; memcpy writes it there
  // without relying on alignment.
  static LG_EV_MESSAGE Ev(int block, int n, int kind) {
    LG_EV_MESSAGE ev{};
    ev.block = uint8_t(block);
    ev.number = uint16_t(n);
    int32_t v = kind;
    memcpy(ev.value, &v, sizeof v);
    return ev;
  }
  void Key(int w, int n, int kind, int block = 142) {
    LG_EV_MESSAGE ev = Ev(block, n, kind);
    (w == 0 ? devAct_pnu_x_me_xpt_rtr_key1 : devAct_pnu_x_me_xpt_rtr_key2)(nullptr, &ev);
  }
  // Bus 2 is the A row and bus 3 the B row.
  void Src(int bus, int n, int kind, int block = 142) {
    LG_EV_MESSAGE ev = Ev(block, n, kind);
    devAct_pnu_x_me_xpt_rtr_bus_xpt(nullptr, &ev, bus);
  }
  // Sets the shift state directly, so a test need not press button 119, whose effect depends on
  // the mode.
  void Shift(int row_node, bool on) { XptAux_SetShift(142, row_node, on); }
};

TEST_F(RtrKeyTest, SourcePressAsksRouterControlPerLevel) {
  // Position 5 gives destination 105 and key 3 gives source 503. The level byte 4 selects level
  // key 3, whose mask 0x0005 splits into one request for bit 1 and one for bit 4.
  Src(2, 3, kPush);
  EXPECT_EQ((std::vector<Req>{{105, 503, 1}, {105, 503, 4}}), requests());
  // The event cells: one per level bit, lowest first.
  MacroGenRecord cells[16];
  // Two bits in the mask make two cells. Byte 1 is the 6, bytes 2 and 3 are 0x0203 with the high
  // byte first, unlike the tables above, and byte 5 is the single level bit.
  ASSERT_EQ(2, mac_sp_generator_cmd_router(nullptr, cells, 6, 0x0203, 0x0005));
  EXPECT_EQ((std::vector<uint8_t>{5, 6, 2, 3, 0, 1, 0}), std::vector<uint8_t>(cells[0].data[0], cells[0].data[0] + 7));
  EXPECT_EQ((std::vector<uint8_t>{5, 6, 2, 3, 0, 4, 0}), std::vector<uint8_t>(cells[1].data[0], cells[1].data[0] + 7));
  // A level that is not exactly 1, 2, 4 or 8 takes every level.
  requests().clear();
  Sel(0, AUXSEL_RTR_LEVEL) = 3;
  Src(2, 3, kPush);
  ASSERT_EQ(16u, requests().size());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Req(105, 503, 1 << i), requests()[i]);
  // An inhibited source is not requested; nor is anything for an
  // inhibited, unassigned or out-of-range destination.
  requests().clear();
  Sel(0, AUXSEL_RTR_LEVEL) = 1;
  Put16(14790 + 256 + 2 * 4, 0x8000 | 504);
  Src(2, 4, kPush);
  // Position 64 has a proper table entry, 164, so it is the limit of 63 that keeps it out, not
  // missing data.
  for (int dest : {40, 255, 64, 200}) {
    Sel(0, AUXSEL_RTR_FIRST) = uint8_t(dest);
    Src(2, 3, kPush);
  }
  EXPECT_TRUE(requests().empty());
  Sel(0, AUXSEL_RTR_FIRST) = 5;
  Src(2, 3, kPush);
  EXPECT_EQ(1u, requests().size()) << "the press after them was taken";
}

TEST_F(RtrKeyTest, DestinationPositions) {
  struct Case {
    const char* what;
    int w, d2, shifted, n, kind;
    int first, second;  // expected selections afterwards
  };
  // With second delegation off, KEY2 continues KEY1: button 3 is 3 + 16 = 19, and shift does not
  // add another 16. With it on, KEY2 sets the second selection and leaves the first at 7. Button
  // 24 on KEY2 lands on the inhibited position 40 and changes nothing.
  const Case cases[] = {
      {"KEY1 button 3", 0, 0, 0, 3, kPush, 3, 255},
      {"KEY1 shifted", 0, 0, 1, 3, kPush, 3 + kK, 255},
      {"KEY2, D2 off: second half", 1, 0, 0, 3, kPush, 3 + kK, 255},
      {"KEY2, D2 off, shifted: once", 1, 0, 1, 3, kPush, 3 + kK, 255},
      {"KEY2, D2 on: second destination", 1, 1, 0, 3, kPush, 7, 3},
      {"KEY2, D2 on, shifted", 1, 1, 1, 3, kPush, 7, 3 + kK},
      {"KEY2, D2 off, inhibited position 40", 1, 0, 0, 40 - kK, kPush, 7, 255},
      {"position above 63", 0, 0, 0, 64, kPush, 7, 255},
      {"release takes nothing", 0, 0, 0, 3, kRelease, 7, 255},
      {"hold takes nothing", 0, 0, 0, 3, kHold, 7, 255},
      {"shift button without a shift mode: position k", 0, 0, 0, 119, kPush, kK, 255},
  };
  for (const Case& c : cases) {
    // Every case starts from 7 and 255, so a key that must be ignored is seen to leave both alone.
    Sel(0, AUXSEL_RTR_FIRST) = 7;
    Sel(0, AUXSEL_RTR_SECOND) = 255;
    Pad(0)->b[AUXPAD_2ND_DELEG] = uint8_t(c.d2);
    Shift(c.w == 0 ? AUX_KEY1 : AUX_KEY2, c.shifted != 0);
    Key(c.w, c.n, c.kind);
    EXPECT_EQ(c.first, Sel(0, AUXSEL_RTR_FIRST)) << c.what;
    EXPECT_EQ(c.second, Sel(0, AUXSEL_RTR_SECOND)) << c.what;
  }
}

TEST_F(RtrKeyTest, DestinationShiftButton) {
  // Lock with second delegation on toggles on Push only.
  Eng()[14532] = 1;
  Pad(0)->b[AUXPAD_2ND_DELEG] = 1;
  Key(0, 119, kPush);
  EXPECT_TRUE(XptAux_Shifted(142, AUX_KEY1));
  Key(0, 119, kRelease);
  EXPECT_TRUE(XptAux_Shifted(142, AUX_KEY1));
  Key(0, 119, kPush);
  EXPECT_FALSE(XptAux_Shifted(142, AUX_KEY1));
  // Lock with it off, and momentary, follow the button; KEY2 with D2 off
  // ignores its shift button.
  Pad(0)->b[AUXPAD_2ND_DELEG] = 0;
  Key(0, 119, kPush);
  EXPECT_TRUE(XptAux_Shifted(142, AUX_KEY1));
  Key(0, 119, kRelease);
  EXPECT_FALSE(XptAux_Shifted(142, AUX_KEY1));
  Key(1, 119, kPush);
  EXPECT_FALSE(XptAux_Shifted(142, AUX_KEY2));
  // With a shift mode set, button 119 is not taken as position 16, so the selection from SetUp is
  // still there.
  EXPECT_EQ(5, Sel(0, AUXSEL_RTR_FIRST));
}

TEST_F(RtrKeyTest, SourcePositions) {
  struct Case {
    const char* what;
    int bus, d2, mode, shifted, n;
    int source;  // expected source key, -1: nothing
  };
  // On the A row without a shift mode, button 119 is itself source key 20, so the B row starts at
  // 21 and its button 7 is 28. With a shift mode, 20 is not used that way and the same button is
  // 27. Button 98 on the B row gives 98 + 21 = 119, which becomes 20, while 108 gives 129 and is
  // dropped.
  const Case cases[] = {
      {"A row", 2, 0, 0, 0, 7, 7},
      {"A row shifted, no shift mode", 2, 0, 0, 1, 7, 7},
      {"A row shifted, shift mode", 2, 1, 1, 1, 7, 7 + kS},
      {"B row, D2 off, no shift mode", 3, 0, 0, 0, 7, 7 + kS + 1},
      {"B row, D2 off, shift mode", 3, 0, 2, 1, 7, 7 + kS},
      {"B row, D2 on, shifted", 3, 1, 1, 1, 7, 7 + kS},
      {"B row, D2 on", 3, 1, 0, 0, 7, 7},
      {"A row shift button, no shift mode", 2, 0, 0, 0, 119, kS},
      {"B row shift button, D2 off", 3, 0, 0, 0, 119, -1},
      {"B row shift button, D2 on, no shift mode", 3, 1, 0, 0, 119, kS},
      {"buttons 124..127", 2, 0, 0, 0, 125, -1},
      {"position 119 becomes s", 3, 0, 0, 0, 119 - kS - 1, kS},
      {"position above 128", 3, 0, 0, 0, 108, -1},
  };
  for (const Case& c : cases) {
    requests().clear();
    // The cases send no release, so buttons held by an earlier case have to be cleared here.
    memset(PnlBuf.row[14].hold, 0, sizeof PnlBuf.row[14].hold);
    Pad(0)->b[AUXPAD_2ND_DELEG] = uint8_t(c.d2);
    // Both selections are 5, so the expected destination is 105 whichever one the row uses.
    Sel(0, AUXSEL_RTR_SECOND) = 5;
    Sel(0, AUXSEL_RTR_LEVEL) = 1;
    Eng()[16071] = uint8_t(c.mode);
    Shift(c.bus == 2 ? AUX_ABUS : AUX_BBUS, c.shifted != 0);
    Src(c.bus, c.n, kPush);
    if (c.source < 0) {
      EXPECT_TRUE(requests().empty()) << c.what;
      continue;
    }
    // Stops the test before requests()[0] is read from an empty list.
    ASSERT_EQ(1u, requests().size()) << c.what;
    EXPECT_EQ(Req(105, 500 + c.source, 1), requests()[0]) << c.what;
  }
}

TEST_F(RtrKeyTest, ReleaseTakesTheLowestHeldButton) {
  Sel(0, AUXSEL_RTR_LEVEL) = 1;
  Src(2, 7, kPush);
  Src(2, 3, kPush);
  // After this release the lowest held button is 3, so 503 is requested a second time.
  Src(2, 7, kRelease);  // 3 still held: taken again
  Src(2, 3, kRelease);  // none held: nothing
  EXPECT_EQ((std::vector<Req>{{105, 507, 1}, {105, 503, 1}, {105, 503, 1}}), requests());
  // While the macro attach setting mode is on a release takes nothing.
  requests().clear();
  Src(2, 7, kPush);
  Src(2, 3, kPush);
  MacroAttachSetModeSet(2);
  // Button 7 is still held, so without the attach mode this release would add a third request, for
  // 507.
  Src(2, 3, kRelease);
  EXPECT_EQ(2u, requests().size());
}

TEST_F(RtrKeyTest, LevelKeysAndHolds) {
  // Level key 3 stores its bit, 4, not its number. The mask lookup then finds the 0x0005 written
  // in SetUp.
  devAct_Xpt_FlxPad_Aux_RouterLevel3(nullptr, nullptr, Pad(0), 0, 22, 12);
  EXPECT_EQ(4, Sel(0, AUXSEL_RTR_LEVEL));
  EXPECT_EQ(0x0005, pnu_x_RouterGetLevelRefBtnNo_toSetup(142));
  devAct_Xpt_FlxPad_Aux_RouterLevel2(nullptr, nullptr, Pad(0), 0, 21, 12);
  EXPECT_EQ(2, Sel(0, AUXSEL_RTR_LEVEL));
  Pad(0)->b[AUXPAD_ROUTER] = 0;  // AUX mode: the level keys do nothing
  // In router mode this key would change the stored level, so the 2 from before shows it was
  // ignored.
  devAct_Xpt_FlxPad_Aux_RouterLevel4(nullptr, nullptr, Pad(0), 0, 23, 12);
  EXPECT_EQ(2, Sel(0, AUXSEL_RTR_LEVEL));

  // Hold on position 10 of row 1 is seen as held by row 2.
  Sel(0, AUXSEL_RTR_FIRST) = 10;
  // Both rows select position 10 before any hold is set, so the second call meets a hold made by
  // the other row.
  Sel(1, AUXSEL_RTR_FIRST) = 10;
  devAct_AuxXpt_rtr_hold2(12, 0, 0);
  EXPECT_EQ(1, devAct_AUX_XPT_xptHoldIsOn(10));
  EXPECT_EQ(1, devAct_AUX_XPT_xptHoldIsOn(256 + 10)) << "taken as 8 bits";
  // Row 2 finds the position already held and releases it; it does not add a hold of its own.
  devAct_AuxXpt_rtr_hold2(13, 0, 0);
  EXPECT_EQ(0, devAct_AUX_XPT_xptHoldIsOn(10));
  // The second hold needs second delegation; a position above 63 holds nothing.
  Sel(0, AUXSEL_RTR_SECOND) = 11;
  // The second argument says whether second delegation is on, the third picks the first or second
  // selection. Position 11 is held only when both are 1.
  devAct_AuxXpt_rtr_hold2(12, 0, 1);
  EXPECT_EQ(0, devAct_AUX_XPT_xptHoldIsOn(11));
  devAct_AuxXpt_rtr_hold2(12, 1, 1);
  EXPECT_EQ(1, devAct_AUX_XPT_xptHoldIsOn(11));
  Sel(0, AUXSEL_RTR_FIRST) = 70;
  devAct_AuxXpt_rtr_hold2(12, 0, 0);
  // Starts at 64 because position 11 is still held, and ends at 255 because the argument wraps at
  // 256.
  for (int p = 64; p < 256; ++p) ASSERT_EQ(0, devAct_AUX_XPT_xptHoldIsOn(p)) << p;
}

}  // namespace
