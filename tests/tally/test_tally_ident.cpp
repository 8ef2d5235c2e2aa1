// Switcher identification from the processor host table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "duv_apl/duv_apl.h"
#include "tally/tally_ident.h"
#include "tally/tally_setup.h"

namespace {

// The host table is a process-wide global, so each test saves it whole and puts it back; rows
// written by one test would otherwise reach the next.
class TallyIdent : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(saved_, DuvApl_host, sizeof saved_);
    tallySetup_ResetForTest();
  }
  void TearDown() override { std::memcpy(DuvApl_host, saved_, sizeof saved_); }
  void Host(int slot, const char* name, int64_t status) {
    std::snprintf(DuvApl_host[slot].name, sizeof DuvApl_host[slot].name, "%s", name);
    DuvApl_host[slot].status = status;
  }
  DuvAplHost saved_[kDuvHostSlots];
};

TEST_F(TallyIdent, HostsCarryingSwitcherUnits) {
  // An id is the unit number less one, so SWR001L002 gives 1, and 255 means none. A waiting host
  // yields its name id but not its id; an idle one yields neither. Without a switcher in slot 1,
  // slot 2 is not taken either, whereas an unknown unit there (L003) leaves slot 2 valid.
  const struct {
    const char* what;
    const char* name1;
    int64_t state1;
    const char* name2;
    int64_t state2;
    uint8_t id0, id1, name0, name1_;
  } cases[] = {
      {"both active", "SWR001L001", DUV_HOST_ACTIVE, "SWR001L002", DUV_HOST_ACTIVE, 0, 1, 0, 1},
      {"units exchanged", "SWR001L002", DUV_HOST_ACTIVE, "SWR001L001", DUV_HOST_ACTIVE, 1, 0, 1, 0},
      {"second waiting", "SWR001L001", DUV_HOST_ACTIVE, "SWR001L002", DUV_HOST_WAITING, 0, 255, 0, 1},
      {"second idle", "SWR001L001", DUV_HOST_ACTIVE, "SWR001L002", DUV_HOST_IDLE, 0, 255, 0, 255},
      {"host 1 no switcher", "PNL001L001", DUV_HOST_ACTIVE, "SWR001L002", DUV_HOST_ACTIVE, 255, 255, 255, 255},
      {"other unit part", "SWR001L003", DUV_HOST_ACTIVE, "SWR001L002", DUV_HOST_ACTIVE, 255, 1, 255, 1},
  };
  // Nothing is reset between rows, so each check must also overwrite what the previous row left,
  // as when name id 1 falls back to 255 at "second idle".
  for (const auto& c : cases) {
    Host(1, c.name1, c.state1);
    Host(2, c.name2, c.state2);
    tally_ZvkKind_check();
    EXPECT_EQ(tallyZvkID[0], c.id0) << c.what;
    EXPECT_EQ(tallyZvkID[1], c.id1) << c.what;
    EXPECT_EQ(tallyZvkIDforName[0], c.name0) << c.what;
    EXPECT_EQ(tallyZvkIDforName[1], c.name1_) << c.what;
  }
}

TEST_F(TallyIdent, UnitSwapForgetsBothUntilTheNextPass) {
  // Switcher A well set up, on unit 1 in host slot 1.
  fldata_set16(2, 1), fldata_set16(4, 128), fldata_set16(6, 128), fldata_set16(14, 0), fldata_set16(16, 0);
  fldata_ptr_set();
  Host(1, "SWR001L001", DUV_HOST_ACTIVE);
  Host(2, "SWR001L002", DUV_HOST_ACTIVE);
  tally_ZvkKind_check();
  EXPECT_EQ(Swer_Validity[0], 1);
  // The host table is unchanged here and both hosts are still active, so the 255s come from this
  // call alone.
  tally_ZvkKind_DuvSwap_check();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(tallyZvkID[i], 255);
    EXPECT_EQ(tallyZvkIDforName[i], 255);
  }
  EXPECT_EQ(Swer_Validity[0], 0);  // forgotten, not kept
  Host(1, "SWR001L002", DUV_HOST_ACTIVE);
  Host(2, "SWR001L001", DUV_HOST_ACTIVE);
  tally_ZvkKind_check();
  EXPECT_EQ(tallyZvkID[0], 1);
  EXPECT_EQ(tallyZvkID[1], 0);
  // Validity returns without another fldata_ptr_set: the identification pass restores it, now with
  // unit 1 found in slot 2.
  EXPECT_EQ(Swer_Validity[0], 1);
}

}  // namespace
