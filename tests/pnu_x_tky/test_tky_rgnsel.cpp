/*
 * Checks how region buttons become a selection of snapshot regions, and which selected region
 * serves as the reference. A typical test puts setup codes on buttons with Assign, calls
 * devAct_nu_modify_rgn_assign so that button tags convert to those groups, presses buttons on the
 * common selector, and reads back the selected ids, the reference and the recorded reports. The
 * rebuild has to follow Assign, because tags convert through the rebuilt table. Setup slots and
 * menu commands take codes while selections hold ids: code 1 is id 0, code 13 is id 6. Id 56 means
 * no region.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "macro/macro_cmdgen.h"
#include "pnu_x_tky/tky_install.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_region.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_state.h"
#include "tky_fixture.h"

namespace {
using namespace tkytest;
using V = std::vector<int>;

// Setup buttons of the region buttons used here, without a dedicated
// ten-key module (setup button = place in the setup order + 1).
constexpr int kBtnME1 = 4, kBtnME2 = 5, kBtnUSER1 = 9;
// Tags run in step with the setup buttons: button 3 is 0x50110, button 4 is 0x50111, button 5 is
// 0x50112 and button 9 is 0x50116.
constexpr uint64_t kME1 = 0x50111, kME2 = 0x50112, kUSER1 = 0x50116;
int Code(int id) { return SS_Region_cvtSetupID(id); }

class RgnSel : public TkyFixture {};

TEST_F(RgnSel, RebuildReadsTheSetupButtonsInTheirOrder) {
  // Pins the two codes that the tests write as plain numbers: 1 for id 0 and 13 for id 6.
  ASSERT_EQ(0, SS_Region_cvt_stupToSsRgn(1));
  ASSERT_EQ(6, SS_Region_cvt_stupToSsRgn(13));
  // Before the first rebuild the static rows hold.
  EXPECT_EQ(5, devAct_nu_convertToRgnID(0x50110));
  EXPECT_EQ(0, devAct_nu_convertToRgnID(kME1));
  EXPECT_EQ(49, devAct_nu_convertToRgnID(0x50130));
  EXPECT_EQ(56, devAct_nu_convertToRgnID(0x50136));
  EXPECT_EQ(56, devAct_nu_convertToRgnID(0x50005));
  Assign(kBtnME1, {1, 13});
  Assign(kBtnME1 - 1, {Code(5)});  // would be the P/P button with a ten-key module
  devAct_nu_modify_rgn_assign();
  REGION_SELECT g;
  // The group holds both regions of the button, while the return value is a single id, here 6 from
  // the second slot.
  EXPECT_EQ(6, devAct_nu_convertToRgnGrp(kME1, &g));
  EXPECT_EQ((V{0, 6}), Ids(g));
  EXPECT_EQ(5, devAct_nu_convertToRgnGrp(0x50110, &g));  // P/P button: setup button 3
  EXPECT_EQ((V{5}), Ids(g));
  EXPECT_EQ(56, devAct_nu_convertToRgnGrp(0x50124, &g));  // not in the setup order
  // The set still held region 5 from the call before, so this shows that a tag without a group
  // empties the output.
  EXPECT_TRUE(Ids(g).empty());
  EXPECT_EQ(56, devAct_nu_convertToRgnID(kME2));  // no slot given
  EXPECT_EQ(54, devAct_nu_convertToRgnGrp(NU_TAG_MASTER, &g));
  EXPECT_EQ((V{54}), Ids(g));
  devAct_nu_rgnTbl_updateAsgnRgns(&g);
  EXPECT_EQ((V{0, 5, 6}), Ids(g));
}

// The installer fills the snapshot memories' region calls, the snapshot's
// call of the button assignment and the macro engine's region selection
// calls; the macro slots work on the common selector.
TEST_F(RgnSel, InstallerFillsTheRegionSlots) {
  // The slots are emptied first, so the comparisons below can pass only if the installer filled
  // them.
  Tky_ResetLinks();
  Snapshot_Links().devAct_nu_rgnTbl_updateAsgnRgns = nullptr;
  MacroCmd_Links() = MacroCmdLinks{};
  PnuXTky_InstallHooks();
  TkyLinks& k = Tky_Links();
  EXPECT_EQ(&SS_RgnGrp_getWritableRgns, k.SS_RgnGrp_getWritableRgns);
  EXPECT_EQ(&SS_RgnGrp_updateAsgnRgns, k.SS_RgnGrp_updateAsgnRgns);
  EXPECT_EQ(&SS_Region_clearValidRegBlock, k.SS_Region_clearValidRegBlock);
  EXPECT_EQ(&SS_Region_getCurRegNo, k.SS_Region_getCurRegNo);
  // These two are checked by what they return and not by address, unlike the slots above.
  ASSERT_NE(nullptr, k.SS_Region_isReferable);
  ASSERT_NE(nullptr, k.SS_Region_getPhsRgn);
  EXPECT_EQ(SS_Region_isReferable(0) ? 1 : 0, k.SS_Region_isReferable(0));
  NU_GlblMode m;
  NU_GlblMode_init(&m);
  EXPECT_EQ(static_cast<const void*>(SS_Region_getPhsRgn(0, &m)), k.SS_Region_getPhsRgn(0, &m));
  EXPECT_EQ(&devAct_nu_rgnTbl_updateAsgnRgns, Snapshot_Links().devAct_nu_rgnTbl_updateAsgnRgns);

  // The fakes' writable set again; ME1's button offers ME1 only.
  k.SS_RgnGrp_getWritableRgns = [](REGION_SELECT* out) { *out = Rec().writable; };
  k.SS_Region_isReferable = [](int id) { return id != 54 ? 1 : 0; };
  Assign(kBtnME1, {1});
  devAct_nu_modify_rgn_assign();
  MacroCmdLinks& mc = MacroCmd_Links();
  ASSERT_TRUE(mc.NU_RgnSelector_getRgnGrp && mc.NU_RgnSelector_setRgnGrp && mc.NU_RgnSelector_getRefRegion &&
              mc.FilterTenKeyRgnAssign);
  const REGION_SELECT me12 = Sel({0, 1});
  mc.NU_RgnSelector_setRgnGrp(&me12);
  // Region 1 is selected although no button offers it: setting a group is limited by what is
  // writable, not by the button assignment. The filter call below is the one that drops it.
  EXPECT_EQ((V{0, 1}), Selected());
  REGION_SELECT got;
  mc.NU_RgnSelector_getRgnGrp(&got);
  EXPECT_EQ((V{0, 1}), Ids(got));
  EXPECT_EQ(0, mc.NU_RgnSelector_getRefRegion());
  REGION_SELECT f = Sel({0, 1, 20});
  mc.FilterTenKeyRgnAssign(&f);
  EXPECT_EQ((V{0}), Ids(f)) << "only ME1 is assigned to a button";
  // The link tables are global, so they are emptied again for the tests that follow.
  MacroCmd_Links() = MacroCmdLinks{};
  Snapshot_Links().devAct_nu_rgnTbl_updateAsgnRgns = nullptr;
}

TEST_F(RgnSel, ToggleClearsAPartlySelectedGroupThenSelectsItWhole) {
  Assign(kBtnME1, {1, 13});
  devAct_nu_modify_rgn_assign();
  // Code 13 selects region 6 alone, which leaves the ME1 group {0, 6} half selected. The next
  // press clears it instead of adding region 0, and only the press after that selects both.
  NU_RgnSelector_pnlOpCmdRegionSelect(13, 1);
  EXPECT_EQ((V{6}), Selected());
  Press(kME1);
  EXPECT_EQ((V{}), Selected());
  EXPECT_EQ(56, NU_RgnSelector_getRefRgn(Common()));
  Press(kME1);
  EXPECT_EQ((V{0, 6}), Selected());
  EXPECT_EQ(0, NU_RgnSelector_getRefRgn(Common()));
}

TEST_F(RgnSel, ReferenceFollowsThePriorityOrderAsButtonsGoOff) {
  Assign(kBtnME1, {1});
  Assign(kBtnME2, {Code(1)});
  Assign(kBtnUSER1, {13});
  devAct_nu_modify_rgn_assign();
  Press(kME1);
  Press(kME2);
  Press(kUSER1);
  EXPECT_EQ((V{0, 1, 6}), Selected());
  EXPECT_EQ(0, NU_RgnSelector_getRefRgn(Common()));
  struct Step {
    uint64_t button;
    int ref;
  } steps[] = {{kME1, 6}, {kUSER1, 1}, {kME2, 56}};
  for (const Step& s : steps) {
    Press(s.button);
    EXPECT_EQ(s.ref, NU_RgnSelector_getRefRgn(Common())) << std::hex << s.button;
  }
  // An unassigned button changes nothing and reports nothing.
  Press(kME1);
  ClearRecords();
  Press(0x50136);
  EXPECT_EQ((V{0}), Selected());
  EXPECT_TRUE(Rec().selReports.empty());
  EXPECT_TRUE(Rec().refReports.empty());
}

TEST_F(RgnSel, MasterAndShotboxToggleOnlyWhenWritableWithoutReports) {
  SS_RgnGrp_rmvRgn(&Rec().writable, 54);
  NU_SelectInRgnLDT = NU_TAG_MASTER;
  EXPECT_EQ(1, NU_RgnSelector_toggleRgnSel(Common(), 54));
  EXPECT_EQ((V{}), Selected());
  EXPECT_EQ(0, Rec().masterOn);
  SS_RgnGrp_addRgn(&Rec().writable, 54);
  NU_RgnSelector_toggleRgnSel(Common(), 54);
  EXPECT_EQ((V{54}), Selected());
  EXPECT_EQ(1, Rec().masterOn);
  NU_RgnSelector_toggleRgnSel(Common(), 53);
  EXPECT_EQ((V{53, 54}), Selected());
  NU_RgnSelector_toggleRgnSel(Common(), 54);
  EXPECT_EQ((V{53}), Selected());
  // Still 1: selecting MASTER counted once, while selecting 53 and taking MASTER off again added
  // nothing.
  EXPECT_EQ(1, Rec().masterOn);
  EXPECT_TRUE(Rec().selReports.empty());
  EXPECT_TRUE(Rec().refReports.empty());
}

TEST_F(RgnSel, AllSelectsTheAssignedFlaggedWritableRegionsAndKeepsMaster) {
  Assign(kBtnME1, {1, 13});
  Assign(kBtnME2, {Code(1)});
  Assign(kBtnUSER1, {Code(12)});
  Assign(kBtnUSER1 + 1, {Code(28)});  // a DME region nobody may write
  // The ALL flags are indexed by setup code and not by region id.
  eng_[kRegionAll + Code(12)] = 0;     // USER1 left out of ALL
  devAct_nu_modify_rgn_assign();
  NU_RgnSelector_toggleRgnSel(Common(), 54);
  NU_RgnSelector_selectAllRgn(Common());
  // Region 12 is missing because of its ALL flag and region 28 because it is not writable. MASTER
  // was selected before the call and stays.
  EXPECT_EQ((V{0, 1, 6, 54}), Selected());
  EXPECT_EQ(0, NU_RgnSelector_getRefRgn(Common()));
  NU_RgnSelector_selectAllRgn(Common());
  // With all eligible regions already selected, the same call clears them and keeps MASTER. MASTER
  // does not serve as the reference, so that becomes 56.
  EXPECT_EQ((V{54}), Selected());
  EXPECT_EQ(56, NU_RgnSelector_getRefRgn(Common()));
  EXPECT_EQ(3, Rec().masterOn);
  // The ALL flag of ME2's code keeps ME2 out.
  eng_[kRegionAll + Code(1)] = 0;
  NU_RgnSelector_selectAllRgn(Common());
  EXPECT_EQ((V{0, 6, 54}), Selected());
}

TEST_F(RgnSel, RebuildClearsAllButMasterAndLeavesMasterModeWithoutSelectionReport) {
  Assign(kBtnME1, {1});
  devAct_nu_modify_rgn_assign();
  Press(kME1);
  NU_RgnSelector_toggleRgnSel(Common(), 54);
  // Static because the hooks below are lambdas without captures; the plain assignments reset the
  // counters on every run of the test, which a static initialiser would not.
  static int exits, mode;
  exits = 0;
  static int asgn;
  asgn = 0;
  Tky_Links().NU_TenKey_getGlblMode = [] { return mode; };
  // Does what leaving master mode has to do to the selection: the rebuild itself keeps MASTER, and
  // this hook takes it out.
  Tky_Links().NU_SsTenKey_exitMasterMode = [] {
    ++exits;
    NU_SsTenKey_unselectMasterMode();
  };
  Tky_Links().SS_RgnGrp_updateAsgnRgns = [] { ++asgn; };
  mode = 0;
  ClearRecords();
  devAct_nu_modify_rgn_assign();
  EXPECT_EQ(1, exits);
  EXPECT_EQ(1, asgn);
  EXPECT_EQ((V{}), Selected());
  EXPECT_TRUE(Rec().selReports.empty());
  EXPECT_EQ((std::vector<V>{V{}}), Rec().refReports);
  // Outside snapshot and effect mode MASTER simply leaves the selection.
  NU_RgnSelector_toggleRgnSel(Common(), 54);
  mode = 3;
  devAct_nu_modify_rgn_assign();
  // The count stays at 1, so in mode 3 the rebuild drops MASTER without calling the exit hook.
  EXPECT_EQ(1, exits);
  EXPECT_EQ((V{}), Selected());
}

TEST_F(RgnSel, OnlyTheCommonSelectorReportsAndTheReferenceOnlyOnChange) {
  Assign(kBtnME1, {1, 13});
  Assign(kBtnME2, {Code(1)});
  devAct_nu_modify_rgn_assign();
  ClearRecords();
  Press(kME1);
  EXPECT_EQ((std::vector<V>{V{0, 6}}), Rec().selReports);
  EXPECT_EQ((std::vector<V>{V{0}}), Rec().refReports);
  Press(kME2);
  EXPECT_EQ(2u, Rec().selReports.size());
  EXPECT_EQ((V{0, 1, 6}), Rec().selReports.back());
  // Region 0 stays the reference when ME2 adds region 1, so the selection is reported a second
  // time but the reference is not.
  EXPECT_EQ(1u, Rec().refReports.size());
  // A region selected but no longer writable is neither reported nor the
  // reference.
  SS_RgnGrp_rmvRgn(&Rec().writable, 0);
  NU_RgnSelector_MeEnable();
  EXPECT_EQ((V{1, 6}), Rec().selReports.back());
  // Without region 0 the reference moves to 6 and not to 1, by the same preference as in the
  // button test.
  EXPECT_EQ((V{6}), Rec().refReports.back());
  // Selectors without notify never post.
  ClearRecords();
  NU_RgnSelector shot;
  // The second argument 0 turns notification off for this selector; its selection and reference
  // still work as usual.
  NU_RgnSelector_init(&shot, 0);
  NU_RgnSelector_toggleRgnSel(&shot, 53);
  NU_SelectInRgnLDT = kME2;
  NU_RgnSelector_toggleRgnSel(&shot, 1);
  NU_RgnSelector_adjustRefRgn(&shot);
  EXPECT_EQ(1, NU_RgnSelector_getRefRgn(&shot));
  EXPECT_TRUE(Rec().selReports.empty());
  EXPECT_TRUE(Rec().refReports.empty());
}

TEST_F(RgnSel, MenuCommandsByRegionCode) {
  NU_RgnSelector_pnlOpCmdRegionSelect(1, 1);
  NU_RgnSelector_pnlOpCmdRegionSelect(13, 1);
  NU_RgnSelector_pnlOpCmdRegionSelect(Code(28), 1);  // not writable
  EXPECT_EQ((V{0, 6}), Selected());
  EXPECT_EQ(0, NU_RgnSelector_getRefRgn(Common()));
  // An explicit choice overrides the order of preference: 6 becomes the reference although 0 is
  // selected too. Once 6 is deselected further down, the reference goes back to 0.
  NU_RgnSelector_pnlOpCmdRefSelect(13);
  EXPECT_EQ(6, NU_RgnSelector_getRefRgn(Common()));
  NU_RgnSelector_pnlOpCmdRefSelect(Code(1) /* not selected */);
  EXPECT_EQ(6, NU_RgnSelector_getRefRgn(Common()));
  ClearRecords();
  NU_RgnSelector_pnlOpCmdRegionSelect(13, 2);  // neither on nor off
  NU_RgnSelector_pnlOpCmdRegionSelect(255, 1);  // no region
  EXPECT_TRUE(Rec().selReports.empty());
  NU_RgnSelector_pnlOpCmdRegionSelect(13, 0);
  EXPECT_EQ((V{0}), Selected());
  EXPECT_EQ(0, NU_RgnSelector_getRefRgn(Common()));
  NU_RgnSelector_pnlOpCmdRegionSelect(Code(54), 1);
  EXPECT_EQ(1, Rec().masterOn);
  // setRgnGrp masks with the writable set.
  REGION_SELECT g = Sel({1, 28, 53});
  NU_RgnSelector_setRgnGrp(&g);
  EXPECT_EQ((V{1, 53}), Selected());
  EXPECT_EQ(1, NU_RgnSelector_getRefRgn(Common()));
  REGION_SELECT m;
  NU_MacroRgnSelector(&m);
  // The macro selector yields region 55 whatever is selected; at this point the common selection
  // is {1, 53}.
  EXPECT_EQ((V{55}), Ids(m));
}

TEST_F(RgnSel, SetupAssignedSetStopsAtTheFirstMissingSlot) {
  // Slot value 255 ends the list of a button, so code 13 behind it is not read and region 6 stays
  // out. The set is read straight from the setup, with no rebuild needed.
  Assign(0, {1, 255, 13});
  Assign(2, {Code(12), Code(1)});
  REGION_SELECT s;
  CreateTenKeyRgnSelBitMap(&s);
  EXPECT_EQ((V{0, 1, 12}), Ids(s));
  REGION_SELECT b = Sel({0, 6, 12, 20});
  FilterTenKeyRgnAssign(&b);
  EXPECT_EQ((V{0, 12}), Ids(b));
  EXPECT_TRUE(ChkTenKeyAllRgnAsn(53));  // no setup code
  // Code 1 belongs to region 0, so clearing its flag affects region 0 and leaves region 6 with
  // code 13 alone.
  eng_[kRegionAll + 1] = 0;
  EXPECT_FALSE(ChkTenKeyAllRgnAsn(0));
  EXPECT_TRUE(ChkTenKeyAllRgnAsn(6));
}

}  // namespace

namespace {
using namespace tkytest;

// Readers on other threads (status pass, timeline, analogue controls)
// while Panel Main toggles: each read is whole (the ThreadSanitizer build
// reports any unguarded access), and a reference read is always a
// region the selection held or none.
TEST_F(RgnSel, ReadersOnAnotherThreadWhileTheSelectionChanges) {
  Assign(4, {1, 13});
  Assign(5, {SS_Region_cvtSetupID(1)});
  devAct_nu_modify_rgn_assign();
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, stray{0};
  std::thread reader([&] {
    while (!done.load()) {
      NU_RgnSelector* c = NU_SsTenKey_getCommonRgnSelector();
      // The set and the reference are two separate reads and may straddle a toggle, so the
      // reference is checked against the possible ids and not against this set.
      REGION_SELECT s;
      NU_RgnSelector_getRgnSelBmp(c, &s);
      int ref = NU_RgnSelector_getRefRgn(c);
      if (ref != 56 && ref != 0 && ref != 1 && ref != 6) ++stray;
      ++reads;
    }
  });
  // At least 400 toggles, and more until the reader has finished 50 rounds, so a reader thread
  // that starts late still overlaps with the changes.
  for (int i = 0; i < 400 || reads.load() < 50; ++i) {
    // Every third toggle, starting with the first, uses the ME2 tag and the others use ME1, so
    // both groups go on and off in changing combinations.
    NU_SelectInRgnLDT = i % 3 ? 0x50111 : 0x50112;
    NU_RgnSelector_toggleRgnSel(NU_SsTenKey_getCommonRgnSelector(), 0);
  }
  done = true;
  // The join comes before the count is checked, so the reader has ended and the total is final.
  reader.join();
  EXPECT_EQ(0, stray.load());
}

}  // namespace
