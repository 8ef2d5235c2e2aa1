// A router snapshot under test: a router bank of its own in a resume
// memory of the test's, a router setup as tables (button b delegates to
// destination b + 1 unless told otherwise), a router that keeps the
// routing each crosspoint request makes, and the menu tallies drained.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "menu_if/menu_codec.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_rtr.h"
#include "snapshot/ss_rtrcmd.h"
#include "snapshot/ss_snapshot.h"
#include "snapshot/ss_state.h"

namespace rtrtest {

// One crosspoint request to router control: level mask, destination, source.
struct Req {
  int mask, dest, src;
  bool operator==(const Req& o) const { return mask == o.mask && dest == o.dest && src == o.src; }
};
inline std::ostream& operator<<(std::ostream& os, const Req& r) {
  return os << "{mask " << r.mask << ", dest " << r.dest << ", src " << r.src << "}";
}

using Tally = std::vector<uint8_t>;

class Fixture : public ::testing::Test {
 protected:
  std::map<std::pair<int, int>, int> route_;  // (destination, level 0..7) -> source word
  std::map<int, int> deleg_;                  // button -> destination, when not button + 1
  std::set<int> disabled_, aux_hold_, deleg_inhibit_;
  std::set<std::pair<int, int>> src_inhibit_;  // (button, source)
  bool qwnet_ = false;
  std::vector<Req> requests_;

  static Fixture*& Self() {
    static Fixture* self = nullptr;
    return self;
  }

  void SetUp() override {
    Self() = this;
    resume_.assign(setup_layout::kRouterSnapOff + static_cast<size_t>(SS_RTR_BANK_BYTES), 0);
    saved_resume_ = SetupMasterResume;
    SetupMasterResume = resume_.data();
    SnapshotLinks& l = Snapshot_Links();
    l.pnlStup_getSimulMode = [] { return 0; };
    l.pnlStup_checkHostBySysConfig = [](int) { return -1; };
    l.pnlStup_getAssignedLgDevID = [](int) { return 56; };
    l.pnlStup_isP2Trigger = [] { return false; };
    l.pnlStup_getMeProtectMode = [] { return 0; };
    l.RouterGetSetupDelegToDest = [](int row, int b) {
      if (row != 0 || b < 0 || b > 127) return -1;
      auto it = Self()->deleg_.find(b);
      return it == Self()->deleg_.end() ? b + 1 : it->second;
    };
    l.RouterGetSetupDelegToDest_Inhibit = [](int, int b) { return Self()->deleg_inhibit_.count(b) ? 1 : 0; };
    l.RouterGetSetupSrcToXpt_Inhibit = [](int, int b, int s) { return Self()->src_inhibit_.count({b, s}) ? 1 : 0; };
    l.pnlStup_RouterSSDestDisable_disabled = [](int d) { return Self()->disabled_.count(d) ? 1 : 0; };
    l.devAct_AUX_XPT_xptHoldIsOn = [](int b) { return Self()->aux_hold_.count(b) ? 1 : 0; };
    l.RouterGetRtXptInfo = [](int level, int dest, int* src, int* on_air) {
      *on_air = 0;
      auto it = Self()->route_.find({dest, level - 1});
      *src = it == Self()->route_.end() ? 0 : it->second & 0x3FFF;
      return level >= 1 && level <= 8 ? 0 : -1;
    };
    l.RouterSetRtXpt = [](int mask, int dest, int src) {
      Self()->requests_.push_back({mask, dest, src});
      for (int level = 0; level < 8; ++level)
        if (mask & 1 << level) Self()->route_[{dest, level}] = src;
    };
    l.SysConfQWNet_isEnable = [] { return Self()->qwnet_; };
    SS_RgnTbl_reconstruct();
    SS_RgnGrp_initStates();
    SS_RgnGrp_updateNonProtectedRgns();
    SS_SnapShot_initStrct();
    SS_RTRRegion_initStrct();
    SS_RTRRegion_getStrct();
    DrainAll();
  }
  void TearDown() override {
    DrainAll();
    SS_RTRRegion_initStrct();
    SetupMasterResume = saved_resume_;
    Snapshot_ResetLinks();
    SS_RgnTbl_reconstruct();
    SS_RgnGrp_initStates();
    Self() = nullptr;
  }

  int Routed(int dest, int level) const {
    auto it = route_.find({dest, level});
    return it == route_.end() ? 0 : it->second;
  }
  uint8_t* Bank() { return resume_.data() + setup_layout::kRouterSnapOff; }
  SS_RTRRegionData* Data() { return SS_RTRRegion_getData(SS_RTRRegion_getStrct()); }

  // Every answer a term has queued, in order (cap 2,100 bytes each).
  static std::vector<Tally> Drain(Menu_MenuTerm* term, int cap = 2100) {
    std::vector<Tally> out;
    std::vector<uint8_t> buf(static_cast<size_t>(cap));
    for (int guard = 0; guard < 100000; ++guard) {
      bool more = false;
      uint16_t code = 0;
      const int n = Menu_MenuTerm_createTally(term, &code, buf.data(), cap, &more);
      if (n >= 0) out.emplace_back(buf.begin(), buf.begin() + n);
      if (n < 0 && !more) break;
    }
    return out;
  }
  static std::vector<Tally> Tallies(std::initializer_list<uint8_t> one) { return {Tally(one)}; }
  static void DrainAll() {
    for (Menu_MenuTerm* t : {SS_RTRLabelCmd_getCmdTerm(), SS_RTRStatusCmd_getCmdTerm(), SS_RTRCurRegCmd_getCmdTerm(),
                             SS_XptHoldAttrCmd_getCmdTerm(), SS_XptHoldAttrAllCmd_getCmdTerm()})
      for (int i = 0; i < 3; ++i) Drain(t);
  }

 private:
  std::vector<uint8_t> resume_;
  uint8_t* saved_resume_ = nullptr;
};

}  // namespace rtrtest
