// Key fader levers: the dead zone, the slot selection, the direction per
// slot at the ends of travel and the per-field countdown of the modules.
#include "vmain_fixture.h"

namespace vmain_test {
namespace {

// Maps four key fader modules with operating slot 0 selected and assigns only slot 0 of module 0,
// so a test that needs another module or slot has to assign it first.
class DskTest : public VmainFixture {
 protected:
  void SetUp() override {
    VmainFixture::SetUp();
    for (int m = 0; m < 4; ++m) {
      Map(4, uint8_t(m), 2, LGBLK_KEY_FADER1 + m, LG_DEV_FADER, 0);
      Conv(LGBLK_KEY_FADER1 + m, LGBLK_KEY_FADER1 + m, 255, 255);
      Set_dsk_fader_setup_op_used(m, 0);
    }
    // Module 0, slot 0: ME 1, key 1 (key code 33).
    Pnlmain_Setdsk_fader_setup_dt_ea(0, 0, 1);
    Pnlmain_Setdsk_fader_setup_dt_key(0, 0, 33);
  }
  void TearDown() override {
    // These settings are not left to the base fixture, so the start values are put back here: 254
    // (delegated) for module 0 and 255 (not used) for the others.
    for (int m = 0; m < 4; ++m) Set_dsk_fader_setup_op_used(m, m == 0 ? 254 : 255);  // the start values
    VmainFixture::TearDown();
  }
  void Timing(int module, int mode, int limit) {
    Item(kItemTimingMode)[module] = uint8_t(mode);
    // The mode takes one byte per module, the limit two with the low byte first: 1000 is stored as
    // 232 and 3.
    Item(kItemTimingLimit)[2 * module] = uint8_t(limit & 0xFF);
    Item(kItemTimingLimit)[2 * module + 1] = uint8_t(limit >> 8);
  }
  void Lever(int module, int position) { Decode(Record(4, module, 2, 1, {position})); }
};

TEST(VmainDeadZone, Table) {
  struct Row {
    int mode, limit;
    uint16_t in, out;
  };
  // The limit is in hundredths of a percent and is cut off at both ends, with the rest stretched
  // to full range. For 3,000 the lower edge is 65,535 * 0.3 = 19,660, and 30,000 gives (30,000 -
  // 19,660) * 2.5 = 25,850. Mode 0 or a limit of 0 changes nothing.
  const Row rows[] = {
      {0, 1000, 6000, 6000},   {0, 3000, 65535, 65535}, {1, 1000, 6000, 0},      {1, 1000, 6552, 0},
      {1, 1000, 6553, 0},      {1, 1000, 32768, 32768}, {1, 1000, 58983, 65535}, {1, 1000, 58984, 65535},
      {1, 1000, 60000, 65535}, {1, 3000, 19659, 0},     {1, 3000, 30000, 25850}, {1, 3000, 45875, 65535},
      {1, 3000, 45000, 63350}, {1, 0, 12345, 12345},    {1, 0, 65535, 65535},
      {1, 9000, 30000, 25850},  // a limit above the item's range counts as 3,000
      {1, -5, 30000, 30000},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.out, Vmain_DskDeadZone(r.in, r.mode, r.limit)) << "mode " << r.mode << " limit " << r.limit << " in "
                                                              << r.in;
}

TEST_F(DskTest, EndsOfTravelWithTheDeadZone) {
  Timing(0, 1, 1000);
  // 6,000 lies below the edge of 6,553 and becomes 0. Reaching an end also sends a direction, 1
  // here, stores it for all four slots and starts the countdown at 3.
  Lever(0, 6000);
  EXPECT_EQ((std::vector<Bytes>{Write(1, 1, 33, 0), Read(1, 1, 33), DskDir(1, 33, 1)}), Packets());
  for (int s = 0; s < 4; ++s) EXPECT_EQ(1, PnlmainV_GetTr_DskDirPl(0, s)) << s;
  EXPECT_EQ(3, PnlmainV_GetDskLimitFlg(0));
  sent().clear();
  Lever(0, 60000);
  EXPECT_EQ((std::vector<Bytes>{Write(1, 1, 33, 65535), Read(1, 1, 33), DskDir(1, 33, 2)}), Packets());
  for (int s = 0; s < 4; ++s) EXPECT_EQ(2, PnlmainV_GetTr_DskDirPl(0, s)) << s;
  EXPECT_EQ(1, PnlmainV_GetFaderDspKata(1, 33));  // the value before was an end
  sent().clear();
  // Direction 2 counts from the other end: 65,535 - 32,768 = 32,767.
  Lever(0, 32768);  // reversed now
  EXPECT_EQ((std::vector<Bytes>{Write(1, 1, 33, 32767), Read(1, 1, 33)}), Packets());
  EXPECT_EQ(32767, PnlmainV_GetTr_DskNowTally(0));
}

TEST_F(DskTest, WithoutTimingModePositionsPassAndRepeatsAreSent) {
  Lever(0, 1234);
  Lever(0, 1234);
  EXPECT_EQ((std::vector<Bytes>{Write(1, 1, 33, 1234), Read(1, 1, 33), Write(1, 1, 33, 1234), Read(1, 1, 33)}),
            Packets());
  EXPECT_EQ(0, PnlmainV_GetHardNonSyncSwDsk(0));
  EXPECT_EQ(1, PnlmainV_GetHardNonSyncSwDsk(1));
  sent().clear();
  Lever(0, 65535);  // direction 0 at the far end: 0
  EXPECT_EQ(Write(1, 1, 33, 0), sent()[0].packet);
}

TEST_F(DskTest, SlotSelection) {
  Pnlmain_Setdsk_fader_setup_dt_ea(0, 1, 4);
  Pnlmain_Setdsk_fader_setup_dt_key(0, 1, 39);
  Set_dsk_fader_setup_op_used(0, 254);  // delegated, none delegated: slot 0
  Lever(0, 100);
  EXPECT_EQ(Write(1, 1, 33, 100), sent().at(0).packet);
  sent().clear();
  // Each slot has two bits in the mask, so 0x0C, bits 2 and 3, selects slot 1.
  PnlmainV_Links().Pnlmain_GetDskFaderDelegation = [](int) { return 0x0C; };  // slot 1's two bits
  Lever(0, 100);
  EXPECT_EQ(Write(4, 1, 39, 100), sent().at(0).packet);
  sent().clear();
  Set_dsk_fader_setup_op_used(0, 1);
  // The five lever moves from here on each meet one obstacle: key code 40, ME 6, operating slot
  // 255, the inhibit item and a protected ME. Each setting is put right before the next one, so
  // that every move is stopped by its own cause.
  Pnlmain_Setdsk_fader_setup_dt_key(0, 1, 40);  // key code 40
  Lever(0, 100);
  Pnlmain_Setdsk_fader_setup_dt_key(0, 1, 39);
  Pnlmain_Setdsk_fader_setup_dt_ea(0, 1, 6);  // ME 6
  Lever(0, 100);
  Set_dsk_fader_setup_op_used(0, 255);  // not used
  Lever(0, 100);
  Set_dsk_fader_setup_op_used(0, 0);
  Item(kItemDskInhibit)[0] = 1;  // inhibited
  Lever(0, 100);
  Item(kItemDskInhibit)[0] = 0;
  Item(kItemMeEnable)[1] = 0;  // ME 1 protected
  Lever(0, 100);
  EXPECT_TRUE(sent().empty());
}

TEST_F(DskTest, CountdownOfOneModuleDoesNotStopForAnother) {
  for (int m = 0; m < 2; ++m) Lgblock_SetDetectedBlock(LGBLK_KEY_FADER1 + m, true);
  Pnlmain_Setdsk_fader_setup_dt_ea(1, 2, 5);
  Pnlmain_Setdsk_fader_setup_dt_key(1, 2, 32);
  Set_dsk_fader_setup_op_used(1, 2);
  Lever(1, 0);  // an end of travel of module 1
  Set_dsk_fader_setup_op_used(0, 7);  // a bad operating slot on module 0
  // Drops the packets of the lever move itself, leaving only what the countdown sends.
  sent().clear();
  dsk_limit_auto_fader_send();
  dsk_limit_auto_fader_send();
  // The countdown starts at 3, so two fields pass in silence, the third sends one read and the
  // fourth nothing more. The bad slot of module 0, which comes first, must not keep module 1 from
  // counting.
  EXPECT_TRUE(sent().empty());
  dsk_limit_auto_fader_send();
  EXPECT_EQ((std::vector<Bytes>{Read(5, 1, 32)}), Packets());
  dsk_limit_auto_fader_send();
  EXPECT_EQ(1u, sent().size());
}

TEST_F(DskTest, DirectionWriteOfASlot) {
  dsk_pnl_fader_dir_send(0, 0);
  dsk_pnl_fader_dir_send(0, 3);  // unassigned slot (ME 255)
  // Module 4 is one past the last of the four, so nothing is sent for it.
  dsk_pnl_fader_dir_send(4, 0);
  EXPECT_EQ((std::vector<Bytes>{DskDir(1, 33, 0)}), Packets());
  EXPECT_EQ(-1, PnlmainV_GetTr_DskDirPl(0, 4));
  EXPECT_EQ(255, PnlmainV_GetTr_DskNowTally(4));
  EXPECT_TRUE(LogHas("PnlmainV_GetTr_DskDirPl : dfd_b_no=4 Over"));
  uint8_t dt[8];
  ASSERT_TRUE(Pnlmain_Getdsk_fader_setup_dt(0, dt));
  // The eight bytes hold the MEs of the four slots and then their keys, so slot 0 has its ME in
  // byte 0 and its key in byte 4.
  EXPECT_EQ(1, dt[0]);
  EXPECT_EQ(33, dt[4]);
  EXPECT_FALSE(Pnlmain_Getdsk_fader_setup_dt(4, dt));
}

}  // namespace
}  // namespace vmain_test
