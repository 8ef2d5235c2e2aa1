// Fakes behind the ten-key's snapshot slots: fixed writable and
// referable sets, recorded reports and master-on calls, and a setup
// buffer holding the region assignment and the ALL flags.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "setup/setup_master.h"
#include "snapshot/ss_links.h"

namespace tkytest {

inline REGION_SELECT Sel(std::initializer_list<int> ids) {
  REGION_SELECT s;
  SS_RgnGrp_init(&s);
  for (int id : ids) SS_RgnGrp_addRgn(&s, id);
  return s;
}
// Relies on SS_RGN_NONE being above every valid id; an empty selection gives an empty vector.
inline std::vector<int> Ids(const REGION_SELECT& s) {
  std::vector<int> v;
  for (int id = SS_RgnGrp_top(&s); id < SS_RGN_NONE; id = SS_RgnGrp_next(&s, id)) v.push_back(id);
  return v;
}

// Each report is kept as its own id list, so tests can check how many were sent as well as their
// contents. The writable set is input to the fakes, not a record.
struct Recorded {
  std::vector<std::vector<int>> selReports, refReports;
  int masterOn = 0;
  REGION_SELECT writable;
};
inline Recorded& Rec() {
  static Recorded r;
  return r;
}

class TkyFixture : public ::testing::Test {
 protected:
  // Setup region assignment item and the Region Select All flags.
  static constexpr size_t kRgnAssign = 10057, kRegionAll = 16599;
  // A fresh buffer for each test. Bytes left at 0xFF read as unassigned in the region assignment,
  // so tests write just the items they need.
  std::vector<uint8_t> eng_ = std::vector<uint8_t>(100000, 0xFF);

  void SetUp() override {
    Rec() = Recorded{};
    Rec().writable = Sel({});
    // The three ranges leave out 28 to 31 and 51, which gives tests ids that are not writable. 54
    // is writable here but not referable below.
    for (int id = 0; id <= 27; ++id) SS_RgnGrp_addRgn(&Rec().writable, id);
    for (int id = 32; id <= 50; ++id) SS_RgnGrp_addRgn(&Rec().writable, id);
    for (int id = 52; id <= 55; ++id) SS_RgnGrp_addRgn(&Rec().writable, id);
    for (int c = 0; c < 133; ++c) eng_[kRegionAll + c] = 1;
    SetupMasterEngBuf = eng_.data();
    Tky_ResetLinks();
    TkyLinks& k = Tky_Links();
    k.SS_RgnGrp_getWritableRgns = [](REGION_SELECT* out) { *out = Rec().writable; };
    k.SS_Region_isReferable = [](int id) { return id != 54 ? 1 : 0; };
    k.SS_EffectRegion_rgnSelChanged = [](const REGION_SELECT* s) { Rec().selReports.push_back(Ids(*s)); };
    k.SS_EffectRegion_refRgnChanged = [](const REGION_SELECT* s) { Rec().refReports.push_back(Ids(*s)); };
    k.devAct_nu_ToOnMasterRgn = [] { ++Rec().masterOn; };
    // The common selector is shared between tests, so a selection from an earlier one must be
    // dropped.
    NU_RgnSelector_resetForTest();
  }
  void TearDown() override {
    // The buffer dies with the fixture, so the global pointer must not outlive it.
    SetupMasterEngBuf = nullptr;
    Tky_ResetLinks();
    // SetUp leaves this slot alone, so one installed by a test has to be removed here.
    Snapshot_Links().TLKF_GetCurrentRegNo = nullptr;
  }
  // Assignment slots of setup button `button` (no dedicated ten-key module).
  void Assign(int button, std::initializer_list<int> codes) {
    int s = 0;
    // Each button has eight one-byte slots: button 4 starts at 10057 + 32 = 10089. A ninth code
    // would spill into the next button, and a shorter second list leaves older codes behind.
    for (int c : codes) eng_[kRgnAssign + 8 * button + s++] = static_cast<uint8_t>(c);
  }
  static NU_RgnSelector* Common() { return NU_SsTenKey_getCommonRgnSelector(); }
  static void Press(uint64_t tag) {
    NU_SelectInRgnLDT = tag;
    NU_RgnSelector_toggleRgnSel(Common(), devAct_nu_convertToRgnID(tag));
  }
  static std::vector<int> Selected() {
    REGION_SELECT s;
    NU_RgnSelector_getRgnSel(Common(), &s);
    return Ids(s);
  }
  // Clears the records one by one because assigning a new Recorded would also empty the writable
  // set.
  static void ClearRecords() {
    Rec().selReports.clear();
    Rec().refReports.clear();
    Rec().masterOn = 0;
  }
};

}  // namespace tkytest
