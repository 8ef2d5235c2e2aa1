// Shared effect module lamp helpers: the LED writers' change filter, the
// key on-air tallies, the DME on-air test, the split check and the
// small conversions.
#include "pnu_x_xpt_tly/eff_lamp.h"

#include <algorithm>
#include <vector>

#include "tly_fixture.h"

namespace tly_test {
namespace {

class EffLampTest : public TlyFixture {
 protected:
  void SetUp() override {
    TlyFixture::SetUp();
    EffLamp_ResetForTest();
  }
  // DME allocation answer: per channel {on air, ME, target}.
  struct Ch {
    bool on_air;
    int me, target;
  };
  static bool Alloc(const std::vector<Ch>& channels) {
    std::vector<uint8_t> b = {0xA0, 0xA0, 0x00};
    for (int c = 0; c < 8; ++c) {
      const Ch ch = c < static_cast<int>(channels.size()) ? channels[c] : Ch{false, 0, 0};
      b.push_back(static_cast<uint8_t>((ch.on_air ? 0x80 : 0) | ch.me));  // wire: bit 7 on air, ME low bits
      b.push_back(static_cast<uint8_t>(ch.target));
    }
    return Rov3(b);
  }
};

TEST_F(EffLampTest, LedWritersSendOnlyChanges) {
  LgDevLedStatus_t rec{};
  rec.addr = {2, 0, LG_DEV_LED_BTN, 4};
  Posted();
  lgDev_pnu_x_tra_led(&rec, 2, 4);
  lgDev_pnu_x_tra_led(&rec, 2, 4);
  EXPECT_EQ(1u, Posted());
  EXPECT_EQ(0u, rec.status);
  lgDev_pnu_x_tra_led(&rec, 3, 4);
  EXPECT_EQ(1u, Posted());
  lgDev_pnu_x_tb_led(&rec, 2, 2);
  EXPECT_EQ(1u, Posted());
  EXPECT_EQ(9u, rec.status);
  LgDevLedStatus_t none{};
  none.addr = {2, 0, LG_DEV_LED_BTN, 0};
  lgDev_pnu_x_tra_led(&none, 2, 4);
  EXPECT_EQ(0u, Posted());
  EXPECT_EQ(0, none.lamp);
}

TEST_F(EffLampTest, KeyTalliesReadTheKeysBuses) {
  ASSERT_TRUE(MeXpt(2, 13, 5, true, false));   // key 2 fill of ME2 on air
  ASSERT_TRUE(MeXpt(2, 14, 6, false, false));  // its source bus not
  int t1 = -1, t2 = -1;
  Tra_Key_tally_flg(2, 1, &t1, &t2);
  EXPECT_EQ(1, t1);
  EXPECT_EQ(0, t2);
  EXPECT_EQ(1, HighTallyFlag[2 * 24 + 13]);
  Tra_Key_tally_flg(6, 0, &t1, &t2);
  EXPECT_EQ(std::make_pair(0, 0), std::make_pair(t1, t2));
}

TEST_F(EffLampTest, DmeOnAirByChannelGroup) {
  ASSERT_TRUE(MeXpt(3, 5, 9, true, false));  // DME EXT of ME3 on air
  // A pair of channels on ME3: on air whatever the key.
  ASSERT_TRUE(Alloc({{false, 0, 0}, {true, 3, 64 + 2}, {true, 3, 0}}));
  DmeTallyInfo r = PNU_X_dme_tally_info(3, 7);
  EXPECT_TRUE(r.on_air);
  EXPECT_EQ(3, r.me);
  EXPECT_FALSE(PNU_X_dme_tally_info(2, 7).on_air);
  // Three channels (kind 1): the target's key must match.
  ASSERT_TRUE(Alloc({{true, 3, 32 + 4}, {true, 3, 0}, {true, 3, 0}}));
  EXPECT_TRUE(PNU_X_dme_tally_info(3, 4).on_air);
  EXPECT_FALSE(PNU_X_dme_tally_info(3, 5).on_air);
  // A set that names no group.
  ASSERT_TRUE(Alloc({{true, 3, 0}, {false, 0, 0}, {true, 3, 0}}));
  EXPECT_FALSE(PNU_X_dme_tally_info(3, 0).on_air);
  // The system tally mode leaves it to the system tally.
  ASSERT_TRUE(Alloc({{true, 3, 0}, {true, 3, 0}}));
  EXPECT_TRUE(PNU_X_dme_tally_info(3, 0).on_air);
  Stup(0x9027) = 1;
  EXPECT_FALSE(PNU_X_dme_tally_info(3, 0).on_air);
}

TEST_F(EffLampTest, SplitCheck) {
  // Entry 2 {mode 3, slots 1, 4, 255, 255}: ME 4 in position 2.
  // Sized once (GCC 12 at -O2 warns a false bound on an insert after the
  // head's list).
  std::vector<uint8_t> b(4 + 5 * 5);
  const uint8_t head[4] = {0xA1, 0x90, 0x22, 0};
  std::copy(head, head + 4, b.begin());
  for (int s = 0; s < 5; ++s) {
    const uint8_t row[5] = {static_cast<uint8_t>(s == 1 ? 3 : 0), static_cast<uint8_t>(s == 1 ? 1 : 255),
                            static_cast<uint8_t>(s == 1 ? 4 : 255), 255, 255};
    std::copy(row, row + 5, b.begin() + 4 + 5 * s);
  }
  ASSERT_TRUE(Rov3(b));
  int mode = -1, split = -1, pos = -1;
  EXPECT_TRUE(pnu_x_sprit_check(4, &mode, &split, &pos));
  EXPECT_EQ(3, mode);
  EXPECT_EQ(2, split);
  EXPECT_EQ(2, pos);
  EXPECT_FALSE(pnu_x_sprit_check(5, &mode, &split, &pos));
  EXPECT_EQ(0, split);
  EXPECT_EQ(1, KeyInhibit_Format4K());
}

TEST_F(EffLampTest, SmallConversions) {
  uint8_t tc[4] = {1, 2, 3, 4};
  convertEndianBCD(tc);
  EXPECT_EQ((std::vector<uint8_t>{4, 3, 2, 1}), std::vector<uint8_t>(tc, tc + 4));
  const std::pair<int, char> types[] = {{2, 'M'}, {4, 'W'}, {20, 'C'}, {32, 'D'}, {3, ' '}, {0, ' '}};
  for (auto [type, letter] : types) EXPECT_EQ(letter, Pnlstatus_GetChar_KeyTransType(type)) << type;
  EXPECT_EQ(6, Pnlstatus_GetKeyFader_MeOffset());
  EXPECT_EQ(6, Pnlstatus_GetKeyTrans_MeOffset());

  Pnlstatus_SetTr_BeforeDir(11, 2);
  EXPECT_EQ(2, Pnlstatus_GetTr_BeforeDir(11));
  EXPECT_EQ(-1, Pnlstatus_GetTr_BeforeDir(12));
  EXPECT_EQ(-1, Pnlstatus_GetTr_BeforeTally(6));
}

TEST_F(EffLampTest, UtilityLabelIsTerminatedInItsField) {
  const std::string full(19, 'Z');  // fills the 19-byte field
  memcpy(&Stup(0x9097, (2 * 24 + 5) * 19), full.data(), 19);
  memcpy(&Stup(0x9097, (2 * 24 + 6) * 19), "CAM", 4);
  char out[kUtilTextSize];
  memset(out, 'x', sizeof out);
  pnu_x_string_set(out, 5, 2);
  EXPECT_EQ(full, std::string(out));
  pnu_x_string_set(out, 6, 2);
  EXPECT_STREQ("CAM", out);
  pnu_x_string_set(out, 5, 1000);
  EXPECT_STREQ("", out);
}

}  // namespace
}  // namespace tly_test
