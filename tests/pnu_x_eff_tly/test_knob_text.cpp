// The keyer knobs' and the trackball's knob sets as the tallies reach
// them: built, named and shown through the slots the installer fills.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv/pktview.h"
#include "duv_cmd/zvkbuf.h"
#include "lgblock/pnlbuf.h"
#include "pnlmain_v/pnlmain_v_install.h"
#include "pnlmain_v/vol_asgn.h"
#include "pnu_x_eff_tly/eff_tly_install.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/keyer_tly.h"
#include "pnu_x_eff_tly/tb_tly.h"
#include "pnu_x_xpt/xpt_links.h"

namespace {

// The key clip gain of ME 0, key 0 on switcher unit 1: "GAIN", shown
// from -100.00 to 100.00 over the whole 16-bit range, the integer part
// right-aligned in four characters: raw 0xFFFF shows " 100.00".
constexpr uint8_t kGainList[] = {1, 0x0A, 0x00, 0x05, 0x00, 0xE1, 0x89, 0x00, 0x00};

class KnobText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
    zvkCmd_initTable(ZvkcTbl);
    qdeCmd_initTable(QdecTbl);
  }
  void SetUp() override {
    VolAsgn_ClearAll();
    VolAsgn_Links() = VolAsgnLinks{};
    EffTly_LinksResetForTest();
    TbTly_LinksResetForTest();
    PnuXEffTly_InstallHooks();
  }
  void TearDown() override {
    if (value_) value_[0] = value_[1] = 0;
    VolAsgn_ClearAll();
    VolAsgn_Links() = VolAsgnLinks{};
    EffTly_LinksResetForTest();
    TbTly_LinksResetForTest();
  }
  // Writes the gain's raw value where the set's first record reads it.
  void SetGain(const VolAsgnSet* set, uint8_t hi, uint8_t lo) {
    VolAsgnSet s;
    VolAsgn_Read(set, &s);
    ASSERT_EQ(1, s.count);
    value_ = const_cast<uint8_t*>(volInfo_getCrntPara(&s.rec[0], 0));
    ASSERT_NE(nullptr, value_);
    value_[0] = hi, value_[1] = lo;
  }
  uint8_t* value_ = nullptr;
};

TEST_F(KnobText, KeyerKnobNameAndValueThroughTheSlots) {
  const EffTlyLinks& t = EffTly_Links();
  ASSERT_TRUE(t.PnlmainV_RapVolAsgnInit_PNU_X_Keyer && t.PnlmainV_GetVolAsgn_PNU_X_keyer && t.volAsgn_getName &&
              t.volAsgn_para2asc && t.PnlBuf_EffRegionCH);
  // Keyer module 2, knob 3.
  t.PnlmainV_RapVolAsgnInit_PNU_X_Keyer(3, sizeof kGainList, kGainList, 2, 3);
  const void* set = t.PnlmainV_GetVolAsgn_PNU_X_keyer(2, 3);
  ASSERT_NE(nullptr, set);
  ASSERT_NE(nullptr, t.volAsgn_getName(set));
  EXPECT_STREQ("GAIN", t.volAsgn_getName(set));
  SetGain(static_cast<const VolAsgnSet*>(set), 0xFF, 0xFF);
  char text[16];
  EXPECT_EQ(7, t.volAsgn_para2asc(set, text, sizeof text));
  EXPECT_STREQ(" 100.00", text);
  // Another knob of the module has no assignment: no name, no value.
  const void* other = t.PnlmainV_GetVolAsgn_PNU_X_keyer(2, 4);
  EXPECT_EQ(nullptr, t.volAsgn_getName(other));
  EXPECT_EQ(0, t.volAsgn_para2asc(other, text, sizeof text));
  EXPECT_STREQ("", text);
  // The hand-over reads the same channel bits the sets are built from.
  EXPECT_EQ(0, t.PnlBuf_EffRegionCH());
  VolAsgn_Links().PnlBuf_GetEffRgnChannel = [] { return 3; };
  EXPECT_EQ(3, t.PnlBuf_EffRegionCH());
}

// The work buffer's effect region channel byte as the installers bind it:
// keyer module 0's knob 1 holds an ROV3 key position list (ME 0, key 0,
// command 0xA4, parameter 11).  The byte starts at 0: one record.  With
// both channel bits set the unchanged list is handed over again and its
// set gains the second-channel copy; the byte unchanged, nothing is
// handed over; back to 0, the copy goes.
TEST_F(KnobText, EffectRegionChannelByteCopiesKeyListsAndRebuildsTheKeyerKnobs) {
  static constexpr uint8_t kKeyList[] = {11, 1, 0x0A, 0x00, 0x07, 0x00, 0xA4, 0x00, 0x00, 0x00, 11, 0};
  static int rebuilds = 0;
  static void (*build)(int, int, const uint8_t*, int, int) = nullptr;
  PnlmainV_InstallHooks();
  KeyerKnobTly_ResetForTest();
  PnlBuf_SetEffRgnChannel(3);
  PnlBuf_init();
  EXPECT_EQ(0, PnlBuf_GetEffRgnChannel());
  EffTlyLinks& t = EffTly_Links();
  ASSERT_TRUE(t.PnlmainV_RapVolAsgnInit_PNU_X_Keyer && t.PnlmainV_GetVolAsgn_PNU_X_keyer);
  build = t.PnlmainV_RapVolAsgnInit_PNU_X_Keyer;
  rebuilds = 0;
  t.PnlmainV_RapVolAsgnInit_PNU_X_Keyer = [](int knob, int length, const uint8_t* list, int module, int page) {
    if (module == 0 && knob == 1) ++rebuilds;
    build(knob, length, list, module, page);
  };
  const struct {
    int bits, rebuilds, records;
  } steps[] = {{0, 1, 1}, {3, 2, 2}, {3, 2, 2}, {0, 3, 1}};
  for (const auto& st : steps) {
    PnlBuf_SetEffRgnChannel(st.bits);
    memcpy(keyerVolAsgn[0][1], kKeyList, sizeof kKeyList);
    devTly_PNU_X_keyer_VolAsgn(0);
    EXPECT_EQ(st.rebuilds, rebuilds) << "channel bits " << st.bits;
    const VolAsgnSet* set = static_cast<const VolAsgnSet*>(t.PnlmainV_GetVolAsgn_PNU_X_keyer(0, 1));
    ASSERT_NE(nullptr, set);
    VolAsgnSet s;
    VolAsgn_Read(set, &s);
    ASSERT_EQ(st.records, s.count) << "channel bits " << st.bits;
    EXPECT_EQ(0, s.rec[0].header[9]);
    if (st.records == 2) {
      EXPECT_EQ(1, s.rec[1].header[9]) << "the second-channel copy";
    }
  }
  PnlBuf_SetEffRgnChannel(0);
  KeyerKnobTly_ResetForTest();
}

// The key pad's transition type keys record each key's rate kind as the
// installer reads it from switcher unit 1's status: ME1's key 1 with the
// key rates following the key id (system transition setup item 04 = 1)
// and key id 2 has kind 2; with the setup 0, kind 0.
TEST_F(KnobText, KeyTransitionRateKindFromTheStatus) {
  auto rov3 = [](std::vector<uint8_t> body) {
    std::vector<uint8_t> p = {0x0A, 0, static_cast<uint8_t>(body.size())};
    p.insert(p.end(), body.begin(), body.end());
    return zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, 1, ZvkXFlag_TallyUnit(1), ZvkXBuf_TallyUnit(1),
                          nullptr) == 1;
  };
  ASSERT_NE(nullptr, Xpt_Links().KeyTransRateKindGet);
  ASSERT_TRUE(rov3({1, 0x9E, 0x00, 0x01, 0, 2}));
  ASSERT_TRUE(rov3({0xA1, 0x92, 0x04, 1, 1}));
  EXPECT_EQ(2, Xpt_Links().KeyTransRateKindGet(1, 0));
  ASSERT_TRUE(rov3({0xA1, 0x92, 0x04, 1, 0}));
  EXPECT_EQ(0, Xpt_Links().KeyTransRateKindGet(1, 0));
  ASSERT_TRUE(rov3({1, 0x9E, 0x00, 0x01, 0, 0}));
  Xpt_Links().KeyTransRateKindGet = nullptr;
}

TEST_F(KnobText, TrackballResizerValueText) {
  const TbTlyLinks& t = TbTly_Links();
  ASSERT_TRUE(t.tbrw_value_text && t.tb_value_text);
  PnlmainV_RapVolAsgnInit_Tbrw(1, sizeof kGainList, kGainList, 1);
  SetGain(PnlmainV_GetVolAsgn_tbrw(1), 0xFF, 0xFF);
  char text[26] = "stale";
  t.tbrw_value_text(1, false, text, sizeof text);
  EXPECT_STREQ(" 100.00", text);
  // The resizer form has no formatter yet: no value rather than a stale one.
  strcpy(text, "stale");
  t.tbrw_value_text(1, true, text, sizeof text);
  EXPECT_STREQ("", text);
  // A DME set without records shows no value.
  strcpy(text, "stale");
  t.tb_value_text(0, text, sizeof text);
  EXPECT_STREQ("", text);
}

}  // namespace
