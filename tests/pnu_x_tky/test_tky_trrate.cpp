/*
 * Drives the ten-key's transition-rate entry through its device actions and checks the one shared
 * record they leave behind. Selecting a unit and key makes the code read a rate through the faked
 * links, and the digits are then compared as four raw bytes. The fakes answer from a static Status
 * that a test fills before an action and inspects afterwards. Conversion, inhibit checks and the
 * default unit are tested against the same setup buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "pnu_x_tky/tky_trrate.h"
#include "tky_fixture.h"

namespace {
using namespace tkytest;

// Takes exactly four bytes, since the digits may begin with NUL and carry no terminator.
std::string Digits(const char* d) { return std::string(d, 4); }
// Built by count because a "\0" literal would give an empty string. N + N + "30" is the bytes 0,
// 0, '3', '0'.
const std::string N(1, '\0');

// The first line holds the fakes' answers and the read count; the second holds the last read's
// arguments, with -1 meaning no read since the reset.
struct Status {
  int rate = 0, meFlag = 0, keyFlag = 0, reads = 0;
  int line = -1, set = -1, key = -1, alternative = -1;
};
Status& St() {
  static Status s;
  return s;
}

class TrRate : public TkyFixture {
 protected:
  static constexpr size_t kMeAssign = 9797, kMeEnable = 9813, kRateDisplay = 10035;
  void SetUp() override {
    // Must come first: it resets the links, which would wipe out fakes installed earlier.
    TkyFixture::SetUp();
    St() = Status{};
    for (int l = 0; l < 6; ++l) eng_[kMeAssign + l] = static_cast<uint8_t>(l);  // panel line l carries ME line l
    for (int me = 0; me < 6; ++me) eng_[kMeEnable + me] = 1;
    eng_[kRateDisplay] = 0;
    TkyLinks& k = Tky_Links();
    k.ZvkBuf_AutoTransRate = [](int line, int set, int key, int alt) {
      Status& s = St();
      ++s.reads;
      s.line = line, s.set = set, s.key = key, s.alternative = alt;
      return s.rate;
    };
    k.ZvkBuf_MeKeyRateFlag = [](int) { return St().meFlag; };
    k.ZvkBuf_KeyRateFlag = [](int, int) { return St().keyFlag; };
    // The record outlives a test, so this puts it back to empty digits, unit 1 and key 0.
    nu_PnlBuf_init();
  }
  static NU_TrRateRecord& R() { return *NU_TrTenKey_getRecord(); }
};

TEST_F(TrRate, LoadShowsTheRateInFramesOrTimecode) {
  struct Case {
    int rate, timecode;
    std::string digits;
  } cases[] = {
      {0x0030, 0, N + N + "30"}, {0x0030, 1, N + "100"}, {0x0000, 0, N + N + N + "0"},
      {0x0999, 0, N + "999"},    {0x0105, 0, N + "105"},
  };
  for (const Case& c : cases) {
    St().rate = c.rate;
    eng_[kRateDisplay] = static_cast<uint8_t>(c.timecode);
    devAct_nu_local_key_dsk(1, 255);
    EXPECT_EQ(c.digits, Digits(R().digits)) << std::hex << c.rate << " tc " << c.timecode;
    EXPECT_EQ(1, R().loaded);
    EXPECT_EQ(1, St().line);
    EXPECT_EQ(0, St().set);
    EXPECT_EQ(0, St().key);
  }
  // A key of a second-set unit; its own rate only when both flags are set.
  St().meFlag = 1;
  devAct_nu_local_key_dsk(8, 2);
  EXPECT_EQ(34, R().key);
  EXPECT_EQ(2, St().line);
  EXPECT_EQ(1, St().set);
  EXPECT_EQ(0, St().alternative);
  St().keyFlag = 1;
  devAct_nu_local_key_dsk(8, 2);
  EXPECT_EQ(1, St().alternative);
}

TEST_F(TrRate, SelectingStoresTheKeyFirstAndStopsAtAnInvalidUnit) {
  devAct_nu_local_key_dsk(3, 255);
  int reads = St().reads;
  // Unit 12 is out of range, but key 0 is already stored as 32 + 0 when the selection stops, so
  // unit 3 stays and no rate is read.
  devAct_nu_local_key_dsk(12, 0);
  EXPECT_EQ(32, R().key);
  EXPECT_EQ(3, R().unit);
  EXPECT_EQ(reads, St().reads);
  devAct_nu_local_key_dsk(2, 8);  // no such key: nothing at all
  EXPECT_EQ(32, R().key);
  EXPECT_EQ(3, R().unit);
}

TEST_F(TrRate, TimecodeTextAndBackClampedToThreeDigits) {
  struct Case {
    // Seconds count 30 frames each: "1000" is 10 x 30 = 300, while "9929" gives 2999 and is
    // clamped to 999.
    std::string in, out;
  } t4f[] = {
      {"1000", N + "300"}, {"0015", N + N + "15"}, {N + N + "15", N + N + "15"}, {"9929", N + "999"}, {"4000", N + "999"},
      {"0100", N + N + "30"},
  };
  for (const Case& c : t4f) {
    char d[4];
    memcpy(d, c.in.data(), 4);
    nu_T4F_wrapper(d);
    EXPECT_EQ(c.out, Digits(d)) << c.in;
  }
  // 29 and 30 straddle a full second; 999 must pass through "3309" (33 x 30 + 9) and return
  // unchanged.
  for (int frames : {1, 29, 30, 999}) {
    char d[4];
    nuCvtNumBcd2Asc((frames / 100) << 8 | (frames / 10 % 10) << 4 | frames % 10, d);
    const std::string before = Digits(d);
    nu_F4T_wrapper(d);
    nu_T4F_wrapper(d);
    EXPECT_EQ(before, Digits(d)) << frames;
  }
}

TEST_F(TrRate, InhibitByPanelLineAndProtect) {
  EXPECT_EQ(-1, NU_TrTenKey_chkInhibit(12));
  EXPECT_EQ(-1, NU_TrTenKey_chkInhibit(-1));
  EXPECT_EQ(0, NU_TrTenKey_chkInhibit(1));
  eng_[kMeAssign + 4] = 0xFF;  // no panel line carries ME line 4
  EXPECT_EQ(-1, NU_TrTenKey_chkInhibit(4));
  EXPECT_EQ(-1, NU_TrTenKey_chkInhibit(10));
  eng_[kMeEnable + 1] = 0;  // protect bit 1
  EXPECT_NE(0, NU_TrTenKey_chkInhibit(1));
  EXPECT_NE(0, NU_TrTenKey_chkInhibit(7));
  EXPECT_EQ(0, NU_TrTenKey_chkInhibit(2));
  // 2 inhibits both units just as 0 does, so this item cannot be tested as zero or nonzero.
  eng_[kMeEnable + 1] = 2;  // protect bit 9
  EXPECT_NE(0, NU_TrTenKey_chkInhibit(1));
  EXPECT_NE(0, NU_TrTenKey_chkInhibit(7));
}

TEST_F(TrRate, DefaultUnitFollowsThePriorityOrderOfAssignedButtons) {
  // ME1 (setup button 4) and ME2 (5) on buttons; ME1 protected.
  Assign(4, {1});
  Assign(5, {SS_Region_cvtSetupID(1)});
  eng_[kMeEnable + 1] = 0;
  // Preset to 1 so that the 0 expected below proves the flag was cleared.
  R().keyRateFlag = 1;
  St().rate = 0x45;
  devAct_nu_modify_rgn_assign();
  EXPECT_EQ(2, R().unit);
  EXPECT_EQ(0, R().key);
  EXPECT_EQ(0, R().keyRateFlag);
  EXPECT_EQ(N + N + "45", Digits(R().digits));
  EXPECT_EQ(0x50112u, NU_SelectInTransRgnLDT.load());
  // Everything protected: no unit, the entry left as it was, nothing read.
  for (int me = 0; me < 6; ++me) eng_[kMeEnable + me] = 0;
  int reads = St().reads;
  R().keyRateFlag = 1;
  devAct_nu_modify_rgn_assign();
  EXPECT_EQ(NU_TR_UNIT_NONE, R().unit);
  EXPECT_EQ(0, R().keyRateFlag);
  EXPECT_EQ(N + N + "45", Digits(R().digits));
  EXPECT_EQ(reads, St().reads);
  // The digits still show 45, yet with no unit the resulting rate is 0 and nothing is read.
  NU_TrTenKey_setInputBuf();
  EXPECT_EQ(0, nu_get_TransAutoTransRate());
  EXPECT_EQ(reads, St().reads);
  // The work buffer's initialisation.
  nu_PnlBuf_init();
  EXPECT_EQ(N + N + N + N, Digits(R().digits));
  EXPECT_EQ(0, R().loaded);
  EXPECT_EQ(1, R().unit);
  EXPECT_EQ(0, R().key);
}

}  // namespace
