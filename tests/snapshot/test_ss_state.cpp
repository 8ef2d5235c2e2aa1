// Region states: activity from the processor links, protection from the
// setup, the writable and register-edit sets, the queries over a region
// set and the valid register block cache.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/flog.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_qde.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_state.h"
#include "snapshot/ss_zvk.h"
#include "testutil.h"

namespace {

std::set<int> g_configured, g_active;
int g_protect;
bool (*g_valid)(int n);
int g_regNum;

// A region whose register count and validity the test chooses.
SS_SSEngn* NoEngine(const SS_PhsRgn*) { return nullptr; }
int FakeNum(const SS_PhsRgn*) { return g_regNum; }
bool FakeValid(const SS_Register* r) { return g_valid(r->n); }
const SS_RegisterTbl kFakeRegTbl = {nullptr, nullptr, nullptr, nullptr, nullptr, FakeValid,
                                    nullptr, nullptr, nullptr, nullptr, nullptr};
void FakeRegister(const SS_PhsRgn*, int16_t n, SS_Register* out) { SS_Register_init(out, n, nullptr, &kFakeRegTbl); }
const SS_PhsRgnTbl kFakeTbl = {NoEngine, nullptr, nullptr, FakeRegister, nullptr, FakeNum,
                               nullptr,  nullptr, nullptr, nullptr,      nullptr, nullptr};
SS_PhsRgn g_fake = {nullptr, &kFakeTbl};

class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_configured = {1, 3};
    g_active = {1, 3};
    g_protect = 0;
    SnapshotLinks& l = Snapshot_Links();
    l.pnlStup_getSimulMode = [] { return 0; };
    l.duvApl_checkHost = [](int slot) { return g_active.count(slot) ? 1 : 0; };
    l.pnlStup_getAssignedLgDevID = [](int) { return 56; };
    l.pnlStup_isP2Trigger = [] { return false; };
    l.pnlStup_getMeProtectMode = [] { return g_protect; };
    l.pnlStup_checkHostBySysConfig = [](int host) { return g_configured.count(host) ? host : -1; };
    SS_ZVKRegion_initStrct();
    SS_QDERegion_initStrct();
    SS_RgnTbl_reconstruct();
    SS_RgnGrp_initStates();
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
  }
  void TearDown() override {
    Snapshot_ResetLinks();
    SS_RgnTbl_reconstruct();
    SS_RgnGrp_initStates();
    if (fp_flog >= 0) flog_close();
  }
  static REGION_SELECT Sel(std::initializer_list<int> ids) {
    REGION_SELECT s;
    SS_RgnGrp_init(&s);
    for (int id : ids) SS_RgnGrp_addRgn(&s, id);
    return s;
  }
  static bool Writable(int id) {
    REGION_SELECT w;
    SS_RgnGrp_getWritableRgns(&w);
    return SS_RgnGrp_includes(&w, id);
  }
  static void UpdateAll() {
    SS_RgnGrp_updateZVKActiveInfo();
    SS_RgnGrp_updateQDEActiveInfo();
    SS_RgnGrp_updateNonProtectedRgns();
  }
  testutil::TempDir dir;
};

TEST_F(StateTest, ActiveAndProtectedMakeWritable) {
  UpdateAll();
  for (int id : {0, 5, 12, 19, 20, 23}) EXPECT_TRUE(Writable(id)) << id;
  for (int id : {24, 28, 32}) EXPECT_FALSE(Writable(id)) << id;

  // ME1 disabled: not writable, still in the table.
  g_protect = 0x0002;
  SS_RgnGrp_updateNonProtectedRgns();
  EXPECT_FALSE(Writable(0));
  EXPECT_FALSE(Writable(6));  // ME1S shares the mask
  EXPECT_TRUE(Writable(20));
  EXPECT_EQ(SS_PROTECT_DISABLE, SS_Region_getProtectMode(0));
  EXPECT_TRUE(SS_Region_isActive(0));

  // ME1 inhibited: the table hides it, the link still reports it.
  g_protect = 0x0200;
  SS_RgnGrp_updateNonProtectedRgns();
  const NU_GlblMode ss = {NU_GLBL_SNAPSHOT, 1};
  EXPECT_EQ(SS_RgnTbl_vacant(), SS_Region_getPhsRgnGrp(0, &ss));
  EXPECT_FALSE(SS_Region_isActive(0));
  EXPECT_TRUE(SS_Region_isActive_ActiveRgn(0));
  // 0x8000 inhibits ME1 and ME2 but not their sub halves.
  g_protect = 0x8000;
  EXPECT_EQ(SS_PROTECT_INHIBIT, SS_Region_getProtectModeSetup(1));
  EXPECT_EQ(SS_PROTECT_FREE, SS_Region_getProtectModeSetup(7));

  // The unit link drops: its regions leave the writable set.
  g_protect = 0;
  SS_RgnGrp_updateNonProtectedRgns();
  g_active = {3};
  SS_RgnGrp_updateZVKActiveInfo();
  EXPECT_FALSE(Writable(0));
  EXPECT_TRUE(Writable(20));
}

TEST_F(StateTest, TenkeyAssignmentAndRegisterEditSets) {
  Snapshot_Links().devAct_nu_rgnTbl_updateAsgnRgns = [](REGION_SELECT* s) { SS_RgnGrp_init(s); };
  UpdateAll();
  SS_RgnGrp_updateAsgnRgns();
  REGION_SELECT w;
  SS_RgnGrp_getWritableRgns(&w);
  EXPECT_EQ(0, w.word[1]);
  EXPECT_EQ(0x0007, w.word[4]);  // SHOTBOX, MASTR and MACRO regardless

  Snapshot_Links().devAct_nu_rgnTbl_updateAsgnRgns = [](REGION_SELECT* s) { *s = SS_RgnSelAllDefRgn; };
  SS_RgnGrp_updateAsgnRgns();
  REGION_SELECT edit;
  SS_RgnGrp_getRegEditRgns(&edit);
  SS_RgnGrp_getWritableRgns(&w);
  EXPECT_EQ(w.word[1], edit.word[1]);  // the changed switcher word is copied
  EXPECT_NE(0, edit.word[1]);
  REGION_SELECT np;
  SS_RgnGrp_getNonProtectedRgns(&np);
  for (int i : {2, 3, 4}) EXPECT_EQ(np.word[i], edit.word[i]) << "word " << i << " follows the non-protected set";

  REGION_SELECT sel = Sel({0, 12, 53}), masked;
  SS_RgnGrp_getWritableMasked(&sel, &masked);
  EXPECT_TRUE(SS_RgnGrp_includes(&masked, 0));
  EXPECT_TRUE(SS_RgnGrp_includes(&masked, 53));
}

TEST_F(StateTest, QueriesOverARegionSet) {
  UpdateAll();
  const NU_GlblMode ss = {NU_GLBL_SNAPSHOT, 1};
  const REGION_SELECT sel = Sel({0, 1, 20});
  EXPECT_TRUE(SS_RgnGrp_isFilled(&sel, 0, &ss));
  EXPECT_FALSE(SS_RgnGrp_isLocked(&sel, 0, &ss));
  EXPECT_FALSE(SS_RgnGrp_isFilled(&sel, 7, &ss));
  SS_ZVKRegion_setVcnt(1, 7, 0x04, 0, 0);  // ME2
  SS_ZVKRegion_setLock(1, 8, 0x02, 0, 0);  // ME1
  EXPECT_TRUE(SS_RgnGrp_isFilled(&sel, 7, &ss));
  EXPECT_TRUE(SS_RgnGrp_isLocked(&sel, 8, &ss));
  const REGION_SELECT me1 = Sel({0});
  EXPECT_FALSE(SS_RgnGrp_isFilled(&me1, 7, &ss));
  SS_Attr a;
  SS_RgnGrp_getAttr(&sel, 0, &a);
  EXPECT_FALSE(SS_Attr_isOnAny(&a));
  int first = 0, last = 0;
  const REGION_SELECT none = Sel({});
  EXPECT_FALSE(SS_RgnGrp_getValidRegBlock(&none, 42, &first, &last));
  EXPECT_EQ(42, first);
  EXPECT_EQ(42, last);
}

TEST_F(StateTest, ValidRegisterBlocks) {
  g_regNum = 400;
  g_valid = [](int n) { return n % 100 != 0; };
  SS_PhsRgnGrp_addRgn(&SS_RgnTbl_getStrct()->eff[28], &g_fake);
  struct Case {
    int n, first, last, valid;
  } cases[] = {{150, 101, 199, 1}, {100, 100, 100, 0}, {399, 301, 399, 1}, {1, 1, 99, 1}, {400, 400, 400, 0}};
  for (const Case& c : cases) {
    int first = 0, last = 0;
    EXPECT_EQ(c.valid, SS_Region_getValidRegBlock(28, c.n, &first, &last)) << c.n;
    EXPECT_EQ(c.first, first) << c.n;
    EXPECT_EQ(c.last, last) << c.n;
  }
  int first = 0, last = 0;
  const REGION_SELECT sel = Sel({28, 0});
  EXPECT_TRUE(SS_RgnGrp_getValidRegBlock(&sel, 250, &first, &last));
  EXPECT_EQ(201, first);
  EXPECT_EQ(299, last);

  // A rebuilt table empties the cache: its runs came from the old one.
  SS_RgnTbl_reconstruct();
  EXPECT_EQ(0, SS_Region_getValidRegBlock(28, 150, &first, &last));
  g_valid = [](int n) { return n < 10 || n % 2 == 0; };  // a change at every register from 11 on
  SS_RgnTbl_reconstruct();
  SS_PhsRgnGrp_addRgn(&SS_RgnTbl_getStrct()->eff[28], &g_fake);
  EXPECT_EQ(1, SS_Region_getValidRegBlock(28, 5, &first, &last));
  EXPECT_EQ(1, first);
  EXPECT_EQ(10, last);
  EXPECT_NE(std::string::npos,
            testutil::ReadFile(dir.path() + "/kesmund1.log").find("SS_Region_cacheValidRegBlock(10): shortage. rgn(28)"));
}

// The switcher's and the DME's updates share word 1 of the active set
// (ids 16..19 and 20..31); run at once from two threads, neither may lose
// the other's bits.
TEST_F(StateTest, ConcurrentActiveUpdatesKeepEachOthersBits) {
  UpdateAll();
  REGION_SELECT want;
  SS_RgnGrp_getActiveRgns(&want);
  ASSERT_TRUE(SS_RgnGrp_includes(&want, 19) && SS_RgnGrp_includes(&want, 20));
  for (int round = 0; round < 300; ++round) {
    SS_RgnGrp_initStates();
    std::atomic<int> ready{0};
    auto run = [&ready](void (*update)()) {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      update();
    };
    std::thread a(run, SS_RgnGrp_updateZVKActiveInfo);
    std::thread b(run, SS_RgnGrp_updateQDEActiveInfo);
    a.join();
    b.join();
    REGION_SELECT got;
    SS_RgnGrp_getActiveRgns(&got);
    ASSERT_EQ(want.word[0], got.word[0]) << "round " << round;
    ASSERT_EQ(want.word[1], got.word[1]) << "round " << round;
    ASSERT_TRUE(Writable(19) && Writable(20)) << "round " << round;
  }
}

// ---- physical selections ----------------------------------------------------------------
// The 56 bytes of a physical selection, written from its layout: host codes
// 3, 4, 5, 6 at offsets 0, 8, 16, 24 and 1, 2 at 32, 40 (32-bit), then the
// given 16-bit words at their offsets (4 + 8k: DME channels; 36/38 and
// 44/46: the switchers' main and second words; 48, 50, 52: panel words).
using Bytes = std::vector<uint8_t>;
static_assert(std::endian::native == std::endian::little, "the layout below is written little-endian");
Bytes PhsBytes(std::initializer_list<std::pair<int, uint16_t>> words) {
  Bytes b(56, 0);
  const std::pair<int, uint8_t> hosts[] = {{0, 3}, {8, 4}, {16, 5}, {24, 6}, {32, 1}, {40, 2}};
  for (const auto& [at, host] : hosts) b[at] = host;
  for (const auto& [at, v] : words) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  return b;
}
Bytes BytesOf(const PHS_REGION_SELECT& p) {
  const auto* q = reinterpret_cast<const uint8_t*>(&p);
  return Bytes(q, q + sizeof p);
}
PHS_REGION_SELECT PhsOf(const Bytes& b) {
  PHS_REGION_SELECT p;
  std::memcpy(&p, b.data(), sizeof p);
  return p;
}
Bytes ToPhs(const REGION_SELECT& sel) {
  PHS_REGION_SELECT p;
  std::memset(&p, 0xEE, sizeof p);  // every byte written by the conversion
  cvtLogToPhs(&sel, &p);
  return BytesOf(p);
}
REGION_SELECT ToLog(const Bytes& b) {
  const PHS_REGION_SELECT p = PhsOf(b);
  REGION_SELECT sel;
  for (uint16_t& w : sel.word) w = 0xEEEE;  // cleared by the conversion
  cvtPhsToLog(&p, &sel);
  return sel;
}
std::vector<uint16_t> Words(const REGION_SELECT& s) { return std::vector<uint16_t>(s.word, s.word + 6); }

// Switcher host 1 and DME host 3 configured, not dual simultaneous.
TEST_F(StateTest, LogicalSetToPhysicalSelection) {
  struct Case {
    const char* what;
    std::initializer_list<int> ids;
    Bytes want;
  } cases[] = {
      {"ME1 and DME1", {0, 20}, PhsBytes({{36, 0x0002}, {4, 0x0001}})},
      {"P/P", {5}, PhsBytes({{36, 0x0001}})},
      {"P/P sub", {11}, PhsBytes({{36, 0x0010}})},
      {"ME1 sub and ME3 sub", {6, 8}, PhsBytes({{36, 0x00A0}})},
      {"USER1 and USER8", {12, 19}, PhsBytes({{36, 0x8100}})},
      {"ME4 and ME5 sub", {3, 10}, PhsBytes({{38, 0x0021}})},
      {"DME4", {23}, PhsBytes({{4, 0x0008}})},
      {"P-BUS, GPI and timeline macro", {48, 49, 52}, PhsBytes({{48, 0x0007}})},
      {"RTR: the router snapshot region", {50}, PhsBytes({{48, 0x0100}})},
      {"SHOTBOX", {53}, PhsBytes({})},
      {"MASTR and MACRO", {54, 55}, PhsBytes({})},
      {"DME5 (host 4 not configured), DME9, SP", {24, 28, 51}, PhsBytes({})},
      {"nothing", {}, PhsBytes({})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, ToPhs(Sel(c.ids))) << c.what;
  EXPECT_EQ(PhsBytes({{36, 0xFFFF}, {38, 0x0033}, {4, 0x000F}, {48, 0x0107}}), ToPhs(SS_RgnSelAllDefRgn))
      << "every defined id";
}

TEST_F(StateTest, PhysicalSelectionToLogicalSet) {
  struct Case {
    const char* what;
    Bytes psel;
    std::vector<uint16_t> want;  // words 0..5
  } cases[] = {
      {"host 1 main bit 1: ME1, not its sub half", PhsBytes({{36, 0x0002}}), {0, 0x0002, 0, 0, 0, 0}},
      {"host 1 main bit 5: ME1 sub", PhsBytes({{36, 0x0020}}), {0, 0x0020, 0, 0, 0, 0}},
      {"host 1 main bit 9: USER2", PhsBytes({{36, 0x0200}}), {0, 0x0200, 0, 0, 0, 0}},
      {"host 1 second bits 1 and 4: ME5, ME4 sub", PhsBytes({{38, 0x0012}}), {0, 0, 0, 0, 0, 0x0012}},
      {"DME slot 3 channel 1: DME2", PhsBytes({{4, 0x0002}}), {0x0002, 0, 0, 0, 0, 0}},
      {"host 2 (not configured)", PhsBytes({{44, 0xFFFF}, {46, 0x0033}}), {0, 0, 0, 0, 0, 0}},
      {"DME slot 4 (not configured)", PhsBytes({{12, 0x000F}}), {0, 0, 0, 0, 0, 0}},
      {"panel words: P-BUS, GPI, router and timeline macro; no device assigned",
       PhsBytes({{48, 0x8107}, {50, 0x0FFF}, {52, 0x0001}}), Words(Sel({48, 49, 50, 52}))},
      {"P-BUS trigger bit without the trigger set up", PhsBytes({{48, 0x8000}}), {0, 0, 0, 0, 0, 0}},
      {"nothing", PhsBytes({}), {0, 0, 0, 0, 0, 0}},
      {"every bit", PhsBytes({{36, 0xFFFF}, {38, 0x0033}, {4, 0x000F}, {12, 0x000F}}),
       {0x000F, 0xFFFF, 0, 0, 0, 0x0033}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Words(ToLog(c.psel))) << c.what;
  // Not inverse: SHOTBOX and DME9 vanish on the way.
  EXPECT_EQ((std::vector<uint16_t>{0, 0x0002, 0, 0, 0, 0}), Words(ToLog(ToPhs(Sel({0, 28, 53})))));

  // The caller's mode: the effect groups of ME1 and DME1 hold the same regions.
  const NU_GlblMode eff = NU_GlblMode_make(NU_GLBL_EFFECT);
  const PHS_REGION_SELECT p = PhsOf(PhsBytes({{36, 0x0002}, {4, 0x0001}}));
  REGION_SELECT sel = Sel({5, 53});
  SS_PhsRegionSelect_cvtRgnGrp(&p, &sel, &eff);
  EXPECT_EQ((std::vector<uint16_t>{0x0001, 0x0002, 0, 0, 0, 0}), Words(sel));
}

// An inhibited ME has no regions either way; in dual simultaneous mode a
// logical ME names both switchers and either switcher's bit names it.
TEST_F(StateTest, PhysicalSelectionsFollowProtectionAndDualSimul) {
  g_protect = 0x0200;  // ME1 and ME1 sub inhibited
  UpdateAll();
  EXPECT_EQ(PhsBytes({{36, 0x0004}}), ToPhs(Sel({0, 1, 6})));
  EXPECT_EQ((std::vector<uint16_t>{0, 0x0004, 0, 0, 0, 0}), Words(ToLog(PhsBytes({{36, 0x0026}}))));
  g_protect = 0x0002;  // disabled only: the regions stay
  UpdateAll();
  EXPECT_EQ(PhsBytes({{36, 0x0002}}), ToPhs(Sel({0})));

  g_configured = {1, 2, 3};
  Snapshot_Links().pnlStup_getSimulMode = [] { return 2; };
  Snapshot_Links().pnlStup_checkHostBySysConfig = [](int host) {
    if (host == 128) return 128;  // both switchers
    if (host == 129) return 3;    // the pair's first DME only
    return g_configured.count(host) ? host : -1;
  };
  SS_RgnTbl_reconstruct();
  EXPECT_EQ(PhsBytes({{36, 0x0002}, {44, 0x0002}, {4, 0x0001}}), ToPhs(Sel({0, 20})));
  EXPECT_EQ((std::vector<uint16_t>{0, 0x0002, 0, 0, 0, 0}), Words(ToLog(PhsBytes({{44, 0x0002}}))));
}

TEST_F(StateTest, ActiveAndWritablePhysicalSelections) {
  g_protect = 0x0002;  // ME1 and ME1 sub disabled
  UpdateAll();
  PHS_REGION_SELECT active, writable;
  SS_PhsRegionSelect_getActWrtblRgns(&active, &writable);
  // GPI, the router and the timeline macro are active from the start; P-BUS follows the
  // device sensing, which has not reported it.
  EXPECT_EQ(PhsBytes({{36, 0xFFFF}, {38, 0x0033}, {4, 0x000F}, {48, 0x0106}}), BytesOf(active));
  EXPECT_EQ(PhsBytes({{36, 0xFFDD}, {38, 0x0033}, {4, 0x000F}, {48, 0x0106}}), BytesOf(writable));

  g_active = {1};  // the DME went away
  UpdateAll();
  SS_PhsRegionSelect_getActWrtblRgns(&active, &writable);
  EXPECT_EQ(PhsBytes({{36, 0xFFFF}, {38, 0x0033}, {48, 0x0106}}), BytesOf(active));
  EXPECT_EQ(PhsBytes({{36, 0xFFDD}, {38, 0x0033}, {48, 0x0106}}), BytesOf(writable));
}

}  // namespace
