// Crosspoint row state: start values, accessor range errors, the bus id
// to block table, the pad-page replay and the pad record of a block.
#include <cstring>

#include "lgblock/lgblock.h"
#include "setup/setup_initsts.h"
#include "xpt_fixture.h"

namespace {

// The helpers write raw bytes behind Eng(), so each test decides what the code under test will
// read.
class XptRowStateTest : public XptFixture {
 protected:
  // Page `page` of `set`: one function on slot 0, or every slot empty.
  void Page(int set, int page, bool filled) {
    for (int b = 0; b < 15; ++b) {
      const uint16_t code = filled && b == 0 ? 149 : 0xFFFF;
      // A set has 15 pages of 15 two-byte slots, 225 in all, stored low byte first. Page 2 of set
      // 3 starts at slot 225 * 3 + 15 * 2 = 705, which is byte 59306 + 1410. 0xFFFF marks an empty
      // slot.
      uint8_t* p = Eng() + 59306 + 2 * (225 * set + 15 * page + b);
      p[0] = uint8_t(code);
      p[1] = uint8_t(code >> 8);
    }
  }
  void Home(int set, int page) { Eng()[55669 + set] = uint8_t(page); }
  // Hands out the live record, so tests use it both to seed values and to compare addresses.
  InitStsXpt_t* Pad(int set) { return InitStatus_GetXpt2(set, "test"); }
};

TEST_F(XptRowStateTest, StartValues) {
  for (int s = 0; s < 14; ++s) {
    EXPECT_EQ(0, Pnlmain_GetUtilMode(s)) << s;
    EXPECT_EQ(0, Pnlmain_GetDMEUtilMode(s)) << s;
    EXPECT_EQ(255, Pnlmain_GetUtilBtn(s)) << s;
    EXPECT_EQ(255, Pnlmain_GetKeyAUXDeleg(s)) << s;
  }
  for (int s = 0; s < 12; ++s) {
    EXPECT_EQ(0, Pnlmain_GetShiftAllBusInfo(s));
    EXPECT_EQ(0, Get_XptHold(s));
    EXPECT_EQ(0, MeAux_VK_StatusGet(s));
    EXPECT_EQ(1, MeAux_DelegBtn_StatusGet(s));
    for (int r = 0; r < 4; ++r) EXPECT_EQ(0, FreeBus_MeAux_VK_StatusGet(s, r));
  }
  for (int me = 0; me < 6; ++me) {
    EXPECT_EQ(0, MP2MainSubAssignGetdata(me));
    for (int bus = 0; bus < 24; ++bus) EXPECT_EQ(0, Pnlmain_GetPnl_BusOverRide(me, bus));
  }
  EXPECT_EQ(0, Pnlmain_GetPrePost_Sel_Check());
  EXPECT_EQ(255, Pnlmain_GetFlxPad_Me_Setup_CopyFrom());
  EXPECT_EQ(255, Pnlmain_GetFlxPad_Me_Setup_CopyTo());
  // A getter called past its range would log an "Over" line, so a zero count also shows that the
  // loop bounds above fit the accessors.
  EXPECT_EQ(0, LogCount("Over"));
}

// A setter out of range changes nothing and logs at most 10 times; a
// getter out of range answers -1 (the XPT HOLD getter 0).
TEST_F(XptRowStateTest, OutOfRangeIsLoggedAndCapped) {
  // Sets run from 0 to 13, so 14 is the first bad one. Fifteen calls must leave ten lines.
  for (int i = 0; i < 15; ++i) Pnlmain_SetUtilMode(14, 1);
  for (int s = 0; s < 14; ++s) EXPECT_EQ(0, Pnlmain_GetUtilMode(s));
  EXPECT_EQ(10, LogCount("#ERR#\033[49m Pnlmain_SetUtilMode : stup=14 Over"));
  EXPECT_EQ(-1, Pnlmain_GetUtilMode(-1));
  EXPECT_EQ(-1, Pnlmain_GetShiftAllBusInfo(12));
  EXPECT_EQ(-1, MeAux_VK_StatusGet(12));
  EXPECT_EQ(-1, FreeBus_MeAux_VK_StatusGet(0, 4));
  EXPECT_EQ(-1, MP2MainSubAssignGetdata(6));
  // 0 is also a normal hold state, so the log line is what tells a bad row from a row without
  // hold.
  EXPECT_EQ(0, Get_XptHold(12));
  EXPECT_EQ(1, LogCount("Get_XptHold : stup=12 Over"));
  // Each call has one bad index and one good one, so each range check has to log its own line.
  EXPECT_EQ(-1, Pnlmain_GetPnl_BusOverRide(6, 0));
  EXPECT_EQ(-1, Pnlmain_GetPnl_BusOverRide(0, 24));
  Pnlmain_SetPnl_BusOverRide(0, 24, 1);
  Pnlmain_SetPnl_BusOverRide(6, 0, 1);
  EXPECT_EQ(1, LogCount("Pnlmain_GetPnl_BusOverRide : me=6 Over"));
  EXPECT_EQ(1, LogCount("Pnlmain_GetPnl_BusOverRide : bus=24 Over"));
  EXPECT_EQ(1, LogCount("Pnlmain_SetPnl_BusOverRide : bus=24 Over"));
  EXPECT_EQ(1, LogCount("Pnlmain_SetPnl_BusOverRide : me=6 Over"));
  // The last valid cell must still take a value; a limit one too low would fail here.
  Pnlmain_SetPnl_BusOverRide(5, 23, 1);
  EXPECT_EQ(1, Pnlmain_GetPnl_BusOverRide(5, 23));
}

TEST_F(XptRowStateTest, BusIdToBlockAtEveryRangeEdge) {
  struct Case {
    int bus, block;
  };
  // Some ranges map one bus to one block (64 to 68, 65 to 69), others put two buses on one block
  // (89 and 90 on 85, 91 on 86). The gaps, such as 123 to 127, give -1. Both sides of an edge are
  // listed so that a shifted limit shows up.
  const Case cases[] = {
      {0, 4},     {1, 5},     {64, 68},   {65, 69},   {72, 76},   {73, 77},   {74, 77},   {75, 78},
      {76, 78},   {77, 79},   {89, 85},   {90, 85},   {91, 86},   {98, 93},   {99, 94},   {100, 94},
      {113, 101}, {114, 101}, {115, 102}, {122, 109}, {123, -1},  {127, -1},  {128, 110}, {129, 110},
      {142, 117}, {143, 117}, {144, 124}, {151, 127}, {152, 128}, {191, 147}, {192, 150}, {193, 151},
      {194, -1},  {195, -1},  {196, 152}, {197, 155}, {198, 155}, {211, 162}, {212, 162}, {213, 163},
      {215, 165}, {216, -1},  {217, 167}, {226, 176}, {227, -1},  {255, -1},  {-1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.block, pnu_x_xpt_BusId_to_BlockId(c.bus)) << "bus " << c.bus;
}

TEST_F(XptRowStateTest, PadPageReplay) {
  Home(3, 0);
  Page(3, 2, true);
  Page(3, 5, false);
  Page(3, 13, true);
  Page(3, 14, true);
  // Values that differ from the result of a replay, so a call that wrongly goes through is
  // noticed.
  Pad(3)->b[0] = 7;
  Pad(3)->b[1] = 2;
  Pnlmain_SetUtilMode(3, 1);
  Pnlmain_SetUtilBtn(3, 4);

  // The macro call counts pages from 1 while the table and the pad record count from 0, so 6 means
  // page 5.
  MacroCmdGen_XptPadPage(3, 6);   // empty page 5
  MacroCmdGen_XptPadPage(3, 15);  // page 14: not reachable
  MacroCmdGen_XptPadPage(14, 3);  // no such set
  MacroCmdGen_XptPadPage(3, 0);
  EXPECT_EQ(7, Pad(3)->b[0]);
  EXPECT_EQ(2, Pad(3)->b[1]);
  EXPECT_EQ(1, Pnlmain_GetUtilMode(3));

  // Page 3 of the call is stored as 2. The replay also clears the second byte and puts the utility
  // mode and button back to their start values, 0 and 255.
  MacroCmdGen_XptPadPage(3, 3);
  EXPECT_EQ(2, Pad(3)->b[0]);
  EXPECT_EQ(0, Pad(3)->b[1]);
  EXPECT_EQ(0, Pnlmain_GetUtilMode(3));
  EXPECT_EQ(255, Pnlmain_GetUtilBtn(3));
  // The highest page that can be reached: 14 is stored as 13.
  MacroCmdGen_XptPadPage(3, 14);
  EXPECT_EQ(13, Pad(3)->b[0]);
}

// The record comes from conv.me (2) or conv.effMe (8). The second is used here once the mode check
// answers 1 and the line's byte at 16978 is 1; with either one off, the result falls back to
// conv.me.
TEST_F(XptRowStateTest, PadRecordOfABlock) {
  LgBlockConvData conv{};
  conv.me = 2;
  conv.effMe = 8;
  conv.line = 3;
  Eng()[9797 + 3] = 2;   // line 3 carries ME2
  Eng()[16978 + 3] = 1;  // on its second program
  EXPECT_EQ(Pad(2), getXptFlexPadData(&conv)) << "second-program mode off";
  SetupLinks_Get().prg2modeCheck = [](int) { return 1; };
  EXPECT_EQ(Pad(8), getXptFlexPadData(&conv));
  Eng()[16978 + 3] = 0;
  EXPECT_EQ(Pad(2), getXptFlexPadData(&conv)) << "main line";
  // An ME of 255 has no pad record, so callers must be ready for a null result.
  conv.me = 255;
  EXPECT_EQ(nullptr, getXptFlexPadData(&conv));
  EXPECT_EQ(nullptr, getXptFlexPadData(nullptr));
}

}  // namespace
